#include "ui/analytics/analytics_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "engine/xml_memory.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/files.h"
#include "platform/text.h"
#include "ui/analytics/analytics_report.h"

namespace halvory::ui {
namespace {

using namespace xercesc;

// The deepest level of nested rows that is shown (four levels: 0 to 3).
constexpr int kDeepestLevel = 3;
// The part of a file that tells a page from a report.
constexpr std::size_t kHeadBytes = 64 * 1024;

struct NotXml {};
struct DoctypeRefused {};
struct TooManyRows {};
struct Stopped {};

// Reads a report as it streams by. The first "data" element holds the report; among its
// children "report-element-column" teaches a column its attribute name and "row" is a
// top-level row whose descendants are rows one level down each, to four levels. An
// element adds a row when it carries any column's attribute, labelled with the heading of
// the first such column; its children are read whatever it carried.
class ReportHandler : public DefaultHandler {
 public:
  ReportHandler(ReportColumns& columns, TreeRows& rows, int maxRows,
                const std::atomic<bool>* stop)
      : columns_(columns), rows_(rows), maxRows_(maxRows), stop_(stop) {
    for (const ROIHeading& column : columns_) names_.push_back(platform::Utf8ToUtf16(column.xmlAttributeName));
  }

  bool SawData() const { return dataDepth_ > 0; }
  bool DataHadChildren() const { return dataChildren_; }
  bool NoData() const { return noData_; }

  void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                    const Attributes& attributes) override {
    if (stop_ && stop_->load(std::memory_order_relaxed)) throw Stopped{};
    ++depth_;
    if (dataDone_) return;
    const std::u16string_view name(qname);
    if (dataDepth_ == 0) {
      if (name == u"data") dataDepth_ = depth_;
      return;
    }
    if (depth_ == dataDepth_ + 1) {
      dataChildren_ = true;
      inRow_ = name == u"row";
      if (name == u"report-element-column") Learn(attributes);
    }
    if (!inRow_) return;
    const int level = depth_ - dataDepth_ - 1;
    if (level <= kDeepestLevel) AddRow(attributes, level);
  }
  void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
    if (depth_ == dataDepth_ + 1) inRow_ = false;
    if (depth_ == dataDepth_ && dataDepth_ > 0) dataDone_ = true;
    --depth_;
  }
  void characters(const XMLCh* const, const XMLSize_t) override { SeenInData(); }
  void comment(const XMLCh* const, const XMLSize_t) override { SeenInData(); }
  void processingInstruction(const XMLCh* const, const XMLCh* const) override { SeenInData(); }
  // A document type is never read: it could name outside files and entities. The parser
  // tells of it before it reads anything it declares.
  void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
    throw DoctypeRefused{};
  }
  void error(const SAXParseException&) override { throw NotXml{}; }
  void fatalError(const SAXParseException&) override { throw NotXml{}; }

 private:
  void SeenInData() {
    if (!dataDone_ && dataDepth_ > 0 && depth_ == dataDepth_) dataChildren_ = true;
  }

  void Learn(const Attributes& attributes) {
    const XMLCh* key = attributes.getValue(u"column-name");
    if (!key) return;
    const std::u16string_view wanted(key);
    for (size_t j = 0; j < columns_.size(); ++j) {
      const XMLCh* attribute = attributes.getValue(u"xml-attribute-name");
      if (platform::Utf8ToUtf16(columns_[j].columnName) != wanted || !attribute) continue;
      names_[j] = attribute;
      columns_[j].xmlAttributeName = DomStringToCString(attribute);
      return;
    }
  }

  void AddRow(const Attributes& attributes, int level) {
    int row = -1;
    for (size_t j = 0; j < columns_.size(); ++j) {
      if (names_[j].empty()) continue;
      const XMLCh* value = attributes.getValue(names_[j].c_str());
      if (!value) continue;
      if (row < 0) {
        if (rows_.size() >= maxRows_) throw TooManyRows{};
        row = rows_.InsertItem(columns_[j].heading, 0, level);
        noData_ = false;
      }
      // A cell is what the report sent, held as every shown text of an engine's is.
      rows_.SetItemText(row, static_cast<int>(j),
                        platform::OneLine(DomStringToCString(value), texts::kMaxShownCharacters));
    }
  }

  ReportColumns& columns_;
  TreeRows& rows_;
  const int maxRows_;
  const std::atomic<bool>* stop_;
  std::vector<std::u16string> names_;  // the columns' attribute names, as the parser's text
  int depth_ = 0;
  int dataDepth_ = 0;  // depth of the report's "data" element; 0 before it
  bool dataDone_ = false;
  bool dataChildren_ = false;
  bool inRow_ = false;  // inside a top-level "row" of the report
  bool noData_ = true;
};

