/*
 * Exercises the settings profiles: FileProfile keeps sections of keys in a file, MemoryProfile
 * keeps them in memory, and AppProfile hands out the one the program uses. Most tests write
 * through one FileProfile and read back through another on the same path, often one made afresh or
 * in another process, so each value must survive the text format and reach the other copy. Every
 * test works inside its own TempDir and builds paths with its "/" operator. Separate tests cover
 * concurrent writers, the permissions given to new files and folders, and how a failing write is
 * reported once. Other tests cover how a damaged file is set aside at its first write, and where
 * the default path comes from.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/files.h"
#include "platform/tests/test_support.h"

namespace halvory::platform {
namespace {

using test_support::ChildProcess;
using test_support::ReadWhole;
using test_support::ScopedEnv;
using test_support::TempDir;

// Writes the bytes exactly as given, with binary mode keeping CR LF as two bytes, so a test can
// set up a file that the profile did not write.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Gives only the permission bits: masking with 07777 drops the file-type bits, so a folder made
// 0700 yields 0700. A path that does not exist yields 0, which the checks below read as nothing
// made.
mode_t Mode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Each name and value holds something a line-based section format could take as syntax: brackets,
// "=", comment marks, line breaks, backslashes, blanks at the ends, control bytes and an embedded
// NUL.
TEST(FileProfile, AwkwardNamesAndValuesRoundTrip) {
  using namespace std::string_literals;
  struct Case {
    std::string section, key, value;
  } cases[] = {
      {"Settings", "threadCount", "16"},
      {"Section [1]", "key=with=equals", "a=b"},
      {"S]x", "]", "]"},
      {"S", "#hash", "# not a comment"},
      {"S", ";semi", "; not a comment"},
      {"S", "[bracket", "[not a section]"},
      {"S", " blanks at both ends ", "  blanks  "},
      {"S", "(parentheses)", "a (b) c"},
      {"S", "lines", "one\ntwo\r\nthree\n"},
      {"S", "back\\slash", "C:\\Users\\me\\"},
      {"S", "escape look-alikes", "\\x41 \\n \\= \\"},
      {"S", "\ttabs\t", "\t"},
      {"S", "bytes", "\x01\x7f\xff\x00z"s},
      {"S", "utf-8 ключ", "\xC3\xBC \xE2\x82\xAC"},
      {"S", "empty", ""},
      {" ", "", " "},
      {"", "=", "="},
  };
  TempDir dir;
  std::string path = dir / "profile.ini";
  FileProfile writer(path);
  for (const auto& c : cases) ASSERT_TRUE(writer.WriteString(c.section, c.key, c.value));
  FileProfile reader(path);  // reads the file afresh
  for (const auto& c : cases) {
    EXPECT_EQ(writer.GetString(c.section, c.key, "-"), c.value) << c.key;
    EXPECT_EQ(reader.GetString(c.section, c.key, "-"), c.value) << c.key;
  }
  // Twelve of the cases use section "S"; a key with an empty value still counts, and keys
  // differing only in their blanks count as separate keys.
  EXPECT_EQ(reader.Keys("S").size(), 12u);
}

TEST(FileProfile, ReadsAHandEditedFile) {
  TempDir dir;
  std::string path = dir / "profile.ini";
  // Mixed CR LF and LF endings, blanks around the key and the value, ";" and "#" comment lines and
  // a blank line must all be read past.
  WriteFile(path,
            "; written by hand\r\n"
            "[Settings]\r\n"
            "  threadCount = 24  \r\n"
            "folder=C:\\Users\\me\n"
            "# a comment\n"
            "\n"
            "[Window]\n"
            "x=-5\n");
  FileProfile profile(path);
  EXPECT_EQ(profile.GetInt("Settings", "threadCount", 16), 24);
  EXPECT_EQ(profile.GetString("Settings", "folder", ""), "C:\\Users\\me");
  EXPECT_EQ(profile.GetInt("Window", "x", 0), -5);
  // The file lists threadCount before folder, yet Keys returns them sorted by name.
  EXPECT_EQ(profile.Keys("Settings"), (std::vector<std::string>{"folder", "threadCount"}));
}

TEST(FileProfile, DefaultsNumbersAndDeletes) {
  TempDir dir;
  std::string path = dir / "profile.ini";
  FileProfile profile(path);
  // A second object on the same path stands in for another running copy; it must see writes made
  // through the first without being rebuilt.
  FileProfile other(path);  // another copy of the program
  EXPECT_EQ(profile.GetInt("Settings", "missing", 7), 7);
  EXPECT_EQ(profile.GetString("Nothing", "missing", "def"), "def");
  EXPECT_TRUE(profile.Keys("Nothing").empty());

  ASSERT_TRUE(profile.WriteInt("Settings", "negative", -7));
  ASSERT_TRUE(profile.WriteString("Settings", "leading", " 42x"));
  ASSERT_TRUE(profile.WriteString("Settings", "text", "abc"));
  ASSERT_TRUE(profile.WriteString("Window", "x", "1"));
  EXPECT_EQ(other.GetInt("Settings", "negative", 0), -7);
  // A number is read from the value's leading digits, as ParseInt reads them: " 42x" gives 42.
  EXPECT_EQ(other.GetInt("Settings", "leading", 0), 42);
  // A value with no leading number reads as 0, not as the default; the default is given only when
  // the key is missing.
  EXPECT_EQ(other.GetInt("Settings", "text", 5), 0);
  EXPECT_EQ(other.Keys("Settings"), (std::vector<std::string>{"leading", "negative", "text"}));

  ASSERT_TRUE(other.DeleteKey("Settings", "leading"));
  // Deleting a key or section that is not there still returns true, both for a missing key and for
  // a missing section.
  EXPECT_TRUE(other.DeleteKey("Settings", "never there"));
  EXPECT_TRUE(other.DeleteKey("No such section", "x"));
  EXPECT_EQ(profile.Keys("Settings"), (std::vector<std::string>{"negative", "text"}));
  ASSERT_TRUE(other.DeleteSection("Settings"));
  EXPECT_TRUE(other.DeleteSection("Settings"));
  EXPECT_TRUE(profile.Keys("Settings").empty());
  EXPECT_EQ(profile.GetInt("Settings", "negative", 3), 3);
  EXPECT_EQ(profile.GetString("Window", "x", ""), "1");
}

// Gives 0 when stat fails; a changed inode shows the file was replaced by a new one rather than
// rewritten in place.
ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(FileProfile, SeveralKeysOfASectionAreWrittenInOneChange) {
  TempDir dir;
  std::string path = dir / "profile.ini";
  FileProfile profile(path);
  FileProfile other(path);
  ASSERT_TRUE(profile.WriteString("Widths", "kept", "1"));
  ASSERT_TRUE(profile.WriteString("Other", "x", "2"));
  const ino_t before = Inode(path);
  // Adds a and b, with b holding an empty value that still counts as a key, and repeats kept with
  // its current value.
  ASSERT_TRUE(profile.WriteStrings("Widths", {{"a", "10"}, {"b", ""}, {"kept", "1"}}));
  const ino_t after = Inode(path);
  EXPECT_NE(after, before);  // replaced once, with every key in it
  EXPECT_EQ(other.Keys("Widths"), (std::vector<std::string>{"a", "b", "kept"}));
  EXPECT_EQ(other.GetInt("Widths", "a", 0), 10);
  EXPECT_EQ(other.GetString("Other", "x", ""), "2");
  // Nothing changed: the file is left alone.
  ASSERT_TRUE(profile.WriteStrings("Widths", {{"a", "10"}, {"kept", "1"}}));
  ASSERT_TRUE(profile.WriteStrings("Widths", {}));
  EXPECT_EQ(Inode(path), after);

  // The profile kept in memory writes them one by one.
  MemoryProfile memory;
  ASSERT_TRUE(memory.WriteStrings("S", {{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(memory.Keys("S"), (std::vector<std::string>{"a", "b"}));
}

// The folder chain starts out missing, so the test can tell whether a read creates anything.
TEST(FileProfile, CreatesPrivateFilesOnlyWhenWriting) {
  TempDir dir;
  std::string folder = dir / "Kestlow Engineering/Halvory Zavi";
  std::string path = folder + "/profile.ini";
  FileProfile profile(path);
  EXPECT_EQ(profile.GetInt("Settings", "x", 1), 1);
  // A read that finds no file must not create the folder chain.
  EXPECT_EQ(Mode(dir / "Kestlow Engineering"), 0u) << "a read created a folder";

  ASSERT_TRUE(profile.WriteInt("Settings", "x", 2));
  // The first write creates the file readable by its owner alone and every missing folder on the
  // way as 0700.
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_EQ(Mode(dir / "Kestlow Engineering"), 0700u);

  WriteFile(dir / "a file", "x");
  // A regular file stands where a folder would have to be made, so the write fails and a later
  // read gives the default.
  FileProfile nowhere(dir / "a file/profile.ini");  // its folder cannot be made
  EXPECT_FALSE(nowhere.WriteInt("Settings", "x", 2));
  EXPECT_EQ(nowhere.GetInt("Settings", "x", 1), 1);
}

TEST(FileProfile, ProcessesAndThreadsWritingAtOnceLoseNoKey) {
  TempDir dir;
  std::string path = dir / "profile.ini";
  FileProfile watcher(path);
  ASSERT_TRUE(watcher.WriteString("Before", "k", "v"));
  // Each child builds its own FileProfile only after receiving 'g', so both children write at
  // once; it exits 2 on any other byte and 1 on the first failed write.
  auto writer = [&](const char* section) {
    return [&path, section](ChildProcess& parent) {
      if (parent.Receive() != 'g') return 2;
      FileProfile profile(path);
      for (int i = 0; i < 200; ++i)
        if (!profile.WriteInt(section, "key" + std::to_string(i), i)) return 1;
      return 0;
    };
  };
  ChildProcess a(writer("A")), b(writer("B"));
  a.Send('g');
  b.Send('g');
  // Meanwhile this process writes from one thread and reads from another.
  std::thread own([&] {
    for (int i = 0; i < 200; ++i) watcher.WriteInt("C", "key" + std::to_string(i), i);
  });
  std::thread reader([&] {
    for (int i = 0; i < 200; ++i) watcher.GetInt("A", "key0", 0);
  });
  own.join();
  reader.join();
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  for (const char* section : {"A", "B", "C"}) {
    // Each section must hold all 200 keys: a writer that stored a section read before another's
    // write would lose keys here.
    ASSERT_EQ(watcher.Keys(section).size(), 200u) << section;
    for (int i = 0; i < 200; ++i)
      EXPECT_EQ(watcher.GetInt(section, "key" + std::to_string(i), -1), i);
  }
  EXPECT_EQ(watcher.GetString("Before", "k", ""), "v");
}

// A change of a section reads the section under the lock: copies in two processes that
// each count up one key a hundred times lose none of each other's counts, and keys the
// change leaves alone stay.
TEST(FileProfile, ASectionIsChangedAsItIsUnderTheLock) {
  TempDir dir;
  const std::string path = dir / "profile.ini";
  FileProfile watcher(path);
  ASSERT_TRUE(watcher.WriteString("Counts", "kept", "v"));
  auto counter = [&path](ChildProcess& parent) {
    if (parent.Receive() != 'g') return 2;
    FileProfile profile(path);
    for (int i = 0; i < 100; ++i) {
      // The callback reads the count, adds one and stores it back; the stored value is parsed with
      // std::stoi.
      const bool stored = profile.ChangeSection("Counts", [](Profile::KeyValues& keys) {
        auto n = std::find_if(keys.begin(), keys.end(), [](const auto& kv) { return kv.first == "n"; });
        if (n == keys.end())
          keys.emplace_back("n", "1");
        else
          n->second = std::to_string(std::stoi(n->second) + 1);
      });
      if (!stored) return 1;
    }
    return 0;
  };
  ChildProcess a(counter), b(counter);
  a.Send('g');
  b.Send('g');
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  // Two processes times a hundred increments each: any change made on a stale copy of the section
  // would leave fewer than 200.
  EXPECT_EQ(watcher.GetInt("Counts", "n", 0), 200);
  EXPECT_EQ(watcher.GetString("Counts", "kept", ""), "v");
  // A change that empties the section removes it.
  ASSERT_TRUE(watcher.ChangeSection("Counts", [](Profile::KeyValues& keys) { keys.clear(); }));
  EXPECT_TRUE(FileProfile(path).Keys("Counts").empty());
  EXPECT_EQ(ReadWhole(path).find("[Counts]"), std::string::npos);
}

// A change that leaves a section as it was does not replace the file (nor tell the
// running copies of a write): the same keys, a key given its own value, the same keys in
// another order, a missing section left empty.
TEST(FileProfile, ASectionChangeThatChangesNothingLeavesTheFileAsItIs) {
  TempDir dir;
  const std::string path = dir / "profile.ini";
  FileProfile profile(path);
  ASSERT_TRUE(profile.WriteStrings("Counts", {{"a", "1"}, {"b", "2"}}));
  // FileVersion::At takes the file's state at this moment; each case below must leave it equal.
  const FileVersion before = FileVersion::At(path);
  ASSERT_TRUE(before.exists);
  const struct {
    const char* what;
    const char* section;
    std::function<void(Profile::KeyValues&)> change;
  } cases[] = {
      {"the same keys", "Counts", [](Profile::KeyValues&) {}},
      {"a key given its own value", "Counts",
       [](Profile::KeyValues& keys) { keys[0].second = "1"; }},
      {"another order", "Counts",
       [](Profile::KeyValues& keys) { std::reverse(keys.begin(), keys.end()); }},
      {"a missing section left empty", "Missing", [](Profile::KeyValues& keys) { keys.clear(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(profile.ChangeSection(c.section, c.change));
    EXPECT_TRUE(FileVersion::At(path) == before);
  }
  EXPECT_EQ(profile.GetString("Counts", "b", ""), "2");
}

// The first write of a profile that fails is told once, on standard error and to the
// program, with the file and the system's reason (and the file beside it that failed,
// its lock); the writes after it fail quietly, and the check at start-up counts as a
// write: it fails as a write would, also where only the new file beside the profile
// cannot be made.
TEST(FileProfile, TheFirstWriteThatFailsIsToldOnceWithTheFileAndTheReason) {
  struct Case {
    const char* what;
    std::function<std::string(const TempDir&)> make;  // the profile's path
    const char* reason;
    // Null when the reported file is the profile itself; otherwise the message names the profile
    // path with this ending, followed by ": ".
    const char* failedBeside;  // the end of the name of the file beside it that failed
  };
  const Case cases[] = {
      {"a folder",
       [](const TempDir& dir) {
         mkdir((dir / "profile.ini").c_str(), 0700);
         return dir / "profile.ini";
       },
       "Is a directory", nullptr},
      {"under a file",
       [](const TempDir& dir) {
         WriteFile(dir / "file", "x");
         return dir / "file/profile.ini";
       },
       "Not a directory", nullptr},
      {"a lock that is a folder",
       [](const TempDir& dir) {
         mkdir((dir / "profile.ini.lock").c_str(), 0700);
         return dir / "profile.ini";
       },
       "Is a directory", ".lock"},
      // The lock and the file can be made, a temporary file of the write cannot.
      {"a name too long for the new file beside it",
       [](const TempDir& dir) { return dir / std::string(240, 'p'); }, "File name too long",
       nullptr},
  };
  for (const Case& c : cases) {
    for (bool checkFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (checkFirst ? ", checked first" : ""));
      TempDir dir;
      const std::string path = c.make(dir);
      // For the lock case the text reads "... (<path>.lock: Is a directory): ...", naming the lock
      // file before the system's reason.
      const std::string failed = c.failedBeside ? path + c.failedBeside + ": " : "";
      const std::string told = "The profile " + path + " cannot be written (" + failed + c.reason +
                               "): changed settings are not kept.";
      FileProfile profile(path);
      // Drops any failure reported by an earlier case, so the message checked below belongs to
      // this one.
      TakeProfileWriteFailure();  // nothing left over
      ::testing::internal::CaptureStderr();
      // With the check first, CheckWritable is the first failure and so the one reported; the
      // writes after it stay quiet.
      if (checkFirst) {
        EXPECT_FALSE(profile.CheckWritable());
      }
      // Nine failing calls across three rounds must together produce the single stderr line
      // checked below.
      for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(profile.WriteInt("Settings", "x", i));
        EXPECT_FALSE(profile.WriteStrings("Window", {{"a", "1"}}));
        EXPECT_FALSE(profile.CheckWritable());
      }
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "halvory: " + told + "\n");
      // The global message is handed out once and then cleared, while the profile's own
      // WriteFailure keeps it.
      EXPECT_EQ(TakeProfileWriteFailure(), told);
      EXPECT_EQ(TakeProfileWriteFailure(), "");
      EXPECT_EQ(profile.WriteFailure(), told);
      EXPECT_EQ(profile.GetInt("Settings", "x", -1), -1);
    }
  }
  // A profile that can be written: nothing told, and the check leaves no file of its own.
  TempDir dir;
  FileProfile fine(dir / "profile.ini");
  EXPECT_TRUE(fine.CheckWritable());
  EXPECT_TRUE(fine.WriteInt("Settings", "x", 1));
  EXPECT_EQ(fine.WriteFailure(), "");
  EXPECT_EQ(TakeProfileWriteFailure(), "");
  std::vector<std::string> files = halvory::test_support::FilesIn(dir.path());
  std::sort(files.begin(), files.end());
  // A successful check and write leave the profile and its lock file behind and nothing else.
  EXPECT_EQ(files, (std::vector<std::string>{"profile.ini", "profile.ini.lock"}));
}

TEST(FileProfile, ReadsSeeAnotherCopysWriteAtOnceAndAHandEditSoon) {
  TempDir dir;
  std::string path = dir / "profile.ini";
  FileProfile profile(path);
  ASSERT_TRUE(profile.WriteInt("Settings", "x", 1));
  EXPECT_EQ(profile.GetInt("Settings", "x", 0), 1);

  // The other copy writes from a separate process; the next read here must see its 2 without
  // waiting.
  ChildProcess other([&path](ChildProcess&) {
    FileProfile copy(path);
    return copy.WriteInt("Settings", "x", 2) ? 0 : 1;
  });
  ASSERT_EQ(other.Wait(), 0);
  EXPECT_EQ(profile.GetInt("Settings", "x", 0), 2);

  // This write bypasses the profile, so the read is retried every 10 ms until the new value shows
  // up.
  WriteFile(path, "[Settings]\nx=333\n");
  while (profile.GetInt("Settings", "x", 0) != 333)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(profile.GetInt("Settings", "x", 0), 333);
}

TEST(FileProfile, LinesThatDoNotReadAreSkippedAndTheFileKeptAside) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::vector<std::string> settings;  // the keys of [Settings] that read
  };
  // The cases cover a line of control bytes, a line with no "=", a key before any section, an
  // unclosed header, and a header followed by text; keys after a header that fails to read do not
  // belong to [Settings].
  const Case cases[] = {
      {"[Settings]\nx=1\n\x00\x01\x02garbage\nw=4\n"s, {"w", "x"}},
      {"[Settings]\nthis line has no equals sign\nx=1\n", {"x"}},
      {"x=1\n[Settings]\nz=3\n", {"z"}},
      {"[Settings\nx=1\n[Settings]\nz=3\n", {"z"}},
      {"[Settings] trailing\nx=1\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    std::string path = dir / "profile.ini";
    WriteFile(path, c.text);
    FileProfile profile(path);
    EXPECT_EQ(profile.Keys("Settings"), c.settings);
    // Reading a damaged file must leave its bytes untouched; only a write sets it aside.
    EXPECT_EQ(ReadWhole(path), c.text) << "a read changed the file";

    ASSERT_TRUE(profile.WriteInt("Settings", "y", 2));
    // The first write keeps the damaged text beside the profile under ".corrupt" and rewrites the
    // profile with the keys that read plus y.
    EXPECT_EQ(ReadWhole(path + ".corrupt"), c.text);
    FileProfile fresh(path);
    std::vector<std::string> kept = c.settings;
    kept.push_back("y");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(fresh.Keys("Settings"), kept);
    if (!c.settings.empty()) {
      // The last key read is w, x or z, whose values in the cases are 4, 1 and 3.
      EXPECT_EQ(fresh.GetInt("Settings", c.settings.back(), 0),
                c.settings.back() == "w" ? 4 : c.settings.back() == "x" ? 1 : 3);
    }
  }
}

// The first write repairs a damaged file even when it changes no key, so the damage is
// told once: later writes, changing something or not, find a clean file.
TEST(FileProfile, TheFirstWriteRepairsADamagedFileAndTellsItOnce) {
  using namespace std::string_literals;
  const std::string damaged = "[Settings]\nx=1\n\x01 not a profile line\n"s;
  struct Write {
    const char* what;
    std::function<bool(FileProfile&)> write;
  };
  // Each first write changes no key, except the last case; even so, the file must be repaired and
  // the damage reported.
  const Write firstWrites[] = {
      {"the same value", [](FileProfile& p) { return p.WriteInt("Settings", "x", 1); }},
      {"a missing key deleted", [](FileProfile& p) { return p.DeleteKey("Settings", "nope"); }},
      {"a missing section deleted", [](FileProfile& p) { return p.DeleteSection("Nope"); }},
      {"the same values at once",
       [](FileProfile& p) { return p.WriteStrings("Settings", {{"x", "1"}}); }},
      {"a new value", [](FileProfile& p) { return p.WriteInt("Settings", "x", 2); }},
  };
  for (const Write& first : firstWrites) {
    SCOPED_TRACE(first.what);
    TempDir dir;
    const std::string path = dir / "profile.ini";
    WriteFile(path, damaged);
    FileProfile profile(path);
    ASSERT_EQ(profile.GetInt("Settings", "x", 0), 1);
    // Clears the warning the read produced, so the check below sees only what the write reports.
    TakeProfileWarning();  // the read's own word

    ASSERT_TRUE(first.write(profile));
    EXPECT_EQ(ReadWhole(path + ".corrupt"), damaged);
    EXPECT_EQ(ReadWhole(path).find("not a profile"), std::string::npos) << ReadWhole(path);
    // After the write, the warning says the damaged lines were dropped.
    EXPECT_NE(TakeProfileWarning().find("were dropped"), std::string::npos);
    const int x = profile.GetInt("Settings", "x", 0);

    // Thirty-two writes, half of them storing x's current value, must raise no further warning and
    // must not replace the kept ".corrupt" copy.
    for (int i = 0; i < 16; ++i) {
      ASSERT_TRUE(profile.WriteInt("Settings", "x", x));
      ASSERT_TRUE(profile.WriteInt("Settings", "n", i));
    }
    EXPECT_EQ(TakeProfileWarning(), "") << "the damage was told again";
    EXPECT_EQ(ReadWhole(path + ".corrupt"), damaged);
    EXPECT_EQ(FileProfile(path).Keys("Settings"), (std::vector<std::string>{"n", "x"}));
  }
}

TEST(FileProfile, DefaultPathFollowsTheConfigFolder) {
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(DefaultProfilePath(), "/cfg/Kestlow Engineering/Halvory Zavi/profile.ini");
  }
  ScopedEnv home("HOME", "/home/someone");
  // An unset, empty or relative XDG_CONFIG_HOME is not used; the path falls back to HOME's .config
  // folder.
  for (const char* config : {static_cast<const char*>(nullptr), "", "relative/path"}) {
    ScopedEnv env("XDG_CONFIG_HOME", config);
    EXPECT_EQ(DefaultProfilePath(),
              "/home/someone/.config/Kestlow Engineering/Halvory Zavi/profile.ini");
  }
}

TEST(AppProfile, DefaultsToTheFileProfileAndCanBeReplaced) {
  TempDir dir;
  ScopedEnv config("XDG_CONFIG_HOME", dir.path());
  // Clears the current profile and keeps it for restoring, so AppProfile below must create its
  // default.
  auto saved = SetAppProfile(nullptr);

  std::vector<Profile*> seen(8);
  std::vector<std::thread> threads;
  // Eight threads ask at once; all must get the same object, so it is created only once.
  for (auto& p : seen) threads.emplace_back([&p] { p = &AppProfile(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  auto* file = dynamic_cast<FileProfile*>(seen[0]);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path(), DefaultProfilePath());

  auto memory = std::make_shared<MemoryProfile>();
  auto previous = SetAppProfile(memory);
  // SetAppProfile returns the profile it replaced, here the FileProfile created above.
  EXPECT_EQ(previous.get(), file);
  EXPECT_EQ(&AppProfile(), memory.get());
  AppProfile().WriteInt("Settings", "x", 3);
  EXPECT_EQ(memory->GetInt("Settings", "x", 0), 3);
  // Puts back the profile that was in use before the test, so later tests see it.
  SetAppProfile(saved);
}

}  // namespace
}  // namespace halvory::platform
