#pragma once
// The objects that live for the whole run of the program, in one registry. main() builds
// it before the first thread starts and destroys it after the last thread has been
// joined, so nothing depends on the order in which statics of different files are torn
// down. Members are built in the order below and destroyed in the reverse order.

#include <mutex>

#include "engine/change_pipeline.h"
#include "engine/instance_mutex.h"
#include "engine/records.h"
#include "platform/event.h"
#include "platform/named.h"

namespace halvory {

inline constexpr const char* kAuthorizationAccessName = "AuthorizationAccess";
inline constexpr const char* kInstanceMutexName = "{A5050CFB-EB59-478c-B402-A73FC8CED362}";

class ProgramStatics {
 public:
  // Builds the objects and makes this registry the current one until it is destroyed
  // (the one current before comes back then).
  ProgramStatics();
  ~ProgramStatics();
  ProgramStatics(const ProgramStatics&) = delete;
  ProgramStatics& operator=(const ProgramStatics&) = delete;

  // The current registry. Code that runs without one (a tool, a test that needs none of
  // its own) gets a registry built on first use and kept until the process ends.
  static ProgramStatics& Current();

  // Guards authorizationList (the engines' login cache); shared by every running copy.
  platform::NamedSemaphore authorizationAccess{kAuthorizationAccessName};
  // Held open while the program runs; nothing waits on it.
  CInstanceMutex instanceMutex{kInstanceMutexName};
  // Logins of the engines that sign in once per process; use under authorizationAccess.
  AuthorizationList authorizationList;
  // The toggle and change lists of every class with a change run, and their semaphores.
  ChangeLists changeLists;
  // The keywords the import wizard retrieved; its pages fill and empty it.
  KeywordList wizardKeywords;
  // Set by every worker thread when it ends.
  platform::Event threadEndedEvent{platform::EventMode::AutoReset};
  // Taken before the work queue's own lock: taking an item off the work queue is one step
  // for the workers; it also guards the changer thread's list of executors.
  std::mutex workListLock;

 private:
  struct Detached {};
  explicit ProgramStatics(Detached);

  ProgramStatics* previous_ = nullptr;
  bool installed_ = false;
};

}  // namespace halvory
