// Windows TLS slots behind PerThread, and the TLS callback that destroys a thread's objects
// when the thread ends.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>

#include "runtime/core/fatal.h"
#include "runtime/core/per_thread.h"

namespace gm3::per_thread_detail {

static_assert(offsetof(TEB, TlsSlots) == kInlineSlotsOffset, "the inline TLS slots moved");
static_assert(sizeof(TEB::TlsSlots) / sizeof(void*) == kInlineSlots);

namespace {

// The slots made so far. An entry is written, then published by its index (plus one, so that
// 0 is "not yet"): the callback of a thread ending meanwhile skips what is not published.
constexpr int kMaxSlots = 32;
struct Entry {
  std::atomic<uint32_t> index_plus_one{0};
  void (*destroy)(void*) = nullptr;
};
Entry g_entries[kMaxSlots];
std::atomic<int> g_entry_count{0};

void destroy_thread_objects() {
  const int n = std::min(g_entry_count.load(std::memory_order_acquire), kMaxSlots);
  for (int k = 0; k < n; ++k) {
    const uint32_t published = g_entries[k].index_plus_one.load(std::memory_order_acquire);
    if (published == 0) continue;
    void* value = TlsGetValue(published - 1);
    if (!value) continue;
    TlsSetValue(published - 1, nullptr);
    g_entries[k].destroy(value);
  }
}

void NTAPI on_tls_event(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_DETACH) destroy_thread_objects();
}

}  // namespace

uint32_t slot_alloc(void (*destroy)(void*)) {
  const DWORD index = TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES) {
    std::fprintf(stderr, "FATAL: no thread-local storage slot left (error %lu)\n", GetLastError());
    fatal_abort();
  }
  const int k = g_entry_count.fetch_add(1);
  if (k >= kMaxSlots) {
    std::fputs("FATAL: more per-thread kinds than the TLS callback keeps\n", stderr);
    fatal_abort();
  }
  g_entries[k].destroy = destroy;
  g_entries[k].index_plus_one.store(index + 1, std::memory_order_release);
  return index;
}

void slot_set(uint32_t index, void* value) { TlsSetValue(index, value); }

void* slot_get_expanded(uint32_t index) { return TlsGetValue(index); }

}  // namespace gm3::per_thread_detail

// The loader calls the program's TLS callbacks (the .CRT$XL* entries, between the C runtime's
// first and last) as each thread starts and ends.
[[gnu::section(".CRT$XLG"), gnu::used]] const PIMAGE_TLS_CALLBACK gm3_per_thread_tls_callback =
    gm3::per_thread_detail::on_tls_event;
