// The light belts of the scene banks: ribbons of light that trail behind their anchor part
// over its last N positions, or span a Bezier curve from the anchor to a second part. The
// set-up fills the trails and turns the span handles into the parts' own frames; every frame
// the points move and, while the anchor object is switched on, the three vertex rows of the
// ribbon are written into the mesh, the side rows laid out on the screen across the belt so
// that its width faces the camera.
#include "game/camera/cam_record.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/secondary_motion/secondary_motion.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using util::fadd;
using util::fdiv;
using util::fmul;
using util::fsub;
using util::Vec;

constexpr uint32_t kSideRowFirst = 0, kCentreRow = 1, kSideRowSecond = 2, kMeshRows = 3;
constexpr uint8_t kBothParts = 3;  // the build flags a span belt sets on its two parts
constexpr uint32_t kBankStopFlag = 0x4;  // BankInfo +40: the bank's animation is stopped
constexpr uint32_t kSideAngleFirst = 0x3FFC, kSideAngleSecond = 0xBFF4;

LogOnce said_memory;
LogOnce said_short;
LogOnce said_rows;
LogOnce said_copy;

// Costs taken from the frame's work share, in ns of the optimised build, measured over belts
// scattered over memory as a scene's many belts lie, the caches emptied first: every belt, its
// points, its anchor part and each reference, slot list and vertex of its mesh a record of its
// own (bench/light_walks_bench.cpp BM_BeltUpdateScattered, processor time at a load of about 70
// on 15 cores, three runs), rounded up: an entry of a belt list with its belt's first read (a
// belt of one point: 58-61 ns); a belt's set-up in an update (its anchor's inverse, its trigger
// check, its checks: a trail belt of two points 254-269 ns with its entry); a trail point
// shifted, a span point laid on its curve (a Bezier call: a span belt of two points 387-421 ns);
// a point of a written ribbon (its centre and two side vertices) and a vertex reference of the
// mesh checked and written (a ribbon of two points, six references and a slot each, 1,740-1,770
// ns past its belt: about 870 a point and its three references, the check's two records a
// reference and the write's three vertices a point); each vertex slot it fills (references of 64
// slots: 17-19 ns a slot past the first). The set-up: a trail point filled, and a span belt's
// handles (two inverses).
constexpr uint64_t kListEntryUnits = 60;
constexpr uint64_t kBeltUnits = 200;
constexpr uint64_t kTrailPointUnits = 3;
constexpr uint64_t kSpanPointUnits = 70;
constexpr uint64_t kRibbonPointUnits = 420;
constexpr uint64_t kReferenceUnits = 150;
constexpr uint64_t kSlotUnits = 18;
constexpr uint64_t kInitPointUnits = 3;
// A span belt's set-up measured 201 ns (BM_BeltInit, one belt named 2^20 times) against the 200
// it took: 240, a fifth more for belts and parts that miss the caches.
constexpr uint64_t kInitSpanUnits = 240;

uint64_t g_slots_written = 0;

// Whether a record of n bytes that the belt data points to lies in the game's memory.
bool readable(GuestAddr a, uint64_t n) { return game_record_present(a, n); }
float f32(GuestAddr a) { return ps2_clamp(mem_read_f32(a)); }

void say_memory(uint32_t b, GuestAddr rec, const char* what) {
  if (said_memory.first())
    log_printf("light belts: bank %u belt %08X: %s lies outside guest memory; belt left", b, rec, what);
}

// ModelPart n of a part table, as the record's index takes it (no count is kept for it); 0 where
// that record does not lie wholly in the game's memory.
GuestAddr part_record(GuestAddr table, int32_t n) { return model_parts::record(table, static_cast<uint32_t>(n)); }

// The zero-ended light-belt list of bank b; fn gets each record. The list keeps no count: it
// ends at its zero word, or where it leaves the game's memory, or where the frame's work share
// is spent.
template <typename Fn>
void for_each_belt(uint32_t b, const char* routine, Fn fn) {
  const GuestAddr data = All_table_TBL.get(b);
  if (data == 0) return;
  const GuestAddr list = mem_read32(data + bank_table::kLightBelts);
  if (list == 0) return;
  for (uint32_t i = 0;; ++i) {
    const GuestAddr item = list + 4 * i;
    if (!readable(item, 4)) break;
    if (!work_take(kListEntryUnits, routine)) return;
    const GuestAddr rec = mem_read32(item);
    if (rec == 0) return;
    if (!readable(rec, light_belt::kBytes)) {
      say_memory(b, rec, "the record");
      continue;
    }
    fn(rec);
  }
  say_memory(b, list, "the end of the belt list");
}

