#pragma once
// A scripted HTTP(S) server on 127.0.0.1 standing in for a search engine in tests and in
// halvory-fake-engines. Replies are scripted by method and path (and SOAPAction); every
// request is captured; fault modes imitate a broken engine.
//
// The server listens on a port the system picks, from before the constructor returns
// until the destructor. Each connection carries one request and is closed after the
// reply ("Connection: close"), so stopping never waits for idle clients; a server made
// with Connections::kKeptAlive keeps a connection for the requests that follow on it
// at once, as an engine does. However slow a client is (its TLS handshake, its request),
// the server waits for it, as long as the longest connection time-out the program can
// have; stopping ends that wait at once.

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
  std::string version;                              // "HTTP/1.1" or "HTTP/1.0"
  std::string path;                                 // without the query
  std::string query;                                // raw, without '?'
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;                                 // raw bytes
  // Decoded query fields, then decoded fields of an application/x-www-form-urlencoded body.
  std::multimap<std::string, std::string> params;
  int peerPort = 0;  // the client's port: requests over one connection share it
  std::string Header(const std::string& lowerName) const;  // first value or ""
  std::string Param(const std::string& name) const;        // first value or ""
};

struct ScriptedReply {
  int status = 200;
  std::string contentType = "text/xml";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Send the headers and the first half of the body, then reset the connection (as
  // Fault::ResetMidBody, for this reply alone).
  bool resetMidBody = false;
};

// A fault applies to every request, scripted or not, from the next request on; requests
// are still captured (except under Refuse, where none arrive).
enum class Fault {
  None,
  Delay,          // wait `delay`, or until the fault is changed, before answering
  Refuse,         // stop listening: connections are refused; the port stays held, and
                  // the next other fault (or None) listens on it again
  ResetMidBody,   // send the headers and the first half of the body, then reset the connection
  TruncatedBody,  // announce the whole body's Content-Length, send its first half, then close
  Http500,        // answer 500 with an HTML body
  Garbage,        // answer 200 with bytes that are not XML
  Drip,           // answer 200 and then two bytes of body every `delay`, never ending
  NoAnswer,       // take the request, then reset the connection before any byte of an answer
};

struct TestCertificates {
  std::string dir;
  std::string caFile;    // PEM of the test CA; name it in Settings/extraCaFile
  std::string certFile;  // server certificate for 127.0.0.1 and localhost
  std::string keyFile;
};

// Makes a throw-away CA and a server certificate signed by it in `dir` (made, or narrowed,
// to mode 0700) with the openssl command, then deletes the CA's key. Throws
// std::runtime_error when openssl fails.
TestCertificates MakeTestCertificates(const std::string& dir);

enum class Connections {
  kOnePerRequest,  // closed after the reply
  // Kept for further requests; one idle for about 10 ms is closed, so that stopping
  // still waits for no client.
  kKeptAlive,
};

class FakeServer {
 public:
  using Handler = std::function<ScriptedReply(const CapturedRequest&)>;

  // Plain HTTP; or HTTPS with the given certificates. Throw std::runtime_error when the
  // server cannot listen.
  FakeServer();
  explicit FakeServer(Connections connections);
  explicit FakeServer(const TestCertificates& certificates);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int Port() const;
  std::string BaseUrl() const;  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"

  // Scripts the reply to `method` on `path` (the path as sent, without the query); a later
  // call for the same route replaces the earlier one. A path with a parameter
  // ("/a/b.jhtml;jsessionid=X") that has no route of its own takes the route of the path
  // before the ';'. Unscripted routes answer 404.
  // Handlers run on the server's threads, several at once.
  void On(const std::string& method, const std::string& path, Handler handler);
  void On(const std::string& method, const std::string& path, ScriptedReply reply);
  // A POST to `path` whose SOAPAction header (quotes stripped) equals `action`; it is
  // chosen before a plain POST route. A POST without a SOAPAction header takes the plain
  // route only.
  void OnSoap(const std::string& path, const std::string& action, Handler handler);

  // Throws std::runtime_error when leaving Refuse finds its port taken by someone else.
  void SetFault(Fault fault, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // A fault of the answer alone (ResetMidBody, TruncatedBody, Http500, Garbage, NoAnswer)
  // for the requests `picks` chooses (the bid change among a run's requests, told by the
  // protocol), in place of the fault above; the others are answered as before. The
  // handler still runs for the cut ones, so the engine acts on the request. `picks` runs
  // under the server's lock and must not call the server. Null: none.
  using Picks = std::function<bool(const CapturedRequest&)>;
  void SetFaultFor(Picks picks, Fault fault);
  // The requests `picks` chooses are answered with `reply`, in place of their route's
  // handler (under a fault of SetFault as any reply). Null: none.
  void AnswerFor(Picks picks, ScriptedReply reply);
  // Every scripted reply's body goes out as `rewrite` leaves it, as from an engine that
  // sends other texts in the same replies (the bodies of the fault modes are left alone).
  // It runs on the server's threads, several at once, and must not call the server. Null:
  // none.
  using Rewrite = std::function<void(std::string& body)>;
  void RewriteReplies(Rewrite rewrite);

  std::vector<CapturedRequest> Requests() const;
  void ClearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace halvory::fakes
