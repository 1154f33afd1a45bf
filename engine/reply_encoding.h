#pragma once
// The one encoding a reply is read in, and the reply read through it.
//
// A reply is read in one encoding, found as the parser finds it: the code units its first
// bytes show (single bytes, UTF-16 or UCS-4 of either byte order, EBCDIC), then the
// encoding its XML declaration names where it may name one over those units (see
// UnitsEncoding). An EBCDIC reply's declaration is read as code page 037 writes it (each
// EBCDIC page writes a declaration's letters, digits and marks alike, but the Turkish
// ones, which write the double quote at 0xFC) and names its page; one that names none is
// code page 037.
//
// Whatever judges a reply by what it says reads it in that encoding through the system's
// converter (UTF-8 is read as its own bytes): the reply parser (see XmlReply::Parse) and
// the change-answer scan (see ScanAttribute). A reply is read whole only where every byte
// of it is read as a character of that encoding: a byte the encoding does not define, a
// character cut off where the reply ends, or an encoding the converter does not know
// leaves it not read whole, and no reading makes a character of what it could not read.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/heap.h"

namespace halvory {

struct ReplyEncoding {
  std::string name;      // as the system's converter knows it ("UTF-8", "UTF-16LE", "IBM1026")
  std::size_t mark = 0;  // bytes of a byte order mark before the text, which is no character
  bool ebcdic = false;   // the first bytes show EBCDIC
  bool IsUtf8() const { return name == "UTF-8"; }
};
ReplyEncoding FindReplyEncoding(std::string_view bytes);

// The system's converter (iconv) from one encoding to another, closed with it.
class Converter {
 public:
  Converter(const char* to, const std::string& from);
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Whether the converter knows both encodings; nothing is converted otherwise.
  bool Known() const;

  enum class Stop {
    kDone,    // every byte of `in` was converted
    kUnread,  // `in` begins with a byte it cannot read where it stands, or with the bytes of
              // a character cut off where `in` ends
    kFull,    // what comes next does not fit in the room left
  };
  // Converts `in` into the room at `out` (`room` bytes) as far as it goes: both move past
  // what was converted.
  Stop Convert(std::string_view& in, char*& out, std::size_t& room);
  // After the last of the input: ends the converter's shift state.
  Stop Finish(char*& out, std::size_t& room);

 private:
  void* handle_;
};

// The byte that stands where the converter could not read one: no UTF-8 holds it, so it
// is no character of any reading (never part of a name, a neighbour no reading tells).
inline constexpr char kUnreadByte = '\xFF';

// A body read through an encoding by the system's converter, as UTF-8.
struct ConvertedReading {
  bool known = false;      // the converter knows the encoding; nothing is read otherwise
  bool cut = false;        // the reading ends before the body does: its room ended there
  std::size_t unread = 0;  // the bytes it could not read, each a kUnreadByte
  platform::OwnMappedArray<char> bytes;  // its first `size` bytes hold the reading
  std::size_t size = 0;
  std::string_view View() const { return {bytes.get(), size}; }
  // Every byte of the body read as a character of the encoding.
  bool Whole() const { return known && !cut && unread == 0; }
};

// `bytes` read through `encoding` by the system's converter, as UTF-8, in at most `room`
// bytes. A byte the converter cannot read where it stands, and each byte of a character
// cut off where the body ends, is kUnreadByte, and the reading goes on at the byte after
// it. Where what comes next does not fit in the room, the reading ends there, cut; it
// never writes past its room.
ConvertedReading ReadThroughConverter(std::string_view bytes, const std::string& encoding,
                                      std::size_t room);

}  // namespace halvory
