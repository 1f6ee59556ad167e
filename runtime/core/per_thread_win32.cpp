// Windows TLS slots behind PerThread.
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdio>

#include "runtime/core/fatal.h"
#include "runtime/core/per_thread.h"

namespace gm3::per_thread_detail {

static_assert(offsetof(TEB, TlsSlots) == kInlineSlotsOffset, "the inline TLS slots moved");
static_assert(sizeof(TEB::TlsSlots) / sizeof(void*) == kInlineSlots);

uint32_t slot_alloc() {
  const DWORD index = TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES) {
    std::fprintf(stderr, "FATAL: no thread-local storage slot left (error %lu)\n", GetLastError());
    fatal_abort();
  }
  return index;
}

void slot_set(uint32_t index, void* value) { TlsSetValue(index, value); }

void* slot_get_expanded(uint32_t index) { return TlsGetValue(index); }

}  // namespace gm3::per_thread_detail
