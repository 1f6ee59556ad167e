// PerThread: one object per host thread, made on the thread's first use and destroyed when
// the thread ends.
#include "runtime/core/per_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace gm3 {
namespace {

std::atomic<int> g_made{0};
std::atomic<int> g_destroyed{0};

struct Counted {
  Counted() { g_made.fetch_add(1); }
  ~Counted() { g_destroyed.fetch_add(1); }
  int value = 0;
};
struct OtherUse {};

TEST(PerThreadTest, EachThreadHasItsOwnObjectMadeOnFirstUseAndDestroyedAtItsEnd) {
  Counted& mine = PerThread<Counted>::get();  // this thread's may be an earlier test's
  mine.value = 7;
  EXPECT_EQ(&PerThread<Counted>::get(), &mine);  // the same object on every use
  g_made = 0;
  g_destroyed = 0;
  std::vector<Counted*> seen(4);
  std::vector<int> values(4, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([i, &seen, &values] {
      Counted& c = PerThread<Counted>::get();
      values[i] = c.value;  // a new object: nothing of another thread's
      c.value = 100 + i;
      seen[i] = &PerThread<Counted>::get();
      EXPECT_EQ(PerThread<Counted>::get().value, 100 + i);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(values[i], 0) << i;
    EXPECT_NE(seen[i], &mine) << i;
  }
  EXPECT_EQ(g_made.load(), 4);
  EXPECT_EQ(g_destroyed.load(), 4);  // each thread's own, when it ended
  EXPECT_EQ(PerThread<Counted>::get().value, 7);  // this thread's is untouched
}

TEST(PerThreadTest, TwoUsesOfOneTypeAreApart) {
  using Other = PerThread<Counted, OtherUse>;
  PerThread<Counted>::get().value = 1;
  Other::get().value = 2;
  EXPECT_EQ(PerThread<Counted>::get().value, 1);
  EXPECT_EQ(Other::get().value, 2);
}

}  // namespace
}  // namespace gm3
