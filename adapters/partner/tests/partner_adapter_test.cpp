// The shared adapter against its engines' fake: landscape, keyword downloads, the
// keyword-id step and bid changes.

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "adapters/partner/tests/partner_test_support.h"
#include "engine/tests/pipeline_test_support.h"
#include "engine/engine_factory.h"
#include "engine/program_statics.h"
#include "platform/notifier.h"
#include "tests/support/change_cases.h"

namespace halvory::partner {
namespace {

using fakes::PartnerFakeAccount;
using fakes::PartnerFakeKeyword;
using testing::EngineHost;
using testing::MakeAdapter;
using testing::MakeSource;

// Opens the item's landscape and keyword fields to the tests.
class Probe : public BumpPartner {
 public:
  Probe(const Bump& source, const PartnerDialect& dialect) : BumpPartner(source, dialect) {}
  using Bump::keywordIdValid, Bump::keywordList, Bump::listingCount, Bump::listings;
};

std::string Positions(int first, int last) {
  std::string out;
  for (int rank = first; rank <= last; ++rank)
    out += "<Position rank=\"" + std::to_string(rank) + "\" url=\"l" + std::to_string(rank) +
           ".example\" bid=\"" + std::to_string(2.0 - rank / 100.0) + "\"/>";
  return out;
}

std::string Reply411web(const std::string& positions) {
  return "<AccountResponse success=\"true\"><PositionRequestResponse success=\"true\">" +
         positions + "</PositionRequestResponse></AccountResponse>";
}

TEST(PartnerLandscape, RanksFillABoundedLandscapeThatAFailedCheckKeeps) {
  EngineHost host(kDialect411web);
  Probe item(MakeSource(), kDialect411web);
  // Ranks the landscape has no room for are skipped; the rest stay in rank order.
  host.Answer(Reply411web("<Position rank=\"0\" url=\"zero\" bid=\"9\"/>" + Positions(1, 120) +
                          "<Position rank=\"150\" url=\"far\" bid=\"0.01\"/>"));
  ASSERT_TRUE(item.Execute(OpCheckRank));
  EXPECT_EQ(item.listingCount, kLandscapeSize);
  for (int i = 0; i < kLandscapeSize; ++i) {
    EXPECT_EQ(item.listings[i].position, i + 1);
    EXPECT_EQ(item.listings[i].domain, "l" + std::to_string(i + 1) + ".example");
    EXPECT_EQ(item.listings[i].detail, "not used");
  }

  host.Answer("<AccountResponse success=\"true\">");
  EXPECT_FALSE(item.Execute(OpCheckRank));
  EXPECT_EQ(item.GetStatus(), "Error: Corrupt data from SE.");
  EXPECT_EQ(item.listingCount, kLandscapeSize);
  EXPECT_EQ(item.listings[0].domain, "l1.example");
}

TEST(PartnerLandscape, MammaKeepsReplyOrder) {
  EngineHost host(kDialectMamma);
  Probe item(MakeSource(), kDialectMamma);
  host.Answer(
      "<AccountResponse success=\"true\"><PositionRequestResponse>"
      "<Position rank=\"3\" url=\"c\" bid=\"0.3\"/><Position rank=\"1\" url=\"a\" bid=\"0.9\"/>"
      "<Position url=\"x\" bid=\"0.8\"/><Position rank=\"2\" url=\"b\" bid=\"0.5\"/>"
      "</PositionRequestResponse></AccountResponse>");
  ASSERT_TRUE(item.Execute(OpCheckRank));
  ASSERT_EQ(item.listingCount, 3);
  EXPECT_EQ(item.listings[0], (CListingRecord{1, 0.3, "c", "not used"}));
  EXPECT_EQ(item.listings[1], (CListingRecord{2, 0.9, "a", "not used"}));
  EXPECT_EQ(item.listings[2], (CListingRecord{3, 0.5, "b", "not used"}));
}

TEST(PartnerRequests, StoppedItemSendsNothing) {
  EngineHost host(kDialectSearchFeed);
  host.Answer("<nothing/>");
  auto item = MakeAdapter(kDialectSearchFeed.engineId, MakeSource());
  item->SetStopped(1);
  for (int op : {OpCheckRank, OpSetBid, OpGetKeywords, OpFindListing})
    EXPECT_TRUE(item->Execute(op)) << op;
  item->SetXmlJob(OpGetKeywords);
  EXPECT_FALSE(item->RunXmlJob());
  EXPECT_TRUE(host.server().Requests().empty());
}

// Where the change reply is read only for a refusal the family's documents state, any
// other 2xx answer is a change made; a refusal, or a status outside 2xx, is not.
TEST(PartnerRequests, ChangeReplyIsReadOnlyForAStatedRefusal) {
  struct Case {
    const char* body;
    int status;
    bool made;
  };
  const Case cases[] = {
      {"", 200, true},
      {"  \r\n", 204, true},
      {"", 500, false},
      {"<html/>", 200, true},
      {"<?xml version=\"1.0\"?><Acknowledged/>", 200, true},
      {"<AccountResponse success=\"true\">", 200, true},
      {"<AccountResponse success=\"false\" reason=\"Account on hold\"/>", 200, false},
      {"<AccountResponse success=\"true\"><SetKeywordResponse/></AccountResponse>", 200, true},
      {"<AccountResponse success=\"true\"><SetKeywordResponse success=\"true\"/>"
       "</AccountResponse>",
       200, true},
      {"<AccountResponse success=\"true\"><SetKeywordResponse success=\"false\" "
       "reason=\"No such keyword\"/></AccountResponse>",
       200, false},
  };
  for (const PartnerDialect* dialect : {&kDialectXuppa, &kDialectSearchFeed, &kDialectTurbo10}) {
    EngineHost host(*dialect);
    auto item = MakeAdapter(dialect->engineId, MakeSource());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(dialect->engineId) + " " + c.body);
      host.Answer(c.body, c.status);
      EXPECT_EQ(item->Execute(OpSetBid), c.made);
    }
  }
}

