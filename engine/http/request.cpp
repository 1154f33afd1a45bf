#include "engine/http/request.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "engine/http/endpoint.h"
#include "engine/http/limits.h"
#include "engine/http/status_trace.h"
#include "engine/http/transfer_handle.h"
#include "engine/http/trust_store.h"
#include "engine/http/url.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/text.h"

namespace halvory {

// --- the reply's headers ---------------------------------------------------------------

ReplyText HttpReply::Header(std::string_view name) const {
  auto all = Headers(name);
  return all.empty() ? ReplyText() : std::move(all.front());
}

std::vector<ReplyText> HttpReply::Headers(std::string_view name) const {
  std::vector<ReplyText> values;
  for (const auto& line : headerLines) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (platform::AsciiEqualNoCase(
            platform::Trim(std::string_view(line).substr(0, colon), http::kLineBlanks), name))
      values.emplace_back(
          platform::Trim(std::string_view(line).substr(colon + 1), http::kLineBlanks));
  }
  return values;
}

// --- the session -----------------------------------------------------------------------

namespace {

// The transfer handle of the thread, made by its first request and lent to one session at
// a time; one whose making failed is not kept, so the next session tries again.
thread_local ThreadLent<http::TransferHandle> threadHandles{
    [](http::TransferHandle& kept) { return kept.handle != nullptr; }};

ThreadLent<http::TransferHandle>::Lease LendHandle() {
  InitHttpPlatform();
  return threadHandles.Lend();
}

}  // namespace

CallbackInternetSession::CallbackInternetSession() : handle_(LendHandle()) {
  if (handle_->handle) OnStatusCallback(60, {});
}

CallbackInternetSession::~CallbackInternetSession() {
  const bool made = handle_->handle != nullptr;
  // Given back (or, when it was the session's own, closed with its connections) before
  // the trace says the connection closed.
  handle_.GiveBack();
  if (made) OnStatusCallback(51, {});
}

