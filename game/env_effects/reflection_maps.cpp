// Reflection maps: once a frame the reflecting parts of the drawn banks get texture
// coordinates that follow the camera. A plane map maps the reflection of the view ray, in the
// part's own space, straight onto the texture; a cube map carries it into world space and
// gives each polygon one face of a six-face atlas laid out as a horizontal cross.
#include <cmath>

#include "game/camera/cam_record.h"
#include "game/env_effects/env_effects.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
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
using util::load_vec;
using util::store_vec;
using util::Vec;

constexpr float kScreenMargin = 100.0f;

// The walks' costs from the frame's work share, ns of the optimised build, measured: a word of
// a bank's reflection list, a reflecting part's switch looked at and, when it is on, the part
// made ready (its screen check and inverse matrix), an entry's object looked up, a plane-map vertex, a cube-map polygon's test
// and each of its vertices mapped when it faces the eye. Once the share is spent each walk
// ends where it stands: the vertices not reached keep their last texture coordinates. A list
// word at its dearest names a record outside the game's memory, read, found absent and passed
// over (geometry_walks_bench BM_ReflectList/2: 3.6-4.5 ns a word on a loaded machine).
constexpr uint64_t kListWordUnits = 5;
// A record's switch look is measured with the records and their parts scattered over memory, each
// out of the cache (geometry_walks_bench BM_ReflectListScattered: 57-66 ns a record beside other
// builds' load, the list's word included; 9-12 ns for a list naming one record again and again;
// in the device shape sweep's processor time beside 100 busy processes, up to 90).
constexpr uint64_t kSwitchUnits = 100;
// A part made ready and an entry's object looked up, so too: the parts of a table of 16,384 and
// the entries' objects each a record of its own, out of the cache (the device shape sweep beside
// 100 busy processes: about 300 ns a part made ready past its switch look, its screen check
// passed, which a list naming one record again and again makes in about 65; up to 120 ns an
// entry where 30 were measured on objects in the cache).
constexpr uint64_t kPartUnits = 300;
constexpr uint64_t kEntryUnits = 100;
constexpr uint64_t kPlaneVertexUnits = 100;
constexpr uint64_t kPolygonUnits = 40;
constexpr uint64_t kCubeVertexUnits = 210;

// A pointer of the bank data that leads to n bytes in the game's memory (not the kernel's).
bool readable(GuestAddr a, uint64_t n) { return game_record_present(a, n); }
float f32(GuestAddr a) { return ps2_clamp(mem_read_f32(a)); }

// The unit direction from the eye to a point, into `out`: x, y, z of point - eye normalised,
// w of the point.
void view_direction(GuestAddr out, GuestAddr point, const Vec& eye) {
  store_vec(out, util::normalise(util::sub_xyz(load_vec(point), eye)));
}

// ssGetReflectVector(out, normal, direction): true when the reflection was written.
bool reflect(Ctx* ctx, GuestAddr out, GuestAddr normal, GuestAddr direction) {
  call_game_args(ctx, ssGetReflectVector, out, normal, direction);
  return ctx->v0() != 0;
}

// One entry's texture placement: offsets and scales.
struct Placement {
  float u_offset, v_offset, u_scale, v_scale;
};
Placement placement_of(GuestAddr entry) {
  return {f32(entry + reflect_entry::kUOffset), f32(entry + reflect_entry::kVOffset), f32(entry + reflect_entry::kUScale),
          f32(entry + reflect_entry::kVScale)};
}

// The entries of a ReflectMapInfo, or 0 (said once) when the array lies outside guest memory.
GuestAddr entries_of(GuestAddr info, uint32_t* count) {
  *count = mem_read8(info + reflect_info::kEntryCount);
  const GuestAddr first = mem_read32(info + reflect_info::kEntries);
  if (*count != 0 && !game_record_present(first, reflect_entry::kBytes, *count)) {
    if (surface_report_due(surface_report::kRecord))
      log_printf("reflection maps: the entries at %08X lie outside guest memory; skipped", first);
    return 0;
  }
  return first;
}

// fn(entry, surface, placement) for each entry of a ReflectMapInfo whose object is sound,
// while fn gives true and the frame's share of work lasts.
template <typename Fn>
void for_each_entry(GuestAddr info, const char* routine, Fn fn) {
  uint32_t count = 0;
  const GuestAddr first = entries_of(info, &count);
  for (uint32_t e = 0; first != 0 && e < count; ++e) {
    if (!work_take(kEntryUnits, routine)) return;
    const GuestAddr entry = first + reflect_entry::kBytes * e;
    SurfaceData s;
    if (surface_of(mem_read32(entry + reflect_entry::kObject), &s) && !fn(entry, s, placement_of(entry))) return;
  }
}

