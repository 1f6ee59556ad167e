#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/functions.h"
#include "game/movie_decoding/movie_decoding.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/memory.h"
#include "runtime/core/mpeg2.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/ipu_register_log.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_ipu.h"

namespace gm3::game {
namespace {

using namespace mpeg_state;
namespace mb = macroblock_buffer;
using Words = test::Words;

constexpr GuestAddr kSt = 0x00100000;
constexpr GuestAddr kPmv = 0x00110000, kDmv = 0x00110040, kSelect = 0x00110080;
constexpr GuestAddr kType = 0x001100C0, kMotion = 0x001100C4, kDct = 0x001100C8;
constexpr uint32_t kFdec = 0x40000000;

GuestAddr buffer(uint32_t k) { return kSt + kMbBuffers + mb::kBytes * k; }
int32_t at(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
void put(GuestAddr a, int32_t v) { mem_write32(a, static_cast<uint32_t>(v)); }

class MpegPictureDataTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    movie_library_reset_for_tests();
    movie_decoding_reset_for_tests();
    mem_write32(buffer(0) + mb::kCoefficients, mpeg_scratchpad::kCoefficients0);
    mem_write32(buffer(1) + mb::kCoefficients, mpeg_scratchpad::kCoefficients1);
    picture(3, 2, 2, 1);
  }
  static void picture(int32_t mb_width, int32_t mb_height, int32_t coding_type, int32_t structure_is_frame) {
    put(kSt + kMbWidth, mb_width);
    put(kSt + kMbHeight, mb_height);
    put(kSt + kPictureCodingType, coding_type);
    put(kSt + kPictureStructure, structure_is_frame ? 3 : 1);
    put(kSt + kIsMpeg2, 1);
  }
  // Doubles for the macroblock routines: coded and skipped macroblocks succeed.
  void macroblock_doubles() {
    doubles.stub("_decMB0", 1).stub("_skipMB0", 1).stub("_motionComp0", 1).stub("_doMC");
  }
  int32_t run_slice(int32_t count) {
    call_game_args(&ctx, _slice0, kSt, count);
    return ctx.v0_s32();
  }
  int32_t dec_mb() {
    call_game_args(&ctx, _decMB0, kSt, kType, kMotion, kDct, kPmv, kSelect, kDmv);
    return ctx.v0_s32();
  }
  std::vector<uint32_t> bdec_words(const test::ScriptedIpu& ipu) const {
    std::vector<uint32_t> out;
    for (uint32_t c : ipu.commands)
      if ((c >> 28) == 2) out.push_back(c);
    return out;
  }
  test::GameDoubles doubles;
};

// A slice header: start code 0x000001 | code, quantiser 8, no extra information, then ones.
std::vector<uint8_t> slice_stream(uint8_t code) {
  std::vector<uint8_t> s = {0x00, 0x00, 0x01, code, 0x40};
  s.insert(s.end(), 16, 0xFF);
  return s;
}

TEST_F(MpegPictureDataTest, SliceStartsAtItsFirstIncrementAndEndsAtTheLastMacroblock) {
  test::ScriptedIpu ipu(slice_stream(0x02));
  ipu.vdec(2, 2);  // first increment 2: row 1, column 1
  ipu.vdec(1, 1);
  macroblock_doubles();
  EXPECT_EQ(run_slice(6), 0);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"_decMB0", "_motionComp0", "_doMC", "_decMB0",
                                                       "_motionComp0", "_doMC"}));
  // Address 4 first (no skipped macroblock before it), the previous buffer finished after each.
  EXPECT_EQ(doubles.args_of("_motionComp0", 3), (std::vector<Words>{{kSt, 4, 1}, {kSt, 5, 1}}));
  EXPECT_EQ(doubles.args_of("_doMC", 2), (std::vector<Words>{{kSt, 1}, {kSt, 0}}));
  EXPECT_EQ(at(kSt + kQuantiserScaleCode), 8);
  EXPECT_EQ(at(kSt + kDcReset), 1);
  EXPECT_EQ(at(kSt + kMbBufferIndex), 0);
}

