// The cost a step of the geometry walks that take from the frame's work share, each over its
// worst shape (one record named again and again, counts at their width's largest value), with
// a share that never runs out: a shadow mesh's vertices, its faces that face the light and
// those that look away from it, capsule casters, the shadow volume list's own step, a scene's
// damage polygons brought to the world and tested against an attack box, a target's damage
// boxes, the check list of one character's box, a hit record list searched, and the
// reflection maps' list words, parts, plane-map vertices and cube-map polygons. Each reports
// the nanoseconds of one step (ns_a_step) beside one copy of guest memory's 32 MiB on the host
// measured in the same run. The Frame benchmarks then run the damaged frames themselves with
// the frame's one share and report the milliseconds of the frame (ms_a_call).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "game/animation/animation.h"
#include "game/attack_hits/attack_hits.h"
#include "game/collision/collision.h"
#include "game/env_effects/env_effects.h"
#include "game/file_loading/bank_info.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/shadows/shadows.h"
#include "bench/memcpy_baseline.h"
#include "bench/scattered_walks.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace g = gm3::game;
using gm3::GuestAddr;
using gm3::mem_write16;
using gm3::mem_write32;
using gm3::mem_write8;
using gm3::mem_write_f32;

constexpr int32_t kBank = 20;
constexpr GuestAddr kTable = 0x01E00000;
constexpr GuestAddr kPartsHeader = 0x01E01000;  // four parts
constexpr GuestAddr kParts = kPartsHeader + g::model_parts::kFirstRecord;
constexpr GuestAddr kWork = 0x01E08000;
constexpr GuestAddr kFrameData = 0x01E10000;  // small records: hit data, info, request, character
constexpr GuestAddr kStackTop = 0x01F00000;
constexpr GuestAddr kBig = 0x00100000;  // long lists and streams
constexpr GuestAddr kAreas = 0x00A00000;  // the shadow volume list's three areas, 4 MiB each

using gm3::bench::memcpy_seconds;

void put_vec(GuestAddr a, float x, float y, float z, float w) {
  mem_write_f32(a, x);
  mem_write_f32(a + 4, y);
  mem_write_f32(a + 8, z);
  mem_write_f32(a + 12, w);
}
void identity(GuestAddr m) {
  for (uint32_t i = 0; i < 4; ++i) put_vec(m + 16 * i, i == 0, i == 1, i == 2, i == 3);
}
GuestAddr part(uint32_t n) { return g::model_parts::record(kPartsHeader, n); }

// A bank with four switched-on parts of unit matrices and scale.
void fresh_bank() {
  gm3::guest_memory_init();
  identity(g::kMatUnit);
  identity(g::matrix_global_view_for_shadow);
  g::All_table_TBL.set(kBank, kTable);
  g::pModelPartsHeader.set(kBank, kPartsHeader);
  mem_write32(kTable + g::bank_table::kModelParts, kPartsHeader);
  mem_write16(kPartsHeader + g::model_parts::kPartCount, 4);
  for (uint32_t n = 0; n < 4; ++n) {
    identity(part(n) + g::model_part::kBufferedL2W);
    identity(part(n) + g::model_part::kWorldMatrix);
    for (uint32_t k = 0; k < 3; ++k) mem_write_f32(part(n) + g::model_part::kScale + 4 * k, 1.0f);
  }
}

// Runs `call` once an iteration after `setup` with a fresh share (by default one that never
// runs out), reporting the ns of one of its `steps` steps.
void measure(benchmark::State& state, uint64_t steps, const std::function<void()>& setup,
             const std::function<void(gm3::Ctx*)>& call, uint64_t share = UINT64_MAX) {
  const double baseline = memcpy_seconds();
  gm3::Ctx ctx;
  double seconds = 0;
  for (auto _ : state) {
    setup();
    ctx.clear();
    ctx.set_sp(kStackTop);
    gm3::work_share_open(share);
    const auto t0 = Clock::now();
    call(&ctx);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    seconds += s;
    state.SetIterationTime(s);
  }
  gm3::work_share_open();
  const double runs = static_cast<double>(state.iterations());
  state.counters["ns_a_step"] = runs > 0 ? seconds * 1e9 / runs / static_cast<double>(steps) : 0;
  state.counters["ms_a_call"] = runs > 0 ? seconds * 1e3 / runs : 0;
  state.counters["ratio_to_32MiB_memcpy"] = runs > 0 && baseline > 0 ? seconds / runs / baseline : 0;
}

