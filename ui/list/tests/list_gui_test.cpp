// The bid list in a real window, against the fake engines.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/eventfilter.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/halvory_doc.h"
#include "engine/program_statics.h"
#include "engine/texts.h"
#include "platform/named.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "tests/fakes/engine_fakes.h"
#include "tests/support/slow_disk.h"
#include "tests/support/user_keywords.h"
#include "ui/analytics/analytics_window.h"
#include "ui/app/floating_note.h"
#include "ui/app/halvory_app.h"
#include "ui/app/main_window.h"
#include "ui/app/screenshot.h"
#include "ui/common/command_ids.h"
#include "ui/common/command_table.h"
#include "ui/common/launcher.h"
#include "ui/common/messages.h"
#include "ui/common/prompter.h"
#include "ui/dialogs/progress_window.h"
#include "ui/document/document_controller.h"
#include "ui/list/bid_list_window.h"
#include "ui/list/column_widths.h"
#include "ui/list/icon_rows_window.h"
#include "ui/list/item_counts.h"
#include "ui/list/plain_scrollbars.h"
#include "ui/list/row_inputs.h"
#include "ui/list/status_texts.h"
#include "ui/sheet/bid_sheet_window.h"
#include "ui/tests/gui/gui_support.h"
#include "ui/tools/sample_items.h"
#include "ui/tray/tray_window.h"

// Every layout of a text the process makes, whoever makes it (the toolkit's drawing of a text
// makes one each time): the text engine's own call, counted on its way to it.
std::atomic<long> gTextLayouts{0};
extern "C" void* pango_layout_new(void* context) {
  using Make = void* (*)(void*);
  static const Make make = reinterpret_cast<Make>(::dlsym(RTLD_NEXT, "pango_layout_new"));
  ++gTextLayouts;
  return make(context);
}

namespace halvory::ui {
namespace {

// The selected rows' item ids, in display order, from the selection the view keeps,
// brought in line with the list's first as a command's is.
std::vector<int> SelectedIds(const CHalvoryView* view) {
  (void)view->GetCommandContext();
  std::vector<int> ids;
  const BidRows& rows = view->Rows();
  for (int row = 0; row < rows.Count(); ++row)
    if (rows.Selected(row)) ids.push_back(rows.Row(row).itemId);
  return ids;
}

// The list's header and rows windows: the header is the short one at the top.
std::pair<wxWindow*, wxWindow*> HeaderAndRows(CHalvoryView* view) {
  wxWindow* header = nullptr;
  wxWindow* rows = nullptr;
  for (wxWindow* child : view->GetChildren())
    if (child != view->IconRows())
      (child->GetPosition().y == 0 && child->GetSize().y < 60 ? header : rows) = child;
  return {header, rows};
}

// A served document of enough rows, "k0" onwards, for a refresh to show its progress and
// build the rows aside.
void WriteManyRowsDocument(const std::string& path) {
  std::vector<std::string> keywords;
  for (int i = 0; i < CHalvoryView::kProgressItems; ++i)
    keywords.push_back("k" + std::to_string(i));
  WriteServedDocument(path, keywords);
}

TEST_F(GuiTest, StartAllRunsTheRowsAgainstTheFakeEngineAndStopAllStopsThem) {
  std::vector<fakes::RunningEngineFake> engines;
  {
    platform::FileProfile profile(profilePath_);
    engines = fakes::StartEngineFakes({*fakes::FindEngineFake("411web")}, profile);
  }
  const std::string path = folder_ + "/served.bid";
  WriteServedDocument(path, {"red shoes", "blue widgets", "keyword 4", "no such phrase"});
  ASSERT_TRUE(Start(path));
  CHalvoryView* view = Frame()->View();
  ASSERT_EQ(view->GetItemCount(), 4);
  ASSERT_GT(view->BidThreadCount(), 0);
  // Sorted by "Keywords", A to Z.
  EXPECT_EQ(view->Rows().Text(0, kKeywordsColumn), "blue widgets");
  EXPECT_EQ(view->GetItemText(3, 0).utf8_string(), "red shoes");

  Command(Frame(), cmd::kStartAll);
  const auto settled = [&] {
    for (const auto& item : Doc().GetBidList())
      if (item->GetRunning()) return false;
    for (int row = 0; row < view->Rows().Count(); ++row) {
      const std::string status = view->Rows().Text(row, kActivityStatusColumn);
      if (status == "Pending..." || status == " " || status.empty()) return false;
    }
    return true;
  };
  ASSERT_TRUE(PumpUntil(settled));
  const ItemCounts counts = CountItems(Doc().GetBidList());
  EXPECT_EQ(counts.onTarget + counts.offTarget + counts.inError, 4);
  EXPECT_GT(counts.onTarget + counts.offTarget, 0);
  EXPECT_TRUE(PumpUntil([&] {
    return Frame()->PaneText(3) == CounterText(Counter::kOnTarget, counts.onTarget) &&
           Frame()->PaneText(4) == CounterText(Counter::kOffTarget, counts.offTarget) &&
           Frame()->PaneText(6) == CounterText(Counter::kInError, counts.inError);
  }));
  // The rows show each item's status after the countdown to its next automated pass.
  for (int row = 0; row < view->Rows().Count(); ++row) {
    const auto item = view->Rows().ItemOf(row);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->GetStartDelayArmed());
    const std::string text = view->GetItemText(row, 20).utf8_string();
    EXPECT_EQ(text, CellText(item->Snapshot(), kActivityStatusColumn));
    EXPECT_NE(text.find("   " + item->GetStatus()), std::string::npos) << text;
  }

  // A bid change counted by any running copy marks the document modified at the next burst.
  Doc().SetModifiedFlag(false);
  platform::SharedSignal(kBidChangedEventName).Set();
  platform::Notifier::Instance().Post(view->Sink(), msg::WM_BUMP_DONE);
  EXPECT_TRUE(PumpUntil([] { return Doc().IsModified(); }));

  // Stop All asks first, and No leaves everything as it is.
  prompter_->answers = {wxNO, wxYES};
  Command(Frame(), cmd::kStopAll);
  EXPECT_TRUE(Doc().GetBidList()[0]->GetStartDelayArmed());
  Command(Frame(), cmd::kStopAll);
  ASSERT_EQ(prompter_->asked.size(), 2u);
  EXPECT_EQ(prompter_->asked[1], kStopAllQuestion);
  for (const auto& item : Doc().GetBidList()) EXPECT_FALSE(item->GetStartDelayArmed());

  // Delete of one selected row, answered No, then Yes.
  view->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  prompter_->answers = {wxNO, wxYES};
  Command(Frame(), cmd::kDeleteBid);
  EXPECT_EQ(Doc().GetBidList().size(), 4u);
  Command(Frame(), cmd::kDeleteBid);
  // The list without the item is made in slices after the answer.
  EXPECT_TRUE(PumpUntil([] { return Doc().GetBidList().size() == 3u; }));
  EXPECT_EQ(Doc().GetBidList().size(), 3u);
  EXPECT_TRUE(PumpUntil([&] { return view->GetItemCount() == 3; }));
  EXPECT_EQ(prompter_->asked.back(), "Are you sure you want to delete \"blue widgets\" ?");
  EXPECT_TRUE(Doc().IsModified());

  // Info asks about each selected row's item, in the rows' order, once its walk has taken
  // them.
  view->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  view->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  const size_t askedBefore = prompter_->asked.size();
  prompter_->answers = {wxNO, wxNO};
  Command(Frame(), cmd::kItemInfo);
  EXPECT_TRUE(PumpUntil([&] { return prompter_->asked.size() == askedBefore + 2; }));
  ASSERT_EQ(prompter_->asked.size(), askedBefore + 2);
  for (int row : {0, 2}) {
    const auto item = view->Rows().ItemOf(row);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(prompter_->asked[askedBefore + (row == 0 ? 0 : 1)],
              InfoText(item->GetPassword(), item->GetDeveloperToken(),
                       item->GetClientUserName(), false) +
                  "\n\nShow the password and the token in clear?");
  }
  // Start Selected, Stop Selected and Refresh Keyword Ids of the selection act on the
  // selected rows' items alone, once their walks have taken them.
  std::vector<std::shared_ptr<Bump>> rowItems;
  for (int row = 0; row < 3; ++row) rowItems.push_back(view->Rows().ItemOf(row));
  ASSERT_EQ(std::count(rowItems.begin(), rowItems.end(), nullptr), 0);
  Command(Frame(), cmd::kStartSelected);
  EXPECT_TRUE(PumpUntil([&] {
    return rowItems[0]->GetStartDelayArmed() && rowItems[2]->GetStartDelayArmed() &&
           !rowItems[0]->GetRunning() && !rowItems[2]->GetRunning();
  }));
  EXPECT_FALSE(rowItems[1]->GetStartDelayArmed());
  Command(Frame(), cmd::kStopSelected);
  EXPECT_TRUE(PumpUntil([&] {
    return !rowItems[0]->GetStartDelayArmed() && !rowItems[2]->GetStartDelayArmed();
  }));
  for (const auto& item : rowItems) item->SetKeywordId("id", 1);
  prompter_->answers = {wxYES};
  Command(Frame(), cmd::kRefreshKeywordIdsSelected);
  EXPECT_TRUE(PumpUntil([&] {
    return rowItems[0]->GetKeywordId().empty() && rowItems[2]->GetKeywordId().empty();
  }));
  EXPECT_EQ(rowItems[1]->GetKeywordId(), "id");
  view->SetItemState(0, 0, wxLIST_STATE_SELECTED);
  view->SetItemState(2, 0, wxLIST_STATE_SELECTED);

  // A header click sorts by that column; the state icon cycles the state.
  view->SortByColumn(0);
  EXPECT_EQ(view->Rows().Text(0, kKeywordsColumn), "red shoes");
  const ItemState before = view->Rows().ItemOf(0)->GetState();
  view->ToggleItemState(0);
  EXPECT_EQ(view->Rows().ItemOf(0)->GetState(), NextState(before));

