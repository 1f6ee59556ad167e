// More of the game's walks for the device shape sweep (tests/support/game_walk_shapes.h), each
// step a take whose work the call sweep does not judge at its dearest: the character's box
// against a check list of scattered polygons each met (its box test beside the listed object's
// look) and the re-check that narrows its 64 contacts; the check list gathered from cells of new
// polygons, each offer searching the list gathered before it; lines of sight whose every
// candidate's plane is crossed; the reflection, refraction and bump lists of the surface maps,
// their words naming records outside the game's memory or objects scattered with their records
// and parts; the route search over a ladder of groups; characters' boxes built from their most
// collision points; object lists counted whole; polygons entered into every space cell; and the
// alpha fades' distance sources, measures, character views and looks, occluder hits and listed
// parts out of the cache. The call sweep's records are few and hot and its doubles stand in for
// the callees, so only here are those takes judged, by their processor time a unit against the
// calibrating shapes of the same run.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "game/camera/cam_record.h"
#include "game/collision/collision.h"
#include "game/env_effects/env_effects.h"
#include "game/file_loading/objects.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "game/utilities/model_part.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "tests/support/game_walk_shapes.h"
#include "tests/support/guest_vectors.h"
#include "tests/support/route_grids.h"

namespace gm3::test {
namespace {

using namespace walk_shapes;
namespace ho = game::hit_object;
namespace hd = game::hit_data;
namespace obb = game::hit_obb;

// The characters' records (with their scene HitData and slide vectors) in the room's first
// 2 MiB, the polygons in the rest, the check lists above the room.
constexpr GuestAddr kCharacterRoomEnd = kRoom + 0x200000;
constexpr uint32_t kCharacterCell = 2048, kPolygonCell = 512;
constexpr GuestAddr kCheckLists = kRoomEnd;
static_assert(game::character::kBytes <= kCharacterCell && ho::kBytes <= kPolygonCell);

// A moving polygon in the plane y = 1.5 facing up, met by the box of put_box_character: a
// rectangle of half-lengths 10 about (0.5, 1.5, 0.5) that the box overlaps, or a triangle of
// sides 200 long whose sides lie far from the box but whose inside a box edge crosses (its
// sides' tests, then the crossing point and its three corner angles: the dearest test). Its
// corners moved by (0, -0.99, 0), nearly the character's move, so its approach is not tested
// and the move relative to it is short: the re-check's box, set back along that move, still
// meets it at every level.
void put_met_polygon(GuestAddr h, bool triangle) {
  put_vec(h + ho::kWorldNormal, 0, 1, 0, 0);
  mem_write_f32(h + ho::kPlaneDist, 1.5f);
  put_vec(h + ho::kMoveDelta, 0, -0.99f, 0, 0);
  const GuestAddr w = h + ho::kWorldShape;
  if (triangle) {
    const float corners[3][2] = {{-100, -100}, {100, -100}, {0, 100}}, sides[3][2] = {{100, 0}, {-100, 0}, {0, 100}};
    for (uint32_t k = 0; k < 3; ++k) {
      put_vec(h + ho::kWorldVertex + 16 * k, corners[k][0], 1.5f, corners[k][1], 1);
      put_vec(w + ho::kShapeSideCenter + 16 * k, sides[k][0], 1.5f, sides[k][1], 1);
      put_vec(w + ho::kShapeSideDir + 16 * k, 1, 0, 0, 0);
      mem_write_f32(w + ho::kShapeSideHalf + 4 * k, 1.0f);
    }
  } else {
    put_vec(w + ho::kShapeCenter, 0.5f, 1.5f, 0.5f, 1);
    put_vec(w + ho::kShapeAxisU, 1, 0, 0, 0);
    put_vec(w + ho::kShapeAxisV, 0, 0, 1, 0);
    mem_write_f32(w + ho::kShapeHalfU, 10.0f);
    mem_write_f32(w + ho::kShapeHalfV, 10.0f);
  }
  mem_write32(h + ho::kFlags, triangle ? ho::kFlagTriangle : 0);
  mem_write8(h + ho::kKind, static_cast<uint8_t>(ho::kKindMoving));
}

// A character whose box is the unit cube from (0, 1, 0), moving by (0, -1, 0).
void put_box_character(GuestAddr c) {
  const GuestAddr box = c + game::character::kHitObb;
  for (uint32_t k = 0; k < 8; ++k)
    put_vec(box + obb::kCorner + 16 * k, static_cast<float>(k & 1), 1.0f + static_cast<float>(k >> 1 & 1),
            static_cast<float>(k >> 2), 1);
  put_vec(box + obb::kCenter, 0.5f, 1.5f, 0.5f, 1);
  put_vec(box + obb::kAxisX, 1, 0, 0, 0);
  put_vec(box + obb::kAxisY, 0, 1, 0, 0);
  put_vec(box + obb::kAxisZ, 0, 0, 1, 0);
  put_vec(box + obb::kHalfExtent, 0.5f, 0.5f, 0.5f, 0);
}

struct BoxCharacter {
  GuestAddr character = 0, hit = 0, slide = 0;
};
BoxCharacter g_box_character;

// A character with a check list of `polygons` met rectangles.
void prepare_check_list(ShapeRng& rng, uint32_t polygons) {
  Cells records(rng, kRoom, kCharacterRoomEnd, kCharacterCell);
  Cells cells(rng, kCharacterRoomEnd, kRoomEnd, kPolygonCell);
  put_vec(game::ssHitNPos, 0, -1, 0, 1);
  put_vec(game::ssHitBPos, 0, 0, 0, 1);
  const BoxCharacter b{records.take(), records.take(), records.take()};
  put_box_character(b.character);
  for (uint32_t i = 0; i < polygons; ++i) {
    const GuestAddr h = cells.take();
    put_met_polygon(h, false);
    mem_write32(kCheckLists + 4 * i, h);
  }
  mem_write32(b.hit + hd::kCheckList, kCheckLists);
  mem_write32(b.hit + hd::kCheckCount, polygons);
  g_box_character = b;
  empty_caches();
}

void run_check_list() {
  Ctx& ctx = shape_ctx();
  ctx.set_r32(kA0, g_box_character.character);
  ctx.set_r32(kA1, g_box_character.hit);
  ctx.set_r32(kA2, g_box_character.slide);
  ctx.set_r32(kA3, 0);
  game::ssHitCheckAllObject(&ctx);
}

// ssHitCheckAllObject over a check list of kTestedPolygons met rectangles: each looked at and
// box-tested (875 units), the first 64 recorded and narrowed by the re-check (384 tests more):
// 0.40-0.47 of the allowance at a load of about 45 on 15 cores. With the box test's take gone the
// listed object's 115 units stood for both, 2.0-2.5 times the allowance.
constexpr uint32_t kTestedPolygons = 16384;

// ssHitReCheckAllObject for kRecheckedCharacters characters, each narrowing the 64 contacts its
// table holds (the most it holds), each contact a met triangle of its own scattered over memory
// whose move relative to the character is (0, -0.01, 0): at each of its six levels every
// contact is box-tested again with the box set back along that move and met again, 384 tests
// of 760 units a table: 0.29-0.33 of the allowance at a load of about 45. With the re-check's
// take gone nothing stood for them, thousands of times the allowance.
constexpr uint32_t kRecheckedCharacters = 256;
constexpr GuestAddr kContactTables = kCheckLists;  // a table's 3,072 bytes each
struct Recheck {
  GuestAddr character, centre, table;
};
std::vector<Recheck> g_rechecks;

void prepare_rechecks(ShapeRng& rng) {
  namespace hc = game::hit_contact;
  Cells records(rng, kRoom, kCharacterRoomEnd, kCharacterCell);
  Cells cells(rng, kCharacterRoomEnd, kRoomEnd, kPolygonCell);
  g_rechecks.clear();
  for (uint32_t c = 0; c < kRecheckedCharacters; ++c) {
    const Recheck r{records.take(), records.take(), kContactTables + 4096 * c};
    put_box_character(r.character);
    put_vec(r.centre, 0.5f, 1.5f, 0.5f, 1);
    for (uint32_t i = 0; i < hc::kTableEntries; ++i) {
      const GuestAddr h = cells.take(), e = r.table + hc::kBytes * i;
      put_met_polygon(h, true);
      put_vec(e + hc::kSlideVector, 0, 0, 0, 0);
      put_vec(e + hc::kRelativeMove, 0, -0.01f, 0, 0);
      mem_write32(e + hc::kHitObject, h);
      mem_write_f32(e + hc::kApproach, -1.0f);
    }
    g_rechecks.push_back(r);
  }
  empty_caches();
}

void run_rechecks() {
  for (const Recheck& r : g_rechecks) {
    Ctx& ctx = shape_ctx();
    ctx.set_r32(kA0, r.character);
    ctx.set_r32(kA1, r.centre);
    ctx.set_r32(kA2, r.table);
    ctx.set_r32(kA3, game::hit_contact::kTableEntries);
    ctx.set_r32(kT0, 0);
    ctx.set_r32(kT1, 0);
    ctx.set_f(12, -2.0f);
    game::ssHitReCheckAllObject(&ctx);
  }
}

// CheckLOS along each of the grid's first kLosRows rows (eight cells of one unit each), each
// cell's 255 static and 255 dynamic entries (the most an 8-bit count holds) naming rectangles of
// their own, 4,080 candidates a row, each on a switched-on part of the bank's drawn at random: the
// segment of row z, from (0.1, 1, z + 0.5) down to (7.9, -1, z + 0.5), crosses every rectangle's
// plane y = 0 from its front at (4, 0, z + 0.5), outside it, so each is offered (100 units) and
// crossing-tested (its plane, the point and its four corner angles: 600 units). A row's
// polygons are met by its query alone, cold: 0.41 of the allowance at a load of about 60. With
// the crossing's take gone the offer's units stood for the test, 2.2 times the allowance.
constexpr uint32_t kLosRows = 6, kLosCells = 8, kLosEntries = 255, kLosPolygonCell = 448;
constexpr GuestAddr kLosBlocks = kRoomEnd + 0x100000;
constexpr GuestAddr kLosTable = kLosBlocks, kLosHit = kLosBlocks + 0x1000, kLosQueries = kLosBlocks + 0x2000,
                    kLosList = kLosBlocks + 0x10000, kLosArrays = kLosBlocks + 0x40000;  // 512 bytes an array
static_assert(ho::kBytes <= kLosPolygonCell && kLosRows * kLosCells * 2 * kLosEntries * kLosPolygonCell <= kRoomEnd - kRoom);

void put_crossed_rectangle(GuestAddr h, uint16_t part, float x, float z) {
  for (uint32_t k = 0; k < 4; ++k)
    put_vec(h + ho::kWorldVertex + 16 * k, x + (k & 1 ? 0.75f : 0.25f), 0, z + (k & 2 ? 0.75f : 0.25f), 1);
  put_vec(h + ho::kWorldNormal, 0, 1, 0, 0);
  mem_write_f32(h + ho::kPlaneDist, 0);
  mem_write32(h + ho::kFlags, 0);
  mem_write16(h + ho::kPartIndex, part);
  mem_write8(h + ho::kKind, static_cast<uint8_t>(ho::kKindFixed));
}

// The grid's first kLosRows rows of kLosCells cells at kLosHit, each cell's rectangles over the
// cell's middle half (x + 0.25 to x + 0.75, z + 0.25 to z + 0.75) in the plane y = 0.
void put_los_grid(ShapeRng& rng) {
  Cells cells(rng, kRoom, kRoomEnd, kLosPolygonCell);
  put_parts(kBank, false);
  for (uint32_t k = 0; k < hd::kSceneBytes; k += 4) mem_write32(kLosHit + k, 0);
  mem_write_f32(kLosHit + hd::kCellSizeX, 1.0f);
  mem_write_f32(kLosHit + hd::kCellSizeZ, 1.0f);
  uint32_t n = 0;
  for (uint32_t z = 0; z < kLosRows; ++z) {
    for (uint32_t x = 0; x < kLosCells; ++x) {
      const uint32_t c = game::space_cells::kColumns * z + x;
      for (uint32_t half = 0; half < 2; ++half) {
        const GuestAddr array = kLosArrays + 512 * (2 * c + half);
        mem_write32(kLosHit + (half ? hd::kDynamicCell : hd::kStaticCell) + 4 * c, array);
        mem_write8(kLosHit + (half ? hd::kDynamicCellCount : hd::kStaticCellCount) + c, static_cast<uint8_t>(kLosEntries));
        for (uint32_t j = 0; j < kLosEntries; ++j, ++n) {
          const GuestAddr h = cells.take();
          put_crossed_rectangle(h, static_cast<uint16_t>(rng() % kShapeParts), static_cast<float>(x), static_cast<float>(z));
          mem_write32(kLosList + 4 * n, h);
          mem_write16(array + 2 * j, static_cast<uint16_t>(n));
        }
      }
    }
  }
  mem_write32(kLosList + 4 * n, 0);
  mem_write32(kLosHit + hd::kObjectList, kLosList);
}

void prepare_line_of_sight(ShapeRng& rng) {
  put_los_grid(rng);
  game::All_table_TBL.set(kBank, kLosTable);
  mem_write32(kLosTable + game::bank_table::kHitData, kLosHit);
  for (uint32_t z = 0; z < kLosRows; ++z) {
    const GuestAddr q = kLosQueries + 64 * z;
    put_vec(q + game::los_query::kStart, 0.1f, 1.0f, static_cast<float>(z) + 0.5f, 1);
    put_vec(q + game::los_query::kEnd, 7.9f, -1.0f, static_cast<float>(z) + 0.5f, 1);
  }
  empty_caches();
}

void run_line_of_sight() {
  for (uint32_t z = 0; z < kLosRows; ++z) {
    Ctx& ctx = shape_ctx();
    ctx.set_r32(kA0, kBank);
    ctx.set_r32(kA1, kLosQueries + 64 * z);
    game::CheckLOS(&ctx);
  }
}

// ssAddHitDataToCheckList for a box over kGatherCells cells, each cell's 255 static and 255
// dynamic entries (an 8-bit count's most) naming polygons of their own scattered over memory,
// each on a switched-on part drawn at random: every offer is new, so each searches the whole
// check list gathered before it (its words read through a host pointer, which counts no access:
// only the time judges it), ten words a unit past the offer's 70. The share ends the gathering
// past about 20,000 offers: 0.50 of the allowance at a load of about 65. With the search's take
// gone the offer's units stood for a search of thousands of words, 7.9 times the allowance.
constexpr uint32_t kGatherCells = 48, kGatherEntries = 255;
constexpr GuestAddr kGatherBlocks = kRoomEnd + 0x100000;
constexpr GuestAddr kGatherCharacter = kGatherBlocks, kGatherHit = kGatherBlocks + 0x1000,
                    kGatherList = kGatherBlocks + 0x10000, kGatherCheck = kGatherBlocks + 0x30000,
                    kGatherArrays = kGatherBlocks + 0x50000;  // 512 bytes an array
static_assert(kGatherCells * 2 * kGatherEntries * kLosPolygonCell <= kRoomEnd - kRoom);

void prepare_gathering(ShapeRng& rng) {
  Cells cells(rng, kRoom, kRoomEnd, kLosPolygonCell);
  put_parts(kBank, false);
  for (uint32_t k = 0; k < hd::kSceneBytes; k += 4) mem_write32(kGatherHit + k, 0);
  for (uint32_t k = 0; k < game::character::kBytes; k += 4) mem_write32(kGatherCharacter + k, 0);
  const GuestAddr box = kGatherCharacter + game::character::kHitObb;
  uint32_t n = 0;
  for (uint32_t c = 0; c < kGatherCells; ++c) {
    mem_write8(box + obb::kCellList + c, static_cast<uint8_t>(c));
    for (uint32_t half = 0; half < 2; ++half) {
      const GuestAddr array = kGatherArrays + 512 * (2 * c + half);
      mem_write32(kGatherHit + (half ? hd::kDynamicCell : hd::kStaticCell) + 4 * c, array);
      mem_write8(kGatherHit + (half ? hd::kDynamicCellCount : hd::kStaticCellCount) + c, static_cast<uint8_t>(kGatherEntries));
      for (uint32_t j = 0; j < kGatherEntries; ++j, ++n) {
        const GuestAddr h = cells.take();
        put_crossed_rectangle(h, static_cast<uint16_t>(rng() % kShapeParts), 0, 0);
        mem_write32(kGatherList + 4 * n, h);
        mem_write16(array + 2 * j, static_cast<uint16_t>(n));
      }
    }
  }
  mem_write8(box + obb::kCellCount, static_cast<uint8_t>(kGatherCells));
  mem_write32(kGatherList + 4 * n, 0);
  mem_write32(kGatherHit + hd::kObjectList, kGatherList);
  mem_write32(kGatherHit + hd::kCheckList, kGatherCheck);
  mem_write32(kGatherHit + hd::kCheckCount, 0);
  empty_caches();
}

void run_gathering() {
  Ctx& ctx = shape_ctx();
  ctx.set_r32(kA0, kGatherCharacter);
  ctx.set_r32(kA1, kPartTable + game::model_parts::kFirstRecord);
  ctx.set_r32(kA2, kGatherHit);
  ctx.set_r32(kA3, 1);
  game::ssAddHitDataToCheckList(&ctx);
}

// ReflectMapUpdate over a drawn scene bank whose reflection list holds kOutsideWords words, each
// naming a record outside the game's memory: each word read and its record found absent and
// passed over (said once), which only the word's own units pay for (the record's look and the
// report's test beside the read): 0.41-0.44 of the allowance at a load of about 65 (0.77-0.84 at
// the 3 units a word took before). With the word's
// take gone nothing stood for them, thousands of times the allowance. The records' addresses
// stay below 0x80000000, where the RAM's mirror starts.
constexpr uint32_t kOutsideWords = 1u << 21;
constexpr GuestAddr kReflectTable = kRoomEnd + 0x100000, kReflectList = kRoom, kOutside = 0x7F000000;

// The shapes' bank drawn, a scene's row, one row long.
void drawn_scene_row() {
  const GuestAddr row = game::bank_info_row(static_cast<int32_t>(kBank));
  mem_write32(row + game::kBankState, 1);
  mem_write32(row + game::kBankRows, 1);
  mem_write32(row + game::kBankKind, static_cast<uint32_t>(game::kBankKindScene));
  mem_write32(row + game::kBankDrawn, 1);
}

void prepare_outside_reflections(ShapeRng&) {
  drawn_scene_row();
  put_parts(kBank, false);
  game::All_table_TBL.set(kBank, kReflectTable);
  mem_write32(kReflectTable + game::bank_table::kReflections, kReflectList);
  for (uint32_t i = 0; i < kOutsideWords; ++i) mem_write32(kReflectList + 4 * i, kOutside + 4 * i);
  mem_write32(kReflectList + 4 * kOutsideWords, 0);
  empty_caches();
}

void run_outside_reflections() { game::ReflectMapUpdate(&shape_ctx()); }

// tiRefractionMapUpdate over a drawn scene bank whose refraction list names kRefractingObjects
// objects, each with its draw record in cells of their own scattered over memory and each of a
// switched-on part drawn at random of the bank's: each word read and looked up among the objects
// met (12 units), then each object's part found switched on, its part's matrix inverted, the eye
// carried into its space and its draw record found to hold no vertex (590 units), which only the
// object's own units pay for: 0.41-0.50 of the allowance at a load of about 65 (at the 180 units
// an object took before, measured hot, 1.34). With the object's take gone the word's units stood
// for it, 17 times the allowance.
constexpr uint32_t kRefractingObjects = 20000;
constexpr GuestAddr kSurfaceTable = kRoomEnd + 0x100000, kSurfaceList = kRoomEnd + 0x110000;

void prepare_refracting_objects(ShapeRng& rng) {
  namespace qo = game::qel_ps2_object;
  namespace go = game::ga_object;
  Cells cells(rng);
  drawn_scene_row();
  put_parts(kBank, false);
  game::All_table_TBL.set(kBank, kSurfaceTable);
  mem_write32(kSurfaceTable + game::bank_table::kObjectList2, kSurfaceList);
  for (uint32_t i = 0; i < kRefractingObjects; ++i) {
    const GuestAddr o = cells.take(), g = cells.take();
    mem_write32(o + qo::kDrawRecord, g);
    mem_write32(o + qo::kPartNumber, static_cast<uint32_t>(rng() % kShapeParts));
    mem_write32(g + go::kVertexCount, 0);
    for (uint32_t block : {go::kVertices, go::kNormals, go::kTexCoords}) mem_write32(g + block, g);
    mem_write32(kSurfaceList + 4 * i, o);
  }
  mem_write32(kSurfaceList + 4 * kRefractingObjects, 0);
  empty_caches();
}

void run_refracting_objects() { game::tiRefractionMapUpdate(&shape_ctx()); }

// tiBumpSTValueUpdate over a drawn scene bank whose bump list names kBumpedObjects entries of its
// first object list in a shuffled order, each object, its draw record and its texture buffer's
// record in cells of their own scattered over memory, each of a switched-on part drawn at random
// of the bank's: each entry read and marked met (3 units), then each object's part found
// switched on, its reference point read, its direction to it made a unit and its texture
// offsets written (250 units), which only the object's own units pay for: 0.40-0.62 of the
// allowance at a load of about 65 (at the 35 units an object took before, measured hot, 2.3).
// With the object's take gone the entry's units stood for it, 35 times the allowance.
constexpr uint32_t kBumpedObjects = 16000;
constexpr GuestAddr kBumpObjects = kRoomEnd + 0x200000, kBumpReference = kRoomEnd + 0x300000;

void prepare_bumped_objects(ShapeRng& rng) {
  namespace qo = game::qel_ps2_object;
  namespace go = game::ga_object;
  namespace tb = game::tbuffer_record;
  Cells cells(rng, kRoom, kRoomEnd, 128);
  drawn_scene_row();
  put_parts(kBank, false);
  for (uint32_t n = 0; n < kShapeParts; ++n) {
    const GuestAddr part = game::model_parts::record(kPartTable, n);
    mem_write32(part + game::model_part::kDrawWord, kBumpReference);
    mem_write16(part + game::model_part::kBumpHeight, 10);
    put_vec(part + game::model_part::kWorldPos, 1, 2, 3, 1);
  }
  put_vec(kBumpReference + game::kBumpReferencePoint, 0, 0, 0, 1);
  game::All_table_TBL.set(kBank, kSurfaceTable);
  mem_write32(kSurfaceTable + game::bank_table::kObjectList0, kBumpObjects);
  mem_write32(kSurfaceTable + game::bank_table::kBumpIndexes, kSurfaceList);
  std::vector<uint16_t> order(kBumpedObjects);
  std::iota(order.begin(), order.end(), uint16_t{0});
  std::shuffle(order.begin(), order.end(), rng);
  for (uint32_t i = 0; i < kBumpedObjects; ++i) {
    const GuestAddr o = cells.take(), g = cells.take(), tex = cells.take();
    mem_write32(o + qo::kDrawRecord, g);
    mem_write32(o + qo::kTexBufferParams, tex);
    mem_write32(o + qo::kPartNumber, static_cast<uint32_t>(rng() % kShapeParts));
    mem_write32(tex + tb::kClampMinU, 64);
    mem_write32(tex + tb::kClampMinV, 64);
    mem_write32(kBumpObjects + 4 * i, o);
    mem_write16(kSurfaceList + 2 * i, order[i]);
  }
  mem_write16(kSurfaceList + 2 * kBumpedObjects, 0xFFFF);
  empty_caches();
}

void run_bumped_objects() { game::tiBumpSTValueUpdate(&shape_ctx()); }

// ssAI_GrpRouteSearch from group 37 to group 149 of a ladder of 2 x 150 groups, a pair of a
// scene's shapes whose search takes millions of steps (cut where the share is spent): each
// neighbour entry examined (10 units) and, for one not on the path, the cost of leaving the
// group towards it read from the group's matrix, added and compared and the neighbour's route
// written (220 units, which pay for a cold matrix and list besides: here they are hot). The
// groups' records are an array by their format, their matrices and neighbour lists met again
// and again: the search's work is its steps, not misses. 0.11-0.12 of the allowance at a load
// of about 70; with the crossing's take gone the entry's units stood for it, 0.94 (the scattered
// corridor of game_walk_shapes_ai.cpp is the one that finds that).
constexpr int32_t kRouteBank = 12;
const test::RouteGridLayout kRouteAt{kRouteBank, 0x00500000, 0x00500400, 0x00510000, 0x00800000,
                                     0x00900000, 0x00B10000, 0x00C00000, 0x00591000, 0x00591010};
constexpr uint32_t kLadderRows = 2, kLadderColumns = 150;
constexpr int32_t kLadderFrom = 37, kLadderTo = 149;

void prepare_route_ladder(ShapeRng&) {
  test::build_route_grid(kRouteAt, kLadderRows, kLadderColumns, 100, kLadderFrom, kLadderTo);
  empty_caches();
}

void run_route_ladder() {
  call_game_args(&shape_ctx(), game::ssAI_GrpRouteSearch, kRouteAt.start_point, kRouteAt.target_point, 100 + kLadderFrom,
                 100 + kLadderTo, kRouteBank);
}

// ssMakeCharOBB for kBoxedCharacters characters, each record, its HitData and its angle words in
// cells of their own, its 255 world collision points (the most its 8-bit count holds) in a block
// of their own, all scattered over memory; each character steps (0, -1, 0) with both its angles
// to be chosen, the box's dearest frame (its heading and slope found, both turns made and
// multiplied): the 256 points' units (25 each) pay for the frame and the points' extent, 0.39-0.45
// of the allowance at a load of about 56 on 15 cores. With the points' take gone nothing stood
// for them, over a thousand times the allowance.
constexpr uint32_t kBoxedCharacters = 512, kBoxPoints = 255, kPointBlock = 4096;

struct BoxBuild {
  GuestAddr character, hit, yaw, pitch;
};
std::vector<BoxBuild> g_box_builds;

void prepare_box_builds(ShapeRng& rng) {
  Cells records(rng, kRoom, kCharacterRoomEnd, kCharacterCell);
  Cells blocks(rng, kCharacterRoomEnd, kRoomEnd, kPointBlock);
  put_vec(game::ssHitNPos, 0, -1, 0, 1);
  put_vec(game::ssHitBPos, 0, 0, 0, 1);
  std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
  g_box_builds.clear();
  for (uint32_t c = 0; c < kBoxedCharacters; ++c) {
    const GuestAddr hit = records.take(), points = blocks.take();
    const BoxBuild b{records.take(), hit, hit + 64, hit + 68};
    mem_write8(hit + hd::kColCount, static_cast<uint8_t>(kBoxPoints));
    mem_write32(hit + hd::kColWorld, points);
    for (uint32_t i = 0; i < kBoxPoints; ++i)
      put_vec(points + 16 * i, coordinate(rng), coordinate(rng), coordinate(rng), 1);
    mem_write32(b.yaw, 0xFFFFFFFFu);
    mem_write32(b.pitch, 0xFFFFFFFFu);
    g_box_builds.push_back(b);
  }
  empty_caches();
}

void run_box_builds() {
  for (const BoxBuild& b : g_box_builds) {
    Ctx& ctx = shape_ctx();
    ctx.set_r32(kA0, b.character);
    ctx.set_r32(kA1, b.hit);
    ctx.set_r32(kA2, 1);
    ctx.set_r32(kA3, b.yaw);
    ctx.set_r32(kT0, b.pitch);
    game::ssMakeCharOBB(&ctx);
  }
}

// ssAddHitDataToCheckList for kCountedLists characters whose boxes lie in no cell, each over a
// scene HitData of its own whose object list holds 65,536 polygons' words (all a cell's 16-bit
// index can name) in a block of its own: each call counts its list, cold, a piece at a time
// through a host pointer (one unit for three words), and offers nothing: 0.26-0.32 of the allowance
// at a load of about 56. With the count's take gone nothing stood for it, 76-91 times the allowance.
constexpr uint32_t kCountedLists = 16, kListWords = game::kHitWalkLimit;
constexpr GuestAddr kCountedBlocks = kRoomEnd + 0x100000;  // the characters', hit data and check lists
std::vector<BoxCharacter> g_counted;

void prepare_counted_lists(ShapeRng& rng) {
  Cells blocks(rng, kRoom, kRoomEnd, 4 * (kListWords + 1024));
  g_counted.clear();
  for (uint32_t c = 0; c < kCountedLists; ++c) {
    const GuestAddr at = kCountedBlocks + 0x4000 * c, character = at, hit = at + 0x800, check = at + 0x1000;
    for (uint32_t k = 0; k < game::character::kBytes; k += 4) mem_write32(character + k, 0);
    for (uint32_t k = 0; k < hd::kSceneBytes; k += 4) mem_write32(hit + k, 0);
    const GuestAddr list = blocks.take();
    for (uint32_t i = 0; i < kListWords; ++i) mem_write32(list + 4 * i, kRoom + 4 * i);
    mem_write32(hit + hd::kObjectList, list);
    mem_write32(hit + hd::kCheckList, check);
    g_counted.push_back({character, hit, 0});
  }
  put_parts(kBank, false);
  empty_caches();
}

void run_counted_lists() {
  for (const BoxCharacter& b : g_counted) {
    Ctx& ctx = shape_ctx();
    ctx.set_r32(kA0, b.character);
    ctx.set_r32(kA1, kPartTable + game::model_parts::kFirstRecord);
    ctx.set_r32(kA2, b.hit);
    ctx.set_r32(kA3, 1);
    game::ssAddHitDataToCheckList(&ctx);
  }
}

// ssDivideHitDataToSpaceCell over kSpanningPolygons moving polygons whose corners span the whole
// grid, (0.25, 0.25) to (7.75, 7.75) over its 8 x 8 cells of one unit, each in a cell of its own
// scattered over memory, each cell's entry array in one of its own: each word looked at (75
// units), then the polygon placed (its four corners read, its cells found: 230) and entered into
// all 64 cells (10 each), as many polygons as a cell holds (254): 0.41-0.43 of the allowance at a
// load of about 52. With the placing's take gone the word's 75 units stood for it, 4.7-5.2 times
// the allowance.
constexpr uint32_t kSpanningPolygons = 254, kSpanCell = 1024;
constexpr GuestAddr kSpanList = kRoomEnd + 0x100000;
GuestAddr g_span_hit = 0;

void prepare_spanning_polygons(ShapeRng& rng) {
  Cells cells(rng, kRoom, kRoomEnd, kSpanCell);
  put_parts(kBank, false);
  const GuestAddr hit = cells.take();
  mem_write_f32(hit + hd::kCellSizeX, 1.0f);
  mem_write_f32(hit + hd::kCellSizeZ, 1.0f);
  for (uint32_t c = 0; c < game::space_cells::kCells; ++c) mem_write32(hit + hd::kDynamicCell + 4 * c, cells.take());
  for (uint32_t i = 0; i < kSpanningPolygons; ++i) {
    const GuestAddr h = cells.take();
    put_moving_triangle(h, static_cast<uint16_t>(rng() % kShapeParts));
    for (uint32_t k = 0; k < 4; ++k) put_vec(h + ho::kWorldVertex + 16 * k, k & 1 ? 7.75f : 0.25f, 0, k & 2 ? 7.75f : 0.25f, 1);
    mem_write32(kSpanList + 4 * i, h);
  }
  mem_write32(kSpanList + 4 * kSpanningPolygons, 0);
  mem_write32(hit + hd::kObjectList, kSpanList);
  g_span_hit = hit;
  empty_caches();
}

void run_spanning_polygons() {
  Ctx& ctx = shape_ctx();
  ctx.set_r32(kA0, kPartTable + game::model_parts::kFirstRecord);
  ctx.set_r32(kA1, g_span_hit);
  game::ssDivideHitDataToSpaceCell(&ctx);
}

// The alpha fades' lists of the shapes' bank: entries of `bytes` each at kFadeEntries, each fading
// part 0 of the bank's parts with `flags` at +16 and `word` at `word_at`, ended by -1; the bank's
// colour table gives part 0 an alpha of 1.0.
constexpr GuestAddr kFadeTable = kRoomEnd + 0x180000, kFadeColours = kFadeTable + 0x1000,
                    kFadeNumbers = kFadeTable + 0x2000, kFadeEntries = kRoomEnd + 0x200000;
constexpr uint32_t kFadeFlags = 16, kDistanceBytes = 40, kDistancePartSources = 28, kAngleBytes = 36;
constexpr uint32_t kFadeFromCamera = 0x1, kFadeFromParts = 0x4, kFadeFromCharacters = 0x2;

void fade_entries(uint32_t list_word, uint32_t entries, uint32_t bytes, uint32_t flags, uint32_t word_at, GuestAddr word) {
  game::All_table_TBL.set(kBank, kFadeTable);
  for (uint32_t k = 0; k < 0x100; k += 4) mem_write32(kFadeTable + k, 0);
  mem_write32(kFadeTable + list_word, kFadeEntries);
  mem_write32(kFadeTable + game::bank_table::kPartColours, kFadeColours);
  put_vec(kFadeColours, 1, 1, 1, 1);
  for (uint32_t i = 0; i < entries; ++i) {
    const GuestAddr e = kFadeEntries + bytes * i;
    for (uint32_t k = 0; k < bytes; k += 4) mem_write32(e + k, 0);
    mem_write32(e + kFadeFlags, flags);
    if (word_at != 0) mem_write32(e + word_at, word);
  }
  mem_write32(kFadeEntries + bytes * entries, 0xFFFFFFFFu);
}

// DistanceAttenuationUpdate over kDistanceEntries entries whose sources are one list of the bank's
// 3,000 switched-on parts in a shuffled order, with no reference: the list read and its parts
// found once for the update, then each entry's each source copied from its part and its target
// step called (23 units past the source's own 3), which only the source's own units pay for:
// 0.28-0.33 of the allowance at a load of about 56. With the source's take gone its 3 units stood
// for the step, 2.1-2.3 times the allowance.
constexpr uint32_t kDistanceEntries = 64;

void prepare_distance_sources(ShapeRng& rng) {
  put_parts(kBank, false);
  std::vector<uint32_t> order(kShapeParts);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), rng);
  for (uint32_t i = 0; i < kShapeParts; ++i) mem_write32(kFadeNumbers + 4 * i, order[i]);
  mem_write32(kFadeNumbers + 4 * kShapeParts, 0xFFFFFFFFu);
  fade_entries(game::bank_table::kDistanceFades, kDistanceEntries, kDistanceBytes, kFadeFromParts, kDistancePartSources,
               kFadeNumbers);
  empty_caches();
}

