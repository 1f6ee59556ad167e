/*
 * Runs the thrown axe's commands against guest memory: a test writes the records, model parts and
 * hit lists a command reads, runs it from bank 30, then compares memory and the recorded engine
 * calls. The AxeTest cases cover the flight, the parameters and the start and end of a throw.
 * AxeHitTest builds hit lists and keeps the command's result variable in a member that the
 * variable doubles read and write, so one run sees what the previous one left. Cases in one test
 * share that state, so a loop resets what the last case changed or starts again from fresh memory.
 * The tests behind the ELF switch drop the hand-set material outcomes and read them from loaded
 * code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/monster_commands/axe.h"
#include "game/monster_commands/monster_commands.h"
#include "game/panic_arrows/arrows.h"
#include "game/triggers/character.h"
#include "runtime/core/executable.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_vectors.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using test::put_vec;
std::vector<float> vec(GuestAddr at, int n = 4) { return test::read_vec(at, n); }
// Three different banks, so a hit entry that names the wrong one cannot match by chance. The hit
// test skips banks outside the bank table, so all three have to lie inside it.
constexpr int32_t kAxeBank = 30, kThrowerBank = 40, kArrowBank = 20;
constexpr GuestAddr kTexts = 0x00500000;
constexpr GuestAddr kArgv = 0x00510000;
constexpr GuestAddr kAxeParts = 0x00600000;
constexpr GuestAddr kThrowerParts = 0x00640000;
constexpr GuestAddr kHeaders = 0x00680000;  // data headers, 0x100 apart
constexpr GuestAddr kHitData = 0x00690000;  // BankHitData records, 0x1000 apart
constexpr GuestAddr kLists = 0x006A0000;
constexpr GuestAddr kObjects = 0x006B0000;
constexpr GuestAddr kArrows = 0x006C0000;
// Stand as keys of the outcome map: the hit test looks a table word up and does not jump to it, so
// any two different words would serve.
constexpr uint32_t kRebound = 0x01860000, kStop = 0x01860100;

GuestAddr axe_part(uint32_t n) { return model_parts::record(kAxeParts, n); }
float speed() { return mem_read_f32(kAxeInfo + axe::kSpeed); }

// Sets up what the commands need to find the axe's and the thrower's parts. Looping tests call
// SetUp again after guest_memory_init, so it must stay repeatable and write everything a fresh
// memory lacks.
class AxeTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    pModelPartsHeader.set(kAxeBank, kAxeParts);
    pModelPartsHeader.set(kThrowerBank, kThrowerParts);
    mem_write16(character::record(4) + character::kShapeBank, kThrowerBank);
    mem_write8(character::record(4) + character::kSlotNo, 4);
  }
  // The outcome map and its log-once flag are host globals that guest_memory_init does not reach;
  // left filled, they would carry into the next test.
  void TearDown() override { axe::clear_material_outcomes_for_tests(); }

  // Runs a command with these argument texts from the axe's bank.
  void run(GuestFn command, std::vector<std::string> args) {
    // The texts lie end to end, each closed by a zero byte, with one pointer per text in the
    // argument table: for "3" and "1" the pointers are 0x00500000 and 0x00500002.
    GuestAddr at = kTexts;
    for (size_t i = 0; i < args.size(); ++i) {
      mem_write32(kArgv + 4 * static_cast<uint32_t>(i), at);
      for (char ch : args[i]) mem_write8(at++, static_cast<uint8_t>(ch));
      mem_write8(at++, 0);
    }
    // The commands take the argument count, the argument table and the calling bank, in that
    // order; the hit test reads the bank from the third register.
    call_game_args(&ctx, command, static_cast<uint32_t>(args.size()), kArgv, kAxeBank);
    // The return value is 1 whatever happened, so a test has to look for the outcome in memory and
    // in the recorded calls.
    EXPECT_EQ(ctx.v0(), 1u);
  }
  // gaSetRotMatrix* doubles that write the identity and record the angle.
  void stub_rotations(test::GameDoubles& d) {
    // An identity matrix leaves the direction as it was, so a test can check the movement and the
    // requested angles independently of each other.
    for (const char* name : {"gaSetRotMatrixX", "gaSetRotMatrixY", "gaSetRotMatrixZ"})
      d.stub(name, [](Ctx* c, test::RecordedCall&) {
        for (uint32_t r = 0; r < 4; ++r)
          for (uint32_t k = 0; k < 4; ++k) mem_write_f32(c->a0() + 16 * r + 4 * k, r == k ? 1.0f : 0.0f);
      });
  }
  std::vector<uint32_t> angles(const test::GameDoubles& d, const char* name) {
    std::vector<uint32_t> out;
    // The angle is the second argument of the call, and the order of the calls is kept, so a spin
    // and a homing turn can be told apart by position.
    for (const auto& c : d.calls_of(name)) out.push_back(c.a[1]);
    return out;
  }
};

// The drop of one call is (2k + 1) x gravity with k = iTicks / 5 in whole numbers: 4 ticks give k
// 0 and 2.0, 5 give k 1 and 6.0, 10 give k 2 and 10.0. Successive fields therefore add up to
// gravity times a square, as 2 + 6 + 10 = 18 = 2.0 x 9.
TEST_F(AxeTest, PathMovesByFramesOfSpeedAndDropsByTheTickCount) {
  struct Case {
    int32_t ticks;      // gGlobalNextTicksInterval
    int32_t axe_ticks;  // iTicks before the call
    const char* gravity_on;
    float dz, dy;
  };
  const Case cases[] = {
      {10, 0, "0", 30.0f, 0.0f},    // F 2 x speed 15
      {5, 0, "1", 15.0f, -2.0f},    // (2k + 1) x 2.0 with k = 0
      {5, 4, "1", 15.0f, -2.0f},
      {5, 5, "1", 15.0f, -6.0f},
      {5, 10, "1", 15.0f, -10.0f},
      {-5, 10, "1", 0.0f, -10.0f},  // F 0: no move, the drop still applies
  };
  for (const Case& c : cases) {
    // Ticks, part offset and direction from the previous case would spoil the next one, so memory
    // starts afresh and the fixture's own records are written again.
    guest_memory_init();
    SetUp();
    test::GameDoubles d;
    stub_rotations(d);
    gGlobalNextTicksInterval = c.ticks;
    // Deliberately differs from the global interval: the distance must follow
    // gGlobalNextTicksInterval, while iTicks must grow by this 7.
    gNextTicksInterval = 7;
    put_vec(kAxeInfo + axe::kDir, 0.0f, 0.0f, 1.0f, 1.0f);
    mem_write_f32(kAxeInfo + axe::kSpeed, 15.0f);
    mem_write_f32(kAxeInfo + axe::kGravity, 2.0f);
    mem_write32(kAxeInfo + axe::kTicks, static_cast<uint32_t>(c.axe_ticks));
    // The w of 0.5 has to survive: if the step were also added to w, the direction's w of 1.0
    // would turn it into 15.5 in the second case.
    put_vec(axe_part(3) + model_part::kOffset, 1.0f, 100.0f, 50.0f, 0.5f);
    // Spin 0 and homing 0 ask for no turn at all, which is why no Y rotation may be recorded
    // below.
    run(ssXcmd_AXE_SetPath, {"3", c.gravity_on, "0", "0"});
    EXPECT_EQ(vec(axe_part(3) + model_part::kOffset), (std::vector<float>{1.0f, 100.0f + c.dy, 50.0f + c.dz, 0.5f}))
        << c.ticks << " " << c.axe_ticks;
    EXPECT_EQ(mem_read8(axe_part(3) + model_part::kBuildFlags), 3u);
    EXPECT_EQ(mem_read32(kAxeInfo + axe::kTicks), static_cast<uint32_t>(c.axe_ticks + 7));
    EXPECT_TRUE(d.calls_of("gaSetRotMatrixY").empty());
  }
}

TEST_F(AxeTest, SpinAndHomingTurnByTheFrameStep) {
  // ssRadianByO gives vDir's heading first, then the heading towards the player.
  auto radians = [](int32_t yaw) { return (yaw + 0.5) * 6.283185307179586 / 65536.0; };
  struct Case {
    const char* what;
    int32_t yaw_dir, yaw_target;  // d = yaw_dir - yaw_target
    const char* spin;
    int32_t ticks;
    std::vector<uint32_t> turns;
  };
  // The step is the argument x F / 2, so homing by 1000 over 5 ticks turns by at most 500. A
  // smaller difference is closed at once: 300 turns by 300, and 65300, which is -236 as a wrapped
  // angle, by 65300. A larger one takes a full step, 500 for 0x8000 and 65536 - 500 = 65036 for
  // -0x8000. Spin halves the same way, so 1 over 5 ticks is 0 and 1000 over 10 ticks is 1000.
  const Case cases[] = {
      {"d 0x8000", 0x8000, 0, "0", 5, {500}},
      {"d -0x8000", 0, 0x8000, "0", 5, {65036}},
      {"d 0", 0x1234, 0x1234, "0", 5, {0x10000}},
      {"d 300", 300, 0, "0", 5, {300}},
      {"d 65300", 65300, 0, "0", 5, {65300}},
      {"spin 1 with F 1 turns by 0", 300, 0, "1", 5, {0, 300}},
      {"spin 1000 with F 2", 300, 0, "1000", 10, {1000, 300}},
      {"spin -1000 wraps", 300, 0, "-1000", 10, {64536, 300}},
  };
  for (const Case& c : cases) {
    guest_memory_init();
    SetUp();
    test::GameDoubles d;
    stub_rotations(d);
    // Counts the heading requests, as the double answers by order alone: the first gets the
    // direction's yaw, later ones the target's. The checks on the recorded arguments below confirm
    // that order.
    int n = 0;
    d.stub("ssRadianByO", [&](Ctx* x, test::RecordedCall& call) {
      call.extra.push_back(x->a1());
      const double r = radians(n++ == 0 ? c.yaw_dir : c.yaw_target);
      uint64_t bits;
      // The heading is returned as the raw 64 bits of a double in v0, not in a float register.
      std::memcpy(&bits, &r, 8);
      x->set_v0_64(bits);
    });
    gGlobalNextTicksInterval = c.ticks;
    put_vec(kAxeInfo + axe::kDir, 0.0f, 0.0f, 1.0f, 1.0f);
    put_vec(character::record(0) + character::kPos, 0.0f, 0.0f, 100.0f, 1.0f);
    run(ssXcmd_AXE_SetPath, {"3", "0", c.spin, "1000"});
    // A spin is a rotation of its own ahead of the homing one, so the spin cases expect two angles
    // and the others one.
    EXPECT_EQ(angles(d, "gaSetRotMatrixY"), c.turns) << c.what;
    ASSERT_EQ(d.calls_of("ssRadianByO").size(), 2u) << c.what;
    EXPECT_EQ(d.calls_of("ssRadianByO")[0].a[0], kAxeInfo + axe::kDir);
    EXPECT_EQ(d.calls_of("ssRadianByO")[1].extra[0], 1u);
  }
  // F 0: the step is 0, yet the turn cases still apply to d (a whole turn for d 0 is 0x10000).
  guest_memory_init();
  SetUp();
  test::GameDoubles d;
  stub_rotations(d);
  d.stub("ssRadianByO", [&](Ctx* x, test::RecordedCall&) { x->set_v0_64(0); });
  gGlobalNextTicksInterval = -5;
  // Both headings are 0.0 here. Spin 7 times F 0 still builds a rotation by 0, and the homing turn
  // for equal headings comes out as 0x10000.
  run(ssXcmd_AXE_SetPath, {"3", "0", "7", "1000"});
  EXPECT_EQ(angles(d, "gaSetRotMatrixY"), (std::vector<uint32_t>{0, 0x10000}));
}

TEST_F(AxeTest, AStoppedAxeHasHeadingZeroAndKeepsFlying) {
  // A rebound with restitution 0 leaves a zero direction: its heading is NaN radians, taken as 0.
  test::GameDoubles d;
  stub_rotations(d);
  gGlobalNextTicksInterval = 5;
  gNextTicksInterval = 5;
  put_vec(kAxeInfo + axe::kDir, 0.0f, 0.0f, 0.0f, 0.0f);
  mem_write_f32(kAxeInfo + axe::kSpeed, 15.0f);
  mem_write_f32(kAxeInfo + axe::kGravity, 2.0f);
  put_vec(character::record(0) + character::kPos, 0.0f, 0.0f, 0.0f, 1.0f);
  put_vec(axe_part(3) + model_part::kOffset, 1.0f, 100.0f, 50.0f, 1.0f);
  // Speed 15 times a zero direction moves nothing, so only the drop shows in the offset: k is 0
  // and the height goes from 100 to 98.
  run(ssXcmd_AXE_SetPath, {"3", "1", "0", "1000"});
  EXPECT_EQ(angles(d, "gaSetRotMatrixY"), (std::vector<uint32_t>{500}));  // a full homing step
  EXPECT_EQ(vec(axe_part(3) + model_part::kOffset), (std::vector<float>{1.0f, 98.0f, 50.0f, 1.0f}));
}

TEST_F(AxeTest, RealRotationTurnsTheDirectionAsARowVector) {
  // With the real 3D library and an empty sine table entry 0, angle 0 is the identity: the
  // direction (w included) stays bit for bit.
  gGlobalNextTicksInterval = 5;
  put_vec(kAxeInfo + axe::kDir, 0.25f, -0.5f, 0.75f, 1.0f);
  // Spin 1 over 5 ticks halves to angle 0 but still goes through the matrix, and homing 0 keeps
  // any other turn out of the result.
  run(ssXcmd_AXE_SetPath, {"3", "0", "1", "0"});
  EXPECT_EQ(vec(kAxeInfo + axe::kDir), (std::vector<float>{0.25f, -0.5f, 0.75f, 1.0f}));
}

// The yaw is the thrower's facing plus the offset, wrapped to 16 bits when there is an offset:
// 0xF000 + 0x2000 = 0x11000 becomes 0x1000. A negative pitch wraps too, -4096 to 0xF000, and a
// pitch of 0 makes no X rotation.
TEST_F(AxeTest, InitParamTakesTheFacingAndReleasesTheSlots) {
  struct Case {
    uint32_t facing;
    const char* yaw_offset;
    const char* pitch;
    uint32_t yaw;
    std::vector<uint32_t> pitches;
  };
  const Case cases[] = {
      {0x14000, "0", "0", 0x14000, {}},  // offset 0: the facing word unwrapped
      {0x4000, "4096", "0", 0x5000, {}},
      {0xF000, "8192", "-4096", 0x1000, {0xF000}},
      {0x14000, "4096", "0", 0x15000 - 0x10000, {}},
  };
  for (const Case& c : cases) {
    guest_memory_init();
    SetUp();
    test::GameDoubles d;
    stub_rotations(d);
    d.stub("ssTrigSetEnable");
    mem_write32(character::record(4) + character::kFacing, c.facing);
    mem_write32(axe::hit_slot(0) + axe::kHitBank, 12);
    // The high half is set on purpose: the enable call must receive the low 16 bits, 0x8005, while
    // the slot keeps the whole word.
    mem_write32(axe::hit_slot(0) + axe::kHitObjNo, 0xFFFF8005u);
    // Slot 1 stays free between two used ones, so a release that ended at the first free slot
    // would miss this part.
    mem_write32(axe::hit_slot(2) + axe::kHitBank, 13);
    mem_write32(axe::hit_slot(2) + axe::kHitObjNo, 9);
    // Leftovers of an earlier throw, which the command has to clear along with setting the new
    // speed and gravity.
    mem_write32(kAxeInfo + axe::kTicks, 99);
    mem_write32(kAxeInfo + axe::kThrowState, 1);
    run(ssXcmd_AXE_InitParam, {"12.5", "0.25", c.pitch, c.yaw_offset});
    EXPECT_EQ(angles(d, "gaSetRotMatrixY"), std::vector<uint32_t>{c.yaw}) << c.facing << c.yaw_offset;
    EXPECT_EQ(angles(d, "gaSetRotMatrixX"), c.pitches) << c.pitch;
    EXPECT_EQ(vec(kAxeInfo + axe::kDir), (std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f}));  // row 2
    EXPECT_EQ(mem_read32(kAxeInfo + axe::kTicks), 0u);
    EXPECT_EQ(speed(), 12.5f);
    EXPECT_EQ(mem_read_f32(kAxeInfo + axe::kGravity), 0.25f);
    EXPECT_EQ(mem_read32(kAxeInfo + axe::kThrowState), 0u);
    const auto enables = d.calls_of("ssTrigSetEnable");
    ASSERT_EQ(enables.size(), 2u);
    EXPECT_EQ((std::vector<uint32_t>{enables[0].a[0], enables[0].a[1], enables[0].a[2], enables[0].a[3]}),
              (std::vector<uint32_t>{0x8005, 1, 0, 12}));
    EXPECT_EQ(enables[1].a[0], 9u);
    EXPECT_EQ(enables[1].a[3], 13u);
    EXPECT_EQ(mem_read32(axe::hit_slot(0) + axe::kHitBank), 0u);
    // Clearing the bank is enough to free a slot, since bank 0 is what marks it free; the part
    // number may stay behind.
    EXPECT_EQ(mem_read32(axe::hit_slot(0) + axe::kHitObjNo), 0xFFFF8005u);  // kept
  }
}

TEST_F(AxeTest, StartAndEndOfAThrow) {
  const GuestAddr hand = model_parts::record(kThrowerParts, 1);
  // The wanted part is record 1 of two, so the search has to go past record 0 and the count has to
  // include the last one.
  mem_write16(kThrowerParts + model_parts::kPartCount, 2);
  test::GameDoubles d;
  stub_rotations(d);
  // Every name hashes to the same key, so HAND_L further down finds the same part at the same
  // place. The name text is then what decides whether the axe is turned.
  d.stub("ahGetHash", [](Ctx* c, test::RecordedCall&) { c->set_v0_64(0xABCDEF0123ull); });
  d.stub("gaMulMatrix");
  std::set<uint32_t> events{154};
  d.stub("ssTrigCheckEvent", [&](Ctx* c, test::RecordedCall&) { c->set_v0(events.count(c->a0())); });
  d.stub("ssTrigSetVariable");
  d.stub("ssTrigSetEnable");
  mem_write64(hand + model_part::kNameKey, 0xABCDEF0123ull);
  put_vec(hand + model_part::kWorldPos, 4.0f, 5.0f, 6.0f, 1.0f);
  const char* turned = "HAND_R";
  // The loop runs up to and including the length so that the closing zero is copied with the name.
  for (size_t i = 0; i <= std::strlen(turned); ++i) mem_write8(axe::kTurnedStartPartName + static_cast<uint32_t>(i), static_cast<uint8_t>(turned[i]));
  // Wider than 16 bits, to show that the start position passes the facing on without wrapping it.
  mem_write32(character::record(4) + character::kFacing, 0x12345);

  run(ssXcmd_AXE_SetStartPos, {"HAND_R", "2"});
  EXPECT_EQ(vec(axe_part(2) + model_part::kOffset), (std::vector<float>{4.0f, 5.0f, 6.0f, 1.0f}));
  EXPECT_EQ(mem_read8(axe_part(2) + model_part::kBuildFlags), 3u);
  EXPECT_EQ(angles(d, "gaSetRotMatrixY"), std::vector<uint32_t>{0x12345});
  EXPECT_EQ(angles(d, "gaSetRotMatrixZ"), std::vector<uint32_t>{0x4000});
  ASSERT_EQ(d.calls_of("gaMulMatrix").size(), 1u);
  // The operand order matters because rotations do not commute: the product is the facing about Y
  // times the quarter turn about Z, written to the part's local matrix.
  const auto mul = d.calls_of("gaMulMatrix")[0];
  EXPECT_EQ(mul.a[0], axe_part(2) + model_part::kLocalMatrix);
  EXPECT_EQ(mul.a[1], d.calls_of("gaSetRotMatrixY")[0].a[0]);
  EXPECT_EQ(mul.a[2], d.calls_of("gaSetRotMatrixZ")[0].a[0]);
  ASSERT_EQ(d.calls_of("ssTrigSetVariable").size(), 1u);
  // 82 is kVarThrowReleased, set to 1 because event 154, the throw release, is reported as set.
  EXPECT_EQ(d.calls_of("ssTrigSetVariable")[0].a[0], 82u);
  EXPECT_EQ(d.calls_of("ssTrigSetVariable")[0].a[1], 1u);
  EXPECT_EQ(d.calls_of("ssTrigSetVariable")[0].a[2], 1u);
  EXPECT_EQ(mem_read32(kAxeInfo + axe::kThrowState), 1u);

  // Another part name: no turn; event 154 clear: no variable.
  d.clear_calls();
  events.clear();
  run(ssXcmd_AXE_SetStartPos, {"HAND_L", "5"});
  EXPECT_EQ(vec(axe_part(5) + model_part::kOffset), (std::vector<float>{4.0f, 5.0f, 6.0f, 1.0f}));
  EXPECT_TRUE(d.calls_of("gaMulMatrix").empty());
  EXPECT_TRUE(d.calls_of("ssTrigSetVariable").empty());

  // Thrown: only the thrower's record answers.
  Ctx other;
  other.clear();
  mem_write8(character::record(3) + character::kSlotNo, 3);
  call_game_args(&ctx, ssAI_AXE_IsThrowing, character::record(4));
  EXPECT_EQ(ctx.v0(), 1u);
  call_game_args(&ctx, ssAI_AXE_IsThrowing, character::record(3));
  EXPECT_EQ(ctx.v0(), 0u);

  // The end: the thrower's brain bytes and word, the axe stopped.
  const GuestAddr brain = 0x00700000;
  mem_write32(character::record(4) + character::kBrain, brain);
  // Offsets 385 and 386 are the chosen attack and the axe state. Both start with values other than
  // the ones ThrowEnd must leave, -1 and 0.
  mem_write8(brain + 385, 2);
  mem_write8(brain + 386, 7);
  mem_write_f32(kAxeInfo + axe::kSpeed, 9.0f);
  d.clear_calls();
  run(ssXcmd_AXE_ThrowEnd, {});
  EXPECT_TRUE(d.calls_of("ssTrigSetEnable").empty());  // no slot in use
  // The hit test reads this word too. With 1 here and the chosen attack at -1, its thrower test
  // decides nothing unless event 154 is set.
  EXPECT_EQ(mem_read32(character::record(4) + character::kAttackLanded), 1u);
  EXPECT_EQ(speed(), 0.0f);
  EXPECT_EQ(mem_read32(kAxeInfo + axe::kThrowState), 0u);
  EXPECT_EQ(mem_read8(brain + 385), 0xFFu);
  EXPECT_EQ(mem_read8(brain + 386), 0u);
  call_game_args(&ctx, ssAI_AXE_IsThrowing, character::record(4));
  EXPECT_EQ(ctx.v0(), 0u);
}

// The hit lists of a frame, built per test.
class AxeHitTest : public AxeTest {
 protected:
  static GuestAddr header(int32_t bank) { return kHeaders + 0x100 * static_cast<uint32_t>(bank); }
  // At 0x1000 a bank, the record of bank 40 is at 0x006B8000, where scene_hit also puts its first
  // attack object. They use different offsets, 36 and 40 against 218, and an added field has to
  // keep clear of both.
  static GuestAddr hits(int32_t bank) { return kHitData + 0x1000 * static_cast<uint32_t>(bank); }
  void SetUp() override {
    AxeTest::SetUp();
    for (int32_t b : {kAxeBank, kThrowerBank, kArrowBank}) {
      // The hit data is reached in two steps, from the bank table to the header and from there to
      // the record, so both pointers are needed for each bank.
      All_table_TBL.set(static_cast<uint32_t>(b), header(b));
      mem_write32(header(b) + bank_table::kHitData, hits(b));
    }
    // Only the list pointers are set here. The counts stay 0 until a helper adds an entry, and
    // with every list empty the command falls through to the scene test, which reports -1.
    mem_write32(hits(kAxeBank) + 700, kLists);          // ScnDmgHitInfo
    mem_write32(hits(kAxeBank) + 692, kLists + 0x1000);  // AtkHitInfo
    mem_write32(hits(kThrowerBank) + 40, kLists + 0x2000);
    mem_write32(hits(kArrowBank) + 672, kObjects);      // the arrow bank's attack objects
    // Room for four arrow records; arrow_hit writes record i, so i has to stay below 4 to be
    // found.
    mem_write8(kArrowInfo + arrow_info::kCount, 4);
    mem_write32(kArrowInfo + arrow_info::kRecords, kArrows);
    // Without these entries the map is empty and material_outcome lets the axe pass for every
    // material.
    axe::set_material_outcome_for_tests(kRebound, axe::MaterialOutcome::kRebound);
    axe::set_material_outcome_for_tests(kStop, axe::MaterialOutcome::kStop);
    mem_write_f32(kAxeInfo + axe::kSpeed, 12.0f);
    result = -1;
    doubles.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) { c->set_v0(events.count(c->a0())); });
    // Together with the next double this models the result variable: the last value set is kept,
    // and the question whether it still holds -1, which gates a rebound, gets a true answer.
    doubles.stub("ssTrigSetVariable", [this](Ctx* c, test::RecordedCall&) { result = c->s32(kA1); });
    doubles.stub("ssTrigCheckVariable", [this](Ctx* c, test::RecordedCall&) { c->set_v0(result == c->s32(kA1)); });
    doubles.stub("ssTrigSetEnable");
    // Keeps the factor passed in f12 for the test and returns the chosen length in f0. It does not
    // write the direction, so a rebound shows in the speed alone.
    doubles.stub("ssGetReflectVector3", [this](Ctx* c, test::RecordedCall& call) {
      call.extra.push_back(float_bits(c->f(12)));
      c->set_f(0, reflect_length);
    });
  }
  // An arrow hit on the axe's damage part 6: entry i names attack object `index` of the arrow bank.
  void arrow_hit(uint32_t i, uint8_t kind, int16_t part, int16_t arrow_id, uint8_t level) {
    const GuestAddr e = kLists + 32 * i, damage = kObjects + 0x1000 + 0x200 * i, attack = kObjects + 0x4000 + 0x200 * i;
    // The count becomes i + 1, so entries must be added in rising order, and writing entry 0 again
    // shortens the list to that one entry.
    mem_write32(hits(kAxeBank) + 696, i + 1);
    mem_write32(e + 16, damage);
    mem_write16(e + 20, static_cast<uint16_t>(i));
    mem_write8(e + 24, kind);
    mem_write16(e + 26, kArrowBank);
    mem_write16(damage + 408, static_cast<uint16_t>(part));
    mem_write32(kObjects + 4 * i, attack);
    // The command gets from the hit to the arrow by this number: entry index, attack object, arrow
    // id, arrow record. The id in the object and the one in the record must therefore agree.
    mem_write16(attack + 218, static_cast<uint16_t>(arrow_id));
    const GuestAddr r = kArrows + arrow::kBytes * i;
    mem_write16(r + arrow::kArrowId, static_cast<uint16_t>(arrow_id));
    mem_write8(r + arrow::kLevel, level);
    mem_write16(r + arrow::kSpeed, 30);
    put_vec(r + arrow::kDir, 0.0f, 0.6f, 0.8f, 1.0f);
  }
  // The axe's attack (part 5) met a scene part of that material.
  void scene_hit(uint32_t i, int16_t attack_part, uint8_t on_scene, uint8_t material, uint32_t case_word) {
    const GuestAddr e = kLists + 0x1000 + 32 * i, attack = kObjects + 0x8000 + 0x200 * i, o = kObjects + 0xC000 + 0x400 * i;
    mem_write32(hits(kAxeBank) + 688, i + 1);
    mem_write32(e + 16, attack);
    mem_write32(e + 24, o);
    // Bank of the struck scene part, which a rebound stores in its slot and passes on when it
    // switches the part off.
    mem_write16(e + 28, 50);
    mem_write8(e + 30, on_scene);
    mem_write16(attack + 218, static_cast<uint16_t>(attack_part));
    mem_write8(o + 411, material);
    mem_write16(o + 408, static_cast<uint16_t>(70 + i));
    // Also written for codes past the table: for material 10 the word lands right behind the ten
    // entries, at 0x01936C58. If the range check let that code through, it would find kStop there
    // and the axe would visibly stop.
    mem_write32(axe::kMaterialTable + 4 * material, case_word);
  }
  int32_t check(const char* b_part = "6") {
    // Part A is 5, the result variable 21 and the restitution 0.5. When the command sets no
    // outcome, the returned value is whatever the caller had put in `result`.
    run(ssXcmd_AXE_CheckHitAndCompDir, {"5", b_part, "21", "0.5"});
    return result;
  }

  test::GameDoubles doubles;
  std::set<uint32_t> events;
  int32_t result = -1;
  float reflect_length = 0.75f;
};

TEST_F(AxeHitTest, ArrowsOfLevelTwoDeflectTheAxe) {
  arrow_hit(0, 1, 6, 41, 3);
  // A slot in use, so that the release that comes with a deflection can be seen; the level-1 arrow
  // must leave it alone.
  mem_write32(axe::hit_slot(1) + axe::kHitBank, 50);
  mem_write32(kAxeInfo + axe::kTicks, 40);
  mem_write_f32(kAxeInfo + axe::kGravity, 3.0f);
  // A level-1 arrow first ends the search though a later one has level 3.
  arrow_hit(0, 1, 6, 40, 1);
  arrow_hit(1, 1, 6, 41, 3);
  EXPECT_EQ(check(), -1);  // test 4 found no attack
  EXPECT_EQ(speed(), 12.0f);

  // Rewriting entry 0 drops the level-3 arrow from the list, so the limit of level 2 is met
  // exactly and by this arrow alone.
  arrow_hit(0, 1, 6, 40, 2);
  EXPECT_EQ(check(), 2);
  EXPECT_EQ(vec(kAxeInfo + axe::kDir), (std::vector<float>{0.0f, 0.6f, 0.8f, 1.0f}));
  EXPECT_EQ(speed(), 30.0f);
  EXPECT_EQ(mem_read32(kAxeInfo + axe::kTicks), 0u);
  EXPECT_EQ(mem_read_f32(kAxeInfo + axe::kGravity), 0.0f);
  EXPECT_EQ(mem_read32(axe::hit_slot(1) + axe::kHitBank), 0u);
  EXPECT_EQ(doubles.calls_of("ssTrigSetEnable").size(), 1u);

  // Wrong kind, another part, part numbers of 0x8000 and more: no deflection.
  for (auto [kind, part, arg] : {std::tuple{0, 6, "6"}, {1, 7, "6"}, {1, -32768, "32768"}}) {
    arrow_hit(0, static_cast<uint8_t>(kind), static_cast<int16_t>(part), 40, 5);
    result = 9;
    EXPECT_EQ(check(arg), -1) << kind << " " << part;
  }
}

TEST_F(AxeHitTest, ThrowerStateDecidesBeforeTheAxesOwnHits) {
  const GuestAddr brain = 0x00700000;
  const GuestAddr t = character::record(4);
  struct Case {
    const char* what;
    std::set<uint32_t> events;
    int32_t w;
    GuestAddr brain;
    int8_t chosen;
    int32_t result;
    float speed;
    int8_t chosen_after;
  };
  // Event 154 settles the matter by itself: with W 1 it stops the axe and leaves the chosen attack
  // at 2, with W 0 it goes on even though event 3 is set. Without it, a chosen attack and W 1 are
  // both needed, and the attack is then used up to -1. The -1 results come from the scene test
  // finding an empty list.
  const Case cases[] = {
      {"154 with W 1 stops", {154}, 1, brain, 2, 3, 0.0f, 2},
      {"154 with W 0 goes on (no hit: -1)", {154, 3}, 0, brain, 2, -1, 12.0f, 2},
      {"brain 2, event 3 clear", {}, 1, brain, 2, 4, 12.0f, -1},
      {"brain 2, event 3 set", {3}, 1, brain, 2, 3, 0.0f, -1},
      {"brain -1", {3}, 1, brain, -1, -1, 12.0f, -1},
      {"W 0", {}, 0, brain, 2, -1, 12.0f, 2},
      {"no brain", {}, 1, 0, 2, -1, 12.0f, 2},
  };
  for (const Case& c : cases) {
    events = c.events;
    // A value no outcome uses, so a run that set nothing would show up as 9.
    result = 9;
    mem_write_f32(kAxeInfo + axe::kSpeed, 12.0f);
    mem_write32(t + character::kAttackLanded, static_cast<uint32_t>(c.w));
    mem_write32(t + character::kBrain, c.brain);
    mem_write8(brain + 385, static_cast<uint8_t>(c.chosen));
    EXPECT_EQ(check(), c.result) << c.what;
    EXPECT_EQ(speed(), c.speed) << c.what;
    EXPECT_EQ(static_cast<int8_t>(mem_read8(brain + 385)), c.chosen_after) << c.what;
  }
  // A brain pointer into the kernel's memory (or past the end of RAM) is no brain: the throw
  // goes on and nothing is written there.
  for (GuestAddr low : {GuestAddr{0x40}, GuestAddr{0x000FFE00}, GuestAddr{kGuestRamBytes - 100}}) {
    events.clear();
    result = 9;
    mem_write32(t + character::kAttackLanded, 1);
    mem_write32(t + character::kBrain, low);
    if (low + 385 < kGuestRamBytes) mem_write8(low + 385, 2);
    EXPECT_EQ(check(), -1) << low;
    EXPECT_EQ(speed(), 12.0f) << low;
    if (low + 385 < kGuestRamBytes) EXPECT_EQ(mem_read8(low + 385), 2u) << low;
    if (low + 385 < kGuestRamBytes) mem_write8(low + 385, 0);
  }
  // Test 3: the thrower's bank hit by a kind-1 attack of the axe's bank; the speed stays.
  events.clear();
  // The thrower test still declines here, because the brain pointer left by the loop names no
  // record; that lets the command get to this list. The entry of bank 31 must be skipped and the
  // one of bank 30 found after it.
  mem_write32(hits(kThrowerBank) + 36, 2);
  mem_write8(kLists + 0x2000 + 10, 1);
  mem_write8(kLists + 0x2000 + 11, 31);
  mem_write8(kLists + 0x2000 + 12 + 10, 1);
  mem_write8(kLists + 0x2000 + 12 + 11, kAxeBank);
  EXPECT_EQ(check(), 3);
  EXPECT_EQ(speed(), 12.0f);
}

TEST_F(AxeHitTest, SceneMaterialsStopPassOrRebound) {
  // Stop, pass, not on the scene, a code of 10 or more, an unknown case word.
  struct Case {
    uint8_t on_scene, material;
    uint32_t word;
    int32_t result;
    float speed;
  };
  // A result of 9 means the command returned without setting any outcome, which differs from the
  // -1 it sets when no attack of part A is in the list.
  const Case cases[] = {{1, 2, kStop, 0, 0.0f}, {1, 3, 0x01869999, 9, 12.0f}, {0, 2, kStop, 9, 12.0f},
                        {1, 10, kStop, 9, 12.0f}, {1, 0xFF, kStop, 9, 12.0f}};
  for (const Case& c : cases) {
    result = 9;
    mem_write_f32(kAxeInfo + axe::kSpeed, 12.0f);
    scene_hit(0, 5, c.on_scene, c.material, c.word);
    EXPECT_EQ(check(), c.result) << int(c.material);
    EXPECT_EQ(speed(), c.speed) << int(c.material);
  }
  // The first entry on part A decides; part numbers elsewhere do not count.
  scene_hit(0, 4, 1, 2, kStop);
  scene_hit(1, 5, 1, 1, kRebound);
  result = 3;  // not -1: a rebound material is handled only after a frame of -1
  EXPECT_EQ(check(), 3);
  EXPECT_TRUE(doubles.calls_of("ssGetReflectVector3").empty());
}

// Each hit entry a test looks at takes a word's units from the frame's share: a share that
// ends inside any list ends the command there, no outcome set and the axe flying on, whichever
// test's list it ended in; the share that reaches the scene hit stops the axe.
TEST_F(AxeHitTest, TheShareEndsTheHitTestsWhereItStands) {
  constexpr uint64_t kWord = monster_commands::kAttackObjectWordUnits;
  struct Case {
    bool arrow_entry;  // an entry of another kind before, in the arrow test's list
    uint64_t words;
    int32_t result;
    float speed;
  };
  // The entry of the arrow list costs a word although its kind is skipped, since the share is
  // charged before the kind is looked at. With it, one word runs out at the scene entry and two
  // are enough to stop the axe.
  const Case cases[] = {{false, 0, 9, 12.0f}, {true, 1, 9, 12.0f}, {false, 1, 0, 0.0f}, {true, 2, 0, 0.0f}};
  // What the command takes besides its lists (its arguments read): a run over empty lists.
  mem_write32(hits(kAxeBank) + 696, 0);
  mem_write32(hits(kAxeBank) + 688, 0);
  work_share_open(kWorkShareUnits);
  check();
  // Measured rather than written as a number, so the cases do not depend on what reading the
  // arguments costs.
  const uint64_t besides = kWorkShareUnits - work_share_left();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words + 10 * c.arrow_entry);
    // Removes the arrow entry of the previous case, which would otherwise use up a word of this
    // one.
    mem_write32(hits(kAxeBank) + 696, 0);
    if (c.arrow_entry) arrow_hit(0, 0, 6, 41, 3);
    result = 9;
    mem_write_f32(kAxeInfo + axe::kSpeed, 12.0f);
    scene_hit(0, 5, 1, 2, kStop);
    work_share_open(besides + c.words * kWord);
    const int32_t got = check();
    EXPECT_EQ(work_share_spent(), c.result == 9);
    // The share is global state; it is reset before the next case and before other tests run.
    work_share_reset_for_tests();
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(speed(), c.speed);
  }
}

#ifdef GM3_AXE_MATERIAL_ELF
// The material table's outcomes read from the command's switch as the cross-compiler lays it out.
class AxeMaterialsFromCode : public AxeHitTest {
 protected:
  void SetUp() override {
    AxeHitTest::SetUp();
    // Drops the two outcomes the base fixture has just set, so that what the tests see comes from
    // the loaded code.
    axe::clear_material_outcomes_for_tests();
    load();
  }
  void TearDown() override {
    // The symbol table is global as well and would outlive the executable this fixture loaded.
    install_guest_tables({});
    axe::clear_material_outcomes_for_tests();
    AxeHitTest::TearDown();
  }
  // Puts code, material table and symbols into place, and is called again inside a test to undo
  // the words a case has overwritten.
  void load() {
    exe_ = load_game_executable(GM3_AXE_MATERIAL_ELF);
    ASSERT_TRUE(exe_.ok);
    install_guest_tables(exe_.symbols);
  }
  static uint32_t word(uint32_t m) { return mem_read32(axe::kMaterialTable + 4 * m); }
  LoadedExecutable exe_;
};

TEST_F(AxeMaterialsFromCode, EachMaterialDoesWhatItsCaseDoes) {
  ASSERT_TRUE(axe::derive_material_outcomes());
  // Materials 0..9 as the fixture's source lists them.
  std::string got;
  for (uint32_t m = 0; m < axe::kMaterialCodes; ++m) {
    const axe::MaterialOutcome o = axe::material_outcome(word(m));
    got += o == axe::MaterialOutcome::kStop ? 'S' : o == axe::MaterialOutcome::kRebound ? 'R' : '-';
  }
  // One letter per material from 0 up, so 1, 3 and 6 rebound, 2, 4, 7 and 9 stop, and 0, 5 and 8
  // pass.
  EXPECT_EQ(got, "-RSRS-RS-S");
  // The command then stops the axe on material 7, lets it pass on 8 and rebounds it on 6.
  struct Case {
    uint8_t material;
    int32_t result;
    float speed;
  };
  // The pass case ends at -1 because nothing replaces the starting value, and the rebound at 12 x
  // 0.75 = 9.
  for (const Case& c : {Case{7, 0, 0.0f}, Case{8, -1, 12.0f}, Case{6, 1, 9.0f}}) {
    result = -1;
    mem_write_f32(kAxeInfo + axe::kSpeed, 12.0f);
    // Passing the table's own word back makes scene_hit rewrite it unchanged, so the command goes
    // by the loaded table.
    scene_hit(0, 5, 1, c.material, word(c.material));
    EXPECT_EQ(check(), c.result) << int(c.material);
    EXPECT_EQ(speed(), c.speed) << int(c.material);
  }
}

TEST_F(AxeMaterialsFromCode, DamagedCodeOrNoSymbolDeriveNothing) {
  // Where the stop case zeroes the speed (sw zero, lo(fSpeed)(v0)).
  GuestAddr speed_store = 0;
  // The low half of the instruction is the low half of the field's address: 0x019447F0 + 52 =
  // 0x01944824 for the speed. The 0x4828 used below is the gravity, 4 bytes further on.
  for (GuestAddr a = 0x018C0000; a < 0x018C0300 && speed_store == 0; a += 4)
    if (mem_read32(a) == 0xAC404824u) speed_store = a;
  ASSERT_NE(speed_store, 0u);
  struct Case {
    const char* what;
    GuestAddr at;
    uint32_t value;
    const char* logged;
  };
  // The first case still stores a zero, but not to the speed, so it is no stop, and because it
  // stores something it is no pass either. In the second, 0x018BFFF0 lies below the command's
  // code.
  const Case cases[] = {
      {"the stop case zeroes the gravity instead", speed_store, 0xAC404828u, "no outcome fits the case at"},
      {"a word outside the command", axe::kMaterialTable + 4 * 5, 0x018BFFF0u, "lies outside the command"},
      {"a word in the middle of a case", axe::kMaterialTable + 4 * 5, speed_store - 8, "no outcome fits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load();
    mem_write32(c.at, c.value);
    test::LogCapture log;
    EXPECT_FALSE(axe::derive_material_outcomes());
    EXPECT_EQ(log.count("ssXcmd_AXE_CheckHitAndCompDir: the material table is not read from the code"), 1)
        << log.text();
    EXPECT_EQ(log.count(c.logged), 1) << log.text();
    // Material 2 stops the axe in the undamaged table. It passes here because the outcomes are
    // collected in a local map and installed only when all ten words fit, so one bad word discards
    // the rest.
    EXPECT_EQ(axe::material_outcome(word(2)), axe::MaterialOutcome::kNothing) << "no outcome is taken";
  }
  // A raw image names no code: said once, and every material passes.
  load();
  // The code is still in memory, but without symbols the command cannot be found by name.
  install_guest_tables({});
  test::LogCapture log;
  EXPECT_FALSE(axe::derive_material_outcomes());
  EXPECT_EQ(log.count("does not name this command's code"), 1);
}
#endif

TEST_F(AxeHitTest, ReboundsFillFourSlotsThenTheFifthStops) {
  float expected = 12.0f;
  for (uint32_t n = 0; n < 5; ++n) {
    // Clears the recorded calls but not guest memory: the slots and the speed have to carry over
    // from one rebound to the next.
    doubles.clear_calls();
    scene_hit(0, 5, 1, 1, kRebound);
    mem_write16(kObjects + 0xC000 + 408, static_cast<uint16_t>(70 + n));
    // A rebound is handled only while the variable holds -1, and the previous round left 1 in it.
    result = -1;
    const int32_t r = check();
    ASSERT_EQ(doubles.calls_of("ssGetReflectVector3").size(), 1u);
    const auto reflect = doubles.calls_of("ssGetReflectVector3")[0];
    EXPECT_EQ(reflect.a[0], kAxeInfo + axe::kDir);
    EXPECT_EQ(reflect.a[1], kObjects + 0xC000 + 144);
    EXPECT_EQ(reflect.a[2], kAxeInfo + axe::kDir);
    // The reflection gets 1 + restitution, here 1 + 0.5.
    EXPECT_EQ(bits_float(static_cast<uint32_t>(reflect.extra[0])), 1.5f);
    // The speed runs 9, 6.75, 5.0625, 3.796875, all exact in a float, so comparing for equality
    // holds. The fifth rebound scales it as well and then sets it to 0.
    expected = n < 4 ? expected * 0.75f : 0.0f;
    EXPECT_EQ(speed(), expected) << n;
    std::vector<int32_t> values;
    for (const auto& call : doubles.calls_of("ssTrigSetVariable")) values.push_back(static_cast<int32_t>(call.a[1]));
    const auto enables = doubles.calls_of("ssTrigSetEnable");
    if (n < 4) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(values, std::vector<int32_t>{1});
      EXPECT_EQ(mem_read32(axe::hit_slot(n) + axe::kHitBank), 50u);
      EXPECT_EQ(mem_read32(axe::hit_slot(n) + axe::kHitObjNo), 70u + n);
      // The first rebound has no earlier part to switch back on. From the second on there are two
      // calls, first the new part off and then the previous one on.
      ASSERT_EQ(enables.size(), n == 0 ? 1u : 2u);
      EXPECT_EQ(enables[0].a[0], 70u + n);  // off
      EXPECT_EQ(enables[0].a[1], 0u);
      EXPECT_EQ(enables[0].a[3], 50u);
      if (n > 0) {
        EXPECT_EQ(enables[1].a[0], 69u + n);  // the previous part back on
        EXPECT_EQ(enables[1].a[1], 1u);
      }
    } else {
      EXPECT_EQ(r, 0);
      // With no free slot the command still reports the rebound and then replaces it with the
      // stop, so the variable ends at 0. No part is switched, and part 73 of the fourth rebound
      // stays off.
      EXPECT_EQ(values, (std::vector<int32_t>{1, 0}));
      EXPECT_TRUE(enables.empty());
    }
  }
}

}  // namespace
}  // namespace gm3::game
