#pragma once
// The transfer handle a request runs on: the transfer library's handle with its multi
// handle, the callbacks that fill the reply and trace the transfer's steps, and its entry
// in the list that the wake-ups of transfers.h go through. A thread keeps one for its
// life and lends it to one session at a time (see CallbackInternetSession), so its open
// connections stay for the thread's next request to the same server, as the platform's
// keep-connection requests had it; a second session at once on the thread makes one of
// its own.
//
// The options that every request has are set once when the handle is made; those that
// differ between requests are set by each request, and a request's own data (its URL,
// body and header list) is never left where a later request could send it.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/http/request.h"
#include "engine/http/transfers.h"

namespace halvory::http {

struct CaBundle;

// A header list of the transfer library, freed with it.
struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

// A transfer handle's entry in the list that WakeTransfers() and WakeTransfersOf() go
// through: whether it runs a transfer now and for which item (null: one that no stop
// ends). A transfer marks its own entry without a lock; the list's lock only keeps the
// entries alive while they are woken.
struct TransferSlot {
  CURLM* multi = nullptr;
  std::atomic<bool> running{false};
  std::atomic<const RequestOwner*> owner{nullptr};
};

struct TransferHandle {
  CURL* handle = nullptr;  // null when the library could not make one
  CURLM* multi = nullptr;  // runs the transfer, so that a stop can wake it at once
  TransferSlot slot;
  // What the handle is set up with beyond the options every request has.
  long limitsMs = -1;               // the connection time-out its limits follow
  // The generation of the CA bundle it verifies with (see CaBundle); none set yet on a
  // new handle.
  static constexpr std::uint64_t kNoCaBundleYet = ~std::uint64_t{0};
  std::uint64_t caGeneration = kNoCaBundleYet;
  bool cookieStore = false;         // it uses the process's cookie store
  bool http10 = false;
  HeaderList plainHeaders;  // "Expect:" alone: a request without own lines
  HeaderList headers;       // the header list of the request running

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

  TransferHandle();
  ~TransferHandle();
  TransferHandle(const TransferHandle&) = delete;
  TransferHandle& operator=(const TransferHandle&) = delete;

  // The connection time-out and the inactivity limit derived from it.
  void SetLimits(long timeoutMs);
  // The system's bundle, or the bundle with the extra CA file when one is named. A handle
  // set up for another bundle before is made anew first (its connections closed, and
  // the settings below back to a new handle's); `handle` is then null when that failed.
  void SetCaBundle(const CaBundle& ca);
  // In or out of the process's cookie store. The store stays attached between requests
  // that use it; a request that does not leaves it (the file list that switched it on
  // goes with it, and the store's cookies stay in the store).
  void SetCookieStore(bool use);
  void SetHttp10(bool on);
  // The request's header lines for one step; "Expect:" keeps a body from waiting for
  // "100 Continue".
  void SetHeaders(const HttpRequest& request, bool withBody);

  // Readies the handle for one attempt of a step (the first, or the second on a new
  // connection after a kept one died): the time left of the whole exchange until
  // `deadline`, and nothing of an earlier attempt's reply, sink, trace or error.
  void StartAttempt(std::chrono::steady_clock::time_point deadline);

  // Runs one transfer of the handle to its end, or until a stop or AbortAllTransfers().
  CURLcode Run();

  // Whether the transfer that ended with `code` lost its connection before anything of
  // the reply arrived: the connection broke (not a time-out, a stop or a refused
  // connection) without a byte of a response.
  bool DiedBeforeReply(CURLcode code) const;

  bool ShouldEnd() const { return TransfersAborted() || (owner && owner->IsStopped()); }

  // What a request leaves behind: nothing of its own data, and no pointer into it or
  // into its reply.
  void EndRequest(bool hadBody);

 private:
  // The library's handles made and set up with the options every request has, and
  // entered in the list of transfers; closed again and taken out of it.
  void Open();
  void Close();
  void SetFixedOptions();

  static size_t OnBody(char* data, size_t size, size_t count, void* user);
  static size_t OnHeader(char* data, size_t size, size_t count, void* user);
  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address);
  static int OnRequestReady(void* user, char*, char*, int, int);
  static int OnCloseSocket(void*, curl_socket_t socket);
};

}  // namespace halvory::http
