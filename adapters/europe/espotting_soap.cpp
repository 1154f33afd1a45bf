/*
 * Builds the SOAP envelopes of the four operations and reads their replies into plain structs. It
 * also derives the site, public page and namespace URLs from the profile's Endpoints section.
 * Every envelope carries the advertiser and partner credentials in its header, with all values
 * XML-escaped. The readers use ChildTexts to index each element's child texts by name, then skip
 * records that lack a required field.
 */
#include "adapters/europe/espotting_soap.h"

#include <cstdlib>
#include <map>

#include "engine/listing_record.h"
#include "platform/numbers.h"
#include "platform/profile.h"
#include "platform/xml_escape.h"

namespace halvory::espotting {
namespace {

// The value is XML-escaped and quoted so it can stand as an xmlns attribute.
std::string Quoted(const std::string& apiNamespace) {
  return "\"" + platform::XmlEscape(apiNamespace) + "\"";
}

// The advertiser credential comes before the partner credential. `body` is inserted as given, so
// callers must escape any values inside it.
std::string Envelope(const std::string& apiNamespace, const Credentials& c,
                     const std::string& body) {
  const std::string ns = Quoted(apiNamespace);
  return "<soap:Envelope"
         " xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
         " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
         "<soap:Header>\n"
         "<AdvertiserCredential xmlns=" +
         ns + ">\n<Username>" + platform::XmlEscape(c.userName) + "</Username>\n<Password>" +
         platform::XmlEscape(c.password) +
         "</Password>\n</AdvertiserCredential>\n"
         "<PartnerCredential xmlns=" +
         ns + ">\n<Username>" + platform::XmlEscape(c.partnerUser) + "</Username>\n<Password>" +
         platform::XmlEscape(c.partnerPassword) +
         "</Password>\n</PartnerCredential>\n"
         "</soap:Header>"
         "<soap:Body>\n" +
         body + "</soap:Body>\n</soap:Envelope>";
}

// The texts of an element's child elements that have one, by name; a later child of a
// name replaces an earlier one.
std::map<std::string, ReplyText> ChildTexts(const XmlNode& element) {
  std::map<std::string, ReplyText> texts;
  for (XmlNode child = element.FirstChild(); child; child = child.NextSibling()) {
    if (!child.IsElement() || !child.FirstChild()) continue;
    texts[child.Name()] = child.Text();
  }
  return texts;
}

// The pointer points into `texts` and is valid only while that map lives.
const ReplyText* Find(const std::map<std::string, ReplyText>& texts, const char* name) {
  auto it = texts.find(name);
  return it == texts.end() ? nullptr : &it->second;
}

}  // namespace

std::string HostOf(const std::string& baseUrl) {
  size_t start = baseUrl.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  const size_t end = baseUrl.find_first_of("/?#", start);
  return baseUrl.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Returns the Endpoints profile value, or kDefaultSite when it is not set.
std::string SiteBaseUrl() {
  return platform::AppProfile().GetString("Endpoints", kSiteHostKey, kDefaultSite);
}

std::string PublicPageUrl(const std::string& path) {
  const std::string pages = platform::AppProfile().GetString("Endpoints", kSearchHostKey, "");
  return "http://" + HostOf(pages.empty() ? SiteBaseUrl() : pages) + path;
}

// The base URL's scheme and path are dropped; only its host is kept.
std::string ApiNamespace(const std::string& siteBaseUrl) {
  return "http://" + HostOf(siteBaseUrl) + kNamespacePath;
}

// The operation is joined to the namespace with '/', and no space follows the colon.
std::string SoapActionLine(const std::string& apiNamespace, const std::string& operation) {
  return "SOAPAction:" + apiNamespace + "/" + operation;
}

// Examples: 125 gives "1.25", 7 gives "0.07" and -5 gives "-0.05".
std::string CentsText(int cents) {
  const char* sign = cents < 0 ? "-" : "";
  const int whole = std::abs(cents);
  return platform::Format("%s%d.%02d", sign, whole / 100, whole % 100);
}

std::string BidLandscapeRequest(const std::string& apiNamespace, const Credentials& credentials,
                                const std::string& term) {
  return Envelope(apiNamespace, credentials,
                  "  <GetBidLandscape xmlns=" + Quoted(apiNamespace) + ">\n    <term>" +
                      platform::XmlEscape(term) + "</term>\n  </GetBidLandscape>\n");
}

std::string UpdateKeywordBidsRequest(const std::string& apiNamespace,
                                     const Credentials& credentials, const std::string& keywordId,
                                     int bidCents) {
  return Envelope(apiNamespace, credentials,
                  "  <UpdateKeywordBids xmlns=" + Quoted(apiNamespace) +
                      ">\n    <updates>    <KeywordBid>      <KeywordId>" +
                      platform::XmlEscape(keywordId) + "</KeywordId>\n      <BidAmount>" +
                      CentsText(bidCents) +
                      "</BidAmount>\n    </KeywordBid>\n    </updates>  </UpdateKeywordBids>\n");
}

// Asks only for page 1 with a page size of 10000.
std::string ClickAdsRequest(const std::string& apiNamespace, const Credentials& credentials) {
  return Envelope(apiNamespace, credentials,
                  "  <GetClickAdsPaged xmlns=" + Quoted(apiNamespace) +
                      ">\n    <pageSize>10000</pageSize>\n    <pageNumber>1</pageNumber>\n"
                      "  </GetClickAdsPaged>\n");
}

std::string KeywordsRequest(const std::string& apiNamespace, const Credentials& credentials) {
  return Envelope(apiNamespace, credentials,
                  "  <GetKeywords xmlns=" + Quoted(apiNamespace) + " />\n");
}

// Reads the first faultstring element. Its text may be empty, and Send then uses its fallback
// text.
std::optional<ReplyText> FaultText(const XmlReply& reply) {
  XmlNode fault = reply.FirstElementByTagName("faultstring");
  if (!fault) return std::nullopt;
  return fault.Text();
}

// Stops at kLandscapeSize entries and skips details without BidAmount or DisplayUrl. A missing
// KeywordId becomes an empty string.
std::vector<LandscapeEntry> ReadLandscape(const XmlReply& reply) {
  std::vector<LandscapeEntry> entries;
  for (const XmlNode& detail : reply.ElementsByTagName("BidLandscapeDetail")) {
    if (entries.size() >= kLandscapeSize) break;
    const auto texts = ChildTexts(detail);
    const ReplyText* bid = Find(texts, "BidAmount");
    const ReplyText* url = Find(texts, "DisplayUrl");
    if (!bid || !url) continue;
    const ReplyText* id = Find(texts, "KeywordId");
    entries.push_back({bid->AsDouble(), url->Compared(), id ? id->Compared() : std::string()});
  }
  return entries;
}

// Keeps only ads whose Status is "Normal" and that have every field. The fields come from the last
// ClickAdInformation child. One refusedValue is shared by the id, the display URL and the
// destination URL.
std::vector<Creative> ReadClickAds(const XmlReply& reply) {
  std::vector<Creative> ads;
  for (const XmlNode& detail : reply.ElementsByTagName("ClickAdDetail")) {
    const auto texts = ChildTexts(detail);
    std::map<std::string, ReplyText> info;
    for (XmlNode child = detail.FirstChild(); child; child = child.NextSibling())
      if (child.IsElement() && child.Name() == "ClickAdInformation") info = ChildTexts(child);
    const ReplyText* status = Find(texts, "Status");
    const ReplyText* id = Find(info, "ClickAdId");
    const ReplyText* title = Find(info, "Title");
    const ReplyText* description = Find(info, "Description");
    const ReplyText* displayUrl = Find(info, "DisplayUrl");
    const ReplyText* targetUrl = Find(info, "TargetUrl");
    if (!status || *status != "Normal" || !id || !title || !description || !displayUrl ||
        !targetUrl)
      continue;
    Creative ad;
    ad.id = id->RecordValue(ad.refusedValue);
    ad.headline = title->Shown();
    ad.description1 = description->Shown();
    ad.description2 = " ";
    ad.displayUrl = displayUrl->RecordValue(ad.refusedValue);
    ad.destinationUrl = targetUrl->RecordValue(ad.refusedValue);
    ads.push_back(std::move(ad));
  }
  return ads;
}

// Returns nullopt only when no Keyword element exists. Otherwise the vector may be empty after
// filtering. MinimumBid must be present but is not read, and Status must be "Active".
std::optional<std::vector<KeywordEntry>> ReadKeywords(const XmlReply& reply) {
  const XmlNodeList elements = reply.ElementsByTagName("Keyword");
  if (elements.empty()) return std::nullopt;
  std::vector<KeywordEntry> keywords;
  for (const XmlNode& element : elements) {
    const auto texts = ChildTexts(element);
    const ReplyText* id = Find(texts, "KeywordId");
    const ReplyText* clickAdId = Find(texts, "ClickAdId");
    const ReplyText* term = Find(texts, "Term");
    const ReplyText* status = Find(texts, "Status");
    const ReplyText* bid = Find(texts, "CurrentBid");
    if (!id || !clickAdId || !term || !status || !bid || !Find(texts, "MinimumBid")) continue;
    if (*status != "Active") continue;
    keywords.push_back({*id, *clickAdId, *term, bid->AsDouble()});
  }
  return keywords;
}

}  // namespace halvory::espotting
