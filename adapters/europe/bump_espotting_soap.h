#pragma once
// BumpEspottingSoap: the one adapter of the Espotting SOAP markets (UK, DE, ES, FR, IT),
// bound to its market's row. The market classes (espotting_engines.h) are this class
// with their row; display name, bid step, daily limit, minimum interval and lock word
// come from the engine table.
//
// Execute serves OpCheckRank (GetBidLandscape), OpSetBid (UpdateKeywordBids),
// OpGetCreatives (GetClickAdsPaged) and OpGetKeywords (GetKeywords, joined to the
// creatives the last OpGetCreatives left); every other op fails without a request or a
// status text. A request of a stopped item sends nothing and succeeds. Without the
// partner password in the profile nothing is sent: checks, changes and jobs end Failed
// with "Error: Missing setting EngineTools/BumpEspotting.partnerPassword.".

#include <string>

#include "adapters/europe/espotting_soap.h"
#include "engine/bump.h"
#include "engine/engine_factory.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"

namespace halvory::espotting {

struct SoapMarket {
  int engineId = 0;
  const char* apiHostKey = "";  // the market's API host in "Endpoints", reached over https
};

// UK, DE, ES, FR, IT: engine ids 4 to 8.
extern const SoapMarket kSoapUk;
extern const SoapMarket kSoapDe;
extern const SoapMarket kSoapEs;
extern const SoapMarket kSoapFr;
extern const SoapMarket kSoapIt;
const SoapMarket* FindSoapMarket(int engineId);

class BumpEspottingSoap : public TableBump {
 public:
  BumpEspottingSoap(const Bump& source, const SoapMarket& market);

  const SoapMarket& Market() const { return market_; }

  void CheckStatus(int bidChanged, int deferLog) override;
  const EnginePolicy& Policy() const override;
  ChangePolicy ChangeRules() const override;
  bool Execute(int op) override;
  // The UK page of the public site, for every market and keyword.
  std::string GetRankCheckUrl() const override;
  std::string GetSearchUrl() const override;

 private:
  using Reader = std::function<int(const XmlReply&, const HttpReply&)>;
  // Sends one operation and reads its reply: a fault sets its text (`faultText` when it
  // carries none) and fails; a reply that does not parse is corrupt data.
  // `changesEngine`: see HttpRequest.
  bool Send(const char* service, const char* operation, const std::string& body,
            const char* faultText, const Reader& reader, bool changesEngine = false);
  // The credentials of a request; false with the status set when the partner password
  // is missing.
  bool TakeCredentials(Credentials& credentials);

  bool CheckRank();
  bool SetBid();
  bool GetCreatives();
  bool GetKeywords();

  const SoapMarket& market_;
};

}  // namespace halvory::espotting
