/*
 * Gathers each adapter family's registration into one entry point, calling the partner, Yahoo
 * market, web service, Mirago and Espotting registrations in that order.
 */
#include "adapters/all_adapters.h"

#include "adapters/europe/mirago_market.h"
#include "adapters/europe/espotting_engines.h"
#include "adapters/partner/partner_engines.h"
#include "adapters/webservice/webservice_engines.h"
#include "adapters/yahoo_markets/yahoo_market.h"

namespace halvory {

void RegisterAllAdapters() {
  partner::RegisterPartnerAdapters();
  RegisterYahooMarketAdapters();
  RegisterWebServiceAdapters();
  RegisterMiragoAdapters();
  espotting::RegisterEspottingAdapters();
}

}  // namespace halvory
