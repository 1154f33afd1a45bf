#pragma once
// When each command of the menus and the tool bar is enabled. A command that nothing
// handles yet is greyed, whatever its rule.

namespace halvory::ui {

// What the rules look at, gathered from the document, the list and the frame.
struct CommandContext {
  bool hasDocument = false;
  int itemCount = 0;  // items of the document
  int rowCount = 0;   // rows of the list
  int selectedRowCount = 0;
  bool anyRunningOrArmed = false;     // running flag or automation countdown armed
  bool anyStartable = false;          // Active or Watch and not running
  bool anyWorking = false;            // an item in a pass or with a change queued
  bool anyActiveStartable = false;    // Active and not running
  bool anyWatchStartable = false;     // Watch and not running
  bool anySelectedStartable = false;  // a selected row's item, Active or Watch, not running
  bool anySelectedRunningOrArmed = false;
  bool anySelectedWorking = false;  // a selected row's item in a pass or a queued change
  bool anyNotActive = false;  // some item's state differs from Active
  bool anyNotWatch = false;
  bool anyNotInactive = false;
  bool anyActive = false;  // some row's item is Active
  bool anyWatch = false;
  bool anyInactive = false;
  // An input given before has yet to make its choice of rows (it waits its turn): the
  // selection's facts above are as it stands, not as it will be.
  bool selectionToCome = false;
  bool recentFileExists = false;  // the recent-file entry is filled
  bool trayAvailable = false;     // a notification-area icon exists
  bool frameMinimized = false;
  bool frameVisible = true;
};

// The rule of a command number (ui/common/command_ids.h): the `rule` of its row in the command
// table (ui/common/command_table.h); commands without a rule of their own are enabled. While
// the selection is to come, a rule that reads it is judged on the selection as it may be then
// (any of the rows): a command given now is never refused before the inputs ahead of it have
// chosen its rows; it is judged again in its turn.
bool IsCommandEnabled(int command, const CommandContext& context);

}  // namespace halvory::ui
