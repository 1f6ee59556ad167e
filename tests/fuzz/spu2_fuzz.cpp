// libFuzzer target: what the IOP's sound modules hand the SPU2, and the mixer playing it. The
// input is a list of commands: register writes (voices, masks, key on and off, IRQA, the
// reverb's addresses and gains, AutoDMA), sound-RAM words, DMA transfers both ways, and
// mixes of 1 to 256 samples, so that every voice, envelope, loop, IRQ address and reverb work
// area the registers can describe is played over sound RAM the input wrote. Each input is
// played twice, in runs of samples and sample by sample; the sound and the chip must agree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/iop/audio_out.h"
#include "runtime/iop/iop_machine.h"
#include "runtime/iop/spu2.h"
#include "runtime/iop/spu2_chip.h"

namespace {

int no_init() { return 0; }
const char* no_error() { return ""; }
uint32_t no_open() { return 1; }
void no_play(uint32_t) {}
const char* no_name() { return "fuzz"; }
uint32_t no_queued(uint32_t) { return 0; }
std::vector<int16_t>& heard() {
  static std::vector<int16_t> samples;
  return samples;
}
void keep_queued(uint32_t, const void* data, uint32_t bytes) {
  const int16_t* s = static_cast<const int16_t*>(data);
  heard().insert(heard().end(), s, s + bytes / 2);
}
void no_close(uint32_t) {}
constexpr gm3::AudioDeviceCalls kKeepingDevice = {no_init, no_error, no_open, no_play,
                                               no_name, no_queued, keep_queued, no_close};

void play(const uint8_t* data, size_t size, bool sample_by_sample) {
  using namespace gm3;
  iop_reset_for_tests();
  spu2_reset_for_tests();
  audio_reset_for_tests();
  heard().clear();
  spu2_mix_sample_by_sample_for_tests(sample_by_sample);
  // Five bytes a command: what, then four bytes of its arguments.
  uint32_t mixed = 0;
  for (size_t at = 0; at + 5 <= size; at += 5) {
    const uint8_t what = data[at];
    const uint32_t arg = uint32_t{data[at + 1]} | uint32_t{data[at + 2]} << 8 | uint32_t{data[at + 3]} << 16 |
                         uint32_t{data[at + 4]} << 24;
    switch (what & 3) {
      case 0: spu2_write_register(arg >> 16, static_cast<uint16_t>(arg)); break;
      case 1: {
        // A run of 2 to 8 sound-RAM words: the value and its rotations, so that a
        // few commands make ADPCM blocks.
        const uint32_t word = (arg >> 16 | (uint32_t{what} & 0xF0) << 12) & kSpu2AddrMask;
        const uint32_t value = arg & 0xFFFF;
        for (uint32_t k = 0; k <= ((what >> 2) & 3) * 2 + 1; ++k) {
          const uint32_t turn = (3 * k) % 16;
          g_spu2.ram[(word + k) & kSpu2AddrMask] = static_cast<uint16_t>(value << turn | value >> (16 - turn));
        }
        break;
      }
      case 2: {
        const uint32_t core = (what >> 2) & 1;
        const uint32_t bytes = (arg >> 20) * 0x40 + (what >> 4);  // up to 256 KB, odd sizes too
        spu2_dma_transfer(core, (arg & 0xFFFFF) << 1, bytes, (what & 8) == 0);
        break;
      }
      default:
        if (mixed < 48000) {  // at most a second of sound an input
          const uint32_t n = 1 + (arg & 0xFF);
          spu2_mix(n);
          mixed += n;
        }
        break;
    }
  }
  spu2_mix(32);
  spu2_mix_sample_by_sample_for_tests(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace gm3;
  static const bool ready = (audio_set_device_calls_for_tests(&kKeepingDevice), true);
  (void)ready;
  static Spu2Chip* first = new Spu2Chip;
  static std::vector<int16_t> first_heard;
  play(data, size, false);
  std::memcpy(first, &g_spu2, sizeof g_spu2);
  first_heard = heard();
  const uint64_t first_pending = g_iop.intr_pending;
  // Sample by sample, then in runs with the voices four samples at a time (where the first
  // play took eight): the same chip, sound and interrupts each time.
  for (const bool four_lanes : {false, true}) {
    if (four_lanes && !spu2_mix_eight_lanes_for_tests(false)) continue;
    play(data, size, !four_lanes);
    spu2_mix_eight_lanes_for_tests(true);
    if (std::memcmp(first, &g_spu2, sizeof g_spu2) != 0 || first_heard != heard() ||
        first_pending != g_iop.intr_pending) {
      __builtin_trap();
    }
  }
  return 0;
}
