/*
 * Builds the adapter of an engine id. A factory registered for the id wins over the one in the
 * engine's table row, and an unknown id falls back to id 500 only when asked. TableBump copies the
 * source item, replaces its engine values with the row's constants, and formats money with the
 * row's decimals.
 */
#include "engine/engine_factory.h"

#include <map>
#include <mutex>

#include "platform/numbers.h"

namespace halvory {

namespace {

std::mutex factoriesMutex;
// The map is made on first call, so a registration during another file's static start-up finds it
// ready.
std::map<int, AdapterFactory>& RegisteredFactories() {
  static std::map<int, AdapterFactory> factories;
  return factories;
}

AdapterFactory FactoryOf(const EngineInfo& engine) {
  std::lock_guard lock(factoriesMutex);
  auto it = RegisteredFactories().find(engine.id);
  // The factory is returned as a copy, so CreateBumpForEngine calls it after the mutex is
  // released.
  return it != RegisteredFactories().end() ? it->second : engine.factory;
}

}  // namespace

void RegisterAdapterFactory(int engineId, AdapterFactory factory) {
  std::lock_guard lock(factoriesMutex);
  RegisteredFactories()[engineId] = factory;
}

std::unique_ptr<Bump> CreateBumpForEngine(int engineId, const Bump& source, UnknownEngine unknown) {
  const EngineInfo* engine = FindEngine(engineId);
  if (!engine && unknown == UnknownEngine::kYahoo) engine = FindEngine(500);
  // With kNone, or when even id 500 has no row, the caller gets null.
  if (!engine) return nullptr;
  return FactoryOf(*engine)(source, *engine);
}

std::unique_ptr<Bump> MakeTableBump(const Bump& source, const EngineInfo& engine) {
  return std::make_unique<TableBump>(source, engine);
}

TableBump::TableBump(const Bump& source, const EngineInfo& engine) : Bump(source), engine_(engine) {
  // The call is qualified, so this class's version runs and not an override. It comes after the
  // Bump copy so the row's id and name replace the source's.
  TableBump::TakeEngineValues();
  // These row constants overwrite whatever the copied source held.
  minIncrement = engine.minIncrement;
  toolId = EngineToolId(engine);
  dailyChangeLimit = engine.dailyChangeLimit;
  adapterMinimumInterval = engine.minimumInterval;
  OpenChangeEvent();
}

void TableBump::TakeEngineValues() {
  std::lock_guard lock(ResultsMutex());
  engineId = engine_.id;
  engineName = engine_.displayName;
  // These flags are only switched on: a source with the pad or minimum already on keeps it when
  // the row does not set it.
  if (engine_.setsBidPad) bidPadEnabled = 1;
  if (engine_.setsBidMin) bidMinEnabled = 1;
}

std::string TableBump::Money(double amount) const {
  // Three decimals only when the row's count is exactly 3; any other count uses platform::Money.
  return engine_.moneyDecimals == 3 ? platform::Money3(amount) : platform::Money(amount);
}

std::string TableBump::GetBidMaxText() const {
  return Money(GetBidMax());
}
std::string TableBump::GetBidMinText() const {
  return Money(GetBidMin());
}
std::string TableBump::GetListingBidText(int index) const {
  return Money(GetListingBid(index));
}
std::string TableBump::GetBidPadText() const {
  return Money(GetBidPad());
}
std::string TableBump::GetMinimumGapText() const {
  return Money(GetMinimumGap());
}
std::string TableBump::GetSecondaryBidMaxText() const {
  return Money(GetSecondaryBidMax());
}
std::string TableBump::GetOwnBidText() const {
  return Money(GetOwnBid());
}

void TableBump::SetMinimumInterval(const int& minutes) {
  Write(adapterMinimumInterval, minutes);
}

int TableBump::GetMinimumInterval() const {
  return Read(adapterMinimumInterval);
}

}  // namespace halvory
