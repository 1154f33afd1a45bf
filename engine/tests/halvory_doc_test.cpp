// The bid document: its file, the engine factory that rebuilds the items, the reopening
// of the last file at start-up, and saves that cannot destroy the previous file.

#include "engine/halvory_doc.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "engine/engine_factory.h"
#include "engine/tests/test_support.h"
#include "platform/clock.h"
#include "platform/heap.h"
#include "tests/support/slow_disk.h"

namespace halvory {
namespace {

using testing::ReadWhole;
using testing::ScopedEnv;
using testing::ScopedProfile;
using testing::TempDir;

// Hex digits; blanks and line breaks between them are ignored.
std::string Hex(const char* digits) {
  std::string out;
  int high = -1;
  for (const char* p = digits; *p; ++p) {
    if (!std::isxdigit(static_cast<unsigned char>(*p))) continue;
    int value =
        std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : std::tolower(*p) - 'a' + 10;
    if (high < 0) {
      high = value;
    } else {
      out += static_cast<char>(high * 16 + value);
      high = -1;
    }
  }
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::shared_ptr<Bump> MakeItem(int engineId, const std::string& keyword) {
  Bump source;
  source.SetKeyword(keyword);
  source.SetUserName("account");
  return CreateBumpForEngine(engineId, source);
}

BumpList MakeItems(int count, const std::string& prefix) {
  BumpList items;
  for (int i = 0; i < count; ++i) items.push_back(MakeItem(29, prefix + std::to_string(i)));
  return items;
}

std::vector<std::string> Keywords(const BumpList& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item->GetKeyword());
  return out;
}

class DocumentTest : public ::testing::Test {
 protected:
  CHalvoryDoc::Host Host() {
    return {[this](const std::string& message) { errors_.push_back(message); },
            [this](const std::string& path) { recent_.push_back(path); },
            {},
            {},
            {},
            {}};
  }
  // Saves `items` as a document file and returns its path.
  std::string Saved(const std::string& name, BumpList items) {
    CHalvoryDoc doc(Host());
    doc.GetBidList() = std::move(items);
    EXPECT_TRUE(doc.OnSaveDocument(dir_ / name));
    return dir_ / name;
  }