bool CallbackInternetSession::Perform(const HttpRequest& request, HttpReply& reply,
                                      Failure& failure, const RequestOwner* owner) {
  http::TransferHandle& t = *handle_;
  // Emptied, not freed: a reply kept by the thread keeps its room for the next.
  reply.status = 0;
  reply.body.clear();
  reply.headerLines.clear();
  reply.effectiveUrl.clear();
  reply.bodyBroken = false;
  failure = Failure{};
  // Held to the request's end: the bundle's file stays open while the transfer may read it.
  const http::CaChoice ca = http::CurrentCaChoice();
  if (t.handle) t.SetCaBundle(ca.bundle);
  CURL* h = t.handle;
  if (!h) {
    failure.code = CURLE_FAILED_INIT;
    failure.message = curl_easy_strerror(CURLE_FAILED_INIT);
    return false;
  }
  t.owner = owner;
  if (t.ShouldEnd()) {
    failure.code = CURLE_ABORTED_BY_CALLBACK;
    failure.message = curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK);
    failure.aborted = TransfersAborted();
    failure.stopped = !failure.aborted;
    t.owner = nullptr;
    return false;
  }
  t.reply = &reply;
  t.tooLarge = false;
  t.bodySink = request.bodySink ? &request.bodySink : nullptr;
  t.maxBody = t.bodySink ? MaxReportBytes() : MaxXmlReplyBytes();
  t.receiving = false;
  t.errorBuffer[0] = '\0';

  const long timeoutMs = ConnectionTimeoutMs();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(TotalRequestLimitMs(timeoutMs));
  t.SetLimits(timeoutMs);
  t.SetHttp10(request.http10);
  t.SetCookieStore(request.useCookieStore);

  // A request that changes or creates something at the engine goes out on a connection of
  // its own: the library resends a request by itself only on a kept connection that died
  // before the reply, and such a request may already have been taken.
  const bool once = request.changesEngine || request.createsAtEngine;
  t.sendOnce = once;
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, once ? 1L : 0L);
  const bool httpsOnly = http::PartsOf(request.url).scheme == "https";
  // A change request never believes another host's answer, whatever its verb.
  const bool carriesOwnData =
      request.kind != RequestKind::kGet || !request.headerLines.empty() || request.changesEngine;
  // A change follows one redirect at most: a loop on the engine's own host must not send
  // it again and again.
  const long maxRedirects = request.changesEngine ? http::kMaxChangeRedirects : http::kMaxRedirects;
  std::string url = request.url;
  bool withBody = request.kind != RequestKind::kGet;
  const bool hadBody = withBody;
  OnStatusCallback(10, http::HostOf(request.url));
  bool ok = false;
  for (long redirects = 0;; ++redirects) {
    t.SetHeaders(request, withBody);
    if (withBody) {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    t.StartAttempt(deadline);
    CURLcode code = t.Run();
    if (t.resendRefused) code = CURLE_GOT_NOTHING;
    // A connection that broke before any byte of the reply (most often a kept one that
    // the server had closed as the request went out): the request is sent once more on a
    // new connection, unless it changes something at the engine, which may have taken it.
    if (!once && t.DiedBeforeReply(code) && std::chrono::steady_clock::now() < deadline) {
      t.StartAttempt(deadline);
      curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
      code = t.Run();
      curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 0L);
    }
    reply.bodyCut = code == CURLE_WRITE_ERROR && t.sinkEnded;
    if (reply.bodyCut) code = CURLE_OK;
    if (code != CURLE_OK) {
      failure.code = code;
      failure.aborted = code == CURLE_ABORTED_BY_CALLBACK && TransfersAborted();
      failure.stopped = code == CURLE_ABORTED_BY_CALLBACK && !failure.aborted;
      long began = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &began);
      failure.replyBroken = began != 0;
      if (failure.replyBroken) {
        // What the engine answered before the body broke off.
        reply.status = began;
        reply.bodyBroken = true;
        reply.effectiveUrl = url;
      }
      failure.tooLarge = t.tooLarge;
      if (!ca.problem.empty() && http::IsTrustFailure(code)) failure.caFileProblem = ca.problem;
      if (t.tooLarge)
        failure.message = "Reply larger than " + std::to_string(t.maxBody >> 10) + " KB";
      else if (t.resendRefused)
        failure.message = "Connection lost before the reply; the request is not sent again";
      else if (t.errorBuffer[0] && !t.retried)
        failure.message = t.errorBuffer;
      else
        failure.message = curl_easy_strerror(code);
      break;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* target = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
    if (!http::IsRedirect(status) || !target || reply.bodyCut) {
      ok = true;
      reply.status = status;
      reply.effectiveUrl = url;
      OnStatusCallback(41, {});
      break;
    }
    std::string refusal = redirects == maxRedirects
                              ? "Maximum (" + std::to_string(maxRedirects) + ") redirects followed"
                              : http::RedirectRefusal(httpsOnly, carriesOwnData, url, target);
    if (refusal.empty() && request.redirectRefusal) refusal = request.redirectRefusal(target);
    if (!refusal.empty()) {
      failure.redirectRefused = redirects != maxRedirects;
      failure.code =
          redirects == maxRedirects ? CURLE_TOO_MANY_REDIRECTS : CURLE_UNSUPPORTED_PROTOCOL;
      failure.message = std::move(refusal);
      break;
    }
    OnStatusCallback(110, {});
    // As browsers do: after 303, and after 301 or 302 of a POST, the next request is a GET.
    if (status == 303 || ((status == 301 || status == 302) && withBody)) withBody = false;
    url = target;
  }
  if (once) curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 0L);
  t.sendOnce = false;
  t.EndRequest(hadBody);
  return ok;
}

// --- the request routine ---------------------------------------------------------------

namespace {

// The reply of a thread's requests, kept from one request to the next so that a reply's
// body does not take new memory from the system each time (see ParseXmlReply). A body
// that grew past kKeptBodyBytes is kept only while more work waits for the thread (see
// KeepsRoom). A request made while the thread's reply is lent (a reply parser that sends
// a request) has a reply of its own.
constexpr std::size_t kKeptBodyBytes = 1u << 20;

thread_local ThreadLent<HttpReply> keptHttpReply{[](HttpReply& reply) {
  if (!KeepsRoom(reply.body.capacity(), reply.body.size(), kKeptBodyBytes)) return false;
  reply.body.clear();
  reply.headerLines.clear();
  return true;
}};

}  // namespace

int SendEngineRequest(RequestOwner& item, const HttpRequest& request, const ReplyParser& parser) {
  if (!http::PartsOf(request.url).usable) {
    const std::string refusal = EndpointRefusalText(request.url);
    item.SetStatusText(refusal.empty() ? texts::kCouldNotConnect : refusal);
    return 0;
  }
  if (item.IsStopped()) return request.resultWhenStopped;
  item.OnRequestSent();

  ThreadLent<HttpReply>::Lease lent = keptHttpReply.Lend();
  HttpReply& reply = *lent;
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
      // The engine's status arrived: where it answers the request, the parser reads it.
      if (!request.readsBrokenReply || !reply.bodyBroken || !parser) return 0;
    }
  }
  return parser ? parser(reply) : 1;
}

}  // namespace halvory
