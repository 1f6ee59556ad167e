// The movie's sound through the real IOP and SPU2: the EE's movie audio code fills the IOP
// ring and starts it through sceSdRemote; a cross-compiled stand-in of the sound library's
// remote server plays the ring into sound core 0's sound-data input by AutoDMA, re-armed from
// the DMA channel's interrupt, while the EE refills what has been played. The blocks the
// input takes are the ring's sound in order, and the chip's output carries them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "runtime/core/disc.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/iop/audio_out.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/game_doubles.h"
#include "tests/support/sd_remote_module.h"
#include "tests/support/spu2_fixture.h"
#include "tests/support/temp_dir.h"

namespace gm3::game {
namespace {

#ifdef GM3_IOP_FIXTURES
using namespace audio_dec;
using test::RecordedCall;

constexpr GuestAddr kD = kAudioDec;
constexpr GuestAddr kEe = 0x00800000, kEeTs = 0x00700000, kIopTs = 0x00710000;
constexpr GuestAddr kPutWords = 0x00690000;  // in the game's part of RAM, as the player's own words are
constexpr GuestAddr kMusicVolume = 0x0193F9E8;  // BGM_MASTER_VOLUME_BUFF
constexpr GuestAddr kStackTop = 0x01F00000;
constexpr uint32_t kRingBytes = 0x6000, kUnit = 1024, kRingUnits = kRingBytes / kUnit;
constexpr uint64_t kBlockCycles = 8 * kIopSpu2TickCycles;  // 256 samples: one unit of the input
constexpr uint64_t kBlockUs = kBlockCycles * 1000 / kIopCyclesPerMs;

// A block the sound-data input of core 0 took, with the output sample it was taken at.
struct Taken {
  size_t at;
  uint64_t cycle;  // the IOP cycle of the mix that took it
  std::vector<int16_t> left, right;
};
std::vector<Taken> g_taken;

// The chip's mix, noting each block the input takes: at the first sample of a mix (the mixes
// are 32 samples, a block 256) that found the last block used up.
void recording_mix(uint32_t n) {
  const Spu2Core& c = g_spu2.cores[0];
  const size_t at = test::audio_record().samples.size() / 2;
  const bool used_up = c.adma_pos >= kSpu2AdmaBlock;
  spu2_mix(n);
  if (used_up && c.adma_valid && c.adma_pos == static_cast<int32_t>(n)) {
    g_taken.push_back({at, g_iop.cycle, std::vector<int16_t>(c.adma_left, c.adma_left + kSpu2AdmaBlock),
                       std::vector<int16_t>(c.adma_right, c.adma_right + kSpu2AdmaBlock)});
  }
}
constexpr IopSoundHooks kRecordingSpu2 = {spu2_reset, spu2_read_register, spu2_write_register,
                                          spu2_dma_transfer, spu2_dma_complete, recording_mix};

// Unit u of the movie's sound: 256 left samples, then 256 right ones, none alike.
int16_t sample(uint32_t u, uint32_t i, bool right) {
  const uint32_t v = (u * 256 + i) * 5 + 1;
  return static_cast<int16_t>(right ? ~v : v);
}
std::vector<uint8_t> unit_bytes(uint32_t u) {
  std::vector<uint8_t> b;
  for (bool right : {false, true}) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint16_t s = static_cast<uint16_t>(sample(u, i, right));
      b.push_back(static_cast<uint8_t>(s));
      b.push_back(static_cast<uint8_t>(s >> 8));
    }
  }
  return b;
}

// Byte b of the movie's sound, as unit_bytes lays the units out.
uint8_t unit_byte(uint64_t b) {
  const uint32_t u = static_cast<uint32_t>(b / kUnit), in = static_cast<uint32_t>(b % kUnit);
  const uint16_t s = static_cast<uint16_t>(sample(u, in % 512 / 2, in >= 512));
  return static_cast<uint8_t>(in % 2 == 0 ? s : s >> 8);
}

int32_t g15(int32_t x, int32_t gain) { return (x * gain) >> 15; }
int32_t clamp16(int32_t x) { return std::clamp(x, -32768, 32767); }

