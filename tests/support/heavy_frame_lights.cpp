#include "tests/support/heavy_frame_lights.h"

#include "game/functions.h"
#include "game/lighting_draw_order/lighting_draw_order.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/vu.h"
#include "tests/support/heavy_frame_population.h"
#include "tests/support/vu_asm.h"

namespace gm3::test {
namespace {

namespace mp = game::model_part;

// The light search's stand-in: both entries run one body in free micro memory, which gives
// position j of the batch the squared distance to the light over the light's squared range
// (1.0 at the edge of its reach): x, y, z, w of vf16 for positions 0-3, of vf17 for 4-7. It
// keeps vf18 and vf19, its scratch, in VU0 data memory while it runs.
constexpr uint32_t kFirstLightEntry = 0x240, kNextLightEntry = 0x2A0, kSearchBody = 0xC60;
constexpr uint32_t kSavedScratch = 250;  // VU0 data memory qwords 250 and 251

void light_search_programs() {
  using namespace vuasm;
  uint8_t* micro = vu_micro_memory(0);
  for (uint32_t entry : {kFirstLightEntry, kNextLightEntry}) {
    VuProgram jump;
    jump.add(unop(), b(static_cast<int>(kSearchBody / 8) - static_cast<int>(entry / 8 + 1)));
    jump.add(unop(), lnop());
    jump.write(micro, entry);
  }
  VuProgram p;
  p.add(unop(), sq(XYZW, 18, 0, kSavedScratch));
  p.add(unop(), sq(XYZW, 19, 0, kSavedScratch + 1));
  p.add(ubc(kMax, FW, XYZW, 19, 0, 0), lnop());   // vf19 = 1
  p.add(ubc(kMul, FW, XYZW, 19, 19, 1), lnop());  // vf19 = 1 / range
  p.add(ubc(kMul, FW, XYZW, 19, 19, 1), lnop());  // vf19 = 1 / range squared
  for (uint32_t j = 0; j < 8; ++j) {
    const uint32_t field = 8u >> (j % 4), out = 16 + j / 4;
    p.add(uvec(kSub, XYZ, 18, 8 + j, 1), lnop());
    p.add(uvec(kMul, XYZ, 18, 18, 18), lnop());
    p.add(uabc(kMul, FX, field, 19, 18), lnop());
    p.add(uabc(kMadd, FY, field, 19, 18), lnop());
    p.add(ubc(kMadd, FZ, field, out, 19, 18), lnop());
  }
  p.add(unop(), lq(XYZW, 18, 0, kSavedScratch));
  p.add(unop(), lq(XYZW, 19, 0, kSavedScratch + 1));
  p.end().write(micro, kSearchBody);
}

// A light part of the scene: its type, its rest matrix (rows r0 to r2, at `at`), its colour
// and, for an omni light, the reciprocal of its reach.
void light_part(GuestAddr part, int8_t type, const V4& r0, const V4& r1, const V4& r2, const V4& at, const V4& colour,
                float inverse_range) {
  mem_write8(part + mp::kType, static_cast<uint8_t>(type));
  put_matrix(part + mp::kLocalMatrixSource, r0, r1, r2, at);
  put_identity(part + mp::kPreMatrixSource);
  put_v4(part + mp::kScaleSource, {1.0f, 1.0f, 1.0f, 1.0f});
  put_v4(part + mp::kRefPoint, {0.0f, 0.0f, 0.0f, 1.0f});
  put_v4(part + mp::kExtraSource, colour);
  if (type == mp::kTypeOmniLight) mem_write_f32(part + mp::kLightRangeBase, inverse_range);
}

// The room's lights among the scene's parts, placed by the start of a scene's own matrix
// set-up: a direct light's vector is its part's y axis turned round, an omni light's its
// position with the reach in w, the colours from the parts' colour sources.
void scene_light_parts(Ctx* ctx, GuestAddr table) {
  // The direct lights fall steeply from four sides (unit y axes (a, 0.8, b)).
  const V4 axes[kHeavyDirectLights][3] = {
      {{0.8f, -0.6f, 0, 0}, {0.6f, 0.8f, 0, 0}, {0, 0, 1, 0}},   {{0.8f, 0.6f, 0, 0}, {-0.6f, 0.8f, 0, 0}, {0, 0, 1, 0}},
      {{1, 0, 0, 0}, {0, 0.8f, 0.6f, 0}, {0, -0.6f, 0.8f, 0}}, {{1, 0, 0, 0}, {0, 0.8f, -0.6f, 0}, {0, 0.6f, 0.8f, 0}}};
  const V4 direct_colours[kHeavyDirectLights] = {
      {0.6f, 0.55f, 0.5f, 1.0f}, {0.25f, 0.25f, 0.3f, 1.0f}, {0.3f, 0.3f, 0.25f, 1.0f}, {0.15f, 0.15f, 0.2f, 1.0f}};
  for (uint32_t k = 0; k < kHeavyDirectLights; ++k)
    light_part(game::model_parts::record(table, kHeavyFirstDirectLight + k), mp::kTypeDirectionLight, axes[k][0],
               axes[k][1], axes[k][2], {0, 0, 0, 1}, direct_colours[k], 1.0f);
  // The omni lights: torches in a square over the floor, each a little warmer than the last.
  constexpr float kSpacing = kHeavySquare * kHeavyFloorSide / kHeavyOmniSide;
  for (uint32_t k = 0; k < kHeavyOmniLights; ++k) {
    const float x = kSpacing / 2 + kSpacing * static_cast<float>(k % kHeavyOmniSide);
    const float z = kSpacing / 2 + kSpacing * static_cast<float>(k / kHeavyOmniSide);
    const float warm = 0.5f + 0.03125f * static_cast<float>(k);
    light_part(game::model_parts::record(table, kHeavyFirstOmniLight + k), mp::kTypeOmniLight, {1, 0, 0, 0}, {0, 1, 0, 0},
               {0, 0, 1, 0}, {x, 240.0f, z, 1.0f}, {warm, 0.6f, 0.4f, 1.0f}, 1.0f / kHeavyOmniRange);
  }
  const GuestAddr objects = mem_read32(game::All_table_TBL.get(static_cast<uint32_t>(kHeavySceneBank)) +
                                       game::bank_table::kObjectList0);
  call_game_args(ctx, game::InitMatrixTree, table);
  call_game_args(ctx, game::LinkMatrixTree, objects, table);
  call_game_args(ctx, game::BuildMatrixTree, kHeavySceneBank, 1, 1);
}

void s16s(GuestAddr at, std::initializer_list<int32_t> values) {
  for (int32_t v : values) {
    mem_write16(at, static_cast<uint16_t>(v));
    at += 2;
  }
}

// A bank's light data: parts 0 to `lit` - 1 each lit by set 0, a LightWork for each.
GuestAddr light_data(HitWorld& world, int32_t bank, uint32_t lit, GuestAddr set, GuestAddr defaults, GuestAddr list) {
  namespace ld = game::bank_light_data;
  const GuestAddr data = world.alloc(20), pairs = world.alloc(game::obj_light_pair::kBytes * (lit + 1));
  const GuestAddr table = game::pModelPartsHeader.get(static_cast<uint32_t>(bank));
  for (uint32_t p = 0; p < lit; ++p) {
    s16s(pairs + game::obj_light_pair::kBytes * p, {static_cast<int32_t>(p), 0});
    mem_write32(game::model_parts::record(table, p) + mp::kDrawWord, world.alloc(game::light_work::kBytes));
  }
  s16s(pairs + game::obj_light_pair::kBytes * lit, {game::obj_light_pair::kEnd, -1});
  mem_write32(data + ld::kPairs, pairs);
  mem_write32(data + ld::kSets, set);
  mem_write32(data + ld::kDefaultDirect, defaults);
  mem_write32(data + ld::kRoomLights, list);
  mem_write32(game::All_table_TBL.get(static_cast<uint32_t>(bank)) + game::kBankLightData, data);
  return data;
}

}  // namespace

void heavy_frame_lights(Ctx* ctx, HitWorld& world) {
  namespace ls = game::object_light_set;
  light_search_programs();
  const GuestAddr scene = game::pModelPartsHeader.get(static_cast<uint32_t>(kHeavySceneBank));
  scene_light_parts(ctx, scene);

  // The room: its point lights for characters, the default direct lights, and one set for its
  // lit parts (the four direct lights, the nearest four omni lights).
  const GuestAddr list = world.alloc(2 + 2 * kHeavyOmniLights), defaults = world.alloc(8);
  mem_write16(list, static_cast<uint16_t>(kHeavyOmniLights));
  for (uint32_t k = 0; k < kHeavyOmniLights; ++k) mem_write16(list + 2 + 2 * k, static_cast<uint16_t>(kHeavyFirstOmniLight + k));
  const int32_t d0 = static_cast<int32_t>(kHeavyFirstDirectLight);
  s16s(defaults, {d0, d0 + 1, d0 + 2, d0 + 3});
  const GuestAddr room_set = world.alloc(ls::kBytes);
  s16s(room_set + ls::kDir, {d0, d0 + 1, d0 + 2, d0 + 3});
  s16s(room_set + ls::kPoint, {ls::kNearest, ls::kNearest, ls::kNearest, ls::kNearest});
  mem_write32(room_set + ls::kList, list);
  light_data(world, kHeavySceneBank, kHeavyLitSceneParts, room_set, defaults, list);

  // A character's model says only which of its parts are lit and which direct slots they
  // take: all its parts, all four slots; the lights come from its room.
  const GuestAddr body_set = world.alloc(ls::kBytes);
  s16s(body_set + ls::kDir, {0, 0, 0, 0});
  s16s(body_set + ls::kPoint, {-1, -1, -1, -1});
  mem_write32(body_set + ls::kList, ls::kNoList);
  for (uint32_t n = 0; n < game::character::kCount; ++n) {
    if (n != 0 && (n < kHeavyFirstMonster || n >= kHeavyFirstMonster + kHeavyMonsters)) continue;
    const int32_t bank = static_cast<int16_t>(mem_read16(game::character::record(n) + game::character::kShapeBank));
    light_data(world, bank, HitWorld::kParts, body_set, 0, 0);
  }
}

GuestAddr heavy_frame_light_work(int32_t bank, uint32_t part) {
  return mem_read32(game::model_parts::record(game::pModelPartsHeader.get(static_cast<uint32_t>(bank)), part) + mp::kDrawWord);
}

}  // namespace gm3::test
