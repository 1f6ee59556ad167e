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
#include "runtime/core/memcard.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using memcard::Guard;

inline constexpr GuestGlobal<int32_t> mc_load_new_fd{0x0193EFA4};
inline constexpr GuestGlobal<int32_t> mc_load_new_num{0x0193EFA8};
inline constexpr GuestGlobal<int32_t> mc_load_new_end_size{0x0193EFC4};
inline constexpr GuestGlobal<int32_t> mc_load_new_loop_count{0x0193EFC8};
inline constexpr GuestGlobal<int32_t> mc_load_new_loop_count_max{0x0193EFCC};

constexpr uint32_t kPathBytes = 128;
// The read's steps: 0 to 5, -1 and -2.
constexpr uint32_t kReadSteps = 8;

enum class Pass { kDone, kNoFile, kFailed, kAgain };

// How the read went, for the log.
struct Reading {
  const char* failure = nullptr;  // the step that failed
  int32_t result = 0;             // its card result
  bool empty = false;             // the file holds no byte
};

// One pass of the read: runs the current state's step and goes straight on while they succeed.
// Every chunk must come whole: a data file of another size than the image is not taken.
Pass load_pass(Ctx* ctx, GuestAddr path, GuestAddr result, Reading& reading) {
  auto sync_into = [&](GuestAddr word) {
    call_game_args(ctx, sceMcSync, 0, 0, word);
    return static_cast<int32_t>(mem_read32(word));
  };
  auto read_piece = [&](uint32_t bytes) {
    const GuestAddr to = mc_data_buff.get() + card_file::kChunkBytes * static_cast<uint32_t>(mc_load_new_loop_count.get());
    call_game_args(ctx, sceMcRead, static_cast<uint32_t>(mc_load_new_fd.get()), to, bytes);
    return ctx->v0() != 0;
  };
  // A failed step: the file is closed in the next pass and the read fails.
  auto fail = [&](const char* what, int32_t r) {
    reading = Reading{what, r};
    mc_load_new_num = -1;
    return Pass::kAgain;
  };
  // A step goes straight on only to a later one (0, 1, 5, 2, 3, 4), and 4 and the failed steps
  // end the pass: a pass makes fewer steps than there are.
  // bound: a fixed table's size (the 8 steps of the read)
  for (uint32_t step = 0; step < kReadSteps; ++step) {
    switch (mc_load_new_num.get()) {
      case 0: {
        call_game_args(ctx, sprintf, path, card_file::kPathFormat, card_file::kSaveFolderName,
                       card_file::kSaveFolderName);
        call_game_args(ctx, sceMcOpen, static_cast<uint32_t>(mcSlot_ID.get()), 0, path, 1);
        if (ctx->v0() != 0) return Pass::kAgain;
        const int32_t fd = sync_into(mc_load_new_fd.addr());
        if (fd == kMcNoEntry) return Pass::kNoFile;
        if (fd < 0) {
          reading = Reading{"the open", fd};
          return Pass::kFailed;
        }
        mc_load_new_num = 1;
        break;
      }
      case 1: {
        // The file's size first (a seek to its end), then back to its start.
        call_game_args(ctx, sceMcSeek, static_cast<uint32_t>(mc_load_new_fd.get()), 0, 2);
        if (ctx->v0() != 0) return Pass::kAgain;
        const int32_t size = sync_into(result);
        if (size < 0) return fail("the seek to its end", size);
        if (size == 0) {
          reading.empty = true;
          mc_load_new_num = -2;
          return Pass::kAgain;
        }
        if (size != static_cast<int32_t>(card_file::kBytes)) return fail("its size in bytes, not the image's 536864", size);
        mc_load_new_num = 5;
        break;
      }
      case 5: {
        call_game_args(ctx, sceMcSeek, static_cast<uint32_t>(mc_load_new_fd.get()), 0, 0);
        if (ctx->v0() != 0) return Pass::kAgain;
        const int32_t r = sync_into(result);
        if (r < 0) return fail("the seek to its start", r);
        mc_load_new_loop_count = 0;
        mc_load_new_loop_count_max = card_file::kFullChunks;
        mc_load_new_end_size = static_cast<int32_t>(card_file::kLastChunkBytes);
        mc_load_new_num = 2;
        break;
      }
      case 2:
        // The count climbs from 0, and a count at or past the image's full chunks fails.
        // bound: a fixed table's size (the image's full chunks)
        while (mc_load_new_loop_count.get() != mc_load_new_loop_count_max.get()) {
          if (static_cast<uint32_t>(mc_load_new_loop_count.get()) >= card_file::kFullChunks)
            return fail("a read past the image", 0);
          if (read_piece(card_file::kChunkBytes)) return Pass::kAgain;
          const int32_t r = sync_into(result);
          if (r != static_cast<int32_t>(card_file::kChunkBytes)) return fail("a read", r);
          mc_load_new_loop_count = mc_load_new_loop_count.get() + 1;
        }
        mc_load_new_num = 3;
        break;
      case 3: {
        if (mc_load_new_loop_count.get() != static_cast<int32_t>(card_file::kFullChunks) ||
            mc_load_new_end_size.get() != static_cast<int32_t>(card_file::kLastChunkBytes))
          return fail("a read past the image", 0);
        if (read_piece(static_cast<uint32_t>(mc_load_new_end_size.get()))) return Pass::kAgain;
        const int32_t r = sync_into(result);
        if (r != mc_load_new_end_size.get()) return fail("the last read", r);
        mc_load_new_num = 4;
        break;
      }
      case 4: {
        call_game_args(ctx, sceMcClose, static_cast<uint32_t>(mc_load_new_fd.get()));
        if (ctx->v0() != 0) return Pass::kAgain;
        const int32_t r = sync_into(result);
        if (r < 0) {
          reading = Reading{"the close", r};
          return Pass::kFailed;
        }
        mc_load_new_num = 0;
        // The file as the card holds it, before the check mends a damaged block: what a
        // later save expects to find there.
        memcard::remember_card_file();
        call_game_args(ctx, mc_make_checksum, 0);
        return Pass::kDone;
      }
      case -1:
      case -2: {
        // -2: an empty file, which holds no save, is no data file.
        const bool empty = mc_load_new_num.get() == -2;
        call_game_args(ctx, sceMcClose, static_cast<uint32_t>(mc_load_new_fd.get()));
        if (ctx->v0() != 0) return Pass::kAgain;
        sync_into(result);
        return empty ? Pass::kNoFile : Pass::kFailed;
      }
      default:
        reading = Reading{"an unknown step", mc_load_new_num.get()};
        return Pass::kFailed;
    }
  }
  return Pass::kAgain;
}

}  // namespace

