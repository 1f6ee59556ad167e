/*
 * Drives the pad movers from raw stick bytes and checks what they leave in guest memory: move
 * state, turn-around flag, speed factor and facing. The fixture makes one call turn the player by
 * exactly 1536, with no camera cut pending and the view looking along +z. The camera cut tests
 * depend on call order, because the hold flag, its countdown and the remembered camera carry over
 * from one call to the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/animation/animation.h"
#include "game/camera/cam_globals.h"
#include "game/camera/cam_record.h"
#include "game/functions.h"
#include "game/ga/pad_layer.h"
#include "game/player_control/posture.h"
#include "runtime/core/dispatcher.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_calls.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace player;

constexpr GuestAddr kInput = 0x01EFFF00;
constexpr GuestAddr kPlayer = character::kBase;
constexpr GuestAddr kMoveLR = 0x018FA930, kStop = 0x018FA910, kMoveBLR = 0x018FA900, kMoveUD = 0x018FA920;
constexpr uint8_t kCenter = 128;

class PadMove : public test::GuestCallTest {
 protected:
  // A dead zone of 16 gives the band 112..144. An interval of 5 makes the frame factor 5 / 5 = 1,
  // so the turn speed of 1536 is also the step. The remembered camera must match camera 3 in bank
  // 9, or the first move would count as a cut.
  void SetUp() override {
    GuestCallTest::SetUp();
    dead_zone(16);
    gGlobalNextTicksInterval = 5;
    mem_write16(kPlayer + chr::kTurnSpeed, 1536);
    mem_write32(kPlayer + chr::kPos + 12, float_bits(1.0f));
    set_view(cam_record::kMatViewDraw, false);
    set_view(cam_record::kMatViewAtChange, false);
    camera(3, 9);
    iCameraID_Stock = 3;
    iCameraBank_Stock = 9;
    doubles_.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) {
      c->set_v0(c->s32(kA0) == 111 && event111_ ? 1 : 0);
    });
  }
  static void dead_zone(uint16_t k) { mem_write16(kKeyMap + kKeyMapDeadZone, k); }
  static GuestAddr cam() { return Cam.addr(cam_record::kSceneCamera); }
  static void camera(int16_t no, int32_t bank) {
    mem_write16(cam() + cam_record::kCameraNo, static_cast<uint16_t>(no));
    mem_write32(cam() + cam_record::kBank, static_cast<uint32_t>(bank));
  }
  // The identity, or a view whose horizontal forward direction is -x (a quarter turn).
  static void set_view(uint32_t at, bool quarter) {
    // The mover takes forward from the z elements of rows 0 and 2. The identity gives (0, 0, 1);
    // the quarter view gives (-1, 0, 0), where stick forward means target 0x4000 instead of 0.
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float q[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) mem_write32(cam() + at + 4 * i, float_bits(quarter ? q[i] : id[i]));
  }
  // The move state starts as 0x5555 so that a mover which doesn't write it can't pass by chance.
  // The turn-around flag is also an input: a nonzero entry value stops the facing while a
  // turn-around is reported.
  void move(GuestAddr mover, uint8_t x, uint8_t y, int16_t entry_turn = 0) {
    mem_write8(kPadRecords + kPadLeftX, x);
    mem_write8(kPadRecords + kPadLeftY, y);
    mem_write16(kInput + pad_input::kMoveState, 0x5555);
    mem_write16(kInput + pad_input::kTurnAround, static_cast<uint16_t>(entry_turn));
    ctx.set_a0(kPlayer);
    ctx.set_a1(kInput);
    test::call_guest_at(&ctx, mover);
  }
  static int32_t facing() { return static_cast<int32_t>(mem_read32(kPlayer + chr::kFacing)); }
  static void set_facing(int32_t a) { mem_write32(kPlayer + chr::kFacing, static_cast<uint32_t>(a)); }
  static int16_t state() { return static_cast<int16_t>(mem_read16(kInput + pad_input::kMoveState)); }
  static int16_t turn() { return static_cast<int16_t>(mem_read16(kInput + pad_input::kTurnAround)); }
  static float factor() { return bits_float(mem_read32(kPlayer + chr::kPadMoveWord)); }

  test::GameDoubles doubles_;
  bool event111_ = false;
};

TEST_F(PadMove, TurnsTowardsTheStickSeenFromTheCamera) {
  struct Case {
    const char* what; uint8_t x, y; int16_t entry; int32_t interval; uint16_t speed;
    int16_t state; float factor; int16_t turn; int32_t facing;
  };
  // A push of 99 is below the minimum of 100, and a negative interval makes the move zero long;
  // both skip the turn block, which is why the entry value 9 survives. A snap stores the target
  // itself, so the facing reads 0xC000 and not -0x4000.
  const Case cases[] = {
      {"forward: target 0", kCenter, 255, 0, 5, 1536, 1, 1.0f, 0, 0},
      {"right: target 0xC000, one step", 1, kCenter, 0, 5, 1536, 1, 1.0f, 0, -1536},
      {"behind: turn-around, still turning", kCenter, 1, 0, 5, 1536, 1, 1.0f, 1, -1536},
      {"behind, the handler holds the angle", kCenter, 1, 1, 5, 1536, 1, 1.0f, 1, 0},
      {"a push of 99 reads as none", 227, kCenter, 9, 5, 1536, 0, 0.0f, 9, 0},
      {"a push of 110 passes", 238, kCenter, 0, 5, 1536, 1, 1.0f, 0, 1536},
      {"three vsyncs: step 4608", 1, kCenter, 0, 15, 1536, 1, 1.0f, 0, -4608},
      {"negative interval: no turn", 1, kCenter, 9, -5, 1536, 1, 1.0f, 9, 0},
      {"step capped at 0x7FFF", kCenter, 1, 0, 15, 0xFFFF, 1, 1.0f, 1, -0x7FFF},
      {"a step past the target snaps", 1, kCenter, 0, 5, 0x7FFF, 1, 1.0f, 0, 0xC000},
  };
  for (const Case& k : cases) {
    set_facing(0);
    gGlobalNextTicksInterval = k.interval;
    mem_write16(kPlayer + chr::kTurnSpeed, k.speed);
    move(kMoveLR, k.x, k.y, k.entry);
    EXPECT_EQ(state(), k.state) << k.what;
    EXPECT_EQ(factor(), k.factor) << k.what;
    EXPECT_EQ(turn(), k.turn) << k.what;
    EXPECT_EQ(facing(), k.facing) << k.what;
  }
}

TEST_F(PadMove, DiagonalInsideBothDeadBandsDoesNotMove) {
  // 203 is 75 from the centre on each axis. The length, about 106, passes the minimum of 100, but
  // a dead zone of 80 reaches up to 208, so both axes read zero.
  dead_zone(80);
  move(kMoveLR, 203, 203);
  EXPECT_EQ(state(), 0);
  EXPECT_EQ(factor(), 0.0f);
  dead_zone(0x0150);  // only the low byte counts
  move(kMoveLR, 203, 203);
  EXPECT_EQ(state(), 0);
}

TEST_F(PadMove, TurnAroundWindowAndTheBackwardMover) {
  struct Case { int32_t from; int16_t entry; int16_t turn; int32_t facing; };
  // Target 0 (stick forward): delta = -from.
  const Case cases[] = {{0x9555, 0, 1, 0x9555 + 1536}, {0x9555, 1, 1, 0x9555}, {0x9556, 1, 0, 0x9556 + 1536},
                        {0x6AAB, 0, 1, 0x6AAB - 1536}, {0x6AAA, 1, 0, 0x6AAA - 1536}};
  // From 0x9555 delta is 0x6AAB, the first value inside the window; from 0x9556 it is 0x6AAA, just
  // outside, and the player turns even with the flag set on entry.
  for (const Case& k : cases) {
    set_facing(k.from);
    move(kMoveLR, kCenter, 255, k.entry);
    EXPECT_EQ(turn(), k.turn) << std::hex << k.from;
    EXPECT_EQ(facing(), k.facing) << std::hex << k.from;
  }
  // The same stick through the backward mover aims half a turn away.
  mem_write16(kPlayer + chr::kTurnSpeed, 0x7FFF);
  set_facing(0);
  move(kMoveBLR, 1, kCenter);
  EXPECT_EQ(facing(), 0x4000);
  set_facing(0);
  move(kStop, 1, kCenter);
  EXPECT_EQ(facing(), 0xC000);
}

TEST_F(PadMove, UnderEventOneElevenOnlyTheTurnAroundIsReported) {
  event111_ = true;
  mem_write16(kPlayer + chr::kTurnSpeed, 0x7FFF);
  struct Case { GuestAddr mover; uint8_t x, y; int32_t from; int16_t turn; };
  const Case cases[] = {
      {kMoveBLR, 1, kCenter, 0, 0},         // delta 0x4000
      {kMoveBLR, 1, kCenter, 0xFFFF, 1},    // 0x4001
      {kMoveLR, 1, kCenter, 0, 1},          // 0xC000
      {kMoveLR, 1, kCenter, 0xFFFF, 0},     // 0xC001
  };
  // Under event 111 the window is 0x4001..0xC000, both ends included.
  for (const Case& k : cases) {
    set_facing(k.from);
    move(k.mover, k.x, k.y);
    EXPECT_EQ(turn(), k.turn) << std::hex << k.from;
    EXPECT_EQ(facing(), k.from);
  }
}

TEST_F(PadMove, ACameraCutHoldsTheSavedViewUntilThePlayerTurnsAway) {
  camera(4, 9);
  // The cut is noticed after the view has been chosen, so this frame still steers by the current
  // view. Turning 1536 stays inside the 0x1000 margin, and the hold goes on.
  move(kMoveLR, kCenter, 1);  // behind, in the frame that sees the cut
  EXPECT_EQ(iCamChangeFlag.get(), 1);
  EXPECT_EQ(iCamChangeRot.get(), 0);
  EXPECT_EQ(turn(), 0);  // no turn-around during a hold
  EXPECT_EQ(facing(), -1536);
  EXPECT_EQ(iCameraID_Stock.get(), 4);

  // The next frame steers by the view saved at the cut, and turns out of the window.
  set_view(cam_record::kMatViewAtChange, true);
  mem_write16(kPlayer + chr::kTurnSpeed, 0x7FFF);
  // From -1536 the target 0x4000 is 0x4600 away, within the step. That ends the hold; the
  // countdown starts at 5 and loses one in the same call.
  move(kMoveLR, kCenter, 255);
  EXPECT_EQ(facing(), 0x4000);
  EXPECT_EQ(iCamChangeFlag.get(), 0);
  EXPECT_EQ(iCamChangeCount.get(), 4);

  // The countdown still suppresses turn-arounds.
  set_facing(0);
  move(kMoveLR, kCenter, 1);
  EXPECT_EQ(turn(), 0);
  EXPECT_EQ(iCamChangeCount.get(), 3);
}

TEST_F(PadMove, ACutEndsWhenTheStickIsLetGoAndABankChangeCounts) {
  camera(3, 10);
  move(kMoveLR, kCenter, 255);
  EXPECT_EQ(iCamChangeFlag.get(), 1);
  EXPECT_EQ(iCameraBank_Stock.get(), 10);
  // Letting go clears the flag without starting the countdown, because the facing never left the
  // angle of the cut.
  move(kMoveLR, kCenter, kCenter);
  EXPECT_EQ(iCamChangeFlag.get(), 0);
  EXPECT_EQ(iCamChangeCount.get(), 0);
}

TEST_F(PadMove, UpDownReaderBySignAgainstTheDeadBand) {
  // This reader takes the dead zone as 16 bits: 128 - 266 and 128 + 266, masked to a byte, give
  // 118 and 138. It has no minimum deflection, so one count past the band is enough.
  dead_zone(0x010A);  // lo 118, hi 138
  struct Case { uint8_t y; int16_t state; };
  for (const Case& k : {Case{117, -1}, Case{118, 0}, Case{128, 0}, Case{138, 0}, Case{139, 1}, Case{255, 1}}) {
    move(kMoveUD, kCenter, k.y);
    EXPECT_EQ(state(), k.state) << int(k.y);
  }
}

TEST_F(PadMove, MoversPassTheirMode) {
  std::vector<uint32_t> modes;
  doubles_.stub("asCharacterMoveByPad", [&](Ctx* c, test::RecordedCall&) {
    EXPECT_EQ(c->a0(), kPlayer);
    EXPECT_EQ(c->a1(), kInput);
    modes.push_back(c->a2());
  });
  for (GuestAddr m : {kMoveLR, kStop, kMoveBLR}) move(m, kCenter, kCenter);
  EXPECT_EQ(modes, (std::vector<uint32_t>{1, 1, 0xFFFFFFFFu}));
}

}  // namespace
}  // namespace gm3::game
