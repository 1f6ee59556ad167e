// Writing the save to the card: filling the data file image for an ordinary or a game-clear
// save, creating the save folder with its icons, data file and icon.sys, or overwriting the
// data file of a save already on the card. Each routine runs to its end inside its call,
// waiting a frame whenever the card refuses a request.
#include <algorithm>

#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/main/life_cycle.h"
#include "game/main/main_loop.h"
#include "game/memcard_saves/card_image.h"
#include "game/memcard_saves/guards.h"
#include "game/memcard_saves/memcard_saves.h"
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

inline constexpr GuestGlobal<uint32_t> game_end_clear_buff{0x0193F040};
constexpr GuestAddr kTemplateFolder = 0x019352F8;
constexpr GuestAddr kTemplateName = 0x01935308;
constexpr GuestAddr kTemplateFailedFormat = 0x01935320;
constexpr uint32_t kTemplateBlock = save_record::kBytes + 2047;

// mc_save_new's state.
inline constexpr GuestGlobal<int32_t> mc_save_new_num{0x0193EF9C};
inline constexpr GuestGlobal<int32_t> mc_save_new_fd{0x0193EF94};
inline constexpr GuestGlobal<int32_t> mc_save_new_count{0x0193EF98};
inline constexpr GuestGlobal<int32_t> mc_save_new_size{0x0193EFA0};
inline constexpr GuestGlobal<uint32_t> mc_save_new_rwbuff{0x0193EFDC};
inline constexpr GuestGlobal<int32_t> mc_save_new_len{0x0193EFE0};
inline constexpr GuestGlobal<int32_t> mc_save_new_loop_count{0x0193EFD4};
inline constexpr GuestGlobal<int32_t> mc_save_new_loop_count_max{0x0193EFD8};
inline constexpr GuestGlobal<int32_t> mc_save_new_end_size{0x0193EFD0};
constexpr GuestAddr kIconPath = 0x0193EFF0;  // mc_save_new_icon_fname, 64 bytes
constexpr uint32_t kIconPathBytes = 64;
// mc_save_normal's state.
inline constexpr GuestGlobal<int32_t> mc_save_normal_num{0x0193EF90};
inline constexpr GuestGlobal<int32_t> mc_save_normal_fd{0x0193EF8C};
inline constexpr GuestGlobal<int32_t> mc_save_normal_loop_count{0x0193F034};
inline constexpr GuestGlobal<int32_t> mc_save_normal_loop_count_max{0x0193F038};
inline constexpr GuestGlobal<int32_t> mc_save_normal_end_size{0x0193F030};

// Texts and tables of the game's data.
constexpr GuestAddr kIconSysName = 0x019352C8;
constexpr GuestAddr kIconSysMagic = 0x01939B00;
constexpr GuestAddr kSaveTitle = 0x01939B10;       // 68 bytes
constexpr GuestAddr kIconDiscPrefix = 0x01939B60;  // 32 bytes
constexpr GuestAddr kIconNames = 0x01939B80;       // three text addresses
constexpr GuestAddr kBgColour = 0x019399F0;        // mc_bgcolor, 64 bytes
constexpr GuestAddr kLightDir = 0x01939A30;        // mc_lightdir, 48 bytes
constexpr GuestAddr kLightColour = 0x01939A60;     // mc_lightcol, 48 bytes
constexpr GuestAddr kAmbient = 0x01939A90;         // mc_ambient, 16 bytes
constexpr uint32_t kIconSysBytes = 964;
constexpr uint32_t kIconCount = 3;
constexpr uint32_t kModeCreate = 0x203;
constexpr uint32_t kModeWrite = 2;

// The routine's frame: the icon.sys record, copies of the names table, the disc prefix and the
// title, the data file's path and the outcome word of each sync.
constexpr uint32_t kRecordAt = 0, kNamesAt = 976, kPrefixAt = 992, kTitleAt = 1024, kPathAt = 1104,
                   kPathBytes = 128, kOutcomeAt = 1232, kFrameBytes = 1248;

