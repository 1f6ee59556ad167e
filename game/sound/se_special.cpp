// The special slot: repeating sound effects, one effect of a range at random each interval, with
// their entries made and stopped by bank file name or bank id, by handle, or all at once.
#include <vector>

#include "game/file_loading/file_loading.h"  // StackLocals
#include "game/ga/ga_transfer.h"             // ga_main_timer
#include "game/main/life_cycle.h"            // DemoSkip
#include "game/sound/game_sound.h"
#include "game/sound/se_values.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

namespace sp = se_sp1;
uint32_t rd(GuestAddr a) { return mem_read32(a); }
void wr(GuestAddr a, uint32_t v) { mem_write32(a, v); }

constexpr uint32_t kSpecialParams = 0x101D0000;  // factor, attenuation, part, bank, callback

// The caller's stack argument k (64-bit slots from sp), its low word.
uint32_t stack_arg(const Ctx* ctx, uint32_t k) { return mem_read32(ctx->sp() + 8 * k); }

void copy_table(GuestAddr to, GuestAddr from) { copy_guest_bytes(to, from, kPlaySESp1Bytes); }
// While a letterbox demo runs the saved table is the one changed: it is brought in before the
// change and saved again after it.
struct DemoTableSync {
  // Both ends read the demo flag for themselves. The object must be declared before the table is
  // changed, since the copy made here replaces the whole live table.
  DemoTableSync() {
    if (gDemoStartFlg != 0) copy_table(gPlaySESp1.addr(), gSavePlaySESp1.addr());
  }
  // Runs when the caller's scope ends, after the invoked request or stop has finished, so the
  // saved table receives the finished change.
  ~DemoTableSync() {
    if (gDemoStartFlg != 0) copy_table(gSavePlaySESp1.addr(), gPlaySESp1.addr());
  }
};

// A bank id of 0 is what marks an entry as free. The handle stays in the entry, so it can still be
// matched by SdStopSESp1ByHandle.
void stop_entry(Ctx* ctx, GuestAddr e) {
  invoke(ctx, SdStopSE, {rd(e + sp::kHandle)});
  wr(e + sp::kJls, 0);
}

}  // namespace

// Takes the first free entry, fills it and starts its first effect at once. Eight arguments come
// in registers and the last two from the caller's stack. With no free entry it returns without
// playing anything.
void SdReqPlaySESp1(Ctx* ctx) {
  const uint32_t jls = ctx->a0(), base = ctx->a1(), tag = ctx->a2(), count = ctx->a3();
  const uint32_t interval = ctx->t0(), p6 = ctx->t1(), p7 = ctx->t2(), callback = ctx->t3();
  const uint32_t factor = stack_arg(ctx, 0), p10 = stack_arg(ctx, 1);
  GuestAddr e = 0;
  for (uint32_t i = 0; i < kPlaySESp1Records && e == 0; ++i) {
    if (rd(se_sp1_record(i) + sp::kJls) == 0) e = se_sp1_record(i);
  }
  if (e == 0) return;
  wr(e + sp::kJls, jls);
  wr(e + sp::kFirstSe, base);
  wr(e + sp::kGroup, tag);
  wr(e + sp::kDistanceStep, p10);
  wr(e + sp::kSourcePart, p6);
  wr(e + sp::kSourceBank, p7);
  // The callback belongs to positional effects, so it is dropped when p6, the source part, is 0.
  wr(e + sp::kRoutine, p6 != 0 ? callback : 0);
  wr(e + sp::kVariants, count);
  wr(e + sp::kVolumeScale, factor);
  wr(e + sp::kInterval, interval);
  // The time is taken now because the first effect starts below, in this same call.
  wr(e + sp::kLastTime, static_cast<uint32_t>(ga_main_timer.get()));
  wr(e + sp::kPause, 0);
  // A count of 0 or less is logged but not refused: the entry stays and the effect at base plays.
  if (static_cast<int32_t>(count) <= 0)
    log_printf("sound: periodic sound effect %u of bank %u has %d variants; variant 0 plays", base, jls,
               static_cast<int32_t>(count));
  // The random value picks a variant within the count: with base 10, count 3 and a random 7, the
  // number is 10 + 7 mod 3 = 11.
  const uint32_t number = base + se_values::variant(invoke(ctx, SdRnd), static_cast<int32_t>(count));
  const uint32_t handle = invoke(ctx, SdReqPlaySE, {jls, number, tag});
  // The entry must remember the handle, because stop_entry stops the current effect through it.
  wr(e + sp::kHandle, handle);
  if (p6 == 0) return;
  // The callback is handed over as a parameter and also run once right away with the new handle in
  // a0.
  invoke(ctx, SdSetParamSE, {handle, kSpecialParams, factor, p10, p6, p7, callback});
  ctx->set_a0(handle);
  call_guest_from_data(ctx, callback, "SdReqPlaySESp1");
}

