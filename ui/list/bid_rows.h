#pragma once
// The rows of the bid list, kept apart from the list control: each row names its item by
// id and holds the item's last snapshot, from which the texts of its 31 cells are made
// when the list control asks for the rows it shows; nothing here reads an item except through
// Snapshot(), its atomic flags and, for a row left for a later pass or changed by a
// command, its status code and state.

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/halvory_doc.h"
#include "ui/common/settings.h"
#include "ui/list/click_selection.h"
#include "ui/list/item_counts.h"
#include "ui/list/row_memory.h"

namespace halvory::ui {

// Logical columns the view treats specially.
inline constexpr int kKeywordsColumn = 0;
inline constexpr int kActivityStatusColumn = 20;

// The logical column shown at each display position, from the saved order (entry k is
// the position of column k). Every column is placed exactly once: a position that two
// columns claim goes to the lower-numbered one, and columns left without a position fill
// the free positions in column order.
std::array<int, kColumnCount> LogicalAtPositions(const std::vector<int>& order);

// The text of logical column `column` of an item.
std::string CellText(const BumpSnapshot& item, int column);

// Money as whole cents: (x + 0.005) x 100, truncated toward zero.
long long ToCents(double amount);

// The list's ordering of two items by logical column `column`: text keys byte-wise
// (A before a), number and money keys from the largest down; `ascending` false reverses
// both. Negative when a comes first, 0 when they tie.
int CompareItems(const BumpSnapshot& a, const BumpSnapshot& b, int column, bool ascending);

// Status icon of the "Keywords" cell, and the countdown icon of the "Activity Status"
// cell (-1 for none).
int StatusImage(const BumpSnapshot& item);
int CountdownImage(const BumpSnapshot& item);

// The background of an odd row: each byte of the window colour moved 40 away from the
// nearer end (a byte of 40 or less gets 40 added, one above 40 loses 40).
unsigned char ShadeByte(unsigned char byte);

// What the user has marked on the list's rows, by display row: the selected rows, in
// ascending order, and the row with the keyboard's focus (-1 for none).
struct RowMarks {
  std::vector<int> selected;
  int focus = -1;
  bool operator==(const RowMarks&) const = default;
};

struct BidRow {
  int itemId = 0;
  BumpSnapshot item;
  // The row's item, held until the next rebuild (which follows every removal), so a pass
  // reaches it without touching the shared count the workers use.
  std::shared_ptr<Bump> source;
};

// The rows in item order, shown through an index: a sort reorders the index, never the
// rows, and the cell texts are made from a row's snapshot when the list asks for them.
class BidRows {
 public:
  // One row per item, in list order (display order until the next sort). Returns whether
  // some item needs a change. `step`, when given, is called after every `stepRows` rows.
  bool Rebuild(const BumpList& items, const std::function<void(int done)>& step = {},
               int stepRows = 1000);
  // Makes room for `count` rows and takes its memory from the system, so that a rebuild
  // of as many (and a sort of them) takes none and faults none of it in: the room of a
  // million rows (some gigabyte, and their index table, which is cleared as it is made)
  // is a long step, which a window can leave to another thread while it paints. Safe on
  // any thread while nothing else uses these rows.
  void Reserve(size_t count);

