#pragma once
// What a view keeps of the texts it draws (their cuts, their laid-out lines), bounded: at most
// a given number of entries, and when one more comes the one used least recently goes. What
// a paint draws is used by it, so the labels on screen are the last to go however many new
// ones are made beside them, where a store started over whole when full drops them too.

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace halvory::ui {

template <class Value>
class RecentlyUsed {
 public:
  // Keeps at most `most` entries (1 at least).
  explicit RecentlyUsed(size_t most) : most_(most < 1 ? 1 : most) {}
  RecentlyUsed(const RecentlyUsed&) = delete;
  RecentlyUsed& operator=(const RecentlyUsed&) = delete;

  // What is kept for `key`, now the most recently used; null when nothing is.
  Value* Find(std::string_view key) {
    const auto found = where_.find(key);
    if (found == where_.end()) return nullptr;
    order_.splice(order_.begin(), order_, found->second);
    return &found->second->second;
  }
  // `value` kept for `key`, in place of what was kept for it, as the most recently used;
  // the least recently used entry goes when there are more than the most.
  Value& Keep(std::string key, Value value) {
    if (const auto found = where_.find(key); found != where_.end()) {
      const auto entry = found->second;
      where_.erase(found);
      order_.erase(entry);
    }
    order_.emplace_front(std::move(key), std::move(value));
    where_.emplace(order_.front().first, order_.begin());
    if (order_.size() > most_) {
      where_.erase(order_.back().first);
      order_.pop_back();
    }
    return order_.front().second;
  }
  void Clear() {
    where_.clear();
    order_.clear();
  }
  size_t Size() const { return order_.size(); }

 private:
  using Entries = std::list<std::pair<std::string, Value>>;
  size_t most_;
  Entries order_;  // the most recently used first
  // Each entry by a view of its own key.
  std::unordered_map<std::string_view, typename Entries::iterator> where_;
};

}  // namespace halvory::ui
