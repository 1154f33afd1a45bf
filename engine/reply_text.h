#pragma once
// A text of an engine's reply, and the one gate every such text passes before anything
// else in the program sees it.
//
// Whatever reads a reply hands out its texts in this type: an element's text, value or
// attribute (see XmlNode), a line or a part of a line of a page, the token of a sign-in
// reply. The type holds the text as the reply holds it and gives it to nobody as a plain
// string but through the gate, which says what the text is for:
//
// - Shown(): a text the program only shows (a status, a name, a description) is one line
//   of at most texts::kMaxShownCharacters characters (platform::OneLine).
// - Compared(): a text the program only compares with the user's own and logs (a listing's
//   address or detail in a landscape) is one line of at most texts::kMaxValueCharacters
//   characters, made so as a shown text is.
// - Value(), ValueFor(), RecordValue(): a text the program keeps and sends back to the
//   engine (an id, a token, a key, a page marker, an address) is taken as it stands when it
//   already is one line of at most texts::kMaxValueCharacters characters, and otherwise
//   refused, never changed. An item that would keep a refused value takes the status
//   "Error: Corrupt data from SE." (ValueFor) and sends nothing on with it; a download's
//   record that would hold one is left out of the download (RecordValue, see
//   HoldEngineTexts).
//
// Reading a text without taking it needs no gate: comparing it with a text of the
// program's, finding a part of it, cutting it (the part is a reply text again) and reading
// the number it begins with.
//
// ReplyText holds its text; ReplyTextView is a view of a text that another holds (a reply
// list's, see ReplyList), valid as long as that text.

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace halvory {

class RequestOwner;
template <class Entry>
class ReplyList;

template <class Held>
class BasicReplyText {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  BasicReplyText() = default;
  explicit BasicReplyText(std::string_view text) : text_(text) {}
  explicit BasicReplyText(const char* text) : text_(std::string_view(text)) {}
  // A text read into a string of its own, taken over whole.
  explicit BasicReplyText(std::string&& text)
    requires std::is_same_v<Held, std::string>
      : text_(std::move(text)) {}
  // A view of another reply text, or a copy of one.
  template <class Other>
    requires(!std::is_same_v<Other, Held>)
  explicit(!std::is_same_v<Held, std::string_view>)
      BasicReplyText(const BasicReplyText<Other>& other)
      : text_(other.View()) {}

  // --- The gate ---
  std::string Shown() const;
  std::string Compared() const;
  std::optional<std::string> Value() const;
  // Value(), or nothing with the item's status "Error: Corrupt data from SE.".
  std::optional<std::string> ValueFor(RequestOwner& item) const;
  // Value(), or "" with `refused` set.
  std::string RecordValue(bool& refused) const;

  // --- Reading without taking ---
  bool empty() const { return View().empty(); }
  std::size_t size() const { return View().size(); }  // in bytes
  std::size_t find(std::string_view part, std::size_t from = 0) const {
    return View().find(part, from);
  }
  std::size_t find(char c, std::size_t from = 0) const { return View().find(c, from); }
  std::size_t find_first_of(std::string_view chars, std::size_t from = 0) const {
    return View().find_first_of(chars, from);
  }
  std::size_t find_first_not_of(std::string_view chars, std::size_t from = 0) const {
    return View().find_first_not_of(chars, from);
  }
  bool contains(std::string_view part) const { return find(part) != npos; }
  bool starts_with(std::string_view part) const { return View().starts_with(part); }
  // Whether it equals `other` with A to Z taken as a to z.
  bool EqualsAsciiNoCase(std::string_view other) const;
  // The part from `from`, `count` bytes long at most.
  BasicReplyText substr(std::size_t from, std::size_t count = npos) const {
    return BasicReplyText(View().substr(from, count));
  }
  // Without the `blanks` at its two ends.
  BasicReplyText Trimmed(std::string_view blanks = " \t\r\n") const;
  // A copy with A to Z in lower case.
  BasicReplyText<std::string> AsciiLower() const;
  // The number the text begins with (platform::ParseInt, ParseDouble).
  int AsInt() const;
  double AsDouble() const;

 private:
  template <class Other>
  friend class BasicReplyText;
  template <class Entry>
  friend class ReplyList;  // keeps copies of reply texts as reply texts
  template <class A, class B>
  friend bool operator==(const BasicReplyText<A>& a, const BasicReplyText<B>& b);
  template <class A>
  friend bool operator==(const BasicReplyText<A>& a, std::string_view b);

  std::string_view View() const { return text_; }

  Held text_{};
};

using ReplyText = BasicReplyText<std::string>;
using ReplyTextView = BasicReplyText<std::string_view>;

template <class A, class B>
bool operator==(const BasicReplyText<A>& a, const BasicReplyText<B>& b) {
  return a.View() == b.View();
}
template <class A>
bool operator==(const BasicReplyText<A>& a, std::string_view b) {
  return a.View() == b;
}

// Writes the text as Shown() gives it (what a test prints of a text it did not expect).
template <class Held>
std::ostream& operator<<(std::ostream& out, const BasicReplyText<Held>& text);

extern template class BasicReplyText<std::string>;
extern template class BasicReplyText<std::string_view>;

}  // namespace halvory
