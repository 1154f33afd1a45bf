/*
 * Sends the changes queued on the change lists from one thread. The constructor builds an executor
 * for each engine id the factory serves. Every fourth Step calls each executor's
 * ProcessChangeQueue. OnKill stops the executors and cuts run pauses. The executor list is read
 * and replaced under workListLock.
 */
#include "engine/changer_thread.h"

#include <mutex>

#include "engine/bump.h"
#include "engine/engine_factory.h"
#include "engine/program_statics.h"

namespace halvory {

std::shared_ptr<Bump> MakeGenericExecutor(int engineId, const Bump& source) {
  return std::shared_ptr<Bump>(CreateBumpForEngine(engineId, source));
}

ChangerThread::ChangerThread(CBumpQueue* queue, const ExecutorFactory& factory) : queue(queue) {
  // Clears a cut left by an earlier thread's kill; otherwise every run pause of this thread would
  // return at once.
  statics.changeLists.CutPauses(false);
  const Bump source;
  std::vector<std::shared_ptr<Bump>> made;
  for (int id = kFirstEngineId; id <= kLastEngineId; ++id)
    if (std::shared_ptr<Bump> executor = factory(id, source)) made.push_back(std::move(executor));
  std::lock_guard lock(statics.workListLock);
  adapters = std::move(made);
}

ChangerThread::~ChangerThread() {
  Stop();
  std::lock_guard lock(statics.workListLock);
  adapters.clear();
}

void ChangerThread::Step() {
  // The counter is post-incremented: counts 0, 1 and 2 sleep, and count 3 resets and runs, so one
  // step in four runs.
  if (changerStepCounter++ < 3) {
    SleepUnlessKilled(sleep_.load());
    return;
  }
  changerStepCounter = 0;
  for (size_t i = 0;; ++i) {
    std::shared_ptr<Bump> executor;
    {
      // The lock is held only to copy the pointer and re-read the size, not during
      // ProcessChangeQueue, which can wait on semaphores and pause.
      std::lock_guard lock(statics.workListLock);
      if (i >= adapters.size()) break;
      executor = adapters[i];
    }
    if (IsKilled()) break;
    executor->ProcessChangeQueue();
  }
}

std::vector<int> ChangerThread::ExecutorIds() {
  std::vector<int> ids;
  std::lock_guard lock(statics.workListLock);
  for (const std::shared_ptr<Bump>& executor : adapters) ids.push_back(executor->GetEngineId());
  return ids;
}

void ChangerThread::OnKill() {
  {
    std::lock_guard lock(statics.workListLock);
    for (const std::shared_ptr<Bump>& executor : adapters) executor->SetStopped(1);
  }
  statics.changeLists.CutPauses(true);
}

}  // namespace halvory
