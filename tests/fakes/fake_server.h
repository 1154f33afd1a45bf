#pragma once
// A scripted HTTP(S) server on 127.0.0.1 standing in for a search engine in tests and in
// halvory-fake-engines. Replies are scripted by method and path (and SOAPAction); every
// request is captured; fault modes imitate a broken engine.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace halvory::fakes {

struct CapturedRequest {
  std::string method;
  std::string path;                                  // without the query
  std::string query;                                 // raw, without '?'
  std::multimap<std::string, std::string> headers;   // names lower-cased
  std::string body;                                  // raw bytes
  std::multimap<std::string, std::string> params;    // decoded query and form fields
  std::string Header(const std::string& lowerName) const;  // first value or ""
  std::string Param(const std::string& name) const;        // first value or ""
};

struct ScriptedReply {
  int status = 200;
  std::string contentType = "text/xml";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

enum class Fault {
  None,
  Delay,          // wait `delay` before answering
  Refuse,         // stop listening: connections are refused
  ResetMidBody,   // send the headers and part of the body, then reset the connection
  TruncatedBody,  // announce a longer Content-Length than is sent, then close
  Http500,        // answer 500 with an HTML body
  Garbage,        // answer 200 with bytes that are not XML
};

struct TestCertificates {
  std::string dir;
  std::string caFile;    // PEM of the test CA; name it in Settings/extraCaFile
  std::string certFile;  // server certificate for 127.0.0.1 and localhost
  std::string keyFile;
};

// Makes a throw-away CA and a server certificate signed by it in `dir` with the openssl
// command. Throws std::runtime_error when openssl fails.
TestCertificates MakeTestCertificates(const std::string& dir);

class FakeServer {
 public:
  using Handler = std::function<ScriptedReply(const CapturedRequest&)>;

  // Plain HTTP; or HTTPS with the given certificates.
  FakeServer();
  explicit FakeServer(const TestCertificates& certificates);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int Port() const;
  std::string BaseUrl() const;  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"

  void On(const std::string& method, const std::string& path, Handler handler);
  void On(const std::string& method, const std::string& path, ScriptedReply reply);
  // A POST to `path` whose SOAPAction header (quotes stripped) equals `action`.
  void OnSoap(const std::string& path, const std::string& action, Handler handler);

  void SetFault(Fault fault, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

  std::vector<CapturedRequest> Requests() const;
  void ClearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace halvory::fakes
