// Streamed audio: the driver streams long sounds from the disc on two voices of its own; this
// side names the stream, takes the disc for the open hand-shake, starts it, watches its end,
// replays it on request and fades it out.
#include <string>

#include "game/code_data/sound_sites.h"
#include "game/file_loading/file_loading.h"
#include "game/sound/game_sound.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"
#include "runtime/core/wrappers.h"

namespace gm3::game {
namespace {

constexpr uint32_t kNameBufferBytes = 64;
constexpr int32_t kFadeStep = 4;
constexpr int32_t kReplayWaitFrames = 5;
constexpr uint32_t kVoice1 = 22, kVoice2 = 23;
constexpr uint32_t kPackStartWord = 24;  // of a pack entry: the file's start within its pack

void write_text(GuestAddr at, const std::string& s, uint32_t limit, const char* what) {
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(s.size(), limit));
  if (n < s.size()) log_printf("sound: stream %s \"%s\" cut to %u characters", what, s.c_str(), n);
  // bound: a fixed table's size (the record's text field: `limit`, each caller's field size)
  for (uint32_t k = 0; k < n; ++k) mem_write8(at + k, static_cast<uint8_t>(s[k]));
  mem_write8(at + n, 0);
}

uint32_t both_halves(int32_t v) { return static_cast<uint32_t>(v) << 16 | static_cast<uint32_t>(v); }
int32_t scale_volume(int32_t volume) { return wrap_mul(gMasterVolADS.get(), volume) / 255; }
bool playing(Ctx* ctx) { return invoke(ctx, SdIsPlayingStream) != 0; }

void start_stream(Ctx* ctx) {
  const GuestAddr rec = gPlayADS.addr(), ads = gTransADS.addr();
  const int32_t v = invoke_s32(ctx, SdScaleVolume, {mem_read32(rec + play_ads::kVolume)});
  wait_sema(ctx, fss_sid);
  mem_write32(ads + trans_ads::kMode, 0x8000);
  mem_write32(ads + trans_ads::kWord76, 0x5100);
  mem_write32(ads + trans_ads::kWord92, 1);
  mem_write32(ads + trans_ads::kWord80, 0x10100);
  mem_write32(ads + trans_ads::kVoice2, kVoice2);
  mem_write32(ads + trans_ads::kVoice1, kVoice1);
  mem_write32(ads + trans_ads::kLoop, mem_read32(rec + play_ads::kLoop) != 0 ? 1 : 0);
  mem_write32(ads + trans_ads::kWord4, 0);
  mem_write32(ads + trans_ads::kVolume, both_halves(v));
  // The start-taken bit is cleared over three reads of the status address, as the driver
  // may change the block between them.
  ee_stat_address(ctx);
  const uint32_t word = mem_read32(ee_stat_address(ctx) + ee_stat::kStreamStatus) & ~ee_stat::kStreamStartTaken;
  const GuestAddr status = ee_stat_address(ctx) + ee_stat::kStreamStatus;
  if (game_record_present(status)) mem_write32(status, word);  // no status block: nothing to clear
  const int32_t entry = invoke_s32(ctx, FlFindPacked, {rec + play_ads::kName});
  mem_write32(ads + trans_ads::kPackStart,
              entry < 0 ? 0xFFFFFFFFu : mem_read32(pack_entry(static_cast<uint32_t>(entry)) + kPackStartWord));
  queue_command(ctx, sd_cmd::kStreamStart, ads, 0);
  signal_sema(ctx, fss_sid);
  gSdADSPhase = 3;
}

// Whether the stream's open may wait for the driver: not while its server is known not to
// answer, for then no start is ever taken. The open then ends at once, the disc given back and
// the stream not played; said once until the server answers again.
bool g_open_given_up_said = false;
bool open_may_wait() {
  if (stream_server_answers()) {
    g_open_given_up_said = false;
    return true;
  }
  if (!g_open_given_up_said) {
    g_open_given_up_said = true;
    log_printf("sound: the stream server does not answer; a stream is not opened and the disc is not held for it");
  }
  gADSOpenSync = 0;
  gSdADSPhase = 15;
  return false;
}

}  // namespace

void SdScaleVolume(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(scale_volume(static_cast<int32_t>(ctx->a0())))); }

void SdIsPlayingStream(Ctx* ctx) {
  const GuestAddr s = ee_stat_address(ctx);
  ctx->set_v0(mem_read32(s + ee_stat::kStreamPlaying) != 0 || mem_read32(s + ee_stat::kDiscBusy) != 0 ? 1 : 0);
}

