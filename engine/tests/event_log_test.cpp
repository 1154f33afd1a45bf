#include "engine/event_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>

#include "engine/tests/test_support.h"
#include "platform/clock.h"

namespace halvory {
namespace {

using testing::FilesIn;
using testing::ReadWhole;
using testing::ScopedEnv;
using testing::ScopedProfile;
using testing::TempDir;
using testing::Utc;

class EventLogTest : public ::testing::Test {
 protected:
  EventLogTest() {
    profile_->WriteInt("Settings", "logEvents", 1);
    profile_->WriteString("Settings", "logEventsPath", dir_.path());
  }

  void LogAt(std::time_t when, const std::string& message) {
    platform::ScopedClock clock([when] { return when; });
    EventLogger().Log(message);
  }

  ScopedProfile profile_;
  TempDir dir_;
};

TEST_F(EventLogTest, StampsAndNamesByTheGmtDayWhateverTheLocalZone) {
  struct Case {
    const char* zone;
    std::time_t when;
    const char* file;
    const char* line;
  };
  const Case cases[] = {
      {"UTC0", Utc(2026, 3, 7, 14, 5, 9), "HalvoryZavi_Event_Log_26_03_07.txt",
       "03/07/26 14:05:09 GMT, first"},
      // 23:30 on 7 March in New York is already 8 March in GMT.
      {"EST5EDT,M3.2.0,M11.1.0", Utc(2026, 3, 8, 4, 30, 0), "HalvoryZavi_Event_Log_26_03_08.txt",
       "03/08/26 04:30:00 GMT, first"},
      {"JST-9", Utc(2009, 12, 31, 23, 59, 59), "HalvoryZavi_Event_Log_09_12_31.txt",
       "12/31/09 23:59:59 GMT, first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    ScopedEnv tz("TZ", c.zone);
    LogAt(c.when, "first");
    EXPECT_EQ(ReadWhole(dir_ / c.file), c.line);
    EXPECT_EQ(EventLogger().FilePathFor(c.when), dir_ / c.file);
  }
  EXPECT_EQ(FilesIn(dir_.path()).size(), 3u);
}

TEST_F(EventLogTest, AppendsAsGivenAndRollsOverAtGmtMidnight) {
  std::time_t evening = Utc(2026, 3, 7, 23, 59, 58);
  LogAt(evening, "one");
  LogAt(evening + 1, "two\r\n");
  LogAt(evening + 2, "three\r\n");

  EXPECT_EQ(ReadWhole(dir_ / "HalvoryZavi_Event_Log_26_03_07.txt"),
            "03/07/26 23:59:58 GMT, one03/07/26 23:59:59 GMT, two\r\n");
  EXPECT_EQ(ReadWhole(dir_ / "HalvoryZavi_Event_Log_26_03_08.txt"),
            "03/08/26 00:00:00 GMT, three\r\n");

  struct stat st {};
  ASSERT_EQ(stat((dir_ / "HalvoryZavi_Event_Log_26_03_08.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(EventLogTest, WritesNothingWhenOffOrWhenTheFolderIsMissing) {
  profile_->WriteInt("Settings", "logEvents", 0);
  EXPECT_FALSE(EventLogger().enabled());
  LogAt(Utc(2026, 1, 1, 0, 0, 0), "off");
  EXPECT_TRUE(FilesIn(dir_.path()).empty());

  // A missing folder drops its entries and is told once, not once per entry.
  profile_->WriteInt("Settings", "logEvents", 1);
  for (const char* name : {"missing", "gone"}) {
    profile_->WriteString("Settings", "logEventsPath", dir_ / name);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) LogAt(Utc(2026, 1, 1, 0, 0, i), "dropped");
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(told, "halvory: event log folder \"" + dir_ / name +
                        "\": No such file or directory; its entries are dropped\n");
  }
  EXPECT_TRUE(FilesIn(dir_.path()).empty()) << "a configured folder is never created";
}

TEST_F(EventLogTest, WithoutAFolderWritesIntoAPrivateStateFolder) {
  ScopedEnv state("XDG_STATE_HOME", dir_ / "state");
  profile_->DeleteKey("Settings", "logEventsPath");
  EXPECT_EQ(EventLogger().folder(), dir_ / "state/halvory");

  LogAt(Utc(2026, 3, 7, 1, 2, 3), "x");

  EXPECT_EQ(ReadWhole(dir_ / "state/halvory/HalvoryZavi_Event_Log_26_03_07.txt"),
            "03/07/26 01:02:03 GMT, x");
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "state/halvory").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A line the user must be able to find goes to the event log when it is on and takes it;
// else (logging off, or its folder missing) to the error file in the state folder, which
// stays bounded: a full file is moved aside once and a new one begun.
TEST_F(EventLogTest, ALineTheUserMustFindGoesToTheEventLogElseToABoundedErrorFile) {
  ScopedEnv state("XDG_STATE_HOME", dir_ / "state");
  const std::string errors = dir_ / "state/halvory/HalvoryZavi_Errors.txt";
  platform::ScopedClock clock([] { return Utc(2026, 3, 7, 1, 2, 3); });
  EXPECT_EQ(ErrorFilePath(), errors);
  EXPECT_EQ(LogWhereTheUserFindsIt("logged\r\n"), dir_ / "HalvoryZavi_Event_Log_26_03_07.txt");
  profile_->WriteString("Settings", "logEventsPath", dir_ / "missing");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(LogWhereTheUserFindsIt("dropped by the log\r\n"), errors);
  ::testing::internal::GetCapturedStderr();
  profile_->WriteInt("Settings", "logEvents", 0);
  EXPECT_EQ(LogWhereTheUserFindsIt("logging off\r\n"), errors);
  EXPECT_EQ(ReadWhole(errors),
            "03/07/26 01:02:03 GMT, dropped by the log\r\n03/07/26 01:02:03 GMT, logging off\r\n");

  // Written on without end, the two files together stay under twice the bound.
  const std::string line(1000, 'x');
  for (int i = 0; i < 3 * static_cast<int>(kMaxErrorFileBytes / line.size()); ++i)
    ASSERT_EQ(LogWhereTheUserFindsIt(line + "\r\n"), errors);
  struct stat now {}, old {};
  ASSERT_EQ(stat(errors.c_str(), &now), 0);
  ASSERT_EQ(stat((errors + ".old").c_str(), &old), 0);
  EXPECT_LE(static_cast<std::size_t>(now.st_size), kMaxErrorFileBytes);
  EXPECT_LE(static_cast<std::size_t>(old.st_size), kMaxErrorFileBytes);
  EXPECT_GT(static_cast<std::size_t>(old.st_size), kMaxErrorFileBytes - 2 * line.size());
  EXPECT_EQ(FilesIn(dir_ / "state/halvory").size(), 2u);
}

// An error file that cannot be written is named as itself on standard error, once,
// whatever of it failed, not as the event log's folder.
TEST_F(EventLogTest, AnErrorFileThatCannotBeWrittenIsNamedOnStandardError) {
  profile_->WriteInt("Settings", "logEvents", 0);
  std::ofstream(dir_ / "state") << "a file where the state folder would be";
  ScopedEnv state("XDG_STATE_HOME", dir_ / "state");
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(LogWhereTheUserFindsIt("lost\r\n"), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "halvory: error file \"" + dir_ / "state/halvory/HalvoryZavi_Errors.txt" +
                "\": Not a directory; its lines go to standard error only\n");
}

}  // namespace
}  // namespace halvory
