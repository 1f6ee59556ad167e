// The console SDK's CD/DVD library: the command locks and the one-time binding of its two
// RPC servers, the callback path from the I/O processor, the power-off path and the
// shutdown. The commands themselves are the runtime's replacements.
#include "game/functions.h"
#include "game/sdk_io/packet_runs.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"

namespace gm3::game {
namespace {

// A precheck takes its class's semaphore without waiting, binds that class's RPC client if needed,
// and answers 1 with the semaphore still held or 0 when the command is refused. Completions enter
// through _sceCd_cd_read_intr, and _sceCd_cd_callback then releases the _sceCd_ncmd_semid lock and
// may wake _Cdvd_cbLoop to run the user's function outside the interrupt. These paths share state
// through globals at fixed guest addresses. cdvd_exit ends the loop by the same semaphore that
// wakes it for a callback.
inline constexpr GuestGlobal<int32_t> SCE_CD_debug{0x01908410};
inline constexpr GuestGlobal<int32_t> cb_thid{0x01908414};
inline constexpr GuestGlobal<int32_t> scmd_sema_keep_cmd{0x01908418};
inline constexpr GuestGlobal<int32_t> ncmd_sema_keep_cmd{0x0190841C};
inline constexpr GuestGlobal<int32_t> cb_semid{0x01908420};
inline constexpr GuestGlobal<int32_t> Init_seq{0x01908424};
inline constexpr GuestGlobal<int32_t> _sceCd_ncmd_semid{0x01908428};
inline constexpr GuestGlobal<int32_t> _sceCd_scmd_semid{0x0190842C};
inline constexpr GuestGlobal<int32_t> _sceCd_c_cb_sem{0x01908430};
inline constexpr GuestGlobal<int32_t> _ncmd_bind{0x01908438};
inline constexpr GuestGlobal<int32_t> _icmd_bind{0x0190843C};
inline constexpr GuestGlobal<int32_t> _scmd_bind{0x01908448};
constexpr GuestAddr kCbfuncNum = 0x01908454;  // sceCdCbfunc_num
inline constexpr GuestGlobal<int32_t> sceCdCbfunc_num{kCbfuncNum};
// Second copy of the callback number. _sceCd_cd_callback zeroes sceCdCbfunc_num before it returns,
// so the callback thread takes the number from here; the first word also carries -1 as the order
// to exit.
inline constexpr GuestGlobal<int32_t> sceCdCbfunc_number{0x01908458};
constexpr GuestAddr kCdNcmdClient = 0x019095D0;  // _sceCd_cd_ncmd
constexpr GuestAddr kCdScmdClient = 0x01909E48;  // _sceCd_cd_scmd
inline constexpr GuestGlobal<uint32_t> cd_user_callback{0x0194A600};
constexpr GuestAddr kCdPoweroffCallback = 0x0194A604;  // function, argument
constexpr GuestAddr kCbLoopEndWord = 0x0194A60C;
inline constexpr GuestGlobal<int32_t> cd_check_thread_id{0x0194A610};
constexpr GuestAddr kCdCheckThreadStatus = 0x0194A618;
constexpr uint32_t kPowerOffCommand = 0x80000012;
constexpr uint32_t kUncached = 0x20000000;

constexpr GuestAddr kCbThreadText = 0x01931D00;

int32_t call1(Ctx* ctx, GuestFn fn, uint32_t a0) {
  call_game_args(ctx, fn, a0);
  return ctx->v0_s32();
}

// Overwrites a0 to a2 when printing is on, so callers must have read their own arguments before.
void debug_print(Ctx* ctx, GuestAddr text, uint32_t a1 = 0, uint32_t a2 = 0) {
  if (SCE_CD_debug <= 0) return;
  ctx->set_a0(text);
  ctx->set_a1(a1);
  ctx->set_a2(a2);
  call_game(ctx, scePrintf);
}

// The lock, thread check and one-time server binding of one command class.
struct CommandClass {
  GuestGlobal<int32_t> semid;
  GuestGlobal<int32_t> keep_cmd;
  // Negative until the server is bound, then 0.
  GuestGlobal<int32_t> bind;
  GuestAddr client;
  uint32_t server_id;
  GuestAddr busy_text;
  GuestAddr bind_failed_text;
};
constexpr CommandClass kNcmd{_sceCd_ncmd_semid, ncmd_sema_keep_cmd, _ncmd_bind, kCdNcmdClient, 0x80000595,
                             0x01931D98, 0x01931DC0};
constexpr CommandClass kScmd{_sceCd_scmd_semid, scmd_sema_keep_cmd, _scmd_bind, kCdScmdClient, 0x80000593,
                             0x01931DF8, 0x01931E20};

// The result is in v0. After 1 the caller owns one unit of the class semaphore, which must be
// signalled once the command is done; after 0 it owns nothing.
void precheck(Ctx* ctx, const CommandClass& c) {
  // Read first, because the calls below reuse a0.
  const int32_t command = ctx->s32(kA0);
  call_game(ctx, cmd_sem_init);
  // PollSema returns the semaphore's id when it took the unit, so any other value means another
  // command holds the class.
  if (call1(ctx, PollSema, static_cast<uint32_t>(c.semid.get())) != c.semid) {
    debug_print(ctx, c.busy_text, static_cast<uint32_t>(command), static_cast<uint32_t>(c.keep_cmd.get()));
    ctx->set_v0(0);
    return;
  }
  // Written only with the lock held, so a command refused as busy can print which one is in
  // progress.
  c.keep_cmd = command;
  ctx->set_a0(static_cast<uint32_t>(cd_check_thread_id.get()));
  ctx->set_a1(kCdCheckThreadStatus);
  call_game(ctx, ReferThreadStatus);
  // Two library calls that this system answers with the return-0 stub.
  if (call1(ctx, hle_return_zero, 1) != 0) {
    // Gives back the unit taken above; without this, later polls of the class would fail.
    call1(ctx, SignalSema, static_cast<uint32_t>(c.semid.get()));
    ctx->set_v0(0);
    return;
  }
  call1(ctx, hle_return_zero, 0);
  if (c.bind < 0) {
    for (;;) {
      ctx->set_a0(c.client);
      ctx->set_a1(c.server_id);
      ctx->set_a2(0);
      call_game(ctx, sceSifBindRpc);
      if (ctx->v0_s32() < 0) {
        debug_print(ctx, c.bind_failed_text);
      } else if (mem_read32(c.client + 36) != 0) {
        // A bind call that succeeds is not enough: the loop ends only once this word of the client
        // is nonzero as well.
        break;
      }
      // A server that never binds: once the share is spent the command is refused, as a busy
      // class refuses it, and the client stays unbound for the next command to bind.
      if (!iop_wait_goes_on(kIopRetryUnits, &c == &kNcmd ? "_sceCd_ncmd_prechk" : "_sceCd_scmd_prechk", "before the CD server binds; the command is refused")) {
        call1(ctx, SignalSema, static_cast<uint32_t>(c.semid.get()));
        ctx->set_v0(0);
        return;
      }
      // The wait counts a register from 0x100000 down to -1 and calls nothing.
    }
    // Reached only through the break, so a refused bind leaves the value negative and the next
    // command tries again.
    c.bind = 0;
  }
  ctx->set_v0(1);
}

}  // namespace

// Does nothing once both command semaphores have ids; if either is -1, all three semaphores are
// made.
void cmd_sem_init(Ctx* ctx) {
  if (_sceCd_ncmd_semid != -1 && _sceCd_scmd_semid != -1) return;
  GuestFrame frame(ctx, 32);
  const GuestAddr param = frame.sp();  // SemaParam
  mem_write32(param + 4, 1);           // maximum count
  mem_write32(param + 8, 1);           // initial count
  mem_write32(param + 20, 0);          // option
  _sceCd_ncmd_semid = call1(ctx, CreateSema, param);
  _sceCd_scmd_semid = call1(ctx, CreateSema, param);
  // The callback semaphore starts empty, unlike the two locks, so the callback thread sleeps until
  // the first signal.
  mem_write32(param + 8, 0);
  cb_semid = call1(ctx, CreateSema, param);
  frame.close();
  _sceCd_c_cb_sem = 0;
}

void _sceCd_ncmd_prechk(Ctx* ctx) { precheck(ctx, kNcmd); }
void _sceCd_scmd_prechk(Ctx* ctx) { precheck(ctx, kScmd); }

void _sceCd_cd_read_intr(Ctx* ctx) {
  // The uncached alias reads memory itself, not stale cache lines: 0x00123440 becomes 0x20123440.
  copy_packet_runs(ctx->a0() | kUncached, "CD library");
  ctx->set_a0(kCbfuncNum);
  call_game(ctx, _sceCd_cd_callback);
}

void _sceCd_cd_callback(Ctx* ctx) {
  const int32_t number = static_cast<int32_t>(mem_read32(ctx->a0()));
  sceCdCbfunc_num = number;
  sceCdCbfunc_number = number;
  // This number ends here: no semaphore is signalled and no user callback runs.
  if (number == 11) {
    sceCdCbfunc_num = 0;
    _sceCd_c_cb_sem = 0;
    return;
  }
  // Frees the lock that _sceCd_ncmd_prechk left held, with the interrupt-level form of SignalSema.
  call1(ctx, iSignalSema, static_cast<uint32_t>(_sceCd_ncmd_semid.get()));
  // With a thread and a user function, _sceCd_c_cb_sem stays as it is until the loop has run the
  // function; otherwise nobody else would clear it, so it is cleared here.
  if (cb_thid != 0 && cd_user_callback != 0) {
    call1(ctx, iSignalSema, static_cast<uint32_t>(cb_semid.get()));
  } else {
    _sceCd_c_cb_sem = 0;
  }
  // For number 1, sceCdCbfunc_num goes from 1 back to 0 while sceCdCbfunc_number stays 1 for the
  // thread.
  sceCdCbfunc_num = 0;
}

void _Cdvd_cbLoop(Ctx* ctx) {
  for (;;) {
    call1(ctx, WaitSema, static_cast<uint32_t>(cb_semid.get()));
    // cdvd_exit stores -1 before it signals, so the thread sees the order on waking. The shared
    // words are cleared before ExitDeleteThread, as the thread runs nothing after it.
    if (sceCdCbfunc_num == -1) {
      _sceCd_c_cb_sem = 0;
      sceCdCbfunc_num = 0;
      cb_thid = 0;
      mem_write32(kCbLoopEndWord, 0);
      call_game(ctx, ExitDeleteThread);
      return;
    }
    debug_print(ctx, kCbThreadText, cd_user_callback, static_cast<uint32_t>(sceCdCbfunc_number.get()));
    // Tested again because the user function may have changed between the signal and this thread
    // running.
    if (cd_user_callback != 0 && sceCdCbfunc_number != 0) {
      ctx->set_a0(static_cast<uint32_t>(sceCdCbfunc_number.get()));
      call_guest_from_data(ctx, cd_user_callback, "_Cdvd_cbLoop");
    }
    // Cleared only after the user function has returned.
    _sceCd_c_cb_sem = 0;
  }
}

void cdvd_exit(Ctx* ctx) {
  if (cb_thid != 0) {
    sceCdCbfunc_num = -1;
    call1(ctx, SignalSema, static_cast<uint32_t>(cb_semid.get()));
  }
  call1(ctx, DeleteSema, static_cast<uint32_t>(_sceCd_ncmd_semid.get()));
  call1(ctx, DeleteSema, static_cast<uint32_t>(_sceCd_scmd_semid.get()));
  call1(ctx, DeleteSema, static_cast<uint32_t>(cb_semid.get()));
  call_game(ctx, DIntr);
  // DIntr tells whether interrupts were on; they are turned back on only in that case, so a caller
  // that had them off keeps them off.
  const uint32_t were_enabled = ctx->v0();
  call1(ctx, sceSifRemoveCmdHandler, kPowerOffCommand);
  if (were_enabled != 0) call_game(ctx, EIntr);
}

void PowerOffCB(Ctx* ctx) {
  // While this is nonzero, _sceCd_Poff_Intr returns without calling the user's function, which
  // covers the whole registration.
  Init_seq = 1;
  call_game(ctx, DIntr);
  const uint32_t were_enabled = ctx->v0();
  ctx->set_a0(kPowerOffCommand);
  ctx->set_a1(GuestEntry::lookup(&_sceCd_Poff_Intr));  // its guest address, 0 when unplaced
  ctx->set_a2(0);
  call_game(ctx, sceSifAddCmdHandler);
  if (were_enabled != 0) call_game(ctx, EIntr);
  Init_seq = 0;
  _icmd_bind = 1;
  ctx->set_v0(1);
}

void _sceCd_Poff_Intr(Ctx* ctx) {
  const uint32_t fn = mem_read32(kCdPoweroffCallback);
  // A power-off command is ignored while no function is set or PowerOffCB is still registering.
  if (fn == 0 || Init_seq != 0) return;
  ctx->set_a0(mem_read32(kCdPoweroffCallback + 4));
  call_guest_from_data(ctx, fn, "_sceCd_Poff_Intr");
}

void CB_DelayTh(Ctx* ctx) {
  // The id of the semaphore to wake comes in the third argument.
  call1(ctx, iSignalSema, ctx->a2());
  ctx->cop0[kCop0Status] |= kStatusEIE;  // as an interrupt-level handler leaves
}

}  // namespace gm3::game
