// The depth-only pass of one model part's objects: drawn under a state in which every pixel
// fails the alpha test and a failing pixel writes only its depth, so the colours stay as they
// are.
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/main/bank_draw.h"
#include "game/main/draw_calls.h"
#include "game/object_draw/draw_cost.h"
#include "game/screen_effects/screen_effects.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

LogOnce g_reported_bank;

}  // namespace

void reset_depth_only_reports_for_tests() {
  g_reported_bank.reset();
}

// a0 = bank, a1 = index of the run's first object in the bank's draw table. Draws the objects
// of that object's model part from there on, up to the table's end or the first object of
// another part; returns the part.
void OneMaxObjectDrawZOnly(Ctx* ctx) {
  const int32_t bank = static_cast<int32_t>(ctx->a0());
  const int32_t first = static_cast<int32_t>(ctx->a1());
  {
    GuestStackFrame frame(ctx, 176);
    call_with_slots(ctx, gaSetupDrawCtrlData, kDrawCtrlZbuf,
                    {1, 0, 0, 1, 0, 0, 0, 0,  // PRMODE
                     1, 0, 0, 2, 0, 0, 1, 3,  // TEST_1: alpha test NEVER, AFAIL z-buffer only, depth GREATER
                     0, 1, 2, 1, 0,           // ALPHA_1: (Cs - Cd) x 0 >> 7 + Cd, the colour kept
                     1,                       // FBA_1
                     1, 0, 1, 1, 0, 0,        // TEX1_1
                     0});                     // TEXA
  }
  call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kDrawCtrlZbuf);

  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount) || first < 0) {
    if (g_reported_bank.first()) {
      log_printf("screen effects: depth-only draw of bank %d from object %d refused", bank, first);
    }
    ctx->set_v0(0xFFFFFFFFu);
    return;
  }
  const uint32_t b = static_cast<uint32_t>(bank);
  const GuestAddr head = list_word(ALLobject.get(b), static_cast<uint32_t>(first));
  // A first object outside the game's memory hangs on no part (0) and draws nothing.
  const uint32_t part = game_record_present(head, qel_object::kPartIndex + 4) ? mem_read32(head + qel_object::kPartIndex) : 0;
  // No model parts to draw the objects with: no table, or the part not in the game's memory.
  const GuestAddr parts = pModelPartsHeader.get(b);
  if (model_parts::record_present(parts, part, model_part::kDrawWord + 4) == 0) {
    if (g_reported_bank.first()) {
      log_printf("screen effects: depth-only draw of bank %d without a model-part table", bank);
    }
    ctx->set_v0(part);
    return;
  }

  // The run ends at the list's 0 word, where the list leaves game memory, or at another part,
  // and where the frame's work share is spent: each entry takes what its reads and clipping
  // check cost (kDrawEntryUnits) and each object drawn its draw by its size, so a list that
  // names one large object again and again ends there.
  for (uint32_t i = static_cast<uint32_t>(first); work_take(kDrawEntryUnits, "OneMaxObjectDrawZOnly"); ++i) {
    const GuestAddr obj = list_word(ALLobject.get(b), i);
    // An object outside the game's memory hangs on no part: the run ends there.
    if (!game_record_present(obj, qel_object::kPartIndex + 4) || mem_read32(obj + qel_object::kPartIndex) != part) break;
    const GuestAddr ga = mem_read32(obj + qel_object::kDrawRecord);
    // An object without a draw record (0, or none in the game's memory) draws nothing.
    if (!game_record_present(ga, ga_object::kPartWord + 4)) continue;
    call_game_args(ctx, gaObjectClippingCheck, ga);
    const int32_t clip = static_cast<int32_t>(ctx->v0());
    if (clip < 0) continue;
    mem_write32(ga + ga_object::kPartWord, mem_read32(model_parts::record(parts, part) + model_part::kDrawWord));
    if (!work_take(object_draw_units(ga), "OneMaxObjectDrawZOnly")) break;
    const bool billboard = (mem_read8(ga + ga_object::kFlags) & ga_object::kFlagBillboard) != 0;
    const bool clipped = clip != 0 || billboard;
    call_game_args(ctx, clipped ? gaBGT_DrawObject : gaBGT_DrawObject_NoClippingCheck2, ga, 0);
    if (clipped && !work_take(object_redraw_units(), "OneMaxObjectDrawZOnly")) break;
  }
  ctx->set_v0(part);
}

}  // namespace gm3::game
