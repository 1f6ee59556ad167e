// Refraction maps: once a frame each refracting object of the drawn banks gets texture
// coordinates into the copy of the frame that ExportDrawToTex binds: every vertex samples the
// picture at the screen position of a point displaced from the eye along its normal, so the
// scene behind the surface shows through, bent by its shape and its part's strength.
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "game/camera/cam_record.h"
#include "game/env_effects/env_effects.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/model_hierarchy/model_part.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using util::fadd;
using util::fdiv;
using util::fmul;
using util::fsub;
using util::load_vec;
using util::store_vec;
using util::Vec;

constexpr float kStrengthUnit = 16384.0f;
// A screen position into texture coordinates of the 512 x 448 picture.
constexpr float kPerPictureWidth = 1.0f / 512.0f;
constexpr float kPerPictureHeight = 1.0f / 448.0f;

// A pointer of the bank data that leads to n bytes in the game's memory (not the kernel's).
bool readable(GuestAddr a, uint64_t n) { return game_record_present(a, n); }
float screen(uint32_t field) { return ps2_clamp(mem_read_f32(kScreen0 + field)); }
float unit_clamp(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// screen_0's projection distance from the focal length of camera record c.
void set_projection_distance(Ctx* ctx, uint32_t c) {
  ctx->set_f(12, mem_read_f32(Cam.addr(c) + cam_record::kFocalDraw));
  call_game(ctx, asFocalLength_LEICA2PS2);
  mem_write_f32(kScreen0 + screen_rec::kD, ctx->f(0));
}

uint32_t camera_of(Ctx* ctx, uint32_t r) {
  call_game_args(ctx, asCheckBankID, r);
  return ctx->v0();
}

// ns a list word on the optimised build, measured: read and looked up in the objects the
// pass has met.
constexpr uint64_t kWordUnits = 12;
// ns an object on the optimised build, measured without its vertices (the enable test, the
// inverse matrix and the eye carried into the object's space), at the list's dearest: objects,
// draw records and parts each out of the cache (bench/env_walks_bench.cpp
// BM_RefractionListScattered: 530-630 ns a word on a loaded machine, where a hot object takes
// 150-160).
constexpr uint64_t kObjectUnits = 590;
// ns a vertex of SetSTValueForRefraction on the optimised build, measured.
constexpr uint64_t kVertexUnits = 110;

// The distinct objects of one refraction list in the order they first come, up to its 0 word
// (or where it leaves the game's memory, or where the share was spent): an object the list
// names again would get the same coordinates again, so each is updated once. A list that
// another bank names too is read once a pass.
struct RefractionList {
  std::vector<GuestAddr> objects;
  bool ran_out = false;  // left the game's memory before its 0 word
};
using RefractionLists = std::unordered_map<GuestAddr, std::unique_ptr<RefractionList>>;

const RefractionList* read_list(GuestAddr list, RefractionLists* lists) {
  std::unique_ptr<RefractionList>& slot = (*lists)[list];
  if (slot) return slot.get();
  slot = std::make_unique<RefractionList>();
  std::unordered_set<GuestAddr> seen;
  GuestAddr last = 0;
  for (uint32_t i = 0; list != 0; ++i) {
    if (!work_take(kWordUnits, "tiRefractionMapUpdate")) break;  // the rest of the list waits
    const GuestAddr a = list_word(list, i);
    if (a == 0) {
      slot->ran_out = !game_record_present(list + 4 * i, 4);
      break;
    }
    if (a == last || !seen.insert(a).second) continue;
    last = a;
    slot->objects.push_back(a);
  }
  return slot.get();
}

// The refracting objects of bank b seen from eye E (world space, in the guest frame).
void update_bank(Ctx* ctx, uint32_t b, GuestAddr eye, GuestAddr inverse, GuestAddr local_eye, RefractionLists* lists) {
  const GuestAddr data = All_table_TBL.get(b);
  if (!readable(data, bank_table::kObjectList2 + 4)) return;  // no data table in the game's memory: no objects
  const GuestAddr parts = pModelPartsHeader.get(b);
  const GuestAddr list = mem_read32(data + bank_table::kObjectList2);
  if (list == 0) return;
  const RefractionList* l = read_list(list, lists);
  for (GuestAddr o : l->objects) {
    if (!work_take(kObjectUnits, "tiRefractionMapUpdate")) return;  // the rest keep their coordinates
    const GuestAddr part = switched_on_part(ctx, b, o);
    if (part == 0) continue;
    const GuestAddr g = mem_read32(o + qel_ps2_object::kDrawRecord);
    const float k = fdiv(static_cast<float>(static_cast<int16_t>(mem_read16(part + model_part::kRefractionStrength))), kStrengthUnit);
    const bool point = static_cast<int8_t>(mem_read8(part + model_part::kType)) == model_part::kTypePoint;
    const GuestAddr q = point ? model_parts::record(parts, 0) : part;
    if (!readable(q, model_parts::kRecordBytes)) {  // a point part takes part 0's matrices
      if (surface_report_due(surface_report::kRecord))
        log_printf("refraction maps: part 0 of bank %u lies outside guest memory; skipped", b);
      continue;
    }
    call_game_args(ctx, gaInversMatrix, inverse, q + model_part::kBufferedL2W);
    store_vec(local_eye, util::transform(load_vec(eye), inverse));
    ctx->set_f(12, k);
    call_game_args(ctx, SetSTValueForRefraction, g, local_eye, q + model_part::kScaledL2V);
  }
  if (l->ran_out) say_surface_list_cut(list);
}

}  // namespace

