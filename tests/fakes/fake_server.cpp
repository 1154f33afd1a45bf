#include "tests/fakes/fake_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <httplib.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "engine/http/limits.h"
#include "platform/numbers.h"
#include "platform/text.h"

extern char** environ;

namespace halvory::fakes {
namespace {

using namespace std::chrono_literals;

// Enough for every worker of the program hitting one engine at once, each on a kept
// connection (the throughput benchmark runs up to 128).
constexpr size_t kMaxThreads = 160;

// How long the server waits for a client's bytes: its TLS handshake and its request. The
// library's own limit of 5 s ended the exchanges of clients that a loaded machine held back
// that long, and the client saw a lost connection that its own time-out had not called
// for; the longest connection time-out the program can have lets the client's own time-out
// decide. Stopping does not wait for it (see StopListening).
const time_t kClientPatienceSeconds = SaneConnectionSeconds(LONG_MAX);

// Runs connections on threads started as they are needed, up to a limit; the library's own
// pool would start all of them up front for every server.
class GrowingPool : public httplib::TaskQueue {
 public:
  explicit GrowingPool(size_t maxThreads) : maxThreads_(maxThreads) {}

  void enqueue(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (jobs_.size() > idle_ && threads_.size() < maxThreads_)
      threads_.emplace_back([this] { Work(); });
    else
      wake_.notify_one();
  }

  void shutdown() override {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      shuttingDown_ = true;
      threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& thread : threads) thread.join();
  }

 private:
  void Work() {
    // A write to a connection the fake has reset (Fault::NoAnswer) fails with EPIPE on this
    // thread instead of ending the process: the library sends without MSG_NOSIGNAL.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return !jobs_.empty() || shuttingDown_; });
      --idle_;
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const size_t maxThreads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool shuttingDown_ = false;
};

// The library's server, serving on a socket made here: its own binds with SO_REUSEPORT,
// which lets another process on the machine share the port, and a backlog of 5.
template <class Base>
class Listener : public Base {
 public:
  using Base::Base;
  // Serves on `fd`, which is listening already, until stop(); stop() closes it.
  bool Serve(int fd) {
    this->svr_sock_ = fd;
    return this->listen_after_bind();
  }
};

// A TCP socket bound to 127.0.0.1:port (0: the system picks), not listening yet, so
// connections to it are refused. -1 when the port cannot be had.
int BindLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  // Rebinding after Refuse must get past the TIME_WAIT of connections closed earlier.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Accepted connections inherit it: the headers and the body go out as separate writes.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the end of `fd` that `get` reads (getsockname its own, getpeername its peer's) is
// 127.0.0.1:port.
bool IsLoopbackEnd(int fd, int port, int (*get)(int, sockaddr*, socklen_t*)) {
  sockaddr_storage addr{};
  socklen_t size = sizeof addr;
  if (get(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0 || addr.ss_family != AF_INET)
    return false;
  const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
  return ntohs(in.sin_port) == port && ntohl(in.sin_addr.s_addr) == INADDR_LOOPBACK;
}

int PortOf(const sockaddr_storage& addr) {
  return addr.ss_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port)
                                   : -1;
}

int LocalPort(int fd) {
  sockaddr_storage addr{};
  socklen_t size = sizeof addr;
  return ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0 ? PortOf(addr) : -1;
}

// Calls `each` with every connected TCP socket descriptor of the process whose own end is
// 127.0.0.1:localPort, until it returns false.
void ForEachStreamOn(int localPort, const std::function<bool(int)>& each) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const int fd = static_cast<int>(std::strtol(entry->d_name, &end, 10));
    if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
    int type = 0;
    socklen_t size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM ||
        !IsLoopbackEnd(fd, localPort, ::getsockname))
      continue;
    if (!each(fd)) break;
  }
  ::closedir(dir);
}

// A descriptor of the fake's own for the connection from 127.0.0.1:peerPort to
// 127.0.0.1:localPort that the calling thread serves; -1 if there is none. The library
// hands a handler no socket, but it holds that connection open on the thread serving it
// until the reply's writer returns, and only one connected TCP socket has those two ends:
// a descriptor of any other kind or with other ends is passed over, whatever its ports.
// The copy is made with fcntl, which ThreadSanitizer does not see: it sees neither the
// library's opening nor its closing of the descriptor (scripts/tsan.supp), and would take
// whatever later gets that number for a race with the fake's use of it.
int OwnCopyOfConnection(int localPort, int peerPort) {
  int copy = -1;
  ForEachStreamOn(localPort, [&](int fd) {
    if (!IsLoopbackEnd(fd, peerPort, ::getpeername)) return true;
    copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return false;
  });
  return copy;
}

