/*
 * Sinks live in places inside blocks that are made as needed and kept for the notifier's life.
 * Register fills a given-back or new place under the mutex and builds an id from the registration
 * count and the place. Post counts itself into the place, checks the id and delivers without a
 * lock. Unregister clears the id, waits for counted posts to leave, then gives the place back.
 * RecordingSink registers itself when built and unregisters when destroyed.
 */
#include "platform/notifier.h"

#include <algorithm>
#include <stdexcept>

namespace halvory::platform {

Notifier& Notifier::Instance() {
  static Notifier instance;
  return instance;
}

Notifier::~Notifier() {
  for (std::atomic<Place*>& block : blocks_) delete[] block.load();
}

Notifier::Place* Notifier::PlaceOf(SinkId id) const {
  // For example, id (3 << 20) | 1500 names place 1500, which is block 1, index 476.
  const std::size_t place = id & (kMostSinks - 1);
  Place* block = blocks_[place / kPlacesPerBlock].load(std::memory_order_acquire);
  return block ? &block[place % kPlacesPerBlock] : nullptr;
}

SinkId Notifier::Register(Sink* sink) {
  std::lock_guard lock(mutex_);
  std::size_t place;
  if (!free_.empty()) {
    place = free_.back();
  } else {
    if (used_ == kMostSinks) throw std::length_error("too many sinks registered");
    place = used_;
    std::atomic<Place*>& block = blocks_[place / kPlacesPerBlock];
    // The release store pairs with the acquire load in PlaceOf, so a post never sees a block
    // before its places are built.
    if (!block.load()) block.store(new Place[kPlacesPerBlock], std::memory_order_release);
  }
  // Putting the registration count above the place bits gives a reused place a new id, so a stale
  // id fails the check in Post.
  const SinkId id = (++registrations_ << kPlaceBits) | place;
  Place& at = *PlaceOf(id);
  at.sink.store(sink);
  at.id.store(id);  // after the sink: a post that finds the id finds its sink
  if (!free_.empty()) {
    free_.pop_back();
  } else {
    ++used_;
  }
  return id;
}

void Notifier::Unregister(SinkId id) {
  Place* at = nullptr;
  {
    std::lock_guard lock(mutex_);
    at = id == 0 ? nullptr : PlaceOf(id);
    if (!at || at->id.load() != id) return;
    at->id.store(0);  // no new delivery starts
  }
  // The counter is read again after each wake, since another post may have counted itself in
  // meanwhile.
  for (int inside = at->deliveries.load(); inside != 0; inside = at->deliveries.load())
    at->deliveries.wait(inside);
  std::lock_guard lock(mutex_);
  at->sink.store(nullptr);
  free_.push_back(id & (kMostSinks - 1));
}

bool Notifier::Post(SinkId sink, unsigned id, WParam wParam, LParam lParam) {
  Place* at = sink == 0 ? nullptr : PlaceOf(sink);
  if (!at) return false;
  at->deliveries.fetch_add(1);
  struct Leave {
    Place& at;
    ~Leave() {
      // Only the last post to leave wakes a waiting Unregister.
      if (at.deliveries.fetch_sub(1) == 1) at.deliveries.notify_all();
    }
  } leave{*at};
  // An id that was unregistered, or whose place now holds a newer registration, is dropped here;
  // Leave still counts the post out.
  if (at->id.load() != sink) return false;
  at->sink.load()->Deliver(Message{sink, id, wParam, lParam});
  return true;
}

RecordingSink::RecordingSink() : id_(Notifier::Instance().Register(this)) {}

// Unregister waits for a Deliver in progress, so messages_ is not destroyed while one is still
// writing to it.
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
