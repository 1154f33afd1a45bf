#include "ui/list/row_inputs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/bump.h"
#include "engine/program_statics.h"
#include "ui/common/command_ids.h"
#include "ui/list/bid_rows.h"
#include "ui/list/bid_run.h"
#include "ui/list/click_selection.h"

namespace halvory::ui {
namespace {

// The number the tests give a header click's sort: below every command's, as the window's.
constexpr int kSortGiven = -1;
constexpr int kPerPage = 5;

// A document of a dozen items whose keywords a sort by them scrambles, its rows built, the
// first row selected with the focus and the anchor on it, and the inputs on its rows; what
// the Delete asked (with the focus row under its question) and what the rows keep is
// written down.
struct Rows {
  ProgramStatics statics;
  CHalvoryDoc doc;
  BidRows rows;
  std::vector<std::string> asked;
  std::unique_ptr<BidRun> run;
  std::unique_ptr<RowInputs> inputs;

  Rows() {
    for (const char* keyword : {"cherry 0", "apple 1", "banana 2", "date 3", "apple 4", "fig 5",
                                "banana 6", "cherry 7", "egg 8", "apple 9", "grape 10",
                                "banana 11"}) {
      auto item = std::make_shared<Bump>();
      item->SetKeyword(keyword);
      item->SetNotifyWindow(0);
      doc.GetBidList().push_back(std::move(item));
    }
    rows.Rebuild(doc.GetBidList());
    rows.Select(0, true);
    rows.SetCursor({.focus = 0, .anchor = 0});
    BidRun::Window window;
    window.rebuildRows = [this] { rows.Rebuild(doc.GetBidList()); };
    run = std::make_unique<BidRun>(doc, rows, std::move(window), 4, 4);
    RowInputs::View view;
    view.findText = [this](int row) { return rows.Text(row, kKeywordsColumn); };
    inputs = std::make_unique<RowInputs>(*run, rows, std::move(view), 4, 4);
  }
  ~Rows() { run->Shutdown(); }

