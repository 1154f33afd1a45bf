#pragma once
// The Yahoo markets' advertiser centre: a signed-in web site on one host for every market
// (Endpoints/yahooCentre, https). Its entry page hands out a session id that every later
// page and form carries in its path after ";jsessionid=". The activity-report cycle signs
// in, reads the account page, chooses the account, saves yesterday's activity report and
// signs out; the change-bid pages are read for any caller of Execute.
//
// What is here needs no item: the paths and forms, and the page readers, each fed one
// line at a time (lines compared in ASCII lower case where the pages' letter case varies).
// The adapter's side is in advertiser_centre.cpp.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/yahoo_markets/yahoo_market_table.h"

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
std::vector<std::string> PageLines(std::string_view body);

// --- Entry page ------------------------------------------------------------------------

// The session id of the sign-in form's line: the line holds
// "<form name=login method=post action=" with a ">" after it, and the id runs from the
// "jsessionid=" after the marker to the next "?". Nothing for any other line.
std::optional<std::string> SessionIdOfLine(std::string_view line);
// A session id that may stand in a path: not empty, only letters, digits and ._-!*'()
bool IsSafeSessionId(std::string_view id);

// --- Account page ----------------------------------------------------------------------

// "logout" on any line means signed in; the line right after one holding
// "lobby.currentaccount" names the current account between `" selected>` and "&nbsp;".
class AccountPageReader {
 public:
  // True when reading may end: the account's option was seen on a signed-in page.
  bool Take(std::string_view line);
  bool SignedIn() const { return signedIn_; }
  // The account shown as current (lower case), when the page named one.
  const std::optional<std::string>& Account() const { return account_; }

 private:
  bool signedIn_ = false;
  bool afterMarker_ = false;
  std::optional<std::string> account_;
};

// --- Change-bid pages ------------------------------------------------------------------

// The change-bid index page: the keyword's row, then (past the line right after the row)
// the first bid box's input name; the page's list option `optionIndex` noted on the way.
class BidIndexReader {
 public:
  BidIndexReader(const std::string& keyword, int optionIndex);
  bool Take(std::string_view line);  // true when reading may end
  bool RowFound() const { return phase_ != Phase::kRow; }
  bool OptionSeen() const { return optionSeen_; }
  // The bid box's input name (lower case), once found.
  const std::optional<std::string>& InputName() const { return name_; }

 private:
  enum class Phase { kRow, kSkipLine, kInput, kDone };
  std::string rowKey_;
  std::string option_;
  Phase phase_ = Phase::kRow;
  bool optionSeen_ = false;
  std::optional<std::string> name_;
};

// The change-bids page: the keyword's row, then the bid boxes after it until one shows
// `expected` exactly.
class BidValueReader {
 public:
  BidValueReader(const std::string& keyword, std::string expected);
  bool Take(std::string_view line);  // true when reading may end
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
  kReport,     // a complete 2xx reply whose first line is not markup
  kBusy,       // the centre is preparing the report or cannot make it now
  kNotReport,  // an error page or any other status
};
ReportReply JudgeReportReply(long httpStatus, const std::vector<std::string>& lines);

// The report file's text: each line ended by CR LF.
std::string ReportText(const std::vector<std::string>& lines);

// The folder of the report files: Settings/reportPath, or, when that is empty, the
// user's own data folder (created when missing). Empty when there is none.
std::string ReportFolder();

// Writes `text` as `folder`/`name` through a temporary file renamed over the old one, so
// a failed write leaves the earlier file whole. A failure goes to the event log (the
// folder and the reason, never the name) and gives false.
bool SaveReportFile(const std::string& folder, const std::string& name, const std::string& text);

}  // namespace halvory::centre
