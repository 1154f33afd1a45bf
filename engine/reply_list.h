#pragma once
// What a reader collects from one reply, such as the listings of a landscape: a list of
// entries and the texts they point into, held together and let go together.
//
// A reply at the size limit may list tens of thousands of elements. Were the list and a
// text of each entry taken from the heap one by one, their room would stay, once freed, at
// the top of the worker's heap, where no return of free memory reaches it (see
// platform::OwnMappingAllocator): every worker kept megabytes after one large reply. Here
// the list and its texts grow in blocks that double; the small first ones come from the
// heap and every block from kOwnMappingFrom on has a mapping of its own that goes back to
// the system when the list ends or is cleared. So the heap holds some hundred kilobytes of
// a list at most, whatever the reply.
//
//   ReplyList<Position> positions;
//   positions.push_back({rank, bid, positions.Keep(element.Attribute("url"))});
//
// A reply's texts stay reply texts (see engine/reply_text.h): an entry holds views of them.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/reply_text.h"
#include "platform/heap.h"

namespace halvory {

template <class Entry>
class ReplyList {
 public:
  using Entries = std::vector<Entry, platform::OwnMappingAllocator<Entry>>;

  ReplyList() = default;
  ReplyList(const ReplyList&) = delete;
  ReplyList& operator=(const ReplyList&) = delete;

  // A copy of `text` that stays as long as the list's entries do (until clear()).
  std::string_view Keep(std::string_view text) {
    if (text.empty()) return {};
    if (texts_.empty() || texts_.back().size() - used_ < text.size()) {
      const std::size_t last = texts_.empty() ? kFirstTextBlock / 2 : texts_.back().size();
      texts_.emplace_back();
      texts_.back().Reset(std::max(std::min(last * 2, kLargestTextBlock), text.size()));
      used_ = 0;
    }
    char* at = texts_.back().get() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
  }
  // The same of a reply's text, which stays one.
  ReplyTextView Keep(ReplyTextView text) { return ReplyTextView(Keep(text.View())); }

  void push_back(const Entry& entry) { entries_.push_back(entry); }
  // Lets go of every entry and every text, and of the memory they took.
  void clear() {
    Entries().swap(entries_);
    std::vector<platform::OwnMappedArray<char>>().swap(texts_);
    used_ = 0;
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Entry& operator[](std::size_t index) const { return entries_[index]; }
  typename Entries::const_iterator begin() const { return entries_.begin(); }
  typename Entries::const_iterator end() const { return entries_.end(); }

 private:
  static constexpr std::size_t kFirstTextBlock = 4096;
  static constexpr std::size_t kLargestTextBlock = std::size_t{1} << 20;

  Entries entries_;
  std::vector<platform::OwnMappedArray<char>> texts_;
  std::size_t used_ = 0;  // bytes of the last text block in use
};

}  // namespace halvory