  ScopedProfile profile_;
  ScopedEnv tz_{"TZ", "UTC"};
  platform::ScopedClock clock_{[] { return std::time_t{1700000000}; }};
  TempDir dir_;
  std::vector<std::string> errors_;
  std::vector<std::string> recent_;
};

// One Google item: everything as a new item has it but the keyword, the password and
// two texts, laid out value by value in the order of the current record.
const char* const kGoogleRecord =
    "1D000000 00000000 00 00 00"           // engineId 29, useAccountId, three texts
    "00000000 02 7077"                     // state, password "pw"
    "01000000 0000000000000000"            // targetRank 1, bidMax 0.0
    "9A9999999999A93F 01000000"            // bidMin 0.05, bidMinEnabled (the adapter's 1)
    "05 73686F6573"                        // keyword "shoes"
    "01000000 01000000 00000000 00000000"  // primaryEnabled, Hours, Minutes, Reserved
    "00000000 01000000 00000000"           // gapSurfingEnabled, rankRange, formOptionIndex
    "01 80"                                // comment: the euro sign in Windows-1252
    "01000000"                             // allDay
    "002E101C00000000 809E101C00000000"    // activeFrom, activeTo: 1984-12-02 08:00, 16:00
    "00000000 08000000 00000000 0A000000"  // secondaryEnabled, Hours, Minutes, TargetRank 10
    "9A9999999999A93F 7F"                  // secondaryBidMax 0.05, activeDays
    "7B14AE47E17A843F"                     // minimumGap 0.01
    "00000000 0A000000 00000000"           // dropBackEnabled, dropBackRank 10, changesToday
    "0A000080 00F1536500000000"            // changesDay: the marker, then 1700000000
    "00000000 01000000 00000000"           // watchdogEnabled, Hours 1, Minutes
    "00000000 00"                          // keywordIdValid, keywordId
    "00000000 01000000 7B14AE47E17A843F"   // fullUrlMatch, bidPadEnabled (adapter's 1), bidPad
    "00000000"                             // strategy
    "00 00 00 00 00 00"                    // category, categoryId, campaign and ad group texts
    "00000000 00 01000000"                 // relativeEnabled, relativeDomain, relativeAbove
    "00"                                   // developerToken
    "00000000 00000000 01000000"           // offerType, advancedMatch, reservedOption
    "9A9999999999B93F 9A9999999999B93F"    // reservedRateA, reservedRateB 0.1
    "00000000 00000000 00000000"           // startDelayEnabled, Hours, Minutes
    "FFFEFF 01 A903"                       // note: omega, which only UTF-16 holds
    "00 00 07000000"                       // clientUserName, keywordType, dayRange 7
    "00 00 01000000";                      // accountName, masterAccountId, autotune

TEST_F(DocumentTest, SmallDocumentHasTheBytesOfTheRecordFormat) {
  BumpList items;
  for (int i = 0; i < 2; ++i) {
    Bump source;
    source.SetKeyword("shoes");
    source.SetPassword("pw");
    source.SetComment("\xE2\x82\xAC");
    source.SetNote("\xCE\xA9");
    items.push_back(CreateBumpForEngine(29, source));
  }
  std::string record = Hex(kGoogleRecord);
  std::string expected =
      Hex("0200") + Hex("FFFF 1D00 0400") + "Bump" + record + Hex("0180") + record;
  EXPECT_EQ(WriteBidList(items), expected);

  BumpList back;
  std::string error;
  ASSERT_TRUE(ReadBidList(expected, back, error)) << error;
  EXPECT_EQ(WriteBidList(back), expected);
}

TEST_F(DocumentTest, EmptyDocumentsAndEmptyFiles) {
  EXPECT_EQ(WriteBidList({}), Hex("0000"));
  for (const std::string& bytes : {std::string(), Hex("0000")}) {
    WriteFile(dir_ / "empty.bid", bytes);
    CHalvoryDoc doc(Host());
    doc.GetBidList() = MakeItems(2, "old");
    ASSERT_TRUE(doc.OnOpenDocument(dir_ / "empty.bid"));
    EXPECT_TRUE(doc.GetBidList().empty());
    EXPECT_EQ(doc.GetPathName(), dir_ / "empty.bid");
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(DocumentTest, ADocumentLongerThanTheReadWindowLoadsWhole) {
  std::string path = Saved("long.bid", MakeItems(4000, "a keyword longer than a short text, "));
  ASSERT_GT(ReadWhole(path).size(), std::size_t{1} << 20);
  CHalvoryDoc doc(Host());
  ASSERT_TRUE(doc.OnOpenDocument(path));
  EXPECT_EQ(doc.GetBidList().size(), 4000u);
  EXPECT_EQ(WriteBidList(doc.GetBidList()), ReadWhole(path));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(DocumentTest, AReadCanBeStoppedAndReplacedItemsGoToTheHost) {
  const std::string path = Saved("long.bid", MakeItems(4000, "a keyword longer than a short text, "));
  const std::uint64_t size = ReadWhole(path).size();
  // The progress runs up to the file's size; stopped after its first window, the read
  // gives nothing and says nothing.
  std::vector<std::uint64_t> seen;
  BumpList items = MakeItems(1, "kept");
  std::string error;
  ASSERT_TRUE(ReadDocumentFile(path, items, error, [&](std::uint64_t done, std::uint64_t all) {
    EXPECT_EQ(all, size);
    seen.push_back(done);
    return true;
  }));
  EXPECT_EQ(items.size(), 4000u);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), size);
  items = MakeItems(1, "kept");
  EXPECT_FALSE(ReadDocumentFile(path, items, error,
                                [](std::uint64_t done, std::uint64_t) { return done == 0; }));
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(Keywords(items), std::vector<std::string>{"kept0"});

  // The document hands every item it lets go of to the host, and only those.
  std::vector<BumpList> released;
  bool stop = false;
  CHalvoryDoc::Host host = Host();
  host.releaseItems = [&](BumpList gone) { released.push_back(std::move(gone)); };
  host.readFile = [&](const std::string& file, BumpList& read, std::string& message,
                      platform::FileVersion& version) {
    return ReadDocumentFile(
        file, read, message, [&](std::uint64_t, std::uint64_t) { return !stop; }, &version);
  };
  const std::string small = Saved("small.bid", MakeItems(2, "small"));
  CHalvoryDoc doc(host);
  ASSERT_TRUE(doc.OnOpenDocument(path));
  EXPECT_TRUE(released.empty());  // an empty document lets nothing go
  ASSERT_TRUE(doc.OnOpenDocument(small));
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].size(), 4000u);
  // A read the host stops leaves the document as it was, with no message.
  stop = true;
  EXPECT_FALSE(doc.OnOpenDocument(path));
  EXPECT_EQ(Keywords(doc.GetBidList()), (std::vector<std::string>{"small0", "small1"}));
  EXPECT_EQ(doc.GetPathName(), small);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(released.size(), 1u);
  doc.OnNewDocument();
  ASSERT_EQ(released.size(), 2u);
  EXPECT_EQ(Keywords(released[1]), (std::vector<std::string>{"small0", "small1"}));
  EXPECT_TRUE(doc.GetBidList().empty());
}

TEST_F(DocumentTest, AWriteThatFailsPartWayFailsTheSaveAndKeepsTheOldFile) {
  const std::string path = Saved("kept.bid", MakeItems(2, "old"));
  const std::string before = ReadWhole(path);
  BumpList many = MakeItems(4000, "a keyword longer than a short text, ");
  ASSERT_GT(WriteBidList(many).size(), std::size_t{1100} << 10);
  // In a child: its files may not grow past the first piece of the save.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{std::size_t{1100} << 10, std::size_t{1100} << 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::vector<std::string> errors;
    CHalvoryDoc doc({[&](const std::string& message) { errors.push_back(message); }, {}, {}, {}, {}, {}});
    doc.GetBidList() = std::move(many);
    const bool saved = doc.OnSaveDocument(path);
    _exit(!saved && errors == std::vector<std::string>{FileErrorMessage(
                                  kFailedToSaveDocument, path, std::strerror(EFBIG))}
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadWhole(path), before);
  EXPECT_EQ(testing::FilesIn(dir_.path()), std::vector<std::string>{"kept.bid"});
}

TEST_F(DocumentTest, ItemsKeepTheirOrderAndBecomeTheAdapterOfTheirEngine) {
  BumpList items = {MakeItem(29, "a"), MakeItem(507, "b"), MakeItem(2, "same"), MakeItem(2, "same"),
                    MakeItem(500, "c")};
  std::string path = Saved("order.bid", items);
  CHalvoryDoc doc(Host());
  ASSERT_TRUE(doc.OnOpenDocument(path));
  const BumpList& loaded = doc.GetBidList();
  EXPECT_EQ(Keywords(loaded), (std::vector<std::string>{"a", "b", "same", "same", "c"}));
  const char* classes[] = {"BumpGoogle", "BumpYahooAt", "BumpFindWhat", "BumpFindWhat",
                           "BumpYahoo"};
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    auto* adapter = dynamic_cast<TableBump*>(loaded[i].get());
    ASSERT_NE(adapter, nullptr);
    EXPECT_STREQ(adapter->ClassName(), classes[i]);
    EXPECT_EQ(adapter->GetEngineId(), items[i]->GetEngineId());
  }
  EXPECT_NE(loaded[2], loaded[3]);
}

