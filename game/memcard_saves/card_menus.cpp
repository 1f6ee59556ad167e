// The memory-card menus: MemorycardUpdate runs one step of the load or save menu that the
// scene script chose (mcAccess_ID), the step being mcMain_ID and the multi-frame card work
// counted in mc_menuid or AA_Phase_Step. Each step reports to the script through mcErr_ID and
// event flags; the script answers by writing the menu words. Menus 3 and 4 also watch for the
// card being pulled or swapped and remember the cursor per card port.
#include "game/memcard_saves/card_menus.h"

#include <cstdint>
#include <span>

#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "game/main/life_cycle.h"
#include "game/main/main_loop.h"
#include "game/memcard_saves/card_image.h"
#include "game/memcard_saves/guards.h"
#include "game/memcard_saves/memcard_saves.h"
#include "game/memcard_saves/save_record.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using memcard::Guard;
namespace cm = card_menu;

constexpr int32_t kEventLoaded = 153;
constexpr int32_t kEventPortOne = 15;
constexpr int32_t kEventClearSave = 169;
constexpr int32_t kFadeType = 4;
constexpr float kFadeSeconds = 10.0f;
constexpr GuestAddr kQueryFormat = 0x01935160;  // debug line with the card query's result
constexpr uint32_t kUidMask = 0xFFFFFFF0u, kLastSlotMask = 15;

template <typename... Words>
int32_t call(Ctx* ctx, GuestFn fn, Words... words) {
  if constexpr (sizeof...(Words) == 0)
    call_game(ctx, fn);
  else
    call_game_args(ctx, fn, words...);
  return ctx->v0_s32();
}
int32_t card_check(Ctx* ctx) { return call(ctx, mc_check); }
void play(Ctx* ctx, int32_t n) { call_game_args(ctx, SSPlaySE, cm::kSoundBank, n, 1); }
void stop(Ctx* ctx, int32_t n) { call_game_args(ctx, SSStopSE, cm::kSoundBank, n, 1); }
void register_event(Ctx* ctx, int32_t n) { call_game_args(ctx, ssTrigRegisterEvent, n, 1, 0); }

int32_t decrement(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) - 1u); }
void fail(int32_t code, int32_t step) {
  mcErr_ID = code;
  mcMain_ID = step;
}
uint32_t system_tag() { return mem_read32(mc_header.get() + system_block::kTag); }
uint32_t file_word() { return mem_read32(mc_header.get() + system_block::kFileWord); }
// mc_load_new's results: read and checked, no data file on the card, a data file that cannot
// be read (or no work area to read it into).
constexpr int32_t kRead = 0, kNoFile = 1, kUnreadable = 2;
// The failure messages: the load menus' "reading failed", the save menus' "the save failed".
constexpr int32_t kLoadFailed = 4, kSaveFailed = 14, kWatchSaveFailed = 9;

// True while the work area is held; otherwise the menu says `code` and goes to `step`.
bool area_or_fail(const char* what, int32_t code, int32_t step) {
  if (memcard::work_area_or_say("MemorycardUpdate", what)) return true;
  fail(code, step);
  return false;
}

// True while the work area holds the card's data file or the defaults of a card without one,
// the only images a save may write; otherwise the save writes nothing, is said in the log and
// the menu says `code` and goes to `step`.
bool filled_or_fail(int32_t code, int32_t step) {
  if (memcard::work_area_filled()) return true;
  if (memcard::first_time(Guard::kUnfilledSave))
    log_printf("MemorycardUpdate: the work area holds no data file read from the card (alloc_flag %d, %08X); "
               "nothing is written and the save fails",
               alloc_flag.get(), mc_data_buff.get());
  fail(code, step);
  return false;
}

// A card query result that says a new card or no card; a refused query (below -80) and the
// same card (0 or more) say the card stayed.
bool card_changed(int32_t r) { return r >= -80 && r <= -1; }

// A jump-table step: the table word names the block of this function that handles the
// value; a word that names none of them is a guest address and runs as one (a word that names
// no code runs nothing, said once).
struct Block {
  GuestAddr at;
  void (*run)(Ctx*);
};
void run_table(Ctx* ctx, GuestAddr table, uint32_t bound, int32_t index, std::span<const Block> blocks) {
  if (static_cast<uint32_t>(index) >= bound) return;
  const GuestAddr word = mem_read32(table + 4u * static_cast<uint32_t>(index));
  for (const Block& b : blocks) {
    if (b.at == word) return b.run(ctx);
  }
  call_guest_from_data(ctx, word, "MemorycardUpdate");
}

