// Sound effects by the file name of their bank: the bank id of a name, play and stop, the load,
// purge and wait of a bank, the effect banks of a scene, and the stream player by name.
#include "game/file_loading/bank_info.h"
#include "game/file_loading/file_loading.h"  // StackLocals
#include "game/main/life_cycle.h"            // DemoSkip
#include "game/sound/game_sound.h"
#include "game/sound/sound_driver.h"
#include "game/triggers/trigger_state.h"  // idCurrentScene, bank_info
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

uint32_t rd(GuestAddr a) { return mem_read32(a); }
int32_t rds(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }

GuestAddr file_se_record(uint32_t i) { return gFileSE.addr() + i * file_se::kBytes; }
GuestAddr file_ads_record(uint32_t i) { return gFileADS.addr() + i * file_ads::kBytes; }

// Loads a bank of the scene and waits for it; a bank that could not be requested is not
// waited for (no record would ever report its load finished).
void load_and_wait(Ctx* ctx, GuestAddr name) {
  // The 0 goes through SSLoadSE as the last argument of SdReqLoadSE, its stop word, so a scene
  // load does not ask for playing sounds to be stopped.
  const uint32_t handle = invoke(ctx, SSLoadSE, {name, 0});
  if (handle == 0) {
    static GroupLogOnce said{g_sound_reports};
    if (said.first())
      log_printf("sound: bank %s could not be requested", guest_text(name, kBankNameBuffer - 1).c_str());
    return;
  }
  invoke(ctx, SdLoadSEEndWait, {handle});
}

}  // namespace

void copy_name_to_frame(GuestAddr buffer, GuestAddr name, uint32_t bytes, bool upper, const char* what) {
  std::string text = guest_text(name, bytes - 1);
  // A full-length text alone does not prove a cut, so the byte after it decides. With a 16-byte
  // buffer, a 15-character name fits and ends in a zero there, while a 16-character one is
  // reported and loses its last character. The size test comes first, so a shorter name is not
  // read past its end.
  if (text.size() == bytes - 1 && mem_read8(name + bytes - 1) != 0)
    log_printf("sound: %s \"%s...\" cut to %u characters", what, text.c_str(), bytes - 1);
  put_text(buffer, upper ? upper_text(text) : text);
}

// Only the low byte of the result counts as the event's answer.
bool global_event(Ctx* ctx, uint32_t n) { return (invoke(ctx, ssTrigCheckEvent, {n, 1, 0}) & 0xFF) != 0; }
int32_t global_variable(Ctx* ctx, uint32_t n) { return invoke_s32(ctx, ssTrigGetVariable, {n, 1, 0}); }

// The first record whose prefix matches the name's first two characters wins, so names that share
// those two get the same bank id. The name is compared as given, where SSLoadSE compares an
// upper-cased copy.
void GetJLSbySEFileName(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  for (uint32_t i = 0; i < file_se::kPlayRecords; ++i) {
    const GuestAddr r = file_se_record(i);
    if (texts_equal_n(rd(r + file_se::kPrefix), name, 2)) return ctx->set_v0(rd(r + file_se::kJls));
  }
  // Callers cannot tell an unknown name from a bank that really has this id.
  ctx->set_v0(static_cast<uint32_t>(file_se::kFallbackJls));
}

void SSPlaySE(Ctx* ctx) {
  const uint32_t name = ctx->a0(), number = ctx->a1(), tag = ctx->a2();
  if (DemoSkip != 0) return ctx->set_v0(0);
  if (global_event(ctx, kEventNoSoundEffects)) return ctx->set_v0(0);
  const uint32_t jls = invoke(ctx, GetJLSbySEFileName, {name});
  ctx->set_v0(invoke(ctx, SdReqPlaySE, {jls, number, tag}));
}

// Unlike SSPlaySE, this checks neither DemoSkip nor the event, so a sound already started can
// still be stopped while new ones are held back.
void SSStopSE(Ctx* ctx) {
  const uint32_t name = ctx->a0(), number = ctx->a1(), tag = ctx->a2();
  const uint32_t jls = invoke(ctx, GetJLSbySEFileName, {name});
  invoke(ctx, SdStopSESDT, {jls, number, tag});
}