uint32_t text_length(GuestAddr text, uint32_t max = 0xFFFF) { return libc::guest_text(text, max).length; }
void copy_bytes(GuestAddr dst, GuestAddr src, uint32_t n) { libc::guest_move("mc_save_new", dst, src, n); }

// How a step of a save ends.
enum class Step { kNext, kAgain, kFailed, kDone };

// A routine's globals for the data file's chunks: written so far, full chunks, last piece.
struct Chunks {
  const GuestGlobal<int32_t>& count;
  const GuestGlobal<int32_t>& max;
  const GuestGlobal<int32_t>& end;
};
constexpr Chunks kNewChunks{mc_save_new_loop_count, mc_save_new_loop_count_max, mc_save_new_end_size};
constexpr Chunks kNormalChunks{mc_save_normal_loop_count, mc_save_normal_loop_count_max, mc_save_normal_end_size};


struct Saver {
  Ctx* ctx;
  GuestStackFrame frame;
  uint32_t mode;

  Saver(Ctx* c, uint32_t m) : ctx(c), frame(c, kFrameBytes), mode(m) {}
  GuestAddr at(uint32_t offset) const { return frame.at(offset); }
  uint32_t port() const { return static_cast<uint32_t>(mcSlot_ID.get()); }

  // Makes a card call already set up in the argument registers: true when it was refused.
  bool refused() const { return ctx->v0() != 0; }
  int32_t sync(GuestAddr word) {
    call_game_args(ctx, sceMcSync, 0, 0, word);
    return static_cast<int32_t>(mem_read32(word));
  }
  int32_t outcome() { return sync(at(kOutcomeAt)); }

  // With the data file open: the image filled for writing, the chunk count started. A fill
  // that stored no save (mc_save_set's v0 non-zero) closes the file unwritten and fails.
  Step fill_image(const char* function, const Chunks& c, const GuestGlobal<int32_t>& step, int32_t next) {
    call_game_args(ctx, mc_save_set, mode);
    if (ctx->v0() != 0) {
      log_printf("%s: slot %d of the data file holds no new save; nothing is written and the save fails", function,
                 mcFile_ID.get());
      return close_and_fail(step);
    }
    c.count = 0;
    c.max = static_cast<int32_t>(card_file::kFullChunks);
    c.end = static_cast<int32_t>(card_file::kLastChunkBytes);
    step = next;
    return Step::kNext;
  }
  // The image is written only from a work area that is still held.
  Step no_image(const char* function, const GuestGlobal<int32_t>& step) {
    memcard::work_area_or_say(function, "nothing more is written and the save fails");
    return close_and_fail(step);
  }
  // The full chunks of the data file, each written at once after the one before.
  Step write_chunks(const char* function, const GuestGlobal<int32_t>& fd, const Chunks& c,
                    const GuestGlobal<int32_t>& step, int32_t next) {
    const auto& count = c.count;
    // bound: a fixed table's size (the data file's kFullChunks chunks: a count past them ends the writes)
    while (count.get() != c.max.get()) {
      if (!memcard::work_area_held() || static_cast<uint32_t>(count.get()) >= card_file::kFullChunks)
        return no_image(function, step);
      call_game_args(ctx, sceMcWrite, static_cast<uint32_t>(fd.get()),
                     mc_data_buff.get() + card_file::kChunkBytes * static_cast<uint32_t>(count.get()),
                     card_file::kChunkBytes);
      if (refused()) return Step::kAgain;
      if (outcome() < 0) return close_and_fail(step);
      count = count.get() + 1;
    }
    step = next;
    return Step::kNext;
  }
  Step write_last(const char* function, const GuestGlobal<int32_t>& fd, const Chunks& c,
                  const GuestGlobal<int32_t>& step, int32_t next) {
    if (!memcard::work_area_held() || c.count.get() != static_cast<int32_t>(card_file::kFullChunks) ||
        c.end.get() != static_cast<int32_t>(card_file::kLastChunkBytes))
      return no_image(function, step);
    call_game_args(ctx, sceMcWrite, static_cast<uint32_t>(fd.get()),
                   mc_data_buff.get() + card_file::kChunkBytes * static_cast<uint32_t>(c.count.get()),
                   static_cast<uint32_t>(c.end.get()));
    if (refused()) return Step::kAgain;
    if (outcome() < 0) return close_and_fail(step);
    step = next;
    return Step::kNext;
  }
  static Step close_and_fail(const GuestGlobal<int32_t>& step) {
    step = -1;
    return Step::kAgain;
  }
  Step close(const GuestGlobal<int32_t>& fd, const GuestGlobal<int32_t>& step, int32_t next) {
    call_game_args(ctx, sceMcClose, static_cast<uint32_t>(fd.get()));
    if (refused()) return Step::kAgain;
    if (outcome() < 0) return Step::kFailed;
    step = next;
    return next == 0 ? Step::kDone : Step::kNext;
  }
  // The close of a file whose save failed part way: what was written of it is dropped, so
  // that the card's file keeps what it held (never some chunks new and the rest old).
  Step close_after_failure(const GuestGlobal<int32_t>& fd) {
    memcard_drop_writes(static_cast<uint32_t>(fd.get()));
    call_game_args(ctx, sceMcClose, static_cast<uint32_t>(fd.get()));
    if (refused()) return Step::kAgain;
    outcome();
    return Step::kFailed;
  }
  // Opens `path` into the descriptor global fd.
  Step open(GuestAddr path, uint32_t open_mode, const GuestGlobal<int32_t>& fd) {
    call_game_args(ctx, sceMcOpen, port(), 0, path, open_mode);
    if (refused()) return Step::kAgain;
    return sync(fd.addr()) < 0 ? Step::kFailed : Step::kNext;
  }
  void data_file_path() {
    call_game_args(ctx, sprintf, at(kPathAt), card_file::kPathFormat, card_file::kSaveFolderName,
                   card_file::kSaveFolderName);
  }

