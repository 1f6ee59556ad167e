// The IOP loader client (modules, ELF files, single words of IOP memory) and the IOP heap
// queries: RPC clients of the IOP's loader server and heap server over one static request
// record.
#include "game/sdk_system/kernel_library.h"
#include "game/sdk_system/sif_library.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

namespace req = loader_request;

constexpr uint32_t kArgsMax = req::kTextMax;

// sceSifCallRpc(client, fno, mode 0, send, send size, recv, recv size, no end function).
int32_t rpc_call(Ctx* ctx, uint32_t client, uint32_t fno, uint32_t send, uint32_t send_size, uint32_t recv,
                 uint32_t recv_size) {
  GuestFrame frame(ctx, 16, {kRa});
  mem_write32(frame.sp(), 0);  // the end function's argument
  ctx->set_a0(client);
  ctx->set_a1(fno);
  ctx->set_a2(0);
  ctx->set_a3(send);
  ctx->set_r32(kT0, send_size);
  ctx->set_r32(kT1, recv);
  ctx->set_r32(kT2, recv_size);
  ctx->set_r32(kT3, 0);
  call_game(ctx, game::sceSifCallRpc);
  const int32_t r = ctx->v0_s32();
  frame.close();
  return r;
}

int32_t loader_call(Ctx* ctx, uint32_t fno, uint32_t send_size, uint32_t recv_size) {
  return rpc_call(ctx, kLoaderClient, fno, kLoaderRequest, send_size, kLoaderRequest, recv_size);
}

uint32_t call_fn(Ctx* ctx, GuestFn fn) {
  GuestFrame frame(ctx, 16, {kRa});
  call_game(ctx, fn);
  const uint32_t r = ctx->v0();
  frame.close();
  return r;
}

// The common start: bound (else -65536) and, when asked, the version accepted (else -65540).
// 0 when both hold.
int32_t loader_start(Ctx* ctx, bool check_version) {
  if (static_cast<int32_t>(call_fn(ctx, game::_lf_bind)) < 0) return kLoaderBindFailed;
  if (check_version && call_fn(ctx, game::_lf_version) != 0) return kLoaderBadVersion;
  return 0;
}

// strncpy of at most 252 characters to the record, and the NUL at its end.
void put_text(Ctx* ctx, uint32_t offset, uint32_t end, uint32_t text) {
  ctx->set_a0(kLoaderRequest + offset);
  ctx->set_a1(text);
  ctx->set_a2(req::kTextMax);
  call_fn(ctx, game::strncpy);
  mem_write8(kLoaderRequest + end, 0);
}

// The argument text to +260 and its length to length_offset: none gives 0, at most 252 bytes
// are copied. The length is compared unsigned, so a negative one copies 252 bytes.
void put_args(Ctx* ctx, uint32_t length_offset, uint32_t length, uint32_t text, bool nul_without_text) {
  if (text == 0) {
    length = 0;
    if (nul_without_text) mem_write8(kLoaderRequest + req::kArgs, 0);
  } else {
    if (length > kArgsMax) length = kArgsMax;
    ctx->set_a0(kLoaderRequest + req::kArgs);
    ctx->set_a1(text);
    ctx->set_a2(length);
    call_fn(ctx, game::memcpy);
  }
  mem_write32(kLoaderRequest + length_offset, length);
}

// Loads and stops: 512 bytes sent, 8 received; the start or stop result goes to result_at.
int32_t module_request(Ctx* ctx, uint32_t fno, uint32_t result_at) {
  if (loader_call(ctx, fno, req::kBytes, 8) < 0) return kLoaderCallFailed;
  mem_write32(result_at, mem_read32(kLoaderRequest + req::kWord4));
  return static_cast<int32_t>(mem_read32(kLoaderRequest + req::kWord0));
}

// a0 buffer or module id, a1 argument length, a2 argument text, a3 result address.
void buffer_or_stop(Ctx* ctx, uint32_t fno) {
  const uint32_t word = ctx->a0(), length = ctx->a1(), text = ctx->a2(), result_at = ctx->a3();
  int32_t r = loader_start(ctx, true);
  if (r == 0) {
    mem_write32(kLoaderRequest + req::kWord0, word);
    put_args(ctx, req::kWord4, length, text, false);
    r = module_request(ctx, fno, result_at);
  }
  ctx->set_v0(static_cast<uint32_t>(r));
}

// A request of 4 bytes each way with the word a0.
void word_request(Ctx* ctx, uint32_t fno) {
  const uint32_t word = ctx->a0();
  int32_t r = loader_start(ctx, true);
  if (r == 0) {
    mem_write32(kLoaderRequest + req::kWord0, word);
    r = loader_call(ctx, fno, 4, 4) < 0 ? kLoaderCallFailed
                                         : static_cast<int32_t>(mem_read32(kLoaderRequest + req::kWord0));
  }
  ctx->set_v0(static_cast<uint32_t>(r));
}

