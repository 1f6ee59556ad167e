// Detector areas: where a character must be before a detector's conditions are looked at
// (inside a box, through a quadrilateral opening, inside a convex solid, in a named room,
// touching an object), and the binding of a bank's detector shapes to their parts.
#include <cstdint>

#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/triggers/scene_shapes.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using trig::Vec4;

// The bodies the area kinds' jump table names.
enum class Area { Box, PlaneEntry, InsidePlanes, Room, Contact, Always };
struct AreaBody {
  GuestAddr addr;
  Area area;
};
constexpr AreaBody kAreaBodies[] = {
    {0x018D861C, Area::Box},  {0x018D8690, Area::PlaneEntry}, {0x018D8708, Area::InsidePlanes},
    {0x018D8780, Area::Room}, {0x018D87F0, Area::Contact},    {0x018D8868, Area::Always},
};

// The ModelPart record of part `part` of the bank, 0 when there is none. Guards: a bank
// outside 0..85, no part table, a number at or past the table's part count.
GuestAddr model_part_of(int32_t bank, uint32_t part) {
  if (!valid_bank(bank)) return 0;
  // A table or record outside the game's memory holds no part.
  return model_parts::counted_record(pModelPartsHeader.get(static_cast<uint32_t>(bank)), part);
}

// Whether the part exists and is switched on.
bool part_on(int32_t bank, uint32_t part) {
  const GuestAddr p = model_part_of(bank, part);
  return p != 0 && (mem_read32(p + model_part::kFlags) & model_part::kOffBit) == 0;
}

// The bank's shape list, 0 for none.
GuestAddr shape_list(int32_t bank) {
  if (!valid_bank(bank)) return 0;
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
  return table == 0 ? 0 : mem_read32(table + bank_table::kDetectorShapes);
}

// What the area walks take from the frame's work share, measured on the optimised build
// (trigger_walks_bench) and rounded up: a word of a bank's shape list read and its shape record
// looked at (a list of memory's worth, 8 million words, is looked over by every operand of every
// detector; each word names a shape of its own, a miss of the caches: 37 ns of processor time a
// word over 100,000 shapes scattered over memory on a loaded machine,
// bench/detector_shape_search_bench.cpp BM_DetectorShapeSearchScattered), an operand of a
// detector's area read and tested, and a face of a convex solid transformed and tested.
constexpr uint64_t kShapeEntryUnits = 40;
constexpr uint64_t kAreaOperandUnits = 18;
constexpr uint64_t kFaceUnits = 112;

// The first shape of the bank whose partNo is part, 0 for none. The list runs to its 0 word,
// or to where it leaves the game's memory (each entry once), while the frame's work share
// lasts; an entry naming no record of the game's memory is passed over.
GuestAddr find_shape(int32_t bank, int32_t part) {
  const GuestAddr list = shape_list(bank);
  for (uint32_t i = 0;; ++i) {
    if (!work_take(kShapeEntryUnits, "a detector's shape search")) return 0;
    const GuestAddr shape = list_word(list, i);
    if (shape == 0) return 0;
    if (!game_record_present(shape, detector_shape::kBytes)) continue;  // guard: no shape record there
    if (static_cast<int16_t>(mem_read16(shape + detector_shape::kPartNo)) == part) return shape;
  }
}

// The shape an area test (a0 bank, a1 character, a2 part) works on, and the character's
// record in *rec; 0 when the character or the part is not one to test.
GuestAddr area_subject(Ctx* ctx, GuestAddr* rec) {
  const int32_t bank = ctx->s32(kA0);
  const int32_t c = ctx->s32(kA1);
  const int32_t part = ctx->s32(kA2);
  if (!character::valid(c) || part < 0 || !part_on(bank, static_cast<uint32_t>(part))) return 0;
  *rec = character::record(static_cast<uint32_t>(c));
  return find_shape(bank, part);
}

// An area test (a0 bank, a1 character, a2 part): v0 1 when holds(shape, record) finds the
// character in the part's area, 0 when it does not or the subject is not one to test.
template <typename Holds>
void area_check(Ctx* ctx, Holds holds) {
  GuestAddr rec = 0;
  const GuestAddr shape = area_subject(ctx, &rec);
  ctx->set_v0(shape != 0 && holds(shape, rec) ? 1 : 0);
}

}  // namespace

