/*
 * Tests the keyword wizard's rules and its retrieval runner without any window. A scripted adapter
 * runs its jobs on the runner's threads, while the RunnerTest fixture plays the window thread: it
 * queues posted messages under a mutex and dispatches them through a PostedMessageTable. The table
 * tests cover page sets, user-info fields and adapters by engine combo index. The runner tests
 * cover a job's end, progress, abandoning, waiting on a busy adapter and teardown. The remaining
 * tests cover the account cache, ad-group marks, creative text, defaults parsing, the new-only
 * filter, the keyword selection, adding items to a bid list and the tooltip combo model.
 */
#include "ui/wizard/keyword_wizard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "engine/engine_factory.h"
#include "engine/engine_types.h"
#include "engine/reply_text.h"
#include "engine/texts.h"
#include "platform/event.h"
#include "platform/numbers.h"
#include "ui/common/messages.h"
#include "ui/sheet/bid_sheet.h"
#include "ui/wizard/retrieval_runner.h"
#include "ui/wizard/tooltip_combo_model.h"

namespace halvory::ui {
namespace {

// --- A scripted adapter and the window thread's queue ----------------------------------

// An adapter whose jobs run `job` (on the job's thread). A blocking job waits until it is
// released or stopped.
class ScriptedBump : public Bump {
 public:
  // Runs on the job's thread. When it is null, RunXmlJob succeeds without touching the lists. The
  // op it receives is the adapter's xmlJob, which Launch sets from the op given to Start, so a job
  // can check that the right op arrived.
  std::function<bool(ScriptedBump&, int op)> job;
  // Counts calls to RunXmlJob. It is atomic because the job thread increments it while PumpUntil
  // reads it on the test thread; tests wait on it to know that a thread is inside its job.
  std::atomic<int> runs{0};
  // Lets a test hold a job in flight, with its thread live, until the test sets the event.
  platform::Event release;

  // The work the runner's thread does. In the cases below, a true return gives an ok end (ends
  // records 1) and a false one a failed end.
  bool RunXmlJob() override {
    ++runs;
    return job ? job(*this, xmlJob.load()) : true;
  }
  // Waits for release or a stop; true when released.
  bool Block() {
    // Waits in 2 ms slices so that a stop set by Abandon or by the runner's destructor is noticed
    // even when release is never set. It returns false when the stop comes first.
    while (!IsStopped())
      if (release.Wait(std::chrono::milliseconds(2))) return true;
    return false;
  }
  // Posts a progress count from the job thread. The runner passes the message's wParam to the
  // current job's progress callback.
  void Progress(size_t count) { PostProgress(count); }
};

// Builds a bare keyword record. The defaults give records of one engine, user and domain unless a
// case overrides them, and these are the fields the new-keyword rule compares.
Keyword Record(const std::string& text, const std::string& domain = "shop.test", int engine = 14,
               const std::string& user = "ann") {
  Keyword k;
  k.engineId = engine;
  k.text = text;
  k.domain = domain;
  k.userName = user;
  return k;
}

// Appends inside WithResults, the way every job in this file fills the adapter's lists while
// another thread may read them.
void AddKeywords(Bump& adapter, const std::vector<std::string>& texts) {
  adapter.WithResults([&] {
    for (const std::string& text : texts)
      adapter.GetKeywordList().push_back(std::make_unique<Keyword>(Record(text)));
  });
}

// The fixture holds the runner in a unique_ptr so that one test can destroy it while a job is
// still running.
class RunnerTest : public ::testing::Test {
 protected:
  // The table's post function only queues the message under the mutex, because job threads call
  // it. Members are declared mutex_, queue_, table_, runner_, so runner_ is destroyed first and
  // its destructor removes sinks from a table that still exists.
  RunnerTest()
      : table_([this](const platform::Message& m) {
          std::lock_guard lock(mutex_);
          queue_.push_back(m);
        }),
        runner_(std::make_unique<RetrievalRunner>(
            MessagePort{[this](PostedMessageTable::Handler h) { return table_.Add(std::move(h)); },
                        [this](platform::SinkId id) { table_.Remove(id); }})) {}

