#include "engine/xml_memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <xercesc/util/OutOfMemoryException.hpp>

namespace halvory {
namespace {

constexpr std::size_t kKiB = 1024;

// A block the budget has room for once the kept blocks go is given, and a refused block
// leaves none of them kept.
TEST(XmlParserMemory, KeptBlocksGoBeforeTheBudgetRefuses) {
  XmlParserMemory memory(64 * kKiB);
  memory.deallocate(memory.allocate(40 * kKiB));  // kept for the next parse
  ASSERT_GT(memory.HeldBytes(), 40 * kKiB);

  void* other = nullptr;
  EXPECT_NO_THROW(other = memory.allocate(30 * kKiB)) << "refused with a block kept";
  ASSERT_NE(other, nullptr);
  EXPECT_LT(memory.HeldBytes(), 31 * kKiB) << "the kept block was let go";
  memory.deallocate(other);

  EXPECT_THROW(memory.allocate(70 * kKiB), xercesc::OutOfMemoryException);
  EXPECT_EQ(memory.HeldBytes(), 0u) << "a refusal keeps no spare block";
}

// The library does not give back every block when a parse is refused by an exception that
// goes through it: the memory gives back, when it ends, what is still out and what it kept.
TEST(XmlParserMemory, NothingStaysHeldWhenItEnds) {
  const std::size_t before = XmlParserMemory::HeldByAll();
  {
    XmlParserMemory memory;
    memory.allocate(100);
    memory.allocate(200 * kKiB);                    // a block of a mapping of its own
    memory.deallocate(memory.allocate(20 * kKiB));  // kept
    memory.allocate(20 * kKiB);                     // the kept one, taken again
    memory.deallocate(memory.allocate(30 * kKiB));  // kept
    ASSERT_GT(XmlParserMemory::HeldByAll(), before + 250 * kKiB);
  }
  EXPECT_EQ(XmlParserMemory::HeldByAll(), before);
}

}  // namespace
}  // namespace halvory
