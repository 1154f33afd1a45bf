// Fuzz target of the bid document reader: any input either fails with one of the two
// load messages or reads into items that write and read back to the same bytes, and that
// can be started and ticked.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "engine/halvory_doc.h"
#include "platform/named.h"
#include "platform/profile.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "bump_record_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Named objects of this run only, and no user profile.
  halvory::platform::EnterOwnNamespace("fuzz");
  halvory::platform::SetAppProfile(std::make_shared<halvory::platform::MemoryProfile>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvory;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  BumpList items;
  std::string error;
  if (!ReadBidList(bytes, items, error)) {
    if (error != kUnexpectedFileFormat && error != kFailedToOpenDocument)
      Fail("a load failed with another message");
    if (!items.empty()) Fail("a failed load changed the list");
    return 0;
  }
  std::string written = WriteBidList(items);
  BumpList again;
  if (!ReadBidList(written, again, error)) Fail("what was written does not read");
  if (again.size() != items.size()) Fail("items were lost on the way back");
  if (WriteBidList(again) != written) Fail("what was written reads back differently");
  // Every item read can be started and ticked: the countdowns are computed from the
  // numbers it holds, whatever the file gave.
  for (const std::shared_ptr<Bump>& item : again) {
    item->ArmWatchdog();
    item->StartDelayCountdown();
    item->TickAutomationCountdown();
    item->ResetAutomationCountdown();
    item->TickWatchdog();
    const BumpSnapshot snapshot = item->Snapshot();
    constexpr int kLongest = kMaxPrimaryHours * 60 + kMaxScheduleMinutes;
    if (snapshot.automationCountdown < 0 || snapshot.automationCountdown > kLongest ||
        snapshot.watchdogCountdown < 0 || snapshot.watchdogCountdown > kLongest)
      Fail("a countdown left the range of its setting");
  }
  return 0;
}
