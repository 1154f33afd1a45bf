#pragma once
// Holds one named lock object open for the life of the program, so every running copy
// shares it. Nothing waits on it.

#include <memory>
#include <string>

#include "platform/named.h"

namespace halvory {

class CInstanceMutex {
 public:
  explicit CInstanceMutex(const std::string& name)
      : handle(std::make_unique<platform::NamedSemaphore>(name, 1)) {}
  ~CInstanceMutex() { handle.reset(); }
  CInstanceMutex(const CInstanceMutex&) = delete;
  CInstanceMutex& operator=(const CInstanceMutex&) = delete;

  bool IsOpen() const { return handle != nullptr; }

 private:
  std::unique_ptr<platform::NamedSemaphore> handle;
};

}  // namespace halvory