// v x M for a handle, whose w is 0, written back in place.
void turn(GuestAddr v, GuestAddr m) { util::store_vec(v, util::transform(util::load_vec(v), m)); }

// The projection of the frame: screen_0's centre and scales, the side rotations.
struct Projection {
  float kx, ky, inv_kx, inv_ky, cx, cy, p;
  GuestAddr r1, r2;
};

// A view-space vertex on the screen, its depth kept.
Vec screen(const Projection& pr, const Vec& v) {
  return {fadd(fmul(fdiv(v.x, v.z), pr.kx), pr.cx), fsub(pr.cy, fmul(fdiv(v.y, v.z), pr.ky)), v.z, 1.0f};
}

// The unit screen direction from a to b; a zero step stays zero.
Vec direction(const Vec& a, const Vec& b) {
  const float dx = fsub(b.x, a.x), dy = fsub(b.y, a.y);
  const float q = ps2_rsqrt(1.0f, fadd(fmul(dx, dx), fmul(dy, dy)));
  return {fmul(dx, q), fmul(dy, q), 0.0f, 0.0f};
}

// The side vertex that lies `width` x k from `base` across direction d (turned by r), taken
// back from the screen into view space at base's depth.
Vec side(const Projection& pr, const Vec& base, const Vec& d, GuestAddr r, float width, float k) {
  const Vec o = util::scale_xyz(util::transform(d, r), fmul(width, k));
  const Vec q = util::add_xyz(base, o);
  return {fmul(fmul(fsub(q.x, pr.cx), q.z), pr.inv_kx), fmul(fmul(fsub(pr.cy, q.y), q.z), pr.inv_ky), q.z, 1.0f};
}

// One belt's mesh links: entry r x N + i of its reference table and the slots of each.
struct Mesh {
  GuestAddr refs;
  uint32_t n;
  GuestAddr ref(uint32_t index) const { return mem_read32(refs + 4 * index); }
  GuestAddr slot(uint32_t index, uint32_t j = 0) const { return mem_read32(mem_read32(ref(index) + belt_vertex::kSlots) + 4 * j); }
  GuestAddr vertex(uint32_t row, uint32_t i) const { return slot(row * n + i); }
};

// The slots of reference x: its signed slot count, one at least (slot 0 is always written).
uint32_t slot_count(GuestAddr x) {
  const int32_t count = static_cast<int32_t>(mem_read32(x + belt_vertex::kSlotCount));
  return count > 1 ? static_cast<uint32_t>(count) : 1u;
}

enum class MeshCheck { kInMemory, kOutside, kShareSpent };

// Every reference of the rows written and brought back, its slot list and the vertex of its
// slot 0 lie in guest memory. The slot count is a signed word: its list is bounded by the game's
// memory only, and checked as one range; the vertices of the later slots, which only receive
// copies, are checked as they are written. The ribbon's points and every reference (its check
// and its write) are taken from the frame's work share at once, before the check (its slots are
// taken for by the ribbon's write, before it writes anything); a mesh the share cannot give is
// left whole. *slots gets the slots it counted.
MeshCheck check_mesh(const Mesh& m, uint32_t rows, uint64_t* slots) {
  const uint32_t row_count = rows > kMeshRows ? rows : kMeshRows, entries = row_count * m.n;
  *slots = 0;
  if (!game_record_present(m.refs, 4, entries)) return MeshCheck::kOutside;
  if (!work_take(uint64_t{m.n} * kRibbonPointUnits + uint64_t{entries} * kReferenceUnits, "tiLightBelt2Update"))
    return MeshCheck::kShareSpent;
  // bound: a 16-bit count (the belt's u16 row count, taken for above)
  for (uint32_t r = 0; r < row_count; ++r) {
    // bound: a 16-bit count (the belt's u16 point count, taken for above)
    for (uint32_t i = 0; i < m.n; ++i) {
      const GuestAddr x = m.ref(r * m.n + i);
      if (!readable(x, belt_vertex::kBytes)) return MeshCheck::kOutside;
      const uint32_t count = slot_count(x);
      *slots += count;
      const GuestAddr list = mem_read32(x + belt_vertex::kSlots);
      if (!game_record_present(list, 4, count) || !readable(mem_read32(list), 16)) return MeshCheck::kOutside;
    }
  }
  return MeshCheck::kInMemory;
}

