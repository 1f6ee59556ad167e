// Sound-effect playback: requests and parameters by handle, the channel ring and the exclusive
// group, the key-on block, the per-frame update and the special periodic sound effects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/hle.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
using Words = std::vector<uint32_t>;
namespace se = sd_se;

// Guest address under which the fixture registers routine, so that a routine word in a slot or
// record leads to host code.
constexpr uint32_t kRoutine = 0x00170000;
// Global because the function table takes a plain function pointer, which cannot carry the fixture
// along.
std::vector<uint32_t> g_routine_calls;
void routine(Ctx* ctx) { g_routine_calls.push_back(ctx->a0()); }

class SEPlayback : public test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    // The table is copied and extended rather than replaced, so the game's own functions can still
    // be called.
    std::vector<GuestFunction> rows(guest_function_table().begin(), guest_function_table().end());
    rows.push_back({kRoutine, &routine, "routine"});
    install_guest_function_table(std::move(rows));
    // The list outlives each test and would otherwise still hold the calls of the one before.
    g_routine_calls.clear();
  }
  // A loaded bank in record i with the JLS number and name.
  void loaded_bank(uint32_t i, uint32_t jls, const std::string& name) {
    const GuestAddr r = se_load_record(i);
    // SdPlaySE accepts a record only with a nonzero handle and state 0. Adding 50 keeps the handle
    // nonzero even for record 0.
    mem_write32(r + se_load::kHandle, 50 + i);
    mem_write32(r + se_load::kState, 0);
    mem_write32(r + se_load::kJls, jls);
    test::put_guest_string(r + se_load::kName, name);
  }
  void stub_queue(test::GameDoubles& d) {
    d.stub("WaitSema").stub("SignalSema").stub("SdStopSECH");
    // Each entry holds the command, the answer address and then, if there is a block, its four
    // words. Word 0 is thus at index 2, word 2 at index 4 and word 3 at index 5.
    d.stub("VtCall_IOPSndDriver_FIFO", [this](Ctx* c, test::RecordedCall&) {
      Words w{c->a0(), c->a2()};
      if (c->a1() != 0) {
        // The block is copied during the call because later sounds of the same bank write over it.
        for (uint32_t off = 0; off < 16; off += 4) w.push_back(mem_read32(c->a1() + off));
      }
      queued.push_back(w);
    });
  }
  uint32_t request(uint32_t jls, uint32_t number, uint32_t group = 0) { return run(SdReqPlaySE, {jls, number, group}); }
  // Gives 0 once the slot is freed, which the tests use to check that a sound is gone.
  GuestAddr slot_of(uint32_t handle) { return run(SdFindPlaySE, {handle}); }
  std::vector<Words> queued;
};

