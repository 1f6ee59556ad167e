// The audio output: the device opened once at the first block, the queue limit, starving,
// the volume and the 10 s report, through a stand-in for the device; and once the real SDL
// device with its dummy driver.
#include "runtime/iop/audio_out.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/core/environment.h"
#include "runtime/host/settings.h"
#include "tests/support/spu2_fixture.h"

namespace gm3 {
namespace {

using test::audio_record;

class AudioOutTest : public test::Spu2Test {
 protected:
  static void submit(std::vector<int16_t> samples) { audio_submit(samples.data(), static_cast<uint32_t>(samples.size() / 2)); }
  static void at_us(uint64_t t) { test::g_iop_test_clock_us = t; }
};

TEST_F(AudioOutTest, TheDeviceOpensAtTheFirstBlockOnly) {
  EXPECT_EQ(audio_record().opens, 0);
  submit({1, 2, 3, 4});
  submit({5, 6});
  EXPECT_EQ(audio_record().inits, 1);
  EXPECT_EQ(audio_record().opens, 1);
  EXPECT_EQ(audio_device_for_tests(), 7u);
  EXPECT_EQ(log_.count("audio: test device, 48000 Hz stereo"), 1);
  EXPECT_EQ(audio_record().samples, (std::vector<int16_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(audio_record().block_bytes, (std::vector<uint32_t>{8, 4}));
}

TEST_F(AudioOutTest, ADeviceWithoutANameIsTheDefaultDevice) {
  audio_record().name = nullptr;
  submit({0, 0});
  EXPECT_EQ(log_.count("audio: default device, 48000 Hz stereo"), 1);
}

TEST_F(AudioOutTest, AFailedOpenIsReportedOnceAndNeverRetried) {
  struct Case {
    int init_result;
    uint32_t open_result;
    const char* message;
  };
  const Case cases[] = {{-1, 7, "audio: SDL audio init failed: no sound here"},
                        {0, 0, "audio: cannot open the audio device: no sound here"}};
  for (const Case& c : cases) {
    audio_reset_for_tests();
    audio_record() = test::AudioRecord{};
    audio_record().init_result = c.init_result;
    audio_record().open_result = c.open_result;
    for (int k = 0; k < 3; ++k) submit({1, 1});
    EXPECT_EQ(audio_record().inits, 1) << c.message;
    EXPECT_EQ(audio_record().opens, c.init_result == 0 ? 1 : 0) << c.message;
    EXPECT_TRUE(audio_record().samples.empty()) << c.message;
    EXPECT_EQ(log_.count(c.message), 1);
  }
}

TEST_F(AudioOutTest, BlocksAreDroppedAboveAQuarterSecondQueued) {
  audio_record().queued_bytes = 48000;
  submit({1, 1});
  audio_record().queued_bytes = 48001;
  submit({2, 2});
  audio_record().queued_bytes = 0;  // starved, but still queued
  submit({3, 3});
  EXPECT_EQ(audio_record().samples, (std::vector<int16_t>{1, 1, 3, 3}));
}

TEST_F(AudioOutTest, TheVolumeIsReadForEveryBlock) {
  struct Case {
    int volume;
    std::vector<int16_t> in, out;
  };
  const Case cases[] = {
      {100, {-32768, 32767, -3, 3}, {-32768, 32767, -3, 3}},
      {50, {-3, 3, -32768, 32767}, {-2, 1, -16384, 16383}},  // factor 128, rounding down
      {99, {256, -32768, 32767, 1}, {253, -32384, 32383, 0}},  // factor 253, not 254
      {0, {1000, -1000}, {0, 0}},
      {-5, {1000, -1000}, {0, 0}},
  };
  for (const Case& c : cases) {
    live_settings().volume = c.volume;
    audio_record().samples.clear();
    submit(c.in);
    EXPECT_EQ(audio_record().samples, c.out) << c.volume;
  }
}

TEST_F(AudioOutTest, DropsAndStarvingAreReportedEveryTenSeconds) {
  at_us(20000000);
  submit({0, 0});  // opens the window; the queue is empty: starved
  at_us(21000000);
  audio_record().queued_bytes = 50000;
  submit({0, 0});
  submit({0, 0});
  audio_record().queued_bytes = 100;
  at_us(30000000);  // exactly 10 s: the window goes on
  submit({0, 0});
  EXPECT_EQ(log_.count("dropped and"), 0);
  at_us(30000001);
  submit({0, 0});
  EXPECT_EQ(log_.count("audio: 2 dropped and 1 starved buffers in the last 10 s"), 1);
  at_us(41000000);  // a window without trouble says nothing
  submit({0, 0});
  EXPECT_EQ(log_.count("dropped and"), 1);
}

TEST_F(AudioOutTest, TheFirstWindowStartsOnlyTenSecondsIntoTheRun) {
  at_us(1000000);
  audio_record().queued_bytes = 60000;
  submit({0, 0});
  at_us(10500000);
  submit({0, 0});  // now - 0 > 10 s: the window starts, without a report (none was open)
  at_us(20500001);
  submit({0, 0});
  EXPECT_EQ(log_.count("audio: 1 dropped and 0 starved buffers in the last 10 s"), 1) << log_.text();
}

// The test program sets SDL_AUDIODRIVER=dummy for all its tests (tests/support/test_main.cpp).
TEST_F(AudioOutTest, TheRealDeviceOpensWithTheDummyDriver) {
  set_environment("SDL_AUDIODRIVER", "dummy");
  audio_set_device_calls_for_tests(nullptr);
  audio_reset_for_tests();
  std::vector<int16_t> block(64, 100);
  for (int k = 0; k < 4; ++k) audio_submit(block.data(), 32);
  EXPECT_NE(audio_device_for_tests(), 0u);
  EXPECT_EQ(log_.count(", 48000 Hz stereo"), 1) << log_.text();
  EXPECT_EQ(log_.count("cannot open"), 0);
  audio_reset_for_tests();
  EXPECT_EQ(audio_device_for_tests(), 0u);
}

}  // namespace
}  // namespace gm3
