#include "engine/xml_reply.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLDocumentHandler.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/framework/XMLErrorReporter.hpp>
#include <xercesc/internal/WFXMLScanner.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/GrammarResolver.hpp>

#include "engine/reply_encoding.h"
#include "engine/reply_shape.h"
#include "engine/texts.h"
#include "engine/thread_lent.h"
#include "engine/xml_memory.h"
#include "platform/heap.h"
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
    Span name{};   // element tag or instruction target
    Span value{};  // text, comment or instruction data
  };
  struct Attribute {
    Span name;
    Span value;
  };

  // The texts' bytes, grown by hand: an append writes each byte once.
  class Text {
   public:
    std::size_t size() const { return size_; }
    const char* data() const { return bytes_.get(); }
    void Reserve(std::size_t bytes) {
      if (bytes > capacity_) Grow(bytes);
    }
    // Room for `bytes` more at the end; Commit says how many were written there.
    char* Room(std::size_t bytes) {
      if (bytes > capacity_ - size_) Grow(std::max(size_ + bytes, 2 * capacity_));
      return bytes_.get() + size_;
    }
    void Commit(std::size_t bytes) { size_ += bytes; }
    void Clear() { size_ = 0; }
    std::size_t Free() const { return capacity_ - size_; }
    std::size_t Capacity() const { return capacity_; }

   private:
    void Grow(std::size_t capacity) {
      platform::OwnMappedArray<char> bytes;
      bytes.Reset(capacity);
      if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
      bytes_ = std::move(bytes);
      capacity_ = capacity;
    }
    platform::OwnMappedArray<char> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };

  // A large reply's tree takes blocks of its own, given back to the system with it.
  std::vector<Node, platform::OwnMappingAllocator<Node>> nodes;
  std::vector<Attribute, platform::OwnMappingAllocator<Attribute>> attributes;
  Text text;

  std::string_view View(Span span) const { return {text.data() + span.at, span.size}; }
  std::string String(Span span) const { return std::string(View(span)); }

  void Clear() {
    nodes.clear();
    attributes.clear();
    text.Clear();
  }
  // The memory the tree holds, filled or not.
  std::size_t HeldBytes() const {
    return nodes.capacity() * sizeof(Node) + attributes.capacity() * sizeof(Attribute) +
           text.Capacity();
  }
  // The part of it the last parse filled.
  std::size_t UsedBytes() const {
    return nodes.size() * sizeof(Node) + attributes.size() * sizeof(Attribute) + text.size();
  }
};

