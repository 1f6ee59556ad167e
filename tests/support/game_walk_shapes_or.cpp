// Shapes of the secondary motion's, the particles' and the player's walks for the device shape
// sweep (tests/support/game_walk_shapes.h): the light belts of a scene bank (their list, each belt
// moved, its ribbon written into a mesh, and their set-up), the monster distance stack of the
// panic services (its growth copy and its search for the nearest), and the others below. Each
// belt, its points, its anchor part and every record of its mesh lie in a cell of their own
// scattered over memory, with the host's caches emptied before each repetition: the call sweep's
// belts are few and hot, so only here is each step's take judged by its processor time a unit.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/camera/cam_record.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/animation/animation.h"
#include "game/attack_hits/attack_hits.h"
#include "game/ga/ga_view.h"
#include "game/panic_arrows/arrows.h"
#include "game/particles/particles.h"
#include "game/player_control/posture.h"
#include "game/main/bank_draw.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/secondary_motion/pendulum.h"
#include "game/secondary_motion/secondary_motion.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/game_walk_shapes.h"
#include "tests/support/guest_vectors.h"

namespace gm3::test {
namespace {

using namespace walk_shapes;
namespace lb = game::light_belt;
namespace bv = game::belt_vertex;
namespace mp = game::model_part;

// The belt list (zero-ended), above the bank's parts and below the room.
constexpr GuestAddr kBeltList = 0x003A0000;
constexpr uint32_t kBeltListWords = (kRoom - kBeltList) / 4 - 1;

// A unit matrix at m, moved by (x, y, z).
void moved_unit(GuestAddr m, float x = 0, float y = 0, float z = 0) {
  for (uint32_t r = 0; r < 3; ++r) put_vec(m + 16 * r, r == 0, r == 1, r == 2, 0);
  put_vec(m + 48, x, y, z, 1);
}

// The shapes' bank drawn as a scene's, its parts kShapeParts records switched on or off (each
// with its view matrix a translation, as its other two), the screen and the scene camera set.
void belt_bank(bool parts_off) {
  game::pause_ = 0;
  put_parts(kBank, parts_off);
  for (uint32_t n = 0; n < kShapeParts; ++n) {
    const GuestAddr p = game::model_parts::record(kPartTable, n);
    moved_unit(p + mp::kScaledL2V, 0.25f, 0.5f, 4.0f);
    put_vec(p + mp::kPrevWorldPos, 1.0f, 2.0f, 3.0f, 1.0f);
  }
  const GuestAddr row = game::bank_info_row(static_cast<int32_t>(kBank));
  mem_write32(row + game::kBankState, 1);
  mem_write32(row + game::kBankRows, 1);
  mem_write32(row + game::kBankKind, static_cast<uint32_t>(game::kBankKindScene));
  mem_write32(row + game::kBankDrawn, 1);
  mem_write32(row + game::kBankFlags, 0);
  for (uint32_t f : {game::screen_rec::kSx, game::screen_rec::kSy, game::screen_rec::kD})
    mem_write_f32(game::kScreen0 + f, 1.0f);
  mem_write_f32(game::kScreen0 + game::screen_rec::kCx, 320.0f);
  mem_write_f32(game::kScreen0 + game::screen_rec::kCy, 224.0f);
  moved_unit(game::Cam.addr(game::cam_record::kSceneCamera) + game::cam_record::kMatView);
}

// The bank's belt list naming `belts`, zero-ended, its table in a cell of its own.
void belt_list(Cells& cells, const std::vector<GuestAddr>& belts) {
  const GuestAddr table = cells.take();
  game::All_table_TBL.set(kBank, table);
  mem_write32(table + game::bank_table::kLightBelts, kBeltList);
  for (size_t i = 0; i < belts.size(); ++i) mem_write32(kBeltList + 4 * static_cast<uint32_t>(i), belts[i]);
  mem_write32(kBeltList + 4 * static_cast<uint32_t>(belts.size()), 0);
}

// A belt of `kind` (0 trail, else span) and n points in a record of its own, its points in
// cells of their own (a trail's longer than a cell lie in `long_points`), anchored on a part of
// the bank drawn at random and spanning to another.
GuestAddr put_belt(Cells& cells, ShapeRng& rng, uint32_t kind, uint32_t n, GuestAddr long_points = 0) {
  const GuestAddr rec = cells.take();
  mem_write32(rec + lb::kKind, kind);
  mem_write32(rec + lb::kPartA, static_cast<uint32_t>(rng() % kShapeParts));
  mem_write32(rec + lb::kPartB, static_cast<uint32_t>(rng() % kShapeParts));
  mem_write16(rec + lb::kPoints, static_cast<uint16_t>(n));
  mem_write16(rec + lb::kRows, 3);
  mem_write32(rec + lb::kPointArray, long_points != 0 ? long_points : cells.take());
  put_vec(rec + lb::kHandleA, 0.5f, 0, 0, 0);
  put_vec(rec + lb::kHandleB, -0.5f, 0, 0, 0);
  return rec;
}

void run_belt_update() { game::tiLightBelt2Update(&shape_ctx()); }
void run_belt_init() { call_game_args(&shape_ctx(), game::tiLightBelt2Init, kBank); }

// Belts of one point, each a record of its own that the update reads and leaves (a ribbon needs
// two points): the list's entry and its belt's first read, which only the entry pays for.
constexpr uint32_t kShortBelts = 40000;
void prepare_short_belts(ShapeRng& rng) {
  Cells cells(rng);
  belt_bank(true);
  std::vector<GuestAddr> belts;
  for (uint32_t i = 0; i < kShortBelts; ++i) {
    const GuestAddr rec = cells.take();
    mem_write16(rec + lb::kPoints, 1);
    belts.push_back(rec);
  }
  belt_list(cells, belts);
  empty_caches();
}

// Trail belts of two points, anchored on parts switched off: each belt read, its anchor's
// inverse made, its two points shifted and its enable test made, and no ribbon written; or span
// belts of two points, each point laid on the curve between two parts drawn at random.
constexpr uint32_t kMovedBelts = 12000;
void prepare_moved_belts(ShapeRng& rng, uint32_t kind) {
  Cells cells(rng);
  belt_bank(true);
  std::vector<GuestAddr> belts;
  for (uint32_t i = 0; i < kMovedBelts; ++i) belts.push_back(put_belt(cells, rng, kind, 2));
  belt_list(cells, belts);
  empty_caches();
}

// Trail belts of two points anchored on parts switched on, each a ribbon of three rows whose
// references, slot lists and vertices (one slot each, or kCopySlots, their lists in cells of
// 1 KiB of the room's last quarter) are records of their own: every reference checked and its
// vertex written, brought into the anchor's frame and copied.
constexpr uint32_t kRibbonBelts = 2000, kCopyBelts = 20, kCopySlots = 256;
constexpr GuestAddr kSlotListRoom = kRoomEnd - 0x00400000;
void prepare_ribbons(ShapeRng& rng, uint32_t slots) {
  Cells cells(rng, kRoom, slots > 1 ? kSlotListRoom : kRoomEnd);
  Cells lists(rng, kSlotListRoom, kRoomEnd, 1024);
  belt_bank(false);
  std::vector<GuestAddr> belts;
  const uint32_t n = 2;
  for (uint32_t i = 0; i < (slots > 1 ? kCopyBelts : kRibbonBelts); ++i) {
    const GuestAddr rec = put_belt(cells, rng, 0, n);
    const GuestAddr refs = cells.take();
    mem_write32(rec + lb::kRefs, refs);
    for (uint32_t e = 0; e < 3 * n; ++e) {
      const GuestAddr x = cells.take(), list = slots > 1 ? lists.take() : cells.take();
      mem_write32(refs + 4 * e, x);
      mem_write32(x + bv::kSlots, list);
      mem_write32(x + bv::kSlotCount, slots);
      mem_write_f32(x + bv::kWidthFirst, 1.0f);
      mem_write_f32(x + bv::kWidthSecond, 1.0f);
      for (uint32_t j = 0; j < slots; ++j) {
        const GuestAddr v = cells.take();
        put_vec(v, 1.0f, 2.0f, 5.0f + static_cast<float>(e), 1.0f);
        mem_write32(list + 4 * j, v);
      }
    }
    belts.push_back(rec);
  }
  belt_list(cells, belts);
  empty_caches();
}

// The set-up of trail belts of the most points a belt's count holds, their points in one array
// of their own each; and of span belts, each its handles turned into the frames of two parts
// drawn at random.
constexpr uint32_t kLongTrailBelts = 2, kLongTrailPoints = 65535;
constexpr GuestAddr kLongPoints = 0x01000000;
constexpr uint32_t kSpanBelts = 12000;
void prepare_trail_set_up(ShapeRng& rng) {
  Cells cells(rng);
  belt_bank(true);
  std::vector<GuestAddr> belts;
  for (uint32_t i = 0; i < kLongTrailBelts; ++i)
    belts.push_back(put_belt(cells, rng, 0, kLongTrailPoints, kLongPoints + 16 * kLongTrailPoints * i));
  belt_list(cells, belts);
  empty_caches();
}
void prepare_span_set_up(ShapeRng& rng) {
  Cells cells(rng);
  belt_bank(true);
  std::vector<GuestAddr> belts;
  for (uint32_t i = 0; i < kSpanBelts; ++i) belts.push_back(put_belt(cells, rng, 1, 2));
  belt_list(cells, belts);
  empty_caches();
}

// ---- The monster distance stack ---------------------------------------------------------------
//
// Its block, capacity and count are game words at these addresses: a full stack of kStackEntries
// (8 bytes each) pushed onto, copied whole into the bigger block the heap gives (the heap's
// allocation and release stand-ins that give a fixed block and keep nothing: the copy is the
// walk), and searched for the nearest over distances that each come nearer.
constexpr GuestAddr kStackBlockWord = 0x01944978, kStackCapacityWord = 0x0194497C, kStackCountWord = 0x01944980;
constexpr uint32_t kStackEntries = 1000000;
constexpr GuestAddr kStackOld = kRoom, kStackGrown = kRoom + 0x00800000, kStackIn = kRoom - 0x100;
static_assert(kStackGrown + 8 * (kStackEntries + 16) < 0x01700000);

void prepare_distance_stack(ShapeRng& rng) {
  for (uint32_t i = 0; i < kStackEntries; ++i) {
    mem_write32(kStackOld + 8 * i, static_cast<uint32_t>(rng()));
    mem_write_f32(kStackOld + 8 * i + 4, static_cast<float>(kStackEntries - i));
  }
  mem_write32(kStackBlockWord, kStackOld);
  mem_write32(kStackCapacityWord, kStackEntries);
  mem_write32(kStackCountWord, kStackEntries);
  mem_write32(kStackIn, 7);
  mem_write_f32(kStackIn + 4, 0.5f);
  empty_caches();
}
void run_stack_growth() {
  install_game_double(game::_QelAlloc, [](Ctx* c) { c->set_v0(kStackGrown); });
  install_game_double(game::_QelFree, [](Ctx*) {});
  call_game_args(&shape_ctx(), game::asMonsterDistanceStack_inPanic, 0, kStackIn, kStackIn + 4);
  remove_game_double(game::_QelAlloc);
  remove_game_double(game::_QelFree);
}
void run_stack_search() {
  call_game_args(&shape_ctx(), game::asMonsterDistanceStack_inPanic, 2, kStackIn, kStackIn + 4);
}

// ---- The ti emitters' births and mesh picks ---------------------------------------------------
//
// tiGenerateParticle of one emitter whose rate gives kBirths births in the frame, both spreads
// on, into a ring of kBirths slots (in a row) whose draw records and matrix blocks lie in cells of
// their own, each birth placed at a vertex of a mesh of kMeshVertices (its flags clear: each pick finds its
// vertex at the first flag, a vertex a miss of the caches); and tiGetmatL2WFromMeshEmitter over a
// mesh of kPickVertices whose flags are all set though its count says the cycle is not over (the
// pick walks every flag), or whose cycle is over (every flag cleared, then the pick).
namespace te = game::ti_emitter_field;
namespace tp = game::ti_particle_field;
namespace tm = game::ti_mesh;
constexpr uint32_t kBirths = 16384, kMeshVertices = 393216;
constexpr GuestAddr kRing = 0x00100000, kMeshFlags = 0x003A0000, kMeshPoints = 0x01000000;
static_assert(kRing + tp::kBytes * kBirths <= kBeltList && kMeshFlags + kMeshVertices <= kRoom);
constexpr uint32_t kPickVertices = 1u << 20;
constexpr GuestAddr kPickPoints = 0x00100000, kPickFlags = 0x01200000, kPickOut = 0x01100000;
static_assert(kPickPoints + 16 * kPickVertices <= kPickOut && kPickFlags + kPickVertices <= 0x01700000);

GuestAddr g_emitter = 0;
GuestAddr g_pick_mesh = 0;

void prepare_births(ShapeRng& rng) {
  Cells cells(rng);
  const GuestAddr e = cells.take(), mesh = cells.take(), place = cells.take();
  moved_unit(place, 1.0f, 0.0f, 2.0f);
  mem_write8(e + te::kCharacterIndex, 0xFF);
  mem_write8(e + te::kVelocitySpread, 20);
  mem_write8(e + te::kSizeSpread, 20);
  mem_write32(e + te::kEmitCarry, 0);
  mem_write_f32(e + te::kEmitRate, static_cast<float>(kBirths));
  mem_write16(e + te::kCapacity, static_cast<uint16_t>(kBirths));
  mem_write16(e + te::kLiveCount, 0);
  mem_write16(e + te::kTail, 0);
  mem_write32(e + te::kPartMatrix, place);
  mem_write32(e + te::kSlots, kRing);
  mem_write32(e + te::kLifeSpan, 10);
  mem_write32(e + te::kMesh, mesh);
  mem_write32(mesh + tm::kPartMatrix, place);
  mem_write32(mesh + tm::kVertexCount, kMeshVertices);
  mem_write32(mesh + tm::kUsedCount, 0);
  mem_write32(mesh + tm::kUsedFlags, kMeshFlags);
  mem_write32(mesh + tm::kVertices, kMeshPoints);
  for (uint32_t k = 0; k < kMeshVertices; k += 4) mem_write32(kMeshFlags + k, 0);
  for (uint32_t i = 0; i < kBirths; ++i) {
    const GuestAddr p = kRing + tp::kBytes * i;
    mem_write32(p + tp::kDrawObject, cells.take());
    mem_write32(p + tp::kMatrixBlock, cells.take());
  }
  g_emitter = e;
  empty_caches();
}
void run_births() { call_game_args(&shape_ctx(), game::tiGenerateParticle, 5, g_emitter, 1); }

void prepare_mesh_pick(ShapeRng& rng, bool cycle_over) {
  Cells cells(rng);
  const GuestAddr mesh = cells.take(), place = cells.take();
  moved_unit(place);
  mem_write32(mesh + tm::kPartMatrix, place);
  mem_write32(mesh + tm::kVertexCount, kPickVertices);
  mem_write32(mesh + tm::kUsedCount, cycle_over ? kPickVertices : kPickVertices - 1);
  mem_write32(mesh + tm::kUsedFlags, kPickFlags);
  mem_write32(mesh + tm::kVertices, kPickPoints);
  for (uint32_t k = 0; k < kPickVertices; k += 4) mem_write32(kPickFlags + k, 0x01010101u);
  g_pick_mesh = mesh;
  empty_caches();
}
void run_mesh_pick() { call_game_args(&shape_ctx(), game::tiGetmatL2WFromMeshEmitter, kPickOut, g_pick_mesh); }

// ---- The bow's walks over the arrow bank's hit lists ------------------------------------------
//
// The arrow bank (drawn under its name) with `arrows` flight records in `state`, and its hit data:
// hit results in a row each naming an attack object of a cell of its own, of a part no arrow has
// (each result's object read, then every arrow held against it); or flying arrows each looking
// at an attack-volume list of objects in cells of their own, none of them the arrow's, or every
// one of them the arrow's, its two requests filed in the fight that files two (the request list
// full after the first ones).
constexpr int32_t kArrowBank = 4;
constexpr GuestAddr kArrowRecords = 0x00100000, kArrowHits = 0x00101000, kArrowParts = 0x00102000;
constexpr GuestAddr kArrowTable = 0x00103000, kHitList = 0x00110000;
constexpr uint32_t kHitResults = 40000, kAttackVolumes = 40000, kFlyingArrows = 8;

void make_bow(uint32_t arrows, uint8_t state) {
  const GuestAddr row = game::bank_info_row(kArrowBank);
  mem_write32(row + game::kBankState, 1);
  mem_write32(row + game::kBankDrawn, 1);
  for (const GuestAddr name : {row + game::kBankName, game::kArrowInfo + game::arrow_info::kBankName})
    for (uint32_t k = 0; k < 6; ++k) mem_write8(name + k, static_cast<uint8_t>("ARROW"[k]));
  mem_write8(game::kArrowInfo + game::arrow_info::kInUse, 1);
  mem_write8(game::kArrowInfo + game::arrow_info::kBank, kArrowBank);
  mem_write8(game::kArrowInfo + game::arrow_info::kCount, static_cast<uint8_t>(arrows));
  mem_write32(game::kArrowInfo + game::arrow_info::kRecords, kArrowRecords);
  for (uint32_t i = 0; i < arrows; ++i) {
    const GuestAddr r = kArrowRecords + game::arrow::kBytes * i;
    mem_write8(r + game::arrow::kState, state);
    mem_write16(r + game::arrow::kArrowId, static_cast<uint16_t>(1000 + i));
    mem_write16(r + game::arrow::kSpeed, 1);
    mem_write_f32(r + game::arrow::kDir + 8, 1.0f);
  }
  game::pModelPartsHeader.set(kArrowBank, kArrowParts);
  game::All_table_TBL.set(kArrowBank, kArrowTable);
  mem_write32(kArrowTable + game::bank_table::kHitData, kArrowHits);
}

void prepare_hit_results(ShapeRng& rng, uint32_t arrows) {
  Cells cells(rng);
  make_bow(arrows, game::arrow::kStateReady);
  mem_write32(kArrowHits + game::hit_data::kSceneHitInfoCount0, kHitResults);
  mem_write32(kArrowHits + game::hit_data::kSceneHitInfoTable0, kHitList);
  for (uint32_t j = 0; j < kHitResults; ++j) {
    const GuestAddr object = cells.take();
    mem_write32(kHitList + game::atk_hit_info::kBytes * j + game::atk_hit_info::kVolume, object);
    mem_write16(object + game::atk_hit_data::kPart, 7);
  }
  empty_caches();
}

void prepare_attack_volumes(ShapeRng& rng, bool theirs) {
  Cells cells(rng);
  make_bow(kFlyingArrows, game::arrow::kStateFlying);
  const uint16_t part = theirs ? 1000 : 7;
  for (uint32_t i = 0; theirs && i < kFlyingArrows; ++i)
    mem_write16(kArrowRecords + game::arrow::kBytes * i + game::arrow::kArrowId, part);
  mem_write32(game::character::record(1) + game::character::kCharFlags, game::character::kDrawn);
  game::GlobalVariable.set(29, 4);
  mem_write32(kArrowHits + game::hit_data::kSceneAttackCount, kAttackVolumes);
  mem_write32(kArrowHits + game::hit_data::kSceneAttackVolumes, kHitList);
  for (uint32_t k = 0; k < kAttackVolumes; ++k) {
    const GuestAddr object = cells.take();
    mem_write32(kHitList + 4 * k, object);
    mem_write16(object + game::atk_hit_data::kPart, part);
  }
  empty_caches();
}
void run_bow() { game::asArrowOperate(&shape_ctx()); }

// ---- A behaviour's value tracks ----------------------------------------------------------------
//
// EA_010 over a behaviour of kValueBindings bindings, each of one playing value track of `type`
// in a cell of its own, its key in another, blended (a cross-fade under way) into a part drawn
// at random from a table of kValueParts (14.7 MiB): each binding's track visited (a miss), its
// key read and its part written (two more, the part's a miss of the address translation too).
// The value's blend (two calls and more past its key and part) is the dearest value's work: were
// it not taken for, the visit's and binding's 85 units would stand for the track, 1.4-1.7 times
// the allowance where packed floats (one call) stood at 1.1-1.4 (at a load of about 50).
namespace at = game::anim_track;
constexpr uint32_t kValueParts = 16384, kValueBindings = 7000, kValueCellBytes = 512;
constexpr GuestAddr kValuePartTable = 0x00100000, kValueRecord = 0x00F10000, kValueTable = 0x00F50000;
constexpr GuestAddr kValueCells = 0x00F80000, kValueCellsEnd = 0x01700000;
static_assert(kValuePartTable + game::model_parts::kFirstRecord + game::model_parts::kRecordBytes * kValueParts <= kValueRecord);
static_assert(game::behavior::binding(kValueRecord, kValueBindings) <= kValueTable);

void prepare_value_tracks(ShapeRng& rng, int type) {
  Cells cells(rng, kValueCells, kValueCellsEnd, kValueCellBytes);
  mem_write32(kValueTable + game::bank_table::kModelParts, kValuePartTable);
  mem_write16(kValuePartTable + game::model_parts::kPartCount, static_cast<uint16_t>(kValueParts));
  mem_write32(kValuePartTable + game::anim_header::kBlendRemaining, 5);
  mem_write32(kValuePartTable + game::anim_header::kBlendDirection, 1);
  mem_write32(kValuePartTable + game::anim_header::kBlendLength, 10);
  mem_write16(kValueRecord + game::behavior::kBindingCount, static_cast<uint16_t>(kValueBindings));
  for (uint32_t i = 0; i < kValueBindings; ++i) {
    const GuestAddr b = game::behavior::binding(kValueRecord, i), t = cells.take(), key = cells.take();
    mem_write16(b + game::behavior::kPartNo, static_cast<uint16_t>(rng() % kValueParts));
    mem_write16(b + game::behavior::kTrackCount, 1);
    mem_write32(b + game::behavior::kTracks, t);
    mem_write32(t + at::kKey0, key);
    mem_write32(t + at::kPacked, 32u | (4u << at::kFractionShift));
    mem_write8(t + at::kType, static_cast<uint8_t>(type));
    mem_write8(t + at::kState, static_cast<uint8_t>(at::kPlaying));
    mem_write16(t + at::kKeyCount, 2);
    mem_write8(t + at::kRate, 1);
    mem_write32(t + at::kStop, 10);
    mem_write32(t + at::kPosition, 50);
    mem_write8(t + at::kMode, at::kModeLoop);
    for (uint32_t k = 0; k < 8; k += 2) mem_write16(key + at::kKeyValue + k, static_cast<uint16_t>(0x0100 * (k + 1)));
  }
  empty_caches();
}
void run_value_tracks() { call_game_args(&shape_ctx(), game::EA_010, kValueRecord, kValueTable); }


// ---- The ss emitters' frame ----------------------------------------------------------------------
//
// The symbols the frame reads (its banks' pass ticks and particle tables), above the room.
namespace se = game::ss_entry;
namespace sem = game::ss_emitter_field;
namespace ssp = game::ss_particle;
constexpr GuestAddr kSsSymbols = 0x01600000, kSsPassTicks = kSsSymbols, kSsData = kSsSymbols + 0x200;
constexpr GuestAddr kSsObjectTable = 0x01610000, kSsDataTable = 0x01650000, kSsSection = 0x01690000;
constexpr uint32_t kSsEntries = 40000;
static_assert(kSsObjectTable + 4 * kSsEntries <= kSsDataTable && kSsDataTable + 4 * kSsEntries <= kSsSection &&
              kSsSection + 4 * (kSsEntries + 1) <= 0x01700000);

void ss_symbols() {
  install_guest_tables({{kSsPassTicks, 4 * game::kBankCount, 0, "ParticlePassTicks"},
                        {kSsData, 4 * game::kBankCount, 0, "ParticleData"}});
}

// The scene bank's emitter section naming `entries` (zero-ended), each entry's draw and particle
// tables' word naming `objects` and `particles`.
void ss_section(const std::vector<GuestAddr>& entries, GuestAddr objects, GuestAddr particles, Cells& cells) {
  ss_symbols();
  belt_bank(true);
  const GuestAddr table = cells.take();
  game::All_table_TBL.set(kBank, table);
  mem_write32(table + game::bank_table::kEmitters, kSsSection);
  game::ParticleObject.set(kBank, kSsObjectTable);
  mem_write32(kSsData + 4 * kBank, kSsDataTable);
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint32_t at = 4 * static_cast<uint32_t>(i);
    mem_write32(kSsSection + at, entries[i]);
    mem_write32(kSsObjectTable + at, objects);
    mem_write32(kSsDataTable + at, particles);
  }
  mem_write32(kSsSection + 4 * static_cast<uint32_t>(entries.size()), 0);
}

// A section of kSsEntries entries that name no record of the game's memory (each passed over
// by its list word); of entries each in a cell of its own whose emitter word names none; or of
// entries and emitters each in a cell of their own (128 bytes) on a part of the bank drawn at
// random, their rings of 8 slots empty and nothing due: each entry's step (its enable test, its
// births, ageing and motion found with nothing to do), cold. Beside 70 busy processes the steps
// ran at 0.58-0.66 of the allowance; were an entry's own take gone, its ageing's 35 units would
// stand for the step, 2.0-3.9 times it (the passed-over entries, 0.01 and 0.11 with theirs,
// take nothing else).
enum class SsEntry { kNoRecord, kNoEmitter, kIdle };
void prepare_ss_entries(ShapeRng& rng, SsEntry kind) {
  Cells cells(rng, kRoom, kRoomEnd, 128);
  const GuestAddr objects = cells.take(), particles = cells.take();
  std::vector<GuestAddr> entries;
  for (uint32_t i = 0; i < kSsEntries; ++i) {
    if (kind == SsEntry::kNoRecord) {
      entries.push_back(0xFFFFFF00u - 0x100u * (i % 256));
      continue;
    }
    const GuestAddr entry = cells.take();
    mem_write32(entry + se::kPartIndex, static_cast<uint32_t>(rng() % kShapeParts));
    if (kind == SsEntry::kIdle) {
      const GuestAddr m = cells.take();
      mem_write32(entry + se::kEmitter, m);
      mem_write16(m + sem::kCapacity, 8);
      mem_write32(m + sem::kLifeTicks, 1000000);
    }
    entries.push_back(entry);
  }
  ss_section(entries, objects, particles, cells);
  empty_caches();
}
void run_ss_frame() { game::ssParticle_main(&shape_ctx()); }

// One emitter's ring of the most slots its 16-bit capacity holds, its particle and draw slots in
// rows of their own (as the format lays them): a step's births filling it, each with both
// spreads; or every slot but one live and expired, each aged and removed from the front (0.34-0.36
// and 0.26-0.28 of the allowance beside 70 busy processes; nothing else takes for either walk).
constexpr uint32_t kSsRing = 65535;
constexpr GuestAddr kSsParticles = 0x00100000, kSsObjects = 0x00D00000, kSsRecords = 0x01500000;
static_assert(kSsParticles + ssp::kBytes * kSsRing <= kSsObjects &&
              kSsObjects + game::kGaObjectBytes * kSsRing <= kSsRecords);
GuestAddr g_ss_entry = 0;

void prepare_ss_ring(ShapeRng& rng, bool births) {
  Cells cells(rng, kSsRecords, kSsSymbols);
  const GuestAddr entry = cells.take(), m = cells.take(), tmpl = cells.take(), block = cells.take();
  const GuestAddr part = cells.take();
  mem_write32(entry + se::kEmitter, m);
  mem_write32(entry + se::kTemplate, tmpl);
  mem_write32(tmpl + game::ga_object::kVertices, block);
  moved_unit(part + mp::kBufferedL2W, 1.0f, 0, 2.0f);
  mem_write32(m + sem::kPart, part);
  put_vec(m + sem::kStartVelocity, 1, 2, 3, 0);
  mem_write8(m + sem::kVelocitySpread, 20);
  mem_write8(m + sem::kSizeSpread, 20);
  mem_write_f32(m + sem::kEmitRate, 1e9f);
  mem_write16(m + sem::kCapacity, static_cast<uint16_t>(kSsRing));
  mem_write16(m + sem::kHead, 0);
  mem_write16(m + sem::kTail, births ? 0 : static_cast<uint16_t>(kSsRing - 1));
  mem_write32(m + sem::kLifeTicks, births ? 1000000 : 1);
  mem_write32(m + sem::kLastEmitTicks, 0);
  if (!births)
    for (uint32_t s = 0; s < kSsRing; ++s) mem_write32(kSsParticles + ssp::kBytes * s + ssp::kBirthTicks, 0);
  g_ss_entry = entry;
  empty_caches();
}
void run_ss_births() {
  call_game_args(&shape_ctx(), game::ssGenerateParticle, g_ss_entry, kSsObjects, kSsParticles, 1, 100);
}
void run_ss_pops() { call_game_args(&shape_ctx(), game::ssCalcParticleLifeSpan, g_ss_entry, kSsObjects, kSsParticles, 100); }

// ssParticleInit over a section of kSsPrepared entries, each entry, its emitter, its template
// and its mesh in cells of their own, on parts of the bank drawn at random: each entry's
// emitter prepared (its ring, goal and mesh part looked up), cold. The heap's two per-bank
// tables are given from blocks of their own (stand-ins for its allocation and release). 0.33-0.45
// of the allowance beside 70 busy processes; were an entry's take gone, only the section's count
// would take for the set-up, 92 times it.
constexpr uint32_t kSsPrepared = 6000;
constexpr GuestAddr kSsPreparedTables[2] = {0x01500000, 0x01520000};
void prepare_ss_set_up(ShapeRng& rng) {
  Cells cells(rng);
  std::vector<GuestAddr> entries;
  for (uint32_t i = 0; i < kSsPrepared; ++i) {
    const GuestAddr entry = cells.take(), m = cells.take(), tmpl = cells.take(), mesh = cells.take();
    mem_write32(entry + se::kEmitter, m);
    mem_write32(entry + se::kTemplate, tmpl);
    mem_write32(entry + se::kPartIndex, static_cast<uint32_t>(rng() % kShapeParts));
    mem_write16(m + sem::kCapacity, 8);
    mem_write16(m + sem::kLifeSpan, 10);
    mem_write32(m + sem::kGoalPart, 1 + static_cast<uint32_t>(rng() % (kShapeParts - 1)));
    mem_write32(m + sem::kMesh, mesh);
    mem_write16(mesh + game::ss_mesh::kPartIndex, static_cast<uint16_t>(rng() % kShapeParts));
    entries.push_back(entry);
  }
  ss_section(entries, 0, 0, cells);
  empty_caches();
}
void run_ss_set_up() {
  static uint32_t given = 0;
  given = 0;
  install_game_double(game::_QelAlloc, [](Ctx* c) { c->set_v0(kSsPreparedTables[given++ % 2]); });
  install_game_double(game::_QelFree, [](Ctx*) {});
  call_game_args(&shape_ctx(), game::ssParticleInit, kBank);
  remove_game_double(game::_QelAlloc);
  remove_game_double(game::_QelFree);
}

// ---- The player's walks -------------------------------------------------------------------------
//
// asResetCharacterRotation over a part table filling the records' room (the format's table runs to
// a part of negative level, at most 65,536 parts), every part of level 1: each part's level read
// and its local matrix turned (0.35-0.39 of the allowance beside 70 busy processes; were the
// turn's take gone, the part's 10 units would stand for it, 1.65-1.77 times the allowance).
constexpr GuestAddr kTurnedParts = 0x00100000;
constexpr uint32_t kTurnedPartCount = (0x01600000 - kTurnedParts) / game::model_parts::kRecordBytes - 1;
void prepare_turned_parts(ShapeRng&) {
  for (uint32_t n = 0; n < kTurnedPartCount; ++n) {
    const GuestAddr p = kTurnedParts + game::model_parts::kRecordBytes * n;
    mem_write16(p + mp::kLevel, 1);
    moved_unit(p + mp::kLocalMatrix, 1.0f, 2.0f, 3.0f);
  }
  mem_write16(kTurnedParts + game::model_parts::kRecordBytes * kTurnedPartCount + mp::kLevel, 0xFFFF);
  empty_caches();
}
void run_turned_parts() { call_game_args(&shape_ctx(), game::asResetCharacterRotation, 0, kTurnedParts, 16384); }

// asMotionAdderByNowMotion for the player playing motion 0, both its scheduled tracks' lists
// a schedule of its own of a million entries each (8 MiB), every entry later than the track's
// position, ended by a negative frame: each entry read and passed over (0.38-0.43 of the
// allowance beside 70 busy processes).
constexpr uint32_t kScheduleEntries = 1u << 20;
constexpr GuestAddr kScheduleA = 0x00100000, kScheduleB = kScheduleA + 8 * (kScheduleEntries + 1);
static_assert(kScheduleB + 8 * (kScheduleEntries + 1) <= 0x01700000);
void prepare_schedules(ShapeRng&) {
  namespace ch = game::character;
  const GuestAddr c = ch::record(0);
  mem_write8(c + ch::kSlotNo, 0);
  mem_write16(c + ch::kShapeBank, 0xFFFF);
  mem_write16(c + ch::kCurrentMotion, 0);
  for (const GuestAddr list : {kScheduleA, kScheduleB}) {
    for (uint32_t i = 0; i < kScheduleEntries; ++i) mem_write32(list + 8 * i, 1);
    mem_write32(list + 8 * kScheduleEntries, 0xFFFFFFFFu);
  }
  mem_write32(game::player::kMotionSchedules, kScheduleA);
  mem_write32(game::player::kMotionSchedules + 4, kScheduleB);
  empty_caches();
}
void run_schedules() { call_game_args(&shape_ctx(), game::asMotionAdderByNowMotion, game::character::record(0)); }


// ---- The pendulum chains' walks -------------------------------------------------------------------
//
// A chain of the bank (anchored on part 0, switched on) of `strands` strands of `count` nodes,
// each node in a cell of its own: its position and normal lists of one entry inside its cell
// (copies 1), or lists of `copies` entries in a row of their own (kCopyLists) whose every vector
// lies in a cell of 64 bytes of its own; every link names the primary position of the node the
// grid gives it, springs on, no step limit.
namespace hc = game::huriko_chain;
namespace hn = game::huriko_node;
namespace hs = game::huriko_shape;
constexpr GuestAddr kChainRecord = 0x01000000, kNodeTable = 0x01000100, kCopyLists = 0x01080000;
constexpr GuestAddr kChainShapes = 0x01060000;
constexpr uint32_t kNodeCellBytes = 256;

void put_chain(Cells& nodes, Cells* vectors, uint32_t strands, uint32_t count, uint32_t copies, uint32_t flags) {
  belt_bank(false);
  const GuestAddr chain = kChainRecord;
  mem_write32(chain + hc::kAnchorPart, 0);
  mem_write16(chain + hc::kStrandCount, static_cast<uint16_t>(strands));
  mem_write16(chain + hc::kNodeCount, static_cast<uint16_t>(count));
  mem_write32(chain + hc::kNodeTable, kNodeTable);
  mem_write32(chain + hc::kHitShapes, 0);
  mem_write32(chain + hc::kFlags, flags);
  mem_write_f32(chain + hc::kDragCoef, 0.5f);
  mem_write_f32(chain + hc::kForceDivisor, 2.0f);
  mem_write_f32(chain + hc::kTargetGain, 1.0f);
  mem_write_f32(chain + hc::kSpringStiffness, 0.5f);
  mem_write_f32(chain + hc::kVelocityRetention, 0.9f);
  mem_write_f32(chain + hc::kStepLimit, 0.0f);
  GuestAddr list = kCopyLists;
  std::vector<GuestAddr> primary(strands * count);
  for (uint32_t s = 0; s < strands; ++s) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t j = s * count + i;
      const GuestAddr node = nodes.take();
      mem_write32(kNodeTable + 4 * j, node);
      const uint32_t n = i == 0 ? 1 : copies;
      mem_write32(node + hn::kCopyCount, n);
      for (const uint32_t word : {hn::kPositionList, hn::kNormalList}) {
        const GuestAddr at = n == 1 ? node + hn::kBytes + word : list;
        if (n != 1) list += 4 * n;
        mem_write32(node + word, at);
        for (uint32_t k = 0; k < n; ++k) {
          const GuestAddr v = n == 1 ? node + 128 + 4 * word : vectors->take();
          put_vec(v, static_cast<float>(s), -static_cast<float>(i), 0.5f, 1.0f);
          mem_write32(at + 4 * k, v);
        }
      }
      primary[j] = mem_read32(mem_read32(node + hn::kPositionList));
      for (const uint32_t f : {hn::kRestLength, hn::kNextRestLength, hn::kLeftRestLength, hn::kRightRestLength})
        mem_write_f32(node + f, 1.0f);
      put_vec(node + hn::kRestOffset, 0, -1.0f, 0, 0);
    }
  }
  for (uint32_t s = 0; s < strands; ++s) {
    for (uint32_t i = 0; i < count; ++i) {
      const GuestAddr node = mem_read32(kNodeTable + 4 * (s * count + i));
      auto at = [&](uint32_t ss, uint32_t ii) { return primary[(ss % strands) * count + std::min(ii, count - 1)]; };
      mem_write32(node + hn::kPrevLink, at(s, i == 0 ? 0 : i - 1));
      mem_write32(node + hn::kNextLink, at(s, i + 1));
      mem_write32(node + hn::kLeftLink, at(s + strands - 1, i));
      mem_write32(node + hn::kRightLink, at(s + 1, i));
    }
  }
}

