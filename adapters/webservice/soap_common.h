#pragma once
// What the web-service engines' SOAP requests and replies share: escaped elements,
// namespace URIs made from a configured host, the dates of a statistics range, and the
// reading of a reply up to its fault.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/request_owner.h"
#include "engine/xml_reply.h"

namespace halvory::soap {

// <name>value</name> with the value escaped.
std::string Element(std::string_view name, std::string_view value);

// The child elements of a node, in document order, found as they are read: no list of
// them is made, so an element of a million children takes no memory to walk.
class ChildElements {
 public:
  class Iterator {
   public:
    explicit Iterator(XmlNode at) : at_(Skip(at)) {}
    const XmlNode& operator*() const { return at_; }
    Iterator& operator++() {
      at_ = Skip(at_.NextSibling());
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    static XmlNode Skip(XmlNode node) {
      while (node && !node.IsElement()) node = node.NextSibling();
      return node;
    }
    XmlNode at_;
  };

  explicit ChildElements(const XmlNode& node) : node_(node) {}
  Iterator begin() const { return Iterator(node_.FirstChild()); }
  Iterator end() const { return Iterator(XmlNode()); }

 private:
  XmlNode node_;
};

// The text of the first faultstring (maybe empty) when the reply holds one.
std::optional<ReplyText> FaultText(const XmlReply& reply);

// Parses a reply and hands it to the reader. Not well-formed: status "Error: Corrupt
// data from SE.", 0. A faultstring: status its text ("Error: Incomplete Response from
// SE." when it has none), 0, and the text in *fault when asked for. Else the reader's
// result.
int ReadReply(RequestOwner& item, std::string_view body, const XmlReader& reader,
              std::optional<ReplyText>* fault = nullptr);

// The local date of a moment as year, month and day joined by `separator`
// ("2026-03-07" with "-", "20260307" with "").
std::string LocalDate(std::time_t moment, std::string_view separator);

// Today and the day `days` before it, as the statistics requests send them.
struct DayRange {
  std::string start;
  std::string end;
};
DayRange LastDays(std::time_t now, int days, std::string_view separator);

}  // namespace halvory::soap
