#include "engine/http/request.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "engine/event_log.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace halvory {
namespace {

constexpr std::size_t kTraceChars = 95;  // a 96-character buffer with its terminator
constexpr std::size_t kReportMessageChars = 98;
constexpr long kMaxRedirects = 10;
constexpr long kDefaultConnectionSeconds = 120;

// --- process-wide transfer state -------------------------------------------------------

std::once_flag curlInitOnce;
CURLSH* cookieShare = nullptr;
std::mutex shareMutexes[CURL_LOCK_DATA_LAST];

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
  shareMutexes[data].lock();
}
void UnlockShare(CURL*, curl_lock_data data, void*) {
  shareMutexes[data].unlock();
}

std::atomic<bool> transfersAborted{false};

// Read once; every request asks, so the value is read without the lock once it is known.
std::mutex timeoutMutex;
std::atomic<bool> timeoutRead{false};
std::atomic<std::uint32_t> connectionTimeoutMs{kDefaultConnectionSeconds * 1000};

// The status trace: the code of the last status, and the name or address that the last
// status carrying one (10, 11) came with. Every request writes several statuses from
// every worker, so most are one store of their code; only those with a text take the
// lock, under which the text and its code are written together and the trace is read.
constexpr int kNoStatus = std::numeric_limits<int>::min();
std::atomic<int> lastStatusCode{kNoStatus};
std::mutex traceMutex;
char lastStatusInfo[kTraceChars + 1];  // enough to cut the whole trace from
std::size_t lastStatusInfoSize = 0;

bool StatusCarriesInfo(int code) {
  return code == 10 || code == 11;
}

std::atomic<bool> reportBusy{false};

// The trust store: libcurl's own CA bundle file, joined with Settings/extraCaFile when
// that names a usable file. Only the bundle file is handed over (no folder of hashed
// certificates besides it), so that libcurl keeps the store it parsed from the file for
// every later connection of the transfer handle instead of parsing the whole bundle for
// each new one. A joined bundle lives in a file of its own in memory, kept per extra
// file; each one made has a generation of its own (from 1). Its file stays open for the
// process's life: a name is never used again for other certificates, so libcurl's kept
// store can never stand for another bundle.
struct CaBundle {
  std::string file;                         // empty: the system's bundle alone
  std::shared_ptr<const std::string> blob;  // the joined bundle when no file could hold it
  std::uint64_t generation = 0;             // 0 with the system's bundle alone
};

// The bundle a request verifies with, and why the extra file named is not in it ("" when
// it is, or when none is named).
struct CaChoice {
  CaBundle bundle;
  std::string problem;  // "is not a plain file", "does not exist", ...
};

// A CA file is a few hundred kilobytes; anything much larger is not one.
constexpr std::size_t kMaxCaFileBytes = 4u << 20;

// What the extra file was when it was last read: its path and what stat said of it, so
// that the file is read again only when it changed.
struct CaFileIdentity {
  std::string path;
  int statError = 0;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t changedNs = 0;
  mode_t mode = 0;
  bool operator==(const CaFileIdentity&) const = default;
};

CaFileIdentity IdentityOf(const std::string& path) {
  CaFileIdentity identity;
  identity.path = path;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    identity.statError = errno;
    return identity;
  }
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.size = st.st_size;
  identity.changedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                       st.st_mtim.tv_nsec;
  identity.mode = st.st_mode;
  return identity;
}

std::mutex caMutex;
bool caKeptValid = false;
CaFileIdentity caKeptIdentity;
CaChoice caKept;
std::uint64_t caGenerations = 0;

// Whether `pem` holds certificates as the TLS library reads a CA file: every PEM block
// well formed, and at least one certificate or revocation list. One broken block makes
// the library refuse the whole bundle, so such a file is never joined to it.
std::string PemProblem(const std::string& pem) {
  if (pem.empty()) return "is empty";
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!in) return "cannot be read (out of memory)";
  STACK_OF(X509_INFO)* infos =
      PEM_X509_INFO_read_bio(in, nullptr, nullptr, const_cast<char*>(""));
  BIO_free(in);
  ERR_clear_error();
  if (!infos) return "holds a broken PEM block";
  int found = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 || info->crl) ++found;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  return found > 0 ? std::string() : "holds no PEM certificate";
}

// libcurl's own CA bundle file, as built in; empty when it has none.
const std::string& SystemCaFile() {
  static const std::string file = [] {
    std::string path;
    if (CURL* handle = curl_easy_init()) {
      char* name = nullptr;
      if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &name) == CURLE_OK && name) path = name;
      curl_easy_cleanup(handle);
    }
    return path;
  }();
  return file;
}

// A file in memory holding `bytes`, named by a path that opens it; "" when none can be made.
std::string MemoryFileWith(const std::string& bytes) {
  const int fd = memfd_create("halvory-ca-bundle", MFD_CLOEXEC);
  if (fd < 0) return {};
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (!platform::WriteAll(fd, bytes) || access(path.c_str(), R_OK) != 0) {
    close(fd);
    return {};
  }
  return path;
}

