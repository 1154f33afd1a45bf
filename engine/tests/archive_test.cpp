// The byte layer of bid documents: string prefixes, UTF-16 text, time records, counts
// and object tags, and input that lies about its lengths and indices.

#include "engine/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace halvory {
namespace {

using Kind = ArchiveError::Kind;

// Builds a byte string from integers, each cut to one char, so that tables can spell bytes above
// 0x7F.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Runs the writer steps and returns everything they wrote, so that the expected bytes are compared
// whole.
std::string Written(const std::function<void(ArchiveWriter&)>& write) {
  ArchiveWriter out;
  write(out);
  return out.Buffer();
}

// Returns the kind of the ArchiveError the reads throw. If the reads end without throwing, the
// test is marked failed and kGeneric is returned, so a case expecting kGeneric still fails when
// nothing is thrown.
Kind FailureOf(ArchiveReader& in, const std::function<void(ArchiveReader&)>& read) {
  try {
    read(in);
  } catch (const ArchiveError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no failure";
  return Kind::kGeneric;
}

Kind FailureOf(const std::string& bytes, const std::function<void(ArchiveReader&)>& read) {
  ArchiveReader in(bytes);
  return FailureOf(in, read);
}

TEST(ArchiveTest, StringLengthPrefixesFollowTheLength) {
  struct Case {
    std::size_t length;
    std::string prefix;
  } cases[] = {
      {0, Bytes({0x00})},
      {254, Bytes({0xFE})},
      {255, Bytes({0xFF, 0xFF, 0x00})},
      {65533, Bytes({0xFF, 0xFD, 0xFF})},
      {65534, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
  };
  // Lengths below 255 take one byte. From 255, a 0xFF byte is followed by a 16-bit little-endian
  // length, so 255 gives FF FF 00 and 65533 gives FF FD FF. For 65534, 0xFF and 0xFFFF are
  // followed by a 32-bit length, FE FF 00 00.
  for (const Case& c : cases) {
    std::string text(c.length, 'x');
    std::string bytes = Written([&](ArchiveWriter& out) { out.WriteString(text); });
    EXPECT_EQ(bytes, c.prefix + text) << c.length;
    ArchiveReader in(bytes);
    EXPECT_EQ(in.ReadString(), text) << c.length;
    EXPECT_EQ(in.Remaining(), 0u);
  }
  // A 32-bit length read in its 64-bit form.
  std::string big =
      Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0, 0, 0, 0}) + "abc";
  // Here 0xFF, 0xFFFF and 0xFFFFFFFF each lead to the next wider form, ending in an 8-byte length
  // of 3, and the reader must follow the whole chain.
  ArchiveReader in(big);
  EXPECT_EQ(in.ReadString(), "abc");
}

TEST(ArchiveTest, TextIsWindows1252WhereItFitsElseUtf16) {
  struct Case {
    std::string text;   // UTF-8
    std::string bytes;  // as stored
  } cases[] = {
      {"caf\xC3\xA9 \xE2\x82\xAC", Bytes({6, 'c', 'a', 'f', 0xE9, ' ', 0x80})},
      // Omega has no Windows-1252 byte.
      {"a\xCE\xA9", Bytes({0xFF, 0xFE, 0xFF, 2, 'a', 0, 0xA9, 0x03})},
      // "Ã©" in Windows-1252 is C3 A9, which would read back as "é".
      {"\xC3\x83\xC2\xA9", Bytes({0xFF, 0xFE, 0xFF, 2, 0xC3, 0, 0xA9, 0})},
      {std::string("a\0b", 3), Bytes({3, 'a', 0, 'b'})},
  };
  // Each text must write exactly its bytes and read back to the same UTF-8. The UTF-16 form begins
  // FF FE FF and then gives a count of 16-bit units, so "a" plus omega has a count of 2.
  for (const Case& c : cases) {
    EXPECT_EQ(Written([&](ArchiveWriter& out) { out.WriteString(c.text); }), c.bytes);
    ArchiveReader in(c.bytes);
    EXPECT_EQ(in.ReadString(), c.text);
  }
  // 8-bit text that is valid UTF-8 is taken as UTF-8.
  std::string utf8Bytes = Bytes({2, 0xC3, 0xA9});
  ArchiveReader utf8(utf8Bytes);
  EXPECT_EQ(utf8.ReadString(), "\xC3\xA9");
  // A UTF-16 length in its 16-bit form (300 units), and a surrogate pair.
  std::string wide = Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01});
  for (int i = 0; i < 150; ++i) wide += Bytes({0x3D, 0xD8, 0x00, 0xDE});  // U+1F600
  // The unit count 0x012C is 300, because each of the 150 surrogate pairs takes two units. The
  // reader must join each pair into one four-byte UTF-8 character and use up the input exactly.
  ArchiveReader in(wide);
  std::string expected;
  for (int i = 0; i < 150; ++i) expected += "\xF0\x9F\x98\x80";
  EXPECT_EQ(in.ReadString(), expected);
  EXPECT_EQ(in.Remaining(), 0u);
}

