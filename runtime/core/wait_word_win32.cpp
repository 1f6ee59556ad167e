/*
 * Sleeps and wakes through WaitOnAddress and its wake calls; the wait's result is dropped, so a
 * timeout and a wake look alike to the caller.
 */
#include <windows.h>

#include "runtime/core/wait_word.h"

namespace gm3 {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "WaitOnAddress works on the atomic's own word");

void wait_word_wait(std::atomic<uint32_t>* word, uint32_t expected, uint32_t timeout_ms) {
  ::WaitOnAddress(reinterpret_cast<volatile VOID*>(word), &expected, sizeof expected, timeout_ms);
}

void wait_word_wake(std::atomic<uint32_t>* word, int count) {
  // Without this case kWaitWordAll would send the loop below round 2147483647 times.
  if (count == kWaitWordAll) {
    ::WakeByAddressAll(reinterpret_cast<PVOID>(word));
    return;
  }
  for (int k = 0; k < count; ++k) ::WakeByAddressSingle(reinterpret_cast<PVOID>(word));
}

}  // namespace gm3
