/*
 * Runs the game loop and its frame loop over emulated guest memory, with their callees replaced by
 * recording doubles, and checks the order of the calls, their arguments and the memory words left
 * behind. The fixture first seeds the tables the loops read; a test then changes a few flags and
 * calls run. The loops do not end by themselves in most of these tests, so the doubles of
 * system_init and FileSoundServer count games and frames and throw once a limit is passed. What
 * happened is read back from the recorded calls, cut into frames at FileSoundServer. The last
 * fixture leaves the loops out and calls ControllerMain directly, once per combination of flags.
 */
#include "game/main/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/main/life_cycle.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

// Every callee of the loops, as the frame calls them.
const char* const kLoopCallees[] = {
    "system_init", "main2", "FlushCache", "ahTimeInit", "FSMltLoadEndWaitAll", "CharacterAllFree", "SceneEndBank",
    "system_end", "QelAllocInit", "FileSoundServer", "asChangeViewMatrix_forTheBank", "gaInit3dlib", "gaPadRead",
    "strcmp", "ControllerMain", "gaBGT_Start", "gaBGT_ExecDBufferData_VIF1", "gaBGT_ExecDrawCtrlData_VIF1",
    "gaBGT_ExecDrawCommandData_VIF1", "gaBGT_End", "gaVifcodeFlush_VIF1", "gaVIFSync_VIF1", "gaInitDrawObject",
    "gaDmaSendN_toSPR", "gaDmaSync_toSPR", "gaInit3dlibWork", "gaSetZRollMatrix", "asUpDateGAobjectsAnimation",
    "asShadowPolygonPositions", "asWarpObjectBody", "ProcessPortal", "MemorycardUpdate", "SelfDiscardSceneLoadUpdate",
    "WarpObjectUpdate", "Trigger_main", "PanicUpdate", "asPanicStatusCheck", "ssTrigCheckEvent", "ssTrigRemoveEvent",
    "ssTrigRegisterEvent", "PlayerControlUpdate", "MonsterAIUpdate", "asMothPause", "ssMenuUpdate",
    "asUpDateSceneAnimation", "asCharacterForceMoveOperate", "asCharacterOperate", "asCharacterPositioning",
    "asMonsterDistanceStack_inPanic", "ssAI_main", "ssProcessHit", "asCharacterPositionReviewInPausing",
    "tiCharaFootAdjust", "tiWindUpdate", "ssParticle_main", "ssPartMotionBlurUpdate", "ssChangeCharAmbientColor",
    "ReflectMapUpdate", "tiRefractionMapUpdate", "tiBumpSTValueUpdate", "tiHurikoHitUpdate", "tiHurikoUpdate",
    "tiParticleUpdate", "FogAnimeUpdate", "AmbientAlphaUpdate", "tiPipeJointUpdate",
    "tiLightBelt2UpdateForBOSS_Battle", "tiLightBelt2UpdateForMARIBEL_Battle", "tiLightBelt2Update",
    "asCopyDoubleBuffer", "camera_view", "asGetShadowMatrixGlobalView", "CharacterSort", "gaEndCpuMeter",
    "asWarpSceneObject", "DrawAllObject_Normal", "tiDrawShadingOff", "XcmdScreenFilter", "GlobalDrawObject",
    "CamGetNowDOFLevel", "ssDOF_DrawAllObject", "ssBlurDrawAllObject", "ssUltimaDrawAllObject",
    "ssHazyDrawAllObject", "ssWaveDrawAllObject", "ssVaselineDrawAllObject", "ssHQDOF_DrawAllObject", "tiFade_Draw",
    "tiXFadeOut_Draw", "tiVibrationTimer", "XcmdScreenFilterSkip", "tiVibrationOff", "asUpdateAnimation_Matrix",
    "VistaVisionMain", "gaEndGSMeter", "gaWaitVSync", "AA_MovieProc", "ahTimeMaintenance", "ssTrigScreenBlurEnd"};

// Indexed by DrawMode, so the order of the ten addresses is part of the data: SetUp writes word k
// at kDrawChainTable + 4 * k. A test that damages the word of mode 4 therefore writes at offset
// 16.
const uint32_t kChains[10] = {0x0183A948, 0x0183A970, 0x0183A9A0, 0x0183A9B0, 0x0183A9C0,
                              0x0183A9E8, 0x0183AA10, 0x0183AA38, 0x0183AA60, 0x0183AA88};
// Indexed by the demo skip's state, for states 0 to 5. States 6 and 10, which tests below also
// meet, lie past the end of this table and have no word in it.
const uint32_t kStates[6] = {0x0183A3B0, 0x0183A3D8, 0x0183A3EC, 0x0183A444, 0x0183A480, 0x0183A4A0};
// The stack pointer as main's start-up leaves it, 80 bytes below the caller's. The loops keep
// locals in that 80-byte frame: the light's transformed position is expected at kMainSp + 48.
constexpr uint32_t kMainSp = 0x01FFFD60 - 80;

