// The Yahoo markets' advertiser centre: its paths and forms, its page readers, and the
// adapter's ops on it with the activity-report cycle.

#include "adapters/yahoo_markets/advertiser_centre.h"

#include <cerrno>
#include <cstring>

#include "adapters/yahoo_markets/yahoo_market.h"
#include "engine/bid_log.h"
#include "engine/event_log.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"
#include "engine/http/url.h"
#include "engine/texts.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace halvory {
namespace centre {
namespace {

// kFormMarker and kSessionMarker are matched on the raw entry-page line. The other markers are
// matched on lower-cased lines, so they are written in lower case, and the row starts are lowered
// in RowKey.
constexpr std::string_view kFormMarker = "<form name=login method=post action=";
constexpr std::string_view kSessionMarker = "jsessionid=";
constexpr std::string_view kSignedInMarker = "logout";
constexpr std::string_view kAccountMarker = "lobby.currentaccount";
constexpr std::string_view kSelectedOption = "\" selected>";
constexpr std::string_view kOptionEnd = "&nbsp;";
constexpr std::string_view kIndexRowStart = "<td><font face=\"verdana,sans-serif\" size=1>";
constexpr std::string_view kChangeRowStart = "<td><font face=verdana,sans-serif size=1>";
constexpr std::string_view kRowEnd = "<input type=hidden name=";
constexpr std::string_view kBidBoxStart =
    "<td align=center bgcolor=#0066cc bordercolor=#0066cc><input type=text name=\"";
constexpr std::string_view kBidBoxEnd = "\" size=\"5\">";
constexpr std::string_view kValueMarker = "value=\"";
constexpr std::string_view kListingsEnd = "<!-- loaded search listings -->";

// Month abbreviations for the report query, indexed by tm_mon.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The row start, the keyword and the following hidden-input prefix, all lowered so they match a
// lowered page line. With kChangeRowStart, "Garden Trowel" gives "<td><font
// face=verdana,sans-serif size=1>garden trowel<input type=hidden name=".
std::string RowKey(std::string_view rowStart, const std::string& keyword) {
  return platform::AsciiLower(std::string(rowStart) + keyword + std::string(kRowEnd));
}

// The text between a bid box's start and the end that follows it, on a lower-cased line.
std::optional<ReplyText> BidBoxText(const ReplyText& line) {
  // Gives nothing when the line has no bid box or the box has no end; only the first box on a line
  // is read.
  const size_t start = line.find(kBidBoxStart);
  if (start == ReplyText::npos) return std::nullopt;
  const size_t from = start + kBidBoxStart.size();
  const size_t end = line.find(kBidBoxEnd, from);
  if (end == ReplyText::npos) return std::nullopt;
  return line.substr(from, end - from);
}

}  // namespace

std::string EntryPath(const CentreForms& forms) {
  return std::string("/s/dtc/center/?market=") + forms.market;
}

// The session id is inserted raw; ReadEntryPage stores only ids that pass IsSafeSessionId.
std::string SignInPath(const CentreForms& forms, const std::string& sessionId) {
  return "/s/dtc/center/;jsessionid=" + sessionId + forms.signInQuery;
}

std::string AccountPagePath(const CentreForms& forms, const std::string& sessionId) {
  return std::string("/s/dtc/center/") + forms.folder + "/changebid/;jsessionid=" + sessionId;
}

std::string AccountChoicePath(const std::string& sessionId) {
  return "/s/dtc/center/main/welcome.jhtml;jsessionid=" + sessionId +
         "?_DARGS=/base/standard/acctDropdown.jhtml";
}

std::string SignOutPath(const std::string& sessionId) {
  return "/s/dtc/logout;jsessionid=" + sessionId;
}

std::string BidIndexPath(const std::string& sessionId) {
  return "/s/dtc/center/changebid/index.jhtml;jsessionid=" + sessionId;
}

std::string ChangeBidsPath(const std::string& sessionId) {
  return "/s/dtc/center/changebid/changeBids.jhtml;jsessionid=" + sessionId;
}

std::string ReportPath(const std::string& sessionId, const std::string& account,
                       const std::tm& day) {
  // A month outside 0 to 11 falls back to the table's first entry instead of indexing past the
  // table.
  const char* month = kMonths[day.tm_mon >= 0 && day.tm_mon < 12 ? day.tm_mon : 0];
  const int year = day.tm_year + 1900;
  // The begin and end dates are the same day, formatted as month, day and year joined by %20 (the
  // %% in the format gives a literal %). tm_mon 2 with tm_mday 5 gives "Mar%2005%20" followed by
  // the four-digit year.
  return "/s/dtc/download/Account_Activity_Detail.csv;jsessionid=" + sessionId +
         "?download:format=csv&ReportName=Account_Activity_Detail&sort:name=datestamp"
         "&sort:asc=true&accountID=" +
         Bump::UrlEncode(account) +
         platform::Format("&beginDate=%s%%20%.2d%%20%d&endDate=%s%%20%.2d%%20%d", month,
                          day.tm_mday, year, month, day.tm_mday, year);
}

std::string LoginFormBody(const std::string& userName, const std::string& password,
                          const CentreForms& forms) {
  // Only the user name, the password and the market's log-in button value vary. The user name and
  // password are URL-encoded; the rest is a fixed, already-encoded field list.
  std::string body = "UserName=" + Bump::UrlEncode(userName) + "&%5FD%3AUserName=+";
  body +=
      "&%5FPN%3AUserName=0%3Atext%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EuserName"
      "&%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EsuccessPage=main%2Fwelcome%2Ejhtml"
      "&%5FD%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EsuccessPage=+"
      "&%5FPN%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EsuccessPage=0%3Ahidden%3A"
      "%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EsuccessPage"
      "&%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EadminPage=admin%2F"
      "searchAdvertiserArea%2Ejhtml"
      "&%5FD%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EadminPage=+"
      "&%5FPN%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EadminPage=0%3Ahidden%3A"
      "%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EadminPage"
      "&%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EshoppingPage=%2Fs%2Fdtc%2Fcenter"
      "%2Ferror%2FshoppingAcctOnly%2Ejhtml"
      "&%5FD%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EshoppingPage=+"
      "&%5FPN%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EshoppingPage=0%3Ahidden%3A"
      "%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EshoppingPage"
      "&%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2Epassword=";
  body += Bump::UrlEncode(password);
  body +=
      "&%5FD%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2Epassword=+"
      "&%5FPN%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2Epassword=0%3Apassword%3A"
      "%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2Epassword"
      "&Log+In=";
  // The market's button value is inserted as given, without encoding.
  body += forms.logInValue;
  body +=
      "&%5FD%3ALog+In=+"
      "&%5FPN%3ALog+In=%2D10%3Asubmit%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2Elogin";
  return body;
}

std::string AccountChoiceBody(const std::string& account) {
  return "%2Fgo2%2Fdirectraffic%2Fgui%2FLobby%2EcurrentAccount=" + Bump::UrlEncode(account) +
         "&%5FD%3A%2Fgo2%2Fdirectraffic%2Fgui%2FLobby%2EcurrentAccount=+"
         "&%5FPN%3A%2Fgo2%2Fdirectraffic%2Fgui%2FLobby%2EcurrentAccount=0%3A%3A%2Fgo2"
         "%2Fdirectraffic%2Fgui%2FLobby%2EcurrentAccount";
}

// Splits on '\n' and drops every '\r'. A last line without a newline is kept, but a trailing empty
// one is not: "a\r\nb" gives two lines and "a\n" gives one.
std::vector<ReplyText> PageLines(std::string_view body) {
  std::vector<ReplyText> lines;
  std::string line;
  for (char c : body) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.emplace_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.emplace_back(line);
  return lines;
}

// Needs the login form marker, a '>' anywhere after it, then the session marker with a '?' after
// the id; the id is the text in between. Example: "...action=/s/dtc/center/;jsessionid=AB12?x>"
// yields "AB12". Matching is case-sensitive.
std::optional<ReplyText> SessionIdOfLine(const ReplyText& line) {
  const size_t marker = line.find(kFormMarker);
  if (marker == ReplyText::npos) return std::nullopt;
  const size_t after = marker + kFormMarker.size();
  if (line.find('>', after) == ReplyText::npos) return std::nullopt;
  const size_t session = line.find(kSessionMarker, after);
  if (session == ReplyText::npos) return std::nullopt;
  const size_t from = session + kSessionMarker.size();
  const size_t end = line.find('?', from);
  if (end == ReplyText::npos) return std::nullopt;
  return line.substr(from, end - from);
}

// Accepts only non-empty ids made of ASCII letters, digits and the characters ._-!*'(). Anything
// else, such as ';', '/' or '?', is refused.
bool IsSafeSessionId(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool letterOrDigit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && std::string_view("._-!*'()").find(c) == std::string_view::npos)
      return false;
  }
  return true;
}

