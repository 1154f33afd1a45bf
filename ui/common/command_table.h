#pragma once
// The command table: one row per command of the menus, the tool bar, the list's context
// menu and the keys, and the layouts that place the rows. Window-free: the windows build
// their menus, tool bar, keys and prompts from it, and the rules are tested without a
// display.
//
// How a command is put together:
//  - its number is in ui/common/command_ids.h;
//  - its row in kCommands (command_table.cpp) says what it is: the menu text, the key shown
//    beside it, keys that reach it without a menu, the status-bar prompt and tool tip, the
//    tool-bar picture, and the rule that enables it (IsCommandEnabled reads it);
//  - the layouts beside kCommands say where it shows: the menu bar, the tool bar and the
//    list's two context menus name it by number;
//  - its handler is bound where the window that carries it out is known: CMainFrame
//    (app/main_window.cpp) and CHalvoryView (list/bid_list_window.cpp) each keep one table of
//    {number, handler}, in HandlerOf; the frame asks its own table, then the view's. A
//    command that no window handles is greyed, whatever its rule.
// So a new command is its number, its row and place in command_table.cpp, and one line
// in the handler table of the window that carries it out.

#include <span>
#include <string>

#include "ui/common/command_rules.h"

namespace halvory::ui {

enum class ItemKind { kNormal, kCheck, kRadio };

// The tool-bar pictures, in the order of the strip in ui/icons/toolbar.svg.
enum class ToolGlyph {
  kNone = -1,
  kStar,
  kFolder,
  kDisk,
  kPlus,
  kSheet,
  kCross,
  kPlayDot,
  kPlayBar,
  kPlayEye,
  kDoublePlay,
  kSquareDot,
  kSquare,
  kQuestion,
  kNewspaper,
  kBook,
  kDownArrow,
};

using CommandRule = bool (*)(const CommandContext& context);

struct CommandRow {
  int id = 0;
  const char* label = "";        // the menu text ("&Open...")
  const char* accelerator = "";  // the menu's own key, shown beside the label ("Ctrl+O")
  const char* keys = "";         // keys that reach the command without a menu ("F1 Shift+F1")
  ItemKind kind = ItemKind::kNormal;
  const char* prompt = "";  // the status-bar prompt of its menu entry and tool
  const char* tip = "";     // its tool's tip and label
  ToolGlyph glyph = ToolGlyph::kNone;
  const char* contextLabel = nullptr;  // its text in the list's context menu, when not `label`
  const char* name = nullptr;  // its name in a sentence, when `label` without its marks is not
  CommandRule rule = nullptr;  // when it is enabled; always, without one

  const char* ContextLabel() const { return contextLabel ? contextLabel : label; }
};

// Every row.
std::span<const CommandRow> Commands();
// The row of a command number; the recent-file entries share kFileMru1's. Null for a
// number that is no command.
const CommandRow* FindCommand(int command);
// A command's name in a sentence ("Select Active", "Delete", "Save As"): its row's name,
// else its label without the mark of its key and the dots of a dialog; empty for a number
// that is no command.
std::string CommandName(int command);

// One entry of a menu layout.
struct MenuEntry {
  enum Kind {
    kMenu,     // a menu of the menu bar begins: `title`
    kCommand,  // the command `command`
    kSeparator,
    kSubMenu,  // a submenu begins: `title`
    kEndSubMenu,
    kRecentFiles,  // where the recent-file entries go
  };
  Kind kind = kCommand;
  int command = 0;
  const char* title = "";
};

// The menu bar.
std::span<const MenuEntry> MenuBarLayout();
// The tool bar, left to right; 0 for a separator.
std::span<const int> ToolBarLayout();
// The list's context menu on a row, and elsewhere in the list.
std::span<const MenuEntry> RowMenuLayout();
std::span<const MenuEntry> ListMenuLayout();

}  // namespace halvory::ui
