// Script commands of the lighting: omni lights forced into the characters' light slots, the
// eased range of an omni light, direct-light overrides per character, and the ambient colour
// of a scene or of one character.
#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/env_effects/env_effects.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/utilities.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr uint32_t kOmniSlots = 4;
constexpr uint32_t kOmniEntryBytes = 4;   // s16 bank, s16 light object
constexpr uint32_t kCharOmniRowBytes = 16;

// The omni-range fields of an omni light's model-part record.
namespace omni_range {
constexpr uint32_t kRunning = 48, kFrames = 52, kTarget = 56, kReciprocal = 748;
}  // namespace omni_range

// CharDirectLightSet row (12 bytes).
namespace direct_light {
constexpr uint32_t kFlag = 0, kFrames = 2, kLights = 4;
}  // namespace direct_light

void clear_entry(GuestAddr e) {
  mem_write16(e, 0xFFFF);
  mem_write16(e + 2, 0xFFFF);
}

bool slot_in_range(const char* command, int32_t n, bool zero_allowed) {
  if ((n >= 1 && n <= static_cast<int32_t>(kOmniSlots)) || (zero_allowed && n == 0)) return true;
  static LogOnce logged;
  if (logged.first()) log_printf("%s: light slot %d is none of 1-4, nothing done\n", command, n);
  return false;
}

bool character_in_range(const char* command, int32_t c) {
  if (character::valid(c)) return true;
  log_printf("%s: character %d is not a Character record, nothing done\n", command, c);
  return false;
}

}  // namespace

// tnXcmd_AllOmniEffect(switch, slot, light) -> 1: an omni light of the calling bank forced
// into one light slot of every character, or slots cleared (slot 0: all)
void tnXcmd_AllOmniEffect(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const bool on = switch_word_on(args, 0);
  const int32_t n = args.number(1);
  if (on) {
    if (slot_in_range("tnXcmd_AllOmniEffect", n, false)) {
      const GuestAddr e = kAllOmniEffect + kOmniEntryBytes * static_cast<uint32_t>(n - 1);
      mem_write16(e, static_cast<uint16_t>(args.bank()));
      mem_write16(e + 2, static_cast<uint16_t>(args.number(2)));
    }
  } else if (n == 0) {
    for (uint32_t i = 0; i < kOmniSlots; ++i) clear_entry(kAllOmniEffect + kOmniEntryBytes * i);
  } else if (slot_in_range("tnXcmd_AllOmniEffect", n, true)) {
    clear_entry(kAllOmniEffect + kOmniEntryBytes * static_cast<uint32_t>(n - 1));
  }
  ctx->set_v0(1);
}

// tnXcmd_CharOmniEffect(switch, character, slot, light) -> 1: the same for one character
void tnXcmd_CharOmniEffect(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const bool on = switch_word_on(args, 0);
  const int32_t c = args.number(1), n = args.number(2);
  if (!character_in_range("tnXcmd_CharOmniEffect", c)) {
    ctx->set_v0(1);
    return;
  }
  const GuestAddr row = kCharOmniEffect + kCharOmniRowBytes * static_cast<uint32_t>(c);
  if (on) {
    if (slot_in_range("tnXcmd_CharOmniEffect", n, false)) {
      const GuestAddr e = row + kOmniEntryBytes * static_cast<uint32_t>(n - 1);
      mem_write16(e, static_cast<uint16_t>(args.bank()));
      mem_write16(e + 2, static_cast<uint16_t>(args.number(3)));
    }
  } else if (n == 0) {
    for (uint32_t i = 0; i < kOmniSlots; ++i) clear_entry(row + kOmniEntryBytes * i);
  } else if (slot_in_range("tnXcmd_CharOmniEffect", n, true)) {
    clear_entry(row + kOmniEntryBytes * static_cast<uint32_t>(n - 1));
  }
  ctx->set_v0(1);
}