// ---- shadows -----------------------------------------------------------------------------------

namespace vw = g::shadow_volume_work;
namespace sc = g::shadow_caster;

// The bank's shadow settings and work block: light at (0, 10, 0), `casters` casters at kCasters.
constexpr GuestAddr kCasters = kBig;
constexpr GuestAddr kMesh = 0x01C00000;  // vertex list, vertices, face stream
constexpr GuestAddr kOutline = 0x01D00000;  // near, far, rays and planes, 256 KiB each
void shadow_bank(uint32_t casters) {
  fresh_bank();
  namespace si = g::shadow_info;
  const GuestAddr row = g::bank_info_row(kBank);
  mem_write32(row + g::kBankKind, g::kBankKindScene);
  put_vec(row + si::kLightPosition, 0, 10, 0, 1);
  mem_write_f32(row + si::kShadowLength, 500.0f);
  mem_write8(row + si::kShadowLevel, 0);
  mem_write32(kTable + g::bank_table::kShadowVolumeWork, kWork);
  const GuestAddr words[] = {kAreas, kAreas + 0x400000, kAreas + 0x800000, kOutline, kOutline + 0x40000,
                             kOutline + 0x80000, kOutline + 0xC0000};
  for (uint32_t i = 0; i < 7; ++i) mem_write32(kWork + 4 * i, words[i]);
  mem_write32(kWork + vw::kCasterCount, casters);
  mem_write32(kWork + vw::kCasterList, kCasters);
}
// Every caster names one mesh of `vertices` vertices (three distinct, the rest copies) and
// `faces` triangles over vertices 0, 1, 2 that look away from the light (or face it).
void one_mesh(uint32_t casters, uint32_t vertices, uint32_t faces, bool away) {
  shadow_bank(casters);
  const GuestAddr list = kMesh, verts = kMesh + 0x40000, stream = kMesh + 0x80000;
  for (uint32_t k = 0; k < vertices; ++k) {
    put_vec(verts + 16 * (k % 3), k % 3 == 1 ? 1.0f : 0.0f, 0, k % 3 == 2 ? 1.0f : 0.0f, 1);
    mem_write32(list + 4 * k, verts + 16 * (k % 3));
  }
  for (uint32_t f = 0; f < faces; ++f) {
    mem_write16(stream + 8 * f, 3);
    mem_write16(stream + 8 * f + 2, 0);
    mem_write16(stream + 8 * f + 4, away ? 1 : 2);
    mem_write16(stream + 8 * f + 6, away ? 2 : 1);
  }
  for (uint32_t i = 0; i < casters; ++i) {
    const GuestAddr c = kCasters + sc::kBytes * i;
    mem_write16(c + sc::kPlacingPart, 0);
    mem_write16(c + sc::kFaceCount, static_cast<uint16_t>(faces));
    mem_write32(c + sc::kFaceStream, stream);
    mem_write16(c + sc::kVertexCount, static_cast<uint16_t>(vertices));
    mem_write16(c + sc::kSwitchPart, 1);
    mem_write32(c + sc::kVertices, list);
  }
}
void run_shadow(gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::asShadowPolygonPositions, kBank); }

// A mesh of 65,535 vertices and no faces: the vertex step.
void BM_ShadowMeshVertices(benchmark::State& state) {
  measure(state, 65535, [] { one_mesh(1, 65535, 0, true); }, run_shadow);
}
BENCHMARK(BM_ShadowMeshVertices)->UseManualTime()->Unit(benchmark::kMillisecond);

