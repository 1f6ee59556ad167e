// The per-frame shadow volume of a bank: the outline each of the bank's casters shows to the
// shadow light (a ring around a capsule, the faces of a mesh that look away from the light),
// every outline vertex pushed away from the light by the shadow length, and one side quad per
// outline edge handed to the volume stock as a plus quad (the camera on the caster's side of
// the side face) or a minus quad. The bank is marked prepared for the frame's shadow pass.
#include <cstdint>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/shadows/shadows.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {
using namespace util;
namespace si = shadow_info;
namespace vw = shadow_volume_work;
namespace sc = shadow_caster;
namespace vl = shadow_volume_list;

constexpr uint64_t kCasterKey = 0x74DDA77D0CBCF0C2ull;          // the caster point's part
constexpr uint64_t kCasterFallbackKey = 0x00000003161C34C2ull;  // its x and z when that is missing
constexpr uint32_t kPartZeroPosition = model_parts::kFirstRecord + model_part::kWorldPos;
constexpr uint32_t kAxisLimit = 0x3F7D70A4;       // 0.99: nearer to +-1 the axis faces the light
constexpr uint32_t kThird = 0x3EAAAAAB;           // 1/3, a face's centre
constexpr uint32_t kRadiusTenths = 0x41200000;    // 10.0
constexpr uint32_t kFullTurn = 65536;             // angle units
constexpr uint32_t kOutlineLimit = 71;            // vertices of a capsule outline (its ring has 72 entries)

using namespace shadows::polygon_units;
constexpr const char* kRoutine = "asShadowPolygonPositions";

float axis_limit() { return bits_float(kAxisLimit); }

// Work areas in the guest stack: vectors and matrices whose addresses go to other routines.
namespace slot {
constexpr uint32_t kCamera = 0, kLockedLight = 16, kM = 32, kR = 96, kAxis = 160, kU = 176, kL = 192,
                   kE = 208, kTemp = 224, kRefA = 240, kRefB = 256, kNormal = 272, kCentre = 288,
                   kQuad = 304, kBytes = 368;
}  // namespace slot

// All four fields scaled (x, y, z only is scale_xyz).
Vec scale_all(const Vec& v, float s) { return {fmul(v.x, s), fmul(v.y, s), fmul(v.z, s), fmul(v.w, s)}; }
Vec add_all(const Vec& a, const Vec& b) { return {fadd(a.x, b.x), fadd(a.y, b.y), fadd(a.z, b.z), fadd(a.w, b.w)}; }
Vec sub_all(const Vec& a, const Vec& b) { return {fsub(a.x, b.x), fsub(a.y, b.y), fsub(a.z, b.z), fsub(a.w, b.w)}; }
// a x b on x, y, z; a's w kept.
Vec cross_keep(const Vec& a, const Vec& b) {
  Vec c = cross(a, b);
  c.w = a.w;
  return c;
}
float sign(float x) { return x < 0.0f ? -1.0f : x == 0.0f ? 0.0f : 1.0f; }

float vector_length(Ctx* ctx, GuestAddr v) {
  ctx->set_a0(v);
  call_game(ctx, game::asVectorLength3D);
  return ctx->f(0);
}
void rotation(Ctx* ctx, GuestAddr out, GuestAddr axis, uint32_t angle) {
  call_game_args(ctx, game::asMakeRotMatrixByQuartanion, out, axis, angle);
}
void stock(Ctx* ctx, int32_t bank, GuestAddr quad, int32_t mode) {
  call_game_args(ctx, game::asStockShadowVolume, static_cast<uint32_t>(bank), quad, static_cast<uint32_t>(mode));
}
void say_once(const char* text) { shadows::say_once("asShadowPolygonPositions", text); }
constexpr const char* kNoRoom = "a caster whose outline buffers cannot hold its outline is passed over";

// One call's state: the bank, its outline buffers, the light and the camera.
struct Volume {
  Ctx* ctx;
  int32_t bank;
  GuestAddr near, far, rays, planes;
  GuestAddr light_at;    // lightPosition or the locked light
  Vec light;
  GuestAddr camera;
  float length;          // shadowLength
  GuestAddr quad;