// What the reading of a file found between the pieces it handed to the parser. A piece
// that takes the text over the limits, a stop, or a failed read ends the file for the
// parser, which is never handed that piece: the reading says why.
struct FileReading {
  FileReading(int fd, std::string_view head, const ReportReading& asked)
      : fd(fd),
        shape(head, ShapeRules::kReport),
        stop(asked.stop),
        pieceHanded(asked.pieceHanded) {}
  const int fd;
  ReplyShapeCounter shape;
  const std::atomic<bool>* const stop;
  const std::function<void(std::uint64_t)>& pieceHanded;
  std::uint64_t handed = 0;  // bytes handed to the parser
  bool stopped = false;
  bool failed = false;
  bool ended = false;
};

// A file read as it is parsed, a piece at a time.
class FileStream : public BinInputStream {
 public:
  explicit FileStream(FileReading& reading) : reading_(reading) {}
  XMLFilePos curPos() const override { return reading_.handed; }
  XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
    if (reading_.ended) return 0;
    if (reading_.stop && reading_.stop->load(std::memory_order_relaxed)) {
      reading_.stopped = reading_.ended = true;
      return 0;
    }
    ssize_t got = 0;
    do {
      got = ::read(reading_.fd, toFill, maxToRead);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      reading_.failed = reading_.ended = true;
      return 0;
    }
    const std::string_view piece(reinterpret_cast<const char*>(toFill), static_cast<size_t>(got));
    if (got == 0 ? reading_.shape.Finish().refusal != nullptr : !reading_.shape.Feed(piece)) {
      reading_.ended = true;
      return 0;
    }
    reading_.handed += static_cast<std::uint64_t>(got);
    if (reading_.pieceHanded) reading_.pieceHanded(reading_.handed);
    return static_cast<XMLSize_t>(got);
  }
  const XMLCh* getContentType() const override { return nullptr; }

 private:
  FileReading& reading_;
};

class FileSource : public InputSource {
 public:
  explicit FileSource(FileReading& reading) : InputSource(u"report"), reading_(reading) {}
  BinInputStream* makeStream() const override { return new FileStream(reading_); }

 private:
  FileReading& reading_;
};

// What a text the shape pass refused is: over the limits, in an encoding it cannot count
// in, or no report it can read.
ReportRead Refused(const ReplyShape& shape) {
  return shape.overLimit         ? ReportRead::kOverLimits
         : shape.encodingRefused ? ReportRead::kEncodingRefused
                                 : ReportRead::kNotXml;
}

// Streams the source through the report reader; the rows and the columns change only when
// the whole document was read. `reading`, for a file, says why the parser saw it end.
ReportRead Stream(const InputSource& source, ReportColumns& columns, TreeRows& rows, int maxRows,
                  const std::atomic<bool>* stop, const FileReading* reading) {
  ReportColumns learned = columns;
  TreeRows read(rows.ColumnCount());
  ReportHandler handler(learned, read, maxRows, stop);
  ReportRead outcome = ReportRead::kShown;
  // The parser's memory, bounded wherever the parser builds: a run of blanks, a name, the
  // names it keeps, whatever would take more is refused there. It outlives the parser.
  XmlParserMemory memory(kMaxReportParserBytes);
  try {
    std::unique_ptr<SAX2XMLReader> parser(XMLReaderFactory::createXMLReader(&memory));
    parser->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
    parser->setFeature(XMLUni::fgSAX2CoreValidation, false);
    parser->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    parser->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    parser->setContentHandler(&handler);
    parser->setErrorHandler(&handler);
    parser->setLexicalHandler(&handler);
    parser->parse(source);
  } catch (const OutOfMemoryException&) {
    outcome = ReportRead::kOverLimits;
  } catch (const TooManyRows&) {
    outcome = ReportRead::kTooManyRows;
  } catch (const Stopped&) {
    outcome = ReportRead::kStopped;
  } catch (const DoctypeRefused&) {
    outcome = ReportRead::kDoctypeRefused;
  } catch (const NotXml&) {
    outcome = ReportRead::kNotXml;
  } catch (const XMLException&) {
    outcome = ReportRead::kNotXml;
  } catch (const SAXException&) {
    outcome = ReportRead::kNotXml;
  }
  // A file the parser saw end early ends as the reading says, whatever the parser made of
  // its part.
  if (reading && reading->shape.Shape().refusal) return Refused(reading->shape.Shape());
  if (reading && reading->stopped) return ReportRead::kStopped;
  if (reading && reading->failed) return ReportRead::kUnreadable;
  if (outcome != ReportRead::kShown) return outcome;
  columns = std::move(learned);
  if (!handler.SawData() || !handler.DataHadChildren()) return outcome;
  if (handler.NoData()) read.InsertItem(kNoDataText, 0, 0);
  rows = std::move(read);
  return outcome;
}

void ShowPage(std::string_view page, TreeRows& rows) {
  const std::string lower = platform::AsciiLower(page);
  ShowErrorRow(lower.find("not available") != std::string::npos    ? "Report unavailable."
               : lower.find("not authorized") != std::string::npos ? "Report not authorized."
                                                                   : "General error.",
               rows);
}

}  // namespace