  // A picture of the list for review, without the splash over it.
  if (CMySplashWnd* splash = GetHalvoryApp().Splash()) {
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    splash->ProcessWindowEvent(click);
    PumpUntil([] { return GetHalvoryApp().Splash() == nullptr; });
  }
  Pump(40);
  {
    // From the window itself: a picture of the whole screen would repeat the first one.
    const wxSize size = view->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    wxClientDC window(view);
    wxMemoryDC memory(bitmap);
    memory.Blit(0, 0, size.x, size.y, &window, 0, 0);
    memory.SelectObject(wxNullBitmap);
    bitmap.ConvertToImage().SaveFile(HALVORY_GUI_SCREENSHOT_DIR "/bid_list.png", wxBITMAP_TYPE_PNG);
  }
  Doc().SetModifiedFlag(false);
  const int keywordsWidth = view->GetColumnWidth(0);
  Stop();
  EXPECT_EQ(Profile().GetInt("ColumnWidths", "Keywords", 0), keywordsWidth);
}

// The window that shows the list's rows (the list draws them into a child of its own).
wxWindow* RowsWindowOf(CHalvoryView* view) {
  wxWindow* rows = nullptr;
  for (wxWindow* child : view->GetChildren())
    if (child != view->IconRows() && (!rows || child->GetSize().y > rows->GetSize().y))
      rows = child;
  return rows;
}

// The pixels of a rectangle of the window as the screen shows them.
wxImage Grab(wxWindow* window, const wxRect& rect) {
  wxBitmap bitmap(rect.width, rect.height, 24);
  wxClientDC screen(window);
  wxMemoryDC memory(bitmap);
  memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
  memory.SelectObject(wxNullBitmap);
  return bitmap.ConvertToImage();
}

bool SamePixels(const wxImage& a, const wxImage& b) {
  return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
         std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
}

TEST_F(GuiTest, ChangedRowsRepaintWhileTheListIsScrolledSideways) {
  const std::string path = folder_ + "/wide.bid";
  WriteDocument(path, 30);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  // Far enough right that "Activity Status" stands beyond the first client width.
  wxRect cell;
  ASSERT_TRUE(view->GetSubItemRect(2, kActivityStatusColumn, cell));
  ASSERT_GT(cell.x, view->GetClientSize().x);
  int unit = 1, unused = 1;
  view->GetScrollPixelsPerUnit(&unit, &unused);
  view->Scroll((cell.x - 100) / std::max(unit, 1), -1);
  Pump(20);
  view->Update();
  ASSERT_TRUE(view->GetSubItemRect(2, kActivityStatusColumn, cell));
  ASSERT_GT(cell.x, 0);
  ASSERT_LT(cell.x + 40, view->GetClientSize().x);
  cell.width = std::min(cell.width, view->GetClientSize().x - cell.x);
  const wxImage before = Grab(view, cell);

  // A burst of item messages changes row 2's status.
  view->Rows().ItemOf(2)->SetStatus("Checked and changed: WWWWWWWWWW");
  platform::Notifier::Instance().Post(view->Sink(), msg::WM_BUMP_DONE);
  ASSERT_TRUE(PumpUntil([&] {
    return view->Rows().Text(2, kActivityStatusColumn) == "Checked and changed: WWWWWWWWWW";
  }));
  Pump(5);
  view->Update();
  EXPECT_FALSE(SamePixels(before, Grab(view, cell))) << "the status cell was not redrawn";
}

TEST_F(GuiTest, ABurstThatChangesEveryRowOnScreenRepaintsThemAllInSlices) {
  const std::string path = folder_ + "/slices.bid";
  WriteDocument(path, 60);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  view->Update();
  const int top = static_cast<int>(view->GetTopItem());
  const int shown = view->GetCountPerPage();
  ASSERT_GT(shown, 5);
  std::vector<wxRect> cells;
  std::vector<wxImage> before;
  for (int row = top; row < top + shown; ++row) {
    wxRect cell;
    ASSERT_TRUE(view->GetSubItemRect(row, kKeywordsColumn, cell));
    cell.width = std::min(cell.width, view->GetClientSize().x - cell.x);
    cells.push_back(cell);
    before.push_back(Grab(view, cell));
  }

  // One burst rewrites every row: more than one slice's worth of cells on screen.
  for (const auto& item : Doc().GetBidList()) {
    item->SetKeyword("WWWWWWWW " + item->GetKeyword());
    item->SetStatus("changed");
  }
  const int slices = view->RedrawSlices();
  platform::Notifier::Instance().Post(view->Sink(), msg::WM_BUMP_DONE);
  ASSERT_TRUE(PumpUntil([&] {
    return view->Rows().Text(top + shown - 1, kKeywordsColumn).rfind("WWWWWWWW", 0) == 0 &&
           view->RedrawSlices() > slices && !view->RedrawsWaiting();
  }));
  EXPECT_GE(view->RedrawSlices() - slices, 2) << "the burst fitted in one slice";
  Pump(5);
  view->Update();
  for (size_t i = 0; i < cells.size(); ++i)
    EXPECT_FALSE(SamePixels(before[i], Grab(view, cells[i]))) << "row " << top + static_cast<int>(i);
}

// A paint asks for the texts of the columns it draws, and of no others: the whole rows
// window asks for every column in view and none beyond its width; a strip inside one
// column (what a window that stood over the list leaves to paint) asks for that column;
// scrolled sideways, the same by the columns now in view, and what the scroll and an
// exposure draw is what a whole paint draws. A paint that throws takes no text away.
TEST_F(GuiTest, APaintAsksForTheTextsOfTheColumnsItDrawsAndNoOthers) {
  const std::string path = folder_ + "/paint.bid";
  WriteDocument(path, 60);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  wxWindow* rows = RowsWindowOf(view);
  Pump(20);
  view->Update();
  const int shown = view->GetCountPerPage();
  const int width = rows->GetClientSize().x;
  ASSERT_GT(shown, 5);
  std::vector<int> left;  // each display position's first pixel
  for (int p = 0, x = 0; p < view->GetColumnCount(); x += view->GetColumnWidth(p++))
    left.push_back(x);
  ASSERT_GT(left.back(), width) << "every column fits: none lies beyond the rows window";
  ASSERT_GE(view->GetColumnWidth(2), 40);

  const auto askedWhile = [&](const std::function<void()>& invalidate) {
    const std::array<int, kColumnCount> before = view->PaintedTexts();
    invalidate();
    view->Update();
    std::array<int, kColumnCount> asked{};
    for (size_t p = 0; p < asked.size(); ++p) asked[p] = view->PaintedTexts()[p] - before[p];
    return asked;
  };
  const std::array<int, kColumnCount> whole = askedWhile([&] { rows->Refresh(); });
  for (int p = 0; p < view->GetColumnCount(); ++p) {
    if (left[static_cast<size_t>(p)] + view->GetColumnWidth(p) < width) {
      EXPECT_GE(whole[static_cast<size_t>(p)], shown) << "position " << p;
    }
    if (left[static_cast<size_t>(p)] > width + 10) {
      EXPECT_EQ(whole[static_cast<size_t>(p)], 0) << "position " << p;
    }
  }
  const std::array<int, kColumnCount> strip =
      askedWhile([&] { rows->RefreshRect(wxRect(left[2] + 15, 0, 10, rows->GetClientSize().y)); });
  EXPECT_GE(strip[2], shown);
  for (int p = 0; p < view->GetColumnCount(); ++p) {
    if (p != 2) {
      EXPECT_EQ(strip[static_cast<size_t>(p)], 0) << "position " << p;
    }
  }

  // Scrolled sideways, the list paints only what comes into view, and exposures of part
  // of it follow the scroll: what is drawn is what a paint of the whole window draws.
  int unit = 1, unused = 1;
  view->GetScrollPixelsPerUnit(&unit, &unused);
  view->Scroll(left[4] / std::max(unit, 1), -1);
  Pump(20);
  view->Update();
  const wxRect all(wxPoint(0, 0), rows->GetClientSize());
  const wxImage scrolled = Grab(rows, all);
  rows->RefreshRect(wxRect(width / 3, 0, 10, all.height));
  view->Update();
  const wxImage exposed = Grab(rows, all);
  int scrollX = 0, scrollY = 0;
  view->GetViewStart(&scrollX, &scrollY);
  scrollX *= unit;
  ASSERT_GT(scrollX, left[3]);
  const std::array<int, kColumnCount> after = askedWhile([&] { rows->Refresh(); });
  const wxImage repainted = Grab(rows, all);
  for (int p = 0; p < view->GetColumnCount(); ++p) {
    const int from = left[static_cast<size_t>(p)] - scrollX;
    if (from >= 0 && from + view->GetColumnWidth(p) < width) {
      EXPECT_GE(after[static_cast<size_t>(p)], shown) << "scrolled, position " << p;
    }
    if (from + view->GetColumnWidth(p) < -10 || from > width + 10) {
      EXPECT_EQ(after[static_cast<size_t>(p)], 0) << "scrolled, position " << p;
    }
  }
  EXPECT_TRUE(SamePixels(scrolled, repainted)) << "the scroll's paint left cells without texts";
  EXPECT_TRUE(SamePixels(exposed, repainted))
      << "an exposure after the scroll left cells without texts";

  // A paint that throws leaves every cell its text for what comes after it.
  const int hidden = view->GetColumnCount() - 1;
  const std::string text = view->GetItemText(0, hidden).utf8_string();
  ASSERT_FALSE(text.empty());
  ASSERT_GT(left[static_cast<size_t>(hidden)] - scrollX, width);
  const auto fail = [](wxEvent&) { throw std::runtime_error("a paint that fails"); };
  rows->Bind(wxEVT_PAINT, fail);
  wxCommandEvent paintEvent(wxEVT_PAINT, rows->GetId());  // the toolkit's own is private
  paintEvent.SetEventObject(rows);
  EXPECT_THROW(rows->GetEventHandler()->ProcessEvent(paintEvent), std::runtime_error);
  rows->Unbind(wxEVT_PAINT, fail);
  EXPECT_EQ(view->GetItemText(0, hidden).utf8_string(), text);
}

// The view draws the Details rows itself. What it draws is, pixel for pixel, what the
// list's own drawing of the same rows shows: the pictures, a picture wider than its cell,
// texts cut with dots (and the dots cut too) in narrow columns, texts of more than one
// byte a character, the shaded rows, the selection, the focus frame, scrolled sideways and
// in a larger font. A paint of rows whose texts did not change measures no text again; a
// changed text is measured once.
TEST_F(GuiTest, TheRowsAreDrawnAsTheListDrawsThemWithEachTextMeasuredOnce) {
  const std::string path = folder_ + "/drawn.bid";
  {
    BumpList list;
    for (int i = 0; i < 40; ++i) {
      Bump source;
      source.SetKeyword(i % 5 == 0   ? "a keyword long enough to be cut " + std::to_string(i)
                        : i % 7 == 0 ? "\xC3\xBC\xC3\xB1\xC3\xAF\xC3\xA7\xC3\xB8" "d\xC3\xA9 " +
                                           std::to_string(i)
                                     : "keyword " + std::to_string(i));
      source.SetDomain("example.test");
      source.SetState(static_cast<ItemState>(i % 3));
      list.push_back(CreateBumpForEngine(29, source));
    }
    std::ofstream(path, std::ios::binary) << WriteBidList(list);
  }
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  wxWindow* rows = RowsWindowOf(view);
  const BumpList& items = Doc().GetBidList();
  for (size_t i = 0; i < items.size(); ++i) {
    if (i % 4 == 1) items[i]->SetStartDelayArmed(1);
    if (i % 3 == 0) items[i]->SetStatusCode(static_cast<StatusCode>(1 + i % 5));
    items[i]->SetStatus(i % 2 ? "Checked and changed" : "");
  }
  platform::Notifier::Instance().Post(view->Sink(), msg::WM_BUMP_DONE);
  const auto shows = [&](size_t item, int column, const std::string& text) {
    return PumpUntil([&] {
      const int row = view->Rows().RowOf(items[item]->Snapshot().itemId);
      return row >= 0 && view->Rows().Text(row, column) == text;
    });
  };
  ASSERT_TRUE(shows(3, kActivityStatusColumn, "Checked and changed"));
  // Narrow columns: a cut keyword beside its picture, a picture wider than its cell, a
  // cell with room for a character and less than the dots.
  view->SetColumnWidth(view->PositionOf(kKeywordsColumn), 110);
  view->SetColumnWidth(view->PositionOf(kActivityStatusColumn), 30);
  view->SetColumnWidth(1, 20);
  view->SetColumnWidth(2, 60);
  for (const long row : {2L, 3L, 5L, 6L})
    view->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  view->SetItemState(5, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  view->SetFocus();
  Pump(20);

  const auto compare = [&](const std::string& what) {
    const wxRect all(wxPoint(0, 0), rows->GetClientSize());
    view->LeaveRowsToList(true);
    rows->Refresh();
    view->Update();
    const wxImage byList = Grab(rows, all);
    view->LeaveRowsToList(false);
    rows->Refresh();
    view->Update();
    const wxImage own = Grab(rows, all);
    EXPECT_TRUE(SamePixels(own, byList)) << what;
    if (!SamePixels(own, byList)) {
      own.SaveFile(HALVORY_GUI_SCREENSHOT_DIR "/rows_own_" + what + ".png", wxBITMAP_TYPE_PNG);
      byList.SaveFile(HALVORY_GUI_SCREENSHOT_DIR "/rows_by_list_" + what + ".png",
                      wxBITMAP_TYPE_PNG);
    }
  };
  compare("at the start");

  // Unchanged rows: nothing measured again.
  long measured = view->MeasuredCells();
  rows->Refresh();
  view->Update();
  EXPECT_EQ(view->MeasuredCells(), measured);

  // The focus elsewhere: the selection drawn as the list draws it without the focus.
  Frame()->SetFocus();
  Pump(10);
  compare("the focus elsewhere");
  view->SetFocus();

  // Scrolled sideways to the status column, and in a larger font (every text measured
  // again).
  wxRect status;
  ASSERT_TRUE(view->GetSubItemRect(1, view->PositionOf(kActivityStatusColumn), status));
  int unit = 1, unused = 1;
  view->GetScrollPixelsPerUnit(&unit, &unused);
  view->Scroll((status.x - 60) / std::max(unit, 1), -1);
  Pump(20);
  ASSERT_TRUE(view->GetSubItemRect(1, view->PositionOf(kActivityStatusColumn), status));
  ASSERT_GT(status.x, 0);
  ASSERT_LT(status.x + status.width, rows->GetClientSize().x);
  compare("scrolled sideways");
  // One changed text: measured once.
  measured = view->MeasuredCells();
  view->Rows().ItemOf(1)->SetStatus("Checked, not changed");
  platform::Notifier::Instance().Post(view->Sink(), msg::WM_BUMP_DONE);
  ASSERT_TRUE(PumpUntil(
      [&] { return view->Rows().Text(1, kActivityStatusColumn) == "Checked, not changed"; }));
  rows->Refresh();
  view->Update();
  EXPECT_EQ(view->MeasuredCells(), measured + 1);
  measured = view->MeasuredCells();
  view->SetFont(view->GetFont().Scaled(1.5));
  Pump(20);
  compare("a larger font");
  EXPECT_GT(view->MeasuredCells(), measured);
}

// Commands clicked while Start All goes on in its slices: Select All, which reads no item,
// runs at once; Refresh follows the start, which goes on in its own slices rather than
// finishing for it, and comes after its last slice; meanwhile the status bar's message
// pane says it waits, for what and how far that is (a prompt shown meanwhile takes the
// pane, and the note comes back after it), and says nothing once it ran. Select Inactive
// then chooses exactly the Inactive items' rows, wherever the sort put them.
TEST_F(GuiTest, ACommandDuringAStartRunsBesideItOrFollowsItsSlices) {
  constexpr int kItems = 6 * CHalvoryView::kProgressItems / 20;
  const std::string path = folder_ + "/delayed.bid";
  {
    BumpList list;
    for (int i = 0; i < kItems; ++i) {
      Bump source;
      source.SetKeyword("keyword " + std::to_string(i));
      source.SetDomain("example.test");
      // Started, each only arms its countdown: nothing is sent anywhere.
      source.SetStartDelayEnabled(1);
      source.SetStartDelayMinutes(30);
      source.SetState(i % 3 == 2 ? ItemState::Inactive : ItemState::Active);
      list.push_back(CreateBumpForEngine(29, source));
    }
    std::ofstream(path, std::ios::binary) << WriteBidList(list);
  }
  ASSERT_TRUE(Start(path));
  CHalvoryView* view = Frame()->View();
  ASSERT_EQ(view->GetItemCount(), kItems);
  const auto armed = [] {
    int count = 0;
    for (const auto& item : Doc().GetBidList()) count += item->GetStartDelayArmed() ? 1 : 0;
    return count;
  };
  const int startable = kItems - kItems / 3;
  Command(Frame(), cmd::kStartAll);
  const int firstSlice = armed();
  ASSERT_GT(firstSlice, 0);
  ASSERT_LT(firstSlice, startable);  // the rest waits for the next slices
  Command(Frame(), cmd::kSelectAll);
  EXPECT_EQ(view->GetSelectedItemCount(), kItems);
  EXPECT_EQ(armed(), firstSlice);
  EXPECT_EQ(Frame()->PaneText(0), "");
  Command(Frame(), cmd::kRefresh);
  EXPECT_EQ(armed(), firstSlice);  // no slice of the start was taken for the refresh
  EXPECT_EQ(view->GetSelectedItemCount(), kItems);  // nor has the refresh run yet
  const std::string note = Frame()->PaneText(0);
  EXPECT_EQ(note.rfind("Refresh waits for Start All, ", 0), 0u) << note;
  EXPECT_EQ(note.substr(note.size() - 6), "% done") << note;
  wxFrame* frame = Frame();
  frame->DoGiveHelp("a prompt", true);
  EXPECT_EQ(Frame()->PaneText(0), "a prompt");
  frame->DoGiveHelp("", false);
  EXPECT_EQ(Frame()->PaneText(0), view->WaitNote());
  ASSERT_TRUE(PumpUntil([&] { return view->GetSelectedItemCount() == 0; }));
  EXPECT_EQ(armed(), startable);  // the refresh came after the whole start
  EXPECT_EQ(Frame()->PaneText(0), "");

  Command(Frame(), cmd::kSelectInactive);
  ASSERT_TRUE(PumpUntil([&] { return view->GetSelectedItemCount() == kItems / 3; }));
  Pump();
  EXPECT_EQ(view->GetSelectedItemCount(), kItems / 3);
  for (long row = view->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
       row = view->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    ASSERT_EQ(view->Rows().ItemOf(static_cast<int>(row))->GetState(), ItemState::Inactive) << row;
  Doc().SetModifiedFlag(false);
}

TEST_F(GuiTest, SelectAllOnThousandsOfRowsKeepsTheToolBarUpdateCheap) {
  const std::string path = folder_ + "/many.bid";
  WriteDocument(path, 3000);
  ASSERT_TRUE(Start(path));
  CHalvoryView* view = Frame()->View();
  Command(Frame(), cmd::kSelectAll);
  EXPECT_EQ(view->GetSelectedItemCount(), 3000);

  // Update passes of the tool bar's 16 commands build the rules' view at most once.
  Pump();
  const int before = view->CommandContextBuilds();
  Frame()->GetToolBar()->UpdateWindowUI(wxUPDATE_UI_FROMIDLE);
  Frame()->GetToolBar()->UpdateWindowUI(wxUPDATE_UI_FROMIDLE);
  EXPECT_LE(view->CommandContextBuilds() - before, 1);
  EXPECT_TRUE(Frame()->GetToolBar()->GetToolEnabled(WxId(cmd::kStartSelected)) ==
              IsCommandEnabled(cmd::kStartSelected, view->GetCommandContext()));
  EXPECT_TRUE(view->GetCommandContext().anySelectedStartable);

  // A selection change is seen at once.
  view->SetItemState(0, 0, wxLIST_STATE_SELECTED);
  EXPECT_EQ(view->GetCommandContext().selectedRowCount, 2999);
}

// Turns the pointer's wheel over a window as the X server reports it (buttons 6 and 7
// are the sideways wheel), through the server's test extension.
class XWheel {
 public:
  XWheel() {
    x11_ = ::dlopen("libX11.so.6", RTLD_NOW);
    xtst_ = ::dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11_ || !xtst_) return;
    open_ = reinterpret_cast<void* (*)(const char*)>(::dlsym(x11_, "XOpenDisplay"));
    close_ = reinterpret_cast<int (*)(void*)>(::dlsym(x11_, "XCloseDisplay"));
    sync_ = reinterpret_cast<int (*)(void*, int)>(::dlsym(x11_, "XSync"));
    motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(
        ::dlsym(xtst_, "XTestFakeMotionEvent"));
    button_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
        ::dlsym(xtst_, "XTestFakeButtonEvent"));
    if (open_ && close_ && sync_ && motion_ && button_) display_ = open_(nullptr);
  }
  ~XWheel() {
    if (display_) close_(display_);
    if (xtst_) ::dlclose(xtst_);
    if (x11_) ::dlclose(x11_);
  }
  bool Ready() const { return display_ != nullptr; }
  void Right(const wxPoint& screen) {
    motion_(display_, -1, screen.x, screen.y, 0);
    button_(display_, 7, 1, 0);
    button_(display_, 7, 0, 0);
    sync_(display_, 0);
  }

 private:
  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  void* display_ = nullptr;
  void* (*open_)(const char*) = nullptr;
  int (*close_)(void*) = nullptr;
  int (*sync_)(void*, int) = nullptr;
  int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
  int (*button_)(void*, unsigned, int, unsigned long) = nullptr;
};

// The header as drawn after a sideways wheel notch is the header drawn afresh at the
// rows' position: each heading stands over its own column.
TEST_F(GuiTest, TheHeaderStaysOverItsColumnsAfterASidewaysWheelScroll) {
  XWheel wheel;
  if (!wheel.Ready()) GTEST_SKIP() << "no X test extension";
  const std::string path = folder_ + "/wide.bid";
  WriteDocument(path, 30);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  wxWindow *header, *rows;
  std::tie(header, rows) = HeaderAndRows(view);
  ASSERT_TRUE(header && rows && header != rows);
  Pump(20);
  const wxPoint over = rows->GetScreenPosition() + wxPoint(40, 40);
  for (int notch = 1; notch <= 3; ++notch) {
    int before = 0, unused = 0;
    view->GetViewStart(&before, &unused);
    wheel.Right(over);
    ASSERT_TRUE(PumpUntil([&] {
      int x = 0, y = 0;
      view->GetViewStart(&x, &y);
      return x != before;
    })) << "notch " << notch;
    Pump(20);
    view->Update();
    header->Update();
    const wxRect area(wxPoint(0, 0), header->GetClientSize());
    const wxImage drawn = Grab(header, area);
    header->Refresh();
    header->Update();
    EXPECT_TRUE(SamePixels(drawn, Grab(header, area))) << "notch " << notch;
  }
}

TEST_F(GuiTest, DefaultColumnsHoldTheirHeadingsAndValuesAndStoredWidthsStaySane) {
  {
    platform::FileProfile profile(profilePath_);
    profile.WriteInt("ColumnWidths", "Comment", 100000);
  }
  ASSERT_TRUE(Start());
  CHalvoryView* view = Frame()->View();
  for (int p = 0; p < kColumnCount; ++p) {
    const int k = p;  // a fresh profile keeps the logical order
    const int width = view->GetColumnWidth(p);
    EXPECT_GE(width, view->GetTextExtent(wxString::FromUTF8(kColumnNames[static_cast<size_t>(k)])).x)
        << kColumnNames[static_cast<size_t>(k)];
    const std::string sample = WidestColumnSample(k);
    if (!sample.empty()) {
      EXPECT_GE(width, view->GetTextExtent("0.00").x + 4) << kColumnNames[static_cast<size_t>(k)];
      EXPECT_GE(width, view->GetTextExtent(wxString::FromUTF8(sample)).x)
          << kColumnNames[static_cast<size_t>(k)];
    }
  }
  EXPECT_EQ(view->GetColumnWidth(21), kMaxColumnWidth);  // "Comment", stored 100 000

  // The counters' panes hold a large count; the message pane keeps some room, also in a
  // narrow window.
  wxStatusBar* bar = Frame()->GetStatusBar();
  for (const int frameWidth : {0, 640}) {
    if (frameWidth) {
      Frame()->SetSize(frameWidth, -1);
      Pump(10);
    }
    for (Counter counter : {Counter::kBids, Counter::kOffTarget, Counter::kInError}) {
      wxRect pane;
      ASSERT_TRUE(bar->GetFieldRect(CounterPane(counter), pane));
      const std::string text = CounterText(counter, kRealisticCount);
      EXPECT_GE(pane.width, bar->GetTextExtent(wxString::FromUTF8(text)).x) << text;
    }
    wxRect message;
    ASSERT_TRUE(bar->GetFieldRect(0, message));
    EXPECT_GE(message.width, kMessagePaneLeast - 8) << "frame " << frameWidth;
  }
  Stop();
  EXPECT_EQ(Profile().GetInt("ColumnWidths", "Comment", 0), kMaxColumnWidth);
}

TEST_F(GuiTest, TheSampleDocumentBidsAgainstTheFakeEngines) {
  // The sample reads the addresses the fakes chose from the profile, as
  // halvory-sample-document --profile does.
  auto profile = std::make_shared<platform::FileProfile>(profilePath_);
  platform::SetAppProfile(profile);
  std::vector<fakes::RunningEngineFake> engines =
      fakes::StartEngineFakes(fakes::EngineFakes(), *profile);
  const std::string path = folder_ + "/sample.bid";
  std::ofstream(path, std::ios::binary) << WriteBidList(SampleItems());
  ASSERT_TRUE(Start(path));
  ProgramStatics::Current().changeLists.SetRunPause(std::chrono::milliseconds(0));
  Command(Frame(), cmd::kStartAll);
  // Checked, changed where below target, checked again.
  ASSERT_TRUE(PumpUntil([] { return RunShowsProgress(Doc().GetBidList()); }));
  const auto settled = [] {
    for (const auto& item : Doc().GetBidList())
      if (item->GetRunning() || item->GetChangeQueued()) return false;
    return true;
  };
  ASSERT_TRUE(PumpUntil(settled));
  // Every Active item ends on target, changed where it stood below; no Watch item fails.
  std::string wrong;
  for (const auto& item : Doc().GetBidList()) {
    const StatusCode code = item->GetStatusCode();
    if (item->GetState() == ItemState::Active ? code != StatusCode::OnTarget
                                              : code == StatusCode::Failed)
      wrong += item->GetEngineName() + " " + item->GetKeyword() + ": " + item->GetStatus() + "\n";
  }
  EXPECT_EQ(wrong, "");
  prompter_->answers = {wxYES};
  Command(Frame(), cmd::kStopAll);
  Doc().SetModifiedFlag(false);
}

// Whether an item of the icons is shown, drawn into, and holds more than one colour.
bool DrawnWithin(IconRowsWindow* icons, int item) {
  wxRect rect = icons->PartRect(item, IconPart::kNone);
  rect.Intersect(wxRect(icons->GetClientSize()));
  if (rect.IsEmpty()) return false;
  icons->Update();
  const wxImage image = Grab(icons, rect);
  const unsigned char* data = image.GetData();
  for (int i = 1; i < image.GetWidth() * image.GetHeight(); ++i)
    if (!std::equal(data, data + 3, data + 3 * i)) return true;
  return false;
}

// A point on an item's label in an icon mode, in the icons' own pixels: a little into its
// room, over its text.
wxPoint LabelOf(IconRowsWindow* icons, int item) {
  const wxRect label = icons->PartRect(item, IconPart::kLabel);
  return wxPoint(label.x + std::min(label.width / 2, 20), label.y + label.height / 2);
}

void ClickAt(wxUIActionSimulator& user, const wxPoint& screen) {
  user.MouseMove(screen);
  user.MouseClick();
}

TEST_F(GuiTest, TheIconModesShowTheRowsFollowTheirChangesAndSurviveARestart) {
  const std::string path = folder_ + "/icons.bid";
  WriteDocument(path, 12);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  const auto checked = [&](int command) {
    Frame()->GetMenuBar()->UpdateMenus();
    return Frame()->GetMenuBar()->FindItem(WxId(command))->IsChecked();
  };
  EXPECT_TRUE(checked(cmd::kViewDetails));

  const struct {
    int command;
    IconMode mode;
  } modes[] = {{cmd::kViewLargeIcons, IconMode::kLarge},
               {cmd::kViewSmallIcons, IconMode::kSmall},
               {cmd::kViewList, IconMode::kList}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.command);
    Command(Frame(), mode.command);
    Pump(10);
    IconRowsWindow* icons = view->IconRows();
    ASSERT_NE(icons, nullptr);
    EXPECT_TRUE(icons->IsShownOnScreen());
    EXPECT_EQ(icons->Mode(), mode.mode);
    EXPECT_EQ(icons->GetSize(), view->GetClientSize());
    EXPECT_TRUE(checked(mode.command));
    EXPECT_FALSE(checked(cmd::kViewDetails));
    ASSERT_EQ(icons->Layout().Count(), view->GetItemCount());
    for (int row = 0; row < view->GetItemCount(); ++row) EXPECT_TRUE(icons->RowShown(row)) << row;
    EXPECT_TRUE(DrawnWithin(icons, 0)) << "the first item is not drawn";
  }

  // A click on an item selects its row alone, so the commands act on it; Select All
  // selects every item, and the icons show it.
  IconRowsWindow* icons = view->IconRows();
  wxUIActionSimulator user;
  ClickAt(user, icons->ClientToScreen(LabelOf(icons, 3)));
  ASSERT_TRUE(
      PumpUntil([&] { return SelectedIds(view) == std::vector<int>{view->Rows().Row(3).itemId}; }));
  const wxRect firstLabel = icons->PartRect(0, IconPart::kLabel);
  icons->Update();
  const wxImage unselected = Grab(icons, firstLabel);
  Command(Frame(), cmd::kSelectAll);
  EXPECT_EQ(view->GetCommandContext().selectedRowCount, view->GetItemCount());
  EXPECT_TRUE(PumpUntil([&] {
    icons->Update();
    return !SamePixels(unselected, Grab(icons, firstLabel));
  })) << "the first item is not drawn selected";

  // An item's new status shows in its picture.
  const wxRect picture = icons->PartRect(2, IconPart::kPicture);
  icons->Update();
  const wxImage before = Grab(icons, picture);
  view->Rows().ItemOf(2)->SetStatusCode(StatusCode::Failed);
  view->Rows().ItemOf(2)->SetChanged(1);
  platform::Notifier::Instance().Post(view->Sink(), msg::WM_BUMP_DONE);
  EXPECT_TRUE(PumpUntil([&] {
    icons->Update();
    return !SamePixels(before, Grab(icons, picture));
  }));
  Doc().SetModifiedFlag(false);

  // The mode is the profile's: the next start shows the icons at once.
  Stop();
  EXPECT_EQ(Profile().GetInt("Settings", "viewMode", 0), cmd::kViewList);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  view = Frame()->View();
  EXPECT_EQ(view->ViewMode(), cmd::kViewList);
  ASSERT_NE(view->IconRows(), nullptr);
  EXPECT_TRUE(view->IconRows()->IsShownOnScreen());
  EXPECT_EQ(view->IconRows()->Mode(), IconMode::kList);
  EXPECT_EQ(view->IconRows()->Layout().Count(), 12);
  EXPECT_TRUE(checked(cmd::kViewList));

  // Details brings the report rows back.
  Command(Frame(), cmd::kViewDetails);
  Pump(10);
  EXPECT_FALSE(view->IconRows()->IsShown());
  EXPECT_TRUE(checked(cmd::kViewDetails));
  for (wxWindow* child : view->GetChildren()) {
    if (child != view->IconRows()) {
      EXPECT_TRUE(child->IsShown());
    }
  }
  wxRect cell;
  ASSERT_TRUE(view->GetSubItemRect(0, 0, cell));
  EXPECT_EQ(view->GetItemText(0, 0).utf8_string(), view->Rows().Text(0, kKeywordsColumn));
}

// Every view mode asks the rows for what it draws on screen, and for nothing else: a paint
// of the whole window asks for the labels of the items it shows (in Details, the rows on
// screen), and a switch to a mode, Page Down, End and a click, each with the paints that
// follow it, ask for a few screens' worth, however many rows there are.
TEST_F(GuiTest, EveryViewModeAsksTheRowsOnlyForTheRowsOnScreen) {
  constexpr int kRows = CHalvoryView::kProgressItems;
  const std::string path = folder_ + "/screenful.bid";
  WriteDocument(path, kRows);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  wxUIActionSimulator user;
  // Details: the texts of the "Keywords" column a whole paint asks for.
  const std::array<int, kColumnCount> before = view->PaintedTexts();
  RowsWindowOf(view)->Refresh();
  view->Update();
  const int asked = view->PaintedTexts()[static_cast<size_t>(view->PositionOf(kKeywordsColumn))] -
                    before[static_cast<size_t>(view->PositionOf(kKeywordsColumn))];
  EXPECT_GT(asked, 0);
  EXPECT_LE(asked, view->GetCountPerPage() + 2);

  for (const int mode : {cmd::kViewLargeIcons, cmd::kViewSmallIcons, cmd::kViewList}) {
    SCOPED_TRACE(mode);
    long from = view->IconRows() ? view->IconRows()->PaintedLabels() : 0;
    const long measuredBefore = view->IconRows() ? view->IconRows()->MeasuredLabels() : 0;
    Command(Frame(), mode);
    IconRowsWindow* icons = view->IconRows();
    ASSERT_NE(icons, nullptr);
    ASSERT_TRUE(
        PumpUntil([&] { return icons->IsShownOnScreen() && icons->PaintedLabels() > from; }));
    Pump(10);
    const auto screens = [&] {
      const IconLayout::Span shown = icons->Layout().Shown();
      return shown.end - shown.begin;
    };
    ASSERT_GT(screens(), 0);
    ASSERT_LT(50 * screens(), kRows) << "the window shows too many rows for the test";
    EXPECT_LE(icons->PaintedLabels() - from, 10 * screens()) << "the switch";
    // The mode's rooms differ: its labels are cut and measured for them.
    EXPECT_GT(icons->MeasuredLabels(), measuredBefore);
    // A paint of the whole window: exactly the items shown, and none of their labels cut
    // and measured again.
    from = icons->PaintedLabels();
    const long measured = icons->MeasuredLabels();
    icons->Refresh();
    icons->Update();
    EXPECT_EQ(icons->PaintedLabels() - from, screens());
    EXPECT_EQ(icons->MeasuredLabels(), measured);
    // In another font they are cut and measured for it.
    const wxFont font = icons->GetFont();
    icons->SetFont(font.Larger());
    icons->Refresh();
    icons->Update();
    EXPECT_EQ(icons->MeasuredLabels() - measured, screens());
    icons->SetFont(font);

    // The keys and a click, with every paint after them.
    icons->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == icons; }));
    const auto askedBy = [&](const char* what, const std::function<void()>& input,
                             const std::function<bool()>& done) {
      const long start = icons->PaintedLabels();
      input();
      ASSERT_TRUE(PumpUntil(done)) << what;
      Pump(10);
      icons->Update();
      EXPECT_GT(icons->PaintedLabels() - start, 0) << what;
      EXPECT_LE(icons->PaintedLabels() - start, 10 * screens()) << what;
    };
    const int first = icons->Layout().First();
    askedBy(
        "Page Down", [&] { user.Char(WXK_PAGEDOWN); },
        [&] { return icons->Layout().First() > first && view->Rows().SelectedCount() == 1; });
    const wxSize client = icons->GetClientSize();
    askedBy(
        "End", [&] { user.Char(WXK_END); },
        [&] { return view->Rows().Selected(kRows - 1) && view->Rows().SelectedCount() == 1; });
    // The last row stays in view: the scroll bars keep the window's size through the keys.
    EXPECT_EQ(icons->GetClientSize(), client);
    EXPECT_TRUE(icons->RowShown(kRows - 1));
    EXPECT_EQ(icons->Layout().First(), icons->Layout().LastFirst());
    const int clicked = icons->Layout().Shown().begin + 1;
    askedBy(
        "a click", [&] { ClickAt(user, icons->ClientToScreen(LabelOf(icons, clicked))); },
        [&] { return view->Rows().Selected(clicked) && view->Rows().SelectedCount() == 1; });
    // Home for the next mode, far enough from the click that it is no double click.
    user.Char(WXK_HOME);
    ASSERT_TRUE(PumpUntil([&] { return view->Rows().Selected(0); }));
  }
}

