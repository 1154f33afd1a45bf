/*
 * Queues profile writes and makes them in another Profile on one worker thread, while reads answer
 * from that profile with the queued writes laid over it. Each queued entry holds `seen`, which
 * replays the write on the keys a read builds, and `change`, which the worker runs on the profile
 * under it. The worker takes every queued entry at once and passes them to ChangeSections in one
 * call. It then removes exactly that many entries from the front of the queue. New writes only
 * join at the back, so the front entries are still the ones it took. mutex_ guards the queue and
 * the flags; the worker calls the under profile outside it, reads inside it.
 */
#include "platform/background_profile.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "platform/numbers.h"

namespace halvory::platform {

// thread_ is the last member declared, so the queue, flags and wakes are already built when Work
// starts on the new thread.
BackgroundProfile::BackgroundProfile(std::shared_ptr<Profile> under)
    : under_(std::move(under)), thread_([this] { Work(); }) {}

BackgroundProfile::~BackgroundProfile() {
  {
    std::lock_guard lock(mutex_);
    // Work returns only once the queue is empty and this is set, so the join waits for every
    // queued write, held ones included.
    ending_ = true;
  }
  given_.WakeAll();
  thread_.join();
}

namespace {

// `change` as the writer runs it: one that throws is told and leaves the keys as they were,
// and the other writes made with it are made.
std::function<void(Profile::KeyValues&)> Guarded(std::function<void(Profile::KeyValues&)> change) {
  return [change = std::move(change)](Profile::KeyValues& keys) {
    // The copy lets a change that throws undo its half-made edits, so the other changes of the
    // same batch still go in.
    Profile::KeyValues before = keys;
    try {
      change(keys);
    } catch (const std::exception& e) {
      keys = std::move(before);
      std::fprintf(stderr, "halvory: a profile write failed: %s\n", e.what());
    } catch (...) {
      keys = std::move(before);
      std::fprintf(stderr, "halvory: a profile write failed\n");
    }
  };
}

}  // namespace

void BackgroundProfile::Work() {
  for (;;) {
    const std::uint32_t seen = given_.Seen();
    // Every write that waits is made at once, in one change of the profile under it.
    std::vector<SectionChange> changes;
    {
      std::lock_guard lock(mutex_);
      // Every write given is made before the end, held or not.
      if (pending_.empty() && ending_) return;
      // While held, nothing is taken and the loop only waits; the end overrides the hold.
      if (!held_ || ending_)
        for (const Pending& p : pending_) changes.push_back({p.section, Guarded(p.change)});
    }
    if (changes.empty()) {
      // The wait is bounded by kIdleWait, so the queue is looked at again within a second even
      // without a wake.
      given_.Wait(seen, kIdleWait);
      continue;
    }
    try {
      under_->ChangeSections(changes);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "halvory: a profile write failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "halvory: a profile write failed\n");
    }
    // A failure the under profile reports sticks: every later Give returns false.
    const bool failed = !under_->WriteFailure().empty();
    {
      std::lock_guard lock(mutex_);
      // Made: the profile under it serves what the writes laid over it.
      pending_.erase(pending_.begin(),
                     pending_.begin() + static_cast<std::ptrdiff_t>(changes.size()));
      failed_ = failed_ || failed;
    }
    made_.WakeAll();
  }
}

void BackgroundProfile::HoldWrites() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void BackgroundProfile::Flush() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  given_.WakeOne();
  // Returns only on an empty queue, so it also waits for writes other threads give meanwhile.
  for (;;) {
    const std::uint32_t seen = made_.Seen();
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) return;
    }
    made_.Wait(seen, kIdleWait);
  }
}

// The caller holds mutex_.
bool BackgroundProfile::HasPending(std::string_view section) const {
  return std::any_of(pending_.begin(), pending_.end(),
                     [&](const Pending& p) { return p.section == section; });
}

Profile::KeyValues BackgroundProfile::SectionNow(std::string_view section) const {
  KeyValues keys;
  // Each key is read back with GetString, so the overlay works on string values whatever the
  // write's type.
  for (std::string& key : under_->Keys(section)) {
    std::string value = under_->GetString(section, key, "");
    keys.emplace_back(std::move(key), std::move(value));
  }
  // Replays in queue order: after WriteString "a" then "b" on one key, reads see "b".
  for (const Pending& p : pending_)
    if (p.section == section) p.seen(keys);
  return keys;
}

