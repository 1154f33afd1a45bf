// What an engine sends reaches the bid log as one line of bounded length, through the real
// readers of every engine whose landscape carries the engine's texts; a download's records
// hold only what the program can send back; and a value an item keeps and sends back to
// its engine (an id, a key, a token, an address) is taken only when it is one line of
// bounded length, through the real adapter of each engine that keeps one.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adapters/all_adapters.h"
#include "engine/bid_log.h"
#include "engine/engine_factory.h"
#include "engine/engine_names.h"
#include "engine/engine_types.h"
#include "engine/program_statics.h"
#include "engine/tests/test_support.h"
#include "engine/texts.h"
#include "engine/work_queue.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "tests/fakes/engine_fakes.h"
#include "tests/fakes/espotting_fake.h"
#include "tests/fakes/mirago_fake.h"
#include "tests/fakes/yahoo_markets_fake.h"

namespace halvory {
namespace {

namespace fs = std::filesystem;

// An engine's own listing as its fake serves it, and an item that finds it there.
struct Family {
  const char* name;
  std::vector<int> engineIds;
  const char* user;
  const char* password;
  const char* keyword;
  std::string own;          // the listing's text in the landscape reply; the item's domain
  const char* keywordId;    // for the engines that tell the own listing by its id
  const char* accountId;
};

std::vector<Family> Families() {
  return {
      {"partner XML", {3, 11, 13, 14, 15, 16, 18, 27}, "ann", "pw", "blue widgets",
       "shop.halvory.example", "", "us"},
      {"BrainFox", {10}, "annfox", "fox&pw", "blue widgets", "shop.halvory.example", "", ""},
      {"Sprinks", {12}, "annsp", "sprinks<pw>", "blue widgets", "shop.halvory.example", "", ""},
      {"Enhance", {9}, "annen", "en&pw 1", "blue widgets", "shop.halvory.example", "", ""},
      {"7Search", {28}, "ann7", "Seven&Pass", "blue widgets", "shop.halvory.example", "u-501", ""},
      {"FindWhat", {2}, "annfw", "fw&pw 1", "blue widgets", "shop.halvory.example", "", ""},
      {"Espotting SOAP", {4}, fakes::EspottingSoapFake::kSampleUser,
       fakes::EspottingSoapFake::kSamplePassword, "garden tools", "www.garden-example.co.uk",
       "1001", ""},
      {"Espotting query", {23}, fakes::EspottingQueryFake::kSampleAdvertiser,
       fakes::EspottingQueryFake::kSamplePassword, "garden tools", "www.tradgard-example.se", "",
       ""},
      {"Mirago", {17, 19, 20, 21, 22, 26}, fakes::kMiragoFakeUser, fakes::kMiragoFakePassword,
       "blue widgets", "www.widgets.example", "", ""},
      {"Yahoo markets", {501, 502, 503, 504, 505, 506, 507, 508, 509, 510, 511, 512, 513}, "ann",
       "pw", "blue widgets", fakes::kYahooOwnDomain, "", "1000001"},
  };
}

// What the engine puts after its listing's text, as its reply writes it, and what the bid
// log shows after that text (nothing for a reply that is refused whole).
struct Sent {
  const char* name;
  std::string written;
  std::string logged;
  bool refused = false;
};

std::vector<Sent> SentTexts() {
  const std::string megabyte = "/" + std::string(1 << 20, 'x');
  return {
      {"CR LF", "&#13;&#10;2026/03/07 09:05:07, forged", " 2026/03/07 09:05:07, forged"},
      {"line separator", "&#x2028;forged", " forged"},
      {"right-to-left override", "&#x202E;degrof", " degrof"},
      {"NUL", "&#0;forged", "", true},
      {"not UTF-8", "\xFF\xFE" "forged", "", true},
      {"a megabyte", megabyte, megabyte},  // cut below, by the listing's length
  };
}

class EngineTexts : public ::testing::Test {
 protected:
  EngineTexts() {
    RegisterAllAdapters();
    profile_->WriteString("Settings", "reportPath", reports_.path());
    profile_->WriteInt("Settings", "logBids", 1);
    profile_->WriteString("Settings", "logPath", logs_.path());
    ResetBidLogLayoutForTest();
    running_ = fakes::StartEngineFakes(fakes::EngineFakes(), *profile_);
  }
  ~EngineTexts() override { ResetBidLogLayoutForTest(); }

