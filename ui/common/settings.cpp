/*
 * Maps the settings and the column order between the profile and plain Settings values, keeping
 * each read value within its range and falling back to defaults on bad input. A save collects all
 * keys of a section and writes only those whose stored text differs, with one write per section.
 * ColumnOrderEditor holds a copy of the columns sorted into display order and swaps neighbours
 * together with their order values. ApplyTo then copies the result back to the view's columns,
 * matched by index.
 */
#include "ui/common/settings.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "engine/http/limits.h"
#include "platform/numbers.h"

namespace halvory::ui {
namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kColumnOrder = "ColumnOrder";

// Any nonzero stored number reads as 1, so a flag is always 0 or 1.
int Flag(const platform::Profile& profile, const char* key, int def) {
  return profile.GetInt(kSettings, key, def) != 0 ? 1 : 0;
}

}  // namespace

// Position k is logical index k: DefaultColumns and the profile keys both pair an index with its
// heading by this order.
const std::array<const char*, kColumnCount> kColumnNames = {
    "Keywords",
    "Rank",
    "Rank Target",
    "#1",
    "#2",
    "#3",
    "#4",
    "#5",
    "Bid Below",
    "Bid",
    "Bid Max",
    "Bid Min",
    "Search Engine",
    "Campaign",
    "Group",
    "Account",
    "Offer Type",
    "Category",
    "Domain Name",
    "# Auto-Changes",
    "Activity Status",
    "Comment",
    "Note",
    "Clicks",
    "Impressions",
    "Cost",
    "Conversions",
    "Type",
    "Bid Pad",
    "CPC",
    "Time Span (days)",
};

std::vector<int> Settings::ColumnOrder() const {
  std::vector<int> order;
  order.reserve(columns.size());
  for (const Column& column : columns) order.push_back(column.order);
  return order;
}

std::vector<Column> DefaultColumns() {
  std::vector<Column> columns;
  // Index and order are both k, so the display order is the logical one.
  for (int k = 0; k < kColumnCount; ++k) columns.push_back(Column{k, k, kColumnNames[k]});
  return columns;
}

Settings LoadSettings(const platform::Profile& profile) {
  Settings s;
  // A count that is not a number (a hand edit) reads as the default, not as 0 raised to 1.
  const std::string threads = TrimBlanks(profile.GetString(kSettings, "threadCount", ""));
  // Only signs and digits, with at least one digit. "abc" or "-" gives 16; " 64 " trims to "64"
  // and is clamped to 48; "0" is clamped to 1.
  const bool number = !threads.empty() &&
                      threads.find_first_not_of("+-0123456789") == std::string::npos &&
                      threads.find_first_of("0123456789") != std::string::npos;
  s.threadCount = std::clamp(number ? platform::ParseInt(threads) : kDefaultThreadCount,
                             kMinThreadCount, kMaxThreadCount);
  s.connection =
      static_cast<int>(SaneConnectionSeconds(profile.GetInt(kSettings, "connection", 120)));
  s.autoRun = Flag(profile, "autoRun", 0);
  s.alternateRowColors = Flag(profile, "alternateRowColors", 1);
  s.alertBidChange = Flag(profile, "alertBidChange", 1);
  s.logBids = Flag(profile, "logBids", 0);
  s.logPath = profile.GetString(kSettings, "logPath", "");
  s.logBidsType = profile.GetInt(kSettings, "logBidsType", 0);
  s.retrieveActivityReports = Flag(profile, "retrieveActivityReports", 0);
  s.reportPath = profile.GetString(kSettings, "reportPath", "");
  s.logEvents = Flag(profile, "logEvents", 0);
  s.logEventsPath = profile.GetString(kSettings, "logEventsPath", "");
  s.startMinimizedInTray = Flag(profile, "startMinimizedInTray", 0);
  s.useClientsGoogleToken = Flag(profile, "useClientsGoogleToken", 0);
  s.clientsGoogleToken = profile.GetString(kSettings, "clientsGoogleToken", "");
  s.clientsGoogleEmail = profile.GetString(kSettings, "clientsGoogleEmail", "");
  s.viewMode = profile.GetInt(kSettings, "viewMode", cmd::kViewDetails);
  if (s.viewMode < cmd::kViewLargeIcons || s.viewMode > cmd::kViewDetails) s.viewMode = cmd::kViewDetails;

  s.columns = DefaultColumns();
  std::array<bool, kColumnCount> taken{};
  bool arrangement = true;
  for (Column& column : s.columns) {
    // A missing key defaults to the column's own index, so a section with no keys gives the
    // default order.
    const int order = profile.GetInt(kColumnOrder, column.name, column.index);
    // A value out of range, or a position already taken, ends the check. With "Rank" and "Bid"
    // both stored as 3, the second sees taken[3] set and the whole order falls back.
    if (order < 0 || order >= kColumnCount || taken[order]) {
      arrangement = false;
      break;
    }
    taken[order] = true;
    column.order = order;
  }
  // The orders read so far are discarded with the columns, not mixed with defaults.
  if (!arrangement) s.columns = DefaultColumns();
  return s;
}

