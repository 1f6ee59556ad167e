// Sleeping until a 32-bit word changes, the host's cheapest blocking wait (a futex on Linux,
// WaitOnAddress on Windows, neither of which needs a lock or a kernel object of its own).
// The word itself carries no meaning to the host: a waker changes it, then wakes the sleepers.
#pragma once

#include <atomic>
#include <cstdint>

namespace gm3 {

// Sleeps while *word holds `expected`, at most about timeout_ms milliseconds. Returns at once
// when the word holds another value; may also return early for no reason, so callers test
// their condition again.
void wait_word_wait(std::atomic<uint32_t>* word, uint32_t expected, uint32_t timeout_ms);
// Wakes up to `count` threads sleeping on the word (with a count of kWaitWordAll, every one of
// them in one call). Each thread woken costs the caller something (on a virtual machine some
// microseconds), so a caller in a hurry wakes one and lets that one wake the next.
constexpr int kWaitWordAll = 0x7FFFFFFF;
void wait_word_wake(std::atomic<uint32_t>* word, int count);

}  // namespace gm3
