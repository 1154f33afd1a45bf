#include "ui/list/icon_layout.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace halvory::ui {

void IconLayout::SetMode(IconMode mode, IconFont font) {
  mode_ = mode;
  font_ = font;
  font_.charWidth = std::max(1, font_.charWidth);
  font_.lineHeight = std::max(1, font_.lineHeight);
  if (mode_ == IconMode::kLarge) {
    cellWidth_ = std::max(kLargePicture, kLargeLabelChars * font_.charWidth) + 2 * kPad;
    cellHeight_ = kPad + kLargePicture + kGap + font_.lineHeight + kPad;
  } else {
    const int chars = mode_ == IconMode::kSmall ? kSmallLabelChars : kListLabelChars;
    cellWidth_ = kPad + kSmallPictureWidth + kGap + chars * font_.charWidth + kPad;
    cellHeight_ = std::max(kSmallPictureHeight, font_.lineHeight) + 2 * kPad;
  }
  // The focus stays in view at the lanes of the new mode.
  first_ = 0;
  if (focus_ >= 0) EnsureShown(focus_);
}

void IconLayout::Resize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  first_ = std::clamp(first_, 0, LastFirst());
}

void IconLayout::SetCount(int count) {
  count_ = std::max(0, count);
  if (focus_ >= count_) focus_ = -1;
  if (anchor_ >= count_) anchor_ = -1;
  first_ = std::clamp(first_, 0, LastFirst());
}

void IconLayout::Reset(int count) {
  count_ = std::max(0, count);
  focus_ = anchor_ = -1;
  first_ = 0;
}

int IconLayout::PerLane() const {
  return std::max(1, Lines() ? width_ / cellWidth_ : height_ / cellHeight_);
}

int IconLayout::Lanes() const {
  const int per = PerLane();
  return count_ == 0 ? 0 : (count_ - 1) / per + 1;
}

int IconLayout::LanesShown() const {
  return std::max(1, Lines() ? height_ / cellHeight_ : width_ / cellWidth_);
}

int IconLayout::LastFirst() const {
  return std::max(0, Lanes() - LanesShown());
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
  if (lane >= first_ + LanesShown()) return ScrollTo(lane - LanesShown() + 1);
  return false;
}

void IconLayout::CellOrigin(int item, int& x, int& y) const {
  const int per = PerLane();
  const int lane = item / per - first_, place = item % per;
  x = Lines() ? place * cellWidth_ : lane * cellWidth_;
  y = Lines() ? lane * cellHeight_ : place * cellHeight_;
}

IconRect IconLayout::Cell(int item) const {
  int x = 0, y = 0;
  CellOrigin(item, x, y);
  return {x, y, cellWidth_, cellHeight_};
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
  int x = 0, y = 0;
  CellOrigin(item, x, y);
  if (mode_ == IconMode::kLarge)
    return {x + kPad, y + kPad + kLargePicture + kGap, cellWidth_ - 2 * kPad, font_.lineHeight};
  const int left = x + kPad + kSmallPictureWidth + kGap;
  return {left, y, x + cellWidth_ - kPad - left, cellHeight_};
}