// The scan goes on after a match, since the same bank, base and tag may have been requested more
// than once; all such entries are stopped.
void SdStopSESp1(Ctx* ctx) {
  const uint32_t jls = ctx->a0(), base = ctx->a1(), tag = ctx->a2();
  for (uint32_t i = 0; i < kPlaySESp1Records; ++i) {
    const GuestAddr e = se_sp1_record(i);
    if (rd(e + sp::kJls) == jls && rd(e + sp::kFirstSe) == base && rd(e + sp::kGroup) == tag) stop_entry(ctx, e);
  }
}

void SdStopSESp1ByHandle(Ctx* ctx) {
  const uint32_t handle = ctx->a0();
  for (uint32_t i = 0; i < kPlaySESp1Records; ++i) {
    const GuestAddr e = se_sp1_record(i);
    // The bank id is not tested, so a free entry still holding this handle also leads to a
    // SdStopSE call.
    if (rd(e + sp::kHandle) == handle) stop_entry(ctx, e);
  }
}

void SdStopSEAllSp1(Ctx* ctx) {
  for (uint32_t i = 0; i < kPlaySESp1Records; ++i) {
    const GuestAddr e = se_sp1_record(i);
    // Free entries are passed over here, unlike in the stop by handle.
    if (rd(e + sp::kJls) != 0) stop_entry(ctx, e);
  }
}

void SSPlaySESp1(Ctx* ctx) {
  const uint32_t name = ctx->a0(), base = ctx->a1(), tag = ctx->a2(), count = ctx->a3();
  const uint32_t interval = ctx->t0(), p6 = ctx->t1(), p7 = ctx->t2(), factor = ctx->t3();
  const uint32_t p9 = stack_arg(ctx, 0);
  // This test comes before the sync object is made, so a skipped request leaves both tables
  // untouched.
  if (DemoSkip != 0) return;
  DemoTableSync sync;
  const uint32_t jls = invoke(ctx, GetJLSbySEFileName, {name});
  // SdReqPlaySESp1 takes its callback in t3, so the factor that arrived there moves to the stack
  // as the ninth argument and p9 becomes the tenth. Each fills a sign-extended 64-bit slot, of
  // which stack_arg reads the low word.
  StackLocals frame(ctx, 16);
  mem_write64(frame.at(0), static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(factor))));
  mem_write64(frame.at(8), static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(p9))));
  invoke(ctx, SdReqPlaySESp1,
         {jls, base, tag, count, interval, p6, p7, sound_entry<&SetPositionalParam_Mari_Sp1>()});
}

// There is no DemoSkip test here: a stop is carried out even while a demo is being skipped, with
// the same table sync as a request.
void SSStopSESp1(Ctx* ctx) {
  const uint32_t name = ctx->a0(), base = ctx->a1(), tag = ctx->a2();
  DemoTableSync sync;
  const uint32_t jls = invoke(ctx, GetJLSbySEFileName, {name});
  invoke(ctx, SdStopSESp1, {jls, base, tag});
}

}  // namespace gm3::game
