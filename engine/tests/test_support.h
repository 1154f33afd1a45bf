#pragma once
// Helpers shared by the engine tests: a memory profile, a time zone, a temporary folder.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/profile.h"

namespace halvory::testing {

// Installs an empty MemoryProfile for the life of the object.
class ScopedProfile {
 public:
  ScopedProfile()
      : profile_(std::make_shared<platform::MemoryProfile>()),
        previous_(platform::SetAppProfile(profile_)) {}
  ~ScopedProfile() { platform::SetAppProfile(previous_); }
  platform::MemoryProfile& operator*() { return *profile_; }
  platform::MemoryProfile* operator->() { return profile_.get(); }

 private:
  std::shared_ptr<platform::MemoryProfile> profile_;
  std::shared_ptr<platform::Profile> previous_;
};

// Sets an environment variable for the life of the object (TZ is applied with tzset).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
    ::tzset();
  }
  ~ScopedEnv() {
    if (previous_)
      ::setenv(name_, previous_->c_str(), 1);
    else
      ::unsetenv(name_);
    ::tzset();
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "halvory-engine-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A moment of local time in the current TZ.
inline std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

}  // namespace halvory::testing
