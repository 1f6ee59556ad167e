// The sound-effect slots: the choice of the next waiting request, the parameter command under
// the queue lock, the stops, and the monsters' effects around a monster AI stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/sound/game_sound.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
using Words = std::vector<uint32_t>;
namespace se = sd_se;

class SESlots : public test::SoundTest {
 protected:
  // The queue double copies the command block when it is queued, as the queue thread would send it.
  void stub_queue(test::GameDoubles& d) {
    d.stub("WaitSema").stub("SignalSema");
    d.stub("VtCall_IOPSndDriver_FIFO", [this](Ctx* c, test::RecordedCall&) {
      Words w{c->a0()};
      for (uint32_t off = 0; off < 20; off += 4) w.push_back(mem_read32(c->a1() + off));
      queued.push_back(w);
    });
  }
  GuestAddr slot(uint32_t i, uint32_t handle, uint32_t jls = 1, uint32_t number = 0x12, int32_t state = 2) {
    const GuestAddr s = sd_se_slot(i);
    mem_write32(s + se::kHandle, handle);
    mem_write32(s + se::kJls, jls);
    mem_write32(s + se::kSeNumber, number);
    mem_write32(s + se::kState, static_cast<uint32_t>(state));
    return s;
  }
  void bank(uint32_t i, uint32_t jls, const std::string& name = "BANK") {
    const GuestAddr r = se_load_record(i);
    mem_write32(r + se_load::kHandle, 30 + i);
    mem_write32(r + se_load::kState, 0);
    mem_write32(r + se_load::kJls, jls);
    test::put_guest_string(r + se_load::kName, name);
  }
  std::vector<Words> queued;
};

TEST_F(SESlots, TheParameterCommandCarriesTheChangedValuesAndTheScaledVolume) {
  struct Case {
    const char* what;
    uint32_t changes;
    int32_t factor, volume, pitch, pan;
    uint32_t word8, word12, changes_after;
  };
  const Case cases[] = {
      {"no change, no factor", 0, 0, 0, 0, 0, 0x21000012, 0x05000000, 0},
      {"factor 5", 0, 5, 0, 0, 0, 0x21100012, 0x0500C000, 0},
      {"factor 1 silences", 0, 1, 0, 0, 0, 0x21100012, 0x05008000, 0},
      {"factor 12 caps at 127", 0, 12, 0, 0, 0, 0x21100012, 0x05000000, 0},
      {"volume 100 at factor 5", 0x80000000, 5, 100, 0, 0, 0x21100012, 0x0500B300, 0},
      {"volume 100 at factor 12", 0x80000000, 12, 100, 0, 0, 0x21100012, 0x0500F900, 0},
      {"volume 127 at factor 12", 0x80000000, 12, 127, 0, 0, 0x21100012, 0x05000000, 0},
      {"volume 0", 0x80000000, 0, 0, 0, 0, 0x21100012, 0x05008000, 0},
      {"the product wraps", 0x80000000, 10, 300000000, 0, 0, 0x21100012, 0x0500E800, 0},
      {"pitch and pan", 0x60000000, 0, 0, 0x1234, 0x40, 0x21410012, 0x05340040, 0},
      {"other bits stay", 0x80008000, 0, 127, 0, 0, 0x21100012, 0x05000000, 0x8000},
  };
  bank(3, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::GameDoubles d;
    stub_queue(d);
    queued.clear();
    const GuestAddr s = slot(7, 44);
    mem_write32(s + se::kChannel, 0x105);  // only the low byte is the voice
    mem_write32(s + se::kFlags, c.changes);
    mem_write32(s + se::kVolumeScale, static_cast<uint32_t>(c.factor));
    mem_write32(s + se::kVolume, static_cast<uint32_t>(c.volume));
    mem_write32(s + se::kPitch, static_cast<uint32_t>(c.pitch));
    mem_write32(s + se::kPan, static_cast<uint32_t>(c.pan));
    run(SdPlaySEUpdate, {s});
    EXPECT_EQ(d.names(), (Names{"WaitSema", "VtCall_IOPSndDriver_FIFO", "SignalSema"}));
    ASSERT_EQ(queued.size(), 1u);
    const GuestAddr block = se_load_record(3) + se_load::kCommandBlock;
    EXPECT_EQ(queued[0][0], 0x260000u);
    EXPECT_EQ(queued[0][1], 1u);  // the bank id
    EXPECT_EQ(queued[0][3], c.word8);
    EXPECT_EQ(queued[0][4], c.word12);
    EXPECT_EQ(d.calls_of("VtCall_IOPSndDriver_FIFO")[0].a[1], block);
    EXPECT_EQ(mem_read32(s + se::kFlags), c.changes_after);
  }
}

