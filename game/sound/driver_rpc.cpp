// The driver's RPC commands: the ordinary path (VtCall_IOPSndDriver, mode 0 into gEE_RetBuf)
// with its command table, the no-wait path for sample-data transfers with its completion
// flags, and the idle loop of the start-up binds.
#include "game/sound/sound_driver.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// A command the driver does not take in time is not sent: the reply buffer is left as it was and
// the caller has its usual result.
constexpr const char* kNotMade = "before the sound driver takes the command; the command is not sent";

struct CommandShape {
  uint32_t send, reply, mode;
  bool null_end;  // the end function is _VtCB_Null
};

// Send size, reply size, mode and end function of a command on the ordinary path.
CommandShape command_shape(uint32_t command) {
  switch (code_of(command)) {
    case 0x000000: case 0x010000: case 0x020000: case 0x060000: case 0x090000: case 0x0B0000:
    case 0x130000: case 0x2C0000: case 0x2D0000: case 0x2E0000: case 0x2F0000: case 0x300000:
    case 0x320000:
      return {0, 4, 0, false};
    case 0x050000: return {0, 152, 0, false};
    case 0x0A0000: return {176, 4, 0, false};
    case 0x140000: return {0, 28, 0, false};
    case 0x260000: return {32, 4, 0, true};
    case 0x270000: return {32 * (command & 0xFF), 4, 0, false};
    case 0x2A0000: case 0x310000: return {136, 4, 0, false};
    case 0x2B0000: return {136, 4, 1, true};
    default: return {32, 4, 0, false};
  }
}

// Busy check: while a previous call on the client still runs, idle and ask again. False when
// the frame's share is spent first: the driver has not answered, and the call is not made.
bool wait_client(Ctx* ctx, uint32_t client, const char* routine) {
  while (invoke_s32(ctx, sceSifCheckStatRpc, {client}) == 1) {
    if (!iop_wait_goes_on(kIopPollUnits, routine, kNotMade)) return false;
    invoke(ctx, VtEEWait, {10000});
    spin_point(ctx, kSpinSiteRpcBusy);
  }
  return true;
}

// A call that the SIF keeps refusing is retried; once the share is spent it is not made.
bool call_made(Ctx* ctx, const char* routine) {
  if (!iop_wait_goes_on(kIopPollUnits, routine, kNotMade)) return false;
  spin_point(ctx, kSpinSiteRpcRetry);
  return true;
}

}  // namespace

void VtCall_IOPSndDriver(Ctx* ctx) {
  const uint32_t command = ctx->a0(), args = ctx->a1();
  const uint32_t client = gEE_CliendData.addr(), retbuf = gEE_RetBuf.addr();
  if (!wait_client(ctx, client, "VtCall_IOPSndDriver")) return ctx->set_v0(retbuf);
  const CommandShape shape = command_shape(command);
  // The argument block comes from the caller's data: one that runs past guest memory is not sent.
  if (shape.send != 0 && guest_fast_span(args, shape.send) == nullptr) {
    log_printf("sound: command %08X refused: %u argument bytes at %08X lie outside guest memory", command,
               shape.send, args);
    ctx->set_v0(retbuf);
    return;
  }
  const uint32_t end_fn = shape.null_end ? sound_entry<&_VtCB_Null>() : 0;
  while (sif_call_rpc(ctx, client, command, shape.mode, args, shape.send, retbuf, shape.reply, end_fn, 0) != 0) {
    if (!call_made(ctx, "VtCall_IOPSndDriver")) break;
  }
  ctx->set_v0(retbuf);
}

void VtCall_IOPSndDriver_2(Ctx* ctx) {
  const uint32_t command = ctx->a0(), args = ctx->a1();
  const uint32_t client = gEE_CliendData_2.addr(), retbuf = gEE_RetBuf_2.addr();
  if (!wait_client(ctx, client, "VtCall_IOPSndDriver_2")) return ctx->set_v0(retbuf);
  const GuestAddr flags = kVtEE_IOPCallBack + kUncached;
  uint32_t set_here = 0;  // the transfer's flag this call sets, until its end function clears it
  auto set_flag = [&](uint32_t bit) {
    const uint32_t was = mem_read32(flags);
    set_here = bit & ~was;
    mem_write32(flags, was | bit);
  };
  if (code_of(command) == sd_cmd::kDataToSpu2) {
    set_flag(kCallBackData);
    mySifCBFunc = sound_entry<&_VtCB_CmdVtSendDataIOPToSPU2>();
  } else if (code_of(command) == sd_cmd::kWaveToSpu2) {
    set_flag(kCallBackWave);
    mySifCBFunc = sound_entry<&_VtCB_CmdVtSendWaveToSPU2>();
  }
  const uint32_t end_param = invoke(ctx, VtGetVTCMDCALLBACK);
  while (sif_call_rpc(ctx, client, command, 1, args, kJslComBytes, retbuf, 4, mySifCBFunc, end_param) != 0) {
    if (!call_made(ctx, "VtCall_IOPSndDriver_2")) {
      // No end function will clear the flag this call set: it is left as it was before.
      mem_write32(flags, mem_read32(flags) & ~set_here);
      break;
    }
  }
  ctx->set_v0(retbuf);
}

void VtCheckEE_IOPComEnd(Ctx* ctx) {
  const uint32_t code = ctx->a0(), no_wait = ctx->a1();
  uint32_t bit;
  if (code == sd_cmd::kDataToSpu2) bit = kCallBackData;
  else if (code == sd_cmd::kWaveToSpu2) bit = kCallBackWave;
  else return ctx->set_v0(static_cast<uint32_t>(-1));
  const GuestAddr flags = kVtEE_IOPCallBack + kUncached;
  if (no_wait != 0) return ctx->set_v0((mem_read32(flags) & bit) != 0 ? 1 : 0);
  // A transfer whose end never comes: once the share is spent the wait ends as if it had.
  while ((mem_read32(flags) & bit) != 0) {
    if (!iop_wait_goes_on(kIopPollUnits, "VtCheckEE_IOPComEnd", "before the transfer's end; the wait ends")) break;
    spin_point(ctx, kSpinSiteComEnd);
  }
  ctx->set_v0(0);
}

// A pure time waster on the console: it touches no memory, so nothing is left to do here.
void VtEEWait(Ctx*) {}

}  // namespace gm3::game
