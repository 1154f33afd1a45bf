/*
 * Opens the protected state of a bid item to the tests. The class derives from Bump and adds no
 * fields or behavior of its own. Using-declarations make each listed Bump member public, along
 * with OpenChangeEvent. Tests set settings, results and counters directly, then read them back
 * after a record is read or written. A test can also wrap an item made elsewhere through the copy
 * from a Bump.
 */
#pragma once
// A bid item whose protected fields the tests may read and write.

#include "engine/bump.h"

namespace halvory::testing {

// Anything Bump keeps protected and a test needs must be added to the using list below. Otherwise
// it stays out of reach.
class Probe : public Bump {
 public:
  Probe() = default;
  // Copies only the Bump part of `source`. A subclass's own state and overrides are not carried
  // over, so an item built from a Bump subclass becomes a plain Probe.
  explicit Probe(const Bump& source) : Bump(source) {}
  using Bump::itemId, Bump::notifyWindow, Bump::stopped, Bump::secondaryActive, Bump::engineName,
      Bump::userName, Bump::password, Bump::domain, Bump::state, Bump::targetRank, Bump::bidMax,
      Bump::bidMin, Bump::bidMinEnabled, Bump::keyword, Bump::primaryEnabled, Bump::primaryHours,
      Bump::primaryMinutes, Bump::primaryReserved, Bump::startDelayEnabled, Bump::startDelayHours,
      Bump::startDelayMinutes, Bump::gapSurfingEnabled, Bump::rankRange, Bump::currentTargetRank,
      Bump::allDay, Bump::activeFrom, Bump::activeTo, Bump::secondaryEnabled, Bump::secondaryHours,
      Bump::secondaryMinutes, Bump::secondaryTargetRank, Bump::secondaryBidMax, Bump::activeDays,
      Bump::changesToday, Bump::changesDay, Bump::automatedRun, Bump::watchdogEnabled,
      Bump::watchdogHours, Bump::watchdogMinutes, Bump::fullUrlMatch, Bump::bidPadEnabled,
      Bump::bidPad, Bump::strategy, Bump::relativeEnabled, Bump::relativeDomain,
      Bump::relativeAbove, Bump::clientUserName, Bump::developerToken, Bump::adapterText1,
      Bump::sessionKey, Bump::adapterText2, Bump::statusCode, Bump::running, Bump::startDelayArmed,
      Bump::notifyMessage, Bump::progressMessage, Bump::listings, Bump::listingCount, Bump::ownRank,
      Bump::averagePosition, Bump::ownBid, Bump::newBid, Bump::clicks, Bump::cost,
      Bump::conversions, Bump::impressions, Bump::keywordType, Bump::shownListings,
      Bump::bidderBelowFound, Bump::bidBelow, Bump::automationCountdown,
      Bump::watchdogCountdown, Bump::watchdogPending, Bump::formOptionIndex, Bump::changed,
      Bump::engineId, Bump::useAccountId, Bump::accountId, Bump::masterAccountId, Bump::comment,
      Bump::note, Bump::category, Bump::categoryId, Bump::campaignId, Bump::campaignName,
      Bump::adGroupId, Bump::adGroupName, Bump::minimumGap, Bump::dropBackEnabled,
      Bump::dropBackRank, Bump::dropBackActive, Bump::keywordIdValid, Bump::keywordId, Bump::toolId,
      Bump::apiVersion, Bump::xmlJobPending, Bump::xmlJob, Bump::adapterText3,
      Bump::reportDownloadUrl, Bump::reportItems, Bump::accountList, Bump::categoryList,
      Bump::campaignList, Bump::adGroupList, Bump::creativeList, Bump::keywordList,
      Bump::changeQueued, Bump::inWorkQueue, Bump::minimumInterval, Bump::offerType,
      Bump::advancedMatch, Bump::reservedOption, Bump::reservedRateA, Bump::reservedRateB,
      Bump::autotune, Bump::dayRange, Bump::statsDaySpan, Bump::accountName, Bump::changeEvent,
      Bump::status, Bump::minIncrement, Bump::dailyChangeLimit, Bump::adapterMinimumInterval;
  using Bump::OpenChangeEvent;
};

}  // namespace halvory::testing
