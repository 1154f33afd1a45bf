#pragma once
// A fault that escapes a handler on the window thread: what the program says of it. The
// application catches it at the event loop, writes one line to the event log (and to
// standard error) naming what was being handled, tells the user once that an internal
// error happened and the document is still open, and goes on.

#include <exception>
#include <string>

namespace halvory::ui {

// The box the user sees once a run, at the first internal error.
inline constexpr char kInternalErrorText[] =
    "An internal error happened in Halvory and the action was not completed. It has been "
    "written to the event log.\n\nYour document is still open: save it to keep your work.";

// "std::out_of_range: vector" for a standard exception, "an exception of an unknown type"
// for anything else; at most 200 characters of its text.
std::string DescribeException(std::exception_ptr thrown);

// Window thread. Notes what was being handled when `thrown` passed through on its way
// out; the innermost note of a fault is kept (it is made first).
void NoteFailurePlace(std::exception_ptr thrown, const std::string& place);
// The note made for `thrown` (and forgets every note); `fallback` when none was made for it.
std::string TakeFailurePlace(std::exception_ptr thrown, const std::string& fallback);

// The event log's line of an internal error (no line end).
std::string InternalErrorLine(const std::string& place, std::exception_ptr thrown);

}  // namespace halvory::ui