// 65,535 faces that face the light: the face step (with its three vertex numbers).
void BM_ShadowMeshFacesTowards(benchmark::State& state) {
  measure(state, 65535, [] { one_mesh(1, 3, 65535, false); }, run_shadow);
}
BENCHMARK(BM_ShadowMeshFacesTowards)->UseManualTime()->Unit(benchmark::kMillisecond);

// 16,384 faces that look away from the light: a face step and two edges each, the stock
// writing a record every two quads (within its areas).
void BM_ShadowMeshFacesAway(benchmark::State& state) {
  measure(state, 16384, [] { one_mesh(1, 3, 16384, true); }, run_shadow);
}
BENCHMARK(BM_ShadowMeshFacesAway)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same faces once the stock's cursors have left memory (a list that fills it).
void BM_ShadowMeshFacesAwayStockFull(benchmark::State& state) {
  measure(state, 65535, [] { one_mesh(1, 3, 65535, true); mem_write32(kWork, 0x02000000); }, run_shadow);
}
BENCHMARK(BM_ShadowMeshFacesAwayStockFull)->UseManualTime()->Unit(benchmark::kMillisecond);

// `count` capsule casters of one capsule whose centres, at (0, 0, 0) and (1, 0, 0), have the
// segment counts `segments_a` and `segments_b` (radius 0.5).
void one_capsule(uint32_t count, uint32_t segments_a, uint32_t segments_b) {
  shadow_bank(count);
  const GuestAddr list = kMesh, a = kMesh + 0x20, b = kMesh + 0x30;
  put_vec(a, 0, 0, 0, 0);
  mem_write32(a + 12, (segments_a << 16) | 5u);
  put_vec(b, 1, 0, 0, 0);
  mem_write32(b + 12, (segments_b << 16) | 5u);
  mem_write32(list, a);
  mem_write32(list + 4, b);
  for (uint32_t i = 0; i < count; ++i) {
    const GuestAddr c = kCasters + sc::kBytes * i;
    mem_write16(c + sc::kPlacingPart, 0);
    mem_write32(c + sc::kFaceStream, 0);
    mem_write16(c + sc::kSwitchPart, 1);
    mem_write32(c + sc::kVertices, list);
  }
}

// 4,096 capsule casters of one capsule with a 71-vertex side-view outline: a caster and 71
// outline vertices each (reported per outline vertex).
void BM_ShadowCapsules(benchmark::State& state) {
  constexpr uint32_t kCount = 4096;
  measure(state, uint64_t{kCount} * 71, [] { one_capsule(kCount, 33, 34); }, run_shadow);
}
BENCHMARK(BM_ShadowCapsules)->UseManualTime()->Unit(benchmark::kMillisecond);

// 65,535 capsule casters whose outline is passed over, each after its centres are placed: shape
// 0, a centre of a negative segment count; shape 1, a side view of 84 outline vertices (more
// than its ring holds), its light direction and axis measured first.
void BM_ShadowCapsulesPassedOver(benchmark::State& state) {
  const bool side_view = state.range(0) != 0;
  constexpr uint32_t kCount = 65535;
  measure(state, kCount, [side_view] { one_capsule(kCount, side_view ? 40 : 0xFFFF, 40); }, run_shadow);
}
BENCHMARK(BM_ShadowCapsulesPassedOver)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond);

// 65,535 casters whose part is switched off: the caster step alone.
void BM_ShadowCastersSwitchedOff(benchmark::State& state) {
  measure(
      state, 65535,
      [] {
        one_mesh(65535, 3, 1, true);
        mem_write32(part(1) + g::model_part::kFlags, g::model_part::kOffBit);
      },
      run_shadow);
}
BENCHMARK(BM_ShadowCastersSwitchedOff)->UseManualTime()->Unit(benchmark::kMillisecond);

// 65,535 casters of a mesh with no vertices and no faces: the caster step, its matrix made.
void BM_ShadowCastersPlaced(benchmark::State& state) {
  measure(state, 65535, [] { one_mesh(65535, 0, 0, true); }, run_shadow);
}
BENCHMARK(BM_ShadowCastersPlaced)->UseManualTime()->Unit(benchmark::kMillisecond);

