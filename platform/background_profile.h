#pragma once
// A profile whose writes wait for no disk: each write is laid over what this object's reads
// see at once and made in the profile under it on a thread of its own, in the order given.
// A file profile's write takes a lock that another running copy may hold, reads the file
// and replaces it with a flush to the disk; given here, none of that is the caller's wait.
// Every write that waits when the thread comes to it is made with the others in one
// change (a file profile replaces its file once), so the writes a burst gives wait for
// about two replacements of the file however many they are. What the writes give other
// readers of the file (another running copy, another object) comes once they are made.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/profile.h"
#include "platform/wake.h"

namespace halvory::platform {

class BackgroundProfile : public Profile {
 public:
  // Writes are made in `under` (which any thread may read and write).
  explicit BackgroundProfile(std::shared_ptr<Profile> under);
  // Makes every write given, then ends its thread.
  ~BackgroundProfile() override;
  BackgroundProfile(const BackgroundProfile&) = delete;
  BackgroundProfile& operator=(const BackgroundProfile&) = delete;

  // What the profile under it holds with the writes not made yet laid over it.
  int GetInt(std::string_view section, std::string_view key, int def) const override;
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view def) const override;
  std::vector<std::string> Keys(std::string_view section) const override;
  // Each write is kept and returns at once: false only when a write made in the profile
  // under it, or a check of it, had failed before this one was given (its own failure is
  // told as that profile tells it, when it is made, and answers the writes given after).
  bool WriteInt(std::string_view section, std::string_view key, int value) override;
  bool WriteString(std::string_view section, std::string_view key, std::string_view value) override;
  bool WriteStrings(std::string_view section, const KeyValues& values) override;
  bool DeleteKey(std::string_view section, std::string_view key) override;
  bool DeleteSection(std::string_view section) override;
  // `change` is run now on the section as the reads see it, which see its result from now
  // on, and again on the thread on what the profile under it holds then, as that profile
  // runs it: it must own what it reads, and not use this profile.
  bool ChangeSection(std::string_view section,
                     const std::function<void(KeyValues& keys)>& change) override;
  // The profile under it's, at once.
  bool CheckWritable() override;
  std::string WriteFailure() const override;
  // The writes given from now on wait for the next Flush (or the end).
  void HoldWrites() override;
  // Makes the writes held, and waits until every write given so far is made.
  void Flush() override;

 private:
  // A write given and not made yet: its section as the reads see it after it, and its
  // change of what the profile under it holds then.
  struct Pending {
    std::string section;
    std::function<void(KeyValues& keys)> seen;  // the section's keys as the write leaves them
    std::function<void(KeyValues& keys)> change;
  };
  // The section's keys with the writes not made yet laid over them; under `mutex_`.
  KeyValues SectionNow(std::string_view section) const;
  bool HasPending(std::string_view section) const;
  bool Give(std::string section, std::function<void(KeyValues& keys)> seen,
            std::function<void(KeyValues& keys)> change);
  // A write whose change is the same on the keys the reads see and on those under it.
  bool Give(std::string section, const std::function<void(KeyValues& keys)>& change);
  void Work();
  // How long a wait lasts before it looks again (a wake ends it at once).
  static constexpr std::chrono::milliseconds kIdleWait{1000};

  std::shared_ptr<Profile> under_;
  mutable std::mutex mutex_;
  // A write was given, or the end; a write was made. A condition variable's signal may wait
  // for the thread it woke before to run: a write given would wait for the writer.
  Wake given_;
  Wake made_;
  std::deque<Pending> pending_;  // the first ones are being made
  bool failed_ = false;          // a write made, or a check, failed in the profile under it
  bool held_ = false;            // writes wait for the next Flush
  bool ending_ = false;
  std::thread thread_;
};

// The profile of the desktop program: the file at `path`, written on a thread of its own.
std::shared_ptr<Profile> ProgramProfile(const std::string& path);

}  // namespace halvory::platform
