// The per-frame life of a scene's object colours: at scene start each object's authored alpha
// becomes its base alpha; every frame the bank's colour animation moves red, green and blue
// towards a target, every alpha starts again from its base, and the three fades (line of
// sight, distance, angle) lower it. The fog animation moves a bank's fog settings and
// background colour towards targets over frames.
#include "game/env_effects/env_effects.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/main/bank_draw.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using fsteps::fadd;
using fsteps::fdiv;
using fsteps::fmul;
using fsteps::fsub;

LogOnce said_walk;
LogOnce said_fog;
LogOnce said_colours;

GuestAddr bank_row(uint32_t b) { return kBankInfo + kBankInfoRowBytes * b; }
int32_t row_word(uint32_t b, uint32_t field) { return static_cast<int32_t>(mem_read32(bank_row(b) + field)); }
GuestAddr alpha_record(uint32_t b) { return kSceneAlphaAnim + scene_alpha::kBytes * b; }

// ns a model part of a bank's colour pass (its colours stepped towards the animation's target
// and its alpha reset) on the optimised build, over every bank naming one table of 24,000 parts
// (env_walks_bench BM_SceneAlphaParts: 43.6 ns a part), rounded up; the set-up's pass over the
// parts takes the same.
constexpr uint64_t kPartUnits = 45;

// Calls fn(part, n) for the bank's model parts up to the one whose type byte is -1, each taking
// its cost from the frame's work share; a walk whose take fails ends there (the parts it did
// not reach keep their colours).
template <typename Fn>
void for_each_part(uint32_t b, Fn fn) {
  const GuestAddr table = pModelPartsHeader.get(b);
  if (!game_record_present(table, model_parts::kRecordBytes)) return;  // no model parts
  for (uint32_t n = 0; n < kModelPartWalkLimit; ++n) {
    const GuestAddr part = model_parts::record(table, n);
    if (!game_record_present(part, model_parts::kRecordBytes)) break;
    if (!work_take(kPartUnits, "the scene alpha")) return;
    if (static_cast<int8_t>(mem_read8(part + model_part::kType)) == -1) return;
    fn(part, n);
  }
  if (said_walk.first()) log_printf("scene alpha: the model parts of bank %u run past their bound; cut", b);
}

// The bank's data table when it lies in the game's memory (as far as the words read here), else 0.
GuestAddr data_table(uint32_t b) {
  const GuestAddr data = All_table_TBL.get(b);
  return game_record_present(data, bank_table::kPartColours + 4) ? data : 0;
}
GuestAddr colour_entry(uint32_t b, uint32_t n) {
  return mem_read32(data_table(b) + bank_table::kPartColours) + 16 * n;
}

// One frame-counted step of a float setting: v + (t - v) / c.
float float_step(float v, float t, int32_t c) { return fadd(v, fdiv(fsub(t, v), static_cast<float>(c))); }

// The clear colour of the frame-clear command from the background colour: alpha 0x80, Q 1.0.
void write_clear_colour(GuestAddr fog) {
  const uint64_t rgb = (mem_read32(fog + fog_record::kClearRed) & 0xFFu) |
                       (mem_read32(fog + fog_record::kClearGreen) & 0xFFu) << 8 |
                       (mem_read32(fog + fog_record::kClearBlue) & 0xFFu) << 16;
  mem_write64(kDrawComFrameClear + 56, rgb | 0x80ull << 24 | 0x3F800000ull << 32);
}

// One fog channel of bank b: settings are (record offset, integer?) by flag bit in order.
struct FogSetting {
  uint32_t offset;  // in the fog settings record
  bool integer;
};
constexpr FogSetting kSceneSettings[5][3] = {
    {{16, false}}, {{20, false}}, {{24, false}},
    {{28, true}, {32, true}, {36, true}}, {{4, true}, {8, true}, {12, true}}};
constexpr FogSetting kCharSettings[4][3] = {
    {{40, false}}, {{44, false}}, {{48, false}}, {{52, true}, {56, true}, {60, true}}};

template <size_t Groups>
void animate_channel(GuestAddr rec, GuestAddr fog, uint32_t frames_field, uint32_t mask_field,
                     const FogSetting (&groups)[Groups][3]) {
  const uint8_t mask = mem_read8(rec + mask_field);
  if (mask == 0) return;
  const int32_t c = static_cast<int16_t>(mem_read16(rec + frames_field));
  for (size_t g = 0; g < Groups; ++g) {
    if (!(mask & (1u << g))) continue;
    for (const FogSetting& s : groups[g]) {
      if (s.offset == 0) continue;
      const GuestAddr v = fog + s.offset, t = rec + s.offset + fog_anime::kTargetShift;
      if (c == 0) {
        mem_write32(v, mem_read32(t));
      } else if (s.integer) {
        // The 32-bit difference, divided as the processor divides (-2^31 / -1 stays -2^31).
        const uint32_t cur = mem_read32(v);
        const int32_t diff = static_cast<int32_t>(mem_read32(t) - cur);
        const int32_t step = (c == -1) ? static_cast<int32_t>(0u - static_cast<uint32_t>(diff)) : diff / c;
        mem_write32(v, cur + static_cast<uint32_t>(step));
      } else {
        mem_write_f32(v, float_step(ps2_clamp(mem_read_f32(v)), ps2_clamp(mem_read_f32(t)), c));
      }
    }
    if (g == 4) write_clear_colour(fog);  // the background colour (scene channel only)
  }
  if (c == 0) mem_write8(rec + mask_field, 0);
  else mem_write16(rec + frames_field, static_cast<uint16_t>(c - 1));
}

}  // namespace

