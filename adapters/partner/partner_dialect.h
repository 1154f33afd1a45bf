#pragma once
// The partner XML dialect of 411web, Lifetips, Mamma, Xuppa, QuePasa, SearchFeed, Turbo10
// and Kanoodle. Every request is one small XML document:
//   <PositionRequest phrase=".." maxCount="40"/>             the keyword's bid landscape
//   <GetKeywords startIndex=".." maxCount=".."/>             one page of the account's keywords
//   <GetKeywords/>                                           every keyword of the account
//   <SetKeyword termId=".."><Bid bid="0.50"/></SetKeyword>   a new bid
// the account operations wrapped in <AccountRequest username=".." password=".." ...>, or
// every operation in <Request ... toolid=".."><Actions>..</Actions></Request> with the
// account's passkey on the account operations, sent percent-encoded as the query field or
// the form field "xml". Every reply is one XML document whose response elements carry
// success="true", or a refusal with a reason. An engine with passkeys hands one out for
// <KeyRequest sn=".." password=".." toolid=".." /> on a host of its own.
//
// The engines differ only in spelling and carriage; each has one PartnerDialect row.

#include <array>

#include "engine/bid_decision.h"
#include "engine/change_pipeline.h"
#include "engine/http/endpoint.h"

namespace halvory::partner {

// How a request document travels.
enum class Carriage {
  kQuery,     // GET with the query "?xml=<document percent-encoded>"
  kFormPost,  // POST of the form body "xml=<document percent-encoded>"
};

// What a response element must show for the reply to be read on.
enum class ResponseCheck {
  // Only that it is there; its attributes are not read.
  kPresence,
  // success="true". Without success the reply misses data; any other value is the
  // engine's refusal.
  kSuccessRequired,
  // As kSuccessRequired, except that an element without success is accepted.
  kSuccessOptional,
};

struct ResponseRule {
  const char* element = nullptr;  // null: no rule
  ResponseCheck check = ResponseCheck::kPresence;
};

// The response elements of one reply, tested in order (the first of each name in the
// document), and the text that begins a refusal ("(sk)SE:"), followed by the reason.
struct ReplyRules {
  std::array<ResponseRule, 2> elements{};
  const char* refusalPrefix = "";
};

// Where the Position elements of a landscape reply go.
enum class PositionOrder {
  kByRank,         // at the engine's rank attribute
  kDocumentOrder,  // in reply order; the rank attribute must be there but is not used
};

// What wraps a request document.
enum class Envelope {
  // The account operations in <AccountRequest username=".." password=".." [tool id]>.
  kAccountRequest,
  // Every operation in <Request xmlns:xsi=".." version="1.0" [passkey=".."] toolid="..">
  // <Actions>..</Actions></Request>; the account operations carry the item's sessionKey
  // as passkey, the landscape request none.
  kRequest,
};

// The engine's account steps without a bid (OpSignIn, 7, OpOpenBidPage, 10, OpSignOut).
enum class SessionOps {
  kNone,     // there are none: all five succeed at once
  kRefused,  // sign-in and sign-out fail with "Error: Could not connect to SE.", the
             // other three without a text
  // OpSignIn is the key request, which leaves the account's passkey in the item's
  // sessionKey; OpSignOut succeeds without a request; the other three fail without a text.
  // The change run signs in once per account, and the keyword job signs in first.
  kKeyRequest,
};

// How the reply to a bid change is read.
enum class ChangeReply {
  // Always, with the setKeywordReply rules.
  kRead,
  // A 2xx answer is read only for a refusal the family's documents state (an element of
  // the setKeywordReply rules whose success is not a true value, or in a body the parser
  // refuses any success that is not followed by a true value, see ReadChangeRefusal): the
  // change failed, with the engine's reason shown. Any other 2xx answer (empty, a web
  // page, other XML, cut short before a success value) is the change made; an answer
  // outside 2xx is a failed change.
  kRefusalOnly,
};

struct PartnerDialect {
  int engineId = 0;

  // --- Rows of the shared decision and change pipeline (ChangePolicy). The engine's
  // constants (bid step, tool id, change limit, semaphore names) are its engine table row.
  const EnginePolicy* decision = &kPartnerPolicy;
  // Shown on an item whose bid change failed; null keeps the request's own text.
  const char* failedChangeText = nullptr;
  // Queueing a change sets changeQueued to 0 first, so an item not queued ends with 0.
  bool resetQueuedOnEntry = false;
  // WhenIdMissing: before a change is queued for an item without a valid keyword id, the
  // id is looked up in the account's keywords (OpFindListing).
  KeywordLookup keywordLookup = KeywordLookup::None;
  // The wizard's account job succeeds without a request (the engine has no account list).
  bool accountsWithoutRequest = false;
  KeywordPaging paging = KeywordPaging::UntilFirstFailure;

  // --- Transport: the XML interface's host and its path.
  Endpoint host{};
  const char* path = "";
  Carriage carriage = Carriage::kQuery;
  bool http10 = false;

  // --- The key request (SessionOps::kKeyRequest): its host and path; always a GET.
  Endpoint keyHost{};
  const char* keyPath = "";

  // --- The engine's public search page: host, and path and query up to the keyword.
  Endpoint searchHost{};
  const char* searchPath = "";
  // GetRankCheckUrl: this path and query up to the keyword on the XML host; null: the
  // search page.
  const char* rankCheckPath = nullptr;

  // --- Request documents.
  const char* declaration = "";  // written before every document
  Envelope envelope = Envelope::kAccountRequest;
  // AccountRequest attribute that carries the engine's tool id; null: none.
  const char* toolIdAttribute = nullptr;
  bool positionInAccountRequest = false;  // the PositionRequest is an account operation too
  const char* geoAttribute = nullptr;     // PositionRequest attribute carrying accountId
  // SetKeyword names the keyword by this attribute with keywordId; null: by its phrase and
  // url (keyword and domain).
  const char* setKeywordIdAttribute = nullptr;
  bool encodeKeywordId = false;  // keywordId is percent-encoded before it goes in
  int pageSize = 100;            // maxCount of a keyword page
  int firstIndex = 1;            // startIndex of the first keyword page

  // --- Replies.
  ReplyRules positionReply{};
  const char* positionElement = "Position";
  PositionOrder positionOrder = PositionOrder::kByRank;
  ReplyRules keywordReply{};
  // Keyword attribute carrying the engine's keyword id; null: the engine sends none.
  const char* keywordIdAttribute = nullptr;
  const char* keywordGeoAttribute = nullptr;  // optional attribute copied to accountId
  const char* noKeywordsText = nullptr;       // a keyword reply without Keyword elements
  ChangeReply changeReply = ChangeReply::kRead;
  ReplyRules setKeywordReply{};

  SessionOps sessions = SessionOps::kNone;
};

// The eight rows, by engine id 14, 15, 27, 13, 18, 11, 16 and 3.
extern const PartnerDialect kDialect411web;
extern const PartnerDialect kDialectLifetips;
extern const PartnerDialect kDialectMamma;
extern const PartnerDialect kDialectXuppa;
extern const PartnerDialect kDialectQuePasa;
extern const PartnerDialect kDialectSearchFeed;
extern const PartnerDialect kDialectTurbo10;
extern const PartnerDialect kDialectKanoodle;

// The row of an engine id; null for an engine that does not speak the dialect.
const PartnerDialect* FindPartnerDialect(int engineId);

}  // namespace halvory::partner
