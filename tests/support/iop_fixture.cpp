/*
 * Gives each IOP test a freshly reset machine, a clock that moves under the test's control and
 * sound hooks that log their calls in one shared record. SetUp resets the IOP before it installs
 * the hooks and the clock; TearDown takes the clock out and resets the IOP again. In between, a
 * test writes code, fills thread slots and adds exports, then checks the record.
 */
#include "tests/support/iop_fixture.h"

#include "runtime/core/environment.h"
#include "runtime/core/host_time.h"
#include "runtime/core/work_share.h"

namespace gm3::test {
namespace {

uint64_t test_clock() { return g_iop_test_clock_us; }
void test_sleep(uint32_t us) { g_iop_test_clock_us += us; }

void rec_reset() { ++spu2_record().resets; }
uint16_t rec_read(uint32_t offset) {
  spu2_record().read_offsets.push_back(offset);
  // Cut to 16 bits: offset 0x19A reads 0x519A, and offset 0xB000 wraps to 0.
  return static_cast<uint16_t>(0x5000 + offset);
}
void rec_write(uint32_t offset, uint16_t value) { spu2_record().writes.push_back({offset, value}); }
void rec_dma(uint32_t core, uint32_t addr, uint32_t size, bool to_sound_ram) {
  spu2_record().transfers.push_back({core, addr, size, to_sound_ram});
}
void rec_complete(uint32_t core) {
  // Both lists grow together, so entry k of one belongs to entry k of the other.
  spu2_record().completions.push_back(core);
  spu2_record().completion_cycles.push_back(iop_cycle_now());
}
void rec_mix(uint32_t n) {
  EXPECT_EQ(n, 32u);
  ++spu2_record().mixes;
}

constexpr IopSoundHooks kRecorder = {rec_reset, rec_read, rec_write, rec_dma, rec_complete, rec_mix};

}  // namespace

Spu2Record& spu2_record() {
  static Spu2Record r;
  return r;
}

const IopSoundHooks* spu2_recorder() { return &kRecorder; }

void IopTest::SetUp() {
  iop_reset_for_tests();
  work_share_reset_for_tests();  // the IOP's code takes from the open share
  // The record lives as long as the process, so the counts of an earlier test would otherwise
  // carry over.
  spu2_record() = Spu2Record{};
  iop_set_sound_hooks_for_tests(&kRecorder);
  g_iop_test_clock_us = 1000000;
  host_time_set_source_for_tests(test_clock);
  host_sleep_set_for_tests(test_sleep);
  set_environment("GM3_AUDIO", nullptr);
  set_environment("GM3_IOPTRACE", nullptr);
}

void IopTest::TearDown() {
  host_time_set_source_for_tests(nullptr);
  host_sleep_set_for_tests(nullptr);
  set_environment("GM3_AUDIO", nullptr);
  set_environment("GM3_IOPTRACE", nullptr);
  iop_reset_for_tests();
}

uint32_t IopTest::put_code(uint32_t addr, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    iop_write_u32(addr, w);
    addr += 4;
  }
  return addr;
}

IopThread& IopTest::make_thread(int32_t id, int32_t priority, uint32_t entry, uint32_t sp) {
  IopThread& t = g_iop.threads[id];
  t = IopThread{};
  t.in_use = 1;
  t.status = kIopReady;
  t.priority = t.initial_priority = priority;
  t.entry = entry;
  t.regs.pc = entry;
  // MIPS runs the instruction after a branch before its target, so the state holds two addresses,
  // here entry and entry + 4.
  t.regs.next_pc = entry + 4;
  t.regs.gpr[kIopSp] = sp;
  // When the entry function returns through ra, it jumps to kIopReturnThread.
  t.regs.gpr[kIopRa] = kIopReturnThread;
  // Of two threads made here in turn, the later one gets the higher stamp.
  t.ready_stamp = ++g_iop.ready_counter;
  return t;
}

uint32_t IopTest::add_export(const char* name, IopHandler handler) {
  return register_iop_export("test", static_cast<int32_t>(iop_export_count()), name, handler);
}

void IopTest::start_machine() { iop_init(); }

}  // namespace gm3::test
