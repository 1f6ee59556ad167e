// The SIF RPC library's internals on the EE: the pool of 64-byte RPC packets and the answer
// ring, the command handlers that receive the IOP's RPC packets, the EE servers' queues and
// their requests, and the request of a block of IOP memory.
#include "game/sdk_system/kernel_library.h"
#include "game/sdk_system/sif_library.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/log_once.h"
#include "runtime/core/loop_check.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

namespace pkt = sif_rpc_packet;
namespace head = sif_rpc_head;
namespace client = sif_rpc_client;
namespace srv = sif_rpc_server;
namespace queue = sif_rpc_queue;
namespace st = sif_rpc_state;
namespace xfer = sif_dma_transfer;

uint32_t rd(uint32_t addr) { return mem_read32(addr); }
int32_t rd_s(uint32_t addr) { return static_cast<int32_t>(mem_read32(addr)); }

uint32_t call1(Ctx* ctx, GuestFn fn, uint32_t a0) {
  ctx->set_a0(a0);
  call_game(ctx, fn);
  return ctx->v0();
}

uint32_t call2(Ctx* ctx, GuestFn fn, uint32_t a0, uint32_t a1) {
  ctx->set_a1(a1);
  return call1(ctx, fn, a0);
}

// sceSifSendCmd / isceSifSendCmd(id, packet, 64, extra source, destination, size).
uint32_t send_packet(Ctx* ctx, GuestFn fn, uint32_t id, uint32_t packet, uint32_t extra_src, uint32_t extra_dest,
                     uint32_t extra_size) {
  ctx->set_a0(id);
  ctx->set_a1(packet);
  ctx->set_a2(pkt::kBytes);
  ctx->set_a3(extra_src);
  ctx->set_r32(kT0, extra_dest);
  ctx->set_r32(kT1, extra_size);
  call_game(ctx, fn);
  return ctx->v0();
}

// A retry of these libraries counts a delay between attempts; the count itself has no
// effect to keep, the attempt passes the runtime's spin point.
void retry_pause(Ctx* ctx, uint32_t site) { spin_point(ctx, site); }

LogOnceSet g_wait_said;
// A request's answer that the SIF keeps refusing is not sent: the IOP's caller is not answered.
constexpr const char* kReplyNotSent = "while the SIF refuses the request's answer; the answer is not sent";

// The packet table's count is the state's word (up to 2^31 records), so each record the search
// looks at takes kPacketLookUnits from the frame's work share first, and a share that cannot give
// them ends the search as a table with every slot in use does: no packet, nothing written (4.8 ns
// a record, its take included, over a table of 24 MiB with every slot in use, the caches emptied
// first: bench/sdk_system_bench.cpp BM_RpcGetPacket).
constexpr uint64_t kPacketLookUnits = 6;
}  // namespace

bool iop_wait_goes_on(uint64_t units, const char* routine, const char* what) {
  if (work_take(units, routine)) return true;
  log_once(g_wait_said, routine, "the frame's share of work is spent %s", what);
  return false;
}

void _sceRpcGetPacket(Ctx* ctx) {
  const uint32_t state = ctx->a0();
  GuestFrame frame(ctx, 32, {kS0, kRa});
  call_game(ctx, game::DIntr);
  uint32_t found = 0;
  const int32_t count = rd_s(state + st::kPacketCount);
  const uint32_t table = rd(state + st::kPacketTable);
  for (int32_t i = 0; i < count; ++i) {
    if (!work_take(kPacketLookUnits, "_sceRpcGetPacket")) break;
    const uint32_t p = table + static_cast<uint32_t>(i) * pkt::kBytes;
    if (rd(p + pkt::kSlot) & kSifSlotInUse) continue;
    mem_write32(p + pkt::kSlot, static_cast<uint32_t>(i) << 16 | kSifSlotTaken);
    const uint32_t id = rd(state + st::kRequestCounter) + 1;
    mem_write32(state + st::kRequestCounter, id == 1 ? 2 : id);  // request id 1 is given once
    mem_write32(p + pkt::kSelf, p);
    mem_write32(p + pkt::kRequestId, id);
    found = p;
    break;
  }
  call_game(ctx, game::EIntr);
  frame.close();
  ctx->set_v0(found);
}