// Tells the event log once for each file and problem that the extra CA file is left out.
void SayCaProblemOnce(const std::string& path, const std::string& problem) {
  try {
    SayOnceInEventLog("Settings/extraCaFile\n" + path + '\n' + problem,
                      "Settings/extraCaFile \"" + path + "\" " + problem +
                          ": https requests verify against the system's CAs alone.");
  } catch (...) {
    // An entry that cannot be written is dropped.
  }
}

// The bundle to verify against when Settings/extraCaFile names a file: the system's
// joined with it when it is usable, else the system's alone and why.
CaChoice ChooseCaBundle(const std::string& extraPath) {
  std::lock_guard lock(caMutex);
  CaFileIdentity identity = IdentityOf(extraPath);
  if (caKeptValid && identity == caKeptIdentity) return caKept;
  CaChoice choice;
  std::string extra;
  choice.problem = identity.statError == ENOENT
                       ? "does not exist"
                       : platform::ReadPlainFile(extraPath, kMaxCaFileBytes, extra);
  if (choice.problem.empty()) choice.problem = PemProblem(extra);
  if (choice.problem.empty()) {
    std::string bundle;
    if (!SystemCaFile().empty() &&
        !platform::ReadPlainFile(SystemCaFile(), kMaxCaFileBytes, bundle).empty())
      bundle.clear();
    if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
    bundle += extra;
    choice.bundle.file = MemoryFileWith(bundle);
    if (choice.bundle.file.empty())
      choice.bundle.blob = std::make_shared<const std::string>(std::move(bundle));
    choice.bundle.generation = ++caGenerations;
  } else {
    SayCaProblemOnce(extraPath, choice.problem);
  }
  caKeptIdentity = std::move(identity);
  caKept = choice;
  caKeptValid = true;
  return choice;
}

// Whether a transfer that failed with `code` failed on the server's certificate or the
// trust store, where a CA file left out may be the cause.
bool IsTrustFailure(CURLcode code) {
  return code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION ||
         code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_ISSUER_ERROR;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The blanks around a header's name and value and a library message.
constexpr std::string_view kLineBlanks = " \t\r\n";

// The host of an http or https URL; `usable` false for any other URL.
struct UrlParts {
  bool usable = false;
  std::string scheme;  // in lower case; empty when the URL does not read
  std::string host;
};

UrlParts SplitUrl(const std::string& url) {
  UrlParts parts;
  // The transfer library reads "https:///path" as the host "path"; here it has none.
  auto authority = url.find("://");
  if (authority == std::string::npos || authority + 3 >= url.size() ||
      std::string_view("/?#").find(url[authority + 3]) != std::string_view::npos)
    return parts;
  UrlOrigin origin = OriginOf(url);
  parts.scheme = std::move(origin.scheme);
  parts.usable = (parts.scheme == "http" || parts.scheme == "https") && !origin.host.empty();
  if (parts.usable) parts.host = std::move(origin.host);
  return parts;
}

// SplitUrl of the URL of the thread's request: the request routine checks it, and the
// session names its host.
const UrlParts& PartsOf(const std::string& url) {
  thread_local std::string lastUrl;
  thread_local UrlParts last;
  thread_local bool known = false;
  if (!known || url != lastUrl) {
    last = SplitUrl(url);
    lastUrl = url;
    known = true;
  }
  return last;
}

std::string HostOf(const std::string& url) {
  const UrlParts& parts = PartsOf(url);
  return parts.usable ? parts.host : OriginOf(url).host;
}

}  // namespace

UrlOrigin OriginOf(const std::string& url) {
  UrlOrigin origin;
  CURLU* handle = curl_url();
  if (!handle) return origin;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    auto part = [&](CURLUPart which, unsigned flags) {
      char* text = nullptr;
      std::string value;
      if (curl_url_get(handle, which, &text, flags) == CURLUE_OK && text) value = text;
      curl_free(text);
      return platform::AsciiLower(value);
    };
    origin.scheme = part(CURLUPART_SCHEME, 0);
    origin.host = part(CURLUPART_HOST, 0);
    origin.port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    origin.userInfo = !part(CURLUPART_USER, 0).empty() || !part(CURLUPART_PASSWORD, 0).empty();
  }
  curl_url_cleanup(handle);
  return origin;
}

// --- process-wide functions ------------------------------------------------------------