namespace trig {

float dot3(Ctx* ctx, const Vec4& a, const Vec4& b) {
  TrigFrame frame(ctx, 32);
  trig::write_vec(frame.at(0), a);
  trig::write_vec(frame.at(16), b);
  call_game_args(ctx, gaInnerProductXYZ, frame.at(0), frame.at(16));
  return ctx->f(0);
}

bool inside_quad(Ctx* ctx, const Vec4 corners[4], const Vec4& h) {
  Vec4 e[4];
  for (int k = 0; k < 4; ++k) {
    e[k] = {trig::fsub(corners[k].x, h.x), trig::fsub(corners[k].y, h.y), trig::fsub(corners[k].z, h.z), corners[k].w};
  }
  for (int k = 0; k < 4; ++k) e[k] = trig::normalise_xyz(e[k]);
  const Vec4 cosines{dot3(ctx, e[1], e[0]), dot3(ctx, e[2], e[1]), dot3(ctx, e[3], e[2]), dot3(ctx, e[0], e[3])};
  TrigFrame frame(ctx, 16);
  const GuestAddr c = frame.at(0);
  trig::write_vec(c, cosines);
  ctx->set_a0(c);
  ctx->set_a1(c);
  ctx->set_f(12, -1.0f);
  ctx->set_f(13, 1.0f);
  call_game(ctx, gaClampVector);
  const Vec4 clamped = trig::read_vec(c);
  int32_t sum = 0;
  for (float x : {clamped.x, clamped.y, clamped.z, clamped.w}) {
    ctx->set_f(12, x);
    call_game(ctx, ahAcos);
    sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + ctx->v0());
  }
  return static_cast<float>(sum) >= 65014.0f;
}

}  // namespace trig

namespace {

using trig::dot3;
using trig::inside_quad;

// One operand's test; bank, character and operand as the area data gives them.
uint32_t area_test(Ctx* ctx, Area area, int32_t bank, uint32_t c, uint64_t operand) {
  GuestFn fn = nullptr;
  switch (area) {
    case Area::Box: fn = CheckAxisAlignedBounds; break;
    case Area::PlaneEntry: fn = CheckPlaneEntry; break;
    case Area::InsidePlanes: fn = CheckInsidePlanes; break;
    case Area::Contact: fn = CheckContactSurface; break;
    case Area::Room:
      ctx->set_a0(c);
      ctx->set_r64(kA1, operand);
      call_game(ctx, CheckRoomEntry);
      return ctx->v0() & 0xFFu;
    case Area::Always: return 1;
  }
  call_game_args(ctx, fn, bank, c, static_cast<uint32_t>(operand));
  return ctx->v0() & 0xFFu;
}

}  // namespace

