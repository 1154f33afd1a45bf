/*
 * Drives the FindWhat engine: a public feed gives the landscape, and an account interface under
 * kManagement runs a session to sign in, refresh an item's website and term ids, change a bid and
 * list keywords for the import. SignIn posts a form with the manager credentials and stores the
 * returned session key. Every later account request carries that key through Session and is sent
 * by SendInSession. RefreshIds holds a named semaphore slot around its own sign-in, reads and
 * sign-out. ReadTermIds and ReadImport both start from the website list built by ReadWebsites.
 */
#include "adapters/partner/bump_findwhat.h"

#include <optional>
#include <tuple>
#include <utility>

#include "engine/change_pipeline.h"
#include "engine/engine_names.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"
#include "engine/program_statics.h"
#include "engine/reply_list.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace halvory {
namespace findwhat {
namespace {

// Status texts for a result element with no status attribute, or with one other than OK.
constexpr const char* kNoStatus = "Error: No status.";
constexpr const char* kStatusNotOk = "Error: Status not OK.";
// The placeholder in a website URL that a keyword's url_replace value replaces during the import.
constexpr std::string_view kIdMarker = "$(idreplace)$";
constexpr std::string_view kManagement = "/accountmanagement-developer/";

// The account interface's replies declare no encoding: they are UTF-8.
platform::OwnMappedString AsUtf8(std::string_view body) {
  return RewriteXmlDeclaration(body, "UTF-8");
}

// The name and value of each child element that has a value, in document order.
template <typename Fn>
void ForEachValue(const XmlNode& element, Fn&& fn) {
  // Only element children that have a first child reach fn, so empty elements and text nodes are
  // skipped. A repeated name reaches fn once for each occurrence.
  for (XmlNode child = element.FirstChild(); child; child = child.NextSibling())
    if (child.IsElement() && child.FirstChild()) fn(child.Name(), child.Text());
}

struct Website {
  ReplyTextView id;  // among the list's texts
  ReplyTextView url;
};

// The account's web sites; false with "Error: Missing data from SE." without any.
bool ReadWebsites(RequestOwner& item, const XmlReply& reply, ReplyList<Website>& websites) {
  // Websites are appended without clearing, so each caller passes a fresh list.
  XmlNodeList elements = reply.ElementsByTagName("website");
  if (elements.empty()) {
    item.SetStatusText(texts::kMissingData);
    return false;
  }
  for (const XmlNode& element : elements) {
    ChildValues values(element, {"website_id", "url"});
    // Both id and url are kept in the list's storage, so the views stay valid after this call
    // returns.
    if (values.Complete()) websites.push_back({websites.Keep(values[0]), websites.Keep(values[1])});
  }
  return true;
}

bool HasScheme(std::string_view url) {
  const std::string lower = platform::AsciiLower(url.substr(0, 8));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

std::string FeedQuery(const std::string& keyword, const std::string& affiliateId,
                      const std::string& clientAddress, const std::string& accessToken) {
  // Each varying value is percent-encoded; base=0 and dc=40 are fixed.
  return "getresults&base=0&mt=" + Bump::UrlEncode(keyword) +
         "&dc=40&aff_id=" + Bump::UrlEncode(affiliateId) +
         "&ip_addr=" + Bump::UrlEncode(clientAddress) + "&at=" + Bump::UrlEncode(accessToken);
}

std::string SignInForm(const std::string& userName, const std::string& password,
                       const std::string& managerCredentials) {
  // The manager credentials are appended as they are stored, without encoding, after the two
  // encoded fields.
  return "username=" + Bump::UrlEncode(userName) + "&password=" + Bump::UrlEncode(password) +
         "&" + managerCredentials;
}

int ReadSignIn(RequestOwner& item, std::string_view body, SignInReply& signIn) {
  return ParseXmlReply(item, AsUtf8(body), [&](const XmlReply& reply) {
    // A reply without a login element is incomplete, and one whose login element is empty counts
    // as missing data.
    XmlNode login = reply.FirstElementByTagName("login");
    if (!login) {
      item.SetStatusText(texts::kIncompleteResponse);
      return 0;
    }
    if (!login.FirstChild()) {
      item.SetStatusText(texts::kMissingData);
      return 0;
    }
    // signIn is reset only after both checks pass, so those early returns leave it as the caller
    // passed it.
    signIn = {};
    std::optional<ReplyText> sessionKey;
    // A later child of the same name overwrites an earlier one. Only a success code of exactly "1"
    // marks the sign-in as accepted.
    ForEachValue(login, [&](const std::string& name, const ReplyText& value) {
      if (name == "success_code")
        signIn.accepted = value == "1";
      else if (name == "authorization_message")
        signIn.message = value.Shown();
      else if (name == "session_var")
        sessionKey = value;
    });
    // The key is kept and sent with every request of the session: a reply with one the
    // program cannot keep signs nobody in.
    if (sessionKey) {
      std::optional<std::string> key = sessionKey->ValueFor(item);
      if (!key) {
        // The reset also clears accepted and message, so the caller neither stores a key nor shows
        // a message.
        signIn = {};
        return 0;
      }
      signIn.sessionKey = std::move(*key);
    }
    // A refused sign-in keeps any key and message it read. SignIn stores both whether or not it
    // was accepted.
    if (signIn.accepted) return 1;
    // A refusal without the engine's word still says why the account got nowhere.
    if (signIn.message.empty()) item.SetStatusText(texts::kMissingData);
    return 0;
  });
}

int ReadFeed(RequestOwner& item, std::string_view body, std::vector<Record>& records) {
  return ParseXmlReply(item, body, [&](const XmlReply& reply) {
    // The checks run in order: a result element, its status attribute, status "OK", then at least
    // one record. Each failing check sets its own status text.
    XmlNode result = reply.FirstElementByTagName("result");
    if (!result) {
      item.SetStatusText(texts::kIncompleteResponse);
      return 0;
    }
    if (!result.HasAttribute("status")) {
      item.SetStatusText(kNoStatus);
      return 0;
    }
    if (result.Attribute("status") != "OK") {
      item.SetStatusText(kStatusNotOk);
      return 0;
    }
    XmlNodeList elements = reply.ElementsByTagName("record");
    if (elements.empty()) {
      item.SetStatusText(texts::kNoListings);
      return 0;
    }
    records.clear();
    for (const XmlNode& record : elements) {
      // At most one landscape's worth of complete records is kept. Incomplete ones are skipped
      // without counting.
      if (records.size() >= kLandscapeSize) break;
      ChildValues values(record, {"url", "bidprice"});
      if (values.Complete()) records.push_back({values[1].AsDouble(), values[0].Compared()});
    }
    return 1;
  });
}

int ReadTermIds(RequestOwner& item, std::string_view body, const std::string& keyword,
                const std::string& domain, TermIds& ids) {
  // ids is cleared before parsing, so a reply that fails to parse leaves both found and listed
  // false.
  ids = {};
  return ParseXmlReply(item, AsUtf8(body), [&](const XmlReply& reply) {
    ReplyList<Website> websites;
    if (!ReadWebsites(item, reply, websites)) return 0;
    XmlNodeList keywords = reply.ElementsByTagName("keyword");
    if (keywords.empty()) {
      item.SetStatusText(texts::kNoListings);
      return 0;
    }
    // Set once the account has any keyword. RefreshIds uses it to tell "not found" from a failed
    // read.
    ids.listed = true;
    for (const XmlNode& element : keywords) {
      const Website* site = nullptr;
      bool termMatches = false;
      std::optional<ReplyText> termId;
      ForEachValue(element, [&](const std::string& name, const ReplyText& value) {
        // A keyword's site is set at most once: the first website_id whose website has the same id
        // and a url containing the item's domain. Later website_id children are ignored.
        if (name == "website_id" && !site) {
          for (const Website& candidate : websites) {
            if (candidate.id == value && candidate.url.contains(domain)) {
              site = &candidate;
              break;
            }
          }
        } else if (name == "term_singular") {
          // A later term_singular replaces the match result of an earlier one.
          termMatches = value == keyword;
        } else if (name == "term_id") {
          termId = value;
        }
      });
      // The first keyword with a matching site, term and id ends the reader with 1. When none
      // matches, the reader returns 0 with no status of its own and found stays false.
      if (site && termMatches && termId) {
        // The three are kept and sent back with the change: one the program cannot keep
        // stores none of them.
        std::optional<std::string> url = site->url.ValueFor(item);
        std::optional<std::string> websiteId = site->id.ValueFor(item);
        std::optional<std::string> id = termId->ValueFor(item);
        // A value that cannot be kept clears all ids, so neither found nor listed is reported.
        if (!url || !websiteId || !id) {
          ids = {};
          return 0;
        }
        ids.found = true;
        ids.websiteUrl = std::move(*url);
        ids.websiteId = std::move(*websiteId);
        ids.termId = std::move(*id);
        return 1;
      }
    }
    return 0;
  });
}

int ReadImport(RequestOwner& item, std::string_view body, std::vector<ImportedTerm>& terms) {
  return ParseXmlReply(item, AsUtf8(body), [&](const XmlReply& reply) {
    ReplyList<Website> websites;
    if (!ReadWebsites(item, reply, websites)) return 0;
    XmlNodeList keywords = reply.ElementsByTagName("keyword");
    if (keywords.empty()) {
      item.SetStatusText(texts::kMissingData);
      return 0;
    }
    terms.clear();
    for (const XmlNode& element : keywords) {
      const Website* site = nullptr;
      std::optional<ReplyText> text, termId, replacement;
      ForEachValue(element, [&](const std::string& name, const ReplyText& value) {
        // Here the website is matched by id alone, with no domain test, and terms was cleared
        // first.
        if (name == "website_id" && !site) {
          for (const Website& candidate : websites) {
            if (candidate.id != value) continue;
            site = &candidate;
            break;
          }
        } else if (name == "term_singular" || name == "term") {
          text = value;
        } else if (name == "term_id") {
          termId = value;
        } else if (name == "url_replace") {
          replacement = value;
        }
      });
      // Keywords without a known website, a text or a term id are left out of the import.
      if (!site || !text || !termId) continue;
      ImportedTerm term;
      // Every RecordValue call below is given this same flag, so it is kept on the term whichever
      // value set it.
      bool& refused = term.refusedValue;
      std::string url = site->url.RecordValue(refused);
      if (!HasScheme(url)) url.insert(0, "http://");
      if (replacement) {
        // Only the first marker is replaced, and only when the keyword has a url_replace value.
        const size_t marker = url.find(kIdMarker);
        if (marker != std::string::npos)
          url.replace(marker, kIdMarker.size(), replacement->RecordValue(refused));
      }
      // The address as made of the two, held as one of the reply's.
      term.domain = ReplyText(url).RecordValue(refused);
      term.keyword = text->RecordValue(refused);
      term.websiteId = site->id.RecordValue(refused);
      term.termId = termId->RecordValue(refused);
      terms.push_back(std::move(term));
    }
    return 1;
  });
}

}  // namespace findwhat

using namespace findwhat;

BumpFindWhat::BumpFindWhat(const Bump& source) : TableBump(source, *FindEngine(2)) {}

ChangePolicy BumpFindWhat::ChangeRules() const {
  ChangePolicy policy = DefaultChangePolicy(2);
  // Lookups run when either the term id or the website id is missing, because the change request
  // needs both. Sign-in happens once per group.
  policy.resetQueuedOnEntry = true;
  policy.lookup = KeywordLookup::WhenIdOrAccountMissing;
  policy.signInPerGroup = true;
  policy.failedChangeText = texts::kBidChangeFailed;
  policy.changeAnswer = ChangeAnswer::kAnyBody;  // the change reply is not read
  policy.accountsWithoutRequest = true;
  policy.keywordPaging = KeywordPaging::SinglePage;
  return policy;
}

bool BumpFindWhat::Execute(int op) {
  static constexpr OpRow<BumpFindWhat> kOps[] = {
      {OpCheckRank, &BumpFindWhat::CheckRank},
      {OpSignIn, &BumpFindWhat::SignIn},
      {OpFindListing, &BumpFindWhat::RefreshIds},
      {OpSetBid, &BumpFindWhat::SetBid},
      {OpSignOut, &BumpFindWhat::SignOut},
      {OpGetKeywords, &BumpFindWhat::FetchKeywords},
  };
  // No session-free steps here: sign-in and sign-out are real requests, and unlisted ops fail.
  return RunOp(*this, op, {kOps}, OpOutcome::kFails);
}

bool BumpFindWhat::CheckRank() {
  // Without the access token, the check stops before any request. The affiliate id and client
  // address fall back to built-in defaults.
  std::optional<std::string> token = EngineSecret(*this, Engine(), kAccessToken);
  if (!token) return false;
  HttpRequest request;
  request.url = EndpointUrl(
      kFeedHost, "/bin/findwhat.dll?" +
                     FeedQuery(GetKeyword(), EngineSetting(Engine(), kAffiliateId, kDefaultAffiliateId),
                               EngineSetting(Engine(), kClientAddress, kDefaultClientAddress),
                               *token));
  request.resultWhenStopped = 1;
  std::vector<Record> records;
  bool read = false;
  const int ok = SendEngineRequest(*this, request, [&](const HttpReply& reply) {
    read = true;
    return ReadFeed(*this, reply.body, records);
  });
  if (ok && read) {
    FillLandscape([&](LandscapeWriter& writer) {
      for (Record& record : records) writer.Append(record.bid, record.url, "not used");
    });
  }
  return ok != 0;
}

bool BumpFindWhat::SignIn() {
  // Without the manager credentials, no sign-in is attempted.
  std::optional<std::string> manager = EngineSecret(*this, Engine(), kManagerCredentials);
  if (!manager) return false;
  const auto [user, pass] = WithResults([&] { return std::pair(userName, password); });
  HttpRequest request;
  request.kind = RequestKind::kFormPost;
  request.url = EndpointUrl(kAccountHost, std::string(kManagement) + "login_session.asp");
  request.body = SignInForm(user, pass, *manager);
  request.resultWhenStopped = 1;
  request.createsAtEngine = true;
  SignInReply signIn;
  // With resultWhenStopped set to 1, a stopped send counts as accepted while signIn stays empty,
  // so no key or message is stored.
  const bool accepted = SendEngineRequest(*this, request, [&](const HttpReply& reply) {
                          return ReadSignIn(*this, reply.body, signIn);
                        }) != 0;
  // The key and message are stored whether or not the sign-in was accepted.
  if (!signIn.sessionKey.empty()) SetSessionKey(signIn.sessionKey);
  if (!signIn.message.empty()) SetStatus(signIn.message);  // the engine's word, shown
  return accepted;
}

std::string BumpFindWhat::Session() const {
  // The stored session key, percent-encoded, as the field each account page is sent.
  return "session_var=" + UrlEncode(GetSessionKey());
}

bool BumpFindWhat::SendInSession(const std::string& pageAndQuery, const ReplyParser& parser,
                                 bool changesEngine) {
  HttpRequest request;
  request.url = EndpointUrl(kAccountHost, std::string(kManagement) + pageAndQuery);
  request.resultWhenStopped = 1;
  // Only a bid change is marked, so only it goes through the change pipeline.
  if (changesEngine) ChangePipeline::MarkChange(request, ChangeRules().changeAnswer);
  return SendEngineRequest(*this, request, parser) != 0;
}

bool BumpFindWhat::SignOut() {
  // A null parser: the logout reply is not read.
  return SendInSession("logout_session.asp?" + Session(), nullptr);
}

void BumpFindWhat::EndSession() {
  // A failed sign-out would replace the status, so the text from before it is put back to keep the
  // reason of the operation it ends.
  const std::string before = GetStatus();
  if (!SignOut()) SetStatusText(before);
}

bool BumpFindWhat::SetBid() {
  // accountId holds the website id and keywordId the term id, both stored by RefreshIds.
  const auto [site, term, bid] =
      WithResults([&] { return std::tuple(accountId, keywordId, newBid); });
  // The bid is printed with two decimals before encoding; for example, 1.5 is sent as "bid=1.50".
  return SendInSession("submit_single_keyword_change.asp?" + Session() +
                           "&website_id=" + UrlEncode(site) + "&term_id=" + UrlEncode(term) +
                           "&bid=" + UrlEncode(platform::Format("%0.2f", bid)),
                       ChangePipeline::ChangeReplyReader(ChangeRules().changeAnswer),
                       /*changesEngine=*/true);
}

bool BumpFindWhat::RefreshIds() {
  // The wait for a slot ends without one on a stop (the caller sees the stop) or at
  // shutdown.
  if (!ProgramStatics::Current().changeLists.Acquire(idRefresher_, *this)) {
    // A stop counts as success, as with the other stopped sends.
    if (IsStopped()) return true;
    SetStatusText(texts::kCouldNotConnect);
    return false;
  }
  // The destructor releases the slot on every return after the acquire, including a failed
  // sign-in.
  struct Slot {
    platform::NamedSemaphore& semaphore;
    ~Slot() { semaphore.Release(); }
  } slot{idRefresher_};

  if (!SignIn()) return false;  // no session to end
  const auto [itemKeyword, itemDomain] = WithResults([&] { return std::pair(keyword, domain); });
  TermIds ids;
  // retrieve_listings.asp is requested first with its reply unread. The keyword list is asked for
  // only when that request succeeds.
  const bool ok = SendInSession("retrieve_listings.asp?" + Session(), nullptr) &&
                  SendInSession("retrieve_keyword_list_for_account.asp?" + Session(),
                                [&](const HttpReply& reply) {
                                  return ReadTermIds(*this, reply.body, itemKeyword, itemDomain, ids);
                                });
  // Found ids replace the item's domain with the website's url and its account id with the website
  // id. The term id is then stored as the keyword id.
  if (ids.found) {
    WithResults([&] {
      domain = ids.websiteUrl;
      accountId = ids.websiteId;
    });
    SetKeywordId(ids.termId, 1);
  } else if (ids.listed) {
    SetStatusText(texts::kKeywordNotFound);
  }
  // The session is ended whatever happened, and the result stays the sends' own.
  EndSession();
  return ok;
}

bool BumpFindWhat::FetchKeywords() {
  PostKeywordProgress();
  // Progress is posted before sign-in, so it shows even when sign-in fails.
  if (!SignIn()) return false;
  std::vector<ImportedTerm> terms;
  bool read = false;
  // Unlike RefreshIds, the keyword list is asked for with show_url_identifier=1, and no listings
  // page is requested first.
  const bool ok = SendInSession("retrieve_keyword_list_for_account.asp?show_url_identifier=1&" +
                                    Session(),
                                [&](const HttpReply& reply) {
                                  read = true;
                                  return ReadImport(*this, reply.body, terms);
                                });
  // The session is ended before the terms are stored, whatever the send returned.
  EndSession();
  if (!ok || !read) return ok;
  WithResults([&] {
    for (ImportedTerm& term : terms) {
      // Each record is filled field by field from the term, including whether any value was
      // refused.
      std::unique_ptr<Keyword> record = NewKeywordRecord(engineId);
      record->text = std::move(term.keyword);
      record->domain = std::move(term.domain);
      record->keywordId = std::move(term.termId);
      record->accountId = std::move(term.websiteId);
      record->refusedValue = term.refusedValue;
      keywordList.push_back(std::move(record));
    }
  });
  return true;
}

std::string BumpFindWhat::GetSearchUrl() const {
  return EndpointUrl(kSearchHost, "/us/content/search/ussearch.asp?DC=40&MT=" + QueryEncode(GetKeyword()));
}

std::string BumpFindWhat::GetRankCheckUrl() const {
  // The rank check is the search page with filter_pref=0 appended.
  return GetSearchUrl() + "&filter_pref=0";
}

}  // namespace halvory
