#include "tests/support/heavy_frame_scene.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "bench/ga_bench_setup.h"
#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "game/ga/ga_view.h"
#include "game/main/entry.h"
#include "game/main/life_cycle.h"
#include "game/main/heap.h"
#include "game/main/main_loop.h"
#include "game/main/game_state.h"
#include "game/shadows/shadows.h"
#include "game/sound/game_sound.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/crc32.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrappers.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/vif.h"
#include "runtime/graphics/vu.h"
#include "tests/support/flproc_table.h"
#include "tests/support/heavy_frame_population.h"
#include "tests/support/heavy_frame_sound.h"
#include "tests/support/object_draw_programs.h"
#include "tests/support/object_draw_vu0.h"
#include "tests/support/view_clip_vu0.h"
#include "tests/support/sound_symbols.h"

namespace gm3::test {
namespace {

// The game's callees that are not built yet, by name and native function.
struct PendingRow {
  const char* name;
  GuestFn fn;
};
const PendingRow kPending[] = {
#define GUEST_PENDING(addr, name) {#name, &game::name},
#define GUEST_PENDING_AS(addr, ident, name) {name, &game::ident},
#define GUEST_PENDING_LOCAL(name) {#name, &game::name},
#include "game/pending/functions.inc"
#undef GUEST_PENDING
#undef GUEST_PENDING_AS
#undef GUEST_PENDING_LOCAL
};

// The executable's data that main's frame dispatches on: its draw chains and demo-skip states.
constexpr uint32_t kDrawChains[10] = {0x0183A948, 0x0183A970, 0x0183A9A0, 0x0183A9B0, 0x0183A9C0,
                                      0x0183A9E8, 0x0183AA10, 0x0183AA38, 0x0183AA60, 0x0183AA88};
constexpr uint32_t kDemoStates[6] = {0x0183A3B0, 0x0183A3D8, 0x0183A3EC, 0x0183A444, 0x0183A480, 0x0183A4A0};

constexpr GuestAddr kFogRecords = 0x00380000;
// The 3D library's DMA data, where the game's heaps leave it alone.
constexpr GuestAddr kDmaEnv = 0x01EF0000;
constexpr GuestAddr kGlobalBankArea = 0x00E00000;  // the scene heap's 3 MiB

struct State {
  uint32_t gs_crc = 0;
  // The GIF's output not yet folded into gs_crc: the CRC runs faster over long pieces.
  uint8_t gs_pending[4096];
  size_t gs_pending_bytes = 0;
  // GIF bytes sent since set-up, hashed or not.
  uint64_t gs_bytes = 0;
  uint64_t skipped_calls = 0;
  std::vector<std::string> skipped;
  // gaBGT_Status polls in a row that found the ring busy, and whether a frame gave up on it.
  uint64_t busy_polls = 0;
  bool ring_stalled = false;
};
State& state() {
  static State s;
  return s;
}

void gs_fold_pending() {
  State& s = state();
  s.gs_crc = crc32_update(s.gs_crc, s.gs_pending, s.gs_pending_bytes);
  s.gs_pending_bytes = 0;
}
uint8_t* gs_pending_room(size_t n) {
  State& s = state();
  if (s.gs_pending_bytes + n > sizeof s.gs_pending) gs_fold_pending();
  uint8_t* at = s.gs_pending + s.gs_pending_bytes;
  s.gs_pending_bytes += n;
  return at;
}
void gs_register(uint32_t addr, uint64_t value) {
  state().gs_bytes += 12;
  uint8_t* b = gs_pending_room(12);
  std::memcpy(b, &addr, 4);
  std::memcpy(b + 4, &value, 8);
}
void gs_registers(const GifRegisterWrite* w, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) gs_register(w[k].addr, w[k].value);
}
void gs_qword(const uint8_t* q) {
  state().gs_bytes += 16;
  std::memcpy(gs_pending_room(16), q, 16);
}
const GifOutput kGsCrc = {&gs_register, &gs_qword, true, &gs_registers};
// The GS with the rasteriser off and nothing to check: the packets are only counted.
void gs_register_counted(uint32_t, uint64_t) { state().gs_bytes += 12; }
void gs_registers_counted(const GifRegisterWrite*, uint32_t count) { state().gs_bytes += 12 * uint64_t{count}; }
void gs_qword_counted(const uint8_t*) { state().gs_bytes += 16; }
const GifOutput kGsCounted = {&gs_register_counted, &gs_qword_counted, true, &gs_registers_counted};

// gaWaitVSync's body once the V-sync has come: the wait is the console's idle time.
void vsync_come(Ctx* ctx) { ctx->set_v0(0); }

// A clear packet of the executable: a cnt tag, then DIRECT to the GIF with one REGLIST GIF
// tag (PRIM sprite, RGBAQ, two XYZ2) over a w x h drawing area from (x, y) in GS units. The
// word at +56 is the clear colour.
void clear_packet(GuestAddr p, uint64_t x, uint64_t y, uint64_t w, uint64_t h) {
  mem_write64(p, game::ga_packet::kCntTag | 4);
  mem_write64(p + 8, 0);
  mem_write32(p + 16, 0);
  mem_write32(p + 20, 0);
  mem_write32(p + 24, 0);
  mem_write32(p + 28, 0x50000003);  // DIRECT, 3 quadwords
  // NLOOP 1, EOP, FLG 1 (REGLIST), NREG 4; registers PRIM, RGBAQ, XYZ2, XYZ2.
  mem_write64(p + 32, 1ull | 1ull << 15 | 1ull << 58 | 4ull << 60);
  mem_write64(p + 40, 0x5510);
  mem_write64(p + 48, 6);  // sprite
  mem_write64(p + 56, 0);
  mem_write64(p + 64, (x << 4) | (y << 4) << 16);
  mem_write64(p + 72, ((x + w) << 4) | ((y + h) << 4) << 16);
}

// The frame clear covers the 640x448 picture at the GS's drawing offset; the shadow pass's
// effect-buffer clear the 512x448 effect buffer, which has no offset.
void clear_packets() {
  clear_packet(game::kDrawComFrameClear, 2048 - 320, 2048 - 224, 640, 448);
  clear_packet(game::dc_EBclear_C, 0, 0, 512, 448);
}

// The VIF1 codes the 3D library sends to wait for VU1 and the GIF: three NOPs, then FLUSH
// (FLUSHE for the second).
void flush_codes() {
  mem_write32(game::vifcode_flush.addr() + 12, 0x11000000);
  mem_write32(game::vifcode_flushe.addr() + 12, 0x10000000);
}

// The executable's VU1 packet, which the frame sends to VIF1 every frame: MPG uploads of the
// micro memory that holds the object programs, each behind a NOP that puts its data on a
// 64-bit boundary, then NOPs to the packet's end.
void vu1_packet() {
  constexpr uint32_t kPairsPerMpg = 256, kMpgs = 6;
  const uint8_t* micro = vu_micro_memory(1);
  GuestAddr at = game::kVu1Packet;
  for (uint32_t m = 0; m < kMpgs; ++m) {
    const uint32_t pair = m * kPairsPerMpg;
    mem_write32(at, 0);
    mem_write32(at + 4, 0x4A000000u | pair);  // MPG of 256 pairs at this pair address
    at += 8;
    for (uint32_t k = 0; k < 8 * kPairsPerMpg; k += 4, at += 4) {
      uint32_t word;
      std::memcpy(&word, micro + 8 * pair + k, 4);
      mem_write32(at, word);
    }
  }
  for (; at < game::kVu1Packet + 16 * game::kVu1PacketQwords; at += 4) mem_write32(at, 0);
}

// The executable's data that the frame's callees dispatch through or send.
void executable_tables() {
  put_flproc_state_table();
  clear_packets();
  flush_codes();
  vu1_packet();
}

// The symbol table: the 3D library's DMA data (kDmaEnv), the sound driver's globals from
// kSoundData on, and the functions known only by name from kLocalEntries on.
constexpr uint32_t kLocalEntries = 0x0F000000;
void symbols() {
  constexpr uint32_t kSoundData = 0x01D00000;
  constexpr uint32_t e = kDmaEnv;
  std::vector<GuestSymbol> table = {{e, 20, 0, "ga_dma_env"},   {e + 0x20, 4, 0, "dmaVif0"}, {e + 0x24, 4, 0, "dmaVif1"},
                                    {e + 0x28, 4, 0, "dmafromSPR"}, {e + 0x2C, 4, 0, "dmatoSPR"}, {e + 0x30, 4, 0, "dmaGIF"}};
  uint32_t at = kSoundData;
  for (const SoundSymbol& s : sound_data_symbols()) {
    table.push_back({at, s.size, 0, s.name});
    at += (s.size + 15u) & ~15u;
  }
  // The rest a 4 KB area each.
  static const char* const kNames[] = {
#include "tests/support/heavy_frame_symbols.inc"
  };
  for (const char* name : kNames) {
    if (std::any_of(table.begin(), table.end(), [name](const GuestSymbol& g) { return std::strcmp(g.name, name) == 0; })) continue;
    table.push_back({at, 0x1000, 0, name});
    at += 0x1000;
  }
  // The functions known only by name, which the game passes by address (thread entries, RPC
  // handlers, end functions), each at an address of its own outside guest memory.
  uint32_t entry = kLocalEntries;
  for (const GuestLocal& l : build_time_local_functions()) {
    table.push_back({entry, 16, 1, l.name});
    entry += 16;
  }
  install_guest_tables(std::move(table));
}

void main_data() {
  symbols();
  for (uint32_t k = 0; k < 5; ++k) {
    constexpr uint32_t kChannels[5] = {0x10008000, 0x10009000, 0x1000D000, 0x1000D400, 0x1000A000};
    mem_write32(kDmaEnv + 0x20 + 4 * k, kChannels[k]);
  }
  executable_tables();
  for (uint32_t k = 0; k < 10; ++k) mem_write32(game::kDrawChainTable + 4 * k, kDrawChains[k]);
  for (uint32_t k = 0; k < 6; ++k) mem_write32(game::kDemoSkipStateTable + 4 * k, kDemoStates[k]);
  for (uint32_t b = 0; b < game::kBankCount; ++b) {
    const GuestAddr fog = kFogRecords + 16 * b;
    mem_write32(game::kFogCtrlAddr + 4 * b, fog);
    mem_write8(fog + 4, 0x20);
    mem_write8(fog + 8, 0x28);
    mem_write8(fog + 12, 0x30);
    game::ACTRESS_LIGHT_BASE_MAX_ID.set(b, -1);
  }
  for (uint32_t i = 0; i < game::kCharacterCount; ++i) {
    mem_write8(game::kCharacterTable + i * game::kCharacterRecordBytes, 0xFF);
    mem_write16(game::kCharacterTable + i * game::kCharacterRecordBytes + 2, 0xFFFF);
  }
  game::bgt_ringbuffer = game::kBgtRingBase;
}

void note_skipped(const char* name) {
  State& s = state();
  ++s.skipped_calls;
  if (std::find(s.skipped.begin(), s.skipped.end(), name) == s.skipped.end()) s.skipped.emplace_back(name);
}

// The frame waits for the VIF1 ring to drain by polling gaBGT_Status; the ring drains as it is
// filled, so a ring that stays busy holds a packet that stops VIF1's chain for good. After
// kMostBusyPolls such polls the wait is let go and the frame reports the stall.
constexpr uint64_t kMostBusyPolls = 1u << 20;
void bgt_status_bounded(Ctx* ctx) {
  game::gaBGT_Status(ctx);
  State& s = state();
  if (ctx->v0() == 0) {
    s.busy_polls = 0;
    return;
  }
  if (++s.busy_polls < kMostBusyPolls) return;
  if (!s.ring_stalled) log_printf("heavy frame: the VIF1 ring does not drain; the frame gives up its wait");
  s.ring_stalled = true;
  s.busy_polls = 0;
  ctx->set_v0(0);
}

// Without the sound driver module the file and sound pump and the driver's command queue are
// passed over: their commands would wait on a driver that is not there.
void pass_over_sound() {
  install_game_double(&game::FileSoundServer, [](Ctx*) { note_skipped("FileSoundServer"); });
  install_game_double(&game::VtCall_IOPSndDriver_FIFO, [](Ctx* c) {
    note_skipped("VtCall_IOPSndDriver_FIFO");
    c->set_v0(0);
  });
}

void install_stand_ins() {
  install_game_double(&game::gaBGT_Status, &bgt_status_bounded);
  // Every callee not built yet is passed over and named once.
  for (const PendingRow& p : kPending) {
    const char* name = p.name;
    install_game_double(p.fn, [name](Ctx*) { note_skipped(name); });
  }
  // The V-sync interrupt comes as the frame reads its GS meter.
  install_game_double(&game::gaEndGSMeter, [](Ctx* c) {
    game::gaEndGSMeter(c);
    game::ga_main_timer = game::ga_main_timer + 1;
  });
  set_wrapped_body_for_tests(WrappedBody::kGaWaitVSync, &vsync_come);
}

}  // namespace