// Each item is read straight into its engine's adapter: the row's values still win over
// the record's, and every item gets a number of its own.
TEST_F(DocumentTest, ALoadedItemTakesItsRowOverItsRecordAndANumberOfItsOwn) {
  BumpList items;
  for (const EngineInfo& row : kEngines) {
    Bump item;
    item.SetEngineId(row.id);
    item.SetKeyword(row.className);
    item.SetBidPadEnabled(0);
    item.SetBidMinEnabled(0);
    items.push_back(std::make_shared<Bump>(item));
  }
  CHalvoryDoc doc(Host());
  ASSERT_TRUE(doc.OnOpenDocument(Saved("rows.bid", items)));
  const BumpList& loaded = doc.GetBidList();
  ASSERT_EQ(loaded.size(), kEngines.size());
  std::set<int> numbers;
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    const EngineInfo& row = kEngines[i];
    SCOPED_TRACE(row.id);
    auto* item = dynamic_cast<TableBump*>(loaded[i].get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(&item->Engine(), &row);
    EXPECT_EQ(item->GetKeyword(), row.className);
    EXPECT_EQ(item->GetEngineName(), row.displayName);
    EXPECT_EQ(item->GetBidPadEnabled(), row.setsBidPad ? 1 : 0);
    EXPECT_EQ(item->GetBidMinEnabled(), row.setsBidMin ? 1 : 0);
    numbers.insert(item->GetItemId());
  }
  EXPECT_EQ(numbers.size(), loaded.size());
}

TEST_F(DocumentTest, UnknownEnginesAreDroppedWithoutAMessage) {
  BumpList items;
  for (int id : {1, 29, 32, 499, 507, 514, 0}) {
    Bump item;
    item.SetEngineId(id);
    item.SetKeyword("id" + std::to_string(id));
    items.push_back(std::make_shared<Bump>(item));
  }
  CHalvoryDoc doc(Host());
  ASSERT_TRUE(doc.OnOpenDocument(Saved("unknown.bid", items)));
  EXPECT_EQ(Keywords(doc.GetBidList()), (std::vector<std::string>{"id29", "id507"}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(DocumentTest, NullEntriesAreSkippedAndRepeatedItemsRefused) {
  std::string one = WriteBidList({MakeItem(29, "shoes")});
  // Count 3: the item (object 2) between two null entries.
  BumpList items;
  std::string error;
  ASSERT_TRUE(ReadBidList(Hex("0300 0000") + one.substr(2) + Hex("0000"), items, error)) << error;
  EXPECT_EQ(Keywords(items), std::vector<std::string>{"shoes"});

  // The writer never stores an item twice: a reference to object 2 is a damaged file.
  // Made of such references, 100 KB would otherwise ask for 50 000 whole items.
  std::string repeats = Hex("FFFF") + std::string("\0\0\0\0", 4) + one.substr(2);
  for (int i = 0; i < 50000; ++i) repeats += Hex("0200");
  const std::uint32_t count = 50001;
  for (int b = 0; b < 4; ++b) repeats[2 + b] = static_cast<char>((count >> (8 * b)) & 0xFF);
  for (const std::string& bytes : {Hex("0200") + one.substr(2) + Hex("0200"), repeats}) {
    items = MakeItems(1, "kept");
    std::string reason;
    EXPECT_FALSE(ReadBidList(bytes, items, error, &reason));
    EXPECT_EQ(error, kUnexpectedFileFormat);
    EXPECT_EQ(reason, "an item stored twice");
    EXPECT_EQ(Keywords(items), std::vector<std::string>{"kept0"});
  }
  // A count the bytes cannot hold is refused before anything is set aside for it.
  std::string reason;
  EXPECT_FALSE(ReadBidList(Hex("FFFF FFFFFFFF 0000"), items, error, &reason));
  EXPECT_EQ(error, kUnexpectedFileFormat);
  EXPECT_EQ(reason, "more items than the file holds");
}

// Only a plain file of a size a document can have is read; the others are refused at once
// instead of being read until memory runs out (or, for a pipe, until something writes).
TEST_F(DocumentTest, OnlyPlainFilesOfADocumentsSizeAreRead) {
  const std::string fifo = dir_ / "pipe.bid";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = dir_ / "huge.bid";
  {
    int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxDocumentBytes) + 1), 0);  // sparse
    close(fd);
  }
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {"/dev/zero", "not a plain file"},
      {fifo, "not a plain file"},
      {dir_.path(), "not a plain file"},
      {huge, "larger than any bid document"},
  };
  std::string path = Saved("open.bid", MakeItems(2, "open"));
  for (const Case& c : cases) {
    CHalvoryDoc doc(Host());
    ASSERT_TRUE(doc.OnOpenDocument(path));
    errors_.clear();
    EXPECT_FALSE(doc.OnOpenDocument(c.path));
    EXPECT_EQ(errors_, std::vector<std::string>{
                           FileErrorMessage(kUnexpectedFileFormat, c.path, c.reason)});
    EXPECT_EQ(Keywords(doc.GetBidList()), (std::vector<std::string>{"open0", "open1"}));
  }
}