  // Runs the window thread's messages until `done` holds, however long that takes (ctest's
  // limit ends a hang), or for `rounds` rounds where a caller only looks.
  bool PumpUntil(const std::function<bool()>& done, int rounds = -1) {
    // A negative rounds value means no bound, so the loop runs until done holds.
    for (int i = 0; rounds < 0 || i < rounds; ++i) {
      std::vector<platform::Message> taken;
      {
        std::lock_guard lock(mutex_);
        // Swaps the queue out under the lock and dispatches it unlocked. Job threads can therefore
        // keep posting, and a done test that locks mutex_ itself does not deadlock.
        taken.swap(queue_);
      }
      for (const auto& m : taken) table_.Dispatch(m);
      // done is checked right after each dispatch round, so a state set by a handler is seen
      // without an extra sleep.
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // After the last bounded round, the result tells whether done holds; a caller that only lets
    // time pass ignores it.
    return done();
  }

  // Hides the free Record inside the fixture. The done callback captures `ends` by reference, so
  // `ends` must outlive the job. It pushes 1 for ok and 0 for a failure, so ends[0] == 1 reads as
  // success. Progress is recorded only when a vector is given.
  RetrievalRunner::Callbacks Record(std::vector<int>& ends, std::vector<size_t>* progress = nullptr) {
    return {[progress](size_t n) {
              if (progress) progress->push_back(n);
            },
            [&ends](bool ok) { ends.push_back(ok ? 1 : 0); }};
  }

  std::mutex mutex_;
  std::vector<platform::Message> queue_;
  PostedMessageTable table_;
  std::unique_ptr<RetrievalRunner> runner_;
};

// --- Pages and engines ---------------------------------------------------------------

TEST(WizardTableTest, PageSetsAndFieldsByComboIndex) {
  using P = WizardPage;
  // index is the engine combo index. The four flags say which user-info fields the page shows for
  // it.
  struct Case {
    int index;
    std::vector<WizardPage> pages;
    bool user, client, account, token;
    std::string userLabel;
  };
  // Every page set starts with UserInfo and ends with Defaults, Keywords and Summary; `with` wraps
  // the pages in between.
  const std::vector<P> tail{P::Defaults, P::Keywords, P::Summary};
  auto with = [&](std::vector<P> head) {
    head.insert(head.begin(), P::UserInfo);
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // Index 0 adds campaign and ad-group pages and shows the client name and token under an MCC
  // label. Index 1 adds an account page. Index 2 shows the account number instead of user and
  // password, with one campaign page. Indexes 3 and 27 have no middle pages.
  const std::vector<Case> cases = {
      {0, with({P::Campaign, P::AdGroup}), true, true, false, true, "MCC Username:"},
      {1, with({P::Account, P::Campaign, P::AdGroup}), true, false, false, false, "Username:"},
      {2, with({P::Campaign}), false, false, true, true, "Username:"},
      {3, with({}), true, false, false, false, "Username:"},
      {27, with({}), true, false, false, false, "Username:"},
  };
  // Indexes 6 to 10 all add only a creative page.
  for (int creative = 6; creative <= 10; ++creative)
    EXPECT_EQ(PagesOf(WizardPageSet(creative)), with({P::Creative})) << creative;
  // These indexes give PageSet::Default.
  for (int other : {4, 5, 11, 17, 26}) EXPECT_EQ(WizardPageSet(other), PageSet::Default);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(PagesOf(WizardPageSet(c.index)), c.pages);
    const UserInfoFields f = UserInfoFieldsFor(c.index);
    EXPECT_EQ(f.userAndPassword, c.user);
    EXPECT_EQ(f.clientUserName, c.client);
    EXPECT_EQ(f.accountNumber, c.account);
    EXPECT_EQ(f.developerToken, c.token);
    EXPECT_EQ(f.userLabel, c.userLabel);
    // Only index 0 shows both the Google hint and the MCC link, and only index 2 shows the
    // LookSmart hint.
    EXPECT_EQ(f.googleHint && f.mccLink, c.index == 0);
    EXPECT_EQ(f.lookSmartHint, c.index == 2);
  }
  const std::vector<std::string> names = WizardEngineNames();
  // 28 names, so the valid combo indexes run from 0 to 27. Index 28 in the next test yields no
  // adapter.
  ASSERT_EQ(names.size(), 28u);
  EXPECT_EQ(names[0], "Google");
  EXPECT_EQ(names[6], "MIVA UK");
  EXPECT_EQ(names[17], "411web");
  EXPECT_EQ(names[23], "Mirago Es");
  EXPECT_EQ(names[27], "7Search");
}

// The hint speaks of "the link below" only when the line below is a live link.
TEST(WizardTableTest, TheGoogleHintPointsAtALinkOnlyWhenItIsLive) {
  // With a live link the hint points at it. Without one it names the sign-up page instead.
  EXPECT_NE(GoogleHint(true).find("the link below"), std::string::npos);
  const std::string plain = GoogleHint(false);
  EXPECT_EQ(plain.find("the link"), std::string::npos) << plain;
  EXPECT_NE(plain.find("MCC sign-up page"), std::string::npos);
}

TEST(WizardTableTest, TheAdapterComesFromTheMakerWithTheTypedCredentials) {
  std::vector<int> made;
  // Records each engine id it is asked for, then delegates to the real factory.
  AdapterMaker maker = [&](int engineId, const Bump& source) -> std::shared_ptr<Bump> {
    made.push_back(engineId);
    return CreateBumpForEngine(engineId, source);
  };
  UserInfoValues values{0, "mcc@example.test", "pw", "", "client@example.test", "token", ""};
  std::shared_ptr<Bump> google = MakeWizardAdapter(values, maker);
  ASSERT_NE(google, nullptr);
  // Combo index 0 makes engine id 29 and index 2 makes 30, so the combo index is not the engine
  // id. The typed credentials are copied onto the new adapter.
  EXPECT_EQ(google->GetEngineId(), 29);
  EXPECT_EQ(google->GetUserName(), "mcc@example.test");
  EXPECT_EQ(google->GetClientUserName(), "client@example.test");
  EXPECT_EQ(google->GetDeveloperToken(), "token");
  values.engineIndex = 2;
  values.accountNumber = "77";
  EXPECT_EQ(MakeWizardAdapter(values, maker)->GetAccountId(), "77");
  values.engineIndex = 28;
  // Index 28 is past the name list. MakeWizardAdapter gives null, and `made` shows that the maker
  // was never called for it.
  EXPECT_EQ(MakeWizardAdapter(values, maker), nullptr);
  EXPECT_EQ(made, (std::vector<int>{29, 30}));
}

// --- The runner ------------------------------------------------------------------------

TEST_F(RunnerTest, SuccessFailureAndEmptyResultsGiveThePagesTexts) {
  // One adapter is reused across the cases. Each Start launches at once because the case before
  // has ended: LiveThreads is 0, so AdapterBusy finds no thread on the adapter.
  auto adapter = std::make_shared<ScriptedBump>();
  adapter->SetUserName("ann");
  struct Case {
    const char* name;
    std::function<bool(ScriptedBump&, int)> job;
    RetrievalOutcome expected;
  };
  // Checks that the op given to Start reached the adapter.
  const auto campaigns = [](ScriptedBump& self, int op) {
    EXPECT_EQ(op, OpGetCampaigns);
    self.WithResults([&] {
      self.GetCampaignList().clear();
      for (const char* name : {"Spring", "Autumn"}) {
        auto c = std::make_unique<Campaign>();
        c->name = name;
        c->id = std::string("id-") + name;
        self.GetCampaignList().push_back(std::move(c));
      }
    });
    return true;
  };
  // A filled outcome carries status, entries and Back+Next buttons. A failed or empty one carries
  // only a message, and its other fields are compared against defaults.
  RetrievalOutcome filled;
  filled.status = "2 Campaign ids retrieved.";
  filled.entries = {{"Spring", "id-Spring"}, {"Autumn", "id-Autumn"}};
  filled.buttons = kButtonsBackNext;
  filled.filled = true;
  RetrievalOutcome refused;
  refused.message = "Error: Login refused.";
  RetrievalOutcome blank;
  // A status of a single space counts as no status, so the generic connect error is shown instead.
  blank.message = "Error: Could not connect to SE.";
  RetrievalOutcome empty;
  // A successful job that brings no campaigns still ends in a message, which asks the user to go
  // back.
  empty.message = "No Campaigns were retrieved. Please go back and try a different campaign.";
  const std::vector<Case> cases = {
      {"filled", campaigns, filled},
      {"refused", [](ScriptedBump& self, int) { self.SetStatusText("Error: Login refused."); return false; },
       refused},
      {"blank status", [](ScriptedBump& self, int) { self.SetStatusText(" "); return false; }, blank},
      {"empty", [](ScriptedBump& self, int) { self.WithResults([&] { self.GetCampaignList().clear(); }); return true; },
       empty},
  };
  EXPECT_EQ(RetrievingText(WizardPage::Campaign, "ann"), "Retrieving Campaign ids for ann...");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter->job = c.job;
    std::vector<int> ends;
    ASSERT_TRUE(runner_->Start(adapter, OpGetCampaigns, Record(ends)));
    EXPECT_TRUE(runner_->Busy());
    // Dispatching the end message runs Finish. Finish stops the thread, removes the sink and
    // clears current_ before calling done, so once `ends` is filled, Busy is false and no thread
    // is left.
    ASSERT_TRUE(PumpUntil([&] { return !ends.empty(); }));
    EXPECT_FALSE(runner_->Busy());
    EXPECT_EQ(runner_->LiveThreads(), 0u);
    // FinishRetrieval reads the adapter's lists and status on the test thread, after the job has
    // ended.
    const RetrievalOutcome got = FinishRetrieval(WizardPage::Campaign, *adapter, ends[0] == 1);
    EXPECT_EQ(got.status, c.expected.status);
    EXPECT_EQ(got.message, c.expected.message);
    EXPECT_EQ(got.entries, c.expected.entries);
    EXPECT_EQ(got.buttons, c.expected.buttons);
  }
  // An adapter without a job of its own (the model item) fails with the model's text.
  auto table = std::shared_ptr<Bump>(CreateBumpForEngine(10, Bump()));
  std::vector<int> ends;
  ASSERT_TRUE(runner_->Start(table, OpGetKeywords, Record(ends)));
  ASSERT_TRUE(PumpUntil([&] { return !ends.empty(); }));
  KeywordSelection selection(nullptr, 10);
  EXPECT_EQ(selection.Fill(table->GetKeywordList(), ends[0] == 1, table->GetStatus()).message,
            "Error: Could not connect to SE.");
}

// Whatever the engine sent, a page takes from a download names that are one line of a few
// hundred characters, and no record whose id, keyword or address the bound would change:
// such a record is left out and the page says so; the new items take what the page took.
// The scripted job fills its records from the engine's texts as every reader does, through
// the reply texts' gate.
TEST_F(RunnerTest, WhatTheEngineSentIsHeldBeforeThePagesTakeIt) {
  // cut is the expected shown form of the megabyte name: kMaxShownCharacters - 3 letters followed
  // by "...", kMaxShownCharacters characters in all.
  const std::string megabyte(1 << 20, 'm');
  const std::string cut = std::string(texts::kMaxShownCharacters - 3, 'm') + "...";
  // The expected notice for one refused record, formatted with the count 1 and the value limit.
  const std::string leftOut =
      platform::Format(texts::kRecordsLeftOut, std::size_t{1}, texts::kMaxValueCharacters);
  auto adapter = std::make_shared<ScriptedBump>();
  adapter->SetUserName("ann");
  // Installs a job that fills the lists through `fill`, starts `op`, pumps until it ends and
  // returns whether it ended ok. It uses EXPECT rather than ASSERT because the lambda returns a
  // value.
  const auto run = [&](int op, std::function<void(Bump&)> fill) {
    adapter->job = [fill](ScriptedBump& self, int) {
      self.WithResults([&] { fill(self); });
      return true;
    };
    std::vector<int> ends;
    EXPECT_TRUE(runner_->Start(adapter, op, Record(ends)));
    EXPECT_TRUE(PumpUntil([&] { return !ends.empty(); }));
    return !ends.empty() && ends[0] == 1;
  };

  // Names become one line; the ids stay as sent.
  bool ok = run(OpGetCampaigns, [&](Bump& self) {
    self.GetCampaignList().clear();
    // Three names are split by line-breaking characters and the fourth is the megabyte. The
    // expected entries show the first three joined into one line and the last one cut.
    const std::vector<std::string> names = {"Spring\r\nforged", "Spring\xE2\x80\xA8" "forged",
                                            "Spring\xE2\x80\xAE" "degrof", megabyte};
    for (size_t i = 0; i < names.size(); ++i) {
      auto campaign = std::make_unique<Campaign>();
      campaign->name = ReplyText(names[i]).Shown();
      // Ids go through RecordValue, which marks a refusal in refusedValue. These plain ids pass
      // unchanged.
      campaign->id = ReplyText("c-" + std::to_string(i)).RecordValue(campaign->refusedValue);
      self.GetCampaignList().push_back(std::move(campaign));
    }
  });
  RetrievalOutcome got = FinishRetrieval(WizardPage::Campaign, *adapter, ok);
  EXPECT_EQ(got.entries, (std::vector<ComboEntry>{{"Spring forged", "c-0"},
                                                  {"Spring forged", "c-1"},
                                                  {"Spring degrof", "c-2"},
                                                  {cut, "c-3"}}));
  EXPECT_EQ(got.message, "");

  // An account id the engine sent over two lines is never changed: its record is left out.
  ok = run(OpGetAccounts, [&](Bump& self) {
    auto good = std::make_unique<Account>();
    good->accountId = ReplyText("7001").RecordValue(good->refusedValue);
    good->accountName = ReplyText("Acme\r\nforged").Shown();
    self.GetAccountList().push_back(std::move(good));
    auto bad = std::make_unique<Account>();
    bad->accountId = ReplyText("7002\r\nforged").RecordValue(bad->refusedValue);
    self.GetAccountList().push_back(std::move(bad));
  });
  // The message counts one record left out: the account whose id came over two lines.
  got = FinishRetrieval(WizardPage::Account, *adapter, ok);
  EXPECT_EQ(got.message, leftOut);
  EXPECT_TRUE(got.entries.empty());

  ok = run(OpGetCreatives, [&](Bump& self) {
    auto creative = std::make_unique<Creative>();
    creative->headline = ReplyText("Spring\r\nforged").Shown();
    creative->description1 = ReplyText("line\xE2\x80\xA8one").Shown();
    creative->destinationUrl =
        ReplyText("http://shop.example/").RecordValue(creative->refusedValue);
    self.GetCreativeList().push_back(std::move(creative));
  });
  got = FinishRetrieval(WizardPage::Creative, *adapter, ok);
  // The headline comes first. Each further field follows on its own line, indented three spaces
  // and ended by a newline, including the empty second description.
  EXPECT_EQ(got.creatives, "Spring forged\n   line one\n   \n   http://shop.example/\n");

  // Keywords: the one whose text is over two lines is left out and the page says so; the
  // other keeps its texts, and its names become the new item's in one line.
  ok = run(OpGetKeywords, [&](Bump& self) {
    Keyword kept = ui::Record("red shoes", "shop.example", 29);
    kept.adGroupName = ReplyText("Shoes\r\nforged").Shown();
    kept.campaignName = ReplyText(megabyte).Shown();
    self.GetKeywordList().push_back(std::make_unique<Keyword>(kept));
    // Built with empty text. Its text is then taken through RecordValue, whose line break makes it
    // a refused value.
    Keyword refused = ui::Record("", "shop.example", 29);
    refused.text =
        ReplyText("blue\r\n2026/03/07 09:05:07, forged").RecordValue(refused.refusedValue);
    self.GetKeywordList().push_back(std::make_unique<Keyword>(refused));
  });
  KeywordSelection selection(nullptr, 29);
  // The test expects the stopped-early text followed by the left-out count for this download.
  EXPECT_EQ(selection.Fill(adapter->GetKeywordList(), ok, adapter->GetStatus()).message,
            std::string(kStoppedEarly) + leftOut);
  ASSERT_EQ(selection.Found().size(), 1u);
  selection.AddAll();
  KeywordList chosen;
  // Copies the chosen records into `chosen`, with 0.1 as the default bid max.
  selection.CopyChosen(chosen, 0.1);
  ASSERT_EQ(chosen.size(), 1u);
  // The item made from the kept record has its ad-group name in one line and its campaign name cut
  // to the shown length.
  const std::shared_ptr<Bump> item = MakeItemFromKeyword(*chosen[0]);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetKeyword(), "red shoes");
  EXPECT_EQ(item->GetAdGroupName(), "Shoes forged");
  EXPECT_EQ(item->GetCampaignName(), cut);
}

TEST_F(RunnerTest, ProgressReachesTheCurrentVisitOnly) {
  auto adapter = std::make_shared<ScriptedBump>();
  // The three counts are posted to the job's one sink before the end, so they are dispatched in
  // order and ahead of the end message.
  adapter->job = [](ScriptedBump& self, int) {
    for (size_t n : {0, 100, 200}) self.Progress(n);
    AddKeywords(self, {"a", "b"});
    return true;
  };
  std::vector<int> ends;
  std::vector<size_t> progress;
  ASSERT_TRUE(runner_->Start(adapter, OpGetKeywords, Record(ends, &progress)));
  ASSERT_TRUE(PumpUntil([&] { return !ends.empty(); }));
  EXPECT_EQ(progress, (std::vector<size_t>{0, 100, 200}));
  // A count of 0 has a text of its own. Other counts are spelled out with the number.
  EXPECT_EQ(KeywordProgressText(0), "Retrieving keywords...");
  EXPECT_EQ(KeywordProgressText(200), "200 keywords retrieved.");
}

TEST_F(RunnerTest, AStatusSetDuringTheJobIsNotItsEnd) {
  // A partner sign-in sets "Login successful." and the job goes on downloading.
  auto adapter = std::make_shared<ScriptedBump>();
  // Set on the job thread and read on the test thread, so it is atomic.
  std::atomic<bool> statusSet{false};
  adapter->job = [&](ScriptedBump& self, int) {
    // Launch made WM_RETRIEVAL_STATUS the adapter's notify message, and OnMessage ignores it. The
    // status therefore neither ends the job nor counts as progress.
    self.SetStatus("Login successful.");
    statusSet = true;
    // Waits only on release, without looking at the stop, so the thread stays live while the test
    // checks the runner.
    self.release.Wait();
    AddKeywords(self, {"a"});
    return true;
  };
  std::vector<int> ends;
  ASSERT_TRUE(runner_->Start(adapter, OpGetKeywords, Record(ends)));
  ASSERT_TRUE(PumpUntil([&] { return statusSet.load(); }));
  // The status post, made before, is taken on the window thread.
  PumpUntil([&] {
    std::lock_guard lock(mutex_);
    return queue_.empty();
  });
  EXPECT_TRUE(ends.empty());
  EXPECT_TRUE(runner_->Busy());
  // One thread is still live: the job is inside its wait.
  EXPECT_EQ(runner_->LiveThreads(), 1u);
  adapter->release.Set();
  ASSERT_TRUE(PumpUntil([&] { return !ends.empty(); }));
  EXPECT_EQ(ends, std::vector<int>{1});
  EXPECT_EQ(adapter->GetKeywordList().size(), 1u);
  EXPECT_EQ(runner_->LiveThreads(), 0u);
}

TEST_F(RunnerTest, LeavingThePageStopsTheJobIgnoresItsEndAndJoinsItsThread) {
  auto adapter = std::make_shared<ScriptedBump>();
  // Counts the job seeing the stop after Block returns. A value of 1 shows that Abandon's stop
  // reached the adapter while the job ran.
  std::atomic<int> requestsAfterStop{0};
  adapter->job = [&](ScriptedBump& self, int) {
    const bool released = self.Block();
    if (self.IsStopped()) ++requestsAfterStop;  // a paged job would look and end here
    // The job still fills its list after the stop. Nothing is reported, because Abandon emptied
    // the callbacks.
    AddKeywords(self, {"late"});
    return released;
  };
  std::vector<int> ends;
  std::vector<size_t> progress;
  ASSERT_TRUE(runner_->Start(adapter, OpGetKeywords, Record(ends, &progress)));
  // Waits until the thread is inside the job, so the abandon hits a running job and not one that
  // is still waiting.
  ASSERT_TRUE(PumpUntil([&] { return adapter->runs == 1; }));
  runner_->Abandon();  // Back
  EXPECT_FALSE(runner_->Busy());
  EXPECT_EQ(adapter->IsStopped() ? 1 : 0, 1);
  // Its end arrives and only joins the thread.
  ASSERT_TRUE(PumpUntil([&] { return runner_->LiveThreads() == 0; }));
  EXPECT_TRUE(ends.empty());
  EXPECT_EQ(requestsAfterStop, 1);
}

TEST_F(RunnerTest, ASecondJobOfTheSameAdapterWaitsForTheFirstToEnd) {
  auto adapter = std::make_shared<ScriptedBump>();
  // The campaigns job ignores the stop and ends only on release, so the first thread outlives the
  // second Start.
  adapter->job = [](ScriptedBump& self, int op) {
    if (op == OpGetCampaigns) {
      // Ends only when released, whatever the stop says.
      self.release.Wait();
      return true;
    }
    AddKeywords(self, {"k"});
    return true;
  };
  std::vector<int> first, second;
  ASSERT_TRUE(runner_->Start(adapter, OpGetCampaigns, Record(first)));
  ASSERT_TRUE(PumpUntil([&] { return adapter->runs == 1; }));
  // Start abandons the first job, which keeps its thread and gets the stop. AdapterBusy then finds
  // that thread on the same adapter, so the second job is queued with no thread, yet it is current
  // and Start returns true.
  ASSERT_TRUE(runner_->Start(adapter, OpGetKeywords, Record(second)));  // Back, then Next
  // About 25 pumps of 2 ms, with done never true: time in which the waiting job would have run had
  // it been launched.
  PumpUntil([] { return false; }, 25);
  EXPECT_EQ(adapter->runs, 1);  // still waiting
  EXPECT_EQ(runner_->LiveThreads(), 1u);
  // The first job's end runs Finish, which calls LaunchWaiting for this adapter and so launches
  // the queued keyword job. The first job's done is not called because it was abandoned.
  adapter->release.Set();
  ASSERT_TRUE(PumpUntil([&] { return !second.empty(); }));
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second, std::vector<int>{1});
  EXPECT_EQ(adapter->runs, 2);
  EXPECT_EQ(adapter->GetKeywordList().size(), 1u);
  EXPECT_EQ(runner_->LiveThreads(), 0u);
}

