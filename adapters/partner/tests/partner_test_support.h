#pragma once
// Helpers of the partner adapter tests: an item to copy adapters from, and an engine's XML
// host pointed at a local fake server.

#include <memory>
#include <string>

#include "adapters/partner/partner_dialect.h"
#include "adapters/partner/partner_engines.h"
#include "engine/bump.h"
#include "engine/engine_names.h"
#include "engine/tests/test_support.h"
#include "tests/fakes/engine_fakes.h"
#include "tests/fakes/fake_server.h"
#include "tests/fakes/partner_fake.h"

namespace halvory::partner::testing {

using halvory::testing::ScopedProfile;

// The source item of an adapter; opens the fields a test sets that have no setter.
class Source : public Bump {
 public:
  using Bump::newBid;
};

// The account values every test item starts with.
inline Source MakeSource(const std::string& keyword = "blue widgets") {
  Source source;
  source.SetUserName("ann");
  source.SetPassword("pw");
  source.SetKeyword(keyword);
  source.SetAccountId("us");
  source.SetDomain("shop.halvory.example");
  source.SetTargetRank(1);
  source.SetBidMax(1.00);
  return source;
}

inline std::unique_ptr<BumpPartner> MakeAdapter(int engineId, const Bump& source) {
  std::unique_ptr<Bump> made = CreatePartnerBump(engineId, source);
  return std::unique_ptr<BumpPartner>(static_cast<BumpPartner*>(made.release()));
}

// A fake server standing in for one engine's XML host, in a profile of its own: https
// with the test CA for the engines reached over https. An engine with a key request has
// its key host on a second server, over https.
class EngineHost {
 public:
  explicit EngineHost(const PartnerDialect& dialect)
      : dialect_(dialect),
        server_(fakes::MakeFakeServer(dialect.host.scheme == Scheme::kHttps, *profile_,
                                      fakes::ProcessTestCertificates())) {
    profile_->WriteString("Endpoints", dialect.host.key, server_->BaseUrl());
    if (dialect.sessions == SessionOps::kKeyRequest) {
      keyServer_ = fakes::MakeFakeServer(dialect.keyHost.scheme == Scheme::kHttps, *profile_,
                                         fakes::ProcessTestCertificates());
      profile_->WriteString("Endpoints", dialect.keyHost.key, keyServer_->BaseUrl());
    }
  }
  fakes::FakeServer& server() { return *server_; }
  fakes::FakeServer& keyServer() { return *keyServer_; }
  ScopedProfile& profile() { return profile_; }
  // Serves the table-driven fake of the engine with `account`.
  void ServeAccount(std::shared_ptr<fakes::PartnerFakeAccount> account) {
    const std::string engine = EngineDisplayName(dialect_.engineId);
    if (keyServer_) fakes::InstallPartnerFake(*keyServer_, engine, account);
    fakes::InstallPartnerFake(*server_, engine, std::move(account));
  }
  // Answers every request to the XML interface with this body.
  void Answer(const std::string& body, int status = 200) {
    fakes::ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    server_->On(Method(), dialect_.path, reply);
  }
  std::string Method() const { return dialect_.carriage == Carriage::kFormPost ? "POST" : "GET"; }
  // The request documents the engine received, in order.
  std::vector<std::string> Documents() const {
    std::vector<std::string> documents;
    for (const fakes::CapturedRequest& request : server_->Requests())
      documents.push_back(request.Param("xml"));
    return documents;
  }

 private:
  const PartnerDialect& dialect_;
  ScopedProfile profile_;
  std::unique_ptr<fakes::FakeServer> server_;
  std::unique_ptr<fakes::FakeServer> keyServer_;
};

}  // namespace halvory::partner::testing
