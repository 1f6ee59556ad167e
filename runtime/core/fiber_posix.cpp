// Fibers of POSIX hosts: each fiber has an mmap'ed stack with a guard page. On x86-64 the
// switch is our own: it saves the callee-saved registers on the fiber's stack, swaps stack
// pointers and returns on the other stack. Because every switch leaves through a `ret` that
// matches the `call` that entered it, the processor's return predictions stay right on the
// way back up the resumed fiber (a switch that leaves by an indirect jump, as Boost.Context's
// jump_fcontext does, makes every return after it mispredict). The floating-point control
// words (MXCSR, the x87 control word) are not switched: nothing in the program changes them,
// so every fiber runs with the host thread's. Other processors use Boost.Context's fcontext.
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/fatal.h"
#include "runtime/core/fiber.h"

#if defined(__x86_64__)
#define GM3_OWN_FIBER_SWITCH 1
#else
#include <boost/context/detail/fcontext.hpp>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define GM3_ASAN_FIBERS 1
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if GM3_OWN_FIBER_SWITCH
// Saves the callee-saved registers and the stack pointer (into *save_sp), continues on to_sp
// and returns there with `pass` as the result: the resumed fiber's own call of this function
// returns it. A new fiber's stack starts in gm3_fiber_trampoline, which hands `pass` on to
// gm3_fiber_first_arrival.
extern "C" void* gm3_fiber_swap(void** save_sp, void* to_sp, void* pass);
extern "C" void gm3_fiber_trampoline();
extern "C" [[noreturn]] void gm3_fiber_first_arrival(void* from);
asm(R"(
  .text
  .p2align 4
  .globl gm3_fiber_swap
  .hidden gm3_fiber_swap
  .type gm3_fiber_swap, @function
gm3_fiber_swap:
  .cfi_startproc
  pushq %rbp
  pushq %rbx
  pushq %r15
  pushq %r14
  pushq %r13
  pushq %r12
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  popq %r12
  popq %r13
  popq %r14
  popq %r15
  popq %rbx
  popq %rbp
  movq %rdx, %rax
  ret
  .cfi_endproc
  .size gm3_fiber_swap, .-gm3_fiber_swap

  .p2align 4
  .globl gm3_fiber_trampoline
  .hidden gm3_fiber_trampoline
  .type gm3_fiber_trampoline, @function
gm3_fiber_trampoline:
  .cfi_startproc
  .cfi_undefined rip
  movq %rax, %rdi
  call gm3_fiber_first_arrival@PLT
  ud2
  .cfi_endproc
  .size gm3_fiber_trampoline, .-gm3_fiber_trampoline
)");
#endif

namespace gm3 {

namespace fiber_detail {
constinit thread_local FiberRecord* t_current = nullptr;
}  // namespace fiber_detail

namespace {

constexpr size_t kGuardBytes = 4096;

thread_local FiberRecord* t_thread_fiber = nullptr;
using fiber_detail::t_current;

// On arrival on a fiber from `from`: what the address sanitizer reported of the stack left
// is kept for the host thread's own fiber (its stack is not ours to know otherwise). Only
// the sanitizer's switches read it.
inline void note_arrival([[maybe_unused]] FiberRecord* from, [[maybe_unused]] const void* from_bottom,
                         [[maybe_unused]] size_t from_size) {
#if GM3_ASAN_FIBERS
  if (from->is_thread) {
    from->sanitizer_bottom = from_bottom;
    from->sanitizer_size = from_size;
  }
#endif
}

[[noreturn]] void run_fiber(FiberRecord* from) {
  const void* bottom = nullptr;
  size_t size = 0;
#if GM3_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &bottom, &size);
#endif
  note_arrival(from, bottom, size);
  FiberRecord* self = t_current;
  self->entry(self->arg);
  std::fputs("FATAL: a fiber's entry returned\n", stderr);
  fatal_abort();
}

#if !GM3_OWN_FIBER_SWITCH
namespace fctx = boost::context::detail;
void fiber_start(fctx::transfer_t t) {
  FiberRecord* from = static_cast<FiberRecord*>(t.data);
  from->handle = t.fctx;
  run_fiber(from);
}
#endif

}  // namespace
}  // namespace gm3

#if GM3_OWN_FIBER_SWITCH
extern "C" void gm3_fiber_first_arrival(void* from) { gm3::run_fiber(static_cast<gm3::FiberRecord*>(from)); }
#endif

namespace gm3 {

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
#if GM3_OWN_FIBER_SWITCH
  // The first switch to the fiber pops six zero registers and returns into the trampoline
  // with the stack 16-byte aligned, as a call would leave it.
  const uintptr_t top = reinterpret_cast<uintptr_t>(mem) + total;
  void** sp = reinterpret_cast<void**>(top & ~uintptr_t{15});
  *--sp = reinterpret_cast<void*>(&gm3_fiber_trampoline);
  for (int i = 0; i < 6; ++i) *--sp = nullptr;
  f->handle = sp;
#else
  f->handle = fctx::make_fcontext(static_cast<char*>(mem) + total, stack_size, &fiber_start);
#endif
  return f;
}

#if !GM3_INLINE_FIBER_SWITCH
void fiber_switch(FiberRecord* to) {
  FiberRecord* from = current_fiber();
  if (to == from) return;
  t_current = to;
#if GM3_ASAN_FIBERS
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, to->sanitizer_bottom, to->sanitizer_size);
#endif
#if GM3_OWN_FIBER_SWITCH
  FiberRecord* came_from = static_cast<FiberRecord*>(gm3_fiber_swap(&from->handle, to->handle, from));
#else
  const fctx::transfer_t t = fctx::jump_fcontext(to->handle, from);
  FiberRecord* came_from = static_cast<FiberRecord*>(t.data);
  came_from->handle = t.fctx;
#endif
  const void* bottom = nullptr;
  size_t size = 0;
#if GM3_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack, &bottom, &size);
#endif
  note_arrival(came_from, bottom, size);
}
#endif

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
