#include "ui/csv/csv_items.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

#include "engine/engine_factory.h"
#include "engine/engine_names.h"
#include "engine/field_parser.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "ui/common/run_aside.h"

namespace halvory::ui {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A file names the engines of ids 2 to 31 only; an item of a Yahoo market is refused.
constexpr int kLastNamedEngineId = 31;
constexpr std::size_t kReadPiece = 64 * 1024;


// A text as an item holds it from a file, and as a file holds it: control characters
// other than tab dropped, line breaks as blanks (one line is one item).
std::string CellText(std::string_view text) {
  std::string out = platform::WithoutStrayControls(text);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return out;
}

// A text field as written. A field that begins with a quote ends, on reading, at its first
// inner quote and the next ","; so a "," that comes after a quote of the text cannot be
// carried and is written as a blank, as every "," of the comment and the note is. A text
// that then holds "," or begins with a quote is quoted, its quotes doubled; any other is
// written as it stands (a quote inside it is text).
std::string Field(std::string_view value, bool commasAsBlanks = false) {
  std::string text = CellText(value);
  const size_t blanksFrom = commasAsBlanks ? 0 : text.find('"');
  if (blanksFrom != std::string::npos)
    std::replace(text.begin() + static_cast<std::ptrdiff_t>(blanksFrom), text.end(), ',', ' ');
  if (text.find(',') == std::string::npos && !text.starts_with('"')) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string Int(int value) {
  return platform::Format("%d", value);
}
std::string Flag(int value) {
  return value != 0 ? "1" : "0";
}
std::string HoursMinutes(int hours, int minutes) {
  return platform::Format("%d:%d", hours, minutes);
}
std::string TimeOfDay(std::time_t when) {
  const std::tm local = platform::LocalTime(when);
  return HoursMinutes(local.tm_hour, local.tm_min);
}

// How a column is read into an item; false when its value is out of range.
using ColumnReader = bool (*)(Bump& item, std::string_view field);

template <auto Setter>
bool ReadText(Bump& item, std::string_view field) {
  (item.*Setter)(std::string(field));
  return true;
}
template <auto Setter>
bool ReadMoney(Bump& item, std::string_view field) {
  const std::optional<double> value = platform::ParseFileNumber(field);
  if (!value || !platform::IsAmount(*value)) return false;
  (item.*Setter)(platform::IntoAmountRange(*value));  // -0 reads as 0
  return true;
}
template <auto Setter>
bool ReadFlag(Bump& item, std::string_view field) {
  (item.*Setter)(platform::ParseInt(field) != 0 ? 1 : 0);
  return true;
}
template <auto Setter, int Lowest, int Highest>
bool ReadInt(Bump& item, std::string_view field) {
  const int value = platform::ParseInt(field);
  if (value < Lowest || value > Highest) return false;
  (item.*Setter)(value);
  return true;
}
// "h:m", or "h" alone for h:0; each part is clamped to its field's limit.
bool SplitHoursMinutes(std::string_view field, int maxHours, int& hours, int& minutes) {
  const size_t colon = field.find(':');
  hours = platform::ParseInt(field.substr(0, colon));
  minutes = colon == std::string_view::npos ? 0 : platform::ParseInt(field.substr(colon + 1));
  if (hours < 0 || minutes < 0) return false;
  hours = std::min(hours, maxHours);
  minutes = std::min(minutes, kMaxScheduleMinutes);
  return true;
}
template <auto HoursSetter, auto MinutesSetter, int MaxHours>
bool ReadHoursMinutes(Bump& item, std::string_view field) {
  int hours = 0;
  int minutes = 0;
  if (!SplitHoursMinutes(field, MaxHours, hours, minutes)) return false;
  (item.*HoursSetter)(hours);
  (item.*MinutesSetter)(minutes);
  return true;
}
template <auto Setter>
bool ReadTimeOfDay(Bump& item, std::string_view field) {
  int hours = 0;
  int minutes = 0;
  if (!SplitHoursMinutes(field, 23, hours, minutes)) return false;
  (item.*Setter)(DefaultActiveTime(hours) + minutes * 60);
  return true;
}
template <std::uint8_t Bit>
bool ReadWeekday(Bump& item, std::string_view field) {
  const std::uint8_t days = item.GetActiveDays();
  item.SetActiveDays(platform::ParseInt(field) != 0 ? days | Bit : days & ~Bit);
  return true;
}
bool ReadKeywordId(Bump& item, std::string_view field) {
  item.SetKeywordId(std::string(field), 1);
  return true;
}
bool ReadStrategy(Bump& item, std::string_view field) {
  item.SetStrategy(platform::ParseInt(field) != 0 ? BidStrategy::AutoBidder : BidStrategy::Fixed);
  return true;
}
bool ReadState(Bump& item, std::string_view field) {
  const int value = platform::ParseInt(field);
  if (value < 0 || value > 2) return false;
  item.SetState(static_cast<ItemState>(value));
  return true;
}

constexpr ColumnReader kReadPrimaryInterval =
    &ReadHoursMinutes<&Bump::SetPrimaryHours, &Bump::SetPrimaryMinutes, kMaxPrimaryHours>;
constexpr ColumnReader kReadSecondaryInterval =
    &ReadHoursMinutes<&Bump::SetSecondaryHours, &Bump::SetSecondaryMinutes, kMaxSecondaryHours>;
constexpr ColumnReader kReadWatchdogInterval =
    &ReadHoursMinutes<&Bump::SetWatchdogHours, &Bump::SetWatchdogMinutes, kMaxWatchdogHours>;

// Columns 2 to 62 in order: column n is kReaders[n - 2].
constexpr ColumnReader kReaders[] = {
    &ReadText<&Bump::SetUserName>,                                           // 2
    &ReadText<&Bump::SetPassword>,                                           // 3
    &ReadText<&Bump::SetDomain>,                                             // 4
    &ReadText<&Bump::SetKeyword>,                                            // 5
    &ReadMoney<&Bump::SetBidMax>,                                            // 6
    &ReadInt<&Bump::SetTargetRank, 0, kMaxRank>,                             // 7
    &ReadFlag<&Bump::SetBidMinEnabled>,                                      // 8
    &ReadMoney<&Bump::SetBidMin>,                                            // 9
    &ReadFlag<&Bump::SetUseAccountId>,                                       // 10
    &ReadText<&Bump::SetAccountId>,                                          // 11
    &ReadFlag<&Bump::SetGapSurfingEnabled>,                                  // 12
    &ReadInt<&Bump::SetRankRange, 0, kMaxRank>,                              // 13
    &ReadMoney<&Bump::SetMinimumGap>,                                        // 14
    &ReadFlag<&Bump::SetPrimaryEnabled>,                                     // 15
    kReadPrimaryInterval,                                                    // 16
    &ReadFlag<&Bump::SetSecondaryEnabled>,                                   // 17
    kReadSecondaryInterval,                                                  // 18
    &ReadInt<&Bump::SetSecondaryTargetRank, 0, kMaxRank>,                    // 19
    &ReadMoney<&Bump::SetSecondaryBidMax>,                                   // 20
    &ReadFlag<&Bump::SetDropBackEnabled>,                                    // 21
    &ReadInt<&Bump::SetDropBackRank, 0, kMaxRank>,                           // 22
    &ReadFlag<&Bump::SetWatchdogEnabled>,                                    // 23
    kReadWatchdogInterval,                                                   // 24
    &ReadText<&Bump::SetComment>,                                            // 25
    &ReadFlag<&Bump::SetAllDay>,                                             // 26
    &ReadTimeOfDay<&Bump::SetActiveFrom>,                                    // 27
    &ReadTimeOfDay<&Bump::SetActiveTo>,                                      // 28
    &ReadWeekday<64>,                                                        // 29 Sunday
    &ReadWeekday<32>,                                                        // 30
    &ReadWeekday<16>,                                                        // 31
    &ReadWeekday<8>,                                                         // 32
    &ReadWeekday<4>,                                                         // 33
    &ReadWeekday<2>,                                                         // 34
    &ReadWeekday<1>,                                                         // 35 Saturday
    &ReadKeywordId,                                                          // 36
    &ReadFlag<&Bump::SetBidPadEnabled>,                                      // 37
    &ReadMoney<&Bump::SetBidPad>,                                            // 38
    &ReadStrategy,                                                           // 39
    &ReadText<&Bump::SetCategory>,                                           // 40
    &ReadText<&Bump::SetCategoryId>,                                         // 41
    &ReadFlag<&Bump::SetRelativeEnabled>,                                    // 42
    &ReadText<&Bump::SetRelativeDomain>,                                     // 43
    &ReadFlag<&Bump::SetRelativeAbove>,                                      // 44
    &ReadInt<&Bump::SetOfferType, INT_MIN, INT_MAX>,                     // 45
    &ReadFlag<&Bump::SetAdvancedMatch>,                                      // 46
    &ReadFlag<&Bump::SetReservedOption>,                                     // 47
    &ReadMoney<&Bump::SetReservedRateA>,                                     // 48
    &ReadMoney<&Bump::SetReservedRateB>,                                     // 49
    &ReadState,                                                              // 50
    &ReadText<&Bump::SetNote>,                                               // 51
    &ReadText<&Bump::SetClientUserName>,                                     // 52
    &ReadText<&Bump::SetDeveloperToken>,                                     // 53
    &ReadText<&Bump::SetCampaignId>,                                         // 54
    &ReadText<&Bump::SetCampaignName>,                                       // 55
    &ReadText<&Bump::SetAdGroupId>,                                          // 56
    &ReadText<&Bump::SetAdGroupName>,                                        // 57
    &ReadText<&Bump::SetKeywordType>,                                        // 58
    &ReadInt<&Bump::SetDayRange, 0, kMaxStatisticsDays>,                     // 59
    &ReadText<&Bump::SetAccountName>,                                        // 60
    &ReadText<&Bump::SetMasterAccountId>,                                    // 61
    &ReadFlag<&Bump::SetAutotune>,                                           // 62
};
static_assert(std::size(kReaders) == kCsvColumnCount - 1);

std::string LineMessage(const char* format, int line, const std::string& path,
                        const std::string& reason = {}) {
  // The path and the reason are arguments, never part of the format: the text is built
  // from the format's pieces between its "%d" and "%s".
  const std::string_view text = format;
  std::string out;
  size_t from = 0;
  int strings = 0;
  for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', from)) {
    out.append(text.substr(from, at - from));
    if (text.substr(at, 2) == "%d") out += std::to_string(line);
    else out += strings++ == 0 ? path : reason;
    from = at + 2;
  }
  out.append(text.substr(from));
  return out;
}

// A field that begins with a quote, as the reader takes it: without the quote that opens
// it and the one that closes it, each doubled quote between them single; any text after
// the closing quote as it stands. `closed` tells whether a quote closes it, read so (as a
// spreadsheet writes it): false when the field ends inside its quotes.
std::string Unquoted(std::string_view field, bool& closed) {
  std::string out;
  bool inQuotes = true;
  for (size_t i = 1; i < field.size(); ++i) {
    const char c = field[i];
    if (inQuotes && c == '"') {
      if (i + 1 < field.size() && field[i + 1] == '"') {
        out += '"';
        ++i;
      } else {
        inQuotes = false;
      }
      continue;
    }
    out += c;
  }
  closed = !inQuotes;
  return out;
}

// A field after the last column that holds nothing: blanks, or two quotes with only
// blanks between them (as a spreadsheet that quotes every cell pads a line).
bool IsEmptyPadding(std::string_view field) {
  std::string_view text = platform::Trim(field, kBlanks);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = platform::Trim(text.substr(1, text.size() - 2), kBlanks);
  return text.empty();
}

const char* MessageFormat(CsvLineResult result) {
  switch (result) {
    case CsvLineResult::kNotEnoughValues:
      return kNotEnoughValuesFormat;
    case CsvLineResult::kTooManyValues:
      return kTooManyValuesFormat;
    case CsvLineResult::kUnknownEngine:
      return kUnknownEngineFormat;
    case CsvLineResult::kOpenQuote:
      return kOpenQuoteFormat;
    case CsvLineResult::kCutQuote:
      return kCutQuoteFormat;
    case CsvLineResult::kSemicolons:
      return kSemicolonsFormat;
    case CsvLineResult::kOutOfRange:
    case CsvLineResult::kOk:
      break;
  }
  return kOutOfRangeFormat;
}

// The first line that is not blank of a UTF-16 file: its byte-order mark, or (without one)
// a zero byte beside the first character, as every ASCII character has in UTF-16.
bool LooksLikeUtf16(std::string_view firstLine) {
  return firstLine.starts_with("\xFF\xFE") || firstLine.starts_with("\xFE\xFF") ||
         firstLine.substr(0, 2).find('\0') != std::string_view::npos;
}

}  // namespace