// Works on pairs of consecutive lines: a line with the account marker arms the next line, whose
// selected option text up to "&nbsp;" becomes the account. Sign-in is noted once "logout" appears
// on any line.
bool AccountPageReader::Take(const ReplyText& line) {
  const ReplyText lower = line.AsciiLower();
  if (lower.contains(kSignedInMarker)) signedIn_ = true;
  bool done = false;
  if (afterMarker_) {
    const size_t mark = lower.find(kSelectedOption);
    if (mark != ReplyText::npos) {
      const size_t from = mark + kSelectedOption.size();
      const size_t end = lower.find(kOptionEnd, from);
      if (end != ReplyText::npos) account_ = lower.substr(from, end - from);
      // An option seen before "logout" still records the account, but reading goes on, because
      // sign-in must also be known before the reader stops.
      done = signedIn_;
    }
  }
  // Reset on every line, so the option counts only on the line right after the marker.
  afterMarker_ = lower.contains(kAccountMarker);
  return done;
}

// The option text is built in lower case to match lowered lines; index 2 gives "<option
// value=\"2\" selected>2</option>".
BidIndexReader::BidIndexReader(const std::string& keyword, int optionIndex)
    : rowKey_(RowKey(kIndexRowStart, keyword)),
      option_(platform::Format("<option value=\"%d\" selected>%d</option>", optionIndex,
                               optionIndex)) {}