// Face by face: the component whose size is m, then U's and V's component and sign.
struct FaceProjection {
  uint8_t axis, u_axis;
  float u_sign;
  uint8_t v_axis;
  float v_sign;
};
constexpr FaceProjection kFaceProjections[cube_face::kCount] = {
    {2, 0, -1.0f, 1, 1.0f},   // -Z
    {0, 2, 1.0f, 1, 1.0f},    // -X
    {1, 0, -1.0f, 2, 1.0f},   // +Y
    {0, 2, -1.0f, 1, 1.0f},   // +X
    {1, 0, -1.0f, 2, -1.0f},  // -Y
    {2, 0, 1.0f, 1, 1.0f},    // +Z
};
// The tile origins in the atlas: the row of +X, -Z, -X, +Z at V 0.4, -Y below and +Y above -Z.
constexpr float kTileU[cube_face::kCount] = {0.25f, 0.5f, 0.25f, 0.0f, 0.25f, 0.75f};
constexpr float kTileV[cube_face::kCount] = {0.4f, 0.4f, 0.6f, 0.4f, 0.2f, 0.4f};

}  // namespace

// Once a frame: the reflection maps of every drawn bank that is no behaviour bank (of banks
// 0-5 only while paused). A global scene bank looks from its own camera, every other bank
// from the scene camera; each part's screen check uses its bank's camera record.
void ReflectMapUpdate(Ctx* ctx) {
  const int32_t end = surface_maps_paused() ? kBankFirstSlotRow : kBankInfoRowCount;
  util::Frame frame(ctx, 112);
  const GuestAddr scene_eye = frame.at(0), bank_eye = frame.at(16), inverse = frame.at(32), local_eye = frame.at(96);
  call_game_args(ctx, asViewMatrix2PosRUF, Cam.addr(cam_record::kSceneCamera), scene_eye, 0, 0, 0);
  for_each_surface_row(0, end, true, [&](uint32_t r) {
    call_game_args(ctx, asCheckBankID, r);
    const GuestAddr view = Cam.addr(ctx->v0()) + cam_record::kMatView;
    GuestAddr eye = scene_eye;
    if (static_cast<int32_t>(mem_read32(bank_info_row(static_cast<int32_t>(r)) + kBankKind)) == kBankKindResident) {
      call_game_args(ctx, asViewMatrix2PosRUF, view, bank_eye, 0, 0, 0);
      eye = bank_eye;
    }
    const GuestAddr data = All_table_TBL.get(r);
    if (!readable(data, bank_table::kReflections + 4)) return;  // no data table in the game's memory: no maps
    const GuestAddr parts = pModelPartsHeader.get(r);
    for_each_listed_address(mem_read32(data + bank_table::kReflections), kListWordUnits, "ReflectMapUpdate", [&](GuestAddr info) {
      if (!readable(info, reflect_info::kBytes)) {
        if (surface_report_due(surface_report::kRecord))
          log_printf("reflection maps: bank %u lists a record at %08X outside guest memory; skipped", r, info);
        return;
      }
      if (!work_take(kSwitchUnits, "ReflectMapUpdate")) return;
      const uint32_t p = mem_read16(info + reflect_info::kPart);
      call_game_args(ctx, ssTrigCheckEnable, p, r);
      if (ctx->v0() == 0 || !work_take(kPartUnits, "ReflectMapUpdate")) return;
      const GuestAddr part = model_parts::record(parts, p);
      if (!readable(part, model_parts::kRecordBytes)) {
        if (surface_report_due(surface_report::kRecord))
          log_printf("reflection maps: part %u of bank %u lies outside guest memory; skipped", p, r);
        return;
      }
      const uint8_t flags = mem_read8(info + reflect_info::kFlags);
      if (!(flags & reflect_info::kFlagOnScreen)) {
        ctx->set_f(12, kScreenMargin);
        call_game_args(ctx, ssPointCheckWithinScreen, part + model_part::kWorldPos, view);
        if (ctx->v0() == 0) return;
      }
      const bool point = static_cast<int8_t>(mem_read8(part + model_part::kType)) == model_part::kTypePoint;
      const GuestAddr from = point ? model_parts::record(parts, 0) : part;
      if (!readable(from, model_parts::kRecordBytes)) {  // a point part takes part 0's matrix
        if (surface_report_due(surface_report::kRecord))
          log_printf("reflection maps: part 0 of bank %u lies outside guest memory; skipped", r);
        return;
      }
      const GuestAddr world = from + model_part::kBufferedL2W;
      call_game_args(ctx, gaInversMatrix, inverse, world);
      store_vec(local_eye, util::transform(load_vec(eye), inverse));
      if (flags & reflect_info::kFlagCube) call_game_args(ctx, ssCalcReflectCubeMap, info, local_eye, world);
      else call_game_args(ctx, ssCalcReflectPlaneMap, info, local_eye);
    });
  });
}