void _sceRpcFreePacket(Ctx* ctx) {
  const uint32_t p = ctx->a0();
  mem_write32(p + pkt::kRequestId, 0);
  mem_write32(p + pkt::kSlot, rd(p + pkt::kSlot) & ~kSifSlotInUse);
}

// The next ring packet, the index taken modulo the ring's count by the signed division (a
// zero count reaches the division check).
void _sceRpcGetFPacket(Ctx* ctx) {
  const uint32_t state = ctx->a0();
  ctx->set_r32(kV0, rd(state + st::kRingNext));
  ctx->set_r32(kV1, rd(state + st::kRingCount));
  r5900_div_v0_v1(ctx);
  if (ctx->s32(kV1) == 0) guest_break(ctx, SDK_ENTRY(_sceRpcGetFPacket));
  const uint32_t slot = static_cast<uint32_t>(ctx->hi);
  mem_write32(state + st::kRingNext, slot + 1);
  ctx->set_v0(rd(state + st::kRing) + slot * pkt::kBytes);
}

void _sceRpcGetFPacket2(Ctx* ctx) {
  const uint32_t state = ctx->a0();
  const int32_t index = ctx->s32(kA1);
  if (index >= 0 && index < rd_s(state + st::kAnswerSlotCount)) {
    ctx->set_v0(rd(state + st::kAnswerSlots) + static_cast<uint32_t>(index) * pkt::kBytes);
    return;
  }
  GuestFrame frame(ctx, 16, {kRa});
  call_game(ctx, game::_sceRpcGetFPacket);
  const uint32_t a = ctx->v0();
  frame.close();
  ctx->set_v0(a);
}

// Handler of the end command: finishes the request of the client named in the packet.
void _request_end(Ctx* ctx) {
  const uint32_t packet = ctx->a0();
  GuestFrame frame(ctx, 32, {kS0, kS1, kRa});
  const uint32_t c = rd(packet + pkt::kClient);
  const uint32_t ended = rd(packet + pkt::kWord32);
  if (ended == kSifCmdRpcCall) {
    const uint32_t end_function = rd(c + client::kEndFunction);
    if (end_function != 0) {
      ctx->set_a0(rd(c + client::kEndArg));
      call_guest_from_data(ctx, end_function, "_request_end");
    }
  } else if (ended == kSifCmdRpcBind) {
    mem_write32(c + client::kServer, rd(packet + pkt::kWord36));
    mem_write32(c + client::kBuffer, rd(packet + pkt::kWord40));
    mem_write32(c + client::kCBuffer, rd(packet + pkt::kWord44));
  }
  const int32_t sema = rd_s(c + head::kSema);
  if (sema >= 0) call1(ctx, game::iSignalSema, static_cast<uint32_t>(sema));
  call1(ctx, game::_sceRpcFreePacket, rd(c + head::kPacket));
  mem_write32(c + head::kPacket, 0);
  frame.close();
}

// Handler of rdata: the requested block of EE memory goes back as the end packet's extra data.
void _request_rdata(Ctx* ctx) {
  const uint32_t packet = ctx->a0(), state = ctx->a1();
  GuestFrame frame(ctx, 32, {kS0, kRa});
  const uint32_t a = call1(ctx, game::_sceRpcGetFPacket, state);
  mem_write32(a + pkt::kSelf, rd(packet + pkt::kSelf));
  mem_write32(a + pkt::kClient, rd(packet + pkt::kClient));
  mem_write32(a + pkt::kWord32, kSifCmdRpcRdata);
  const uint32_t r = send_packet(ctx, game::isceSifSendCmd, kSifCmdRpcEnd, a, rd(packet + pkt::kWord32),
                                 rd(packet + pkt::kWord36), rd(packet + pkt::kWord40));
  frame.close();
  ctx->set_v0(r);
}

