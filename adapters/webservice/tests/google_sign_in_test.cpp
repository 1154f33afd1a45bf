// The Google sign-in: one login for items of one account, the token cache, a refused
// token, and how the exchange fails.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "adapters/webservice/google_api.h"
#include "adapters/webservice/tests/google_test_support.h"
#include "engine/texts.h"
#include "tests/support/common.h"

namespace halvory {
namespace {

using testing::GoogleFixture;
using testing::kPassword;
using testing::kUser;

// Exercises how Google items get a sign-in token and share it. Items of one login share a token
// cache in Bump::GetAuthorizationList, which the fixture empties before and after each test.
// Execute signs in first when the item is not signed in, then sends the operation. A token the API
// refuses is dropped and the sign-in tried once more, while other faults leave the sign-in
// standing. Further tests cover stopped items, operations that send nothing, a missing endpoint,
// and replies that must not count as a sign-in.
class GoogleSignIn : public GoogleFixture {};

TEST_F(GoogleSignIn, TwoItemsOfOneLoginSignInOnce) {
  test_support::Gate gate;
  // The fake's login hook blocks in gate.Arrive until gate.Open, which holds the first item's
  // sign-in open at the engine.
  Fake().SetLoginHook([&] { gate.Arrive(); });
  auto first = Item();
  auto second = Item();
  std::thread a([&] { EXPECT_TRUE(first->Execute(OpGetCampaigns)); });
  // The second thread starts only once the first login has reached the fake, so the second item's
  // sign-in overlaps it.
  gate.WaitArrived();  // the first login is held at the engine
  std::thread b([&] { EXPECT_TRUE(second->Execute(OpGetCampaigns)); });
  // Room for the second item to reach its sign-in while the first one's is still open.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  gate.Open();
  a.join();
  b.join();
  // One login for both items shows that the second item waited for the first one's token and
  // reused it instead of signing in itself. Each item still sends its own campaign query.
  EXPECT_EQ(Fake().Logins(kUser), 1);
  EXPECT_EQ(RequestsTo(google::kLoginPath).size(), 1u);
  EXPECT_EQ(first->GetAuthToken(), second->GetAuthToken());
  EXPECT_EQ(RequestsTo(google::kCampaignService).size(), 2u);
}

TEST_F(GoogleSignIn, ACachedTokenServesOnlyTheSameUserNameAndPassword) {
  auto good = Item();
  ASSERT_TRUE(good->Execute(OpLogin));

  // This item has the same user name but a different password, so the cached token must not serve
  // it. It sends its own login, which fails before any API request.
  auto wrongPassword = Item(kUser, "guess");
  EXPECT_FALSE(wrongPassword->Execute(OpCheckRank));
  EXPECT_EQ(wrongPassword->GetStatus(), "Error: login failed!");
  EXPECT_EQ(wrongPassword->IsLoggedIn(), 0);
  EXPECT_TRUE(RequestsTo(google::kAdGroupCriterionService).empty());  // no API request

  // This item uses the original credentials and takes the cached token. The login count stays at
  // two, so it made no new login request.
  auto again = Item();
  EXPECT_TRUE(again->Execute(OpLogin));
  EXPECT_EQ(again->GetAuthToken(), good->GetAuthToken());
  EXPECT_EQ(RequestsTo(google::kLoginPath).size(), 2u);  // the good login and the wrong one
  // A signed-in object goes straight to its request.
  EXPECT_TRUE(again->Execute(OpGetCampaigns));
  EXPECT_EQ(RequestsTo(google::kLoginPath).size(), 2u);
}

TEST_F(GoogleSignIn, ARefusedTokenIsDroppedAndTheSignInTriedOnceMore) {
  auto item = Item();
  ASSERT_TRUE(item->Execute(OpLogin));
  const std::string old = item->GetAuthToken();
  // RevokeTokens makes the fake reject the token now held by both the item and the cache.
  Fake().RevokeTokens();

  // The refused request is followed by one fresh sign-in, the second login, and a retried request
  // that succeeds. The cache then holds exactly one entry, the fresh token.
  EXPECT_TRUE(item->Execute(OpGetCampaigns));
  EXPECT_EQ(Fake().Logins(kUser), 2);
  EXPECT_NE(item->GetAuthToken(), old);
  ASSERT_EQ(Bump::GetAuthorizationList().size(), 1u);
  EXPECT_EQ(Bump::GetAuthorizationList()[0]->authToken, item->GetAuthToken());

  // A later item takes the fresh token from the cache.
  auto later = Item();
  EXPECT_TRUE(later->Execute(OpGetCampaigns));
  EXPECT_EQ(Fake().Logins(kUser), 2);

  // Refused again after the fresh sign-in: one more sign-in, then the failure stands.
  Fake().FailNext(google::kCampaignService, "get", fakes::GoogleFake::kTokenRefused);
  // With two refusals queued, the first one triggers the third login and the second hits the
  // retried request. No further sign-in follows.
  Fake().FailNext(google::kCampaignService, "get", fakes::GoogleFake::kTokenRefused);
  EXPECT_FALSE(later->Execute(OpGetCampaigns));
  EXPECT_EQ(later->GetStatus(), fakes::GoogleFake::kTokenRefused);
  EXPECT_EQ(Fake().Logins(kUser), 3);
  EXPECT_EQ(later->IsLoggedIn(), 0);
}

TEST_F(GoogleSignIn, OtherFaultsDoNotSignInAgain) {
  auto item = Item();
  // A quota fault is not a token refusal. Its text becomes the status, no second login is made,
  // and the item stays signed in.
  Fake().FailNext(google::kCampaignService, "get", "QuotaCheckError.QUOTA_EXCEEDED");
  EXPECT_FALSE(item->Execute(OpGetCampaigns));
  EXPECT_EQ(item->GetStatus(), "QuotaCheckError.QUOTA_EXCEEDED");
  EXPECT_EQ(Fake().Logins(kUser), 1);
  EXPECT_EQ(item->IsLoggedIn(), 1);
}

TEST_F(GoogleSignIn, AStoppedItemSendsNothing) {
  auto item = Item();
  // A stopped item reports success for both operations, yet it sends no request and never signs
  // in.
  item->SetStopped(1);
  EXPECT_TRUE(item->Execute(OpLogin));
  EXPECT_EQ(item->IsLoggedIn(), 0);
  EXPECT_TRUE(item->Execute(OpCheckRank));
  EXPECT_TRUE(Server().Requests().empty());
  // The sign-in turn was given back.
  auto other = Item();
  EXPECT_TRUE(other->Execute(OpLogin));
  EXPECT_EQ(other->IsLoggedIn(), 1);
}

TEST_F(GoogleSignIn, OperationsWithoutARequest) {
  auto item = Item();
  // OpSignIn and OpSignOut send nothing. Each fails with the could-not-connect text, replacing the
  // earlier status.
  for (int op : {OpSignIn, OpSignOut}) {
    item->SetStatusText("before");
    EXPECT_FALSE(item->Execute(op));
    EXPECT_EQ(item->GetStatus(), texts::kCouldNotConnect);
  }
  EXPECT_TRUE(Server().Requests().empty());
  item->SetStatusText("before");
  // OpGetKeywordBid fails without changing the status text.
  EXPECT_FALSE(item->Execute(OpGetKeywordBid));
  EXPECT_EQ(item->GetStatus(), "before");
  // The keyword lookup signs in, then fails: the engine has no request for it.
  EXPECT_FALSE(item->Execute(OpFindListing));
  EXPECT_EQ(item->GetStatus(), texts::kCouldNotConnect);
  EXPECT_EQ(item->IsLoggedIn(), 1);
}

TEST_F(GoogleSignIn, WithoutItsEndpointTheEngineCannotBeReached) {
  // With the login endpoint key deleted there is no address to reach, so the check fails with
  // could-not-connect before any request is sent.
  profile_->DeleteKey("Endpoints", google::kLoginHost.key);
  auto item = Item();
  EXPECT_FALSE(item->Execute(OpCheckRank));
  EXPECT_EQ(item->GetStatus(), texts::kCouldNotConnect);
  EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(GoogleSignIn, OnlyACompleteSuccessWithATokenSignsIn) {
  struct Case {
    const char* name;
    fakes::ScriptedReply reply;
    fakes::Fault fault;
    const char* status;
  };
  // A 500 error page that contains Auth= is no token, and a 200 reply with an empty Auth= line
  // fails as well. A reply cut short or reset midway reports a broken login reply, and a refused
  // connection reports could-not-connect.
  const Case cases[] = {
      {"an error page holding Auth=",
       {500, "text/html", "<html><body>Auth=1</body></html>", {}}, fakes::Fault::None,
       google::kLoginFailed},
      {"an empty token", {200, "text/plain", "SID=s\nLSID=l\nAuth=\n", {}}, fakes::Fault::None,
       google::kLoginFailed},
      {"a reply cut short", {200, "text/plain", "SID=s\nLSID=l\nAuth=DQAAAGcut\n", {}},
       fakes::Fault::TruncatedBody, google::kLoginReplyBroken},
      {"a reply reset midway", {200, "text/plain", "SID=s\nLSID=l\nAuth=DQAAAGcut\n", {}},
       fakes::Fault::ResetMidBody, google::kLoginReplyBroken},
      {"no answer at all", {200, "text/plain", "Auth=x\n", {}}, fakes::Fault::Refuse,
       texts::kCouldNotConnect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The scripted reply replaces the fake's login route for each case. The fault is cleared at
    // the end of every pass so that the next case starts without it.
    Server().On("POST", "/accounts/ClientLogin", c.reply);
    Server().SetFault(c.fault);
    auto item = Item();
    EXPECT_FALSE(item->Execute(OpLogin));
    EXPECT_EQ(item->GetStatus(), c.status);
    EXPECT_EQ(item->IsLoggedIn(), 0);
    Server().SetFault(fakes::Fault::None);
  }
  // None of the failed sign-ins may leave a token in the shared cache.
  EXPECT_TRUE(Bump::GetAuthorizationList().empty()) << "no token was cached";
}

TEST_F(GoogleSignIn, ABrokenEngineFailsTheChange) {
  const fakes::Fault faults[] = {fakes::Fault::Http500, fakes::Fault::Garbage,
                                 fakes::Fault::TruncatedBody, fakes::Fault::ResetMidBody,
                                 fakes::Fault::Refuse};
  for (fakes::Fault fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault));
    auto item = Item();
    // Each pass signs in while the server is healthy, so only the bid change meets the fault.
    ASSERT_TRUE(item->Execute(OpLogin));
    item->SetAdGroupId("g1");
    item->SetKeywordId("k1", 1);
    item->SetNewBid(0.2);
    Server().SetFault(fault);
    // Every fault, from a 500 status to a refused connection, must make the bid change fail.
    EXPECT_FALSE(item->Execute(OpSetBid));
    Server().SetFault(fakes::Fault::None);
  }
}

}  // namespace
}  // namespace halvory
