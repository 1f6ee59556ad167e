// main's game loop and frame loop: one game after another, and in each game one frame after
// another in the fixed order that is the contract between the game's subsystems.
#include "game/main/main_loop.h"

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/main/life_cycle.h"
#include "game/main/trigger_calls.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"

namespace gm3::game {
namespace {

constexpr uint32_t kFrameTimerWord = 76;  // main's frame: ga_main_timer at the frame's start
constexpr uint32_t kLightPosition = 48;   // main's frame: the followed light's position
constexpr uint32_t kVifSyncSpinSite = 0x01839D10;  // the poll of the VIF1 sync inside main
constexpr uint32_t kFrameWaitSpinSite = 0x0183AC18;

// Single-precision steps under the console's float rules: every result rounded and clamped.
float fmul(float a, float b) { return ps2_clamp(a * b); }
float fadd(float a, float b) { return ps2_clamp(a + b); }

bool drawing_frame() { return SkipMain == 0 && DemoSkip == 0; }

LogOnce said_no_chain_code;
LogOnce said_no_state_code;
LogOnce said_vif_stalled;
LogOnce said_timer_stalled;

// One poll of the frame's waits on the hardware: false once the frame's share cannot give it,
// or once two blanks have passed with nothing changed (no later blank changes it either), said
// once each; the frame then goes on as if the wait had ended.
bool frame_wait_goes_on(GaStalledWait& stalled, LogOnce& said, const char* what) {
  if (!iop_wait_goes_on(kIopPollUnits, "main", what)) return false;
  if (!stalled.over()) return true;
  if (said.first()) log_printf("main: %s through two vertical blanks; the wait ends", what);
  return false;
}

void copy_qword(GuestAddr to, GuestAddr from) {
  uint8_t q[16];
  mem_read128(from, q);
  mem_write128(to, q);
}

// ---- The draw section ---------------------------------------------------------------------

// RGB of a fog-control record, alpha 0x80 and Q = 1.0, as the next frame's clear colour.
void set_clear_colour(uint32_t bank) {
  const GuestAddr r = mem_read32(kFogCtrlAddr + 4 * bank);
  const uint64_t rgbaq = static_cast<uint64_t>(mem_read8(r + 12)) << 16 | static_cast<uint64_t>(mem_read8(r + 8)) << 8 |
                         mem_read8(r + 4) | 0x80000000ull | (0x3F800000ull << 32);
  mem_write64(kDrawComFrameClear + 56, rgbaq);
}

void overlays_and_global(Ctx* ctx) {
  call_game(ctx, tiDrawShadingOff);
  call_game(ctx, XcmdScreenFilter);
  call_game(ctx, GlobalDrawObject);
}

// Runs the chain at a chain address; false when the address is none of main's chains and the
// dispatcher ran it instead (main then returns).
bool run_draw_chain(Ctx* ctx, uint32_t chain) {
  switch (chain) {
    case 0x0183A948:  // normal
      call_game(ctx, DrawAllObject_Normal);
      overlays_and_global(ctx);
      return true;
    case 0x0183A970:  // depth of field
      call_game(ctx, CamGetNowDOFLevel);
      call_game_args(ctx, ssDOF_DrawAllObject, ctx->v0() & 0xFFFF);
      overlays_and_global(ctx);
      return true;
    case 0x0183A9A0:  // nothing
      call_game(ctx, guest_nop);
      return true;
    case 0x0183A9B0:  // blur: the pass runs the rest itself
      call_game(ctx, ssBlurDrawAllObject);
      return true;
    case 0x0183A9C0:
      call_game(ctx, ssUltimaDrawAllObject);
      overlays_and_global(ctx);
      return true;
    case 0x0183A9E8:  // hazy screen
      call_game(ctx, ssHazyDrawAllObject);
      overlays_and_global(ctx);
      return true;
    case 0x0183AA10:  // wave
      call_game(ctx, ssWaveDrawAllObject);
      overlays_and_global(ctx);
      return true;
    case 0x0183AA38:  // vaseline
      call_game(ctx, ssVaselineDrawAllObject);
      overlays_and_global(ctx);
      return true;
    case 0x0183AA60:  // high-quality depth of field
      call_game(ctx, ssHQDOF_DrawAllObject);
      overlays_and_global(ctx);
      return true;
    case 0x0183AA88:  // clear colour only, from bank 0
      set_clear_colour(0);
      call_game(ctx, tiDrawShadingOff);
      call_game(ctx, GlobalDrawObject);
      return true;
    default:
      // A table word that names no code (the table overwritten by damaged data) runs no chain
      // this frame, where the processor would jump into the middle of code or data.
      if (!guest_code_at(chain)) {
        log_once(said_no_chain_code, "main: the draw chain table names %08X, where no code starts; no chain runs", chain);
        return true;
      }
      call_guest_from_data(ctx, chain, "main");
      return false;
  }
}

bool draw_section(Ctx* ctx) {
  if (drawing_frame()) {
    call_game_args(ctx, gaBGT_Start, bgt_ringbuffer, kBgtRingBytes);
    set_clear_colour(idCurrentScene);
    // A negative mode would select the word before the table: it runs no chain, as a mode of
    // 10 or more does.
    const int32_t mode = static_cast<int32_t>(DrawMode.get());
    if (mode >= 0 && mode < 10) {
      if (!run_draw_chain(ctx, mem_read32(kDrawChainTable + 4 * static_cast<uint32_t>(mode)))) return false;
    }
    if (fFade != 0) call_game(ctx, tiFade_Draw);
    if (fXFade != 0) call_game(ctx, tiXFadeOut_Draw);
    if (fVibTimer != 0) call_game(ctx, tiVibrationTimer);
    return true;
  }
  // Not drawn: the timed effects are held where they are.
  if (fShadeOff != 0) nowShadeOffFrame = nowShadeOffFrame - 1;
  call_game(ctx, XcmdScreenFilterSkip);
  if (fFade != 0) FadeStartTicks = FadeStartTicks + gGlobalNextTicksInterval;
  if (fXFade != 0) XfadeStartTicks = XfadeStartTicks + gGlobalNextTicksInterval;
  if (fVibTimer != 0) VibTimeTicks = VibTimeTicks + gGlobalNextTicksInterval;
  call_game_args(ctx, tiVibrationOff, 0);
  return true;
}

// ---- The demo skip --------------------------------------------------------------------------

void demo_filter(int16_t on, uint32_t level_from, uint32_t level_to) {
  const GuestAddr f = DemoFilterChangeWork.addr();
  mem_write32(f + 4, 10);
  mem_write32(f + 8, level_from);
  mem_write16(f + 0, static_cast<uint16_t>(on));
  mem_write16(f + 2, 1);
  for (uint32_t off : {28u, 32u, 36u}) mem_write32(f + off, 0);
  mem_write32(f + 24, level_to);
  for (uint32_t off : {12u, 16u, 20u}) mem_write32(f + off, 0);
}

// The handler at a state address; false when the address is none of main's handlers.
bool run_demo_state(Ctx* ctx, uint32_t handler) {
  const GuestAddr count = DemoFilterChangeWork.addr() + 4;
  switch (handler) {
    case 0x0183A3B0:  // wait for the skip button
      if ((mem_read32(kPadTrgButton) & mem_read16(kKeyMapSkipEntry)) == 0) return true;
      pause_reservation = 1;
      DEMO_SKIP_FLAG = 2;
      return true;
    case 0x0183A3D8:
      pause_reservation = 1;
      DEMO_SKIP_FLAG = 2;
      return true;
    case 0x0183A3EC:  // the fade out
      pause_reservation = 1;
      demo_filter(1, 255, 0);
      DEMO_SKIP_FLAG = 3;
      call_game_args(ctx, tiVibrationOff, 0);
      return true;
    case 0x0183A444:
      pause_reservation = 1;
      if (mem_read32(count) == 5) call_game(ctx, ssTrigScreenBlurEnd);
      if (mem_read32(count) == 0) {
        skip_wait_temp_61 = 4;
        DEMO_SKIP_FLAG = 4;
      }
      return true;
    case 0x0183A480:
      skip_wait_temp_61 = skip_wait_temp_61 - 1;
      if (skip_wait_temp_61 == 0) DEMO_SKIP_FLAG = 5;
      return true;
    case 0x0183A4A0:  // fast-forward
      pause_reservation = 0;
      DemoSkip = 1;
      DEMO_SKIP_FLAG = 10;
      set_global_event(ctx, 175, true);
      return true;
    default:
      // As a draw chain that names no code: the state's handler is left out.
      if (!guest_code_at(handler)) {
        log_once(said_no_state_code, "main: the demo skip's state table names %08X, where no code starts; no handler runs",
                 handler);
        return true;
      }
      call_guest_from_data(ctx, handler, "main");
      return false;
  }
}

// The states after the demo: the fade back in and the release of the pause and the filter.
void demo_return_states(Ctx* ctx) {
  switch (static_cast<int32_t>(DEMO_SKIP_FLAG.get())) {
    case 10:
      DemoSkip = 0;
      pause_reservation = 1;
      demo_filter(1, 0, 255);
      DEMO_SKIP_FLAG = 11;
      set_global_event(ctx, 175, false);
      break;
    case 11:
      pause_reservation = 1;
      if (mem_read32(DemoFilterChangeWork.addr() + 4) == 0) {
        DEMO_SKIP_FLAG = 12;
        skip_wait_temp_61 = 4;
      }
      break;
    case 12:
      skip_wait_temp_61 = skip_wait_temp_61 - 1;
      if (skip_wait_temp_61 == 0) DEMO_SKIP_FLAG = 13;
      break;
    case 13:
      pause_reservation = 0;
      mem_write16(DemoFilterChangeWork.addr(), 0);
      DEMO_SKIP_FLAG = 0;
      break;
    default:
      break;
  }
}

bool demo_skip(Ctx* ctx) {
  const int32_t state = static_cast<int32_t>(DEMO_SKIP_FLAG.get());
  if (global_event(ctx, 158, 0) != 0 && state < 10 && static_cast<uint32_t>(state) < 6) {
    if (!run_demo_state(ctx, mem_read32(kDemoSkipStateTable + 4 * static_cast<uint32_t>(state)))) return false;
  }
  if (global_event(ctx, 158, 0) == 0 && static_cast<int32_t>(DEMO_SKIP_FLAG.get()) >= 10) demo_return_states(ctx);
  return true;
}

// ---- One frame ----------------------------------------------------------------------------

void read_pads(Ctx* ctx) {
  const GuestAddr words[6][2] = {{kPadCntButton, kPad + 0},       {kPadTrgButton, kPad + 4},
                                 {kPadKeyButton, kPad + 6},       {kPadCntButton + 4, kPad + 36},
                                 {kPadTrgButton + 4, kPad + 40},  {kPadKeyButton + 4, kPad + 42}};
  if (!drawing_frame()) {
    for (const auto& w : words) mem_write32(w[0], 0);
    return;
  }
  if (controller_mode == 100) {
    call_game_args(ctx, gaPadRead, kPad, 1);
  } else {
    call_game_args(ctx, gaPadRead, kPad, 0);
    if (CntDrawnOut != 0) {
      mem_write16(kPad + 0, 0);
      mem_write16(kPad + 4, 0);
      mem_write16(kPad + 6, 0);
      call_game_args(ctx, strcmp, kDrawnOutBankName, kBankInfoTable + 8);
      const uint32_t p = pause_;
      if (ctx->v0() == 0 && (p == 0 || (p & 2) != 0)) {
        // The previous frame's newly pressed word decides: the button alternates.
        const uint16_t inject = (mem_read32(kPadTrgButton) & 0x100) ? 0 : mem_read16(kKeyMapInjectEntry);
        mem_write16(kPad + 4, inject);
      }
    }
  }
  for (const auto& w : words) mem_write32(w[0], mem_read16(w[1]));
}

void frame_clear(Ctx* ctx) {
  call_game_args(ctx, gaBGT_Start, bgt_ringbuffer, kBgtRingBytes);
  call_game_args(ctx, gaBGT_ExecDBufferData_VIF1, kDrawBufferFrameClear);
  call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kDrawCtrlFrameClear);
  call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, kDrawComFrameClear);
  call_game_args(ctx, gaBGT_ExecDBufferData_VIF1, kDrawBuffer0);
  call_game(ctx, gaBGT_End);
}

