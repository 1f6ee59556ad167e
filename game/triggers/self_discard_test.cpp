/*
 * Runs the self-discarding scene load in guest memory, with the scene, camera, load and print
 * calls replaced by stubs that each log a line of text. A test files a request with file(), then
 * steps it with update() or frames(), one call per frame, and checks the logged lines, state
 * bytes, event flag 74 and SkipMain. The FSMltLoadEnd stub answers from the loaded map, so the
 * test decides when a load ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/triggers/banks.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Lines = std::vector<std::string>;

// Repeats the addresses that self_discard.cpp keeps in its unnamed namespace, so a change there
// needs the same change here.
constexpr GuestAddr kRequests = 0x01942580, kSkipMain = 0x01942B20;
constexpr GuestAddr kNewName = 0x00180000, kParts = 0x00400000;
constexpr int32_t kOld = 8;

std::string text(GuestAddr at) {
  std::string s;
  for (uint32_t i = 0; i < 32; ++i) {
    const char c = static_cast<char>(mem_read8(at + i));
    if (c == 0) break;
    s += c;
  }
  return s;
}
std::string num(uint32_t v) { return std::to_string(static_cast<int32_t>(v)); }
// Texts in guest memory show as text, other words as numbers.
std::string arg(uint32_t v) {
  // The ranges cover the new scene's name, the five request records (5 x 192 = 0x3C0 bytes) and
  // the stack buffer with the old bank's name. A bank row's name lies outside them and shows as a
  // number.
  if ((v >= 0x00180000 && v < 0x00190000) || (v >= 0x01942580 && v < 0x01942940) || (v >= 0x01E00000 && v < 0x01F00000)) {
    return "'" + text(v) + "'";
  }
  return num(v);
}

class TriggerSelfDiscardTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    call_game(&ctx, TriggerGlobalInit);
    // k % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal. This must precede
    // SelfDiscardSceneLoadInit, which copies the unit matrix into each record.
    for (uint32_t k = 0; k < 16; ++k) mem_write_f32(kMatUnit + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
    call_game(&ctx, SelfDiscardSceneLoadInit);
    test::put_guest_string(kNewName, "NEWS");
    auto row = [](uint32_t b, const char* name, int32_t state, int32_t rows) {
      test::put_guest_string(bank_info::row(b) + bank_info::kName, name);
      mem_write32(bank_info::row(b) + bank_info::kState, static_cast<uint32_t>(state));
      mem_write32(bank_info::row(b) + bank_info::kRows, static_cast<uint32_t>(rows));
    };
    // Two rows here against a default of one in file(), so "SceneEndBank 8 2" shows that the count
    // came from the old bank's own row.
    row(kOld, "OLDROOM.BNK", 1, 2);
    row(0, "GLB0.BNK", 1, 1);
    row(40, "FORTY.BNK", 1, 1);
    pModelPartsHeader.set(kOld, kParts);
    mem_write16(kParts + model_parts::kPartCount, 4);
    auto record_call = [this](const char* name, int args, std::function<uint32_t(Ctx*)> result = nullptr) {
      const std::string shown = name;
      doubles.stub(name, [this, shown, args, result](Ctx* c, test::RecordedCall&) {
        std::string s = shown;
        static constexpr int kRegs[5] = {kA0, kA1, kA2, kA3, kT0};
        for (int i = 0; i < args; ++i) s += " " + arg(c->r32(kRegs[i]));
        lines.push_back(s);
        if (result) c->set_v0(result(c));
      });
    };
    record_call("TrgSceneDraw", 5, [this](Ctx*) {
      // Read during the call, so it shows the place key that was set before the draw.
      drawn_with.push_back(mem_read64(0x019424E0));
      return 0u;
    });
    record_call("SceneEndBank", 2, [](Ctx*) {
      // Overwrites four 896-byte part records after the 64-byte header, so a placement read from
      // the part only now, instead of at filing, would fail the join test.
      for (uint32_t i = 0; i < 4 * 896; i += 4) mem_write32(kParts + 64 + i, 0xDEADDEAD);  // the old bank's memory is gone
      return 0u;
    });
    doubles.stub("GetRoomName_file", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("GetRoomName_file " + arg(c->a0()));
      // The high half is non-zero and the low byte is the name's first letter, so the
      // SceneDoorFlagClear line shows that all 64 bits are passed on and which name was used.
      c->set_r64(kV0, 0x1234567800000000ull | mem_read8(c->a0()));
    });
    doubles.stub("SceneDoorFlagClear", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("SceneDoorFlagClear " + std::to_string(c->r64(kA0)));
    });
    record_call("camera_destroy", 2);
    record_call("TrgSceneLoad", 3, [this](Ctx*) { return handle++; });
    record_call("TrgGLBLSceneLoad", 3, [this](Ctx*) { return handle++; });
    record_call("TrgGLBLSceneDraw", 3);
    // A handle missing from the map gives -1, which keeps the record waiting in state 2.
    record_call("FSMltLoadEnd", 1, [this](Ctx* c) { return loaded.count(c->s32(kA0)) ? loaded[c->s32(kA0)] : 0xFFFFFFFFu; });
    record_call("WarpObjectUpdate", 0);
    record_call("printf", 2);
  }
  void file(int32_t bank, uint32_t draw, int32_t mode, int32_t part, uint32_t discard, int32_t rows = 1) {
    ctx.set_a0(kNewName);
    ctx.set_a1(static_cast<uint32_t>(bank));
    ctx.set_a2(static_cast<uint32_t>(rows));
    ctx.set_a3(draw);
    ctx.set_r32(kT0, static_cast<uint32_t>(mode));
    ctx.set_r32(kT1, static_cast<uint32_t>(part));
    ctx.set_r32(kT2, discard);
    call_game(&ctx, SelfDiscardSceneLoad);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  bool flag74() {
    call_game_args(&ctx, ssTrigCheckEvent, 74, 1, 0);
    return ctx.v0() != 0;
  }
  static int state(uint32_t k) { return static_cast<int8_t>(mem_read8(kRequests + 192 * k)); }
  Lines update() {
    lines.clear();
    call_game(&ctx, SelfDiscardSceneLoadUpdate);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return lines;
  }
  struct Frame {
    std::vector<int> states;  // of records 0 and 1
    bool flag;
    uint32_t skip_main;
    Lines calls;
  };
  void frames(const std::vector<Frame>& expect) {
    for (size_t f = 0; f < expect.size(); ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      // Set before update(), so this frame's poll of handle 5 already gets 20; any value from 0 up
      // moves the record to state 3.
      if (f == 2) loaded[5] = 20;  // the load ends on the third frame
      const Lines calls = update();
      EXPECT_EQ(calls, expect[f].calls);
      EXPECT_EQ(state(0), expect[f].states[0]);
      EXPECT_EQ(state(1), expect[f].states[1]);
      EXPECT_EQ(flag74(), expect[f].flag);
      EXPECT_EQ(mem_read32(kSkipMain), expect[f].skip_main);
    }
  }
  test::GameDoubles doubles;
  Lines lines;
  std::vector<uint64_t> drawn_with;
  std::map<int32_t, uint32_t> loaded;
  uint32_t handle = 5;
};

// The new load comes last, after the old scene is off and ended. 'OLDR' is OLDROOM.BNK cut to four
// characters, and the last line fits only a request for bank 20 with one row.
const Lines kDiscardOld = {"TrgSceneDraw 0 0 0 'OLDR' 8", "SceneEndBank 8 2", "GetRoomName_file 'OLDR'",
                           "SceneDoorFlagClear " + std::to_string(0x1234567800000000ull | 'O'), "camera_destroy 8 1",
                           "TrgSceneLoad 'NEWS' 20 1"};

TEST_F(TriggerSelfDiscardTest, NoPlacementPartDrawnIntoBank20) {
  file(20, 1, 0, -1, 0x100 | kOld);  // only the low byte names the bank
  EXPECT_EQ(state(0), 0);
  EXPECT_TRUE(flag74());
  Lines draw = {"TrgSceneDraw 1 0 -2 'NEWS' -1", "WarpObjectUpdate"};
  // A request takes four frames here: made ready, discarded and requested, polled, then drawn and
  // freed in one step. SkipMain is still 4 in the idle frame because nothing run here counts it
  // down.
  frames({{{1, -1}, true, 0, {}},
          {{2, -1}, true, 0, kDiscardOld},
          {{3, -1}, true, 0, {"FSMltLoadEnd 5"}},
          {{-1, -1}, false, 4, draw},
          {{-1, -1}, false, 4, {}}});
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(mem_read_f32(kDrawOnPosSetVectorTemp + 4 * k), 0.0f);
  EXPECT_EQ(drawn_with.back(), 0u);
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(mem_read_f32(kDrawOnPosSetMatrixTemp + 4 * k), k % 5 == 0 ? 1.0f : 0.0f);
}

TEST_F(TriggerSelfDiscardTest, JoinModeKeepsTheOldPartsPlacement) {
  const GuestAddr part = kParts + 64 + 896 * 2;
  for (uint32_t k = 0; k < 16; ++k) mem_write_f32(part + model_part::kWorldMatrix + 4 * k, 10.0f + k);
  for (uint32_t k = 0; k < 4; ++k) mem_write_f32(part + model_part::kWorldPos + 4 * k, 100.0f + k);
  mem_write64(part + model_part::kNameKey, 0xABCDEF0123456789ull);
  file(20, 1, 0, 2, kOld);
  // With the map still empty the state goes 1, 2, 2, the third frame only polling. The next update
  // reaches 3 and the one after it draws.
  for (int f = 0; f < 3; ++f) update();  // the old bank ends on the second frame
  loaded[5] = 20;
  update();
  EXPECT_EQ(update(), (Lines{"TrgSceneDraw 1 0 -2 'NEWS' -1", "WarpObjectUpdate"}));
  EXPECT_EQ(drawn_with.back(), 0xABCDEF0123456789ull);
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(mem_read_f32(kDrawOnPosSetMatrixTemp + 4 * k), 10.0f + k) << k;
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(mem_read_f32(kDrawOnPosSetVectorTemp + 4 * k), 100.0f + k) << k;
  // The freed record keeps its matrix and key; its vector's x, y, z are 0 and w stays.
  EXPECT_EQ(mem_read64(kRequests + 128), 0xABCDEF0123456789ull);
  EXPECT_EQ(mem_read_f32(kRequests + 64), 10.0f);
  EXPECT_EQ(mem_read_f32(kRequests + 32), 0.0f);
  EXPECT_EQ(mem_read_f32(kRequests + 44), 103.0f);
}

TEST_F(TriggerSelfDiscardTest, OffsetModeAddsTheOldOrigin) {
  const GuestAddr origin = kParts + 64 + model_part::kOffset, offset = kParts + 64 + 896 * 3 + model_part::kOffset;
  // 16777216 is 2 to the 24th, from where floats step by 2, so adding 1 rounds back to the same
  // value.
  const float o[3] = {1.5f, -2.0f, 16777216.0f}, d[3] = {0.25f, 3.0f, 1.0f};
  for (uint32_t k = 0; k < 3; ++k) {
    mem_write_f32(origin + 4 * k, o[k]);
    mem_write_f32(offset + 4 * k, d[k]);
  }
  // Any non-zero mode adds part 0's offset to the chosen part's. The sum is made while filing, so
  // no update is needed before the checks.
  file(20, 1, 5, 3, kOld);
  EXPECT_EQ(mem_read_f32(kRequests + 32), 1.75f);
  EXPECT_EQ(mem_read_f32(kRequests + 36), 1.0f);
  EXPECT_EQ(mem_read_f32(kRequests + 40), 16777216.0f);  // single precision
  EXPECT_EQ(mem_read64(kRequests + 128), 0u);
  EXPECT_EQ(mem_read_f32(kRequests + 64), 1.0f);
}

TEST_F(TriggerSelfDiscardTest, LoadedOnlyWhenNotAskedToDraw) {
  mem_write32(kSkipMain, 9);
  mem_write32(bank_info::row(kOld) + bank_info::kDrawn, 0);  // already undrawn: still ended
  file(20, 0, 0, -1, kOld);
  frames({{{1, -1}, true, 9, {}},
          {{2, -1}, true, 9, kDiscardOld},
          {{3, -1}, true, 9, {"FSMltLoadEnd 5"}},
          {{-1, -1}, false, 9, {}}});
}

TEST_F(TriggerSelfDiscardTest, AGlobalBankLeavesTheDiscardBankAlone) {
  // Bank 3 is a global one: the old name comes from row 0, and bank 40 appears in no call although
  // it is passed as the discard bank.
  file(3, 1, 0, -1, 40);
  frames({{{1, -1}, true, 0, {}},
          {{2, -1}, true, 0, {"TrgGLBLSceneDraw 0 'GLB0' 0", "TrgGLBLSceneLoad 'NEWS' 3 1"}},
          {{3, -1}, true, 0, {"FSMltLoadEnd 5"}},
          {{-1, -1}, false, 0, {"TrgGLBLSceneDraw 1 'NEWS' 3", "WarpObjectUpdate"}}});
}

TEST_F(TriggerSelfDiscardTest, TheFirstToFinishClearsTheFlag) {
  file(20, 1, 0, -1, kOld);
  file(21, 1, 0, -1, kOld);
  update();
  update();  // handles 5 and 6
  // Only handle 5 ends, so record 1 keeps polling handle 6 in state 2. Flag 74 is shared by the
  // records, and freeing record 0 clears it.
  loaded[5] = 20;
  update();
  EXPECT_EQ(state(0), 3);
  EXPECT_EQ(state(1), 2);
  update();
  EXPECT_EQ(state(0), -1);
  EXPECT_EQ(state(1), 2);
  EXPECT_FALSE(flag74());
}

TEST_F(TriggerSelfDiscardTest, ASixthRequestIsDropped) {
  for (int k = 0; k < 5; ++k) file(20, 1, 0, -1, kOld);
  // Cleared by hand so that the next check can show that a dropped request returns before
  // registering the flag.
  call_game_args(&ctx, ssTrigRemoveEvent, 74, 1, 0);
  file(21, 1, 0, -1, kOld);
  EXPECT_FALSE(flag74());
  for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(mem_read32(kRequests + 192 * k + 12), 20u);
  // Init frees them all and leaves the flag alone.
  call_game_args(&ctx, ssTrigRegisterEvent, 74, 1, 0);
  call_game(&ctx, SelfDiscardSceneLoadInit);
  for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(state(k), -1);
  EXPECT_TRUE(flag74());
}

TEST_F(TriggerSelfDiscardTest, ALoadingOldRowPrintsTheDiagnostics) {
  mem_write32(bank_info::row(kOld) + bank_info::kState, 0xFFFFFFFF);
  file(20, 1, 0, -1, kOld);
  update();
  const Lines calls = update();
  ASSERT_EQ(calls.size(), 12u);
  const std::string row_name = num(bank_info::row(kOld) + bank_info::kName);
  const Lines expect = {"printf " + num(0x01935040), "printf " + num(0x01935070) + " 8", "printf " + num(0x019350A0) + " -1",
                        "printf " + num(0x019350C0) + " '", "printf " + num(0x019350E0) + " " + row_name,
                        "printf " + num(0x01935040)};
  // Compares only the start of each line: the first and last printf pass just a format, yet the
  // stub logs whatever a1 holds as well.
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(calls[k].substr(0, expect[k].size()), expect[k]) << k;
  EXPECT_NE(calls[3].find("'OLDR'"), std::string::npos);
  EXPECT_EQ(Lines(calls.begin() + 6, calls.end()), kDiscardOld);
}

TEST_F(TriggerSelfDiscardTest, ARefusedLoadEndsTheRequest) {
  test::LogCapture log;
  handle = 0xFFFFFFFF;
  file(20, 1, 0, -1, kOld);
  update();
  update();
  EXPECT_EQ(state(0), 2);
  // The second update stored the handle -1 and still moved to state 2. This third one sees it and
  // frees the record before FSMltLoadEnd is reached, so no line is logged.
  EXPECT_TRUE(update().empty());
  EXPECT_EQ(state(0), -1);
  EXPECT_FALSE(flag74());
  EXPECT_EQ(log.count("was refused"), 1);
}

}  // namespace
}  // namespace gm3::game