// A host sound device that takes what is queued to it at 48,000 frames a second of host time
// from start_us on (the IOP stays ahead of it, so it never runs dry here).
struct PlayingDevice {
  uint64_t start_us = 0, in = 0, taken = 0;
  void advance() { taken = std::min(in, (test::g_iop_test_clock_us - start_us) * 48000 / 1000000 * 4); }
};
PlayingDevice g_device;
uint32_t device_queued(uint32_t) {
  g_device.advance();
  return static_cast<uint32_t>(g_device.in - g_device.taken);
}
void device_queue(uint32_t d, const void* data, uint32_t bytes) {
  g_device.in += bytes;
  test::audio_recorder()->queue(d, data, bytes);
}

class MovieSoundIopTest : public test::Spu2Test {
 protected:
  void SetUp() override {
    Spu2Test::SetUp();
    guest_memory_init();
    ctx.clear();
    ctx.set_sp(kStackTop);
    hle_reset_sif_for_tests();
    g_taken.clear();
    doubles.stub("FlushCache", 0);
    doubles.stub("AA_syncClockInAudio", [this](Ctx* c, RecordedCall&) {
      audio_times.push_back(static_cast<int64_t>(c->r64(kA0)));
    });
    const std::string module = test::sd_remote_module();
    ASSERT_FALSE(module.empty());
    dir_.write(test::kSdRemoteModuleDiscPath, module);
    ASSERT_TRUE(disc_open(dir_.str()));
    iop_init();
    iop_set_sound_hooks_for_tests(&kRecordingSpu2);
    ASSERT_TRUE(test::start_sd_remote_module());
    mem_write8(kMusicVolume, 20);  // input volume 0x7FF8

    call_game(&ctx, sceSdRemoteInit);  // as the movie player's start-up binds
    ASSERT_EQ(ctx.v0(), 0u);
    EXPECT_EQ(test::sd_remote_counter(test::kSdRemoteReady), 1u);
    call_game_args(&ctx, audioDecInit, kD, kRingBytes);
    ring = mem_read32(kD + kIopRing);
    ASSERT_NE(ring, 0u);
    ASSERT_NE(mem_read32(kD + kIopZeroBlock), 0u);
    call_game_args(&ctx, audioDecCreate, kD, kEe, 0xC000, kRingBytes, kEeTs, 64, kIopTs, 64);
  }
  void TearDown() override {
    disc_close();
    hle_reset_sif_for_tests();
    g_taken.clear();
    Spu2Test::TearDown();
  }