void InitHttpPlatform() {
  std::call_once(curlInitOnce, [] {
    curl_global_init(CURL_GLOBAL_ALL);
    cookieShare = curl_share_init();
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
  return std::min<long>(stored, 24 * 3600);
}

std::uint32_t ConnectionTimeoutMs() {
  if (timeoutRead.load(std::memory_order_acquire)) return connectionTimeoutMs.load();
  std::lock_guard lock(timeoutMutex);
  if (!timeoutRead.load()) {
    const long seconds = SaneConnectionSeconds(
        platform::AppProfile().GetInt("Settings", "connection", kDefaultConnectionSeconds));
    connectionTimeoutMs.store(static_cast<std::uint32_t>(seconds * 1000));
    timeoutRead.store(true, std::memory_order_release);
  }
  return connectionTimeoutMs.load();
}

void SetConnectionTimeoutMsForTests(std::uint32_t ms) {
  std::lock_guard lock(timeoutMutex);
  connectionTimeoutMs.store(ms);
  timeoutRead.store(true, std::memory_order_release);
}

void ResetConnectionTimeoutForTests() {
  std::lock_guard lock(timeoutMutex);
  timeoutRead.store(false);
  connectionTimeoutMs.store(kDefaultConnectionSeconds * 1000);
}

void ResumeTransfers() {
  transfersAborted.store(false);
}
bool TransfersAborted() {
  return transfersAborted.load();
}

std::string LastStatusTrace() {
  std::lock_guard lock(traceMutex);
  const int code = lastStatusCode.load(std::memory_order_acquire);
  if (code == kNoStatus) return {};
  // The status text, then for a name or an address "-" and the info, cut to the trace's
  // size without splitting a UTF-8 character.
  std::string text = CallbackInternetSession::StatusText(code);
  if (StatusCarriesInfo(code)) text.append("-").append(lastStatusInfo, lastStatusInfoSize);
  text.resize(platform::Utf8Prefix(text, kTraceChars).size());
  return text;
}

void ClearCookieStore() {
  InitHttpPlatform();
  if (!cookieShare) return;
  if (CURL* handle = curl_easy_init()) {
    curl_easy_setopt(handle, CURLOPT_SHARE, cookieShare);
    curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(handle);
  }
}

std::string InternetExceptionText(int errorNumber, const std::string& message) {
  std::string text = "CLIENT ERROR: WinInet error #" + std::to_string(errorNumber) + ", ";
  text += platform::Utf8Prefix(platform::Trim(message, kLineBlanks), kReportMessageChars);
  // The server answered nothing, or nothing that reads as HTTP.
  if (errorNumber == CURLE_WEIRD_SERVER_REPLY || errorNumber == CURLE_GOT_NOTHING)
    text += "  URL not found?";
  text += "\r\n";
  return text;
}

void ReportInternetException(int errorNumber, const std::string& message) {
  if (reportBusy.exchange(true)) return;
  try {
    if (platform::AppProfile().GetInt("Settings", "logEvents", 0) != 0) {
      EventLogger logger;
      logger.Log(InternetExceptionText(errorNumber, message));
    }
  } catch (...) {
    // A report that cannot be written is dropped.
  }
  reportBusy.store(false);
}

namespace {

constexpr std::string_view kRefusedEndpoint = "refused-endpoint:";

// The configured base of an endpoint without trailing slashes, joined with a path.
std::string Joined(std::string base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!path.empty() && path.front() != '/') base += '/';
  base += path;
  return base;
}

std::string_view SchemeName(Scheme scheme) {
  return scheme == Scheme::kHttps ? "https" : "http";
}

thread_local MissingEndpointKeys* innermostProbe = nullptr;

}  // namespace

MissingEndpointKeys::MissingEndpointKeys() : outer_(innermostProbe) {
  innermostProbe = this;
}

MissingEndpointKeys::~MissingEndpointKeys() {
  innermostProbe = outer_;
}

void MissingEndpointKeys::Note(std::string_view key) {
  for (MissingEndpointKeys* probe = this; probe; probe = probe->outer_)
    if (std::find(probe->keys_.begin(), probe->keys_.end(), key) == probe->keys_.end())
      probe->keys_.emplace_back(key);
}

std::string EndpointUrl(const Endpoint& endpoint, std::string_view pathAndQuery) {
  platform::Profile& profile = platform::AppProfile();
  std::string base = profile.GetString("Endpoints", endpoint.key, "");
  if (base.empty()) {
    if (innermostProbe) innermostProbe->Note(endpoint.key);
    return {};
  }
  const std::string scheme = platform::AsciiLower(base.substr(0, base.find("://")));
  const bool plainAllowed = endpoint.scheme == Scheme::kHttps && scheme == "http" &&
                            profile.GetInt("Endpoints", "allowPlainHttp", 0) == 1;
  if (scheme != SchemeName(endpoint.scheme) && !plainAllowed) {
    // "refused-endpoint:https:googleApi/path": what the text needs comes first, so a
    // caller that appends to the URL does not change it.
    return std::string(kRefusedEndpoint) + std::string(SchemeName(endpoint.scheme)) + ":" +
           std::string(endpoint.key) + std::string(pathAndQuery);
  }
  return Joined(std::move(base), pathAndQuery);
}

std::string EndpointName(const Endpoint& endpoint, std::string_view scheme,
                         std::string_view path) {
  const std::string base = platform::AppProfile().GetString("Endpoints", endpoint.key, "");
  std::string_view host = base;
  if (const size_t at = host.find("://"); at != std::string_view::npos) host.remove_prefix(at + 3);
  host = host.substr(0, host.find('/'));
  if (host.empty()) return std::string(path);
  std::string name(scheme);
  name.append("://").append(host).append(path);
  return name;
}

std::string EndpointRefusalText(std::string_view url) {
  if (url.substr(0, kRefusedEndpoint.size()) != kRefusedEndpoint) return {};
  url.remove_prefix(kRefusedEndpoint.size());
  const bool https = url.substr(0, 6) == "https:";
  url.remove_prefix(https ? 6 : std::min<size_t>(5, url.size()));
  const size_t keyEnd = url.find_first_of("/?#");
  return "Error: Endpoints/" + std::string(url.substr(0, keyEnd)) +
         (https ? " must be an https address." : " must be an http address.");
}

std::string HttpReply::Header(std::string_view name) const {
  auto all = Headers(name);
  return all.empty() ? std::string() : all.front();
}

std::vector<std::string> HttpReply::Headers(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& line : headerLines) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (platform::AsciiEqualNoCase(platform::Trim(std::string_view(line).substr(0, colon), kLineBlanks), name))
      values.emplace_back(platform::Trim(std::string_view(line).substr(colon + 1), kLineBlanks));
  }
  return values;
}

