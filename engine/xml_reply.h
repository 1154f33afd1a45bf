#pragma once
// Engine replies as XML documents. Every reply is parsed from memory the same way:
// validation automatic, namespaces and schema processing off, entities expanded in
// place, nothing ever loaded from outside the reply. A reply with a document type
// declaration is refused as corrupt, as is one larger than kMaxXmlReplyBytes.
//
// Node handles are small values that are safe to use when null: every accessor of a
// null node gives a null node, an empty text or an empty list. They stay valid as long
// as the XmlReply they came from.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

#include "engine/request_owner.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace halvory {

inline constexpr std::size_t kMaxXmlReplyBytes = 64u << 20;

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

class XmlNode {
 public:
  XmlNode() = default;
  explicit XmlNode(const xercesc::DOMNode* node) : node_(node) {}

  bool IsNull() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  bool IsElement() const;
  bool IsText() const;  // text or CDATA

  std::string Name() const;   // tag name of an element, "#text" of a text node, ...
  std::string Value() const;  // value of a text or attribute node; "" for an element
  // The value of the first child, the way replies carry element values
  // (<bid>0.50</bid> gives "0.50"); "" when there is none.
  std::string Text() const;
  std::string Attribute(std::string_view name) const;  // "" when absent
  bool HasAttribute(std::string_view name) const;

  XmlNode FirstChild() const;
  XmlNode NextSibling() const;
  XmlNode Parent() const;
  std::vector<XmlNode> Children() const;
  // First child element with this tag name (any tag name when empty).
  XmlNode FirstChildElement(std::string_view name = {}) const;

  // Elements with this tag name below this node (an element or the document), in
  // document order; "*" matches every element.
  std::vector<XmlNode> ElementsByTagName(std::string_view name) const;
  XmlNode FirstElementByTagName(std::string_view name) const;

  const xercesc::DOMNode* dom() const { return node_; }
  bool operator==(const XmlNode&) const = default;

 private:
  const xercesc::DOMNode* node_ = nullptr;
};

class XmlReply {
 public:
  XmlReply();
  ~XmlReply();
  XmlReply(const XmlReply&) = delete;
  XmlReply& operator=(const XmlReply&) = delete;

  // Parses the bytes; false when they are not one well-formed document, carry a document
  // type declaration, or are too large. A second call replaces the first document.
  bool Parse(std::string_view bytes);
  // Why the last parse failed ("" after a success).
  const std::string& error() const { return error_; }

  XmlNode Document() const;
  XmlNode Root() const;
  std::vector<XmlNode> ElementsByTagName(std::string_view name) const;
  XmlNode FirstElementByTagName(std::string_view name) const;
  // Text() of the first element with this tag name; "" when there is none.
  std::string FirstText(std::string_view name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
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
  const std::string& operator[](std::size_t index) const;

 private:
  std::vector<std::optional<std::string>> values_;
};

// For replies whose declaration names no encoding: when `text` holds the declaration
// <?xml version="1.0"?>, the text from there on with that declaration naming `encoding`
// (what stood before the declaration is dropped); otherwise the text as it is. The
// rewrite is made once, on the whole reply.
std::string RewriteXmlDeclaration(std::string_view text, std::string_view encoding);

// Turns a parsed reply into the request's result: nonzero on success.
using XmlReader = std::function<int(const XmlReply&)>;

// Parses the reply bytes and hands the document to the reader. A reply that does not
// parse sets the item's status "Error: Corrupt data from SE." and gives 0.
int ParseXmlReply(RequestOwner& item, std::string_view bytes, const XmlReader& reader);

}  // namespace halvory