  GuestAddr at(GuestAddr buffer, uint32_t i) const { return buffer + 16 * i; }
  // The four outline buffers come with no size: each must lie in the game's memory for the
  // `count` vertices of an outline, or the caster has nowhere to write it.
  bool holds(uint32_t count) const {
    for (const GuestAddr b : {near, far, rays, planes})
      if (!game_record_present(b, 16, count)) return false;
    return true;
  }

  // The far end of vertex i and its ray from the light: the vertex moved the shadow length
  // further along the ray.
  void push_out(uint32_t i) {
    const Vec v = load_vec(at(near, i));
    const Vec ray = sub_xyz(v, light);
    store_vec(at(rays, i), ray);
    const float k = fadd(fdiv(length, vector_length(ctx, at(rays, i))), 1.0f);
    store_vec(at(far, i), {fadd(light.x, fmul(ray.x, k)), fadd(light.y, fmul(ray.y, k)),
                           fadd(light.z, fmul(ray.z, k)), v.w});
  }
  // The plane through the light and edge (a, b), kept for vertex a.
  void side_plane(uint32_t a, uint32_t b) {
    const GuestAddr plane = at(planes, a);
    store_vec(plane, normalise(cross_keep(load_vec(at(rays, a)), load_vec(at(rays, b)))));
    mem_write_f32(plane + 12, fneg(inner_product(ctx, plane, light_at)));
  }
  // Edge (a, b)'s side quad, a plus quad when the camera and the caster's inside (ref) lie on
  // the same side of its plane.
  void side_quad(uint32_t a, uint32_t b, GuestAddr ref) {
    copy_quad(quad, at(far, a));
    copy_quad(quad + 16, at(near, a));
    copy_quad(quad + 32, at(near, b));
    copy_quad(quad + 48, at(far, b));
    const GuestAddr plane = at(planes, a);
    const float w = load_vec(plane).w;
    const float side_cam = sign(fadd(inner_product(ctx, camera, plane), w));
    const float side_ref = sign(fadd(inner_product(ctx, ref, plane), w));
    stock(ctx, bank, quad, side_cam == side_ref ? vl::kPlus : vl::kMinus);
  }
};

struct Sphere {
  Vec centre;
  float radius;
  int32_t segments;
};

// A capsule centre: x, y, z in model space and a w word holding the radius in tenths (low 16
// bits) and the half circle's segment count (high 16 bits, signed); placed with w = 1.0.
Sphere capsule_centre(GuestAddr at, GuestAddr m) {
  Vec v = load_vec(at);
  const uint32_t w = mem_read32((at & ~0xFu) + 12);
  v.w = 1.0f;
  return {transform(v, m), fdiv(static_cast<float>(w & 0xFFFFu), bits_float(kRadiusTenths)),
          static_cast<int16_t>(w >> 16)};
}

// Writes the outline of a capsule into the near vertices and returns its vertex count and the
// edge from which refB is the inside (0 when the caster is passed over).
struct Outline {
  uint32_t count = 0, split = 0;
  GuestAddr ref_a = 0, ref_b = 0;
};