namespace {

std::mutex platformMutex;
// Written under platformMutex; read without it on every parse once the library is up.
std::atomic<bool> platformUp{false};

std::atomic<long long> maxReplyBytes{-1};  // -1 until read

struct DoctypeRefused {};

// Fills an XmlTree from the scanner's events, the way a document tree would hold them:
// adjacent character data is one text node, CDATA sections are nodes of their own, and
// comments and processing instructions are kept.
class TreeBuilder : public XMLDocumentHandler, public XMLErrorReporter {
 public:
  void Begin(XmlTree& tree, std::size_t replyBytes) {
    tree_ = &tree;
    tree.Clear();
    tree.text.Reserve(replyBytes);
    // Room for the nodes a reply of this size usually has, in small pages, which are
    // taken only as they are filled: a reply of long texts has few nodes.
    tree.nodes.reserve(
        std::min(replyBytes / 32 + 4, (platform::kLargePagesFrom - 1) / sizeof(XmlTree::Node)));
    tree.nodes.push_back(XmlTree::Node{XmlTree::Kind::kDocument});
    open_ = 0;
    knownNames_.fill({});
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
  void startElement(const XMLElementDecl& element, const unsigned int, const XMLCh* const,
                    const RefVectorOf<XMLAttr>& attributes, const XMLSize_t attributeCount,
                    const bool isEmpty, const bool) override {
    XmlTree& tree = *tree_;
    std::uint32_t index = Add(XmlTree::Kind::kElement);
    XmlTree::Node& node = tree.nodes[index];
    node.name = TagName(element);
    node.firstAttribute = static_cast<std::uint32_t>(tree.attributes.size());
    node.attributeCount = static_cast<std::uint32_t>(attributeCount);
    for (XMLSize_t i = 0; i < attributeCount; ++i) {
      const XMLAttr& attribute = *attributes.elementAt(i);
      XmlTree::Span name = Append(attribute.getQName());
      tree.attributes.push_back({name, Append(attribute.getValue())});
    }
    if (isEmpty)
      tree.nodes[index].end = Count();
    else
      open_ = index;
  }
  void endElement(const XMLElementDecl&, const unsigned int, const bool,
                  const XMLCh* const) override {
    XmlTree::Node& node = tree_->nodes[open_];
    node.end = Count();
    open_ = node.parent;
  }
  void docCharacters(const XMLCh* const chars, const XMLSize_t length,
                     const bool cdataSection) override {
    if (open_ != 0)  // nothing but markup stands outside the root element
      AddText(cdataSection ? XmlTree::Kind::kCData : XmlTree::Kind::kText, chars, length);
  }
  void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length,
                           const bool cdataSection) override {
    docCharacters(chars, length, cdataSection);
  }
  void docPI(const XMLCh* const target, const XMLCh* const data) override {
    std::uint32_t index = Add(XmlTree::Kind::kInstruction);
    tree_->nodes[index].name = Append(target);
    tree_->nodes[index].value = Append(data);
    tree_->nodes[index].end = Count();
  }
  void docComment(const XMLCh* const text) override {
    std::uint32_t index = Add(XmlTree::Kind::kComment);
    tree_->nodes[index].value = Append(text);
    tree_->nodes[index].end = Count();
  }
  void startDocument() override {}
  void endDocument() override {}
  void resetDocument() override {}
  void startEntityReference(const XMLEntityDecl&) override {}
  void endEntityReference(const XMLEntityDecl&) override {}
  void XMLDecl(const XMLCh* const, const XMLCh* const, const XMLCh* const,
               const XMLCh* const) override {}

  // --- errors ---
  void error(const unsigned int, const XMLCh* const, const ErrTypes type, const XMLCh* const text,
             const XMLCh* const, const XMLCh* const, const XMLFileLoc line,
             const XMLFileLoc) override {
    if (type == ErrType_Warning) return;
    if (errors++ == 0)
      firstError = DomStringToCString(text) + " (line " + std::to_string(line) + ")";
  }
  void resetErrors() override {}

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
    XmlTree::Text& text = tree_->text;
    const std::size_t at = text.size();
    const std::u16string_view run(chars, length);
    // The bound fits the reply-sized room for all but long runs near its end; those are
    // counted exactly, so a long text takes its own size and not three times it.
    std::size_t need = platform::MaxUtf8Bytes(length);
    if (need > text.Free()) need = platform::Utf8Length(run);
    char* start = text.Room(need);
    const char* end = platform::WriteUtf16AsUtf8(start, run);
    text.Commit(static_cast<std::size_t>(end - start));
    return {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end - start)};
  }
  XmlTree::Span Append(const XMLCh* chars) { return Append(chars, XMLString::stringLen(chars)); }

  // An element's tag name, written to the tree once per reply: the scanner keeps one
  // declaration per tag name for the whole parse, so the names met are known by their
  // declaration (a slot another declaration took over is simply written again).
  XmlTree::Span TagName(const XMLElementDecl& element) {
    KnownName& known =
        knownNames_[(reinterpret_cast<std::uintptr_t>(&element) >> 4) % knownNames_.size()];
    if (known.element != &element) known = {&element, Append(element.getFullName())};
    return known.name;
  }

  struct KnownName {
    const XMLElementDecl* element = nullptr;
    XmlTree::Span name;
  };

  XmlTree* tree_ = nullptr;
  std::uint32_t open_ = 0;
  std::array<KnownName, 64> knownNames_;
};

// The library's well-formedness scanner: no validation, no namespaces, only the
// predefined entities and character references. Replies never need a document type; it
// would skip one, here the declaration ends the parse, which keeps every entity and
// external subset out.
class ReplyScanner : public WFXMLScanner {
 public:
  ReplyScanner(TreeBuilder& builder, GrammarResolver& resolver, MemoryManager& memory)
      : WFXMLScanner(&builder, nullptr, nullptr, &builder, nullptr, &resolver, &memory) {
    setURIStringPool(resolver.getStringPool());
    setDoNamespaces(false);
    setLoadExternalDTD(false);
    setDisableDefaultEntityResolution(true);
  }