TEST_F(DocumentTest, DamagedFilesFailAndLeaveTheOpenDocumentAsItWas) {
  std::string good = WriteBidList({MakeItem(29, "a"), MakeItem(31, "b")});
  // Every shorter file runs out of data somewhere.
  for (std::size_t length = 1; length < good.size(); ++length) {
    BumpList items = MakeItems(1, "kept");
    std::string error;
    ASSERT_FALSE(ReadBidList(good.substr(0, length), items, error)) << length;
    EXPECT_EQ(error, kUnexpectedFileFormat) << length;
    EXPECT_EQ(Keywords(items), std::vector<std::string>{"kept0"});
  }
  // The first string of a record (accountId) with a 64-bit length of 2^31.
  std::string tooLong = good.substr(0, 2 + 10 + 8) + Hex("FF FFFF FFFFFFFF 0000008000000000");
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {tooLong, kFailedToOpenDocument},
      {Hex("0100 FFFF 1D00 0400") + "Bumq", kUnexpectedFileFormat},
      {Hex("0200") + WriteBidList({MakeItem(29, "a")}).substr(2) + Hex("0280"),
       kUnexpectedFileFormat},
      {Hex("0100 0500"), kUnexpectedFileFormat},
  };
  std::string path = Saved("open.bid", MakeItems(3, "open"));
  for (const Case& c : cases) {
    CHalvoryDoc doc(Host());
    ASSERT_TRUE(doc.OnOpenDocument(path));
    doc.SetModifiedFlag();
    WriteFile(dir_ / "bad.bid", c.bytes);
    errors_.clear();
    EXPECT_FALSE(doc.OnOpenDocument(dir_ / "bad.bid"));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].substr(0, errors_[0].find('\n')), c.message);
    EXPECT_EQ(Keywords(doc.GetBidList()), (std::vector<std::string>{"open0", "open1", "open2"}));
    EXPECT_EQ(doc.GetPathName(), path);
    EXPECT_TRUE(doc.IsModified());
  }
  CHalvoryDoc doc(Host());
  errors_.clear();
  EXPECT_FALSE(doc.OnOpenDocument(dir_ / "missing.bid"));
  // The message names the file and the system's reason on its second line.
  EXPECT_EQ(errors_, std::vector<std::string>{FileErrorMessage(
                         kFailedToOpenDocument, dir_ / "missing.bid", "No such file or directory")});
  errors_.clear();
  WriteFile(dir_ / "bad.bid", Hex("0100 FFFF"));
  EXPECT_FALSE(doc.OnOpenDocument(dir_ / "bad.bid"));
  EXPECT_EQ(errors_, std::vector<std::string>{FileErrorMessage(
                         kUnexpectedFileFormat, dir_ / "bad.bid", "not a bid document (end of data)")});
}

TEST_F(DocumentTest, ADocumentOfANewerVersionIsRefusedAsSuchAndKeptAsItIs) {
  // A newer version writes a higher record schema and longer records, which this one
  // cannot read past.
  const std::string record = Hex(kGoogleRecord) + Hex("2A000000 0100 0000");
  std::string bytes = Hex("0300") + Hex("FFFF 1E00 0400") + "Bump" + record;
  for (int i = 1; i < 3; ++i) bytes += Hex("0180") + record;
  BumpList read;
  std::string error;
  std::string reason;
  EXPECT_FALSE(ReadBidList(bytes, read, error, &reason));
  EXPECT_EQ(reason, kNewerVersionReason);

  WriteFile(dir_ / "newer.bid", bytes);
  CHalvoryDoc doc(Host());
  errors_.clear();
  EXPECT_FALSE(doc.OnOpenDocument(dir_ / "newer.bid"));
  EXPECT_EQ(errors_, std::vector<std::string>{
                         FileErrorMessage(error, dir_ / "newer.bid", kNewerVersionReason)});
  EXPECT_EQ(ReadWhole(dir_ / "newer.bid"), bytes);
}