// The periodic card watch: the check runs when the counter passes `after`.
void watch(Ctx* ctx, GuestFn check, int32_t after) {
  const int32_t mode = static_cast<int32_t>(ctx->a0());
  fream_counter = static_cast<int32_t>(static_cast<uint32_t>(fream_counter.get()) + 1u);
  if (fream_counter.get() <= after) return;
  fream_counter = 0;
  if (call(ctx, check) != 0)
    fail(2, 0);
  else if (mode != 0)
    mcErr_ID = 0;
}

// ---- Menus 0 and 1: the load and save menus ----

void close_menu(Ctx* ctx) {
  mc_menuid = 0;
  call_game(ctx, mc_free);
}

// The first two sub-steps of both opens: the work area (code `taken`), then the card.
bool open_start(Ctx* ctx, int32_t taken) {
  switch (mc_menuid.get()) {
    case 0:
      call_game(ctx, mc_alloc);
      mcErr_ID = taken;
      mc_menuid = 1;
      return false;
    case 1:
      if (card_check(ctx) != 0) {
        fail(2, 0);
      } else {
        mcErr_ID = 1;
        mc_menuid = 2;
      }
      return false;
    default:
      return mc_menuid.get() == 2;
  }
}

void load_open(Ctx* ctx) {
  if (!open_start(ctx, 1)) return;
  if (call(ctx, mc_load_new) != 0) {
    fail(card_check(ctx) != 0 ? 2 : 4, 0);
  } else if (system_tag() != system_block::kWrittenTag) {
    fail(17, 0);
  } else {
    call_game_args(ctx, system_data_load_set, 0);
    fail(0, 2);
    fream_counter = cm::kWatchNow;
  }
}

void load_wait(Ctx* ctx) {
  call_game_args(ctx, mc_check_always, 1);
  mc_menuid = 0;
}

void start_fade(Ctx* ctx) {
  ctx->set_f(12, kFadeSeconds);
  call_game_args(ctx, tiFade_Start, kFadeType);
}

void load_fade(Ctx* ctx) {
  start_fade(ctx);
  mcMain_ID = 4;
}

void load_fade_wait(Ctx*) {
  if (FadeStartTicks.get() >= FadeEndTicks.get()) mcMain_ID = 5;
}

void load_slot(Ctx* ctx) {
  switch (mc_menuid.get()) {
    case 0:
      mc_menuid = 1;
      mcErr_ID = 14;
      break;
    case 1:
      call_game(ctx, mc_load_set);
      mc_menuid = 2;
      break;
    case 2:
      fail(15, -1);
      call_game(ctx, mc_free);
      register_event(ctx, kEventLoaded);
      break;
    default:
      break;
  }
}

// A card without a data file gets the defaults and a new file at the save. A data file that
// is there but cannot be read, or no work area, is the save's failure: the defaults must never
// be written over the saves of a file that could not be read.
void save_open(Ctx* ctx) {
  if (!open_start(ctx, 0)) return;
  if (!area_or_fail("the save menu fails", kSaveFailed, 0)) return;
  const int32_t s = call(ctx, mc_load_new);
  if (s == kUnreadable) {
    fail(card_check(ctx) != 0 ? 2 : kSaveFailed, 0);
  } else if (s != kRead) {
    if (card_check(ctx) != 0) return fail(2, 0);
    call_game(ctx, mc_save_init);
    fail(1, 2);
    fream_counter = cm::kWatchNow;
    mc_type = 1;
  } else if (system_tag() != system_block::kWrittenTag) {
    fail(17, 0);
  } else {
    call_game_args(ctx, system_data_load_set, 0);
    fail(0, 2);
    mc_type = 0;
    fream_counter = cm::kWatchNow;
  }
}

void save_wait_choice(Ctx* ctx) { call_game_args(ctx, mc_check_always, 1); }
void save_wait_answer(Ctx* ctx) { call_game_args(ctx, mc_check_always, 0); }