TEST_F(MpegPictureDataTest, EscapesAddUpAndEveryMacroblockBetweenIsSkipped) {
  picture(68, 1, 2, 1);
  test::ScriptedIpu ipu(slice_stream(0x01));
  ipu.vdec(1, 1);
  for (uint32_t v : {35u, 34u, 35u, 1u}) ipu.vdec(v, 11);  // the stuffing between is ignored
  macroblock_doubles();
  EXPECT_EQ(run_slice(68), 0);
  EXPECT_EQ(doubles.calls_of("_skipMB0").size(), 66u);
  EXPECT_EQ(doubles.calls_of("_decMB0").size(), 2u);
  std::vector<uint32_t> increments;
  for (const auto& c : doubles.calls_of("_motionComp0")) increments.push_back(c.a[2]);
  std::vector<uint32_t> expected = {1};
  for (uint32_t r = 67; r >= 1; --r) expected.push_back(r);
  EXPECT_EQ(increments, expected);
}

TEST_F(MpegPictureDataTest, ElevenBitStuffingIsSkippedOnlyInMpeg2) {
  for (int32_t mpeg2 : {1, 0}) {
    SCOPED_TRACE(mpeg2);
    put(kSt + kIsMpeg2, mpeg2);
    put(kSt + kVdecZero, 0);
    test::ScriptedIpu ipu({0x01, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // 000 0000 1111
    ipu.vdec(0x00010000, 0);  // a result whose increment field is 0
    ipu.vdec(5, 0);
    doubles.stub("_Error1");
    call_game_args(&ctx, _mbAddressIncrement, kSt);
    if (mpeg2) {
      EXPECT_EQ(ctx.v0_s32(), 5);
      EXPECT_EQ(at(kSt + kVdecZero), 0);
      EXPECT_TRUE(doubles.calls_of("_Error1").empty());
      EXPECT_EQ(ipu.commands, (std::vector<uint32_t>{0x30000000, kFdec | 11, 0x30000000}));
    } else {
      EXPECT_EQ(ctx.v0_s32(), 1);
      EXPECT_EQ(at(kSt + kVdecZero), 1);
      EXPECT_EQ(doubles.args_of("_Error1", 3), (std::vector<Words>{{kSt, 0x01931418, 0}}));
    }
    doubles.clear_calls();
  }
}

// Stuffing without end (an IPU that answers every VDEC with the stuffing code): the increment
// is taken as invalid after 4096 codes, once logged.
TEST_F(MpegPictureDataTest, AnIncrementOfEndlessStuffingIsInvalid) {
  test::LogCapture log;
  test::ScriptedIpu ipu(std::vector<uint8_t>(16, 0xFF));
  for (int i = 0; i < 9000; ++i) ipu.vdec(34, 0);
  doubles.stub("_Error1");
  call_game_args(&ctx, _mbAddressIncrement, kSt);
  EXPECT_EQ(ctx.v0_s32(), 1);
  EXPECT_EQ(at(kSt + kVdecZero), 1);
  EXPECT_EQ(ipu.commands.size(), 4096u);
  call_game_args(&ctx, _mbAddressIncrement, kSt);
  EXPECT_EQ(log.count("longer than 4096 codes"), 1);
  // Stuffing that ends is skipped as before.
  test::ScriptedIpu short_stuffing(std::vector<uint8_t>(16, 0xFF));
  for (int i = 0; i < 4000; ++i) short_stuffing.vdec(34, 0);
  short_stuffing.vdec(3, 0);
  put(kSt + kVdecZero, 0);
  call_game_args(&ctx, _mbAddressIncrement, kSt);
  EXPECT_EQ(ctx.v0_s32(), 3);
  EXPECT_EQ(at(kSt + kVdecZero), 0);
}

TEST_F(MpegPictureDataTest, SliceExitsAndTheirResults) {
  struct Case {
    const char* what;
    std::vector<uint8_t> after_header;  // the bytes after the slice header's five
    uint32_t second_vdec;               // the VDEC after the first macroblock
    uint32_t dec_result, skip_result, mc_result;
    int32_t result;
  };
  const Case cases[] = {
      {"a start code ends the slice", {0x00, 0x00, 0x01, 0xB7}, 1, 1, 1, 1, 3},
      {"an invalid increment", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 1, 1, 1, 1},
      {"a failed macroblock", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, 0, 1, 1, 1},
      {"a failed skip", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 3, 1, 0, 1, 2},
      {"a failed motion compensation", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, 1, 1, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> stream = {0x00, 0x00, 0x01, 0x01, 0x40};
    stream.insert(stream.end(), c.after_header.begin(), c.after_header.end());
    stream.insert(stream.end(), 8, 0xFF);
    test::ScriptedIpu ipu(stream);
    ipu.vdec(1, 0);  // the first macroblock, coded
    ipu.vdec(c.second_vdec, 0);
    bool first = true;
    doubles.stub("_decMB0", [&](Ctx* x, test::RecordedCall&) {
      x->set_v0(first ? 1 : c.dec_result);
      first = false;
    });
    doubles.stub("_skipMB0", c.skip_result).stub("_motionComp0", [&](Ctx* x, test::RecordedCall&) {
      x->set_v0(x->a1() == 0 ? 1 : c.mc_result);
    });
    doubles.stub("_doMC").stub("_Error1");
    put(kSt + kVdecZero, 0);
    put(kSt + kBitWindowValid, 0);  // a fresh stream: nothing cached
    EXPECT_EQ(run_slice(6), c.result);
    EXPECT_EQ(at(kSt + kVdecZero), 0);
    doubles.clear_calls();
  }
}

TEST_F(MpegPictureDataTest, FirstCodeMustBeASliceStartCode) {
  test::ScriptedIpu ipu({0x00, 0x00, 0x01, 0xB3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  doubles.stub("_Error1");
  EXPECT_EQ(run_slice(6), 2);
  EXPECT_EQ(doubles.args_of("_Error1", 3), (std::vector<Words>{{kSt, 0x01931470, 0x000001B3}}));
}

TEST_F(MpegPictureDataTest, PictureWalksItsSlicesThenFinishesTheLastMacroblock) {
  struct Case {
    const char* what;
    int32_t frame, mb_index;
    std::vector<int32_t> slices;
    int32_t count, result;
    Words last_mc;  // empty: none
  };
  const Case cases[] = {
      {"frame, even buffer", 1, 0, {3, 1, 0}, 6, 1, {kSt, 1}},
      {"field: half the macroblocks", 0, 1, {0}, 3, 1, {kSt, 0}},
      {"a failed slice", 1, 0, {1, 2}, 6, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    picture(3, 2, 2, c.frame);
    size_t n = 0;
    doubles.stub("_slice0", [&](Ctx* x, test::RecordedCall&) {
      x->set_v0(static_cast<uint32_t>(c.slices[n++]));
      put(kSt + kMbBufferIndex, c.mb_index);
    });
    doubles.stub("_waitIpuIdle").stub("_waitBdecOut", 1).stub("_doMC").stub("_Error");
    call_game_args(&ctx, _pictureData0, kSt);
    EXPECT_EQ(ctx.v0_s32(), c.result);
    EXPECT_EQ(n, c.slices.size());
    EXPECT_EQ(doubles.calls_of("_slice0").front().a[1], static_cast<uint32_t>(c.count));
    if (c.last_mc.empty()) {
      EXPECT_TRUE(doubles.calls_of("_doMC").empty());
      EXPECT_EQ(doubles.args_of("_Error", 2), (std::vector<Words>{{kSt, 0x01931450}}));
    } else {
      EXPECT_EQ(doubles.args_of("_doMC", 2), (std::vector<Words>{c.last_mc}));
      EXPECT_TRUE(doubles.calls_of("_Error").empty());
    }
    doubles.clear_calls();
  }
}

// A picture whose slices never end, and a slice whose picture is damaged to hold the most
// macroblocks a count allows, take a start code's units a slice and a decoded macroblock's units
// a macroblock from the frame's work share: a spent share fails the picture (or the slice) where
// it stands.
TEST_F(MpegPictureDataTest, EndlessSlicesAndMacroblocksEndWithTheShare) {
  constexpr uint64_t kSteps = 2'000;
  {
    SCOPED_TRACE("a picture of endless slices");
    size_t slices = 0;
    test::GameDoubles picture_doubles;
    picture_doubles.stub("_slice0", [&](Ctx* x, test::RecordedCall&) {
      ++slices;
      x->set_v0(3);
    });
    picture_doubles.stub("_waitIpuIdle").stub("_waitBdecOut", 1).stub("_doMC").stub("_Error");
    work_share_open(kSteps * kMpegHeaderCodeUnits);
    call_game_args(&ctx, _pictureData0, kSt);
    const bool spent = work_share_spent();
    work_share_open();
    EXPECT_TRUE(spent);
    EXPECT_EQ(ctx.v0_s32(), 0) << "the picture failed";
    EXPECT_EQ(slices, kSteps);
    EXPECT_EQ(picture_doubles.args_of("_Error", 2), (std::vector<Words>{{kSt, 0x01931450}}));
  }
  {
    SCOPED_TRACE("a slice of the most macroblocks");
    std::vector<uint8_t> stream = slice_stream(0x01);
    stream.resize(stream.size() + 4096, 0xFF);
    test::ScriptedIpu ipu(stream);
    for (uint64_t i = 0; i < kSteps + 10; ++i) ipu.vdec(1, 1);
    macroblock_doubles();
    work_share_open(kSteps * (kMpegMacroblockUnits + kMpegStreamByteUnits));
    const int32_t r = run_slice(0x7FFFFFFF);
    const bool spent = work_share_spent();
    work_share_open();
    EXPECT_TRUE(spent);
    EXPECT_EQ(r, 2) << "the slice failed where the share ended it";
    EXPECT_GE(doubles.calls_of("_decMB0").size(), kSteps - 1);
    EXPECT_LE(doubles.calls_of("_decMB0").size(), kSteps);
  }
}

// A buffer that no macroblock of the picture set up is not finished: not when the picture's
// first macroblock lies past address 0, nor when no macroblock is decoded at all. On a first
// picture its output word is 0, and finishing it would write 384 bytes at guest 0; a word left
// from an earlier picture is not used either.
TEST_F(MpegPictureDataTest, ABufferNoMacroblockOfThePictureSetUpIsNotFinished) {
  constexpr GuestAddr kImage = 0x00200000, kStale = kImage + 384 * 7;
  struct Case {
    const char* what;
    uint8_t slice_code;
    uint32_t first_increment;
    std::vector<uint32_t> finished;  // macroblock addresses whose output was written
  };
  const Case cases[] = {
      {"the first macroblock at address 4", 0x02, 2, {4, 5}},
      {"no macroblock decoded (the slice starts below the picture)", 0x05, 1, {}},
  };
  test::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t i = 0; i < 1024; ++i) mem_write8(i, 0xA5);
    for (uint32_t i = 0; i < 384 * 8; ++i) mem_write8(kImage + i, 0xA5);
    for (uint32_t k = 0; k < 2; ++k) {
      mem_write32(buffer(k) + mb::kOutput, k == 0 ? 0 : kStale);
      mem_write32(buffer(k) + mb::kIntra, 1);
      mem_write32(buffer(k) + mb::kPredicted, 0);
    }
    put(kSt + kBitWindow, 0);
    put(kSt + kBitWindowValid, 0);
    test::ScriptedIpu ipu(slice_stream(c.slice_code));
    ipu.vdec(c.first_increment, c.first_increment);
    ipu.vdec(1, 1);
    doubles.stub("_decMB0", 1);
    // Motion compensation gives the current buffer its macroblock's place in the picture.
    doubles.stub("_motionComp0", [](Ctx* x, test::RecordedCall&) {
      const uint32_t index = mem_read32(kSt + kMbBufferIndex) & 1;
      mem_write32(buffer(index) + mb::kOutput, kImage + 384 * x->a1());
      x->set_v0(1);
    });
    call_game_args(&ctx, _pictureData0, kSt);
    EXPECT_EQ(ctx.v0_s32(), 1);
    for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(mem_read8(i), 0xA5) << "guest " << i;
    for (uint32_t i = 0; i < 384; ++i) ASSERT_EQ(mem_read8(kStale + i), 0xA5) << i;
    for (uint32_t a = 0; a < 7; ++a) {
      const bool finished = std::find(c.finished.begin(), c.finished.end(), a) != c.finished.end();
      EXPECT_EQ(mem_read8(kImage + 384 * a + 100), finished ? 0 : 0xA5) << "macroblock " << a;
    }
    doubles.clear_calls();
  }
  EXPECT_EQ(log.count("not finished"), 1);
}

TEST_F(MpegPictureDataTest, BdecWordsFromTheMacroblockHeader) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bits;
    uint32_t type;
    int32_t frame_pred_frame_dct, dc_reset, quantiser;
    uint32_t bdec;
    int32_t dc_reset_after;
  };
  const Case cases[] = {
      {"intra, dc reset, frame DCT, q 8", {0x00}, 1, 1, 1, 8, 0x2C080000, 0},
      {"pattern with quant: field DCT, q 31 from the stream", {0xFC}, 0x12, 0, 0, 4, 0x221F0000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> stream = c.bits;
    stream.insert(stream.end(), 8, 0);
    test::ScriptedIpu ipu(stream);
    ipu.vdec(c.type, 0);
    put(kSt + kFramePredFrameDct, c.frame_pred_frame_dct);
    put(kSt + kDcReset, c.dc_reset);
    put(kSt + kQuantiserScaleCode, c.quantiser);
    for (uint32_t i = 0; i < 8; ++i) put(kPmv + 4 * i, 10 + static_cast<int32_t>(i));
    put(kMotion, 3);
    EXPECT_EQ(dec_mb(), 1);
    EXPECT_EQ(bdec_words(ipu), (std::vector<uint32_t>{c.bdec}));
    EXPECT_EQ(at(kSt + kDcReset), c.dc_reset_after);
    EXPECT_EQ(at(buffer(0) + mb::kNoResidual), 0);
    EXPECT_EQ(ipu.ctrl & 0x07000000u, 2u << 24);  // the P picture's coding type in PCT
    if (c.type == 1) {  // intra without concealment vectors: every predictor reset
      for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(at(kPmv + 4 * i), 0);
    } else {  // P without motion: forward predictors reset, frame prediction
      EXPECT_EQ((std::vector<int32_t>{at(kPmv), at(kPmv + 4), at(kPmv + 8), at(kPmv + 16), at(kPmv + 24)}),
                (std::vector<int32_t>{0, 0, 12, 0, 16}));
      EXPECT_EQ(at(kMotion), 2);
    }
  }
  // The BDEC output goes into the current buffer's coefficients in the scratchpad.
  EXPECT_EQ(mem_read32(dma_reg::kD3Madr), 0x80000000u | (mpeg_scratchpad::kCoefficients0 & 0x0FFFFFFF));
}

TEST_F(MpegPictureDataTest, MacroblockWithoutCoefficientsSendsNoBdec) {
  test::ScriptedIpu ipu(std::vector<uint8_t>(8, 0));
  ipu.vdec(8, 0);  // forward motion only
  put(kSt + kPictureCodingType, 3);
  put(kSt + kFramePredFrameDct, 1);
  doubles.stub("_motionVectors");
  EXPECT_EQ(dec_mb(), 1);
  EXPECT_TRUE(bdec_words(ipu).empty());
  EXPECT_EQ(at(buffer(0) + mb::kNoResidual), 1);
  EXPECT_EQ(at(kMotion), 2);  // frame_pred_frame_dct: frame prediction without reading it
  // Direction 0, one frame-format vector, r_size f_code[0][0] - 1.
  EXPECT_EQ(doubles.args_of("_motionVectors", 8), (std::vector<Words>{{kSt, kPmv, kDmv, kSelect, 0, 1, 1, 0xFFFFFFFF}}));
}

TEST_F(MpegPictureDataTest, ConcealmentVectorsReadOneForwardVectorAndTheMarker) {
  for (int32_t frame : {1, 0}) {
    SCOPED_TRACE(frame);
    picture(3, 2, 1, frame);
    put(kSt + kConcealmentMotionVectors, 1);
    put(kSt + kFramePredFrameDct, 1);
    test::ScriptedIpu ipu(std::vector<uint8_t>(8, 0));
    ipu.vdec(1, 0);
    for (uint32_t i = 0; i < 8; ++i) put(kPmv + 4 * i, 5);
    doubles.stub("_motionVectors");
    EXPECT_EQ(dec_mb(), 1);
    EXPECT_EQ(at(kMotion), frame ? 2 : 1);
    const auto calls = doubles.calls_of("_motionVectors");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].t[0], 0u);                  // forward
    EXPECT_EQ(calls[0].t[2], frame ? 1u : 0u);     // frame or field format
    EXPECT_EQ(ipu.commands[ipu.commands.size() - 2], kFdec | 1);  // the marker, before the BDEC
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(at(kPmv + 4 * i), 5);
    doubles.clear_calls();
  }
}

TEST_F(MpegPictureDataTest, SkippedMacroblockPredictsLikeTheOneBefore) {
  struct Case {
    int32_t coding_type, structure;
    int32_t motion, select, result;
  };
  const Case cases[] = {{2, 3, 2, 9, 1}, {3, 2, 1, 1, 1}, {2, 1, 1, 0, 1}, {1, 3, 2, 9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coding_type * 10 + c.structure);
    put(kSt + kPictureCodingType, c.coding_type);
    put(kSt + kPictureStructure, c.structure);
    for (uint32_t i = 0; i < 8; ++i) put(kPmv + 4 * i, 7);
    put(kSelect, 9);
    put(kSelect + 4, 9);
    put(kType, 0x0D);
    doubles.stub("_Error");
    call_game_args(&ctx, _skipMB0, kSt, kPmv, kMotion, kSelect, kType);
    EXPECT_EQ(ctx.v0_s32(), c.result);
    EXPECT_EQ(at(kMotion), c.motion);
    EXPECT_EQ(at(kSelect), c.select);
    EXPECT_EQ(at(kSelect + 4), c.select);
    EXPECT_EQ(at(kType), 0x0C);
    EXPECT_EQ(at(kPmv), c.coding_type == 2 ? 0 : 7);
    EXPECT_EQ(at(kPmv + 8), 7);
    EXPECT_EQ(at(buffer(0) + mb::kNoResidual), 1);
    EXPECT_EQ(doubles.calls_of("_Error").size(), c.result == 0 ? 1u : 0u);
    doubles.clear_calls();
  }
}

TEST_F(MpegPictureDataTest, IpuErrorDuringBdecResetsTheIpuAndStopsChannelThree) {
  test::IpuRegisterLog log;
  log.answer(ipu_reg::kCtrl, ipu_reg::kCtrlError);
  log.answer(dma_reg::kDEnableR, 0);
  std::vector<std::string> order;
  doubles.stub("_waitIpuIdle").stub("_Error").stub("DIntr", 1).stub("EIntr");
  doubles.stub("_dispatchMpegCallback", [&](Ctx*, test::RecordedCall& call) {
    call.extra.push_back(mem_read32(call.a[1]));
    call.extra.push_back(log.writes.size());
  });
  put(kSt + kDecoder, 0x00120000);
  call_game_args(&ctx, _waitBdecOut, kSt);
  EXPECT_EQ(ctx.v0_s32(), 0);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"_waitIpuIdle", "_Error", "_dispatchMpegCallback",
                                                       "_dispatchMpegCallback", "DIntr", "EIntr"}));
  EXPECT_EQ(doubles.args_of("_Error", 2), (std::vector<Words>{{kSt, 0x019313F8}}));
  using A = test::IpuRegisterLog::Access;
  EXPECT_EQ(log.writes_to({ipu_reg::kCtrl, dma_reg::kDEnableW, dma_reg::kD3Chcr, dma_reg::kD3Qwc}),
            (std::vector<A>{{ipu_reg::kCtrl, 0x40000000},
                            {dma_reg::kDEnableW, 0x10000},
                            {dma_reg::kD3Chcr, 0},
                            {dma_reg::kDEnableW, 0},
                            {dma_reg::kD3Qwc, 0}}));
  // Stop DMA, the reset, then restart DMA.
  const auto dispatches = doubles.calls_of("_dispatchMpegCallback");
  EXPECT_EQ(dispatches[0].extra[0], 2u);
  EXPECT_EQ(dispatches[1].extra[0], 3u);
  EXPECT_EQ(dispatches[1].extra[1], dispatches[0].extra[1] + 1);
}

