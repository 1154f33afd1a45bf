#pragma once
// The Yahoo markets' advertiser centre: a signed-in web site on one host for every market
// (Endpoints/yahooCentre, https). Its entry page hands out a session id that every later
// page and form carries in its path after ";jsessionid=". The activity-report cycle signs
// in, reads the account page, chooses the account, saves yesterday's activity report and
// signs out; the change-bid pages are read for any caller of Execute.
//
// What is here needs no item: the paths and forms, and the page readers, each fed one
// line at a time (lines compared in ASCII lower case where the pages' letter case varies).
// A page's lines and what the readers find in them are reply texts (see
// engine/reply_text.h).
// The adapter's side is in advertiser_centre.cpp.

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/yahoo_markets/yahoo_market_table.h"
#include "engine/reply_text.h"
#include "platform/files.h"

namespace halvory::centre {

// Op 10, which EngineOp leaves unnamed: the XML interface's submit fields alone, whose
// reply is read as the change-bid index page.
inline constexpr int kOpPostSubmitFields = 10;

inline constexpr const char* kRedirectRefused =
    "Error: The advertiser centre sent the request to another site.";

// What the centre's pages leave in an item, kept apart from the listing session of the
// keyword download.
struct CentreSession {
  std::string sessionId;      // from the entry page; in every later path
  std::string loginFormBody;  // made with the entry page, posted by the sign-in
  std::string accountId;      // the account the account page shows as current
  std::string bidInputName;   // the keyword's bid box on the change-bid index page
};

// --- Paths (after the centre's host) and form bodies ---------------------------------

std::string EntryPath(const CentreForms& forms);
std::string SignInPath(const CentreForms& forms, const std::string& sessionId);
std::string AccountPagePath(const CentreForms& forms, const std::string& sessionId);
std::string AccountChoicePath(const std::string& sessionId);
std::string SignOutPath(const std::string& sessionId);
std::string BidIndexPath(const std::string& sessionId);
std::string ChangeBidsPath(const std::string& sessionId);
// The activity report of `day` (a local date) for `account`, percent-encoded here.
std::string ReportPath(const std::string& sessionId, const std::string& account,
                       const std::tm& day);

// The sign-in form of 17 fields; the user name and password are percent-encoded.
std::string LoginFormBody(const std::string& userName, const std::string& password,
                          const CentreForms& forms);
// The account choice; the account is percent-encoded.
std::string AccountChoiceBody(const std::string& account);

// --- Page lines ------------------------------------------------------------------------

// The lines of a reply: split at line feeds, every carriage return dropped; a last line
// without its line feed counts, an empty reply has none.
std::vector<ReplyText> PageLines(std::string_view body);

// --- Entry page ------------------------------------------------------------------------

// The session id of the sign-in form's line: the line holds
// "<form name=login method=post action=" with a ">" after it, and the id runs from the
// "jsessionid=" after the marker to the next "?". Nothing for any other line.
std::optional<ReplyText> SessionIdOfLine(const ReplyText& line);
// A session id that may stand in a path: not empty, only letters, digits and ._-!*'()
bool IsSafeSessionId(std::string_view id);

// --- Account page ----------------------------------------------------------------------

// "logout" on any line means signed in; the line right after one holding
// "lobby.currentaccount" names the current account between `" selected>` and "&nbsp;".
class AccountPageReader {
 public:
  // True when reading may end: the account's option was seen on a signed-in page.
  bool Take(const ReplyText& line);
  bool SignedIn() const { return signedIn_; }
  // The account shown as current (lower case), when the page named one.
  const std::optional<ReplyText>& Account() const { return account_; }

 private:
  bool signedIn_ = false;
  bool afterMarker_ = false;
  std::optional<ReplyText> account_;
};

// --- Change-bid pages ------------------------------------------------------------------

// The change-bid index page: the keyword's row, then (past the line right after the row)
// the first bid box's input name; the page's list option `optionIndex` noted on the way.
class BidIndexReader {
 public:
  BidIndexReader(const std::string& keyword, int optionIndex);
  bool Take(const ReplyText& line);  // true when reading may end
  bool RowFound() const { return phase_ != Phase::kRow; }
  bool OptionSeen() const { return optionSeen_; }
  // The bid box's input name (lower case), once found.
  const std::optional<ReplyText>& InputName() const { return name_; }

 private:
  enum class Phase { kRow, kSkipLine, kInput, kDone };
  std::string rowKey_;
  std::string option_;
  Phase phase_ = Phase::kRow;
  bool optionSeen_ = false;
  std::optional<ReplyText> name_;
};

// The change-bids page: the keyword's row, then the bid boxes after it until one shows
// `expected` exactly.
class BidValueReader {
 public:
  BidValueReader(const std::string& keyword, std::string expected);
  bool Take(const ReplyText& line);  // true when reading may end
  bool Confirmed() const { return confirmed_; }
  // A box after the row showed another value.
  bool Mismatch() const { return mismatch_; }

 private:
  enum class Phase { kRow, kSkipLine, kBoxes, kDone };
  std::string rowKey_;
  std::string expected_;
  Phase phase_ = Phase::kRow;
  bool confirmed_ = false;
  bool mismatch_ = false;
};

// --- Activity report -------------------------------------------------------------------

enum class ReportReply {
  kReport,     // a complete 2xx reply of text whose first line is not markup
  kBusy,       // the centre is preparing the report or cannot make it now
  kNotReport,  // empty, binary, an error page or any other status
};

// The folder of the report files: Settings/reportPath, or, when that is empty, the
// user's own data folder (created when missing). Empty when there is none.
std::string ReportFolder();

// The activity report as it arrives, written line by line (each ended by CR LF) to a
// temporary file beside `folder`/`name`, its first line judged before anything is
// written. Only Commit puts it in place of the earlier file, so a reply that is not a
// report, or one cut short, leaves that file whole. A file that cannot be written goes
// to the event log (the folder and the reason, never the name).
class ReportStream {
 public:
  ReportStream(std::string folder, std::string name);
  ~ReportStream();
  ReportStream(const ReportStream&) = delete;
  ReportStream& operator=(const ReportStream&) = delete;

  // A piece of the body of a response with this HTTP status. False once the reply is
  // known to be no report to save (busy, markup, binary bytes, another status than 2xx
  // or 3xx, a file that cannot be written): the rest need not come.
  bool Take(long status, std::string_view piece);
  // What the whole reply of the final `status` was.
  ReportReply Finish(long status);
  // Puts a report in place of the earlier file; false when that fails.
  bool Commit();

 private:
  bool WriteLine();
  bool Failed(int error);

  std::string folder_;
  std::string name_;
  std::unique_ptr<platform::FileReplacement> file_;
  std::string line_;        // the line being read, without CRs
  bool firstLine_ = true;
  bool text_ = false;       // a byte other than blanks and line ends came
  std::optional<ReportReply> verdict_;  // known before the end: busy or not a report
  bool failed_ = false;
};

}  // namespace halvory::centre
