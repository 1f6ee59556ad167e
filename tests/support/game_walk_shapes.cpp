#include "tests/support/game_walk_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "game/animation/animation.h"
#include "game/attack_hits/attack_hits.h"
#include "game/collision/collision.h"
#include "game/env_effects/env_effects.h"
#include "game/file_loading/bank_info.h"
#include "game/file_loading/file_loading.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/ga_types.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/particles/particles.h"
#include "game/secondary_motion/pendulum.h"
#include "game/shadows/shadows.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_vectors.h"
#include "tests/support/x3mg_encoder.h"

namespace gm3::test {
namespace {

namespace te = game::ti_emitter_field;
namespace ho = game::hit_object;
namespace hd = game::hit_data;
namespace obb = game::hit_obb;
namespace mp = game::model_part;
namespace aw = game::actor_work;
namespace acs = game::act_cmd_state;
namespace hc = game::huriko_chain;

using namespace walk_shapes;

// tiParticleInit over a ti list of kEmitters emitters, each with both packets to build (their
// argument blocks, the texture's record and the two packet areas at places of their own), a
// mesh and a goal part: the set-up of a scene start at its dearest, an emitter each. Cold, an
// emitter's preparing and two packets run 830-1,060 ns (bench/particle_walks_bench.cpp
// BM_TiPrepareScattered), about 1 ns for each of the 900 units it takes; were its packets not
// paid for, its 200 units would stand for 4-5 ns each, past twice a calibrating unit.
constexpr uint32_t kEmitters = 6000;
constexpr uint32_t kParts = 2048;
constexpr uint32_t kDrawArgWords = 28;

void prepare_ti_emitters(ShapeRng& rng) {
  Cells cells(rng);
  const GuestAddr table = cells.take();
  // The parts' table is only reckoned with (each emitter's matrices are addresses in it).
  const GuestAddr parts = kRoomEnd;
  game::All_table_TBL.set(kBank, table);
  game::pModelPartsHeader.set(kBank, parts);
  const GuestAddr names = kRoom - 4 * (kEmitters + 1);
  for (uint32_t i = 0; i < kEmitters; ++i) {
    const GuestAddr e = cells.take(), mesh = cells.take();
    mem_write16(e + te::kPartIndex, static_cast<uint16_t>(rng() % kParts));
    mem_write16(e + te::kGoalPartIndex, static_cast<uint16_t>(1 + rng() % (kParts - 1)));
    mem_write32(e + te::kLifeSpan, 10);
    mem_write32(e + te::kMesh, mesh);
    mem_write32(mesh + game::ti_mesh::kPartIndex, static_cast<uint32_t>(rng() % kParts));
    const GuestAddr draw_args = cells.take(), tex_args = cells.take(), attr = cells.take();
    for (uint32_t k = 0; k < kDrawArgWords; ++k) mem_write32(draw_args + 4 * k, static_cast<uint32_t>(rng() & 1));
    mem_write32(tex_args, attr);
    mem_write32(attr, 64);
    mem_write32(e + te::kDrawCtrlArgs, draw_args);
    mem_write32(e + te::kTbufferArgs, tex_args);
    mem_write32(e + te::kDrawCtrlData, cells.take());
    mem_write32(e + te::kTbufferData, cells.take());
    mem_write32(names + 4 * i, e);
  }
  mem_write32(names + 4 * kEmitters, 0);
  mem_write32(table + game::bank_table::kTiEmitters, names);
  empty_caches();
}

// Calls a walk of the shapes' bank (a0), with a1 and a2.
void call_with_bank(GuestFn fn, uint32_t a1 = 0, uint32_t a2 = 0) {
  static Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStackTop);
  ctx.set_r32(kA0, kBank);
  ctx.set_r32(kA1, a1);
  ctx.set_r32(kA2, a2);
  fn(&ctx);
}

void run_ti_emitters() { call_with_bank(game::tiParticleInit); }

// Fixed blocks of a shape that do not fit a cell (arrays, buffers), above the cells' room and
// below the game's globals.
constexpr GuestAddr kBlocks = kRoomEnd;

void put_identity(GuestAddr m) {
  for (uint32_t i = 0; i < 4; ++i) put_vec(m + 16 * i, i == 0, i == 1, i == 2, i == 3);
}

// asShadowPolygonPositions over mesh casters, each step at its dearest with next to nothing of
// the others' work to stand beside it: the vertices, each a record of its own (missed in the
// caches, placed, pushed out with its ray's length), of meshes of one face that faces the light;
// the faces that face the light (each looked at: its centre, normal and light test) of a mesh of
// three vertices; the faces that look away from it, each with its seven edges' side planes and
// quads handed to the volume list; capsules, each centre a record of its own, whose side view
// is set up (the centres placed, the light's direction and the axis measured) and then passed over
// (84 outline vertices, more than its ring holds); and capsules of the largest side-view outline,
// 71 vertices each placed, pushed out and given its side plane and quad; and casters placed (their
// matrices made) whose meshes have no vertices and no faces, of one part, and each naming a part of
// its own of a table of thousands (its switch and its placing a miss of the caches), placed or
// passed over for its part switched off.
struct ShadowMeshes {
  uint32_t casters, vertices, faces;
  uint32_t face_vertices;  // each face's: vertices 0, 1, 2 and on
  bool away;       // the faces look away from the light
  bool scattered;  // each vertex a record of its own; else the three of the face
  bool capsules = false;
  uint32_t segments_a = 40, segments_b = 40;  // a capsule's centres' half circles
  uint32_t parts = 1;  // the parts table's; past 1, each caster names a part of its own of them, in a shuffled order
  bool off = false;    // the parts are switched off: their casters are passed over
};
constexpr ShadowMeshes kScatteredVertices{8, 4096, 1, 3, false, true};
constexpr ShadowMeshes kFacesTowards{1, 3, 65535, 3, false, false};
constexpr ShadowMeshes kFacesAway{1, 8, 4096, 8, true, false};
constexpr ShadowMeshes kCapsulesPassedOver{8192, 0, 0, 0, false, true, true};
constexpr ShadowMeshes kCapsuleOutlines{512, 72, 0, 0, false, false, true, 33, 34};
constexpr ShadowMeshes kCastersPlaced{65535, 0, 0, 0, false, false};
constexpr ShadowMeshes kCastersPlacedOverParts{8192, 0, 0, 0, false, false, false, 40, 40, 8192};
constexpr ShadowMeshes kCastersSwitchedOff{8192, 0, 0, 0, false, false, false, 40, 40, 8192, true};

void prepare_shadow_meshes(ShapeRng& rng, const ShadowMeshes& shape) {
  namespace si = game::shadow_info;
  namespace vw = game::shadow_volume_work;
  namespace sc = game::shadow_caster;
  Cells cells(rng);
  // A parts table of many parts fills the cells' room (its casters have no vertices to scatter).
  const bool many_parts = shape.parts > 1;
  const GuestAddr parts = many_parts ? kRoom : kBlocks, work = kBlocks + 0x1000, table = kBlocks + 0x2000;
  const GuestAddr casters = kBlocks + 0x400000;  // 16 bytes a caster
  const GuestAddr stream = kBlocks + 0x10000;
  const GuestAddr buffers = kBlocks + 0x100000;  // near, far, rays and planes: a vertex each
  const GuestAddr lists = kBlocks + 0x200000;    // each caster's vertex list
  const GuestAddr vertices = kBlocks + 0x280000;  // the three vertices of a mesh not scattered
  // The volume list's records, positions and normals: 4 MiB each, in the cells' room where the
  // vertices are not scattered over it (the faces that look away hand it two quads each).
  const GuestAddr stock = shape.scattered || many_parts ? kBlocks + 0x300000 : kRoom;
  const uint32_t stock_area = shape.scattered || many_parts ? 0x40000 : 0x400000;
  put_identity(game::kMatUnit);
  put_identity(game::matrix_global_view_for_shadow);
  game::All_table_TBL.set(kBank, table);
  mem_write32(table + game::bank_table::kModelParts, parts);
  mem_write32(table + game::bank_table::kShadowVolumeWork, work);
  mem_write16(parts + game::model_parts::kPartCount, static_cast<uint16_t>(shape.parts));
  for (uint32_t n = 0; n < shape.parts; ++n) {
    const GuestAddr part = game::model_parts::record(parts, n);
    mem_write32(part + game::model_part::kFlags, shape.off ? game::model_part::kOffBit : 0);
    put_identity(part + game::model_part::kBufferedL2W);
    for (uint32_t k = 0; k < 3; ++k) mem_write_f32(part + game::model_part::kScale + 4 * k, 1.0f);
  }
  std::vector<uint16_t> named(shape.parts);
  std::iota(named.begin(), named.end(), uint16_t{0});
  if (many_parts) std::shuffle(named.begin(), named.end(), rng);
  const GuestAddr row = game::bank_info_row(kBank);
  mem_write32(row + game::kBankKind, static_cast<uint32_t>(game::kBankKindScene));
  mem_write32(row + si::kAttachedLightPosition, 0);
  put_vec(row + si::kLightPosition, 0, 10, 0, 1);
  mem_write_f32(row + si::kShadowLength, 500.0f);
  mem_write8(row + si::kShadowLevel, 0);
  const GuestAddr words[] = {stock, stock + stock_area, stock + 2 * stock_area, buffers, buffers + 16 * shape.vertices,
                             buffers + 32 * shape.vertices, buffers + 48 * shape.vertices};
  for (uint32_t i = 0; i < 7; ++i) mem_write32(work + 4 * i, words[i]);
  mem_write32(work + vw::kCasterCount, shape.casters);
  mem_write32(work + vw::kCasterList, casters);
  // Faces from vertices 0, 1 and 2, which lie in the plane y = 0 below the light: in the order
  // 0, 2, 1 they face it, in the order 0, 1, 2 (and on) they look away.
  std::vector<uint16_t> face = {static_cast<uint16_t>(shape.face_vertices)};
  for (uint32_t k = 0; k < shape.face_vertices; ++k) face.push_back(static_cast<uint16_t>(k));
  if (!shape.away && face.size() > 3) std::swap(face[2], face[3]);  // casters of no faces have no face to turn
  for (uint32_t f = 0; f < shape.faces; ++f)
    for (uint32_t k = 0; k < face.size(); ++k) mem_write16(stream + 2 * (face.size() * f + k), face[k]);
  std::uniform_real_distribution<float> at(-50.0f, 50.0f);
  for (uint32_t c = 0; c < shape.casters; ++c) {
    const GuestAddr list = lists + 4 * shape.vertices * c, caster = casters + sc::kBytes * c;
    mem_write16(caster + sc::kPlacingPart, named[c % shape.parts]);
    mem_write16(caster + sc::kSwitchPart, named[c % shape.parts]);
    if (shape.capsules) {
      // Centres at (0, 0, 0) and (1, 0, 0), radius 0.5, seen from the side: 84 outline vertices
      // at 40 segments each, 71 at 33 and 34.
      const GuestAddr centres = shape.scattered ? cells.take() : vertices, a = shape.scattered ? cells.take() : vertices + 16,
                      b = shape.scattered ? cells.take() : vertices + 32;
      put_vec(a, 0, 0, 0, 0);
      mem_write32(a + 12, (shape.segments_a << 16) | 5u);
      put_vec(b, 1, 0, 0, 0);
      mem_write32(b + 12, (shape.segments_b << 16) | 5u);
      mem_write32(centres, a);
      mem_write32(centres + 4, b);
      mem_write32(caster + sc::kFaceStream, 0);
      mem_write32(caster + sc::kVertices, centres);
      continue;
    }
    for (uint32_t v = 0; v < shape.vertices; ++v) {
      const GuestAddr vertex = shape.scattered ? cells.take() : vertices + 16 * v;
      if (v < 3) put_vec(vertex, v == 1 ? 1.0f : 0.0f, 0, v == 2 ? 1.0f : 0.0f, 1);
      else put_vec(vertex, at(rng), at(rng) - 100.0f, at(rng), 1);
      mem_write32(list + 4 * v, vertex);
    }
    mem_write16(caster + sc::kFaceCount, static_cast<uint16_t>(shape.faces));
    mem_write32(caster + sc::kFaceStream, stream);
    mem_write16(caster + sc::kVertexCount, static_cast<uint16_t>(shape.vertices));
    mem_write32(caster + sc::kVertices, list);
  }
  empty_caches();
}

void run_shadow_meshes() { call_with_bank(game::asShadowPolygonPositions); }

// Extract over a whole chunk (the extraction buffer's 60 sectors) of runs of the largest count,
// 255 elements each, of one kind (bytes, halves or words), the operation table as the game's
// data holds it: each item's run written element by element.
constexpr uint8_t kEscape = 0xE0;
// The output from the game's memory's start; the cell that holds its position past its end.
constexpr GuestAddr kOutput = 0x00100000, kOutputCell = 0x01800000;

void prepare_runs(uint8_t code, uint32_t element_bytes) {
  write_x3mg_tables();
  game::extract_set_output_limit(0);
  game::ExtBufTmpIdx.set(0);
  mem_write8(game::kBuf1stSector + game::compressed_header::kEscape, kEscape);
  const uint32_t item = 3 + element_bytes, bytes = game::kExtBufSectors * game::kSectorBytes;
  for (uint32_t at = 0; at + item <= bytes; at += item) {
    mem_write8(game::kExtBuf + at, kEscape);
    mem_write8(game::kExtBuf + at + 1, code);
    mem_write8(game::kExtBuf + at + 2, 0xFF);
    for (uint32_t b = 0; b < element_bytes; ++b) mem_write8(game::kExtBuf + at + 3 + b, static_cast<uint8_t>(0x11 * (b + 1)));
  }
  mem_write32(kOutputCell, kOutput);
  empty_caches();
}

void run_runs() {
  static Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStackTop);
  const uint32_t bytes = game::kExtBufSectors * game::kSectorBytes;
  ctx.set_r32(kA0, game::kBuf1stSector);
  ctx.set_r32(kA1, game::kExtBuf);
  ctx.set_r32(kA2, game::kExtBuf + bytes);
  ctx.set_r32(kA3, kOutputCell);
  game::Extract(&ctx);
}