  // The demultiplexer's side: bytes into the audio record where it says they go.
  void put(const std::vector<uint8_t>& bytes, int64_t pts = -1) {
    call_game_args(&ctx, AA_audioDecBeginPut, kD, kPutWords, kPutWords + 4, kPutWords + 8, kPutWords + 12);
    const uint32_t p1 = mem_read32(kPutWords), l1 = mem_read32(kPutWords + 4);
    const uint32_t p2 = mem_read32(kPutWords + 8), l2 = mem_read32(kPutWords + 12);
    ASSERT_GE(l1 + l2, bytes.size());
    for (uint32_t k = 0; k < bytes.size(); ++k) mem_write8(k < l1 ? p1 + k : p2 + k - l1, bytes[k]);
    ctx.set_a0(kD);
    ctx.set_a1(static_cast<uint32_t>(bytes.size()));
    ctx.set_r64(kA2, static_cast<uint64_t>(pts));
    call_game(&ctx, AA_audioDecEndPut);
  }
  // The movie's next units while the EE ring has room for them.
  void top_up() {
    while (mem_read32(kD + kEeSize) - mem_read32(kD + kEeHeld) >= kUnit) put(unit_bytes(next_unit++));
  }
  uint32_t send() {
    call_game_args(&ctx, AA_audioDecSendToIOP, kD);
    return ctx.v0();
  }
  // The header and the units up to the first fill of the IOP ring, which then starts.
  void fill_and_start() {
    put(std::vector<uint8_t>(kHeaderBytes, 0x5A));
    top_up();
    for (int pass = 0; pass < 4; ++pass) send();
    call_game_args(&ctx, AA_audioDecIsPreset, kD);
    ASSERT_EQ(ctx.v0(), 1u);
    for (uint32_t k = 0; k < kRingBytes; ++k)
      ASSERT_EQ(iop_read_u8(ring + k), unit_bytes(k / kUnit)[k % kUnit]) << k;
    call_game_args(&ctx, AA_audioDecStart, kD);
    ASSERT_EQ(mem_read32(kD + kState), 2u);
  }
  // The IOP and the chip for one block's time (the host clock with them), then the main
  // loop's sound step and the demultiplexer's next units.
  void play_blocks(int n) {
    for (int k = 0; k < n; ++k) {
      test::g_iop_test_clock_us += kBlockUs;
      g_iop_run.busy = true;
      iop_run_until(g_iop.cycle + kBlockCycles);
      g_iop_run.busy = false;
      send();
      top_up();
    }
  }
  // The units the input took are units first, first + 1, ... of the movie's sound.
  void expect_units_in_order(size_t from, uint32_t first) {
    for (size_t b = from; b < g_taken.size(); ++b) {
      const uint32_t u = first + static_cast<uint32_t>(b - from);
      for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(g_taken[b].left[i], sample(u, i, false)) << "block " << b << " unit " << u << " sample " << i;
        ASSERT_EQ(g_taken[b].right[i], sample(u, i, true)) << "block " << b << " unit " << u << " sample " << i;
      }
    }
  }
  static uint32_t dma4_address() { return g_iop.dma_madr[0]; }
  // sceSdRemote(1, command, args...) as the game calls it.
  static uint32_t remote(uint32_t command, const std::vector<uint32_t>& args) {
    alignas(16) Ctx c;
    c.clear();
    c.set_sp(kStackTop - 0x4000);
    static constexpr int kRegs[] = {kA2, kA3, kT0, kT1, kT2, kT3};
    c.set_a0(1);
    c.set_a1(command);
    for (size_t k = 0; k < args.size() && k < 6; ++k) c.set_r32(kRegs[k], args[k]);
    call_game(&c, sceSdRemote);
    return c.v0();
  }

  alignas(16) Ctx ctx;
  test::GameDoubles doubles;
  test::TempDir dir_;
  uint32_t ring = 0;
  uint32_t next_unit = 0;
  std::vector<int64_t> audio_times;
};

TEST_F(MovieSoundIopTest, TheFilledRingPlaysAtTheSoundDataInputInOrderAndIsHeard) {
  fill_and_start();
  EXPECT_EQ(core(0).bvol_l, 0x7FF8);
  EXPECT_EQ(core(0).bvol_r, 0x7FF8);
  EXPECT_EQ(core(0).admas, 1u);
  EXPECT_EQ(core(0).adma_pending, 1);

  // Well over two laps of the ring: the EE keeps writing into what has been played; the IOP's
  // work of all of it is far inside the IOP's share of one frame.
  work_share_open_iop();
  const uint64_t stream_from = g_iop.cycle;
  play_blocks(3 * kRingUnits);
  const uint64_t stream_units = work_share_iop_taken();
  EXPECT_LT(stream_units, kWorkShareUnits / 20);
  RecordProperty("iop_units", std::to_string(stream_units));
  RecordProperty("iop_cycles", std::to_string(g_iop.cycle - stream_from));
  ASSERT_GE(g_taken.size(), 2u * kRingUnits);
  expect_units_in_order(0, 0);
  EXPECT_GE(test::sd_remote_counter(test::kSdRemoteRearms), 2u);
  EXPECT_EQ(test::sd_remote_counter(test::kSdRemoteUnknown), 0u);
  EXPECT_EQ(g_iop.error_count, 0);

  // The chip's output: the input at its volume through core 0, then core 1's external input.
  const std::vector<int16_t>& out = test::audio_record().samples;
  for (const Taken& t : g_taken) {
    if (2 * (t.at + 256) > out.size()) break;
    for (uint32_t i = 0; i < 256; ++i) {
      for (int side = 0; side < 2; ++side) {
        const int32_t in = side == 0 ? t.left[i] : t.right[i];
        const int32_t core0 = clamp16(g15(clamp16(g15(in, 0x7FF8)), 0x7FFE));
        ASSERT_EQ(out[2 * (t.at + i) + side], clamp16(g15(clamp16(g15(core0, 0x7FFF)), 0x7FFE)))
            << "sample " << t.at + i << " side " << side;
      }
    }
  }

  // The status is where the input stood at the host's present moment: no further than the
  // address it has reached in IOP time, and no more than the IOP's lead (some 50 ms, ten
  // units) behind it. The EE keeps its writes 1 KiB short of it, and stamps the bytes it sent.
  const uint32_t reached = remote(0x8100, {0});
  EXPECT_LE((dma4_address() - reached + kRingBytes) % kRingBytes, 11 * kUnit);
  EXPECT_EQ((reached - ring) % kUnit, 0u);
  EXPECT_EQ(mem_read32(kD + kIopWrite), (reached - ring + kRingBytes - kUnit) % kRingBytes);
  EXPECT_FALSE(audio_times.empty());
}

