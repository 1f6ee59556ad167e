#include "tests/support/heavy_frame_sound.h"

#include <memory>
#include <string>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/lighting_draw_order/lighting_draw_order.h"
#include "game/model_hierarchy/model_part.h"
#include "game/sdk_system/kernel_library.h"
#include "game/sound/game_sound.h"
#include "game/sound/sound_data.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/disc.h"
#include "runtime/core/hle.h"
#include "runtime/core/host_time.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/iop/audio_out.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/heavy_frame_population.h"
#include "tests/support/r3000_asm.h"
#include "tests/support/temp_dir.h"

namespace gm3::test {
namespace {

namespace se = game::se_load;

// The big compares' code in IOP memory (0: none yet), and the server function's first words.
uint32_t g_compares_code = 0;
uint32_t g_compares_entry_words[2] = {};

// The game's texts the driver start-up reads, and the sound-effect bank's, in memory the
// scene leaves alone.
constexpr GuestAddr kTexts = 0x003F0000;
constexpr GuestAddr kBankName = kTexts, kBankPrefix = kTexts + 16;
constexpr int32_t kBankJls = game::kMonsterJls;
constexpr uint32_t kBankSpu2 = 0x5010;
constexpr uint32_t kGroup = 1;

// The stand-in driver's state in IOP memory (tests/data/irx_sounddriver.c).
constexpr uint32_t kDriverState = 0x1400;
enum : uint32_t { kServed = 0, kSounding = 2, kReady = 3, kStatusCopies = 4, kByCode = 8, kVoices = 72 };
uint32_t driver_word(uint32_t k) { return iop_read_u32(kDriverState + 4 * k); }

std::string driver_module() {
#if defined(GM3_SOUND_DRIVER_IRX)
  return read_file(GM3_SOUND_DRIVER_IRX);
#elif defined(GM3_IOP_FIXTURES)
  return read_file(std::string(GM3_IOP_FIXTURES) + "/sounddriver.irx");
#else
  return std::string();
#endif
}

// The audio device of a machine without one: the output drops what it mixes.
constexpr AudioDeviceCalls kNoDevice = {
    [] { return 0; },
    [] { return "no device"; },
    []() -> uint32_t { return 0; },
    [](uint32_t) {},
    []() -> const char* { return nullptr; },
    [](uint32_t) -> uint32_t { return 0; },
    [](uint32_t, const void*, uint32_t) {},
    [](uint32_t) {},
};

// The scene's clock: host time as the IOP and the kernel's tick see it, one console frame a
// frame, so that the IOP runs a frame's worth of its time each frame however fast the host
// runs the game's code, and the same work every run.
constexpr uint64_t kFrameUs = 16683;
uint64_t g_scene_us = 0;
uint64_t scene_clock() { return g_scene_us; }
// A sleep passes its time; one of no time (a yield) a microsecond.
void scene_sleep(uint32_t us) { g_scene_us += us > 0 ? us : 1; }

struct SoundState {
  std::unique_ptr<TempDir> disc;
  bool started = false;
  uint32_t handles[kHeavySounds] = {};
};
SoundState& sound() {
  static SoundState s;
  return s;
}

void put_text(GuestAddr at, const char* text) {
  for (; *text != 0; ++text) mem_write8(at++, static_cast<uint8_t>(*text));
  mem_write8(at, 0);
}

// The executable's texts of the driver start-up: the device prefix, the driver's file name and
// the formats of its arguments.
void executable_texts() {
  put_text(game::kDevicePrefixText, "cdrom0:\\");
  put_text(game::kDriverModuleName, "IOP\\SNDDRV.IRX;1");
  put_text(game::kInitWordFormat, "%d");
  put_text(game::kInitHalfFormat, "%d");
}

// The effect bank as its load leaves it: record 0 of gSELd in use, loaded and registered, and
// the game's table of bank prefixes naming its JLS number.
void loaded_bank() {
  put_text(kBankName, "MOHEAVY");
  put_text(kBankPrefix, "MO");
  const GuestAddr file = game::gFileSE.addr();
  mem_write32(file + game::file_se::kPrefix, kBankPrefix);
  mem_write32(file + game::file_se::kJls, static_cast<uint32_t>(kBankJls));
  mem_write32(file + game::file_se::kLoadParam, kBankSpu2);
  mem_write32(file + game::file_se::kBytes + game::file_se::kPrefix, 0);
  const GuestAddr r = game::se_load_record(0);
  game::gSELdHandleCounter = 1;
  mem_write32(r + se::kHandle, 1);
  put_text(r + se::kDir, "SOUND\\SE\\");
  put_text(r + se::kName, "MOHEAVY");
  mem_write32(r + se::kSpu2, kBankSpu2);
  mem_write32(r + se::kJls, static_cast<uint32_t>(kBankJls));
  mem_write32(r + se::kState, 0);
  mem_write32(r + se::kFlags, se::kRegistered);
  // The start values of the playback's statics, which come with the executable's data: no
  // slot started yet, the voice ring at its last voice (the first sound takes voice 0).
  game::gSEi = -1;
  game::sBitRingCH = 1u << (game::kSEChannels - 1);
}

// Sound n follows character record `record` as the game's own positional sounds of characters
// start: played, given its source (part 0 of the shape bank: the character's reference part,
// found by its name) and per-frame routine, and placed at once. As with the footsteps, the
// player's own sound is measured from the camera, a monster's from the player. The shape bank's
// root part carries the reference part's name, as a character's model does.
void positional_sound(Ctx* ctx, uint32_t n, uint32_t record) {
  namespace ch = game::character;
  constexpr uint32_t kSource = game::sd_se::kSourcePartArg | game::sd_se::kSourceBankArg | game::sd_se::kRoutineArg;
  static game::GuestEntry from_player(game::SetPositionalParam_Mari), from_camera(game::SetPositionalParam_Cam);
  const bool player = record == static_cast<uint32_t>(game::Player_BankID.get());
  const uint32_t bank = static_cast<uint32_t>(static_cast<int16_t>(mem_read16(ch::record(record) + ch::kShapeBank)));
  mem_write64(game::model_parts::record(game::pModelPartsHeader.get(bank), 0) + game::model_part::kNameKey,
              game::kCharacterReferenceKey);
  call_game_args(ctx, game::SSPlaySE, kBankName, n, kGroup);
  const uint32_t handle = ctx->v0();
  const uint32_t routine = player ? from_camera.get() : from_player.get();
  call_game_args(ctx, game::SdSetParamSE, handle, kSource, kHeavySoundPart, bank, routine);
  call_game_args(ctx, player ? game::SetPositionalParam_Cam : game::SetPositionalParam_Mari, handle);
  sound().handles[n] = handle;
}

}  // namespace

bool heavy_frame_sound_start(Ctx* ctx) {
  SoundState& s = sound();
  g_scene_us = 1000000;
  host_time_set_source_for_tests(&scene_clock);
  host_sleep_set_for_tests(&scene_sleep);
  // The game's sound runs on the kernel's threads: the scene's thread is the main thread.
  kernel_tables_init();
  ctx->thread_id = 1;
  init_main_thread(ctx);
  const std::string module = driver_module();
  if (module.empty()) {
    log_printf("heavy frame: the sound driver module is missing");
    return false;
  }
  s.disc = std::make_unique<TempDir>();
  s.disc->write("IOP/SNDDRV.IRX", module);
  if (!disc_open(s.disc->str())) return false;
  audio_set_device_calls_for_tests(&kNoDevice);
  hle_reset_sif_for_tests();
  iop_reset_for_tests();
  iop_init();

  executable_texts();
  call_game(ctx, game::SetDeviceName);
  call_game_args(ctx, game::IopLoadVantorSound, game::kDeviceName);
  if (driver_word(kReady) != 1) {
    log_printf("heavy frame: the sound driver did not start");
    return false;
  }
  s.started = true;
  return true;
}

void heavy_frame_sounds(Ctx* ctx) {
  if (!sound().started) return;
  loaded_bank();
  positional_sound(ctx, 0, 0);
  for (uint32_t i = 0; i < kHeavyMonsters; ++i) positional_sound(ctx, 1 + i, kHeavyFirstMonster + i);
  // The frames before the scene's: the pump starts one waiting sound a frame, and the next
  // frame's query finds it sounding.
  for (uint32_t f = 0; f <= kHeavySounds; ++f) {
    heavy_frame_sound_frame();
    call_game(ctx, game::FileSoundServer);
  }
}

void heavy_frame_sound_frame() { g_scene_us += kFrameUs; }

void heavy_frame_sound_tear_down() {
  SoundState& s = sound();
  host_time_set_source_for_tests(nullptr);
  host_sleep_set_for_tests(nullptr);
  iop_reset_for_tests();
  hle_reset_sif_for_tests();
  audio_reset_for_tests();
  audio_set_device_calls_for_tests(nullptr);
  disc_close();
  s = SoundState{};
  g_compares_code = 0;
  kernel_tables_init();
}

uint32_t heavy_sound_commands() { return driver_word(kServed); }
uint32_t heavy_sound_commands_of(uint32_t code) { return driver_word(kByCode + (code < 63 ? code : 63)); }
uint32_t heavy_sound_sounding() { return driver_word(kSounding); }
uint32_t heavy_sound_status_copies() { return driver_word(kStatusCopies); }
// The hold: the driver's server function begins with a loop on itself (beq zero, zero, -1 and
// its delay slot), as damaged data would leave a driver running; its release puts the two
// words back and starts a thread caught in the loop at the function's start again, with the
// call's registers it kept.
namespace {

constexpr uint32_t kSelfLoop = r3k::beq(r3k::zero, r3k::zero, -1), kNop = r3k::nop();
uint32_t g_held[2] = {};
}  // namespace

void heavy_sound_hold(bool on) {
  const uint32_t entry = iop_rpc_server_function(0x77777777u);
  if (entry == 0) return;
  if (on) {
    g_held[0] = iop_read_u32(entry);
    g_held[1] = iop_read_u32(entry + 4);
    iop_write_u32(entry, kSelfLoop);
    iop_write_u32(entry + 4, kNop);
    return;
  }
  iop_write_u32(entry, g_held[0]);
  iop_write_u32(entry + 4, g_held[1]);
  for (IopThread& t : g_iop.threads) {
    if (t.in_use && (t.regs.pc == entry || t.regs.pc == entry + 4)) {
      t.regs.pc = entry;
      t.regs.next_pc = entry + 4;
    }
  }
}
bool heavy_sound_held() {
  const uint32_t entry = iop_rpc_server_function(0x77777777u);
  for (const IopThread& t : g_iop.threads)
    if (t.in_use && t.rpc_active && (t.regs.pc == entry || t.regs.pc == entry + 4)) return true;
  return false;
}
void heavy_sound_big_compares(uint32_t calls) {
  using namespace r3k;
  const uint32_t entry = iop_rpc_server_function(0x77777777u);
  if (entry == 0) return;
  if (calls == 0) {
    if (g_compares_code == 0) return;
    iop_write_u32(entry, g_compares_entry_words[0]);
    iop_write_u32(entry + 4, g_compares_entry_words[1]);
    // The code stays, for a thread inside it to finish: at the compare it is in.
    for (IopThread& t : g_iop.threads)
      if (t.in_use && t.regs.pc - g_compares_code < 0x200) t.regs.gpr[r3k::t4] = 1;
    return;
  }
  if (g_compares_code == 0) {
    g_compares_code = iop_alloc_sys_memory(512, kIopAllocHighest, 0);
    g_compares_entry_words[0] = iop_read_u32(entry);
    g_compares_entry_words[1] = iop_read_u32(entry + 4);
  }
  const int32_t memcmp_id = iop_find_export("sysclib", 11);
  uint32_t at = g_compares_code;
  auto put = [&](uint32_t word) {
    iop_write_u32(at, word);
    at += 4;
  };
  const uint32_t stub = g_compares_code + 0x1F0;
    // The call's registers kept in t0..t3 (the kernel call leaves them), t4 counts the compares.
  put(addu(t0, a0, zero));
  put(addu(t1, a1, zero));
  put(addu(t2, a2, zero));
  put(addu(t3, ra, zero));
  put(ori(t4, zero, calls));
  const uint32_t loop = at;
  put(ori(a0, zero, 0x2000));
  put(ori(a1, zero, 0x2000));
  put(lui(a2, 0x7FFF));
  put(ori(a2, a2, 0xFFFF));
  put(jal(stub));
  put(nop());
  put(addiu(t4, t4, -1));
  put(bne(t4, zero, static_cast<int32_t>(loop - (at + 4)) / 4));
  put(nop());
  put(addu(a0, t0, zero));
  put(addu(a1, t1, zero));
  put(addu(a2, t2, zero));
  put(addu(ra, t3, zero));
  // The function's own first two words, then on to the rest of it.
  put(g_compares_entry_words[0]);
  put(g_compares_entry_words[1]);
  put(j(entry + 8));
  put(nop());
  iop_write_u32(stub, hle(static_cast<uint32_t>(memcmp_id)));
  iop_write_u32(entry, j(g_compares_code));
  iop_write_u32(entry + 4, nop());
}

HeavyVoice heavy_sound_voice(uint32_t voice) {
  const uint32_t v = kVoices + 4 * (voice % 24);
  return {driver_word(v), driver_word(v + 1), driver_word(v + 2), driver_word(v + 3)};
}
uint32_t heavy_sound_handle(uint32_t n) { return n < kHeavySounds ? sound().handles[n] : 0; }

}  // namespace gm3::test
