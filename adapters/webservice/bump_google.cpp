/*
 * Drives the Google engine item: each operation goes through a table in Execute that signs in
 * first, then sends one SOAP request whose reply a per-operation reader turns into results on the
 * item. Sign-in uses a ClientLogin form post, and the token it returns is kept in the process-wide
 * authorization list so later items with the same login reuse it. Every API call passes through
 * CallApi, which, on an authentication fault, drops the cached token, signs in afresh and retries
 * exactly once. Values shared with other threads are read and written inside WithResults.
 */
#include "adapters/webservice/bump_google.h"

#include <mutex>
#include <optional>
#include <utility>

#include "adapters/webservice/google_api.h"
#include "adapters/webservice/soap_common.h"
#include "engine/change_pipeline.h"
#include "engine/engine_names.h"
#include "engine/engine_types.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"
#include "engine/program_statics.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/clock.h"
#include "platform/named.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace halvory {
namespace {

// The engine id that FindEngine looks up for this adapter's engine entry.
constexpr int kEngineGoogle = 29;
constexpr const char* kService = "Google";

// One sign-in of the process at a time: the cache search and the ClientLogin exchange.
std::mutex& SignInTurn() {
  // Function-local static, so the mutex is built on first use and shared by every BumpGoogle in
  // the process.
  static std::mutex turn;
  return turn;
}

// The process's logins of this engine, read and changed only under "AuthorizationAccess".
class TokenCache {
 public:
  // The token of the last entry of this login.
  static std::optional<std::string> Find(const std::string& user, const std::string& password) {
    Access access;
    std::optional<std::string> token;
    // The loop does not stop at the first match, so when several entries of one login exist the
    // latest added wins.
    for (const auto& entry : Bump::GetAuthorizationList())
      if (Matches(*entry, user, password)) token = entry->authToken;
    return token;
  }

  static void Add(const std::string& user, const std::string& password, const std::string& token) {
    Access access;
    // Each call appends a new entry without removing older ones; Find's last-match rule makes the
    // newest token the one reused.
    auto entry = std::make_unique<Authorization>();
    entry->authToken = token;
    entry->userName = user;
    entry->password = password;
    entry->service = kService;
    entry->valid = 1;
    Bump::GetAuthorizationList().push_back(std::move(entry));
  }

  // Every entry of this login that holds the token.
  static void Drop(const std::string& user, const std::string& password, const std::string& token) {
    Access access;
    auto& list = Bump::GetAuthorizationList();
    // Only entries with this exact token go, so a newer token another item stored for the same
    // login survives.
    std::erase_if(list, [&](const std::unique_ptr<Authorization>& entry) {
      return Matches(*entry, user, password) && entry->authToken == token;
    });
  }

 private:
  // Holds the program's authorization semaphore for its own lifetime, so an early return cannot
  // leave it acquired; it is not copyable because a copy would release twice.
  class Access {
   public:
    Access() : semaphore_(ProgramStatics::Current().authorizationAccess) { semaphore_.Acquire(); }
    ~Access() { semaphore_.Release(); }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

   private:
    platform::NamedSemaphore& semaphore_;
  };

  static bool Matches(const Authorization& entry, const std::string& user,
                      const std::string& password) {
    // An entry whose valid flag is zero, or which belongs to another service, is never reused even
    // with the same user and password.
    return entry.valid != 0 && entry.service == kService && entry.userName == user &&
           entry.password == password;
  }
};

}  // namespace

BumpGoogle::BumpGoogle(const Bump& source) : StatisticsBump(source, *FindEngine(kEngineGoogle)) {}

BumpGoogle::~BumpGoogle() = default;

ChangePolicy BumpGoogle::ChangeRules() const {
  return ImportedKeywordChangeRules();
}

bool BumpGoogle::Execute(int op) {
  // The API operations sign in first.
  constexpr auto first = &BumpGoogle::SignInOnce;
  // Each API row names SignInOnce as its prerequisite, so the op runs only after a token exists;
  // OpLogin runs SignIn directly. Ops missing from the table get the kFails outcome passed to
  // RunOp.
  static constexpr OpRow<BumpGoogle> kOps[] = {
      {OpLogin, &BumpGoogle::SignIn},
      {OpCheckRank, &BumpGoogle::CheckRank, first},
      {OpGetAdGroup, &BumpGoogle::GetAdGroupBid, first},
      {OpFindListing, OpOutcome::kCouldNotConnect, first},  // the engine has no request for it
      {OpSetBid, &BumpGoogle::SetBid, first},
      {OpGetCampaigns, &BumpGoogle::GetCampaigns, first},
      {OpGetAdGroups, &BumpGoogle::GetAdGroups, first},
      {OpGetCreatives, &BumpGoogle::GetCreatives, first},
      {OpGetKeywords, &BumpGoogle::GetKeywords, first},
  };
  return RunOp(*this, op, {kOps, kNoSignIn<BumpGoogle>}, OpOutcome::kFails);
}

