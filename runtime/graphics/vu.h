// The vector units VU0 and VU1: memories, registers and the micro-program interpreter.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3 {

constexpr uint32_t kVu0MemBytes = 4096;
constexpr uint32_t kVu1MemBytes = 16384;

// Pairs after which a program that has not ended is stopped.
constexpr uint64_t kVuPairLimit = 50000001;
// The programs started from one VIF transfer, DMA transfer or register write run at most
// this many times the pair limit in total; later programs of the same transfer are skipped.
// One limit's worth: a real program ends far sooner, and at the limit's 50 million pairs a
// transfer of endless programs already takes about half a second of a busy machine (more
// would let one guest transfer hold the game for seconds).
constexpr uint64_t kVuTransferLimitFactor = 1;

// Units of the frame's work share one instruction pair takes (ns of the optimised build on the
// dearest real shape: pairs that wait on the divider and the elementary-function unit and run one
// at a time, 27 ns; a block-run loop takes 6) and a program's start (its VIF command included,
// 50 ns), bench/hardware_work_bench.cpp. A program runs at most the pairs the share has left and
// takes their units as it runs (a slice of kVuPairsATake pairs at a time, the rest when it stops);
// once the share is spent the frame's later programs do not run.
constexpr uint64_t kVuPairUnits = 30;
constexpr uint64_t kVuProgramUnits = 50;
// A long program takes its pairs' units a slice of this many pairs at a time as it runs.
constexpr uint64_t kVuPairsATake = uint64_t{1} << 20;

// VU1's register file. vi holds the CFC2/CTC2 slots: 0-15 the 16-bit integer registers,
// 18 the visible clipping flags.
struct VuRegs {
  VuVec vf[32];
  uint32_t vi[32];
  VuVec acc;
  float q;
  float i;
  float p;
  uint32_t r;
};

// A flag change waiting in the pipeline.
struct FlagUpdate {
  uint64_t due;   // cycle from which it applies
  uint32_t mac;   // new MAC flags (kind 1)
  uint32_t clip;  // new clipping flags (kind 2)
  uint8_t kind;   // kFlagUpdateMac or kFlagUpdateClip
};
constexpr uint8_t kFlagUpdateMac = 1;
constexpr uint8_t kFlagUpdateClip = 2;
constexpr uint32_t kVuFlagRingSize = 64;

// Status flag bits.
constexpr uint32_t kVuStatusZ = 1u << 0, kVuStatusS = 1u << 1, kVuStatusU = 1u << 2, kVuStatusO = 1u << 3;
constexpr uint32_t kVuStatusI = 1u << 4, kVuStatusD = 1u << 5;
constexpr uint32_t kVuStatusIS = 1u << 10, kVuStatusDS = 1u << 11;

// One vector unit.
struct VuUnit {
  uint32_t index;  // 0 = VU0, 1 = VU1
  // Views of the registers: into the VU1 register file, or into the bound Ctx for VU0.
  VuVec* vf;
  uint32_t* vi;
  VuVec* acc;
  float* q;
  float* i;
  float* p;
  uint32_t* r;
  uint8_t* data;
  uint32_t data_mask;
  uint8_t* micro;
  uint32_t micro_mask;
  uint32_t mac;     // 16 bits, as FMAND/FMOR/FMEQ see them
  uint32_t status;  // 12 bits, as FSAND/FSOR/FSEQ/FSSET see them
  uint32_t pc;      // byte address of the next pair; after a program, where MSCNT continues
  uint32_t top, itop;
  uint64_t cycle;
  uint64_t field_ready[32][4];
  uint64_t reg_ready[32];
  uint32_t clip_shift;  // 24-bit clipping history
  FlagUpdate flag_ring[kVuFlagRingSize];
  uint32_t ring_head, ring_count;
  float q_pending;
  uint64_t q_ready_cycle;
  uint8_t q_busy;
  float p_pending;
  uint64_t p_ready_cycle;
  uint8_t p_busy;
  uint64_t pairs;  // pairs executed since start-up
};

// Sets up both units and clears their memories, registers and pipelines.
void vu_state_init();
// Micro and data memories of a unit (0 or 1): 4 KB each for VU0, 16 KB each for VU1.
// Micro memory is written only through a pointer fetched from vu_micro_memory() since the
// last program ran (fetching it tells the interpreter its decoded blocks need a new check).
uint8_t* vu_micro_memory(int unit);
uint8_t* vu_data_memory(int unit);
// The unit record of VU0 or VU1.
VuUnit* vu_unit(int unit);
// VU1's register file.
VuRegs* vu1_registers();
// Points VU0's registers at ctx (null: at a register file of the unit's own).
void vu0_bind_registers(Ctx* ctx);
// Runs a micro program from a byte address in the unit's micro memory to its end.
void vu_run_micro(VuUnit* unit, uint32_t start);
void vu_run_micro_at(int unit, uint32_t byte_addr);
// Byte address where a unit's last program stopped (where MSCNT continues). A program the
// frame's share stops before its end leaves it where the whole program would have ended (found
// by its E bit), or, where that is not known, where the program before it ended.
uint32_t vu_next_pc(int unit);
// Instruction pairs a unit has executed since start-up.
uint64_t vu_pairs_executed(int unit);

// One transfer's worth of VU work: the programs run while the outermost scope is open share
// one budget of kVuTransferLimitFactor times the pair limit. Scopes nest; inner ones add
// nothing. Programs run outside any scope are bounded only by the pair limit.
void vu_work_scope_enter();
void vu_work_scope_leave();
class VuWorkScope {
 public:
  VuWorkScope() { vu_work_scope_enter(); }
  ~VuWorkScope() { vu_work_scope_leave(); }
  VuWorkScope(const VuWorkScope&) = delete;
  VuWorkScope& operator=(const VuWorkScope&) = delete;
};

// The upper instruction's result, written back after the lower instruction.
enum class VuWriteKind : uint8_t { kNone, kVf, kAcc, kClip };
struct VuWriteBack {
  VuWriteKind kind;
  uint8_t reg;   // vf register for kVf
  uint8_t mask;  // dest fields (x = bit 3 ... w = bit 0)
  bool flags;    // queues a MAC update
  uint32_t value[4];
};
// A taken branch of the lower instruction.
struct VuBranch {
  bool taken;
  uint32_t target;
};

// The instruction set. The unit's pc is the address of the pair being executed.
void vu_exec_upper(VuUnit* unit, uint32_t word, VuWriteBack* out);
void vu_exec_lower(VuUnit* unit, uint32_t word, VuBranch* branch);

// Tests: choose the executor (the reference one or the decoded fast path) regardless of
// GM3_VU_REF, and lower the pair limit (0 restores it).
void vu_set_reference_executor_for_tests(bool reference);
void vu_set_pair_limit_for_tests(uint64_t limit);
// Tests: the unknown-instruction messages count from zero again.
void vu_reset_unknown_counts_for_tests();
// Tests: the message of a stopped program whose end is not known can be said again.
void vu_reset_cut_reports_for_tests();
// Tests: what the blocks of the fast path have run since the last reset (nothing is counted
// before the first): pairs, pairs run
// whole, upper ops with their flag update queued, applied at once or dropped, and vertex
// transforms (four pairs in one op).
struct VuBlockStats {
  uint64_t pairs, whole, queued, applied, dropped, transforms;
};
VuBlockStats vu_block_stats_for_tests();
void vu_reset_block_stats_for_tests();

}  // namespace gm3
