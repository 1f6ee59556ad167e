// The stage music of story branches 4 and 5: which sequences may start and which count as
// stage music (the players), which stops end the stage music (the stoppers), and the per-frame
// steps that start, fade out and stop pieces and set core 1's reverb as scenes change and
// script events are set.
#include <initializer_list>

#include "game/file_loading/file_loading.h"
#include "game/sound/sequence_data.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

namespace sq = sq_data;

constexpr int32_t kDoNotPlay = 0;
constexpr int32_t kNotStageMusic = 99;
constexpr uint32_t kFullVolume = 127;
constexpr uint32_t kReverbCore = 1;
constexpr uint32_t kReverbType = 3;
namespace event {
constexpr uint32_t kBranch4Stage6Over = 1478, kBranch5Stage9Start = 940, kBranch5Stage9Over = 993;
}  // namespace event

constexpr uint32_t scene(const char (&c)[5]) {
  return static_cast<uint8_t>(c[0]) | static_cast<uint8_t>(c[1]) << 8 | static_cast<uint8_t>(c[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(c[3])) << 24;
}
constexpr uint32_t kFirstScene = scene("Bxxx");  // gBfoScene of the first scene since the sound start

GuestAddr stage_name(int32_t n) {
  switch (n) {
    case 6: return sq::kStageName6.addr();
    case 7: return sq::kStageName7.addr();
    case 8: return sq::kStageName8.addr();
    default: return sq::kStageName9.addr();
  }
}

// strncmp over guest texts: the first n characters equal (a shorter text ends the compare).
bool same_start(GuestAddr a, GuestAddr b, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t x = mem_read8(a + k), y = mem_read8(b + k);
    if (x != y) return false;
    if (x == 0) return true;
  }
  return true;
}

// The verdict of a player: the number of the first stage-music name whose first two characters
// the name has (0 while the chase music plays), 99 when none.
int32_t verdict(GuestAddr name, std::initializer_list<int32_t> numbers) {
  for (int32_t n : numbers)
    if (same_start(name, stage_name(n), 2)) return sq::gPlayingChaseBGM.get() != 0 ? kDoNotPlay : n;
  return kNotStageMusic;
}

bool event_set(Ctx* ctx, uint32_t n) { return invoke(ctx, ssTrigCheckEvent, {n, 1, 0}) == 1; }
void play(Ctx* ctx, int32_t n) { invoke(ctx, SSPlaySQ, {stage_name(n), kFullVolume}); }
void fade_out(Ctx* ctx, int32_t n) {
  invoke(ctx, SSStopSQ, {stage_name(n), 1});
  sq::gPlayingStageBGM = 0;
}
void reverb(Ctx* ctx, uint32_t type, uint32_t depth) { invoke(ctx, SdSetEffect, {kReverbCore, type, depth}); }
void reverb_off(Ctx* ctx) { reverb(ctx, 0, 0); }

}  // namespace

void Branch4SSPlaySQ(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(verdict(ctx->a0(), {6, 7, 8, 9}))); }
void Branch5SSPlaySQ(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(verdict(ctx->a0(), {9}))); }

void Branch4SSStopSQ(Ctx* ctx) {
  if (same_start(ctx->a0(), stage_name(8), 4)) sq::gPlayingStageBGM = 0;
  ctx->set_v0(1);
}
void Branch5SSStopSQ(Ctx* ctx) {
  if (same_start(ctx->a0(), stage_name(9), 6)) sq::gPlayingStageBGM = 0;
  ctx->set_v0(1);
}

// a0 mode: 0 every frame of an unchanged scene, 1 when the scene has just changed.
void Branch4BGMProc(Ctx* ctx) {
  const bool changed = ctx->a0() != 0;
  const uint32_t now = sq::gNowScene;
  if (!changed) {
    if (now == scene("4A04") && event_set(ctx, event::kBranch4Stage6Over) && sq::gPlayingStageBGM.get() != 0) fade_out(ctx, 6);
    return;
  }
  auto stage6_unless_over = [&] {
    if (!event_set(ctx, event::kBranch4Stage6Over)) play(ctx, 6);
  };
  if (sq::gBfoScene.get() == kFirstScene) {
    if (now == scene("4C01")) {
      reverb_off(ctx);
    } else if (now == scene("4A01")) {
      reverb(ctx, kReverbType, 120);
      stage6_unless_over();
    }
    return;
  }
  if (now == scene("0A16")) {
    play(ctx, 9);
  } else if (now == scene("4B10")) {
    reverb(ctx, kReverbType, 100);
    play(ctx, 8);
  } else if (now == scene("4B09") || now == scene("4B01")) {
    fade_out(ctx, 8);
  } else if (now == scene("4B06")) {
    fade_out(ctx, 7);
  } else if (now == scene("5A01")) {
    reverb(ctx, kReverbType, 120);
    play(ctx, 7);
  } else if (now == scene("4B03") || now == scene("4B05") || now == scene("4B04") || now == scene("4C01")) {
    reverb_off(ctx);
  } else if (now == scene("4A01")) {
    stage6_unless_over();
  } else if (now == scene("4A02")) {
    reverb(ctx, kReverbType, 120);
    stage6_unless_over();
  }
  // "0A30", "4N03" and every other scene: nothing.
}

void Branch5BGMProc(Ctx* ctx) {
  const bool changed = ctx->a0() != 0;
  const uint32_t now = sq::gNowScene;
  if (!changed) {
    if (now == scene("5A02")) {
      if (sq::gPlayingStageBGM.get() == 9 && event_set(ctx, event::kBranch5Stage9Over)) fade_out(ctx, 9);
    } else if (now == scene("5A01")) {
      if (sq::gPlayingStageBGM.get() != 9 && event_set(ctx, event::kBranch5Stage9Start)) play(ctx, 9);
    }
    return;
  }
  const bool first = sq::gBfoScene.get() == kFirstScene;
  if (now == scene("5A99")) {
    fade_out(ctx, 9);
  } else if (now == scene("5A01")) {
    reverb(ctx, kReverbType, 120);
    if (event_set(ctx, event::kBranch5Stage9Start)) play(ctx, 9);
  } else if (first ? now == scene("5A02") : true) {
    play(ctx, 9);
  }
}

}  // namespace gm3::game