TEST_F(RunnerTest, ANewAdapterStartsAtOnceAndTheOldOneLivesUntilItsJobEnds) {
  auto old = std::make_shared<ScriptedBump>();
  old->job = [](ScriptedBump& self, int) { return self.Block(); };
  // Watches the old adapter's lifetime. Once the test lets go of it, only the job's shared_ptr
  // keeps it alive.
  std::weak_ptr<Bump> watch = old;
  std::vector<int> first, second;
  ASSERT_TRUE(runner_->Start(old, OpGetKeywords, Record(first)));
  ASSERT_TRUE(PumpUntil([&] { return old->runs == 1; }));
  old.reset();  // the wizard lets go of it

  auto fresh = std::make_shared<ScriptedBump>();
  // A different adapter, so AdapterBusy is false and the new job launches at once. The abandoned
  // job sees the stop inside Block and ends.
  ASSERT_TRUE(runner_->Start(fresh, OpGetKeywords, Record(second)));
  // No live threads means the old job's end has also been handled and the job removed, which drops
  // the last owner of the old adapter.
  ASSERT_TRUE(PumpUntil([&] { return !second.empty() && runner_->LiveThreads() == 0; }));
  EXPECT_TRUE(first.empty());
  EXPECT_TRUE(watch.expired());
}