// Runs a whole start for each case, request, parameters and play, and compares the two packed
// words of the queued block.
TEST_F(SEPlayback, TheKeyOnBlockCarriesTheScaledVolumePitchAndPan) {
  struct Case {
    int32_t scale, volume;  // volume 999: no volume flag
    uint32_t pitch, pan;    // 999: not set
    uint32_t word2, word3;
  };
  // The volume byte of volume 100 at scale 0 is 0xE5, which is 100 - 127 = -27 as a signed byte.
  // Volume 50 at scale 3 is sent as 50 * 3 / 10 = 15, and 15 - 127 = -112 is 0x90. With no volume
  // flag, scale 0 leaves the volume bit out of word 2.
  const Case cases[] = {
      {10, 127, 999, 999, 0xA1100007, 0x05000000},  {1, 127, 999, 999, 0xA1100007, 0x05008000},
      {5, 999, 999, 999, 0xA1100007, 0x0500C000},   {0, 999, 999, 999, 0xA1000007, 0x05000000},
      {3, 50, 999, 999, 0xA1100007, 0x05009000},    {20, 100, 999, 999, 0xA1100007, 0x05000000},
      {0, 100, 0x1234, 64, 0xA1510007, 0x0534E540}, {0, 1, 999, 999, 0xA1100007, 0x05008200},
      {10, 300000000, 999, 999, 0xA1100007, 0x0500E800},  // the product wraps
  };
  loaded_bank(2, 9, "BANK");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << " " << c.volume);
    test::GameDoubles d;
    stub_queue(d);
    queued.clear();
    // From bit 4 the ring moves to channel 5, the 05 in the top byte of every expected word 3. It
    // is set anew for each case, or the channel would advance.
    sBitRingCH = 1u << 4;
    sBitLastSupplyCH = 0;
    gSdSEKeyOnCH = 0;
    const uint32_t h = request(9, 7);
    const GuestAddr slot = slot_of(h);
    uint32_t flags = 0x10000000;
    std::vector<uint32_t> values;
    // Values are pushed as volume, pan, pitch, scale because read_params takes them in that order,
    // whatever the order of the fields in the case.
    if (c.volume != 999) flags |= 0x80000000, values.push_back(static_cast<uint32_t>(c.volume));
    if (c.pan != 999) flags |= 0x40000000, values.push_back(c.pan);
    if (c.pitch != 999) flags |= 0x20000000, values.push_back(c.pitch);
    values.push_back(static_cast<uint32_t>(c.scale));
    std::vector<uint32_t> args{h, flags};
    args.insert(args.end(), values.begin(), values.end());
    // The number of arguments changes from case to case, so the registers are filled by hand. At
    // most six are used here, and none reaches the stack.
    static constexpr int kRegs[8] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    for (size_t k = 0; k < args.size(); ++k) main_ctx.set_r32(kRegs[k], args[k]);
    call_game(&main_ctx, SdSetParamSE);
    run(SdPlaySE, {slot});
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0][0], 0x260000u);
    // A key-on asks for no answer, so its answer address is 0.
    EXPECT_EQ(queued[0][1], 0u);
    EXPECT_EQ(queued[0][2], 9u);  // word 0: the JLS number
    EXPECT_EQ(queued[0][4], c.word2);
    EXPECT_EQ(queued[0][5], c.word3);
    // The volume, pan and pitch flags must be gone after the key-on, or SdPlaySEProc would send
    // the same values again as an update.
    EXPECT_EQ(mem_read32(slot + se::kFlags) & 0xE0000000u, 0u);
    EXPECT_EQ(mem_read32(slot + se::kState), 1u);
    // Frees the slot by clearing its handle, so the next case gets a free one and no old sounds
    // pile up.
    mem_write32(slot, 0);
  }
}

TEST_F(SEPlayback, ChannelsComeFromTheRingPastTheBusyOnes) {
  struct Case {
    uint32_t ring, key_on, last;
    int32_t channel;
    uint32_t ring_after;
  };
  // Channel 21 wraps to 0, sounding channel 4 is passed over for 5, and channel 1, supplied last,
  // is passed over for 2 although it does not sound.
  const Case cases[] = {
      {1u << 21, 0, 0, 0, 1},
      {1u << 3, 1u << 4, 0, 5, 1u << 5},
      {1u << 0, 0, 1u << 1, 2, 1u << 2},
      {1u << 7, 0x3FFFFF, 0, -1, 1u << 7},  // a whole turn: every channel sounds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    sBitRingCH = c.ring;
    gSdSEKeyOnCH = c.key_on;
    sBitLastSupplyCH = c.last;
    // The slot needs no handle here, as SdSupplyCHSE reads only its group and then writes the
    // channel words.
    const GuestAddr slot = sd_se_slot(3);
    EXPECT_EQ(run_s32(SdSupplyCHSE, {slot}), c.channel);
    EXPECT_EQ(sBitRingCH.get(), c.ring_after);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(slot + se::kChannel)), c.channel);
    EXPECT_EQ(mem_read32(slot + se::kChannelBit), c.channel < 0 ? 0u : 1u << c.channel);
    // After a failed search the last supplied channel must be 0 again, so that it holds nothing
    // back next time.
    EXPECT_EQ(sBitLastSupplyCH.get(), c.channel < 0 ? 0u : 1u << c.channel);
  }
}