void shadows(Ctx* ctx) {
  // bound: a fixed table's size (the 86 rows of the bank table: each step moves on a row or more)
  for (uint32_t bank = 0; bank < kBankCount; ++bank) {
    const GuestAddr row = kBankInfoTable + bank * kBankInfoRowBytes;
    if (mem_read32(row + 32) != 0 && mem_read32(row + 24) == 1) call_game_args(ctx, asShadowPolygonPositions, bank);
    if (static_cast<int32_t>(mem_read32(row)) > 0) {
      // Past the further rows of a bank; a damaged row count below one counts as one row.
      const int32_t rows = static_cast<int32_t>(mem_read32(row + 4));
      bank += static_cast<uint32_t>((rows < 1 ? 1 : rows) - 1);
    }
  }
  for (uint16_t i = 0; i < kCharacterCount; ++i) {
    const GuestAddr chr = kCharacterTable + i * kCharacterRecordBytes;
    const int16_t bank = static_cast<int16_t>(mem_read16(chr + 2));
    if (bank >= 0 && (mem_read32(chr + 136) & 0x40000000u)) {
      call_game_args(ctx, asShadowPolygonPositions, static_cast<uint32_t>(static_cast<int32_t>(bank)));
    }
  }
}

void time_stop(Ctx* ctx) {
  if (static_cast<int32_t>(time_stop_fream.get()) > 0) {
    time_stop_fream = time_stop_fream - 1;
    return;
  }
  const uint32_t flags = time_stop_flag;
  if (flags & 1) pause_reservation = 0;
  if (flags & 2) {
    if (global_event(ctx, 55, 0xFFFFFFFF) == 0) call_game_args(ctx, PlayerControlUpdate, 0);
  }
  if (flags & 4) {
    if (global_event(ctx, 54, 0xFFFFFFFF) == 0) call_game_args(ctx, MonsterAIUpdate, 0);
    if (global_event(ctx, 204, 0xFFFFFFFF) == 0) set_global_event(ctx, 202, false, 0xFFFFFFFF);
    call_game_args(ctx, asMothPause, 0);
  }
  if (flags & 8) {
    if (global_event(ctx, 56, 0xFFFFFFFF) == 0) call_game_args(ctx, ssMenuUpdate, 0);
  }
  time_stop_flag = 0;
}

