#pragma once
// The LookSmart and MSN adapters against their fakes: the fake on a loopback server, the
// profile's endpoints (and the fake's settings) pointing at it, a fixed clock in UTC, and
// adapters whose results a test can read and seed.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "adapters/webservice/webservice_engines.h"
#include "engine/changer_thread.h"
#include "engine/engine_factory.h"
#include "engine/listing_record.h"
#include "engine/tests/test_support.h"
#include "platform/clock.h"
#include "tests/fakes/engine_fakes.h"

namespace halvory::testing {

// An adapter with the results a test reads and the fields it seeds.
template <typename Adapter>
class Inspectable : public Adapter {
 public:
  using Adapter::Adapter;

  void SetNewBid(double bid) {
    this->WithResults([&] { this->newBid = bid; });
  }
  CListingRecord Listing(int index) const { return this->Read(this->listings[index]); }
  int ListingCount() const { return this->Read(this->listingCount); }
  // The keyword id stays, but is no longer known to be the engine's (as a record may
  // hold it).
  void MarkKeywordIdUnknown() {
    this->WithResults([&] { this->keywordIdValid = 0; });
  }
  void SeedOwnStatistics(int position, double bid) {
    this->FillLandscape([&](LandscapeWriter& writer) {
      writer.SetOwnStatistics(position, bid, "example.com", "description");
    });
  }
};

// Runs one engine fake for the test; `Fake` is the fake's class.
template <typename Fake>
class EngineFakeFixture : public ::testing::Test {
 protected:
  explicit EngineFakeFixture(fakes::EngineFake (*engineFake)(std::shared_ptr<Fake>))
      : tz_("TZ", "UTC0"),
        clock_([] { return Utc(2026, 3, 7, 9, 5, 7); }),
        fake_(std::make_shared<Fake>()) {
    RegisterWebServiceAdapters();
    running_ = fakes::StartEngineFakes({engineFake(fake_)}, *profile_);
  }

  fakes::FakeServer& Server() { return *running_.front().server; }
  Fake& TheFake() { return *fake_; }

  // Requests the fake saw on one path.
  std::vector<fakes::CapturedRequest> RequestsTo(const std::string& path) {
    std::vector<fakes::CapturedRequest> out;
    for (auto& request : Server().Requests())
      if (request.path == path) out.push_back(request);
    return out;
  }

  // A reply the server gives to every request from now on, whatever its route.
  void AnswerEverything(const std::string& path, const std::string& soapAction, int status,
                        const std::string& body, const std::string& contentType = "text/xml") {
    fakes::ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    auto handler = [reply](const fakes::CapturedRequest&) { return reply; };
    if (soapAction.empty())
      Server().On("POST", path, handler);
    else
      Server().OnSoap(path, soapAction, handler);
  }

  ScopedProfile profile_;
  ScopedEnv tz_;
  platform::ScopedClock clock_;
  std::shared_ptr<Fake> fake_;
  std::vector<fakes::RunningEngineFake> running_;
};

}  // namespace halvory::testing