// TexFileSetPage moving a set of pages held in the bank to its next page, whose texture's search
// runs over an object list of kListedObjects objects, each a record of its own and none textured
// with the set's id: the list's step at its dearest (each object's id missed in the caches). The
// page's decompression is a callee that takes for itself, stood in for here by one that returns.
constexpr uint32_t kListedObjects = 40000;
constexpr int32_t kSetId = 7;

void prepare_texture_search(ShapeRng& rng) {
  Cells cells(rng);
  const GuestAddr table = cells.take(), header = cells.take(), sets = cells.take(), ids = cells.take();
  const GuestAddr page_list = cells.take(), buffer_list = cells.take(), pages = cells.take(), slot = cells.take();
  const GuestAddr objects = kBlocks;
  game::All_table_TBL.set(kBank, table);
  mem_write32(table + game::bank_table::kTexFileSets, header);
  mem_write32(table + game::bank_table::kObjectList1, objects);
  mem_write32(table + game::bank_table::kObjectList0, 0);
  mem_write32(header + game::tex_file_header::kSets, sets);
  mem_write32(header + game::tex_file_header::kPages, page_list);
  mem_write32(header + game::tex_file_header::kBuffers, buffer_list);
  mem_write32(sets + game::tex_file_set::kIds, ids);
  mem_write32(sets + game::tex_file_set::kKind, 1);  // pages held in the bank
  mem_write32(sets + game::tex_file_set::kPage, 0);
  mem_write32(ids, static_cast<uint32_t>(kSetId));
  mem_write32(ids + 4, 0xFFFFFFFFu);
  mem_write32(page_list + game::tex_file_list::kCount, 2);
  mem_write32(page_list + game::tex_file_list::kArray, pages);
  mem_write32(buffer_list + game::tex_file_list::kCount, 1);
  mem_write32(buffer_list + game::tex_file_list::kArray, slot);
  for (uint32_t i = 0; i < kListedObjects; ++i) {
    const GuestAddr object = cells.take();
    mem_write32(object + game::qel_ps2_object::kTextureId, static_cast<uint32_t>(kSetId + 1 + (rng() & 0xFF)));
    mem_write32(objects + 4 * i, object);
  }
  mem_write32(objects + 4 * kListedObjects, 0);
  empty_caches();
}