// A hit shape of `kind` in a cell of its own, its enable word, matrix, source and normal each in
// another: a face whose plane lies far below the chain, or a capsule far beside it.
GuestAddr put_hit_shape(Cells& cells, uint16_t kind) {
  const GuestAddr shape = cells.take(), enable = cells.take(), m = cells.take(), source = cells.take();
  mem_write16(shape + hs::kKind, kind);
  mem_write32(shape + hs::kEnableWord, enable);
  mem_write32(shape + hs::kMatrix, m);
  mem_write32(shape + hs::kSource, source);
  moved_unit(m);
  if (kind == hs::kFace) {
    const GuestAddr normal = cells.take();
    mem_write32(shape + hs::kNormalSource, normal);
    put_vec(source, 0, -1000.0f, 0, 1);
    put_vec(normal, 0, 1, 0, 0);
    put_vec(shape + hs::kWorldA, 0, -1000.0f, 0, 1);
    put_vec(shape + hs::kWorldB, 0, 1, 0, 0);
  } else {
    put_vec(source + hs::kCapsuleEndA, 1000.0f, 0, 0, 1);
    put_vec(source + hs::kCapsuleEndB, 1000.0f, 10.0f, 0, 1);
    mem_write_f32(source + hs::kCapsuleRadius, 1.0f);
    put_vec(shape + hs::kWorldA, 1000.0f, 0, 0, 1);
    put_vec(shape + hs::kWorldB, 1000.0f, 10.0f, 0, 1);
  }
  return shape;
}