// The volume list: 65,536 records of an unknown kind, each drawn (the draw call a double that
// returns at once: the walk's own step).
void BM_ShadowVolumeListDrawn(benchmark::State& state) {
  constexpr uint32_t kCount = 65536;
  gm3::install_game_double(g::gaBGT_DrawObject, [](gm3::Ctx*) {});
  measure(
      state, kCount,
      [] {
        shadow_bank(0);
        namespace si = g::shadow_info;
        const GuestAddr row = g::bank_info_row(kBank);
        mem_write8(row + si::kVolumeFlags, 1);
        mem_write32(row + si::kPreparedFrame, static_cast<uint32_t>(g::FrameCounter.get()));
        mem_write32(kWork + vw::kRecords, kBig);
        for (uint32_t i = 0; i < kCount; ++i) mem_write8(kBig + 128 * i + g::shadow_volume_list::kKind, 3);
      },
      [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::asDrawShadowVolume, kBank); });
  gm3::remove_game_double(g::gaBGT_DrawObject);
}
BENCHMARK(BM_ShadowVolumeListDrawn)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- attack hits and collision ---------------------------------------------------------------

namespace hd = g::hit_data;
namespace ho = g::hit_object;
constexpr GuestAddr kHit = kFrameData;            // ScnHitData
constexpr GuestAddr kPolygon = kFrameData + 0x400;  // the one HitPolygon every word names
constexpr GuestAddr kRequest = kFrameData + 0x800;
constexpr GuestAddr kVolume = kFrameData + 0x1000;  // an attack volume's box
constexpr GuestAddr kCharacter = kFrameData + 0x2000;
constexpr uint32_t kWords = 4000000;

// A scene's damage list of 4,000,000 words naming one polygon of `kind` on part 0.
void damage_list(int8_t kind) {
  fresh_bank();
  mem_write32(kHit + hd::kDmgObjectList, kBig);
  mem_write32(kHit + hd::kDmgObjectCount, kWords);
  for (uint32_t i = 0; i < kWords; ++i) mem_write32(kBig + 4 * i, kPolygon);
  mem_write8(kPolygon + ho::kKind, static_cast<uint8_t>(kind));
  mem_write16(kPolygon + ho::kPartIndex, 0);
  put_vec(kPolygon + ho::kLocalNormal, 0, 1, 0, 0);
  for (uint32_t k = 0; k < 4; ++k) put_vec(kPolygon + ho::kLocalVertex + 16 * k, k & 1, 0, k >> 1, 1);
}

void BM_DamagePolygonsToWorld(benchmark::State& state) {
  const auto group = static_cast<int8_t>(state.range(0));
  measure(state, kWords, [&] { damage_list(group == 0 ? 1 : group); },
          [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssTransScnDmgHitDataL2W, kParts, kHit, static_cast<uint32_t>(group)); });
}
// 2: every word a moving polygon brought to the world; 3: a fixed one; 0: every word a polygon
// of another group, passed over.
BENCHMARK(BM_DamagePolygonsToWorld)->Arg(2)->Arg(3)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

