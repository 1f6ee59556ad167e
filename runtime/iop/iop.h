// The IOP and sound emulation as the rest of the runtime calls it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gm3 {

// Start-up: chooses whether the emulation runs for this run (GM3_AUDIO "0" or "off" keeps
// it off) and, when it does, sets up the heap, the native libraries and the time base.
void iop_init();
bool iop_emulation_enabled();
// Lets the IOP run up to host time plus its lead. Called at the end of every system call, so
// the check whether there is anything to do is inline: the emulation is on and the IOP is
// not being driven already.
struct IopRunFlags {
  bool enabled = false;
  bool busy = false;  // the IOP is being driven right now
};
extern IopRunFlags g_iop_run;
void iop_catch_up_now();
inline void iop_catch_up() {
  if (g_iop_run.enabled && !g_iop_run.busy) iop_catch_up_now();
}

// The machine as the SPU2, the loader and the RPC code drive it.
// Runs the IOP until its cycle counter reaches target (the caller sets the busy flag). The
// IOP's code takes its cost from the open work share (runtime/core/work_share.h; the catch-up,
// the EE's calls and waits and the module starts open one of their own for it, as at the
// frame's start): once the share is spent the IOP stands where it is, its time with it, until
// a share opens again, and the result is false.
bool iop_run_until(uint64_t target_cycle);
// The 2 MB of IOP RAM.
uint8_t* iop_ram_pointer();
// IOP time in cycles, 36,864,000 a second.
uint64_t iop_cycle_now();
// A DMA transfer that the IOP's code started takes the IOP's own time by its size: `cycles`
// pass for the code that runs (so a server that loops starting transfers reaches the bound of
// an EE call in IOP time as any other loop does).
void iop_pass_cycles(uint64_t cycles);
// Raises interrupt line (line mod 64); delivered at once while the IOP is being driven.
void iop_raise_interrupt(uint32_t line);
// Runs the handlers of the pending, enabled lines (unless interrupts are off or a handler runs).
void iop_deliver_interrupts();
// Queues an SPU2 DMA completion of core `value` for the given cycle.
void iop_schedule_event(uint64_t due_cycle, uint32_t value);
// Runs IOP code at entry to its return on a temporary register file; its v0.
uint32_t iop_nested_call(uint32_t entry, uint32_t a0, uint32_t gp);
// The SPU2's DMA channels (core 0 = channel 4, any other core = channel 7): the transfer
// finished (clears CHCR bit 24), or an automatic transfer reached address with bytes left.
void iop_dma_clear_busy(uint32_t core);
void iop_dma_set_progress(uint32_t core, uint32_t address, uint32_t remaining_bytes);
// The IOP runs ahead of host time, so the address an SPU2 channel has reached in IOP time is
// sound the host has not played yet. Given `reported`, an answer whose low 24 bits are the
// channel's address now or one it has reached since host time (as the sound library's
// block-transfer status gives it, the IOP perhaps having run on before the answer came back),
// the same answer with the address the channel's transfer stood at when IOP time was the
// host's present moment (its start address when it started later). Any other answer comes
// back unchanged.
uint32_t iop_dma_address_at_host_time(uint32_t core, uint32_t reported);
// IOP memory for native code, routed as the interpreter routes loads and stores.
uint8_t iop_read_u8(uint32_t address);
uint16_t iop_read_u16(uint32_t address);
uint32_t iop_read_u32(uint32_t address);
void iop_write_u8(uint32_t address, uint8_t value);
void iop_write_u16(uint32_t address, uint16_t value);
void iop_write_u32(uint32_t address, uint32_t value);
// Loads one of the game's sound modules from the disc and starts it. The argument bytes
// hold the texts separated by NUL bytes (so they come with their length).
bool iop_load_module(const char* path, const char* args, size_t args_length);
// The SIF's remote procedure calls from the EE. A server that IOP code registered exists.
bool iop_rpc_server_ready(uint32_t server_id);
// Gives the IOP up to an EE call's bound of its time (250 ms) to register the server (false
// at once while no module is loaded, and for a server already waited for in vain until it
// registers); whether it exists.
bool iop_wait_rpc_server(uint32_t server_id);
// One synchronous call into an IOP server: the sent bytes go to the server's buffer, the
// server function runs on its thread, and the reply it points at comes back into
// recv_addr. True when the server answered. False when it did not: no such server, no
// thread, a call made from EE code that the IOP itself is running, the IOP could not run (the
// work share spent), or its thread did not reach its loop and answer within the call's bound
// in IOP time; nothing is copied to recv_addr then, and the caller gives the zero reply. A
// thread that did not answer is not waited for again: calls to its servers are false at once
// until it is back in its loop.
bool iop_call_rpc(uint32_t server_id, uint32_t function, uint32_t send_addr, uint32_t send_size,
                  uint32_t recv_addr, uint32_t recv_size);
// Whether calls to the server are answered: false while its thread is known not to answer (a
// call given up on it, and the thread not back in its loop) and for a server that was waited
// for in vain and has not registered since; true without the IOP's emulation.
bool iop_rpc_server_answering(uint32_t server_id);
// Copies size bytes from guest memory at ee_src into IOP memory at iop_dst; a copy longer than
// IOP memory is cut to its 2 MB (logged once), and no more than limit bytes move. The copy
// takes its cost from the work share by its bytes, and stops where the share cannot pay. The
// bytes copied.
uint32_t sif_dma_to_iop(uint32_t ee_src, uint32_t iop_dst, uint32_t size, uint32_t limit = 0x200000);
// The most bytes one sceSifSetDma call moves in all, on either side: what guest memory holds
// (32 MB). Further copies of the call are dropped.
constexpr uint32_t kSifDmaCallMaxBytes = 0x2000000;
// What reading one descriptor of a SIF DMA list takes from the work share, on either side
// (its copy besides takes by its bytes; where the share cannot pay, the list ends there): a
// descriptor whose small copy misses the caches on both sides costs 43-46 ns with the copy's
// unit (bench/sif_bench.cpp, BM_SifDmaListDescriptorScattered).
constexpr uint64_t kSifDescriptorUnits = 48;
// Records an EE-side RPC server that the IOP can call; a second one with the same id
// replaces the first.
void register_ee_rpc_server(uint32_t server_id, uint32_t function, uint32_t buffer, uint32_t gp);
// IOP heap: an IOP address or 0; frees the used block that starts at the address.
uint32_t iop_alloc(uint32_t size);
void iop_free(uint32_t iop_addr);
// Sizes in 256-byte granules (0 counts as 256); type 1 highest fit, 2 at the address (its
// low 8 bits cleared), anything else lowest fit. The address, or 0 when nothing fits.
constexpr uint32_t kIopAllocLowest = 0, kIopAllocHighest = 1, kIopAllocAtAddress = 2;
uint32_t iop_alloc_sys_memory(uint32_t size, uint32_t type, uint32_t address);

}  // namespace gm3