// Every engine of the dialect: only its own answer to the change is a change; a web page,
// a refusal read after a stop and a redirect to another host are not. Where only a stated
// refusal is read, a web page answering 2xx is a change too.
TEST(PartnerRequests, OnlyTheEnginesAnswerIsAChange) {
  for (const PartnerDialect* dialect :
       {&kDialect411web, &kDialectLifetips, &kDialectMamma, &kDialectXuppa, &kDialectQuePasa,
        &kDialectSearchFeed, &kDialectTurbo10, &kDialectKanoodle}) {
    SCOPED_TRACE(dialect->engineId);
    EngineHost host(*dialect);
    // The answer the dialect reads as taken: its response elements, each with success.
    std::string open, close;
    for (const ResponseRule& rule : dialect->setKeywordReply.elements) {
      if (!rule.element) continue;
      open += "<" + std::string(rule.element) + " success=\"true\">";
      close = "</" + std::string(rule.element) + ">" + close;
    }
    test_support::ChangeRoute route;
    route.server = &host.server();
    route.method = host.Method();
    route.path = dialect->path;
    route.answer = open + close;
    route.refusal = "";
    route.refusalStatus = 503;
    auto makeItem = [&] {
      testing::Source source = MakeSource();
      source.SetKeywordId("1001", 1);
      source.newBid = 0.5;
      return MakeAdapter(dialect->engineId, source);
    };
    if (dialect->changeReply == ChangeReply::kRefusalOnly)
      test_support::ExpectEvery2xxAnswerIsAChange(route, makeItem);
    else
      test_support::ExpectOnlyThePlainAnswerIsAChange(route, makeItem);
  }
}

