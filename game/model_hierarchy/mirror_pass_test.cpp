/*
 * Runs the mirror pass routines on hand-built tables in guest memory and reads back what they
 * wrote. One fixture binds the symbol names those routines look up to fixed test addresses, and a
 * second one derived from it adds a screen, a selected mirror and a known clip state. A test fills
 * the inputs, calls the routine through call_game_args and compares matrices, flag bytes or clip
 * globals. Outputs are filled with marker values beforehand, so a part or object that must be left
 * alone can be told from a written one. Loops over cases call SetUp again to restore the fixture's
 * inputs.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "game/functions.h"
#include "game/ga/ga_types.h"
#include "game/model_hierarchy/mirror.h"
#include "game/model_hierarchy/model_part.h"
#include "game/model_hierarchy/model_test_support.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/work_share.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace model_part;
using test_tables::part;
using Mat = float[4][4];

constexpr GuestAddr kTable = 0x01010000;
// Seven camera records of 448 bytes are bound here; the scene view is placed in the last one, at 6
// * 448 + 64.
constexpr GuestAddr kCam = 0x01AE7C40;
constexpr GuestAddr kMO = 0x01200000, kMP = 0x01200010, kRect = 0x01200020, kClipBk = 0x01200030;
constexpr GuestAddr kMirror = 0x01210000;

constexpr Mat kIdentity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// a first, then b.
void product(const Mat& a, const Mat& b, Mat& out) {
  // Points are row vectors, so row i of the result is row i of a carried through b. The result is
  // written while a and b are still being read, so out must be a different array from both.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
}
void fill_matrix(GuestAddr a, float v) {
  for (uint32_t i = 0; i < 16; ++i) mem_write_f32(a + 4 * i, v);
}

class MirrorPass : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // The code under test finds these variables by name, so each name has to be bound before a
    // routine that uses it is called. The rectangle takes 16 bytes for its four saved floats.
    install_guest_tables({{kCam, 7 * 448, 0, "Cam"},
                          {kMO, 4, 0, "mrr_pActvMirrorMO"},
                          {kMP, 4, 0, "mrr_pActvMirrorMP"},
                          {kRect, 16, 0, "mrr_MirrorCullingRect"},
                          {kClipBk, 4, 0, "mrr_MirrorClip_bk"}});
  }
  void TearDown() override { install_guest_tables({}); }
};

// One of the three rebuild entry points, with the scale template it has to read and whether it
// goes through the reflection and the scene view instead of the global view.
struct Rebuild {
  const char* name;
  GuestFn fn;
  GuestAddr scale_template;
  bool mirrored;
};

TEST_F(MirrorPass, RebuildsViewMatricesFromTheBufferedWorldMatrix) {
  const Rebuild rebuilds[] = {{"mirror", asBuildMirrorMatrixTree, kMirrorScaleTemplate, true},
                              {"back", asBuildMirrorMatrixTreeBack, kMirrorBackScaleTemplate, false},
                              {"dof", asBuildDOFMatrixTree, kDofScaleTemplate, false}};
  // A quarter turn about z, moved to (1, 2, 3), with stray values in column 3.
  const Mat world = {{0, 1, 0, 9}, {-1, 0, 0, 9}, {0, 0, 1, 9}, {1, 2, 3, 1}};
  // The world matrix as the rebuild must use it, with column 3 of the first three rows cleared. If
  // the 9 in row 0 stayed, the global view's row 3 would add 9 * 4 = 36 to that row's x.
  const Mat world_clean = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
  const Mat reverse = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const Mat scene = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 10, 1}};
  // Traced for the row that moves the part: (1, 2, 3, 1) through this view gives x = -3 + 4 = 1, y
  // = 2, z = 1. Through the reflection and the scene view it gives (1, -2, 13) instead.
  const Mat global = {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {4, 0, 0, 1}};
  for (const Rebuild& r : rebuilds) {
    SetUp();
    // Parts of types 3, 23 and 1 keep their matrices.
    test_tables::build_table(kTable, {{0, 0}, {1, 3}, {1, 23}, {1, 1}});
    for (uint32_t n = 0; n < 4; ++n) {
      test_tables::put_matrix(part(kTable, n) + kBufferedL2W, world);
      // The 7 marks matrices that have not been rebuilt. Part 0 must lose it and the three parts
      // of the skipped types must keep it.
      fill_matrix(part(kTable, n) + kBufferedScaledL2V, 7.0f);
      fill_matrix(part(kTable, n) + kBufferedL2V, 7.0f);
    }
    mem_write_f32(part(kTable, 0) + kBufferedScaleX, 2.0f);
    mem_write_f32(part(kTable, 0) + kBufferedScaleY, 3.0f);
    mem_write_f32(part(kTable, 0) + kBufferedScaleZ, 4.0f);
    // The rebuild overwrites just the three diagonal scale elements of its copy, so the others
    // come from the template. With 5 in the templates not under test, reading the wrong one would
    // spoil the scaled matrix.
    for (GuestAddr t : {kMirrorScaleTemplate, kMirrorBackScaleTemplate, kDofScaleTemplate}) fill_matrix(t, 5.0f);
    test_tables::put_matrix(r.scale_template, kIdentity);
    test_tables::put_matrix(kMrrReverseMatrix, reverse);
    // The scene view goes into the camera record, whereas the other two rebuilds take their view
    // from kMatrixGlobalView.
    test_tables::put_matrix(kCam + 6 * 448 + 64, scene);
    test_tables::put_matrix(kMatrixGlobalView, global);
    call_game_args(&ctx, r.fn, kTable);

    Mat l2v, tmp;
    if (r.mirrored) {
      product(world_clean, reverse, tmp);
      product(tmp, scene, l2v);
    } else {
      product(world_clean, global, l2v);
    }
    Mat got, got_scaled;
    test_tables::get_matrix(part(kTable, 0) + kBufferedL2V, got);
    test_tables::get_matrix(part(kTable, 0) + kBufferedScaledL2V, got_scaled);
    // The first three factors are the part's buffered scale; the fourth is the 1 in the identity
    // template's corner, so the translation row is not scaled.
    const float scale[4] = {2, 3, 4, 1};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        // The inputs are small whole numbers, which floats hold exactly, so equality is used
        // without a tolerance.
        EXPECT_EQ(got[i][j], l2v[i][j]) << r.name << " " << i << j;
        EXPECT_EQ(got_scaled[i][j], scale[i] * l2v[i][j]) << r.name << " " << i << j;
      }
    EXPECT_EQ(got[0][3], 0.0f) << r.name;  // the view marker copy
    for (uint32_t n = 1; n < 4; ++n) {
      // The first element of one matrix and the last of the other, at +60, are sampled for each
      // skipped part.
      EXPECT_EQ(mem_read_f32(part(kTable, n) + kBufferedL2V), 7.0f) << r.name << n;
      EXPECT_EQ(mem_read_f32(part(kTable, n) + kBufferedScaledL2V + 60), 7.0f) << r.name << n;
    }
  }
}

// The rebuild runs for every drawn bank and shown character of a pass, so a table of many parts
// (all banks may name one) takes from the frame's work share: with the share spent part way,
// the first parts are rebuilt and the rest keep the matrices they had, at the same part in
// every frame; a whole share rebuilds them all.
TEST_F(MirrorPass, ALongTableIsRebuiltUntilTheShareIsSpent) {
  constexpr uint32_t kParts = 1000;
  for (uint32_t n = 0; n < kParts; ++n) mem_write16(part(kTable, n) + kLevel, 1);
  // The level 0xFFFF after the last part ends the table.
  mem_write16(part(kTable, kParts) + kLevel, 0xFFFF);
  test_tables::put_matrix(kDofScaleTemplate, kIdentity);
  test_tables::put_matrix(kMatrixGlobalView, kIdentity);
  auto rebuilt = [&](GuestFn fn, uint64_t share) {
    for (uint32_t n = 0; n < kParts; ++n) {
      // Inputs and markers are put back before each run, so the count does not include parts
      // rebuilt by an earlier one.
      test_tables::put_matrix(part(kTable, n) + kBufferedL2W, kIdentity);
      fill_matrix(part(kTable, n) + kBufferedL2V, 7.0f);
    }
    work_share_open(share);
    call_game_args(&ctx, fn, kTable);
    uint32_t n = 0;
    while (n < kParts && mem_read_f32(part(kTable, n) + kBufferedL2V) != 7.0f) ++n;
    // From the first marked part to the end, the second element must be marked too. This shows
    // that the rebuild stops for good and does not resume with a later part.
    for (uint32_t k = n; k < kParts; ++k) EXPECT_EQ(mem_read_f32(part(kTable, k) + kBufferedL2V + 4), 7.0f) << k;
    return n;
  };
  for (GuestFn fn : {asBuildMirrorMatrixTree, asBuildMirrorMatrixTreeBack, asBuildDOFMatrixTree}) {
    // A rebuilt part costs 7 + 170 = 177 units, or 257 with the mirror's second view. A share of
    // 20000 therefore lasts for roughly 112 or 77 of the 1000 parts.
    const uint32_t cut = rebuilt(fn, 20000);
    EXPECT_GT(cut, 0u);
    EXPECT_LT(cut, kParts);
    EXPECT_TRUE(work_share_spent());
    // An equal share must end at the same part, otherwise parts near the cut would change from
    // frame to frame.
    EXPECT_EQ(rebuilt(fn, 20000), cut);
    EXPECT_EQ(rebuilt(fn, kWorkShareUnits), kParts);
  }
}

TEST_F(MirrorPass, FlagToggleWalksTwoRunsFromTheFirstListAndUndoesItself) {
  constexpr GuestAddr kData = 0x01000000, kList = 0x01000100, kOther = 0x01000200, kObjects = 0x01001000;
  auto object = [&](uint32_t i) {
    // Each object is 0x100 bytes from the next and has its draw record 0x40 into itself. Calling
    // this again for the same index also resets its flag byte to 0x82.
    const GuestAddr o = kObjects + 0x100 * i;
    mem_write32(o + qel_object::kDrawRecord, o + 0x40);
    mem_write8(o + 0x40 + ga_object::kFlagByte, 0x82);
    return o;
  };
  // Two runs, {0, 1} and {2}, each closed by a zero word. Object 3 lies past the second zero and
  // must not be reached.
  const uint32_t words[] = {object(0), object(1), 0, object(2), 0, object(3)};
  for (uint32_t i = 0; i < std::size(words); ++i) mem_write32(kList + 4 * i, words[i]);
  mem_write32(kOther, object(4));
  mem_write32(kData + bank_table::kObjectList0, kList);
  // Object 4 is listed only here. The second run is the one that follows the first run's zero
  // word, not the list this word points to, so object 4 keeps its flag.
  mem_write32(kData + bank_table::kObjectList1, kOther);
  call_game_args(&ctx, asGAobjectControlPolygonDisplayRotateFlagReverse, kData);
  const uint8_t once[5] = {0x83, 0x83, 0x83, 0x82, 0x82};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(mem_read8(kObjects + 0x100 * i + 0x40), once[i]) << i;
  // Toggling bit 0 is its own inverse: 0x82 becomes 0x83 and then 0x82 again.
  call_game_args(&ctx, asGAobjectControlPolygonDisplayRotateFlagReverse, kData);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(mem_read8(kObjects + 0x100 * i + 0x40), 0x82) << i;
}

// A run of objects keeps no count: one of more than 65,536 words is walked to its zero word, and
// the second run starts after it.
TEST_F(MirrorPass, FlagToggleWalksALongRunToItsZeroWord) {
  constexpr GuestAddr kData = 0x01000000, kObjects = 0x01001000, kList = 0x00400000;
  constexpr uint32_t kWords = 65537;
  auto object = [&](uint32_t i) {
    const GuestAddr o = kObjects + 0x100 * i;
    mem_write32(o + qel_object::kDrawRecord, o + 0x40);
    mem_write8(o + 0x40 + ga_object::kFlagByte, 0x82);
    return o;
  };
  // Words 0 to 65535 all name object 0, which is toggled 65536 times and ends at 0x82.
  for (uint32_t i = 0; i + 1 < kWords; ++i) mem_write32(kList + 4 * i, object(0));  // toggled an even number of times
  // Word 65536 is the sole mention of object 1, so its 0x83 proves that the walk went past a
  // 16-bit count.
  mem_write32(kList + 4 * (kWords - 1), object(1));
  mem_write32(kList + 4 * kWords, 0);
  mem_write32(kList + 4 * (kWords + 1), object(2));
  mem_write32(kList + 4 * (kWords + 2), 0);
  mem_write32(kData + bank_table::kObjectList0, kList);
  call_game_args(&ctx, asGAobjectControlPolygonDisplayRotateFlagReverse, kData);
  const uint8_t once[3] = {0x82, 0x83, 0x83};
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(mem_read8(kObjects + 0x100 * i + 0x40), once[i]) << i;
  // A run that reaches the end of the game's memory ends there.
  mem_write32(kData + bank_table::kObjectList0, kGuestRamBytes - 8);
  // The last two words of memory name object 1 with no zero after them. Two toggles bring its flag
  // back to 0x82, and the second run, starting at the end of memory, stops at once.
  mem_write32(kGuestRamBytes - 8, object(1));
  mem_write32(kGuestRamBytes - 4, object(1));
  call_game_args(&ctx, asGAobjectControlPolygonDisplayRotateFlagReverse, kData);
  EXPECT_EQ(mem_read8(kObjects + 0x100 + 0x40), 0x82);
}

// Adds a selected mirror whose part has an identity view matrix, so corners given by a test are
// already in view space.
class MirrorCulling : public MirrorPass {
 protected:
  void SetUp() override {
    MirrorPass::SetUp();
    // In the order of the screen offsets: left and top 0, width 640, height 448, centre (320,
    // 224), and distance 100 in the ninth word.
    const float screen[9] = {0, 0, 640, 448, 320, 224, 0, 0, 100};
    for (uint32_t i = 0; i < 9; ++i) mem_write_f32(kScreen0 + 4 * i, screen[i]);
    test_tables::build_table(kTable, {{0, 0}, {1, 0}});
    test_tables::put_matrix(part(kTable, 1) + kBufferedScaledL2V, kIdentity);
    fill_matrix(part(kTable, 1) + kL2W, 3.0f);  // not read
    mem_write32(kMO, kMirror);
    mem_write32(kMP, part(kTable, 1));
    // Four different values and a system of 0, so that a restore can be told from a computed
    // rectangle.
    set_clip(1, 2, 3, 4, 0);
  }
  void set_clip(float x1, float x2, float y1, float y2, int32_t system) {
    Clipping_X1_pos = x1;
    Clipping_X2_pos = x2;
    Clipping_Y1_pos = y1;
    Clipping_Y2_pos = y2;
    Clipping_System = system;
  }
  void corners(const float (&c)[4][3]) {
    for (uint32_t i = 0; i < 4; ++i) {
      const GuestAddr a = kMirror + mirror_object::kCorner1 + 16 * i;
      for (uint32_t j = 0; j < 3; ++j) mem_write_f32(a + 4 * j, c[i][j]);
      mem_write_f32(a + 12, 1.0f);
    }
  }
  void cull(uint32_t mode) { call_game_args(&ctx, asMirrorCulling, mode); }
};

// The first case traced: x / z * 100 + 320 gives 310, 350, 335 and 310, and the y values run from
// 204 to 264. Subtracting y from the bottom edge 448 gives 244 and 184, which are swapped into
// ascending order.
TEST_F(MirrorCulling, CornerSetsGiveTheirClipRectangles) {
  struct Case {
    const char* what;
    float c[4][3];
    float x1, x2, y1, y2;
  } cases[] = {
      {"on screen", {{-10, -20, 100}, {30, -20, 100}, {30, 40, 200}, {-10, 40, 100}}, 310, 350, 184, 244},
      {"off the left edge", {{-500, 0, 100}, {10, 0, 100}, {10, 10, 100}, {-500, 10, 100}}, 0, 330, 214, 224},
      {"one behind", {{0, 0, 100}, {10, 0, 100}, {10, 10, -1}, {0, 10, 100}}, 0, 640, 0, 448},
      {"all behind", {{0, 0, -100}, {10, 0, -100}, {10, 10, -1}, {0, 10, -100}}, 0, 0, 0, 0},
      {"one at z = 0", {{10, 10, 0}, {0, 0, 100}, {20, 0, 100}, {0, 20, 100}}, 320, 640, 0, 224},
  };
  // In the last case z = 0 does not count as behind, so the corner is projected. Its division by
  // zero must give a large positive value, which clamps x to 640 and, after the flip, y to 0.
  for (const Case& c : cases) {
    SetUp();
    corners(c.c);
    cull(0);
    EXPECT_EQ(Clipping_X1_pos.get(), c.x1) << c.what;
    EXPECT_EQ(Clipping_X2_pos.get(), c.x2) << c.what;
    EXPECT_EQ(Clipping_Y1_pos.get(), c.y1) << c.what;
    EXPECT_EQ(Clipping_Y2_pos.get(), c.y2) << c.what;
    EXPECT_EQ(Clipping_System.get(), 1) << c.what;
  }
}

TEST_F(MirrorCulling, RestoreGivesBackTheSavedRectangleExactly) {
  corners({{-10, -20, 100}, {30, -20, 100}, {30, 40, 200}, {-10, 40, 100}});
  // Negative zero and FLT_MAX would show up a save that altered the values instead of keeping
  // their bits.
  set_clip(-0.0f, 1.5f, FLT_MAX, 7.25f, 5);
  cull(0x100);  // the mode is a signed byte
  EXPECT_EQ(Clipping_X1_pos.get(), 310.0f);
  cull(2);  // nothing
  EXPECT_EQ(Clipping_X1_pos.get(), 310.0f);
  // The low byte 1 selects the restore. There is one saved set, so a second call with mode 0
  // before this one would have replaced the caller's rectangle with the mirror's.
  cull(0x101);
  // Compared as bits, because -0.0f equals 0.0f as a float.
  EXPECT_EQ(float_bits(Clipping_X1_pos.get()), 0x80000000u);
  EXPECT_EQ(Clipping_X2_pos.get(), 1.5f);
  EXPECT_EQ(Clipping_Y1_pos.get(), FLT_MAX);
  EXPECT_EQ(Clipping_Y2_pos.get(), 7.25f);
  EXPECT_EQ(Clipping_System.get(), 5);
}

TEST_F(MirrorCulling, NoSelectedMirrorShowsNothing) {
  // The part pointer stays set: one zero pointer of the two is enough to close the rectangle.
  mem_write32(kMO, 0);
  cull(0);
  EXPECT_EQ(Clipping_X2_pos.get(), 0.0f);
  EXPECT_EQ(Clipping_Y2_pos.get(), 0.0f);
  cull(1);
  // The caller's state is saved before the pointers are looked at, so the restore works with no
  // mirror selected.
  EXPECT_EQ(Clipping_X2_pos.get(), 2.0f);
}

}  // namespace
}  // namespace gm3::game
