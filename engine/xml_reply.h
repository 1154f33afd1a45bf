#pragma once
// Engine replies as XML documents. Every reply is parsed from memory the same way: the
// library's well-formedness scanner fills the reply's own node tree, namespaces and
// validation off, the predefined entities and character references expanded in place,
// nothing ever loaded from outside the reply. The scanner reads the reply in its one
// encoding as the program's own reading of it gives it (see FindReplyEncoding), never
// through a decoder of its own: a reply that reading cannot read whole (a byte its
// encoding does not define, a character or unit cut off where it ends) is refused as
// corrupt. So is a reply with a document type declaration, one larger than
// MaxXmlReplyBytes() and one whose markup no engine sends (see CheckReplyShape). The tree
// takes memory in proportion to the reply: its texts once, as UTF-8, and a few words per
// node and attribute.
//
// Node handles are small values that are safe to use when null: every accessor of a
// null node gives a null node, an empty text or an empty list. They stay valid as long
// as the XmlReply they came from, until its next Parse.
//
// The reply's texts (values, element texts, attributes) come out as reply texts, which
// nothing takes but through their gate (see engine/reply_text.h). Names of elements are
// the markup's own and come out as they are.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

#include "engine/reply_text.h"
#include "engine/request_owner.h"
#include "platform/heap.h"

namespace halvory {

// The largest reply parsed, and the most a request holds of a reply (see
// SendEngineRequest), unless the profile's Settings/maxReplyKB says otherwise: real
// replies are 5 to 100 KB.
inline constexpr std::size_t kDefaultMaxXmlReplyBytes = 4u << 20;
// The most Settings/maxReplyKB may raise it to: a reply's tree takes a few times the
// reply, and every worker may hold one.
inline constexpr std::size_t kHighestMaxXmlReplyBytes = 16u << 20;
// Settings/maxReplyKB (kilobytes, 1 to 16 384; 0, a negative value or none: the default;
// more: 16 384), read on the first parse and kept for the rest of the process.
std::size_t MaxXmlReplyBytes();
// Forgets the limit read, so that a test can read it again.
void ResetMaxXmlReplyBytesForTest();

// The memory the parsers kept for the next replies hold, in bytes: what a test looks at.
std::size_t IdleXmlReaderBytes();

// The parser library's process-wide state. Initialize before the first parse and before
// worker threads start (a parse initialises on demand as well); Terminate after the
// last thread that parses has ended. Both may be called more than once.
class XmlPlatform {
 public:
  static void Initialize();
  static void Terminate();
  static bool IsInitialized();
};

// A parser string as UTF-8 text; a null string gives "".
std::string DomStringToCString(const XMLCh* text);
std::string DomStringToCString(std::u16string_view text);

struct XmlTree;
class XmlNodeList;

class XmlNode {
 public:
  XmlNode() = default;
  XmlNode(const XmlTree* tree, std::uint32_t index) : tree_(tree), index_(index) {}

  bool IsNull() const { return tree_ == nullptr; }
  explicit operator bool() const { return tree_ != nullptr; }
  bool IsElement() const;
  bool IsText() const;  // text or CDATA

  // Tag name of an element, target of a processing instruction, "#text",
  // "#cdata-section", "#comment" or "#document".
  std::string Name() const;
  // Text of a text, CDATA, comment or processing-instruction node; "" for an element.
  ReplyText Value() const;
  // The value of the first child, the way replies carry element values
  // (<bid>0.50</bid> gives "0.50"); "" when there is none.
  ReplyText Text() const;
  ReplyText Attribute(std::string_view name) const;  // "" when absent
  bool HasAttribute(std::string_view name) const;

  XmlNode FirstChild() const;
  XmlNode NextSibling() const;
  XmlNode Parent() const;
  std::vector<XmlNode> Children() const;
  // First child element with this tag name (any tag name when empty).
  XmlNode FirstChildElement(std::string_view name = {}) const;

  // Elements with this tag name below this node (an element or the document), in
  // document order; "*" matches every element.
  XmlNodeList ElementsByTagName(std::string_view name) const;
  XmlNode FirstElementByTagName(std::string_view name) const;

  bool operator==(const XmlNode&) const = default;

 private:
  friend class XmlNodeList;
  const XmlTree* tree_ = nullptr;
  std::uint32_t index_ = 0;
};

// The elements of one tag name below a node, found in the tree as they are read: the list
// holds none of them, so a lookup in a reply of a million elements takes no memory of its
// own. Reading it in order, by index or by iterator, walks the tree once; size() walks it
// once more and keeps the count. Valid as long as the node it came from.
class XmlNodeList {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = XmlNode;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = XmlNode;

    Iterator() = default;
    XmlNode operator*() const { return XmlNode(list_->tree_, at_); }
    Iterator& operator++() {
      at_ = list_->Next(at_ + 1);
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    friend class XmlNodeList;
    Iterator(const XmlNodeList* list, std::uint32_t at) : list_(list), at_(at) {}
    const XmlNodeList* list_ = nullptr;
    std::uint32_t at_ = 0;  // the element's node, or the list's end
  };

  XmlNodeList() = default;

