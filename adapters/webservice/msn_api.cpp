/*
 * Builds MSN's SOAP requests and reads their replies. EnvelopeHead writes the envelope and
 * credential header and leaves s:Body open. Exactly one body then follows and closes it:
 * GetAccounts and GetCampaignsByAccountId end with their own closing lines, and the
 * advertising-API operations end through ApiOperation with kClose. The readers collect each reply
 * element's child texts into a map keyed by the element name as it stands, prefix included. They
 * build a record only when the required names are present, and they convert micro amounts to
 * currency units by dividing by a million or through google::BidFromMicros.
 */
#include "adapters/webservice/msn_api.h"

#include <map>

#include "adapters/webservice/google_api.h"
#include "adapters/webservice/soap_common.h"
#include "platform/numbers.h"
#include "platform/xml_escape.h"

namespace halvory::msn {
namespace {

using soap::ChildElements;
using soap::Element;

constexpr char kSoapEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kSchemaInstanceNs[] = "http://www.w3.org/2001/XMLSchema-instance";
// The advertising-API operations close the body and envelope with this, so each must follow
// EnvelopeHead directly.
constexpr char kClose[] = "</s:Body></s:Envelope>";

std::string Quoted(const std::string& value) {
  // Escapes the value and wraps it in double quotes, for attribute values such as namespaces.
  return "\"" + platform::XmlEscape(value) + "\"";
}

// An element of the advertising-API shape: <operation>fields</operation> and the close.
std::string ApiOperation(const char* operation, const std::string& fields) {
  return std::string("<") + operation + ">" + fields + "</" + operation + ">" + kClose;
}

// The text of each named child of an element that has one, the first of each name.
std::map<std::string, ReplyText> ChildTexts(const XmlNode& element) {
  // emplace leaves an existing key alone, so the first child of each name wins. Children without a
  // value are left out, so HasAll treats them as missing.
  std::map<std::string, ReplyText> out;
  for (const XmlNode& child : ChildElements(element)) {
    if (!child.FirstChild()) continue;  // a child without a value counts as absent
    out.emplace(child.Name(), child.Text());
  }
  return out;
}

bool HasAll(const std::map<std::string, ReplyText>& fields,
            std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (!fields.count(name)) return false;
  return true;
}

}  // namespace

std::string EnvelopeHead(const std::string& v5Namespace, const Credentials& credentials) {
  // Each header element declares the h and i prefixes itself, so ns is appended to each of their
  // opening tags.
  const std::string ns = " xmlns:h=" + Quoted(v5Namespace) + " xmlns:i=" + Quoted(kSchemaInstanceNs);
  // The application token and customer account id are sent as nil, while the developer token and
  // user credentials carry the given values. The result ends with s:Body open for the one body
  // that follows.
  return "<s:Envelope xmlns:s=" + Quoted(kSoapEnvelopeNs) + ">\n" +
         "<s:Header>\n"
         "<h:ApplicationToken" + ns + ">\n" +
         "<h:Value i:nil=\"true\" />\n"
         "</h:ApplicationToken>\n"
         "<h:CustomerAccountId i:nil=\"true\"" + ns + " />\n" +
         "<h:DeveloperToken" + ns + ">\n" +
         Element("h:Value", credentials.developerToken) + "\n" +
         "</h:DeveloperToken>\n"
         "<h:UserCredentials" + ns + ">\n" +
         Element("h:Password", credentials.password) + "\n" +
         Element("h:Username", credentials.userName) + "\n" +
         "</h:UserCredentials>\n"
         "</s:Header>\n"
         "<s:Body>\n";
}

std::string GetAccounts(const std::string& syncNamespace) {
  // The account list goes to syncNamespace rather than the v5 namespace, with APIFlags 0, and
  // closes the body and envelope that EnvelopeHead opened.
  return "  <GetAccounts xmlns=" + Quoted(syncNamespace) + ">\n" +
         "    <APIFlags>0</APIFlags>\n"
         "  </GetAccounts>\n"
         "</s:Body>\n"
         "</s:Envelope>\n";
}

std::string GetCampaignsByAccountId(const std::string& v5Namespace, const std::string& accountId) {
  // Like GetAccounts, this closes the body and envelope, but in the v5 namespace.
  return "  <GetCampaignsByAccountIdRequest xmlns=" + Quoted(v5Namespace) + ">\n" + "    " +
         Element("AccountId", accountId) + "\n" +
         "  </GetCampaignsByAccountIdRequest>\n"
         "</s:Body>\n"
         "</s:Envelope>\n";
}

std::string GetCriterionStats(const std::string& adGroupId, const std::string& criterionId,
                              const std::string& startDay, const std::string& endDay) {
  // Only one criterion id is sent, as a single criterionIds element.
  return ApiOperation("getCriterionStats", Element("adGroupId", adGroupId) +
                                               Element("criterionIds", criterionId) +
                                               Element("startDay", startDay) +
                                               Element("endDay", endDay));
}

std::string GetCriteria(const std::string& adGroupId, const std::string& criterionId) {
  return ApiOperation("getCriteria",
                      Element("adGroupId", adGroupId) + Element("criterionIds", criterionId));
}

std::string GetAdGroup(const std::string& adGroupId) {
  return ApiOperation("getAdGroup", Element("adGroupId", adGroupId));
}

std::string UpdateCriteria(const std::string& adGroupId, const std::string& criterionId,
                           long long maxCpcMicros) {
  // maxCpc goes out as whole micros in decimal, and the criterion is typed Keyword.
  return ApiOperation(kUpdateCriteriaOperation,
                      "<criteria>" + Element("adGroupId", adGroupId) + Element("id", criterionId) +
                          Element("maxCpc", std::to_string(maxCpcMicros)) +
                          "<criterionType>Keyword</criterionType></criteria>");
}

std::string GetAllAdGroups(const std::string& campaignId) {
  // This operation's field is spelled campaignID, unlike the adGroupId of the others.
  return ApiOperation("getAllAdGroups", Element("campaignID", campaignId));
}

std::string GetActiveAds(const std::string& adGroupId) {
  return ApiOperation("getActiveAds", Element("adGroupId", adGroupId));
}

std::string GetAllCriteria(const std::string& adGroupId) {
  return ApiOperation("getAllCriteria", Element("adGroupId", adGroupId));
}

std::optional<CriterionStats> ReadCriterionStats(const XmlReply& reply) {
  std::optional<CriterionStats> out;
  // Each element holding all six fields replaces the previous one, so the last complete element
  // wins. id is required even though it is not stored.
  for (const XmlNode& element : reply.ElementsByTagName("getCriterionStatsReturn")) {
    const auto fields = ChildTexts(element);
    if (!HasAll(fields, {"id", "averagePosition", "clicks", "cost", "conversions", "impressions"}))
      continue;
    // cost arrives in micros, so "2500000" gives 2.5. No bid is set here.
    out = CriterionStats{.position = fields.at("averagePosition").AsInt(),
                         .clicks = fields.at("clicks").AsInt(),
                         .cost = fields.at("cost").AsDouble() / 1000000,
                         .conversions = fields.at("conversions").AsInt(),
                         .impressions = fields.at("impressions").AsInt()};
  }
  return out;
}

std::optional<CriterionBid> ReadCriterion(const XmlReply& reply) {
  // Returns at the first element that has ns1:id. Names are matched with their prefix as they
  // stand.
  for (const XmlNode& element : reply.ElementsByTagName("getCriteriaReturn")) {
    const auto fields = ChildTexts(element);
    if (!fields.count("ns1:id")) continue;
    CriterionBid out;
    // maxCpc and minCpc are both optional; an absent one leaves CriterionBid's default in place.
    if (auto maxCpc = fields.find("ns1:maxCpc"); maxCpc != fields.end())
      out.bid = google::BidFromMicros(maxCpc->second);
    if (auto minCpc = fields.find("ns1:minCpc"); minCpc != fields.end())
      out.minimum = google::BidFromMicros(minCpc->second);
    return out;
  }
  return std::nullopt;
}

std::optional<double> ReadAdGroupBid(const XmlReply& reply) {
  std::optional<double> out;
  for (const XmlNode& element : reply.ElementsByTagName("getAdGroupReturn")) {
    const auto fields = ChildTexts(element);
    // The last element holding both id and maxCpc decides the bid.
    if (HasAll(fields, {"id", "maxCpc"})) out = google::BidFromMicros(fields.at("maxCpc"));
  }
  return out;
}

std::vector<Account> ReadAccounts(const XmlReply& reply) {
  std::vector<Account> out;
  // Each AdCenterAccount with both AccountId and AccountName gives one account; the others are
  // skipped.
  for (const XmlNode& element : reply.ElementsByTagName("AdCenterAccount")) {
    const auto fields = ChildTexts(element);
    if (!HasAll(fields, {"AccountId", "AccountName"})) continue;
    Account account;
    account.accountId = fields.at("AccountId").RecordValue(account.refusedValue);
    account.accountName = fields.at("AccountName").Shown();
    out.push_back(std::move(account));
  }
  return out;
}

std::vector<Campaign> ReadCampaigns(const XmlReply& reply) {
  std::vector<Campaign> out;
  for (const XmlNode& element : reply.ElementsByTagName("getAllAdWordsCampaignsReturn")) {
    const auto fields = ChildTexts(element);
    // A campaign needs only id and name; no bid is read here.
    if (!HasAll(fields, {"id", "name"})) continue;
    Campaign campaign;
    campaign.id = fields.at("id").RecordValue(campaign.refusedValue);
    campaign.name = fields.at("name").Shown();
    out.push_back(std::move(campaign));
  }
  return out;
}

std::vector<AdGroup> ReadAdGroups(const XmlReply& reply) {
  std::vector<AdGroup> out;
  for (const XmlNode& element : reply.ElementsByTagName("getAllAdGroupsReturn")) {
    const auto fields = ChildTexts(element);
    if (!HasAll(fields, {"id", "name", "maxCpc", "campaignId"})) continue;
    AdGroup group;
    group.id = fields.at("id").RecordValue(group.refusedValue);
    group.name = fields.at("name").Shown();
    // maxCpc is kept as the reply's text through RecordValue, not converted to currency units.
    group.maxCpc = fields.at("maxCpc").RecordValue(group.refusedValue);
    group.campaignId = fields.at("campaignId").RecordValue(group.refusedValue);
    out.push_back(std::move(group));
  }
  return out;
}

std::vector<Creative> ReadAds(const XmlReply& reply) {
  std::vector<Creative> out;
  for (const XmlNode& element : reply.ElementsByTagName("getActiveAdsReturn")) {
    // The first flag that decides ends the ad: "true" drops it; any other value makes
    // the record once its seven fields have been seen (a flag before them is passed by).
    std::map<std::string, ReplyText> seen;
    bool made = false;
    for (const XmlNode& child : ChildElements(element)) {
      if (!child.FirstChild()) continue;
      const std::string name = child.Name();
      const ReplyText text = child.Text();
      if (name != "ns1:deleted" && name != "ns1:disaproved") {
        seen.emplace(name, text);
        continue;
      }
      if (text == "true") break;
      if (HasAll(seen, {"ns1:id", "ns1:headline", "ns1:displayUrl", "ns1:destinationUrl",
                        "ns1:adGroupId", "ns1:description1", "ns1:description2"})) {
        made = true;
        break;
      }
    }
    // Ads flagged "true" are dropped, and so is an ad with no flag after its seven fields. For
    // example, a deleted flag of "false" ahead of the fields is passed by, and a later disaproved
    // flag of "false" then makes the record.
    if (!made) continue;
    Creative ad;
    ad.id = seen.at("ns1:id").RecordValue(ad.refusedValue);
    ad.headline = seen.at("ns1:headline").Shown();
    ad.description1 = seen.at("ns1:description1").Shown();
    ad.description2 = seen.at("ns1:description2").Shown();
    ad.displayUrl = seen.at("ns1:displayUrl").RecordValue(ad.refusedValue);
    ad.destinationUrl = seen.at("ns1:destinationUrl").RecordValue(ad.refusedValue);
    ad.adGroupId = seen.at("ns1:adGroupId").RecordValue(ad.refusedValue);
    out.push_back(std::move(ad));
  }
  return out;
}

std::vector<CriterionEntry> ReadCriteria(const XmlReply& reply) {
  std::vector<CriterionEntry> out;
  for (const XmlNode& element : reply.ElementsByTagName("getAllCriteriaReturn")) {
    // An element without xsi:type is not filtered by type. With one, the type from its colon
    // onward is checked: "ns2:Keyword" becomes ":Keyword" and passes, while a type without Keyword
    // skips the element.
    if (element.HasAttribute("xsi:type")) {
      ReplyText type = element.Attribute("xsi:type");
      if (const size_t colon = type.find(':'); colon != ReplyText::npos) type = type.substr(colon);
      if (!type.contains("Keyword")) continue;
    }
    // The children up to the last of the seven that must be there.
    std::map<std::string, ReplyText> seen;
    bool complete = false;
    for (const XmlNode& child : ChildElements(element)) {
      if (!child.FirstChild()) continue;
      seen.emplace(child.Name(), child.Text());
      // Collecting stops at the child that completes the seven, so a maxCpc or destinationUrl that
      // comes after it is never read.
      complete = HasAll(seen, {"id", "text", "criterionType", "type", "minCpc", "adGroupId",
                               "negative"});
      if (complete) break;
    }
    // Negative criteria and criterion types other than Keyword are dropped.
    if (!complete || seen.at("negative") == "true" || seen.at("criterionType") != "Keyword")
      continue;
    CriterionEntry entry;
    entry.id = seen.at("id");
    entry.text = seen.at("text");
    entry.matchType = seen.at("type");
    entry.adGroupId = seen.at("adGroupId");
    if (auto maxCpc = seen.find("maxCpc"); maxCpc != seen.end())
      entry.bid = maxCpc->second.AsDouble() / 1000000;
    if (auto url = seen.find("destinationUrl"); url != seen.end()) entry.destinationUrl = url->second;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace halvory::msn