bool BidIndexReader::Take(const ReplyText& line) {
  switch (phase_) {
    case Phase::kRow: {
      const ReplyText lower = line.AsciiLower();
      // Checked on every line until the row turns up, so a page that shows the expected option but
      // lacks the row still reports OptionSeen.
      if (lower.contains(option_)) optionSeen_ = true;
      if (lower.contains(rowKey_)) phase_ = Phase::kSkipLine;
      return false;
    }
    case Phase::kSkipLine:  // the line right after the row is passed over
      phase_ = Phase::kInput;
      return false;
    case Phase::kInput: {
      const ReplyText lower = line.AsciiLower();
      // Reaching the end of the listings before any box finishes the reading with no input name.
      if (lower == kListingsEnd) {
        phase_ = Phase::kDone;
        return true;
      }
      const std::optional<ReplyText> box = BidBoxText(lower);
      if (!box) return false;
      // The box's name ends at its closing quote; a box without one has no usable name.
      const size_t quote = box->find('"');
      if (quote != ReplyText::npos) name_ = box->substr(0, quote);
      phase_ = Phase::kDone;
      return true;
    }
    case Phase::kDone:
      return true;
  }
  return true;
}

// The expected text must be written as the page shows a bid; the caller passes "%d.%02d" of whole
// cents.
BidValueReader::BidValueReader(const std::string& keyword, std::string expected)
    : rowKey_(RowKey(kChangeRowStart, keyword)), expected_(std::move(expected)) {}

