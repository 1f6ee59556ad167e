#include "tests/support/heavy_frame_population.h"

#include <cmath>
#include <deque>
#include <numbers>
#include <string>
#include <vector>

#include "game/ai_framework/ai_data.h"
#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/matrix_tree.h"
#include "game/model_hierarchy/model_part.h"
#include "game/model_hierarchy/mortion_info.h"
#include "game/particles/particles.h"
#include "game/player_control/motion_functions.h"
#include "game/player_control/motion_info.h"
#include "game/player_control/posture.h"
#include "game/shadows/shadows.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/angle_tables.h"
#include "tests/support/heavy_frame_camera.h"
#include "tests/support/heavy_frame_lights.h"
#include "tests/support/heavy_frame_models.h"
#include "tests/support/heavy_frame_routes.h"
#include "tests/support/hit_world.h"

namespace gm3::test {
namespace {

namespace ch = game::character;

// Guest RAM below the game's heaps that nothing else of the scene uses.
constexpr GuestAddr kArena = 0x00400000;
// The characters' shape banks: one each, after the scene bank.
constexpr int32_t kFirstShapeBank = kHeavySceneBank + 1;
// The characters' motions, one of them the monsters' attack.
constexpr uint32_t kMotions = 24;
constexpr uint32_t kAttackMotion = 5;
// The light the characters' shadows fall from: the scene's last part of its own, high over the room.
constexpr V4 kLightAt = {kHeavySquare * kHeavyFloorSide / 2, 1200.0f, kHeavySquare * kHeavyFloorSide / 3, 1.0f};
// The behaviour bank all characters play their motions from.
constexpr int32_t kBehaviourBank = kHeavySceneBank + 1 + static_cast<int32_t>(kHeavyMonsters) + 1;
// The floor's space cells: eight by eight over the whole grid.
constexpr float kCellSize = kHeavySquare * kHeavyFloorSide / game::space_cells::kColumns;

std::vector<GuestAddr>& polygons() {
  static std::vector<GuestAddr> p;
  return p;
}
std::vector<GuestAddr>& emitters() {
  static std::vector<GuestAddr> e;
  return e;
}

// The executable's data under the characters' math and collision: the angle tables, the hit
// boxes' axis constant, the quaternion conversion's constants, and the jump tables that their
// per-frame tests switch through, each entry naming the case of its own index.
void executable_tables() {
  fill_portable_sincos_table();
  fill_exact_acos_table();
  put_matrix(game::kHitObbAxisConstant, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0});
  // The unit matrix the model trees hang from, and the scale matrices of their builds.
  for (GuestAddr m : {game::kMatUnit, game::matrix_tree::kViewPassScaleTemplate, game::matrix_tree::kAttachRunScaleTemplate,
                      game::matrix_tree::kSelectiveScaleTemplate, game::matrix_tree::kViewRebuildScaleTemplate})
    put_identity(m);
  // The constants of the matrix-to-quaternion conversion under the motion blends (Kz is not
  // read): with them a rotation matrix gives its quaternion; without them every blend took
  // the degenerate case and the identity.
  const GuestAddr k = game::const_vector_A.addr();
  mem_write_f32(k, 1.0f);
  mem_write_f32(k + 4, 2.0f);
  mem_write_f32(k + 8, 0.0f);
  mem_write_f32(k + 12, 0.5f);
  namespace pl = game::player;
  for (uint32_t k = 0; k < 8; ++k) mem_write32(pl::kRequestCaseTable + 4 * k, pl::kRequestCases[k]);
  // The motion functions' switches: no kind takes collision away, no posture acts.
  for (uint32_t k = 0; k < pl::kKindWords; ++k) mem_write32(pl::kKindTable + 4 * k, pl::kKindClearNoCollision);
  for (uint32_t k = 0; k < pl::kPostureWords; ++k) mem_write32(pl::kPostureTable + 4 * k, pl::kPostureNothing);
  for (uint32_t k = 0; k < pl::kPanicPostureWords; ++k) mem_write32(pl::kPanicPostureTable + 4 * k, pl::kPostureNotHandled);
  for (uint32_t k = 0; k < pl::kPanicKindWords; ++k) mem_write32(pl::kPanicKindTable + 4 * k, pl::kKindNothing);
  for (uint32_t k = 0; k < game::kDoorCharacters; ++k) {
    mem_write32(game::jt_door_push.addr() + 4 * k, game::kDoorPushOpenAddr + game::kDoorCases[k]);
    mem_write32(game::jt_door_pull.addr() + 4 * k, game::kDoorPullOpenAddr + game::kDoorCases[k]);
  }
}

// The guest address of a game function (0 when the function table has none).
GuestAddr address_of(GuestFn fn) {
  for (const GuestFunction& f : guest_function_table())
    if (f.fn == fn) return static_cast<GuestAddr>(f.guest_addr);
  return 0;
}

// The brain tables of the ordinary monsters: every entry of each table runs that mode's brain
// of type 1 (a monster back from its return asks again as a searching one), and the driver's
// switches by mode name the case of their own mode.
void brain_tables(HitWorld& world) {
  using namespace game;
  struct Row {
    BrainTable* table;
    GuestFn brain;
  };
  const Row rows[] = {{&ssAI_DamageMode, ssBrain_Damage1},        {&ssAI_SearchMode, ssBrain_Search1},
                      {&ssAI_ApproachMode, ssBrain_Approach1},    {&ssAI_TraceMode, ssBrain_Trace1},
                      {&ssAI_AttackMode, ssBrain_Attack1},        {&ssAI_ReturnMode, ssBrain_Return1},
                      {&ssAI_HideAtkMode, ssBrain_HideAtk1},      {&ssAI_ChgSearchMode, ssBrain_ChgSearch1},
                      {&ssAI_ChgApproachMode, ssBrain_ChgApproach1}, {&ssAI_ChgTraceMode, ssBrain_ChgTrace1},
                      {&ssAI_ChgAttackMode, ssBrain_ChgAttack1},  {&ssAI_ChgReturnMode, ssBrain_ChgSearch1},
                      {&ssAI_ChgHideAtkMode, ssBrain_ChgHideAtk1}, {&ssAI_BrainInit, ssBrain_Init1}};
  // The tables without an address of their own are placed by the symbol table.
  // (The installed table owns its names: they are kept here for the new one.)
  static std::deque<std::string> names;
  names.clear();
  std::vector<GuestSymbol> symbols(guest_symbol_table().begin(), guest_symbol_table().end());
  for (GuestSymbol& g : symbols) g.name = names.emplace_back(g.name).c_str();
  for (const Row& r : rows) {
    if (r.table->fixed != 0 || find_guest_symbol_by_name(r.table->symbol.name()) != nullptr) continue;
    symbols.push_back({world.alloc(4 * r.table->entries), 4 * r.table->entries, 0, r.table->symbol.name()});
  }
  install_guest_tables(std::move(symbols));
  for (const Row& r : rows)
    for (uint32_t k = 0; k < r.table->entries; ++k) mem_write32(r.table->addr() + 4 * k, address_of(r.brain));
  for (uint32_t m = 0; m < brain::kModeCount; ++m) {
    mem_write32(jt_mode_brain.addr() + 4 * m, kCharaMainAddr + kModeCases + kCaseStride * m);
    mem_write32(jt_change_brain.addr() + 4 * m, kCharaMainAddr + kChangeCases + kCaseStride * m);
  }
}

// A monster bank's brain parameters: one entry of one attack, with distances of a room this
// size, motions 1 to 23 and brain type 0 (the table indexes all 0).
void brain_parameters(HitWorld& world, int32_t bank) {
  const GuestAddr table = world.alloc(16), entries = world.alloc(16), param = world.alloc(292);
  const GuestAddr items = world.alloc(8), attack = world.alloc(64);
  mem_write32(game::All_table_TBL.get(static_cast<uint32_t>(bank)) + game::bank_table::kBrainParams, table);
  mem_write32(table + 4, entries);
  mem_write32(entries + 4, param);
  mem_write32(entries + 8, 1);
  mem_write32(entries + 12, items);
  mem_write32(items + 4, attack);
  const float floats[] = {200.0f, 500.0f, 1000.0f, 0.3f, 0.2f, 0.1f,  // panic bands +4 .. +24
                          1.0f,   200.0f, 2000.0f, 1.0f, 1.0f, 1.0f,  // +28, attack hold range +32, sight +36, +40 .. +48
                          1000.0f, 1.0f};                            // hearing +52, +56
  for (uint32_t k = 0; k < 14; ++k) mem_write_f32(param + 4 + 4 * k, floats[k]);
  mem_write32(param + 60, 8192);  // view angle
  mem_write32(param + 64, 50);    // hearing rate
  mem_write_f32(param + 72, 1.0f);
  mem_write_f32(param + 76, 1.0f);
  mem_write32(param + 80, 60);
  mem_write32(param + 84, 60);
  mem_write32(param + 88, 300);
  mem_write_f32(param + 152, 300.0f);  // attack pick distance
  for (uint32_t k = 0; k < 23; ++k) mem_write32(param + 156 + 4 * k, k + 1);
  mem_write32(param + 252, 10);
  mem_write_f32(param + 276, 1.0f);  // panic factor
  mem_write32(param + 280, 10);
  mem_write32(param + 284, 10);
  mem_write32(param + 288, 50);
  mem_write_f32(attack + 0, 150.0f);
  mem_write_f32(attack + 4, 1.0f);
  for (uint32_t k = 0; k < 3; ++k) mem_write32(attack + 8 + 4 * k, 5 + k);
  mem_write32(attack + 40, kAttackMotion);
  mem_write32(attack + 52, 30);
}

// The script command that gives a monster its brain: character n, parameter entry 0, the
// attack mode, starting with the motion of its one attack.
void give_brain(Ctx* ctx, HitWorld& world, uint32_t n) {
  const std::string args[4] = {std::to_string(n), "0", "3", std::to_string(kAttackMotion)};
  const GuestAddr argv = world.alloc(16);
  for (uint32_t k = 0; k < 4; ++k) {
    const GuestAddr text = world.alloc(static_cast<uint32_t>(args[k].size() + 1));
    for (size_t i = 0; i < args[k].size(); ++i) mem_write8(text + static_cast<uint32_t>(i), static_cast<uint8_t>(args[k][i]));
    mem_write32(argv + 4 * k, text);
  }
  call_game_args(ctx, game::test_ssXcmd_BrainSet4, 4, argv, kHeavySceneBank);
}

void drawn(int32_t bank) { mem_write32(game::bank_info_row(bank) + game::kBankDrawn, 1); }

// A character bank's motion table: kMotions looping motions on the main track, the attack
// motion an attack over its first 30 frames followed by standing (motion 0); the record of name
// 0 ends it.
void motion_table(HitWorld& world, int32_t bank) {
  namespace mi = game::mortion_info;
  const GuestAddr table = world.alloc(mi::kBytes * (kMotions + 1));
  for (uint32_t m = 0; m < kMotions; ++m) {
    const GuestAddr e = mi::entry(table, static_cast<int32_t>(m));
    mem_write64(e + mi::kName, 0x1000 + m);
    mem_write64(e + mi::kBehavior, 0x2000 + m);
    mem_write16(e + mi::kNextMotion, 0xFFFF);
    mem_write16(e + mi::kBlendIn, 2);
    mem_write16(e + mi::kLoopBlend, 2);
    mem_write8(e + mi::kPlayRate, 100);
    mem_write8(e + mi::kPosture, 0xFF);  // no posture: the pad reaches no posture handler
    if (m == kAttackMotion) {  // then back to standing
      mem_write16(e + mi::kLoopBlend, 0xFFFF);
      mem_write16(e + mi::kNextMotion, 0);
      mem_write8(e + mi::kFuncKind, 10);
      mem_write32(e + mi::kFuncEnd, 30);
      mem_write32(e + mi::kAttackBits, 1);
    }
  }
  mem_write32(game::All_table_TBL.get(static_cast<uint32_t>(bank)) + game::bank_table::kMotionInfo, table);
}

// The characters' behaviour bank: for each motion a behaviour that turns parts 1 to 3 a
// quarter about y and back over 60 key frames, looping, on rotation tracks of three keys.
void behaviours(HitWorld& world) {
  namespace at = game::anim_track;
  namespace bh = game::behavior;
  constexpr uint32_t kKeyBytes = 32, kKeys = 3, kTurning = HitWorld::kParts - 1;
  const GuestAddr data = world.alloc(bh::kBankBehaviorList + 4 * (kMotions + 1));
  for (uint32_t m = 0; m < kMotions; ++m) {
    const GuestAddr record = world.alloc(bh::kBindings + bh::kBindingBytes * kTurning);
    mem_write64(record + bh::kNameKey, 0x2000 + m);
    mem_write16(record + bh::kBindingCount, static_cast<uint16_t>(kTurning));
    for (uint32_t b = 0; b < kTurning; ++b) {
      const GuestAddr track = world.alloc(at::kBytes), keys = world.alloc(kKeyBytes * (kKeys + 1));
      const GuestAddr bind = bh::binding(record, b);
      mem_write16(bind + bh::kPartNo, static_cast<uint16_t>(b + 1));
      mem_write16(bind + bh::kTrackCount, 1);
      mem_write32(bind + bh::kTracks, track);
      mem_write32(track + at::kKey0, keys);
      mem_write32(track + at::kPacked, kKeyBytes);
      mem_write8(track + at::kState, at::kStopped);
      mem_write8(track + at::kType, game::value_type::kRotation);
      mem_write16(track + at::kKeyCount, kKeys);
      mem_write8(track + at::kRate, 1);
      mem_write8(track + at::kMode, at::kModeLoop);
      mem_write32(track + at::kStop, 60);
      // Keys 1 to 3 (key 0 takes the value): identity, a quarter about y, identity.
      const int16_t quarter[4] = {0, 11585, 0, 11585}, unit[4] = {0, 0, 0, 16384};
      for (uint32_t k = 1; k <= kKeys; ++k) {
        const GuestAddr key = keys + kKeyBytes * k;
        mem_write32(key + at::kKeyTime, 30 * (k - 1));
        const int16_t* q = k == 2 ? quarter : unit;
        for (uint32_t i = 0; i < 4; ++i) mem_write16(key + 8 + 2 * i, static_cast<uint16_t>(q[i]));
      }
    }
    mem_write32(data + bh::kBankBehaviorList + 4 * m, record);
  }
  const GuestAddr row = game::bank_info_row(kBehaviourBank);
  mem_write32(row + game::kBankState, 1);
  mem_write32(row + game::kBankRows, 1);
  mem_write32(row + game::kBankKind, game::kBankKindBehaviour);
  mem_write32(row + game::kBankData, data);
}

// A bank's model parts in their rest pose (unit matrices, unit scale, every part at its
// level's origin with its reference point there; the last one may stand elsewhere), with the
// bank's model hung on them, set up and built as the start of a scene does.
void model_at_rest(Ctx* ctx, HitWorld& world, int32_t bank, GuestAddr parts, V4 last_part_at = {0, 0, 0, 1}) {
  namespace mp = game::model_part;
  for (uint32_t p = 0; p < HitWorld::kParts; ++p) {
    const GuestAddr part = game::model_parts::record(parts, p);
    put_identity(part + mp::kLocalMatrixSource, p + 1 == HitWorld::kParts ? last_part_at : V4{0, 0, 0, 1});
    put_identity(part + mp::kPreMatrixSource);
    put_v4(part + mp::kScaleSource, {1.0f, 1.0f, 1.0f, 1.0f});
    put_v4(part + mp::kRefPoint, {0.0f, 0.0f, 0.0f, 1.0f});
  }
  const GuestAddr objects = heavy_frame_model(world, bank);
  call_game_args(ctx, game::InitMatrixTree, parts);
  call_game_args(ctx, game::LinkMatrixTree, objects, parts);
  call_game_args(ctx, game::BuildMatrixTree, bank, 1, 1);
}

// The scene's particle section: kHeavyEmitters emitters over the floor, each holding
// kHeavyEmitterCapacity particles of two seconds' life, birthing at the rate that keeps its
// ring full, prepared by the start of the scene.
void particles(Ctx* ctx, HitWorld& world, int32_t bank) {
  namespace em = game::ss_emitter_field;
  namespace se = game::ss_entry;
  const GuestAddr section = world.alloc(4 * (kHeavyEmitters + 1));
  emitters().clear();
  for (uint32_t i = 0; i < kHeavyEmitters; ++i) {
    const GuestAddr entry = world.alloc(64), tmpl = world.alloc(game::kGaObjectBytes), m = world.alloc(96);
    const GuestAddr block = world.alloc(game::ss_particle::kDrawBlockBytes);
    const float x = kHeavySquare * (8.0f + 16.0f * static_cast<float>(i % 4));
    const float z = kHeavySquare * (16.0f + 32.0f * static_cast<float>(i / 4));
    put_v4(block, {x, 40.0f, z, 1.0f});
    mem_write_f32(block + 16, 8.0f);
    mem_write_f32(block + 20, 8.0f);
    mem_write32(tmpl + game::ga_object::kVertices, block);
    // A billboard: its four corners, two triangles (the record after them names corner 0).
    const GuestAddr corners = world.alloc(24);
    for (uint32_t k = 0; k < 6; ++k) mem_write16(corners + 8 * (k / 3) + 2 * (k % 3), static_cast<uint16_t>(16 * (k < 3 ? k : k - 2)));
    mem_write8(tmpl + game::ga_object::kFlags, game::ga_object::kFlagBillboard);
    mem_write32(tmpl + game::ga_object::kVertexCount, 4);
    mem_write32(tmpl + game::ga_object::kPolygonCount, 2);
    mem_write32(tmpl + game::ga_object::kPolygons, corners);
    put_v4(m + em::kAcceleration, {0.0f, -20.0f, 0.0f, 0.0f});
    put_v4(m + em::kStartVelocity, {0.0f, 120.0f, 0.0f, 0.0f});
    mem_write16(m + em::kLifeSpan, 20);
    mem_write16(m + em::kCapacity, static_cast<uint16_t>(kHeavyEmitterCapacity));
    mem_write8(m + em::kVelocitySpread, 30);
    mem_write8(m + em::kSizeSpread, 20);
    mem_write32(entry + se::kTemplate, tmpl);
    mem_write32(entry + se::kEmitter, m);
    mem_write32(entry + se::kPartIndex, i % HitWorld::kParts);
    mem_write32(entry + se::kDrawObjects, world.alloc(game::kGaObjectBytes * kHeavyEmitterCapacity));
    mem_write32(entry + se::kParticles, world.alloc(game::ss_particle::kBytes * kHeavyEmitterCapacity));
    mem_write32(section + 4 * i, entry);
    emitters().push_back(m);
  }
  mem_write32(game::All_table_TBL.get(static_cast<uint32_t>(bank)) + game::bank_table::kEmitters, section);
  mem_write32(game::All_table_TBL.get(static_cast<uint32_t>(bank)) + game::bank_table::kPartColours,
              world.alloc(16 * HitWorld::kParts));
  call_game_args(ctx, game::ssParticleInit, bank);
}

// A character bank's shadow: one capsule from its feet to its head on part 0, the volume's
// work buffers, and the shadow switched on at level 0 with the light on the scene's light part.
void shadow(Ctx* ctx, HitWorld& world, int32_t bank) {
  namespace vw = game::shadow_volume_work;
  namespace sc = game::shadow_caster;
  namespace vl = game::shadow_volume_list;
  constexpr uint32_t kRoom = 80;  // the outline's most vertices and quads, with room
  const GuestAddr work = world.alloc(vw::kCasterCount + vw::kLevelBytes * vw::kLevels);
  mem_write32(work + vw::kRecords, world.alloc(vl::kRecordBytes * kRoom));
  mem_write32(work + vw::kPositions, world.alloc(vl::kPositionSlotBytes * kRoom));
  mem_write32(work + vw::kNormals, world.alloc(vl::kNormalSlotBytes * kRoom));
  for (uint32_t field : {vw::kNearVertices, vw::kFarVertices, vw::kLightRays, vw::kSidePlanes})
    mem_write32(work + field, world.alloc(16 * kRoom));
  const GuestAddr caster = world.alloc(sc::kBytes), centres = world.alloc(8), a = world.alloc(16), b = world.alloc(16);
  constexpr uint32_t kRadiusAndSegments = (6u << 16) | 250u;  // 25.0, six segments a half circle
  put_v4(a, {0, 25, 0, 0});
  put_v4(b, {0, 135, 0, 0});
  mem_write32(a + 12, kRadiusAndSegments);
  mem_write32(b + 12, kRadiusAndSegments);
  mem_write32(centres, a);
  mem_write32(centres + 4, b);
  mem_write32(caster + sc::kVertices, centres);
  mem_write32(work + vw::kCasterCount, 1);
  mem_write32(work + vw::kCasterList, caster);
  const GuestAddr table = game::All_table_TBL.get(static_cast<uint32_t>(bank));
  mem_write32(table + game::bank_table::kShadowVolumeWork, work);
  call_game_args(ctx, game::asShadowDrawing_Init, bank);
  call_game_args(ctx, game::asShadowDrawing_AttachLightPosition, bank, game::All_table_TBL.get(kHeavySceneBank),
                 HitWorld::kParts - 1);
  call_game_args(ctx, game::asShadowDrawing_SetShadowLevel, bank, 0);
}

// The scene bank: the floor's unit squares, each listed in the static cell it lies in.
HitWorld::Scene floor_scene(Ctx* ctx, HitWorld& world) {
  HitWorld::Scene s =
      world.scene(kHeavySceneBank, 0.0f, 0.0f, kCellSize, HitWorld::kParts + kHeavyLightParts + kHeavyCameraParts);
  drawn(kHeavySceneBank);
  model_at_rest(ctx, world, kHeavySceneBank, s.parts_table, kLightAt);
  particles(ctx, world, kHeavySceneBank);
  // The rest of the start of a scene that builds the bank's draw packets: the scene particles'
  // and the lens flares' draw controls (the scene has none of either; the draw chain sends the
  // flares' draw control all the same).
  call_game_args(ctx, game::tiParticleInit, kHeavySceneBank);
  call_game_args(ctx, game::tiLensFlaresInit, kHeavySceneBank);
  polygons().clear();
  for (uint32_t z = 0; z < kHeavyFloorSide; ++z) {
    for (uint32_t x = 0; x < kHeavyFloorSide; ++x) {
      const float x0 = kHeavySquare * static_cast<float>(x), z0 = kHeavySquare * static_cast<float>(z);
      polygons().push_back(world.floor(s, x0, z0, x0 + kHeavySquare, z0 + kHeavySquare));
      // The plane's normal has the w of its points (the slide that pushes a character out of
      // the floor carries it into the character's position, and on into its model's matrices).
      mem_write_f32(polygons().back() + game::hit_object::kWorldNormal + 12, 1.0f);
      const uint32_t cell = (z / (kHeavyFloorSide / game::space_cells::kColumns)) * game::space_cells::kColumns +
                            x / (kHeavyFloorSide / game::space_cells::kColumns);
      world.list_static(s, cell, static_cast<uint16_t>(s.count - 1));
    }
  }
  return s;
}

// Character n with a shape bank of its own (collision points at its feet and head), set up in
// the current scene and shown by the game's own character set-up, standing at (x, z).
void character(Ctx* ctx, HitWorld& world, uint32_t n, float x, float z) {
  const int32_t bank = kFirstShapeBank + static_cast<int32_t>(n == 0 ? 0 : n - kHeavyFirstMonster + 1);
  const HitWorld::CharBank body =
      world.character_bank(bank, {{-20, 0, -20, 1}, {20, 0, -20, 1}, {20, 160, 20, 1}, {-20, 160, 20, 1}});
  model_at_rest(ctx, world, bank, body.parts_table);
  motion_table(world, bank);
  shadow(ctx, world, bank);
  drawn(bank);
  const GuestAddr r = ch::record(n);
  mem_write16(r + ch::kShapeBank, static_cast<uint16_t>(bank));
  mem_write16(r + ch::kBhvBank, static_cast<uint16_t>(kBehaviourBank));
  put_v4(r + ch::kPos, {x, 0.0f, z, 1.0f});
  call_game_args(ctx, game::Character_Init, n, 0, 1);
  call_game_args(ctx, game::TrgCharacterDraw, 1, n);
}

// The motion adder's data: every motion's two schedules and the three eye-blink ones are empty
// lists (only the ending entry), as the game's data holds for motions that schedule nothing,
// and the blinking characters' bank names.
void motion_schedules(HitWorld& world) {
  namespace pl = game::player;
  const GuestAddr end = world.alloc(16);
  mem_write32(end, 0xFFFFFFFFu);
  mem_write16(end + 4, 0);
  mem_write16(end + 6, 0xFFFF);
  for (uint32_t k = 0; k < 2 * static_cast<uint32_t>(pl::kScheduledMotions); ++k) mem_write32(pl::kMotionSchedules + 4 * k, end);
  for (uint32_t k = 0; k < pl::kEyeScheduleCount; ++k) mem_write32(pl::kEyeSchedules + 4 * k, end);
  // The blinking characters' bank names: banks this room does not hold (its banks are unnamed).
  for (uint32_t k = 0; k < 3; ++k) {
    const char name[] = {'e', 'y', 'e', static_cast<char>('0' + k), 0};
    for (uint32_t i = 0; i < sizeof name; ++i) mem_write8(pl::kEyeBankNames[k] + i, static_cast<uint8_t>(name[i]));
  }
}

}  // namespace

