/*
 * Drives the Enhance engine: a public feed gives the landscape, a keyword web service finds a
 * keyword's number and changes bids by it, and a SOAP account service lists keywords for the
 * import. Execute routes four ops to CheckRank, FindKeywordNumber, SetBid and FetchKeywords. Each
 * keyword-service call first gathers the partner and company credentials through TakeCredentials
 * and sends them in its query. FindKeywordNumber stores the number through SetKeywordId, and
 * SetBid reads it back as keywordId, so a change depends on an earlier lookup.
 */
#include "adapters/partner/bump_enhance.h"

#include <optional>
#include <utility>

#include "engine/change_pipeline.h"
#include "engine/engine_names.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/numbers.h"
#include "platform/xml_escape.h"

namespace halvory {
namespace enhance {
namespace {

// Each search resumes just after the inserted text, so replaced text is not rescanned. With
// "&amp;" to "&", the string "a&amp;amp;b" becomes "a&amp;b" in one pass.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// Each of the four values is percent-encoded separately. The partner pair comes first, then the
// company pair.
std::string CredentialsQuery(const Credentials& credentials) {
  return "partnerUsername=" + Bump::UrlEncode(credentials.partnerUser) +
         "&partnerPassword=" + Bump::UrlEncode(credentials.partnerPassword) +
         "&companyUsername=" + Bump::UrlEncode(credentials.userName) +
         "&companyPassword=" + Bump::UrlEncode(credentials.password);
}

std::string ListAccountsDocument(const std::string& accountNamespace, const std::string& userName,
                                 const std::string& password) {
  // Only the namespace and the two credential values are escaped into the fixed envelope. The
  // credentials element resets the default namespace to empty with xmlns="".
  return "<soapenv:Envelope"
         " xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
         " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
         "<soapenv:Body><listAccounts xmlns=\"" +
         platform::XmlEscape(accountNamespace) + "\"><credentials password=\"" +
         platform::XmlEscape(password) + "\" username=\"" + platform::XmlEscape(userName) +
         "\" xmlns=\"\"/></listAccounts></soapenv:Body></soapenv:Envelope>";
}

int ReadLinks(RequestOwner& item, std::string_view body, std::vector<Link>& links) {
  return ParseXmlReply(item, body, [&](const XmlReply& reply) {
    // Tags here are matched in capitals (LINK, SITE_URL, BID), unlike the lowercase children of
    // the keyword lists.
    XmlNodeList elements = reply.ElementsByTagName("LINK");
    if (elements.empty()) {
      item.SetStatusText(texts::kIncompleteResponse);
      return 0;
    }
    links.clear();
    for (const XmlNode& link : elements) {
      // Stops once kLandscapeSize links are kept. Skipped incomplete links do not count toward the
      // limit.
      if (links.size() >= kLandscapeSize) break;
      ChildValues values(link, {"SITE_URL", "BID"});
      if (!values.Complete()) continue;
      // The URL is taken in its compared form and only then unescaped. The stored string is what
      // the landscape writer receives.
      links.push_back({values[1].AsDouble(), ReplaceAll(values[0].Compared(), "&amp;", "&")});
    }
    return 1;
  });
}

int ReadKeywordList(RequestOwner& item, std::string_view body, const char* noneText,
                    std::vector<AccountKeyword>& keywords) {
  // The caller chooses the status for a reply without KEYWORD_LIST: the keyword service passes the
  // incomplete-response text, and the import passes the no-listings text.
  return ParseXmlReply(item, body, [&](const XmlReply& reply) {
    XmlNodeList elements = reply.ElementsByTagName("KEYWORD_LIST");
    if (elements.empty()) {
      item.SetStatusText(noneText);
      return 0;
    }
    keywords.clear();
    for (const XmlNode& element : elements) {
      ChildValues values(element, {"url", "keyword", "numberkeyword"});
      // Braced order follows AccountKeyword's fields: url, keyword, number.
      if (values.Complete()) keywords.push_back({values[0], values[1], values[2]});
    }
    return 1;
  });
}

const AccountKeyword* FindKeywordNumber(const std::vector<AccountKeyword>& keywords,
                                        const std::string& keyword) {
  // The scan always runs to the end, so among duplicate keywords the last entry wins. The
  // comparison is exact, with no case folding.
  const AccountKeyword* found = nullptr;
  for (const AccountKeyword& entry : keywords)
    if (entry.keyword == keyword) found = &entry;
  return found;
}

}  // namespace enhance

using namespace enhance;

BumpAhha::BumpAhha(const Bump& source) : TableBump(source, *FindEngine(9)) {}

const EnginePolicy& BumpAhha::Policy() const {
  return kPartnerPolicy;
}

ChangePolicy BumpAhha::ChangeRules() const {
  // Engine 9's defaults, with a lookup asked for only when the item has no keyword id yet.
  ChangePolicy policy = DefaultChangePolicy(9);
  policy.lookup = KeywordLookup::WhenIdMissing;
  policy.failedChangeText = texts::kBidChangeFailed;
  policy.changeAnswer = ChangeAnswer::kAnyBody;  // the change reply is not read
  policy.accountsWithoutRequest = true;
  policy.keywordPaging = KeywordPaging::SinglePage;
  return policy;
}

bool BumpAhha::Execute(int op) {
  static constexpr OpRow<BumpAhha> kOps[] = {
      {OpCheckRank, &BumpAhha::CheckRank},
      {OpFindListing, &BumpAhha::FindKeywordNumber},
      {OpSetBid, &BumpAhha::SetBid},
      {OpGetKeywords, &BumpAhha::FetchKeywords},
  };
  // OpFindListing goes to the member FindKeywordNumber, not to the free function of the same name.
  // The session-free steps succeed without work, and unlisted ops fail.
  return RunOp(*this, op, {kOps, kSessionFreeSteps<BumpAhha>}, OpOutcome::kFails);
}

bool BumpAhha::TakeCredentials(Credentials& credentials) {
  // Without the partner password, every keyword-service step stops here before any request is
  // sent.
  std::optional<std::string> secret = EngineSecret(*this, Engine(), kPartnerPassword);
  if (!secret) return false;
  credentials.partnerPassword = std::move(*secret);
  // The partner user name falls back to its built-in default when the setting is absent. The
  // company pair comes from the item under WithResults.
  credentials.partnerUser = EngineSetting(Engine(), kPartnerUsername, kDefaultPartnerUsername);
  WithResults([&] {
    credentials.userName = userName;
    credentials.password = password;
  });
  return true;
}

bool BumpAhha::CheckRank() {
  HttpRequest request;
  // CID and LL are fixed query fields. Only the keyword varies, percent-encoded.
  request.url = EndpointUrl(kFeedHost, "/xmlv4.aspx?Q=" + UrlEncode(GetKeyword()) + "&CID=1000&LL=0");
  request.resultWhenStopped = 1;
  std::vector<Link> links;
  bool read = false;
  const int ok = SendEngineRequest(*this, request, [&](const HttpReply& reply) {
    read = true;
    return ReadLinks(*this, reply.body, links);
  });
  if (ok && read) {
    FillLandscape([&](LandscapeWriter& writer) {
      // Append adds entries in reply order, since this feed gives no place.
      for (Link& link : links) writer.Append(link.bid, link.url, "not used");
    });
  }
  return ok != 0;
}

bool BumpAhha::KeywordList(const Credentials& credentials, std::vector<AccountKeyword>& keywords,
                           bool& read) {
  HttpRequest request;
  request.url = EndpointUrl(kAccountHost, std::string(kKeywordService) + "KeywordList?" +
                                              CredentialsQuery(credentials));
  request.resultWhenStopped = 1;
  // `read` is reset on every call, so the caller can tell a read reply from a stopped send that
  // also reports success.
  read = false;
  return SendEngineRequest(*this, request, [&](const HttpReply& reply) {
           read = true;
           return ReadKeywordList(*this, reply.body, texts::kIncompleteResponse, keywords);
         }) != 0;
}

bool BumpAhha::FindKeywordNumber() {
  Credentials credentials;
  if (!TakeCredentials(credentials)) return false;
  std::vector<AccountKeyword> keywords;
  bool read = false;
  const bool ok = KeywordList(credentials, keywords, read);
  // A stopped lookup sent nothing and stored nothing; the caller sees the stop.
  if (!ok || !read) return ok;
  // Qualified, so that it reaches the free function rather than this member.
  const AccountKeyword* entry = enhance::FindKeywordNumber(keywords, GetKeyword());
  if (!entry) {
    SetStatusText(texts::kKeywordNotFound);
    return false;
  }
  // The number is kept and sent back with every change: one it cannot keep stores nothing.
  std::optional<std::string> number = entry->number.ValueFor(*this);
  // A number ValueFor cannot give back ends the lookup with false and no stored id.
  if (!number) return false;
  SetKeywordId(*number, 1);
  return true;
}

bool BumpAhha::SetBid() {
  Credentials credentials;
  if (!TakeCredentials(credentials)) return false;
  // Reads back the number FindKeywordNumber stored as keywordId, together with the bid, in one
  // WithResults call.
  const auto [number, bid] = WithResults([&] { return std::pair(keywordId, newBid); });
  HttpRequest request;
  request.url = EndpointUrl(kAccountHost, std::string(kKeywordService) +
                                              "UpdateBidByNumberKeyword?" +
                                              CredentialsQuery(credentials) +
                                              "&numberKeyword=" + UrlEncode(number) +
                                              platform::Format("&bid=%0.2f", bid));
  request.resultWhenStopped = 1;
  // Marking and reading must use the same changeAnswer, as in every change request.
  ChangePipeline::MarkChange(request, ChangeRules().changeAnswer);
  return SendEngineRequest(*this, request,
                           ChangePipeline::ChangeReplyReader(ChangeRules().changeAnswer)) != 0;
}

bool BumpAhha::FetchKeywords() {
  // Only the company pair goes into the SOAP document. The import needs no partner password and
  // skips TakeCredentials.
  const auto [user, pass] = WithResults([&] { return std::pair(userName, password); });
  PostKeywordProgress();
  HttpRequest request;
  request.kind = RequestKind::kSoapPost;
  request.url = EndpointUrl(kServiceHost, kAccountServicePath);
  // The namespace names the service's host over http, whatever carries the request.
  request.body = ListAccountsDocument(EndpointName(kServiceHost, "http", "/service/account"),
                                      user, pass);
  // A SOAP POST whose SOAPAction header is an empty quoted string.
  request.headerLines = {"SOAPAction:\"\""};
  request.resultWhenStopped = 1;
  std::vector<AccountKeyword> keywords;
  bool read = false;
  const bool ok = SendEngineRequest(*this, request, [&](const HttpReply& reply) {
                    read = true;
                    return ReadKeywordList(*this, reply.body, texts::kNoListings, keywords);
                  }) != 0;
  // A stopped or unread send leaves keywordList untouched.
  if (!ok || !read) return ok;
  WithResults([&] {
    for (AccountKeyword& keyword : keywords)
      keywordList.push_back(NewKeywordRecord(keyword.keyword, keyword.url, keyword.number));
  });
  return true;
}

std::string BumpAhha::GetRankCheckUrl() const {
  // The rank check opens the same public search page as GetSearchUrl.
  return GetSearchUrl();
}

std::string BumpAhha::GetSearchUrl() const {
  return EndpointUrl(kSearchHost, "/1000.aspx?cid=1000&Q=" + QueryEncode(GetKeyword()));
}

}  // namespace halvory
