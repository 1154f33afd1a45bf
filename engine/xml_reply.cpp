#include "engine/xml_reply.h"

#include <mutex>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>

#include "engine/texts.h"
#include "platform/text.h"

namespace halvory {

using namespace xercesc;

namespace {

std::mutex platformMutex;
bool platformUp = false;

struct DoctypeRefused {};

// Replies never need a document type; refusing it at its declaration keeps every
// entity and external subset out of the parse.
class ReplyParser : public XercesDOMParser {
 public:
  void doctypeDecl(const DTDElementDecl&, const XMLCh* const, const XMLCh* const, const bool,
                   const bool) override {
    throw DoctypeRefused{};
  }
};

class ErrorCounter : public ErrorHandler {
 public:
  void warning(const SAXParseException&) override {}
  void error(const SAXParseException& e) override { Note(e); }
  void fatalError(const SAXParseException& e) override { Note(e); }
  void resetErrors() override {
    count = 0;
    first.clear();
  }

  int count = 0;
  std::string first;

 private:
  void Note(const SAXParseException& e) {
    if (count++ == 0)
      first =
          DomStringToCString(e.getMessage()) + " (line " + std::to_string(e.getLineNumber()) + ")";
  }
};

// Parsers kept between replies for the next parse of any thread: making one costs more
// than the parse of a small reply. Only a parser whose parse ended normally comes back,
// its document released. Terminate() ends them while the library is still up.
constexpr std::size_t kIdleParsers = 64;
std::mutex idleMutex;
std::vector<std::unique_ptr<ReplyParser>> idleParsers;

std::unique_ptr<ReplyParser> TakeParser() {
  {
    std::lock_guard lock(idleMutex);
    if (!idleParsers.empty()) {
      std::unique_ptr<ReplyParser> parser = std::move(idleParsers.back());
      idleParsers.pop_back();
      return parser;
    }
  }
  auto parser = std::make_unique<ReplyParser>();
  parser->setValidationScheme(XercesDOMParser::Val_Auto);
  parser->setDoNamespaces(false);
  parser->setDoSchema(false);
  parser->setValidationSchemaFullChecking(false);
  parser->setCreateEntityReferenceNodes(false);
  parser->setLoadExternalDTD(false);
  parser->setDisableDefaultEntityResolution(true);
  return parser;
}

void ReturnParser(std::unique_ptr<ReplyParser> parser) {
  if (!parser) return;
  parser->setErrorHandler(nullptr);
  parser->resetDocumentPool();  // the reply's document goes now
  std::lock_guard lock(idleMutex);
  if (idleParsers.size() < kIdleParsers) idleParsers.push_back(std::move(parser));
}

std::u16string Wide(std::string_view text) {
  return platform::Utf8ToUtf16(text);
}

std::vector<XmlNode> ToVector(const DOMNodeList* list) {
  std::vector<XmlNode> nodes;
  if (!list) return nodes;
  XMLSize_t n = list->getLength();
  nodes.reserve(n);
  for (XMLSize_t i = 0; i < n; ++i) nodes.emplace_back(list->item(i));
  return nodes;
}

}  // namespace

// --- platform --------------------------------------------------------------------------

void XmlPlatform::Initialize() {
  std::lock_guard lock(platformMutex);
  if (platformUp) return;
  XMLPlatformUtils::Initialize();
  platformUp = true;
}

void XmlPlatform::Terminate() {
  std::lock_guard lock(platformMutex);
  if (!platformUp) return;
  {
    std::lock_guard idle(idleMutex);
    idleParsers.clear();
  }
  XMLPlatformUtils::Terminate();
  platformUp = false;
}

bool XmlPlatform::IsInitialized() {
  std::lock_guard lock(platformMutex);
  return platformUp;
}

// --- strings ---------------------------------------------------------------------------

std::string DomStringToCString(const XMLCh* text) {
  if (!text) return {};
  return platform::Utf16ToUtf8(std::u16string_view(text));
}

std::string DomStringToCString(std::u16string_view text) {
  return platform::Utf16ToUtf8(text);
}

// --- nodes -----------------------------------------------------------------------------

bool XmlNode::IsElement() const {
  return node_ && node_->getNodeType() == DOMNode::ELEMENT_NODE;
}

bool XmlNode::IsText() const {
  return node_ && (node_->getNodeType() == DOMNode::TEXT_NODE ||
                   node_->getNodeType() == DOMNode::CDATA_SECTION_NODE);
}

std::string XmlNode::Name() const {
  return node_ ? DomStringToCString(node_->getNodeName()) : std::string();
}

std::string XmlNode::Value() const {
  return node_ ? DomStringToCString(node_->getNodeValue()) : std::string();
}

std::string XmlNode::Text() const {
  return FirstChild().Value();
}

std::string XmlNode::Attribute(std::string_view name) const {
  if (!IsElement()) return {};
  auto* element = static_cast<const DOMElement*>(node_);
  const DOMAttr* attr = element->getAttributeNode(Wide(name).c_str());
  return attr ? DomStringToCString(attr->getValue()) : std::string();
}

bool XmlNode::HasAttribute(std::string_view name) const {
  if (!IsElement()) return false;
  return static_cast<const DOMElement*>(node_)->getAttributeNode(Wide(name).c_str()) != nullptr;
}

XmlNode XmlNode::FirstChild() const {
  return XmlNode(node_ ? node_->getFirstChild() : nullptr);
}

XmlNode XmlNode::NextSibling() const {
  return XmlNode(node_ ? node_->getNextSibling() : nullptr);
}

XmlNode XmlNode::Parent() const {
  return XmlNode(node_ ? node_->getParentNode() : nullptr);
}

std::vector<XmlNode> XmlNode::Children() const {
  std::vector<XmlNode> children;
  for (XmlNode child = FirstChild(); child; child = child.NextSibling()) children.push_back(child);
  return children;
}

XmlNode XmlNode::FirstChildElement(std::string_view name) const {
  for (XmlNode child = FirstChild(); child; child = child.NextSibling())
    if (child.IsElement() && (name.empty() || child.Name() == name)) return child;
  return {};
}

std::vector<XmlNode> XmlNode::ElementsByTagName(std::string_view name) const {
  if (!node_) return {};
  std::u16string tag = Wide(name);
  switch (node_->getNodeType()) {
    case DOMNode::ELEMENT_NODE:
      return ToVector(static_cast<const DOMElement*>(node_)->getElementsByTagName(tag.c_str()));
    case DOMNode::DOCUMENT_NODE:
      return ToVector(static_cast<const DOMDocument*>(node_)->getElementsByTagName(tag.c_str()));
    default:
      return {};
  }
}

XmlNode XmlNode::FirstElementByTagName(std::string_view name) const {
  auto all = ElementsByTagName(name);
  return all.empty() ? XmlNode() : all.front();
}

// --- replies ---------------------------------------------------------------------------

struct XmlReply::Impl {
  std::unique_ptr<ReplyParser> parser;
  ErrorCounter errors;
  const DOMDocument* document = nullptr;
};

XmlReply::XmlReply() : impl_(std::make_unique<Impl>()) {}

XmlReply::~XmlReply() {
  ReturnParser(std::move(impl_->parser));
}

bool XmlReply::Parse(std::string_view bytes) {
  impl_->document = nullptr;
  ReturnParser(std::move(impl_->parser));
  impl_->errors.resetErrors();
  error_.clear();
  if (bytes.size() > kMaxXmlReplyBytes) {
    error_ = "reply too large";
    return false;
  }
  XmlPlatform::Initialize();
  try {
    std::unique_ptr<ReplyParser> parser = TakeParser();
    parser->setErrorHandler(&impl_->errors);
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "fake",
                             false);
    parser->parse(source);
    if (impl_->errors.count > 0 || parser->getErrorCount() > 0) {
      error_ = impl_->errors.first.empty() ? "not well-formed" : impl_->errors.first;
      return false;
    }
    const DOMDocument* document = parser->getDocument();
    if (!document || !document->getDocumentElement()) {
      error_ = "no document element";
      return false;
    }
    impl_->parser = std::move(parser);
    impl_->document = document;
    return true;
  } catch (const DoctypeRefused&) {
    error_ = "document type declaration refused";
  } catch (const XMLException& e) {
    error_ = DomStringToCString(e.getMessage());
  } catch (const DOMException& e) {
    error_ = DomStringToCString(e.getMessage());
  } catch (const SAXException& e) {
    error_ = DomStringToCString(e.getMessage());
  } catch (const std::exception& e) {
    error_ = e.what();
  } catch (...) {
    error_ = "parse failed";
  }
  return false;
}

