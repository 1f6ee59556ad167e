// The SIF command layer: sending command packets (with optional extra data) through SIF DMA,
// the DMAC channel 5 handler that receives the IOP's packets and dispatches them through the
// system and user handler tables, and the software registers.
#include <algorithm>

#include "game/sdk_system/kernel_library.h"
#include "game/sdk_system/sif_library.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

namespace hdr = sif_cmd_header;
namespace xfer = sif_dma_transfer;
namespace cmd = sif_cmd_data;

void write_transfer(uint32_t at, uint32_t src, uint32_t dest, uint32_t size, uint32_t attr) {
  mem_write32(at + xfer::kSrc, src);
  mem_write32(at + xfer::kDest, dest);
  mem_write32(at + xfer::kSize, size);
  mem_write32(at + xfer::kAttr, attr);
}

void write_back(Ctx* ctx, uint32_t addr, uint32_t size) {
  ctx->set_a0(addr);
  ctx->set_a1(size);
  call_game(ctx, game::sceSifWriteBackDCache);
}

// The table entry of a command id: bit 31 chooses the table, id << 3 (in 32 bits) the entry.
uint32_t handler_entry(uint32_t id) {
  const uint32_t table = mem_read32(kSifCmdData + ((id & kSifSystemCommand) ? cmd::kSysTable : cmd::kUserTable));
  return table + (id << 3);
}

// sceSifSendCmd's arguments one register on: a1 = mode, then the rest from a1 up.
void send_with_mode(Ctx* ctx, uint32_t mode) {
  ctx->set_r64(kT2, ctx->r64(kT1));
  ctx->set_r64(kT1, ctx->r64(kT0));
  ctx->set_r64(kT0, ctx->r64(kA3));
  ctx->set_r64(kA3, ctx->r64(kA2));
  ctx->set_r64(kA2, ctx->r64(kA1));
  ctx->set_a1(mode);
  GuestFrame frame(ctx, 16, {kRa});
  call_game(ctx, game::_sceSifSendCmd);
  frame.close();
}

}  // namespace

// a0 id, a1 mode, a2 packet, a3 packet size, t0/t1/t2 extra source, destination and size.
void _sceSifSendCmd(Ctx* ctx) {
  const uint32_t id = ctx->a0(), mode = ctx->a1(), packet = ctx->a2(), size = ctx->a3();
  const uint32_t extra_src = ctx->t0(), extra_dest = ctx->r32(kT1);
  const int32_t extra_size = ctx->s32(kT2);
  if (size - kSifCmdMinPacket >= kSifCmdMaxPacket - kSifCmdMinPacket + 1) {
    ctx->set_v0(0);
    return;
  }
  GuestFrame frame(ctx, 128, {kS0, kS1, kS2, kS3, kRa});
  const uint32_t transfers = frame.sp();
  uint32_t count = 0;
  const uint32_t low_byte = mem_read32(packet + hdr::kSizes) & 0xFF;
  if (extra_size > 0) {
    mem_write32(packet + hdr::kSizes, low_byte | static_cast<uint32_t>(extra_size) << 8);
    mem_write32(packet + hdr::kDest, extra_dest);
    write_transfer(transfers, extra_src, extra_dest, static_cast<uint32_t>(extra_size), 0);
    if (mode & 4) write_back(ctx, extra_src, static_cast<uint32_t>(extra_size));
    count = 1;
  } else {
    mem_write32(packet + hdr::kSizes, low_byte);
    mem_write32(packet + hdr::kDest, 0);
  }
  write_transfer(transfers + count * xfer::kBytes, packet, mem_read32(kSifCmdData + cmd::kIopReceiveBuffer), size,
                 kSifDmaAttrPacket);
  mem_write32(packet + hdr::kCommand, id);
  mem_write8(packet + hdr::kSizes, static_cast<uint8_t>(size));
  write_back(ctx, packet, size);
  ++count;
  ctx->set_a0(transfers);
  ctx->set_a1(count);
  call_game(ctx, (mode & 1) ? game::isceSifSetDma : game::sceSifSetDma);
  const uint32_t result = ctx->v0();
  frame.close();
  ctx->set_v0(result);
}

void sceSifSendCmd(Ctx* ctx) { send_with_mode(ctx, 0); }
void isceSifSendCmd(Ctx* ctx) { send_with_mode(ctx, 1); }