// save_count of the chosen slot in the work area; a slot number outside the file reads as
// an empty slot.
int32_t chosen_slot_count() {
  if (!memcard::work_area_held()) return 0;
  const int32_t slot = mcFile_ID.get();
  if (slot < 0 || slot >= static_cast<int32_t>(card_file::kSlotCount)) {
    if (memcard::first_time(Guard::kDecideSlot))
      log_printf("MemorycardUpdate: slot %d is no slot of the data file; taken as empty", slot);
    return 0;
  }
  return static_cast<int32_t>(mem_read32(mc_databuff.get(static_cast<uint32_t>(slot)) + save_record::kSaveCount));
}

void save_decide(Ctx* ctx) {
  if (!filled_or_fail(kSaveFailed, 0)) return;
  if (mc_type.get() == 0) {
    mc_menuid = 4;
    if (chosen_slot_count() != 0) {
      fail(10, 5);
      fream_counter = cm::kWatchNow;
    } else {
      mcMain_ID = 6;
    }
    return;
  }
  if (call(ctx, mc_formatcheck) == 0) {
    mc_menuid = 0;
    fail(6, 5);
    fream_counter = cm::kWatchNow;
    return;
  }
  const int32_t room = call(ctx, mc_free_area);
  if (room == 1) {
    fail(17, 0);
  } else if (room == 0) {
    mc_menuid = 2;
    fream_counter = cm::kWatchNow;
    fail(5, 5);
  }
}

void exec_format_begins(Ctx*) {
  mc_menuid = 1;
  mcErr_ID = 7;
}

// sceMcFormat of the port, then its sync: -1 when the request was refused, 0 while the
// format has not finished (it is issued again), 1 with `result` the card's answer.
int32_t format_card(Ctx* ctx, int32_t& result) {
  if (call(ctx, sceMcFormat, static_cast<uint32_t>(mcSlot_ID.get()), 0) < 0) return -1;
  GuestStackFrame frame(ctx, 16);
  mem_write32(frame.at(0), 0);
  if (call(ctx, sceMcSync, 0, 0, frame.at(0)) == 0) return 0;
  result = static_cast<int32_t>(mem_read32(frame.at(0)));
  return 1;
}

void exec_format(Ctx* ctx) {
  int32_t result = 0;
  const int32_t f = format_card(ctx, result);
  if (f < 0 || (f > 0 && result != 0)) return fail(8, 0);
  if (f > 0) mc_menuid = 2;
}

void exec_write_begins(Ctx* ctx, int32_t next) {
  play(ctx, cm::kAccessSound);
  mcErr_ID = 11;
  mc_menuid = next;
}

void exec_write_new(Ctx* ctx) {
  if (!filled_or_fail(kSaveFailed, 0)) {
    mc_menuid = 0;
    return stop(ctx, cm::kAccessSound);
  }
  call_game_args(ctx, system_data_load_set, 2);
  const int32_t r = call(ctx, mc_save_new, 0);
  if (r == 1) {
    mc_menuid = 0;
    fail(14, 0);
  } else if (r == 0) {
    fail(12, -1);
    call_game(ctx, mc_free);
  }
  stop(ctx, cm::kAccessSound);
}

void exec_overwrite(Ctx* ctx) {
  if (!filled_or_fail(kSaveFailed, 0)) return stop(ctx, cm::kAccessSound);
  call_game_args(ctx, system_data_load_set, 2);
  if (call(ctx, mc_save_normal, 0) != 0) {
    fail(14, 0);
  } else {
    fail(12, -1);
    call_game(ctx, mc_free);
  }
  stop(ctx, cm::kAccessSound);
}

constexpr Block kExecuteBlocks[] = {
    {0x018B653C, exec_format_begins},
    {0x018B654C, exec_format},
    {0x018B65A8, [](Ctx* c) { exec_write_begins(c, 3); }},
    {0x018B65CC, exec_write_new},
    {0x018B6634, [](Ctx* c) { exec_write_begins(c, 5); }},
    {0x018B6658, exec_overwrite},
};
void save_execute(Ctx* ctx) { run_table(ctx, cm::kExecuteTable, 6, mc_menuid.get(), kExecuteBlocks); }

constexpr Block kLoadBlocks[] = {
    {0x018B6108, close_menu}, {0x018B6118, load_open},      {0x018B6208, load_wait},
    {0x018B6218, load_fade},  {0x018B6234, load_fade_wait}, {0x018B6250, load_slot},
};
constexpr Block kSaveBlocks[] = {
    {0x018B62E8, close_menu},       {0x018B62F8, save_open},        {0x018B6404, save_wait_choice},
    {0x018B6414, save_decide},      {0x018B6504, save_wait_answer}, {0x018B6514, save_execute},
};

