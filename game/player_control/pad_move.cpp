// Movement by pad: the left stick turns the player towards the direction it points, seen from
// the scene camera, and reports whether the player is to move and whether the stick asks for
// a turn-around. After a camera cut a held stick keeps being read against the view saved at
// the cut, until it is released or the player has turned away.
#include "game/animation/animation.h"
#include "game/camera/cam_globals.h"
#include "game/camera/cam_record.h"
#include "game/ga/pad_layer.h"
#include "game/player_control/posture.h"
#include "game/utilities/vector_steps.h"

namespace gm3::game {

namespace player {
namespace {

using util::fadd;
using util::fdiv;
using util::fmul;
using util::fneg;
using util::fsub;
using util::Vec;

constexpr GuestAddr kStick = kPadRecords;  // port 0
constexpr float kMinDeflection = 100.0f;
constexpr float kStickScale = 0.0078125f;  // 1 / 128
constexpr float kTwoPi = 6.28318548f;      // 0x40C90FDB
constexpr int32_t kTurnStepLimit = 0x7FFF;
constexpr int32_t kTurnAroundFrom = 0x6AAB, kTurnAroundTo = 0x9556;
constexpr int8_t kCutCountdown = 5;

GuestAddr scene_camera() { return Cam.addr(cam_record::kSceneCamera); }

// The stick's reading along one axis against the dead band lo..hi (inclusive).
int32_t past_band(uint32_t v, uint32_t lo, uint32_t hi) {
  if (v < lo) return static_cast<int32_t>(v) - static_cast<int32_t>(lo);
  if (v > hi) return static_cast<int32_t>(v) - static_cast<int32_t>(hi);
  return 0;
}

float call_f0(Ctx* ctx, GuestFn fn, GuestAddr v) {
  ctx->set_a0(v);
  call_game(ctx, fn);
  return ctx->f(0);
}

Vec flat_normalised(float x, float z) { return util::normalise({x, 0.0f, z, 0.0f}); }

}  // namespace
}  // namespace player

using namespace player;

void asCharacterMoveByPad(Ctx* ctx) {
  const GuestAddr chr = ctx->a0();
  const GuestAddr rec = ctx->a1();
  const int32_t mode = ctx->s32(kA2);
  if (!game_record_present(chr, chr::kBytes) || !game_record_present(rec, pad_input::kBytes)) return;
  util::Frame frame(ctx, 32);

  const int32_t k = static_cast<int8_t>(mem_read8(kKeyMap + kKeyMapDeadZone));
  const int32_t interval = gGlobalNextTicksInterval.get();
  const uint32_t x = mem_read8(kStick + kPadLeftX), y = mem_read8(kStick + kPadLeftY);
  const uint32_t lo = static_cast<uint32_t>(128 - k) & 0xFF, hi = static_cast<uint32_t>(128 + k) & 0xFF;
  const float f = interval >= 0 ? fdiv(static_cast<float>(interval), 5.0f) : 0.0f;
  int32_t step = ps2_float_to_int(fmul(static_cast<float>(mem_read16(chr + chr::kTurnSpeed)), f));
  const int16_t entry_turn = static_cast<int16_t>(mem_read16(rec + pad_input::kTurnAround));
  const bool ev111 = global_event(ctx, 111);
  const int32_t offset = mode == -1 ? 0x8000 : 0;
  if (step >= 0x8000) step = kTurnStepLimit;

  // The stick, read only past the minimum deflection, then against each axis's dead band.
  Vec v{0.0f, 0.0f, 0.0f, 1.0f};
  float r = 0.0f, z = 0.0f;
  util::store_vec(frame.at(0), {fsub(static_cast<float>(x), 128.0f), fsub(static_cast<float>(y), 128.0f), 0.0f, 0.0f});
  if (call_f0(ctx, asVectorLength3D, frame.at(0)) >= kMinDeflection) {
    r = fmul(static_cast<float>(-past_band(x, lo, hi)), kStickScale);
    z = fmul(static_cast<float>(past_band(y, lo, hi)), kStickScale);
  }
  if (r == 0.0f && z == 0.0f) {
    mem_write16(rec + pad_input::kMoveState, 0);
    mem_write32(chr + chr::kPadMoveWord, float_bits(0.0f));
  } else {
    mem_write16(rec + pad_input::kMoveState, 1);
    mem_write32(chr + chr::kPadMoveWord, float_bits(1.0f));
    v.x = r;
    v.z = z;
  }
  const bool moving = static_cast<int16_t>(mem_read16(rec + pad_input::kMoveState)) == 1;
  const Vec p = util::load_vec(chr + chr::kPos);
  const float w = moving ? ps2_clamp(bits_float(mem_read32(chr + chr::kPadMoveWord))) : 0.0f;
  v = util::scale_xyz(util::normalise(v), w);

  // The camera: the view saved at the cut while a cut is held, else the current one.
  const GuestAddr cam = scene_camera();
  const GuestAddr view = cam + (iCamChangeFlag.get() != 0 ? cam_record::kMatViewAtChange : cam_record::kMatViewDraw);
  const Vec row0 = util::load_vec(view), row2 = util::load_vec(view + 32);
  const int16_t camera_no = static_cast<int16_t>(mem_read16(cam + cam_record::kCameraNo));
  const int32_t camera_bank = static_cast<int32_t>(mem_read32(cam + cam_record::kBank));
  if (camera_no != iCameraID_Stock.get() || camera_bank != static_cast<int32_t>(iCameraBank_Stock.get())) {
    iCamChangeFlag = 1;
    iCamChangeRot = static_cast<int32_t>(mem_read32(chr + chr::kFacing));
  }
  const Vec forward = flat_normalised(row0.z, row2.z);
  const Vec right = flat_normalised(row0.x, row2.x);

  // The move seen from the camera, scaled by the frame factor.
  Vec q = p;
  q.x = fadd(q.x, fmul(fmul(forward.x, v.z), f));
  q.y = fadd(q.y, fmul(fmul(forward.y, v.z), f));
  q.z = fadd(q.z, fmul(fmul(forward.z, v.z), f));
  q.x = fadd(q.x, fmul(fmul(right.x, v.x), f));
  q.y = fadd(q.y, fmul(fmul(right.y, v.x), f));
  q.z = fadd(q.z, fmul(fmul(right.z, v.x), f));
  util::store_vec(frame.at(16), util::sub_xyz(q, p));
  if (call_f0(ctx, asVectorLength, frame.at(16)) > 0.0f) {
    ctx->set_a1(1);
    const float theta = call_f0(ctx, asRadianByO, frame.at(16));
    const int32_t target =
        (ps2_float_to_int(fdiv(fmul(fneg(theta), 65536.0f), kTwoPi)) + offset) & 0xFFFF;
    const int32_t facing = static_cast<int32_t>(mem_read32(chr + chr::kFacing));
    const int32_t delta = static_cast<int32_t>((static_cast<uint32_t>(target) - static_cast<uint32_t>(facing)) & 0xFFFF);
    const bool hold = iCamChangeFlag.get() + iCamChangeCount.get() != 0;
    auto set_turn = [&](bool around) { mem_write16(rec + pad_input::kTurnAround, around ? 1 : 0); };
    const bool may_turn_entry = entry_turn == 0;
    if (!ev111 && delta < 0x8000) {
      set_turn(delta >= kTurnAroundFrom && !hold);
      if (static_cast<int16_t>(mem_read16(rec + pad_input::kTurnAround)) == 0 || may_turn_entry) {
        mem_write32(chr + chr::kFacing, delta < step ? static_cast<uint32_t>(target) : static_cast<uint32_t>(facing) + static_cast<uint32_t>(step));
      }
    } else if (!ev111) {
      set_turn(delta < kTurnAroundTo && !hold);
      if (static_cast<int16_t>(mem_read16(rec + pad_input::kTurnAround)) == 0 || may_turn_entry) {
        mem_write32(chr + chr::kFacing, delta > 0x10000 - step ? static_cast<uint32_t>(target) : static_cast<uint32_t>(facing) - static_cast<uint32_t>(step));
      }
    } else {
      set_turn(delta >= 0x4001 && delta <= 0xC000 && !hold);
    }
  }

  // The cut hold ends when the player has turned away from the angle of the cut, or when the
  // stick is let go.
  call_game_args(ctx, asISubRotate16, iCamChangeRot.get(), mem_read32(chr + chr::kFacing));
  if (((ctx->v0() + 0x1000) & 0xFFFF) >= 0x2000) {
    if (iCamChangeFlag.get() != 0) iCamChangeCount = kCutCountdown;
    iCamChangeFlag = 0;
  }
  if (static_cast<int16_t>(mem_read16(rec + pad_input::kMoveState)) == 0) iCamChangeFlag = 0;
  iCameraBank_Stock = static_cast<int16_t>(mem_read32(cam + cam_record::kBank));
  iCameraID_Stock = static_cast<int16_t>(mem_read16(cam + cam_record::kCameraNo));
  if (iCamChangeCount.get() > 0) iCamChangeCount = static_cast<int8_t>(iCamChangeCount.get() - 1);
}

void asCharacterMoveByPadUD(Ctx* ctx) {
  const GuestAddr rec = ctx->a0();
  if (!game_record_present(rec, pad_input::kBytes)) return;  // no input record
  const uint32_t k = mem_read16(kKeyMap + kKeyMapDeadZone);
  const uint32_t lo = (128 - k) & 0xFF, hi = (128 + k) & 0xFF;
  const int32_t t = past_band(mem_read8(kStick + kPadLeftY), lo, hi);
  mem_write16(rec + pad_input::kMoveState, static_cast<uint16_t>(t < 0 ? -1 : t > 0 ? 1 : 0));
}

// The pad movers of the motion kinds.
void asPIAK_BHVC1_MoveLR(Ctx* ctx) {
  ctx->set_a2(1);
  call_game(ctx, asCharacterMoveByPad);
}

// One body under two names.
void asPIAK_BHVC1_Stop(Ctx* ctx) { asPIAK_BHVC1_MoveLR(ctx); }

void asPIAK_BHVC1_MoveBLR(Ctx* ctx) {
  ctx->set_a2(static_cast<uint32_t>(-1));
  call_game(ctx, asCharacterMoveByPad);
}

void asPIAK_BHVC1_MoveUD(Ctx* ctx) {
  ctx->set_a0(ctx->a1());
  call_game(ctx, asCharacterMoveByPadUD);
}

}  // namespace gm3::game
