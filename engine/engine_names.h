#pragma once
// The engines the program knows, one row per engine id. Every per-engine constant that
// more than one place needs belongs in a column of this table.

#include <array>
#include <string>

namespace halvory {

struct EngineInfo {
  int id;
  const char* displayName;  // shown in the list, the properties and the CSV files
};

// Engine ids 2 to 31, then 500 (Yahoo web services) and 501 to 513 (the Yahoo markets).
inline constexpr std::array<EngineInfo, 44> kEngines = {{
    {2, "MIVA US"},        {3, "Kanoodle"},    {4, "MIVA UK"},    {5, "MIVA DE"},
    {6, "MIVA ES"},        {7, "MIVA FR"},     {8, "MIVA IT"},    {9, "Enhance"},
    {10, "BrainFox"},      {11, "SearchFeed"}, {12, "Sprinks"},   {13, "Xuppa"},
    {14, "411web"},        {15, "Lifetips"},   {16, "Turbo10"},   {17, "Mirago"},
    {18, "QuePasa"},       {19, "Mirago Fr"},  {20, "Mirago De"}, {21, "Mirago US"},
    {22, "Mirago Global"}, {23, "MIVA SE"},    {24, "MIVA DK"},   {25, "MIVA NO"},
    {26, "Mirago Es"},     {27, "Mamma"},      {28, "7Search"},   {29, "Google"},
    {30, "LookSmart"},     {31, "MSN"},        {500, "Yahoo"},    {501, "Yahoo Uk"},
    {502, "Yahoo De"},     {503, "Yahoo Fr"},  {504, "Yahoo It"}, {505, "Yahoo Nl"},
    {506, "Yahoo Au"},     {507, "Yahoo At"},  {508, "Yahoo Dk"}, {509, "Yahoo Fi"},
    {510, "Yahoo No"},     {511, "Yahoo Es"},  {512, "Yahoo Se"}, {513, "Yahoo Ch"},
}};

// The row of an engine id; null for an id the program does not know.
constexpr const EngineInfo* FindEngine(int id) {
  for (const EngineInfo& engine : kEngines)
    if (engine.id == id) return &engine;
  return nullptr;
}

// Display name of an engine id; empty for an id the program does not know.
std::string EngineDisplayName(int id);

}  // namespace halvory
