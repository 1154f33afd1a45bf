#include "adapters/all_adapters.h"

#include "adapters/partner/partner_engines.h"

namespace halvory {

void RegisterAllAdapters() {
  partner::RegisterPartnerAdapters();
}

}  // namespace halvory
