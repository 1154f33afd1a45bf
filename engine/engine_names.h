#pragma once
// The engines the program knows, one row per engine id. Every per-engine constant that
// more than one place needs belongs in a column of this table: the document's load, the
// changer thread and the window's engine lists all read it.

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace halvory {

class Bump;
struct EngineInfo;

// Builds the adapter of an engine as a copy of a bid item (see CreateBumpForEngine).
using AdapterFactory = std::unique_ptr<Bump> (*)(const Bump& source, const EngineInfo& engine);

// The item of an engine whose adapter class is not built yet (engine_factory.h).
std::unique_ptr<Bump> MakeTableBump(const Bump& source, const EngineInfo& engine);

struct EngineInfo {
  int id;
  const char* displayName;  // shown in the list, the properties and the CSV files
  const char* className;    // the engine's adapter class
  // What the names of the engine's three change semaphores begin with ("Google" gives
  // "GoogleWhichChanger", "GoogleChanger0", "GoogleChanger1"); null for the engines that
  // make a change at once and have no change semaphores (the Yahoo markets).
  const char* lockWord;
  double minIncrement;   // the engine's bid step and minimum bid
  int dailyChangeLimit;  // automated bid changes per item and day
  int minimumInterval;   // minutes: the adapter's smallest run interval
  int moneyDecimals;     // decimals of the engine's money texts
  const char* toolId;    // built-in identifier the requests send (see EngineToolId); ""
                         // where it is a secret the program does not carry (Yahoo's)
  bool setsBidPad;       // the adapter switches the bid pad on
  bool setsBidMin;       // the adapter switches the bid minimum on
  AdapterFactory factory;
  // The largest bid the engine holds, in its currency unit: an own bid read back above it
  // (or below 0) is corrupt data. Set where the adapter reads the keyword's own bid from
  // the engine's statistics; without a value no bid is too large.
  double bidCeiling = std::numeric_limits<double>::infinity();

  constexpr bool HasChangeSemaphores() const { return lockWord != nullptr; }
  // The change lists belong to the adapter class, also where classes share semaphores.
  constexpr const char* ChangeListKey() const { return className; }
};

// clang-format off
// Engine ids 2 to 31, then 500 (Yahoo web services) and 501 to 513 (the Yahoo markets).
inline constexpr std::array<EngineInfo, 44> kEngines = {{
    // id  display name     adapter class       lock word       step  limit  min  dec  tool id                                                          pad    min    factory        bid ceiling
    {2,   "MIVA US",        "BumpFindWhat",     "FindWhat",     0.05,  24,   59,  2,  "",                                                              false, false, &MakeTableBump},
    {3,   "Kanoodle",       "BumpKanoodle",     "Kanoodle",     0.05,  1440, 1,   2,  "mervane583ix206",                                               false, false, &MakeTableBump},
    {4,   "MIVA UK",        "BumpEspotting",    "Espotting",    0.1,   24,   59,  2,  "",                                                              false, false, &MakeTableBump},
    {5,   "MIVA DE",        "BumpEspottingDe",  "EspottingDe",  0.1,   24,   59,  2,  "",                                                              false, false, &MakeTableBump},
    {6,   "MIVA ES",        "BumpEspottingEs",  "Espotting",    0.1,   24,   59,  2,  "",                                                              false, false, &MakeTableBump},
    {7,   "MIVA FR",        "BumpEspottingFr",  "Espotting",    0.1,   24,   59,  2,  "",                                                              false, false, &MakeTableBump},
    {8,   "MIVA IT",        "BumpEspottingIt",  "Espotting",    0.1,   24,   59,  2,  "",                                                              false, false, &MakeTableBump},
    {9,   "Enhance",        "BumpAhha",         "Ahha",         0.01,  1440, 1,   2,  "",                                                              false, false, &MakeTableBump},
    {10,  "BrainFox",       "BumpBrainFox",     "BrainFox",     0.001, 1440, 1,   3,  "tallrope",                                                      false, false, &MakeTableBump},
    {11,  "SearchFeed",     "BumpSearchFeed",   "SearchFeed",   0.01,  1440, 1,   2,  "none",                                                          false, false, &MakeTableBump},
    {12,  "Sprinks",        "BumpSprinks",      "Sprinks",      0.05,  1440, 1,   2,  "corvesk9172",                                                   false, false, &MakeTableBump},
    {13,  "Xuppa",          "BumpXuppa",        "Xuppa",        0.01,  1440, 1,   2,  "none",                                                          false, false, &MakeTableBump},
    {14,  "411web",         "Bump411web",       "411web",       0.1,   1440, 1,   2,  "411_tz",                                                        false, false, &MakeTableBump},
    {15,  "Lifetips",       "BumpLifetips",     "Lifetips",     0.01,  1440, 1,   2,  "corvesk9172",                                                   false, false, &MakeTableBump},
    {16,  "Turbo10",        "BumpTurbo10",      "Turbo10",      0.01,  1440, 1,   2,  "none",                                                          false, false, &MakeTableBump},
    {17,  "Mirago",         "BumpMirago",       "Mirago",       0.1,   1440, 1,   2,  "none",                                                          false, false, &MakeTableBump},
    {18,  "QuePasa",        "BumpQuePasa",      "QuePasa",      0.1,   1440, 1,   2,  "none",                                                          false, false, &MakeTableBump},
    {19,  "Mirago Fr",      "BumpMiragoFr",     "MiragoFr",     0.1,   1440, 1,   2,  "none",                                                          false, false, &MakeTableBump},
    {20,  "Mirago De",      "BumpMiragoDe",     "MiragoDe",     0.1,   1440, 1,   2,  "none",                                                          false, false, &MakeTableBump},
    {21,  "Mirago US",      "BumpMiragoUS",     "MiragoUS",     0.1,   1440, 1,   2,  "none",                                                          false, false, &MakeTableBump},
    {22,  "Mirago Global",  "BumpMiragoGlobal", "MiragoGlobal", 0.1,   1440, 1,   2,  "none",                                                          false, false, &MakeTableBump},
    {23,  "MIVA SE",        "BumpEspottingSe",  "EspottingSe",  2.0,   24,   59,  2,  "9846",                                                          false, false, &MakeTableBump},
    {24,  "MIVA DK",        "BumpEspottingDk",  "EspottingDk",  2.0,   24,   59,  2,  "9846",                                                          false, false, &MakeTableBump},
    {25,  "MIVA NO",        "BumpEspottingNo",  "EspottingNo",  2.0,   24,   59,  2,  "9846",                                                          false, false, &MakeTableBump},
    {26,  "Mirago Es",      "BumpMiragoEs",     "MiragoEs",     0.1,   1440, 1,   2,  "none",                                                          false, false, &MakeTableBump},
    {27,  "Mamma",          "BumpMamma",        "Mamma",        0.05,  1440, 1,   2,  "",                                                              false, false, &MakeTableBump},
    {28,  "7Search",        "Bump7Search",      "7Search",      0.01,  24,   59,  2,  "ID51927",                                                       false, false, &MakeTableBump},
    {29,  "Google",         "BumpGoogle",       "Google",       0.05,  1440, 1,   2,  "none",                                                          true,  true,  &MakeTableBump, 1000.0},
    {30,  "LookSmart",      "BumpLookSmart",    "LookSmart",    0.01,  1440, 59,  2,  "not used",                                                      true,  true,  &MakeTableBump, 1000.0},
    {31,  "MSN",            "BumpMSN",          "MSN",          0.05,  1440, 1,   2,  "none",                                                          true,  true,  &MakeTableBump, 1000.0},
    {500, "Yahoo",          "BumpYahoo",        "Yahoo",        0.1,   1440, 240, 2,  "",                                                              false, true,  &MakeTableBump, 1000.0},
    {501, "Yahoo Uk",       "BumpYahooUk",      nullptr,        0.10,  24,   9,   2,  "7C2E94B1D05AF368",                                              false, false, &MakeTableBump},
    {502, "Yahoo De",       "BumpYahooDe",      nullptr,        0.10,  24,   9,   2,  "7C2E94B1D05AF368",                                              false, false, &MakeTableBump},
    {503, "Yahoo Fr",       "BumpYahooFr",      nullptr,        0.10,  24,   9,   2,  "7C2E94B1D05AF368",                                              false, false, &MakeTableBump},
    {504, "Yahoo It",       "BumpYahooIt",      nullptr,        0.15,  24,   9,   2,  "7C2E94B1D05AF368",                                              false, false, &MakeTableBump},
    {505, "Yahoo Nl",       "BumpYahooNl",      nullptr,        0.10,  24,   9,   2,  "7C2E94B1D05AF368",                                              false, false, &MakeTableBump},
    {506, "Yahoo Au",       "BumpYahooAu",      nullptr,        0.15,  24,   9,   2,  "7C2E94B1D05AF368",                                              false, false, &MakeTableBump},
    {507, "Yahoo At",       "BumpYahooAt",      nullptr,        0.15,  24,   9,   2,  "7C2E94B1D05AF368",                                              false, false, &MakeTableBump},
    {508, "Yahoo Dk",       "BumpYahooDk",      nullptr,        0.15,  24,   9,   2,  "7C2E94B1D05AF368",                                              false, false, &MakeTableBump},
    {509, "Yahoo Fi",       "BumpYahooFi",      nullptr,        0.15,  24,   9,   2,  "7C2E94B1D05AF368",                                              false, false, &MakeTableBump},
    {510, "Yahoo No",       "BumpYahooNo",      nullptr,        0.15,  24,   9,   2,  "7C2E94B1D05AF368",                                              false, false, &MakeTableBump},
    {511, "Yahoo Es",       "BumpYahooEs",      nullptr,        0.15,  24,   9,   2,  "7C2E94B1D05AF368",                                              false, false, &MakeTableBump},
    {512, "Yahoo Se",       "BumpYahooSe",      nullptr,        0.15,  24,   9,   2,  "7C2E94B1D05AF368",                                              false, false, &MakeTableBump},
    {513, "Yahoo Ch",       "BumpYahooCh",      nullptr,        0.15,  24,   9,   2,  "7C2E94B1D05AF368",                                              false, false, &MakeTableBump},
}};
// clang-format on

// The row of an engine id; null for an id the program does not know.
constexpr const EngineInfo* FindEngine(int id) {
  for (const EngineInfo& engine : kEngines)
    if (engine.id == id) return &engine;
  return nullptr;
}

// Display name of an engine id; empty for an id the program does not know.
std::string EngineDisplayName(int id);

// The engine's tool id: the profile value "EngineTools"/<adapter class> when one is set,
// else the built-in value of the table. Built-in partner credentials can so be replaced
// without a new program.
std::string EngineToolId(const EngineInfo& engine);

class RequestOwner;

// A setting of an engine class in profile section "EngineTools", key "<Class>.<name>":
// an identifier with its built-in default.
std::string EngineSetting(const EngineInfo& engine, std::string_view name,
                          std::string_view builtIn);
// A secret of an engine class (password, token, key), which the program does not carry:
// the value of "EngineTools"/"<Class>.<name>". When it is missing or empty the item shows
// "Error: Missing setting EngineTools/<Class>.<name>." and the request is not to be sent.
std::optional<std::string> EngineSecret(RequestOwner& item, const EngineInfo& engine,
                                        std::string_view name);

}  // namespace halvory