  Iterator begin() const { return Iterator(this, Next(first_)); }
  Iterator end() const { return Iterator(this, end_); }
  bool empty() const { return Next(first_) == end_; }
  std::size_t size() const;
  // The element at `index` in document order; a null node past the end.
  XmlNode operator[](std::size_t index) const;

 private:
  friend class XmlNode;
  XmlNodeList(const XmlTree* tree, std::uint32_t first, std::uint32_t end, std::string_view name)
      : tree_(tree), first_(first), end_(end), name_(name) {}
  // The first node from `from` on that is an element of the name; end_ when none is.
  std::uint32_t Next(std::uint32_t from) const;

  const XmlTree* tree_ = nullptr;
  std::uint32_t first_ = 0;  // the nodes below the node the list is of: first_ .. end_ - 1
  std::uint32_t end_ = 0;
  std::string name_;
  static constexpr std::size_t kNotCounted = ~std::size_t{0};
  mutable std::size_t size_ = kNotCounted;
  // Where the last read by index ended, so that reading in order walks the tree once.
  mutable std::size_t cursorIndex_ = 0;
  mutable std::uint32_t cursorNode_ = 0;
  mutable bool cursorSet_ = false;
};

class XmlReply {
 public:
  XmlReply();
  ~XmlReply();
  XmlReply(const XmlReply&) = delete;
  XmlReply& operator=(const XmlReply&) = delete;

  // Parses the bytes; false when they are not one well-formed document read whole in its
  // encoding, carry a document type declaration, or are too large. A second call replaces
  // the first document.
  bool Parse(std::string_view bytes);
  // The same with a size cap of the caller's (a report file rather than a reply).
  bool Parse(std::string_view bytes, std::size_t maxBytes);
  // Why the last parse failed ("" after a success).
  const std::string& error() const { return error_; }

  XmlNode Document() const;
  XmlNode Root() const;
  XmlNodeList ElementsByTagName(std::string_view name) const;
  XmlNode FirstElementByTagName(std::string_view name) const;
  // Text() of the first element with this tag name; "" when there is none.
  ReplyText FirstText(std::string_view name) const;
  // The memory the parsed tree holds, its unused room included.
  std::size_t HeldBytes() const;
  // The part of it the last parse filled.
  std::size_t UsedBytes() const;

 private:
  std::unique_ptr<XmlTree> tree_;
  bool parsed_ = false;
  std::string error_;
};

// How far ChildValues walks an element's children.
enum class ChildScan {
  kAll,            // every child: a later child of a name replaces an earlier one
  kUntilComplete,  // as kAll, but the walk ends as soon as every name has a value
};

// The values of an element's children named in `names` (names compared exactly): a child
// of one of the names that has a child node gives that node's value (as Text()). Values
// are read by their name's index in `names`.
//   ChildValues values(link, {"url", "place", "bid"});
//   if (values.Complete()) Use(values[0], values[1], values[2]);
class ChildValues {
 public:
  ChildValues(const XmlNode& element, std::initializer_list<std::string_view> names,
              ChildScan scan = ChildScan::kAll);
  // Every name gave a value.
  bool Complete() const;
  bool Has(std::size_t index) const { return values_[index].has_value(); }
  // The value of names[index]; "" when no child gave one.
  const ReplyText& operator[](std::size_t index) const;

 private:
  std::vector<std::optional<ReplyText>> values_;
};

// For replies whose declaration names no encoding: when `text` holds the declaration
// <?xml version="1.0"?>, the text from there on with that declaration naming `encoding`
// (what stood before the declaration is dropped); otherwise the text as it is. The
// rewrite is made once, on the whole reply, into a copy that takes its memory as a
// reply's body does (a large one leaves nothing behind on the thread).
platform::OwnMappedString RewriteXmlDeclaration(std::string_view text, std::string_view encoding);

// Turns a parsed reply into the request's result: nonzero on success.
using XmlReader = std::function<int(const XmlReply&)>;

// Parses the reply bytes and hands the document to the reader. A reply that does not
// parse sets the item's status "Error: Corrupt data from SE." and gives 0.
int ParseXmlReply(RequestOwner& item, std::string_view bytes, const XmlReader& reader);

// Whether the element carries every attribute named; null names are skipped.
bool HasAllAttributes(const XmlNode& element, std::initializer_list<const char*> names);

// Whether the reply holds the answer of the SOAP operation `operation`: an element named
// operation + "Response", with or without a namespace prefix ("updateCriteriaResponse",
// "ns1:updateCriteriaResponse"). A well-formed page that is not that answer (an HTML
// error page, an empty envelope) holds none.
bool HasOperationResponse(const XmlReply& reply, std::string_view operation);

// One level of a reply's success envelope (<AccountResponse success="true">, the op's
// response element below it): true when the element is there and its success attribute
// is exactly "true". Otherwise false, with the item's status text saying why:
//   "Error: Incomplete Response from SE."  no such element (a null node)
//   "Error: Missing data from SE."         the element has no success attribute
//   prefix + reason                        any other success value is the engine's
//                                          refusal; the prefix alone without a reason
bool EnvelopeAccepts(RequestOwner& item, const XmlNode& element, std::string_view prefix);

}  // namespace halvory
