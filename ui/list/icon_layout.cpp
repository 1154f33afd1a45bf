#include "ui/list/icon_layout.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace halvory::ui {
namespace {

// A List column's part beside its label's room: the pads and the picture.
constexpr int kColumnChrome =
    2 * IconLayout::kPad + IconLayout::kSmallPictureWidth + IconLayout::kGap;

}  // namespace

void IconLayout::SetMode(IconMode mode, IconFont font) {
  mode_ = mode;
  font_ = font;
  font_.charWidth = std::max(1, font_.charWidth);
  font_.lineHeight = std::max(1, font_.lineHeight);
  if (mode_ == IconMode::kLarge) {
    cellWidth_ = std::max(kLargePicture, kLargeLabelChars * font_.charWidth) + 2 * kPad;
    cellHeight_ = kPad + kLargePicture + kGap + kLargeLabelLines * font_.lineHeight + 2 + kPad;
  } else {
    const int chars = mode_ == IconMode::kSmall ? kSmallLabelChars : kListLabelChars;
    cellWidth_ = kColumnChrome + chars * font_.charWidth;
    cellHeight_ = std::max(kSmallPictureHeight, font_.lineHeight) + 2 * kPad;
  }
  LabelsChanged();
  // The window then shows the focus at the lanes of the new mode (EnsureShown).
  first_ = 0;
}

void IconLayout::SetWidest(Widest widest) {
  widest_ = std::move(widest);
  LabelsChanged();
}

void IconLayout::Resize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    LabelsChanged();
  }
  first_ = std::clamp(first_, 0, LastFirst());
}

void IconLayout::SetCount(int count) {
  count_ = std::max(0, count);
  LabelsChanged();
  first_ = std::clamp(first_, 0, LastFirst());
}

void IconLayout::Reset(int count) {
  count_ = std::max(0, count);
  first_ = 0;
  LabelsChanged();
}

void IconLayout::LabelsChanged() {
  laneWidths_.clear();
  DropPlaces();
}

bool IconLayout::LaneChanged(int lane) {
  const auto found = laneWidths_.find(lane);
  if (found == laneWidths_.end()) return false;
  const int before = found->second;
  laneWidths_.erase(found);
  if (ListColumn(lane) == before) return false;
  DropPlaces();
  return true;
}

void IconLayout::DropPlaces() {
  columnsFirst_ = lastFirst_ = -1;
  focusDrawn_ = -1;
}

int IconLayout::PerLane() const {
  return std::max(1, Lines() ? width_ / cellWidth_ : height_ / cellHeight_);
}

int IconLayout::Lanes() const {
  const int per = PerLane();
  return count_ == 0 ? 0 : (count_ - 1) / per + 1;
}

int IconLayout::LanesShown() const {
  if (Lines()) return std::max(1, height_ / cellHeight_);
  const std::vector<int>& columns = Columns();
  int whole = 0;
  while (whole + 1 < static_cast<int>(columns.size()) && columns[whole + 1] <= width_) ++whole;
  // Past the last column, room for more of the width they have without labels.
  if (whole + 1 == static_cast<int>(columns.size()))
    whole += (width_ - columns.back()) / cellWidth_;
  return std::max(1, whole);
}

int IconLayout::ListRoomBound(int windowWidth) const {
  return std::max(2 * kTextPad + font_.charWidth,
                  std::min(kListLabelChars * font_.charWidth, windowWidth - kColumnChrome));
}

int IconLayout::ColumnWidth(int widest, int windowWidth) const {
  return kColumnChrome +
         std::clamp(widest + 2 * kTextPad, 2 * kTextPad, ListRoomBound(windowWidth));
}

int IconLayout::ListColumn(int lane) const {
  if (!widest_) return ColumnWidth(ListRoomBound(width_), width_);
  if (const auto found = laneWidths_.find(lane); found != laneWidths_.end()) return found->second;
  const long per = PerLane(), begin = lane * per;
  const int width = ColumnWidth(
      widest_(static_cast<int>(begin), static_cast<int>(std::min<long>(count_, begin + per))),
      width_);
  if (laneWidths_.size() >= kLanesKept) laneWidths_.clear();
  laneWidths_.emplace(lane, width);
  return width;
}

const std::vector<int>& IconLayout::Columns() const {
  if (columnsFirst_ == first_) return columns_;
  columns_.assign(1, 0);
  for (int lane = first_; lane < Lanes() && columns_.back() < width_; ++lane)
    columns_.push_back(columns_.back() + ListColumn(lane));
  columnsFirst_ = first_;
  return columns_;
}

