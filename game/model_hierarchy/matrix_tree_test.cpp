/*
 * Builds model part tables in guest memory, runs the matrix tree builds on them and checks the
 * words that result. Most expectations are worked out on the host from the matrices the call left
 * in memory, using the small row-vector helpers below, so a part is checked against its parent's
 * stored result. MatrixTreeBuild::build writes a twelve-part table with sentinels in its output
 * fields, and small_table replaces it where a test needs less. Doubles record the calls a build
 * makes, and some of them forward to the real function. The last tests count matrix products to
 * find where a walk ends: at a negative level, at the end of memory or at the end of the frame's
 * work share.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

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
#include "runtime/core/work_share.h"
#include "tests/support/frame_judges.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace model_part;
using test_tables::part;

// Row-vector convention: rows 0 to 2 are the axes, row 3 is the translation, and a point
// multiplies from the left.
struct M {
  float m[4][4];
};

// The entries of these matrices are 0, 1 and -1, so products with the small whole numbers used
// below are exact in float and can be compared for equality.
constexpr M kI = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Quarter turns.
constexpr M kRz = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
constexpr M kRx = {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}};
constexpr M kRy = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}};

// Replaces the translation of its own copy of r and does not compose with it; the turn and [3][3]
// stay as they were.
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
// Row vector times matrix, with w weighting the translation row. For example (1, 0, 0, 1) through
// a turn about x moved to (5, 0, 0) gives (6, 0, 0, 1), while w 0 would drop the move.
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

constexpr GuestAddr kTable = 0x01010000, kTableQ = 0x01030000, kCam = 0x01AE7C40, kUnit = 0x01050000;
// Bank 9 holds the table under test and bank 12 the parts that attached parts follow. Bank 9 lies
// above 5, so its views come from camera record 6.
constexpr int32_t kBank = 9, kBankQ = 12;
constexpr uint32_t kParts = 12;
constexpr uint64_t kKeyQ1 = 0x1111222233334444ull, kKeyQ2 = 0x5555666677778888ull;

// Camera records are 448 bytes apart, so record 6 starts at kCam + 2688. SetUp installs room for
// seven of them.
GuestAddr cam_view(uint32_t record) { return kCam + 448 * record; }

// The parts: (level, type). 4 is a point part right after a run opened at level 1; 6 looks at
// the later part 10; 8 and 9 are a nested pair of attached parts; 10 lies below both.
constexpr std::pair<int16_t, int8_t> kLayout[kParts] = {{0, 0}, {1, 0}, {2, 4},  {2, 23}, {1, 1},  {1, 5},
                                                         {1, 20}, {2, 3}, {0, 30}, {1, 30}, {2, 0}, {0, 0}};
// True for the parts whose view marker is written as 0.0, which puts them in the view pass: 1, 2,
// 5, 6 and 10. The same parts carry 'v' or 'o' in the view column of kModes.
constexpr bool kViewRelative[kParts] = {false, true, true, false, false, true, true, false, false, false, true, false};

// Field sentinels: part n's element e of field f holds base + 16 n + e.
struct Field {
  const char* name;
  // Byte offset from the start of the part's record; words counts 32-bit floats.
  uint32_t offset;
  uint32_t words;
  float base;
};
// Bases lie 1000 apart while 16 n + e reaches at most 16 * 11 + 15 = 191, so no two fields share a
// value and a word copied from the wrong field or part shows up. All are whole numbers that float
// holds exactly.
constexpr Field kTree{"tree", kTreeMatrix, 16, 1000}, kWorld{"L2W", kL2W, 16, 2000}, kRef{"world ref", kWorldPos, 4, 3000},
    kLight{"light", kLightVector, 4, 4000}, kPrev{"prev ref", kPrevWorldPos, 4, 5000}, kScaled{"scaled L2V", kScaledL2V, 16, 6000},
    kView{"L2V", kL2V, 16, 7000}, kBuffered{"buffered L2W", kBufferedL2W, 16, 8000};
float sentinel(const Field& f, uint32_t n, uint32_t e) { return f.base + 16.0f * n + static_cast<float>(e); }
// The view marker shares storage with element 3 of the L2V matrix. It is an input that steers the
// build, so build() sets it separately and the sentinels leave it alone.
void fill(const Field& f, uint32_t n) {
  for (uint32_t e = 0; e < f.words; ++e) {
    if (f.offset == kL2V && e == 3) continue;  // the view marker
    mem_write_f32(part(kTable, n) + f.offset + 4 * e, sentinel(f, n, e));
  }
}
// Compares raw bits and passes over the marker word, which holds 0.0 or 1.0 and not a sentinel.
bool untouched(const Field& f, uint32_t n) {
  for (uint32_t e = 0; e < f.words; ++e) {
    if (f.offset == kL2V && e == 3) continue;
    if (mem_read32(part(kTable, n) + f.offset + 4 * e) != float_bits(sentinel(f, n, e))) return false;
  }
  return true;
}
// The world reference point part n holds before a build. It serves twice: as the expected previous
// point after the call, and as the aim of a look-at part whose target comes later in the table.
V4 sentinel_ref(uint32_t n) { return {{sentinel(kRef, n, 0), sentinel(kRef, n, 1), sentinel(kRef, n, 2), sentinel(kRef, n, 3)}}; }

// Compares by value, not by bits, so -0.0 equals 0.0; the -1 entries of the turns can give either.
void expect_matrix(const M& got, const M& want, const std::string& what) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(got.m[i][j], want.m[i][j]) << what << " [" << i << "][" << j << "]";
}
void expect_vec(const V4& got, const V4& want, const std::string& what) {
  for (int j = 0; j < 4; ++j) EXPECT_EQ(got.v[j], want.v[j]) << what << " [" << j << "]";
}

// Part n turns about z, x or y by n mod 3 and sits at (n, 0, 1); part 4, for instance, turns about
// x at (4, 0, 1). Turns about different axes do not commute, so a product taken in the wrong order
// gives another matrix.
M local_of(uint32_t n) {
  const M rot[3] = {kRz, kRx, kRy};
  return moved(rot[n % 3], static_cast<float>(n), 0, 1);
}
// Goes in front of the tree matrix to give L2W. Children hang on the tree matrix, so they do not
// inherit it.
const M kPre = moved(kRz, 0, 0, 1);
const M kView9 = moved(kRy, 0, 0, 10);
const V4 kPartRef = {{1, 2, 0, 1}};
const V4 kPointRef = {{0, 1, 0, 1}};
// The parts of bank 12 the attached parts take their pose from.
const M kQPose1 = moved(kRx, 5, 0, 0), kQPose2 = moved(kRy, 0, 5, 0);
// These points go through the matching pose to give row 3 of the attached local matrix. They are
// not at the origin, so a build that merely copied the pose's own translation would fail.
const V4 kQRef1 = {{1, 0, 0, 1}}, kQRef2 = {{0, 0, 1, 1}};

class MatrixTreeBuild : public test::GuestCallTest {
 protected:
  // Tests with several cases call SetUp again at the start of a case, so everything a case changes
  // in the tables has to be written again by build().
  void SetUp() override {
    GuestCallTest::SetUp();
    install_guest_tables({{kCam, 7 * 448, 0, "Cam"}});
    build();
  }
  // An empty list takes the camera table out again, so that it does not outlast the fixture.
  void TearDown() override { install_guest_tables({}); }

  void build() {
    for (uint32_t n = 0; n < kParts; ++n) {
      mem_write16(part(kTable, n) + kLevel, static_cast<uint16_t>(kLayout[n].first));
      mem_write8(part(kTable, n) + kType, static_cast<uint8_t>(kLayout[n].second));
    }
    // 0xFFFF reads as level -1, the negative level that ends a walk. The part count is written as
    // well, but the walks do not stop by it.
    mem_write16(part(kTable, kParts) + kLevel, 0xFFFF);
    mem_write16(kTable + model_parts::kPartCount, kParts);
    pModelPartsHeader.set(kBank, kTable);
    put(kUnit, kI);
    // Parent matrices by level: a part at level d hangs on slot d and fills slot d + 1 for the
    // parts below it. Part 3 at level 2 therefore gets slot 2, last filled by part 1, and part 10
    // gets it from part 9. Roots hang on the unit matrix in slot 0.
    GuestAddr tree_at[32] = {kUnit}, world_at[32] = {kUnit};
    for (uint32_t n = 0; n < kParts; ++n) {
      const GuestAddr p = part(kTable, n);
      const int16_t d = kLayout[n].first;
      // A point part takes its parent's L2W matrix, pre-matrix included, where other parts take
      // the tree matrix. It fills no slot, so a later part at a deeper level hangs on the part
      // before it.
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
      // The pre-matrix applies at exactly 1.0. Part 3 with 0.0 and part 5 with 2.0 are expected to
      // take their tree matrix as L2W unchanged.
      mem_write_f32(p + kPreMatrixSwitch, n == 5 ? 2.0f : n == 3 ? 0.0f : 1.0f);
      // The fourth value, 9, must not turn up in any result, since [3][3] of the scale matrix
      // comes from a template.
      put4(p + kScale, {{2, 3, 4, 9}});
      // Differs from the current scale of 2, 3, 4, so that the scaled L2V matrix tells which of
      // the two scales a pass used.
      mem_write_f32(p + kBufferedScaleX, 5);
      mem_write_f32(p + kBufferedScaleY, 6);
      mem_write_f32(p + kBufferedScaleZ, 7);
      // Bit 0 asks for a change and bit 1 marks a refreshed part. Bit 7 is set so that the checks
      // can see it carried through. Point parts start with both low bits set, and every mode is
      // expected to leave their byte at 0x83.
      mem_write8(p + kBuildFlags, kLayout[n].second == kTypePoint ? 0x83 : 0x80);
      // Filled before the marker is written and after the inputs, so each output field starts from
      // a known value.
      for (const Field* f : {&kTree, &kWorld, &kRef, &kLight, &kPrev, &kScaled, &kView, &kBuffered}) fill(*f, n);
      mem_write_f32(p + kViewMarker, kViewRelative[n] ? 0.0f : 1.0f);
    }
    // Expected as w of the omni light's vector once the part is refreshed.
    mem_write_f32(part(kTable, 2) + kLightRangeBase, 0.25f);
    // Part 6 looks at part 10 of this table; 8 and 9 hang on parts 1 and 2 of bank 12 (8 looks it up).
    mem_write8(part(kTable, 6) + kLookAtKind, 0);
    // Part 10 comes after part 6 in the walk, so part 6 aims at the point that was stored before
    // this call.
    mem_write16(part(kTable, 6) + kLookAtIndex, 10);
    mem_write8(part(kTable, 6) + kLookAtAxisMode, 2);
    for (uint32_t n : {8u, 9u}) {
      mem_write16(part(kTable, n) + kAttachBank, kBankQ);
      mem_write16(part(kTable, n) + kAttachKeep, 1);
    }
    // Part 8 has a key and an index left at 0, so the build has to search for its target. Part 9
    // has index 2 and no key, which shows that a stored index is used without a search.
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
    // An attached part takes its pose only from a bank marked as loaded, so without this state
    // parts 8 and 9 would stay where they are.
    mem_write32(bank_info_row(kBankQ) + kBankState, 1);
    put(cam_view(6), kView9);
    // The four templates differ only in [3][3], which runs from 1 to 4, so the scaled L2V matrix
    // tells which path of the code produced it.
    put(matrix_tree::kViewPassScaleTemplate, diag(1, 1, 1, 1));
    put(matrix_tree::kAttachRunScaleTemplate, diag(1, 1, 1, 2));
    put(matrix_tree::kSelectiveScaleTemplate, diag(1, 1, 1, 3));
    put(matrix_tree::kViewRebuildScaleTemplate, diag(1, 1, 1, 4));
    // The main walk and BMT_20 have separate default targets; z 50 against z 60 shows which one
    // was read.
    put4(matrix_tree::kMainDefaultTarget, {{0, 0, 50, 1}});
    put4(matrix_tree::kSelectiveDefaultTarget, {{0, 0, 60, 1}});
  }

  // Look-at double: the turned matrix is a quarter turn about y at the object's position.
  static void stub_look_at(test::GameDoubles& doubles) {
    // The target is copied while the call runs, because the memory behind a2 may be used again
    // afterwards. Later checks read it from extra as raw float bits.
    doubles.stub("asMakeWatchMeMatrixToPosition", [](Ctx* c, test::RecordedCall& call) {
      const V4 target = get4(c->a2());
      for (float f : target.v) call.extra.push_back(float_bits(f));
      M turned = kRy;
      // Byte 48 is where row 3 of the input matrix starts (three rows of 16 bytes), so the turned
      // matrix keeps the object's position.
      for (int j = 0; j < 4; ++j) turned.m[3][j] = mem_read_f32(c->a1() + 48 + 4 * j);
      put(c->a0(), turned);
    });
  }

  // A negative bank names the same table as its positive number and makes the world builds copy
  // L2W and scale into the double buffer. The cast keeps its two's-complement bits.
  void build_matrix_tree(int32_t bank, uint32_t world, uint32_t view) {
    call_game_args(&ctx, game::BuildMatrixTree, static_cast<uint32_t>(bank), world, view);
  }
};

// One row per mode: per part, what each field holds after the call ('.' = untouched).
struct ModeCase {
  const char* name;
  int32_t bank;
  uint32_t world, view;
  bool specials_on;          // look-at part 6 and attached parts 8, 9 switched on
  // In this and the following strings, character n stands for part n.
  const char* changes;       // parts with a change request ('x')
  const char* tree;          // 'x' local x parent, 't' turned
  const char* world_matrix;  // 'x'
  const char* ref;           // 'x'
  const char* light;         // 'x'
  const char* prev;          // 'x' = the world reference point from before the call
  const char* view_matrices; // 'v' view pass, 'a' attach run (main), 's' attach run (BMT_20), 'o' BMT_01
  const char* local;         // 'x' = the attached pose
  const char* buffered;      // 'x' = a copy of the L2W matrix and scale
  // The whole flag byte after the call: 0x82 is a part refreshed and not yet taken up by a view
  // pass, 0x80 one with both low bits clear.
  uint8_t flags[kParts];
};

// Take the row (0, 0) of bank -9. Every tree matrix is rebuilt, but L2W follows runs: the request
// on part 1 covers 1 to 3, look-at part 6 covers 6 and 7, and attached part 8 covers 8 to 10. A
// run ends at the next part of its opening level or above. In the (2, 0) rows point part 4, right
// behind the run of part 1, gets its world point too, and just the refreshed parts are copied to
// the double buffer.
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

// Applies each row of kModes to a fresh table and checks every field of every part, so that a
// write to a field the mode should leave alone fails as well as a wrong value.
TEST_F(MatrixTreeBuild, EachModeChangesExactlyItsFields) {
  for (const ModeCase& mc : kModes) {
    SetUp();
    test::GameDoubles doubles;
    stub_look_at(doubles);
    for (uint32_t n = 0; n < kParts; ++n) {
      if (mc.changes[n] == 'x') mem_write8(part(kTable, n) + kBuildFlags, mem_read8(part(kTable, n) + kBuildFlags) | 1);
      // The view-only mode works on parts an earlier world build marked as refreshed. Their byte
      // is expected to come back as 0x80, so the view pass clears the mark.
      if (mc.world == 0 && mc.view == 1 && kLayout[n].second != kTypePoint) mem_write8(part(kTable, n) + kBuildFlags, 0x82);
      // With the off bit set, parts 6, 8 and 9 open no runs, which leaves the runs of the change
      // requests to be seen alone.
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
        // Part 8 gets (1, 0, 0, 1) through its pose, which is (6, 0, 0, 1); part 9 gets (0, 0, 1,
        // 1) through its pose, which is (1, 5, 0, 1).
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
        // Uses the local and parent matrices as they stand after the call. That works because a
        // parent comes before its children, so its tree matrix is final, turn included, when they
        // are built.
        M want = product(get(p + kLocalMatrix), get(mem_read32(p + kParentMatrix)));
        if (mc.tree[n] == 't') {
          const M aim = kRy;
          // The turn replaces rows 0 to 2; row 3 stays the position that local times parent gave.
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
        // The parent pointer of a point part already leads to an L2W matrix, so its point goes
        // through that one. Other parts use their own L2W matrix.
        const GuestAddr on = point ? mem_read32(p + kParentMatrix) : p + kL2W;
        expect_vec(get4(p + kWorldPos), times(point ? kPointRef : kPartRef, get(on)), at + "world ref");
      }
      // Light vector.
      if (mc.light[n] == '.') {
        EXPECT_TRUE(untouched(kLight, n)) << at << "light";
      } else if (n == 2) {
        // An omni light's vector is its world position with the range base in w.
        V4 want = get4(p + kWorldPos);
        want.v[3] = 0.25f;
        expect_vec(get4(p + kLightVector), want, at + "light");
      } else {
        // The direction light's vector is row 1 of its L2W matrix negated, with w 1.0.
        const M w = get(p + kL2W);
        expect_vec(get4(p + kLightVector), {{-w.m[1][0], -w.m[1][1], -w.m[1][2], 1.0f}}, at + "light");
      }
      // Previous world reference point.
      if (mc.prev[n] == '.') {
        EXPECT_TRUE(untouched(kPrev, n)) << at << "prev ref";
      } else {
        // In mode (1, 1) the same call writes a new world point, so this holds only if the old one
        // is saved first.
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
        // Attach runs take the buffered scale, the other view passes the current one: 'a' gives
        // diag(5, 6, 7, 2) and 'v' gives diag(2, 3, 4, 1). In the bank -9 rows the buffered scale
        // ends as 2, 3, 4 while part 10 is still expected with 5, 6, 7, so its view matrices must
        // be made before the copy.
        const bool buffered_scale = vm == 'a' || vm == 's';
        const float k = vm == 'v' ? 1 : vm == 'a' ? 2 : vm == 's' ? 3 : 4;
        const M s = buffered_scale ? diag(5, 6, 7, k) : diag(2, 3, 4, k);
        expect_matrix(get(p + kScaledL2V), product(s, l2v), at + "scaled L2V");
      }
      // The L2W double buffer.
      if (mc.buffered[n] == '.') {
        EXPECT_TRUE(untouched(kBuffered, n)) << at << "buffered L2W";
        // A part that is not copied must also keep its buffered scale, not just its buffered
        // matrix.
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
      // These are 3160 to 3163, the sentinels of part 10, although the same call may give part 10
      // a new world point later in its walk.
      const V4 want = sentinel_ref(10);
      for (int j = 0; j < 4; ++j) EXPECT_EQ(aims[0].extra[j], float_bits(want.v[j])) << mc.name;
      EXPECT_EQ(aims[0].a[1], part(kTable, 6) + kTreeMatrix) << mc.name;
      EXPECT_EQ(aims[0].a[3], 2u) << mc.name;
    }
    if (mc.specials_on && mc.local[8] == 'x') {
      // The index found through the key is stored in the part, so the next build needs no search.
      EXPECT_EQ(mem_read16(part(kTable, 8) + kAttachIndex), 1) << mc.name;
    }
  }
}


// ---- Look-at targets -------------------------------------------------------------------

constexpr GuestAddr kSmall = 0x01060000;
// kKeyNone is put on no part, so a search for it fails.
constexpr uint64_t kKey = 0x0102030405060708ull, kKeyW0 = 0x1112131415161718ull, kKeyNone = 0x99ull;

// An L2V sentinel that leaves the part out of the view pass (view marker 1.0).
const M kL2VSentinel = {{{9, 9, 9, 1}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}}};

// A small table for bank 9: the given (level, type) parts, each built on the unit matrix or its
// parent's tree matrix, with sentinel L2W matrices.
void small_table(std::initializer_list<std::pair<int16_t, int8_t>> parts) {
  test_tables::build_table(kSmall, parts);
  mem_write16(kSmall + model_parts::kPartCount, static_cast<uint16_t>(parts.size()));
  // Same level slots as in build(), but every part is handled alike, so this suits tables without
  // point parts.
  GuestAddr tree_at[32] = {kUnit};
  uint32_t n = 0;
  for (const auto& [level, type] : parts) {
    const GuestAddr p = part(kSmall, n);
    mem_write32(p + kParentMatrix, tree_at[level]);
    tree_at[level + 1] = p + kTreeMatrix;
    // Part n is moved by n along x and not turned, so part 0 has the unit matrix and its tree
    // matrix equals its parent's.
    put(p + kLocalMatrix, moved(kI, static_cast<float>(n), 0, 0));
    put(p + kPreMatrix, kI);
    mem_write_f32(p + kPreMatrixSwitch, 1.0f);
    put4(p + kRefPoint, {{0, 0, 0, 1}});
    // diag(9, 9, 9, 9) marks an L2W matrix no build has written; tests compare with it to show
    // that a part was not refreshed.
    put(p + kL2W, diag(9, 9, 9, 9));
    put(p + kL2V, kL2VSentinel);
    ++n;
  }
  // Takes the place of the twelve-part table that build() gave bank 9; bank 12 stays as it was.
  pModelPartsHeader.set(kBank, kSmall);
}

// Bank b's data table (at data) leads to a table whose parts 1 and 2 carry kKey and kKeyW0.
void target_bank(int32_t b, GuestAddr data, GuestAddr table, V4 ref, V4 ref_w0) {
  // Look-ups of characters' parts go from the bank's data table to its model parts, so both links
  // are set here in place of the header that small_table uses.
  All_table_TBL.set(static_cast<uint32_t>(b), data);
  mem_write32(data + bank_table::kModelParts, table);
  test_tables::build_table(table, {{0, 0}, {1, 0}, {1, 0}});
  mem_write16(table + model_parts::kPartCount, 3);
  mem_write64(part(table, 1) + kNameKey, kKey);
  mem_write64(part(table, 2) + kNameKey, kKeyW0);
  put4(part(table, 1) + kWorldPos, ref);
  put4(part(table, 2) + kWorldPos, ref_w0);
}

struct LookAtCase {
  const char* name;
  int8_t kind;
  // Read according to kind: a part of the same table for kind 0, a character slot for kinds 1 and
  // 3, where 1000 means the camera and -1 the default target.
  int16_t index;
  uint64_t key;
  // Whether each walk is expected to turn the part. The two answers differ in the cases whose
  // target has w 0.0.
  bool main_turns, selective_turns;
  V4 main_target, selective_target;
  int setup;  // 1 default targets with w 0.0, 2 no character of bank 9, 3 its scene bank past 85
};

// Fills the target columns of cases that turn nothing; it is never compared.
const V4 kNoTarget = {};
// The walks part ways over w 0.0: for kinds 1 and 3 the main walk still turns toward such a target
// and BMT_20 does not, while for kind 2 both refuse it. A kind with no meaning of its own, such as
// 9, falls back to the default target.
const LookAtCase kLookAts[] = {
    {"kind 0, a later part", 0, 1, 0, true, true, {{3, 3, 3, 1}}, {{3, 3, 3, 1}}, 0},
    {"kind 0, past the table", 0, 40, 0, false, false, kNoTarget, kNoTarget, 0},
    {"kind 0, negative index", 0, -1, 0, false, false, kNoTarget, kNoTarget, 0},
    {"kind 1, a character's part", 1, 3, kKey, true, true, {{1, 2, 3, 1}}, {{1, 2, 3, 1}}, 0},
    {"kind 3, a target with w 0.0", 3, 3, kKeyW0, true, false, {{1, 1, 1, 0}}, kNoTarget, 0},
    {"kind 1, the camera", 1, 1000, 0, true, true, {{7, 8, 9, 1}}, {{7, 8, 9, 1}}, 0},
    {"kind 3, default target", 3, -1, 0, true, true, {{0, 0, 50, 1}}, {{0, 0, 60, 1}}, 0},
    {"kind 1, default target with w 0.0", 1, -1, 0, true, false, {{0, 0, 50, 0}}, kNoTarget, 1},
    {"kind 1, other negative index", 1, -2, kKey, false, false, kNoTarget, kNoTarget, 0},
    {"kind 1, slot past 34", 1, 35, kKey, false, false, kNoTarget, kNoTarget, 0},
    {"kind 1, a character with bank 0", 1, 5, kKey, false, false, kNoTarget, kNoTarget, 0},
    {"kind 1, no part by that key", 1, 3, kKeyNone, false, false, kNoTarget, kNoTarget, 0},
    {"kind 2, the lower slot's scene", 2, 0, kKey, true, true, {{4, 5, 6, 1}}, {{4, 5, 6, 1}}, 0},
    {"kind 2, a target with w 0.0", 2, 0, kKeyW0, false, false, kNoTarget, kNoTarget, 0},
    {"kind 2, no character of this bank", 2, 0, kKey, false, false, kNoTarget, kNoTarget, 2},
    {"kind 2, scene bank past 85", 2, 0, kKey, false, false, kNoTarget, kNoTarget, 3},
    {"kind 9, default target", 9, 0, 0, true, true, {{0, 0, 50, 1}}, {{0, 0, 60, 1}}, 0},
};

// Runs each case through the main walk with modes (0, 0) and through BMT_20 with (2, 0), on a
// look-at root with one child.
TEST_F(MatrixTreeBuild, LookAtTargetsOfEveryKindInBothWalks) {
  for (const LookAtCase& lc : kLookAts) {
    for (const bool selective : {false, true}) {
      SetUp();
      small_table({{0, 20}, {1, 0}});
      const GuestAddr p = part(kSmall, 0);
      mem_write8(p + kLookAtKind, static_cast<uint8_t>(lc.kind));
      mem_write16(p + kLookAtIndex, static_cast<uint16_t>(lc.index));
      mem_write64(p + kLookAtKey, lc.key);
      mem_write8(p + kLookAtAxisMode, 3);
      put4(part(kSmall, 1) + kWorldPos, {{3, 3, 3, 1}});
      // 0xFFFF reads as bank -1, so no slot matches bank 9 by accident; the slots a case needs are
      // then set one by one.
      for (uint32_t i = 0; i < character::kCount; ++i) mem_write16(character::record(i) + character::kShapeBank, 0xFFFF);
      mem_write16(character::record(3) + character::kShapeBank, 20);
      // Bank 0 counts as having no model here, so a look at slot 5 turns nothing.
      mem_write16(character::record(5) + character::kShapeBank, 0);
      target_bank(20, 0x01070000, 0x01080000, {{1, 2, 3, 1}}, {{1, 1, 1, 0}});
      target_bank(30, 0x01090000, 0x010A0000, {{4, 5, 6, 1}}, {{2, 2, 2, 0}});
      target_bank(31, 0x010B0000, 0x010C0000, {{7, 7, 7, 1}}, {{7, 7, 7, 1}});
      if (lc.setup != 2) {
        // Slots 4 and 7 both use bank 9. The lower one has to win, which shows as target (4, 5, 6)
        // from scene bank 30 and not (7, 7, 7) from bank 31.
        mem_write16(character::record(4) + character::kShapeBank, kBank);
        mem_write16(character::record(7) + character::kShapeBank, kBank);
      }
      // 90 lies past the last bank, 85, so the target has to be refused before its data table is
      // read.
      mem_write16(character::record(4) + character::kSceneNo, lc.setup == 3 ? 90 : 30);
      mem_write16(character::record(7) + character::kSceneNo, 31);
      if (lc.setup == 1) {
        mem_write_f32(matrix_tree::kMainDefaultTarget + 12, 0.0f);
        mem_write_f32(matrix_tree::kSelectiveDefaultTarget + 12, 0.0f);
      }
      test::GameDoubles doubles;
      stub_look_at(doubles);
      doubles.stub("asViewMatrix2PosRUF", [](Ctx* c, test::RecordedCall&) { put4(c->a1(), {{7, 8, 9, 1}}); });
      build_matrix_tree(kBank, selective ? 2 : 0, 0);

      const std::string at = std::string(lc.name) + (selective ? " (BMT_20)" : " (main walk)");
      const bool turns = selective ? lc.selective_turns : lc.main_turns;
      const auto aims = doubles.calls_of("asMakeWatchMeMatrixToPosition");
      ASSERT_EQ(aims.size(), turns ? 1u : 0u) << at;
      if (turns) {
        const V4 want = selective ? lc.selective_target : lc.main_target;
        for (int j = 0; j < 4; ++j) EXPECT_EQ(aims[0].extra[j], float_bits(want.v[j])) << at << " " << j;
        EXPECT_EQ(aims[0].a[1], p + kTreeMatrix) << at;
        EXPECT_EQ(aims[0].a[3], 3u) << at;
        // The turned matrix is what the part and its child are built on.
        expect_matrix(get(p + kTreeMatrix), kRy, at + " tree");
        // The child sits 1 along x, so the turned parent moves it to (0, 0, -1). This would fail
        // if the child were built before its parent was turned.
        expect_matrix(get(part(kSmall, 1) + kTreeMatrix), product(moved(kI, 1, 0, 0), kRy), at + " child tree");
      } else {
        expect_matrix(get(p + kTreeMatrix), kI, at + " tree");
      }
      // Turned or not, the look-at part opens a run: both parts are refreshed.
      EXPECT_EQ(mem_read8(p + kBuildFlags) & kRefreshed, kRefreshed) << at;
      EXPECT_EQ(mem_read8(part(kSmall, 1) + kBuildFlags) & kRefreshed, kRefreshed) << at;
      const auto cams = doubles.calls_of("asViewMatrix2PosRUF");
      // The camera's position is asked for once, and just by the case that names index 1000.
      ASSERT_EQ(cams.size(), lc.index == 1000 && lc.kind != 0 ? 1u : 0u) << at;
      if (!cams.empty()) {
        EXPECT_EQ(cams[0].a[0], cam_view(6)) << at;  // bank 9 uses the scene camera
        EXPECT_NE(cams[0].a[1], 0u) << at;
        EXPECT_EQ(cams[0].a[2], 0u) << at;
        EXPECT_EQ(cams[0].a[3], 0u) << at;
        EXPECT_EQ(cams[0].t[0], 0u) << at;
      }
    }
  }
}

// The off bit stops both effects of a look-at part: it keeps its own direction, and the child
// keeps its old L2W matrix because no run is opened.
TEST_F(MatrixTreeBuild, SwitchedOffLookAtPartIsNotTurnedAndOpensNoRun) {
  small_table({{0, 20}, {1, 0}});
  mem_write32(part(kSmall, 0) + kFlags, kOffBit);
  test::GameDoubles doubles;
  stub_look_at(doubles);
  build_matrix_tree(kBank, 2, 0);
  EXPECT_TRUE(doubles.calls_of("asMakeWatchMeMatrixToPosition").empty());
  expect_matrix(get(part(kSmall, 0) + kTreeMatrix), kI, "tree");
  EXPECT_EQ(mem_read8(part(kSmall, 0) + kBuildFlags), 0);
  expect_matrix(get(part(kSmall, 1) + kL2W), diag(9, 9, 9, 9), "child L2W");
}

// View mode 2 with world mode 0 stays in the main walk, where a part marked by an earlier build
// opens a run for the view matrices. With view mode 0 the mark is left for a later call.
TEST_F(MatrixTreeBuild, RefreshedBitOpensAViewRunOnlyWithAViewMode) {
  // Part 1 was refreshed by an earlier world-only build; 2 lies below it, 3 is its sibling.
  for (const uint32_t view : {0u, 2u}) {
    SetUp();
    small_table({{0, 0}, {1, 0}, {2, 0}, {1, 0}});
    for (uint32_t n = 0; n < 4; ++n) {
      mem_write_f32(part(kSmall, n) + kViewMarker, 0.0f);
      put4(part(kSmall, n) + kWorldPos, {{static_cast<float>(n), 0, 0, 1}});
      put4(part(kSmall, n) + kPrevWorldPos, {{9, 9, 9, 9}});
    }
    mem_write8(part(kSmall, 1) + kBuildFlags, kRefreshed);
    build_matrix_tree(kBank, 0, view);
    const std::string at = "view mode " + std::to_string(view) + " ";
    // The mark is cleared once the view matrices are made; without a view mode it has to survive.
    EXPECT_EQ(mem_read8(part(kSmall, 1) + kBuildFlags), view == 0 ? kRefreshed : 0) << at;
    for (uint32_t n = 0; n < 4; ++n) {
      const GuestAddr p = part(kSmall, n);
      // The run opened by part 1 at level 1 takes in part 2 below it and ends at part 3, which is
      // at level 1 again.
      const bool in_run = view != 0 && (n == 1 || n == 2);
      if (in_run) {
        expect_matrix(get(p + kL2V), product(get(p + kL2W), kView9), at + std::to_string(n));
        expect_vec(get4(p + kPrevWorldPos), {{static_cast<float>(n), 0, 0, 1}}, at + std::to_string(n));
      } else {
        M sentinel = kL2VSentinel;
        // [0][3] is the view marker, set to 0.0 above, so the expected matrix differs from the
        // sentinel in that one element.
        sentinel.m[0][3] = 0.0f;
        expect_matrix(get(p + kL2V), sentinel, at + std::to_string(n));
        expect_vec(get4(p + kPrevWorldPos), {{9, 9, 9, 9}}, at + std::to_string(n));
      }
    }
  }
}

// ---- Attached parts ----------------------------------------------------------------------

class AttachedParts : public MatrixTreeBuild {
 protected:
  // Runs the base SetUp first, since small_table replaces the bank 9 table that it builds. Tests
  // that call SetUp again get this version, with the inner part switched off once more.
  void SetUp() override {
    MatrixTreeBuild::SetUp();
    // 0 attached (level 0), 1 attached inside it (level 1), 2 a sibling of 1, 3 a new root.
    small_table({{0, 30}, {1, 30}, {1, 0}, {0, 0}});
    for (uint32_t n : {0u, 1u}) {
      mem_write16(part(kSmall, n) + kAttachBank, kBankQ);
      mem_write16(part(kSmall, n) + kAttachKeep, 1);
    }
    mem_write64(part(kSmall, 0) + kAttachKey, kKeyQ1);
    mem_write64(part(kSmall, 1) + kAttachKey, kKeyQ2);
    mem_write32(part(kSmall, 1) + kFlags, kOffBit);  // the inner one joins in where a test says so
  }
  // The double forwards to the real search, so look-ups are counted and still give their result.
  void count_lookups(test::GameDoubles& doubles) {
    doubles.stub("asFindModelPartsID", [](Ctx* c, test::RecordedCall&) { game::asFindModelPartsID(c); });
  }
  M pose_of(const M& pose, const V4& ref) {
    M want = pose;
    const V4 r3 = times(ref, pose);
    for (int j = 0; j < 4; ++j) want.m[3][j] = r3.v[j];
    return want;
  }
};

// A stored index of 0 means that no search has been made, so a target that really is part 0 is
// searched for again at every build.
TEST_F(AttachedParts, IndexZeroIsLookedUpAtEveryBuild) {
  mem_write64(part(kTableQ, 0) + kNameKey, 0x4242ull);
  mem_write64(part(kSmall, 0) + kAttachKey, 0x4242ull);  // found at index 0
  put(part(kTableQ, 0) + kBufferedL2W, kQPose2);
  test::GameDoubles doubles;
  count_lookups(doubles);
  for (int build = 1; build <= 2; ++build) {
    build_matrix_tree(kBank, 2, 0);
    EXPECT_EQ(doubles.calls_of("asFindModelPartsID").size(), static_cast<size_t>(build));
    EXPECT_EQ(mem_read16(part(kSmall, 0) + kAttachIndex), 0);
    // Part 0 of bank 12 has no reference point written, so row 3 is expected to be all zeros,
    // [3][3] included.
    expect_matrix(get(part(kSmall, 0) + kLocalMatrix), pose_of(kQPose2, {{0, 0, 0, 0}}), "local");
  }
  // A found index is kept: no more searches.
  mem_write64(part(kSmall, 0) + kAttachKey, kKeyQ1);
  mem_write16(part(kSmall, 0) + kAttachIndex, 0);
  build_matrix_tree(kBank, 2, 0);
  build_matrix_tree(kBank, 2, 0);
  // Two searches from the loop and one for the new key. The last build finds index 1 stored and
  // makes none.
  EXPECT_EQ(doubles.calls_of("asFindModelPartsID").size(), 3u);
  EXPECT_EQ(mem_read16(part(kSmall, 0) + kAttachIndex), 1);
}

// With the keep flag at 0 the part takes its target's pose once and then sets its own off bit, so
// later builds treat its local matrix as fixed.
TEST_F(AttachedParts, KeepFlagZeroAttachesOnceThenStaysSwitchedOff) {
  mem_write16(part(kSmall, 0) + kAttachKeep, 0);
  build_matrix_tree(kBank, 2, 0);
  EXPECT_EQ(mem_read32(part(kSmall, 0) + kFlags) & kOffBit, kOffBit);
  const M attached = pose_of(kQPose1, kQRef1);
  expect_matrix(get(part(kSmall, 0) + kLocalMatrix), attached, "local after the first build");
  expect_matrix(get(part(kSmall, 0) + kTreeMatrix), attached, "tree after the first build");
  EXPECT_EQ(mem_read8(part(kSmall, 0) + kBuildFlags) & kRefreshed, kRefreshed);

  // The target moves; the switched-off part keeps its last pose and opens no run.
  put(part(kTableQ, 1) + kBufferedL2W, kQPose2);
  // The mark and the L2W matrix are reset, so a second run opened by mistake would show in either.
  mem_write8(part(kSmall, 0) + kBuildFlags, 0);
  put(part(kSmall, 0) + kL2W, diag(9, 9, 9, 9));
  build_matrix_tree(kBank, 2, 0);
  expect_matrix(get(part(kSmall, 0) + kLocalMatrix), attached, "local after the second build");
  EXPECT_EQ(mem_read8(part(kSmall, 0) + kBuildFlags), 0);
  expect_matrix(get(part(kSmall, 0) + kL2W), diag(9, 9, 9, 9), "L2W after the second build");
}

// A target bank that cannot be used costs the part its pose, not its run: the part and its sibling
// below are still refreshed, while no search is made and the index stays 0.
TEST_F(AttachedParts, UnloadedBankLeavesThePartUnattachedButOpensItsRun) {
  // Bank 12 not loaded, a negative bank, a bank past 85.
  for (const int16_t q : {kBankQ, -1, 86, 32767}) {
    SetUp();
    // Just bank 12 is a usable number that needs to be marked as unloaded; the other values lie
    // outside 0 to 85.
    if (q == kBankQ) mem_write32(bank_info_row(kBankQ) + kBankState, 0);
    mem_write16(part(kSmall, 0) + kAttachBank, static_cast<uint16_t>(q));
    const M before = get(part(kSmall, 0) + kLocalMatrix);
    test::GameDoubles doubles;
    count_lookups(doubles);
    build_matrix_tree(kBank, 2, 0);
    const std::string at = "bank " + std::to_string(q) + " ";
    EXPECT_TRUE(doubles.calls_of("asFindModelPartsID").empty()) << at;
    expect_matrix(get(part(kSmall, 0) + kLocalMatrix), before, at + "local");
    EXPECT_EQ(mem_read16(part(kSmall, 0) + kAttachIndex), 0) << at;
    EXPECT_EQ(mem_read8(part(kSmall, 0) + kBuildFlags) & kRefreshed, kRefreshed) << at;
    EXPECT_EQ(mem_read8(part(kSmall, 2) + kBuildFlags) & kRefreshed, kRefreshed) << at;
    // No attach target: the part below gets no view matrices.
    expect_matrix(get(part(kSmall, 2) + kL2V), kL2VSentinel, at + "L2V below");
  }
}

TEST_F(AttachedParts, IndexTheSearchCouldNotGiveStaysUnattached) {
  struct Case {
    const char* name;
    uint64_t key;
    uint16_t cached;
  };
  // Two ways to have no target. A failed search stores 0xFFFF, which is not 0, so the second build
  // does not search again. A stored index of 3 equals bank 12's part count and is refused without
  // a search.
  for (const Case& c : {Case{"failed search", kKeyNone, 0}, Case{"index past the parts", kKeyQ1, 3}}) {
    SetUp();
    mem_write64(part(kSmall, 0) + kAttachKey, c.key);
    mem_write16(part(kSmall, 0) + kAttachIndex, c.cached);
    // With the keep flag at 0, a successful attach would set the off bit; that it stays clear
    // shows that the part still counts as not attached.
    mem_write16(part(kSmall, 0) + kAttachKeep, 0);
    const M before = get(part(kSmall, 0) + kLocalMatrix);
    test::GameDoubles doubles;
    count_lookups(doubles);
    build_matrix_tree(kBank, 2, 0);
    build_matrix_tree(kBank, 2, 0);
    EXPECT_EQ(doubles.calls_of("asFindModelPartsID").size(), c.cached == 0 ? 1u : 0u) << c.name;
    EXPECT_EQ(mem_read16(part(kSmall, 0) + kAttachIndex), c.cached == 0 ? 0xFFFF : c.cached) << c.name;
    expect_matrix(get(part(kSmall, 0) + kLocalMatrix), before, std::string(c.name) + " local");
    EXPECT_EQ(mem_read32(part(kSmall, 0) + kFlags) & kOffBit, 0u) << c.name;
    expect_matrix(get(part(kSmall, 2) + kL2V), kL2VSentinel, std::string(c.name) + " L2V below");
  }
}

// The state of an attach run comes from two parts: the level that ends it from the outer one, the
// target that allows view matrices from the inner one. If the inner part replaced the level, its
// sibling part 2 would already be outside the run.
TEST_F(AttachedParts, NestedPairKeepsTheOuterLevelAndTheInnerTarget) {
  // The outer part's bank is not loaded; the inner one finds its target. The sibling of the
  // inner one (level 1) still lies in the outer one's attach run and gets view matrices.
  mem_write16(part(kSmall, 0) + kAttachBank, 40);
  mem_write32(part(kSmall, 1) + kFlags, 0);
  put(part(kSmall, 2) + kPreMatrix, kRz);
  mem_write_f32(part(kSmall, 2) + kBufferedScaleX, 5);
  mem_write_f32(part(kSmall, 2) + kBufferedScaleY, 6);
  mem_write_f32(part(kSmall, 2) + kBufferedScaleZ, 7);
  for (const bool selective : {false, true}) {
    // The matrix has 0.0 at [0][3], where the view marker lies, so both parts count as
    // view-relative. Part 3 is then left alone because the run has ended, not because of its
    // marker. The first walk writes part 2, so both are reset for the second.
    put(part(kSmall, 2) + kL2V, diag(9, 9, 9, 9));
    put(part(kSmall, 3) + kL2V, diag(9, 9, 9, 9));
    build_matrix_tree(kBank, selective ? 2 : 0, 0);
    const std::string at = selective ? "BMT_20 " : "main walk ";
    expect_matrix(get(part(kSmall, 1) + kLocalMatrix), pose_of(kQPose2, kQRef2), at + "inner local");
    const M tree1 = product(pose_of(kQPose2, kQRef2), get(part(kSmall, 0) + kTreeMatrix));
    expect_matrix(get(part(kSmall, 1) + kTreeMatrix), tree1, at + "inner tree");
    // The sibling hangs on part 0, so the pose of part 1 must not appear in this product.
    const M l2w = product(kRz, product(moved(kI, 2, 0, 0), get(part(kSmall, 0) + kTreeMatrix)));
    expect_matrix(get(part(kSmall, 2) + kL2W), l2w, at + "sibling L2W");
    const M l2v = product(l2w, kView9);
    expect_matrix(get(part(kSmall, 2) + kL2V), l2v, at + "sibling L2V");
    expect_matrix(get(part(kSmall, 2) + kScaledL2V), product(diag(5, 6, 7, selective ? 3 : 2), l2v), at + "sibling scaled");
    // A new root ends the attach run.
    expect_matrix(get(part(kSmall, 3) + kL2V), diag(9, 9, 9, 9), at + "root L2V");
  }
}

// ---- Omni-light range --------------------------------------------------------------------

TEST(OmniRangeChange, StepsTheRangeFactorToTheTarget) {
  // The light's state as raw bits for the factor, so that the results are compared exactly.
  struct State {
    int32_t running, steps;
    uint32_t factor_bits;
  };
  struct Case {
    const char* name;
    State start;
    float target;
    std::vector<State> after;  // after each call
  };
  const uint32_t k025 = float_bits(0.25f), k05 = float_bits(0.5f), k1 = float_bits(1.0f);
  // The factor is 1 over the range, and each call covers the remaining distance divided by the
  // steps left. From 0 to range 1.0 in two steps: 0 + 1 / 2 = 0.5, then 0.5 + 0.5 / 1 = 1. The
  // running mark falls one call later, when no step is left. A step count of 0 or less goes
  // straight to the target, and range 0.0 gives the largest finite float in place of a division by
  // zero.
  const Case cases[] = {
      {"idle", {0, 3, float_bits(0.7f)}, 2.0f, {{0, 3, float_bits(0.7f)}}},
      {"one step", {1, 1, k05}, 4.0f, {{1, 0, k025}, {0, 0, k025}, {0, 0, k025}}},
      {"two steps", {1, 2, 0}, 1.0f, {{1, 1, k05}, {1, 0, k1}, {0, 0, k1}}},
      {"target range 0.0", {1, 0, k05}, 0.0f, {{0, 0, 0x7F7FFFFFu}}},
      {"negative range", {1, 1, 0}, -2.0f, {{1, 0, float_bits(-0.5f)}, {0, 0, float_bits(-0.5f)}}},
      {"negative step count", {1, -3, float_bits(0.7f)}, 4.0f, {{0, -3, k025}, {0, -3, k025}}},
  };
  for (const Case& c : cases) {
    guest_memory_init();
    constexpr GuestAddr p = 0x01000000;
    mem_write32(p + kOmniRunning, static_cast<uint32_t>(c.start.running));
    mem_write32(p + kOmniStepsLeft, static_cast<uint32_t>(c.start.steps));
    mem_write32(p + kRangeFactor, c.start.factor_bits);
    mem_write_f32(p + kOmniTargetRange, c.target);
    Ctx ctx;
    ctx.clear();
    for (size_t i = 0; i < c.after.size(); ++i) {
      call_game_args(&ctx, game::OmniRangeChange, p);
      EXPECT_EQ(static_cast<int32_t>(mem_read32(p + kOmniRunning)), c.after[i].running) << c.name << " call " << i;
      EXPECT_EQ(static_cast<int32_t>(mem_read32(p + kOmniStepsLeft)), c.after[i].steps) << c.name << " call " << i;
      EXPECT_EQ(mem_read32(p + kRangeFactor), c.after[i].factor_bits) << c.name << " call " << i;
    }
  }
}

TEST_F(MatrixTreeBuild, RangeChangeStartsFromTheRefreshedFactor) {
  // Two steps from 0.75 toward range 4.0: refreshed, the step starts from the base 0.5.
  for (const bool refreshed : {false, true}) {
    SetUp();
    small_table({{0, 4}});
    const GuestAddr p = part(kSmall, 0);
    mem_write_f32(p + kLightRangeBase, 0.5f);
    mem_write_f32(p + kRangeFactor, 0.75f);
    mem_write32(p + kOmniRunning, 1);
    mem_write32(p + kOmniStepsLeft, 2);
    mem_write_f32(p + kOmniTargetRange, 4.0f);
    // The change request makes this build refresh the light, which resets its factor to the base
    // before the range step runs.
    if (refreshed) mem_write8(p + kBuildFlags, kChangeRequest);
    build_matrix_tree(kBank, 2, 0);
    // The target factor is 1 / 4 = 0.25. From the base: 0.5 + (0.25 - 0.5) / 2 = 0.375. From the
    // old factor: 0.75 + (0.25 - 0.75) / 2 = 0.5.
    EXPECT_EQ(mem_read_f32(p + kRangeFactor), refreshed ? 0.375f : 0.5f);
    EXPECT_EQ(mem_read32(p + kOmniStepsLeft), 1u);
  }
}

TEST_F(MatrixTreeBuild, RangeStepRunsForSwitchedOnOmniLightsExceptInTheViewPass) {
  struct Case {
    uint32_t world, view;
    size_t calls;
  };
  for (const Case& c : {Case{0, 0, 1}, Case{1, 1, 1}, Case{2, 0, 1}, Case{0, 1, 0}}) {
    SetUp();
    // One light switched on, one that is switched off next and one part that is no light, so
    // exactly one call per build is right.
    small_table({{0, 4}, {0, 4}, {1, 0}});
    mem_write32(part(kSmall, 1) + kFlags, kOffBit);
    test::GameDoubles doubles;
    doubles.stub("OmniRangeChange");
    build_matrix_tree(kBank, c.world, c.view);
    const auto calls = doubles.calls_of("OmniRangeChange");
    ASSERT_EQ(calls.size(), c.calls) << c.world << c.view;
    if (!calls.empty()) {
      EXPECT_EQ(calls[0].a[0], part(kSmall, 0));
    }
  }
}

// ---- Entry, modes and bad input ----------------------------------------------------------

TEST_F(MatrixTreeBuild, ModesSelectTheRebuild) {
  struct Case {
    int32_t bank;
    uint32_t world, view;
    const char* handed_to;  // nullptr = the main walk
  };
  // Two pairs leave the main walk: (0, 1) goes to BMT_01 and (2, 0) to BMT_20, for either sign of
  // the bank. 0x102 and 0x100 act as 2 and 0, so bits above the low byte do not count.
  const Case cases[] = {{9, 0, 1, "BMT_01"}, {-9, 0, 1, "BMT_01"}, {9, 2, 0, "BMT_20"}, {-9, 0x102, 0x100, "BMT_20"},
                        {9, 2, 1, nullptr},  {9, 0, 2, nullptr},   {9, 1, 1, nullptr},  {9, 3, 0, nullptr}};
  for (const Case& c : cases) {
    test::GameDoubles doubles;
    doubles.stub("BMT_01").stub("BMT_20").stub("gaMulMatrix");
    build_matrix_tree(c.bank, c.world, c.view);
    const std::string at = std::to_string(c.bank) + " " + std::to_string(c.world) + " " + std::to_string(c.view);
    if (c.handed_to == nullptr) {
      EXPECT_TRUE(doubles.calls_of("BMT_01").empty() && doubles.calls_of("BMT_20").empty()) << at;
      // Matrix products made while neither rebuild was called show that the main walk ran. The
      // products are doubles, so the table's matrices are not changed between cases.
      EXPECT_FALSE(doubles.calls_of("gaMulMatrix").empty()) << at;
      continue;
    }
    const auto calls = doubles.calls_of(c.handed_to);
    ASSERT_EQ(calls.size(), 1u) << at;
    EXPECT_EQ(calls[0].a[0], kTable) << at;
    // The bank is handed on with its sign, because the rebuild needs it to decide on the
    // double-buffer copy.
    EXPECT_EQ(static_cast<int32_t>(calls[0].a[1]), c.bank) << at;
    EXPECT_TRUE(doubles.calls_of("gaMulMatrix").empty()) << at;
  }
}

TEST_F(MatrixTreeBuild, BadBanksAndEmptyTablesDoNothing) {
  pModelPartsHeader.set(3, 0);
  struct Case {
    int32_t bank;
    uint32_t world, view;
  };
  // 86 is one past the last bank, and bank 3 has no table. INT_MIN has no positive counterpart in
  // 32 bits, so negating it does not yield a bank number and it has to be caught on its own.
  const Case cases[] = {{86, 1, 1}, {-86, 2, 0}, {INT_MIN, 0, 1}, {INT_MIN, 1, 1}, {3, 1, 1}, {-3, 2, 0}};
  for (const Case& c : cases) {
    test::GameDoubles doubles;
    doubles.stub("BMT_01").stub("BMT_20").stub("gaMulMatrix");
    build_matrix_tree(c.bank, c.world, c.view);
    EXPECT_EQ(doubles.names(), std::vector<std::string>{}) << c.bank;
  }
  // Called on their own with such a bank, the rebuilds do nothing either.
  for (GuestFn fn : {game::BMT_20, game::BMT_01}) {
    test::GameDoubles doubles;
    doubles.stub("gaMulMatrix");
    // The table is a good one here, so the bank alone has to stop the rebuild.
    call_game_args(&ctx, fn, kTable, static_cast<uint32_t>(INT_MIN));
    EXPECT_TRUE(doubles.calls().empty());
  }
  // A table that ends at once: nothing is built in any mode.
  mem_write16(part(kTable, 0) + kLevel, 0x8000);
  // Level 0x8000 reads as -32768, so the first record already ends the table.
  for (const Case& c : {Case{9, 1, 1}, Case{9, 0, 0}, Case{9, 2, 0}, Case{-9, 0, 1}}) {
    test::GameDoubles doubles;
    doubles.stub("gaMulMatrix");
    build_matrix_tree(c.bank, c.world, c.view);
    EXPECT_TRUE(doubles.calls().empty()) << c.world << c.view;
  }
}

TEST_F(MatrixTreeBuild, ViewRebuildUsesTheCameraOfTheBanksClass) {
  // Banks 0-5 use their own camera record, banks 6 and above record 6.
  for (const int32_t bank : {2, -2, 6, 40}) {
    SetUp();
    pModelPartsHeader.set(static_cast<uint32_t>(bank < 0 ? -bank : bank), kTable);
    // Record r moves points by r along x, so the translation in the L2V matrix names the record
    // that was used.
    for (uint32_t r = 0; r < 7; ++r) put(cam_view(r), moved(kI, static_cast<float>(r), 0, 0));
    build_matrix_tree(bank, 0, 1);
    // The sign is dropped and the number is capped at 6: -2 reads record 2, 40 reads record 6.
    const uint32_t record = static_cast<uint32_t>(std::min(bank < 0 ? -bank : bank, 6));
    const GuestAddr p = part(kTable, 1);
    expect_matrix(get(p + kL2V), product(get(p + kL2W), moved(kI, static_cast<float>(record), 0, 0)), std::to_string(bank));
  }
}

// ---- The force-matrix query ----------------------------------------------------------------

TEST(ForceMatrixOperationFlag, EventFlag104ThenTheTimeStop) {
  struct Case {
    bool flag;
    uint32_t time_stop;
    uint32_t want;
  };
  for (const Case& c : {Case{false, 0, 0}, Case{true, 0, 1}, Case{false, 5, 1}, Case{true, 7, 1}}) {
    guest_memory_init();
    // 104 = 13 * 8 + 0. For the clear case all other bits of the byte are set, so testing the
    // wrong bit would give 1.
    GlobalEventFlag.set(13, c.flag ? 0x01 : 0xFE);  // flag 104 is bit 0 of byte 13
    time_stop_fream = c.time_stop;
    Ctx ctx;
    ctx.clear();
    test::GameDoubles doubles;
    doubles.stub("ssTrigCheckEvent", [](Ctx* x, test::RecordedCall&) { game::ssTrigCheckEvent(x); });
    call_game(&ctx, game::asGetForceMatrixOperationFlag);
    // The answer is 1 or 0, not the remaining time: a time stop of 5 still gives 1.
    EXPECT_EQ(ctx.v0(), c.want) << c.flag << " " << c.time_stop;
    const auto calls = doubles.calls_of("ssTrigCheckEvent");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a[0], 104u);
    EXPECT_EQ(calls[0].a[1], 1u);
    EXPECT_EQ(calls[0].a[2], 0u);
  }
}

// The builds walk a table until its negative level, however many parts its 16-bit count
// allows, but never past the end of the game's memory.
class MatrixTreeBounds : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // With the products replaced by doubles, the number of gaMulMatrix calls tells how many parts
    // a walk reached, and long tables stay quick to run.
    doubles.stub("gaMulMatrix", 0).stub("asCheckBankID", 0).stub("OmniRangeChange", 0);
  }
  test::GameDoubles doubles;
};

TEST_F(MatrixTreeBounds, AWalkEndsAtTheTablesEndOrAtTheEndOfMemory) {
  constexpr GuestAddr kLong = 0x00200000, kTail = kGuestRamBytes - 0x100000;
  // Whole records that fit between the first record of a table at kTail and the end of memory,
  // which starts 0x100000 bytes further on.
  constexpr uint32_t kFits = (0x100000 - model_parts::kFirstRecord) / model_parts::kRecordBytes;
  struct Case {
    const char* what;
    GuestFn fn;
    GuestAddr table;
    uint32_t parts;     // records before the ending one (0: none, zeros run to the end of RAM)
    uint32_t products;  // gaMulMatrix calls per part
    uint32_t walked;    // parts the walk reaches
  };
  const Case cases[] = {
      {"BMT_20, 10 parts", BMT_20, kLong, 10, 1, 10},
      {"BMT_20, 5000 parts", BMT_20, kLong, 5000, 1, 5000},
      {"BMT_20, 30000 parts", BMT_20, 0x00100000, 30000, 1, 30000},
      {"BMT_20, to the end of RAM", BMT_20, kTail, 0, 1, kFits},
      {"BMT_01, 5000 parts", BMT_01, kLong, 5000, 2, 5000},
      {"asBuildDOFMatrixTree, 5000 parts", asBuildDOFMatrixTree, kLong, 5000, 2, 5000},
      {"asBuildMirrorMatrixTree, 5000 parts", asBuildMirrorMatrixTree, kLong, 5000, 3, 5000},
      {"asBuildDOFMatrixTree, to the end of RAM", asBuildDOFMatrixTree, kTail, 0, 2, kFits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    guest_memory_init();
    doubles.clear_calls();
    // Without an ending record the cleared memory reads as level 0 in every record, so the end of
    // memory has to stop the walk.
    if (c.parts != 0) mem_write16(model_parts::record(c.table, c.parts) + kLevel, 0xFFFF);
    call_game_args(&ctx, c.fn, c.table, static_cast<uint32_t>(kBank));
    EXPECT_EQ(doubles.calls_of("gaMulMatrix").size(), c.products * c.walked);
    // The stack pointer has to be back where it started, however long the table was.
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
}

// Each part of a build takes its cost from the frame's work share before it is built, so a
// table of memory's worth of parts built per bank and character ends where the share does: with
// a share of k parts, k parts are built and the rest keep what they held; with the share spent,
// none. A table of a shipped model's size builds whole. The main walk (BuildMatrixTree with
// neither mode 0/1 nor 2/0) finds the table through the bank.
TEST_F(MatrixTreeBounds, ABuildEndsWhereTheFramesShareEnds) {
  constexpr GuestAddr kTable = 0x00100000;
  constexpr uint32_t kParts = 30000, kBuilt = 40;
  struct Case {
    const char* what;
    GuestFn fn;
    uint32_t a0, a1, a2;
    uint64_t units;
    uint32_t products;
  };
  // The products per part turn the call count into a number of parts. In this cleared table no
  // part asks for a change, so the two world builds make just the tree product, and BMT_01 makes
  // the two view matrices.
  const Case cases[] = {
      {"BMT_20", BMT_20, kTable, static_cast<uint32_t>(kBank), 0, matrix_tree::kRebuildPartUnits, 1},
      {"BMT_01", BMT_01, kTable, static_cast<uint32_t>(kBank), 0, matrix_tree::kViewPartUnits, 2},
      {"BuildMatrixTree", BuildMatrixTree, static_cast<uint32_t>(kBank), 0, 0, matrix_tree::kBuildPartUnits, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    guest_memory_init();
    pModelPartsHeader.set(kBank, kTable);
    mem_write16(model_parts::record(kTable, kParts) + kLevel, 0xFFFF);
    // Room for 40 parts and a half: the take for the 41st fails, and since it comes before the
    // part's work, that part is not built in part.
    for (const uint64_t share : {kBuilt * c.units + c.units / 2, uint64_t{0}}) {
      doubles.clear_calls();
      work_share_open(share);
      // A share of 0 counts as spent once a take has failed, so one unit is asked for before the
      // call.
      if (share == 0) work_take(1, "test");
      call_game_args(&ctx, c.fn, c.a0, c.a1, c.a2);
      EXPECT_EQ(doubles.calls_of("gaMulMatrix").size(), c.products * (share == 0 ? 0 : kBuilt));
      EXPECT_TRUE(work_share_spent());
    }
    // Opening the share without a number gives the whole frame's share, which has to cover all
    // 30,000 parts. It also leaves a full share for the tests that follow.
    work_share_open();
    doubles.clear_calls();
    call_game_args(&ctx, c.fn, c.a0, c.a1, c.a2);
    EXPECT_EQ(doubles.calls_of("gaMulMatrix").size(), c.products * kParts);
    EXPECT_FALSE(work_share_spent());
  }
}

// The double buffer's copies take from the share a part: with a share of k parts the first k
// parts' matrices are copied, the rest left as they were.
TEST_F(MatrixTreeBounds, TheDoubleBufferCopyEndsWhereTheFramesShareEnds) {
  constexpr GuestAddr kTable = 0x00100000;
  constexpr uint32_t kParts = 30000, kCopied = 25;
  // One marked element per part is enough to tell a copied matrix from the zeros of an untouched
  // buffer.
  for (uint32_t n = 0; n < kParts; ++n) mem_write_f32(model_parts::record(kTable, n) + kL2W, 2.0f);
  mem_write16(model_parts::record(kTable, kParts) + kLevel, 0xFFFF);
  // 25 parts are paid for and one unit is left over, too little for another. Record 24 is then the
  // last one copied and record 25 still reads 0.0.
  work_share_open(kCopied * matrix_tree::kCopyL2WPartUnits + 1);
  call_game_args(&ctx, asCopyDoubleBufferL2W, kTable);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(mem_read_f32(model_parts::record(kTable, kCopied - 1) + kBufferedL2W), 2.0f);
  EXPECT_EQ(mem_read_f32(model_parts::record(kTable, kCopied) + kBufferedL2W), 0.0f);
  work_share_open();
}

// A table of 32,768 look-at parts, each naming part 32,767 of its own table: each reads the
// levels of the records between it and its target, up to 32,767 of them, and takes their cost
// from the frame's share first, so the rebuild ends where the share does and the judges of the
// measuring build find no work the takes do not pay for.
class HostileSweepMatrixTree : public MatrixTreeBounds {};

TEST_F(HostileSweepMatrixTree, LookAtPartsNamingAFarPartOfTheirTableEndWithinTheShare) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  constexpr GuestAddr kTable = 0x00100000;
  constexpr uint32_t kParts = 32768, kTarget = kParts - 1;
  doubles.stub("asMakeWatchMeMatrixToPosition", 0);
  // Every part looks at part 32,767, the highest index a signed 16-bit field can hold, so part n
  // has 32,767 - n records to read. Over the whole table that would be about 537 million level
  // reads.
  for (uint32_t n = 0; n < kParts; ++n) {
    const GuestAddr p = part(kTable, n);
    mem_write8(p + kType, static_cast<uint8_t>(kTypeLookAt));
    mem_write8(p + kLookAtKind, 0);
    mem_write16(p + kLookAtIndex, static_cast<uint16_t>(kTarget));
  }
  // Gives the target a w that is not 0.0, as BMT_20 asks of a target in the w 0.0 cases above.
  mem_write_f32(part(kTable, kTarget) + kWorldPos + 12, 1.0f);
  mem_write16(part(kTable, kParts) + kLevel, 0xFFFF);
  work_share_open();
  {
    test::FrameJudged judged;
    call_game_args(&ctx, BMT_20, kTable, static_cast<uint32_t>(kBank));
    // Read while the judge is still in scope, so that it covers the call alone.
    EXPECT_EQ(judged.finding(), "");
  }
  EXPECT_TRUE(work_share_spent());
  const size_t turned = doubles.calls_of("asMakeWatchMeMatrixToPosition").size();
  EXPECT_GT(turned, 0u);
  // Some parts are turned before the share runs out, but fewer than half, which shows that the
  // long reads are charged and not just the parts.
  EXPECT_LT(turned, kParts / 2);
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
