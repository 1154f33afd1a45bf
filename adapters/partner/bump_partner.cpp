#include "adapters/partner/bump_partner.h"

#include <utility>
#include <vector>

#include "adapters/partner/partner_documents.h"
#include "adapters/partner/partner_replies.h"
#include "engine/engine_names.h"
#include "engine/http_session.h"
#include "platform/notifier.h"

namespace halvory::partner {
namespace {

constexpr const char* kKeywordNotFound = "Keyword(s) not found in this account.";

// A change whose reply the engine's dialect does not read went through when the engine
// took the request.
int AcceptChange(const HttpReply& reply) {
  return reply.status >= 200 && reply.status < 300 ? 1 : 0;
}

}  // namespace

BumpPartner::BumpPartner(const Bump& source, const PartnerDialect& dialect)
    : Bump(source), dialect_(dialect) {
  WithResults([&] {
    engineId = dialect.engineId;
    engineName = EngineDisplayName(dialect.engineId);
    minIncrement = dialect.minIncrement;
    toolId = dialect.toolId;
    dailyChangeLimit = 1440;
    adapterMinimumInterval = 1;
  });
  OpenChangeEvent();
}

const EnginePolicy& BumpPartner::Policy() const {
  return *dialect_.decision;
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
      return dialect_.keywordLookup && FindKeywordId();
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

namespace {

RequestValues ValuesOf(const Bump& item, int startIndex) {
  RequestValues values;
  values.userName = item.GetUserName();
  values.password = item.GetPassword();
  values.keyword = item.GetKeyword();
  values.accountId = item.GetAccountId();
  values.domain = item.GetDomain();
  values.keywordId = item.GetKeywordId();
  values.startIndex = startIndex;
  return values;
}

}  // namespace

bool BumpPartner::CheckRank() {
  RequestValues values = WithResults([&] {
    RequestValues v = ValuesOf(*this, 0);
    v.toolId = toolId;
    return v;
  });
  std::vector<PositionEntry> positions;
  bool read = false;
  int ok =
      SendEngineRequest(*this, MakeRequest(dialect_, BuildDocument(dialect_, OpCheckRank, values)),
                        [&](const HttpReply& reply) {
                          read = true;
                          return ReadPositions(*this, dialect_, reply.body, positions);
                        });
  // A failed or stopped request leaves the landscape of the last check.
  if (ok && read) {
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
  }
  return ok != 0;
}

bool BumpPartner::SetBid() {
  RequestValues values = WithResults([&] {
    RequestValues v = ValuesOf(*this, 0);
    v.toolId = toolId;
    v.newBid = newBid;
    return v;
  });
  ReplyParser parser = AcceptChange;
  if (dialect_.readSetKeywordReply)
    parser = [&](const HttpReply& reply) { return ReadSetKeyword(*this, dialect_, reply.body); };
  return SendEngineRequest(*this, MakeRequest(dialect_, BuildDocument(dialect_, OpSetBid, values)),
                           parser) != 0;
}

bool BumpPartner::FetchKeywordPage() {
  size_t held = 0;
  RequestValues values = WithResults([&] {
    held = keywordList.size();
    RequestValues v = ValuesOf(*this, dialect_.firstIndex + keywordCursor_);
    v.toolId = toolId;
    return v;
  });
  if (platform::SinkId window = GetNotifyWindow())
    platform::Notifier::Instance().Post(window, progressMessage.load(), held, 0);

  KeywordPage page;
  bool read = false;
  int ok = SendEngineRequest(*this,
                             MakeRequest(dialect_, BuildDocument(dialect_, OpGetKeywords, values)),
                             [&](const HttpReply& reply) {
                               read = true;
                               return ReadKeywords(*this, dialect_, reply.body, page);
                             });
  if (!ok || !read) return ok != 0;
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
  RequestValues values = WithResults([&] { return ValuesOf(*this, 0); });
  // The account's keywords go to a list of this lookup alone: the item's keywordList
  // belongs to the wizard.
  KeywordPage page;
  bool read = false;
  int ok = SendEngineRequest(*this,
                             MakeRequest(dialect_, BuildDocument(dialect_, OpFindListing, values)),
                             [&](const HttpReply& reply) {
                               read = true;
                               return ReadKeywords(*this, dialect_, reply.body, page);
                             });
  if (!ok || !read) return ok != 0;
  for (const KeywordEntry& entry : page.keywords) {
    if (entry.phrase == values.keyword && !entry.id.empty()) {
      SetKeywordId(entry.id, 1);
      return true;
    }
  }
  SetStatusText(kKeywordNotFound);
  return false;
}

bool BumpPartner::RunXmlJob() {
  switch (xmlJob.load()) {
    case OpGetAccounts:
      return dialect_.accountsWithoutRequest;
    case OpGetKeywords:
      return DownloadKeywords();
    default:
      return false;
  }
}

bool BumpPartner::DownloadKeywords() {
  WithResults([&] { keywordList.clear(); });
  keywordCursor_ = 0;
  if (dialect_.paging == KeywordPaging::kSinglePage) return Execute(OpGetKeywords);
  int failures = 0;
  for (int pages = 0; pages < kMaxKeywordPages && !IsStopped(); ++pages) {
    const size_t held = WithResults([&] { return keywordList.size(); });
    const int cursor = keywordCursor_;
    if (Execute(OpGetKeywords)) {
      // A page that adds nothing, or after which the next would start at the same index,
      // would be asked for again and again.
      if (WithResults([&] { return keywordList.size(); }) == held || keywordCursor_ == cursor)
        break;
    } else if (dialect_.paging == KeywordPaging::kUntilFirstFailure || ++failures >= 3) {
      break;
    }
  }
  return false;
}

std::string BumpPartner::GetRankCheckUrl() const {
  return GetSearchUrl();
}

std::string BumpPartner::GetSearchUrl() const {
  return SearchUrl(dialect_, GetKeyword());
}

void BumpPartner::SetMinimumInterval(const int& minutes) {
  Write(adapterMinimumInterval, minutes);
}

int BumpPartner::GetMinimumInterval() const {
  return Read(adapterMinimumInterval);
}

}  // namespace halvory::partner
