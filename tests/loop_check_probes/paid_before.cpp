// Loops paid for before they run: a take made before the loop, on every path to it, whose result
// gates the count that bounds the loop. Those marked "passes" are paid for; those marked "listed"
// run past what was paid (another count, a take whose result is not looked at, a count written
// after its take, a take before an outer loop, a take on one path only) and are listed.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3 {

// A span of at most n bytes, as the C library makes them.
namespace libc {
struct GuestBytes {
  uint32_t addr = 0;
  uint32_t n = 0;
  uint8_t get(uint32_t i) const { return mem_read8(addr + i); }
};
inline GuestBytes guest_bytes_at(uint32_t addr, uint32_t n) {
  GuestBytes g;
  g.addr = addr;
  g.n = std::min(n, 0x02000000u - (addr & 0x01FFFFFFu));
  return g;
}
}  // namespace libc

// Takes for a block of bytes, letting a small one by: a payer of its parameter.
static bool probe_pay_block(uint64_t bytes, const char* routine) {
  return bytes <= 0x1000 || work_take((bytes + 3) / 4, routine);
}
static bool probe_pay_either(bool slow, uint64_t bytes, const char* routine) {
  return slow ? work_take(bytes, 12, routine) : probe_pay_block(bytes, routine);
}
static bool probe_pay_bytes(uint64_t bytes, uint32_t bytes_a_unit, const char* routine) {
  return work_take((bytes + bytes_a_unit - 1) / bytes_a_unit, routine);
}
// Not a payer: it takes only when asked to.
static bool probe_pay_if(bool asked, uint64_t bytes, const char* routine) {
  return !asked || work_take(bytes, 1, routine);
}

// A register file's view, as Ctx gives a0() and set_a0().
struct ProbeRegs {
  Ctx* ctx;
  uint32_t a2() const { return ctx->gpr[6].uw[0]; }
  uint32_t a3() const { return ctx->gpr[7].uw[0]; }
  void set_a3(uint32_t v) { ctx->gpr[7].uw[0] = v; }
  uint32_t v0() const { return ctx->gpr[2].uw[0]; }
  void set_v0(uint32_t v) { ctx->gpr[2].uw[0] = v; }
  void set_r32(int n, uint32_t v) { ctx->gpr[n].uw[0] = v; }
};

// A text's bytes, paid for before they are read: a span maker given the paid count.
static libc::GuestBytes probe_paid_text(uint32_t s) {
  const uint32_t n = mem_read32(s);
  return libc::guest_bytes_at(s + 4, work_take(n, 5, "probe_paid_text") ? n : 0);
}

