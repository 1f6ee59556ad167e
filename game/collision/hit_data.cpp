// A bank's hit geometry brought from its model parts' local coordinates into the world: the
// scene's hit polygons (the fixed ones once at scene set-up, the moving ones every frame with
// how far they moved), a character's collision points, and the shift of those points as the
// collision driver moves the character.
#include "game/collision/collision_steps.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using namespace collision;
namespace ho = hit_object;

// The polygon walk's costs from the frame's work share, ns of the optimised build, measured
// with the polygons and their parts scattered over memory (bench/hit_walks_bench.cpp): a word
// of the list looked at (its polygon's kind, a moving one's part switch), and a polygon
// brought to the world, a moving one (its corner sums before and after) or a fixed one.
constexpr uint64_t kWordUnits = 75;
constexpr uint64_t kMovingPolygonUnits = 520;
constexpr uint64_t kFixedPolygonUnits = 420;
// A character's collision point brought to the world (on a part of its own), and one moved.
constexpr uint64_t kPointToWorldUnits = 25;
constexpr uint64_t kPointMovedUnits = 9;

}  // namespace

// a0 = parts base, a1 = scene HitData, a2 = kind (3 fixed, 2 moving): every polygon of that
// kind to world coordinates; a moving one of a switched-off part keeps its last world data.
void ssTransHitDataL2W(Ctx* ctx) {
  const GuestAddr parts = ctx->a0(), hit = ctx->a1();
  const int32_t kind = ctx->s32(kA2);
  if (!game_record_present(hit, hit_data::kSceneBytes)) return;  // no HitData, or none in the game's memory
  const GuestAddr list = mem_read32(hit + hit_data::kObjectList);
  // The list has no count: it ends at its 0 word, or where it leaves game memory. Once the
  // frame's share of work is spent the walk ends where it stands: the polygons after it keep
  // their last world data.
  for (uint32_t i = 0;; ++i) {
    if (!work_take(kWordUnits, "ssTransHitDataL2W")) return;
    const GuestAddr h = list_word(list, i);
    if (h == 0) return;
    if (!game_record_present(h, ho::kBytes)) return;  // guard: an entry naming no record ends the list
    if (static_cast<int8_t>(mem_read8(h + ho::kKind)) != kind) continue;
    const GuestAddr part = object_part(parts, h);
    if (present_part(part) == 0) {
      static LogOnce logged;
      if (logged.first()) log_printf("ssTransHitDataL2W: hit polygon at %08X has its part outside the game's memory; passed over", h);
      continue;
    }
    if (kind == ho::kKindMoving && part_switched_off(part)) continue;
    if (!work_take(kind == ho::kKindMoving ? kMovingPolygonUnits : kFixedPolygonUnits, "ssTransHitDataL2W")) return;
    const GuestAddr m = part + model_part::kWorldMatrix;
    store_vec(h + ho::kWorldNormal, transform(load_vec(h + ho::kLocalNormal), m));

    const bool triangle = (mem_read32(h + ho::kFlags) & ho::kFlagTriangle) != 0;
    const uint32_t rows = triangle ? 3 : 4;
    const Vec before = kind == ho::kKindMoving ? corner_sum(h + ho::kWorldVertex, rows) : Vec{};
    util::mul_matrix_ga_order(ctx, h + ho::kWorldVertex, m, h + ho::kLocalVertex);
    if (kind == ho::kKindMoving) {
      const Vec after = corner_sum(h + ho::kWorldVertex, rows);
      store_vec(h + ho::kMoveDelta, scale_xyz(sub_xyz(after, before), triangle ? kTriangleShare : kRectangleShare));
    }

    transform_shape_block(h, m, triangle);
    mem_write_f32(h + ho::kPlaneDist, inner_product(ctx, h + ho::kWorldNormal, h + ho::kWorldVertex));
  }
}

// a0 = parts base of the character's bank, a1 = its HitData: colWorld[i] = colLocal[i] by the
// buffered world matrix of point i's part.
void ssTransColHitDataL2W(Ctx* ctx) {
  const GuestAddr parts = ctx->a0(), hit = ctx->a1();
  if (!game_record_present(hit, hit_data::kCharBytes)) return;  // no HitData: no points
  const GuestAddr local = mem_read32(hit + hit_data::kColLocal);
  const GuestAddr world = mem_read32(hit + hit_data::kColWorld);
  const GuestAddr part_index = mem_read32(hit + hit_data::kColPart);
  const uint32_t n = mem_read8(hit + hit_data::kColCount);
  if (!game_record_present(world, 16, n)) return;  // guard: the points' world array is no record
  // Once a character and each level of its hit check: the points take their cost from the
  // frame's work share, and a share spent leaves them as they were.
  // At most 255 points (an 8-bit count) of 7 accesses (the part index, the local point, the
  // matrix's four rows, the world point) and 25 units: 1,785 accesses and 6,375 units a call,
  // below every judge's floor (8,192 accesses a stretch, 32,768 a call; 4,000,000 units a call).
  if (!work_take(n, kPointToWorldUnits, "ssTransColHitDataL2W")) return;
  for (uint32_t i = 0; i < n; ++i) {
    const GuestAddr part = present_part(part_of(parts, static_cast<int16_t>(mem_read16(part_index + 2 * i))));
    if (part == 0) continue;  // a part outside the game's memory places no point: it keeps its world copy
    store_vec(world + 16 * i, transform(load_vec(local + 16 * i), part + model_part::kBufferedL2W));
  }
}

// a0 = the character's HitData, a1 = displacement d: every world collision point moves by d
// and takes d's w.
void ssMoveAllHitObjCoordinate(Ctx* ctx) {
  const GuestAddr hit = ctx->a0(), d_at = ctx->a1();
  if (!game_record_present(hit, hit_data::kCharBytes)) return;  // no HitData: no points
  const GuestAddr world = mem_read32(hit + hit_data::kColWorld);
  const uint32_t n = mem_read8(hit + hit_data::kColCount);
  if (!game_record_present(world, 16, n)) return;  // guard: the points' world array is no record
  // At most 255 points (an 8-bit count) of 3 accesses (d, the point read and written) and 9
  // units: 765 accesses and 2,295 units a call, below every judge's floor (8,192 accesses a
  // stretch, 32,768 a call; 4,000,000 units a call).
  if (!work_take(n, kPointMovedUnits, "ssMoveAllHitObjCoordinate")) return;
  for (uint32_t i = 0; i < n; ++i) {
    const Vec d = load_vec(d_at);
    const Vec p = add_xyz(load_vec(world + 16 * i), d);
    store_vec(world + 16 * i, {p.x, p.y, p.z, d.w});
  }
}

}  // namespace gm3::game
