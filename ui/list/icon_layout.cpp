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
  // The lines down to the window's lower edge, two at least; its whole text is shown, a
  // word too wide broken across them.
  const int below = (height_ - Label(item).y - 2) / font_.lineHeight;
  return {room.width, std::clamp(below, kLargeLabelLines, kFocusLabelLines), true};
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

constexpr std::string_view kDots = "...";

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A line laid out whole (LinePlaces): the places where a cut may fall, in order, and the
// width of the line up to each. The first place is the line's start, the last its end.
class Placed {
 public:
  Placed(std::string_view line, const LinePlaces& laid) {
    double widest = 0;
    for (size_t at = 0; at <= line.size(); ++at) {
      const double width = at < laid.at.size() ? laid.at[at] : -1;
      // Never inside a character's bytes, whatever the engine said; the end always (at least
      // as wide as what comes before it).
      if (at > 0 && at < line.size() && (width < 0 || Continues(line[at]))) continue;
      if (at > 0) widest = std::max(widest, width);
      bytes_.push_back(at);
      widths_.push_back(widest);
    }
  }
  size_t End() const { return bytes_.size() - 1; }
  double EndWidth() const { return widths_.back(); }
  size_t Byte(size_t place) const { return bytes_[place]; }
  // The first place at or after byte `at`.
  size_t At(size_t at) const {
    return static_cast<size_t>(std::lower_bound(bytes_.begin(), bytes_.end(), at) -
                               bytes_.begin());
  }
  // The last place in [from, to] up to which the line from `from` is at most `width` wide
  // (`from` itself when no other is).
  size_t Fit(size_t from, size_t to, double width) const {
    const double most = widths_[from] + std::max(0.0, width);
    const auto past = std::upper_bound(widths_.begin() + static_cast<long>(from),
                                       widths_.begin() + static_cast<long>(to) + 1, most);
    return std::max(from, static_cast<size_t>(past - widths_.begin()) - 1);
  }

 private:
  std::vector<size_t> bytes_;
  std::vector<double> widths_;
};

// A label's text as one line, cut into the lines of a room (WrapLabel).
class Wrapper {
 public:
  Wrapper(const std::string& line, bool more, IconLayout::TextRoom room, const LineEngine& engine)
      : text_(line),
        more_(more),
        room_(room),
        engine_(engine),
        // "..." first: the line laid out last may then be kept as the line drawn.
        dotsWidth_(Placed(kDots, engine.places(std::string(kDots))).EndWidth()),
        placed_(line, engine.places(line)) {}

  std::vector<std::string> Lines(bool* cut) {
    std::vector<std::string> laid;
    size_t from = 0;
    while (true) {
      const bool last = static_cast<int>(laid.size()) + 1 >= std::max(1, room_.lines);
      // The line ends at a place up to `limit`: lowered while the line found is drawn wider
      // than the room after all.
      for (size_t limit = placed_.End();;) {
        const size_t fit = placed_.Fit(from, limit, room_.width);
        const std::string_view rest = Between(from, placed_.End());
        // All that is left fits.
        if (fit == placed_.End() && !more_) {
          if (fit == from || Fits(rest)) {
            laid.emplace_back(rest);
            return laid;
          }
          limit = fit - 1;
          continue;
        }
        // The last line, or one that holds not even a character: cut.
        if (last || fit == from) {
          laid.push_back(WithDots(from, fit));
          if (cut) *cut = true;
          return laid;
        }
        // Broken after the last space that leaves something on the line, or else in the
        // word where the room breaks words; a word too wide for a line of its own is cut
        // with "..." where the line ends in other rooms, and the next line goes on after it.
        const std::string_view kept = Between(from, fit);
        const bool inWord = fit < placed_.End() && text_[placed_.Byte(fit)] != ' ';
        const size_t space = inWord ? kept.rfind(' ') : std::string_view::npos;
        std::string line;
        size_t next = fit;
        if (!inWord) {
          line = TrimEnd(kept);
        } else if (space != std::string_view::npos && !TrimEnd(kept.substr(0, space)).empty()) {
          line = TrimEnd(kept.substr(0, space));
          next = placed_.At(placed_.Byte(from) + space);
        } else if (room_.breaksWords) {
          line = kept;
        } else {
          laid.push_back(WithDots(from, fit));
          if (cut) *cut = true;
          from = placed_.At(std::min(text_.find(' ', placed_.Byte(fit)), text_.size()));
          if (!SkipSpaces(from)) return laid;
          break;
        }
        if (const size_t end = placed_.At(placed_.Byte(from) + line.size());
            end > from && !Fits(line)) {
          limit = end - 1;
          continue;
        }
        laid.push_back(std::move(line));
        from = next;
        if (!SkipSpaces(from) && !more_) return laid;
        break;
      }
    }
  }

