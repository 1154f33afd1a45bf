#pragma once
// Engine hosts. Where an engine is reached is configuration: profile section "Endpoints"
// holds one base URL per host key ("https://api.example:443"). What is not configuration
// is the scheme the engine speaks there: each host is an Endpoint row of its adapter,
// and a base whose scheme differs from the row's is refused, so a password meant for TLS
// never goes out in clear because of a setting. A developer's own fake may serve an
// https host over plain http when "Endpoints"/allowPlainHttp is 1.

#include <string>
#include <string_view>
#include <vector>

namespace halvory {

enum class Scheme { kHttp, kHttps };

struct Endpoint {
  std::string_view key;  // in profile section "Endpoints"
  Scheme scheme;         // what the engine speaks there
};

// The URL of an endpoint: its configured base followed by pathAndQuery.
// - No base configured: "", which a request refuses with "Error: Could not connect to SE.".
// - A base of another scheme than the row's: an address that no transfer can use and that
//   the request routine turns into the item's status text, such as
//   "Error: Endpoints/googleApi must be an https address." (see EndpointRefusalText).
std::string EndpointUrl(const Endpoint& endpoint, std::string_view pathAndQuery);

// While it lives, collects the keys of the endpoints that EndpointUrl found unset on this
// thread, so that a caller can tell the user which setting is missing. Probes nest; each
// sees the keys noted during its own life.
class MissingEndpointKeys {
 public:
  MissingEndpointKeys();
  ~MissingEndpointKeys();
  MissingEndpointKeys(const MissingEndpointKeys&) = delete;
  MissingEndpointKeys& operator=(const MissingEndpointKeys&) = delete;
  // In the order they were asked for, each once.
  const std::vector<std::string>& Keys() const { return keys_; }

 private:
  friend std::string EndpointUrl(const Endpoint&, std::string_view);
  void Note(std::string_view key);
  std::vector<std::string> keys_;
  MissingEndpointKeys* outer_;
};

// A name inside documents (a namespace, a schema location) made on the endpoint's
// configured host: "<scheme>://" + host (and port) + path, with the scheme the document
// fixes whatever the scheme the host is reached by ("https://api.example:8443/api/v5").
// Without a configured host: the path alone.
std::string EndpointName(const Endpoint& endpoint, std::string_view scheme,
                         std::string_view path);

// The status text carried by a URL that EndpointUrl refused; "" for any other URL.
std::string EndpointRefusalText(std::string_view url);

}  // namespace halvory
