// Object enable switches: the off bit of a model part, changed at once or through the bank's
// delayed-enable ring, a queue of requests that the per-frame driver drains.
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

// The flag word of object n of the bank, 0 when there is none. Guards: a bank outside 0..85,
// a bank without a part table, a number at or past the table's part count.
GuestAddr object_flags(int32_t bank, uint32_t object) {
  if (!valid_bank(bank)) return 0;
  // A table at a null or small address, or past memory's end, has no such part.
  const GuestAddr part =
      model_parts::counted_record(pModelPartsHeader.get(static_cast<uint32_t>(bank)), object, model_part::kFlags + 4);
  return part == 0 ? 0 : part + model_part::kFlags;
}

// Mode 2 switches over, 1 on, 0 off; any other mode changes nothing.
void apply_mode(int32_t bank, uint32_t object, uint8_t mode) {
  if (mode > 2) return;
  const GuestAddr at = object_flags(bank, object);
  if (at == 0) return;
  const uint32_t w = mem_read32(at);
  mem_write32(at, mode == 2 ? w ^ model_part::kOffBit : mode == 1 ? w & ~model_part::kOffBit : w | model_part::kOffBit);
}

// A ring's size, 0 for a bank that has none (or a bank outside 0..85).
uint32_t ring_size(int32_t bank) { return valid_bank(bank) ? numMaxDECount.get(static_cast<uint32_t>(bank)) : 0; }

// Whether a ring of `size` entries lies at ring; a null or small address is no ring.
bool ring_present(GuestAddr ring, uint32_t size) { return game_record_present(ring, delay_enable_req::kBytes, size); }

uint16_t step(uint32_t i, uint32_t size) {
  const uint16_t next = static_cast<uint16_t>(i + 1);
  return next == size ? 0 : next;
}

// Visits each pending entry from the front to the rear; stops when visit returns false.
// Guard: a walk ends after `size` entries, whatever the indices say.
// The entries it may visit take their cost from the frame's work share first (an entry's cache
// miss each); a walk the share cannot give visits none.
template <typename Visit>
void walk_pending(GuestAddr ring, int32_t bank, const char* routine, Visit visit) {
  const uint32_t size = ring_size(bank);
  if (size == 0 || !ring_present(ring, size)) return;
  const uint32_t b = static_cast<uint32_t>(bank);
  const uint16_t rear = ssDERingRear.get(b);
  uint16_t i = ssDERingFront.get(b);
  if (i >= size) return;
  const uint32_t pending = rear < size ? (rear + size - i) % size : size;  // a rear past the ring is never met
  if (!work_take(pending, model_parts::kRecordReadUnits, routine)) return;
  // bound: a 16-bit count (the ring's u16 size, taken for above)
  for (uint32_t visited = 0; i != rear && visited < size; ++visited, i = step(i, size)) {
    if (!visit(ring + delay_enable_req::kBytes * i)) return;
  }
}

}  // namespace

// ssTrigCheckEnable(object, bank) -> 1 when on, 0 when off (or no such object)
void ssTrigCheckEnable(Ctx* ctx) {
  const GuestAddr at = object_flags(ctx->s32(kA1), ctx->a0() & 0xFFFFu);
  ctx->set_v0(at != 0 && (mem_read32(at) & model_part::kOffBit) == 0 ? 1 : 0);
}

// ssTrigSetEnable(object, mode, delayed, bank)
void ssTrigSetEnable(Ctx* ctx) {
  const uint32_t object = ctx->a0() & 0xFFFFu;
  const uint32_t mode = ctx->a1();
  const uint32_t delayed = ctx->a2();
  const int32_t bank = ctx->s32(kA3);
  const GuestAddr ring = valid_bank(bank) ? DlyEnaWork.get(static_cast<uint32_t>(bank)) : 0;
  if (delayed == 0) {
    ctx->set_a0(ring);
    ctx->set_a1(static_cast<uint32_t>(bank));
    ctx->set_a2(object);
    call_game(ctx, ssTrigDE_DisableReq);
    apply_mode(bank, object, static_cast<uint8_t>(mode));
    return;
  }
  ctx->set_a0(ring);
  ctx->set_a1(static_cast<uint32_t>(bank));
  ctx->set_a2(object);
  ctx->set_a3(mode);
  call_game(ctx, ssTrigDE_ChangeReq);
  if (ctx->v0() != 0) return;
  TrigFrame frame(ctx);
  const GuestAddr request = frame.at(0);
  mem_write16(request + delay_enable_req::kObjectNo, static_cast<uint16_t>(object));
  mem_write8(request + delay_enable_req::kReqMode, static_cast<uint8_t>(mode));
  ctx->set_a0(ring);
  ctx->set_a1(static_cast<uint32_t>(bank));
  ctx->set_a2(request);
  call_game(ctx, ssTrigDEPush_Back);
}

