// The SHA-1 digest against the standard's test messages and the system's crypto library.

#include "adapters/partner/sha1.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "platform/numbers.h"

namespace halvory {
namespace {

std::string Hex(CSha1& sha) {
  return sha.ReportHash(0);
}

// The reference digest of the system's library.
std::string Reference(const std::string& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(message.data(), message.size(), digest, &length, EVP_sha1(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += platform::Format("%02x", digest[i]);
  return hex;
}

void Feed(CSha1& sha, const std::string& bytes) {
  sha.Update(reinterpret_cast<const std::uint8_t*>(bytes.data()),
             static_cast<std::uint32_t>(bytes.size()));
}

TEST(CSha1, StandardTestMessages) {
  EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(Sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  CSha1 empty;
  empty.Final();
  EXPECT_EQ(Hex(empty), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(CSha1, PiecesAndPaddingBoundaries) {
  std::string message;
  for (int i = 0; i < 300; ++i) message += static_cast<char>('!' + i % 90);
  // Pieces that fill the buffer, complete it, and carry whole blocks past it.
  for (size_t piece : {1u, 63u, 64u, 65u, 130u}) {
    CSha1 sha;
    for (size_t at = 0; at < message.size(); at += piece) Feed(sha, message.substr(at, piece));
    sha.Final();
    EXPECT_EQ(Hex(sha), Reference(message)) << piece;
  }
  // 55 bytes pad into one block, 56 need a second; 63 and 64 around the block's end.
  for (size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u})
    EXPECT_EQ(Sha1Hex(message.substr(0, length)), Reference(message.substr(0, length))) << length;
}

TEST(CSha1, ReportTypesAndReuse) {
  CSha1 sha;
  Feed(sha, "abc");
  sha.Final();
  EXPECT_EQ(sha.ReportHash(1),
            "169 153 62 54 71 6 129 106 186 62 37 113 120 80 194 108 156 208 216 157");
  EXPECT_EQ(sha.ReportHash(2), "Error: Unknown report type!");
  EXPECT_EQ(sha.ReportHash(255), "Error: Unknown report type!");

  // A leading zero byte is the single digit 0.
  sha.Reset();
  Feed(sha, "m492");
  sha.Final();
  EXPECT_EQ(sha.ReportHash(1).substr(0, 6), "0 243 ");

  // Final wipes the state: a second message needs Reset to get its own digest.
  Feed(sha, "abc");
  sha.Final();
  EXPECT_NE(Hex(sha), "a9993e364706816aba3e25717850c26c9cd0d89d");
  sha.Reset();
  Feed(sha, "abc");
  sha.Final();
  EXPECT_EQ(Hex(sha), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
}  // namespace halvory