// --- the session -----------------------------------------------------------------------

namespace {

// A transfer handle's entry in the list that WakeTransfers() and WakeTransfersOf() go
// through: whether it runs a transfer now and for which item (null: one that no stop
// ends). A transfer marks its own entry without a lock; the list's lock only keeps the
// entries alive while they are woken.
struct TransferSlot {
  CURLM* multi = nullptr;
  std::atomic<bool> running{false};
  std::atomic<const RequestOwner*> owner{nullptr};
};
std::mutex slotsMutex;
std::vector<TransferSlot*> transferSlots;

}  // namespace

// A transfer handle with its multi handle and what its callbacks work on. A thread keeps
// one for its life and lends it to one session at a time, so its open connections stay
// for the thread's next request to the same server, as the platform's keep-connection
// requests had it; a second session at once on the thread makes one of its own.
//
// The options that every request has are set once when the handle is made; those that
// differ between requests are set by each request, and a request's own data (its URL,
// body and header list) is never left where a later request could send it.
struct CallbackInternetSession::Impl {
  CURL* handle = nullptr;
  CURLM* multi = nullptr;  // runs the transfer, so that a stop can wake it at once
  TransferSlot slot;
  // What the handle is set up with beyond the options every request has.
  long limitsMs = -1;               // the connection time-out its limits follow
  std::uint64_t caGeneration = 0;   // the CA bundle it verifies with (see CaBundle)
  bool cookieStore = false;         // it uses the process's cookie store
  bool http10 = false;
  curl_slist* plainHeaders = nullptr;  // "Expect:" alone: a request without own lines
  curl_slist* headers = nullptr;       // the header list of the request running

