// The console sound library's remote calls to its server on the I/O processor: binding, one
// library command with up to six arguments, and a block copy into I/O-processor memory.
#include "game/sound/sound_driver.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrappers.h"

namespace gm3::game {
namespace {

// The whole block goes out although only its first 28 bytes are set: its own address, then six
// arguments up to offset 24.
constexpr uint32_t kBlockBytes = 64;
constexpr uint32_t kShortReply = 16;
// The bind loop counts from 0 through this value, so the last of its 100001 tries is the one that
// gives up.
constexpr int kBindAttempts = 100000;

}  // namespace

void sceSdRemoteInitBody(Ctx* ctx) {
  invoke(ctx, sceSifInitRpc, {0});
  // bound: a fixed table's size (the kBindAttempts binds the library tries)
  for (int attempt = 0; attempt <= kBindAttempts; ++attempt) {
    if (invoke_s32(ctx, sceSifBindRpc, {kSdRemoteClient, kSdLibraryServerId, 0}) < 0) {
      invoke(ctx, scePrintf, {kSdBindFailedText});
      return ctx->set_v0(static_cast<uint32_t>(-1));
    }
    // A bind that returns no error has not necessarily found its server: the client is bound once
    // its server word is non-zero.
    if (mem_read32(kSdRemoteClient + kRpcClientServerWord) != 0) break;
    if (attempt == kBindAttempts) {
      log_printf("sound: the sound library's client never bound");
      break;
    }
    spin_point(ctx, kSpinSiteRpcBusy);
  }
  invoke(ctx, FlushCache, {0});
  ctx->set_v0(0);
}

// Selector 0 calls with mode 1 and the registered end function; another selector calls with mode 0
// and no end function.
void sceSdRemoteBody(Ctx* ctx) {
  const uint32_t selector = ctx->a0(), command = ctx->a1();
  const uint32_t arg[6] = {ctx->a2(), ctx->a3(), ctx->t0(), ctx->t1(), ctx->t2(), ctx->t3()};
  const GuestAddr block = kSdRemoteBlock;
  mem_write32(block, block);
  for (uint32_t k = 0; k < 6; ++k) mem_write32(block + 4 + 4 * k, arg[k]);
  const uint32_t mode = selector == 0 ? 1 : 0;
  const uint32_t end_fn = selector == 0 ? sceSd_gEnd_func.get() : 0;

  bool old_handler_result = false;
  uint32_t old_handler = 0;
  if (command == 0x8160) {
    const auto& hdr = arg[0] == 0 ? _sce_sdr_transIntr0Hdr : _sce_sdr_transIntr1Hdr;
    const auto& harg = arg[0] == 0 ? _sce_sdr_transIntr0Arg : _sce_sdr_transIntr1Arg;
    old_handler = hdr;
    // Both names are references, so these stores change the game's variables; the old handler has
    // to be read first.
    hdr = arg[1];
    harg = arg[2];
    // A separate flag is needed because 0 is a possible old handler and must still be returned.
    old_handler_result = true;
  } else if (command == 0x8170) {
    old_handler = _sce_sdr_spu2IntrHdr;
    _sce_sdr_spu2IntrHdr = arg[0];
    _sce_sdr_spu2IntrArg = arg[1];
    old_handler_result = true;
  }

  uint32_t fno = command, send = block, send_size = kBlockBytes, recv = block, recv_size = kShortReply;
  if (command == 0x8130 || command == 0x81A0 || command == 0x81B0) {
    fno = command | arg[0];
    send = arg[1];
    recv_size = kBlockBytes;
  } else if (command == 0x8140) {
    fno = command | arg[0];
    recv = arg[1];
    // The subtraction is unsigned, so one test covers 0x9000 to 0x90F0: 0x8FFF wraps to 0xFFFFFFFF
    // and fails.
    recv_size = kBlockBytes;
  } else if (command - 0x9000u < 241) {
    send = arg[0];
    send_size = arg[1];
  }
  sif_call_rpc(ctx, kSdRemoteClient, fno, mode, send, send_size, recv, recv_size, end_fn, block);
  ctx->set_v0(old_handler_result ? old_handler : mem_read32(block));
}

void sceSdTransToIOPBody(Ctx* ctx) {
  const uint32_t source = ctx->a0(), dest = ctx->a1(), size = ctx->a2(), mode = ctx->a3();
  if (mode == 0) return ctx->set_v0(static_cast<uint32_t>(-1));
  if (!ee_to_iop_range_ok(source, dest, size)) {
    log_printf("sound: copy of %u bytes from %08X to I/O processor %08X refused: outside memory", size, source, dest);
    return ctx->set_v0(static_cast<uint32_t>(-1));
  }
  // The DMA reads main memory, so cached writes to the source must reach it before the transfer is
  // queued.
  invoke(ctx, SyncDCache, {source, source + size});
  mem_write32(kSdTransDescriptor + sif_dma::kSource, source);
  mem_write32(kSdTransDescriptor + sif_dma::kDest, dest);
  mem_write32(kSdTransDescriptor + sif_dma::kSize, size);
  mem_write32(kSdTransDescriptor + sif_dma::kMode, 0);
  const uint32_t id = invoke(ctx, sceSifSetDma, {kSdTransDescriptor, 1});
  if (id == 0) return ctx->set_v0(static_cast<uint32_t>(-1));
  // Other non-zero modes return 0 with the transfer possibly still running, so the source must
  // stay unchanged until it ends.
  if (mode == 1) {
    wait_sif_dma(ctx, sceSifDmaStat, id, "sceSdTransToIOP");
  }
  ctx->set_v0(0);
}

}  // namespace gm3::game