// Ends the reading side of every connection the server on 127.0.0.1:localPort holds, so
// that a thread waiting there for a client's bytes sees the end of the stream at once; what
// the server writes still goes out. The library's descriptors stay open; the fake acts on
// copies of its own.
void EndReadingOfConnections(int localPort) {
  // A connected socket on the server's port: one the server accepted (a client's own
  // socket has the port at its peer's end).
  ForEachStreamOn(localPort, [localPort](int fd) {
    sockaddr_storage peer{};
    socklen_t peerSize = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) return true;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return true;
    // The copy may stand for another socket by now: its ends are checked again.
    if (IsLoopbackEnd(copy, localPort, ::getsockname) &&
        IsLoopbackEnd(copy, PortOf(peer), ::getpeername))
      ::shutdown(copy, SHUT_RD);
    ::close(copy);
    return true;
  });
}

// Aborts the connection the calling thread serves with a TCP reset once what was written has
// reached the peer (a reset throws away data not yet sent). The library's descriptor stays
// open for it; the fake acts on a copy of its own, closed when done.
void ResetConnection(int localPort, int peerPort) {
  const int fd = OwnCopyOfConnection(localPort, peerPort);
  if (fd < 0) return;
  // However long that takes: until nothing is unacknowledged or the connection has left
  // the established state.
  for (;;) {
    int unacknowledged = 0;
    if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) break;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        info.tcpi_state != TCP_ESTABLISHED)
      break;
    std::this_thread::sleep_for(1ms);
  }
  // Disconnecting an established TCP socket sends a reset.
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  ::connect(fd, &unspecified, sizeof unspecified);
  ::close(fd);
}

#if defined(__SANITIZE_THREAD__)
#define HALVORY_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HALVORY_THREAD_SANITIZER 1
#endif
#endif

// ThreadSanitizer is told to pass over every call the HTTP library makes (scripts/tsan.supp),
// its socket calls among them, so it does not see the order that a request and its reply
// give: what the client did before sending comes before the handler, and what the handler
// did comes before the client reads the reply. The sanitizer orders any socket write before
// a later socket read, so the server writes a byte to a loopback socket of its own and reads
// one back before and after each handler. Without the sanitizer this does nothing.
void MarkSocketOrder() {
#ifdef HALVORY_THREAD_SANITIZER
  static const int fd = [] {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (s >= 0 && (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                   ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &size) != 0 ||
                   ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)) {
      ::close(s);
      s = -1;
    }
    return s;
  }();
  // Every reader wrote its own byte first, so a byte is always there to read.
  char byte = 0;
  if (fd >= 0 && ::send(fd, &byte, 1, 0) == 1) ::recv(fd, &byte, 1, 0);
#endif
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         platform::AsciiEqualNoCase(text.substr(0, prefix.size()), prefix);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: '+' is a blank, "%XY" a byte; a '%' not followed by two hex digits
// stays as it is (some engines' clients do not encode what they send).
std::string FormDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

void AddFields(std::string_view text, std::multimap<std::string, std::string>& params) {
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view field = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (field.empty()) continue;
    size_t eq = field.find('=');
    if (eq == std::string_view::npos)
      params.emplace(FormDecode(field), "");
    else
      params.emplace(FormDecode(field.substr(0, eq)), FormDecode(field.substr(eq + 1)));
  }
}