void run_distance_sources() { call_game_args(&shape_ctx(), game::DistanceAttenuationUpdate, kBank, 0); }

// AngleAttenuationUpdate over kAngleEntries entries viewed by every character (no viewer list),
// each of the 35 characters taking part or none: each character looked at (2 units) and, when
// it takes part, viewed (its position, its turn's matrix and its target step with no reference: 22
// units more), which only the look's and the view's own units pay for: 0.44-0.53 of the allowance
// viewed, 0.54-0.64 looked at, at a load of about 56. With the view's take gone the look's 2 units
// stood for it, 4.8-4.9 times the allowance; with the look's gone the entry's 8 units stood for its
// 35 looks, 6.4-7.0 times.
constexpr uint32_t kAngleEntries = 20000;

void prepare_angle_characters(ShapeRng& rng, bool taking_part) {
  namespace ch = game::character;
  put_parts(kBank, false);
  for (uint32_t n = 0; n < ch::kCount; ++n) {
    mem_write32(ch::record(n) + ch::kCharFlags, taking_part ? 0xC0000000u : 0);
    put_vec(ch::record(n) + ch::kPrevPos, static_cast<float>(n), 0, 1, 1);
    mem_write32(ch::record(n) + ch::kPrevFacing, static_cast<uint32_t>(rng() & 0xFFFF));
  }
  fade_entries(game::bank_table::kAngleFades, kAngleEntries, kAngleBytes, kFadeFromCharacters, 0, 0);
  empty_caches();
}