TEST_F(RunnerTest, TheRunnerGoingStopsAndJoinsAJobStillRunning) {
  auto adapter = std::make_shared<ScriptedBump>();
  adapter->job = [](ScriptedBump& self, int) { return self.Block(); };
  std::vector<int> ends;
  ASSERT_TRUE(runner_->Start(adapter, OpGetKeywords, Record(ends)));
  ASSERT_TRUE(PumpUntil([&] { return adapter->runs == 1; }));
  // The destructor clears current_ and sets the stop on every launched job before stopping any
  // thread, so all jobs can end while the first join waits. No callback runs, and the pending flag
  // that Launch set to 1 is expected back at 0.
  runner_.reset();
  EXPECT_EQ(adapter->IsStopped() ? 1 : 0, 1);
  EXPECT_EQ(adapter->GetXmlJobPending(), 0);
  EXPECT_TRUE(ends.empty());
}

// --- Account cache, campaign marks, creatives -----------------------------------------

TEST(WizardAccountTest, TheCacheBelongsToOneUserAndEndsAtTheFirstEmptyPair) {
  platform::MemoryProfile profile;
  // An empty profile holds no cache for any user.
  EXPECT_FALSE(ReadAccountCache(profile, "").has_value());
  profile.WriteString(kAccountCacheSection, "username", "Ann");
  profile.WriteString(kAccountCacheSection, "account_0", "100");
  profile.WriteString(kAccountCacheSection, "market_0", "US");
  profile.WriteString(kAccountCacheSection, "account_1", "200");
  // The empty market at pair 1 ends the read, so pair 2 is never reached even though both of its
  // values are set.
  profile.WriteString(kAccountCacheSection, "market_1", "");
  profile.WriteString(kAccountCacheSection, "account_2", "300");
  profile.WriteString(kAccountCacheSection, "market_2", "UK");
  // The user name is matched with its letter case: "ann" does not find Ann's cache.
  EXPECT_FALSE(ReadAccountCache(profile, "ann").has_value());
  const auto cached = ReadAccountCache(profile, "Ann");
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(*cached, (std::vector<ComboEntry>{{"100", "US"}}));
  EXPECT_EQ(UsingCacheText("Ann"), "Using locally stored account ids for Ann.");

  // Next rewrites it for the adapter's user.
  profile.WriteString(kAccountCacheSection, "market_1", "DE");
  profile.WriteString(kAccountCacheSection, "APIURLBase", "https://api.test/");
  Bump adapter;
  adapter.SetUserName("bob");
  // Leaving with entry 0 takes "900" as the account id and rewrites the cache for bob. The old
  // pair 1 is gone, so GetString returns its fallback.
  LeaveAccountPage(adapter, {{"900", "FR"}}, 0, profile);
  EXPECT_EQ(adapter.GetAccountId(), "900");
  EXPECT_EQ(adapter.GetAccountName(), "https://api.test/");
  EXPECT_EQ(ReadAccountCache(profile, "bob"), (std::vector<ComboEntry>{{"900", "FR"}}));
  EXPECT_EQ(profile.GetString(kAccountCacheSection, "account_1", "gone"), "gone");

  // A download: the account records are taken out of the adapter.
  adapter.WithResults([&] {
    auto a = std::make_unique<Account>();
    a->accountId = "555";
    a->accountName = "Main";
    adapter.GetAccountList().push_back(std::move(a));
  });
  // FinishRetrieval moves the account records out of the adapter into entries of id and name. The
  // status uses the singular for one account.
  const RetrievalOutcome got = FinishRetrieval(WizardPage::Account, adapter, true);
  EXPECT_EQ(got.status, "1 account number retrieved.");
  EXPECT_EQ(got.entries, (std::vector<ComboEntry>{{"555", "Main"}}));
  EXPECT_TRUE(adapter.GetAccountList().empty());
}

