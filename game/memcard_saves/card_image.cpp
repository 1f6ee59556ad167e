// The memory-card work area and the data file image in it: borrowing it from the sound
// heap, giving it its first contents, the nine checksums and their damage check, the slot
// summaries the menus read, and applying a loaded system block to the game.
#include "game/memcard_saves/card_image.h"

#include <cstdint>
#include <vector>

#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "game/main/life_cycle.h"
#include "game/main/trigger_calls.h"
#include "game/memcard_saves/guards.h"
#include "game/memcard_saves/memcard_saves.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using memcard::Guard;

// Whether the work area holds the card's data file or the defaults (memcard::work_area_filled).
bool g_filled = false;
// The card's data file as last read or written whole (memcard::card_file_as_read).
std::vector<uint8_t> g_card_file;

void unfill() {
  g_filled = false;
  g_card_file.clear();
}

// The image at mc_master, when all of it lies in the game's memory.
uint8_t* image() {
  const GuestAddr master = mc_master.get();
  uint8_t* p = game_record_present(master, card_file::kBytes) ? guest_fast_span(master, card_file::kBytes) : nullptr;
  if (p == nullptr && memcard::first_time(Guard::kImageOutside))
    log_printf("memory card: the data file image at %08X does not lie in guest memory; left alone", master);
  return p;
}

// Slot k's record, when mc_databuff names one inside the image.
GuestAddr slot_record(uint32_t k) {
  const GuestAddr master = mc_master.get();
  const GuestAddr slot = mc_databuff.get(k);
  const bool inside = game_record_present(master, card_file::kBytes) &&
                      slot - master >= card_file::kSlots &&
                      slot - master <= card_file::kBytes - save_record::kBytes;
  if (inside) return slot;
  if (memcard::first_time(Guard::kSlotOutside))
    log_printf("memory card: slot %u's pointer %08X lies outside the data file image at %08X; left alone", k, slot,
               master);
  return 0;
}

uint16_t fold(const uint8_t* p, uint32_t halfwords) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i < halfwords; ++i) sum ^= static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  return sum;
}
uint16_t system_sum(const uint8_t* img) { return fold(img + card_file::kSystem, card_file::kSystemSumHalfwords); }
uint16_t slot_sum(const uint8_t* img, uint32_t k) { return fold(img + card_file::slot(k), card_file::kSlotSumHalfwords); }
uint16_t stored(const uint8_t* img, uint32_t offset) { return static_cast<uint16_t>(img[offset] | (img[offset + 1] << 8)); }
void store(uint8_t* img, uint32_t offset, uint16_t sum) {
  img[offset] = static_cast<uint8_t>(sum);
  img[offset + 1] = static_cast<uint8_t>(sum >> 8);
}

void set_event(Ctx* ctx, uint32_t n, bool on) { set_global_event(ctx, n, on); }

// Event 168 and variables 78 and 79 follow the sound options.
void mirror_sound_options(Ctx* ctx) {
  set_event(ctx, 168, SOUND_STEREO_MONAURAL_BUFF.get() != 0);
  set_global_variable(ctx, 78, BGM_MASTER_VOLUME_BUFF.get());
  set_global_variable(ctx, 79, SE_MASTER_VOLUME_BUFF.get());
}

// One field of slot `slot`'s record, or `fallback` without a work area or a valid slot.
uint32_t slot_word(Ctx* ctx, uint32_t offset, uint32_t fallback) {
  const int32_t slot = ctx->s32(kA0);
  if (slot < 0 || slot >= static_cast<int32_t>(card_file::kSlotCount) || alloc_flag.get() == 0) return fallback;
  const GuestAddr record = slot_record(static_cast<uint32_t>(slot));
  return record != 0 ? mem_read32(record + offset) : fallback;
}

}  // namespace

// ---- The work area -----------------------------------------------------------------------

bool memcard::work_area_held() {
  return alloc_flag.get() != 0 && game_record_present(mc_data_buff.get(), card_file::kBytes);
}