 private:
  void scanDocTypeDecl() override { throw DoctypeRefused{}; }
};

// How far a stream of the reply's characters went: a stream ends at the first byte it
// cannot read as a character of the reply's encoding, and is read whole only where it
// handed every byte of the reply to the scanner.
struct StreamReading {
  bool unreadable = false;  // it met a byte it cannot read (or a piece too small for one)
  bool ended = false;       // it handed the scanner the reply's last byte
};

// A reply in UTF-8 handed to the scanner as UTF-16 in host order, which the scanner takes
// as it stands where its own UTF-8 decoder costs several instructions a byte. Each piece
// the scanner asks for is written straight into its buffer, so a large reply takes no
// room of its own beside its body. A piece ends before a character's first byte.
class Utf8Stream : public BinInputStream {
 public:
  Utf8Stream(std::string_view bytes, StreamReading& reading) : rest_(bytes), reading_(reading) {}

  XMLFilePos curPos() const override { return read_; }
  const XMLCh* getContentType() const override { return nullptr; }

  XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
    // A UTF-8 byte gives one UTF-16 unit at most: `take` bytes fill 2 * take at most. A
    // buffer not aligned for UTF-16 is filled through one that is.
    const bool aligned = reinterpret_cast<std::uintptr_t>(toFill) % alignof(char16_t) == 0;
    std::size_t take = std::min<std::size_t>(rest_.size(), maxToRead / sizeof(char16_t));
    if (!aligned) take = std::min(take, kBounceUnits);
    while (take > 0 && take < rest_.size() &&
           (static_cast<unsigned char>(rest_[take]) & 0xC0) == 0x80)
      --take;
    if (reading_.unreadable) return 0;
    if (take == 0) {
      reading_.unreadable = !rest_.empty();
      reading_.ended = rest_.empty();
      return 0;
    }
    std::array<char16_t, kBounceUnits> bounce;
    char16_t* const out = aligned ? reinterpret_cast<char16_t*>(toFill) : bounce.data();
    const char16_t* const end = platform::WriteUtf8AsUtf16(out, rest_.substr(0, take));
    if (!end) {
      reading_.unreadable = true;
      return 0;
    }
    const std::size_t filled = static_cast<std::size_t>(end - out) * sizeof(char16_t);
    if (!aligned) std::memcpy(toFill, out, filled);
    rest_.remove_prefix(take);
    read_ += take;
    return filled;
  }

 private:
  static constexpr std::size_t kBounceUnits = 4096;
  std::string_view rest_;
  StreamReading& reading_;
  XMLFilePos read_ = 0;
};

// A reply in any other encoding read through the system's converter of it, handed to the
// scanner as UTF-16 in host order, each piece straight into the scanner's buffer.
class ConvertedStream : public BinInputStream {
 public:
  ConvertedStream(std::string_view bytes, const std::string& encoding, StreamReading& reading)
      : rest_(bytes),
        converter_(std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE", encoding),
        reading_(reading) {
    reading_.unreadable = !converter_.Known();
  }

  XMLFilePos curPos() const override { return read_; }
  const XMLCh* getContentType() const override { return nullptr; }

  XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
    char* out = reinterpret_cast<char*>(toFill);
    std::size_t room = maxToRead;
    while (room == maxToRead && !reading_.unreadable && !reading_.ended) {
      // Once the reply is read, one more call ends the converter's shift state.
      const bool ending = rest_.empty();
      const std::size_t before = rest_.size();
      const Converter::Stop stop =
          ending ? converter_.Finish(out, room) : converter_.Convert(rest_, out, room);
      read_ += before - rest_.size();
      if (stop == Converter::Stop::kUnread || (stop == Converter::Stop::kFull && room == maxToRead))
        reading_.unreadable = true;  // a byte it cannot read, or a piece too small for one
      else if (ending && stop == Converter::Stop::kDone)
        reading_.ended = true;
    }
    return reading_.unreadable ? 0 : maxToRead - room;
  }

