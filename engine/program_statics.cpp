#include "engine/program_statics.h"

#include <atomic>

namespace halvory {
namespace {

std::atomic<ProgramStatics*> current{nullptr};

}  // namespace

ProgramStatics::ProgramStatics() : previous_(current.exchange(this)), installed_(true) {}

ProgramStatics::ProgramStatics(Detached) {}

ProgramStatics::~ProgramStatics() {
  if (installed_) current.store(previous_);
}

ProgramStatics& ProgramStatics::Current() {
  if (ProgramStatics* statics = current.load()) return *statics;
  // Never destroyed: threads of such a run may outlive every static of the process.
  static ProgramStatics* const fallback = new ProgramStatics(Detached{});
  return *fallback;
}

}  // namespace halvory
