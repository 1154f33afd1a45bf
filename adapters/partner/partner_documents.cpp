/*
 * Builds the partner dialect's request documents as strings and wraps each one in an HTTP request.
 * BuildDocument chooses the operation element by op and nests it in the dialect's envelope. That
 * envelope is AccountRequest with credentials, or Request/Actions with passkey and toolid. It then
 * prepends the dialect's declaration. MakeRequest percent-encodes the whole document into an
 * "xml=" field placed on the key host, in a form body or in the query. Element escapes attribute
 * values but inserts inner content as it stands, so nested elements are escaped once.
 */
#include "adapters/partner/partner_documents.h"

#include <utility>
#include <vector>

#include "engine/bump.h"
#include "engine/engine_types.h"
#include "platform/numbers.h"
#include "platform/xml_escape.h"

namespace halvory::partner {
namespace {

// The value is held by value, so strings computed in place (to_string, Money) live as long as the
// vector does.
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
  // An empty inner gives a self-closing tag, as in <GetKeywords/> for OpFindListing. An empty
  // inner string can never produce an open and close pair.
  if (inner.empty()) return out + "/>";
  return out + ">" + inner + "</" + name + ">";
}

constexpr const char* kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

// <Request ...><Actions>operation</Actions></Request>; an account operation carries the
// passkey.
std::string Request(const RequestValues& values, bool account, const std::string& operation) {
  // The attribute order is fixed: namespace, version, passkey (account operations only), then
  // toolid. Example: <Request xmlns:xsi=".." version="1.0" passkey="k" toolid="t">.
  std::vector<Attribute> attributes = {{"xmlns:xsi", kSchemaInstance}, {"version", "1.0"}};
  if (account) attributes.push_back({"passkey", values.sessionKey});
  attributes.push_back({"toolid", values.toolId});
  return Element("Request", attributes, Element("Actions", {}, operation));
}

std::string AccountRequest(const PartnerDialect& dialect, const RequestValues& values,
                           const std::string& operation) {
  // The Request envelope sends no user name or password. The passkey taken from sessionKey stands
  // in their place.
  if (dialect.envelope == Envelope::kRequest) return Request(values, true, operation);
  std::vector<Attribute> credentials = {{"username", values.userName},
                                        {"password", values.password}};
  if (dialect.toolIdAttribute) credentials.push_back({dialect.toolIdAttribute, values.toolId});
  return Element("AccountRequest", credentials, operation);
}

std::string PositionRequest(const PartnerDialect& dialect, const RequestValues& values) {
  std::vector<Attribute> attributes = {{"phrase", values.keyword}, {"maxCount", "40"}};
  if (dialect.geoAttribute) attributes.push_back({dialect.geoAttribute, values.accountId});
  std::string element = Element("PositionRequest", attributes);
  // An account-wrapped landscape request carries credentials. Otherwise it goes inside a Request
  // without a passkey under that envelope, or is sent bare.
  if (dialect.positionInAccountRequest) return AccountRequest(dialect, values, element);
  return dialect.envelope == Envelope::kRequest ? Request(values, false, element) : element;
}

// <KeyRequest sn=".." password=".." toolid=".." />, the engine's spelling with a blank
// before the end.
std::string KeyRequest(const RequestValues& values) {
  std::string element = Element("KeyRequest", {{"sn", values.userName},
                                               {"password", values.password},
                                               {"toolid", values.toolId}});
  // Element returns a self-closing form ending in "\"/>". Inserting at size()-2 puts the blank
  // before "/>". For example <KeyRequest sn="a"/> becomes <KeyRequest sn="a" />.
  return element.insert(element.size() - 2, " ");
}

std::string SetKeyword(const PartnerDialect& dialect, const RequestValues& values) {
  std::vector<Attribute> keyword;
  if (dialect.setKeywordIdAttribute) {
    // Under encodeKeywordId the id is percent-encoded before the XML escaping. After MakeRequest's
    // outer "xml=" field is decoded, the engine still sees the id in percent-encoded form.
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
  // startIndex comes from the item and maxCount from the row. For example, startIndex 0 under the
  // QuePasa row gives <GetKeywords startIndex="0" maxCount="200"/>.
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
    case OpSignIn:
      // Only key-request rows build a sign-in document. Every other row returns an empty string,
      // without the declaration.
      if (dialect.sessions != SessionOps::kKeyRequest) return {};
      document = KeyRequest(values);
      break;
    default:
      return {};
  }
  // The declaration is prepended only to a built document. Every row except Xuppa leaves it empty.
  return dialect.declaration + document;
}

HttpRequest MakeRequest(const PartnerDialect& dialect, int op, const std::string& document) {
  HttpRequest request;
  request.http10 = dialect.http10;
  request.resultWhenStopped = 1;
  const std::string field = "xml=" + Bump::UrlEncode(document);
  // Sign-in always goes as a GET to keyHost, whatever the row's carriage. Other ops go to
  // host/path.
  if (op == OpSignIn) {
    request.kind = RequestKind::kGet;
    request.url = EndpointUrl(dialect.keyHost, std::string(dialect.keyPath) + "?" + field);
  } else if (dialect.carriage == Carriage::kFormPost) {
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

std::string RankCheckUrl(const PartnerDialect& dialect, const std::string& keyword) {
  // Only the Kanoodle row sets rankCheckPath. Its rank page then sits on the XML host instead of
  // the search host.
  if (!dialect.rankCheckPath) return SearchUrl(dialect, keyword);
  return EndpointUrl(dialect.host, dialect.rankCheckPath + Bump::QueryEncode(keyword));
}

}  // namespace halvory::partner