TEST_F(DocumentTest, EachEngineIdBuildsItsEngineWithTheConstantsOfItsRow) {
  profile_->WriteString("EngineTools", "BumpYahoo", "replaced");
  Bump source;
  source.SetKeyword("shoes");
  source.SetBidPadEnabled(0);
  source.SetBidMinEnabled(0);
  for (const EngineInfo& row : kEngines) {
    SCOPED_TRACE(row.id);
    std::unique_ptr<Bump> built = CreateBumpForEngine(row.id, source);
    auto* item = dynamic_cast<TableBump*>(built.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(&item->Engine(), &row);
    EXPECT_EQ(item->GetEngineId(), row.id);
    EXPECT_EQ(item->GetEngineName(), row.displayName);
    EXPECT_EQ(item->GetMinIncrement(), row.minIncrement);
    EXPECT_EQ(item->GetDailyChangeLimit(), row.dailyChangeLimit);
    EXPECT_EQ(item->GetMinimumInterval(), row.minimumInterval);
    EXPECT_EQ(item->GetBidPadEnabled(), row.setsBidPad ? 1 : 0);
    EXPECT_EQ(item->GetBidMinEnabled(), row.setsBidMin ? 1 : 0);
    EXPECT_EQ(item->GetKeyword(), "shoes");
    EXPECT_EQ(item->GetToolId(), row.id == 500 ? "replaced" : row.toolId);
  }
  EXPECT_EQ(source.GetEngineId(), 2);

  // Values the engines' own descriptions give.
  struct Expect {
    int id;
    const char* className;
    double step;
    int limit;
    int interval;
    bool semaphores;
    const char* changeListKey;
  } expected[] = {
      {2, "BumpFindWhat", 0.05, 24, 59, true, "BumpFindWhat"},
      {8, "BumpEspottingIt", 0.1, 24, 59, true, "BumpEspottingIt"},
      {10, "BumpBrainFox", 0.001, 1440, 1, true, "BumpBrainFox"},
      {25, "BumpEspottingNo", 2.0, 24, 59, true, "BumpEspottingNo"},
      {29, "BumpGoogle", 0.05, 1440, 1, true, "BumpGoogle"},
      {500, "BumpYahoo", 0.1, 1440, 240, true, "BumpYahoo"},
      {503, "BumpYahooFr", 0.10, 24, 9, false, "BumpYahooFr"},
      {513, "BumpYahooCh", 0.15, 24, 9, false, "BumpYahooCh"},
  };
  for (const Expect& e : expected) {
    const EngineInfo* row = FindEngine(e.id);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->className, e.className);
    EXPECT_EQ(row->minIncrement, e.step) << e.id;
    EXPECT_EQ(row->dailyChangeLimit, e.limit) << e.id;
    EXPECT_EQ(row->minimumInterval, e.interval) << e.id;
    EXPECT_EQ(row->HasChangeSemaphores(), e.semaphores) << e.id;
    EXPECT_STREQ(row->ChangeListKey(), e.changeListKey);
  }
  // The Espotting markets UK, ES, FR and IT share one set of change semaphores.
  for (int id : {4, 6, 7, 8}) EXPECT_STREQ(FindEngine(id)->lockWord, "Espotting");
  EXPECT_STREQ(FindEngine(5)->lockWord, "EspottingDe");
  EXPECT_STREQ(FindEngine(9)->lockWord, "Ahha");
}

TEST_F(DocumentTest, UnknownIdsBuildNothingOrTheYahooAdapter) {
  Bump source;
  for (int id : {0, 1, 32, 499, 514, -3}) {
    EXPECT_EQ(CreateBumpForEngine(id, source), nullptr) << id;
    std::unique_ptr<Bump> yahoo = CreateBumpForEngine(id, source, UnknownEngine::kYahoo);
    ASSERT_NE(yahoo, nullptr);
    EXPECT_EQ(yahoo->GetEngineId(), 500);
  }
}

TEST_F(DocumentTest, TableItemsReportNoConnectionAndFormatTheirMoney) {
  Bump source;
  source.SetBidMax(0.1234);
  std::unique_ptr<Bump> brainFox = CreateBumpForEngine(10, source);
  std::unique_ptr<Bump> google = CreateBumpForEngine(29, source);
  EXPECT_EQ(brainFox->GetBidMaxText(), "0.123");
  EXPECT_EQ(google->GetBidMaxText(), "0.12");
  google->CheckStatus(0, 0);
  EXPECT_EQ(google->GetStatus(), "Error: Could not connect to SE.");
  EXPECT_EQ(google->GetStatusCode(), StatusCode::Failed);
  EXPECT_FALSE(google->Execute(OpSetBid));
  google->SetMinimumInterval(30);
  EXPECT_EQ(google->GetMinimumInterval(), 30);
}

TEST_F(DocumentTest, AutoRunReopensTheLastFileOnce) {
  std::string path = Saved("last.bid", MakeItems(2, "last"));
  profile_->WriteInt("Settings", "autoRun", 1);
  profile_->WriteString("Recent File List", "File1", path);
  CHalvoryDoc doc(Host());
  ASSERT_TRUE(doc.OnNewDocument());
  EXPECT_EQ(Keywords(doc.GetBidList()), (std::vector<std::string>{"last0", "last1"}));
  EXPECT_EQ(doc.GetPathName(), path);
  EXPECT_EQ(recent_.front(), path);
  EXPECT_EQ(doc.TakeAutoRunFlag(), 1);
  EXPECT_EQ(doc.TakeAutoRunFlag(), 0);
  // Later documents are new and empty.
  ASSERT_TRUE(doc.OnNewDocument());
  EXPECT_TRUE(doc.GetBidList().empty());
  EXPECT_EQ(doc.GetPathName(), "");
  EXPECT_EQ(doc.TakeAutoRunFlag(), 0);

  // A file the user opens before the window took the flag clears it.
  CHalvoryDoc second(Host());
  ASSERT_TRUE(second.OnNewDocument());
  ASSERT_TRUE(second.OnOpenDocument(path));
  EXPECT_EQ(second.TakeAutoRunFlag(), 0);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(DocumentTest, NoAutoRunWithoutTheSettingOrAUsablePath) {
  std::string path = Saved("last.bid", MakeItems(1, "last"));
  struct Case {
    int autoRun;
    std::string file1;
  } cases[] = {{0, path}, {1, ""}, {1, "x"}};
  for (const Case& c : cases) {
    profile_->WriteInt("Settings", "autoRun", c.autoRun);
    profile_->WriteString("Recent File List", "File1", c.file1);
    CHalvoryDoc doc(Host());
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_TRUE(doc.GetBidList().empty());
    EXPECT_EQ(doc.GetPathName(), "");
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(doc.TakeAutoRunFlag(), 0);
  }
}

TEST_F(DocumentTest, FailedReopenStartsUntitledAndLeavesTheFileAlone) {
  WriteFile(dir_ / "damaged.bid", Hex("0100 FFFF"));
  struct Case {
    std::string file1;
    const char* message;
  } cases[] = {{dir_ / "missing.bid", kFailedToOpenDocument},
               {dir_ / "damaged.bid", kUnexpectedFileFormat}};
  for (const Case& c : cases) {
    profile_->WriteInt("Settings", "autoRun", 1);
    profile_->WriteString("Recent File List", "File1", c.file1);
    errors_.clear();
    CHalvoryDoc doc(Host());
    ASSERT_TRUE(doc.OnNewDocument());
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].substr(0, errors_[0].find('\n')), c.message);
    EXPECT_TRUE(doc.GetBidList().empty());
    EXPECT_EQ(doc.GetPathName(), "") << "a later save must not go to the file";
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.TakeAutoRunFlag(), 0);
  }
  EXPECT_EQ(ReadWhole(dir_ / "damaged.bid"), Hex("0100 FFFF"));
}