  // Every reply of every engine holds `after` right after each of `marks`.
  void WriteAfter(std::set<std::string> marks, const std::string& after) {
    auto shared = std::make_shared<const std::set<std::string>>(std::move(marks));
    auto text = std::make_shared<const std::string>(after);
    for (auto& fake : running_)
      for (fakes::FakeServer* server : {fake.server.get(), fake.otherServer.get()})
        if (server)
          server->RewriteReplies([shared, text](std::string& body) {
            for (const std::string& mark : *shared)
              for (size_t at = body.find(mark); at != std::string::npos;
                   at = body.find(mark, at + mark.size() + text->size()))
                body.insert(at + mark.size(), *text);
          });
  }
  void WriteAfter(const std::string& mark, const std::string& after) {
    WriteAfter(std::set<std::string>{mark}, after);
  }
  // In every reply of every engine, the first value that begins with `first` right after
  // `before` and ends before one of `ends` becomes make(value).
  void WriteValue(const std::string& before, const std::string& first, const std::string& ends,
                  std::function<std::string(const std::string&)> make) {
    const std::string mark = before + first;
    for (fakes::FakeServer* server : Servers())
      server->RewriteReplies([mark, before, ends, make](std::string& body) {
        const size_t at = body.find(mark);
        if (at == std::string::npos) return;
        const size_t start = at + before.size();
        const size_t end = std::min(body.find_first_of(ends, start), body.size());
        body.replace(start, end - start, make(body.substr(start, end - start)));
      });
  }

  std::vector<fakes::FakeServer*> Servers() {
    std::vector<fakes::FakeServer*> servers;
    for (auto& fake : running_)
      for (fakes::FakeServer* server : {fake.server.get(), fake.otherServer.get()})
        if (server) servers.push_back(server);
    return servers;
  }
  void ClearRequests() {
    for (fakes::FakeServer* server : Servers()) server->ClearRequests();
  }
  // Whether a request that reached an engine holds `part` in its path, query or body.
  bool Arrived(const std::string& part) {
    for (fakes::FakeServer* server : Servers())
      for (const fakes::CapturedRequest& request : server->Requests())
        for (const std::string* text : {&request.path, &request.query, &request.body})
          if (text->find(part) != std::string::npos) return true;
    return false;
  }
  // After each own listing's text.
  void WriteAfterTheOwnListings(const std::string& after) {
    std::set<std::string> owns;
    for (const Family& family : Families()) owns.insert(family.own);
    WriteAfter(std::move(owns), after);
  }

  std::shared_ptr<Bump> NewItem(int engineId, const Family& family) {
    Bump source;
    source.SetUserName(family.user);
    source.SetPassword(family.password);
    source.SetKeyword(family.keyword);
    source.SetDomain(family.own);
    if (*family.keywordId) source.SetKeywordId(family.keywordId, 1);
    source.SetAccountId(family.accountId);
    source.SetTargetRank(1);
    source.SetBidMax(5.00);
    return std::shared_ptr<Bump>(CreateBumpForEngine(engineId, source));
  }

  // The lines of the bid log so far, each with its line end; the log is emptied.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(logs_.path())) {
      const std::string text = testing::ReadWhole(entry.path());
      for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        end = end == std::string::npos ? text.size() : end + 2;
        lines.push_back(text.substr(at, end - at));
        at = end;
      }
      fs::remove(entry.path());
    }
    return lines;
  }

  testing::ScopedProfile profile_;
  testing::TempDir reports_;
  testing::TempDir logs_;
  std::vector<fakes::RunningEngineFake> running_;
};

