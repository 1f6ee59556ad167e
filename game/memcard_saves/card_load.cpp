// Reading the card's data file into the work area in six pieces, and loading the chosen
// slot of that image into the running game.
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "game/memcard_saves/card_image.h"
#include "game/memcard_saves/guards.h"
#include "game/memcard_saves/memcard_saves.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using memcard::Guard;

inline constexpr GuestGlobal<int32_t> mc_load_new_fd{0x0193EFA4};
inline constexpr GuestGlobal<int32_t> mc_load_new_num{0x0193EFA8};
inline constexpr GuestGlobal<int32_t> mc_load_new_end_size{0x0193EFC4};
inline constexpr GuestGlobal<int32_t> mc_load_new_loop_count{0x0193EFC8};
inline constexpr GuestGlobal<int32_t> mc_load_new_loop_count_max{0x0193EFCC};

constexpr uint32_t kPathBytes = 128;

enum class Pass { kDone, kFailed, kAgain };

// One pass of the read: runs the current state's step and goes straight on while they succeed.
Pass load_pass(Ctx* ctx, GuestAddr path, GuestAddr result) {
  auto sync_into = [&](GuestAddr word) {
    call_game_args(ctx, sceMcSync, 0, 0, word);
    return static_cast<int32_t>(mem_read32(word));
  };
  auto read_piece = [&](uint32_t bytes) {
    const GuestAddr to = mc_data_buff.get() + card_file::kChunkBytes * static_cast<uint32_t>(mc_load_new_loop_count.get());
    call_game_args(ctx, sceMcRead, static_cast<uint32_t>(mc_load_new_fd.get()), to, bytes);
    return ctx->v0() != 0;
  };
  for (;;) {
    switch (mc_load_new_num.get()) {
      case 0:
        call_game_args(ctx, sprintf, path, card_file::kPathFormat, card_file::kSaveFolderName,
                       card_file::kSaveFolderName);
        call_game_args(ctx, sceMcOpen, static_cast<uint32_t>(mcSlot_ID.get()), 0, path, 1);
        if (ctx->v0() != 0) return Pass::kAgain;
        if (sync_into(mc_load_new_fd.addr()) < 0) return Pass::kFailed;
        mc_load_new_num = 1;
        break;
      case 1:
        call_game_args(ctx, sceMcSeek, static_cast<uint32_t>(mc_load_new_fd.get()), 0, 0);
        if (ctx->v0() != 0) return Pass::kAgain;
        if (sync_into(result) < 0) {
          mc_load_new_num = -1;
          return Pass::kAgain;
        }
        mc_load_new_loop_count = 0;
        mc_load_new_loop_count_max = card_file::kFullChunks;
        mc_load_new_end_size = static_cast<int32_t>(card_file::kLastChunkBytes);
        mc_load_new_num = 2;
        break;
      case 2:
        while (mc_load_new_loop_count.get() != mc_load_new_loop_count_max.get()) {
          if (read_piece(card_file::kChunkBytes)) return Pass::kAgain;
          if (sync_into(result) < 0) {
            mc_load_new_num = -1;
            return Pass::kAgain;
          }
          mc_load_new_loop_count = mc_load_new_loop_count.get() + 1;
        }
        mc_load_new_num = 3;
        break;
      case 3:
        if (read_piece(static_cast<uint32_t>(mc_load_new_end_size.get()))) return Pass::kAgain;
        if (sync_into(result) < 0) {
          mc_load_new_num = -1;
          return Pass::kAgain;
        }
        mc_load_new_num = 4;
        break;
      case 4:
        call_game_args(ctx, sceMcClose, static_cast<uint32_t>(mc_load_new_fd.get()));
        if (ctx->v0() != 0) return Pass::kAgain;
        if (sync_into(result) < 0) return Pass::kFailed;
        mc_load_new_num = 0;
        call_game_args(ctx, mc_make_checksum, 0);
        return Pass::kDone;
      case -1:
        call_game_args(ctx, sceMcClose, static_cast<uint32_t>(mc_load_new_fd.get()));
        if (ctx->v0() != 0) return Pass::kAgain;
        sync_into(result);
        return Pass::kFailed;
      default:
        return Pass::kFailed;
    }
  }
}

}  // namespace

// Reads the whole data file of the save folder on card mcSlot_ID into the work area and
// checks it. v0 = 0 when it was read whole and closed, 1 when a card request failed.
void mc_load_new(Ctx* ctx) {
  mc_load_new_fd = 0;
  mc_load_new_num = 0;
  if (alloc_flag.get() == 0 || mc_data_buff.get() == 0 ||
      guest_fast_span(mc_data_buff.get(), card_file::kBytes) == nullptr) {
    if (memcard::first_time(Guard::kNoWorkArea))
      log_printf("mc_load_new: no work area holds the data file image (%08X); nothing read", mc_data_buff.get());
    ctx->set_v0(1);
    return;
  }
  GuestStackFrame frame(ctx, kPathBytes + 16);
  const GuestAddr path = frame.at(0);
  const GuestAddr result = frame.at(kPathBytes);
  Pass pass;
  while ((pass = load_pass(ctx, path, result)) == Pass::kAgain) call_game_args(ctx, sceGsSyncV, 0);
  mc_load_new_num = 0;
  ctx->set_v0(pass == Pass::kDone ? 0 : 1);
}

// Loads slot mcFile_ID of the image into the running game: the current scene and characters
// are taken down, the game starts afresh with the card's options and the slot's state, and
// play waits behind a fade.
void mc_load_set(Ctx* ctx) {
  const int32_t slot = mcFile_ID.get();
  if (slot < 0 || slot >= static_cast<int32_t>(card_file::kSlotCount)) {
    if (memcard::first_time(Guard::kLoadSlot))
      log_printf("mc_load_set: slot %d is no slot of the data file; nothing loaded", slot);
    return;
  }
  for (uint32_t i = 0; i < character::kCount; ++i) {
    if ((mem_read32(character::record(i) + character::kCharFlags) & (character::kInPlay | character::kDrawn)) != 0)
      call_game_args(ctx, TrgCharacterDraw, 0, i);
  }
  for (uint32_t k = kBankFirstSlotRow; k < static_cast<uint32_t>(kBankInfoRowCount); ++k) {
    const GuestAddr row = kBankInfo + kBankInfoRowBytes * k;
    if (mem_read32(row + kBankDrawn) != 1) continue;
    const int32_t type = static_cast<int32_t>(mem_read32(row + kBankKind));
    if (type == kBankKindBehaviour || type == kBankKindShape)
      call_game_args(ctx, FSMltSetDrawBank, k, row + kBankName, 0);
    else if (type == kBankKindScene)
      call_game_args(ctx, TrgSceneDraw, 0, 0, 0, row + kBankName, k);
    mem_write32(row + kBankState, 0);
  }
  for (uint32_t k = 0; k < static_cast<uint32_t>(kBankInfoRowCount); ++k)
    mem_write32(kBankInfo + kBankInfoRowBytes * k + kBankDrawn, 0);
  call_game_args(ctx, SceneEndBank, 0, kBankInfoRowCount);
  call_game(ctx, system_init);
  call_game_args(ctx, system_data_load_set, 1);
  call_game_args(ctx, data_load_set, mc_databuff.get(static_cast<uint32_t>(slot)));
  call_game_args(ctx, data_save_set, kContinueBackup);
  memcard::hold_play_behind_fade(ctx);
}

}  // namespace gm3::game