void run_texture_search() {
  install_game_double(game::tnSlideThawing, [](Ctx*) {});
  call_with_bank(game::TexFileSetPage, static_cast<uint32_t>(kSetId), 1);
  remove_game_double(game::tnSlideThawing);
}

static_assert(kPartTable + game::model_parts::kFirstRecord + game::model_parts::kRecordBytes * kShapeParts < kRoom - 0x20000);
constexpr GuestAddr kShapeList = kRoom - 0x20000;  // a list of up to 32,768 words, below the room

void put_vec(GuestAddr a, float x, float y, float z, float w) {
  mem_write_f32(a, x);
  mem_write_f32(a + 4, y);
  mem_write_f32(a + 8, z);
  mem_write_f32(a + 12, w);
}
void translation(GuestAddr m, float tx, float ty, float tz) {
  put_vec(m, 1, 0, 0, 0);
  put_vec(m + 16, 0, 1, 0, 0);
  put_vec(m + 32, 0, 0, 1, 0);
  put_vec(m + 48, tx, ty, tz, 1);
}
GuestAddr shape_part(uint32_t n) { return game::model_parts::record(kPartTable, n); }
// A bank row drawn, a scene's, one row long.
void put_drawn_bank(uint32_t bank) {
  const GuestAddr row = game::bank_info_row(static_cast<int32_t>(bank));
  mem_write32(row + game::kBankState, 1);
  mem_write32(row + game::kBankRows, 1);
  mem_write32(row + game::kBankKind, game::kBankKindScene);
  mem_write32(row + game::kBankDrawn, 1);
  mem_write32(row + game::kBankFlags, 0);
}

// A scene's damage list of kDamagePolygons moving triangles (group 2, the dearer shape: both
// matrices, six shape rows), each in a cell of its own on one of the bank's parts drawn at
// random: brought to the world, cold, the 685 units a polygon and its word take ran at 0.4-0.8 of
// the allowance beside 60 busy processes; were the polygon's own take gone, its word's 85 units
// would stand for it, 3.5 times the allowance. The same list box-tested by an attack volume whose
// box straddles each polygon's plane far from its sides (each tested to the crossing point and
// its corner angles, none struck, as bench/hit_walks_bench.cpp BM_AttackToSceneScattered has
// it): 710 units a polygon at 0.4-0.6, its word's 110 alone 2.6 times the allowance.
constexpr uint32_t kDamagePolygons = 6000;
struct DamageScene {
  GuestAddr hit = 0, volume = 0, request = 0;
};
DamageScene g_damage;