TEST_F(MpegPictureDataTest, IpuErrorFailsTheSliceAndThePicture) {
  test::IpuRegisterLog log;
  log.answer(ipu_reg::kCtrl, ipu_reg::kCtrlError);
  doubles.stub("_sliceA0", 0).stub("_Error").stub("_doMC").stub("_dispatchMpegCallback");
  call_game_args(&ctx, _slice0, kSt, 6);
  EXPECT_EQ(ctx.v0_s32(), 2);
  doubles.clear_calls();
  call_game_args(&ctx, _pictureData0, kSt);
  EXPECT_EQ(ctx.v0_s32(), 0);
  EXPECT_TRUE(doubles.calls_of("_doMC").empty());
  EXPECT_EQ(doubles.args_of("_Error", 2).back(), (Words{kSt, 0x01931450}));
}

TEST_F(MpegPictureDataTest, BdecWaitAsksForDataWhileTheInputHasStopped) {
  test::IpuRegisterLog log;
  mem_write32(dma_reg::kD3Qwc, 48);  // channel 3 still has output to move
  ee_register(dma_reg::kD3Chcr) = dma_reg::kChcrStart;  // and is moving it
  int polls = 0;
  doubles.stub("_waitIpuIdle").stub("_dispatchMpegCallback", [&](Ctx*, test::RecordedCall& call) {
    call.extra.push_back(mem_read32(call.a[1]));
    if (++polls == 3) mem_write32(dma_reg::kD3Qwc, 0);
  });
  put(kSt + kDecoder, 0x00120000);
  call_game_args(&ctx, _waitBdecOut, kSt);
  EXPECT_EQ(ctx.v0_s32(), 1);
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(doubles.calls_of("_dispatchMpegCallback").front().extra[0], 1u);
  EXPECT_EQ(at(kSt + kBitWindowValid), 32);
}

