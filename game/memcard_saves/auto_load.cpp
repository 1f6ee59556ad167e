// The boot auto-load: before the title menu the scene script runs MemorycardAutoLoad once a
// frame. It checks the card in port 0 and then port 1, takes the kept options from the first
// good data file, and otherwise tells the script what it found (no card, full cards, damaged
// data) and waits for the player's answer or for a card. The step is mcMain_ID, the port
// under test mcSlot_ID and the message for the script mcErr_ID; SlotErr keeps the result of
// the last check of each port.
#include <cstdint>

#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "game/memcard_saves/card_image.h"
#include "game/memcard_saves/card_menus.h"
#include "game/memcard_saves/guards.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

namespace {

using memcard::Guard;

// SlotErr codes.
constexpr int32_t kChecking = 0, kNoCard = 1, kDamaged = 2, kFull = 3, kUnformatted = 4, kLoaded = 5;
// mcErr_ID codes.
constexpr int32_t kCheckPort0 = 1, kCheckPort1 = 2, kNoCards = 3, kFull0 = 4, kFull1 = 5, kFullBoth = 6,
                  kLoaded0 = 7, kLoaded1 = 8, kDamaged0 = 9, kDamaged1 = 10;
// mcMain_ID steps.
constexpr int32_t kWait = 0, kCheck = 1, kNextPort = 10, kBothFailed = 100, kAsk = 101, kKeepOptions = 102,
                  kAgain = 103, kDamagedData = 110, kLoadedData = 150, kClose = 160, kCloseWait = 161, kEnd = 200;
constexpr int32_t kAnswerGoOn = 2, kAnswerAgain = 3;
constexpr int32_t kCheckWait = 30, kCloseFrames = 90, kPollFrames = 3;
constexpr int32_t kTitleVariable = 76, kEventPortOne = 15, kEventTitle = 16;

int32_t call(Ctx* ctx, GuestFn fn) {
  call_game(ctx, fn);
  return ctx->v0_s32();
}

// SlotErr of the port under test; a port other than 0 or 1 has no word and records nothing.
void record(int32_t code) {
  const int32_t port = mcSlot_ID.get();
  if (port == 0 || port == 1) {
    SlotErr.set(static_cast<uint32_t>(port), code);
  } else if (memcard::first_time(Guard::kAutoLoadPort)) {
    log_printf("MemorycardAutoLoad: card port %d is no port; its check result %d is not kept", port, code);
  }
}

// A check wrapper: the check's result, recorded as `code` when it says the port failed.
int32_t checked(Ctx* ctx, GuestFn check, int32_t code) {
  const int32_t r = call(ctx, check);
  if (r != 0) record(code);
  return r;
}

void set_title_variable(Ctx* ctx, int32_t value) {
  call_game_args(ctx, ssTrigSetVariable, kTitleVariable, value, 1, 0);
}
void toggle_port() { mcSlot_ID = mcSlot_ID.get() == 0 ? 1 : 0; }
// One frame of a countdown: true when it had run out (and is left as it is).
bool count_down(const GuestGlobal<int32_t>& counter) {
  if (counter.get() == 0) return true;
  counter = wrap_sub(counter.get(), 1);
  return false;
}

// The card in port mcSlot_ID: its data file read and, when it is good, its options taken.
void check_card(Ctx* ctx) {
  record(kChecking);
  if (call(ctx, MemorycardAutoLoadInsertedCheck) != 0) {
    mcMain_ID = kNextPort;
    return;
  }
  if (call(ctx, MemorycardAutoLoadFormatCheck) != 0) {
    call_game(ctx, MemorycardAutoLoadInsertedCheck);
    mcMain_ID = kNextPort;
    return;
  }
  // Without a work area the read fails, and the port counts as holding no readable file.
  if (call(ctx, mc_load_new) != 0) {
    if (call(ctx, MemorycardAutoLoadInsertedCheck) == 0) call_game(ctx, MemorycardAutoLoadFreeCheck);
    mcMain_ID = kNextPort;
    return;
  }
  const uint32_t tag = mem_read32(mc_header.get() + system_block::kTag);
  if (mc_broke_data.get(kBrokeSystem) != 0 || tag != system_block::kWrittenTag) {
    if (call(ctx, MemorycardAutoLoadInsertedCheck) == 0) record(kDamaged);
    mcMain_ID = kDamagedData;
    return;
  }
  call_game_args(ctx, system_data_load_set, 1);
  record(kLoaded);
  mcMain_ID = kLoadedData;
  set_title_variable(ctx, 1);
  TITLE_SELECT_NUM = 1;
}

void both_failed() {
  mcMain_ID = kKeepOptions;
  const int32_t p0 = SlotErr.get(0), p1 = SlotErr.get(1);
  int32_t message = 0;
  if (p0 == kNoCard && p1 == kNoCard) {
    FadeOutCounter = 0;
    message = kNoCards;
  } else if (p0 == kFull && p1 == kNoCard) {
    message = kFull0;
  } else if (p0 == kNoCard && p1 == kFull) {
    message = kFull1;
  } else if (p0 == kFull && p1 == kFull) {
    message = kFullBoth;
  }
  if (message == 0) return;
  mcErr_ID = message;
  mcMain_ID = kAsk;
}

// Waiting for the player's answer, while the ports are polled for a card (no card at all)
// or for the full card being gone.
void ask(Ctx* ctx, int32_t answer) {
  if (answer == kAnswerGoOn) mcMain_ID = kKeepOptions;
  if (answer == kAnswerAgain) mcMain_ID = kAgain;
  const int32_t message = mcErr_ID.get();
  if (message == kNoCards) {
    if (!count_down(FadeOutCounter)) return;
    FadeOutCounter = kPollFrames;
    toggle_port();
    if (call(ctx, MemorycardAutoLoadInsertedCheck3) == 0) mcMain_ID = kAgain;
    return;
  }
  if (message == kFull0) mcSlot_ID = 0;
  if (message == kFull1) mcSlot_ID = 1;
  if (message == kFullBoth) toggle_port();
  if (message != kFull0 && message != kFull1 && message != kFullBoth) return;
  if (!count_down(FadeOutCounter)) return;
  FadeOutCounter = kPollFrames;
  if (call(ctx, MemorycardAutoLoadInsertedCheck2) != 0) mcMain_ID = kAgain;
}

void loaded(Ctx* ctx) {
  if (SlotErr.get(0) == kLoaded) {
    mcErr_ID = kLoaded0;
    LOAD_SLOT_NUM = 0;
    call_game_args(ctx, ssTrigRemoveEvent, kEventPortOne, 1, 0);
  }
  if (SlotErr.get(1) == kLoaded) {
    mcErr_ID = kLoaded1;
    LOAD_SLOT_NUM = 1;
    call_game_args(ctx, ssTrigRegisterEvent, kEventPortOne, 1, 0);
  }
  mcMain_ID = kClose;
}

void step(Ctx* ctx, int32_t answer) {
  switch (mcMain_ID.get()) {
    case kWait:
      if (count_down(DrawWaitCounter)) {
        mcMain_ID = kCheck;
        DrawWaitCounter = kCheckWait;
      }
      break;
    case kCheck:
      check_card(ctx);
      break;
    case kNextPort:
      if (mcSlot_ID.get() == 0) {
        mcSlot_ID = 1;
        mcErr_ID = kCheckPort1;
        mcMain_ID = kWait;
      } else {
        mcMain_ID = kBothFailed;
      }
      break;
    case kBothFailed:
      both_failed();
      break;
    case kAsk:
      ask(ctx, answer);
      break;
    case kKeepOptions:
      call_game(ctx, mc_save_system_init);
      mcMain_ID = kEnd;
      break;
    case kAgain:
      mcSlot_ID = 0;
      mcErr_ID = kCheckPort0;
      mcMain_ID = kWait;
      break;
    case kDamagedData:
      if (SlotErr.get(0) == kDamaged) mcErr_ID = kDamaged0;
      if (SlotErr.get(1) == kDamaged) mcErr_ID = kDamaged1;
      mcMain_ID = kClose;
      break;
    case kLoadedData:
      loaded(ctx);
      break;
    case kClose:
      mcMain_ID = kCloseWait;
      FadeOutCounter = kCloseFrames;
      break;
    case kCloseWait:
      if (count_down(FadeOutCounter)) mcMain_ID = kEnd;
      break;
    case kEnd:
      mcMain_ID = -1;
      mcSlot_ID = -1;
      mcFile_ID = -1;
      mcErr_ID = -1;
      mcAccess_ID = -1;
      break;
    default:
      break;
  }
}

}  // namespace