// Thrown by a double to unwind out of loops that would otherwise go on. It is a type of its own so
// that run can catch it alone and let every other exception fail the test.
struct StopTest {};

// Shared by the loop tests. SetUp gives a quiet default world (no characters, no following lights,
// no events), and a test switches on just what it needs before it calls run.
class MainLoopTest : public test::GuestMemoryTest {
 protected:
  // The order matters: memory is made ready before the tables are written, and the blanket doubles
  // go in before the special ones further down, which replace them by name. Swapped, the plain
  // doubles would win, no StopTest would be thrown and run would not come back.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx.clear();
    ctx.set_sp(kMainSp);
    for (const char* n : kLoopCallees) doubles.stub(n, 0);
    // Game data the loops read.
    for (uint32_t k = 0; k < 10; ++k) mem_write32(kDrawChainTable + 4 * k, kChains[k]);
    for (uint32_t k = 0; k < 6; ++k) mem_write32(kDemoSkipStateTable + 4 * k, kStates[k]);
    // Points each bank at a 16-byte record of its own, so bank 6 has its record at 0x00300060.
    for (uint32_t b = 0; b < 86; ++b) mem_write32(kFogCtrlAddr + 4 * b, 0x00300000 + 16 * b);
    // Colours that tell which bank they came from: bank 6 holds red 6, green 7, blue 8, so a clear
    // colour whose low bytes read 080706 can have been taken from no other bank.
    for (uint32_t b = 0; b < 86; ++b) {
      mem_write8(0x00300000 + 16 * b + 4, static_cast<uint8_t>(b));      // red
      mem_write8(0x00300000 + 16 * b + 8, static_cast<uint8_t>(b + 1));  // green
      mem_write8(0x00300000 + 16 * b + 12, static_cast<uint8_t>(b + 2)); // blue
    }
    for (uint32_t i = 0; i < 35; ++i) {
      mem_write8(kCharacterTable + i * kCharacterRecordBytes, 0xFF);           // free slot
      mem_write16(kCharacterTable + i * kCharacterRecordBytes + 2, 0xFFFF);  // no bank
    }
    // A value of -1 means that the bank has no following light; a test that wants one sets a real
    // id for its scene.
    for (uint32_t b = 0; b < 86; ++b) ACTRESS_LIGHT_BASE_MAX_ID.set(b, -1);
    bgt_ringbuffer = 0x01AD8000;
    doubles.stub("system_init", [this](Ctx*, test::RecordedCall&) {
      if (++games > max_games) throw StopTest{};
    });
    // The three event doubles share the events set, so an event the loops register or remove is
    // seen by their own later checks, and a test can seed or erase one directly. The answer goes
    // back in v0 as 1 or 0.
    doubles.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) { c->set_v0(events.count(c->a0()) ? 1 : 0); });
    doubles.stub("ssTrigRegisterEvent", [this](Ctx* c, test::RecordedCall&) { events.insert(c->a0()); });
    doubles.stub("ssTrigRemoveEvent", [this](Ctx* c, test::RecordedCall&) { events.erase(c->a0()); });
    // The V-sync interrupt of the game: one count per frame, before the frame's wait.
    doubles.stub("gaEndGSMeter", [](Ctx*, test::RecordedCall&) { ga_main_timer = ga_main_timer + 1; });
    // FileSoundServer is the first call of a frame, which makes it the frame boundary for the
    // whole fixture. The count runs on across games, so max_frames limits the total and not the
    // frames of one game.
    doubles.stub("FileSoundServer", [this](Ctx*, test::RecordedCall&) {
      // Stops at the start of the frame after the last one to run.
      if (++frames > max_frames) throw StopTest{};
      // Runs before the rest of the frame's work, so what a test writes here is seen by that same
      // frame, and what it reads is the state the previous frame left.
      if (on_frame) on_frame(frames);
    });
  }

  // Runs the loops until a double stops them.
  void run() {
    // The flag returned becomes true only if run_game_loop comes back by itself; a StopTest skips
    // that line. Neither the flag nor the counters are reset here, so a test that calls run more
    // than once must clear frames and games first.
    try {
      run_game_loop(&ctx);
      returned = true;
    } catch (const StopTest&) {
    }
  }
  // The calls of frame n (1-based): from its FileSoundServer to the next one.
  std::vector<test::RecordedCall> frame_calls(int n) const {
    // Calls made before the first FileSoundServer, such as system_init, belong to no frame and are
    // left out for n of 1 or more. The last frame of a game also carries the teardown and the next
    // start-up, because its slice runs on to the next FileSoundServer.
    std::vector<test::RecordedCall> out;
    int seen = 0;
    for (const auto& c : doubles.calls()) {
      if (c.name == "FileSoundServer") ++seen;
      if (seen == n) out.push_back(c);
      if (seen > n) break;
    }
    return out;
  }
  static std::vector<std::string> names_of(const std::vector<test::RecordedCall>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.name);
    return out;
  }
  static int count(const std::vector<test::RecordedCall>& calls, const std::string& name) {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.name == name; }));
  }

  Ctx ctx;
  test::GameDoubles doubles;
  std::set<uint32_t> events;
  // The defaults give one frame of one game. The counters end one past the limit that stopped the
  // run, since they are raised before the comparison.
  int games = 0, max_games = 1, frames = 0, max_frames = 1;
  std::function<void(int)> on_frame;
  bool returned = false;
};