CsvSplit SplitCsvLine(std::string_view line) {
  CsvSplit split;
  // Every field is looked at, and only the columns are kept: a long line of empty fields
  // costs no memory.
  CQStringParser::Split(line, ',', '"', [&](std::string&& field, bool atSeparator) {
    const int number = ++split.fieldCount;
    if (number > kCsvColumnCount && !IsEmptyPadding(field)) split.valueBeyond = true;
    if (field.starts_with('"')) {
      bool closed = true;
      std::string text = Unquoted(field, closed);
      // Still inside its quotes where the field ends: at a "," the text goes on in the next
      // field; at the line's end it goes on in the next line (a spreadsheet's cell with a
      // line break), and the field is kept as it stands.
      if (!closed && !atSeparator) {
        split.openQuote = true;
      } else {
        if (!closed && split.cutField == 0) split.cutField = number;
        field = std::move(text);
      }
    }
    if (number <= kCsvColumnCount) split.fields.push_back(std::move(field));
    return true;
  });
  return split;
}

std::string FormatCsvLine(const Bump& item) {
  const std::uint8_t days = item.GetActiveDays();
  const auto day = [days](std::uint8_t bit) { return Flag(days & bit); };
  const std::string fields[] = {
      Field(EngineDisplayName(item.GetEngineId())),
      Field(item.GetUserName()),
      Field(item.GetPassword()),
      Field(item.GetDomain()),
      Field(item.GetKeyword()),
      item.GetBidMaxText(),
      Int(item.GetTargetRank()),
      Flag(item.GetBidMinEnabled()),
      item.GetBidMinText(),
      Flag(item.GetUseAccountId()),
      Field(item.GetAccountId()),
      Flag(item.GetGapSurfingEnabled()),
      Int(item.GetRankRange()),
      item.GetMinimumGapText(),
      Flag(item.GetPrimaryEnabled()),
      HoursMinutes(item.GetPrimaryHours(), item.GetPrimaryMinutes()),
      Flag(item.GetSecondaryEnabled()),
      HoursMinutes(item.GetSecondaryHours(), item.GetSecondaryMinutes()),
      Int(item.GetSecondaryTargetRank()),
      item.GetSecondaryBidMaxText(),
      Flag(item.GetDropBackEnabled()),
      Int(item.GetDropBackRank()),
      Flag(item.GetWatchdogEnabled()),
      HoursMinutes(item.GetWatchdogHours(), item.GetWatchdogMinutes()),
      Field(item.GetComment(), true),
      Flag(item.GetAllDay()),
      TimeOfDay(item.GetActiveFrom()),
      TimeOfDay(item.GetActiveTo()),
      day(64),
      day(32),
      day(16),
      day(8),
      day(4),
      day(2),
      day(1),
      Field(item.GetKeywordId()),
      Flag(item.GetBidPadEnabled()),
      item.GetBidPadText(),
      Flag(item.GetStrategy() != BidStrategy::Fixed),
      Field(item.GetCategory()),
      Field(item.GetCategoryId()),
      Int(item.GetRelativeEnabled()),
      Field(item.GetRelativeDomain()),
      Int(item.GetRelativeAbove()),
      Int(item.GetOfferType()),
      Int(item.GetAdvancedMatch()),
      Int(item.GetReservedOption()),
      platform::Money(item.GetReservedRateA()),
      platform::Money(item.GetReservedRateB()),
      Int(static_cast<int>(item.GetState())),
      Field(item.GetNote(), true),
      Field(item.GetClientUserName()),
      Field(item.GetDeveloperToken()),
      Field(item.GetCampaignId()),
      Field(item.GetCampaignName()),
      Field(item.GetAdGroupId()),
      Field(item.GetAdGroupName()),
      Field(item.GetKeywordType()),
      Int(item.GetDayRange()),
      Field(item.GetAccountName()),
      Field(item.GetMasterAccountId()),
      Flag(item.GetAutotune()),
  };
  static_assert(std::size(fields) == kCsvColumnCount);
  std::string line = fields[0];
  for (size_t i = 1; i < std::size(fields); ++i) {
    line += ',';
    line += fields[i];
  }
  return line;
}

