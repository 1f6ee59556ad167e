// One object of a kind per host thread, for the hot paths that reach the calling thread's own
// record (the timed sections' stack: two reads per GS kick).
//
// On POSIX hosts this is a plain thread_local: one load off the thread pointer. MinGW's
// thread_local is emulated: every access is a call into the runtime's key table, which takes
// a spin lock and saves and restores the thread's last error (about 90 ns a read under Wine,
// a tenth of the heavy frame). There the object's address is kept in a Windows TLS slot,
// read inline from the thread's information block, and the objects of a thread that ends are
// destroyed by the program's TLS callback (no emulated thread_local owns them: MinGW may free
// such a variable's storage before its destructor runs).
#pragma once

#include <cstdint>

#if defined(_WIN32) && defined(__x86_64__)
#include <intrin.h>
#define GM3_PER_THREAD_SLOTS 1
#endif

namespace gm3 {

#ifdef GM3_PER_THREAD_SLOTS
namespace per_thread_detail {
// The slots the thread information block holds inline (TEB.TlsSlots, at gs:0x1480 on x64;
// per_thread_win32.cpp checks the offset against the system's header).
constexpr uint32_t kInlineSlots = 64;
constexpr uint32_t kInlineSlotsOffset = 0x1480;
// A new TLS index whose value, when not null, is passed to `destroy` when a thread ends;
// fatal when the process has none left.
uint32_t slot_alloc(void (*destroy)(void*));
void slot_set(uint32_t index, void* value);
// An index past the inline ones, through the system's call.
void* slot_get_expanded(uint32_t index);
inline void* slot_get(uint32_t index) {
  if (index < kInlineSlots) [[likely]]
    return reinterpret_cast<void*>(__readgsqword(kInlineSlotsOffset + 8 * index));
  return slot_get_expanded(index);
}
}  // namespace per_thread_detail

// T is default-constructed on the thread's first get() and destroyed when the thread ends.
// Tag tells apart two users of the same T.
template <typename T, typename Tag = T>
class PerThread {
 public:
  static T& get() {
    void* p = per_thread_detail::slot_get(index());
    if (p) [[likely]]
      return *static_cast<T*>(p);
    return make();
  }

 private:
  static uint32_t index() {
    static const uint32_t i = per_thread_detail::slot_alloc(&destroy);
    return i;
  }
  static void destroy(void* p) { delete static_cast<T*>(p); }
  [[gnu::noinline]] static T& make() {
    T* value = new T();
    per_thread_detail::slot_set(index(), value);
    return *value;
  }
};
#else
template <typename T, typename Tag = T>
class PerThread {
 public:
  static T& get() {
    static thread_local T value;
    return value;
  }
};
#endif

}  // namespace gm3
