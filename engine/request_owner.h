#pragma once
// What an engine request needs of the bid item it works for.

#include <string>

namespace halvory {

class RequestOwner {
 public:
  virtual ~RequestOwner() = default;
  // A stopped item sends nothing.
  virtual bool IsStopped() const = 0;
  // Writes the item's status text without posting its reply message; the worker
  // that runs the item posts it when the pass ends.
  virtual void SetStatusText(const std::string& text) = 0;
  // Told by the request routine when a request goes out, after its stop test: from here
  // the engine may act on it whatever becomes of the reply.
  virtual void OnRequestSent() {}
};

}  // namespace halvory
