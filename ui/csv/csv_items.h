#pragma once
// Bid items as comma-separated lines, for spreadsheets and for moving items between
// documents: one item per line, 62 columns, no header. The engine is named by its
// display name. Numbers are written and read in the "C" locale whatever the desktop's.
//
// Writing quotes a field that holds "," or '"' (its quotes doubled) and turns line breaks
// into blanks; the comment and the note have their commas written as blanks. Reading takes
// a quoted field without its enclosing quotes and with its quotes un-doubled, so files
// written without quoting read as before. A file is written in Windows-1252 when every
// character has a byte there and no line of it would read back as UTF-8, else in UTF-8;
// each line is read as UTF-8 when it is valid UTF-8, else as Windows-1252.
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

namespace halvory::ui {

inline constexpr int kCsvColumnCount = 62;
inline constexpr int kCsvRequiredColumns = 7;

// The fields of one line, split on "," outside quotes, each without its enclosing quotes.
std::vector<std::string> SplitCsvLine(std::string_view line);

// The line of an item (UTF-8, without a line end).
std::string FormatCsvLine(const Bump& item);

// Engine id of an engine column (any letter case, blanks around it); 0 when unknown.
int CsvEngineId(std::string_view field);

enum class CsvLineResult { kOk, kNotEnoughValues, kUnknownEngine, kOutOfRange };
// Reads one line (UTF-8) into `item`, a new plain item: its engine id and every column
// that the line holds. On an error the item is left half filled and must be dropped.
CsvLineResult ReadCsvLine(std::string_view line, Bump& item);

// The bytes of a whole file: every line in the file's encoding, each ended by CR LF.
std::string EncodeCsvFile(const std::vector<std::string>& lines);
// One line of a file as UTF-8; `first` drops a leading byte-order mark.
std::string DecodeCsvLine(std::string_view bytes, bool first);

// The progress of an import in percent: bytes read against the file's length (a file
// shorter than 100 bytes by read * 100 / length); at most 100.
int ImportProgress(std::uint64_t bytesRead, std::uint64_t fileLength);

// The lines of a file, one at a time, without their line ends.
class CsvLineSource {
 public:
  virtual ~CsvLineSource() = default;
  // False at the end of the file.
  virtual bool ReadLine(std::string& line) = 0;
};

// A file's lines ("\n" or "\r\n" ended).
class CsvFileSource : public CsvLineSource {
 public:
  explicit CsvFileSource(const std::string& path);
  ~CsvFileSource() override;
  CsvFileSource(const CsvFileSource&) = delete;
  CsvFileSource& operator=(const CsvFileSource&) = delete;
  // False when the file could not be opened; errno tells why.
  bool IsOpen() const { return file_ != nullptr; }
  int Error() const { return error_; }
  std::uint64_t Length() const { return length_; }
  bool ReadLine(std::string& line) override;

 private:
  std::FILE* file_ = nullptr;
  int error_ = 0;
  std::uint64_t length_ = 0;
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
  int lastLine = 0;  // number of the last line read (blank lines count)
  bool complete = false;  // read to the end without an error or a cancel
};

// Reads every line of `source` into new items appended to `items`, each built as its
// engine's adapter with status Reset. The first bad line stops the reading with a message
// that names its number and `path`; the items before it stay. The progress is set after
// each line and to 100 at the end.
CsvImportResult ImportCsv(CsvLineSource& source, std::uint64_t fileLength,
                          const std::string& path, BumpList& items, CsvImportHost& host);

// Writes the lines of `items` to `path` through a temporary file (mode 0600) renamed over
// it, so that a failed write leaves the old file as it was. `step` runs after each item's
// line. False with the system's reason in `reason` on failure.
bool ExportCsv(const BumpList& items, const std::string& path, std::string& reason,
               const std::function<void()>& step = {});

// A chosen export file: ".csv" is added when the path holds no "." at all.
std::string WithCsvExtension(std::string path);

// The words of Import and of Merge (a document that holds items already).
struct ImportWording {
  const char* caption;
  const char* label;
  const char* button;
  const char* chooserTitle;
  const char* progressTitle;
};
const ImportWording& WordingFor(bool merge);

// Texts of the commands.
inline constexpr const char* kNotEnoughValuesFormat =
    "Error: Not enough values at line %d in %s!\nFile not fully imported.";
inline constexpr const char* kUnknownEngineFormat =
    "Error: Unknown Search Engine at line %d in %s!\nFile not imported.";
inline constexpr const char* kOutOfRangeFormat =
    "Error: Value out of range at line %d in %s!\nFile not fully imported.";
inline constexpr const char* kDuplicatesRemoved =
    "Keywords that already exist in this Bid file for the same advertiser account have been "
    "removed to avoid duplication.";

}  // namespace halvory::ui
