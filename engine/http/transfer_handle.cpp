#include "engine/http/transfer_handle.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "engine/http/trust_store.h"

namespace halvory {
namespace {

using http::TransferSlot;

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

std::mutex slotsMutex;
std::vector<TransferSlot*> transferSlots;
std::atomic<std::uint64_t> transferWakes{0};

// Wakes the transfer of `slot`, as one of a stopped item's (under slotsMutex).
void WakeStopped(const TransferSlot& slot) {
  curl_multi_wakeup(slot.multi);
  transferWakes.fetch_add(1, std::memory_order_relaxed);
}

void OnStatus(int code, std::string_view info = {}) {
  CallbackInternetSession::OnStatusCallback(code, info);
}

}  // namespace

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

void ClearCookieStore() {
  InitHttpPlatform();
  if (!cookieShare) return;
  if (CURL* handle = curl_easy_init()) {
    curl_easy_setopt(handle, CURLOPT_SHARE, cookieShare);
    curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(handle);
  }
}

void ResumeTransfers() {
  transfersAborted.store(false);
}
bool TransfersAborted() {
  return transfersAborted.load();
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
    if (slot->running.load() && slot->owner.load() == &owner) WakeStopped(*slot);
}

void WakeTransfersOf(std::span<const RequestOwner* const> owners) {
  // As for one item: the flags were set before the counts are looked at.
  std::vector<const RequestOwner*> running;
  for (const RequestOwner* owner : owners)
    if (owner && owner->RunningTransfers().load() != 0) running.push_back(owner);
  if (running.empty()) return;
  std::sort(running.begin(), running.end());
  std::lock_guard lock(slotsMutex);
  for (TransferSlot* slot : transferSlots)
    if (slot->running.load() &&
        std::binary_search(running.begin(), running.end(), slot->owner.load()))
      WakeStopped(*slot);
}

std::uint64_t TransferWakes() {
  return transferWakes.load(std::memory_order_relaxed);
}

void AbortAllTransfers() {
  transfersAborted.store(true);
  WakeTransfers();
}

// --- the handle ------------------------------------------------------------------------

namespace http {

TransferHandle::TransferHandle() {
  Open();
}

TransferHandle::~TransferHandle() {
  Close();
}

void TransferHandle::Open() {
  handle = curl_easy_init();
  multi = curl_multi_init();
  plainHeaders.reset(curl_slist_append(nullptr, "Expect:"));
  if (!handle || !multi || !plainHeaders) {
    Close();
    return;
  }
  SetFixedOptions();
  slot.multi = multi;
  std::lock_guard lock(slotsMutex);
  transferSlots.push_back(&slot);
}

void TransferHandle::Close() {
  if (slot.multi) {
    std::lock_guard lock(slotsMutex);
    std::erase(transferSlots, &slot);
    slot.multi = nullptr;
  }
  if (handle) curl_easy_cleanup(handle);
  if (multi) curl_multi_cleanup(multi);
  handle = nullptr;
  multi = nullptr;
  plainHeaders.reset();
  headers.reset();
  limitsMs = -1;
  caGeneration = kNoCaBundleYet;
  cookieStore = false;
  http10 = false;
}

// The options every request has: the fixed user agent, no signals, TLS verification
// always on, http and https only, redirects followed by the request routine one
// checked step at a time, and the callbacks on this object.
void TransferHandle::SetFixedOptions() {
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
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TransferHandle::OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TransferHandle::OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TransferHandle::OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &TransferHandle::OnOpenSocket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
  // Connections outlive the request that opened them, so this one has no data.
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &TransferHandle::OnCloseSocket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &TransferHandle::OnRequestReady);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, this);
}

void TransferHandle::SetLimits(long timeoutMs) {
  if (timeoutMs == limitsMs) return;
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeoutMs / 1000));
  limitsMs = timeoutMs;
}