 private:
  std::string_view rest_;
  Converter converter_;
  StreamReading& reading_;
  XMLFilePos read_ = 0;
};

// A reply as the scanner reads it: in the one encoding it is read in (see
// FindReplyEncoding), through the stream of that encoding, as UTF-16 in host order.
class ReplySource : public InputSource {
 public:
  ReplySource(std::string_view bytes, const XMLCh* id, MemoryManager* memory)
      : InputSource(id, memory), bytes_(bytes), encoding_(FindReplyEncoding(bytes)) {
    setEncoding(std::endian::native == std::endian::little ? XMLUni::fgUTF16LEncodingString
                                                           : XMLUni::fgUTF16BEncodingString);
  }
  BinInputStream* makeStream() const override {
    reading_ = {};
    if (encoding_.IsUtf8()) return new (getMemoryManager()) Utf8Stream(bytes_, reading_);
    return new (getMemoryManager())
        ConvertedStream(bytes_.substr(encoding_.mark), encoding_.name, reading_);
  }
  const StreamReading& Reading() const { return reading_; }

 private:
  std::string_view bytes_;
  ReplyEncoding encoding_;
  mutable StreamReading reading_;
};

// A reply its stream could not hand the scanner whole.
struct ReplyNotReadWhole {};

// A scanner and its handler, kept between replies for the next parse of any thread:
// making one costs more than the parse of a small reply. Only a scanner whose parse ended
// normally comes back. Terminate() ends them while the library is still up.
struct Reader {
  Reader() : resolver(nullptr, &memory), scanner(builder, resolver, memory) {}

  // Scans the reply into `tree`, read in its one encoding by a stream of the program's
  // own: the scanner's own decoders never read a reply. A reply the stream cannot read
  // whole, or leaves bytes of unread, is refused, whatever the scanner made of the rest.
  void Scan(std::string_view bytes, XmlTree& tree) {
    // The source's name as the library's own text: a narrow name would be converted
    // under the library's process-wide lock on every parse.
    static constexpr XMLCh kReplyId[] = u"reply";
    builder.Begin(tree, bytes.size());
    ReplySource source(bytes, kReplyId, &memory);
    try {
      scanner.scanDocument(source);
    } catch (const XMLException&) {
      if (!source.Reading().unreadable) throw;
    }
    if (source.Reading().unreadable) throw ReplyNotReadWhole{};
    if (!source.Reading().ended && builder.errors == 0 && scanner.getErrorCount() == 0)
      throw ReplyNotReadWhole{};
  }

  // The memory the reader holds between parses: its scanner's.
  std::size_t HeldBytes() const { return memory.HeldBytes(); }

  XmlParserMemory memory;  // before, and so outliving, everything that takes from it
  TreeBuilder builder;
  GrammarResolver resolver;
  ReplyScanner scanner;
  std::thread::id lastThread;  // the thread that gave it back last
};

constexpr std::size_t kIdleReaders = 64;
constexpr std::size_t kMostKeptReaderBytes = 4u << 20;
std::mutex idleMutex;
std::vector<std::unique_ptr<Reader>> idleReaders;

// A thread takes the reader it gave back last when that one is idle: its buffers are
// still in the cache of the processor the thread runs on, where another thread's reader
// would have to be fetched from another processor's.
std::unique_ptr<Reader> TakeReader() {
  {
    std::lock_guard lock(idleMutex);
    if (!idleReaders.empty()) {
      auto own = std::find_if(idleReaders.rbegin(), idleReaders.rend(), [](const auto& reader) {
        return reader->lastThread == std::this_thread::get_id();
      });
      auto taken = own != idleReaders.rend() ? std::prev(own.base()) : std::prev(idleReaders.end());
      std::unique_ptr<Reader> reader = std::move(*taken);
      idleReaders.erase(taken);
      return reader;
    }
  }
  return std::make_unique<Reader>();
}

