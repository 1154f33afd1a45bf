/*
 * Builds the request bodies for LookSmart's advertiser SOAP operations and reads their replies.
 * Each *Content function builds the escaped inner lines of one operation, and Envelope wraps them
 * in the operation element between the fixed envelope head and tail. The readers walk "return" or
 * "item" elements and gather child texts until an entry's required fields have been seen, then
 * build a record from them. ReadAdList matches ads against the campaigns read earlier by
 * ReadCampaignList, and the helper ReadAdKeywords carries an ad's keyword state from one keyword
 * to the next.
 */
#include "adapters/webservice/looksmart_api.h"

#include <climits>
#include <cmath>

#include "adapters/webservice/soap_common.h"
#include "platform/numbers.h"
#include "platform/xml_escape.h"

namespace halvory::looksmart {
namespace {

using soap::ChildElements;

// The head declares the SOAP-ENV, SOAP-ENC, xsi and xsd prefixes that the typed lines use.
// Envelope places the operation element between it and kEnvelopeTail.
constexpr char kEnvelopeHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope \n"
    "xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\" \n"
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" \n"
    "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" \n"
    "xmlns:xsd=\"http://www.w3.org/1999/XMLSchema\" \n"
    "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
    "<SOAP-ENV:Body>\n";
constexpr char kEnvelopeTail[] = "</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";

// <name attributes>value</name> and a line end, the value escaped.
std::string Line(const std::string& open, const std::string& name, const std::string& value) {
  // open carries the tag with its attributes and name only the closing tag, so the attributes
  // appear once: Line("item xsi:type=\"xsd:int\"", "item", "7") gives <item
  // xsi:type="xsd:int">7</item>.
  return "<" + open + ">" + platform::XmlEscape(value) + "</" + name + ">\n";
}

std::string TypedToken(const std::string& token) {
  return Line("token xsi:type=\"xsd:string\"", "token", token);
}

std::string IntegerArray(const std::string& name, const std::vector<std::string>& ids) {
  // The declared array length is the count of ids, so two ids give arrayType "xsd:int[2]" followed
  // by two item lines.
  std::string out = "<" + name +
                    " xsi:type=\"typens:IntegerArray\" SOAP-ENC:arrayType=\"xsd:int[" +
                    std::to_string(ids.size()) + "]\">\n";
  for (const std::string& id : ids) out += Line("item xsi:type=\"xsd:int\"", "item", id);
  return out + "</" + name + ">\n";
}

std::string Report(const std::string& token, const char* idName, const std::string& id,
                   const std::string& startDate, const std::string& endDate) {
  // The report operations send four untyped fields in this order: token, the id under idName,
  // start_date, end_date.
  return Line("token", "token", token) + Line(idName, idName, id) +
         Line("start_date", "start_date", startDate) + Line("end_date", "end_date", endDate);
}

// The text of an element, nothing when it has no child.
std::optional<ReplyText> TextOf(const XmlNode& element) {
  // The readers use this so that an empty element counts as absent, the same as a missing one.
  if (!element.FirstChild()) return std::nullopt;
  return element.Text();
}

// int(clicks / ctr + 0.5), held within an int.
int Impressions(int clicks, double ctr) {
  // No clicks, or a ctr that is zero, negative or not a number, gives 0 without dividing. For
  // example, 3 clicks at ctr 0.04 give 75 + 0.5 = 75.5, stored as 75.
  if (clicks <= 0 || !(ctr > 0)) return 0;
  const double shown = clicks / ctr + 0.5;
  // A quotient at or above INT_MAX is clamped, so the conversion to int stays in range.
  return shown >= INT_MAX ? INT_MAX : static_cast<int>(shown);
}

}  // namespace

std::string Envelope(const std::string& apiNamespace, const Operation& operation,
                     const std::string& content) {
  // The element is prefixed namesp1 and declares that prefix itself. Only the namespace is escaped
  // here; content goes in as the builders made it.
  const std::string element = std::string("namesp1:") + operation.name;
  return std::string(kEnvelopeHead) + "<" + element + " xmlns:namesp1=\"" +
         platform::XmlEscape(apiNamespace) + "\">\n" + content + "</" + element + ">\n" +
         kEnvelopeTail;
}

std::string KeywordReportContent(const std::string& token, const std::string& adKeywordId,
                                 const std::string& startDate, const std::string& endDate) {
  return Report(token, "ad_keyword_id", adKeywordId, startDate, endDate);
}

std::string CampaignReportContent(const std::string& token, const std::string& campaignId,
                                  const std::string& startDate, const std::string& endDate) {
  return Report(token, "campaign_id", campaignId, startDate, endDate);
}

std::string UpdateAdKeywordContent(const std::string& token, const std::string& keyword,
                                   const std::string& adKeywordId, double maxCpc) {
  // The keyword structure carries the engine's own type, and its max_cpc is formatted by
  // platform::Money.
  return TypedToken(token) + "<keyword xsi:type=\"typens:AdKeywordStructs..Keyword\">\n" +
         Line("keyword xsi:type=\"xsd:string\"", "keyword", keyword) +
         Line("ad_keyword_id xsi:type=\"xsd:int\"", "ad_keyword_id", adKeywordId) +
         Line("max_cpc xsi:type=\"xsd:double\"", "max_cpc", platform::Money(maxCpc)) +
         "</keyword>\n";
}

std::string CampaignListContent(const std::string& token, const std::string& accountId) {
  // The single account id goes out as an IntegerArray of one item.
  return TypedToken(token) + IntegerArray("account_ids", {accountId});
}

std::string AdListContent(const std::string& token, const std::vector<std::string>& campaignIds) {
  return TypedToken(token) + IntegerArray("campaign_ids", campaignIds);
}

ReportReading<KeywordReport> ReadKeywordReport(const XmlReply& reply) {
  ReportReading<KeywordReport> out;
  // Each return element starts afresh. anyReturn records that one was seen, even when none
  // completes.
  for (const XmlNode& entry : reply.ElementsByTagName("return")) {
    out.anyReturn = true;
    std::optional<ReplyText> ctr, clicks, position, cost;
    std::optional<double> maxCpc;
    for (const XmlNode& child : ChildElements(entry)) {
      const std::string name = child.Name();
      // Unlike the other four fields, max_cpc is taken from the element's text even when it has no
      // child, so an empty max_cpc still counts as present.
      if (name == "ctr") ctr = TextOf(child);
      else if (name == "clicks") clicks = TextOf(child);
      else if (name == "average_position") position = TextOf(child);
      else if (name == "max_cpc") maxCpc = child.Text().AsDouble();
      else if (name == "cost") cost = TextOf(child);
      // The check sits inside the child loop, so the report is made as soon as all five fields
      // have been seen, and the entry's later children go unread. The break leaves only this
      // entry, so a later complete entry replaces out.value.
      if (!(ctr && clicks && position && maxCpc && cost)) continue;
      KeywordReport report;
      report.position = position->AsInt();
      report.bid = *maxCpc;
      report.clicks = clicks->AsInt();
      report.cost = cost->AsDouble();
      report.impressions = Impressions(report.clicks, ctr->AsDouble());
      out.value = report;
      break;
    }
  }
  return out;
}

ReportReading<double> ReadCampaignReportBid(const XmlReply& reply) {
  ReportReading<double> out;
  // For each return, the first max_cpc that holds text is taken. An empty one is passed over and
  // the search goes on, and each later return that has one overwrites the value.
  for (const XmlNode& entry : reply.ElementsByTagName("return")) {
    out.anyReturn = true;
    for (const XmlNode& child : ChildElements(entry)) {
      if (child.Name() != "max_cpc") continue;
      if (std::optional<ReplyText> text = TextOf(child)) {
        out.value = text->AsDouble();
        break;
      }
    }
  }
  return out;
}

std::vector<Campaign> ReadCampaignList(const XmlReply& reply) {
  std::vector<Campaign> out;
  for (const XmlNode& item : reply.ElementsByTagName("item")) {
    std::optional<ReplyText> id, name, maxCpc;
    for (const XmlNode& child : ChildElements(item)) {
      const std::string tag = child.Name();
      if (tag == "campaign_id") id = TextOf(child);
      else if (tag == "name") name = TextOf(child);
      else if (tag == "max_cpc") maxCpc = TextOf(child);
      // An item is made as soon as id, name and max_cpc have all been seen, and its remaining
      // children are skipped. An item missing any of the three gives nothing.
      if (!(id && name && maxCpc)) continue;
      Campaign campaign;
      campaign.id = id->RecordValue(campaign.refusedValue);
      campaign.name = name->Shown();
      campaign.maxCpc = maxCpc->RecordValue(campaign.refusedValue);
      out.push_back(std::move(campaign));
      break;
    }
  }
  return out;
}

namespace {

// The keywords of one ad whose campaign is known; `state` carries the ad's
// ad_keyword_state from one keyword to the next.
void ReadAdKeywords(const XmlNode& keywords, const Campaign* campaign, ReplyText& state,
                    const Keyword& ad, std::vector<Keyword>& out) {
  for (const XmlNode& item : ChildElements(keywords)) {
    if (item.Name() != "item") continue;
    std::optional<ReplyText> text, id;
    std::optional<double> maxCpc;
    for (const XmlNode& child : ChildElements(item)) {
      const std::string tag = child.Name();
      if (tag == "keyword") {
        text = TextOf(child);
      } else if (tag == "ad_keyword_id") {
        id = TextOf(child);
      } else if (tag == "max_cpc") {
        // An empty max_cpc falls back on the campaign's max_cpc text, parsed as a number. With no
        // known campaign, the keyword stays without a bid.
        if (std::optional<ReplyText> value = TextOf(child))
          maxCpc = value->AsDouble();
        else if (campaign)
          maxCpc = platform::ParseDouble(campaign->maxCpc);
      } else if (tag == "ad_keyword_state") {
        // An empty state leaves the carried one in place. A keyword's own state counts for it and
        // for every keyword after it in the same ad.
        if (std::optional<ReplyText> value = TextOf(child)) state = *value;
      }
    }
    // A keyword is dropped if its ad's campaign was not found, if it lacks text, id or bid, or if
    // the carried state is anything but "on".
    if (!campaign || !text || !id || !maxCpc || state != "on") continue;
    // Starting from the ad's copy carries over domain, adGroupId, adGroupName, campaignId and
    // base's values.
    Keyword keyword = ad;
    keyword.text = text->RecordValue(keyword.refusedValue);
    keyword.keywordId = id->RecordValue(keyword.refusedValue);
    keyword.bidMax = *maxCpc;
    keyword.campaignName = campaign->name;
    out.push_back(std::move(keyword));
  }
}

}  // namespace

std::optional<std::vector<Keyword>> ReadAdList(const XmlReply& reply, const CampaignList& campaigns,
                                               const Keyword& base) {
  const XmlNode list = reply.FirstElementByTagName("return");
  // No return element, or an empty one, means there is no ad list and gives nothing. This differs
  // from an empty vector, which means the list's ads yielded no keywords.
  if (!list || !list.FirstChild()) return std::nullopt;
  std::vector<Keyword> out;
  for (const XmlNode& ad : ChildElements(list)) {
    if (ad.Name() != "item") continue;
    std::optional<ReplyText> displayUrl, adId, title, description, campaignId, state;
    XmlNode keywords;
    for (const XmlNode& child : ChildElements(ad)) {
      const std::string tag = child.Name();
      if (tag == "display_url") displayUrl = TextOf(child);
      else if (tag == "ad_id") adId = TextOf(child);
      else if (tag == "title") title = TextOf(child);
      else if (tag == "description") description = TextOf(child);
      else if (tag == "campaign_id") campaignId = TextOf(child);
      else if (tag == "keywords") keywords = child;
      else if (tag == "ad_keyword_state") state = TextOf(child);
      // The ad is handled as soon as these five fields have been seen. title and ad_keyword_state
      // count only if they came earlier, and later children are ignored.
      if (!(displayUrl && adId && description && campaignId && keywords)) continue;
      const Campaign* campaign = nullptr;
      for (const auto& known : campaigns) {
        // The campaigns are searched one by one by id. An unmatched id leaves campaign null, so
        // ReadAdKeywords keeps none of that ad's keywords.
        if (*campaignId != known->id) continue;
        campaign = known.get();
        break;
      }
      Keyword fromAd = base;
      fromAd.domain = displayUrl->RecordValue(fromAd.refusedValue);
      fromAd.adGroupId = adId->RecordValue(fromAd.refusedValue);
      // The ad's title stands as the group name; without a title the name is empty.
      fromAd.adGroupName = title ? title->Shown() : std::string();
      fromAd.campaignId = campaignId->RecordValue(fromAd.refusedValue);
      // The ad's own state seeds the state carried through its keywords; without one, a default
      // ReplyText does.
      ReplyText adState = state.value_or(ReplyText());
      ReadAdKeywords(keywords, campaign, adState, fromAd, out);
      break;
    }
  }
  return out;
}

}  // namespace halvory::looksmart