// Channel 3 stands still with output left: nothing more of the macroblock comes, so the wait
// ends and fails the macroblock as an IPU error does (the IPU reset, channel 3 stopped).
TEST_F(MpegPictureDataTest, BdecOutputThatStopsShortFailsTheMacroblock) {
  mem_write32(dma_reg::kD3Qwc, 48);
  test::IpuRegisterLog log;
  log.answer(dma_reg::kDEnableR, 0);
  doubles.stub("_waitIpuIdle").stub("_Error").stub("DIntr", 1).stub("EIntr");
  std::vector<uint32_t> dispatched;
  doubles.stub("_dispatchMpegCallback",
               [&](Ctx*, test::RecordedCall& call) { dispatched.push_back(mem_read32(call.a[1])); });
  put(kSt + kDecoder, 0x00120000);
  call_game_args(&ctx, _waitBdecOut, kSt);
  EXPECT_EQ(ctx.v0_s32(), 0);
  EXPECT_EQ(dispatched, (std::vector<uint32_t>{1, 2, 3}));  // asked for data once, then the error path
  EXPECT_EQ(doubles.args_of("_Error", 2), (std::vector<Words>{{kSt, 0x019313F8}}));
  using A = test::IpuRegisterLog::Access;
  EXPECT_EQ(log.writes_to({ipu_reg::kCtrl, dma_reg::kD3Chcr, dma_reg::kD3Qwc}),
            (std::vector<A>{{ipu_reg::kCtrl, 0x40000000}, {dma_reg::kD3Chcr, 0}, {dma_reg::kD3Qwc, 0}}));
}

