/*
 * Keeps the recent-file list in a profile section under the keys File1, File2 and so on. Loading
 * reads the filled slots in order. Saving runs one change of the section that reads the stored
 * slots again, merges them with this copy's entries and drops, and rewrites the slots.
 */
#include "ui/document/recent_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace halvory::ui {
namespace {

constexpr const char* kSection = "Recent File List";

// Slots count from 0 but keys from 1: slot 0 is "File1".
std::string Key(int slot) {
  return "File" + std::to_string(slot + 1);
}

}  // namespace

std::vector<std::string> LoadRecentFiles(const platform::Profile& profile, int count) {
  std::vector<std::string> files;
  for (int slot = 0; slot < count; ++slot) {
    std::string file = profile.GetString(kSection, Key(slot), "");
    // Empty slots are skipped, so File1 "/a", an empty File2 and File3 "/c" load as {"/a", "/c"}.
    if (!file.empty()) files.push_back(std::move(file));
  }
  return files;
}

std::string FullDocumentPath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // If the path cannot be made absolute, it is returned unchanged rather than failing.
  if (error) return path;
  return absolute.lexically_normal().string();
}

std::vector<std::string> MergeRecentFiles(const std::vector<std::string>& mine,
                                          const std::vector<std::string>& dropped,
                                          const std::vector<std::string>& stored, int count) {
  std::vector<std::string> files;
  const auto has = [](const std::vector<std::string>& list, const std::string& file) {
    return std::find(list.begin(), list.end(), file) != list.end();
  };
  // mine is taken before stored, and dropped filters only stored. So mine {"/a"}, dropped
  // {"/gone"} and stored {"/gone", "/b"} give {"/a", "/b"}. Blanks and repeats are skipped, and
  // nothing is added past count.
  for (const auto* list : {&mine, &stored})
    for (const std::string& file : *list)
      if (static_cast<int>(files.size()) < count && !file.empty() && !has(files, file) &&
          (list == &mine || !has(dropped, file)))
        files.push_back(file);
  return files;
}

void SaveRecentFiles(platform::Profile& profile, const std::vector<std::string>& mine,
                     const std::vector<std::string>& dropped, int count) {
  // The change may be run again later, on another thread (a profile that writes in the
  // background): it owns what it reads.
  profile.ChangeSection(kSection, [mine, dropped, count](platform::Profile::KeyValues& keys) {
    std::vector<std::string> stored;
    // Stored entries are gathered in slot order, whatever order the keys have in the section.
    for (int slot = 0; slot < count; ++slot)
      for (const auto& [key, value] : keys)
        if (key == Key(slot) && !value.empty()) stored.push_back(value);
    const std::vector<std::string> files = MergeRecentFiles(mine, dropped, stored, count);
    // Keys of the section other than the slots stay as they are.
    std::erase_if(keys, [&](const auto& entry) {
      for (int slot = 0; slot < count; ++slot)
        if (entry.first == Key(slot)) return true;
      return false;
    });
    for (size_t slot = 0; slot < files.size(); ++slot)
      keys.emplace_back(Key(static_cast<int>(slot)), files[slot]);
  });
}

}  // namespace halvory::ui
