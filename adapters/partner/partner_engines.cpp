/*
 * Maps each partner engine id to its adapter class and registers one shared factory function for
 * every id in kPartnerEngineIds. The factory passes only the engine's id to CreatePartnerBump,
 * which builds the matching adapter as a copy of the source item.
 */
#include "adapters/partner/partner_engines.h"

#include "adapters/partner/bump_7search.h"
#include "adapters/partner/bump_brainfox.h"
#include "adapters/partner/bump_enhance.h"
#include "adapters/partner/bump_findwhat.h"
#include "adapters/partner/bump_sprinks.h"
#include "engine/engine_factory.h"

namespace halvory::partner {

std::unique_ptr<Bump> CreatePartnerBump(int engineId, const Bump& source) {
  // These cases must cover every id in kPartnerEngineIds. An id listed there without a case here
  // would register a factory that returns null.
  switch (engineId) {
    case 2:
      return std::make_unique<BumpFindWhat>(source);
    case 3:
      return std::make_unique<BumpKanoodle>(source);
    case 9:
      return std::make_unique<BumpAhha>(source);
    case 10:
      return std::make_unique<BumpBrainFox>(source);
    case 11:
      return std::make_unique<BumpSearchFeed>(source);
    case 12:
      return std::make_unique<BumpSprinks>(source);
    case 13:
      return std::make_unique<BumpXuppa>(source);
    case 14:
      return std::make_unique<Bump411web>(source);
    case 15:
      return std::make_unique<BumpLifetips>(source);
    case 16:
      return std::make_unique<BumpTurbo10>(source);
    case 18:
      return std::make_unique<BumpQuePasa>(source);
    case 27:
      return std::make_unique<BumpMamma>(source);
    case 28:
      return std::make_unique<Bump7Search>(source);
    default:
      return nullptr;
  }
}

namespace {

std::unique_ptr<Bump> MakePartnerAdapter(const Bump& source, const EngineInfo& engine) {
  return CreatePartnerBump(engine.id, source);
}

}  // namespace

void RegisterPartnerAdapters() {
  // Every id gets the same function pointer. The switch in CreatePartnerBump chooses the class.
  for (int engineId : kPartnerEngineIds)
    RegisterAdapterFactory(engineId, &MakePartnerAdapter);
}

}  // namespace halvory::partner
