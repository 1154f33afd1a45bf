#pragma once
// The texts of the Details rows as they are drawn. A text wider than its cell's room is
// cut at its end, a character at a time, until it fits with "..." after it; when even one
// character and the dots do not fit, the dots shrink too. A cut is made and measured once
// for each room (a column, with or without a picture before its text) while the room keeps
// its width and the font stays, not at every paint: a paint of rows whose texts did not
// change measures nothing.

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace halvory::ui {

class CellCuts {
 public:
  // Cuts kept for one room at most; a room that holds more starts over.
  static constexpr size_t kKeptPerRoom = 1024;
  struct Size {
    int width = 0;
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
  struct Room {
    int width = -1;
    std::unordered_map<std::string, Cut> cuts;
  };
  const Cut& Keep(Room& slot, const std::string& text, Cut cut);
  std::vector<Room> rooms_;
  int dotsWidth_ = -1;  // of "...", measured once for the font
  long made_ = 0;
};

}  // namespace halvory::ui