// ssTrigCheckDetector(detector, bank) -> 1 when the detector's area holds
void ssTrigCheckDetector(Ctx* ctx) {
  const int32_t detector = static_cast<int16_t>(ctx->a0() & 0xFFFFu);
  const int32_t bank = ctx->s32(kA1);
  const GuestAddr work = valid_bank(bank) ? DetWork.get(static_cast<uint32_t>(bank)) : 0;
  const GuestAddr base = valid_bank(bank) ? DetData.get(static_cast<uint32_t>(bank)) : 0;
  if (work == 0 || base == 0) {  // guard: a bank without detectors
    ctx->set_v0(0);
    return;
  }
  const GuestAddr r = work + detector_work::kBytes * static_cast<uint32_t>(detector);
  if (!game_record_present(r, detector_work::kBytes)) {  // no such detector: it does not fire
    ctx->set_v0(0);
    return;
  }
  const GuestAddr cell = r + detector_work::kCursor;
  mem_write32(cell, mem_read32(r + detector_work::kModeOffset) + 1);
  call_game_args(ctx, ssTrigRead1Byte, cell, base);
  const uint32_t kind = ctx->v0() & 0xFFu;
  if (kind >= kAreaKinds) {
    ctx->set_v0(0);
    return;
  }
  const GuestAddr body = mem_read32(kAreaJumpTable + 4 * kind);
  const AreaBody* found = nullptr;
  for (const AreaBody& b : kAreaBodies) {
    if (b.addr == body) found = &b;
  }
  if (found == nullptr) {
    // Not this game's table: the jump goes wherever it names, as the game's would; a word that
    // names no code fires nothing (v0 = 0).
    call_guest_from_data(ctx, body, "ssTrigCheckDetector");
    return;
  }
  if (found->area == Area::Always) {
    ctx->set_v0(1);
    return;
  }
  call_game_args(ctx, ssTrigRead1Byte, cell, base);
  const uint32_t c = ctx->v0() & 0xFFu;
  call_game_args(ctx, ssTrigRead1Byte, cell, base);
  const uint32_t n = ctx->v0() & 0xFFu;
  for (uint32_t i = 0; i < n; ++i) {
    if (!work_take(kAreaOperandUnits, "ssTrigCheckDetector")) break;  // the share is spent: the area does not hold
    uint64_t operand;
    if (found->area == Area::Room) {
      call_game_args(ctx, ssTrigRead8Byte, cell, base);
      operand = ctx->r64(kV0);
    } else {
      call_game_args(ctx, ssTrigRead2Byte, cell, base);
      operand = ctx->v0() & 0xFFFFu;
    }
    const uint32_t result = area_test(ctx, found->area, bank, c, operand);
    if (result != 0) {
      ctx->set_v0(result);
      return;
    }
  }
  ctx->set_v0(0);
}

// CheckAxisAlignedBounds(bank, c, part) -> 1 when character c stands inside the part's box
void CheckAxisAlignedBounds(Ctx* ctx) {
  area_check(ctx, [](GuestAddr shape, GuestAddr rec) {
    const Vec4 p = trig::read_vec(rec + character::kPos);
    const Vec4 centre =
        trig::transform(mem_read32(shape + detector_shape::kMatrix), trig::read_vec(shape + detector_shape::kCentre));
    const float cc[3] = {centre.x, centre.y, centre.z};
    const float pp[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      const float d = bits_float(float_bits(trig::fsub(cc[k], pp[k])) & 0x7FFFFFFFu);
      if (!(d < trig::read_float(shape + detector_shape::kHalfSize + 4 * k))) return false;
    }
    return true;
  });
}

// CheckInsidePlanes(bank, c, part) -> 1 when character c stands behind every face plane
void CheckInsidePlanes(Ctx* ctx) {
  area_check(ctx, [ctx](GuestAddr shape, GuestAddr rec) {
    const Vec4 p = trig::read_vec(rec + character::kPos);
    int32_t faces = static_cast<int32_t>(mem_read32(shape + detector_shape::kFaceCount));
    if (faces <= 0) return true;
    const GuestAddr m = mem_read32(shape + detector_shape::kMatrix);
    const GuestAddr face_array = mem_read32(shape + detector_shape::kFaces);
    // guard: the faces up to where the array leaves the game's memory, each once
    const uint64_t present = game_records_present(face_array, detector_face::kBytes, static_cast<uint32_t>(faces));
    if (present < static_cast<uint64_t>(faces)) {
      log_printf("CheckInsidePlanes: a shape of %d faces leaves the game's memory after %llu\n", faces,
                 static_cast<unsigned long long>(present));
      faces = static_cast<int32_t>(present);
    }
    const GuestAddr vertices = mem_read32(shape + detector_shape::kVertices);
    uint32_t v = 0;
    for (int32_t i = 0; i < faces; ++i) {
      if (!work_take(kFaceUnits, "CheckInsidePlanes")) return false;  // the share is spent: not inside
      const GuestAddr face = face_array + detector_face::kBytes * static_cast<uint32_t>(i);
      const Vec4 n = trig::transform(m, trig::read_vec(face + detector_face::kNormal));
      const Vec4 vert = trig::transform(m, trig::read_vec(vertices + 16 * v));
      const float e = dot3(ctx, n, vert);
      const float d = trig::fsub(dot3(ctx, n, p), e);
      if (!(d < 0.0f)) return false;
      v += mem_read32(face + detector_face::kVertexCount);
    }
    return true;
  });
}