TEST_F(SEPlayback, AnExclusiveSoundTakesTheChannelOfTheSoundingOne) {
  test::GameDoubles d;
  stub_queue(d);
  loaded_bank(0, 4, "EXCL");
  // The next ring step gives bit 1, so the first sound gets channel 1.
  sBitRingCH = 1;
  gSdSEKeyOnCH = 0;
  sBitLastSupplyCH = 0;
  // Both are in group 992, the exclusive one, and both are waiting when the first is played.
  const uint32_t first = request(4, 1, 992), second = request(4, 2, 992);
  // The second waits with no channel: the first takes a channel from the ring, not from it.
  run(SdPlaySE, {slot_of(first)});
  EXPECT_EQ(mem_read32(slot_of(first) + se::kChannel), 1u);
  EXPECT_TRUE(d.calls_of("SdStopSECH").empty());
  const GuestAddr s2 = slot_of(second);
  run(SdPlaySE, {s2});
  const auto stops = d.calls_of("SdStopSECH");
  ASSERT_EQ(stops.size(), 1u);
  // The stop is sent for the channel's bit, 1 << 1 = 2, not for its number.
  EXPECT_EQ(stops[0].a[0], 2u);
  EXPECT_EQ(stops[0].a[1], 1u);
  EXPECT_EQ(slot_of(first), 0u);  // freed
  // The second sound continues on channel 1 instead of moving the ring to channel 2, and by now
  // the first one's slot has been given up.
  EXPECT_EQ(mem_read32(s2 + se::kChannel), 1u);
  EXPECT_EQ(mem_read32(s2 + se::kState), 1u);
}

TEST_F(SEPlayback, RequestsFillSlotsAndA35thStopsEveryChannel) {
  test::GameDoubles d;
  stub_queue(d);
  mem_write32(sd_se_slot(0) + se::kDistanceStep, 77);
  std::vector<uint32_t> handles;
  for (int k = 0; k < 34; ++k) handles.push_back(request(1, 2, 3));
  // Handles count up from 1 as the slots fill, so the last of the 34 slots gets handle 34.
  EXPECT_EQ(handles.front(), 1u);
  EXPECT_EQ(handles.back(), 34u);
  const GuestAddr s = sd_se_slot(0);
  // Read by offset: bank, SE number, group and state, then pitch, volume and pan, which start as
  // 999 for not set.
  EXPECT_EQ((Words{mem_read32(s + 4), mem_read32(s + 8), mem_read32(s + 12), mem_read32(s + 16), mem_read32(s + 48),
                   mem_read32(s + 52), mem_read32(s + 56)}),
            (Words{1, 2, 3, 0, 999, 999, 999}));
  EXPECT_EQ(mem_read32(s + se::kDistanceStep), 77u);  // left as it was
  // An arbitrary nonzero mask, so that its clearing by the failed request can be seen.
  gSdSEKeyOnCH = 0x55;
  EXPECT_EQ(request(1, 2, 3), 0u);
  ASSERT_EQ(d.calls_of("SdStopSECH").size(), 1u);
  EXPECT_EQ(d.calls_of("SdStopSECH")[0].a[0], 0xFFFFFFu);
  EXPECT_EQ(d.calls_of("SdStopSECH")[0].a[1], 0u);
  EXPECT_EQ(gSdSEKeyOnCH.get(), 0u);
}