bool BumpGoogle::SignInOnce() {
  // Goes through Execute rather than calling SignIn, so the login runs with the OpLogin row's
  // handling.
  return loggedIn_ || Execute(OpLogin);
}

// --- Sign-in -------------------------------------------------------------------------

bool BumpGoogle::SignIn() {
  // This check runs before the lock is taken; a second thread that waits on the lock still
  // searches the cache, where the first thread's token is then found.
  if (loggedIn_) return true;
  std::lock_guard turn(SignInTurn());
  std::string user, secret;
  WithResults([&] {
    user = userName;
    secret = password;
  });
  // A cached token means no request goes out at all.
  if (auto token = TokenCache::Find(user, secret)) {
    authToken_ = *token;
    loggedIn_ = 1;
    return true;
  }
  HttpRequest request;
  request.kind = RequestKind::kFormPost;
  request.url = EndpointUrl(google::kLoginHost, google::kLoginPath);
  request.body = google::ClientLoginBody(user, secret);
  // Together with the stop handling in SendEngineRequest, this is the result the exchange reports
  // when the item is stopped during the post.
  request.resultWhenStopped = 1;
  request.brokenReplyText = google::kLoginReplyBroken;
  request.createsAtEngine = true;
  return SendEngineRequest(*this, request, [&](const HttpReply& reply) {
           std::optional<ReplyText> token = google::ReadLoginToken(reply.status, reply.body);
           if (!token) {
             // Clears the flag so the next API op tries to sign in again rather than sending
             // without a token.
             loggedIn_ = 0;
             SetStatusText(google::kLoginFailed);
             return 0;
           }
           // The token rides every request: one the program cannot keep signs nobody in.
           std::optional<std::string> value = token->ValueFor(*this);
           // No status text is set here, so whatever text the value check left stands.
           if (!value) {
             loggedIn_ = 0;
             return 0;
           }
           authToken_ = std::move(*value);
           // Cached only after the token was read successfully, so a failed login never leaves an
           // entry.
           TokenCache::Add(user, secret, authToken_);
           loggedIn_ = 1;
           return 1;
         }) != 0;
}

void BumpGoogle::DropToken() {
  std::string user, secret;
  WithResults([&] {
    user = userName;
    secret = password;
  });
  // Takes the login under WithResults, then removes only the entries matching the token this item
  // was using.
  TokenCache::Drop(user, secret, authToken_);
  authToken_.clear();
  loggedIn_ = 0;
}

// --- Request exchange ----------------------------------------------------------------

bool BumpGoogle::CallApi(const char* service, const std::string& operation, const Reader& reader,
                         bool changesEngine) {
  bool refused = false;
  int result = SendSoap(service, operation, reader, changesEngine, refused);
  // The fault flag is set only for an authentication fault in the reply; other failures return
  // without a retry.
  if (refused) {
    DropToken();
    // After DropToken the cache lookup misses, unless another item stored a newer token, so this
    // normally posts a fresh ClientLogin.
    if (!SignIn()) return false;
    refused = false;
    result = SendSoap(service, operation, reader, changesEngine, refused);
    // A second refusal is not retried again; dropping the token makes the next op sign in from
    // scratch.
    if (refused) DropToken();
  }
  return result != 0;
}

int BumpGoogle::SendSoap(const char* service, const std::string& operation, const Reader& reader,
                         bool changesEngine, bool& tokenRefused) {
  google::RequestHeader header;
  WithResults([&] {
    header.clientEmail = clientUserName;
    header.developerToken = developerToken;
  });
  // Read outside WithResults because authToken_ is changed only by this item's own sign-in and
  // drop.
  header.authToken = authToken_;

  HttpRequest request;
  request.kind = RequestKind::kSoapPost;
  request.url = EndpointUrl(google::kApiHost, service);
  request.body =
      google::SoapEnvelope(google::ApiNamespace(), header, operation);
  // The API expects a SOAPAction header even though its value is empty.
  request.headerLines = {"SOAPAction: \"\""};
  request.resultWhenStopped = 1;
  request.changesEngine = changesEngine;
  return SendEngineRequest(*this, request, [&](const HttpReply& reply) {
    std::optional<ReplyText> fault;
    const int result =
        soap::ReadReply(*this, reply.body, [&](const XmlReply& xml) { return reader(xml, reply); },
                        &fault);
    // Reported through the out parameter, since the int result alone cannot tell an auth fault
    // from another failure.
    tokenRefused = fault && google::IsAuthenticationFault(*fault);
    return result;
  });
}

// --- Operations ----------------------------------------------------------------------

