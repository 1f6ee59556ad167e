/*
 * Runs the player's hit, damage and flinch motion functions against guest memory and checks what
 * they leave behind. SetUp builds a player at the origin and replaces the functions they call with
 * doubles that write to one log, so a test can compare which calls happened and in what order.
 * Each test then sets position, facing, current motion and events, calls through call(), and reads
 * the player's record back. The later tests cover the vibration calls, the motion table writer and
 * the character flag, passing arguments in the registers themselves.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/camera/cam_globals.h"
#include "game/functions.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/panic_arrows/panic.h"
#include "game/player_control/posture.h"
#include "tests/support/angle_tables.h"
#include "tests/support/game_doubles.h"
#include "tests/support/global_events.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace player;
using Log = std::vector<std::string>;

constexpr GuestAddr kTable = 0x01960000;
constexpr GuestAddr kPoint = 0x01970000;
constexpr GuestAddr kPlayer = character::kBase;

class HitMotions : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // The tests compare angles and coordinates for equality, so the sine and arc cosine tables
    // have to give exact quarter turns; a rounded entry would miss values such as 49152.
    test::fill_exact_sincos_table();
    test::set_exact_quarter_turns();
    test::fill_exact_acos_table();
    mem_write32(kPlayer + chr::kMotionInfo, kTable);
    mh::store_vec(kPlayer + chr::kPos, {0, 0, 0, 1});
    mh::store_vec(kPlayer + chr::kPrevPos, {0, 0, 0, 1});
    motion(0);
    // With 4 the reactions run to the end; the camera test below puts 0 here and then sees no
    // request, vibration or move.
    GlobalCameraMode = 4;

    // The request is logged by its motion number and not carried out, so the current motion stays
    // what motion() last wrote, and repeated calls in one test start from the same motion.
    doubles_.stub("asCharacterMortionChangeRequest", [this](Ctx* c, test::RecordedCall&) {
      log_.push_back("request " + std::to_string(c->s32(kA2)));
      c->set_v0(0);
    });
    // Answers 1 for an empty barrier, which lets the panic hit through, and 0 for one that wards
    // it off. The member is read at the time of the call, so a test can change it between calls
    // without a new stub.
    doubles_.stub("Kekkai_Check", [this](Ctx* c, test::RecordedCall&) {
      log_.push_back("Kekkai_Check");
      c->set_v0(barrier_empty_ ? 1 : 0);
    });
    doubles_.stub("PlayerDamage", [this](Ctx* c, test::RecordedCall&) { log_.push_back("PlayerDamage " + std::to_string(c->a0())); });
    for (const char* name : {"asDualShockVibrationOn_Midium", "asDualShockVibrationOn_SuperLarge"}) {
      // The prefix asDualShockVibrationOn_ is 23 characters long, so the log keeps just the
      // level's name, followed by the duration from a0.
      const std::string shown = std::string(name).substr(23);  // Midium, SuperLarge
      doubles_.stub(name, [this, shown](Ctx* c, test::RecordedCall&) {
        log_.push_back(shown + " " + std::to_string(c->s32(kA0)));
      });
    }
  }
  // Motion numbers are signed 16-bit values; the cast keeps their bit pattern for the unsigned
  // store.
  static void motion(int16_t m) { mem_write16(kPlayer + chr::kCurrentMotion, static_cast<uint16_t>(m)); }
  static void point(float x, float y, float z, float w = 1.0f) { mh::store_vec(kPoint, {x, y, z, w}); }
  static void events(std::initializer_list<int> on) { test::only_global_events(on); }
  static int32_t rot_y() { return static_cast<int32_t>(mem_read32(kPlayer + chr::kFacing)); }
  static mh::Vec pos() { return mh::load_vec(kPlayer + chr::kPos); }
  // Clears the log first, so the result holds the calls of this one run. The mode goes in a1 for
  // every function, although the flinch function is given just the point by its caller in the hit
  // reactions.
  Log call(GuestFn fn, uint32_t mode = 0) {
    log_.clear();
    ctx.set_a0(kPoint);
    ctx.set_a1(mode);
    call_game(&ctx, fn);
    return log_;
  }

  test::GameDoubles doubles_;
  Log log_;
  bool barrier_empty_ = true;
};

// ---- The turn and the move -----------------------------------------------------------------

TEST_F(HitMotions, TurnRequestsFrontOrBackAndFacesThePointOrAwayFromIt) {
  struct Case {
    int32_t rot_y;
    float x, z;
    const char* want;
    // The facing afterwards is the old facing plus a, with half a turn (32768) more when the point
    // is behind, kept within 0 to 65535. For the point at x = -100, 0 + 16384 + 32768 = 49152; for
    // the one at z = -100, 32768 + 32768 = 65536, which wraps to 0.
    int32_t rot_y_then;
  };
  // Facing (0, 0, 1) at angle 0; gaSetRotMatrixY's third row of 16384 is (-1, 0, 0).
  const Case cases[] = {
      {0, 0, 100, "request 95", 0},            // a = 0: in front
      {0, 100, 0, "request 95", 49152},        // a = 0xC000: in front
      {0, -100, 0, "request 96", 49152},       // a = 0x4000: behind, facing away from it
      {0, 0, -100, "request 96", 0},           // a = 0x8000: behind
      {16384, -100, 0, "request 95", 16384},   // the point ahead of a player facing -x
      {70000, 0, 100, "request 95", 0},        // a facing beyond one turn
  };
  for (const Case& k : cases) {
    mem_write32(kPlayer + chr::kFacing, static_cast<uint32_t>(k.rot_y));
    point(k.x, 0, k.z);
    // Comparing the whole log also fixes the order: the vibration comes before the motion request.
    EXPECT_EQ(call(asChangeMaribelMortionByHirumi), (Log{"Midium 60", k.want})) << k.x << " " << k.z;
    EXPECT_EQ(rot_y(), k.rot_y_then) << k.x << " " << k.z;
  }
}

TEST_F(HitMotions, HitAndDamageMoveTheFullDirectionTenUnits) {
  struct Case {
    GuestFn fn;
    uint32_t mode;
    mh::Vec from, p, want;
  };
  // Mode 1 of the hit pushes away from the point and mode 0 pulls toward it, ten units whatever
  // the distance. In the last row z is scaled by the length, 100 / 100 * 10 = 10, while w takes
  // its plain difference, (1 - 0) * 10 = 10; scaled with the rest it would be 0.1.
  const Case cases[] = {
      {asChangeMaribelMortionByHiting, 1, {0, 0, 0, 1}, {0, 0, 100, 1}, {0, 0, -10, 1}},
      {asChangeMaribelMortionByHiting, 0, {0, 0, 0, 1}, {0, 0, 100, 1}, {0, 0, 10, 1}},
      {asChangeMaribelMortionByDamaging, 0, {0, 0, 0, 1}, {0, 64, 0, 1}, {0, 10, 0, 1}},    // height too
      {asChangeMaribelMortionByDamaging, 1, {5, 5, 5, 1}, {5, 5, 5, 1}, {5, 5, 5, 1}},        // no direction
      {asChangeMaribelMortionByHiting, 0, {0, 0, 0, 0}, {0, 0, 100, 1}, {0, 0, 10, 10}},      // w by its difference
  };
  for (const Case& k : cases) {
    mh::store_vec(kPlayer + chr::kPos, k.from);
    mh::store_vec(kPoint, k.p);
    call(k.fn, k.mode);
    const mh::Vec got = pos();
    EXPECT_EQ(got.x, k.want.x);
    EXPECT_EQ(got.y, k.want.y);
    EXPECT_EQ(got.z, k.want.z);
    EXPECT_EQ(got.w, k.want.w);
  }
}

// ---- The choosers --------------------------------------------------------------------------

TEST_F(HitMotions, ChoosersPickTheMotionPairVibrationAndDamage) {
  struct Case {
    const char* what;
    GuestFn fn;
    uint32_t mode;
    std::initializer_list<int> on;
    bool panic, empty, light;
    int16_t m;
    Log want;
    // Whether the facing must change. It is kept apart from the request because the crouching and
    // lying rows ask for a motion without turning the player.
    bool turns;
  };
  const GuestFn hit = asChangeMaribelMortionByHiting, damage = asChangeMaribelMortionByDamaging,
                flinch = asChangeMaribelMortionByHirumi;
  // The full damage, expected when a panic hit gets past the barrier; the rows with event 30 or
  // 154 expect the same vibration and motion without it.
  const std::string kAll = "PlayerDamage 100000000";
  // Read in groups, the rows show which condition wins. Panic with an empty barrier beats the
  // light floor (102, not 95), a barrier that holds gives the ordinary reaction back, and a player
  // already in the motion of the pair gets no new request and no turn. The barrier is asked in
  // panic for a pull but not for a push.
  const Case cases[] = {
      {"hit", hit, 1, {}, false, true, false, 0, {"Midium 60", "request 213"}, true},
      {"hit on a light floor", hit, 0, {}, false, true, true, 0, {"Midium 60", "request 95"}, true},
      {"push in panic: no barrier, no damage", hit, 1, {}, true, true, false, 0, {"Midium 60", "request 95"}, true},
      {"pull in panic, barrier empty", hit, 0, {}, true, true, false, 0,
       {"Kekkai_Check", "SuperLarge 60", kAll, "request 102"}, true},
      {"pull in panic, warded off", hit, 0, {}, true, false, false, 0, {"Kekkai_Check", "Midium 60", "request 213"}, true},
      {"pull in panic, event 30", hit, 0, {30}, true, true, false, 0, {"Kekkai_Check", "SuperLarge 60", "request 102"}, true},
      {"pull in a boss fight", hit, 0, {154}, true, true, false, 0, {"Kekkai_Check", "SuperLarge 60", "request 102"}, true},
      {"pull, already in 102", hit, 0, {}, true, true, false, 102, {"Kekkai_Check", "SuperLarge 60", kAll}, false},
      {"damage", damage, 0, {}, false, true, false, 0, {"request 218", "SuperLarge 60"}, true},
      {"damage, already in 219", damage, 0, {}, false, true, false, 219, {}, false},
      {"damage on a light floor", damage, 0, {}, false, true, true, 0, {"Midium 60", "request 95"}, true},
      {"damage in panic", damage, 0, {}, true, true, true, 0, {"Kekkai_Check", "SuperLarge 60", kAll, "request 102"}, true},
      {"damage in panic, warded off", damage, 0, {}, true, false, false, 0,
       {"Kekkai_Check", "request 218", "SuperLarge 60"}, true},
      {"damage in a boss fight", damage, 0, {154}, false, true, false, 0, {"SuperLarge 60", "request 102"}, true},
      {"damage crouching", damage, 0, {}, true, true, false, 239, {"Kekkai_Check", "request 101"}, false},
      {"damage lying", damage, 1, {}, false, true, false, 104, {"request 110"}, false},
      {"flinch", flinch, 0, {}, true, true, false, 0, {"Midium 60", "request 95"}, true},
      {"flinch, already flinching", flinch, 0, {}, false, true, false, 96, {"Midium 60"}, false},
  };
  for (const Case& k : cases) {
    events(k.on);
    mem_write8(kPanicInfoData + panic_info::kFlag, k.panic ? 1 : 0);
    barrier_empty_ = k.empty;
    // Bit 7 is set in both values, so bit 0 alone tells the floors apart; code that tested the
    // whole byte for nonzero would take 0x80 for a light floor as well.
    mem_write8(kPlayer + chr::kFloorFlags, k.light ? 0x81 : 0x80);
    motion(k.m);
    // A marker that no turn here can produce: facing the point straight along z, or away from it,
    // ends at 0.
    mem_write32(kPlayer + chr::kFacing, 1234);
    point(0, 0, 100);
    EXPECT_EQ(call(k.fn, k.mode), k.want) << k.what;
    EXPECT_EQ(rot_y() != 1234, k.turns) << k.what;
  }
}

// Pins the order of two checks: the barrier is asked before the camera mode is looked at, so its
// call still shows up when the camera stops everything else. A push and a flinch do not ask the
// barrier, hence their empty logs.
TEST_F(HitMotions, NothingButTheBarrierBeforeTheCameraRuns) {
  GlobalCameraMode = 0;
  mem_write8(kPanicInfoData + panic_info::kFlag, 1);
  point(0, 0, 100);
  EXPECT_EQ(call(asChangeMaribelMortionByDamaging, 0), Log{"Kekkai_Check"});
  EXPECT_EQ(call(asChangeMaribelMortionByHiting, 0), Log{"Kekkai_Check"});
  EXPECT_EQ(call(asChangeMaribelMortionByHiting, 1), Log{});
  EXPECT_EQ(call(asChangeMaribelMortionByHirumi), Log{});
  // A move would have left z at 10 or -10.
  EXPECT_EQ(pos().z, 0.0f);
}

TEST_F(HitMotions, DamageTwistsByTheParityOfTheFrame) {
  struct Case {
    uint32_t mode;
    int32_t frame;
    int32_t want;
  };
  // Bit 0 of the mode turns the twist on, so modes 1 and 3 twist while 0 and 2 do not. Odd frames
  // add 8192, an eighth of a turn, and even frames subtract it; the result is stored signed, -8192
  // and not 57344.
  const Case cases[] = {{1, 7, 8192}, {1, 8, -8192}, {3, 1, 8192}, {0, 7, 0}, {2, 7, 0}};
  for (const Case& k : cases) {
    FrameCounter = k.frame;
    // The previous pass twisted the player and moved it ten units, so both facing and position go
    // back to the start.
    mem_write32(kPlayer + chr::kFacing, 0);
    mh::store_vec(kPlayer + chr::kPos, {0, 0, 0, 1});
    point(0, 0, 100);
    call(asChangeMaribelMortionByDamaging, k.mode);
    EXPECT_EQ(rot_y(), k.want) << k.mode << " " << k.frame;
  }
}

// ---- The services beside them ---------------------------------------------------------------

TEST_F(HitMotions, VibrationsReadTheSmallMotorEventAndTheirLevelVariable) {
  doubles_.stub("ssTrigCheckEvent", 1u);
  // Returning the variable's number plus 100 makes the level traceable: variable 71 must reach
  // tiVibrationOn as 171, which a fixed answer could not show.
  doubles_.stub("ssTrigGetVariable", [](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(c->a0()) + 100); });
  doubles_.stub("tiVibrationOn");
  doubles_.stub("tiVibrationOff");
  struct Case {
    const char* name;
    int32_t variable;
    int32_t duration;
  };
  const Case cases[] = {{"asDualShockVibrationOn_Light", 70, 30000},
                        {"asDualShockVibrationOn_Midium", 71, 60},
                        {"asDualShockVibrationOn_SuperLarge", 73, 60}};
  for (const Case& k : cases) {
    doubles_.clear_calls();
    // SetUp put logging doubles over two of these functions; the real one has to run here, or the
    // three inner calls would not be recorded.
    remove_game_double(find_game_function_by_name(k.name));
    ctx.set_a0(static_cast<uint32_t>(k.duration));
    call_game(&ctx, find_game_function_by_name(k.name));
    const auto& calls = doubles_.calls();
    // Stops the test on a wrong count, since the lines below index the calls directly.
    ASSERT_EQ(calls.size(), 3u) << k.name;
    EXPECT_EQ(calls[0].name, "ssTrigCheckEvent");
    EXPECT_EQ((std::vector<uint32_t>{calls[0].a[0], calls[0].a[1], calls[0].a[2]}), (std::vector<uint32_t>{84, 1, 0}));
    EXPECT_EQ(calls[1].name, "ssTrigGetVariable");
    EXPECT_EQ((std::vector<uint32_t>{calls[1].a[0], calls[1].a[1], calls[1].a[2]}),
              (std::vector<uint32_t>{static_cast<uint32_t>(k.variable), 1, 0}));
    EXPECT_EQ(calls[2].name, "tiVibrationOn");
    EXPECT_EQ((std::vector<uint32_t>{calls[2].a[0], calls[2].a[1], calls[2].a[2], calls[2].a[3]}),
              (std::vector<uint32_t>{0, 1, static_cast<uint32_t>(k.variable) + 100, static_cast<uint32_t>(k.duration)}));
  }
  doubles_.clear_calls();
  call_game(&ctx, asDualShockVibrationOff);
  ASSERT_EQ(doubles_.names(), std::vector<std::string>{"tiVibrationOff"});
  EXPECT_EQ(doubles_.calls()[0].a[0], 0u);
}

TEST_F(HitMotions, NextMotionWritesBothFieldsReadingTheTableAgain) {
  const GuestAddr r = character::record(3);
  mem_write32(r + chr::kMotionInfo, kTable);
  // Entries are 48 bytes long, so entry 5 starts 240 bytes into the table.
  const GuestAddr e = kTable + 48 * 5;
  // A neighbouring field with a known value, to show that the two stores stay within their own
  // halfwords.
  mem_write16(e + mi::kBlendIn, 0x5555);
  ctx.set_a0(3);
  ctx.set_a1(5);
  // Wider than the field on purpose: the store keeps the low 16 bits, 0x2345, and the -1 below
  // becomes 0xFFFF.
  ctx.set_a2(0x12345);
  ctx.set_a3(static_cast<uint32_t>(-1));
  call_game(&ctx, asChangeMortionInfo_NextMortion);
  EXPECT_EQ(mem_read16(e + mi::kNextMotion), 0x2345);
  EXPECT_EQ(mem_read16(e + mi::kLoopBlend), 0xFFFF);
  EXPECT_EQ(mem_read16(e + mi::kBlendIn), 0x5555);

  // A table laid over the record itself: the first store rewrites the table's address (its low
  // half), and the second store goes to the table the record names then.
  const GuestAddr over = r + chr::kMotionInfo - 16 - 48;  // entry 1's +16 is the record's +848
  mem_write32(r + chr::kMotionInfo, over);
  ctx.set_a0(3);
  ctx.set_a1(1);
  ctx.set_a2(0x8000);
  ctx.set_a3(0x0077);
  call_game(&ctx, asChangeMortionInfo_NextMortion);
  // Guest memory is little-endian, so the 16-bit store of 0x8000 replaces the low half of the
  // address and leaves the high half. Code that read the table address once and kept it would put
  // 0x0077 in the old table, and the last check would fail.
  const GuestAddr moved = (over & 0xFFFF0000u) | 0x8000u;
  EXPECT_EQ(mem_read32(r + chr::kMotionInfo), moved);
  EXPECT_EQ(mem_read16(moved + 48 + mi::kLoopBlend), 0x0077);
}

TEST_F(HitMotions, IdentityTouchesThePlayerControlledBitOnly) {
  struct Case {
    uint32_t flags, on, want;
  };
  // The bit is 0x20000000. The rows set it, clear it among all ones, clear it where it is already
  // clear, and pass 7 to show that the argument acts as a yes or no and its other bits do not
  // reach the flags.
  const Case cases[] = {{0x80000001u, 1, 0xA0000001u}, {0xFFFFFFFFu, 0, 0xDFFFFFFFu}, {0x40000000u, 0, 0x40000000u},
                        {0x20000000u, 7, 0x20000000u}};
  const GuestAddr r = character::record(9);
  for (const Case& k : cases) {
    mem_write32(r + chr::kCharFlags, k.flags);
    // This function takes the record's address, unlike the motion table writer above, which takes
    // the character's number.
    ctx.set_a0(r);
    ctx.set_a1(k.on);
    call_game(&ctx, asSetCharacterIdentity);
    EXPECT_EQ(mem_read32(r + chr::kCharFlags), k.want);
  }
}

}  // namespace
}  // namespace gm3::game