// The IOP runs ahead of host time: the status gives where the input stood when IOP time was
// the host's present moment, the address after the last block it had taken by then.
TEST_F(MovieSoundIopTest, TheStatusIsWhereTheInputStoodAtTheHostsPresentMoment) {
  fill_and_start();
  play_blocks(2 * kRingUnits);
  ASSERT_GT(g_taken.size(), 20u);
  for (const uint64_t ahead_us : {50000u, 30000u, 7000u}) {
    SCOPED_TRACE(ahead_us);
    // Host time a little past a mix, so that no take lies at its very cycle.
    const uint64_t host_cycle = g_iop.cycle - ahead_us * kIopCyclesPerMs / 1000;
    test::g_iop_test_clock_us = g_iop.time_base_us + host_cycle * 1000 / kIopCyclesPerMs;
    const uint32_t status = remote(0x8100, {0});
    const uint64_t h = (test::g_iop_test_clock_us - g_iop.time_base_us) * kIopCyclesPerMs / 1000;
    size_t taken = 0;
    while (taken < g_taken.size() && g_taken[taken].cycle <= h) ++taken;
    EXPECT_EQ((status - ring) % kRingBytes, taken * kUnit % kRingBytes) << taken << " of " << g_taken.size();
    EXPECT_NE(status, dma4_address());  // the IOP itself is further on
  }
  // The stop's answer is where the IOP stopped, whatever host time says: nothing is played twice.
  call_game_args(&ctx, AA_audioDecPause, kD);
  EXPECT_EQ(mem_read32(kD + kPauseOffset), static_cast<uint32_t>(g_taken.size() % kRingUnits) * kUnit);
}

