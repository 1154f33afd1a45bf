// A worker keeps nothing after a large reply. Once the C library's allocator has raised
// the size from which it maps a block of its own (as any large block freed raises it, a
// document's load among them), a large block a worker takes from the heap and frees stays
// at the top of that worker's heap, where a return of free memory does not reach it. So a
// reader that lists every element of a reply on the heap, or copies the reply there, left
// megabytes on every worker after one large reply. Each case lets one worker, then eight at
// once, check items against small replies and then replies at the size limit made of what
// each reader looks up (the adapters' own readers among them: the landscapes of the
// partner family, Mirago and BrainFox, FindWhat's web sites), and compares what the
// process keeps resident after each. A change answer the reply parser refuses, read for a
// refusal in its bytes, takes no memory of its size at any moment, and read through the
// encoding it declares, a few times its size.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapters/europe/espotting_asp.h"
#include "adapters/europe/espotting_soap.h"
#include "adapters/europe/mirago_replies.h"
#include "adapters/partner/bump_brainfox.h"
#include "adapters/partner/bump_findwhat.h"
#include "adapters/partner/partner_replies.h"
#include "engine/bump.h"
#include "engine/program_statics.h"
#include "engine/tests/test_support.h"
#include "engine/texts.h"
#include "engine/work_queue.h"
#include "engine/xml_reply.h"
#include "platform/heap.h"