void run_angle_characters() { call_game_args(&shape_ctx(), game::AngleAttenuationUpdate, kBank, 0); }

// DistanceAttenuationUpdate or AngleAttenuationUpdate over kMeasuredEntries entries at the
// camera whose references are one list of the bank's 3,000 switched-on parts in a shuffled order,
// each part's position its own: the list read and its parts found once for the update, then each
// entry's each reference measured (the distance, or the angle from the camera's view: its way
// made a unit, its inner product with the view's direction and its arc cosine: 60 units a
// distance, 85 an angle), which only the measure's own units pay for: 0.27-0.31 of the allowance
// a distance, 0.55-0.60 an angle (0.79-0.84 at the 60 units an angle took before) at a load of
// about 48. With the measure's take gone nothing stood for it, 13-14 and 38-40 times the allowance.
constexpr uint32_t kMeasuredEntries = 64, kDistancePartRefs = 36, kAnglePartRefs = 32;
constexpr uint32_t kFadeAtCamera = 0x1, kFadeToListedParts = 0x20000;

void prepare_measured_references(ShapeRng& rng, bool angle) {
  put_parts(kBank, false);
  std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
  for (uint32_t n = 0; n < kShapeParts; ++n)
    put_vec(game::model_parts::record(kPartTable, n) + game::model_part::kWorldPos, coordinate(rng), coordinate(rng),
            coordinate(rng), 1);
  const GuestAddr view = game::Cam.addr(game::cam_record::kSceneCamera) + game::cam_record::kMatView;
  for (uint32_t i = 0; i < 4; ++i) put_vec(view + 16 * i, i == 0, i == 1, i == 2, i == 3);
  std::vector<uint32_t> order(kShapeParts);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), rng);
  for (uint32_t i = 0; i < kShapeParts; ++i) mem_write32(kFadeNumbers + 4 * i, order[i]);
  mem_write32(kFadeNumbers + 4 * kShapeParts, 0xFFFFFFFFu);
  if (angle)
    fade_entries(game::bank_table::kAngleFades, kMeasuredEntries, kAngleBytes, kFadeAtCamera | kFadeToListedParts,
                 kAnglePartRefs, kFadeNumbers);
  else
    fade_entries(game::bank_table::kDistanceFades, kMeasuredEntries, kDistanceBytes, kFadeAtCamera | kFadeToListedParts,
                 kDistancePartRefs, kFadeNumbers);
  empty_caches();
}

