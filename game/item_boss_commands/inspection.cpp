// The inspection of a scene object: the player turns one part with the left stick or the
// direction buttons and brings another nearer or farther with the right stick, square and
// triangle, until cross closes it; and the scripted move toward the camera.
#include <cstdint>

#include "game/camera/cam_record.h"
#include "game/functions.h"
#include "game/item_boss_commands/boss_commands.h"
#include "game/item_boss_commands/inspection.h"
#include "game/item_boss_commands/part_turn.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
using util::fadd;
using util::fmul;
using util::fsub;
using util::Vec;

constexpr int8_t kRefusedType = 1;
constexpr uint32_t kCross = 0x0040, kTriangle = 0x0010, kSquare = 0x0080;
constexpr uint32_t kUp = 0x1000, kRight = 0x2000, kDown = 0x4000, kLeft = 0x8000;
constexpr int32_t kButtonTurn = 1092;  // about 6 degrees
constexpr int32_t kDeadZone = 40;
constexpr float kStickTurn = 7.0f;     // degrees per frame at full strength
constexpr float kStep = 5.0f;
constexpr float kNearest = 100.0f;

float total() { return mem_read_f32(trans_add_value.addr()); }
void set_total(float t) { mem_write_f32(trans_add_value.addr(), t); }

bool refused(GuestAddr part) { return static_cast<int8_t>(mem_read8(part + model_part::kType)) == kRefusedType; }
void mark_changed(GuestAddr part) {
  mem_write8(part + model_part::kBuildFlags, mem_read8(part + model_part::kBuildFlags) | model_part::kChangeRequest);
}

// The part's translation row moved by DirectToCamera x a (x, y, z).
void move(GuestAddr part, float a) {
  const GuestAddr row = part + boss_commands::kPartTranslation;
  const Vec dir = util::load_vec(DirectToCamera.addr());
  util::store_vec(row, util::add_xyz(util::load_vec(row), util::scale_xyz(dir, a)));
}

void step_toward(GuestAddr part) {
  const float t = fadd(total(), kStep);
  set_total(t);
  if (t <= kNearest)
    move(part, kStep);
  else
    set_total(kNearest);
}
// false when the step hit the lower limit.
bool step_away(GuestAddr part) {
  const float t = fsub(total(), kStep);
  set_total(t);
  if (t < 0.0f) {
    set_total(0.0f);
    return false;
  }
  move(part, -kStep);
  return true;
}

using part_turn::angle16;
using part_turn::turn;

struct Stick {
  float angle, strength;
};
Stick read_stick(Ctx* ctx, uint32_t stick) {
  util::Frame f(ctx, 16);
  call_game_args(ctx, asGetAnalogStickInformation, stick, kDeadZone, f.at(0), f.at(4));
  return {mem_read_f32(f.at(0)), mem_read_f32(f.at(4))};
}

float trig(Ctx* ctx, GuestFn fn, int32_t angle) {
  call_game_args(ctx, fn, angle);
  return ctx->f(0);
}

void init(Ctx* ctx) {
  static constexpr const char* kName = "tiXcmd_ItemCheckInit";
  const XcmdArgs args(ctx);
  if (args.count() < 1) return;
  const GuestAddr part = script_part(kName, args.bank(), args.number(0));
  if (part == 0 || refused(part)) return;
  set_total(0.0f);
  util::Frame f(ctx, 16);
  call_game_args(ctx, asViewMatrix2PosRUF, Cam.addr(0), f.at(0), 0, 0, 0);
  const Vec camera = util::load_vec(f.at(0));
  const Vec d = util::sub_xyz(camera, util::load_vec(part + boss_commands::kPartTranslation));
  Vec dir = util::normalise(d);
  dir.w = camera.w;
  util::store_vec(DirectToCamera.addr(), dir);
}

void trans(Ctx* ctx) {
  static constexpr const char* kName = "tiXcmd_TransItem";
  const XcmdArgs args(ctx);
  if (args.count() < 2) return;
  const GuestAddr part = script_part(kName, args.bank(), args.number(0));
  if (part == 0 || refused(part)) return;
  const float a = args.amount(1);
  mark_changed(part);
  const float t = fadd(total(), a);
  set_total(t);
  if (t < 0.0f)
    set_total(0.0f);
  else if (t <= kNearest)
    move(part, a);
  else
    set_total(kNearest);
}

// 1 when the inspection ends, else 0.
uint32_t operate(Ctx* ctx) {
  static constexpr const char* kName = "tiXcmd_OperateItem";
  const XcmdArgs args(ctx);
  if (mem_read32(kPadTrgButton) & kCross) return 1;
  if (args.count() < 2) return 1;
  const GuestAddr a = script_part(kName, args.bank(), args.number(0));
  if (a == 0 || refused(a)) return 1;
  mark_changed(a);
  const GuestAddr b = script_part(kName, args.bank(), args.number(1));
  if (b == 0 || refused(b)) return 1;
  mark_changed(b);

  const GuestAddr local = b + 640;
  const Stick left = read_stick(ctx, 0);
  const uint32_t held = mem_read32(kPadCntButton);
  if (left.strength > 0.0f) {
    const int32_t theta = angle16(left.angle);
    const int32_t x = angle16(fmul(fmul(trig(ctx, ahCos, theta), kStickTurn), left.strength));
    turn(ctx, local, gaSetRotMatrixX, x);
    const int32_t y = angle16(fmul(fmul(trig(ctx, ahSin, theta), kStickTurn), left.strength));
    turn(ctx, local, gaSetRotMatrixY, y);
  } else if (held & kRight) {
    turn(ctx, local, gaSetRotMatrixY, kButtonTurn);
  } else if (held & kLeft) {
    turn(ctx, local, gaSetRotMatrixY, -kButtonTurn);
  } else if (held & kUp) {
    turn(ctx, local, gaSetRotMatrixX, kButtonTurn);
  } else if (held & kDown) {
    turn(ctx, local, gaSetRotMatrixX, -kButtonTurn);
  }

  const Stick right = read_stick(ctx, 1);
  if (right.strength > 0.0f) {
    if (right.angle <= 90.0f || right.angle >= 270.0f)
      step_toward(a);
    else
      step_away(a);
    return 0;
  }
  if ((held & kSquare) && !step_away(a)) return 0;
  if (held & kTriangle) step_toward(a);
  return 0;
}
}  // namespace

// tiXcmd_ItemCheckInit(part) -> 1: the inspection starts: distance 0, the direction from the
// part to the camera
void tiXcmd_ItemCheckInit(Ctx* ctx) {
  init(ctx);
  ctx->set_v0(1);
}

// tiXcmd_TransItem(part, distance) -> 1: the part moved toward the camera within 0 .. 100
void tiXcmd_TransItem(Ctx* ctx) {
  trans(ctx);
  ctx->set_v0(1);
}

// tiXcmd_OperateItem(part A, part B) -> 0 while the player inspects (B turned, A moved), 1 when
// cross closes it or a part is refused
void tiXcmd_OperateItem(Ctx* ctx) {
  const uint32_t done = operate(ctx);
  ctx->set_v0(done);
}

}  // namespace gm3::game