  struct Pass {
    std::vector<int> changedRows;  // rows rewritten, by display position, ascending
    int running = 0;               // items running
    bool needChange = false;       // some item's status is ChangeNeeded
    bool more = false;             // changed rows or rows of a sweep were left for the next pass
    bool sweepGoesOn = false;      // the sweep has rows left to look at
    int looked = 0;                // rows of the sweep the pass looked at
    ItemCounts counts;             // the status bar's counts of the rows' items (no bids)
  };
  // Rewrites the rows whose item reported a change (its changed flag, which the pass
  // takes), at most `maxRows` of them: the others keep their flag for the next pass, so
  // one pass never holds the window thread for long. An item that has left the document
  // keeps its row until the next rebuild.
  //
  // The rows are looked at in sweeps down the display order. `newSweep` asks for a sweep
  // over every row (items may have changed since the last one); one that is asked for
  // while a sweep goes on follows it; a sweep under way when the rows take a new order (a
  // sort) goes over every row again. A pass looks at no more than `maxItems` rows of the
  // sweep (every row when negative) and goes on from where the last one stopped: the
  // counts are the rows' latest, each row's at most one sweep old. `outOfTime`, asked
  // every kRowsPerTimeLook rows, ends the pass early when its time is used up.
  //
  // With `onScreen`, only the changed rows it holds for (display positions) are rewritten
  // and count toward `maxRows`: the pass takes the flag of a changed row's item off
  // screen, counts it by the item's own status, and leaves its snapshot to be taken when
  // the row is shown (Shown) or sorted. A burst that changes every item (Stop All over a
  // million) then costs a look at each row and a rewrite of the rows on screen only.
  //
  // The pass reads the items' flags only, never taking an item's lock but for a changed
  // one: the counts go by the status codes the rows were counted with (their snapshots',
  // which every change of an item brings up to date, or a changed item's own while its
  // row waits), and by the states the rows were last counted with (a state changes only
  // by a command, which rechecks or rebuilds the rows it changed). Nor does it wait for
  // one: a changed item whose lock another thread holds (a worker writing it, which runs
  // below the window thread and may be kept off the cores for long) keeps its row as it
  // was and its flag for the next sweep.
  Pass Update(int maxRows = -1, int maxItems = -1, bool newSweep = true,
              const std::function<bool()>& outOfTime = {},
              const std::function<bool(int row)>& onScreen = {});
  // Few rows between looks: on a loaded machine a row that misses every cache costs
  // many times its quiet time, and a look's rows all come before the next look. At a
  // million rows, beside other work, a row took 4 to 300 microseconds: 64 rows a look let
  // a step run on 10 to 20 ms past its time; a look at the clock costs some 25 ns.
  static constexpr size_t kRowsPerTimeLook = 16;

  // Rewrites at once the rows of display positions [begin, end) whose item reported a
  // change (their flag taken, each counted again as a pass counts it): the rows on screen,
  // when they must show what came before without waiting for a sweep to come by. No more
  // rows than the span are looked at; a row whose item another thread holds is left to
  // the next pass, as a pass leaves it. The rows rewritten, ascending.
  std::vector<int> RewriteChanged(int begin, int end);

  // Reads the flags of these items' rows again at once (a start or stop has just changed
  // them), so the counts and the command rules show it before the sweep comes by; the
  // rows keep the status they were counted with, and the state too unless `readStates`
  // (a command set them). Ids without a row are passed over.
  void Recheck(const std::vector<int>& itemIds, bool readStates = false);
  // The same for every row; with `readStates`, each item's state too (a command set them).
  void RecheckAll(bool readStates);
  // The item part of the command rules, from the counts the passes keep: O(1), however
  // many rows there are.
  void ApplyItemCounts(CommandContext& context) const { tally_.items.Apply(context); }
  // The status bar's counts of the rows' items, as CountItems counts them, from the counts
  // the rows keep: O(1).
  ItemCounts Counts() const {
    ItemCounts counts = tally_.counts;
    counts.bids = Count();
    return counts;
  }

  // What the pieces of a sort cost, in units of work, as measured (the larger of the
  // ratios seen, quiet and loaded, at a million rows too): a row's key costs as much as
  // 2 rows ordered in a run or 10 rows merged (a row merged costs the most in the last
  // merges of a long list, where the keys it compares lie far apart in memory). A caller
  // that lets the user in between pieces goes by these counts and by the clock
  // (WorkSlices), whichever ends a slice first: the counts keep the turns few on a quiet
  // machine, the clock keeps each slice short on a loaded one.
  static constexpr long kKeyWork = 40;
  static constexpr long kRunRowWork = 20;
  static constexpr long kMergedRowWork = 4;

  // Orders the rows by logical column `column` (stable: equal rows keep their order).
  // `step`, when given, is called between the pieces of the work with the piece's work:
  // the keys of `stepRows` rows, the order of a run of `stepRows` rows, `stepRows` rows
  // of a merge of two sorted runs, the display positions of `stepRows` rows, or the keys
  // of `stepRows` rows let go of.
  void Sort(int column, bool ascending, const std::function<void(long work)>& step = {},
            int stepRows = 1000);