  // Runs passes until a step ends the save; a pass that wants another waits one frame. A
  // failed save is said in the log with the step that failed. Each step's work is of fixed
  // size (a card call, a path built, the icon record cleared and filled, the image filled by
  // mc_save_set, which takes for itself) and runs whole whatever the share gives; it takes
  // what it costs, the dearest step's: about 1,000 guest accesses, the icon record's 964
  // bytes cleared and its texts copied (4 accesses a unit, with room for the card call's own).
  template <typename StepFn>
  uint32_t drive(const char* function, const GuestGlobal<int32_t>& step, StepFn run_step) {
    int32_t failed_at = -1;
    for (;;) {
      Step s;
      int32_t at;
      // The card takes every call at once here (runtime/core/memcard.cpp): a new save is four
      // passes of up to 23 steps, an overwrite one of five, a failed save a pass more. A whole new
      // save made 942 guest accesses besides the image's fill (mc_save_set's, which takes for
      // itself), below every judge's floor (8,192 accesses a stretch, 32,768 a call); the call
      // sweep's doubles made at most 7,424 in a call over CI's 300 seeds and their hunt.
      do {
        (void)work_take(memcard::kCardStepUnits, function);
        at = step.get();
        s = run_step();
        if (at != -1 && step.get() == -1) failed_at = at;
      } while (s == Step::kNext);
      if (s == Step::kDone) return 0;
      if (s == Step::kFailed) {
        log_printf("%s: the save failed at step %d of its card work", function, at == -1 ? failed_at : at);
        return 1;
      }
      call_game_args(ctx, sceGsSyncV, 0);
    }
  }
};

// After a good save the work area holds exactly the file written, the card's file from then
// on; after a failed one it may hold the failed attempt (mc_save_set fills it before the
// writes), which no later save may write: it is marked unfilled.
void after_save(uint32_t result) {
  if (result == 0)
    memcard::remember_card_file();
  else
    memcard::forget_failed_save();
}

void free_icon_buffer(Ctx* ctx) { call_game_args(ctx, _QelFree, kHeapJunc, mc_save_new_rwbuff.addr()); }

