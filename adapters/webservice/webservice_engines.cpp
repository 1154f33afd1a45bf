#include "adapters/webservice/webservice_engines.h"

#include <memory>

#include "adapters/webservice/bump_google.h"
#include "engine/engine_factory.h"

namespace halvory {
namespace {

std::unique_ptr<Bump> MakeBumpGoogle(const Bump& source, const EngineInfo&) {
  return std::make_unique<BumpGoogle>(source);
}

}  // namespace

void RegisterWebServiceAdapters() {
  RegisterAdapterFactory(29, &MakeBumpGoogle);
}

}  // namespace halvory
