/*
 * Builds the request texts for a Google-shaped SOAP API (a ClientLogin form body, the envelope
 * with its RequestHeader, and the get/mutate bodies) and reads its XML replies into the engine's
 * statistics, bid, campaign, ad group, ad and keyword records. Money goes out as whole cents times
 * 10000 micros and comes back as micros divided by a million. Every reader walks the "entries"
 * elements (or "getAdGroupReturn"), picks values from their direct children by name, and keeps an
 * entry only when the fields it requires are present. Replies that lack a field are skipped entry
 * by entry rather than failing the whole reply.
 */
#include "adapters/webservice/google_api.h"

#include <cmath>

#include "adapters/webservice/soap_common.h"
#include "engine/bump.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/xml_escape.h"

namespace halvory::google {
namespace {

using soap::ChildElements;
using soap::Element;

// The micro text of a money element: its first microAmount, at any depth below it.
std::optional<ReplyText> Micros(const XmlNode& money) {
  XmlNode micros = money.FirstElementByTagName("microAmount");
  if (!micros) return std::nullopt;
  return micros.Text();
}

// maxCpc must be a direct child of the bids element, while its micro amount may sit deeper, as in
// the amount/microAmount nesting that KeywordBidSet writes.
std::optional<ReplyText> MaxCpcMicros(const XmlNode& bids) {
  XmlNode maxCpc = bids.FirstChildElement("maxCpc");
  if (!maxCpc) return std::nullopt;
  return Micros(maxCpc);
}

}  // namespace

// Both credentials are URL-encoded so that an '&' or '=' inside them cannot split the form into
// extra fields.
std::string ClientLoginBody(const std::string& userName, const std::string& password) {
  return "accountType=GOOGLE&Email=" + Bump::UrlEncode(userName) +
         "&Passwd=" + Bump::UrlEncode(password) + "&service=adwords&source=" + kLoginSource;
}

// Only a 2xx reply counts; the token is the text after the first "Auth=" up to the line end, so
// "SID=x\nAuth=abc\n" yields "abc".
std::optional<ReplyText> ReadLoginToken(long httpStatus, std::string_view reply) {
  if (httpStatus < 200 || httpStatus > 299) return std::nullopt;
  const ReplyTextView body(reply);
  const size_t at = body.find("Auth=");
  if (at == ReplyTextView::npos) return std::nullopt;
  // 5 is the length of "Auth=".
  ReplyTextView token = body.substr(at + 5);
  token = token.substr(0, token.find_first_of("\r\n"));
  // "Auth=" followed directly by a line break gives no token rather than an empty one.
  if (token.empty()) return std::nullopt;
  return ReplyText(token);
}

std::string ApiNamespace() {
  return EndpointName(kApiHost, "https", kApiPath);
}

// The namespace is XML-escaped because it lands in an attribute; `operation` is pasted in
// unescaped, so callers must pass well-formed XML built with Element.
std::string SoapEnvelope(const std::string& apiNamespace, const RequestHeader& header,
                         const std::string& operation) {
  return "<soap:Envelope"
         " xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
         " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns=\"" +
         platform::XmlEscape(apiNamespace) + "\"><soap:Header><RequestHeader>" +
         Element("clientEmail", header.clientEmail) + Element("useragent", kUserAgent) +
         Element("authToken", header.authToken) + Element("developerToken", header.developerToken) +
         "</RequestHeader></soap:Header><soap:Body>" + operation + "</soap:Body></soap:Envelope>";
}

// Rounds to whole cents before scaling, so sub-cent parts are dropped: 1.234 becomes 123 cents,
// then 1230000 micros.
long long MicroAmount(double amount) {
  // Amounts beyond any bid are held to what a count of micros can carry.
  constexpr double kMaxCents = 9.0e14;
  double cents = std::round(amount * 100);
  // NaN fails the comparison and becomes 0; minus infinity and anything at or below -9e14 cents
  // are held at -9e14.
  if (!(cents > -kMaxCents)) cents = std::isnan(cents) ? 0 : -kMaxCents;
  if (cents > kMaxCents) cents = kMaxCents;
  // 9e14 cents times 10000 is 9e18, which still fits a signed 64-bit count.
  return static_cast<long long>(cents) * 10000;
}

// Passes an empty separator to LocalDate, producing the date form the stats date range uses.
std::string StatsDate(std::time_t moment) {
  return soap::LocalDate(moment, "");
}

// Limits the selection to one biddable, active criterion of one ad group over the given date
// range.
std::string StatisticsGet(const std::string& adGroupId, const std::string& criterionId,
                          const std::string& minDate, const std::string& maxDate) {
  return "<get><selector><idFilters>" + Element("adGroupId", adGroupId) +
         Element("criterionId", criterionId) +
         "</idFilters><criterionUse>BIDDABLE</criterionUse><userStatuses>ACTIVE</userStatuses>"
         "<statsSelector><dateRange>" +
         Element("min", minDate) + Element("max", maxDate) +
         "</dateRange></statsSelector></selector></get>";
}

std::string AdGroupGet(const std::string& adGroupId) {
  return "<getAdGroup>" + Element("adGroupId", adGroupId) + "</getAdGroup>";
}

// The operations element redeclares the API namespace; the xsi prefix it uses comes from the
// envelope, so this body only works inside SoapEnvelope.
std::string KeywordBidSet(const std::string& apiNamespace, long long micros,
                          const std::string& adGroupId, const std::string& criterionId,
                          const std::string& text, const std::string& matchType) {
  return "<mutate><operations xmlns=\"" + platform::XmlEscape(apiNamespace) +
         "\"><operator>SET</operator>"
         "<operand xsi:type=\"BiddableAdGroupCriterion\">"
         "<bids xsi:type=\"ManualCPCAdGroupCriterionBids\"><maxCpc><amount>" +
         Element("microAmount", std::to_string(micros)) + "</amount></maxCpc></bids>" +
         Element("adGroupId", adGroupId) + "<criterion xsi:type=\"Keyword\">" +
         Element("id", criterionId) + "<Criterion.Type>Keyword</Criterion.Type>" +
         Element("text", text) + Element("matchType", matchType) +
         "</criterion></operand></operations></mutate>";
}

std::string CampaignsGet() {
  return "<get><selector></selector></get>";
}

std::string AdGroupsGet(const std::string& campaignId) {
  return "<get><selector>" + Element("campaignId", campaignId) + "</selector></get>";
}

std::string AdsGet(const std::string& adGroupId) {
  return "<get><selector>" + Element("adGroupId", adGroupId) + "</selector></get>";
}

std::string KeywordsGet(const std::string& adGroupId) {
  return "<get><selector><idFilters>" + Element("adGroupId", adGroupId) +
         "</idFilters><criterionUse>BIDDABLE</criterionUse>"
         "<userStatuses>ACTIVE</userStatuses></selector></get>";
}

// A fault is treated as an authentication fault when its text names AuthenticationError anywhere.
bool IsAuthenticationFault(const ReplyText& faultText) {
  return faultText.contains("AuthenticationError");
}

// Adds half of a ten-millionth on top of the exact amount: 1230000 micros gives (12300000 + 5) /
// 10000000 = 1.2300005.
double BidFromMicros(const ReplyText& micros) {
  return (static_cast<double>(micros.AsInt()) * 10 + 5) / 10000000;
}

std::optional<KeywordStatistics> ReadStatistics(const XmlReply& reply) {
  // The six values may come from different entries; each complete set is taken, so the
  // last one stands.
  std::optional<ReplyText> bid, clicks, impressions, cost, position, conversions;
  std::optional<KeywordStatistics> out;
  for (const XmlNode& entry : reply.ElementsByTagName("entries")) {
    for (const XmlNode& child : ChildElements(entry)) {
      const std::string name = child.Name();
      if (name == "bids") {
        if (auto micros = MaxCpcMicros(child)) bid = micros;
      } else if (name == "stats") {
        for (const XmlNode& stat : ChildElements(child)) {
          const std::string statName = stat.Name();
          if (statName == "clicks") {
            clicks = stat.Text();
          } else if (statName == "impressions") {
            impressions = stat.Text();
          } else if (statName == "cost") {
            if (auto micros = Micros(stat)) cost = micros;
          } else if (statName == "averagePosition") {
            position = stat.Text();
          } else if (statName == "conversions") {
            conversions = stat.Text();
          }
        }
      }
    }
    // The six values persist across entries, so an entry missing, say, clicks is completed with
    // clicks from an earlier entry; a result exists only once all six have been seen.
    if (bid && clicks && impressions && cost && position && conversions) {
      out = KeywordStatistics{.position = position->AsInt(),
                              .bid = BidFromMicros(*bid),
                              .clicks = clicks->AsInt(),
                              .cost = cost->AsDouble() / 1000000,
                              .conversions = conversions->AsInt(),
                              .impressions = impressions->AsInt()};
    }
  }
  return out;
}

// Takes the last getAdGroupReturn that has both an id and a keywordMaxCpc; the keywordMaxCpc text
// itself is read as micros, not a nested money element.
std::optional<double> ReadAdGroupBid(const XmlReply& reply) {
  std::optional<double> out;
  for (const XmlNode& group : reply.ElementsByTagName("getAdGroupReturn")) {
    bool id = false;
    std::optional<ReplyText> maxCpc;
    for (const XmlNode& child : ChildElements(group)) {
      if (child.Name() == "id") id = true;
      if (child.Name() == "keywordMaxCpc") maxCpc = child.Text();
    }
    if (id && maxCpc) out = BidFromMicros(*maxCpc);
  }
  return out;
}

// Entries without an id or a name are dropped; ids go through RecordValue with the record's
// refusedValue flag, names only through Shown.
std::vector<Campaign> ReadCampaigns(const XmlReply& reply) {
  std::vector<Campaign> out;
  for (const XmlNode& entry : reply.ElementsByTagName("entries")) {
    std::optional<ReplyText> id, name;
    for (const XmlNode& child : ChildElements(entry)) {
      if (child.Name() == "id") id = child.Text();
      if (child.Name() == "name") name = child.Text();
    }
    if (!id || !name) continue;
    Campaign campaign;
    campaign.id = id->RecordValue(campaign.refusedValue);
    campaign.name = name->Shown();
    out.push_back(std::move(campaign));
  }
  return out;
}

std::vector<AdGroup> ReadAdGroups(const XmlReply& reply) {
  std::vector<AdGroup> out;
  for (const XmlNode& entry : reply.ElementsByTagName("entries")) {
    std::optional<ReplyText> id, name, maxCpc, campaignId;
    for (const XmlNode& child : ChildElements(entry)) {
      const std::string childName = child.Name();
      if (childName == "id") {
        id = child.Text();
      } else if (childName == "name") {
        name = child.Text();
      } else if (childName == "campaignId") {
        campaignId = child.Text();
      } else if (childName == "bids") {
        // keywordMaxCpc must be a direct child of bids; an entry without it is dropped below.
        XmlNode keywordMaxCpc = child.FirstChildElement("keywordMaxCpc");
        if (keywordMaxCpc)
          if (auto micros = Micros(keywordMaxCpc)) maxCpc = micros;
      }
    }
    // All four fields are required, so an ad group without a keyword max bid never reaches the
    // list.
    if (!id || !name || !maxCpc || !campaignId) continue;
    AdGroup group;
    group.id = id->RecordValue(group.refusedValue);
    group.name = name->Shown();
    group.maxCpc = maxCpc->RecordValue(group.refusedValue);
    group.campaignId = campaignId->RecordValue(group.refusedValue);
    out.push_back(std::move(group));
  }
  return out;
}

// Only the ad group id and the ad's own id are required; the headline, descriptions and URLs are
// read whether or not they are present.
std::vector<Creative> ReadAds(const XmlReply& reply) {
  std::vector<Creative> out;
  for (const XmlNode& entry : reply.ElementsByTagName("entries")) {
    XmlNode adGroupId = entry.FirstChildElement("adGroupId");
    XmlNode ad = entry.FirstChildElement("ad");
    XmlNode id = ad.FirstChildElement("id");
    if (!adGroupId || !id) continue;
    Creative creative;
    bool& refused = creative.refusedValue;
    creative.id = id.Text().RecordValue(refused);
    creative.adGroupId = adGroupId.Text().RecordValue(refused);
    creative.headline = ad.FirstChildElement("headline").Text().Shown();
    creative.description1 = ad.FirstChildElement("description1").Text().Shown();
    creative.description2 = ad.FirstChildElement("description2").Text().Shown();
    creative.displayUrl = ad.FirstChildElement("displayUrl").Text().RecordValue(refused);
    creative.destinationUrl = ad.FirstChildElement("url").Text().RecordValue(refused);
    out.push_back(std::move(creative));
  }
  return out;
}

// Keyword bids are turned into currency by a plain division by a million, unlike the offset used
// in BidFromMicros.
std::vector<KeywordEntry> ReadKeywords(const XmlReply& reply) {
  std::vector<KeywordEntry> out;
  for (const XmlNode& entry : reply.ElementsByTagName("entries")) {
    std::optional<ReplyText> id, text, matchType, bid, adGroupId;
    ReplyText destinationUrl;
    for (const XmlNode& child : ChildElements(entry)) {
      const std::string name = child.Name();
      if (name == "criterion") {
        // A criterion whose xsi:type does not mention Keyword is skipped, but the entry's other
        // children are still read, so such an entry then lacks an id and is dropped.
        if (!child.Attribute("xsi:type").contains("Keyword")) continue;
        for (const XmlNode& field : ChildElements(child)) {
          if (field.Name() == "id") id = field.Text();
          if (field.Name() == "text") text = field.Text();
          if (field.Name() == "matchType") matchType = field.Text();
        }
      } else if (name == "bids") {
        if (auto micros = MaxCpcMicros(child)) bid = micros;
      } else if (name == "destinationUrl") {
        destinationUrl = child.Text();
      } else if (name == "adGroupId") {
        adGroupId = child.Text();
      }
    }
    // The destination URL is optional and stays as it was initialised when absent; the other five
    // fields are required.
    if (id && text && matchType && bid && adGroupId)
      out.push_back(KeywordEntry{.id = *id,
                                 .text = *text,
                                 .matchType = *matchType,
                                 .bid = bid->AsDouble() / 1000000,
                                 .destinationUrl = destinationUrl,
                                 .adGroupId = *adGroupId});
  }
  return out;
}

}  // namespace halvory::google