int CsvEngineId(std::string_view field) {
  const std::string name = platform::AsciiLower(platform::Trim(field, kBlanks));
  for (const EngineInfo& engine : kEngines)
    if (engine.id <= kLastNamedEngineId && platform::AsciiLower(engine.displayName) == name)
      return engine.id;
  return 0;
}

CsvLineResult ReadCsvLine(std::string_view line, Bump& item) {
  const CsvSplit split = SplitCsvLine(line);
  // A "," inside a quoted text cut it: every column after it holds its neighbour's value
  // (a keyword's tail as the bid max, the bid max as the rank), on a line of any length.
  if (split.cutField != 0) return CsvLineResult::kCutQuote;
  // A line that ends inside a quoted cell: the cell goes on in the next line (a
  // spreadsheet's cell with a line break), so the columns after it are on that line.
  if (split.openQuote) return CsvLineResult::kOpenQuote;
  const std::vector<std::string>& fields = split.fields;
  if (fields.size() < kCsvRequiredColumns) {
    const CQStringParser bySemicolons(std::string(line), ';', '"', kCsvRequiredColumns);
    return bySemicolons.fieldCount >= kCsvRequiredColumns ? CsvLineResult::kSemicolons
                                                          : CsvLineResult::kNotEnoughValues;
  }
  // The writer writes every column and no more: a value beyond the last one means that a
  // "," inside a text split it, and every column after that text holds its neighbour's
  // value. Empty fields there are a spreadsheet's padding to its widest line.
  if (split.valueBeyond) return CsvLineResult::kTooManyValues;
  const int engineId = CsvEngineId(CellText(fields[0]));
  if (engineId == 0) return CsvLineResult::kUnknownEngine;
  item.SetEngineId(engineId);
  for (size_t i = 1; i < fields.size(); ++i) {
    const std::string text = CellText(fields[i]);
    const std::string_view value = platform::Trim(text, kBlanks);
    // Columns 2 to 7 are always applied; later ones only when they hold something.
    if (i >= kCsvRequiredColumns && value.empty()) continue;
    if (!kReaders[i - 1](item, value)) return CsvLineResult::kOutOfRange;
  }
  return CsvLineResult::kOk;
}

