#pragma once
// The three column tables of the analytics reports and the reading of a report file into
// the rows of a tree list.
//
// A report names its columns in "report-element-column" elements, which map a column's
// key ("clicks") to the attribute name its rows use ("c"); the names learned stay with the
// table for later reports until a report maps the column again. Its figures are the
// attributes of "row" elements, nested up to four levels.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/reply_shape.h"
#include "ui/analytics/tree_rows.h"

namespace halvory::ui {

struct ROIHeading {
  std::string heading;           // shown in the list
  std::string columnName;        // the service's key, matched against "column-name"
  std::string xmlAttributeName;  // learned from the reports; empty at first
  std::string format;            // "%s", "%d" or "%f"
};

using ReportColumns = std::vector<ROIHeading>;

// The three tables: 9 Paid Search, 18 Detail and 15 Creative columns.
ReportColumns PaidSearchColumns();
ReportColumns DetailColumns();
ReportColumns CreativeColumns();

// One table per report type, kept for the life of the window.
struct ReportTables {
  ReportColumns paidSearch = PaidSearchColumns();
  ReportColumns detail = DetailColumns();
  ReportColumns creative = CreativeColumns();
  // The table of a report type (any unknown type: Paid Search).
  ReportColumns& ForType(int reportType);
};

inline constexpr char kErrorRowText[] = "Error!";
inline constexpr char kNoDataText[] = "No data was acquired for the date(s) specified.";

// The most rows a report may have to be shown: real accounts' reports have hundreds to a
// few thousand. A report with more is not shown (kTooManyRowsText says so); its file stays.
inline constexpr int kMaxReportRows = 100000;
inline constexpr char kTooManyRowsText[] =
    "The report has more than 100000 rows, too many to show. Its file is kept.";

// The most memory the XML parser may hold while it reads one report, whatever it builds
// (a name, a value, a run of blanks around the report's element, its tables): real
// reports take well under a megabyte.
inline constexpr std::size_t kMaxReportParserBytes = 32u << 20;

// A report is read under the limits of an engine's reply: an element with more attributes,
// or elements nested deeper, than kMaxReplyAttributes and kMaxReplyNesting are not shown,
// nor is one with a value, a name or a comment longer than kMaxReportTokenBytes, nor one
// that would take the parser more than kMaxReportParserBytes (kOverLimitsText says so);
// the file stays.
static_assert(kMaxReplyAttributes == 256 && kMaxReplyNesting == 256 &&
                  kMaxReportTokenBytes == 64 * 1024 && kMaxReportParserBytes == 32u << 20,
              "the text names them");
inline constexpr char kOverLimitsText[] =
    "The report has an element of more than 256 attributes or nested more than 256 deep, or a "
    "value, name or comment of more than 64 KiB, or takes more than 32 MiB to read, too large "
    "to show. Its file is kept.";

// The line of a report that has a document type declaration, which could name outside
// files and entities and is never read; the file stays.
inline constexpr char kDoctypeRefusedText[] =
    "The report has a document type declaration, which is not read. Its file is kept.";

// The line of a report in an encoding it cannot be read in (EBCDIC, UTF-7, ISO-2022-JP, a
// byte order other than its first bytes show, ...); the file stays.
std::string EncodingRefusedText(const std::string& encoding);

// How the reading of a report went.
enum class ReportRead {
  kShown,            // the rows hold what the report shows (maybe nothing)
  kNotXml,           // neither an XML document nor an HTML page: no rows
  kTooManyRows,      // more than the cap: no rows, the columns unchanged
  kOverLimits,       // an element over the limits of a reply, or more than the parser may
                     // hold: no rows, the columns unchanged
  kEncodingRefused,  // in an encoding the limits cannot be counted in: no rows
  kDoctypeRefused,   // an XML document with a document type declaration: no rows
  kStopped,          // `stop` was set: no rows
  kUnreadable,       // the file could not be read: no rows
};

// Shows a report's text as rows:
// - an HTML page (the service's error pages) gives one "Error!" row whose column 1 says
//   "Report unavailable.", "Report not authorized." or "General error.";
// - anything else that is not an XML document shows nothing;
// - no "data" element, or an empty one: nothing;
// - otherwise a row for each element of the report rows that carries a column, labelled
//   with the heading of its first column present, or one "No data..." row.
// The document is read as a stream, never held: memory goes with the rows. The columns
// learn the report's attribute names only when it is read whole.
ReportRead ParseReport(std::string_view text, ReportColumns& columns, TreeRows& rows,
                       int maxRows = kMaxReportRows);
// How a report file is read, and what the reading found besides the rows.
struct ReportReading {
  int maxRows = kMaxReportRows;
  const std::atomic<bool>* stop = nullptr;
  // Called after each piece the parser is handed, with the bytes handed so far.
  std::function<void(std::uint64_t)> pieceHanded;
  std::uint64_t bytesParsed = 0;  // the bytes of the file the parser was handed
  std::string encoding;           // kEncodingRefused: the encoding the report is in
};
// The same for a report file (a regular file); a page is known by its first 64 KB. The
// file goes to the parser a piece at a time, each piece counted against the limits before
// the parser has it and each looking at `stop`, so that neither a large element nor a
// stop waits for the element's end.
ReportRead ReadReportFile(const std::string& path, ReportColumns& columns, TreeRows& rows,
                          ReportReading& reading);
ReportRead ReadReportFile(const std::string& path, ReportColumns& columns, TreeRows& rows);

// True when the text is an HTML page (as error pages of the service are).
bool IsHtmlPage(std::string_view text);

// One "Error!" row with the reason in column 1.
void ShowErrorRow(const std::string& reason, TreeRows& rows);

}  // namespace halvory::ui