// The ribbon of a belt from its points: centre row in view space, the two side rows beside it,
// then all rows into the anchor's frame (l) and copied into every slot of their vertex. The
// `paid` slots the mesh's check counted are taken for first (a share that cannot give them
// leaves the mesh whole), and the slots written are at most those: a copy that lands
// on a slot count of the mesh (damaged links) cannot make the write longer than its check.
void write_ribbon(const Projection& pr, const Mesh& m, uint32_t rows, GuestAddr points, GuestAddr view, GuestAddr l,
                  uint64_t paid) {
  if (!work_take(paid, kSlotUnits, "tiLightBelt2Update")) return;
  const uint32_t n = m.n;
  // bound: a 16-bit count (the belt's u16 point count, taken for by the mesh's check)
  for (uint32_t i = 0; i < n; ++i) util::store_vec(m.vertex(kCentreRow, i), util::transform(util::load_vec(points + 16 * i), view));
  auto centre = [&](uint32_t i) { return screen(pr, util::load_vec(m.vertex(kCentreRow, i))); };
  auto pair = [&](uint32_t i, const Vec& base, const Vec& d, float k, GuestAddr widths) {
    util::store_vec(m.vertex(kSideRowFirst, i), side(pr, base, d, pr.r1, f32(widths + belt_vertex::kWidthFirst), k));
    util::store_vec(m.vertex(kSideRowSecond, i), side(pr, base, d, pr.r2, f32(widths + belt_vertex::kWidthSecond), k));
  };
  // The pair of point i - 1 takes its direction towards point i and its widths and scale from it.
  Vec prev = centre(0);
  // bound: a 16-bit count (the belt's u16 point count, taken for by the mesh's check)
  for (uint32_t i = 1; i < n; ++i) {
    const Vec cur = centre(i);
    pair(i - 1, prev, direction(prev, cur), fdiv(pr.p, cur.z), m.ref(kCentreRow * n + i));
    prev = cur;
  }
  // The last point's pair has its own widths and lies beside the point itself.
  const Vec last = centre(n - 1);
  pair(n - 1, last, direction(centre(n - 2), last), fdiv(pr.p, last.z), m.ref(kCentreRow * n + n - 1));
  uint64_t slot = 0;  // the slots written so far, of the `paid` taken for
  for (uint32_t r = 0; r < rows; ++r) {
    // bound: a 16-bit count (the belt's u16 point count, taken for by the mesh's check)
    for (uint32_t i = 0; i < n; ++i) {
      const GuestAddr x = m.ref(r * n + i), z = m.slot(r * n + i);
      util::store_vec(z, util::transform(util::load_vec(z), l));
      const uint32_t read = slot_count(x);
      const uint64_t from = slot;
      if (slot < paid) ++slot;  // slot 0, written above
      for (uint32_t j = 1; j < read && slot < paid; ++j, ++slot) {
        const GuestAddr copy = m.slot(r * n + i, j);
        if (readable(copy, 16)) util::copy_quad(copy, z);
        else if (said_copy.first())
          log_printf("light belts: a vertex copy at %08X lies outside guest memory; that copy left", copy);
      }
      g_slots_written += slot - from;
    }
  }
}

// Scratch of one update call in the guest stack: R1, R2, L and the four control points.
constexpr uint32_t kR1 = 0, kR2 = 64, kL = 128, kControl = 192, kScratchBytes = 256;