// In each icon mode the keys and clicks choose the rows the commands act on: a click its
// item alone, Shift from the anchor, Ctrl flips one; an arrow the next item alone, Shift
// with an arrow the items from the anchor; Enter opens the properties of the selection,
// Ctrl+A selects every row. A Shift range longer than a slice of the window's work is
// selected in slices, whole. Back in Details the same rows are selected and the focus is
// where the icons had it.
TEST_F(GuiTest, KeysAndClicksInTheIconModesChooseTheRowsTheCommandsActOn) {
  constexpr int kRows = CHalvoryView::kItemsPerSelectSlice + 5000;
  const std::string path = folder_ + "/icon-keys.bid";
  WriteDocument(path, kRows);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  wxUIActionSimulator user;
  int sheets = 0;
  DialogScript script([&](wxDialog* dialog) {
    ++sheets;
    dialog->EndModal(wxID_CANCEL);
  });
  const auto ids = [&](std::vector<int> rows) {
    std::vector<int> wanted;
    for (const int row : rows) wanted.push_back(view->Rows().Row(row).itemId);
    return wanted;
  };
  const auto selects = [&](const char* what, const std::vector<int>& rows) {
    ASSERT_TRUE(PumpUntil([&] { return SelectedIds(view) == ids(rows); }))
        << what << ": " << view->Rows().SelectedCount() << " selected";
  };
  for (const int mode : {cmd::kViewLargeIcons, cmd::kViewSmallIcons, cmd::kViewList}) {
    SCOPED_TRACE(mode);
    Command(Frame(), mode);
    IconRowsWindow* icons = view->IconRows();
    ASSERT_TRUE(PumpUntil([&] { return icons->IsShownOnScreen(); }));
    Pump(10);
    // Each click lands on another item than the one before: no two make a double click.
    const auto clickWith = [&](int row, int key) {
      if (key) user.KeyDown(key);
      ClickAt(user, icons->ClientToScreen(LabelOf(icons, row)));
      if (key) user.KeyUp(key);
    };
    clickWith(2, 0);
    selects("a click", {2});
    clickWith(5, WXK_SHIFT);
    selects("a Shift click", {2, 3, 4, 5});
    clickWith(3, WXK_CONTROL);
    selects("a Ctrl click", {2, 4, 5});
    EXPECT_EQ(icons->Focus(), 3);
    // The next item along the lane (lines run across, List's columns down), and the next
    // lane with Shift.
    const bool list = mode == cmd::kViewList;
    user.Char(list ? WXK_DOWN : WXK_RIGHT);
    selects("along", {4});
    const int across = icons->Layout().Moved(4, list ? IconKey::kRight : IconKey::kDown);
    ASSERT_GT(across, 5);
    user.Char(list ? WXK_RIGHT : WXK_DOWN, wxMOD_SHIFT);
    std::vector<int> range;
    for (int row = 4; row <= across; ++row) range.push_back(row);
    selects("Shift across", range);
    const int opened = sheets;
    user.Char(WXK_RETURN);
    EXPECT_TRUE(PumpUntil([&] { return sheets == opened + 1; })) << "Enter opened no sheet";
    icons->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == icons; }));
    user.Char('a', wxMOD_CONTROL);
    EXPECT_TRUE(PumpUntil([&] { return view->Rows().SelectedCount() == kRows; })) << "Ctrl+A";
    user.Char(WXK_HOME);
    selects("Home", {0});
  }

  // The last mode, List: Shift+End from the top selects every row, in slices; Left goes a
  // column back and selects its item alone, Shift+Right from there the items to the last.
  IconRowsWindow* icons = view->IconRows();
  user.Char(WXK_END, wxMOD_SHIFT);
  ASSERT_TRUE(PumpUntil([&] { return view->Rows().SelectedCount() == kRows; }))
      << view->Rows().SelectedCount() << " selected";
  EXPECT_EQ(view->GetCommandContext().selectedRowCount, kRows);
  user.Char(WXK_LEFT);
  ASSERT_TRUE(PumpUntil([&] { return icons->Focus() < kRows - 1; }));
  const int focus = icons->Focus();
  selects("Left", {focus});

  // Back in Details: the same rows selected in the list, its focus on the icons' one.
  user.Char(WXK_RIGHT, wxMOD_SHIFT);
  ASSERT_TRUE(PumpUntil([&] { return icons->Focus() > focus; }));
  const int last = icons->Focus();
  EXPECT_EQ(last, kRows - 1);
  selects("Shift+Right", [&] {
    std::vector<int> rows;
    for (int row = focus; row <= last; ++row) rows.push_back(row);
    return rows;
  }());
  Command(Frame(), cmd::kViewDetails);
  Pump(5);
  EXPECT_EQ(view->GetSelectedItemCount(), last - focus + 1);
  EXPECT_NE(view->GetItemState(focus, wxLIST_STATE_SELECTED), 0);
  EXPECT_NE(view->GetItemState(last, wxLIST_STATE_SELECTED), 0);
  EXPECT_EQ(view->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED), last);
  EXPECT_EQ(view->GetCommandContext().selectedRowCount, last - focus + 1);
}

wxPoint RowTextOnScreen(CHalvoryView* view, long row);

constexpr int kViewModes[] = {cmd::kViewDetails, cmd::kViewLargeIcons, cmd::kViewSmallIcons,
                               cmd::kViewList};

// The texts and labels the view has drawn so far, in the mode shown.
long DrawnTexts(CHalvoryView* view) {
  if (view->ViewMode() != cmd::kViewDetails) return view->IconRows()->PaintedLabels();
  long texts = 0;
  for (const int drawn : view->PaintedTexts()) texts += drawn;
  return texts;
}

// What a whole paint of the rows on screen draws, in the mode shown.
long WholePaintTexts(CHalvoryView* view) {
  wxWindow* rows =
      view->ViewMode() != cmd::kViewDetails ? view->IconRows() : RowsWindowOf(view);
  Pump(5);
  const long before = DrawnTexts(view);
  rows->Refresh();
  rows->Update();
  return DrawnTexts(view) - before;
}

// A key that moves the focus along without scrolling, in every view mode, draws again the two
// rows whose look it changed, not the window: the texts it has drawn are a small part of a
// whole paint's. The icons drawn again whole lay out no label's line again.
TEST_F(GuiTest, AKeyDrawsAgainOnlyTheRowsWhoseLookItChanged) {
  WriteDocument(folder_ + "/looks.bid", 300);
  ASSERT_TRUE(Start(folder_ + "/looks.bid"));
  CloseSplash();
  CHalvoryView* const view = Frame()->View();
  wxUIActionSimulator user;
  for (const int mode : kViewModes) {
    SCOPED_TRACE(mode);
    Command(Frame(), mode);
    const bool details = mode == cmd::kViewDetails;
    wxWindow* keys = details ? RowsWindowOf(view) : view->IconRows();
    // A few seconds each at most: a wait that never ends fails the test.
    constexpr int kRounds = 2000;
    ASSERT_TRUE(PumpUntil([&] { return keys->IsShownOnScreen(); }, kRounds));
    keys->SetFocus();
    Pump(10);
    user.Char(WXK_HOME);
    ASSERT_TRUE(PumpUntil(
        [&] { return view->Rows().Cursor().focus == 0 && view->Rows().SelectedCount() == 1; },
        kRounds))
        << "Home: the focus at " << view->Rows().Cursor().focus << ", "
        << view->Rows().SelectedCount() << " selected";
    const long whole = WholePaintTexts(view);
    ASSERT_GT(whole, 20);
    // The labels of a window drawn again whole are laid out no more: each line was laid out
    // once, when it was first measured.
    if (!details) {
      IconRowsWindow* icons = view->IconRows();
      ASSERT_TRUE(icons->KeepsLineLayouts());
      const long laidOut = icons->LaidOutLines();
      EXPECT_EQ(WholePaintTexts(view), whole);
      EXPECT_EQ(icons->LaidOutLines(), laidOut);
    }
    const long before = DrawnTexts(view);
    user.Char(details || mode == cmd::kViewList ? WXK_DOWN : WXK_RIGHT);
    ASSERT_TRUE(PumpUntil(
        [&] {
          return view->Rows().Cursor().focus == 1 && view->Rows().Selected(1) &&
                 view->Rows().SelectedCount() == 1;
        },
        kRounds))
        << "the key: the focus at " << view->Rows().Cursor().focus;
    Pump(20);
    const long drawn = DrawnTexts(view) - before;
    EXPECT_GT(drawn, 0) << "the key's rows were not drawn again";
    EXPECT_LE(drawn * 4, whole) << drawn << " texts drawn again, of " << whole << " on screen";
  }
}

// Select Active over half a million rows, in every view mode: each row it selects is a mark
// the rows keep, and nothing of it is formatted. The list is asked for no text while the walk
// goes on or after it (the view draws the rows on screen itself), and the walk ends with
// every row selected, as the rules count it. Its slices draw again the rows on screen whose
// look changed, once: no more than two whole paints' texts in all, however many slices.
TEST_F(GuiTest, ASelectionWalkOverHalfAMillionRowsAsksForNoRowsText) {
  constexpr int kRows = 500000;
  const std::string path = folder_ + "/half-a-million.bid";
  WriteDocument(path, kRows);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  ASSERT_TRUE(PumpUntil([&] { return view->Rows().Count() == kRows && !view->WalksGoOn(); }));
  Pump(10);
  for (const int mode :
       {cmd::kViewDetails, cmd::kViewLargeIcons, cmd::kViewSmallIcons, cmd::kViewList}) {
    SCOPED_TRACE(mode);
    Command(Frame(), mode);
    view->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    Pump(10);
    const long whole = WholePaintTexts(view);
    const long drawnBefore = DrawnTexts(view);
    const long asked = view->ListTextsAsked();
    const int slices = view->Rows().Count() / CHalvoryView::kItemsPerSelectSlice;
    ASSERT_TRUE(view->OnCommand(cmd::kSelectActive));
    // In slices: the command's turn leaves rows for later ones.
    EXPECT_TRUE(view->WalksGoOn());
    ASSERT_TRUE(PumpUntil([&] { return !view->WalksGoOn(); }));
    Pump(10);
    EXPECT_EQ(view->Rows().SelectedCount(), kRows);
    EXPECT_EQ(view->GetCommandContext().selectedRowCount, kRows);
    EXPECT_EQ(view->ListTextsAsked(), asked);
    const long drawn = DrawnTexts(view) - drawnBefore;
    ASSERT_GE(slices, 20);
    EXPECT_LE(drawn, 2 * whole) << drawn << " texts drawn by the walk, " << whole
                                << " on screen, in at least " << slices << " slices";
  }
}

// The sequences of keys and clicks of a Shift range given in one view mode and taken on in
// another, in every pair of modes, on 1 000 rows, with real keys and clicks: Home and
// Shift+next twice (rows 0 to 2; "next" is Down in Details and List, Right in Large and Small
// Icons), then in the other mode Shift+next (0 to 3) or a Shift click on row 5 (0 to 5);
// Home and Shift+next three times (0 to 3), then Shift+next in the other mode (0 to 4); Home
// and Shift+next twice, the other mode, back, Shift+next (0 to 3). The range ends as given:
// the rows and the rules the commands read hold exactly those rows.
TEST_F(GuiTest, ARangeGivenInOneViewModeEndsAsGivenInAnother) {
  const std::string path = folder_ + "/modes-range.bid";
  WriteDocument(path, 1000);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  wxUIActionSimulator user;
  const int modes[] = {cmd::kViewDetails, cmd::kViewLargeIcons, cmd::kViewSmallIcons,
                       cmd::kViewList};
  const auto keysTo = [&](int mode) -> wxWindow* {
    return mode == cmd::kViewDetails ? RowsWindowOf(view) : view->IconRows();
  };
  const auto show = [&](int mode) {
    Command(Frame(), mode);
    wxWindow* target = keysTo(mode);
    ASSERT_TRUE(PumpUntil([&] { return target->IsShownOnScreen(); }, 2000));
    target->SetFocus();
    // The list takes the keys of its rows window as its own.
    ASSERT_TRUE(PumpUntil(
        [&] {
          wxWindow* focus = wxWindow::FindFocus();
          return focus == target || (mode == cmd::kViewDetails && focus == view);
        },
        2000));
  };
  // A key, once the focus has gone where it takes it.
  const auto key = [&](int code, int modifiers, int focus) {
    user.Char(code, modifiers);
    ASSERT_TRUE(PumpUntil([&] { return view->Rows().Cursor().focus == focus; }, 2000))
        << "the focus on " << view->Rows().Cursor().focus << ", not " << focus;
  };
  const auto next = [&](int mode, int focus) {
    key(mode == cmd::kViewLargeIcons || mode == cmd::kViewSmallIcons ? WXK_RIGHT : WXK_DOWN,
        wxMOD_SHIFT, focus);
  };
  const auto shiftClick = [&](int mode, int row) {
    const wxPoint at = mode == cmd::kViewDetails
                           ? RowTextOnScreen(view, row)
                           : view->IconRows()->ClientToScreen(LabelOf(view->IconRows(), row));
    user.KeyDown(WXK_SHIFT);
    ClickAt(user, at);
    user.KeyUp(WXK_SHIFT);
    ASSERT_TRUE(PumpUntil([&] { return view->Rows().Cursor().focus == row; }, 2000));
  };
  const auto rows = [&](int last) {
    std::vector<int> ids;
    for (int row = 0; row <= last; ++row) ids.push_back(view->Rows().Row(row).itemId);
    return ids;
  };
  const auto holds = [&](int last) {
    EXPECT_TRUE(PumpUntil([&] { return SelectedIds(view) == rows(last); }, 2000))
        << view->Rows().SelectedCount() << " selected";
    EXPECT_EQ(view->GetCommandContext().selectedRowCount, last + 1);
  };
  for (const int first : modes) {
    for (const int second : modes) {
      if (first == second) continue;
      SCOPED_TRACE(testing::Message() << "from " << first << " to " << second);
      const auto start = [&](int shifts) {
        show(first);
        key(WXK_HOME, wxMOD_NONE, 0);
        for (int row = 1; row <= shifts; ++row) next(first, row);
      };
      start(2);
      show(second);
      next(second, 3);
      holds(3);
      start(2);
      show(second);
      shiftClick(second, 5);
      holds(5);
      start(3);
      show(second);
      next(second, 4);
      holds(4);
      start(2);
      show(second);
      show(first);
      next(first, 3);
      holds(3);
    }
  }
}

// A Shift range of more rows than one slice takes, given in an icon mode while a selection
// walk goes on, waits behind it, and goes on after View > Details: the range ends as given,
// also after the idle passes that follow, and a Shift key in Details reaches from its anchor.
// The walk is Select Inactive (no row: it only clears the selection, in slices), the range
// Shift+End from the first row, both given in one turn with the switch after them.
TEST_F(GuiTest, AShiftRangeWaitingBehindAWalkEndsAsGivenInAnotherMode) {
  constexpr int kRows = 3 * CHalvoryView::kItemsPerSelectSlice;
  const std::string path = folder_ + "/range-behind-walk.bid";
  WriteDocument(path, kRows);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  Command(Frame(), cmd::kViewSmallIcons);
  IconRowsWindow* icons = view->IconRows();
  ASSERT_TRUE(PumpUntil([&] { return icons->IsShownOnScreen(); }, 2000));
  const auto keyTo = [](wxWindow* window, int code, bool shift) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = code;
    event.SetShiftDown(shift);
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
  };
  keyTo(icons, WXK_HOME, false);
  ASSERT_TRUE(view->OnCommand(cmd::kSelectInactive));
  ASSERT_TRUE(view->WalksGoOn());
  keyTo(icons, WXK_END, true);
  Command(Frame(), cmd::kViewDetails);
  ASSERT_TRUE(PumpUntil([&] { return !view->WalksGoOn() && !view->TakingShiftRange(); }, 4000))
      << view->WalksGoOn() << view->TakingShiftRange() << " " << view->Rows().SelectedCount();
  Pump(20);
  EXPECT_EQ(view->Rows().SelectedCount(), kRows);
  EXPECT_EQ(view->GetCommandContext().selectedRowCount, kRows);
  EXPECT_EQ(view->Rows().Cursor(), (RowCursor{.focus = kRows - 1, .anchor = 0}));
  wxUIActionSimulator user;
  RowsWindowOf(view)->SetFocus();
  ASSERT_TRUE(PumpUntil([&] {
    wxWindow* focus = wxWindow::FindFocus();
    return focus == RowsWindowOf(view) || focus == view;
  }));
  user.Char(WXK_UP, wxMOD_SHIFT);
  ASSERT_TRUE(PumpUntil(
      [&] {
        return !view->TakingShiftRange() && view->Rows().Cursor().focus == kRows - 2 &&
               view->Rows().SelectedCount() == kRows - 1;
      },
      4000))
      << view->Rows().Cursor().focus << " " << view->Rows().SelectedCount();
  EXPECT_TRUE(view->Rows().Selected(0));
  EXPECT_FALSE(view->Rows().Selected(kRows - 1));
}

TEST_F(GuiTest, TheListKeepsPlainScrollbarsThatDoNotFadeOverTheRows) {
  ASSERT_TRUE(Start());
  // A list control as the toolkit makes it has overlay scrollbars, which fade in and out
  // over the rows at every mouse move; the bid list has none.
  wxListCtrl plain(Frame(), wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL);
  EXPECT_TRUE(HasOverlayScrollbars(plain));
  EXPECT_FALSE(HasOverlayScrollbars(*Frame()->View()));
}

TEST_F(GuiTest, ARefreshOfManyRowsBuildsThemAsideAndShowsThemSorted) {
  const std::string path = folder_ + "/many.bid";
  WriteManyRowsDocument(path);
  ASSERT_TRUE(Start(path));
  CHalvoryView* view = Frame()->View();
  ASSERT_EQ(view->GetItemCount(), CHalvoryView::kProgressItems);
  EXPECT_EQ(view->GetItemText(0, 0).utf8_string(), "k0");

  Doc().GetBidList().back()->SetKeyword("a first");
  Command(Frame(), cmd::kRefresh);
  ASSERT_EQ(view->GetItemCount(), CHalvoryView::kProgressItems);
  EXPECT_EQ(view->GetItemText(0, 0).utf8_string(), "a first");
  EXPECT_EQ(view->Rows().ItemOf(0), Doc().GetBidList().back());
  EXPECT_EQ(view->GetItemText(1, 0).utf8_string(), "k0");

  // The icons show the same rows.
  Command(Frame(), cmd::kViewList);
  EXPECT_EQ(view->IconRows()->Layout().Count(), CHalvoryView::kProgressItems);
}

// While a refresh builds many rows aside under its progress window (whose pump runs every
// due timer: here a timer of the test's own), the list's work that changes items or
// rows waits for the rows: a Set All To and a state click given then change nothing until
// the new rows are in place, and come after them, in their order.
TEST_F(GuiTest, WhileARefreshBuildsManyRowsAsideTheListsWorkWaitsAndComesAfter) {
  const std::string path = folder_ + "/many.bid";
  WriteManyRowsDocument(path);
  ASSERT_TRUE(Start(path));
  CHalvoryView* view = Frame()->View();
  const BidList& items = Doc().GetBidList();
  const auto inactive = [&] {
    return std::count_if(items.begin(), items.end(),
                         [](const auto& item) { return item->GetState() == ItemState::Inactive; });
  };
  const int clicked = view->Rows().Row(0).itemId;
  const auto progressShown = [] {
    for (wxWindow* window : wxTopLevelWindows)
      if (dynamic_cast<CProgressWnd*>(window) && window->IsShown()) return true;
    return false;
  };
  int given = 0;
  long inactiveAfterGiven = -1;
  wxTimer probe;
  probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (given > 0 || !progressShown()) return;
    ++given;
    view->OnCommand(cmd::kSetAllInactive);
    view->ToggleItemState(0);
    inactiveAfterGiven = inactive();
  });
  probe.Start(1);
  Command(Frame(), cmd::kRefresh);
  probe.Stop();
  ASSERT_EQ(given, 1);
  EXPECT_EQ(inactiveAfterGiven, 0);
  ASSERT_TRUE(PumpUntil([&] { return !view->WalksGoOn() && inactive() > 0; }));
  for (const auto& item : items)
    EXPECT_EQ(item->GetState(),
              item->GetItemId() == clicked ? ItemState::Active : ItemState::Inactive);
}

// Turns of the toolkit's own loop, counted by a timeout of its own: it comes round also
// while a progress window pumps (which holds the program's timers back), so two paints
// with no turn between them were drawn in one piece of the window thread's work.
class LoopTurns {
 public:
  LoopTurns() {
    using Add = unsigned (*)(int, unsigned, int (*)(void*), void*, void (*)(void*));
    remove_ = reinterpret_cast<int (*)(unsigned)>(::dlsym(RTLD_DEFAULT, "g_source_remove"));
    if (auto add = reinterpret_cast<Add>(::dlsym(RTLD_DEFAULT, "g_timeout_add_full"));
        add && remove_)
      id_ = add(0, 1, &LoopTurns::Tick, this, nullptr);
  }
  ~LoopTurns() {
    if (id_) remove_(id_);
  }
  LoopTurns(const LoopTurns&) = delete;
  LoopTurns& operator=(const LoopTurns&) = delete;
  bool Counting() const { return id_ != 0; }
  long count = 0;

 private:
  static int Tick(void* self) {
    ++static_cast<LoopTurns*>(self)->count;
    return 1;
  }
  int (*remove_)(unsigned) = nullptr;
  unsigned id_ = 0;
};

// The loop turn of every paint of the rows window and of the list's header.
class PaintTurns : public wxEventFilter {
 public:
  PaintTurns(const wxWindow* rows, const wxWindow* header, const LoopTurns& turns)
      : rows_(rows), header_(header), turns_(turns) {
    wxEvtHandler::AddFilter(this);
  }
  ~PaintTurns() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_PAINT && event.GetEventObject() == rows_)
      rows.push_back(turns_.count);
    else if (event.GetEventType() == wxEVT_PAINT && event.GetEventObject() == header_)
      header.push_back(turns_.count);
    return Event_Skip;
  }
  std::vector<long> rows, header;

 private:
  const wxWindow* rows_;
  const wxWindow* header_;
  const LoopTurns& turns_;
};

// The Bid Properties sheet closed over the list: the toolkit draws again what it uncovers,
// the header and the rows beside each other; the rows paint in a turn of the loop after the
// header's, and do paint, not held back once the sheet is gone.
TEST_F(GuiTest, TheRowsTheClosedSheetUncoversPaintInATurnApartFromTheHeader) {
  const std::string path = folder_ + "/under.bid";
  WriteDocument(path, 30);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  wxWindow *header, *rows;
  std::tie(header, rows) = HeaderAndRows(view);
  ASSERT_TRUE(header && rows && header != rows);
  view->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  Pump(20);
  const LoopTurns turns;
  ASSERT_TRUE(turns.Counting());
  const PaintTurns paints(rows, header, turns);
  long closedAt = -1;
  // The sheet over the header and the rows below it, then cancelled.
  DialogScript script([&](wxDialog* dialog) {
    dialog->Move(header->GetScreenPosition());
    dialog->CallAfter([&, dialog] {
      closedAt = turns.count;
      dialog->EndModal(wxID_CANCEL);
    });
  });
  Command(Frame(), cmd::kBidProperties);
  ASSERT_TRUE(PumpUntil([&] { return closedAt >= 0 && !BidSheetBuilding(); }));
  const auto after = [&](const std::vector<long>& turnsOf) {
    return std::count_if(turnsOf.begin(), turnsOf.end(), [&](long turn) { return turn >= closedAt; });
  };
  ASSERT_TRUE(PumpUntil([&] { return !rows->IsFrozen() && after(paints.rows) > 0; }));
  ASSERT_TRUE(PumpUntil([&] { return turns.count > paints.rows.back() + 3; }));
  ASSERT_GT(after(paints.header), 0) << "the header the sheet covered was drawn again";
  for (const long turn : paints.rows) {
    if (turn >= closedAt) {
      EXPECT_EQ(std::count(paints.header.begin(), paints.header.end(), turn), 0)
          << "the rows painted in turn " << turn << " with the header";
    }
  }
}

