// Linked into every test program: each process of it keeps its named objects to itself
// and leaves none of their files behind. ctest runs the cases of one program side by
// side, each in a process of its own and all with the program's namespace
// (HALVORY_NAMESPACE), and a signal or lock one case takes must not reach another; a
// program run by hand, without one, must not reach the desktop program's objects either.
// The process's id joins the namespace before main; processes a test forks or starts
// inherit it, so the objects a test shares on purpose stay shared. Its files go when the
// process ends, after a failed test too; a crashed process's go at the next start of a
// test program.

#include <errno.h>

#include <cstdlib>
#include <string>

#include "platform/named.h"

namespace {

const bool kOwnNamespace = [] {
  const char* given = std::getenv("HALVORY_NAMESPACE");
  halvory::platform::EnterOwnNamespace(given && *given
                                           ? std::string(given)
                                           : std::string("test-") + program_invocation_short_name);
  return true;
}();

}  // namespace
