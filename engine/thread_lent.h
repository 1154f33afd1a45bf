#pragma once
// An object a thread keeps for its life and lends to one user at a time, so that what it
// holds (memory grown for earlier replies, open connections) serves the thread's next
// user instead of being made again. The kept object is made at its first lending. A user
// that asks while it is lent (a nested use on the same thread: a reply parser that sends
// a request) gets a fresh object of its own, let go when its lease ends. When the kept
// one comes back, the lender's keep rule readies it for the next user and says whether it
// stays; one that does not is let go, and the next lending makes a new one.
//
//   thread_local ThreadLent<Tree> keptTree{[](Tree& tree) { return tree.Bytes() <= kMost; }};
//   ThreadLent<Tree>::Lease tree = keptTree.Lend();  // given back when `tree` ends

#include <memory>

namespace halvory {

template <typename T>
class ThreadLent {
 public:
  // Readies a kept object given back for the next user; false lets it go.
  using KeepRule = bool (*)(T&);

  constexpr explicit ThreadLent(KeepRule keep = nullptr) : keep_(keep) {}
  ThreadLent(const ThreadLent&) = delete;
  ThreadLent& operator=(const ThreadLent&) = delete;

  // One use of the object: the thread's kept one, or a fresh one while that is lent.
  class Lease {
   public:
    ~Lease() { GiveBack(); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    T& operator*() const { return *object_; }
    T* operator->() const { return object_; }

    // Ends the lease now rather than at the end of its scope (for a user that must know
    // the object gone before it goes on); the lease holds nothing after it.
    void GiveBack() {
      if (lender_) lender_->TakeBack();
      lender_ = nullptr;
      own_.reset();
      object_ = nullptr;
    }

   private:
    friend class ThreadLent;
    explicit Lease(ThreadLent& lender) : lender_(&lender), object_(lender.kept_.get()) {}
    explicit Lease(std::unique_ptr<T> own) : object_(own.get()), own_(std::move(own)) {}

    ThreadLent* lender_ = nullptr;  // null for a fresh object
    T* object_;
    std::unique_ptr<T> own_;
  };

  Lease Lend() {
    if (lent_) return Lease(std::make_unique<T>());
    if (!kept_) kept_ = std::make_unique<T>();
    lent_ = true;
    return Lease(*this);
  }

 private:
  void TakeBack() {
    lent_ = false;
    if (keep_ && !keep_(*kept_)) kept_.reset();
  }

  KeepRule keep_;
  std::unique_ptr<T> kept_;
  bool lent_ = false;
};

}  // namespace halvory