// The progress window of a refresh disables the main window and enables it again, and
// each time the toolkit draws the window around the list again whole: a paint of every
// row on screen is never drawn in the same piece, but in a turn of the loop after it;
// and the rows do paint (the new ones), not held back once the refresh is over.
TEST_F(GuiTest, ARefreshOfManyRowsPaintsThemInATurnApartFromTheWindowAroundThem) {
  const std::string path = folder_ + "/apart.bid";
  WriteManyRowsDocument(path);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  wxWindow *header, *rows;
  std::tie(header, rows) = HeaderAndRows(view);
  ASSERT_TRUE(header && rows && header != rows);
  Pump(20);
  const LoopTurns turns;
  ASSERT_TRUE(turns.Counting());
  const PaintTurns paints(rows, header, turns);
  Doc().GetBidList().back()->SetKeyword("a first");
  Command(Frame(), cmd::kRefresh);
  const size_t before = paints.rows.size();  // the old rows' paints while the new were built
  ASSERT_TRUE(PumpUntil([&] { return !rows->IsFrozen() && paints.rows.size() > before; }));
  const long paintedAt = paints.rows.back();
  ASSERT_TRUE(PumpUntil([&] { return turns.count > paintedAt + 3; }));
  EXPECT_EQ(view->GetItemText(0, 0).utf8_string(), "a first");
  ASSERT_FALSE(paints.header.empty()) << "the window around the list was drawn again";
  for (const long turn : paints.rows)
    EXPECT_EQ(std::count(paints.header.begin(), paints.header.end(), turn), 0)
        << "the rows painted in turn " << turn << " with the window around them";
}

// A point on the screen over the text of a row, as the list's own hit test sees it.
wxPoint RowTextOnScreen(CHalvoryView* view, long row) {
  wxRect rect;
  EXPECT_TRUE(view->GetItemRect(row, rect));
  wxPoint point(rect.x + 80, 0);
  int flags = 0;
  while (point.y < rect.GetBottom() + 60 && view->HitTest(point, flags) != row) ++point.y;
  point.y += rect.height / 2 - 1;
  EXPECT_EQ(view->HitTest(point, flags), row);
  return RowsWindowOf(view)->ClientToScreen(point);
}

// Gives `event` to the rows window's own handlers at once, in this turn.
void SendToRows(CHalvoryView* view, wxEvent& event) {
  wxWindow* rows = RowsWindowOf(view);
  event.SetEventObject(rows);
  rows->GetEventHandler()->ProcessEvent(event);
}

// A press and a release on the text of `row`, given to the rows window's own handlers at once.
void ClickRowNow(CHalvoryView* view, long row, bool ctrl, bool shift) {
  const wxPoint point = RowsWindowOf(view)->ScreenToClient(RowTextOnScreen(view, row));
  for (const wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
    wxMouseEvent event(type);
    event.SetPosition(point);
    event.SetControlDown(ctrl);
    event.SetShiftDown(shift);
    SendToRows(view, event);
  }
}

// A key's press and its character, given to the rows window's own handlers at once (with
// the character the key types, as the toolkit gives it).
void KeyNow(CHalvoryView* view, int code, bool shift) {
  for (const wxEventType type : {wxEVT_KEY_DOWN, wxEVT_CHAR}) {
    wxKeyEvent event(type);
    event.m_keyCode = code;
    if (code > 0 && code < WXK_START) event.m_uniChar = static_cast<wxChar>(code);
    event.SetShiftDown(shift);
    SendToRows(view, event);
  }
}

// The items of the rows the list itself holds selected.
std::set<int> ListedIds(CHalvoryView* view) {
  std::set<int> ids;
  for (long row = view->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
       row = view->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    ids.insert(view->Rows().Row(static_cast<int>(row)).itemId);
  return ids;
}

wxPoint CentreOnScreen(wxWindow* window) {
  const wxRect rect = window->GetScreenRect();
  return rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2);
}

// A document of one item per keyword, in their order.
void WriteKeywordsDocument(const std::string& path, const std::vector<std::string>& keywords) {
  BumpList items;
  for (const std::string& keyword : keywords) {
    Bump source;
    source.SetKeyword(keyword);
    source.SetDomain("example.test");
    items.push_back(CreateBumpForEngine(29, source));
  }
  std::ofstream(path, std::ios::binary) << WriteBidList(items);
}

// A typed character finds its row in a walk in its turn, from the focus row on (the row
// after it for one character), or from the first row when no row has the focus; one that
// no row starts with leaves the selection and the focus as they are.
TEST_F(GuiTest, TypingFindsItsRowFromTheFocusOrTheFirstRow) {
  const std::string path = folder_ + "/typing.bid";
  WriteDocument(path, 30);  // every keyword starts with "keyword"
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  const auto type = [&](int code) {
    KeyNow(view, code, false);
    ASSERT_TRUE(PumpUntil([&] { return !view->WalksGoOn(); }));
  };
  const auto only = [&](int row) { return std::vector<int>{view->Rows().Row(row).itemId}; };
  view->SetItemState(-1, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  ASSERT_EQ(view->Rows().Cursor().focus, -1);
  type('K');
  EXPECT_EQ(view->Rows().Cursor().focus, 0);
  EXPECT_EQ(SelectedIds(view), only(0));
  view->SetItemState(17, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  type('K');
  EXPECT_EQ(view->Rows().Cursor().focus, 18);
  EXPECT_EQ(SelectedIds(view), only(18));
  type('Z');
  EXPECT_EQ(view->Rows().Cursor().focus, 18);
  EXPECT_EQ(SelectedIds(view), only(18));
}

// A letter typed finds the same row in every view mode: from the focus row on, the next
// row whose keyword starts with it, alone selected and with the focus, in view. The letter
// is typed at the keyboard, to the window that has the keys in each mode.
TEST_F(GuiTest, ALetterTypedInEveryViewModeSelectsTheSameRow) {
  const std::string path = folder_ + "/typing-modes.bid";
  {
    std::vector<std::string> keywords;
    const char* names[] = {"apple", "berry", "cherry", "date", "elder"};
    for (int i = 0; i < 60; ++i) keywords.push_back(std::string(names[i % 5]) + " " + std::to_string(i));
    WriteKeywordsDocument(path, keywords);
  }
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  constexpr int kFrom = 3;
  int expected = kFrom + 1;
  while (view->Rows().Text(expected, kKeywordsColumn).rfind("cherry", 0) != 0) ++expected;
  wxUIActionSimulator user;
  for (const int mode : {cmd::kViewLargeIcons, cmd::kViewSmallIcons, cmd::kViewList, cmd::kViewDetails}) {
    SCOPED_TRACE(CommandName(mode));
    Command(Frame(), mode);
    wxWindow* keys = mode == cmd::kViewDetails ? RowsWindowOf(view) : view->IconRows();
    ASSERT_TRUE(PumpWithin([&] { return keys->IsShownOnScreen(); }));
    view->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    view->SetItemState(kFrom, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    keys->SetFocus();
    ASSERT_TRUE(PumpWithin([&] { return keys->HasFocus(); }));
    // Past the time a prefix lasts: the letter starts a new one.
    std::this_thread::sleep_for(RowInputs::kFindPrefixTime + std::chrono::milliseconds(100));
    user.Char('c');
    ASSERT_TRUE(PumpWithin([&] { return view->GetSelectedItemCount() > 0 && !view->WalksGoOn(); }));
    EXPECT_EQ(view->Rows().Cursor().focus, expected);
    EXPECT_EQ(SelectedIds(view), std::vector<int>{view->Rows().Row(expected).itemId});
    if (mode != cmd::kViewDetails) {
      EXPECT_TRUE(view->IconRows()->RowShown(expected));
    }
  }
}

// A key typed on `window` at `at` (the toolkit's time, in milliseconds) as the toolkit gives
// it: its press, then its character when the press was not taken. `code` is the key's code
// (a letter's upper case, WXK_SPACE; WXK_NONE for a letter past ASCII), `typed` the character.
void TypeNow(wxWindow* window, int code, wxChar typed, long at, bool ctrl = false) {
  wxKeyEvent press(wxEVT_KEY_DOWN);
  press.m_keyCode = code;
  press.m_uniChar = typed;
  press.SetControlDown(ctrl);
  press.SetTimestamp(at);
  press.SetEventObject(window);
  if (window->GetEventHandler()->ProcessEvent(press)) return;
  wxKeyEvent character(wxEVT_CHAR);
  character.m_keyCode = typed < 0x80 ? static_cast<int>(typed) : WXK_NONE;
  character.m_uniChar = typed;
  character.SetControlDown(ctrl);
  character.SetTimestamp(at);
  character.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(character);
}

// What a user types finds what they typed, in their own language, alike in every view mode:
// the keys typed to the window that has them in each mode (the rows of Details, the icons).
// A printable character within the prefix time of the one before extends the prefix (a
// blank too) and after it begins one again; the cases of a letter of any script are alike;
// one character again goes on to the next row it starts; a header click between two
// characters comes before the second one's look. Space with no prefix typed chooses the
// focus row alone, Ctrl+Space flips it. The rows are sorted A to Z (by their bytes); each
// case begins with the focus on "apple", selected alone.
TEST_F(GuiTest, TypingFindsWhatWasTypedInEveryViewMode) {
  const std::string ecole = "\u00e9cole", elan = "\u00c9lan",
                    yabloko = "\u044f\u0431\u043b\u043e\u043a\u043e",
                    yashchik = "\u042f\u0449\u0438\u043a";
  const std::string path = folder_ + "/typing-languages.bid";
  WriteKeywordsDocument(path, {"apple", "garden spade", "Garden tools", ecole, elan, "lemon",
                               "elder", "grape", "zebra", "green", yabloko, yashchik});
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  const auto rowOf = [&](const std::string& keyword) {
    for (int row = 0; row < view->Rows().Count(); ++row)
      if (view->Rows().Text(row, kKeywordsColumn) == keyword) return row;
    return -1;
  };
  ASSERT_EQ(rowOf("Garden tools"), 0) << "sorted A to Z";
  // A step of a case: a character (U' ' for Space) typed `after` ms after the one before,
  // with Ctrl or not; or the focus moved to `focus`, or a header click on Keywords.
  struct Step {
    wxChar typed = 0;
    long after = 0;
    bool ctrl = false;
    std::string focus = {};
    bool sort = false;
  };
  const auto typed = [](const std::wstring& text, long after) {
    std::vector<Step> steps;
    for (const wchar_t c : text) steps.push_back({.typed = c, .after = after});
    return steps;
  };
  constexpr long kWithin = 100, kAfter = 600;  // the prefix time is 500 ms
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string focus;
    std::vector<std::string> selected;  // in the rows' order
  };
  const Case cases[] = {
      {"garden t", typed(L"garden t", kWithin), "Garden tools", {"Garden tools"}},
      {"\u00e9", typed(L"\u00e9", kWithin), elan, {elan}},
      {"\u00c9 again within the time", typed(L"\u00c9\u00c9", kWithin), ecole, {ecole}},
      {"\u044f", typed(L"\u044f", kWithin), yashchik, {yashchik}},
      {"\u044f again within the time", typed(L"\u044f\u044f", kWithin), yabloko, {yabloko}},
      {"e, then l within the time", typed(L"el", kWithin), "elder", {"elder"}},
      {"e, then l after it", typed(L"el", kAfter), "lemon", {"lemon"}},
      {"Space with no prefix", {{.focus = "elder"}, {.typed = L' '}}, "elder", {"elder"}},
      {"Ctrl+Space",
       {{.focus = "elder"}, {.typed = L' ', .ctrl = true}},
       "elder",
       {"apple", "elder"}},
      {"Space after the prefix time",
       {{.typed = L'g'}, {.focus = "Garden tools"}, {.typed = L' ', .after = kAfter}},
       "Garden tools",
       {"Garden tools"}},
      {"Space within the prefix time: a blank no row has",
       {{.typed = L'g'}, {.focus = "Garden tools"}, {.typed = L' ', .after = kWithin}},
       "Garden tools",
       {"garden spade"}},
      // Last: the rows stay Z to A after it, until the mode's end sorts them back.
      {"g, a header click, r within the time",
       {{.typed = L'g'}, {.sort = true}, {.typed = L'r', .after = kWithin}},
       "green",
       {"green"}},
  };
  long at = 100000;  // each case long after the one before
  for (const int mode :
       {cmd::kViewDetails, cmd::kViewLargeIcons, cmd::kViewSmallIcons, cmd::kViewList}) {
    SCOPED_TRACE(CommandName(mode));
    Command(Frame(), mode);
    wxWindow* keys = mode == cmd::kViewDetails ? RowsWindowOf(view) : view->IconRows();
    ASSERT_TRUE(PumpWithin([&] { return keys->IsShownOnScreen(); }));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      view->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
      view->SetItemState(rowOf("apple"), wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
      at += 10000;
      for (const Step& step : c.steps) {
        if (step.sort) {
          view->SortByColumn(view->PositionOf(kKeywordsColumn));
        } else if (!step.focus.empty()) {
          view->SetItemState(rowOf(step.focus), wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
        } else {
          at += step.after;
          const int code = step.typed == L' '  ? WXK_SPACE
                           : step.typed < 0x80 ? std::toupper(static_cast<int>(step.typed))
                                               : WXK_NONE;
          TypeNow(keys, code, step.typed, at, step.ctrl);
        }
      }
      ASSERT_TRUE(PumpWithin([&] { return !view->WalksGoOn() && !view->Sorting(); }));
      const int focus = view->Rows().Cursor().focus;
      EXPECT_EQ(focus >= 0 ? view->Rows().Text(focus, kKeywordsColumn) : "none", c.focus);
      std::vector<std::string> selected;
      for (const int id : SelectedIds(view))
        selected.push_back(view->Rows().Text(view->Rows().RowOf(id), kKeywordsColumn));
      EXPECT_EQ(selected, c.selected);
    }
    view->SortByColumn(view->PositionOf(kKeywordsColumn));  // A to Z again
    ASSERT_TRUE(PumpWithin([&] { return !view->Sorting() && rowOf("Garden tools") == 0; }));
  }
}

// Typing over a document whose header click sorts its rows aside: every keyword starts
// with "keyword", and the rows are sorted once by keywords before the test goes on.
class TypingSortedTest : public GuiTest {
 protected:
  static constexpr int kCount = CHalvoryView::kSortAsideRows + 500;
  // The view of the document `name` started and sorted; null when it did not start.
  CHalvoryView* StartSorted(const std::string& name) {
    const std::string path = folder_ + "/" + name;
    WriteDocument(path, kCount);
    if (!Start(path)) return nullptr;
    CloseSplash();
    CHalvoryView* view = Frame()->View();
    Pump(20);
    Sort(view);
    return PumpUntil([&] { return !view->Sorting() && !view->WalksGoOn(); }) ? view : nullptr;
  }
  // A header click on Keywords: the other way round after the first.
  static void Sort(CHalvoryView* view) { view->SortByColumn(view->PositionOf(kKeywordsColumn)); }
};

// A character typed while a header click's sort of many rows goes on aside waits for it:
// it looks from the focus row where the sort put it, in the new order, and finds the row
// after it there; Down pressed after it goes on from the row it found.
TEST_F(TypingSortedTest, TypingDuringASortAsideFindsItsRowInTheNewOrder) {
  CHalvoryView* view = StartSorted("typing-sorted.bid");
  ASSERT_NE(view, nullptr);
  const int focused = view->Rows().Row(5).itemId;
  view->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
  view->SetItemState(5, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  Sort(view);  // the other way round
  ASSERT_TRUE(view->Sorting());
  KeyNow(view, 'K', false);
  KeyNow(view, WXK_DOWN, false);
  ASSERT_TRUE(PumpUntil([&] { return !view->Sorting() && !view->WalksGoOn(); }));
  const int row = view->Rows().RowOf(focused) + 2;
  ASSERT_LT(row, kCount);
  EXPECT_EQ(view->Rows().Cursor().focus, row);
  EXPECT_EQ(SelectedIds(view), std::vector<int>{view->Rows().Row(row).itemId});
}

// A click given while a typed character still looks for its row comes after the look: the
// clicked item's row alone is selected and has the focus, plain or with Shift from where the
// look left the anchor.
TEST_F(TypingSortedTest, AClickGivenWhileATypedCharacterLooksForItsRowComesAfterTheLook) {
  CHalvoryView* view = StartSorted("typing-click.bid");
  ASSERT_NE(view, nullptr);
  for (const bool shift : {false, true}) {
    view->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    view->SetItemState(5, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    const int focused = view->Rows().Row(5).itemId;
    const int clicked = view->Rows().Row(2).itemId;
    view->EnsureVisible(0);
    Pump(5);
    Sort(view);  // the look waits for the sort, which turns the rows round
    ASSERT_TRUE(view->Sorting());
    KeyNow(view, 'K', false);
    ClickRowNow(view, 2, false, shift);
    ASSERT_TRUE(PumpUntil([&] { return !view->Sorting() && !view->WalksGoOn(); }));
    const int found = view->Rows().RowOf(focused) + 1;  // the next row "k" starts
    const int at = view->Rows().RowOf(clicked);
    EXPECT_EQ(view->Rows().Cursor().focus, at) << shift;
    std::vector<int> expected{clicked};
    if (shift) {
      expected.clear();
      for (int row = std::min(found, at); row <= std::max(found, at); ++row)
        expected.push_back(view->Rows().Row(row).itemId);
    }
    EXPECT_EQ(SelectedIds(view), expected) << shift;
  }
}

// A key or a click on the icons, given after a switch from Details while a character typed
// there still looks for its row, comes after the look: a Shift click reaches from the row it
// found to the clicked item, and Right goes on from the row it found.
TEST_F(TypingSortedTest, IconKeysAndClicksGivenWhileATypedCharacterLooksComeAfterTheLook) {
  CHalvoryView* view = StartSorted("typing-icons.bid");
  ASSERT_NE(view, nullptr);
  Command(Frame(), cmd::kViewSmallIcons);  // the icons made and laid out, from the top
  IconRowsWindow* icons = view->IconRows();
  ASSERT_TRUE(PumpUntil([&] { return icons->IsShownOnScreen(); }));
  const auto give = [&](wxEvent& event) {
    event.SetEventObject(icons);
    icons->GetEventHandler()->ProcessEvent(event);
  };
  for (const bool click : {true, false}) {
    Command(Frame(), cmd::kViewDetails);
    Pump(5);
    view->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    view->SetItemState(5, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    const int focused = view->Rows().Row(5).itemId;
    const int clicked = view->Rows().Row(2).itemId;
    Sort(view);  // the look waits for the sort, which turns the rows round
    ASSERT_TRUE(view->Sorting());
    KeyNow(view, 'K', false);
    Command(Frame(), cmd::kViewSmallIcons);
    if (click) {
      ASSERT_TRUE(icons->RowShown(2));
      wxMouseEvent press(wxEVT_LEFT_DOWN);
      press.SetPosition(LabelOf(icons, 2));
      press.SetShiftDown(true);
      give(press);
    } else {
      wxKeyEvent right(wxEVT_KEY_DOWN);
      right.m_keyCode = WXK_RIGHT;
      give(right);
    }
    ASSERT_TRUE(PumpUntil(
        [&] { return !view->Sorting() && !view->WalksGoOn() && !view->TakingShiftRange(); }));
    const int found = view->Rows().RowOf(focused) + 1;  // the next row "k" starts
    const int to =
        click ? view->Rows().RowOf(clicked) : icons->Layout().Moved(found, IconKey::kRight);
    ASSERT_NE(to, found) << click;
    EXPECT_EQ(view->Rows().Cursor().focus, to) << click;
    std::vector<int> expected{view->Rows().Row(to).itemId};
    if (click) {
      expected.clear();
      for (int row = std::min(found, to); row <= std::max(found, to); ++row)
        expected.push_back(view->Rows().Row(row).itemId);
    }
    EXPECT_EQ(SelectedIds(view), expected) << click;
  }
}

// The keyboard's menu key opens the row menu at the selected row, wherever the pointer is,
// in the details and the icon modes.
TEST_F(GuiTest, TheMenuKeyOpensTheRowMenuAtTheSelectedRow) {
  const std::string path = folder_ + "/menu.bid";
  WriteDocument(path, 30);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  wxUIActionSimulator user;
  for (const int mode : {cmd::kViewDetails, cmd::kViewSmallIcons}) {
    Command(Frame(), mode);
    Pump(10);
    const bool details = mode == cmd::kViewDetails;
    IconRowsWindow* icons = view->IconRows();
    wxWindow& list = details ? static_cast<wxWindow&>(*view) : *icons;
    const long row = 17;  // below the first screenful's top
    if (details) {
      view->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
      view->EnsureVisible(row);
    } else {
      icons->ShowRow(row);
      Pump(5);
      ClickAt(user, icons->ClientToScreen(LabelOf(icons, row)));
      ASSERT_TRUE(PumpUntil(
          [&] { return SelectedIds(view) == std::vector<int>{view->Rows().Row(row).itemId}; }));
    }
    wxWindow* keysTo = details ? RowsWindowOf(view) : icons;
    keysTo->SetFocus();
    // The pointer rests over the list's top-left corner, where the old menu opened.
    user.MouseMove(keysTo->ClientToScreen(wxPoint(4, 4)));
    ASSERT_TRUE(PumpUntil([&] {
      wxWindow* focus = wxWindow::FindFocus();
      return focus && (focus == &list || list.IsDescendant(focus));
    })) << mode << ": focus in " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetClassInfo()->GetClassName() : L"nothing");
    bool rowMenu = false;
    int opened = 0;
    const auto onOpen = [&](wxMenuEvent& event) {
      ++opened;
      rowMenu = event.GetMenu() && event.GetMenu()->FindItem(WxId(cmd::kBidProperties));
      list.CallAfter([] { wxUIActionSimulator().Char(WXK_ESCAPE); });
    };
    list.Bind(wxEVT_MENU_OPEN, onOpen);
    user.Char(WXK_MENU);
    EXPECT_TRUE(PumpUntil([&] { return opened == 1; })) << mode;
    Pump(10);
    list.Unbind(wxEVT_MENU_OPEN, onOpen);
    EXPECT_TRUE(rowMenu) << mode;
    wxRect rect;
    if (details)
      ASSERT_TRUE(view->GetItemRect(row, rect));
    else
      rect = icons->PartRect(row, IconPart::kNone);
    const wxRect onScreen(list.ClientToScreen(rect.GetPosition()), rect.GetSize());
    EXPECT_TRUE(onScreen.Contains(view->MenuAt()))
        << mode << ": at " << view->MenuAt().x << "," << view->MenuAt().y << ", row at " << onScreen.x
        << "," << onScreen.y << " " << onScreen.width << "x" << onScreen.height;
    if (details) view->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  }
}

// OK in Bid Properties changes the edited item's row where it stands: the selection and
// the focus stay, so Delete, Search and Properties stay at hand. The same in the icon
// modes.
TEST_F(GuiTest, OkInBidPropertiesKeepsTheSelectionAndTheRowsPlace) {
  const std::string path = folder_ + "/edited.bid";
  WriteDocument(path, 12);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  wxUIActionSimulator user;
  // The sheet gets a new bid maximum, typed, and OK clicked; the second only OK.
  int sheets = 0;
  DialogScript script([&](wxDialog* dialog) {
    ++sheets;
    auto* sheet = dynamic_cast<BidPS*>(dialog);
    ASSERT_NE(sheet, nullptr);
    if (sheets == 1) {
      auto* bidMax = static_cast<wxTextCtrl*>(sheet->Page(kSheetStandard)->FindWindow(1013));
      ASSERT_TRUE(PumpUntil([&] { return sheet->IsShownOnScreen(); }));
      // The keys go where the pointer is, into the field that has the focus.
      user.MouseMove(CentreOnScreen(bidMax));
      bidMax->SetFocus();
      bidMax->SelectAll();
      user.Text("3.5");
      ASSERT_TRUE(PumpUntil([&] { return bidMax->GetValue() == "3.5"; }));
    }
    ClickAt(user, CentreOnScreen(sheet->FindWindow(wxID_OK)));
  });
  const auto commandsAtHand = [&] {
    const CommandContext context = view->GetCommandContext();
    for (const int command : {cmd::kDeleteBid, cmd::kSearchEngine, cmd::kBidProperties})
      if (!IsCommandEnabled(command, context)) return false;
    return true;
  };

  const long row = 4;
  const int id = view->Rows().Row(row).itemId;
  const std::string keyword = view->Rows().Text(row, kKeywordsColumn);
  const wxPoint onRow = RowTextOnScreen(view, row);
  ClickAt(user, onRow);
  ASSERT_TRUE(PumpUntil([&] { return SelectedIds(view) == std::vector<int>{id}; }));
  // Far enough from the click that the two are not taken for one double click.
  user.MouseMove(onRow + wxPoint(30, 0));
  user.MouseDblClick();
  ASSERT_TRUE(PumpUntil([&] { return sheets == 1 && Doc().GetBidList().back()->GetItemId() == id; }));
  Pump(10);
  EXPECT_DOUBLE_EQ(Doc().GetBidList().back()->GetBidMax(), 3.5);
  EXPECT_EQ(view->Rows().Row(row).itemId, id);
  EXPECT_EQ(view->GetItemText(row, view->PositionOf(10)).utf8_string(), "3.50");
  EXPECT_EQ(view->GetItemText(row, view->PositionOf(kKeywordsColumn)).utf8_string(), keyword);
  EXPECT_EQ(SelectedIds(view), std::vector<int>{id});
  EXPECT_EQ(view->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED), row);
  EXPECT_TRUE(commandsAtHand());
  EXPECT_TRUE(Doc().IsModified());

  // Large icons show the same item selected; a double click on its label opens its sheet,
  // and OK keeps it selected where it stands.
  Command(Frame(), cmd::kViewLargeIcons);
  Pump(10);
  IconRowsWindow* icons = view->IconRows();
  ASSERT_NE(icons, nullptr);
  const int item = row;
  const int iconId = id;
  ASSERT_TRUE(view->Rows().Selected(item));
  EXPECT_EQ(icons->Focus(), item);
  user.MouseMove(icons->ClientToScreen(LabelOf(icons, item)));
  user.MouseDblClick();
  ASSERT_TRUE(PumpUntil([&] { return sheets == 2 && Doc().GetBidList().back()->GetItemId() == iconId; }));
  Pump(10);
  EXPECT_EQ(view->Rows().Row(item).itemId, iconId);
  EXPECT_EQ(icons->Focus(), item);
  EXPECT_EQ(SelectedIds(view), std::vector<int>{iconId});
  EXPECT_TRUE(commandsAtHand());
  Doc().SetModifiedFlag(false);
}

// In the icon modes the rows are hidden with their scroll bars: the icon list takes the
// whole area. A click on an item's state disc cycles the state, as in the rows; a click
// on its label only selects it.
TEST_F(GuiTest, TheIconModesHideTheRowsScrollBarsAndCycleTheStateOnTheDisc) {
  const std::string path = folder_ + "/icons.bid";
  WriteDocument(path, 40);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  const wxSize border = view->GetWindowBorderSize();
  const wxSize whole = view->GetSize() - border;
  // The rows scroll both ways: the scroll bars take room from the rows.
  ASSERT_LT(view->GetClientSize().x, whole.x);
  ASSERT_LT(view->GetClientSize().y, whole.y);

  wxUIActionSimulator user;
  const int modes[] = {cmd::kViewLargeIcons, cmd::kViewSmallIcons, cmd::kViewList};
  for (const int mode : modes) {
    SCOPED_TRACE(mode);
    Command(Frame(), mode);
    IconRowsWindow* icons = view->IconRows();
    ASSERT_NE(icons, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return view->GetClientSize() == whole && icons->GetSize() == whole; }))
        << "the view keeps " << (whole - view->GetClientSize()).x << " x "
        << (whole - view->GetClientSize()).y << " pixels for scroll bars";
    EXPECT_EQ(icons->GetScreenPosition(), view->ClientToScreen(wxPoint(0, 0)));
    Pump(10);

    const long item = 3;
    const auto state = [&] { return view->Rows().ItemOf(item)->GetState(); };
    const ItemState before = state();
    Doc().SetModifiedFlag(false);
    // The state disc as drawn: the pixels of the state's colour in the item.
    wxRect cell = icons->PartRect(item, IconPart::kNone);
    cell.Intersect(wxRect(icons->GetClientSize()));
    const unsigned char stateColour[][3] = {{40, 160, 60}, {230, 170, 20}, {150, 150, 150}};
    const auto drawnIn = [&](ItemState s) {
      icons->Update();
      const wxImage drawn = Grab(icons, cell);
      const unsigned char* colour = stateColour[static_cast<int>(s)];
      wxRect found;
      for (int x = 0; x < drawn.GetWidth(); ++x)
        for (int y = 0; y < drawn.GetHeight(); ++y)
          if (drawn.GetRed(x, y) == colour[0] && drawn.GetGreen(x, y) == colour[1] &&
              drawn.GetBlue(x, y) == colour[2])
            found.Union(wxRect(x, y, 1, 1));
      return found;
    };
    const wxRect found = drawnIn(before);
    ASSERT_FALSE(found.IsEmpty()) << "no state disc drawn";
    const wxPoint disc =
        cell.GetPosition() + found.GetPosition() + wxPoint(found.width / 2, found.height / 2);
    ClickAt(user, icons->ClientToScreen(disc));
    ASSERT_TRUE(PumpUntil([&] { return state() != before; }));
    EXPECT_EQ(state(), NextState(before));
    EXPECT_TRUE(Doc().IsModified());
    // The disc is drawn again in the new state's colour, where it was.
    EXPECT_TRUE(PumpUntil([&] { return drawnIn(NextState(before)).Intersects(found); }));

    ClickAt(user, icons->ClientToScreen(LabelOf(icons, item)));
    ASSERT_TRUE(PumpUntil([&] { return SelectedIds(view).size() == 1; }));
    EXPECT_EQ(state(), NextState(before));
  }
  // Details brings the rows back with their scroll bars.
  Command(Frame(), cmd::kViewDetails);
  EXPECT_TRUE(PumpUntil([&] { return view->GetClientSize().x < whole.x; }));
  Doc().SetModifiedFlag(false);
}

// The icons' labels can be read as an icon view shows them: two keywords that differ past
// where the old fixed cut ended (13 characters under a large picture, 24 in List) read
// differently on screen, whole; the focused item's label shows whole under a large picture,
// on more lines than its cell, past it, and beside a small picture it stays in its own cell,
// cut: nothing past the cell changes as it takes the focus. A keyword of one word too long
// for a line is cut with "..." unfocused, and focused under a large picture shows every
// character, the word broken across the focused label's lines. A keyword with line breaks
// and a tab reads as one line with blanks. With every item in the window nothing can scroll
// and no scroll bar shows; in a window too small for them it shows, and goes again.
TEST_F(GuiTest, IconLabelsReadWholeAndNoScrollBarShowsWhereNothingScrolls) {
  const std::string large[] = {"widgets bleu ciel", "widgets bleu marine"};
  const std::string list[] = {"widgets bleu ciel pour la cuisine",
                              "widgets bleu ciel pour la maison"};
  const std::string longest = "widgets bleu ciel et marine pour la maison et pour le jardin";
  const std::string broken = "lines\r\nand\ntabs\tone";
  const std::string longWord = "lentokonesuihkuturbiinimoottoriapumekaanikkoaliupseerioppilas";
  std::vector<std::string> keywords = {large[0], large[1], list[0], list[1],
                                       longest,  broken,   longWord};
  for (int i = 0; keywords.size() < 12; ++i) keywords.push_back("keyword " + std::to_string(i));
  const std::string path = folder_ + "/labels.bid";
  WriteKeywordsDocument(path, keywords);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  const auto rowOf = [&](const std::string& keyword) {
    for (int row = 0; row < view->GetItemCount(); ++row)
      if (view->Rows().Row(row).item.keyword == keyword) return row;
    return -1;
  };
  const auto read = [](const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
    return text;
  };
  wxUIActionSimulator user;
  // A bar shows or goes with the layout after a size change: a wait of some seconds at
  // most, so that a bar that never does fails the test rather than hangs it.
  constexpr int kBarRounds = 2000;
  for (const int mode : {cmd::kViewLargeIcons, cmd::kViewSmallIcons, cmd::kViewList}) {
    SCOPED_TRACE(mode);
    Command(Frame(), mode);
    IconRowsWindow* icons = view->IconRows();
    ASSERT_TRUE(PumpUntil([&] { return icons->IsShownOnScreen(); }));
    Pump(10);
    for (int row = 0; row < view->GetItemCount(); ++row) ASSERT_TRUE(icons->RowShown(row)) << row;
    EXPECT_TRUE(PumpUntil([&] { return icons->GetClientSize() == icons->GetSize(); }, kBarRounds))
        << "a scroll bar of " << (icons->GetSize() - icons->GetClientSize()).x << " x "
        << (icons->GetSize() - icons->GetClientSize()).y << " shows where nothing can scroll";
    // The focus on a short keyword: the pairs are drawn in their own cells' room.
    icons->SetFocus();
    user.Char(WXK_HOME);
    ASSERT_TRUE(PumpUntil([&] { return icons->Focus() == 0; }));
    ASSERT_EQ(view->Rows().Row(0).item.keyword.rfind("keyword", 0), 0u);
    if (mode != cmd::kViewSmallIcons) {
      const std::string* pair = mode == cmd::kViewLargeIcons ? large : list;
      const int a = rowOf(pair[0]), b = rowOf(pair[1]);
      EXPECT_EQ(read(icons->LabelLines(a)), pair[0]);
      EXPECT_EQ(read(icons->LabelLines(b)), pair[1]);
      wxRect labelA = icons->PartRect(a, IconPart::kLabel);
      wxRect labelB = icons->PartRect(b, IconPart::kLabel);
      labelA.width = labelB.width = std::min(labelA.width, labelB.width);
      icons->Refresh();
      icons->Update();
      EXPECT_FALSE(SamePixels(Grab(icons, labelA), Grab(icons, labelB)))
          << "\"" << pair[0] << "\" and \"" << pair[1] << "\" read the same";
    }
    // Line breaks and a tab read as blanks, on no more lines than the room's.
    const std::vector<std::string> brokenLines = icons->LabelLines(rowOf(broken));
    EXPECT_EQ(read(brokenLines), "lines and tabs one");
    EXPECT_LE(brokenLines.size(), mode == cmd::kViewLargeIcons ? 2u : 1u);
    // The longest keyword focused by a click shows whole under a large picture, on the lines
    // past its cell; beside a small picture it stays cut in its own cell, and the pixels past
    // the cell, on its right, stay as they were.
    const int focused = rowOf(longest);
    const wxRect cell = icons->PartRect(focused, IconPart::kNone);
    wxRect past = mode == cmd::kViewLargeIcons
                      ? wxRect(cell.x, cell.GetBottom() + 1, cell.width, 2 * icons->GetCharHeight())
                      : wxRect(cell.GetRight() + 1, cell.y, cell.width, cell.height);
    past.Intersect(wxRect(icons->GetClientSize()));
    icons->Update();
    const wxImage before = Grab(icons, past);
    EXPECT_NE(read(icons->LabelLines(focused)), longest);
    ClickAt(user, icons->ClientToScreen(LabelOf(icons, focused)));
    ASSERT_TRUE(PumpUntil([&] { return icons->Focus() == focused; }));
    if (mode == cmd::kViewLargeIcons) {
      EXPECT_EQ(read(icons->LabelLines(focused)), longest);
    } else {
      const std::vector<std::string> lines = icons->LabelLines(focused);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "...");
      ASSERT_FALSE(past.IsEmpty());
      Pump(5);
      icons->Update();
      EXPECT_TRUE(SamePixels(before, Grab(icons, past)))
          << "the focused label is drawn past its cell, over what lies beside it";
    }
    if (mode == cmd::kViewLargeIcons) {
      EXPECT_GT(icons->LabelLines(focused).size(), 2u);
      ASSERT_FALSE(past.IsEmpty());
      // Drawn at once by the paint an update forces: a few rounds, not a wait.
      EXPECT_TRUE(PumpUntil(
          [&] {
            icons->Update();
            return !SamePixels(before, Grab(icons, past));
          },
          100))
          << "the focused label is not drawn past its cell";
    }
    // The long word: cut unfocused; focused by a click, under a large picture every character
    // of it on the focused label's lines, beside a small one cut as before.
    const int word = rowOf(longWord);
    const std::vector<std::string> wordCut = icons->LabelLines(word);
    ASSERT_FALSE(wordCut.empty());
    EXPECT_EQ(wordCut.back().substr(wordCut.back().size() - 3), "...");
    ClickAt(user, icons->ClientToScreen(LabelOf(icons, word)));
    ASSERT_TRUE(PumpUntil([&] { return icons->Focus() == word; }));
    const std::vector<std::string> wordFocused = icons->LabelLines(word);
    if (mode == cmd::kViewLargeIcons) {
      std::string whole;
      for (const std::string& line : wordFocused) whole += line;
      EXPECT_EQ(whole, longWord);
      EXPECT_GT(wordFocused.size(), 2u);
    } else {
      EXPECT_EQ(wordFocused, wordCut);
    }
  }

  // In a window too small for the items a scroll bar shows, and the last item can be
  // scrolled to; back at the size where they fit, it goes.
  Command(Frame(), cmd::kViewLargeIcons);
  IconRowsWindow* icons = view->IconRows();
  ASSERT_TRUE(PumpUntil([&] { return icons->IsShownOnScreen(); }));
  const wxSize frame = Frame()->GetSize();
  const wxSize cell = icons->PartRect(0, IconPart::kNone).GetSize();
  Frame()->SetSize(frame - icons->GetSize() + wxSize(3 * cell.x, 2 * cell.y));
  ASSERT_TRUE(PumpUntil([&] { return icons->GetClientSize().x < icons->GetSize().x; }, kBarRounds))
      << "no scroll bar where the items do not fit";
  EXPECT_EQ(icons->GetClientSize().y, icons->GetSize().y);
  icons->SetFocus();
  user.Char(WXK_END);
  ASSERT_TRUE(PumpUntil([&] { return icons->Focus() == view->GetItemCount() - 1; }));
  EXPECT_TRUE(icons->RowShown(view->GetItemCount() - 1));
  EXPECT_GT(icons->Layout().First(), 0);
  Frame()->SetSize(frame);
  EXPECT_TRUE(PumpUntil([&] { return icons->GetClientSize() == icons->GetSize(); }, kBarRounds))
      << "the scroll bar stays where the items fit again";
  EXPECT_EQ(icons->Layout().First(), 0);
}

// A screen of labels not drawn before, paged to in Large and Small Icons, each keyword its
// own as in a user's document (of mixed lengths, a share in other scripts): each label costs
// one layout of its whole text, from which its cut is read, and one of each line it is drawn
// in, not one for each length its cut tries. The lines of the labels on screen stay laid out
// however many new labels the pages before laid out: the screen drawn again whole lays out
// nothing.
TEST_F(GuiTest, NewLabelsAreLaidOutOnceAndThoseOnScreenStayLaidOut) {
  constexpr int kPages = 20;
  test_support::UserKeywords maker;
  std::vector<std::string> keywords;
  for (int i = 0; i < 6000; ++i) keywords.push_back(maker.Next());
  const std::string path = folder_ + "/user-keywords.bid";
  WriteKeywordsDocument(path, keywords);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* const view = Frame()->View();
  wxUIActionSimulator user;
  // The labels the modes before drew, [0, drawnEnd): a mode pages past them first, so that
  // its pages are of labels not drawn before in any mode (a label's whole text, laid out
  // in one mode, may still be kept in the next).
  int drawnEnd = 0;
  for (const int mode : {cmd::kViewLargeIcons, cmd::kViewSmallIcons}) {
    SCOPED_TRACE(mode);
    Command(Frame(), mode);
    IconRowsWindow* icons = view->IconRows();
    ASSERT_NE(icons, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return icons->IsShownOnScreen(); }));
    ASSERT_TRUE(icons->KeepsLineLayouts());
    icons->SetFocus();
    user.Char(WXK_HOME);
    ASSERT_TRUE(PumpUntil([&] { return icons->Focus() == 0 && view->Rows().Selected(0); }));
    // The whole window painted again, and the paint waited for (the toolkit may hold it for
    // its next frame).
    const auto paintWhole = [&] {
      const long painted = icons->PaintedLabels();
      icons->Refresh();
      return PumpUntil([&] {
        icons->Update();
        const IconLayout::Span shown = icons->Layout().Shown();
        return icons->PaintedLabels() - painted >= shown.end - shown.begin;
      });
    };
    while (icons->Layout().Shown().begin < drawnEnd) {
      const int first = icons->Layout().First();
      user.Char(WXK_PAGEDOWN);
      ASSERT_TRUE(PumpUntil([&] { return icons->Layout().First() > first; }));
    }
    ASSERT_TRUE(paintWhole());
    for (int page = 0; page < kPages; ++page) {
      SCOPED_TRACE(page);
      const long laidOut = icons->LaidOutLines(), painted = icons->PaintedLabels();
      const int first = icons->Layout().First();
      user.Char(WXK_PAGEDOWN);
      ASSERT_TRUE(PumpUntil([&] {
        return icons->Layout().First() > first && view->Rows().Selected(icons->Focus()) &&
               view->Rows().SelectedCount() == 1;
      }));
      // The key's own paint of the new screen.
      const IconLayout::Span shown = icons->Layout().Shown();
      ASSERT_TRUE(PumpUntil([&] {
        icons->Update();
        return icons->PaintedLabels() - painted >= shown.end - shown.begin;
      }));
      const long made = icons->LaidOutLines() - laidOut;
      ASSERT_LT(shown.end, static_cast<int>(keywords.size())) << "too few keywords to page on";
      // Each label's lines and the layout of its whole text, the focused label's twice (cut
      // for every label's room first).
      long most = IconLayout::kLargeLabelLines + 1;
      for (int item = shown.begin; item < shown.end; ++item)
        most += static_cast<long>(icons->LabelLines(item).size()) + 1;
      EXPECT_GT(made, 0);
      EXPECT_LE(made, most) << "layouts for " << shown.end - shown.begin << " new labels";
      const long before = icons->LaidOutLines();
      ASSERT_TRUE(paintWhole());
      ASSERT_EQ(icons->LaidOutLines(), before) << "labels on screen were laid out again";
    }
    drawnEnd = std::max(drawnEnd, icons->Layout().Shown().end);
  }
}