// ssTrigDE_ChangeReq(ring, bank, object, mode) -> 1 when a request not yet visited was changed
void ssTrigDE_ChangeReq(Ctx* ctx) {
  const GuestAddr ring = ctx->a0();
  const int32_t bank = ctx->s32(kA1);
  const uint16_t object = static_cast<uint16_t>(ctx->a2());
  const uint8_t mode = static_cast<uint8_t>(ctx->a3());
  uint32_t changed = 0;
  walk_pending(ring, bank, "ssTrigDE_ChangeReq", [&](GuestAddr e) {
    if (mem_read8(e + delay_enable_req::kCountdown) != 1) return false;
    if (mem_read16(e + delay_enable_req::kObjectNo) != object) return true;
    mem_write8(e + delay_enable_req::kReqMode, mode);
    changed = 1;
    return false;
  });
  ctx->set_v0(changed);
}

// ssTrigDE_DisableReq(ring, bank, object): every pending request of the object cancelled
void ssTrigDE_DisableReq(Ctx* ctx) {
  const GuestAddr ring = ctx->a0();
  const int32_t bank = ctx->s32(kA1);
  const uint16_t object = static_cast<uint16_t>(ctx->a2());
  walk_pending(ring, bank, "ssTrigDE_DisableReq", [&](GuestAddr e) {
    if (mem_read16(e + delay_enable_req::kObjectNo) == object) mem_write8(e + delay_enable_req::kReqMode, kReqCancelled);
    return true;
  });
}

// ssTrigDEPush_Back(ring, bank, request) -> 1 when queued, 0 when the ring is full
void ssTrigDEPush_Back(Ctx* ctx) {
  const GuestAddr ring = ctx->a0(), request = ctx->a2();
  const int32_t bank = ctx->s32(kA1);
  const uint32_t size = ring_size(bank);
  if (size == 0 || !ring_present(ring, size)) {  // guard: no ring, so nothing is stored and nothing drains it
    log_printf("ssTrigDEPush_Back: bank %d has no delayed-enable ring; the change is dropped", bank);
    ctx->set_v0(0);
    return;
  }
  const uint32_t b = static_cast<uint32_t>(bank);
  const uint16_t rear = ssDERingRear.get(b);
  const uint16_t next = static_cast<uint16_t>(static_cast<int32_t>(rear + 1) % static_cast<int32_t>(size));
  if (next == ssDERingFront.get(b) || rear >= size) {  // full (or indices past the ring)
    ctx->set_v0(0);
    return;
  }
  const GuestAddr e = ring + delay_enable_req::kBytes * rear;
  mem_write16(e + delay_enable_req::kObjectNo, mem_read16(request + delay_enable_req::kObjectNo));
  mem_write8(e + delay_enable_req::kReqMode, mem_read8(request + delay_enable_req::kReqMode));
  mem_write8(e + delay_enable_req::kCountdown, 1);
  ssDERingRear.set(b, next);
  ctx->set_v0(1);
}

// ssTrigDEPop_Front(ring, bank) -> the entry removed, 0 when the ring is empty
void ssTrigDEPop_Front(Ctx* ctx) {
  const GuestAddr ring = ctx->a0();
  const int32_t bank = ctx->s32(kA1);
  const uint32_t size = ring_size(bank);
  if (size == 0 || ring == 0) {  // guard: no ring
    ctx->set_v0(0);
    return;
  }
  const uint32_t b = static_cast<uint32_t>(bank);
  const uint16_t front = ssDERingFront.get(b);
  if (front == ssDERingRear.get(b)) {
    ctx->set_v0(0);
    return;
  }
  ssDERingFront.set(b, static_cast<uint16_t>(static_cast<int32_t>(front + 1) % static_cast<int32_t>(size)));
  ctx->set_v0(ring + delay_enable_req::kBytes * front);
}

// ssTrigExecDelayEnable(index, bank): one visit of the driver's walk to a pending request
void ssTrigExecDelayEnable(Ctx* ctx) {
  const uint32_t index = ctx->a0();
  const int32_t bank = ctx->s32(kA1);
  const uint32_t size = ring_size(bank);
  const GuestAddr ring = size != 0 ? DlyEnaWork.get(static_cast<uint32_t>(bank)) : 0;
  // Guard: no ring (none set up, or one at a null or small address), or an index past it.
  if (size == 0 || !ring_present(ring, size) || index >= size) return;
  const GuestAddr e = ring + delay_enable_req::kBytes * index;
  const uint8_t countdown = mem_read8(e + delay_enable_req::kCountdown);
  mem_write8(e + delay_enable_req::kCountdown, static_cast<uint8_t>(countdown - 1));
  if (countdown != 0) return;
  apply_mode(bank, mem_read16(e + delay_enable_req::kObjectNo), mem_read8(e + delay_enable_req::kReqMode));
  ctx->set_a0(ring);
  ctx->set_a1(static_cast<uint32_t>(bank));
  call_game(ctx, ssTrigDEPop_Front);
}

}  // namespace gm3::game