uint32_t probe_paid_before(ProbeRegs* ctx, uint32_t record, uint32_t text) {
  uint32_t sum = 0;
  const uint32_t n = mem_read32(record);
  // A guard: the whole count taken before the loop.
  if (!work_take(n, 3, "probe_paid_before")) return sum;
  for (uint32_t i = 0; i < n; ++i) sum += mem_read8(record + 4 + i);  // passes
  {
    for (uint32_t i = 0; n > i && mem_read8(record + i) != 0; ++i) ++sum;  // passes
  }
  // The count made under the take; the take's result in a flag the loop tests.
  const int32_t m = static_cast<int32_t>(mem_read32(record + 4));
  const int32_t paid = work_take(static_cast<uint64_t>(m), 2, "probe_paid_before") ? m : 0;
  for (int32_t k = 0; k < paid; ++k) sum += mem_read8(text + static_cast<uint32_t>(k));  // passes
  const uint32_t c = mem_read32(record + 8);
  const bool clear = sum != 0 && work_take(c, 2, "probe_paid_before");
  for (uint32_t i = 0; i < c && clear; ++i) mem_write32(record + 4 * i, 0);  // passes
  // A span made for a paid count, and one a helper returns.
  const libc::GuestBytes g = libc::guest_bytes_at(text, work_take(c, 1, "probe_paid_before") ? c : 0);
  for (uint32_t i = 0; i < g.n && g.get(i) != 0; ++i) ++sum;  // passes
  const libc::GuestBytes h = probe_paid_text(text);
  uint32_t at = 0;
  while (at < h.n && h.get(at) == ' ') ++at;  // passes
  // A register's count, taken, then counted down by a copy made in the loop's init.
  if (!work_take(ctx->a2(), 4, "probe_paid_before")) return sum;
  ctx->set_v0(sum);  // another register's setter
  for (uint32_t q = ctx->a2(); q != 0; --q) sum += mem_read32(record + 16 * q);  // passes
  // A payer of its parameter, through a conditional; a count gated again in place.
  const uint32_t b = mem_read32(record + 12);
  if (!probe_pay_either(text == 0, b, "probe_paid_before")) return sum;
  for (uint32_t i = b; i-- > 0;) sum += mem_read8(text + i);  // passes
  uint32_t r = mem_read32(record + 16);
  r = work_take(r, 2, "probe_paid_before") ? r : 0;
  for (uint32_t i = 0; i < r; ++i) sum += mem_read8(text + i);  // passes
  // A take in an if whose branch holds the loop; a guard in the loop's own step's block.
  const uint32_t e = mem_read32(record + 20);
  if (work_take(e, 1, "probe_paid_before")) {
    for (uint32_t i = 0; i < e; ++i) sum += mem_read8(text + i);  // passes
  }
  for (uint32_t p = mem_read32(text); p != 0; p = mem_read32(p)) {  // passes
    if (!work_take(8, "probe_paid_before")) break;
    const uint32_t run = mem_read32(p + 4);
    if (!work_take(run, 1, "probe_paid_before")) break;
    for (uint32_t i = 0; i < run; ++i) sum += mem_read8(p + 8 + i);  // passes
  }
  // A payer whose units are its caller's.
  const uint32_t u = mem_read32(record + 28);
  if (!probe_pay_bytes(u, 8, "probe_paid_before")) return sum;
  for (uint32_t i = 0; i < u; ++i) sum += mem_read8(text + i);  // passes
  // An index that only grows, shared by a loop and the loops in its steps: together they run
  // the count once.
  const uint32_t w = mem_read32(record + 24);
  if (!work_take(w, 2, "probe_paid_before")) return sum;
  uint32_t pos = 0;
  while (pos < w) {  // passes
    const uint8_t ch = mem_read8(text + pos++);
    if (ch == ' ') {
      while (pos < w && mem_read8(text + pos) == ' ') ++pos;  // passes
      continue;
    }
    for (; pos < w && mem_read8(text + pos) != ' '; ++pos) ++sum;  // passes
  }
  // A count written before its take (through its address), and a take in a lambda's own body.
  uint32_t made = 0;
  std::memcpy(&made, &sum, sizeof made);
  made = mem_read32(text + 8);
  if (!work_take(made, 1, "probe_paid_before")) return sum;
  for (uint32_t i = 0; i < made; ++i) sum += mem_read8(text + i);  // passes
  const auto each = [&](uint32_t rec) {
    const uint32_t k = mem_read32(rec);
    if (!work_take(k, 1, "probe_paid_before")) return;
    for (uint32_t i = 0; i < k; ++i) sum += mem_read8(rec + 4 + i);  // passes
  };
  each(record);
  // The same index made in the outer loop's init, once.
  for (uint32_t i = 0; i < w && mem_read8(text + i) != 0;) {  // passes
    if (mem_read8(text + i++) != '%') continue;
    while (i < w && mem_read8(text + i) >= '0' && mem_read8(text + i) <= '9') ++i;  // passes
  }
  return sum;
}

