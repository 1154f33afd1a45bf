/*
 * Replaces the program's global operator new and delete so that every non-aligned form goes
 * through TakeBlock and GiveBlock. The throwing forms turn a refused (null) block into
 * std::bad_alloc, while the nothrow forms pass the null through.
 */
#include <new>

#include "ui/list/tests/allocation/replaced_new.h"

using halvory::test::GiveBlock;
using halvory::test::TakeBlock;

void* operator new(std::size_t bytes) {
  if (void* block = TakeBlock(bytes)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) {
  // Reuses the scalar form, so a refused array block throws too.
  return operator new(bytes);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return TakeBlock(bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return TakeBlock(bytes);
}
void operator delete(void* block) noexcept {
  GiveBlock(block);
}
void operator delete[](void* block) noexcept {
  GiveBlock(block);
}
// The size is ignored, because GiveBlock frees by pointer alone.
void operator delete(void* block, std::size_t) noexcept {
  GiveBlock(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  GiveBlock(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  GiveBlock(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  GiveBlock(block);
}