void characters(Ctx* ctx) {
  for (uint32_t i = 0; i < kCharacterCount; ++i) {
    const GuestAddr chr = kCharacterTable + i * kCharacterRecordBytes;
    if (static_cast<int8_t>(mem_read8(chr)) == -1) continue;
    copy_qword(chr + 176, chr + 192);
    mem_write32(chr + 232, mem_read32(chr + 236));
    call_game_args(ctx, asCharacterForceMoveOperate, chr);
  }
  copy_qword(kCameraPosBefore, kCameraPos);
  call_game_args(ctx, asCharacterOperate, kCharacterTable, 1, 0, 0);
  call_game_args(ctx, asCharacterOperate, kCharacterTable, 0, 1, 1);
  call_game_args(ctx, asCharacterPositioning, kCharacterTable, 0, 1);
  call_game_args(ctx, asMonsterDistanceStack_inPanic, 1, 0, 0);
  call_game(ctx, ssAI_main);
  call_game_args(ctx, asCharacterOperate, kCharacterTable, 1, 0, 1);
  call_game_args(ctx, asCharacterPositioning, kCharacterTable, 1, 0);
}

// The light that follows the player character: its part's vector through the part's matrix.
void follow_light(Ctx* ctx, uint32_t main_sp) {
  const uint32_t s = idCurrentScene;
  const int32_t light = static_cast<int32_t>(ACTRESS_LIGHT_BASE_MAX_ID.get(s));
  if (light < 0) {
    mem_write8(kActressLightFlag + s, 0);
    return;
  }
  const GuestAddr p = ActressMP;
  float v[4], out[4];
  for (int k = 0; k < 4; ++k) v[k] = ps2_clamp(mem_read_f32(p + 32 + 4 * static_cast<uint32_t>(k)));
  for (int c = 0; c < 4; ++c) {
    float sum = fmul(v[0], ps2_clamp(mem_read_f32(p + 448 + static_cast<uint32_t>(c) * 4)));
    for (int r = 1; r < 4; ++r) {
      const float m = ps2_clamp(mem_read_f32(p + 448 + static_cast<uint32_t>(16 * r + 4 * c)));
      sum = fadd(sum, fmul(v[r], m));
    }
    out[c] = sum;
  }
  const uint32_t at = main_sp + kLightPosition;
  for (int k = 0; k < 4; ++k) mem_write_f32(at + 4 * static_cast<uint32_t>(k), out[k]);
  call_game_args(ctx, asWarpSceneObject, mem_read32(kAllTableTbl + 4 * s), static_cast<uint32_t>(light), at);
  mem_write8(kActressLightFlag + s, 1);
}

