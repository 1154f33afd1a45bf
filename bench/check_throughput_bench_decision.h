#pragma once
// The bid decision for the check throughput benchmark, in a file of its own: the item's
// side of the benchmark hands it the fetched landscape and takes the results back.

#include <functional>
#include <string>
#include <vector>

namespace halvory::bench {

struct Listing {
  double bid = 0.0;
  std::string domain;
};

struct CheckInput {
  std::string domain;
  int targetRank = 1;
  double bidMax = 0.0;
  double minIncrement = 0.01;
};

struct CheckOutcome {
  int statusCode = 0;
  double newBid = 0.0;
  int ownRank = 0;
};

// Runs one check: `fetch` makes the engine request and fills the listings (false on
// failure); `show` publishes each status text of the check.
CheckOutcome Decide(const CheckInput& input, const std::function<void(const std::string&)>& show,
                    const std::function<bool(std::vector<Listing>&)>& fetch);

}  // namespace halvory::bench