void prepare_damage_list(ShapeRng& rng, bool tested) {
  Cells cells(rng, kRoom, kRoomEnd, 512);
  put_parts(kBank, false);
  put_drawn_bank(kBank);
  g_damage.hit = cells.take();
  for (uint32_t i = 0; i < kDamagePolygons; ++i) {
    const GuestAddr h = cells.take();
    put_moving_triangle(h, static_cast<uint16_t>(rng() % kShapeParts));
    mem_write32(kShapeList + 4 * i, h);
  }
  mem_write32(g_damage.hit + hd::kDmgObjectList, kShapeList);
  mem_write32(g_damage.hit + hd::kDmgObjectCount, kDamagePolygons);
  if (tested) {
    // The attack's box: a unit cube far from the polygons' sides, across their plane (y = 0).
    g_damage.volume = cells.take();
    g_damage.request = cells.take();
    const GuestAddr v = g_damage.volume;
    for (uint32_t k = 0; k < 8; ++k)
      put_vec(v + obb::kCorner + 16 * k, 100.0f + (k & 1), -0.5f + (k >> 1 & 1), 100.0f + (k >> 2), 1);
    put_vec(v + obb::kCenter, 100.5f, 0, 100.5f, 1);
    put_vec(v + obb::kAxisX, 1, 0, 0, 0);
    put_vec(v + obb::kAxisY, 0, 1, 0, 0);
    put_vec(v + obb::kAxisZ, 0, 0, 1, 0);
    put_vec(v + obb::kHalfExtent, 0.5f, 0.5f, 0.5f, 0);
    mem_write16(g_damage.request + game::attack_request::kSceneBank, static_cast<uint16_t>(kBank));
    put_vec(game::ssHitNPos, 0, 1, 0, 1);
    put_vec(game::ssHitBPos, 0, 0, 0, 1);
  }
  empty_caches();
}

void run_damage_to_world() {
  Ctx& ctx = shape_ctx();
  ctx.set_r32(kA0, kPartTable + game::model_parts::kFirstRecord);
  ctx.set_r32(kA1, g_damage.hit);
  ctx.set_r32(kA2, static_cast<uint32_t>(ho::kKindMoving));
  game::ssTransScnDmgHitDataL2W(&ctx);
}

void run_damage_tested() {
  Ctx& ctx = shape_ctx();
  ctx.set_r32(kA0, g_damage.volume);
  ctx.set_r32(kA1, g_damage.hit);
  ctx.set_r32(kA2, 0);
  ctx.set_r32(kA3, g_damage.request);
  game::ssHitCheckAttackToScn(&ctx);
}

// The trigger pass over kActorBanks scene banks of kActorsABank actors each, every actor's list
// of one mode running (the activate lists, or the deactivate ones: each mode's take judged
// alone), each list's one command a wait of 100 frames that goes on waiting, in a cell of its
// own (an actor table lies whole, as its format has it): a record read and its list advanced by
// the interpreter, cold, its call and set-up, its command out of the cache and that command's
// callee. Its record's units, the list's own and its command's pay for it (0.36-0.53 of the
// allowance beside 60 busy processes); were the list's own take gone, its command's and the
// record's would stand for the list, 3.9-4.2 times the allowance.
constexpr uint32_t kActorBanks = 6, kActorsABank = 6000;
constexpr GuestAddr kActorTables = 0x00100000;
static_assert(kActorTables + kActorBanks * kActorsABank * aw::kBytes < kRoom);
constexpr uint32_t kFirstActorBank = game::kBankFirstSlotRow;

void prepare_actor_lists(ShapeRng& rng, uint32_t mode) {
  Cells cells(rng);
  static constexpr uint8_t kWait[] = {1, 0xBC, 0x02, 100, 0, 0, 0, 0xFE, 0xFF};  // its count, then 700: 100 frames
  game::anim_play_slow.set(100);
  for (uint32_t b = kFirstActorBank; b < kFirstActorBank + kActorBanks; ++b) {
    put_drawn_bank(b);
    const GuestAddr table = kActorTables + (b - kFirstActorBank) * kActorsABank * aw::kBytes;
    game::ActData.set(b, kRoom);
    game::ActWork.set(b, table);
    mem_write16(game::trig_work_of(b) + game::trig_work::kNumActors, static_cast<uint16_t>(kActorsABank));
    for (uint32_t n = 0; n < kActorsABank; ++n) {
      const GuestAddr a = table + aw::kBytes * n;
      mem_write32(a + aw::kRunFlags, mode);
      mem_write16(a + aw::kActDetector, 0);
      mem_write16(a + aw::kDeactDetector, 0);
      for (const uint32_t list : {aw::kActivate, aw::kDeactivate}) {
        if ((list == aw::kActivate ? 1u : 2u) != mode) continue;
        const GuestAddr at = cells.take();
        guest_write_bytes(at, kWait, sizeof(kWait));
        mem_write32(a + list + acs::kListOffset, at - kRoom);
        mem_write32(a + list + acs::kCursor, at - kRoom + 1);
        mem_write32(a + list + acs::kWaitCell, 0xFFFFFFFFu);
        mem_write8(a + list + acs::kBlockDepth, 0);
      }
    }
  }
  empty_caches();
}

void run_actor_lists() {
  Ctx& ctx = shape_ctx();
  game::Trigger_main(&ctx);
}

// The pendulum chains' frame over a scene bank's list of kChains chains, each in a cell of its
// own, anchored on one of the bank's parts drawn at random, every part switched off: each chain's
// word, its look-up among the chains met, its enable test and its reset request, cold. Its word's
// 12 units and its own pay for it (0.70-0.76 of the allowance beside 60 busy processes, where the
// ti emitters ran at 0.53-0.65); were the chain's own take gone, the word's 12 would stand for the
// chain, 6.5 times the allowance.
constexpr uint32_t kChains = 20000;

void prepare_chains(ShapeRng& rng) {
  Cells cells(rng);
  put_parts(kBank, true);
  put_drawn_bank(kBank);
  const GuestAddr table = cells.take();
  game::All_table_TBL.set(kBank, table);
  for (uint32_t i = 0; i < kChains; ++i) {
    const GuestAddr chain = cells.take();
    mem_write32(chain + hc::kAnchorPart, static_cast<uint32_t>(rng() % kShapeParts));
    mem_write32(kShapeList + 4 * i, chain);
  }
  mem_write32(kShapeList + 4 * kChains, 0);
  mem_write32(table + game::bank_table::kPendulums, kShapeList);
  empty_caches();
}

