// Output effects of the sound chip's two cores and the choice of stereo or mono output.
#include "game/sound/sound_driver.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr int32_t kMaxDepth = 127;
constexpr int32_t kDepthLimit = 0x4000;  // an encoded depth of this or more is sent as 0

// The comparison is unsigned, so 0xFFFFFFFF is refused too and is logged as -1.
bool core_ok(uint32_t core, const char* who) {
  if (core <= 1) return true;
  log_printf("sound: %s for core %d refused (the chip has cores 0 and 1)", who, static_cast<int32_t>(core));
  return false;
}

}  // namespace

void SdSetEffect(Ctx* ctx) {
  const uint32_t core = ctx->a0(), type = ctx->a1();
  int32_t depth = static_cast<int32_t>(ctx->a2());
  if (!core_ok(core, "SdSetEffect")) return;
  if (depth >= 128) depth = kMaxDepth;
  // Depth 64 gives 64 * 128 + 127 = 0x207F, and 127 gives 0x3FFF, just below kDepthLimit. A depth
  // of -1 gives -1 and passes that limit unchanged.
  const int32_t e = static_cast<int32_t>(static_cast<uint32_t>(depth) << 7 | 0x7F);
  const GuestAddr type_word = gSdEffectType.addr() + 4 * core, depth_word = gSdEffectDepth.addr() + 4 * core;
  if (mem_read32(type_word) == type && static_cast<int32_t>(mem_read32(depth_word)) == e) return;
  // Sent before the pair is remembered, because the callee compares the type with the remembered
  // one; storing it first would make every type look unchanged.
  invoke(ctx, SdSetEffectDontSave, {core, type, static_cast<uint32_t>(e)});
  mem_write32(type_word, type);
  mem_write32(depth_word, static_cast<uint32_t>(e));
}

// Takes a depth that is already encoded and remembers nothing, so a later SdSetEffect still
// compares with the last pair it stored itself.
void SdSetEffectDontSave(Ctx* ctx) {
  const uint32_t core = ctx->a0(), type = ctx->a1();
  int32_t e = static_cast<int32_t>(ctx->a2());
  if (!core_ok(core, "SdSetEffectDontSave")) return;
  if (e >= kDepthLimit) e = 0;
  const uint32_t sent_type = core == 1 && type < 10 ? core1_effect_type(type) : type;
  wait_sema(ctx, fss_sid);
  const GuestAddr block = effectJSLCOM.addr();
  mem_write32(block + effect_block::kCore, core);
  mem_write32(block + effect_block::kType, sent_type);
  mem_write32(block + effect_block::kDepth, static_cast<uint32_t>(e));
  mem_write32(block + effect_block::kDepth2, static_cast<uint32_t>(e));
  // Compares the type asked for, not the one sent, since core 1 may send several types as the same
  // one.
  mem_write32(block + effect_block::kTypeChanged, type != mem_read32(gSdEffectType.addr() + 4 * core) ? 1 : 0);
  queue_command(ctx, sd_cmd::kEffect, block);
  signal_sema(ctx, fss_sid);
}

void SdChangeStereoMono(Ctx* ctx) {
  const uint32_t flag = ctx->a0();
  wait_sema(ctx, fss_sid);
  const GuestAddr block = gTransJSLCOM.addr();
  // Any nonzero flag goes out as 1.
  mem_write32(block + 8, flag != 0 ? 1 : 0);
  queue_command(ctx, sd_cmd::kStereoMono, block);
  signal_sema(ctx, fss_sid);
}

}  // namespace gm3::game
