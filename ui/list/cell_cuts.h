#pragma once
// The texts of the Details rows as they are drawn, each on one line: a line break or a tab
// in a text (every control character) is drawn as a blank. A text wider than its cell's room is
// cut at its end, a character at a time, until it fits with "..." after it; when even one
// character and the dots do not fit, the dots shrink too. A cut is made and measured once
// for each room (a column, with or without a picture before its text) while the room keeps
// its width and the font stays, not at every paint: a paint of rows whose texts did not
// change measures nothing.
//
// What a cut costs does not grow with the text. A text of at most kCutAsTheList characters
// is cut as the list cuts it: measured whole, then each character that goes takes its own
// width off (a character's width is measured once for the font). A longer one is cut by a
// search over the character boundaries of its first kMostLookedAt characters, each step
// measuring the start of the text it keeps, which is all a cell can show: a few dozen
// measures of a few kilobytes at most, whatever its length. Widths are added in 64 bits.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace halvory::ui {

class CellCuts {
 public:
  // Cuts kept for one room at most; a room that holds more starts over.
  static constexpr size_t kKeptPerRoom = 1024;
  // The longest text cut as the list cuts it, in characters.
  static constexpr size_t kCutAsTheList = 512;
  // The characters of a longer text that its cut looks at: more than a cell shows.
  static constexpr size_t kMostLookedAt = 1024;
  // Character widths kept for the font at most; more start over.
  static constexpr size_t kKeptCharacters = 4096;
  struct Size {
    std::int64_t width = 0;
    int height = 0;
  };
  using Measure = std::function<Size(const std::string& text)>;
  struct Cut {
    bool whole = true;  // the text fits: drawn alone, placed by its column's alignment
    std::string text;   // the text, or the start of it that is kept
    int width = 0;      // of `text`; the dots are drawn this far right of it
    int height = 0;     // of the whole text: the line's middle places it
    std::string dots;   // "...", or less of it; empty for a whole text
    int dotsWidth = 0;
    // Pixels the drawing takes beside the room (it must be clipped to stay in it).
    int Overhang(int room) const { return width + dotsWidth - room; }
  };

  // `text` as drawn in room number `room` (any small number the caller gives each room),
  // `width` pixels wide.
  const Cut& For(int room, const std::string& text, int width, const Measure& measure);
  // The font changed: every cut is made again.
  void Forget();
  // Cuts made (each with its measures) so far.
  long Made() const { return made_; }

 private:
  // Texts found by any view of their characters, without a copy.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using Cuts = std::unordered_map<std::string, Cut, TextHash, std::equal_to<>>;
  struct Room {
    int width = -1;
    Cuts cuts;
  };
  Cut CutAsTheList(const std::string& text, int width, const Measure& measure);
  Cut CutBySearch(const std::string& text, const std::vector<size_t>& starts, bool longer,
                  int width, const Measure& measure);
  void ShrinkDots(Cut& cut, std::int64_t kept, int width, const Measure& measure);
  std::int64_t DotsWidth(const Measure& measure);
  std::int64_t CharacterWidth(std::string_view character, const Measure& measure);
  const Cut& Keep(Room& slot, std::string_view key, Cut cut);
  std::vector<Room> rooms_;
  std::int64_t dotsWidth_ = -1;  // of "...", measured once for the font
  std::unordered_map<std::string, std::int64_t, TextHash, std::equal_to<>> characterWidths_;
  long made_ = 0;
};

}  // namespace halvory::ui
