#pragma once
// The engine factory: the adapter of an engine id, built as a copy of a bid item.

#include <memory>
#include <string>

#include "engine/bump.h"
#include "engine/engine_names.h"

namespace halvory {

// What an id without an adapter gets.
enum class UnknownEngine {
  kNone,   // nothing: the document's load drops such an item
  kYahoo,  // the Yahoo web-services adapter (500), as the window's item commands have it
};

// The adapter of `engineId` as a copy of `source` (the source is not changed), built by
// the factory of the engine's row; for an unknown id what `unknown` says. The adapter
// sets its engine id, display name and constants.
std::unique_ptr<Bump> CreateBumpForEngine(int engineId, const Bump& source,
                                          UnknownEngine unknown = UnknownEngine::kNone);

// Adapter libraries install the factories of their engines here at start-up, before any
// item is built; an engine without one is built by its table row's factory.
void RegisterAdapterFactory(int engineId, AdapterFactory factory);

// A real item of an engine whose own adapter class is not built yet: it takes the
// constants of the engine's row, loads, saves and copies like any item, and every
// engine request fails as the base's does ("Error: Could not connect to SE."). Adapters
// that take their constants from the row derive from it.
class TableBump : public Bump {
 public:
  TableBump(const Bump& source, const EngineInfo& engine);

  const EngineInfo& Engine() const { return engine_; }
  const char* ClassName() const { return engine_.className; }
  double GetMinIncrement() const { return Read(minIncrement); }
  int GetDailyChangeLimit() const { return Read(dailyChangeLimit); }
  std::string GetToolId() const { return Read(toolId); }

  std::string GetBidMaxText() const override;
  std::string GetBidMinText() const override;
  std::string GetListingBidText(int index) const override;
  std::string GetBidPadText() const override;
  std::string GetMinimumGapText() const override;
  std::string GetSecondaryBidMaxText() const override;
  std::string GetOwnBidText() const override;

  void SetMinimumInterval(const int& minutes) override;
  int GetMinimumInterval() const override;
  // The engine's id and name, and the bid pad and bid minimum where the row switches
  // them on.
  void TakeEngineValues() override;

 private:
  std::string Money(double amount) const;

  const EngineInfo& engine_;
};

}  // namespace halvory
