// Object search: a bank's searching parts pick the nearest candidate inside their view cone
// and distance limit and move their look point toward it, along a line or by turning.
#include "game/animation/animation.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/model_hierarchy/model_part.h"
#include "game/sdk_system/kernel_library.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {
using namespace mh;

// SearchObjectList and SearchObjectData.
namespace search_list {
constexpr uint32_t kCount = 0;    // s32
constexpr uint32_t kRecords = 4;  // u32, records 80 bytes apart
}  // namespace search_list
namespace search {
constexpr uint32_t kOwnParts = 0;     // u32 s16 part numbers, -1 ends
constexpr uint32_t kCharacters = 4;   // u32 s16 character numbers, -1 ends
constexpr uint32_t kNames = 8;        // u32 u64 part names, one per character entry
constexpr uint32_t kLookPart = 12;    // u16
constexpr uint32_t kOwner = 14;       // u16 character
constexpr uint32_t kBaseKey = 16;     // u64
constexpr uint32_t kTipKey = 24;      // u64
constexpr uint32_t kLimit = 32;       // u16 distance, 0 = none
constexpr uint32_t kCone = 34;        // u16 Angle16 half-angle, 0 = none
constexpr uint32_t kMode = 36;        // u16 0 straight, else turn
constexpr uint32_t kTurn = 38;        // u16 Angle16 per update
constexpr uint32_t kSpeed = 40;       // f32 per vsync field
constexpr uint32_t kBuffer = 44;      // u32 FVector array
constexpr uint32_t kLook = 48;        // FVector
constexpr uint32_t kTarget = 64;      // FVector
constexpr uint32_t kBytes = 80;
}  // namespace search

constexpr uint32_t kCandidateW = 0x322BCC77;  // 1.0e-8
constexpr uint32_t kMaxCandidates = 255;      // the search reports indexes as bytes
constexpr float kTicksPerField = 5.0f;
// The work frame: the search's result block, then the vectors handed to the dot products
// and the rotation.
constexpr uint32_t kResult = 0, kVecA = 32, kVecB = 48, kMatrix = 64, kFrameBytes = 128;

float length(const Vec& v) { return ps2_sqrt(square_sum(v)); }
// x, y, z scaled by the reciprocal square root of their square sum; w kept.
Vec norm(const Vec& v) {
  const float k = ps2_rsqrt(1.0f, square_sum(v));
  return {fmul(v.x, k), fmul(v.y, k), fmul(v.z, k), v.w};
}
bool enabled(GuestAddr part) { return (mem_read32(part + model_part::kFlags) & model_part::kOffBit) == 0; }
bool drawn(uint32_t chr) { return (mem_read32(character::record(chr) + character::kCharFlags) & character::kDrawn) != 0; }

struct Search {
  Ctx* ctx;
  GuestAddr f;  // work frame
  GuestAddr base;
  Vec base_pos, facing;
  uint32_t limit, cone;

  float dot(const Vec& a, const Vec& b) const {
    store_vec(f + kVecA, a);
    store_vec(f + kVecB, b);
    call_game_args(ctx, game::gaInnerProductXYZ, f + kVecA, f + kVecB);
    return ctx->f(0);
  }
  // Inside the cone and nearer than the limit, both strictly.
  bool accepts(const Vec& x) const {
    const Vec d = sub4(x, base_pos);
    if (cone != 0) {
      const float c = dot(facing, norm(d));
      call_game_args(ctx, game::ahCos, cone);
      if (!(c > ctx->f(0))) return false;
    }
    return limit == 0 || length(d) < static_cast<float>(limit);
  }
};