// Channel 3 stays started with output left and never moves it (a chain that never ends, an IPU
// that never delivers): each poll takes its units from the frame's work share, and a share that
// cannot give the next one ends the wait as an output that stopped short, failing the macroblock.
TEST_F(MpegPictureDataTest, BdecWaitOnAChannelThatNeverMovesEndsWithTheShare) {
  constexpr int kGiven = 200;
  mem_write32(dma_reg::kD3Qwc, 48);
  ee_register(dma_reg::kD3Chcr) = dma_reg::kChcrStart;
  test::IpuRegisterLog log;
  log.answer(dma_reg::kDEnableR, 0);
  doubles.stub("_waitIpuIdle").stub("_Error").stub("DIntr", 1).stub("EIntr");
  int asked_for_data = 0;
  doubles.stub("_dispatchMpegCallback", [&](Ctx*, test::RecordedCall& call) {
    if (mem_read32(call.a[1]) != mpeg_callback::kNodata) return;
    // Far past the share's polls the channel is let go, so that a wait the share does not end
    // fails here instead of running for ever.
    if (++asked_for_data == 100 * kGiven) mem_write32(dma_reg::kD3Qwc, 0);
  });
  put(kSt + kDecoder, 0x00120000);
  work_share_open(kGiven * kMpegPollUnits + kMpegPollUnits / 2);
  call_game_args(&ctx, _waitBdecOut, kSt);
  const bool spent = work_share_spent();
  work_share_open();
  EXPECT_TRUE(spent);
  EXPECT_EQ(ctx.v0_s32(), 0);
  EXPECT_EQ(asked_for_data, kGiven);
  EXPECT_EQ(doubles.args_of("_Error", 2), (std::vector<Words>{{kSt, 0x019313F8}}));
}

}  // namespace
}  // namespace gm3::game