TEST_F(SESlots, AnUpdateWithoutALoadedBankFreesTheSlotSilently) {
  bank(0, 2);
  mem_write32(se_load_record(1) + se_load::kHandle, 5);  // bank id 1, still loading
  mem_write32(se_load_record(1) + se_load::kJls, 1);
  mem_write32(se_load_record(1) + se_load::kState, 3);
  const GuestAddr s = slot(0, 9);
  test::GameDoubles d;
  stub_queue(d);
  run(SdPlaySEUpdate, {s});
  EXPECT_TRUE(d.names().empty());
  EXPECT_EQ(mem_read32(s + se::kHandle), 0u);
}

TEST_F(SESlots, TheNextRequestIsTheOldestWaitingOneOtherThanTheLastChoice) {
  slot(3, 7, 1, 0, 0);
  slot(10, 5, 1, 0, 0);
  slot(20, 9, 1, 0, 1);  // key-on sent: not waiting
  EXPECT_EQ(run_s32(NextPlaySE, {static_cast<uint32_t>(-1)}), 10);
  EXPECT_EQ(run_s32(NextPlaySE, {10}), 3);
  EXPECT_EQ(run_s32(NextPlaySE, {3}), 10);
  // A slot that shares slot i's handle is never chosen; handles compare signed.
  slot(11, 5, 1, 0, 0);
  EXPECT_EQ(run_s32(NextPlaySE, {10}), 3);
  slot(12, 0x80000001u, 1, 0, 0);
  EXPECT_EQ(run_s32(NextPlaySE, {3}), 12);
  for (uint32_t i : {3u, 10u, 11u, 12u}) mem_write32(sd_se_slot(i) + se::kState, 2);
  EXPECT_EQ(run_s32(NextPlaySE, {static_cast<uint32_t>(-1)}), -1);
}