  // The request running.
  const RequestOwner* owner = nullptr;
  HttpReply* reply = nullptr;
  bool tooLarge = false;
  std::size_t maxBody = 0;  // MaxXmlReplyBytes(), or MaxReportBytes() with a body sink
  const std::function<bool(long, std::string_view)>* bodySink = nullptr;
  std::size_t sunkBytes = 0;  // body bytes of this response given to the sink
  bool sinkEnded = false;     // the sink ended the transfer
  bool receiving = false;   // the response's first header line has arrived
  bool connecting = false;  // this attempt opened its connection
  int attempts = 0;         // requests this transfer sent
  // The request must reach the engine at most once: the library's own second attempt on
  // a new connection is refused before it goes out (resendRefused then says so).
  bool sendOnce = false;
  bool resendRefused = false;
  // The transfer went on after a failed attempt (a kept connection that had died): the
  // error buffer then holds the text of that attempt, which the library never replaces
  // within a transfer, and not the text of the failure that ends it.
  bool retried = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  Impl() {
    handle = curl_easy_init();
    multi = curl_multi_init();
    plainHeaders = curl_slist_append(nullptr, "Expect:");
    if (!handle || !multi || !plainHeaders) {
      Release();
      return;
    }
    SetFixedOptions();
    slot.multi = multi;
    std::lock_guard lock(slotsMutex);
    transferSlots.push_back(&slot);
  }
  ~Impl() {
    if (slot.multi) {
      std::lock_guard lock(slotsMutex);
      std::erase(transferSlots, &slot);
    }
    Release();
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void Release() {
    if (handle) curl_easy_cleanup(handle);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(plainHeaders);
    curl_slist_free_all(headers);
    handle = nullptr;
    multi = nullptr;
    plainHeaders = nullptr;
    headers = nullptr;
  }

  // The options every request has: the fixed user agent, no signals, TLS verification
  // always on, http and https only, redirects followed by the request routine one
  // checked step at a time, and the callbacks on this object.
  void SetFixedOptions() {
    CURL* h = handle;
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // An inactivity limit beside the limit on the whole exchange (its time in SetLimits).
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The trust store is the CA bundle file alone (see CaBundle), parsed once per handle.
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Impl::OnOpenSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
    // Connections outlive the request that opened them, so this one has no data.
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &Impl::OnCloseSocket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &Impl::OnRequestReady);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, this);
  }

  // The connection time-out and the inactivity limit derived from it.
  void SetLimits(long timeoutMs) {
    if (timeoutMs == limitsMs) return;
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeoutMs / 1000));
    limitsMs = timeoutMs;
  }

  // The system's bundle, or the bundle with the extra CA file when one is named.
  void SetCaBundle(const CaBundle& ca) {
    if (ca.generation == caGeneration) return;
    if (ca.blob) {
      curl_blob blob{const_cast<char*>(ca.blob->data()), ca.blob->size(), CURL_BLOB_COPY};
      curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    } else {
      curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, nullptr);
      const std::string& file = ca.file.empty() ? SystemCaFile() : ca.file;
      curl_easy_setopt(handle, CURLOPT_CAINFO, file.empty() ? nullptr : file.c_str());
    }
    caGeneration = ca.generation;
  }

  // In or out of the process's cookie store. The store stays attached between requests
  // that use it; a request that does not leaves it (the file list that switched it on
  // goes with it, and the store's cookies stay in the store).
  void SetCookieStore(bool use) {
    use = use && cookieShare;
    if (use == cookieStore) return;
    if (use) {
      curl_easy_setopt(handle, CURLOPT_SHARE, cookieShare);
      curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    } else {
      curl_easy_setopt(handle, CURLOPT_COOKIEFILE, nullptr);
      curl_easy_setopt(handle, CURLOPT_SHARE, nullptr);
    }
    cookieStore = use;
  }

  void SetHttp10(bool on) {
    if (on == http10) return;
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION,
                     on ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_NONE);
    http10 = on;
  }

  // The request's header lines for one step; "Expect:" keeps a body from waiting for
  // "100 Continue".
  void SetHeaders(const HttpRequest& request, bool withBody) {
    curl_slist_free_all(headers);
    headers = nullptr;
    if (!withBody && request.headerLines.empty()) {
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, plainHeaders);
      return;
    }
    auto add = [this](const std::string& line) {
      if (curl_slist* next = curl_slist_append(headers, line.c_str())) headers = next;
    };
    if (withBody) {
      switch (request.kind) {
        case RequestKind::kGet:
          break;
        case RequestKind::kFormPost:
          add("Content-Type: application/x-www-form-urlencoded");
          break;
        case RequestKind::kSoapPost:
          add("Content-Type: text/xml");
          break;
        case RequestKind::kPost:
          if (!request.contentType.empty()) add("Content-Type: " + request.contentType);
          break;
      }
    }
    for (const auto& line : request.headerLines) add(line);
    add("Expect:");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  }

  // What a request leaves behind: nothing of its own data, and no pointer into it or
  // into its reply.
  void EndRequest(bool hadBody) {
    if (hadBody) {
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    if (headers) {
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, plainHeaders);
      curl_slist_free_all(headers);
      headers = nullptr;
    }
    curl_easy_setopt(handle, CURLOPT_URL, nullptr);
    owner = nullptr;
    reply = nullptr;
    bodySink = nullptr;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    size_t bytes = size * count;
    if (self->bodySink) {
      if (self->sunkBytes + bytes > self->maxBody) {
        self->tooLarge = true;
        return 0;
      }
      self->sunkBytes += bytes;
      long status = 0;
      curl_easy_getinfo(self->handle, CURLINFO_RESPONSE_CODE, &status);
      if ((*self->bodySink)(status, std::string_view(data, bytes))) return bytes;
      self->sinkEnded = true;
      return 0;
    }
    if (self->reply->body.size() + bytes > self->maxBody) {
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
    if (!self->receiving) {
      self->receiving = true;
      OnStatusCallback(31, {});
      OnStatusCallback(40, {});
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (StartsWith(line, "HTTP/")) {
      self->reply->headerLines.clear();  // a new response (after a redirect)
    } else if (!line.empty()) {
      self->reply->headerLines.emplace_back(line);
    }
    return bytes;
  }

  bool ShouldEnd() const { return TransfersAborted() || (owner && owner->IsStopped()); }

  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Impl*>(user)->ShouldEnd() ? 1 : 0;
  }

  // The transfer's steps, mapped onto the status codes of the trace table from the
  // transfer library's own callbacks (its text trace costs a tenth of a request):
  //   a socket opened for a connection: 11 with the address and port, then 20;
  //   the request about to go out: 21 first when this transfer connected, and 110 before
  //   both when it is the transfer's second attempt (a kept connection had died);
  //   the first header line of each response: 31 and 40 (in OnHeader);
  //   a connection closed: 50.
  static curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* self = static_cast<Impl*>(user);
    char ip[INET6_ADDRSTRLEN] = "";
    int port = 0;
    if (address->family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
      inet_ntop(AF_INET, &in->sin_addr, ip, sizeof ip);
      port = ntohs(in->sin_port);
    } else if (address->family == AF_INET6) {
      const auto* in = reinterpret_cast<const sockaddr_in6*>(&address->addr);
      inet_ntop(AF_INET6, &in->sin6_addr, ip, sizeof ip);
      port = ntohs(in->sin6_port);
    }
    char text[INET6_ADDRSTRLEN + 8];
    std::snprintf(text, sizeof text, "%s:%d", ip, port);
    OnStatusCallback(11, text);
    OnStatusCallback(20, {});
    self->connecting = true;
    if (self->attempts > 0) self->retried = true;
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  static int OnRequestReady(void* user, char*, char*, int, int) {
    auto* self = static_cast<Impl*>(user);
    if (++self->attempts > 1) {
      self->retried = true;
      if (self->sendOnce) {
        self->resendRefused = true;
        return CURL_PREREQFUNC_ABORT;
      }
      OnStatusCallback(110, {});
    }
    if (self->connecting) OnStatusCallback(21, {});
    self->connecting = false;
    self->receiving = false;
    OnStatusCallback(30, {});
    return CURL_PREREQFUNC_OK;
  }

  static int OnCloseSocket(void*, curl_socket_t socket) {
    OnStatusCallback(50, {});
    return close(socket);
  }

  // Runs one transfer of the handle to its end, or until a stop or AbortAllTransfers().
  CURLcode Run();

  // Whether the transfer that ended with `code` lost its connection before anything of
  // the reply arrived: the connection broke (not a time-out, a stop or a refused
  // connection) without a byte of a response.
  bool DiedBeforeReply(CURLcode code) const {
    if (code != CURLE_SEND_ERROR && code != CURLE_RECV_ERROR && code != CURLE_GOT_NOTHING)
      return false;
    return !receiving && !tooLarge && reply && reply->body.empty();
  }
};

