#pragma once
// The test side of the keyed stream unscrambler: makes the hexadecimal text that
// CStreamXOR256 turns back into the given bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/webservice/stream_xor.h"

namespace halvory::testing {

// Scrambles bytes the way the decoder undoes it: per byte 2R keystream bytes (first and
// second of each round), v := byte xor chain xor first[0], plus second[0]; then for each
// further round xor first[k], plus second[k]; two upper-case digits; chain xor= byte.
class Scrambler {
 public:
  Scrambler(std::string_view key, int rounds) : rounds_(rounds) {
    prng_.SetKey(key);
    chain_ = prng_.NextByte();
  }

  std::string Encode(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (char c : bytes) {
      const auto plain = static_cast<std::uint8_t>(c);
      std::vector<std::uint8_t> first(rounds_), second(rounds_);
      for (int k = 0; k < rounds_; ++k) {
        first[k] = prng_.NextByte();
        second[k] = prng_.NextByte();
      }
      auto v = static_cast<std::uint8_t>((plain ^ chain_ ^ first[0]) + second[0]);
      for (int k = 1; k < rounds_; ++k) v = static_cast<std::uint8_t>((v ^ first[k]) + second[k]);
      hex += kDigits[v >> 4];
      hex += kDigits[v & 15];
      chain_ ^= plain;
    }
    return hex;
  }

 private:
  Arc4Prng prng_;
  int rounds_;
  std::uint8_t chain_ = 0;
};

}  // namespace halvory::testing
