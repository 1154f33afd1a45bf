#pragma once
// The stored record of one bid item: the values of schema 29 in their order and byte
// forms, and the reading of every older schema (1 to 28) and of unknown schema numbers.
// Every item, whatever its engine adapter, is stored under the class name "Bump".

#include <memory>
#include <string>

#include "engine/archive.h"
#include "engine/bump.h"

namespace halvory {

class BumpRecord {
 public:
  static constexpr const char* kClassName = "Bump";
  static constexpr int kSchema = 29;

  // Writes the 68 values of the current schema, under the item's lock.
  static void Write(ArchiveWriter& out, const Bump& item);

  // Reads one record of `schema` into `item` (a new item): the values that schema holds,
  // the values of the table for what an older schema lacks, the old password form, and
  // currentTargetRank := targetRank; amounts, schedule settings, ranks and the statistics
  // span outside their ranges come in as the nearest value in range. A schema other than 1 to 29 is read as the
  // short record of 12 values and nothing else is set. Throws ArchiveError.
  static void Read(ArchiveReader& in, int schema, Bump& item);

  // Reads one record of `schema` straight into the adapter of its engine, built from
  // `blank` (a new item) with an item number of its own: the same item as Read into a new
  // item and a copy of it made by CreateBumpForEngine, built once. Null for an engine
  // without an adapter (the record is read and dropped). Throws ArchiveError.
  static std::unique_ptr<Bump> ReadItem(ArchiveReader& in, int schema, const Bump& blank);

  // The password form of schemas 1 to 25: byte i of n bytes XOR the low 8 bits of
  // (i + 84) * n. The transform is its own inverse.
  static std::string TransformPassword(std::string bytes);

 private:
  // The values of the record as they stand, under the lock Read holds.
  static void ReadValues(ArchiveReader& in, int schema, Bump& item);
};

}  // namespace halvory