TEST(WizardAccountTest, DownloadAllWithTheSecondEntryChosenMarksEveryGroup) {
  Bump adapter;
  adapter.WithResults([&] {
    for (const char* id : {"g1", "g2", "g3"}) {
      auto g = std::make_unique<AdGroup>();
      g->id = id;
      g->name = std::string("Group ") + id;
      adapter.GetAdGroupList().push_back(std::move(g));
    }
  });
  const RetrievalOutcome shown = FinishRetrieval(WizardPage::AdGroup, adapter, true);
  ASSERT_EQ(shown.entries.size(), 3u);
  // Index 1 with download-all set chooses g2 for the adapter's name and id, and marks every group
  // so that its two marks add up to 2.
  LeaveAdGroupPage(adapter, shown.entries, 1, true);
  EXPECT_EQ(adapter.GetAdGroupName(), "Group g2");
  EXPECT_EQ(adapter.GetAdGroupId(), "g2");
  for (const auto& g : adapter.GetAdGroupList()) EXPECT_EQ(g->selected + g->wizardSelected, 2);
  // Without download-all, only the chosen group (index 2) keeps a selected mark.
  LeaveAdGroupPage(adapter, shown.entries, 2, false);
  std::vector<int> marks;
  for (const auto& g : adapter.GetAdGroupList()) marks.push_back(g->selected);
  EXPECT_EQ(marks, (std::vector<int>{0, 0, 1}));
}

TEST(WizardAccountTest, CreativesWithEmptyTextsKeepTheirFourLines) {
  Bump adapter;
  adapter.WithResults([&] { adapter.GetCreativeList().push_back(std::make_unique<Creative>()); });
  const RetrievalOutcome got = FinishRetrieval(WizardPage::Creative, adapter, true);
  // An empty creative still gives its four lines: an empty headline and three indented empty
  // lines.
  EXPECT_EQ(got.creatives, "\n   \n   \n   \n");
  EXPECT_EQ(got.status, "1 Creative retrieved.");
}