// Handler of bind: answers with the EE server of the asked id (zeros when none serves it).
void _request_bind(Ctx* ctx) {
  const uint32_t packet = ctx->a0(), state = ctx->a1();
  GuestFrame frame(ctx, 32, {kS0, kS1, kRa});
  const uint32_t a = call1(ctx, game::_sceRpcGetFPacket, state);
  mem_write32(a + pkt::kClient, rd(packet + pkt::kClient));
  mem_write32(a + pkt::kSelf, rd(packet + pkt::kSelf));
  mem_write32(a + pkt::kWord32, kSifCmdRpcBind);
  const uint32_t server = call2(ctx, game::_search_svdata, rd(packet + pkt::kWord32), state);
  mem_write32(a + pkt::kWord36, server);
  mem_write32(a + pkt::kWord40, server != 0 ? rd(server + srv::kBuffer) : 0);
  mem_write32(a + pkt::kWord44, server != 0 ? rd(server + srv::kCBuffer) : 0);
  const uint32_t r = send_packet(ctx, game::isceSifSendCmd, kSifCmdRpcEnd, a, 0, 0, 0);
  frame.close();
  ctx->set_v0(r);
}

// Queue and server records lie in guest memory, each in one list, so a search visits no more
// records in all than guest memory holds queue records (the smaller of the two); a list that
// runs back into itself ends once the walk has been round its loop. Even so the lists are the
// data's, so each record visited takes kSearchStepUnits from the frame's work share first, and a
// share that cannot give them ends the search with no server found (148 ns a server, 137 ns a
// queue without servers, its take included, over 100,000 records scattered over memory, the
// caches emptied first: bench/sdk_system_bench.cpp BM_RpcListWalks). The walks wait for nothing,
// so they pass no spin point: one would take a walk's unchanged registers for a poll, sleep
// towards the blank and let the blank open the share afresh.
constexpr uint32_t kMaxSearchSteps = kGuestRamBytes / queue::kBytes;
constexpr uint64_t kSearchStepUnits = 160;

void _search_svdata(Ctx* ctx) {
  const uint32_t id = ctx->a0(), state = ctx->a1();
  uint32_t steps = 0;
  const auto spent = [&steps] {
    if (++steps <= kMaxSearchSteps) return !work_take(kSearchStepUnits, "_search_svdata");
    static LogOnce logged;
    if (logged.first())
      log_printf("SIF RPC: the queue and server lists run past %u records; no server found", kMaxSearchSteps);
    return true;
  };
  LoopCheck<uint32_t> queues;
  for (uint32_t q = rd(state + st::kFirstQueue); q != 0 && !queues.again(q); q = rd(q + queue::kNext)) {
    if (spent()) break;
    LoopCheck<uint32_t> servers;
    for (uint32_t s = rd(q + queue::kFirstServer); s != 0 && !servers.again(s); s = rd(s + srv::kNext)) {
      if (spent()) {
        ctx->set_v0(0);
        return;
      }
      if (rd(s + srv::kServerId) == id) {
        ctx->set_v0(s);
        return;
      }
    }
  }
  ctx->set_v0(0);
}

// Handler of call: queues the request on its server's queue and wakes the serving thread.
void _request_call(Ctx* ctx) {
  const uint32_t packet = ctx->a0();
  GuestFrame frame(ctx, 16, {kRa});
  const uint32_t server = rd(packet + pkt::kServer);
  const uint32_t q = rd(server + srv::kQueue);
  if (rd(q + queue::kFirstPending) == 0) mem_write32(q + queue::kFirstPending, server);
  else mem_write32(rd(q + queue::kLastPending) + srv::kNextPending, server);
  mem_write32(q + queue::kLastPending, server);
  mem_write32(server + srv::kPacket, rd(packet + pkt::kSelf));
  mem_write32(server + srv::kClient, rd(packet + pkt::kClient));
  mem_write32(server + srv::kFno, rd(packet + pkt::kWord32));
  mem_write32(server + srv::kSize, rd(packet + pkt::kWord36));
  mem_write32(server + srv::kReceive, rd(packet + pkt::kWord40));
  mem_write32(server + srv::kReceiveSize, rd(packet + pkt::kWord44));
  mem_write32(server + srv::kReceiveMode, rd(packet + pkt::kRecvMode));
  mem_write32(server + srv::kSlot, rd(packet + pkt::kSlot));
  const int32_t thread = rd_s(q + queue::kThread);
  if (thread >= 0 && rd(q + queue::kActive) == 0) call1(ctx, game::iWakeupThread, static_cast<uint32_t>(thread));
  frame.close();
}

