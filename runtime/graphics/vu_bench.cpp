// The VU1 program recorder and the bench tool.
#include "runtime/graphics/vu_bench.h"
#include "runtime/host/profiler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/game_frame.h"
#include "runtime/core/log.h"
#include "runtime/core/startup.h"
#include "runtime/graphics/gif.h"

namespace gm3 {

namespace {

// Doubles as the recorder's mark that a record is open: the start half sets it, and the end half
// returns without writing when it is null.
VuXgkickHook g_hook = nullptr;
bool g_bench_mode = false;
// Running hash of the packets kicked so far. Recorder and bench both reset it before each program,
// which makes the stored and the replayed value comparable.
uint64_t g_hash = kXgkickHashStart;

// The recorder: decided at the first VU1 program of the process.
struct Recorder {
  // Keeps the environment from being read again, so a recording that has finished is not reopened
  // by the next program.
  bool decided = false;
  FILE* file = nullptr;
  // Programs still to pass over; counts down to 0 before the first record is written.
  long skip = 0;
  long count = 0;
  bool frame_read = false;
  long first_frame = 0;
};
Recorder g_rec;

long env_number(const char* name, long fallback) {
  const char* s = std::getenv(name);
  return s ? std::strtol(s, nullptr, 10) : fallback;
}

// Copies through memcpy because a block offset need not be aligned for T. T alone sets the number
// of bytes, so put and get of one field must use types of the same size.
template <typename T>
void put(uint8_t* block, size_t offset, T value) {
  std::memcpy(block + offset, &value, sizeof value);
}
template <typename T>
T get(const uint8_t* block, size_t offset) {
  T value;
  std::memcpy(&value, block + offset, sizeof value);
  return value;
}

// Offsets of the state block.
constexpr size_t kOffVf = 0, kOffVi = 512, kOffAcc = 640, kOffQ = 656, kOffI = 660, kOffP = 664, kOffR = 668;
constexpr size_t kOffMac = 672, kOffStatus = 676, kOffPc = 680, kOffTop = 684, kOffItop = 688, kOffClip = 692;
// 32 registers with 4 ready times of 8 bytes take 1024 bytes, 704 to 1728; 64 ring entries of 24
// bytes take 1536, 1728 to 3264.
constexpr size_t kOffCycle = 696, kOffFieldReady = 704, kOffRing = 1728, kOffRingCount = 3264;
constexpr size_t kOffQPending = 3268, kOffQReady = 3272, kOffQBusy = 3280;
constexpr size_t kOffPPending = 3284, kOffPReady = 3288, kOffPBusy = 3296;
// An entry uses 17 bytes (8 + 4 + 4 + 1); the other 7 stay zero, and the plausibility test relies
// on that.
constexpr size_t kRingEntryBytes = 24;

void write_bytes(FILE* f, const void* p, size_t n) { std::fwrite(p, 1, n, f); }

}  // namespace

VuXgkickHook vu_xgkick_hook() { return g_hook; }
void vu_set_xgkick_hook(VuXgkickHook hook) { g_hook = hook; }
bool vu_bench_mode() { return g_bench_mode; }
void vu_set_bench_mode(bool on) { g_bench_mode = on; }
uint64_t& xgkick_hash() { return g_hash; }

// Follows the unit's register views, so the block holds values and no pointers. Not stored are
// reg_ready and the ring's head, which the load rebuilds, and the pairs counter.
void vu_state_snapshot(const VuUnit* u, uint8_t* b) {
  // Must come first: the gaps between fields and the unused ring entries have to be zero for the
  // block to be accepted when it is read back.
  std::memset(b, 0, kVuStateBlockBytes);
  std::memcpy(b + kOffVf, u->vf, 512);
  std::memcpy(b + kOffVi, u->vi, 128);
  std::memcpy(b + kOffAcc, u->acc, 16);
  put(b, kOffQ, *u->q);
  put(b, kOffI, *u->i);
  put(b, kOffP, *u->p);
  put(b, kOffR, *u->r);
  put(b, kOffMac, u->mac);
  put(b, kOffStatus, u->status);
  put(b, kOffPc, u->pc);
  put(b, kOffTop, u->top);
  put(b, kOffItop, u->itop);
  put(b, kOffClip, u->clip_shift);
  put(b, kOffCycle, u->cycle);
  for (int r = 0; r < 32; ++r)
    for (int k = 0; k < 4; ++k) put(b, kOffFieldReady + 8 * (4 * r + k), u->field_ready[r][k]);
  // Entries go out oldest first, whatever slot the head is at. With head 62 and count 4, slots 62,
  // 63, 0 and 1 become entries 0 to 3.
  for (uint32_t n = 0; n < u->ring_count; ++n) {
    const FlagUpdate& f = u->flag_ring[(u->ring_head + n) % kVuFlagRingSize];
    const size_t o = kOffRing + kRingEntryBytes * n;
    put(b, o, f.due);
    put(b, o + 8, f.mac);
    put(b, o + 12, f.clip);
    put(b, o + 16, f.kind);
  }
  put(b, kOffRingCount, u->ring_count);
  put(b, kOffQPending, u->q_pending);
  put(b, kOffQReady, u->q_ready_cycle);
  put(b, kOffQBusy, u->q_busy);
  put(b, kOffPPending, u->p_pending);
  put(b, kOffPReady, u->p_ready_cycle);
  put(b, kOffPBusy, u->p_busy);
}

// Writes through the unit's register pointers, which must already be set up. The pairs counter is
// left alone, so it keeps adding up over replayed programs.
void vu_state_load(VuUnit* u, const uint8_t* b) {
  std::memcpy(u->vf, b + kOffVf, 512);
  std::memcpy(u->vi, b + kOffVi, 128);
  std::memcpy(u->acc, b + kOffAcc, 16);
  *u->q = get<float>(b, kOffQ);
  *u->i = get<float>(b, kOffI);
  *u->p = get<float>(b, kOffP);
  *u->r = get<uint32_t>(b, kOffR);
  u->mac = get<uint32_t>(b, kOffMac);
  u->status = get<uint32_t>(b, kOffStatus);
  u->pc = get<uint32_t>(b, kOffPc);
  u->top = get<uint32_t>(b, kOffTop);
  u->itop = get<uint32_t>(b, kOffItop);
  u->clip_shift = get<uint32_t>(b, kOffClip);
  u->cycle = get<uint64_t>(b, kOffCycle);
  for (int r = 0; r < 32; ++r) {
    // reg_ready is the latest of the register's four field times: fields ready at 10, 14, 12 and
    // 10 give 14.
    uint64_t most = 0;
    for (int k = 0; k < 4; ++k) {
      u->field_ready[r][k] = get<uint64_t>(b, kOffFieldReady + 8 * (4 * r + k));
      most = std::max(most, u->field_ready[r][k]);
    }
    u->reg_ready[r] = most;
  }
  // The block lists the updates from the oldest on, so the rebuilt ring starts at slot 0.
  u->ring_head = 0;
  // Bounds the loop below to flag_ring even when the block holds a larger count.
  u->ring_count = std::min<uint32_t>(get<uint32_t>(b, kOffRingCount), kVuFlagRingSize);
  for (uint32_t n = 0; n < u->ring_count; ++n) {
    const size_t o = kOffRing + kRingEntryBytes * n;
    FlagUpdate& f = u->flag_ring[n];
    f.due = get<uint64_t>(b, o);
    f.mac = get<uint32_t>(b, o + 8);
    f.clip = get<uint32_t>(b, o + 12);
    f.kind = get<uint8_t>(b, o + 16);
  }
  u->q_pending = get<float>(b, kOffQPending);
  u->q_ready_cycle = get<uint64_t>(b, kOffQReady);
  u->q_busy = get<uint8_t>(b, kOffQBusy) != 0;
  u->p_pending = get<float>(b, kOffPPending);
  u->p_ready_cycle = get<uint64_t>(b, kOffPReady);
  u->p_busy = get<uint8_t>(b, kOffPBusy) != 0;
}

// Walks the packet tag by tag and hashes each tag with its data. It continues from g_hash, so
// several kicks of one program end in a single value that also depends on their order.
void xgkick_hash_packet(const uint8_t* data, uint32_t byte_addr) {
  uint64_t h = g_hash;
  uint32_t a = byte_addr;
  // Like the kick itself, the hash covers at most the path's quadword limit.
  uint32_t left = kXgkickQwordLimit;
  for (int tags = 0; tags < 1024 && left > 0; ++tags) {
    // The mask aligns to a quadword and wraps within the 16 KB data memory: 0x4010 becomes 0x0010.
    const uint32_t base = a & 0x3FF0;
    const uint64_t tag = get<uint64_t>(data, base);
    const uint64_t nloop = tag & 0x7FFF;
    const uint64_t flg = (tag >> 58) & 3;
    uint64_t nreg = (tag >> 60) & 0xF;
    if (nreg == 0) nreg = 16;
    // Quadwords of data after the tag. For nloop 3 and nreg 5, format 0 gives 15, format 1 packs
    // two registers to a quadword and rounds 7.5 up to 8, and the others give 3.
    const uint64_t d = flg == 0 ? nloop * nreg : flg == 1 ? (nloop * nreg + 1) / 2 : nloop;
    // Runs to d inclusive because q = 0 is the tag itself.
    for (uint64_t q = 0; q <= d && left > 0; ++q, --left) {
      const uint8_t* p = data + ((base + 16 * q) & 0x3FF0);
      for (int k = 0; k < 16; ++k) h = (h ^ p[k]) * 0x100000001B3ull;
    }
    // Bit 15 is the end-of-packet bit; without it another tag follows the data.
    if ((tag >> 15) & 1) break;
    a = static_cast<uint32_t>(base + 16 * (d + 1));
  }
  g_hash = h;
}

// ---- the recorder ------------------------------------------------------------------------

void vu_bench_record_start(VuUnit* u, uint32_t start) {
  Recorder& r = g_rec;
  if (!r.decided) {
    r.decided = true;
    if (const char* path = std::getenv("GM3_VUREC")) {
      r.file = std::fopen(path, "wb");
      r.skip = env_number("GM3_VUREC_SKIP", 0);
      r.count = env_number("GM3_VUREC_COUNT", 3000);
      log_printf("vu bench: recording %ld VU1 programs after %ld to %s", r.count, r.skip, path);
    }
  }
  // Null when no recording was asked for, when the file could not be opened, and after the last
  // record.
  if (r.file == nullptr) return;
  if (!r.frame_read) {
    r.frame_read = true;
    r.first_frame = env_number("GM3_VUREC_FRAME", 0);
  }
  // Tested before the skip count, so programs of earlier frames do not use it up.
  if (r.first_frame > 0 && game_frame_counter() < static_cast<uint64_t>(r.first_frame)) return;
  if (r.skip > 0) {
    --r.skip;
    return;
  }
  static uint8_t block[kVuStateBlockBytes];
  vu_state_snapshot(u, block);
  // The order of these writes is the record's layout; the kRec offsets below must match it.
  write_bytes(r.file, &start, 4);
  write_bytes(r.file, block, sizeof block);
  write_bytes(r.file, u->data, kVu1MemBytes);
  write_bytes(r.file, u->micro, kVu1MemBytes);
  // Hash and hook are set up before the program runs, so that its kicks alone are counted.
  g_hash = kXgkickHashStart;
  g_hook = xgkick_hash_packet;
}

void vu_bench_record_end(VuUnit* u) {
  Recorder& r = g_rec;
  // With no hook the start half wrote nothing for this program, and an end half would shift every
  // later record.
  if (r.file == nullptr || g_hook == nullptr) return;
  g_hook = nullptr;
  static uint8_t block[kVuStateBlockBytes];
  vu_state_snapshot(u, block);
  write_bytes(r.file, block, sizeof block);
  write_bytes(r.file, u->data, kVu1MemBytes);
  write_bytes(r.file, &g_hash, 8);
  // Tests the value before the decrement: a count of 3 closes the file after the third record, and
  // a count of 0 still lets one through.
  if (r.count-- <= 1) {
    std::fclose(r.file);
    r.file = nullptr;
    log_printf("vu bench: recording finished");
  }
}

// Clears the decision too, so the next VU1 program reads the environment again.
void vu_recorder_reset_for_tests() {
  if (g_rec.file) std::fclose(g_rec.file);
  g_rec = Recorder{};
  g_hook = nullptr;
}

// ---- the bench tool -------------------------------------------------------------------

namespace {

// A record is the start address, then state, data and micro memory before the run, then state,
// data and hash after it.
constexpr size_t kRecBefore = 4;
constexpr size_t kRecData = kRecBefore + kVuStateBlockBytes;
constexpr size_t kRecMicro = kRecData + kVu1MemBytes;
constexpr size_t kRecAfter = kRecMicro + kVu1MemBytes;
constexpr size_t kRecDataAfter = kRecAfter + kVuStateBlockBytes;
constexpr size_t kRecHash = kRecDataAfter + kVu1MemBytes;
// Ties the layout to the size the bench reads per record, so a change to one part alone does not
// compile.
static_assert(kRecHash + 8 == kVuRecordBytes);

// A NaN differs even from itself, while +0 and -0 count as equal.
bool floats_differ(const uint8_t* a, const uint8_t* b, size_t offset) {
  const float x = get<float>(a, offset), y = get<float>(b, offset);
  return !(x == y);
}

// The first item in which the run's result differs from the record, or null.
const char* first_difference(const uint8_t* rec, const uint8_t* now, const uint8_t* data, uint64_t hash) {
  // Registers are compared before memory and output, so the name returned is the first in this
  // order, not the only difference. Ready times, the flag ring and pending Q and P are not
  // compared.
  const uint8_t* want = rec + kRecAfter;
  if (std::memcmp(want + kOffVf, now + kOffVf, 512) != 0) return "vf";
  if (std::memcmp(want + kOffVi, now + kOffVi, 128) != 0) return "vi";
  if (std::memcmp(want + kOffAcc, now + kOffAcc, 16) != 0 || floats_differ(want, now, kOffQ) ||
      floats_differ(want, now, kOffP) || floats_differ(want, now, kOffI) || floats_differ(want, now, kOffR))
    return "acc/Q/P/I/R";
  if (get<uint32_t>(want, kOffMac) != get<uint32_t>(now, kOffMac) ||
      get<uint32_t>(want, kOffStatus) != get<uint32_t>(now, kOffStatus) ||
      get<uint32_t>(want, kOffClip) != get<uint32_t>(now, kOffClip))
    return "flags";
  if (get<uint64_t>(want, kOffCycle) != get<uint64_t>(now, kOffCycle) ||
      get<uint32_t>(want, kOffPc) != get<uint32_t>(now, kOffPc))
    return "cycle/pc";
  if (std::memcmp(rec + kRecDataAfter, data, kVu1MemBytes) != 0) return "data memory";
  if (get<uint64_t>(rec, kRecHash) != hash) return "XGKICK output";
  return nullptr;
}

// A state block as the recorder writes it: the flag ring within its size and every byte
// that holds no field zero (so a file of other data, text say, is no recording).
bool state_block_plausible(const uint8_t* b) {
  const uint32_t ring = get<uint32_t>(b, kOffRingCount);
  if (ring > kVuFlagRingSize) return false;
  auto zero = [b](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
      if (b[k] != 0) return false;
    return true;
  };
  for (uint32_t n = 0; n < kVuFlagRingSize; ++n) {
    const size_t o = kOffRing + kRingEntryBytes * n;
    // A queued entry may have only its 7 trailing bytes checked; an entry past the count must be
    // zero throughout.
    if (!(n < ring ? zero(o + 17, o + kRingEntryBytes) : zero(o, o + kRingEntryBytes))) return false;
  }
  return zero(kOffQBusy + 1, kOffPPending) && zero(kOffPBusy + 1, kVuStateBlockBytes);
}

bool record_plausible(const uint8_t* rec) {
  return state_block_plausible(rec + kRecBefore) && state_block_plausible(rec + kRecAfter);
}

}  // namespace

// Returns 1 when there is nothing to run, 2 when a program's result differs from its record, and 0
// otherwise.
int run_vu_bench(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::printf("cannot open %s\n", path);
    return 1;
  }
  // Whole records that look like the recorder's, up to the first that is cut short or is
  // not one; what follows is dropped and said once.
  std::vector<uint8_t> records;
  size_t count = 0, got = 0;
  for (;;) {
    // Makes room for one more record before each read. Growing may move the buffer, so rec is
    // taken afresh afterwards.
    records.resize((count + 1) * kVuRecordBytes);
    uint8_t* rec = records.data() + count * kVuRecordBytes;
    got = std::fread(rec, 1, kVuRecordBytes, f);
    if (got != kVuRecordBytes || !record_plausible(rec)) break;
    ++count;
  }
  std::fclose(f);
  records.resize(count * kVuRecordBytes);
  // The last read returned 0 bytes at a clean end; anything else was a partial or rejected record.
  const bool rest = got > 0;
  if (count == 0) {
    // Nothing to run is no clean run: a script would take "0 of 0 programs differ" for one.
    if (got == 0) std::printf("%s is empty\n", path);
    else if (got < kVuRecordBytes) std::printf("%s ends inside its first record (%zu of %zu bytes)\n", path, got, kVuRecordBytes);
    else std::printf("%s does not start with a record of the VU1 recorder\n", path);
    std::printf("no VU recordings in %s\n", path);
    std::fflush(stdout);
    return 1;
  }
  if (rest) std::printf("%s: the data after program %zu is no complete recording and is dropped\n", path, count - 1);
  std::printf("%zu recorded VU1 programs\n", count);