TEST_F(SEPlayback, ParametersAreTakenInFlagOrderFromRegistersThenStackSlots) {
  const uint32_t h = request(1, 2, 3);
  const GuestAddr slot = slot_of(h);
  constexpr GuestAddr kName = 0x00480000;
  // Twenty letters, five more than the name field takes.
  test::put_guest_string(kName, "ABCDEFGHIJKLMNOPQRST");
  // By handle: the first five values in a2-t2.
  EXPECT_EQ(run(SdSetParamSE, {h, 0x101D0000, 40, 5, 6, 7, kRoutine}), 0u);
  // The return value above is 0 because all five bits are of the kind that is not kept. The values
  // themselves must still be in the slot.
  EXPECT_EQ((Words{mem_read32(slot + 60), mem_read32(slot + 28), mem_read32(slot + 32), mem_read32(slot + 36),
                   mem_read32(slot + 80)}),
            (Words{40, 5, 6, 7, kRoutine}));
  EXPECT_EQ(run(SdSetParamSE, {h, 0xC0000000, 90, 30}), 0xC0000000u);
  EXPECT_EQ(mem_read32(slot + se::kVolume), 90u);
  EXPECT_EQ(mem_read32(slot + se::kPan), 30u);
  // The call before left no bits behind, so the word holds exactly the volume and pan flags.
  EXPECT_EQ(mem_read32(slot + se::kFlags), 0xC0000000u);
  EXPECT_EQ(run(SdSetParamSE, {h, 0x00020000, kName}), 0u);
  EXPECT_EQ(guest_read_string(slot + se::kBankName), "ABCDEFGHIJKLMNO");
  // A dead handle reads nothing and gives the flags back.
  EXPECT_EQ(run(SdSetParamSE, {999, 0x80000000, 5}), 0x80000000u);

  // Every copy of the SE: four values in t0-t3, the other five in 64-bit stack slots.
  const uint32_t h2 = request(1, 2, 8), other = request(1, 3, 3);
  const uint32_t sp = main_ctx.sp();
  // Makes room for the five 8-byte stack arguments, 40 bytes in all, and is undone right after the
  // call.
  main_ctx.set_sp(sp - 48);
  const uint32_t stacked[5] = {4, 5, 6, kName, kRoutine};
  // The junk in the upper halves shows that only the low 32 bits of each stack slot are used.
  for (uint32_t k = 0; k < 5; ++k) mem_write64(main_ctx.sp() + 8 * k, 0xDEAD000000000000ull | stacked[k]);
  // Bank, number, group and flags fill a0-a3, which leaves t0-t3 for volume, pan, pitch and scale.
  // Group 0 makes the call reach both groups, 3 and 8.
  run(SdSetParamSESDT, {1, 2, 0, 0xF01F0000, 100, 20, 0x55, 15});
  main_ctx.set_sp(sp);
  for (uint32_t hh : {h, h2}) {
    const GuestAddr s = slot_of(hh);
    EXPECT_EQ((Words{mem_read32(s + 52), mem_read32(s + 56), mem_read32(s + 48), mem_read32(s + 60),
                     mem_read32(s + 28), mem_read32(s + 32), mem_read32(s + 36), mem_read32(s + 80)}),
              (Words{100, 20, 0x55, 15, 4, 5, 6, kRoutine}))
        << hh;
    EXPECT_EQ(mem_read32(s + se::kFlags) & 0xE0000000u, 0xE0000000u);
  }
  // Still the not-set value from the request, so the SE number was really compared.
  EXPECT_EQ(mem_read32(slot_of(other) + se::kVolume), 999u);
}

TEST_F(SEPlayback, TheRandomNumbersFollowTheirRecurrence) {
  // The later draws depend on the whole stored state, including the top bit that the returned
  // number leaves out.
  sNext = 0;
  EXPECT_EQ(run(SdRnd), 12345678u);
  EXPECT_EQ(run(SdRnd), 1636376484u);
  EXPECT_EQ(run(SdRnd), 2056746466u);
}

