#include "tests/support/heavy_frame_population.h"

#include <vector>

#include "game/ai_framework/ai_data.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/animation/animation.h"
#include "game/model_hierarchy/matrix_tree.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "tests/support/angle_tables.h"
#include "tests/support/hit_world.h"

namespace gm3::test {
namespace {

namespace ch = game::character;

// Guest RAM below the game's heaps that nothing else of the scene uses.
constexpr GuestAddr kArena = 0x00400000;
// The characters' shape banks: one each, after the scene bank.
constexpr int32_t kFirstShapeBank = kHeavySceneBank + 1;
// The floor's space cells: eight by eight over the whole grid.
constexpr float kCellSize = static_cast<float>(kHeavyFloorSide) / game::space_cells::kColumns;

std::vector<GuestAddr>& polygons() {
  static std::vector<GuestAddr> p;
  return p;
}

// The executable's data under the characters' math and collision: the angle tables, the hit
// boxes' axis constant, and the jump tables that their per-frame tests switch through, each
// entry naming the case of its own index.
void executable_tables() {
  fill_exact_sincos_table();
  fill_exact_acos_table();
  put_matrix(game::kHitObbAxisConstant, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0});
  // The unit matrix the model trees hang from, and the scale matrices of their builds.
  for (GuestAddr m : {game::kMatUnit, game::matrix_tree::kViewPassScaleTemplate, game::matrix_tree::kAttachRunScaleTemplate,
                      game::matrix_tree::kSelectiveScaleTemplate, game::matrix_tree::kViewRebuildScaleTemplate})
    put_identity(m);
  for (uint32_t k = 0; k < game::kDoorCharacters; ++k) {
    mem_write32(game::jt_door_push.addr() + 4 * k, game::kDoorPushOpenAddr + game::kDoorCases[k]);
    mem_write32(game::jt_door_pull.addr() + 4 * k, game::kDoorPullOpenAddr + game::kDoorCases[k]);
  }
}

void drawn(int32_t bank) { mem_write32(game::bank_info_row(bank) + game::kBankDrawn, 1); }

// A bank's model parts in their rest pose (unit matrices, unit scale, every part a root), set
// up and built as the start of a scene does.
void model_at_rest(Ctx* ctx, HitWorld& world, int32_t bank, GuestAddr parts) {
  namespace mp = game::model_part;
  for (uint32_t p = 0; p < HitWorld::kParts; ++p) {
    const GuestAddr part = game::model_parts::record(parts, p);
    put_identity(part + mp::kLocalMatrixSource);
    put_identity(part + mp::kPreMatrixSource);
    put_v4(part + mp::kScaleSource, {1.0f, 1.0f, 1.0f, 1.0f});
  }
  const GuestAddr no_objects = world.alloc(16);
  mem_write32(game::All_table_TBL.get(static_cast<uint32_t>(bank)) + game::bank_table::kObjectList0, no_objects);
  call_game_args(ctx, game::InitMatrixTree, parts);
  call_game_args(ctx, game::LinkMatrixTree, no_objects, parts);
  call_game_args(ctx, game::BuildMatrixTree, bank, 1, 1);
}

// The scene bank: the floor's unit squares, each listed in the static cell it lies in.
HitWorld::Scene floor_scene(Ctx* ctx, HitWorld& world) {
  HitWorld::Scene s = world.scene(kHeavySceneBank, 0.0f, 0.0f, kCellSize);
  drawn(kHeavySceneBank);
  model_at_rest(ctx, world, kHeavySceneBank, s.parts_table);
  polygons().clear();
  for (uint32_t z = 0; z < kHeavyFloorSide; ++z) {
    for (uint32_t x = 0; x < kHeavyFloorSide; ++x) {
      const float x0 = static_cast<float>(x), z0 = static_cast<float>(z);
      polygons().push_back(world.floor(s, x0, z0, x0 + 1.0f, z0 + 1.0f));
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
      world.character_bank(bank, {{-0.25f, 0, -0.25f, 1}, {0.25f, 0, -0.25f, 1}, {0.25f, 1.6f, 0.25f, 1}, {-0.25f, 1.6f, 0.25f, 1}});
  model_at_rest(ctx, world, bank, body.parts_table);
  drawn(bank);
  const GuestAddr r = ch::record(n);
  mem_write16(r + ch::kShapeBank, static_cast<uint16_t>(bank));
  put_v4(r + ch::kPos, {x, 0.0f, z, 1.0f});
  call_game_args(ctx, game::Character_Init, n, 0, 1);
  call_game_args(ctx, game::TrgCharacterDraw, 1, n);
}

}  // namespace

void heavy_frame_populate(Ctx* ctx) {
  executable_tables();
  HitWorld world(kArena, kHeavyHitPolygons);
  floor_scene(ctx, world);
  game::idCurrentScene = kHeavySceneBank;

  // The player in the middle of the floor, the monsters round it.
  constexpr float kMiddle = kHeavyFloorSide / 2.0f;
  game::Player_BankID = 0;
  character(ctx, world, 0, kMiddle + 0.5f, kMiddle + 0.5f);
  const GuestAddr player = ch::record(0);
  mem_write32(player + ch::kCharFlags, mem_read32(player + ch::kCharFlags) | ch::kPlayerControlled);
  for (uint32_t i = 0; i < kHeavyMonsters; ++i) {
    const uint32_t n = kHeavyFirstMonster + i;
    const float x = 12.0f + 20.0f * static_cast<float>(i % 3);
    const float z = 12.0f + 20.0f * static_cast<float>(i / 3);
    character(ctx, world, n, x + 0.5f, z + 0.5f);
    mem_write16(game::ssAtkCharaList2.addr() + 2 * i, static_cast<uint16_t>(n));
  }
}

GuestAddr heavy_frame_hit_polygon(uint32_t k) { return k < polygons().size() ? polygons()[k] : 0; }

}  // namespace gm3::test