// An attack box far from the polygon: every word a box test that strikes nothing (moving
// polygon), or a fixed one that does not face the attack's movement.
void BM_AttackToScene(benchmark::State& state) {
  const auto kind = static_cast<int8_t>(state.range(0));
  measure(
      state, kWords,
      [&] {
        damage_list(kind);
        put_vec(kPolygon + ho::kWorldNormal, 0, 1, 0, 0);
        mem_write_f32(kPolygon + ho::kPlaneDist, 0.0f);
        for (uint32_t k = 0; k < 8; ++k) put_vec(kVolume + 16 * k, 100.0f + (k & 1), 50.0f + (k >> 1 & 1), 100.0f + (k >> 2), 1);
        g::pModelPartsHeader.set(kBank, kPartsHeader);
        mem_write16(kRequest + g::attack_request::kSceneBank, kBank);
        put_vec(g::ssHitNPos, 0, 1, 0, 1);
        put_vec(g::ssHitBPos, 0, 0, 0, 1);
      },
      [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssHitCheckAttackToScn, kVolume, kHit, 0, kRequest); });
}
BENCHMARK(BM_AttackToScene)->Arg(2)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A character's check list of 65,536 listings of one floor below its box, every one tested
// (arg 1), or one facing away from the move (arg 0).
void BM_CheckListOneFloor(benchmark::State& state) {
  const bool tested = state.range(0) != 0;
  constexpr uint32_t kCount = 65536;
  measure(
      state, kCount,
      [&] {
        fresh_bank();
        mem_write32(kHit + hd::kCheckList, kBig);
        mem_write32(kHit + hd::kCheckCount, kCount);
        for (uint32_t i = 0; i < kCount; ++i) mem_write32(kBig + 4 * i, kPolygon);
        mem_write8(kPolygon + ho::kKind, ho::kKindFixed);
        put_vec(kPolygon + ho::kWorldNormal, 0, tested ? 1.0f : -1.0f, 0, 0);
        mem_write_f32(kPolygon + ho::kPlaneDist, -100.0f);
        const GuestAddr box = kCharacter + g::character::kHitObb;
        for (uint32_t k = 0; k < 8; ++k) put_vec(box + 16 * k, k & 1, 1.0f + (k >> 1 & 1), k >> 2, 1);
        put_vec(g::ssHitNPos, 0, -1, 0, 1);
        put_vec(g::ssHitBPos, 0, 0, 0, 1);
      },
      [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssHitCheckAllObject, kCharacter, kHit, kFrameData + 0x3000, 0); });
}
BENCHMARK(BM_CheckListOneFloor)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A box around the origin, half-lengths 1.
void unit_box(GuestAddr box) {
  namespace obb = g::hit_obb;
  for (uint32_t k = 0; k < 8; ++k)
    put_vec(box + obb::kCorner + 16 * k, k & 1 ? 1.0f : -1.0f, k & 2 ? 1.0f : -1.0f, k & 4 ? 1.0f : -1.0f, 1);
  put_vec(box + obb::kCenter, 0, 0, 0, 1);
  put_vec(box + obb::kAxisX, 1, 0, 0, 0);
  put_vec(box + obb::kAxisY, 0, 1, 0, 0);
  put_vec(box + obb::kAxisZ, 0, 0, 1, 0);
  put_vec(box + obb::kHalfExtent, 1, 1, 1, 0);
}

// A target whose 255 damage boxes are one box the attack box overlaps: each a box test and a
// hit recorded (found again in the lists after the first).
void BM_AttackDamageBoxes(benchmark::State& state) {
  namespace dmg = g::dmg_hit_data;
  constexpr GuestAddr kTarget = kFrameData + 0x5000, kAttacker = kFrameData + 0x5100, kBox = kFrameData + 0x5200,
                      kBody = kFrameData + 0x5400, kList = kFrameData + 0x5600, kInfos = kFrameData + 0x6000;
  measure(
      state, 255,
      [] {
        fresh_bank();
        mem_write16(g::character::record(3) + g::character::kShapeBank, kBank);
        mem_write16(kRequest + g::attack_request::kTarget, 3);
        unit_box(kVolume);
        unit_box(kBody);
        unit_box(kBox + dmg::kWorldBox);
        mem_write16(kBox + dmg::kPart, 0);
        mem_write32(kTarget + hd::kWholeBodyBox, kBody);
        mem_write32(kTarget + hd::kDamageVolumes, kList);
        mem_write8(kTarget + hd::kDamageCount, 255);
        for (uint32_t i = 0; i < 255; ++i) mem_write32(kList + 4 * i, kBox);
        mem_write32(kTarget + hd::kCharHitInfoTable1, kInfos);
        mem_write32(kAttacker + hd::kCharHitInfoTable0, kInfos + 0x1000);
        mem_write8(kAttacker + hd::kAttackCount, 1);
      },
      [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssHitCheckAttack, kVolume, kTarget, kRequest, kAttacker, 0); });
}
BENCHMARK(BM_AttackDamageBoxes)->UseManualTime()->Unit(benchmark::kMillisecond);