void heavy_frame_populate(Ctx* ctx) {
  executable_tables();
  // Every character starts with its full hit points, from the game's table of them.
  for (uint32_t n = 0; n < game::Char_Init_MAX_HP.size(); ++n) game::Char_Init_MAX_HP.set(n, 100);
  call_game(ctx, game::Character_All_Init);
  HitWorld world(kArena, kHeavyHitPolygons);
  motion_schedules(world);
  brain_tables(world);
  floor_scene(ctx, world);
  heavy_frame_camera(ctx, world, kHeavySceneBank);
  behaviours(world);
  game::idCurrentScene = kHeavySceneBank;

  // The player in the middle of the floor, the monsters in a ring round it, within reach of
  // their attacks.
  constexpr float kMiddle = kHeavySquare * kHeavyFloorSide / 2.0f + kHeavySquare / 2.0f;
  game::Player_BankID = 0;
  character(ctx, world, 0, kMiddle, kMiddle);
  const GuestAddr player = ch::record(0);
  mem_write32(player + ch::kCharFlags, mem_read32(player + ch::kCharFlags) | ch::kPlayerControlled);
  call_game_args(ctx, game::asCharacterMortionChangeRequest, 0, 0, 0);  // the player stands (motion 0)
  for (uint32_t i = 0; i < kHeavyMonsters; ++i) {
    const uint32_t n = kHeavyFirstMonster + i;
    const double a = 2.0 * std::numbers::pi * i / kHeavyMonsters;
    character(ctx, world, n, kMiddle + static_cast<float>(120.0 * std::cos(a)), kMiddle + static_cast<float>(120.0 * std::sin(a)));
    mem_write16(game::ssAtkCharaList2.addr() + 2 * i, static_cast<uint16_t>(n));
    brain_parameters(world, static_cast<int32_t>(static_cast<int16_t>(mem_read16(ch::record(n) + ch::kShapeBank))));
    give_brain(ctx, world, n);
  }
  heavy_frame_lights(ctx, world);
  heavy_frame_routes(ctx, world);
  heavy_frame_models_set_up(ctx);
}

GuestAddr heavy_frame_emitter(uint32_t i) { return i < emitters().size() ? emitters()[i] : 0; }
GuestAddr heavy_frame_hit_polygon(uint32_t k) { return k < polygons().size() ? polygons()[k] : 0; }

}  // namespace gm3::test