// --- Defaults and keywords -------------------------------------------------------------

TEST(WizardKeywordsTest, DefaultsStayInTheirRangesAndARefusalNamesItsField) {
  // Collects the first refusal's message and the key of its field.
  FieldReader read;
  // Rank 40 and bid 200 are the upper ends of the accepted ranges.
  const auto ok = ParseDefaults("40", "200.0", read);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->targetRank, 40);
  EXPECT_DOUBLE_EQ(ok->bidMax, 200.0);
  EXPECT_TRUE(read.Error().empty());
  // The first refused field is named, as the bid sheet names its fields.
  const struct {
    const char* rank;
    const char* bidMax;
    const char* message;
    int field;
  } refused[] = {
      {"41", "1", "Target Rank: Please enter an integer between 1 and 40.", kDefaultsTargetRank},
      {"0", "0.001", "Target Rank: Please enter an integer between 1 and 40.", kDefaultsTargetRank},
      {"1", "0.001", "Bid Max: Please enter a number between 0.01 and 200.", kDefaultsBidMax},
      {"1", "abc", "Bid Max: Please enter a number between 0.01 and 200.", kDefaultsBidMax},
  };
  // In the second case both values are out of range, but only the rank, which is read first, is
  // named.
  for (const auto& c : refused) {
    FieldReader failed;
    EXPECT_FALSE(ParseDefaults(c.rank, c.bidMax, failed).has_value()) << c.rank << " " << c.bidMax;
    EXPECT_EQ(failed.Error(), c.message);
    EXPECT_EQ(failed.FailedKey(), c.field);
  }
}

TEST(WizardKeywordsTest, NewKeywordsByIdForFindWhatAndByEngineTextAndUserForTheOthers) {
  BidList items;
  auto item = std::make_shared<Bump>();
  item->SetEngineId(14);
  item->SetKeyword("red shoes");
  item->SetUserName("ann");
  item->SetKeywordId("K1", 1);
  items.push_back(item);
  // Against an empty list, every record is new.
  EXPECT_TRUE(IsNewKeyword(Record("red shoes"), {}, 14));
  EXPECT_FALSE(IsNewKeyword(Record("red shoes"), items, 14));
  // The text is compared with its letter case, as is the user name in the next line, so near
  // duplicates count as new.
  EXPECT_TRUE(IsNewKeyword(Record("Red shoes"), items, 14));
  EXPECT_TRUE(IsNewKeyword(Record("red shoes", "d", 14, "Ann"), items, 14));
  // Engine 16 finds no match, because the only item belongs to engine 14.
  EXPECT_TRUE(IsNewKeyword(Record("red shoes", "d", 16), items, 16));
  // For engine 2, a record matches by keyword id alone, whatever its text, user or engine. Ids are
  // compared with their case, so "k1" is new.
  Keyword findWhat = Record("anything else", "d", 2, "someone");
  findWhat.keywordId = "K1";
  EXPECT_FALSE(IsNewKeyword(findWhat, items, 2));
  findWhat.keywordId = "k1";
  EXPECT_TRUE(IsNewKeyword(findWhat, items, 2));
}

// The new-only filter hides exactly the downloaded keywords that the one-by-one rule finds
// in the document, near duplicates (another letter case, engine, user or keyword id) and
// keywords downloaded twice included, for FindWhat and for another engine, at the
// download's end and again when the filter is ticked.
TEST(WizardKeywordsTest, TheNewOnlyFilterHidesWhatTheOneByOneRuleFinds) {
  BidList items;
  struct Row {
    const char* text;
    int engine;
    const char* user;
    const char* id;
  };
  // Includes an item whose text, user and id are all empty, to check that empty fields are matched
  // like any other.
  for (const Row& row : std::vector<Row>{{"red shoes", 14, "ann", "K1"},
                                         {"blue", 14, "bob", "K2"},
                                         {"green", 16, "ann", "K3"},
                                         {"", 14, "", ""}}) {
    auto item = std::make_shared<Bump>();
    item->SetEngineId(row.engine);
    item->SetKeyword(row.text);
    item->SetUserName(row.user);
    item->SetKeywordId(row.id, 1);
    items.push_back(item);
  }
  // Exact duplicates, case variants, another engine or user, a changed id, an id with a trailing
  // space, a keyword downloaded twice and an unheld keyword.
  const std::vector<Row> downloads = {
      {"red shoes", 14, "ann", "x"}, {"Red shoes", 14, "ann", "K2"}, {"red shoes", 14, "Ann", ""},
      {"red shoes", 16, "ann", "K1"}, {"blue", 14, "bob", "k2"},     {"green", 16, "ann", "K3 "},
      {"", 14, "", "K3"},            {"red shoes", 14, "ann", "y"},  {"purple", 2, "ann", ""}};
  // Runs both rules: the text, engine and user rule for engine 14, and the keyword-id rule for
  // engine 2.
  for (const int adapter : {14, 2}) {
    KeywordList downloaded;
    std::set<const Keyword*> expected, all;
    for (const Row& row : downloads) {
      Keyword record = Record(row.text, "shop.test", row.engine, row.user);
      record.keywordId = row.id;
      downloaded.push_back(std::make_unique<Keyword>(record));
      all.insert(downloaded.back().get());
      // The expected set comes from the one-by-one rule itself, so the test checks that the filter
      // agrees with IsNewKeyword, not with a fixed list.
      if (IsNewKeyword(record, items, adapter)) expected.insert(downloaded.back().get());
    }
    // These guards make sure each run both hides and shows something, so the comparison cannot
    // pass trivially.
    ASSERT_LT(expected.size(), all.size());
    ASSERT_GT(expected.size(), 0u);
    KeywordSelection selection(&items.Items(), adapter);
    selection.SetNewOnly(true);
    selection.Fill(downloaded, true, "");
    const auto found = [&] {
      return std::set<const Keyword*>(selection.Found().begin(), selection.Found().end());
    };
    EXPECT_EQ(found(), expected) << adapter;
    // Unticking shows every record again, and ticking again recomputes the same hidden set.
    selection.SetNewOnly(false);
    EXPECT_EQ(found(), all) << adapter;
    selection.SetNewOnly(true);
    EXPECT_EQ(found(), expected) << adapter;
  }
}

std::vector<std::string> Texts(const std::vector<Keyword*>& rows) {
  std::vector<std::string> texts;
  for (const Keyword* k : rows) texts.push_back(k->text);
  return texts;
}

