/*
 * Turns an endpoint's configured base from the profile into a request URL. When the base's scheme
 * differs from the row's, it returns a marker address instead, which EndpointRefusalText later
 * turns back into a status text. Probes form a per-thread stack: each constructor pushes itself,
 * each destructor pops, and a missing key is noted in every probe on the stack.
 */
#include "engine/http/endpoint.h"

#include <algorithm>

#include "platform/profile.h"
#include "platform/text.h"

namespace halvory {
namespace {

// The marker prefix. EndpointUrl writes it and EndpointRefusalText recognises it, so both must
// agree.
constexpr std::string_view kRefusedEndpoint = "refused-endpoint:";

// The configured base of an endpoint without trailing slashes, joined with a path.
std::string Joined(std::string base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!path.empty() && path.front() != '/') base += '/';
  base += path;
  return base;
}

std::string_view SchemeName(Scheme scheme) {
  return scheme == Scheme::kHttps ? "https" : "http";
}

// The innermost live probe on this thread. Probes must be destroyed in the reverse order of their
// construction for this to stay valid.
thread_local MissingEndpointKeys* innermostProbe = nullptr;

}  // namespace

MissingEndpointKeys::MissingEndpointKeys() : outer_(innermostProbe) {
  innermostProbe = this;
}

MissingEndpointKeys::~MissingEndpointKeys() {
  innermostProbe = outer_;
}

void MissingEndpointKeys::Note(std::string_view key) {
  // Walks the probe and every enclosing one, adding the key to each at most once.
  for (MissingEndpointKeys* probe = this; probe; probe = probe->outer_)
    if (std::find(probe->keys_.begin(), probe->keys_.end(), key) == probe->keys_.end())
      probe->keys_.emplace_back(key);
}

std::string EndpointUrl(const Endpoint& endpoint, std::string_view pathAndQuery) {
  platform::Profile& profile = platform::AppProfile();
  std::string base = profile.GetString("Endpoints", endpoint.key, "");
  if (base.empty()) {
    if (innermostProbe) innermostProbe->Note(endpoint.key);
    return {};
  }
  // Without "://" the whole base is taken as its scheme, which then fails the comparison below.
  const std::string scheme = platform::AsciiLower(base.substr(0, base.find("://")));
  const bool plainAllowed = endpoint.scheme == Scheme::kHttps && scheme == "http" &&
                            profile.GetInt("Endpoints", "allowPlainHttp", 0) == 1;
  if (scheme != SchemeName(endpoint.scheme) && !plainAllowed) {
    // "refused-endpoint:https:googleApi/path": what the text needs comes first, so a
    // caller that appends to the URL does not change it.
    return std::string(kRefusedEndpoint) + std::string(SchemeName(endpoint.scheme)) + ":" +
           std::string(endpoint.key) + std::string(pathAndQuery);
  }
  return Joined(std::move(base), pathAndQuery);
}

std::string EndpointName(const Endpoint& endpoint, std::string_view scheme,
                         std::string_view path) {
  const std::string base = platform::AppProfile().GetString("Endpoints", endpoint.key, "");
  std::string_view host = base;
  if (const size_t at = host.find("://"); at != std::string_view::npos) host.remove_prefix(at + 3);
  host = host.substr(0, host.find('/'));
  if (host.empty()) return std::string(path);
  std::string name(scheme);
  name.append("://").append(host).append(path);
  return name;
}

std::string EndpointRefusalText(std::string_view url) {
  if (url.substr(0, kRefusedEndpoint.size()) != kRefusedEndpoint) return {};
  url.remove_prefix(kRefusedEndpoint.size());
  const bool https = url.substr(0, 6) == "https:";
  // "http:" is five characters; min keeps a shorter remainder from overrunning.
  url.remove_prefix(https ? 6 : std::min<size_t>(5, url.size()));
  // With none of these characters, npos keeps the whole remainder as the key.
  const size_t keyEnd = url.find_first_of("/?#");
  return "Error: Endpoints/" + std::string(url.substr(0, keyEnd)) +
         (https ? " must be an https address." : " must be an http address.");
}

}  // namespace halvory
