/*
 * Builds the Mirago manage interface's requests for one item, sends them and turns the replies
 * into landscape entries, bid changes and keyword records. Execute routes each op to a member, and
 * every member goes through Send. Send posts RequestDocument's Account document to the market's
 * manage host and hands the reply to a reader from the mirago replies. keywordCursor_ is the state
 * shared across calls: RunXmlJob resets it and each FetchKeywordPage advances it, while
 * FindKeyword pages with its own local count. MakeMiragoBump and RegisterMiragoAdapters bind the
 * six engine ids to their classes.
 */
#include "adapters/europe/mirago_market.h"

#include <optional>
#include <utility>
#include <vector>

#include "adapters/europe/mirago_replies.h"
#include "engine/texts.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/xml_escape.h"

namespace halvory {
namespace {

// GetTopBids positions carry no keyword id, so this text fills the last value of every landscape
// entry Place receives.
constexpr const char* kNotUsed = "not used";

// name="value" with the value escaped, after one blank.
std::string Attr(const char* name, const std::string& value) {
  // The leading blank lets calls be joined straight after an element name or another attribute:
  // Attr("phrase", "a&b") gives ` phrase="a&amp;b"`.
  return std::string(" ") + name + "=\"" + platform::XmlEscape(value) + "\"";
}

}  // namespace

BumpMiragoMarket::BumpMiragoMarket(const Bump& source, const EngineInfo& engine,
                                   const MiragoMarket& market)
    : TableBump(source, engine), market_(market) {}

ChangePolicy BumpMiragoMarket::ChangeRules() const {
  // Starting from the engine's default policy means only these three fields differ between
  // markets; paging comes from the market row, where uk retries until three failures and the
  // others stop at the first.
  ChangePolicy policy = DefaultChangePolicy(market_.engineId);
  policy.resetQueuedOnEntry = true;
  policy.lookup = KeywordLookup::WhenIdOrAccountMissing;
  policy.keywordPaging = market_.paging;
  return policy;
}

bool BumpMiragoMarket::Execute(int op) {
  // Ops found in kOps run their member, sign-in and sign-out go to kNoSignIn, and any other op
  // takes OpOutcome::kFails.
  static constexpr OpRow<BumpMiragoMarket> kOps[] = {
      {OpCheckRank, &BumpMiragoMarket::CheckRank},
      {OpFindListing, &BumpMiragoMarket::FindKeyword},
      {OpSetBid, &BumpMiragoMarket::SetBid},
      {OpGetKeywords, &BumpMiragoMarket::FetchKeywordPage},
  };
  // The engine has no sign-in: those steps fail without a request.
  return RunOp(*this, op, {kOps, kNoSignIn<BumpMiragoMarket>}, OpOutcome::kFails);
}

bool BumpMiragoMarket::RunXmlJob() {
  // Without this reset a new wizard download would start after the elements of the previous one
  // instead of at startIndex 1.
  keywordCursor_ = 0;
  return Bump::RunXmlJob();
}

std::string BumpMiragoMarket::RequestDocument(int op, int startIndex) const {
  std::string user, password, keyword, campaign, keywordIdText;
  double bid = 0.0;
  // The item's fields are read together inside WithResults and the XML is built from these copies
  // outside it.
  WithResults([&] {
    user = userName;
    password = this->password;
    keyword = this->keyword;
    campaign = accountId;
    keywordIdText = keywordId;
    bid = newBid;
  });
  std::string action;
  switch (op) {
    case OpCheckRank:
      action = "<GetTopBids" + Attr("phrase", keyword) + "/>";
      break;
    case OpFindListing:
    // Both ops ask for the same page: startIndex is 1-based and maxCount is kMiragoPageSize, so
    // the second page of a full account starts at 201.
    case OpGetKeywords:
      action = "<Campaign action=\"locate\" id=\"all\"><GetKeywords" +
               Attr("startIndex", std::to_string(startIndex)) +
               Attr("maxCount", std::to_string(kMiragoPageSize)) + "/></Campaign>";
      break;
    case OpSetBid: {
      // Whole cents, rounded as every amount is compared: 0.29 goes out as 29.
      const std::string cents = std::to_string(platform::Cents(bid));
      action = "<Campaign action=\"locate\"" + Attr("id", campaign) +
               "><Keyword action=\"modify\"" + Attr("id", keywordIdText) + "><bid>" + cents +
               "</bid><max>" + cents + "</max></Keyword></Campaign>";
      break;
    }
    // An op without a document gives an empty string.
    default:
      return {};
  }
  // Every action is wrapped in the credentials and the market's country, e.g. <Account
  // username=".." password=".." country="uk"><GetTopBids phrase="garden hose"/></Account> for the
  // uk row.
  return "<Account" + Attr("username", user) + Attr("password", password) +
         Attr("country", market_.country) + ">" + action + "</Account>";
}

BumpMiragoMarket::Sent BumpMiragoMarket::Send(int op, int startIndex, const ReplyParser& reader) {
  HttpRequest request;
  request.kind = RequestKind::kFormPost;
  request.url = EndpointUrl(market_.manageHost, kMiragoManagePath);
  // The document goes as one form field, URL-encoded after "xml=".
  request.body = "xml=" + UrlEncode(RequestDocument(op, startIndex));
  // A stopped item's request returns 1 without calling the reader, so ok is true while read stays
  // false.
  request.resultWhenStopped = 1;
  // A bid change on its way is read to its reply, so a change the engine took counts.
  request.changesEngine = op == OpSetBid;
  Sent sent;
  // read is set only when a reply reaches the reader, and ok is whether SendEngineRequest returned
  // nonzero.
  sent.ok = SendEngineRequest(*this, request, [&](const HttpReply& reply) {
              sent.read = true;
              return reader(reply);
            }) != 0;
  return sent;
}

bool BumpMiragoMarket::CheckRank() {
  ReplyList<mirago::TopBid> bids;
  Sent sent = Send(OpCheckRank, 0, [&](const HttpReply& reply) {
    return mirago::ReadTopBids(*this, reply.body, bids);
  });
  // A failed or stopped request leaves the landscape of the last check.
  if (!sent.ok || !sent.read) return sent.ok;
  FillLandscape([&](LandscapeWriter& writer) {
    for (const mirago::TopBid& bid : bids) {
      // Positions beyond kLandscapeSize are dropped; each entry keeps the rank the engine gave it.
      if (writer.Count() >= kLandscapeSize) break;
      writer.Place(bid.rank, bid.bid, bid.url.Compared(), kNotUsed);
    }
  });
  return true;
}

bool BumpMiragoMarket::SetBid() {
  return Send(OpSetBid, 0,
              [&](const HttpReply& reply) { return mirago::ReadBidChange(*this, reply.body); })
      .ok;
}

bool BumpMiragoMarket::FetchKeywordPage() {
  // Progress is posted before the request, so it shows even when the page fails.
  PostKeywordProgress();

  mirago::KeywordPage page;
  // startIndex is 1 + cursor: 1 at the start, 201 after one page of 200 elements.
  Sent sent = Send(OpGetKeywords, 1 + keywordCursor_, [&](const HttpReply& reply) {
    return mirago::ReadKeywordPage(*this, reply.body, market_, page);
  });
  // This is tested before the ok check because an ended page comes with a failed read, as the
  // reader returns 0 for it.
  if (page.ended) MarkKeywordsEnded();  // the account's keywords ran out
  if (!sent.ok || !sent.read) return sent.ok;
  if (page.elements > kMiragoPageSize) {  // more than the page asked for
    SetStatusText(texts::kCorruptData);
    return false;
  }
  // The cursor counts every element, incomplete ones included, so the next page follows exactly
  // after this one.
  keywordCursor_ += page.elements;
  WithResults([&] {
    for (mirago::KeywordEntry& entry : page.keywords) {
      std::unique_ptr<Keyword> record = NewKeywordRecord(market_.engineId);
      // Each text becomes a record value through RecordValue together with the record's
      // refusedValue.
      record->accountId = entry.campaignId.RecordValue(record->refusedValue);
      record->keywordId = entry.id.RecordValue(record->refusedValue);
      record->text = entry.key.RecordValue(record->refusedValue);
      record->domain = entry.domain.RecordValue(record->refusedValue);
      keywordList.push_back(std::move(record));
    }
  });
  return true;
}

bool BumpMiragoMarket::FindKeyword() {
  // The pages go to this step alone: the item's keywordList belongs to the wizard.
  const std::string phrase = GetKeyword();
  // This count is local, so a search never moves the download's keywordCursor_.
  int received = 0;
  for (int pages = 0; pages < kMaxKeywordPages; ++pages) {
    mirago::KeywordPage page;
    Sent sent = Send(OpFindListing, 1 + received, [&](const HttpReply& reply) {
      return mirago::ReadKeywordPage(*this, reply.body, market_, page);
    });
    if (!sent.read) return sent.ok;  // stopped (the caller looks), or not reached
    if (!sent.ok) {
      if (page.ended) break;  // the account's keywords ran out
      return false;           // the engine's refusal or a broken reply: its own text
    }
    for (const mirago::KeywordEntry& entry : page.keywords) {
      // Only an exact match of the key text to the item's keyword is taken.
      if (entry.key != phrase) continue;
      // Both are kept and sent back with every change: one the program cannot keep
      // stores neither.
      std::optional<std::string> id = entry.id.ValueFor(*this);
      std::optional<std::string> campaign = entry.campaignId.ValueFor(*this);
      if (!id || !campaign) return false;
      WithResults([&] {
        keywordId = std::move(*id);
        keywordIdValid = 1;
        accountId = std::move(*campaign);
      });
      return true;
    }
    if (page.keywords.empty()) break;  // a page that adds nothing ends the search
    received += page.elements;
    // The stop flag is checked between pages; a stopped search returns true and leaves its caller
    // to look at the flag.
    if (IsStopped()) return true;
  }
  // Reached when kMaxKeywordPages pages pass or a page adds nothing, without a match.
  SetStatusText(texts::kKeywordNotFound);
  return false;
}

std::string BumpMiragoMarket::GetRankCheckUrl() const {
  // The rank check opens the same page as the search link.
  return GetSearchUrl();
}

std::string BumpMiragoMarket::GetSearchUrl() const {
  // For the keyword "garden hose" this is the search site + "/scripts/qhandler.aspx?qry=" +
  // QueryEncode("garden hose").
  return EndpointUrl(market_.searchHost, kMiragoSearchPath + QueryEncode(GetKeyword()));
}

std::unique_ptr<Bump> MakeMiragoBump(const Bump& source, const EngineInfo& engine) {
  switch (engine.id) {
    case 17:
      return std::make_unique<BumpMirago>(source);
    case 19:
      return std::make_unique<BumpMiragoFr>(source);
    case 20:
      return std::make_unique<BumpMiragoDe>(source);
    case 21:
      return std::make_unique<BumpMiragoUS>(source);
    case 22:
      return std::make_unique<BumpMiragoGlobal>(source);
    case 26:
      return std::make_unique<BumpMiragoEs>(source);
    default:
      // Any engine id outside the six market rows is built as the plain table item.
      return MakeTableBump(source, engine);
  }
}

void RegisterMiragoAdapters() {
  // Every row registers the same factory; MakeMiragoBump picks the class from the engine id.
  for (const MiragoMarket& market : kMiragoMarkets)
    RegisterAdapterFactory(market.engineId, &MakeMiragoBump);
}

}  // namespace halvory
