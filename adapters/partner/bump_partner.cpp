#include "adapters/partner/bump_partner.h"

#include <optional>
#include <utility>
#include <vector>

#include "adapters/partner/partner_documents.h"
#include "adapters/partner/partner_replies.h"
#include "engine/http/request.h"
#include "engine/texts.h"
#include "platform/notifier.h"

namespace halvory::partner {

BumpPartner::BumpPartner(const Bump& source, const PartnerDialect& dialect)
    : TableBump(source, *FindEngine(dialect.engineId)), dialect_(dialect) {}

const EnginePolicy& BumpPartner::Policy() const {
  return *dialect_.decision;
}

ChangePolicy BumpPartner::ChangeRules() const {
  ChangePolicy policy = DefaultChangePolicy(dialect_.engineId);
  policy.failedChangeText = dialect_.failedChangeText;
  policy.resetQueuedOnEntry = dialect_.resetQueuedOnEntry;
  policy.lookup = dialect_.keywordLookup;
  policy.accountsWithoutRequest = dialect_.accountsWithoutRequest;
  policy.keywordPaging = dialect_.paging;
  // A bid change needs the account's passkey: one key request per account and run.
  policy.signInPerGroup = dialect_.sessions == SessionOps::kKeyRequest;
  // Where only a stated refusal is read, any other 2xx answer is the change.
  if (dialect_.changeReply == ChangeReply::kRefusalOnly)
    policy.changeAnswer = ChangeAnswer::kAnyBody;
  return policy;
}

bool BumpPartner::Execute(int op) {
  static constexpr OpRow<BumpPartner> kOps[] = {
      {OpCheckRank, &BumpPartner::CheckRank},
      {OpFindListing, &BumpPartner::FindKeywordId},
      {OpSetBid, &BumpPartner::SetBid},
      {OpGetKeywords, &BumpPartner::FetchKeywordPage},
  };
  // The account steps as the row's SessionOps has them; the ones it leaves out fail.
  static constexpr OpRow<BumpPartner> kKeyRequest[] = {
      {OpSignIn, &BumpPartner::SignIn},
      {OpSignOut, OpOutcome::kSucceeds},  // a passkey needs no sign-out
  };
  OpRows<BumpPartner> sessionSteps = kSessionFreeSteps<BumpPartner>;
  if (dialect_.sessions == SessionOps::kKeyRequest) sessionSteps = kKeyRequest;
  if (dialect_.sessions == SessionOps::kRefused) sessionSteps = kNoSignIn<BumpPartner>;
  return RunOp(*this, op, {kOps, sessionSteps}, OpOutcome::kFails);
}

BumpPartner::Sent BumpPartner::Send(int op, const ReplyParser& parser) {
  RequestValues values = WithResults([&] {
    RequestValues v;
    v.userName = userName;
    v.password = password;
    v.toolId = toolId;
    v.keyword = keyword;
    v.accountId = accountId;
    v.domain = domain;
    v.keywordId = keywordId;
    v.newBid = newBid;
    v.startIndex = dialect_.firstIndex + keywordCursor_;
    v.sessionKey = sessionKey;
    return v;
  });
  Sent sent;
  HttpRequest request = MakeRequest(dialect_, op, BuildDocument(dialect_, op, values));
  if (op == OpSetBid) ChangePipeline::MarkChange(request, ChangeRules().changeAnswer);
  request.createsAtEngine = op == OpSignIn;
  sent.ok = SendEngineRequest(*this, request,
                              [&](const HttpReply& reply) {
                                sent.read = true;
                                return parser(reply);
                              }) != 0;
  return sent;
}

bool BumpPartner::CheckRank() {
  ReplyList<PositionEntry> positions;
  Sent sent = Send(OpCheckRank, [&](const HttpReply& reply) {
    return ReadPositions(*this, dialect_, reply.body, positions);
  });
  // A failed or stopped request leaves the landscape of the last check.
  if (!sent.ok || !sent.read) return sent.ok;
  FillLandscape([&](LandscapeWriter& writer) {
    // The first complete elements fill the landscape; a rank it has no entry for takes
    // no place.
    for (const PositionEntry& entry : positions) {
      if (writer.Count() >= kLandscapeSize) break;
      if (dialect_.positionOrder == PositionOrder::kByRank)
        writer.Place(entry.rank, entry.bid, entry.url.Compared(), "not used");
      else
        writer.Append(entry.bid, entry.url.Compared(), "not used");
    }
  });
  return true;
}

bool BumpPartner::SetBid() {
  bool refused = false;
  Sent sent = Send(OpSetBid, [&](const HttpReply& reply) {
    if (dialect_.changeReply == ChangeReply::kRefusalOnly) {
      if (!ChangePipeline::AcceptChangeReply(reply, ChangeRules().changeAnswer)) return 0;
      refused = ReadChangeRefusal(*this, dialect_, reply.body);
      if (refused) MarkChangeRefused();
      return refused ? 0 : 1;
    }
    return ReadSetKeyword(*this, dialect_, reply.body, &refused);
  });
  // The engine does not know the keyword by the id the item holds: the next change looks
  // it up again.
  if (refused && dialect_.keywordLookup != KeywordLookup::None)
    WithResults([&] { keywordIdValid = 0; });
  return sent.ok;
}

bool BumpPartner::FetchKeywordPage() {
  PostKeywordProgress();

  KeywordPage page;
  Sent sent = Send(OpGetKeywords, [&](const HttpReply& reply) {
    return ReadKeywords(*this, dialect_, reply.body, page);
  });
  if (page.ended) MarkKeywordsEnded();  // past the last page
  if (!sent.ok || !sent.read) return sent.ok;
  if (page.elements > dialect_.pageSize) {  // more than the page asked for
    SetStatusText(texts::kCorruptData);
    return false;
  }
  keywordCursor_ += page.elements;
  WithResults([&] {
    for (KeywordEntry& entry : page.keywords) {
      std::unique_ptr<Keyword> record = NewKeywordRecord(dialect_.engineId);
      record->accountId = entry.geo.RecordValue(record->refusedValue);
      record->keywordId = entry.id.RecordValue(record->refusedValue);
      record->text = entry.phrase.RecordValue(record->refusedValue);
      record->domain = entry.url.RecordValue(record->refusedValue);
      keywordList.push_back(std::move(record));
    }
  });
  return true;
}

bool BumpPartner::FindKeywordId() {
  // An engine without a keyword-id step has none to look up.
  if (dialect_.keywordLookup == KeywordLookup::None) return false;
  // The account's keywords go to a list of this lookup alone: the item's keywordList
  // belongs to the wizard.
  KeywordPage page;
  Sent sent = Send(OpFindListing, [&](const HttpReply& reply) {
    return ReadKeywords(*this, dialect_, reply.body, page);
  });
  if (!sent.ok || !sent.read) return sent.ok;
  const std::string phrase = GetKeyword();
  for (const KeywordEntry& entry : page.keywords) {
    if (entry.phrase == phrase && !entry.id.empty()) {
      // The id is kept and sent back with every change: one it cannot keep stores nothing.
      std::optional<std::string> id = entry.id.ValueFor(*this);
      if (!id) return false;
      SetKeywordId(*id, 1);
      return true;
    }
  }
  SetStatusText(texts::kKeywordNotFound);
  return false;
}

bool BumpPartner::SignIn() {
  std::string key;
  Sent sent = Send(OpSignIn, [&](const HttpReply& reply) { return ReadKey(*this, reply.body, key); });
  if (sent.ok && sent.read) SetSessionKey(key);
  return sent.ok;
}

bool BumpPartner::RunXmlJob() {
  keywordCursor_ = 0;
  // The keyword pages are account operations: they need the account's passkey.
  if (dialect_.sessions == SessionOps::kKeyRequest && xmlJob.load() == OpGetKeywords &&
      !SignIn())
    return false;
  return Bump::RunXmlJob();
}

std::string BumpPartner::GetRankCheckUrl() const {
  return RankCheckUrl(dialect_, GetKeyword());
}

std::string BumpPartner::GetSearchUrl() const {
  return SearchUrl(dialect_, GetKeyword());
}

}  // namespace halvory::partner
