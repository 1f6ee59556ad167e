// Sound objects of rooms: the sound effects a bank lists with their source parts, started on
// room entry, and the trigger actions that play, stop and load them.
#include "game/file_loading/bank_info.h"
#include "game/model_hierarchy/model_part.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

// SoundObj (40 bytes).
namespace sound_obj {
constexpr uint32_t kId = 0, kSeNumber = 4, kAutoStart = 8, kPositional = 36;
constexpr uint32_t kBytes = 40;
}  // namespace sound_obj
constexpr uint32_t kSoundObjListFirst = 4;
constexpr GuestAddr kRoomSEBankName = 0x019364A8;
constexpr GuestAddr kSecondSEBankName = 0x01936548;
constexpr GuestAddr kMissingObjectFormat = 0x01936520;
constexpr uint32_t kGroup = 1;
constexpr uint32_t kPositionalStart = 0x800D0000;

// The first SoundObj of the bank, 0 when it has none (or the bank is outside the table).
GuestAddr first_sound_obj(int32_t bank) {
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) {
    log_printf("sound: sound objects of bank %d, outside the bank table", bank);
    return 0;
  }
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
  if (table == 0) return 0;
  const GuestAddr list = mem_read32(table + bank_table::kRoomSounds);
  return list == 0 ? 0 : mem_read32(list + kSoundObjListFirst);
}

// Whether the walk of a bank's SoundObj array goes on to record rec: the array keeps no count,
// it ends at its record of id 0 or where it leaves the game's memory.
bool sound_obj_present(GuestAddr rec) { return rec != 0 && game_record_present(rec, sound_obj::kBytes); }

// Each record the room-entry start reads takes its cost from the frame's work share, and each
// one it starts the cost of the start (the sound effect played, its positional routine set and
// run): an array of memory's worth of records that all start, entered again and again in one
// frame, ends where the share is spent. Measured on the optimised build, rounded up: a record
// read and passed over (room_sounds_bench), and a record started with its positional routine,
// the callees real (610 ns over 471,859 records).
constexpr uint64_t kRecordUnits = 5;
constexpr uint64_t kStartUnits = 640;

// The search by number takes a record's read a record (1.4 ns over 400,000 records in a row,
// bench/object_list_walks_bench.cpp BM_SoundObjectSearch): a search the share ends finds none.
GuestAddr find_sound_obj(int32_t bank, uint32_t id) {
  if (id == 0) return 0;
  for (GuestAddr rec = first_sound_obj(bank); sound_obj_present(rec); rec += sound_obj::kBytes) {
    if (!work_take(kRecordUnits, "a sound object's search")) return 0;
    const uint32_t rid = mem_read32(rec + sound_obj::kId);
    if (rid == 0) return 0;
    if (rid == id) return rec;
  }
  return 0;
}

void report_missing(Ctx* ctx, uint32_t id) { invoke(ctx, printf, {kMissingObjectFormat, id}); }

}  // namespace

void SSFindSoundObj(Ctx* ctx) { ctx->set_v0(find_sound_obj(static_cast<int32_t>(ctx->a0()), ctx->a1())); }

void SSAutoStartSoundRoomIn(Ctx* ctx) {
  const int32_t bank = static_cast<int32_t>(ctx->a0());
  if (bank >= 0 && bank < kBankInfoRowCount && static_cast<int32_t>(mem_read32(bank_info_row(bank) + kBankKind)) == 3)
    return;
  for (GuestAddr rec = first_sound_obj(bank); sound_obj_present(rec); rec += sound_obj::kBytes) {
    if (!work_take(kRecordUnits, "SSAutoStartSoundRoomIn")) return;  // the rest are not started
    const uint32_t id = mem_read32(rec + sound_obj::kId);
    if (id == 0) return;
    if (mem_read32(rec + sound_obj::kAutoStart) == 0) continue;
    if (!work_take(kStartUnits, "SSAutoStartSoundRoomIn")) return;
    const uint32_t handle = invoke(ctx, SSPlaySE, {kRoomSEBankName, mem_read32(rec + sound_obj::kSeNumber), kGroup});
    if (mem_read32(rec + sound_obj::kPositional) == 0) continue;
    invoke(ctx, SdSetParamSE,
           {handle, kPositionalStart, 0, id, static_cast<uint32_t>(bank), sound_entry<&SetPositionalParam_Mari>()});
    invoke(ctx, SetPositionalParam_Mari, {handle});
  }
}

void SSActPlaySound(Ctx* ctx) {
  const int32_t bank = static_cast<int32_t>(ctx->a0());
  const uint32_t id = ctx->a1();
  const GuestAddr rec = find_sound_obj(bank, id);
  if (rec == 0) {
    report_missing(ctx, id);
    return ctx->set_v0(0);
  }
  GuestAddr name = kRoomSEBankName;
  uint32_t number;
  switch (mem_read32(rec + sound_obj::kSeNumber)) {
    case 8: name = kSecondSEBankName; number = 0; break;
    case 6: number = 2; break;
    case 5: number = 3; break;
    case 9: number = 5; break;
    case 3: number = 1; break;
    default: return ctx->set_v0(0);
  }
  ctx->set_v0(invoke(ctx, SSPlaySE, {name, number, kGroup}));
}

void SSActStopSound(Ctx* ctx) {
  const uint32_t id = ctx->a1();
  const GuestAddr rec = find_sound_obj(static_cast<int32_t>(ctx->a0()), id);
  if (rec == 0) return report_missing(ctx, id);
  invoke(ctx, SSStopSE, {kRoomSEBankName, mem_read32(rec + sound_obj::kSeNumber), kGroup});
}

void SSActLoadBankSE(Ctx* ctx) { invoke(ctx, SSLoadSE, {ctx->a0(), 0}); }

void SSActVolume(Ctx*) {}

}  // namespace gm3::game
