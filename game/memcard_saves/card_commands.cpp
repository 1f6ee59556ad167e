// The memory-card screens' script commands: they give the scene scripts what only the card
// code knows. Each runs for the calling bank (its own variables and event flags), reads every
// argument as a decimal number and finishes in one call.
#include <algorithm>
#include <cstdint>

#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "game/main/life_cycle.h"
#include "game/memcard_saves/card_image.h"
#include "game/memcard_saves/guards.h"
#include "game/scene_commands/xcmd_args.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

namespace {

using memcard::Guard;

constexpr uint32_t kTextReach = 64;  // an argument text ends within this many bytes
constexpr int32_t kLastSlot = static_cast<int32_t>(card_file::kSlotCount) - 1;
constexpr int32_t kShownHoursLimit = 100;

// The arguments of one command: numbers by atoi, and the calling bank's variables and
// event flags they name (by their low 16 bits).
class CardArgs {
 public:
  CardArgs(Ctx* ctx, const char* command) : ctx_(ctx), args_(ctx), command_(command) {}

  uint32_t count() const { return static_cast<uint32_t>(args_.count()); }

  // atoi of argument i. The array and the texts come from scene data: an argument whose
  // pointer or text lies outside guest memory, or whose text does not end within 64 bytes,
  // reads as 0.
  int32_t number(uint32_t i) const {
    const GuestAddr slot = args_.argv() + 4 * i;
    const bool listed = guest_fast_span(slot, 4) != nullptr;
    const GuestAddr text = listed ? mem_read32(slot) : 0;
    if (!listed || guest_fast_ptr(text) == nullptr || !libc::guest_text(text, kTextReach).terminated) {
      if (memcard::first_time(Guard::kCommandArgument))
        log_printf("%s: argument %u (%08X) is no text in guest memory; read as 0", command_, i, text);
      return 0;
    }
    call_game_args(ctx_, atoi, text);
    return ctx_->v0_s32();
  }
  uint32_t index(uint32_t i) const { return static_cast<uint32_t>(number(i)) & 0xFFFFu; }

  void set_variable(uint32_t i, int32_t value) const {
    call_game_args(ctx_, ssTrigSetVariable, index(i), value, 0, args_.bank());
  }
  int32_t variable(uint32_t i) const {
    call_game_args(ctx_, ssTrigGetVariable, index(i), 0, args_.bank());
    return ctx_->v0_s32();
  }
  void set_event(uint32_t i, bool on) const {
    call_game_args(ctx_, on ? ssTrigRegisterEvent : ssTrigRemoveEvent, index(i), 0, args_.bank());
  }
  bool event(uint32_t i) const {
    call_game_args(ctx_, ssTrigCheckEvent, index(i), 0, args_.bank());
    return ctx_->v0() != 0;
  }

 private:
  Ctx* ctx_;
  XcmdArgs args_;
  const char* command_;
};

int32_t ask(Ctx* ctx, GuestFn fn) {
  call_game(ctx, fn);
  return ctx->v0_s32();
}
int32_t ask_slot(Ctx* ctx, GuestFn fn, int32_t slot) {
  call_game_args(ctx, fn, slot);
  return ctx->v0_s32();
}
bool slot_used(Ctx* ctx, int32_t slot) { return ask_slot(ctx, mc_Getinfo_count, slot) != 0; }

// The first slot holding a save from `from` on in steps of `dir`, or `none`. Slots outside
// the file hold none, so the search starts at the nearest slot of the file.
int32_t next_used(Ctx* ctx, int32_t from, int32_t dir, int32_t none) {
  if (dir > 0) {
    for (int32_t k = std::max(from, 0); k <= kLastSlot; ++k)
      if (slot_used(ctx, k)) return k;
  } else {
    for (int32_t k = std::min(from, kLastSlot); k >= 0; --k)
      if (slot_used(ctx, k)) return k;
  }
  return none;
}

}  // namespace