void skip_ticks(int32_t n) {
  gNextTicksInterval = n;
  gGlobalNextTicksInterval = n;
  gTotalTicks = gTotalTicks + n;
  gGlobalTotalTicks = gGlobalTotalTicks + n;
  ga_main_timer = ga_main_timer + 1;
  gNextTicks = gTotalTicks + n;
  gGlobalNextTicks = gGlobalTotalTicks + n;
}

}  // namespace

// One frame; false when main must return.
void reset_main_loop_reports_for_tests() {
  said_no_chain_code.reset();
  said_no_state_code.reset();
}

bool run_frame(Ctx* ctx, uint32_t main_sp) {
  open_frame_work_share();
  mem_write32(main_sp + kFrameTimerWord, static_cast<uint32_t>(ga_main_timer.get()));
  call_game(ctx, FileSoundServer);
  call_game_args(ctx, asChangeViewMatrix_forTheBank, 6);
  call_game(ctx, gaInit3dlib);
  read_pads(ctx);
  call_game(ctx, ControllerMain);
  call_game_args(ctx, FlushCache, 0);
  if (drawing_frame()) frame_clear(ctx);
  call_game(ctx, gaVifcodeFlush_VIF1);
  GaStalledWait vif_stalled;
  for (;;) {
    call_game(ctx, gaVIFSync_VIF1);
    if (ctx->v0() == 0) break;
    if (!frame_wait_goes_on(vif_stalled, said_vif_stalled, "with VIF1 still busy")) break;
    spin_point(ctx, kVifSyncSpinSite);
  }
  call_game(ctx, gaInitDrawObject);
  call_game_args(ctx, gaDmaSendN_toSPR, 0x70000400, 0x0193EAC0, 64, 0);
  call_game(ctx, gaDmaSync_toSPR);
  call_game_args(ctx, gaInit3dlibWork, 0x70000400);
  call_game_args(ctx, gaSetZRollMatrix, 0);
  call_game(ctx, asUpDateGAobjectsAnimation);
  shadows(ctx);
  call_game_args(ctx, asWarpObjectBody, 1, 0);
  call_game(ctx, ProcessPortal);
  call_game(ctx, MemorycardUpdate);
  call_game(ctx, SelfDiscardSceneLoadUpdate);
  call_game(ctx, WarpObjectUpdate);
  for (uint32_t i = 0; i < kCharacterCount; ++i) {
    if (DirectLightCharaCounter.get(i) != 0) DirectLightCharaCounter.set(i, DirectLightCharaCounter.get(i) - 1);
  }
  call_game(ctx, Trigger_main);
  call_game(ctx, PanicUpdate);
  call_game_args(ctx, asPanicStatusCheck, 2);
  time_stop(ctx);
  if (!demo_skip(ctx)) return false;
  call_game(ctx, asUpDateSceneAnimation);
  characters(ctx);
  if (pause_ == 0 || (pause_ & 2) != 0) call_game(ctx, ssProcessHit);
  call_game_args(ctx, asCharacterPositionReviewInPausing, kCharacterTable);
  for (GuestFn fn : {tiCharaFootAdjust, tiWindUpdate, ssParticle_main, ssPartMotionBlurUpdate, ssChangeCharAmbientColor,
                     ReflectMapUpdate, tiRefractionMapUpdate, tiBumpSTValueUpdate, tiHurikoHitUpdate, tiHurikoUpdate,
                     tiParticleUpdate, FogAnimeUpdate, AmbientAlphaUpdate, tiPipeJointUpdate}) {
    call_game(ctx, fn);
  }
  if (pBossInfo != 0) {
    call_game(ctx, tiLightBelt2UpdateForBOSS_Battle);
    if (mem_read8(pBossInfo + 145) != 0) call_game(ctx, tiLightBelt2UpdateForMARIBEL_Battle);
  }
  for (GuestFn fn : {tiLightBelt2Update, asCopyDoubleBuffer, camera_view, asGetShadowMatrixGlobalView, CharacterSort,
                     gaEndCpuMeter}) {
    call_game(ctx, fn);
  }
  follow_light(ctx, main_sp);
  if (!draw_section(ctx)) return false;
  pause_ = pause_reservation;
  call_game(ctx, asUpdateAnimation_Matrix);
  if (drawing_frame()) call_game(ctx, gaBGT_End);
  call_game(ctx, VistaVisionMain);
  call_game(ctx, gaEndGSMeter);
  if (drawing_frame()) {
    // The blank's handler steps the timer: the wait ends at the next blank.
    GaStalledWait timer_stalled;
    while (static_cast<uint32_t>(ga_main_timer.get()) == mem_read32(main_sp + kFrameTimerWord)) {
      if (!frame_wait_goes_on(timer_stalled, said_timer_stalled, "with the frame timer unchanged")) break;
      spin_point(ctx, kFrameWaitSpinSite);
    }
    call_game_args(ctx, gaWaitVSync, 0);
    call_game(ctx, AA_MovieProc);
  } else {
    if (SkipMain != 0) {
      skip_ticks(5);
      SkipMain = SkipMain - 1;
    }
    if (DemoSkip != 0) skip_ticks(10);
  }
  const uint32_t p = pause_;
  call_game_args(ctx, ahTimeMaintenance, (p != 0 && (p & 2) == 0) ? 1 : 0);
  MyFrame = MyFrame + 1;
  if (drawing_frame()) {
    if ((global_event(ctx, 37, 0) & 0xFF) == 0) {
      const uint32_t t = progress_time + 1;
      progress_time = t >= kProgressTimeMax ? kProgressTimeMax : t;
    }
  }
  uint32_t uid = (AA_UidCount + 16) & ~15u;
  if (uid == 0) uid += 16;
  AA_UidCount = uid;
  return true;
}

