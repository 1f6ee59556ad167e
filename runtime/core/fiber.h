// Host fibers: the execution stacks that guest threads run on. Every guest thread has
// its own fiber; a thread switch is a fiber switch on the one host thread.
#pragma once

#include <cstddef>

namespace gm3 {

// The host stack of every guest thread's fiber: what a deep chain of native calls may use.
inline constexpr size_t kGuestFiberStackBytes = 4u << 20;

struct FiberRecord {
  void* handle = nullptr;           // the platform's fiber (or saved context)
  void (*entry)(void*) = nullptr;   // run by the fiber when it first starts; never returns
  void* arg = nullptr;
  // Platform bookkeeping: the stack memory of a created fiber, and what the address
  // sanitizer is told about the stack of a fiber it switches to.
  void* stack_memory = nullptr;
  size_t stack_bytes = 0;
  const void* sanitizer_bottom = nullptr;
  size_t sanitizer_size = 0;
  bool is_thread = false;           // the host thread itself, converted to a fiber
};

// The record of the calling host thread itself, converting the thread to a fiber on first use.
FiberRecord* host_fiber_of_thread();
// The fiber running now on the calling host thread.
FiberRecord* current_fiber();
// A new fiber with its own stack whose start routine calls entry(arg); entry must never return.
FiberRecord* fiber_create(size_t stack_size, void (*entry)(void*), void* arg);
// Makes `to` the calling host thread's current fiber and switches to it. Returns when some
// later switch comes back to the calling fiber.
#if defined(__x86_64__) && !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// On x86-64 POSIX hosts the switch is a few instructions, inline in its callers (the
// scheduler's switch is the hot one): the fiber running now is a plain thread-local
// pointer, and the stack swap is our own routine.
#define GM3_INLINE_FIBER_SWITCH 1
namespace fiber_detail {
extern constinit thread_local FiberRecord* t_current;
}  // namespace fiber_detail
extern "C" void* gm3_fiber_swap(void** save_sp, void* to_sp, void* pass);
inline void fiber_switch(FiberRecord* to) {
  FiberRecord* from = fiber_detail::t_current;
  if (!from) [[unlikely]]
    from = current_fiber();
  if (to == from) return;
  fiber_detail::t_current = to;
  gm3_fiber_swap(&from->handle, to->handle, from);
}
#else
void fiber_switch(FiberRecord* to);
#endif
// Releases a fiber that is not running. The records of host threads are never released.
void fiber_delete(FiberRecord* fiber);

}  // namespace gm3