  // Sort as above, the marks going with their rows' items: `marks` are on the rows
  // before the sort, the result on the same items' rows after it. Rows out of range are
  // passed over.
  RowMarks SortKeepingMarks(const RowMarks& marks, int column, bool ascending);

  // The selection, kept with the rows: a row stays selected through every sort, and
  // what the command rules read of it (how many rows, how many of their items run, their
  // states) is counted as rows are selected and as their items' flags are counted again,
  // so reading it costs the same whatever the rows and the selection. A rebuild clears it.
  bool Selected(int row) const {
    return selected_[static_cast<size_t>((*order_)[static_cast<size_t>(row)])];
  }
  // Selects or deselects display row `row`; false when it already was so (or is out of
  // range).
  bool Select(int row, bool on);
  // A row's place in item order, which no sort moves: the places of display rows `from` to
  // `to` are added to `places`, and a row is selected, or looked at, by its place.
  void AddPlaces(int from, int to, std::vector<int>& places) const;
  // The display order as it stands (display row -> place), shared: no sort or build writes
  // over an order that is shared (each makes one of its own), so what holds it reads the
  // places of its rows as they stood, a few at a time, whatever comes meanwhile.
  std::shared_ptr<const std::vector<int>> SharedOrder() const { return order_; }
  bool SelectPlace(int place, bool on);
  // The place in item order of display row `row`.
  int PlaceOf(int row) const { return (*order_)[static_cast<size_t>(row)]; }
  bool PlaceSelected(int place) const { return selected_[static_cast<size_t>(place)]; }
  // Every row at once.
  void SelectAll(bool on);
  int SelectedCount() const { return selectedCount_; }
  // Changes whenever the selection may have (a row selected or deselected, every row at
  // once, a build), in this or any other BidRows: a walk over the selection a slice at a
  // time learns by it (and by OrderStamp) that it must look again.
  std::uint64_t SelectionStamp() const { return selectionStamp_; }
  // The selected rows' items counted by state and flags (ItemTally), as the rows last
  // counted them.
  const ItemTally& SelectionTally() const { return selectedTally_; }
  // The selected rows (display positions, ascending): a look at each row's mark.
  std::vector<int> SelectedRows() const;
  // The selected rows' items, in display order (rows without one are passed over).
  std::vector<std::shared_ptr<Bump>> SelectedItems() const;
  // The first selected row; -1 for none. The rows keep how many are selected in each
  // block of kSelectionBlockRows display rows, so a look that is not kept finds the first
  // block with any, then the row in it: some blocks and one block's rows, however many
  // rows there are.
  int FirstSelected() const;
  static constexpr size_t kSelectionBlockRows = 1024;
  // The blocks and the rows the last FirstSelected looked at (none when it knew its row).
  size_t FirstSelectedLooks() const { return firstSelectedLooks_; }
  // The selection part of the command rules (selected row count, startable, running or
  // armed, working), from the kept counts: O(1).
  void ApplySelection(CommandContext& context) const;
  // The keyboard's focus and the anchor of a range (display rows; -1 for none), the same
  // in every view mode: each stays with its row's item through every sort, and a rebuild
  // lets go of them.
  RowCursor Cursor() const {
    return {.focus = focusAt_ < 0 ? -1 : positionOf_[static_cast<size_t>(focusAt_)],
            .anchor = anchorAt_ < 0 ? -1 : positionOf_[static_cast<size_t>(anchorAt_)]};
  }
  // Rows out of range count as none.
  void SetCursor(const RowCursor& cursor);