// Ten seconds of a movie's sound at host pace, the IOP driven as the game drives it (caught
// up to 50 ms ahead of host time once a frame, then the main loop's sound step) and the sound
// coming as the demultiplexer gives it (packets of 2,016 bytes, each with the time stamp of its
// first byte, now and then filling the EE ring to its last byte): from the start to the end
// the sound clock reads the sound the host device is taking from its queue, ahead of it by no
// more than the block of the input that the status moves by, and the input takes the movie's
// sound in order. (The device's own buffer of 1,024 frames plays what it takes 21.3 ms later.)
TEST_F(MovieSoundIopTest, OverTenSecondsTheSoundClockStaysWithWhatTheHostDevicePlays) {
  static const AudioDeviceCalls kDevice = [] {
    AudioDeviceCalls d = *test::audio_recorder();
    d.queued_bytes = device_queued;
    d.queue = device_queue;
    return d;
  }();
  // The device has taken, from the IOP's start on, what the chip has mixed since.
  g_device = PlayingDevice{g_iop.time_base_us, test::audio_record().samples.size() * 2, 0};
  audio_set_device_calls_for_tests(&kDevice);
  constexpr uint32_t kPacket = 2016;
  const auto ticks = [](uint64_t bytes) { return static_cast<int64_t>(bytes * 15 / 32); };  // 90 kHz
  uint64_t fed = 0;  // bytes of the movie's sound put so far
  const auto feed = [&] {
    while (mem_read32(kD + kEeSize) - mem_read32(kD + kEeHeld) >= kPacket) {
      std::vector<uint8_t> packet(kPacket);
      for (uint32_t k = 0; k < kPacket; ++k) packet[k] = unit_byte(fed + k);
      put(packet, ticks(fed));
      fed += kPacket;
    }
  };
  put(std::vector<uint8_t>(kHeaderBytes, 0x5A));
  feed();
  for (int pass = 0; pass < 4; ++pass) send();
  call_game_args(&ctx, AA_audioDecStart, kD);

  const uint64_t start_us = test::g_iop_test_clock_us;
  constexpr uint64_t kFrameUs = 16683, kRunUs = 10500000;
  // At each pass that clocks the sound in once the device plays the movie's sound: the sound
  // clock less the time stamp of the sound the device is taking, in 90 kHz ticks.
  std::vector<std::pair<uint64_t, int64_t>> skews;
  size_t passes = 0, clocked = 0;
  while (test::g_iop_test_clock_us - start_us < kRunUs) {
    test::g_iop_test_clock_us += kFrameUs;
    iop_catch_up();
    const size_t before = audio_times.size();
    send();
    feed();
    g_device.advance();
    const size_t sample = g_device.taken / 4;
    if (g_taken.empty() || g_taken[0].at > sample) continue;  // nothing of the movie taken yet
    ++passes;
    if (audio_times.size() == before) continue;
    ++clocked;
    size_t b = 0;
    while (b + 1 < g_taken.size() && g_taken[b + 1].at <= sample) ++b;
    const int64_t playing = ticks(uint64_t{kUnit} * b) + static_cast<int64_t>(sample - g_taken[b].at) * 90000 / 48000;
    skews.emplace_back(test::g_iop_test_clock_us - start_us, audio_times.back() - playing);
  }
  expect_units_in_order(0, 0);
  ASSERT_GE(g_taken.size(), 10u * 48000 / 256);
  EXPECT_EQ(clocked, passes);  // every pass finds the time stamp of the sound playing
  ASSERT_FALSE(skews.empty());
  EXPECT_LT(skews.front().first, 100000u);
  EXPECT_GE(skews.back().first, 10000000u);
  // The status moves a block of the input (256 frames, 480 ticks) at a time, at the chip's
  // mixes of 32 frames (60 ticks): the clock is ahead of what plays by up to a block.
  constexpr int64_t kBlockTicks = 480, kMixTicks = 60;
  for (const auto& [at, skew] : skews) {
    EXPECT_GE(skew, -kMixTicks) << at << " us";
    EXPECT_LE(skew, kBlockTicks + kMixTicks) << at << " us";
  }
  RecordProperty("skew_at_start_us", static_cast<int>(skews.front().second * 1000 / 90));
  RecordProperty("skew_after_10_s_us", static_cast<int>(skews.back().second * 1000 / 90));
}

