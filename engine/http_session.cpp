/*
 * Runs HTTP and HTTPS requests for the engines through libcurl and maps libcurl's trace onto
 * numbered status texts, keeping the latest one for LastStatusTrace. InitHttpPlatform sets up,
 * once per process, a cookie share that libcurl's lock callbacks guard. Each thread keeps one easy
 * handle and lends it to one CallbackInternetSession at a time. Perform sets every option again
 * for each request and clears them afterwards, so only open connections carry over to the next
 * request. SendEngineRequest checks the URL, runs one session and passes the reply to the caller's
 * parser; failed transfers that were not aborted go to the event log.
 */
#include "engine/http_session.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>

#include "engine/event_log.h"
#include "engine/texts.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace halvory {
namespace {

constexpr std::size_t kTraceChars = 95;  // a 96-character buffer with its terminator
constexpr std::size_t kReportMessageChars = 98;
// Passed to CURLOPT_MAXREDIRS; a chain longer than this fails the request.
constexpr long kMaxRedirects = 10;
constexpr long kDefaultConnectionSeconds = 120;

// --- process-wide transfer state -------------------------------------------------------

std::once_flag curlInitOnce;
CURLSH* cookieShare = nullptr;
// One mutex for each kind of shared data; the cookie share only ever locks the cookie kind.
std::mutex shareMutexes[CURL_LOCK_DATA_LAST];

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
  shareMutexes[data].lock();
}
void UnlockShare(CURL*, curl_lock_data data, void*) {
  shareMutexes[data].unlock();
}

// Set by AbortAllTransfers. Running transfers see it in OnProgress, and new ones in Perform, until
// ResumeTransfers clears it.
std::atomic<bool> transfersAborted{false};

std::mutex timeoutMutex;
bool timeoutRead = false;
// Read from the profile once per process (see ConnectionTimeoutMs); later edits to
// Settings/connection are not seen until ResetConnectionTimeoutForTests.
std::uint32_t connectionTimeoutMs = kDefaultConnectionSeconds * 1000;

std::mutex traceMutex;
// The latest status text of any session in the process; the last writer wins across threads.
std::string lastStatusTrace;

// Lets only one report be written at a time; a report that arrives while another is being written
// is dropped, not queued.
std::atomic<bool> reportBusy{false};

// The system's CA bundle joined with the extra CA file, kept per extra file.
std::mutex caMutex;
std::string caExtraPath;
// Cached only when the extra file read as non-empty, so an unreadable file is tried again on each
// request.
std::string caBlob;

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file and an empty file both give an empty string.
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bundle to verify against when Settings/extraCaFile names a readable file; empty
// when the system store alone is used.
std::string CaBundleWithExtra(CURL* handle, const std::string& extraPath) {
  std::lock_guard lock(caMutex);
  // A cache hit skips both file reads.
  if (!caBlob.empty() && extraPath == caExtraPath) return caBlob;
  std::string extra = ReadFile(extraPath.c_str());
  std::string bundle;
  if (!extra.empty()) {
    char* systemFile = nullptr;
    // CURLINFO_CAINFO gives the default CA file that libcurl was built with; when it is missing or
    // unreadable, the bundle is the extra file alone.
    if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &systemFile) == CURLE_OK && systemFile)
      bundle = ReadFile(systemFile);
    // Without this newline the last certificate of the system file and the first of the extra file
    // would share a line.
    if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
    bundle += extra;
  }
  if (!extra.empty()) {
    caExtraPath = extraPath;
    caBlob = bundle;
  }
  return bundle;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string CutToFit(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// The host of an http or https URL; `usable` false for any other URL.
struct UrlParts {
  bool usable = false;
  std::string host;
};

UrlParts SplitUrl(const std::string& url) {
  UrlParts parts;
  // The transfer library reads "https:///path" as the host "path"; here it has none.
  auto authority = url.find("://");
  // Rejects URLs with no "://" or with nothing, or only '/', '?' or '#', right after it.
  if (authority == std::string::npos || authority + 3 >= url.size() ||
      std::string_view("/?#").find(url[authority + 3]) != std::string_view::npos)
    return parts;
  CURLU* handle = curl_url();
  if (!handle) return parts;
  // CURLU_NON_SUPPORT_SCHEME lets any scheme parse, so an ftp URL gives usable false here instead
  // of a parse failure.
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      std::string s = platform::AsciiLower(scheme);
      // An empty host is unusable even with an http or https scheme.
      parts.usable = (s == "http" || s == "https") && host[0] != '\0';
      if (parts.usable) parts.host = host;
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(handle);
  return parts;
}

// SplitUrl of the URL of the thread's request: the request routine checks it, and the
// session names its host.
const UrlParts& PartsOf(const std::string& url) {
  thread_local std::string lastUrl;
  thread_local UrlParts last;
  thread_local bool known = false;
  // A one-entry cache per thread. SendEngineRequest checks the URL and Perform then calls HostOf
  // on the same URL, so the second call skips parsing. The returned reference changes when this
  // thread next asks about a different URL.
  if (!known || url != lastUrl) {
    last = SplitUrl(url);
    lastUrl = url;
    known = true;
  }
  return last;
}

std::string HostOf(const std::string& url) {
  const UrlParts& parts = PartsOf(url);
  if (parts.usable) return parts.host;
  // For an unusable URL the host is parsed again without the scheme flag, so the status trace
  // still names a host when libcurl can find one; otherwise it is empty.
  std::string host;
  if (CURLU* handle = curl_url()) {
    char* h = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &h, 0) == CURLUE_OK)
      host = h;
    curl_free(h);
    curl_url_cleanup(handle);
  }
  return host;
}

}  // namespace