Outline capsule_outline(Volume& vol, GuestAddr frame, GuestAddr caster, GuestAddr m) {
  Ctx* ctx = vol.ctx;
  const GuestAddr centres = mem_read32(caster + sc::kVertices);
  Outline out;
  // The list of the two centres and the centres lie in the game's memory, or there is no capsule.
  if (!game_record_present(centres, 8) || !game_record_present(qword_address(mem_read32(centres)), kFVectorSize) ||
      !game_record_present(qword_address(mem_read32(centres + 4)), kFVectorSize)) {
    say_once("a capsule whose centres lie outside the game's memory is passed over");
    return out;
  }
  const Sphere a = capsule_centre(mem_read32(centres), m);
  const Sphere b = capsule_centre(mem_read32(centres + 4), m);
  if (a.segments < 0 || b.segments < 0) {
    say_once("a capsule with a negative segment count is passed over");
    return out;
  }
  const GuestAddr u_at = frame + slot::kU, l_at = frame + slot::kL, axis_at = frame + slot::kAxis;
  const GuestAddr r_at = frame + slot::kR, temp = frame + slot::kTemp;
  const Vec to_light = sub_all(vol.light, a.centre);
  store_vec(u_at, normalise(sub_all(b.centre, a.centre)));
  store_vec(l_at, normalise(to_light));
  const float d = inner_product(ctx, u_at, l_at);
  uint32_t n = 0;
  const auto put = [&](const Vec& v) { store_vec(vol.at(vol.near, n++), v); };

  if (d > fneg(axis_limit()) && d < axis_limit()) {
    // Side view: a half circle around each centre, joined into one ring.
    // The sum is compared before it is narrowed: a wrapped count would pass the limit.
    const int32_t vertices = a.segments + b.segments + 4;
    if (vertices > static_cast<int32_t>(kOutlineLimit)) {
      say_once("a capsule outline of more than 71 vertices is passed over");
      return out;
    }
    if (!vol.holds(static_cast<uint32_t>(vertices))) {
      say_once(kNoRoom);
      return out;
    }
    out.count = static_cast<uint32_t>(vertices);
    out.split = static_cast<uint16_t>(a.segments + 2);
    const Vec p = normalise(cross_keep(to_light, sub_all(b.centre, a.centre)));
    store_vec(axis_at, to_light);
    const auto half_circle = [&](const Sphere& s, Vec o) {
      const uint32_t step = kFullTurn / static_cast<uint32_t>(2 * s.segments + 2);
      rotation(ctx, r_at, axis_at, kFullTurn - step);
      put(add_all(s.centre, o));
      for (int32_t k = 0; k <= s.segments; ++k) {
        o = transform(o, r_at);
        put(add_all(s.centre, o));
      }
    };
    half_circle(a, scale_all(p, a.radius));
    half_circle(b, scale_all(p, fneg(b.radius)));
    const Vec mid = scale_all(add_all(a.centre, b.centre), 0.5f);
    store_vec(frame + slot::kRefA, a.segments == 0 ? mid : a.centre);
    store_vec(frame + slot::kRefB, b.segments == 0 ? mid : b.centre);
    out.ref_a = frame + slot::kRefA;
    out.ref_b = frame + slot::kRefB;
    return out;
  }

  // End view: one full circle around the sphere that looks larger from the light.
  store_vec(temp, sub_all(a.centre, vol.light));
  const float look_a = fdiv(a.radius, vector_length(ctx, temp));
  store_vec(temp, sub_all(b.centre, vol.light));
  const float look_b = fdiv(b.radius, vector_length(ctx, temp));
  const Sphere& s = (look_a <= look_b && b.segments != 0) || a.segments == 0 ? b : a;
  if (s.segments == 0) return out;
  const int32_t vertices = 2 * s.segments + 2;  // compared before it is narrowed
  if (vertices > static_cast<int32_t>(kOutlineLimit)) {
    say_once("a capsule outline of more than 71 vertices is passed over");
    return out;
  }
  const uint32_t count = static_cast<uint32_t>(vertices);
  if (!vol.holds(count)) {
    say_once(kNoRoom);
    return out;
  }
  out.count = out.split = count;
  const GuestAddr e_at = frame + slot::kE;
  store_vec(e_at, {1.0f, 0.0f, 0.0f, 1.0f});
  const float de = inner_product(ctx, e_at, l_at);
  if (de >= axis_limit() || de <= fneg(axis_limit())) store_vec(e_at, {0.0f, 1.0f, 0.0f, 1.0f});
  Vec q = scale_all(normalise(cross_keep(load_vec(e_at), load_vec(l_at))), s.radius);
  rotation(ctx, r_at, l_at, kFullTurn / count);
  put(add_all(s.centre, q));
  // bound: a fixed table's size (the 72 entries of a capsule outline's ring)
  for (uint32_t k = 1; k < count; ++k) {
    q = transform(q, r_at);
    put(add_all(s.centre, q));
  }
  store_vec(frame + slot::kRefA, s.centre);
  out.ref_a = out.ref_b = frame + slot::kRefA;
  return out;
}