int IconLayout::ColumnX(int lane) const {
  const std::vector<int>& columns = Columns();
  const int shown = static_cast<int>(columns.size()) - 1;
  if (lane < first_) return (lane - first_) * cellWidth_;
  if (lane - first_ <= shown) return columns[static_cast<size_t>(lane - first_)];
  return columns.back() + (lane - first_ - shown) * cellWidth_;
}

int IconLayout::FirstShowing(int last) const {
  if (last <= 0) return 0;
  if (Lines()) return std::max(0, last - LanesShown() + 1);
  int used = ListColumn(last), first = last;
  while (first > 0) {
    const int width = ListColumn(first - 1);
    if (used + width > width_) break;
    used += width;
    --first;
  }
  return first;
}

bool IconLayout::AllFit(int width, int height) const {
  if (count_ == 0) return true;
  if (Lines()) {
    const long per = std::max(1, width / cellWidth_);
    return (count_ - 1) / per + 1 <= std::max(1, height / cellHeight_);
  }
  const long per = std::max(1, height / cellHeight_), lanes = (count_ - 1) / per + 1;
  if (lanes == 1) return true;
  // Each column is at least its picture wide: more of them than that fit are not measured.
  if (lanes * (kColumnChrome + 2 * kTextPad) > width) return false;
  long used = 0;
  for (long lane = 0; lane < lanes && used <= width; ++lane) {
    const long begin = lane * per;
    used += ColumnWidth(widest_ ? widest_(static_cast<int>(begin),
                                          static_cast<int>(std::min<long>(count_, begin + per)))
                                : ListRoomBound(width),
                        width);
  }
  return used <= width;
}

int IconLayout::LastFirst() const {
  if (Lines()) return std::max(0, Lanes() - LanesShown());
  if (lastFirst_ < 0) lastFirst_ = FirstShowing(Lanes() - 1);
  return lastFirst_;
}

bool IconLayout::ScrollTo(int lane) {
  const int before = first_;
  first_ = std::clamp(lane, 0, LastFirst());
  return first_ != before;
}

bool IconLayout::EnsureShown(int item) {
  if (item < 0 || item >= count_) return false;
  const int lane = LaneOf(item);
  if (lane < first_) return ScrollTo(lane);
  if (lane < first_ + LanesShown()) return false;
  return ScrollTo(FirstShowing(lane));
}

void IconLayout::CellOrigin(int item, int& x, int& y) const {
  const int per = PerLane();
  const int lane = item / per, place = item % per;
  x = Lines() ? place * cellWidth_ : ColumnX(lane);
  y = Lines() ? (lane - first_) * cellHeight_ : place * cellHeight_;
}

IconRect IconLayout::Cell(int item) const {
  int x = 0, y = 0;
  CellOrigin(item, x, y);
  if (Lines()) return {x, y, cellWidth_, cellHeight_};
  const int lane = LaneOf(item);
  return {x, y, ColumnX(lane + 1) - x, cellHeight_};
}

IconRect IconLayout::Picture(int item) const {
  int x = 0, y = 0;
  CellOrigin(item, x, y);
  if (mode_ == IconMode::kLarge)
    return {x + (cellWidth_ - kLargePicture) / 2, y + kPad, kLargePicture, kLargePicture};
  return {x + kPad, y + (cellHeight_ - kSmallPictureHeight) / 2, kSmallPictureWidth,
          kSmallPictureHeight};
}

IconRect IconLayout::StateDisc(int item) const {
  const IconRect picture = Picture(item);
  if (mode_ == IconMode::kLarge)
    return {picture.x, picture.y + kLargePicture - kStateDisc, kStateDisc, kStateDisc};
  return {picture.x, picture.y, kStateDisc, kStateDisc};
}

IconRect IconLayout::Label(int item) const {
  const IconRect cell = Cell(item);
  if (mode_ == IconMode::kLarge)
    return {cell.x + kPad, cell.y + kPad + kLargePicture + kGap, cell.width - 2 * kPad,
            kLargeLabelLines * font_.lineHeight + 2};
  const int left = cell.x + kPad + kSmallPictureWidth + kGap;
  return {left, cell.y, cell.x + cell.width - kPad - left, cell.height};
}

IconLayout::TextRoom IconLayout::Room() const {
  switch (mode_) {
    case IconMode::kLarge:
      return {cellWidth_ - 2 * kPad - 2 * kTextPad, kLargeLabelLines};
    case IconMode::kSmall:
      return {cellWidth_ - kColumnChrome - 2 * kTextPad, 1};
    case IconMode::kList:
      break;
  }
  return {ListRoomBound(width_) - 2 * kTextPad, 1};
}

