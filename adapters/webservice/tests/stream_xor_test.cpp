// The keyed stream unscrambler: the RC4 keystream against published vectors, and the
// decoder against an encoder built the other way round.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/webservice/stream_xor.h"
#include "tests/fakes/license_scrambler.h"

namespace halvory {
namespace {

using fakes::Scrambler;

// The message of what `action` throws; empty when it throws nothing.
template <typename Action>
std::string ThrownText(Action action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

TEST(Arc4Prng, DrawsThePublishedKeystream) {
  struct Case {
    std::string_view key;
    std::string_view plain;
    std::vector<std::uint8_t> cipher;
  };
  const Case cases[] = {
      {"Key", "Plaintext", {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}},
      {"Wiki", "pedia", {0x10, 0x21, 0xBF, 0x04, 0x20}},
      {"Secret",
       "Attack at dawn",
       {0x45, 0xA0, 0x1F, 0x64, 0x5F, 0xC3, 0x5B, 0x38, 0x35, 0x52, 0x54, 0x4B, 0x9B, 0xF5}},
  };
  for (const Case& c : cases) {
    Arc4Prng prng;
    prng.SetKey(c.key);
    for (int pass = 0; pass < 2; ++pass) {  // the second pass after Reset
      for (std::size_t n = 0; n < c.plain.size(); ++n)
        EXPECT_EQ(static_cast<std::uint8_t>(c.plain[n]) ^ prng.NextByte(), c.cipher[n])
            << c.key << " byte " << n << " pass " << pass;
      prng.Reset();
    }
  }
  // RFC 6229: the 40-bit key 01 02 03 04 05, keystream from offset 0.
  Arc4Prng prng;
  prng.SetKey(std::string_view("\x01\x02\x03\x04\x05", 5));
  const std::uint8_t expected[] = {0xB2, 0x39, 0x63, 0x05, 0xF0, 0x3D, 0xC0, 0x27,
                                   0xCC, 0xC3, 0x52, 0x4A, 0x0A, 0x11, 0x18, 0xA8};
  for (std::uint8_t byte : expected) EXPECT_EQ(prng.NextByte(), byte);
}

TEST(Arc4Prng, RefusesUseBeforeKeyAndAnEmptyKey) {
  Arc4Prng prng;
  EXPECT_EQ(ThrownText([&] { prng.NextByte(); }), "PRNG Not Initialized");
  EXPECT_EQ(ThrownText([&] { prng.Reset(); }), "PRNG Not Initialized");
  EXPECT_EQ(ThrownText([&] { prng.SetKey(""); }), "Key Lenght should be at least 1");
  EXPECT_EQ(ThrownText([&] { prng.NextByte(); }), "PRNG Not Initialized");
}

TEST(CStreamXOR256, ChecksRoundsBeforeTheKey) {
  EXPECT_EQ(ThrownText([] { CStreamXOR256("", 0); }), "Number of Rounds should be at least 1");
  EXPECT_EQ(ThrownText([] { CStreamXOR256("Key", -3); }),
            "Number of Rounds should be at least 1");
  EXPECT_EQ(ThrownText([] { CStreamXOR256("", 1); }), "Key Lenght should be at least 1");
  EXPECT_EQ(ThrownText([] { CStreamXOR256("K", 1); }), "");
}

const std::string kAllBytes = [] {
  std::string bytes;
  for (int n = 0; n < 256; ++n) bytes += static_cast<char>(n);
  return bytes + "license-0042";
}();

TEST(CStreamXOR256, DecodesWhatTheScramblerMade) {
  for (int rounds : {1, 2, 9}) {
    for (std::string_view key : {"MoonRiverSlowly", "k"}) {
      const std::string hex = Scrambler(key, rounds).Encode(kAllBytes);
      ASSERT_EQ(hex.size(), 2 * kAllBytes.size());
      EXPECT_EQ(CStreamXOR256(key, rounds).Decode(hex), kAllBytes) << key << " R " << rounds;
      // A wrong key or round count gives other bytes.
      EXPECT_NE(CStreamXOR256(key, rounds + 1).Decode(hex), kAllBytes);
      EXPECT_NE(CStreamXOR256("other", rounds).Decode(hex), kAllBytes);
    }
  }
}

TEST(CStreamXOR256, ContinuesAcrossCallsAndStartsOverOnReset) {
  for (int rounds : {1, 9}) {
    const std::string hex = Scrambler("MoonRiverSlowly", rounds).Encode(kAllBytes);
    CStreamXOR256 decoder("MoonRiverSlowly", rounds);
    // Split at an odd digit count would drop a digit; split between pairs.
    const std::string head = decoder.Decode(std::string_view(hex).substr(0, 100));
    const std::string tail = decoder.Decode(std::string_view(hex).substr(100));
    EXPECT_EQ(head + tail, kAllBytes);

    decoder.Reset();
    EXPECT_EQ(decoder.Decode(hex), kAllBytes);
    decoder.Reset();
    decoder.Reset();
    EXPECT_EQ(decoder.Decode(hex.substr(0, 20)), kAllBytes.substr(0, 10));
  }
}

TEST(CStreamXOR256, EmptyAndOddInputDrawNothingForTheMissingPair) {
  const std::string hex = Scrambler("MoonRiverSlowly", 9).Encode("secret");
  CStreamXOR256 decoder("MoonRiverSlowly", 9);
  EXPECT_EQ(decoder.Decode(""), "");
  EXPECT_EQ(decoder.Decode(hex.substr(0, 5)), "se");  // the fifth digit is left out
  EXPECT_EQ(decoder.Decode(hex.substr(4)), "cret");
  EXPECT_EQ(decoder.Decode("7"), "");
}

TEST(CStreamXOR256, LowerCaseLettersCountAsTheirCodeMinus55) {
  // 'a' is worth 42: "0a" reads as 0x2A, and "a0" as 42 * 16 = 0x2A0, i.e. 0xA0.
  const auto fresh = [](std::string_view hex) { return CStreamXOR256("Key", 9).Decode(hex); };
  EXPECT_EQ(fresh("0a"), fresh("2A"));
  EXPECT_EQ(fresh("a0"), fresh("A0"));
  EXPECT_NE(fresh("0a"), fresh("0A"));
  EXPECT_EQ(fresh("0f"), fresh("2F"));
}

}  // namespace
}  // namespace halvory
