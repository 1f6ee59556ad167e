/*
 * Checks the screen-effect chains and the high-quality depth of field with doubles in place of the
 * drawing calls. The first fixture turns recorded calls into text to compare the chains, the layer
 * loop and the frame counter. The second gives the pass a fixed camera and a shuffled case table,
 * and its doubles note the effect-buffer flag and the draw address at the call, since both change
 * while the pass runs. The eye points are then compared bit for bit with a reference that works
 * out the same sums on its own.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/entry.h"
#include "game/main/life_cycle.h"
#include "game/main/scene_draw.h"
#include "game/model_hierarchy/mirror.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/ga_math_reference.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Lines = std::vector<std::string>;
using ga_test::B;
using ga_test::Vec;

// Arguments print as signed numbers, and a call with no arguments to show gets no brackets, which
// is why plain names serve as expected lines.
std::string call(const test::RecordedCall& c, int args) {
  std::string s = c.name;
  if (args == 0) return s;
  s += "(";
  for (int k = 0; k < args; ++k) {
    if (k) s += ',';
    s += std::to_string(static_cast<int32_t>(c.a[k]));
  }
  return s + ")";
}

class ScreenEffectChains : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    for (const char* n : {"DrawAllObject_Normal", "tiDrawShadingOff", "XcmdScreenFilter", "GlobalDrawObject",
                          "tiDrawLensFlares", "PanicFilter", "ss2DParticle_main", "ssBGT_BlurSetDrawEnvPostRend",
                          "ssBGT_HazySetDrawEnvPostRend", "ssBGT_WaveSetDrawEnvPostRend", "ssBGT_WaveDrawDiamond",
                          "ssBGT_VaselineSetDrawEnvPostRend", "ssBGT_VaselineDrawDiamond",
                          "ssBGT_UltimaSetDrawEnvPostRend"})
      doubles.stub(n);
    for (const char* n : {"AllDrawObject", "DrawObjectRefraction", "ssBGT_BlurDrawSprite", "ssBGT_HazyDrawSprite",
                          "ssBGT_DOFSetDrawEnvPreRend", "ssBGT_DOFSetDrawEnvPostRend", "ssBGT_DOFDrawSprite"})
      doubles.stub(n);
    // The sprite routine resets the counter once it has run its course.
    doubles.stub("ssBGT_UltimaDrawSprite", [](Ctx* c, test::RecordedCall&) {
      // The counter is already raised when the double sees it: the first effect frame brings 6,
      // and 263 - 6 = 257 is the first value to meet the test. The reset therefore comes in frame
      // 262, counted from 0.
      if (static_cast<int32_t>(mem_read32(c->a0())) - 6 >= 257) mem_write32(c->a0(), 0);
    });
  }
  Lines lines() const {
    Lines out;
    for (const auto& c : doubles.calls()) {
      // Calls not named below print without arguments. The Ultima sprite is one of them: its
      // argument is an address, which its own test checks.
      int args = 0;
      if (c.name == "AllDrawObject" || c.name == "DrawObjectRefraction" || c.name == "ssBGT_BlurDrawSprite") args = 1;
      if (c.name.rfind("ssBGT_DOF", 0) == 0 || c.name == "ssBGT_HazyDrawSprite") args = 2;
      out.push_back(call(c, args));
    }
    return out;
  }
  test::GameDoubles doubles;
};

TEST_F(ScreenEffectChains, EffectChainsDrawTheSceneThenTheirEffect) {
  // Three different values, so that a swapped level and time would show in the hazy line.
  ScreenBlurLevel = 7;
  ScreenHazyLevel = 3;
  HazeTransTime = 40;
  struct Case {
    GuestFn fn;
    Lines calls;
  };
  const std::vector<Case> cases = {
      {ssBlurDrawAllObject,
       {"DrawAllObject_Normal", "tiDrawShadingOff", "XcmdScreenFilter", "GlobalDrawObject",
        "ssBGT_BlurSetDrawEnvPostRend", "ssBGT_BlurDrawSprite(7)"}},
      {ssHazyDrawAllObject, {"DrawAllObject_Normal", "ssBGT_HazySetDrawEnvPostRend", "ssBGT_HazyDrawSprite(3,40)"}},
      {ssWaveDrawAllObject,
       {"DrawAllObject_Normal", "ss2DParticle_main", "ssBGT_WaveSetDrawEnvPostRend", "ssBGT_WaveDrawDiamond"}},
      {ssVaselineDrawAllObject,
       {"DrawAllObject_Normal", "ssBGT_VaselineSetDrawEnvPostRend", "ssBGT_VaselineDrawDiamond"}},
  };
  for (const Case& c : cases) {
    doubles.clear_calls();
    call_game(&ctx, c.fn);
    EXPECT_EQ(lines(), c.calls) << c.calls.back();
  }
}

TEST_F(ScreenEffectChains, DepthOfFieldDrawsLayersFourDownToTheLevel) {
  struct Case {
    uint32_t level;
    Lines calls;
  };
  const Lines tail = {"DrawObjectRefraction(0)", "tiDrawLensFlares", "PanicFilter"};
  // Layer 4 sets up the lights with mode 2 and the layers below it pass mode 3. The sprite pair is
  // left out for the last layer, where k equals the level.
  auto layer = [](int k, int l, bool sprite) {
    Lines out = {"ssBGT_DOFSetDrawEnvPreRend(" + std::to_string(k) + "," + std::to_string(l) + ")",
                 std::string("AllDrawObject(") + (k == 4 ? "2" : "3") + ")"};
    if (sprite) {
      out.push_back("ssBGT_DOFSetDrawEnvPostRend(" + std::to_string(k) + "," + std::to_string(l) + ")");
      out.push_back("ssBGT_DOFDrawSprite(" + std::to_string(k) + "," + std::to_string(l) + ")");
    }
    return out;
  };
  Lines zero;
  for (int k = 4; k >= 0; --k)
    for (const auto& l : layer(k, 0, k > 0)) zero.push_back(l);
  Lines four = layer(4, 4, false);
  for (Lines* l : {&zero, &four}) l->insert(l->end(), tail.begin(), tail.end());
  // Levels 5 and 0xFFFF lie above the top layer 4, so the loop makes no round and only the closing
  // three calls are left. Level 4 draws one layer and blurs none.
  for (const Case& c : {Case{4, four}, Case{0, zero}, Case{5, tail}, Case{0xFFFF, tail}}) {
    doubles.clear_calls();
    call_game_args(&ctx, ssDOF_DrawAllObject, c.level);
    EXPECT_EQ(lines(), c.calls) << c.level;
  }
}

TEST_F(ScreenEffectChains, UltimaCounterRunsFiveNormalFramesThenTheEffectOverA263FramePeriod) {
  std::string frames;
  for (int f = 0; f < 2 * 263; ++f) {
    doubles.clear_calls();
    call_game(&ctx, ssUltimaDrawAllObject);
    const Lines l = lines();
    if (l == Lines{"DrawAllObject_Normal"}) {
      frames += 'n';
    } else {
      ASSERT_EQ(l, (Lines{"ssBGT_UltimaSetDrawEnvPostRend", "ssBGT_UltimaDrawSprite"})) << f;
      EXPECT_EQ(doubles.calls()[1].a[0], a_1034.addr());
      frames += 'e';
    }
    if (f == 0) {
      EXPECT_EQ(a_1034, 1);
    }
    // Frame 5 reads a counter of 5, which is no longer below the limit of five normal frames, and
    // stores 6 before the effect is drawn.
    if (f == 5) {
      EXPECT_EQ(a_1034, 6);
    }
    if (f == 262) {
      EXPECT_EQ(a_1034, 0);
    }
  }
  // Frames 0 to 4 are normal and 5 to 262 the effect: 5 + 258 = 263, after which the counter is 0
  // and the period repeats.
  const std::string period = std::string(5, 'n') + std::string(258, 'e');
  EXPECT_EQ(frames, period + period);
}

// ---- High-quality depth of field ------------------------------------------------------------

constexpr GuestAddr kFocusPos = 0x01300000;
constexpr GuestAddr kCam = 0x01AE7C40;
// In the order of the cases in pass_offset: right, up, their negatives, then the four diagonals
// made of half steps along both vectors.
constexpr uint32_t kCases[8] = {0x01835E20, 0x01835E44, 0x01835E6C, 0x01835E98,
                                0x01835EC0, 0x01835F20, 0x01835F88, 0x01835FF0};

class HqDofPass : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // The pass finds its kept focus by the symbol name, so the name has to be in the table before
    // the run. Cam is laid out as seven records of 448 bytes.
    install_guest_tables({{kFocusPos, 16, 0, "focusPos$905"}, {kCam, 7 * 448, 0, "Cam"}});
    bgt_ringbuffer = 0x01AD8000;
    ga_draw_fbuf_address = 0x38000;
    // In tenths of a unit, so 15 gives an offset of 1.5.
    HQDOFCameraOffset = 15;
    HQDOFOpacity = 100;
    mem_write_f32(kScreen0 + screen::kDistance, 512.0f);
    ga_test::put_vec(kFocusPos, ga_test::vecf(1, 2, 3, 1));
    // Record 6 is the one the pass picks for the scene camera, and its target lies at byte 240.
    // The value differs from the starting focus so that the copy at the end shows.
    ga_test::put_vec(kCam + 448 * 6 + 240, ga_test::vecf(7, 8, 9, 1));
    // 3 and 8 have no common factor, so the steps 0, 3, 6, 1, 4, 7, 2, 5 place each address once,
    // but out of order. The pass must go by the address it reads and not by the entry's number.
    for (uint32_t i = 0; i < 8; ++i) mem_write32(kHqdofOffsetCases + 4 * i, kCases[(i * 3) % 8]);
    for (const char* n : {"tiDrawLensFlares", "PanicFilter", "gaBGT_End", "ssBGT_HQDOF_SetDrawEnvPreRend"}) {
      doubles.stub(n, [](Ctx*, test::RecordedCall& c) { c.extra = {EffectBuffer_Use.get(), ga_draw_fbuf_address.get()}; });
    }
    for (const char* n : {"AllDrawObject", "DrawObjectRefraction", "gaBGT_Start", "FlushCache",
                          "gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1", "ssBGT_HQDOF_WriteBackFB",
                          "asBuildDOFMatrixTree"}) {
      doubles.stub(n, [](Ctx*, test::RecordedCall& c) { c.extra = {EffectBuffer_Use.get(), ga_draw_fbuf_address.get()}; });
    }
    doubles.stub("asViewMatrix2CamRUF", [this](Ctx* c, test::RecordedCall&) {
      ga_test::put_vec(c->a1(), eye);
      ga_test::put_vec(c->a2(), right);
      ga_test::put_vec(c->a3(), up);
      ga_test::put_vec(c->t0(), ga_test::vecf(0, 0, 1, 0));
    });
    // The vectors are copied during the call, as the pass writes each new eye point over the last
    // one in the same stack slot.
    doubles.stub("asEyeForcusUP2CamMat", [](Ctx* c, test::RecordedCall& call) {
      const Vec e = ga_test::get_vec(c->a1()), u = ga_test::get_vec(c->a3());
      call.extra = {e[0], e[1], e[2], e[3], u[0], c->fpr[12]};
    });
  }
  void TearDown() override { install_guest_tables({}); }

  std::vector<std::string> names() const { return doubles.names(); }

  Vec eye = ga_test::vecf(10.1f, 2.3f, -5.7f, 1.0f);
  // The fourth components differ (0.25 here, 0.5 in up, 1 in eye), so the result shows which
  // vector it was taken from.
  Vec right = ga_test::vecf(0.1f, 0.7f, -0.3f, 0.25f);
  Vec up = ga_test::vecf(0.33f, -0.9f, 0.6f, 0.5f);
  test::GameDoubles doubles;
};

TEST_F(HqDofPass, TakenEffectBufferLeavesTheNormalDrawOnly) {
  EffectBuffer_Use = 1;
  call_game(&ctx, ssHQDOF_DrawAllObject);
  EXPECT_EQ(names(), (std::vector<std::string>{"AllDrawObject", "DrawObjectRefraction", "tiDrawLensFlares", "PanicFilter"}));
  EXPECT_EQ(doubles.calls()[0].a[0], 0u);
  EXPECT_EQ(doubles.calls()[1].a[0], 0u);
  // A run that finds the buffer taken returns before it reaches the focus, and leaves the flag to
  // whoever set it.
  EXPECT_EQ(ga_test::get_vec(kFocusPos), ga_test::vecf(1, 2, 3, 1));
  EXPECT_EQ(EffectBuffer_Use, 1);
}

TEST_F(HqDofPass, FullRunDrawsEightPassesEachIntoTheEffectBufferAndBack) {
  // Bank 6 spans three rows, row 9 is of kind 2; characters: 0 shown with bank 20, 1 without
  // bit 30, 2 with bank -1.
  auto bank = [](int b, int32_t kind, int32_t rows) {
    const GuestAddr r = bank_info_row(b);
    mem_write32(r + kBankKind, static_cast<uint32_t>(kind));
    mem_write32(r + kBankDrawn, 1);
    mem_write32(r + kBankRows, static_cast<uint32_t>(rows));
    pModelPartsHeader.set(b, 0x01500000 + 0x1000 * b);
  };
  bank(6, 1, 3);
  // Drawn and of kind 1, yet not visited: the three rows of bank 6 move the walk on to 9.
  bank(7, 1, 0);
  bank(9, 2, 0);
  bank(12, 1, 1);
  // Bank 20 has no drawn row; its tree is built only because character 0 is shown with it.
  pModelPartsHeader.set(20, 0x01520000);
  auto chr = [](int c, int16_t b, uint32_t flags) {
    mem_write16(character::record(c) + character::kShapeBank, static_cast<uint16_t>(b));
    mem_write32(character::record(c) + character::kCharFlags, flags);
  };
  chr(0, 20, character::kInPlay | character::kDrawn);
  chr(1, 20, character::kInPlay);
  chr(2, -1, character::kInPlay | character::kDrawn);

  call_game(&ctx, ssHQDOF_DrawAllObject);
  const std::vector<std::string> n = names();
  std::vector<std::string> expected = {"AllDrawObject", "DrawObjectRefraction", "tiDrawLensFlares", "PanicFilter",
                                       "gaBGT_End", "asViewMatrix2CamRUF"};
  for (int i = 0; i < 8; ++i) {
    for (const char* s : {"asEyeForcusUP2CamMat", "asBuildDOFMatrixTree", "asBuildDOFMatrixTree",
                          "asBuildDOFMatrixTree", "FlushCache", "gaBGT_Start", "ssBGT_HQDOF_SetDrawEnvPreRend",
                          "gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1", "AllDrawObject",
                          "DrawObjectRefraction", "gaBGT_End", "gaBGT_Start", "ssBGT_HQDOF_WriteBackFB", "gaBGT_End"})
      expected.push_back(s);
  }
  expected.push_back("gaBGT_Start");
  EXPECT_EQ(n, expected);
  // One End closes the normal draw and each pass adds two, 1 + 8 x 2 = 17. The Starts come to the
  // same number, two in each pass and one after the last.
  EXPECT_EQ(doubles.calls_of("gaBGT_End").size(), 17u);
  EXPECT_EQ(doubles.calls_of("gaBGT_Start").size(), 17u);

  const auto trees = doubles.calls_of("asBuildDOFMatrixTree");
  EXPECT_EQ(trees[0].a[0], 0x01506000u);
  EXPECT_EQ(trees[1].a[0], 0x0150C000u);
  EXPECT_EQ(trees[2].a[0], 0x01520000u);
  for (const auto& c : doubles.calls_of("gaBGT_Start")) {
    EXPECT_EQ(c.a[0], 0x01AD8000u);
    EXPECT_EQ(c.a[1], 0x8000u);
  }
  EXPECT_EQ(doubles.calls_of("gaBGT_ExecDrawCtrlData_VIF1")[0].a[0], kDrawCtrlFrameClear);
  EXPECT_EQ(doubles.calls_of("gaBGT_ExecDrawCommandData_VIF1")[0].a[0], kDrawComFrameClear);
  // The passes draw into the effect buffer with it marked taken; the write-back on the frame.
  const auto draws = doubles.calls_of("AllDrawObject");
  ASSERT_EQ(draws.size(), 9u);
  EXPECT_EQ(draws[0].extra, (std::vector<uint64_t>{0, 0x38000}));
  for (size_t k = 1; k < 9; ++k) EXPECT_EQ(draws[k].extra, (std::vector<uint64_t>{1, kEffectBufferAddress})) << k;
  for (const auto& c : doubles.calls_of("ssBGT_HQDOF_WriteBackFB")) EXPECT_EQ(c.extra, (std::vector<uint64_t>{1, 0x38000}));
  // This is the closing gaBGT_Start, made after the flag has gone back to 0.
  EXPECT_EQ(doubles.calls().back().extra, (std::vector<uint64_t>{0, 0x38000}));
  // The eye points look at the kept focus, which then becomes the scene camera's.
  for (const auto& c : doubles.calls_of("asEyeForcusUP2CamMat")) {
    EXPECT_EQ(c.a[0], kMatrixGlobalView);
    EXPECT_EQ(c.a[2], kFocusPos);
    EXPECT_EQ(c.extra[4], up[0]);
    EXPECT_EQ(c.extra[5], B(512.0f));
  }
  EXPECT_EQ(ga_test::get_vec(kFocusPos), ga_test::vecf(7, 8, 9, 1));
  EXPECT_EQ(EffectBuffer_Use, 0);
  EXPECT_EQ(ga_draw_fbuf_address, 0x38000u);
  EXPECT_EQ(ctx.sp(), 0x01F00000u);
}

// O from the case, each step rounded: R x k, U x k, or R x a + U x b with the halves s / 2.
Vec reference_eye(uint32_t code, const Vec& p, const Vec& r, const Vec& u, float s) {
  using ga_test::radd;
  using ga_test::rmul;
  // N flips the sign bit alone. With s at 1.5 the halves H and NH are 0.75 and -0.75.
  const uint32_t S = B(s), N = B(s) ^ 0x80000000u, H = B(s / 2.0f), NH = B(-s / 2.0f);
  Vec o;
  auto one = [&](const Vec& v, uint32_t k) {
    o = v;
    for (int i = 0; i < 3; ++i) o[i] = rmul(v[i], k);
  };
  auto two = [&](uint32_t a, uint32_t b) {
    // Starting from u keeps its fourth component when both vectors take part. Each product is
    // rounded before the sum, so a fused multiply-add could differ in the last bit.
    o = u;
    for (int i = 0; i < 3; ++i) o[i] = radd(rmul(r[i], a), rmul(u[i], b));
  };
  switch (code) {
    case 0x01835E20: one(r, S); break;
    case 0x01835E44: one(u, S); break;
    case 0x01835E6C: one(r, N); break;
    case 0x01835E98: one(u, N); break;
    case 0x01835EC0: two(H, H); break;
    case 0x01835F20: two(NH, H); break;
    case 0x01835F88: two(H, NH); break;
    default: two(NH, NH); break;
  }
  // The fourth component stays that of the offset; the eye's own is not used.
  Vec e = o;
  for (int i = 0; i < 3; ++i) e[i] = radd(p[i], o[i]);
  return e;
}

TEST_F(HqDofPass, EightEyePointsFollowTheJumpTableBitForBit) {
  call_game(&ctx, ssHQDOF_DrawAllObject);
  const auto eyes = doubles.calls_of("asEyeForcusUP2CamMat");
  ASSERT_EQ(eyes.size(), 8u);
  for (uint32_t i = 0; i < 8; ++i) {
    const Vec e = {static_cast<uint32_t>(eyes[i].extra[0]), static_cast<uint32_t>(eyes[i].extra[1]),
                   static_cast<uint32_t>(eyes[i].extra[2]), static_cast<uint32_t>(eyes[i].extra[3])};
    EXPECT_EQ(e, reference_eye(kCases[(i * 3) % 8], eye, right, up, 1.5f)) << i;
  }
  // A zero offset leaves every eye point on the camera.
  doubles.clear_calls();
  // The first run set EffectBuffer_Use back to 0, so this second one goes through its passes again
  // and does not stop after the normal draw.
  HQDOFCameraOffset = 0;
  call_game(&ctx, ssHQDOF_DrawAllObject);
  for (const auto& c : doubles.calls_of("asEyeForcusUP2CamMat")) {
    EXPECT_EQ(ga_test::F(static_cast<uint32_t>(c.extra[0])), ga_test::F(eye[0]));
    EXPECT_EQ(ga_test::F(static_cast<uint32_t>(c.extra[2])), ga_test::F(eye[2]));
  }
}

TEST_F(HqDofPass, WriteBackAlphaIsOpacityTimes128Over100) {
  // Whole-number division drops the remainder: 1 x 128 / 100 gives 1 and 255 x 128 / 100 gives
  // 326. An opacity over 100 is not cut off, so alpha can go past the 128 of full opacity.
  for (const auto& [opacity, alpha] : {std::pair{100, 128u}, {50, 64u}, {1, 1u}, {0, 0u}, {255, 326u}}) {
    doubles.clear_calls();
    HQDOFOpacity = static_cast<uint8_t>(opacity);
    call_game(&ctx, ssHQDOF_DrawAllObject);
    const auto backs = doubles.calls_of("ssBGT_HQDOF_WriteBackFB");
    ASSERT_EQ(backs.size(), 8u);
    for (const auto& c : backs) EXPECT_EQ(c.a[0], alpha) << opacity;
  }
}

TEST_F(HqDofPass, AnUnknownCaseAddressIsACallThroughTheDispatcher) {
  doubles.stub("ssBGT_BlurDrawSprite");  // stands at 0x0189D940
  // Entries 0 and 1 are still known cases, so two passes run. The address in entry 2 is then
  // called as guest code, and the routine returns straight after it.
  mem_write32(kHqdofOffsetCases + 4 * 2, 0x0189D940);
  call_game(&ctx, ssHQDOF_DrawAllObject);
  const std::vector<std::string> n = names();
  ASSERT_FALSE(n.empty());
  EXPECT_EQ(n.back(), "ssBGT_BlurDrawSprite");
  EXPECT_EQ(doubles.calls_of("asEyeForcusUP2CamMat").size(), 2u);
  EXPECT_EQ(ctx.sp(), 0x01F00000u);
}

// A case word that names no code (the table overwritten) calls nothing, said once: the pass
// ends there, its frame closed, as it ends after a case it calls.
TEST_F(HqDofPass, ACaseWordThatNamesNoCodeCallsNothing) {
  constexpr GuestAddr kNoCode = 0x0181000C;  // inside the entry's code
  ASSERT_FALSE(guest_code_at(kNoCode));
  // The dispatcher reports such an address once, so a report remembered from an earlier test would
  // leave nothing in the log here. The reset at the end does the same for later tests.
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  mem_write32(kHqdofOffsetCases + 4 * 2, kNoCode);
  call_game(&ctx, ssHQDOF_DrawAllObject);
  EXPECT_EQ(doubles.calls_of("asEyeForcusUP2CamMat").size(), 2u);
  EXPECT_EQ(ctx.sp(), 0x01F00000u);
  EXPECT_EQ(
      log.count("ssHQDOF_DrawAllObject: game data names 0181000C, where no code starts; that call is left out"), 1)
      << log.text();
  reset_dispatcher_reports_for_tests();
}

}  // namespace
}  // namespace gm3::game
