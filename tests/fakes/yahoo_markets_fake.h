#pragma once
// The Yahoo markets' fake: their DTC XML interface, rank-check page and public search
// pages on one server.
//
// The XML interface keeps one listing per account and keyword, placed among two fixed
// competitors by its bid: a market-state request shows the three by bid (highest first),
// a listing lookup finds the listing's id, and a bid request changes its bid, so a check
// after a change sees the new bid. A request without a user name is refused.

#include <string>

#include "tests/fakes/engine_fakes.h"

namespace halvory::fakes {

inline constexpr char kYahooOwnDomain[] = "www.halvory-demo.example";
inline constexpr double kYahooOwnStartBid = 0.50;
// The competitors: the first by its site host, the second by its url.
inline constexpr char kYahooFirstCompetitor[] = "www.alpha-shop.example";
inline constexpr double kYahooFirstCompetitorBid = 1.00;
inline constexpr char kYahooSecondCompetitorUrl[] = "http://www.bravo-store.example/offers";
inline constexpr double kYahooSecondCompetitorBid = 0.80;

EngineFake YahooMarketsFake();

// The name of the action element of a DTCRequest document ("GetMarketState"); empty when
// the document has no Actions element.
std::string DtcActionName(const std::string& document);

}  // namespace halvory::fakes
