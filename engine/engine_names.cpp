/*
 * Reads engine display names and per-engine settings from the EngineTools section of the program's
 * profile, keyed by the engine's class name, with the row's values as built-in defaults.
 */
#include "engine/engine_names.h"

#include "engine/request_owner.h"
#include "platform/profile.h"

namespace halvory {

std::string EngineDisplayName(int id) {
  const EngineInfo* engine = FindEngine(id);
  // An unknown id gives an empty name.
  return engine ? engine->displayName : std::string();
}

std::string EngineToolId(const EngineInfo& engine) {
  return platform::AppProfile().GetString("EngineTools", engine.className, engine.toolId);
}

namespace {

std::string SettingKey(const EngineInfo& engine, std::string_view name) {
  // Keys take the form "<className>.<name>", so one setting name holds a separate value for each
  // engine class.
  return std::string(engine.className) + "." + std::string(name);
}

}  // namespace

std::string EngineSetting(const EngineInfo& engine, std::string_view name,
                          std::string_view builtIn) {
  return platform::AppProfile().GetString("EngineTools", SettingKey(engine, name),
                                          std::string(builtIn));
}

std::optional<std::string> EngineSecret(RequestOwner& item, const EngineInfo& engine,
                                        std::string_view name) {
  const std::string key = SettingKey(engine, name);
  std::string value = platform::AppProfile().GetString("EngineTools", key, "");
  // An empty value counts as missing. There is no built-in default, so the item's status names the
  // key and no value is returned.
  if (value.empty()) {
    item.SetStatusText("Error: Missing setting EngineTools/" + key + ".");
    return std::nullopt;
  }
  return value;
}

}  // namespace halvory