  int Count() const { return static_cast<int>(order_->size()); }
  // Changes whenever the rows' order may have (a build, a sort), in this or any other
  // BidRows: a walk over the rows a slice at a time learns by it that the rows it looked
  // at may stand elsewhere now.
  std::uint64_t OrderStamp() const { return orderStamp_; }
  // Changes whenever the rows are built again, in this or any other BidRows (not at a
  // sort): a row's place then names another item, or none.
  std::uint64_t BuildStamp() const { return buildStamp_; }
  // Row `row` in display order.
  const BidRow& Row(int row) const {
    return rows_[static_cast<size_t>((*order_)[static_cast<size_t>(row)])];
  }
  // Row `row` as the list shows it: a row whose item changed while it was off screen takes
  // its item's snapshot now.
  const BidRow& Shown(int row) const {
    const size_t at = static_cast<size_t>((*order_)[static_cast<size_t>(row)]);
    if (stale_[at]) Freshen(at);
    return rows_[at];
  }
  // The text of logical column `column` of display row `row`, as shown.
  std::string Text(int row, int column) const { return CellText(Shown(row).item, column); }
  // The item the row at `place` in item order holds (null for none), as the row holds it:
  // no look-up by id.
  const std::shared_ptr<Bump>& ItemAt(int place) const {
    return rows_[static_cast<size_t>(place)].source;
  }
  // The item of a row; null when there is none.
  std::shared_ptr<Bump> ItemOf(int row) const;
  std::shared_ptr<Bump> ItemById(int itemId) const;
  // The display row of an item id; -1 when no row shows it.
  int RowOf(int itemId) const;
  // Takes a fresh snapshot of one row's item.
  void Reload(int row);

 private:
  struct Entry {
    std::weak_ptr<Bump> item;
    int at = 0;  // index into rows_
  };
  // A new order stamp.
  void NewOrder();
  void Fill(BidRow& row, const Bump& item);
  // Fill, unless another thread holds the item's lock (a worker writing it): false then,
  // and the row is left as it was. The rows never wait for a worker.
  static bool TryFill(BidRow& row, const Bump& item);
  // Takes the snapshot of row `at`, left when it changed off screen.
  void Freshen(size_t at) const;
  // Room for `count` rows, its memory not yet taken: a build writes each row's in turn.
  void MakeRoom(size_t count);
  // What one row adds to the counts: its kind (Tally's order), four flags, its state
  // (ItemTally::StateKind) and the status it was counted with; 0 for a row not counted.
  using Share = unsigned short;
  enum : Share {
    kCountKindMask = 7,
    kRunningFlag = 8,
    kNeedChangeFlag = 16,
    kArmedFlag = 32,
    kChangeQueuedFlag = 64,
    kCountedFlag = 128,
    kStateShift = 8,    // 2 bits
    kStatusShift = 10,  // 3 bits
  };
  // The share of an item with the status and state kind given, its flags read now.
  static Share ShareOf(const Bump& item, StatusCode status, size_t stateKind);
  static size_t StateOf(Share share) { return (share >> kStateShift) & 3u; }
  static StatusCode StatusOf(Share share);
  // Counts row `at` again from its item's flags and these.
  void Recount(size_t at, StatusCode status, size_t stateKind);
  void Recount(size_t at, Share share);
  struct Tally {
    ItemCounts counts;
    int running = 0;
    int needChange = 0;
    ItemTally items;
  };
  friend class RowsSortAside;
  // Item order. A row read as shown takes a snapshot it was left without (Shown).
  mutable std::vector<BidRow, RowAllocator<BidRow>> rows_;
  mutable std::vector<bool> stale_;  // index into rows_ -> its snapshot waits to be taken
  std::vector<Share> shares_;  // index into rows_ -> its share of tally_
  Tally tally_;
  size_t sweepNext_ = 0;  // display position where the sweep goes on
  size_t sweepLeft_ = 0;  // rows the sweep has still to look at
  bool sweepWanted_ = false;
  // Adds a selected row's share to, or takes it from, the selection's counts.
  void CountSelected(Share share, int sign);
  std::uint64_t orderStamp_ = 0;
  std::uint64_t buildStamp_ = 0;
  // A new selection stamp.
  void NewSelection();
  std::uint64_t selectionStamp_ = 0;
  // Display row -> index into rows_; written in place only while nothing else holds it
  // (SharedOrder).
  std::shared_ptr<std::vector<int>> order_ = std::make_shared<std::vector<int>>();
  std::vector<bool> selected_;   // index into rows_ -> the row is selected
  int selectedCount_ = 0;
  int selectedUncounted_ = 0;    // selected rows without an item to count
  mutable int firstSelected_ = -1;  // display row; -1 when not known (or none)
  mutable size_t firstSelectedLooks_ = 0;
  // Display block (kSelectionBlockRows rows) -> its selected rows, kept as the selection
  // and the order change.
  std::vector<int> selectedInBlock_;
  static size_t BlocksOf(size_t rows) {
    return (rows + kSelectionBlockRows - 1) / kSelectionBlockRows;
  }
  // Each block's selected rows when all (else none) of `count` rows are selected.
  static void FillBlocks(std::vector<int>& blocks, size_t count, bool all);
  ItemTally selectedTally_;      // the selected rows' items, by their counted shares
  int focusAt_ = -1, anchorAt_ = -1;  // index into rows_ of the focus and the anchor; -1: none
  std::vector<int> merged_;      // a sort's merge writes the display order here
  std::vector<int> positionOf_;  // index into rows_ -> display row
  std::unordered_map<int, Entry> items_;
};

// The order Sort gives, made while the rows' window goes on: the keys are taken from the
// rows on the caller's thread a slice at a time (as Sort takes them, a row that waits for
// its snapshot taking it first), in display order, into memory of the sort's own; then a
// thread of their own orders them, working on them alone; and the new order takes the old
// one's place at once when the caller puts it in. Nothing here holds the rows back
// meanwhile: the caller keeps every change to them, a build above all, until the order is
// in place. Rows built or sorted again since the first key void the sort: no order is made
// from the keys taken (never one of fewer keys than rows), and none is put in place. The
// selection stays with its rows' items, as it does through every sort.
class RowsSortAside {
 public:
  RowsSortAside(const BidRows& rows, int column, bool ascending);
  // Waits for the thread while it orders: a sort still going is let go of on another
  // thread (ReleaseInBackground) to end there.
  ~RowsSortAside();
  RowsSortAside(const RowsSortAside&) = delete;
  RowsSortAside& operator=(const RowsSortAside&) = delete;