void run_measured_distances() { call_game_args(&shape_ctx(), game::DistanceAttenuationUpdate, kBank, 0); }

// LosHitFadeUpdate over entries of occluder queries, one for each cell of the line-of-sight grid,
// each from a part of its own at (x + 0.1, 1, z + 0.5) to another at (x + 0.9, -1, z + 0.5): the
// segment meets each of the cell's 510 rectangles from its front at (x + 0.5, 0, z + 0.5), inside
// it, so the query offers them (100 units each) and tests them (600 each) until it holds 255 hits,
// then each hit's record is read for its part (20 units) and the entry's occluder list (empty:
// its end mark, 3) walked for it: 0.28-0.36 of the allowance at a load of about 60. The hits take
// 2.4 % of the units: with their take gone the crossings that found them stand for them, 0.27-0.28.
constexpr uint32_t kLosFadeBytes = 40, kLosFadeOccluders = 16, kLosFadePartSources = 28, kLosFadePartRefs = 36;
constexpr uint32_t kFadeToParts = 0x20000, kFadeOccluders = 0x80000000u;

void prepare_occluder_queries(ShapeRng& rng) {
  put_los_grid(rng);
  constexpr uint32_t entries = kLosRows * kLosCells;
  fade_entries(game::bank_table::kLosFades, entries, kLosFadeBytes, 0, 0, 0);
  mem_write32(kFadeTable + game::bank_table::kHitData, kLosHit);
  const GuestAddr no_occluder = kFadeNumbers;
  mem_write32(no_occluder, 0xFFFFFFFFu);
  for (uint32_t c = 0; c < entries; ++c) {
    const float x = static_cast<float>(c % kLosCells), z = static_cast<float>(c / kLosCells);
    const uint32_t from = 1 + 2 * c, to = from + 1;
    put_vec(game::model_parts::record(kPartTable, from) + game::model_part::kWorldPos, x + 0.1f, 1, z + 0.5f, 1);
    put_vec(game::model_parts::record(kPartTable, to) + game::model_part::kWorldPos, x + 0.9f, -1, z + 0.5f, 1);
    const GuestAddr lists = kFadeNumbers + 16 * (c + 1), e = kFadeEntries + kLosFadeBytes * c;
    mem_write32(lists, from);
    mem_write32(lists + 4, 0xFFFFFFFFu);
    mem_write32(lists + 8, to);
    mem_write32(lists + 12, 0xFFFFFFFFu);
    mem_write32(e + 12, kFadeFromParts | kFadeToParts | kFadeOccluders);
    mem_write32(e + kLosFadeOccluders, no_occluder);
    mem_write32(e + kLosFadePartSources, lists);
    mem_write32(e + kLosFadePartRefs, lists + 8);
  }
  empty_caches();
}