void SSLoadSE(Ctx* ctx) {
  const uint32_t name = ctx->a0(), load_arg = ctx->a1();
  // The frame has to outlive the SdReqLoadSE and fs_error calls, which are handed the buffer's
  // address.
  StackLocals frame(ctx, kBankNameBuffer);
  const GuestAddr buffer = frame.at(0);
  copy_name_to_frame(buffer, name, kBankNameBuffer, true, "effect bank name");
  for (uint32_t i = 0; i < file_se::kRecords; ++i) {
    const GuestAddr r = file_se_record(i);
    const uint32_t prefix = rd(r + file_se::kPrefix);
    // A zero prefix ends the table and must be tested before it is used as a text address.
    if (prefix == 0) break;
    if (texts_equal_n(prefix, buffer, 2))
      return ctx->set_v0(invoke(ctx, SdReqLoadSE, {kTextLoadSEKept, buffer, rd(r + file_se::kJls),
                                                   rd(r + file_se::kLoadParam), load_arg}));
  }
  // An unlisted bank is reported and returns 0, the same result as a request that found no free
  // record, so load_and_wait handles both alike.
  invoke(ctx, fs_error, {kTextLoadSESource, kLoadSEErrorLine, kTextLoadSETitle, kTextLoadSEFormat, buffer});
  ctx->set_v0(0);
}

void SSPurgeSE(Ctx* ctx) { invoke(ctx, SdPurgeSE, {ctx->a0()}); }

void SSLoadSEEndWait(Ctx* ctx) { invoke(ctx, SdLoadSEEndWait, {ctx->a0()}); }

void SceneSELoad(Ctx* ctx) {
  const int32_t scene = idCurrentScene;
  // The range check must precede the row lookup, since it also keeps a negative scene from being
  // cast to a huge index.
  if (scene < 6 || scene >= kBankInfoRowCount) return;
  const GuestAddr row = bank_info::row(static_cast<uint32_t>(scene));
  if (rds(row + bank_info::kState) == 0) return;
  const GuestAddr code = row + bank_info::kName;
  if (bytes_equal(code, kTextSceneA.addr(), 4)) {
    // Each bank is waited for before the next is requested, so the shared bank's load starts only
    // after the scene's own has ended.
    load_and_wait(ctx, kTextSceneABank.addr());
    load_and_wait(ctx, kTextSceneSharedBank.addr());
  } else if (bytes_equal(code, kTextSceneB.addr(), 4)) {
    load_and_wait(ctx, kTextSceneBBank);
    load_and_wait(ctx, kTextSceneSharedBank.addr());
  } else if (bytes_equal(code, kTextSceneC.addr(), 4)) {
    load_and_wait(ctx, kTextSceneCBank.addr());
  }
}

// Plays a stream only if its upper-cased name is in the table; an unlisted name returns without a
// report. The record found supplies the last argument of SdPlayStream.
void SSPlayADS(Ctx* ctx) {
  const uint32_t name = ctx->a0(), third = ctx->a2();
  int32_t volume = static_cast<int32_t>(ctx->a1());
  if (DemoSkip != 0) return;
  StackLocals frame(ctx, kStreamNameBuffer);
  const GuestAddr buffer = frame.at(0);
  copy_name_to_frame(buffer, name, kStreamNameBuffer, true, "stream name");
  for (uint32_t i = 0; i < file_ads::kRecords; ++i) {
    const GuestAddr r = file_ads_record(i);
    if (texts_equal_n(buffer, r + file_ads::kName, kStreamNameBuffer)) {
      // The prefix is compared with the caller's own text, not the upper-cased copy, so its case
      // matters. The cut stops at 0, so a quiet stream never gets a negative volume.
      if (bytes_equal(name, kTextQuietStream.addr(), kQuietStreamPrefixChars))
        volume = std::max(volume - kQuietStreamCut, 0);
      invoke(ctx, SdPlayStream, {name, static_cast<uint32_t>(volume), third, rd(r + file_ads::kParam)});
      return;
    }
    if (mem_read8(r + file_ads::kName) == 0) return;
  }
}

// The second argument selects what is stopped; the first is not read.
void SSStopADS(Ctx* ctx) { invoke(ctx, SdStopStream, {ctx->a1()}); }

void SSVolumeADS(Ctx* ctx) { invoke(ctx, SdVolumeStream, {ctx->a1()}); }

}  // namespace gm3::game
