/*
 * Checks the link control's colour and underline rules, its target, its fitted rectangle and its
 * error texts. Also checks the traffic rows, whose addresses are looked up in the profile, and
 * that the test fakes serve a page at every link key's address.
 */
#include "ui/common/hyperlink.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <vector>

#include "tests/fakes/engine_fakes.h"
#include "ui/common/app_info.h"
#include "ui/wizard/keyword_wizard.h"

namespace halvory::ui {
namespace {

// Hover takes precedence over visited for the colour.
TEST(HyperlinkTest, ColourAndUnderlineFollowHoverAndVisited) {
  EXPECT_EQ(LinkTextColour(false, false), kLinkColour);
  EXPECT_EQ(LinkTextColour(false, true), kVisitedColour);
  EXPECT_EQ(LinkTextColour(true, true), kHoverColour);
  struct Case {
    int mode;
    bool over, underlined;
  };
  // Mode 1 underlines even when not hovered and mode 0 not even when hovered, while mode -1
  // follows the hover.
  for (const Case c : {Case{1, false, true}, Case{0, true, false}, Case{-1, false, false},
                       Case{-1, true, true}})
    EXPECT_EQ(LinkUnderlined(c.mode, c.over), c.underlined) << c.mode << c.over;
}

TEST(HyperlinkTest, TargetIsTheTextWithoutAnAddress) {
  EXPECT_EQ(LinkTarget("", "http://text.example/"), "http://text.example/");
  EXPECT_EQ(LinkTarget("https://set.example/", "Click here."), "https://set.example/");
}

// The width drops from 200 to 80. Right alignment keeps the right edge at 300, so x is 300 - 80 =
// 220. Centring keeps the middle at 200, so x is 160. The last flag centres height 16 within 30,
// so y is 50 + 7 = 57.
TEST(HyperlinkTest, FittingKeepsTheAlignedEdge) {
  const LinkRect old{100, 50, 200, 30};
  EXPECT_EQ(FitLink(old, 80, 16, LinkAlign::Left, false), (LinkRect{100, 50, 80, 16}));
  EXPECT_EQ(FitLink(old, 80, 16, LinkAlign::Right, false), (LinkRect{220, 50, 80, 16}));
  EXPECT_EQ(FitLink(old, 80, 16, LinkAlign::Centre, true), (LinkRect{160, 57, 80, 16}));
}

TEST(HyperlinkTest, ErrorTextsByCode) {
  // Code 26 has a fixed text, trailing space included; a code without one, such as 4, is shown by
  // its number.
  EXPECT_EQ(LinkErrorText(26), "A sharing violation occurred. ");
  EXPECT_EQ(LinkErrorText(4), "Unknown Error (4) occurred.");
  // A link that does not open says why in this desktop's words.
  EXPECT_EQ(LinkFailureText("file:///etc/passwd", true),
            "Only web addresses (http:// or https://) are opened:\nfile:///etc/passwd");
  EXPECT_EQ(LinkFailureText("https://example.test/", false),
            "No web browser could be started to open\nhttps://example.test/");
}

TEST(HyperlinkTest, TrafficRowsTakeTheirAddressesFromTheProfile) {
  // Page 1 has ten rows and page 2 has eight, each page ending with the Purchase row.
  const auto first = TrafficRows(1);
  const auto second = TrafficRows(2);
  ASSERT_EQ(first.size(), 10u);
  ASSERT_EQ(second.size(), 8u);
  EXPECT_EQ(std::string(first.back().linkKey), "Purchase");
  EXPECT_EQ(std::string(second.back().linkKey), "Purchase");
  EXPECT_EQ(second[3].caption,
            "QuePasa.com: Advertising solutions for the Hispanic community.  Click here.");
  // A row's address is read from the links section under its link key: first[8] picks up the value
  // written under 411web. first[0], whose key has no entry, gets an empty address.
  platform::MemoryProfile profile;
  profile.WriteString(kLinksSection, "411web", "http://127.0.0.1:1/?partner=x");
  EXPECT_EQ(TrafficAddress(first[8], profile), "http://127.0.0.1:1/?partner=x");
  EXPECT_EQ(TrafficAddress(first[0], profile), "");
}

// The sandbox's fakes give every link of the program an address on 127.0.0.1 and serve a
// page there.
TEST(HyperlinkTest, TheFakesServeAPageForEveryLink) {
  // Starting the Links fake fills the profile's links section. Each address is then checked to lie
  // under the server's base and to answer 200 with an HTML page.
  const fakes::EngineFake* pages = fakes::FindEngineFake("Links");
  ASSERT_NE(pages, nullptr);
  platform::MemoryProfile profile;
  const auto running = fakes::StartEngineFakes({*pages}, profile);

  std::vector<std::string> keys = {kProductLinkKey, kMakerLinkKey, kMccLinkKey};
  for (const int page : {1, 2})
    for (const TrafficRow& row : TrafficRows(page)) keys.push_back(row.linkKey);
  const std::string base = running.front().server->BaseUrl();
  httplib::Client client(base);
  for (const std::string& key : keys) {
    const std::string address = profile.GetString(kLinksSection, key, "");
    // rfind at position 0 checks that the address begins with the base followed by a slash.
    ASSERT_EQ(address.rfind(base + "/", 0), 0u) << key << ": " << address;
    // Only the path after the base is requested, since the client is already bound to the base.
    const auto reply = client.Get(address.substr(base.size()));
    ASSERT_TRUE(reply) << key;
    EXPECT_EQ(reply->status, 200) << key << ": " << address;
    EXPECT_NE(reply->body.find("<html>"), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace halvory::ui
