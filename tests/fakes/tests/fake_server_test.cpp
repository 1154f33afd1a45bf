#include "tests/fakes/fake_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/profile.h"
#include "tests/fakes/engine_fakes.h"
#include "tests/support/common.h"

namespace halvory::fakes {
namespace {

using namespace std::chrono_literals;
using Params = std::multimap<std::string, std::string>;

using test_support::TempDir;

// What a client reading a reply to the end sees: the bytes, then either the end of the
// stream (endError 0) or an error.
struct Exchange {
  int connectError = 0;
  std::string bytes;
  int endError = 0;

  int Status() const { return bytes.size() > 12 ? std::atoi(bytes.c_str() + 9) : 0; }
  std::string Body() const {
    size_t end = bytes.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : bytes.substr(end + 4);
  }
  size_t ContentLength() const {
    size_t at = bytes.find("Content-Length: ");
    return at == std::string::npos ? 0 : std::strtoul(bytes.c_str() + at + 16, nullptr, 10);
  }
};

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

int PortOf(int fd, int (*get)(int, sockaddr*, socklen_t*)) {
  sockaddr_in addr{};
  socklen_t size = sizeof addr;
  return get(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0 ? ntohs(addr.sin_port) : -1;
}

// A plain socket (`fd`, or a new one when -1), so that a close and a reset are told apart.
Exchange RawExchange(int port, const std::string& request, int fd = -1) {
  Exchange result;
  if (fd < 0) fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in addr = Loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    result.connectError = errno;
    ::close(fd);
    return result;
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      result.bytes.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      result.endError = errno;
      break;
    }
  }
  ::close(fd);
  return result;
}

Exchange Get(const FakeServer& server, const std::string& path) {
  return RawExchange(server.Port(), "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

TEST(FakeServer, RepliesAsScriptedAndCapturesRequestsExactly) {
  FakeServer server;
  server.On("POST", "/api/form", [](const CapturedRequest& request) {
    return ScriptedReply{201, "text/xml", "<b>" + request.Param("b") + "</b>", {{"X-Reply", "1"}}};
  });
  server.On("POST", "/api/bytes", ScriptedReply{});
  server.On("GET", "/static", ScriptedReply{200, "text/plain", "fixed", {}});
  httplib::Client client(server.BaseUrl());
  client.set_url_encode(false);

  auto form = client.Post("/api/form?q=%41b&k&q=2", {{"X-Trace", "Abc"}},
                          "a=1&b=x%20y+z&raw=%zz&=v&", "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 201);
  EXPECT_EQ(form->body, "<b>x y z</b>");
  EXPECT_EQ(form->get_header_value("X-Reply"), "1");

  const std::string bytes("<x>\0\r\n\xff\0</x>", 11);
  ASSERT_TRUE(client.Post("/api/bytes", bytes, "application/octet-stream"));
  auto fixed = client.Get("/static");
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->body, "fixed");
  auto missing = client.Get("/nowhere");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_FALSE(missing->body.empty());

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  const CapturedRequest& first = requests[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.path, "/api/form");
  EXPECT_EQ(first.query, "q=%41b&k&q=2");
  EXPECT_EQ(first.Header("x-trace"), "Abc");
  EXPECT_EQ(first.headers.count("remote_addr"), 0u);
  EXPECT_EQ(first.body, "a=1&b=x%20y+z&raw=%zz&=v&");
  EXPECT_EQ(first.params, (Params{{"", "v"},
                                  {"a", "1"},
                                  {"b", "x y z"},
                                  {"k", ""},
                                  {"q", "Ab"},
                                  {"q", "2"},
                                  {"raw", "%zz"}}));
  EXPECT_EQ(requests[1].body, bytes);
  EXPECT_TRUE(requests[1].params.empty());
  EXPECT_EQ(requests[3].path, "/nowhere");

  server.ClearRequests();
  EXPECT_TRUE(server.Requests().empty());
}

TEST(FakeServer, RoutesSoapPostsByActionBeforePlainPosts) {
  FakeServer server;
  auto reply = [](std::string body) {
    return [body](const CapturedRequest&) { return ScriptedReply{200, "text/xml", body, {}}; };
  };
  server.OnSoap("/soap", "urn:x/GetBids", reply("get"));
  server.OnSoap("/soap", "", reply("empty"));
  server.On("POST", "/soap", reply("plain"));
  struct Case {
    std::optional<std::string> soapAction;
    std::string routedTo;
  };
  const Case cases[] = {
      {"\"urn:x/GetBids\"", "get"}, {"urn:x/GetBids", "get"}, {"\"\"", "empty"},
      {"\"urn:x/Other\"", "plain"}, {std::nullopt, "plain"},
  };
  httplib::Client client(server.BaseUrl());
  for (const Case& c : cases) {
    httplib::Headers headers;
    if (c.soapAction) headers.emplace("SOAPAction", *c.soapAction);
    auto result = client.Post("/soap", headers, "<Envelope/>", "text/xml");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, c.routedTo) << c.soapAction.value_or("(no header)");
  }
}

TEST(FakeServerFault, EachFaultIsSeenByTheClient) {
  const std::string reply = "<?xml version=\"1.0\"?><reply><bid>0.50</bid></reply>";
  struct Case {
    Fault fault;
    int status;
    bool wholeBody;
    int endError;
    std::function<bool(const std::string& body)> bodyOk;
  };
  auto isReply = [&](const std::string& body) { return body == reply; };
  auto startsReply = [&](const std::string& body) { return reply.starts_with(body); };
  const Case cases[] = {
      {Fault::None, 200, true, 0, isReply},
      {Fault::Delay, 200, true, 0, isReply},
      {Fault::Http500, 500, true, 0,
       [](const std::string& body) { return body.find("<html>") != std::string::npos; }},
      {Fault::Garbage, 200, true, 0,
       [&](const std::string& body) { return !body.empty() && body.front() != '<'; }},
      {Fault::TruncatedBody, 200, false, 0, startsReply},
      {Fault::ResetMidBody, 200, false, ECONNRESET, startsReply},
  };
  FakeServer server;
  server.On("GET", "/reply", ScriptedReply{200, "text/xml", reply, {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    const auto delay = c.fault == Fault::Delay ? 100ms : 0ms;
    server.SetFault(c.fault, delay);
    server.ClearRequests();
    const auto start = std::chrono::steady_clock::now();
    Exchange exchange = Get(server, "/reply");
    EXPECT_GE(std::chrono::steady_clock::now() - start, delay);
    EXPECT_EQ(exchange.connectError, 0);
    EXPECT_EQ(exchange.Status(), c.status);
    const std::string body = exchange.Body();
    EXPECT_EQ(body.size() == exchange.ContentLength(), c.wholeBody) << exchange.bytes;
    EXPECT_TRUE(c.bodyOk(body)) << exchange.bytes;
    EXPECT_EQ(exchange.endError, c.endError);
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

// The descriptor of the TCP connection from 127.0.0.1:peerPort to 127.0.0.1:localPort that
// this process holds; -1 when there is none.
int ConnectionDescriptor(int localPort, int peerPort) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const int fd = static_cast<int>(std::strtol(entry->d_name, &end, 10));
    if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
    int type = 0;
    socklen_t size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM &&
        PortOf(fd, ::getsockname) == localPort && PortOf(fd, ::getpeername) == peerPort) {
      found = fd;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// The reset cuts the connection it serves and touches no descriptor it does not hold, even
// one whose ports are those of the connection: here a UDP socket on the server's port,
// connected to the client's port, with copies on both sides of the connection's number
// whatever numbers the kernel hands out, so that a search that took the first or the last
// match would meet one: below, in descriptor 0 (standard input, put back after), the
// lowest number there is; above, once the connection exists (the handler runs while the
// library holds it), in a number above the connection's.
TEST(FakeServerFault, AResetCutsItsOwnConnectionAndNoOtherDescriptor) {
  const std::string reply = "<?xml version=\"1.0\"?><reply><bid>0.50</bid></reply>";
  FakeServer server;
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in any = Loopback(0);
  ASSERT_EQ(::bind(client, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  const int clientPort = PortOf(client, ::getsockname);
  const int decoy = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in serverEnd = Loopback(server.Port());
  const sockaddr_in clientEnd = Loopback(clientPort);
  ASSERT_EQ(::bind(decoy, reinterpret_cast<const sockaddr*>(&serverEnd), sizeof serverEnd), 0);
  ASSERT_EQ(::connect(decoy, reinterpret_cast<const sockaddr*>(&clientEnd), sizeof clientEnd), 0);
  const int input = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
  ASSERT_EQ(::dup2(decoy, 0), 0);
  struct PutBack {
    int input;
    ~PutBack() {
      ::dup2(input, 0);
      ::close(input);
    }
  } putBack{input};

  int connection = -1;
  int above = -1;
  const int port = server.Port();
  server.On("GET", "/reset", [&](const CapturedRequest&) {
    connection = ConnectionDescriptor(port, clientPort);
    if (connection >= 0) above = ::fcntl(decoy, F_DUPFD_CLOEXEC, connection + 1);
    return ScriptedReply{200, "text/xml", reply, {}, true};
  });
  Exchange exchange =
      RawExchange(server.Port(), "GET /reset HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", client);
  ASSERT_GT(connection, 0);
  ASSERT_GT(above, connection);

  EXPECT_EQ(exchange.Status(), 200);
  EXPECT_TRUE(reply.starts_with(exchange.Body())) << exchange.bytes;
  EXPECT_LT(exchange.Body().size(), reply.size());
  EXPECT_EQ(exchange.endError, ECONNRESET);
  for (const int d : {0, decoy, above}) {
    EXPECT_EQ(PortOf(d, ::getsockname), server.Port()) << d;
    EXPECT_EQ(PortOf(d, ::getpeername), clientPort) << d;
  }
  ::close(above);
  ::close(decoy);
}

TEST(FakeServerFault, RefuseClosesThePortUntilTheFaultIsLifted) {
  FakeServer server;
  server.On("GET", "/reply", ScriptedReply{200, "text/xml", "<ok/>", {}});
  const int port = server.Port();
  server.SetFault(Fault::Refuse);
  EXPECT_EQ(Get(server, "/reply").connectError, ECONNREFUSED);
  server.SetFault(Fault::None);
  EXPECT_EQ(server.Port(), port);
  Exchange exchange = Get(server, "/reply");
  EXPECT_EQ(exchange.Status(), 200);
  EXPECT_EQ(exchange.Body(), "<ok/>");
  EXPECT_EQ(server.Requests().size(), 1u);
}

// A delayed request must not hold up the end of the server (this test would hang).
TEST(FakeServerFault, StoppingCutsADelayShort) {
  auto server = std::make_unique<FakeServer>();
  server->SetFault(Fault::Delay, std::chrono::minutes(10));
  const int port = server->Port();
  std::thread client([port] { RawExchange(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"); });
  while (server->Requests().empty()) std::this_thread::sleep_for(1ms);
  server.reset();
  client.join();
}

// A client that a loaded machine holds back longer than the library's own limits: over a
// connection it made at once, it sends `parts` one after the other with `pause` between
// them (an empty one sends nothing: the pause alone), through TLS when `tls` (with no check
// of the server's certificate, the handshake just before the first part that is not
// empty), and reads the reply to the end. What it read.
std::string HeldBackExchange(int port, const std::vector<std::string>& parts,
                             std::chrono::seconds pause, bool tls) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in addr = Loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "";
  }
  SSL_CTX* context = tls ? SSL_CTX_new(TLS_client_method()) : nullptr;
  SSL* ssl = context ? SSL_new(context) : nullptr;
  bool sent = !tls || (ssl && SSL_set_fd(ssl, fd) == 1);
  bool shaken = false;
  for (size_t i = 0; sent && i < parts.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(pause);
    const std::string& part = parts[i];
    if (part.empty()) continue;
    if (tls && !shaken) sent = shaken = SSL_connect(ssl) == 1;
    if (sent)
      sent = tls ? SSL_write(ssl, part.data(), static_cast<int>(part.size())) > 0
                 : ::send(fd, part.data(), part.size(), MSG_NOSIGNAL) ==
                       static_cast<ssize_t>(part.size());
  }
  std::string bytes;
  char buffer[4096];
  for (long n = 1; sent && n > 0;) {
    n = tls ? SSL_read(ssl, buffer, sizeof buffer) : ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0)
      bytes.append(buffer, static_cast<size_t>(n));
    else if (!tls && n < 0 && errno == EINTR)
      n = 1;
  }
  if (ssl) SSL_free(ssl);
  if (context) SSL_CTX_free(context);
  ::close(fd);
  return bytes;
}

// However long a client takes, the server waits for it: a client held back before its
// request (the first on a kept connection too), halfway through it, or before its TLS
// handshake is answered. The pause is the slow client, longer than the library's own
// limits; the server's answer does not depend on it.
TEST(FakeServer, AnswersAClientHeldBackPastTheLibrarysLimits) {
  TempDir dir;
  const TestCertificates certificates = MakeTestCertificates(dir.path() + "/certs");
  FakeServer plain;
  FakeServer kept(Connections::kKeptAlive);
  FakeServer secure(certificates);
  for (FakeServer* server : {&plain, &kept, &secure})
    server->On("GET", "/late", ScriptedReply{200, "text/xml", "<late/>", {}});
  const auto pause = std::chrono::seconds(
      std::max(CPPHTTPLIB_READ_TIMEOUT_SECOND, CPPHTTPLIB_KEEPALIVE_TIMEOUT_SECOND) + 1);
  const std::string request = "GET /late HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const struct Case {
    const char* name;
    FakeServer* server;
    std::vector<std::string> parts;
  } cases[] = {
      {"the request late", &plain, {"", request}},
      {"the request halfway", &plain, {request.substr(0, 12), request.substr(12)}},
      {"the first request late on a kept connection", &kept, {"", request}},
      {"the TLS handshake late", &secure, {"", request}},
  };
  // Side by side, so that the pauses run at once.
  std::vector<std::string> read(std::size(cases));
  std::vector<std::thread> clients;
  for (size_t i = 0; i < std::size(cases); ++i)
    clients.emplace_back([&, i] {
      read[i] = HeldBackExchange(cases[i].server->Port(), cases[i].parts, pause,
                                 cases[i].server == &secure);
    });
  for (std::thread& client : clients) client.join();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    Exchange exchange;
    exchange.bytes = read[i];
    EXPECT_EQ(exchange.Status(), 200) << read[i];
    EXPECT_EQ(exchange.Body(), "<late/>");
  }
  EXPECT_EQ(plain.Requests().size(), 2u);
  EXPECT_EQ(kept.Requests().size(), 1u);
  EXPECT_EQ(secure.Requests().size(), 1u);
}

// A client that connected and sent nothing does not hold up the end of the server, plain or
// over TLS (this test would hang): the server closes its connection.
TEST(FakeServer, StoppingEndsTheWaitForASilentClient) {
  TempDir dir;
  const TestCertificates certificates = MakeTestCertificates(dir.path() + "/certs");
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    auto server = tls ? std::make_unique<FakeServer>(certificates) : std::make_unique<FakeServer>();
    const int port = server->Port();
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = Loopback(port);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    // Until the server has taken the connection.
    const int clientPort = PortOf(client, ::getsockname);
    while (ConnectionDescriptor(port, clientPort) < 0) std::this_thread::sleep_for(1ms);
    server.reset();
    // To the end of the stream (over TLS after the server's alert).
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
    }
    EXPECT_EQ(n, 0);
    ::close(client);
  }
}

TEST(FakeServerHttps, ServesWithACertificateFromTheTestCa) {
  TempDir dir;
  const TestCertificates certificates = MakeTestCertificates(dir.path() + "/certs");
  FakeServer server(certificates);
  server.On("GET", "/secure", ScriptedReply{200, "text/xml", "<secure/>", {}});
  EXPECT_EQ(server.BaseUrl(), "https://127.0.0.1:" + std::to_string(server.Port()));

  httplib::SSLClient trusting("127.0.0.1", server.Port());
  trusting.set_ca_cert_path(certificates.caFile);
  trusting.enable_server_certificate_verification(true);
  auto result = trusting.Get("/secure");
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->body, "<secure/>");

  httplib::SSLClient stranger("127.0.0.1", server.Port());
  stranger.enable_server_certificate_verification(true);
  auto refused = stranger.Get("/secure");
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(EngineFakes, StartPointsEveryHostKeyAtAServerOfItsScheme) {
  auto answering = [](std::string name) {
    return [name](FakeServer& server) {
      server.On("GET", "/who", ScriptedReply{200, "text/plain", name, {}});
    };
  };
  const std::vector<EngineFake> engines = {
      {"alpha", {{"alpha.example", false}, {"api.alpha.example", false}}, answering("alpha")},
      {"beta", {{"xml.beta.example", true}, {"beta.example", false}}, answering("beta")},
  };
  TempDir dir;
  const TestCertificates certificates = MakeTestCertificates(dir.path() + "/certs");
  platform::MemoryProfile profile;
  auto running = StartEngineFakes(engines, profile, certificates);
  ASSERT_EQ(running.size(), 2u);
  EXPECT_EQ(running[0].otherServer, nullptr);
  ASSERT_NE(running[1].otherServer, nullptr);
  EXPECT_EQ(running[1].server->BaseUrl().rfind("https://", 0), 0u);
  EXPECT_EQ(running[1].otherServer->BaseUrl().rfind("http://", 0), 0u);
  EXPECT_EQ(profile.GetString("Settings", "extraCaFile", ""), certificates.caFile);
  for (const auto& engine : running) {
    for (const FakeHost& host : engine.fake.hosts) {
      const std::string url = profile.GetString(kEndpointsSection, host.key, "");
      EXPECT_EQ(url, engine.ServerOf(host.key).BaseUrl()) << host.key;
      EXPECT_EQ(url.rfind(host.https ? "https://" : "http://", 0), 0u) << url;
      httplib::Client client(url);
      client.set_ca_cert_path(certificates.caFile);
      client.enable_server_certificate_verification(true);
      auto result = client.Get("/who");
      ASSERT_TRUE(result) << host.key;
      EXPECT_EQ(result->body, engine.fake.name);
    }
  }
}

TEST(EngineFakes, EachRegisteredFakeIsCompleteAndOwnsItsHostKeys) {
  std::set<std::string> names;
  std::set<std::string> keys;
  for (const EngineFake& fake : EngineFakes()) {
    EXPECT_FALSE(fake.name.empty());
    EXPECT_TRUE(names.insert(fake.name).second) << fake.name;
    EXPECT_TRUE(fake.install) << fake.name;
    EXPECT_FALSE(fake.hosts.empty()) << fake.name;
    for (const auto& host : fake.hosts) EXPECT_TRUE(keys.insert(host.key).second) << host.key;
    EXPECT_EQ(FindEngineFake(fake.name), &fake);
  }
  EXPECT_EQ(FindEngineFake("no such engine"), nullptr);
}

}  // namespace
}  // namespace halvory::fakes
