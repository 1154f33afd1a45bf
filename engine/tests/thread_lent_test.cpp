#include "engine/thread_lent.h"

#include <gtest/gtest.h>

#include <thread>

namespace halvory {
namespace {

// Counts how many of it live, and holds a size the keep rule looks at.
struct Counted {
  static inline int alive = 0;
  Counted() { ++alive; }
  ~Counted() { --alive; }
  int size = 0;
  int uses = 0;
};

// Keeps an object of size 10 at most, emptied of its size.
bool KeepSmall(Counted& object) {
  if (object.size > 10) return false;
  object.size = 0;
  return true;
}

thread_local ThreadLent<Counted> lender{KeepSmall};

TEST(ThreadLent, TheThreadsObjectServesEachUserInTurnAndANestedUseGetsAFreshOne) {
  const Counted* kept = nullptr;
  {
    ThreadLent<Counted>::Lease outer = lender.Lend();
    const int before = Counted::alive;
    kept = &*outer;
    outer->uses = 1;
    outer->size = 5;
    {
      ThreadLent<Counted>::Lease nested = lender.Lend();
      EXPECT_NE(&*nested, kept);
      EXPECT_EQ(nested->uses, 0);
      EXPECT_EQ(Counted::alive, before + 1);
    }
    EXPECT_EQ(Counted::alive, before);  // the nested one is let go, the lent one stays
  }
  ThreadLent<Counted>::Lease next = lender.Lend();
  EXPECT_EQ(&*next, kept);
  EXPECT_EQ(next->uses, 1);
  EXPECT_EQ(next->size, 0);  // readied by the keep rule
  // Another thread has an object of its own, let go when the thread ends.
  const int before = Counted::alive;
  std::thread([&] {
    ThreadLent<Counted>::Lease other = lender.Lend();
    EXPECT_NE(&*other, kept);
  }).join();
  EXPECT_EQ(Counted::alive, before);
}

TEST(ThreadLent, AnObjectTheKeepRuleRefusesIsLetGoAndMadeAgain) {
  ThreadLent<Counted> own{KeepSmall};
  const int before = Counted::alive;
  ThreadLent<Counted>::Lease grown = own.Lend();
  grown->uses = 1;
  grown->size = 11;
  grown.GiveBack();
  EXPECT_EQ(Counted::alive, before);
  ThreadLent<Counted>::Lease fresh = own.Lend();
  EXPECT_EQ(fresh->uses, 0);
  EXPECT_EQ(Counted::alive, before + 1);
}

}  // namespace
}  // namespace halvory