// Engines without a sign-in fail the session ops as the engine's table has them.
TEST(PartnerRequests, SessionOpsOfEnginesWithoutASignIn) {
  for (const PartnerDialect* dialect : {&kDialect411web, &kDialectSearchFeed, &kDialectTurbo10}) {
    SCOPED_TRACE(dialect->engineId);
    auto item = MakeAdapter(dialect->engineId, MakeSource());
    const bool refused = dialect->sessions == SessionOps::kRefused;
    for (int op : {OpSignIn, OpSignOut}) {
      item->SetStatusText(" ");
      EXPECT_EQ(item->Execute(op), !refused) << op;
      EXPECT_EQ(item->GetStatus(), refused ? texts::kCouldNotConnect : " ") << op;
    }
    for (int op : {7, static_cast<int>(OpOpenBidPage), 10}) EXPECT_EQ(item->Execute(op), !refused);
  }
}

TEST(PartnerJobs, AccountJobNeedsNoRequestWhereTheEngineHasNoAccounts) {
  for (const PartnerDialect* dialect : {&kDialect411web, &kDialectSearchFeed}) {
    EngineHost host(*dialect);
    auto item = MakeAdapter(dialect->engineId, MakeSource());
    item->SetXmlJob(OpGetAccounts);
    EXPECT_EQ(item->RunXmlJob(), dialect->accountsWithoutRequest);
    EXPECT_FALSE(item->Execute(OpGetAccounts));
    EXPECT_TRUE(host.server().Requests().empty());
  }
}

TEST(PartnerFactory, EngineIdsBuildTheirAdapters) {
  RegisterPartnerAdapters();
  for (int engineId : {11, 13, 14, 15, 16, 18, 27, 3}) {
    std::unique_ptr<Bump> item = CreateBumpForEngine(engineId, MakeSource());
    auto* adapter = dynamic_cast<BumpPartner*>(item.get());
    ASSERT_NE(adapter, nullptr) << engineId;
    EXPECT_EQ(&adapter->Dialect(), FindPartnerDialect(engineId));
    EXPECT_EQ(adapter->GetEngineId(), engineId);
    EXPECT_EQ(adapter->GetKeyword(), "blue widgets");
  }
  EXPECT_EQ(FindPartnerDialect(17), nullptr);
  EXPECT_EQ(CreatePartnerBump(17, MakeSource()), nullptr);
}

// --- Keyword downloads ---------------------------------------------------------------

std::vector<int> StartIndexes(const EngineHost& host) {
  std::vector<int> indexes;
  static const std::regex start("startIndex=\"(\\d+)\"");
  for (const std::string& document : host.Documents()) {
    std::smatch match;
    indexes.push_back(std::regex_search(document, match, start) ? std::stoi(match[1]) : -1);
  }
  return indexes;
}

// 250 keywords; the 11th goes out without url.
std::shared_ptr<PartnerFakeAccount> PagingAccount() {
  auto account = std::make_shared<PartnerFakeAccount>();
  for (int i = 1; i <= 250; ++i)
    account->keywords.push_back({std::to_string(5000 + i), "phrase " + std::to_string(i),
                                 i == 11 ? "" : "site.example", i == 1 ? "us" : ""});
  return account;
}

struct PagingCase {
  const PartnerDialect* dialect;
  std::vector<int> startIndexes;
  bool result;
  int records;
  const char* finalStatus;  // null: not looked at
};

void PrintTo(const PagingCase& c, std::ostream* out) {
  *out << EngineDisplayName(c.dialect->engineId);
}

constexpr const char* kMissing = "Error: Missing data from SE.";
constexpr const char* kNoListings = "Error: No Listings for this keyword phrase.";

const PagingCase kPagingCases[] = {
    {&kDialect411web, {1, 101, 201, 251}, true, 249, kNoListings},
    {&kDialectLifetips, {1, 101, 201, 251}, true, 249, kMissing},
    {&kDialectMamma, {1, 201, 251}, true, 249, kNoListings},
    {&kDialectXuppa, {1}, true, 39, nullptr},
    {&kDialectQuePasa, {0, 200, 250}, true, 249, kMissing},
    {&kDialectSearchFeed, {1, 101, 201, 251}, true, 249, kMissing},
    {&kDialectTurbo10, {1, 101, 201, 251}, true, 249, kMissing},
};

