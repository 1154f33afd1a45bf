#pragma once
// The application profile: sections of keys with int and string values, in place of
// the registry. Settings are read into plain values where they are used; nothing of
// the GUI toolkit is involved, so any thread may read.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvory::platform {

class Profile {
 public:
  virtual ~Profile() = default;

  virtual int GetInt(std::string_view section, std::string_view key, int def) const = 0;
  virtual std::string GetString(std::string_view section, std::string_view key,
                                std::string_view def) const = 0;
  // Each write changes one key; false when it could not be stored.
  virtual bool WriteInt(std::string_view section, std::string_view key, int value) = 0;
  virtual bool WriteString(std::string_view section, std::string_view key,
                           std::string_view value) = 0;
  virtual bool DeleteKey(std::string_view section, std::string_view key) = 0;
  virtual bool DeleteSection(std::string_view section) = 0;
  // Key names of a section, in name order.
  virtual std::vector<std::string> Keys(std::string_view section) const = 0;

  using KeyValues = std::vector<std::pair<std::string, std::string>>;
  // Several keys of one section (key, value) in one change: a file profile replaces its
  // file once. Here they are written one by one. False when some could not be stored.
  virtual bool WriteStrings(std::string_view section, const KeyValues& values);
  // Replaces the keys of one section with what `change` makes of them, in one change
  // that no other writer of the profile comes between (a file profile re-reads its file
  // under its lock). `change` gets the section's keys in name order. False when the
  // result could not be stored.
  virtual bool ChangeSection(std::string_view section,
                             const std::function<void(KeyValues& keys)>& change) = 0;
  // A change of one section, as ChangeSection takes it.
  struct SectionChange {
    std::string section;
    std::function<void(KeyValues& keys)> change;
  };
  // Several sections' changes in one change, made in their order, each on the section as
  // the ones before it left it: a file profile replaces its file once. Here they are made
  // one by one. False when some could not be stored.
  virtual bool ChangeSections(const std::vector<SectionChange>& changes);
  // Tries what a write needs without changing anything; false when a write would fail
  // (the failure is then told as a write's is).
  virtual bool CheckWritable() { return true; }
  // The first write of this profile that failed, with the file and the system's reason;
  // empty while none has.
  virtual std::string WriteFailure() const { return {}; }
  // Writes given from now on wait for the next Flush, which makes them together: a close
  // that writes many settings and then waits for them (here each is made as it is given).
  virtual void HoldWrites() {}
  // Waits until every write given so far is made (here each is made as it is given).
  virtual void Flush() {}
};

// Kept in memory only; for tests.
class MemoryProfile : public Profile {
 public:
  int GetInt(std::string_view section, std::string_view key, int def) const override;
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view def) const override;
  bool WriteInt(std::string_view section, std::string_view key, int value) override;
  bool WriteString(std::string_view section, std::string_view key, std::string_view value) override;
  bool DeleteKey(std::string_view section, std::string_view key) override;
  bool DeleteSection(std::string_view section) override;
  std::vector<std::string> Keys(std::string_view section) const override;
  bool ChangeSection(std::string_view section,
                     const std::function<void(KeyValues& keys)>& change) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> data_;
};

// One INI-style file, mode 0600. Every write re-reads the file, makes its change (a key, a
// section's keys, or the changes of several sections) and replaces the file once (temporary
// file + rename) under a cross-process lock (flock on "<path>.lock"), so running copies
// never lose each other's keys. Reads see the file as last loaded, reloaded when it
// changes: at once after a write of any running copy (within 100 ms when that write was
// the file's first), within about 100 ms after any other change (an edit by hand). A read
// between changes touches no file. Names and values may hold any bytes. A file that is not
// a profile reads as empty; the next write keeps it as "<path>.corrupt". Section and key
// names are case-sensitive. The first write that fails (a path that names a folder, a
// read-only file system) is told (WriteFailure, TakeProfileWriteFailure); the later ones
// are not.
class FileProfile : public Profile {
 public:
  explicit FileProfile(std::string path);
  ~FileProfile() override;

  const std::string& path() const { return path_; }

  int GetInt(std::string_view section, std::string_view key, int def) const override;
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view def) const override;
  bool WriteInt(std::string_view section, std::string_view key, int value) override;
  bool WriteString(std::string_view section, std::string_view key, std::string_view value) override;
  bool DeleteKey(std::string_view section, std::string_view key) override;
  bool DeleteSection(std::string_view section) override;
  std::vector<std::string> Keys(std::string_view section) const override;
  bool WriteStrings(std::string_view section, const KeyValues& values) override;
  bool ChangeSection(std::string_view section,
                     const std::function<void(KeyValues& keys)>& change) override;
  bool ChangeSections(const std::vector<SectionChange>& changes) override;
  // Takes the lock file, reads the file and makes a new file beside it, and keeps nothing.
  bool CheckWritable() override;
  std::string WriteFailure() const override;

 private:
  struct State;
  std::string path_;
  std::unique_ptr<State> state_;
};

// The last problem a profile file reported (a file that is not a profile), once: empty
// when nothing new was reported. Any thread; the program shows it in its status bar.
std::string TakeProfileWarning();
// The first failed write of a profile (its WriteFailure), once: empty when none is new.
// Any thread; the program shows it in a box. Each FileProfile reports only its first
// failure, on standard error and here; the program goes on without storing the change.
std::string TakeProfileWriteFailure();

// $XDG_CONFIG_HOME (else ~/.config) / "Kestlow Engineering" / "Halvory Zavi" / "profile.ini"
std::string DefaultProfilePath();

// The program's profile. Until one is installed, a FileProfile at DefaultProfilePath().
Profile& AppProfile();
// Installs a profile (tests install a MemoryProfile); returns the previous one, which
// references from AppProfile() still point to: install before other threads start, or
// keep the previous one alive while they may use it. nullptr brings back the default.
std::shared_ptr<Profile> SetAppProfile(std::shared_ptr<Profile> profile);

}  // namespace halvory::platform
