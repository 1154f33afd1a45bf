#pragma once
// The keyed stream unscrambler: turns a text of hexadecimal digits back into the bytes it
// was scrambled from. An RC4 keystream drawn from a key text feeds R rounds of
// subtraction and exclusive-or per byte, and a chaining byte carries each decoded byte
// into the next. The Yahoo web-services adapter keeps its license key in this form.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvory {

// The RC4 (ARCFOUR) keystream generator. Throws std::runtime_error "PRNG Not Initialized"
// when drawn from or reset before it is keyed.
class Arc4Prng {
 public:
  // Runs the key schedule; a key shorter than one byte throws
  // "Key Lenght should be at least 1". The next byte is the first of the keystream.
  void SetKey(std::string_view key);
  // Back to the first byte of the keystream of the current key.
  void Reset();
  std::uint8_t NextByte();

 private:
  void RequireKeyed() const;

  bool keyed_ = false;
  std::array<std::uint8_t, 256> schedule_{};  // the state right after keying
  std::array<std::uint8_t, 256> state_{};
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
};

// One decoder per key and round count; used by one thread at a time.
class CStreamXOR256 {
 public:
  // Throws "Number of Rounds should be at least 1" for rounds below 1, then
  // "Key Lenght should be at least 1" for an empty key.
  CStreamXOR256(std::string_view key, int rounds);

  // Starts the keystream and the chain over, as right after construction.
  void Reset();

  // The bytes of the digit pairs of `hex`: input length / 2 bytes, an odd last digit left
  // out (and nothing drawn for it). Each call goes on from where the previous one (or the
  // construction, or Reset) left the keystream and the chain. A digit counts as its code
  // minus '0' below 'A', else its code minus 55, so only 0-9 and A-F are proper digits.
  std::string Decode(std::string_view hex);

 private:
  Arc4Prng generator_;
  int rounds_;
  std::vector<std::uint8_t> firstDraw_;
  std::vector<std::uint8_t> secondDraw_;
  std::uint8_t initialChain_ = 0;
  std::uint8_t chain_ = 0;
};

}  // namespace halvory
