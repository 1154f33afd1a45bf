// TEMPORARY STAND-IN, to be deleted when the real named objects and file profile land.
// NamedSemaphore here is process-local only (a mutex and a condition variable per name),
// and AppProfile() defaults to a MemoryProfile. Nothing of it is shared between copies.

#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/named.h"
#include "platform/profile.h"

namespace halvory::platform {

namespace {
struct Slots {
  std::string name;
  int slots = 1;
  int free = 1;
  std::mutex mutex;
  std::condition_variable cv;
};

std::mutex registryMutex;
std::map<std::string, std::weak_ptr<Slots>>& Registry() {
  static std::map<std::string, std::weak_ptr<Slots>> registry;
  return registry;
}
}  // namespace

struct NamedSemaphore::State : Slots {};

NamedSemaphore::NamedSemaphore(const std::string& name, int slots) {
  std::lock_guard lock(registryMutex);
  auto& weak = Registry()[name];
  state_ = std::static_pointer_cast<State>(weak.lock());
  if (!state_) {
    state_ = std::make_shared<State>();
    state_->name = name;
    state_->slots = slots;
    state_->free = slots;
    weak = state_;
  }
}

NamedSemaphore::~NamedSemaphore() = default;

bool NamedSemaphore::Acquire(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  auto ready = [&] { return state_->free > 0; };
  if (timeout.count() < 0) {
    state_->cv.wait(lock, ready);
  } else if (!state_->cv.wait_for(lock, timeout, ready)) {
    return false;
  }
  --state_->free;
  return true;
}

void NamedSemaphore::Release() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->free < state_->slots) ++state_->free;
  }
  state_->cv.notify_one();
}

const std::string& NamedSemaphore::name() const {
  return state_->name;
}

namespace {
std::mutex profileMutex;
std::shared_ptr<Profile>& Installed() {
  static std::shared_ptr<Profile> profile = std::make_shared<MemoryProfile>();
  return profile;
}
}  // namespace

Profile& AppProfile() {
  std::lock_guard lock(profileMutex);
  return *Installed();
}

std::shared_ptr<Profile> SetAppProfile(std::shared_ptr<Profile> profile) {
  std::lock_guard lock(profileMutex);
  auto previous = std::move(Installed());
  Installed() = std::move(profile);
  return previous;
}

}  // namespace halvory::platform
