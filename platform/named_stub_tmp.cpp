// TEMPORARY STAND-IN, to be deleted when the real named objects are merged.
// Process-local versions of NamedSemaphore and SharedSignal, so that engine code written
// against platform/named.h links and runs in tests before the cross-process
// implementation is in this tree. Nothing here is shared between processes.

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/named.h"

namespace halvory::platform {
namespace {

std::string Prefixed(const std::string& name) {
  const char* ns = std::getenv("HALVORY_NAMESPACE");
  return ns ? std::string(ns) + name : name;
}

}  // namespace

std::string RuntimeDir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  return dir ? std::string(dir) + "/halvory" : std::string("/tmp/halvory");
}

struct NamedSemaphore::State {
  std::string name;
  std::mutex mutex;
  std::condition_variable freed;
  int count = 1;
};

namespace {
std::mutex registryMutex;
template <typename S>
std::map<std::string, std::weak_ptr<S>>& Registry() {
  static std::map<std::string, std::weak_ptr<S>> registry;
  return registry;
}
}  // namespace

NamedSemaphore::NamedSemaphore(const std::string& name, int slots) {
  std::lock_guard lock(registryMutex);
  auto& registry = Registry<State>();
  std::string key = Prefixed(name);
  state_ = registry[key].lock();
  if (!state_) {
    state_ = std::make_shared<State>();
    state_->name = name;
    state_->count = slots;
    registry[key] = state_;
  }
}

NamedSemaphore::~NamedSemaphore() = default;

bool NamedSemaphore::Acquire(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  auto ready = [&] { return state_->count > 0; };
  if (timeout.count() < 0) {
    state_->freed.wait(lock, ready);
  } else if (!state_->freed.wait_for(lock, timeout, ready)) {
    return false;
  }
  --state_->count;
  return true;
}

void NamedSemaphore::Release() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->count;
  }
  state_->freed.notify_one();
}

const std::string& NamedSemaphore::name() const {
  return state_->name;
}

struct SharedSignal::State {
  std::mutex mutex;
  std::uint64_t generation = 0;
  std::uint64_t seen = 0;  // the generation at this process's last reset
};

SharedSignal::SharedSignal(const std::string& name) {
  std::lock_guard lock(registryMutex);
  auto& registry = Registry<State>();
  std::string key = Prefixed(name);
  state_ = registry[key].lock();
  if (!state_) {
    state_ = std::make_shared<State>();
    registry[key] = state_;
  }
}

SharedSignal::~SharedSignal() = default;

void SharedSignal::Set() {
  std::lock_guard lock(state_->mutex);
  ++state_->generation;
}

bool SharedSignal::IsSet() const {
  std::lock_guard lock(state_->mutex);
  return state_->generation != state_->seen;
}

void SharedSignal::Reset() {
  std::lock_guard lock(state_->mutex);
  state_->seen = state_->generation;
}

std::uint64_t SharedSignal::Generation() const {
  std::lock_guard lock(state_->mutex);
  return state_->generation;
}

}  // namespace halvory::platform
