#pragma once
// Messages that any thread posts to a window, handed to the window thread and run
// there only while the window still wants them.
//
// A window adds a handler and gets the SinkId that work items carry as their notify
// window. A post from any thread reaches Deliver(), which only hands the message to the
// window thread (the `forward` function must not block). There Dispatch() runs the
// handler of the message's sink, or drops the message when that handler was removed in
// the meantime. The table itself outlives every window that uses it.

#include <functional>
#include <unordered_map>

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

}  // namespace halvory::ui
