#pragma once
// The changer thread: sends the bid changes that QueueChange put on the change lists. It
// holds one executor object per engine id 2 to 31, in id order, and on every fourth step
// runs each one's ProcessChangeQueue; the three steps between sleep (1000 ms each).
// Setting its kill event ends a sleep and the pause of a change run at once; the run
// under way then ends without sending more and without re-checking.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "engine/work_queue.h"

namespace halvory {

// Makes the executor of an engine id as a copy of a default item (the engine factory).
using ExecutorFactory = std::function<std::shared_ptr<Bump>(int engineId, const Bump& source)>;

// A plain item of the engine id: runs the generic change pipeline of its class.
std::shared_ptr<Bump> MakeGenericExecutor(int engineId, const Bump& source);

class ChangerThread final : public CGDIThread {
 public:
  static constexpr int kFirstEngineId = 2;
  static constexpr int kLastEngineId = 31;
  static constexpr std::chrono::milliseconds kSleep{1000};

  // Builds the executors through `factory`; an id for which it gives null is left out.
  explicit ChangerThread(CBumpQueue* queue, const ExecutorFactory& factory = MakeGenericExecutor);
  ~ChangerThread() override;

  // Sleeps on three steps of four; on the fourth runs every executor's change lists.
  void Step() override;

  void SetSleep(std::chrono::milliseconds sleep) { sleep_ = sleep; }
  // The engine ids of the executors, in list order.
  std::vector<int> ExecutorIds();

 protected:
  void OnKill() override;

 private:
  CBumpQueue* const queue;                      // kept for the owner; the step does not use it
  std::vector<std::shared_ptr<Bump>> adapters;  // guarded by workListLock
  int changerStepCounter = 0;                   // this thread's alone
  std::atomic<std::chrono::milliseconds> sleep_{kSleep};
};

}  // namespace halvory