// Finds the keyword's row, skips one line, then checks the boxes that follow. A box whose value
// equals expected confirms the bid; any other value marks a mismatch, and both flags can end up
// set.
bool BidValueReader::Take(const ReplyText& line) {
  switch (phase_) {
    case Phase::kRow:
      if (line.AsciiLower().contains(rowKey_)) phase_ = Phase::kSkipLine;
      return false;
    case Phase::kSkipLine:
      phase_ = Phase::kBoxes;
      return false;
    case Phase::kBoxes: {
      // The line after a matching box ends the reading unread.
      const ReplyText lower = line.AsciiLower();
      if (confirmed_ || lower == kListingsEnd) {
        phase_ = Phase::kDone;
        return true;
      }
      const std::optional<ReplyText> box = BidBoxText(lower);
      if (!box) return false;
      const size_t value = box->find(kValueMarker);
      // A box without a value attribute ends the reading, and that box sets neither flag.
      if (value == ReplyText::npos) {
        phase_ = Phase::kDone;
        return true;
      }
      // Compares the text after value=" up to the box end: the box "bid1\" value=\"1.35" matches
      // the expected "1.35".
      if (box->substr(value + kValueMarker.size()) == expected_) {
        confirmed_ = true;
      } else {
        mismatch_ = true;
      }
      return false;
    }
    case Phase::kDone:
      return true;
  }
  return true;
}

std::string ReportFolder() {
  // A configured reportPath is used as given. Otherwise <data folder>/reports is created with mode
  // 0700. The result is empty when there is no data folder or the folders cannot be made, and an
  // empty folder later fails the stream with ENOENT.
  std::string folder = platform::AppProfile().GetString("Settings", "reportPath", "");
  if (!folder.empty()) return folder;
  folder = DefaultDataFolder();
  if (folder.empty()) return {};
  folder += "/reports";
  return platform::MakeDirs(folder, 0700) ? folder : std::string();
}

ReportStream::ReportStream(std::string folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}

ReportStream::~ReportStream() = default;

// Marks the stream failed so that Commit refuses, sets the not-a-report verdict and logs the
// reason. It returns false so that callers can pass its result on to stop the download.
bool ReportStream::Failed(int error) {
  failed_ = true;
  verdict_ = ReportReply::kNotReport;
  EventLogger log;
  log.Log("Activity report not saved in \"" + folder_ + "\": " + std::strerror(error) + "\r\n");
  return false;
}

bool ReportStream::WriteLine() {
  // The first complete line decides what the reply is: a busy notice gives kBusy, and a line whose
  // first non-blank character is '<' gives kNotReport. Only after that is the file opened.
  if (firstLine_) {
    firstLine_ = false;
    if (line_.find("request is currently being processed") != std::string::npos ||
        line_.find("request cannot be processed") != std::string::npos) {
      verdict_ = ReportReply::kBusy;
      return false;
    }
    const size_t text = line_.find_first_not_of(" \t");
    if (text != std::string::npos && line_[text] == '<') {
      verdict_ = ReportReply::kNotReport;
      return false;
    }
    if (folder_.empty()) return Failed(ENOENT);
    file_ = std::make_unique<platform::FileReplacement>(folder_ + "/" + name_);
  }
  // Each line is written with CRLF, since Take drops every '\r' it receives.
  line_ += "\r\n";
  const bool written = file_->Write(line_);
  line_.clear();
  // A failed write without an error code is reported as EIO.
  return written || Failed(file_->Error() != 0 ? file_->Error() : EIO);
}

