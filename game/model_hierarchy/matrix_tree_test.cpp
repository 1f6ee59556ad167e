#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <string>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ga/ga_types.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/matrix_tree.h"
#include "game/model_hierarchy/model_part.h"
#include "game/model_hierarchy/model_test_support.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace model_part;
using test_tables::part;

struct M {
  float m[4][4];
};

constexpr M kI = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Quarter turns.
constexpr M kRz = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
constexpr M kRx = {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}};
constexpr M kRy = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}};

M moved(M r, float x, float y, float z) {
  r.m[3][0] = x;
  r.m[3][1] = y;
  r.m[3][2] = z;
  return r;
}
// a first, then b.
M product(const M& a, const M& b) {
  M out{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      out.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return out;
}
M diag(float x, float y, float z, float w) { return {{{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}, {0, 0, 0, w}}}; }
struct V4 {
  float v[4];
};
V4 times(const V4& p, const M& a) {
  V4 out{};
  for (int j = 0; j < 4; ++j) out.v[j] = p.v[0] * a.m[0][j] + p.v[1] * a.m[1][j] + p.v[2] * a.m[2][j] + p.v[3] * a.m[3][j];
  return out;
}
M get(GuestAddr a) {
  M out;
  test_tables::get_matrix(a, out.m);
  return out;
}
void put(GuestAddr a, const M& m) { test_tables::put_matrix(a, m.m); }
V4 get4(GuestAddr a) { return {{mem_read_f32(a), mem_read_f32(a + 4), mem_read_f32(a + 8), mem_read_f32(a + 12)}}; }
void put4(GuestAddr a, V4 v) {
  for (int i = 0; i < 4; ++i) mem_write_f32(a + 4 * i, v.v[i]);
}

constexpr GuestAddr kTable = 0x01010000, kTableQ = 0x01030000, kCam = 0x01400000, kUnit = 0x01050000;
constexpr int32_t kBank = 9, kBankQ = 12;
constexpr uint32_t kParts = 12;
constexpr uint64_t kKeyQ1 = 0x1111222233334444ull, kKeyQ2 = 0x5555666677778888ull;

GuestAddr cam_view(uint32_t record) { return kCam + 448 * record; }

// The parts: (level, type). 4 is a point part right after a run opened at level 1; 6 looks at
// the later part 10; 8 and 9 are a nested pair of attached parts; 10 lies below both.
constexpr std::pair<int16_t, int8_t> kLayout[kParts] = {{0, 0}, {1, 0}, {2, 4},  {2, 23}, {1, 1},  {1, 5},
                                                         {1, 20}, {2, 3}, {0, 30}, {1, 30}, {2, 0}, {0, 0}};
constexpr bool kViewRelative[kParts] = {false, true, true, false, false, true, true, false, false, false, true, false};

// Field sentinels: part n's element e of field f holds base + 16 n + e.
struct Field {
  const char* name;
  uint32_t offset;
  uint32_t words;
  float base;
};
constexpr Field kTree{"tree", kTreeMatrix, 16, 1000}, kWorld{"L2W", kL2W, 16, 2000}, kRef{"world ref", kWorldPos, 4, 3000},
    kLight{"light", kLightVector, 4, 4000}, kPrev{"prev ref", kPrevWorldPos, 4, 5000}, kScaled{"scaled L2V", kScaledL2V, 16, 6000},
    kView{"L2V", kL2V, 16, 7000}, kBuffered{"buffered L2W", kBufferedL2W, 16, 8000};
float sentinel(const Field& f, uint32_t n, uint32_t e) { return f.base + 16.0f * n + static_cast<float>(e); }
void fill(const Field& f, uint32_t n) {
  for (uint32_t e = 0; e < f.words; ++e) {
    if (f.offset == kL2V && e == 3) continue;  // the view marker
    mem_write_f32(part(kTable, n) + f.offset + 4 * e, sentinel(f, n, e));
  }
}
bool untouched(const Field& f, uint32_t n) {
  for (uint32_t e = 0; e < f.words; ++e) {
    if (f.offset == kL2V && e == 3) continue;
    if (mem_read32(part(kTable, n) + f.offset + 4 * e) != float_bits(sentinel(f, n, e))) return false;
  }
  return true;
}
V4 sentinel_ref(uint32_t n) { return {{sentinel(kRef, n, 0), sentinel(kRef, n, 1), sentinel(kRef, n, 2), sentinel(kRef, n, 3)}}; }

void expect_matrix(const M& got, const M& want, const std::string& what) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(got.m[i][j], want.m[i][j]) << what << " [" << i << "][" << j << "]";
}
void expect_vec(const V4& got, const V4& want, const std::string& what) {
  for (int j = 0; j < 4; ++j) EXPECT_EQ(got.v[j], want.v[j]) << what << " [" << j << "]";
}

