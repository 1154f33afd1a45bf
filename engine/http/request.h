#pragma once
// Every request the program sends to an engine goes through SendEngineRequest: one
// short-lived session per request with the fixed user agent, the connection time-out of
// Settings/connection and a limit on the whole exchange derived from it, TLS
// verification always on, and the process's cookie store shared by all sessions.
// Redirects are followed over http and https, with two limits: a request that began on
// https follows only https redirects, and a request with a body or header lines of its
// own, or one that changes something at the engine, follows no redirect to another
// origin (scheme, host, port); either ends as a transport failure, so a password or a
// signed document never leaves for a plain or foreign host, and no change is taken as
// made on another host's word. A request that changes something at the engine follows one
// redirect at most, so a redirect loop on its own host sends it twice, not eleven times.
// Sessions run on a
// transfer handle that each thread keeps, so a connection to a server stays open for the
// thread's next request to it, as the platform's keep-connection requests had it.
//
// Failures never throw: the item's status text says what went wrong and the result is 0.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/reply_text.h"
#include "engine/request_owner.h"
#include "engine/thread_lent.h"
#include "platform/heap.h"

namespace halvory {

namespace http {
struct TransferHandle;
}  // namespace http

inline constexpr const char* kUserAgent = "Mozilla/4.75 [en] (Windows NT 5.0; U)";
// A reply body is held in memory up to the largest reply parsed (Settings/maxReplyKB, see
// MaxXmlReplyBytes); a larger one ends its transfer.

enum class RequestKind {
  kGet,       // no body, no content type
  kFormPost,  // "Content-Type: application/x-www-form-urlencoded"
  kSoapPost,  // "Content-Type: text/xml"; the SOAPAction line travels in headerLines
  kPost,      // the content type given in contentType
};

struct HttpRequest {
  RequestKind kind = RequestKind::kGet;
  std::string url;
  std::string body;         // sent as is by the POST kinds; ignored by kGet
  std::string contentType;  // kPost only
  // Further header lines without line end, sent after the content type in this order:
  // "SOAPAction: \"urn:...\"", "Cookie: a=b", ...
  std::vector<std::string> headerLines;
  bool http10 = false;
  // Cookies that replies set are kept for the whole process and sent back to their
  // sites by later requests; off leaves this request out of it.
  bool useCookieStore = true;
  // The result when the item is stopped before anything is sent.
  int resultWhenStopped = 0;
  // The request changes something at the engine (a bid). Once it is on its way, a stop
  // of its item no longer cuts it short: its reply says whether the engine took the
  // change, and a change taken must be counted. The limit on the whole exchange still
  // ends it, it follows no redirect to another origin and at most one redirect in all.
  // Every request that changes a bid sets it. It reaches the engine at most once (see SendEngineRequest).
  bool changesEngine = false;
  // The request opens or creates something at the engine (a sign-in, a session, a report
  // to be made): like a change it reaches the engine at most once, but a stop still cuts
  // it short and its redirects follow the rules of any request.
  bool createsAtEngine = false;
  // The status text when the reply breaks off after the engine began to answer (its
  // status line arrived); null: the transport failure's text like any other.
  const char* brokenReplyText = nullptr;
  // A reply that breaks off after its status line arrived (the connection closed or
  // failed in the body, or the body passed its limit) still goes to the parser, with its
  // HTTP status, the part of the body that arrived and HttpReply::bodyBroken set: the
  // status alone answers a change whose reply is not read. The break is reported and the
  // status text set first, as for a transport failure, so a parser that gives 0 leaves
  // that text. Off: such a reply is a transport failure and no parser runs.
  bool readsBrokenReply = false;
  // Why a redirect to this URL may not be followed ("" when it may), on top of the
  // transport's own limits; none: those limits alone. A refused redirect ends the request
  // as a transport failure, with the status text redirectRefusedText when that is set.
  const char* redirectRefusedText = nullptr;
  std::function<std::string(const std::string& url)> redirectRefusal;
  // A reply body that is a file, not a reply to parse (a report): its pieces go to the
  // sink as they arrive, with the HTTP status of the response they belong to, and never
  // into HttpReply::body; the body may then be as large as MaxReportBytes() (see
  // limits.h). A sink that answers false ends the transfer there: the reply counts as
  // complete, with HttpReply::bodyCut set, and goes to the parser like any other.
  std::function<bool(long status, std::string_view piece)> bodySink;
};

// A reply's body: a large one has a mapping of its own, given back to the system with it
// (see platform::OwnMappingAllocator), so that a large reply leaves no memory behind.
using ReplyBody = platform::OwnMappedString;

struct HttpReply {
  long status = 0;  // HTTP status of the final response
  ReplyBody body;
  // Header lines of the final response (after redirects), without the status line and
  // without line ends.
  std::vector<std::string> headerLines;
  std::string effectiveUrl;  // the URL the final response came from
  bool bodyCut = false;      // the request's body sink ended the transfer
  // The body broke off after the status line (see HttpRequest::readsBrokenReply).
  bool bodyBroken = false;

