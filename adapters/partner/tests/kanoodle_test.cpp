// Kanoodle against its fake: the key request and its passkey, the keyword import that
// signs in first, the change run that signs in once per account, and an item from its
// check to its change and back.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "adapters/partner/tests/partner_test_support.h"
#include "engine/engine_factory.h"
#include "engine/program_statics.h"
#include "engine/tests/pipeline_test_support.h"
#include "engine/texts.h"

namespace halvory::partner {
namespace {

using fakes::PartnerFakeAccount;
using halvory::testing::CallLog;
using testing::EngineHost;
using testing::MakeSource;
using Calls = std::vector<std::string>;

// A Kanoodle item whose account steps and changes go to a shared log as
// "<user> <op>", a change with the passkey it carries: "ann set[pk1-ann]".
class Kanoodle : public BumpPartner {
 public:
  explicit Kanoodle(const Bump& source, std::shared_ptr<CallLog> log = nullptr)
      : BumpPartner(source, kDialectKanoodle), log_(std::move(log)) {}
  using Bump::changeQueued, Bump::keywordList;

  bool Execute(int op) override {
    if (log_ && op != OpCheckRank) {
      std::string call = GetUserName() + " " + halvory::testing::OpName(op);
      if (op == OpSetBid) call += "[" + GetSessionKey() + "]";
      log_->Add(call);
    }
    return BumpPartner::Execute(op);
  }

 private:
  std::shared_ptr<CallLog> log_;
};

// The fake's account: the shared keywords, "green tea" of the second login.
std::shared_ptr<PartnerFakeAccount> Account() {
  auto account = fakes::DefaultPartnerAccount();
  account->keywords.push_back({"2001", "green tea", "tea.halvory.example", "", "ben"});
  return account;
}

double OwnBid(PartnerFakeAccount& account, const std::string& id) {
  std::lock_guard lock(account.mutex);
  return account.OwnBid(id);
}

class KanoodleTest : public ::testing::Test {
 protected:
  KanoodleTest() {
    statics.changeLists.SetRunPause(std::chrono::milliseconds(0));
    host.ServeAccount(account);
  }

  std::vector<std::string> KeyDocuments() {
    std::vector<std::string> documents;
    for (const fakes::CapturedRequest& request : host.keyServer().Requests())
      documents.push_back(request.Param("xml"));
    return documents;
  }