// The rows drawn again lay out none of their texts, in every view mode: each text is laid out
// once, when it is first measured, and every paint after that draws what was laid out (the
// toolkit's own drawing of a text lays it out at each paint). Every layout the process makes
// is counted, whoever makes it.
TEST_F(GuiTest, RowsDrawnAgainLayOutNoneOfTheirTexts) {
  test_support::UserKeywords maker;
  std::vector<std::string> keywords;
  for (int i = 0; i < 300; ++i) keywords.push_back(maker.Next());
  WriteKeywordsDocument(folder_ + "/drawn-again.bid", keywords);
  ASSERT_TRUE(Start(folder_ + "/drawn-again.bid"));
  CloseSplash();
  CHalvoryView* const view = Frame()->View();
  for (const int mode : kViewModes) {
    SCOPED_TRACE(mode);
    Command(Frame(), mode);
    wxWindow* rows = mode == cmd::kViewDetails ? RowsWindowOf(view) : view->IconRows();
    ASSERT_TRUE(PumpUntil([&] { return rows->IsShownOnScreen(); }));
    Pump(10);
    // The first paint lays out what it has not drawn before.
    ASSERT_GT(WholePaintTexts(view), 20);
    const long layouts = gTextLayouts;
    rows->Refresh();
    rows->Update();
    const long drawn = DrawnTexts(view);
    rows->Refresh();
    rows->Update();
    EXPECT_GT(DrawnTexts(view), drawn) << "not drawn again";
    EXPECT_EQ(gTextLayouts - layouts, 0) << "texts laid out again to be drawn";
  }
}

// The darkest column of pixels of a strip: the right end of the text drawn in it.
int RightmostTextColumn(const wxImage& image) {
  int right = -1;
  for (int x = 0; x < image.GetWidth(); ++x)
    for (int y = 0; y < image.GetHeight(); ++y)
      if (image.GetRed(x, y) < 110 && image.GetGreen(x, y) < 110 && image.GetBlue(x, y) < 110) {
        right = x;
        break;
      }
  return right;
}

// At the default size every pane of the status bar fits, with the gauge in the last; a
// count larger than the panes were made for widens its pane. A tool's prompt that pane 0
// would cut is drawn whole across the bar while the pointer is over the tool.
TEST_F(GuiTest, EveryStatusPaneFitsAndALongPromptIsShownWhole) {
  ASSERT_TRUE(Start());
  CloseSplash();
  Pump(20);
  wxStatusBar* bar = Frame()->GetStatusBar();
  const int width = bar->GetClientSize().x;
  ASSERT_LE(width, 900);
  platform::Notifier::Instance().Post(Frame()->PostTarget(), msg::WM_PROGRESS_START, 4);
  platform::Notifier::Instance().Post(Frame()->PostTarget(), msg::WM_SHOW_BID_COUNT, 100000);
  ASSERT_TRUE(PumpUntil([] { return Frame()->ProgressBar() && Frame()->PaneText(2) == "100000 bids"; }));
  Pump(10);
  wxRect message;
  ASSERT_TRUE(bar->GetFieldRect(0, message));
  EXPECT_GE(message.width + 4, kMessagePaneLeast);
  for (int pane = 1; pane < kPaneCount; ++pane) {
    wxRect rect;
    ASSERT_TRUE(bar->GetFieldRect(pane, rect));
    EXPECT_LE(rect.GetRight(), width) << "pane " << pane;
    if (pane == kProgressPane) continue;
    const std::string text = pane == kBidCountPane ? "100000 bids" : WidestPaneText(pane);
    // The text and a gap before the next pane's.
    EXPECT_GE(rect.width, bar->GetTextExtent(wxString::FromUTF8(text)).x + 8) << text;
  }
  wxRect gaugePane;
  ASSERT_TRUE(bar->GetFieldRect(kProgressPane, gaugePane));
  const wxRect gauge = Frame()->ProgressBar()->GetRect();
  EXPECT_TRUE(Frame()->ProgressBar()->IsShownOnScreen());
  EXPECT_GE(gauge.width, kProgressPaneMin - 8);
  EXPECT_GE(gauge.x, gaugePane.x);
  EXPECT_LE(gauge.GetRight(), std::min(gaugePane.GetRight(), width));

  // The pointer over "New Keywords Wizard" on the tool bar: its prompt, drawn whole.
  wxToolBar* tools = Frame()->GetToolBar();
  const std::string prompt = "Use Keyword Wizard to build a new file with keywords.";
  ASSERT_GT(bar->GetTextExtent(prompt).x, message.width);
  wxUIActionSimulator user;
  bool found = false;
  for (int x = 2; x < tools->GetClientSize().x && !found; x += 6) {
    user.MouseMove(tools->ClientToScreen(wxPoint(x, tools->GetClientSize().y / 2)));
    found = PumpUntil([&] { return Frame()->PaneText(0) == prompt; }, 3);
  }
  ASSERT_TRUE(found) << "no tool showed the prompt";
  EXPECT_TRUE(Frame()->MessageSpansStatusBar());
  EXPECT_FALSE(Frame()->ProgressBar()->IsShown());
  Pump(10);
  bar->Update();
  const wxImage drawn = Grab(bar, wxRect(wxPoint(0, 0), bar->GetClientSize()));
  const int textEnd = RightmostTextColumn(drawn);
  EXPECT_GT(textEnd, message.GetRight());
  EXPECT_NEAR(textEnd, message.x + 3 + bar->GetTextExtent(prompt).x, 8);

  // The pointer away: the panes again.
  user.MouseMove(RowsWindowOf(Frame()->View())->GetScreenRect().GetPosition() + wxPoint(300, 200));
  ASSERT_TRUE(PumpUntil([] { return !Frame()->MessageSpansStatusBar(); }));
  EXPECT_TRUE(Frame()->ProgressBar()->IsShown());
  Pump(10);
  bar->Update();
  wxRect errors;
  ASSERT_TRUE(bar->GetFieldRect(6, errors));
  EXPECT_GT(RightmostTextColumn(Grab(bar, wxRect(wxPoint(0, 0), bar->GetClientSize()))), errors.x);
}

