#include "engine/xml_reply.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "engine/texts.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace halvory {

using namespace xercesc;

// The reply's own tree. Nodes stand in document order (each node before its children,
// children before the next sibling), so the elements below a node are the nodes between
// it and its `end`. Every text lives once in `text`, as UTF-8.
struct XmlTree {
  enum class Kind : std::uint8_t { kDocument, kElement, kText, kCData, kComment, kInstruction };
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  struct Span {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  struct Node {
    Kind kind;
    std::uint32_t parent = kNone;
    std::uint32_t firstChild = kNone;
    std::uint32_t lastChild = kNone;
    std::uint32_t nextSibling = kNone;
    std::uint32_t end = 0;  // one past the last node below this one
    std::uint32_t firstAttribute = 0;
    std::uint32_t attributeCount = 0;
    Span name;   // element tag or instruction target
    Span value;  // text, comment or instruction data
  };
  struct Attribute {
    Span name;
    Span value;
  };

  std::vector<Node> nodes;
  std::vector<Attribute> attributes;
  std::string text;

  std::string_view View(Span span) const { return std::string_view(text).substr(span.at, span.size); }
  std::string String(Span span) const { return std::string(View(span)); }

  void Clear() {
    nodes.clear();
    attributes.clear();
    text.clear();
  }
};

namespace {

std::mutex platformMutex;
bool platformUp = false;

std::atomic<long long> maxReplyBytes{-1};  // -1 until read

struct DoctypeRefused {};

// Fills an XmlTree from the reader's events, the way a document tree would hold them:
// adjacent character data is one text node, CDATA sections are nodes of their own, and
// comments and processing instructions are kept. Replies never need a document type;
// refusing it at its declaration keeps every entity and external subset out.
class TreeBuilder : public DefaultHandler {
 public:
  void Begin(XmlTree& tree, std::size_t replyBytes) {
    tree_ = &tree;
    tree.Clear();
    tree.text.reserve(replyBytes);
    tree.nodes.reserve(replyBytes / 32 + 4);
    tree.nodes.push_back(XmlTree::Node{XmlTree::Kind::kDocument});
    open_ = 0;
    inCData_ = false;
    errors = 0;
    firstError.clear();
  }
  void Finish() {
    if (tree_ && !tree_->nodes.empty()) tree_->nodes[0].end = Count();
    tree_ = nullptr;
  }

  int errors = 0;
  std::string firstError;

