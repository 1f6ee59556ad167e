// Script commands that drive animation: scene animations of a part to a frame or over a
// range, a character's motion chosen by the motion it plays now, forced animation, seek-bar
// records, and the two-hand dial puzzle.
#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/anim_control.h"
#include "game/model_hierarchy/model_part.h"
#include "game/model_hierarchy/mortion_info.h"
#include "game/scene_commands/scene_animation_play.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/strands/seek_bar.h"
#include "game/triggers/character.h"
#include "runtime/core/work_share.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

DataSymbol pazzle1P01_Main{"pazzle1P01_Main"};  // s32: frames the dial's hands still need

// A frame given as (value text, source text), x 10; false for a source none of 0-2.
bool frame_value(Ctx* ctx, const XcmdArgs& args, uint32_t value, uint32_t source, PlayCommand who, const char* command,
                 int32_t* out) {
  int32_t frame = 0;
  if (!value_source(ctx, args, value, source, &frame)) {
    log_once(source_said(who), "%s: frame source %d is none of 0-2, nothing played", command, args.number(source));
    return false;
  }
  *out = static_cast<int32_t>(static_cast<uint32_t>(frame) * 10u);
  return true;
}

// The group switches of a play mode; false for a mode none of 0-2.
bool groups_of_mode(int32_t mode, PlayCommand who, const char* command, uint32_t groups[3]) {
  if (mode < 0 || mode > 2) {
    log_once(mode_said(who), "%s: play mode %d is none of 0-2, nothing played", command, mode);
    return false;
  }
  groups[mode] = 1;
  return true;
}

GuestAddr table_of_bank(int32_t bank) { return valid_bank(bank) ? All_table_TBL.get(static_cast<uint32_t>(bank)) : 0; }

// The track type names of wideXcmd_PlayAnimeToFream2: the game's texts, the type each asks
// for and the group that plays it.
struct TrackName {
  GuestAddr text;
  int32_t type;
  uint32_t group;
};
constexpr TrackName kTrackNames[] = {
    {0x01937140, 11, 0}, {0x01937150, 12, 0}, {0x01937160, 13, 0}, {0x01937170, 31, 0}, {0x01937190, 32, 0},
    {0x019371A8, 61, 0}, {0x019371B8, 62, 0}, {0x019371D0, 33, 1}, {0x019371F0, 34, 1}, {0x01937210, 41, 1},
    {0x01937220, 42, 1}, {0x01937240, 72, 1}, {0x01937250, 51, 2}, {0x01937260, 52, 2},
};

// Whether motion m lies inside the character's motion table, which a zero name ends (and the
// end of game memory, for a table without one). A current motion is 16 bits, so the walk reads
// at most 32,768 records, each taking its cost from the frame's work share; a walk the share
// ends finds the motion outside the table.
bool motion_in_table(GuestAddr table, int32_t m, const char* routine) {
  if (m < 0) return false;
  for (int32_t i = 0; i <= m; ++i) {
    if (!work_take(mortion_info::kRecordLookUnits, routine)) return false;
    const GuestAddr rec = table + mortion_info::kBytes * static_cast<uint32_t>(i);
    if (!game_record_present(rec, mortion_info::kBytes) || mem_read64(rec + mortion_info::kName) == 0) return false;
  }
  return true;
}

// The dial: 24 frames an hour, 0.4 frame a minute.
// The products wrap as the console's do: the hour and minute are the script's variables.
int32_t dial_frame(int32_t h, int32_t m) { return wrap_add(wrap_mul(h, 24), wrap_mul(m, 40) / 100); }
constexpr int32_t kDialFrames = 288;
constexpr int32_t kHourVariable = 18, kMinuteVariable = 33;

int32_t global_variable(Ctx* ctx, int32_t n) {
  call_game_args(ctx, ssTrigGetVariable, n, 1, 0);
  return ctx->v0_s32();
}

void start_hands(Ctx* ctx, const XcmdArgs& args, int32_t frame, float rate, uint32_t hold, uint32_t direction) {
  SceneAnimationPlay p;
  p.table = table_of_bank(args.bank());
  p.end = wrap_mul(frame, 10);
  p.groups[0] = 1;
  p.rate = rate;
  p.hold = hold;
  p.direction = direction;
  p.part = static_cast<uint32_t>(args.number(0)) & 0xFFFFu;
  start_scene_animation(ctx, p);
  p.part = static_cast<uint32_t>(args.number(1)) & 0xFFFFu;
  start_scene_animation(ctx, p);
}

}  // namespace