// --- process-wide functions ------------------------------------------------------------

void InitHttpPlatform() {
  std::call_once(curlInitOnce, [] {
    curl_global_init(CURL_GLOBAL_ALL);
    cookieShare = curl_share_init();
    // If the share cannot be made, cookieShare stays null and every request runs without a cookie
    // store.
    if (cookieShare) {
      curl_share_setopt(cookieShare, CURLSHOPT_LOCKFUNC, LockShare);
      curl_share_setopt(cookieShare, CURLSHOPT_UNLOCKFUNC, UnlockShare);
      curl_share_setopt(cookieShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
  });
}

long SaneConnectionSeconds(long stored) {
  // No time-out at all, or a negative one, would leave a dead engine hanging a worker.
  if (stored <= 0) return kDefaultConnectionSeconds;
  // Capped at one day; 86400 s is 86,400,000 ms, which fits the uint32 in ConnectionTimeoutMs. For
  // example, 0 or -5 gives 120 and 100000 gives 86400.
  return std::min<long>(stored, 24 * 3600);
}

std::uint32_t ConnectionTimeoutMs() {
  std::lock_guard lock(timeoutMutex);
  if (!timeoutRead) {
    const long seconds = SaneConnectionSeconds(
        platform::AppProfile().GetInt("Settings", "connection", kDefaultConnectionSeconds));
    connectionTimeoutMs = static_cast<std::uint32_t>(seconds * 1000);
    timeoutRead = true;
  }
  return connectionTimeoutMs;
}

void ResetConnectionTimeoutForTests() {
  std::lock_guard lock(timeoutMutex);
  timeoutRead = false;
  connectionTimeoutMs = kDefaultConnectionSeconds * 1000;
}

void AbortAllTransfers() {
  transfersAborted.store(true);
}
void ResumeTransfers() {
  transfersAborted.store(false);
}
bool TransfersAborted() {
  return transfersAborted.load();
}

std::string LastStatusTrace() {
  std::lock_guard lock(traceMutex);
  return lastStatusTrace;
}

void ClearCookieStore() {
  InitHttpPlatform();
  if (!cookieShare) return;
  // A short-lived handle joined to the share; "ALL" on CURLOPT_COOKIELIST erases every cookie that
  // the share holds.
  if (CURL* handle = curl_easy_init()) {
    curl_easy_setopt(handle, CURLOPT_SHARE, cookieShare);
    curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(handle);
  }
}

std::string InternetExceptionText(int errorNumber, const std::string& message) {
  std::string text = "CLIENT ERROR: WinInet error #" + std::to_string(errorNumber) + ", ";
  // For code 7 and message "  no route\r\n" the text is "CLIENT ERROR: WinInet error #7, no route"
  // followed by CRLF. The message is trimmed first, then cut to 98 bytes.
  text += CutToFit(std::string(Trim(message)), kReportMessageChars);
  // The server answered nothing, or nothing that reads as HTTP.
  if (errorNumber == CURLE_WEIRD_SERVER_REPLY || errorNumber == CURLE_GOT_NOTHING)
    text += "  URL not found?";
  text += "\r\n";
  return text;
}

void ReportInternetException(int errorNumber, const std::string& message) {
  // exchange returns the old flag, so a second caller that finds it already set returns at once.
  if (reportBusy.exchange(true)) return;
  try {
    // Nothing is written unless Settings/logEvents is non-zero.
    if (platform::AppProfile().GetInt("Settings", "logEvents", 0) != 0) {
      EventLogger logger;
      logger.Log(InternetExceptionText(errorNumber, message));
    }
  } catch (...) {
    // A report that cannot be written is dropped.
  }
  reportBusy.store(false);
}

std::string EndpointUrl(std::string_view hostKey, std::string_view pathAndQuery) {
  std::string base = platform::AppProfile().GetString("Endpoints", hostKey, "");
  // An endpoint with no configured base gives an empty URL, whatever the path.
  if (base.empty()) return {};
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Exactly one slash joins the two parts: base "h//" with path "p" gives "h/p", and with path
  // "/p" also gives "h/p". An empty path leaves the base without its trailing slashes.
  if (!pathAndQuery.empty() && pathAndQuery.front() != '/') base += '/';
  base += pathAndQuery;
  return base;
}

std::string HttpReply::Header(std::string_view name) const {
  auto all = Headers(name);
  // The first matching header in arrival order, or empty when there is none.
  return all.empty() ? std::string() : all.front();
}

std::vector<std::string> HttpReply::Headers(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& line : headerLines) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Names match without regard to case or surrounding blanks; lines without a colon are skipped.
    if (platform::AsciiEqualNoCase(Trim(std::string_view(line).substr(0, colon)), name))
      values.emplace_back(Trim(std::string_view(line).substr(colon + 1)));
  }
  return values;
}

