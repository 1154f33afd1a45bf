#pragma once
// The recent-file list in the profile section "Recent File List" ("File1" to "File7",
// most recent first).

#include <string>
#include <vector>

#include "platform/profile.h"

namespace halvory::ui {

// The filled entries in order, at most `count`.
std::vector<std::string> LoadRecentFiles(const platform::Profile& profile, int count);
// A document's path as the program keeps and names it (in the recent files, in every
// message): absolute and without "." or ".." steps, so that it names the same file from
// any folder (a path that cannot be made absolute stays as it is).
std::string FullDocumentPath(const std::string& path);
// Writes the entries as File1.. and removes the keys of the slots left empty.
void SaveRecentFiles(platform::Profile& profile, const std::vector<std::string>& files, int count);

}  // namespace halvory::ui
