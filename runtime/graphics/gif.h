// The GIF: PATH1 (XGKICK), PATH2 and PATH3 into the GS.
#pragma once

#include <cstdint>

namespace gm3 {

// The tag-parsing state of one GIF path; a packet split over several transfers
// continues where it stopped.
struct GifPathState {
  uint32_t nloop = 0;      // loops left in the current tag
  uint32_t nreg = 0;       // registers per loop (16 when the tag says 0)
  uint32_t flg = 0;        // 0 PACKED, 1 REGLIST, 2 or 3 IMAGE
  uint32_t reg_index = 0;  // next register descriptor within the loop
  uint64_t regs = 0;       // descriptors, 4 bits each, descriptor 0 lowest
  uint8_t eop = 0;         // the tag's end-of-packet bit
  uint8_t active = 0;      // 1 while the current tag's data is expected
  uint32_t q = 0;          // Q (float bits) of the last PACKED ST on this path
};

// Units of the frame's work share a GIF register write takes, and so a tag and each IMAGE
// quadword handed to the GS (ns of the optimised build on the dearest real shape,
// bench/gif_writes_bench.cpp). Paths 2 and 3, whose packets come from guest RAM: packets of 16
// quadwords scattered over 30 MB of it, PACKED vertex data 14.9-16.9 ns a write over runs (A+D
// of the draw environment 11.6-16.7, REGLIST halves 9.2-12.9, IMAGE 4.7). Path 1, which reads
// VU1 data memory: A+D kicks, 6.2-6.5 ns (PACKED runs 4.9). Each write takes them where it
// runs: a PACKED or A+D quadword one write, a REGLIST quadword one for each half that fills a
// register slot. What the share cannot give is not run: the path drops the packet from there
// (the rest of the transfer with it) and waits for a tag, so the next frame's packets start as
// packets. The primitives drawn, and the GS's own work on what it is sent, take the GS's units
// (runtime/graphics/gs.h).
constexpr uint64_t kGifWriteUnits = 17;
constexpr uint64_t kGifKickWriteUnits = 7;

// Feeds quadwords to one GIF path (1-3).
void gif_path_transfer(int path, const uint8_t* data, uint32_t qwc);
// The path drops the packet it is inside and waits for a tag (Q kept): the transfer that was
// to bring the rest of it ended at a failed take of the frame's share. A packet dropped inside
// its IMAGE data ends the GS's host-to-local transfer there too (gs_end_transfer).
void gif_path_drop(int path);
// Processes one quadword; true when it completed a tag whose EOP bit is set.
bool gif_path_step(GifPathState& path, const uint8_t qword[16]);
// One PACKED-format register write for a descriptor.
void gif_packed_write(GifPathState& path, uint32_t descriptor, uint64_t lo, uint64_t hi);
// XGKICK: sends the packet at a byte address of VU1 data memory down PATH1.
// An XGKICK moves at most this many quadwords of VU1 data memory onto path 1: two passes over
// its 1,024 quadwords. A packet lies in data memory when it is kicked, so no valid one is longer
// than the memory; past that the walk would only read its quadwords again.
constexpr uint32_t kXgkickQwordLimit = 2048;
// Returns whether VU memory may have changed meanwhile (code run by what received the
// packet: see GifOutput::keeps_vu_memory).
bool vu1_xgkick(const uint8_t* vu1_data_mem, uint32_t byte_addr);

// XGKICK from a running VU1 program, inside a GifKickBatch: a packet whose sending cannot
// lead to code (PACKED data without A+D, one tag with EOP, to an output that keeps VU
// memory) is turned into its register writes at once (the program may write the same place
// again), which wait; the packets that wait go down path 1 when the batch ends,
// inside one "GS commands" bracket, or earlier, before anything else reaches the GIF's
// output (another kick that goes at once, another path, a change of output). The GS gets
// the same writes in the same order as from vu1_xgkick at each kick. Other packets go at
// once, as vu1_xgkick sends them; outside a batch every packet does. Returns as vu1_xgkick.
bool vu1_xgkick_in_program(const uint8_t* vu1_data_mem, uint32_t byte_addr);
// Brackets a VU1 program run (nested brackets are fine): packets kicked inside wait to the
// end of the bracket.
class GifKickBatch {
 public:
  GifKickBatch();
  ~GifKickBatch();
  GifKickBatch(const GifKickBatch&) = delete;
  GifKickBatch& operator=(const GifKickBatch&) = delete;
};
// Packets waiting to be sent (tests).
uint32_t gif_waiting_kicks();

// The state of path 1-3 (entry 0 exists and is unused).
GifPathState& gif_path_state(int path);
// GIF tags read on all paths since start-up.
uint64_t gif_tag_count();
// XGKICKs performed since start-up.
uint64_t xgkick_count();

// One GS register write of a run (GifOutput::write_registers).
struct GifRegisterWrite {
  uint32_t addr;
  uint64_t value;
};

// Where the GIF's output goes: GS register writes and IMAGE quadwords, in packet order.
// The default is the GS emulation (gs_write_register, gs_transfer_qword).
struct GifOutput {
  void (*write_register)(uint32_t addr, uint64_t value);
  void (*transfer_qword)(const uint8_t qword[16]);
  // Whether the output leaves VU memory alone whatever it is sent (then only registers
  // written by A+D, which reach the GS registers that raise interrupts, can lead to code
  // that changes it). Outputs that do not say so are taken to change it at every kick.
  bool keeps_vu_memory = false;
  // Optional: a run of register writes in packet order, taken as write_register of each in
  // turn would take them. An XGKICK gathers the writes of its PACKED data that are not A+D
  // into runs; whatever else the output is sent (A+D, REGLIST, IMAGE) comes after the run
  // before it. Without it the run goes to write_register one by one.
  void (*write_registers)(const GifRegisterWrite* writes, uint32_t count) = nullptr;
};
// Replaces the output; null restores the GS emulation.
void gif_set_output(const GifOutput* output);
// Tests: all three paths back to expecting a tag, Q cleared.
void gif_reset_paths_for_tests();

}  // namespace gm3