void update_belt(Ctx* ctx, const Projection& pr, const util::Frame& frame, uint32_t b, GuestAddr rec) {
  const uint32_t n = mem_read16(rec + light_belt::kPoints), rows = mem_read16(rec + light_belt::kRows);
  const GuestAddr points = mem_read32(rec + light_belt::kPointArray);
  const int32_t a = static_cast<int32_t>(mem_read32(rec + light_belt::kPartA));
  if (n < 2) {
    // A trail of no points never ends its shift; one point has no curve and no neighbour.
    if (said_short.first())
      log_printf("light belts: bank %u belt %08X has %u points; a ribbon needs two, belt left", b, rec, n);
    return;
  }
  const GuestAddr table = pModelPartsHeader.get(b);
  GuestAddr anchor = part_record(table, a);
  if (anchor != 0 && static_cast<int8_t>(mem_read8(anchor + model_part::kType)) == model_part::kTypePoint) {
    anchor = model_parts::record(table, 0);
  }
  if (anchor == 0) return say_memory(b, rec, "the anchor part");
  if (!game_record_present(points, 16, n)) return say_memory(b, rec, "the point array");
  // The belt and its points come from the frame's work share; a belt it cannot give is left.
  const uint64_t point_units = mem_read32(rec + light_belt::kKind) == 0 ? kTrailPointUnits : kSpanPointUnits;
  if (!work_take(kBeltUnits + n * point_units, "tiLightBelt2Update")) return;
  const GuestAddr l = frame.at(kL);
  util::matrix_call(ctx, gaInversMatrix, l, anchor + model_part::kScaledL2V);
  if (mem_read32(rec + light_belt::kKind) == 0) {
    // bound: a 16-bit count (the belt's u16 point count, taken for above)
    for (uint32_t i = n - 1; i >= 1; --i) util::copy_quad(points + 16 * i, points + 16 * (i - 1));
    util::copy_quad(points, anchor + model_part::kPrevWorldPos);
  } else {
    const GuestAddr part_b = part_record(table, static_cast<int32_t>(mem_read32(rec + light_belt::kPartB)));
    if (part_b == 0) return say_memory(b, rec, "part B");
    mem_write8(anchor + model_part::kBuildFlags, kBothParts);
    mem_write8(part_b + model_part::kBuildFlags, kBothParts);
    mem_write_f32(anchor + model_part::kLocalMatrix + kFMatrixRow3 + kFVectorW, 1.0f);
    const Vec ha = util::transform(util::load_vec(rec + light_belt::kHandleA), anchor + model_part::kBufferedL2W);
    const Vec hb = util::transform(util::load_vec(rec + light_belt::kHandleB), part_b + model_part::kBufferedL2W);
    const Vec p0 = util::load_vec(anchor + model_part::kPrevWorldPos), p3 = util::load_vec(part_b + model_part::kPrevWorldPos);
    Vec p1 = util::add_xyz(p0, ha), p2 = util::add_xyz(p3, hb);
    p1.w = ha.w;
    p2.w = hb.w;
    const GuestAddr control = frame.at(kControl);
    util::store_vec(control, p0);
    util::store_vec(control + 16, p1);
    util::store_vec(control + 32, p2);
    util::store_vec(control + 48, p3);
    const float last = static_cast<float>(n - 1);
    // bound: a 16-bit count (the belt's u16 point count, taken for above)
    for (uint32_t i = 0; i < n; ++i) {
      const float t = fdiv(static_cast<float>(i), last);
      ctx->set_a0(points + 16 * i);
      ctx->set_a1(control);
      ctx->set_f(12, fsub(1.0f, t));
      ctx->set_f(13, t);
      call_game(ctx, asGetBeziePosition);
      mem_write_f32(points + 16 * i + kFVectorW, 1.0f);
    }
  }
  call_game_args(ctx, ssTrigCheckEnable, static_cast<uint32_t>(a) & 0xFFFFu, b);
  if (ctx->v0() == 0) return;
  const Mesh mesh{mem_read32(rec + light_belt::kRefs), n};
  uint64_t slots = 0;
  switch (check_mesh(mesh, rows, &slots)) {
    case MeshCheck::kInMemory: break;
    case MeshCheck::kOutside: return say_memory(b, rec, "a vertex reference of the mesh");
    case MeshCheck::kShareSpent: return;
  }
  write_ribbon(pr, mesh, rows, points, Cam.addr(cam_record::kSceneCamera) + cam_record::kMatView, l, slots);
}

}  // namespace

uint64_t light_belt_slots_written() { return g_slots_written; }

void reset_light_belt_reports_for_tests() {
  said_memory.reset();
  said_short.reset();
  said_rows.reset();
  said_copy.reset();
}

