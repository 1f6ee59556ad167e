// Game globals and arrays named by their symbol, read and written through the guest-memory
// paths. A game folder declares the globals it owns in a header of its own:
//
//   inline constexpr GuestGlobal<uint32_t> tnRandSeed{0x01942390};
//   uint32_t seed = tnRandSeed;          // or tnRandSeed.get()
//   tnRandSeed = seed * 69069 + 1;       // or tnRandSeed.set(...)
//   inline constexpr GuestArray<int16_t> ga_sincos_table{0x0190E640, 4096};
//   int16_t s = ga_sincos_table.get(k); GuestAddr a = ga_sincos_table.addr(k);
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"

namespace gm3 {

namespace guest_global_detail {
template <typename T>
T read(GuestAddr a) {
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  if constexpr (sizeof(T) == 1) {
    const uint8_t b = mem_read8(a);
    std::memcpy(&v, &b, 1);
  } else if constexpr (sizeof(T) == 2) {
    const uint16_t b = mem_read16(a);
    std::memcpy(&v, &b, 2);
  } else if constexpr (sizeof(T) == 4) {
    const uint32_t b = mem_read32(a);
    std::memcpy(&v, &b, 4);
  } else if constexpr (sizeof(T) == 8) {
    const uint64_t b = mem_read64(a);
    std::memcpy(&v, &b, 8);
  } else {
    guest_read_bytes(a, &v, sizeof(T));
  }
  return v;
}

template <typename T>
void write(GuestAddr a, const T& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  if constexpr (sizeof(T) == 1) {
    uint8_t b;
    std::memcpy(&b, &v, 1);
    mem_write8(a, b);
  } else if constexpr (sizeof(T) == 2) {
    uint16_t b;
    std::memcpy(&b, &v, 2);
    mem_write16(a, b);
  } else if constexpr (sizeof(T) == 4) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    mem_write32(a, b);
  } else if constexpr (sizeof(T) == 8) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    mem_write64(a, b);
  } else {
    guest_write_bytes(a, &v, sizeof(T));
  }
}
}  // namespace guest_global_detail

// One game variable of type T at a fixed guest address. Accesses of 1, 2, 4 and 8 bytes are
// single guest accesses of that width (so hardware registers behave as on the console).
template <typename T>
class GuestGlobal {
 public:
  constexpr explicit GuestGlobal(GuestAddr addr) : addr_(addr) {}
  constexpr GuestAddr addr() const { return addr_; }
  T get() const { return guest_global_detail::read<T>(addr_); }
  void set(const T& v) const { guest_global_detail::write<T>(addr_, v); }
  operator T() const { return get(); }
  const GuestGlobal& operator=(const T& v) const {
    set(v);
    return *this;
  }

 private:
  GuestAddr addr_;
};

// A game array of `count` elements of T, `stride` bytes apart (sizeof(T) by default).
template <typename T>
class GuestArray {
 public:
  constexpr GuestArray(GuestAddr addr, uint32_t count, uint32_t stride = sizeof(T))
      : addr_(addr), count_(count), stride_(stride) {}
  constexpr GuestAddr addr() const { return addr_; }
  constexpr GuestAddr addr(uint32_t index) const { return addr_ + index * stride_; }
  constexpr uint32_t size() const { return count_; }
  T get(uint32_t index) const { return guest_global_detail::read<T>(addr(index)); }
  void set(uint32_t index, const T& v) const { guest_global_detail::write<T>(addr(index), v); }

 private:
  GuestAddr addr_;
  uint32_t count_;
  uint32_t stride_;
};

}  // namespace gm3