  // Value of the first header of that name (case-insensitive), trimmed; "" when absent.
  // A header's value is a text of the reply (see engine/reply_text.h).
  ReplyText Header(std::string_view name) const;
  std::vector<ReplyText> Headers(std::string_view name) const;
};

namespace http {
// The blanks around a header's name and value and a library message.
inline constexpr std::string_view kLineBlanks = " \t\r\n";
}  // namespace http

// Turns a reply into the request's result: nonzero on success. It sees every reply,
// whatever its HTTP status.
using ReplyParser = std::function<int(const HttpReply&)>;

// Sends one request for the item and hands the reply to the parser.
// - URL without an http/https scheme or without a host: status "Error: Could not
//   connect to SE.", result 0, nothing reported; an endpoint refused for its scheme
//   (see EndpointUrl) shows its own text instead.
// - Item stopped: nothing is sent, no parser runs, the status is left alone, the result
//   is request.resultWhenStopped. Otherwise the item's OnRequestSent() is called before
//   the transfer starts. A stop while the request is in flight ends its transfer at once
//   with the same outcome (whoever stops an item calls WakeTransfersOf()), unless the
//   request changesEngine.
// - A connection that breaks before any byte of the reply (a kept one the server closed
//   as the request went out) sends the request once more on a new connection, unless it
//   changesEngine or createsAtEngine; only the second attempt's failure counts. Those two
//   reach the engine at most once: each goes out on a new connection, and a second
//   attempt of the transfer library's own is refused before it is sent.
// - Settings/extraCaFile names a CA file that https requests trust beside the system's.
//   It is read only when it is a plain file of at most 4 MB holding well-formed PEM
//   certificates; otherwise it is left out, the event log says so once, and an https
//   request that then fails on trust has the status "Error: Settings/extraCaFile <why>."
//   (such as "... is not a plain file.").
// - Transport failure: reported to the event log, status "Error: Could not connect to
//   SE." (or request.brokenReplyText for a reply that broke off,
//   request.redirectRefusedText for a redirect refused), result 0. After
//   AbortAllTransfers() the same without the report.
// - A reply that broke off after its status line, for a request that readsBrokenReply:
//   the same report and status text, then the parser's result (0 without a parser).
// - A reply body larger than MaxXmlReplyBytes() (MaxReportBytes() for a request with a
//   body sink): its transfer ends there, it is reported like a transport failure and the
//   status is "Error: Corrupt data from SE.", result 0.
// - Otherwise the parser's result; without a parser, 1.
int SendEngineRequest(RequestOwner& item, const HttpRequest& request, const ReplyParser& parser);

// One transfer on the calling thread's transfer handle (on a handle of its own while
// another session of the thread holds that one). Used through SendEngineRequest.
class CallbackInternetSession {
 public:
  CallbackInternetSession();
  ~CallbackInternetSession();
  CallbackInternetSession(const CallbackInternetSession&) = delete;
  CallbackInternetSession& operator=(const CallbackInternetSession&) = delete;

  struct Failure {
    int code = 0;          // the transfer library's error number
    std::string message;   // its text for this failure
    bool aborted = false;  // ended by AbortAllTransfers()
    bool stopped = false;  // ended because `owner` was stopped
    bool replyBroken = false;  // the reply had begun (its status line arrived)
    bool tooLarge = false;     // the reply body was larger than MaxXmlReplyBytes()
    bool redirectRefused = false;  // a redirect the request's rules do not allow
    // Why Settings/extraCaFile was left out of the trust store, when the failure is one of
    // trust (the server's certificate or the store); "" otherwise.
    std::string caFileProblem;
  };

  // Sends the request and fills the reply; false with `failure` filled on a transport
  // failure. The URL is not checked here. The transfer ends at once when `owner` (if
  // any) is stopped.
  bool Perform(const HttpRequest& request, HttpReply& reply, Failure& failure,
               const RequestOwner* owner = nullptr);

  // Records a transfer status in the last-status trace: the text of the code from the
  // table ("Resolving name", "Connected to server", ..., "Unknown"), and for the codes
  // 10 and 11 "-" and the info (host name or address).
  static void OnStatusCallback(int code, std::string_view info);
  static const char* StatusText(int code);

  // The transfer handle the session runs on: the thread's, or one of its own while another
  // session of the thread holds that one.
  using HandleLease = ThreadLent<http::TransferHandle>::Lease;

 private:
  HandleLease handle_;
};

}  // namespace halvory
