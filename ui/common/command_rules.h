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
  bool recentFileExists = false;  // the recent-file entry is filled
  bool trayAvailable = false;     // a notification-area icon exists
  bool frameMinimized = false;
  bool frameVisible = true;
};

// The rule of a command number (ui/common/command_ids.h): the `rule` of its row in the command
// table (ui/common/command_table.h); commands without a rule of their own are enabled.
bool IsCommandEnabled(int command, const CommandContext& context);

}  // namespace halvory::ui
