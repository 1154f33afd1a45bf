#pragma once
// Messages that any thread posts to a window, handed to the window thread and run
// there only while the window still wants them.
//
// A window adds a handler and gets the SinkId that work items carry as their notify
// window. A post from any thread reaches Deliver(), which only hands the message to the
// window thread (the `forward` function must not block). There Dispatch() runs the
// handler of the message's sink, or drops the message when that handler was removed in
// the meantime. The table itself outlives every window that uses it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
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
// The window thread (the taker) never waits for a posting thread: the workers run below
// it, and one put off the cores while it held the lock would keep the window waiting for as
// long as other work wants those cores. The taker's own posts wait in a line of its own,
// with no lock, and a take that finds the others' lock held takes nothing and says so (the
// taker takes again later). Each message is numbered as it joins its line, and a take
// hands on both lines in posting order.
//
// Once every pair of sink and number has been seen and the lines have room, no memory is
// taken or given back under the lock: a worker that holds it is never put to sleep inside
// it by the allocator.
class PendingMessages {
 public:
  explicit PendingMessages(std::thread::id taker = std::this_thread::get_id()) : taker_(taker) {}
  // Any thread. True when the message is the first of its line since the last take: the
  // caller wakes the taker once.
  bool Add(const platform::Message& message);
  // The taker: everything waiting, in posting order, into `into` (emptied first; its room
  // becomes a line's), and true; false, with nothing taken, when a posting thread holds
  // the lock.
  bool Take(std::vector<platform::Message>& into);
  std::vector<platform::Message> Take() {
    std::vector<platform::Message> taken;
    Take(taken);
    return taken;
  }

 private:
  friend struct PendingMessagesTestAccess;
  struct Numbered {
    std::uint64_t number = 0;
    platform::Message message;
  };
  // One line of messages and the last of each pair of sink and number in it.
  struct Line {
    struct Last {
      platform::Message message;
      std::uint64_t take = 0;  // the take it waits for; an older one's is gone
    };
    std::vector<Numbered> queue;
    std::map<std::pair<platform::SinkId, unsigned>, Last> last;
    std::uint64_t take = 1;  // the take the messages waiting now wait for
    std::vector<Numbered> room;  // the last take's, given back at the next
    // Dropped when it repeats the last one waiting; true when it is the first waiting.
    bool Add(std::uint64_t number, const platform::Message& message);
    // Moves what waits into `room`.
    void Take();
  };
  const std::thread::id taker_;
  std::atomic<std::uint64_t> numbers_{0};
  std::mutex mutex_;  // others_
  Line others_;
  Line own_;  // the taker's alone
};

}  // namespace halvory::ui
