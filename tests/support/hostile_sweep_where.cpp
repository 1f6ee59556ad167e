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
// A stack kept for one stretch (its first access and its routine name it).
struct Kept {
  uint64_t from = UINT64_MAX;
  const char* routine = nullptr;
  void* frames[kFrames];
  int depth = 0;
  bool of(const work_share_detail::Stretch& s) const { return s.from == from && s.routine == routine; }
  void keep(const work_share_detail::Stretch& s) {
    from = s.from;
    routine = s.routine;
    depth = backtrace(frames, kFrames);
  }
};
// One access in kSampleEvery is sampled, its stack kept for the routine whose takes the stretch
// followed: a summed finding (many stretches, each under its allowance) is placed by its
// routine's last sample.
constexpr uint64_t kSampleEvery = 4096;
constexpr uint32_t kSampleSlots = 256;
bool g_on = std::getenv("GM3_STRETCH_WHERE") != nullptr;
bool g_started = false;
Kept g_past;                   // at the first access past the stretch's allowance
Kept g_samples[kSampleSlots];  // each routine's last sample (a slot a routine, shared past the table's size)
uint64_t g_hooked = 0;

Kept& sample_of(const char* routine) {
  return g_samples[(reinterpret_cast<uintptr_t>(routine) >> 3) * 0x9E3779B97F4A7C15ull >> 56];
}

void note(uint32_t, uint32_t, bool) {
  const work_share_detail::Stretch& s = work_share_detail::g_stretch;
  if ((++g_hooked & (kSampleEvery - 1)) == 0) sample_of(s.routine).keep(s);
  if (g_past.of(s)) [[likely]]
    return;
  if (work_share_detail::stretch_accesses_now() <= s.allowed_to) [[likely]]
    return;
  g_past.keep(s);
}
}  // namespace

bool stretch_where_on() { return g_on; }
void stretch_where_switch_for_tests(bool on) { g_on = on; }

void stretch_where_start() {
  if (!g_on) return;
  g_started = true;
  g_past = {};
  for (Kept& k : g_samples) k = {};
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

size_t stretch_where_describe(char* out, size_t size, bool summed) {
  if (size == 0) return 0;
  out[0] = 0;
  const work_share_detail::Stretch& s = work_share_detail::g_stretch;
  const Kept& sample = sample_of(s.routine);
  const Kept* kept = !summed && g_past.of(s) ? &g_past : sample.routine == s.routine ? &sample : nullptr;
  if (!g_started || kept == nullptr || kept->depth <= 1) return 0;
  size_t used = 0;
  const char* object = nullptr;  // the first frame's object, named once at the end
  // Frame 0 is the hook. Each address is the call's (its return less one).
  for (int k = 1; k < kept->depth && used + 1 < size; ++k) {
    Dl_info info{};
    const uintptr_t pc = reinterpret_cast<uintptr_t>(kept->frames[k]) - 1;
    uintptr_t offset = pc;
    const char* in = nullptr;
    if (dladdr(kept->frames[k], &info) != 0 && info.dli_fname != nullptr) {
      offset = pc - reinterpret_cast<uintptr_t>(info.dli_fbase);
      if (object == nullptr) object = info.dli_fname;
      if (std::strcmp(info.dli_fname, object) != 0) in = info.dli_fname;
    }
    const char* base = in != nullptr && std::strrchr(in, '/') != nullptr ? std::strrchr(in, '/') + 1 : in;
    const int n = std::snprintf(out + used, size - used, "%s%s%s0x%lx", k > 1 ? " " : kept == &g_past ? " where: " : " where (a sample of the routine's stretches): ", base != nullptr ? base : "",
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
size_t stretch_where_describe(char* out, size_t size, bool) {
  if (size != 0) out[0] = 0;
  return 0;
}
#endif

}  // namespace gm3::test
