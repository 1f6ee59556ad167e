// Positional sound: the direction and distance of a sound's source (a model part of a loaded
// bank) from the listener, turned into volume and pan, and the per-frame updaters that apply
// them to a playing sound effect.
#include "game/file_loading/bank_info.h"
#include "game/model_hierarchy/model_part.h"
#include "game/sound/sound_driver.h"
#include "game/triggers/character.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// Data flows from a playing effect's slot, which names a bank and a part, through SSGetPositional
// to a volume and pan for SdSetParamSE. SSGetPositional checks the source, measures distance from
// the camera or the player, and takes direction against the camera's heading in both cases.
// SSGetPositionalTo0_64_127 then turns the two floats into integers. A result of -1 means there is
// nothing to hear, and the updaters answer it by stopping the effect. Arguments and results pass
// through the registers of ctx, so a routine must copy what it needs before it calls another.
constexpr float kPi = 3.1415927f;
constexpr float kVolumeStepUnits = 55.0f;
constexpr uint64_t kPartNameKey = 0x3161C34C2ull;  // the fixed part of a character bank
// Volume lost for each full 55 units: at 3 the sound reaches zero from 2365 units on (43 steps,
// 129 capped to 127).
constexpr int32_t kMariStep = 3;
constexpr uint32_t kFVectorBytes = 16;

// Clamping follows every single operation; folding several into one plain expression would drop
// the intermediate clamps and could change results.
float mul(float a, float b) { return ps2_clamp(a * b); }
float add(float a, float b) { return ps2_clamp(a + b); }
float sub(float a, float b) { return ps2_clamp(a - b); }
float rdf(GuestAddr a) { return bits_float(mem_read32(a)); }

float get_angle(Ctx* ctx, float x, float z) {
  ctx->set_f(12, x);
  ctx->set_f(13, z);
  call_game(ctx, SSGetAngle);
  return ctx->f(0);
}

// The direction of source s from listener p, relative to the heading h.
float relative_direction(Ctx* ctx, GuestAddr p, GuestAddr s, float h) {
  // Only x (+0) and z (+8) count, so height has no effect on direction. The added turn keeps the
  // result from going negative: a source at 0 degrees with heading 90 gives 360 - 90 = 270.
  float a = get_angle(ctx, sub(rdf(s), rdf(p)), sub(rdf(s + 8), rdf(p + 8)));
  if (a < h) a = add(a, 360.0f);
  return sub(a, h);
}

float sq(float d) { return mul(d, d); }

enum class Listener { kCamera, kPlayer };

// The updaters' common body.
void update_positional(Ctx* ctx, Listener listener, bool special_step, bool special_stop) {
  // Taken first because the calls below reuse the argument registers.
  const uint32_t handle = ctx->a0();
  if (handle == 0) return;
  const GuestAddr slot = invoke(ctx, SdFindPlaySE, {handle});
  if (slot == 0) return;
  // Only the Sp1 updater takes its falloff from the slot, so a single effect can fade faster or
  // slower than the fixed step.
  const int32_t step = special_step ? static_cast<int32_t>(mem_read32(slot + sd_se::kDistanceStep)) : kMariStep;
  StackLocals out(ctx, 16);
  const int32_t r = invoke_s32(ctx, SSGetPositional,
                               {mem_read32(slot + sd_se::kSourceBank), mem_read32(slot + sd_se::kSourcePart),
                                out.at(0), out.at(4), listener == Listener::kCamera ? 0u : 1u,
                                static_cast<uint32_t>(step)});
  // The output words may be unwritten here, so they must not be read before this test.
  if (r == -1) {
    invoke(ctx, special_stop ? SdStopSESp1ByHandle : SdStopSE, {handle});
    return;
  }
  const uint32_t volume = mem_read32(out.at(0)), pan = mem_read32(out.at(4));
  const uint32_t pitch = mem_read32(slot + sd_se::kPitch);
  // The mask tells SdSetParamSE which values follow: 0x20000000 is added only when a pitch is
  // passed as well.
  if (static_cast<int32_t>(pitch) == sd_se::kNotSet) invoke(ctx, SdSetParamSE, {handle, 0xC0000000, volume, pan});
  else invoke(ctx, SdSetParamSE, {handle, 0xE0000000, volume, pan, pitch});
}

}  // namespace