// Switches on the conditional steps together (shadows, the four resumptions, a following light),
// then compares the frame's complete list of calls. An added, missing or moved call fails the
// test.
TEST_F(MainLoopTest, ADrawingFrameRunsEveryStepInOrder) {
  max_frames = 1;
  SkipMain = 0;
  // The row count of 3 makes the shadow walk step from row 0 to row 3, so bank 0 is handed to
  // asShadowPolygonPositions once although rows 1 and 2 carry the same two flags.
  mem_write32(kBankInfoTable + 0 * kBankInfoRowBytes + 0, 1);  // bank 0: kind 1, drawn, three rows
  mem_write32(kBankInfoTable + 0 * kBankInfoRowBytes + 4, 3);
  mem_write32(kBankInfoTable + 0 * kBankInfoRowBytes + 24, 1);
  mem_write32(kBankInfoTable + 0 * kBankInfoRowBytes + 32, 1);
  mem_write32(kBankInfoTable + 1 * kBankInfoRowBytes + 24, 1);  // rows 1 and 2 belong to bank 0
  mem_write32(kBankInfoTable + 1 * kBankInfoRowBytes + 32, 1);
  // The bank is 10 + i, so slots 3 and 7 give banks 13 and 17, the arguments expected of the
  // second and third shadow calls.
  for (uint32_t i : {3u, 7u}) {  // two shadowed characters
    mem_write8(kCharacterTable + i * kCharacterRecordBytes, 1);
    mem_write16(kCharacterTable + i * kCharacterRecordBytes + 2, static_cast<uint16_t>(10 + i));
    mem_write32(kCharacterTable + i * kCharacterRecordBytes + 136, 0x40000000);
  }
  // The value 15 sets bits 0 to 3, one per resumption. In the list below PlayerControlUpdate,
  // MonsterAIUpdate, asMothPause and ssMenuUpdate each follow a check of an event, and the flag
  // must be 0 again at the end of the frame.
  time_stop_flag = 15;  // all four resumptions, with their events clear
  pBossInfo = 0x00500000;
  mem_write8(0x00500000 + 145, 1);
  idCurrentScene = 6;
  ACTRESS_LIGHT_BASE_MAX_ID.set(6, 9);  // a following light
  ActressMP = 0x00600000;
  const float v[4] = {1, 2, 3, 1};
  // The light's position is this vector at offset 32, multiplied as a row vector by the matrix at
  // offset 448, whose rows lie 16 bytes apart. The translation is in row 3, so it is scaled by the
  // vector's fourth component, here 1.
  for (uint32_t k = 0; k < 4; ++k) mem_write_f32(0x00600000 + 32 + 4 * k, v[k]);
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c) mem_write_f32(0x00600000 + 448 + 16 * r + 4 * c, r == c ? 2.0f : (r == 3 ? 10.0f : 0.0f));
  mem_write32(kAllTableTbl + 4 * 6, 0x00700000);
  run();

  const auto f = frame_calls(1);
  const std::vector<std::string> want = {
      "FileSoundServer", "asChangeViewMatrix_forTheBank", "gaInit3dlib", "gaPadRead", "ControllerMain",
      "FlushCache", "gaBGT_Start", "gaBGT_ExecDBufferData_VIF1", "gaBGT_ExecDrawCtrlData_VIF1",
      "gaBGT_ExecDrawCommandData_VIF1", "gaBGT_ExecDBufferData_VIF1", "gaBGT_End", "gaVifcodeFlush_VIF1",
      "gaVIFSync_VIF1", "gaInitDrawObject", "gaDmaSendN_toSPR", "gaDmaSync_toSPR", "gaInit3dlibWork",
      "gaSetZRollMatrix", "asUpDateGAobjectsAnimation", "asShadowPolygonPositions", "asShadowPolygonPositions",
      "asShadowPolygonPositions", "asWarpObjectBody", "ProcessPortal", "MemorycardUpdate",
      "SelfDiscardSceneLoadUpdate", "WarpObjectUpdate", "Trigger_main", "PanicUpdate", "asPanicStatusCheck",
      "ssTrigCheckEvent", "PlayerControlUpdate", "ssTrigCheckEvent", "MonsterAIUpdate", "ssTrigCheckEvent",
      "ssTrigRemoveEvent", "asMothPause", "ssTrigCheckEvent", "ssMenuUpdate", "ssTrigCheckEvent",
      "ssTrigCheckEvent", "asUpDateSceneAnimation", "asCharacterForceMoveOperate", "asCharacterForceMoveOperate",
      "asCharacterOperate", "asCharacterOperate", "asCharacterPositioning", "asMonsterDistanceStack_inPanic",
      "ssAI_main", "asCharacterOperate", "asCharacterPositioning", "ssProcessHit",
      "asCharacterPositionReviewInPausing", "tiCharaFootAdjust", "tiWindUpdate", "ssParticle_main",
      "ssPartMotionBlurUpdate", "ssChangeCharAmbientColor", "ReflectMapUpdate", "tiRefractionMapUpdate",
      "tiBumpSTValueUpdate", "tiHurikoHitUpdate", "tiHurikoUpdate", "tiParticleUpdate", "FogAnimeUpdate",
      "AmbientAlphaUpdate", "tiPipeJointUpdate", "tiLightBelt2UpdateForBOSS_Battle",
      "tiLightBelt2UpdateForMARIBEL_Battle", "tiLightBelt2Update", "asCopyDoubleBuffer", "camera_view",
      "asGetShadowMatrixGlobalView", "CharacterSort", "gaEndCpuMeter", "asWarpSceneObject", "gaBGT_Start",
      "DrawAllObject_Normal", "tiDrawShadingOff", "XcmdScreenFilter", "GlobalDrawObject", "asUpdateAnimation_Matrix",
      "gaBGT_End", "VistaVisionMain", "gaEndGSMeter", "gaWaitVSync", "AA_MovieProc", "ahTimeMaintenance",
      "ssTrigCheckEvent"};
  // The argument checks below pick calls by their position in this list, so a step added to or
  // taken from the frame shifts their indexes as well.
  EXPECT_EQ(names_of(f), want);

  // Arguments of a few steps.
  EXPECT_EQ(f[1].a[0], 6u);
  EXPECT_EQ(f[3].a[0], kPad);
  EXPECT_EQ(f[3].a[1], 0u);
  EXPECT_EQ(f[15].a[0], 0x70000400u);
  EXPECT_EQ(f[15].a[1], 0x0193EAC0u);
  EXPECT_EQ(f[15].a[2], 64u);
  EXPECT_EQ(f[20].a[0], 0u);   // bank 0, once
  EXPECT_EQ(f[21].a[0], 13u);  // the characters' banks
  EXPECT_EQ(f[22].a[0], 17u);
  EXPECT_EQ(f[31].a[0], 55u);
  EXPECT_EQ(f[31].a[2], 0xFFFFFFFFu);
  EXPECT_EQ(f[36].a[0], 202u);
  const auto light = f[76];
  EXPECT_EQ(light.a[0], 0x00700000u);
  EXPECT_EQ(light.a[1], 9u);
  EXPECT_EQ(light.a[2], kMainSp + 48);
  // (1, 2, 3, 1) through the diagonal 2 matrix with the translation row (10, 10, 10, 2).
  EXPECT_EQ(mem_read_f32(kMainSp + 48), 12.0f);
  // The second component is 2 * 2 + 1 * 10 = 14, as the first is 1 * 2 + 1 * 10 = 12. The fourth
  // takes no translation and is 1 * 2 = 2.
  EXPECT_EQ(mem_read_f32(kMainSp + 52), 14.0f);
  EXPECT_EQ(mem_read_f32(kMainSp + 60), 2.0f);
  EXPECT_EQ(mem_read8(kActressLightFlag + 6), 1u);
  EXPECT_EQ(time_stop_flag.get(), 0u);
  // The next frame's clear colour: scene 6's record, alpha 0x80, Q 1.0.
  EXPECT_EQ(mem_read64(kDrawComFrameClear + 56), 0x3F800000'80080706ull);
  EXPECT_EQ(progress_time.get(), 1u);
  EXPECT_EQ(MyFrame.get(), 1u);
  EXPECT_EQ(AA_UidCount.get(), 16u);
}