// A chain of 2 strands of 2 nodes whose free nodes' lists hold kListCopies entries each: every
// entry checked, then each copied (the normals renewed, or the reset's copies back into part
// space), its vector a miss of the caches. The copies' writes overlap: 0.10-0.13 of the
// allowance beside 70 busy processes, and still 0.23-0.24 with the copies' own takes gone (the
// entries' checks pay for them).
constexpr uint32_t kListCopies = 40000;
void prepare_chain_copies(ShapeRng& rng) {
  Cells nodes(rng, kRoom, kRoom + 0x10000, kNodeCellBytes);
  Cells vectors(rng, kRoom + 0x10000, kRoomEnd, 64);
  put_chain(nodes, &vectors, 2, 2, kListCopies, hc::kClosed);
  static_assert(kCopyLists + 2 * 2 * 4 * kListCopies <= 0x01700000);
  empty_caches();
}
void run_chain_normals() { call_game_args(&shape_ctx(), game::tiGetNewNormalData, kChainRecord); }
void run_chain_reset() { call_game_args(&shape_ctx(), game::tiHurikoReset, kBank, kChainRecord); }

// The open solver over a chain of 100 strands of 200 nodes, no shapes: each node's step with
// its four springs; or of 10 strands of 100 nodes against the 50 faces and 50 capsules a chain
// gathers at most, each shape's records in cells of their own: every free node tested against
// every shape (0.33-0.43 and 0.16-0.17 of the allowance beside 70 busy processes; were the
// tests' take gone, the nodes' would stand for them, 1.6 times it).
void prepare_chain_solve(ShapeRng& rng, bool shapes) {
  Cells nodes(rng, kRoom, kRoomEnd, kNodeCellBytes);
  put_chain(nodes, nullptr, shapes ? 10 : 100, shapes ? 100 : 200, 1, hc::kSprings);
  if (shapes) {
    Cells cells(rng, 0x01100000, 0x01600000, 64);
    uint32_t n = 0;
    for (const uint16_t kind : {hs::kFace, uint16_t{1}})
      for (uint32_t k = 0; k < game::kShapeSlots; ++k) mem_write32(kChainShapes + 4 * n++, put_hit_shape(cells, kind));
    mem_write32(kChainShapes + 4 * n, 0);
    mem_write32(kChainRecord + hc::kHitShapes, kChainShapes);
  }
  empty_caches();
}
void run_chain_solve() { call_game_args(&shape_ctx(), game::tiCalc_HurikoOPEN, kChainRecord, kBank, 1); }