// The icon.sys record in the frame: the magic, the title and its length, the colours and
// lights, and the three icon names.
void build_icon_sys(Saver& s) {
  const GuestAddr r = s.at(kRecordAt);
  libc::guest_fill("mc_save_new", r, 0, kIconSysBytes);
  copy_bytes(r, kIconSysMagic, 4);
  const uint32_t title = text_length(s.at(kTitleAt), 68);
  copy_bytes(r + 192, s.at(kTitleAt), title);
  mem_write32(r + 12, 96);
  mem_write16(r + 6, static_cast<uint16_t>(title));
  copy_bytes(r + 16, kBgColour, 64);
  copy_bytes(r + 80, kLightDir, 48);
  copy_bytes(r + 128, kLightColour, 48);
  copy_bytes(r + 176, kAmbient, 16);
  for (uint32_t k = 0; k < kIconCount; ++k) {
    const GuestAddr name = mem_read32(s.at(kNamesAt) + 4 * k);
    copy_bytes(r + 260 + 64 * k, name, text_length(name, 64));
  }
}

bool path_too_long(const char* what, uint32_t length) {
  if (length < kIconPathBytes) return false;
  if (memcard::first_time(Guard::kPathTooLong))
    log_printf("mc_save_new: the path of %s would take %u bytes of its 64; the save fails", what, length + 1);
  return true;
}

// Copies the template slot from the disc into the chosen slot, or leaves the slot as it was
// when no whole template could be loaded. True when the slot holds the template.
bool store_clear_template(Ctx* ctx, GuestAddr slot) {
  call_game_args(ctx, _QelAlloc, kHeapSound, kTemplateBlock, 16);
  game_end_clear_buff = ctx->v0();
  int32_t loaded = -1;
  if (game_end_clear_buff.get() != 0) {
    call_game_args(ctx, FlLoad, kTemplateFolder, kTemplateName, game_end_clear_buff.get());
    loaded = ctx->v0_s32();
    if (loaded < 0) call_game_args(ctx, printf, kTemplateFailedFormat);
  }
  const bool whole = loaded >= static_cast<int32_t>(save_record::kBytes) && slot != 0;
  if (!whole) {
    if (slot != 0 && memcard::first_time(Guard::kNoTemplate))
      log_printf("mc_save_set: the game-clear template did not load whole (%d bytes); slot %d keeps what it held",
                 loaded, mcFile_ID.get());
  } else {
    // A save record's copy (67,088 bytes) is fixed work of the save, run whole: it takes what it
    // costs, so that the share sees it paid: a block's cost where both records lie in memory, and
    // each byte's through the slow paths where the template's buffer lies behind them (the
    // hardware's windows: at most their 64 KiB of it, a byte at a time).
    const GuestAddr from = game_end_clear_buff.get();
    const libc::GuestBytes d = libc::guest_bytes_at(slot, save_record::kBytes);
    const libc::GuestBytes s = libc::guest_bytes_at(from, save_record::kBytes);
    (void)libc::take_block_over(d.host != nullptr && s.host != nullptr, std::min(d.n, s.n), libc::kCopyBytesAUnit,
                                "mc_save_set");
    copy_bytes(slot, from, save_record::kBytes);
    mem_write32(slot + save_record::kSaveCount, 1);
    mem_write32(slot + save_record::kProgressTime, 0);
    call_game_args(ctx, McRegisterEvent, 157, 1);
  }
  call_game_args(ctx, _QelFree, kHeapSound, game_end_clear_buff.addr());
  return whole;
}

GuestAddr chosen_slot() {
  if (!memcard::work_area_held()) return 0;
  const int32_t k = mcFile_ID.get();
  if (k >= 0 && k < static_cast<int32_t>(card_file::kSlotCount)) {
    const GuestAddr slot = mc_databuff.get(static_cast<uint32_t>(k));
    return game_record_present(slot, save_record::kBytes) ? slot : 0;
  }
  if (memcard::first_time(Guard::kSaveSlot))
    log_printf("mc_save_set: slot %d is no slot of the data file; no slot is written", k);
  return 0;
}

}  // namespace

