#include "ui/list/bid_rows.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "ui/common/run_aside.h"
#include "ui/document/background_release.h"

namespace halvory::ui {
namespace {

constexpr int kRankNotFound = 999;
constexpr const char* kNone = "--";

std::string Number(int value) {
  return std::to_string(value);
}

std::string Money2(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%0.2f", value);
  return text;
}

std::string RankTarget(const BumpSnapshot& s) {
  if (s.dropBackActive) return Number(s.dropBackRank);
  if (s.secondaryActive) return Number(s.secondaryTargetRank);
  if (s.relativeEnabled) return Number(s.targetRank) + " R";
  if (s.gapSurfingEnabled)
    return Number(s.targetRank) + "+" + Number(s.currentTargetRank - s.targetRank);
  return Number(s.targetRank);
}

std::string ActivityStatus(const BumpSnapshot& s) {
  if (!s.startDelayArmed) return s.status;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d   ", s.automationCountdown / 60,
                s.automationCountdown % 60);
  return text + s.status;
}

enum class Key { Text, Number };

struct SortKey {
  Key kind;
  std::string text;
  long long value = 0;
};

constexpr int kEngineColumn = 12;  // its key is the engine's name lower-cased

// The text logical column `column` sorts by (the engine's name before it is lower-cased);
// null for a column that sorts by a number.
const std::string* KeyText(const BumpSnapshot& s, int column) {
  switch (column) {
    case 0:
      return &s.keyword;
    case kEngineColumn:
      return &s.engineName;
    case 13:
      return &s.campaignName;
    case 14:
      return &s.adGroupName;
    case 15:
      return &s.accountId;
    case 17:
      return &s.category;
    case 18:
      return &s.domain;
    case 20:
      return &s.status;
    case 21:
      return &s.comment;
    case 22:
      return &s.note;
    case 27:
      return &s.keywordType;
    default:
      return nullptr;
  }
}

// The number or money (as whole cents) that a column of no text sorts by.
long long KeyValue(const BumpSnapshot& s, int column) {
  switch (column) {
    case 1:
      return s.ownRank;
    case 2:
      return s.dropBackActive    ? s.dropBackRank
             : s.secondaryActive ? s.secondaryTargetRank
                                 : s.targetRank;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
      return ToCents(s.listingBids[static_cast<size_t>(column - 3)]);
    case 8:
      return ToCents(s.bidBelow);
    case 9:
      return ToCents(s.ownBid);
    case 10:
      return ToCents(s.secondaryActive ? s.secondaryBidMax : s.bidMax);
    case 11:
      return ToCents(s.bidMinEnabled ? s.bidMin : 0.0);
    case 16:
      return s.offerType;
    case 19:
      return s.changesToday;
    case 23:
      return s.clicks;
    case 24:
      return s.impressions;
    case 25:
      return ToCents(s.cost);
    case 26:
      return s.conversions;
    case 28:
      return ToCents(s.bidPadEnabled ? s.bidPad : 0.0);
    case 29:
      return ToCents(s.clicks > 0 ? s.cost / s.clicks : 0.0);
    case 30:
      return s.dayRange;
    default:
      return 0;
  }
}

void ToLower(char* text) {
  for (; *text; ++text) *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

SortKey KeyOf(const BumpSnapshot& s, int column) {
  if (const std::string* text = KeyText(s, column)) {
    SortKey key{Key::Text, *text};
    if (column == kEngineColumn) ToLower(key.text.data());
    return key;
  }
  return SortKey{Key::Number, {}, KeyValue(s, column)};
}

// The order of two keys of one kind: texts byte-wise (A before a), numbers from the
// largest down; `ascending` false reverses both. Negative when the first comes first.
int CompareKeys(bool text, const char* a, const char* b, long long x, long long y, bool ascending) {
  if (!ascending) {
    std::swap(a, b);
    std::swap(x, y);
  }
  if (text) {
    const int c = std::strcmp(a, b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (x == y) return 0;
  return x < y ? 1 : -1;
}

int CompareKeys(const SortKey& a, const SortKey& b, bool ascending) {
  return CompareKeys(a.kind == Key::Text, a.text.c_str(), b.text.c_str(), a.value, b.value,
                     ascending);
}

}  // namespace

std::array<int, kColumnCount> LogicalAtPositions(const std::vector<int>& order) {
  std::array<int, kColumnCount> at;
  at.fill(-1);
  std::array<bool, kColumnCount> placed{};
  for (int k = 0; k < kColumnCount && k < static_cast<int>(order.size()); ++k) {
    const int p = order[static_cast<size_t>(k)];
    if (p < 0 || p >= kColumnCount || at[static_cast<size_t>(p)] >= 0) continue;
    at[static_cast<size_t>(p)] = k;
    placed[static_cast<size_t>(k)] = true;
  }
  int next = 0;
  for (int& column : at) {
    if (column >= 0) continue;
    while (placed[static_cast<size_t>(next)]) ++next;
    column = next;
    placed[static_cast<size_t>(next)] = true;
  }
  return at;
}

std::string CellText(const BumpSnapshot& s, int column) {
  switch (column) {
    case 0:
      return s.keyword;
    case 1:
      return s.ownRank == kRankNotFound ? kNone : Number(s.ownRank);
    case 2:
      return RankTarget(s);
    case 3:
    case 4:
    case 5:
    case 6:
    case 7: {
      const size_t i = static_cast<size_t>(column - 3);
      return s.listingShown[i] ? s.listingBidTexts[i] : kNone;
    }
    case 8:
      return s.bidderBelowFound ? s.bidBelowText : kNone;
    case 9:
      return s.ownRank == kRankNotFound ? kNone : s.ownBidText;
    case 10:
      return s.secondaryActive ? s.secondaryBidMaxText : s.bidMaxText;
    case 11:
      return s.bidMinEnabled ? s.bidMinText : kNone;
    case 12:
      return s.engineName;
    case 13:
      return s.campaignName;
    case 14:
      return s.adGroupName;
    case 15:
      return s.useAccountId ? s.accountId : " ";
    case 16:
      return s.offerType == 1 ? "cm" : "ps";
    case 17:
      return s.category;
    case 18:
      return s.domain;
    case 19:
      return Number(s.changesToday);
    case 20:
      return ActivityStatus(s);
    case 21:
      return s.comment;
    case 22:
      return s.note;
    case 23:
      return s.clicks >= 0 ? Number(s.clicks) : kNone;
    case 24:
      return s.impressions >= 0 ? Number(s.impressions) : kNone;
    case 25:
      return s.cost >= 0.0 ? Money2(s.cost) : kNone;
    case 26:
      return s.conversions >= 0 ? Number(s.conversions) : kNone;
    case 27:
      return s.keywordType;
    case 28:
      return s.bidPadEnabled ? s.bidPadText : kNone;
    case 29:
      return s.cost > 0.0 && s.clicks > 0 ? Money2(s.cost / s.clicks) : kNone;
    case 30:
      return Number(s.dayRange);
    default:
      return {};
  }
}

long long ToCents(double amount) {
  return static_cast<long long>((amount + 0.005) * 100);
}

int CompareItems(const BumpSnapshot& a, const BumpSnapshot& b, int column, bool ascending) {
  return CompareKeys(KeyOf(a, column), KeyOf(b, column), ascending);
}

int StatusImage(const BumpSnapshot& item) {
  return static_cast<int>(item.statusCode);
}

int CountdownImage(const BumpSnapshot& item) {
  if (!item.startDelayArmed) return -1;
  return item.secondaryActive ? 7 : 6;
}

unsigned char ShadeByte(unsigned char byte) {
  return static_cast<unsigned char>(byte <= 40 ? byte + 40 : byte - 40);
}

void BidRows::Fill(BidRow& row, const Bump& item) {
  row.item = item.Snapshot();
  row.itemId = row.item.itemId;
}

bool BidRows::TryFill(BidRow& row, const Bump& item) {
  std::optional<BumpSnapshot> snapshot = item.TrySnapshot();
  if (!snapshot) return false;
  row.item = std::move(*snapshot);
  row.itemId = row.item.itemId;
  return true;
}

void BidRows::Freshen(size_t at) const {
  stale_[at] = false;
  BidRow& row = rows_[at];
  if (row.source) {
    row.item = row.source->Snapshot();
    row.itemId = row.item.itemId;
  }
}

namespace {

// The memory of the room beyond `v`'s elements, taken from the system now.
template <class Vector>
void TakeSpareRoom(Vector& v) {
  using T = typename Vector::value_type;
  TakeMemoryNow(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

}  // namespace

void BidRows::MakeRoom(size_t count) {
  rows_.reserve(count);
  items_.reserve(count);
  order_->reserve(count);
  positionOf_.reserve(count);
  shares_.reserve(count);
}

void BidRows::Reserve(size_t count) {
  MakeRoom(count);
  merged_.reserve(count);
  TakeSpareRoom(rows_);
  TakeSpareRoom(*order_);
  TakeSpareRoom(positionOf_);
  TakeSpareRoom(shares_);
  TakeSpareRoom(merged_);
}

namespace {

// An item's snapshot, taken straight into the row made with it: a row made from a
// snapshot taken before would copy its kilobyte once more, a quarter of a rebuild's time.
struct SnapshotOf {
  const Bump& item;
  operator BumpSnapshot() const { return item.Snapshot(); }  // NOLINT: converts in place
};

}  // namespace

void BidRows::NewOrder() {
  static std::atomic<std::uint64_t> last{0};
  orderStamp_ = ++last;
  // A sweep under way goes over every row again: the rows it had yet to look at stand at
  // other places now, some of them among those it looked at.
  if (sweepLeft_ > 0) {
    sweepLeft_ = 0;
    sweepWanted_ = true;
  }
}

void BidRows::NewSelection() {
  static std::atomic<std::uint64_t> last{0};
  selectionStamp_ = ++last;
}

bool BidRows::Rebuild(const BumpList& items, const std::function<void(int)>& step, int stepRows) {
  static std::atomic<std::uint64_t> lastBuild{0};
  buildStamp_ = ++lastBuild;
  NewOrder();
  NewSelection();
  rows_.clear();
  // Emptying a table walks all its buckets: one made ready by Reserve is left as it is.
  if (!items_.empty()) items_.clear();
  shares_.clear();
  stale_.assign(items.size(), false);
  selected_.assign(items.size(), false);
  selectedCount_ = selectedUncounted_ = 0;
  selectedTally_ = ItemTally{};
  firstSelected_ = -1;
  selectedInBlock_.assign(BlocksOf(items.size()), 0);
  focusAt_ = anchorAt_ = -1;
  // An order a waiting range still reads is left to it as it was (its build is old now).
  if (order_.use_count() > 1)
    order_ = std::make_shared<std::vector<int>>();
  else
    order_->clear();
  positionOf_.clear();
  tally_ = Tally{};
  sweepNext_ = sweepLeft_ = 0;
  sweepWanted_ = false;
  // Room only (none of it when Reserve made it): each row and index is written as its
  // turn comes, so the memory of a million rows is taken up step by step, not all
  // before the first.
  MakeRoom(items.size());
  bool needChange = false;
  for (size_t i = 0; i < items.size(); ++i) {
    // The row shows the state of this moment; the next pass starts from here.
    items[i]->TakeChanged();
    BidRow& row = rows_.emplace_back(0, SnapshotOf{*items[i]}, items[i]);
    row.itemId = row.item.itemId;
    items_[rows_[i].itemId] = Entry{items[i], static_cast<int>(i)};
    order_->push_back(static_cast<int>(i));
    positionOf_.push_back(static_cast<int>(i));
    shares_.push_back(0);
    Recount(i, rows_[i].item.statusCode, ItemTally::StateKind(rows_[i].item.state));
    if (rows_[i].item.statusCode == StatusCode::ChangeNeeded) needChange = true;
    if (step && stepRows > 0 && (i + 1) % static_cast<size_t>(stepRows) == 0)
      step(static_cast<int>(i + 1));
  }
  return needChange;
}

namespace {

// The status codes the counts tell apart, by their place in a share; any other code counts
// as Reset does.
constexpr StatusCode kCountedStatuses[] = {StatusCode::Reset, StatusCode::OnTarget,
                                           StatusCode::ChangeNeeded, StatusCode::OutOfReach,
                                           StatusCode::Failed};

unsigned StatusPlace(StatusCode status) {
  for (unsigned k = 0; k < std::size(kCountedStatuses); ++k)
    if (kCountedStatuses[k] == status) return k;
  return 0;
}

}  // namespace

StatusCode BidRows::StatusOf(Share share) {
  const unsigned place = (share >> kStatusShift) & 7u;
  return place < std::size(kCountedStatuses) ? kCountedStatuses[place] : StatusCode::Reset;
}

BidRows::Share BidRows::ShareOf(const Bump& item, StatusCode status, size_t stateKind) {
  const bool running = item.GetRunning() != 0;
  ItemCounts one;
  CountItem(one, running && item.IsInWorkQueue(), status);
  const unsigned kind = one.pending     ? 1
                        : one.onTarget  ? 2
                        : one.offTarget ? 3
                        : one.inError   ? 4
                                        : 0;
  return static_cast<Share>(kind | (running ? kRunningFlag : 0) |
                            (status == StatusCode::ChangeNeeded ? kNeedChangeFlag : 0) |
                            (item.GetStartDelayArmed() ? kArmedFlag : 0) |
                            (item.GetChangeQueued() ? kChangeQueuedFlag : 0) | kCountedFlag |
                            (stateKind << kStateShift) | (StatusPlace(status) << kStatusShift));
}

void BidRows::Recount(size_t at, StatusCode status, size_t stateKind) {
  if (const Bump* item = rows_[at].source.get()) Recount(at, ShareOf(*item, status, stateKind));
}

void BidRows::Recount(size_t at, Share share) {
  const auto add = [this](Share s, int sign) {
    if (!(s & kCountedFlag)) return;
    int* const kinds[] = {nullptr, &tally_.counts.pending, &tally_.counts.onTarget,
                          &tally_.counts.offTarget, &tally_.counts.inError};
    if (int* count = kinds[s & kCountKindMask]) *count += sign;
    if (s & kRunningFlag) tally_.running += sign;
    if (s & kNeedChangeFlag) tally_.needChange += sign;
    tally_.items.Add(StateOf(s), (s & kRunningFlag) != 0, (s & kArmedFlag) != 0,
                     (s & kChangeQueuedFlag) != 0, sign);
  };
  add(shares_[at], -1);
  add(share, 1);
  if (selected_[at]) {
    CountSelected(shares_[at], -1);
    CountSelected(share, 1);
  }
  shares_[at] = share;
}

void BidRows::CountSelected(Share share, int sign) {
  if (!(share & kCountedFlag)) {
    selectedUncounted_ += sign;
    return;
  }
  selectedTally_.Add(StateOf(share), (share & kRunningFlag) != 0, (share & kArmedFlag) != 0,
                     (share & kChangeQueuedFlag) != 0, sign);
}

bool BidRows::Select(int row, bool on) {
  if (row < 0 || row >= Count()) return false;
  return SelectPlace((*order_)[static_cast<size_t>(row)], on);
}

void BidRows::AddPlaces(int from, int to, std::vector<int>& places) const {
  from = std::max(0, from);
  to = std::min(to, Count() - 1);
  if (to >= from) places.insert(places.end(), order_->begin() + from, order_->begin() + to + 1);
}

bool BidRows::SelectPlace(int place, bool on) {
  if (place < 0 || place >= Count()) return false;
  const size_t at = static_cast<size_t>(place);
  if (selected_[at] == on) return false;
  const int row = positionOf_[at];
  selected_[at] = on;
  NewSelection();
  selectedCount_ += on ? 1 : -1;
  CountSelected(shares_[at], on ? 1 : -1);
  selectedInBlock_[static_cast<size_t>(row) / kSelectionBlockRows] += on ? 1 : -1;
  if (on && firstSelected_ >= 0 && row < firstSelected_) firstSelected_ = row;
  if (!on && row == firstSelected_) firstSelected_ = -1;
  if (on && selectedCount_ == 1) firstSelected_ = row;
  return true;
}

void BidRows::SelectAll(bool on) {
  const size_t count = rows_.size();
  NewSelection();
  selected_.assign(count, on);
  selectedCount_ = on ? static_cast<int>(count) : 0;
  selectedTally_ = on ? tally_.items : ItemTally{};
  // Rows whose item the counts do not hold are the rows the tally leaves out.
  int counted = 0;
  for (const auto& kind : tally_.items.byState) counted += kind[0] + kind[1];
  selectedUncounted_ = on ? static_cast<int>(count) - counted : 0;
  firstSelected_ = on && count > 0 ? 0 : -1;
  FillBlocks(selectedInBlock_, count, on);
}

void BidRows::FillBlocks(std::vector<int>& blocks, size_t count, bool all) {
  blocks.assign(BlocksOf(count), all ? static_cast<int>(kSelectionBlockRows) : 0);
  if (all && count % kSelectionBlockRows != 0)
    blocks.back() = static_cast<int>(count % kSelectionBlockRows);
}

void BidRows::SetCursor(const RowCursor& cursor) {
  const auto at = [this](int row) {
    return row >= 0 && row < Count() ? (*order_)[static_cast<size_t>(row)] : -1;
  };
  focusAt_ = at(cursor.focus);
  anchorAt_ = at(cursor.anchor);
}

std::vector<int> BidRows::SelectedRows() const {
  std::vector<int> rows;
  rows.reserve(static_cast<size_t>(selectedCount_));
  for (size_t p = 0; p < order_->size() && rows.size() < static_cast<size_t>(selectedCount_); ++p)
    if (selected_[static_cast<size_t>((*order_)[p])]) rows.push_back(static_cast<int>(p));
  return rows;
}

std::vector<std::shared_ptr<Bump>> BidRows::SelectedItems() const {
  std::vector<std::shared_ptr<Bump>> items;
  items.reserve(static_cast<size_t>(selectedCount_));
  int seen = 0;
  for (size_t p = 0; p < order_->size() && seen < selectedCount_; ++p) {
    const size_t at = static_cast<size_t>((*order_)[p]);
    if (!selected_[at]) continue;
    ++seen;
    if (rows_[at].source) items.push_back(rows_[at].source);
  }
  return items;
}

int BidRows::FirstSelected() const {
  firstSelectedLooks_ = 0;
  if (selectedCount_ == 0) return -1;
  if (firstSelected_ < 0) {
    // The first block with a selected row, then the row in it.
    size_t block = 0;
    while (block < selectedInBlock_.size() && selectedInBlock_[block] <= 0) ++block;
    firstSelectedLooks_ = block + 1;
    const size_t end = std::min(order_->size(), (block + 1) * kSelectionBlockRows);
    for (size_t p = block * kSelectionBlockRows; p < end; ++p) {
      ++firstSelectedLooks_;
      if (selected_[static_cast<size_t>((*order_)[p])]) {
        firstSelected_ = static_cast<int>(p);
        break;
      }
    }
  }
  return firstSelected_;
}

void BidRows::ApplySelection(CommandContext& c) const {
  c.selectedRowCount = selectedCount_;
  if (selectedCount_ == 0) return;
  const ItemTally& t = selectedTally_;
  c.anySelectedStartable = t.byState[0][0] + t.byState[1][0] > 0;
  c.anySelectedRunningOrArmed = t.runningOrArmed > 0;
  // Rows whose items are gone can be neither started nor edited.
  c.anySelectedWorking = t.working > 0 || selectedUncounted_ == selectedCount_;
}

BidRows::Pass BidRows::Update(int maxRows, int maxItems, bool newSweep,
                              const std::function<bool()>& outOfTime,
                              const std::function<bool(int row)>& onScreen) {
  Pass pass;
  const size_t count = order_->size();
  if (newSweep) sweepWanted_ = true;
  if (sweepLeft_ == 0 && sweepWanted_) {
    sweepWanted_ = false;
    sweepLeft_ = count;
    // A sweep that fits in one pass starts at the top, as a pass over every row does.
    if (maxItems < 0 || static_cast<size_t>(maxItems) >= count) sweepNext_ = 0;
  }
  size_t look = maxItems < 0 ? sweepLeft_ : std::min(sweepLeft_, static_cast<size_t>(maxItems));
  bool deferred = false;
  // In display order, so a pass with a budget rewrites the upper rows of its part first.
  for (size_t k = 0; k < look; ++k) {
    const size_t p = (sweepNext_ + k) % count;
    const size_t at = static_cast<size_t>((*order_)[p]);
    BidRow& row = rows_[at];
    Bump* const item = row.source.get();
    if (!item) continue;
    // Only the item's flags are read, without its lock; an item whose status changed
    // reports it by its changed flag, so the others keep the status they were counted
    // with. A row keeps its state too until its snapshot is taken again.
    StatusCode status = StatusOf(shares_[at]);
    size_t stateKind = StateOf(shares_[at]);
    // Once the pass has rewritten its rows, a changed item keeps its flag untouched.
    const bool full = maxRows >= 0 && static_cast<int>(pass.changedRows.size()) >= maxRows;
    if (onScreen && item->HasChanged() && !onScreen(static_cast<int>(p))) {
      // Off screen: counted by the item's own status, its snapshot taken when it is shown.
      item->TakeChanged();
      if (const std::optional<StatusCode> code = item->TryGetStatusCode()) {
        stale_[at] = true;
        status = *code;
      } else {
        item->SetChanged(1);  // a worker holds it: the next sweep looks at it again
        deferred = true;
      }
    } else if (full ? item->HasChanged() : item->TakeChanged() != 0) {
      if (full) {
        deferred = true;
        if (const std::optional<StatusCode> code = item->TryGetStatusCode()) status = *code;
      } else if (TryFill(row, *item)) {
        stale_[at] = false;
        pass.changedRows.push_back(static_cast<int>(p));
        status = row.item.statusCode;
        stateKind = ItemTally::StateKind(row.item.state);
      } else {
        item->SetChanged(1);  // a worker holds it: the next sweep looks at it again
        deferred = true;
      }
    }
    Recount(at, status, stateKind);
    if (outOfTime && (k + 1) % kRowsPerTimeLook == 0 && k + 1 < look && outOfTime()) look = k + 1;
  }
  if (count > 0) sweepNext_ = (sweepNext_ + look) % count;
  sweepLeft_ -= look;
  // The rows left with their flag are looked at again by the next sweep.
  if (deferred) sweepWanted_ = true;
  std::sort(pass.changedRows.begin(), pass.changedRows.end());
  pass.sweepGoesOn = sweepLeft_ > 0;
  pass.looked = static_cast<int>(look);
  pass.more = deferred || pass.sweepGoesOn || sweepWanted_;
  pass.counts = tally_.counts;
  pass.running = tally_.running;
  pass.needChange = tally_.needChange > 0;
  return pass;
}

std::vector<int> BidRows::RewriteChanged(int begin, int end) {
  std::vector<int> rewritten;
  for (int row = std::max(0, begin); row < std::min(end, Count()); ++row) {
    // As a pass rewrites a changed row on screen.
    const size_t at = static_cast<size_t>((*order_)[static_cast<size_t>(row)]);
    BidRow& shown = rows_[at];
    Bump* const item = shown.source.get();
    if (!item || !item->TakeChanged()) continue;
    if (!TryFill(shown, *item)) {
      item->SetChanged(1);  // a worker holds it: the next pass rewrites it
      sweepWanted_ = true;
      continue;
    }
    stale_[at] = false;
    Recount(at, shown.item.statusCode, ItemTally::StateKind(shown.item.state));
    rewritten.push_back(row);
  }
  return rewritten;
}

void BidRows::Recheck(const std::vector<int>& itemIds, bool readStates) {
  for (const int id : itemIds) {
    const auto found = items_.find(id);
    if (found == items_.end()) continue;
    const size_t at = static_cast<size_t>(found->second.at);
    const Bump* item = rows_[at].source.get();
    const size_t state = readStates && item ? ItemTally::StateKind(item->GetState())
                                            : StateOf(shares_[at]);
    Recount(at, StatusOf(shares_[at]), state);
  }
}

void BidRows::RecheckAll(bool readStates) {
  for (size_t at = 0; at < rows_.size(); ++at) {
    const Bump* item = rows_[at].source.get();
    if (!item) continue;
    const size_t state = readStates ? ItemTally::StateKind(item->GetState()) : StateOf(shares_[at]);
    Recount(at, StatusOf(shares_[at]), state);
  }
}

void BidRows::Sort(int column, bool ascending, const std::function<void(long)>& step,
                   int stepRows) {
  const size_t count = order_->size();
  const size_t piece = step && stepRows > 0 ? static_cast<size_t>(stepRows) : count;
  const auto work = [](size_t rows, long each) { return static_cast<long>(rows) * each; };
  // Each row's key is taken once; the sort then moves only indexes.
  // A million keys are some 50 MB: a block of their own, in large pages, is faulted in
  // a few times rather than once every 4 KiB, and goes back to the system at once.
  std::vector<SortKey, RowAllocator<SortKey>> keys;
  keys.reserve(rows_.size());
  for (size_t at = 0; at < rows_.size(); ++at) {
    // A row that changed off screen is sorted by its item as it is now.
    if (stale_[at]) Freshen(at);
    keys.push_back(KeyOf(rows_[at].item, column));
    if (step && keys.size() % piece == 0) step(work(piece, kKeyWork));
  }
  const auto before = [&](int a, int b) {
    return CompareKeys(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)], ascending) < 0;
  };
  // The order a waiting range still reads is never written over: the sort writes a copy
  // of its own.
  if (order_.use_count() > 1) order_ = std::make_shared<std::vector<int>>(*order_);
  // Runs of `piece` rows are sorted one by one, then merged two at a time (the earlier
  // run's rows first among equals, so the whole stays stable).
  for (size_t from = 0; from < count; from += piece) {
    const size_t to = std::min(count, from + piece);
    std::stable_sort(order_->begin() + static_cast<long>(from),
                     order_->begin() + static_cast<long>(to), before);
    if (step) step(work(to - from, kRunRowWork));
  }
  // A merge, too, goes `piece` rows at a time: the last merges of a million rows would
  // each be one long step.
  // The merge's room is the rows' own (Reserve took its memory): a million indexes
  // faulted in at once would be a long step.
  std::vector<int>& merged = merged_;
  merged.resize(piece < count ? count : 0);
  for (size_t width = piece; width < count; width *= 2) {
    for (size_t from = 0; from < count; from += 2 * width) {
      size_t left = from, out = from;
      const size_t middle = std::min(count, from + width), end = std::min(count, from + 2 * width);
      size_t right = middle;
      while (out < end) {
        const size_t stop = std::min(end, out + piece), first = out;
        for (; out < stop; ++out) {
          const bool takeRight =
              right < end && (left >= middle || before((*order_)[right], (*order_)[left]));
          merged[out] = takeRight ? (*order_)[right++] : (*order_)[left++];
        }
        if (step) step(work(stop - first, kMergedRowWork));
      }
    }
    order_->swap(merged);
  }
  firstSelected_ = -1;
  NewOrder();
  // Each row's display position, also `piece` rows at a time: a million of them written
  // all over the index is a long step of its own. The selected rows of each block are
  // counted with them, unless all or none are.
  const bool some = selectedCount_ > 0 && static_cast<size_t>(selectedCount_) < count;
  FillBlocks(selectedInBlock_, count, selectedCount_ > 0 && !some);
  for (size_t p = 0; p < count;) {
    const size_t stop = std::min(count, p + piece), first = p;
    for (; p < stop; ++p) {
      const size_t at = static_cast<size_t>((*order_)[p]);
      positionOf_[at] = static_cast<int>(p);
      if (some && selected_[at]) ++selectedInBlock_[p / kSelectionBlockRows];
    }
    if (step) step(work(stop - first, kMergedRowWork));
  }
  // The keys' texts are let go of `piece` rows at a time as well: a million of them
  // freed at the end would be one long step.
  if (!step) return;
  for (size_t k = 0; k < keys.size();) {
    const size_t stop = std::min(keys.size(), k + piece), first = k;
    for (; k < stop; ++k) std::string().swap(keys[k].text);
    step(work(stop - first, kMergedRowWork));
  }
}

RowsSortAside::RowsSortAside(const BidRows& rows, int column, bool ascending)
    : column_(column),
      ascending_(ascending),
      text_(KeyText(BumpSnapshot{}, column) != nullptr),
      stamp_(rows.OrderStamp()),
      count_(rows.order_->size()) {
  MakeRoom();
}

RowsSortAside::~RowsSortAside() {
  if (room_.valid()) room_.wait();
  if (ordering_.valid()) ordering_.wait();
}

void RowsSortAside::MakeRoom() {
  // Room only, here: a block of pages of its own is mapped, not yet the system's memory.
  keys_.reserve(count_);
  if (text_) {
    // Blocks of their own pages (RowAllocator), never moved once made: the keys point
    // into them. Texts beyond these get blocks as they come (CopyText).
    const size_t blocks = (count_ * kTextBytesPerRow + kRowBlockOfItsOwn - 1) / kRowBlockOfItsOwn;
    texts_.reserve(blocks + 1);
    for (size_t b = 0; b < blocks; ++b) texts_.emplace_back().reserve(kRowBlockOfItsOwn);
  }
  // Only pages of their own are taken aside: smaller room is the heap's, in use already.
  std::vector<std::pair<void*, size_t>> room;
  if (keys_.capacity() * sizeof(Key) >= kRowBlockOfItsOwn)
    room.emplace_back(keys_.data(), keys_.capacity() * sizeof(Key));
  for (auto& block : texts_) room.emplace_back(block.data(), block.capacity());
  if (room.empty()) return;
  // Nothing writes the room until the thread is done with it (TakeKeys waits for it): the
  // thread keeps what it takes as it is, and a write to a page it has not asked for yet
  // would be its own.
  const auto take = [room = std::move(room)] {
    for (const auto& [block, bytes] : room) TakeMemoryNow(block, bytes);
  };
  try {
    room_ = std::async(std::launch::async, take);
  } catch (const std::system_error&) {
    // No thread: each key's memory is taken as its slice writes it.
  }
}

bool RowsSortAside::RoomTaken() const {
  return !room_.valid() || room_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

const char* RowsSortAside::CopyText(const std::string& text, bool lower) {
  const size_t size = text.size() + 1;
  while (textBlock_ < texts_.size() &&
         texts_[textBlock_].capacity() - texts_[textBlock_].size() < size)
    ++textBlock_;
  if (textBlock_ == texts_.size()) texts_.emplace_back().reserve(std::max(size, kRowBlockOfItsOwn));
  std::vector<char, RowAllocator<char>>& block = texts_[textBlock_];
  char* copy = block.data() + block.size();
  block.insert(block.end(), text.c_str(), text.c_str() + size);
  if (lower) ToLower(copy);
  return copy;
}

bool RowsSortAside::TakeKeys(BidRows& rows, long count, const std::function<bool()>& outOfTime) {
  if (started_) return true;
  if (room_.valid()) {
    room_.get();
    room_ = {};
  }
  // Rows built or sorted meanwhile: no order of these keys stands for them any more, and
  // the keys of the rows left would be of another order. None is made.
  if (rows.OrderStamp() != stamp_ || rows.order_->size() != count_) {
    void_ = started_ = true;
    decltype(keys_)().swap(keys_);
    decltype(texts_)().swap(texts_);
    std::promise<void> none;
    none.set_value();
    ordering_ = none.get_future();
    return true;
  }
  long taken = 0;
  while (next_ < count_ && (count < 0 || taken < count)) {
    const size_t at = static_cast<size_t>((*rows.order_)[next_++]);
    // A row that changed off screen is sorted by its item as it is now, as Sort does.
    if (rows.stale_[at]) rows.Freshen(at);
    const BumpSnapshot& item = rows.rows_[at].item;
    Key key;
    key.at = static_cast<int>(at);
    if (text_)
      key.text = CopyText(*KeyText(item, column_), column_ == kEngineColumn);
    else
      key.value = KeyValue(item, column_);
    keys_.push_back(key);
    if (++taken % static_cast<long>(BidRows::kRowsPerTimeLook) == 0 && outOfTime &&
        next_ < count_ && outOfTime())
      break;
  }
  if (next_ < count_) return false;
  started_ = true;
  CopySelection(rows);
  OnThread(&RowsSortAside::Order);
  return true;
}

void RowsSortAside::OnThread(void (RowsSortAside::*work)()) {
  try {
    ordering_ = std::async(std::launch::async, [this, work] { (this->*work)(); });
  } catch (const std::system_error&) {
    std::promise<void> done;
    (this->*work)();
    done.set_value();
    ordering_ = done.get_future();
  }
}

void RowsSortAside::Order() {
  // Equal keys keep their display order, as Sort's do.
  std::stable_sort(keys_.begin(), keys_.end(), [this](const Key& a, const Key& b) {
    return CompareKeys(text_, a.text, b.text, a.value, b.value, ascending_) < 0;
  });
  order_.resize(count_);
  positions_.resize(count_);
  for (size_t p = 0; p < count_; ++p) {
    order_[p] = keys_[p].at;
    positions_[static_cast<size_t>(keys_[p].at)] = static_cast<int>(p);
  }
  decltype(keys_)().swap(keys_);
  decltype(texts_)().swap(texts_);
  CountSelected();
}

void RowsSortAside::CopySelection(const BidRows& rows) {
  selectedCount_ = static_cast<size_t>(rows.selectedCount_);
  selectionStamp_ = rows.selectionStamp_;
  // A copy of the marks, one bit a row: some 120 KB at a million rows.
  if (selectedCount_ > 0 && selectedCount_ < count_) selection_ = rows.selected_;
}

void RowsSortAside::CountSelected() {
  const bool some = selectedCount_ > 0 && selectedCount_ < count_;
  BidRows::FillBlocks(selectedInBlock_, count_, selectedCount_ > 0 && !some);
  if (some)
    for (size_t p = 0; p < count_; ++p)
      if (selection_[static_cast<size_t>(order_[p])])
        ++selectedInBlock_[p / BidRows::kSelectionBlockRows];
  std::vector<bool>().swap(selection_);
}

bool RowsSortAside::Ordered() const {
  return started_ && ordering_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void RowsSortAside::AwaitOrder() const {
  if (started_) ordering_.wait();
}

bool RowsSortAside::PutInPlace(BidRows& rows) {
  countingAgain_ = false;
  if (!Ordered()) return false;
  ordering_.get();
  if (void_ || rows.OrderStamp() != stamp_ || rows.order_->size() != count_) {
    ReleaseInBackground(std::make_pair(std::move(order_), std::move(positions_)));
    return false;
  }
  if (rows.SelectionStamp() != selectionStamp_) {
    // The counts are of another selection: the thread counts them again from this one.
    countingAgain_ = true;
    CopySelection(rows);
    OnThread(&RowsSortAside::CountSelected);
    return false;
  }
  // A new block, never the old one written over: a range that waits may still read it.
  std::shared_ptr<std::vector<int>> old =
      std::exchange(rows.order_, std::make_shared<std::vector<int>>(std::move(order_)));
  rows.positionOf_.swap(positions_);
  rows.selectedInBlock_.swap(selectedInBlock_);
  rows.firstSelected_ = -1;
  rows.NewOrder();
  // The old order goes with the other thread's heap blocks.
  ReleaseInBackground(std::make_pair(std::move(old), std::move(positions_)));
  return true;
}

RowMarks BidRows::SortKeepingMarks(const RowMarks& marks, int column, bool ascending) {
  // A mark follows its row's place in item order, which no sort moves.
  const auto at = [this](int row) {
    return row >= 0 && row < Count() ? (*order_)[static_cast<size_t>(row)] : -1;
  };
  std::vector<int> selected;
  selected.reserve(marks.selected.size());
  for (const int row : marks.selected)
    if (const int index = at(row); index >= 0) selected.push_back(index);
  const int focus = at(marks.focus);
  Sort(column, ascending);
  RowMarks after;
  after.selected.reserve(selected.size());
  for (const int index : selected) after.selected.push_back(positionOf_[static_cast<size_t>(index)]);
  std::sort(after.selected.begin(), after.selected.end());
  after.focus = focus < 0 ? -1 : positionOf_[static_cast<size_t>(focus)];
  return after;
}

std::shared_ptr<Bump> BidRows::ItemById(int itemId) const {
  const auto found = items_.find(itemId);
  return found == items_.end() ? nullptr : found->second.item.lock();
}

std::shared_ptr<Bump> BidRows::ItemOf(int row) const {
  if (row < 0 || row >= Count()) return nullptr;
  return ItemById(Row(row).itemId);
}

int BidRows::RowOf(int itemId) const {
  const auto found = items_.find(itemId);
  return found == items_.end() ? -1 : positionOf_[static_cast<size_t>(found->second.at)];
}

void BidRows::Reload(int row) {
  if (const std::shared_ptr<Bump> item = ItemOf(row)) {
    const size_t at = static_cast<size_t>((*order_)[static_cast<size_t>(row)]);
    Fill(rows_[at], *item);
    stale_[at] = false;
    Recount(at, rows_[at].item.statusCode, ItemTally::StateKind(rows_[at].item.state));
  }
}

bool ReplaceRowsAside(BidRows& rows, const BumpList& items, int column, bool ascending,
                      const std::function<void(int)>& pump, bool giveBack) {
  // Nothing of the new rows is made here: the room, every row's texts, the index and
  // the keys all come from the other thread.
  BidRows fresh;
  std::atomic<int> built{0};
  bool needChange = false;
  const auto work = [&] {
    fresh.Reserve(items.size());
    needChange = fresh.Rebuild(
        items, [&](int done) { built.store(done, std::memory_order_relaxed); });
    if (!items.empty()) fresh.Sort(column, ascending);
  };
  RunAside(work, [&] { pump(built.load(std::memory_order_relaxed)); },
           std::chrono::milliseconds(kAsidePumpMs));
  ReleaseInBackground(std::exchange(rows, std::move(fresh)), giveBack);
  return needChange;
}

RowChoices::Placed RowChoices::Place(const BidRows& rows, const RowChoice& choice) {
  Placed placed;
  placed.kind = choice.kind;
  placed.add = choice.add;
  placed.build = rows.BuildStamp();
  if (choice.kind == RowChoice::kOnly || choice.kind == RowChoice::kToggle) {
    rows.AddPlaces(choice.row, choice.row, placed.places);
  } else if (choice.kind == RowChoice::kRange) {
    // The rows as they stand now, read when the range is made: none is copied here.
    placed.first = std::max(0, choice.from);
    placed.last = std::min(choice.to, rows.Count() - 1);
    if (placed.last >= placed.first) placed.order = rows.SharedOrder();
  }
  // A choice of rows none of which is there chooses nothing.
  if (placed.places.empty() && !placed.order && choice.kind != RowChoice::kClear &&
      !(choice.kind == RowChoice::kRange && !choice.add))
    placed.kind = RowChoice::kKeep;
  return placed;
}

bool RowChoices::Make(BidRows& rows, Placed choice) {
  // The places of rows built again since name other items, or none: a choice of them
  // chooses nothing.
  if (choice.build != rows.BuildStamp() && (!choice.places.empty() || choice.order)) {
    choice.kind = RowChoice::kKeep;
    choice.places.clear();
    if (choice.order) ReleaseInBackground(std::move(choice.order));
  }
  switch (choice.kind) {
    case RowChoice::kKeep:
      break;
    case RowChoice::kClear:
      Drop();
      rows.SelectAll(false);
      break;
    case RowChoice::kOnly: {
      if (choice.places.empty()) break;
      const int place = choice.places.front();
      Drop();
      if (rows.SelectedCount() != 1 || !rows.PlaceSelected(place)) {
        rows.SelectAll(false);
        rows.SelectPlace(place, true);
      }
      break;
    }
    case RowChoice::kToggle:
      if (choice.places.empty()) break;
      if (Waiting()) {
        spans_.push_back(
            {.places = std::make_shared<const std::vector<int>>(std::move(choice.places)),
             .end = 1,
             .toggle = true,
             .build = choice.build});
      } else {
        const int place = choice.places.front();
        rows.SelectPlace(place, !rows.PlaceSelected(place));
      }
      break;
    case RowChoice::kRange:
      if (!choice.add) {
        Drop();
        rows.SelectAll(false);
      }
      if (!choice.order) break;
      if (!Waiting() && choice.last - choice.first < atOnce_) {
        for (int row = choice.first; row <= choice.last; ++row)
          rows.SelectPlace((*choice.order)[static_cast<size_t>(row)], true);
        break;
      }
      spans_.push_back({.places = std::move(choice.order),
                        .next = static_cast<size_t>(choice.first),
                        .end = static_cast<size_t>(choice.last) + 1,
                        .build = choice.build});
      break;
  }
  return Waiting();
}

bool RowChoices::Step(BidRows& rows, long count, const std::function<bool()>& outOfTime) {
  long taken = 0;
  while (Waiting() && (count < 0 || taken < count)) {
    Span& span = spans_[next_];
    // The places of rows built again since name other items, or none: they are passed over.
    if (span.build != rows.BuildStamp()) span.next = span.end;
    long chunk = static_cast<long>(BidRows::kRowsPerTimeLook);
    if (count >= 0) chunk = std::min(chunk, count - taken);
    const size_t end = std::min(span.end, span.next + static_cast<size_t>(chunk));
    for (; span.next < end; ++span.next) {
      const int place = (*span.places)[span.next];
      rows.SelectPlace(place, !span.toggle || !rows.PlaceSelected(place));
    }
    taken += chunk;
    if (span.next >= span.end && ++next_ == spans_.size()) Drop();
    if (outOfTime && Waiting() && outOfTime()) break;
  }
  return Waiting();
}

void RowChoices::Drop() {
  // A span of a million places is let go of away from the window's turn.
  std::vector<Span> spans = std::exchange(spans_, {});
  next_ = 0;
  if (!spans.empty()) ReleaseInBackground(std::move(spans));
}

std::vector<int> RowRedraws::Take(int count, const std::function<bool(int)>& onScreen) {
  std::vector<int> taken;
  // A slice goes on from where the last one stopped, wrapping to the top, so rows that
  // keep changing near the top cannot hold back the rows below them.
  auto it = rows_.lower_bound(next_);
  while (!rows_.empty() && static_cast<int>(taken.size()) < count) {
    if (it == rows_.end()) it = rows_.begin();
    if (onScreen(*it)) taken.push_back(*it);
    it = rows_.erase(it);
  }
  next_ = rows_.empty() || taken.empty() ? 0 : taken.back() + 1;
  return taken;
}

}  // namespace halvory::ui
