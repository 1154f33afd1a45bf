/*
 * Reads URLs with the transfer library's URL parser. OriginOf gives the lower-cased scheme, host
 * and port, and the other functions build on it. HostUnderDomainOf backs the domain rule that
 * RedirectWithinDomainOf returns, while RedirectRefusal checks scheme and origin. SplitUrl rejects
 * a URL with no authority before parsing it, and PartsOf keeps the last result per thread, so one
 * request's repeated calls parse once.
 */
#include "engine/http/url.h"

#include <curl/curl.h>

#include <string_view>

#include "platform/text.h"

namespace halvory {

UrlOrigin OriginOf(const std::string& url) {
  UrlOrigin origin;
  CURLU* handle = curl_url();
  if (!handle) return origin;
  // Unsupported schemes still parse, so a redirect to one yields a scheme that RedirectRefusal can
  // name.
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    auto part = [&](CURLUPart which, unsigned flags) {
      char* text = nullptr;
      std::string value;
      if (curl_url_get(handle, which, &text, flags) == CURLUE_OK && text) value = text;
      curl_free(text);
      return platform::AsciiLower(value);
    };
    origin.scheme = part(CURLUPART_SCHEME, 0);
    origin.host = part(CURLUPART_HOST, 0);
    origin.port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    origin.userInfo = !part(CURLUPART_USER, 0).empty() || !part(CURLUPART_PASSWORD, 0).empty();
  }
  curl_url_cleanup(handle);
  return origin;
}

bool HostUnderDomainOf(const std::string& host, const std::string& allowedHost) {
  const std::string target = platform::AsciiLower(host);
  const std::string allowed = platform::AsciiLower(allowedHost);
  if (target.empty() || allowed.empty()) return false;
  if (target == allowed) return true;
  // An address ("127.0.0.1", "[::1]") has no domain.
  if (allowed.front() == '[' ||
      allowed.find_first_not_of("0123456789.") == std::string::npos)
    return false;
  // Example: allowed "api.example.com" gives the domain "example.com". "x.example.com" passes, but
  // "badexample.com" fails because the character before the domain must be a dot. Allowed
  // "example.com" leaves "com", which has no dot, so only the exact host matches.
  const size_t firstDot = allowed.find('.');
  if (firstDot == std::string::npos) return false;
  const std::string domain = allowed.substr(firstDot + 1);
  if (domain.find('.') == std::string::npos) return false;
  return target.size() > domain.size() + 1 &&
         target.compare(target.size() - domain.size(), domain.size(), domain) == 0 &&
         target[target.size() - domain.size() - 1] == '.';
}

std::function<std::string(const std::string& url)> RedirectWithinDomainOf(const std::string& url) {
  return [allowedHost = OriginOf(url).host](const std::string& to) -> std::string {
    const std::string host = OriginOf(to).host;
    // An empty string lets the redirect go ahead.
    if (HostUnderDomainOf(host, allowedHost)) return {};
    return "Redirect to a host outside " + allowedHost + " (" + host + ") refused";
  };
}

namespace http {
namespace {

UrlParts SplitUrl(const std::string& url) {
  UrlParts parts;
  // The transfer library reads "https:///path" as the host "path"; here it has none.
  auto authority = url.find("://");
  if (authority == std::string::npos || authority + 3 >= url.size() ||
      std::string_view("/?#").find(url[authority + 3]) != std::string_view::npos)
    return parts;
  UrlOrigin origin = OriginOf(url);
  parts.scheme = std::move(origin.scheme);
  parts.usable = (parts.scheme == "http" || parts.scheme == "https") && !origin.host.empty();
  if (parts.usable) parts.host = std::move(origin.host);
  return parts;
}

}  // namespace

const UrlParts& PartsOf(const std::string& url) {
  thread_local std::string lastUrl;
  thread_local UrlParts last;
  thread_local bool known = false;
  // The returned reference changes with the thread's next call for a different URL.
  if (!known || url != lastUrl) {
    last = SplitUrl(url);
    lastUrl = url;
    known = true;
  }
  return last;
}

std::string HostOf(const std::string& url) {
  const UrlParts& parts = PartsOf(url);
  // A non-http URL still gets its host from OriginOf, so the trace can name it.
  return parts.usable ? parts.host : OriginOf(url).host;
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string RedirectRefusal(bool httpsOnly, bool carriesOwnData, const std::string& from,
                            const std::string& to) {
  const UrlOrigin target = OriginOf(to);
  if (target.scheme != "http" && target.scheme != "https")
    return "Redirect to a URL that is not http or https refused";
  if (httpsOnly && target.scheme != "https")
    return "Redirect from https to " + target.scheme + "://" + target.host + " refused";
  // The ports are compared too, and userInfo is not.
  if (carriesOwnData && !(target == OriginOf(from)))
    return "Redirect to another host (" + target.scheme + "://" + target.host + ":" +
           target.port + ") refused: the request carries data of its own";
  return {};
}

}  // namespace http
}  // namespace halvory
