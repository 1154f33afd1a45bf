// The stored record of a bid item: every field of the current record, and every older
// schema as a writer of its own (the table below) lays it out.

#include "engine/bump_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <functional>
#include <limits>
#include <tuple>

#include "engine/tests/bump_probe.h"
#include "engine/tests/test_support.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace halvory {
namespace {

using testing::Local;
using testing::Probe;
using testing::ScopedEnv;
using testing::ScopedProfile;

// --- A writer of records of any schema, made from the record format's tables. ---

enum class Form { kInt, kDouble, kByte, kString, kTime, kTimeRecord };

// One value in the forms the table needs; `text` is UTF-8.
struct Value {
  std::int64_t number = 0;
  double real = 0.0;
  std::string text;
};

std::string Show(Form form, const Value& v) {
  char buffer[64];
  switch (form) {
    case Form::kDouble:
      std::snprintf(buffer, sizeof buffer, "%.17g", v.real);
      return buffer;
    case Form::kString:
      return v.text;
    default:
      return std::to_string(v.number);
  }
}

struct StoredField {
  const char* name;
  Form form;
  int since;     // the first schema that holds the field
  int until;     // the last one
  Value absent;  // what a record without it gives
  std::function<Value(const Probe&)> get;
  std::function<void(Probe&, const Value&)> set;
};

// clang-format off
#define FIELD(form, field, since, until, absent)                                      \
  StoredField{#field, Form::form, since, until, absent,                               \
              [](const Probe& p) { return Pack(p.field); },                           \
              [](Probe& p, const Value& v) { Unpack(v, p.field); }}
// clang-format on

Value Pack(const std::string& s) {
  return Value{0, 0.0, s};
}
Value Pack(double d) {
  return Value{0, d, {}};
}
template <typename T>
Value Pack(T n) {
  return Value{static_cast<std::int64_t>(n), 0.0, {}};
}
void Unpack(const Value& v, std::string& s) {
  s = v.text;
}
void Unpack(const Value& v, double& d) {
  d = v.real;
}
template <typename T>
void Unpack(const Value& v, T& n) {
  n = static_cast<T>(v.number);
}

Value Int(std::int64_t n) {
  return Value{n, 0.0, {}};
}
Value Real(double d) {
  return Value{0, d, {}};
}
const Value kEmpty{};

// The values a schema gives the fields it lacks, in the order of the current record.
// activeFrom, activeTo and changesDay have no fixed value; the test fills them in.
std::vector<StoredField> Fields() {
  return {
      FIELD(kString, engineName, 1, 1, kEmpty),
      FIELD(kInt, engineId, 2, 29, Int(500)),
      FIELD(kInt, useAccountId, 2, 29, Int(0)),
      FIELD(kString, accountId, 2, 29, kEmpty),
      FIELD(kString, userName, 1, 29, kEmpty),
      FIELD(kString, domain, 1, 29, kEmpty),
      FIELD(kInt, state, 1, 29, Int(0)),
      FIELD(kString, password, 1, 29, kEmpty),
      FIELD(kInt, targetRank, 1, 29, Int(1)),
      FIELD(kDouble, bidMax, 1, 29, Real(0.0)),
      FIELD(kDouble, bidMin, 4, 29, Real(0.05)),
      FIELD(kInt, bidMinEnabled, 5, 29, Int(0)),
      FIELD(kString, keyword, 1, 29, kEmpty),
      FIELD(kInt, primaryEnabled, 1, 29, Int(1)),
      FIELD(kInt, primaryHours, 1, 29, Int(1)),
      FIELD(kInt, primaryMinutes, 1, 29, Int(0)),
      FIELD(kInt, primaryReserved, 1, 29, Int(0)),
      FIELD(kInt, gapSurfingEnabled, 1, 29, Int(0)),
      FIELD(kInt, rankRange, 1, 29, Int(1)),
      FIELD(kInt, formOptionIndex, 1, 29, Int(0)),
      FIELD(kString, comment, 3, 29, kEmpty),
      FIELD(kInt, allDay, 6, 29, Int(1)),
      FIELD(kTime, activeFrom, 6, 29, kEmpty),
      FIELD(kTime, activeTo, 6, 29, kEmpty),
      FIELD(kInt, secondaryEnabled, 6, 29, Int(0)),
      FIELD(kInt, secondaryHours, 6, 29, Int(8)),
      FIELD(kInt, secondaryMinutes, 6, 29, Int(0)),
      FIELD(kInt, secondaryTargetRank, 6, 29, Int(10)),
      FIELD(kDouble, secondaryBidMax, 6, 29, Real(0.05)),
      FIELD(kByte, activeDays, 6, 29, Int(127)),
      FIELD(kDouble, minimumGap, 7, 29, Real(0.01)),
      FIELD(kInt, dropBackEnabled, 8, 29, Int(0)),
      FIELD(kInt, dropBackRank, 8, 29, Int(10)),
      FIELD(kInt, changesToday, 9, 29, Int(0)),
      FIELD(kTimeRecord, changesDay, 9, 29, kEmpty),
      FIELD(kInt, watchdogEnabled, 10, 29, Int(0)),
      FIELD(kInt, watchdogHours, 10, 29, Int(1)),
      FIELD(kInt, watchdogMinutes, 10, 29, Int(0)),
      FIELD(kInt, keywordIdValid, 11, 29, Int(0)),
      FIELD(kString, keywordId, 11, 29, kEmpty),
      FIELD(kInt, fullUrlMatch, 15, 29, Int(0)),
      FIELD(kInt, bidPadEnabled, 16, 29, Int(0)),
      FIELD(kDouble, bidPad, 16, 29, Real(0.01)),
      FIELD(kInt, strategy, 17, 29, Int(0)),
      FIELD(kString, category, 18, 29, kEmpty),
      FIELD(kString, categoryId, 18, 29, kEmpty),
      FIELD(kString, campaignId, 24, 29, kEmpty),
      FIELD(kString, campaignName, 24, 29, kEmpty),
      FIELD(kString, adGroupId, 24, 29, kEmpty),
      FIELD(kString, adGroupName, 24, 29, kEmpty),
      FIELD(kInt, relativeEnabled, 19, 29, Int(0)),
      FIELD(kString, relativeDomain, 19, 29, kEmpty),
      FIELD(kInt, relativeAbove, 19, 29, Int(1)),
      FIELD(kString, developerToken, 24, 29, kEmpty),
      FIELD(kInt, offerType, 20, 29, Int(0)),
      FIELD(kInt, advancedMatch, 20, 29, Int(0)),
      FIELD(kInt, reservedOption, 20, 29, Int(1)),
      FIELD(kDouble, reservedRateA, 20, 29, Real(0.1)),
      FIELD(kDouble, reservedRateB, 20, 29, Real(0.1)),
      FIELD(kInt, startDelayEnabled, 21, 29, Int(0)),
      FIELD(kInt, startDelayHours, 21, 29, Int(0)),
      FIELD(kInt, startDelayMinutes, 21, 29, Int(0)),
      FIELD(kString, note, 22, 29, kEmpty),
      FIELD(kString, clientUserName, 24, 29, kEmpty),
      FIELD(kString, keywordType, 25, 29, kEmpty),
      FIELD(kInt, dayRange, 25, 29, Int(7)),
      FIELD(kString, accountName, 28, 29, kEmpty),
      FIELD(kString, masterAccountId, 28, 29, kEmpty),
      FIELD(kInt, autotune, 29, 29, Int(0)),
  };
}

void Put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Transformed(std::string bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(bytes[i] ^ ((i + 84) * n));
  return bytes;
}

// Sample texts: ASCII, with a Windows-1252 letter, and with a letter only UTF-16 holds.
// `bytes` is the 8-bit form, empty where the text needs UTF-16.
struct SampleText {
  std::string text;
  std::string bytes;
};
SampleText SampleString(int k) {
  std::string base = "v" + std::to_string(k);
  switch (k % 3) {
    case 0:
      return {base + "\xC3\xA9", base + "\xE9"};  // é
    case 1:
      return {base + "\xCE\xA9", ""};  // Ω
    default:
      return {base, base};
  }
}

std::string StoredString(const SampleText& s) {
  std::string out;
  if (!s.bytes.empty()) {
    out += static_cast<char>(s.bytes.size());
    return out + s.bytes;
  }
  // The UTF-16 form: FF FE FF, the length in units, the units.
  std::u16string units(s.text.begin(), s.text.end() - 2);
  units += u'\u03A9';
  out += "\xFF\xFE\xFF";
  out += static_cast<char>(units.size());
  for (char16_t u : units) Put(out, u, 2);
  return out;
}

// Distinct values for every field: field k gets numbers from k, texts from SampleString.
// Times are in 2001, within daylight saving in the test's time zone.
Value Sample(const StoredField& f, int k) {
  switch (f.form) {
    case Form::kDouble:
      return Real(k + 0.25);
    case Form::kString:
      return Value{0, 0.0,
                   std::string(f.name) == "password" ? "p\xC3\xA4ss" : SampleString(k).text};
    case Form::kTime:
    case Form::kTimeRecord:
      return Int(1000000000 + 3600 * k);
    case Form::kByte:
      return Int(0x40 + k);
    default:
      // The hours and minutes of the schedule, the ranks and the statistics span come in
      // held to their ranges (from 0 to 24 at least).
      for (const char* ending : {"Hours", "Minutes", "Rank", "rankRange", "dayRange"})
        if (std::string_view(f.name).ends_with(ending)) return Int(1 + k % 20);
      return Int(1000 + k);
  }
}

// One record of `schema`, holding Sample(field k) for every field it has.
std::string OldRecord(int schema) {
  std::vector<StoredField> fields = Fields();
  std::string out;
  for (int k = 0; k < static_cast<int>(fields.size()); ++k) {
    const StoredField& f = fields[k];
    if (schema < f.since || schema > f.until) continue;
    Value v = Sample(f, k);
    std::string name = f.name;
    if ((name == "activeFrom" || name == "activeTo") && schema == 13) {
      if (name == "activeFrom") out += std::string(16, '\xAB');
      continue;
    }
    switch (f.form) {
      case Form::kInt:
        Put(out, static_cast<std::uint32_t>(v.number), 4);
        break;
      case Form::kDouble:
        Put(out, std::bit_cast<std::uint64_t>(v.real), 8);
        break;
      case Form::kByte:
        Put(out, v.number, 1);
        break;
      case Form::kTime:
        Put(out, v.number, 8);
        break;
      case Form::kTimeRecord:
        Put(out, 0x8000000A, 4);
        Put(out, v.number, 8);
        break;
      case Form::kString:
        if (name == "password") {
          std::string bytes = "p\xE4ss";
          if (schema <= 25) bytes = Transformed(bytes);
          out += static_cast<char>(bytes.size()) + bytes;
        } else {
          out += StoredString(SampleString(k));
        }
        break;
    }
    // Schemas 20 to 22 hold two int32 and two doubles after offerType.
    if (name == "offerType" && schema >= 20 && schema <= 22) out += std::string(24, '\x5A');
  }
  return out;
}

class BumpRecordTest : public ::testing::Test {
 protected:
  ScopedProfile profile_;
  ScopedEnv tz_{"TZ", "EST5EDT"};
  platform::ScopedClock clock_{[] { return std::time_t{1700000000}; }};
};

TEST_F(BumpRecordTest, EverySchemaReadsItsFieldsAndGivesTheRestTheirValues) {
  std::vector<StoredField> fields = Fields();
  for (int schema = 1; schema <= 29; ++schema) {
    SCOPED_TRACE("schema " + std::to_string(schema));
    std::string bytes = OldRecord(schema);
    ArchiveReader in(bytes);
    Probe item;
    item.targetRank = 33;
    item.currentTargetRank = 44;
    BumpRecord::Read(in, schema, item);
    EXPECT_EQ(in.Remaining(), 0u) << "the record's length";
    for (int k = 0; k < static_cast<int>(fields.size()); ++k) {
      const StoredField& f = fields[k];
      std::string name = f.name;
      Value expected = f.absent;
      if (schema >= f.since && schema <= f.until) {
        expected = Sample(f, k);
        // Schemas 14 to 23 hold the wall clock in UTC; it becomes the same wall clock in
        // local standard time (EST, UTC-5), daylight saving or not.
        if (f.form == Form::kTime && schema >= 14 && schema <= 23) expected.number += 5 * 3600;
        if (f.form == Form::kTime && schema == 13) expected = f.absent;
      }
      if (name == "activeFrom" && expected.number == 0) expected = Int(Local(1984, 12, 2, 8, 0, 0));
      if (name == "activeTo" && expected.number == 0) expected = Int(Local(1984, 12, 2, 16, 0, 0));
      if (name == "changesDay" && expected.number == 0) expected = Int(1700000000);
      EXPECT_EQ(Show(f.form, f.get(item)), Show(f.form, expected)) << name;
    }
    EXPECT_EQ(item.currentTargetRank, item.targetRank);
  }
}

TEST_F(BumpRecordTest, CurrentRecordHoldsEveryFieldInPlaceAndReadsBack) {
  std::vector<StoredField> fields = Fields();
  Probe item;
  for (int k = 0; k < static_cast<int>(fields.size()); ++k)
    if (fields[k].until == 29) fields[k].set(item, Sample(fields[k], k));
  ArchiveWriter out;
  BumpRecord::Write(out, item);
  EXPECT_EQ(out.Buffer(), OldRecord(29)) << "the layout of the current record";

  ArchiveReader in(out.Buffer());
  Probe back;
  BumpRecord::Read(in, BumpRecord::kSchema, back);
  for (const StoredField& f : fields)
    EXPECT_EQ(Show(f.form, f.get(back)), Show(f.form, f.get(item))) << f.name;
  EXPECT_EQ(back.currentTargetRank, item.targetRank);
}

TEST_F(BumpRecordTest, AmountsComeInWithinTheOneRangeOfEveryAmount) {
  // Stored by another program or an older sheet: every amount outside the range comes in
  // as the nearest amount in it, one in range as it was.
  struct Case {
    double stored;
    double read;
  };
  const Case cases[] = {
      {99999999999.0, platform::kMaxAmount}, {platform::kMaxAmount, platform::kMaxAmount},
      {-5.0, 0.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0},
      {std::numeric_limits<double>::infinity(), platform::kMaxAmount}, {0.37, 0.37},
  };
  for (const Case& c : cases) {
    Probe item;
    item.bidMax = item.bidMin = item.secondaryBidMax = item.minimumGap = item.bidPad =
        item.reservedRateA = item.reservedRateB = c.stored;
    ArchiveWriter out;
    BumpRecord::Write(out, item);
    ArchiveReader in(out.Buffer());
    Probe back;
    BumpRecord::Read(in, BumpRecord::kSchema, back);
    for (double amount : {back.bidMax, back.bidMin, back.secondaryBidMax, back.minimumGap,
                          back.bidPad, back.reservedRateA, back.reservedRateB})
      EXPECT_EQ(amount, c.read) << c.stored;
  }
}

// The numbers of a record that the program computes with, each with its range (from 0):
// the schedule settings the countdowns are counted from, the ranks and the statistics span.
struct RangedField {
  const char* name;
  int& (*field)(Probe&);
  int max;
};
constexpr RangedField kRangedFields[] = {
    {"primary hours", [](Probe& p) -> int& { return p.primaryHours; }, kMaxPrimaryHours},
    {"primary minutes", [](Probe& p) -> int& { return p.primaryMinutes; }, kMaxScheduleMinutes},
    {"secondary hours", [](Probe& p) -> int& { return p.secondaryHours; }, kMaxSecondaryHours},
    {"secondary minutes", [](Probe& p) -> int& { return p.secondaryMinutes; }, kMaxScheduleMinutes},
    {"start delay hours", [](Probe& p) -> int& { return p.startDelayHours; }, kMaxStartDelayHours},
    {"start delay minutes", [](Probe& p) -> int& { return p.startDelayMinutes; },
     kMaxScheduleMinutes},
    {"watchdog hours", [](Probe& p) -> int& { return p.watchdogHours; }, kMaxWatchdogHours},
    {"watchdog minutes", [](Probe& p) -> int& { return p.watchdogMinutes; }, kMaxScheduleMinutes},
    {"target rank", [](Probe& p) -> int& { return p.targetRank; }, kMaxRank},
    {"rank range", [](Probe& p) -> int& { return p.rankRange; }, kMaxRank},
    {"secondary target rank", [](Probe& p) -> int& { return p.secondaryTargetRank; }, kMaxRank},
    {"drop back rank", [](Probe& p) -> int& { return p.dropBackRank; }, kMaxRank},
    {"day range", [](Probe& p) -> int& { return p.dayRange; }, kMaxStatisticsDays},
};

TEST_F(BumpRecordTest, NumbersComeInWithinTheRangesOfTheSheet) {
  // Each value outside its range comes in as the nearest value in it; a value within it
  // as it was, so that the record is written again byte for byte. The other settings of
  // the record are untouched.
  for (const RangedField& f : kRangedFields) {
    for (int stored : {INT_MIN, -1, 0, 7, f.max, f.max + 1, INT_MAX}) {
      SCOPED_TRACE(::testing::Message() << f.name << " " << stored);
      Probe item;
      for (const RangedField& other : kRangedFields) other.field(item) = 3;
      f.field(item) = stored;
      ArchiveWriter out;
      BumpRecord::Write(out, item);
      ArchiveReader in(out.Buffer());
      Probe back;
      BumpRecord::Read(in, BumpRecord::kSchema, back);
      for (const RangedField& other : kRangedFields)
        EXPECT_EQ(other.field(back), &other == &f ? std::clamp(stored, 0, f.max) : 3) << other.name;
      EXPECT_EQ(back.currentTargetRank, back.targetRank);
      f.field(item) = std::clamp(stored, 0, f.max);
      ArchiveWriter expected;
      BumpRecord::Write(expected, item);
      ArchiveWriter again;
      BumpRecord::Write(again, back);
      EXPECT_EQ(again.Buffer(), expected.Buffer());
    }
  }
  // The short record of an unknown schema holds the primary interval.
  for (const auto& [hours, minutes, readHours, readMinutes] :
       {std::tuple{INT_MAX, INT_MIN, kMaxPrimaryHours, 0}, std::tuple{-1, 60, 0, 59},
        std::tuple{168, 59, 168, 59}}) {
    std::string bytes = "\x06Google\x04user\x07shop.de";
    Put(bytes, 1, 4);  // state
    bytes += "\x02pw";
    Put(bytes, 3, 4);                                  // targetRank
    Put(bytes, std::bit_cast<std::uint64_t>(1.5), 8);  // bidMax
    bytes += "\x05shoes";
    Put(bytes, 1, 4);  // primaryEnabled
    Put(bytes, static_cast<std::uint32_t>(hours), 4);
    Put(bytes, static_cast<std::uint32_t>(minutes), 4);
    Put(bytes, 0, 4);  // primaryReserved
    ArchiveReader in(bytes);
    Probe item;
    BumpRecord::Read(in, 30, item);
    EXPECT_EQ(item.primaryHours, readHours) << hours;
    EXPECT_EQ(item.primaryMinutes, readMinutes) << minutes;
  }
  // The count of today's changes has no range of its own: the largest one stays.
  Probe item;
  item.changesToday = INT_MAX;
  item.changesDay = platform::Now();
  ArchiveWriter out;
  BumpRecord::Write(out, item);
  ArchiveReader in(out.Buffer());
  Probe back;
  BumpRecord::Read(in, BumpRecord::kSchema, back);
  back.CountChangeOfAnyRun();
  EXPECT_EQ(back.changesToday, INT_MAX);
}

TEST_F(BumpRecordTest, PasswordTransformIsItsOwnInverse) {
  EXPECT_EQ(BumpRecord::TransformPassword("abc"), "\x9D\x9D\x61");
  EXPECT_EQ(BumpRecord::TransformPassword("\x9D\x9D\x61"), "abc");
  EXPECT_EQ(BumpRecord::TransformPassword(""), "");
  // The bytes of a schema-25 record read as schema 26: the password stays as stored.
  std::string bytes = OldRecord(25);
  ArchiveReader in(bytes);
  Probe item;
  BumpRecord::Read(in, 26, item);
  EXPECT_EQ(item.password, platform::LegacyToUtf8(Transformed("p\xE4ss")));
}

TEST_F(BumpRecordTest, UnknownSchemaReadsTheShortRecordOnly) {
  for (int schema : {0, 30, 65535}) {
    SCOPED_TRACE(schema);
    std::string bytes;
    bytes += "\x06Google";                             // engineName
    bytes += "\x04user";                               // userName
    bytes += "\x07shop.de";                            // domain
    Put(bytes, 1, 4);                                  // state
    bytes += "\x02pw";                                 // password, as stored
    Put(bytes, 3, 4);                                  // targetRank
    Put(bytes, std::bit_cast<std::uint64_t>(1.5), 8);  // bidMax
    bytes += "\x05shoes";                              // keyword
    Put(bytes, 0, 4);                                  // primaryEnabled
    Put(bytes, 2, 4);                                  // primaryHours
    Put(bytes, 30, 4);                                 // primaryMinutes
    Put(bytes, 9, 4);                                  // primaryReserved
    ArchiveReader in(bytes);
    Probe item;
    BumpRecord::Read(in, schema, item);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(item.engineName, "Google");
    EXPECT_EQ(item.password, "pw");
    EXPECT_EQ(item.keyword, "shoes");
    EXPECT_EQ(item.primaryReserved, 9);
    EXPECT_EQ(item.currentTargetRank, 3);
    // Nothing else is set: a new item's values stay.
    EXPECT_EQ(item.engineId, 2);
    EXPECT_EQ(item.autotune, 1);
  }
}

TEST_F(BumpRecordTest, ActivePeriodOutsideTheCalendarKeepsTheDefault) {
  for (std::int64_t stored : {std::int64_t{-1}, std::int64_t{1} << 62}) {
    std::string bytes = OldRecord(14);
    std::string sample;
    Put(sample, 1000000000 + 3600 * 22, 8);
    std::size_t at = bytes.find(sample);
    ASSERT_NE(at, std::string::npos);
    std::string value;
    Put(value, static_cast<std::uint64_t>(stored), 8);
    bytes.replace(at, 8, value);
    ArchiveReader in(bytes);
    Probe item;
    BumpRecord::Read(in, 14, item);
    EXPECT_EQ(item.activeFrom, Local(1984, 12, 2, 8, 0, 0));
  }
}

}  // namespace
}  // namespace halvory
