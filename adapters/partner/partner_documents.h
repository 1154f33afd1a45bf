#pragma once
// Request documents of the partner XML dialect and the HTTP requests that carry them.

#include <string>

#include "adapters/partner/partner_dialect.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"

namespace halvory::partner {

// The item's values that a request document carries, as they stand in the item.
struct RequestValues {
  std::string userName;
  std::string password;
  std::string toolId;
  std::string keyword;
  std::string accountId;  // Mamma's geo
  std::string domain;
  std::string keywordId;
  double newBid = 0.0;
  int startIndex = 0;      // of a keyword page
  std::string sessionKey;  // the passkey of engines with a key request
};

// The document of OpCheckRank, OpSetBid, OpGetKeywords (one page), OpFindListing (the
// whole keyword list) or, for an engine with a key request, OpSignIn in the engine's
// spelling; empty for any other op. Every value is XML-escaped, so it reaches the engine
// as the very text the item holds.
std::string BuildDocument(const PartnerDialect& dialect, int op, const RequestValues& values);

// The HTTP request that carries the document of `op` to the engine: the key request's GET
// to the key host, every other to the XML interface. A stopped item sends nothing and its
// request answers 1.
HttpRequest MakeRequest(const PartnerDialect& dialect, int op, const std::string& document);

// The engine's public search page for a keyword: the search host, the dialect's path and
// query, and the keyword form-encoded (blanks as "+", "+" as "%2B", every other character
// that is not kept by Bump::UrlEncode as %XX). Empty while the search host is not set.
std::string SearchUrl(const PartnerDialect& dialect, const std::string& keyword);
// The engine's rank-check page on the XML host where the dialect has one (the keyword
// encoded as for the search page); else the search page.
std::string RankCheckUrl(const PartnerDialect& dialect, const std::string& keyword);

}  // namespace halvory::partner
