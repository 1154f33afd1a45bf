#include "engine/archive.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/text.h"

namespace halvory {
namespace {

// Tags of the object framing.
constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint16_t kClassTag = 0x8000;
constexpr std::uint16_t kBigObjectTag = 0x7FFF;
constexpr std::uint32_t kBigClassTag = 0x80000000;
// Marks a 64-bit time in a time record.
constexpr std::uint32_t kTimeMarker = 0x8000000A;
// A class name is shorter than this.
constexpr std::uint16_t kMaxClassNameLength = 64;
// The prefix 0xFF 0xFFFE announces UTF-16 text.
constexpr std::uint16_t kWideMarker = 0xFFFE;
// A 64-bit string length must stay below this.
constexpr std::uint64_t kMaxStringLength = 0x80000000u;

bool IsAscii(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t high = 0;
  if (n >= 8) {
    // Eight bytes at a time; the last eight (which may overlap) cover the rest.
    std::uint64_t word;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&word, p + i, 8);
      high |= word;
    }
    std::memcpy(&word, p + n - 8, 8);
    high |= word;
  } else {
    for (std::size_t i = 0; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
  }
  return (high & 0x8080808080808080u) == 0;
}

}  // namespace

void ArchiveReader::ThrowEndOfData() {
  throw ArchiveError(ArchiveError::Kind::kEndOfFile, "end of data");
}

bool ArchiveReader::Fill(std::size_t count) {
  // A length the source cannot hold is refused before any room is made for it.
  if (!source_ || count > Remaining()) return false;
  // The unread bytes move to the front of the window, which then takes what it can
  // from the source: a window of at least kWindow bytes, more for a longer value.
  constexpr std::size_t kWindow = 1 << 20;
  const std::size_t kept = bytes_.size() - pos_;
  const std::size_t size = std::max({kWindow, count, window_.size()});
  if (window_.size() < size) {
    std::string larger(size, '\0');
    if (kept > 0) std::memcpy(larger.data(), bytes_.data() + pos_, kept);
    window_ = std::move(larger);
  } else if (kept > 0) {
    std::memmove(window_.data(), bytes_.data() + pos_, kept);
  }
  std::size_t have = kept;
  while (have < window_.size()) {
    std::size_t got = source_(window_.data() + have, window_.size() - have);
    if (got == 0) break;
    have += got;
    unread_ -= std::min<std::uint64_t>(got, unread_);
  }
  bytes_ = std::string_view(window_.data(), have);
  pos_ = 0;
  if (have < count) unread_ = 0;  // the source ended before the size it gave
  return have >= count;
}

// One length prefix; 0xFF 0xFFFE (the UTF-16 marker) is left to the caller.
std::size_t ArchiveReader::ReadStringLength() {
  std::uint8_t shortLength = ReadU8();
  if (shortLength < 0xFF) return shortLength;
  std::uint16_t length16 = ReadU16();
  if (length16 < 0xFFFF) return length16;
  std::uint32_t length32 = ReadU32();
  if (length32 < 0xFFFFFFFF) return length32;
  auto length64 = static_cast<std::uint64_t>(ReadI64());
  if (length64 >= kMaxStringLength)
    throw ArchiveError(ArchiveError::Kind::kGeneric, "string too long");
  return static_cast<std::size_t>(length64);
}

void ArchiveReader::ReadString(std::string& into, BytesTransform bytesTransform) {
  // The usual text, 8-bit ASCII with a one-byte length, goes straight into `into`.
  if (!bytesTransform && !AtEnd()) {
    const auto length = static_cast<unsigned char>(bytes_[pos_]);
    if (length < 0xFF) {
      std::string_view stored(Take(1 + std::size_t{length}) + 1, length);
      if (length == 0)
        into.clear();  // most texts of an item are empty
      else if (!IsAscii(stored))
        into = platform::LegacyToUtf8(stored);
      else if (length <= into.capacity())
        into.assign(stored);
      else
        into = std::string(stored);  // exactly as long as the text (assign would double)
      return;
    }
  }
  into = ReadString(bytesTransform);
}

std::string ArchiveReader::ReadString(BytesTransform bytesTransform) {
  // The UTF-16 marker is 0xFF followed by 0xFFFE; look at it without taking it.
  bool wide = (bytes_.size() - pos_ >= 3 || Fill(3)) &&
              static_cast<unsigned char>(bytes_[pos_]) == 0xFF &&
              LoadLittle<std::uint16_t>(bytes_.data() + pos_ + 1) == kWideMarker;
  if (!wide) {
    std::size_t length = ReadStringLength();
    std::string_view stored(Take(length), length);
    // Most stored texts of an item are empty.
    if (length == 0) return {};
    if (!bytesTransform) return platform::LegacyToUtf8(stored);
    std::string bytes(stored);
    bytesTransform(bytes);
    return platform::LegacyToUtf8(bytes);
  }
  pos_ += 3;
  std::size_t units = ReadStringLength();
  if (units > Remaining() / 2) throw ArchiveError(ArchiveError::Kind::kEndOfFile, "end of data");
  const char* p = Take(units * 2);
  std::u16string wideText(units, u'\0');
  for (std::size_t i = 0; i < units; ++i) wideText[i] = LoadLittle<char16_t>(p + 2 * i);
  std::string text = platform::Utf16ToUtf8(wideText);
  if (!bytesTransform) return text;
  std::string bytes = platform::Utf8ToCp1252(text).value_or(text);
  bytesTransform(bytes);
  return platform::LegacyToUtf8(bytes);
}

