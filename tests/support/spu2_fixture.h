// The real SPU2 on a fresh IOP (see iop_fixture.h), every chip field zero, and an audio
// device that keeps what is queued to it: the mixer's output sample by sample.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "runtime/iop/audio_out.h"
#include "runtime/iop/spu2.h"
#include "runtime/iop/spu2_chip.h"
#include "tests/support/iop_fixture.h"

namespace gm3::test {

struct AudioRecord {
  int inits = 0, opens = 0;
  int init_result = 0;        // what the init call returns
  uint32_t open_result = 7;   // the device id the open call returns (0: it fails)
  uint32_t queued_bytes = 0;  // what the queue-size call reports
  bool count_queued = false;  // queued blocks add to queued_bytes
  std::vector<int16_t> samples;  // everything queued, in order
  std::vector<uint32_t> block_bytes;
  const void* last_data = nullptr;  // where the last queued block was read from
  const char* name = "test device";
};

AudioRecord& audio_record();
const AudioDeviceCalls* audio_recorder();

class Spu2Test : public IopTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  static void reg(uint32_t offset, uint16_t value) { spu2_write_register(offset, value); }
  static uint16_t read(uint32_t offset) { return spu2_read_register(offset); }
  // Sound RAM words from addr on.
  static void put_words(uint32_t addr, std::initializer_list<uint16_t> words);
  // One ADPCM block at addr: header (shift | filter << 4 | flags << 8) and 28 nibbles.
  static void put_block(uint32_t addr, uint16_t header, const int (&nibbles)[28]);
  static Spu2Core& core(int c) { return g_spu2.cores[c]; }
  static Spu2Voice& voice(int c, int v) { return g_spu2.cores[c].voices[v]; }
  // Mixes n samples and returns them (left, right interleaved).
  static std::vector<int16_t> mix(uint32_t n);
};

}  // namespace gm3::test