  // A header click on Keywords: Z to A, aside.
  void Sort() {
    run->Inputs().Give(kSortGiven, [this] { run->SortRows(kKeywordsColumn, false); });
  }
  void Key(ListKey key, bool shift, bool ctrl) {
    inputs->Key([this, key](int focus) { return DetailsMoved(focus, key, rows.Count(), kPerPage); },
                shift, ctrl);
  }
  // A click on the row of the item with `keyword`, as the rows stand when it is given.
  void Click(const std::string& keyword, bool shift) {
    int row = 0;
    while (rows.Text(row, kKeywordsColumn) != keyword) ++row;
    inputs->Click(row, ListClick{.onRow = true, .shift = shift}, false);
  }
  void Delete() {
    run->Inputs().Give(cmd::kDeleteBid, [this] {
      run->DeleteSelection(
          [this](const std::string& question, bool) {
            // What the user sees under the question: the focus too.
            const int focus = rows.Cursor().focus;
            asked.push_back(question + " (focus on " +
                            (focus >= 0 ? rows.Text(focus, kKeywordsColumn) : "none") + ")");
            return kChoiceYesToAll;
          },
          {});
    });
  }
  // Runs the slices until none is left, as the window's loop does (the sort's thread orders
  // meanwhile).
  void SliceAll() {
    for (long slices = 0; run->Slice(); ++slices) {
      ASSERT_LT(slices, 1000000);
      if (slices > 1000) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  // What the inputs left: the questions, the items, the selected rows and the focus row.
  std::string Outcome() const {
    std::string outcome = testing::PrintToString(asked) + " | items";
    for (const auto& item : doc.GetBidList()) outcome += " " + item->GetKeyword();
    outcome += " | selected";
    for (int row = 0; row < rows.Count(); ++row)
      if (rows.Selected(row)) outcome += " " + rows.Text(row, kKeywordsColumn);
    const int focus = rows.Cursor().focus;
    return outcome + " | focus " + (focus >= 0 ? rows.Text(focus, kKeywordsColumn) : "none");
  }
};

// Keys, a click and a typed character given on the rows while a header click's sort goes on
// aside act in the order the sort leaves, as if every input before them had run: a key's
// move and a Shift range are worked out in their turn, from the focus and the anchor in the
// rows' new order, and a click names the item under the pointer when it was given. Each
// row of inputs gives what the same inputs give with the sort done first.
TEST(RowInputsTest, KeysAndClicksGivenDuringASortActInTheOrderItLeaves) {
  using Input = std::function<void(Rows&)>;
  const Input down = [](Rows& r) { r.Key(ListKey::kDown, false, false); };
  const Input shiftDown = [](Rows& r) { r.Key(ListKey::kDown, true, false); };
  const Input ctrlEnd = [](Rows& r) { r.Key(ListKey::kEnd, false, true); };
  const Input shiftPageUp = [](Rows& r) { r.Key(ListKey::kPageUp, true, false); };
  const Input space = [](Rows& r) { r.inputs->Toggle(); };
  const Input typeB = [](Rows& r) { r.inputs->Type('b', RowInputs::Clock::now()); };
  const Input shiftClick = [](Rows& r) { r.Click("date 3", true); };
  const Input remove = [](Rows& r) { r.Delete(); };
  struct Case {
    const char* name;
    std::vector<Input> inputs;  // after the header click
  };
  const Case cases[] = {
      {"Down, Shift+Down, Delete", {down, shiftDown, remove}},
      {"Ctrl+End, Delete", {ctrlEnd, remove}},
      {"a typed letter, Delete", {typeB, remove}},
      {"a Shift click, Delete", {shiftClick, remove}},
      {"Down, Space, Shift+Page Up, Delete", {down, space, shiftPageUp, remove}},
  };
  for (const Case& c : cases) {
    std::string outcomes[2];
    for (const bool sortedFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (sortedFirst ? ", the sort done first" : ", during the sort"));
      Rows r;
      r.Sort();
      if (sortedFirst) {
        r.SliceAll();
      } else {
        // Its order is put in place in a later slice than the one that gave it.
        ASSERT_EQ(r.run->Sorts(), 1);
      }
      // A key, a click or a command waits for the sort; a typed letter's look is a walk,
      // and giving a walk runs a slice at once, which may put the sort in place.
      bool lastDuring = false;
      for (const Input& input : c.inputs) {
        lastDuring = r.rows.Text(0, kKeywordsColumn) == "cherry 0";
        input(r);
      }
      if (!sortedFirst && lastDuring) {
        // The last input was given over the rows in their old order: it waits, and so did
        // every input before it.
        EXPECT_TRUE(r.asked.empty());
        EXPECT_EQ(r.rows.Text(0, kKeywordsColumn), "cherry 0") << "the rows in their old order";
      }
      r.SliceAll();
      EXPECT_EQ(r.run->Sorts(), 0);
      EXPECT_FALSE(r.inputs->Waiting());
      outcomes[sortedFirst] = r.Outcome();
    }
    EXPECT_EQ(outcomes[false], outcomes[true]) << c.name;
  }
}

// Start Selected reads the selection: given behind a walk that reads none (Set All To), it
// waits, and a click given after it waits for it. What starts is what was selected when
// Start Selected was given.
TEST(RowInputsTest, AClickGivenAfterAWaitingStartSelectedComesAfterIt) {
  Rows r;
  r.run->Inputs().Give(cmd::kSetAllWatch, [&r] { r.run->SetAllStates(ItemState::Watch); });
  r.run->Inputs().Give(cmd::kStartSelected, [&r] { r.run->Start(StartFamily::Selected); });
  ASSERT_TRUE(r.run->WalksGoOn());
  r.Click("date 3", false);
  r.SliceAll();
  std::vector<std::string> running;
  for (const auto& item : r.doc.GetBidList())
    if (item->GetRunning()) running.push_back(item->GetKeyword());
  EXPECT_EQ(running, std::vector<std::string>{"cherry 0"});
  EXPECT_EQ(r.rows.SelectedCount(), 1);
  EXPECT_TRUE(r.rows.Selected(r.rows.RowOf(r.doc.GetBidList()[3]->GetItemId())));
}

}  // namespace
}  // namespace halvory::ui