TEST_F(SEPlayback, EachFrameMovesTheSlotsAndStartsOneOrUpdatesOne) {
  test::GameDoubles d;
  stub_queue(d);
  // The queue thread's answer to the channel query: channels 2 and 3 sound.
  d.stub("VtCall_IOPSndDriver_FIFO", [this](Ctx* c, test::RecordedCall&) {
    queued.push_back({c->a0(), c->a2()});
    // Only the query passes an answer address, so this writes the key-on mask before the slots are
    // looked at.
    if (c->a2() != 0) mem_write32(c->a2(), (1u << 2) | (1u << 3));
  });
  int32_t next = -1;
  // The stub reads next by reference, so changing the variable later in the test changes the
  // answer.
  d.stub("NextPlaySE", [&](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(next)); });
  d.stub("SdPlaySEUpdate").stub("SdPlaySE");
  const uint32_t a = request(1, 1), b = request(1, 2), gone = request(1, 3), waiting = request(1, 4);
  struct Set {
    uint32_t h, state, bit;
  };
  // One slot for each path: a has its key-on sent and its channel sounds, b goes on sounding, and
  // gone was sounding on channel 4, which the query does not report. The fourth slot keeps state
  // 0.
  for (const Set& x : {Set{a, 1, 1u << 2}, Set{b, 2, 1u << 3}, Set{gone, 2, 1u << 4}}) {
    mem_write32(slot_of(x.h) + se::kState, x.state);
    mem_write32(slot_of(x.h) + se::kChannelBit, x.bit);
    mem_write32(slot_of(x.h) + se::kRoutine, kRoutine);
  }
  // A pending volume change makes b the only slot due for an update, since a has none when it
  // starts sounding.
  mem_write32(slot_of(b) + se::kFlags, 0x80000000);
  const GuestAddr slot_b = slot_of(b);
  run(SdPlaySEProc);
  EXPECT_EQ(queued, (std::vector<Words>{{0x060000, gSdSEKeyOnCH.addr()}}));
  EXPECT_EQ(mem_read32(slot_of(a) + se::kState), 2u);
  EXPECT_EQ(g_routine_calls, (Words{b}));  // a reached 2 this frame: no call yet
  // Its routine was set as well but does not appear in the calls, so a finished sound is freed
  // without a last call.
  EXPECT_EQ(slot_of(gone), 0u);
  ASSERT_EQ(d.calls_of("SdPlaySEUpdate").size(), 1u);
  EXPECT_EQ(d.calls_of("SdPlaySEUpdate")[0].a[0], slot_b);
  EXPECT_TRUE(d.calls_of("SdPlaySE").empty());
  // The semaphore must be taken before the query is queued.
  EXPECT_EQ(d.names().front(), "WaitSema");

  // A waiting slot is started instead of any update.
  d.clear_calls();
  // Slot 3 belongs to waiting, the fourth request. The change flag of b still stands, as the
  // stubbed update does not clear it, so the missing update shows that a start comes first.
  next = 3;
  run(SdPlaySEProc);
  ASSERT_EQ(d.calls_of("SdPlaySE").size(), 1u);
  EXPECT_EQ(d.calls_of("SdPlaySE")[0].a[0], slot_of(waiting));
  EXPECT_TRUE(d.calls_of("SdPlaySEUpdate").empty());
  EXPECT_EQ(gSEi.get(), 3);
}

TEST_F(SEPlayback, PeriodicSoundsStartARandomVariantEachInterval) {
  const GuestAddr r = se_sp1_record(1);
  // In order: bank 3, first SE 10, group 5, step 2, part 6, source bank 7, routine, 4 variants,
  // scale 40, interval 100, last time 900.
  const uint32_t words[13] = {3, 10, 5, 2, 6, 7, kRoutine, 4, 40, 100, 900, 0, 0};
  for (uint32_t k = 0; k < 13; ++k) mem_write32(r + 4 * k, words[k]);
  // 1000 - 900 equals the interval of 100 exactly, which already counts as due.
  ga_main_timer = 1000;
  sNext = 0;  // the first draw is 12345678: variant 2
  test::GameDoubles d;
  d.stub("SdReqPlaySE", 77).stub("SdSetParamSE");
  run(SdPlaySESpProc);
  ASSERT_EQ(d.calls_of("SdReqPlaySE").size(), 1u);
  const auto req = d.calls_of("SdReqPlaySE")[0];
  // The SE number is the first one plus the variant, 10 + 2 = 12.
  EXPECT_EQ((Words{req.a[0], req.a[1], req.a[2]}), (Words{3, 12, 5}));
  const auto set = d.calls_of("SdSetParamSE")[0];
  EXPECT_EQ((Words{set.a[0], set.a[1], set.a[2], set.a[3], set.t[0], set.t[1], set.t[2]}),
            (Words{77, 0x101D0000, 40, 2, 6, 7, kRoutine}));
  // The routine is called once right at the start, with the handle the request returned.
  EXPECT_EQ(g_routine_calls, (Words{77}));
  EXPECT_EQ(mem_read32(r + se_sp1::kHandle), 77u);
  EXPECT_EQ(mem_read32(r + se_sp1::kLastTime), 1000u);

  struct Case {
    int32_t interval, pause, variants;
    size_t starts;
    uint32_t last_after;
  };
  // An interval of 101 is not due and leaves the time at 900. A paused record starts nothing but
  // is stamped 1000. With 0 or -1 variants the first SE plays and a message is logged.
  for (const Case& c : {Case{101, 0, 4, 0, 900}, Case{100, 1, 4, 0, 1000}, Case{100, 0, 0, 1, 1000},
                      Case{100, 0, -1, 1, 1000}}) {
    SCOPED_TRACE(c.interval);
    d.clear_calls();
    mem_write32(r + se_sp1::kInterval, static_cast<uint32_t>(c.interval));
    mem_write32(r + se_sp1::kPause, static_cast<uint32_t>(c.pause));
    mem_write32(r + se_sp1::kVariants, static_cast<uint32_t>(c.variants));
    mem_write32(r + se_sp1::kLastTime, 900);
    test::LogCapture log;
    run(SdPlaySESpProc);
    EXPECT_EQ(d.calls_of("SdReqPlaySE").size(), c.starts);
    EXPECT_EQ(mem_read32(r + se_sp1::kLastTime), c.last_after);
    if (c.variants <= 0) {
      EXPECT_EQ(d.calls_of("SdReqPlaySE")[0].a[1], 10u);  // variant 0
      EXPECT_EQ(log.count("variants; variant 0 plays"), 1);
    }
  }
}

