// The blocks of a test program whose operator new and delete are its own (replaced_new.cpp):
// each program defines these two, which every form of new and delete but the aligned ones
// (which the code under test does not use) calls, so a block is never freed by a form
// other than the one that took it. Such a program is one of its own: the other suites keep
// the sanitizers' checks of new and delete.
#pragma once

#include <cstddef>

namespace halvory::test {

// A block of `bytes` (at least 1), or null when it is refused.
void* TakeBlock(std::size_t bytes) noexcept;
// Frees what TakeBlock took (null included).
void GiveBlock(void* block) noexcept;

}  // namespace halvory::test
