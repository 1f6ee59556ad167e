// More of the game's walks for the device shape sweep (tests/support/game_walk_shapes.h):
// a scene's hit polygons brought to the world and sorted into the space cells, each polygon a
// record of its own scattered over memory on one of the bank's parts drawn at random. Each walk
// takes a word's few units for every entry of the list it looks at and a polygon's larger share
// for the polygon's own work: the call sweep's polygons are few and hot, and its count judges
// allow the word's units enough accesses for a polygon's few dozen, so only here is the
// polygon's take judged, by its processor time a unit. A character's damage boxes and an
// object's refracted vertices, whose matrix and inner products a callee makes that the call
// sweep stands a double in for. And a number read from a text of a million digits, whose
// scan's take is an eighth of a unit a byte beside the read's five: the bytes are read through
// a host pointer, which counts no access, so only the time judges it.
#include <cstdint>
#include <vector>

#include "game/attack_hits/attack_hits.h"
#include "game/collision/collision.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "tests/support/game_walk_shapes.h"
#include "tests/support/guest_vectors.h"

namespace gm3::test {
namespace {

using namespace walk_shapes;
namespace ho = game::hit_object;
namespace hd = game::hit_data;

// The list of the scene's polygons (zero-ended), below the room and above the parts.
constexpr GuestAddr kHitList = kRoom - 0x20000;

struct HitScene {
  GuestAddr hit = 0;
};
HitScene g_scene;

// A scene's HitData in a cell of its own naming a list of `polygons` moving triangles, each in a
// cell of its own: the list ends at its 0 word.
GuestAddr put_hit_scene(Cells& cells, ShapeRng& rng, uint32_t polygons) {
  put_parts(kBank, false);
  const GuestAddr hit = cells.take();
  for (uint32_t i = 0; i < polygons; ++i) {
    const GuestAddr h = cells.take();
    put_moving_triangle(h, static_cast<uint16_t>(rng() % kShapeParts));
    mem_write32(kHitList + 4 * i, h);
  }
  mem_write32(kHitList + 4 * polygons, 0);
  mem_write32(hit + hd::kObjectList, kHitList);
  return hit;
}

// ssTransHitDataL2W over kWorldPolygons moving triangles: each word looked at (its polygon's
// kind and part switch), then the polygon brought to the world (its normal, corners and shape
// rows by its part's matrix, its corner sums before and after, its plane's distance). Cold, a
// polygon and its word ran at 0.33-0.50 of the allowance for the 595 units they take, at a load
// of about 100 on 15 cores; with the polygon's own take gone the word's 75 units stood for all
// of it, 2.5 times the allowance.
constexpr uint32_t kWorldPolygons = 6000;

void prepare_hit_to_world(ShapeRng& rng) {
  Cells cells(rng, kRoom, kRoomEnd, 1024);
  g_scene.hit = put_hit_scene(cells, rng, kWorldPolygons);
  empty_caches();
}

void run_hit_to_world() {
  Ctx& ctx = shape_ctx();
  ctx.set_r32(kA0, kPartTable + game::model_parts::kFirstRecord);
  ctx.set_r32(kA1, g_scene.hit);
  ctx.set_r32(kA2, static_cast<uint32_t>(ho::kKindMoving));
  game::ssTransHitDataL2W(&ctx);
}

// ssDivideHitDataToSpaceCell over kDividedPolygons moving triangles whose corners span 2 x 2 of
// the 8 x 8 cells (cells of one unit from the grid's origin at 0), each at a cell drawn at
// random: each word looked at, then the polygon placed (its four corners read, its cells found)
// and entered into its four cells. Every cell's entry array is there; the most polygons one cell
// gets stays below the 254 a cell holds (about 196 a cell inside the grid on average). Cold, at
// 0.32-0.66 of the allowance at a load of about 100; with the polygon's own take gone (230 units
// and 10 a cell entered) the word's 75 units stood for it, 1.65 times the allowance.
constexpr uint32_t kDividedPolygons = 2400;

void prepare_space_cells(ShapeRng& rng) {
  Cells cells(rng, kRoom, kRoomEnd, 1024);
  const GuestAddr hit = put_hit_scene(cells, rng, kDividedPolygons);
  mem_write_f32(hit + hd::kCellSizeX, 1.0f);
  mem_write_f32(hit + hd::kCellSizeZ, 1.0f);
  for (uint32_t c = 0; c < game::space_cells::kCells; ++c) {
    mem_write8(hit + hd::kDynamicCellCount + c, 0);
    mem_write32(hit + hd::kDynamicCell + 4 * c, cells.take());
  }
  std::uniform_int_distribution<int> at(0, game::space_cells::kColumns - 2);
  for (uint32_t i = 0; i < kDividedPolygons; ++i) {
    const GuestAddr h = mem_read32(kHitList + 4 * i);
    const float x = static_cast<float>(at(rng)), z = static_cast<float>(at(rng));
    for (uint32_t k = 0; k < 4; ++k)
      put_vec(h + ho::kWorldVertex + 16 * k, x + (k & 1 ? 1.25f : 0.25f), 0, z + (k & 2 ? 1.25f : 0.25f), 1);
  }
  g_scene.hit = hit;
  empty_caches();
}

void run_space_cells() {
  Ctx& ctx = shape_ctx();
  ctx.set_r32(kA0, kPartTable + game::model_parts::kFirstRecord);
  ctx.set_r32(kA1, g_scene.hit);
  game::ssDivideHitDataToSpaceCell(&ctx);
}

// ssTransDmgHitDataL2W over kBoxCharacters characters' lists of the most damage boxes a list
// holds (255, an 8-bit count), each box in a cell of its own on one of the bank's parts drawn at
// random: the list's word, the box's part looked up in the bank's table, its three blocks of
// corners, centre and axes multiplied by the part's world matrix (a callee that takes nothing),
// its half-lengths copied, at 380 units a box: 0.50-0.65 of the allowance at a load of about
// 100. With the boxes' take gone nothing stood for them, a thousand times the allowance.
constexpr uint32_t kBoxCharacters = 32;
constexpr uint32_t kCharacterBoxes = 255;
GuestAddr g_box_lists[kBoxCharacters];

void prepare_damage_boxes(ShapeRng& rng) {
  namespace dmg = game::dmg_hit_data;
  Cells cells(rng, kRoom, kRoomEnd, 512);
  put_parts(kBank, false);
  std::uniform_real_distribution<float> at(-1.0f, 1.0f);
  for (uint32_t c = 0; c < kBoxCharacters; ++c) {
    const GuestAddr hit = g_box_lists[c] = cells.take();
    const GuestAddr list = kHitList + 0x400 * c;  // 255 words each
    mem_write32(hit + hd::kDamageVolumes, list);
    mem_write8(hit + hd::kDamageCount, static_cast<uint8_t>(kCharacterBoxes));
    for (uint32_t i = 0; i < kCharacterBoxes; ++i) {
      const GuestAddr box = cells.take();
      for (uint32_t k = 0; k < 13; ++k) put_vec(box + dmg::kLocalBox + 16 * k, at(rng), at(rng), at(rng), 1);
      mem_write16(box + dmg::kPart, static_cast<uint16_t>(rng() % kShapeParts));
      mem_write32(list + 4 * i, box);
    }
  }
  empty_caches();
}

void run_damage_boxes() {
  for (const GuestAddr hit : g_box_lists) {
    Ctx& ctx = shape_ctx();
    ctx.set_r32(kA0, kPartTable + game::model_parts::kFirstRecord);
    ctx.set_r32(kA1, hit);
    game::ssTransDmgHitDataL2W(&ctx);
  }
}

// ssHitCheckAttack of an attack's box against kBoxCharacters characters, each struck through its
// whole-body box, whose 255 damage boxes (each in a cell of its own on a part drawn at random,
// switched on) lie just beside the attack's box, none struck: each box's word, part and
// switch looked at and its box tested against the attack's (a callee that takes nothing), at
// 1,000 units a box: 0.16 of the allowance (each test ends at its first axis). With the boxes'
// take gone nothing stood for them, hundreds of times the allowance.
struct AttackedCharacters {
  GuestAddr volume = 0;
  GuestAddr hit[kBoxCharacters] = {};
  GuestAddr request[kBoxCharacters] = {};
};
AttackedCharacters g_attacked;

// An upright box of unit sides from (x, y, z).
void put_unit_box(GuestAddr b, float x, float y, float z) {
  namespace obb = game::hit_obb;
  for (uint32_t k = 0; k < 8; ++k)
    put_vec(b + obb::kCorner + 16 * k, x + static_cast<float>(k & 1), y + static_cast<float>(k >> 1 & 1),
            z + static_cast<float>(k >> 2), 1);
  put_vec(b + obb::kCenter, x + 0.5f, y + 0.5f, z + 0.5f, 1);
  put_vec(b + obb::kAxisX, 1, 0, 0, 0);
  put_vec(b + obb::kAxisY, 0, 1, 0, 0);
  put_vec(b + obb::kAxisZ, 0, 0, 1, 0);
  put_vec(b + obb::kHalfExtent, 0.5f, 0.5f, 0.5f, 0);
}

void prepare_attacked_boxes(ShapeRng& rng) {
  namespace dmg = game::dmg_hit_data;
  namespace ch = game::character;
  Cells cells(rng, kRoom, kRoomEnd, 512);
  put_parts(kBank, false);
  g_attacked.volume = cells.take();
  put_unit_box(g_attacked.volume, 100, 0, 100);
  std::uniform_real_distribution<float> beside(1.05f, 1.5f);
  for (uint32_t c = 0; c < kBoxCharacters; ++c) {
    const GuestAddr hit = g_attacked.hit[c] = cells.take(), body = cells.take(), r = g_attacked.request[c] = cells.take();
    const GuestAddr list = kHitList + 0x400 * c;  // 255 words each
    put_unit_box(body, 100, 0, 100);
    mem_write32(hit + hd::kWholeBodyBox, body);
    mem_write32(hit + hd::kDamageVolumes, list);
    mem_write8(hit + hd::kDamageCount, static_cast<uint8_t>(kCharacterBoxes));
    mem_write16(ch::record(c) + ch::kShapeBank, static_cast<uint16_t>(kBank));
    mem_write16(r + game::attack_request::kTarget, static_cast<uint16_t>(c));
    for (uint32_t i = 0; i < kCharacterBoxes; ++i) {
      const GuestAddr box = cells.take();
      put_unit_box(box + dmg::kWorldBox, 100 + beside(rng), 0, 100);
      mem_write16(box + dmg::kPart, static_cast<uint16_t>(rng() % kShapeParts));
      mem_write32(list + 4 * i, box);
    }
  }
  empty_caches();
}

void run_attacked_boxes() {
  for (uint32_t c = 0; c < kBoxCharacters; ++c) {
    Ctx& ctx = shape_ctx();
    ctx.set_r32(kA0, g_attacked.volume);
    ctx.set_r32(kA1, g_attacked.hit[c]);
    ctx.set_r32(kA2, g_attacked.request[c]);
    ctx.set_r32(kA3, 0);
    ctx.set_r32(kT0, 0);
    game::ssHitCheckAttack(&ctx);
  }
}

// SetSTValueForRefraction over kRefractedObjects objects of the most vertices an object holds
// (255), each object's blocks in cells of their own: each vertex's direction from the eye
// normalised, its inner product with the normal taken (a callee that takes nothing), the bent
// ray brought by the view matrix to the screen and its coordinates written, at 110 units a
// vertex: 0.50-0.62 of the allowance at a load of about 100. With the vertices' take gone
// nothing stood for them, hundreds of times the allowance.
constexpr uint32_t kRefractedObjects = 64;
constexpr uint32_t kRefractedVertices = 255;
constexpr GuestAddr kRefractionView = kRoom - 0x30000, kRefractionEye = kRefractionView + 64;
GuestAddr g_refracted[kRefractedObjects];

void prepare_refraction(ShapeRng& rng) {
  namespace go = game::ga_object;
  Cells cells(rng, kRoom, kRoomEnd, 0x1000);  // a block of 255 quadwords each
  std::uniform_real_distribution<float> at(-1.0f, 1.0f);
  for (uint32_t k = 0; k < 4; ++k) put_vec(kRefractionView + 16 * k, k == 0, k == 1, k == 2, k == 3);
  put_vec(kRefractionEye, 0, 0, -10.0f, 1);
  for (GuestAddr& g : g_refracted) {
    g = cells.take();
    const GuestAddr positions = cells.take(), normals = cells.take(), st = cells.take();
    mem_write32(g + go::kVertexCount, kRefractedVertices);
    mem_write32(g + go::kVertices, positions);
    mem_write32(g + go::kNormals, normals - 16);
    mem_write32(g + go::kTexCoords, st - 16);
    for (uint32_t i = 0; i < kRefractedVertices; ++i) {
      put_vec(positions + 16 * i, at(rng), at(rng), at(rng), 1);
      put_vec(normals + 16 * i, 0, 0, 1, 0);
    }
  }
  empty_caches();
}

void run_refraction() {
  for (const GuestAddr g : g_refracted) {
    Ctx& ctx = shape_ctx();
    ctx.set_r32(kA0, g);
    ctx.set_r32(kA1, kRefractionEye);
    ctx.set_r32(kA2, kRefractionView);
    ctx.set_f(12, 0.5f);
    game::SetSTValueForRefraction(&ctx);
  }
}

// atoff over a text of kNumberDigits digits with its terminator, cold: the dearest number read
// (bench/libc_bench.cpp has atoff at up to 3.4 ns a byte on a loaded machine, 5 units a byte
// taken): 0.20-0.28 of the allowance at a load of about 100. With the read's take gone the
// scan's unit for each 8 bytes stood for it, ten times the allowance.
constexpr GuestAddr kNumberText = 0x00100000;
constexpr uint32_t kNumberDigits = 1u << 20;

void prepare_number_text(ShapeRng& rng) {
  for (uint32_t i = 0; i < kNumberDigits; ++i) mem_write8(kNumberText + i, static_cast<uint8_t>('0' + rng() % 10));
  mem_write8(kNumberText + kNumberDigits, 0);
  empty_caches();
}

void run_number_text() {
  Ctx& ctx = shape_ctx();
  ctx.set_r32(kA0, kNumberText);
  game::atoff(&ctx);
}

}  // namespace

std::vector<DeviceShape> game_walk_shapes_a() {
  return {
      {"game: scene hit polygons brought to the world, scattered", prepare_hit_to_world, run_hit_to_world},
      {"game: moving hit polygons put into the space cells, scattered", prepare_space_cells, run_space_cells},
      {"game: characters' 255 damage boxes brought to the world, scattered", prepare_damage_boxes, run_damage_boxes},
      {"game: characters' 255 damage boxes tested by an attack, scattered", prepare_attacked_boxes,
       run_attacked_boxes},
      {"game: objects of 255 vertices given their refracted screen coordinates, scattered", prepare_refraction,
       run_refraction},
      {"game: a real number read from a text of a million digits", prepare_number_text, run_number_text},
  };
}

}  // namespace gm3::test