// Once a frame: the refracting objects of the drawn banks 0-5 (whatever their kind, each from
// its own camera record), and while the game runs those of the drawn scene rows that are no
// behaviour banks, from the scene camera.
void tiRefractionMapUpdate(Ctx* ctx) {
  util::Frame frame(ctx, 112);
  const GuestAddr eye = frame.at(0), inverse = frame.at(16), local_eye = frame.at(80);
  RefractionLists lists;
  for_each_surface_row(0, kBankFirstSlotRow, false, [&](uint32_t r) {
    set_projection_distance(ctx, camera_of(ctx, r));
    call_game_args(ctx, asViewMatrix2PosRUF, Cam.addr(r) + cam_record::kMatView, eye, 0, 0, 0);
    update_bank(ctx, r, eye, inverse, local_eye, &lists);
  });
  if (surface_maps_paused()) return;
  for_each_surface_row(kBankFirstSlotRow, kBankInfoRowCount, true, [&](uint32_t r) {
    call_game_args(ctx, asViewMatrix2PosRUF, Cam.addr(cam_record::kSceneCamera) + cam_record::kMatView, eye, 0, 0, 0);
    set_projection_distance(ctx, camera_of(ctx, r));
    update_bank(ctx, r, eye, inverse, local_eye, &lists);
  });
}

// a0 = GAobject, a1 = eye L in the object's space, a2 = the object's local-to-camera matrix V,
// f12 = strength k: each vertex samples the screen where L + (k (I.N) N - I) lands, I the unit
// direction from the eye to the vertex; a point on the camera plane keeps its values.
void SetSTValueForRefraction(Ctx* ctx) {
  const GuestAddr g = ctx->a0(), view = ctx->a2();
  const Vec l = load_vec(ctx->a1());
  const float k = ps2_clamp(ctx->f(12));
  SurfaceData s;
  if (!surface_of(g, &s)) return;
  if (s.count != 0 && !readable(view, kFMatrixSize)) {
    if (surface_report_due(surface_report::kBlocks))
      log_printf("refraction maps: the view matrix of object %08X lies outside guest memory; skipped", g);
    return;
  }
  const float d = screen(screen_rec::kD), sx = screen(screen_rec::kSx), sy = screen(screen_rec::kSy);
  const float cx = screen(screen_rec::kCx), cy = screen(screen_rec::kCy);
  if (!work_take(s.count, kVertexUnits, "SetSTValueForRefraction")) return;  // the object keeps its values
  util::Frame frame(ctx, 16);
  const GuestAddr dir = frame.at(0);
  for (uint32_t i = 0; i < s.count; ++i) {
    const Vec p = load_vec(s.positions + 16 * i);
    const Vec diff{fsub(p.x, l.x), fsub(p.y, l.y), fsub(p.z, l.z), fsub(p.w, l.w)};
    store_vec(dir, util::normalise(diff));
    const GuestAddr normal = s.normals + 16 * i;
    const float h = fmul(util::inner_product(ctx, dir, normal), k);
    const Vec iv = load_vec(dir), nv = load_vec(normal);
    const Vec t{fadd(l.x, fsub(fmul(h, nv.x), iv.x)), fadd(l.y, fsub(fmul(h, nv.y), iv.y)), fadd(l.z, fsub(fmul(h, nv.z), iv.z)), l.w};
    const Vec u = util::transform(t, view);
    if (u.z == 0.0f) continue;
    const float px = fadd(fmul(fdiv(fmul(u.x, d), u.z), sx), cx);
    const float py = fsub(cy, fmul(fdiv(fmul(u.y, d), u.z), sy));
    mem_write_f32(s.st + 8 * i, unit_clamp(fmul(px, kPerPictureWidth)));
    mem_write_f32(s.st + 8 * i + 4, unit_clamp(fmul(py, kPerPictureHeight)));
  }
}

}  // namespace gm3::game
