#pragma once
// Helpers of the 7Search, BrainFox and Sprinks tests: the engine's hosts as fake servers
// on 127.0.0.1 (https ones with the test CA), named in a profile of their own, and
// adapters built through the engine factory.

#include <map>
#include <memory>
#include <string>

#include "adapters/partner/partner_engines.h"
#include "engine/bump.h"
#include "engine/http/endpoint.h"
#include "engine/tests/test_support.h"
#include "tests/fakes/engine_fakes.h"
#include "tests/fakes/fake_server.h"
#include "tests/fakes/own_protocol_fakes.h"

namespace halvory::partner::testing {

using halvory::testing::ScopedProfile;

class Hosts {
 public:
  Hosts() { profile_->WriteString("Settings", "extraCaFile", fakes::ProcessTestCertificates().caFile); }

  // A server for the endpoint, of the endpoint's scheme.
  fakes::FakeServer& Serve(const Endpoint& endpoint) {
    return Add(std::string(endpoint.key), endpoint.scheme == Scheme::kHttps);
  }
  fakes::FakeServer& operator[](const Endpoint& endpoint) {
    return *servers_.at(std::string(endpoint.key));
  }
  ScopedProfile& profile() { return profile_; }

 private:
  fakes::FakeServer& Add(const std::string& key, bool https) {
    auto server = https ? std::make_unique<fakes::FakeServer>(fakes::ProcessTestCertificates())
                        : std::make_unique<fakes::FakeServer>();
    profile_->WriteString("Endpoints", key, server->BaseUrl());
    fakes::FakeServer& added = *server;
    servers_[key] = std::move(server);
    return added;
  }

  ScopedProfile profile_;
  std::map<std::string, std::unique_ptr<fakes::FakeServer>> servers_;
};

// An item's account values; opens the fields the tests read and write.
template <typename Adapter>
class Probe : public Adapter {
 public:
  explicit Probe(const Bump& source) : Adapter(source) {}
  using Bump::keywordIdValid, Bump::keywordList, Bump::listingCount, Bump::listings,
      Bump::newBid;
};

inline Bump Source(const fakes::OwnListingAccount& account, const std::string& keyword) {
  Bump source;
  source.SetUserName(account.user);
  source.SetPassword(account.password);
  source.SetKeyword(keyword);
  source.SetDomain("shop.halvory.example");
  source.SetTargetRank(1);
  source.SetBidMax(1.00);
  return source;
}

inline fakes::ScriptedReply Body(std::string body, int status = 200) {
  fakes::ScriptedReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

}  // namespace halvory::partner::testing