// The server adds these to a request's headers; the client did not send them.
bool AddedByServer(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

CapturedRequest Capture(const httplib::Request& req) {
  CapturedRequest captured;
  captured.method = req.method;
  captured.version = req.version;
  size_t mark = req.target.find('?');
  captured.path = req.target.substr(0, mark);
  if (mark != std::string::npos) captured.query = req.target.substr(mark + 1);
  for (const auto& [name, value] : req.headers)
    if (!AddedByServer(name)) captured.headers.emplace(platform::AsciiLower(name), value);
  captured.body = req.body;
  captured.peerPort = req.remote_port;
  AddFields(captured.query, captured.params);
  if (StartsWithNoCase(captured.Header("content-type"), "application/x-www-form-urlencoded"))
    AddFields(captured.body, captured.params);
  return captured;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string SoapAction(std::string_view header) {
  header = Trim(header);
  if (header.size() >= 2 && header.front() == '"' && header.back() == '"')
    header = header.substr(1, header.size() - 2);
  return std::string(header);
}

const std::string& GarbageBytes() {
  static const std::string bytes = std::string("\xef\xbb\xbf}{ not XML at all \xff\xfe") +
                                   std::string(3, '\0') + "\x01\x02<</ garbage >>>";
  return bytes;
}

// A body to cut when the reply has almost none.
constexpr char kFillerBody[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><reply><filler>the rest never arrives"
    "</filler></reply>";

}  // namespace

std::string CapturedRequest::Header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

std::string CapturedRequest::Param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

struct FakeServer::Impl {
  std::string scheme;
  std::unique_ptr<httplib::Server> server;
  std::function<bool(int)> serve;  // the server's Listener::Serve
  std::thread thread;
  std::atomic<bool> serveReturned{false};
  int port = 0;
  int heldSocket = -1;  // keeps the port while refusing
  Connections connections = Connections::kOnePerRequest;

  std::mutex lifecycle;  // Start, stop and SetFault, one at a time

  mutable std::mutex mutex;  // everything below
  std::condition_variable wake;
  bool stopping = false;
  Fault fault = Fault::None;
  std::chrono::milliseconds delay{0};
  FakeServer::Picks picks;  // the requests that get pickedFault in place of fault
  Fault pickedFault = Fault::None;
  FakeServer::Picks answerPicks;  // the requests that get pickedAnswer
  ScriptedReply pickedAnswer;
  FakeServer::Rewrite rewrite;  // of every scripted reply's body
  std::map<std::pair<std::string, std::string>, Handler> routes;      // method, path
  std::map<std::pair<std::string, std::string>, Handler> soapRoutes;  // path, action
  std::vector<CapturedRequest> requests;

  template <class Server, class... Args>
  void Make(std::string schemeName, Connections connections, Args&&... args) {
    scheme = std::move(schemeName);
    this->connections = connections;
    auto listener = std::make_unique<Listener<Server>>(std::forward<Args>(args)...);
    if (!listener->is_valid())
      throw std::runtime_error("fake " + scheme + " server: cannot use the certificates");
    serve = [raw = listener.get()](int fd) { return raw->Serve(fd); };
    server = std::move(listener);
    server->new_task_queue = [] { return new GrowingPool(kMaxThreads); };
    server->set_read_timeout(kClientPatienceSeconds, 0);
    if (connections == Connections::kKeptAlive) {
      server->set_keep_alive_max_count(1000);
      server->set_keep_alive_timeout(0);  // the library's idle wait: one 10 ms look
    } else {
      server->set_keep_alive_max_count(1);
      // The wait for the connection's one request.
      server->set_keep_alive_timeout(kClientPatienceSeconds);
    }
    auto handle = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
    const std::string any = "[\\s\\S]*";
    server->Get(any, handle);
    server->Post(any, handle);
    server->Put(any, handle);
    server->Patch(any, handle);
    server->Delete(any, handle);
    server->Options(any, handle);
    int fd = BindLoopback(0);
    if (fd < 0) throw std::runtime_error("fake server: cannot bind 127.0.0.1");
    Listen(fd);
  }

  // Takes a bound socket, listens on it and serves it on a background thread.
  void Listen(int fd) {
    // A kept connection is closed when no request comes in the library's one idle look, and
    // that look is also the wait for its first request: a connection is taken only once the
    // first bytes of its request are there.
    const int patience = static_cast<int>(kClientPatienceSeconds);
    if (connections == Connections::kKeptAlive &&
        ::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &patience, sizeof patience) != 0) {
      ::close(fd);
      throw std::runtime_error("fake server: cannot defer taking connections");
    }
    if (::listen(fd, SOMAXCONN) != 0) {
      ::close(fd);
      throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
    }
    port = LocalPort(fd);
    serveReturned = false;
    thread = std::thread([this, fd] {
      serve(fd);
      serveReturned = true;
    });
    // stop() does nothing until the accept loop runs.
    while (!server->is_running() && !serveReturned) std::this_thread::sleep_for(100us);
  }

  void StopListening() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    server->stop();
    // The serving thread returns once every connection's thread has; one still waiting
    // for a client's bytes is told the client has gone (a connection accepted as the server
    // stopped may come after a first look).
    while (thread.joinable() && !serveReturned) {
      EndReadingOfConnections(port);
      std::this_thread::sleep_for(1ms);
    }
    if (thread.joinable()) thread.join();
    std::lock_guard lock(mutex);
    stopping = false;
  }

  Handler Route(const CapturedRequest& request) const {
    if (request.method == "POST") {
      auto action = request.headers.find("soapaction");
      if (action != request.headers.end()) {
        auto soap = soapRoutes.find({request.path, SoapAction(action->second)});
        if (soap != soapRoutes.end()) return soap->second;
      }
    }
    auto route = routes.find({request.method, request.path});
    // A path parameter (";jsessionid=...") takes the route of the path before it.
    if (route == routes.end() && request.path.find(';') != std::string::npos)
      route = routes.find({request.method, request.path.substr(0, request.path.find(';'))});
    return route == routes.end() ? Handler() : route->second;
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    MarkSocketOrder();
    CapturedRequest captured = Capture(req);
    Handler handler;
    FakeServer::Rewrite rewriteBody;
    Fault now;
    std::chrono::milliseconds pause;
    {
      std::unique_lock lock(mutex);
      requests.push_back(captured);
      handler = Route(captured);
      rewriteBody = rewrite;
      if (answerPicks && answerPicks(captured))
        handler = [reply = pickedAnswer](const CapturedRequest&) { return reply; };
      now = picks && picks(captured) ? pickedFault : fault;
      pause = delay;
      // Until the delay has passed, the server stops or the fault is lifted.
      if (now == Fault::Delay)
        wake.wait_for(lock, delay, [this] { return stopping || fault != Fault::Delay; });
    }
    if (now == Fault::NoAnswer) {
      // What the library then writes fails on the reset connection.
      ResetConnection(port, req.remote_port);
      return;
    }
    if (now == Fault::Drip) {
      Drip(res, pause);
      return;
    }
    if (now == Fault::Http500) {
      res.status = 500;
      res.set_content(
          "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal "
          "Server Error</h1><p>The server could not answer.</p></body></html>",
          "text/html");
      return;
    }
    if (now == Fault::Garbage) {
      res.status = 200;
      res.set_content(GarbageBytes(), "text/xml");
      return;
    }

    ScriptedReply reply;
    if (handler) {
      reply = handler(captured);
      MarkSocketOrder();
      if (rewriteBody) rewriteBody(reply.body);
    } else {
      reply.status = 404;
      reply.contentType = "text/plain";
      reply.body = "Nothing is scripted for " + captured.method + " " + captured.path + "\n";
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (now == Fault::TruncatedBody || now == Fault::ResetMidBody || reply.resetMidBody) {
      Cut(req, res, reply, now != Fault::TruncatedBody);
      return;
    }
    if (reply.contentType.empty())
      res.body = std::move(reply.body);
    else
      res.set_content(reply.body, reply.contentType);
  }

  // Announces a large body and sends two bytes of it every `pause` until the client
  // goes away or the server stops.
  void Drip(httplib::Response& res, std::chrono::milliseconds pause) {
    res.status = 200;
    res.set_content_provider(
        size_t{1} << 30, "text/xml", [this, pause](size_t, size_t, httplib::DataSink& sink) {
          if (!sink.write("<a", 2)) return false;
          std::unique_lock lock(mutex);
          return !wake.wait_for(lock, pause, [this] { return stopping; });
        });
  }

  // Announces the whole body, sends its first half, then fails the write: the library
  // closes the connection, or the connection is reset first.
  void Cut(const httplib::Request& req, httplib::Response& res, const ScriptedReply& reply,
           bool reset) {
    std::string body = reply.body.size() >= 2 ? reply.body : std::string(kFillerBody);
    size_t length = body.size();
    res.set_content_provider(length, reply.contentType.empty() ? "text/xml" : reply.contentType,
                             [body = std::move(body), reset, localPort = port,
                              peerPort = req.remote_port](size_t, size_t, httplib::DataSink& sink) {
                               sink.write(body.data(), body.size() / 2);
                               if (reset) ResetConnection(localPort, peerPort);
                               return false;
                             });
  }
};

FakeServer::FakeServer() : FakeServer(Connections::kOnePerRequest) {}

FakeServer::FakeServer(Connections connections) : impl_(std::make_unique<Impl>()) {
  impl_->Make<httplib::Server>("http", connections);
}

FakeServer::FakeServer(const TestCertificates& certificates) : impl_(std::make_unique<Impl>()) {
  impl_->Make<httplib::SSLServer>("https", Connections::kOnePerRequest,
                                  certificates.certFile.c_str(), certificates.keyFile.c_str());
}

FakeServer::~FakeServer() {
  std::lock_guard life(impl_->lifecycle);
  if (impl_->heldSocket >= 0) ::close(impl_->heldSocket);
  if (impl_->thread.joinable()) impl_->StopListening();
}

int FakeServer::Port() const {
  return impl_->port;
}

std::string FakeServer::BaseUrl() const {
  return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port);
}