namespace halvory {
namespace {

// The resident memory of this process now, in bytes.
long ResidentBytes() {
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// A reply of `head`, then `each` as often as the reply limit lets it, then `tail`.
std::string LargestReply(const std::string& head, const std::string& each,
                         const std::string& tail) {
  std::string reply = head;
  while (reply.size() + each.size() + tail.size() <= kDefaultMaxXmlReplyBytes) reply += each;
  return reply + tail;
}

std::string SmallReply(const std::string& head, const std::string& each, const std::string& tail) {
  std::string reply = head;
  for (int i = 0; i < 20; ++i) reply += each;
  return reply + tail;
}

// An item whose rank check hands the reply it is given to its reader.
class ReadingItem : public Bump {
 public:
  using Reader = std::function<void(RequestOwner&, const std::string&)>;
  // With `together`, the item's read begins once as many items as it counts have been
  // taken by workers: each worker reads one, and none waits in the queue meanwhile.
  ReadingItem(const std::string& reply, Reader reader, std::latch* together = nullptr)
      : reply_(reply), reader_(std::move(reader)), together_(together) {
    SetState(ItemState::Watch);
  }
  bool Execute(int op) override {
    if (op != OpCheckRank) return Bump::Execute(op);
    if (together_) together_->arrive_and_wait();
    reader_(*this, reply_);
    return false;
  }

 private:
  const std::string& reply_;
  Reader reader_;
  std::latch* together_;
};

struct Shape {
  const char* what;
  std::string head, each, tail;
  ReadingItem::Reader reader;
};

// What an adapter's reader does with a reply: it reads it as the adapter does and drops
// what it collected.
ReadingItem::Reader PartnerPositions() {
  return [](RequestOwner& item, const std::string& body) {
    ReplyList<partner::PositionEntry> positions;
    partner::ReadPositions(item, partner::kDialect411web, body, positions);
  };
}
ReadingItem::Reader MiragoTopBids() {
  return [](RequestOwner& item, const std::string& body) {
    ReplyList<mirago::TopBid> bids;
    mirago::ReadTopBids(item, body, bids);
  };
}
ReadingItem::Reader BrainFoxLinks() {
  return [](RequestOwner& item, const std::string& body) {
    ReplyList<brainfox::Link> links;
    brainfox::ReadLinks(item, body, links);
  };
}
ReadingItem::Reader EspottingResults() {
  return [](RequestOwner& item, const std::string& body) {
    ParseXmlReply(item, body, [](const XmlReply& reply) {
      ReplyList<espotting::SearchResult> results;
      espotting::ReadSearchResults(reply, results);
      return 1;
    });
  };
}
ReadingItem::Reader EspottingLandscape() {
  return [](RequestOwner& item, const std::string& body) {
    ParseXmlReply(item, body, [](const XmlReply& reply) {
      return static_cast<int>(espotting::ReadLandscape(reply).size());
    });
  };
}
ReadingItem::Reader FindWhatWebsites() {
  return [](RequestOwner& item, const std::string& body) {
    findwhat::TermIds ids;
    findwhat::ReadTermIds(item, body, "blue widgets", "shop.example", ids);
  };
}

// A listing's url, long enough that each one read is a block of its own.
#define LISTING_URL "www.listing-of-a-competitor.example/landing/page?source=feed"

std::vector<Shape> Shapes() {
  return {
      {"a landscape reader's elements, looked up by name", "<TopBids>", "<Position/>", "</TopBids>",
       [](RequestOwner& item, const std::string& body) {
         // As a landscape reader reads its listings.
         ParseXmlReply(item, body, [](const XmlReply& reply) {
           const auto positions = reply.ElementsByTagName("Position");
           if (positions.empty()) return 0;
           int complete = 0;
           for (const XmlNode& position : positions)
             complete += HasAllAttributes(position, {"rank", "url", "bid"}) ? 1 : 0;
           return complete;
         });
       }},
      {"a million elements, searched for an operation's answer", "<r>", "<a/>", "</r>",
       [](RequestOwner& item, const std::string& body) {
         ParseXmlReply(item, body, [](const XmlReply& reply) {
           return HasOperationResponse(reply, "updateCriteria") ? 1 : 0;
         });
       }},
      {"the partner landscape reader's listings",
       "<AccountResponse success=\"true\"><PositionRequestResponse success=\"true\">",
       "<Position rank=\"1\" url=\"" LISTING_URL "\" bid=\"0.50\"/>",
       "</PositionRequestResponse></AccountResponse>", PartnerPositions()},
      {"the Mirago landscape reader's listings",
       "<AccountResponse success=\"true\"><GetTopBidsResponse success=\"true\">",
       "<Position rank=\"1\" url=\"" LISTING_URL "\" bid=\"0.50\"/>",
       "</GetTopBidsResponse></AccountResponse>", MiragoTopBids()},
      {"the BrainFox landscape reader's links", "<?xml version=\"1.0\"?><results>",
       "<link><url>" LISTING_URL "</url><place>1</place><bid>0.50</bid></link>", "</results>",
       BrainFoxLinks()},
      {"the FindWhat account reader's web sites", "<?xml version=\"1.0\"?><account>",
       "<website><website_id>1</website_id><url>" LISTING_URL "</url></website>",
       "<keyword><website_id>1</website_id></keyword></account>", FindWhatWebsites()},
      {"the Espotting search page reader's results", "<RESULTS>",
       "<RESULT POS=\"1\"><URL>" LISTING_URL "</URL><COST>0.50</COST></RESULT>", "</RESULTS>",
       EspottingResults()},
      {"the Espotting landscape reader's details", "<GetBidLandscapeResponse>",
       "<BidLandscapeDetail><BidAmount>0.50</BidAmount><DisplayUrl>" LISTING_URL
       "</DisplayUrl><KeywordId>7</KeywordId></BidLandscapeDetail>",
       "</GetBidLandscapeResponse>", EspottingLandscape()},
  };
}

#undef LISTING_URL

// `workers` workers read one small reply each of every shape, then, shape by shape, one
// at the size limit each, all at once. What the process keeps resident after each shape's
// large replies, past what it kept after the small ones, stays below `limit`: counted from
// the small replies on, so that room one shape left cannot hide what the next one leaves.
void ExpectWorkersKeepNothing(int workers, long limit) {
  testing::ScopedProfile profile;
  XmlPlatform::Initialize();
  // A large block freed raises the size from which blocks get a mapping of their own
  // above the largest list of a reply's elements.
  {
    void* volatile block = std::malloc(std::size_t{20} << 20);
    std::free(block);
  }
  ProgramStatics statics;
  CBumpQueue queue;
  queue.SetEnabled(1);
  std::vector<std::unique_ptr<CBumpThread>> threads;
  for (int i = 0; i < workers; ++i) {
    threads.push_back(std::make_unique<CBumpThread>(&queue));
    ASSERT_TRUE(threads.back()->Start());
  }
  // One item for each worker: the reads begin once every item is taken, so no worker has
  // other work waiting while it reads.
  const auto check = [&](const std::string& reply, const ReadingItem::Reader& reader) {
    std::latch together(workers);
    std::vector<std::shared_ptr<ReadingItem>> items;
    for (int i = 0; i < workers; ++i) {
      items.push_back(std::make_shared<ReadingItem>(reply, reader, &together));
      items.back()->SetRunning(1);
      queue.Push(items.back());
    }
    for (const auto& item : items)
      while (item->GetRunning()) std::this_thread::yield();
  };
  const std::vector<Shape> shapes = Shapes();
  std::vector<std::string> large;  // made before the count begins
  for (const Shape& shape : shapes) {
    large.push_back(LargestReply(shape.head, shape.each, shape.tail));
    check(SmallReply(shape.head, shape.each, shape.tail), shape.reader);
  }
  platform::ReturnFreeMemory();
  const long before = ResidentBytes();
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const Shape& shape = shapes[i];
    SCOPED_TRACE(shape.what);
    check(large[i], shape.reader);
    platform::ReturnFreeMemory();
    const long kept = ResidentBytes() - before;
    std::printf("%-55s %2d workers keep %6.1f MB\n", shape.what, workers, kept / 1048576.0);
    EXPECT_LT(kept, limit) << kept << " bytes kept by " << workers << " workers after a reply of "
                           << large[i].size() << " bytes each";
  }
  for (auto& thread : threads) thread->Stop();
}

// The C library's heaps outlive the threads that used them, and a new thread takes over
// the heap of one that ended, with the room left in it: counted after the other tests of
// this program, workers would reuse that room rather than take more, whatever their readers
// do. So each count is made in a run of this test program of its own, which only this
// test runs. True in the test's own run; otherwise false, once that run has passed.
bool InARunOfItsOwn() {
  if (std::getenv("HALVORY_REPLY_MEMORY_RUN")) return true;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string run = "HALVORY_REPLY_MEMORY_RUN=1 '" + self +
                          "' --gtest_filter=" + test->test_suite_name() + "." + test->name();
  EXPECT_EQ(std::system(run.c_str()), 0) << "the count's own run failed";
  return false;
}

TEST(ReplyMemoryTest, AWorkerKeepsNothingAfterALargeReplyOfWhatItsReaderLooksUp) {
  if (InARunOfItsOwn()) ExpectWorkersKeepNothing(1, 2l << 20);
}

TEST(ReplyMemoryTest, EightWorkersKeepNothingAfterALargeReplyEach) {
  if (InARunOfItsOwn()) ExpectWorkersKeepNothing(8, 6l << 20);
}

// The most memory this process held resident since the last ResetPeakResident, in bytes.
long PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6)) * 1024;
  return 0;
}
void ResetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A change answer the reply parser refuses is read for a refusal with what the reading
// uses, whatever the answer holds: one at the reply limit, a million attributes before
// the refusal, takes no memory of its size at any moment of its reading.
TEST(ReplyMemoryTest, AChangeAnswerReadInItsBytesTakesNoMemoryOfItsSize) {
  if (!InARunOfItsOwn()) return;
  testing::ScopedProfile profile;
  XmlPlatform::Initialize();
  const std::string head =
      "<?xml version=\"1.0\"?><AccountResponse success=\"true\"><SetKeywordResponse";
  const std::string tail = " success=\"false\"/></AccountResponse>";
  const std::string answer = LargestReply(head, " a=\"\"", tail);
  testing::FakeItem item;
  // The parser's first use, apart.
  EXPECT_TRUE(
      partner::ReadChangeRefusal(item, partner::kDialectXuppa, SmallReply(head, " a=\"\"", tail)));
  ResetPeakResident();
  const long before = ResidentBytes();
  EXPECT_TRUE(partner::ReadChangeRefusal(item, partner::kDialectXuppa, answer));
  const long peak = PeakResidentBytes() - before;
  std::printf("reading a change answer of %zu bytes took %.1f MB at its peak\n", answer.size(),
              peak / 1048576.0);
  EXPECT_EQ(item.status, "(sk)SE:");
  EXPECT_LT(peak, 2l << 20) << peak << " bytes at the peak of reading " << answer.size();
}

