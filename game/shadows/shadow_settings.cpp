// A bank's shadow settings: their reset at bank start-up, the setters of the scripts, the
// switch-off of all shown shadows, the copy between characters' banks, the release of the
// pass end's block at scene end, the pass globals and the view-matrix copy of the frame.
#include "game/camera/cam_record.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/shadows/shadows.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/log_once.h"

namespace gm3::game {

namespace shadows {
namespace {
LogOnceSet g_said;
}  // namespace

void say_once(const char* routine, const char* text) {
  g_said.say(routine, text);
}

bool usable_bank(const char* routine, int32_t bank) {
  if (bank < 0) return false;
  if (bank < kBankInfoRowCount) return true;
  log_once(g_said, routine, "bank %d is past the bank table; nothing done", bank);
  return false;
}

bool usable_character(const char* routine, int32_t c) {
  if (character::valid(c)) return true;
  log_once(g_said, routine, "character %d is past the character table; nothing done", c);
  return false;
}

GuestAddr casting_work(const char* routine, int32_t bank) {
  if (!usable_bank(routine, bank)) return 0;
  if (!(ps2_clamp(mem_read_f32(bank_info_row(bank) + shadow_info::kLightWeight)) > 0.0f)) return 0;
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
  if (table == 0) {
    say_once(routine, "a bank with its shadow on has no data table; nothing done");
    return 0;
  }
  return mem_read32(table + bank_table::kShadowVolumeWork);
}

void reset_for_tests() {
  g_said.reset();
  clear_draw_list();
  reset_pass_end_for_tests();
}

}  // namespace shadows

namespace {
using namespace shadow_info;
using shadows::usable_bank;

constexpr uint32_t kOne = 0x3F800000;            // 1.0f
constexpr uint32_t kDefaultLength = 0x43FA0000;  // 500.0f
constexpr uint32_t kLockOffset = 0x43480000;     // 200.0f
constexpr uint32_t kLockScale = 0x42C80000;      // 100.0f
constexpr uint8_t kDefaultValue = 100;
constexpr uint8_t kNoLevel = 0xFF;
constexpr uint8_t kFullColour = 0xFF;
constexpr GuestAddr kCurrentView = 0x01AE86C0;   // the scene camera's view matrix
// The position of a model part: table + 64-byte header + part x 896 + 240.
constexpr uint32_t kPartPositionBase = 64 + 240;
constexpr uint32_t kModelPartBytes = 896;

GuestAddr row_of(int32_t bank) { return bank_info_row(bank); }

void set_byte_field(Ctx* ctx, const char* routine, uint32_t field) {
  const int32_t bank = ctx->s32(kA0);
  if (!usable_bank(routine, bank)) return;
  mem_write8(row_of(bank) + field, static_cast<uint8_t>(ctx->a1()));
}

void copy_quad(GuestAddr to, GuestAddr from) {
  uint8_t q[16];
  mem_read128(from, q);
  mem_write128(to, q);
}
}  // namespace

void Shadow_OnceInit(Ctx*) {
  iShadowTransMode = 0;
  iShadowTransModeFin = 0;
  iPleaseShadowDraw = 0;
  iShadowTransOrderBW = 0;
}

void asShadowDrawing_Enable(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (!usable_bank("asShadowDrawing_Enable", bank)) return;
  mem_write32(row_of(bank) + kLightWeight, kOne);
}

void asShadowDrawing_Disable(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (!usable_bank("asShadowDrawing_Disable", bank)) return;
  mem_write32(row_of(bank) + kLightWeight, 0);
  mem_write8(row_of(bank) + kShadowLevel, kNoLevel);
}

void asShadowDrawing_DetachLightPosition(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (!usable_bank("asShadowDrawing_DetachLightPosition", bank)) return;
  mem_write32(row_of(bank) + kAttachedLightPosition, 0);
}

// a1 = a bank's data table, a2 = part number (low 16 bits): the light follows that part's
// position from the next frame on, and the shadow is switched on. The part number is not
// checked here; the per-frame positions check it before they read through it.
void asShadowDrawing_AttachLightPosition(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (!usable_bank("asShadowDrawing_AttachLightPosition", bank)) return;
  const uint32_t parts = bank_table::word(ctx->a1(), bank_table::kModelParts);
  const uint32_t part = ctx->a2() & 0xFFFF;
  mem_write32(row_of(bank) + kAttachedLightPosition, parts + part * kModelPartBytes + kPartPositionBase);
  call_game_args(ctx, asShadowDrawing_Enable, static_cast<uint32_t>(bank));
}

void asShadowDrawing_SetShadowAngleLockParameter(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (!usable_bank("asShadowDrawing_SetShadowAngleLockParameter", bank)) return;
  mem_write32(row_of(bank) + kAngleLockOffset, ctx->fpr[12]);
  mem_write32(row_of(bank) + kAngleLockScale, ctx->fpr[13]);
}

void asShadowDrawing_SetShadowAngleLock(Ctx* ctx) { set_byte_field(ctx, "asShadowDrawing_SetShadowAngleLock", kAngleLock); }
void asShadowDrawing_SetShadowValue(Ctx* ctx) { set_byte_field(ctx, "asShadowDrawing_SetShadowValue", kShadowValue); }
void asShadowDrawing_SetShadowLevel(Ctx* ctx) { set_byte_field(ctx, "asShadowDrawing_SetShadowLevel", kShadowLevel); }

// Resets a bank's settings: off, not attached, no volume variant, darkness 100. The caster
// point, the prepared frame and byte +111 keep their values; a pass-end block is forgotten,
// not freed (scene end frees it).
void asShadowDrawing_Init(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (!usable_bank("asShadowDrawing_Init", bank)) return;
  const uint32_t b = static_cast<uint32_t>(bank);
  const GuestAddr row = row_of(bank);
  call_game_args(ctx, asShadowDrawing_DetachLightPosition, b);
  for (uint32_t k = 0; k < 3; ++k) mem_write32(row + kLightPosition + 4 * k, 0);
  mem_write32(row + kLightWeight, kOne);
  call_game_args(ctx, asShadowDrawing_Disable, b);
  mem_write32(row + kPacketBlock, 0);
  mem_write8(row + kPacketBlockReady, 0);
  mem_write32(row + kShadowLength, kDefaultLength);
  for (uint32_t k = 0; k < 3; ++k) mem_write8(row + kColour + k, kFullColour);
  mem_write8(row + kShadowLevel, kNoLevel);
  mem_write8(row + kShadowValue, kDefaultValue);
  mem_write8(row + kAngleLock, 0);
  mem_write32(row + kAngleLockOffset, kLockOffset);
  mem_write32(row + kAngleLockScale, kLockScale);
  mem_write8(row + kVolumeFlags, 0);
}

// Returns the bank's pass-end block to the work heap. The heap takes the address of the
// row's block word and clears it; the word is cleared here as well, so that the pass end
// never draws with a returned block.
void asShadowDrawing_Fin(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (!usable_bank("asShadowDrawing_Fin", bank)) return;
  const GuestAddr row = row_of(bank);
  if (mem_read32(row + kPacketBlock) != 0) call_game_args(ctx, _QelFree, kHeapJunc, row + kPacketBlock);
  mem_write32(row + kPacketBlock, 0);
  mem_write8(row + kPacketBlockReady, 0);
}

void asShadowDrawing_SetTransOrderBW(Ctx* ctx) { iShadowTransOrderBW = (ctx->a0() & 0xFF) != 0 ? 1 : 0; }
void asShadowDrawing_SetTransMode(Ctx* ctx) { iShadowTransMode = (ctx->a0() & 0xFF) == 1 ? 1 : 0; }

void asGetShadowMatrixGlobalView(Ctx*) {
  for (uint32_t q = 0; q < kMatrixBytes; q += 16) copy_quad(matrix_global_view_for_shadow + q, kCurrentView + q);
}

// a0 bit 0: switch off the shadows of the drawn scene banks; bit 1: those of the shown
// characters' banks.
void asShadowAllDisable(Ctx* ctx) {
  const uint32_t flags = ctx->a0();
  if ((flags & 1) != 0) {
    shadows::for_each_bank_row([&](int32_t i, GuestAddr row) {
      if (static_cast<int32_t>(mem_read32(row + kBankDrawn)) > 0 && static_cast<int32_t>(mem_read32(row + kBankKind)) == kBankKindScene)
        call_game_args(ctx, asShadowDrawing_Disable, static_cast<uint32_t>(i));
    });
  }
  if ((flags & 2) != 0) {
    constexpr uint32_t kShown = character::kInPlay | character::kDrawn;
    for (uint32_t c = 0; c < character::kCount; ++c) {
      const int32_t bank = shadows::character_bank(c);
      if ((shadows::character_flags(c) & kShown) == kShown && bank >= 0)
        call_game_args(ctx, asShadowDrawing_Disable, static_cast<uint32_t>(bank));
    }
  }
}

// a0 = destination character, a1 = source character: the destination's bank takes the source
// bank's settings, all but the prepared frame and the pass-end block.
void asCopyShadowInformation(Ctx* ctx) {
  constexpr const char* kName = "asCopyShadowInformation";
  const int32_t d = ctx->s32(kA0), s = ctx->s32(kA1);
  if (!shadows::usable_character(kName, d)) return;
  const int32_t to_bank = shadows::character_bank(static_cast<uint32_t>(d));
  if (to_bank < 0) return;
  if (!shadows::usable_character(kName, s)) return;
  const int32_t from_bank = shadows::character_bank(static_cast<uint32_t>(s));
  if (from_bank < 0 || !usable_bank(kName, to_bank) || !usable_bank(kName, from_bank)) return;
  const GuestAddr to = row_of(to_bank), from = row_of(from_bank);
  copy_quad(to + kLightPosition, from + kLightPosition);
  copy_quad(to + kCasterPoint, from + kCasterPoint);
  for (const uint32_t w : {kAttachedLightPosition, kShadowLength, kColour, kAngleLockOffset, kAngleLockScale, kShadowValue})
    mem_write32(to + w, mem_read32(from + w));
}

}  // namespace gm3::game
