#pragma once
// Posted messages from worker threads to windows and other receivers.
//
// A receiver registers a Sink and gets a SinkId, the handle that work items carry
// (the item's "notify window"). Post() is thread-safe; a post to an id that is not
// registered (never was, or has unregistered) is dropped. Unregister() waits for a
// delivery in progress to that sink to finish, so the sink may be freed after it; a sink
// must not unregister itself from inside its own Deliver() (it would wait for itself).
//
// A post takes no lock: the workers run below the window thread, and a worker put off the
// cores while it held a lock that the window thread's own posts take would keep the window
// waiting for as long as other work wants those cores. Register() and Unregister() take
// one lock between themselves, which no post takes.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace halvory::platform {

using SinkId = std::uint64_t;  // 0 is never a registered sink
using WParam = std::uintptr_t;
using LParam = std::intptr_t;

struct Message {
  SinkId sink = 0;
  unsigned id = 0;
  WParam wParam = 0;
  LParam lParam = 0;
  bool operator==(const Message&) const = default;
};

class Sink {
 public:
  virtual ~Sink() = default;
  // Called on the posting thread; must not block (queue the message and return).
  virtual void Deliver(const Message& message) = 0;
};

class Notifier {
 public:
  static Notifier& Instance();
  Notifier() = default;
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Throws std::length_error when kMostSinks sinks are registered already.
  SinkId Register(Sink* sink);
  void Unregister(SinkId id);
  // Returns false when the message was dropped (no such sink).
  bool Post(SinkId sink, unsigned id, WParam wParam = 0, LParam lParam = 0);

  static constexpr std::size_t kPlacesPerBlock = 1024;
  static constexpr std::size_t kBlocks = 1024;
  static constexpr std::size_t kMostSinks = kPlacesPerBlock * kBlocks;

 private:
  friend struct NotifierTestAccess;
  // Where a sink is registered. A SinkId is its place (its low bits) and the number of its
  // registration (the rest): a place given again never takes an id it had.
  struct Place {
    std::atomic<SinkId> id{0};  // the registration standing here; 0 when none
    std::atomic<Sink*> sink{nullptr};
    // The posts inside: a post counts itself in before it looks at `id`, and Unregister
    // clears `id` before it waits for this to be 0, so each sees the other.
    std::atomic<int> deliveries{0};
  };
  static constexpr unsigned kPlaceBits = 20;
  static_assert(kMostSinks == std::size_t{1} << kPlaceBits);
  // The place `id` names, when its block has been made.
  Place* PlaceOf(SinkId id) const;

  // Made as they are needed and kept until the notifier goes: a post reads them unlocked.
  std::array<std::atomic<Place*>, kBlocks> blocks_{};
  std::mutex mutex_;  // registrations; no post takes it
  std::vector<std::size_t> free_;  // places given back
  std::size_t used_ = 0;           // places ever given
  SinkId registrations_ = 0;
};

// A sink that keeps every message it gets; for tests and simple receivers.
class RecordingSink : public Sink {
 public:
  RecordingSink();
  ~RecordingSink() override;
  SinkId id() const { return id_; }
  void Deliver(const Message& message) override;
  std::vector<Message> Messages() const;
  size_t Count(unsigned messageId) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
  SinkId id_;
};

}  // namespace halvory::platform
