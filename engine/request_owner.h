#pragma once
// What an engine request needs of the bid item it works for.

#include <atomic>
#include <string>

namespace halvory {

class RequestOwner {
 public:
  RequestOwner() = default;
  // A copy is an owner of its own, with no transfer running for it.
  RequestOwner(const RequestOwner&) noexcept {}
  RequestOwner& operator=(const RequestOwner&) noexcept { return *this; }
  virtual ~RequestOwner() = default;
  // A stopped item sends nothing.
  virtual bool IsStopped() const = 0;
  // Writes the item's status text without posting its reply message; the worker
  // that runs the item posts it when the pass ends.
  virtual void SetStatusText(const std::string& text) = 0;
  // Told by the request routine when a request goes out, after its stop test: from here
  // the engine may act on it whatever becomes of the reply.
  virtual void OnRequestSent() {}

  // The transfers running for this owner now, counted by the request routine, so that
  // waking the transfers of an owner that has none (a worker ending its pass) costs
  // nothing (see WakeTransfersOf).
  std::atomic<int>& RunningTransfers() const { return runningTransfers_; }

 private:
  mutable std::atomic<int> runningTransfers_{0};
};

}  // namespace halvory
