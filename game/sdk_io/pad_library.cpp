// The console SDK's pad library: what stays guest code beside the runtime's pad replacements
// (the slot's DMA bookkeeping, the state texts, the button-mask query and four requests to
// the I/O processor's pad module).
#include "game/functions.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"

namespace gm3::game {
namespace {

inline constexpr GuestGlobal<int32_t> isWarning{0x0190839C};
constexpr GuestAddr kPadStateStr = 0x019083A0;  // 8 text addresses
constexpr GuestAddr kReqStateStr = 0x019083C0;  // 3 text addresses
constexpr GuestAddr kPadRpcClient = 0x0194A340;
constexpr GuestAddr kPadSlotTable = 0x0194A390;
constexpr GuestAddr kPadRpcBuffer = 0x0194A580;
constexpr uint32_t kPadRpcBytes = 128;
constexpr GuestAddr kUnknownStateText = 0x01931CC8;
constexpr GuestAddr kSendWarning = 0x01931BA8;

// A slot's record; ports and slots are taken as they come.
GuestAddr slot_record(uint32_t port, uint32_t slot) { return kPadSlotTable + port * 112 + slot * 28; }

void sync_dcache(Ctx* ctx, GuestAddr start, uint32_t bytes) {
  ctx->set_a0(start);
  ctx->set_a1(start + bytes);
  call_game(ctx, SyncDCache);
}

void state_text(Ctx* ctx, uint32_t state, uint32_t count, GuestAddr table, GuestAddr buffer) {
  if (state < count) {
    ctx->set_a0(buffer);
    ctx->set_a1(mem_read32(table + 4 * state));
    call_game(ctx, strcpy);
  } else {
    mem_write8(buffer, mem_read8(kUnknownStateText));
  }
}

// sceSifCallRpc(client, 1, 0, buffer, 128, buffer, 128, 0, 0): the ninth argument in the first
// word of the caller's stack frame. Returns the call's result.
int32_t call_pad_module(Ctx* ctx) {
  GuestFrame frame(ctx, 16);
  ctx->set_a0(kPadRpcClient);
  ctx->set_a1(1);
  ctx->set_a2(0);
  ctx->set_a3(kPadRpcBuffer);
  ctx->set_r32(kT0, kPadRpcBytes);
  ctx->set_r32(kT1, kPadRpcBuffer);
  ctx->set_r32(kT2, kPadRpcBytes);
  ctx->set_r32(kT3, 0);
  mem_write32(frame.sp(), 0);
  call_game(ctx, sceSifCallRpc);
  frame.close();
  return ctx->v0_s32();
}

// The request pattern: the buffer is filled, the module answers into it, the result word is
// read; a result of 1 of the two setters asks for request state 2 and reads it again.
void pad_request(Ctx* ctx, uint32_t result_offset, bool sets_state, uint32_t port, uint32_t slot) {
  if (call_pad_module(ctx) < 0) {
    ctx->set_v0(0);
    return;
  }
  uint32_t result = mem_read32(kPadRpcBuffer + result_offset);
  if (sets_state && result == 1) {
    ctx->set_a0(port);
    ctx->set_a1(slot);
    ctx->set_a2(2);
    call_game(ctx, scePadSetReqState);
    result = mem_read32(kPadRpcBuffer + result_offset);
  }
  ctx->set_v0(result);
}

}  // namespace

void _send_to_iop(Ctx* ctx) {
  const GuestAddr record = slot_record(ctx->a0(), ctx->a1());
  const uint32_t last = mem_read32(record + 12);
  bool busy = false;
  if (last != 0) {
    ctx->set_a0(last);
    call_game(ctx, sceSifDmaStat);
    busy = ctx->v0_s32() >= 0;
  }
  if (!busy) {
    const GuestAddr send = mem_read32(record + 4);
    const uint32_t counter = mem_read32(send) + 1;
    mem_write32(send, counter);
    const uint32_t destination = mem_read32(record + 8) + ((counter & 1) ? 32 : 0);
    sync_dcache(ctx, send, 32);
    GuestFrame frame(ctx, 32);
    const GuestAddr descriptor = frame.sp() + 16;
    mem_write32(descriptor + 0, send);
    mem_write32(descriptor + 4, destination);
    mem_write32(descriptor + 8, 32);
    mem_write32(descriptor + 12, 0);
    ctx->set_a0(descriptor);
    ctx->set_a1(1);
    call_game(ctx, sceSifSetDma);
    frame.close();
    const uint32_t id = ctx->v0();
    if (id != 0) {
      mem_write32(record + 12, id);
      ctx->set_v0(1);
      return;
    }
  }
  if (isWarning != 0) {
    ctx->set_a0(kSendWarning);
    call_game(ctx, scePrintf);
  }
  ctx->set_v0(0);
}

void scePadGetDmaStr(Ctx* ctx) {
  const GuestAddr area = mem_read32(slot_record(ctx->a0(), ctx->a1()));
  sync_dcache(ctx, area, 256);
  const int32_t first = static_cast<int32_t>(mem_read32(area + 88));
  const int32_t second = static_cast<int32_t>(mem_read32(area + 216));
  ctx->set_v0(first < second ? area + 128 : area);
}

void scePadStateIntToStr(Ctx* ctx) { state_text(ctx, ctx->a0(), 8, kPadStateStr, ctx->a1()); }

void scePadReqIntToStr(Ctx* ctx) { state_text(ctx, ctx->a0(), 3, kReqStateStr, ctx->a1()); }

void scePadGetButtonMask(Ctx* ctx) {
  const uint32_t port = ctx->a0(), slot = ctx->a1();
  if (mem_read32(slot_record(port, slot) + 16) == 0) {
    ctx->set_v0(0);
    return;
  }
  call_game(ctx, scePadGetDmaStr);
  const GuestAddr frame = ctx->v0();
  if (mem_read8(frame + 114) != 1 || mem_read8(frame + 100) < 2 || mem_read8(frame + 102) < 2) {
    ctx->set_v0(0);
    return;
  }
  ctx->set_v0(mem_read8(frame + 121) | mem_read8(frame + 122) << 8 | mem_read8(frame + 123) << 16 |
              static_cast<uint32_t>(mem_read8(frame + 124)) << 24);
}

void scePadSetButtonInfo(Ctx* ctx) {
  const uint32_t port = ctx->a0(), slot = ctx->a1();
  mem_write32(kPadRpcBuffer + 0, 10);
  mem_write32(kPadRpcBuffer + 4, port);
  mem_write32(kPadRpcBuffer + 8, slot);
  mem_write32(kPadRpcBuffer + 12, ctx->a2());
  pad_request(ctx, 16, true, port, slot);
}

void scePadSetVrefParam(Ctx* ctx) {
  const uint32_t port = ctx->a0(), slot = ctx->a1(), block = ctx->a2();
  mem_write32(kPadRpcBuffer + 0, 11);
  mem_write32(kPadRpcBuffer + 4, port);
  mem_write32(kPadRpcBuffer + 8, slot);
  uint8_t bytes[12];
  guest_read_bytes(block, bytes, sizeof bytes);  // any byte address
  guest_write_bytes(kPadRpcBuffer + 12, bytes, sizeof bytes);
  pad_request(ctx, 28, true, port, slot);
}

void scePadGetModVersion(Ctx* ctx) {
  mem_write32(kPadRpcBuffer + 0, 18);
  pad_request(ctx, 12, false, 0, 0);
}

void scePadSetWarningLevel(Ctx* ctx) {
  mem_write32(kPadRpcBuffer + 0, 20);
  mem_write32(kPadRpcBuffer + 4, ctx->a0());
  pad_request(ctx, 8, false, 0, 0);
}

}  // namespace gm3::game
