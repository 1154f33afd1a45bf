#include "ui/list/row_inputs.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/text.h"

namespace halvory::ui {

bool IsPrintable(char32_t code) {
  return code >= 0x20 && !(code >= 0x7F && code < 0xA0) && !(code >= 0xD800 && code < 0xE000) &&
         code <= 0x10FFFF;
}

struct RowInputs::Hold {
  explicit Hold(int& counted) : count(counted) { ++count; }
  ~Hold() { --count; }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  int& count;
};

RowInputs::RowInputs(BidRun& run, BidRows& rows, View view, int rangeRows, int findRows)
    : run_(run),
      rows_(rows),
      view_(std::move(view)),
      rangeRows_(rangeRows),
      findRows_(findRows),
      choices_(rangeRows) {}

void RowInputs::Give(int row, std::function<void(int at)> act) {
  InputQueue& inputs = run_.Inputs();
  inputs.CountInput();
  // Nothing given before it reads or sets the selection: the rows stand as every input
  // before it left them.
  if (!inputs.SelectionWaits()) {
    try {
      act(row);
    } catch (...) {
      WalksGiven();
      throw;
    }
    WalksGiven();
    return;
  }
  // In its turn, marked as running as every command in its turn: what it gives (a range's
  // walk, a command) comes before what was given after it. The item under the pointer is
  // fixed now.
  const std::shared_ptr<Bump> item = row >= 0 ? rows_.ItemOf(row) : nullptr;
  const int id = item ? item->GetItemId() : -1;
  InputQueue::Waiting input;
  input.command = [this, hold = std::make_shared<Hold>(waiting_), act = std::move(act), row,
                   id]() mutable {
    hold.reset();  // its turn has come: it waits no more
    int at = row;
    if (id >= 0 && (at = rows_.RowOf(id)) < 0) return;  // its item has no row any more
    act(at);
  };
  input.edits = false;  // a choice of rows changes nothing a save writes
  inputs.Add(std::move(input));
  WalksGiven();
}

void RowInputs::WalksGiven() const {
  if (view_.walksGiven) view_.walksGiven();
}

void RowInputs::Key(std::function<int(int focus)> moved, bool shift, bool ctrl) {
  Give(-1, [this, moved = std::move(moved), shift, ctrl](int) {
    RowCursor cursor = rows_.Cursor();
    const int to = moved(cursor.focus);
    Choose(ChooseByKey(cursor, to, shift, ctrl), cursor);
    if (to >= 0 && view_.show) view_.show(to);
  });
}

void RowInputs::Space(bool shift, bool ctrl, KeyTime at) {
  if (!ctrl && PrefixGoesOn(at)) {
    Type(U' ', at);
    return;
  }
  Give(-1, [this, shift, ctrl](int) {
    RowCursor cursor = rows_.Cursor();
    Choose(ctrl ? ToggleFocus(cursor) : ChooseByKey(cursor, cursor.focus, shift, false), cursor);
  });
}

void RowInputs::Click(int row, const ListClick& click, bool doubleClick) {
  Give(row, [this, click, doubleClick](int at) {
    ListClick on = click;
    on.rowSelected = at >= 0 && rows_.Selected(at);
    RowCursor cursor = rows_.Cursor();
    RowChoice choice = ChooseByClick(cursor, on, at);
    // A double click's first press has chosen: the second only leaves its row alone.
    if (doubleClick && choice.kind != RowChoice::kOnly) {
      choice = {};
      cursor = rows_.Cursor();
    }
    Choose(choice, cursor);
  });
}

void RowInputs::Choose(const RowChoice& choice, const RowCursor& cursor) {
  // The focus and the anchor move now: the next input goes on from them.
  rows_.SetCursor(cursor);
  if (choice.kind != RowChoice::kKeep && choices_.Make(rows_, choice)) GiveRangeWalk();
  if (view_.chosen) view_.chosen();
}

void RowInputs::GiveRangeWalk() {
  // First in line when the input runs in its turn (it is the input's own step), else after
  // what waits; counted until its walk is done or dropped (a document that replaces the
  // rows, a close).
  run_.Walk([this, hold = std::make_shared<Hold>(waiting_)](const std::function<bool()>& outOfTime) {
    if (choices_.Waiting()) {
      ++rangeSlices_;
      choices_.Step(rows_, rangeRows_, outOfTime);
    }
    if (view_.chosen) view_.chosen();
    return !choices_.Waiting();
  });
  WalksGiven();
}

bool RowInputs::PrefixGoesOn(KeyTime at) const {
  return !findPrefix_.empty() &&
         std::chrono::milliseconds(static_cast<KeyTime>(at - findAt_)) <= kFindPrefixTime;
}

void RowInputs::Type(char32_t typed, KeyTime at) {
  run_.Inputs().CountInput();
  // What was typed, and when, is fixed now; the look is a walk in its turn after what was
  // given before it (a character typed before it among them), in slices of rows, from the
  // focus as it stands when the turn comes.
  if (!PrefixGoesOn(at)) findPrefix_.clear();
  if (findPrefix_.size() < kFindPrefixLength) findPrefix_ += typed;
  findAt_ = at;
  std::u32string prefix = findPrefix_;
  const char32_t first = platform::FoldedCase(prefix.front());
  if (std::all_of(prefix.begin(), prefix.end(),
                  [first](char32_t code) { return platform::FoldedCase(code) == first; }))
    prefix.resize(1);
  struct Find {
    explicit Find(int& counted) : hold(counted) {}
    Hold hold;
    std::optional<PrefixFind> look;
    std::uint64_t order = 0;  // the rows' order and build the look began on
    std::uint64_t build = 0;
  };
  auto find = std::make_shared<Find>(waiting_);
  run_.Walk([this, find, prefix = std::move(prefix)](const std::function<bool()>& outOfTime) {
    // Rows sorted or built again meanwhile are looked over again, from the focus.
    if (!find->look || rows_.OrderStamp() != find->order || rows_.BuildStamp() != find->build) {
      const int count = view_.count ? std::min(view_.count(), rows_.Count()) : rows_.Count();
      find->look.emplace(rows_.Cursor().focus, count, prefix);
      find->order = rows_.OrderStamp();
      find->build = rows_.BuildStamp();
    }
    if (!find->look->Step(
            findRows_,
            [this](int row) { return view_.findText ? view_.findText(row) : std::string(); },
            outOfTime))
      return false;
    const int found = find->look->Found();
    if (found < 0) return true;
    // In its turn: what was given before it is done, and it is made at once.
    rows_.SetCursor({.focus = found, .anchor = found});
    choices_.Make(rows_, RowChoice{.kind = RowChoice::kOnly, .row = found});
    if (view_.chosen) view_.chosen();
    if (view_.show) view_.show(found);
    return true;
  });
  WalksGiven();
}

void RowInputs::Menu(std::function<void(const std::vector<MenuKey>& keys)> open) {
  auto menu = std::make_shared<MenuWaiting>();
  menu_ = menu;
  Give(-1, [this, menu, open = std::move(open)](int) {
    // Its turn has come: the keys given from now on go to the menu itself.
    const std::vector<MenuKey> keys = std::move(menu->keys);
    if (menu_.lock() == menu) menu_.reset();
    open(keys);
  });
}

void RowInputs::KeyForMenu(const MenuKey& key) {
  if (const std::shared_ptr<MenuWaiting> menu = menu_.lock()) menu->keys.push_back(key);
}

}  // namespace halvory::ui