namespace {

// The session handles of the thread, made by its first request and lent to one session
// at a time.
struct ThreadHandles {
  std::unique_ptr<CallbackInternetSession::Impl> impl;
  bool lent = false;
};
thread_local ThreadHandles threadHandles;

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Why the transfer must not follow a redirect from `from` to `to`; "" when it may.
// A request that began on https stays on https; one that carries a body or header lines
// of its own (a password, a session, a signed document) never goes to another origin.
std::string RedirectRefusal(bool httpsOnly, bool carriesOwnData, const std::string& from,
                            const std::string& to) {
  const UrlOrigin target = OriginOf(to);
  if (target.scheme != "http" && target.scheme != "https")
    return "Redirect to a URL that is not http or https refused";
  if (httpsOnly && target.scheme != "https")
    return "Redirect from https to " + target.scheme + "://" + target.host + " refused";
  if (carriesOwnData && !(target == OriginOf(from)))
    return "Redirect to another host (" + target.scheme + "://" + target.host + ":" +
           target.port + ") refused: the request carries data of its own";
  return {};
}

}  // namespace

bool HostUnderDomainOf(const std::string& host, const std::string& allowedHost) {
  const std::string target = platform::AsciiLower(host);
  const std::string allowed = platform::AsciiLower(allowedHost);
  if (target.empty() || allowed.empty()) return false;
  if (target == allowed) return true;
  // An address ("127.0.0.1", "[::1]") has no domain.
  if (allowed.front() == '[' ||
      allowed.find_first_not_of("0123456789.") == std::string::npos)
    return false;
  const size_t firstDot = allowed.find('.');
  if (firstDot == std::string::npos) return false;
  const std::string domain = allowed.substr(firstDot + 1);
  if (domain.find('.') == std::string::npos) return false;
  return target.size() > domain.size() + 1 &&
         target.compare(target.size() - domain.size(), domain.size(), domain) == 0 &&
         target[target.size() - domain.size() - 1] == '.';
}

std::function<std::string(const std::string& url)> RedirectWithinDomainOf(const std::string& url) {
  return [allowedHost = OriginOf(url).host](const std::string& to) -> std::string {
    const std::string host = OriginOf(to).host;
    if (HostUnderDomainOf(host, allowedHost)) return {};
    return "Redirect to a host outside " + allowedHost + " (" + host + ") refused";
  };
}

void WakeTransfers() {
  std::lock_guard lock(slotsMutex);
  for (TransferSlot* slot : transferSlots)
    if (slot->running.load()) curl_multi_wakeup(slot->multi);
}

void WakeTransfersOf(const RequestOwner& owner) {
  // A transfer counts itself before it first looks at the stop flag, and the flag is set
  // before this looks at the count: a transfer not counted yet sees the flag itself.
  if (owner.RunningTransfers().load() == 0) return;
  std::lock_guard lock(slotsMutex);
  for (TransferSlot* slot : transferSlots)
    if (slot->running.load() && slot->owner.load() == &owner) curl_multi_wakeup(slot->multi);
}

void AbortAllTransfers() {
  transfersAborted.store(true);
  WakeTransfers();
}