void heavy_frame_set_up(Ctx* ctx) {
  state() = State{};
  game::reset_sound_reports_for_tests();
  // The machines as a run starts with them: memory, VU, VIF, the GIF paths and the GS (a
  // test before this one may have left VIF registers or a GIF path set).
  guest_memory_init();
  vif_reset_for_tests();
  gif_reset_paths_for_tests();
  gs_reset_for_tests();
  install_game_double(&game::sceDmaPutEnv, &bench::ga_bench_put_env);
  ctx->clear();
  ctx->set_sp(kHeavyFrameMainSp);
  // The game's global pointer, as its start-up sets it: the runtime's file and sound entries
  // read the game's globals through it.
  ctx->set_gp(game::kGameGp);
  load_object_draw_vu1_programs();
  // The object drawing's VU0 programs (vertex transforms, the clipping judgements of the index
  // rebuild) are the executable's micro code: the tests' stand-ins take their place.
  object_draw_vu0::install();
  // The clipping check's side-plane program, so that objects are judged against the view.
  view_clip_vu0::install();
  gif_set_output(&kGsCrc);
  main_data();
  install_stand_ins();
  // The game's own start-up of the run and of a game: heaps, frame packets, the state of
  // characters, triggers, AI and camera.
  game::gGlobalBankArea = kGlobalBankArea;
  call_game(ctx, game::FirstInitialization);
  if (!heavy_frame_sound_start(ctx)) pass_over_sound();
  call_game(ctx, game::game_init);
  call_game(ctx, game::system_init);
  heavy_frame_populate(ctx);
  heavy_frame_sounds(ctx);
}