bool CsvFileEncoder::Append(const std::string& line, std::string& out) {
  if (!utf8_) {
    // Windows-1252 while it carries the line unchanged; a line whose 8-bit bytes would
    // read back as UTF-8 makes the whole file UTF-8. ASCII is the same in both.
    const bool ascii = std::all_of(line.begin(), line.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::optional<std::string> bytes;
    if (!ascii) bytes = platform::Utf8ToCp1252(line);
    if (ascii || (bytes && (*bytes == line || !platform::IsValidUtf8(*bytes)))) {
      if (bytes && *bytes != line) narrowedAny_ = true;
      out += bytes ? *bytes : line;
      out += "\r\n";
      return true;
    }
    utf8_ = true;
    if (narrowedAny_) return false;
  }
  out += line;
  out += "\r\n";
  return true;
}

std::string EncodeCsvFile(const std::vector<std::string>& lines) {
  CsvFileEncoder encoder;
  std::string file;
  for (bool again = true; again;) {
    again = false;
    file.clear();
    for (const std::string& line : lines)
      if (!encoder.Append(line, file)) {
        again = true;
        break;
      }
  }
  return file;
}

std::string DecodeCsvLine(std::string_view bytes, bool first) {
  if (first && bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  return platform::LegacyToUtf8(bytes);
}

int ImportProgress(std::uint64_t bytesRead, std::uint64_t fileLength) {
  if (fileLength == 0) return 100;
  const std::uint64_t percent =
      fileLength < 100 ? bytesRead * 100 / fileLength : bytesRead / (fileLength / 100);
  return static_cast<int>(std::min<std::uint64_t>(percent, 100));
}

std::size_t MaxCsvLineBytes(const platform::Profile& profile) {
  const int kilobytes = profile.GetInt("Settings", "maxCsvLineKB", 0);
  return kilobytes > 0 ? static_cast<std::size_t>(kilobytes) << 10 : kDefaultMaxCsvLineBytes;
}

CsvFileSource::CsvFileSource(const std::string& path) {
  fd_ = platform::OpenPlainFile(path, length_, refused_);
  if (fd_ < 0) error_ = errno;
}

CsvFileSource::~CsvFileSource() {
  if (fd_ >= 0) close(fd_);
}

CsvRead CsvFileSource::ReadLine(std::string& line,
                                const std::function<bool(std::size_t)>& keepGoing) {
  line.clear();
  if (fd_ < 0) return CsvRead::kFailed;
  bool any = false;
  while (true) {
    if (at_ == end_) {
      if (atEnd_) return any ? CsvRead::kLine : CsvRead::kEnd;
      if (buffer_.empty()) buffer_.resize(kReadPiece);
      ssize_t n;
      do {
        n = read(fd_, buffer_.data(), buffer_.size());
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        error_ = errno;
        return CsvRead::kFailed;
      }
      at_ = 0;
      end_ = static_cast<std::size_t>(n);
      if (n == 0) {
        atEnd_ = true;
        continue;
      }
    }
    if (afterCr_) {
      afterCr_ = false;
      if (buffer_[at_] == '\n') {
        ++at_;
        continue;
      }
    }
    const char* from = buffer_.data() + at_;
    const char* to = buffer_.data() + end_;
    const char* stop = std::find_if(from, to, [](char c) { return c == '\n' || c == '\r'; });
    line.append(from, stop);
    any = true;
    if (stop != to) {
      afterCr_ = *stop == '\r';
      at_ = static_cast<std::size_t>(stop - buffer_.data()) + 1;
      return CsvRead::kLine;
    }
    at_ = end_;
    if (keepGoing && !keepGoing(line.size())) return CsvRead::kStopped;
  }
}

CsvImportResult ImportCsv(CsvLineSource& source, std::uint64_t fileLength,
                          const std::string& path, BidList& items, CsvImportHost& host,
                          std::size_t maxLineBytes) {
  CsvImportResult result;
  bool dropped = false;
  bool textSeen = false;  // a line that is not blank has been read
  std::uint64_t bytesRead = 0;
  std::string bytes;
  const auto stop = [&](const char* format, int line, const std::string& reason = {}) {
    result.lastLine = line;
    host.Message(LineMessage(format, line, path, reason), true);
    result.complete = false;
  };
  // Asked within a long line: the limit, the progress so far and a cancel.
  bool tooLong = false;
  const std::function<bool(std::size_t)> keepGoing = [&](std::size_t partial) {
    if (partial > maxLineBytes) {
      tooLong = true;
      return false;
    }
    host.SetProgress(ImportProgress(bytesRead + partial, fileLength));
    return !host.Cancelled();
  };

  result.complete = true;
  while (true) {
    if (host.Cancelled()) {
      result.complete = false;
      break;
    }
    const CsvRead read = source.ReadLine(bytes, keepGoing);
    if (read == CsvRead::kEnd) break;
    const int line = result.lastLine + 1;
    if (read == CsvRead::kFailed) {
      stop(kReadFailedFormat, line, std::strerror(source.Error() ? source.Error() : EIO));
      break;
    }
    if (tooLong || (read == CsvRead::kLine && bytes.size() > maxLineBytes)) {
      stop(kLineTooLongFormat, line);
      break;
    }
    if (read == CsvRead::kStopped) {  // cancelled within the line
      result.complete = false;
      break;
    }
    result.lastLine = line;
    // A byte-order mark is no text of the line: alone it leaves a blank line.
    if (line == 1 && bytes.starts_with(kByteOrderMark)) bytes.erase(0, kByteOrderMark.size());
    if (bytes.empty()) continue;
    if (!textSeen) {
      textSeen = true;
      if (LooksLikeUtf16(bytes)) {
        stop(kUtf16Format, line);
        break;
      }
    }
    if (bytes.starts_with(kByteOrderMark)) {  // a second one, or files run together
      stop(kByteOrderMarkFormat, line);
      break;
    }
    bytesRead += bytes.size();
    host.SetProgress(ImportProgress(bytesRead, fileLength));

    Bump temporary;
    const CsvLineResult outcome = ReadCsvLine(DecodeCsvLine(bytes, false), temporary);
    if (outcome != CsvLineResult::kOk) {
      // Items of the lines before stay: the file is then not "not imported".
      const bool partly = outcome == CsvLineResult::kUnknownEngine && result.added > 0;
      stop(partly ? kUnknownEngineAfterItemsFormat : MessageFormat(outcome), line);
      break;
    }
    std::shared_ptr<Bump> item = CreateBumpForEngine(temporary.GetEngineId(), temporary);
    if (!item) continue;
    item->SetStatusCode(StatusCode::Reset);
    if (item->IsDuplicate(items)) {
      dropped = true;
      continue;
    }
    items.push_back(std::move(item));
    ++result.added;
  }
  if (dropped) host.Message(kDuplicatesRemoved, false);
  host.SetProgress(100);
  return result;
}

CsvExport ExportCsv(const BumpList& items, const std::string& path, std::string& reason,
                    const std::function<bool(std::size_t done)>& keepGoing,
                    const CsvExportPieces& pieces) {
  // Made first, so that a file that cannot be made is told before any line is made.
  std::optional<platform::FileReplacement> file(std::in_place, path);
  const auto failed = [&] {
    reason = std::strerror(file->Error() ? file->Error() : EIO);
    return CsvExport::kFailed;
  };
  if (file->Error() != 0) return failed();
  const std::size_t count = items.size();
  // How far the export has come, in lines of `count`, as `keepGoing` was last told: the
  // lines written of the first writing; a writing begun again has the rest of the way from
  // where the progress stood when it began (`restartProgress`).
  std::size_t restartProgress = 0;
  std::size_t progress = 0;
  // Tells `keepGoing` the progress with `lines` lines of the writing under way made; false
  // when it says to stop.
  const auto askKeepGoing = [&](std::size_t lines) {
    if (count > 0) progress = restartProgress + (count - restartProgress) * lines / count;
    return !keepGoing || keepGoing(progress);
  };
  WorkSlices slices(pieces.lines, pieces.time, pieces.now);
  CsvFileEncoder encoder;
  std::string piece;
  std::size_t next = 0;
  while (next < count) {
    if (!encoder.Append(FormatCsvLine(*items[next]), piece)) {
      // Every line again, in UTF-8, in a new temporary file (the old one goes with it).
      file.reset();
      file.emplace(path);
      if (file->Error() != 0) return failed();
      piece.clear();
      next = 0;
      restartProgress = progress;
      continue;
    }
    ++next;
    if (!slices.Done(1) && next < count) continue;
    if (!file->Write(piece)) return failed();
    file->StartFlush();
    piece.clear();
    // Stopped, the temporary file goes with `file` and the file stays as it was.
    if (!askKeepGoing(next)) return CsvExport::kStopped;
    slices.Start();
  }
  // The waits for the disk (the file's, then the folder's after the rename) are on a
  // thread of their own; meanwhile `keepGoing` is asked every `waitLook`, so the
  // window's loop turns. A no among those looks stops the export once the file is on the
  // disk, as the last look does.
  bool noStopAsked = true;
  const auto askDuringFlush = [&] { noStopAsked = askKeepGoing(count) && noStopAsked; };
  bool synced = false;
  RunAside([&] { synced = file->Sync(); }, askDuringFlush, pieces.waitLook);
  if (!synced) return failed();
  // The last look before the file takes the old one's place.
  if (!noStopAsked || !askKeepGoing(count)) return CsvExport::kStopped;
  if (!file->PutInPlace()) return failed();
  RunAside([&] { file->FlushFolder(); }, [&] { askKeepGoing(count); }, pieces.waitLook);
  return CsvExport::kWritten;
}

std::string NotExportedText(const std::string& path) {
  return "The items were not exported to " + path + ".";
}

std::string ExportFailedText(const std::string& path, const std::string& reason) {
  return FileErrorMessage("The items were not exported.", path, reason);
}

const ImportWording& WordingFor(bool merge) {
  static constexpr ImportWording kImport = {
      "File Import",  "Import File:", "I&mport", "Select file to import", "Importing...",
      "No file name was given.\nType the name of the file to import, or choose it with Browse."};
  static constexpr ImportWording kMerge = {
      "File Merge",   "Merge File:",  "Merge",   "Select file to merge",  "Merging...",
      "No file name was given.\nType the name of the file to merge, or choose it with Browse."};
  return merge ? kMerge : kImport;
}

std::string WithCsvExtension(std::string path) {
  if (path.find('.') == std::string::npos) path += ".csv";
  return path;
}

}  // namespace halvory::ui
