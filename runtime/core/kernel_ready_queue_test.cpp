// The scheduler's ready queue against a scan of the whole thread table: guest threads on
// real fibers make random kernel calls (create, start, exit, terminate, sleep and wake-up,
// suspend and resume, priority changes, rotation, semaphores) and after every call the
// queue's choice must be the scan's.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "runtime/core/kernel_state.h"
#include "runtime/core/memory.h"
#include "tests/support/kernel_fixture.h"

namespace gm3 {
namespace {

using kernel_detail::choose_best;
using kernel_detail::choose_best_by_scan;
using kernel_detail::ks;
using test::guest_syscall;

constexpr uint32_t kParam = 0x00200000;
constexpr uint32_t kEntryWorker = 0x00100000;
constexpr int kHighestSlot = 7;  // threads 2..7 besides the main thread; ids up to 8 are asked about

struct RandomRun {
  std::mt19937 rng;
  int steps_left = 0;
  bool done = false;
  int32_t sema = 0;
  int checks = 0;
  int checks_with_unlisted_priority = 0;
  std::set<int> chosen;
  std::set<int> stepping_threads;
};
RandomRun* g_run = nullptr;

uint32_t pick(uint32_t n) { return g_run->rng() % n; }

int32_t random_priority() {
  // Now and then one outside 0..127 (negative or large), which the table's scan handles.
  static const int32_t odd[] = {0, 127, 128, 300, -1};
  if (pick(12) == 0) return odd[pick(5)];
  return static_cast<int32_t>(1 + pick(6));
}

// True when a thread other than `self` could run: `self` may then stop being runnable.
bool another_could_run(int self) {
  for (int i = 1; i <= ks().highest_thread; ++i)
    if (i != self && kernel_detail::eligible(ks().threads[i])) return true;
  return false;
}

void check_choice() {
  RandomRun& r = *g_run;
  const int queued = choose_best();
  const int scanned = choose_best_by_scan();
  ASSERT_EQ(queued, scanned) << "after " << r.checks << " checks";
  ++r.checks;
  if (ks().ready.unqueued != 0) ++r.checks_with_unlisted_priority;
  r.chosen.insert(queued);
}

void random_step(Ctx* ctx) {
  RandomRun& r = *g_run;
  const int self = current_thread_id();
  r.stepping_threads.insert(self);
  if (--r.steps_left <= 0) r.done = true;
  const uint32_t target = pick(kHighestSlot + 2);  // 0 (the caller, for some calls) .. 8
  auto sys = [&](int32_t n, uint32_t a0 = 0, uint32_t a1 = 0) { guest_syscall(ctx, n, a0, a1); };
  const bool target_is_self = target == static_cast<uint32_t>(self);
  switch (pick(17)) {
    case 0: {
      int in_use = 0;
      for (int i = 2; i <= kHighestSlot; ++i) in_use += ks().threads[i].in_use;
      if (in_use >= kHighestSlot - 1) break;
      const int32_t id = test::create_guest_thread(ctx, kParam + 0x100 * static_cast<uint32_t>(self), kEntryWorker,
                                                   random_priority());
      if (pick(4) != 0) sys(34, static_cast<uint32_t>(id), pick(100));
      break;
    }
    case 1: sys(41, target, static_cast<uint32_t>(random_priority())); break;
    case 2: sys(-42, target, static_cast<uint32_t>(random_priority())); break;
    case 3: sys(43, 0); break;
    case 4: sys(-44, 0); break;
    case 5: sys(45, target); break;
    case 6:
      if (another_could_run(self)) sys(50);
      break;
    case 7: sys(51, target); break;
    case 8: sys(-52, target); break;
    case 9:
      if (!target_is_self || another_could_run(self)) sys(55, target);
      break;
    case 10: sys(57, target); break;
    case 11:
      if (!target_is_self && target != 1) sys(37, target);
      break;
    case 12:
      if (self != 1 && another_could_run(self)) sys(pick(2) ? 35 : 36);
      break;
    case 13:
      if (target >= 2 && !target_is_self && ks().threads[target].in_use == 1 && pick(2)) sys(34, target, pick(100));
      break;
    case 14: sys(66, static_cast<uint32_t>(r.sema)); break;
    case 15:
      if (another_could_run(self)) sys(68, static_cast<uint32_t>(r.sema));
      break;
    case 16:
      if (target >= 2) sys(33, target);
      break;
  }
  check_choice();
}

// The end of a run, from a thread other than the main one: the main thread is made runnable
// and the most urgent, and this thread ends.
void hand_back_to_main(Ctx* ctx) {
  guest_syscall(ctx, 57, 1);
  guest_syscall(ctx, 45, 1);
  guest_syscall(ctx, 51, 1);
  guest_syscall(ctx, 41, 1, static_cast<uint32_t>(-2));
  guest_syscall(ctx, 36);
}

void entry_worker(Ctx* ctx) {
  while (!g_run->done) random_step(ctx);
  hand_back_to_main(ctx);
}

class ReadyQueueTest : public test::KernelTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ReadyQueueTest, ChoosesAsTheScanOfTheThreadTableAfterEveryCall) {
  install({{kEntryWorker, &entry_worker, "entry_worker"}});
  RandomRun run;
  run.rng.seed(GetParam());
  run.steps_left = 6000;
  g_run = &run;
  const uint32_t sema_param[6] = {0, 4, 0, 0, 0, 0};
  for (int i = 0; i < 6; ++i) mem_write32(kParam + 0x80 + 4 * i, sema_param[i]);
  run.sema = guest_syscall(&main_ctx, 64, kParam + 0x80);
  while (!run.done) random_step(&main_ctx);
  g_run = nullptr;

  EXPECT_EQ(current_thread_id(), 1);
  EXPECT_EQ(choose_best(), choose_best_by_scan());
  // The run went through the lists and through priorities outside them, with several threads.
  EXPECT_GE(run.chosen.size(), 4u);
  EXPECT_GE(run.stepping_threads.size(), 4u);
  EXPECT_GT(run.checks_with_unlisted_priority, 0);
  EXPECT_LT(run.checks_with_unlisted_priority, run.checks);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReadyQueueTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

}  // namespace
}  // namespace gm3