// A document of `count` items that a start only arms (a start delay): nothing is sent
// anywhere.
void WriteDelayedDocument(const std::string& path, int count) {
  BumpList list;
  for (int i = 0; i < count; ++i) {
    Bump source;
    source.SetKeyword("keyword " + std::to_string(i));
    source.SetStartDelayEnabled(1);
    source.SetStartDelayMinutes(30);
    list.push_back(CreateBumpForEngine(29, source));
  }
  std::ofstream(path, std::ios::binary) << WriteBidList(list);
}

// The note of the commands that wait is read whole at the first-start size, where pane 0
// would cut it: it is drawn across the whole bar, as a long prompt is, while it is there,
// and the panes come back once nothing waits. With the status bar hidden it floats whole
// over the bottom left corner of the list, and goes when the bar is shown again or when
// nothing waits; the pointer onto it moves it to the other corner, once however many events
// it gives.
TEST_F(GuiTest, TheNoteOfWhatWaitsIsReadWholeAtTheFirstStartSizeAndWithoutTheStatusBar) {
  constexpr int kItems = 6 * CHalvoryView::kProgressItems / 20;
  const std::string path = folder_ + "/delayed.bid";
  // Started, each only arms its countdown: nothing is sent anywhere.
  WriteDelayedDocument(path, kItems);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  Pump(20);
  CHalvoryView* view = Frame()->View();
  wxStatusBar* bar = Frame()->GetStatusBar();
  ASSERT_LE(bar->GetClientSize().x, 900);  // the first-start size
  FloatingNote* floating = Frame()->WaitNoteOverList();
  ASSERT_NE(floating, nullptr);
  // The pointer onto a note: it moves to the other bottom corner, and back.
  {
    FloatingNote* over = new FloatingNote(Frame());
    over->Say("a note to move");
    Pump(10);
    const wxRect area = Frame()->GetClientRect();
    wxUIActionSimulator user;
    // Where the note is put, from the frame's corner: the window system may not have
    // moved it there yet when the pointer goes (the screen's answer would be the old place).
    const auto onTheNote = [&] {
      return Frame()->ClientToScreen(over->GetPosition()) + wxPoint(3, 3);
    };
    user.MouseMove(onTheNote());
    ASSERT_TRUE(PumpWithin([&] { return over->AtRight(); }));
    EXPECT_EQ(over->GetRect().GetRight(), area.GetRight());
    user.MouseMove(onTheNote());
    ASSERT_TRUE(PumpWithin([&] { return !over->AtRight(); }));
    EXPECT_EQ(over->GetRect().x, 0);
    // The pointer's entry and the motions that follow it, where the pointer rests, are one
    // move to the other corner, not a move each.
    const wxPoint pointer = over->GetScreenPosition() + wxPoint(3, 3);
    for (const wxEventType type : {wxEVT_ENTER_WINDOW, wxEVT_MOTION, wxEVT_MOTION, wxEVT_MOTION}) {
      wxMouseEvent event(type);
      event.SetPosition(over->ScreenToClient(pointer));
      event.SetEventObject(over);
      over->GetEventHandler()->ProcessEvent(event);
    }
    EXPECT_TRUE(over->AtRight());
    EXPECT_EQ(over->GetRect().GetRight(), area.GetRight());
    over->Destroy();
  }
  // The text drawn in `window`: where its darkest column ends.
  const auto drawnTo = [](wxWindow* window) {
    window->Update();
    return RightmostTextColumn(Grab(window, wxRect(wxPoint(0, 0), window->GetClientSize())));
  };
  // Refresh, given during Start All, waits for it; the start's slices are held still
  // meanwhile (a progress window holds the program's timers), away from the main window.
  Command(Frame(), cmd::kStartAll);
  Command(Frame(), cmd::kRefresh);
  {
    CProgressWnd hold(Frame(), "Holding", true);
    hold.Move(0, 0);
    const std::string note = view->WaitNote();
    EXPECT_EQ(note.rfind("Refresh waits for Start All, ", 0), 0u) << note;
    const int textWidth = bar->GetTextExtent(wxString::FromUTF8(note)).x;
    wxRect message;
    ASSERT_TRUE(bar->GetFieldRect(0, message));
    ASSERT_GT(textWidth, message.width) << "its pane would cut the note";
    EXPECT_EQ(Frame()->PaneText(0), note);
    EXPECT_TRUE(Frame()->MessageSpansStatusBar());
    EXPECT_FALSE(floating->IsShown());
    Pump(10);
    ASSERT_EQ(view->WaitNote(), note);
    EXPECT_NEAR(drawnTo(bar), message.x + 3 + textWidth, 8);

    // Without the status bar: over the list's bottom left corner, whole.
    Command(Frame(), cmd::kViewStatusBar);
    ASSERT_TRUE(PumpUntil([&] { return floating->IsShownOnScreen(); }));
    Pump(10);
    EXPECT_EQ(floating->Text(), note);
    const wxRect list = view->GetScreenRect(), at = floating->GetScreenRect();
    EXPECT_EQ(at.x, list.x);
    EXPECT_EQ(at.GetBottom(), list.GetBottom());
    EXPECT_LT(at.width, list.width);
    // Its text ends where the text's width says: the last column of pixels inside its
    // border that differ from its background.
    floating->Update();
    const wxImage drawn = Grab(floating, wxRect(wxPoint(0, 0), floating->GetClientSize()));
    const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK);
    int textEnd = -1;
    for (int x = 2; x + 2 < drawn.GetWidth(); ++x)
      for (int y = 2; y + 2 < drawn.GetHeight(); ++y)
        if (std::abs(drawn.GetRed(x, y) - background.Red()) + std::abs(drawn.GetGreen(x, y) - background.Green()) +
                std::abs(drawn.GetBlue(x, y) - background.Blue()) > 90) {
          textEnd = x;
          break;
        }
    EXPECT_NEAR(textEnd, 5 + floating->GetTextExtent(wxString::FromUTF8(note)).x, 4);

    // The bar back: the note is in it again, across it.
    Command(Frame(), cmd::kViewStatusBar);
    Pump(10);
    EXPECT_FALSE(floating->IsShown());
    EXPECT_EQ(Frame()->PaneText(0), note);
    EXPECT_TRUE(Frame()->MessageSpansStatusBar());
  }
  // Nothing waits once the refresh ran: the panes again, and no note without the bar.
  ASSERT_TRUE(PumpUntil([&] { return view->WaitNote().empty(); }));
  EXPECT_EQ(Frame()->PaneText(0), "");
  EXPECT_FALSE(Frame()->MessageSpansStatusBar());
  Command(Frame(), cmd::kViewStatusBar);
  Pump(10);
  EXPECT_FALSE(floating->IsShown());
  Command(Frame(), cmd::kViewStatusBar);
}

// A count pane holds its text in the bar's font, as counts change and again after the
// theme changed the font: a text shown again is measured again in the new font.
TEST_F(GuiTest, ACountPaneHoldsItsTextInTheBarsFontAlsoAfterAThemeChange) {
  ASSERT_TRUE(Start());
  CloseSplash();
  Pump(20);
  wxStatusBar* bar = Frame()->GetStatusBar();
  const platform::SinkId frame = Frame()->PostTarget();
  long errors = 0;
  // The count shown, then another pane's count after it, so that the first was taken.
  const auto show = [&](long count) {
    platform::Notifier::Instance().Post(frame, msg::WM_SHOW_BID_COUNT, count);
    platform::Notifier::Instance().Post(frame, msg::WM_SHOW_ERROR_COUNT, ++errors);
    const std::string text = CounterText(Counter::kBids, count);
    ASSERT_TRUE(PumpUntil([&] {
      return Frame()->PaneText(CounterPane(Counter::kInError)) ==
             CounterText(Counter::kInError, errors);
    }));
    EXPECT_EQ(Frame()->PaneText(kBidCountPane), text);
    wxRect pane;
    ASSERT_TRUE(bar->GetFieldRect(kBidCountPane, pane));
    EXPECT_GE(pane.width, bar->GetTextExtent(wxString::FromUTF8(text)).x + 8) << text;
  };
  for (const long count : {5L, 123456789L, 7L, 123456789L}) show(count);
  wxFont larger = bar->GetFont();
  larger.SetPointSize(larger.GetPointSize() * 2);
  bar->SetFont(larger);
  wxSysColourChangedEvent changed;
  changed.SetEventObject(bar);
  bar->GetEventHandler()->ProcessEvent(changed);
  for (const long count : {123456789L, 5L, 9876543210L}) show(count);
}

// The saved picture of --screenshot shows the window as it is: the gauge stands in the
// last pane, clear of the counters, after the window has taken the screen.
TEST_F(GuiTest, TheSavedPictureShowsTheGaugeInItsPane) {
  // The toolkit reads the screen once per process, as the program takes one picture per
  // run: the picture is taken in a run of this test program of its own.
  if (!std::getenv("HALVORY_PICTURE_RUN")) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string run = "HALVORY_PICTURE_RUN=1 '" + self +
                            "' --gtest_filter=GuiTest.TheSavedPictureShowsTheGaugeInItsPane";
    EXPECT_EQ(std::system(run.c_str()), 0) << "the picture's run failed";
    return;
  }
  const std::string path = folder_ + "/shown.bid";
  WriteDocument(path, 40);
  CommandLine line;
  line.profilePath = profilePath_;
  line.documentPath = path;
  line.screenshotPath = folder_ + "/window.png";
  started_ = GetHalvoryApp().InitInstance(line);
  ASSERT_TRUE(started_);
  ASSERT_TRUE(PumpUntil([] { return Frame() && Frame()->IsShown(); }));
  const platform::SinkId frame = Frame()->PostTarget();
  platform::Notifier::Instance().Post(frame, msg::WM_PROGRESS_START, 4);
  platform::Notifier::Instance().Post(frame, msg::WM_PROGRESS_POS, 4);
  // Where the panes and the gauge stand as the picture is taken (the window closes after).
  wxRect gaugePane, onTarget, offTarget, barOnScreen, frameOnScreen;
  wxColour fill;
  Frame()->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
    wxStatusBar* bar = Frame()->GetStatusBar();
    bar->GetFieldRect(kProgressPane, gaugePane);
    bar->GetFieldRect(3, onTarget);
    bar->GetFieldRect(4, offTarget);
    barOnScreen = bar->GetScreenRect();
    frameOnScreen = Frame()->GetScreenRect();
    wxGauge* gauge = Frame()->ProgressBar();
    // Its fill: the colour of the gauge that stands out most from the bar behind it.
    const wxImage own = Grab(gauge, wxRect(wxPoint(0, 0), gauge->GetClientSize()));
    int farthest = -1;
    for (int x = 0; x < own.GetWidth(); ++x) {
      for (int y = 0; y < own.GetHeight(); ++y) {
        const int distance = std::abs(own.GetRed(x, y) - own.GetRed(0, 0)) +
                             std::abs(own.GetGreen(x, y) - own.GetGreen(0, 0)) +
                             std::abs(own.GetBlue(x, y) - own.GetBlue(0, 0));
        if (distance <= farthest) continue;
        farthest = distance;
        fill = wxColour(own.GetRed(x, y), own.GetGreen(x, y), own.GetBlue(x, y));
      }
    }
    event.Skip();
  });
  CloseSplash();
  ASSERT_TRUE(PumpUntil([] { return Frame() == nullptr; }));
  wxImage picture;
  ASSERT_TRUE(picture.LoadFile(wxString::FromUTF8(line.screenshotPath), wxBITMAP_TYPE_PNG));
  // The window had taken the screen.
  EXPECT_EQ(picture.GetSize(), wxGetClientDisplayRect().GetSize());
  EXPECT_EQ(frameOnScreen.GetSize(), wxGetClientDisplayRect().GetSize());
  ASSERT_TRUE(fill.IsOk());

  // The gauge's colour in the bar's strip of the picture: within the gauge's pane only.
  const wxPoint barAt = barOnScreen.GetPosition() - frameOnScreen.GetPosition();
  int inPane = 0, elsewhere = 0;
  for (int y = barAt.y + gaugePane.y; y < barAt.y + gaugePane.GetBottom(); ++y) {
    for (int x = 0; x < picture.GetWidth(); ++x) {
      if (picture.GetRed(x, y) != fill.Red() || picture.GetGreen(x, y) != fill.Green() ||
          picture.GetBlue(x, y) != fill.Blue())
        continue;
      const int bx = x - barAt.x;
      (bx >= gaugePane.x && bx <= gaugePane.GetRight() ? inPane : elsewhere)++;
    }
  }
  EXPECT_GT(inPane, gaugePane.width / 2) << "the gauge is not drawn in its pane";
  EXPECT_EQ(elsewhere, 0) << "the gauge is drawn over other panes";
  EXPECT_GT(gaugePane.x, offTarget.GetRight());
  EXPECT_GT(offTarget.x, onTarget.GetRight());
}

// At its default width the "Activity Status" column shows a long failure whole after the
// countdown of a running item, its picture beside it.
TEST_F(GuiTest, TheStatusColumnShowsALongFailureWholeAfterItsCountdown) {
  const std::string path = folder_ + "/failed.bid";
  WriteDocument(path, 5);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  const auto item = view->Rows().ItemOf(2);
  item->SetStartDelayArmed(1);
  item->SetStatus(texts::kDomainNotFound);
  item->SetChanged(1);
  platform::Notifier::Instance().Post(view->Sink(), msg::WM_BUMP_DONE);
  const std::string shown = CellText(item->Snapshot(), kActivityStatusColumn);
  ASSERT_NE(shown.find("   " + std::string(texts::kDomainNotFound)), std::string::npos);
  ASSERT_TRUE(PumpUntil([&] { return view->Rows().Text(2, kActivityStatusColumn) == shown; }));
  // The column in view, as a user scrolls to it.
  const int position = view->PositionOf(kActivityStatusColumn);
  wxRect cell;
  ASSERT_TRUE(view->GetSubItemRect(2, position, cell));
  int unit = 1, unused = 1;
  view->GetScrollPixelsPerUnit(&unit, &unused);
  view->Scroll((cell.x - 20) / std::max(unit, 1), -1);
  Pump(20);
  view->Update();
  ASSERT_TRUE(view->GetSubItemRect(2, position, cell));
  ASSERT_GE(cell.x, 0);
  ASSERT_LE(cell.GetRight(), view->GetClientSize().x);
  const int textEnd = RightmostTextColumn(Grab(view, cell));
  const int textWidth = view->GetTextExtent(wxString::FromUTF8(shown)).x;
  // The whole text is drawn after the picture, and ends inside the cell.
  EXPECT_GE(textEnd, 34 + textWidth) << "the text is cut";
  EXPECT_LT(textEnd, cell.width - 2);
}

// A plain click leaves its row alone selected, whatever the keys did before: End selects
// the last row, Ctrl+Home takes only the focus back to the top (the last row, now off
// screen, stays selected), and a click on the top row then selects it alone; a double click
// there edits it alone. In every view mode.
TEST_F(GuiTest, APlainClickSelectsItsRowAloneAfterTheKeysMovedOnlyTheFocus) {
  const std::string path = folder_ + "/click.bid";
  WriteDocument(path, 60);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  for (const auto& item : Doc().GetBidList()) item->SetBidMax(2.0);
  Pump(20);
  const auto bidMaxOf = [&](int id) {
    for (const auto& item : Doc().GetBidList())
      if (item->GetItemId() == id) return item->GetBidMax();
    return -1.0;
  };
  wxUIActionSimulator user;
  double typed = 3.0;
  int sheets = 0;
  DialogScript script([&](wxDialog* dialog) {
    auto* sheet = dynamic_cast<BidPS*>(dialog);
    ASSERT_NE(sheet, nullptr);
    auto* bidMax = static_cast<wxTextCtrl*>(sheet->Page(kSheetStandard)->FindWindow(1013));
    bidMax->SetValue(wxString::Format("%.2f", typed));
    Click(sheet, wxID_OK);
  });
  for (const int mode :
       {cmd::kViewDetails, cmd::kViewLargeIcons, cmd::kViewSmallIcons, cmd::kViewList}) {
    SCOPED_TRACE(mode);
    Command(Frame(), mode);
    Pump(10);
    const bool details = mode == cmd::kViewDetails;
    IconRowsWindow* icons = view->IconRows();
    wxWindow& list = details ? static_cast<wxWindow&>(*view) : *icons;
    wxWindow* keysTo = details ? RowsWindowOf(view) : icons;
    const auto focusRow = [&] {
      return details ? view->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED)
                     : icons->Focus();
    };
    // The rows each way shows selected: the list's own in Details.
    const auto selectedCount = [&] {
      return details ? view->GetSelectedItemCount() : view->Rows().SelectedCount();
    };
    const int top = view->Rows().Row(0).itemId;
    const int last = view->Rows().Row(view->Rows().Count() - 1).itemId;
    const auto endThenCtrlHome = [&] {
      keysTo->SetFocus();
      ASSERT_TRUE(PumpUntil([&] {
        wxWindow* focus = wxWindow::FindFocus();
        return focus && (focus == &list || list.IsDescendant(focus));
      }));
      user.Char(WXK_END);
      ASSERT_TRUE(PumpUntil([&] { return SelectedIds(view) == std::vector<int>{last}; }));
      user.Char(WXK_HOME, wxMOD_CONTROL);
      ASSERT_TRUE(PumpUntil([&] { return focusRow() == 0; }));
      Pump(5);
      ASSERT_EQ(SelectedIds(view), std::vector<int>{last});
    };
    const wxPoint onTop =
        details ? RowTextOnScreen(view, 0) : icons->ClientToScreen(LabelOf(icons, 0));

    endThenCtrlHome();
    ClickAt(user, onTop);
    ASSERT_TRUE(PumpUntil([&] { return view->Rows().Selected(0); }));
    Pump(5);
    EXPECT_EQ(selectedCount(), 1);
    EXPECT_EQ(SelectedIds(view), std::vector<int>{top});

    // A right click there does the same before its menu opens.
    endThenCtrlHome();
    int menus = 0;
    const auto onMenu = [&](wxMenuEvent&) {
      ++menus;
      list.CallAfter([] { wxUIActionSimulator().Char(WXK_ESCAPE); });
    };
    list.Bind(wxEVT_MENU_OPEN, onMenu);
    user.MouseMove(onTop + wxPoint(details ? 15 : 6, 0));
    user.MouseClick(wxMOUSE_BTN_RIGHT);
    EXPECT_TRUE(PumpUntil([&] { return menus == 1; }));
    Pump(10);
    list.Unbind(wxEVT_MENU_OPEN, onMenu);
    EXPECT_EQ(selectedCount(), 1);
    EXPECT_EQ(SelectedIds(view), std::vector<int>{top});

    // Bid Properties from a double click (away from the clicks, so they stay apart)
    // asks nothing and edits the top row alone.
    endThenCtrlHome();
    typed += 0.25;
    user.MouseMove(onTop + wxPoint(details ? 30 : 12, 0));
    user.MouseDblClick();
    ASSERT_TRUE(PumpUntil([&] { return bidMaxOf(top) == typed; }));
    Pump(5);
    EXPECT_TRUE(prompter_->asked.empty()) << prompter_->asked.front();
    EXPECT_EQ(script.shown, ++sheets);
    EXPECT_DOUBLE_EQ(bidMaxOf(last), 2.0);
    EXPECT_EQ(SelectedIds(view), std::vector<int>{top});
  }
  for (const auto& item : Doc().GetBidList()) {
    if (item->GetItemId() != view->Rows().Row(0).itemId) {
      EXPECT_DOUBLE_EQ(item->GetBidMax(), 2.0);
    }
  }
  Doc().SetModifiedFlag(false);
}


// The list's header, above the rows.
wxWindow* HeaderOf(CHalvoryView* view) {
  for (wxWindow* child : view->GetChildren())
    if (child != view->IconRows() && child != RowsWindowOf(view)) return child;
  return nullptr;
}

// A real drag of the border between "Keywords" and "Rank" to the window's left edge
// stops at the least width, never below it at any step, and clicks on the border after
// it never take the column below it either; the border stays where a press takes it
// again, and a drag back widens the column. No press sorts the list.
TEST_F(GuiTest, AColumnDraggedToTheLeftEdgeCanBeWidenedAgain) {
  const std::string path = folder_ + "/narrow.bid";
  WriteDocument(path, 12);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  wxWindow* header = HeaderOf(view);
  ASSERT_NE(header, nullptr);
  Pump(20);
  const int keywords = view->PositionOf(kKeywordsColumn);
  ASSERT_EQ(keywords, 0);
  const int rank = view->GetColumnWidth(view->PositionOf(1));
  std::vector<int> order;
  for (int row = 0; row < view->Rows().Count(); ++row) order.push_back(view->Rows().Row(row).itemId);
  const auto unsorted = [&] {
    for (int row = 0; row < view->Rows().Count(); ++row)
      if (view->Rows().Row(row).itemId != order[static_cast<size_t>(row)]) return false;
    return true;
  };

  wxUIActionSimulator user;
  const int y = header->GetClientSize().y / 2;
  const auto borderOnScreen = [&] {
    return header->ClientToScreen(wxPoint(view->GetColumnWidth(keywords), y));
  };
  std::vector<int> seen;  // the column's width after each step of the drag
  const wxPoint start = borderOnScreen();
  user.MouseMove(start);
  Pump(3);
  user.MouseDown();
  Pump(3);
  const int leftEdge = Frame()->GetScreenPosition().x;
  for (int x = start.x - 20; x > leftEdge - 20; x -= 20) {
    user.MouseMove(wxPoint(std::max(x, leftEdge), start.y));
    Pump(3);
    seen.push_back(view->GetColumnWidth(keywords));
  }
  user.MouseUp();
  Pump(10);
  seen.push_back(view->GetColumnWidth(keywords));
  ASSERT_GT(seen.size(), 5u);
  for (size_t step = 0; step < seen.size(); ++step)
    EXPECT_GE(seen[step], kMinColumnWidth) << "step " << step;
  EXPECT_LT(view->GetColumnWidth(keywords), 20);  // the drag did reach the edge
  EXPECT_EQ(view->GetColumnWidth(view->PositionOf(1)), rank);

  // Clicks that take the border at the left of where it stands, without a move between
  // press and release, as a user who tries to grab a thin column does: the toolkit makes
  // the column as wide as the press was far from its left edge, narrower at each click,
  // down to nothing. After every click it is at least the least width. (The clicks
  // alternate between two heights of the header, so no two of them make a double-click.)
  ASSERT_GT(header->GetClientSize().y, 16);
  for (int click = 0; click < 5; ++click) {
    const int x = std::max(view->GetColumnWidth(keywords) - 2, 0);
    user.MouseMove(header->ClientToScreen(wxPoint(x, click % 2 == 0 ? 4 : 16)));
    Pump(3);
    user.MouseClick();
    Pump(10);
    EXPECT_GE(view->GetColumnWidth(keywords), kMinColumnWidth) << "click " << click;
  }
  const int narrowed = view->GetColumnWidth(keywords);

  // The border is grabbed where it stands and dragged back out.
  const wxPoint back = borderOnScreen();
  user.MouseMove(back);
  Pump(3);
  user.MouseDown();
  Pump(3);
  for (int step = 1; step <= 6; ++step) {
    user.MouseMove(back + wxPoint(20 * step, 0));
    Pump(3);
  }
  user.MouseUp();
  Pump(10);
  EXPECT_GE(view->GetColumnWidth(keywords), narrowed + 100);
  EXPECT_TRUE(unsorted());
}

