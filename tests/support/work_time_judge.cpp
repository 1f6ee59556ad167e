// The judge of uncharged work by processor time: a timer on the judged thread's processor clock,
// a handler that reads the share's counters and keeps the balance.
#include "tests/support/work_time_judge.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

#if defined(__linux__) && defined(GM3_COUNT_GUEST_ACCESSES) && defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define GM3_WORK_TIME_JUDGE 1
#include <dlfcn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace gm3::test {

void work_time_judge_describe(const UnchargedTime& f, char* out, size_t size) {
  std::snprintf(out, size,
                "%lld ms of processor time that no unit paid for (%lld ms for %llu units taken, at %lld ns a unit "
                "with %lld ms of credit at most), after the takes of %s; the sample at pc %#llx (%s+%#llx)",
                static_cast<long long>(f.debt_ns / 1000000), static_cast<long long>(f.window_ns / 1000000),
                static_cast<unsigned long long>(f.units), static_cast<long long>(kWorkTimeNsPerUnit),
                static_cast<long long>(f.credit_ns / 1000000), f.routine != nullptr ? f.routine : "?",
                static_cast<unsigned long long>(f.pc), f.object != nullptr ? f.object : "?",
                static_cast<unsigned long long>(f.pc_offset));
}

#ifdef GM3_WORK_TIME_JUDGE

namespace {

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

int sample_signal() { return SIGRTMIN + 5; }

struct Balance {
  int64_t last_ns = 0;
  uint64_t last_taken = 0;
  const char* routine = nullptr;  // the stretch seen at the last sample
  uint64_t from = 0;
  int64_t balance = 0;
  int64_t reserve = 0;  // what the takes of the run of one routine's takes being made still pay for
  int64_t window_ns = 0;
  uint64_t window_units = 0;
  int64_t lowest = 0;
  const char* lowest_routine = nullptr;
};

Balance g_balance;
void (*g_found)(const UnchargedTime&) = nullptr;
timer_t g_timer{};
pid_t g_timer_tid = 0, g_timer_pid = 0;
std::atomic<bool> g_active{false};
std::atomic<bool> g_in_sample{false};
std::atomic<int64_t> g_excused{0};
std::atomic<uint64_t> g_excused_units{0};
struct sigaction g_old_action {};
bool g_handler_installed = false;

int64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

void fresh_balance() {
  Balance& b = g_balance;
  b = Balance{};
  b.last_ns = thread_cpu_ns();
  b.last_taken = work_share_given_total();
  b.routine = work_share_detail::g_stretch.routine;
  b.from = work_share_detail::g_stretch.from;
  b.balance = kWorkTimeCreditFloorNs;
  b.lowest = b.balance;
  b.lowest_routine = b.routine;
  g_excused.store(0, std::memory_order_relaxed);
  g_excused_units.store(0, std::memory_order_relaxed);
}

int64_t pay_for(uint64_t units) {
  constexpr uint64_t kMost = uint64_t{1} << 60;
  return units > kMost / kWorkTimeNsPerUnit ? static_cast<int64_t>(kMost) : static_cast<int64_t>(units) * kWorkTimeNsPerUnit;
}

void sample(uintptr_t pc) {
  Balance& b = g_balance;
  const int64_t now = thread_cpu_ns();
  int64_t dt = now - b.last_ns - g_excused.exchange(0, std::memory_order_relaxed);
  if (dt < 0) dt = 0;
  b.last_ns = now;
  const uint64_t taken = work_share_given_total();
  uint64_t du = taken > b.last_taken ? taken - b.last_taken : 0;
  b.last_taken = taken;
  const uint64_t harness_units = g_excused_units.exchange(0, std::memory_order_relaxed);
  du = du > harness_units ? du - harness_units : 0;
  // A new run of one routine's takes began since the last sample: what the run before it took
  // pays for nothing after it.
  const work_share_detail::Stretch& s = work_share_detail::g_stretch;
  const bool turned = s.routine != b.routine || s.from != b.from;
  b.routine = s.routine;
  b.from = s.from;
  // The run's own takes (those since its first) may pay ahead for its work; the units of the
  // sample that the run before took (a big take just before the turn) may not.
  const int64_t pay = pay_for(du);
  const int64_t run_pay = pay_for(s.units);
  b.reserve = turned ? 0 : (b.reserve > dt ? b.reserve - dt : 0);
  if (pay > b.reserve) b.reserve = pay;
  if (turned && b.reserve > run_pay) b.reserve = run_pay;
  b.balance += pay - dt;
  if (b.balance > kWorkTimeCreditFloorNs + b.reserve) b.balance = kWorkTimeCreditFloorNs + b.reserve;
  if (b.balance < b.lowest) {
    b.lowest = b.balance;
    b.lowest_routine = s.routine;
  }
  if (b.balance >= 0) {
    b.window_ns = 0;
    b.window_units = 0;
    return;
  }
  b.window_ns += dt;
  b.window_units += du;
  if (b.balance >= -kWorkTimeDebtNs) return;
  UnchargedTime f{};
  f.routine = s.routine != nullptr ? s.routine : "the share's start";
  f.debt_ns = -b.balance;
  f.window_ns = b.window_ns;
  f.units = b.window_units;
  f.credit_ns = kWorkTimeCreditFloorNs;
  f.pc = pc;
  Dl_info info{};
  if (pc != 0 && dladdr(reinterpret_cast<void*>(pc), &info) != 0) {
    f.object = info.dli_fname;
    f.pc_offset = pc - reinterpret_cast<uintptr_t>(info.dli_fbase);
  }
  void (*found)(const UnchargedTime&) = g_found;
  if (found != nullptr) found(f);
  // The work goes on: judged afresh from here (what the finding took is none of it).
  fresh_balance();
}

void on_sample(int sig, siginfo_t* info, void* uc) {
  if (info == nullptr || info->si_code != SI_TIMER || info->si_value.sival_ptr != &g_balance) {
    if (g_old_action.sa_flags & SA_SIGINFO) {
      if (g_old_action.sa_sigaction) g_old_action.sa_sigaction(sig, info, uc);
    } else if (g_old_action.sa_handler != SIG_DFL && g_old_action.sa_handler != SIG_IGN) {
      g_old_action.sa_handler(sig);
    }
    return;
  }
  if (!g_active.load(std::memory_order_relaxed) || g_in_sample.exchange(true, std::memory_order_acquire)) return;
  const int saved = errno;
  uintptr_t pc = 0;
#if defined(__x86_64__)
  if (uc != nullptr) pc = static_cast<uintptr_t>(static_cast<ucontext_t*>(uc)->uc_mcontext.gregs[REG_RIP]);
#endif
  sample(pc);
  errno = saved;
  g_in_sample.store(false, std::memory_order_release);
}

void arm(int64_t ns) {
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  spec.it_interval = spec.it_value;
  timer_settime(g_timer, 0, &spec, nullptr);
}

}  // namespace

