// The sound-driver command queue: callers put a command record into RingBuff and return; the
// queue thread sends the records in order, one per wake-up, holding fss_sid while it sends.
#include "game/sound/sound_driver.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// A corrupt index is used modulo the ring's size, never outside it.
GuestAddr ring_record_at(uint32_t index) { return RingBuff.addr() + (index % kRingRecords) * ring_record::kBytes; }

constexpr int32_t kQueuePriority = 2, kMainPriority = 3;

}  // namespace

void VtCall_IOPSndDriver_FIFO(Ctx* ctx) {
  const uint32_t command = ctx->a0(), args = ctx->a1(), reply = ctx->a2();
  const uint32_t i = wp.get() % kRingRecords;
  // A 64th pending record would make the ring read as empty and lose the other 63. Blocking
  // here would deadlock a caller that holds fss_sid, so the record is refused.
  if ((i + 1) % kRingRecords == rp.get() % kRingRecords) {
    log_printf("sound: command queue full, command %08X dropped", command);
    ctx->set_v0(0);
    return;
  }
  const GuestAddr rec = ring_record_at(i);
  mem_write32(rec + ring_record::kCommand, command);
  mem_write32(rec + ring_record::kArgs, args);
  mem_write32(rec + ring_record::kReply, reply);
  const int32_t tid = fss_tid;
  wp = (i + 1) % kRingRecords;
  invoke(ctx, WakeupThread, {static_cast<uint32_t>(tid)});
}

void FSS_Thread(Ctx* ctx) {
  for (;;) {
    invoke(ctx, SleepThread);
    if (rp.get() % kRingRecords == wp.get() % kRingRecords) continue;
    wait_sema(ctx, fss_sid);
    const uint32_t i = rp.get() % kRingRecords;
    const GuestAddr rec = ring_record_at(i);
    const uint32_t retbuf =
        invoke(ctx, VtCall_IOPSndDriver, {mem_read32(rec + ring_record::kCommand), mem_read32(rec + ring_record::kArgs)});
    const uint32_t reply = mem_read32(rec + ring_record::kReply);
    if (game_record_present(reply)) mem_write32(reply, mem_read32(retbuf));
    rp = (i + 1) % kRingRecords;
    signal_sema(ctx, fss_sid);
  }
}

void FSS_Thread_Init(Ctx* ctx) {
  const uint32_t self = invoke(ctx, GetThreadId);
  invoke(ctx, ChangeThreadPriority, {self, kMainPriority});
  StackLocals locals(ctx, thread_param::kSize + sema_param::kSize);
  const GuestAddr sema = locals.at(0), param = locals.at(sema_param::kSize);
  mem_write32(sema + sema_param::kInitCount, 1);
  mem_write32(sema + sema_param::kMaxCount, 1);
  mem_write32(sema + sema_param::kOption, 0);
  fss_sid = invoke_s32(ctx, CreateSema, {sema});
  mem_write32(param + thread_param::kEntry, sound_entry<&FSS_Thread>());
  mem_write32(param + thread_param::kStack, fss_stack.addr());
  mem_write32(param + thread_param::kStackSize, kFssStackBytes);
  mem_write32(param + thread_param::kGp, ctx->gp());
  mem_write32(param + thread_param::kInitPriority, kQueuePriority);
  fss_tid = invoke_s32(ctx, CreateThread, {param});
  invoke(ctx, StartThread, {static_cast<uint32_t>(fss_tid.get()), 0});
}

void FSS_Thread_Sync(Ctx* ctx) {
  StackLocals locals(ctx, sema_param::kSize);
  for (;;) {
    invoke(ctx, ReferSemaStatus, {static_cast<uint32_t>(fss_sid.get()), locals.at(0)});
    const bool held = mem_read32(locals.at(sema_param::kCount)) == 0;
    if (!held && rp.get() % kRingRecords == wp.get() % kRingRecords) return;
    // A queue thread that never drains the ring: once the share is spent the wait ends as if it had.
    if (!iop_wait_goes_on(kIopPollUnits, "FSS_Thread_Sync", "before the sound queue drains; the wait ends")) return;
    spin_point(ctx, kSpinSiteQueueSync);
  }
}

}  // namespace gm3::game
