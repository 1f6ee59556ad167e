/*
 * Sleeps and wakes by raw futex calls on the atomic's own storage and drops their results, so a
 * timeout, a signal and a wake look alike to the caller.
 */
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

#include "runtime/core/wait_word.h"

namespace gm3 {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the futex works on the atomic's own word");

void wait_word_wait(std::atomic<uint32_t>* word, uint32_t expected, uint32_t timeout_ms) {
  // Split because the nanosecond field must stay below one second: 1500 ms gives 1 s and 500000000
  // ns.
  const timespec timeout{static_cast<time_t>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000000L};
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, &timeout, nullptr, 0);
}

void wait_word_wake(std::atomic<uint32_t>* word, int count) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace gm3