  // Takes the keys of up to `count` more rows of `rows` (every row left when negative);
  // the step that takes the last starts the thread (or orders them on this one when no
  // thread can be started). `outOfTime`, asked every BidRows::kRowsPerTimeLook rows, ends
  // the step early. True once every key is taken, or once the sort is void: a step that
  // finds the rows built or sorted again since the first key takes no more, and nothing
  // is ordered.
  // Waits first for the memory the keys are written to, when another thread takes it
  // (RoomTaken).
  bool TakeKeys(BidRows& rows, long count, const std::function<bool()>& outOfTime = {});
  bool KeysTaken() const { return started_; }
  // The rows were built or sorted again since the first key: the sort puts nothing in place.
  bool Void() const { return void_; }
  // Keys taken so far.
  size_t KeysTakenCount() const { return next_; }
  // The memory of the keys and of their texts, for many rows, is taken from the system on
  // a thread of its own as the sort is made (TakeMemoryNow), so that the slices that write
  // the keys fault none of it in: true once it is taken, when a step of TakeKeys waits for
  // nothing.
  bool RoomTaken() const;
  // The order is made: it may be put in place.
  bool Ordered() const;
  // Waits until the order is made (for a caller with nothing else to do).
  void AwaitOrder() const;
  // Puts the order made in place of `rows`' own (their order stamp new): false, and the
  // rows as they were, when the sort is void or they were built or sorted again since the
  // first key was taken. Throws what the ordering threw.
  //
  // The thread counts the selected rows of each block of the new order too, from a copy of
  // the selection taken with the last key, and the order goes in place with those counts.
  // The inputs that choose rows wait for the sort in the one queue, so the selection does
  // not change meanwhile through them; when it has all the same (a call outside the
  // queue), this returns false, the rows as they were, and the thread counts again from
  // the selection now (CountingAgain; Ordered false until it is done), for a later call
  // to put the order in place.
  bool PutInPlace(BidRows& rows);
  // The last PutInPlace found the selection changed and has it counted again.
  bool CountingAgain() const { return countingAgain_; }

