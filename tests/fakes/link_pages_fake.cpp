/*
 * Builds the fake that answers every link the program opens with a small local HTML page, and
 * writes each link's address into the profile's Links section. The install callback registers one
 * GET route for each distinct path in kLinkPages, with the query dropped. All routes share Page,
 * which echoes the requested address back, escaped. The route list and the settings list both come
 * from the same table.
 */
#include "tests/fakes/link_pages_fake.h"

#include <set>
#include <string>

#include "platform/xml_escape.h"

namespace halvory::fakes {
namespace {

// Each link's key in "Links" and its path and query on the page server: the sign-up
// pages carry the referral fields their engines read.
struct LinkPage {
  const char* key;
  const char* pathAndQuery;
};

// Some entries share a path once the query is dropped. "/" serves both the first About entry and
// "/?partner=halvory", and "/signup/" serves two sign-up links. LinkPagesFake routes each of these
// paths only once.
constexpr LinkPage kLinkPages[] = {
    // About.
    {"Product", "/halvory/"},
    {"Maker", "/"},
    // The keyword wizard's account link.
    {"GoogleMcc", "/apis/adwords/"},
    // Get Traffic, first page.
    {"MivaUS", "/promo/cobrand/signup.asp?webhostID=halvory&auth_token=hv01"},
    {"Kanoodle", "/util/init_refid.cool?refid=halvory"},
    {"Enhance", "/affiliates/a.asp?affiliate=halvory"},
    {"MivaEurope", "/Advertisers/List_Yoursite.asp?ReferralID=halvory&ReferralTypeID=1"},
    {"Yahoo", "/click-2310-10374812"},
    {"BrainFox", "/signup/?source=halvory"},
    {"SearchFeed", "/rd/rdPages/HalvoryAdv.jsp"},
    {"Xuppa", "/cgi-local/step1.cgi?status=newuser&link=halvory"},
    {"411web", "/?partner=halvory"},
    {"Purchase", "/download.html"},
    // Get Traffic, second page.
    {"7Search", "/scripts/referral/setadvreferrer.asp?affiliate=halvory"},
    {"Turbo10", "/cgi-bin/joinup1.cgi?partnerid=halvory.example"},
    {"Mirago", "/fsmanage/steps.asp?src=halvory"},
    {"QuePasa", "/signup/?referer=halvory"},
    {"Mamma", "/SignupBidSystem/promo_halvory.html?md=halvory"},
    {"Google", "/ads/"},
    {"LookSmart", "/halvory?synd=halvory"},
};

ScriptedReply Page(const CapturedRequest& request) {
  std::string address = request.path;
  // The query is added back so the page names the exact link that opened it. For example, path
  // "/signup/" and query "a=b" give "/signup/?a=b".
  if (!request.query.empty()) address += "?" + request.query;
  ScriptedReply reply;
  reply.contentType = "text/html; charset=utf-8";
  reply.body =
      "<!DOCTYPE html><html><head><title>Halvory sandbox page</title></head><body>"
      "<h1>Halvory sandbox page</h1><p>This local page stands in for " +
      platform::XmlEscape(address) + ".</p></body></html>";
  return reply;
}

}  // namespace

EngineFake LinkPagesFake() {
  EngineFake fake{"Links", {{"linkPages", false}}, [](FakeServer& server) {
                    std::set<std::string> paths;
                    for (const LinkPage& page : kLinkPages) {
                      const std::string pathAndQuery = page.pathAndQuery;
                      // For an entry with no query, find returns npos and substr keeps the whole
                      // string. So "/ads/" stays "/ads/", while "/?partner=x" becomes "/".
                      const std::string path = pathAndQuery.substr(0, pathAndQuery.find('?'));
                      // For a path that is already routed, insert's second is false, so links that
                      // share a path register it only once.
                      if (paths.insert(path).second) server.On("GET", path, &Page);
                    }
                  }};
  // The setting value keeps the full path and query, while the route was keyed on the path alone.
  for (const LinkPage& page : kLinkPages)
    fake.settings.push_back({kLinksSection, page.key, page.pathAndQuery, true});
  return fake;
}

}  // namespace halvory::fakes