IconLayout::TextRoom IconLayout::FocusRoom(int item) const {
  const TextRoom room = Room();
  if (mode_ != IconMode::kLarge) return room;
  // The lines down to the window's lower edge, two at least.
  const int below = (height_ - Label(item).y - 2) / font_.lineHeight;
  return {room.width, std::clamp(below, kLargeLabelLines, kFocusLabelLines)};
}

IconRect IconLayout::Mark(int item, int textWidth, int textHeight) const {
  const IconRect room = Label(item);
  const int width = textWidth + 2 * kTextPad, height = textHeight + 2;
  if (mode_ == IconMode::kLarge) return {room.x + (room.width - width) / 2, room.y, width, height};
  return {room.x, room.y + (room.height - height) / 2, width, height};
}

IconRect IconLayout::FocusReach(int item) const {
  const IconRect room = Label(item);
  if (mode_ != IconMode::kLarge) return room;
  return {room.x, room.y, room.width,
          std::max(room.height, FocusRoom(item).lines * (font_.lineHeight + 4) + 2)};
}

void IconLayout::FocusDrawn(int item, int textWidth, int textHeight) {
  focusDrawn_ = item;
  focusTextWidth_ = textWidth;
  focusTextHeight_ = textHeight;
}

IconHit IconLayout::HitTest(int x, int y, int focus) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  // The focused label is drawn over the cells past its own.
  if (focusDrawn_ >= 0 && focusDrawn_ == focus && focus < count_ &&
      Mark(focus, focusTextWidth_, focusTextHeight_).Contains(x, y))
    return {focus, IconPart::kLabel};
  const int per = PerLane();
  int item = -1;
  if (Lines()) {
    const int place = x / cellWidth_;
    if (place >= per) return {};
    item = (first_ + y / cellHeight_) * per + place;
  } else {
    const int place = y / cellHeight_;
    if (place >= per) return {};
    const std::vector<int>& columns = Columns();
    const auto right = std::upper_bound(columns.begin(), columns.end(), x);
    if (right == columns.begin() || right == columns.end()) return {};
    item = (first_ + static_cast<int>(right - columns.begin()) - 1) * per + place;
  }
  if (item >= count_) return {};
  if (StateDisc(item).Contains(x, y)) return {item, IconPart::kStateDisc};
  if (Picture(item).Contains(x, y)) return {item, IconPart::kPicture};
  if (Label(item).Contains(x, y)) return {item, IconPart::kLabel};
  return {};
}

IconLayout::Span IconLayout::Shown() const {
  return Within({0, 0, width_, height_});
}

IconLayout::Span IconLayout::Within(const IconRect& area) const {
  const int left = std::max(0, area.x), top = std::max(0, area.y);
  const int right = std::min(width_, area.x + area.width);
  const int bottom = std::min(height_, area.y + area.height);
  if (right <= left || bottom <= top || count_ == 0) return {};
  const int per = PerLane();
  int from = 0, to = 0;
  if (Lines()) {
    from = top / cellHeight_;
    to = (bottom - 1) / cellHeight_;
  } else {
    // The columns whose cells reach into [left, right).
    const std::vector<int>& columns = Columns();
    const auto after = [&](int x) {
      return static_cast<int>(std::upper_bound(columns.begin(), columns.end(), x) -
                              columns.begin());
    };
    from = after(left) - 1;
    to = std::min(after(right - 1), static_cast<int>(columns.size()) - 1) - 1;
    if (from < 0 || to < from) return {};
  }
  const long begin = static_cast<long>(first_ + from) * per;
  const long end = static_cast<long>(first_ + to + 1) * per;
  return {static_cast<int>(std::min<long>(begin, count_)),
          static_cast<int>(std::min<long>(end, count_))};
}

int IconLayout::Moved(int from, IconKey key) const {
  if (count_ == 0) return -1;
  const int last = count_ - 1;
  if (key == IconKey::kHome) return 0;
  if (key == IconKey::kEnd) return last;
  if (from < 0 || from > last) return 0;
  const int per = PerLane(), lane = LaneOf(from), place = from % per;
  // Along a lane (a step) and across lanes (a lane's worth of items).
  const bool across = Lines() ? key == IconKey::kUp || key == IconKey::kDown
                              : key == IconKey::kLeft || key == IconKey::kRight;
  const bool forward = key == IconKey::kRight || key == IconKey::kDown;
  switch (key) {
    case IconKey::kPageUp:
      return std::max(0, lane - LanesShown()) * per + place;
    case IconKey::kPageDown:
      return std::min(last, std::min(Lanes() - 1, lane + LanesShown()) * per + place);
    default:
      break;
  }
  if (!across) return std::clamp(from + (forward ? 1 : -1), 0, last);
  if (!forward) return from >= per ? from - per : from;
  // Past the end of a shorter last lane: its last item.
  if (from + per <= last) return from + per;
  return lane < Lanes() - 1 ? last : from;
}