void heap_query(Ctx* ctx, uint32_t fno) {
  const uint32_t addr = ctx->a0();
  if (static_cast<int32_t>(iop_heap_state.get()) < 0) {
    ctx->set_v0(0);
    return;
  }
  mem_write32(kHeapSendWord, addr);
  const int32_t r = rpc_call(ctx, kHeapClient, fno, kHeapSendWord, 4, kHeapReceiveWord, 4);
  ctx->set_v0(r < 0 ? 0xFFFFFFFFu : mem_read32(kHeapReceiveWord));
}

}  // namespace

void _lf_bind(Ctx* ctx) {
  if (static_cast<int32_t>(lf_bound.get()) >= 0) {
    ctx->set_v0(0);
    return;
  }
  GuestFrame frame(ctx, 16, {kRa});
  for (;;) {
    ctx->set_a0(kLoaderClient);
    ctx->set_a1(kLoaderServerId);
    ctx->set_a2(0);
    call_game(ctx, game::sceSifBindRpc);
    if (ctx->v0_s32() < 0) {
      frame.close();
      ctx->set_v0(static_cast<uint32_t>(-1));
      return;
    }
    if (mem_read32(kLoaderClient + sif_rpc_client::kServer) != 0) break;
    // A loader that never answers: the bind fails, as one the library refuses does.
    if (!iop_wait_goes_on(kIopRetryUnits, "_lf_bind", "before the loader answers its bind; the loader is not bound")) {
      frame.close();
      ctx->set_v0(static_cast<uint32_t>(-1));
      return;
    }
    spin_point(ctx, SDK_ENTRY(_lf_bind));  // the delay before the next bind
  }
  lf_bound = 0;
  const int32_t r = loader_call(ctx, loader_fno::kVersion, 0, 4);
  if (r >= 0) {
    for (uint32_t k = 0; k < kLoaderVersionBytes; ++k) mem_write8(kLoaderVersion + k, mem_read8(kLoaderRequest + k));
  }
  frame.close();
  ctx->set_v0(r < 0 ? static_cast<uint32_t>(kLoaderCallFailed) : 0);
}

// 0 when the loader's version is the library's own or the wildcard, or the library's own is
// the wildcard; else 1.
void _lf_version(Ctx* ctx) {
  GuestFrame frame(ctx, 16, {kRa});
  auto differ = [ctx](uint32_t a, uint32_t b) {
    ctx->set_a0(a);
    ctx->set_a1(b);
    ctx->set_a2(kLoaderVersionBytes);
    call_game(ctx, game::memcmp);
    return ctx->v0() != 0;
  };
  const uint32_t wildcard = _lfwildcard.get();
  uint32_t r = 0;
  if (differ(kLoaderVersion, kOwnLoaderVersion) && differ(kLoaderVersion, wildcard)) {
    r = differ(kOwnLoaderVersion, wildcard) ? 1 : 0;
  }
  frame.close();
  ctx->set_v0(r);
}

void _sceSifLoadModuleBuffer(Ctx* ctx) { buffer_or_stop(ctx, loader_fno::kLoadBuffer); }
void sceSifStopModule(Ctx* ctx) { buffer_or_stop(ctx, loader_fno::kStop); }

void sceSifLoadModuleBuffer(Ctx* ctx) {
  GuestFrame frame(ctx, 32, {kRa});
  ctx->set_a3(frame.sp());
  call_game(ctx, game::_sceSifLoadModuleBuffer);
  const uint32_t r = ctx->v0();
  frame.close();
  ctx->set_v0(r);
}

void sceSifLoadStartModuleBuffer(Ctx* ctx) {
  GuestFrame frame(ctx, 16, {kRa});
  call_game(ctx, game::_sceSifLoadModuleBuffer);
  const uint32_t r = ctx->v0();
  frame.close();
  ctx->set_v0(r);
}

// a0 path, a1 argument length, a2 argument text, a3 result address, t0 function number.
void _sceSifLoadModule(Ctx* ctx) {
  const uint32_t path = ctx->a0(), length = ctx->a1(), text = ctx->a2(), result_at = ctx->a3(), fno = ctx->t0();
  int32_t r = loader_start(ctx, true);
  if (r == 0) {
    put_text(ctx, req::kText, req::kTextEnd, path);
    put_args(ctx, req::kWord0, length, text, true);
    r = module_request(ctx, fno, result_at);
  }
  ctx->set_v0(static_cast<uint32_t>(r));
}

