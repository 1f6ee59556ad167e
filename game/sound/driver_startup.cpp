// The sound driver's start-up: the queue, the shared state, the callback server, the driver
// module with its argument string, the RPC clients, the status-block exchange, the stream
// set-up, effects, stereo or mono, master volumes and the banks' I/O-processor memory.
#include "game/libc/libc.h"
#include "runtime/core/wrappers.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr uint32_t kFieldBytes = 16;     // one formatted value, with its NUL
constexpr uint32_t kArgStringBytes = 256;
constexpr uint32_t kPathBytes = 64;
constexpr int kBindAttempts = 100000;
constexpr uint32_t kBindPause = 10000;

// gArg_VtDriverInit holds these four words first and the six halfwords after them; the last
// halfword also becomes snddrvComMode.
constexpr uint32_t kInitWords[4] = {0x1FFFFF, 0x1FFFF, 1, 4167};
constexpr uint16_t kInitHalfwords[6] = {9, 11, 27, 27, 23, 0};

// gTransADS as the stream set-up first sends it.
constexpr struct {
  uint32_t offset, value;
} kStreamSetUp[] = {{84, 0xB000}, {88, 0x5800}, {92, 0}, {108, 0}, {112, 80}, {116, 5}, {120, 11}, {124, 0x2000}};

// The game's format at `format` applied to one value, cut to its 16-byte field.
std::string format_value(Ctx* ctx, GuestAddr format, uint32_t value) {
  // The guest formatter reads its arguments from guest memory, so the value is passed through an
  // eight-byte slot on the guest stack.
  StackLocals slot(ctx, 8);
  mem_write64(slot.at(0), value);
  libc::GuestArgs args(slot.at(0));
  std::string text = libc::format_guest("VtMakeSnddrvInitStr", format, args);
  // Fifteen characters and a NUL fill a field. The cut keeps the ten texts within 160 bytes,
  // inside the 256-byte buffer that IopLoadVantorSound passes.
  if (text.size() > kFieldBytes - 1) {
    log_printf("sound: driver argument text \"%s\" cut to %u characters", text.c_str(), kFieldBytes - 1);
    text.resize(kFieldBytes - 1);
  }
  return text;
}

// Binds, pauses, then looks at the client's server word; 0 means not bound yet. The pause comes
// before the test, so a bind that succeeds at once still costs one. After kBindAttempts tries it
// logs and returns, and the caller goes on with the client unbound.
void bind_client(Ctx* ctx, GuestAddr client, uint32_t server_id) {
  for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
    invoke(ctx, sceSifBindRpc, {client, server_id, 0});
    invoke(ctx, VtEEWait, {kBindPause});
    if (mem_read32(client + kRpcClientServerWord) != 0) return;
    spin_point(ctx, kSpinSiteRpcBusy);
  }
  log_printf("sound: RPC client of server %08X never bound", server_id);
}

// Fills gTransJSLCOM under fss_sid and queues one command with it.
void queue_com_block(Ctx* ctx, uint32_t command, uint32_t word8, bool with_word12 = false, uint32_t word12 = 0) {
  // SdChangeStereoMono fills the same block, so writing it without the semaphore could mix the
  // words of two commands.
  wait_sema(ctx, fss_sid);
  const GuestAddr block = gTransJSLCOM.addr();
  // Otherwise the word keeps what an earlier command left there: kInit25 goes out with the
  // 0xFFFFFF that kInit07 stored.
  if (with_word12) mem_write32(block + 12, word12);
  mem_write32(block + 8, word8);
  queue_command(ctx, command, block);
  signal_sema(ctx, fss_sid);
}

}  // namespace

// Wipes the shared state on each start-up. The bank addresses gSEHeapBD and gSQHeapBD are not
// touched, which lets a second start-up keep their memory.
void VtInit_Gloval_EE(Ctx* ctx) {
  zero_guest_bytes(gTransJSL.addr(), kTransJSLBytes);
  zero_guest_bytes(gTransJSLCOM.addr(), kJslComBytes);
  zero_guest_bytes(gTransJSLCOM2.addr(), kTransJSLCOM2Bytes);
  zero_guest_bytes(gTransSER.addr(), kTransSERBytes);
  zero_guest_bytes(gTransADS.addr(), kTransADSBytes);
  zero_guest_bytes(gTransDmaDataEEToIOP.addr(), sif_dma::kBytes);
  gTransDmaDataEEToIOPCueNo = 0;
  const GuestAddr ee_stat = ee_stat_address(ctx);
  if (game_record_present(ee_stat, kEEStatBytes)) zero_guest_bytes(ee_stat, kEEStatBytes);
  gAdrIOPStat = 0;
  // Written through the uncached alias, so the zeros reach memory itself and do not wait in the
  // data cache.
  zero_guest_bytes(kVtEE_IOPCallBack + kUncached, kVtEE_IOPCallBackBytes);
}