bool heavy_frame_run(Ctx* ctx) {
  heavy_frame_sound_frame();
  const bool go_on = game::run_frame(ctx, kHeavyFrameMainSp);
  return go_on && !state().ring_stalled;
}

void heavy_frame_tear_down() {
  heavy_frame_sound_tear_down();
  game::reset_sound_reports_for_tests();
  remove_all_game_doubles();
  set_wrapped_body_for_tests(WrappedBody::kGaWaitVSync, nullptr);
  gif_set_output(nullptr);
}

void heavy_frame_hash_gs(bool hash) { gif_set_output(hash ? &kGsCrc : &kGsCounted); }
void heavy_frame_draw_gs() { gif_set_output(nullptr); }
uint64_t heavy_frame_gs_bytes() { return state().gs_bytes; }

uint32_t heavy_frame_gs_crc() {
  gs_fold_pending();
  return state().gs_crc;
}

uint32_t heavy_frame_memory_crc() {
  // The CPU and GS meters hold the hardware timer's count, which runs on host time.
  const GuestAddr meters[2] = {game::cpu_time_count.addr(), game::gs_time_count.addr()};
  uint32_t kept[2];
  for (int k = 0; k < 2; ++k) {
    kept[k] = mem_read32(meters[k]);
    mem_write32(meters[k], 0);
  }
  uint32_t crc = crc32(guest_ram_ptr(0), kGuestRamBytes);
  uint8_t spr[16];
  for (uint32_t a = 0x70000000; a < 0x70004000; a += 16) {
    mem_read128(a, spr);
    crc = crc32_update(crc, spr, 16);
  }
  for (int k = 0; k < 2; ++k) mem_write32(meters[k], kept[k]);
  return crc;
}

uint64_t heavy_frame_skipped_calls() { return state().skipped_calls; }
const std::vector<std::string>& heavy_frame_skipped() { return state().skipped; }

}  // namespace gm3::test