// A scene's polygon hit records, 1,000,000 that all name another polygon: one struck polygon's
// record searched for through them.
void BM_HitRecordSearch(benchmark::State& state) {
  constexpr uint32_t kCount = 1000000;
  measure(
      state, kCount,
      [&] {
        fresh_bank();
        mem_write32(kHit + hd::kDmgObjectCount, kCount + 1);
        mem_write32(kHit + hd::kSceneHitInfoCount1, kCount);
        mem_write32(kHit + hd::kSceneHitInfoTable1, kBig);
        for (uint32_t i = 0; i < kCount; ++i) mem_write32(kBig + 32 * i + g::scn_hit_info::kPolygon, kPolygon + 16);
        mem_write8(kPolygon + ho::kDurability, 0);
      },
      [](gm3::Ctx* ctx) {
        gm3::call_game_args(ctx, g::ssHit_informationScn, kRequest, kVolume, kPolygon, kHit, 0, kFrameData + 0x3000);
      });
}
BENCHMARK(BM_HitRecordSearch)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- reflection maps ---------------------------------------------------------------------------

namespace ri = g::reflect_info;
namespace re = g::reflect_entry;
namespace rp = g::reflect_polygon;
constexpr GuestAddr kInfo = kFrameData + 0x4000, kEntries = kFrameData + 0x4100, kObject = kFrameData + 0x6000;
constexpr GuestAddr kVertexData = kFrameData + 0x7000;  // positions, normals and ST pairs of 255 vertices
constexpr GuestAddr kEye = kFrameData + 0x3000, kMatrix = kFrameData + 0x3100;

// An info of 255 entries naming one object of 255 vertices that all face the eye and, for a
// cube map, one array of 65,535 polygons that face it (or not).
void reflecting(bool cube, bool facing) {
  fresh_bank();
  mem_write8(kInfo + ri::kEntryCount, 255);
  mem_write8(kInfo + ri::kFlags, static_cast<uint8_t>((cube ? ri::kFlagCube : 0) | ri::kFlagOnScreen));
  mem_write32(kInfo + ri::kEntries, kEntries);
  for (uint32_t e = 0; e < 255; ++e) {
    const GuestAddr entry = kEntries + re::kBytes * e;
    mem_write32(entry + re::kObject, kObject);
    mem_write_f32(entry + re::kUScale, 1.0f);
    mem_write_f32(entry + re::kVScale, 1.0f);
    mem_write32(entry + re::kPolygons, kBig);
    mem_write16(entry + re::kPolygonCount, 65535);
  }
  const GuestAddr positions = kVertexData, normals = kVertexData + 0x1000, st = kVertexData + 0x2000;
  mem_write32(kObject + g::ga_object::kVertexCount, 255);
  mem_write32(kObject + g::ga_object::kVertices, positions);
  mem_write32(kObject + g::ga_object::kNormals, normals);
  mem_write32(kObject + g::ga_object::kTexCoords, st);
  for (uint32_t v = 0; v < 255; ++v) {
    put_vec(positions + 16 * v, static_cast<float>(v % 7), 0, static_cast<float>(v % 5), 1);
    put_vec(normals + 16 + 16 * v, 0, 1, 0, 0);
  }
  for (uint32_t k = 0; k < 65535; ++k) {
    const GuestAddr p = kBig + rp::kBytes * k;
    put_vec(p + rp::kPoint, 0, 0, 0, 1);
    put_vec(p + rp::kNormal, 0, facing ? 1.0f : -1.0f, 0, 0);
    for (uint32_t v = 0; v < 3; ++v) mem_write16(p + rp::kVertices + 2 * v, static_cast<uint16_t>((k + v) % 255));
  }
  put_vec(kEye, 0, 10, 0, 1);
  identity(kMatrix);
}

void BM_ReflectPlaneMap(benchmark::State& state) {
  measure(state, 255 * 255, [] { reflecting(false, true); },
          [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssCalcReflectPlaneMap, kInfo, kEye); });
}
BENCHMARK(BM_ReflectPlaneMap)->UseManualTime()->Unit(benchmark::kMillisecond);