TEST(ArchiveTest, TimeRecordWithAndWithoutMarker) {
  // The writer puts a four-byte marker before a 64-bit little-endian time. The value 5000000000 is
  // 0x12A05F200, which does not fit in 32 bits.
  std::string bytes = Written([](ArchiveWriter& out) { out.WriteTimeRecord(5000000000); });
  EXPECT_EQ(bytes, Bytes({0x0A, 0, 0, 0x80, 0x00, 0xF2, 0x05, 0x2A, 0x01, 0, 0, 0}));
  auto read = [](const std::string& stored) { return ArchiveReader(stored).ReadTimeRecord(); };
  EXPECT_EQ(read(bytes), 5000000000);
  // A bare 32-bit time, sign-extended.
  EXPECT_EQ(read(Bytes({0xFF, 0xFF, 0xFF, 0xFF})), -1);
  // As with FF FF FF FF giving -1, a bare value with its top bit set comes back negative, so the
  // expected value is cast to int32_t.
  EXPECT_EQ(read(Bytes({0x00, 0x5E, 0xD0, 0xB2})), static_cast<std::int32_t>(0xB2D05E00));
}

TEST(ArchiveTest, CountTakesFourBytesFrom65535) {
  // Counts up to 65534 take two little-endian bytes. The value 65535 is itself the escape 0xFFFF
  // and is followed by the count in four bytes.
  EXPECT_EQ(Written([](ArchiveWriter& out) { out.WriteCount(65534); }), Bytes({0xFE, 0xFF}));
  std::string big = Written([](ArchiveWriter& out) { out.WriteCount(65535); });
  EXPECT_EQ(big, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
  ArchiveReader in(big);
  EXPECT_EQ(in.ReadCount(), 65535u);
}

TEST(ArchiveTest, ObjectTagsNameClassesAndObjectsReadBefore) {
  // A new-class record is 0xFFFF, then the schema 29 and the name length 4 as 16-bit values, then
  // the name.
  std::string classRecord = Bytes({0xFF, 0xFF, 29, 0, 4, 0, 'B', 'u', 'm', 'p'});
  std::string bytes = Written([](ArchiveWriter& out) {
    out.WriteNewObjectTag("Bump", 29);
    out.WriteNewObjectTag("Bump", 29);
  });
  // The second write of the same class is only a class reference, 0x8001. The high bit marks a
  // class, and 1 is the index the class record took.
  EXPECT_EQ(bytes, classRecord + Bytes({0x01, 0x80}));

  // New class (index 1) with object 2, null, class reference with object 3, object 2
  // again, and the long forms of a class reference (object 4) and an object reference.
  std::string tags = classRecord + Bytes({0, 0, 0x01, 0x80, 0x02, 0x00}) +
                     Bytes({0xFF, 0x7F, 0x01, 0, 0, 0x80, 0xFF, 0x7F, 0x03, 0, 0, 0});
  // Indices count classes and objects together. The class takes 1 and its first object 2. 0x0000
  // is a null tag, 0x8001 makes object 3, and 0x0002 refers back to object 2. 0x7FFF escapes to
  // 32-bit forms: 0x80000001 makes object 4 and 0x00000003 names object 3.
  ArchiveReader in(tags);
  ObjectTag first = in.ReadObjectTag("Bump");
  EXPECT_EQ(first.kind, ObjectTag::Kind::kNew);
  EXPECT_EQ(first.schema, 29);
  EXPECT_EQ(first.index, 2u);
  EXPECT_EQ(in.ReadObjectTag("Bump").kind, ObjectTag::Kind::kNull);
  ObjectTag second = in.ReadObjectTag("Bump");
  EXPECT_EQ(second.kind, ObjectTag::Kind::kNew);
  EXPECT_EQ(second.index, 3u);
  ObjectTag again = in.ReadObjectTag("Bump");
  EXPECT_EQ(again.kind, ObjectTag::Kind::kReference);
  EXPECT_EQ(again.index, 2u);
  EXPECT_EQ(in.ReadObjectTag("Bump").index, 4u);
  ObjectTag longReference = in.ReadObjectTag("Bump");
  EXPECT_EQ(longReference.kind, ObjectTag::Kind::kReference);
  EXPECT_EQ(longReference.index, 3u);
}

TEST(ArchiveTest, LyingLengthsAndIndicesFailCleanly) {
  std::string classRecord = Bytes({0xFF, 0xFF, 29, 0, 4, 0, 'B', 'u', 'm', 'p'});
  auto tag = [](ArchiveReader& in) { in.ReadObjectTag("Bump"); };
  auto twoTags = [](ArchiveReader& in) {
    in.ReadObjectTag("Bump");
    in.ReadObjectTag("Bump");
  };
  auto string = [](ArchiveReader& in) { in.ReadString(); };
  // Every malformed input must end in an ArchiveError of the named kind, not in a read past the
  // data or in an index that no earlier tag made. Two tags are read where a class record must come
  // first.
  struct Case {
    const char* what;
    std::string bytes;
    std::function<void(ArchiveReader&)> read;
    Kind kind;
  } cases[] = {
      {"class reference before any class", Bytes({0x01, 0x80}), tag, Kind::kBadIndex},
      {"class index 0", classRecord + Bytes({0x00, 0x80}), twoTags, Kind::kBadIndex},
      {"unread class index", classRecord + Bytes({0x03, 0x80}), twoTags, Kind::kBadIndex},
      {"object index used as a class", classRecord + Bytes({0x02, 0x80}), twoTags, Kind::kBadIndex},
      {"class index used as an object", classRecord + Bytes({0x01, 0x00}), twoTags,
       Kind::kBadIndex},
      {"object not yet read", classRecord + Bytes({0x05, 0x00}), twoTags, Kind::kBadIndex},
      {"long object index not yet read", classRecord + Bytes({0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F}),
       twoTags, Kind::kBadIndex},
      {"another class", Bytes({0xFF, 0xFF, 29, 0, 4, 0, 'B', 'u', 'm', 'q'}), tag, Kind::kBadClass},
      {"class name of 64 bytes", Bytes({0xFF, 0xFF, 29, 0, 64, 0}) + std::string(64, 'B'), tag,
       Kind::kBadClass},
      {"class name cut short", Bytes({0xFF, 0xFF, 29, 0, 4, 0, 'B', 'u'}), tag, Kind::kEndOfFile},
      {"string longer than the data", Bytes({0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0x7F, 'a'}),
       string, Kind::kEndOfFile},
      {"UTF-16 string longer than the data",
       Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 'a', 0}), string,
       Kind::kEndOfFile},
      {"64-bit length of 2^31",
       Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0, 0, 0, 0}), string,
       Kind::kGeneric},
      {"64-bit length beyond 2^63",
       Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x80}), string,
       Kind::kGeneric},
      {"prefix cut short", Bytes({0xFF, 0xFF}), string, Kind::kEndOfFile},
      {"time record cut short", Bytes({0x0A, 0, 0, 0x80, 1, 2}),
       [](ArchiveReader& in) { in.ReadTimeRecord(); }, Kind::kEndOfFile},
  };
  // Each case reads its own bytes. A read that does not throw, or throws another kind, fails with
  // the case's description.
  for (const Case& c : cases) EXPECT_EQ(FailureOf(c.bytes, c.read), c.kind) << c.what;
}