TEST(WizardKeywordsTest, TheSelectionAddsOnceRemovesNeighboursFiltersAndSorts) {
  BidList items;
  auto held = std::make_shared<Bump>();
  held->SetEngineId(14);
  held->SetKeyword("beta");
  held->SetUserName("ann");
  items.push_back(held);
  // The held item "beta" makes the downloaded beta not new.
  KeywordSelection selection(&items.Items(), 14);
  KeywordList downloaded;
  for (auto [text, domain] : std::vector<std::pair<const char*, const char*>>{
           {"delta", "a.test"}, {"beta", "c.test"}, {"alpha", "d.test"}, {"gamma", "b.test"}})
    downloaded.push_back(std::make_unique<Keyword>(Record(text, domain)));
  const RetrievalOutcome filled = selection.Fill(downloaded, true, "");
  // Fill takes the records: the downloaded list is left empty.
  EXPECT_TRUE(downloaded.empty());
  EXPECT_TRUE(filled.message.empty());
  // Found starts sorted by keyword text.
  EXPECT_EQ(Texts(selection.Found()), (std::vector<std::string>{"alpha", "beta", "delta", "gamma"}));
  EXPECT_EQ(KeywordCountText(selection.Found().size()), "4 keywords");
  EXPECT_EQ(KeywordCountText(1), "1 keyword");

  // Indexes refer to the sorted found list: 0 is alpha and 2 is delta. Adding alpha again changes
  // nothing, and AddAll appends the rest in found order, giving alpha, delta, beta, gamma.
  selection.Add({0, 2});
  selection.Add({0});
  selection.AddAll();
  EXPECT_EQ(Texts(selection.Chosen()), (std::vector<std::string>{"alpha", "delta", "beta", "gamma"}));
  EXPECT_EQ(selection.Buttons(), kButtonsBackNext);
  selection.Remove({1, 2});  // beta and delta, neighbours in the sorted list
  EXPECT_EQ(Texts(selection.ToAddRows()), (std::vector<std::string>{"alpha", "gamma"}));

  // New-only hides beta, the keyword the list already holds.
  selection.SetNewOnly(true);
  EXPECT_EQ(Texts(selection.Found()), (std::vector<std::string>{"alpha", "delta", "gamma"}));
  selection.SetNewOnly(false);
  EXPECT_EQ(selection.Found().size(), 4u);

  // Domains are a.test for delta, b.test for gamma, c.test for beta and d.test for alpha, which
  // gives the order below. The second call reverses it. The to-add rows follow the same sort.
  selection.SortBy(1);  // URL ascending, then descending
  EXPECT_EQ(Texts(selection.Found()), (std::vector<std::string>{"delta", "gamma", "beta", "alpha"}));
  selection.SortBy(1);
  EXPECT_EQ(Texts(selection.Found()), (std::vector<std::string>{"alpha", "beta", "gamma", "delta"}));
  EXPECT_EQ(Texts(selection.ToAddRows()), (std::vector<std::string>{"alpha", "gamma"}));

  selection.RemoveAll();
  // With nothing left to add, only Back is offered.
  EXPECT_EQ(selection.Buttons(), kButtonsBack);
}

TEST(WizardKeywordsTest, ASecondNextReplacesTheResultAndAPartialDownloadIsReported) {
  KeywordSelection selection(nullptr, 14);
  KeywordList result;
  // Each visit fills, chooses all and copies. The second copy replaces the result rather than
  // adding to it, so the result holds 2 records, not 4.
  for (int visit = 0; visit < 2; ++visit) {
    KeywordList downloaded;
    downloaded.push_back(std::make_unique<Keyword>(Record("one")));
    downloaded.push_back(std::make_unique<Keyword>(Record("two")));
    EXPECT_EQ(selection.Fill(downloaded, true, "").message, "");
    selection.AddAll();
    // No record here lacked a bid, so none takes the default.
    EXPECT_EQ(selection.CopyChosen(result, 0.1), 0u);
    EXPECT_EQ(selection.Downloaded(), 0u);
  }
  EXPECT_EQ(result.size(), 2u);

  KeywordList partial;
  partial.push_back(std::make_unique<Keyword>(Record("one")));
  // A failed end keeps the records received so far and puts the status after the stopped-early
  // text.
  const RetrievalOutcome cut = selection.Fill(partial, false, "Error: Corrupt data from SE.");
  EXPECT_EQ(cut.message, "The download stopped early: Error: Corrupt data from SE.");
  EXPECT_EQ(selection.Found().size(), 1u);
  KeywordList none;
  // An ok end with no records asks the user to go back and try again.
  EXPECT_EQ(selection.Fill(none, true, "").message,
            "No keywords were retrieved. Please go back and try again.");
}

// --- Summary and the new items ---------------------------------------------------------

TEST(WizardItemsTest, AGoogleKeywordBecomesAGoogleItemAndUnknownEnginesAreSkipped) {
  Keyword google = Record("garden spade", "www.example.com", 29, "mcc@example.test");
  google.campaignId = "1001";
  google.campaignName = "Spring sale";
  google.adGroupId = "2001";
  google.adGroupName = "Garden tools";
  google.clientUserName = "client@example.test";
  google.developerToken = "token";
  google.keywordId = "4001";
  google.matchType = "PHRASE";
  google.targetRank = 3;
  google.bidMax = 0.4;
  // Engine 99 has no item type, so it is skipped and is not counted as added.
  Keyword unknown = Record("lost", "x", 99);
  KeywordList result;
  result.push_back(std::make_unique<Keyword>(google));
  result.push_back(std::make_unique<Keyword>(unknown));
  result.push_back(std::make_unique<Keyword>(Record("red shoes")));

  // Cancelled is true once the number of progress positions reported reaches cancelAt; -1 never
  // cancels.
  struct Host : KeywordAddHost {
    int cancelAt = -1;
    std::vector<int> positions;
    bool Cancelled() override { return static_cast<int>(positions.size()) == cancelAt; }
    void SetProgress(int p) override { positions.push_back(p); }
  } host;
  BidList items;
  // The record for engine 99 is skipped, so 2 of the 3 are added. The result list is emptied
  // either way.
  const KeywordAddResult added = AddKeywordsToList(result, items, host);
  EXPECT_EQ(added.added, 2);
  EXPECT_TRUE(result.empty());
  ASSERT_EQ(items.size(), 2u);
  const Bump& item = *items[0];
  // The engine-29 record becomes a BumpGoogle item. It carries the names, ids and token, the match
  // type as the keyword type and the target rank, and starts with the Reset status.
  EXPECT_EQ(dynamic_cast<const TableBump&>(item).ClassName(), std::string("BumpGoogle"));
  EXPECT_EQ(item.GetCampaignName(), "Spring sale");
  EXPECT_EQ(item.GetAdGroupName(), "Garden tools");
  EXPECT_EQ(item.GetClientUserName(), "client@example.test");
  EXPECT_EQ(item.GetDeveloperToken(), "token");
  EXPECT_EQ(item.GetKeywordId(), "4001");
  EXPECT_EQ(item.GetKeywordType(), "PHRASE");
  EXPECT_EQ(item.GetTargetRank(), 3);
  EXPECT_EQ(item.GetStatusCode(), StatusCode::Reset);
  EXPECT_EQ(items[1]->GetKeyword(), "red shoes");

  // A cancel keeps what was added and frees the rest.
  result.push_back(std::make_unique<Keyword>(Record("a")));
  result.push_back(std::make_unique<Keyword>(Record("b")));
  host.positions.clear();
  // The cancel comes after the first progress position, so one record is added and the other is
  // freed.
  host.cancelAt = 1;
  const KeywordAddResult cancelled = AddKeywordsToList(result, items, host);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_EQ(cancelled.added, 1);
  EXPECT_TRUE(result.empty());
  EXPECT_EQ(items.size(), 3u);

  Bump adapter;
  adapter.SetEngineId(29);
  adapter.SetUserName("mcc");
  adapter.SetAccountId("55");
  adapter.SetTargetRank(2);
  adapter.SetBidMax(0.1);
  // The bid max of 0.1 is shown with two decimals, and the keyword count as the given 7.
  const SummaryValues summary = Summarize(adapter, 7);
  EXPECT_EQ(summary.engine, "Google");
  EXPECT_EQ(summary.keywords, "7");
  EXPECT_EQ(summary.bidMax, "0.10");
}

