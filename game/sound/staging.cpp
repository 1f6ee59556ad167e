// The sound loaders' shared staging buffer, the per-frame sound pump, and the sound-effect
// banks a freshly loaded scene bank lists.
#include "game/main/heap.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrappers.h"

namespace gm3::game {
namespace {

constexpr uint32_t kLoadPointList = 212;  // word of a scene bank's data
constexpr uint32_t kLoadPointEntryBytes = 12;
constexpr uint32_t kLoadPoints = 5;

}  // namespace

void SdAlloc(Ctx* ctx) {
  const uint32_t size = ctx->a0(), alignment = ctx->a1();
  if (gUseSoundAlloc.get() != 0) return ctx->set_v0(0);
  const uint32_t block = invoke(ctx, _QelAlloc, {kHeapSound, size, alignment});
  if (block != 0) gUseSoundAlloc = 1;
  ctx->set_v0(block);
}

void SdFree(Ctx* ctx) {
  const GuestAddr holder = ctx->a0();
  if (holder == 0 || mem_read32(holder) == 0) return;
  gUseSoundAlloc = 0;
  invoke(ctx, _QelFree, {kHeapSound, holder});
}

void SdProc(Ctx* ctx) {
  call_game(ctx, SdLoadSEProc);
  call_game(ctx, SdLoadSQProc);
  call_game(ctx, SdPlaySEProc);
  call_game(ctx, SdPlaySESpProc);
  call_game(ctx, SdPlayADSProc);
}

void SSLoadSEfromLoadPoint(Ctx* ctx) {
  const GuestAddr list = mem_read32(ctx->a0() + kLoadPointList);
  if (list == 0) return;
  for (uint32_t k = 0; k < kLoadPoints; ++k) {
    const GuestAddr entry = mem_read32(list) + kLoadPointEntryBytes * k;
    if (entry == 0) return;
    const GuestAddr name = mem_read32(entry);
    if (name == 0) return;
    invoke(ctx, SSLoadSE, {name, 0});
  }
}

}  // namespace gm3::game