namespace {

// A sentinel no stored text can be: a missing key differs from every value.
constexpr std::string_view kMissing{"\0missing", 8};

// A missing key reads as kMissing, which no stored value equals, so Stored is false and the value
// gets written.
bool Stored(const platform::Profile& profile, std::string_view section, std::string_view key,
            std::string_view value) {
  return profile.GetString(section, key, kMissing) == value;
}

}  // namespace

bool StoreString(platform::Profile& profile, std::string_view section, std::string_view key,
                 std::string_view value) {
  // Equal text returns true without touching the file.
  if (Stored(profile, section, key, value)) return true;
  return profile.WriteString(section, key, value);
}

bool StoreInt(platform::Profile& profile, std::string_view section, std::string_view key,
              int value) {
  // The number is compared as its decimal text, so a stored "007" differs from "7" and is
  // rewritten.
  return StoreString(profile, section, key, std::to_string(value));
}

bool StoreStrings(platform::Profile& profile, std::string_view section,
                  const platform::Profile::KeyValues& values) {
  platform::Profile::KeyValues changed;
  for (const auto& [key, value] : values)
    if (!Stored(profile, section, key, value)) changed.emplace_back(key, value);
  // When nothing changed the result is true with no write; otherwise it is the result of the one
  // write.
  return changed.empty() || profile.WriteStrings(section, changed);
}

void SaveSettings(platform::Profile& profile, const Settings& s) {
  // Every key of a section in one change: a profile file is replaced once per section.
  platform::Profile::KeyValues values;
  const auto number = [&](const char* key, int value) { values.emplace_back(key, std::to_string(value)); };
  const auto text = [&](const char* key, const std::string& value) { values.emplace_back(key, value); };
  number("threadCount", s.threadCount);
  number("connection", s.connection);
  number("autoRun", s.autoRun);
  number("alternateRowColors", s.alternateRowColors);
  number("alertBidChange", s.alertBidChange);
  number("logBids", s.logBids);
  number("logBidsType", s.logBidsType);
  text("logPath", s.logPath);
  number("retrieveActivityReports", s.retrieveActivityReports);
  text("reportPath", s.reportPath);
  number("logEvents", s.logEvents);
  text("logEventsPath", s.logEventsPath);
  number("startMinimizedInTray", s.startMinimizedInTray);
  number("viewMode", s.viewMode);
  number("useClientsGoogleToken", s.useClientsGoogleToken);
  // With the flag off, the two keys are left out, so StoreStrings neither compares nor writes
  // them.
  if (s.useClientsGoogleToken) {
    text("clientsGoogleToken", s.clientsGoogleToken);
    text("clientsGoogleEmail", s.clientsGoogleEmail);
  }
  StoreStrings(profile, kSettings, values);
  values.clear();
  // The same list is reused for the second section: one key per heading, holding the column's
  // position.
  for (const Column& column : s.columns) number(column.name.c_str(), column.order);
  StoreStrings(profile, kColumnOrder, values);
}