namespace {

void recreate_heap(Ctx* ctx, GuestAddr heap, GuestAddr area, uint32_t size, GuestAddr label) {
  call_game_args(ctx, guest_nop, heap);  // an empty function that gets the heap
  call_game_args(ctx, QelAllocInit, heap, area, size, label);
}

}  // namespace

void run_game_loop(Ctx* ctx) {
  const uint32_t main_sp = ctx->sp();
  for (;;) {
    call_game(ctx, system_init);
    call_game(ctx, main2);
    main_rtn_id = 1;
    call_game_args(ctx, FlushCache, 0);
    call_game(ctx, ahTimeInit);
    for (;;) {
      if (!run_frame(ctx, main_sp)) return;
      if (fReset != 0 || load_continue != 0) break;
    }
    call_game(ctx, FSMltLoadEndWaitAll);
    main_rtn_id = 0;
    call_game(ctx, CharacterAllFree);
    for (uint32_t bank = 0; bank < kBankCount; ++bank) mem_write32(kBankInfoTable + bank * kBankInfoRowBytes + 32, 0);
    call_game_args(ctx, SceneEndBank, 0, kBankCount);
    call_game(ctx, system_end);
    recreate_heap(ctx, kHeapJunc, kJuncAllocArea, kJuncAllocBytes, kHeapJuncLabel);
    recreate_heap(ctx, kHeapSound, kSoundAllocArea, kSoundAllocBytes, kHeapSoundLabel);
    recreate_heap(ctx, kHeapGlobalScene, gGlobalBankArea, kGlobalSceneAllocBytes, kHeapGlobalSceneLabel);
  }
}

// ControllerMain: whether the player's input reaches the player character this frame, the
// controller-mashing meters and the pad camera.
void ControllerMain(Ctx* ctx) {
  if (SkipMain != 0 || DemoSkip != 0) return;
  call_game_args(ctx, asSetCharacterKeyEnable, 1);
  CharStopFlag = 0;
  if (PlayerPanicMode != 0) {
    call_game_args(ctx, asSetCharacterKeyEnable, 0);
    controller_mode = 2;
  }
  call_game(ctx, ControllerClatteringUpdate);
  if (TrgCharStopFlag & 1) call_game_args(ctx, asSetCharacterKeyEnable, 0);
  if (TrgCharStopFlag & 8) CharStopFlag = 1;
  if (controller_mode == 2 || controller_mode == 0) call_game_args(ctx, camera_main, kPad, 4);
}

}  // namespace gm3::game