class KeywordDownload : public ::testing::TestWithParam<PagingCase> {};

// Pages follow the Keyword elements received, so the one incomplete element neither
// repeats nor skips a keyword.
TEST_P(KeywordDownload, PagesThroughTheAccount) {
  const PagingCase& c = GetParam();
  EngineHost host(*c.dialect);
  host.ServeAccount(PagingAccount());
  platform::RecordingSink window;
  constexpr unsigned kProgress = 2001;
  Probe item(MakeSource(), *c.dialect);
  item.SetNotifyWindow(window.id());
  item.SetProgressMessage(kProgress);
  item.SetXmlJob(OpGetKeywords);

  EXPECT_EQ(item.RunXmlJob(), c.result);
  EXPECT_EQ(StartIndexes(host), c.startIndexes);
  if (c.finalStatus) {
    EXPECT_EQ(item.GetStatus(), c.finalStatus);
  }

  ASSERT_EQ(static_cast<int>(item.keywordList.size()), c.records);
  for (int i = 0; i < c.records; ++i)
    EXPECT_EQ(item.keywordList[i]->text, "phrase " + std::to_string(i < 10 ? i + 1 : i + 2));
  const Keyword& first = *item.keywordList.front();
  EXPECT_EQ(first.engineId, c.dialect->engineId);
  EXPECT_EQ(first.userName, "ann");
  EXPECT_EQ(first.password, "pw");
  EXPECT_EQ(first.domain, "site.example");
  EXPECT_EQ(first.keywordId, c.dialect->keywordIdAttribute ? "5001" : "");
  EXPECT_EQ(first.accountId, c.dialect->keywordGeoAttribute ? "us" : "");
  EXPECT_EQ(first.targetRank, 1);
  EXPECT_DOUBLE_EQ(first.bidMax, 1.00);

  // Before each page the window hears how many keywords have come so far.
  std::vector<platform::WParam> progress;
  for (const platform::Message& message : window.Messages())
    if (message.id == kProgress) progress.push_back(message.wParam);
  ASSERT_EQ(progress.size(), c.startIndexes.size());
  EXPECT_EQ(progress.front(), 0u);
  // A paged download ends with a request for the page after the last keyword.
  if (c.startIndexes.size() > 1) {
    EXPECT_EQ(progress.back(), static_cast<platform::WParam>(c.records));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, KeywordDownload, ::testing::ValuesIn(kPagingCases),
                         [](const auto& info) {
                           return EngineDisplayName(info.param.dialect->engineId) == "411web"
                                      ? std::string("Web411")
                                      : EngineDisplayName(info.param.dialect->engineId);
                         });

TEST(KeywordDownload, EndsAtAPageThatAddsNoKeyword) {
  EngineHost host(kDialect411web);
  auto account = std::make_shared<PartnerFakeAccount>();
  for (int i = 1; i <= 250; ++i)
    account->keywords.push_back({std::to_string(i), "p" + std::to_string(i),
                                 i > 100 && i <= 200 ? "" : "site.example", ""});
  host.ServeAccount(account);
  Probe item(MakeSource(), kDialect411web);
  item.SetXmlJob(OpGetKeywords);
  EXPECT_TRUE(item.RunXmlJob());
  EXPECT_EQ(StartIndexes(host), (std::vector<int>{1, 101}));
  EXPECT_EQ(item.keywordList.size(), 100u);
}

// A page that answers more keywords than it asked for is corrupt: none of it is taken,
// and the download does not page on past it.
TEST(KeywordDownload, APageWithMoreKeywordsThanAskedIsCorrupt) {
  EngineHost host(kDialect411web);
  auto account = std::make_shared<PartnerFakeAccount>();
  for (int i = 1; i <= 5000; ++i)
    account->keywords.push_back({std::to_string(i), "p" + std::to_string(i), "site.example", ""});
  account->pageOverflow = 4000;
  host.ServeAccount(account);
  Probe item(MakeSource(), kDialect411web);
  item.SetXmlJob(OpGetKeywords);
  EXPECT_FALSE(item.RunXmlJob());
  EXPECT_EQ(item.GetStatus(), texts::kCorruptData);
  EXPECT_TRUE(item.keywordList.empty());
  for (int start : StartIndexes(host)) EXPECT_EQ(start, 1);
}

// --- The keyword-id step -------------------------------------------------------------

class KeywordIdStep : public ::testing::TestWithParam<const PartnerDialect*> {};

TEST_P(KeywordIdStep, StoresTheIdOfTheItemsKeyword) {
  const PartnerDialect& dialect = *GetParam();
  EngineHost host(dialect);
  host.ServeAccount(fakes::DefaultPartnerAccount());

  Probe item(MakeSource("red shoes"), dialect);
  ASSERT_TRUE(item.Execute(OpFindListing));
  EXPECT_EQ(item.GetKeywordId(), "1002");
  EXPECT_EQ(item.keywordIdValid, 1);
  EXPECT_TRUE(item.keywordList.empty());  // the wizard's list is not touched

  Probe unknown(MakeSource("green hats"), dialect);
  EXPECT_FALSE(unknown.Execute(OpFindListing));
  EXPECT_EQ(unknown.GetStatus(), "Keyword(s) not found in this account.");
  EXPECT_EQ(unknown.keywordIdValid, 0);

  // A failed request says why, not that the keyword is missing.
  host.server().SetFault(fakes::Fault::Garbage);
  Probe failed(MakeSource("red shoes"), dialect);
  EXPECT_FALSE(failed.Execute(OpFindListing));
  EXPECT_EQ(failed.GetStatus(), "Error: Corrupt data from SE.");
}

INSTANTIATE_TEST_SUITE_P(Engines, KeywordIdStep,
                         ::testing::Values(&kDialectSearchFeed, &kDialectTurbo10),
                         [](const auto& info) { return EngineDisplayName(info.param->engineId); });

TEST(KeywordIdStep, OnlyWhereTheEngineHasOne) {
  EngineHost host(kDialectQuePasa);
  host.ServeAccount(fakes::DefaultPartnerAccount());
  auto item = MakeAdapter(kDialectQuePasa.engineId, MakeSource("red shoes"));
  EXPECT_FALSE(item->Execute(OpFindListing));
  EXPECT_EQ(item->GetStatus(), " ");
  EXPECT_TRUE(host.server().Requests().empty());
}

// --- Check, change pending, change run, re-check ----------------------------------------

class ChangeRoad : public ::testing::TestWithParam<const PartnerDialect*> {
 protected:
  ChangeRoad() { statics.changeLists.SetRunPause(std::chrono::milliseconds(1)); }

  halvory::testing::TempDir runtime;
  halvory::testing::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path()};
  ProgramStatics statics;
};

