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

// Holds 100 bytes of room and fills what its last use filled.
struct Room {
  std::size_t held = 100;
  std::size_t used = 0;
};

// Keeps 10 bytes always, more while work waits (see KeepsRoom).
bool KeepRoom(Room& room) {
  return KeepsRoom(room.held, room.used, 10);
}

TEST(ThreadLent, LargeRoomIsKeptWhileWorkWaitsAndGivenBackWhenTheThreadRunsOutOfWork) {
  static bool waits = false;
  threadWork = {[](const void*) { return waits; }, nullptr};
  struct Case {
    const char* what;
    bool waits;
    std::size_t used;  // of the 100 bytes held
    bool kept;
  };
  const Case cases[] = {
      {"a large reply while work waits", true, 100, true},
      {"a reply of a quarter of the room while work waits", true, 25, true},
      {"a small reply after a large one", true, 24, false},
      {"a large reply with no work waiting", false, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThreadLent<Room> lender{KeepRoom};
    {
      ThreadLent<Room>::Lease room = lender.Lend();
      room->used = c.used;
      waits = c.waits;
    }
    ThreadLent<Room>::Lease again = lender.Lend();
    EXPECT_EQ(again->used == c.used, c.kept);
  }

  // Kept while work waited, then trimmed when it ran out; a lent object stays with its user.
  ThreadLent<Room> idle{KeepRoom};
  ThreadLent<Room> busy{KeepRoom};
  waits = true;
  idle.Lend()->used = 100;
  ThreadLent<Room>::Lease inUse = busy.Lend();
  inUse->used = 100;
  waits = false;
  TrimThreadLent();
  EXPECT_EQ(idle.Lend()->used, 0u);
  EXPECT_EQ(inUse->used, 100u);
  threadWork = {};
}

}  // namespace
}  // namespace halvory