namespace {

bool Continues(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The place where a character starts at or before `at`, past 0 when there is one.
size_t StartAtOrBefore(std::string_view text, size_t at) {
  if (at >= text.size()) return text.size();
  while (at > 0 && Continues(text[at])) --at;
  return at;
}

// The place where a character starts after `at` (the text's end at the last one).
size_t StartAfter(std::string_view text, size_t at) {
  ++at;
  while (at < text.size() && Continues(text[at])) ++at;
  return std::min(at, text.size());
}

// A place where a character starts strictly between `low` and `high`, at `guess` or the
// nearest one after it (before it when there is none after); `high` when there is none.
size_t StartNear(std::string_view text, size_t low, size_t high, size_t guess) {
  if (high - low < 2) return high;
  guess = std::clamp(guess, low + 1, high - 1);
  size_t at = guess;
  while (at < high && at < text.size() && Continues(text[at])) ++at;
  if (at < high) return at;
  at = guess;
  while (at > low && at < text.size() && Continues(text[at])) --at;
  return at > low ? at : high;
}

// The length of the first `characters` characters of `text` (all of it when shorter).
size_t CharactersIn(std::string_view text, size_t characters) {
  size_t length = 0;
  for (size_t i = 0; i < characters && length < text.size(); ++i) length = StartAfter(text, length);
  return length;
}

// Texts up to this long are measured whole first, since most labels fit their room.
constexpr size_t kMeasuredWholeFirst = 256;

// The length of the longest start of `text` (ending where a character starts) that fits in
// `width` with `after` (`afterWidth` wide) put after it; 0 when none does. A short text is
// measured whole first; a longer one from its start outward (8 characters, 16, 32 and so
// on, so that nothing measured is much more than twice what fits). Then the search goes on
// between the longest start that fit and the shortest that did not, each time at the
// length their widths point to, or halfway when that did not halve the span. `tooLong`, a
// length known not to fit, starts the search there.
size_t LongestFit(std::string_view text, int width, const std::string& after, int afterWidth,
                  const std::function<int(const std::string&)>& measure,
                  size_t tooLong = std::string_view::npos) {
  const auto widthOf = [&](size_t length) {
    return measure(std::string(text.substr(0, length)) + after);
  };
  size_t good = 0, bad = tooLong;
  int goodWidth = afterWidth, badWidth = 0;
  if (bad != std::string_view::npos) {
    badWidth = widthOf(bad);
  } else if (text.size() <= kMeasuredWholeFirst) {
    badWidth = widthOf(text.size());
    if (badWidth <= width) return text.size();
    bad = text.size();
  } else {
    for (size_t characters = 8;; characters *= 2) {
      const size_t length = CharactersIn(text, characters);
      const int measured = widthOf(length);
      if (measured > width) {
        bad = length;
        badWidth = measured;
        break;
      }
      good = length;
      goodWidth = measured;
      if (good == text.size()) return good;
    }
  }
  bool halve = false;
  while (true) {
    const size_t span = bad - good;
    size_t guess = good + span / 2;
    if (!halve && badWidth > goodWidth)
      guess = good + static_cast<size_t>(static_cast<double>(span) * (width - goodWidth) /
                                         (badWidth - goodWidth));
    const size_t at = StartNear(text, good, bad, guess);
    if (at >= bad) return good;
    const int measured = widthOf(at);
    if (measured <= width) {
      good = at;
      goodWidth = measured;
    } else {
      bad = at;
      badWidth = measured;
    }
    halve = bad - good > span / 2;
  }
}

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// `text` cut to `width` with "..." after what fits (less of the dots when they alone do not);
// the start `tooLong` long does not fit even without the dots.
std::string CutWithDots(std::string_view text, int width,
                        const std::function<int(const std::string&)>& measure, size_t tooLong) {
  static const std::string kDots = "...";
  const int dotsWidth = measure(kDots);
  if (dotsWidth > width) {
    for (size_t dots = 2; dots > 0; --dots)
      if (measure(kDots.substr(0, dots)) <= width) return kDots.substr(0, dots);
    return {};
  }
  const size_t kept = LongestFit(text, width, kDots, dotsWidth, measure, tooLong);
  return std::string(TrimEnd(text.substr(0, kept))) + kDots;
}

}  // namespace

std::vector<std::string> WrapLabel(std::string_view text, IconLayout::TextRoom room,
                                   const std::function<int(const std::string&)>& measure,
                                   bool* cut) {
  if (cut) *cut = false;
  const bool more = text.size() > kLabelBytesRead;
  if (more) text = text.substr(0, StartAtOrBefore(text, kLabelBytesRead));
  // A line break or a tab in the label is a blank: the label's lines are the room's alone.
  const std::string oneLine = platform::OneLine(text, std::numeric_limits<size_t>::max());
  const int lines = std::max(1, room.lines);
  std::vector<std::string> laid;
  std::string_view rest = oneLine;
  while (true) {
    const size_t fit = LongestFit(rest, room.width, {}, 0, measure);
    if (fit == rest.size() && !more) {
      laid.emplace_back(rest);
      return laid;
    }
    // The last line, or one that holds not even a character: cut.
    if (static_cast<int>(laid.size()) + 1 == lines || fit == 0) {
      // What fits with the dots is shorter than what fits alone.
      laid.push_back(
          CutWithDots(rest, room.width, measure,
                      fit < rest.size() ? StartAfter(rest, fit) : std::string_view::npos));
      if (cut) *cut = true;
      return laid;
    }
    // Broken after the last space that leaves something on the line. A word that does not
    // fit on a line of its own is cut with "..." where the line ends, never broken: the next
    // line goes on after it.
    const bool inWord = fit < rest.size() && rest[fit] != ' ';
    const size_t space = inWord ? rest.substr(0, fit).rfind(' ') : std::string_view::npos;
    size_t end = fit;
    bool wordCut = false;
    if (!inWord) {
      laid.emplace_back(TrimEnd(rest.substr(0, fit)));
    } else if (space != std::string_view::npos && !TrimEnd(rest.substr(0, space)).empty()) {
      end = space;
      laid.emplace_back(TrimEnd(rest.substr(0, space)));
    } else {
      end = std::min(rest.find(' ', fit), rest.size());
      laid.push_back(
          CutWithDots(rest.substr(0, end), room.width, measure, StartAfter(rest, fit)));
      wordCut = true;
      if (cut) *cut = true;
    }
    rest.remove_prefix(end);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty() && (!more || wordCut)) return laid;
  }
}

