/*
 * Registers the web-service adapters with the engine factory, each under its own engine number,
 * through one template that builds the adapter by constructing it from the source item.
 */
#include "adapters/webservice/webservice_engines.h"

#include <memory>

#include "adapters/webservice/bump_google.h"
#include "adapters/webservice/bump_looksmart.h"
#include "adapters/webservice/bump_msn.h"
#include "adapters/webservice/bump_yahoo.h"
#include "engine/engine_factory.h"

namespace halvory {
namespace {

// The EngineInfo argument is ignored, so each adapter is built from the source item alone.
template <typename Adapter>
std::unique_ptr<Bump> Make(const Bump& source, const EngineInfo&) {
  return std::make_unique<Adapter>(source);
}

}  // namespace

void RegisterWebServiceAdapters() {
  RegisterAdapterFactory(29, &Make<BumpGoogle>);
  RegisterAdapterFactory(30, &Make<BumpLookSmart>);
  RegisterAdapterFactory(31, &Make<BumpMSN>);
  RegisterAdapterFactory(500, &Make<BumpYahoo>);
}

}  // namespace halvory
