// The movie player's entry points: the one-time set-up, the script's prepare and request
// actions, the fade-option command, the per-frame hand-off and the start sequence that takes
// the console over for a movie and gives it back.
#include <cstdint>

#include "game/file_loading/bank_info.h"
#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/main/trigger_calls.h"
#include "game/movie/movie.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

constexpr uint32_t kEventMovieSkipped = 160;
constexpr uint32_t kEventNoMovieText = 197;
constexpr uint32_t kClutBlock = 0x3E00;
// A step of the waits for the loaders takes its own work from the frame's work share: the
// loaders' answers asked, the calls of the step and its countdown, 26 ns a step measured
// (bench/movie_walks_bench.cpp BM_MovieLoadWait: a million steps, 25 ms); the loaders' and the
// blank's own work is theirs.
constexpr uint64_t kPumpStepUnits = 28;

// DISPLAY register fields.
constexpr uint64_t kDisplayDxMask = 0xFFF;
constexpr uint32_t kDisplayDyShift = 12;
constexpr uint64_t kDisplayDyMask = 0x7FF;

void refuse_movie(Ctx* ctx) {
  mem_write32(movie_use_bank::entry(0) + movie_use_bank::kFirstRow, 0xFFFFFFFFu);
  call_game(ctx, SSSoundEnable);
}

// Compares the (upper-cased) argument text with a keyword of the game's data.
bool is_keyword(Ctx* ctx, GuestAddr text, GuestAddr keyword) {
  call_game_args(ctx, strcmp, text, keyword);
  return ctx->v0() == 0;
}

}  // namespace

bool movie_pump_step(Ctx* ctx, const char* routine) {
  if (!work_take(kPumpStepUnits, routine)) {
    log_printf("movie: the frame's work share is spent: %s waits no longer for the loaders", routine);
    return false;
  }
  call_game(ctx, FlProc);
  call_game(ctx, FileSoundServer);
  call_game_args(ctx, sceGsSyncV, 0);
  if (AA_WaitCount > 0) AA_WaitCount = AA_WaitCount - 1;
  return true;
}

void AA_MovieIOPInit(Ctx* ctx) {
  AA_isWithAudio = 1;
  call_game(ctx, sceSdRemoteInit);
  AA_videoDecStack = 0;
  AA_readBufData = 0;
  AA_MojiData = 0;
  call_game_args(ctx, AA_strFileInit, kStrFile);
  call_game_args(ctx, audioDecInit, kAudioDec, kAudioRingIopBytes);
}

// a0 = movie name, a1 = text-file name ("" for none), a2 = 1 when the pad may skip the movie.
// v0 = 1 when prepared, 0 when the text file cannot be opened.
void AA_OpenMovie(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  const GuestAddr text_name = ctx->a1();
  const int32_t skip_ok = static_cast<int32_t>(ctx->a2());
  call_game_args(ctx, tiVibrationOff, 0);
  AA_MvInWhite = 2;
  AA_MvOutWhite = 0;
  AA_MvFedeOut2Md = 0;
  AA_MovieStopOkFlag = skip_ok;
  AA_MvFedeOutCut = 0;
  call_game(ctx, FSMltLoadEndWaitAll);
  call_game_args(ctx, printf, kOpenMovieFormat, name, text_name, skip_ok);
  call_game_args(ctx, memset, kMoviFileName, 0, kMovieNameBytes);
  call_game_args(ctx, memset, kMoMiFileName, 0, kMovieNameBytes);
  call_game_args(ctx, strncpy, kMoviFileName, name, kMovieNameBytes - 1);
  call_game_args(ctx, strncpy, kMoMiFileName, text_name, kMovieNameBytes - 1);

  AA_MojiData = 0;
  if (mem_read8(kMoMiFileName) != 0) {
    if (AA_FileHandole != 0) {
      call_game_args(ctx, FlReqClose, AA_FileHandole.get());
      AA_FileHandole = 0;
    }
    call_game_args(ctx, FlReqOpen, kMovieTextFolder, kMoMiFileName);
    AA_FileHandole = ctx->v0();
    if (AA_FileHandole == 0) {
      AA_MojiData = 0;
      ctx->set_v0(0);
      return;
    }
    AA_MojiData = kMovieTextData;
    int32_t queued = -1;
    if (global_event(ctx, kEventNoMovieText, 0xFFFFFFFFu) == 0) {
      call_game_args(ctx, FlReqRead, AA_FileHandole.get(), kMovieTextData, -1, -1);
      queued = static_cast<int32_t>(ctx->v0());
    }
    if (queued < 0) {
      AA_MojiData = 0;
      call_game_args(ctx, FlReqClose, AA_FileHandole.get());
      AA_FileHandole = 0;
    }
  }
  AA_MvFedeOutCut = 0;
  ctx->set_v0(1);
}