  // --- content ---
  void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                    const Attributes& attributes) override {
    XmlTree& tree = *tree_;
    std::uint32_t index = Add(XmlTree::Kind::kElement);
    XmlTree::Node& node = tree.nodes[index];
    node.name = Append(qname, XMLString::stringLen(qname));
    node.firstAttribute = static_cast<std::uint32_t>(tree.attributes.size());
    node.attributeCount = static_cast<std::uint32_t>(attributes.getLength());
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
      const XMLCh* name = attributes.getQName(i);
      const XMLCh* value = attributes.getValue(i);
      XmlTree::Span nameSpan = Append(name, XMLString::stringLen(name));
      XmlTree::Span valueSpan = Append(value, XMLString::stringLen(value));
      tree.attributes.push_back({nameSpan, valueSpan});
    }
    open_ = index;
  }
  void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
    XmlTree::Node& node = tree_->nodes[open_];
    node.end = Count();
    open_ = node.parent;
  }
  void characters(const XMLCh* const chars, const XMLSize_t length) override {
    AddText(inCData_ ? XmlTree::Kind::kCData : XmlTree::Kind::kText, chars, length);
  }
  void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) override {
    characters(chars, length);
  }
  void processingInstruction(const XMLCh* const target, const XMLCh* const data) override {
    std::uint32_t index = Add(XmlTree::Kind::kInstruction);
    tree_->nodes[index].name = Append(target, XMLString::stringLen(target));
    tree_->nodes[index].value = Append(data, XMLString::stringLen(data));
    tree_->nodes[index].end = Count();
  }

  // --- lexical ---
  void comment(const XMLCh* const chars, const XMLSize_t length) override {
    std::uint32_t index = Add(XmlTree::Kind::kComment);
    tree_->nodes[index].value = Append(chars, length);
    tree_->nodes[index].end = Count();
  }
  void startCDATA() override { inCData_ = true; }
  void endCDATA() override { inCData_ = false; }
  void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
    throw DoctypeRefused{};
  }

  // --- errors ---
  void warning(const SAXParseException&) override {}
  void error(const SAXParseException& e) override { Note(e); }
  void fatalError(const SAXParseException& e) override { Note(e); }

 private:
  std::uint32_t Count() const { return static_cast<std::uint32_t>(tree_->nodes.size()); }

  // A new last child of the open node.
  std::uint32_t Add(XmlTree::Kind kind) {
    XmlTree& tree = *tree_;
    std::uint32_t index = Count();
    XmlTree::Node node{kind};
    node.parent = open_;
    tree.nodes.push_back(node);
    XmlTree::Node& parent = tree.nodes[open_];
    if (parent.lastChild == XmlTree::kNone)
      parent.firstChild = index;
    else
      tree.nodes[parent.lastChild].nextSibling = index;
    parent.lastChild = index;
    return index;
  }

  // Character data joins a text node of its kind right before it.
  void AddText(XmlTree::Kind kind, const XMLCh* chars, XMLSize_t length) {
    XmlTree& tree = *tree_;
    std::uint32_t last = tree.nodes[open_].lastChild;
    if (last != XmlTree::kNone && tree.nodes[last].kind == kind &&
        tree.nodes[last].value.at + tree.nodes[last].value.size == tree.text.size()) {
      tree.nodes[last].value.size += Append(chars, length).size;
      return;
    }
    std::uint32_t index = Add(kind);
    tree.nodes[index].value = Append(chars, length);
    tree.nodes[index].end = Count();
  }

  XmlTree::Span Append(const XMLCh* chars, XMLSize_t length) {
    std::string& text = tree_->text;
    std::size_t at = text.size();
    platform::AppendUtf16AsUtf8(text, std::u16string_view(chars, length));
    return {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(text.size() - at)};
  }

  void Note(const SAXParseException& e) {
    if (errors++ == 0)
      firstError =
          DomStringToCString(e.getMessage()) + " (line " + std::to_string(e.getLineNumber()) + ")";
  }

  XmlTree* tree_ = nullptr;
  std::uint32_t open_ = 0;
  bool inCData_ = false;
};

// A reader and its handler, kept between replies for the next parse of any thread:
// making one costs more than the parse of a small reply. Only a reader whose parse ended
// normally comes back. Terminate() ends them while the library is still up.
struct Reader {
  Reader() : reader(XMLPlatformUtils::fgMemoryManager) {
    reader.setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
    reader.setFeature(XMLUni::fgSAX2CoreNameSpacePrefixes, false);
    reader.setFeature(XMLUni::fgSAX2CoreValidation, false);
    reader.setFeature(XMLUni::fgXercesSchema, false);
    reader.setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader.setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader.setContentHandler(&builder);
    reader.setLexicalHandler(&builder);
    reader.setErrorHandler(&builder);
  }
  SAX2XMLReaderImpl reader;
  TreeBuilder builder;
};

constexpr std::size_t kIdleReaders = 64;
std::mutex idleMutex;
std::vector<std::unique_ptr<Reader>> idleReaders;

std::unique_ptr<Reader> TakeReader() {
  {
    std::lock_guard lock(idleMutex);
    if (!idleReaders.empty()) {
      std::unique_ptr<Reader> reader = std::move(idleReaders.back());
      idleReaders.pop_back();
      return reader;
    }
  }
  return std::make_unique<Reader>();
}

