/*
 * Plays the pad layer one frame at a time through guest calls and compares the records, phases and
 * motor sends that result. The fixture lays the layer's symbols out at fixed addresses, so tests
 * can read the phase words directly. Some tests run on the runtime's pad services, fed through the
 * host pad state; others stub the services to force a state, an id or a refusal. Detection spans
 * several calls, so tests that need a settled pad first spend four frames reaching phase 99.
 */
#include "game/ga/pad_layer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/main_loop.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/pad_state.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kState = 0x00500000;  // where the test places the module's symbols

class PadLayerTest : public test::GuestCallTest {
 protected:
  // The table must be in place before a pad call, because the layer finds its words by symbol
  // name. A per-port symbol has eight bytes: port 0's word, then port 1's.
  void SetUp() override {
    GuestCallTest::SetUp();
    install_guest_tables({{kState + 0x00, 8, 0, "phase"},
                          {kState + 0x10, 8, 0, "id"},
                          {kState + 0x20, 8, 0, "exid"},
                          {kState + 0x30, 8, 0, "term_id"},
                          {kState + 0x40, 8, 0, "rterm_id"},
                          {kState + 0x50, 6, 0, "act_align"},
                          {kState + 0x60, 6, 0, "act_direct"},
                          {kState + 0x80, 32, 0, "rdata"},
                          {kState + 0x100, 256, 0, "pad_dma_buf0"},
                          {kState + 0x200, 256, 0, "pad_dma_buf1"}});
    pad_state() = PadState{};
  }
  void TearDown() override {
    pad_state() = PadState{};
    install_guest_tables({});
    install_guest_function_table({build_time_function_rows().begin(), build_time_function_rows().end()});
  }
  void read(uint8_t flag = 0) {
    ctx.set_a0(kPadRecords);
    ctx.set_a1(flag);
    call_game(&ctx, gaPadRead);
  }
  int32_t phase(uint32_t port) const { return static_cast<int32_t>(mem_read32(kState + 4 * port)); }
  GuestAddr rec(uint32_t port) const { return kPadRecords + kPadRecordBytes * port; }
  test::GameDoubles doubles;
};

TEST_F(PadLayerTest, OnTheRuntimesPadServicesEachPortIsDetectedThenRead) {
  pad_state().buttons = static_cast<uint16_t>(~kPadCross);
  // Frame 1 identifies type 7, frame 2 aligns the motors, frame 3 is granted pressure mode, and
  // frame 4 sees that request complete and reads the buttons with their pressures.
  std::vector<int32_t> phases;
  for (int frame = 0; frame < 4; ++frame) {
    read();
    phases.push_back(phase(0));
  }
  EXPECT_EQ(phases, (std::vector<int32_t>{70, 76, 77, 99}));
  EXPECT_EQ(phase(1), 99);
  EXPECT_EQ(mem_read16(rec(0) + kPadHeld), kButtonCross);  // first read in the fourth call
  EXPECT_EQ(mem_read8(rec(0) + kPadPressureMode), 1u);
  EXPECT_EQ(mem_read8(rec(0) + kPadPressure + 6), 255u);    // the cross's pressure
  EXPECT_EQ(mem_read16(rec(1) + kPadHeld), 0u);             // port 1 is always released
  EXPECT_EQ(mem_read8(rec(0) + kPadType), 7u);
  EXPECT_EQ(CntDrawnOut.get(), 0u);
}

// A record address that is no record of the game (0 or a small garbage word): nothing is
// written into the kernel's low memory, no read is made and the button read gives no data.
TEST_F(PadLayerTest, APadRecordThatIsNoRecordIsNotWritten) {
  // 0x20 is small but not null, so a null check alone would not pass. The pattern covers the two
  // records it would imply, 0x20 to 0x67.
  for (const uint32_t records : {0u, 0x20u}) {
    for (uint32_t a = 0; a < 0x100; a += 4) mem_write32(a, 0xA5A5A5A5u);
    ctx.set_a0(records);
    ctx.set_a1(0);
    call_game(&ctx, gaPadRead);
    call_game_args(&ctx, gaPadSetVibration, records, 1, 200);
    // Preset so that the 0 expected below has to come from pad_button_read.
    ctx.set_v0(7);
    call_game_args(&ctx, pad_button_read, 0, 0, records);
    EXPECT_EQ(ctx.v0(), 0u);
    for (uint32_t a = 0; a < 0x100; a += 4) ASSERT_EQ(mem_read32(a), 0xA5A5A5A5u) << std::hex << records << " " << a;
  }
}