// ---- Menus 3 and 4: the load and save menus that watch the card ----

enum class Menu { kLoad, kSave };

// mcSlot_ID as an index of the per-port cursor words.
uint32_t port() { return static_cast<uint32_t>(mcSlot_ID.get()); }

void watch_close(Ctx* ctx, Menu m) {
  mc_menuid = 0;
  if (m == Menu::kSave) AA_Phase_Step = 0;
  if (AA_New_McAlloc_Mode.get() == 0 && alloc_flag.get() != 0) call_game(ctx, mc_free);
}

void watch_open(Ctx* ctx, Menu m) {
  if (alloc_flag.get() == 0) {
    if (AA_New_McAlloc_Mode.get() == 0) call_game(ctx, mc_alloc);
    mcErr_ID = 1;
    return;
  }
  const int32_t c = card_check(ctx);
  if (c == 0) {
    fail(0, 5);
  } else if (c == 1) {
    fail(2, 2);
    AA_count = 5;
    mc_cursor.set(port(), -1);
    if (m == Menu::kLoad) mc_uidwork.set(port(), 0);
  }
}

void watch_wait(Ctx* ctx, Menu m) {
  if (AA_count.get() >= 0) {
    AA_count = decrement(AA_count.get());
    return;
  }
  AA_count = 5;
  if (card_check(ctx) != 0) return;
  mcErr_ID = 0;
  mc_menuid = 1;
  mcMain_ID = 3;
  if (m == Menu::kLoad) AA_Phase_Step = 0;
}

void look_first(Ctx* ctx) {
  if (card_check(ctx) != 0) return fail(2, 3);
  AA_Phase_Step = 1;
}

// The first look: the format state, then whether the card is the one seen before.
void look_format(Ctx* ctx) {
  const int32_t f = call(ctx, mc_formatcheck2);
  if (card_changed(call(ctx, mc_check4))) return fail(2, 5);
  if (f == 1) {
    AA_UnFormatCk_1304 = 0;
  } else if (f == 0) {
    if (card_check(ctx) != 0) return fail(2, 3);
    AA_UnFormatCk_1304 = 1;
  } else {
    return;
  }
  AA_count = 3;
  AA_Phase_Step = 2;
}

void look_pause(Ctx*) {
  if (AA_count.get() >= 0)
    AA_count = decrement(AA_count.get());
  else
    AA_Phase_Step = 3;
}

// The second look: the same formatted card reads the file; a changed format state looks again.
void look_again(Ctx* ctx, Menu m) {
  const int32_t f = call(ctx, mc_formatcheck2);
  const int32_t r = call(ctx, mc_check4);
  if (m == Menu::kSave) call_game_args(ctx, printf, kQueryFormat, r);
  if (card_changed(r)) {
    fail(2, 5);
    if (m == Menu::kSave) return;
  }
  if (f == 1) {
    AA_Phase_Step = AA_UnFormatCk_1304.get() == 0 ? 4 : 1;
  } else if (f == 0) {
    if (card_check(ctx) != 0) return fail(2, 3);
    if (AA_UnFormatCk_1304.get() == 1)
      fail(3, 5);
    else
      AA_Phase_Step = 1;
  }
}

// Defaults in the work area for a card without a usable file.
void defaults(Ctx* ctx, int32_t type) {
  call_game(ctx, mc_save_init);
  mcFile_ID = 0;
  mc_type = type;
}

// The slot the cursor starts on after a read: the port's remembered slot when the file is
// the one it was taken from, else the file's last slot. False when menu 3 finds no save.
bool choose_cursor(Ctx* ctx, Menu m) {
  const uint32_t p = port();
  if (m == Menu::kLoad) {
    bool any = false;
    for (uint32_t k = 0; k < card_file::kSlotCount; ++k) any = call(ctx, mc_Getinfo_count, k) != 0 || any;
    if (!any) {
      defaults(ctx, 0);
      fail(5, 5);
      return false;
    }
  }
  const uint32_t w = file_word();
  const int32_t cursor = mc_cursor.get(p);
  if (cursor == -1 || (w & kUidMask) != mc_uidwork.get(p)) {
    mcFile_ID = static_cast<int32_t>(w & kLastSlotMask);
    if (m == Menu::kLoad) mc_uidwork.set(p, 0);
  } else if (m == Menu::kSave || call(ctx, mc_Getinfo_count, static_cast<uint32_t>(cursor)) != 0) {
    mcFile_ID = cursor;
  } else {
    mcFile_ID = static_cast<int32_t>(w & kLastSlotMask);
  }
  if (mcFile_ID.get() < 0) mcFile_ID = 0;
  return true;
}

