#include "ui/list/cell_cuts.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/text.h"

namespace halvory::ui {
namespace {

const std::string kDots = "...";

bool Continues(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A width as a cut keeps it, held to what an int holds.
int Held(std::int64_t width) {
  return static_cast<int>(std::clamp<std::int64_t>(width, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// Measures `text` whole into `cut`: its height, and, when it fits in `width`, the text
// itself as the cut. Its width, for a caller that cuts it.
std::int64_t MeasureWhole(const std::string& text, int width, const CellCuts::Measure& measure,
                          CellCuts::Cut& cut) {
  const CellCuts::Size whole = measure(text);
  cut.height = whole.height;
  if (whole.width <= width) {
    cut.text = text;
    cut.width = Held(whole.width);
  } else {
    cut.whole = false;
  }
  return whole.width;
}

}  // namespace

const CellCuts::Cut& CellCuts::For(int room, const std::string& text, int width,
                                   const Measure& measure) {
  if (room < 0) room = 0;
  if (static_cast<size_t>(room) >= rooms_.size()) rooms_.resize(static_cast<size_t>(room) + 1);
  Room& slot = rooms_[static_cast<size_t>(room)];
  if (slot.width != width) {
    slot.cuts.clear();
    slot.width = width;
  }
  // Where the text's first characters begin, two past the most a cut looks at: the cut of
  // a text of more is told by its start, which is also what finds it again.
  std::vector<size_t> starts;
  for (size_t at = 0; at < text.size() && starts.size() < kMostLookedAt + 2; ++at)
    if (!Continues(text[at])) starts.push_back(at);
  const bool longer = starts.size() > kMostLookedAt;
  const std::string_view key = starts.size() > kMostLookedAt + 1
                                   ? std::string_view(text).substr(0, starts.back())
                                   : std::string_view(text);
  if (const auto found = slot.cuts.find(key); found != slot.cuts.end()) return found->second;
  // A line break or a tab in the text is a blank: what is cut is the text as one line, as
  // far as a cut looks (every control character a blank, platform::OneLine).
  const std::string line = platform::OneLine(key, std::numeric_limits<size_t>::max());
  starts.clear();
  for (size_t at = 0; at < line.size() && starts.size() < kMostLookedAt + 1; ++at)
    if (!Continues(line[at])) starts.push_back(at);
  // Made aside and kept only once whole: a measure that fails leaves nothing half made.
  if (!longer && starts.size() <= kCutAsTheList)
    return Keep(slot, key, CutAsTheList(line, width, measure));
  return Keep(slot, key, CutBySearch(line, starts, longer, width, measure));
}

// The list's own cut: the whole text measured, then the last character goes, one at a
// time, its own width taken off, until the rest fits with the dots or one character is
// left.
CellCuts::Cut CellCuts::CutAsTheList(const std::string& text, int width, const Measure& measure) {
  Cut cut;
  std::int64_t kept = MeasureWhole(text, width, measure, cut);
  if (cut.whole) return cut;
  const std::int64_t dotsWidth = DotsWidth(measure);
  size_t end = text.size();
  size_t left = 0;
  for (const char c : text) left += Continues(c) ? 0 : 1;
  while (left > 1) {
    size_t start = end - 1;
    while (start > 0 && Continues(text[start])) --start;
    kept -= CharacterWidth(std::string_view(text).substr(start, end - start), measure);
    end = start;
    --left;
    if (kept + dotsWidth <= width) break;
  }
  cut.text = text.substr(0, end);
  ShrinkDots(cut, kept, width, measure);
  return cut;
}

// A longer text: the most characters of its start (one at least) that fit with the dots,
// found by halving, each step measuring the start it would keep. `starts` are where its
// characters begin, as far as one past the most it may keep; `longer` says that more than
// kMostLookedAt characters follow, of which the cut keeps no more than those.
CellCuts::Cut CellCuts::CutBySearch(const std::string& text, const std::vector<size_t>& starts,
                                    bool longer, int width, const Measure& measure) {
  Cut cut;
  const auto start = [&](size_t characters) {
    return text.substr(0, characters < starts.size() ? starts[characters] : text.size());
  };
  if (!longer) {
    MeasureWhole(text, width, measure, cut);
    if (cut.whole) return cut;
  }
  cut.whole = false;
  const std::int64_t dotsWidth = DotsWidth(measure);
  // Kept: `fits` characters, which fit with the dots or are the first one alone; more
  // than `tooMany` - 1 do not fit, or are more than a cut keeps (less than the whole).
  size_t fits = 1;
  std::int64_t kept = -1;  // the width of the start kept, once measured
  size_t tooMany = longer ? kMostLookedAt + 1 : starts.size();
  const auto measureStart = [&](size_t characters) {
    const Size size = measure(start(characters));
    if (cut.height == 0) cut.height = size.height;
    return size.width;
  };
  while (tooMany - fits > 1) {
    const size_t tried = fits + (tooMany - fits) / 2;
    const std::int64_t triedWidth = measureStart(tried);
    if (triedWidth + dotsWidth <= width) {
      fits = tried;
      kept = triedWidth;
    } else {
      tooMany = tried;
    }
  }
  if (kept < 0) kept = measureStart(fits);
  cut.text = start(fits);
  ShrinkDots(cut, kept, width, measure);
  return cut;
}

// The cut's dots: "...", then less of it while the text kept and the dots do not fit.
void CellCuts::ShrinkDots(Cut& cut, std::int64_t kept, int width, const Measure& measure) {
  std::int64_t dotsWidth = DotsWidth(measure);
  std::string dots = kDots;
  while (!dots.empty() && kept + dotsWidth > width) {
    dots.pop_back();
    dotsWidth = dots.empty() ? 0 : measure(dots).width;
  }
  cut.width = Held(kept);
  cut.dots = std::move(dots);
  cut.dotsWidth = Held(dotsWidth);
}

std::int64_t CellCuts::DotsWidth(const Measure& measure) {
  if (dotsWidth_ < 0) dotsWidth_ = measure(kDots).width;
  return dotsWidth_;
}

std::int64_t CellCuts::CharacterWidth(std::string_view character, const Measure& measure) {
  if (const auto found = characterWidths_.find(character); found != characterWidths_.end())
    return found->second;
  const std::int64_t width = measure(std::string(character)).width;
  if (characterWidths_.size() >= kKeptCharacters) characterWidths_.clear();
  characterWidths_.emplace(character, width);
  return width;
}

const CellCuts::Cut& CellCuts::Keep(Room& slot, std::string_view key, Cut cut) {
  if (slot.cuts.size() >= kKeptPerRoom) slot.cuts.clear();
  ++made_;
  return slot.cuts.emplace(std::string(key), std::move(cut)).first->second;
}

void CellCuts::Forget() {
  rooms_.clear();
  dotsWidth_ = -1;
  characterWidths_.clear();
}

}  // namespace halvory::ui
