/*
 * Defines one PartnerDialect row for each engine that speaks the shared partner XML dialect, and
 * the lookup that picks a row by engine id. Each row is a designated initializer that sets only
 * the fields where its engine departs from the defaults in PartnerDialect. Any field left out
 * keeps its default, so decision stays kPartnerPolicy, carriage kQuery and envelope
 * kAccountRequest. The reply rules are built with small constexpr helpers, so every row spells a
 * success-required or a presence-only element the same way.
 */
#include "adapters/partner/partner_dialect.h"

#include "engine/texts.h"

namespace halvory::partner {
namespace {

// Refusal prefixes: landscape, keyword pages, bid change.
constexpr const char* kPositionRefused = "(pr)SE:";
// The two keyword-page prefixes differ only in case and text. "(gk)SE:" is used by SearchFeed,
// Turbo10 and Kanoodle, and "(gkw)SE:" by Xuppa and QuePasa. Swapping them changes the refusal
// text the user sees.
constexpr const char* kKeywordsRefused = "(gk)SE:";
constexpr const char* kKeyWordsRefused = "(gkw)SE:";
constexpr const char* kSetKeywordRefused = "(sk)SE:";

// Shared by 411web and Lifetips. It ends at "keyword=", so SearchUrl appends the query-encoded
// keyword directly.
constexpr const char* kLocalSearchPath =
    "/site_search2.htm?tt=&pp=&CITY=&ST=&get_local_action=search"
    "&page=%2Ffeatures%2Flooking_for%2F&_where=yp&Z.x=0&Z.y=0&keyword=";

// Required asks for success="true" on the element. Present asks only that the element is there.
constexpr ResponseRule Required(const char* element) {
  return {element, ResponseCheck::kSuccessRequired};
}
constexpr ResponseRule Present(const char* element) {
  return {element, ResponseCheck::kPresence};
}

// The account operations' change reply of the engines that read it.
constexpr ReplyRules SetKeywordRules(const char* responseElement) {
  // Every change reply built here needs an AccountResponse with success="true" and then the named
  // element. The rows differ only in that name: Lifetips uses "SetKeywordsResponse" and the others
  // "SetKeywordResponse".
  return {{Required("AccountResponse"), Required(responseElement)}, kSetKeywordRefused};
}

}  // namespace

// Designated initializers must follow the declaration order of PartnerDialect, or the row does not
// compile. 411web also wraps the landscape request in AccountRequest, so it carries the
// credentials and the "toolID" attribute. Its keyword ids are percent-encoded and sent as termID.
const PartnerDialect kDialect411web{
    .engineId = 14,
    .decision = &kModelPolicy,
    .accountsWithoutRequest = true,
    .host = {"411webXml", Scheme::kHttp},
    .path = "/api/halvory.cgi",
    .searchHost = {"411webSearch", Scheme::kHttp},
    .searchPath = kLocalSearchPath,
    .toolIdAttribute = "toolID",
    .positionInAccountRequest = true,
    .setKeywordIdAttribute = "termID",
    .encodeKeywordId = true,
    .positionReply = {{Required("AccountResponse"), Required("PositionRequestResponse")},
                      kPositionRefused},
    .keywordIdAttribute = "termID",
    .noKeywordsText = texts::kNoListings,
    .setKeywordReply = SetKeywordRules("SetKeywordResponse"),
};

// Lifetips accepts a PositionRequestResponse without a success attribute (kSuccessOptional). Its
// keywordReply keeps the default ReplyRules, whose element entries are null, meaning no rule. The
// attribute spellings "toolid" and "termId" differ in case from 411web's.
const PartnerDialect kDialectLifetips{
    .engineId = 15,
    .decision = &kModelPolicy,
    .accountsWithoutRequest = true,
    .host = {"lifetipsXml", Scheme::kHttps},
    .path = "/halvory.asp",
    .searchHost = {"lifetipsSearch", Scheme::kHttp},
    .searchPath = kLocalSearchPath,
    .toolIdAttribute = "toolid",
    .setKeywordIdAttribute = "termId",
    .encodeKeywordId = true,
    .positionReply = {{ResponseRule{"PositionRequestResponse", ResponseCheck::kSuccessOptional}},
                      kPositionRefused},
    .keywordIdAttribute = "termId",
    .noKeywordsText = texts::kMissingData,
    .setKeywordReply = SetKeywordRules("SetKeywordsResponse"),
};

// Mamma sends accountId as the "geo" attribute of PositionRequest and copies a reply's geo back
// into accountId. It takes positions in document order and fetches 200 keywords per page.
const PartnerDialect kDialectMamma{
    .engineId = 27,
    .decision = &kModelPolicy,
    .accountsWithoutRequest = true,
    .host = {"mammaXml", Scheme::kHttps},
    .path = "/API/SEO",
    .searchHost = {"mammaSearch", Scheme::kHttp},
    .searchPath = "/Mamma?qtype=0&query=",
    .positionInAccountRequest = true,
    .geoAttribute = "geo",
    .setKeywordIdAttribute = "termId",
    .encodeKeywordId = true,
    .pageSize = 200,
    .positionReply = {{Required("AccountResponse"), Present("PositionRequestResponse")},
                      kPositionRefused},
    .positionOrder = PositionOrder::kDocumentOrder,
    .keywordIdAttribute = "termId",
    .keywordGeoAttribute = "geo",
    .noKeywordsText = texts::kNoListings,
    .setKeywordReply = SetKeywordRules("SetKeywordResponse"),
};

// Xuppa sets no decision, so it keeps kPartnerPolicy. It is the only row with an XML declaration.
// With no setKeywordIdAttribute, SetKeyword names the keyword by its phrase and url. It fetches a
// single page of 40 keywords.
const PartnerDialect kDialectXuppa{
    .engineId = 13,
    .failedChangeText = texts::kBidChangeFailed,
    .accountsWithoutRequest = true,
    .paging = KeywordPaging::SinglePage,
    .host = {"xuppaXml", Scheme::kHttp},
    .path = "/xml/index.cgi",
    .searchHost = {"xuppaSearch", Scheme::kHttp},
    .searchPath = "/cgi-local/search.cgi?keyword=",
    .declaration = "<?xml version=\"1.0\"?>",
    .pageSize = 40,
    .positionReply = {{Present("PositionRequestResponse")}, kPositionRefused},
    .keywordReply = {{Required("GetKeyWordsResponse")}, kKeyWordsRefused},
    .noKeywordsText = texts::kMissingData,
    .changeReply = ChangeReply::kRefusalOnly,
    .setKeywordReply = SetKeywordRules("SetKeywordResponse"),
};

// QuePasa asks for HTTP/1.0 and starts keyword pages at index 0. Paging goes on until three pages
// fail. Its keyword ids go in unencoded, since encodeKeywordId keeps its false default.
const PartnerDialect kDialectQuePasa{
    .engineId = 18,
    .accountsWithoutRequest = true,
    .paging = KeywordPaging::UntilThreeFailures,
    .host = {"quePasaXml", Scheme::kHttps},
    .path = "/halvory/",
    .http10 = true,
    .searchHost = {"quePasaSearch", Scheme::kHttp},
    .searchPath = "/search/search.jsp?f=on&q=",
    .setKeywordIdAttribute = "termId",
    .pageSize = 200,
    .firstIndex = 0,
    .positionReply = {{Present("PositionRequestResponse")}, kPositionRefused},
    .keywordReply = {{Required("GetKeywordsResponse")}, kKeyWordsRefused},
    .keywordIdAttribute = "termId",
    .noKeywordsText = texts::kMissingData,
    .setKeywordReply = SetKeywordRules("SetKeywordResponse"),
};

// SearchFeed posts the document as a form body. When an item has no valid keyword id, the id is
// looked up with OpFindListing before the change is queued. Sign-in and sign-out are refused.
const PartnerDialect kDialectSearchFeed{
    .engineId = 11,
    .failedChangeText = texts::kBidChangeFailed,
    .resetQueuedOnEntry = true,
    .keywordLookup = KeywordLookup::WhenIdMissing,
    .host = {"searchFeedXml", Scheme::kHttp},
    .path = "/rd/jsp/Halvory/index.jsp",
    .carriage = Carriage::kFormPost,
    .searchHost = {"searchFeedSearch", Scheme::kHttp},
    .searchPath = "/rd/SearchResults.jsp?SearchString=",
    .setKeywordIdAttribute = "termId",
    .positionReply = {{Present("PositionRequestResponse")}, kPositionRefused},
    .keywordReply = {{Required("GetKeywordsResponse")}, kKeywordsRefused},
    .keywordIdAttribute = "termId",
    .noKeywordsText = texts::kMissingData,
    .changeReply = ChangeReply::kRefusalOnly,
    .setKeywordReply = SetKeywordRules("SetKeywordResponse"),
    .sessions = SessionOps::kRefused,
};

// Turbo10 reads its landscape positions from PositionResponse elements and accepts the reply when
// AccountResponse is present. Keyword ids arrive as "searchtermid" but go out as termId.
const PartnerDialect kDialectTurbo10{
    .engineId = 16,
    .failedChangeText = texts::kBidChangeFailed,
    .resetQueuedOnEntry = true,
    .keywordLookup = KeywordLookup::WhenIdMissing,
    .host = {"turbo10Xml", Scheme::kHttps},
    .path = "/cgi-bin/halvory.cgi",
    .carriage = Carriage::kFormPost,
    .searchHost = {"turbo10Search", Scheme::kHttp},
    .searchPath = "/x/search.cgi?&fmt=html&c=40263&q=",
    .setKeywordIdAttribute = "termId",
    .positionReply = {{Present("AccountResponse")}, kPositionRefused},
    .positionElement = "PositionResponse",
    .keywordReply = {{Required("AccountResponse")}, kKeywordsRefused},
    .keywordIdAttribute = "searchtermid",
    .noKeywordsText = texts::kMissingData,
    .changeReply = ChangeReply::kRefusalOnly,
    .setKeywordReply = SetKeywordRules("SetKeywordResponse"),
    .sessions = SessionOps::kRefused,
};

// Kanoodle: the passkey of a key request per account; the landscape needs the tool id only.
const PartnerDialect kDialectKanoodle{
    .engineId = 3,
    .resetQueuedOnEntry = true,
    .host = {"kanoodleXml", Scheme::kHttp},
    .path = "/cgi-bin/bidmanager.cgi",
    .keyHost = {"kanoodleKey", Scheme::kHttps},
    .keyPath = "/client_services/acctshare/bidman_key.cool",
    .searchHost = {"kanoodleSearch", Scheme::kHttp},
    .searchPath = "/return.cool?query=",
    .rankCheckPath = "/cgi-bin/bidmanager.cgi?&query=",
    .envelope = Envelope::kRequest,
    .positionReply = {{Present("PositionRequestResponse")}, kPositionRefused},
    // A success other than "true" is a refusal, with or without a reason.
    .keywordReply = {{Required("GetKeywordsResponse")}, kKeywordsRefused},
    .noKeywordsText = texts::kMissingData,
    .setKeywordReply = {{Required("SetKeywordResponse")}, kSetKeywordRefused},
    .sessions = SessionOps::kKeyRequest,
};

// A linear scan in a fixed order. If two rows shared an id, the first one listed would win. An id
// without a row, such as 12 or 28, gives null.
const PartnerDialect* FindPartnerDialect(int engineId) {
  for (const PartnerDialect* dialect :
       {&kDialect411web, &kDialectLifetips, &kDialectMamma, &kDialectXuppa, &kDialectQuePasa,
        &kDialectSearchFeed, &kDialectTurbo10, &kDialectKanoodle})
    if (dialect->engineId == engineId) return dialect;
  return nullptr;
}

}  // namespace halvory::partner