// --- the session -----------------------------------------------------------------------

struct CallbackInternetSession::Impl {
  CURL* handle = nullptr;
  bool borrowed = false;  // the thread's handle, not this session's own
  // Points at the reply of the running Perform only; the callbacks write through it.
  HttpReply* reply = nullptr;
  bool tooLarge = false;
  // True once the response headers of the current request have begun, so status codes 31 and 40
  // are sent once per request.
  bool receiving = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    size_t bytes = size * count;
    // Returning fewer bytes than given makes libcurl fail the transfer with a write error; Perform
    // then reports the size limit instead of that error.
    if (self->reply->body.size() + bytes > kMaxReplyBytes) {
      self->tooLarge = true;
      return 0;
    }
    self->reply->body.append(data, bytes);
    return bytes;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (StartsWith(line, "HTTP/")) {
      // Every status line starts a new header block, so after redirects only the final response's
      // headers remain.
      self->reply->headerLines.clear();  // a new response (after a redirect)
    } else if (!line.empty()) {
      self->reply->headerLines.emplace_back(line);
    }
    return bytes;
  }

  static int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK.
    return TransfersAborted() ? 1 : 0;
  }

  // The transfer library's trace, mapped onto the status codes of the trace table.
  static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* self = static_cast<Impl*>(user);
    std::string_view text(data, size);
    switch (type) {
      case CURLINFO_TEXT: {
        text = Trim(text);
        if (StartsWith(text, "Trying ")) {
          std::string_view address = text.substr(7);
          if (auto dots = address.find("..."); dots != std::string_view::npos)
            address = address.substr(0, dots);
          OnStatusCallback(11, address);
          OnStatusCallback(20, {});
        } else if (StartsWith(text, "Connected to ")) {
          OnStatusCallback(21, {});
        } else if (StartsWith(text, "Issue another request")) {
          OnStatusCallback(110, {});
        } else if (StartsWith(text, "Closing connection")) {
          OnStatusCallback(50, {});
        }
        break;
      }
      case CURLINFO_HEADER_OUT:
        // Each request sent, including one after a redirect, re-arms the one-time "received" codes
        // below.
        self->receiving = false;
        OnStatusCallback(30, {});
        break;
      case CURLINFO_HEADER_IN:
        if (!self->receiving) {
          self->receiving = true;
          OnStatusCallback(31, {});
          OnStatusCallback(40, {});
        }
        break;
      default:
        break;
    }
    return 0;
  }
};

