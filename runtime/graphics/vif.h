// VIF0 and VIF1: command processing and UNPACK.
#pragma once

#include <cstdint>
#include <vector>

namespace gm3 {

// Units of the frame's work share a VIF command takes (ns of the optimised build: STROW, 19 ns),
// and each vector an UNPACK writes or pair an MPG loads (a masked UNPACK in difference and
// filling mode, 6.4 ns a vector), bench/hardware_work_bench.cpp. A program an MSCAL starts
// takes its own (runtime/graphics/vu.h).
constexpr uint64_t kVifCommandUnits = 20;
constexpr uint64_t kVifVectorUnits = 7;

// One vector-unit interface: its register file and the words received and not yet
// discarded.
struct VifState {
  uint32_t index = 0;  // 0 = VIF0, 1 = VIF1
  uint32_t cl = 1;     // CYCLE.CL
  uint32_t wl = 1;     // CYCLE.WL
  uint32_t mode = 0;   // 0 normal, 1 offset, 2 difference (3 as 0)
  uint32_t mask = 0;
  uint32_t row[4] = {};
  uint32_t col[4] = {};
  uint32_t ofst = 0;
  uint32_t base = 0;
  uint32_t tops = 0;
  uint32_t top = 0;
  uint32_t itop = 0;
  uint32_t itops = 0;
  uint32_t mark = 0;
  uint8_t dbf = 0;
  std::vector<uint32_t> fifo;
  uint64_t read_pos = 0;
};

// The interface drops the part command it holds (words received, its data not all in) and
// what arrived behind it, and VIF1 the part packet of path 2 its DIRECTs fed: the transfer that
// was to bring the rest ended at a failed take of the frame's share (or stopped for good), so
// the words that come next start as commands.
void vif_drop_part(int unit);
// Appends quadwords to an interface's FIFO and runs every complete command.
void vif_dma_transfer(int unit, const uint32_t* data, uint32_t qwc);
// The same with the length in 32-bit words (the upper half of a DMA tag).
void vif_dma_transfer_words(int unit, const uint32_t* data, uint32_t words);
// Decodes and executes every complete command in the FIFO.
void vif_run_commands(VifState& vif);
// One UNPACK; data points at the word after the VIF code and holds the command's data.
void vif_unpack(VifState& vif, uint32_t cmd, uint32_t imm, uint32_t num, const uint32_t* data);
// The length in words, code included, of the UNPACK a code describes, for the
// interface's current write cycle.
uint32_t vif_unpack_length(const VifState& vif, uint32_t code);
// A VIF register for a 32-bit guest read; offset is the address minus the block's base.
uint32_t vif_read_register(int unit, uint32_t offset);
// The double-buffer registers the vector units read: ITOP of a unit, TOP of VIF1.
uint32_t vif_itop(int unit);
uint32_t vif_top(int unit);
// Logs the command counts of both interfaces, the XGKICKs and the VU steps.
void log_vif_statistics();

VifState& vif_state(int unit);
// Commands of one CMD value decoded complete on an interface since start-up.
uint64_t vif_command_count(int unit, uint32_t cmd);

// Tests: both interfaces back to their initial state (the statistics stay), and
// replacements for the interrupt raise (intc_raise) and the micro-program run
// (vu_run_micro_at); null restores the default.
void vif_reset_for_tests();
void vif_set_interrupt_hook_for_tests(void (*raise_line)(int line));
void vif_set_micro_hook_for_tests(void (*run_micro)(int unit, uint32_t byte_addr));

}  // namespace gm3