// Writes the block at a1 as ten texts, one after another, to the buffer at a0 and returns their
// length with the NULs counted. It also stores the communication mode, so a call has an effect
// beyond the buffer.
void VtMakeSnddrvInitStr(Ctx* ctx) {
  const GuestAddr out = ctx->a0(), block = ctx->a1();
  if (!game_record_present(out)) return ctx->set_v0(0);  // no text buffer: no argument text
  std::string texts[10];
  for (uint32_t k = 0; k < 3; ++k) texts[k] = format_value(ctx, kInitWordFormat, mem_read32(block + 4 * k));
  // The fourth word is read at full width but shares the halfwords' format.
  texts[3] = format_value(ctx, kInitHalfFormat, mem_read32(block + 12));
  for (uint32_t k = 0; k < 6; ++k)
    texts[4 + k] = format_value(ctx, kInitHalfFormat, mem_read16(block + driver_init::kHalfwords + 2 * k));
  snddrvComMode = mem_read16(block + driver_init::kComMode);
  GuestAddr at = out;
  for (const std::string& t : texts) {
    for (char c : t) mem_write8(at++, static_cast<uint8_t>(c));
    mem_write8(at++, 0);
  }
  const uint8_t length = static_cast<uint8_t>(at - out);
  ctx->set_v0(length < 251 ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(length))) : 0);
}

// The first client carries the calls of VtCall_IOPSndDriver, the second those of
// VtCall_IOPSndDriver_2. The second is tried even when the first never bound.
void VtEEInit_RpcClient(Ctx* ctx) {
  bind_client(ctx, gEE_CliendData.addr(), kDriverServerId);
  bind_client(ctx, gEE_CliendData_2.addr(), kDriverServerId2);
}

// Takes a device prefix in a0, or 0 for none. The order matters: the queue and cleared state come
// first, the module is loaded before its servers are bound, and the clients are bound before the
// exchange, which is itself an RPC command.
void IopLoadVantorSound(Ctx* ctx) {
  const GuestAddr prefix = ctx->a0();
  call_game(ctx, FSS_Thread_Init);
  call_game(ctx, VtInit_Gloval_EE);
  invoke(ctx, VtCreateEEComRecieveThread, {10, 4096});

  const GuestAddr args_block = gArg_VtDriverInit.addr();
  for (uint32_t k = 0; k < 4; ++k) mem_write32(args_block + 4 * k, kInitWords[k]);
  for (uint32_t k = 0; k < 6; ++k) mem_write16(args_block + driver_init::kHalfwords + 2 * k, kInitHalfwords[k]);

  StackLocals locals(ctx, kPathBytes + kArgStringBytes);
  const GuestAddr path = locals.at(0), arg_string = locals.at(kPathBytes);
  uint32_t n = 0;
  if (prefix != 0) {
    bool cut = false;
    // The limit leaves room for the module name and its NUL, so a long prefix is shortened and the
    // name stays whole.
    n = copy_text(path, prefix, kPathBytes - kDriverModuleNameBytes, &cut);
    if (cut) log_printf("sound: device prefix cut to %u characters", n);
  }
  copy_text(path + n, kDriverModuleName, kDriverModuleNameBytes - 1);

  const uint32_t length = invoke(ctx, VtMakeSnddrvInitStr, {arg_string, args_block});
  invoke(ctx, sceSifLoadModule, {path, length, arg_string});
  call_game(ctx, VtEEInit_RpcClient);
  call_game(ctx, VtExchangeTransBuffer);

  // Stream set-up: the command is sent once fss_sid is given back, after the wait.
  wait_sema(ctx, fss_sid);
  const GuestAddr ads = gTransADS.addr();
  for (const auto& f : kStreamSetUp) mem_write32(ads + f.offset, f.value);
  const GuestAddr status = kEEStat + kUncached + ee_stat::kStreamStatus;
  // The done bit is cleared before the command is queued, so a report left from earlier cannot end
  // the wait. The other bits of the word are kept.
  mem_write32(status, mem_read32(status) & ~ee_stat::kStreamSetUpDone);
  queue_command(ctx, sd_cmd::kStreamSetUp, ads);
  wait_stream_set_up(ctx, "IopLoadVantorSound");
  signal_sema(ctx, fss_sid);

  queue_com_block(ctx, sd_cmd::kInit08, 0);
  // Depth 0 is encoded as 0x7F, which differs from a remembered depth of 0, so on a first start-up
  // both cores' commands are really sent.
  invoke(ctx, SdSetEffect, {0, 0, 0});
  invoke(ctx, SdSetEffect, {1, 0, 0});
  invoke(ctx, SdChangeStereoMono, {static_cast<uint32_t>(gStereo.get())});
  queue_com_block(ctx, sd_cmd::kInit07, 0, true, 0xFFFFFF);
  invoke(ctx, SdMasterVolumeSetSE, {static_cast<uint32_t>(gMasterVolSE.get())});
  queue_com_block(ctx, sd_cmd::kInit25, 0);
  // A stored address means the memory is already held. If an allocation gives 0, the next start-up
  // asks again.
  if (gSEHeapBD.get() == 0) gSEHeapBD = invoke(ctx, sceSifAllocIopHeap, {kSEHeapBytes});
  if (gSQHeapBD.get() == 0) gSQHeapBD = invoke(ctx, sceSifAllocIopHeap, {kSQHeapBytes});
  invoke(ctx, SdMasterVolumeSetSQ, {static_cast<uint32_t>(gMasterVolSQ.get())});
}

}  // namespace gm3::game