// A reader whose parse grew it past kMostKeptReaderBytes is let go, and its memory with
// it, rather than held for replies that need a fraction of it.
void ReturnReader(std::unique_ptr<Reader> reader) {
  if (reader->HeldBytes() > kMostKeptReaderBytes) return;
  reader->lastThread = std::this_thread::get_id();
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
    const long long kilobytes = platform::AppProfile().GetInt("Settings", "maxReplyKB", 0);
    bytes = kilobytes > 0
                ? std::min(kilobytes << 10, static_cast<long long>(kHighestMaxXmlReplyBytes))
                : static_cast<long long>(kDefaultMaxXmlReplyBytes);
    maxReplyBytes.store(bytes);
  }
  return static_cast<std::size_t>(bytes);
}

void ResetMaxXmlReplyBytesForTest() {
  maxReplyBytes.store(-1);
}

std::size_t IdleXmlReaderBytes() {
  std::lock_guard lock(idleMutex);
  std::size_t bytes = 0;
  for (const std::unique_ptr<Reader>& reader : idleReaders) bytes += reader->HeldBytes();
  return bytes;
}

// --- platform --------------------------------------------------------------------------

void XmlPlatform::Initialize() {
  if (platformUp.load(std::memory_order_acquire)) return;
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
  return platformUp.load(std::memory_order_acquire);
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

ReplyText XmlNode::Value() const {
  if (!tree_) return {};
  const XmlTree::Node& node = tree_->nodes[index_];
  if (node.kind == XmlTree::Kind::kElement || node.kind == XmlTree::Kind::kDocument) return {};
  return ReplyText(tree_->View(node.value));
}

ReplyText XmlNode::Text() const {
  return FirstChild().Value();
}

ReplyText XmlNode::Attribute(std::string_view name) const {
  if (!IsElement()) return {};
  const XmlTree::Node& node = tree_->nodes[index_];
  for (std::uint32_t i = 0; i < node.attributeCount; ++i) {
    const XmlTree::Attribute& attribute = tree_->attributes[node.firstAttribute + i];
    if (tree_->View(attribute.name) == name) return ReplyText(tree_->View(attribute.value));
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

XmlNodeList XmlNode::ElementsByTagName(std::string_view name) const {
  if (!tree_) return {};
  const XmlTree::Node& self = tree_->nodes[index_];
  if (self.kind != XmlTree::Kind::kElement && self.kind != XmlTree::Kind::kDocument) return {};
  return XmlNodeList(tree_, index_ + 1, self.end, name);
}

std::uint32_t XmlNodeList::Next(std::uint32_t from) const {
  for (std::uint32_t i = from; i < end_; ++i) {
    const XmlTree::Node& node = tree_->nodes[i];
    if (node.kind == XmlTree::Kind::kElement && NameMatches(name_, tree_->View(node.name)))
      return i;
  }
  return end_;
}

std::size_t XmlNodeList::size() const {
  if (size_ == kNotCounted) {
    size_ = 0;
    for (Iterator it = begin(); it != end(); ++it) ++size_;
  }
  return size_;
}

XmlNode XmlNodeList::operator[](std::size_t index) const {
  if (!cursorSet_ || index < cursorIndex_) {
    cursorIndex_ = 0;
    cursorNode_ = Next(first_);
    cursorSet_ = true;
  }
  while (cursorIndex_ < index && cursorNode_ != end_) {
    cursorNode_ = Next(cursorNode_ + 1);
    ++cursorIndex_;
  }
  return cursorNode_ == end_ ? XmlNode() : XmlNode(tree_, cursorNode_);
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
  return Parse(bytes, MaxXmlReplyBytes());
}

bool XmlReply::Parse(std::string_view bytes, std::size_t maxBytes) {
  parsed_ = false;
  tree_->Clear();
  error_.clear();
  if (bytes.size() > maxBytes) {
    error_ = "reply too large";
    return false;
  }
  if (const ReplyShape shape = CheckReplyShape(bytes); shape.refusal) {
    error_ = shape.refusal;
    return false;
  }
  XmlPlatform::Initialize();
  bool ok = false;
  try {
    std::unique_ptr<Reader> reader = TakeReader();
    reader->Scan(bytes, *tree_);
    reader->builder.Finish();
    if (reader->builder.errors > 0 || reader->scanner.getErrorCount() > 0) {
      error_ = reader->builder.firstError.empty() ? "not well-formed" : reader->builder.firstError;
    } else if (tree_->nodes.size() < 2 || !Root()) {
      error_ = "no document element";
    } else {
      ok = true;
    }
    ReturnReader(std::move(reader));
  } catch (const DoctypeRefused&) {
    error_ = "document type declaration refused";
  } catch (const ReplyNotReadWhole&) {
    error_ = "bytes its encoding cannot read";
  } catch (const XMLException& e) {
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

XmlNodeList XmlReply::ElementsByTagName(std::string_view name) const {
  return Document().ElementsByTagName(name);
}

XmlNode XmlReply::FirstElementByTagName(std::string_view name) const {
  return Document().FirstElementByTagName(name);
}

ReplyText XmlReply::FirstText(std::string_view name) const {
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
  for (const std::optional<ReplyText>& value : values_)
    if (!value) return false;
  return true;
}

const ReplyText& ChildValues::operator[](std::size_t index) const {
  static const ReplyText kNone;
  return values_[index] ? *values_[index] : kNone;
}

platform::OwnMappedString RewriteXmlDeclaration(std::string_view text, std::string_view encoding) {
  static constexpr std::string_view kBare = "<?xml version=\"1.0\"?>";
  static constexpr std::string_view kNamed = "<?xml version=\"1.0\" encoding=\"";
  const std::size_t at = text.find(kBare);
  if (at == std::string_view::npos) return platform::OwnMappedString(text);
  const std::string_view rest = text.substr(at + kBare.size());
  platform::OwnMappedString out;
  out.reserve(kNamed.size() + encoding.size() + 3 + rest.size());
  out.append(kNamed).append(encoding).append("\"?>").append(rest);
  return out;
}

namespace {

// The reply tree of a thread, kept from one reply to the next: a reply of 100 KB takes
// some 250 KB of tree, and handing that back to the allocator after every reply had it
// return the pages to the system and fault them in again for the next. A tree that grew
// past kKeptTreeBytes (a reply far larger than engines send) is kept only while work
// waits for the thread (see KeepsRoom). A parse while the thread's tree is lent (a reader
// that parses another reply) uses a tree of its own.
constexpr std::size_t kKeptTreeBytes = 1u << 20;

thread_local ThreadLent<XmlReply> keptReply{[](XmlReply& reply) {
  return KeepsRoom(reply.HeldBytes(), reply.UsedBytes(), kKeptTreeBytes);
}};

}  // namespace

std::size_t XmlReply::HeldBytes() const {
  return tree_->HeldBytes();
}

std::size_t XmlReply::UsedBytes() const {
  return tree_->UsedBytes();
}

int ParseXmlReply(RequestOwner& item, std::string_view bytes, const XmlReader& reader) {
  ThreadLent<XmlReply>::Lease reply = keptReply.Lend();
  if (!reply->Parse(bytes)) {
    item.SetStatusText(texts::kCorruptData);
    return 0;
  }
  return reader ? reader(*reply) : 1;
}

bool HasAllAttributes(const XmlNode& element, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (name && !element.HasAttribute(name)) return false;
  return true;
}

bool HasOperationResponse(const XmlReply& reply, std::string_view operation) {
  const std::string answer = std::string(operation) + "Response";
  for (const XmlNode& element : reply.ElementsByTagName("*")) {
    const std::string name = element.Name();
    if (name.size() < answer.size()) continue;
    const size_t at = name.size() - answer.size();
    if (name.compare(at, answer.size(), answer) == 0 && (at == 0 || name[at - 1] == ':'))
      return true;
  }
  return false;
}

bool EnvelopeAccepts(RequestOwner& item, const XmlNode& element, std::string_view prefix) {
  if (!element) {
    item.SetStatusText(texts::kIncompleteResponse);
    return false;
  }
  if (!element.HasAttribute("success")) {
    item.SetStatusText(texts::kMissingData);
    return false;
  }
  if (element.Attribute("success") == "true") return true;
  item.SetStatusText(std::string(prefix) + element.Attribute("reason").Shown());
  return false;
}

}  // namespace halvory