// a0 = ReflectMapInfo, a1 = eye in the part's space: each vertex whose normal faces the eye
// maps its reflection straight onto the texture, U from -x and V from y.
void ssCalcReflectPlaneMap(Ctx* ctx) {
  const GuestAddr info = ctx->a0();
  const Vec eye = load_vec(ctx->a1());
  util::Frame frame(ctx, 32);
  const GuestAddr dir = frame.at(0), r = frame.at(16);
  for_each_entry(info, "ssCalcReflectPlaneMap", [&](GuestAddr, const SurfaceData& s, const Placement& at) {
    for (uint32_t j = 0; j < s.count; ++j) {
      if (!work_take(kPlaneVertexUnits, "ssCalcReflectPlaneMap")) return false;
      view_direction(dir, s.positions + 16 * j, eye);
      if (!reflect(ctx, r, s.normals + 16 * j, dir)) continue;
      const Vec rv = load_vec(r);
      mem_write_f32(s.st + 8 * j, fadd(fmul(fmul(fsub(1.0f, rv.x), 0.5f), at.u_scale), at.u_offset));
      mem_write_f32(s.st + 8 * j + 4, fadd(fmul(fmul(fadd(rv.y, 1.0f), 0.5f), at.v_scale), at.v_offset));
    }
    return true;
  });
}

// a0 = out, a1 = normal N, a2 = unit direction I from the eye: v0 = 0 when N faces away
// (t = 2 N.I above 0; out untouched), else out = t N - I normalised, w of N, and v0 = 1.
void ssGetReflectVector(Ctx* ctx) {
  const GuestAddr out = ctx->a0(), n = ctx->a1(), i = ctx->a2();
  if (!game_record_present(out, 16)) {  // no place for the reflection: none written
    ctx->set_v0(0);
    return;
  }
  call_game_args(ctx, gaInnerProductXYZ, n, i);
  const float t = fmul(2.0f, ctx->f(0));
  if (t > 0.0f) {
    ctx->set_v0(0);
    return;
  }
  const Vec nv = load_vec(n), iv = load_vec(i);
  store_vec(out, util::normalise({fsub(fmul(t, nv.x), iv.x), fsub(fmul(t, nv.y), iv.y), fsub(fmul(t, nv.z), iv.z), nv.w}));
  ctx->set_v0(1);
}

