// Linked into every test program: each process of it keeps its named objects to itself.
// ctest runs the cases of one program side by side, each in a process of its own and all
// with the program's namespace (HALVORY_NAMESPACE), and a signal or lock one case takes
// must not reach another. The process's id joins the namespace before main; processes a
// test forks or starts inherit it, so the objects a test shares on purpose stay shared.

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

const bool kOwnNamespace = [] {
  if (const char* space = std::getenv("HALVORY_NAMESPACE"); space && *space)
    setenv("HALVORY_NAMESPACE", (std::string(space) + "-" + std::to_string(getpid())).c_str(), 1);
  return true;
}();

}  // namespace
