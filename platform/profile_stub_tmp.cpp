// TEMPORARY STAND-IN, to be deleted when the real profile file is merged.
// AppProfile() and SetAppProfile() over a MemoryProfile, so that engine code that reads
// its settings links and runs in tests before the file-backed profile is in this tree.

#include <memory>
#include <mutex>

#include "platform/profile.h"

namespace halvory::platform {
namespace {

std::mutex installedMutex;
std::shared_ptr<Profile>& Installed() {
  static std::shared_ptr<Profile> profile = std::make_shared<MemoryProfile>();
  return profile;
}

}  // namespace

Profile& AppProfile() {
  std::lock_guard lock(installedMutex);
  return *Installed();
}

std::shared_ptr<Profile> SetAppProfile(std::shared_ptr<Profile> profile) {
  std::lock_guard lock(installedMutex);
  auto previous = std::move(Installed());
  Installed() = std::move(profile);
  return previous;
}

}  // namespace halvory::platform
