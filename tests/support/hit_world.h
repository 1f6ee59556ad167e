// Hit geometry in guest memory for the collision tests: scene banks with their HitData,
// space cells and hit polygons, character banks with collision points, and the character
// records that stand in them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "game/collision/collision.h"
#include "game/file_loading/bank_info.h"
#include "game/triggers/character.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"

namespace gm3::test {

struct V4 {
  float x, y, z, w;
};

inline void put_v4(GuestAddr a, const V4& v) {
  mem_write_f32(a, v.x);
  mem_write_f32(a + 4, v.y);
  mem_write_f32(a + 8, v.z);
  mem_write_f32(a + 12, v.w);
}
inline V4 get_v4(GuestAddr a) { return {mem_read_f32(a), mem_read_f32(a + 4), mem_read_f32(a + 8), mem_read_f32(a + 12)}; }
inline void put_matrix(GuestAddr m, const V4& r0, const V4& r1, const V4& r2, const V4& r3) {
  put_v4(m, r0);
  put_v4(m + 16, r1);
  put_v4(m + 32, r2);
  put_v4(m + 48, r3);
}
inline void put_identity(GuestAddr m, V4 translation = {0, 0, 0, 1}) {
  put_matrix(m, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, translation);
}

// (a, b) with ((a * a) + (b * b)) exactly `target` in float32 under the console's rules, a
// near b: for moves whose squared length sits right at a threshold. b = 0 when none is found.
inline std::pair<float, float> pair_with_square_sum(float target) {
  auto sq = [](float a, float b) { return ps2_clamp(ps2_clamp(ps2_clamp(a * a) + ps2_clamp(b * b)) + 0.0f); };
  float a = std::sqrt(target / 2);
  for (int i = 0; i < 4000; ++i, a = std::nextafter(a, 1.0f)) {
    const float b0 = std::sqrt(std::max(0.0f, target - a * a));
    float b = b0;
    for (int j = 0; j < 8; ++j) b = std::nextafter(b, 0.0f);
    for (int j = 0; j < 16; ++j, b = std::nextafter(b, 1.0f))
      if (sq(a, b) == target) return {a, b};
  }
  return {0.0f, 0.0f};
}

class HitWorld {
 public:
  static constexpr uint32_t kParts = 4;
  static constexpr uint32_t kListRoom = 512;  // objectList, checkList and per-cell entries

  struct Scene {
    int32_t bank = 0;
    GuestAddr table = 0, parts_table = 0, parts = 0, hit = 0;
    GuestAddr objects = 0;  // objectList
    uint32_t count = 0;
    GuestAddr part(uint32_t n) const { return parts + n * game::model_parts::kRecordBytes; }
  };
  struct CharBank {
    int32_t bank = 0;
    GuestAddr table = 0, parts_table = 0, parts = 0, hit = 0;
    GuestAddr local = 0, world = 0, part_index = 0;
    GuestAddr part(uint32_t n) const { return parts + n * game::model_parts::kRecordBytes; }
  };

  // `object_room`: entries of a scene's objectList and checkList (more for big scenes).
  explicit HitWorld(GuestAddr arena, uint32_t object_room = kListRoom) : next_(arena), object_room_(object_room) {}

  GuestAddr alloc(uint32_t bytes) {
    const GuestAddr at = next_;
    next_ += (bytes + 15) & ~15u;
    for (uint32_t k = 0; k < bytes; ++k) mem_write8(at + k, 0);
    return at;
  }

  // A loaded scene bank with `parts` parts of identity matrices, a grid of cells `size` wide
  // from `origin_x/z`, room for the cell lists, and an empty object list.
  Scene scene(int32_t bank, float origin_x = 0.0f, float origin_z = 0.0f, float size = 1.0f, uint32_t parts = kParts) {
    namespace hd = game::hit_data;
    Scene s;
    s.bank = bank;
    bank_tables(bank, 704, &s.table, &s.parts_table, &s.hit, parts);
    s.parts = s.parts_table + game::model_parts::kFirstRecord;
    s.objects = alloc(4 * (object_room_ + 1));
    mem_write32(s.hit + hd::kObjectList, s.objects);
    mem_write32(s.hit + hd::kCheckList, alloc(4 * (object_room_ + 1)));
    for (uint32_t c = 0; c < game::space_cells::kCells; ++c) {
      mem_write32(s.hit + hd::kStaticCell + 4 * c, alloc(2 * kListRoom));
      mem_write32(s.hit + hd::kDynamicCell + 4 * c, alloc(2 * kListRoom));
    }
    mem_write_f32(s.hit + hd::kCellOffsetX, origin_x);
    mem_write_f32(s.hit + hd::kCellOffsetZ, origin_z);
    mem_write_f32(s.hit + hd::kCellSizeX, size);
    mem_write_f32(s.hit + hd::kCellSizeZ, size);
    set_loaded(bank, game::kBankKindScene);
    return s;
  }