 private:
  // A row's key: its text copied into texts_ (null for a column of numbers) or its number,
  // and the row's place in item order.
  struct Key {
    const char* text = nullptr;
    long long value = 0;
    int at = 0;
  };
  // The text's copy, lower-cased when `lower`, in the sort's own memory.
  const char* CopyText(const std::string& text, bool lower);
  // Makes room for the keys and, for a column of texts, blocks for about kTextBytesPerRow
  // a row; when that room has pages of its own, has a thread take its memory (room_).
  void MakeRoom();
  static constexpr size_t kTextBytesPerRow = 24;
  // On the thread: orders the keys, one for each of the count_ rows, and makes the display
  // order and each row's position from them; the keys and their texts go with its work.
  // Then counts the selected rows of each block (CountSelected).
  void Order();
  // Copies what the thread counts the selected rows by: `rows`' selection, its stamp and
  // count (the selection itself only when some rows but not all are selected).
  void CopySelection(const BidRows& rows);
  // On the thread: the selected rows of each block of the display order made, from the
  // copy of the selection, which goes with its work.
  void CountSelected();
  // Runs `work` on a thread of its own, Ordered telling when it is done (here, at once,
  // when no thread can be started).
  void OnThread(void (RowsSortAside::*work)());

  int column_;
  bool ascending_;
  bool text_;             // the column sorts by a text
  std::uint64_t stamp_;   // the rows' order stamp at the first key
  size_t count_;          // rows to sort
  size_t next_ = 0;       // display row of the next key to take
  bool started_ = false;  // every key is taken and the ordering has begun, or the sort is void
  bool void_ = false;     // the rows changed between two slices of keys
  std::vector<Key, RowAllocator<Key>> keys_;
  std::vector<std::vector<char, RowAllocator<char>>> texts_;
  size_t textBlock_ = 0;        // the block of texts_ the next text goes to
  std::future<void> room_;      // the thread that takes the room's memory, while it goes on
  std::vector<int> order_;      // made on the thread: display row -> index into the rows
  std::vector<int> positions_;  // made on the thread: index into the rows -> display row
  std::vector<bool> selection_;       // the rows' selection copied for the thread
  size_t selectedCount_ = 0;          // the rows selected then
  std::uint64_t selectionStamp_ = 0;  // the rows' selection stamp then
  std::vector<int> selectedInBlock_;  // made on the thread: BidRows::selectedInBlock_
  bool countingAgain_ = false;
  std::future<void> ordering_;
};

// Puts rows of `items`, sorted by logical column `column`, in the place of `rows` at once,
// and returns whether some item needs a change. The new rows are made, built and sorted
// on a thread of their own while `pump` runs on this one every kAsidePumpMs with the rows
// built so far (`rows` stays as it was until then, for this thread to show); the old rows
// are freed on the release thread (`giveBack` as ReleaseInBackground takes it). So no
// block of the rows or of the sort's keys is taken or freed on this thread, however many
// rows there are: the C library's allocator keeps a block in the heap of the thread that
// took it and merges it there when it is freed, wherever it is freed, so a million rows
// never leave this thread's heap with freed blocks to merge in its next large request.
// (On this thread only when no thread can be started.) The items are read on the other
// thread: nothing may change the list `items` until it returns.
bool ReplaceRowsAside(BidRows& rows, const BumpList& items, int column, bool ascending,
                      const std::function<void(int built)>& pump, bool giveBack = false);
inline constexpr int kAsidePumpMs = 10;

// The choices that keys and clicks make (RowChoice), carried out on the rows in the order
// they came, whatever view mode shows them: a choice of few rows at once, a range of many
// rows a slice at a time (Step), so that no piece of the window's work holds it for long.
// Each row ends as the last choice that holds it leaves it: a choice given while rows of an
// earlier one wait is carried out after them, and one that clears the rest (a plain click or
// key, a Shift range without Ctrl) lets go of what waits. The rows that wait are kept by
// their places in item order, a range's read a slice at a time from the display order it
// was given in (BidRows::SharedOrder), none of them at once: a sort meanwhile moves them
// with their items. What reads the selection whole waits while rows do (Waiting).
class RowChoices {
 public:
  // A range of at most `atOnce` rows is selected at once when nothing waits.
  explicit RowChoices(int atOnce) : atOnce_(atOnce) {}
  // A choice with its rows taken by their places, to be made whatever order the rows have
  // by then.
  struct Placed {
    RowChoice::Kind kind = RowChoice::kKeep;
    std::vector<int> places;  // kOnly and kToggle: the row's
    // kRange: the display order it was given in and its rows there, `first` to `last` (no
    // order when it has none).
    std::shared_ptr<const std::vector<int>> order;
    int first = 0, last = -1;
    bool add = false;
    std::uint64_t build = 0;  // the rows' build the places are of (BidRows::BuildStamp)
  };
  static Placed Place(const BidRows& rows, const RowChoice& choice);
  // Makes `choice` on `rows`; true when rows of it, or of choices before it, wait for Step.
  bool Make(BidRows& rows, Placed choice);
  bool Make(BidRows& rows, const RowChoice& choice) { return Make(rows, Place(rows, choice)); }
  // Takes up to `count` more rows of what waits (`outOfTime`, asked every
  // BidRows::kRowsPerTimeLook rows, ends the step early); true when rows still wait.
  bool Step(BidRows& rows, long count, const std::function<bool()>& outOfTime = {});
  bool Waiting() const { return next_ < spans_.size(); }
  // What waits is let go of: the selection was set whole since, or the rows built again.
  void Drop();

