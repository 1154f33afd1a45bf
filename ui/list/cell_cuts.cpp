#include "ui/list/cell_cuts.h"

#include <utility>

namespace halvory::ui {

const CellCuts::Cut& CellCuts::For(int room, const std::string& text, int width,
                                   const Measure& measure) {
  if (room < 0) room = 0;
  if (static_cast<size_t>(room) >= rooms_.size()) rooms_.resize(static_cast<size_t>(room) + 1);
  Room& slot = rooms_[static_cast<size_t>(room)];
  if (slot.width != width) {
    slot.cuts.clear();
    slot.width = width;
  }
  if (const auto found = slot.cuts.find(text); found != slot.cuts.end()) return found->second;
  // Made aside and kept only once whole: a measure that fails leaves nothing half made.
  Cut cut;
  const Size whole = measure(text);
  cut.height = whole.height;
  if (whole.width <= width) {
    cut.text = text;
    cut.width = whole.width;
    return Keep(slot, text, std::move(cut));
  }
  cut.whole = false;
  static const std::string kDots = "...";
  if (dotsWidth_ < 0) dotsWidth_ = measure(kDots).width;
  int dotsWidth = dotsWidth_;
  // The last character goes, one at a time, its own width taken off, until the rest fits
  // with the dots or one character is left.
  size_t end = text.size();
  int kept = whole.width;
  size_t left = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++left;
  while (left > 1) {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    kept -= measure(text.substr(start, end - start)).width;
    end = start;
    --left;
    if (kept + dotsWidth <= width) break;
  }
  // Still too wide: the dots go too, one at a time.
  std::string dots = kDots;
  while (!dots.empty() && kept + dotsWidth > width) {
    dots.pop_back();
    dotsWidth = dots.empty() ? 0 : measure(dots).width;
  }
  cut.text = text.substr(0, end);
  cut.width = kept;
  cut.dots = dots;
  cut.dotsWidth = dotsWidth;
  return Keep(slot, text, std::move(cut));
}

const CellCuts::Cut& CellCuts::Keep(Room& slot, const std::string& text, Cut cut) {
  if (slot.cuts.size() >= kKeptPerRoom) slot.cuts.clear();
  ++made_;
  return slot.cuts.emplace(text, std::move(cut)).first->second;
}

void CellCuts::Forget() {
  rooms_.clear();
  dotsWidth_ = -1;
}

}  // namespace halvory::ui