// A click on the "Bid Max" heading sorts the rows in place: the items that were selected
// (by a click and a Ctrl+click) are selected after it, no others, the focus stays with
// its item and on screen, and the commands on the selection stay at hand.
TEST_F(GuiTest, AHeaderClickSortKeepsTheSelectionWithItsItems) {
  const std::string path = folder_ + "/sorted.bid";
  {
    BumpList list;
    for (int i = 0; i < 60; ++i) {
      Bump source;
      source.SetKeyword("keyword " + std::to_string(100 + i));
      source.SetDomain("example.test");
      source.SetBidMax(1.0 + (i * 7) % 60);  // every maximum once, in a scrambled order
      list.push_back(CreateBumpForEngine(29, source));
    }
    std::ofstream(path, std::ios::binary) << WriteBidList(list);
  }
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  wxWindow* header = HeaderOf(view);
  ASSERT_NE(header, nullptr);
  Pump(20);
  wxUIActionSimulator user;
  // Row 2, then Ctrl+click on the row whose item has the least maximum: the focus row,
  // which the sort takes to the far end of the list.
  int least = 0;
  for (int row = 0; row < view->Rows().Count(); ++row)
    if (view->Rows().Row(row).item.bidMax < view->Rows().Row(least).item.bidMax) least = row;
  ASSERT_TRUE(least != 2 && least < view->GetCountPerPage()) << least;
  ClickAt(user, RowTextOnScreen(view, 2));
  user.KeyDown(WXK_CONTROL);
  ClickAt(user, RowTextOnScreen(view, least));
  user.KeyUp(WXK_CONTROL);
  const std::vector<int> ids = {view->Rows().Row(2).itemId, view->Rows().Row(least).itemId};
  const auto sorted = [](std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  ASSERT_TRUE(PumpUntil([&] { return sorted(SelectedIds(view)) == sorted(ids); }));
  ASSERT_EQ(view->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED), least);
  const int focusedId = view->Rows().Row(least).itemId;

  const int bidMax = view->PositionOf(10);
  int x = 0;
  for (int p = 0; p < bidMax; ++p) x += view->GetColumnWidth(p);
  ClickAt(user, header->ClientToScreen(wxPoint(x + view->GetColumnWidth(bidMax) / 2,
                                               header->GetClientSize().y / 2)));
  ASSERT_TRUE(PumpUntil([&] { return view->Rows().Row(0).item.bidMax == 60.0; }));
  Pump(10);
  EXPECT_EQ(sorted(SelectedIds(view)), sorted(ids));
  EXPECT_EQ(view->GetSelectedItemCount(), 2);
  const long focus = view->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  ASSERT_GE(focus, 0);
  EXPECT_EQ(view->Rows().Row(static_cast<int>(focus)).itemId, focusedId);
  EXPECT_EQ(focus, view->Rows().Count() - 1);
  EXPECT_GE(focus, view->GetTopItem());
  EXPECT_LT(focus, view->GetTopItem() + view->GetCountPerPage());
  const CommandContext context = view->GetCommandContext();
  for (const int command : {cmd::kDeleteBid, cmd::kBidProperties, cmd::kStartSelected})
    EXPECT_TRUE(IsCommandEnabled(command, context)) << command;
}

// Clicks the heading of a display column as the user does.
void ClickHeading(wxUIActionSimulator& user, CHalvoryView* view, int position) {
  wxWindow* header = HeaderOf(view);
  ASSERT_NE(header, nullptr);
  int x = 0;
  for (int p = 0; p < position; ++p) x += view->GetColumnWidth(p);
  ClickAt(user, header->ClientToScreen(wxPoint(x + view->GetColumnWidth(position) / 2,
                                               header->GetClientSize().y / 2)));
}

// With no row chosen, a header click sorts and leaves the view where it stood: at the
// top, and scrolled down into the list.
TEST_F(GuiTest, AHeaderClickWithNothingSelectedLeavesTheViewWhereItIs) {
  const std::string path = folder_ + "/unselected.bid";
  {
    BumpList list;
    for (int i = 0; i < 400; ++i) {
      Bump source;
      source.SetKeyword("keyword " + std::to_string(i));
      source.SetDomain("example.test");
      source.SetBidMax(1.0 + i);
      list.push_back(CreateBumpForEngine(29, source));
    }
    std::ofstream(path, std::ios::binary) << WriteBidList(list);
  }
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  ASSERT_EQ(view->GetSelectedItemCount(), 0);
  wxUIActionSimulator user;
  // "Keywords", the sort column, then "Bid Max": two headings, so the clicks are not
  // taken for a double click.
  for (const auto& [top, column] : {std::pair{0L, kKeywordsColumn}, std::pair{150L, 10}}) {
    if (top > 0) {
      view->EnsureVisible(view->GetItemCount() - 1);
      view->EnsureVisible(top);
      ASSERT_TRUE(PumpUntil([&] { return view->GetTopItem() == top; })) << view->GetTopItem();
    }
    const std::string first = view->Rows().Text(0, kKeywordsColumn);
    ClickHeading(user, view, view->PositionOf(column));
    ASSERT_TRUE(PumpUntil([&] { return view->Rows().Text(0, kKeywordsColumn) != first; })) << top;
    Pump(20);
    EXPECT_EQ(view->GetTopItem(), top);
    EXPECT_EQ(view->GetSelectedItemCount(), 0);
  }
}

// One turn of the toolkit's loop: the sources due then run, each once (a timer started by
// one of them runs in a later turn), waiting for one when none is due.
void OneTurn() {
  using Iterate = int (*)(void* context, int mayBlock);
  static const auto iterate =
      reinterpret_cast<Iterate>(::dlsym(RTLD_DEFAULT, "g_main_context_iteration"));
  ASSERT_NE(iterate, nullptr);
  iterate(nullptr, 1);
}

// A header click on more rows than are sorted in place: the rows come out in the order
// of a plain sort, exactly the rows of the items selected before are selected, and the
// rules read the kept selection.
TEST_F(GuiTest, AHeaderClickOnManyRowsSortsAsideAndKeepsTheSelectionWithItsItems) {
  const std::string path = folder_ + "/many-sorted.bid";
  const int count = CHalvoryView::kSortAsideRows + 500;
  WriteDocument(path, count);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  std::set<int> ids;
  for (int row = 0; row < count; row += 3) {
    view->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ids.insert(view->Rows().Row(row).itemId);
  }
  ASSERT_EQ(view->GetCommandContext().selectedRowCount, static_cast<int>(ids.size()));
  wxUIActionSimulator user;
  const int position = view->PositionOf(kKeywordsColumn);
  const std::string first = view->Rows().Text(0, kKeywordsColumn);
  // Until the new order is in place the old rows stay on screen: every paint meanwhile
  // draws them as they were.
  wxWindow* rowsWindow = HeaderAndRows(view).second;
  const wxRect all(wxPoint(0, 0), rowsWindow->GetClientSize());
  rowsWindow->Refresh();
  view->Update();
  const wxImage before = Grab(rowsWindow, all);
  ClickHeading(user, view, position);
  ASSERT_TRUE(PumpUntil([&] { return view->Sorting(); }, 2000));
  int painted = 0;
  while (view->Sorting() && view->Rows().Text(0, kKeywordsColumn) == first) {
    rowsWindow->Refresh();
    view->Update();
    ASSERT_TRUE(SamePixels(Grab(rowsWindow, all), before)) << "paint " << painted;
    ++painted;
    OneTurn();
  }
  EXPECT_GT(painted, 0);
  ASSERT_TRUE(PumpUntil([&] { return view->Rows().Text(0, kKeywordsColumn) != first; }, 2000));
  EXPECT_FALSE(SamePixels(Grab(rowsWindow, all), before));
  BidRows plain;
  plain.Rebuild(Doc().GetBidList());
  plain.Sort(kKeywordsColumn, false);
  int listed = 0;
  for (int row = 0; row < count; ++row) {
    ASSERT_EQ(view->Rows().Row(row).itemId, plain.Row(row).itemId) << row;
    const bool selected = view->GetItemState(row, wxLIST_STATE_SELECTED) != 0;
    ASSERT_EQ(selected, ids.count(view->Rows().Row(row).itemId) > 0) << row;
    listed += selected;
  }
  EXPECT_EQ(listed, static_cast<int>(ids.size()));
  EXPECT_EQ(view->GetCommandContext().selectedRowCount, static_cast<int>(ids.size()));
  const std::vector<int> selectedIds = SelectedIds(view);
  EXPECT_EQ(std::set<int>(selectedIds.begin(), selectedIds.end()), ids);
  // A plain click then selects its row alone, in the rows and in the rules.
  ClickAt(user, RowTextOnScreen(view, 1));
  ASSERT_TRUE(PumpUntil([&] { return view->GetCommandContext().selectedRowCount == 1; }));
  EXPECT_EQ(view->GetSelectedItemCount(), 1);
  EXPECT_EQ(SelectedIds(view), std::vector<int>{view->Rows().Row(1).itemId});
}


// A click on a row given after a Delete that waits behind a walk comes after the Delete:
// the Delete takes the row selected when it was given, and the click then chooses nothing
// of the rows built again without it (its row named another item).
TEST_F(GuiTest, AClickOnARowGivenAfterAWaitingDeleteComesAfterIt) {
  const std::string path = folder_ + "/click-after-delete.bid";
  const int count = 3 * CHalvoryView::kSortAsideRows;
  WriteDocument(path, count);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  ClickRowNow(view, 1, false, false);
  ASSERT_TRUE(PumpUntil([&] { return view->Rows().SelectedCount() == 1; }));
  const int chosen = view->Rows().Row(1).itemId;
  const int clicked = view->Rows().Row(4).itemId;
  // A walk in its slices, then the Delete behind it, then the click.
  ASSERT_TRUE(view->OnCommand(cmd::kSetAllInactive));
  prompter_->answers = {wxYES};
  view->OnCommand(cmd::kDeleteBid);
  ClickRowNow(view, 4, false, false);
  ASSERT_TRUE(PumpUntil([&] {
    return static_cast<int>(Doc().GetBidList().size()) == count - 1 && !view->Sorting() &&
           view->WaitNote().empty();
  }));
  Pump(20);
  ASSERT_EQ(prompter_->asked.size(), 1u);
  std::set<int> left;
  for (const auto& item : Doc().GetBidList()) left.insert(item->GetItemId());
  EXPECT_EQ(left.count(chosen), 0u) << "the row selected when the Delete was given";
  EXPECT_EQ(left.count(clicked), 1u) << "the row clicked after it";
}

// The view's own minute timers (automation and autosave) kept still for the life of a scope,
// so that a test that gives the minutes itself counts them, however long it runs.
class MinutesGivenByTheTest : public wxEventFilter {
 public:
  explicit MinutesGivenByTheTest(const wxEvtHandler* view) : view_(view) {
    wxEvtHandler::AddFilter(this);
  }
  ~MinutesGivenByTheTest() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_TIMER) return Event_Skip;
    const wxTimer& timer = static_cast<wxTimerEvent&>(event).GetTimer();
    return timer.GetOwner() == view_ && timer.GetInterval() == CHalvoryView::kTickMs
               ? Event_Processed
               : Event_Skip;
  }

 private:
  const wxEvtHandler* view_;
};

// A header click on many rows is an input like any other: given while Set All To goes on,
// it waits for the walk, and the inputs given after it (a command, a state click, a
// command that follows the walks, the autosave's and a close's turn, Refresh, another
// header click) wait for it in the run's queue, said in the status bar's note, while the
// rows stay on screen in their old order until the new one is in place and the view's own
// work goes on (the rows' update shows what the workers reported; the minute follows the
// walks). Each comes after it, in the order given, and every item ends as those inputs
// one after another leave it.
TEST_F(GuiTest, InputsGivenDuringASortAsideWaitForItAndComeAfterInTheirOrder) {
  const std::string path = folder_ + "/held-by-the-sort.bid";
  const int count = CHalvoryView::kSortAsideRows + 500;
  WriteDocument(path, count);
  const auto file = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string written = file();
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  // The minutes are the test's: on a loaded machine it runs for minutes.
  const MinutesGivenByTheTest minutes(view);
  Pump(20);
  const BidList& items = Doc().GetBidList();
  const std::shared_ptr<Bump> armed = items[7];
  armed->SetStartDelayArmed(1);
  const int countdown = armed->Snapshot().automationCountdown;
  // The hour's last autosave tick but one.
  for (int minute = 1; minute < 60; ++minute) view->OnAutosaveTick();
  const auto inState = [&](ItemState state) {
    return std::count_if(items.begin(), items.end(),
                         [state](const auto& item) { return item->GetState() == state; });
  };
  // A walk in its slices: Set All To takes at most 20 000 items a slice.
  ASSERT_TRUE(view->OnCommand(cmd::kSetAllInactive));
  ASSERT_LT(inState(ItemState::Inactive), count);
  const int clicked = view->Rows().Row(3).itemId;
  std::vector<int> order;
  for (int row = 0; row < count; ++row) order.push_back(view->Rows().Row(row).itemId);
  view->SortByColumn(view->PositionOf(kKeywordsColumn));
  ASSERT_TRUE(view->Sorting());
  EXPECT_EQ(view->WaitNote().rfind("Sort by Keywords waits for Set All To Inactive", 0), 0u)
      << view->WaitNote();

  // What a worker reports: the rows' update is due.
  for (int i = 0; i < count; i += 100) {
    items[static_cast<size_t>(i)]->SetStatusCode(StatusCode::OnTarget);
    items[static_cast<size_t>(i)]->SetStatus("reported");
  }
  std::vector<std::string> ran;
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"a burst of the rows' update", [&] { view->UpdateItems(); }},
      {"the minute", [&] { view->OnAutomationTick(); }},
      {"Set All To Watch", [&] { view->OnCommand(cmd::kSetAllWatch); }},
      {"a state click", [&] { view->ToggleItemState(3); }},
      {"a command that follows the walks",
       [&] { view->Follow([&] { ran.push_back("followed: " + std::to_string(inState(ItemState::Watch))); }); }},
      {"the autosave's sixtieth tick", [&] { view->OnAutosaveTick(); }},
      {"a close",
       [&] { EXPECT_TRUE(view->FollowEdits([&] { ran.push_back("closed"); })); }},
      {"Refresh", [&] { view->OnCommand(cmd::kRefresh); }},
      {"a header click", [&] { view->SortByColumn(view->PositionOf(kKeywordsColumn)); }},
  };
  for (const auto& [name, call] : calls) call();
  EXPECT_NE(view->WaitNote().find("Set All To Watch"), std::string::npos) << view->WaitNote();
  // Until the new order is in place: the rows in their old order, nothing given after the
  // click begun, the file as it was.
  bool noted = false;
  int turns = 0;
  while (view->Sorting() && view->Rows().Row(0).itemId == order.front()) {
    ASSERT_EQ(inState(ItemState::Watch), 0) << "turn " << turns;
    ASSERT_TRUE(ran.empty()) << "turn " << turns;
    ASSERT_TRUE(file() == written) << "turn " << turns;
    ASSERT_EQ(view->Rows().Row(count - 1).itemId, order.back()) << "turn " << turns;
    // Once the walk before it is done, what waits is said to wait for the sort.
    noted = noted || view->WaitNote().find("wait for Sort by Keywords") != std::string::npos;
    OneTurn();
    ++turns;
  }
  EXPECT_TRUE(noted) << view->WaitNote();
  // Back in the order they came: the sort, Set All To Watch, the click (Watch to Inactive),
  // the command, the save of what they left, the close, the rows built again, the second
  // sort (A to Z); the minute too.
  ASSERT_TRUE(PumpUntil([&] { return !view->Sorting() && !view->WalksGoOn() && ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"followed: " + std::to_string(count - 1), "closed"}));
  for (const auto& item : items)
    EXPECT_EQ(item->GetState(),
              item->GetItemId() == clicked ? ItemState::Inactive : ItemState::Watch);
  EXPECT_EQ(armed->Snapshot().automationCountdown, countdown - 1);
  EXPECT_TRUE(file() != written);
  EXPECT_EQ(view->Rows().Count(), count);
  BidRows plain;
  plain.Rebuild(items);
  plain.Sort(kKeywordsColumn, true);
  for (int row = 0; row < count; row += 97)
    ASSERT_EQ(view->Rows().Row(row).itemId, plain.Row(row).itemId) << row;
  EXPECT_TRUE(PumpUntil([&] {
    for (int row = 0; row < count; row += 100)
      if (view->Rows().Text(row, kActivityStatusColumn) != view->Rows().ItemOf(row)->GetStatus())
        return false;
    return true;
  }));
  EXPECT_EQ(view->WaitNote(), "");

  // With nothing but the sort to wait for, the autosave's sixtieth tick saves at once and a
  // close goes on at once (a sort changes nothing a save writes); a command that follows
  // the walks waits for the sort.
  items[1]->SetKeyword("saved while the rows are sorted aside");
  Doc().SetModifiedFlag();
  for (int minute = 1; minute < 60; ++minute) view->OnAutosaveTick();
  const std::string saved = file();
  view->SortByColumn(view->PositionOf(kKeywordsColumn));
  ASSERT_TRUE(view->Sorting());
  view->OnAutosaveTick();
  EXPECT_TRUE(file() != saved);
  EXPECT_FALSE(view->FollowEdits([] {}));
  bool followed = false;
  view->Follow([&] { followed = true; });
  while (view->Sorting()) {
    ASSERT_FALSE(followed);
    OneTurn();
  }
  ASSERT_TRUE(PumpUntil([&] { return followed; }));
}

// Clicks with Shift and Ctrl and Shift with the keys choose in Details as in every view
// mode: a Shift click or key selects the rows from the anchor (the last row clicked alone or
// with Ctrl) to the new focus, and those alone; Ctrl flips a row, Ctrl+Space the focus row,
// and Space chooses the focus row alone. After each, the rows keep
// exactly those rows, and the rules count them.
TEST_F(GuiTest, ShiftAndCtrlGesturesChooseFromTheAnchorInDetails) {
  const std::string path = folder_ + "/gestures.bid";
  WriteDocument(path, 300);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  wxUIActionSimulator user;
  const auto ids = [&](std::vector<int> rows) {
    std::vector<int> wanted;
    for (const int row : rows) wanted.push_back(view->Rows().Row(row).itemId);
    return wanted;
  };
  const auto range = [](int from, int to) {
    std::vector<int> rows;
    for (int row = from; row <= to; ++row) rows.push_back(row);
    return rows;
  };
  const auto same = [&](const char* step, const std::vector<int>& rows) {
    ASSERT_TRUE(PumpUntil([&] { return SelectedIds(view) == ids(rows); }))
        << step << ": " << view->Rows().SelectedCount() << " selected";
    EXPECT_EQ(view->GetCommandContext().selectedRowCount, static_cast<int>(rows.size())) << step;
  };
  const auto clickWith = [&](long row, int key) {
    if (key) user.KeyDown(key);
    ClickAt(user, RowTextOnScreen(view, row));
    if (key) user.KeyUp(key);
  };
  clickWith(2, 0);
  same("a click", {2});
  clickWith(8, WXK_SHIFT);
  same("a Shift click", range(2, 8));
  clickWith(5, WXK_CONTROL);
  same("a Ctrl click", {2, 3, 4, 6, 7, 8});
  // From the Ctrl click's row to this one, and those alone.
  clickWith(4, WXK_SHIFT);
  same("a Shift click from the Ctrl click", range(4, 5));
  RowsWindowOf(view)->SetFocus();
  user.Char(WXK_DOWN, wxMOD_SHIFT);
  same("Shift+Down", {5});
  user.Char(WXK_END, wxMOD_SHIFT);
  same("Shift+End", range(5, 299));
  user.Char(WXK_UP, wxMOD_CONTROL);
  user.Char(WXK_SPACE, wxMOD_CONTROL);
  same("Ctrl+Up and Ctrl+Space", [&] {
    std::vector<int> rows = range(5, 299);
    rows.erase(rows.end() - 2);
    return rows;
  }());
  user.Char(WXK_UP, wxMOD_CONTROL);
  user.Char(WXK_SPACE);
  same("Ctrl+Up and Space", {297});
  user.Char(WXK_HOME);
  same("Home", {0});
  EXPECT_EQ(view->Rows().Cursor(), (RowCursor{.focus = 0, .anchor = 0}));
}