void FakeServer::On(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{method, path}] = std::move(handler);
}

void FakeServer::On(const std::string& method, const std::string& path, ScriptedReply reply) {
  On(method, path, [reply = std::move(reply)](const CapturedRequest&) { return reply; });
}

void FakeServer::OnSoap(const std::string& path, const std::string& action, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->soapRoutes[{path, action}] = std::move(handler);
}

void FakeServer::SetFault(Fault fault, std::chrono::milliseconds delay) {
  std::lock_guard life(impl_->lifecycle);
  bool refusing = !impl_->thread.joinable();
  if (fault != Fault::Refuse && refusing) {
    int fd = impl_->heldSocket >= 0 ? impl_->heldSocket : BindLoopback(impl_->port);
    impl_->heldSocket = -1;
    if (fd < 0)
      throw std::runtime_error("fake server: port " + std::to_string(impl_->port) +
                               " was taken while refusing");
    {
      std::lock_guard lock(impl_->mutex);
      impl_->fault = fault;
      impl_->delay = delay;
    }
    impl_->Listen(fd);
    return;
  }
  {
    std::lock_guard lock(impl_->mutex);
    impl_->fault = fault;
    impl_->delay = delay;
  }
  impl_->wake.notify_all();  // a delayed answer comes once the delay is lifted
  if (fault == Fault::Refuse && !refusing) {
    impl_->StopListening();
    // Held, not listening: connections are refused and nobody else gets the port.
    impl_->heldSocket = BindLoopback(impl_->port);
  }
}