TEST_P(ChangeRoad, ReachesTheTarget) {
  const PartnerDialect& dialect = *GetParam();
  EngineHost host(dialect);
  auto account = fakes::DefaultPartnerAccount();
  host.ServeAccount(account);
  testing::Source source = MakeSource();
  const bool lookup = dialect.keywordLookup != KeywordLookup::None;
  if (!lookup) source.SetKeywordId("1001", 1);
  std::shared_ptr<Bump> item = CreatePartnerBump(dialect.engineId, source);
  std::shared_ptr<Bump> executor = CreatePartnerBump(dialect.engineId, Bump());

  // alpha 0.75, beta 0.40, own 0.25: rank 1 costs 0.76.
  item->QueueChange();
  EXPECT_EQ(item->GetStatus(), "Change pending...");
  EXPECT_EQ(item->GetStatusCode(), StatusCode::ChangeNeeded);
  EXPECT_EQ(item->GetOwnRank(), 3);
  EXPECT_EQ(item->GetChangeQueued(), 1);
  EXPECT_EQ(item->GetKeywordId(), "1001");

  // The first run finds the other list empty and turns the toggle to the item's list.
  executor->ProcessChangeQueue();
  executor->ProcessChangeQueue();
  EXPECT_EQ(item->GetStatus(), "Bid and Rank are on target.");
  EXPECT_EQ(item->GetStatusCode(), StatusCode::OnTarget);
  EXPECT_EQ(item->GetOwnRank(), 1);
  EXPECT_EQ(item->GetChangeQueued(), 0);
  {
    std::lock_guard lock(account->mutex);
    EXPECT_DOUBLE_EQ(account->OwnBid("1001"), 0.76);
  }

  // Check, (keyword id,) change, re-check.
  std::vector<std::string> sent;
  for (const std::string& document : host.Documents()) {
    for (const char* operation : {"<PositionRequest ", "<GetKeywords/>", "<SetKeyword "})
      if (document.find(operation) != std::string::npos) sent.push_back(operation);
  }
  std::vector<std::string> expected = {"<PositionRequest "};
  if (lookup) expected.push_back("<GetKeywords/>");
  expected.push_back("<SetKeyword ");
  expected.push_back("<PositionRequest ");
  EXPECT_EQ(sent, expected);
  EXPECT_NE(host.Documents()[expected.size() - 2].find("=\"1001\"><Bid bid=\"0.76\"/>"),
            std::string::npos);
}