void SSGetAngle(Ctx* ctx) {
  const float x = ctx->f(12), z = ctx->f(13);
  const float len = ps2_sqrt(add(mul(x, x), mul(z, z)));
  // A zero vector would divide by zero; cosine 0 makes it 90 degrees instead.
  const float c = len == 0.0f ? 0.0f : ps2_div(x, len);
  ctx->set_f(12, c);
  call_game(ctx, acosf);
  float angle = ps2_div(mul(ctx->f(0), 180.0f), kPi);
  // The arc cosine covers only 0 to 180 degrees, so the sign of z picks the other half: (0, -1)
  // gives 90, then 360 - 90 = 270.
  if (z < 0.0f) angle = sub(360.0f, angle);
  ctx->set_f(0, angle);
}

void SSGetPositional3(Ctx* ctx) {
  const GuestAddr p = ctx->a0(), s = ctx->a1();
  ctx->set_f(0, relative_direction(ctx, p, s, ctx->f(12)));
}

void SSGetPositional3Dist(Ctx* ctx) {
  const GuestAddr p = ctx->a0(), s = ctx->a1();
  const float d = add(add(sq(sub(rdf(s), rdf(p))), sq(sub(rdf(s + 4), rdf(p + 4)))), sq(sub(rdf(s + 8), rdf(p + 8))));
  ctx->set_f(0, ps2_sqrt(d));
}

void SSGetPositional2(Ctx* ctx) {
  const GuestAddr p = ctx->a0(), s = ctx->a1(), out = ctx->a2();
  // Saved before relative_direction, whose angle call overwrites f12.
  const float h = ctx->f(12);
  const float d = add(add(sq(sub(rdf(s + 4), rdf(p + 4))), sq(sub(rdf(s), rdf(p)))), sq(sub(rdf(s + 8), rdf(p + 8))));
  if (game_record_present(out)) mem_write32(out, float_bits(ps2_sqrt(d)));  // no distance word: not given
  ctx->set_f(0, relative_direction(ctx, p, s, h));
}

void SSGetPositionalTo0_64_127(Ctx* ctx) {
  const float d = ctx->f(12), a = ctx->f(13);
  const GuestAddr volume_out = ctx->a0(), pan_out = ctx->a1();
  const int32_t k = static_cast<int32_t>(ctx->a2());
  // Whole steps only: 110 units at step 3 give n = 2, e = 6 and volume 121, while 54.9 units still
  // give 127. The product is taken unsigned so that overflow wraps instead of being undefined.
  const int32_t n = ps2_float_to_int(ps2_div(d, kVolumeStepUnits));
  int32_t e = static_cast<int32_t>(static_cast<uint32_t>(n) * static_cast<uint32_t>(k));
  if (e >= 128) e = 127;
  // An output word that is no record is not written (the caller gave none).
  if (game_record_present(volume_out)) mem_write32(volume_out, static_cast<uint32_t>(127 - e));
  const int32_t m = ps2_float_to_int(a);
  // A full turn becomes 256 units. Pan is 63 straight ahead, falls to 0 at 90 degrees, climbs
  // through 64 at 180 to 127 at 270, then falls back to 64 just short of 360. For 45 degrees, q =
  // 32, p = 96 and pan = 31.
  const int32_t q = static_cast<int32_t>(static_cast<uint32_t>(m) * 256u) / 360;
  int32_t p;
  bool low;
  if (q < 192) {
    p = q + 64;
    low = q < 64;
  } else {
    p = q - 192;
    low = q < 320;
  }
  int32_t pan = low ? 127 - p : p - 128;
  if (pan >= 128) pan = 127;
  if (game_record_present(pan_out)) mem_write32(pan_out, static_cast<uint32_t>(pan));
}