void run_chains() {
  Ctx& ctx = shape_ctx();
  game::tiHurikoUpdate(&ctx);
}

// ---- The animation executor's walks ----------------------------------------------------------
//
// The executor's takes pay for the key evaluation (InterpolateAnimationKey, whose search and
// runs alone take for themselves), the rotation math and the pose writes of each track, and the
// replay's for its followers: over records scattered as bench/behaviour_walks_bench.cpp's
// *Scattered benches measure them, at about a nanosecond a unit. Were a track's evaluation not
// paid for, its visit's and binding's 145 units would stand for 3-5 ns each, past twice a
// calibrating unit (0.8-1.1 ns beside the other sweeps' load). Only the time sees it: a blended
// track makes 123 counted accesses with its callees (one of the positioning part 78), and a
// replayed request with its 127 followers 783, well inside what even the visits' own units allow
// the count judges (145 units, or the request's 230, at six accesses a unit).
namespace at = game::anim_track;
namespace vt = game::value_type;
namespace mp = game::model_part;

constexpr GuestAddr kAnimTable = 0x01E00000;     // the bank's data table
constexpr GuestAddr kAnimParts = 0x00100000;     // its model-part table, kAnimTracks parts
constexpr GuestAddr kAnimRecord = 0x00900000;    // the behaviour, a binding a part
constexpr GuestAddr kAnimSlots = 0x00A00000;     // 1 KiB slots: tracks, keys, runs' arrays
constexpr GuestAddr kAnimSlotsEnd = 0x01800000;  // below the game's data image
constexpr uint32_t kSlotBytes = 1024;
constexpr GuestAddr kAnimOut = kStackTop + 0x100;  // the positioning matrix
constexpr uint32_t kAnimTracks = 6144;
constexpr uint32_t kKeyBytes = 32;
// The history's words and the rotation blend's constant, known by their symbols.
constexpr GuestAddr kLpEAS = 0x01EC0000, kEASnum = 0x01EC0004, kEASidx = 0x01EC0008, kVectorA = 0x01EC0010;

}  // namespace

namespace walk_shapes {
void animation_tables() {
  install_guest_tables({{kLpEAS, 4, 0, "lpEAS"},
                        {kEASnum, 4, 0, "iEASnum"},
                        {kEASidx, 4, 0, "iEASidx"},
                        {kVectorA, 16, 0, "const_vector_A"}});
  constexpr double kPi = 3.14159265358979323846;
  for (uint32_t i = 0; i < 16384; ++i) {
    const double a = 2.0 * kPi * i / 16384.0;
    mem_write_f32(game::kGaSinCosTable + 8 * i, static_cast<float>(std::sin(a)));
    mem_write_f32(game::kGaSinCosTable + 8 * i + 4, static_cast<float>(std::cos(a)));
  }
  for (uint32_t i = 0; i < 4098; ++i) {
    const double v = i <= 4096 ? std::acos(i / 4096.0) * 65536.0 / (2.0 * kPi) : 0.0;
    mem_write_f32(game::ah_acos_table.addr() + 4 * i, static_cast<float>(v));
  }
  for (uint32_t r = 0; r < 4; ++r) mem_write_f32(game::kMatUnit + 20 * r, 1.0f);
  const float k[4] = {0.5f, 0.25f, 0.0f, 0.5f};
  for (uint32_t i = 0; i < 4; ++i) mem_write_f32(kVectorA + 4 * i, k[i]);
  game::anim_play_slow = 100;
  game::gGlobalNextTicksInterval = 2;
  mem_write32(kLpEAS, 0);
}
}  // namespace walk_shapes

namespace {

// A track of `type` in `state` at position 50 between its keys 1 and 2 (times 0 and 10), at `keys`.
void scattered_track(GuestAddr t, GuestAddr keys, int type, int8_t state) {
  mem_write32(t + at::kKey0, keys);
  mem_write32(t + at::kPacked, kKeyBytes | (4u << at::kFractionShift));
  mem_write8(t + at::kType, static_cast<uint8_t>(type));
  mem_write8(t + at::kState, static_cast<uint8_t>(state));
  mem_write16(t + at::kKeyCount, 2);
  mem_write8(t + at::kRate, 1);
  mem_write32(t + at::kStop, 10);
  mem_write32(t + at::kPosition, 50);
  mem_write8(t + at::kMode, at::kModeLoop);
  for (uint32_t key = 0; key <= 2; ++key) {
    const GuestAddr a = keys + kKeyBytes * key;
    mem_write32(a + at::kKeyTime, key == 2 ? 10 : 0);
    // A quarter turn about z between the keys.
    mem_write16(a + at::kKeyValue + 0, key == 2 ? 0x2D41 : 0x0100);
    mem_write16(a + at::kKeyValue + 2, 0x0200);
    mem_write16(a + at::kKeyValue + 4, key == 2 ? 0x2D41 : 0x0300);
    mem_write16(a + at::kKeyValue + 6, key == 2 ? 0x2D41 : 0x4000);
  }
}

// A behaviour of `bindings` bindings, binding i naming part i of a shuffled order and
// `tracks_each` tracks of `type` in a slot of their own (their keys in another), each in `state`
// at position 50 between its keys 1 and 2 (times 0 and 10); the parts named by the positioning
// key where `positioning`, and a cross-fade under way.
constexpr uint32_t kTracksASlot = kSlotBytes / at::kBytes;
void scattered_behaviour(ShapeRng& rng, int type, bool positioning, uint32_t bindings = kAnimTracks,
                         uint32_t tracks_each = 1, int8_t state = at::kPlaying) {
  animation_tables();
  Cells slots(rng, kAnimSlots, kAnimSlotsEnd, kSlotBytes);
  std::vector<uint32_t> parts(bindings);
  std::iota(parts.begin(), parts.end(), 0u);
  std::shuffle(parts.begin(), parts.end(), rng);
  mem_write32(kAnimTable + game::bank_table::kModelParts, kAnimParts);
  mem_write16(kAnimParts + game::model_parts::kPartCount, static_cast<uint16_t>(bindings));
  mem_write16(kAnimRecord + game::behavior::kBindingCount, static_cast<uint16_t>(bindings));
  for (uint32_t i = 0; i < bindings; ++i) {
    const GuestAddr b = game::behavior::binding(kAnimRecord, i);
    const GuestAddr tracks = slots.take(), keys = slots.take();
    mem_write16(b + game::behavior::kPartNo, static_cast<uint16_t>(parts[i]));
    mem_write16(b + game::behavior::kTrackCount, static_cast<uint16_t>(tracks_each));
    mem_write32(b + game::behavior::kTracks, tracks);
    const GuestAddr p = game::model_parts::record(kAnimParts, parts[i]);
    mem_write64(p + mp::kNameKey, positioning ? game::PositioningPartKey : 0);
    for (uint32_t r = 0; r < 4; ++r) mem_write_f32(p + mp::kLocalMatrix + 20 * r, 1.0f);
    for (uint32_t r = 0; r < 4; ++r) mem_write_f32(p + mp::kPreMatrix + 20 * r, 1.0f);
    for (uint32_t k = 0; k < tracks_each; ++k) scattered_track(tracks + at::kBytes * k, keys, type, state);
  }
  mem_write32(kAnimParts + game::anim_header::kBlendRemaining, 5);
  mem_write32(kAnimParts + game::anim_header::kBlendDirection, 1);
  mem_write32(kAnimParts + game::anim_header::kBlendLength, 10);
  empty_caches();
}

Ctx& anim_ctx() {
  static Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStackTop);
  return ctx;
}

