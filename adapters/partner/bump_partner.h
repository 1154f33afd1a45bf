#pragma once
// BumpPartner: the one adapter of the partner XML dialect (partner_dialect.h), bound to
// the row of its engine. The engine classes (partner_engines.h) are this class with
// their row.
//
// Execute serves:
//   OpCheckRank    the landscape of the item's keyword
//   OpSetBid       the item's newBid for its keyword; a refusal of an engine with a
//                  keyword-id step also marks the item's keyword id as no longer valid
//   OpGetKeywords  the next page of the account's keywords into keywordList (a download
//                  runs from RunXmlJob, which starts at the first page)
//   OpFindListing  engines with a keyword-id step only: the item's keyword id, looked up
//                  in the whole keyword list of the account
//   OpSignIn, 7, OpOpenBidPage, 10, OpSignOut  as the row's SessionOps: nothing to do
//                  (success), failure where the engine has no sign-in, or the key request
//                  (OpSignIn) of an engine with passkeys, which keeps the passkey in the
//                  item's sessionKey
// and fails every other op without a status text. A request of a stopped item sends
// nothing and succeeds; the caller looks at the stop flag.

#include <string>

#include "adapters/partner/partner_dialect.h"
#include "engine/bump.h"
#include "engine/engine_factory.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"

namespace halvory::partner {

class BumpPartner : public TableBump {
 public:
  // A copy of the source item as an item of the dialect's engine, with the constants of
  // the engine's table row.
  BumpPartner(const Bump& source, const PartnerDialect& dialect);

  const PartnerDialect& Dialect() const { return dialect_; }

  const EnginePolicy& Policy() const override;
  ChangePolicy ChangeRules() const override;
  bool Execute(int op) override;
  // The pipeline's wizard job, starting the keyword download at the first page; an
  // engine with passkeys signs in first.
  bool RunXmlJob() override;
  std::string GetRankCheckUrl() const override;
  std::string GetSearchUrl() const override;

 private:
  // One request: ok is its result; read tells whether a reply reached the parser (a
  // stopped item's request succeeds without one).
  struct Sent {
    bool ok = false;
    bool read = false;
  };
  // Sends the op's document built from the item's fields as they stand.
  Sent Send(int op, const ReplyParser& parser);
  bool CheckRank();
  bool SetBid();
  bool FetchKeywordPage();
  bool FindKeywordId();
  bool SignIn();

  const PartnerDialect& dialect_;
  // Keyword elements received in the running download: the next page starts after them
  // (not after the records kept, so an incomplete element never repeats a page).
  int keywordCursor_ = 0;
};

}  // namespace halvory::partner
