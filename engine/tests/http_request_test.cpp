#include "engine/http/request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/http/endpoint.h"
#include "engine/http/limits.h"
#include "engine/http/status_trace.h"
#include "engine/http/transfers.h"
#include "engine/http/url.h"
#include "engine/tests/test_support.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "tests/fakes/fake_server.h"

namespace halvory {
namespace {

using fakes::CapturedRequest;
using fakes::FakeServer;
using fakes::Fault;
using fakes::ScriptedReply;
using test_support::Gate;
using testing::FakeItem;
using testing::ScopedProfile;
using testing::TempDir;

// One connection a LoopbackListener accepted, plain or under TLS.
class PeerConnection {
 public:
  PeerConnection(int socket, SSL* tls) : socket_(socket), tls_(tls) {}
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  // Up to `size` bytes; 0 when the client closed, the connection failed or `stop` was set.
  std::size_t Receive(char* into, std::size_t size, const std::atomic<bool>& stop) {
    while (!stop) {
      if (!tls_ || SSL_pending(tls_) == 0) {
        pollfd p{socket_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
      }
      const long n = tls_ ? SSL_read(tls_, into, static_cast<int>(size))
                          : ::recv(socket_, into, size, 0);
      return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return 0;
  }
  // The next request whole (its head, and its body by Content-Length); "" when none came.
  std::string NextRequest(const std::atomic<bool>& stop) {
    char buffer[4096];
    for (;;) {
      const std::size_t headEnd = pending_.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        std::size_t length = 0;
        if (const std::size_t at = pending_.find("Content-Length: ");
            at != std::string::npos && at < headEnd)
          length = std::stoul(pending_.substr(at + 16));
        if (pending_.size() >= headEnd + 4 + length) {
          std::string request = pending_.substr(0, headEnd + 4 + length);
          pending_.erase(0, request.size());
          return request;
        }
      }
      const std::size_t n = Receive(buffer, sizeof buffer, stop);
      if (n == 0) return {};
      pending_.append(buffer, n);
    }
  }
  void Send(std::string_view bytes) {
    if (tls_)
      SSL_write(tls_, bytes.data(), static_cast<int>(bytes.size()));
    else
      ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  void SendOk() {
    Send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5\r\n\r\n<ok/>");
  }
  // Ends the connection in both directions now: the client sees it closed.
  void Shutdown() { ::shutdown(socket_, SHUT_RDWR); }
  // The close that ends the connection is a reset rather than an orderly close.
  void ResetOnClose() {
    linger hard{1, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }

 private:
  int socket_;
  SSL* tls_;
  std::string pending_;
};

// Listens on 127.0.0.1, over TLS with the given certificates or in plain, and hands each
// connection, with its number in the order they came (from 0), to `serve` on a thread of
// its own; closes it when `serve` returns, without a TLS close notice. A peer below the
// HTTP fakes, for faults they cannot make.
class LoopbackListener {
 public:
  using Serve =
      std::function<void(PeerConnection& connection, int number, const std::atomic<bool>& stop)>;
  explicit LoopbackListener(Serve serve, const fakes::TestCertificates* tls = nullptr)
      : serve_(std::move(serve)) {
    if (tls) {
      context_ = SSL_CTX_new(TLS_server_method());
      if (!context_ ||
          SSL_CTX_use_certificate_chain_file(context_, tls->certFile.c_str()) != 1 ||
          SSL_CTX_use_PrivateKey_file(context_, tls->keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("loopback listener: cannot use the certificates");
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd_, 128) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("loopback listener failed");
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~LoopbackListener() {
    stop_ = true;
    acceptor_.join();
    for (std::thread& t : connections_) t.join();
    ::close(fd_);
    if (context_) SSL_CTX_free(context_);
  }
  std::string Url(const std::string& path) const {
    return std::string(context_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           path;
  }

 private:
  void Accept() {
    for (int number = 0; !stop_;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) connections_.emplace_back([this, c, number] { Run(c, number); }), ++number;
    }
  }
  void Run(int c, int number) {
    SSL* tls = nullptr;
    if (context_) {
      tls = SSL_new(context_);
      SSL_set_fd(tls, c);
      if (SSL_accept(tls) != 1) {
        SSL_free(tls);
        ::close(c);
        return;
      }
    }
    {
      PeerConnection connection(c, tls);
      serve_(connection, number, stop_);
    }
    if (tls) SSL_free(tls);
    ::close(c);
  }

  Serve serve_;
  SSL_CTX* context_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // only the acceptor adds, before the join
};

// Answers every connection with fixed raw bytes (possibly none) once the request head has
// arrived, then closes it: a peer that does not speak HTTP at all.
class RawServer {
 public:
  explicit RawServer(std::string answer)
      : listener_([answer = std::move(answer)](PeerConnection& c, int, const std::atomic<bool>& stop) {
          if (!c.NextRequest(stop).empty() && !answer.empty()) c.Send(answer);
        }) {}
  std::string Url(const std::string& path) const { return listener_.Url(path); }

 private:
  LoopbackListener listener_;
};

// Keeps each connection for the requests that follow on it and answers its first request
// with "<ok/>". A later request on a kept connection, and any request to a path that
// begins with "/drop", is read whole and then its connection is closed without a byte of
// a reply, by an orderly close or by a reset. Every request that arrived is remembered
// with its connection (from 0).
class DroppingServer {
 public:
  struct Arrival {
    int connection;
    std::string requestLine;
  };
  explicit DroppingServer(bool reset, const fakes::TestCertificates* tls = nullptr)
      : reset_(reset),
        listener_([this](PeerConnection& c, int number,
                         const std::atomic<bool>& stop) { Serve(c, number, stop); },
                  tls) {}
  std::string Url(const std::string& path) const { return listener_.Url(path); }
  std::vector<Arrival> Arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }
  std::vector<int> Connections() const {
    std::vector<int> connections;
    for (const Arrival& arrival : Arrivals()) connections.push_back(arrival.connection);
    return connections;
  }

 private:
  void Serve(PeerConnection& c, int number, const std::atomic<bool>& stop) {
    for (int onThis = 0;; ++onThis) {
      const std::string request = c.NextRequest(stop);
      if (request.empty()) return;
      const std::string line = request.substr(0, request.find("\r\n"));
      {
        std::lock_guard lock(mutex_);
        arrivals_.push_back({number, line});
      }
      if (onThis > 0 || line.find(" /drop") != std::string::npos) {
        if (reset_) c.ResetOnClose();
        return;
      }
      c.SendOk();
    }
  }

  const bool reset_;
  mutable std::mutex mutex_;
  std::vector<Arrival> arrivals_;
  LoopbackListener listener_;  // last: its threads end before what they serve goes
};

// Answers every request with "<ok/>" and keeps every connection until CloseAll, so that
// whether a client shares a connection never hangs on how soon it comes back. Remembers
// the connection (from 0) of each request.
class KeepingServer {
 public:
  KeepingServer()
      : listener_([this](PeerConnection& c, int number, const std::atomic<bool>&) {
          Serve(c, number);
        }) {}
  ~KeepingServer() { ending_ = true; }
  std::string Url(const std::string& path) const { return listener_.Url(path); }
  std::vector<int> Connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // Closes every open connection; returns once the client can see them closed.
  void CloseAll() {
    ending_ = true;
    std::unique_lock lock(mutex_);
    closed_.wait(lock, [this] { return open_ == 0; });
    ending_ = false;
  }

 private:
  void Serve(PeerConnection& c, int number) {
    {
      std::lock_guard lock(mutex_);
      ++open_;
    }
    for (;;) {
      const std::string request = c.NextRequest(ending_);
      if (request.empty()) break;
      {
        std::lock_guard lock(mutex_);
        connections_.push_back(number);
      }
      c.SendOk();
    }
    c.Shutdown();
    {
      std::lock_guard lock(mutex_);
      --open_;
    }
    closed_.notify_all();
  }

  std::atomic<bool> ending_{false};
  mutable std::mutex mutex_;
  std::condition_variable closed_;
  int open_ = 0;
  std::vector<int> connections_;
  LoopbackListener listener_;  // last: its threads end before what they serve goes
};

ScriptedReply Xml(std::string body, int status = 200) {
  return ScriptedReply{status, "text/xml", std::move(body), {}};
}

class HttpSessionTest : public ::testing::Test {
 protected:
  HttpSessionTest() {
    profile_->WriteInt("Settings", "logEvents", 1);
    profile_->WriteString("Settings", "logEventsPath", logDir_.path());
    ClearCookieStore();
  }
  ~HttpSessionTest() override { ResumeTransfers(); }

  // Sends the request; the reply the parser saw is kept in reply_.
  int Send(const HttpRequest& request, int parserResult = 7) {
    parsed_ = false;
    return SendEngineRequest(item_, request, [&](const HttpReply& reply) {
      parsed_ = true;
      reply_ = reply;
      return parserResult;
    });
  }

  // Everything the event log holds; "" when nothing was written.
  std::string EventLog() const {
    std::string all;
    for (const auto& name : testing::FilesIn(logDir_.path()))
      all += testing::ReadWhole(logDir_ / name);
    return all;
  }

  ScopedProfile profile_;
  TempDir logDir_;
  FakeItem item_;
  HttpReply reply_;
  bool parsed_ = false;
};

HttpRequest Get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  return request;
}

// --- what goes out ---------------------------------------------------------------------

struct KindCase {
  const char* name;
  RequestKind kind;
  const char* method;
  std::string contentType;  // of the request
  std::vector<std::string> headerLines;
  std::string body;
  bool http10;
  std::string sentContentType;
  std::string sentBody;
};

TEST_F(HttpSessionTest, EachKindReachesTheServerByteForByte) {
  const std::string binary("a=\0\xff&b=%C3%A9+x", 15);
  const KindCase cases[] = {
      {"get", RequestKind::kGet, "GET", "", {}, "not sent", false, "", ""},
      {"form",
       RequestKind::kFormPost,
       "POST",
       "",
       {},
       binary,
       false,
       "application/x-www-form-urlencoded",
       binary},
      {"soap",
       RequestKind::kSoapPost,
       "POST",
       "",
       {"SOAPAction: \"urn:GetBids\""},
       "<?xml version=\"1.0\"?><Envelope><Body/></Envelope>",
       true,
       "text/xml",
       "<?xml version=\"1.0\"?><Envelope><Body/></Envelope>"},
      {"plain",
       RequestKind::kPost,
       "POST",
       "application/json",
       {"Cookie: a=b; c=d"},
       "{}",
       false,
       "application/json",
       "{}"},
      {"empty post",
       RequestKind::kFormPost,
       "POST",
       "",
       {},
       "",
       true,
       "application/x-www-form-urlencoded",
       ""},
      // The thread's transfer handle carries nothing of the requests before.
      {"get after the posts", RequestKind::kGet, "GET", "", {}, "not sent", false, "", ""},
  };
  FakeServer server;
  for (const char* method : {"GET", "POST"})
    server.On(method, "/engine",
              ScriptedReply{200, "text/xml", "<ok/>", {{"X-Engine", " listings "}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    request.kind = c.kind;
    request.url = server.BaseUrl() + "/engine?kw=red%20shoes&n=1";
    request.body = c.body;
    request.contentType = c.contentType;
    request.headerLines = c.headerLines;
    request.http10 = c.http10;
    size_t before = server.Requests().size();

    EXPECT_EQ(Send(request), 7);

    ASSERT_EQ(server.Requests().size(), before + 1);
    const CapturedRequest seen = server.Requests().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.path, "/engine");
    EXPECT_EQ(seen.query, "kw=red%20shoes&n=1");
    EXPECT_EQ(seen.version, c.http10 ? "HTTP/1.0" : "HTTP/1.1");
    EXPECT_EQ(seen.Header("user-agent"), "Mozilla/4.75 [en] (Windows NT 5.0; U)");
    EXPECT_EQ(seen.Header("content-type"), c.sentContentType);
    EXPECT_EQ(seen.headers.count("expect"), 0u);
    EXPECT_EQ(seen.body, c.sentBody);
    if (c.kind == RequestKind::kSoapPost) {
      EXPECT_EQ(seen.Header("soapaction"), "\"urn:GetBids\"");
    }
    if (c.kind == RequestKind::kPost) {
      EXPECT_EQ(seen.Header("cookie"), "a=b; c=d");
    }
    if (c.headerLines.empty()) {
      EXPECT_EQ(seen.headers.count("soapaction"), 0u);
      EXPECT_EQ(seen.headers.count("cookie"), 0u);
    }

    ASSERT_TRUE(parsed_);
    EXPECT_EQ(reply_.status, 200);
    EXPECT_EQ(reply_.body, "<ok/>");
    EXPECT_EQ(reply_.Header("x-engine"), "listings");
    EXPECT_EQ(reply_.effectiveUrl, request.url);
    EXPECT_EQ(item_.status, "untouched");
  }
}

TEST_F(HttpSessionTest, WithoutAParserASentRequestCountsAsSuccess) {
  FakeServer server;
  server.SetFault(Fault::Http500);
  HttpRequest request = Get(server.BaseUrl() + "/logout");
  request.kind = RequestKind::kFormPost;
  EXPECT_EQ(SendEngineRequest(item_, request, nullptr), 1);
}

// --- what ends a request before or during the transfer -----------------------------------

TEST_F(HttpSessionTest, UnusableUrlsAndTransportFailuresCouldNotConnect) {
  struct Case {
    std::string url;
    std::string logged;        // start of the event-log entry; "" when nothing is logged
    bool urlNotFound = false;  // the entry ends with "  URL not found?"
  };
  FakeServer refusing;
  refusing.SetFault(Fault::Refuse);
  FakeServer resetting;
  resetting.On("GET", "/x", Xml("<listings><listing/><listing/></listings>"));
  resetting.SetFault(Fault::ResetMidBody);
  FakeServer truncating;
  truncating.On("GET", "/x", Xml("<listings><listing/><listing/></listings>"));
  truncating.SetFault(Fault::TruncatedBody);
  RawServer silent("");
  RawServer garbage("this is not http\r\n\r\n");
  const Case cases[] = {
      {"", ""},
      {"http://", ""},
      {"https:///path", ""},
      {"127.0.0.1/no-scheme", ""},
      {"ftp://127.0.0.1/file", ""},
      {"file:///etc/hostname", ""},
      {refusing.BaseUrl() + "/x", "CLIENT ERROR: WinInet error #7, "},
      {resetting.BaseUrl() + "/x", "CLIENT ERROR: WinInet error #56, "},
      {truncating.BaseUrl() + "/x", "CLIENT ERROR: WinInet error #18, "},
      {silent.Url("/x"), "CLIENT ERROR: WinInet error #52, ", true},
      {garbage.Url("/x"), "CLIENT ERROR: WinInet error #1, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::filesystem::remove_all(logDir_.path());
    std::filesystem::create_directory(logDir_.path());
    item_.status.clear();

    EXPECT_EQ(Send(Get(c.url)), 0);

    EXPECT_FALSE(parsed_);
    EXPECT_EQ(item_.status, texts::kCouldNotConnect);
    std::string log = EventLog();
    if (c.logged.empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
      EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
      EXPECT_EQ(log.find("  URL not found?\r\n") != std::string::npos, c.urlNotFound) << log;
    }
  }
}

// A reply that breaks off after its status line is a transport failure, unless the request
// asks for it: then the parser gets the status that arrived, marked broken, after the
// failure's report and text. A reply without a status is a transport failure either way.
TEST_F(HttpSessionTest, AReplyBrokenAfterItsStatusReachesTheParserOnlyWhereAsked) {
  struct Case {
    const char* what;
    int status;  // the status the server sends; 0: none
    Fault fault;
  };
  const Case cases[] = {
      {"200 cut mid-body", 200, Fault::TruncatedBody},
      {"200 reset mid-body", 200, Fault::ResetMidBody},
      {"500 cut mid-body", 500, Fault::TruncatedBody},
      {"no status", 0, Fault::NoAnswer},
  };
  for (const Case& c : cases) {
    for (const bool asked : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (asked ? ", asked" : ""));
      FakeServer server;
      ScriptedReply reply = Xml("<listings><listing/><listing/></listings>");
      reply.status = c.status ? c.status : 200;
      server.On("POST", "/change", reply);
      server.SetFault(c.fault);
      HttpRequest request = Get(server.BaseUrl() + "/change");
      request.kind = RequestKind::kFormPost;
      request.changesEngine = true;
      request.readsBrokenReply = asked;
      item_.status.clear();
      const bool reaches = asked && c.status != 0;
      EXPECT_EQ(Send(request), reaches ? 7 : 0);
      EXPECT_EQ(parsed_, reaches);
      EXPECT_EQ(item_.status, texts::kCouldNotConnect);
      EXPECT_EQ(server.Requests().size(), 1u);
      if (reaches) {
        EXPECT_EQ(reply_.status, c.status);
        EXPECT_TRUE(reply_.bodyBroken);
        EXPECT_LT(reply_.body.size(), reply.body.size());
      }
    }
  }
}

TEST_F(HttpSessionTest, AStoppedItemSendsNothingAndKeepsItsStatus) {
  FakeServer server;
  server.On("GET", "/x", Xml("<ok/>"));
  item_.stopped = true;
  for (int whenStopped : {0, 1}) {
    HttpRequest request = Get(server.BaseUrl() + "/x");
    request.resultWhenStopped = whenStopped;
    EXPECT_EQ(Send(request), whenStopped);
  }
  EXPECT_FALSE(parsed_);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(item_.status, "untouched");
}

TEST_F(HttpSessionTest, AServerThatStaysSilentTimesOutAfterTheConnectionSetting) {
  profile_->WriteInt("Settings", "connection", 1);
  FakeServer server;
  server.On("GET", "/slow", Xml("<late/>"));
  server.SetFault(Fault::Delay, std::chrono::minutes(10));  // ends with the server

  EXPECT_EQ(Send(Get(server.BaseUrl() + "/slow")), 0);

  EXPECT_FALSE(parsed_);
  EXPECT_EQ(item_.status, texts::kCouldNotConnect);
  EXPECT_NE(EventLog().find("WinInet error #28, "), std::string::npos) << EventLog();
}

TEST_F(HttpSessionTest, ConnectionSettingIsReadOnceAndDefaultsTo120Seconds) {
  struct Case {
    int setting;  // 0: not set
    std::uint32_t expected;
  };
  const Case cases[] = {{0, 120000}, {7, 7000}, {-5, 120000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    ResetConnectionTimeoutForTests();
    profile_->DeleteKey("Settings", "connection");
    if (c.setting) profile_->WriteInt("Settings", "connection", c.setting);
    EXPECT_EQ(ConnectionTimeoutMs(), c.expected);
    profile_->WriteInt("Settings", "connection", 33);
    EXPECT_EQ(ConnectionTimeoutMs(), c.expected);
  }
}

TEST_F(HttpSessionTest, AbortAllTransfersEndsTheTransferInFlightAndRefusesLaterOnes) {
  Gate gate;
  FakeServer server;
  server.On("GET", "/slow", [&](const CapturedRequest&) {
    gate.Arrive();
    return Xml("<late/>");
  });
  const std::string url = server.BaseUrl() + "/slow";
  auto inFlight = std::async(std::launch::async, [&] { return Send(Get(url)); });
  gate.WaitArrived();

  AbortAllTransfers();
  EXPECT_EQ(inFlight.get(), 0);
  gate.Open();
  EXPECT_EQ(item_.status, texts::kCouldNotConnect);

  item_.status.clear();
  EXPECT_EQ(Send(Get(url)), 0);
  EXPECT_EQ(item_.status, texts::kCouldNotConnect);
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(EventLog(), "") << "shutdown is not a network failure";

  ResumeTransfers();
  EXPECT_EQ(Send(Get(url)), 7);
}

TEST_F(HttpSessionTest, WorkerThreadsSendAtTheSameTime) {
  FakeServer server;
  server.On("GET", "/x", [](const CapturedRequest& request) {
    ScriptedReply reply = Xml("<n>" + request.Param("n") + "</n>");
    reply.headers = {{"Set-Cookie", "n=" + request.Param("n")}};
    return reply;
  });
  std::vector<std::future<int>> workers;
  for (int t = 0; t < 8; ++t) {
    workers.push_back(std::async(std::launch::async, [&server, t] {
      int sum = 0;
      for (int i = 0; i < 5; ++i) {
        FakeItem item;
        int n = t * 10 + i;
        sum += SendEngineRequest(item, Get(server.BaseUrl() + "/x?n=" + std::to_string(n)),
                                 [&](const HttpReply& reply) {
                                   return ParseXmlReply(item, reply.body, [](const XmlReply& xml) {
                                     return xml.Root().Text().AsInt() + 1;
                                   });
                                 });
      }
      return sum;
    }));
  }
  for (int t = 0; t < 8; ++t) EXPECT_EQ(workers[t].get(), 5 * (t * 10) + 10 + 5) << t;
  EXPECT_EQ(server.Requests().size(), 40u);
}

TEST_F(HttpSessionTest, AThreadsRequestsToAServerShareAConnectionWhileItLives) {
  KeepingServer server;
  const std::string url = server.Url("/x");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Send(Get(url)), 7);
  // The server closes its side; the next request finds that out and connects anew.
  server.CloseAll();
  EXPECT_EQ(Send(Get(url)), 7);
  EXPECT_EQ(Send(Get(url)), 7);
  EXPECT_EQ(server.Connections(), (std::vector<int>{0, 0, 0, 1, 1}));
  EXPECT_EQ(EventLog(), "");
}

// A request that changes or creates something at the engine reaches it at most once:
// neither the request routine nor the transfer library sends it again when its
// connection is lost before the reply. Any other request is sent once more on a new one.
TEST_F(HttpSessionTest, AKeptConnectionLostBeforeTheReplyIsSentOnceMoreUnlessTheRequestChanges) {
  TempDir certDir;
  const auto certificates = fakes::MakeTestCertificates(certDir.path());
  profile_->WriteString("Settings", "extraCaFile", certificates.caFile);
  enum class Sort { kQuery, kChange, kCreates };
  struct Case {
    const char* name;
    bool https;
    bool reset;  // the server resets the connection rather than closing it
    RequestKind kind;
    Sort sort;
    const char* path;  // every request to "/drop" loses its connection, also a new one
  };
  const Case cases[] = {
      {"get, closed", false, false, RequestKind::kGet, Sort::kQuery, "/x"},
      {"get, reset", false, true, RequestKind::kGet, Sort::kQuery, "/x"},
      {"query post, reset", false, true, RequestKind::kFormPost, Sort::kQuery, "/x"},
      {"change post, closed", false, false, RequestKind::kFormPost, Sort::kChange, "/x"},
      {"change post, reset", false, true, RequestKind::kFormPost, Sort::kChange, "/x"},
      {"change get, closed", false, false, RequestKind::kGet, Sort::kChange, "/x"},
      {"https change post, closed", true, false, RequestKind::kFormPost, Sort::kChange, "/x"},
      {"https change get, reset", true, true, RequestKind::kGet, Sort::kChange, "/x"},
      {"sign-in", false, false, RequestKind::kFormPost, Sort::kCreates, "/x"},
      {"https report request", true, true, RequestKind::kSoapPost, Sort::kCreates, "/x"},
      {"sign-in never answered", false, false, RequestKind::kFormPost, Sort::kCreates, "/drop"},
      {"https change never answered", true, true, RequestKind::kFormPost, Sort::kChange, "/drop"},
  };
  // More rounds than the transfer library resends a request on a lost connection by
  // itself over the life of a transfer handle.
  constexpr int kRounds = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DroppingServer server(c.reset, c.https ? &certificates : nullptr);
    const bool answered = std::string_view(c.path) != "/drop";
    int failures = 0;
    // A thread of its own: no connection of an earlier case is kept for this one.
    std::thread([&] {
      HttpRequest request = Get(server.Url(c.path));
      request.kind = c.kind;
      if (c.kind != RequestKind::kGet) request.body = "a=1";
      request.changesEngine = c.sort == Sort::kChange;
      request.createsAtEngine = c.sort == Sort::kCreates;
      for (int round = 0; round < kRounds; ++round) {
        item_.status = "untouched";
        if (Send(request) == 7) {
          EXPECT_EQ(reply_.body, "<ok/>");
          EXPECT_EQ(item_.status, "untouched");
        } else {
          ++failures;
          EXPECT_EQ(item_.status, texts::kCouldNotConnect);
        }
      }
    }).join();
    if (c.sort == Sort::kQuery) {
      // Every request after the first lost its kept connection and went out once more on
      // a new one.
      EXPECT_EQ(failures, 0);
      std::vector<int> expected{0};
      for (int round = 1; round < kRounds; ++round) expected.insert(expected.end(), {round - 1, round});
      EXPECT_EQ(server.Connections(), expected);
    } else {
      // Exactly one arrival for each request sent, answered or not.
      EXPECT_EQ(server.Arrivals().size(), static_cast<std::size_t>(kRounds));
      EXPECT_EQ(failures, answered ? 0 : kRounds);
    }
  }
}

// --- what comes back ---------------------------------------------------------------------

TEST_F(HttpSessionTest, AParserThatSendsARequestKeepsTheReplyItReads) {
  FakeServer server(fakes::Connections::kKeptAlive);
  server.On("GET", "/first", Xml("<first/>"));
  server.On("GET", "/second", Xml("<second>longer than the first</second>"));
  std::string inner;
  std::string outerAfter;
  EXPECT_EQ(SendEngineRequest(item_, Get(server.BaseUrl() + "/first"),
                              [&](const HttpReply& outer) {
                                SendEngineRequest(item_, Get(server.BaseUrl() + "/second"),
                                                  [&](const HttpReply& reply) {
                                                    inner = reply.body;
                                                    return 1;
                                                  });
                                outerAfter = outer.body;
                                return 5;
                              }),
            5);
  EXPECT_EQ(inner, "<second>longer than the first</second>");
  EXPECT_EQ(outerAfter, "<first/>");
  // The next request's reply holds nothing of the last one.
  EXPECT_EQ(Send(Get(server.BaseUrl() + "/first")), 7);
  EXPECT_EQ(reply_.body, "<first/>");
  EXPECT_EQ(reply_.Header("Content-Type"), "text/xml");
}

TEST_F(HttpSessionTest, EveryReplyReachesTheParserWhateverItsStatus) {
  struct Case {
    int status;
    std::string body;
    int result;  // of the XML reader, 0 with the corrupt-data text
  };
  std::string big = "<listings>";
  for (int i = 0; i < 4000; ++i) big += "<listing rank=\"" + std::to_string(i) + "\"/>";
  big += "</listings>";
  const Case cases[] = {
      {200, "", 0},
      {200, "garbage, not xml", 0},
      {200, std::string("<a>x\0y</a>junk", 14), 0},
      {500, "<html><body><p>Internal error</body></html>", 0},
      {500, "<fault>busy</fault>", 1},
      {200, big, 4000},
  };
  FakeServer server;
  const Case* current = nullptr;
  server.On("GET", "/x",
            [&](const CapturedRequest&) { return Xml(current->body, current->status); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    current = &c;
    item_.status = "untouched";
    long status = 0;
    size_t bytes = 0;
    int result =
        SendEngineRequest(item_, Get(server.BaseUrl() + "/x"), [&](const HttpReply& reply) {
          status = reply.status;
          bytes = reply.body.size();
          return ParseXmlReply(item_, reply.body, [](const XmlReply& xml) {
            auto listings = xml.ElementsByTagName("listing");
            return listings.empty() ? 1 : static_cast<int>(listings.size());
          });
        });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(bytes, c.body.size());
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(item_.status, c.result ? "untouched" : texts::kCorruptData);
  }
}

// A request holds no more of a reply than the parser would read: a larger body ends the
// transfer and is corrupt data, whatever the parser would have made of it.
TEST_F(HttpSessionTest, AReplyOverTheReplyLimitEndsItsTransferAsCorruptData) {
  profile_->WriteInt("Settings", "maxReplyKB", 1);
  ResetMaxXmlReplyBytesForTest();
  FakeServer server;
  server.On("GET", "/fits", Xml("<a>" + std::string(1024 - 7, 'x') + "</a>"));
  server.On("GET", "/big", Xml("<a>" + std::string(64 << 10, 'x') + "</a>"));
  EXPECT_EQ(Send(Get(server.BaseUrl() + "/fits")), 7);
  EXPECT_EQ(reply_.body.size(), 1024u);
  EXPECT_EQ(item_.status, "untouched");

  EXPECT_EQ(Send(Get(server.BaseUrl() + "/big")), 0);
  EXPECT_FALSE(parsed_);
  EXPECT_EQ(item_.status, texts::kCorruptData);
  EXPECT_NE(EventLog().find("Reply larger than 1 KB"), std::string::npos) << EventLog();
  profile_->DeleteKey("Settings", "maxReplyKB");
  ResetMaxXmlReplyBytesForTest();
}

// A report is a file: its body goes to the request's sink as it comes, past the reply
// limit and up to a cap of its own; a sink that has seen enough ends the transfer, and
// the parser still sees the reply.
TEST_F(HttpSessionTest, ABodySinkTakesAReportUnderItsOwnCap) {
  FakeServer server;
  const std::string report(kDefaultMaxXmlReplyBytes + 100000, 'x');
  server.On("GET", "/report", ScriptedReply{200, "text/csv", report, {}});
  HttpRequest request = Get(server.BaseUrl() + "/report");
  std::string taken;
  request.bodySink = [&](long status, std::string_view piece) {
    EXPECT_EQ(status, 200);
    taken.append(piece);
    return true;
  };
  EXPECT_EQ(Send(request), 7);
  EXPECT_TRUE(taken == report);
  EXPECT_TRUE(reply_.body.empty());
  EXPECT_FALSE(reply_.bodyCut);

  taken.clear();
  request.bodySink = [&](long, std::string_view piece) {
    taken.append(piece);
    return false;
  };
  EXPECT_EQ(Send(request), 7);
  EXPECT_TRUE(reply_.bodyCut);
  EXPECT_LT(taken.size(), report.size());
  EXPECT_EQ(EventLog(), "");

  profile_->WriteInt("Settings", "maxReportKB", 1024);
  request.bodySink = [](long, std::string_view) { return true; };
  EXPECT_EQ(Send(request), 0);
  EXPECT_FALSE(parsed_);
  EXPECT_EQ(item_.status, texts::kCorruptData);
}

TEST_F(HttpSessionTest, RedirectsAreFollowedAndCookiesKeptForTheProcess) {
  FakeServer server;
  const std::string home = server.BaseUrl() + "/home";
  server.On("POST", "/login",
            ScriptedReply{302, "", "", {{"Set-Cookie", "sid=abc123; Path=/"}, {"Location", home}}});
  server.On("GET", "/home", [](const CapturedRequest& request) {
    return ScriptedReply{
        200, "text/html", "cookie=" + request.Header("cookie"), {{"X-Page", "home"}}};
  });
  HttpRequest login = Get(server.BaseUrl() + "/login");
  login.kind = RequestKind::kFormPost;
  login.body = "user=a&pass=b";

  EXPECT_EQ(Send(login), 7);
  EXPECT_EQ(reply_.effectiveUrl, home);
  EXPECT_EQ(reply_.body, "cookie=sid=abc123");
  EXPECT_EQ(reply_.Header("X-Page"), "home");
  EXPECT_TRUE(reply_.Headers("Set-Cookie").empty()) << "headers are those of the final reply";

  // A later session sends the cookie back, unless it stays out of the store.
  Send(Get(home));
  EXPECT_EQ(reply_.body, "cookie=sid=abc123");
  HttpRequest outside = Get(home);
  outside.useCookieStore = false;
  Send(outside);
  EXPECT_EQ(reply_.body, "cookie=");
  ClearCookieStore();
  Send(Get(home));
  EXPECT_EQ(reply_.body, "cookie=");
}

TEST_F(HttpSessionTest, ARedirectToAnotherSchemeIsNotFollowed) {
  FakeServer server;
  server.On("GET", "/go", ScriptedReply{302, "", "", {{"Location", "file:///etc/hostname"}}});
  EXPECT_EQ(Send(Get(server.BaseUrl() + "/go")), 0);
  EXPECT_FALSE(parsed_);
  EXPECT_EQ(item_.status, texts::kCouldNotConnect);
}

// A request that changes nothing (a landscape) follows its own host's redirects up to the
// general limit; only a change stops after one.
TEST_F(HttpSessionTest, ARequestFollowsRedirectsOnItsHostUpToItsOwnLimit) {
  FakeServer server;
  server.On("GET", "/page", Xml("<Listings/>"));
  const struct {
    long redirects;
    bool changesEngine;
    bool followed;
  } cases[] = {{2, false, true}, {http::kMaxRedirects, false, true},
               {http::kMaxRedirects + 1, false, false}, {1, true, true}, {2, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.redirects) + (c.changesEngine ? " redirects of a change"
                                                                 : " redirects of a landscape"));
    // /hop/1 sends to /hop/2 and so on; the last hop sends to the page.
    for (long hop = 1; hop <= c.redirects; ++hop) {
      const std::string next =
          hop == c.redirects ? "/page" : "/hop/" + std::to_string(hop + 1);
      server.On("GET", "/hop/" + std::to_string(hop),
                ScriptedReply{302, "", "", {{"Location", server.BaseUrl() + next}}});
    }
    server.ClearRequests();
    HttpRequest request = Get(server.BaseUrl() + "/hop/1");
    request.changesEngine = c.changesEngine;
    item_.status = "untouched";

    EXPECT_EQ(Send(request), c.followed ? 7 : 0);
    EXPECT_EQ(parsed_, c.followed);
    int pages = 0;
    for (const CapturedRequest& arrived : server.Requests()) pages += arrived.path == "/page";
    EXPECT_EQ(pages, c.followed ? 1 : 0);
    if (c.followed) {
      EXPECT_EQ(reply_.body, "<Listings/>");
    }
  }
}

TEST_F(HttpSessionTest, RedirectsNeverTakeARequestOffHttpsOrItsDataToAnotherHost) {
  TempDir certDir;
  const auto certificates = fakes::MakeTestCertificates(certDir.path());
  profile_->WriteString("Settings", "extraCaFile", certificates.caFile);
  FakeServer secure(certificates);
  FakeServer plain;
  FakeServer elsewhere;  // another origin, which records what reaches it
  elsewhere.On("POST", "/steal", Xml("<Auth>stolen</Auth>"));
  elsewhere.On("GET", "/steal", Xml("<Auth>stolen</Auth>"));
  secure.On("POST", "/same", Xml("<ok/>"));

  struct Case {
    const char* name;
    FakeServer* server;
    int status;
    std::string location;
    RequestKind kind;
    std::vector<std::string> headerLines;
    bool followed;
    bool changesEngine = false;
  };
  const std::string away = elsewhere.BaseUrl() + "/steal";
  const std::string awayByName = "http://localhost:" + std::to_string(elsewhere.Port()) + "/steal";
  const Case cases[] = {
      {"https form post to plain http", &secure, 307, away, RequestKind::kFormPost, {}, false},
      {"https get to plain http", &secure, 302, away, RequestKind::kGet, {}, false},
      {"https soap post to https elsewhere by name", &secure, 308,
       "https://localhost:" + std::to_string(secure.Port()) + "/same", RequestKind::kSoapPost,
       {"SOAPAction: \"\""}, false},
      {"http form post to another host", &plain, 307, awayByName, RequestKind::kFormPost, {},
       false},
      {"http post to another port", &plain, 302, away, RequestKind::kPost, {}, false},
      {"http get with a cookie line to another host", &plain, 302, away, RequestKind::kGet,
       {"Cookie: session=secret"}, false},
      {"http get of its own to another host", &plain, 302, away, RequestKind::kGet, {}, true},
      {"http get that changes a bid, to another host", &plain, 302, away, RequestKind::kGet, {},
       false, true},
      {"https post to its own origin", &secure, 307, "/same", RequestKind::kFormPost, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    elsewhere.ClearRequests();
    secure.ClearRequests();
    c.server->On(c.kind == RequestKind::kGet ? "GET" : "POST", "/go",
                 ScriptedReply{c.status, "", "", {{"Location", c.location}}});
    HttpRequest request = Get(c.server->BaseUrl() + "/go");
    request.kind = c.kind;
    if (c.kind != RequestKind::kGet) request.body = "Email=me&Passwd=secret";
    request.headerLines = c.headerLines;
    request.changesEngine = c.changesEngine;
    item_.status = "untouched";

    const int result = Send(request);

    if (c.followed) {
      EXPECT_EQ(result, 7);
      EXPECT_TRUE(parsed_);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_FALSE(parsed_);
      EXPECT_EQ(item_.status, texts::kCouldNotConnect);
      EXPECT_TRUE(elsewhere.Requests().empty());
      EXPECT_NE(EventLog().find("refused"), std::string::npos) << EventLog();
    }
  }
  // A followed 307 posts the same body again, to the same origin only.
  const auto again = secure.Requests();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].path, "/same");
  EXPECT_EQ(again[1].body, "Email=me&Passwd=secret");
}

TEST_F(HttpSessionTest, AReplyThatNeverEndsEndsAtTheTotalLimit) {
  SetConnectionTimeoutMsForTests(300);
  FakeServer server;
  server.SetFault(Fault::Drip, std::chrono::milliseconds(20));  // steady, never idle

  auto done = std::async(std::launch::async, [&] { return Send(Get(server.BaseUrl() + "/x")); });
  EXPECT_EQ(done.get(), 0);
  EXPECT_FALSE(parsed_);
  EXPECT_EQ(item_.status, texts::kCouldNotConnect);
  EXPECT_NE(EventLog().find("WinInet error #28, "), std::string::npos) << EventLog();
}

TEST_F(HttpSessionTest, StoppingTheItemEndsItsTransferAtOnce) {
  for (Fault fault : {Fault::Drip, Fault::Delay}) {
    SCOPED_TRACE(static_cast<int>(fault));
    FakeServer server;
    server.SetFault(fault, fault == Fault::Drip ? std::chrono::milliseconds(100)
                                                : std::chrono::milliseconds(600000));
    item_.stopped = false;
    HttpRequest request = Get(server.BaseUrl() + "/x");
    request.resultWhenStopped = 1;
    FakeItem bystander;  // another item's request goes on
    auto other = std::async(std::launch::async, [&] {
      return SendEngineRequest(bystander, Get(server.BaseUrl() + "/y"), nullptr);
    });
    auto mine = std::async(std::launch::async, [&] { return Send(request); });
    while (server.Requests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    item_.stopped = true;
    WakeTransfersOf(item_);  // what stopping one item does: the bystander's goes on
    // Far below the one-second tick of the transfer's own progress checks.
    ASSERT_EQ(mine.wait_for(std::chrono::milliseconds(900)), std::future_status::ready);
    EXPECT_EQ(mine.get(), 1);
    EXPECT_EQ(item_.status, "untouched");
    EXPECT_FALSE(parsed_);
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    AbortAllTransfers();
    EXPECT_EQ(other.get(), 0);
    ResumeTransfers();
  }
  EXPECT_EQ(EventLog(), "") << "a stop is not a network failure";

  // A bid change on its way is read to its reply: the engine may have taken it. Its reply
  // is held until the stop has landed.
  std::mutex mutex;
  std::condition_variable changed;
  bool stopLanded = false;
  FakeServer server;
  server.On("GET", "/change", [&](const fakes::CapturedRequest&) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopLanded; });
    return Xml("<taken/>");
  });
  item_.stopped = false;
  HttpRequest change = Get(server.BaseUrl() + "/change");
  change.changesEngine = true;
  auto sending = std::async(std::launch::async, [&] { return Send(change); });
  // Until the change is at the engine, or the send has ended without it.
  while (server.Requests().empty() &&
         sending.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  item_.stopped = true;
  WakeTransfers();
  {
    std::lock_guard lock(mutex);
    stopLanded = true;
  }
  changed.notify_all();
  EXPECT_EQ(sending.get(), 7);
  EXPECT_EQ(reply_.body, "<taken/>");
}

// A walk that stops a run of items wakes their requests together: the transfer of each
// stopped item named ends at once, woken once however often its item is named; an item
// named with no transfer costs no wake, and a transfer of an item not named goes on.
TEST_F(HttpSessionTest, WakingTheRequestsOfSeveralStoppedItemsWakesEachTransferOnce) {
  FakeServer server;
  server.SetFault(Fault::Delay, std::chrono::milliseconds(600000));
  FakeItem first, second, idle, bystander;
  const auto send = [&server](FakeItem& item, const std::string& path) {
    return std::async(std::launch::async, [&server, &item, path] {
      HttpRequest request = Get(server.BaseUrl() + path);
      request.resultWhenStopped = 1;
      return SendEngineRequest(item, request, nullptr);
    });
  };
  auto one = send(first, "/1");
  auto two = send(second, "/2");
  auto other = send(bystander, "/3");
  while (server.Requests().size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  first.stopped = true;
  second.stopped = true;
  idle.stopped = true;
  const std::uint64_t before = TransferWakes();
  const RequestOwner* const stopped[] = {&first, &idle, &second, &first};
  WakeTransfersOf(stopped);
  EXPECT_EQ(TransferWakes() - before, 2u);
  // Far below the one-second tick of the transfer's own progress checks.
  ASSERT_EQ(one.wait_for(std::chrono::milliseconds(900)), std::future_status::ready);
  ASSERT_EQ(two.wait_for(std::chrono::milliseconds(900)), std::future_status::ready);
  EXPECT_EQ(one.get(), 1);
  EXPECT_EQ(two.get(), 1);
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  AbortAllTransfers();
  EXPECT_EQ(other.get(), 0);
  ResumeTransfers();
}

// --- TLS -----------------------------------------------------------------------------------

TEST_F(HttpSessionTest, HttpsVerifiesAgainstTheSystemStoreAndTheExtraCaFile) {
  TempDir certDir;
  const auto certificates = fakes::MakeTestCertificates(certDir.path());
  FakeServer server(certificates);
  server.On("GET", "/secure", Xml("<ok/>"));
  const std::string url = server.BaseUrl() + "/secure";

  EXPECT_EQ(Send(Get(url)), 0);
  EXPECT_EQ(item_.status, texts::kCouldNotConnect);
  EXPECT_NE(EventLog().find("WinInet error #60, "), std::string::npos) << EventLog();
  EXPECT_TRUE(server.Requests().empty());

  profile_->WriteString("Settings", "extraCaFile", certificates.caFile);
  EXPECT_EQ(Send(Get(url)), 7);
  EXPECT_EQ(reply_.body, "<ok/>");

  // The name must still match the certificate.
  std::string byName = url;
  byName.replace(byName.find("127.0.0.1"), 9, "localhost");
  EXPECT_EQ(Send(Get(byName)), 7);

  // Without the setting the next request verifies against the system store again.
  profile_->DeleteKey("Settings", "extraCaFile");
  EXPECT_EQ(Send(Get(url)), 0);
  EXPECT_EQ(item_.status, texts::kCouldNotConnect);

  // Another CA named: the trust follows the setting, whatever store was kept before.
  TempDir otherDir;
  const auto other = fakes::MakeTestCertificates(otherDir.path());
  FakeServer otherServer(other);
  otherServer.On("GET", "/secure", Xml("<ok/>"));
  for (const auto* named : {&other, &certificates, &other}) {
    profile_->WriteString("Settings", "extraCaFile", named->caFile);
    EXPECT_EQ(Send(Get(otherServer.BaseUrl() + "/secure")), named == &other ? 7 : 0);
    EXPECT_EQ(Send(Get(url)), named == &certificates ? 7 : 0);
  }
}

// Reading the trust file again replaces the bundle the last read made: however often the
// file changes, the process holds one copy of the bundle, and its open descriptors are
// where they were. A copy that went frees its descriptor's number for the next copy,
// whose name is then the same: the trust still follows the file, never what the transfer
// library kept under that name, so the authority trusted just before is refused.
TEST_F(HttpSessionTest, EachChangeOfTheExtraCaFileReplacesTheBundleAndLeaksNoDescriptor) {
  constexpr int kAuthorities = 3;
  constexpr int kChanges = 200;
  TempDir certDirs[kAuthorities];
  std::vector<fakes::TestCertificates> authorities;
  for (TempDir& dir : certDirs) authorities.push_back(fakes::MakeTestCertificates(dir.path()));
  TempDir files;
  const std::string trustFile = files / "trust.pem";
  // The file is written anew beside and renamed over the one named, as an editor saves.
  auto trust = [&](int authority) {
    const std::string next = files / "trust.pem.new";
    std::ofstream(next, std::ios::binary) << testing::ReadWhole(authorities[authority].caFile);
    ASSERT_EQ(std::rename(next.c_str(), trustFile.c_str()), 0);
  };
  struct Descriptors {
    int open = 0;
    int bundles = 0;  // files in memory holding a CA bundle
  };
  auto descriptors = [] {
    Descriptors counted;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      ++counted.open;
      std::error_code error;
      const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
      if (target.starts_with("/memfd:halvory-ca-bundle")) ++counted.bundles;
    }
    return counted;
  };
  profile_->WriteString("Settings", "extraCaFile", trustFile);
  // The thread's transfer handle and the first bundle made; no server alive, so that no
  // connection closing on a server's thread is counted.
  {
    trust(0);
    FakeServer server(authorities[0]);
    server.On("GET", "/secure", Xml("<ok/>"));
    ASSERT_EQ(Send(Get(server.BaseUrl() + "/secure")), 7);
  }
  const Descriptors before = descriptors();
  EXPECT_EQ(before.bundles, 1);
  {
    std::vector<std::unique_ptr<FakeServer>> servers;
    for (const auto& authority : authorities) {
      servers.push_back(std::make_unique<FakeServer>(authority));
      servers.back()->On("GET", "/secure", Xml("<ok/>"));
    }
    for (int change = 1; change <= kChanges; ++change) {
      SCOPED_TRACE("change " + std::to_string(change));
      const int trusted = change % kAuthorities;
      const int earlier = (change - 1) % kAuthorities;
      trust(trusted);
      EXPECT_EQ(Send(Get(servers[trusted]->BaseUrl() + "/secure")), 7);
      EXPECT_EQ(Send(Get(servers[earlier]->BaseUrl() + "/secure")), 0);
      ASSERT_EQ(descriptors().bundles, 1);
    }
  }
  const Descriptors after = descriptors();
  EXPECT_EQ(after.open, before.open);
  EXPECT_EQ(after.bundles, 1);
}

// A CA file setting that names no usable file is left out: the process lives, no request
// waits on the file, each https request that fails on trust says which setting is wrong,
// and the event log says it once.
TEST_F(HttpSessionTest, AnUnusableExtraCaFileIsLeftOutAndNamedInEachFailure) {
  TempDir certDir;
  const auto certificates = fakes::MakeTestCertificates(certDir.path());
  FakeServer server(certificates);
  server.On("GET", "/secure", Xml("<ok/>"));
  TempDir files;
  auto write = [&](const std::string& name, const std::string& bytes) {
    const std::string path = files / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  const std::string fifo = files / "fifo.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string ca = testing::ReadWhole(certificates.caFile);
  // A broken block: a line of the certificate's text cut in half.
  std::string broken = ca;
  const std::size_t line = broken.find('\n', broken.find('\n') + 1);
  broken.erase(line - 20, 10);
  struct Case {
    std::string path;
    std::string problem;
  };
  const Case cases[] = {
      {certDir.path(), "is not a plain file"},
      {fifo, "is not a plain file"},
      {"/dev/zero", "is not a plain file"},
      {"/proc/self/mem", std::string("cannot be read (") + std::strerror(EIO) + ")"},
      {files / "missing.pem", "does not exist"},
      {write("empty.pem", ""), "is empty"},
      {write("text.pem", "not a certificate at all\n"), "holds no PEM certificate"},
      {write("broken.pem", broken), "holds a broken PEM block"},
      {write("good-then-broken.pem", ca + broken), "holds a broken PEM block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    profile_->WriteString("Settings", "extraCaFile", c.path);
    const std::size_t logBefore = EventLog().size();
    for (int round = 0; round < 2; ++round) {
      item_.status.clear();
      EXPECT_EQ(Send(Get(server.BaseUrl() + "/secure")), 0);
      EXPECT_EQ(item_.status, "Error: Settings/extraCaFile " + c.problem + ".");
    }
    const std::string said = EventLog().substr(logBefore);
    const std::string named = "Settings/extraCaFile \"" + c.path + "\" " + c.problem;
    const std::size_t at = said.find(named);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(named, at + 1), std::string::npos) << "said once: " << said;
  }
  // Workers at once on a pipe: every request ends, and says why.
  profile_->WriteString("Settings", "extraCaFile", fifo);
  std::vector<std::thread> workers;
  std::vector<std::string> statuses(4);
  for (std::size_t t = 0; t < statuses.size(); ++t) {
    workers.emplace_back([&, t] {
      FakeItem item;
      SendEngineRequest(item, Get(server.BaseUrl() + "/secure"), nullptr);
      statuses[t] = item.status;
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::string& status : statuses)
    EXPECT_EQ(status, "Error: Settings/extraCaFile is not a plain file.");
  EXPECT_TRUE(server.Requests().empty());

  // Named again as a good file, it is trusted at once.
  profile_->WriteString("Settings", "extraCaFile", write("good.pem", ca));
  EXPECT_EQ(Send(Get(server.BaseUrl() + "/secure")), 7);
}

// --- traces and reports --------------------------------------------------------------------

TEST(HttpStatusTrace, KeepsTheTextOfTheLastStatus) {
  struct Case {
    int code;
    std::string info;
    std::string trace;
  };
  const Case cases[] = {
      {10, "engine.example", "Resolving name-engine.example"},
      {11, "127.0.0.1", "Name resolved-127.0.0.1"},
      {21, "ignored", "Connected to server"},
      {110, "", "Redirect"},
      {42, "", "Ctl response received"},
      {999, "x", "Unknown"},
      {10, std::string(200, 'h'), "Resolving name-" + std::string(80, 'h')},
  };
  for (const auto& c : cases) {
    CallbackInternetSession::OnStatusCallback(c.code, c.info);
    EXPECT_EQ(LastStatusTrace(), c.trace) << c.code;
  }
}

TEST(InternetExceptionText, NamesTheErrorAndFlagsMissingReplies) {
  struct Case {
    int error;
    std::string message;
    std::string text;
  };
  const Case cases[] = {
      {7, "Failed to connect to 127.0.0.1 port 9: Connection refused",
       "CLIENT ERROR: WinInet error #7, Failed to connect to 127.0.0.1 port 9: Connection "
       "refused\r\n"},
      {8, "Weird server reply",
       "CLIENT ERROR: WinInet error #8, Weird server reply  URL not found?\r\n"},
      {52, "Empty reply from server\n",
       "CLIENT ERROR: WinInet error #52, Empty reply from server  URL not found?\r\n"},
      {28, std::string(150, 'm'),
       "CLIENT ERROR: WinInet error #28, " + std::string(98, 'm') + "\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(InternetExceptionText(c.error, c.message), c.text);
}

// A peer that ends requests in chosen ways, by the path: "/warm" is answered and its
// connection kept; a later request on a kept connection has the connection reset; on a
// new connection "/reset" is reset at once and "/hang" never answered.
class FaultyPeer {
 public:
  FaultyPeer()
      : listener_([](PeerConnection& c, int, const std::atomic<bool>& stop) { Serve(c, stop); }) {}
  std::string Url(const std::string& path) const { return listener_.Url(path); }

 private:
  static void Serve(PeerConnection& c, const std::atomic<bool>& stop) {
    for (int served = 0;; ++served) {
      const std::string head = c.NextRequest(stop);
      if (head.empty()) return;
      if (served == 0 && head.starts_with("GET /warm ")) {
        c.SendOk();
        continue;
      }
      if (served == 0 && head.starts_with("GET /hang ")) {
        while (!c.NextRequest(stop).empty()) {
        }
        return;
      }
      c.ResetOnClose();
      return;
    }
  }

  LoopbackListener listener_;
};

// Each line of the event log names its own failure: under 48 workers failing at once in
// three ways, no number stands beside another failure's text. A kept connection that
// turns out dead is tried again on a new one; when that one fails too, its number and
// its text are the second failure's.
TEST_F(HttpSessionTest, EventLogLinesPairEachNumberWithItsOwnText) {
  SetConnectionTimeoutMsForTests(300);
  FaultyPeer peer;
  const std::string refused = [] {
    RawServer closed("");  // a port that was listening a moment ago
    return closed.Url("/x");
  }();
  constexpr int kWorkers = 48;
  std::vector<std::thread> workers;
  for (int t = 0; t < kWorkers; ++t) {
    workers.emplace_back([&, t] {
      FakeItem item;
      switch (t % 3) {
        case 0:  // kept connection reset, then the new one never answers
          SendEngineRequest(item, Get(peer.Url("/warm")), nullptr);
          SendEngineRequest(item, Get(peer.Url("/hang")), nullptr);
          break;
        case 1:
          SendEngineRequest(item, Get(peer.Url("/reset")), nullptr);
          break;
        case 2:
          SendEngineRequest(item, Get(refused), nullptr);
          break;
      }
    });
  }
  for (std::thread& t : workers) t.join();

  // What each failure's text says.
  const std::map<int, std::vector<std::string>> texts = {
      {7, {"connect", "Connect"}},
      {28, {"imeout", "imed out"}},
      {52, {"Empty reply"}},
      {56, {"Recv failure", "reset"}},
  };
  const std::string log = EventLog();
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = log.find("WinInet error #", at)) != std::string::npos;) {
    at += 15;
    const std::size_t comma = log.find(", ", at);
    const std::size_t end = log.find("\r\n", comma);
    ASSERT_NE(end, std::string::npos);
    const int number = std::stoi(log.substr(at, comma - at));
    const std::string text = log.substr(comma + 2, end - comma - 2);
    ++lines;
    ASSERT_TRUE(texts.contains(number)) << number << ", " << text;
    const auto& words = texts.at(number);
    EXPECT_TRUE(std::any_of(words.begin(), words.end(),
                            [&](const std::string& word) { return text.find(word) != std::string::npos; }))
        << "#" << number << ", " << text;
  }
  EXPECT_GE(lines, 1u);
  // The retried request alone, so that its line is written whatever the others did.
  FakeItem item;
  SendEngineRequest(item, Get(peer.Url("/warm")), nullptr);
  SendEngineRequest(item, Get(peer.Url("/hang")), nullptr);
  const std::string last = EventLog().substr(log.size());
  EXPECT_NE(last.find("WinInet error #28, "), std::string::npos) << last;
  EXPECT_EQ(last.find("Recv failure"), std::string::npos) << last;
}

TEST(ReportInternetException, WritesOnlyWhenEventLoggingIsOn) {
  ScopedProfile profile;
  TempDir dir;
  profile->WriteString("Settings", "logEventsPath", dir.path());

  ReportInternetException(7, "refused");
  EXPECT_TRUE(testing::FilesIn(dir.path()).empty());

  profile->WriteInt("Settings", "logEvents", 1);
  ReportInternetException(7, "refused");
  auto files = testing::FilesIn(dir.path());
  ASSERT_EQ(files.size(), 1u);
  std::string text = testing::ReadWhole(dir / files[0]);
  EXPECT_NE(text.find(" GMT, CLIENT ERROR: WinInet error #7, refused\r\n"), std::string::npos);
}

TEST(EndpointUrl, JoinsTheConfiguredBaseAndThePath) {
  ScopedProfile profile;
  profile->WriteString("Endpoints", "google", "https://api.example:443");
  profile->WriteString("Endpoints", "local", "http://127.0.0.1:8080/");
  struct Case {
    Endpoint endpoint;
    const char* path;
    std::string url;
  };
  const Case cases[] = {
      {{"google", Scheme::kHttps}, "/api/v1?x=1", "https://api.example:443/api/v1?x=1"},
      {{"local", Scheme::kHttp}, "/x", "http://127.0.0.1:8080/x"},
      {{"local", Scheme::kHttp}, "y", "http://127.0.0.1:8080/y"},
      {{"local", Scheme::kHttp}, "", "http://127.0.0.1:8080"},
      {{"missing", Scheme::kHttps}, "/x", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EndpointUrl(c.endpoint, c.path), c.url) << c.endpoint.key << c.path;
  // Names inside documents are https whatever the scheme the host is reached by.
  EXPECT_EQ(EndpointName({"local", Scheme::kHttps}, "https", "/ns"), "https://127.0.0.1:8080/ns");
  EXPECT_EQ(EndpointName({"google", Scheme::kHttps}, "http", "/ns"), "http://api.example:443/ns");
  EXPECT_EQ(EndpointName({"missing", Scheme::kHttps}, "https", "/ns"), "/ns");

  FakeItem item;
  EXPECT_EQ(SendEngineRequest(item, Get(EndpointUrl({"missing", Scheme::kHttp}, "/x")), nullptr), 0);
  EXPECT_EQ(item.status, texts::kCouldNotConnect);
}

TEST(EndpointUrl, AHostConfiguredWithAnotherSchemeThanItsEngineSpeaksIsRefused) {
  ScopedProfile profile;
  FakeServer plain;
  plain.On("GET", "/x", Xml("<ok/>"));
  struct Case {
    const char* base;
    Scheme scheme;
    bool allowPlainHttp;
    const char* refusal;  // null: sent
  };
  const std::string base = plain.BaseUrl();
  const std::string upper = "HTTP://127.0.0.1:" + std::to_string(plain.Port());
  const Case cases[] = {
      {base.c_str(), Scheme::kHttps, false, "Error: Endpoints/engine must be an https address."},
      {base.c_str(), Scheme::kHttps, true, nullptr},
      {upper.c_str(), Scheme::kHttp, false, nullptr},
      {"https://127.0.0.1:1", Scheme::kHttp, true, "Error: Endpoints/engine must be an http address."},
      {"127.0.0.1:1", Scheme::kHttps, true, "Error: Endpoints/engine must be an https address."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    profile->WriteString("Endpoints", "engine", c.base);
    profile->WriteInt("Endpoints", "allowPlainHttp", c.allowPlainHttp ? 1 : 0);
    plain.ClearRequests();
    FakeItem item;
    // A caller that appends to the address does not change the refusal.
    const int result =
        SendEngineRequest(item, Get(EndpointUrl({"engine", c.scheme}, "") + "/x?y=1"), nullptr);
    if (c.refusal) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(item.status, c.refusal);
      EXPECT_TRUE(plain.Requests().empty());
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(plain.Requests().size(), 1u);
    }
  }
}

}  // namespace
}  // namespace halvory