bool BumpGoogle::CheckRank() {
  std::string adGroup, criterion;
  int days = 0;
  WithResults([&] {
    adGroup = adGroupId;
    criterion = keywordId;
    days = dayRange;
  });
  const std::time_t now = platform::Now();
  // The range ends now and starts dayRange whole days earlier; with dayRange 7 the start is 604800
  // seconds before now.
  const std::string operation = google::StatisticsGet(
      adGroup, criterion, google::StatsDate(now - static_cast<std::time_t>(days) * 86400),
      google::StatsDate(now));
  return CallApi(google::kAdGroupCriterionService, operation,
                 [&](const XmlReply& xml, const HttpReply&) {
                   // Set before parsing so a reply that cannot be read leaves a final reason
                   // instead of a progress text.
                   SetStatusText(texts::kIncompleteResponse);
                   std::optional<google::KeywordStatistics> stats = google::ReadStatistics(xml);
                   if (!stats) return 0;
                   // A position the item cannot take as its own entry fails the op before any
                   // counts are stored.
                   if (!SetOwnEntry(stats->position, stats->bid)) return 0;
                   WithResults([&] {
                     clicks = stats->clicks;
                     cost = stats->cost;
                     conversions = stats->conversions;
                     impressions = stats->impressions;
                   });
                   return 1;
                 });
}

bool BumpGoogle::GetAdGroupBid() {
  return CallApi(google::kAdGroupService, google::AdGroupGet(GetAdGroupId()),
                 [&](const XmlReply& xml, const HttpReply&) {
                   // As in CheckRank, a reply without a bid ends with this text as the reason.
                   SetStatusText(texts::kIncompleteResponse);
                   std::optional<double> bid = google::ReadAdGroupBid(xml);
                   if (!bid) return 0;
                   return SetOwnBid(*bid) ? 1 : 0;
                 });
}

bool BumpGoogle::SetBid() {
  std::string operation;
  WithResults([&] {
    // Uppercases the item's own keywordType in place, so the field stays uppercased after the
    // call.
    keywordType = platform::AsciiUpper(keywordType);
    operation = google::KeywordBidSet(google::ApiNamespace(),
                                      google::MicroAmount(newBid), adGroupId, keywordId, keyword,
                                      keywordType);
  });
  return CallApi(google::kAdGroupCriterionService, operation,
                 [&](const XmlReply& xml, const HttpReply& reply) {
                   // Only the operation's own answer with a success status is a change.
                   return AcceptChange(xml, reply, google::kMutateOperation);
                 },
                 /*changesEngine=*/true);
}

bool BumpGoogle::GetCampaigns() {
  return CallApi(google::kCampaignService, google::CampaignsGet(),
                 [&](const XmlReply& xml, const HttpReply&) {
                   std::vector<Campaign> campaigns = google::ReadCampaigns(xml);
                   // Cleared only once the reply has been read, so a failed request keeps the
                   // previous campaign list; an empty reply leaves it empty and still succeeds.
                   WithResults([&] { campaignList.clear(); });
                   AppendRecords(campaignList, std::move(campaigns));
                   return 1;
                 });
}

template <typename Selection, typename Records, typename Convert>
bool BumpGoogle::FetchForSelected(Selection& selection, Records& into, const char* service,
                                  std::string (*operation)(const std::string&), Convert convert) {
  std::string id;
  size_t records = 0;
  WithResults([&] {
    // The selection and the current record count are read together under one WithResults so they
    // agree.
    id = TakeSelected(selection);
    records = into.size();
  });
  // Progress reports the records already held, before this request adds any.
  PostProgress(records);
  return CallApi(service, operation(id), [&](const XmlReply& xml, const HttpReply&) {
    // Appends to the existing list without clearing it, so successive selections build one
    // combined list.
    AppendRecords(into, convert(xml));
    return 1;
  });
}

bool BumpGoogle::GetAdGroups() {
  return FetchForSelected(campaignList, adGroupList, google::kAdGroupService, &google::AdGroupsGet,
                          &google::ReadAdGroups);
}

bool BumpGoogle::GetCreatives() {
  return FetchForSelected(adGroupList, creativeList, google::kAdGroupAdService, &google::AdsGet,
                          &google::ReadAds);
}

bool BumpGoogle::GetKeywords() {
  return FetchForSelected(adGroupList, keywordList, google::kAdGroupCriterionService,
                          &google::KeywordsGet, [&](const XmlReply& xml) {
                            std::vector<Keyword> keywords;
                            for (const google::KeywordEntry& entry : google::ReadKeywords(xml))
                              keywords.push_back(ImportedKeyword(entry));
                            return keywords;
                          });
}

// --- Pages ----------------------------------------------------------------------------

std::string BumpGoogle::GetRankCheckUrl() const {
  // The rank check opens the same public search page as the search command.
  return GetSearchUrl();
}

std::string BumpGoogle::GetSearchUrl() const {
  return SearchPageUrl(google::kSearchHostKey, google::kDefaultSearchHost, "/search?&q=");
}

}  // namespace halvory
