#pragma once
// Objects shared by every running copy of the program for one user, in place of named
// kernel objects. They are built on file locks in the runtime folder, which the kernel
// releases when a holder dies, so a crashed copy never blocks the others.
//
// Names are plain strings ("GoogleChanger0"). The environment variable HALVORY_NAMESPACE,
// when set, is put in front of every name, so parallel test runs never meet.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace halvory::platform {

// The id of this process, asked of the system once and again in a child made by fork():
// every named object made looks it up, and a document's load makes some for each item.
pid_t CurrentProcessId();

// $XDG_RUNTIME_DIR/halvory, else a 0700 folder of the user's own under the cache folder
// ($XDG_CACHE_HOME or ~/.cache, then "halvory/run"). Created on first use; a folder that
// is not the user's own or that others may write is not used. Empty when there is no
// usable folder: the named objects then work within the process only (said once on
// stderr).
std::string RuntimeDir();

// A namespace of this process's own, for test and benchmark programs, so that their runs
// meet neither one another nor the program: HALVORY_NAMESPACE becomes "<prefix>-<pid>".
// Its files leave the runtime folder when the process ends by exit() (also after a failed
// test), or at LeaveOwnNamespace() for a process that ends by _exit(). The programs it
// starts inherit the namespace and hold it: its files stay while any of them runs. A
// process that ended without removing them (a crash, a kill) has them removed by the next
// process that enters a namespace of its own. Only files of namespaces entered so are ever
// removed, and only once no process holds them; the program's own objects have none. An
// object first opened after the namespace was left (by a thread still running at the
// process's end) makes no file: it works within the process only.
void EnterOwnNamespace(const std::string& prefix);
void LeaveOwnNamespace();

// A counting semaphore of `slots` slots shared by all copies (slots = 1 is a mutex).
// Any thread of the process may release a slot that another thread acquired.
class NamedSemaphore {
 public:
  NamedSemaphore(const std::string& name, int slots = 1);
  ~NamedSemaphore();
  NamedSemaphore(const NamedSemaphore&) = delete;
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;

  // Waits for a slot; a negative timeout waits without limit. False on time-out.
  bool Acquire(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
  bool TryAcquire() { return Acquire(std::chrono::milliseconds(0)); }
  void Release();

  const std::string& name() const;

 private:
  struct State;
  std::shared_ptr<State> state_;  // one per name within the process
};

// A named mutex: a one-slot semaphore, usable with std::lock_guard.
class NamedLock {
 public:
  explicit NamedLock(const std::string& name) : sem_(name, 1) {}
  void lock() { sem_.Acquire(); }
  bool try_lock() { return sem_.TryAcquire(); }
  bool try_lock_for(std::chrono::milliseconds timeout) { return sem_.Acquire(timeout); }
  void unlock() { sem_.Release(); }

 private:
  NamedSemaphore sem_;
};

// A signal that any copy sets and each copy sees: a generation counter in shared memory.
// Set() increments it; IsSet() tells whether it moved since this process last reset;
// Reset() remembers the current value. One copy's reset never hides another's set
// from a third copy. A process that opens the signal first sees it clear, whatever
// was set before.
class SharedSignal {
 public:
  explicit SharedSignal(const std::string& name);
  ~SharedSignal();
  SharedSignal(const SharedSignal&) = delete;
  SharedSignal& operator=(const SharedSignal&) = delete;

  void Set();
  bool IsSet() const;
  void Reset();
  // IsSet() and Reset() in one step: a set between the two is never lost. Use this
  // where a set is acted on ("mark the document modified, then reset").
  bool TestAndReset();
  std::uint64_t Generation() const;

 private:
  struct State;
  std::shared_ptr<State> state_;  // one per name within the process
};

}  // namespace halvory::platform