// The bank's hit-shape list of kPlacedShapes faces, each shape's records in cells of their own:
// every entry checked and its shape placed through its part's matrix (0.55-0.71 of the
// allowance beside 70 busy processes; were the placing's take gone, 1.5-1.9 times it).
constexpr uint32_t kPlacedShapes = 30000;
constexpr GuestAddr kPlacedList = 0x01000000, kPlacedTable = 0x01100000;
void prepare_placed_shapes(ShapeRng& rng) {
  Cells cells(rng, kRoom, kRoomEnd, 64);
  belt_bank(true);
  game::All_table_TBL.set(kBank, kPlacedTable);
  mem_write32(kPlacedTable + game::bank_table::kHitShapes, kPlacedList);
  for (uint32_t k = 0; k < kPlacedShapes; ++k) mem_write32(kPlacedList + 4 * k, put_hit_shape(cells, hs::kFace));
  mem_write32(kPlacedList + 4 * kPlacedShapes, 0);
  empty_caches();
}
void run_placed_shapes() { game::tiHurikoHitUpdate(&shape_ctx()); }

// The list as a bank's data lays it out: kRowShapes faces in a row, each on a part of its own
// (its enable word the part's first and its matrix the part's at +448, the part a cell of 512
// bytes scattered over 9 MiB), its plane point and normal each a cell of its own over 6 MiB
// more: each entry checked (its enable word a miss) and placed (its matrix, point and normal
// three more): 0.38-0.43 of the allowance beside 70 busy processes, 1.26-1.34 times it were the
// placing's take gone.
constexpr uint32_t kRowShapes = 16000;
constexpr GuestAddr kRowParts = 0x00100000, kShapePoints = 0x00A00000, kShapeRow = 0x01000000;
constexpr GuestAddr kRowList = 0x01200000, kRowTable = 0x012F0000;
static_assert(kShapeRow + hs::kBytes * kRowShapes <= kRowList && kRowList + 4 * (kRowShapes + 1) <= kRowTable);
void prepare_shape_row(ShapeRng& rng) {
  Cells parts(rng, kRowParts, kShapePoints, 512);
  Cells points(rng, kShapePoints, kShapeRow, 64);
  const GuestAddr row = game::bank_info_row(static_cast<int32_t>(kBank));
  mem_write32(row + game::kBankRows, 1);
  mem_write32(row + game::kBankKind, static_cast<uint32_t>(game::kBankKindScene));
  mem_write32(row + game::kBankDrawn, 1);
  game::All_table_TBL.set(kBank, kRowTable);
  mem_write32(kRowTable + game::bank_table::kHitShapes, kRowList);
  for (uint32_t k = 0; k < kRowShapes; ++k) {
    const GuestAddr shape = kShapeRow + hs::kBytes * k, part = parts.take(), point = points.take(), normal = points.take();
    for (uint32_t b = 0; b < hs::kBytes; b += 4) mem_write32(shape + b, 0);
    mem_write16(shape + hs::kKind, hs::kFace);
    mem_write32(shape + hs::kEnableWord, part);
    mem_write32(shape + hs::kMatrix, part + 448);
    mem_write32(shape + hs::kSource, point);
    mem_write32(shape + hs::kNormalSource, normal);
    moved_unit(part + 448);
    put_vec(point, 0, -1000.0f, 0, 1);
    put_vec(normal, 0, 1, 0, 0);
    mem_write32(kRowList + 4 * k, shape);
  }
  mem_write32(kRowList + 4 * kRowShapes, 0);
  empty_caches();
}

}  // namespace