// The combined mode (pose and run bytes both set): each rotation track evaluated and blended
// into its part, 1,070 units a track.
void prepare_combined_rotations(ShapeRng& rng) { scattered_behaviour(rng, vt::kRotation, false); }
void run_combined_rotations() {
  call_game_args(&anim_ctx(), game::ExecuteAnimation, kAnimRecord, kAnimTable, 0, 1, 1, 0, 0);
}

// The positioning mode: each rotation track of the positioning part evaluated and put in the
// positioning matrix, 700 units a track.
void prepare_positioning_rotations(ShapeRng& rng) { scattered_behaviour(rng, vt::kRotation, true); }
void run_positioning_rotations() {
  call_game_args(&anim_ctx(), game::ExecuteAnimation, kAnimRecord, kAnimTable, kAnimOut, 0, 0, 1, 0);
}

// The pose mode alone: each rotation track evaluated and blended into its part, 1,070 units a
// track (were the evaluation not paid for, its visit's and binding's 145 units would stand for
// its 1,070).
void run_pose_rotations() {
  call_game_args(&anim_ctx(), game::ExecuteAnimation, kAnimRecord, kAnimTable, 0, 1, 0, 0, 0);
}

// The run mode: each packed-float track's value blended into its part (the dearest value, 330
// units past its visit's 60). A track ran 150-400 ns here beside the other sweeps' load; were its
// value not paid for, the visit's and binding's 85 units would stand for 1.8-4.7 ns each, from
// about the judge's twice a calibrating unit to past it.
void prepare_blended_values(ShapeRng& rng) { scattered_behaviour(rng, vt::kFloat14, false); }
void run_blended_values() {
  call_game_args(&anim_ctx(), game::ExecuteAnimation, kAnimRecord, kAnimTable, 0, 0, 1, 0, 0);
}

// Bindings of a slot of stopped tracks each, walked by the pose mode and by the positioning mode
// (their parts then the positioning part): every track is visited, read, and (the pose mode)
// weighed and its frame history kept, and nothing more; the visits alone take for it, 120 units a
// track, and a binding's own 25 units stand for its 32 visits were they not paid for.
constexpr uint32_t kStoppedBindings = 1024;
void prepare_stopped_pose_tracks(ShapeRng& rng) {
  scattered_behaviour(rng, vt::kRotation, false, kStoppedBindings, kTracksASlot, at::kStopped);
}
void prepare_stopped_positioning_tracks(ShapeRng& rng) {
  scattered_behaviour(rng, vt::kRotation, true, kStoppedBindings, kTracksASlot, at::kStopped);
}

// A key search forward over 65,535 keys (the most a track's 16-bit count holds) of 352 bytes,
// each on cache lines of its own, the keys filling memory below the game's data image: every
// track of the call names the same run, held at its stop point between keys 1 and 65,535, so that
// the search steps over 65,533 keys at 15 units each (14.2 ns measured for keys of 384 bytes).
constexpr uint32_t kSearchTracks = 4, kSearchKeys = 65535, kSearchKeyBytes = 352;
constexpr GuestAddr kSearchKeys0 = 0x00100000, kSearchTrackSlots = 0x01700000;
static_assert(kSearchKeys0 + kSearchKeyBytes * (kSearchKeys + 1) <= kSearchTrackSlots);
std::vector<GuestAddr> g_search_tracks;
void prepare_key_search(ShapeRng& rng) {
  g_search_tracks.clear();
  Cells slots(rng, kSearchTrackSlots, kAnimSlotsEnd, kSlotBytes);
  for (uint32_t k = 0; k <= kSearchKeys; ++k)
    mem_write32(kSearchKeys0 + kSearchKeyBytes * k + at::kKeyTime, k == kSearchKeys ? 1000 : 0);
  for (uint32_t i = 0; i < kSearchTracks; ++i) {
    const GuestAddr t = slots.take();
    mem_write32(t + at::kKey0, kSearchKeys0);
    mem_write32(t + at::kPacked, kSearchKeyBytes);
    mem_write8(t + at::kType, static_cast<uint8_t>(vt::kNumber));
    mem_write8(t + at::kState, static_cast<uint8_t>(at::kPlaying));
    mem_write16(t + at::kKeyCount, static_cast<uint16_t>(kSearchKeys));
    mem_write8(t + at::kRate, 0);  // held at its stop point
    mem_write32(t + at::kStop, 500);
    g_search_tracks.push_back(t);
  }
  empty_caches();
}
void run_key_search() {
  Ctx& ctx = anim_ctx();
  for (GuestAddr t : g_search_tracks) call_game_args(&ctx, game::InterpolateAnimationKey, t, 1);
}

