/*
 * Runs single action commands through the list interpreter and compares the engine calls they make
 * with expected ones. Each case pairs the command's bytes with the calls it should cause; check()
 * writes the bytes to a list, runs it, and compares callee names, registers, floats, stack slots
 * and the final cursor. One test walks a table of simple opcodes, while the others cover commands
 * whose calls depend on bank or character state. That state is set in guest memory before the run
 * and persists between checks of the same test, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/act_list.h"

namespace gm3::game {
namespace {

using test::ActBytes;
namespace rec = test::act_rec;

// Mirrors the sign widening the commands apply to 32-bit arguments: R(-1) is 64 one bits. Plain
// literals in the cases stand for values whose upper half must be zero.
constexpr uint64_t R(int64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }
constexpr GuestAddr kTable = 0x00200000;
// The 2 skips the opcode, so this is where the first operand lies. A command that begins with a
// text should pass exactly this address.
constexpr GuestAddr kFirstOperand = test::ActListTest::kSection + test::ActListTest::kStart + 2;

// Only what is listed gets compared: registers beyond the end of regs, floats left empty and
// further stack slots are not checked.
struct Expect {
  std::string callee;
  std::vector<uint64_t> regs;  // a0, a1, ... as whole registers
  std::optional<float> f12 = std::nullopt, f13 = std::nullopt;
  std::vector<int64_t> stack = {};  // sp+0, sp+8, ...
};
// An empty calls list is a check of its own: the command must make no engine call yet still
// consume its operands.
struct OpCase {
  const char* name;
  ActBytes command;
  std::vector<Expect> calls;
};

class ActOpcodeTest : public test::ActListTest {
 protected:
  void SetUp() override {
    ActListTest::SetUp();
    // Gives the interpreter's bank a known table address, so commands that pass the bank's table
    // can be told from those that pass 0.
    All_table_TBL.set(kBank, kTable);
  }
  // Runs the command followed by 0xFFFE and checks the calls it made and the cursor.
  void check(const OpCase& c) {
    SCOPED_TRACE(c.name);
    // Several cases run within one test, so the calls of the previous one have to go first.
    doubles.clear_calls();
    for (const Expect& e : c.calls) record(e.callee);
    // Appends to a copy, which keeps c.command at its own length for the cursor check below.
    write_list(ActBytes{c.command}.op(0xFFFE));
    start();
    EXPECT_EQ(run(), 1u);
    // Shows that the operands were consumed to the byte. Opcode 1 with a word and two bytes is 6
    // bytes long, and reading 0xFFFE adds 2, so the cursor must be 8.
    EXPECT_EQ(cursor(), c.command.size() + 2);
    std::vector<test::RecordedCall> calls;
    for (const auto& call : doubles.calls()) {
      // The name hash is a side call of the camera commands. It is left out here so that cases
      // list only the main calls; the camera test counts hashes with its own stub.
      if (call.name != "ahGetHash") calls.push_back(call);
    }
    // Has to be an ASSERT: the loop below indexes c.calls by the recorded calls, and a surplus
    // call would run past its end.
    ASSERT_EQ(calls.size(), c.calls.size());
    for (size_t k = 0; k < calls.size(); ++k) {
      const Expect& e = c.calls[k];
      SCOPED_TRACE(e.callee);
      EXPECT_EQ(calls[k].name, e.callee);
      // Compares all 64 bits, so an argument widened without its sign, or a key cut to 32 bits,
      // fails here.
      for (size_t r = 0; r < e.regs.size(); ++r) EXPECT_EQ(calls[k].extra[rec::kRegs + r], e.regs[r]) << "register " << r;
      if (e.f12) {
        EXPECT_EQ(bits_float(static_cast<uint32_t>(calls[k].extra[rec::kF12])), *e.f12);
      }
      if (e.f13) {
        EXPECT_EQ(bits_float(static_cast<uint32_t>(calls[k].extra[rec::kF13])), *e.f13);
      }
      for (size_t s = 0; s < e.stack.size(); ++s) {
        // Negative expectations turn into 64-bit patterns, matching slots that are written widened
        // by sign.
        EXPECT_EQ(calls[k].extra[rec::kStack + s], static_cast<uint64_t>(e.stack[s])) << "stack slot " << s;
      }
    }
  }
  void set_name(uint32_t bank, const char* name) {
    // The added 1 copies the terminating zero as well, so a shorter name ends where it should.
    guest_write_bytes(bank_info::row(bank) + bank_info::kName, name, std::strlen(name) + 1);
  }
};

ActBytes op(uint16_t x) { return ActBytes{}.op(x); }

TEST_F(ActOpcodeTest, EngineOpcodesPassTheirOperandsConverted) {
  // Every byte differs and the top bit is set, so a key that is cut, reordered or widened from 32
  // bits won't compare equal.
  const uint64_t key = 0x8877665544332211ull;
  const GuestAddr name = kFirstOperand;
  constexpr uint64_t B = kBank;
  // The case for 1502 with w 3 expects this 12 as its target, which sets it apart from both the
  // character number and the interpreter's bank.
  mem_write16(character::record(3) + character::kShapeBank, 12);
  // Operands at or above 0x80 and 0x8000 are there to tell signed reads from unsigned ones: in the
  // case for 500 the same byte 0x80 is expected as -128 in one place and as 0x80 in another.
  const std::vector<OpCase> cases = {
      {"1: mode 0 cut to 8 bits", op(1).w(0x8102).b(0).b(5), {{"ssTrigSetEnable", {0x8102, 255, 5, B}}}},
      {"1: mode 2", op(1).w(7).b(2).b(0), {{"ssTrigSetEnable", {7, 1, 0, B}}}},
      {"2: warp, key whole", op(2).text("ROOM").b(0).w(3).q(key), {{"WarpObject", {name, R(-1), 3, key, B}}}},
      {"3", op(3).b(0x80), {{"PlayerControlUpdate", {0x7F}}}},
      {"4: 0 gives -1", op(4).b(0), {{"MonsterAIUpdate", {R(-1)}}}},
      {"6", op(6).b(2), {{"ssMenuUpdate", {1}}}},
      {"100", op(100).w(0x8001).b(0x80), {{"SSActPlaySound", {B, 0x8001, 0x80}}}},
      {"101", op(101).w(4), {{"SSActStopSound", {B, 4}}}},
      {"102", op(102).text("sound.bd", 13).w(9), {{"SSActLoadBankSE", {name, 9, 1}}}},
      {"103", op(103).w(4).b(5).b(6), {{"SSActVolume", {B, 4, 5, 6}}}},
      {"200: mode 1 removes", op(200).b(1).w(300).b(1), {{"ssTrigRemoveEvent", {300, 1, B}}}},
      {"200: mode 0 registers", op(200).b(0).w(300).b(0), {{"ssTrigRegisterEvent", {300, 0, B}}}},
      {"900", op(900).w(12).d(0xFFFFFFFB).b(1), {{"ssTrigSetVariable", {12, R(-5), 1, B}}}},
      {"300", op(300).w(1).w(2).w(0x8003).w(4).w(5).b(6), {{"CamChangeZELCAM_S", {1, 2, 0x8003, 4, 5, 6}}}},
      {"302: 90 degrees, time 100", op(302).w(100).b(90), {{"CamChangeFOV_S", {30}, 16384.0f}}},
      {"302: 180 degrees, time 3", op(302).w(3).b(180), {{"CamChangeFOV_S", {0}, -32768.0f}}},
      {"303", op(303).b(4), {{"CamSetNowDOFLevel", {4}}}},
      {"500: (s8) where marked", op(500).q(key).w(6).b(0x80).b(1).b(0xFF).b(0x80).b(2),
       {{"asSceneAnimationStop_S", {key, kTable, 6, R(-128), 1, R(-1), 0x80, 2}}}},
      {"503: mode 0 gives -1", op(503).w(2).b(0).b(1).w(0x8000), {{"tnTrigTexFileSetPage", {2, R(-1), 1, 0x8000, B}}}},
      {"504", op(504).w(2).b(3), {{"tnTrigTexFileSetNext", {2, 2, B}}}},
      {"800: rows (s16)", op(800).text("ab01").w(40).w(0xFFFF), {{"TrgSceneLoad", {name, 40, R(-1)}}}},
      {"801: second byte dropped", op(801).text("ab01").b(0).b(77).w(0x8000).w(40),
       {{"TrgSceneDraw", {R(-1), B, R(-32768), name, 40}}}},
      {"802", op(802).text("ab01").w(40).w(2).b(0).b(2).w(0xFFFF),
       {{"SelfDiscardSceneLoad", {name, 40, 2, R(-1), 1, R(-1), B}}}},
      {"1201", op(1201).w(3).b(2), {{"ssTrigCancelActor", {3, 2, B}}}},
      {"1400", op(1400).w(5).w(6), {{"ssTrigParticleStart", {5, B, 6}}}},
      {"1401: mode 0 stops", op(1401).b(0).w(5), {{"ssTrigParticleStop", {5, B}}}},
      {"1401: mode 2 all off", op(1401).b(2).w(5), {{"ssTrigParticleAllOffImmediately", {5, B}}}},
      {"1402", op(1402).w(8).b(1).b(2).b(3), {{"ssPartMotionBlurStart", {8, 1, B, 2, 3}}}},
      {"1403", op(1403).w(8), {{"ssPartMotionBlurEnd", {8, B}}}},
      {"1404", op(1404).b(7), {{"ssTrigScreenBlurStart", {7}}}},
      {"1405", op(1405), {{"ssTrigScreenBlurEnd", {}}}},
      {"1406", op(1406).b(7).w(300), {{"ssTrigHazyScreenStart", {7, 300}}}},
      {"1407", op(1407), {{"ssTrigHazyScreenEnd", {}}}},
      {"1408: four on the stack", op(1408).w(1).w(2).w(3).w(4).b(5).b(6).b(7).b(8).b(9).w(10).b(11),
       {{"ssTrigWaveStart", {1, 2, 3, 4, 5, 6, 7, 8}, std::nullopt, std::nullopt, {9, 10, kBank, 11}}}},
      {"1409", op(1409), {{"ssTrigWaveEnd", {}}}},
      {"1410: one on the stack", op(1410).w(1).w(2).w(3).w(4).b(5).b(6).b(7).w(8).b(9),
       {{"ssTrigVaselineStart", {1, 2, 3, 4, 5, 6, 7, 8}, std::nullopt, std::nullopt, {9}}}},
      {"1411", op(1411), {{"ssTrigVaselineEnd", {}}}},
      {"1412", op(1412).b(1).b(2), {{"ssTrigHQDOFStart", {1, 2}}}},
      {"1413", op(1413), {{"ssTrigHQDOFEnd", {}}}},
      {"1414: t as float", op(1414).b(25), {{"tiXFadeOut_Start", {}, 25.0f}}},
      {"1415", op(1415).b(3).b(200), {{"tiSet_CharaTranslucenceON", {3, 200, 1}}}},
      {"1416", op(1416).b(3), {{"tiSet_CharaTranslucenceOFF", {3, 1}}}},
      {"1501: w 255 is the bank", op(1501).b(255), {{"asShadowDrawing_Disable", {B}}}},
      {"1502: w 3 is character 3's shape bank", op(1502).b(3), {{"asShadowDrawing_DetachLightPosition", {12}}}},
      {"1502: w naming no character", op(1502).b(40), {}},
      {"1503", op(1503).b(2), {{"asShadowDrawing_SetTransMode", {2}}}},
      {"1602: the texts by address", op(1602).b(4).b(2).text("mov").text("t").w(7),
       {{"PanicStopMovie", {name + 2}}, {"AA_OpenMovie", {name + 2, name + 6, 7}}}},
      {"1603", op(1603), {{"AA_PlayMovieReady", {}}}},
      {"1700", op(1700).text("c001").b(3).w(50).w(0xFFFE), {{"TrgCharacterShapeLoad", {3, name, 50, R(-2)}}}},
      {"1701", op(1701).text("c001").b(3).w(50).w(2), {{"TrgCharacterBehaviorLoad", {3, name, 50, 2}}}},
      {"1702", op(1702).text("c001").b(3).w(50).b(1).w(0x8000), {{"TrgCharacterShapeSet", {3, name, 50, 1, 0x8000}}}},
      {"1703", op(1703).text("c001").b(3).w(50), {{"TrgCharacterBehaviorSet", {3, name, 50}}}},
      {"1704: on 0 gives -1", op(1704).b(0).b(3), {{"TrgCharacterDraw", {R(-1), 3}}}},
  };
  for (const OpCase& c : cases) check(c);
}

TEST_F(ActOpcodeTest, SceneAnimationStartOnceOrTwice) {
  const uint64_t key1 = 0x8000000000000001ull, key2 = 0x0200000000000002ull;
  constexpr uint32_t kBank2 = 20;
  constexpr GuestAddr kTable2 = 0x00210000;
  All_table_TBL.set(kBank2, kTable2);
  // The five bytes before the last one of the group differ from each other, so a swapped argument
  // shows. 0xFFFFFFF9 is -7 as a 32-bit operand, and speed 25 is expected as 2.5.
  const auto c501 = [&](uint16_t bank2) {
    return op(501).q(key1).d(0xFFFFFFF9).d(9).b(25).w(0x1234).b(0x80).b(1).b(2).b(0xFF).b(0x90).b(0x91).b(3).w(bank2).q(key2);
  };
  // Holds the same values in the order of 502: 0x91, meant for argument 12, comes before 0xFF and
  // 0x90, which belong to 10 and 11.
  const auto c502 = [&](uint16_t bank2) {
    return op(502).q(key1).d(0xFFFFFFF9).b(25).w(0x1234).b(0x80).b(1).b(2).b(0x91).b(0xFF).b(0x90).b(3).w(bank2).q(key2);
  };
  // The stack lists arguments 9 to 13. Here 9 is the signed 0xFF, 10 the fixed 0, and 0x90 is read
  // as -112 while 0x91 stays unsigned.
  const Expect first501{"asSceneAnimationStart", {key1, kTable, R(-7), 9, 0x1234, R(-128), 1, 2}, 2.5f, std::nullopt,
                        {-1, 0, -112, 0x91, 3}};
  Expect second501 = first501;
  // The second call repeats the first except for the key, the table and the fifth argument, which
  // is 0 instead of 0x1234.
  second501.regs[0] = key2;
  second501.regs[1] = kTable2;
  second501.regs[4] = 0;
  // The fixed values have moved: the third argument is -1, and argument 9, the first stack slot,
  // is 0.
  const Expect first502{"asSceneAnimationStart", {key1, kTable, R(-1), R(-7), 0x1234, R(-128), 1, 2}, 2.5f, std::nullopt,
                        {0, -1, -112, 0x91, 3}};
  Expect second502 = first502;
  second502.regs[0] = key2;
  second502.regs[1] = kTable2;
  second502.regs[4] = 0;

  check({"501, bank2 0xFFFF", c501(0xFFFF), {first501}});
  check({"502, bank2 0xFFFF", c502(0xFFFF), {first502}});
  // The bank is named and has a table, but state 0 must still prevent the second call. Raising the
  // state to 1 further down is the only change that brings it about.
  mem_write32(bank_info::row(kBank2) + bank_info::kState, 0);
  check({"501, bank2 not loaded", c501(kBank2), {first501}});
  check({"502, bank2 not loaded", c502(kBank2), {first502}});
  mem_write32(bank_info::row(kBank2) + bank_info::kState, 1);
  check({"501, bank2 loaded", c501(kBank2), {first501, second501}});
  check({"502, bank2 loaded", c502(kBank2), {first502, second502}});
}

TEST_F(ActOpcodeTest, ShadowSetUpTargetsOnceAndCallsFiveTimes) {
  mem_write16(character::record(3) + character::kShapeBank, 12);
  // 0x80 and 0xFE are the signed level and value, expected as -128 and -2. The last two words, 25
  // and 5, are the angle parameters in tenths.
  const auto command = [](uint8_t w) { return op(1500).b(w).w(6).b(0x80).b(0xFE).b(1).w(25).w(5); };
  // Only the target t varies. kTable stays the same for each target, as the light's table comes
  // from the interpreter's bank.
  const auto calls = [](uint64_t t) {
    return std::vector<Expect>{{"asShadowDrawing_AttachLightPosition", {t, kTable, 6}},
                               {"asShadowDrawing_SetShadowLevel", {t, R(-128)}},
                               {"asShadowDrawing_SetShadowValue", {t, R(-2)}},
                               {"asShadowDrawing_SetShadowAngleLock", {t, 1}},
                               {"asShadowDrawing_SetShadowAngleLockParameter", {t}, 2.5f, 0.5f}};
  };
  check({"w 255", command(255), calls(kBank)});
  check({"w 3", command(3), calls(12)});
  // 0xFFFF is read as -1, and a target of -1 doesn't suppress the calls: all five are expected.
  mem_write16(character::record(4) + character::kShapeBank, 0xFFFF);
  check({"w 4 without a shape bank", command(4), calls(R(-1))});
  check({"w naming no character", command(35), {}});
}

TEST_F(ActOpcodeTest, ChangeCameraSetsTheCameraSceneByItsSelector) {
  constexpr uint32_t kOther = 20;
  // Seven letters, so the hash input shows the cut to four. The other bank's name has exactly four
  // and must come through whole.
  set_name(kBank, "ABCDEFG");
  set_name(kOther, "WXYZ");
  set_kind(kOther, 1);
  std::vector<std::string> hashed;
  // Records the text at the time of the call, because the next command reuses the buffer. Each
  // result is numbered, which ties haCameraRoom to one particular hash, and its high bits reveal a
  // result cut to 32 bits.
  doubles.stub("ahGetHash", [&](Ctx* c, test::RecordedCall&) {
    std::string s;
    for (GuestAddr p = c->a0(); mem_read8(p) != 0; ++p) s.push_back(static_cast<char>(mem_read8(p)));
    hashed.push_back(s);
    c->set_v0_64(0x1100000000000000ull + hashed.size());
  });
  // Any value other than kBank will do: the first command must see a change of scene, or it
  // wouldn't hash at all.
  idCameraScene = 3;
  const OpCase by_scene{"selector -1", op(301).w(0xFFFF).b(2).b(3).w(100), {{"CamChange_S", {kBank, 2, 3, 30}}}};
  check(by_scene);
  EXPECT_EQ(hashed, std::vector<std::string>{"ABCD"});
  EXPECT_EQ(idCameraScene.get(), kBank);
  EXPECT_EQ(haCameraRoom.get(), 0x1100000000000001ull);
  check(by_scene);  // the camera is in this bank already
  EXPECT_EQ(hashed.size(), 1u);

  const uint64_t key = 0x8000000000000044ull;
  // The five filler bytes are stepped over unread. If they were not, the key and the operands
  // after it would be wrong.
  const OpCase by_key{"selector 20", op(301).w(kOther).fill(5, 0xEE).q(key).b(4).w(1000),
                      {{"CamChange_Hash_S_Hash", {kOther, key, 4, 300}}}};
  check(by_key);
  check(by_key);  // set again on every run
  EXPECT_EQ(hashed, (std::vector<std::string>{"ABCD", "WXYZ", "WXYZ"}));
  EXPECT_EQ(idCameraScene.get(), static_cast<int32_t>(kOther));
  EXPECT_EQ(haCameraRoom.get(), 0x1100000000000003ull);

  set_kind(kOther, 2);  // not a scene bank: the camera scene stays
  check(by_key);
  set_kind(kOther, 1);
  // With the interpreter's bank no longer of the scene kind, neither form may change the camera
  // scene, even though the selected bank is one again. The camera calls themselves are still
  // expected.
  set_kind(kBank, 0);
  idCameraScene = 3;
  check(by_scene);
  check(by_key);
  // Still the three hashes from before: none of the last three runs computed a key, and the 3 set
  // by hand has survived.
  EXPECT_EQ(hashed.size(), 3u);
  EXPECT_EQ(idCameraScene.get(), 3);
}

}  // namespace
}  // namespace gm3::game