std::string CutLabel(const std::string& text, int width,
                     const std::function<int(const std::string&)>& measure) {
  return WrapLabel(text, {width, 1}, measure).front();
}

std::string LabelCuts::Cut::Text() const {
  std::string text;
  for (const Line& line : lines) {
    if (&line != &lines.front()) text += '\n';
    text += line.text;
  }
  return text;
}

const LabelCuts::Cut& LabelCuts::For(const std::string& label, IconLayout::TextRoom room,
                                     const Measure& measure) {
  const auto& cuts = rooms_[{room.width, room.lines}];
  // A label longer than what is read of it is known by that part (and a byte no UTF-8 text
  // holds after it): every such label with the same start is cut alike.
  std::string key;
  if (label.size() > kLabelBytesRead) {
    key.assign(label, 0, StartAtOrBefore(label, kLabelBytesRead));
    key.push_back('\xff');
  }
  const std::string& known = key.empty() ? label : key;
  if (const auto found = cuts.find(known); found != cuts.end()) return found->second;
  // Each text measured once while the cut is made: a line that fits whole is the text its
  // fit was measured by.
  std::vector<std::pair<std::string, Size>> measured;
  const auto sized = [&](const std::string& text) {
    for (const auto& [done, size] : measured)
      if (done == text) return size;
    const Size size = measure(text);
    measured.emplace_back(text, size);
    return size;
  };
  // Made aside and kept only once whole: a measure that fails leaves nothing half made.
  Cut cut;
  bool left = false;
  for (std::string& text : WrapLabel(
           label, room, [&](const std::string& part) { return sized(part).width; }, &left)) {
    const Size size = sized(text);
    cut.size.width = std::max(cut.size.width, size.width);
    cut.size.height += size.height;
    cut.lines.push_back({std::move(text), size});
  }
  cut.whole = !left;
  ++made_;
  if (kept_ >= kKept) {
    rooms_.clear();
    kept_ = 0;
  }
  ++kept_;
  return rooms_[{room.width, room.lines}].emplace(known, std::move(cut)).first->second;
}

void LabelCuts::Forget() {
  rooms_.clear();
  kept_ = 0;
}

}  // namespace halvory::ui