// a0 = ReflectMapInfo, a1 = eye in the part's space, a2 = the part's world matrix: each polygon
// facing the eye picks the cube face its reflection points at in world space, and its three
// vertices take their texture coordinates from that face.
void ssCalcReflectCubeMap(Ctx* ctx) {
  const GuestAddr info = ctx->a0(), world = ctx->a2();
  const Vec eye = load_vec(ctx->a1());
  util::Frame frame(ctx, 64);
  const GuestAddr dir = frame.at(0), r = frame.at(16), w = frame.at(32), uv = frame.at(48);
  for_each_entry(info, "ssCalcReflectCubeMap", [&](GuestAddr entry, const SurfaceData& s, const Placement& at) {
    const GuestAddr polygons = mem_read32(entry + reflect_entry::kPolygons);
    const uint32_t polygon_count = mem_read16(entry + reflect_entry::kPolygonCount);
    if (polygon_count != 0 && !game_record_present(polygons, reflect_polygon::kBytes, polygon_count)) {
      if (surface_report_due(surface_report::kRecord))
        log_printf("reflection maps: the polygons at %08X lie outside guest memory; skipped", polygons);
      return true;
    }
    for (uint32_t k = 0; k < polygon_count; ++k) {
      if (!work_take(kPolygonUnits, "ssCalcReflectCubeMap")) return false;
      const GuestAddr polygon = polygons + reflect_polygon::kBytes * k;
      view_direction(dir, polygon + reflect_polygon::kPoint, eye);
      if (!reflect(ctx, r, polygon + reflect_polygon::kNormal, dir)) continue;
      if (!work_take(3, kCubeVertexUnits, "ssCalcReflectCubeMap")) return false;
      store_vec(w, util::transform(load_vec(r), world));
      call_game_args(ctx, ssGetReflectFace, w);
      const uint32_t face = ctx->v0();
      for (uint32_t v = 0; v < 3; ++v) {
        const uint32_t index = mem_read16(polygon + reflect_polygon::kVertices + 2 * v);
        if (index >= s.count) {
          if (surface_report_due(surface_report::kVertexIndex))
            log_printf("reflection maps: a polygon names vertex %u of an object of %u; skipped", index, s.count);
          continue;
        }
        view_direction(dir, s.positions + 16 * index, eye);
        if (!reflect(ctx, r, s.normals + 16 * index, dir)) continue;
        store_vec(w, util::transform(load_vec(r), world));
        call_game_args(ctx, ssCalcCubeMapUVfromFace, w, uv, uv + 4, face);
        ctx->set_f(12, mem_read_f32(uv));
        ctx->set_f(13, mem_read_f32(uv + 4));
        ctx->set_f(14, at.u_offset);
        ctx->set_f(15, at.v_offset);
        ctx->set_f(16, at.u_scale);
        ctx->set_f(17, at.v_scale);
        call_game_args(ctx, ssSetTexUVforCubeMap, s.st + 8 * index, face);
      }
    }
    return true;
  });
}

// a0 = direction: v0 = the cube face of its largest component, ties going to Z, then Y; a
// component of -0 counts as positive.
void ssGetReflectFace(Ctx* ctx) {
  const Vec d = load_vec(ctx->a0());
  const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  uint32_t face;
  if (ax <= ay ? ay <= az : ax <= az) face = d.z < 0.0f ? cube_face::kNegZ : cube_face::kPosZ;
  else if (ax <= ay) face = d.y < 0.0f ? cube_face::kNegY : cube_face::kPosY;
  else face = d.x < 0.0f ? cube_face::kNegX : cube_face::kPosX;
  ctx->set_v0(face);
}

// a0 = direction, a1 = U out, a2 = V out, a3 = face: the direction projected onto the face,
// 0.5 at its centre; a face of 6 or more writes nothing.
void ssCalcCubeMapUVfromFace(Ctx* ctx) {
  const uint32_t face = ctx->a3();
  if (face >= cube_face::kCount) return;
  if (!game_record_present(ctx->a1()) || !game_record_present(ctx->a2())) return;  // no place for U or V
  const Vec d = load_vec(ctx->a0());
  const float c[3] = {d.x, d.y, d.z};
  const FaceProjection& f = kFaceProjections[face];
  const float k = fdiv(0.5f, std::fabs(c[f.axis]));
  auto side = [&](float sign, float v) { return sign < 0.0f ? fsub(0.5f, fmul(k, v)) : fadd(0.5f, fmul(k, v)); };
  mem_write_f32(ctx->a1(), side(f.u_sign, c[f.u_axis]));
  mem_write_f32(ctx->a2(), side(f.v_sign, c[f.v_axis]));
}

// a0 = ST pair, a1 = face, f12/f13 = face U and V, f14/f15 = U and V offsets, f16/f17 = U and
// V scales: the face coordinates placed into the face's tile of the atlas (0.25 by 0.2), then
// scaled and offset; a face of 6 or more takes the tile at the origin.
void ssSetTexUVforCubeMap(Ctx* ctx) {
  const uint32_t face = ctx->a1();
  if (!game_record_present(ctx->a0(), 8)) return;  // no ST pair to place
  const float tu = face < cube_face::kCount ? kTileU[face] : 0.0f;
  const float tv = face < cube_face::kCount ? kTileV[face] : 0.0f;
  const float u = ps2_clamp(ctx->f(12)), v = ps2_clamp(ctx->f(13));
  mem_write_f32(ctx->a0(), fadd(fmul(fadd(fmul(u, 0.25f), tu), ps2_clamp(ctx->f(16))), ps2_clamp(ctx->f(14))));
  mem_write_f32(ctx->a0() + 4, fadd(fmul(fadd(fmul(v, 0.2f), tv), ps2_clamp(ctx->f(17))), ps2_clamp(ctx->f(15))));
}

}  // namespace gm3::game
