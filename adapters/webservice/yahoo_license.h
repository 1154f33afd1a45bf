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

// Decodes the key on the first call that finds one set and keeps it from then on, so a
// changed setting takes effect after a restart. With neither setting the item shows
// "Error: Missing setting EngineTools/BumpYahoo.licenseKey." and nothing is kept.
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
