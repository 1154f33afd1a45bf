#pragma once
// CSha1: the SHA-1 message digest (FIPS 180-1, RFC 3174) over bytes fed in pieces, with
// its two text forms. 7Search signs its requests with the lower-case hexadecimal form.
//
// One digest: (constructor or Reset), Update any number of times, Final, then ReportHash
// as often as wanted. Final wipes the message state, so a further message needs Reset
// first. Everything lives inside the object; nothing is allocated.

#include <cstdint>
#include <string>

namespace halvory {

class CSha1 {
 public:
  CSha1();
  ~CSha1();
  CSha1(const CSha1&) = delete;
  CSha1& operator=(const CSha1&) = delete;

  // Starts a new digest.
  void Reset();
  // Feeds `length` bytes; any length, 0 included.
  void Update(const std::uint8_t* data, std::uint32_t length);
  // Ends the digest: pads, fills the digest and wipes the message state.
  void Final();
  // The digest of the last Final as text: type 0 gives 40 lower-case hexadecimal digits,
  // type 1 the 20 bytes as decimal numbers separated by single blanks, any other type
  // "Error: Unknown report type!".
  std::string ReportHash(std::uint8_t type) const;

  // The 20 digest bytes of the last Final.
  const std::uint8_t* Digest() const { return digest_; }

 private:
  static void Transform(std::uint32_t state[5], const std::uint8_t data[64],
                        std::uint32_t workspace[16]);

  std::uint32_t state_[5];
  std::uint32_t count_[2];  // message bits fed: [0] low word, [1] high word
  std::uint8_t buffer_[64];
  std::uint8_t digest_[20] = {};
  std::uint32_t workspace_[16];
};

// The SHA-1 of a text's bytes as 40 lower-case hexadecimal digits.
std::string Sha1Hex(const std::string& bytes);

}  // namespace halvory
