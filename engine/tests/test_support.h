#pragma once
// Helpers of the engine tests: the shared ones, a request owner stand-in, a window that
// keeps an item's status texts, a scoped profile and moments of local time and of UTC.

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "engine/bump.h"
#include "engine/changer_thread.h"
#include "engine/engine_factory.h"
#include "engine/http/limits.h"
#include "engine/request_owner.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "tests/support/common.h"

namespace halvory::testing {

using test_support::FilesIn;
using test_support::ReadWhole;
using test_support::ScopedEnv;
using test_support::TempDir;

class FakeItem : public RequestOwner {
 public:
  bool IsStopped() const override { return stopped; }
  void SetStatusText(const std::string& text) override { status = text; }
  std::atomic<bool> stopped{false};  // read by the request's transfer while it runs
  std::string status = "untouched";
};

// The window of an item: reads the item's status text at each message, as the bid list
// does.
class StatusWindow : public platform::RecordingSink {
 public:
  explicit StatusWindow(Bump& item) : item_(item) { item.SetNotifyWindow(id()); }
  void Deliver(const platform::Message& message) override {
    RecordingSink::Deliver(message);
    texts.push_back(item_.GetStatus());
  }
  std::vector<std::string> texts;

 private:
  const Bump& item_;
};

// Installs an empty MemoryProfile and forgets the once-read connection time-out; both
// come back as they were at the end of the scope.
class ScopedProfile {
 public:
  ScopedProfile() : profile_(std::make_shared<platform::MemoryProfile>()) {
    previous_ = platform::SetAppProfile(profile_);
    ResetConnectionTimeoutForTests();
  }
  ~ScopedProfile() {
    platform::SetAppProfile(previous_);
    ResetConnectionTimeoutForTests();
  }
  platform::MemoryProfile& operator*() { return *profile_; }
  platform::MemoryProfile* operator->() { return profile_.get(); }

 private:
  std::shared_ptr<platform::MemoryProfile> profile_;
  std::shared_ptr<platform::Profile> previous_;
};

// Two change runs of every engine by a changer thread whose executors come from the
// engine factory: a change queued now goes out with the second run (a run takes the list
// that is not being filled).
inline void RunChanger() {
  ChangerThread changer(nullptr, [](int id, const Bump& source) {
    return std::shared_ptr<Bump>(CreateBumpForEngine(id, source));
  });
  changer.SetSleep(std::chrono::milliseconds(0));
  for (int step = 0; step < 8; ++step) changer.Step();  // every fourth step runs the lists
}

inline std::tm Broken(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return t;
}

// A moment of local time in the current TZ.
inline std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
  std::tm t = Broken(year, month, day, hour, minute, second);
  return std::mktime(&t);
}

// A moment given in UTC, whatever the current TZ.
inline std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t = Broken(year, month, day, hour, minute, second);
  return ::timegm(&t);
}

}  // namespace halvory::testing