// The engine's refusal of a change is the item's failure, also where the engine's reply
// used to go unread; a keyword id the engine refused is looked up again next time.
TEST_F(ChangeRoad, RefusedChangeIsAFailedChange) {
  for (const PartnerDialect* dialect :
       {&kDialect411web, &kDialectXuppa, &kDialectSearchFeed, &kDialectTurbo10, &kDialectKanoodle}) {
    SCOPED_TRACE(dialect->engineId);
    EngineHost host(*dialect);
    auto account = fakes::DefaultPartnerAccount();
    host.ServeAccount(account);
    testing::Source source = MakeSource();
    const bool lookup = dialect->keywordLookup != KeywordLookup::None;
    if (!lookup) source.SetKeywordId("1001", 1);
    auto item = std::make_shared<Probe>(source, *dialect);
    item->SetAutomatedRun(1);
    std::shared_ptr<Bump> executor = CreatePartnerBump(dialect->engineId, Bump());

    item->QueueChange();
    ASSERT_EQ(item->GetStatus(), "Change pending...");
    ASSERT_EQ(item->GetKeywordId(), "1001");
    {
      std::lock_guard lock(account->mutex);  // the keyword goes before the change arrives
      account->keywords.erase(account->keywords.begin());
    }
    executor->ProcessChangeQueue();
    executor->ProcessChangeQueue();
    // The engine's reason is shown, also where a failed change has a text of its own.
    EXPECT_EQ(item->GetStatus(), "(sk)SE:No such keyword");
    EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
    EXPECT_EQ(item->GetChangeQueued(), 0);
    EXPECT_EQ(item->GetChangesToday(), 0);
    EXPECT_EQ(item->keywordIdValid, lookup ? 0 : 1);
  }
}