  // A hit polygon appended to the scene's object list; its local and world data are the
  // same (the identity), the shape block worked out from the corners.
  GuestAddr polygon(Scene& s, std::initializer_list<V4> corners, V4 normal, int8_t kind = game::hit_object::kKindFixed,
                    uint32_t flags = 0, int16_t part = 0) {
    const GuestAddr h = unlisted_polygon(corners, normal, kind, flags, part);
    mem_write32(s.objects + 4 * s.count, h);
    ++s.count;
    mem_write32(s.objects + 4 * s.count, 0);
    return h;
  }
  // The same polygon in no list.
  GuestAddr unlisted_polygon(std::initializer_list<V4> corners, V4 normal, int8_t kind = game::hit_object::kKindFixed,
                             uint32_t flags = 0, int16_t part = 0) {
    namespace ho = game::hit_object;
    const GuestAddr h = alloc(416);
    std::vector<V4> c(corners);
    const bool triangle = c.size() == 3;
    if (triangle) c.push_back(c[2]);
    for (uint32_t k = 0; k < 4; ++k) {
      put_v4(h + ho::kLocalVertex + 16 * k, c[k]);
      put_v4(h + ho::kWorldVertex + 16 * k, c[k]);
    }
    put_v4(h + ho::kLocalNormal, normal);
    put_v4(h + ho::kWorldNormal, normal);
    mem_write_f32(h + ho::kPlaneDist, normal.x * c[0].x + normal.y * c[0].y + normal.z * c[0].z);
    mem_write32(h + ho::kFlags, flags | (triangle ? ho::kFlagTriangle : 0));
    mem_write16(h + ho::kPartIndex, static_cast<uint16_t>(part));
    mem_write8(h + ho::kKind, static_cast<uint8_t>(kind));
    shape_from_corners(h, c, triangle);
    return h;
  }
  // An axis-aligned floor square at height y over [x0, x1] x [z0, z1], facing up.
  GuestAddr floor(Scene& s, float x0, float z0, float x1, float z1, float y = 0.0f, int8_t kind = game::hit_object::kKindFixed,
                  uint32_t flags = 0) {
    return polygon(s, {{x0, y, z0, 1}, {x1, y, z0, 1}, {x1, y, z1, 1}, {x0, y, z1, 1}}, {0, 1, 0, 0}, kind, flags);
  }

  // Lists object number `index` in a cell of the scene.
  void list_static(const Scene& s, uint32_t cell, uint16_t index) { append_cell(s, game::hit_data::kStaticCell, game::hit_data::kStaticCellCount, cell, index); }
  void list_dynamic(const Scene& s, uint32_t cell, uint16_t index) { append_cell(s, game::hit_data::kDynamicCell, game::hit_data::kDynamicCellCount, cell, index); }

  // A character bank with `points` collision points, all on part 0, local = world.
  CharBank character_bank(int32_t bank, std::initializer_list<V4> points) {
    namespace hd = game::hit_data;
    CharBank b;
    b.bank = bank;
    bank_tables(bank, 64, &b.table, &b.parts_table, &b.hit);
    b.parts = b.parts_table + game::model_parts::kFirstRecord;
    const uint32_t n = static_cast<uint32_t>(points.size());
    b.local = alloc(16 * (n + 1));
    b.world = alloc(16 * (n + 1));
    b.part_index = alloc(2 * (n + 1));
    mem_write32(b.hit + hd::kColLocal, b.local);
    mem_write32(b.hit + hd::kColWorld, b.world);
    mem_write32(b.hit + hd::kColPart, b.part_index);
    mem_write8(b.hit + hd::kColCount, static_cast<uint8_t>(n));
    uint32_t i = 0;
    for (const V4& p : points) {
      put_v4(b.local + 16 * i, p);
      put_v4(b.world + 16 * i, p);
      ++i;
    }
    set_loaded(bank, game::kBankKindShape);
    return b;
  }

