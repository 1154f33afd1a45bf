#pragma once
// One keyword criterion of an ad group as the Google-shaped keyword downloads read it.

#include "engine/reply_text.h"

namespace halvory {

struct CriterionEntry {
  ReplyText id;
  ReplyText text;
  ReplyText matchType;
  double bid = 0.0;  // currency units; 0.01 or less: the ad group's default applies
  ReplyText destinationUrl;
  ReplyText adGroupId;
};

}  // namespace halvory
