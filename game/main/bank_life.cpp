// The life of one loaded bank: its set-up once loaded (scene_init), its draw set-up when a
// script shows it (scene_draw_init) and its teardown before its rows are given up (scene_end).
#include <unordered_set>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/main/bank_draw.h"
#include "game/main/draw_calls.h"
#include "game/main/entry.h"
#include "game/main/life_cycle.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

constexpr uint32_t kLockTargetDropCount = 100000000;
constexpr uint32_t kRgbaqAlpha = 0x80000000u;

// ns an object-list word read and looked up in the objects met so far, on the optimised build,
// measured.
constexpr uint64_t kWordUnits = 12;
// ns an object's two packets on the optimised build, measured with the packet builders real
// (bench/env_walks_bench.cpp BM_SceneObjectPackets): 367 to 395 ns for objects that share their
// parameter records, 619 to 678 ns for objects each with records of its own scattered over
// 16 MiB, the host's caches emptied (at a load of 42 on 15 cores), rounded up.
constexpr uint64_t kObjectUnits = 700;

// The per-object packets of one zero-ended object list. An object that a list names again (or
// that another of the bank's lists named) would get the same packets from the same records, so
// each is set up once; a list that names one already walked is not walked again. Once the
// share is spent the objects not reached keep the packets the bank file gave them.
void setup_object_packets(Ctx* ctx, GuestAddr list, std::unordered_set<GuestAddr>* lists,
                          std::unordered_set<GuestAddr>* objects) {
  if (!lists->insert(list).second) return;
  for (uint32_t i = 0;; ++i) {
    if (!work_take(kWordUnits, "scene_init")) return;
    const GuestAddr obj = list_word(list, i);
    if (obj == 0) break;
    if (!objects->insert(obj).second) continue;
    if (!work_take(kObjectUnits, "scene_init")) return;
    const GuestAddr tex = mem_read32(obj + qel_ps2_object::kTexBufferParams);
    if (tex != 0) {
      call_with_slots(ctx, qelSetupTBufferData, mem_read32(obj + qel_ps2_object::kTexBufferPacket),
                      {word_arg(tex), word_arg(tex + 4), word_arg(tex + 8), word_arg(tex + 12), word_arg(tex + 16),
                       word_arg(tex + 20), word_arg(tex + 24), word_arg(tex + 28), word_arg(tex + 32),
                       word_arg(tex + 36), word_arg(tex + 40)});
    }
    call_with_block(ctx, gaSetupDrawCtrlData, mem_read32(obj + qel_ps2_object::kDrawCtrlPacket),
                    mem_read32(obj + qel_ps2_object::kDrawCtrlParams));
  }
}

void call_bank(Ctx* ctx, GuestFn fn, uint32_t bank) { call_game_args(ctx, fn, bank); }

// Whether the bank number names rows of the bank tables; a number past them (said once) has
// nothing to set up.
bool bank_has_rows(const char* who, uint32_t bank) {
  if (bank < kBankCount) return true;
  static LogOnce logged;
  if (logged.first()) log_printf("%s: bank %u is outside the bank table; nothing set up", who, bank);
  return false;
}

// Sets the named-bank value in the bank's flag word.
void mark_named(GuestAddr row) {
  mem_write32(row + bank_info::kFlags, mem_read32(row + bank_info::kFlags) | kBankFlagNamed);
}

}  // namespace

void scene_init(Ctx* ctx) {
  const uint32_t bank = ctx->a0();
  if (!bank_has_rows("scene_init", bank)) return;
  TrigFrame frame(ctx, 176);  // argument slots of the draw-control set-up
  call_bank(ctx, Trigger_init, bank);
  const GuestAddr table = All_table_TBL.get(bank);
  BaseobjCount.set(bank, mem_read32(table + bank_table::kBaseObjectCount));
  pModelPartsHeader.set(bank, mem_read32(table + bank_table::kModelParts));
  pBehaviorHeader.set(bank, mem_read32(table + bank_table::kBehavior));

  ctx->set_f(12, 0.0f);
  ctx->set_f(13, 0.0f);
  ctx->set_f(14, 0.0f);
  call_game_args(ctx, gaSetupFogCtrlData, fog_packet(bank), 0, 0, 0);

  const GuestAddr row = bank_info::row(bank);
  const uint32_t kind = mem_read32(row + bank_info::kKind);
  if (kind == 1 || kind == 0) FogCtrlAddr.set(bank, mem_read32(table + bank_table::kFogControl));
  if (kind == 1) {
    const GuestAddr f = FogCtrlAddr.get(bank);
    const uint64_t rgbaq = (static_cast<uint64_t>(float_bits(1.0f)) << 32) | kRgbaqAlpha |
                           (static_cast<uint32_t>(mem_read8(f + fog_record::kClearBlue)) << 16) |
                           (static_cast<uint32_t>(mem_read8(f + fog_record::kClearGreen)) << 8) |
                           mem_read8(f + fog_record::kClearRed);
    mem_write64(kDrawComFrameClear + 56, rgbaq);
  }

  ctx->set_f(12, kFarDistance);
  call_game_args(ctx, gaSet3dlibStruct, kGa3dLibWork, kDrawBuffer0, fog_packet(bank), kScreen0);

  call_game_args(ctx, InitMatrixTree, pModelPartsHeader.get(bank));
  call_game_args(ctx, LinkMatrixTree, mem_read32(table + bank_table::kObjectList0), pModelPartsHeader.get(bank));
  // The animation starts read the table's first byte: a table outside the game's memory has none.
  if (model_parts::header_present(pModelPartsHeader.get(bank)) && mem_read8(pModelPartsHeader.get(bank)) == 1) {
    call_game_args(ctx, asBehaviorStopAnimation, pBehaviorHeader.get(bank));
    call_game_args(ctx, asSceneAutoStartAnimation, pBehaviorHeader.get(bank));
  }
  call_game(ctx, guest_nop, kSceneInitEmptyCallReturn);  // a function with an empty body
  call_game_args(ctx, BuildMatrixTree, bank, 1, 1);

  for (GuestFn fn : {ssParticleInit, ssSetAmbColorToAllObj, tiHurikoInit, tiParticleInit, tiLensFlaresInit,
                     asShadowDrawing_Init, asSeatArrange_Init})
    call_bank(ctx, fn, bank);

  // Object lists 0, 1 and 2 of the bank.
  std::unordered_set<GuestAddr> lists, objects;
  for (uint32_t list : {bank_table::kObjectList1, bank_table::kObjectList0, bank_table::kObjectList2})
    setup_object_packets(ctx, mem_read32(table + list), &lists, &objects);

  for (GuestFn fn : {AmbientAlphaInit, InitTriggerDetectorShape, TexFileSetInit, tiWindInit, tiLightBelt2Init,
                     asSeekBarInitializeForX})
    call_bank(ctx, fn, bank);
}