uint32_t probe_paid_too_little(ProbeRegs* ctx, uint32_t record, uint32_t text) {
  uint32_t sum = 0;
  const uint32_t n = mem_read32(record), m = mem_read32(record + 4);
  // A take of another count.
  if (!work_take(m, 3, "probe_paid_too_little")) return sum;
  for (uint32_t i = 0; i < n; ++i) sum += mem_read8(text + i);  // listed
  // A take whose result is not looked at.
  (void)work_take(n, 3, "probe_paid_too_little");
  for (uint32_t i = 0; i < n; ++i) sum += mem_read8(text + i);  // listed
  // A count written after its take.
  uint32_t c = mem_read32(record + 8);
  if (!work_take(c, 3, "probe_paid_too_little")) return sum;
  c = mem_read32(record + 12);
  for (uint32_t i = 0; i < c; ++i) sum += mem_read8(text + i);  // listed
  // A take before an outer loop: each of its steps runs the inner loop again.
  for (uint32_t p = mem_read32(text); p != 0; p = mem_read32(p)) {  // listed
    for (uint32_t i = 0; i < m; ++i) sum += mem_read8(p + i);  // listed
  }
  // A take on one path only, and a take the loop runs past.
  const uint32_t d = mem_read32(record + 16);
  if (sum != 0 && !work_take(d, 3, "probe_paid_too_little")) return sum;
  for (uint32_t i = 0; i < d; ++i) sum += mem_read8(text + i);  // listed
  if (!work_take(n, 3, "probe_paid_too_little")) return sum;
  for (uint32_t i = 0; i < 2 * n; ++i) sum += mem_read8(text + i);  // listed
  for (uint32_t i = 0; i < n + m; ++i) sum += mem_read8(text + i);  // listed
  // A take of a part of the count, and a take whose count is cut down to a byte.
  const uint32_t f = mem_read32(record + 20), g = mem_read32(record + 24);
  if (!work_take(f - g, 3, "probe_paid_too_little")) return sum;
  for (uint32_t i = 0; i < f; ++i) sum += mem_read8(text + i);  // listed
  if (!work_take(static_cast<uint8_t>(g), 3, "probe_paid_too_little")) return sum;
  for (uint32_t i = 0; i < g; ++i) sum += mem_read8(text + i);  // listed
  // A callee that takes on one path only pays for nothing before.
  const uint32_t h = mem_read32(record + 28), j = mem_read32(record + 32);
  if (!probe_pay_if(text == 0, h, "probe_paid_too_little")) return sum;
  for (uint32_t i = 0; i < h; ++i) sum += mem_read8(text + i);  // listed
  // A count walked by an index from the data, and a count counted up from a copy.
  if (!work_take(j, 3, "probe_paid_too_little")) return sum;
  for (uint32_t i = mem_read32(text); i < j; ++i) sum += mem_read8(text + i);  // listed
  for (uint32_t q = j; q != 0; ++q) sum += mem_read8(text + q);  // listed
  // A register's count read again after a call that may set it.
  if (!work_take(ctx->a3(), 4, "probe_paid_too_little")) return sum;
  ctx->set_a3(mem_read32(record));
  for (uint32_t q = ctx->a3(); q != 0; --q) sum += mem_read32(record + 16 * q);  // listed
  if (!work_take(ctx->a2(), 4, "probe_paid_too_little")) return sum;
  ctx->set_r32(6, mem_read32(record));  // a setter of any register
  for (uint32_t q = ctx->a2(); q != 0; --q) sum += mem_read32(record + 16 * q);  // listed
  // A count divided by a value from the data.
  const uint32_t dv = mem_read32(record + 44);
  if (!work_take(dv / mem_read32(record + 48), 3, "probe_paid_too_little")) return sum;
  for (uint32_t i = 0; i < dv; ++i) sum += mem_read8(text + i);  // listed
  // An index the loop's step does not move on, or moves on only on some paths.
  const uint32_t v = mem_read32(record + 40);
  if (!work_take(v, 3, "probe_paid_too_little")) return sum;
  for (uint32_t i = 0; i < v && mem_read8(text + i) != 0;) ++sum;  // listed
  for (uint32_t i = 0; i < v;) {  // listed
    if (mem_read8(text + i) != 0) ++i;
  }
  for (uint32_t i = 0; i < v; ++i) {  // listed
    if (mem_read8(text + i) == 0) i -= 1;
  }
  for (uint32_t i = 0; i < v;) {  // listed
    if (mem_read8(text) != 0 && mem_read8(text + i++) != 0) ++sum;
  }
  // A shared index that a step moves back, or moves on by more than ++ across loops.
  uint32_t at = 0, back = 0;
  while (at < v) {  // listed
    for (; at < v && mem_read8(text + at) != ' '; ++at) ++sum;  // listed
    at = mem_read8(text);
  }
  while (back < v) {  // passes
    if (!work_take(1, "probe_paid_too_little")) break;
    for (; back < v && mem_read8(text + back) != ' '; ++back) ++sum;  // listed
    back += mem_read32(text);
  }
  // A take outside a lambda pays for none of its runs; a lambda made before a take that writes
  // the count may write it after.
  const uint32_t lk = mem_read32(record + 52);
  if (!work_take(lk, 3, "probe_paid_too_little")) return sum;
  const auto again = [&](uint32_t at) {
    for (uint32_t i = 0; i < lk; ++i) sum += mem_read8(at + i);  // listed
  };
  again(text);
  uint32_t lw = mem_read32(record + 56);
  const auto reread = [&] { lw = mem_read32(record + 60); };
  if (!work_take(lw, 1, "probe_paid_too_little")) return sum;
  reread();
  for (uint32_t i = 0; i < lw; ++i) sum += mem_read8(text + i);  // listed
  // A take in a switch's case pays for nothing in another case.
  const uint32_t k = mem_read32(record + 36);
  switch (sum & 3) {
    case 0:
      if (!work_take(k, 3, "probe_paid_too_little")) return sum;
      [[fallthrough]];
    case 1:
      for (uint32_t i = 0; i < k; ++i) sum += mem_read8(text + i);  // listed
      break;
    default:
      break;
  }
  return sum;
}

}  // namespace gm3
