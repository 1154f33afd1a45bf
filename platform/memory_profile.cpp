/*
 * Keeps profile settings in memory as sections of key-value strings, each call holding mutex_ for
 * its whole run, and gives Profile batch writes that make one single-key call per entry. Every
 * MemoryProfile write returns true, and a read of a missing section or key returns the caller's
 * default.
 */
#include "platform/numbers.h"
#include "platform/profile.h"

namespace halvory::platform {

bool Profile::WriteStrings(std::string_view section, const KeyValues& values) {
  bool stored = true;
  // `&& stored` stands after the call so that a failed entry does not skip the rest; the result is
  // false when any entry failed.
  for (const auto& [key, value] : values) stored = WriteString(section, key, value) && stored;
  return stored;
}

bool Profile::ChangeSections(const std::vector<SectionChange>& changes) {
  bool stored = true;
  for (const SectionChange& c : changes) stored = ChangeSection(c.section, c.change) && stored;
  return stored;
}

int MemoryProfile::GetInt(std::string_view section, std::string_view key, int def) const {
  std::lock_guard lock(mutex_);
  auto s = data_.find(section);
  if (s == data_.end()) return def;
  auto k = s->second.find(key);
  // A stored value is parsed only when read, so a text that is no number gives what ParseInt makes
  // of it, not def.
  return k == s->second.end() ? def : ParseInt(k->second);
}

std::string MemoryProfile::GetString(std::string_view section, std::string_view key,
                                     std::string_view def) const {
  std::lock_guard lock(mutex_);
  auto s = data_.find(section);
  if (s == data_.end()) return std::string(def);
  auto k = s->second.find(key);
  return k == s->second.end() ? std::string(def) : k->second;
}

bool MemoryProfile::WriteInt(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

bool MemoryProfile::WriteString(std::string_view section, std::string_view key,
                                std::string_view value) {
  std::lock_guard lock(mutex_);
  // operator[] creates a missing section and key, so the write always adds or replaces.
  data_[std::string(section)][std::string(key)] = std::string(value);
  return true;
}

bool MemoryProfile::DeleteKey(std::string_view section, std::string_view key) {
  std::lock_guard lock(mutex_);
  auto s = data_.find(section);
  // Deleting from a missing section, or a key that is not there, is no error: true either way.
  if (s == data_.end()) return true;
  auto k = s->second.find(key);
  if (k != s->second.end()) s->second.erase(k);
  return true;
}

bool MemoryProfile::DeleteSection(std::string_view section) {
  std::lock_guard lock(mutex_);
  auto s = data_.find(section);
  if (s != data_.end()) data_.erase(s);
  return true;
}

bool MemoryProfile::ChangeSection(std::string_view section,
                                  const std::function<void(KeyValues& keys)>& change) {
  std::lock_guard lock(mutex_);
  // The section is copied into KeyValues, changed there and copied back, so keys the change drops
  // are gone, and a section left empty is erased. `change` runs with mutex_ held, so it must not
  // call this profile again.
  auto& stored = data_[std::string(section)];
  KeyValues keys(stored.begin(), stored.end());
  change(keys);
  stored.clear();
  for (auto& [key, value] : keys) stored[key] = std::move(value);
  if (stored.empty()) data_.erase(std::string(section));
  return true;
}

std::vector<std::string> MemoryProfile::Keys(std::string_view section) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> keys;
  auto s = data_.find(section);
  if (s != data_.end())
    for (const auto& [k, v] : s->second) keys.push_back(k);
  return keys;
}

}  // namespace halvory::platform