void FakeServer::SetFaultFor(Picks picks, Fault fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->picks = std::move(picks);
  impl_->pickedFault = fault;
}

void FakeServer::AnswerFor(Picks picks, ScriptedReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->answerPicks = std::move(picks);
  impl_->pickedAnswer = std::move(reply);
}

void FakeServer::RewriteReplies(Rewrite rewrite) {
  std::lock_guard lock(impl_->mutex);
  impl_->rewrite = std::move(rewrite);
}

std::vector<CapturedRequest> FakeServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void FakeServer::ClearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs openssl with `args`, without a shell; its output goes to `logFile`.
void RunOpenssl(std::vector<std::string> args, const std::string& logFile) {
  args.insert(args.begin(), "openssl");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int error = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0)
    throw std::runtime_error(std::string("cannot run openssl: ") + std::strerror(error));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for openssl");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("openssl " + args[1] + " failed:\n" + ReadFile(logFile));
}

constexpr char kOpensslConfig[] = R"([req]
distinguished_name = dn
prompt = no

[dn]
CN = Halvory test CA

[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

}  // namespace

TestCertificates MakeTestCertificates(const std::string& dir) {
  std::filesystem::create_directories(dir);
  // The server's key lies here: the folder is the user's alone.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  TestCertificates certs;
  certs.dir = dir;
  certs.caFile = dir + "/ca.pem";
  certs.certFile = dir + "/server.pem";
  certs.keyFile = dir + "/server.key";
  const std::string caKey = dir + "/ca.key";
  const std::string request = dir + "/server.csr";
  const std::string config = dir + "/openssl.cnf";
  const std::string log = dir + "/openssl.log";
  {
    std::ofstream out(config, std::ios::trunc);
    out << kOpensslConfig;
    if (!out) throw std::runtime_error("cannot write " + config);
  }
  // A certificate must not repeat an issuer's serial number; a random one per CA.
  std::random_device random;
  const std::string serial =
      platform::Format("0x%08x%08x", random() & 0x7fffffffu, static_cast<unsigned>(random()));
  const std::vector<std::string> p256 = {"-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes"};

  std::vector<std::string> ca = {"req", "-x509", "-config", config, "-extensions", "ca"};
  ca.insert(ca.end(), p256.begin(), p256.end());
  ca.insert(ca.end(), {"-keyout", caKey, "-out", certs.caFile, "-days", "30", "-subj",
                       "/CN=Halvory test CA"});
  RunOpenssl(ca, log);

  std::vector<std::string> csr = {"req", "-new", "-config", config};
  csr.insert(csr.end(), p256.begin(), p256.end());
  csr.insert(csr.end(), {"-keyout", certs.keyFile, "-out", request, "-subj", "/CN=127.0.0.1"});
  RunOpenssl(csr, log);

  RunOpenssl(
      {"x509", "-req", "-in", request, "-CA", certs.caFile, "-CAkey", caKey, "-set_serial", serial,
       "-days", "30", "-extfile", config, "-extensions", "server", "-out", certs.certFile},
      log);
  // Nobody signs anything more with this CA: a profile that trusts it trusts only this
  // server certificate for 127.0.0.1 and localhost.
  std::filesystem::remove(caKey);
  return certs;
}

}  // namespace halvory::fakes
