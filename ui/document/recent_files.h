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
// The list as this copy leaves it: `mine` (the entries this copy opened or saved, most
// recent first) first, then the entries of `stored` (the list another copy may have
// written meanwhile) that are neither in `mine` nor in `dropped` (taken off by this
// copy); each once, at most `count`.
std::vector<std::string> MergeRecentFiles(const std::vector<std::string>& mine,
                                          const std::vector<std::string>& dropped,
                                          const std::vector<std::string>& stored, int count);
// Writes MergeRecentFiles of the list the profile holds when it is written, in one change
// of the profile (under a file profile's lock, so two copies keep each other's entries),
// as File1.. with the keys of the slots left empty removed.
void SaveRecentFiles(platform::Profile& profile, const std::vector<std::string>& mine,
                     const std::vector<std::string>& dropped, int count);

}  // namespace halvory::ui
