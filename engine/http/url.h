#pragma once
// What the request routine reads of a URL: its origin (scheme, host, port) as the transfer
// library reads it, whether it is one a request may go to, and the rule a redirect from
// one URL to another follows.

#include <functional>
#include <string>

namespace halvory {

// Scheme, host and port of an absolute URL as the transfer library reads it, in lower
// case, the port filled in from the scheme; empty parts when it does not read as one.
// `userInfo` says a user name or password stands before the host. Two origins are the
// same when scheme, host and port are.
struct UrlOrigin {
  std::string scheme;
  std::string host;
  std::string port;
  bool userInfo = false;
  bool operator==(const UrlOrigin& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
  }
};
UrlOrigin OriginOf(const std::string& url);

// Whether `host` is `allowedHost` or lies under its domain (the host without its first
// label, when two labels or more remain); names compare without regard to case, and an
// address allows only itself.
bool HostUnderDomainOf(const std::string& host, const std::string& allowedHost);

// A rule for HttpRequest::redirectRefusal: redirects go only to `url`'s own host or to a
// host under its domain.
std::function<std::string(const std::string& url)> RedirectWithinDomainOf(const std::string& url);

namespace http {

// The host of an http or https URL; `usable` false for any other URL.
struct UrlParts {
  bool usable = false;
  std::string scheme;  // in lower case; empty when the URL does not read
  std::string host;
};

// The parts of the URL of the thread's request: the request routine checks it, and the
// session names its host. The last URL asked for is kept, so one request splits it once.
const UrlParts& PartsOf(const std::string& url);
// The host a request to `url` goes to, for the status trace.
std::string HostOf(const std::string& url);

// The most redirects one request follows; a request that changes something at the engine
// follows one at most, so it reaches the engine's host at most twice.
inline constexpr long kMaxRedirects = 10;
inline constexpr long kMaxChangeRedirects = 1;

bool IsRedirect(long status);

// Why the transfer must not follow a redirect from `from` to `to`; "" when it may.
// A request that began on https stays on https; one that carries a body or header lines
// of its own (a password, a session, a signed document) never goes to another origin.
std::string RedirectRefusal(bool httpsOnly, bool carriesOwnData, const std::string& from,
                            const std::string& to);

}  // namespace http
}  // namespace halvory