bool ReportStream::Take(long status, std::string_view piece) {
  // Called once per received piece; returning false stops the download. Once a verdict is set,
  // every later piece is refused.
  if (verdict_) return false;
  if (status >= 300 && status < 400) return true;  // a redirect's own page
  // Any other status outside 2xx means the body is not the report.
  if (status < 200 || status > 299) {
    verdict_ = ReportReply::kNotReport;
    return false;
  }
  // Lines are built up across pieces, so a line split between two pieces is still judged whole.
  for (const char c : piece) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      if (!WriteLine()) return false;
      continue;
    }
    if (byte == '\r') continue;
    // Text has no control bytes but tabs and form feeds: anything else is binary.
    if (byte < 0x20 && byte != '\t' && byte != '\f') {
      verdict_ = ReportReply::kNotReport;
      return false;
    }
    // Records that the body has at least one non-blank character; a body of only blanks is not a
    // report.
    if (byte != ' ' && byte != '\t' && byte != '\f') text_ = true;
    line_ += c;
  }
  return true;
}

ReportReply ReportStream::Finish(long status) {
  // Writes out a last line that had no newline. An earlier verdict then wins; otherwise the final
  // status must be 2xx and some text must have been seen, so an empty 200 body gives kNotReport.
  if (!verdict_ && !line_.empty()) WriteLine();
  if (verdict_) return *verdict_;
  if (status < 200 || status > 299 || !text_) return ReportReply::kNotReport;
  return ReportReply::kReport;
}

bool ReportStream::Commit() {
  // Only a stream that opened its file and never failed can commit; a failed commit is logged
  // through Failed.
  if (failed_ || !file_) return false;
  return file_->Commit() || Failed(file_->Error() != 0 ? file_->Error() : EIO);
}

}  // namespace centre

// --- The adapter's side -----------------------------------------------------------------

namespace {

// Feeds the reply's lines to a page reader until it is done or the item is stopped.
template <typename Reader>
void ReadLines(const Bump& item, const std::vector<ReplyText>& lines, Reader& reader) {
  for (const ReplyText& line : lines) {
    // The stop is checked after each line, so a stopped item still has the current line read.
    if (reader.Take(line) || item.IsStopped()) return;
  }
}

}  // namespace

centre::CentreSession BumpYahooMarket::CentreState() const {
  // A copy of centre_ taken inside WithResults, so each op works from one snapshot of the session.
  return WithResults([&] { return centre_; });
}