// 16 entries of the 255 (1,048,560 polygons): every polygon's test, and for those facing the
// eye their three vertices mapped.
void BM_ReflectCubeMap(benchmark::State& state) {
  const bool facing = state.range(0) != 0;
  measure(
      state, uint64_t{16} * 65535,
      [&] {
        reflecting(true, facing);
        mem_write8(kInfo + ri::kEntryCount, 16);
      },
      [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssCalcReflectCubeMap, kInfo, kEye, kMatrix); });
}
BENCHMARK(BM_ReflectCubeMap)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A drawn bank's reflection list of 4,000,000 words naming one info whose part is switched
// off (arg 0: the list word and the part's switch), or on with no entries (arg 1: the part made
// ready too), or each naming a record outside the game's memory (arg 2: the list word, the
// record found absent).
void BM_ReflectList(benchmark::State& state) {
  const bool on = state.range(0) == 1, absent = state.range(0) == 2;
  measure(
      state, kWords,
      [&] {
        reflecting(false, true);
        mem_write8(kInfo + ri::kEntryCount, 0);
        mem_write32(part(0) + g::model_part::kFlags, on ? 0 : g::model_part::kOffBit);
        const GuestAddr row = g::bank_info_row(kBank);
        mem_write32(row + g::kBankDrawn, 1);
        mem_write32(row + g::kBankKind, g::kBankKindScene);
        mem_write32(row + g::kBankRows, 1);
        mem_write32(kTable + g::bank_table::kReflections, kBig);
        for (uint32_t i = 0; i < kWords; ++i) mem_write32(kBig + 4 * i, absent ? 0x7F000000u + 4 * i : kInfo);
        mem_write32(kBig + 4 * kWords, 0);
      },
      [](gm3::Ctx* ctx) { gm3::call_game(ctx, g::ReflectMapUpdate); });
}
BENCHMARK(BM_ReflectList)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

// A drawn bank's reflection list of 200,000 words, each naming a record of its own scattered
// over memory whose part, one of a table of 3,000 in a shuffled order, is switched off: the list
// word, the record read and the part's switch looked at, every record and part out of the cache.
void BM_ReflectListScattered(benchmark::State& state) {
  constexpr uint32_t kInfos = 200000, kSwitchParts = 3000;
  constexpr GuestAddr kSwitchTable = kBig, kList = 0x00400000;
  static const std::vector<uint32_t> infos = gm3::bench::scattered(kInfos, 64);
  measure(
      state, kInfos,
      [&] {
        fresh_bank();
        g::pModelPartsHeader.set(kBank, kSwitchTable);
        mem_write16(kSwitchTable + g::model_parts::kPartCount, kSwitchParts);
        for (uint32_t n = 0; n < kSwitchParts; ++n)
          mem_write32(g::model_parts::record(kSwitchTable, n) + g::model_part::kFlags, g::model_part::kOffBit);
        const GuestAddr row = g::bank_info_row(kBank);
        mem_write32(row + g::kBankDrawn, 1);
        mem_write32(row + g::kBankKind, g::kBankKindScene);
        mem_write32(row + g::kBankRows, 1);
        mem_write32(kTable + g::bank_table::kReflections, kList);
        uint32_t x = 2463534242u;
        for (uint32_t i = 0; i < kInfos; ++i) {
          x ^= x << 13, x ^= x >> 17, x ^= x << 5;
          mem_write16(infos[i] + ri::kPart, static_cast<uint16_t>(x % kSwitchParts));
          mem_write32(kList + 4 * i, infos[i]);
        }
        mem_write32(kList + 4 * kInfos, 0);
        gm3::bench::flush_caches();
      },
      [](gm3::Ctx* ctx) { gm3::call_game(ctx, g::ReflectMapUpdate); });
}
BENCHMARK(BM_ReflectListScattered)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the damaged inputs with the frame's share ---------------------------------------------------
// Each frame of damaged data as the game meets it, with the frame's one share: the time of the
// frame's walks (ms_a_call) is what the share leaves of them.

