// What the boss battle commands share: the attach-part name, the part addresses they store
// and the guards for what a script or the record may lack.
#pragma once

#include <cstdint>

#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/ctx.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game::boss_commands {

// The name of the model part that both chain sets hang from (a text of the game's data).
constexpr GuestAddr kAttachPartName = 0x01936CA8;

// ModelPart offsets the commands hand out: the world position and the local translation row.
constexpr uint32_t kPartWorldPos = model_part::kWorldPos;  // +240
constexpr uint32_t kPartTranslation = 688;                 // the +640 matrix's last row

// The address of part n of a model-part table, in the guest's 32-bit arithmetic (a part
// index of -1 lands before the table, as the game computes it).
inline GuestAddr part_address(GuestAddr table, int32_t n) {
  return table + model_parts::kFirstRecord + model_parts::kRecordBytes * static_cast<uint32_t>(n);
}

// A warp point of tiXcmd_BOSS_SetWarp read and stored (its part's number read, the part's world
// position written), taken from the frame's work share: nanoseconds of the optimised build,
// every text at a place of its own (the caches emptied first, bench/object_list_walks_bench.cpp),
// rounded up, less what the C library's atoi takes itself for each text's bytes.
inline constexpr uint64_t kWarpPointUnits = 100;  // measured 127 to 155 (174 once), of which atoi takes 60

// The model-part table of `bank`, or 0 for a bank outside the table or without parts (a table
// whose header is not in the game's memory is none).
inline GuestAddr part_table(int32_t bank) {
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) return 0;
  const GuestAddr table = pModelPartsHeader.get(static_cast<uint32_t>(bank));
  return model_parts::header_present(table) ? table : 0;
}

// The running battle's record, or 0 (logged for `command`) outside a battle (a record word
// naming no place in the game's memory is no record).
inline GuestAddr battle_record(const char* command) {
  const GuestAddr r = boss_record();
  if (game_record_present(r, boss_info::kBytes)) return r;
  log_printf("%s: no boss battle is running, nothing done", command);
  return 0;
}

// The world position of the attach part in `table` (the part found by its name key); a
// model without that part gives the address the game computes for index -1, logged.
inline GuestAddr attach_point(Ctx* ctx, const char* command, GuestAddr table) {
  call_game_args(ctx, ahGetHash, kAttachPartName);
  const uint64_t key = ctx->r64(kV0);
  ctx->set_a0(table);
  ctx->set_r64(kA1, key);
  call_game(ctx, asFindModelPartsID);
  const int32_t k = ctx->v0_s32();
  if (k == -1) log_printf("%s: the model at 0x%08X has no chain attach part", command, table);
  return part_address(table, k) + kPartWorldPos;
}

}  // namespace gm3::game::boss_commands