void run_occluder_queries() { call_game_args(&shape_ctx(), game::LosHitFadeUpdate, kBank, 0); }

// LosHitFadeUpdate over kNamedLineEntries entries at the camera, each with a list of kNamedLines
// character references naming the 35 characters in turn, all taking part, their shape bank's part
// table holding the named part first, every bank row from 6 on drawn but none a scene's: each item
// read (7 units), its part found (25, and 8 for the record the search reads) and the line to it
// tested (110), the 80 bank rows walked for a drawn scene bank and each drawn row's kind and length
// read (9 a row): 0.21-0.22 of the allowance at a load of about 70 (1.15-1.18 when the line's 110
// units stood for every row). With the rows' take gone, 1.11-1.14 times the allowance.
constexpr uint32_t kNamedLineEntries = 256, kNamedLines = 512, kNamedItemBytes = 16, kLosFadeCharRefs = 32;
constexpr uint32_t kFadeToCharacters = 0x10000, kNamedShapeBank = kBank + 1;
constexpr uint64_t kNamedKey = 0x5EA5C0DE00000001ull;
constexpr GuestAddr kNamedTable = kFadeTable + 0x800, kNamedParts = kRoomEnd + 0x300000;

void prepare_named_lines(ShapeRng&) {
  namespace ch = game::character;
  put_parts(kBank, false);
  for (uint32_t n = 0; n < ch::kCount; ++n) {
    mem_write32(ch::record(n) + ch::kCharFlags, 0xC0000000u);
    mem_write16(ch::record(n) + ch::kShapeBank, static_cast<uint16_t>(kNamedShapeBank));
  }
  for (uint32_t c = 6; c < game::kBankCount; ++c) {
    const GuestAddr row = game::bank_info_row(static_cast<int32_t>(c));
    mem_write32(row + game::kBankState, 1);
    mem_write32(row + game::kBankRows, 1);
    mem_write32(row + game::kBankKind, 2);  // a shape bank's
    mem_write32(row + game::kBankDrawn, 1);
  }
  game::All_table_TBL.set(kNamedShapeBank, kNamedTable);
  mem_write32(kNamedTable + game::bank_table::kModelParts, kNamedParts);
  for (uint32_t k = 0; k < game::model_parts::kFirstRecord; k += 4) mem_write32(kNamedParts + k, 0);
  mem_write16(kNamedParts + game::model_parts::kPartCount, 1);
  mem_write64(game::model_parts::record(kNamedParts, 0) + game::kPartKey, kNamedKey);
  put_vec(game::model_parts::record(kNamedParts, 0) + game::model_part::kWorldPos, 1, 2, 3, 1);
  for (uint32_t i = 0; i < kNamedLines; ++i) {
    const GuestAddr item = kFadeNumbers + kNamedItemBytes * i;
    mem_write32(item, i % ch::kCount);
    mem_write64(item + 8, kNamedKey);
  }
  mem_write32(kFadeNumbers + kNamedItemBytes * kNamedLines, 0xFFFFFFFFu);
  fade_entries(game::bank_table::kLosFades, kNamedLineEntries, kLosFadeBytes, 0, kLosFadeCharRefs, kFadeNumbers);
  for (uint32_t i = 0; i < kNamedLineEntries; ++i)
    mem_write32(kFadeEntries + kLosFadeBytes * i + 12, kFadeFromCamera | kFadeToCharacters);
  empty_caches();
}