TEST_F(PadLayerTest, HostInputsAgainstTheRecord) {
  for (int frame = 0; frame < 4; ++frame) read();
  struct Case {
    uint16_t host;  // active-low, console order
    uint16_t held;
    int pressure;   // index of the pressure byte that is 255, or -1
  };
  // Start has no pressure byte, so all twelve must be 0 for it. The others follow the record's
  // order: left is 1, cross 6, L2 10.
  for (const Case& c : {Case{kPadCross, kButtonCross, 6}, Case{kPadStart, kButtonStart, -1},
                        Case{kPadL2, kButtonL2, 10}, Case{kPadLeft, kButtonLeft, 1}}) {
    pad_state().buttons = static_cast<uint16_t>(~c.host);
    read();
    EXPECT_EQ(mem_read16(rec(0) + kPadHeld), c.held) << std::hex << c.host;
    for (int k = 0; k < 12; ++k)
      EXPECT_EQ(mem_read8(rec(0) + kPadPressure + static_cast<uint32_t>(k)), k == c.pressure ? 255u : 0u) << k;
  }
  // Sticks: raw left X against the stored byte and the d-pad bits it gives.
  pad_state().buttons = kPadReleased;
  struct Stick {
    uint8_t raw;
    uint8_t stored;
    uint16_t bits;
  };
  // The values sit on either side of each threshold: raw 30 is stored as 225 and gives left, 31 as
  // 224 and does not; raw 224 is stored as 32 and gives nothing, 225 as 31 and gives right. Raw
  // 127 and 128 both become 128.
  for (const Stick& s : {Stick{0, 255, kButtonLeft}, Stick{30, 225, kButtonLeft}, Stick{31, 224, 0},
                         Stick{127, 128, 0}, Stick{128, 128, 0}, Stick{224, 32, 0}, Stick{225, 31, kButtonRight},
                         Stick{255, 1, kButtonRight}}) {
    for (uint8_t flag : {0, 1}) {
      // Left X occupies bits 16 to 23, which are zero in the constant so that the value can be
      // ORed in; the other axes stay at 0x80.
      pad_state().analog = 0x80008080u | static_cast<uint32_t>(s.raw) << 16;
      read(flag);
      EXPECT_EQ(mem_read8(rec(0) + kPadLeftX), s.stored) << int(s.raw);
      EXPECT_EQ(mem_read16(rec(0) + kPadHeld), flag ? 0 : s.bits) << int(s.raw) << " flag " << int(flag);
    }
  }
  pad_state().analog = 0x00808080u;  // left Y raw 0: up
  read();
  EXPECT_EQ(mem_read8(rec(0) + kPadLeftY), 255u);
  EXPECT_EQ(mem_read16(rec(0) + kPadHeld), kButtonUp);
}

TEST_F(PadLayerTest, KeyRepeatOverFortyFrames) {
  for (uint8_t flag : {0, 1}) {
    // The second pass has to start from phase 0, or the first pass's counter and held word would
    // carry over.
    guest_memory_init();
    pad_state() = PadState{};
    for (int frame = 0; frame < 4; ++frame) read(flag);
    pad_state().buttons = static_cast<uint16_t>(~kPadSquare);
    std::vector<int> frames;
    for (int frame = 0; frame < 40; ++frame) {
      read(flag);
      if (mem_read16(rec(0) + kPadRepeat) != 0) frames.push_back(frame);
      if (frame == 0) {
        EXPECT_EQ(mem_read16(rec(0) + kPadTrigger), kButtonSquare);
      }
      if (frame == 1) {
        EXPECT_EQ(mem_read16(rec(0) + kPadTrigger), 0u);
      }
    }
    // The counter is 15 at frame 15 and 18 at frame 18, so frame 19 repeats and sets it back to
    // 15; from there a repeat comes every four frames. With the flag set it stays at 15, and each
    // frame from 16 on repeats.
    if (flag == 0) {
      EXPECT_EQ(frames, (std::vector<int>{0, 19, 23, 27, 31, 35, 39}));
    } else {
      std::vector<int> want = {0};
      for (int f = 16; f < 40; ++f) want.push_back(f);
      EXPECT_EQ(frames, want);
    }
  }
  // A second button while the first is held: the counter restarts, the word holds both.
  pad_state().buttons = static_cast<uint16_t>(~(kPadSquare | kPadCircle));
  read(0);
  EXPECT_EQ(mem_read16(rec(0) + kPadRepeat), kButtonSquare | kButtonCircle);
  EXPECT_EQ(mem_read8(rec(0) + kPadRepeatCounter), 0u);
}

