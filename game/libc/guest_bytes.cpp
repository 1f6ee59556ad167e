#include "game/libc/guest_bytes.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/core/work_share.h"

namespace gm3::libc {
namespace {

std::vector<std::string_view>& reported() {
  static std::vector<std::string_view> names;
  return names;
}

// True the first time a function reports.
bool first_report(const char* function) {
  auto& names = reported();
  for (std::string_view n : names) {
    if (n == function) return false;
  }
  names.emplace_back(function);
  return true;
}

}  // namespace

void report_cut(const char* function, uint32_t addr, uint64_t wanted, uint32_t done) {
  if (!first_report(function)) return;
  log_printf("%s: %llu bytes at %08X reach past the end of the memory they start in; %u were reached", function,
             static_cast<unsigned long long>(wanted), addr, done);
}

void report_unterminated(const char* function, uint32_t addr, uint32_t read) {
  if (!first_report(function)) return;
  log_printf("%s: the text at %08X has no terminator before the end of guest memory; %u bytes were read", function,
             addr, read);
}

void reset_cut_reports_for_tests() { reported().clear(); }

TextSpan guest_text(uint32_t addr, uint32_t max) {
  const GuestBytes g = guest_bytes_at(addr, max);
  TextSpan t;
  if (g.host) {
    const void* zero = std::memchr(g.host, 0, g.n);
    t.terminated = zero != nullptr;
    t.length = zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - g.host) : g.n;
    count_host_bytes(t.length + (t.terminated ? 1 : 0));
    return t;
  }
  // A range through the slow paths reaches at most kSlowReach bytes (guest_bytes_at).
  // bound: a fixed table's size (the 64 KiB of kSlowReach, the largest window behind the slow paths)
  for (uint32_t i = 0; i < g.n; ++i) {
    if (mem_read8(addr + i) == 0) return {i, true};
  }
  t.length = g.n;
  return t;
}

TextSpan guest_text_checked(const char* function, uint32_t addr, uint32_t max) {
  const GuestBytes g = guest_bytes_at(addr, max);
  TextSpan t;
  if (!g.host) {
    t = guest_text(addr, max);
    if (!take_slow_block(uint64_t{t.length} + (t.terminated ? 1 : 0), function)) return {0, false, true};
  } else {
    for (uint32_t at = 0;;) {
      const uint32_t n = std::min(g.n - at, kTextScanRunBytes);
      const void* zero = n == 0 ? nullptr : std::memchr(g.host + at, 0, n);
      const uint32_t bytes = zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - (g.host + at)) + 1 : n;
      count_host_bytes(bytes);
      if (!work_take((bytes + kTextScanBytesAUnit - 1) / kTextScanBytesAUnit, function)) {
        t.cut = true;
        return t;
      }
      if (zero) return {at + bytes - 1, true};
      at += n;
      if (n == 0 || at == g.n) break;
    }
    t.length = g.n;
  }
  if (!t.terminated && t.length < max) report_unterminated(function, addr, t.length);
  return t;
}

namespace {

// The copy and the fill over the ranges they reach; `bytes_a_unit` 0: taken already, or bounded.
uint32_t move_bytes(const char* function, uint32_t dst, uint32_t src, uint32_t n, uint32_t bytes_a_unit) {
  const GuestBytes d = guest_bytes_at(dst, n);
  const GuestBytes s = guest_bytes_at(src, n);
  const uint32_t m = std::min(d.n, s.n);
  if (bytes_a_unit != 0 && !take_block_over(d.host && s.host, m, bytes_a_unit, function)) return 0;
  if (m < n) report_cut(function, m == d.n ? dst : src, n, m);
  if (d.host && s.host) {
    count_host_bytes(2 * uint64_t{m});  // read and written
    std::memmove(d.host, s.host, m);
  } else if (dst > src && dst - src < m) {
    // One of the ranges goes through the slow paths: m is at most kSlowReach.
    // bound: a fixed table's size (the 64 KiB of kSlowReach, the largest window behind the slow paths)
    for (uint32_t i = m; i-- > 0;) d.set(i, s.get(i));
  } else {
    // bound: a fixed table's size (the 64 KiB of kSlowReach, the largest window behind the slow paths)
    for (uint32_t i = 0; i < m; ++i) d.set(i, s.get(i));
  }
  return m;
}

uint32_t fill_bytes(const char* function, uint32_t dst, uint8_t v, uint32_t n, uint32_t bytes_a_unit) {
  const GuestBytes d = guest_bytes_at(dst, n);
  if (bytes_a_unit != 0 && !take_block_over(d.host != nullptr, d.n, bytes_a_unit, function)) return 0;
  if (d.n < n) report_cut(function, dst, n, d.n);
  if (d.host) {
    count_host_bytes(d.n);
    std::memset(d.host, v, d.n);
  } else {
    // bound: a fixed table's size (the 64 KiB of kSlowReach, the largest window behind the slow paths)
    for (uint32_t i = 0; i < d.n; ++i) d.set(i, v);
  }
  return d.n;
}

}  // namespace

uint32_t guest_move(const char* function, uint32_t dst, uint32_t src, uint32_t n) {
  return move_bytes(function, dst, src, n, 0);
}
uint32_t guest_fill(const char* function, uint32_t dst, uint8_t v, uint32_t n) {
  return fill_bytes(function, dst, v, n, 0);
}
uint32_t guest_move_taken(const char* function, uint32_t dst, uint32_t src, uint32_t n) {
  return move_bytes(function, dst, src, n, kCopyBytesAUnit);
}
uint32_t guest_fill_taken(const char* function, uint32_t dst, uint8_t v, uint32_t n) {
  return fill_bytes(function, dst, v, n, kFillBytesAUnit);
}

uint32_t guest_store(const char* function, uint32_t dst, const void* data, uint32_t n) {
  const GuestBytes d = guest_bytes_at(dst, n);
  if (d.n < n) report_cut(function, dst, n, d.n);
  const uint8_t* in = static_cast<const uint8_t*>(data);
  if (d.host) {
    (void)take_bytes(d.n, kCopyBytesAUnit, function);
    count_host_bytes(d.n);
    std::memcpy(d.host, in, d.n);
  } else {
    for (uint32_t i = 0; i < d.n; ++i) {
      if (!work_take(kSlowByteUnits, function)) return i;
      d.set(i, in[i]);
    }
  }
  return d.n;
}

}  // namespace gm3::libc
