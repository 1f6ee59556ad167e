// The driver's calls to the EE: the callback server 0x77777779 and its handler, the end
// functions of the EE's own calls, the EE-to-I/O-processor block copy, and the start-up
// exchange of the status blocks' addresses.
#include "game/sound/sound_driver.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// Largest size VtSifDmaTransEEToIOP takes, inclusive: 0xFFFF0 goes through and 0xFFFF1 returns -1.
constexpr uint32_t kMaxTransferBytes = 0xFFFF0;

// ei: the end functions finish by enabling interrupts.
void enable_interrupts(Ctx* ctx) { cop0_write(ctx, kCop0Status, cop0_read(ctx, kCop0Status) | kStatusEIE); }

// Takes the flag word's address in a0 and clears only the bits in mask, so the other transfer's
// flag survives: from 3, clearing kCallBackData leaves 1 and clearing kCallBackWave leaves 2.
// Interrupts are enabled even when the word is absent.
void clear_flag_bits(Ctx* ctx, uint32_t mask) {
  const GuestAddr word = ctx->a0();
  if (game_record_present(word)) mem_write32(word, mem_read32(word) & ~mask);  // no flag word: nothing to clear
  enable_interrupts(ctx);
}

}  // namespace

void VtCreateEEComRecieveThread(Ctx* ctx) {
  const uint32_t priority = ctx->a0(), stack_size = ctx->a1();
  const GuestAddr sema = gEEComRecieveTHSemaParam.addr();
  mem_write32(sema + sema_param::kMaxCount, 1);
  // The semaphore starts taken, so a first wait on it blocks until something signals it.
  mem_write32(sema + sema_param::kInitCount, 0);
  gEEComRecieveTHSemaID = invoke_s32(ctx, CreateSema, {sema});
  const GuestAddr param = gEEComRecieveTHParam.addr();
  mem_write32(param + thread_param::kEntry, sound_entry<&_VtEEComRecieveThread>());
  mem_write32(param + thread_param::kStack, gEEComRecieveTH_Stack.addr());
  mem_write32(param + thread_param::kStackSize, stack_size);
  // The new thread runs with the caller's gp, which gp-relative globals depend on.
  mem_write32(param + thread_param::kGp, ctx->gp());
  mem_write32(param + thread_param::kInitPriority, priority);
  mem_write32(param + thread_param::kOption, 0);
  // The id has to be stored before StartThread, because the new thread reads gEEComRecieveTHID as
  // soon as it runs.
  gEEComRecieveTHID = invoke_s32(ctx, CreateThread, {param});
  invoke(ctx, StartThread, {static_cast<uint32_t>(gEEComRecieveTHID.get()), 0});
}

// Body of the server thread. The queue is set up first since the registration attaches the server
// to it, and sceSifRpcLoop then serves requests without returning. Request data arrives in
// gEE_RpcArg.
void _VtEEComRecieveThread(Ctx* ctx) {
  const GuestAddr queue = EEQd.addr();
  invoke(ctx, sceSifSetRpcQueue, {queue, static_cast<uint32_t>(gEEComRecieveTHID.get())});
  invoke(ctx, sceSifRegisterRpc,
         {EESd.addr(), kEECallbackServerId, sound_entry<&_VtDivideEECom>(), gEE_RpcArg.addr(), 0, 0, queue});
  invoke(ctx, sceSifRpcLoop, {queue});
}

// Gets the function number in a0 and the request data in a1, and returns the reply's address in
// v0. The four status codes each store the first payload word in the status block and reply 0
// through retVal. An unknown code returns a null reply and leaves retVal alone.
void _VtDivideEECom(Ctx* ctx) {
  const uint32_t code = code_of(ctx->a0());
  const GuestAddr data = ctx->a1();
  const GuestAddr payload = data + kRequestPayload;
  uint32_t status_word;
  switch (code) {
    // Codes and words do not rise together: 0x030000 stores at byte 32 of the block but 0x020000
    // at byte 48.
    case 0x050000: status_word = ee_stat::kDiscBusy; break;
    case 0x040000: status_word = ee_stat::kStreamStatus; break;
    case 0x030000: status_word = ee_stat::kStreamPlaying; break;
    case 0x020000: status_word = ee_stat::kWord48; break;
    case 0x010000: {
      // At mode 1 no copy is made here, and the reply is whatever retVal already held.
      if (snddrvComMode.get() != 1) {
        const uint32_t source = mem_read32(payload), dest = mem_read32(payload + 4), size = mem_read32(payload + 8),
                       mode = mem_read32(payload + 12), context = mem_read32(payload + 16);
        retVal = invoke_s32(ctx, VtSifDmaTransEEToIOP, {source, dest, size, mode, context});
      }
      return ctx->set_v0(retVal.addr());
    }
    default:
      return ctx->set_v0(0);
  }
  const uint32_t value = mem_read32(payload);
  const GuestAddr word = ee_stat_address(ctx) + status_word;
  if (game_record_present(word)) mem_write32(word, value);  // no status block: nothing to store
  retVal = 0;
  ctx->set_v0(retVal.addr());
}

