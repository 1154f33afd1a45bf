/*
 * Holds the command table, with one row per command number: its menu text, accelerator or keys,
 * prompt, tip, tool-bar glyph, optional name, context text and enabling rule. Beside it are the
 * flat layouts of the menu bar, the tool bar and the two context menus, which name rows by number,
 * and compile-time checks tie those layouts to the table. FindCommand is the single lookup and
 * folds the recent-file range onto one row. CommandName derives a display name from a row, and
 * IsCommandEnabled runs a row's rule, first widening the selection facts while earlier inputs
 * still wait.
 */
#include "ui/common/command_table.h"

#include "ui/common/command_ids.h"

namespace halvory::ui {
namespace {

using namespace cmd;
using Context = CommandContext;

// Rules that several commands share.
bool Idle(const Context& c) {
  // True only while no item is running and no automation countdown is armed; New, Open, Import,
  // Merge and the recent files all depend on it.
  return !c.anyRunningOrArmed;
}
bool HasItems(const Context& c) {
  // Counts the document's items, not the list's rows; Export, Refresh and the three Set All
  // commands need at least one.
  return c.itemCount > 0;
}
bool HasRows(const Context& c) {
  // Counts rows of the list, which may differ from the item count; Select All and Refresh All
  // Keyword Ids use it.
  return c.rowCount > 0;
}
bool HasSelectedItems(const Context& c) {
  // Both counts must be positive, so a selection over an empty document still greys Delete and
  // Search Engine.
  return c.selectedRowCount > 0 && c.itemCount > 0;
}
bool HasDocument(const Context& c) {
  // Save and Save As need an open document, whatever its items.
  return c.hasDocument;
}
bool Never(const Context&) {
  // Keeps a command greyed in every context; Find and Retrieve Activity Reports use it.
  return false;
}

// In the order of the menus; those outside the menus last.
constexpr CommandRow kCommands[] = {
    // File
    {.id = kNewKeywordsWizard,
     .label = "&New",
     .accelerator = "Ctrl+N",
     .prompt = "Use Keyword Wizard to build a new file with keywords.",
     .tip = "New Keywords Wizard",
     .glyph = ToolGlyph::kStar,
     .name = "New Keywords Wizard",
     .rule = Idle},
    {.id = kFileOpen,
     .label = "&Open...",
     .accelerator = "Ctrl+O",
     .prompt = "Open an existing bid document",
     .tip = "Open",
     .glyph = ToolGlyph::kFolder,
     .rule = Idle},
    {.id = kFileSave,
     .label = "&Save",
     .accelerator = "Ctrl+S",
     .prompt = "Save the active bid document",
     .tip = "Save",
     .glyph = ToolGlyph::kDisk,
     .rule = HasDocument},
    {.id = kFileSaveAs,
     .label = "Save &As...",
     .prompt = "Save the active bid document with a new name",
     .tip = "Save As",
     .rule = HasDocument},
    {.id = kExport,
     .label = "&Export...",
     .prompt = "Export File",
     .tip = "Export to a file in \".csv\" format.",
     .rule = HasItems},
    {.id = kImport,
     .label = "&Import...",
     .prompt = "Import File",
     .tip = "Import a file that is not in \".bid\" format.",
     .rule = Idle},
    {.id = kMerge,
     .label = "&Merge...",
     .prompt = "Merge File",
     .tip = "Merge a file that is not in \".bid\" format.",
     .rule = [](const Context& c) { return Idle(c) && HasItems(c); }},
    // The recent-file entries, kFileMru1 to kFileMruLast, share this row.
    {.id = kFileMru1,
     .prompt = "Open this document",
     .name = "Open",
     .rule = [](const Context& c) { return c.recentFileExists && Idle(c); }},
    {.id = kAppExit,
     .label = "E&xit",
     .prompt = "Quit the application; prompts to save modified bid documents",
     .tip = "Exit"},
    // Edit
    {.id = kAddKeywords,
     .label = "Add &Keyword(s)",
     .accelerator = "Ctrl+K",
     .prompt = "Use Keyword Wizard to add keywords.",
     .tip = "Add Keywords Wizard",
     .glyph = ToolGlyph::kPlus},
    {.id = kFind, .label = "&Find", .keys = "Ctrl+F", .rule = Never},
    {.id = kDeleteBid,
     .label = "&Delete",
     .prompt = "Delete the currently selected bid. (NOTE: Bid must not be running)",
     .tip = "Delete Bid",
     .glyph = ToolGlyph::kCross,
     .rule = HasSelectedItems},
    {.id = kSelectAll,
     .label = "A&ll",
     .accelerator = "Ctrl+A",
     .prompt = "Select all.",
     .tip = "Select All",
     .name = "Select All",
     .rule = HasRows},
    {.id = kSelectActive,
     .label = "&Active",
     .prompt = "Select all that are marked as Active.",
     .tip = "Select Active",
     .name = "Select Active",
     .rule = [](const Context& c) { return c.anyActive; }},
    {.id = kSelectWatch,
     .label = "&Watch",
     .prompt = "Select all that are marked as Watch.",
     .tip = "Select Watch",
     .name = "Select Watch",
     .rule = [](const Context& c) { return c.anyWatch; }},
    {.id = kSelectInactive,
     .label = "&Inactive",
     .prompt = "Select all that are marked as Inactive.",
     .tip = "Select Inactive",
     .name = "Select Inactive",
     .rule = [](const Context& c) { return c.anyInactive; }},
    {.id = kSetAllActive,
     .label = "Set All To &Active",
     .prompt = "Set all bids states to Active",
     .tip = "Set All Bids Active",
     .rule = [](const Context& c) { return HasItems(c) && c.anyNotActive; }},
    {.id = kSetAllWatch,
     .label = "Set All To &Watch",
     .prompt = "Set all bids states to Watch",
     .tip = "Set All To Watch",
     .rule = [](const Context& c) { return HasItems(c) && c.anyNotWatch; }},
    {.id = kSetAllInactive,
     .label = "Set All To &Inactive",
     .prompt = "Set all bids states to Inactive",
     .tip = "Set All To Inactive",
     .rule = [](const Context& c) { return HasItems(c) && c.anyNotInactive; }},
    {.id = kRefreshKeywordIdsAll,
     .label = "&All",
     .prompt = "Refresh the keyword id for all keywords.",
     .tip = "Refresh All Keyword Ids",
     .name = "Refresh All Keyword Ids",
     .rule = HasRows},
    {.id = kRefreshKeywordIdsSelected,
     .label = "&Selected",
     .prompt = "Refresh the keyword id for the selected keywords.",
     .tip = "Refresh Selected Keyword Ids",
     .name = "Refresh Selected Keyword Ids",
     .rule = [](const Context& c) { return c.selectedRowCount > 0; }},
    // Shown as "Search <engine>" while a row is selected (CHalvoryView::CommandText).
    {.id = kSearchEngine,
     .label = "&Search Engine",
     .prompt = "Open the search engine using given keyword(s).",
     .tip = "Open Search Engine",
     .contextLabel = "&Search GoTo",
     .rule = HasSelectedItems},
    {.id = kBidProperties,
     .label = "&Properties",
     .prompt = "Open the bid properties dialog.",
     .tip = "Bid Properties",
     .glyph = ToolGlyph::kSheet,
     .name = "Bid Properties",
     .rule = [](const Context& c) { return c.selectedRowCount > 0 && !c.anySelectedWorking; }},
    // View
    {.id = kViewToolbar,
     .label = "&Toolbar",
     .kind = ItemKind::kCheck,
     .prompt = "Show or hide the toolbar",
     .tip = "Toggle ToolBar"},
    {.id = kViewStatusBar,
     .label = "&Status Bar",
     .kind = ItemKind::kCheck,
     .prompt = "Show or hide the status bar",
     .tip = "Toggle StatusBar"},
    {.id = kViewLargeIcons,
     .label = "Lar&ge Icons",
     .kind = ItemKind::kRadio,
     .prompt = "Display bids as large icons",
     .tip = "Large Icons View"},
    {.id = kViewSmallIcons,
     .label = "S&mall Icons",
     .kind = ItemKind::kRadio,
     .prompt = "Display bids as small icons",
     .tip = "Small Icons View"},
    {.id = kViewList,
     .label = "&List",
     .kind = ItemKind::kRadio,
     .prompt = "Display bids in a list",
     .tip = "List View"},
    {.id = kViewDetails,
     .label = "&Details",
     .kind = ItemKind::kRadio,
     .prompt = "Display bids in a detailed list",
     .tip = "Detail View"},
    {.id = kRefresh,
     .label = "&Refresh",
     .prompt = "Refresh List",
     .tip = "Refresh the list using current sort.",
     .rule = HasItems},
    {.id = kMinimizeToTray,
     .label = "Mi&nimize to Tray",
     .prompt = "Minimize to System Tray",
     .tip = "Minimize to the System Tray while running.",
     .glyph = ToolGlyph::kDownArrow,
     .rule =
         [](const Context& c) { return c.trayAvailable && !c.frameMinimized && c.frameVisible; }},
    {.id = kPreferences,
     .label = "&Preferences...",
     .prompt = "Halvory Preferences",
     .tip = "Edit program preferences for Halvory."},
    // Run
    {.id = kStartSelected,
     .label = "Start &Selected",
     .prompt = "Start all bid items that are selected; Start delay timers",
     .tip = "Start Selected",
     .glyph = ToolGlyph::kPlayDot,
     .contextLabel = "S&tart Selected",
     .rule = [](const Context& c) { return c.anySelectedStartable; }},
    {.id = kStartActive,
     .label = "Start A&ctive Only",
     .prompt = "Start all bid items that are active; Start delay timers",
     .tip = "Start Active Only",
     .glyph = ToolGlyph::kPlayBar,
     .rule = [](const Context& c) { return c.anyActiveStartable; }},
    {.id = kStartWatch,
     .label = "Start &Watch Only",
     .prompt = "Start all bid items that are watch; Start delay timers",
     .tip = "Start Watch Only",
     .glyph = ToolGlyph::kPlayEye,
     .rule = [](const Context& c) { return c.anyWatchStartable; }},
    {.id = kStartAll,
     .label = "Start &All",
     .prompt = "Start all bid items that are active or watch; Start delay timers",
     .tip = "Start All",
     .glyph = ToolGlyph::kDoublePlay,
     .rule = [](const Context& c) { return c.anyStartable; }},
    {.id = kStopSelected,
     .label = "Sto&p Selected",
     .prompt = "Stop all selected bid items and automation timers that have been started",
     .tip = "Stop Selected",
     .glyph = ToolGlyph::kSquareDot,
     .rule = [](const Context& c) { return c.anySelectedRunningOrArmed; }},
    {.id = kStopAll,
     .label = "S&top All",
     .prompt = "Stop all bid items and automation timers that have been started",
     .tip = "Stop All",
     .glyph = ToolGlyph::kSquare,
     .rule = [](const Context& c) { return c.anyRunningOrArmed; }},
    {.id = kRetrieveActivityReports,
     .label = "&Retrieve Activity Reports",
     .prompt = "Retrieve the activity reports from supported Search Engines",
     .tip = "Retrieve Activity Reports",
     .rule = Never},
    // Tools
    {.id = kApiKey, .label = "API &Key"},
    {.id = kViewReports,
     .label = "View &Reports",
     .prompt = "View listing tracking reports.",
     .tip = "View Reports"},
    {.id = kAnalyticsSetup,
     .label = "&Analytics Setup",
     .prompt = "Setup Halvory Analytics.",
     .tip = "Analytics Setup"},
    // Help
    {.id = kHelpTopics,
     .label = "&Help Topics",
     .keys = "F1 Shift+F1",
     .prompt = "List Help topics",
     .tip = "Help Topics"},
    {.id = kUserGuide,
     .label = "&User Guide",
     .prompt = "Open the User Guide",
     .tip = "User Guide",
     .glyph = ToolGlyph::kBook},
    {.id = kNewsInfo,
     .label = "&News && Information",
     .prompt = "Halvory News & Information",
     .tip = "News && Information",
     .glyph = ToolGlyph::kNewspaper},
    {.id = kAbout,
     .label = "&About Halvory...",
     .prompt = "Display program information, version number and copyright",
     .tip = "About",
     .glyph = ToolGlyph::kQuestion},
    // Outside the menu bar: the context menu, the tray icon's menu and keys.
    {.id = kNewBid,
     .label = "&New",
     .keys = "Ctrl+M",
     .prompt = "Display bid properties for new bid creation.",
     .tip = "New Bid",
     .name = "New Bid"},
    {.id = kItemInfo, .keys = "Ctrl+Shift+P", .name = "Item Information"},
    {.id = kRestoreFromTray,
     .label = "Restore &from Tray",
     .rule =
         [](const Context& c) { return c.trayAvailable && !c.frameMinimized && !c.frameVisible; }},
    {.id = kFileNew, .rule = Idle},
    // The status bar's panes, one after the other; nothing takes them up yet.
    {.id = kNextPane, .keys = "F6"},
    {.id = kPrevPane, .keys = "Shift+F6"},
};

// Starts a top-level menu; Fill returns at-1 on meeting the next one, so BuildMenuBar reads its
// title and appends the finished menu before it.
constexpr MenuEntry Menu(const char* title) {
  return {.kind = MenuEntry::kMenu, .title = title};
}
// One command by number; a number with no row is skipped when menus are built, and the checks
// below reject it in these layouts.
constexpr MenuEntry Item(int command) {
  return {.kind = MenuEntry::kCommand, .command = command};
}
// Becomes a menu separator, which also counts as an item for the recent-file position.
constexpr MenuEntry Separator() {
  return {.kind = MenuEntry::kSeparator};
}
// Entries after it, up to the matching EndSubMenu, fill a nested menu; without that end the
// submenu takes in entries until the next Menu or the layout's end.
constexpr MenuEntry SubMenu(const char* title) {
  return {.kind = MenuEntry::kSubMenu, .title = title};
}
// Closes the innermost open SubMenu; Fill returns the index just past it.
constexpr MenuEntry EndSubMenu() {
  return {.kind = MenuEntry::kEndSubMenu};
}
// Marks where the caller's callback inserts the recent-file entries; in the File menu it is told
// position 9, the count of the seven commands and two separators before it.
constexpr MenuEntry RecentFiles() {
  return {.kind = MenuEntry::kRecentFiles};
}

// Flat, in bar order: each Menu entry opens one of the six menus, and everything up to the next
// Menu belongs to it, nested by SubMenu and EndSubMenu.
constexpr MenuEntry kMenuBar[] = {
    Menu("&File"),
    Item(kNewKeywordsWizard),
    Item(kFileOpen),
    Item(kFileSave),
    Item(kFileSaveAs),
    Separator(),
    Item(kExport),
    Item(kImport),
    Item(kMerge),
    Separator(),
    RecentFiles(),
    Separator(),
    Item(kAppExit),

    Menu("&Edit"),
    Item(kAddKeywords),
    Item(kFind),
    Item(kDeleteBid),
    Separator(),
    SubMenu("Se&lect"),
    Item(kSelectAll),
    Item(kSelectActive),
    Item(kSelectWatch),
    Item(kSelectInactive),
    EndSubMenu(),
    Separator(),
    Item(kSetAllActive),
    Item(kSetAllWatch),
    Item(kSetAllInactive),
    SubMenu("&Refresh Keyword Ids"),
    Item(kRefreshKeywordIdsAll),
    Item(kRefreshKeywordIdsSelected),
    EndSubMenu(),
    Separator(),
    Item(kSearchEngine),
    Separator(),
    Item(kBidProperties),

    Menu("&View"),
    Item(kViewToolbar),
    Item(kViewStatusBar),
    Separator(),
    Item(kViewLargeIcons),
    Item(kViewSmallIcons),
    Item(kViewList),
    Item(kViewDetails),
    Separator(),
    Item(kRefresh),
    Separator(),
    Item(kMinimizeToTray),
    Item(kPreferences),

    Menu("&Run"),
    Item(kStartSelected),
    Item(kStartActive),
    Item(kStartWatch),
    Item(kStartAll),
    Separator(),
    Item(kStopSelected),
    Item(kStopAll),
    Separator(),
    Item(kRetrieveActivityReports),

    Menu("&Tools"),
    Item(kApiKey),
    Separator(),
    Item(kViewReports),
    Item(kAnalyticsSetup),

    Menu("&Help"),
    Item(kHelpTopics),
    Item(kUserGuide),
    Separator(),
    Item(kNewsInfo),
    Separator(),
    Item(kAbout),
};

// Buttons in tool-bar order; 0 carries no command and is skipped by the picture check, and each of
// the other 16 entries needs a glyph.
constexpr int kToolBar[] = {kNewKeywordsWizard, kFileOpen,      kFileSave,   0,
                            kAddKeywords,       kBidProperties, kDeleteBid,  0,
                            kStartSelected,     kStartActive,   kStartWatch, kStartAll,
                            kStopSelected,      kStopAll,       0,           kAbout,
                            kNewsInfo,          kUserGuide,     0,           kMinimizeToTray};

// The context menu of a row; FillContextMenu gives each entry its context text and no prompt.
constexpr MenuEntry kRowMenu[] = {
    Item(kStartSelected), Item(kStopSelected), Item(kNewBid),
    Item(kDeleteBid),     Item(kSearchEngine), Item(kBidProperties),
};

// The context menu of the list itself: New Bid, then the four view modes in a submenu.
constexpr MenuEntry kListMenu[] = {
    Item(kNewBid),   SubMenu("&View"),      Item(kViewDetails), Item(kViewLargeIcons),
    Item(kViewList), Item(kViewSmallIcons), EndSubMenu(),
};

// What a layout names has a row, and a tool its picture; no number has two rows.
constexpr const CommandRow* RowOf(int command) {
  // A linear scan that returns the first row with the number; because it is constexpr, it serves
  // both the static checks and every runtime lookup.
  for (const CommandRow& row : kCommands)
    if (row.id == command) return &row;
  // A number with no row gives nullptr, which FindCommand passes on.
  return nullptr;
}
// Only command entries are checked; menus, separators, submenus and the recent-file marker name no
// row.
constexpr bool EveryEntryHasARow(std::span<const MenuEntry> layout) {
  for (const MenuEntry& entry : layout)
    if (entry.kind == MenuEntry::kCommand && !RowOf(entry.command)) return false;
  return true;
}
constexpr bool EveryToolHasAPicture() {
  // A non-zero tool needs a row, and that row's glyph must not be ToolGlyph::kNone.
  for (int command : kToolBar)
    if (command != 0 && (!RowOf(command) || RowOf(command)->glyph == ToolGlyph::kNone))
      return false;
  return true;
}
constexpr bool NoNumberTwice() {
  // RowOf returns the first match, so a second row that reuses a number finds the earlier row
  // instead of itself and fails the check.
  for (const CommandRow& row : kCommands)
    if (RowOf(row.id) != &row) return false;
  return true;
}
// A layout that names a number without a row stops the build instead of silently losing an entry.
static_assert(EveryEntryHasARow(kMenuBar) && EveryEntryHasARow(kRowMenu) &&
              EveryEntryHasARow(kListMenu));
static_assert(EveryToolHasAPicture());
static_assert(NoNumberTwice());

}  // namespace

// Every row in table order, with the menu rows first and the rows outside the menus last.
std::span<const CommandRow> Commands() {
  return kCommands;
}

const CommandRow* FindCommand(int command) {
  // The seven recent-file numbers share one row: 57619 looks up 57616 and gets its prompt, name
  // and rule.
  if (command >= kFileMru1 && command <= kFileMruLast) command = kFileMru1;
  return RowOf(command);
}

std::string CommandName(int command) {
  // Goes through FindCommand, so every recent-file number yields the name "Open".
  const CommandRow* row = FindCommand(command);
  if (!row) return {};
  // An explicit name wins, so Select All is not derived from its label "A&ll".
  if (row->name) return row->name;
  std::string name;
  // Otherwise the name is the label up to any tab, with every '&' dropped and trailing dots and
  // blanks trimmed: "Save &As..." becomes "Save As".
  for (const char* c = row->label; *c && *c != '\t'; ++c)
    if (*c != '&') name += *c;
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name;
}

// Each layout is handed out as a span over its constant table, and callers build the menus and
// tool bar from it.
std::span<const MenuEntry> MenuBarLayout() {
  return kMenuBar;
}
std::span<const int> ToolBarLayout() {
  return kToolBar;
}
std::span<const MenuEntry> RowMenuLayout() {
  return kRowMenu;
}
std::span<const MenuEntry> ListMenuLayout() {
  return kListMenu;
}

namespace {

// The selection's facts as the inputs that wait may leave them: any of the rows chosen.
CommandContext SelectionAsItMayBe(CommandContext context) {
  // Treats every row as selected, the most that the waiting inputs could choose.
  context.selectedRowCount = context.rowCount;
  // The facts about starting and stopping selected rows widen to their whole-document
  // counterparts, so Start Selected is enabled whenever any item could start.
  context.anySelectedStartable = context.anyStartable;
  context.anySelectedRunningOrArmed = context.anyRunningOrArmed;
  // Cleared because the rows to come may leave out every working item; Bid Properties is then
  // enabled whenever the list has rows.
  context.anySelectedWorking = false;
  return context;
}

}  // namespace

bool IsCommandEnabled(int command, const CommandContext& context) {
  const CommandRow* row = FindCommand(command);
  // An unknown number, or a row without a rule such as Exit, Preferences or the pane keys, is
  // enabled.
  if (!row || !row->rule) return true;
  // The widened copy is used only while selectionToCome is set; other facts, such as the item
  // count and the tray flags, pass through unchanged.
  return row->rule(context.selectionToCome ? SelectionAsItMayBe(context) : context);
}

}  // namespace halvory::ui