// An engine's bid enters a new item only inside the one range of amounts; outside it the
// keyword takes the defaults page's bid max, and the summary counts it.
TEST(WizardItemsTest, ABidOutsideTheOneRangeIsNotTakenAndTheSummaryCountsIt) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double sent;
    double taken;  // the new item's bid max
  } cases[] = {
      {0.0, 0.0},
      {-0.0, 0.0},
      {0.37, 0.37},
      {platform::kMaxAmount, platform::kMaxAmount},
      {-0.01, 0.25},
      {-5, 0.25},
      {platform::kMaxAmount + 0.01, 0.25},
      {99999999999.0, 0.25},
      {inf, 0.25},
      {-inf, 0.25},
      {nan, 0.25},
  };
  KeywordSelection selection(nullptr, 14);
  KeywordList downloaded;
  for (const Case& c : cases) {
    // Named in the order of the cases: the found list sorts by name.
    Keyword record = Record(std::string("keyword ") + static_cast<char>('a' + downloaded.size()));
    record.bidMax = c.sent;
    downloaded.push_back(std::make_unique<Keyword>(record));
  }
  selection.Fill(downloaded, true, "");
  selection.AddAll();
  KeywordList result;
  // Seven cases come without a usable bid: the negative, too large, infinite and NaN ones. They
  // take the default of 0.25. A bid of -0.0 is kept as 0, and the signbit check shows that it
  // becomes +0.0.
  const size_t withoutBid = selection.CopyChosen(result, 0.25);
  EXPECT_EQ(withoutBid, 7u);
  ASSERT_EQ(result.size(), std::size(cases));
  struct Host : KeywordAddHost {
    bool Cancelled() override { return false; }
    void SetProgress(int) override {}
  } host;
  BidList items;
  // Every record's engine is known, so all eleven become items, in the order of the cases.
  EXPECT_EQ(AddKeywordsToList(result, items, host).added, static_cast<int>(std::size(cases)));
  ASSERT_EQ(items.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(items[i]->GetBidMax(), cases[i].taken) << "sent " << cases[i].sent;
    EXPECT_FALSE(std::signbit(items[i]->GetBidMax())) << "sent " << cases[i].sent;
  }

  // Made straight from a record, the item keeps the default item's bid max.
  Keyword direct = Record("direct");
  direct.bidMax = -5;
  EXPECT_EQ(MakeItemFromKeyword(direct)->GetBidMax(), Bump().GetBidMax());

  Bump adapter;
  adapter.SetBidMax(0.1);
  // The plural text, with the default shown to two decimals. Without a count the text is empty.
  EXPECT_EQ(Summarize(adapter, 11, withoutBid, 0.25).withoutBid,
            "7 keywords came without their bid: they start with the default Bid Max 0.25.");
  // One keyword gets the singular wording.
  EXPECT_EQ(WithoutBidText(1, 0.1), "1 keyword came without its bid: it starts with the default Bid Max 0.10.");
  EXPECT_EQ(Summarize(adapter, 11).withoutBid, "");
}

// --- Tooltip combo ---------------------------------------------------------------------

TEST(TooltipComboTest, TooltipsPopupSizeAndKeys) {
  TooltipComboModel combo;
  for (int i = 0; i < 30; ++i) combo.Append("entry " + std::to_string(i));
  // Index 30 is past the 30 entries: the set returns -1 and the get returns empty.
  EXPECT_EQ(combo.SetItemTooltip(30, "x"), -1);
  EXPECT_EQ(combo.GetItemTooltip(30), "");
  EXPECT_EQ(combo.SetItemTooltip(29, std::string(100, 'n')), 29);
  EXPECT_EQ(combo.GetItemTooltip(29).size(), 100u);
  // A 100-character tooltip is stored whole but shown cut to 79 characters.
  EXPECT_EQ(combo.ShownTooltip(29).size(), 79u);
  combo.Clear();
  // Clear empties the entries but keeps their tooltips.
  EXPECT_EQ(combo.GetItemTooltip(29).size(), 100u);  // kept for a refill

  // 30 rows of 15 pixels with room for 10 (and a bit): 10 rows, narrower by the bar.
  EXPECT_EQ(PopupLayout(200, 160, 15, 30, 16), (PopupSize{184, 154, true}));
  EXPECT_EQ(PopupLayout(200, 160, 15, 3, 16), (PopupSize{200, 49, false}));

  // After Clear, these five entries take indexes 0 to 4.
  for (int i = 0; i < 5; ++i) combo.Append("e" + std::to_string(i));
  combo.SetSelection(1);
  combo.Open();
  // While the list is open, Right moves down just as Down does.
  EXPECT_EQ(combo.Key(ComboKey::Right), KeyAction::MoveDown);
  EXPECT_EQ(combo.Key(ComboKey::Down), KeyAction::MoveDown);
  // Escape closes and drops the moves made while open, so the selection is back at 1.
  EXPECT_EQ(combo.Key(ComboKey::Escape), KeyAction::CloseKeeping);
  combo.Close();
  EXPECT_EQ(combo.GetSelection(), 1);
  combo.Open();
  // From 1, two moves right and one left leave 2, and Enter commits it.
  combo.Key(ComboKey::Right);
  combo.Key(ComboKey::Right);
  combo.Key(ComboKey::Left);
  EXPECT_EQ(combo.Key(ComboKey::Enter), KeyAction::Commit);
  combo.Close();
  EXPECT_EQ(combo.GetSelection(), 2);
  combo.Open();
  // Clicking a row selects it directly.
  combo.Click(4);
  combo.Close();
  EXPECT_EQ(combo.GetSelection(), 4);
}

}  // namespace
}  // namespace halvory::ui
