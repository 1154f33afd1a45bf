#pragma once
// Posted messages from worker threads to windows and other receivers.
//
// A receiver registers a Sink and gets a SinkId, the handle that work items carry
// (the item's "notify window"). Post() is thread-safe; a post to an id that is not
// registered (never was, or has unregistered) is dropped. Unregister() waits for a
// delivery in progress to that sink to finish, so the sink may be freed after it.
// Deliveries run without the notifier's lock held, so posts from many threads never
// hold up Register() and Unregister(); a sink must not unregister itself from inside
// its own Deliver() (it would wait for itself).

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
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

  SinkId Register(Sink* sink);
  void Unregister(SinkId id);
  // Returns false when the message was dropped (no such sink).
  bool Post(SinkId sink, unsigned id, WParam wParam = 0, LParam lParam = 0);

 private:
  struct Entry {
    Sink* sink;
    int deliveries = 0;  // in progress, under mutex_
  };
  std::mutex mutex_;
  std::condition_variable delivered_;
  std::unordered_map<SinkId, std::shared_ptr<Entry>> sinks_;
  SinkId next_ = 1;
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
