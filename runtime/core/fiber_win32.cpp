// Fibers of Windows: the host thread converted with ConvertThreadToFiberEx, guest threads
// on CreateFiberEx fibers.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/core/fatal.h"
#include "runtime/core/fiber.h"

namespace gm3 {
namespace {

thread_local FiberRecord* t_thread_fiber = nullptr;
thread_local FiberRecord* t_current = nullptr;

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
    f->handle = ConvertThreadToFiberEx(nullptr, FIBER_FLAG_FLOAT_SWITCH);
    if (!f->handle) {
      // The thread was a fiber already. (GetCurrentFiber is an inline TEB read that
      // GCC's bounds check misreads.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
      f->handle = GetCurrentFiber();
#pragma GCC diagnostic pop
    }
    t_thread_fiber = f;
    if (!t_current) t_current = f;
  }
  return t_thread_fiber;
}

FiberRecord* current_fiber() {
  if (!t_current) host_fiber_of_thread();
  return t_current;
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
  FiberRecord* from = current_fiber();
  if (to == from) return;
  t_current = to;
  SwitchToFiber(to->handle);
}

void fiber_delete(FiberRecord* fiber) {
  if (!fiber || fiber->is_thread || fiber == t_current) return;
  if (fiber->handle) DeleteFiber(fiber->handle);
  delete fiber;
}

}  // namespace gm3
