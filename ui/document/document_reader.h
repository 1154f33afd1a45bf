#pragma once
// A bid document file read on a thread of its own, so that the window keeps painting and
// taking input (and can offer Cancel) while a large file is read, and the items a
// document lets go of, freed away from the window thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "engine/halvory_doc.h"

namespace halvory::ui {

// Frees the items a document let go of on another thread and gives the memory they took
// back to the system. Every replaced or emptied document's items go this way.
void ReleaseDocumentItems(BumpList items);

class DocumentReader {
 public:
  // Starts reading `path` (on this thread when no thread can be started).
  explicit DocumentReader(std::string path);
  // A read still going is stopped and waited for (it stops within one window of the
  // file); items read and not taken are released as a document's are.
  ~DocumentReader();
  DocumentReader(const DocumentReader&) = delete;
  DocumentReader& operator=(const DocumentReader&) = delete;

  const std::string& Path() const { return path_; }
  // Waits at most `time` for the read to end; true once it has.
  bool WaitFor(std::chrono::milliseconds time);
  // How much of the file has been read, 0 to 100.
  int Percent() const;
  // Asks the read to stop. The reader's one rule for a cancel that meets the read's end:
  // a cancel before the result is taken wins, also over a read that has ended in the
  // meantime (its items are then released, never handed out). Called on the thread that
  // takes the result.
  void Cancel();
  // Holds every read at its start until it is let go or cancelled, for window tests
  // that need a read still going whatever the machine's speed.
  static void HoldReads(bool hold);
  // Lets the held reads go and waits until each of them has ended, for window tests that
  // need a read that has ended and whose result is not taken yet.
  static void FinishHeldReads();

  // Once the read has ended: the items of a file read whole, or the message of a failure
  // (empty when the read was cancelled).
  bool Succeeded() const { return succeeded_ && !stop_; }
  bool Cancelled() const { return stop_ || (!succeeded_ && error_.empty()); }
  BumpList TakeItems() { return Succeeded() ? std::move(items_) : BumpList{}; }
  const std::string& Error() const { return stop_ ? kNoError : error_; }
  // The version of the file the items of a read that succeeded came from.
  const platform::FileVersion& Version() const { return version_; }

 private:
  void Run();

  static inline const std::string kNoError;

  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> size_{0};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool finished_ = false;  // under mutex_; the results below are written before it
  bool succeeded_ = false;
  BumpList items_;
  std::string error_;
  platform::FileVersion version_;
  std::thread thread_;
};

}  // namespace halvory::ui
