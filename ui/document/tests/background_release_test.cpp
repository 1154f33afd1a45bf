#include "ui/document/background_release.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace halvory::ui {
namespace {

// Records the thread that frees it; a moved-from one owns nothing and records nothing.
struct Recorder {
  std::vector<std::thread::id>* freedOn;
  std::vector<int> rows;
  explicit Recorder(std::vector<std::thread::id>* out) : freedOn(out), rows(1000, 7) {}
  Recorder(Recorder&& other) noexcept : freedOn(std::exchange(other.freedOn, nullptr)), rows(std::move(other.rows)) {}
  ~Recorder() {
    if (freedOn) freedOn->push_back(std::this_thread::get_id());
  }
};

TEST(BackgroundReleaseTest, FreedOnAnotherThreadAndDoneWhenJoined) {
  std::vector<std::thread::id> first, second;
  ReleaseInBackground(Recorder(&first));
  ReleaseInBackground(Recorder(&second));
  JoinBackgroundReleases();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(first[0], std::this_thread::get_id());
  EXPECT_NE(second[0], std::this_thread::get_id());
  JoinBackgroundReleases();  // nothing left: returns at once
}

}  // namespace
}  // namespace halvory::ui
