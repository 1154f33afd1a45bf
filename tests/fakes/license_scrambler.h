#pragma once
// The test side of the license key's keyed stream scrambling: makes the hexadecimal text
// that the program's unscrambler turns back into the given bytes. It draws its own RC4
// keystream, so it shares no code with the program's decoder.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvory::fakes {

// Scrambles bytes the way the decoder undoes it: per byte 2R keystream bytes (first and
// second of each round), v := byte xor chain xor first[0], plus second[0]; then for each
// further round xor first[k], plus second[k]; two upper-case digits; chain xor= byte. The
// chain starts as the first keystream byte.
class Scrambler {
 public:
  Scrambler(std::string_view key, int rounds) : rounds_(rounds) {
    for (int i = 0; i < 256; ++i) state_[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
      j = static_cast<std::uint8_t>(j + state_[i] + static_cast<std::uint8_t>(key[i % key.size()]));
      std::swap(state_[i], state_[j]);
    }
    chain_ = Next();
  }

  std::string Encode(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (char c : bytes) {
      const auto plain = static_cast<std::uint8_t>(c);
      std::vector<std::uint8_t> first(rounds_), second(rounds_);
      for (int k = 0; k < rounds_; ++k) {
        first[k] = Next();
        second[k] = Next();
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
  std::uint8_t Next() {
    i_ = static_cast<std::uint8_t>(i_ + 1);
    j_ = static_cast<std::uint8_t>(j_ + state_[i_]);
    std::swap(state_[i_], state_[j_]);
    return state_[static_cast<std::uint8_t>(state_[i_] + state_[j_])];
  }

  std::array<std::uint8_t, 256> state_{};
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
  int rounds_;
  std::uint8_t chain_ = 0;
};

}  // namespace halvory::fakes
