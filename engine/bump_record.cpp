#include "engine/bump_record.h"

#include <algorithm>
#include <mutex>

#include "engine/engine_factory.h"
#include "platform/clock.h"
#include "platform/numbers.h"

namespace halvory {
namespace {

// The last moment a stored active-period value of schemas 14 to 23 may name
// (3000-12-31 23:59:59 UTC); earlier than 1970 is not taken either.
constexpr std::int64_t kLastConvertibleTime = 32535215999;

// Schemas 14 to 23 stored the active period as the wall-clock time in UTC fields: the
// same calendar fields are taken as local standard time. A value that is not a calendar
// time gives the default time of `fallbackHour`.
std::time_t FromUtcWallClock(std::int64_t stored, int fallbackHour) {
  if (stored < 0 || stored > kLastConvertibleTime) return DefaultActiveTime(fallbackHour);
  std::tm t = platform::UtcTime(static_cast<std::time_t>(stored));
  t.tm_isdst = 0;
  std::time_t local = std::mktime(&t);
  return local == static_cast<std::time_t>(-1) ? DefaultActiveTime(fallbackHour) : local;
}

void TransformInPlace(std::string& bytes) {
  bytes = BumpRecord::TransformPassword(std::move(bytes));
}

}  // namespace

std::string BumpRecord::TransformPassword(std::string bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t i = n; i-- > 0;)
    bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ (((i + 84) * n) & 0xFF));
  return bytes;
}

void BumpRecord::Write(ArchiveWriter& out, const Bump& b) {
  std::lock_guard lock(b.mutex_);
  out.WriteI32(b.engineId);
  out.WriteI32(b.useAccountId);
  out.WriteString(b.accountId);
  out.WriteString(b.userName);
  out.WriteString(b.domain);
  out.WriteI32(static_cast<std::int32_t>(b.state));
  out.WriteString(b.password);
  out.WriteI32(b.targetRank);
  out.WriteDouble(b.bidMax);
  out.WriteDouble(b.bidMin);
  out.WriteI32(b.bidMinEnabled);
  out.WriteString(b.keyword);
  out.WriteI32(b.primaryEnabled);
  out.WriteI32(b.primaryHours);
  out.WriteI32(b.primaryMinutes);
  out.WriteI32(b.primaryReserved);
  out.WriteI32(b.gapSurfingEnabled);
  out.WriteI32(b.rankRange);
  out.WriteI32(b.formOptionIndex);
  out.WriteString(b.comment);
  out.WriteI32(b.allDay);
  out.WriteTimeValue(b.activeFrom);
  out.WriteTimeValue(b.activeTo);
  out.WriteI32(b.secondaryEnabled);
  out.WriteI32(b.secondaryHours);
  out.WriteI32(b.secondaryMinutes);
  out.WriteI32(b.secondaryTargetRank);
  out.WriteDouble(b.secondaryBidMax);
  out.WriteU8(b.activeDays);
  out.WriteDouble(b.minimumGap);
  out.WriteI32(b.dropBackEnabled);
  out.WriteI32(b.dropBackRank);
  out.WriteI32(b.changesToday);
  out.WriteTimeRecord(b.changesDay);
  out.WriteI32(b.watchdogEnabled);
  out.WriteI32(b.watchdogHours);
  out.WriteI32(b.watchdogMinutes);
  out.WriteI32(b.keywordIdValid);
  out.WriteString(b.keywordId);
  out.WriteI32(b.fullUrlMatch);
  out.WriteI32(b.bidPadEnabled);
  out.WriteDouble(b.bidPad);
  out.WriteI32(static_cast<std::int32_t>(b.strategy));
  out.WriteString(b.category);
  out.WriteString(b.categoryId);
  out.WriteString(b.campaignId);
  out.WriteString(b.campaignName);
  out.WriteString(b.adGroupId);
  out.WriteString(b.adGroupName);
  out.WriteI32(b.relativeEnabled);
  out.WriteString(b.relativeDomain);
  out.WriteI32(b.relativeAbove);
  out.WriteString(b.developerToken);
  out.WriteI32(b.offerType);
  out.WriteI32(b.advancedMatch);
  out.WriteI32(b.reservedOption);
  out.WriteDouble(b.reservedRateA);
  out.WriteDouble(b.reservedRateB);
  out.WriteI32(b.startDelayEnabled);
  out.WriteI32(b.startDelayHours);
  out.WriteI32(b.startDelayMinutes);
  out.WriteString(b.note);
  out.WriteString(b.clientUserName);
  out.WriteString(b.keywordType);
  out.WriteI32(b.dayRange);
  out.WriteString(b.accountName);
  out.WriteString(b.masterAccountId);
  out.WriteI32(b.autotune);
}