// Reads the whole data file of the save folder on card mcSlot_ID into the work area and
// checks it. v0 = 0 when it was read whole and closed; 1 when the card has no data file (or
// an empty one); 2 when a data file is there but could not be read whole: the host refused
// it, a card request failed, or it is not the size of the image. A file that cannot be read
// is not "no data file": a save over it would put the defaults in place of its slots. Without
// a work area nothing is read and v0 = 2. Only a whole read leaves the work area filled
// (memcard::work_area_filled): after any other outcome no save writes it.
void mc_load_new(Ctx* ctx) {
  mc_load_new_fd = 0;
  mc_load_new_num = 0;
  if (!memcard::work_area_held()) {
    if (memcard::first_time(Guard::kNoWorkArea))
      log_printf("mc_load_new: no work area holds the data file image (%08X); nothing read", mc_data_buff.get());
    memcard::set_work_area_filled(false);
    ctx->set_v0(2);
    return;
  }
  GuestStackFrame frame(ctx, kPathBytes + 16);
  const GuestAddr path = frame.at(0);
  const GuestAddr result = frame.at(kPathBytes);
  Pass pass;
  Reading reading;
  // The read is loading work that what the frame's walks spent before it must not cut (its
  // path would not be built): it has a share as at the frame's start. The passes wait a frame
  // each for the card; each pass's work is of fixed size (the card calls and their syncs, the
  // path built) and runs whole whatever the share gives, taking what it costs as a save's step
  // does, and the card ends the read.
  WorkShareAsAtFrameStart share;
  // This runtime's card takes every call at once and answers it at the next sceMcSync
  // (runtime/core/memcard.cpp), so no step is refused: a read is one pass of its six steps, two
  // where a step fails or the file is empty (the close follows). A whole read made 148 guest
  // accesses, a failed one 111, below every judge's floor (8,192 accesses a stretch, 32,768 a
  // call); the call sweep's doubles, refusing at will, made at most 3,560 in a call over CI's
  // 300 seeds and their hunt.
  for (;;) {
    (void)work_take(memcard::kCardStepUnits, "mc_load_new");
    if ((pass = load_pass(ctx, path, result, reading)) != Pass::kAgain) break;
    call_game_args(ctx, sceGsSyncV, 0);
  }
  mc_load_new_num = 0;
  if (pass == Pass::kFailed)
    log_printf("mc_load_new: the data file on card %d cannot be read whole (%s: %d); it is not taken",
               mcSlot_ID.get(), reading.failure ? reading.failure : "a step", reading.result);
  if (pass == Pass::kNoFile && reading.empty)
    log_printf("mc_load_new: the data file on card %d is empty; taken as no data file", mcSlot_ID.get());
  memcard::set_work_area_filled(pass == Pass::kDone);
  ctx->set_v0(pass == Pass::kDone ? 0 : pass == Pass::kNoFile ? 1 : 2);
}

// Loads slot mcFile_ID of the image into the running game: the current scene and characters
// are taken down, the game starts afresh with the card's options and the slot's state, and
// play waits behind a fade.
void mc_load_set(Ctx* ctx) {
  if (!memcard::work_area_or_say("mc_load_set", "nothing loaded")) return;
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
