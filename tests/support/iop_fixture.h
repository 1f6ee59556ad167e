// A fresh IOP per test: memory, threads, exports and the machine's flags back at program
// start, host time under the test's control, the log captured and the SPU2 replaced by a
// recorder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/log_capture.h"

namespace gm3::test {

struct Spu2Record {
  int resets = 0;
  int mixes = 0;
  std::vector<uint32_t> read_offsets;
  struct Write {
    uint32_t offset;
    uint16_t value;
  };
  std::vector<Write> writes;
  struct Dma {
    uint32_t core, iop_addr, size;
    bool to_sound_ram;
  };
  std::vector<Dma> transfers;
  std::vector<uint32_t> completions;
  // IOP cycle of each call of dma_complete.
  std::vector<uint64_t> completion_cycles;
};

Spu2Record& spu2_record();
// The recorder's registers read 0x5000 + offset.
const IopSoundHooks* spu2_recorder();

class IopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes instruction words from addr on; returns the address after them.
  static uint32_t put_code(uint32_t addr, std::initializer_list<uint32_t> words);
  // A thread record in use at slot id, Ready with the given priority, starting at entry.
  static IopThread& make_thread(int32_t id, int32_t priority, uint32_t entry, uint32_t sp = 0x1F000);
  // Registers a native export and returns its id.
  static uint32_t add_export(const char* name, IopHandler handler);
  // Sets the machine on at the injected clock, as start-up does.
  static void start_machine();

  LogCapture log_;
};

// The injected host clock; a host sleep advances it by its microseconds.
inline uint64_t g_iop_test_clock_us = 0;

}  // namespace gm3::test