std::unique_ptr<Bump> BumpRecord::ReadItem(ArchiveReader& in, int schema, const Bump& blank) {
  // The engine id comes first in the record (schema 1 knows one engine, a record of an
  // unknown schema has none and keeps the new item's).
  int engineId = blank.engineId;
  if (schema == 1)
    engineId = 500;
  else if (schema >= 2 && schema <= kSchema)
    engineId = in.PeekI32();
  std::unique_ptr<Bump> item = CreateBumpForEngine(engineId, blank);
  if (!item) {
    Bump dropped;
    Read(in, schema, dropped);
    return nullptr;
  }
  Read(in, schema, *item);
  item->itemId = Bump::NewItemId();
  // The adapter's engine values win over the record's, as they do in a copy.
  item->TakeEngineValues();
  return item;
}

void BumpRecord::Read(ArchiveReader& in, int schema, Bump& b) {
  std::lock_guard lock(b.mutex_);
  ReadValues(in, schema, b);
  // Numbers the program computes with come in within the ranges the properties sheet
  // and the CSV files take, each out-of-range value as the nearest value in its range;
  // a value within its range stays as it is. Amounts: the bid rules compared them so
  // already. Schedule settings: the countdowns are counted in minutes from them. Ranks
  // and the statistics span: the sheet, the rows and the statistics add to them.
  for (double* amount : {&b.bidMax, &b.bidMin, &b.secondaryBidMax, &b.minimumGap, &b.bidPad,
                         &b.reservedRateA, &b.reservedRateB})
    *amount = platform::IntoAmountRange(*amount);
  const struct {
    int Bump::*field;
    int highest;  // the lowest is 0
  } ranges[] = {{&Bump::primaryHours, kMaxPrimaryHours},
                {&Bump::primaryMinutes, kMaxScheduleMinutes},
                {&Bump::secondaryHours, kMaxSecondaryHours},
                {&Bump::secondaryMinutes, kMaxScheduleMinutes},
                {&Bump::startDelayHours, kMaxStartDelayHours},
                {&Bump::startDelayMinutes, kMaxScheduleMinutes},
                {&Bump::watchdogHours, kMaxWatchdogHours},
                {&Bump::watchdogMinutes, kMaxScheduleMinutes},
                {&Bump::targetRank, kMaxRank},
                {&Bump::rankRange, kMaxRank},
                {&Bump::secondaryTargetRank, kMaxRank},
                {&Bump::dropBackRank, kMaxRank},
                {&Bump::dayRange, kMaxStatisticsDays}};
  for (const auto& range : ranges) b.*range.field = std::clamp(b.*range.field, 0, range.highest);
  b.currentTargetRank = b.targetRank;
}

