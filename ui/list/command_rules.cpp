/*
 * Decides whether a command is enabled from a snapshot of the list's state in CommandContext. New,
 * open, import, the keywords wizard, merge and the recent files need nothing running or armed;
 * start and stop follow the context's flags; commands on the selection need selected rows. Any
 * command not named is enabled.
 */
#include "ui/list/command_rules.h"

#include "ui/common/command_ids.h"

namespace halvory::ui {

bool IsCommandEnabled(int command, const CommandContext& c) {
  using namespace cmd;
  const bool idle = !c.anyRunningOrArmed;
  const bool hasItems = c.itemCount > 0;
  // Checked before the switch, so every recent-file id shares one rule.
  if (command >= kFileMru1 && command <= kFileMruLast) return c.recentFileExists && idle;
  switch (command) {
    case kFileNew:
    case kFileOpen:
    case kImport:
    case kNewKeywordsWizard:
      return idle;
    case kMerge:
      return idle && hasItems;
    case kFileSave:
    case kFileSaveAs:
      return c.hasDocument;
    case kExport:
    case kRefresh:
      return hasItems;
    case kStartAll:
      return c.anyStartable;
    case kStartActive:
      return c.anyActiveStartable;
    case kStartWatch:
      return c.anyWatchStartable;
    case kStartSelected:
      return c.anySelectedStartable;
    case kStopAll:
      return c.anyRunningOrArmed;
    case kStopSelected:
      return c.anySelectedRunningOrArmed;
    case kSetAllActive:
      return hasItems && c.anyNotActive;
    case kSetAllWatch:
      return hasItems && c.anyNotWatch;
    case kSetAllInactive:
      return hasItems && c.anyNotInactive;
    case kSelectAll:
    case kRefreshKeywordIdsAll:
      // These two count rows (rowCount), where Merge and Export count items.
      return c.rowCount > 0;
    case kSelectActive:
      return c.anyActive;
    case kSelectWatch:
      return c.anyWatch;
    case kSelectInactive:
      return c.anyInactive;
    case kBidProperties:
      // Also refused while any selected item is working.
      return c.selectedRowCount > 0 && !c.anySelectedWorking;
    case kRefreshKeywordIdsSelected:
      return c.selectedRowCount > 0;
    case kDeleteBid:
    case kSearchEngine:
      return c.selectedRowCount > 0 && hasItems;
    // Always disabled, whatever the context.
    case kRetrieveActivityReports:
    case kFind:
      return false;
    case kMinimizeToTray:
      // Minimize needs the frame shown and Restore needs it hidden; neither is enabled while the
      // frame is minimized.
      return c.trayAvailable && !c.frameMinimized && c.frameVisible;
    case kRestoreFromTray:
      return c.trayAvailable && !c.frameMinimized && !c.frameVisible;
    default:
      return true;
  }
}

}  // namespace halvory::ui
