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
#include "ui/common/command_rules.h"
#include "ui/list/bid_rows.h"
#include "ui/list/bid_run.h"
#include "ui/list/click_selection.h"

namespace halvory::ui {
namespace {

// The number the tests give a header click's sort: below every command's, as the window's.
constexpr int kSortGiven = -1;
constexpr int kPerPage = 5;

// A dozen keywords that a sort by them scrambles.
const std::vector<std::string> kScrambled = {"cherry 0", "apple 1", "banana 2", "date 3",
                                             "apple 4",  "fig 5",   "banana 6", "cherry 7",
                                             "egg 8",    "apple 9", "grape 10", "banana 11"};

// A document of an item per keyword, its rows built, the first row selected with the focus
// and the anchor on it, and the inputs on its rows; what the Delete asked (with the focus
// row under its question) and what the rows keep is written down.
struct Rows {
  ProgramStatics statics;
  CHalvoryDoc doc;
  BidRows rows;
  std::vector<std::string> asked;
  bool held = false;  // the window holds its rows (as for a save)
  std::unique_ptr<BidRun> run;
  std::unique_ptr<RowInputs> inputs;

  explicit Rows(const std::vector<std::string>& keywords = kScrambled) {
    for (const std::string& keyword : keywords) {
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
    window.rowsHeld = [this] { return held; };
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
  // The row of the item with `keyword`, as the rows stand now.
  int RowOf(const std::string& keyword) const {
    int row = 0;
    while (rows.Text(row, kKeywordsColumn) != keyword) ++row;
    return row;
  }
  // A click on the row of the item with `keyword`, as the rows stand when it is given.
  void Click(const std::string& keyword, bool shift, bool ctrl = false,
             ClickButton button = ClickButton::kLeft) {
    inputs->Click(RowOf(keyword),
                  ListClick{.button = button, .onRow = true, .ctrl = ctrl, .shift = shift}, false);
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
  const Input space = [](Rows& r) { r.inputs->Space(false, false, 0); };
  const Input ctrlSpace = [](Rows& r) { r.inputs->Space(false, true, 0); };
  const Input typeB = [](Rows& r) { r.inputs->Type(U'b', 0); };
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
      {"Down, Ctrl+Space, Shift+Page Up, Delete", {down, ctrlSpace, shiftPageUp, remove}},
      {"Ctrl+End, Space, Delete", {ctrlEnd, space, remove}},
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

// The selected rows' keywords, in the rows' order.
std::vector<std::string> SelectedKeywords(const Rows& r) {
  std::vector<std::string> selected;
  for (int row = 0; row < r.rows.Count(); ++row)
    if (r.rows.Selected(row)) selected.push_back(r.rows.Text(row, kKeywordsColumn));
  return selected;
}

std::string FocusKeyword(const Rows& r) {
  const int focus = r.rows.Cursor().focus;
  return focus >= 0 ? r.rows.Text(focus, kKeywordsColumn) : "none";
}

// What a user types finds what they typed, in their own language: a printable character
// typed within the prefix time of the one before extends the prefix, a blank included, and
// after it begins one again; the prefix is compared with the keywords with the cases of a
// letter of any script alike; one character typed again goes on to the next row it starts.
// Space with no prefix typed chooses the focus row alone, Ctrl+Space flips it. A header
// click's sort given between two characters is done before the look the second one begins:
// it looks from the focus in the new order. The focus starts on the first row, selected.
TEST(RowInputsTest, TypingFindsWhatWasTypedInAnyLanguage) {
  const std::vector<std::string> keywords = {"apple",
                                             "garden spade",
                                             "Garden tools",
                                             "\u00e9cole",
                                             "\u00c9lan",
                                             "lemon",
                                             "elder",
                                             "grape",
                                             "zebra",
                                             "green",
                                             "\u044f\u0431\u043b\u043e\u043a\u043e",
                                             "\u042f\u0449\u0438\u043a"};
  // A key: a character typed, Space (U' ' with `space`), with Ctrl or not, at a time in
  // milliseconds; or a header click's sort (`sort`), or Ctrl+Down (`ctrlDown`).
  struct Key {
    char32_t typed = 0;
    RowInputs::KeyTime at = 0;
    bool space = false;
    bool ctrl = false;
    bool sort = false;
    bool ctrlDown = false;
  };
  const auto typed = [](const std::u32string& text, RowInputs::KeyTime from,
                        RowInputs::KeyTime step) {
    std::vector<Key> keys;
    for (const char32_t c : text) {
      keys.push_back(c == U' ' ? Key{.at = from, .space = true} : Key{.typed = c, .at = from});
      from += step;
    }
    return keys;
  };
  constexpr RowInputs::KeyTime kWithin = 100, kAfter = 600;  // the prefix time is 500 ms
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string focus;
    std::vector<std::string> selected;
  };
  const std::string ecole = keywords[3], elan = keywords[4], yabloko = keywords[10],
                    yashchik = keywords[11];
  const Case cases[] = {
      {"garden t", typed(U"garden t", 0, kWithin), "Garden tools", {"Garden tools"}},
      {"\u00e9", typed(U"\u00e9", 0, kWithin), ecole, {ecole}},
      {"\u00c9, another case", typed(U"\u00c9", 0, kWithin), ecole, {ecole}},
      {"\u00e9 again within the time", typed(U"\u00e9\u00e9", 0, kWithin), elan, {elan}},
      {"\u044f", typed(U"\u044f", 0, kWithin), yabloko, {yabloko}},
      {"\u042f again within the time", typed(U"\u042f\u042f", 0, kWithin), yashchik, {yashchik}},
      {"e, then l within the time", typed(U"el", 0, kWithin), "elder", {"elder"}},
      {"e, then l after it", typed(U"el", 0, kAfter), "lemon", {"lemon"}},
      {"g, a sort, r within the time",
       {{.typed = U'g', .at = 0}, {.sort = true}, {.typed = U'r', .at = kWithin}},
       "green",
       {"green"}},
      // The focus item's row moves with the sort: the look goes on from where it stands then.
      {"g, a sort, g within the time",
       {{.typed = U'g', .at = 0}, {.sort = true}, {.typed = U'g', .at = kWithin}},
       "Garden tools",
       {"Garden tools"}},
      {"Space with no prefix",
       {{.ctrlDown = true}, {.at = 0, .space = true}},
       "garden spade",
       {"garden spade"}},
      {"Ctrl+Space",
       {{.ctrlDown = true}, {.at = 0, .space = true, .ctrl = true}},
       "garden spade",
       {"apple", "garden spade"}},
      {"Space after the prefix time",
       {{.typed = U'g', .at = 0}, {.ctrlDown = true}, {.at = kAfter, .space = true}},
       "Garden tools",
       {"Garden tools"}},
      {"Space within the prefix time: a blank no row has",
       {{.typed = U'g', .at = 0}, {.ctrlDown = true}, {.at = kWithin, .space = true}},
       "Garden tools",
       {"garden spade"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows r(keywords);
    for (const Key& key : c.keys) {
      if (key.sort) {
        r.Sort();
        ASSERT_EQ(r.run->Sorts(), 1);  // its order goes in place in a later slice
      } else if (key.ctrlDown) {
        r.Key(ListKey::kDown, false, true);
      } else if (key.space) {
        r.inputs->Space(false, key.ctrl, key.at);
      } else {
        r.inputs->Type(key.typed, key.at);
      }
    }
    r.SliceAll();
    EXPECT_FALSE(r.inputs->Waiting());
    EXPECT_EQ(r.run->Sorts(), 0);
    EXPECT_EQ(FocusKeyword(r), c.focus);
    EXPECT_EQ(SelectedKeywords(r), c.selected);
  }
}

// A click waiting its turn behind a sort acts on the item under the pointer when it was
// given, wherever the sort puts its row: a plain click chooses it alone, a Ctrl+click adds
// it. The items clicked move: what the click chooses is what it chooses with the sort done
// first.
TEST(RowInputsTest, AClickWaitingForASortActsOnItsItemWhereverItMoves) {
  for (const bool ctrl : {false, true}) {
    const std::string clicked = ctrl ? "fig 5" : "apple 1";
    std::vector<std::string> outcomes[2];
    for (const bool sortedFirst : {true, false}) {
      SCOPED_TRACE(std::string(ctrl ? "Ctrl+click" : "click") +
                   (sortedFirst ? ", the sort done first" : ", during the sort"));
      Rows r;
      const int before = r.RowOf(clicked);
      r.Sort();
      if (sortedFirst) {
        r.SliceAll();
        ASSERT_NE(r.RowOf(clicked), before) << "the item clicked moves";
      } else {
        ASSERT_EQ(r.rows.Text(0, kKeywordsColumn), "cherry 0") << "the rows in their old order";
      }
      r.Click(clicked, false, ctrl);
      r.SliceAll();
      EXPECT_EQ(FocusKeyword(r), clicked);
      outcomes[sortedFirst] = SelectedKeywords(r);
    }
    EXPECT_EQ(outcomes[false], outcomes[true]);
    std::vector<std::string> expected{clicked};
    if (ctrl) expected = {"fig 5", "cherry 0"};  // in the sort's order
    EXPECT_EQ(outcomes[false], expected);
  }
}

// A right click on a row that is not selected chooses its item alone, and one on a selected
// row keeps the selection; the row menu opens in its turn after them, over the selection
// they made (given while a sort goes on: after the sort, the items where it put them). The
// keys given while the menu waits are the menu's, handed to it when it opens, and none after.
TEST(RowInputsTest, TheRowMenuOpensInItsTurnOverTheRightClickedItem) {
  struct Case {
    const char* name;
    std::vector<std::string> selectedBefore;
    std::string clicked;
    std::vector<std::string> selected;  // in the sort's order
  };
  const Case cases[] = {
      {"on a row not selected", {"cherry 0", "banana 2"}, "apple 1", {"apple 1"}},
      {"on a selected row", {"cherry 0", "banana 2"}, "banana 2", {"cherry 0", "banana 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows r;
    r.rows.SelectAll(false);
    for (const std::string& keyword : c.selectedBefore) r.rows.Select(r.RowOf(keyword), true);
    r.Sort();
    ASSERT_EQ(r.rows.Text(0, kKeywordsColumn), "cherry 0") << "the rows in their old order";
    r.Click(c.clicked, false, false, ClickButton::kRight);
    std::vector<std::string> selectedAtMenu;
    std::vector<RowInputs::MenuKey> keysAtMenu;
    int menus = 0;
    r.inputs->Menu([&](const std::vector<RowInputs::MenuKey>& keys) {
      ++menus;
      selectedAtMenu = SelectedKeywords(r);
      keysAtMenu = keys;
      EXPECT_EQ(r.run->Sorts(), 0);
      EXPECT_FALSE(r.inputs->MenuWaits());
    });
    EXPECT_EQ(menus, 0) << "the menu waits for the sort";
    ASSERT_TRUE(r.inputs->MenuWaits());
    const std::vector<RowInputs::MenuKey> keys = {{.value = 'd', .code = 40, .at = 7},
                                                  {.value = 0xff1b, .code = 9, .at = 8}};
    for (const RowInputs::MenuKey& key : keys) r.inputs->KeyForMenu(key);
    r.SliceAll();
    ASSERT_EQ(menus, 1);
    EXPECT_EQ(selectedAtMenu, c.selected);
    EXPECT_EQ(keysAtMenu, keys);
    EXPECT_FALSE(r.inputs->MenuWaits());
  }
}

// A command given while a save holds the rows, after a click that waits with it, is judged
// on the selection the click will make: Delete is not greyed though nothing is selected
// yet, and in its turn it asks about the clicked item.
TEST(RowInputsTest, ACommandAfterAClickWaitingForASaveIsJudgedOnTheClickedItem) {
  Rows r;
  r.rows.SelectAll(false);
  r.held = true;
  r.Click("apple 4", false);
  CommandContext context;
  context.itemCount = context.rowCount = r.rows.Count();
  r.rows.ApplySelection(context);
  context.selectionToCome = r.run->Inputs().SelectionToCome();
  ASSERT_EQ(context.selectedRowCount, 0);
  EXPECT_TRUE(IsCommandEnabled(cmd::kDeleteBid, context));
  r.Delete();
  r.held = false;
  r.SliceAll();
  EXPECT_EQ(r.asked, std::vector<std::string>{
                         "Are you sure you want to delete \"apple 4\" ? (focus on apple 4)"});
}

}  // namespace
}  // namespace halvory::ui