// a0 receive-data record, a1 IOP source, a2 EE destination, a3 size, t0 mode (bit 0: no wait).
void sceSifGetOtherData(Ctx* ctx) {
  const uint32_t record = ctx->a0(), src = ctx->a1(), dest = ctx->a2(), size = ctx->a3(), mode = ctx->t0();
  GuestFrame frame(ctx, 64, {kS0, kS1, kS2, kRa});
  const uint32_t sema_param_at = frame.sp();
  int32_t result = 0;
  const uint32_t p = call1(ctx, game::_sceRpcGetPacket, kSifRpcState);
  if (p == 0) {
    result = -1;
  } else {
    mem_write32(record + head::kPacket, p);
    mem_write32(record + head::kRequestId, rd(p + pkt::kRequestId));
    mem_write32(p + pkt::kWord32, src);
    mem_write32(p + pkt::kWord36, dest);
    mem_write32(p + pkt::kWord40, size);
    mem_write32(p + pkt::kSelf, p);
    mem_write32(p + pkt::kClient, record);
    int32_t sema = -1;
    if (!(mode & 1)) {
      mem_write32(sema_param_at + sema_param::kMaxCount, 1);
      mem_write32(sema_param_at + sema_param::kInitCount, 0);
      sema = static_cast<int32_t>(call1(ctx, game::CreateSema, sema_param_at));
    }
    mem_write32(record + head::kSema, static_cast<uint32_t>(sema));
    if (!(mode & 1) && sema < 0) {
      call1(ctx, game::_sceRpcFreePacket, p);
      result = -3;
    } else if (send_packet(ctx, game::sceSifSendCmd, kSifCmdRpcRdata, p, 0, 0, 0) == 0) {
      call1(ctx, game::_sceRpcFreePacket, p);
      if (!(mode & 1)) call1(ctx, game::DeleteSema, static_cast<uint32_t>(sema));
      result = -2;
    } else if (!(mode & 1)) {
      call1(ctx, game::WaitSema, static_cast<uint32_t>(sema));
      call1(ctx, game::DeleteSema, static_cast<uint32_t>(sema));
    }
  }
  frame.close();
  ctx->set_v0(static_cast<uint32_t>(result));
}

namespace {

// Unlinks `target` from a list of records of `record_bytes` bytes that link through their word
// at +next, the first one named by the word at `head`. The result is the first record when that
// was the target, else the record before it, or 0 when the target is not in the list (nothing is
// changed then). A record that cannot lie at its address is in no list and ends the walk. A list
// that runs back into itself holds no target once the walk has been round its loop. Records may
// overlap, so a list can run through millions of them: each record walked takes kUnlinkStepUnits
// from the frame's work share first (under `routine`), and a share that cannot give them ends the
// walk as a target not found does, nothing changed (139 ns a record, its take included, over
// 100,000 server records scattered over memory, the caches emptied first:
// bench/sdk_system_bench.cpp BM_RpcListWalks).
constexpr uint64_t kUnlinkStepUnits = 160;
uint32_t unlink_record(uint32_t head, uint32_t next, uint32_t record_bytes, uint32_t target, const char* routine) {
  if (!game_record_present(target, record_bytes)) return 0;
  const uint32_t first = rd(head);
  if (first == target) {
    mem_write32(head, rd(target + next));
    return first;
  }
  LoopCheck<uint32_t> loop;
  for (uint32_t e = first; e != 0 && game_record_present(e, record_bytes) && !loop.again(e);) {
    if (!work_take(kUnlinkStepUnits, routine)) return 0;
    const uint32_t after = rd(e + next);
    if (after == target) {
      mem_write32(e + next, rd(target + next));
      return e;
    }
    e = after;
  }
  return 0;
}

}  // namespace

// a0 server, a1 queue: unlinks the server from the queue's server list.
void sceSifRemoveRpc(Ctx* ctx) {
  const uint32_t server = ctx->a0(), q = ctx->a1();
  GuestFrame frame(ctx, 32, {kS0, kS1, kRa});
  call_game(ctx, game::DIntr);
  const uint32_t result =
      game_record_present(q, queue::kBytes)
          ? unlink_record(q + queue::kFirstServer, srv::kNext, srv::kBytes, server, "sceSifRemoveRpc")
          : 0;
  call_game(ctx, game::EIntr);
  frame.close();
  ctx->set_v0(result);
}

