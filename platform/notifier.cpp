#include "platform/notifier.h"

#include <algorithm>

namespace halvory::platform {

Notifier& Notifier::Instance() {
  static Notifier instance;
  return instance;
}

SinkId Notifier::Register(Sink* sink) {
  std::lock_guard lock(mutex_);
  SinkId id = next_++;
  sinks_[id] = std::make_shared<Entry>(Entry{sink});
  return id;
}

void Notifier::Unregister(SinkId id) {
  std::unique_lock lock(mutex_);
  auto it = sinks_.find(id);
  if (it == sinks_.end()) return;
  std::shared_ptr<Entry> entry = it->second;
  sinks_.erase(it);  // no new delivery starts
  delivered_.wait(lock, [&] { return entry->deliveries == 0; });
}

// The delivery itself runs unlocked: a reader-writer lock held across it let a steady
// stream of posts from worker threads keep Register() and Unregister() (the GUI
// thread) waiting without end.
bool Notifier::Post(SinkId sink, unsigned id, WParam wParam, LParam lParam) {
  if (sink == 0) return false;
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto it = sinks_.find(sink);
    if (it == sinks_.end()) return false;
    entry = it->second;
    ++entry->deliveries;
  }
  entry->sink->Deliver(Message{sink, id, wParam, lParam});
  {
    std::lock_guard lock(mutex_);
    if (--entry->deliveries == 0) delivered_.notify_all();
  }
  return true;
}

RecordingSink::RecordingSink() : id_(Notifier::Instance().Register(this)) {}

RecordingSink::~RecordingSink() { Notifier::Instance().Unregister(id_); }

void RecordingSink::Deliver(const Message& message) {
  std::lock_guard lock(mutex_);
  messages_.push_back(message);
}

std::vector<Message> RecordingSink::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

size_t RecordingSink::Count(unsigned messageId) const {
  std::lock_guard lock(mutex_);
  return std::count_if(messages_.begin(), messages_.end(),
                       [&](const Message& m) { return m.id == messageId; });
}

void RecordingSink::Clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

}  // namespace halvory::platform