void TransferHandle::SetCaBundle(const CaBundle& ca) {
  if (ca.generation == caGeneration) return;
  // Another bundle: the handle starts afresh, so that no kept connection, parsed store or
  // TLS session that the library filed under a bundle file's name outlives that bundle.
  // The name may already stand for another bundle's file.
  if (caGeneration != kNoCaBundleYet) {
    Close();
    Open();
    if (!handle) return;
  }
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

void TransferHandle::SetCookieStore(bool use) {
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

void TransferHandle::SetHttp10(bool on) {
  if (on == http10) return;
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION,
                   on ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_NONE);
  http10 = on;
}

void TransferHandle::SetHeaders(const HttpRequest& request, bool withBody) {
  headers.reset();
  if (!withBody && request.headerLines.empty()) {
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, plainHeaders.get());
    return;
  }
  auto add = [this](const std::string& line) {
    // A line the library cannot take is left out; the list keeps the lines before it.
    if (curl_slist* next = curl_slist_append(headers.get(), line.c_str())) {
      (void)headers.release();
      headers.reset(next);
    }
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
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
}

void TransferHandle::StartAttempt(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left)));
  reply->body.clear();
  reply->headerLines.clear();
  sunkBytes = 0;
  sinkEnded = false;
  receiving = false;
  connecting = false;
  attempts = 0;
  retried = false;
  resendRefused = false;
  errorBuffer[0] = '\0';
}

void TransferHandle::EndRequest(bool hadBody) {
  if (hadBody) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  if (headers) {
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, plainHeaders.get());
    headers.reset();
  }
  curl_easy_setopt(handle, CURLOPT_URL, nullptr);
  owner = nullptr;
  reply = nullptr;
  bodySink = nullptr;
}

bool TransferHandle::DiedBeforeReply(CURLcode code) const {
  if (code != CURLE_SEND_ERROR && code != CURLE_RECV_ERROR && code != CURLE_GOT_NOTHING)
    return false;
  return !receiving && !tooLarge && reply && reply->body.empty();
}

size_t TransferHandle::OnBody(char* data, size_t size, size_t count, void* user) {
  auto* self = static_cast<TransferHandle*>(user);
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
  ReplyBody& body = self->reply->body;
  if (body.size() + bytes > self->maxBody) {
    self->tooLarge = true;
    return 0;
  }
  if (body.empty()) {
    // A reply that gives its length takes its room at once rather than growing to it.
    curl_off_t length = -1;
    if (curl_easy_getinfo(self->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0 && static_cast<std::size_t>(length) <= self->maxBody)
      body.reserve(static_cast<std::size_t>(length));
  }
  body.append(data, bytes);
  return bytes;
}

size_t TransferHandle::OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* self = static_cast<TransferHandle*>(user);
  size_t bytes = size * count;
  std::string_view line(data, bytes);
  if (!self->receiving) {
    self->receiving = true;
    OnStatus(31);
    OnStatus(40);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    self->reply->headerLines.clear();  // a new response (after a redirect)
  } else if (!line.empty()) {
    self->reply->headerLines.emplace_back(line);
  }
  return bytes;
}

int TransferHandle::OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<TransferHandle*>(user)->ShouldEnd() ? 1 : 0;
}

// The transfer's steps, mapped onto the status codes of the trace table from the
// transfer library's own callbacks (its text trace costs a tenth of a request):
//   a socket opened for a connection: 11 with the address and port, then 20;
//   the request about to go out: 21 first when this transfer connected, and 110 before
//   both when it is the transfer's second attempt (a kept connection had died);
//   the first header line of each response: 31 and 40 (in OnHeader);
//   a connection closed: 50.
curl_socket_t TransferHandle::OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* self = static_cast<TransferHandle*>(user);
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
  OnStatus(11, text);
  OnStatus(20);
  self->connecting = true;
  if (self->attempts > 0) self->retried = true;
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int TransferHandle::OnRequestReady(void* user, char*, char*, int, int) {
  auto* self = static_cast<TransferHandle*>(user);
  if (++self->attempts > 1) {
    self->retried = true;
    if (self->sendOnce) {
      self->resendRefused = true;
      return CURL_PREREQFUNC_ABORT;
    }
    OnStatus(110);
  }
  if (self->connecting) OnStatus(21);
  self->connecting = false;
  self->receiving = false;
  OnStatus(30);
  return CURL_PREREQFUNC_OK;
}

int TransferHandle::OnCloseSocket(void*, curl_socket_t socket) {
  OnStatus(50);
  return close(socket);
}

CURLcode TransferHandle::Run() {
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

}  // namespace http
}  // namespace halvory