IconHit IconLayout::HitTest(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  const int per = PerLane();
  int item = -1;
  if (Lines()) {
    const int place = x / cellWidth_;
    if (place >= per) return {};
    item = (first_ + y / cellHeight_) * per + place;
  } else {
    const int place = y / cellHeight_;
    if (place >= per) return {};
    item = (first_ + x / cellWidth_) * per + place;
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
  const int from = Lines() ? top / cellHeight_ : left / cellWidth_;
  const int to = Lines() ? (bottom - 1) / cellHeight_ : (right - 1) / cellWidth_;
  const long begin = static_cast<long>(first_ + from) * per;
  const long end = static_cast<long>(first_ + to + 1) * per;
  return {static_cast<int>(std::min<long>(begin, count_)),
          static_cast<int>(std::min<long>(end, count_))};
}

void IconLayout::SetFocus(int item, bool keepAnchor) {
  if (item < 0 || item >= count_) return;
  focus_ = item;
  if (!keepAnchor || anchor_ < 0) anchor_ = item;
  EnsureShown(item);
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

IconSelection IconLayout::Key(IconKey key, bool shift, bool ctrl) {
  const int to = Moved(focus_, key);
  if (to < 0) return {};
  if (anchor_ < 0) anchor_ = focus_ >= 0 ? focus_ : to;
  focus_ = to;
  EnsureShown(to);
  if (!shift && !ctrl) {
    anchor_ = to;
    return {.kind = IconSelection::kOnly, .row = to};
  }
  if (!shift) return {};
  return {.kind = IconSelection::kRange,
          .from = std::min(anchor_, to),
          .to = std::max(anchor_, to),
          .add = ctrl};
}

IconSelection IconLayout::ToggleFocus() const {
  if (focus_ < 0) return {};
  return {.kind = IconSelection::kToggle, .row = focus_};
}

IconSelection IconLayout::Click(int x, int y, ClickButton button, bool ctrl, bool shift,
                                const std::function<bool(int row)>& selected) {
  const IconHit hit = HitTest(x, y);
  ListClick click;
  click.button = button;
  click.onRow = hit.item >= 0;
  click.onStatePicture = hit.part == IconPart::kStateDisc;
  click.rowSelected = click.onRow && selected(hit.item);
  click.ctrl = ctrl;
  click.shift = shift;
  switch (SelectionAfterClick(click)) {
    case ClickSelection::kKeep:
      return {};
    case ClickSelection::kNone:
      return {.kind = IconSelection::kClear};
    case ClickSelection::kOnlyClicked:
      focus_ = anchor_ = hit.item;
      return {.kind = IconSelection::kOnly, .row = hit.item};
    case ClickSelection::kToggle:
      focus_ = anchor_ = hit.item;
      return {.kind = IconSelection::kToggle, .row = hit.item};
    case ClickSelection::kExtend:
      if (anchor_ < 0) anchor_ = focus_ >= 0 ? focus_ : hit.item;
      focus_ = hit.item;
      return {.kind = IconSelection::kRange,
              .from = std::min(anchor_, hit.item),
              .to = std::max(anchor_, hit.item)};
  }
  return {};
}

std::string CutLabel(const std::string& text, int width,
                     const std::function<int(const std::string&)>& measure) {
  if (measure(text) <= width) return text;
  static const std::string kDots = "...";
  if (measure(kDots) > width) {
    for (size_t dots = 2; dots > 0; --dots)
      if (measure(kDots.substr(0, dots)) <= width) return kDots.substr(0, dots);
    return {};
  }
  // The places where a character starts, past the first: the cuts that keep whole ones.
  std::vector<size_t> cuts;
  for (size_t i = 1; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
  // The longest start that fits with the dots after it (none fits: the dots alone).
  size_t low = 0, high = cuts.size();
  while (low < high) {
    const size_t mid = (low + high + 1) / 2;
    if (measure(text.substr(0, cuts[mid - 1]) + kDots) <= width)
      low = mid;
    else
      high = mid - 1;
  }
  return (low == 0 ? std::string() : text.substr(0, cuts[low - 1])) + kDots;
}

const LabelCuts::Cut& LabelCuts::For(const std::string& label, int width, const Measure& measure) {
  if (width != width_ || cuts_.size() >= kKept) {
    cuts_.clear();
    width_ = width;
  }
  if (const auto found = cuts_.find(label); found != cuts_.end()) return found->second;
  // Made aside and kept only once whole: a measure that fails leaves nothing half made.
  Cut cut;
  cut.text = CutLabel(label, width, [&](const std::string& text) { return measure(text).width; });
  cut.size = measure(cut.text);
  ++made_;
  return cuts_.emplace(label, std::move(cut)).first->second;
}

void LabelCuts::Forget() {
  cuts_.clear();
}

}  // namespace halvory::ui