CURLcode CallbackInternetSession::Impl::Run() {
  if (curl_multi_add_handle(multi, handle) != CURLM_OK) return CURLE_FAILED_INIT;
  slot.owner.store(owner);
  slot.running.store(true);
  if (owner) owner->RunningTransfers().fetch_add(1);
  CURLcode code = CURLE_OK;
  int active = 1;
  for (;;) {
    if (ShouldEnd()) {
      code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_perform(multi, &active) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    if (active == 0) {
      int left = 0;
      code = CURLE_GOT_NOTHING;
      while (CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
          code = message->data.result;
      break;
    }
    // Woken by the sockets, the transfer's own timers or WakeTransfers().
    if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
  }
  if (owner) owner->RunningTransfers().fetch_sub(1);
  slot.running.store(false);
  slot.owner.store(nullptr);
  curl_multi_remove_handle(multi, handle);
  return code;
}

CallbackInternetSession::CallbackInternetSession() {
  InitHttpPlatform();
  if (!threadHandles.lent) {
    if (!threadHandles.impl || !threadHandles.impl->handle)
      threadHandles.impl = std::make_unique<Impl>();
    impl_ = threadHandles.impl.get();
    threadHandles.lent = true;
  } else {  // a second session at once on this thread
    impl_ = new Impl;
    ownImpl_ = true;
  }
  if (impl_->handle) OnStatusCallback(60, {});
}

CallbackInternetSession::~CallbackInternetSession() {
  const bool made = impl_->handle != nullptr;
  if (ownImpl_)
    delete impl_;
  else
    threadHandles.lent = false;
  if (made) OnStatusCallback(51, {});
}

std::size_t MaxReportBytes() {
  const int kilobytes = platform::AppProfile().GetInt("Settings", "maxReportKB", 0);
  return kilobytes > 0 ? static_cast<std::size_t>(kilobytes) << 10 : kDefaultMaxReportBytes;
}

long TotalRequestLimitMs(long connectionTimeoutMs) {
  return 3 * connectionTimeoutMs;
}

bool CallbackInternetSession::Perform(const HttpRequest& request, HttpReply& reply,
                                      Failure& failure, const RequestOwner* owner) {
  // Emptied, not freed: a reply kept by the thread keeps its room for the next.
  reply.status = 0;
  reply.body.clear();
  reply.headerLines.clear();
  reply.effectiveUrl.clear();
  failure = Failure{};
  CURL* h = impl_->handle;
  if (!h) {
    failure.code = CURLE_FAILED_INIT;
    failure.message = curl_easy_strerror(CURLE_FAILED_INIT);
    return false;
  }
  impl_->owner = owner;
  if (impl_->ShouldEnd()) {
    failure.code = CURLE_ABORTED_BY_CALLBACK;
    failure.message = curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK);
    failure.aborted = TransfersAborted();
    failure.stopped = !failure.aborted;
    impl_->owner = nullptr;
    return false;
  }
  impl_->reply = &reply;
  impl_->tooLarge = false;
  impl_->bodySink = request.bodySink ? &request.bodySink : nullptr;
  impl_->maxBody = impl_->bodySink ? MaxReportBytes() : MaxXmlReplyBytes();
  impl_->receiving = false;
  impl_->errorBuffer[0] = '\0';

  const long timeoutMs = ConnectionTimeoutMs();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(TotalRequestLimitMs(timeoutMs));
  impl_->SetLimits(timeoutMs);
  const std::string extraCa = platform::AppProfile().GetString("Settings", "extraCaFile", "");
  const CaChoice ca = extraCa.empty() ? CaChoice{} : ChooseCaBundle(extraCa);
  impl_->SetCaBundle(ca.bundle);
  impl_->SetHttp10(request.http10);
  impl_->SetCookieStore(request.useCookieStore);

  // A request that changes or creates something at the engine goes out on a connection of
  // its own: the library resends a request by itself only on a kept connection that died
  // before the reply, and such a request may already have been taken.
  const bool once = request.changesEngine || request.createsAtEngine;
  impl_->sendOnce = once;
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, once ? 1L : 0L);
  const bool httpsOnly = PartsOf(request.url).scheme == "https";
  // A change request never believes another host's answer, whatever its verb.
  const bool carriesOwnData = request.kind != RequestKind::kGet || !request.headerLines.empty() ||
                              request.changesEngine;
  std::string url = request.url;
  bool withBody = request.kind != RequestKind::kGet;
  const bool hadBody = withBody;
  OnStatusCallback(10, HostOf(request.url));
  bool ok = false;
  for (long redirects = 0;; ++redirects) {
    impl_->SetHeaders(request, withBody);
    if (withBody) {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left)));
    reply.body.clear();
    impl_->sunkBytes = 0;
    impl_->sinkEnded = false;

    impl_->attempts = 0;
    impl_->retried = false;
    impl_->resendRefused = false;
    impl_->connecting = false;
    impl_->errorBuffer[0] = '\0';
    CURLcode code = impl_->Run();
    if (impl_->resendRefused) code = CURLE_GOT_NOTHING;
    // A connection that broke before any byte of the reply (most often a kept one that
    // the server had closed as the request went out): the request is sent once more on a
    // new connection, unless it changes something at the engine, which may have taken it.
    if (!once && impl_->DiedBeforeReply(code) &&
        std::chrono::steady_clock::now() < deadline) {
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(rest)));
      curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
      reply.body.clear();
      reply.headerLines.clear();
      impl_->receiving = false;
      impl_->connecting = false;
      impl_->attempts = 0;
      impl_->retried = false;
      impl_->errorBuffer[0] = '\0';
      code = impl_->Run();
      curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 0L);
    }
    reply.bodyCut = code == CURLE_WRITE_ERROR && impl_->sinkEnded;
    if (reply.bodyCut) code = CURLE_OK;
    if (code != CURLE_OK) {
      failure.code = code;
      failure.aborted = code == CURLE_ABORTED_BY_CALLBACK && TransfersAborted();
      failure.stopped = code == CURLE_ABORTED_BY_CALLBACK && !failure.aborted;
      long began = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &began);
      failure.replyBroken = began != 0;
      failure.tooLarge = impl_->tooLarge;
      if (!ca.problem.empty() && IsTrustFailure(code)) failure.caFileProblem = ca.problem;
      if (impl_->tooLarge)
        failure.message = "Reply larger than " + std::to_string(impl_->maxBody >> 10) + " KB";
      else if (impl_->resendRefused)
        failure.message = "Connection lost before the reply; the request is not sent again";
      else if (impl_->errorBuffer[0] && !impl_->retried)
        failure.message = impl_->errorBuffer;
      else
        failure.message = curl_easy_strerror(code);
      break;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* target = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
    if (!IsRedirect(status) || !target || reply.bodyCut) {
      ok = true;
      reply.status = status;
      reply.effectiveUrl = url;
      OnStatusCallback(41, {});
      break;
    }
    std::string refusal = redirects == kMaxRedirects
                              ? "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed"
                              : RedirectRefusal(httpsOnly, carriesOwnData, url, target);
    if (refusal.empty() && request.redirectRefusal) refusal = request.redirectRefusal(target);
    if (!refusal.empty()) {
      failure.redirectRefused = redirects != kMaxRedirects;
      failure.code =
          redirects == kMaxRedirects ? CURLE_TOO_MANY_REDIRECTS : CURLE_UNSUPPORTED_PROTOCOL;
      failure.message = std::move(refusal);
      break;
    }
    OnStatusCallback(110, {});
    // As browsers do: after 303, and after 301 or 302 of a POST, the next request is a GET.
    if (status == 303 || ((status == 301 || status == 302) && withBody)) withBody = false;
    url = target;
  }
  if (once) curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 0L);
  impl_->sendOnce = false;
  impl_->EndRequest(hadBody);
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
  if (!StatusCarriesInfo(code)) {
    lastStatusCode.store(code, std::memory_order_release);
    return;
  }
  const std::size_t size = std::min(info.size(), sizeof lastStatusInfo);
  std::lock_guard lock(traceMutex);
  std::memcpy(lastStatusInfo, info.data(), size);
  lastStatusInfoSize = size;
  lastStatusCode.store(code, std::memory_order_release);
}