// The work area for the card reads, the first step, and the title's hand-shake words cleared.
// SlotErr keeps what earlier runs left.
void MemorycardAutoLoadInit(Ctx* ctx) {
  call_game(ctx, mc_alloc);
  mcMain_ID = kWait;
  mcSlot_ID = 0;
  DrawWaitCounter = kCheckWait;
  mcErr_ID = kCheckPort0;
  set_title_variable(ctx, 0);
  TITLE_SELECT_NUM = 0;
  call_game_args(ctx, ssTrigRemoveEvent, kEventTitle, 1, 0);
  TITLE_CANCEL_FLAG = 0;
}

// a0 = the player's answer while the auto-load waits for one (2 go on without a card, 3 check
// the cards again); v0 = 1 in the call that ends the auto-load and frees the work area.
void MemorycardAutoLoad(Ctx* ctx) {
  step(ctx, ctx->s32(kA0));
  if (mcMain_ID.get() == kEnd) {
    call_game(ctx, mc_free);
    ctx->set_v0(1);
  } else {
    ctx->set_v0(0);
  }
}

// The check wrappers: each checks the card in port mcSlot_ID and keeps a failure in SlotErr.
void MemorycardAutoLoadInsertedCheck(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(checked(ctx, mc_check, kNoCard))); }
void MemorycardAutoLoadInsertedCheck2(Ctx* ctx) {
  ctx->set_v0(static_cast<uint32_t>(checked(ctx, mc_check2, kNoCard)));
}
void MemorycardAutoLoadInsertedCheck3(Ctx* ctx) {
  ctx->set_v0(static_cast<uint32_t>(checked(ctx, mc_check3, kNoCard)));
}
void MemorycardAutoLoadFreeCheck(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(checked(ctx, mc_free_area, kFull))); }
// v0 = 1 when the card is not formatted (mc_formatcheck's answer with bit 0 inverted).
void MemorycardAutoLoadFormatCheck(Ctx* ctx) {
  const int32_t formatted = call(ctx, mc_formatcheck);
  if (formatted == 0) record(kUnformatted);
  ctx->set_v0(static_cast<uint32_t>(formatted) ^ 1u);
}

}  // namespace gm3::game
