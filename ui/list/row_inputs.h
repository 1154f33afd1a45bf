#pragma once
// The keys and clicks that choose rows, a typed character's look for its row and the row
// menu, in every view mode alike, apart from any window. Each is an input in the run's one
// queue (InputQueue): what the user fixed is fixed when it is given (the item under the
// pointer, the characters typed and when), the rest is worked out in its turn, from the rows
// as every input before it left them: a key's move from the focus in the rows' order then, a
// Shift range from the anchor then, a typed prefix's look from the focus then. An input runs
// at once when nothing given before it reads or sets the selection (nothing can have moved
// its rows), else in its turn after them; a range of many rows is taken in the slices of a
// walk of its own, and the commands that read the selection follow it. Everything here runs
// on the window thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/list/bid_rows.h"
#include "ui/list/bid_run.h"
#include "ui/list/click_selection.h"

namespace halvory::ui {

// Whether `code` is a character a user types to find a row: any but the controls (C0, DEL,
// C1), the halves of a surrogate pair and what lies past U+10FFFF.
bool IsPrintable(char32_t code);

class RowInputs {
 public:
  // When a key was typed: the toolkit's time of its event, in milliseconds of a clock that
  // wraps round.
  using KeyTime = std::uint32_t;
  // A typed prefix goes on while its characters come within this time of each other, and
  // holds this many characters at most (a key held down types on and on).
  static constexpr std::chrono::milliseconds kFindPrefixTime{500};
  static constexpr std::size_t kFindPrefixLength = 256;
  // A key given while a menu waits its turn, as the toolkit gave it, for the menu once it
  // shows: its value, the keyboard's code of the key, the modifiers held (the toolkit's
  // mask) and when it was typed.
  struct MenuKey {
    std::uint32_t value = 0;
    std::uint32_t code = 0;
    std::uint32_t modifiers = 0;
    KeyTime at = 0;
    bool operator==(const MenuKey&) const = default;
  };

  // What the inputs ask of the window that shows the rows; a hook left empty does nothing.
  struct View {
    // The rows the window shows (it may show fewer than the rows hold for a moment).
    std::function<int()> count;
    // The text of a row that typing looks for (the same in every view mode).
    std::function<std::string(int row)> findText;
    // The selection, the focus or the anchor changed: the window draws it and its rules
    // read it again.
    std::function<void()> chosen;
    // A row a key or a typed character moved the focus to is brought into view.
    std::function<void(int row)> show;
    // Walks were given: the window calls BidRun::Slice when its loop comes round.
    std::function<void()> walksGiven;
  };

  // `rangeRows`: a range of more rows than this waits for the slices of a walk, each taking
  // this many at most (or a slice's time); `findRows`: a typed character's look takes this
  // many rows at most a slice.
  RowInputs(BidRun& run, BidRows& rows, View view, int rangeRows, int findRows);
  RowInputs(const RowInputs&) = delete;
  RowInputs& operator=(const RowInputs&) = delete;

  // An input on the rows, counted among the inputs given: `act` works out what it means
  // and makes its choice (Choose), at once when nothing given before it reads or sets the
  // selection, else in its turn after them. `row` is the row under the pointer when it was
  // given (-1: none); `act` gets the row its item stands at in the input's turn (a sort
  // meanwhile moves it), and does not run when that item has no row by then. A row with
  // no item is given as it is.
  void Give(int row, std::function<void(int at)> act);
  // A key that moves the focus to `moved(focus)` (-1: nowhere), chosen as ChooseByKey has
  // it, the focus read in the key's turn; the row it moves to is shown.
  void Key(std::function<int(int focus)> moved, bool shift, bool ctrl);
  // Space typed `at`: without Ctrl while a prefix is typed (the character before it came
  // within kFindPrefixTime), a blank of the prefix (Type); else on the focus row in its
  // turn: Ctrl flips it, Shift chooses the rows from the anchor to it, else it alone.
  void Space(bool shift, bool ctrl, KeyTime at);
  // A click on row `row` (-1: beside the rows) as ChooseByClick has it, from the focus and
  // the anchor in its turn; a double click's second press leaves the selection as the
  // first press chose it.
  void Click(int row, const ListClick& click, bool doubleClick);
  // A printable character typed `at`: it extends the prefix when the character before came
  // within kFindPrefixTime, else it begins one. In its turn the row whose text starts with
  // the prefix (FindByPrefix) is found from the focus (PrefixFind, in slices of a walk) and
  // chosen alone; a prefix of one character, typed once or again and again, goes on to the
  // next row it starts. None found leaves the rows as they are.
  void Type(char32_t typed, KeyTime at);
  // The row menu, or the list's, opened by `open` in its turn after every input before it
  // has made its choice. The keys given while it waits its turn are the menu's
  // (KeyForMenu): `open` gets them, to hand to the menu once it shows.
  void Menu(std::function<void(const std::vector<MenuKey>& keys)> open);
  // Whether a menu waits its turn: a key given now is the menu's.
  bool MenuWaits() const { return !menu_.expired(); }
  void KeyForMenu(const MenuKey& key);

  // What waits of a range is let go of: the selection was set whole, or the rows built
  // again.
  void DropRange() { choices_.Drop(); }

  // Whether inputs on the rows wait their turn, or the rows of a range are still taken.
  bool Waiting() const { return waiting_ > 0 || choices_.Waiting(); }
  // Slices of ranges taken so far.
  int RangeSlices() const { return rangeSlices_; }

 private:
  // Counted among the inputs that wait (waiting_) for as long as it lives.
  struct Hold;
  // The keys given to a menu that waits its turn.
  struct MenuWaiting {
    std::vector<MenuKey> keys;
  };
  // What an input chose, made in its turn: the focus and the anchor go to `cursor`, and
  // the rows of `choice` are chosen, a range of many rows in the slices of a walk that the
  // inputs and commands given after it follow.
  void Choose(const RowChoice& choice, const RowCursor& cursor);
  // The walk that takes the rows of a range that waits, in its turn.
  void GiveRangeWalk();
  void WalksGiven() const;
  // Whether a character typed `at` extends the prefix typed so far.
  bool PrefixGoesOn(KeyTime at) const;

  BidRun& run_;
  BidRows& rows_;
  View view_;
  const int rangeRows_;
  const int findRows_;
  RowChoices choices_;
  // What was typed to find a row, and when its last character came.
  std::u32string findPrefix_;
  KeyTime findAt_ = 0;
  // The last menu given, while it waits its turn.
  std::weak_ptr<MenuWaiting> menu_;
  int waiting_ = 0;  // inputs waiting their turn, and walks of ranges and looks
  int rangeSlices_ = 0;
};

}  // namespace halvory::ui