void AA_PlayMovieReady(Ctx* ctx) {
  MoviePlayCheck = 1;
  AA_MovieRedyFlag = 1;
  ctx->set_v0(0);
}

// a0 = argument count, a1 = the argument texts: [cut] [fade-in] [fade-out colour] [hold].
void aaXcmd_MovieFedeOutCancel(Ctx* ctx) {
  const int32_t argc = static_cast<int32_t>(ctx->a0());
  const GuestAddr argv = ctx->a1();
  AA_MvInWhite = 0;
  AA_MvOutWhite = 0;
  AA_MvFedeOut2Md = 0;
  AA_MvFedeOutCut = 0;
  if (argc == 0) {
    AA_MvFedeOutCut = 1;
    ctx->set_v0(1);
    return;
  }
  auto argument = [&](uint32_t k) {
    const GuestAddr text = mem_read32(argv + 4 * k);
    call_game_args(ctx, aa_to_big, text);
    return text;
  };
  GuestAddr text = argument(0);
  if (is_keyword(ctx, text, kFadeKeywordCut)) AA_MvFedeOutCut = 1;
  if (argc >= 2) {
    text = argument(1);
    if (is_keyword(ctx, text, kFadeKeywordWhite))
      AA_MvInWhite = 1;
    else if (is_keyword(ctx, text, kFadeKeywordBlack))
      AA_MvInWhite = 2;
    else if (is_keyword(ctx, text, kFadeKeywordNone))
      AA_MvInWhite = 0;
  }
  if (argc >= 3) {
    text = argument(2);
    if (is_keyword(ctx, text, kFadeKeywordWhite)) AA_MvOutWhite = 1;
  }
  if (argc >= 4) {
    text = argument(3);
    if (is_keyword(ctx, text, kFadeKeywordHold)) AA_MvFedeOut2Md = 1;
  }
  ctx->set_v0(1);
}

void AA_MovieProc(Ctx* ctx) {
  if (AA_MovieRedyFlag == 0) return;
  AA_MovieRedyFlag = 0;
  call_game(ctx, PlayMovie);
}