void ReturnReader(std::unique_ptr<Reader> reader) {
  std::lock_guard lock(idleMutex);
  if (idleReaders.size() < kIdleReaders) idleReaders.push_back(std::move(reader));
}

bool NameMatches(std::string_view pattern, std::string_view name) {
  return pattern == "*" || pattern == name;
}

}  // namespace

std::size_t MaxXmlReplyBytes() {
  long long bytes = maxReplyBytes.load();
  if (bytes < 0) {
    int kilobytes = platform::AppProfile().GetInt("Settings", "maxReplyKB", 0);
    bytes = kilobytes > 0 ? static_cast<long long>(kilobytes) << 10
                          : static_cast<long long>(kDefaultMaxXmlReplyBytes);
    maxReplyBytes.store(bytes);
  }
  return static_cast<std::size_t>(bytes);
}

void ResetMaxXmlReplyBytesForTest() {
  maxReplyBytes.store(-1);
}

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
    idleReaders.clear();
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
  return tree_ && tree_->nodes[index_].kind == XmlTree::Kind::kElement;
}

bool XmlNode::IsText() const {
  if (!tree_) return false;
  XmlTree::Kind kind = tree_->nodes[index_].kind;
  return kind == XmlTree::Kind::kText || kind == XmlTree::Kind::kCData;
}

std::string XmlNode::Name() const {
  if (!tree_) return {};
  const XmlTree::Node& node = tree_->nodes[index_];
  switch (node.kind) {
    case XmlTree::Kind::kDocument:
      return "#document";
    case XmlTree::Kind::kText:
      return "#text";
    case XmlTree::Kind::kCData:
      return "#cdata-section";
    case XmlTree::Kind::kComment:
      return "#comment";
    case XmlTree::Kind::kElement:
    case XmlTree::Kind::kInstruction:
      break;
  }
  return tree_->String(node.name);
}

std::string XmlNode::Value() const {
  if (!tree_) return {};
  const XmlTree::Node& node = tree_->nodes[index_];
  if (node.kind == XmlTree::Kind::kElement || node.kind == XmlTree::Kind::kDocument) return {};
  return tree_->String(node.value);
}

std::string XmlNode::Text() const {
  return FirstChild().Value();
}

std::string XmlNode::Attribute(std::string_view name) const {
  if (!IsElement()) return {};
  const XmlTree::Node& node = tree_->nodes[index_];
  for (std::uint32_t i = 0; i < node.attributeCount; ++i) {
    const XmlTree::Attribute& attribute = tree_->attributes[node.firstAttribute + i];
    if (tree_->View(attribute.name) == name) return tree_->String(attribute.value);
  }
  return {};
}

bool XmlNode::HasAttribute(std::string_view name) const {
  if (!IsElement()) return false;
  const XmlTree::Node& node = tree_->nodes[index_];
  for (std::uint32_t i = 0; i < node.attributeCount; ++i)
    if (tree_->View(tree_->attributes[node.firstAttribute + i].name) == name) return true;
  return false;
}

XmlNode XmlNode::FirstChild() const {
  if (!tree_) return {};
  std::uint32_t child = tree_->nodes[index_].firstChild;
  return child == XmlTree::kNone ? XmlNode() : XmlNode(tree_, child);
}

XmlNode XmlNode::NextSibling() const {
  if (!tree_) return {};
  std::uint32_t next = tree_->nodes[index_].nextSibling;
  return next == XmlTree::kNone ? XmlNode() : XmlNode(tree_, next);
}

XmlNode XmlNode::Parent() const {
  if (!tree_) return {};
  std::uint32_t parent = tree_->nodes[index_].parent;
  return parent == XmlTree::kNone ? XmlNode() : XmlNode(tree_, parent);
}

std::vector<XmlNode> XmlNode::Children() const {
  std::vector<XmlNode> children;
  for (XmlNode child = FirstChild(); child; child = child.NextSibling()) children.push_back(child);
  return children;
}

