#pragma once
// Helpers of the engine tests: a bid item stand-in, a scoped profile, a time zone,
// temporary folders, loopback servers (scripted HTTP/HTTPS and raw TCP) and throw-away
// certificates.

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/http_session.h"
#include "engine/request_owner.h"
#include "platform/profile.h"

namespace halvory::testing {

class FakeItem : public RequestOwner {
 public:
  bool IsStopped() const override { return stopped; }
  void SetStatusText(const std::string& text) override { status = text; }
  bool stopped = false;
  std::string status = "untouched";
};

// Installs an empty MemoryProfile and forgets the once-read connection time-out; both
// come back as they were at the end of the scope.
class ScopedProfile {
 public:
  ScopedProfile() : profile_(std::make_shared<platform::MemoryProfile>()) {
    previous_ = platform::SetAppProfile(profile_);
    ResetConnectionTimeoutForTests();
  }
  ~ScopedProfile() {
    platform::SetAppProfile(previous_);
    ResetConnectionTimeoutForTests();
  }
  platform::MemoryProfile& operator*() { return *profile_; }
  platform::MemoryProfile* operator->() { return profile_.get(); }

 private:
  std::shared_ptr<platform::MemoryProfile> profile_;
  std::shared_ptr<platform::Profile> previous_;
};

// Sets an environment variable for the life of the object (TZ is applied with tzset).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
    ::tzset();
  }
  ~ScopedEnv() {
    if (previous_)
      ::setenv(name_, previous_->c_str(), 1);
    else
      ::unsetenv(name_);
    ::tzset();
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvory-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    names.push_back(entry.path().filename().string());
  return names;
}

struct Certificates {
  std::string caFile;
  std::string certFile;
  std::string keyFile;
};

// A throw-away CA and a server certificate for 127.0.0.1 signed by it, made with the
// openssl command.
inline Certificates MakeCertificates(const std::string& dir) {
  Certificates c{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
  std::ofstream(dir + "/ext.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  std::string q = " 2>/dev/null";
  std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  std::string cmd = "cd '" + dir + "' && openssl req -x509" + ec +
                    " -keyout ca.key -out ca.pem -days 2 -subj /CN=HalvoryTestCA" + q +
                    " && openssl req" + ec + " -keyout server.key -out server.csr" +
                    " -subj /CN=127.0.0.1" + q +
                    " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key" +
                    " -CAcreateserial -out server.pem -days 2 -extfile ext.cnf" + q;
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl failed");
  return c;
}

// A scripted HTTP or HTTPS server on 127.0.0.1 with an OS-chosen port. Every request
// that reaches it is captured.
class LoopbackServer {
 public:
  LoopbackServer() : server_(std::make_unique<httplib::Server>()) { Start(); }
  explicit LoopbackServer(const Certificates& c)
      : server_(std::make_unique<httplib::SSLServer>(c.certFile.c_str(), c.keyFile.c_str())),
        scheme_("https") {
    Start();
  }
  ~LoopbackServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  // Serves `path` for GET or POST; each request is captured before the handler runs.
  void On(const std::string& method, const std::string& path, Handler handler) {
    auto captured = [this, handler](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(req);
      }
      handler(req, res);
    };
    if (method == "GET")
      server_->Get(path, captured);
    else
      server_->Post(path, captured);
  }
  void Reply(const std::string& method, const std::string& path, int status, std::string body,
             std::string contentType = "text/xml") {
    On(method, path, [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, contentType.c_str());
    });
  }
  int port() const { return port_; }
  std::string Url(const std::string& pathAndQuery) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
  }
  std::vector<httplib::Request> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("bind failed");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 5000 && !server_->is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_ = "http";
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<httplib::Request> requests_;
};

// Answers every connection on 127.0.0.1 with fixed raw bytes (possibly none) once the
// request head has arrived, then closes it.
class RawServer {
 public:
  explicit RawServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("raw server failed");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~RawServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      if (!answer_.empty()) send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      close(c);
    }
  }

  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A loopback port that nothing listens on.
inline int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// A moment of local time in the current TZ.
inline std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

}  // namespace halvory::testing