// Whether a line holds a line break or a control of the text's direction before its end.
bool BreaksBeforeItsEnd(const std::string& line) {
  const std::string body = line.substr(0, line.size() - 2);
  for (const char* mark : {"\r", "\n", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAE"})
    if (body.find(mark) != std::string::npos) return true;
  return false;
}

// A listing's text as the engine sends it, with line breaks, a megabyte or bytes no reply
// may hold after it, reaches the bid log of each engine as one line: its listing's text
// there is one line of at most kMaxValueCharacters, and the line has nothing else of it.
TEST_F(EngineTexts, ALandscapesTextsReachTheBidLogAsOneBoundedLine) {
  for (const Sent& sent : SentTexts()) {
    WriteAfterTheOwnListings(sent.written);
    for (const Family& family : Families()) {
      // Line breaks on every engine; the other texts on one engine of each reader.
      const size_t engines = sent.name == std::string("CR LF") ? family.engineIds.size() : 1;
      for (size_t e = 0; e < engines; ++e) {
        const int engineId = family.engineIds[e];
        SCOPED_TRACE(std::string(EngineDisplayName(engineId)) + ", " + sent.name);
        std::shared_ptr<Bump> item = NewItem(engineId, family);
        ASSERT_TRUE(item);
        item->CheckStatus(0, 0);
        const std::vector<std::string> lines = TakeLog();
        if (sent.refused) {
          // The reply is corrupt: neither the check's status nor its line, where one is
          // written, holds anything of it.
          EXPECT_EQ(item->GetStatus().find("forged"), std::string::npos);
          for (const std::string& line : lines) EXPECT_EQ(line.find("forged"), std::string::npos);
          continue;
        }
        // The check's line, after the header where the engine's layout has one.
        const size_t header = !lines.empty() && lines[0].starts_with("Keyword, ") ? 1 : 0;
        if (lines.size() != header + 1) {
          ADD_FAILURE() << lines.size() - header << " lines for one check: " << item->GetStatus();
          continue;
        }
        const std::string& line = lines.back();
        ASSERT_TRUE(line.ends_with("\r\n"));
        EXPECT_FALSE(BreaksBeforeItsEnd(line));
        if (sent.logged.size() <= texts::kMaxValueCharacters) {
          EXPECT_NE(line.find(family.own + sent.logged), std::string::npos) << line;
          continue;
        }
        // The listing's text, kept from its start (the engine may write more before the
        // own text), cut to its bound with "...".
        const size_t own = line.find(family.own + sent.logged.substr(0, 8));
        ASSERT_NE(own, std::string::npos) << line.substr(0, 400);
        const size_t start = line.rfind(", ", own) + 2;
        const size_t end = line.find("..., ", own);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(end + 3 - start, texts::kMaxValueCharacters);
        EXPECT_LT(line.size(), 8 * texts::kMaxValueCharacters);
      }
    }
  }
}

// --- Wizard downloads -------------------------------------------------------------------

// A wizard job of an engine, run as the wizard runs it: on the job's thread, which holds
// what the job downloaded before it tells the job's end. True when the job succeeded.
bool RunWizardJob(const std::shared_ptr<Bump>& item, int op) {
  constexpr unsigned kDone = kFirstUserMessage + 100;
  platform::RecordingSink window;
  item->SetNotifyWindow(window.id());
  item->SetXmlJob(op);
  item->SetXmlJobPending(1);
  CXMLBumpThread thread(item, kDone);
  thread.SetStepInterval(std::chrono::milliseconds(1));
  EXPECT_TRUE(thread.Start());
  while (window.Count(kDone) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  thread.Stop();
  item->SetNotifyWindow(0);
  for (const platform::Message& message : window.Messages())
    if (message.id == kDone) return message.lParam == 1;
  return false;
}

// One download of the wizard: the records' texts of one kind, one of which the engine's
// reply writes as `text`.
struct Download {
  const char* family;
  int engineId;
  const char* user;
  const char* password;
  int op;
  std::string text;
  bool sentBack;  // an id or a keyword: never changed
  std::function<std::vector<std::string>(Bump&)> texts;
  std::set<std::string> sent;  // the names of the texts sent (see SentTexts)
};

std::vector<Download> Downloads() {
  return {
      {"web service SOAP", 29, "advertiser@example.com", "secret", OpGetCampaigns, "Spring sale",
       false,
       [](Bump& item) {
         std::vector<std::string> out;
         for (const auto& record : item.GetCampaignList()) out.push_back(record->name);
         return out;
       },
       {"CR LF", "line separator", "a megabyte"}},
      {"web service SOAP", 31, "ann", "pw", OpGetAccounts, "A200", true,
       [](Bump& item) {
         std::vector<std::string> out;
         for (const auto& record : item.GetAccountList()) out.push_back(record->accountId);
         return out;
       },
       {"CR LF"}},
      {"partner XML", 14, "ann", "pw", OpGetKeywords, "red shoes", true,
       [](Bump& item) {
         std::vector<std::string> out;
         for (const auto& record : item.GetKeywordList()) out.push_back(record->text);
         return out;
       },
       {"CR LF", "line separator", "right-to-left override", "a megabyte"}},
      {"Europe", 17, fakes::kMiragoFakeUser, fakes::kMiragoFakePassword, OpGetKeywords,
       "red shoes", true,
       [](Bump& item) {
         std::vector<std::string> out;
         for (const auto& record : item.GetKeywordList()) out.push_back(record->text);
         return out;
       },
       {"CR LF"}},
      {"Yahoo markets", 501, "ann", "pw", OpGetAccounts, "1000002", true,
       [](Bump& item) {
         std::vector<std::string> out;
         for (const auto& record : item.GetAccountList()) out.push_back(record->accountId);
         return out;
       },
       {"CR LF"}},
  };
}

// A name the engine sends in a download reaches the wizard as one line of a few hundred
// characters; a record whose id or keyword it sends over two lines, or longer than any
// address, is left out, unchanged, and the job fails saying so. Through the real readers
// of each family and the wizard's job thread.
TEST_F(EngineTexts, AWizardDownloadHoldsItsNamesAndLeavesOutWhatItCannotSendBack) {
  const std::string leftOut =
      platform::Format(texts::kRecordsLeftOut, std::size_t{1}, texts::kMaxValueCharacters);
  for (const Download& download : Downloads()) {
    for (const Sent& sent : SentTexts()) {
      if (!download.sent.contains(sent.name)) continue;
      SCOPED_TRACE(std::string(download.family) + ", " + EngineDisplayName(download.engineId) +
                   ", " + sent.name);
      WriteAfter(download.text, sent.written);
      Bump source;
      source.SetUserName(download.user);
      source.SetPassword(download.password);
      source.SetAccountId("1000001");
      std::shared_ptr<Bump> item(CreateBumpForEngine(download.engineId, source));
      const bool ok = RunWizardJob(item, download.op);
      const std::vector<std::string> texts = item->WithResults([&] { return download.texts(*item); });
      ASSERT_FALSE(texts.empty()) << item->GetStatus();
      if (download.sentBack) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(item->GetStatus(), leftOut);
        for (const std::string& text : texts) EXPECT_FALSE(text.starts_with(download.text));
        continue;
      }
      EXPECT_TRUE(ok) << item->GetStatus();
      std::string shown = platform::OneLine(download.text, 1000) + sent.logged;
      if (shown.size() > texts::kMaxShownCharacters)
        shown = shown.substr(0, texts::kMaxShownCharacters - 3) + "...";
      EXPECT_NE(std::find(texts.begin(), texts.end(), shown), texts.end());
    }
  }
}

// A creative download of the wizard whose engine serves two ads: where the reply writes
// the display address of the first, and the id and display address of the second.
struct CreativeDownload {
  const char* reader;
  int engineId;
  const char* user;
  const char* password;
  std::vector<std::string> adGroups;  // the ad groups the download asks of, if any
  const char* displayed;              // what stands up to the end of the first's address
  const char* keptId;
  const char* keptDisplay;
};

std::vector<CreativeDownload> CreativeDownloads() {
  return {
      {"Google's ads", 29, "advertiser@example.com", "secret", {"2001", "2002"},
       "tools</url><displayUrl>www.example.com", "3002", "www.example.com"},
      {"the Espotting click ads", 4, fakes::EspottingSoapFake::kSampleUser,
       fakes::EspottingSoapFake::kSamplePassword, {}, "<DisplayUrl>seeds.garden-example.co.uk",
       "501", "www.garden-example.co.uk"},
  };
}

// A creative's display address is one of the values its record holds, as its destination
// is: a creative whose display address the engine sends over two lines, or longer than any
// address, is left out of the download, which fails saying so; the other creatives are
// taken. Through each reader of ads and the wizard's job thread.
TEST_F(EngineTexts, ACreativesDisplayAddressIsHeldAsItsOtherValuesAre) {
  const std::string leftOut =
      platform::Format(texts::kRecordsLeftOut, std::size_t{1}, texts::kMaxValueCharacters);
  for (const CreativeDownload& download : CreativeDownloads()) {
    for (const Sent& sent : SentTexts()) {
      if (sent.refused) continue;  // a reply the parser refuses gives no creative at all
      SCOPED_TRACE(std::string(download.reader) + ", " + sent.name);
      WriteAfter(download.displayed, sent.written);
      Bump source;
      source.SetUserName(download.user);
      source.SetPassword(download.password);
      std::shared_ptr<Bump> item(CreateBumpForEngine(download.engineId, source));
      item->WithResults([&] {
        for (const std::string& id : download.adGroups) {
          auto group = std::make_unique<AdGroup>();
          group->id = id;
          group->selected = group->wizardSelected = 1;
          item->GetAdGroupList().push_back(std::move(group));
        }
      });
      EXPECT_FALSE(RunWizardJob(item, OpGetCreatives));
      EXPECT_EQ(item->GetStatus(), leftOut);
      item->WithResults([&] {
        ASSERT_EQ(item->GetCreativeList().size(), 1u);
        EXPECT_EQ(item->GetCreativeList()[0]->id, download.keptId);
        EXPECT_EQ(item->GetCreativeList()[0]->displayUrl, download.keptDisplay);
      });
    }
  }
}

// --- Values an item keeps ----------------------------------------------------------------

// A value an engine's reply gives that an item keeps and sends back: where the reply
// writes it, and what the user does that has the item read it and send it on.
struct KeptValue {
  const char* reader;
  int engineId;
  std::function<void(Bump&)> account;  // the item's login, keyword and the like
  const char* before;                  // what stands right before the value in the reply
  const char* first;                   // how the value begins there
  const char* ends;                    // the characters that end it
  std::function<void(const std::shared_ptr<Bump>&)> use;
  bool plainText = false;  // a reply of lines, not markup: its line ends the value
  const char* lead = "";   // what the value takes before anything else written into it
  // The reader's own text for a value of one line that is no value of its kind (a path's
  // session id holds letters, digits and a few marks only); none: any line is one.
  const char* narrower = nullptr;
};

void Login(Bump& item, const char* user, const char* password) {
  item.SetUserName(user);
  item.SetPassword(password);
  item.SetKeyword("blue widgets");
  item.SetTargetRank(1);
  item.SetBidMax(5.00);
}

std::function<void(Bump&)> Account(const char* user, const char* password, const char* domain,
                                   const char* accountId = "") {
  return [=](Bump& item) {
    Login(item, user, password);
    item.SetDomain(domain);
    item.SetAccountId(accountId);
  };
}

// The item's change as the user starts it: its check, the look-up of its id where it has
// none, and the change run.
void QueueAndChange(const std::shared_ptr<Bump>& item) {
  item->QueueChange();
  halvory::testing::RunChanger();
}

// The wizard's keyword download of the item's account.
void DownloadKeywords(const std::shared_ptr<Bump>& item) {
  RunWizardJob(item, OpGetKeywords);
}

std::vector<KeptValue> KeptValues() {
  return {
      {"SearchFeed's keyword id", 11, Account("ann", "pw", "shop.halvory.example"), "termId=\"",
       "1001", "\"", QueueAndChange},
      {"Turbo10's keyword id", 16, Account("ann", "pw", "shop.halvory.example"), "searchtermid=\"",
       "1001", "\"", QueueAndChange},
      {"the Yahoo markets' listing id", 501,
       Account("ann", "pw", fakes::kYahooOwnDomain, "1000001"), "listingId=\"", "7000", "\"",
       [](const std::shared_ptr<Bump>& item) { item->QueueChange(); }},
      {"Google's sign-in token", 29,
       [](Bump& item) {
         Login(item, "advertiser@example.com", "secret");
         item.SetAdGroupId("2001");
         item.SetKeywordId("9101", 1);
         item.SetDeveloperToken("ls-token-4417");
         item.SetClientUserName("client@example.com");
       },
       "Auth=", "DQAAAG", "\n",
       [](const std::shared_ptr<Bump>& item) { item->Execute(OpCheckRank); },
       /*plainText=*/true},
      {"the Yahoo web services' location", 500,
       [](Bump& item) {
         Login(item, "shopkeeper", "shop-pass");
         item.SetMasterAccountId("M100");
       },
       "<out>", "http", "<",
       [](const std::shared_ptr<Bump>& item) { RunWizardJob(item, OpGetAccounts); },
       /*plainText=*/false, /*lead=*/"/"},
      {"FindWhat's session key", 2, Account("annfw", "fw&pw 1", "shop.halvory.example"),
       "<session_var>", "S", "<", QueueAndChange},
      {"the partner sign-in key", 3, Account("ann", "pw", "shop.halvory.example"), "value=\"", "pk",
       "\"", QueueAndChange},
      {"Enhance's keyword number", 9, Account("annen", "en&pw 1", "shop.halvory.example"),
       "<numberkeyword>", "9001", "<", QueueAndChange},
      {"Sprinks' bid id", 12, Account("annsp", "sprinks<pw>", "shop.halvory.example"), "<BidId>",
       "b-71", "<", QueueAndChange},
      {"Mirago's keyword id", 17,
       Account(fakes::kMiragoFakeUser, fakes::kMiragoFakePassword, "www.widgets.example"), " id=\"",
       "501", "\"", QueueAndChange},
      // Values other readers keep and send back.
      {"7Search's next page", 28, Account("ann7", "Seven&Pass", "shop.halvory.example"),
       "<nextOffset>", "", "<", DownloadKeywords},
      {"the Espotting query markets' page marker", 23,
       Account(fakes::EspottingQueryFake::kSampleAdvertiser,
               fakes::EspottingQueryFake::kSamplePassword, "www.tradgard-example.se"),
       "LastRecord=\"", "", "\"", DownloadKeywords},
      {"the Yahoo markets' listing session", 501,
       Account("ann", "pw", fakes::kYahooOwnDomain, "1000001"), "sessionId=\"", "LS", "\"",
       DownloadKeywords},
      {"the advertiser centre's session", 501,
       Account("ann", "pw", fakes::kYahooOwnDomain, "1000001"), "jsessionid=", "HVc", "?",
       [](const std::shared_ptr<Bump>& item) { item->RetrieveActivityReport(); },
       /*plainText=*/true, /*lead=*/"", /*narrower=*/texts::kMissingData},
  };
}

// What the engine writes into a value, after what the value was: as markup writes it and
// as a reply of lines does; or the value made `length` characters long.
struct ValueText {
  const char* name;
  std::string markup;
  std::string plain;
  std::size_t length = 0;
  bool kept = false;  // a value so written is taken and sent back whole
};

std::vector<ValueText> ValueTexts() {
  return {
      {"CR LF", "&#13;&#10;forged", "\r\nforged"},
      {"line separator", "&#x2028;forged", "\xE2\x80\xA8" "forged"},
      {"right-to-left override", "&#x202E;forged", "\xE2\x80\xAE" "forged"},
      {"NUL", "&#0;forged", std::string("\0forged", 7)},
      {"not UTF-8", "\xFF\xFE" "forged", "\xFF\xFE" "forged"},
      {"one past the bound", "", "", texts::kMaxValueCharacters + 1},
      {"a megabyte", "", "", std::size_t{1} << 20},
      {"at the bound", "", "", texts::kMaxValueCharacters, true},
      {"no-break space", "&#xA0;forged", "\xC2\xA0" "forged", 0, true},
  };
}

// A value an engine sends that is not one line of at most kMaxValueCharacters characters
// is refused where the reply is read, whatever reads it: the item says the data is
// corrupt, keeps nothing of it and sends nothing of it on; a value at the bound is taken
// and sent back whole. Through the real adapter of each engine, as the user runs it.
TEST_F(EngineTexts, AValueAnItemKeepsIsOneLineOfItsBoundOrRefusedWithNothingSentBack) {
  for (const KeptValue& kept : KeptValues()) {
    for (const ValueText& text : ValueTexts()) {
      SCOPED_TRACE(std::string(kept.reader) + ", " + text.name);
      // A run of the program of its own: no login, change list or session of another case.
      ProgramStatics statics;
      auto made = std::make_shared<std::string>();
      auto mutex = std::make_shared<std::mutex>();
      const std::string lead = kept.lead;
      const std::string written = kept.plainText ? text.plain : text.markup;
      const std::size_t length = text.length;
      WriteValue(kept.before, kept.first, kept.ends, [=](const std::string& value) {
        std::string out = value + lead;
        if (length == 0) {
          out += written;
        } else {
          out += "forged";
          out.resize(std::max(length, out.size()), 'x');
        }
        std::lock_guard lock(*mutex);
        *made = out;
        return out;
      });
      ClearRequests();
      Bump source;
      kept.account(source);
      std::shared_ptr<Bump> item(CreateBumpForEngine(kept.engineId, source));
      ASSERT_TRUE(item);
      kept.use(item);
      const std::string status = item->GetStatus();
      {
        std::lock_guard lock(*mutex);
        ASSERT_FALSE(made->empty()) << "the reply never held the value: " << status;
      }
      if (text.kept && kept.narrower && text.length == 0) {
        EXPECT_FALSE(Arrived("forged")) << status;
        EXPECT_EQ(status, kept.narrower);
        continue;
      }
      if (text.kept) {
        std::lock_guard lock(*mutex);
        EXPECT_TRUE(Arrived(made->substr(made->find("forged")))) << status;
        continue;
      }
      EXPECT_FALSE(Arrived("forged")) << status;
      // A reply of lines ends the value at its line: what follows is no part of it.
      if (kept.plainText && text.name == std::string("CR LF")) {
        EXPECT_NE(status, texts::kCorruptData);
        continue;
      }
      EXPECT_EQ(status, texts::kCorruptData);
    }
  }
}

// A keyword the engine sends with a no-break space in it is a keyword like any other: its
// download keeps it whole.
TEST_F(EngineTexts, ADownloadedKeywordWithANoBreakSpaceStaysWhole) {
  WriteValue("phrase=\"", "red shoes", "\"", [](const std::string&) { return "red&#xA0;shoes"; });
  Bump source;
  source.SetUserName("ann");
  source.SetPassword("pw");
  std::shared_ptr<Bump> item(CreateBumpForEngine(14, source));
  RunWizardJob(item, OpGetKeywords);
  const std::vector<std::string> keywords = item->WithResults([&] {
    std::vector<std::string> out;
    for (const auto& record : item->GetKeywordList()) out.push_back(record->text);
    return out;
  });
  EXPECT_NE(std::find(keywords.begin(), keywords.end(), "red\xC2\xA0shoes"), keywords.end())
      << item->GetStatus();
  EXPECT_EQ(std::find(keywords.begin(), keywords.end(), "red shoes"), keywords.end());
}

}  // namespace
}  // namespace halvory