TEST_F(MovieSoundIopTest, PauseStopsWhereTheInputReachedAndResumeGoesOnFromThere) {
  for (uint32_t w = 0x2000; w < 0x2400; ++w) g_spu2.ram[w] = 0x1111;  // the input area of sound RAM
  fill_and_start();
  play_blocks(kRingUnits + 5);
  const size_t before_pause = g_taken.size();
  ASSERT_GT(before_pause, kRingUnits);

  call_game_args(&ctx, AA_audioDecPause, kD);
  EXPECT_EQ(mem_read32(kD + kState), 3u);
  EXPECT_EQ(mem_read32(kD + kPauseOffset), static_cast<uint32_t>(before_pause % kRingUnits) * kUnit);
  EXPECT_EQ(core(0).bvol_l, 0);
  EXPECT_EQ(core(0).admas, 0u);
  EXPECT_EQ(test::sd_remote_counter(test::kSdRemoteVoiceDone), 1u);
  for (uint32_t w = 0x2000; w < 0x2400; ++w) ASSERT_EQ(g_spu2.ram[w], 0u) << w;  // silence written
  const size_t paused_at = test::audio_record().samples.size() / 2;
  play_blocks(6);
  EXPECT_EQ(g_taken.size(), before_pause);  // nothing taken while paused

  call_game_args(&ctx, AA_audioDecResume, kD);
  EXPECT_EQ(mem_read32(kD + kState), 2u);
  play_blocks(kRingUnits);
  ASSERT_GT(g_taken.size(), before_pause + kRingUnits / 2);
  expect_units_in_order(0, 0);  // no unit lost or played twice across the pause
  // Silence from the pause until the first unit after it: nothing of the block that was
  // playing when it came.
  const std::vector<int16_t>& out = test::audio_record().samples;
  for (size_t i = 2 * paused_at; i < 2 * g_taken[before_pause].at; ++i) ASSERT_EQ(out[i], 0) << i / 2;

  // The movie's end stops the transfer: the input takes nothing more.
  call_game(&ctx, Ass_StopIopDataTrans);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(core(0).admas, 0u);
  const size_t at_stop = g_taken.size();
  play_blocks(4);
  EXPECT_EQ(g_taken.size(), at_stop);
  EXPECT_EQ(test::sd_remote_counter(test::kSdRemoteUnknown), 0u);
}

// The longest call of the sound modules: a voice transfer of the whole sound RAM (2 MB), whose
// server waits for the DMA channel's interrupt. It is answered, far inside the bound an EE call
// waits for its server in IOP time.
TEST_F(MovieSoundIopTest, TheLongestValidCallAVoiceTransferOfTheWholeSoundRamIsAnswered) {
  constexpr uint32_t kWhole = 0x200000;
  const uint64_t before = g_iop.cycle;
  work_share_open_iop();
  EXPECT_EQ(remote(0x80D0, {0, 0, 0, 0, kWhole}), kWhole);
  const uint64_t took = g_iop.cycle - before;
  // The IOP's work of the call, far inside the IOP's share of a frame.
  const uint64_t units = work_share_iop_taken();
  EXPECT_LT(units, kWorkShareUnits / 20);
  RecordProperty("iop_units", std::to_string(units));
  EXPECT_EQ(test::sd_remote_counter(test::kSdRemoteVoiceDone), 1u);
  EXPECT_GT(took, uint64_t{kWhole});                // the transfer's time: a cycle a byte
  EXPECT_LT(took, kIopCallLimitCycles / 4);
  RecordProperty("iop_cycles", std::to_string(took));
  EXPECT_EQ(test::sd_remote_counter(test::kSdRemoteUnknown), 0u);
}

TEST_F(MovieSoundIopTest, WhatTheStandInDoesNotKnowAnswersMinusOneAndIsCounted) {
  struct Case {
    uint32_t command;
    std::vector<uint32_t> args;
  };
  const Case cases[] = {
      {0x8020, {0}},                                    // a command it does not know
      {0x8010, {0x0980, 0x3FFF}},                       // a parameter it does not know
      {0x80E0, {1, 0x13, 0x100000, 0x6000, 0x100000}},  // core 1
      {0x80E0, {0, 0x10, 0x100000, 0x6000, 0x100000}},  // a mode it does not know
      {0x80E0, {0, 0x13, 0x100000, 0x6000, 0x100200}},  // a start inside a unit
      {0x80D0, {0, 1, 0x100000, 0x4000, 0x800}},        // a read from sound RAM
  };
  uint32_t counted = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.command << " " << k.args[0] << " " << k.args.back());
    EXPECT_EQ(remote(k.command, k.args), 0xFFFFFFFFu);
    EXPECT_EQ(test::sd_remote_counter(test::kSdRemoteUnknown), ++counted);
    EXPECT_EQ(test::sd_remote_counter(test::kSdRemoteLastUnknown), k.command);
  }
  EXPECT_EQ(core(0).admas, 0u);
  EXPECT_EQ(core(0).adma_pending, 0);
}
#endif

}  // namespace
}  // namespace gm3::game
