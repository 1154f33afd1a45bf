#pragma once
// Bid items as comma-separated lines, for spreadsheets and for moving items between
// documents: one item per line, 62 columns, no header. The engine is named by its
// display name. Numbers are written and read in the "C" locale whatever the desktop's.
//
// One line is one item. A line is split as the field parser splits it: a field that
// begins with a quote runs to its closing quote (the next quote) and then to the next ",";
// a quote anywhere else is a character of its field. The reader takes a field that begins
// with a quote without its enclosing quotes and with its doubled quotes single; a field
// whose quote is never closed (it has taken the rest of its line) stops the import at that
// line. A line ends at LF, CR LF or a lone CR, and no line break reaches a text.
//
// A spreadsheet writes a text that holds a quote in quotes, each quote doubled: the split
// ends such a field at the first "," after a quote of the text, and every column after it
// moves one place. So a field that begins with a quote and that the split ends at a ","
// while, read as a spreadsheet writes it (a doubled quote stands for one quote), it is
// still inside its quotes, stops the import at its line, whatever the line's length. A
// spreadsheet also pads every line to the widest one: fields after the last column that
// are empty (blanks, or two quotes with only blanks between them) are ignored; one that
// holds anything else means that the line's columns moved, and stops the import at that
// line, as a line of too few fields does.
//
// Writing quotes a text that holds "," or begins with a quote (its quotes doubled); a ","
// after a quote of the text, and every "," of the comment and the note, is written as a
// blank, since the split could not carry it: no line written is cut so. Amounts may carry
// an exponent (a spreadsheet writes 1.00E-01) and lie in the one range of every amount
// (platform::kMaxAmount). Control characters other than tab are dropped from every text,
// written or read, and line breaks become blanks. A file is written in Windows-1252
// when every character has a byte there and no line of it would read back as UTF-8, else
// in UTF-8; each line is read as UTF-8 when it is valid UTF-8, else as Windows-1252; a
// UTF-16 file is refused with a message that says so. Only the engines of ids 2 to 31 can
// be named; a line naming a Yahoo market is refused as naming an unknown engine.
//
// Nothing here opens a window: the import and export commands drive these routines and
// show what they report.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/halvory_doc.h"
#include "platform/profile.h"
#include "ui/common/work_slices.h"

namespace halvory::ui {

inline constexpr int kCsvColumnCount = 62;
inline constexpr int kCsvRequiredColumns = 7;

// One line split as the reader takes it (see above).
struct CsvSplit {
  std::vector<std::string> fields;  // the first kCsvColumnCount fields, as the reader takes them
  int fieldCount = 0;               // every field of the line
  int cutField = 0;          // the first field that a "," cut inside its quotes (from 1); 0: none
  bool openQuote = false;    // the line ends inside a field's quotes (that field is then
                             // kept as it stands)
  bool valueBeyond = false;  // a field after the last column holds something
};
CsvSplit SplitCsvLine(std::string_view line);

// The line of an item (UTF-8, without a line end).
std::string FormatCsvLine(const Bump& item);

// Engine id of an engine column (any letter case, blanks around it); 0 when unknown.
int CsvEngineId(std::string_view field);

enum class CsvLineResult {
  kOk,
  kNotEnoughValues,
  kTooManyValues,  // a value after the last column: the line's columns have moved
  kUnknownEngine,
  kOutOfRange,
  kOpenQuote,   // a quote is not closed on its line
  kCutQuote,    // a "," ended a field inside its quotes: the columns after it have moved
  kSemicolons,  // too few values, but enough when split on ";"
};
// Reads one line (UTF-8) into `item`, a new plain item: its engine id and every column
// that the line holds. On an error the item is left half filled and must be dropped.
CsvLineResult ReadCsvLine(std::string_view line, Bump& item);

// A file's bytes as its lines come, one at a time: Windows-1252 while that carries every
// line so far unchanged, else UTF-8 (see above).
class CsvFileEncoder {
 public:
  // Appends `line` (UTF-8) and its CR LF to `out` in the file's bytes. False when the line
  // makes the file UTF-8 while a line before it was given other bytes than its UTF-8 ones:
  // nothing is appended, and every line must be written again from the first (in UTF-8
  // from now on).
  bool Append(const std::string& line, std::string& out);

