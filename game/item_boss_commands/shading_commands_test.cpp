/*
 * Runs the fade, edge shading, pendulum and camera reservation commands on guest memory and checks
 * their return values, the fields they write and the engine calls they make. The fixture gives the
 * keyword symbols their texts, and doubles turn an engine call into a line of text. After a
 * command, `lines` is compared with the calls of that command alone. Guest memory carries over
 * between the commands of one test, and the stepping tests build on that.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/item_boss_commands/effect_state.h"
#include "game/item_boss_commands/item_commands_fixture.h"
#include "game/main/game_state.h"
#include "game/main/main_loop.h"
#include "game/main/scene_draw.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

const GuestAddr kXFadeType = XFade_Type.addr();
// Base of a 12-byte block for the camera reservation: a word at +0, halfwords at +4 and +6, and a
// word at +8. The fields must not overlap, as the test reads them back one by one.
constexpr GuestAddr kReserve = 0x00530100;

class ShadingCommandTest : public test::ItemCommandTest {
 protected:
  void SetUp() override {
    ItemCommandTest::SetUp();
    // The commands compare their arguments with the texts behind these symbols, so the texts must
    // be in place before a command runs. The match is exact: "ON" switches on, "on" does not.
    game_texts({{"@1611", "ON"}, {"@1672", "+"}, {"@1673", "-"}, {"@1706", "BLACK"}, {"@1707", "WHITE"},
                {"@1708", "IN"}, {"@1709", "OUT"}, {"@1710", "OUT2"}, {"@1711", "IN2"}});
    add_symbols({{kXFadeType, 1, 0, "XFade_Type"}, {kReserve, 4, 0, "tiReserveBank"}, {kReserve + 4, 2, 0, "tiReserveCamID"},
                 {kReserve + 6, 2, 0, "tiReserveType"}, {kReserve + 8, 4, 0, "tiReserveTime"}});
    // These two need a stub of their own because their length travels in float register f12, while
    // the type is the integer argument in a0.
    doubles.stub("tiFade_Start", [this](Ctx* c, test::RecordedCall&) { fade(c, "tiFade_Start"); });
    doubles.stub("tiXFadeOut_Start2", [this](Ctx* c, test::RecordedCall&) { fade(c, "tiXFadeOut_Start2"); });
  }
  // std::to_string prints a float with six decimals, hence expected lines such as "tiFade_Start 3
  // 1.500000".
  void fade(Ctx* c, const char* name) { lines.push_back(std::string(name) + " " + std::to_string(c->s32(kA0)) + " " + std::to_string(c->f(12))); }
  static GuestAddr chr(uint32_t n) { return character::record(n); }
};

TEST_F(ShadingCommandTest, FadeStartTypeFlagAndLength) {
  struct Case {
    std::vector<std::string> args;
    std::string call;
    int flag;  // 1 set, 0 removed, -1 untouched
  };
  // Variables for the cases with other than three arguments. The index is cut to 16 bits, so
  // "65543" (65536 + 7) reads variable 7 and gives 2 seconds, and "8" gives a length of zero.
  global(7, 2);
  global(8, 0);
  // An unknown colour counts as the first one ("OUT", "xx" gives type 1). An unknown kind gives
  // type 0 whatever the colour and leaves flag 74 alone.
  const Case cases[] = {
      {{"1.5", "OUT", "WHITE"}, "tiFade_Start 3 1.500000", 1},
      {{"2", "OUT2", "BLACK"}, "tiFade_Start 4 2.000000", 1},
      {{"2", "IN2", "BLACK"}, "tiFade_Start 6 2.000000", 0},
      {{"1", "OUT", "xx"}, "tiFade_Start 1 1.000000", 1},
      {{"1", "zz", "WHITE"}, "tiFade_Start 0 1.000000", -1},
      {{"65543", "IN", "WHITE", "1"}, "tiFade_Start 2 2.000000", 0},
      {{"8", "IN2", "WHITE", "1"}, "tiFade_Start 7 0.000000", 0},
      {{"7", "OUT2", "WHITE", "1", "9"}, "tiFade_Start 5 2.000000", 1},
  };
  for (const Case& c : cases) {
    // Starting from both states of the flag tells "untouched" apart from "set" and "removed": with
    // -1 the flag must equal whatever it was before.
    for (bool before : {false, true}) {
      set_event(74, before);
      EXPECT_EQ(command(tiXcmd_FadeStart, c.args), 1u);
      EXPECT_EQ(lines, Lines{c.call}) << c.args[0] << " " << c.args[1] << " " << c.args[2];
      EXPECT_EQ(event(74), c.flag < 0 ? before : c.flag == 1) << c.args[1];
    }
  }
  // The type is cut to a byte: 260 - 256 = 4.
  EXPECT_EQ(command(tiXcmd_XFadeOut2Start, {"0.5", "260"}), 1u);
  EXPECT_EQ(lines, Lines{"tiXFadeOut_Start2 4 0.500000"});
}

// The type decides about the pause before it is zeroed, so clearing it first would leave the pause
// of types 1 and 3 standing. The other three fields are cleared for all types, even for 0.
TEST_F(ShadingCommandTest, CrossFadeBreakReleasesThePauseOfTypesOneAndThree) {
  struct Case {
    uint8_t type;
    uint32_t pause_after;
  };
  for (const Case& c : {Case{3, 0}, Case{1, 0}, Case{2, 1}, Case{0, 1}}) {
    mem_write8(kXFadeType, c.type);
    fXFade = 1;
    EffectBuffer_Use = 1;
    pause_reservation = 1;
    EXPECT_EQ(command(tiXcmd_XFade_Break, {}), 1u);
    EXPECT_EQ(static_cast<uint32_t>(pause_reservation), c.pause_after) << int(c.type);
    EXPECT_EQ(mem_read8(kXFadeType), 0u);
    EXPECT_EQ(fXFade.get(), 0u);
    EXPECT_EQ(EffectBuffer_Use.get(), 0u);
  }
}

TEST_F(ShadingCommandTest, EdgeShadingOnAndOff) {
  record("tiSet_CharaTranslucenceON", 3);
  record("tiSet_CharaTranslucenceOFF", 2);
  mem_write8(chr(3) + character::kEdgeWidth, 9);
  EXPECT_EQ(command(tiXcmd_SetCharacterEdgeShading, {"3", "128", "ON", "300"}), 1u);
  EXPECT_EQ(lines, Lines{"tiSet_CharaTranslucenceON 3 128 2"});
  // The offset is stored as a byte: 300 - 256 = 44. Switching off below does not write it, so the
  // 44 must survive.
  EXPECT_EQ(mem_read8(chr(3) + character::kEdgeWidth), 44u);
  EXPECT_EQ(command(tiXcmd_SetCharacterEdgeShading, {"3", "128", "on", "300"}), 1u);
  EXPECT_EQ(lines, Lines{"tiSet_CharaTranslucenceOFF 3 2"});
  EXPECT_EQ(mem_read8(chr(3) + character::kEdgeWidth), 44u);

  test::LogCapture log;
  // A marker where record 35 would lie: if the range check let the number through, the 9 would
  // become 44.
  mem_write8(chr(35) + character::kEdgeWidth, 9);  // past the records
  EXPECT_EQ(command(tiXcmd_SetCharacterEdgeShading, {"35", "128", "ON", "300"}), 1u);
  EXPECT_EQ(lines, Lines{});
  EXPECT_EQ(mem_read8(chr(35) + character::kEdgeWidth), 9u);
  EXPECT_EQ(log.count("no character 35"), 1);
}

TEST_F(ShadingCommandTest, ChannelStepsStoreInTheFieldsWidth) {
  // Through tiXcmd_CharaEdgeShadeAnim with one channel on: (channel, start, sign, step, target).
  struct Case {
    uint32_t channel;
    int32_t start;
    const char* sign;
    const char* step;
    const char* target;
    int32_t stored;
    uint32_t result;
  };
  // The sum wraps in the field's width before it is compared. 250 + 10 is stored as 4, below 255,
  // so the channel has not arrived; 32760 + 10 is stored as -32766. A step beyond the target is
  // pulled back to it: 80 + 5 = 85 is past 50, so 50 is stored and the result is 1. An unknown
  // sign changes nothing and counts as arrived.
  const Case cases[] = {
      {1, 250, "+", "10", "255", 4, 0},       {1, 80, "+", "5", "50", 50, 1},        {1, 3, "-", "5", "0", 254, 0},
      {1, 10, "-", "4", "0", 6, 0},           {2, 32760, "+", "10", "32767", -32766, 0},
      {3, -32760, "-", "10", "-32768", 32766, 0}, {3, -100, "-", "50", "-120", -120, 1}, {2, 5, "*", "1", "9", 5, 1},
  };
  // Indexed by channel. The 0 for channel 0 is a filler, since no case uses that channel; its
  // float level is checked separately below.
  const uint32_t offsets[] = {0, character::kEdgeWidth, 1342, 1344};
  for (const Case& c : cases) {
    const GuestAddr field = chr(2) + offsets[c.channel];
    if (c.channel == 1)
      mem_write8(field, static_cast<uint8_t>(c.start));
    else
      mem_write16(field, static_cast<uint16_t>(c.start));
    // One character number plus four groups of selector, sign, step and target make 17 arguments.
    // The "0" left in the other selectors is not the on-word, so those channels stay still.
    std::vector<std::string> args(17, "0");
    args[0] = "2";
    args[1 + 4 * c.channel] = "ON";
    args[2 + 4 * c.channel] = c.sign;
    args[3 + 4 * c.channel] = c.step;
    args[4 + 4 * c.channel] = c.target;
    EXPECT_EQ(command(tiXcmd_CharaEdgeShadeAnim, args), c.result) << c.start << c.sign << c.step;
    const int32_t stored = c.channel == 1 ? mem_read8(field) : static_cast<int16_t>(mem_read16(field));
    EXPECT_EQ(stored, c.stored) << c.start << c.sign << c.step;
  }
  // The level: 0.5 + 0.25 towards 1.0 arrives in the second call.
  const GuestAddr level = chr(2) + character::kTranslucenceOpacity;
  mem_write_f32(level, 0.5f);
  EXPECT_EQ(command(tiXcmd_TranslucenceAlphaAnim, {"2", "+", "0.25", "1.0"}), 0u);
  EXPECT_EQ(mem_read_f32(level), 0.75f);
  EXPECT_EQ(command(tiXcmd_TranslucenceAlphaAnim, {"2", "+", "0.25", "1.0"}), 1u);
  EXPECT_EQ(mem_read_f32(level), 1.0f);
  // Already at the target, the level goes to 1.25 and is set back to 1.0, so further calls keep
  // answering 1.
  EXPECT_EQ(command(tiXcmd_TranslucenceAlphaAnim, {"2", "+", "0.25", "1.0"}), 1u);
  EXPECT_EQ(mem_read_f32(level), 1.0f);
  EXPECT_EQ(command(tiXcmd_TranslucenceAlphaAnim, {"2", "?", "0.25", "0.0"}), 1u);
  EXPECT_EQ(mem_read_f32(level), 1.0f);
  // 1.0 - 0.75 = 0.25 lies below the target 0.5, so the level ends at 0.5 and arrives in one call.
  EXPECT_EQ(command(tiXcmd_TranslucenceAlphaAnim, {"2", "-", "0.75", "0.5"}), 1u);
  EXPECT_EQ(mem_read_f32(level), 0.5f);
}

TEST_F(ShadingCommandTest, EdgeShadeAnimRunsEverySelectedChannelUntilAllArrive) {
  const GuestAddr c = chr(2);
  mem_write_f32(c + character::kTranslucenceOpacity, 0.5f);
  mem_write8(c + character::kEdgeWidth, 10);
  mem_write16(c + 1342, 7);
  mem_write16(c + 1344, static_cast<uint16_t>(-100));
  // Channel 2 is off and must keep its 7 although its sign, step and target are filled in. Channel
  // 3 arrives in the first call: -100 - 50 = -150 is past -120.
  const std::vector<std::string> args = {"2",   "ON", "+", "0.25", "1.0", "ON", "-",  "4",  "0",
                                         "off", "+",  "1", "9",    "ON",  "-",  "50", "-120"};
  struct Step {
    uint32_t result;
    float level;
    uint8_t offset;
  };
  // The offset goes 10, 6, 2 and then wraps to 254, which is above its target 0. That one channel
  // holds the result at 0 although the level and amplitude Y have arrived, and those two are still
  // stepped and set back in each call.
  for (const Step& s : {Step{0, 0.75f, 6}, Step{0, 1.0f, 2}, Step{0, 1.0f, 254}}) {
    EXPECT_EQ(command(tiXcmd_CharaEdgeShadeAnim, args), s.result);
    EXPECT_EQ(mem_read_f32(c + character::kTranslucenceOpacity), s.level);
    EXPECT_EQ(mem_read8(c + character::kEdgeWidth), s.offset);
    EXPECT_EQ(static_cast<int16_t>(mem_read16(c + 1344)), -120);
    EXPECT_EQ(mem_read16(c + 1342), 7u);
  }
  std::vector<std::string> none = args;
  // Arguments 1, 5 and 13 are the selectors of channels 0, 1 and 3; channel 2 is off already. With
  // nothing selected the command finishes at once and leaves the 254 alone.
  for (uint32_t k : {1u, 5u, 13u}) none[k] = "OFF";
  EXPECT_EQ(command(tiXcmd_CharaEdgeShadeAnim, none), 1u);
  EXPECT_EQ(mem_read8(c + character::kEdgeWidth), 254u);

  // The targets are read before any channel, the step only for a known sign.
  std::vector<std::string> order;
  // Both number readers write to one list, so the order between integer and float arguments shows
  // too. The two-byte marks name the argument: "aA" is argument 0, "aE" argument 4.
  doubles.stub("atoi", [&order](Ctx* x, test::RecordedCall&) {
    order.push_back(test::guest_bytes(x->a0(), 2));
    x->set_v0(0);
  });
  doubles.stub("atoff", [&order](Ctx* x, test::RecordedCall&) {
    order.push_back(test::guest_bytes(x->a0(), 2));
    x->set_f(0, 0.0f);
  });
  std::vector<std::string> marked(17);
  for (uint32_t i = 0; i < 17; ++i) marked[i] = "a" + std::string(1, static_cast<char>('A' + i));
  // Channel 0 is on with an unknown sign, so its step "aD" must not be read. Channel 1 has a known
  // sign, so its step "aH" comes last, after the character and the four targets.
  marked[1] = "ON", marked[2] = "?", marked[5] = "ON", marked[6] = "-";
  command(tiXcmd_CharaEdgeShadeAnim, marked);
  EXPECT_EQ(order, (std::vector<std::string>{"aA", "aE", "aI", "aM", "aQ", "aH"}));
}

TEST_F(ShadingCommandTest, PendulumReset) {
  record("tiHurikoReset_On", 3);
  struct Case {
    std::vector<std::string> args;
    Lines calls;
  };
  const Case cases[] = {
      {{"1", "7"}, {"tiHurikoReset_On 7 0 1"}},
      {{"0", "3"}, {"tiHurikoReset_On 9 3 0"}},
      {{"0", "0"}, {"tiHurikoReset_On 9 0 0"}},
      {{"2", "7"}, {}},
      {{"1", "35"}, {}},
  };
  for (const Case& c : cases) {
    // The 9 is the running bank. Mode 0 passes it on with the chain id, while mode 1 passes the
    // character instead and ignores the bank. Mode 2 and character 35 make no call, yet the
    // command still returns 1.
    EXPECT_EQ(command(tiXcmd_HurikoReset, c.args, 9), 1u);
    EXPECT_EQ(lines, c.calls) << c.args[0] << " " << c.args[1];
  }
  for (GuestFn fn : {tiXcmd_LightBeltStart, tiXcmd_LightBeltEnd}) EXPECT_EQ(command(fn, {}), 1u);
}

// Reserving stores the bank and three numbers and sets event 155 without changing the camera;
// executing makes the call and clears the event.
TEST_F(ShadingCommandTest, CameraChangeReservation) {
  record("CamChange_S", 4);
  set_event(155, false);
  EXPECT_EQ(command(tiXcmd_ChangeCam_Reserve, {"40000", "2", "90"}, 12), 1u);
  EXPECT_TRUE(event(155));
  EXPECT_EQ(lines, Lines{});
  EXPECT_EQ(mem_read32(kReserve), 12u);
  // The camera number is kept as a signed halfword: 40000 - 65536 = -25536.
  EXPECT_EQ(static_cast<int16_t>(mem_read16(kReserve + 4)), -25536);
  EXPECT_EQ(mem_read16(kReserve + 6), 2u);
  EXPECT_EQ(mem_read32(kReserve + 8), 90u);
  // Executing does not use up the reservation: a second run makes the same call again, even with
  // event 155 already cleared.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(command(tiXcmd_ChangeCam_Execute, {}), 1u);
    EXPECT_EQ(lines, Lines{"CamChange_S 12 -25536 2 90"});
    EXPECT_FALSE(event(155));
  }
  command(tiXcmd_ChangeCam_Reserve, {"1", "98304", "5"}, 13);
  // A later reservation replaces the earlier one whole, bank included. The type is sign-extended
  // from its halfword, so 65535 reaches the call as -1.
  command(tiXcmd_ChangeCam_Reserve, {"3", "65535", "-6"}, 14);
  command(tiXcmd_ChangeCam_Execute, {});
  EXPECT_EQ(lines, Lines{"CamChange_S 14 3 -1 -6"});
}

}  // namespace
}  // namespace gm3::game
