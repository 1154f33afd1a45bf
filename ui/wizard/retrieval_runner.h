#pragma once
// The wizard's downloads: each page visit runs one job of the wizard's adapter (accounts,
// campaigns, ad groups, creatives or keywords) on a CXMLBumpThread, and hears of its
// progress and end through a sink of its own, on the window thread.
//
// A job belongs to the page visit that started it. Leaving the page (Back, Cancel, closing
// the wizard) or replacing the adapter abandons it: the adapter is stopped, so no further
// request goes out and the one in flight ends at once; the job's end is still awaited, but
// nothing is told of it, and its thread is joined then (it has posted its last message,
// so the join does not hold up the window) or, at the latest, when the runner goes. A new
// job of the same adapter waits until the abandoned one has ended, so two threads never
// work on one adapter's lists. The adapter is shared: a job keeps the one it started on
// alive, whatever the wizard has made since.

#include <functional>
#include <list>
#include <memory>

#include "engine/work_queue.h"
#include "ui/common/posted_messages.h"

namespace halvory {
class Bump;
}

namespace halvory::ui {

// Where a job's messages arrive: adds a handler run on the window thread and gives its
// sink, and removes it again (the application's MessageRouter, or a table in tests).
struct MessagePort {
  std::function<platform::SinkId(PostedMessageTable::Handler)> add;
  std::function<void(platform::SinkId)> remove;
};

class RetrievalRunner {
 public:
  struct Callbacks {
    std::function<void(size_t received)> progress;  // keywords received so far
    std::function<void(bool ok)> done;              // the job's result
  };

  explicit RetrievalRunner(MessagePort port);
  // Stops every job still running and joins its thread.
  ~RetrievalRunner();
  RetrievalRunner(const RetrievalRunner&) = delete;
  RetrievalRunner& operator=(const RetrievalRunner&) = delete;

  // Starts `op` on `adapter` as the current job, abandoning the one before. The job waits
  // while an abandoned job of the same adapter is still ending. False when its thread
  // could not be made (nothing is told then).
  bool Start(std::shared_ptr<Bump> adapter, int op, Callbacks callbacks);
  // Abandons the current job (see above); nothing when there is none.
  void Abandon();

  // A current job has not yet ended.
  bool Busy() const { return current_ != nullptr; }
  // Jobs whose thread has not been joined yet (current and abandoned).
  size_t LiveThreads() const;

 private:
  struct Job {
    std::shared_ptr<Bump> adapter;
    int op = 0;
    Callbacks callbacks;
    platform::SinkId sink = 0;
    std::unique_ptr<CXMLBumpThread> thread;  // null while the job waits
  };

  bool Launch(Job& job);
  void OnMessage(Job* job, const platform::Message& message);
  void Finish(Job* job, bool ok);
  void LaunchWaiting(const Bump* adapter);
  bool AdapterBusy(const Bump* adapter, const Job* except) const;

  MessagePort port_;
  std::list<std::unique_ptr<Job>> jobs_;
  Job* current_ = nullptr;
};

}  // namespace halvory::ui