 private:
  std::string_view Between(size_t from, size_t to) const {
    return std::string_view(text_).substr(placed_.Byte(from),
                                          placed_.Byte(to) - placed_.Byte(from));
  }
  bool Fits(std::string_view line) const {
    return engine_.measure(std::string(line)) <= room_.width;
  }
  // Past the spaces at place `from`; false when nothing is left after them.
  bool SkipSpaces(size_t& from) const {
    while (from < placed_.End() && text_[placed_.Byte(from)] == ' ' &&
           placed_.Byte(from + 1) == placed_.Byte(from) + 1)
      ++from;
    return from < placed_.End();
  }
  // The line from place `from` cut with "..." after as much of what lies up to place `to`
  // as fits with it; only "..." or less when nothing does.
  std::string WithDots(size_t from, size_t to) const {
    if (dotsWidth_ <= room_.width) {
      for (size_t kept = placed_.Fit(from, to, room_.width - dotsWidth_);; --kept) {
        std::string line = std::string(TrimEnd(Between(from, kept))) + std::string(kDots);
        if (Fits(line)) return line;
        if (kept == from) break;
      }
    }
    for (size_t dots = kDots.size() - 1; dots > 0; --dots)
      if (Fits(kDots.substr(0, dots))) return std::string(kDots.substr(0, dots));
    return {};
  }

  const std::string& text_;
  const bool more_;
  const IconLayout::TextRoom room_;
  const LineEngine& engine_;
  const double dotsWidth_;
  const Placed placed_;
};

}  // namespace

std::vector<std::string> WrapLabel(std::string_view text, IconLayout::TextRoom room,
                                   const LineEngine& engine, bool* cut) {
  if (cut) *cut = false;
  const bool more = text.size() > kLabelBytesRead;
  if (more) text = text.substr(0, StartAtOrBefore(text, kLabelBytesRead));
  // A line break or a tab in the label is a blank: the label's lines are the room's alone.
  const std::string oneLine = platform::OneLine(text, std::numeric_limits<size_t>::max());
  return Wrapper(oneLine, more, room, engine).Lines(cut);
}

std::string CutLabel(const std::string& text, int width, const LineEngine& engine) {
  return WrapLabel(text, {width, 1}, engine).front();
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
                                     const Places& places, const Measure& measure) {
  // Known by the room and the text; a label longer than what is read of it by that part
  // (and a byte no UTF-8 text holds after it): every such label with the same start is cut
  // alike.
  key_.clear();
  const int roomKey[] = {room.width, room.lines, room.breaksWords ? 1 : 0};
  key_.append(reinterpret_cast<const char*>(roomKey), sizeof roomKey);
  if (label.size() > kLabelBytesRead) {
    key_.append(label, 0, StartAtOrBefore(label, kLabelBytesRead));
    key_.push_back('\xff');
  } else {
    key_ += label;
  }
  if (const Cut* found = cuts_.Find(key_)) return *found;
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
  const LineEngine engine{
      [&](const std::string& line) {
        if (line != kDots) return places(line);
        if (dots_.at.empty()) dots_ = places(line);
        return dots_;
      },
      [&](const std::string& line) { return sized(line).width; }};
  // Made aside and kept only once whole: a measure that fails leaves nothing half made.
  Cut cut;
  bool left = false;
  for (std::string& text : WrapLabel(label, room, engine, &left)) {
    const Size size = sized(text);
    cut.size.width = std::max(cut.size.width, size.width);
    cut.size.height += size.height;
    cut.lines.push_back({std::move(text), size});
  }
  cut.whole = !left;
  ++made_;
  return cuts_.Keep(key_, std::move(cut));
}

void LabelCuts::Forget() {
  cuts_.Clear();
  dots_.at.clear();
}

}  // namespace halvory::ui
