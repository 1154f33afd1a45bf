#pragma once
// The Yahoo markets' fake: their DTC XML interface, rank-check page and public search
// pages on one server.
//
// The XML interface keeps one listing per account and keyword, placed among two fixed
// competitors by its bid: a market-state request shows the three by bid (highest first),
// a listing lookup finds the listing's id, and a bid request changes its bid, so a check
// after a change sees the new bid. A request without a user name is refused. The
// keyword download's listing sessions are yahoo_listings_fake.h.

#include <memory>
#include <string>

#include "tests/fakes/engine_fakes.h"
#include "tests/fakes/yahoo_listings_fake.h"

namespace halvory::fakes {

inline constexpr char kYahooOwnDomain[] = "www.halvory-demo.example";
inline constexpr double kYahooOwnStartBid = 0.50;
// The competitors: the first by its site host, the second by its url.
inline constexpr char kYahooFirstCompetitor[] = "www.alpha-shop.example";
inline constexpr double kYahooFirstCompetitorBid = 1.00;
inline constexpr char kYahooSecondCompetitorUrl[] = "http://www.bravo-store.example/offers";
inline constexpr double kYahooSecondCompetitorBid = 0.80;

// `listings`: the listing sessions' state, for a test that bends or inspects it; a fresh
// one when null.
EngineFake YahooMarketsFake(std::shared_ptr<YahooListingsFake> listings = nullptr);

// The name of the action element of a DTCRequest document ("GetMarketState"); empty when
// the document has no Actions element.
std::string DtcActionName(const std::string& document);

}  // namespace halvory::fakes