  halvory::testing::TempDir runtime;
  halvory::testing::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path()};
  ProgramStatics statics;
  EngineHost host{kDialectKanoodle};
  std::shared_ptr<PartnerFakeAccount> account = Account();
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
};

TEST_F(KanoodleTest, SignInKeepsThePasskeyOfTheAccount) {
  testing::Source source = MakeSource();
  source.SetUserName("ben");
  source.SetPassword("kan&oodle");
  Kanoodle item(source);
  item.SetSessionKey("old");
  ASSERT_TRUE(item.Execute(OpSignIn));
  EXPECT_EQ(item.GetSessionKey(), "pk1-ben");
  ASSERT_EQ(host.keyServer().Requests().size(), 1u);
  const fakes::CapturedRequest request = host.keyServer().Requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/client_services/acctshare/bidman_key.cool");
  EXPECT_EQ(host.keyServer().BaseUrl().rfind("https://", 0), 0u);
  EXPECT_EQ(request.Param("xml"),
            R"(<KeyRequest sn="ben" password="kan&amp;oodle" toolid="mervane583ix206" />)");

  // A wrong password gives no key: the item keeps the one it had.
  item.SetPassword("wrong");
  EXPECT_FALSE(item.Execute(OpSignIn));
  EXPECT_EQ(item.GetStatus(), texts::kIncompleteResponse);
  EXPECT_EQ(item.GetSessionKey(), "pk1-ben");

  // Signing out has no request; the other account steps fail without a text.
  item.SetStatusText(" ");
  EXPECT_TRUE(item.Execute(OpSignOut));
  for (int op : {7, int{OpFindListing}, int{OpOpenBidPage}, 10, int{OpGetAccounts}})
    EXPECT_FALSE(item.Execute(op)) << op;
  EXPECT_EQ(item.GetStatus(), " ");
  // The activity report ends at its first step, which the engine does not serve.
  item.RetrieveActivityReport();
  EXPECT_EQ(host.keyServer().Requests().size(), 2u);

  // A stopped item sends nothing.
  item.SetStopped(1);
  EXPECT_TRUE(item.Execute(OpSignIn));
  EXPECT_EQ(host.keyServer().Requests().size(), 2u);
  EXPECT_TRUE(host.server().Requests().empty());
}

TEST_F(KanoodleTest, ImportSignsInOnceAndPagesByOneHundred) {
  {
    std::lock_guard lock(account->mutex);
    account->keywords.clear();
    for (int i = 1; i <= 250; ++i)
      account->keywords.push_back(
          {std::to_string(5000 + i), "phrase " + std::to_string(i), "site.example", ""});
  }
  Kanoodle item(MakeSource());
  item.SetXmlJob(OpGetKeywords);
  EXPECT_FALSE(item.RunXmlJob());

  EXPECT_EQ(KeyDocuments().size(), 1u);
  std::vector<std::string> pages;
  const std::regex page(R"re(passkey="([^"]*)".*<GetKeywords startIndex="(\d+)" maxCount="100"/>)re");
  for (const std::string& document : host.Documents()) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(document, match, page)) << document;
    pages.push_back(match[1].str() + " " + match[2].str());
  }
  EXPECT_EQ(pages, (Calls{"pk1-ann 1", "pk1-ann 101", "pk1-ann 201", "pk1-ann 251"}));
  // The page past the end says why the import ended; every keyword stays.
  EXPECT_EQ(item.GetStatus(), texts::kMissingData);
  ASSERT_EQ(item.keywordList.size(), 250u);
  const Keyword& last = *item.keywordList.back();
  EXPECT_EQ(last.text, "phrase 250");
  EXPECT_EQ(last.engineId, 3);
  EXPECT_EQ(last.domain, "site.example");
  EXPECT_EQ(last.userName, "ann");
  EXPECT_EQ(last.keywordId, "");

  // Without a key there is no page to ask for.
  host.server().ClearRequests();
  Kanoodle refused(MakeSource());
  refused.SetPassword("wrong");
  refused.SetXmlJob(OpGetKeywords);
  EXPECT_FALSE(refused.RunXmlJob());
  EXPECT_EQ(refused.GetStatus(), texts::kIncompleteResponse);
  EXPECT_TRUE(host.server().Requests().empty());
}

// Two items of ann, one of ben: a key for each account, each account's changes with its
// own key; a refused sign-in fails only that account's items, with no sign-out.
TEST_F(KanoodleTest, ChangeRunSignsInOncePerAccount) {
  struct Case {
    const char* name;
    const char* annPassword;
    Calls calls;
  };
  const Case cases[] = {
      {"both accounts",
       "pw",
       {"ann signin", "ann set[pk1-ann]", "ann set[pk1-ann]", "ann signout", "ben signin",
        "ben set[pk2-ben]", "ben signout"}},
      {"ann refused", "wrong", {"ann signin", "ben signin", "ben set[pk1-ben]", "ben signout"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    {
      std::lock_guard lock(account->mutex);
      account->ownBids.clear();
      account->passkeys.clear();
    }
    std::vector<std::shared_ptr<Kanoodle>> items;
    for (const char* keyword : {"blue widgets", "red shoes"}) {
      testing::Source source = MakeSource(keyword);
      source.SetPassword(c.annPassword);
      items.push_back(std::make_shared<Kanoodle>(source, log));
    }
    testing::Source ben = MakeSource("green tea");
    ben.SetUserName("ben");
    ben.SetPassword("kan&oodle");
    ben.SetDomain("tea.halvory.example");
    items.push_back(std::make_shared<Kanoodle>(ben, log));
    for (auto& item : items) {
      item->SetRunning(1);
      item->QueueChange();
      ASSERT_EQ(item->GetStatus(), texts::kChangePending);
    }
    std::shared_ptr<Bump> executor = CreatePartnerBump(3, Bump());
    executor->ProcessChangeQueue();
    executor->ProcessChangeQueue();

    EXPECT_EQ(log->Calls(), c.calls);
    const bool annChanged = std::string(c.annPassword) == "pw";
    EXPECT_DOUBLE_EQ(OwnBid(*account, "1001"), annChanged ? 0.76 : 0.25);
    EXPECT_DOUBLE_EQ(OwnBid(*account, "1002"), annChanged ? 0.76 : 0.25);
    EXPECT_DOUBLE_EQ(OwnBid(*account, "2001"), 0.76);
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(items[i]->GetKeyword());
      const bool changed = annChanged || i == 2;
      EXPECT_EQ(items[i]->GetStatus(), changed ? texts::kOnTarget : texts::kIncompleteResponse);
      EXPECT_EQ(items[i]->GetStatusCode(), changed ? StatusCode::OnTarget : StatusCode::Failed);
      EXPECT_EQ(items[i]->GetChangeQueued(), 0);
      EXPECT_EQ(items[i]->GetRunning(), 0);
    }
  }
}

TEST_F(KanoodleTest, CheckFailureAndAnItemOnTarget) {
  // An item on target is not queued, and ends with changeQueued 0 whatever it was.
  {
    std::lock_guard lock(account->mutex);
    account->SetOwnBid("1001", 0.76);
  }
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "check fails" : "on target");
    // A check that fails says so in the engine's own words.
    if (fails) host.server().SetFault(fakes::Fault::Garbage);
    auto item = std::make_shared<Kanoodle>(MakeSource());
    item->changeQueued = 1;
    item->QueueChange();
    EXPECT_EQ(item->GetStatus(), fails ? texts::kFailedToCheckStatus : texts::kOnTarget);
    EXPECT_EQ(item->GetStatusCode(), fails ? StatusCode::Failed : StatusCode::OnTarget);
    EXPECT_EQ(item->GetChangeQueued(), 0);
  }
}

// Check, queue, change run on the changer thread, re-check, through the engine factory.
TEST_F(KanoodleTest, EndToEnd) {
  RegisterPartnerAdapters();
  testing::Source source = MakeSource();
  source.SetState(ItemState::Active);
  std::shared_ptr<Bump> item = CreateBumpForEngine(3, source);
  ASSERT_NE(dynamic_cast<BumpKanoodle*>(item.get()), nullptr);
  EXPECT_EQ(item->GetEngineName(), "Kanoodle");
  halvory::testing::StatusWindow window(*item);

  item->QueueChange();
  ASSERT_EQ(item->GetStatus(), texts::kChangePending);
  halvory::testing::RunChanger();

  EXPECT_EQ(window.texts, (Calls{"Checking status...", "Raise the bid.", "Change pending...",
                                 "Changing bid...", "Checking status...",
                                 "Bid and Rank are on target."}));
  EXPECT_DOUBLE_EQ(OwnBid(*account, "1001"), 0.76);
  EXPECT_EQ(item->GetOwnRank(), 1);
  EXPECT_EQ(item->GetChangeQueued(), 0);
  EXPECT_EQ(KeyDocuments().size(), 1u);
}

}  // namespace
}  // namespace halvory::partner