// wideXcmd_PlayAnimeToFream(part, frame, source, hold, rate, mode, direction) -> 1
void wideXcmd_PlayAnimeToFream(Ctx* ctx) {
  const XcmdArgs args(ctx);
  SceneAnimationPlay p;
  if (frame_value(ctx, args, 1, 2, PlayCommand::kToFrame, "wideXcmd_PlayAnimeToFream", &p.end) &&
      groups_of_mode(args.number(5), PlayCommand::kToFrame, "wideXcmd_PlayAnimeToFream", p.groups)) {
    p.table = table_of_bank(args.bank());
    p.part = static_cast<uint32_t>(args.number(0)) & 0xFFFFu;
    p.hold = static_cast<uint32_t>(args.number(3)) & 0xFFu;
    p.rate = static_cast<float>(args.number(4));
    p.direction = static_cast<uint32_t>(args.number(6)) & 0xFFu;
    start_scene_animation(ctx, p);
  }
  ctx->set_v0(1);
}

// wideXcmd_PlayAnimeRange(part, start, source, end, source, bit-1 flag, rate, mode,
// direction) -> 1
void wideXcmd_PlayAnimeRange(Ctx* ctx) {
  const XcmdArgs args(ctx);
  SceneAnimationPlay p;
  if (frame_value(ctx, args, 1, 2, PlayCommand::kRange, "wideXcmd_PlayAnimeRange", &p.start) &&
      frame_value(ctx, args, 3, 4, PlayCommand::kRange, "wideXcmd_PlayAnimeRange", &p.end) &&
      groups_of_mode(args.number(7), PlayCommand::kRange, "wideXcmd_PlayAnimeRange", p.groups)) {
    p.table = table_of_bank(args.bank());
    p.part = static_cast<uint32_t>(args.number(0)) & 0xFFFFu;
    p.bit1 = static_cast<uint32_t>(args.number(5)) & 0xFFu;
    p.rate = static_cast<float>(args.number(6));
    p.direction = static_cast<uint32_t>(args.number(8)) & 0xFFu;
    start_scene_animation(ctx, p);
  }
  ctx->set_v0(1);
}

// wideXcmd_PlayAnimeToFream2(part, frame, source, rate, track type name) -> 1: played towards
// the frame from where the named track stands, backwards when it stands beyond it
void wideXcmd_PlayAnimeToFream2(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const TrackName* match = nullptr;
  for (const TrackName& t : kTrackNames)
    if (args.equals(4, t.text)) match = &t;
  if (match == nullptr) {
    static LogOnce logged;
    log_once(logged, "%s: track name matches none of the game's (%d), nothing played\n", "wideXcmd_PlayAnimeToFream2", 0);
    ctx->set_v0(1);
    return;
  }
  SceneAnimationPlay p;
  p.table = table_of_bank(args.bank());
  p.part = static_cast<uint32_t>(args.number(0)) & 0xFFFFu;
  ctx->set_r64(kA0, 0);
  call_game_args(ctx, asGetSceneAnimationCurrent, 0, p.table, p.part, match->type);
  const int32_t current = ctx->v0_s32() >> 1;
  if (!frame_value(ctx, args, 1, 2, PlayCommand::kToFrame2, "wideXcmd_PlayAnimeToFream2", &p.end) || p.end == current) {
    ctx->set_v0(1);
    return;
  }
  p.groups[match->group] = 1;
  p.rate = static_cast<float>(args.number(3));
  p.direction = p.end < current ? 1 : 0;
  start_scene_animation(ctx, p);
  ctx->set_v0(1);
}