// The pad services as doubles: a port's detection by its answers.
class PadDetectionTest : public PadLayerTest {
 protected:
  // Only port 0 gets the given state; port 1 answers 0 and stays in phase 0. The exid answers each
  // InfoMode query whose third argument is not 1, including the one made in phase 40.
  void services(int32_t state, int32_t id, int32_t exid) {
    doubles.stub("scePadGetState", [this, state](Ctx* c, test::RecordedCall&) {
      c->set_v0(static_cast<uint32_t>(c->a0() == 0 ? state : 0));
    });
    doubles.stub("scePadInfoMode", [id, exid](Ctx* c, test::RecordedCall&) {
      c->set_v0(static_cast<uint32_t>(c->a2() == 1 ? id : exid));
    });
    for (const char* n : {"scePadSetMainMode", "scePadInfoAct", "scePadSetActAlign", "scePadInfoPressMode",
                          "scePadEnterPressMode", "scePadSetActDirect"})
      doubles.stub(n, 1);
    doubles.stub("scePadGetReqState", 0);
    doubles.stub("scePadRead", [](Ctx* c, test::RecordedCall&) {
      // The zero stick bytes would be stored as 255 if they were used, so a stored 128 shows that
      // a digital pad's sticks are ignored.
      uint8_t data[32] = {0, 0x41, 0xFF, 0xBF, 0, 0, 0, 0};  // digital, cross held
      guest_write_bytes(c->a2(), data, sizeof data);
      c->set_v0(32);
    });
  }
};

TEST_F(PadDetectionTest, AnUnpluggedPortKeepsItsWords) {
  services(0, 7, 0);
  // A marker that must survive: state 0 ends the port's frame before pad_button_read, but after
  // the sticks are centred.
  mem_write16(rec(0) + kPadHeld, 0x1234);
  read();
  EXPECT_EQ(phase(0), 0);
  EXPECT_EQ(CntDrawnOut.get(), 1u);
  EXPECT_EQ(mem_read16(rec(0) + kPadHeld), 0x1234u);
  EXPECT_EQ(mem_read8(rec(0) + kPadLeftX), 128u);
}

TEST_F(PadDetectionTest, ADigitalControllerIsReadWithoutSticksOrVibration) {
  // In phase 40 the -1 also counts as non-zero, so the analog mode is requested instead of going
  // to 99.
  services(6, 4, -1);  // an extended id that is not positive leaves the id at 4
  std::vector<int32_t> phases;
  for (int k = 0; k < 5; ++k) {
    read();
    phases.push_back(phase(0));
  }
  // 0 -> 40, which goes on as 41 and asks for the analog mode: 42 waits for state 5 to end.
  EXPECT_EQ(phases[0], 40);
  EXPECT_EQ(phases[1], 42);
  const auto mode = doubles.calls_of("scePadSetMainMode").at(0);
  EXPECT_EQ(mode.a[2], 1u);
  EXPECT_EQ(mode.a[3], 3u);
  // An InfoMode of 0 at phase 40 goes straight to reading.
  guest_memory_init();
  doubles.clear_calls();
  services(6, 4, 0);
  doubles.stub("scePadInfoMode", [](Ctx* c, test::RecordedCall&) { c->set_v0(c->a2() == 1 ? 4 : 0); });
  // Two calls take the phase from 0 to 40 and from 40 to 99; the buttons are first read in the
  // third.
  read();
  read();
  EXPECT_EQ(phase(0), 99);
  read();
  EXPECT_EQ(mem_read16(rec(0) + kPadHeld), kButtonCross);
  EXPECT_EQ(mem_read8(rec(0) + kPadLeftX), 128u);
  EXPECT_TRUE(doubles.calls_of("scePadSetActDirect").empty());
}

TEST_F(PadDetectionTest, ATypeChangeIsReadOnceThenDetectedAgain) {
  services(6, 4, 0);
  doubles.stub("scePadInfoMode", [](Ctx* c, test::RecordedCall&) { c->set_v0(c->a2() == 1 ? 4 : 0); });
  read();
  read();
  read();  // read as type 4
  EXPECT_EQ(phase(0), 99);
  doubles.stub("scePadRead", [](Ctx* c, test::RecordedCall&) {
    // The high nibble 7 differs from the remembered 4. The id word still says 4 in this frame, so
    // the zero stick bytes add no d-pad bits and held is triangle alone.
    uint8_t data[32] = {0, 0x73, 0xFF, 0xEF, 0, 0, 0, 0};  // now analog, triangle held
    guest_write_bytes(c->a2(), data, sizeof data);
    c->set_v0(32);
  });
  read();
  EXPECT_EQ(mem_read16(rec(0) + kPadHeld), kButtonTriangle);  // this frame's data is used
  EXPECT_EQ(phase(0), 0);
}