// a0 = event flag n: set in the chosen slot's saved event flags.
void McRegisterEvent(Ctx* ctx) {
  const int32_t n = ctx->s32(kA0);
  const GuestAddr slot = chosen_slot();
  // The saved flags are 257 bytes; a flag past them is none of the save's.
  constexpr int32_t kSavedEventFlagBytes = 257;
  if (slot == 0 || n < 0 || (n >> 3) >= kSavedEventFlagBytes) return;
  const GuestAddr at = slot + save_record::kGlobalEventFlag + static_cast<uint32_t>(n >> 3);
  mem_write8(at, static_cast<uint8_t>(mem_read8(at) | (1u << (n & 7))));
}

// a0 = mode (0 ordinary, otherwise the game-clear save): fills the image for writing. v0 = 0
// when the chosen slot took the save, 1 when no save was stored: no work area (nothing is
// done), a slot number outside 0 to 7 (the file word names 8 to 15) or a game-clear template
// that did not load. The callers then write nothing.
void mc_save_set(Ctx* ctx) {
  const uint32_t mode = ctx->a0();
  if (!memcard::work_area_or_say("mc_save_set", "no save stored")) {
    ctx->set_v0(1);
    return;
  }
  const GuestAddr b = mc_header.get();
  if (!game_record_present(b, system_block::kBytes)) {  // mc_header names no block: no save stored
    ctx->set_v0(1);
    return;
  }
  mem_write32(b + system_block::kTag, system_block::kWrittenTag);
  save_count = save_count.get() + 1;
  mem_write32(b + system_block::kFileWord,
              (mem_read32(b + system_block::kFileWord) & ~15u) | static_cast<uint32_t>(mcFile_ID.get()));
  if (mode != 0) {
    OMAKE_FLAG = OMAKE_FLAG.get() | 1;
    call_game_args(ctx, ssTrigRegisterEvent, 167, 1, 0);
  }
  memcard::store_options(ctx, b);
  mem_write32(b + system_block::kFileWord, (mem_read32(b + system_block::kFileWord) & 15u) | (AA_UidCount.get() << 8));
  const GuestAddr slot = chosen_slot();
  bool stored = slot != 0;
  if (mode == 0) {
    if (stored) call_game_args(ctx, data_save_set, slot);
  } else {
    stored = store_clear_template(ctx, slot);
  }
  call_game_args(ctx, mc_make_checksum, 1);
  call_game(ctx, ContinueBackupSet);
  ctx->set_v0(stored ? 0 : 1);
}

