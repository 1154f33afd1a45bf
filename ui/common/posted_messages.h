#pragma once
// Messages that any thread posts to a window, handed to the window thread and run
// there only while the window still wants them.
//
// A window adds a handler and gets the SinkId that work items carry as their notify
// window. A post from any thread reaches Deliver(), which only hands the message to the
// window thread (the `forward` function must not block). There Dispatch() runs the
// handler of the message's sink, or drops the message when that handler was removed in
// the meantime. The table itself outlives every window that uses it.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/notifier.h"

namespace halvory::ui {

class PostedMessageTable : public platform::Sink {
 public:
  using Handler = std::function<void(const platform::Message&)>;
  using Forward = std::function<void(const platform::Message&)>;

  explicit PostedMessageTable(Forward forward);
  ~PostedMessageTable() override;
  PostedMessageTable(const PostedMessageTable&) = delete;
  PostedMessageTable& operator=(const PostedMessageTable&) = delete;

  // Window thread.
  platform::SinkId Add(Handler handler);
  void Remove(platform::SinkId id);
  // Runs the handler of message.sink; false when there is none (the message is dropped).
  bool Dispatch(const platform::Message& message);
  bool Has(platform::SinkId id) const { return handlers_.count(id) != 0; }

  // Any thread.
  void Deliver(const platform::Message& message) override { forward_(message); }

 private:
  Forward forward_;
  std::unordered_map<platform::SinkId, Handler> handlers_;
};

// The messages waiting for the window thread, from any thread. A message equal to the
// last one waiting for the same sink and number is dropped: forty workers telling the
// list "an item changed" a thousand times between two passes of the main loop make one
// message, while a count that goes 5, 6, 5 still arrives as 5, 6, 5.
//
// Once every pair of sink and number has been seen and the queue has room, no memory is
// taken or given back under the lock: a worker that holds it is never put to sleep inside
// it by the allocator, while the window thread, which takes it too, would wait for the
// worker to get a core again.
class PendingMessages {
 public:
  // True when the queue was empty: the caller wakes the window thread once.
  bool Add(const platform::Message& message);
  // Everything waiting, in posting order, into `into` (empty: its room becomes the
  // queue's); the queue is empty afterwards.
  void Take(std::vector<platform::Message>& into);
  std::vector<platform::Message> Take() {
    std::vector<platform::Message> taken;
    Take(taken);
    return taken;
  }

 private:
  struct Last {
    platform::Message message;
    std::uint64_t take = 0;  // the take it waits for; an older one's is gone
  };
  std::mutex mutex_;
  std::vector<platform::Message> queue_;
  // An entry for each pair of sink and number ever posted to (a few for each window).
  std::map<std::pair<platform::SinkId, unsigned>, Last> last_;
  std::uint64_t take_ = 1;  // the take the messages waiting now wait for
};

}  // namespace halvory::ui