  // Character record n, drawn, in `room`, of bank `own`, standing at `pos`.
  static GuestAddr character(uint32_t n, int32_t own, int32_t room, V4 pos = {0, 0, 0, 1}) {
    namespace ch = game::character;
    const GuestAddr c = ch::record(n);
    for (uint32_t k = 0; k < ch::kBytes; k += 4) mem_write32(c + k, 0);
    mem_write8(c + ch::kSlotNo, static_cast<uint8_t>(n));
    mem_write16(c + ch::kShapeBank, static_cast<uint16_t>(own));
    mem_write16(c + ch::kSceneNo, static_cast<uint16_t>(room));
    mem_write32(c + ch::kCharFlags, ch::kInPlay | ch::kDrawn);
    put_v4(c + ch::kPos, pos);
    put_v4(c + ch::kPrevPos, pos);
    return c;
  }

  static void set_loaded(int32_t bank, int32_t kind) {
    const GuestAddr row = game::bank_info_row(bank);
    mem_write32(row + game::kBankState, 1);
    mem_write32(row + game::kBankRows, 1);
    mem_write32(row + game::kBankKind, static_cast<uint32_t>(kind));
  }

 private:
  // The bank's data table, model-part table (identity matrices) and HitData of `hit_bytes`.
  void bank_tables(int32_t bank, uint32_t hit_bytes, GuestAddr* table, GuestAddr* parts_table, GuestAddr* hit,
                   uint32_t parts = kParts) {
    *table = alloc(256);
    // The parts and the record that ends the table (level -1, type -1).
    *parts_table = alloc(game::model_parts::kFirstRecord + game::model_parts::kRecordBytes * (parts + 1));
    const GuestAddr end = game::model_parts::record(*parts_table, parts);
    mem_write16(end + game::model_part::kLevel, 0xFFFF);
    mem_write8(end + game::model_part::kType, 0xFF);
    *hit = alloc(hit_bytes);
    mem_write32(*table + game::bank_table::kHitData, *hit);
    mem_write32(*table + game::bank_table::kModelParts, *parts_table);
    game::All_table_TBL.set(static_cast<uint32_t>(bank), *table);
    game::pModelPartsHeader.set(static_cast<uint32_t>(bank), *parts_table);
    mem_write16(*parts_table + game::model_parts::kPartCount, static_cast<uint16_t>(parts));
    for (uint32_t p = 0; p < parts; ++p) {
      const GuestAddr part = game::model_parts::record(*parts_table, p);
      put_identity(part + game::model_part::kWorldMatrix);
      put_identity(part + game::model_part::kBufferedL2W);
    }
  }
  static void shape_from_corners(GuestAddr h, const std::vector<V4>& c, bool triangle) {
    namespace ho = game::hit_object;
    const GuestAddr shape[2] = {h + ho::kLocalShape, h + ho::kWorldShape};
    auto sub = [](V4 a, V4 b) { return V4{a.x - b.x, a.y - b.y, a.z - b.z, 0}; };
    auto len = [](V4 a) { return static_cast<float>(std::sqrt(static_cast<double>(a.x * a.x + a.y * a.y + a.z * a.z))); };
    auto unit = [&](V4 a) {
      const float l = len(a);
      return l == 0.0f ? V4{0, 0, 0, 0} : V4{a.x / l, a.y / l, a.z / l, 0};
    };
    for (GuestAddr s : shape) {
      if (!triangle) {
        const V4 centre{(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2, (c[0].z + c[2].z) / 2, 1};
        put_v4(s + ho::kShapeCenter, centre);
        put_v4(s + ho::kShapeAxisU, unit(sub(c[1], c[0])));
        put_v4(s + ho::kShapeAxisV, unit(sub(c[3], c[0])));
        mem_write_f32(s + ho::kShapeHalfU, len(sub(c[1], c[0])) / 2);
        mem_write_f32(s + ho::kShapeHalfV, len(sub(c[3], c[0])) / 2);
      } else {
        for (uint32_t i = 0; i < 3; ++i) {
          const V4 a = c[i], b = c[(i + 1) % 3];
          put_v4(s + ho::kShapeSideCenter + 16 * i, {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2, 1});
          put_v4(s + ho::kShapeSideDir + 16 * i, unit(sub(b, a)));
          mem_write_f32(s + ho::kShapeSideHalf + 4 * i, len(sub(b, a)) / 2);
        }
      }
    }
  }
  static void append_cell(const Scene& s, uint32_t arrays, uint32_t counts, uint32_t cell, uint16_t index) {
    const uint8_t n = mem_read8(s.hit + counts + cell);
    mem_write16(mem_read32(s.hit + arrays + 4 * cell) + 2 * n, index);
    mem_write8(s.hit + counts + cell, static_cast<uint8_t>(n + 1));
  }

  GuestAddr next_;
  uint32_t object_room_;
};

}  // namespace gm3::test
