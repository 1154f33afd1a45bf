#include "adapters/partner/partner_documents.h"

#include <utility>
#include <vector>

#include "engine/bump.h"
#include "engine/engine_types.h"
#include "platform/numbers.h"
#include "platform/xml_escape.h"

namespace halvory::partner {
namespace {

struct Attribute {
  const char* name;
  std::string value;
};

// <name a="v" b="w"/> or, with inner content, <name a="v">inner</name>.
std::string Element(const char* name, const std::vector<Attribute>& attributes,
                    const std::string& inner = {}) {
  std::string out = "<";
  out += name;
  for (const Attribute& attribute : attributes) {
    out += ' ';
    out += attribute.name;
    out += "=\"";
    out += platform::XmlEscape(attribute.value);
    out += '"';
  }
  if (inner.empty()) return out + "/>";
  return out + ">" + inner + "</" + name + ">";
}

std::string AccountRequest(const PartnerDialect& dialect, const RequestValues& values,
                           const std::string& operation) {
  std::vector<Attribute> credentials = {{"username", values.userName},
                                        {"password", values.password}};
  if (dialect.toolIdAttribute) credentials.push_back({dialect.toolIdAttribute, values.toolId});
  return Element("AccountRequest", credentials, operation);
}

std::string PositionRequest(const PartnerDialect& dialect, const RequestValues& values) {
  std::vector<Attribute> attributes = {{"phrase", values.keyword}, {"maxCount", "40"}};
  if (dialect.geoAttribute) attributes.push_back({dialect.geoAttribute, values.accountId});
  std::string element = Element("PositionRequest", attributes);
  return dialect.positionInAccountRequest ? AccountRequest(dialect, values, element) : element;
}

std::string SetKeyword(const PartnerDialect& dialect, const RequestValues& values) {
  std::vector<Attribute> keyword;
  if (dialect.setKeywordIdAttribute) {
    keyword.push_back({dialect.setKeywordIdAttribute, dialect.encodeKeywordId
                                                          ? Bump::UrlEncode(values.keywordId)
                                                          : values.keywordId});
  } else {
    keyword = {{"phrase", values.keyword}, {"url", values.domain}};
  }
  std::string bid = Element("Bid", {{"bid", platform::Money(values.newBid)}});
  return AccountRequest(dialect, values, Element("SetKeyword", keyword, bid));
}

std::string KeywordPage(const PartnerDialect& dialect, const RequestValues& values) {
  return AccountRequest(dialect, values,
                        Element("GetKeywords", {{"startIndex", std::to_string(values.startIndex)},
                                                {"maxCount", std::to_string(dialect.pageSize)}}));
}

}  // namespace

std::string BuildDocument(const PartnerDialect& dialect, int op, const RequestValues& values) {
  std::string document;
  switch (op) {
    case OpCheckRank:
      document = PositionRequest(dialect, values);
      break;
    case OpSetBid:
      document = SetKeyword(dialect, values);
      break;
    case OpGetKeywords:
      document = KeywordPage(dialect, values);
      break;
    case OpFindListing:
      document = AccountRequest(dialect, values, Element("GetKeywords", {}));
      break;
    default:
      return {};
  }
  return dialect.declaration + document;
}

HttpRequest MakeRequest(const PartnerDialect& dialect, const std::string& document) {
  HttpRequest request;
  request.http10 = dialect.http10;
  request.resultWhenStopped = 1;
  const std::string field = "xml=" + Bump::UrlEncode(document);
  if (dialect.carriage == Carriage::kFormPost) {
    request.kind = RequestKind::kFormPost;
    request.url = EndpointUrl(dialect.host, dialect.path);
    request.body = field;
  } else {
    request.kind = RequestKind::kGet;
    request.url = EndpointUrl(dialect.host, std::string(dialect.path) + "?" + field);
  }
  return request;
}

std::string SearchUrl(const PartnerDialect& dialect, const std::string& keyword) {
  return EndpointUrl(dialect.searchHost, dialect.searchPath + Bump::QueryEncode(keyword));
}

}  // namespace halvory::partner