TEST_F(DocumentTest, SaveWritesAPrivateFileAndReportsFailure) {
  CHalvoryDoc doc(Host());
  doc.GetBidList() = MakeItems(2, "s");
  doc.SetModifiedFlag();
  EXPECT_TRUE(doc.OnUpdateFileSave());
  ASSERT_TRUE(doc.OnSaveDocument(dir_ / "saved.bid"));
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(doc.OnUpdateFileSave());
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "saved.bid").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadWhole(dir_ / "saved.bid"), WriteBidList(doc.GetBidList()));
  EXPECT_EQ(testing::FilesIn(dir_.path()), std::vector<std::string>{"saved.bid"});

  // A save that fails says why and leaves the document modified, whichever step failed:
  // the new file that cannot be made, or the one that cannot take the target's place.
  ASSERT_EQ(mkdir((dir_ / "folder.bid").c_str(), 0700), 0);
  WriteFile(dir_ / "folder.bid/inside", "kept");
  const struct {
    std::string path;
    int error;
  } failures[] = {
      {dir_ / "no-such-folder/saved.bid", ENOENT},
      {dir_ / "folder.bid", EISDIR},  // a folder with a file in it
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.path);
    errors_.clear();
    doc.SetModifiedFlag();
    EXPECT_FALSE(doc.OnSaveDocument(failure.path));
    EXPECT_EQ(errors_, std::vector<std::string>{FileErrorMessage(
                           kFailedToSaveDocument, failure.path, std::strerror(failure.error))});
    EXPECT_TRUE(doc.IsModified());
  }
  EXPECT_EQ(ReadWhole(dir_ / "folder.bid/inside"), "kept");
  std::vector<std::string> names = testing::FilesIn(dir_.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder.bid", "saved.bid"}));
}

TEST_F(DocumentTest, KilledSaveLeavesTheOldOrTheNewDocument) {
  // Two documents told apart by their size and keywords.
  CHalvoryDoc first(Host());
  CHalvoryDoc second(Host());
  first.GetBidList() = MakeItems(1000, "first");
  second.GetBidList() = MakeItems(1001, "second");
  std::string path = dir_ / "killed.bid";
  ASSERT_TRUE(first.OnSaveDocument(path));
  std::mt19937 random(20240611);
  for (int round = 0; round < 24; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        second.OnSaveDocument(path);
        first.OnSaveDocument(path);
      }
    }
    usleep(500 + random() % 10000);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    CHalvoryDoc reader(Host());
    ASSERT_TRUE(reader.OnOpenDocument(path)) << "round " << round;
    const BumpList& items = reader.GetBidList();
    ASSERT_TRUE(items.size() == 1000 || items.size() == 1001) << items.size();
    std::string prefix = items.size() == 1000 ? "first" : "second";
    EXPECT_EQ(items.back()->GetKeyword(), prefix + std::to_string(items.size() - 1));
  }
  EXPECT_TRUE(errors_.empty());
}

// Ways another program changes a document's file while this copy has it open: its save
// puts a new file in the place (another inode), or the file is written in place, longer,
// or only touched (the same size, another time), or written in place at its own size with
// its time put back (another change time).
struct OutsideChange {
  const char* name;
  std::function<void(const std::string& path)> change;
};

// Takes `item` out of `items`, as a delete does.
void DropItem(BidList& items, std::shared_ptr<Bump> item) {
  items.RemoveIf([&](const Bump& each) { return &each == item.get(); });
}

const OutsideChange kOutsideChanges[] = {
    {"replaced by another copy's save",
     [](const std::string& path) {
       CHalvoryDoc other;
       ASSERT_TRUE(other.OnOpenDocument(path));
       DropItem(other.GetBidList(), other.GetBidList().back());
       ASSERT_TRUE(other.OnSaveDocument(path));
     }},
    {"written in place", [](const std::string& path) { std::ofstream(path, std::ios::app) << "x"; }},
    {"touched",
     [](const std::string& path) {
       const timespec times[2] = {{0, UTIME_OMIT}, {1234567, 0}};
       ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
     }},
    {"written in place at the same size, its time put back",
     [](const std::string& path) {
       struct stat before {};
       ASSERT_EQ(stat(path.c_str(), &before), 0);
       halvory::test_support::WaitForChangeTimeAfter(path);
       const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
       ASSERT_GE(fd, 0);
       char last = 0;
       ASSERT_EQ(pread(fd, &last, 1, before.st_size - 1), 1);
       last = static_cast<char>(~last);
       ASSERT_EQ(pwrite(fd, &last, 1, before.st_size - 1), 1);
       const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
       ASSERT_EQ(futimens(fd, times), 0);
       close(fd);
     }},
};