bool memcard::work_area_or_say(const char* function, const char* outcome) {
  if (work_area_held()) return true;
  log_printf("%s: no work area holds the data file image (alloc_flag %d, %08X); %s", function, alloc_flag.get(),
             mc_data_buff.get(), outcome);
  return false;
}

bool memcard::work_area_filled() { return g_filled && work_area_held(); }
bool memcard::set_work_area_filled(bool filled) {
  const bool was = g_filled;
  g_filled = filled;
  if (!filled) g_card_file.clear();
  return was;
}

const uint8_t* memcard::card_file_as_read() {
  return g_filled && work_area_held() && g_card_file.size() == card_file::kBytes ? g_card_file.data() : nullptr;
}

void memcard::remember_card_file() {
  const uint8_t* p = work_area_held() ? guest_fast_span(mc_data_buff.get(), card_file::kBytes) : nullptr;
  if (p == nullptr) return unfill();
  g_card_file.assign(p, p + card_file::kBytes);
  g_filled = true;
}

void memcard::forget_failed_save() { unfill(); }

// Waits for every pending load, then borrows the work area from the sound heap and points
// the image pointers at it. While a work area is held the sound heap is still lent out, so a
// second allocation would fail and lose the first block: it is refused.
void mc_alloc(Ctx* ctx) {
  if (alloc_flag.get() != 0) {
    if (memcard::first_time(Guard::kAllocWhileHeld))
      log_printf("mc_alloc: the work area at %08X is held already; it is kept", mc_data_buff.get());
    ctx->set_v0(mc_data_buff.get());
    return;
  }
  call_game(ctx, FSMltLoadEndWaitAll);
  call_game(ctx, SdLoadSEEndWaitAll);
  call_game(ctx, SdLoadSQEndWaitAll);
  call_game_args(ctx, SdAlloc, card_file::kWorkAreaBytes, 16, kMcAllocName);
  // A block outside the game's memory is a failed allocation.
  const GuestAddr block = game_record_present(ctx->v0(), card_file::kWorkAreaBytes) ? ctx->v0() : 0;
  mc_data_buff = block;
  unfill();
  if (block == 0) {
    call_game_args(ctx, printf, kMcAllocFailedFormat);
    ctx->set_v0(0);
    return;
  }
  // The work area's clear is fixed work and runs whole; its take says what it costs.
  (void)libc::take_bytes(card_file::kBytes, libc::kFillBytesAUnit, "mc_alloc");
  libc::guest_fill("mc_alloc", block, 0, card_file::kBytes);
  alloc_flag = 1;
  mc_master = block;
  mc_header = block + card_file::kSystem;
  for (uint32_t k = 0; k < card_file::kSlotCount; ++k) mc_databuff.set(k, block + card_file::slot(k));
  ctx->set_v0(block);
}

void mc_free(Ctx* ctx) {
  unfill();
  if (alloc_flag.get() == 0) return;
  call_game_args(ctx, SdFree, mc_data_buff.addr());
  mc_data_buff = 0;
  mc_master = 0;
  mc_header = 0;
  for (uint32_t k = 0; k < card_file::kSlotCount; ++k) mc_databuff.set(k, 0);
  alloc_flag = 0;
}

void Set_AA_New_McAlloc_Mode(Ctx*) { AA_New_McAlloc_Mode = 1; }
void mc_CheckMcWorkAllocc(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(alloc_flag.get())); }
void mc_Getinfo_mc_type(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(mc_type.get())); }

// a0 = slot: its summary fields for the slot list.
void mc_Getinfo_count(Ctx* ctx) { ctx->set_v0(slot_word(ctx, save_record::kSaveCount, 0)); }
void mc_Getinfo_time(Ctx* ctx) { ctx->set_v0(slot_word(ctx, save_record::kProgressTime, 0)); }
void mc_Getinfo_msg_num(Ctx* ctx) { ctx->set_v0(slot_word(ctx, save_record::kAreaNumber, 0)); }
void mc_Getinfo_BranchNo(Ctx* ctx) { ctx->set_v0(slot_word(ctx, save_record::kBranchVariable, 1)); }
void mc_Getinfo_ClearFlag(Ctx* ctx) {
  const int32_t slot = ctx->s32(kA0);
  uint32_t flag = 0;
  if (slot >= 0 && slot < static_cast<int32_t>(card_file::kSlotCount) && alloc_flag.get() != 0) {
    if (const GuestAddr record = slot_record(static_cast<uint32_t>(slot)))
      flag = (mem_read8(record + save_record::kClearFlagByte) >> 3) & 1;
  }
  ctx->set_v0(flag);
}