// A competitor's bid that is not a decimal number reads as the number it starts with,
// or as 0; whatever the landscape says, no change goes out for an amount that is not
// finite, is below zero or lies above the item's max.
TEST_F(ChangeRoad, OnlyDecimalBidsAreReadAndOnlySaneBidsSent) {
  struct Case {
    const char* bid;   // the bid attribute of the listing at rank 1
    const char* sent;  // the bid of the change sent; null: none is sent
  };
  const Case cases[] = {
      {"nan", "0.01"}, {"inf", "0.01"},  {"0x1p-1", "0.01"},
      {"1e999", "1.01"}, {"0.50", "0.51"}, {"-5.00", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bid);
    EngineHost host(kDialect411web);
    host.server().On("GET", kDialect411web.path, [&](const fakes::CapturedRequest& request) {
      fakes::ScriptedReply reply;
      if (request.Param("xml").find("<PositionRequest ") != std::string::npos) {
        reply.body = Reply411web(std::string("<Position rank=\"1\" url=\"alpha.example\" bid=\"") +
                                 c.bid +
                                 "\"/><Position rank=\"2\" url=\"shop.halvory.example\" "
                                 "bid=\"0.25\"/>");
      } else {
        reply.body =
            "<AccountResponse success=\"true\"><SetKeywordResponse success=\"true\"/>"
            "</AccountResponse>";
      }
      return reply;
    });
    testing::Source source = MakeSource();
    source.SetKeywordId("1001", 1);
    source.SetBidMax(2.00);
    std::shared_ptr<Bump> item = CreatePartnerBump(kDialect411web.engineId, source);
    std::shared_ptr<Bump> executor = CreatePartnerBump(kDialect411web.engineId, Bump());
    item->QueueChange();
    executor->ProcessChangeQueue();
    executor->ProcessChangeQueue();

    std::vector<std::string> bids;
    const std::regex bid("<Bid bid=\"([^\"]*)\"/>");
    for (const std::string& document : host.Documents()) {
      std::smatch match;
      if (std::regex_search(document, match, bid)) bids.push_back(match[1]);
    }
    if (c.sent) {
      EXPECT_EQ(bids, std::vector<std::string>{c.sent});
    } else {
      EXPECT_TRUE(bids.empty());
      EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
      EXPECT_EQ(item->GetStatus(), "Bid change failed.");
    }
  }
}

// A stop that lands while a change request waits for its reply: the engine took the
// change, so it counts against the day and goes to the bid log before "Stopped" shows.
TEST_F(ChangeRoad, StopDuringADelayedChangeKeepsTheChange) {
  halvory::testing::TempDir logs;
  EngineHost host(kDialect411web);
  host.profile()->WriteString("Settings", "logPath", logs.path());
  host.profile()->WriteInt("Settings", "logBids", 1);
  auto account = fakes::DefaultPartnerAccount();
  host.ServeAccount(account);
  testing::Source source = MakeSource();
  source.SetKeywordId("1001", 1);
  std::shared_ptr<Bump> item = CreatePartnerBump(kDialect411web.engineId, source);
  item->SetAutomatedRun(1);
  std::shared_ptr<Bump> executor = CreatePartnerBump(kDialect411web.engineId, Bump());
  platform::SharedSignal bidChanged(kBidChangedEventName);
  const std::uint64_t generation = bidChanged.Generation();

  item->QueueChange();
  ASSERT_EQ(item->GetStatus(), "Change pending...");
  // The reply is held until the stop has landed: a change on its way is read to its reply.
  host.server().SetFault(fakes::Fault::Delay, std::chrono::minutes(10));
  std::atomic<bool> ran{false};  // a run that ends without the change ends the wait too
  std::thread changer([&] {
    executor->ProcessChangeQueue();
    executor->ProcessChangeQueue();
    ran = true;
  });
  ASSERT_TRUE(halvory::testing::WaitUntil([&] {
    if (ran) return true;
    for (const std::string& document : host.Documents())
      if (document.find("<SetKeyword ") != std::string::npos) return true;
    return false;
  }));
  item->SetStopped(1);
  host.server().SetFault(fakes::Fault::None);
  changer.join();

  {
    std::lock_guard lock(account->mutex);
    EXPECT_DOUBLE_EQ(account->OwnBid("1001"), 0.76);
  }
  EXPECT_EQ(item->GetStatus(), "Stopped");
  EXPECT_EQ(item->GetChangesToday(), 1);
  EXPECT_EQ(bidChanged.Generation(), generation + 1);
  EXPECT_EQ(item->GetChangeQueued(), 0);
  const std::vector<std::string> files = halvory::testing::FilesIn(logs.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(halvory::testing::ReadWhole(logs / files[0]).find("blue widgets, 3, 0.25"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, ChangeRoad,
                         ::testing::Values(&kDialect411web, &kDialectSearchFeed),
                         [](const auto& info) {
                           return info.param == &kDialect411web ? std::string("Web411")
                                                                : std::string("SearchFeed");
                         });

}  // namespace
}  // namespace halvory::partner
