#pragma once
// What the files of the bid list's view (bid_list_window.cpp and the view_*.cpp beside it)
// share: a piece of the list's timed work, the list's pictures and their sizes, and the
// scope in which the view's rows are held for a progress window's loop of its own.

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/imaglist.h>

#include "ui/common/turn_share.h"
#include "ui/common/work_slices.h"
#include "ui/list/bid_list_window.h"
#include "ui/list/bid_run.h"

namespace halvory::ui::view_parts {

// A piece of the list's timed work: it, and the run's slices it calls, take what is left
// of the loop's turn.
class TurnPiece {
 public:
  TurnPiece(TurnShare& turns, BidRun& run) : piece_(turns), run_(run), before_(run.SliceTime()) {
    run_.SetSliceTime(piece_.Time());
  }
  ~TurnPiece() { run_.SetSliceTime(before_); }
  TurnPiece(const TurnPiece&) = delete;
  TurnPiece& operator=(const TurnPiece&) = delete;
  WorkSlices::Clock::duration Time() const { return piece_.Time(); }

 private:
  TurnShare::Piece piece_;
  BidRun& run_;
  WorkSlices::Clock::duration before_;
};

constexpr int kStatusImages = 6;     // status codes 0 to 5
constexpr int kCountdownImage = 18;  // after the 3 x 6 state and status pictures
constexpr int kIconGap = 2;
constexpr int kImageWidth = 16 + kIconGap + 16;
constexpr int kImageTextGap = 5;

inline bool LeftAligned(int column) {
  return column == 18 || (column >= 20 && column <= 22);
}

// The state and status pictures, 3 x 6, state by state; the large ones when `large`.
wxImageList* StatusPictures(bool large);
// One picture of the list: a disc in each 16-pixel half (none where the colour is null).
wxBitmap Discs(const wxColour* left, const wxColour* right, bool ringLeft = false);

}  // namespace halvory::ui::view_parts

namespace halvory::ui {

class CHalvoryView::RowsLoop {
 public:
  explicit RowsLoop(CHalvoryView& view) : view_(view) { ++view_.rowsLoops_; }
  ~RowsLoop() {
    --view_.rowsLoops_;
    view_.LetHeldWorkGo();
  }
  RowsLoop(const RowsLoop&) = delete;
  RowsLoop& operator=(const RowsLoop&) = delete;

 private:
  CHalvoryView& view_;
};

}  // namespace halvory::ui