// LosHitFadeUpdate over kColdListEntries entries at the camera whose references are one list of
// every part of a table of kColdParts (14.7 MiB) in a shuffled order, all switched off but the
// faded one: each word read and its part found in the table and its enable bit tested, out of the
// caches (65 units past the word's 3), which only the part's own units pay for: 0.38-0.53 of the
// allowance at a load of about 50 (1.6-2.5 at the 9 units a part took before). With the part's
// take gone the word's 3 units stood for it, 6.1-6.9 times the allowance.
constexpr uint32_t kColdParts = 16384, kColdListEntries = 1;
constexpr GuestAddr kColdTable = 0x00100000;
static_assert(game::model_parts::kFirstRecord + game::model_parts::kRecordBytes * kColdParts <= kRoomEnd - kColdTable);

void prepare_cold_part_list(ShapeRng& rng) {
  game::pModelPartsHeader.set(kBank, kColdTable);
  mem_write16(kColdTable + game::model_parts::kPartCount, static_cast<uint16_t>(kColdParts));
  for (uint32_t n = 0; n < kColdParts; ++n)
    mem_write32(game::model_parts::record(kColdTable, n) + game::model_part::kFlags, n == 0 ? 0 : game::model_part::kOffBit);
  std::vector<uint32_t> order(kColdParts);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), rng);
  for (uint32_t i = 0; i < kColdParts; ++i) mem_write32(kFadeNumbers + 4 * i, order[i]);
  mem_write32(kFadeNumbers + 4 * kColdParts, 0xFFFFFFFFu);
  fade_entries(game::bank_table::kLosFades, kColdListEntries, kLosFadeBytes, 0, kLosFadePartRefs, kFadeNumbers);
  for (uint32_t i = 0; i < kColdListEntries; ++i) mem_write32(kFadeEntries + kLosFadeBytes * i + 12, kFadeFromCamera | kFadeToParts);
  empty_caches();
}

}  // namespace

