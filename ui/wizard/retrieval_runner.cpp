#include "ui/wizard/retrieval_runner.h"

#include <algorithm>
#include <chrono>

#include "engine/bump.h"
#include "ui/common/messages.h"

namespace halvory::ui {
namespace {

// How often a job's thread looks for its job: the job starts almost at once, and the few
// looks after its end last only until the end's message has been taken.
constexpr std::chrono::milliseconds kJobPoll{10};

}  // namespace

RetrievalRunner::RetrievalRunner(MessagePort port) : port_(std::move(port)) {}

RetrievalRunner::~RetrievalRunner() {
  current_ = nullptr;
  for (auto& job : jobs_)
    if (job->thread) job->adapter->SetStopped(1);
  for (auto& job : jobs_) {
    if (job->thread) job->thread->Stop();
    port_.remove(job->sink);
  }
}

bool RetrievalRunner::Start(std::shared_ptr<Bump> adapter, int op, Callbacks callbacks) {
  Abandon();
  if (!adapter) return false;
  auto job = std::make_unique<Job>();
  job->adapter = std::move(adapter);
  job->op = op;
  job->callbacks = std::move(callbacks);
  Job* raw = job.get();
  job->sink = port_.add([this, raw](const platform::Message& message) { OnMessage(raw, message); });
  jobs_.push_back(std::move(job));
  if (!AdapterBusy(raw->adapter.get(), raw) && !Launch(*raw)) {
    port_.remove(raw->sink);
    jobs_.remove_if([raw](const auto& j) { return j.get() == raw; });
    return false;
  }
  current_ = raw;
  return true;
}

void RetrievalRunner::Abandon() {
  Job* job = std::exchange(current_, nullptr);
  if (!job) return;
  job->callbacks = {};
  if (job->thread) {
    // Its end still comes; it joins the thread then.
    job->adapter->SetStopped(1);
    return;
  }
  // It never started.
  port_.remove(job->sink);
  jobs_.remove_if([job](const auto& j) { return j.get() == job; });
}

size_t RetrievalRunner::LiveThreads() const {
  return static_cast<size_t>(
      std::count_if(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->thread != nullptr; }));
}

bool RetrievalRunner::Launch(Job& job) {
  Bump& adapter = *job.adapter;
  adapter.SetStopped(0);
  adapter.SetXmlJob(job.op);
  // A status the job sets on the way (a sign-in's "Login successful.") is only a status:
  // the job's end comes from its thread, as a message of its own.
  adapter.SetNotifyMessage(msg::WM_RETRIEVAL_STATUS);
  adapter.SetProgressMessage(msg::WM_RETRIEVAL_PROGRESS);
  adapter.SetNotifyWindow(job.sink);
  adapter.SetXmlJobPending(1);
  job.thread = std::make_unique<CXMLBumpThread>(job.adapter, msg::WM_RETRIEVAL_DONE);
  job.thread->SetStepInterval(kJobPoll);
  if (job.thread->Start()) return true;
  job.thread.reset();
  adapter.SetXmlJobPending(0);
  return false;
}

bool RetrievalRunner::AdapterBusy(const Bump* adapter, const Job* except) const {
  return std::any_of(jobs_.begin(), jobs_.end(), [&](const auto& job) {
    return job.get() != except && job->thread && job->adapter.get() == adapter;
  });
}

void RetrievalRunner::OnMessage(Job* job, const platform::Message& message) {
  if (message.id == msg::WM_RETRIEVAL_PROGRESS) {
    if (job == current_ && job->callbacks.progress) job->callbacks.progress(message.wParam);
  } else if (message.id == msg::WM_RETRIEVAL_DONE) {
    Finish(job, message.lParam == 1);
  }
}

void RetrievalRunner::Finish(Job* job, bool ok) {
  // Only the thread's end message leads here: its job has returned and the thread has
  // posted its last message, so it ends at its next look and the join does not wait on
  // the job.
  if (job->thread) job->thread->Stop();
  port_.remove(job->sink);
  std::function<void(bool)> done;
  if (job == current_) {
    done = std::move(job->callbacks.done);
    current_ = nullptr;
  }
  const Bump* adapter = job->adapter.get();
  jobs_.remove_if([job](const auto& j) { return j.get() == job; });
  LaunchWaiting(adapter);
  if (done) done(ok);
}

void RetrievalRunner::LaunchWaiting(const Bump* adapter) {
  for (auto& job : jobs_) {
    if (job->thread || job->adapter.get() != adapter) continue;
    if (!Launch(*job)) {
      // Its page hears nothing, as when a thread cannot be made at once.
      if (current_ == job.get()) current_ = nullptr;
      port_.remove(job->sink);
      Job* raw = job.get();
      jobs_.remove_if([raw](const auto& j) { return j.get() == raw; });
    }
    return;
  }
}

}  // namespace halvory::ui