// SkipMain counts skipped frames down: set to 4, it reaches 0 after frame 4, and frame 5 is the
// first to wait for the V-sync. The ticks stay at 4 * 5 = 20 after that because the double of
// ahTimeMaintenance adds none.
TEST_F(MainLoopTest, TheFirstFourFramesAfterStartUpDrawAndReadNothing) {
  max_frames = 6;
  SkipMain = 4;
  mem_write16(kPad, 0xFFFF);
  mem_write32(kPadCntButton, 77);
  run();
  for (int n = 1; n <= 4; ++n) {
    const auto f = frame_calls(n);
    EXPECT_EQ(count(f, "gaPadRead"), 0) << n;
    EXPECT_EQ(count(f, "gaBGT_ExecDBufferData_VIF1"), 0) << n;
    EXPECT_EQ(count(f, "gaWaitVSync"), 0) << n;
    EXPECT_EQ(count(f, "XcmdScreenFilterSkip"), 1) << n;
    EXPECT_EQ(count(f, "tiVibrationOff"), 1) << n;
  }
  EXPECT_EQ(count(frame_calls(5), "gaWaitVSync"), 1);
  EXPECT_EQ(SkipMain.get(), 0u);
  // Four skipped frames: 5 ticks and one timer count each (and the meter's own count).
  EXPECT_EQ(gTotalTicks.get(), 20);
  EXPECT_EQ(gNextTicksInterval.get(), 5);
}