// The menu's failure message for a data file that cannot be read.
int32_t read_failed(Menu m) { return m == Menu::kLoad ? kLoadFailed : kWatchSaveFailed; }

void look_read(Ctx* ctx, Menu m) {
  call_game(ctx, mc_free);
  call_game(ctx, mc_alloc);
  if (!area_or_fail("the card is not read", read_failed(m), 5)) return;
  const int32_t s = call(ctx, mc_load_new);
  const int32_t r = call(ctx, mc_check4);
  if (m == Menu::kLoad) call_game_args(ctx, printf, kQueryFormat, r);
  if (card_changed(r)) return fail(2, 5);
  if (s == kUnreadable) {
    // The work area holds no file: the load menu's list is empty; the save menu watches the
    // card and reads it again before it lets a save write.
    if (card_check(ctx) != 0) return fail(2, m == Menu::kLoad ? 3 : 5);
    if (m == Menu::kLoad) return fail(kLoadFailed, 5);
    fail(kWatchSaveFailed, 3);
    AA_Phase_Step = 0;
  } else if (s == kNoFile) {
    if (card_check(ctx) != 0) return fail(2, m == Menu::kLoad ? 3 : 5);
    defaults(ctx, 1);
    if (m == Menu::kLoad) return fail(5, 5);
    AA_Phase_Step = 5;
    fream_counter = cm::kWatchNow;
  } else if (s == 0 && system_tag() != system_block::kWrittenTag) {
    defaults(ctx, 0);
    fail(m == Menu::kLoad ? 5 : 0, 5);
  } else if (s == 0) {
    call_game_args(ctx, system_data_load_set, 0);
    if (!choose_cursor(ctx, m)) return;
    mcErr_ID = 0;
    fream_counter = cm::kWatchNow;
    mc_type = 0;
    mcMain_ID = 5;
  }
}

void look_room(Ctx* ctx) {
  const int32_t a = call(ctx, mc_free_area);
  if (card_changed(call(ctx, mc_check4))) return fail(2, 5);
  if (a == 0) {
    mc_type = 1;
    mcFile_ID = 0;
    fream_counter = cm::kWatchNow;
    fail(0, 5);
  } else if (a == 1) {
    fail(8, 5);
  }
}

void load_watch(Ctx* ctx) {
  switch (AA_Phase_Step.get()) {
    case 4: return look_read(ctx, Menu::kLoad);
    case 3: return look_again(ctx, Menu::kLoad);
    case 2: return look_pause(ctx);
    case 1: return look_format(ctx);
    case 0: return look_first(ctx);
    default: return;
  }
}

constexpr Block kWatchStepBlocks[] = {
    {0x018B7028,
     [](Ctx* c) {
       AA_Phase_Step = 0;
       look_first(c);
     }},
    {0x018B7054, look_format},
    {0x018B70FC, look_pause},
    {0x018B7120, [](Ctx* c) { look_again(c, Menu::kSave); }},
    {0x018B71F0, [](Ctx* c) { look_read(c, Menu::kSave); }},
    {0x018B7378, look_room},
};
void save_watch(Ctx* ctx) { run_table(ctx, cm::kWatchStepTable, 6, AA_Phase_Step.get(), kWatchStepBlocks); }

void watch_choice(Ctx* ctx) {
  call_game_args(ctx, mc_check_always2, 0);
  AA_Phase_Step = 0;
}

// Event flag 15 and LOAD_SLOT_NUM say which port the last load or save went through.
void mark_port(Ctx* ctx) {
  const bool one = mcSlot_ID.get() != 0;
  call_game_args(ctx, one ? ssTrigRegisterEvent : ssTrigRemoveEvent, kEventPortOne, 1, 0);
  LOAD_SLOT_NUM = one ? 1 : 0;
}