// False when the frame's share of work is spent: the walk ends there.
bool capsule(Volume& vol, GuestAddr frame, GuestAddr caster, GuestAddr m) {
  if (!work_take(kCapsuleUnits, kRoutine)) return false;
  const Outline o = capsule_outline(vol, frame, caster, m);
  if (o.count == 0) return true;
  if (!work_take(o.count, kOutlineVertexUnits, kRoutine)) return false;
  // bound: a fixed table's size (the 72 entries of a capsule outline's ring)
  for (uint32_t i = 0; i < o.count; ++i) vol.push_out(i);
  const auto next = [&](uint32_t i) { return i + 1 == o.count ? 0u : i + 1; };
  // bound: a fixed table's size (the 72 entries of a capsule outline's ring)
  for (uint32_t i = 0; i < o.count; ++i) vol.side_plane(i, next(i));
  // bound: a fixed table's size (the 72 entries of a capsule outline's ring)
  for (uint32_t i = 0; i < o.count; ++i) vol.side_quad(i, next(i), i < o.split ? o.ref_a : o.ref_b);
  return true;
}

// False when the frame's share of work is spent: the walk ends there, the faces before it
// stocked, the rest not.
bool mesh(Volume& vol, GuestAddr frame, GuestAddr caster, GuestAddr m) {
  Ctx* ctx = vol.ctx;
  const uint32_t vertices = mem_read16(caster + sc::kVertexCount);
  const GuestAddr list = mem_read32(caster + sc::kVertices);
  if (!work_take(vertices, kMeshVertexUnits, kRoutine)) return false;
  // The vertex list and each vertex it names lie in the game's memory, or the mesh has no
  // vertices to place and the caster is passed over.
  bool placed = game_records_present(list, 4, vertices) == vertices;
  // bound: a 16-bit count (the caster's u16 vertex count)
  for (uint32_t i = 0; placed && i < vertices; ++i)
    placed = game_record_present(qword_address(mem_read32(list + 4 * i)), kFVectorSize);
  if (!placed) {
    say_once("a mesh whose vertex list or vertices lie outside the game's memory is passed over");
    return true;
  }
  if (!vol.holds(vertices)) {
    say_once(kNoRoom);
    return true;
  }
  // bound: a 16-bit count (the caster's u16 vertex count)
  for (uint32_t i = 0; i < vertices; ++i) {
    store_vec(vol.at(vol.near, i), transform(load_vec(mem_read32(list + 4 * i)), m));
    vol.push_out(i);
  }
  const GuestAddr normal_at = frame + slot::kNormal, centre_at = frame + slot::kCentre;
  GuestAddr s = mem_read32(caster + sc::kFaceStream);
  const uint32_t faces = mem_read16(caster + sc::kFaceCount);
  for (uint32_t f = 0; f < faces; ++f) {
    const uint32_t c = game_record_present(s, 2) ? mem_read16(s) : 0;
    const GuestAddr numbers = s + 2;
    if (!game_record_present(s, 2, uint64_t{c} + 1)) {
      say_once("a mesh's face stream runs past guest memory; its further faces are passed over");
      return true;
    }
    if (!work_take(kFaceUnits + kFaceNumberUnits * c, kRoutine)) return false;
    s = numbers + 2 * c;
    const auto number = [&](uint32_t k) { return static_cast<uint32_t>(mem_read16(numbers + 2 * k)); };
    if (c < 3) {
      say_once("a mesh face of fewer than three vertices is passed over");
      continue;
    }
    bool inside = true;
    // bound: a 16-bit count (the face's u16 vertex count)
    for (uint32_t k = 0; k < c && inside; ++k) inside = number(k) < vertices;
    if (!inside) {
      say_once("a mesh face naming a vertex past the caster's vertices is passed over");
      continue;
    }
    const Vec va = load_vec(vol.at(vol.near, number(0)));
    const Vec vb = load_vec(vol.at(vol.near, number(1)));
    const Vec vc = load_vec(vol.at(vol.near, number(2)));
    store_vec(centre_at, scale_xyz(add_all(add_all(va, vb), vc), bits_float(kThird)));
    store_vec(normal_at, normalise(cross_keep(sub_all(va, vb), sub_all(va, vc))));
    if (inner_product(ctx, normal_at, vol.at(vol.rays, number(0))) <= 0.0f) continue;
    if (!work_take(c - 1, kEdgeUnits, kRoutine)) return false;
    // bound: a 16-bit count (the face's u16 vertex count)
    for (uint32_t k = 0; k + 1 < c; ++k) vol.side_plane(number(k), number(k + 1));
    // bound: a 16-bit count (the face's u16 vertex count)
    for (uint32_t k = 0; k + 1 < c; ++k) vol.side_quad(number(k), number(k + 1), centre_at);
  }
  return true;
}

