#include "engine/reply_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "engine/reply_shape.h"

namespace halvory {
namespace {

iconv_t Handle(void* handle) {
  return static_cast<iconv_t>(handle);
}

// The most bytes of an EBCDIC reply its declaration is looked for in.
constexpr std::size_t kEbcdicHeadBytes = 512;

// Whether an encoding name is one of code page 037, in any spelling the parser's
// converters take (letters and digits compared without case).
bool NamesCp037(std::string_view name) {
  std::string stripped;
  for (const char c : name)
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      stripped += static_cast<char>(c | 0x20);
  for (const std::string_view known : {"ibm037", "cp037", "037", "csibm037", "ebcdiccpus",
                                       "ebcdiccpca", "ebcdiccpwt", "ebcdiccpnl"})
    if (stripped == known) return true;
  return false;
}

// The encoding the declaration of an EBCDIC reply names, read in code page 037 with the
// Turkish pages' double quote (0xFC) taken as one; empty where it names none or cannot be
// read.
std::string EbcdicDeclaredEncoding(std::string_view bytes) {
  std::string head(bytes.substr(0, kEbcdicHeadBytes));
  std::replace(head.begin(), head.end(), '\xFC', '\x7F');  // 0x7F: code page 037's quote
  const ConvertedReading text = ReadThroughConverter(head, "IBM037", 4 * head.size());
  const XmlDeclaration declaration = ReadXmlDeclaration(text.View());
  return declaration.readable ? declaration.encoding : std::string();
}

}  // namespace

ReplyEncoding FindReplyEncoding(std::string_view bytes) {
  const TextForm form = SenseTextForm(bytes);
  ReplyEncoding found;
  found.mark = form.mark;
  found.ebcdic = form.ebcdic;
  if (!form.ebcdic) {
    found.name = UnitsEncoding(form);
    return found;
  }
  const std::string declared = EbcdicDeclaredEncoding(bytes);
  found.name = declared.empty() || NamesCp037(declared) ? "IBM037" : ConverterName(declared);
  return found;
}

Converter::Converter(const char* to, const std::string& from)
    : handle_(iconv_open(to, from.c_str())) {}

Converter::~Converter() {
  if (Known()) iconv_close(Handle(handle_));
}

bool Converter::Known() const {
  return Handle(handle_) != reinterpret_cast<iconv_t>(-1);
}

Converter::Stop Converter::Convert(std::string_view& in, char*& out, std::size_t& room) {
  char* from = const_cast<char*>(in.data());
  std::size_t left = in.size();
  const std::size_t done = iconv(Handle(handle_), &from, &left, &out, &room);
  const int error = errno;
  in.remove_prefix(in.size() - left);
  if (done != static_cast<std::size_t>(-1)) return Stop::kDone;
  return error == E2BIG ? Stop::kFull : Stop::kUnread;
}

Converter::Stop Converter::Finish(char*& out, std::size_t& room) {
  const std::size_t done = iconv(Handle(handle_), nullptr, nullptr, &out, &room);
  if (done != static_cast<std::size_t>(-1)) return Stop::kDone;
  return errno == E2BIG ? Stop::kFull : Stop::kUnread;
}

ConvertedReading ReadThroughConverter(std::string_view bytes, const std::string& encoding,
                                      std::size_t room) {
  ConvertedReading text;
  Converter converter("UTF-8", encoding);
  if (!converter.Known()) return text;
  text.known = true;
  // Room never written costs nothing. (The converter takes no buffer of none at all.)
  text.bytes.Reset(std::max<std::size_t>(room, 1));
  char* out = text.bytes.get();
  std::size_t left = room;
  for (;;) {
    // Once the input is read, one more call ends the converter's shift state.
    const bool ending = bytes.empty();
    const Converter::Stop stop =
        ending ? converter.Finish(out, left) : converter.Convert(bytes, out, left);
    text.size = room - left;
    if (stop == Converter::Stop::kDone) {
      if (ending) return text;
      continue;
    }
    // A byte it cannot read, or one of a character cut off where the body ends: marked,
    // where the room holds the mark.
    if (ending || stop == Converter::Stop::kFull || left == 0) break;
    *out++ = kUnreadByte;
    --left;
    ++text.unread;
    bytes.remove_prefix(1);
  }
  // The room ended, or the converter failed to end.
  text.cut = true;
  return text;
}

}  // namespace halvory