TEST(ArchiveTest, ASourceIsReadAWindowAtATime) {
  // Values of every shape, past the end of several windows; one text is longer than a
  // window, and reads end at every kind of boundary.
  std::vector<std::string> texts = {"", "short", std::string(300, 'p'), "caf\xC3\xA9",
                                    "a\xCE\xA9", std::string(3 << 20, 'L')};
  // One large buffer of strings, 32-bit ints and doubles, with a 3 MiB string after value 90000,
  // is read twice: once from memory and once through a source. Every value must agree.
  ArchiveWriter out;
  constexpr int kValues = 150000;
  constexpr int kLongAt = 90000;
  for (int i = 0; i < kValues; ++i) {
    // The index i % 5 never reaches the long text, and the number suffix makes every string
    // differ.
    out.WriteString(texts[i % 5] + std::to_string(i));
    out.WriteI32(i);
    out.WriteDouble(i / 4.0);
    if (i == kLongAt) out.WriteString(texts[5]);
  }
  const std::string bytes = out.Buffer();
  std::size_t largestAsk = 0;
  // The source hands out at most 4099 bytes per call and stops at upTo, which may be short of the
  // size the reader was given. largestAsk records the biggest request the reader makes.
  auto sourceOf = [&largestAsk](const std::string& data, std::size_t upTo) {
    return [&data, &largestAsk, upTo, at = std::size_t{0}](char* into, std::size_t count) mutable {
      largestAsk = std::max(largestAsk, count);
      std::size_t n = std::min({count, upTo - at, std::size_t{4099}});
      std::memcpy(into, data.data() + at, n);
      at += n;
      return n;
    };
  };
  ArchiveReader whole(bytes);
  ArchiveReader streamed(sourceOf(bytes, bytes.size()), bytes.size());
  EXPECT_EQ(streamed.Remaining(), bytes.size());
  for (int i = 0; i < kValues; ++i) {
    std::string into = "old";
    // Odd values go through the overload that reads into a string already holding "old", which
    // must be replaced, not appended to.
    if (i % 2)
      streamed.ReadString(into);
    else
      into = streamed.ReadString();
    ASSERT_EQ(into, whole.ReadString()) << i;
    ASSERT_EQ(streamed.ReadI32(), whole.ReadI32()) << i;
    ASSERT_EQ(streamed.ReadDouble(), whole.ReadDouble()) << i;
    if (i == kLongAt) {
      EXPECT_EQ(streamed.ReadString(), whole.ReadString());
    }
  }
  EXPECT_EQ(streamed.Remaining(), 0u);
  EXPECT_TRUE(streamed.AtEnd());

  // A source that ends before the size it gave, and a length beyond that size, which is
  // refused before a window is made for it.
  ArchiveReader cut(sourceOf(bytes, bytes.size() / 2), bytes.size());
  // With only half the data behind the full size, the reads must end in kEndOfFile.
  EXPECT_EQ(FailureOf(cut,
                      [](ArchiveReader& in) {
                        for (int i = 0; i < kValues; ++i) {
                          in.ReadString();
                          in.ReadI32();
                          in.ReadDouble();
                          if (i == kLongAt) in.ReadString();
                        }
                      }),
            Kind::kEndOfFile);
  // The prefix claims a length of 0x7FFFFFF0 with one byte behind it. The reader must fail at the
  // end of the data without ever asking the source for more than 1 MiB in one call.
  const std::string lying = Bytes({0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0x7F, 'a'});
  largestAsk = 0;
  ArchiveReader liar(sourceOf(lying, lying.size()), lying.size());
  EXPECT_EQ(FailureOf(liar, [](ArchiveReader& in) { in.ReadString(); }), Kind::kEndOfFile);
  EXPECT_LE(largestAsk, std::size_t{1} << 20);
}

}  // namespace
}  // namespace halvory