// The two skips add up within one frame: 5 ticks for SkipMain and 10 for DemoSkip. The interval
// left behind is the demo skip's 10, and the next tick mark is 15 + 10 = 25.
TEST_F(MainLoopTest, SkipMainAndDemoSkipTogetherAddFifteenTicks) {
  max_frames = 1;
  SkipMain = 2;
  DemoSkip = 1;
  DEMO_SKIP_FLAG = 6;  // a state that does nothing
  ga_main_timer = 100;
  run();
  EXPECT_EQ(gTotalTicks.get(), 15);
  EXPECT_EQ(gGlobalTotalTicks.get(), 15);
  EXPECT_EQ(ga_main_timer.get(), 100 + 1 + 2);  // the meter's count, then one per skip
  EXPECT_EQ(SkipMain.get(), 1u);
  EXPECT_EQ(gNextTicksInterval.get(), 10);
  EXPECT_EQ(gNextTicks.get(), 25);
}

TEST_F(MainLoopTest, DrawModesChooseTheirChains) {
  struct Case {
    int32_t mode;
    std::vector<std::string> calls;
  };
  const std::vector<std::string> overlays = {"tiDrawShadingOff", "XcmdScreenFilter", "GlobalDrawObject"};
  // Takes its list by value, so each case gets a fresh copy with the three overlay calls added at
  // the end and overlays itself stays unchanged.
  auto with = [&](std::vector<std::string> v) {
    v.insert(v.end(), overlays.begin(), overlays.end());
    return v;
  };
  // Modes 2, 3 and 9 are the exceptions inside the table: 2 draws nothing, 3 has no overlays and 9
  // has overlays without the screen filter. Modes 10, 12 and -1 lie outside the ten words and must
  // run no chain at all.
  const std::vector<Case> cases = {{0, with({"DrawAllObject_Normal"})},
                                   {1, with({"CamGetNowDOFLevel", "ssDOF_DrawAllObject"})},
                                   {2, {}},
                                   {3, {"ssBlurDrawAllObject"}},
                                   {4, with({"ssUltimaDrawAllObject"})},
                                   {5, with({"ssHazyDrawAllObject"})},
                                   {6, with({"ssWaveDrawAllObject"})},
                                   {7, with({"ssVaselineDrawAllObject"})},
                                   {8, with({"ssHQDOF_DrawAllObject"})},
                                   {9, {"tiDrawShadingOff", "GlobalDrawObject"}},
                                   {10, {}},
                                   {12, {}},
                                   {-1, {}}};
  const std::set<std::string> chain_names = {"DrawAllObject_Normal", "CamGetNowDOFLevel", "ssDOF_DrawAllObject",
                                             "ssBlurDrawAllObject", "ssUltimaDrawAllObject", "ssHazyDrawAllObject",
                                             "ssWaveDrawAllObject", "ssVaselineDrawAllObject", "ssHQDOF_DrawAllObject",
                                             "tiDrawShadingOff", "XcmdScreenFilter", "GlobalDrawObject"};
  // A result wider than 16 bits shows that only its low half is passed on: 0x12345 must reach
  // ssDOF_DrawAllObject as 0x2345.
  doubles.stub("CamGetNowDOFLevel", [](Ctx* c, test::RecordedCall&) { c->set_v0(0x12345); });
  for (const Case& c : cases) {
    doubles.clear_calls();
    // Without these resets the second case would end at once: games would go from 1 to 2 at
    // system_init, past max_games, before any frame ran.
    frames = 0;
    games = 0;
    SkipMain = 0;
    DrawMode = static_cast<uint32_t>(c.mode);
    idCurrentScene = 5;
    run();
    std::vector<std::string> got;
    for (const auto& call : doubles.calls())
      if (chain_names.count(call.name)) got.push_back(call.name);
    EXPECT_EQ(got, c.calls) << "mode " << c.mode;
    // Mode 9 clears with bank 0's colour whatever the scene; the other modes use the current
    // scene's. For bank 5 the expected word is 0x3F80000080070605, with red in the lowest byte.
    const uint32_t bank = c.mode == 9 ? 0 : 5;
    EXPECT_EQ(mem_read64(kDrawComFrameClear + 56), 0x3F80000080000000ull | (bank + 2) << 16 | (bank + 1) << 8 | bank)
        << c.mode;
    if (c.mode == 1) {
      EXPECT_EQ(doubles.calls_of("ssDOF_DrawAllObject").at(0).a[0], 0x2345u);
    }
  }
}

