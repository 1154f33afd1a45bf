// A load leaves the C library's allocator as it found it. The allocator gives a block
// from a size on a mapping of its own, and raises that size to the size of each such
// block freed, so that a program that frees large blocks gets the next ones of those
// sizes from the heap instead of a new mapping and its page faults each time. Setting
// any of its switches stops that raising for the rest of the process.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <string>

#include "engine/engine_factory.h"
#include "engine/halvory_doc.h"
#include "engine/tests/test_support.h"

namespace halvory {
namespace {

// Whether a block of `bytes` gets a mapping of its own now.
bool Mapped(std::size_t bytes) {
  const std::size_t before = mallinfo2().hblks;
  void* volatile block = std::malloc(bytes);  // volatile: the allocation is kept
  const bool mapped = mallinfo2().hblks > before;
  std::free(block);
  return mapped;
}

TEST(LoadAllocatorTest, ALargeBlockFreedAfterALoadStillRaisesTheMappingSize) {
  testing::ScopedProfile profile;
  testing::TempDir dir;
  const std::string path = dir / "load.bid";
  {
    CHalvoryDoc doc;
    for (int i = 0; i < 5000; ++i) {
      Bump source;
      source.SetKeyword("k" + std::to_string(i));
      doc.GetBidList().push_back(CreateBumpForEngine(29, source));
    }
    ASSERT_TRUE(doc.OnSaveDocument(path));
  }
  CHalvoryDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  ASSERT_EQ(doc.GetBidList().size(), 5000u);

  // The sizes are far above any block that the save and the load freed, so what they
  // raised the size to does not decide the outcome: a block of 24 MiB gets a mapping,
  // and once it is freed one of 12 MiB comes from the heap.
  ASSERT_TRUE(Mapped(std::size_t{24} << 20));
  EXPECT_FALSE(Mapped(std::size_t{12} << 20));
}

}  // namespace
}  // namespace halvory