void SSGetPositional(Ctx* ctx) {
  const int32_t bank = static_cast<int32_t>(ctx->a0());
  int32_t part = static_cast<int32_t>(ctx->a1());
  const GuestAddr volume_out = ctx->a2(), pan_out = ctx->a3();
  const uint32_t listener = ctx->t0(), step = ctx->t1();
  // Must precede the row and table look-ups, which are indexed by bank.
  if (bank < 0 || bank >= kBankInfoRowCount) {
    log_printf("sound: positional source in bank %d, outside the bank table", bank);
    return ctx->set_v0(static_cast<uint32_t>(-1));
  }
  const GuestAddr row = bank_info_row(bank);
  const GuestAddr table = pModelPartsHeader.get(static_cast<uint32_t>(bank));
  // A bank of kind 2 may leave its part open with zero or less; a positive part is used as given.
  if (static_cast<int32_t>(mem_read32(row + kBankKind)) == 2 && part <= 0) {
    ctx->set_a0(table);
    ctx->set_r64(kA1, kPartNameKey);
    call_game(ctx, asFindModelPartsID);
    const int32_t found = static_cast<int32_t>(ctx->v0());
    if (found == -1) {
      // An output word that is no record is not written (the caller gave none).
      if (game_record_present(volume_out)) mem_write32(volume_out, 0);
      if (game_record_present(pan_out)) mem_write32(pan_out, 0);
      return ctx->set_v0(static_cast<uint32_t>(-1));
    }
    part = found;
  }
  // Comes after the part search, so a missing fixed part zeroes the outputs even for an undrawn
  // bank, whereas this exit leaves them untouched.
  if (static_cast<int32_t>(mem_read32(row + kBankState)) != 1 || mem_read32(row + kBankDrawn) == 0)
    return ctx->set_v0(static_cast<uint32_t>(-1));
  // The extra 16 bytes make the check cover the whole position vector, not just its start.
  if (model_parts::counted_record(table, part, model_part::kWorldPos + 16) == 0) {  // also a table outside memory
    log_printf("sound: positional source part %d of bank %d is outside its model-part table", part, bank);
    return ctx->set_v0(static_cast<uint32_t>(-1));
  }
  const GuestAddr source = model_parts::record(table, static_cast<uint32_t>(part)) + model_part::kWorldPos;
  // Tested before any camera call and only for the player; the camera can still hear the source
  // when the player number is invalid.
  if (listener != 0 && !character::valid(Player_BankID.get())) {
    static GroupLogOnce logged{g_sound_reports};
    if (logged.first()) {
      log_printf("sound: Player_BankID %d names no character record; no player hears the source", Player_BankID.get());
    }
    return ctx->set_v0(static_cast<uint32_t>(-1));
  }

  StackLocals locals(ctx, 3 * kFVectorBytes + 16);
  const GuestAddr cam = locals.at(0), target = locals.at(16), dist = locals.at(48);
  invoke(ctx, CameraMatrix2CameraPos, {cam});
  invoke(ctx, CameraMatrix2CameraTrg3m, {target});
  // Heading is the angle from camera position to camera target, used for the player too, so pan
  // follows the view rather than the way the player faces.
  const float h = get_angle(ctx, sub(rdf(target), rdf(cam)), sub(rdf(target + 8), rdf(cam + 8)));
  float direction, distance;
  if (listener == 0) {
    ctx->set_a0(cam);
    ctx->set_a1(source);
    ctx->set_a2(dist);
    ctx->set_f(12, h);
    call_game(ctx, SSGetPositional2);
    direction = ctx->f(0);
    distance = rdf(dist);
  } else {
    // +176 of the player's record: the position the sound is heard from.
    const GuestAddr player = character::record(static_cast<uint32_t>(Player_BankID.get())) + character::kPrevPos;
    ctx->set_a0(player);
    ctx->set_a1(source);
    ctx->set_f(12, h);
    call_game(ctx, SSGetPositional3);
    direction = ctx->f(0);
    // Arguments are loaded again because the previous call may have changed the registers.
    ctx->set_a0(player);
    ctx->set_a1(source);
    call_game(ctx, SSGetPositional3Dist);
    distance = ctx->f(0);
  }
  // Distance and direction travel in f12 and f13, which the angle calls also use, so they are set
  // only once both values are known.
  ctx->set_f(12, distance);
  ctx->set_f(13, direction);
  invoke(ctx, SSGetPositionalTo0_64_127, {volume_out, pan_out, step});
  ctx->set_v0(0);
}

void SetPositionalParam_Mari(Ctx* ctx) { update_positional(ctx, Listener::kPlayer, false, false); }
void SetPositionalParam_Mari_Sp1(Ctx* ctx) { update_positional(ctx, Listener::kPlayer, true, true); }
void SetPositionalParam_Cam(Ctx* ctx) { update_positional(ctx, Listener::kCamera, false, false); }

}  // namespace gm3::game
