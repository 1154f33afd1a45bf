/*
 * Maps each Espotting engine id to its market class and registers one shared factory for all eight
 * ids. That factory forwards the engine row's id to CreateEspottingBump.
 */
#include "adapters/europe/espotting_engines.h"

#include "engine/engine_factory.h"

namespace halvory::espotting {

// Ids 4 to 8 are the SOAP markets and 23 to 25 the query markets. These must match the market
// tables and the registration list.
std::unique_ptr<Bump> CreateEspottingBump(int engineId, const Bump& source) {
  switch (engineId) {
    case 4:
      return std::make_unique<BumpEspotting>(source);
    case 5:
      return std::make_unique<BumpEspottingDe>(source);
    case 6:
      return std::make_unique<BumpEspottingEs>(source);
    case 7:
      return std::make_unique<BumpEspottingFr>(source);
    case 8:
      return std::make_unique<BumpEspottingIt>(source);
    case 23:
      return std::make_unique<BumpEspottingSe>(source);
    case 24:
      return std::make_unique<BumpEspottingDk>(source);
    case 25:
      return std::make_unique<BumpEspottingNo>(source);
    default:
      return nullptr;
  }
}

namespace {

std::unique_ptr<Bump> MakeEspottingAdapter(const Bump& source, const EngineInfo& engine) {
  return CreateEspottingBump(engine.id, source);
}

}  // namespace

// Each registered id must have a case above, or the factory returns null for it.
void RegisterEspottingAdapters() {
  for (int engineId : {4, 5, 6, 7, 8, 23, 24, 25})
    RegisterAdapterFactory(engineId, &MakeEspottingAdapter);
}

}  // namespace halvory::espotting