// The DMAC channel 5 handler: takes one packet out of the EE receive buffer and runs its
// command's handler on a copy in this frame.
void _sceSifCmdIntrHdlr(Ctx* ctx) {
  GuestFrame frame(ctx, 144, {kS0, kRa});
  const uint32_t copy = frame.sp();
  call_game(ctx, game::EIntr);
  const uint32_t buffer = mem_read32(kSifCmdData + cmd::kEeReceiveBuffer);
  const uint32_t size = mem_read8(buffer);
  if (size == 0) {
    frame.close();
    ctx->set_v0(0);
    return;
  }
  // A size byte above 112 would run past the copy's 112 bytes: at most 7 quadwords move.
  const uint32_t quadwords = std::min<uint32_t>((size + 15) / 16, kSifCmdMaxPacket / 16);
  mem_write8(buffer, 0);
  // bound: a fixed table's size (the copy's kSifCmdMaxPacket / 16 quadwords)
  for (uint32_t q = 0; q < quadwords; ++q) {
    uint8_t line[16];
    mem_read128((buffer + 16 * q) & ~15u, line);
    mem_write128(copy + 16 * q, line);
  }
  call_game(ctx, game::isceSifSetDChain);

  const uint32_t id = mem_read32(copy + hdr::kCommand);
  const bool system = (id & kSifSystemCommand) != 0;
  const int32_t index = static_cast<int32_t>(system ? id & ~kSifSystemCommand : id);
  const int32_t bound = static_cast<int32_t>(mem_read32(kSifCmdData + (system ? cmd::kSysCount : cmd::kUserCount)));
  const uint32_t table = mem_read32(kSifCmdData + (system ? cmd::kSysTable : cmd::kUserTable));
  if (index < bound) {
    const uint32_t entry = table + static_cast<uint32_t>(index) * sif_cmd_handler::kBytes;
    const uint32_t handler = mem_read32(entry + sif_cmd_handler::kFunction);
    if (handler != 0) {
      ctx->set_a0(copy);
      ctx->set_a1(mem_read32(entry + sif_cmd_handler::kArgument));
      call_guest_from_data(ctx, handler, "_sceSifCmdIntrHdlr");
    }
  }
  // ei
  cop0_write(ctx, kCop0Status, cop0_read(ctx, kCop0Status) | kStatusEIE);
  frame.close();
  ctx->set_v0(0);
}

void sceSifAddCmdHandler(Ctx* ctx) {
  const uint32_t entry = handler_entry(ctx->a0());
  mem_write32(entry + sif_cmd_handler::kArgument, ctx->a2());
  mem_write32(entry + sif_cmd_handler::kFunction, ctx->a1());
}

void sceSifRemoveCmdHandler(Ctx* ctx) { mem_write32(handler_entry(ctx->a0()) + sif_cmd_handler::kFunction, 0); }

void sceSifSetCmdBuffer(Ctx* ctx) {
  const uint32_t old = mem_read32(kSifCmdData + cmd::kUserTable);
  mem_write32(kSifCmdData + cmd::kUserCount, ctx->a1());
  mem_write32(kSifCmdData + cmd::kUserTable, ctx->a0());
  ctx->set_v0(old);
}

void sceSifSetSysCmdBuffer(Ctx* ctx) {
  const uint32_t old = mem_read32(kSifCmdData + cmd::kSysTable);
  mem_write32(kSifCmdData + cmd::kSysCount, ctx->a1());
  mem_write32(kSifCmdData + cmd::kSysTable, ctx->a0());
  ctx->set_v0(old);
}

void sceSifGetDataTable(Ctx* ctx) { ctx->set_v0(kSifCmdData); }

void sceSifExitCmd(Ctx* ctx) {
  GuestFrame frame(ctx, 16, {kRa});
  ctx->set_a0(kSifCmdDmaChannel);
  call_game(ctx, game::DisableDmac);
  ctx->set_a0(kSifCmdDmaChannel);
  ctx->set_a1(sif_cmd_dmac_handler_id.get());
  call_game(ctx, game::RemoveDmacHandler);
  sif_cmd_initialised = 0;
  frame.close();
}

void sceSifGetSreg(Ctx* ctx) { ctx->set_v0(mem_read32(kSifSregs + 4 * ctx->a0())); }

void sceSifSetSreg(Ctx* ctx) {
  mem_write32(kSifSregs + 4 * ctx->a0(), ctx->a1());
  ctx->set_v0(ctx->a1());
}

// Command handler: packet +16 register index, +20 value; the argument is SifCmdData.
void _set_sreg(Ctx* ctx) {
  const uint32_t packet = ctx->a0();
  const uint32_t sregs = mem_read32(ctx->a1() + cmd::kSregs);
  mem_write32(sregs + 4 * mem_read32(packet + 16), mem_read32(packet + 20));
}

// Command handler: packet +16 is the IOP's new receive buffer.
void _change_addr(Ctx* ctx) { mem_write32(ctx->a1() + cmd::kIopReceiveBuffer, mem_read32(ctx->a0() + 16)); }

}  // namespace gm3::game