 private:
  bool utf8_ = false;
  bool narrowedAny_ = false;  // a line so far has other bytes in Windows-1252 than in UTF-8
};
// The bytes of a whole file: every line in the file's encoding, each ended by CR LF.
std::string EncodeCsvFile(const std::vector<std::string>& lines);
// One line of a file as UTF-8; `first` drops a leading byte-order mark.
std::string DecodeCsvLine(std::string_view bytes, bool first);

// The progress of an import in percent: bytes read against the file's length (a file
// shorter than 100 bytes by read * 100 / length); at most 100.
int ImportProgress(std::uint64_t bytesRead, std::uint64_t fileLength);

// The longest line an import takes (Settings/maxCsvLineKB, in kilobytes; 0 or missing:
// 1 MiB): far above any real line, it keeps a file of one endless line from taking the
// program's memory.
inline constexpr std::size_t kDefaultMaxCsvLineBytes = std::size_t{1} << 20;
std::size_t MaxCsvLineBytes(const platform::Profile& profile);

enum class CsvRead {
  kLine,     // a line was read
  kEnd,      // the end of the file
  kFailed,   // the file could not be read; Error() tells why
  kStopped,  // `keepGoing` said no within a long line
};

// The lines of a file, one at a time, without their line ends.
class CsvLineSource {
 public:
  virtual ~CsvLineSource() = default;
  // `keepGoing` (when given) is asked while a long line is read, with the bytes of it read
  // so far; false stops the reading there (kStopped).
  virtual CsvRead ReadLine(std::string& line,
                           const std::function<bool(std::size_t)>& keepGoing) = 0;
  // The errno of a kFailed read.
  virtual int Error() const = 0;
};

// A plain file's lines (ended by LF, CR LF or a lone CR), read in pieces of 64 KiB.
class CsvFileSource : public CsvLineSource {
 public:
  explicit CsvFileSource(const std::string& path);
  ~CsvFileSource() override;
  CsvFileSource(const CsvFileSource&) = delete;
  CsvFileSource& operator=(const CsvFileSource&) = delete;
  // False when the path could not be opened (Error() tells why) or names no plain file
  // (a folder, a pipe, a device: Refused() says so, and nothing is read from it).
  bool IsOpen() const { return fd_ >= 0; }
  const char* Refused() const { return refused_; }
  int Error() const override { return error_; }
  std::uint64_t Length() const { return length_; }
  CsvRead ReadLine(std::string& line,
                   const std::function<bool(std::size_t)>& keepGoing) override;