void reset_scene_alpha_reports_for_tests() {
  said_walk.reset();
  said_fog.reset();
  said_colours.reset();
}

// a0 = bank: each model part's authored alpha becomes its base alpha, and the bank's colour
// animation stops.
void AmbientAlphaInit(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) return;
  const uint32_t b = static_cast<uint32_t>(bank);
  if (data_table(b) != 0) {
    for_each_part(b, [&](GuestAddr part, uint32_t n) {
      const GuestAddr c = colour_entry(b, n);
      if (!game_record_present(c, 16)) return;  // no colour entry in the game's memory: no alpha to take
      mem_write32(part + model_part::kBaseAlpha, mem_read32(c + 12));
    });
  }
  for (uint32_t k = 0; k < scene_alpha::kBytes; k += 4) mem_write32(alpha_record(b) + k, 0);
}

// Once a frame, for every drawn bank that is no behaviour bank: the colour animation step, the
// alphas reset to their base, then the line-of-sight, distance and angle fades.
void AmbientAlphaUpdate(Ctx* ctx) {
  // bound: a fixed table's size (the 86 rows of the bank info table)
  for (uint32_t b = 0; b < kBankCount; ++b) {
    int32_t state = row_word(b, kBankState);
    if (state <= 0) continue;
    if (row_word(b, kBankDrawn) != 0 && row_word(b, kBankKind) != kBankKindBehaviour && data_table(b) != 0) {
      const GuestAddr rec = alpha_record(b);
      const bool active = mem_read32(rec + scene_alpha::kActive) != 0;
      const int32_t frames = static_cast<int32_t>(mem_read32(rec + scene_alpha::kFrames));
      const float step = frames == 0 ? 0.0f : fdiv(1.0f, static_cast<float>(frames));
      // A bank without a colour table has no colours to move or alphas to reset.
      const bool colours = game_record_present(mem_read32(data_table(b) + bank_table::kPartColours), 16);
      if (!colours && said_colours.first()) {
        log_printf("scene alpha: bank %u has no colour table; its colours are left alone", b);
      }
      if (colours) for_each_part(b, [&](GuestAddr part, uint32_t n) {
        const GuestAddr c = colour_entry(b, n);
        if (!game_record_present(c, 16)) return;  // the colour table ends before this part's entry
        if (active) {
          for (uint32_t k = 0; k < 3; ++k) {
            const GuestAddr t = rec + scene_alpha::kTarget + 4 * k;
            if (frames == 0) {
              mem_write32(c + 4 * k, mem_read32(t));
            } else {
              const float v = ps2_clamp(mem_read_f32(c + 4 * k));
              mem_write_f32(c + 4 * k, fadd(v, fmul(fsub(ps2_clamp(mem_read_f32(t)), v), step)));
            }
          }
        }
        mem_write32(c + 12, mem_read32(part + model_part::kBaseAlpha));
      });
      if (frames != 0) mem_write32(rec + scene_alpha::kFrames, static_cast<uint32_t>(frames - 1));
      for (GuestFn fade : {LosHitFadeUpdate, DistanceAttenuationUpdate, AngleAttenuationUpdate})
        call_game_args(ctx, fade, b, 0);
      state = row_word(b, kBankState);
    }
    // The extra rows of a bank of several rows are stepped over (a count below 1 as 1).
    const int32_t rows = row_word(b, kBankRows);
    if (state != 0 && rows > 1) b += static_cast<uint32_t>(rows - 1);
  }
}

// Once a frame: each running fog animation of a drawn bank moves one step, or lands on its
// targets when no frames are left; paused frames and variable 11 not negative stop it.
void FogAnimeUpdate(Ctx* ctx) {
  const uint32_t pause = pause_.get();
  if (pause != 0 && !(pause & 2u)) return;
  call_game_args(ctx, ssTrigGetVariable, 11, 1, 0);
  if (ctx->s32(kV0) >= 0) return;
  // bound: a fixed table's size (the 86 rows of the bank info table, at least one a step)
  for (uint32_t b = 0; b < kBankCount;) {
    const int32_t state = row_word(b, kBankState);
    if (state <= 0) {
      ++b;
      continue;
    }
    if (row_word(b, kBankDrawn) != 0 && row_word(b, kBankKind) != kBankKindBehaviour) {
      const GuestAddr rec = kFogAnimeBuff + kFogAnimeBuffRow * b;
      const GuestAddr fog = FogCtrlAddr.get(b);
      if (!game_record_present(fog, 64)) {
        if ((mem_read8(rec + fog_anime::kSceneMask) | mem_read8(rec + fog_anime::kCharMask)) != 0 && said_fog.first()) {
          log_printf("fog animation: bank %u has an animation but no fog settings; left alone", b);
        }
      } else {
        animate_channel(rec, fog, fog_anime::kSceneFrames, fog_anime::kSceneMask, kSceneSettings);
        animate_channel(rec, fog, fog_anime::kCharFrames, fog_anime::kCharMask, kCharSettings);
      }
      if (row_word(b, kBankState) == 0) {
        ++b;
        continue;
      }
    }
    const int32_t rows = row_word(b, kBankRows);
    b += rows > 0 ? static_cast<uint32_t>(rows) : 1u;
  }
}

}  // namespace gm3::game
