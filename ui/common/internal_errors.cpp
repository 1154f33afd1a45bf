/*
 * Turns a fault that escaped a handler into text. DescribeException names the exception's
 * demangled dynamic type and its clipped what(), HandlerPlace names what was being handled, and
 * InternalErrorLine joins the two. One process-wide note pairs an exception with a place;
 * NoteFailurePlace keeps the first place noted for the same exception, and TakeFailurePlace reads
 * the note and clears it. InternalErrorRepeats decides which lines are written and turns the rest
 * into counts.
 */
#include "ui/common/internal_errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <utility>

#include "ui/common/command_ids.h"
#include "ui/common/command_table.h"

namespace halvory::ui {
namespace {

// Any what() text beyond this many characters is cut off.
constexpr std::size_t kMaxWhat = 200;

struct FailurePlace {
  std::exception_ptr thrown;
  std::string place;
};

FailurePlace& Noted() {
  // It is made on first use and shared by the note and take calls without a lock.
  static FailurePlace noted;
  return noted;
}

std::string Demangled(const char* name) {
  int status = 0;
  // __cxa_demangle returns malloc'd memory, hence std::free; on a nonzero status or a null result
  // the mangled name is returned as it is.
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                               std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

}  // namespace

std::string DescribeException(std::exception_ptr thrown) {
  try {
    // A null pointer throws nothing and so falls through to the unknown-type text, as does
    // anything not derived from std::exception.
    if (thrown) std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    std::string what = e.what();
    if (what.size() > kMaxWhat) what.resize(kMaxWhat);
    return Demangled(typeid(e).name()) + ": " + what;
  } catch (...) {
  }
  return "an exception of an unknown type";
}

void NoteFailurePlace(std::exception_ptr thrown, const std::string& place) {
  FailurePlace& noted = Noted();
  // An exception already noted with a place keeps that place, because unwinding passes the
  // innermost handler first.
  if (noted.thrown == thrown && !noted.place.empty()) return;
  noted.thrown = thrown;
  noted.place = place;
}

std::string TakeFailurePlace(std::exception_ptr thrown, const std::string& fallback) {
  // The note is reset whatever is returned, so it cannot match a later fault.
  FailurePlace noted = std::exchange(Noted(), FailurePlace{});
  return noted.thrown && noted.thrown == thrown ? noted.place : fallback;
}

std::string HandlerPlace(const std::string& eventKind, bool command, int id,
                         const std::string& handlerClass) {
  std::string place;
  if (const CommandRow* row = command && id >= 0 ? FindCommand(CommandOf(id)) : nullptr) {
    const int number = CommandOf(id);
    if (number >= cmd::kFileMru1 && number <= cmd::kFileMruLast) {
      place = "the recent file " + std::to_string(number - cmd::kFileMru1 + 1);
    } else if (*row->label) {
      // The menu's text without the marks of its keyboard letters ("&&" is one "&").
      place = "the command \"";
      for (const char* c = row->label; *c; ++c) {
        // A lone '&' is dropped; for "&&" the first is skipped and the second kept, so "Save &As"
        // gives "Save As".
        if (*c == '&' && c[1] != '&') continue;
        if (*c == '&') ++c;
        place += *c;
      }
      place += "\"";
    } else {
      place = std::string("the command of ") + row->keys;
    }
    place += " (" + std::to_string(number) + ")";
  } else {
    place = eventKind;
    if (id >= 0) place += " (id " + std::to_string(id) + ")";
  }
  return place + " in " + handlerClass;
}

std::string InternalErrorLine(const std::string& place, std::exception_ptr thrown) {
  return "Internal error while handling " + place + ": " + DescribeException(thrown) +
         ". The program went on.";
}

std::string InternalErrorText(const std::string& writtenTo) {
  const std::string where =
      writtenTo.empty() ? "It could not be written to a file; it went to standard error only."
                        : "It has been written to " + writtenTo + ".";
  return "An internal error happened in Halvory and the action was not completed. " + where +
         "\n\nYour document is still open: save it to keep your work.";
}

bool InternalErrorRepeats::Count(const std::string& line) {
  auto found = seen_.find(line);
  if (found == seen_.end()) {
    // A new line past kKnownLines is only counted in unwritten_; lines already known keep
    // counting.
    if (seen_.size() >= kKnownLines) {
      ++unwritten_;
      return false;
    }
    found = seen_.emplace(line, 0).first;
  }
  // The fourth and later repeats of a line give false.
  return ++found->second <= kWrittenRepeats;
}

std::vector<std::string> InternalErrorRepeats::TakeCountLines() {
  std::vector<std::string> lines;
  // A line seen 12 times gives "It happened 9 more times"; because the counts are cleared, a line
  // seen again is written again.
  for (const auto& [line, times] : seen_)
    if (times > kWrittenRepeats)
      lines.push_back(line + " It happened " + std::to_string(times - kWrittenRepeats) +
                      " more times, not written each time.");
  if (unwritten_ > 0)
    lines.push_back(std::to_string(unwritten_) +
                    " more internal errors of other kinds happened and were not written.");
  seen_.clear();
  unwritten_ = 0;
  return lines;
}

}  // namespace halvory::ui