std::string TrimBlanks(const std::string& text) {
  constexpr const char* kBlanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlanks);
  // An empty or all-blank text gives an empty string; otherwise first and last mark the span that
  // is kept.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::string LoadApiKey(const platform::Profile& profile) {
  return profile.GetString(kSettings, "APIKey", "");
}

void SaveApiKey(platform::Profile& profile, const std::string& key) {
  profile.WriteString(kSettings, "APIKey", TrimBlanks(key));
}

ColumnOrderEditor::ColumnOrderEditor(const std::vector<Column>& viewColumns) {
  // Rows are filled by position: first the column whose order is 0, then 1, and so on. A position
  // that no column holds leaves no row.
  for (int position = 0; position < static_cast<int>(viewColumns.size()); ++position) {
    for (const Column& column : viewColumns) {
      if (column.order == position) {
        columns_.push_back(column);
        break;
      }
    }
  }
  // Row 1, the first movable heading, is selected; with one column or none there is no selection.
  Select(columns_.size() > 1 ? 1 : -1);
}

std::vector<std::string> ColumnOrderEditor::Headings() const {
  std::vector<std::string> headings;
  for (const Column& column : columns_) headings.push_back(column.name);
  return headings;
}

void ColumnOrderEditor::Select(int row) {
  selection_ = row >= 0 && row < static_cast<int>(columns_.size()) ? row : -1;
}

bool ColumnOrderEditor::CanMoveUp() const {
  // Row 1 cannot move up, since row 0 stays first.
  return selection_ >= 2;
}

bool ColumnOrderEditor::CanMoveDown() const {
  // Row 0 never moves, and the last row has nowhere lower to go.
  return selection_ >= 1 && selection_ < static_cast<int>(columns_.size()) - 1;
}

void ColumnOrderEditor::Swap(int a, int b) {
  // The order values swap before the rows do, so each row keeps the order value it had. Moving row
  // 2 up leaves row 1's old order on row 1, now with the moved column.
  std::swap(columns_[a].order, columns_[b].order);
  std::swap(columns_[a], columns_[b]);
  selection_ = b;
}

bool ColumnOrderEditor::MoveUp() {
  if (!CanMoveUp()) return false;
  Swap(selection_, selection_ - 1);
  return true;
}

bool ColumnOrderEditor::MoveDown() {
  if (!CanMoveDown()) return false;
  Swap(selection_, selection_ + 1);
  return true;
}

void ColumnOrderEditor::ApplyTo(std::vector<Column>& viewColumns) const {
  for (const Column& edited : columns_) {
    for (Column& column : viewColumns) {
      if (column.index == edited.index) {
        column.order = edited.order;
        column.name = edited.name;
      }
    }
  }
}

bool ChangesNeedRestart(const Settings& before, const Settings& after) {
  // The row shading and the tray alert follow the view's values at once; everything else
  // the preferences edit is read when the program starts.
  const auto startValues = [](const Settings& s) {
    // viewMode, alternateRowColors and alertBidChange are left out of this tuple, so changing only
    // those needs no restart.
    return std::tie(s.threadCount, s.connection, s.autoRun, s.logBids, s.logPath, s.logBidsType,
                    s.retrieveActivityReports, s.reportPath, s.logEvents, s.logEventsPath,
                    s.startMinimizedInTray, s.useClientsGoogleToken, s.clientsGoogleToken,
                    s.clientsGoogleEmail);
  };
  // Column orders are compared entry by entry, in index order.
  return startValues(before) != startValues(after) || before.ColumnOrder() != after.ColumnOrder();
}

}  // namespace halvory::ui