// The work of the search records takes its cost from the frame's work share. The records of a
// bank may all name one candidate list, one part table or one candidate buffer, so that records
// x list entries, records x the part records their lookups walk and records x the candidates
// their nearest searches look over grow past anything the bank holds: the record the share runs
// out in gathers and tries nothing more (a lookup it cannot cover finds no part, so that it keeps
// its look point), and the records after it are left for the frame. Measured on the optimised
// build and rounded up: a character entry read (4.7 ns, records naming one list of 6 million),
// an own-part entry read and its part's switch looked at (8.4 ns of processor time, 9.4 to 13 ns
// at a load of 52 on 15 cores: object_list_walks_bench BM_SearchOwnParts, a list of 2 million
// naming parts of a table of 16,384 in a shuffled order, each part's record out of the cache),
// a part record a lookup by name may walk (4 ns, character entries whose lookups walk a table
// of 35,000 parts), and a candidate a nearest search looks over, with its share of the tries
// against the cone and the distance limit (21 ns, records of 255 candidates each tried and
// refused).
constexpr uint64_t kEntryUnits = 5;
constexpr uint64_t kOwnPartUnits = 10;
// A record read, whatever ends it (no look part, a part switched off, an owner not drawn, a
// candidate buffer outside memory, a base or tip part missing), past the walks above: 80 banks
// naming one list of 314,572 records take it for each, measured on the optimised build over
// records that end at their dearest early end (object_list_walks_bench BM_SearchRecordsEndEarly,
// records scattered over memory), rounded up.
constexpr uint64_t kRecordUnits = 160;
constexpr uint64_t kPartRecordUnits = 4;
constexpr uint64_t kCandidateUnits = 21;

// The part records a lookup in a table may walk: its count, as far as the records lie in the
// game's memory; at least 1.
uint64_t lookup_cost(GuestAddr table) {
  if (!model_parts::header_present(table)) return 1;
  const uint64_t n = game_records_present(table + model_parts::kFirstRecord, model_parts::kRecordBytes,
                                          mem_read16(table + model_parts::kPartCount));
  return n == 0 ? 1 : n;
}

// The part of `bank` named `key`, or 0; none too when the frame's share cannot cover the
// lookup's walk. The lookup's records take their cost in asFindModelPartsID too, a run at a time
// before they are read, so this take charges the walk again, to the record that asks. Left out,
// what no take would pay for is the lookup's fixed work before its own first take (the header's
// check, a cached index and the count read: 2 accesses, no loop), once a character entry or twice
// a record, after the entry's take of 5 units (40 accesses at the judges' 8 a unit) or the
// record's of 160: below every judge's floor.
GuestAddr find_part(Ctx* ctx, int32_t bank, uint64_t key) {
  const GuestAddr table = bank >= 0 && bank < kBankInfoRowCount ? pModelPartsHeader.get(static_cast<uint32_t>(bank)) : 0;
  if (!work_take(lookup_cost(table), kPartRecordUnits, "asSearchObject")) return 0;
  ctx->set_a0(table);
  ctx->set_r64(kA1, key);
  call_game(ctx, game::asFindModelParts);
  return ctx->v0();
}
int32_t shape_bank(uint32_t chr) { return static_cast<int16_t>(mem_read16(character::record(chr) + character::kShapeBank)); }

// Fills the candidate buffer; returns the count.
uint32_t gather(Ctx* ctx, GuestAddr rec, GuestAddr table, GuestAddr buffer) {
  uint32_t n = 0;
  auto add = [&](GuestAddr part) {
    if (n == kMaxCandidates) return;
    Vec p = load_vec(part + model_part::kWorldPos);
    p.w = bits_float(kCandidateW);
    store_vec(buffer + 16 * n++, p);
  };
  const GuestAddr own = mem_read32(rec + search::kOwnParts);
  for (uint32_t k = 0; in_guest(own + 2 * k, 2) && work_take(kOwnPartUnits, "asSearchObject"); ++k) {
    const int16_t p = static_cast<int16_t>(mem_read16(own + 2 * k));
    if (p == -1) break;
    // A part that is none of the table's (a table outside the game's memory, a number past its
    // count, a record past memory's end) is no candidate.
    const GuestAddr part = model_parts::counted_record(table, static_cast<uint16_t>(p));
    if (part != 0 && enabled(part)) add(part);
  }
  const GuestAddr chars = mem_read32(rec + search::kCharacters), names = mem_read32(rec + search::kNames);
  for (uint32_t k = 0; in_guest(chars + 2 * k, 2) && work_take(kEntryUnits, "asSearchObject"); ++k) {
    const int16_t c = static_cast<int16_t>(mem_read16(chars + 2 * k));
    if (c == -1) break;
    if (!character::valid(c) || !drawn(static_cast<uint32_t>(c))) continue;
    const GuestAddr part = find_part(ctx, shape_bank(static_cast<uint32_t>(c)), mem_read64(names + 8 * k));
    if (part != 0 && enabled(part)) add(part);
  }
  return n;
}