// How many times the test's chain function ran, counted afresh by each run of the test.
int g_chain_ran = 0;

TEST_F(MainLoopTest, AnUnknownChainAddressRunsThroughTheDispatcherAndMainReturns) {
  g_chain_ran = 0;
  // Puts a function at an address that is not one of main's own chains, so that the loop has to go
  // through the dispatcher to run it. The table is shared by the process, which is why the
  // built-in rows are put back right after the run.
  install_guest_function_table({{0x00F00000, [](Ctx*) { ++g_chain_ran; }, "test_chain"}});
  SkipMain = 0;
  DrawMode = 4;
  mem_write32(kDrawChainTable + 16, 0x00F00000);
  max_frames = 3;
  run();
  install_guest_function_table({build_time_function_rows().begin(), build_time_function_rows().end()});
  // Three frames were allowed, but the chain ran once: main returned in the first frame instead of
  // going on to the next.
  EXPECT_EQ(g_chain_ran, 1);
  EXPECT_TRUE(returned);
  EXPECT_EQ(count(doubles.calls(), "tiFade_Draw"), 0);  // nothing of the frame after the chain
}

// A table word overwritten by damaged data so that it names no code (inside a function, or
// data) runs no chain or handler: said once, and the frames go on, each drawn to its end.
TEST_F(MainLoopTest, ATableWordThatNamesNoCodeRunsNothingAndTheFramesGoOn) {
  // Each of these faults is reported once until reset, so a report made by an earlier test would
  // hide the one expected here. The same call at the end leaves later tests a fresh start.
  reset_main_loop_reports_for_tests();
  test::LogCapture log;
  SkipMain = 0;
  fFade = 1;
  DrawMode = 4;
  mem_write32(kDrawChainTable + 16, 0x01830000);
  events = {158};
  DEMO_SKIP_FLAG = 1;
  mem_write32(kDemoSkipStateTable + 4, 0x00F00004);
  max_frames = 3;
  run();
  EXPECT_FALSE(returned);
  // With fFade set, tiFade_Draw comes after the draw chain in a drawn frame, so three calls show
  // that all three frames went on past the bad word. Each frame met the bad word too, yet the log
  // holds one line for it.
  EXPECT_EQ(count(doubles.calls(), "tiFade_Draw"), 3);
  EXPECT_EQ(count(doubles.calls(), "DrawAllObject_Normal"), 0);
  EXPECT_EQ(log.count("the draw chain table names 01830000, where no code starts; no chain runs"), 1);
  EXPECT_EQ(log.count("the demo skip's state table names 00F00004, where no code starts; no handler runs"), 1);
  reset_main_loop_reports_for_tests();
}

// A skipped frame moves the fade's start tick forward by the interval instead of drawing the fade,
// so skipped time does not use the fade up: 100 + 7 + 5 + 5 = 117. The shade-off counter still
// drops by one per frame, from 10 to 7.
TEST_F(MainLoopTest, SkippedFramesHoldTheTimedEffects) {
  max_frames = 3;
  SkipMain = 3;
  fFade = 1;
  fXFade = 1;
  fVibTimer = 1;
  fShadeOff = 1;
  FadeStartTicks = 100;
  nowShadeOffFrame = 10;
  gGlobalNextTicksInterval = 7;  // the tick maintenance double leaves it; each skipped frame sets 5
  run();
  // Frame 1 reads 7; frames 2 and 3 read the 5 that the frame before set.
  EXPECT_EQ(FadeStartTicks.get(), 100 + 7 + 5 + 5);
  EXPECT_EQ(nowShadeOffFrame.get(), 7);
  EXPECT_EQ(count(doubles.calls(), "tiFade_Draw"), 0);
}

