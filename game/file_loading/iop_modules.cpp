// The game's IOP module loading and RPC binding: each waits, retrying, until the IOP side
// has answered.
#include <cstdint>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "game/sdk_system/kernel_library.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kBindFailed = 0x01934E70;     // the bind-failure format
constexpr GuestAddr kModuleArguments = 0x01934E90;
constexpr uint32_t kServerWord = 36;              // of a SifRpcClientData
constexpr uint32_t kClientBytes = 40;             // a SifRpcClientData
constexpr uint32_t kPathBytes = 112;

void copy_cut(GuestAddr to, GuestAddr from, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) mem_write8(to + i, mem_read8(from + i));
  mem_write8(to + n, 0);
}

// Guest stack words for the path buffer.
using Frame = GuestStackFrame;

}  // namespace

// bind_rpc(name, client, id): binds the client to the server id, retrying until it is bound
void bind_rpc(Ctx* ctx) {
  const GuestAddr client = ctx->a1();
  const uint32_t id = ctx->a2();
  const uint32_t site = ctx->ra();
  // guard: a client outside the game's memory can never be bound (its server word is never
  // set): nothing is bound instead of retrying for ever
  if (!game_record_present(client, kClientBytes)) {
    log_printf("bind_rpc: the client of server %08X at %08X is outside the game's memory; not bound", id, client);
    return;
  }
  for (;;) {
    call_game_args(ctx, sceSifBindRpc, client, id, 0);
    const int32_t r = ctx->v0_s32();
    if (r < 0) call_game_args(ctx, printf, kBindFailed, r);
    if (mem_read32(client + kServerWord) != 0) return;
    // A server that never binds: once the share is spent the client is left unbound.
    if (!iop_wait_goes_on(kIopRetryUnits, "bind_rpc", "before the server binds; the client is not bound")) return;
    spin_point(ctx, site);  // the wait before the next attempt
  }
}

// IOPComSync(client) -> 1 while the client's call runs, else 0 after the cache write-back
void IOPComSync(Ctx* ctx) {
  call_game_args(ctx, sceSifCheckStatRpc, ctx->a0());
  if (ctx->v0() != 0) {
    ctx->set_v0(1);
    return;
  }
  call_game_args(ctx, FlushCache, 0);
  ctx->set_v0(0);
}

// IopLoadModule(device, name) -> the module number: device (0 for none) and name loaded as
// one path, retrying until the load succeeds
void IopLoadModule(Ctx* ctx) {
  const GuestAddr device = ctx->a0();
  const GuestAddr name = ctx->a1();
  const uint32_t site = ctx->ra();
  Frame frame(ctx, kPathBytes);
  const GuestAddr path = frame.base();
  const uint32_t room = kPathBytes - 1;
  const uint32_t device_len = device != 0 ? text_length_within<kPathBytes>(device) : 0;
  const uint32_t name_len = text_length_within<kPathBytes>(name);
  if (device_len + name_len <= room) {
    if (device == 0) {
      call_game_args(ctx, strcpy, path, name);
    } else {
      call_game_args(ctx, strcpy, path, device);
      call_game_args(ctx, strcat, path, name);
    }
  } else {  // guard: the path is cut to the buffer
    log_printf("IopLoadModule: a module path of %u characters is cut to %u\n", device_len + name_len, room);
    const uint32_t d = device_len < room ? device_len : room;
    copy_cut(path, device, d);
    copy_cut(path + d, name, room - d < name_len ? room - d : name_len);
  }
  for (;;) {
    call_game_args(ctx, sceSifLoadModule, path, 0, kModuleArguments);
    if (ctx->v0_s32() >= 0) return;
    // A load that keeps failing: once the share is spent it is given up, its failure the result.
    if (!iop_wait_goes_on(kIopRetryUnits, "IopLoadModule", "while the module's load keeps failing; the load is given up"))
      return;
    spin_point(ctx, site);
  }
}

}  // namespace gm3::game