void SdPlayStream(Ctx* ctx) {
  const GuestAddr name_addr = ctx->a0();
  const uint32_t volume = ctx->a1(), replay = ctx->a2(), loop = ctx->a3();
  const std::string name = upper_text(guest_text(name_addr, kNameBufferBytes - 1));
  const bool digit = !name.empty() && name[0] >= '0' && name[0] <= '9';
  // Without its folder no stream is started.
  const GuestAddr folder_text = sound_sites::stream_folder(digit);
  if (folder_text == 0) return;
  const std::string folder = guest_text(folder_text, 32);
  write_text(gTransADS.addr() + trans_ads::kPath, guest_text(kDeviceName, 31) + folder + name, trans_ads::kPathChars,
             "path");
  const GuestAddr rec = gPlayADS.addr();
  mem_write32(rec + play_ads::kLoop, loop);
  mem_write32(rec + play_ads::kReplay, replay);
  if (playing(ctx)) {
    if (name == guest_text(rec + play_ads::kName, play_ads::kNameChars)) return;
    if (!name.empty()) queue_command(ctx, sd_cmd::kStreamStop, 0, 0);
  }
  write_text(rec + play_ads::kName, name, play_ads::kNameChars, "name");
  mem_write32(rec + play_ads::kVolume, volume);
  gSdADSPhase = 1;
  gSdADSStop = 0;
}

void SdStopStream(Ctx* ctx) {
  mem_write32(gPlayADS.addr() + play_ads::kFade, ctx->a0());
  gSdADSStop = 1;
}

void SdVolumeStream(Ctx* ctx) {
  const int32_t volume = static_cast<int32_t>(ctx->a0());
  mem_write32(gPlayADS.addr() + play_ads::kVolume, static_cast<uint32_t>(volume));
  const int32_t v = scale_volume(volume);
  wait_sema(ctx, fss_sid);
  mem_write32(gTransADS.addr() + trans_ads::kVolume, both_halves(v));
  queue_command(ctx, sd_cmd::kStreamVolume, gTransADS.addr(), 0);
  signal_sema(ctx, fss_sid);
}

void SdMasterVolSetADS(Ctx* ctx) {
  gMasterVolADS = static_cast<int32_t>(ctx->a0());
  if (playing(ctx)) invoke(ctx, SdVolumeStream, {mem_read32(gPlayADS.addr() + play_ads::kVolume)});
}

void SdPlayADSProc(Ctx* ctx) {
  const int32_t phase = gSdADSPhase.get();
  if (phase >= 1 && phase <= 3 && !open_may_wait()) return;
  const GuestAddr rec = gPlayADS.addr();
  switch (phase) {
    case 1:
      if (invoke_s32(ctx, GetNowReadIdx) == -1) {
        gADSOpenSync = 1;
        gSdADSPhase = 2;
      }
      break;
    case 2: start_stream(ctx); break;
    case 3:
      if (mem_read32(ee_stat_address(ctx) + ee_stat::kStreamStatus) & ee_stat::kStreamStartTaken) {
        queue_command(ctx, sd_cmd::kStream2C, 0, 0);
        gSdADSPhase = 4;
      }
      break;
    case 4:
      gADSOpenSync = 0;
      gSdADSPhase = 5;
      break;
    case 5:
      if (gSdADSStop.get() != 0) gSdADSPhase = mem_read32(rec + play_ads::kFade) != 0 ? 10 : 11;
      else if (!playing(ctx)) gSdADSPhase = 6;
      break;
    case 6:
      if (mem_read32(rec + play_ads::kReplay) != 0) {
        sLoopWait = kReplayWaitFrames;
        gSdADSPhase = 7;
      } else {
        gSdADSPhase = 15;
      }
      break;
    case 7:
      sLoopWait = sLoopWait.get() - 1;
      if (sLoopWait.get() <= 0)
        invoke(ctx, SdPlayStream, {rec + play_ads::kName, mem_read32(rec + play_ads::kVolume),
                                   mem_read32(rec + play_ads::kReplay), 0});
      break;
    case 10: {
      const int32_t volume = wrap_sub(static_cast<int32_t>(mem_read32(rec + play_ads::kVolume)), kFadeStep);
      mem_write32(rec + play_ads::kVolume, static_cast<uint32_t>(volume));
      if (volume <= 0) gSdADSPhase = 11;
      else invoke(ctx, SdVolumeStream, {static_cast<uint32_t>(volume)});
      break;
    }
    case 11:
      queue_command(ctx, sd_cmd::kStreamStop, 0, 0);
      gSdADSPhase = 12;
      break;
    case 12:
      if (!playing(ctx)) gSdADSPhase = 15;
      break;
    case 15:
      gSdADSStop = 0;
      gSdADSPhase = 0;
      break;
    default:  // 0, 8, 9, 13, 14 and anything outside 0..15: nothing
      break;
  }
}

}  // namespace gm3::game