TEST_F(MainLoopTest, TheDemoSkipRunsItsStatesFrameByFrame) {
  max_frames = 50;
  SkipMain = 0;
  events = {158};
  // The same bit, 0x0800, is written to the pad's word on frame 3, so it matches the skip entry of
  // the key map. It is cleared on frame 4 so that the press does not last.
  mem_write16(kKeyMapSkipEntry, 0x0800);
  std::vector<int32_t> states;
  std::vector<uint32_t> demo_skip;
  on_frame = [&](int n) {
    // Sampled at the start of a frame, so states[k] is the state that frame k + 1 begins with. The
    // press on frame 3 therefore shows first in states[3].
    states.push_back(static_cast<int32_t>(DEMO_SKIP_FLAG.get()));
    demo_skip.push_back(DemoSkip);
    // The skip button is newly pressed on frame 3 (the frame loop copies the pad's word).
    if (n == 3) mem_write16(kPad + 4, 0x0800);
    if (n == 4) mem_write16(kPad + 4, 0);
    // The screen filter counts the transition down by one per frame.
    const uint32_t count = mem_read32(DemoFilterChangeWork.addr() + 4);
    // XcmdScreenFilter is a double here and counts nothing down, so the test does it; otherwise
    // the fade would never finish. The check for 0 keeps the unsigned count from wrapping.
    if (count > 0) mem_write32(DemoFilterChangeWork.addr() + 4, count - 1);
    if (n == 25) events.erase(158);  // the scene ends
  };
  doubles.stub("gaPadRead", 0);
  run();
  // Frames 1-3 idle (the press is read in frame 3), 4 the fade-out start, 5-14 the fade,
  // four frames of waiting, one to start the fast-forward.
  EXPECT_EQ(states[2], 0);
  EXPECT_EQ(states[3], 2);
  EXPECT_EQ(states[4], 3);
  // State 10 is the fast-forward. Its first frame must follow state 5 and must already see
  // DemoSkip at 1.
  const int fast = static_cast<int>(std::find(states.begin(), states.end(), 10) - states.begin());
  EXPECT_EQ(states[fast - 1], 5);
  EXPECT_EQ(demo_skip[fast], 1u);
  EXPECT_EQ(std::count(states.begin(), states.end(), 4), 4);
  EXPECT_EQ(count(doubles.calls(), "ssTrigScreenBlurEnd"), 1);
  // After the scene: the fade back in and the return to idle.
  EXPECT_EQ(states.back(), 0);
  EXPECT_EQ(DemoSkip.get(), 0u);
  EXPECT_EQ(events.count(175), 0u);
  EXPECT_EQ(pause_reservation.get(), 0u);
  EXPECT_EQ(mem_read16(DemoFilterChangeWork.addr()), 0u);
}

TEST_F(MainLoopTest, AGameEndsByResetAndTheNextStartsAfterTheTeardown) {
  max_games = 2;
  max_frames = 100;
  SkipMain = 0;
  gGlobalBankArea = 0x01200000;
  on_frame = [](int n) {
    if (n == 3 || n == 5) fReset = 1;
  };
  // The double clears fReset as part of the teardown. Left set, it would end the second game after
  // its first frame, and the frame count of 5 would not come out.
  doubles.stub("system_end", [](Ctx*, test::RecordedCall&) { fReset = 0; });
  run();
  std::vector<std::string> tail;
  bool after = false;
  // Collects the first teardown only, from FSMltLoadEndWaitAll up to the system_init of the next
  // game. The second teardown repeats the sequence and is not compared.
  for (const auto& c : doubles.calls()) {
    if (c.name == "FSMltLoadEndWaitAll") after = true;
    if (after && c.name == "system_init") break;
    if (after) tail.push_back(c.name);
  }
  EXPECT_EQ(tail, (std::vector<std::string>{"FSMltLoadEndWaitAll", "CharacterAllFree", "SceneEndBank", "system_end",
                                            "QelAllocInit", "QelAllocInit", "QelAllocInit"}));
  EXPECT_EQ(frames, 5);  // three frames of the first game, two of the second
  EXPECT_EQ(games, 3);  // the third system_init stopped the test
  const auto heaps = doubles.calls_of("QelAllocInit");
  EXPECT_EQ(heaps[0].a[0], kHeapJunc);
  EXPECT_EQ(heaps[2].a[1], 0x01200000u);
  EXPECT_EQ(doubles.calls_of("SceneEndBank").at(0).a[1], 86u);
  EXPECT_EQ(main_rtn_id.get(), 0u);
}

TEST_F(MainLoopTest, CountersAndTheInjectedButton) {
  max_frames = 4;
  SkipMain = 0;
  // Starts one below the limit, so the first frame reaches it and the other three must leave it
  // there.
  progress_time = kProgressTimeMax - 1;
  AA_UidCount = 0xFFFFFFF0;
  CntDrawnOut = 1;
  mem_write16(kKeyMapInjectEntry, 0x4000);
  doubles.stub("strcmp", 0);  // the first bank is the named one
  std::vector<uint32_t> trg;
  on_frame = [&](int) { trg.push_back(mem_read32(kPadTrgButton)); };
  run();
  EXPECT_EQ(progress_time.get(), kProgressTimeMax);
  // The first sample is left out because it is taken at the start of frame 1, before the loop has
  // injected anything.
  EXPECT_EQ((std::vector<uint32_t>{trg[1], trg[2], trg[3]}), (std::vector<uint32_t>{0x4000, 0x4000, 0x4000}));
  EXPECT_EQ(AA_UidCount.get(), 16u * 4);  // 0xFFFFFFF0 + 16 wraps to 0, which becomes 16
  // The button alternates only through bit 8 of the previous word; 0x4000 has none.
  const auto cmp = doubles.calls_of("strcmp").at(0);
  EXPECT_EQ(cmp.a[0], 0x01933078u);
  // This is kBankInfoTable + 8, so the name that is compared lies 8 bytes into the bank's row.
  EXPECT_EQ(cmp.a[1], 0x01AEA368u);
}

