// The Yahoo web-services license key: where it is read from, how it is decoded, and that
// it is decoded once.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/fakes/license_scrambler.h"
#include "adapters/webservice/yahoo_license.h"
#include "engine/tests/test_support.h"

namespace halvory {
namespace {

using testing::FakeItem;
using testing::ScopedProfile;

std::string Scrambled(std::string_view key) {
  return fakes::Scrambler(kLicenseScrambleKey, kLicenseScrambleRounds).Encode(key);
}

TEST(YahooLicense, DecodesUpToTheFirstZeroByte) {
  EXPECT_EQ(DecodeLicenseKey(Scrambled("AB12-license")), "AB12-license");
  EXPECT_EQ(DecodeLicenseKey(Scrambled(std::string("key\0padding", 11))), "key");
  EXPECT_EQ(DecodeLicenseKey(Scrambled(std::string("\0rest", 5))), "");
  EXPECT_EQ(DecodeLicenseKey(""), "");
  // A key typed as plain text is not taken as it stands.
  EXPECT_NE(DecodeLicenseKey("AB12CD34"), "AB12CD34");
}

TEST(YahooLicense, TakesTheUserKeyElseTheToolsKey) {
  struct Case {
    std::optional<std::string> apiKey;    // Settings/APIKey
    std::optional<std::string> toolsKey;  // EngineTools/BumpYahoo.licenseKey
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"user-key", "tools-key", "user-key"},
      {"user-key", std::nullopt, "user-key"},
      {std::nullopt, "tools-key", "tools-key"},
      {"", "tools-key", "tools-key"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedProfile profile;
    if (c.apiKey) profile->WriteString("Settings", "APIKey", Scrambled(*c.apiKey));
    if (c.toolsKey)
      profile->WriteString("EngineTools", "BumpYahoo.licenseKey", Scrambled(*c.toolsKey));
    FakeItem item;
    LicenseKeyOnce license;
    EXPECT_EQ(license.Get(item), c.expected)
        << c.apiKey.value_or("-") << " / " << c.toolsKey.value_or("-");
    EXPECT_EQ(item.status, c.expected ? "untouched"
                                      : "Error: Missing setting EngineTools/BumpYahoo.licenseKey.");
  }
}

// A key that does not unscramble to printable text is never given out: the item says the
// key is not valid and which setting holds it. A key typed as it was handed out, without
// its scrambling, is one such.
TEST(YahooLicense, AKeyThatIsNotPrintableTextIsNeverGivenOut) {
  struct Case {
    std::optional<std::string> apiKey;    // Settings/APIKey, as stored
    std::optional<std::string> toolsKey;  // EngineTools/BumpYahoo.licenseKey, as stored
    const char* status;
  };
  const Case cases[] = {
      {Scrambled("\x01\x7f\x1b[2Jkey"), Scrambled("tools-key"), kUserLicenseKeyNotValid},
      {Scrambled("ke\ty"), std::nullopt, kUserLicenseKeyNotValid},
      {Scrambled("key\xc3\xa9"), std::nullopt, kUserLicenseKeyNotValid},
      {Scrambled(std::string("\0key", 4)), std::nullopt, kUserLicenseKeyNotValid},
      {"AB12-license", std::nullopt, kUserLicenseKeyNotValid},
      {std::nullopt, Scrambled("tools\nkey"), kToolsLicenseKeyNotValid},
      {"", "C0FFEE", kToolsLicenseKeyNotValid},
  };
  for (const Case& c : cases) {
    ScopedProfile profile;
    if (c.apiKey) profile->WriteString("Settings", "APIKey", *c.apiKey);
    if (c.toolsKey) profile->WriteString("EngineTools", "BumpYahoo.licenseKey", *c.toolsKey);
    FakeItem item;
    LicenseKeyOnce license;
    EXPECT_EQ(license.Get(item), std::nullopt) << c.apiKey.value_or("-");
    EXPECT_EQ(item.status, c.status) << c.apiKey.value_or("-");
    // Nothing was kept: a good key set afterwards is taken.
    profile->WriteString("Settings", "APIKey", Scrambled("good key ~!"));
    EXPECT_EQ(license.Get(item), "good key ~!");
  }
}

TEST(YahooLicense, IsDecodedOnceAndKeptTillTheProcessEnds) {
  ScopedProfile profile;
  FakeItem item;
  LicenseKeyOnce license;
  EXPECT_EQ(license.Get(item), std::nullopt);  // nothing kept while nothing is set

  profile->WriteString("EngineTools", "BumpYahoo.licenseKey", Scrambled("first"));
  EXPECT_EQ(license.Get(item), "first");
  profile->WriteString("Settings", "APIKey", Scrambled("second"));
  profile->DeleteKey("EngineTools", "BumpYahoo.licenseKey");
  item.status = "untouched";
  EXPECT_EQ(license.Get(item), "first");
  EXPECT_EQ(item.status, "untouched");
}

}  // namespace
}  // namespace halvory
