// The keyword step before queueing, and the wizard's keyword download.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adapters/europe/tests/mirago_test_support.h"
#include "engine/texts.h"
#include "platform/notifier.h"
#include "tests/fakes/fake_server.h"

namespace halvory::mirago_testing {
namespace {

// Numbered keywords "keyword N" with ids "N" on campaign "c9", from `first` to `last`.
void NumberedKeywords(MiragoFakeAccount& account, int first, int last) {
  std::lock_guard lock(account.mutex);
  account.keywords.clear();
  for (int i = first; i <= last; ++i)
    account.keywords.push_back({std::to_string(i), "c9", "keyword " + std::to_string(i),
                                "http://www.widgets.example/", "www.widgets.example", 0.10});
}

// Answers every request with a keyword page of `keywords`, stopping the item first. The
// stop ends the item's transfer before the handler returns, so the handler holds the item.
void StopOnPage(MiragoFixture& fixture, std::shared_ptr<Bump> item, const std::string& keywords) {
  fixture.Server().On("POST", kMiragoManagePath, [item, keywords](const CapturedRequest&) {
    item->SetStopped(1);
    return ScriptedReply{200,
                         "text/xml",
                         "<AccountResponse success=\"true\"><GetKeywordsResponse "
                         "success=\"true\">" +
                             keywords + "</GetKeywordsResponse></AccountResponse>",
                         {}};
  });
}

// The keyword step runs when an item that needs a change lacks its keyword id or its
// campaign id: it pages through the account until a keyword matches, stores its ids and
// queues the change; a failure ends Failed with the failure's own text.
TEST_F(MiragoFixture, KeywordStep) {
  struct Case {
    const char* name;
    std::string keyword;
    std::string keywordId;  // valid when not empty
    std::string campaign;
    std::function<void(MiragoFixture&)> setUp;
    std::vector<int> pages;  // the startIndex of each GetKeywords request
    std::string status;
    std::string storedId;
    std::string storedCampaign;
  };
  const std::vector<Case> cases = {
      {"found on page 1", "keyword 7", "", "", nullptr, {1}, texts::kChangePending, "7", "c9"},
      {"campaign missing", "keyword 7", "7", "", nullptr, {1}, texts::kChangePending, "7", "c9"},
      {"found on page 2",
       "keyword 230",
       "",
       "c1",
       nullptr,
       {1, 201},
       texts::kChangePending,
       "230",
       "c9"},
      {"ids known", "keyword 7", "77", "c5", nullptr, {}, texts::kChangePending, "77", "c5"},
      // The engine lists the own site on the phrase, but the account has no such keyword.
      {"not found",
       "green tables",
       "",
       "",
       [](MiragoFixture& f) {
         f.Account().competitors.push_back({"www.widgets.example", 0.30});
       },
       {1, 201, 251},
       texts::kKeywordNotFound,
       "",
       ""},
      {"refused",
       "keyword 230",
       "",
       "",
       [](MiragoFixture& f) {
         f.Account().FailNext("GetKeywords", MiragoFault::kOperationRefused, 1, "Locked");
       },
       {1},
       "(gk)SE:Locked",
       "",
       ""},
      {"refused without reason",
       "keyword 230",
       "",
       "",
       [](MiragoFixture& f) {
         f.Account().FailNext("GetKeywords", MiragoFault::kAccountRefusedSilently);
       },
       {1},
       "(gk)SE:",
       "",
       ""},
      {"broken reply",
       "keyword 230",
       "",
       "",
       [](MiragoFixture& f) { f.Account().FailNext("GetKeywords", MiragoFault::kHttp500); },
       {1},
       texts::kCorruptData,
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server().ClearRequests();
    NumberedKeywords(Account(), 1, 250);
    Account().competitors.resize(2);
    if (c.setUp) c.setUp(*this);
    Bump source = Source(c.keyword);
    source.SetKeywordId(c.keywordId, c.keywordId.empty() ? 0 : 1);
    source.SetAccountId(c.campaign);
    auto item = MakeItem(17, source);
    item->QueueChange();
    EXPECT_EQ(StartIndexes(), c.pages);
    EXPECT_EQ(item->GetStatus(), c.status);
    const bool queued = c.status == texts::kChangePending;
    EXPECT_EQ(item->GetStatusCode(), queued ? StatusCode::ChangeNeeded : StatusCode::Failed);
    EXPECT_EQ(item->IsInChangeList(), queued ? 1 : 0);
    EXPECT_EQ(item->GetKeywordId(), c.storedId);
    EXPECT_EQ(item->KeywordIdValid(), c.storedId.empty() ? 0 : 1);
    EXPECT_EQ(item->GetAccountId(), c.storedCampaign.empty() ? c.campaign : c.storedCampaign);
    EXPECT_TRUE(item->GetKeywordList().empty());  // the wizard's list is left alone
    {
      std::lock_guard lock(Account().mutex);
      Account().faults.clear();
    }
    if (queued) ProgramStatics::Current().changeLists.Find(17)->lists[0].clear();
  }
}

TEST_F(MiragoFixture, KeywordStepUnreachableOrStopped) {
  NumberedKeywords(Account("de"), 1, 250);
  Bump source = Source("keyword 230");
  source.SetKeywordId("", 0);
  auto item = MakeItem(20, source);
  Server().SetFault(fakes::Fault::Refuse);
  EXPECT_FALSE(item->Execute(OpFindListing));
  EXPECT_EQ(item->GetStatus(), texts::kCouldNotConnect);

  // Stopped after the first page: no more pages, success for the caller to look at.
  Server().SetFault(fakes::Fault::None);
  StopOnPage(*this, item, "<Keyword key=\"other\" id=\"1\" campaignid=\"c\" clickurl=\"\"/>");
  EXPECT_TRUE(item->Execute(OpFindListing));
  EXPECT_EQ(Server().Requests().size(), 1u);
  EXPECT_EQ(item->KeywordIdValid(), 0);
}

// The wizard's download: pages of 200 from startIndex 1, each announced to the window
// with the records so far; the next page starts after the elements received.
TEST_F(MiragoFixture, KeywordDownload) {
  struct Case {
    const char* name;
    int engineId;
    const char* country;
    int keywords;
    int failures;  // the first requests that fail
    std::vector<int> pages;
    size_t records;
    bool result;  // the end of the keywords ends it normally; failures end it failed
  };
  const std::vector<Case> cases = {
      {"400 in 3 pages", 20, "de", 400, 0, {1, 201, 401}, 400, true},
      {"Uk ends at the reply without keywords", 17, "uk", 400, 0, {1, 201, 401}, 400, true},
      {"Uk after two failed first pages", 17, "uk", 400, 2, {1, 1, 1, 201, 401}, 400, true},
      {"the others end at the first", 21, "us", 400, 1, {1}, 0, false},
      {"no keywords", 26, "es", 0, 0, {1}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server().ClearRequests();
    NumberedKeywords(Account(c.country), 1, c.keywords);
    if (c.failures) Account(c.country).FailNext("GetKeywords", MiragoFault::kHttp500, c.failures);
    auto item = MakeItem(c.engineId);
    platform::RecordingSink window;
    item->SetNotifyWindow(window.id());
    item->SetProgressMessage(kFirstUserMessage + 7);
    item->SetXmlJob(OpGetKeywords);
    EXPECT_EQ(item->RunXmlJob(), c.result);
    EXPECT_EQ(StartIndexes(), c.pages);
    ASSERT_EQ(item->GetKeywordList().size(), c.records);
    if (c.records) {
      const Keyword& last = *item->GetKeywordList().back();
      EXPECT_EQ(last.text, "keyword 400");
      EXPECT_EQ(last.keywordId, "400");
      EXPECT_EQ(last.accountId, "c9");
      EXPECT_EQ(last.engineId, c.engineId);
      EXPECT_EQ(last.userName, fakes::kMiragoFakeUser);
      EXPECT_EQ(last.password, fakes::kMiragoFakePassword);
      EXPECT_EQ(last.targetRank, 1);
      EXPECT_DOUBLE_EQ(last.bidMax, 2.00);
    }
    // Each page is announced first, with the records held so far.
    std::vector<int> progress, held;
    for (const platform::Message& message : window.Messages())
      if (message.id == kFirstUserMessage + 7) progress.push_back(static_cast<int>(message.wParam));
    for (int start : c.pages) held.push_back(start - 1);
    EXPECT_EQ(progress, held);
  }
}

// An incomplete element counts towards the next page but gives no record; a page that
// adds nothing ends the download, and so does a stop.
TEST_F(MiragoFixture, KeywordDownloadEnds) {
  NumberedKeywords(Account(), 1, 201);
  {
    std::lock_guard lock(Account().mutex);
    Account().keywords[5].campaignId.clear();
  }
  auto item = MakeItem(17);
  item->SetXmlJob(OpGetKeywords);
  item->RunXmlJob();
  EXPECT_EQ(item->GetKeywordList().size(), 200u);
  EXPECT_EQ(StartIndexes(), (std::vector<int>{1, 201, 202}));
  EXPECT_EQ(item->GetStatus(), texts::kMissingData);

  // A page of incomplete elements only.
  Server().ClearRequests();
  Answer(
      "<AccountResponse success=\"true\"><GetKeywordsResponse success=\"true\"><Keyword "
      "key=\"k\" id=\"1\" clickurl=\"u\"/></GetKeywordsResponse></AccountResponse>");
  item->RunXmlJob();
  EXPECT_EQ(StartIndexes(), (std::vector<int>{1}));
  EXPECT_TRUE(item->GetKeywordList().empty());

  // Stopped during the first page: its transfer ends, nothing more is asked.
  Server().ClearRequests();
  StopOnPage(*this, item, "<Keyword key=\"k\" id=\"1\" campaignid=\"c\" displayurl=\"u\"/>");
  item->RunXmlJob();
  EXPECT_EQ(StartIndexes(), (std::vector<int>{1}));
  EXPECT_TRUE(item->GetKeywordList().empty());
}

}  // namespace
}  // namespace halvory::mirago_testing