std::vector<DeviceShape> game_walk_shapes_or() {
  return {
      {"game: light belts too short to move, scattered", prepare_short_belts, run_belt_update},
      {"game: trail belts of two points moved, their anchors off, scattered",
       [](ShapeRng& rng) { prepare_moved_belts(rng, 0); }, run_belt_update},
      {"game: span belts of two points moved, their anchors off, scattered",
       [](ShapeRng& rng) { prepare_moved_belts(rng, 1); }, run_belt_update},
      {"game: belt ribbons written, a slot a vertex, scattered", [](ShapeRng& rng) { prepare_ribbons(rng, 1); },
       run_belt_update},
      {"game: belt ribbons written, each vertex copied, scattered",
       [](ShapeRng& rng) { prepare_ribbons(rng, kCopySlots); }, run_belt_update},
      {"game: trail belts of 65,535 points set up", prepare_trail_set_up, run_belt_init},
      {"game: span belts set up, scattered", prepare_span_set_up, run_belt_init},
      {"game: a distance stack of a million entries grown", prepare_distance_stack, run_stack_growth},
      {"game: a distance stack of a million entries searched", prepare_distance_stack, run_stack_search},
      {"game: ti births at mesh vertices, their records scattered", prepare_births, run_births},
      {"game: a ti mesh pick over a million set flags", [](ShapeRng& rng) { prepare_mesh_pick(rng, false); },
       run_mesh_pick},
      {"game: a ti mesh pick of a new cycle of a million flags", [](ShapeRng& rng) { prepare_mesh_pick(rng, true); },
       run_mesh_pick},
      {"game: arrow hit results taken in, no arrows, scattered", [](ShapeRng& rng) { prepare_hit_results(rng, 0); },
       run_bow},
      {"game: arrow hit results held against 255 arrows, scattered",
       [](ShapeRng& rng) { prepare_hit_results(rng, 255); }, run_bow},
      {"game: attack volumes looked at by flying arrows, scattered",
       [](ShapeRng& rng) { prepare_attack_volumes(rng, false); }, run_bow},
      {"game: scales blended over a table of 16,384 parts, scattered",
       [](ShapeRng& rng) { prepare_value_tracks(rng, game::value_type::kFloat9); }, run_value_tracks},
      {"game: vectors blended over a table of 16,384 parts, scattered",
       [](ShapeRng& rng) { prepare_value_tracks(rng, game::value_type::kVector); }, run_value_tracks},
      {"game: attack volumes of flying arrows filing requests, scattered",
       [](ShapeRng& rng) { prepare_attack_volumes(rng, true); }, run_bow},
      {"game: ss entries naming no record", [](ShapeRng& rng) { prepare_ss_entries(rng, SsEntry::kNoRecord); },
       run_ss_frame},
      {"game: ss entries naming no emitter, scattered",
       [](ShapeRng& rng) { prepare_ss_entries(rng, SsEntry::kNoEmitter); }, run_ss_frame},
      {"game: ss entries stepped with nothing due, scattered",
       [](ShapeRng& rng) { prepare_ss_entries(rng, SsEntry::kIdle); }, run_ss_frame},
      {"game: ss births filling a ring of 65,535 slots", [](ShapeRng& rng) { prepare_ss_ring(rng, true); },
       run_ss_births},
      {"game: ss expired particles leaving a ring of 65,535", [](ShapeRng& rng) { prepare_ss_ring(rng, false); },
       run_ss_pops},
      {"game: ss emitters set up, scattered", prepare_ss_set_up, run_ss_set_up},
      {"game: a character's rotation reset over a full part table", prepare_turned_parts, run_turned_parts},
      {"game: motion schedules of a million entries passed over", prepare_schedules, run_schedules},
      {"game: pendulum normals copied into lists of 40,000", prepare_chain_copies, run_chain_normals},
      {"game: a pendulum reset copied into lists of 40,000", prepare_chain_copies, run_chain_reset},
      {"game: a pendulum chain of 20,000 nodes solved, scattered",
       [](ShapeRng& rng) { prepare_chain_solve(rng, false); }, run_chain_solve},
      {"game: pendulum nodes tested against 100 shapes, scattered",
       [](ShapeRng& rng) { prepare_chain_solve(rng, true); }, run_chain_solve},
      {"game: pendulum hit shapes placed, scattered", prepare_placed_shapes, run_placed_shapes},
      {"game: pendulum hit shapes in a row placed, their parts scattered", prepare_shape_row, run_placed_shapes},
  };
}

}  // namespace gm3::test
