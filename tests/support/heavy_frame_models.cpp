#include "tests/support/heavy_frame_models.h"

#include <cmath>
#include <map>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/ga_types.h"
#include "game/ga/ga_view.h"
#include "game/main/draw_calls.h"
#include "game/model_hierarchy/model_part.h"
#include "game/particles/particles.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/vu.h"
#include "tests/support/heavy_frame_population.h"

namespace gm3::test {
namespace {

namespace ga = game::ga_object;
namespace qo = game::qel_ps2_object;

// Where an object's per-vertex arrays land in VU1 data memory, by the VIF codes heading its
// blocks: above the vertex records (0 .. n-1) and the index records (from 0x17F, over the
// parameter block), below the programs' GIF packet (0x3C0).
constexpr uint32_t kVuNormals = 0x200, kVuTexCoords = 0x280, kVuColours = 0x300;
static_assert(kHeavyModelVertices <= 0x17F && 0x17F + kHeavyModelPolygons <= kVuNormals);
static_assert(kHeavyModelVertices <= kVuTexCoords - kVuNormals && kVuColours + kHeavyModelVertices <= 0x3C0);

// UNPACK to VU1 data memory from quadword `addr`: V4-32, V2-32 or V4-8 elements.
constexpr uint32_t kUnpackV4_32 = 0x6C, kUnpackV2_32 = 0x64, kUnpackV4_8 = 0x6E;
constexpr uint32_t unpack(uint32_t cmd, uint32_t num, uint32_t addr) { return cmd << 24 | num << 16 | addr; }

// A character's body: a cylinder of this radius from its feet to its head, in bands of equal
// height, two on each part.
constexpr float kBodyRadius = 20.0f, kBodyHeight = 160.0f;

struct Vertex {
  float x, y, z, nx, ny, nz, s, t;
};

struct Models {
  std::vector<int32_t> banks;
  std::map<int32_t, std::vector<GuestAddr>> objects;  // the QelPs2Objects of each bank
};
Models& models() {
  static Models m;
  return m;
}

void put_quad(GuestAddr a, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  mem_write32(a, w0);
  mem_write32(a + 4, w1);
  mem_write32(a + 8, w2);
  mem_write32(a + 12, w3);
}

// The draw-control parameters the bank's objects share: gouraud shading, the depth test
// passing nearer or equal pixels, no alpha blending, no texture.
GuestAddr draw_ctrl_params(HitWorld& world) {
  namespace dp = game::draw_ctrl_param;
  const GuestAddr p = world.alloc(dp::kBytes);
  mem_write32(p + 4 * 0, 1);   // PRMODE IIP
  mem_write32(p + 4 * 14, 1);  // TEST ZTE
  mem_write32(p + 4 * 15, 2);  // TEST ZTST: greater or equal
  return p;
}

// One object of (kHeavyModelGrid + 1)^2 vertices on part `part`, the vertex at grid point
// (i, j) where `at` puts it, bounded by the sphere (centre, radius).
template <typename At>
GuestAddr object(HitWorld& world, uint32_t part, GuestAddr params, V4 centre, float radius, uint8_t shade, At at) {
  constexpr uint32_t n = kHeavyModelVertices, side = kHeavyModelGrid + 1;
  const GuestAddr record = world.alloc(32), draw = world.alloc(game::kGaObjectBytes);
  const GuestAddr positions = world.alloc(16 * n), normals = world.alloc(16 * (n + 1));
  const GuestAddr coords = world.alloc(16 * (((n + 1) >> 1) + 1)), colours = world.alloc(16 * (((n + 3) >> 2) + 1));
  const GuestAddr polygons = world.alloc(8 * (kHeavyModelPolygons + 1)), attributes = world.alloc(32);
  const GuestAddr packet = world.alloc(144);

  put_quad(normals, 0, 0, 0, unpack(kUnpackV4_32, n, kVuNormals));
  put_quad(coords, 0, 0, 0, unpack(kUnpackV2_32, n, kVuTexCoords));
  put_quad(colours, 0, 0, 0, unpack(kUnpackV4_8, n, kVuColours));
  for (uint32_t j = 0; j < side; ++j) {
    for (uint32_t i = 0; i < side; ++i) {
      const uint32_t k = j * side + i;
      const Vertex v = at(i, j);
      put_v4(positions + 16 * k, {v.x, v.y, v.z, 1.0f});
      put_v4(normals + 16 + 16 * k, {v.nx, v.ny, v.nz, 0.0f});
      mem_write_f32(coords + 16 + 8 * k, v.s);
      mem_write_f32(coords + 20 + 8 * k, v.t);
      const uint8_t light = static_cast<uint8_t>(shade + 8 * ((i + j) & 7));
      mem_write32(colours + 16 + 4 * k, 0x80000000u | light << 16 | light << 8 | light);
    }
  }
  // Two triangles a square, both wound the same way; the record after the last names
  // vertex 0 three times. One attribute block for all, at offset 0.
  uint32_t p = 0;
  auto triangle = [&](uint32_t a, uint32_t b, uint32_t c) {
    const GuestAddr r = polygons + 8 * p++;
    mem_write16(r, static_cast<uint16_t>(16 * a));
    mem_write16(r + 2, static_cast<uint16_t>(16 * b));
    mem_write16(r + 4, static_cast<uint16_t>(16 * c));
    mem_write16(r + 6, 0);
  };
  for (uint32_t j = 0; j < kHeavyModelGrid; ++j) {
    for (uint32_t i = 0; i < kHeavyModelGrid; ++i) {
      const uint32_t a = j * side + i;
      triangle(a, a + side, a + 1);
      triangle(a + 1, a + side, a + side + 1);
    }
  }

  mem_write8(draw + ga::kFlags, 0);
  put_v4(draw + ga::kCentre, centre);
  mem_write_f32(draw + ga::kRadius, radius);
  mem_write32(draw + ga::kPolygonCount, kHeavyModelPolygons);
  mem_write32(draw + ga::kVertexCount, n);
  mem_write32(draw + ga::kPolygons, polygons);
  mem_write32(draw + ga::kAttributes, attributes);
  mem_write32(draw + ga::kVertices, positions);
  mem_write32(draw + ga::kNormals, normals);
  mem_write32(draw + ga::kTexCoords, coords);
  mem_write32(draw + ga::kColours, colours);

  mem_write32(record + qo::kDrawRecord, draw);
  mem_write32(record + qo::kDrawCtrlParams, params);
  mem_write32(record + game::qel_object::kPartIndex, part);
  mem_write32(record + qo::kDrawCtrlPacket, packet);
  return record;
}

// The floor under the room in tiles, all on part 0 at the origin.
std::vector<GuestAddr> room(HitWorld& world) {
  const GuestAddr params = draw_ctrl_params(world);
  const float tile = kHeavySquare * kHeavyFloorSide / kHeavyRoomTiles, step = tile / kHeavyModelGrid;
  const float half = tile / 2.0f;
  const float radius = static_cast<float>(std::sqrt(2.0 * static_cast<double>(half) * static_cast<double>(half)));
  std::vector<GuestAddr> out;
  for (uint32_t tz = 0; tz < kHeavyRoomTiles; ++tz) {
    for (uint32_t tx = 0; tx < kHeavyRoomTiles; ++tx) {
      const float x0 = tile * static_cast<float>(tx), z0 = tile * static_cast<float>(tz);
      out.push_back(object(world, 0, params, {x0 + half, 0.0f, z0 + half, 1.0f}, radius,
                           static_cast<uint8_t>(0x40 + 4 * ((tx + tz) & 7)), [&](uint32_t i, uint32_t j) {
                             const float s = static_cast<float>(i) / kHeavyModelGrid, t = static_cast<float>(j) / kHeavyModelGrid;
                             return Vertex{x0 + step * static_cast<float>(i), 0.0f, z0 + step * static_cast<float>(j),
                                           0.0f, 1.0f, 0.0f, s, t};
                           }));
    }
  }
  return out;
}

// The sine and cosine of a turn's fraction k / kHeavyModelGrid, from the game's table of them
// (16384 steps a turn), which the population has put in place.
void turn(uint32_t k, float* c, float* s) {
  const GuestAddr entry = game::kGaSinCosTable + 8 * (16384 / kHeavyModelGrid * k);
  *s = mem_read_f32(entry);
  *c = mem_read_f32(entry + 4);
}

// A character's body: kHeavyCharacterObjects bands from the feet up, two on each part.
std::vector<GuestAddr> body(HitWorld& world) {
  const GuestAddr params = draw_ctrl_params(world);
  constexpr float band = kBodyHeight / kHeavyCharacterObjects, row = band / kHeavyModelGrid;
  const float radius = static_cast<float>(std::sqrt(static_cast<double>(kBodyRadius) * kBodyRadius + band * band / 4.0));
  std::vector<GuestAddr> out;
  for (uint32_t b = 0; b < kHeavyCharacterObjects; ++b) {
    const float y0 = band * static_cast<float>(b);
    const uint32_t part = b * HitWorld::kParts / kHeavyCharacterObjects;
    out.push_back(object(world, part, params, {0.0f, y0 + band / 2.0f, 0.0f, 1.0f}, radius,
                         static_cast<uint8_t>(0x50 + 8 * b), [&](uint32_t i, uint32_t j) {
                           float c, s;
                           turn(i % kHeavyModelGrid, &c, &s);
                           return Vertex{kBodyRadius * c, y0 + row * static_cast<float>(j), kBodyRadius * s, c, 0.0f, s,
                                         static_cast<float>(i) / kHeavyModelGrid, static_cast<float>(j) / kHeavyModelGrid};
                         }));
  }
  return out;
}

GuestAddr table_of(int32_t bank) { return game::All_table_TBL.get(static_cast<uint32_t>(bank)); }

}  // namespace

GuestAddr heavy_frame_model(HitWorld& world, int32_t bank) {
  Models& m = models();
  if (bank == kHeavySceneBank) m = Models{};
  std::vector<GuestAddr> objects = bank == kHeavySceneBank ? room(world) : body(world);
  // The first list, then the second and third, empty.
  const uint32_t count = static_cast<uint32_t>(objects.size());
  const GuestAddr list = world.alloc(4 * (count + 3));
  for (uint32_t k = 0; k < count; ++k) mem_write32(list + 4 * k, objects[k]);
  const GuestAddr table = table_of(bank);
  mem_write32(table + game::bank_table::kObjectList0, list);
  mem_write32(table + game::bank_table::kObjectList1, list + 4 * (count + 1));
  mem_write32(table + game::bank_table::kObjectList2, list + 4 * (count + 2));
  // A character bank's colour table, an entry a part, as its file holds one: mid grey, shown
  // (the fourth float is the part's fade). The scene bank's comes with its particles.
  if (bank != kHeavySceneBank) {
    // The limbs hang from the body, part 0, which carries the character's place.
    const GuestAddr parts = game::pModelPartsHeader.get(static_cast<uint32_t>(bank));
    for (uint32_t p = 1; p < HitWorld::kParts; ++p) mem_write16(game::model_parts::record(parts, p) + game::model_part::kLevel, 1);
    const GuestAddr colours = world.alloc(16 * HitWorld::kParts);
    for (uint32_t p = 0; p < HitWorld::kParts; ++p) put_v4(colours + 16 * p, {0.5f, 0.5f, 0.5f, 0.0f});
    mem_write32(table + game::bank_table::kPartColours, colours);
  }
  m.banks.push_back(bank);
  m.objects[bank] = std::move(objects);
  return list;
}

void heavy_frame_models_set_up(Ctx* ctx) {
  GuestStackFrame frame(ctx, game::draw_ctrl_param::kArgSlotBytes);
  for (int32_t bank : models().banks) {
    for (GuestAddr o : models().objects[bank])
      game::call_with_block(ctx, game::gaSetupDrawCtrlData, mem_read32(o + qo::kDrawCtrlPacket),
                            mem_read32(o + qo::kDrawCtrlParams));
    call_game_args(ctx, game::ssSetAmbColorToAllObj, bank);
  }
}

const std::vector<int32_t>& heavy_frame_model_banks() { return models().banks; }

std::vector<GuestAddr> heavy_frame_model_objects(int32_t bank) {
  std::vector<GuestAddr> out;
  const auto it = models().objects.find(bank);
  if (it == models().objects.end()) return out;
  for (GuestAddr o : it->second) out.push_back(mem_read32(o + qo::kDrawRecord));
  return out;
}

}  // namespace gm3::test
