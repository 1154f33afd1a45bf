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

// However many releases are handed over, one thread frees them, in order, and a join
// ends it: none is left running until exit.
TEST(BackgroundReleaseTest, OneThreadFreesEveryReleaseInOrderAndAJoinEndsIt) {
  for (int round = 0; round < 2; ++round) {
    std::vector<std::vector<std::thread::id>> freedOn(20);
    std::vector<int> order;
    for (size_t i = 0; i < freedOn.size(); ++i) {
      ReleaseInBackground(Recorder(&freedOn[i]));
      RunBackgroundRelease([&order, i] { order.push_back(static_cast<int>(i)); }, i % 2 == 0);
    }
    JoinBackgroundReleases();
    for (const auto& on : freedOn) {
      ASSERT_EQ(on.size(), 1u);
      EXPECT_NE(on[0], std::this_thread::get_id());
      EXPECT_EQ(on[0], freedOn[0][0]);  // the one release thread
    }
    std::vector<int> expected(freedOn.size());
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i);
    EXPECT_EQ(order, expected);
  }
  JoinBackgroundReleases();  // nothing left: returns at once
}

}  // namespace
}  // namespace halvory::ui