// asXcmd_PlayMotionByNowMotion(character, (now, next) pairs...) -> 1: the next motion of the
// first pair whose first motion plays on any track
void asXcmd_PlayMotionByNowMotion(Ctx* ctx) {
  const XcmdArgs args(ctx);
  if (args.count() < 3) {  // guard: no pair (a count of 0 would make 0x7FFFFFFF of them)
    static LogOnce logged;
    log_once(logged, "%s: argument count %d has no (now, next) pairs, nothing played", "asXcmd_PlayMotionByNowMotion",
             args.count());
    ctx->set_v0(1);
    return;
  }
  const int32_t c = args.number(0);
  if (!character::valid(c)) {
    log_printf("asXcmd_PlayMotionByNowMotion: character %d is not a Character record", c);
    ctx->set_v0(1);
    return;
  }
  const GuestAddr rec = character::record(static_cast<uint32_t>(c));
  const GuestAddr motions = mem_read32(rec + character::kMotionInfo);
  if ((mem_read32(rec + character::kCharFlags) & character::kInPlay) == 0 || motions == 0) {
    ctx->set_v0(1);
    return;
  }
  const uint32_t texts = args.texts_to_read(static_cast<uint32_t>(args.count()), "asXcmd_PlayMotionByNowMotion");
  const uint32_t pairs = (texts - 1u) / 2u;
  // The name each track plays, looked up once for all the pairs: nothing changes them until a
  // pair matches, and that ends the command.
  bool playing[anim_control::kMotionTracks] = {};
  uint64_t playing_name[anim_control::kMotionTracks] = {};
  for (uint32_t t = 0; t < anim_control::kMotionTracks; ++t) {
    const int32_t m = static_cast<int16_t>(mem_read16(rec + character::kCurrentMotion + 2 * t));
    playing[t] = m != -1 && motion_in_table(motions, m, "asXcmd_PlayMotionByNowMotion");
    if (playing[t])
      playing_name[t] = mem_read64(motions + mortion_info::kBytes * static_cast<uint32_t>(m) + mortion_info::kName);
  }
  for (uint32_t p = 0; p < pairs; ++p) {
    call_game_args(ctx, ahGetHash, args.text(1 + 2 * p));
    const uint64_t now = ctx->r64(kV0);
    for (uint32_t t = 0; t < anim_control::kMotionTracks; ++t) {
      if (!playing[t] || playing_name[t] != now) continue;
      call_game_args(ctx, ahGetHash, args.text(2 + 2 * p));
      const uint64_t next = ctx->r64(kV0);
      ctx->set_a0(static_cast<uint32_t>(c));
      ctx->set_a1(0);
      ctx->set_r64(kA2, next);
      call_game(ctx, asCharacterMortionChangeRequestHash);
      ctx->set_v0(1);
      return;
    }
  }
  ctx->set_v0(1);
}

// asXcmd_ForceOperateAnimation(bank name or character, kind, mode) -> 1
void asXcmd_ForceOperateAnimation(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t kind = args.number(1), mode = args.number(2);
  if (kind == 0) {
    call_game_args(ctx, ssGetBankID, args.text(0));
    call_game_args(ctx, asForceOperateAnimation_Scene, ctx->v0(), mode);
  } else {
    const int32_t c = args.number(0);
    if (c >= static_cast<int32_t>(character::kCount)) {  // guard: past the Character records
      log_printf("asXcmd_ForceOperateAnimation: character %d is not a Character record\n", c);
    } else {
      call_game_args(ctx, asForceOperateAnimation_Character, c, mode);
    }
  }
  ctx->set_v0(1);
}