void scene_draw_init(Ctx* ctx) {
  const uint32_t bank = ctx->a0();
  if (!bank_has_rows("scene_draw_init", bank)) return;
  // Two 16-byte name buffers and room behind them: a name that fills its field runs on into
  // the kind word, whose zero bytes end it within the frame.
  TrigFrame frame(ctx, 64);
  const GuestAddr whole = frame.at(0), first = frame.at(16);
  call_game_args(ctx, BuildMatrixTree, bank, 1, 1);
  call_bank(ctx, ssHitInit, bank);
  call_bank(ctx, ssAI_SceneInit, bank);

  const GuestAddr row = bank_info::row(bank);
  const GuestAddr name = row + bank_info::kName;
  const uint32_t kind = mem_read32(row + bank_info::kKind);
  if (kind == 1 || kind == 0) {
    call_game_args(ctx, strcpy, whole, name);
    call_game_args(ctx, strcmp, whole, kDrawInitBankName);
    if (ctx->v0() == 0) mark_named(row);
    call_game_args(ctx, strcpy, whole, name);
    mem_write8(whole + 2, 0);
    call_game_args(ctx, strcmp, whole, kDrawInitPrefix2);
    if (ctx->v0() == 0) mark_named(row);
  }
  if (kind == 0) {
    call_game_args(ctx, strcpy, first, name);
    mem_write8(first + 1, 0);
    call_game_args(ctx, strcmp, first, kDrawInitPrefix1);
    const uint8_t second = mem_read8(name + 1);
    if (ctx->v0() == 0 && second >= '0' && second <= '9') mark_named(row);
  }

  const GuestArray<int32_t>* ids[3] = {&Omni0_num, &Omni1_num, &ACTRESS_LIGHT_BASE_MAX_ID};
  for (int k = 0; k < 3; ++k) {
    call_game_args(ctx, ahGetHash, kDrawInitPartNames[k]);
    const uint64_t key = ctx->r64(kV0);
    ctx->set_a0(pModelPartsHeader.get(bank));
    ctx->set_r64(kA1, key);
    call_game(ctx, asFindModelPartsID);
    ids[k]->set(bank, static_cast<int32_t>(ctx->v0()));
  }

  const GuestAddr list = mem_read32(All_table_TBL.get(bank) + bank_table::kObjectList1);
  // The list counted as it is read, each word taking its read from the frame's work share (as
  // get_draw_obj counts): a list that runs on to memory's end is counted as far as it reaches.
  uint32_t n = 0;
  while (work_take(kListWordUnits, "scene_draw_init") && list_word(list, n) != 0) ++n;
  call_game_args(ctx, ssGetNumBlurDrawObjForScene, bank, 1);
  const uint32_t blur = ctx->v0();
  call_game_args(ctx, blur == 0 ? objSort : objSortWithBlurIdx, bank, n + 1, sort_table(1, bank));
  call_game_args(ctx, asForceOperateAnimation_Scene, bank, 0);
}

void scene_end(Ctx* ctx) {
  const uint32_t bank = ctx->a0();
  call_bank(ctx, Trigger_deinit, bank);
  call_bank(ctx, ssParticleDeInit, bank);
  call_bank(ctx, ssPartMotionBlurAllEnd, bank);
  call_game_args(ctx, camera_destroy, bank, 0);
  call_bank(ctx, asShadowDrawing_Fin, bank);
  call_bank(ctx, tiWindEnd, bank);
  call_bank(ctx, asSeekBarFreeForX, bank);
  call_game_args(ctx, asXcmd_AddForLockToTargChara, kLockTargetDropCount, 0, bank);
  call_game_args(ctx, asForceOperateAnimation_Scene, bank, 0);
}

}  // namespace gm3::game