std::vector<DeviceShape> game_walk_shapes_al() {
  return {
      {"game: a box tested against a check list of met polygons, scattered",
       [](ShapeRng& rng) { prepare_check_list(rng, kTestedPolygons); }, run_check_list},
      {"game: characters' 64 contacts narrowed by the re-check, scattered", prepare_rechecks, run_rechecks},
      {"game: a check list gathered from 48 cells of new polygons, scattered", prepare_gathering, run_gathering},
      {"game: a reflection list of words naming no record of the game's memory", prepare_outside_reflections,
       run_outside_reflections},
      {"game: refracting objects of no vertex, scattered", prepare_refracting_objects, run_refracting_objects},
      {"game: bump-mapped objects given their offsets, scattered", prepare_bumped_objects, run_bumped_objects},
      {"game: a route searched over a ladder of 2 x 150 groups", prepare_route_ladder, run_route_ladder},
      {"game: lines of sight crossing 4,080 scattered polygons' planes each", prepare_line_of_sight, run_line_of_sight},
      {"game: characters' boxes built from 255 scattered collision points each", prepare_box_builds, run_box_builds},
      {"game: check lists of boxes in no cell over object lists of 65,536 words", prepare_counted_lists,
       run_counted_lists},
      {"game: moving polygons spanning all 64 space cells, scattered", prepare_spanning_polygons, run_spanning_polygons},
      {"game: distance fade sources of a shuffled part list, no reference", prepare_distance_sources,
       run_distance_sources},
      {"game: angle fades viewed by every character taking part",
       [](ShapeRng& rng) { prepare_angle_characters(rng, true); }, run_angle_characters},
      {"game: line-of-sight fades whose occluder queries meet 255 scattered polygons each", prepare_occluder_queries,
       run_occluder_queries},
      {"game: line-of-sight fades' references of every part of a table of 16,384, out of the caches",
       prepare_cold_part_list, run_occluder_queries},
      {"game: line-of-sight fades' lines to named character parts, 80 banks drawn, none a scene's", prepare_named_lines,
       run_occluder_queries},
      {"game: distance fades measured to 3,000 listed parts each",
       [](ShapeRng& rng) { prepare_measured_references(rng, false); }, run_measured_distances},
      {"game: angle fades measured to 3,000 listed parts each",
       [](ShapeRng& rng) { prepare_measured_references(rng, true); }, run_angle_characters},
      {"game: angle fades looking at characters none of which takes part",
       [](ShapeRng& rng) { prepare_angle_characters(rng, false); }, run_angle_characters},
  };
}

}  // namespace gm3::test