 private:
  int fd_ = -1;
  int error_ = 0;
  const char* refused_ = nullptr;
  std::uint64_t length_ = 0;
  std::vector<char> buffer_;
  std::size_t at_ = 0;    // next unread byte of buffer_
  std::size_t end_ = 0;   // end of the bytes in buffer_
  bool afterCr_ = false;  // the last line ended at a CR: an LF next belongs to it
  bool atEnd_ = false;
};

// What the import asks of the window around it.
class CsvImportHost {
 public:
  virtual ~CsvImportHost() = default;
  // The user cancelled the progress display.
  virtual bool Cancelled() = 0;
  virtual void SetProgress(int percent) = 0;
  // A message box; `stop` for the stop icon, else a plain box.
  virtual void Message(const std::string& text, bool stop) = 0;
};

struct CsvImportResult {
  int added = 0;     // items appended to the list
  int lastLine = 0;  // the last line read, or the line an error names (blank lines count)
  bool complete = false;  // read to the end without an error or a cancel
};

// Reads every line of `source` into new items appended to `items`, each built as its
// engine's adapter with status Reset. The first bad line stops the reading with a message
// that names `path` and the line's number; a read that fails and a line longer than
// `maxLineBytes` stop it likewise. No later line is read; the items before stay. The progress is set after each line and while a long line is read
// (where a cancel takes effect too), and to 100 at the end.
CsvImportResult ImportCsv(CsvLineSource& source, std::uint64_t fileLength,
                          const std::string& path, BidList& items, CsvImportHost& host,
                          std::size_t maxLineBytes = kDefaultMaxCsvLineBytes);

enum class CsvExport {
  kWritten,  // the file holds the line of every item
  kFailed,   // the file could not be written; `reason` says why
  kStopped,  // `keepGoing` said no
};
// How an export cuts its work into pieces: a piece ends once it has made `lines` lines or
// taken `time`, whichever comes first (`now` reads the clock; the steady clock when empty).
// While it waits for the disk, it looks once every `waitLook`.
struct CsvExportPieces {
  long lines = 4096;
  WorkSlices::Clock::duration time = WorkSlices::kSliceTime;
  WorkSlices::Now now = {};
  WorkSlices::Clock::duration waitLook = WorkSlices::kSliceTime;
};
// Writes the lines of `items` to `path` as it makes them, a piece at a time, through a
// temporary file (mode 0600) beside it that is renamed over the file once it is whole and
// on the disk, so that a failure, a stop or the end of the process leaves the file as it
// was (platform::FileReplacement: the next export removes what a killed one left). No more
// than a piece of the file is held in memory. The temporary file is made first: one that
// cannot be made is told before any line is.
//
// `keepGoing` is asked after each piece is in the temporary file, with how far the export
// has come in lines of `items` (the lines the file holds; a line that makes the file UTF-8
// after lines written in Windows-1252 bytes begins the file again from its first line, and
// that writing has the rest of the way from where the last look stood: what it is given
// only grows); false stops the export there. The waits for the disk (the file's flush, and
// the folder's after the rename) are on another thread, and `keepGoing` is asked every
// `pieces.waitLook` meanwhile, so that the window's loop turns; once the file is on the disk it
// is asked once more, just before the file is put in place, and a no then or during the
// file's flush stops the export. The system's reason in `reason` on a failure.
CsvExport ExportCsv(const BumpList& items, const std::string& path, std::string& reason,
                    const std::function<bool(std::size_t done)>& keepGoing = {},
                    const CsvExportPieces& pieces = {});
// What the line of a close on a signal to end says of an export it stopped.
std::string NotExportedText(const std::string& path);
// What a failed export says: that the items were not exported, the file and the system's
// reason.
std::string ExportFailedText(const std::string& path, const std::string& reason);

// A chosen export file: ".csv" is added when the path holds no "." at all.
std::string WithCsvExtension(std::string path);

// The words of Import and of Merge (a document that holds items already).
struct ImportWording {
  const char* caption;
  const char* label;
  const char* button;
  const char* chooserTitle;
  const char* progressTitle;
  const char* noFileName;  // OK with an empty file field
};
const ImportWording& WordingFor(bool merge);

// Texts of the commands.
inline constexpr const char* kExportNoFileName =
    "No file name was given.\nType the name of the file to export to, or choose it with Browse.";
inline constexpr const char* kNotEnoughValuesFormat =
    "Error: Not enough values at line %d in %s!\nFile not fully imported.";
inline constexpr const char* kTooManyValuesFormat =
    "Error: Too many values at line %d in %s!\nFile not fully imported.";
inline constexpr const char* kUnknownEngineFormat =
    "Error: Unknown Search Engine at line %d in %s!\nFile not imported.";
// The same once items of the lines before have been added.
inline constexpr const char* kUnknownEngineAfterItemsFormat =
    "Error: Unknown Search Engine at line %d in %s!\nFile not fully imported.";
inline constexpr const char* kOutOfRangeFormat =
    "Error: Value out of range at line %d in %s!\nFile not fully imported.";
inline constexpr const char* kOpenQuoteFormat =
    "Error: A quoted cell is not closed at line %d in %s; each item must be on one line!\n"
    "File not fully imported.";
inline constexpr const char* kCutQuoteFormat =
    "Error: A quoted value is cut at a comma at line %d in %s!\nFile not fully imported.";
inline constexpr const char* kSemicolonsFormat =
    "Error: The values at line %d in %s are separated by \";\", not by \",\"!\n"
    "File not fully imported.";
inline constexpr const char* kByteOrderMarkFormat =
    "Error: A byte-order mark inside the text at line %d in %s (only the file's start may "
    "hold one)!\nFile not fully imported.";
inline constexpr const char* kLineTooLongFormat =
    "Error: Line too long at line %d in %s!\nFile not fully imported.";
// The third argument is the system's reason.
inline constexpr const char* kReadFailedFormat =
    "Error: Read failure at line %d in %s: %s!\nFile not fully imported.";
inline constexpr const char* kUtf16Format =
    "Error: UTF-16 text at line %d in %s!\nSave the file as CSV in UTF-8 or Windows-1252. "
    "File not imported.";
inline constexpr const char* kDuplicatesRemoved =
    "Keywords that already exist in this Bid file for the same advertiser account have been "
    "removed to avoid duplication.";

}  // namespace halvory::ui