// ---- First contents of the image --------------------------------------------------------------

// The system block at mc_header from the current options; bytes 114 to 127 are not written.
void mc_save_system_init(Ctx* ctx) {
  if (!memcard::work_area_or_say("mc_save_system_init", "nothing written")) return;
  const GuestAddr b = mc_header.get();
  if (!game_record_present(b, system_block::kBytes)) return;  // mc_header names no block: nothing written
  mem_write32(b + system_block::kTag, system_block::kWrittenTag);
  mem_write32(b + system_block::kFileWord, mem_read32(b + system_block::kFileWord) & ~15u);
  mem_write32(b + system_block::kFileWord,
              mem_read32(b + system_block::kFileWord) | static_cast<uint32_t>(mcFile_ID.get()));
  memcard::store_options(ctx, b);
}

void memcard::store_options(Ctx* ctx, GuestAddr b) {
  mem_write32(b + system_block::kOmakeFlag, OMAKE_FLAG.get());
  for (uint32_t i = 0; i < kSkipEventFlagBytes; ++i) mem_write8(b + system_block::kSkipEventFlag + i, SkipEventFlag.get(i));
  mem_write64(b + system_block::kScreenDisplay, mem_read64(kGaDispDisplay));
  for (uint32_t i = 0; i < system_block::kKeyMapEntries; ++i)
    mem_write16(b + system_block::kKeyMap + 2 * i, mem_read16(kKeyMapSet0 + 2 * i));
  mem_write8(b + system_block::kVibration, fVibration.get());
  mem_write8(b + system_block::kMono, SOUND_STEREO_MONAURAL_BUFF.get());
  mem_write8(b + system_block::kBgmVolume, BGM_MASTER_VOLUME_BUFF.get());
  mem_write8(b + system_block::kSeVolume, SE_MASTER_VOLUME_BUFF.get());
  mirror_sound_options(ctx);
}

// a0 = a slot: emptied, its bank list ended at the first row.
void mc_save_data_init(Ctx* ctx) {
  const GuestAddr slot = ctx->a0();
  if (slot == 0 || !memcard::whole_record("mc_save_data_init", slot)) return;
  // The slot's clear is fixed work and runs whole; its take says what it costs.
  (void)libc::take_bytes(save_record::kBytes, libc::kFillBytesAUnit, "mc_save_data_init");
  libc::guest_fill("mc_save_data_init", slot, 0, save_record::kBytes);
  for (uint32_t j = 0; j < save_record::kBankRowCount; ++j)
    mem_write32(save_record::bank_row(slot, j) + save_bank_row::kBankNumber, 0xFFFFFFFFu);
}

// The defaults of a card without a usable data file: the system block from the options and
// eight empty slots.
void mc_save_init(Ctx* ctx) {
  if (!memcard::work_area_or_say("mc_save_init", "no defaults written")) return;
  call_game(ctx, mc_save_system_init);
  for (uint32_t k = 0; k < card_file::kSlotCount; ++k) call_game_args(ctx, mc_save_data_init, mc_databuff.get(k));
  g_filled = true;
}

// ---- Checksums ----------------------------------------------------------------------------