// tnXcmd_OmniRange(light, target, source, frames, start, source) -> 1: the light's range eased
// from start to target; with three arguments the change stops where it is
void tnXcmd_OmniRange(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t light = args.number(0);
  const GuestAddr table = bank_table_with_part("tnXcmd_OmniRange", args.bank(), light);
  if (table == 0) {
    ctx->set_v0(1);
    return;
  }
  const GuestAddr parts = pModelPartsHeader.get(static_cast<uint32_t>(args.bank()));
  const GuestAddr rec = model_parts::record(parts, static_cast<uint32_t>(light));
  if (!game_record_present(parts, model_parts::kFirstRecord) || !game_record_present(rec, model_parts::kRecordBytes)) {
    log_printf("tnXcmd_OmniRange: bank %d's part table names no record in the game's memory, nothing done\n", args.bank());
    ctx->set_v0(1);
    return;
  }
  if (args.count() == 3) {
    mem_write32(rec + omni_range::kRunning, 0);
    mem_write32(rec + omni_range::kFrames, 0);
    ctx->set_v0(1);
    return;
  }
  mem_write32(rec + omni_range::kRunning, 1);
  mem_write32(rec + omni_range::kFrames, static_cast<uint32_t>(args.number(3)));
  int32_t v = 0;
  if (value_source(ctx, args, 1, 2, &v)) mem_write_f32(rec + omni_range::kTarget, static_cast<float>(v));
  if (value_source(ctx, args, 4, 5, &v)) mem_write_f32(rec + omni_range::kReciprocal, ps2_div(1.0f, static_cast<float>(v)));
  ctx->set_v0(1);
}

// tnXcmd_Char_DirectLight_Change(character, frames, lights 1-4) -> 1
void tnXcmd_Char_DirectLight_Change(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t c = args.number(0);
  if (character_in_range("tnXcmd_Char_DirectLight_Change", c)) {
    const GuestAddr row = kCharDirectLightSet + kCharDirectLightSetRow * static_cast<uint32_t>(c);
    mem_write16(row + direct_light::kFlag, 1);
    mem_write16(row + direct_light::kFrames, static_cast<uint16_t>(args.number(1)));
    for (uint32_t k = 0; k < 4; ++k)
      mem_write16(row + direct_light::kLights + 2 * k, static_cast<uint16_t>(args.number(2 + k)));
  }
  ctx->set_v0(1);
}

// tnXcmd_Scene_Ambient_Change(frames, red, green, blue) -> 1: the calling bank's objects eased
// to the ambient colour
void tnXcmd_Scene_Ambient_Change(Ctx* ctx) {
  const XcmdArgs args(ctx);
  if (valid_bank(args.bank())) {
    const GuestAddr row = kSceneAlphaAnim + scene_alpha::kBytes * static_cast<uint32_t>(args.bank());
    mem_write32(row + scene_alpha::kActive, 1);
    mem_write32(row + scene_alpha::kFrames, static_cast<uint32_t>(args.number(0)));
    for (uint32_t k = 0; k < 3; ++k)
      mem_write_f32(row + scene_alpha::kTarget + 4 * k, static_cast<float>(args.number(1 + k)));
  }
  ctx->set_v0(1);
}

// tnXcmd_Character_Ambient_Change(character, frames, red, green, blue, fourth[, shadow]) -> 1
void tnXcmd_Character_Ambient_Change(Ctx* ctx) {
  const XcmdArgs args(ctx);
  TrigFrame frame(ctx, 32);
  const GuestAddr rec = frame.at(0);
  const int32_t c = args.number(0);
  if (!character_in_range("tnXcmd_Character_Ambient_Change", c)) {
    ctx->set_v0(1);
    return;
  }
  mem_write16(rec + ambient_change::kCharacter, static_cast<uint16_t>(c));
  if (static_cast<int16_t>(mem_read16(character::record(static_cast<uint32_t>(c)) + character::kShapeBank)) < 0) {
    ctx->set_v0(1);
    return;
  }
  mem_write16(rec + ambient_change::kBank, static_cast<uint16_t>(args.bank()));
  mem_write16(rec + ambient_change::kFrames, static_cast<uint16_t>(args.number(1)));
  for (uint32_t k = 0; k < 4; ++k)
    mem_write_f32(rec + ambient_change::kColour + 4 * k, static_cast<float>(args.number(2 + k)));
  if (args.count() == 6) {
    mem_write16(rec + ambient_change::kMode, 1);
    mem_write8(rec + ambient_change::kShadow, 0);
  } else {
    mem_write16(rec + ambient_change::kMode, 3);
    mem_write8(rec + ambient_change::kShadow, static_cast<uint8_t>(args.number(6)));
  }
  call_game_args(ctx, tnChangeCharAmbientColorSet, rec);
  ctx->set_v0(1);
}

}  // namespace gm3::game
