#include "adapters/partner/bump_partner.h"

#include <utility>
#include <vector>

#include "adapters/partner/partner_documents.h"
#include "adapters/partner/partner_replies.h"
#include "engine/http_session.h"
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
  return policy;
}

bool BumpPartner::Execute(int op) {
  switch (op) {
    case OpCheckRank:
      return CheckRank();
    case OpSetBid:
      return SetBid();
    case OpGetKeywords:
      return FetchKeywordPage();
    case OpFindListing:
      return dialect_.keywordLookup != KeywordLookup::None && FindKeywordId();
    case OpSignIn:
    case 7:
    case OpOpenBidPage:
    case 10:
    case OpSignOut:
      return true;
    default:
      return false;
  }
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
    return v;
  });
  Sent sent;
  HttpRequest request = MakeRequest(dialect_, BuildDocument(dialect_, op, values));
  request.changesEngine = op == OpSetBid;
  sent.ok = SendEngineRequest(*this, request,
                              [&](const HttpReply& reply) {
                                sent.read = true;
                                return parser(reply);
                              }) != 0;
  return sent;
}

bool BumpPartner::CheckRank() {
  std::vector<PositionEntry> positions;
  Sent sent = Send(OpCheckRank, [&](const HttpReply& reply) {
    return ReadPositions(*this, dialect_, reply.body, positions);
  });
  // A failed or stopped request leaves the landscape of the last check.
  if (!sent.ok || !sent.read) return sent.ok;
  FillLandscape([&](LandscapeWriter& writer) {
    // The first complete elements fill the landscape; a rank it has no entry for takes
    // no place.
    for (PositionEntry& entry : positions) {
      if (writer.Count() >= kLandscapeSize) break;
      if (dialect_.positionOrder == PositionOrder::kByRank)
        writer.Place(entry.rank, entry.bid, std::move(entry.url), "not used");
      else
        writer.Append(entry.bid, std::move(entry.url), "not used");
    }
  });
  return true;
}

bool BumpPartner::SetBid() {
  if (!dialect_.readSetKeywordReply) return Send(OpSetBid, ChangePipeline::AcceptChangeReply).ok;
  return Send(OpSetBid,
              [&](const HttpReply& reply) { return ReadSetKeyword(*this, dialect_, reply.body); })
      .ok;
}

bool BumpPartner::FetchKeywordPage() {
  const size_t held = WithResults([&] { return keywordList.size(); });
  if (platform::SinkId window = GetNotifyWindow())
    platform::Notifier::Instance().Post(window, progressMessage.load(), held, 0);

  KeywordPage page;
  Sent sent = Send(OpGetKeywords, [&](const HttpReply& reply) {
    return ReadKeywords(*this, dialect_, reply.body, page);
  });
  if (!sent.ok || !sent.read) return sent.ok;
  keywordCursor_ += page.elements;
  WithResults([&] {
    for (KeywordEntry& entry : page.keywords) {
      auto record = std::make_unique<Keyword>();
      record->engineId = dialect_.engineId;
      record->userName = userName;
      record->password = password;
      record->accountId = std::move(entry.geo);
      record->keywordId = std::move(entry.id);
      record->text = std::move(entry.phrase);
      record->domain = std::move(entry.url);
      record->targetRank = targetRank;
      record->bidMax = bidMax;
      keywordList.push_back(std::move(record));
    }
  });
  return true;
}

bool BumpPartner::FindKeywordId() {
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
      SetKeywordId(entry.id, 1);
      return true;
    }
  }
  SetStatusText(texts::kKeywordNotFound);
  return false;
}

bool BumpPartner::RunXmlJob() {
  keywordCursor_ = 0;
  return Bump::RunXmlJob();
}

std::string BumpPartner::GetRankCheckUrl() const {
  return GetSearchUrl();
}

std::string BumpPartner::GetSearchUrl() const {
  return SearchUrl(dialect_, GetKeyword());
}

}  // namespace halvory::partner