namespace {

// The transfer handle of a thread, kept for the thread's life and lent to one session at
// a time. Its open connections stay for the next request to the same server, as the
// platform's keep-connection requests had it; no option outlives a request (see Perform).
struct ThreadHandle {
  CURL* handle = nullptr;
  bool lent = false;
  ~ThreadHandle() {
    if (handle) curl_easy_cleanup(handle);
  }
};
thread_local ThreadHandle threadHandle;

}  // namespace

CallbackInternetSession::CallbackInternetSession() : impl_(new Impl) {
  InitHttpPlatform();
  // The first session on a thread borrows the thread's handle; a session made while that one is
  // alive gets a handle of its own, freed in its destructor.
  if (!threadHandle.lent) {
    if (!threadHandle.handle) threadHandle.handle = curl_easy_init();
    // If curl_easy_init fails, the handle stays null and not lent, and Perform fails with
    // CURLE_FAILED_INIT.
    threadHandle.lent = threadHandle.handle != nullptr;
    impl_->handle = threadHandle.handle;
    impl_->borrowed = threadHandle.lent;
  } else {
    impl_->handle = curl_easy_init();  // a second session at once on this thread
  }
  if (impl_->handle) OnStatusCallback(60, {});
}

CallbackInternetSession::~CallbackInternetSession() {
  if (impl_->handle) {
    if (impl_->borrowed)
      threadHandle.lent = false;
    else
      curl_easy_cleanup(impl_->handle);
    OnStatusCallback(51, {});
  }
  delete impl_;
}

bool CallbackInternetSession::Perform(const HttpRequest& request, HttpReply& reply,
                                      Failure& failure) {
  // Both outputs are cleared first, so neither ever keeps data from an earlier call.
  reply = HttpReply{};
  failure = Failure{};
  CURL* h = impl_->handle;
  if (!h) {
    failure.code = CURLE_FAILED_INIT;
    failure.message = curl_easy_strerror(CURLE_FAILED_INIT);
    return false;
  }
  if (TransfersAborted()) {
    failure.code = CURLE_ABORTED_BY_CALLBACK;
    failure.message = curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK);
    failure.aborted = true;
    return false;
  }
  impl_->reply = &reply;
  impl_->tooLarge = false;
  impl_->receiving = false;
  impl_->errorBuffer[0] = '\0';

  // Every option is set again on each call, because curl_easy_reset at the end clears all of them.
  long timeoutMs = ConnectionTimeoutMs();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  // Keeps libcurl from using signals for its time-outs, which it needs when transfers run on
  // worker threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, impl_->errorBuffer);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  // An inactivity limit, not a limit on the whole transfer: a slow but living reply
  // is read to its end.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // With the default 120000 ms, a reply that moves under 1 byte per second for 120 seconds is
  // stopped.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeoutMs / 1000));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  std::string extraCa = platform::AppProfile().GetString("Settings", "extraCaFile", "");
  std::string bundle;
  // An unreadable or empty extra file gives an empty bundle, leaving libcurl's default CA store in
  // use.
  if (!extraCa.empty()) bundle = CaBundleWithExtra(h, extraCa);
  if (!bundle.empty()) {
    // CURL_BLOB_COPY makes libcurl keep its own copy, so the local bundle may go out of scope
    // before the transfer.
    curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }
  if (request.http10) curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  if (request.useCookieStore && cookieShare) {
    curl_easy_setopt(h, CURLOPT_SHARE, cookieShare);
    // An empty cookie file turns on libcurl's cookie engine without reading any file.
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  } else {
    curl_easy_setopt(h, CURLOPT_SHARE, nullptr);  // no cookie store at all
  }

  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, impl_);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, impl_);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &Impl::OnDebug);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, impl_);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);

  curl_slist* headers = nullptr;
  auto addHeader = [&headers](const std::string& line) {
    // When an append fails, the list built so far is kept and that header is left out.
    if (curl_slist* next = curl_slist_append(headers, line.c_str())) headers = next;
  };
  switch (request.kind) {
    case RequestKind::kGet:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case RequestKind::kFormPost:
      addHeader("Content-Type: application/x-www-form-urlencoded");
      break;
    case RequestKind::kSoapPost:
      addHeader("Content-Type: text/xml");
      break;
    case RequestKind::kPost:
      if (!request.contentType.empty()) addHeader("Content-Type: " + request.contentType);
      break;
  }
  if (request.kind != RequestKind::kGet) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The explicit size sends the whole body, even one holding zero bytes; libcurl reads
    // request.body in place, and it stays alive through curl_easy_perform.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }
  for (const auto& line : request.headerLines) addHeader(line);
  addHeader("Expect:");  // send the body at once, never wait for "100 Continue"
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

  OnStatusCallback(10, HostOf(request.url));
  CURLcode code = curl_easy_perform(h);
  bool ok = code == CURLE_OK;
  if (!ok) {
    failure.code = code;
    // Only an abort caused by AbortAllTransfers counts; SendEngineRequest then leaves it out of
    // the event log.
    failure.aborted = code == CURLE_ABORTED_BY_CALLBACK && TransfersAborted();
    // Messages are chosen in order: the size limit, then libcurl's detailed error buffer, then the
    // generic text for the code.
    if (impl_->tooLarge)
      failure.message = "Reply larger than " + std::to_string(kMaxReplyBytes >> 20) + " MiB";
    else if (impl_->errorBuffer[0])
      failure.message = impl_->errorBuffer;
    else
      failure.message = curl_easy_strerror(code);
  } else {
    OnStatusCallback(41, {});
    // CURLINFO_RESPONSE_CODE and CURLINFO_EFFECTIVE_URL describe the last response after
    // redirects.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    char* effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
      reply.effectiveUrl = effective;
  }
  // The handle outlives this request: it keeps no pointer into it or into this session
  // (its callbacks and their data), also for the connections it closes later, and it
  // leaves the cookie store (a reset would leave the store attached and lose the list
  // of cookie files that switched the store on).
  if (request.useCookieStore && cookieShare) {
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, nullptr);
    curl_easy_setopt(h, CURLOPT_SHARE, nullptr);
  }
  curl_easy_reset(h);
  // The header list is freed only after the reset, once the handle no longer points at it.
  curl_slist_free_all(headers);
  return ok;
}