 private:
  struct Span {
    std::shared_ptr<const std::vector<int>> places;  // places in item order, shared
    size_t next = 0;          // the next of them to take
    size_t end = 0;           // past the last of them
    bool toggle = false;      // the rows flip; else they are selected
    std::uint64_t build = 0;  // the rows' build the places are of
  };
  int atOnce_;
  std::vector<Span> spans_;
  size_t next_ = 0;  // the span the next step goes on with
};

// The changed rows on screen waiting to be drawn again, handed out a few at a time: a
// burst that changes every row on screen is painted over several frames instead of in
// one long paint. A row waits once however often it changes; slices sweep down the
// screen, each from where the last stopped, and the next sweep starts at the top.
class RowRedraws {
 public:
  // Display rows, in any order.
  void Add(const std::vector<int>& rows) { rows_.insert(rows.begin(), rows.end()); }
  // Up to `count` waiting rows for which `onScreen` holds, in the sweep's order; the rows
  // passed over on the way are dropped, as a row scrolled back into view is drawn whole.
  std::vector<int> Take(int count, const std::function<bool(int row)>& onScreen);
  void Clear() {
    rows_.clear();
    next_ = 0;
  }
  bool Empty() const { return rows_.empty(); }

 private:
  std::set<int> rows_;
  int next_ = 0;  // where the next slice of the sweep starts
};

// A paint of every row on screen is a long piece of the window thread's work, and so is
// the window around the list drawn again whole, as when a progress window disables it
// and enables it again: each gets a turn of its own. The rows are held (not painted)
// from before the window around them is to be drawn again until it has been, and are let
// go after that, to paint in a later turn. A paint of the window around that came before
// the hold lets nothing go.
class RowsPaintTurn {
 public:
  // The window around the rows is to be drawn again: true when the rows are held from now
  // on (the caller stops their painting), false when they were held already.
  bool Hold() {
    aroundPainted_ = false;
    return !std::exchange(held_, true);
  }
  // The window around the rows was painted.
  void AroundPainted() { aroundPainted_ = held_; }
  // True once the window around has been painted since the hold: the rows are let go
  // (the caller lets them paint again).
  bool TakeRelease() {
    if (!aroundPainted_) return false;
    held_ = aroundPainted_ = false;
    return true;
  }
  // Lets held rows go whether or not the window around was painted: true when they
  // were held.
  bool ReleaseNow() {
    aroundPainted_ = false;
    return std::exchange(held_, false);
  }
  bool Held() const { return held_; }

 private:
  bool held_ = false;
  bool aroundPainted_ = false;
};

}  // namespace halvory::ui
