#pragma once
// The Espotting markets: five of the SOAP API and three of the query interface, each the
// family's adapter bound to its market's row.

#include <memory>

#include "adapters/europe/bump_espotting_asp.h"
#include "adapters/europe/bump_espotting_soap.h"

namespace halvory {

class BumpEspotting final : public espotting::BumpEspottingSoap {
 public:
  explicit BumpEspotting(const Bump& source) : BumpEspottingSoap(source, espotting::kSoapUk) {}
};

class BumpEspottingDe final : public espotting::BumpEspottingSoap {
 public:
  explicit BumpEspottingDe(const Bump& source) : BumpEspottingSoap(source, espotting::kSoapDe) {}
};

class BumpEspottingEs final : public espotting::BumpEspottingSoap {
 public:
  explicit BumpEspottingEs(const Bump& source) : BumpEspottingSoap(source, espotting::kSoapEs) {}
};

class BumpEspottingFr final : public espotting::BumpEspottingSoap {
 public:
  explicit BumpEspottingFr(const Bump& source) : BumpEspottingSoap(source, espotting::kSoapFr) {}
};

class BumpEspottingIt final : public espotting::BumpEspottingSoap {
 public:
  explicit BumpEspottingIt(const Bump& source) : BumpEspottingSoap(source, espotting::kSoapIt) {}
};

class BumpEspottingSe final : public espotting::BumpEspottingAsp {
 public:
  explicit BumpEspottingSe(const Bump& source) : BumpEspottingAsp(source, espotting::kAspSe) {}
};

class BumpEspottingDk final : public espotting::BumpEspottingAsp {
 public:
  explicit BumpEspottingDk(const Bump& source) : BumpEspottingAsp(source, espotting::kAspDk) {}
};

class BumpEspottingNo final : public espotting::BumpEspottingAsp {
 public:
  explicit BumpEspottingNo(const Bump& source) : BumpEspottingAsp(source, espotting::kAspNo) {}
};

namespace espotting {

// The adapter of an Espotting engine id, as a copy of `source`; null for another id.
std::unique_ptr<Bump> CreateEspottingBump(int engineId, const Bump& source);

// Installs the eight markets' adapters in the engine factory; the program calls it once
// at start-up, before any item is built.
void RegisterEspottingAdapters();

}  // namespace espotting
}  // namespace halvory