void check_slot(Ctx* ctx) {
  if (AA_Phase_Step.get() == 0) {
    if (card_check(ctx) != 0) return fail(2, 3);
    AA_Phase_Step = 1;
    return play(ctx, cm::kAccessSound);
  }
  if (AA_Phase_Step.get() != 1) return;
  const int32_t s = call(ctx, mc_load_new);
  bool found = false;
  if (s == kUnreadable) {
    if (card_check(ctx) != 0)
      fail(2, 3);
    else
      fail(kLoadFailed, 7);
  } else if (s == 0 && system_tag() != system_block::kWrittenTag) {
    fail(6, 7);
    mc_type = 0;
  } else if (s == 0) {
    found = call(ctx, mc_Getinfo_count, static_cast<uint32_t>(mcFile_ID.get())) != 0;
    if (found) mc_type = 0;
    fail(found ? 0 : 6, 7);
  } else if (s == 1) {
    if (card_check(ctx) != 0) {
      fail(2, 3);
    } else {
      fail(6, 7);
      mc_type = 1;
    }
  } else {
    return;
  }
  stop(ctx, cm::kAccessSound);
  if (found) play(ctx, cm::kDoneSound);
}

void watch_fade(Ctx* ctx) {
  start_fade(ctx);
  mcMain_ID = 9;
}

void watch_fade_wait(Ctx*) {
  if (FadeStartTicks.get() < FadeEndTicks.get()) return;
  AA_Phase_Step = 0;
  mcMain_ID = 10;
}

void watch_load(Ctx* ctx) {
  switch (AA_Phase_Step.get()) {
    case 0:
      AA_Phase_Step = 1;
      break;
    case 1:
      call_game_args(ctx, system_data_load_set, 1);
      call_game(ctx, mc_load_set);
      AA_Phase_Step = 2;
      break;
    case 2:
      mc_cursor.set(port(), mcFile_ID.get());
      mc_uidwork.set(port(), file_word() & kUidMask);
      call_game(ctx, mc_free);
      mcMain_ID = 0;
      mark_port(ctx);
      call_game(ctx, SceneSELoad);
      register_event(ctx, kEventLoaded);
      break;
    default:
      break;
  }
}

void watch_format(Ctx* ctx) {
  if (AA_Phase_Step.get() == 0) {
    if (card_check(ctx) == 0) {
      AA_Phase_Step = 1;
    } else {
      AA_Phase_Step = 0;
      fail(2, 5);
    }
    return;
  }
  if (AA_Phase_Step.get() != 1) return;
  int32_t result = 0;
  if (format_card(ctx, result) <= 0) return;
  AA_Phase_Step = 0;
  if (result != 0) return fail(4, 5);
  mc_cursor.set(port(), 0);
  mc_uidwork.set(port(), 0);
  defaults(ctx, 1);
  fail(0, 5);
}

// A failed save leaves nothing of itself for a later save to write (the work area is marked
// unfilled): the card's file is read into the area again at once, so that the slot list
// shows what the card holds and the next save goes over that. The message, the step and the
// cursor stay. A read that fails leaves the area unfilled, and the next save sends the menu
// back to the card watch.
void read_again_after_failure(Ctx* ctx) {
  if (!memcard::work_area_held()) return;
  const int32_t s = call(ctx, mc_load_new);
  if (s == kRead) {
    if (system_tag() != system_block::kWrittenTag) call_game(ctx, mc_save_init);
    mc_type = 0;
  } else if (s == kNoFile) {
    call_game(ctx, mc_save_init);
    mc_type = 1;
  }
}