XmlNode XmlReply::Document() const {
  return XmlNode(impl_->document);
}

XmlNode XmlReply::Root() const {
  return XmlNode(impl_->document ? impl_->document->getDocumentElement() : nullptr);
}

std::vector<XmlNode> XmlReply::ElementsByTagName(std::string_view name) const {
  return Document().ElementsByTagName(name);
}

XmlNode XmlReply::FirstElementByTagName(std::string_view name) const {
  return Document().FirstElementByTagName(name);
}

std::string XmlReply::FirstText(std::string_view name) const {
  return FirstElementByTagName(name).Text();
}

ChildValues::ChildValues(const XmlNode& element, std::initializer_list<std::string_view> names,
                         ChildScan scan)
    : values_(names.size()) {
  for (XmlNode child = element.FirstChild(); child; child = child.NextSibling()) {
    if (scan == ChildScan::kUntilComplete && Complete()) break;
    if (!child.FirstChild()) continue;
    const std::string name = child.Name();
    std::size_t index = 0;
    for (std::string_view wanted : names) {
      if (name == wanted) {
        values_[index] = child.Text();
        break;
      }
      ++index;
    }
  }
}

bool ChildValues::Complete() const {
  for (const std::optional<std::string>& value : values_)
    if (!value) return false;
  return true;
}

const std::string& ChildValues::operator[](std::size_t index) const {
  static const std::string kNone;
  return values_[index] ? *values_[index] : kNone;
}

std::string RewriteXmlDeclaration(std::string_view text, std::string_view encoding) {
  static constexpr std::string_view kBare = "<?xml version=\"1.0\"?>";
  std::size_t at = text.find(kBare);
  if (at == std::string_view::npos) return std::string(text);
  std::string out = "<?xml version=\"1.0\" encoding=\"";
  out += encoding;
  out += "\"?>";
  out += text.substr(at + kBare.size());
  return out;
}

int ParseXmlReply(RequestOwner& item, std::string_view bytes, const XmlReader& reader) {
  XmlReply reply;
  if (!reply.Parse(bytes)) {
    item.SetStatusText(texts::kCorruptData);
    return 0;
  }
  return reader ? reader(reply) : 1;
}

}  // namespace halvory