// A change answer that declares an encoding is read through the system's converter as
// well. One of 16 MiB (the largest reply Settings/maxReplyKB lets in) that declares TSCII,
// where each byte 0x82 is four characters (twelve bytes of UTF-8), takes a few times its
// size at its peak, not the twelve times and more that reading it whole would.
TEST(ReplyMemoryTest, AChangeAnswerReadThroughItsEncodingTakesAFewTimesItsSize) {
  if (!InARunOfItsOwn()) return;
  testing::ScopedProfile profile;
  XmlPlatform::Initialize();
  const auto answerOf = [](std::size_t size) {
    std::string answer =
        "<?xml version=\"1.0\" encoding=\"TSCII\"?><AccountResponse success=\"true\"><Note>";
    const std::string tail = "</Note><SetKeywordResponse success=\"true\"/></AccountResponse>";
    answer.resize(size - tail.size(), '\x82');
    return answer + tail;
  };
  const std::string answer = answerOf(std::size_t{16} << 20);
  testing::FakeItem item;
  // The converter's first use, apart.
  EXPECT_TRUE(partner::ReadChangeRefusal(item, partner::kDialectXuppa, answerOf(4096)));
  ResetPeakResident();
  const long before = ResidentBytes();
  EXPECT_TRUE(partner::ReadChangeRefusal(item, partner::kDialectXuppa, answer));
  const long peak = PeakResidentBytes() - before;
  std::printf("reading a change answer of %zu bytes in TSCII took %.1f MB at its peak\n",
              answer.size(), peak / 1048576.0);
  EXPECT_EQ(item.status, texts::kCorruptData);  // its reading was cut: not read whole
  EXPECT_LT(peak, 5 * static_cast<long>(answer.size()))
      << peak << " bytes at the peak of reading " << answer.size();
}

}  // namespace
}  // namespace halvory