void watch_save(Ctx* ctx) {
  if (AA_Phase_Step.get() == 0) {
    if (card_check(ctx) != 0) {
      AA_Phase_Step = 0;
      return fail(2, 5);
    }
    AA_Phase_Step = 1;
    return play(ctx, cm::kAccessSound);
  }
  if (AA_Phase_Step.get() != 1) return;
  // Only the card's file, or the defaults of a card seen without one, go on the card: any
  // other work area (the read was refused or never made) sends the menu back to the card
  // watch, which reads the file again.
  if (!filled_or_fail(kWatchSaveFailed, 3)) {
    AA_Phase_Step = 0;
    return stop(ctx, cm::kAccessSound);
  }
  mark_port(ctx);
  mc_cursor.set(port(), mcFile_ID.get());
  mc_uidwork.set(port(), 0);
  const uint32_t mode = call(ctx, ssTrigCheckEvent, kEventClearSave, 1, 0) != 0 ? 1 : 0;
  int32_t r = 1;
  if (mc_type.get() == 1) {
    call_game(ctx, mc_free);
    call_game(ctx, mc_alloc);
    if (memcard::work_area_or_say("MemorycardUpdate", "the new save is not written")) {
      call_game_args(ctx, system_data_load_set, 2);
      r = call(ctx, mc_save_new, mode);
    }
  } else if (memcard::work_area_or_say("MemorycardUpdate", "the save is not written")) {
    call_game_args(ctx, system_data_load_set, 2);
    r = call(ctx, mc_save_normal, mode);
  }
  if (r == 1) {
    fail(9, 5);
    read_again_after_failure(ctx);
    stop(ctx, cm::kAccessSound);
  } else if (r == 0) {
    // The work area holds the file just written: the card's data from now on, so the next
    // save of this visit overwrites it.
    mc_type = 0;
    fail(0, 5);
    stop(ctx, cm::kAccessSound);
    play(ctx, cm::kDoneSound);
  }
}

constexpr Block kWatchLoadBlocks[] = {
    {0x018B66D4, [](Ctx* c) { watch_close(c, Menu::kLoad); }},
    {0x018B66FC, [](Ctx* c) { watch_open(c, Menu::kLoad); }},
    {0x018B67A4, [](Ctx* c) { watch_wait(c, Menu::kLoad); }},
    {0x018B67E8, load_watch},
    {0x018B6C04, watch_choice},
    {0x018B6C14, check_slot},
    {0x018B6DC0, watch_choice},
    {0x018B6DD0, watch_fade},
    {0x018B6DEC, watch_fade_wait},
    {0x018B6E0C, watch_load},
};
constexpr Block kWatchSaveBlocks[] = {
    {0x018B6F1C, [](Ctx* c) { watch_close(c, Menu::kSave); }},
    {0x018B6F48, [](Ctx* c) { watch_open(c, Menu::kSave); }},
    {0x018B6FC0, [](Ctx* c) { watch_wait(c, Menu::kSave); }},
    {0x018B7000, save_watch},
    {0x018B7400, watch_choice},
    {0x018B7410, watch_format},
    {0x018B74F4, watch_save},
    {0x018B783C, watch_choice},
};

// Menus 3 and 4 keep a cursor per card port: a port other than 0 or 1 is no card, and only
// the close step runs.
void run_watch_menu(Ctx* ctx, GuestAddr table, uint32_t bound, std::span<const Block> blocks) {
  const int32_t p = mcSlot_ID.get();
  if ((p != 0 && p != 1) && mcMain_ID.get() != 0) {
    if (memcard::first_time(Guard::kMenuPort))
      log_printf("MemorycardUpdate: card port %d is no port; taken as no card", p);
    if (static_cast<uint32_t>(mcMain_ID.get()) < bound) mcErr_ID = 2;
    return;
  }
  run_table(ctx, table, bound, mcMain_ID.get(), blocks);
}

}  // namespace

// One step of the memory-card menu chosen by mcAccess_ID. The card work waits whole frames
// inside the call; the game's frame timer is put back so that those frames do not count.
void MemorycardUpdate(Ctx* ctx) {
  const int32_t timer = ga_main_timer.get();
  switch (mcAccess_ID.get()) {
    case 4:
      run_watch_menu(ctx, cm::kWatchSaveTable, 10, kWatchSaveBlocks);
      break;
    case 3:
      run_watch_menu(ctx, cm::kWatchLoadTable, 12, kWatchLoadBlocks);
      break;
    case 1:
      run_table(ctx, cm::kSaveTable, 8, mcMain_ID.get(), kSaveBlocks);
      break;
    case 0:
      run_table(ctx, cm::kLoadTable, 7, mcMain_ID.get(), kLoadBlocks);
      break;
    case -1:
      mc_menuid = 0;
      break;
    default:
      break;
  }
  ga_main_timer = timer;
}

// a0 = mode. Every 11th call checks the card with mc_check: no card gives code 2 and step 0;
// a card gives code 0 when the mode is non-zero.
void mc_check_always(Ctx* ctx) { watch(ctx, mc_check, 10); }

// The same every 3rd call, with mc_check2.
void mc_check_always2(Ctx* ctx) { watch(ctx, mc_check2, 2); }

}  // namespace gm3::game