// aaXcmd_McWorkAlloc(1 take | other give back) -> 1. Taking the work area hands it to the
// scripts for good: the menus no longer allocate or free it themselves.
void aaXcmd_McWorkAlloc(Ctx* ctx) {
  const CardArgs args(ctx, "aaXcmd_McWorkAlloc");
  if (args.number(0) == 1) {
    if (ask(ctx, mc_CheckMcWorkAllocc) == 0) {
      call_game(ctx, Set_AA_New_McAlloc_Mode);
      call_game(ctx, mc_alloc);
    }
  } else if (ask(ctx, mc_CheckMcWorkAllocc) == 1) {
    call_game(ctx, mc_free);
  }
  ctx->set_v0(1);
}

// aaXcmd_MCFileList(event of slot 0, ..., event of slot 7 [, event: the card's file is read])
// -> 1: each slot's event set when it holds a save.
void aaXcmd_MCFileList(Ctx* ctx) {
  const CardArgs args(ctx, "aaXcmd_MCFileList");
  for (uint32_t k = 0; k < card_file::kSlotCount; ++k) args.set_event(k, slot_used(ctx, static_cast<int32_t>(k)));
  if (args.count() >= 9) args.set_event(8, ask(ctx, mc_Getinfo_mc_type) == 0);
  ctx->set_v0(1);
}

// aaXcmd_McCursorUpDate(variable <- cursor, event: moved, event: one step (else jump to the
// next save), direction up) -> 1
void aaXcmd_McCursorUpDate(Ctx* ctx) {
  const CardArgs args(ctx, "aaXcmd_McCursorUpDate");
  const int32_t c = mcFile_ID.get();
  const bool up = args.number(3) != 0;
  const bool one_step = args.event(2);
  if (one_step && up) {
    if (c < kLastSlot) mcFile_ID = c + 1;
  } else if (one_step) {
    if (c >= 1) mcFile_ID = c - 1;
  } else {
    mcFile_ID = next_used(ctx, up ? wrap_add(c, 1) : wrap_sub(c, 1), up ? 1 : -1, c);
  }
  args.set_variable(0, mcFile_ID.get());
  args.set_event(1, mcFile_ID.get() != c);
  ctx->set_v0(1);
}

// aaXcmd_CheckMCFile(variable: slot, <- save count, <- branch - 1, <- area, <- the six digits
// of the play time hh:mm:ss [, event: the game was cleared]) -> 1. An empty slot shows zeros.
void aaXcmd_CheckMCFile(Ctx* ctx) {
  const CardArgs args(ctx, "aaXcmd_CheckMCFile");
  const int32_t s = args.variable(0);
  const int32_t n = ask_slot(ctx, mc_Getinfo_count, s);
  args.set_variable(1, n);
  int32_t shown[8] = {};  // branch, area, then the digits
  if (n != 0) {
    shown[0] = wrap_sub(ask_slot(ctx, mc_Getinfo_BranchNo, s), 1);
    shown[1] = std::max(ask_slot(ctx, mc_Getinfo_msg_num, s), 1);
    const int32_t t = ask_slot(ctx, mc_Getinfo_time, s) / 30;  // 30 units a second
    const int32_t h = t / 3600;
    if (h >= kShownHoursLimit) {
      const int32_t stop[6] = {9, 9, 5, 9, 5, 9};
      std::copy(stop, stop + 6, shown + 2);
    } else {
      const int32_t m = (t - 3600 * h) / 60;
      const int32_t sec = t - 3600 * h - 60 * m;
      const int32_t digits[6] = {(h / 10) % 10, h % 10, m / 10, m % 10, sec / 10, sec % 10};
      std::copy(digits, digits + 6, shown + 2);
    }
  }
  for (uint32_t i = 0; i < 8; ++i) args.set_variable(i + 2, shown[i]);
  if (args.count() >= 11) args.set_event(10, ask_slot(ctx, mc_Getinfo_ClearFlag, s) != 0);
  ctx->set_v0(1);
}

}  // namespace gm3::game