// A save over a file that another program changed since this copy read it asks first:
// No leaves the file and the document modified, Yes replaces it. After this copy's own
// save it does not ask again, nor where the file is gone; after a save under another name
// it asks before it replaces that file once another program changed it.
TEST_F(DocumentTest, ASaveOverAFileChangedByAnotherProgramAsksFirst) {
  for (const OutsideChange& outside : kOutsideChanges) {
    SCOPED_TRACE(outside.name);
    const std::string path = Saved("shared.bid", MakeItems(3, "k"));
    std::vector<std::string> asked;
    bool replace = false;
    CHalvoryDoc::Host host = Host();
    host.confirmReplace = [&](const std::string& question) {
      asked.push_back(question);
      return replace;
    };
    CHalvoryDoc doc(host);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    DropItem(doc.GetBidList(), doc.GetBidList().front());
    doc.SetModifiedFlag();
    outside.change(path);
    const std::string theirs = ReadWhole(path);

    EXPECT_FALSE(doc.OnSaveDocument(path));
    EXPECT_EQ(asked, std::vector<std::string>{path + " was changed by another program since it "
                                              "was opened. Replace it with this copy?"});
    EXPECT_EQ(ReadWhole(path), theirs);
    EXPECT_TRUE(doc.IsModified());

    replace = true;
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(ReadWhole(path), WriteBidList(doc.GetBidList()));
    EXPECT_FALSE(doc.IsModified());

    // Its own version: no question; nor where there is no file left to lose.
    ASSERT_TRUE(doc.OnSaveDocument(path));
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(errors_.empty());

    // Saved under another name (Save As), the file it wrote is the one the next save
    // checks.
    const std::string renamed = dir_ / "renamed.bid";
    ASSERT_TRUE(doc.OnSaveDocument(renamed));
    outside.change(renamed);
    const std::string theirsRenamed = ReadWhole(renamed);
    replace = false;
    EXPECT_FALSE(doc.OnSaveDocument(renamed));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked.back(), ChangedFileQuestion(renamed));
    EXPECT_EQ(ReadWhole(renamed), theirsRenamed);
    ASSERT_EQ(unlink(renamed.c_str()), 0);
  }
}

// Two copies of one document: each deletes an item and saves. The second's save does not
// bring back the item the first deleted unless its user agrees.
TEST_F(DocumentTest, TwoCopiesOfOneDocumentDoNotUndoEachOthersSaves) {
  const std::string path = Saved("two.bid", MakeItems(3, "k"));
  int asked = 0;
  CHalvoryDoc::Host host = Host();
  host.confirmReplace = [&](const std::string&) {
    ++asked;
    return false;
  };
  CHalvoryDoc a(host), b(host);
  ASSERT_TRUE(a.OnOpenDocument(path));
  ASSERT_TRUE(b.OnOpenDocument(path));
  DropItem(a.GetBidList(), a.GetBidList().front());
  ASSERT_TRUE(a.OnSaveDocument(path));
  DropItem(b.GetBidList(), b.GetBidList().back());
  EXPECT_FALSE(b.OnSaveDocument(path));
  EXPECT_EQ(asked, 1);
  BumpList onDisk;
  std::string error;
  ASSERT_TRUE(ReadDocumentFile(path, onDisk, error));
  EXPECT_EQ(Keywords(onDisk), (std::vector<std::string>{"k1", "k2"}));
}

// An automatic save never asks: it leaves a changed file as it is and says so once for
// that version; a later change of the file is said again.
TEST_F(DocumentTest, AnAutomaticSaveLeavesAChangedFileAndSaysSoOnce) {
  const std::string path = Saved("auto.bid", MakeItems(3, "k"));
  int asked = 0;
  CHalvoryDoc::Host host = Host();
  host.confirmReplace = [&](const std::string&) {
    ++asked;
    return true;
  };
  CHalvoryDoc doc(host);
  ASSERT_TRUE(doc.OnOpenDocument(path));
  doc.SetModifiedFlag();
  kOutsideChanges[0].change(path);
  const std::string theirs = ReadWhole(path);
  for (int tick = 0; tick < 3; ++tick)
    EXPECT_FALSE(doc.OnSaveDocument(path, CHalvoryDoc::SaveKind::kAutomatic));
  EXPECT_EQ(errors_, std::vector<std::string>{ChangedFileLeftMessage(path)});
  EXPECT_EQ(ReadWhole(path), theirs);
  EXPECT_TRUE(doc.IsModified());
  kOutsideChanges[1].change(path);
  EXPECT_FALSE(doc.OnSaveDocument(path, CHalvoryDoc::SaveKind::kAutomatic));
  EXPECT_EQ(errors_.size(), 2u);
  EXPECT_EQ(asked, 0);
  // The file not changed by another: the automatic save writes it.
  CHalvoryDoc own(host);
  ASSERT_TRUE(own.OnOpenDocument(path));
  own.SetModifiedFlag();
  EXPECT_TRUE(own.OnSaveDocument(path, CHalvoryDoc::SaveKind::kAutomatic));
  EXPECT_EQ(errors_.size(), 2u);
}