  start_profiler();
  vu_state_init();
  g_bench_mode = true;
  g_hook = xgkick_hash_packet;
  VuUnit* u = vu_unit(1);
  const int rounds = std::getenv("GM3_SAMPLE") ? 40 : 5;
  std::vector<uint8_t> now(kVuStateBlockBytes);
  int differing = 0;
  double best_ns = 0;
  for (int round = 0; round < rounds; ++round) {
    double round_ns = 0;
    for (size_t n = 0; n < count; ++n) {
      const uint8_t* rec = records.data() + n * kVuRecordBytes;
      // Each round restores memories and state in full, since the previous run changed them.
      std::memcpy(u->data, rec + kRecData, kVu1MemBytes);
      // Fetches the pointer anew for every program, because that call tells the interpreter to
      // check its decoded blocks again.
      std::memcpy(vu_micro_memory(1), rec + kRecMicro, kVu1MemBytes);
      vu_state_load(u, rec + kRecBefore);
      const uint32_t start = get<uint32_t>(rec, 0);
      g_hash = kXgkickHashStart;
      // The clock spans the run alone, leaving out the copying before it and the comparison after
      // it.
      const auto t0 = std::chrono::steady_clock::now();
      vu_run_micro(u, start);
      const auto t1 = std::chrono::steady_clock::now();
      round_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
      // Results are compared in the first round only; later rounds just measure time.
      if (round != 0) continue;
      vu_state_snapshot(u, now.data());
      if (const char* what = first_difference(rec, now.data(), u->data, g_hash)) {
        // Prints the first 20 differences, but the count goes on for the summary and the return
        // value.
        if (differing < 20) std::printf("program %zu (start %04X): %s differs\n", n, start, what);
        ++differing;
      }
    }
    // Keeps the fastest round, the one least disturbed by other work on the machine. Round 0
    // always sets it, as 0 would otherwise stay the minimum.
    if (round == 0 || round_ns < best_ns) best_ns = round_ns;
  }
  profiler_report();
  stop_profiler();  // the bench may run inside a longer process (the tests)
  const double programs = static_cast<double>(std::max<size_t>(count, 1));
  // The counter covers all rounds, hence both divisions: 1,000,000 pairs over 5 rounds of 200
  // programs print as 1000.
  std::printf("%.0f instruction pairs per program on average\n",
              static_cast<double>(u->pairs) / rounds / programs);
  std::printf("%d of %zu programs differ; best time %.1f ms (%.1f us per program)\n", differing, count,
              best_ns / 1e6, best_ns / 1e3 / programs);
  std::fflush(stdout);
  // Mode and hook are put back so that programs run later in the same process are not treated as
  // bench runs.
  g_bench_mode = false;
  g_hook = nullptr;
  return differing ? 2 : 0;
}

int vu_bench_main(const char* recording) { return run_vu_bench(recording); }

}  // namespace gm3