// 1,000 casters naming one mesh of 65,535 faces that look away from the light (arg 1) or face
// it (arg 0). The stock's cursors start past memory: its quads, millions of records' worth,
// would otherwise be written over the bench's own data.
void BM_FrameShadowCastersOfOneMesh(benchmark::State& state) {
  const bool away = state.range(0) != 0;
  measure(
      state, 1,
      [&] {
        one_mesh(1000, 3, 65535, away);
        mem_write32(kWork, 0x02000000);
      },
      run_shadow, gm3::kWorkShareUnits);
}
BENCHMARK(BM_FrameShadowCastersOfOneMesh)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Four character attacks on a room whose damage list holds 4,000,000 words naming one moving
// polygon (the scene part of each check: its polygons to the world, then the box tests).
void BM_FrameAttackListOnOneMovingPolygon(benchmark::State& state) {
  measure(
      state, 1,
      [] {
        damage_list(ho::kKindMoving);
        for (uint32_t k = 0; k < 8; ++k) put_vec(kVolume + 16 * k, 100.0f + (k & 1), 50.0f + (k >> 1 & 1), 100.0f + (k >> 2), 1);
        mem_write16(kRequest + g::attack_request::kSceneBank, kBank);
      },
      [](gm3::Ctx* ctx) {
        for (int request = 0; request < 4; ++request) {
          gm3::call_game_args(ctx, g::ssTransScnDmgHitDataL2W, kParts, kHit, ho::kKindMoving);
          gm3::call_game_args(ctx, g::ssHitCheckAttackToScn, kVolume, kHit, 0, kRequest);
        }
      },
      gm3::kWorkShareUnits);
}
BENCHMARK(BM_FrameAttackListOnOneMovingPolygon)->UseManualTime()->Unit(benchmark::kMillisecond);

// A damage list of 6,029,312 words (up to the game's globals) naming one moving polygon, each
// walk alone.
void BM_FrameDamageListToMemoryEnd(benchmark::State& state) {
  const bool test = state.range(0) != 0;
  measure(
      state, 1,
      [] {
        damage_list(ho::kKindMoving);
        constexpr uint32_t kAll = (0x01800000 - kBig) / 4;
        mem_write32(kHit + hd::kDmgObjectCount, kAll);
        for (uint32_t i = kWords; i < kAll; ++i) mem_write32(kBig + 4 * i, kPolygon);
        for (uint32_t k = 0; k < 8; ++k) put_vec(kVolume + 16 * k, 100.0f + (k & 1), 50.0f + (k >> 1 & 1), 100.0f + (k >> 2), 1);
        mem_write16(kRequest + g::attack_request::kSceneBank, kBank);
      },
      [&](gm3::Ctx* ctx) {
        if (test) gm3::call_game_args(ctx, g::ssHitCheckAttackToScn, kVolume, kHit, 0, kRequest);
        else gm3::call_game_args(ctx, g::ssTransScnDmgHitDataL2W, kParts, kHit, ho::kKindMoving);
      },
      gm3::kWorkShareUnits);
}
BENCHMARK(BM_FrameDamageListToMemoryEnd)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A drawn bank's reflection list naming one cube record 16 times, its 255 entries naming one
// array of 65,535 polygons that face the eye.
void BM_FrameReflectionListOfOneCubeRecord(benchmark::State& state) {
  measure(
      state, 1,
      [] {
        reflecting(true, true);
        const GuestAddr row = g::bank_info_row(kBank);
        mem_write32(row + g::kBankDrawn, 1);
        mem_write32(row + g::kBankKind, g::kBankKindScene);
        mem_write32(row + g::kBankRows, 1);
        mem_write32(kTable + g::bank_table::kReflections, kBig + 0x400000);
        for (uint32_t i = 0; i < 16; ++i) mem_write32(kBig + 0x400000 + 4 * i, kInfo);
      },
      [](gm3::Ctx* ctx) { gm3::call_game(ctx, g::ReflectMapUpdate); }, gm3::kWorkShareUnits);
}
BENCHMARK(BM_FrameReflectionListOfOneCubeRecord)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
