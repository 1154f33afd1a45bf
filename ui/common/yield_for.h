#pragma once
// Lets the window thread take only the events of `categories` (painting, say) while a
// piece of work goes on, in the running loop, or in a loop of its own when none runs (a
// window's work before the program's loop, or under the tests).

#include <wx/evtloop.h>

namespace halvory::ui {

inline void YieldFor(long categories) {
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
    loop->YieldFor(categories);
    return;
  }
  wxGUIEventLoop temporary;
  wxEventLoopActivator active(&temporary);
  temporary.YieldFor(categories);
}

}  // namespace halvory::ui
