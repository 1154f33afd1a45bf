#pragma once
// The license key every Yahoo web-services request carries. The program holds none: it is
// Settings/APIKey when the user entered one, else EngineTools/BumpYahoo.licenseKey, both
// kept scrambled and turned back into text once per process.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace halvory {

class RequestOwner;

// The key text and round count the license key is scrambled with.
inline constexpr char kLicenseScrambleKey[] = "MoonRiverSlowly";
inline constexpr int kLicenseScrambleRounds = 9;

// The decoded bytes of a scrambled key up to the first zero byte.
std::string DecodeLicenseKey(std::string_view scrambled);

// What the item shows when the key it would send does not unscramble to printable text
// (one or more characters from ' ' to '~'): the key the user entered, or the one of the
// engine's settings.
inline constexpr char kUserLicenseKeyNotValid[] =
    "Error: The API key is not valid. It is set with Tools > API Key.";
inline constexpr char kToolsLicenseKeyNotValid[] =
    "Error: The API key is not valid. It is set in EngineTools/BumpYahoo.licenseKey.";

// Decodes the key on the first call that finds one set and keeps it from then on, so a
// changed setting takes effect after a restart. With neither setting the item shows
// "Error: Missing setting EngineTools/BumpYahoo.licenseKey." and nothing is kept; a key
// that is not printable text is never given out (nor kept), and the item says which
// setting holds it.
class LicenseKeyOnce {
 public:
  std::optional<std::string> Get(RequestOwner& item);

 private:
  std::mutex mutex_;
  std::string key_;
};

// The process's license key, as LicenseKeyOnce::Get.
std::optional<std::string> YahooLicenseKey(RequestOwner& item);

}  // namespace halvory