// --- the request routine ---------------------------------------------------------------

namespace {

// The reply of a thread's requests, kept from one request to the next so that a reply's
// body does not take new memory from the system each time (see ParseXmlReply). A body
// that grew past kKeptBodyBytes is not kept. A request made while the thread's reply is
// lent (a reply parser that sends a request) has a reply of its own.
constexpr std::size_t kKeptBodyBytes = 1u << 20;

struct KeptHttpReply {
  HttpReply reply;
  bool lent = false;
};
thread_local KeptHttpReply keptHttpReply;

class LentReply {
 public:
  LentReply() : kept_(!keptHttpReply.lent) {
    if (kept_) keptHttpReply.lent = true;
  }
  ~LentReply() {
    if (!kept_) return;
    keptHttpReply.lent = false;
    HttpReply& reply = keptHttpReply.reply;
    if (reply.body.capacity() > kKeptBodyBytes) {
      reply = HttpReply{};
    } else {
      reply.body.clear();
      reply.headerLines.clear();
    }
  }
  LentReply(const LentReply&) = delete;
  LentReply& operator=(const LentReply&) = delete;
  HttpReply& Get() { return kept_ ? keptHttpReply.reply : own_; }

 private:
  bool kept_;
  HttpReply own_;
};

}  // namespace

int SendEngineRequest(RequestOwner& item, const HttpRequest& request, const ReplyParser& parser) {
  if (!PartsOf(request.url).usable) {
    const std::string refusal = EndpointRefusalText(request.url);
    item.SetStatusText(refusal.empty() ? texts::kCouldNotConnect : refusal);
    return 0;
  }
  if (item.IsStopped()) return request.resultWhenStopped;
  item.OnRequestSent();

  LentReply lent;
  HttpReply& reply = lent.Get();
  {
    CallbackInternetSession session;
    CallbackInternetSession::Failure failure;
    if (!session.Perform(request, reply, failure, request.changesEngine ? nullptr : &item)) {
      // A stop ends the request as if it had not been sent: the caller tests the flag.
      if (failure.stopped) return request.resultWhenStopped;
      if (!failure.aborted) ReportInternetException(failure.code, failure.message);
      const bool broken = failure.replyBroken && request.brokenReplyText && !failure.aborted;
      const char* text = broken ? request.brokenReplyText : texts::kCouldNotConnect;
      if (failure.redirectRefused && request.redirectRefusedText)
        text = request.redirectRefusedText;
      if (failure.tooLarge) text = texts::kCorruptData;
      if (!failure.caFileProblem.empty()) {
        item.SetStatusText("Error: Settings/extraCaFile " + failure.caFileProblem + ".");
        return 0;
      }
      item.SetStatusText(text);
      return 0;
    }
  }
  return parser ? parser(reply) : 1;
}

}  // namespace halvory
