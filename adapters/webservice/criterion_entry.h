#pragma once
// One keyword criterion of an ad group as the Google-shaped keyword downloads read it.

#include <string>

namespace halvory {

struct CriterionEntry {
  std::string id;
  std::string text;
  std::string matchType;
  double bid = 0.0;  // currency units; 0.01 or less: the ad group's default applies
  std::string destinationUrl;
  std::string adGroupId;
};

}  // namespace halvory
