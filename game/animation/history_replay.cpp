// The replay of the animation history: the requests of the previous frame run again in the
// run mode with the blend state they were recorded with, the followers of the banks take
// their part words, and the history is freed.
#include "game/animation/animation.h"
#include "game/animation/executor_steps.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"

namespace gm3::game {

namespace {

namespace he = history_entry;
namespace fl = follower;

constexpr uint32_t kFrameBytes = 16;

// The followers of the entry's bank take the word of their model part, where it is not 0.
void update_followers(GuestAddr record, GuestAddr table) {
  const GuestAddr list = bank_table::word(table, bank_table::kFollowers);
  if (!game_record_present(list) || mem_read64(record + behavior::kNameKey) != kFollowerBehaviorKey) return;
  const int32_t count = static_cast<int8_t>(mem_read8(list + fl::kListCount));
  const GuestAddr followers = mem_read32(list + fl::kListArray);
  if (count > 0 && !game_record_present(followers, fl::kBytes, static_cast<uint32_t>(count))) return;
  for (int32_t k = 0; k < count; ++k) {
    if (!work_take(anim_exec::kFollowerUnits, "Execute_ExecuteAnimationHistory")) return;
    const GuestAddr x = bank_table::word(table, bank_table::kModelParts);
    const GuestAddr f = followers + fl::kBytes * static_cast<uint32_t>(k);
    const int32_t n = static_cast<int16_t>(mem_read16(f + fl::kPartNo));
    // A part table or record outside the game's memory holds no part (a table outside it, none).
    const int32_t parts = model_parts::header_present(x) ? mem_read16(x + model_parts::kPartCount) : 0;
    const GuestAddr part = n < parts ? model_parts::counted_record(x, n, model_part::kBufferedScaleX + 4) : 0;
    if (part == 0) {
      log_printf("Execute_ExecuteAnimationHistory: a follower names model part %d of %d; skipped", n, parts);
      continue;
    }
    const uint32_t v = mem_read32(part + model_part::kBufferedScaleX);
    if (v != 0) mem_write32(f + fl::kWord, v);
  }
}

}  // namespace

// Once a frame: the recorded requests replayed in recording order, then the array freed.
void Execute_ExecuteAnimationHistory(Ctx* ctx) {
  FrameCounter = FrameCounter.get() + 1;
  const GuestAddr cursor_var = lpEAS.addr();
  if (mem_read32(cursor_var) == 0) return;

  // The array's address stays in a word of the guest frame: the cursor moves on, and the
  // heap frees the block through the address of the word that holds it.
  const uint32_t saved_sp = ctx->sp();
  const GuestAddr array_var = (saved_sp - kFrameBytes) & ~15u;
  ctx->set_sp(array_var);
  mem_write32(array_var, mem_read32(cursor_var));

  // The count is of the entries the array holds: no more than its room (the recorder grows the
  // array before the count passes it), and the entries in the game's memory; each replays once.
  uint32_t m = mem_read32(iEASidx.addr());
  if (m > mem_read32(iEASnum.addr()) ||
      !game_record_present(mem_read32(cursor_var), he::kBytes, m)) {
    log_printf("Execute_ExecuteAnimationHistory: %d recorded requests is no history; none replayed",
               static_cast<int32_t>(m));
    m = 0;
  }
  // Each request, and the tracks, keys, objects and runs its replay goes over, takes its cost
  // from the frame's work share: a history whose entries name the same large behaviour again
  // and again ends where the share is spent, the rest not replayed.
  for (; m != 0 && work_take(anim_exec::kReplayUnits, "Execute_ExecuteAnimationHistory"); --m) {
    const GuestAddr e = mem_read32(cursor_var);
    const GuestAddr record = mem_read32(e + he::kBehavior), table = mem_read32(e + he::kBankTable);
    const GuestAddr x = bank_table::word(table, bank_table::kModelParts);
    if (!game_record_present(x, anim_header::kBlendLength + 4)) {
      // A request whose bank has no model-part table has no blend state to replay.
      mem_write32(cursor_var, mem_read32(cursor_var) + he::kBytes);
      continue;
    }
    call_game_args(ctx, game::AbsSignI32, mem_read32(e + he::kSignedRemaining), x + anim_header::kBlendRemaining,
                   x + anim_header::kBlendDirection);
    mem_write32(x + anim_header::kBlendLength, mem_read32(e + he::kLength));
    call_game_args(ctx, game::ExecuteAnimation, record, table, 0, 0, 1, 0, 0);
    mem_write32(x + anim_header::kBlendLength, 0);
    update_followers(record, table);
    mem_write32(cursor_var, mem_read32(cursor_var) + he::kBytes);
  }

  call_game_args(ctx, game::_QelFree, kHeapJunc, array_var);
  mem_write32(cursor_var, 0);
  ctx->set_sp(saved_sp);
}

}  // namespace gm3::game