// A Ctrl, Shift or plain click on a row in the turn that puts a header click's sort of many
// rows in place selects what the same click selects later: Ctrl flips the row, Shift selects
// the rows from the anchor to it alone, a plain click the row alone; the rows keep it and the
// rules count it. The click goes through the rows window's own handlers at once after the
// sort, to a row far from the top, the focus near it.
TEST_F(GuiTest, AClickRightAfterASortOfManyRowsSelectsWhatItSelectsLater) {
  const std::string path = folder_ + "/sorted-click.bid";
  const int count = 3 * CHalvoryView::kSortAsideRows;
  WriteDocument(path, count);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  const auto click = [&](long row, bool ctrl, bool shift) { ClickRowNow(view, row, ctrl, shift); };
  struct Case {
    const char* name;
    bool ctrl;
    bool shift;
  };
  for (const Case& c :
       {Case{"Ctrl", true, false}, Case{"Shift", false, true}, Case{"plain", false, false}}) {
    // Every other row selected, scattered by the sort.
    view->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    std::set<int> ids;
    for (int row = 0; row < count; row += 2) {
      view->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
      ids.insert(view->Rows().Row(row).itemId);
    }
    view->SetItemState(1, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    ASSERT_TRUE(PumpUntil([&] {
      return view->GetCommandContext().selectedRowCount == static_cast<int>(ids.size());
    })) << c.name;
    view->SortByColumn(view->PositionOf(kKeywordsColumn));
    while (view->Sorting()) OneTurn();
    const long clicked = count - 3;
    view->EnsureVisible(clicked);
    view->SetItemState(clicked - 5, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    std::set<int> expected = ids;
    const int item = view->Rows().Row(static_cast<int>(clicked)).itemId;
    if (c.ctrl) {
      if (!expected.erase(item)) expected.insert(item);
    } else if (c.shift) {
      const RowCursor cursor = view->Rows().Cursor();
      const long anchor = cursor.anchor >= 0 ? cursor.anchor : cursor.focus;
      expected.clear();
      for (long row = std::min(anchor, clicked); row <= std::max(anchor, clicked); ++row)
        expected.insert(view->Rows().Row(static_cast<int>(row)).itemId);
    } else {
      expected = {item};
    }
    click(clicked, c.ctrl, c.shift);
    ASSERT_TRUE(PumpUntil([&] { return !view->TakingShiftRange() && !view->WalksGoOn(); }))
        << c.name;
    const std::vector<int> kept = SelectedIds(view);
    EXPECT_EQ(std::set<int>(kept.begin(), kept.end()), expected) << c.name;
    EXPECT_EQ(view->GetCommandContext().selectedRowCount, static_cast<int>(expected.size()))
        << c.name;
  }
}

// A Shift click or key, a plain key and Space in the turn that puts a header click's sort of
// many rows in place leave selected exactly what the same input leaves a while after it: in
// the rows the commands act on, from the anchor (set by a Ctrl click before the sort), for a
// selection of fewer and of more than half the rows. The input goes through the rows window's
// own handlers at once after the sort; the other run gives the same input once the sort's
// turn is long over.
TEST_F(GuiTest, InputRightAfterASortOfManyRowsSelectsWhatItSelectsLater) {
  const std::string path = folder_ + "/sorted-input.bid";
  const int count = 2 * CHalvoryView::kSortAsideRows;
  WriteDocument(path, count);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  const auto click = [&](long row, bool ctrl, bool shift) { ClickRowNow(view, row, ctrl, shift); };
  const auto key = [&](int code, bool shift) { KeyNow(view, code, shift); };
  const auto listed = [&] {
    std::vector<int> ids;
    for (long row = view->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = view->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
      ids.push_back(view->Rows().Row(static_cast<int>(row)).itemId);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  // The anchor in the middle; the focus and the input near the end.
  const long anchor = count / 2, near = count - 10, last = count - 3;
  struct Case {
    const char* name;
    long focus;
    std::function<void()> input;
    bool shifts;      // a Shift gesture, which selects a range
    bool bothShares;  // also with more than half the rows selected
  };
  const Case cases[] = {
      {"a Shift click that grows the range", near, [&] { click(last, false, true); }, true, true},
      {"a Shift click that shrinks it", last, [&] { click(near, false, true); }, true, false},
      {"a Shift click over the anchor", last,
       [&] {
         view->EnsureVisible(anchor - 40);
         click(anchor - 40, false, true);
       },
       true, true},
      {"Shift+Up", last, [&] { key(WXK_UP, true); }, true, true},
      {"Shift+End", near, [&] { key(WXK_END, true); }, true, false},
      {"Shift+Home", last, [&] { key(WXK_HOME, true); }, true, true},
      {"Down", near, [&] { key(WXK_DOWN, false); }, false, false},
      {"Space", near, [&] { key(WXK_SPACE, false); }, true, false},
  };
  // Each header click sorts the other way round: every run starts from the same order,
  // that of an odd count of clicks.
  int sorts = 0;
  const auto sort = [&] {
    view->SortByColumn(view->PositionOf(kKeywordsColumn));
    while (view->Sorting()) OneTurn();
    ++sorts;
  };
  sort();
  for (const int every : {2, 3}) {
    for (const Case& c : cases) {
      if (every == 3 && !c.bothShares) continue;
      std::vector<int> outcome[2][2];
      for (const bool during : {true, false}) {
        SCOPED_TRACE(testing::Message() << c.name << ", one row in " << every << " apart, "
                                        << (during ? "right" : "a while") << " after the sort");
        view->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
        if (sorts % 2 == 0) sort();
        // Fewer than half the rows (every other one but the anchor), or more (all but
        // every third), scattered by the sort.
        view->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
        for (int row = 0; row < count; ++row)
          if ((every == 2) == (row % every == 0))
            view->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        view->EnsureVisible(anchor);
        view->SetItemState(anchor, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
        // A Ctrl click puts the anchor on its row (and flips the row).
        click(anchor, true, false);
        ASSERT_TRUE(PumpUntil([&] {
          return view->GetCommandContext().selectedRowCount == view->GetSelectedItemCount();
        }));
        sort();
        if (!during) Pump(20);
        view->EnsureVisible(last);
        view->SetItemState(c.focus, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
        c.input();
        ASSERT_TRUE(PumpUntil([&] { return !view->TakingShiftRange() && !view->WalksGoOn(); }));
        std::vector<int> kept = SelectedIds(view);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, listed());
        EXPECT_EQ(view->GetCommandContext().selectedRowCount, static_cast<int>(kept.size()));
        outcome[during][0] = listed();
        outcome[during][1] = kept;
      }
      SCOPED_TRACE(testing::Message() << c.name << ", one row in " << every << " apart");
      EXPECT_EQ(outcome[1][0], outcome[0][0]);
      EXPECT_EQ(outcome[1][1], outcome[0][1]);
      EXPECT_FALSE(outcome[0][0].empty() && c.shifts);
    }
  }
}

// A Shift range over many rows (Shift+End from the middle of 60 000) is taken by the rows in
// slices over more than one turn, and nothing reads a part of it: input given meanwhile (a
// further Shift key, a Ctrl click, a plain click), commands (Refresh Keyword Ids of the
// selection, Select All, Select Active) and a header click each leave what they leave after
// the range taken in one piece. The input and the commands wait for the range (nothing
// asked or selected outside it before its last slice), then act on it whole; a header click
// sorts at once, and the range ends on the rows of the items it was given on. The rows and the
// rules then hold the same rows. The input goes through the rows window's own handlers.
TEST_F(GuiTest, AShiftRangeOverManyRowsIsTakenInSlicesAndReadWhole) {
  const std::string path = folder_ + "/shift-range.bid";
  const int count = 3 * CHalvoryView::kShiftRangeRows;
  WriteDocument(path, count);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  const auto click = [&](long row, bool ctrl) {
    view->EnsureVisible(row);
    ClickRowNow(view, row, ctrl, false);
  };
  const auto shiftKey = [&](int code) { KeyNow(view, code, true); };
  const auto listed = [&] { return ListedIds(view); };
  const auto ids = [&](long from, long to) {
    std::set<int> range;
    for (long row = from; row <= to; ++row)
      range.insert(view->Rows().Row(static_cast<int>(row)).itemId);
    return range;
  };
  const BidList& items = Doc().GetBidList();
  const long mid = count / 2, near = count - 3;
  struct Case {
    const char* name;
    std::function<void()> during;  // given while the rows take the range
    std::function<std::set<int>()> expected;
    bool held = false;    // waits for the range: nothing done before the last slice
    bool asks = false;    // asks its question once it runs
    bool clears = false;  // the input clears the selection first: the range is let go of
  };
  const auto active = [&] {
    std::set<int> expected;
    for (int row = 0; row < count; ++row)
      if (view->Rows().ItemOf(row)->GetState() == ItemState::Active)
        expected.insert(view->Rows().Row(row).itemId);
    return expected;
  };
  const Case cases[] = {
      {"nothing", [] {}, [&] { return ids(mid, count - 1); }},
      {"Shift+Home", [&] { shiftKey(WXK_HOME); }, [&] { return ids(0, mid); }},
      {"a Ctrl click on a row of the range", [&] { click(near, true); },
       [&] {
         std::set<int> expected = ids(mid, count - 1);
         expected.erase(view->Rows().Row(static_cast<int>(near)).itemId);
         return expected;
       }},
      {"a plain click", [&] { click(near, false); }, [&] { return ids(near, near); }, false, false,
       true},
      {"Refresh Keyword Ids of the selection",
       [&] { ASSERT_TRUE(view->OnCommand(cmd::kRefreshKeywordIdsSelected)); },
       [&] { return ids(mid, count - 1); }, true, true},
      {"Select All", [&] { ASSERT_TRUE(view->OnCommand(cmd::kSelectAll)); },
       [&] { return ids(0, count - 1); }, true},
      {"Select Active", [&] { ASSERT_TRUE(view->OnCommand(cmd::kSelectActive)); }, active, true},
      {"a header click", [&] { view->SortByColumn(view->PositionOf(kKeywordsColumn)); },
       [&] { return ids(mid, count - 1); }},
  };
  // Every third item Active, the others Watch.
  for (size_t i = 0; i < items.size(); ++i)
    items[i]->SetState(i % 3 == 0 ? ItemState::Active : ItemState::Watch);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& item : items) item->SetKeywordId("id", 1);
    // A plain click puts the list's anchor on its row, alone selected.
    click(mid, false);
    ASSERT_TRUE(PumpUntil([&] {
      return !view->TakingShiftRange() && !view->Sorting() && !view->WalksGoOn() &&
             view->GetCommandContext().selectedRowCount == 1;
    }));
    ASSERT_EQ(listed(), ids(mid, mid));
    // Worked out before the input, in the order before it.
    std::set<int> expected;
    const int slices = view->ShiftRangeSlices();
    shiftKey(WXK_END);
    // The rows take the range in turns after the key's.
    ASSERT_TRUE(view->TakingShiftRange());
    const size_t asked = prompter_->asked.size();
    prompter_->answers = {wxYES};
    expected = c.expected();
    const std::uint64_t order = view->Rows().OrderStamp();
    c.during();
    if (c.held && view->TakingShiftRange()) {
      // Held while the rows take the range (the command's own call may have given the range
      // a slice in its turn): nothing asked, nothing selected outside it.
      EXPECT_EQ(prompter_->asked.size(), asked);
      EXPECT_LE(view->GetSelectedItemCount(), count - mid);
      EXPECT_EQ(view->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), mid);
      EXPECT_EQ(view->Rows().OrderStamp(), order);
    }
    while (view->TakingShiftRange()) OneTurn();
    // 30 000 rows, a slice taking kShiftRangeRows at most.
    if (!c.clears) {
      EXPECT_GE(view->ShiftRangeSlices() - slices, 2);
    }
    ASSERT_TRUE(PumpUntil(
        [&] { return !view->TakingShiftRange() && !view->Sorting() && !view->WalksGoOn(); }));
    EXPECT_EQ(listed(), expected);
    const std::vector<int> kept = SelectedIds(view);
    EXPECT_EQ(std::set<int>(kept.begin(), kept.end()), expected);
    EXPECT_EQ(kept.size(), expected.size());
    EXPECT_EQ(view->GetCommandContext().selectedRowCount, static_cast<int>(expected.size()));
    if (c.asks) {
      // Asked once, then the ids of the range's items alone, every one of them.
      EXPECT_EQ(prompter_->asked.size(), asked + 1);
      std::set<int> refreshed;
      for (const auto& item : items)
        if (item->GetKeywordId().empty()) refreshed.insert(item->GetItemId());
      EXPECT_EQ(refreshed, expected);
    }
  }
}

// What the note says waits: the part before " wait".
std::string NoteWaiting(CHalvoryView* view) {
  const std::string& note = view->WaitNote();
  return note.substr(0, note.find(" wait"));
}

// While Start All goes on, an input that the rows or the icons take (a click on a row or an
// icon, a key) comes between two clicks of a command and makes them two, in every view mode;
// a key that goes to the menus (Ctrl+S, which the rows see first) is no input of the rows:
// two presses of it are two clicks of Save, the second left out as a second click is.
TEST_F(GuiTest, AnInputOnTheRowsComesBetweenTwoClicksAndAKeyOfTheMenusDoesNot) {
  const std::string path = folder_ + "/between.bid";
  WriteDelayedDocument(path, 12 * BidRun::kItemsPerStartSlice);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  const auto give = [&](wxWindow* window, wxEvent& event) {
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
  };
  // Ctrl+S as the toolkit gives it: the key to the window that has the keys, then the
  // menus' command.
  const auto ctrlS = [&] {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = 'S';
    key.SetControlDown(true);
    give(RowsWindowOf(view), key);
    Command(Frame(), cmd::kFileSave);
  };
  const auto setAllInactive = [&] { Command(Frame(), cmd::kSetAllInactive); };
  const auto save = [&] { Command(Frame(), cmd::kFileSave); };
  struct Case {
    const char* name;
    int mode;
    std::vector<std::function<void()>> inputs;
    std::string waiting;
  };
  const Case cases[] = {
      {"Save twice", cmd::kViewDetails, {save, save}, "Save"},
      {"Ctrl+S twice", cmd::kViewDetails, {ctrlS, ctrlS}, "Save"},
      {"a click on a row between", cmd::kViewDetails,
       {setAllInactive, [&] { ClickRowNow(view, 2, false, false); }, setAllInactive},
       "Set All To Inactive and Set All To Inactive"},
      {"Down between", cmd::kViewDetails,
       {setAllInactive, [&] { KeyNow(view, WXK_DOWN, false); }, setAllInactive},
       "Set All To Inactive and Set All To Inactive"},
      {"a click on an icon between", cmd::kViewSmallIcons,
       {setAllInactive,
        [&] {
          wxMouseEvent press(wxEVT_LEFT_DOWN);
          press.SetPosition(LabelOf(view->IconRows(), 2));
          give(view->IconRows(), press);
        },
        setAllInactive},
       "Set All To Inactive and Set All To Inactive"},
      {"Right between", cmd::kViewSmallIcons,
       {setAllInactive,
        [&] {
          wxKeyEvent right(wxEVT_KEY_DOWN);
          right.m_keyCode = WXK_RIGHT;
          give(view->IconRows(), right);
        },
        setAllInactive},
       "Set All To Inactive and Set All To Inactive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Command(Frame(), c.mode);
    ASSERT_TRUE(PumpWithin([&] { return !view->WalksGoOn() && view->WaitNote().empty(); }));
    view->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    view->SetItemState(0, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    Command(Frame(), cmd::kStartAll);  // its first slice at once, then one a turn
    ASSERT_TRUE(view->WalksGoOn());
    for (const auto& input : c.inputs) input();
    EXPECT_EQ(NoteWaiting(view), c.waiting);
    ASSERT_TRUE(PumpWithin([&] { return !view->WalksGoOn() && view->WaitNote().empty(); }));
  }
}

// A sort of many rows given in Details and put in place after a switch to an icon mode is
// shown by the icons: the focus row, which the sort moved far down, is in view there.
TEST_F(GuiTest, ASortPutInPlaceAfterASwitchToAnIconModeIsShownByTheIcons) {
  const std::string path = folder_ + "/sorted-icons.bid";
  WriteDocument(path, CHalvoryView::kSortAsideRows + 500);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  view->SetItemState(3, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  const int focused = view->Rows().Row(3).itemId;
  view->SortByColumn(view->PositionOf(kKeywordsColumn));  // the other way round
  ASSERT_TRUE(view->Sorting());
  Command(Frame(), cmd::kViewList);
  ASSERT_TRUE(view->Sorting());
  ASSERT_TRUE(PumpWithin([&] { return !view->Sorting() && !view->WalksGoOn(); }));
  const int focus = view->Rows().Cursor().focus;
  ASSERT_EQ(view->Rows().Row(focus).itemId, focused);
  ASSERT_GT(focus, CHalvoryView::kSortAsideRows);
  EXPECT_TRUE(PumpWithin([&] { return view->IconRows()->RowShown(focus); }, std::chrono::seconds(5)));
  Command(Frame(), cmd::kViewDetails);
}

// The row menu opens once the rows of a Shift range given before it are all taken: its
// rules read the whole range.
TEST_F(GuiTest, TheRowMenuOpensOverAWholeShiftRange) {
  const std::string path = folder_ + "/menu-range.bid";
  const int count = CHalvoryView::kShiftRangeRows + 2000;
  WriteDocument(path, count);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  ClickRowNow(view, 0, false, false);
  ASSERT_TRUE(PumpWithin([&] { return view->GetCommandContext().selectedRowCount == 1; }));
  RowsWindowOf(view)->SetFocus();
  int opened = 0;
  bool whole = false;
  const auto onOpen = [&](wxMenuEvent&) {
    ++opened;
    whole = !view->TakingShiftRange() && view->GetCommandContext().selectedRowCount == count;
    view->CallAfter([] { wxUIActionSimulator().Char(WXK_ESCAPE); });
  };
  view->Bind(wxEVT_MENU_OPEN, onOpen);
  KeyNow(view, WXK_END, true);
  ASSERT_TRUE(view->TakingShiftRange());
  // The menu key, from the keyboard: at the focus row.
  wxContextMenuEvent menu(wxEVT_CONTEXT_MENU, view->GetId(), wxDefaultPosition);
  menu.SetEventObject(view);
  view->GetEventHandler()->ProcessEvent(menu);
  EXPECT_TRUE(PumpWithin([&] { return opened == 1; }));
  Pump(10);
  view->Unbind(wxEVT_MENU_OPEN, onOpen);
  EXPECT_TRUE(whole);
}

// Counts the presses of a key as the toolkit hands them to the program (each comes first as
// a char hook, which no window takes before the filters see it).
class KeyPresses : public wxEventFilter {
 public:
  explicit KeyPresses(int code) : code_(code) { wxEvtHandler::AddFilter(this); }
  ~KeyPresses() override { wxEvtHandler::RemoveFilter(this); }
  KeyPresses(const KeyPresses&) = delete;
  KeyPresses& operator=(const KeyPresses&) = delete;
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_CHAR_HOOK &&
        static_cast<wxKeyEvent&>(event).GetKeyCode() == code_)
      ++count;
    return Event_Skip;
  }
  int count = 0;

 private:
  int code_;
};

// Inputs given while a save of a document of 30 items waits for the disk.
class HeldSaveTest : public GuiTest {
 protected:
  // The program on the document, its view; null when it did not start.
  CHalvoryView* StartOnThirtyItems(const std::string& name) {
    const std::string path = folder_ + "/" + name;
    WriteDocument(path, 30);
    if (!Start(path)) return nullptr;
    CloseSplash();
    Pump(20);
    return Frame()->View();
  }
  // Saves the document on a disk held until `give`, called from a timer of the test's own
  // at each turn of the loop while the save waits, says that every input is in; then the
  // disk goes on. True when they were all given during the save.
  bool GiveDuringAHeldSave(const std::function<bool()>& give) {
    test_support::SlowDisk disk;
    disk.Hold();
    bool all = false;
    wxTimer turns;
    turns.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      disk.Look();
      if (all || !GetHalvoryApp().Documents().Saving()) return;
      if ((all = give())) disk.Release();
    });
    turns.Start(1);
    Command(Frame(), cmd::kFileSave);
    turns.Stop();
    disk.Release();
    return all;
  }
};

// A click on a row given while a save waits for the disk waits its turn with the rows, and
// a command given after it is judged on the selection the click makes, not on the one that
// stands: Edit > Delete (the menu opened and its entry chosen with the keys, Alt+E then D)
// is not greyed, and neither is the row menu's (Shift+F10, then D, typed before the menu
// could open: the D is the menu's). After the save each asks about the clicked item.
TEST_F(HeldSaveTest, ACommandGivenAfterAClickDuringASaveAsksAboutTheClickedItem) {
  CHalvoryView* view = StartOnThirtyItems("clicked.bid");
  ASSERT_NE(view, nullptr);
  wxUIActionSimulator user;
  for (const bool rowMenu : {false, true}) {
    SCOPED_TRACE(rowMenu ? "a click, Shift+F10, D" : "a click, Alt+E, D");
    view->SetItemState(-1, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    RowsWindowOf(view)->SetFocus();
    const long row = rowMenu ? 4 : 3;
    const std::string keyword = view->Rows().Text(static_cast<int>(row), kKeywordsColumn);
    const int clicked = view->Rows().Row(static_cast<int>(row)).itemId;
    const wxPoint onRow = RowTextOnScreen(view, row);
    user.MouseMove(onRow);
    ASSERT_TRUE(PumpWithin([&] {
      wxWindow* focus = wxWindow::FindFocus();
      return XUser().HasFocus(Frame()) && focus && (focus == view || view->IsDescendant(focus));
    }));
    prompter_->asked.clear();
    KeyPresses presses('D');
    // The row menu, once open, has its D; one still open without it is closed. One opened
    // before its turn (during the save) is counted.
    int menus = 0, menusDuringTheSave = 0;
    const auto onMenu = [&](wxMenuEvent& event) {
      ++menus;
      if (GetHalvoryApp().Documents().Saving()) ++menusDuringTheSave;
      view->CallAfter([] {
        if (GetHalvoryApp().DialogOrMenuOpen()) wxUIActionSimulator().Char(WXK_ESCAPE);
      });
      event.Skip();
    };
    view->Bind(wxEVT_MENU_OPEN, onMenu);
    // The inputs, one after the other once the one before is in.
    int given = 0;
    const bool allDuringTheSave = GiveDuringAHeldSave([&] {
      if (given == 0) {
        user.MouseClick();
        ++given;
      } else if (given == 1 && view->TakingShiftRange()) {
        // The click waits its turn.
        if (rowMenu)
          user.Char(WXK_F10, wxMOD_SHIFT);
        else
          user.Char('e', wxMOD_ALT);
        ++given;
      } else if (given == 2 && (rowMenu || GetHalvoryApp().DialogOrMenuOpen())) {
        user.Char('d');
        ++given;
      }
      return given == 3 && (rowMenu ? presses.count > 0 : NoteWaiting(view) == "Delete");
    });
    EXPECT_TRUE(allDuringTheSave) << given << " inputs given during the save";
    EXPECT_TRUE(PumpWithin([&] { return !prompter_->asked.empty() && !view->WalksGoOn(); },
                           std::chrono::seconds(20)));
    view->Unbind(wxEVT_MENU_OPEN, onMenu);
    EXPECT_EQ(menusDuringTheSave, 0);
    EXPECT_EQ(menus, rowMenu ? 1 : 0);
    if (GetHalvoryApp().DialogOrMenuOpen()) {
      user.Char(WXK_ESCAPE);
      PumpWithin([] { return !GetHalvoryApp().DialogOrMenuOpen(); }, std::chrono::seconds(10));
    }
    EXPECT_EQ(prompter_->asked,
              std::vector<std::string>{"Are you sure you want to delete \"" + keyword + "\" ?"});
    EXPECT_EQ(SelectedIds(view), std::vector<int>{clicked});
  }
}

// A command given after a click that waits with the rows during a save is let through on
// what the click may choose, and judged in its turn on what it chose: Start Selected given
// after a click on an Inactive item's row (nothing selected yet, other items startable) is
// not carried out once the click has chosen that item alone, and no start begins.
TEST_F(HeldSaveTest, ACommandGivenAfterAClickDuringASaveIsJudgedInItsTurnOnWhatTheClickChose) {
  CHalvoryView* view = StartOnThirtyItems("judged.bid");
  ASSERT_NE(view, nullptr);
  constexpr long kRow = 5;
  const std::shared_ptr<Bump> inactive = view->Rows().ItemOf(static_cast<int>(kRow));
  view->ToggleItemState(static_cast<int>(kRow));  // Watch
  view->ToggleItemState(static_cast<int>(kRow));  // Inactive
  ASSERT_TRUE(PumpWithin([&] {
    return inactive->GetState() == ItemState::Inactive && !view->WalksGoOn();
  }));
  view->SetItemState(-1, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  ASSERT_EQ(Frame()->ProgressBar(), nullptr) << "no start yet";
  bool clicked = false, enabledBeforeItsTurn = false;
  EXPECT_TRUE(GiveDuringAHeldSave([&] {
    if (!clicked) {
      ClickRowNow(view, kRow, false, false);
      clicked = true;
      return false;
    }
    if (!view->TakingShiftRange()) return false;
    // The click waits its turn with the rows.
    enabledBeforeItsTurn = IsCommandEnabled(cmd::kStartSelected, view->GetCommandContext());
    Command(Frame(), cmd::kStartSelected);
    return true;
  }));
  EXPECT_TRUE(enabledBeforeItsTurn);
  ASSERT_TRUE(PumpWithin([&] { return !view->TakingShiftRange() && !view->WalksGoOn(); }));
  EXPECT_EQ(SelectedIds(view), std::vector<int>{inactive->GetItemId()});
  EXPECT_FALSE(IsCommandEnabled(cmd::kStartSelected, view->GetCommandContext()));
  EXPECT_EQ(Frame()->ProgressBar(), nullptr) << "a start was carried out";
  EXPECT_EQ(view->WorkQueue().GetCount(), 0);
}

// An input given inside the dialog of a command that ran at once (nothing waited for it)
// waits for the dialog, and runs in a slice the input asked for once it is closed.
TEST_F(GuiTest, AnInputGivenInTheDialogOfACommandRunAtOnceRunsAfterIt) {
  ASSERT_TRUE(Start());
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(10);
  bool followed = false;
  bool inDialog = false;
  DialogScript script([&](wxDialog* dialog) {
    view->Follow([&] { followed = true; });
    inDialog = followed;
    dialog->EndModal(wxID_OK);
  });
  Command(Frame(), cmd::kAbout);
  EXPECT_FALSE(inDialog);
  EXPECT_TRUE(PumpWithin([&] { return followed; }));
}
}  // namespace
}  // namespace halvory::ui