// CheckContactSurface(bank, c, part) -> 1 when character c stands in the bank and one of its
// contact records names the part
void CheckContactSurface(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const int32_t c = ctx->s32(kA1);
  const int32_t part = ctx->s32(kA2);
  if (!character::valid(c)) {
    ctx->set_v0(0);
    return;
  }
  const GuestAddr rec = character::record(static_cast<uint32_t>(c));
  if (static_cast<int16_t>(mem_read16(rec + character::kSceneNo)) != bank) {
    ctx->set_v0(0);
    return;
  }
  for (uint32_t k = 0; k < 2; ++k) {
    const GuestAddr contact = mem_read32(rec + character::kContact + 4 * k);
    if (contact != 0 && static_cast<int16_t>(mem_read16(contact + contact_record::kPartNo)) == part) {
      ctx->set_v0(1);
      return;
    }
  }
  ctx->set_v0(0);
}

// CheckRoomEntry(c, key) -> 1 when character c's room key is key (all 64 bits)
void CheckRoomEntry(Ctx* ctx) {
  const int32_t c = ctx->s32(kA0);
  const uint64_t key = ctx->r64(kA1);
  ctx->set_v0(character::valid(c) && mem_read64(character::record(static_cast<uint32_t>(c)) + character::kRoomKey) == key ? 1 : 0);
}

// InitTriggerDetectorShape(bank): every shape of the bank bound to its part's world matrix
void InitTriggerDetectorShape(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const GuestAddr list = shape_list(bank);
  if (list == 0) return;
  const GuestAddr table = pModelPartsHeader.get(static_cast<uint32_t>(bank));
  // The list to its 0 word, or to where it leaves the game's memory (each entry once).
  for (uint32_t i = 0;; ++i) {
    if (!work_take(kShapeEntryUnits, "InitTriggerDetectorShape")) return;  // the rest stay as they are
    const GuestAddr shape = list_word(list, i);
    if (shape == 0) return;
    if (!game_record_present(shape, detector_shape::kPartNo + 2)) continue;  // no shape record: skipped
    const int32_t part = static_cast<int16_t>(mem_read16(shape + detector_shape::kPartNo));
    mem_write32(shape + detector_shape::kMatrix,
                table + model_parts::kFirstRecord + model_parts::kRecordBytes * static_cast<uint32_t>(part) +
                    model_part::kWorldMatrix);
  }
}

// CheckPlaneEntry(bank, c, part) -> 1 when character c's latest movement passed from the
// front to the back through the quadrilateral of the part's shape
void CheckPlaneEntry(Ctx* ctx) {
  area_check(ctx, [ctx](GuestAddr shape, GuestAddr rec) {
    const Vec4 p0 = trig::read_vec(rec + character::kPrevPos);
    const Vec4 p1 = trig::read_vec(rec + character::kPos);
    const GuestAddr m = mem_read32(shape + detector_shape::kMatrix);
    const GuestAddr vertices = mem_read32(shape + detector_shape::kVertices);
    const Vec4 n =
        trig::transform(m, trig::read_vec(mem_read32(shape + detector_shape::kFaces) + detector_face::kNormal));
    Vec4 corners[4];
    corners[0] = trig::transform(m, trig::read_vec(vertices));
    const float e = dot3(ctx, n, corners[0]);
    const float d_prev = trig::fsub(dot3(ctx, n, p0), e);
    const float d_cur = trig::fsub(dot3(ctx, n, p1), e);
    if (d_prev < 0.0f || !(d_cur < 0.0f)) return false;
    const Vec4 dir{trig::fsub(p1.x, p0.x), trig::fsub(p1.y, p0.y), trig::fsub(p1.z, p0.z), trig::fsub(p1.w, p0.w)};
    const float t = ps2_div(bits_float(float_bits(d_prev) ^ 0x80000000u), dot3(ctx, n, dir));
    const Vec4 h{trig::fadd(p0.x, trig::fmul(t, dir.x)), trig::fadd(p0.y, trig::fmul(t, dir.y)),
                 trig::fadd(p0.z, trig::fmul(t, dir.z)), p0.w};
    for (uint32_t k = 1; k < 4; ++k) corners[k] = trig::transform(m, trig::read_vec(vertices + 16 * k));
    return inside_quad(ctx, corners, h);
  });
}

}  // namespace gm3::game