// a0 queue: unlinks the queue from the library's queue list.
void sceSifRemoveRpcQueue(Ctx* ctx) {
  const uint32_t q = ctx->a0();
  GuestFrame frame(ctx, 32, {kS0, kRa});
  call_game(ctx, game::DIntr);
  const uint32_t result =
      unlink_record(kSifRpcState + st::kFirstQueue, queue::kNext, queue::kBytes, q, "sceSifRemoveRpcQueue");
  call_game(ctx, game::EIntr);
  frame.close();
  ctx->set_v0(result);
}

void sceSifGetNextRequest(Ctx* ctx) {
  const uint32_t q = ctx->a0();
  GuestFrame frame(ctx, 32, {kS0, kRa});
  call_game(ctx, game::DIntr);
  const uint32_t r = rd(q + queue::kFirstPending);
  if (r == 0) {
    mem_write32(q + queue::kActive, 0);
  } else {
    mem_write32(q + queue::kActive, 1);
    mem_write32(q + queue::kFirstPending, rd(r + srv::kNextPending));
  }
  call_game(ctx, game::EIntr);
  frame.close();
  ctx->set_v0(r);
}

// a0 server with a pending request: runs its function and sends the answer back.
void sceSifExecRequest(Ctx* ctx) {
  const uint32_t server = ctx->a0();
  GuestFrame frame(ctx, 128, {kS0, kS1, kS2, kRa});
  const uint32_t transfers = frame.sp();
  const uint32_t received = rd(server + srv::kBuffer);
  const int32_t received_size = rd_s(server + srv::kSize);
  ctx->set_a0(rd(server + srv::kFno));
  ctx->set_a1(received);
  ctx->set_a2(static_cast<uint32_t>(received_size));
  call_guest_from_data(ctx, rd(server + srv::kFunction), "sceSifExecRequest");
  const uint32_t reply = ctx->v0();
  const int32_t reply_size = reply != 0 ? rd_s(server + srv::kReceiveSize) : 0;
  if (received_size > 0) call2(ctx, game::sceSifWriteBackDCache, received, static_cast<uint32_t>(received_size));
  if (reply_size > 0) call2(ctx, game::sceSifWriteBackDCache, reply, static_cast<uint32_t>(reply_size));

  call_game(ctx, game::DIntr);
  const uint32_t slot = rd(server + srv::kSlot);
  const uint32_t a = (slot & kSifSlotFromTable) ? call2(ctx, game::_sceRpcGetFPacket2, kSifRpcState, slot >> 16)
                                                : call1(ctx, game::_sceRpcGetFPacket, kSifRpcState);
  call_game(ctx, game::EIntr);
  mem_write32(a + pkt::kWord32, kSifCmdRpcCall);
  mem_write32(a + pkt::kClient, rd(server + srv::kClient));

  if (rd(server + srv::kReceiveMode) == 0) {
    mem_write32(a + pkt::kRequestId, 0);
    mem_write32(a + pkt::kSlot, 0);
    uint32_t count = 0;
    auto put = [&](uint32_t src, uint32_t dest, uint32_t size) {
      const uint32_t at = transfers + count++ * xfer::kBytes;
      mem_write32(at + xfer::kSrc, src);
      mem_write32(at + xfer::kDest, dest);
      mem_write32(at + xfer::kSize, size);
      mem_write32(at + xfer::kAttr, 0);
    };
    if (reply_size > 0) put(reply, rd(server + srv::kReceive), static_cast<uint32_t>(reply_size));
    put(a, rd(server + srv::kPacket), pkt::kBytes);
    while (call2(ctx, game::sceSifSetDma, transfers, count) == 0) {
      if (!iop_wait_goes_on(kIopPollUnits, "sceSifExecRequest", kReplyNotSent)) break;
      retry_pause(ctx, SDK_ENTRY(sceSifExecRequest));
    }
  } else {
    while (send_packet(ctx, game::sceSifSendCmd, kSifCmdRpcEnd, a, reply, rd(server + srv::kReceive),
                       static_cast<uint32_t>(reply_size)) == 0) {
      if (!iop_wait_goes_on(kIopPollUnits, "sceSifExecRequest", kReplyNotSent)) break;
      retry_pause(ctx, SDK_ENTRY(sceSifExecRequest));
    }
  }
  frame.close();
}

}  // namespace gm3::game