// A routine word that names no code (the slot or the record overwritten) calls nothing, said once
// for the frame step, and the step goes on.
TEST_F(SEPlayback, ARoutineThatNamesNoCodeCallsNothing) {
  constexpr uint32_t kNoCode = 0x0181000C;  // inside the entry's code
  ASSERT_FALSE(guest_code_at(kNoCode));
  // The message is given once per place, so a report from an earlier test would keep this one
  // silent. The reset at the end does the same for later tests.
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  test::GameDoubles d;
  stub_queue(d);
  d.stub("VtCall_IOPSndDriver_FIFO", [](Ctx* c, test::RecordedCall&) {
    if (c->a2() != 0) mem_write32(c->a2(), 1u << 2);
  });
  d.stub("NextPlaySE", 0xFFFFFFFF).stub("SdPlaySEUpdate").stub("SdPlaySE");
  // The real request has to come before SdReqPlaySE is stubbed on the next line, since the test
  // needs an actual slot behind the handle.
  const uint32_t h = request(1, 1);
  d.stub("SdReqPlaySE", 77).stub("SdSetParamSE");
  mem_write32(slot_of(h) + se::kState, se::kSounding);
  mem_write32(slot_of(h) + se::kChannelBit, 1u << 2);
  mem_write32(slot_of(h) + se::kRoutine, kNoCode);
  run(SdPlaySEProc);
  run(SdPlaySEProc);
  // The slot is still sounding after two steps: the routine word that leads nowhere neither frees
  // it nor stops the step.
  EXPECT_EQ(mem_read32(slot_of(h) + se::kState), static_cast<uint32_t>(se::kSounding));
  EXPECT_EQ(log.count("SdPlaySEProc: game data names 0181000C, where no code starts; that call is left out"), 1)
      << log.text();
  const GuestAddr r = se_sp1_record(0);
  // Interval and last time are both 0, so the record is due at once.
  const uint32_t words[13] = {3, 10, 5, 2, 6, 7, kNoCode, 4, 40, 0, 0, 0, 0};
  for (uint32_t k = 0; k < 13; ++k) mem_write32(r + 4 * k, words[k]);
  ga_main_timer = 1000;
  run(SdPlaySESpProc);
  EXPECT_EQ(d.calls_of("SdReqPlaySE").size(), 1u);
  // The stamp comes after the routine call, so it shows that the step went on past the call left
  // out.
  EXPECT_EQ(mem_read32(r + se_sp1::kLastTime), 1000u);
  EXPECT_EQ(log.count("SdPlaySESpProc: game data names 0181000C, where no code starts; that call is left out"), 1)
      << log.text();
  // A periodic sound asked for with a routine that names no code.
  mem_write32(r + se_sp1::kJls, 0);
  EXPECT_EQ(run(SdReqPlaySESp1, {3, 10, 5, 4, 0, 6, 0, kNoCode}), 0u);
  // The record keeps the word as it was given, even though the call was left out.
  EXPECT_EQ(mem_read32(r + se_sp1::kRoutine), kNoCode);
  EXPECT_EQ(log.count("SdReqPlaySESp1: game data names 0181000C, where no code starts; that call is left out"), 1)
      << log.text();
  // None of the three paths fell back on the routine that is registered.
  EXPECT_TRUE(g_routine_calls.empty());
  reset_dispatcher_reports_for_tests();
}

}  // namespace
}  // namespace gm3::game
