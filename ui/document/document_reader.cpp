/*
 * Reads one bid document on a thread of its own and hands the result to the thread that owns the
 * reader. Run first waits out a process-wide hold that it shares with Cancel, HoldReads and
 * FinishHeldReads. It then reads while publishing progress through done_ and size_ and checking
 * stop_. Last, it stores the result under mutex_ and signals ended_, which WaitFor waits on.
 */
#include "ui/document/document_reader.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "ui/common/internal_errors.h"
#include "ui/document/background_release.h"

namespace halvory::ui {

// An empty list is not handed to the background release at all.
void ReleaseDocumentItems(BumpList items) {
  if (items.empty()) return;
  ReleaseInBackground(std::move(items), true);
}

DocumentReader::DocumentReader(std::string path) : path_(std::move(path)) {
  try {
    // When the thread cannot be started, the read runs on this thread instead, so the constructor
    // returns only once the read has ended.
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    Run();
  }
}

DocumentReader::~DocumentReader() {
  Cancel();
  if (thread_.joinable()) thread_.join();
  ReleaseDocumentItems(std::move(items_));
}

namespace {

struct ReadHold {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  int waiting = 0;  // reads that met the hold at their start and have not ended
};

ReadHold& Hold() {
  static ReadHold hold;
  return hold;
}

}  // namespace

void DocumentReader::HoldReads(bool hold) {
  {
    std::lock_guard lock(Hold().mutex);
    Hold().held = hold;
  }
  Hold().changed.notify_all();
}

void DocumentReader::FinishHeldReads() {
  std::unique_lock lock(Hold().mutex);
  Hold().held = false;
  Hold().changed.notify_all();
  Hold().changed.wait(lock, [] { return Hold().waiting == 0; });
}

// stop_ is set under the hold's mutex so that a Run checking its wait condition cannot miss this
// change and stay held.
void DocumentReader::Cancel() {
  {
    std::lock_guard lock(Hold().mutex);
    stop_ = true;
  }
  Hold().changed.notify_all();
}

void DocumentReader::Run() {
  bool held = false;
  {
    std::unique_lock lock(Hold().mutex);
    // A read counts as waiting only if the hold was on, and no cancel had come, when it started.
    // FinishHeldReads waits for exactly these reads.
    if (Hold().held && !stop_) {
      held = true;
      ++Hold().waiting;
    }
    Hold().changed.wait(lock, [this] { return !Hold().held || stop_; });
  }
  BumpList items;
  std::string error;
  platform::FileVersion version;
  bool ok = false;
  try {
    ok = ReadDocumentFile(
        path_, items, error,
        [this](std::uint64_t done, std::uint64_t size) {
          done_ = done;
          size_ = size;
          return !stop_;
        },
        &version);
  } catch (...) {
    // Out of memory or a fault in the reading: the read fails, the program goes on.
    ok = false;
    items.clear();
    error = "The document could not be read (" + DescribeException(std::current_exception()) + ").";
  }
  {
    std::lock_guard lock(mutex_);
    succeeded_ = ok;
    items_ = std::move(items);
    error_ = std::move(error);
    version_ = version;
    finished_ = true;
    ended_.notify_all();
  }
  // waiting is lowered only after the result is stored, so FinishHeldReads returns once every held
  // read's result can be taken.
  if (!held) return;
  {
    std::lock_guard hold(Hold().mutex);
    --Hold().waiting;
  }
  Hold().changed.notify_all();
}

bool DocumentReader::WaitFor(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, time, [this] { return finished_; });
}

int DocumentReader::Percent() const {
  const std::uint64_t size = size_, done = done_;
  if (size == 0) return 0;
  // done is capped at size, so the result stays between 0 and 100: 50 of 200 bytes gives 25, and
  // an unknown size of 0 gives 0.
  return static_cast<int>(std::min<std::uint64_t>(done, size) * 100 / size);
}

}  // namespace halvory::ui
