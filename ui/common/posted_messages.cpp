#include "ui/common/posted_messages.h"

#include <utility>

namespace halvory::ui {

PostedMessageTable::PostedMessageTable(Forward forward) : forward_(std::move(forward)) {}

PostedMessageTable::~PostedMessageTable() {
  for (const auto& [id, handler] : handlers_) platform::Notifier::Instance().Unregister(id);
}

platform::SinkId PostedMessageTable::Add(Handler handler) {
  const platform::SinkId id = platform::Notifier::Instance().Register(this);
  handlers_.emplace(id, std::move(handler));
  return id;
}

void PostedMessageTable::Remove(platform::SinkId id) {
  if (handlers_.erase(id) != 0) platform::Notifier::Instance().Unregister(id);
}

bool PostedMessageTable::Dispatch(const platform::Message& message) {
  auto it = handlers_.find(message.sink);
  if (it == handlers_.end()) return false;
  // A copy: the handler may remove itself or add others.
  Handler handler = it->second;
  handler(message);
  return true;
}

bool PendingMessages::Add(const platform::Message& message) {
  std::lock_guard lock(mutex_);
  Last& last = last_[std::make_pair(message.sink, message.id)];
  if (last.take == take_ && last.message == message) return false;
  last = {message, take_};
  queue_.push_back(message);
  return queue_.size() == 1;
}

void PendingMessages::Take(std::vector<platform::Message>& into) {
  into.clear();
  std::lock_guard lock(mutex_);
  ++take_;
  queue_.swap(into);
}

}  // namespace halvory::ui