void BumpRecord::ReadValues(ArchiveReader& in, int schema, Bump& b) {
  if (schema < 1 || schema > kSchema) {
    // The short record of an unknown schema; what it lacks keeps the new item's values.
    in.ReadString(b.engineName);
    in.ReadString(b.userName);
    in.ReadString(b.domain);
    b.state = static_cast<ItemState>(in.ReadI32());
    in.ReadString(b.password);
    b.targetRank = in.ReadI32();
    b.bidMax = in.ReadDouble();
    in.ReadString(b.keyword);
    b.primaryEnabled = in.ReadI32();
    b.primaryHours = in.ReadI32();
    b.primaryMinutes = in.ReadI32();
    b.primaryReserved = in.ReadI32();
    return;
  }

  // Each value in the order of the current record; a value that came later than
  // `schema` gets what the record format gives a record without it.
  auto since = [schema](int first) { return schema >= first; };
  auto readInt = [&](int first, int absent) { return since(first) ? in.ReadI32() : absent; };
  auto readDouble = [&](int first, double absent) {
    return since(first) ? in.ReadDouble() : absent;
  };
  auto readString = [&](int first, std::string& into) {
    if (since(first))
      in.ReadString(into);
    else
      into.clear();
  };

  if (schema == 1) {
    in.ReadString(b.engineName);
    b.engineId = 500;
    b.useAccountId = 0;
    b.accountId.clear();
  } else {
    b.engineId = in.ReadI32();
    b.useAccountId = in.ReadI32();
    in.ReadString(b.accountId);
  }
  in.ReadString(b.userName);
  in.ReadString(b.domain);
  b.state = static_cast<ItemState>(in.ReadI32());
  in.ReadString(b.password, schema <= 25 ? &TransformInPlace : nullptr);
  b.targetRank = in.ReadI32();
  b.bidMax = in.ReadDouble();
  b.bidMin = readDouble(4, 0.05);
  b.bidMinEnabled = readInt(5, 0);
  in.ReadString(b.keyword);
  b.primaryEnabled = in.ReadI32();
  b.primaryHours = in.ReadI32();
  b.primaryMinutes = in.ReadI32();
  b.primaryReserved = in.ReadI32();
  b.gapSurfingEnabled = in.ReadI32();
  b.rankRange = in.ReadI32();
  b.formOptionIndex = in.ReadI32();
  readString(3, b.comment);

  b.allDay = readInt(6, 1);
  if (schema < 6 || schema == 13) {
    if (schema == 13) in.Skip(16);
    b.activeFrom = DefaultActiveTime(8);
    b.activeTo = DefaultActiveTime(16);
  } else if (schema >= 14 && schema <= 23) {
    std::int64_t storedFrom = in.ReadI64();
    std::int64_t storedTo = in.ReadI64();
    b.activeFrom = FromUtcWallClock(storedFrom, 8);
    b.activeTo = FromUtcWallClock(storedTo, 16);
  } else {
    b.activeFrom = in.ReadTimeValue();
    b.activeTo = in.ReadTimeValue();
  }
  b.secondaryEnabled = readInt(6, 0);
  b.secondaryHours = readInt(6, 8);
  b.secondaryMinutes = readInt(6, 0);
  b.secondaryTargetRank = readInt(6, 10);
  b.secondaryBidMax = readDouble(6, 0.05);
  b.activeDays = since(6) ? in.ReadU8() : 127;

  b.minimumGap = readDouble(7, 0.01);
  b.dropBackEnabled = readInt(8, 0);
  b.dropBackRank = readInt(8, 10);
  b.changesToday = readInt(9, 0);
  b.changesDay = since(9) ? in.ReadTimeRecord() : platform::Now();
  b.watchdogEnabled = readInt(10, 0);
  b.watchdogHours = readInt(10, 1);
  b.watchdogMinutes = readInt(10, 0);
  b.keywordIdValid = readInt(11, 0);
  readString(11, b.keywordId);
  b.fullUrlMatch = readInt(15, 0);
  b.bidPadEnabled = readInt(16, 0);
  b.bidPad = readDouble(16, 0.01);
  b.strategy = static_cast<BidStrategy>(readInt(17, 0));
  readString(18, b.category);
  readString(18, b.categoryId);
  readString(24, b.campaignId);
  readString(24, b.campaignName);
  readString(24, b.adGroupId);
  readString(24, b.adGroupName);
  b.relativeEnabled = readInt(19, 0);
  readString(19, b.relativeDomain);
  b.relativeAbove = readInt(19, 1);
  readString(24, b.developerToken);
  b.offerType = readInt(20, 0);
  // Schemas 20 to 22 hold two int32 and two doubles here that nothing reads.
  if (schema >= 20 && schema <= 22) in.Skip(2 * 4 + 2 * 8);
  b.advancedMatch = readInt(20, 0);
  b.reservedOption = readInt(20, 1);
  b.reservedRateA = readDouble(20, 0.1);
  b.reservedRateB = readDouble(20, 0.1);
  b.startDelayEnabled = readInt(21, 0);
  b.startDelayHours = readInt(21, 0);
  b.startDelayMinutes = readInt(21, 0);
  readString(22, b.note);
  readString(24, b.clientUserName);
  readString(25, b.keywordType);
  b.dayRange = readInt(25, 7);
  readString(28, b.accountName);
  readString(28, b.masterAccountId);
  // A record from before autotune existed does not autotune.
  b.autotune = readInt(29, 0);
}

}  // namespace halvory
