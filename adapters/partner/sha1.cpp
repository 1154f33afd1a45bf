/*
 * Computes SHA-1 over bytes fed in pieces. Update buffers partial 64-byte blocks and runs
 * Transform on each full one, keeping a 64-bit bit count in two 32-bit words. Final pads with
 * 0x80, zeros and the big-endian bit count, then writes the big-endian digest before it wipes the
 * working state. ReportHash and Sha1Hex turn the stored digest into text.
 */
#include "adapters/partner/sha1.h"

#include <algorithm>
#include <cstring>

#include "platform/numbers.h"

namespace halvory {
namespace {

// Callers pass 1, 5 or 30; a count of 0 would shift by 32.
constexpr std::uint32_t Rotl(std::uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

std::uint32_t BigEndianWord(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace

CSha1::CSha1() {
  Reset();
}

CSha1::~CSha1() {
  Reset();
}

void CSha1::Reset() {
  count_[0] = count_[1] = 0;
  state_[0] = 0x67452301;
  state_[1] = 0xEFCDAB89;
  state_[2] = 0x98BADCFE;
  state_[3] = 0x10325476;
  state_[4] = 0xC3D2E1F0;
}

void CSha1::Transform(std::uint32_t state[5], const std::uint8_t data[64],
                      std::uint32_t w[16]) {
  for (int i = 0; i < 16; ++i) w[i] = BigEndianWord(data + 4 * i);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  // The schedule beyond word 15 lives in the same 16 words.
  auto next = [w](int t) {
    // w[t & 15] still holds word t-16, so this computes word t from words t-3, t-8, t-14 and t-16
    // in place.
    std::uint32_t& word = w[t & 15];
    word = Rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ word, 1);
    return word;
  };
  auto step = [&](std::uint32_t f, std::uint32_t k, std::uint32_t word) {
    std::uint32_t temp = Rotl(a, 5) + f + e + k + word;
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = temp;
  };
  for (int t = 0; t < 16; ++t) step((b & c) | (~b & d), 0x5A827999, w[t]);
  for (int t = 16; t < 20; ++t) step((b & c) | (~b & d), 0x5A827999, next(t));
  for (int t = 20; t < 40; ++t) step(b ^ c ^ d, 0x6ED9EBA1, next(t));
  for (int t = 40; t < 60; ++t) step((b & c) | (b & d) | (c & d), 0x8F1BBCDC, next(t));
  for (int t = 60; t < 80; ++t) step(b ^ c ^ d, 0xCA62C1D6, next(t));
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void CSha1::Update(const std::uint8_t* data, std::uint32_t length) {
  // Bytes already waiting in the buffer, taken from the bit count: bits / 8 mod 64.
  std::uint32_t j = (count_[0] >> 3) & 63;
  // The low word takes length*8 modulo 2^32, a wrap raises the high word, and the length's top
  // three bits go to the high word below. For example, length 2^30 adds 0 to the low word and 2 to
  // the high word.
  std::uint32_t low = count_[0] + (length << 3);
  if (low < count_[0]) ++count_[1];
  count_[0] = low;
  count_[1] += length >> 29;
  std::uint32_t i = 0;
  // For example, with j 60 and length 10, 4 bytes complete the buffer and are transformed, no
  // whole block follows, and the last 6 bytes start a new buffer at 0.
  if (j + length > 63) {
    i = 64 - j;
    std::memcpy(buffer_ + j, data, i);
    Transform(state_, buffer_, workspace_);
    // Whole blocks straight from the caller's bytes.
    for (; i + 63 < length; i += 64) Transform(state_, data + i, workspace_);
    j = 0;
  }
  if (length > i) std::memcpy(buffer_ + j, data + i, length - i);
}

void CSha1::Final() {
  std::uint8_t bitCount[8];
  // The 64-bit bit count, big-endian: bytes 0 to 3 from the high word, bytes 4 to 7 from the low
  // word.
  for (int i = 0; i < 8; ++i)
    bitCount[i] = static_cast<std::uint8_t>(count_[i < 4 ? 1 : 0] >> ((3 - (i & 3)) * 8));
  const std::uint8_t one = 0x80;
  const std::uint8_t zero = 0;
  Update(&one, 1);
  while ((count_[0] & 504) != 448) Update(&zero, 1);
  Update(bitCount, 8);
  // Each state word is written most significant byte first.
  for (int i = 0; i < 20; ++i)
    digest_[i] = static_cast<std::uint8_t>(state_[i >> 2] >> ((3 - (i & 3)) * 8));
  // Nothing of the message stays behind: the last transform runs over zeroes only.
  std::memset(buffer_, 0, sizeof buffer_);
  std::memset(state_, 0, sizeof state_);
  std::memset(count_, 0, sizeof count_);
  std::memset(bitCount, 0, sizeof bitCount);
  Transform(state_, buffer_, workspace_);
}

std::string CSha1::ReportHash(std::uint8_t type) const {
  std::string report;
  switch (type) {
    case 0:
      for (std::uint8_t byte : digest_) report += platform::Format("%02x", byte);
      return report;
    case 1:
      for (int i = 0; i < 20; ++i)
        report += platform::Format(i ? " %u" : "%u", static_cast<unsigned>(digest_[i]));
      return report;
    default:
      return "Error: Unknown report type!";
  }
}

std::string Sha1Hex(const std::string& bytes) {
  CSha1 sha;
  // Fed in pieces the length type holds.
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t done = 0; done < bytes.size();) {
    // Pieces of at most 2^30 bytes keep each length within the 32-bit parameter.
    std::size_t piece = std::min<std::size_t>(bytes.size() - done, 1u << 30);
    sha.Update(data + done, static_cast<std::uint32_t>(piece));
    done += piece;
  }
  sha.Final();
  return sha.ReportHash(0);
}

}  // namespace halvory
