#include "engine/engine_names.h"

namespace halvory {

std::string EngineDisplayName(int id) {
  const EngineInfo* engine = FindEngine(id);
  return engine ? engine->displayName : std::string();
}

}  // namespace halvory