const char* CallbackInternetSession::StatusText(int code) {
  switch (code) {
    case 10:
      return "Resolving name";
    case 11:
      return "Name resolved";
    case 20:
      return "Connecting to server";
    case 21:
      return "Connected to server";
    case 30:
      return "Sending request";
    case 31:
      return "Request sent";
    case 40:
      return "Receiving response";
    case 41:
      return "Response received";
    case 42:
      return "Ctl response received";
    case 43:
      return "Prefetch";
    case 50:
      return "Closing connection";
    case 51:
      return "Connection closed";
    case 60:
      return "Handle created";
    case 70:
      return "Handle closing";
    case 100:
      return "Request complete";
    case 110:
      return "Redirect";
    default:
      return "Unknown";
  }
}

void CallbackInternetSession::OnStatusCallback(int code, std::string_view info) {
  std::string text = StatusText(code);
  // Only codes 10 and 11 carry their info after a dash, as in "Resolving name-" followed by the
  // host; the result is cut to 95 bytes for the trace buffer.
  if (code == 10 || code == 11) {
    text += '-';
    text += info;
  }
  text = CutToFit(std::move(text), kTraceChars);
  std::lock_guard lock(traceMutex);
  lastStatusTrace = std::move(text);
}

// --- the request routine ---------------------------------------------------------------

int SendEngineRequest(RequestOwner& item, const HttpRequest& request, const ReplyParser& parser) {
  // An unusable URL fails before any item callback or transfer runs.
  if (!PartsOf(request.url).usable) {
    item.SetStatusText(texts::kCouldNotConnect);
    return 0;
  }
  // A stopped item sends nothing and returns the request's own result for that case.
  if (item.IsStopped()) return request.resultWhenStopped;
  item.OnRequestSent();

  HttpReply reply;
  {
    CallbackInternetSession session;
    CallbackInternetSession::Failure failure;
    if (!session.Perform(request, reply, failure)) {
      if (!failure.aborted) ReportInternetException(failure.code, failure.message);
      item.SetStatusText(texts::kCouldNotConnect);
      return 0;
    }
  }
  // With no parser, a transfer that succeeded counts as 1.
  return parser ? parser(reply) : 1;
}

}  // namespace halvory
