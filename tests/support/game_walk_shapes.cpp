#include "tests/support/game_walk_shapes.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "game/attack_hits/attack_hits.h"
#include "game/collision/collision.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/particles/particles.h"
#include "game/secondary_motion/pendulum.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"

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

// The records' room (below the game's globals and the stack), in cells of their own.
constexpr GuestAddr kRoom = 0x00400000, kRoomEnd = 0x01000000;
constexpr uint32_t kCellBytes = 256;
constexpr GuestAddr kStackTop = 0x01F00000;
constexpr uint32_t kBank = 10;

// Empties the host's caches: a pass over a buffer twice the last level's size (32 MiB here), so
// that the walk that follows finds none of its records in a cache.
void empty_caches() {
  static std::vector<uint8_t> junk(64u << 20);
  for (size_t i = 0; i < junk.size(); i += 64) junk[i] = static_cast<uint8_t>(junk[i] + 1);
  asm volatile("" : : "r"(junk.data()) : "memory");
}

// Cells of the room in a shuffled order: records taken one after another lie apart, so every
// step of a walk over them misses the caches and no prefetch finds the next.
struct Cells {
  std::vector<GuestAddr> cells;
  size_t next = 0;
  uint32_t bytes;
  explicit Cells(ShapeRng& rng, uint32_t cell_bytes = kCellBytes) : bytes(cell_bytes) {
    cells.resize((kRoomEnd - kRoom) / bytes);
    std::iota(cells.begin(), cells.end(), 0u);
    for (GuestAddr& c : cells) c = kRoom + bytes * c;
    std::shuffle(cells.begin(), cells.end(), rng);
  }
  GuestAddr take() {
    const GuestAddr a = cells.at(next++);
    for (uint32_t k = 0; k < bytes; k += 4) mem_write32(a + k, 0);
    return a;
  }
};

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

void run_ti_emitters() {
  static Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStackTop);
  ctx.set_r32(kA0, kBank);
  game::tiParticleInit(&ctx);
}

// A scene bank's model parts below the room: kShapeParts records, each named by records
// scattered over the room (a part read is a miss of its own), each a translation in both its
// matrices, switched on or off.
constexpr GuestAddr kPartTable = 0x00100000;
constexpr uint32_t kShapeParts = 3000;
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
void put_parts(uint32_t bank, bool off) {
  game::pModelPartsHeader.set(bank, kPartTable);
  mem_write16(kPartTable + game::model_parts::kPartCount, static_cast<uint16_t>(kShapeParts));
  for (uint32_t n = 0; n < kShapeParts; ++n) {
    mem_write32(shape_part(n) + mp::kFlags, off ? mp::kOffBit : 0);
    translation(shape_part(n) + mp::kBufferedL2W, 0.5f, 0, 0.25f);
    translation(shape_part(n) + mp::kWorldMatrix, 1.0f, 0, 0.5f);
  }
}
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
  Cells cells(rng, 512);
  put_parts(kBank, false);
  put_drawn_bank(kBank);
  g_damage.hit = cells.take();
  for (uint32_t i = 0; i < kDamagePolygons; ++i) {
    const GuestAddr h = cells.take();
    for (uint32_t k = 0; k < 4; ++k) {
      const float x = k & 1 ? 0.75f : 0.25f, z = k & 2 ? 0.75f : 0.25f;
      put_vec(h + ho::kLocalVertex + 16 * k, x, 0, z, 1);
      put_vec(h + ho::kWorldVertex + 16 * k, x, 0, z, 1);
    }
    put_vec(h + ho::kLocalNormal, 0, 1, 0, 0);
    put_vec(h + ho::kWorldNormal, 0, 1, 0, 0);
    for (uint32_t k = 0; k < 6; ++k) put_vec(h + ho::kLocalShape + 16 * k, 0.5f, 0, 0.5f, k < 3 ? 1.0f : 0.0f);
    for (uint32_t k = 0; k < 3; ++k) {
      mem_write_f32(h + ho::kLocalShape + ho::kShapeSideHalf + 4 * k, 0.25f);
      put_vec(h + ho::kWorldShape + ho::kShapeSideCenter + 16 * k, 0.5f, 0, 0.5f, 1);
      put_vec(h + ho::kWorldShape + ho::kShapeSideDir + 16 * k, 1, 0, 0, 0);
      mem_write_f32(h + ho::kWorldShape + ho::kShapeSideHalf + 4 * k, 0.5f);
    }
    mem_write32(h + ho::kFlags, ho::kFlagTriangle);
    mem_write16(h + ho::kPartIndex, static_cast<uint16_t>(rng() % kShapeParts));
    mem_write8(h + ho::kKind, static_cast<uint8_t>(ho::kKindMoving));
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

Ctx& shape_ctx() {
  static Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStackTop);
  return ctx;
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

}  // namespace

std::vector<DeviceShape> game_walk_shapes() {
  return {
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
  };
}

}  // namespace gm3::test