// asXcmd_SeekBarSetting(bar part, selector, target, then (part, group, frame at 0, frame at
// 1) per key) -> 1: the seek-bar record of the bar part filled. A share spent in the bar
// search finds no bar; one spent in the keys keeps those written, the bar counting them.
void asXcmd_SeekBarSetting(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const GuestAddr table = table_of_bank(args.bank());
  const GuestAddr set = table != 0 ? mem_read32(table + bank_table::kSeekBarSet) : 0;
  if (!game_record_present(set, seek_bar_set::kBytes)) {  // no list (0), or none in the game's memory
    ctx->set_v0(1);
    return;
  }
  const int32_t bars = static_cast<int32_t>(mem_read32(set + seek_bar_set::kCount));
  const GuestAddr first = mem_read32(set + seek_bar_set::kBars);
  const int32_t bar_part = args.number(0);
  GuestAddr r = 0;
  for (int32_t i = 0; first != 0 && i < bars; ++i) {
    if (!work_take(kSeekBarSearchUnits, "asXcmd_SeekBarSetting")) break;  // the share is spent: no bar
    const GuestAddr rec = first + seek_bar::kBytes * static_cast<uint32_t>(i);
    if (!game_record_present(rec, seek_bar::kBytes)) break;  // guard: a list or count naming no record
    if (static_cast<int16_t>(mem_read16(rec + seek_bar::kBarPart)) == bar_part) {  // the whole number
      r = rec;
      break;
    }
  }
  if (r == 0) {
    ctx->set_v0(1);
    return;
  }
  mem_write16(r + seek_bar::kSliderCharacter, static_cast<uint16_t>(args.number(1)));
  if (static_cast<int16_t>(mem_read16(r + seek_bar::kSliderCharacter)) < 0) {
    mem_write16(r + seek_bar::kSliderPart, static_cast<uint16_t>(args.number(2)));
  } else {
    call_game_args(ctx, ahGetHash, args.text(2));
    mem_write64(r + seek_bar::kSliderKey, ctx->r64(kV0));
  }
  // (count - 3) / 4 keys in 16 bits, as the game counts them, but no more than the whole keys of
  // the texts a script gives after the first three.
  const uint32_t asked = static_cast<uint16_t>((static_cast<uint32_t>(args.count()) - 3u) >> 2);
  const uint16_t keys = static_cast<uint16_t>((args.texts_to_read(3 + 4 * asked, "asXcmd_SeekBarSetting") - 3) / 4);
  mem_write16(r + seek_bar::kTrackCount, keys);
  if (mem_read32(r + seek_bar::kTracks) != 0) call_game_args(ctx, _QelFree, kHeapJunc, r + seek_bar::kTracks);
  call_game_args(ctx, _QelAlloc, kHeapJunc, static_cast<uint32_t>(keys) * seek_bar_track::kBytes, 4);
  // A block outside the game's memory is no block.
  const GuestAddr block =
      game_record_present(ctx->v0(), seek_bar_track::kBytes, keys) ? ctx->v0() : 0;
  mem_write32(r + seek_bar::kTracks, block);
  if (block == 0) {  // refused by the heap (reported there): no keys written
    mem_write16(r + seek_bar::kTrackCount, 0);
    ctx->set_v0(1);
    return;
  }
  for (uint32_t k = 0; k < keys; ++k) {
    if (!work_take(kSeekBarKeyUnits, "asXcmd_SeekBarSetting")) {  // the share is spent: the keys so far
      mem_write16(r + seek_bar::kTrackCount, static_cast<uint16_t>(k));
      break;
    }
    const GuestAddr key = block + seek_bar_track::kBytes * k;
    mem_write16(key + seek_bar_track::kTargetPart, static_cast<uint16_t>(args.number(3 + 4 * k)));
    mem_write16(key + seek_bar_track::kKind, static_cast<uint16_t>(args.number(4 + 4 * k)));
    mem_write32(key + seek_bar_track::kValueA, static_cast<uint32_t>(args.number(5 + 4 * k)) * 10u);
    mem_write32(key + seek_bar_track::kValueB, static_cast<uint32_t>(args.number(6 + 4 * k)) * 10u);
  }
  ctx->set_v0(1);
}

// tnXcmd_1P01_PazzleInit(hand 1, hand 2) -> 1: both hands placed at the stored time
void tnXcmd_1P01_PazzleInit(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t m = global_variable(ctx, kMinuteVariable);
  const int32_t h = global_variable(ctx, kHourVariable);
  start_hands(ctx, args, dial_frame(h, m), 1.0f, 1, 0);
  ctx->set_v0(1);
}

// tnXcmd_1P01_PazzleAnim(hand 1, hand 2, direction) -> 0 while the hands turn, then 1: the
// time moved 25 minutes forward or 40 back
void tnXcmd_1P01_PazzleAnim(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const GuestAddr counter = pazzle1P01_Main.addr();
  const int32_t left = static_cast<int32_t>(mem_read32(counter));
  if (left != 0) {
    mem_write32(counter, static_cast<uint32_t>(left - 1));
    ctx->set_v0(left - 1 == 0 ? 1 : 0);
    return;
  }
  int32_t m = global_variable(ctx, kMinuteVariable);
  int32_t h = global_variable(ctx, kHourVariable);
  const int32_t f = dial_frame(h, m);
  const bool forward = args.number(2) != 0;
  int32_t next;
  if (!forward) {
    next = f - 16;
    if (next < 0) next += kDialFrames;
    m -= 40;
    if (m < 0) {
      m += 60;
      if (--h < 0) h += 12;
    }
  } else {
    next = f + 10;
    if (next >= kDialFrames + 1) next -= kDialFrames;
    m += 25;
    if (m >= 60) {
      m -= 60;
      if (++h >= 12) h -= 12;
    }
  }
  call_game_args(ctx, ssTrigSetVariable, kHourVariable, h, 1, 0);
  call_game_args(ctx, ssTrigSetVariable, kMinuteVariable, m, 1, 0);
  start_hands(ctx, args, next, 0.25f, 0, forward ? 0 : 1);
  mem_write32(counter, forward ? 40 : 64);
  ctx->set_v0(0);
}

}  // namespace gm3::game
