// The per-frame hit pass: per-bank and per-character reset, the choice of the characters
// that take part, each one's movement collision (a horizontal pass, gravity, a vertical
// pass, the floor bookkeeping and the final move of the model), then the frame's attacks.
#include <algorithm>

#include "game/collision/collision_steps.h"
#include "game/file_loading/bank_info.h"
#include "game/triggers/character.h"

namespace gm3::game {

namespace {

using namespace collision;
namespace ch = character;

constexpr uint32_t kDrawnBit = 0x40000000;
constexpr uint32_t kNoCollisionBit = 0x08000000;
const float kSlowing = bits_float(0x3F4CCCCD);   // 0.8
const float kFinalMoveMin = bits_float(0x3A83126F);  // 0.001
constexpr float kGravityUnit = 3.0f;
constexpr uint8_t kStandingFallStep = 3;
constexpr uint8_t kAirFramesCap = 254;

bool selected(GuestAddr c) {
  const uint32_t flags = mem_read32(c + ch::kCharFlags);
  if ((flags & kDrawnBit) == 0 || (flags & kNoCollisionBit) != 0) return false;
  const int8_t id = static_cast<int8_t>(mem_read8(c + ch::kSlotNo));
  if (id == 29 || id == 30 || id == 31) return false;
  const int16_t room = static_cast<int16_t>(mem_read16(c + ch::kSceneNo));
  if (room == -1) return false;
  if (!valid_bank(room)) {
    static LogOnce logged;
    if (logged.first())
      log_printf("ssProcessHit: character at %08X stands in bank %d, outside the bank table", c, room);
    return false;
  }
  return static_cast<int32_t>(mem_read32(bank_info_row(room) + kBankState)) == 1;
}

// ssHitCheckAndProcess(C, SH, OH, SP, &A, &B, depth 0, previous contact) -> v0.
uint32_t hit_check(Ctx* ctx, GuestAddr c, GuestAddr sh, GuestAddr oh, GuestAddr sp, GuestAddr yaw, GuestAddr pitch,
                   uint32_t previous) {
  call_game_args(ctx, game::ssHitCheckAndProcess, c, sh, oh, sp, yaw, pitch, 0, previous);
  return ctx->v0();
}

}  // namespace

// Empties the attack request list at the start of a game.
void ssHitGlobalInit(Ctx* ctx) { call_game(ctx, game::ssHitClearAttackRequest); }

// a0 = bank: its fixed hit polygons and its scene damage volumes to world coordinates.
void ssHitInit(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const GuestAddr hit = bank_hit_data(bank);
  const GuestAddr parts = bank_parts(bank);
  call_game_args(ctx, game::ssTransHitDataL2W, parts, hit, hit_object::kKindFixed);
  call_game_args(ctx, game::ssTransScnDmgHitDataL2W, parts, hit, hit_object::kKindFixed);
}

// a0 = out horizontal, a1 = out vertical, a2 = in: the input's 16 bytes to both, then the
// vertical part loses x and z, the horizontal part y.
void ssSplitVectorHandV(Ctx* ctx) {
  const GuestAddr h = ctx->a0(), v = ctx->a1(), in = ctx->a2();
  if (!game_record_present(h, 16) || !game_record_present(v, 16)) return;  // no vector to fill
  copy_quad(h, in);
  copy_quad(v, in);
  mem_write_f32(v + kFVectorX, 0.0f);
  mem_write_f32(v + kFVectorZ, 0.0f);
  mem_write_f32(h + kFVectorY, 0.0f);
}

void ssProcessHit(Ctx* ctx) {
  // Per-bank reset: the transform status of every visited row, and the hit-information
  // counts of every drawn bank.
  // bound: a fixed table's size (the 86 rows of the bank info table, at least one a step)
  for (int32_t b = 0; b < static_cast<int32_t>(kBankCount);) {
    gSceneL2WStatus.set(static_cast<uint32_t>(b), 0);
    const GuestAddr row = bank_info_row(b);
    if (mem_read32(row + kBankDrawn) == 0) {
      ++b;
      continue;
    }
    const int32_t kind = static_cast<int32_t>(mem_read32(row + kBankKind));
    const GuestAddr hit = bank_hit_data(b);
    if (game_record_present(hit, hit_data::kSceneBytes) && kind == kBankKindScene) {
      mem_write32(hit + hit_data::kSceneHitInfoCount0, 0);
      mem_write32(hit + hit_data::kSceneHitInfoCount1, 0);
    } else if (hit != 0 && kind == kBankKindShape) {
      mem_write32(hit + hit_data::kCharHitInfoCount0, 0);
      mem_write32(hit + hit_data::kCharHitInfoCount1, 0);
    }
    const int32_t rows = static_cast<int32_t>(mem_read32(row + kBankRows));
    if (rows < 1) {
      static LogOnce logged;
      if (logged.first()) log_printf("ssProcessHit: drawn bank row %d counts %d rows; stepping one", b, rows);
    }
    // The step in 64 bits: a huge row count ends the walk instead of wrapping it backwards.
    b = static_cast<int32_t>(std::min<int64_t>(int64_t{b} + (rows < 1 ? 1 : rows), kBankCount));
  }

  // Contacts of this frame become the previous frame's; the characters that take part.
  Frame frame(ctx, ch::kCount * hit_candidate::kBytes + 8);
  const GuestAddr list = frame.at(0);
  uint32_t n = 0;
  for (uint32_t i = 0; i < ch::kCount; ++i) {
    if (i == 11 || i == 12) continue;
    const GuestAddr c = ch::record(i);
    mem_write32(c + ch::kPrevFloorContact, mem_read32(c + ch::kFloorContact));
    mem_write32(c + ch::kPrevWallContact, mem_read32(c + ch::kWallContact));
    mem_write32(c + ch::kFloorContact, 0);
    mem_write32(c + ch::kWallContact, 0);
    if (!selected(c)) continue;
    mem_write32(list + hit_candidate::kBytes * n + hit_candidate::kRecord, c);
    mem_write16(list + hit_candidate::kBytes * n + hit_candidate::kRoom, mem_read16(c + ch::kSceneNo));
    ++n;
  }

  for (uint32_t k = 0; k < n; ++k) {
    const GuestAddr entry = list + hit_candidate::kBytes * k;
    const int16_t room = static_cast<int16_t>(mem_read16(entry + hit_candidate::kRoom));
    call_game_args(ctx, game::ssCollisionCheck, mem_read32(entry + hit_candidate::kRecord), static_cast<int32_t>(room),
                   list, n);
  }

  call_game(ctx, game::ssHitCheckAttackList);
  call_game(ctx, game::ssHitClearAttackRequest);
}

// a0 = character C, a1 = room bank R, a2 = the HitCandidate list, a3 = its count.
void ssCollisionCheck(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const int32_t room = static_cast<int16_t>(ctx->r32(kA1));
  const GuestAddr list = ctx->a2();
  const uint32_t n = ctx->a3();
  if (!game_record_present(c, ch::kBytes)) return;  // no character to collide
  const int32_t own = static_cast<int16_t>(mem_read16(c + ch::kShapeBank));
  if (!valid_bank(room) || !valid_bank(own)) {
    static LogOnce logged;
    if (logged.first())
      log_printf("ssCollisionCheck: character at %08X: bank %d or room %d outside the bank table", c, own, room);
    return;
  }
  const GuestAddr sh = bank_hit_data(room), sp = bank_parts(room);
  const GuestAddr oh = bank_hit_data(own), op = bank_parts(own);
  if (!game_record_present(sh, hit_data::kSceneBytes) || oh == 0) {
    static LogOnce logged;
    if (logged.first())
      log_printf("ssCollisionCheck: character at %08X not collided: bank %d has no hit data", c, sh == 0 ? room : own);
    return;
  }

  call_game_args(ctx, game::ssTransColHitDataL2W, op, oh);
  copy_quad(ssHitNPos, c + ch::kPos);
  copy_quad(ssHitBPos, c + ch::kPrevPos);

  if (c == ch::record(0)) {
    // The list holds one entry a character at most; a larger count from the caller reads no
    // entry past it.
    // bound: a fixed table's size (the 35 entries of the HitCandidate list, one a character)
    for (uint32_t k = 0; k < n && k < ch::kCount; ++k) {
      const GuestAddr other = mem_read32(list + hit_candidate::kBytes * k + hit_candidate::kRecord);
      if (other != c) call_game_args(ctx, game::ssColCheckChar_Chara, c, other, oh);
    }
  }

  Frame frame(ctx, 96);
  const GuestAddr move = frame.at(0), horizontal = frame.at(16), vertical = frame.at(32), commit = frame.at(48),
                  delta = frame.at(64), yaw = frame.at(80), pitch = frame.at(84);

  Vec m = sub_xyz(load_vec(ssHitNPos), load_vec(ssHitBPos));
  const GuestAddr floor = mem_read32(c + ch::kPrevFloorContact);
  if (mem_read32(c + ch::kBrain) != 0 && floor != 0 && (mem_read32(floor + hit_object::kFlags) & hit_object::kFlagFloorForm) != 0)
    m = scale_xyz(m, kSlowing);
  store_vec(move, m);
  call_game_args(ctx, game::ssSplitVectorHandV, horizontal, vertical, move);

  if (gSceneL2WStatus.get(static_cast<uint32_t>(room)) == 0) {
    gSceneL2WStatus.set(static_cast<uint32_t>(room), 1);
    for (uint32_t k = 0; k < space_cells::kCells; ++k) mem_write8(sh + hit_data::kDynamicCellCount + k, 0);
    call_game_args(ctx, game::ssTransHitDataL2W, sp, sh, hit_object::kKindMoving);
    call_game_args(ctx, game::ssDivideHitDataToSpaceCell, sp, sh);
  }

  // Horizontal pass.
  store_vec(ssHitNPos, add_xyz(load_vec(horizontal), load_vec(ssHitBPos)));
  mem_write32(yaw, 0xFFFFFFFFu);
  mem_write32(pitch, 0);
  const uint32_t wall = hit_check(ctx, c, sh, oh, sp, yaw, pitch, mem_read32(c + ch::kPrevWallContact));
  mem_write32(c + ch::kWallContact, wall);
  if (wall != 0 && mem_read8(c + ch::kSlotNo) == 0) {
    call_game_args(ctx, game::ssAI_IsHaiHaiPlaying, c);
    if (ctx->v0() != 0) {
      copy_quad(ssHitBPos, c + ch::kPrevPos);
      copy_quad(ssHitNPos, c + ch::kPrevPos);
      mem_write32(c + ch::kFacing, mem_read32(c + ch::kPrevFacing));
    }
  }
  const Vec done = sub_xyz(load_vec(ssHitNPos), load_vec(ssHitBPos));
  if (square_sum(done) != 0.0f) {
    store_vec(ssHitBPos, add_xyz(done, load_vec(ssHitBPos)));
    store_vec(commit, done);
    call_game_args(ctx, game::ssMoveAllHitObjCoordinate, oh, commit);
  }

  // Gravity and the vertical pass (the yaw the horizontal pass chose is kept).
  Vec v = load_vec(vertical);
  v.y = fsub(v.y, fmul(kGravityUnit, static_cast<float>(mem_read8(c + ch::kFallStep))));
  store_vec(vertical, v);
  store_vec(ssHitNPos, add_xyz(v, load_vec(ssHitBPos)));
  mem_write32(pitch, 0xFFFFFFFFu);
  const uint32_t ground = hit_check(ctx, c, sh, oh, sp, yaw, pitch, mem_read32(c + ch::kPrevFloorContact));

  if (ground != 0) {
    mem_write8(c + ch::kAirFrames, 0);
    mem_write8(c + ch::kFallStep, kStandingFallStep);
    mem_write32(c + ch::kFloorContact, ground);
  } else {
    const uint32_t air = (mem_read8(c + ch::kAirFrames) + 1u) & 0xFFu;
    mem_write8(c + ch::kAirFrames, static_cast<uint8_t>(air == 255 ? kAirFramesCap : air));
    const uint32_t step = 2 * (air + 1) + 1;
    mem_write8(c + ch::kFallStep, static_cast<uint8_t>(step > 255 ? 255 : step));
  }

  const Vec d = sub_xyz(load_vec(ssHitNPos), load_vec(c + ch::kPos));
  if (square_sum(d) > kFinalMoveMin) {
    copy_quad(c + ch::kPos, ssHitNPos);
    store_vec(delta, d);
    call_game_args(ctx, game::asCharacterPositioningOnlyDeltaPos, static_cast<int32_t>(static_cast<int16_t>(mem_read16(c + ch::kShapeBank))),
                   delta);
  }
}

}  // namespace gm3::game
