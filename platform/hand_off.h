#pragma once
// A list that any thread hands values to without ever waiting for another, and that one
// holder at a time takes whole, oldest first. A thread that finds a lock held by a thread
// running far below it (a background worker waiting for a core) hands its value over here
// and goes on; the lock's next holder takes what was handed over into what the lock
// guards.
//
// A give makes its node first (the only step that may fail) and links it in with one
// compare-and-exchange; a take unlinks every node with one exchange and turns them into
// the order they were given in. Nodes are never taken one by one from the shared end, so
// a node's address coming back cannot confuse a give.

#include <atomic>
#include <cstddef>
#include <utility>

namespace halvory::platform {

template <class T>
class HandOff {
  struct Node {
    T value;
    Node* next;
  };

 public:
  // Values taken from the hand-off (or made here), oldest first, owned until popped.
  class Chain {
   public:
    Chain() = default;
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    Chain(Chain&& other) noexcept { Swap(other); }
    Chain& operator=(Chain&& other) noexcept {
      Chain gone(std::move(other));
      Swap(gone);
      return *this;
    }
    ~Chain() {
      while (head_) PopFront();
    }

    bool empty() const { return head_ == nullptr; }
    std::size_t size() const { return size_; }
    T& front() { return head_->value; }
    void PopFront() noexcept {
      Node* node = head_;
      head_ = node->next;
      if (!head_) tail_ = nullptr;
      --size_;
      delete node;
    }
    // Appends `value`; when its node cannot be made, `value` is left as it was and the
    // failure goes to the caller.
    void PushBack(T&& value) {
      Node* node = new Node{std::move(value), nullptr};
      Link(node, node, 1);
    }
    // Appends every value of `other` after these, leaving it empty; takes no memory.
    void Splice(Chain&& other) noexcept {
      if (!other.head_) return;
      Link(other.head_, other.tail_, other.size_);
      other.head_ = other.tail_ = nullptr;
      other.size_ = 0;
    }

   private:
    friend class HandOff;
    // Appends the `count` linked nodes from `first` to `last`.
    void Link(Node* first, Node* last, std::size_t count) noexcept {
      if (tail_) {
        tail_->next = first;
      } else {
        head_ = first;
      }
      tail_ = last;
      size_ += count;
    }
    void Swap(Chain& other) noexcept {
      std::swap(head_, other.head_);
      std::swap(tail_, other.tail_);
      std::swap(size_, other.size_);
    }
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    std::size_t size_ = 0;
  };

  HandOff() = default;
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;
  ~HandOff() { Take(); }

  // Hands `value` over without waiting for any thread. When its node cannot be made,
  // `value` is left as it was and the failure goes to the caller; nothing is handed over.
  void Give(T&& value) {
    Node* node = new Node{std::move(value), top_.load()};
    while (!top_.compare_exchange_weak(node->next, node)) {
    }
  }

  // Takes every value given so far, oldest first; takes no memory.
  Chain Take() noexcept {
    Chain taken;
    Node* node = top_.exchange(nullptr);
    if (node) taken.tail_ = node;
    // The nodes come newest first: each is turned to point at the one given after it.
    while (node) {
      Node* older = node->next;
      node->next = taken.head_;
      taken.head_ = node;
      ++taken.size_;
      node = older;
    }
    return taken;
  }

  // Whether a value waits to be taken.
  bool empty() const { return top_.load() == nullptr; }

 private:
  std::atomic<Node*> top_{nullptr};  // the newest node given
};

}  // namespace halvory::platform