// a0 = bank: trail belts start with every point at part A's position; span belts get their
// handles, half the span from A to B (and its opposite), in the frames of A and B.
void tiLightBelt2Init(Ctx* ctx) {
  const uint32_t b = ctx->a0();
  if (b >= kBankCount) return;
  util::Frame frame(ctx, kFMatrixSize);
  const GuestAddr inverse = frame.at(0);
  for_each_belt(b, "tiLightBelt2Init", [&](GuestAddr rec) {
    const uint32_t n = mem_read16(rec + light_belt::kPoints);
    const GuestAddr table = pModelPartsHeader.get(b);
    const GuestAddr part_a = part_record(table, static_cast<int32_t>(mem_read32(rec + light_belt::kPartA)));
    if (part_a == 0) return say_memory(b, rec, "part A");
    if (mem_read32(rec + light_belt::kKind) == 0) {
      const GuestAddr points = mem_read32(rec + light_belt::kPointArray);
      if (!game_record_present(points, 16, n)) return say_memory(b, rec, "the point array");
      if (!work_take(n, kInitPointUnits, "tiLightBelt2Init")) return;
      // bound: a 16-bit count (the belt's u16 point count, taken for above)
      for (uint32_t i = 0; i < n; ++i) util::copy_quad(points + 16 * i, part_a + model_part::kWorldPos);
      return;
    }
    const GuestAddr part_b = part_record(table, static_cast<int32_t>(mem_read32(rec + light_belt::kPartB)));
    if (part_b == 0) return say_memory(b, rec, "part B");
    if (!work_take(kInitSpanUnits, "tiLightBelt2Init")) return;
    const Vec pa = util::load_vec(part_a + model_part::kWorldPos), pb = util::load_vec(part_b + model_part::kWorldPos);
    const Vec d = {fmul(fsub(pb.x, pa.x), 0.5f), fmul(fsub(pb.y, pa.y), 0.5f), fmul(fsub(pb.z, pa.z), 0.5f), fmul(pb.w, 0.5f)};
    util::store_vec(rec + light_belt::kHandleA, d);
    mem_write32(rec + light_belt::kHandleA + kFVectorW, 0);
    util::copy_quad(rec + light_belt::kHandleB, rec + light_belt::kHandleA);
    const Vec h = util::load_vec(rec + light_belt::kHandleB);
    util::store_vec(rec + light_belt::kHandleB, {fmul(h.x, -1.0f), fmul(h.y, -1.0f), fmul(h.z, -1.0f), h.w});
    util::matrix_call(ctx, gaInversMatrix, inverse, part_a + model_part::kWorldMatrix);
    turn(rec + light_belt::kHandleA, inverse);
    util::matrix_call(ctx, gaInversMatrix, inverse, part_b + model_part::kWorldMatrix);
    turn(rec + light_belt::kHandleB, inverse);
  });
}

// Every belt of every drawn scene bank moves its points and, while its anchor object is on,
// writes its ribbon; nothing while the game is paused.
void tiLightBelt2Update(Ctx* ctx) {
  if (pause_.get() != 0) return;
  const float sx = f32(kScreen0 + screen_rec::kSx), sy = f32(kScreen0 + screen_rec::kSy);
  const float p = f32(kScreen0 + screen_rec::kD);
  util::Frame frame(ctx, kScratchBytes);
  Projection pr{};
  pr.kx = fmul(sx, p);
  pr.ky = fmul(p, sy);
  pr.inv_kx = fdiv(1.0f, pr.kx);
  pr.inv_ky = fdiv(1.0f, pr.ky);
  pr.cx = f32(kScreen0 + screen_rec::kCx);
  pr.cy = f32(kScreen0 + screen_rec::kCy);
  pr.p = p;
  pr.r1 = frame.at(kR1);
  pr.r2 = frame.at(kR2);
  util::matrix_call(ctx, gaSetRotMatrixZ, pr.r1, kSideAngleFirst);
  util::matrix_call(ctx, gaSetRotMatrixZ, pr.r2, kSideAngleSecond);
  // bound: a fixed table's size (the bank information table's rows, each stepped over once)
  for (int32_t b = kBankFirstSlotRow; b < kBankInfoRowCount;) {
    const GuestAddr row = bank_info_row(b);
    if (mem_read32(row + kBankDrawn) == 0 || static_cast<int32_t>(mem_read32(row + kBankKind)) == kBankKindBehaviour) {
      ++b;
      continue;
    }
    if ((mem_read32(row + kBankFlags) & kBankStopFlag) == 0) {
      for_each_belt(static_cast<uint32_t>(b), "tiLightBelt2Update",
                    [&](GuestAddr rec) { update_belt(ctx, pr, frame, static_cast<uint32_t>(b), rec); });
    }
    int32_t rows = static_cast<int32_t>(mem_read32(row + kBankRows));
    if (rows < 1) {
      // A drawn bank holds at least its own row; a count below that would hold the walk.
      if (said_rows.first()) log_printf("light belts: bank row %d counts %d rows; stepping one", b, rows);
      rows = 1;
    }
    b = rows > kBankInfoRowCount ? kBankInfoRowCount : b + rows;
  }
}

}  // namespace gm3::game