ReportColumns PaidSearchColumns() {
  return {
      {"Agency", "agency-name", "", "%s"},
      {"Campaign", "campaign-name", "", "%s"},
      {"Creative", "creative-name", "", "%s"},
      {"Referral Type", "refer-type", "", "%d"},
      {"Clicks", "clicks", "", "%d"},
      {"Ad Spend", "ad-spend", "", "%d"},
      {"Total Conversions", "total-conversions-to", "", "%d"},
      {"Clicks Fraction", "clicks-fraction", "", "%f"},
      {"Clicks Tier Fraction", "clicks-tier-fraction", "", "%f"},
  };
}

namespace {

// The figures that the Detail and Creative reports share, after their own first columns.
ReportColumns WithFigures(ReportColumns columns) {
  const ReportColumns figures = {
      {"Clicks", "clicks", "", "%d"},
      {"Transactions", "transactions", "", "%d"},
      {"Revenue", "revenue", "", "%d"},
      {"Ad Spend", "ad-spend", "", "%d"},
      {"Billed Clicks", "billed-clicks", "", "%d"},
      {"Total Placement", "total-placement", "", "%d"},
      {"Transcation Rate", "transaction-rate", "", "%d"},
      {"CPA", "cpa", "", "%d"},
      {"ROAS", "roas", "", "%d"},
      {"CPC", "cpc", "", "%d"},
      {"Mean Placement", "mean-placement", "", "%d"},
      {"Clicks Fraction", "clicks-fraction", "", "%f"},
      {"Clicks Tier Fraction", "clicks-tier-fraction", "", "%f"},
  };
  columns.insert(columns.end(), figures.begin(), figures.end());
  return columns;
}

}  // namespace

ReportColumns DetailColumns() {
  return WithFigures({
      {"Agency", "agency-name", "", "%s"},
      {"Campaign", "campaign-name", "", "%s"},
      {"Creative", "creative-name", "", "%d"},
      {"Search String", "search-string", "", "%s"},
      {"Referral Type", "refer-type", "", "%d"},
  });
}

ReportColumns CreativeColumns() {
  return WithFigures({
      {"Creative", "creative-name", "", "%s"},
      {"Agency", "agency-name", "", "%d"},
  });
}

ReportColumns& ReportTables::ForType(int reportType) {
  return reportType == kDetailReport     ? detail
         : reportType == kCreativeReport ? creative
                                         : paidSearch;
}

bool IsHtmlPage(std::string_view text) {
  const std::string lower = platform::AsciiLower(text);
  for (size_t at = lower.find("<html"); at != std::string::npos; at = lower.find("<html", at + 1)) {
    const char next = at + 5 < lower.size() ? lower[at + 5] : '\0';
    if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n') return true;
  }
  return false;
}

void ShowErrorRow(const std::string& reason, TreeRows& rows) {
  const int row = rows.InsertItem(kErrorRowText, 0, 0);
  rows.SetItemText(row, 1, reason);
}

ReportRead ParseReport(std::string_view text, ReportColumns& columns, TreeRows& rows,
                       int maxRows) {
  // The service's error pages are HTML, well-formed or not.
  if (IsHtmlPage(text)) {
    ShowPage(text, rows);
    return ReportRead::kShown;
  }
  if (const ReplyShape shape = CheckReplyShape(text, ShapeRules::kReport); shape.refusal)
    return Refused(shape);
  XmlPlatform::Initialize();  // before any of the library's objects
  MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), u"report",
                           false);
  return Stream(source, columns, rows, maxRows, nullptr, nullptr);
}

ReportRead ReadReportFile(const std::string& path, ReportColumns& columns, TreeRows& rows) {
  ReportReading reading;
  return ReadReportFile(path, columns, rows, reading);
}

ReportRead ReadReportFile(const std::string& path, ReportColumns& columns, TreeRows& rows,
                          ReportReading& asked) {
  asked.bytesParsed = 0;
  asked.encoding.clear();
  // A pipe named by the report path must not hold the worker until something writes.
  std::uint64_t size = 0;
  const char* refused = nullptr;
  const int fd = platform::OpenPlainFile(path, size, refused);
  if (fd < 0) return ReportRead::kUnreadable;
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  std::string head(kHeadBytes, '\0');
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  if (got < 0) return ReportRead::kUnreadable;
  head.resize(static_cast<size_t>(got));
  if (IsHtmlPage(head)) {
    ShowPage(head, rows);
    return ReportRead::kShown;
  }
  FileReading reading(fd, head, asked);
  ReportRead outcome = ReportRead::kShown;
  if (reading.shape.Shape().refusal) {
    outcome = Refused(reading.shape.Shape());
  } else {
    XmlPlatform::Initialize();  // before any of the library's objects
    FileSource source(reading);
    outcome = Stream(source, columns, rows, asked.maxRows, asked.stop, &reading);
  }
  asked.bytesParsed = reading.handed;
  // The name as declared is one line here, for whatever shows it.
  if (outcome == ReportRead::kEncodingRefused)
    asked.encoding = platform::OneLine(reading.shape.Shape().encoding, texts::kMaxShownCharacters);
  return outcome;
}

std::string EncodingRefusedText(const std::string& encoding) {
  return "The report is in the encoding " + encoding + ", which cannot be shown. Its file is kept.";
}

}  // namespace halvory::ui
