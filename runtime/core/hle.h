// Native replacements of the console SDK's functions. Each takes the guest context as a
// recompiled function does (arguments in a0-a3, t0-t3 and on the guest stack), writes its
// result as a whole 64-bit v0 and returns natively. The guest function table reaches them
// through the forwards of game/sdk_replaced.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/core/ctx.h"

namespace gm3 {

// The longest guest string the replacements read.
constexpr size_t kGuestStringMax = 1024;
// A guest string up to its first zero byte, at most kGuestStringMax characters.
std::string guest_read_string(uint32_t addr);
// Whether --trace-hle is on.
bool hle_trace();

// SIF and IOP services.
void hle_sceSifRebootIop(Ctx* ctx);
void hle_sceSifAllocIopHeap(Ctx* ctx);
void hle_sceSifFreeIopHeap(Ctx* ctx);
void hle_sceSifAllocSysMemory(Ctx* ctx);
void hle_sceSifQueryMaxFreeMemSize(Ctx* ctx);
void hle_sceSifQueryTotalFreeMemSize(Ctx* ctx);
void hle_sceSifQueryMemSize(Ctx* ctx);
void hle_sceSifLoadModule(Ctx* ctx);
void hle_sceSifLoadStartModule(Ctx* ctx);
void hle_sceSifSetDma(Ctx* ctx);
void hle_sceSifDmaStat(Ctx* ctx);
void hle_sceSifBindRpc(Ctx* ctx);
void hle_sceSifCallRpc(Ctx* ctx);
void hle_sceSifRegisterRpc(Ctx* ctx);
[[noreturn]] void hle_sceSifRpcLoop(Ctx* ctx);
void hle_sceSdRemoteInit(Ctx* ctx);
void hle_sceSdRemote(Ctx* ctx);
void hle_sceSdTransToIOP(Ctx* ctx);

// The first address the IOP memory bump pointer hands out.
constexpr uint32_t kIopBumpStart = 0x100000;
// Server ids of the game's own IOP modules, and its file server's "get size" call.
constexpr uint32_t kGameServerFirst = 0x51454C40, kGameServerLast = 0x51454C4F;
constexpr uint32_t kFileServerGetSize = 0x51454C41;
// Game words the sound-driver answers touch (offsets from gp).
constexpr uint32_t kGpVtEeIopCallBack = 0x4410;
constexpr uint32_t kGpEeStat = 0x4450;

// CD and CD stream.
void hle_sceCdSearchFile(Ctx* ctx);
void hle_sceCdRead(Ctx* ctx);
void hle_sceCdStInit(Ctx* ctx);
void hle_sceCdStStart(Ctx* ctx);
void hle_sceCdStSeek(Ctx* ctx);
void hle_sceCdStStat(Ctx* ctx);
void hle_sceCdStRead(Ctx* ctx);
// A single CD read never moves more than guest RAM holds.
constexpr uint32_t kCdMaxSectorsPerRead = 0x2000000 / 2048;

// File I/O over the disc's open-file table.
void hle_sceOpen(Ctx* ctx);
void hle_sceClose(Ctx* ctx);
void hle_sceLseek(Ctx* ctx);
void hle_sceRead(Ctx* ctx);
void hle_sceWrite(Ctx* ctx);
void hle_sceGetstat(Ctx* ctx);

// Pads.
void hle_scePadGetState(Ctx* ctx);
void hle_scePadInfoMode(Ctx* ctx);
void hle_scePadGetFrameCount(Ctx* ctx);
void hle_scePadRead(Ctx* ctx);

// A file's bytes moved between the host and guest memory (a disc file read, a card file read
// or written), a chunk at a time, with the host's own read or write of the chunk: a length the
// guest gives (up to 4 GiB) takes its cost from the frame's work share chunk by chunk before the
// chunk moves. Into or out of plain memory (main RAM, the scratchpad) a unit pays for
// kFileBytesAUnit bytes: a card read of 16 MiB into main memory 0.07-0.13 ns a byte, a card
// write of 8 MiB from it 0.12-0.22 ns, rounded down to leave room. Through the slow paths (the
// hardware's windows and registers, unmapped space), one access a byte, a byte takes
// kFileSlowByteUnits: a card read of 64 KiB into the VU memory windows 6.8-13.2 ns a byte, a
// disc file read there 7.0-12.7 ns, a card write from them 4.4-9.0 ns, rounded up as the C
// library's slow byte is (all the caches emptied first, on a machine loaded 35 to 50 times
// over: bench/system_walks_bench.cpp BM_FileChunks).
inline constexpr uint32_t kFileBytesAUnit = 4;
inline constexpr uint64_t kFileSlowByteUnits = 12;
// The units of `bytes` of a file moved to or from guest memory at `addr`.
uint64_t file_bytes_units(uint32_t addr, uint32_t bytes);

// Console output and the vsync wait.
// The console's output: what the game's TTY writes, scePrintf and the C library's printf
// print goes here (the host's standard output).
void console_write(const char* text, size_t n);
// The units of a byte of a console write, for a writer whose length comes from the data: 0.76
// ns, the memory after 00100000 written down a pipe that another thread drains, on a loaded
// machine (bench/caller_counts_bench.cpp BM_ConsoleWrite), rounded up.
inline constexpr uint64_t kConsoleByteUnits = 1;
void hle_scePrintf(Ctx* ctx);
void hle_sceTtyWrite(Ctx* ctx);
void hle_VSync(Ctx* ctx);

// The movie library: decoders kept per guest MpegDecoder record, fed by DMA channel 4
// (ipu_dma_input, runtime/core/ipu.h).
void hle_sceMpegCreate(Ctx* ctx);
void hle_sceMpegDelete(Ctx* ctx);
void hle_sceMpegReset(Ctx* ctx);
void hle_sceMpegClearRefBuff(Ctx* ctx);
void hle_sceMpegIsRefBuffEmpty(Ctx* ctx);
void hle_sceMpegIsEnd(Ctx* ctx);
void hle_sceMpegSetDecodeMode(Ctx* ctx);
void hle_sceMpegGetDecodeMode(Ctx* ctx);
void hle_sceMpegAddCallback(Ctx* ctx);
void hle_sceMpegGetPicture(Ctx* ctx);
// Offsets in the guest MpegDecoder record and the callback record the runtime writes.
constexpr uint32_t kMpegRecWidth = 0, kMpegRecHeight = 4, kMpegRecFrameCount = 8, kMpegRecPts = 16,
                   kMpegRecDts = 24;
constexpr uint32_t kMpegCbType = 0, kMpegCbPts = 8, kMpegCbDts = 16;
// Callback types the runtime calls, and how many types it keeps.
constexpr uint32_t kMpegCbNoData = 1, kMpegCbTimeStamp = 5, kMpegCbTypes = 8;
// The most channel-4 transfers remembered per decoder. A movie waits for data 8 seconds of
// the console's time (its vertical blanks); where no vertical blank can come (a request from
// inside an interrupt handler), 8 seconds of host time without one end the wait instead.
constexpr size_t kMpegDmaRecordMax = 4096;
constexpr uint64_t kMpegNoDataLimitFrames = 480;
constexpr uint64_t kMpegNoDataLimitUs = 8000000;
constexpr uint32_t kMpegWaitSleepUs = 300;

struct Mpeg2Decoder;
// The decoder registered for a record (created when there is none).
Mpeg2Decoder* mpeg_decoder_for(uint32_t record);
// The decoder that DMA channel 4 feeds; null when none.
Mpeg2Decoder* current_ipu_decoder();
// Number of registered decoders.
size_t mpeg_decoder_count();
// The units of one console frame end that passes while a movie thread waits (its display step
// reads the picture shown, or fills it with black): a movie wait takes them for each frame that
// passes in one of its rounds.
uint64_t movie_wait_frame_end_units();

// Tests: the counters, the bump pointer, the stream state, the unhandled-RPC table and the
// movie decoders back to their start values (the movie switches are read again).
void hle_reset_sif_for_tests();
void hle_reset_io_for_tests();
void hle_reset_mpeg_for_tests();
inline void hle_reset_for_tests() {
  hle_reset_sif_for_tests();
  hle_reset_io_for_tests();
  hle_reset_mpeg_for_tests();
}

}  // namespace gm3
