// The SPU2's state as its own source files share it: sound RAM, the register shadow and
// the two cores of 24 voices, with key on, the ADPCM block decoder and the IRQ-address test.
// Nothing outside runtime/iop/ includes it (tests do).
#pragma once

#include <cstdint>

namespace gm3 {

constexpr uint32_t kSpu2RamWords = 0x100000;  // 2 MB of 16-bit words
constexpr uint32_t kSpu2AddrMask = 0xFFFFF;   // sound-RAM word addresses are 20 bits
constexpr int kSpu2Voices = 24;
constexpr int kSpu2AdmaBlock = 256;  // samples per channel of one AutoDMA block
constexpr uint32_t kSpu2AdmaBlockBytes = 0x400;
constexpr uint32_t kSpu2DmaLine[2] = {36, 40};
constexpr uint32_t kSpu2IrqLine = 9;

struct Spu2Voice {
  uint16_t vol_l, vol_r;
  uint16_t pitch;
  uint16_t adsr1, adsr2;
  uint32_t ssa, lsax, nax;
  uint8_t active;
  uint8_t loop_set;  // LSAX written since the key on: loop-start flags leave it alone
  int32_t s1, s2;    // decoder history: the last decoded sample and the one before
  int16_t samples[28];
  int32_t sample_index;
  uint32_t pitch_counter;  // 0x1000 = one sample
  int32_t history[4];      // the last four samples taken, newest first
  int32_t env_phase;       // 0 off, 1 attack, 2 decay, 3 sustain, 4 release
  int32_t env_level;
  uint32_t env_counter;
  int16_t volx_l, volx_r;
  uint16_t block_flags;  // bit 0 loop end, bit 1 repeat, bit 2 loop start
};

struct Spu2Core {
  Spu2Voice voices[kSpu2Voices];
  uint32_t pmon, non, vmixl, vmixel, vmixr, vmixer;
  uint16_t mmix, attr, admas;
  uint32_t irqa, tsa, endx, esa, eea;
  int16_t mvol_l, mvol_r, evol_l, evol_r, avol_l, avol_r, bvol_l, bvol_r;
  uint32_t reverb_addr[22];
  int16_t reverb_vol[10];
  uint32_t reverb_pos;
  int32_t reverb_out_l, reverb_out_r;
  uint8_t reverb_phase;
  uint8_t adma_pending;
  uint32_t adma_addr, adma_remaining;
  int16_t adma_left[kSpu2AdmaBlock], adma_right[kSpu2AdmaBlock];
  int32_t adma_pos;
  uint8_t adma_valid;
  int32_t out_l, out_r;
};

struct Spu2Chip {
  uint16_t ram[kSpu2RamWords];
  uint16_t irq_info;  // bit 2: core 0 reached its IRQ address, bit 3: core 1
  uint16_t shadow[1024];
  bool debug;  // GM3_SPUDBG
  Spu2Core cores[2];
  uint32_t reverb_logged[2];  // the reverb set-up last logged per core
};

extern Spu2Chip g_spu2;

// Key on and key off of one voice (the KON and KOFF registers).
void spu2_key_on(uint32_t core, uint32_t voice);
void spu2_key_off(uint32_t core, uint32_t voice);
// Decodes the ADPCM block at the voice's NAX into its 28 samples.
void spu2_decode_block(Spu2Voice& voice);
// The same for several voices at once (the voices differ), as if decoded one after the other,
// but each voice's 28 samples go to out[k] (its samples array is left as it was). With
// sixteen_lanes the AVX2 form (the CPU must have it) decodes 16 voices side by side, else 8.
void spu2_decode_blocks(Spu2Voice* const* voices, int16_t* const* out, uint32_t count, bool sixteen_lanes);
// Tests both cores' IRQ addresses against the sound-RAM words first <= a < end.
void spu2_check_irq(uint32_t first, uint32_t end);

// Tests: everything zero, as at program start (the debug switch read anew).
void spu2_reset_for_tests();
// Tests: the mixer takes every output sample on its own (true) or runs of samples where
// nothing can tell them apart (false, the default); both give the same sound and state.
void spu2_mix_sample_by_sample_for_tests(bool on);
// Tests: the runs' voices eight samples at a time (AVX2, where the CPU has it) or four; false
// when the CPU cannot do what was asked.
bool spu2_mix_eight_lanes_for_tests(bool on);

}  // namespace gm3