std::string BackgroundProfile::GetString(std::string_view section, std::string_view key,
                                         std::string_view def) const {
  std::lock_guard lock(mutex_);
  // With nothing queued for the section, the read goes straight to the profile under it.
  if (!HasPending(section)) return under_->GetString(section, key, def);
  for (auto& [k, value] : SectionNow(section))
    if (k == key) return std::move(value);
  return std::string(def);
}

int BackgroundProfile::GetInt(std::string_view section, std::string_view key, int def) const {
  std::lock_guard lock(mutex_);
  if (!HasPending(section)) return under_->GetInt(section, key, def);
  for (const auto& [k, value] : SectionNow(section))
    if (k == key) return ParseInt(value);
  return def;
}

std::vector<std::string> BackgroundProfile::Keys(std::string_view section) const {
  std::lock_guard lock(mutex_);
  if (!HasPending(section)) return under_->Keys(section);
  std::vector<std::string> keys;
  for (auto& [key, value] : SectionNow(section)) keys.push_back(std::move(key));
  // Sorted, as a map-backed profile such as FileProfile lists its keys.
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool BackgroundProfile::Give(std::string section, std::function<void(KeyValues& keys)> seen,
                             std::function<void(KeyValues& keys)> change) {
  bool fine = false;
  {
    std::lock_guard lock(mutex_);
    // The answer is what was known when the write was given: its own failure comes later.
    fine = !failed_;
    pending_.push_back({std::move(section), std::move(seen), std::move(change)});
  }
  given_.WakeOne();
  return fine;
}

bool BackgroundProfile::Give(std::string section,
                             const std::function<void(KeyValues& keys)>& change) {
  // Setting and deleting keys give the same result on the read overlay and under it, so one
  // function serves as both.
  return Give(std::move(section), change, change);
}

namespace {

// Sets `key` to `value` in `keys`.
void Set(Profile::KeyValues& keys, const std::string& key, const std::string& value) {
  // Updates the first entry with this key, else appends one.
  for (auto& [k, v] : keys)
    if (k == key) {
      v = value;
      return;
    }
  keys.emplace_back(key, value);
}

}  // namespace

bool BackgroundProfile::WriteInt(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

bool BackgroundProfile::WriteString(std::string_view section, std::string_view key,
                                    std::string_view value) {
  return Give(std::string(section),
              [k = std::string(key), v = std::string(value)](KeyValues& keys) { Set(keys, k, v); });
}

bool BackgroundProfile::WriteStrings(std::string_view section, const KeyValues& values) {
  return Give(std::string(section), [values](KeyValues& keys) {
    for (const auto& [k, v] : values) Set(keys, k, v);
  });
}

bool BackgroundProfile::DeleteKey(std::string_view section, std::string_view key) {
  return Give(std::string(section), [k = std::string(key)](KeyValues& keys) {
    std::erase_if(keys, [&](const auto& e) { return e.first == k; });
  });
}

bool BackgroundProfile::DeleteSection(std::string_view section) {
  return Give(std::string(section), [](KeyValues& keys) { keys.clear(); });
}

bool BackgroundProfile::ChangeSection(std::string_view section,
                                      const std::function<void(KeyValues& keys)>& change) {
  std::string s(section);
  bool fine = false;
  {
    std::lock_guard lock(mutex_);
    fine = !failed_;
    // What the reads see from now on: the change run on the section as they see it now,
    // with no other write given in between.
    KeyValues after = SectionNow(s);
    // `change` runs here once on the read view, and again later on the worker. A change that adds
    // one to "count" at 3 makes reads see 4 now, while the worker adds one to whatever the file
    // then holds.
    change(after);
    // `seen` replaces the section with the stored result rather than running `change` again.
    pending_.push_back({s, [after](KeyValues& keys) { keys = after; }, change});
  }
  given_.WakeOne();
  return fine;
}

bool BackgroundProfile::CheckWritable() {
  const bool writable = under_->CheckWritable();
  if (!writable) {
    std::lock_guard lock(mutex_);
    // Recorded so that later writes return false before any write has failed.
    failed_ = true;
  }
  return writable;
}

std::string BackgroundProfile::WriteFailure() const {
  return under_->WriteFailure();
}

std::shared_ptr<Profile> ProgramProfile(const std::string& path) {
  // Each call makes a new file-backed profile with its own worker thread.
  return std::make_shared<BackgroundProfile>(std::make_shared<FileProfile>(path));
}

}  // namespace halvory::platform
