// Object lights: the nearest-light search over VU0 micro programs, and the two light
// matrices of a LightWorkData that the VU1 draw program reads.
//
// LightWorkData (400 bytes): 16-79 the directional-light matrix (rows x, y, z and the negated
// w; word k = light k), 80-143 the point-light matrix (rows x, y, z and w), 144-271 the
// per-light entries, 272-335 the directional lights' world vectors, 336-399 the point
// lights' world positions (w = the range parameter).
#include <cstdint>

#include "game/functions.h"
#include "game/ga/ga_types.h"
#include "game/ga/ga_view.h"
#include "game/libc/guest_bytes.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

namespace light_work {
constexpr uint32_t kDirectionalRows = 16;
constexpr uint32_t kPointRows = 80;
constexpr uint32_t kPointEntries = 208;
constexpr uint32_t kDirectionalWorld = 272;
constexpr uint32_t kPointWorld = 336;
constexpr uint32_t kSlots = 4;
constexpr uint32_t kBytes = kPointWorld + 16 * kSlots;  // the whole LightWorkData record
}  // namespace light_work

// ---- Nearest-light search -------------------------------------------------------------------

constexpr uint32_t kSavedRegisters = 0x240;  // scratchpad: s0-s7, 16 bytes each
constexpr uint32_t kFirstLightProgram = 0x240;
constexpr uint32_t kNextLightProgram = 0x2A0;
constexpr uint32_t kBatch = 8;
constexpr uint32_t kMeasureMask = 0xFFFFFF00u;
constexpr uint32_t kIndexMask = 0x000000FFu;
constexpr int32_t kEmptyKey = 0x3F8000FF;  // 1.0 with index 255
// A light's index is one byte and 255 means none: a search is over at most 255 lights.
constexpr int32_t kMaxLights = 255;
// The host's side of the search, beside the units its micro programs take as they run: a light
// of a batch (its vector loaded, the program started, the eight keys sorted in) and a batch's
// own loads and stores, on the optimised build, measured with the programs' bound of VU work
// spent so that no program runs (bench/light_walks_bench.cpp BM_NearLightSearch), rounded up.
constexpr uint64_t kLightStepUnits = 15;
constexpr uint64_t kBatchUnits = 60;

// Keeps the four smallest keys in rising order, signed: the last slot takes the smaller of
// itself and the key, then each pair from the back stores its minimum low and maximum high.
// The list is always in rising order, so a key no smaller than its last leaves it as it is.
void insert_key(int32_t (&list)[4], int32_t key) {
  if (key >= list[3]) return;
  list[3] = key;
  for (int k = 2; k >= 0; --k) {
    const int32_t lo = list[k] < list[k + 1] ? list[k] : list[k + 1];
    const int32_t hi = list[k] < list[k + 1] ? list[k + 1] : list[k];
    list[k] = lo;
    list[k + 1] = hi;
  }
}

// ---- Light matrices -------------------------------------------------------------------------

using Row = float[4];

// v x M as VU0 forms it: x row0 into the accumulator, y row1 and z row2 added, w row3 added
// into the result; each product and each sum rounded on its own.
void transform(const float (&v)[4], const Row* m, float (&out)[4]) {
  for (int j = 0; j < 4; ++j) {
    float acc = bits_float(vu0_detail::product(m[0][j], v[0]));
    acc = bits_float(vu0_detail::multiply_add(acc, m[1][j], v[1]));
    acc = bits_float(vu0_detail::multiply_add(acc, m[2][j], v[2]));
    out[j] = bits_float(vu0_detail::multiply_add(acc, m[3][j], v[3]));
  }
}

// Four floats as the arithmetic reads them (a denormal is a zero).
void load_floats(GuestAddr a, float (&v)[4]) {
  for (int k = 0; k < 4; ++k) v[k] = ps2_clamp(mem_read_f32(a + 4 * k));
}
void load_matrix(GuestAddr a, Row* m) {
  for (int r = 0; r < 4; ++r) load_floats(a + 16 * r, reinterpret_cast<float(&)[4]>(m[r]));
}

// gaSetLight's frame: the rotation part of the matrix, then the point-light scratch vector.
constexpr uint32_t kSetLightFrameBytes = 96;
constexpr uint32_t kRotationSlot = 0;
constexpr uint32_t kScratchSlot = 64;

}  // namespace