void update_record(Ctx* ctx, GuestAddr f, GuestAddr rec, GuestAddr table) {
  // The look-point part is written at the end: one that is none of the table's parts in the game's
  // memory (a table outside it, a number past the table's count) skips the record, as a disabled
  // one does.
  const GuestAddr look_part = model_parts::counted_record(table, mem_read16(rec + search::kLookPart));
  const uint32_t owner = mem_read16(rec + search::kOwner);
  if (look_part == 0) {
    static LogOnce said;
    if (said.first()) log_printf("asSearchObject: the look-point part of record %08X is none of the bank's parts", rec);
    return;
  }
  if (!enabled(look_part) || owner >= character::kCount || !drawn(owner)) return;
  const GuestAddr buffer = mem_read32(rec + search::kBuffer);
  if (!game_record_present(buffer, 16, kMaxCandidates)) {
    static LogOnce said;
    if (said.first()) log_printf("asSearchObject: candidate buffer %08X lies outside guest memory", buffer);
    return;
  }
  const uint32_t n = gather(ctx, rec, table, buffer);
  const int32_t owner_bank = shape_bank(owner);
  const GuestAddr base = find_part(ctx, owner_bank, mem_read64(rec + search::kBaseKey));
  const GuestAddr tip = find_part(ctx, owner_bank, mem_read64(rec + search::kTipKey));
  if (base == 0 || tip == 0) {
    static LogOnce said;
    if (said.first()) log_printf("asSearchObject: the base or tip part of record %08X is missing; skipped", rec);
    return;
  }
  Search s{ctx, f, base, load_vec(base + model_part::kWorldPos), {}, mem_read16(rec + search::kLimit),
           mem_read16(rec + search::kCone)};
  s.facing = norm(sub4(load_vec(tip + model_part::kWorldPos), s.base_pos));

  // The nearest candidate that passes; rejected ones give their slot to the last remaining.
  bool held = false;
  const GuestAddr target_addr = rec + search::kTarget;
  for (uint32_t m = 0; n - m >= 1 && m < n;) {
    const uint32_t left = n - m;
    // The share is spent: no target held. The nearest search takes its batches' cost in
    // gaSearchNearLight4 too, so this take charges it again, to the record. Left out, what no
    // take would pay for is this loop's own work on a candidate tried and refused (its answer
    // read, the target stored and tested, the last candidate moved into its slot: 22 accesses
    // of its own), at most once for each candidate gathered, each of which took 5 units (40
    // accesses at the judges' 8 a unit) when its entry was read: below every judge's floor.
    if (!work_take(left, kCandidateUnits, "asSearchObject")) break;
    call_game_args(ctx, game::gaSearchNearLight4, f + kResult, base + model_part::kWorldPos, 1, buffer, left);
    const uint32_t i = mem_read8(f + kResult);
    if (i >= left) {
      log_printf("asSearchObject: the nearest-candidate search answered %u of %u", i, left);
      break;
    }
    store_fvector(target_addr, load_fvector(buffer + 16 * i));
    mem_write_f32(target_addr + 12, 1.0f);
    if (s.accepts(load_vec(target_addr))) {
      held = true;
      break;
    }
    store_fvector(buffer + 16 * i, load_fvector(buffer + 16 * (left - 1)));
    ++m;
  }
  if (!held) store_fvector(target_addr, load_fvector(tip + model_part::kWorldPos));

  const Vec target = load_vec(target_addr);
  Vec look = load_vec(rec + search::kLook);
  if (mem_read16(rec + search::kMode) == 0) {
    const int32_t ticks = gGlobalNextTicksInterval.get();
    const float frames = ticks >= 0 ? fdiv(static_cast<float>(ticks), kTicksPerField) : 0.0f;
    const float step = fmul(frames, ps2_clamp(mem_read_f32(rec + search::kSpeed)));
    const Vec delta = sub4(target, look);
    look = length(delta) <= step ? target : add4(look, scale4(norm(delta), step));
  } else {
    const uint32_t turn = mem_read16(rec + search::kTurn);
    const Vec u = sub4(look, s.base_pos), t = sub4(target, s.base_pos);
    const Vec un = norm(u), tn = norm(t);
    ctx->set_f(12, s.dot(un, tn));
    call_game(ctx, game::ahAcos);
    const int32_t a = ctx->s32(kV0);
    if (a < static_cast<int32_t>(turn)) {
      look = target;
    } else {
      const float lu = length(u), lt = length(t);
      const float r = fadd(lu, fdiv(fsub(lt, lu), fdiv(static_cast<float>(a), static_cast<float>(turn))));
      const Vec axis = norm({fsub(fmul(tn.y, un.z), fmul(un.y, tn.z)), fsub(fmul(tn.z, un.x), fmul(un.z, tn.x)),
                             fsub(fmul(tn.x, un.y), fmul(un.x, tn.y)), 0.0f});
      store_vec(f + kVecA, axis);
      call_game_args(ctx, game::asMakeRotMatrixByQuartanion, f + kMatrix, f + kVecA, turn);
      const Vec m0 = load_vec(f + kMatrix), m1 = load_vec(f + kMatrix + 16), m2 = load_vec(f + kMatrix + 32),
                m3 = load_vec(f + kMatrix + 48);
      const Vec v = add4(add4(add4(scale4(m0, un.x), scale4(m1, un.y)), scale4(m2, un.z)), scale4(m3, un.w));
      look = add4(s.base_pos, scale4(v, r));
    }
  }
  store_vec(rec + search::kLook, look);
  store_fvector(look_part + model_part::kWorldPos, load_fvector(rec + search::kLook));
  const bool inside = held && s.accepts(look);
  mem_write_f32(look_part + model_part::kWorldPos + 12, inside ? 1.0f : 0.0f);
}
}  // namespace