bool BumpYahooMarket::ExecuteCentreOp(int op) {
  const centre::CentreSession session = CentreState();
  // Every step but the entry page (and the XML interface's op 10) belongs to a session. A
  // stopped item's step sends nothing and gives its stopped result whatever the session
  // holds (the request routine sees the stop).
  if (op != OpOpenSession && op != centre::kOpPostSubmitFields && session.sessionId.empty() &&
      !IsStopped()) {
    SetStatusText(texts::kMissingData);
    return false;
  }
  // Dereferenced without a check: the market must have centre forms.
  const CentreForms& forms = *market_.centre;
  HttpRequest request;
  request.kind = RequestKind::kGet;
  // The result the request gives when the item is stopped; every op here uses 1 except the
  // download, which sets 0.
  request.resultWhenStopped = 1;
  auto at = [](const std::string& path) { return EndpointUrl(kCentreHost, path); };
  // Redirects that leave the domain of the centre host's root address are refused, with
  // kRedirectRefused as the status text.
  request.redirectRefusal = RedirectWithinDomainOf(at("/"));
  request.redirectRefusedText = centre::kRedirectRefused;

  switch (op) {
    case OpOpenSession:
      request.url = at(centre::EntryPath(forms));
      request.createsAtEngine = true;
      return SendEngineRequest(*this, request,
                               [&](const HttpReply& reply) { return ReadEntryPage(reply); });
    case OpSignIn:
      request.kind = RequestKind::kFormPost;
      request.url = at(centre::SignInPath(forms, session.sessionId));
      // The body was built when the entry page was read, from the user name and password the item
      // had then.
      request.body = session.loginFormBody;
      request.createsAtEngine = true;
      return SendEngineRequest(*this, request, nullptr);
    case OpOpenAccountPage:
      request.url = at(centre::AccountPagePath(forms, session.sessionId));
      return SendEngineRequest(*this, request,
                               [&](const HttpReply& reply) { return ReadAccountPage(reply); });
    case OpSelectAccount:
      request.kind = RequestKind::kFormPost;
      request.url = at(centre::AccountChoicePath(session.sessionId));
      request.body = centre::AccountChoiceBody(GetAccountId());
      return SendEngineRequest(*this, request, nullptr);
    case OpOpenBidPage:
      request.url = at(centre::BidIndexPath(session.sessionId));
      return SendEngineRequest(*this, request,
                               [&](const HttpReply& reply) { return ReadBidIndexPage(reply); });
    case centre::kOpPostSubmitFields:
      // Starts from a fresh request because this op goes to the XML host. The centre's redirect
      // rule set above is dropped, so resultWhenStopped has to be set again.
      request = HttpRequest{};
      request.kind = RequestKind::kFormPost;
      request.url = EndpointUrl(kDtcXmlHost, kDtcXmlPath);
      request.body = kDtcSubmitFields;
      request.resultWhenStopped = 1;
      return SendEngineRequest(*this, request,
                               [&](const HttpReply& reply) { return ReadBidIndexPage(reply); });
    case OpPostBidPage:
      request.url = at(centre::ChangeBidsPath(session.sessionId));
      return SendEngineRequest(*this, request,
                               [&](const HttpReply& reply) { return ReadChangeBidsPage(reply); });
    case OpSignOut:
      request.kind = RequestKind::kFormPost;
      request.url = at(centre::SignOutPath(session.sessionId));
      return SendEngineRequest(*this, request, nullptr);
    case OpDownloadReport: {
      // One day for the query and the file name, however long the download takes.
      const std::tm day = platform::LocalYesterday(platform::Now());
      // When the item uses its own account id, that id is sent; otherwise the account read from
      // the account page is used, which is empty if that page showed none.
      const std::string account = GetUseAccountId() ? GetAccountId() : session.accountId;
      request.url = at(centre::ReportPath(session.sessionId, account, day));
      // A stop leaves any earlier report as it was.
      request.resultWhenStopped = 0;
      // The report is a file: it goes to its file as it comes, under the report cap.
      centre::ReportStream report(centre::ReportFolder(), MakeReportFileName(day));
      // A piece is refused once the item is stopped, which ends the download; otherwise the stream
      // decides.
      request.bodySink = [&](long status, std::string_view piece) {
        return !IsStopped() && report.Take(status, piece);
      };
      return SendEngineRequest(*this, request, [&](const HttpReply& reply) {
        return SaveActivityReport(report, reply);
      });
    }
    default:
      return false;
  }
}

int BumpYahooMarket::ReadEntryPage(const HttpReply& reply) {
  std::optional<ReplyText> found;
  for (const ReplyText& line : centre::PageLines(reply.body)) {
    // Stops at the first line that carries a session id, or when the item is stopped.
    found = centre::SessionIdOfLine(line);
    if (found || IsStopped()) break;
  }
  // A page without a usable id ends the session here: no password goes out under an id
  // of an earlier session, and nothing from a page goes raw into a path. The id is kept
  // and sent back in every path: one the program cannot keep is corrupt data.
  std::optional<std::string> id = found ? found->ValueFor(*this) : std::nullopt;
  if (!id || !centre::IsSafeSessionId(*id)) {
    // Clearing the id makes every later session op stop with missing data before it sends
    // anything.
    WithResults([&] { centre_.sessionId.clear(); });
    // The status is set when no id was found or the id failed the character check; when ValueFor
    // gave nothing, no status is set here.
    if (!found || id) SetStatusText(texts::kMissingData);
    return 0;
  }
  // Built once here and reused as the body of OpSignIn.
  std::string body = centre::LoginFormBody(GetUserName(), GetPassword(), *market_.centre);
  WithResults([&] {
    centre_.sessionId = std::move(*id);
    centre_.loginFormBody = std::move(body);
  });
  return 1;
}

