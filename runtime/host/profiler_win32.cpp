// The Windows half of the profiler: the sampler suspends the main thread, reads its
// instruction pointer and resumes it; names come from DbgHelp, else the module's file name.
#include <windows.h>
#include <dbghelp.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/host/profiler.h"

namespace gm3::profiler_detail {
namespace {

constexpr size_t kBatchReserve = 4096;
constexpr size_t kBatchHandOff = 256;

HANDLE g_profiled = nullptr;
HANDLE g_sampler = nullptr;
volatile LONG g_stop = 0;

DWORD WINAPI sampler(void*) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  std::vector<uint64_t> batch;
  batch.reserve(kBatchReserve);
  while (InterlockedCompareExchange(&g_stop, 0, 0) == 0) {
    Sleep(1);
    if (InterlockedCompareExchange(&g_stop, 0, 0) != 0) break;
    // A failed suspend leaves nothing to resume, so the pass ends here.
    if (SuspendThread(g_profiled) == static_cast<DWORD>(-1)) continue;
    CONTEXT context;
    std::memset(&context, 0, sizeof context);
    context.ContextFlags = CONTEXT_CONTROL;
    // The main thread may be stopped while it holds the heap lock, so nothing may allocate before
    // ResumeThread. push_back stays within the 4096 reserved entries because the batch is handed
    // over at 256 and cleared, which keeps its capacity.
    if (GetThreadContext(g_profiled, &context)) batch.push_back(context.Rip);
    ResumeThread(g_profiled);
    // Delivery takes a mutex and may grow the shared list. Either could wait on a lock the
    // suspended thread holds, so this has to follow the resume.
    if (batch.size() >= kBatchHandOff) deliver_batch(batch);
  }
  return 0;
}

}  // namespace

void platform_prepare() {
  // GetCurrentThread returns a pseudo handle that means whichever thread uses it; the duplicate is
  // a real handle that still names the main thread inside the sampler.
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_profiled,
                  THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, 0);
  SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
  if (!SymInitialize(GetCurrentProcess(), nullptr, TRUE)) log_printf("profiler: no symbols");
}

void platform_start_sampler() {
  InterlockedExchange(&g_stop, 0);
  g_sampler = CreateThread(nullptr, 0, &sampler, nullptr, 0, nullptr);
}

void platform_stop_sampler() {
  InterlockedExchange(&g_stop, 1);
  if (!g_sampler) return;
  WaitForSingleObject(g_sampler, 1000);
  CloseHandle(g_sampler);
  g_sampler = nullptr;
}

ProfiledName platform_resolve(uint64_t address) {
  // SYMBOL_INFO ends in a name array of variable length; the 256 extra bytes give it room.
  alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + 256];
  std::memset(buffer, 0, sizeof buffer);
  SYMBOL_INFO* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = 255;
  DWORD64 displacement = 0;
  // The displacement is the distance into the symbol: address 0x1010 with displacement 0x10 gives
  // start 0x1000.
  if (SymFromAddr(GetCurrentProcess(), address, &displacement, symbol)) return {address - displacement, symbol->Name};
  HMODULE module = nullptr;
  // The lookup leaves the module's reference count alone, so there is nothing to release
  // afterwards.
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(address), &module)) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    if (n > 0) {
      const char* base = std::strrchr(path, '\\');
      return {reinterpret_cast<uint64_t>(module), std::string("[") + (base ? base + 1 : path) + "]"};
    }
  }
  return {address, "?"};
}

}  // namespace gm3::profiler_detail