void sceSifUnloadModule(Ctx* ctx) { word_request(ctx, loader_fno::kUnload); }
void sceSifSearchModuleByAddress(Ctx* ctx) { word_request(ctx, loader_fno::kSearchByAddress); }

void sceSifSearchModuleByName(Ctx* ctx) {
  const uint32_t name = ctx->a0();
  int32_t r = loader_start(ctx, true);
  if (r == 0) {
    put_text(ctx, req::kText, req::kTextEnd, name);
    r = loader_call(ctx, loader_fno::kSearchByName, req::kBytes, 4) < 0
            ? kLoaderCallFailed
            : static_cast<int32_t>(mem_read32(kLoaderRequest + req::kWord0));
  }
  ctx->set_v0(static_cast<uint32_t>(r));
}

// a0 path, a1 section name, a2 result record (+0 entry, +4 gp), a3 function number.
void _sceSifLoadElfPart(Ctx* ctx) {
  const uint32_t path = ctx->a0(), section = ctx->a1(), out = ctx->a2(), fno = ctx->a3();
  int32_t r = loader_start(ctx, true);
  if (r == 0) {
    put_text(ctx, req::kText, req::kTextEnd, path);
    put_text(ctx, req::kArgs, req::kArgsEnd, section);
    if (loader_call(ctx, fno, req::kBytes, 16) < 0) {
      r = kLoaderCallFailed;
    } else if (mem_read32(kLoaderRequest + req::kWord0) == 0) {
      r = kLoaderNoEntry;
    } else {
      mem_write32(out, mem_read32(kLoaderRequest + req::kWord0));
      mem_write32(out + 4, mem_read32(kLoaderRequest + req::kWord4));
    }
  }
  ctx->set_v0(static_cast<uint32_t>(r));
}

void sceSifLoadElfPart(Ctx* ctx) {
  GuestFrame frame(ctx, 16, {kRa});
  ctx->set_a3(loader_fno::kLoadElf);
  call_game(ctx, game::_sceSifLoadElfPart);
  const uint32_t r = ctx->v0();
  frame.close();
  ctx->set_v0(r);
}

void sceSifLoadElf(Ctx* ctx) {
  GuestFrame frame(ctx, 16, {kRa});
  ctx->set_a2(ctx->a1());
  ctx->set_a1(kElfSectionNameAll);
  ctx->set_a3(loader_fno::kLoadElf);
  call_game(ctx, game::_sceSifLoadElfPart);
  const uint32_t r = ctx->v0();
  frame.close();
  ctx->set_v0(r);
}

// a0 IOP address, a1 EE destination, a2 width code (0 byte, 1 halfword, 2 word).
void sceSifGetIopAddr(Ctx* ctx) {
  const uint32_t addr = ctx->a0(), dest = ctx->a1(), code = ctx->a2();
  int32_t r = loader_start(ctx, false);
  if (r == 0 && code >= 3) r = kLoaderBadWidth;
  if (r == 0) {
    mem_write32(kLoaderRequest + req::kWord0, addr);
    mem_write32(kLoaderRequest + req::kWord4, code);
    if (loader_call(ctx, loader_fno::kGetAddr, 32, 32) < 0) {
      r = kLoaderCallFailed;
    } else if (code == 0) {
      mem_write8(dest, mem_read8(kLoaderRequest));
    } else if (code == 1) {
      mem_write16(dest, mem_read16(kLoaderRequest));
    } else {
      mem_write32(dest, mem_read32(kLoaderRequest));
    }
  }
  ctx->set_v0(static_cast<uint32_t>(r));
}

// a0 IOP address, a1 EE source of the value, a2 width code.
void sceSifSetIopAddr(Ctx* ctx) {
  const uint32_t addr = ctx->a0(), src = ctx->a1(), code = ctx->a2();
  int32_t r = loader_start(ctx, false);
  if (r == 0) {
    mem_write32(kLoaderRequest + req::kWord0, addr);
    mem_write32(kLoaderRequest + req::kWord4, code);
    const uint32_t value = kLoaderRequest + req::kText;
    if (code == 0) mem_write8(value, mem_read8(src));
    else if (code == 1) mem_write16(value, mem_read16(src));
    else if (code == 2) mem_write32(value, mem_read32(src));
    else r = kLoaderBadWidth;
    if (r == 0 && loader_call(ctx, loader_fno::kSetAddr, 32, 16) < 0) r = kLoaderCallFailed;
  }
  ctx->set_v0(static_cast<uint32_t>(r));
}

void sceSifQueryBlockTopAddress(Ctx* ctx) { heap_query(ctx, heap_fno::kBlockTop); }
void sceSifQueryBlockSize(Ctx* ctx) { heap_query(ctx, heap_fno::kBlockSize); }

}  // namespace gm3::game