int BumpYahooMarket::ReadAccountPage(const HttpReply& reply) {
  centre::AccountPageReader reader;
  // A stopped item reads nothing, so it records no account and does not count as signed in.
  if (!IsStopped()) ReadLines(*this, centre::PageLines(reply.body), reader);
  // The account is kept even when sign-in was not seen. A refusal from ValueFor returns 0 without
  // marking the item failed.
  if (reader.Account()) {
    // The account is sent back in the report's address.
    std::optional<std::string> account = reader.Account()->ValueFor(*this);
    if (!account) return 0;
    WithResults([&] { centre_.accountId = std::move(*account); });
  }
  if (reader.SignedIn()) return 1;
  // A page without "logout" marks the item failed.
  SetStatusCode(StatusCode::Failed);
  return 0;
}

int BumpYahooMarket::ReadBidIndexPage(const HttpReply& reply) {
  if (IsStopped()) return 0;
  centre::BidIndexReader reader(GetKeyword(), WithResults([&] { return formOptionIndex; }));
  ReadLines(*this, centre::PageLines(reply.body), reader);
  if (!reader.RowFound()) {
    // The page shows the list page the item expects, without the keyword: the next one.
    if (reader.OptionSeen()) WithResults([&] { ++formOptionIndex; });
    return 0;
  }
  // The row was found but no box name came before the end of the listings: 0, with no status set
  // here.
  if (!reader.InputName()) return 0;
  std::optional<std::string> name = reader.InputName()->ValueFor(*this);
  if (!name) return 0;
  WithResults([&] { centre_.bidInputName = std::move(*name); });
  return 1;
}

int BumpYahooMarket::ReadChangeBidsPage(const HttpReply& reply) {
  if (IsStopped()) return 0;
  // The bid as the decision made it, in whole cents.
  const int cents = platform::Cents(WithResults([&] { return newBid; }));
  centre::BidValueReader reader(GetKeyword(),
                                platform::Format("%d.%02d", cents / 100, cents % 100));
  ReadLines(*this, centre::PageLines(reply.body), reader);
  // A differing value marks the item failed, yet the result is 1 when some box also matched, so
  // both can happen in one read.
  if (reader.Mismatch()) SetStatusCode(StatusCode::Failed);
  return reader.Confirmed() ? 1 : 0;
}

int BumpYahooMarket::SaveActivityReport(centre::ReportStream& report, const HttpReply& reply) {
  // A busy notice returns 1 and saves nothing, and a reply that is not a report returns 0. A
  // report is committed only if the item was not stopped, and a failed commit gives 0.
  switch (report.Finish(reply.status)) {
    case centre::ReportReply::kBusy:
      return 1;
    case centre::ReportReply::kNotReport:
      return 0;
    case centre::ReportReply::kReport:
      break;
  }
  if (IsStopped()) return 0;
  return report.Commit() ? 1 : 0;
}

void BumpYahooMarket::RetrieveActivityReport() {
  if (IsStopped()) return;
  // Opens the session, signs in and opens the account page in that order. Each step needs the
  // state the one before it stored.
  for (int op : {OpOpenSession, OpSignIn, OpOpenAccountPage}) {
    // A failure ends the cycle at once, without signing out, unless the item was stopped.
    if (!Execute(op) && !IsStopped()) return;
  }
  if (!IsStopped()) {
    // Selects the account only when the item uses its own account id; a failed selection skips the
    // download but still signs out.
    const bool chosen = !GetUseAccountId() || Execute(OpSelectAccount);
    if (chosen && !IsStopped()) Execute(OpDownloadReport);
  }
  // Reached whenever the first three steps passed or the item was stopped; for a stopped item, the
  // sign-out goes through the request routine's stop handling like the other steps.
  Execute(OpSignOut);
}

}  // namespace halvory