void AA_StartMovie(Ctx* ctx) {
  using namespace movie_use_bank;
  set_global_event(ctx, kEventMovieSkipped, false);
  AA_WaitCount = 2;
  call_game_args(ctx, AA_GS_SetClut, kClutBlock);

  // The text file's read must be complete before its memory is used (the wait also ends for a
  // handle that no slot holds any longer). A read that ended without its file leaves the movie
  // without text.
  if (AA_MojiData != 0 && AA_FileHandole != 0) {
    // The loader ends a read that outlasts the longest a request takes, and so does the wait.
    for (uint32_t polls = 0;; ++polls) {
      call_game_args(ctx, FlIsExecute, AA_FileHandole.get());
      if (ctx->v0() != 1) break;
      if (polls > kRequestWaitPolls) {
        end_request_failed(AA_FileHandole.get(), "the movie's start waited the longest a request takes");
        break;
      }
      if (!movie_pump_step(ctx, "AA_StartMovie")) break;
    }
    if (request_failed(request_slot_of(AA_FileHandole.get()))) {
      log_printf("movie: the text file %s did not load; the movie plays without text",
                 guest_read_string(kMoMiFileName).c_str());
      AA_MojiData = 0;
    }
    call_game_args(ctx, FlReqClose, AA_FileHandole.get());
    AA_FileHandole = 0;
  }
  for (;;) {
    call_game(ctx, IsFSLoading);
    if (ctx->v0() == 0) {
      call_game(ctx, IsMltLoading);
      if (ctx->v0() == 0) break;
    }
    if (!movie_pump_step(ctx, "AA_StartMovie")) break;
  }
  call_game(ctx, SSSoundDisable);

  // The memory the movie borrows.
  if (static_cast<int32_t>(mem_read32(entry(0) + kFirstRow)) == -1) {
    call_game(ctx, AA_AutoBank_Seelect);
    bool chosen = true;
    for (uint32_t i = 0; i < kEntries; ++i) {
      const int32_t row = static_cast<int32_t>(mem_read32(entry(i) + kFirstRow));
      if (row == -1) {
        chosen = false;
        continue;
      }
      if (row < 0 || row >= kBankInfoRowCount) {
        log_printf("movie: memory entry %u names bank row %d, outside the table", i, row);
        chosen = false;
        continue;
      }
      // An entry's variable that does not lie in the game's memory is not set.
      const GuestAddr variable = mem_read32(entry(i) + kVariable);
      if (game_record_present(variable)) mem_write32(variable, mem_read32(bank_info_row(row) + kBankDataAddress));
    }
    if (!chosen) {
      refuse_movie(ctx);
      return;
    }
  } else {
    call_game(ctx, AA_MovieWorkCheck);
    bool usable = ctx->v0() == 0;
    if (usable) {
      call_game(ctx, AA_MovieWorkClean);
      usable = ctx->v0() == 0;
    }
    if (!usable) {
      refuse_movie(ctx);
      return;
    }
  }

  call_game_args(ctx, sceGsSyncV, 0);
  if (AA_WaitCount > 0) AA_WaitCount = AA_WaitCount - 1;

  call_game(ctx, sceGsResetPath);
  call_game_args(ctx, sceDmaReset, 1);
  call_game_args(ctx, sceGsResetGraph, 1, 1, 2, 1);
  call_game_args(ctx, sceGsSetDefDBuff, kMovieDb, 0, 512, 448, 0, 0, 1);

  // The picture where the game's display was, its horizontal start moved to 636 + 5k.
  const uint64_t display = mem_read64(kGaDisp + 24);
  const int32_t dx = static_cast<int32_t>(display & kDisplayDxMask);
  const int32_t dy = static_cast<int32_t>((display >> kDisplayDyShift) & kDisplayDyMask);
  const int32_t moved_dx = (dx - 636) / 5 * 5 + 636;
  const uint64_t movie_display = (display & ~kDisplayDxMask) | (static_cast<uint64_t>(moved_dx) & kDisplayDxMask);
  mem_write64(kMovieDb + movie_db::kDisplay0, movie_display);
  mem_write64(kMovieDb + movie_db::kDisplay1, movie_display);
  AA_YOffset = (dy - 50) & 1;

  if (AA_MvInWhite == 1)
    call_game_args(ctx, AA_clearGsMem, 255, 255, 255, 512, 448);
  else
    call_game_args(ctx, AA_clearGsMem, 0, 0, 0, 512, 448);

  // The stream's path: a packed file by its plain name, else a disc path by the first letter.
  const char first = static_cast<char>(mem_read8(kMoviFileName));
  const GuestAddr format = (first == 'm' || first == 'M')   ? kMoviePathFormatM
                           : (first == 's' || first == 'S') ? kMoviePathFormatS
                                                            : kMoviePathFormatOther;
  uint32_t length = 0;
  for (; length < kMovieNameBytes - 1; ++length) {
    const uint8_t c = mem_read8(kMoviFileName + length);
    if (c == 0) break;
    mem_write8(kMovFiNameWk + length, c);
  }
  mem_write8(kMovFiNameWk + length, 0);
  call_game_args(ctx, FlFindPacked, kMovFiNameWk);
  if (static_cast<int32_t>(ctx->v0()) < 0) {
    call_game_args(ctx, AA_ToSmall, kMoviFileName);
    call_game_args(ctx, sprintf, kMovFiNameWk, format, kDeviceName, kMoviFileName);
  }

  call_game_args(ctx, AA_movie, kMovFiNameWk);
  call_game(ctx, Ass_StopIopDataTrans);
  call_game(ctx, SSSoundEnable);
  for (uint32_t i = 0; i < kEntries; ++i) mem_write32(entry(i) + kFirstRow, 0xFFFFFFFFu);
}

}  // namespace gm3::game
