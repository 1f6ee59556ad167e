// The start of the I/O processor side: the device prefix, the reboot with the disc's kernel
// image, the ten modules, the three RPC clients and the sound driver.
#include <cstdio>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "runtime/core/fatal.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// The runtime answers the reboot and the sync at once; a loop that never ends is a fault.
constexpr int kStartupAttempts = 100000;

void library_init(Ctx* ctx) {
  invoke(ctx, sceSifInitRpc, {0});
  invoke(ctx, sceCdInit, {0});
  invoke(ctx, sceCdMmode, {2});
  invoke(ctx, sceCdDiskReady, {0});
}

// Repeats fn(arg) until it returns non-zero.
void until_nonzero(Ctx* ctx, GuestFn fn, uint32_t arg, const char* what) {
  for (int attempt = 0; attempt < kStartupAttempts; ++attempt) {
    if (invoke(ctx, fn, {arg}) != 0) return;
    spin_point(ctx, kSpinSiteIopStartup);
  }
  std::fprintf(stderr, "FATAL: I/O processor start-up: %s never succeeded\n", what);
  fatal_abort();
}

}  // namespace

void SetDeviceName(Ctx*) {
  mem_write64(kDeviceName, mem_read64(kDevicePrefixText));
  mem_write8(kDeviceName + 8, mem_read8(kDevicePrefixText + 8));
}

void IOPBindRPC(Ctx* ctx) {
  for (uint32_t k = 0; k < 3; ++k) invoke(ctx, bind_rpc, {kBindNames[k], kSCD + k * kRpcClientBytes, kServerIds[k]});
}

void IopLoadModules(Ctx* ctx) {
  call_game(ctx, SetDeviceName);
  library_init(ctx);
  invoke(ctx, printf, {kMsgReboot, kIopImagePath});
  until_nonzero(ctx, sceSifRebootIop, kIopImagePath, "sceSifRebootIop");
  until_nonzero(ctx, sceSifSyncIop, 0, "sceSifSyncIop");
  library_init(ctx);
  for (uint32_t i = 0; i < kIopModules; ++i) invoke(ctx, IopLoadModule, {kDeviceName, kIopModuleNames + 32 * i});
  call_game(ctx, IOPBindRPC);
  invoke(ctx, IopLoadVantorSound, {kDeviceName});
}

}  // namespace gm3::game
