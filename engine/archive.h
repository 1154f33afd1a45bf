#pragma once
// The byte layer of bid documents: little-endian numbers, length-prefixed strings, time
// records, the item count of an object list and the tags that frame each object (new
// class, class reference, object reference, null entry).
//
// The reader trusts nothing it reads: every length is checked against the bytes that
// are left and every class or object index against the entries read so far, before
// anything is allocated. A failure throws ArchiveError.

#include <bit>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace halvory {

class ArchiveError : public std::runtime_error {
 public:
  enum class Kind {
    kEndOfFile,  // the data ended inside a value
    kBadClass,   // a class record with another name, or a name of 64 bytes or more
    kBadIndex,   // a class or object index that was not read before
    kGeneric,    // any other failure (a string too long to hold)
  };
  ArchiveError(Kind kind, const char* what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// What one object tag of an object list announced.
struct ObjectTag {
  enum class Kind {
    kNull,       // a null entry
    kNew,        // a new object of the expected class follows; `schema` is its class's
    kReference,  // the object with `index`, read before
  };
  Kind kind = Kind::kNull;
  int schema = 0;
  std::uint32_t index = 0;  // kNew: the index the new object takes
};

// Reads from a byte buffer that outlives the reader, or from a source (a file) that it
// reads a window at a time as the values are needed.
class ArchiveReader {
 public:
  explicit ArchiveReader(std::string_view bytes) : bytes_(bytes) {}
  explicit ArchiveReader(std::string&&) = delete;  // the bytes would not outlive it

  // Puts up to `count` bytes at `into`; how many it gave, 0 at the end (or on a failure,
  // which the source keeps for its owner).
  using Source = std::function<std::size_t(char* into, std::size_t count)>;
  // `size` is what the source holds: Remaining() counts it before it is read, so that a
  // length in the data is checked against it before anything is set aside.
  ArchiveReader(Source source, std::uint64_t size) : source_(std::move(source)), unread_(size) {}

  std::size_t Remaining() const { return bytes_.size() - pos_ + unread_; }
  // No byte is left (a source is asked first).
  bool AtEnd() { return pos_ == bytes_.size() && !Fill(1); }

  std::uint8_t ReadU8() { return static_cast<std::uint8_t>(*Take(1)); }
  std::uint16_t ReadU16() { return LoadLittle<std::uint16_t>(Take(2)); }
  std::uint32_t ReadU32() { return LoadLittle<std::uint32_t>(Take(4)); }
  std::int32_t ReadI32() { return static_cast<std::int32_t>(ReadU32()); }
  // The next int32, left to be read.
  std::int32_t PeekI32() {
    const char* p = Take(4);
    pos_ -= 4;
    return static_cast<std::int32_t>(LoadLittle<std::uint32_t>(p));
  }
  std::int64_t ReadI64() { return static_cast<std::int64_t>(LoadLittle<std::uint64_t>(Take(8))); }
  double ReadDouble() { return std::bit_cast<double>(LoadLittle<std::uint64_t>(Take(8))); }
  void Skip(std::size_t count) { Take(count); }

  // A string, returned as UTF-8: 8-bit text that is valid UTF-8 is taken as it is, other
  // 8-bit text as Windows-1252; UTF-16 text is converted. `bytesTransform`, when given,
  // is applied to the stored 8-bit bytes before they are decoded (for UTF-16 text, to
  // the Windows-1252 bytes of the text where it has them, else to its UTF-8 bytes).
  using BytesTransform = void (*)(std::string& bytes);
  std::string ReadString(BytesTransform bytesTransform = nullptr);
  // The same, into `into` (which keeps its room for the text).
  void ReadString(std::string& into, BytesTransform bytesTransform = nullptr);

  // A bare 64-bit time value.
  std::time_t ReadTimeValue() { return static_cast<std::time_t>(ReadI64()); }
  // A time record: the marker 0x8000000A and a 64-bit value, or a bare 32-bit value.
  std::time_t ReadTimeRecord();

  // The item count of an object list.
  std::uint32_t ReadCount();
  // The tag before each entry of an object list. Only objects of `className` are taken.
  ObjectTag ReadObjectTag(std::string_view className);

  // The little-endian value of type T stored at `p`.
  template <typename T>
  static T LoadLittle(const char* p) {
    T value = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&value, p, sizeof(T));
    } else {
      for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<T>(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    return value;
  }

 private:
  // The next `count` bytes, taken; throws at the end of the data.
  const char* Take(std::size_t count) {
    if (count > bytes_.size() - pos_ && !Fill(count)) ThrowEndOfData();
    const char* p = bytes_.data() + pos_;
    pos_ += count;
    return p;
  }
  [[noreturn]] static void ThrowEndOfData();
  // Makes the window hold at least `count` unread bytes; false when the data ends first.
  bool Fill(std::size_t count);
  std::size_t ReadStringLength();

  std::string_view bytes_;  // the data, or the window of the source read so far
  std::size_t pos_ = 0;
  Source source_;
  std::uint64_t unread_ = 0;  // what the source holds beyond the window, as far as known
  std::string window_;
  // What each index of the archive names: entry 0 is the null entry; true marks a class.
  std::vector<bool> isClass_{false};
  int schema_ = 0;  // the schema of the last class record read
};

// Appends to a byte buffer. Strings are written as Windows-1252 when every character
// has a Windows-1252 byte and the bytes read back as the same text, else as UTF-16.
//
// A save writes some 70 values per item: each value is stored straight into room the
// buffer already has (the buffer grows ahead of the bytes written), not byte by byte.
class ArchiveWriter {
 public:
  void WriteU8(std::uint8_t value) { PutLittle(value); }
  void WriteU16(std::uint16_t value) { PutLittle(value); }
  void WriteU32(std::uint32_t value) { PutLittle(value); }
  void WriteI32(std::int32_t value) { PutLittle(static_cast<std::uint32_t>(value)); }
  void WriteI64(std::int64_t value) { PutLittle(static_cast<std::uint64_t>(value)); }
  void WriteDouble(double value) { PutLittle(std::bit_cast<std::uint64_t>(value)); }
  void WriteString(std::string_view text) {
    if (text.empty())
      PutLittle(std::uint8_t{0});  // most texts of an item are empty
    else
      WriteText(text);
  }
  void WriteTimeValue(std::time_t value) { WriteI64(value); }
  void WriteTimeRecord(std::time_t value);
  void WriteCount(std::uint32_t count);
  // The tag before a new object: the class record the first time, the reference to the
  // class afterwards. The class takes index 1 (it is the archive's only class).
  void WriteNewObjectTag(std::string_view className, int schema);

  // The bytes written since the start or the last Clear.
  std::string_view Bytes() const { return {out_.data(), used_}; }
  // Forgets the bytes written; the room stays for the next ones.
  void Clear() { used_ = 0; }
  // Moves the bytes written into `into`, and takes what `into` held as room for the
  // next ones.
  void TakeBytes(std::string& into) {
    out_.resize(used_);
    out_.swap(into);
    used_ = 0;
  }
  // The bytes written, as a string.
  const std::string& Buffer() {
    out_.resize(used_);
    return out_;
  }

 private:
  // Room for `count` more bytes after the ones written.
  char* Room(std::size_t count) {
    if (out_.size() - used_ < count) Grow(count);
    return out_.data() + used_;
  }
  void Grow(std::size_t count);
  void Append(std::string_view bytes) {
    std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  template <typename T>
  void PutLittle(T value) {
    char* p = Room(sizeof(T));
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &value, sizeof(T));
    } else {
      for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<char>(value >> (8 * i));
    }
    used_ += sizeof(T);
  }
  void WriteText(std::string_view text);
  void WriteStringLength(std::uint64_t length);

  // Bytes [0, used_) are written; the rest up to out_.size() is room.
  std::string out_;
  std::size_t used_ = 0;
  bool classWritten_ = false;
};

}  // namespace halvory