// Vertex tracks interpolated (InterpolateAnimationKey called alone): each key a run of
// kRunEntries entries between the arrays of keys 1 and 2, tracks and keys in slots of their own. Each
// entry takes 120 units and 19 an element before its callee runs, which takes 26 an element of
// its own: the entries' own reads and calls are paid for by the entries' takes alone, and
// entries that move no element are their dearest shape (a cold entry of one element, its
// three arrays each a miss of the caches, ran 1.6 times the dearest calibrating unit beside the
// other sweeps' load).
constexpr uint32_t kRunTracks = 4096, kRunEntries = 12, kRunElements = 0;
void prepare_vertex_runs(ShapeRng& rng) {
  namespace re = game::run_entry;
  animation_tables();
  Cells slots(rng, kAnimSlots, kAnimSlotsEnd, kSlotBytes);
  constexpr uint32_t key_bytes = re::kBytes * kRunEntries;  // the entries' shares fill the key
  static_assert(3 * key_bytes <= kSlotBytes);
  for (uint32_t i = 0; i < kRunTracks; ++i) {
    const GuestAddr t = slots.take(), keys = slots.take();
    mem_write32(t + at::kKey0, keys);
    mem_write32(t + at::kPacked, key_bytes | at::kVectorFlag);
    mem_write8(t + at::kType, static_cast<uint8_t>(vt::kVertices));
    mem_write8(t + at::kState, static_cast<uint8_t>(at::kPlaying));
    mem_write16(t + at::kKeyCount, 2);
    mem_write8(t + at::kRate, 1);
    mem_write32(t + at::kStop, 10);
    mem_write32(t + at::kPosition, 50);
    for (uint32_t key = 0; key <= 2; ++key) {
      const GuestAddr a = keys + key_bytes * key;
      if (key == 2) mem_write32(a + at::kKeyTime, 10);
      for (uint32_t e = 0; e < kRunEntries; ++e) {
        const GuestAddr entry = a + re::kBytes * e;
        mem_write32(entry + re::kShare, re::kBytes);
        mem_write32(entry + re::kArray, keys);  // no element of it is read
        mem_write32(entry + re::kCount, kRunElements);
      }
    }
    mem_write32(kAnimRecord + 4 * i, t);
  }
  empty_caches();
}
void run_vertex_runs() {
  Ctx& ctx = anim_ctx();
  for (uint32_t i = 0; i < kRunTracks; ++i) call_game_args(&ctx, game::InterpolateAnimationKey, mem_read32(kAnimRecord + 4 * i), 0);
}

// The history replay of kReplayRequests requests, each of its own empty behaviour named by the
// followers' key, of its own bank whose list of 127 followers (the most its count holds) names
// parts spread over a table of kReplayParts: 35 units a follower. (Over a table of 20,000 parts,
// every follower's part a miss of the caches and of the address translation, a follower ran
// 1.6-1.9 times the dearest calibrating unit beside the load of the other sweeps, near the
// judge's twice; over 8,192 parts it stays well inside, and a replay whose followers took
// nothing still runs several times past its allowance.)
constexpr uint32_t kReplayRequests = 512, kFollowersEach = 127, kReplayParts = 8192;
constexpr GuestAddr kHistory = 0x00100000, kReplaySlots = 0x00200000, kReplayX = 0x00400000;
constexpr GuestAddr kFollowerArrays = 0x01600000;
void prepare_replayed_followers(ShapeRng& rng) {
  namespace he = game::history_entry;
  namespace fl = game::follower;
  animation_tables();
  Cells slots(rng, kReplaySlots, kReplayX, kSlotBytes);
  std::vector<uint32_t> parts(kReplayParts);
  std::iota(parts.begin(), parts.end(), 0u);
  std::shuffle(parts.begin(), parts.end(), rng);
  mem_write16(kReplayX + game::model_parts::kPartCount, static_cast<uint16_t>(kReplayParts));
  uint32_t next_part = 0;
  for (uint32_t n = 0; n < kReplayRequests; ++n) {
    const GuestAddr e = kHistory + he::kBytes * n;
    const GuestAddr record = slots.take(), table = slots.take(), list = slots.take();
    mem_write32(e + he::kBehavior, record);
    mem_write32(e + he::kBankTable, table);
    mem_write32(e + he::kSignedRemaining, 5);
    mem_write32(e + he::kLength, 10);
    mem_write64(record + game::behavior::kNameKey, game::kFollowerBehaviorKey);
    mem_write32(table + game::bank_table::kModelParts, kReplayX);
    mem_write32(table + game::bank_table::kFollowers, list);
    const GuestAddr followers = kFollowerArrays + kFollowersEach * fl::kBytes * n;
    mem_write32(list + fl::kListArray, followers);
    mem_write8(list + fl::kListCount, kFollowersEach);
    for (uint32_t k = 0; k < kFollowersEach; ++k) {
      const uint32_t part = parts[next_part++ % kReplayParts];
      mem_write16(followers + fl::kBytes * k + fl::kPartNo, static_cast<uint16_t>(part));
      mem_write32(game::model_parts::record(kReplayX, part) + mp::kBufferedScaleX, 0x3F800000);
    }
  }
  mem_write32(kLpEAS, kHistory);
  mem_write32(kEASnum, kReplayRequests);
  mem_write32(kEASidx, kReplayRequests);
  empty_caches();
}
void run_replayed_followers() { call_game(&anim_ctx(), game::Execute_ExecuteAnimationHistory); }

}  // namespace

namespace walk_shapes {

void empty_caches() {
  static std::vector<uint8_t> junk(64u << 20);
  for (size_t i = 0; i < junk.size(); i += 64) junk[i] = static_cast<uint8_t>(junk[i] + 1);
  asm volatile("" : : "r"(junk.data()) : "memory");
}

void put_parts(uint32_t bank, bool off) {
  game::pModelPartsHeader.set(bank, kPartTable);
  mem_write16(kPartTable + game::model_parts::kPartCount, static_cast<uint16_t>(kShapeParts));
  for (uint32_t n = 0; n < kShapeParts; ++n) {
    mem_write32(shape_part(n) + mp::kFlags, off ? mp::kOffBit : 0);
    translation(shape_part(n) + mp::kBufferedL2W, 0.5f, 0, 0.25f);
    translation(shape_part(n) + mp::kWorldMatrix, 1.0f, 0, 0.5f);
  }
}

void put_moving_triangle(GuestAddr h, uint16_t part) {
  namespace ho = game::hit_object;
  for (uint32_t k = 0; k < 4; ++k) {
    const float x = k & 1 ? 0.75f : 0.25f, z = k & 2 ? 0.75f : 0.25f;
    test::put_vec(h + ho::kLocalVertex + 16 * k, x, 0, z, 1);
    test::put_vec(h + ho::kWorldVertex + 16 * k, x, 0, z, 1);
  }
  test::put_vec(h + ho::kLocalNormal, 0, 1, 0, 0);
  test::put_vec(h + ho::kWorldNormal, 0, 1, 0, 0);
  for (uint32_t k = 0; k < 6; ++k) test::put_vec(h + ho::kLocalShape + 16 * k, 0.5f, 0, 0.5f, k < 3 ? 1.0f : 0.0f);
  for (uint32_t k = 0; k < 3; ++k) {
    mem_write_f32(h + ho::kLocalShape + ho::kShapeSideHalf + 4 * k, 0.25f);
    test::put_vec(h + ho::kWorldShape + ho::kShapeSideCenter + 16 * k, 0.5f, 0, 0.5f, 1);
    test::put_vec(h + ho::kWorldShape + ho::kShapeSideDir + 16 * k, 1, 0, 0, 0);
    mem_write_f32(h + ho::kWorldShape + ho::kShapeSideHalf + 4 * k, 0.5f);
  }
  mem_write32(h + ho::kFlags, ho::kFlagTriangle);
  mem_write16(h + ho::kPartIndex, part);
  mem_write8(h + ho::kKind, static_cast<uint8_t>(ho::kKindMoving));
}

Ctx& shape_ctx() {
  static Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStackTop);
  return ctx;
}

}  // namespace walk_shapes

