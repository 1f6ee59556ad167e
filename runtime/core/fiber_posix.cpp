// Fibers on Boost.Context's fcontext: each fiber has an mmap'ed stack with a guard page.
#include <sys/mman.h>

#include <boost/context/detail/fcontext.hpp>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/fatal.h"
#include "runtime/core/fiber.h"

#if defined(__SANITIZE_ADDRESS__)
#define GM3_ASAN_FIBERS 1
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace gm3 {
namespace {

namespace ctx = boost::context::detail;

constexpr size_t kGuardBytes = 4096;

thread_local FiberRecord* t_thread_fiber = nullptr;
thread_local FiberRecord* t_current = nullptr;

// On arrival on a fiber: the fiber we came from saved its context in the transfer.
void note_arrival(ctx::transfer_t t, const void* from_bottom, size_t from_size) {
  FiberRecord* from = static_cast<FiberRecord*>(t.data);
  from->handle = t.fctx;
  if (from->is_thread) {
    from->sanitizer_bottom = from_bottom;
    from->sanitizer_size = from_size;
  }
}

void fiber_start(ctx::transfer_t t) {
  const void* bottom = nullptr;
  size_t size = 0;
#if GM3_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &bottom, &size);
#endif
  note_arrival(t, bottom, size);
  FiberRecord* self = t_current;
  self->entry(self->arg);
  std::fputs("FATAL: a fiber's entry returned\n", stderr);
  fatal_abort();
}

}  // namespace

FiberRecord* host_fiber_of_thread() {
  if (!t_thread_fiber) {
    t_thread_fiber = new FiberRecord();
    t_thread_fiber->is_thread = true;
    if (!t_current) t_current = t_thread_fiber;
  }
  return t_thread_fiber;
}

FiberRecord* current_fiber() {
  if (!t_current) host_fiber_of_thread();
  return t_current;
}

FiberRecord* fiber_create(size_t stack_size, void (*entry)(void*), void* arg) {
  const size_t total = stack_size + kGuardBytes;
  void* mem = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mem == MAP_FAILED) {
    std::fputs("FATAL: cannot allocate a fiber stack\n", stderr);
    fatal_abort();
  }
  mprotect(mem, kGuardBytes, PROT_NONE);
  FiberRecord* f = new FiberRecord();
  f->entry = entry;
  f->arg = arg;
  f->stack_memory = mem;
  f->stack_bytes = total;
  f->sanitizer_bottom = static_cast<char*>(mem) + kGuardBytes;
  f->sanitizer_size = stack_size;
  f->handle = ctx::make_fcontext(static_cast<char*>(mem) + total, stack_size, &fiber_start);
  return f;
}

void fiber_switch(FiberRecord* to) {
  FiberRecord* from = current_fiber();
  if (to == from) return;
  t_current = to;
#if GM3_ASAN_FIBERS
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, to->sanitizer_bottom, to->sanitizer_size);
#endif
  const ctx::transfer_t t = ctx::jump_fcontext(to->handle, from);
  const void* bottom = nullptr;
  size_t size = 0;
#if GM3_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack, &bottom, &size);
#endif
  note_arrival(t, bottom, size);
}

void fiber_delete(FiberRecord* fiber) {
  if (!fiber || fiber->is_thread || fiber == t_current) return;
  if (fiber->stack_memory) {
#if GM3_ASAN_FIBERS
    // Frames abandoned on the stack leave poisoned shadow behind; clear it before the
    // memory goes back, so that a later mapping at the same place starts clean.
    ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(fiber->stack_memory) + kGuardBytes, fiber->stack_bytes - kGuardBytes);
#endif
    munmap(fiber->stack_memory, fiber->stack_bytes);
  }
  delete fiber;
}

}  // namespace gm3
