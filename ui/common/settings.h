#pragma once
// The program settings of the profile section "Settings" and the order of the bid
// list's columns ("ColumnOrder"), read once into plain values when the view is built
// and written back after the preferences and when the view goes.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.h"
#include "platform/profile.h"
#include "ui/common/command_ids.h"

namespace halvory::ui {

inline constexpr int kColumnCount = 31;
// Headings of the bid list's logical columns; each is also the column's key in the
// profile sections "ColumnOrder" and "ColumnWidths".
extern const std::array<const char*, kColumnCount> kColumnNames;

inline constexpr int kMinThreadCount = 1;
inline constexpr int kMaxThreadCount = 48;
inline constexpr int kDefaultThreadCount = 16;
// The preferences slider for Settings/connection, in seconds.
inline constexpr int kConnectionSliderMin = 30;
inline constexpr int kConnectionSliderMax = 480;

struct Settings {
  int threadCount = 16;
  int connection = 120;  // seconds
  int autoRun = 0;
  int alternateRowColors = 1;
  int alertBidChange = 1;
  int logBids = 0;
  std::string logPath;
  int logBidsType = 0;  // 0 standard, 1 full
  int retrieveActivityReports = 0;
  std::string reportPath;
  int logEvents = 0;
  std::string logEventsPath;
  int startMinimizedInTray = 0;
  int useClientsGoogleToken = 0;
  std::string clientsGoogleToken;
  std::string clientsGoogleEmail;
  // The command of the list's view mode (Details, Large Icons, Small Icons or List).
  int viewMode = cmd::kViewDetails;
  // One entry per logical column, in index order 0 to 30.
  std::vector<Column> columns;

  // columns[k].order for every k.
  std::vector<int> ColumnOrder() const;
};

// Whether going from `before` to `after` changes a setting that is read only at start:
// everything but the row shading and the tray alert, which the program follows at once.
// The column order is one of them: the list takes it when it is built.
bool ChangesNeedRestart(const Settings& before, const Settings& after);

// The columns in logical order at their default positions.
std::vector<Column> DefaultColumns();

// Reads "Settings" and "ColumnOrder". A stored view mode that is none of the four reads
// as Details. threadCount is kept within 1..48 and connection
// within the sane range of the connection time-out; a stored column order that is not
// an arrangement of all 31 columns gives the default order.
Settings LoadSettings(const platform::Profile& profile);
// Writes "Settings" (the Google token and e-mail only while useClientsGoogleToken is set,
// so the stored ones survive otherwise) and each column's order under its heading.
void SaveSettings(platform::Profile& profile, const Settings& settings);

// Reads and writes Settings/APIKey; the write trims blanks at both ends.
std::string LoadApiKey(const platform::Profile& profile);
void SaveApiKey(platform::Profile& profile, const std::string& key);
// The text without blanks (space, tab, line ends) at either end.
std::string TrimBlanks(const std::string& text);

// Writes a value unless the profile holds it already: every write replaces the profile
// file, so the saves at close touch the disk only for what changed.
bool StoreString(platform::Profile& profile, std::string_view section, std::string_view key,
                 std::string_view value);
bool StoreInt(platform::Profile& profile, std::string_view section, std::string_view key,
              int value);
// The keys of one section whose stored value differs, written in one change.
bool StoreStrings(platform::Profile& profile, std::string_view section,
                  const platform::Profile::KeyValues& values);

// The column list of the preferences: the columns in display order, with "&Up" and
// "Do&wn" rules that keep the first one ("Keywords") where it is.
class ColumnOrderEditor {
 public:
  explicit ColumnOrderEditor(const std::vector<Column>& viewColumns);

  // Columns in display order (the list box's lines).
  const std::vector<Column>& Columns() const { return columns_; }
  std::vector<std::string> Headings() const;

  int Selection() const { return selection_; }
  // -1 cancels the selection.
  void Select(int row);
  bool CanMoveUp() const;
  bool CanMoveDown() const;
  // Move the selected heading one line; the selection follows it. False when the rule
  // does not allow it.
  bool MoveUp();
  bool MoveDown();

  // Copies the edited orders into the view's columns (matched by index).
  void ApplyTo(std::vector<Column>& viewColumns) const;

 private:
  void Swap(int a, int b);
  std::vector<Column> columns_;
  int selection_ = -1;
};

}  // namespace halvory::ui
