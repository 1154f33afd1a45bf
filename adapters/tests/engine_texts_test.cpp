// What an engine sends reaches the bid log as one line of bounded length, through the real
// readers of every engine whose landscape carries the engine's texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "adapters/all_adapters.h"
#include "engine/bid_log.h"
#include "engine/engine_factory.h"
#include "engine/engine_names.h"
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

}  // namespace
}  // namespace halvory