XmlNode XmlNode::FirstChildElement(std::string_view name) const {
  for (XmlNode child = FirstChild(); child; child = child.NextSibling())
    if (child.IsElement() && (name.empty() || tree_->View(tree_->nodes[child.index_].name) == name))
      return child;
  return {};
}

std::vector<XmlNode> XmlNode::ElementsByTagName(std::string_view name) const {
  std::vector<XmlNode> found;
  if (!tree_) return found;
  const XmlTree::Node& self = tree_->nodes[index_];
  if (self.kind != XmlTree::Kind::kElement && self.kind != XmlTree::Kind::kDocument) return found;
  for (std::uint32_t i = index_ + 1; i < self.end; ++i) {
    const XmlTree::Node& node = tree_->nodes[i];
    if (node.kind == XmlTree::Kind::kElement && NameMatches(name, tree_->View(node.name)))
      found.emplace_back(tree_, i);
  }
  return found;
}

XmlNode XmlNode::FirstElementByTagName(std::string_view name) const {
  if (!tree_) return {};
  const XmlTree::Node& self = tree_->nodes[index_];
  if (self.kind != XmlTree::Kind::kElement && self.kind != XmlTree::Kind::kDocument) return {};
  for (std::uint32_t i = index_ + 1; i < self.end; ++i) {
    const XmlTree::Node& node = tree_->nodes[i];
    if (node.kind == XmlTree::Kind::kElement && NameMatches(name, tree_->View(node.name)))
      return XmlNode(tree_, i);
  }
  return {};
}

// --- replies ---------------------------------------------------------------------------

XmlReply::XmlReply() : tree_(std::make_unique<XmlTree>()) {}

XmlReply::~XmlReply() = default;

bool XmlReply::Parse(std::string_view bytes) {
  parsed_ = false;
  tree_->Clear();
  error_.clear();
  if (bytes.size() > MaxXmlReplyBytes()) {
    error_ = "reply too large";
    return false;
  }
  XmlPlatform::Initialize();
  bool ok = false;
  try {
    std::unique_ptr<Reader> reader = TakeReader();
    reader->builder.Begin(*tree_, bytes.size());
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "reply",
                             false);
    reader->reader.parse(source);
    reader->builder.Finish();
    if (reader->builder.errors > 0 || reader->reader.getErrorCount() > 0) {
      error_ = reader->builder.firstError.empty() ? "not well-formed" : reader->builder.firstError;
    } else if (tree_->nodes.size() < 2 || !Root()) {
      error_ = "no document element";
    } else {
      ok = true;
    }
    ReturnReader(std::move(reader));
  } catch (const DoctypeRefused&) {
    error_ = "document type declaration refused";
  } catch (const XMLException& e) {
    error_ = DomStringToCString(e.getMessage());
  } catch (const SAXException& e) {
    error_ = DomStringToCString(e.getMessage());
  } catch (const std::exception& e) {
    error_ = e.what();
  } catch (...) {
    error_ = "parse failed";
  }
  if (!ok) {
    // A refused reply leaves nothing behind, not even the part read before the fault.
    *tree_ = XmlTree();
    return false;
  }
  parsed_ = true;
  return true;
}

XmlNode XmlReply::Document() const {
  return parsed_ ? XmlNode(tree_.get(), 0) : XmlNode();
}

XmlNode XmlReply::Root() const {
  if (tree_->nodes.empty()) return {};
  return XmlNode(tree_.get(), 0).FirstChildElement();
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

int ParseXmlReply(RequestOwner& item, std::string_view bytes, const XmlReader& reader) {
  XmlReply reply;
  if (!reply.Parse(bytes)) {
    item.SetStatusText(texts::kCorruptData);
    return 0;
  }
  return reader ? reader(reply) : 1;
}

}  // namespace halvory