// The caster point of a character bank: the part with the caster key, or part 0's position
// with x and z from the fallback part.
void find_caster_point(Ctx* ctx, GuestAddr info, GuestAddr parts_table) {
  const GuestAddr point = info + si::kCasterPoint;
  ctx->set_a0(parts_table);
  ctx->set_r64(kA1, kCasterKey);
  call_game(ctx, game::asFindModelParts);
  if (const GuestAddr part = ctx->v0(); part != 0) {
    copy_quad(point, part + model_part::kWorldPos);
    return;
  }
  ctx->set_a0(parts_table);
  ctx->set_r64(kA1, kCasterFallbackKey);
  call_game(ctx, game::asFindModelParts);
  const GuestAddr part = ctx->v0();
  // A table whose part 0 is not in the game's memory has no position to give: the point stays.
  if (model_parts::record_present(parts_table, 0) == 0) return;
  copy_quad(point, parts_table + kPartZeroPosition);
  if (part == 0) return;
  mem_write32(point, mem_read32(part + model_part::kWorldPos));
  mem_write32(point + 8, mem_read32(part + model_part::kWorldPos + 8));
}

// The angle-locked light: angleLockOffset above the caster point and angleLockScale away
// from it, in the horizontal direction of the real light.
Vec locked_light(GuestAddr info) {
  const Vec light = load_vec(info + si::kLightPosition);
  Vec r = load_vec(info + si::kCasterPoint);
  r.y = fadd(r.y, ps2_clamp(mem_read_f32(info + si::kAngleLockOffset)));
  const Vec d = normalise(sub_all({light.x, r.y, light.z, light.w}, r));
  const float scale = ps2_clamp(mem_read_f32(info + si::kAngleLockScale));
  return {fadd(r.x, fmul(d.x, scale)), fadd(r.y, fmul(d.y, scale)), fadd(r.z, fmul(d.z, scale)), light.w};
}

// How many of `count` records of `bytes` from `list` lie in the game's memory: a caster list
// that runs past it is walked only as far as it reaches, one in the kernel's memory not at all.
uint32_t records_in_ram(GuestAddr list, uint32_t count, uint32_t bytes) {
  const uint32_t n = count == 0 ? 0 : static_cast<uint32_t>(game_records_present(list, bytes, count));
  if (n < count) say_once("a caster list runs past guest memory; the casters beyond are passed over");
  return n;
}

bool part_in_table(GuestAddr parts_table, uint32_t n) {
  if (n < mem_read16(parts_table + model_parts::kPartCount)) return true;
  say_once("a shadow caster naming a part past its bank's part table is passed over");
  return false;
}

}  // namespace

