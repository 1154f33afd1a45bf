#pragma once
// The program's names, version and the files it ships beside itself.

#include <string>

namespace halvory::ui {

// Folder of the profile ("registry key") and the application name under it.
inline constexpr const char* kProfileKey = "Kestlow Engineering";
inline constexpr const char* kAppName = "Halvory Zavi";

// Document strings of the one document template.
inline constexpr const char* kDocWindowTitle = "Halvory";
inline constexpr const char* kDocFilterName = "Halvory Files (*.bid)";
inline constexpr const char* kDocExtension = ".bid";
inline constexpr const char* kDocFileTypeId = "Halvory.Document";
inline constexpr const char* kDocTypeName = "Halvory Document";

// Entries of the recent-file list.
inline constexpr int kRecentFileCount = 7;

// "5.51".
std::string GetVersionString();
// "Zavi".
std::string GetEditionName();
// "Halvory Zavi version 5.51": the main window's text right after start-up.
std::string MainWindowTitle();
// The frame's text once a document is opened or made later: "<name> - Halvory".
std::string DocumentWindowTitle(const std::string& documentName);

// The help shipped with the program: "help/index.html" in the folder of the program
// file, or "./help/index.html" when the program path names no folder.
std::string HelpFilePath(const std::string& programPath);
// The user guide, "guide.html" beside the help.
std::string UserGuidePath(const std::string& programPath);
// A local file as a "file://" address, every byte that may not stand in a path of an
// address percent-encoded.
std::string FileUrl(const std::string& path);

// "Halvory Zavi  version 5.51" (two blanks before "version"): the About box's line.
std::string AboutVersionLine();
// The About box's two links; their addresses are in profile section "Links".
inline constexpr const char* kProductLinkKey = "Product";
inline constexpr const char* kMakerLinkKey = "Maker";

// The label of this build in the news address (letters only).
inline constexpr const char* kNewsLabel = "Desktop";
// The news page of this copy: the news base (profile "Endpoints"/"news") followed by
// "/cgi-bin/hvnews.cgi?" and the encoded "Zavi__<label>__<version>"; empty without a base.
std::string NewsUrl(const std::string& base, const std::string& label = kNewsLabel);

}  // namespace halvory::ui
