// The VU1 program recorder (GM3_VUREC) and the bench tool (--vu-bench) that re-runs a
// recording on the interpreter and checks that every program gives the recorded result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/graphics/vu.h"

namespace gm3 {

constexpr size_t kVuStateBlockBytes = 3312;
// start address, state before, data and micro memory, state after, data after, hash.
constexpr size_t kVuRecordBytes = 4 + kVuStateBlockBytes + 2 * kVu1MemBytes + kVuStateBlockBytes + kVu1MemBytes + 8;
static_assert(kVuRecordBytes == 55788);
constexpr uint64_t kXgkickHashStart = 0x14650FB0739D0383ull;

// XGKICK calls this hook, when set, with VU1 data memory and the packet's byte address.
using VuXgkickHook = void (*)(const uint8_t* vu1_data, uint32_t byte_addr);
VuXgkickHook vu_xgkick_hook();
void vu_set_xgkick_hook(VuXgkickHook hook);

// In bench mode VU1 programs are not offered to the recorder and XGKICK sends nothing to
// the GS.
bool vu_bench_mode();
void vu_set_bench_mode(bool on);

// The recorder's view of every VU1 program outside bench mode.
void vu_bench_record_start(VuUnit* unit, uint32_t start);
void vu_bench_record_end(VuUnit* unit);

// --vu-bench: re-runs a recording; returns the tool's exit code.
int vu_bench_main(const char* recording);
// Forgets the recorder's decision (and closes its file) so that the next VU1 program reads
// the GM3_VUREC settings anew.
void vu_recorder_reset_for_tests();

// The unit's state as the 3312-byte little-endian block of a recording, and back.
void vu_state_snapshot(const VuUnit* unit, uint8_t* block);
void vu_state_load(VuUnit* unit, const uint8_t* block);

// The XGKICK output hash: FNV-1a over the bytes of every kicked GIF packet.
uint64_t& xgkick_hash();
void xgkick_hash_packet(const uint8_t* vu1_data, uint32_t byte_addr);

// The bench tool: returns the process exit code (0 all equal, 1 a file that does not open
// or holds no complete recording, 2 any program differs). Prints on standard output; a
// cut or foreign tail after complete records is dropped with one line.
int run_vu_bench(const char* path);

}  // namespace gm3