M local_of(uint32_t n) {
  const M rot[3] = {kRz, kRx, kRy};
  return moved(rot[n % 3], static_cast<float>(n), 0, 1);
}
const M kPre = moved(kRz, 0, 0, 1);
const M kView9 = moved(kRy, 0, 0, 10);
const V4 kPartRef = {{1, 2, 0, 1}};
const V4 kPointRef = {{0, 1, 0, 1}};
// The parts of bank 12 the attached parts take their pose from.
const M kQPose1 = moved(kRx, 5, 0, 0), kQPose2 = moved(kRy, 0, 5, 0);
const V4 kQRef1 = {{1, 0, 0, 1}}, kQRef2 = {{0, 0, 1, 1}};

class MatrixTreeBuild : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    install_guest_tables({{kCam, 7 * 448, 0, "Cam"}});
    ctx_.clear();
    ctx_.set_sp(0x01F00000);
    build();
  }
  void TearDown() override { install_guest_tables({}); }

  void build() {
    for (uint32_t n = 0; n < kParts; ++n) {
      mem_write16(part(kTable, n) + kLevel, static_cast<uint16_t>(kLayout[n].first));
      mem_write8(part(kTable, n) + kType, static_cast<uint8_t>(kLayout[n].second));
    }
    mem_write16(part(kTable, kParts) + kLevel, 0xFFFF);
    mem_write16(kTable + model_parts::kPartCount, kParts);
    pModelPartsHeader.set(kBank, kTable);
    put(kUnit, kI);
    GuestAddr tree_at[32] = {kUnit}, world_at[32] = {kUnit};
    for (uint32_t n = 0; n < kParts; ++n) {
      const GuestAddr p = part(kTable, n);
      const int16_t d = kLayout[n].first;
      if (kLayout[n].second == kTypePoint) {
        mem_write32(p + kParentMatrix, world_at[d]);
        put4(p + kRefPoint, kPointRef);
      } else {
        mem_write32(p + kParentMatrix, tree_at[d]);
        tree_at[d + 1] = p + kTreeMatrix;
        world_at[d + 1] = p + kL2W;
        put4(p + kRefPoint, kPartRef);
      }
      put(p + kLocalMatrix, local_of(n));
      put(p + kPreMatrix, kPre);
      mem_write_f32(p + kPreMatrixSwitch, n == 5 ? 2.0f : n == 3 ? 0.0f : 1.0f);
      put4(p + kScale, {{2, 3, 4, 9}});
      mem_write_f32(p + kBufferedScaleX, 5);
      mem_write_f32(p + kBufferedScaleY, 6);
      mem_write_f32(p + kBufferedScaleZ, 7);
      mem_write8(p + kBuildFlags, kLayout[n].second == kTypePoint ? 0x83 : 0x80);
      for (const Field* f : {&kTree, &kWorld, &kRef, &kLight, &kPrev, &kScaled, &kView, &kBuffered}) fill(*f, n);
      mem_write_f32(p + kViewMarker, kViewRelative[n] ? 0.0f : 1.0f);
    }
    mem_write_f32(part(kTable, 2) + kLightRangeBase, 0.25f);
    // Part 6 looks at part 10 of this table; 8 and 9 hang on parts 1 and 2 of bank 12 (8 looks it up).
    mem_write8(part(kTable, 6) + kLookAtKind, 0);
    mem_write16(part(kTable, 6) + kLookAtIndex, 10);
    mem_write8(part(kTable, 6) + kLookAtAxisMode, 2);
    for (uint32_t n : {8u, 9u}) {
      mem_write16(part(kTable, n) + kAttachBank, kBankQ);
      mem_write16(part(kTable, n) + kAttachKeep, 1);
    }
    mem_write64(part(kTable, 8) + kAttachKey, kKeyQ1);
    mem_write16(part(kTable, 9) + kAttachIndex, 2);
    // Bank 12: three parts.
    test_tables::build_table(kTableQ, {{0, 0}, {1, 0}, {1, 0}});
    mem_write16(kTableQ + model_parts::kPartCount, 3);
    mem_write64(part(kTableQ, 1) + kNameKey, kKeyQ1);
    mem_write64(part(kTableQ, 2) + kNameKey, kKeyQ2);
    put(part(kTableQ, 1) + kBufferedL2W, kQPose1);
    put(part(kTableQ, 2) + kBufferedL2W, kQPose2);
    put4(part(kTableQ, 1) + kRefPoint, kQRef1);
    put4(part(kTableQ, 2) + kRefPoint, kQRef2);
    pModelPartsHeader.set(kBankQ, kTableQ);
    mem_write32(bank_info_row(kBankQ) + kBankState, 1);
    put(cam_view(6), kView9);
    put(matrix_tree::kViewPassScaleTemplate, diag(1, 1, 1, 1));
    put(matrix_tree::kAttachRunScaleTemplate, diag(1, 1, 1, 2));
    put(matrix_tree::kSelectiveScaleTemplate, diag(1, 1, 1, 3));
    put(matrix_tree::kViewRebuildScaleTemplate, diag(1, 1, 1, 4));
    put4(matrix_tree::kMainDefaultTarget, {{0, 0, 50, 1}});
    put4(matrix_tree::kSelectiveDefaultTarget, {{0, 0, 60, 1}});
  }

  // Look-at double: the turned matrix is a quarter turn about y at the object's position.
  static void stub_look_at(test::GameDoubles& doubles) {
    doubles.stub("asMakeWatchMeMatrixToPosition", [](Ctx* c, test::RecordedCall& call) {
      const V4 target = get4(c->a2());
      for (float f : target.v) call.extra.push_back(float_bits(f));
      M turned = kRy;
      for (int j = 0; j < 4; ++j) turned.m[3][j] = mem_read_f32(c->a1() + 48 + 4 * j);
      put(c->a0(), turned);
    });
  }

  void build_matrix_tree(int32_t bank, uint32_t world, uint32_t view) {
    call_game_args(&ctx_, game::BuildMatrixTree, static_cast<uint32_t>(bank), world, view);
  }

  Ctx ctx_;
};