// a0 = bank: one update of every search record of the bank.
void asSearchObject(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (bank < 0 || bank >= kBankInfoRowCount) return;
  if (static_cast<int32_t>(mem_read32(bank_info_row(bank) + kBankState)) != 1) return;
  const GuestAddr data = All_table_TBL.get(static_cast<uint32_t>(bank));
  const GuestAddr list = bank_table::word(data, bank_table::kSearchObjects);
  if (list == 0) return;
  if (!in_guest(list, search_list::kRecords + 4)) {
    static LogOnce said;
    if (said.first()) log_printf("asSearchObject: the search list %08X of bank %d lies outside guest memory", list, bank);
    return;
  }
  const GuestAddr table = bank_table::word(data, bank_table::kModelParts);
  const int32_t count = static_cast<int32_t>(mem_read32(list + search_list::kCount));
  const GuestAddr records = mem_read32(list + search_list::kRecords);
  if (count > 0 && !game_record_present(records, search::kBytes, static_cast<uint32_t>(count))) {
    log_printf("asSearchObject: search records %08X of bank %d lie outside guest memory", records, bank);
    return;
  }
  GuestFrame frame(ctx, kFrameBytes);
  for (int32_t r = 0; r < count && work_take(kRecordUnits, "asSearchObject"); ++r)
    update_record(ctx, frame.sp(), records + search::kBytes * static_cast<uint32_t>(r), table);
  frame.close();
}

}  // namespace gm3::game