// A save's writing is all in the host's writeAside: nothing of the file is made before it
// and the file is in its place after it, each wait for the disk (the file's flush, then
// the folder's) on the thread writeAside runs it on while the caller looks on (the window's
// loop turns), each flush here blocking until it has seen looks. What follows on the caller
// is as before: the document not modified, the version written noted (an automatic save
// after it writes without a word), a failure said with its reason once the write is over.
// A change marked while the file is written leaves the document modified.
TEST_F(DocumentTest, ASaveWritesItsFileAndWaitsForTheDiskInTheHostsWriteAside) {
  struct Case {
    const char* name;
    bool markedMeanwhile;
    bool noFolder;
  } cases[] = {
      {"written", false, false},
      {"a change marked while it is written", true, false},
      {"to a folder that is not there", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Saved("aside.bid", MakeItems(3, "k"));
    errors_.clear();
    test_support::SlowDisk disk;
    CHalvoryDoc* marking = nullptr;
    int asides = 0;
    CHalvoryDoc::Host host = Host();
    host.writeAside = [&](const std::function<void()>& write) {
      ++asides;
      EXPECT_EQ(testing::FilesIn(dir_.path()), std::vector<std::string>{"aside.bid"});
      std::atomic<bool> done = false;
      std::thread writer([&] {
        write();
        done = true;
      });
      while (!done) {
        disk.Look();
        if (c.markedMeanwhile && disk.Flushing()) marking->SetModifiedFlag();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      writer.join();
      EXPECT_TRUE(errors_.empty());
    };
    CHalvoryDoc doc(host);
    marking = &doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    DropItem(doc.GetBidList(), doc.GetBidList().front());
    doc.SetModifiedFlag();
    const std::string target = c.noFolder ? dir_ / "gone/aside.bid" : path;
    const bool saved = doc.OnSaveDocument(target);
    EXPECT_EQ(asides, 1);
    const std::vector<test_support::SlowDisk::Flush> flushes = disk.Flushes();
    if (c.noFolder) {
      EXPECT_FALSE(saved);
      EXPECT_TRUE(flushes.empty());
      EXPECT_EQ(errors_, std::vector<std::string>{FileErrorMessage(
                             kFailedToSaveDocument, target, "No such file or directory")});
      EXPECT_TRUE(doc.IsModified());
      continue;
    }
    ASSERT_TRUE(saved);
    ASSERT_EQ(flushes.size(), 2u);
    for (std::size_t i = 0; i < flushes.size(); ++i) {
      SCOPED_TRACE(i == 0 ? "the file's flush" : "the folder's flush");
      EXPECT_EQ(flushes[i].folder, i == 1);
      EXPECT_FALSE(flushes[i].onLookingThread);
      EXPECT_GE(flushes[i].looks, test_support::SlowDisk::kTurns);
    }
    EXPECT_EQ(ReadWhole(path), WriteBidList(doc.GetBidList()));
    EXPECT_EQ(testing::FilesIn(dir_.path()), std::vector<std::string>{"aside.bid"});
    EXPECT_EQ(doc.IsModified(), c.markedMeanwhile);
    EXPECT_TRUE(doc.OnSaveDocument(path, CHalvoryDoc::SaveKind::kAutomatic));
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(asides, 2);
  }
}

// Opening a document removes the whole copies that saves killed mid-way left beside it;
// those of a writer still running, and those of other documents, stay.
TEST_F(DocumentTest, OpeningADocumentRemovesTheTemporariesOfEndedWriters) {
  const std::string path = Saved("kept.bid", MakeItems(2, "k"));
  pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string machine = platform::MachineName();
  const std::string dead = machine + "-" + std::to_string(ended);
  const std::string alive = machine + "-" + std::to_string(getppid());
  for (const std::string& name : {"kept.bid.~halvory-" + dead + "-a1B2c3",
                                  "kept.bid.~halvory-" + alive + "-d4E5f6",
                                  "other.bid.~halvory-" + dead + "-g7H8i9"})
    WriteFile(dir_ / name, "a whole copy");
  CHalvoryDoc doc(Host());
  ASSERT_TRUE(doc.OnOpenDocument(path));
  std::vector<std::string> left = testing::FilesIn(dir_.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{"kept.bid", "kept.bid.~halvory-" + alive + "-d4E5f6",
                                      "other.bid.~halvory-" + dead + "-g7H8i9"}));
}

// Resident memory of this process in bytes.
std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A document's items take their memory with them: released on another thread, the
// process comes back to where it was before the load, and an item held elsewhere
// outlives the release intact until it is let go too.
TEST_F(DocumentTest, ReleasedItemsGiveTheirMemoryBack) {
  constexpr int kItems = 20000;
  const std::string path = Saved("big.bid", MakeItems(kItems, "k"));
  const std::size_t before = ResidentBytes();
  CHalvoryDoc doc(Host());
  ASSERT_TRUE(doc.OnOpenDocument(path));
  ASSERT_EQ(doc.GetBidList().size(), std::size_t{kItems});
  // Each item takes more than a kilobyte: the load is visible in the process's memory.
  const std::size_t loaded = ResidentBytes();
  ASSERT_GT(loaded, before + std::size_t{kItems} * 1024);
  std::shared_ptr<Bump> held = doc.GetBidList()[kItems / 2];

  std::thread([items = doc.TakeBidList()]() mutable { ReleaseBidList(std::move(items)); })
      .join();
  EXPECT_TRUE(doc.GetBidList().empty());
  EXPECT_EQ(held->GetKeyword(), "k" + std::to_string(kItems / 2));
  EXPECT_EQ(held->GetEngineId(), 29);
  held.reset();
  // What is left of the load is a small part of it (a sanitizer keeps freed heap blocks
  // and its own records of the memory a while; a plain build keeps less than 1 MB).
  EXPECT_LT(ResidentBytes(), before + (loaded - before) / 5)
      << "before " << before << ", loaded " << loaded;
}

}  // namespace
}  // namespace halvory
