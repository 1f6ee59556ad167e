// Fibers of Windows: the host thread converted with ConvertThreadToFiberEx, guest threads
// on CreateFiberEx fibers.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/fatal.h"
#include "runtime/core/fiber.h"

namespace gm3 {
namespace {

// The record of the host thread's own fiber. The current fiber is never kept here: every
// fiber of ours carries its record as its fiber data (GetFiberData, a read of the thread's
// information block), which costs nothing next to MinGW's emulated thread-local storage.
thread_local FiberRecord* t_thread_fiber = nullptr;

void WINAPI fiber_start(void* param) {
  FiberRecord* self = static_cast<FiberRecord*>(param);
  self->entry(self->arg);
  std::fputs("FATAL: a fiber's entry returned\n", stderr);
  fatal_abort();
}

}  // namespace

FiberRecord* host_fiber_of_thread() {
  if (!t_thread_fiber) {
    FiberRecord* f = new FiberRecord();
    f->is_thread = true;
    f->handle = ConvertThreadToFiberEx(f, FIBER_FLAG_FLOAT_SWITCH);
    if (!f->handle) {
      // Someone else made this thread a fiber, with data of their own: the fibers of this
      // program carry their record as their data, so this thread cannot run them.
      std::fprintf(stderr, "FATAL: the host thread is a fiber already (error %lu)\n", GetLastError());
      fatal_abort();
    }
    t_thread_fiber = f;
  }
  return t_thread_fiber;
}

FiberRecord* current_fiber() {
  if (!IsThreadAFiber()) return host_fiber_of_thread();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"  // GetFiberData reads the thread information block
  return static_cast<FiberRecord*>(GetFiberData());
#pragma GCC diagnostic pop
}

FiberRecord* fiber_create(size_t stack_size, void (*entry)(void*), void* arg) {
  FiberRecord* f = new FiberRecord();
  f->entry = entry;
  f->arg = arg;
  f->handle = CreateFiberEx(0, stack_size, FIBER_FLAG_FLOAT_SWITCH, &fiber_start, f);
  if (!f->handle) {
    std::fprintf(stderr, "FATAL: cannot create a fiber (error %lu)\n", GetLastError());
    fatal_abort();
  }
  return f;
}

void fiber_switch(FiberRecord* to) {
  // The running fiber's handle is in the thread information block; a thread that is no fiber
  // yet has a small number there (0, or the block's version), no fiber's address.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"  // GetCurrentFiber reads the thread information block
  void* running = GetCurrentFiber();
#pragma GCC diagnostic pop
  if (running == to->handle) return;
  if (reinterpret_cast<uintptr_t>(running) < 0x10000) [[unlikely]]
    host_fiber_of_thread();
  SwitchToFiber(to->handle);
}

void fiber_delete(FiberRecord* fiber) {
  if (!fiber || fiber->is_thread || fiber == current_fiber()) return;
  if (fiber->handle) DeleteFiber(fiber->handle);
  delete fiber;
}

}  // namespace gm3
