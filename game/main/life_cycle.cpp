// The one-time start-up of the run (heaps, the first frames' packets, the demo skip) and the
// start values of the state that lives across games.
#include "game/main/life_cycle.h"

#include <initializer_list>

#include "game/functions.h"
#include "game/main/heap.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"

namespace gm3::game {
namespace {

constexpr int kRegisterArgs = 7;  // a1-a3 and t0-t3 after the packet address in a0

// Calls fn(packet, values...) with the first seven values in a1-a3, t0-t3 and the rest in the
// 64-bit argument slots at sp+0, sp+8, ... of a frame made for the call.
void call_with_stack_args(Ctx* ctx, GuestFn fn, GuestAddr packet, std::initializer_list<uint64_t> values) {
  static constexpr int kArgRegs[kRegisterArgs] = {kA1, kA2, kA3, kT0, kT1, kT2, kT3};
  const uint32_t saved_sp = ctx->sp();
  const uint32_t slots = static_cast<uint32_t>(values.size() > kRegisterArgs ? values.size() - kRegisterArgs : 0);
  const uint32_t frame = (slots * 8 + 15) & ~15u;
  ctx->set_sp(saved_sp - frame);
  ctx->set_a0(packet);
  int k = 0;
  for (uint64_t v : values) {
    if (k < kRegisterArgs) ctx->set_r64(kArgRegs[k], v);
    else mem_write64(ctx->sp() + 8 * static_cast<uint32_t>(k - kRegisterArgs), v);
    ++k;
  }
  call_game(ctx, fn);
  ctx->set_sp(saved_sp);
}

// The double-buffer packet of the screen clear and the scene: a 512 x 448 frame at 0, a Z
// buffer at 0, the scissor over it, no offset, no dither.
void setup_dbuffer(Ctx* ctx, GuestAddr packet) {
  call_with_stack_args(ctx, gaSetupDBufferData, packet, {0, 512, 0, 0, 0, 0, 0, 0, 0, 511, 447, 0, 0, 0});
}

void init_heap(Ctx* ctx, GuestAddr heap, GuestAddr area, uint32_t size, GuestAddr label) {
  ctx->set_a0(heap);
  ctx->set_a1(area);
  ctx->set_a2(size);
  ctx->set_a3(label);
  call_game(ctx, QelAllocInit);
}

}  // namespace

void FirstInitialization(Ctx* ctx) {
  init_heap(ctx, kHeapJunc, kJuncAllocArea, kJuncAllocBytes, kHeapJuncLabel);
  init_heap(ctx, kHeapSound, kSoundAllocArea, kSoundAllocBytes, kHeapSoundLabel);
  init_heap(ctx, kHeapGlobalScene, gGlobalBankArea, kGlobalSceneAllocBytes, kHeapGlobalSceneLabel);
  setup_dbuffer(ctx, kDrawBufferFrameClear);
  // PRMODE (IIP, TME, FGE, ABE, AA1, FST, CTXT, FIX), TEST_1 (ATE, ATST, AREF, AFAIL, DATE,
  // DATM, ZTE, ZTST), ALPHA_1 (A, B, C, D, FIX), FBA_1, TEX1_1 and TEXA.
  call_with_stack_args(ctx, gaSetupDrawCtrlData, kDrawCtrlFrameClear,
                       {0, 0, 0, 1, 0, 0, 0, 0,  //
                        0, 1, 0, 0, 0, 0, 1, 1,  //
                        0, 1, 0, 1, 0,           //
                        0,                       //
                        0, 0, 1, 1, 0, 0,        //
                        0});
  setup_dbuffer(ctx, kDrawBuffer0);
  DemoFilterChangeWork = 0;
  SkipMain = 4;
  DemoSkip = 0;
  DEMO_SKIP_FLAG = 0;
  Demo_Skip_Set = 0;
  call_game(ctx, guest_nop, 0x018357E8);  // a function with an empty body
}

void game_init(Ctx* ctx) {
  tnRandSeed = kRandSeedStart;
  main_rtn_id = 0;
  PowerOn = 0;
  fReset = 0;
  call_game(ctx, SelfDiscardSceneLoadInit);
  call_game(ctx, WarpObjectUpdateInit);
  mcMain_ID = -1;
  mcSlot_ID = -1;
  mcFile_ID = -1;
  mcErr_ID = -1;
  mcAccess_ID = -1;
  call_game(ctx, FS_work_init);
  MyFrame = 0;
  for (uint32_t bank = 0; bank < kBankCount; ++bank) {
    ACTRESS_LIGHT_BASE_MAX_ID.set(bank, -1);
    Omni1_num.set(bank, -1);
    Omni0_num.set(bank, -1);
  }
  call_game(ctx, Character_All_Init);
  call_game(ctx, tkXcmd_DoorTrigger_Init);
  load_continue = 0;
  call_game(ctx, asInitArrowInfo);
  call_game(ctx, asInitMothInfo);
  // The script command without arguments empties the lock-on target list.
  ctx->set_a0(0);
  ctx->set_a1(0);
  ctx->set_a2(0);
  call_game(ctx, asXcmd_AddForLockToTargChara);
  DEMO_SKIP_SET = 0;
  OMAKE_FLAG = 0;
  for (uint32_t k = 0; k < kSkipEventFlagBytes; ++k) mem_write8(SkipEventFlag.addr(k), 0);
  SOUND_STEREO_MONAURAL_BUFF = 0;
  BGM_MASTER_VOLUME_BUFF = 20;
  SE_MASTER_VOLUME_BUFF = 18;
  LOAD_SLOT_NUM = 0;
  TITLE_SELECT_NUM = 0;
  TITLE_CANCEL_FLAG = 0;
}

}  // namespace gm3::game

namespace gm3::game {

// IOPInit: everything that talks to the I/O processor, in order; no result is examined.
void IOPInit(Ctx* ctx) {
  ctx->set_a0(mem_read32(ctx->a0()));  // the argument vector's first entry, not read
  call_game(ctx, IopLoadModules);
  call_game(ctx, gaPadInit);
  call_game(ctx, McInit);
  call_game(ctx, FlInit);  // after the module load: it builds its path from the device name
  call_game(ctx, FSInit);
  call_game(ctx, AA_MovieIOPInit);
}

}  // namespace gm3::game