// a0 = mode for mc_save_set. Creates the save folder (when the card has none), copies the
// three icon files from the disc, writes the data file and icon.sys. v0 = 0 done, 1 failed.
void mc_save_new(Ctx* ctx) {
  if (!memcard::work_area_or_say("mc_save_new", "nothing is written and the save fails")) {
    mc_save_new_num = 0;
    after_save(1);
    ctx->set_v0(1);
    return;
  }
  Saver s(ctx, ctx->a0());
  mc_save_new_fd = 0;
  mc_save_new_num = 0;
  mc_save_new_count = 0;
  mc_save_new_size = 0;
  copy_bytes(s.at(kNamesAt), kIconNames, 4 * kIconCount);
  copy_bytes(s.at(kPrefixAt), kIconDiscPrefix, 32);
  copy_bytes(s.at(kTitleAt), kSaveTitle, 68);
  const auto& step = mc_save_new_num;
  const auto& fd = mc_save_new_fd;
  bool data_in_place = false;  // the data file was closed whole on the card
  uint32_t result = s.drive("mc_save_new", step, [&]() -> Step {
    const uint32_t len = static_cast<uint32_t>(mc_save_new_len.get());
    switch (step.get()) {
      case 0:
        call_game_args(ctx, sceMcChdir, s.port(), 0, card_file::kSaveFolderName, 0);
        if (s.refused()) return Step::kAgain;
        {
          const int32_t r = s.outcome();
          if (r == -4) step = 1;
          else if (r >= 0) step = 2;
          else return Step::kFailed;
        }
        return Step::kAgain;
      case 1:
        call_game_args(ctx, sceMcMkdir, s.port(), 0, card_file::kSaveFolderName);
        if (s.refused()) return Step::kAgain;
        if (s.outcome() < 0) return Step::kFailed;
        step = 2;
        return Step::kNext;
      case 2: {
        const uint32_t n = text_length(card_file::kSaveFolderName, kIconPathBytes);
        if (path_too_long("the save folder", n)) return Step::kFailed;
        copy_bytes(kIconPath, card_file::kSaveFolderName, n);
        mem_write8(kIconPath + n, 0);
        mc_save_new_len = static_cast<int32_t>(n);
        mc_save_new_count = 0;
        step = 5;
        return Step::kNext;
      }
      case 5: {
        const GuestAddr name = mem_read32(s.at(kNamesAt) + 4 * static_cast<uint32_t>(mc_save_new_count.get()));
        const uint32_t name_len = text_length(name, kIconPathBytes);
        if (path_too_long("an icon file", len + 1 + name_len)) return Step::kFailed;
        call_game_args(ctx, FlGetLen, s.at(kPrefixAt), name, 1);
        mc_save_new_size = ctx->v0_s32();
        call_game_args(ctx, _QelAlloc, kHeapJunc, static_cast<uint32_t>(mc_save_new_size.get()) + 2047u, 64);
        mc_save_new_rwbuff = ctx->v0();
        if (mc_save_new_size.get() < 0 || mc_save_new_rwbuff.get() == 0) {
          if (memcard::first_time(Guard::kIconMissing))
            log_printf("mc_save_new: icon file %d could not be sized or given a buffer; it is written empty",
                       mc_save_new_count.get());
          mc_save_new_size = 0;
        } else {
          call_game_args(ctx, FlLoad, s.at(kPrefixAt), name, mc_save_new_rwbuff.get());
        }
        mem_write8(kIconPath + len, '/');
        copy_bytes(kIconPath + len + 1, name, name_len);
        mem_write8(kIconPath + len + 1 + name_len, 0);
        step = 6;
        return Step::kNext;
      }
      case 6: {
        const Step opened = s.open(kIconPath, kModeCreate, fd);
        if (opened == Step::kAgain) return opened;
        if (opened == Step::kFailed) {
          free_icon_buffer(ctx);
          return Step::kFailed;
        }
        step = 7;
        return Step::kNext;
      }
      case 7:
        call_game_args(ctx, sceMcWrite, static_cast<uint32_t>(fd.get()), mc_save_new_rwbuff.get(),
                       static_cast<uint32_t>(mc_save_new_size.get()));
        if (s.refused()) return Step::kAgain;
        if (s.outcome() < 0) {
          free_icon_buffer(ctx);
          return Saver::close_and_fail(step);
        }
        step = 9;
        return Step::kNext;
      case 9:
        free_icon_buffer(ctx);
        call_game_args(ctx, sceMcClose, static_cast<uint32_t>(fd.get()));
        if (s.refused()) return Step::kAgain;
        if (s.outcome() < 0) return Step::kFailed;
        mc_save_new_count = mc_save_new_count.get() + 1;
        if (mc_save_new_count.get() < static_cast<int32_t>(kIconCount)) {
          mem_write8(kIconPath + len, 0);
          step = 5;
          return Step::kAgain;
        }
        step = 10;
        return Step::kNext;
      case 10: {
        s.data_file_path();
        const Step opened = s.open(s.at(kPathAt), kModeCreate, fd);
        if (opened != Step::kNext) return opened;
        // The save makes the card's data file: a file that holds bytes there now (another
        // program put it there since the card was read) is the card having changed, and it
        // is kept as it is.
        if (!memcard_file_holds(static_cast<uint32_t>(fd.get()), nullptr, 0)) {
          log_printf("mc_save_new: a data file is on the card that was not there when it was read; it is kept "
                     "and the save fails");
          return Saver::close_and_fail(step);
        }
        return s.fill_image("mc_save_new", kNewChunks, step, 11);
      }
      case 11:
        return s.write_chunks("mc_save_new", fd, kNewChunks, step, 12);
      case 12:
        return s.write_last("mc_save_new", fd, kNewChunks, step, 13);
      case 13: {
        const Step closed = s.close(fd, step, 20);
        data_in_place = closed == Step::kNext;
        return closed;
      }
      case 20: {
        const uint32_t n = text_length(card_file::kSaveFolderName, kIconPathBytes);
        const uint32_t tail = text_length(kIconSysName, kIconPathBytes);
        if (path_too_long("icon.sys", n + tail)) return Step::kFailed;
        copy_bytes(kIconPath, card_file::kSaveFolderName, n);
        copy_bytes(kIconPath + n, kIconSysName, tail);
        mem_write8(kIconPath + n + tail, 0);
        const Step opened = s.open(kIconPath, kModeCreate, fd);
        if (opened != Step::kNext) return opened;
        step = 21;
        return Step::kNext;
      }
      case 21:
        build_icon_sys(s);
        step = 22;
        return Step::kNext;
      case 22:
        call_game_args(ctx, sceMcWrite, static_cast<uint32_t>(fd.get()), s.at(kRecordAt), kIconSysBytes);
        if (s.refused()) return Step::kAgain;
        if (s.outcome() < 0) return Saver::close_and_fail(step);
        step = 23;
        return Step::kNext;
      case 23:
        call_game_args(ctx, sceMcClose, static_cast<uint32_t>(fd.get()));
        if (s.refused()) return Step::kAgain;
        return s.outcome() < 0 ? Step::kFailed : Step::kDone;
      case -1:
        return s.close_after_failure(fd);
      default:
        return Step::kFailed;
    }
  });
  mc_save_new_num = 0;
  // The save is the data file: once it is on the card whole, a description file that could
  // not be written after it does not make the save a failure (the game loads it as it is).
  if (result != 0 && data_in_place) {
    log_printf("mc_save_new: the data file is on the card whole but icon.sys could not be written; the save "
               "stands without its description");
    result = 0;
  }
  after_save(result);
  ctx->set_v0(result);
}

