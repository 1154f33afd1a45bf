/*
 * Keeps one handler per sink registered with the platform notifier, and runs the handler a
 * message's sink names. It also queues messages posted from any thread for the window thread in
 * two numbered lines: the taker's own posts go to a line with no lock, other threads' posts to a
 * locked line. Take swaps each line's queue into its room and merges the two rooms by number, so
 * the taker sees every message in posting order.
 */
#include "ui/common/posted_messages.h"

#include <utility>

namespace halvory::ui {

PostedMessageTable::PostedMessageTable(Forward forward) : forward_(std::move(forward)) {}

PostedMessageTable::~PostedMessageTable() {
  // Each id still in the table is unregistered from the notifier before the table goes.
  for (const auto& [id, handler] : handlers_) platform::Notifier::Instance().Unregister(id);
}

platform::SinkId PostedMessageTable::Add(Handler handler) {
  const platform::SinkId id = platform::Notifier::Instance().Register(this);
  handlers_.emplace(id, std::move(handler));
  return id;
}

void PostedMessageTable::Remove(platform::SinkId id) {
  // Only an id this table holds is unregistered; a second Remove of the same id does nothing.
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

bool PendingMessages::Line::Add(std::uint64_t number, const platform::Message& message) {
  // A pair seen for the first time gets a Last whose take is 0. That never equals the line's take,
  // which starts at 1, so the message is queued.
  Last& seen = last[std::make_pair(message.sink, message.id)];
  if (seen.take == take && seen.message == message) return false;
  seen = {message, take};
  queue.push_back({number, message});
  return queue.size() == 1;
}

void PendingMessages::Line::Take() {
  // Raising take makes every Last entry stale, so the first repeat after a take is queued again.
  ++take;
  room.clear();
  queue.swap(room);
}

bool PendingMessages::Add(const platform::Message& message) {
  if (std::this_thread::get_id() == taker_) return own_.Add(numbers_.fetch_add(1), message);
  std::lock_guard lock(mutex_);
  // Numbered under the lock: the line's order is its numbers' order.
  return others_.Add(numbers_.fetch_add(1), message);
}

bool PendingMessages::Take(std::vector<platform::Message>& into) {
  into.clear();
  {
    std::unique_lock lock(mutex_, std::try_to_lock);
    // While a posting thread holds the lock, own_ is not taken either, so the two lines stay in
    // step and `into` stays empty.
    if (!lock.owns_lock()) return false;
    others_.Take();
  }
  own_.Take();
  const std::vector<Numbered>& a = others_.room;
  const std::vector<Numbered>& b = own_.room;
  into.reserve(a.size() + b.size());
  auto i = a.begin(), j = b.begin();
  // Merge by number: others 0,3 and own 1,2 give 0,1,2,3.
  while (i != a.end() || j != b.end())
    into.push_back(j == b.end() || (i != a.end() && i->number < j->number) ? (i++)->message
                                                                          : (j++)->message);
  return true;
}

}  // namespace halvory::ui