// a0 = bank.
void asShadowPolygonPositions(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const GuestAddr work = shadows::casting_work("asShadowPolygonPositions", bank);
  if (work == 0) return;
  const GuestAddr row = bank_info_row(bank);
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));

  mem_write32(row + si::kPreparedFrame, static_cast<uint32_t>(FrameCounter.get()));
  iPleaseShadowDraw = 1;
  mem_write8(row + si::kVolumeFlags, mem_read8(row + si::kVolumeFlags) | 1u);

  const int32_t level = static_cast<int8_t>(mem_read8(row + si::kShadowLevel));
  if (level < 0 || level >= vw::kLevels) return;
  const uint32_t level_at = work + vw::kLevelBytes * static_cast<uint32_t>(level);
  const int32_t count = static_cast<int32_t>(mem_read32(level_at + vw::kCasterCount));
  if (count <= 0) return;
  const GuestAddr list = mem_read32(level_at + vw::kCasterList);
  const uint32_t casters = records_in_ram(list, static_cast<uint32_t>(count), sc::kBytes);

  Frame frame(ctx, slot::kBytes);
  const GuestAddr base = frame.base();
  const GuestAddr camera = base + slot::kCamera;
  call_game_args(ctx, game::asViewMatrix2PosRUF, matrix_global_view_for_shadow, camera, camera, camera, camera);

  const GuestAddr info = row;  // shadow_info offsets are from the row's start
  if (const GuestAddr attached = mem_read32(info + si::kAttachedLightPosition); attached != 0)
    copy_quad(info + si::kLightPosition, attached);
  GuestAddr light_at = info + si::kLightPosition;
  const GuestAddr parts_table = bank_table::word(table, bank_table::kModelParts);
  if (static_cast<int32_t>(mem_read32(row + kBankKind)) == kBankKindShape) {
    find_caster_point(ctx, info, parts_table);
    if (mem_read8(info + si::kAngleLock) != 0) {
      light_at = base + slot::kLockedLight;
      store_vec(light_at, locked_light(info));
    }
  } else {
    copy_quad(info + si::kCasterPoint, info + si::kLightPosition);
  }
  const Vec light = load_vec(light_at);
  if (!(light.w > 0.0f)) return;

  Volume vol{ctx,
             bank,
             mem_read32(work + vw::kNearVertices),
             mem_read32(work + vw::kFarVertices),
             mem_read32(work + vw::kLightRays),
             mem_read32(work + vw::kSidePlanes),
             light_at,
             light,
             camera,
             ps2_clamp(mem_read_f32(info + si::kShadowLength)),
             base + slot::kQuad};
  stock(ctx, bank, 0, vl::kBegin);
  const GuestAddr m = base + slot::kM;
  // Once the frame's share of work is spent the walk ends where it stands; the list is still
  // finished, so that it holds the quads stocked so far and ends.
  for (uint32_t i = casters; i-- > 0;) {
    if (!work_take(kCasterUnits, kRoutine)) break;
    const GuestAddr caster = list + sc::kBytes * i;
    const uint32_t placing = mem_read16(caster + sc::kPlacingPart);
    const uint32_t switching = mem_read16(caster + sc::kSwitchPart);
    if (!part_in_table(parts_table, placing) || !part_in_table(parts_table, switching)) continue;
    if (mem_read32(model_parts::record(parts_table, switching) + model_part::kFlags) & model_part::kOffBit) continue;
    if (!work_take(kPlacingUnits, kRoutine)) break;
    const GuestAddr part = model_parts::record(parts_table, placing);
    copy_quads(m, kMatUnit, 4);
    for (uint32_t k = 0; k < 3; ++k) mem_write32(m + 20 * k, mem_read32(part + model_part::kScale + 4 * k));
    mul_matrix_ga_order(ctx, m, part + model_part::kBufferedL2W, m);
    const bool whole = mem_read32(caster + sc::kFaceStream) == 0 ? capsule(vol, base, caster, m) : mesh(vol, base, caster, m);
    if (!whole) break;
  }
  stock(ctx, bank, 0, vl::kFinish);
}

}  // namespace gm3::game
