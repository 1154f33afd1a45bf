/*
 * Implements the RC4 keystream and the decoder built on it. SetKey builds a 256-byte permutation
 * once and keeps it, so Reset returns to the first keystream byte by copying it back. The decoder
 * keys the generator and takes one byte as the starting chain. For each output byte it draws two
 * bytes per round, undoes the rounds from last to first and folds the result into the chain.
 */
#include "adapters/webservice/stream_xor.h"

#include <stdexcept>
#include <utility>

namespace halvory {

namespace {

constexpr char kShortKey[] = "Key Lenght should be at least 1";

std::uint8_t DigitValue(char c) {
  const auto code = static_cast<std::uint8_t>(c);
  // '0' to '9' give 0 to 9 and 'A' (65) gives 10; any other character gives some other value,
  // which wraps in the eight-bit arithmetic.
  return static_cast<std::uint8_t>(code < 'A' ? code - '0' : code - 55);
}

}  // namespace

void Arc4Prng::SetKey(std::string_view key) {
  if (key.empty()) throw std::runtime_error(kShortKey);
  for (int n = 0; n < 256; ++n) schedule_[n] = static_cast<std::uint8_t>(n);
  std::uint8_t j = 0;
  for (std::size_t n = 0; n < 256; ++n) {
    // The key repeats cyclically over the 256 steps, and j wraps modulo 256 through its eight-bit
    // type.
    j = static_cast<std::uint8_t>(j + schedule_[n] + static_cast<std::uint8_t>(key[n % key.size()]));
    std::swap(schedule_[n], schedule_[j]);
  }
  keyed_ = true;
  Reset();
}

void Arc4Prng::RequireKeyed() const {
  if (!keyed_) throw std::runtime_error("PRNG Not Initialized");
}

void Arc4Prng::Reset() {
  RequireKeyed();
  state_ = schedule_;
  i_ = 0;
  j_ = 0;
}

std::uint8_t Arc4Prng::NextByte() {
  RequireKeyed();
  // i_ and j_ are eight-bit values, so they wrap at 256 without an explicit modulo; i_ advances
  // before the first draw.
  ++i_;
  j_ = static_cast<std::uint8_t>(j_ + state_[i_]);
  std::swap(state_[i_], state_[j_]);
  return state_[static_cast<std::uint8_t>(state_[i_] + state_[j_])];
}

CStreamXOR256::CStreamXOR256(std::string_view key, int rounds) : rounds_(rounds) {
  // Rounds are checked before the draw buffers are sized, so a negative count never reaches
  // resize.
  if (rounds < 1) throw std::runtime_error("Number of Rounds should be at least 1");
  firstDraw_.resize(static_cast<std::size_t>(rounds));
  secondDraw_.resize(static_cast<std::size_t>(rounds));
  if (key.empty()) throw std::runtime_error(kShortKey);
  generator_.SetKey(key);
  // The first keystream byte is used up as the chain's start, so Decode's first draw is the second
  // byte.
  initialChain_ = chain_ = generator_.NextByte();
}

void CStreamXOR256::Reset() {
  generator_.Reset();
  // Throws away the byte that construction took as the chain, which leaves the keystream where
  // Decode expects it.
  generator_.NextByte();
  chain_ = initialChain_;
}

std::string CStreamXOR256::Decode(std::string_view hex) {
  std::string out(hex.size() / 2, '\0');
  for (std::size_t n = 0; n < out.size(); ++n) {
    // All 2 × rounds bytes are drawn before any is used, because the rounds are undone in reverse
    // order.
    for (int k = 0; k < rounds_; ++k) {
      firstDraw_[k] = generator_.NextByte();
      secondDraw_[k] = generator_.NextByte();
    }
    auto v = static_cast<std::uint8_t>(DigitValue(hex[2 * n]) * 16 + DigitValue(hex[2 * n + 1]));
    for (int k = rounds_ - 1; k >= 1; --k)
      v = static_cast<std::uint8_t>(static_cast<std::uint8_t>(v - secondDraw_[k]) ^ firstDraw_[k]);
    v = static_cast<std::uint8_t>(static_cast<std::uint8_t>(v - secondDraw_[0]) ^ firstDraw_[0] ^
                                  chain_);
    out[n] = static_cast<char>(v);
    // The chain folds in every decoded byte by XOR, so each result depends on all the bytes
    // decoded before it in this stream.
    chain_ ^= v;
  }
  return out;
}

}  // namespace halvory
