/*
 * Defines the gate and reading methods of BasicReplyText. Every method works through View(), so
 * one body serves both the owning ReplyText and the borrowing ReplyTextView. The member bodies for
 * both forms are compiled in this file, which the header's extern declarations leave to it.
 */
#include "engine/reply_text.h"

#include <ostream>

#include "engine/request_owner.h"
#include "engine/texts.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace halvory {

template <class Held>
std::string BasicReplyText<Held>::Shown() const {
  // Shown and Compared differ only in the length limit passed to OneLine, and both always give a
  // string, whatever the reply holds.
  return platform::OneLine(View(), texts::kMaxShownCharacters);
}

template <class Held>
std::string BasicReplyText<Held>::Compared() const {
  return platform::OneLine(View(), texts::kMaxValueCharacters);
}

template <class Held>
std::optional<std::string> BasicReplyText<Held>::Value() const {
  // Checks the text without changing it: a text of two lines, or one over the limit, gives nullopt
  // rather than the shortened form that Shown or Compared would give.
  if (!platform::IsOneLine(View(), texts::kMaxValueCharacters)) return std::nullopt;
  return std::string(View());
}

template <class Held>
std::optional<std::string> BasicReplyText<Held>::ValueFor(RequestOwner& item) const {
  std::optional<std::string> value = Value();
  if (!value) item.SetStatusText(texts::kCorruptData);
  return value;
}

template <class Held>
std::string BasicReplyText<Held>::RecordValue(bool& refused) const {
  std::optional<std::string> value = Value();
  // This only ever sets refused and never clears it, so one flag can gather the refusals of
  // several fields of a record.
  if (!value) refused = true;
  return value ? std::move(*value) : std::string();
}

template <class Held>
BasicReplyText<Held> BasicReplyText<Held>::Trimmed(std::string_view blanks) const {
  return BasicReplyText(platform::Trim(View(), blanks));
}

template <class Held>
BasicReplyText<std::string> BasicReplyText<Held>::AsciiLower() const {
  return BasicReplyText<std::string>(platform::AsciiLower(View()));
}

template <class Held>
bool BasicReplyText<Held>::EqualsAsciiNoCase(std::string_view other) const {
  return platform::AsciiEqualNoCase(View(), other);
}

template <class Held>
int BasicReplyText<Held>::AsInt() const {
  return platform::ParseInt(View());
}

template <class Held>
double BasicReplyText<Held>::AsDouble() const {
  return platform::ParseDouble(View());
}

template <class Held>
std::ostream& operator<<(std::ostream& out, const BasicReplyText<Held>& text) {
  return out << text.Shown();
}

// These explicit instantiations are where the bodies above are compiled for the two forms the
// header declares extern.
template class BasicReplyText<std::string>;
template class BasicReplyText<std::string_view>;
template std::ostream& operator<<(std::ostream&, const ReplyText&);
template std::ostream& operator<<(std::ostream&, const ReplyTextView&);

}  // namespace halvory