// a0 = mode for mc_save_set. Overwrites the data file of the save on the card; never
// creates one. v0 = 0 done, 1 failed.
void mc_save_normal(Ctx* ctx) {
  if (!memcard::work_area_or_say("mc_save_normal", "nothing is written and the save fails")) {
    mc_save_normal_num = 0;
    after_save(1);
    ctx->set_v0(1);
    return;
  }
  Saver s(ctx, ctx->a0());
  mc_save_normal_fd = 0;
  mc_save_normal_num = 0;
  const auto& step = mc_save_normal_num;
  const auto& fd = mc_save_normal_fd;
  const uint32_t result = s.drive("mc_save_normal", step, [&]() -> Step {
    switch (step.get()) {
      case 0: {
        mc_save_normal_fd = 0;
        s.data_file_path();
        const Step opened = s.open(s.at(kPathAt), kModeWrite, fd);
        if (opened != Step::kNext) return opened;
        step = 1;
        return Step::kNext;
      }
      case 1: {
        // The file must still be the one the work area was read from: a file another program
        // changed or put in its place since is kept, and the save fails.
        const uint8_t* read = memcard::card_file_as_read();
        if (read != nullptr && !memcard_file_holds(static_cast<uint32_t>(fd.get()), read, card_file::kBytes)) {
          log_printf("mc_save_normal: the data file on the card is not the one that was read; it is kept and the "
                     "save fails");
          return Saver::close_and_fail(step);
        }
        return s.fill_image("mc_save_normal", kNormalChunks, step, 2);
      }
      case 2:
        return s.write_chunks("mc_save_normal", fd, kNormalChunks, step, 3);
      case 3:
        return s.write_last("mc_save_normal", fd, kNormalChunks, step, 4);
      case 4:
        return s.close(fd, step, 0);
      case -1:
        return s.close_after_failure(fd);
      default:
        return Step::kFailed;
    }
  });
  mc_save_normal_num = 0;
  after_save(result);
  ctx->set_v0(result);
}

}  // namespace gm3::game
