// The keyword-import jobs of the Google adapter against the fake's sample account.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/webservice/tests/google_test_support.h"
#include "platform/notifier.h"
#include "platform/numbers.h"

namespace halvory {
namespace {

using testing::GoogleFixture;

// This is the message id the wizard posts for progress. ProgressSeen keeps only messages with this
// id.
constexpr unsigned kProgress = 2001;

class GoogleImport : public GoogleFixture {
 protected:
  GoogleImport() { Fake().AddSampleAccount(); }

  // Returns the wParam of each progress message since the last call, then clears the sink so the
  // next assertion sees only the job that follows.
  std::vector<platform::WParam> ProgressSeen() {
    std::vector<platform::WParam> counts;
    for (const platform::Message& message : window_.Messages())
      if (message.id == kProgress) counts.push_back(message.wParam);
    window_.Clear();
    return counts;
  }

  platform::RecordingSink window_;
};

// Jobs run campaigns, then ad groups, creatives and keywords. Each job after the first fetches
// only for entries whose selected flag is set, and TakeWizardSelection copies that flag from
// wizardSelected.
TEST_F(GoogleImport, CampaignsAdGroupsAdsAndKeywordsOfTheSelection) {
  auto wizard = Item("advertiser@example.com", "secret");
  wizard->SetNotifyWindow(window_.id());
  wizard->SetProgressMessage(kProgress);
  wizard->SetTargetRank(2);

  wizard->SetXmlJob(OpGetCampaigns);
  ASSERT_TRUE(wizard->RunXmlJob());
  ASSERT_EQ(wizard->GetCampaignList().size(), 1u);
  Campaign& campaign = *wizard->GetCampaignList()[0];
  EXPECT_EQ(campaign.name, "Spring sale");

  // Nothing selected: nothing to fetch, and that is no failure.
  wizard->SetXmlJob(OpGetAdGroups);
  EXPECT_TRUE(wizard->RunXmlJob());
  EXPECT_TRUE(wizard->GetAdGroupList().empty());

  // Selecting the single campaign makes the same job fetch its two groups. It reports progress 0
  // once.
  campaign.wizardSelected = 1;
  campaign.TakeWizardSelection();
  ASSERT_TRUE(wizard->RunXmlJob());
  ASSERT_EQ(wizard->GetAdGroupList().size(), 2u);
  EXPECT_EQ(campaign.selected, 1);  // the wizard's choice comes back
  EXPECT_EQ(ProgressSeen(), std::vector<platform::WParam>({0}));

  // Both groups are selected, so the creatives job reports 0 and then 1. The keywords job below
  // reports 0 and then 2.
  for (auto& group : wizard->GetAdGroupList()) {
    group->wizardSelected = 1;
    group->TakeWizardSelection();
  }
  wizard->SetXmlJob(OpGetCreatives);
  ASSERT_TRUE(wizard->RunXmlJob());
  EXPECT_EQ(wizard->GetCreativeList().size(), 2u);
  EXPECT_EQ(ProgressSeen(), std::vector<platform::WParam>({0, 1}));
  for (auto& group : wizard->GetAdGroupList()) EXPECT_EQ(group->selected, 1);

  wizard->SetXmlJob(OpGetKeywords);
  ASSERT_TRUE(wizard->RunXmlJob());
  EXPECT_EQ(ProgressSeen(), std::vector<platform::WParam>({0, 2}));
  // The marks stay for the next download of the same choice.
  for (auto& group : wizard->GetAdGroupList()) EXPECT_EQ(group->selected, 1);

  struct Expected {
    std::string id;
    std::string text;
    std::string matchType;
    int bidCents;
    std::string domain;
    std::string adGroupName;
  };
  // The group "Garden tools" holds two keywords and "Seeds" one. The 35-cent bid of 4002 comes
  // from its group's default, not from a bid of its own.
  const Expected expected[] = {
      {"4001", "garden spade", "BROAD", 40, "http://www.example.com/tools", "Garden tools"},
      // No bid of its own: the group's default; its own destination.
      {"4002", "leaf rake", "PHRASE", 35, "http://www.example.com/rakes", "Garden tools"},
      {"4003", "tomato seeds", "BROAD", 15, "http://www.example.com/seeds", "Seeds"},
  };
  auto& keywords = wizard->GetKeywordList();
  ASSERT_EQ(keywords.size(), std::size(expected));
  for (size_t i = 0; i < keywords.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    const Keyword& keyword = *keywords[i];
    EXPECT_EQ(keyword.keywordId, expected[i].id);
    EXPECT_EQ(keyword.text, expected[i].text);
    EXPECT_EQ(keyword.matchType, expected[i].matchType);
    EXPECT_EQ(platform::Cents(keyword.bidMax), expected[i].bidCents);
    EXPECT_EQ(keyword.domain, expected[i].domain);
    EXPECT_EQ(keyword.adGroupName, expected[i].adGroupName);
    EXPECT_EQ(keyword.campaignId, "1001");
    EXPECT_EQ(keyword.accountId, "1001");
    EXPECT_EQ(keyword.campaignName, "Spring sale");
    EXPECT_EQ(keyword.engineId, 29);
    EXPECT_EQ(keyword.userName, "advertiser@example.com");
    EXPECT_EQ(keyword.password, "secret");
    EXPECT_EQ(keyword.targetRank, 2);
  }
  // All four jobs together signed in only once.
  EXPECT_EQ(Fake().Logins("advertiser@example.com"), 1);

  wizard->SetXmlJob(OpGetAccounts);
  // With this adapter RunXmlJob returns false for OpGetAccounts.
  EXPECT_FALSE(wizard->RunXmlJob());
}

TEST_F(GoogleImport, AFailedFetchEndsTheJobAndRestoresTheSelection) {
  auto wizard = Item("advertiser@example.com", "secret");
  // Two selected campaigns are pushed by hand, so the ad group job has two fetches to make.
  for (const char* id : {"1001", "1002"}) {
    auto campaign = std::make_unique<Campaign>();
    campaign->id = id;
    campaign->wizardSelected = 1;
    campaign->TakeWizardSelection();
    wizard->GetCampaignList().push_back(std::move(campaign));
  }
  // The first ad group fetch fails. Only one request is sent, the job returns false, and both
  // campaigns still read selected 1 afterwards.
  Fake().FailNext(fakes::GoogleFake::kAdGroupService, "get", "CampaignError.X");
  wizard->SetXmlJob(OpGetAdGroups);
  EXPECT_FALSE(wizard->RunXmlJob());
  EXPECT_EQ(RequestsTo(fakes::GoogleFake::kAdGroupService).size(), 1u);
  for (auto& campaign : wizard->GetCampaignList()) EXPECT_EQ(campaign->selected, 1);
}

}  // namespace
}  // namespace halvory