bool work_time_judge_available() { return true; }

bool work_time_judge_start(void (*found)(const UnchargedTime&)) {
  g_active.store(false, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (!g_handler_installed) {
    struct sigaction sa {};
    sa.sa_sigaction = &on_sample;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(sample_signal(), &sa, &g_old_action);
    g_handler_installed = true;
  }
  const pid_t pid = getpid(), tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (g_timer_pid != pid || g_timer_tid != tid) {
    if (g_timer_pid == pid) timer_delete(g_timer);  // made for another thread of this process
    sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = sample_signal();
    ev.sigev_notify_thread_id = tid;
    ev.sigev_value.sival_ptr = &g_balance;
    // The monotonic clock's timer, aimed at the thread, whose handler reads the thread's own
    // processor time: a timer on that processor clock is only checked at the kernel's ticks, and
    // on a loaded machine it was measured going 500 ms of the thread's processor time between
    // samples (a walk that takes nothing went unjudged). This one's signal comes at the thread's
    // next run after each period, so no sample is further apart than its run on the processor.
    if (timer_create(CLOCK_MONOTONIC, &ev, &g_timer) != 0) {
      g_timer_pid = 0;
      return false;
    }
    g_timer_pid = pid;
    g_timer_tid = tid;
  }
  g_found = found;
  fresh_balance();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_active.store(true, std::memory_order_relaxed);
  arm(kWorkTimeSampleNs);
  return true;
}

void work_time_judge_stop() {
  g_active.store(false, std::memory_order_relaxed);
  if (g_timer_pid == getpid()) arm(0);
}

void work_time_judge_restart() {
  if (!g_active.load(std::memory_order_relaxed)) return;
  g_in_sample.store(true, std::memory_order_acquire);
  fresh_balance();
  g_in_sample.store(false, std::memory_order_release);
}

void work_time_judge_now() {
  if (!g_active.load(std::memory_order_relaxed) || g_in_sample.exchange(true, std::memory_order_acquire)) return;
  sample(0);
  g_in_sample.store(false, std::memory_order_release);
}

int64_t work_time_judge_balance_ns() { return g_balance.balance; }

WorkTimeDeepest work_time_judge_deepest() {
  return {kWorkTimeCreditFloorNs - g_balance.lowest, g_balance.lowest_routine};
}

void work_time_judge_excuse(int64_t ns) {
  if (ns > 0) g_excused.fetch_add(ns, std::memory_order_relaxed);
}

void work_time_judge_excuse_taken(uint64_t units, int64_t ns) {
  g_excused_units.fetch_add(units, std::memory_order_relaxed);
  work_time_judge_excuse(ns);
}

#else

bool work_time_judge_available() { return false; }
bool work_time_judge_start(void (*)(const UnchargedTime&)) { return false; }
WorkTimeDeepest work_time_judge_deepest() { return {}; }
void work_time_judge_stop() {}
void work_time_judge_restart() {}
void work_time_judge_now() {}
void work_time_judge_excuse(int64_t) {}
void work_time_judge_excuse_taken(uint64_t, int64_t) {}
int64_t work_time_judge_balance_ns() { return 0; }

#endif

namespace {
char g_first[600];
std::atomic<bool> g_first_found{false};
void keep_first(const UnchargedTime& f) {
  if (g_first_found.exchange(true)) return;
  work_time_judge_describe(f, g_first, sizeof(g_first));
}
}  // namespace

WorkTimeJudged::WorkTimeJudged() {
  g_first[0] = '\0';
  g_first_found.store(false);
  work_time_judge_start(&keep_first);
}
WorkTimeJudged::~WorkTimeJudged() { work_time_judge_stop(); }
const char* WorkTimeJudged::finding() const { return g_first; }
bool WorkTimeJudged::found() const { return g_first_found.load(); }

}  // namespace gm3::test