std::vector<DeviceShape> game_walk_shapes() {
  std::vector<DeviceShape> shapes = {
      {"game: ti emitters prepared, both packets built, scattered", prepare_ti_emitters, run_ti_emitters},
      {"game: scene damage polygons brought to the world, scattered",
       [](ShapeRng& rng) { prepare_damage_list(rng, false); }, run_damage_to_world},
      {"game: scene damage polygons box-tested by an attack, scattered",
       [](ShapeRng& rng) { prepare_damage_list(rng, true); }, run_damage_tested},
      {"game: trigger actors' activate lists advanced by the interpreter, scattered",
       [](ShapeRng& rng) { prepare_actor_lists(rng, 1); }, run_actor_lists},
      {"game: trigger actors' deactivate lists advanced by the interpreter, scattered",
       [](ShapeRng& rng) { prepare_actor_lists(rng, 2); }, run_actor_lists},
      {"game: pendulum chains' enable tests, scattered", prepare_chains, run_chains},
      {"game: shadow meshes of many vertices, one face, scattered",
       [](ShapeRng& rng) { prepare_shadow_meshes(rng, kScatteredVertices); }, run_shadow_meshes},
      {"game: a shadow mesh of many faces towards the light",
       [](ShapeRng& rng) { prepare_shadow_meshes(rng, kFacesTowards); }, run_shadow_meshes},
      {"game: a shadow mesh of many faces away from the light",
       [](ShapeRng& rng) { prepare_shadow_meshes(rng, kFacesAway); }, run_shadow_meshes},
      {"game: shadow capsules set up and passed over, scattered",
       [](ShapeRng& rng) { prepare_shadow_meshes(rng, kCapsulesPassedOver); }, run_shadow_meshes},
      {"game: shadow capsules of the largest outline",
       [](ShapeRng& rng) { prepare_shadow_meshes(rng, kCapsuleOutlines); }, run_shadow_meshes},
      {"game: shadow casters placed, of empty meshes",
       [](ShapeRng& rng) { prepare_shadow_meshes(rng, kCastersPlaced); }, run_shadow_meshes},
      {"game: shadow casters placed, of empty meshes, each naming a part of its own",
       [](ShapeRng& rng) { prepare_shadow_meshes(rng, kCastersPlacedOverParts); }, run_shadow_meshes},
      {"game: shadow casters passed over, each naming a part of its own switched off",
       [](ShapeRng& rng) { prepare_shadow_meshes(rng, kCastersSwitchedOff); }, run_shadow_meshes},
      {"game: a chunk of byte runs unpacked", [](ShapeRng&) { prepare_runs(1, 1); }, run_runs},
      {"game: a chunk of half runs unpacked", [](ShapeRng&) { prepare_runs(2, 2); }, run_runs},
      {"game: a chunk of word runs unpacked", [](ShapeRng&) { prepare_runs(3, 4); }, run_runs},
      {"game: a texture searched in a long object list, scattered", prepare_texture_search, run_texture_search},
      {"game: rotations evaluated and blended by the combined mode, scattered", prepare_combined_rotations,
       run_combined_rotations},
      {"game: the positioning part's rotations evaluated, scattered", prepare_positioning_rotations,
       run_positioning_rotations},
      {"game: rotations evaluated and blended by the pose mode, scattered", prepare_combined_rotations,
       run_pose_rotations},
      {"game: stopped tracks visited by the pose mode, scattered", prepare_stopped_pose_tracks,
       run_pose_rotations},
      {"game: stopped tracks of the positioning part visited, scattered", prepare_stopped_positioning_tracks,
       run_positioning_rotations},
      {"game: keys searched forward over 65,535 of 352 bytes", prepare_key_search, run_key_search},
      {"game: packed floats blended by the run mode, scattered", prepare_blended_values, run_blended_values},
      {"game: vertex runs interpolated, scattered", prepare_vertex_runs, run_vertex_runs},
      {"game: requests replayed to 127 followers each, scattered", prepare_replayed_followers,
       run_replayed_followers},
  };
  for (DeviceShape& s : game_walk_shapes_b()) shapes.push_back(std::move(s));
  for (DeviceShape& s : game_walk_copy_shapes()) shapes.push_back(std::move(s));
  for (DeviceShape& s : game_walk_shapes_fx()) shapes.push_back(std::move(s));
  for (DeviceShape& s : game_walk_shapes_a()) shapes.push_back(std::move(s));
  for (DeviceShape& s : game_walk_shapes_tz()) shapes.push_back(std::move(s));
  for (DeviceShape& s : game_walk_shapes_al()) shapes.push_back(std::move(s));
  for (DeviceShape& s : game_walk_shapes_m()) shapes.push_back(std::move(s));
  for (DeviceShape& s : game_walk_shapes_or()) shapes.push_back(std::move(s));
  for (DeviceShape& s : game_walk_shapes_mv()) shapes.push_back(std::move(s));
  for (DeviceShape& s : game_walk_shapes_dr()) shapes.push_back(std::move(s));
  for (DeviceShape& s : game_walk_shapes_ai()) shapes.push_back(std::move(s));
  return shapes;
}

}  // namespace gm3::test
