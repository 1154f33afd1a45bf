#pragma once
// Command numbers of the menus, the tool bar and the accelerators.
//
// The numbers are the program's own and stay as they are (profiles, scripts and the
// help refer to them). The toolkit only takes ids below 0x7FFF, so a command travels
// through menus and events as WxId(command) and comes back with CommandOf(id).

namespace halvory::ui {

constexpr int WxId(int command) {
  return command - 0x8000;
}
constexpr int CommandOf(int wxId) {
  return wxId + 0x8000;
}

namespace cmd {
// File
inline constexpr int kFileNew = 57600;
inline constexpr int kFileOpen = 57601;
inline constexpr int kFileSave = 57603;
inline constexpr int kFileSaveAs = 57604;
inline constexpr int kFilePrintSetup = 57606;
inline constexpr int kFileMru1 = 57616;  // to 57622, seven entries
inline constexpr int kFileMruLast = 57622;
inline constexpr int kAppExit = 57665;
inline constexpr int kNewKeywordsWizard = 32827;
inline constexpr int kExport = 32820;
inline constexpr int kImport = 32819;
inline constexpr int kMerge = 32822;
// Edit
inline constexpr int kAddKeywords = 32826;
inline constexpr int kFind = 32843;
inline constexpr int kDeleteBid = 32775;
inline constexpr int kSelectAll = 32796;
inline constexpr int kSelectActive = 32799;
inline constexpr int kSelectWatch = 32798;
inline constexpr int kSelectInactive = 32797;
inline constexpr int kSetAllActive = 32800;
inline constexpr int kSetAllWatch = 32801;
inline constexpr int kSetAllInactive = 32802;
inline constexpr int kRefreshKeywordIdsAll = 32830;
inline constexpr int kRefreshKeywordIdsSelected = 32829;
inline constexpr int kSearchEngine = 32795;
inline constexpr int kBidProperties = 32784;
inline constexpr int kNewBid = 32774;
inline constexpr int kItemInfo = 32842;
// View
inline constexpr int kViewToolbar = 59392;
inline constexpr int kViewStatusBar = 59393;
inline constexpr int kViewLargeIcons = 32780;
inline constexpr int kViewSmallIcons = 32781;
inline constexpr int kViewList = 32782;
inline constexpr int kViewDetails = 32783;
inline constexpr int kRefresh = 32803;
inline constexpr int kMinimizeToTray = 32816;
inline constexpr int kRestoreFromTray = 32817;
inline constexpr int kPreferences = 32818;
// Run
inline constexpr int kStartSelected = 32789;
inline constexpr int kStartActive = 32790;
inline constexpr int kStartWatch = 32791;
inline constexpr int kStartAll = 32771;
inline constexpr int kStopSelected = 32804;
inline constexpr int kStopAll = 32772;
inline constexpr int kRetrieveActivityReports = 32824;
// Tools and help
inline constexpr int kApiKey = 32847;
inline constexpr int kViewReports = 32837;
inline constexpr int kAnalyticsSetup = 32838;
inline constexpr int kHelpTopics = 32825;
inline constexpr int kUserGuide = 32812;
inline constexpr int kNewsInfo = 32810;
inline constexpr int kAbout = 57664;
// Status-bar pane navigation (F6, Shift+F6).
inline constexpr int kNextPane = 57680;
inline constexpr int kPrevPane = 57681;
}  // namespace cmd

}  // namespace halvory::ui
