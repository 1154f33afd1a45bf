#pragma once
// A call posted to the window thread (the toolkit's CallAfter) under a name for what it
// does: a fault that escapes it is logged as "a posted call to <what>", as the faults of
// other handlers name what was being handled. Every call the program posts goes this way.

#include <wx/event.h>

#include <exception>
#include <string>
#include <utility>

#include "ui/common/internal_errors.h"

namespace halvory::ui {

template <class Call>
void PostCall(wxEvtHandler& to, const char* what, Call call) {
  to.CallAfter([what, call = std::move(call)]() mutable {
    try {
      call();
    } catch (...) {
      try {
        NoteFailurePlace(std::current_exception(), std::string("a posted call to ") + what);
      } catch (...) {
      }
      throw;
    }
  });
}

}  // namespace halvory::ui
