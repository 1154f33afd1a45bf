/*
 * Provides pure helpers for the query markets: path builders that percent-encode each value
 * through Bump::UrlEncode, and readers that turn XML replies into plain structs. The search reader
 * keeps each result's URL text inside the result list itself. The keyword page reader takes the
 * paging marker from the Response element and keywords from each Campaign.
 */
#include "adapters/europe/espotting_asp.h"

#include "adapters/europe/espotting_soap.h"
#include "engine/bump.h"
#include "platform/numbers.h"

namespace halvory::espotting {
namespace {

std::string Encode(const std::string& value) {
  return Bump::UrlEncode(value);
}

// The credential fields are written in the order PartnerId, AdvertiserId, Password.
std::string CredentialFields(const QueryValues& v) {
  return "PartnerId=" + Encode(v.partnerId) + "&AdvertiserId=" + Encode(v.advertiserId) +
         "&Password=" + Encode(v.password);
}

}  // namespace

// Always asks for page 1 of 40 hits. For example, keyword "shoes" in "se" gives a path starting
// "/se/search/xml/results.asp?noadult=0&keyword=shoes".
std::string SearchPath(const QueryValues& v) {
  return "/" + v.country + "/search/xml/results.asp?noadult=0&keyword=" + Encode(v.keyword) +
         "&PartnerId=" + Encode(v.partnerId) + "&hits=40&page=1";
}

// The listing is named by its target URL (keywordId) in the URL field. The bid is written through
// CentsText, so 125 cents goes out as "1.25".
std::string ChangeBidPath(const QueryValues& v) {
  return "/" + v.country + "/change_bid.asp?" + CredentialFields(v) + "&URL=" + Encode(v.keywordId) +
         "&Bid=" + CentsText(v.bidCents) + "&keyword=" + Encode(v.keyword);
}

std::string KeywordPagePath(const QueryValues& v, bool firstPage, const std::string& marker) {
  return "/" + v.country + "/keywordRetrieval2.asp?" + CredentialFields(v) +
         (firstPage ? std::string("&Direction=0")
                    : "&Direction=1&MileStoneRecord=" + Encode(marker));
}

bool HasSearchResults(const XmlReply& reply) {
  return static_cast<bool>(reply.FirstElementByTagName("RESULT"));
}

// A RESULT without POS is skipped, as is one lacking a non-empty URL or COST child. A later URL or
// COST child replaces an earlier one. results.Keep stores the URL text in the list so the view
// stays valid as long as the list does.
void ReadSearchResults(const XmlReply& reply, ReplyList<SearchResult>& results) {
  results.clear();
  for (const XmlNode& result : reply.ElementsByTagName("RESULT")) {
    if (!result.HasAttribute("POS")) continue;
    bool hasUrl = false, hasCost = false;
    SearchResult entry;
    ReplyText url;
    entry.position = result.Attribute("POS").AsInt();
    for (XmlNode child = result.FirstChild(); child; child = child.NextSibling()) {
      if (!child.IsElement() || !child.FirstChild()) continue;
      const std::string name = child.Name();
      if (name == "URL") {
        url = child.Text();
        hasUrl = true;
      } else if (name == "COST") {
        entry.cost = child.Text().AsDouble();
        hasCost = true;
      }
    }
    if (!hasUrl || !hasCost) continue;
    entry.url = results.Keep(url);
    results.push_back(entry);
  }
}

// An empty body counts as refused.
bool IsChangeAccepted(std::string_view body) {
  return !body.empty() && body[0] == '1';
}

// Without a Response element, everything stays at its default and hasResponse is false. A keyword
// sees only the DisplayURL and TargetURL that came before it in its own campaign, and the domain
// falls back to the target URL. When several Term parts exist, the last one wins.
KeywordPage ReadKeywordPage(const XmlReply& reply) {
  KeywordPage page;
  XmlNode response = reply.FirstElementByTagName("Response");
  if (!response) return page;
  page.hasResponse = true;
  if (response.HasAttribute("LastRecord"))
    page.marker = response.Attribute("LastRecord");
  else if (response.HasAttribute("MileStoneRecord"))
    page.marker = response.Attribute("MileStoneRecord");

  const XmlNodeList campaigns = reply.ElementsByTagName("Campaign");
  page.hasCampaigns = !campaigns.empty();
  for (const XmlNode& campaign : campaigns) {
    bool hasDisplay = false, hasTarget = false;
    ReplyText display, target;
    for (XmlNode child = campaign.FirstChild(); child; child = child.NextSibling()) {
      if (!child.IsElement()) continue;
      const std::string name = child.Name();
      if (name == "DisplayURL" && child.FirstChild()) {
        display = child.Text();
        hasDisplay = true;
      } else if (name == "TargetURL" && child.FirstChild()) {
        target = child.Text();
        hasTarget = true;
      } else if (name == "Keyword" && child.FirstChild()) {
        // A keyword counts once its campaign's target URL came before it.
        bool hasTerm = false;
        PageKeyword keyword;
        for (XmlNode part = child.FirstChild(); part; part = part.NextSibling()) {
          if (!part.IsElement() || part.Name() != "Term" || !part.FirstChild()) continue;
          keyword.term = part.Text();
          hasTerm = true;
        }
        if (!hasTarget || !hasTerm) continue;
        keyword.targetUrl = target;
        keyword.domain = hasDisplay ? display : target;
        keyword.hasBid = child.HasAttribute("bid");
        if (keyword.hasBid) keyword.bid = child.Attribute("bid").AsDouble();
        page.keywords.push_back(std::move(keyword));
      }
    }
  }
  return page;
}

}  // namespace halvory::espotting
