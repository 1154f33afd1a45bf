/*
 * Serves each block the parser asks for from a mapping of its own, with a Header in front that
 * links it into the list of blocks out, so the destructor can give back whatever the parser never
 * freed. Freed blocks from kKeptFrom bytes on are kept, up to kKeptBlocks, for an allocate of the
 * very same size. held_ and the process-wide heldByAll count every byte taken, headers included.
 */
#include "engine/xml_memory.h"

#include <atomic>
#include <new>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "platform/heap.h"

namespace halvory {

using namespace xercesc;

namespace {
std::atomic<std::size_t> heldByAll{0};
}  // namespace

std::size_t XmlParserMemory::HeldByAll() {
  return heldByAll.load(std::memory_order_relaxed);
}

XmlParserMemory::~XmlParserMemory() {
  // Kept blocks are no longer in out_, so they are released apart from it.
  LetKeptGo();
  while (Header* block = out_) {
    Unlink(block);
    Release(block);
  }
}

MemoryManager* XmlParserMemory::getExceptionMemoryManager() {
  return XMLPlatformUtils::fgMemoryManager;
}

void* XmlParserMemory::allocate(XMLSize_t size) {
  Header* block = nullptr;
  if (size >= kKeptFrom) {
    // Only an exact size matches; the last kept block fills the slot, since the order of kept_
    // does not matter.
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      if (kept_[i]->size != size) continue;
      block = kept_[i];
      kept_[i] = kept_.back();
      kept_.pop_back();
      break;
    }
  }
  if (!block) {
    // What the parser holds and this block, against the budget.
    const XMLSize_t need = size + sizeof(Header);
    // need wraps around when size lies within sizeof(Header) of the largest value.
    if (need < size) throw OutOfMemoryException();
    // Testing need > budget_ first keeps budget_ - need from wrapping below zero.
    const auto over = [&] { return need > budget_ || held_ > budget_ - need; };
    if (over()) LetKeptGo();
    if (over()) throw OutOfMemoryException();
    try {
      block = new (platform::OwnMappingAllocator<char>().allocate(need)) Header{size, nullptr, nullptr};
    } catch (const std::bad_alloc&) {
      throw OutOfMemoryException();
    }
    held_ += need;
    heldByAll.fetch_add(need, std::memory_order_relaxed);
  }
  block->previous = nullptr;
  block->next = out_;
  if (out_) out_->previous = block;
  out_ = block;
  // The pointer handed out lies just past the header, whose size alignas(16) makes a multiple of
  // 16.
  return block + 1;
}

void XmlParserMemory::deallocate(void* p) {
  if (!p) return;
  Header* block = static_cast<Header*>(p) - 1;
  Unlink(block);
  // Once kKeptBlocks are kept, later large blocks are released.
  if (block->size >= kKeptFrom && kept_.size() < kKeptBlocks)
    kept_.push_back(block);
  else
    Release(block);
}

void XmlParserMemory::Unlink(Header* block) {
  (block->previous ? block->previous->next : out_) = block->next;
  if (block->next) block->next->previous = block->previous;
}

// A large block has a mapping of its own (the tables a large document grows): freed, it
// goes back to the system rather than staying in the heap of the thread that freed it.
void XmlParserMemory::Release(Header* block) {
  const std::size_t bytes = block->size + sizeof(Header);
  held_ -= bytes;
  heldByAll.fetch_sub(bytes, std::memory_order_relaxed);
  platform::OwnMappingAllocator<char>().deallocate(reinterpret_cast<char*>(block), bytes);
}

void XmlParserMemory::LetKeptGo() {
  for (Header* block : kept_) Release(block);
  kept_.clear();
}

}  // namespace halvory
