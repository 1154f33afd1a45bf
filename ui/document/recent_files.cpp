#include "ui/document/recent_files.h"

#include <filesystem>
#include <system_error>

namespace halvory::ui {
namespace {

constexpr const char* kSection = "Recent File List";

std::string Key(int slot) {
  return "File" + std::to_string(slot + 1);
}

}  // namespace

std::vector<std::string> LoadRecentFiles(const platform::Profile& profile, int count) {
  std::vector<std::string> files;
  for (int slot = 0; slot < count; ++slot) {
    std::string file = profile.GetString(kSection, Key(slot), "");
    if (!file.empty()) files.push_back(std::move(file));
  }
  return files;
}

std::string FullDocumentPath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  return absolute.lexically_normal().string();
}

void SaveRecentFiles(platform::Profile& profile, const std::vector<std::string>& files, int count) {
  for (int slot = 0; slot < count; ++slot) {
    if (slot < static_cast<int>(files.size()))
      profile.WriteString(kSection, Key(slot), files[slot]);
    else
      profile.DeleteKey(kSection, Key(slot));
  }
}

}  // namespace halvory::ui
