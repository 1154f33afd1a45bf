// A worker keeps nothing after a large reply. Once the C library's allocator has raised
// the size from which it maps a block of its own (as any large block freed raises it, a
// document's load among them), a large block a worker takes from the heap and frees stays
// at the top of that worker's heap, where a return of free memory does not reach it. So a
// reader that lists every element of a reply on the heap left megabytes on every worker
// after one large reply. Each case lets one worker check an item against a small reply
// and then a reply at the size limit made of what its reader looks up, and compares what
// the process keeps resident after each.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/bump.h"
#include "engine/program_statics.h"
#include "engine/tests/test_support.h"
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
  ReadingItem(const std::string& reply, Reader reader) : reply_(reply), reader_(std::move(reader)) {
    SetState(ItemState::Watch);
  }
  bool Execute(int op) override {
    if (op != OpCheckRank) return Bump::Execute(op);
    reader_(*this, reply_);
    return false;
  }

 private:
  const std::string& reply_;
  Reader reader_;
};

struct Shape {
  const char* what;
  std::string head, each, tail;
  ReadingItem::Reader reader;
};

TEST(ReplyMemoryTest, AWorkerKeepsNothingAfterALargeReplyOfWhatItsReaderLooksUp) {
  testing::ScopedProfile profile;
  XmlPlatform::Initialize();
  // A large block freed raises the size from which blocks get a mapping of their own
  // above the largest list of a reply's elements.
  {
    void* volatile block = std::malloc(std::size_t{20} << 20);
    std::free(block);
  }
  const Shape shapes[] = {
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
  };

  ProgramStatics statics;
  CBumpQueue queue;
  queue.SetEnabled(1);
  CBumpThread worker(&queue);
  ASSERT_TRUE(worker.Start());
  // One item at a time: the worker has no other work waiting while it reads.
  const auto check = [&](const std::string& reply, const ReadingItem::Reader& reader) {
    auto item = std::make_shared<ReadingItem>(reply, reader);
    item->SetRunning(1);
    queue.Push(item);
    while (item->GetRunning()) std::this_thread::yield();
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    const std::string small = SmallReply(shape.head, shape.each, shape.tail);
    const std::string large = LargestReply(shape.head, shape.each, shape.tail);
    check(small, shape.reader);
    platform::ReturnFreeMemory();
    const long before = ResidentBytes();
    check(large, shape.reader);
    platform::ReturnFreeMemory();
    const long kept = ResidentBytes() - before;
    EXPECT_LT(kept, 2l << 20) << kept << " bytes kept after a reply of " << large.size();
  }
  worker.Stop();
}

}  // namespace
}  // namespace halvory