std::time_t ArchiveReader::ReadTimeRecord() {
  std::uint32_t first = ReadU32();
  if (first != kTimeMarker) return static_cast<std::int32_t>(first);
  return ReadTimeValue();
}

std::uint32_t ArchiveReader::ReadCount() {
  std::uint16_t count16 = ReadU16();
  if (count16 != 0xFFFF) return count16;
  return ReadU32();
}

ObjectTag ArchiveReader::ReadObjectTag(std::string_view className) {
  auto badIndex = [] { return ArchiveError(ArchiveError::Kind::kBadIndex, "bad index"); };
  std::uint16_t tag = ReadU16();
  std::uint32_t classIndex = 0;
  if (tag == kNewClassTag) {
    auto schema = ReadU16();
    auto nameLength = ReadU16();
    if (nameLength >= kMaxClassNameLength)
      throw ArchiveError(ArchiveError::Kind::kBadClass, "class name too long");
    if (std::string_view(Take(nameLength), nameLength) != className)
      throw ArchiveError(ArchiveError::Kind::kBadClass, "unknown class");
    schema_ = schema;
    isClass_.push_back(true);
  } else {
    std::uint32_t wideTag = tag;
    if (tag == kBigObjectTag)
      wideTag = ReadU32();
    else if (tag & kClassTag)
      wideTag = kBigClassTag | (tag & ~kClassTag);
    if (!(wideTag & kBigClassTag)) {
      // A null entry or an object read before.
      if (wideTag == 0) return ObjectTag{};
      if (wideTag >= isClass_.size() || isClass_[wideTag]) throw badIndex();
      return ObjectTag{ObjectTag::Kind::kReference, schema_, wideTag};
    }
    classIndex = wideTag & ~kBigClassTag;
    if (classIndex == 0 || classIndex >= isClass_.size() || !isClass_[classIndex]) throw badIndex();
  }
  isClass_.push_back(false);
  return ObjectTag{ObjectTag::Kind::kNew, schema_, static_cast<std::uint32_t>(isClass_.size() - 1)};
}

void ArchiveWriter::Grow(std::size_t count) {
  out_.resize(std::max({out_.size() * 2, used_ + count, std::size_t{4096}}));
}

void ArchiveWriter::WriteStringLength(std::uint64_t length) {
  if (length < 0xFF) {
    WriteU8(static_cast<std::uint8_t>(length));
    return;
  }
  WriteU8(0xFF);
  if (length < 0xFFFE) {
    WriteU16(static_cast<std::uint16_t>(length));
    return;
  }
  WriteU16(0xFFFF);
  if (length < 0xFFFFFFFF) {
    WriteU32(static_cast<std::uint32_t>(length));
    return;
  }
  WriteU32(0xFFFFFFFF);
  WriteI64(static_cast<std::int64_t>(length));
}

void ArchiveWriter::WriteText(std::string_view text) {
  if (IsAscii(text)) {
    if (text.size() < 0xFF) {
      // The usual case: a one-byte length and the text, in one piece of room.
      char* p = Room(1 + text.size());
      p[0] = static_cast<char>(text.size());
      std::memcpy(p + 1, text.data(), text.size());
      used_ += 1 + text.size();
      return;
    }
    WriteStringLength(text.size());
    Append(text);
    return;
  }
  // Windows-1252 bytes that happen to be valid UTF-8 would read back as other text.
  if (auto bytes = platform::Utf8ToCp1252(text); bytes && !platform::IsValidUtf8(*bytes)) {
    WriteStringLength(bytes->size());
    Append(*bytes);
    return;
  }
  std::u16string wide = platform::Utf8ToUtf16(text);
  WriteU8(0xFF);
  WriteU16(kWideMarker);
  WriteStringLength(wide.size());
  for (char16_t unit : wide) WriteU16(unit);
}

void ArchiveWriter::WriteTimeRecord(std::time_t value) {
  WriteU32(kTimeMarker);
  WriteI64(value);
}

void ArchiveWriter::WriteCount(std::uint32_t count) {
  if (count < 0xFFFF) {
    WriteU16(static_cast<std::uint16_t>(count));
    return;
  }
  WriteU16(0xFFFF);
  WriteU32(count);
}

void ArchiveWriter::WriteNewObjectTag(std::string_view className, int schema) {
  if (classWritten_) {
    WriteU16(kClassTag | 1);
    return;
  }
  classWritten_ = true;
  WriteU16(kNewClassTag);
  WriteU16(static_cast<std::uint16_t>(schema));
  WriteU16(static_cast<std::uint16_t>(className.size()));
  Append(className);
}

}  // namespace halvory
