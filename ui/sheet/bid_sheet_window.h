#pragma once
// The bid-properties sheet (ui/sheet/): its pages and their window-free model.
//
// The bid-properties sheet: Standard, Advanced, Automation, Statistical and the two Get
// Traffic pages. The values, checks and enabling rules live in BidSheetModel; the pages
// here bind controls to them.

#include <wx/propdlg.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "ui/common/work_slices.h"
#include "ui/sheet/bid_sheet.h"

class wxBookCtrlEvent;
class wxButton;

namespace halvory::ui {

// The labels of a page's fields, by field id: a label is greyed with its field.
using FieldLabels = std::multimap<int, wxWindow*>;

inline constexpr int kNextButtonId = 8192;
// The links (or plain captions) of a Get Traffic page, top to bottom.
inline constexpr int kFirstTrafficLinkId = 1300;
// The most of the controls held at the sheet's first show that one turn of the loop shows,
// and the most controls one part of the sheet's taking down lets go of.
inline constexpr int kShownPerTurn = 8;
inline constexpr int kControlsPerPart = 12;
// A part of the sheet's making ends, and the loop takes a turn, once it has taken this
// long: the first control of a kind takes up to some ten milliseconds of the toolkit's
// style work (a radio button's mark drawn from a vector image, a spin button, the first
// bold text), so the making goes a control at a time.
inline constexpr std::chrono::milliseconds kMakingTurn{2};

class BidPS : public wxPropertySheetDialog {
 public:
  // The sheet shows Next-> when the model's flag is set (a new sheet's is); the flag is
  // then cleared until Next-> is pressed.
  // F1 runs `help`, whatever control has the focus. `betweenParts`, when given, runs after
  // each part of the making: a few controls of a page, a page, each step that finishes the
  // sheet (the pages take a while to make: the caller may let the window paint between
  // them); a part ends once it has taken kMakingTurn by `now` (the steady clock when
  // empty), a control at a time.
  BidPS(wxWindow* parent, BidSheetModel& model, std::function<void()> help,
        const std::function<void()>& betweenParts = {}, WorkSlices::Now now = {});

  // The page window of a page index (kSheetStandard ...).
  wxWindow* Page(int page) const;
  wxButton* NextButton() const { return next_; }
  // Reads the shown page's controls, checks every page and ends with OK (Next-> first sets
  // the model's flag). False, with the message shown, when a check fails.
  bool TryOk(bool next);
  // Once the sheet has closed: lets go of its pages' controls a few at a time (the last
  // made first), running `betweenParts` between the parts; their events do nothing then.
  // The empty pages go with the sheet.
  void TakeDown();

 private:
  void BuildStandard(wxWindow* page);
  void BuildAdvanced(wxWindow* page);
  void BuildAutomation(wxWindow* page);
  void BuildStatistical(wxWindow* page);
  void BuildTraffic(wxWindow* page, int which);
  // Runs `betweenParts`, if any: the sheet is not shown yet.
  void BetweenParts();
  // A control of the making is made: runs `betweenParts` once the part has taken
  // kMakingTurn, so that a turn of the loop holds one control's making past that at most.
  void AfterControl();

  // Model -> controls, and controls -> model (the first failing check's message, or empty).
  void Show(int page);
  std::string Read(int page);
  void Enable(int page);
  // Enables or greys the fields of `page` with these ids, and their labels with them.
  void EnableFields(wxWindow* page, std::initializer_list<int> ids, bool on);
  void OnPageChanging(wxBookCtrlEvent& event);
  // The pages not shown first keep their controls hidden until the sheet is up, each in the
  // room its controls take: the sheet's first show lays out one page. They come after it, page
  // by page, a few controls a turn of the loop (kShownPerTurn, or a few milliseconds' worth),
  // or a page's all at once when it is turned to.
  void HoldPages();
  void ShowHeld(int page);
  void ShowNextHeld();
  // Lays out a page whose held controls have all come.
  void LayOutShown(int page);
  // Shows a refused value's message and puts the focus on its field (on page `page`).
  void Refuse(const std::string& error, int page);

  BidSheetModel& model_;
  std::function<void()> betweenParts_;
  WorkSlices::Now now_;
  WorkSlices::Clock::time_point partBegun_;
  FieldLabels labels_;
  wxButton* next_ = nullptr;
  bool showing_ = false;  // controls are being filled: their events are ignored
  int failedField_ = 0;   // the field the last Read refused (0: none)
  std::vector<std::vector<wxWindow*>> held_;  // by page: its controls still hidden
  wxTimer showHeld_;
};

// What the sheet's closing tells the windows it covered: it is hiding (what it uncovers is
// drawn again), the loop has come round once more while it is taken down, and it is gone.
enum class SheetClosing { kHiding, kTurn, kGone };
// Runs the sheet on a loaded model; true when it closed with OK. While its pages are made,
// and taken down once it has closed, the other windows paint and take no input. `closing`,
// when given, hears of the sheet's closing.
bool RunBidSheet(wxWindow* parent, BidSheetModel& model, std::function<void()> help,
                 std::function<void(SheetClosing)> closing = {});
// The sheet's pages are being made or taken down: the main window holds what would run a
// command, as while the sheet is shown.
bool BidSheetBuilding();

}  // namespace halvory::ui