TEST_F(SESlots, StopsFreeTheirSlotsWithOneVoiceCommand) {
  test::GameDoubles d;
  stub_queue(d);
  // By effect: tag 0 takes every instance, one command with the mask of all of them.
  const uint32_t masks[3] = {1u << 2, 1u << 5, 1u << 9}, tags[3] = {1, 2, 0};
  for (uint32_t k = 0; k < 3; ++k) {
    mem_write32(slot(4 + k, 20 + k, 3, 8) + se::kChannelBit, masks[k]);
    mem_write32(sd_se_slot(4 + k) + se::kGroup, tags[k]);
  }
  mem_write32(slot(8, 30, 3, 9) + se::kChannelBit, 1u << 12);  // another effect
  run(SdStopSESDT, {3, 8, 0});
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0], (Words{0x290000, 0, 0, 0, (1u << 2) | (1u << 5) | (1u << 9), 0x4000000D}));
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(mem_read32(sd_se_slot(4 + k)), 0u);
  EXPECT_EQ(mem_read32(sd_se_slot(8)), 30u);

  // A tag picks only its instances; no match sends nothing.
  queued.clear();
  for (uint32_t k = 0; k < 3; ++k) mem_write32(sd_se_slot(4 + k), 20 + k);
  run(SdStopSESDT, {3, 8, 2});
  EXPECT_EQ(queued.at(0)[4], 1u << 5);
  queued.clear();
  run(SdStopSESDT, {3, 8, 77});
  run(SdStopSESDT, {4, 8, 0});
  EXPECT_TRUE(queued.empty());

  // By handle: a dead handle does nothing; a waiting slot is stopped with an empty mask.
  run(SdStopSE, {999});
  run(SdStopSE, {0});
  EXPECT_TRUE(queued.empty());
  slot(0, 55, 3, 1, 0);
  run(SdStopSE, {55});
  EXPECT_EQ(queued.at(0), (Words{0x290000, 0, 0, 0, 0, 0x4000000D}));
  EXPECT_EQ(mem_read32(sd_se_slot(0)), 0u);

  // Everything, then the request layer's immediate stop of all voices.
  queued.clear();
  run(SdStopSEAll);
  run(SdStopSECH, {0xFFFFFF, 0});
  EXPECT_EQ(queued, (std::vector<Words>{{0x290000, 0, 0, 0, 0xFFFFFF, 0x4000000D},
                                        {0x290000, 0, 0, 0, 0xFFFFFF, 0x80000000}}));
  for (uint32_t i = 0; i < kSdSESlots; ++i) EXPECT_EQ(mem_read32(sd_se_slot(i)), 0u) << i;
  EXPECT_EQ(d.names().front(), "WaitSema");
  EXPECT_EQ(d.names().back(), "SignalSema");
}

TEST_F(SESlots, MonsterEffectsAreSilencedOrStoppedWhileTheMonsterAIStops) {
  test::put_guest_string(kTextMonsterBankA.addr(), "EN_AA");
  test::put_guest_string(kTextMonsterBankB.addr(), "EN_BB");
  bank(0, 6, "EN_BBX");
  bank(4, 6, "EN_AAY");  // the later record decides: kind 2
  const GuestAddr positional = slot(0, 40, 6, 5);
  mem_write32(positional + se::kSourcePart, 3);
  mem_write32(positional + se::kVolumeScale, 7);
  const GuestAddr one = slot(1, 41, 6, 1), three = slot(2, 42, 6, 3), other = slot(3, 43, 5, 1);
  mem_write32(other + se::kSourcePart, 3);
  mem_write32(other + se::kVolumeScale, 7);
  test::GameDoubles d;
  d.stub("SdStopSE");
  run(SSEnemyPauseOnOff, {1});
  ASSERT_EQ(d.calls_of("SdStopSE").size(), 1u);
  EXPECT_EQ(d.calls_of("SdStopSE")[0].a[0], 41u);
  EXPECT_EQ(mem_read32(positional + se::kWord40), 0x80000007u);
  EXPECT_EQ(mem_read32(positional + se::kVolumeScale), 1u);
  EXPECT_EQ(mem_read32(other + se::kVolumeScale), 7u);
  run(SSEnemyPauseOnOff, {0});
  EXPECT_EQ(mem_read32(positional + se::kVolumeScale), 7u);
  EXPECT_EQ(mem_read32(positional + se::kWord40), 0u);

  // Two pauses before the resume keep the silence.
  run(SSEnemyPauseOnOff, {1});
  run(SSEnemyPauseOnOff, {1});
  run(SSEnemyPauseOnOff, {0});
  EXPECT_EQ(mem_read32(positional + se::kVolumeScale), 1u);

  // The other monster bank stops number 3; no monster bank stops nothing.
  d.clear_calls();
  mem_write32(se_load_record(4), 0);
  run(SSEnemyPauseOnOff, {1});
  EXPECT_EQ(d.calls_of("SdStopSE").at(0).a[0], 42u);
  d.clear_calls();
  mem_write32(se_load_record(0), 0);
  run(SSEnemyPauseOnOff, {1});
  EXPECT_TRUE(d.calls().empty());
  (void)one;
  (void)three;
}

}  // namespace
}  // namespace gm3::game
