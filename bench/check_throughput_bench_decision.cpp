/*
 * Runs one bid check through the engine's RunCheck. Decide copies the input into a DecisionState
 * and wraps `show` in a sink that never reports a stop. When RunCheck asks for the landscape,
 * `fetch` fills the listings and a LandscapeWriter appends them to the state. Decide returns the
 * state's status code, new bid and own rank.
 */
#include "bench/check_throughput_bench_decision.h"

#include "engine/bid_decision.h"
#include "engine/landscape_writer.h"

namespace halvory::bench {
namespace {

class Publisher : public DecisionSink {
 public:
  explicit Publisher(const std::function<void(const std::string&)>& show) : show_(show) {}
  bool IsStopped() const override { return false; }
  void SetStatus(const std::string& text) override { show_(text); }

 private:
  // A reference to the caller's `show`, so a Publisher must not outlive it; Decide keeps both
  // within one call.
  const std::function<void(const std::string&)>& show_;
};

}  // namespace

CheckOutcome Decide(const CheckInput& input, const std::function<void(const std::string&)>& show,
                    const std::function<bool(std::vector<Listing>&)>& fetch) {
  DecisionState state;
  state.domain = input.domain;
  state.targetRank = input.targetRank;
  state.bidMax = input.bidMax;
  state.minIncrement = input.minIncrement;
  Publisher sink(show);
  std::vector<Listing> listings;
  (void)RunCheck(state, kModelPolicy, false, false, sink, [&](DecisionState& s) {
    FetchOutcome outcome;
    outcome.ok = fetch(listings);
    LandscapeWriter writer(s.listings, s.listingCount);
    // Each listing is appended with its bid, its domain and an empty third field.
    for (const Listing& listing : listings) writer.Append(listing.bid, listing.domain, "");
    return outcome;
  });
  return {static_cast<int>(state.statusCode), state.newBid, state.ownRank};
}

}  // namespace halvory::bench