void _VtCB_Null(Ctx* ctx) { enable_interrupts(ctx); }
void _VtCB_CmdVtSendDataIOPToSPU2(Ctx* ctx) { clear_flag_bits(ctx, kCallBackData); }
void _VtCB_CmdVtSendWaveToSPU2(Ctx* ctx) { clear_flag_bits(ctx, kCallBackWave); }

void VtGetVTCMDCALLBACK(Ctx* ctx) { ctx->set_v0(kVtEE_IOPCallBack + kUncached); }

// Polls until stat reports a negative value, meaning the transfer is over. The caller passes the
// stat call that suits its context. When the wait's share is spent it returns just the same, so a
// caller cannot tell the two endings apart.
void wait_sif_dma(Ctx* ctx, GuestFn stat, uint32_t id, const char* routine) {
  while (invoke_s32(ctx, stat, {id}) >= 0) {
    if (!iop_wait_goes_on(kIopPollUnits, routine, "before the transfer ends; the wait ends")) return;
    spin_point(ctx, kSpinSiteDmaWait);
  }
}

// Returns 0, -1 for a bad size or range, or -2 for a bad context. Size is tested before context,
// so 0xFFFF1 bytes with context 2 gives -1. All checks come before the shared descriptor is
// written.
void VtSifDmaTransEEToIOP(Ctx* ctx) {
  const uint32_t source = ctx->a0(), dest = ctx->a1(), size = ctx->a2(), mode = ctx->a3(), context = ctx->t0();
  if (size > kMaxTransferBytes) return ctx->set_v0(static_cast<uint32_t>(-1));
  if (context != 0 && context != 1) return ctx->set_v0(static_cast<uint32_t>(-2));
  if (!ee_to_iop_range_ok(source, dest, size)) {
    log_printf("sound: transfer of %u bytes from %08X to I/O processor %08X refused: outside memory", size, source,
               dest);
    return ctx->set_v0(static_cast<uint32_t>(-1));
  }
  // Context 1 selects the i-prefixed kernel and SIF calls, the ones meant for interrupt handlers.
  const bool in_handler = context == 1;
  const GuestAddr desc = gTransDmaDataEEToIOP.addr();
  do {
    mem_write32(desc + sif_dma::kSource, source);
    mem_write32(desc + sif_dma::kDest, dest);
    mem_write32(desc + sif_dma::kSize, size);
    mem_write32(desc + sif_dma::kMode, mode);
    // The DMA reads main memory, so cached writes to the source must be written back before the
    // transfer is queued.
    invoke(ctx, in_handler ? iSyncDCache : SyncDCache, {source, source + size});
    gTransDmaDataEEToIOPCueNo = invoke(ctx, in_handler ? isceSifSetDma : sceSifSetDma, {desc, 1});
    if (gTransDmaDataEEToIOPCueNo.get() == 0) {
      // A queue that never frees a slot: the transfer is not made, as one refused.
      if (!iop_wait_goes_on(kIopPollUnits, "VtSifDmaTransEEToIOP", "with the DMA queue full; the transfer is not made")) {
        return ctx->set_v0(static_cast<uint32_t>(-1));
      }
      spin_point(ctx, kSpinSiteDmaQueue);
    }
  } while (gTransDmaDataEEToIOPCueNo.get() == 0);
  const uint32_t id = gTransDmaDataEEToIOPCueNo;
  wait_sif_dma(ctx, in_handler ? isceSifDmaStat : sceSifDmaStat, id, "VtSifDmaTransEEToIOP");
  ctx->set_v0(0);
}

// The command carries the uncached address of the EE's status block at byte 8, and the first reply
// word is the address of the driver's block. The copy has to come last because its destination is
// known only from that reply.
void VtExchangeTransBuffer(Ctx* ctx) {
  const GuestAddr block = gTransJSLCOM.addr();
  mem_write32(block + 8, kEEStat + kUncached);
  const GuestAddr reply = invoke(ctx, VtCall_IOPSndDriver, {sd_cmd::kExchange, block});
  gAdrIOPStat = mem_read32(reply);
  invoke(ctx, VtSifDmaTransEEToIOP, {mem_read32(block + 8), gAdrIOPStat.get(), kEEStatBytes, 0, 0});
}

}  // namespace gm3::game