// The delay of 1 uses up frame 1, where the player's resumption must not happen yet. Frame 2 makes
// it, and clears both the flag and the pause reservation.
TEST_F(MainLoopTest, ATimeStopWaitsItsFramesFirst) {
  max_frames = 2;
  SkipMain = 0;
  time_stop_fream = 1;
  time_stop_flag = 1;
  pause_reservation = 1;
  run();
  EXPECT_EQ(count(frame_calls(1), "PlayerControlUpdate"), 0);
  EXPECT_EQ(time_stop_flag.get(), 0u);  // made on frame 2
  EXPECT_EQ(pause_reservation.get(), 0u);
}

// Used as it stands, a count of 0 would keep the walk on row 4 for good, and -1 would send it back
// from row 5 to row 4. Both must count as one row, so banks 4 and 5 are visited once each.
TEST_F(MainLoopTest, ADamagedRowCountAdvancesTheShadowWalkByOneRow) {
  SkipMain = 0;
  for (uint32_t b : {4u, 5u}) {
    mem_write32(kBankInfoTable + b * kBankInfoRowBytes + 0, 1);
    mem_write32(kBankInfoTable + b * kBankInfoRowBytes + 4, b == 4 ? 0 : 0xFFFFFFFF);  // 0 and -1 rows
    mem_write32(kBankInfoTable + b * kBankInfoRowBytes + 24, 1);
    mem_write32(kBankInfoTable + b * kBankInfoRowBytes + 32, 1);
  }
  run();
  std::vector<uint32_t> banks;
  for (const auto& c : doubles.calls_of("asShadowPolygonPositions")) banks.push_back(c.a[0]);
  EXPECT_EQ(banks, (std::vector<uint32_t>{4, 5}));
}

class ControllerMainTest : public test::GuestMemoryTest {
 protected:
  Ctx ctx;
  test::GameDoubles doubles;
};

// Each case gives the flags, the calls expected in order, the arguments of the key-enable calls
// and the two words left behind. With SkipMain or DemoSkip set, ControllerMain does nothing at
// all. With a stop value of 8 and mode 1, camera_main is not called and CharStopFlag becomes 1.
TEST_F(ControllerMainTest, InputMetersAndCameraByTheFlags) {
  struct Case {
    uint32_t skip, demo, panic, stop, mode;
    std::vector<std::string> calls;
    std::vector<uint32_t> enables;
    uint32_t char_stop, mode_after;
  };
  const std::vector<Case> cases = {
      {1, 0, 0, 0, 0, {}, {}, 5, 0},
      {0, 1, 0, 0, 0, {}, {}, 5, 0},
      {0, 0, 0, 0, 0, {"asSetCharacterKeyEnable", "ControllerClatteringUpdate", "camera_main"}, {1}, 0, 0},
      {0, 0, 1, 1, 0,
       {"asSetCharacterKeyEnable", "asSetCharacterKeyEnable", "ControllerClatteringUpdate", "asSetCharacterKeyEnable",
        "camera_main"},
       {1, 0, 0}, 0, 2},
      {0, 0, 0, 8, 1, {"asSetCharacterKeyEnable", "ControllerClatteringUpdate"}, {1}, 1, 1},
  };
  for (const Case& c : cases) {
    // Fresh memory for each case keeps the flags and results of the one before from leaking in. It
    // has to come before the flags are written, or it would wipe them.
    guest_memory_init();
    doubles.clear_calls();
    for (const char* n : {"asSetCharacterKeyEnable", "ControllerClatteringUpdate", "camera_main"}) doubles.stub(n, 0);
    SkipMain = c.skip;
    DemoSkip = c.demo;
    PlayerPanicMode = c.panic;
    TrgCharStopFlag = c.stop;
    controller_mode = c.mode;
    // None of the cases that write CharStopFlag leaves a 5, so a 5 afterwards shows that it was
    // not touched.
    CharStopFlag = 5;
    call_game(&ctx, ControllerMain);
    std::vector<std::string> names;
    std::vector<uint32_t> enables;
    for (const auto& call : doubles.calls()) {
      names.push_back(call.name);
      if (call.name == "asSetCharacterKeyEnable") enables.push_back(call.a[0]);
      if (call.name == "camera_main") {
        EXPECT_EQ(call.a[0], kPad);
        EXPECT_EQ(call.a[1], 4u);
      }
    }
    EXPECT_EQ(names, c.calls);
    EXPECT_EQ(enables, c.enables);
    EXPECT_EQ(CharStopFlag.get(), c.char_stop);
    EXPECT_EQ(controller_mode.get(), c.mode_after);
  }
}

}  // namespace
}  // namespace gm3::game
