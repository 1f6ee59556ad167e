/*
 * Runs the inspection, scene map and shade-off commands with argument texts, as a script would,
 * and checks what they leave in guest memory, what they return and which game functions they call.
 * Each fixture first builds the guest data its commands look up (part tables, names, keyword
 * texts, symbol addresses) and replaces game functions with stubs that write chosen results or
 * record the call. A test then sets the state before the command, runs it through command() and
 * compares the state after it. Most tests are tables of cases that reset the changed fields on
 * each pass, so that one case does not feed the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/item_boss_commands/inspection.h"
#include "game/main/game_state.h"
#include "game/main/main_loop.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/angle_tables.h"
#include "tests/support/guest_vectors.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using test::put_vec;
using test::read_vec;
// The last two are free guest addresses that SetUp binds to the symbols trans_add_value and
// DirectToCamera, so the tests read the same words that the commands write.
constexpr GuestAddr kParts = 0x00780000, kTotal = 0x00500000, kDirection = 0x00500010;
GuestAddr part(uint32_t n) { return model_parts::record(kParts, n); }
float total() { return mem_read_f32(kTotal); }

// Part 1 is the part that moves and part 2 the one that turns. In a part record, +2 is the type,
// +3 the build flags, +640 the local matrix and +688 (640 + 3 rows of 16 bytes) its translation
// row.
class InspectionTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    // The commands find both values by symbol name, so the addresses must be installed before any
    // command runs.
    install_guest_tables({{kTotal, 4, 0, "trans_add_value"}, {kDirection, 16, 0, "DirectToCamera"}});
    pModelPartsHeader.set(kBank, kParts);
    // Ten parts make 0..9 the valid numbers; the refusal test relies on 10 being the first one
    // past the table.
    mem_write16(kParts + model_parts::kPartCount, 10);
    // With the direction along +z, a move of a changes only z by a: from the 20 set below, a step
    // of 5 gives 25.
    put_vec(kDirection, 0, 0, 1, 1);
    for (uint32_t p : {1u, 2u}) put_vec(part(p) + 688, 0, 0, 20, 1);
  }
  void TearDown() override {
    // The symbol table outlives the fixture object, so it is emptied here to keep these addresses
    // from reaching other tests.
    install_guest_tables({});
    XcmdTest::TearDown();
  }
  // The sticks (angle, strength) and the pad words of the frame.
  void pad(float left_angle, float left_s, float right_angle, float right_s, uint32_t held, uint32_t pressed = 0) {
    mem_write32(kPadCntButton, held);
    mem_write32(kPadTrgButton, pressed);
    // One stub answers for both sticks, since operate asks for stick 0 and then stick 1. The
    // values are captured by copy because the stub runs after pad() has returned.
    doubles.stub("asGetAnalogStickInformation", [=](Ctx* c, test::RecordedCall&) {
      const bool right = (c->a0() & 1) != 0;
      // The dead zone is the second argument, so the pointers for angle and strength arrive as the
      // third and fourth, a2 and a3.
      mem_write_f32(c->a2(), right ? right_angle : left_angle);
      mem_write_f32(c->a3(), right ? right_s : left_s);
    });
  }
  // Rotation builders writing the identity, recorded with their angle; trigonometry exact.
  void rotations() {
    for (const char* name : {"gaSetRotMatrixX", "gaSetRotMatrixY"}) {
      const std::string shown = name;
      doubles.stub(name, [this, shown](Ctx* c, test::RecordedCall&) {
        // The first 14 characters are "gaSetRotMatrix", so substr(14) leaves the axis letter and
        // an entry reads like "X 1274".
        turns.push_back(shown.substr(14) + " " + std::to_string(c->s32(kA1)));
        for (uint32_t r = 0; r < 4; ++r)
          for (uint32_t k = 0; k < 4; ++k) mem_write_f32(c->a0() + 16 * r + 4 * k, r == k ? 1.0f : 0.0f);
      });
    }
    // Angles are 16-bit turns, 65536 to the full circle, and the result goes back in f0, where the
    // command's trig() reads it.
    doubles.stub("ahCos", [](Ctx* c, test::RecordedCall&) {
      c->set_f(0, static_cast<float>(std::cos(c->a0() * 2 * std::numbers::pi / 65536)));
    });
    doubles.stub("ahSin", [](Ctx* c, test::RecordedCall&) {
      c->set_f(0, static_cast<float>(std::sin(c->a0() * 2 * std::numbers::pi / 65536)));
    });
  }
  // Part 1 is passed as A, moved by the right stick, square and triangle; part 2 as B, turned by
  // the left stick and the direction buttons.
  uint32_t operate() { return command(tiXcmd_OperateItem, {"1", "2"}, kBank); }
  std::vector<std::string> turns;
};

// The camera at z 100 and the part at z 20 differ by (0, 0, 80), which normalises to (0, 0, 1); w
// is copied from the camera position. The old distance 42 must be dropped, and the change flag
// stays 0 because starting an inspection moves nothing.
TEST_F(InspectionTest, InitTakesTheDirectionToTheCamera) {
  mem_write_f32(kTotal, 42.0f);
  doubles.stub("asViewMatrix2PosRUF", [](Ctx* c, test::RecordedCall&) { put_vec(c->a1(), 0, 0, 100, 1); });
  mem_write8(part(1) + 3, 0);
  EXPECT_EQ(command(tiXcmd_ItemCheckInit, {"1"}, kBank), 1u);
  EXPECT_EQ(total(), 0.0f);
  EXPECT_EQ(read_vec(kDirection), (std::vector<float>{0, 0, 1, 1}));
  EXPECT_EQ(doubles.calls_of("asViewMatrix2PosRUF")[0].a[0], Cam.addr(0));
  EXPECT_EQ(mem_read8(part(1) + 3), 0u);
  // The camera at the part: the zero direction.
  doubles.stub("asViewMatrix2PosRUF", [](Ctx* c, test::RecordedCall&) { put_vec(c->a1(), 0, 0, 20, 1); });
  EXPECT_EQ(command(tiXcmd_ItemCheckInit, {"1"}, kBank), 1u);
  EXPECT_EQ(read_vec(kDirection, 3), (std::vector<float>{0, 0, 0}));
}

TEST_F(InspectionTest, TransItemWithinTheLimits) {
  struct Case {
    float before, a, after, z;
  };
  // A step that would leave 0..100 sets the total to the limit but does not move the part at all:
  // 95 + 10 = 105 becomes 100 and z stays 20, not 25. Inside the range both change: 50 - 20 = 30
  // and z goes from 20 to 0.
  for (const Case& c : {Case{0, 10, 10, 30}, Case{95, 10, 100, 20}, Case{5, -10, 0, 20}, Case{0, 0, 0, 20},
                        Case{50, -20, 30, 0}}) {
    mem_write_f32(kTotal, c.before);
    put_vec(part(1) + 688, 0, 0, 20, 1);
    mem_write8(part(1) + 3, 2);
    EXPECT_EQ(command(tiXcmd_TransItem, {"1", std::to_string(c.a)}, kBank), 1u);
    EXPECT_EQ(total(), c.after) << c.before << " " << c.a;
    EXPECT_EQ(read_vec(part(1) + 688), (std::vector<float>{0, 0, c.z, 1})) << c.before << " " << c.a;
    // The change request is bit 0 and is added to the flags already there, 2 | 1 = 3, even when
    // the limit stops the move.
    EXPECT_EQ(mem_read8(part(1) + 3), 3u);
  }
}

TEST_F(InspectionTest, PartsOfTypeOneAndUnknownPartsAreRefused) {
  // Type 1 is refused before anything is written, so the total keeps its 7 and the flags stay 0.
  mem_write8(part(1) + 2, 1);
  mem_write_f32(kTotal, 7.0f);
  EXPECT_EQ(command(tiXcmd_ItemCheckInit, {"1"}, kBank), 1u);
  EXPECT_EQ(command(tiXcmd_TransItem, {"1", "5"}, kBank), 1u);
  EXPECT_EQ(total(), 7.0f);
  EXPECT_EQ(mem_read8(part(1) + 3), 0u);
  // A refused B leaves A's flag set.
  pad(0, 0, 0, 0, 0);
  mem_write8(part(1) + 2, 0);
  mem_write8(part(2) + 2, 1);
  // A is marked before B is looked up, so the early return for B comes too late to leave A's flag
  // at 0.
  EXPECT_EQ(operate(), 1u);
  EXPECT_EQ(mem_read8(part(1) + 3), 1u);
  EXPECT_EQ(mem_read8(part(2) + 3), 0u);
  test::LogCapture log;
  EXPECT_EQ(command(tiXcmd_TransItem, {"10", "5"}, kBank), 1u);
  EXPECT_EQ(command(tiXcmd_OperateItem, {"-1", "2"}, kBank), 1u);
  EXPECT_EQ(command(tiXcmd_TransItem, {"1"}, kBank), 1u);  // too few texts
  // Part 10 and part -1 are logged once each. The call with one text returns on its argument
  // count, before the part lookup, and logs nothing.
  EXPECT_EQ(log.count("has no model part"), 2);
  EXPECT_EQ(total(), 7.0f);
}

// The table address is not zero and its count would admit part 1, so only the check that the
// record lies in the game's memory can refuse it. operate stops at A, which gives one log line per
// command.
TEST_F(InspectionTest, APartTableInTheKernelsMemoryHoldsNoPart) {
  constexpr GuestAddr kLow = 0x100;
  pModelPartsHeader.set(kBank, kLow);
  mem_write16(kLow + model_parts::kPartCount, 10);
  pad(0, 0, 0, 0, 0x0010);  // triangle held
  test::LogCapture log;
  EXPECT_EQ(command(tiXcmd_TransItem, {"1", "5"}, kBank), 1u);
  EXPECT_EQ(operate(), 1u);
  EXPECT_EQ(log.count("has no model part"), 2);
  // Flags and z (the translation row + 8) must still be 0: nothing was written through the low
  // table.
  for (uint32_t n : {1u, 2u}) {
    EXPECT_EQ(mem_read8(model_parts::record(kLow, n) + model_part::kBuildFlags), 0u) << n;
    EXPECT_EQ(mem_read_f32(model_parts::record(kLow, n) + 688 + 8), 0.0f) << n;
  }
}

TEST_F(InspectionTest, TurningTheInspectedPart) {
  struct Case {
    const char* what;
    float angle, s;
    uint32_t held;
    std::vector<std::string> turns;
  };
  // Full strength turns 7 degrees: 7 / 360 x 65536 = 1274.3, cut to 1274; half strength gives 637.
  // The angle is split by cosine into X and by sine into Y, and both turns are made even when one
  // is 0. A deflected stick overrides held buttons, and of several buttons only the first in the
  // order right, left, up, down counts.
  const Case cases[] = {
      {"stick up, full", 0, 1.0f, 0, {"X 1274", "Y 0"}},
      {"stick up, half", 0, 0.5f, 0x2000, {"X 637", "Y 0"}},
      {"stick right", 90, 1.0f, 0, {"X 0", "Y 1274"}},
      {"right and up held", 0, 0, 0x2000 | 0x1000, {"Y 1092"}},
      {"left and down held", 0, 0, 0x8000 | 0x4000, {"Y -1092"}},
      {"up", 0, 0, 0x1000, {"X 1092"}},
      {"down", 0, 0, 0x4000, {"X -1092"}},
      {"none", 0, 0, 0, {}},
  };
  rotations();
  for (const Case& c : cases) {
    pad(c.angle, c.s, 0, 0, c.held);
    turns.clear();
    EXPECT_EQ(operate(), 0u) << c.what;
    EXPECT_EQ(turns, c.turns) << c.what;
  }
  // Each turn is one product M = M x R into B's local matrix.
  doubles.stub("gaMulMatrix", 0);
  // The calls of the table above are dropped so that the count of two products belongs to the
  // single operate() below, one for X and one for Y.
  doubles.clear_calls();
  pad(0, 1.0f, 0, 0, 0);
  operate();
  const auto products = doubles.calls_of("gaMulMatrix");
  ASSERT_EQ(products.size(), 2u);
  for (const auto& p : products) {
    EXPECT_EQ(p.a[0], part(2) + 640);
    EXPECT_EQ(p.a[2], part(2) + 640);
  }
}

TEST_F(InspectionTest, MovingTheInspectedPart) {
  struct Case {
    const char* what;
    float total, right_angle, right_s;
    uint32_t held;
    float after, z;
  };
  // Square is handled before triangle. At 3, square gives -2, which is set to 0 and ends the call,
  // so triangle is not applied; at 10 the two cancel out, 10 - 5 + 5. The right stick overrides
  // both buttons and moves a full step of 5 at any strength above 0. Angles up to 90 and from 270
  // bring the part nearer, those between take it away.
  const Case cases[] = {
      {"square and triangle at 3", 3, 0, 0, 0x0080 | 0x0010, 0, 20},
      {"square and triangle at 10", 10, 0, 0, 0x0080 | 0x0010, 10, 20},
      {"triangle", 10, 0, 0, 0x0010, 15, 25},
      {"triangle at 98", 98, 0, 0, 0x0010, 100, 20},
      {"stick at 90", 10, 90, 0.5f, 0x0080, 15, 25},
      {"stick at 270", 10, 270, 1.0f, 0, 15, 25},
      {"stick at 180", 10, 180, 1.0f, 0x0010, 5, 15},
      {"stick at 90.5", 10, 90.5f, 1.0f, 0, 5, 15},
  };
  rotations();
  for (const Case& c : cases) {
    mem_write_f32(kTotal, c.total);
    put_vec(part(1) + 688, 0, 0, 20, 1);
    pad(0, 0, c.right_angle, c.right_s, c.held);
    EXPECT_EQ(operate(), 0u) << c.what;
    EXPECT_EQ(total(), c.after) << c.what;
    EXPECT_EQ(read_vec(part(1) + 688), (std::vector<float>{0, 0, c.z, 1})) << c.what;
  }
  // Cross newly pressed ends the inspection before anything else.
  doubles.clear_calls();
  // Both sticks and triangle are active as well, so an empty call list and an unset flag prove
  // that cross is tested first.
  pad(0, 1.0f, 0, 1.0f, 0x0010, 0x0040);
  mem_write8(part(1) + 3, 0);
  EXPECT_EQ(operate(), 1u);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(mem_read8(part(1) + 3), 0u);
}

// Part 5 of the scene's own table stands for the room on the map: it bears the name "2B01", the
// first four characters of the room's bank name. The room's parts "orgn" and "dirc" give its
// reference point and direction, and parts 6 and 7 are the markers to be placed.
class SceneMapTest : public test::XcmdTest {
 protected:
  static constexpr int32_t kRoom = 40, kScene = 30;
  static constexpr GuestAddr kRoomParts = 0x00740000;
  static constexpr uint32_t kChar = 9;
  void SetUp() override {
    XcmdTest::SetUp();
    test::fill_exact_sincos_table();
    test::fill_exact_acos_table();
    test::stub_acosf(doubles);
    test::put_guest_string(0x01936C88, "orgn");
    test::put_guest_string(0x01936C90, "dirc");
    test::put_guest_string(bank_info_row(kRoom) + kBankName, "2B01ROOM");
    pModelPartsHeader.set(kBank, kParts);
    pModelPartsHeader.set(kRoom, kRoomParts);
    mem_write16(kParts + model_parts::kPartCount, 10);
    mem_write16(kRoomParts + model_parts::kPartCount, 10);
    // The names are hashed from the same guest texts that were put down above, so the keys of
    // parts 2 and 3 match a lookup by those texts.
    name_part(kRoomParts, 2, 0x01936C88);
    name_part(kRoomParts, 3, 0x01936C90);
    test::put_guest_string(0x00510000, "2B01");
    name_part(kParts, 5, 0x00510000);
    put_vec(model_parts::record(kRoomParts, 2) + 240, 100, 0, 100, 1);
    put_vec(model_parts::record(kRoomParts, 3) + 240, 100, 0, 200, 1);
    put_vec(part(5) + 240, 300, 7, 400, 1);
    put_vec(0x0193A960, 0, 0, 1, 0);
    const GuestAddr c = character::record(kChar);
    mem_write16(c + character::kSceneNo, kRoom);
    put_vec(c + character::kPos, 140, 5, 80, 1);
    mem_write32(c + character::kFacing, 0);
    for (uint32_t p : {6u, 7u}) {
      for (uint32_t r = 0; r < 4; ++r) put_vec(part(p) + 128 + 16 * r, r == 0, r == 1, r == 2, r == 3 ? 1.0f : 0.0f);
      // A marker's expected x of 320 holds nothing of this 2, so a result of 322 would show that
      // the initial translation had leaked in.
      mem_write32(part(p) + 128 + 48, float_bits(2.0f));  // an initial translation x of 2
    }
    doubles.stub("tiGetTransRotMatrix", [](Ctx* c, test::RecordedCall&) {
      for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t k = 0; k < 4; ++k) mem_write_f32(c->a0() + 16 * r + 4 * k, r == k ? 1.0f : 0.0f);
    });
    doubles.stub("BuildMatrixTree", 0);
  }
  // Parts are found by a 64-bit hash of their name, so the whole of v0 is stored as the key rather
  // than its low word.
  void name_part(GuestAddr table, uint32_t n, GuestAddr name) {
    call_game_args(&ctx, ahGetHash, name);
    mem_write64(model_parts::record(table, n) + model_part::kNameKey, ctx.r64(kV0));
  }
  static constexpr GuestAddr kParts = 0x00780000;
  static GuestAddr part(uint32_t n) { return model_parts::record(kParts, n); }
  uint32_t place(const std::string& scale = "2.0") {
    return command(tiXcmd_SetMapData, {std::to_string(kChar), "6", "7", scale}, kBank);
  }
};

TEST_F(SceneMapTest, AreaNumberOfTheScene) {
  idCurrentScene = kScene;
  record("ssTrigSetVariable", 4);
  // A recorded line holds index, value, scope and bank, so "17 2 1 20" sets variable 17 to 2 in
  // scope 1. The number after the letter plays no part in the value, and a name with an empty list
  // sets no variable.
  const std::pair<const char*, Lines> cases[] = {
      {"1C07", {"ssTrigSetVariable 17 2 1 20"}}, {"1B07", {}}, {"5A00", {"ssTrigSetVariable 17 3 1 20"}},
      {"0A", {"ssTrigSetVariable 17 0 1 20"}},   {"1A99", {"ssTrigSetVariable 17 1 1 20"}}, {"A1", {}}};
  for (const auto& [name, want] : cases) {
    test::put_guest_string(bank_info_row(kScene) + kBankName, name);
    // 17 + 65536 must reach variable 17, because the index is cut to its low 16 bits.
    EXPECT_EQ(command(tiXcmd_SetSceneID, {std::to_string(17 + 65536)}, kBank), 1u);
    EXPECT_EQ(lines, want) << name;
  }
  test::LogCapture log;
  test::put_guest_string(bank_info_row(kScene) + kBankName, "1C07");
  // The name "1C07" did set a variable above, so the empty list here can only come from the
  // refused index.
  EXPECT_EQ(command(tiXcmd_SetSceneID, {"256"}, kBank), 1u);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(log.count("no global variable 256"), 1);
}

TEST_F(SceneMapTest, MarkersAtTheCharactersPlace) {
  // The character's height must not matter: at 5 and at 500 the markers take y 7 from the map
  // part.
  for (float height : {5.0f, 500.0f}) {
    put_vec(character::record(kChar) + character::kPos, 140, height, 80, 1);
    // The flags are replaced, not added to: 6 becomes 1, where an OR would give 7.
    mem_write8(part(6) + 3, 6);
    EXPECT_EQ(place(), 1u);
    for (uint32_t p : {6u, 7u}) {
      // The character is (40, -20) from the room's reference point in x and z. Divided by the
      // scale 2 and added to the map part at (300, 400), this gives (320, 390).
      EXPECT_EQ(read_vec(part(p) + 688), (std::vector<float>{320, 7, 390, 1})) << p << " " << height;
      EXPECT_EQ(read_vec(part(p) + 640), (std::vector<float>{1, 0, 0, 0})) << p;
      EXPECT_EQ(mem_read8(part(p) + 3), 1u) << p;
    }
  }
  const auto pivots = doubles.calls_of("tiGetTransRotMatrix");
  ASSERT_FALSE(pivots.empty());
  EXPECT_EQ(pivots[0].a[1], part(5) + 240);
  // The calls from the heading's turn down to the matrix tree.
  for (const char* name : {"gaSetRotMatrixY", "gaMulMatrix", "tiGetTransRotMatrix", "gaCopyVectorXYZ"}) record(name, 0);
  record("BuildMatrixTree", 3);
  record("asMakeRotMatrixByQuartanion", 0);
  EXPECT_EQ(place(), 1u);
  EXPECT_EQ(lines, (Lines{"asMakeRotMatrixByQuartanion", "gaSetRotMatrixY", "gaMulMatrix", "tiGetTransRotMatrix",
                          "gaMulMatrix", "gaCopyVectorXYZ", "gaCopyVectorXYZ", "BuildMatrixTree 0 2 0"}));
}

TEST_F(SceneMapTest, MissingNamesPartsAndScale) {
  test::LogCapture log;
  // The nines mark the second marker's place, so the check at the end shows that none of the
  // refused calls wrote to it.
  put_vec(part(7) + 688, 9, 9, 9, 9);
  // Distances are divided by the scale, so 0 is refused.
  EXPECT_EQ(place("0"), 1u);
  EXPECT_EQ(log.count("a map scale of 0"), 1);
  test::put_guest_string(bank_info_row(kRoom) + kBankName, "2C01ROOM");  // no map part of that room
  EXPECT_EQ(place(), 1u);
  EXPECT_EQ(log.count("lacks a reference part"), 1);
  // The last two calls fail on a character number and on part 70 of a table of ten, each with one
  // "nothing done".
  EXPECT_EQ(command(tiXcmd_SetMapData, {"35", "6", "7", "2"}, kBank), 1u);
  EXPECT_EQ(command(tiXcmd_SetMapData, {std::to_string(kChar), "6", "70", "2"}, kBank), 1u);
  EXPECT_EQ(log.count("nothing done"), 2);
  EXPECT_EQ(read_vec(part(7) + 688), (std::vector<float>{9, 9, 9, 9}));
  EXPECT_TRUE(doubles.calls_of("BuildMatrixTree").empty());
}

class ShadeOffTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    test::put_guest_string(0x01936CE0, "ON");
    test::put_guest_string(0x01936CE8, "KEEP");
    test::put_guest_string(0x01936CF0, "OFF");
    set_up_bank_state();
  }
  struct State {
    uint32_t shade, keep;
    int32_t frames, now;
    uint32_t cap;
    float slide;
    uint32_t level;
    bool operator==(const State&) const = default;
  };
  // Reads all seven fields at once, so a case also catches a change to a field it was not meant to
  // touch.
  static State state() {
    return {fShadeOff, fKeepScreen, ShadeOffFrame, nowShadeOffFrame, ShadeOff_CapLevel, ShadeOff_SlidePixel,
            ShadeOff_Level};
  }
};

TEST_F(ShadeOffTest, StartAndStopForms) {
  // The values differ from their indices 4 and 5, so a result shows whether the number was taken
  // as frames or as a variable.
  GlobalVariable.set(4, 45);
  local(5, 66);
  struct Case {
    std::vector<std::string> args;
    uint32_t keep_before;
    State after;
  };
  // For ON the capture level is 9 minus the third text (2 gives 7) and the copies are four times
  // the fifth (3 gives 12). A seventh text makes the frames a variable index and is its scope: 4
  // with 1 reads global 45, 5 with 0 reads local 66. With eight texts the number is literal again.
  // OFF does the same with three texts and with four, and adds 4 to the keep value, 3 becoming 7.
  const Case cases[] = {
      {{"ON", "30", "0", "2.5", "3", "KEEP"}, 6, {1, 1, 30, 30, 9, 2.5f, 12}},
      {{"ON", "30", "2", "1.5", "1", "NOKEEP"}, 0, {1, 0, 30, 30, 7, 1.5f, 4}},
      {{"ON", "4", "1", "1", "2", "KEEP", "1"}, 0, {1, 1, 45, 45, 8, 1.0f, 8}},
      {{"ON", "5", "1", "1", "2", "KEEP", "0"}, 0, {1, 1, 66, 66, 8, 1.0f, 8}},
      {{"ON", "4", "1", "1", "2", "x", "1", "extra"}, 0, {1, 0, 4, 4, 8, 1.0f, 8}},
      {{"OFF", "20"}, 3, {0, 7, 20, 20, 0, 0.0f, 0}},
      {{"OFF", "4", "1"}, 0, {0, 4, 45, 45, 0, 0.0f, 0}},
      {{"OFF", "5", "0", "x"}, 1, {0, 5, 5, 5, 0, 0.0f, 0}},
  };
  for (const Case& c : cases) {
    fShadeOff = 0;
    fKeepScreen = c.keep_before;
    ShadeOffFrame = 0;
    nowShadeOffFrame = 0;
    ShadeOff_CapLevel = 0;
    ShadeOff_SlidePixel = 0.0f;
    ShadeOff_Level = 0;
    EXPECT_EQ(command(tiXcmd_ShadeOff, c.args, kBank), 1u);
    EXPECT_TRUE(state() == c.after) << c.args[0] << " " << c.args.size() << " " << c.args[1];
  }
}

TEST_F(ShadeOffTest, OtherWordsAndShortFormsChangeNothing) {
  // Every field starts at a value other than 0, so a stray clear would show as well as a stray
  // write.
  fShadeOff = 1;
  fKeepScreen = 2;
  ShadeOffFrame = 9;
  nowShadeOffFrame = 8;
  ShadeOff_CapLevel = 5;
  ShadeOff_SlidePixel = 3.0f;
  ShadeOff_Level = 16;
  const State before = state();
  test::LogCapture log;
  // Keywords are compared with case, so "on" is no match, and ON needs at least six texts. The
  // last two forms are well formed but name variables 300 and -1, which do not exist; they are the
  // two logged below.
  const std::vector<std::string> forms[] = {{"on", "1", "1", "1", "1", "KEEP"}, {"ON", "1", "1", "1", "1"},
                                            {"OFF"}, {}, {"ON", "300", "1", "1", "1", "KEEP", "1"},
                                            {"OFF", "-1", "1"}};
  for (const auto& args : forms) {
    EXPECT_EQ(command(tiXcmd_ShadeOff, args, kBank), 1u);
    EXPECT_TRUE(state() == before) << args.size();
  }
  EXPECT_EQ(log.count("no trigger variable"), 2);
}

}  // namespace
}  // namespace gm3::game
