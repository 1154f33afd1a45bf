#pragma once
// A fault that escapes a handler on the window thread: what the program says of it. The
// application catches it at the event loop and writes one line naming what was being
// handled to standard error and to a file the user can find whatever the settings: the
// event log when logging is on, else the program's own error file in the user's state
// folder (LogWhereTheUserFindsIt). It tells the user once that an internal error happened,
// where it was written and that the document is still open, and goes on. A fault that
// repeats (a paint that throws on every paint) is written its first few times; the rest
// are counted and the count is written once at the end of the run.

#include <cstddef>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace halvory::ui {

// The box the user sees once a run, at the first internal error; `writtenTo` is the file
// the fault's line went to (empty when none could be written).
std::string InternalErrorText(const std::string& writtenTo);

// "std::out_of_range: vector" for a standard exception, "an exception of an unknown type"
// for anything else; at most 200 characters of its text.
std::string DescribeException(std::exception_ptr thrown);

// Window thread. Notes what was being handled when `thrown` passed through on its way
// out; the innermost note of a fault is kept (it is made first).
void NoteFailurePlace(std::exception_ptr thrown, const std::string& place);
// The note made for `thrown` (and forgets every note); `fallback` when none was made for it.
std::string TakeFailurePlace(std::exception_ptr thrown, const std::string& fallback);

// What was being handled when a fault passed through a handler, for its line: the kind of
// event (`eventKind`, "a timer"), with its id when the program gave it one (`id` as the
// event carries it; the toolkit's own are below zero), in the handler's class. A command
// of the menus, the tool bar or the keys (`command`) is named as its menu shows it, with
// its number: the command "Set All To Active" (32800).
std::string HandlerPlace(const std::string& eventKind, bool command, int id,
                         const std::string& handlerClass);

// The event log's line of an internal error (no line end).
std::string InternalErrorLine(const std::string& place, std::exception_ptr thrown);

// Which internal errors are written: each line (a fault and what was being handled) its
// first kWrittenRepeats times, later repeats only counted; at most kKnownLines different
// lines are told apart, faults of further ones are counted together.
class InternalErrorRepeats {
 public:
  static constexpr int kWrittenRepeats = 3;
  static constexpr std::size_t kKnownLines = 64;

  // True when `line` is to be written.
  bool Count(const std::string& line);
  // One line per count not yet written ("<line> It happened 9 more times, not written
  // each time."), and forgets the counts.
  std::vector<std::string> TakeCountLines();

 private:
  std::map<std::string, long> seen_;  // times each line happened
  long unwritten_ = 0;                // of lines beyond kKnownLines
};

}  // namespace halvory::ui
