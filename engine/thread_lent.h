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
//
// A keep rule may keep more while more work waits for the thread (ThreadWorkWaits): a
// worker that checks item after item keeps what a large reply grew for the next item, and
// once no item waits it readies every kept object of the thread again (TrimThreadLent), so
// an idle worker holds no more than its rules keep for small replies.

#include <cstddef>
#include <memory>

namespace halvory {

// What tells whether more work waits for the calling thread: a worker thread names its
// queue; other threads name nothing, and no work waits for them.
struct ThreadWork {
  bool (*waits)(const void* source) = nullptr;
  const void* source = nullptr;
};
inline thread_local ThreadWork threadWork;

inline bool ThreadWorkWaits() {
  return threadWork.waits != nullptr && threadWork.waits(threadWork.source);
}

// The lenders of one thread, so that the thread can ready what they keep at once.
class ThreadLentBase {
 public:
  // Runs the keep rule of every lender of the calling thread on the object it keeps and
  // does not lend now: a thread whose work has run out gives back what its rules keep only
  // while work waits.
  static void TrimThreadLent() {
    for (ThreadLentBase* lender = first_; lender; lender = lender->next_) lender->Trim();
  }

 protected:
  ThreadLentBase() = default;
  ~ThreadLentBase() { Leave(); }
  ThreadLentBase(const ThreadLentBase&) = delete;
  ThreadLentBase& operator=(const ThreadLentBase&) = delete;

  // Joins the calling thread's lenders (once).
  void Enlist() {
    if (enlisted_) return;
    next_ = first_;
    first_ = this;
    enlisted_ = true;
  }
  virtual void Trim() = 0;

 private:
  void Leave() {
    if (!enlisted_) return;
    for (ThreadLentBase** at = &first_; *at; at = &(*at)->next_) {
      if (*at == this) {
        *at = next_;
        break;
      }
    }
    enlisted_ = false;
  }

  static inline thread_local ThreadLentBase* first_ = nullptr;
  ThreadLentBase* next_ = nullptr;
  bool enlisted_ = false;
};

inline void TrimThreadLent() {
  ThreadLentBase::TrimThreadLent();
}

// A keep rule's measure of room: whether an object that holds `held` bytes, of which its
// last use filled `used`, keeps them. Up to `usual` bytes always; more only while work
// waits for the thread and the last use filled a quarter of them at least, so that a run
// of large replies reuses its room and a small reply after them gives it back.
inline bool KeepsRoom(std::size_t held, std::size_t used, std::size_t usual) {
  return held <= usual || (held / 4 <= used && ThreadWorkWaits());
}

template <typename T>
class ThreadLent final : public ThreadLentBase {
 public:
  // Readies a kept object given back for the next user; false lets it go.
  using KeepRule = bool (*)(T&);

  explicit ThreadLent(KeepRule keep = nullptr) : keep_(keep) {}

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
    Enlist();
    lent_ = true;
    return Lease(*this);
  }

 private:
  void TakeBack() {
    lent_ = false;
    if (keep_ && !keep_(*kept_)) kept_.reset();
  }
  void Trim() override {
    if (!lent_ && kept_ && keep_ && !keep_(*kept_)) kept_.reset();
  }

  KeepRule keep_;
  std::unique_ptr<T> kept_;
  bool lent_ = false;
};

}  // namespace halvory
