/*
 * Turns a scrambled license key back into text and keeps the first good one for the rest of the
 * process. LicenseKeyOnce::Get reads the user's Settings/APIKey or else the engine's secret,
 * decodes it, checks that it is printable, and caches it while holding its mutex. YahooLicenseKey
 * shares one static instance among all callers.
 */
#include "adapters/webservice/yahoo_license.h"

#include <algorithm>
#include <utility>

#include "adapters/webservice/stream_xor.h"
#include "engine/engine_names.h"
#include "engine/request_owner.h"
#include "platform/profile.h"

namespace halvory {

std::string DecodeLicenseKey(std::string_view scrambled) {
  CStreamXOR256 decoder(kLicenseScrambleKey, kLicenseScrambleRounds);
  std::string key = decoder.Decode(scrambled);
  // Cuts the text at the first zero byte; a decoded key without one keeps its full length.
  key.resize(key.find('\0') == std::string::npos ? key.size() : key.find('\0'));
  return key;
}

namespace {

bool PrintableText(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

}  // namespace

std::optional<std::string> LicenseKeyOnce::Get(RequestOwner& item) {
  std::lock_guard lock(mutex_);
  if (!key_.empty()) return key_;
  std::string scrambled = platform::AppProfile().GetString("Settings", "APIKey", "");
  // Where the key came from decides which of the two error texts the item shows below.
  const bool entered = !scrambled.empty();
  if (!entered) {
    std::optional<std::string> fromTools = EngineSecret(item, *FindEngine(500), "licenseKey");
    if (!fromTools) return std::nullopt;
    scrambled = std::move(*fromTools);
  }
  std::string key = DecodeLicenseKey(scrambled);
  if (!PrintableText(key)) {
    item.SetStatusText(entered ? kUserLicenseKeyNotValid : kToolsLicenseKeyNotValid);
    return std::nullopt;
  }
  key_ = std::move(key);
  return key_;
}

std::optional<std::string> YahooLicenseKey(RequestOwner& item) {
  static LicenseKeyOnce once;
  return once.Get(item);
}

}  // namespace halvory