TEST_F(PadDetectionTest, RefusedRequestsAreRetriedEachFrame) {
  services(6, 7, 0);
  // A refused alignment leaves phase 70 in place. Frame 1 only identifies the pad, so three frames
  // make two attempts.
  doubles.stub("scePadSetActAlign", 0);
  for (int k = 0; k < 3; ++k) read();
  EXPECT_EQ(phase(0), 70);
  EXPECT_EQ(doubles.calls_of("scePadSetActAlign").size(), 2u);  // frames 2 and 3 (port 1 has no pad)
  const auto align = doubles.calls_of("scePadSetActAlign").at(0);
  EXPECT_EQ(test::guest_bytes(align.a[2], 6), std::string("\x00\x01\xFF\xFF\xFF\xFF", 6));
}

TEST_F(PadLayerTest, VibrationRequestsPlayFrameByFrame) {
  for (int frame = 0; frame < 4; ++frame) read();
  std::vector<std::string> sent;
  doubles.stub("scePadSetActDirect", [&](Ctx* c, test::RecordedCall&) {
    sent.push_back(std::to_string(c->a0()) + ":" + std::to_string(mem_read8(c->a2())) + "," +
                   std::to_string(mem_read8(c->a2() + 1)));
  });
  auto set = [&](uint32_t port, uint32_t small, uint32_t large) {
    ctx.set_a0(rec(port));
    ctx.set_a1(small);
    ctx.set_a2(large);
    call_game(&ctx, gaPadSetVibration);
  };
  set(0, 1, 0);  // the small motor: one frame
  // Frame 1 sends the small motor and drops the count to 0 because large is 0, frame 2 sends the
  // zeros and clears the active byte, and frame 3 sends nothing.
  read();
  read();
  read();
  EXPECT_EQ(sent, (std::vector<std::string>{"0:1,0", "0:0,0"}));
  sent.clear();
  set(0, 0x101, 200);  // low byte 1: small on
  EXPECT_EQ(mem_read8(kShockData + 2), 1u);
  set(0, 0, 200);
  int frames = 0;
  // 300 frames outlast the count: 255 sends with 200, one of zeros, then 44 frames without a send.
  for (int k = 0; k < 300; ++k) {
    read();
  }
  for (const auto& s : sent)
    if (s == "0:0,200") ++frames;
  EXPECT_EQ(frames, 255);
  EXPECT_EQ(sent.back(), "0:0,0");
  EXPECT_EQ(mem_read8(rec(0) + kPadVibrationActive), 0u);
  // One request for both ports: each port whose active byte is set plays it.
  sent.clear();
  set(0, 0, 100);
  // Written directly so that the request stays as port 0's call left it. Port 0 is served first
  // and leaves a count of 254 for port 1.
  mem_write8(rec(1) + kPadVibrationActive, 1);
  read();
  EXPECT_EQ(sent, (std::vector<std::string>{"0:0,100", "1:0,100"}));
  set(1, 0, 0);  // stops both at the next read
  // With both motors at 0 the whole request is cleared, count and outer bytes included.
  uint8_t shock[5];
  guest_read_bytes(kShockData, shock, 5);
  for (uint8_t b : shock) EXPECT_EQ(b, 0u);
}

TEST_F(PadLayerTest, InitOpensPortOneOnlyAfterPortZero) {
  doubles.stub("scePadInit", 1);
  int opens = 0;
  // Only the first open fails. Once the counter is set to 5 below, both opens answer 1.
  doubles.stub("scePadPortOpen", [&](Ctx* c, test::RecordedCall&) { c->set_v0(++opens == 1 ? 0 : 1); });
  call_game(&ctx, gaPadInit);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(opens, 1);
  opens = 5;
  call_game(&ctx, gaPadInit);
  EXPECT_EQ(ctx.v0(), 1u);
  const auto second = doubles.calls_of("scePadPortOpen").back();
  EXPECT_EQ(second.a[0], 1u);
  EXPECT_EQ(second.a[2], kState + 0x200);
}

TEST(IopInit, CallsTheIopSideInOrder) {
  guest_memory_init();
  test::GameDoubles doubles;
  // Each double answers 0, which is also gaPadInit's failure answer, and the sequence must still
  // run to its end.
  for (const char* n : {"IopLoadModules", "gaPadInit", "McInit", "FlInit", "FSInit", "AA_MovieIOPInit"})
    doubles.stub(n, 0);
  Ctx ctx;
  ctx.clear();
  // IOPInit is given an address; the module loader must receive the word stored there, not the
  // address itself.
  mem_write32(0x01C8D5C4, 0x1234);
  ctx.set_a0(0x01C8D5C4);
  call_game(&ctx, IOPInit);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"IopLoadModules", "gaPadInit", "McInit", "FlInit", "FSInit",
                                                       "AA_MovieIOPInit"}));
  EXPECT_EQ(doubles.calls()[0].a[0], 0x1234u);
}

}  // namespace
}  // namespace gm3::game