// a0 = 0: check every block and rebuild a damaged one; otherwise make: store the system sum
// and slot mcFile_ID's sum as they stand, and check the other slots as in check mode.
void mc_make_checksum(Ctx* ctx) {
  const bool make = ctx->a0() != 0;
  for (uint32_t i = 0; i < 9; ++i) mc_broke_data.set(i, 0);
  if (alloc_flag.get() == 0) {
    log_printf("mc_make_checksum: no work area is held; nothing checked");
    return;
  }
  uint8_t* img = image();
  if (img == nullptr) return;
  const uint16_t sum = system_sum(img);
  if (make) {
    store(img, card_file::kSystemChecksum, sum);
  } else if (sum != stored(img, card_file::kSystemChecksum)) {
    if (memcard::first_time(Guard::kSystemDamaged))
      log_printf("memory card: the data file's system data fails its checksum (the card is damaged); it is "
                 "rebuilt from the current options");
    call_game(ctx, mc_save_system_init);
    if ((img = image()) == nullptr) return;
    store(img, card_file::kSystemChecksum, system_sum(img));
    mc_broke_data.set(kBrokeSystem, 1);
  }
  const int32_t chosen = mcFile_ID.get();
  for (uint32_t k = 0; k < card_file::kSlotCount; ++k) {
    if ((img = image()) == nullptr) return;
    const uint32_t at = card_file::kSlotChecksum + 2 * k;
    const uint16_t g = slot_sum(img, k);
    if (make && static_cast<int32_t>(k) == chosen) {
      store(img, at, g);
      continue;
    }
    if (g == stored(img, at)) continue;
    const GuestAddr record = slot_record(k);
    if (record == 0) continue;
    if (memcard::first_time(static_cast<Guard>(static_cast<uint32_t>(Guard::kSlotDamaged0) + k)))
      log_printf("memory card: slot %u of the data file fails its checksum (the card is damaged); the slot is "
                 "emptied", k);
    call_game_args(ctx, mc_save_data_init, record);
    if ((img = image()) == nullptr) return;
    store(img, at, slot_sum(img, k));
    mc_broke_data.set(k, 1);
  }
}

// ---- Applying a loaded system block -------------------------------------------------------------

// a0 = mode: 0 the remembered slot only; 1 every option, then as 2; 2 the unlock and skip
// flags merged into the current ones; any other value nothing.
void system_data_load_set(Ctx* ctx) {
  const int32_t mode = ctx->s32(kA0);
  if (mode < 0 || mode > 2) return;
  if (!memcard::work_area_or_say("system_data_load_set", "no option taken")) return;
  const GuestAddr b = mc_header.get();
  if (mode == 0) {
    mcFile_ID = static_cast<int32_t>(mem_read32(b + system_block::kFileWord) & 15);
    return;
  }
  const uint32_t card_omake = mem_read32(b + system_block::kOmakeFlag);
  if (mode == 1) {
    mem_write64(kGaDispDisplay, mem_read64(b + system_block::kScreenDisplay));
    for (uint32_t i = 0; i < system_block::kKeyMapEntries; ++i)
      mem_write16(kKeyMapSet0 + 2 * i, mem_read16(b + system_block::kKeyMap + 2 * i));
    mem_write16(kKeyMapSet0 + 2 * 19, mem_read16(kKeyMapSet0 + 2 * 54));
    mem_write16(kKeyMapSet0 + 2 * 20, mem_read16(kKeyMapSet0 + 2 * 55));
    fVibration = mem_read8(b + system_block::kVibration);
    SOUND_STEREO_MONAURAL_BUFF = mem_read8(b + system_block::kMono);
    BGM_MASTER_VOLUME_BUFF = mem_read8(b + system_block::kBgmVolume);
    SE_MASTER_VOLUME_BUFF = mem_read8(b + system_block::kSeVolume);
    mirror_sound_options(ctx);
    for (uint32_t m = 1; m <= 3; ++m) call_game_args(ctx, SSSetSoundMode, m);
    OMAKE_FLAG = (OMAKE_FLAG.get() & 2) | (card_omake & 2);
    set_event(ctx, 197, (OMAKE_FLAG.get() & 2) != 0);
  }
  OMAKE_FLAG = OMAKE_FLAG.get() | (card_omake & 1);
  set_event(ctx, 167, (OMAKE_FLAG.get() & 1) != 0);
  for (uint32_t i = 0; i < kSkipEventFlagBytes; ++i)
    SkipEventFlag.set(i, static_cast<uint8_t>(SkipEventFlag.get(i) | mem_read8(b + system_block::kSkipEventFlag + i)));
}

}  // namespace gm3::game
