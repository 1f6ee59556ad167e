/*
 * Puts a recorder in the place of the host's audio device, so that what the SPU2 mixer queues ends
 * up in one shared record that tests read back. SetUp clears the chip and the record and installs
 * the recorder; TearDown takes it out again. Between them, tests fill sound RAM with the put
 * helpers and call mix, which runs the mixer and returns what was newly recorded.
 */
#include "tests/support/spu2_fixture.h"

#include "runtime/core/environment.h"
#include "runtime/host/settings.h"

namespace gm3::test {
namespace {

int rec_init() {
  ++audio_record().inits;
  return audio_record().init_result;
}
const char* rec_error() { return "no sound here"; }
uint32_t rec_open() {
  ++audio_record().opens;
  return audio_record().open_result;
}
void rec_play(uint32_t) {}
const char* rec_name() { return audio_record().name; }
uint32_t rec_queued(uint32_t) { return audio_record().queued_bytes; }
void rec_queue(uint32_t, const void* data, uint32_t bytes) {
  AudioRecord& r = audio_record();
  const int16_t* s = static_cast<const int16_t*>(data);
  r.samples.insert(r.samples.end(), s, s + bytes / 2);
  r.block_bytes.push_back(bytes);
  // Only the address is kept, for comparison; the samples themselves were copied above.
  r.last_data = data;
  if (r.count_queued) r.queued_bytes += bytes;
}
void rec_close(uint32_t) {}

constexpr AudioDeviceCalls kRecorder = {rec_init, rec_error, rec_open, rec_play, rec_name, rec_queued, rec_queue, rec_close};

}  // namespace

AudioRecord& audio_record() {
  static AudioRecord r;
  return r;
}

const AudioDeviceCalls* audio_recorder() { return &kRecorder; }

void Spu2Test::SetUp() {
  IopTest::SetUp();
  set_environment("GM3_SPUDBG", nullptr);
  iop_set_sound_hooks_for_tests(nullptr);
  spu2_reset_for_tests();
  // The record is a static that outlives each test, so counts and samples of the one before would
  // otherwise remain.
  audio_record() = AudioRecord{};
  audio_set_device_calls_for_tests(&kRecorder);
  audio_reset_for_tests();
  live_settings().volume = 100;
}

void Spu2Test::TearDown() {
  audio_reset_for_tests();
  audio_set_device_calls_for_tests(nullptr);
  set_environment("GM3_SPUDBG", nullptr);
  spu2_reset_for_tests();
  live_settings().volume = 100;
  IopTest::TearDown();
}

void Spu2Test::put_words(uint32_t addr, std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) g_spu2.ram[addr++ & kSpu2AddrMask] = w;
}

void Spu2Test::put_block(uint32_t addr, uint16_t header, const int (&nibbles)[28]) {
  g_spu2.ram[addr & kSpu2AddrMask] = header;
  for (int w = 0; w < 7; ++w) {
    uint16_t word = 0;
    // The first nibble goes into the lowest bits: 1, 2, 3, 4 pack to 0x4321. The mask lets
    // negative values in, -1 becoming 0xF.
    for (int k = 0; k < 4; ++k) word |= static_cast<uint16_t>((nibbles[4 * w + k] & 0xF) << (4 * k));
    g_spu2.ram[(addr + 1 + w) & kSpu2AddrMask] = word;
  }
}

std::vector<int16_t> Spu2Test::mix(uint32_t n) {
  const size_t before = audio_record().samples.size();
  spu2_mix(n);
  return std::vector<int16_t>(audio_record().samples.begin() + static_cast<std::ptrdiff_t>(before),
                              audio_record().samples.end());
}

}  // namespace gm3::test