// a0 result words, a1 positions, a2 position count, a3 lights, t0 light count.
void gaSearchNearLight4(Ctx* ctx) {
  GuestAddr out = ctx->a0(), pos = ctx->a1();
  const uint32_t positions = ctx->a2();
  const GuestAddr lights = ctx->a3();
  int32_t light_count = static_cast<int32_t>(ctx->t0());
  for (uint32_t k = 0; k < 8; ++k) mem_write128(ga_spr::at(kSavedRegisters + 16 * k), ctx->gpr[kS0 + k].ub);

  // Whole batches of eight: the positions after the last one fill the last batch. The bytes
  // are masked to 20 bits, so a search has at most 8,191 batches.
  const uint32_t bytes = (positions * 16 + 112) & 0xFFF80u;
  const uint32_t batches = bytes == 0 ? 1 : bytes / (16 * kBatch);
  // A result array that cannot hold a word per position receives nothing.
  if (!game_record_present(out, 32, batches)) {
    ga_note_bad_data(GaBadData::kLightResults);
    for (uint32_t k = 0; k < 8; ++k) mem_read128(ga_spr::at(kSavedRegisters + 16 * k), ctx->gpr[kS0 + k].ub);
    return;
  }
  // Each batch walks the light table to its count's end, the lights each once. The count is 1
  // to 255: a larger one names lights whose indexes no result byte can hold, so the search is
  // over the first 255. A table that runs past guest memory ends where it leaves it (its first
  // light is always taken).
  if (light_count > kMaxLights) {
    static LogOnce said;
    if (said.first()) log_printf("gaSearchNearLight4: a count of %d lights; the first 255 are searched", light_count);
    light_count = kMaxLights;
  }
  if (light_count > 1) {
    const uint64_t present = game_records_present(lights, 16, static_cast<uint32_t>(light_count));
    if (present < static_cast<uint64_t>(light_count)) {
      ga_note_bad_data(GaBadData::kLightCount);
      light_count = present == 0 ? 1 : static_cast<int32_t>(present);
    }
  }
  // Counted in batches, so that positions near the top of the address space do not wrap past
  // the end test. The measure programs of the whole search (at most 8,191 batches of 255) share
  // one program's bound of VU0 work, as the programs of one transfer do: the callers' search of
  // one batch runs 255 programs of a few pairs, far inside it, while programs that run on
  // through micro memory end the search's measures within a fraction of a second instead of
  // taking it for minutes.
  Vu0MicroWork vu_work;
  for (uint32_t batch = 0; batch < batches; ++batch) {
    // The batches' and the lights' counts come from the caller: each batch takes its cost from
    // the frame's work share, and once it is spent the batches from here on keep their words.
    // Positions a wrong pointer puts off plain memory are read through the slow paths, at a slow
    // quadword's units each past the batch's own.
    const uint64_t slow_positions = libc::records_off_fast_paths(pos, 16, kBatch);
    if (!work_take(kBatchUnits + static_cast<uint64_t>(light_count < 1 ? 1 : light_count) * kLightStepUnits +
                       slow_positions * libc::kSlowQuadwordUnits,
                   "gaSearchNearLight4"))
      break;
    for (uint32_t j = 0; j < kBatch; ++j) ctx->vf[8 + j] = load_fvector(pos + 16 * j);
    int32_t lists[kBatch][4];
    for (auto& list : lists)
      for (int32_t& key : list) key = kEmptyKey;
    uint32_t index = 0;
    int32_t i = 0;
    // bound: a byte count (a light's u8 index: at most 255 lights)
    do {
      ctx->vf[1] = load_fvector(lights + 16 * static_cast<uint32_t>(i));
      vu0_call_micro(ctx, i == 0 ? kFirstLightProgram : kNextLightProgram);
      for (uint32_t j = 0; j < kBatch; ++j) {
        const uint32_t measure = j < 4 ? ctx->vf[16].u[j] : ctx->vf[17].u[j - 4];
        insert_key(lists[j], static_cast<int32_t>((measure & kMeasureMask) | index));
      }
      if (index != 0xFFFFFFFFu) ++index;
      ++i;
    } while (i < light_count);
    for (uint32_t j = 0; j < kBatch; ++j) {
      const auto* l = lists[j];
      const uint32_t word = (static_cast<uint32_t>(l[0]) & kIndexMask) | (static_cast<uint32_t>(l[1]) & kIndexMask) << 8 |
                            (static_cast<uint32_t>(l[2]) & kIndexMask) << 16 |
                            (static_cast<uint32_t>(l[3]) & kIndexMask) << 24;
      mem_write32(out + 4 * j, word);
    }
    out += 32;
    pos += 128;
  }

  for (uint32_t k = 0; k < 8; ++k) mem_read128(ga_spr::at(kSavedRegisters + 16 * k), ctx->gpr[kS0 + k].ub);
}

