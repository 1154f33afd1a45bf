#include "engine/engine_names.h"

#include "platform/profile.h"

namespace halvory {

std::string EngineDisplayName(int id) {
  const EngineInfo* engine = FindEngine(id);
  return engine ? engine->displayName : std::string();
}

std::string EngineToolId(const EngineInfo& engine) {
  return platform::AppProfile().GetString("EngineTools", engine.className, engine.toolId);
}

}  // namespace halvory
