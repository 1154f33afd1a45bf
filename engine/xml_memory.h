#pragma once
// The memory of one XML parser of the library: every block its scanner, buffers, pools and
// tables take comes from here.
//
// A parse takes a few large blocks (the reader of the bytes alone is some 150 KB) and gives
// them back at its end; handed back to the allocator they made it return those pages to the
// system and fault them in again on the next parse. Here blocks from kKeptFrom bytes on are
// kept for the next parse of the same sizes, kKeptBlocks at most. What the memory holds, in
// use or kept, is counted. A large block has a mapping of its own: freed, it goes back to the
// system rather than staying in the heap of the thread that freed it.
//
// A budget, when given, bounds what the parser holds at once, whatever it builds: a block
// that would take it past the budget (after the kept blocks are let go) is refused with the
// library's OutOfMemoryException, which ends the parse. The parser that took it is then
// only fit to be destroyed; the library does not give back every block it held when the
// exception went through it, so the memory gives back, when it ends, whatever is still
// out.
//
// Used by one thread at a time.

#include <cstddef>
#include <limits>
#include <vector>
#include <xercesc/framework/MemoryManager.hpp>

namespace halvory {

class XmlParserMemory : public xercesc::MemoryManager {
 public:
  static constexpr std::size_t kNoBudget = std::numeric_limits<std::size_t>::max();

  explicit XmlParserMemory(std::size_t budget = kNoBudget) : budget_(budget) {}
  XmlParserMemory(const XmlParserMemory&) = delete;
  XmlParserMemory& operator=(const XmlParserMemory&) = delete;
  ~XmlParserMemory() override;

  xercesc::MemoryManager* getExceptionMemoryManager() override;
  void* allocate(XMLSize_t size) override;
  void deallocate(void* p) override;

  // The bytes taken from the allocator and not given back: in use or kept.
  std::size_t HeldBytes() const { return held_; }
  // The same, summed over every parser memory of the process, those that ended included:
  // what they did not give back.
  static std::size_t HeldByAll();

 private:
  // What stands before each block: its size and its neighbours among the blocks out.
  struct alignas(16) Header {
    XMLSize_t size;
    Header* previous;
    Header* next;
  };
  static constexpr XMLSize_t kKeptFrom = 16u << 10;
  static constexpr std::size_t kKeptBlocks = 8;
  void Unlink(Header* block);
  void Release(Header* block);
  void LetKeptGo();

  const std::size_t budget_;
  std::vector<Header*> kept_;
  Header* out_ = nullptr;  // the blocks in the parser's hands
  std::size_t held_ = 0;
};

}  // namespace halvory
