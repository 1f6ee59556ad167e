// The item inspection's state, the shade-off blur's parameters, and the guard the inspection
// and map commands share for part numbers from script text.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

// The distance the inspected part has come toward the camera (0.0 .. 100.0), and the unit
// direction from it to the camera (x, y, z), both set up by tiXcmd_ItemCheckInit.
inline DataSymbol trans_add_value{"trans_add_value"};  // f32
inline DataSymbol DirectToCamera{"DirectToCamera"};    // FVector

// The shade-off blur (drawn each frame by tiDrawShadingOff, set by tiXcmd_ShadeOff).
inline constexpr GuestGlobal<uint8_t> ShadeOff_CapLevel{0x0193F758};   // 9 = 512 x 448, else 2^L square
inline constexpr GuestGlobal<float> ShadeOff_SlidePixel{0x0193F75C};   // full shift in pixels
inline constexpr GuestGlobal<uint8_t> ShadeOff_Level{0x0193F760};      // copies drawn per frame
inline constexpr GuestGlobal<int32_t> ShadeOffFrame{0x01942940};       // fade length in frames

// The record of part n of `bank`'s model-part table, or 0 (logged for `command`) when the
// bank has no table (0, or none in the game's memory) or the table no such part.
inline GuestAddr script_part(const char* command, int32_t bank, int32_t n) {
  const bool bank_ok = bank >= 0 && bank < static_cast<int32_t>(kBankCount);
  const GuestAddr table = bank_ok ? pModelPartsHeader.get(static_cast<uint32_t>(bank)) : 0;
  if (game_record_present(table, model_parts::kFirstRecord) && n >= 0 &&
      n < static_cast<int32_t>(mem_read16(table + model_parts::kPartCount)) &&
      game_record_present(model_parts::record(table, static_cast<uint32_t>(n)), model_parts::kRecordBytes))
    return model_parts::record(table, static_cast<uint32_t>(n));
  log_printf("%s: bank %d has no model part %d, nothing done", command, bank, n);
  return 0;
}

}  // namespace gm3::game
