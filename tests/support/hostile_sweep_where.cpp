// The host call stack at the first guest access past a stretch's allowance.
#include "tests/support/hostile_sweep_where.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

#if defined(__linux__) && defined(GM3_COUNT_GUEST_ACCESSES)
#include <dlfcn.h>
#include <execinfo.h>
#define GM3_STRETCH_WHERE 1
#endif

namespace gm3::test {

#ifdef GM3_STRETCH_WHERE
namespace {
constexpr int kFrames = 12;
bool g_on = std::getenv("GM3_STRETCH_WHERE") != nullptr;
bool g_started = false;
// The stretch a stack was kept for (its first access and routine) and the stack.
uint64_t g_kept_from = UINT64_MAX;
const char* g_kept_routine = nullptr;
void* g_frames[kFrames];
int g_depth = 0;

void note(uint32_t, uint32_t, bool) {
  const work_share_detail::Stretch& s = work_share_detail::g_stretch;
  if (s.from == g_kept_from && s.routine == g_kept_routine) [[likely]]
    return;
  if (work_share_detail::stretch_accesses_now() <= s.allowed_to) [[likely]]
    return;
  g_kept_from = s.from;
  g_kept_routine = s.routine;
  g_depth = backtrace(g_frames, kFrames);
}
}  // namespace

bool stretch_where_on() { return g_on; }
void stretch_where_switch_for_tests(bool on) { g_on = on; }

void stretch_where_start() {
  if (!g_on) return;
  g_started = true;
  g_kept_from = UINT64_MAX;
  // The first backtrace loads what it needs: done here, not inside a walk.
  void* warm[2];
  (void)backtrace(warm, 2);
  if (memory_detail::g_access_note == nullptr) guest_accesses_note_to(&note);
}

void stretch_where_stop() {
  if (!g_started) return;
  g_started = false;
  if (memory_detail::g_access_note == &note) guest_accesses_note_to(nullptr);
}

void stretch_where_chain(uint32_t addr, uint32_t bytes, bool write) {
  if (g_started) note(addr, bytes, write);
}

void (*stretch_where_hook())(uint32_t, uint32_t, bool) { return g_started ? &note : nullptr; }

size_t stretch_where_describe(char* out, size_t size) {
  if (size == 0) return 0;
  out[0] = 0;
  const work_share_detail::Stretch& s = work_share_detail::g_stretch;
  if (!g_started || s.from != g_kept_from || s.routine != g_kept_routine || g_depth <= 1) return 0;
  size_t used = 0;
  const char* object = nullptr;  // the first frame's object, named once at the end
  // Frame 0 is the hook. Each address is the call's (its return less one).
  for (int k = 1; k < g_depth && used + 1 < size; ++k) {
    Dl_info info{};
    const uintptr_t pc = reinterpret_cast<uintptr_t>(g_frames[k]) - 1;
    uintptr_t offset = pc;
    const char* in = nullptr;
    if (dladdr(g_frames[k], &info) != 0 && info.dli_fname != nullptr) {
      offset = pc - reinterpret_cast<uintptr_t>(info.dli_fbase);
      if (object == nullptr) object = info.dli_fname;
      if (std::strcmp(info.dli_fname, object) != 0) in = info.dli_fname;
    }
    const char* base = in != nullptr && std::strrchr(in, '/') != nullptr ? std::strrchr(in, '/') + 1 : in;
    const int n = std::snprintf(out + used, size - used, "%s%s%s0x%lx", k == 1 ? " where: " : " ", base != nullptr ? base : "",
                                base != nullptr ? "+" : "", static_cast<unsigned long>(offset));
    if (n < 0) break;
    used += static_cast<size_t>(n);
  }
  if (object != nullptr && used + 1 < size) {
    const char* base = std::strrchr(object, '/');
    const int n = std::snprintf(out + used, size - used, " (in %s)", base != nullptr ? base + 1 : object);
    if (n > 0) used += static_cast<size_t>(n);
  }
  return used < size ? used : size - 1;
}
#else
bool stretch_where_on() { return false; }
void stretch_where_switch_for_tests(bool) {}
void stretch_where_start() {}
void stretch_where_stop() {}
void stretch_where_chain(uint32_t, uint32_t, bool) {}
void (*stretch_where_hook())(uint32_t, uint32_t, bool) { return nullptr; }
size_t stretch_where_describe(char* out, size_t size) {
  if (size != 0) out[0] = 0;
  return 0;
}
#endif

}  // namespace gm3::test