// a0 LightWorkData, a1 the world-to-target matrix.
void gaSetLight(Ctx* ctx) {
  using namespace light_work;
  const GuestAddr rec = ctx->a0(), matrix = ctx->a1();
  if (!game_record_present(rec, kBytes)) return;  // no light work record to fill
  GuestFrame frame(ctx, kSetLightFrameBytes, {kRa});
  const GuestAddr rotation = frame.sp() + kRotationSlot, scratch = frame.sp() + kScratchSlot;

  // The rotation part: row 3's x, y and z cleared, its w kept.
  for (uint32_t k = 0; k < 64; k += 4) mem_write32(rotation + k, mem_read32(matrix + k));
  for (uint32_t k = 0; k < 12; k += 4) mem_write32(rotation + kFMatrixRow3 + k, 0);
  Row rot[4], full[4];
  load_matrix(rotation, rot);
  load_matrix(matrix, full);

  for (uint32_t k = 0; k < kSlots; ++k) {
    float v[4], o[4];
    load_floats(rec + kDirectionalWorld + 16 * k, v);
    transform(v, rot, o);
    for (uint32_t r = 0; r < 3; ++r) mem_write_f32(rec + kDirectionalRows + 16 * r + 4 * k, o[r]);
    mem_write32(rec + kDirectionalRows + 48 + 4 * k, float_bits(o[3]) ^ 0x80000000u);
  }

  // Each point light goes through the scratch vector, whose w the previous transform left.
  store_fvector(scratch, ctx->vf[0]);
  for (uint32_t k = 0; k < kSlots; ++k) {
    const GuestAddr world = rec + kPointWorld + 16 * k;
    call_game_args(ctx, gaCopyVectorXYZ, scratch, world);
    float v[4], o[4];
    load_floats(scratch, v);
    transform(v, full, o);
    for (int r = 0; r < 4; ++r) mem_write_f32(scratch + 4 * r, o[r]);
    for (uint32_t r = 0; r < 3; ++r) mem_write_f32(rec + kPointRows + 16 * r + 4 * k, o[r]);
    mem_write32(rec + kPointRows + 48 + 4 * k, mem_read32(world + kFVectorW));
  }
  frame.close();
}

// a0 LightWorkData, a1 the world-to-target matrix, a2 the position table, a3 the entry table,
// t0 the address of a NearLightSet word.
void gaSetPointLight(Ctx* ctx) {
  using namespace light_work;
  const GuestAddr rec = ctx->a0(), matrix = ctx->a1(), positions = ctx->a2(), entries = ctx->a3(), set = ctx->t0();
  if (!game_record_present(rec, kBytes)) return;  // no light work record to fill
  uint32_t index[kSlots];
  uint32_t n = 0;
  for (uint32_t k = 0; k < kSlots; ++k) index[k] = mem_read8(set + k);
  // bound: a fixed table's size (the four slots of a near-light set)
  while (n < kSlots && index[n] != 0xFF) ++n;

  constexpr uint32_t kOne = 0x3F800000u;
  if (n == 0) {
    for (uint32_t k = 0; k < kSlots; ++k) mem_write32(rec + kPointRows + 48 + 4 * k, kOne);
    return;
  }
  uint32_t rows[4][4];
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t k = 0; k < 4; ++k) rows[r][k] = mem_read32(matrix + 16 * r + 4 * k);
  Row m[4];
  load_matrix(matrix, m);

  float moved[kSlots][4];
  uint32_t range[kSlots];
  for (uint32_t k = 0; k < n; ++k) {
    const GuestAddr p = positions + 16 * index[k];
    float v[4];
    load_floats(p, v);
    v[3] = 1.0f;
    transform(v, m, moved[k]);
    range[k] = mem_read32(p + kFVectorW);
    uint8_t entry[16];
    mem_read128(qword_address(entries + 16 * index[k]), entry);
    mem_write128(qword_address(rec + kPointEntries + 16 * k), entry);
  }
  for (uint32_t k = 0; k < kSlots; ++k) rows[3][k] = k < n ? range[k] : kOne;
  for (uint32_t k = 0; k < n; ++k)
    for (uint32_t r = 0; r < 3; ++r) rows[r][k] = float_bits(moved[k][r]);
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t k = 0; k < 4; ++k) mem_write32(rec + kPointRows + 16 * r + 4 * k, rows[r][k]);
}

}  // namespace gm3::game
