/*
 * Checks how motion vectors are read and rebuilt, from the arithmetic on one component up to the
 * vectors of one direction. A scripted IPU supplies the VDEC results and the bit stream and
 * records the commands, so the tests can check the order of reads as well as the stored words.
 * That order matters because each code, residual, select bit and dmvector is taken from the same
 * stream.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/functions.h"
#include "game/movie_decoding/movie_decoding.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/scripted_ipu.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kSt = 0x00100000;
constexpr GuestAddr kPmv = 0x00110000, kDmv = 0x00110040, kSelect = 0x00110080;
// The VDEC table number sits at bit 26: table 2 gives 0x38000000 and table 3 gives 0x3C000000. The
// last command is an FDEC that skips one bit.
constexpr uint32_t kVdecMotion = 0x38000000, kVdecDm = 0x3C000000, kFdec1 = 0x40000001;
// _ipuVdec sign-extends the low 16 bits, so 0xFFFF reads back as -1.
constexpr uint32_t kMinusOne = 0x0000FFFF;  // a VDEC result of -1

class MpegMotionVectorsTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    movie_library_reset_for_tests();
    movie_decoding_reset_for_tests();
  }
  int32_t pmv(uint32_t i) const { return static_cast<int32_t>(mem_read32(kPmv + 4 * i)); }
  void set_pmv(uint32_t i, int32_t v) { mem_write32(kPmv + 4 * i, static_cast<uint32_t>(v)); }
  int32_t at(GuestAddr a) const { return static_cast<int32_t>(mem_read32(a)); }
  // r_size horizontal and vertical, dual prime, field in frame, full pel.
  void motion_vector(uint32_t index, int32_t r_h, int32_t r_v, int32_t dual, int32_t fif, int32_t full_pel = 0) {
    call_game_args(&ctx, _motionVector, kSt, kPmv + 4 * index, kDmv, r_h, r_v, dual, fif, full_pel);
  }
};

TEST_F(MpegMotionVectorsTest, ReconstructionFromThePredictor) {
  struct Case {
    const char* what;
    int32_t pred, r_size, code, residual, full_pel, stored;
  };
  // The range is -16 << r_size up to (16 << r_size) - 1, and a result outside it wraps by twice
  // that span. With r_size 2, -60 - (2 * 4 + 1 + 1) = -70 lies below -64, so 128 is added and 58
  // is stored.
  const Case cases[] = {
      {"r_size 0: 15 + 1 wraps", 15, 0, 1, 0, 0, -16},
      {"r_size 0: -16 - 1 wraps", -16, 0, -1, 0, 0, 15},
      {"r_size 2, code -3, residual 1", -60, 2, -3, 1, 0, 58},
      {"r_size 1, code 3, residual 1", 10, 1, 3, 1, 0, 16},
      {"r_size 1, code 2, residual 1 wraps", 30, 1, 2, 1, 0, -30},
      {"code 0 keeps the predictor", 7, 2, 0, 0, 0, 7},
      {"full pel halves and doubles", 6, 0, 1, 0, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_pmv(0, c.pred);
    call_game_args(&ctx, _decode_motion_vector, kPmv, c.r_size, c.code, c.residual, c.full_pel);
    EXPECT_EQ(pmv(0), c.stored);
  }
}

TEST_F(MpegMotionVectorsTest, OneVectorInBitStreamOrder) {
  test::ScriptedIpu ipu({0x80, 0, 0, 0, 0, 0, 0, 0});
  // Code 2 with r_size 1 and a residual bit of 1 adds 2 + 1 + 1, taking the predictor from 4 to 8.
  ipu.vdec(2, 0);
  ipu.vdec(kMinusOne, 0);
  set_pmv(0, 4);
  set_pmv(1, 6);
  motion_vector(0, 1, 0, 0, 0);
  EXPECT_EQ(pmv(0), 8);
  EXPECT_EQ(pmv(1), 5);
  // The residual of the horizontal code sits between the two codes; the vertical has none.
  EXPECT_EQ(ipu.commands, (std::vector<uint32_t>{kVdecMotion, kFdec1, kVdecMotion}));
}

// The vertical predictor is halved before decoding and doubled after it: 6 becomes 3, code -1
// makes it 2, and 4 is stored. An odd value does not survive even with code 0: -3 >> 1 is -2,
// stored as -4.
TEST_F(MpegMotionVectorsTest, FieldVectorsInAFramePicture) {
  const std::pair<int32_t, int32_t> cases[] = {{6, 4}, {-3, -4}};  // stored vertical, after code -1 / 0
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    test::ScriptedIpu ipu(std::vector<uint8_t>(8, 0));
    ipu.vdec(0, 0);
    ipu.vdec(k == 0 ? kMinusOne : 0, 0);
    set_pmv(0, 0);
    set_pmv(1, cases[k].first);
    motion_vector(0, 0, 0, 0, 1);
    EXPECT_EQ(pmv(1), cases[k].second);
  }
}

TEST_F(MpegMotionVectorsTest, DualPrimeReadsEachDmvectorAfterItsComponent) {
  test::ScriptedIpu ipu(std::vector<uint8_t>(8, 0));
  ipu.vdec(1, 0);
  ipu.vdec(1, 0);
  ipu.vdec(0, 0);
  ipu.vdec(kMinusOne, 0);
  motion_vector(0, 0, 0, 1, 0);
  // Each dmvector follows its own component; reading both at the end would take bits that belong
  // to the vertical code.
  EXPECT_EQ(ipu.commands, (std::vector<uint32_t>{kVdecMotion, kVdecDm, kVdecMotion, kVdecDm}));
  EXPECT_EQ(at(kDmv), 1);
  EXPECT_EQ(at(kDmv + 4), -1);
}

TEST_F(MpegMotionVectorsTest, VectorsOfOneDirection) {
  // Two vectors, backward: select bit, vector, select bit, vector.
  {
    test::ScriptedIpu ipu({0x80, 0, 0, 0, 0, 0, 0, 0});
    for (int32_t code : {1, 2, 3, 4}) ipu.vdec(static_cast<uint32_t>(code), 0);
    // The mark 9 shows that a backward call leaves the forward selects, entries 0 and 2, alone.
    for (uint32_t i = 0; i < 4; ++i) mem_write32(kSelect + 4 * i, 9);
    // The three stack arguments occupy 8-byte slots. They are written once and serve the second
    // call below as well.
    mem_write32(ctx.sp() + 0, 0);   // r_size vertical
    mem_write32(ctx.sp() + 8, 0);   // dual prime
    mem_write32(ctx.sp() + 16, 0);  // field in frame
    call_game_args(&ctx, _motionVectors, kSt, kPmv, kDmv, kSelect, 1, 2, 1, 0);
    EXPECT_EQ(ipu.commands, (std::vector<uint32_t>{0x40000000, kFdec1, kVdecMotion, kVdecMotion, kFdec1,
                                                   kVdecMotion, kVdecMotion}));
    EXPECT_EQ((std::vector<int32_t>{at(kSelect), at(kSelect + 4), at(kSelect + 8), at(kSelect + 12)}),
              (std::vector<int32_t>{9, 1, 9, 0}));
    // Backward vectors occupy words 2 and 3 for the first vector and 6 and 7 for the second.
    EXPECT_EQ((std::vector<int32_t>{pmv(2), pmv(3), pmv(6), pmv(7)}), (std::vector<int32_t>{1, 2, 3, 4}));
  }
  // One field vector, forward: its select bit in both selects, PMV[0] copied to PMV[1].
  for (uint32_t i = 0; i < 8; ++i) set_pmv(i, 0);
  test::ScriptedIpu ipu({0x80, 0, 0, 0, 0, 0, 0, 0});
  ipu.vdec(3, 0);
  ipu.vdec(kMinusOne, 0);
  mem_write32(kSt + mpeg_state::kIpuDirty, 1);
  call_game_args(&ctx, _motionVectors, kSt, kPmv, kDmv, kSelect, 0, 1, 0, 0);
  EXPECT_EQ(at(kSelect), 1);
  EXPECT_EQ(at(kSelect + 8), 1);
  // The copy into words 4 and 5 gives the next macroblock's second vector a valid predictor
  // although only one vector was coded.
  EXPECT_EQ((std::vector<int32_t>{pmv(0), pmv(1), pmv(4), pmv(5)}), (std::vector<int32_t>{3, -1, 3, -1}));
}

}  // namespace
}  // namespace gm3::game