// One row per mode: per part, what each field holds after the call ('.' = untouched).
struct ModeCase {
  const char* name;
  int32_t bank;
  uint32_t world, view;
  bool specials_on;          // look-at part 6 and attached parts 8, 9 switched on
  const char* changes;       // parts with a change request ('x')
  const char* tree;          // 'x' local x parent, 't' turned
  const char* world_matrix;  // 'x'
  const char* ref;           // 'x'
  const char* light;         // 'x'
  const char* prev;          // 'x' = the world reference point from before the call
  const char* view_matrices; // 'v' view pass, 'a' attach run (main), 's' attach run (BMT_20), 'o' BMT_01
  const char* local;         // 'x' = the attached pose
  const char* buffered;      // 'x' = a copy of the L2W matrix and scale
  uint8_t flags[kParts];
};

const ModeCase kModes[] = {
    {"(1, 1)", 9, 1, 1, true, "............", "xxxx.xtxxxxx", "xxxx.xxxxxxx", "xxx.xxxxxxxx", "..x..x......",
     "xxxx.xxxxxxx", ".vv..vv...v.", "........xx..", "............",
     {0x80, 0x80, 0x80, 0x80, 0x83, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
    {"(1, 0)", 9, 1, 0, true, "............", "xxxx.xtxxxxx", "xxxx.xxxxxxx", "xxx.xxxxxxxx", "..x..x......",
     "............", "..........a.", "........xx..", "............",
     {0x82, 0x82, 0x82, 0x82, 0x83, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82}},
    {"(0, 0) bank -9", -9, 0, 0, true, ".x..........", "xxxx.xtxxxxx", ".xxx..xxxxx.", ".xx...xxxxx.", "..x.........",
     "............", "..........a.", "........xx..", "xxxx.xxxxxxx",
     {0x80, 0x82, 0x82, 0x82, 0x83, 0x80, 0x82, 0x82, 0x82, 0x82, 0x82, 0x80}},
    {"(2, 0) bank -9", -9, 2, 0, true, ".x..........", "xxxx.xtxxxxx", ".xxx..xxxxx.", ".xx.x.xxxxx.", "..x.........",
     "............", "..........s.", "........xx..", ".xxx..xxxxx.",
     {0x80, 0x82, 0x82, 0x82, 0x83, 0x80, 0x82, 0x82, 0x82, 0x82, 0x82, 0x80}},
    {"(2, 0) changes at levels 1 and 2", 9, 2, 0, false, ".x.....x....", "xxxx.xxxxxxx", ".xxx...x....",
     ".xx.x..x....", "..x.........", "............", "............", "............", "............",
     {0x80, 0x82, 0x82, 0x82, 0x83, 0x80, 0x80, 0x82, 0x80, 0x80, 0x80, 0x80}},
    {"(0, 1)", 9, 0, 1, true, "............", "............", "............", "............", "............",
     "xxxx.xxxxxxx", ".oo..oo...o.", "............", "............",
     {0x80, 0x80, 0x80, 0x80, 0x83, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
};

TEST_F(MatrixTreeBuild, EachModeChangesExactlyItsFields) {
  for (const ModeCase& mc : kModes) {
    SetUp();
    test::GameDoubles doubles;
    stub_look_at(doubles);
    for (uint32_t n = 0; n < kParts; ++n) {
      if (mc.changes[n] == 'x') mem_write8(part(kTable, n) + kBuildFlags, mem_read8(part(kTable, n) + kBuildFlags) | 1);
      if (mc.world == 0 && mc.view == 1 && kLayout[n].second != kTypePoint) mem_write8(part(kTable, n) + kBuildFlags, 0x82);
      if (!mc.specials_on && (n == 6 || n == 8 || n == 9)) mem_write32(part(kTable, n) + kFlags, kOffBit);
    }
    const M before_local8 = get(part(kTable, 8) + kLocalMatrix), before_local9 = get(part(kTable, 9) + kLocalMatrix);
    build_matrix_tree(mc.bank, mc.world, mc.view);

    for (uint32_t n = 0; n < kParts; ++n) {
      const GuestAddr p = part(kTable, n);
      const std::string at = std::string(mc.name) + " part " + std::to_string(n) + " ";
      const bool point = kLayout[n].second == kTypePoint;
      EXPECT_EQ(mem_read8(p + kBuildFlags), mc.flags[n]) << at << "flags";
      // Local matrix: the attached pose (row 3 = the target's reference point through its pose).
      if (mc.local[n] == 'x') {
        const M pose = n == 8 ? kQPose1 : kQPose2;
        const V4 r3 = times(n == 8 ? kQRef1 : kQRef2, pose);
        M want = pose;
        for (int j = 0; j < 4; ++j) want.m[3][j] = r3.v[j];
        expect_matrix(get(p + kLocalMatrix), want, at + "local");
      } else if (n == 8 || n == 9) {
        expect_matrix(get(p + kLocalMatrix), n == 8 ? before_local8 : before_local9, at + "local");
      }
      // Tree matrix.
      if (mc.tree[n] == '.') {
        EXPECT_TRUE(untouched(kTree, n)) << at << "tree";
      } else {
        M want = product(get(p + kLocalMatrix), get(mem_read32(p + kParentMatrix)));
        if (mc.tree[n] == 't') {
          const M aim = kRy;
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) want.m[i][j] = aim.m[i][j];
        }
        expect_matrix(get(p + kTreeMatrix), want, at + "tree");
      }
      // L2W matrix.
      if (mc.world_matrix[n] == '.') {
        EXPECT_TRUE(untouched(kWorld, n)) << at << "L2W";
      } else {
        const bool pre = n != 3 && n != 5;
        const M tree = get(p + kTreeMatrix);
        expect_matrix(get(p + kL2W), pre ? product(kPre, tree) : tree, at + "L2W");
      }
      // World reference point.
      if (mc.ref[n] == '.') {
        EXPECT_TRUE(untouched(kRef, n)) << at << "world ref";
      } else {
        const GuestAddr on = point ? mem_read32(p + kParentMatrix) : p + kL2W;
        expect_vec(get4(p + kWorldPos), times(point ? kPointRef : kPartRef, get(on)), at + "world ref");
      }
      // Light vector.
      if (mc.light[n] == '.') {
        EXPECT_TRUE(untouched(kLight, n)) << at << "light";
      } else if (n == 2) {
        V4 want = get4(p + kWorldPos);
        want.v[3] = 0.25f;
        expect_vec(get4(p + kLightVector), want, at + "light");
      } else {
        const M w = get(p + kL2W);
        expect_vec(get4(p + kLightVector), {{-w.m[1][0], -w.m[1][1], -w.m[1][2], 1.0f}}, at + "light");
      }
      // Previous world reference point.
      if (mc.prev[n] == '.') {
        EXPECT_TRUE(untouched(kPrev, n)) << at << "prev ref";
      } else {
        expect_vec(get4(p + kPrevWorldPos), sentinel_ref(n), at + "prev ref");
      }
      // View matrices.
      const char vm = mc.view_matrices[n];
      if (vm == '.') {
        EXPECT_TRUE(untouched(kView, n)) << at << "L2V";
        EXPECT_TRUE(untouched(kScaled, n)) << at << "scaled L2V";
      } else {
        const M l2v = product(get(p + kL2W), kView9);
        expect_matrix(get(p + kL2V), l2v, at + "L2V");
        const bool buffered_scale = vm == 'a' || vm == 's';
        const float k = vm == 'v' ? 1 : vm == 'a' ? 2 : vm == 's' ? 3 : 4;
        const M s = buffered_scale ? diag(5, 6, 7, k) : diag(2, 3, 4, k);
        expect_matrix(get(p + kScaledL2V), product(s, l2v), at + "scaled L2V");
      }
      // The L2W double buffer.
      if (mc.buffered[n] == '.') {
        EXPECT_TRUE(untouched(kBuffered, n)) << at << "buffered L2W";
        if (!point) {
          EXPECT_EQ(mem_read_f32(p + kBufferedScaleX), 5.0f) << at;
        }
      } else {
        expect_matrix(get(p + kBufferedL2W), get(p + kL2W), at + "buffered L2W");
        EXPECT_EQ(mem_read_f32(p + kBufferedScaleX), 2.0f) << at;
        EXPECT_EQ(mem_read_f32(p + kBufferedScaleY), 3.0f) << at;
        EXPECT_EQ(mem_read_f32(p + kBufferedScaleZ), 4.0f) << at;
      }
    }
    // Part 6 aimed at part 10's world reference point as the last build left it.
    const auto aims = doubles.calls_of("asMakeWatchMeMatrixToPosition");
    ASSERT_EQ(aims.size(), mc.specials_on && mc.tree[6] == 't' ? 1u : 0u) << mc.name;
    if (!aims.empty()) {
      const V4 want = sentinel_ref(10);
      for (int j = 0; j < 4; ++j) EXPECT_EQ(aims[0].extra[j], float_bits(want.v[j])) << mc.name;
      EXPECT_EQ(aims[0].a[1], part(kTable, 6) + kTreeMatrix) << mc.name;
      EXPECT_EQ(aims[0].a[3], 2u) << mc.name;
    }
    if (mc.specials_on && mc.local[8] == 'x') {
      EXPECT_EQ(mem_read16(part(kTable, 8) + kAttachIndex), 1) << mc.name;
    }
  }
}

}  // namespace
}  // namespace gm3::game
