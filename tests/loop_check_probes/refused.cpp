// Loops whose end comes from data and that take nothing per step: each line marked "listed"
// must be listed by the loop check, and no other.
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/ctx.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"

namespace gm3 {

inline constexpr GuestGlobal<int32_t> g_probe_count{0x00400000};

struct ProbeHeader {
  uint32_t first;
  int32_t count;
};

// A reader helper, and one built on it: their results come from guest memory.
static uint32_t probe_entries(uint32_t record) {
  const uint32_t word = mem_read32(record + 4);
  return word >> 4;
}
static uint32_t probe_entries_twice(uint32_t record) { return probe_entries(record) * 2; }

// A packet's decoder: its words come from its caller, out of guest memory.
static uint32_t probe_packet(const uint32_t* words) {
  uint32_t sum = 0;
  for (uint32_t i = 1; i <= words[0]; ++i) sum += words[i];  // listed
  return sum;
}

// Callees that take on some paths only: a record that ends early, one on the right of &&.
static bool probe_pay_if_open(uint32_t record) {
  if (mem_read8(record) == 0) return true;
  return work_take(5, "probe_pay_if_open");
}
static bool probe_pay_if_named(uint32_t record) { return mem_read8(record + 1) != 0 && work_take(5, "probe"); }

uint32_t probe_refused(Ctx* ctx, uint32_t record, uint32_t head, uint32_t text) {
  uint32_t sum = 0;
  // An s32 count from guest memory.
  const int32_t n = static_cast<int32_t>(mem_read32(record));
  for (int32_t i = 0; i < n; ++i) sum += mem_read8(record + 4 + static_cast<uint32_t>(i));  // listed
  // A pointer chain.
  for (uint32_t p = head; p != 0; p = mem_read32(p)) ++sum;  // listed
  // A 0-terminated walk, and one with its end in the body.
  while (mem_read8(text) != 0) ++text;  // listed
  for (;;) {  // listed
    if (mem_read32(text) == 0) break;
    text += 4;
  }
  // A count from a register the guest writes.
  for (uint32_t i = 0; i < ctx->gpr[4].uw[0]; ++i) sum += i;  // listed
  // A count through local variables: a copy, an assignment, a compound expression.
  uint32_t left = 0;
  left = mem_read16(record + 2) + 3u * sum;
  uint32_t steps = left;
  while (steps-- > 0) sum ^= steps;  // listed
  // Through reader helpers.
  for (uint32_t i = 0, end = probe_entries_twice(record); i < end; ++i) sum += i;  // listed
  // A GuestGlobal, the IOP's memory, a header copied out of guest memory.
  for (int32_t i = 0; i < g_probe_count; ++i) sum += 1;  // listed
  for (uint32_t i = iop_read_u32(0x1000); i > 0; --i) sum += 2;  // listed
  ProbeHeader header;
  guest_read_bytes(record, &header, sizeof header);
  for (int32_t i = 0; i < header.count; ++i) sum += 3;  // listed
  // A tag's field decoded from a word of guest memory.
  const uint64_t tag = mem_read64(record);
  const uint32_t qwc = static_cast<uint32_t>(tag >> 32) & 0x7FFFFFFFu;
  do {  // listed
    sum += 16;
  } while (sum < qwc);
  // A bound comment naming no allowed bound.
  // bound: a 32-bit count
  for (int32_t i = 0; i < n; ++i) sum += 4;  // listed
  for (int32_t i = 0; i < n; ++i) sum += 5;  // bound: the header says so  // listed
  // A pointer chain whose callees take for some records only.
  for (uint32_t p = head; p != 0; p = mem_read32(p)) {  // listed
    if (!probe_pay_if_open(p)) break;
  }
  for (uint32_t p = head; p != 0; p = mem_read32(p + 4)) {  // listed
    if (!probe_pay_if_named(p)) break;
  }
  // A host container sized by a count from guest memory.
  std::vector<uint8_t> bytes;
  bytes.resize(mem_read32(record + 12));
  for (size_t i = 0; i < bytes.size(); ++i) sum += bytes[i];  // listed
  sum += probe_packet(reinterpret_cast<const uint32_t*>(guest_fast_ptr(record)));
  return sum;
}

// Two paths, one of which takes nothing.
static bool probe_pay_unless_small(uint32_t n) {
  if (n < 16) {
    return true;
  }
  return work_take(n, "probe_pay");
}

uint32_t probe_paid_one_way(uint32_t head) {
  uint32_t sum = 0;
  for (uint32_t p = head; p != 0; p = mem_read32(p)) {  // listed
    if (!probe_pay_unless_small(mem_read32(p + 4))) break;
    ++sum;
  }
  return sum;
}

// A loop that only wakes another thread, or hands on a function that does not wait, waits for
// nothing: it spins.
void WakeupThread(Ctx* ctx);
void probe_spin_call(Ctx* ctx, void (*fn)(Ctx*));

void probe_waker(Ctx* ctx, uint32_t word) {
  while (mem_read32(word) != 0) {  // listed
    probe_spin_call(ctx, WakeupThread);
  }
}

// The field the guest's data set, and the record read whole after it, are the data's.
struct ProbeCounted {
  uint32_t count = 0;
  uint32_t spare = 0;
};
uint32_t probe_count_of(ProbeCounted c);

uint32_t probe_counted(uint32_t record) {
  ProbeCounted c;
  c.count = mem_read32(record);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < c.count; ++i) sum += i;  // listed
  const ProbeCounted copy = c;
  for (uint32_t i = 0; i < copy.spare; ++i) sum += i;  // listed
  return sum;
}

}  // namespace gm3
