// The frame's attack requests: queued by attack motions, arrows and scene scripts, checked
// once in the hit pass (a character's attack against the scene and its targets, a scene
// bank's attack against the scene and one character) and emptied right after.
#include "game/ai_framework/ai_data.h"
#include "game/attack_hits/attack_steps.h"
#include "game/file_loading/bank_info.h"

namespace gm3::game {

namespace {

using namespace attack;
namespace rq = attack_request;
namespace atk = atk_hit_data;
namespace ch = character;

constexpr uint32_t kAiSlots = 9;

// Each kind of faulty request is logged once.
enum Fault { kBadAttacker, kBadBank, kNoHitData, kBadTarget, kBadSceneTarget, kBadVolume, kFaults };
LogOnce g_said[kFaults];
LogOnceGroup::Member g_said_member{g_reports, g_said, kFaults};

bool bank_in_table(int32_t bank) {
  if (valid_bank(bank)) return true;
  log_once(g_said[kBadBank], "attack request names bank %d, outside the bank table; passed over", bank);
  return false;
}

// The ModelPart records and the hit data of a bank; false (logged) when the bank lies outside
// the table or has no hit data.
bool bank_data(int32_t bank, GuestAddr* parts, GuestAddr* hit) {
  if (!bank_in_table(bank)) return false;
  *hit = bank_hit_data(bank);
  // A part table outside the game's memory is none, as a missing one.
  if (*hit == 0 || !model_parts::header_present(pModelPartsHeader.get(static_cast<uint32_t>(bank)))) {
    log_once(g_said[kNoHitData], "attack request names bank %d, which has no hit data; passed over", bank);
    return false;
  }
  *parts = bank_parts(bank);
  return true;
}

bool loaded(int32_t bank) { return static_cast<int32_t>(mem_read32(bank_info_row(bank) + kBankState)) == 1; }

// The character record of a request's character index; 0 (logged) outside the table.
GuestAddr character_of(int32_t n, Fault f, const char* what) {
  if (!ch::valid(n)) {
    log_once(g_said[f], "%s %d, outside the character table; passed over", what, n);
    return 0;
  }
  return ch::record(static_cast<uint32_t>(n));
}

// A target that can be struck: shown and not passed by.
bool attackable(GuestAddr c) {
  const uint32_t flags = mem_read32(c + ch::kCharFlags);
  return (flags & kCharNotAttackable) == 0 && (flags & ch::kDrawn) != 0;
}

// The sweep of an attack: from the part's second position to its position.
void set_sweep(GuestAddr part) {
  copy_quad(ssHitNPos, part + model_part::kWorldPos);
  copy_quad(ssHitBPos, part + model_part::kPrevWorldPos);
}

// The scene bank a request names as well (flag bit 0, bank not -1), loaded: its moving damage
// polygons to the world and the attack box tested against them.
void test_scene(Ctx* ctx, GuestAddr request, GuestAddr volume, GuestAddr attacker_hit) {
  if ((mem_read8(request + rq::kFlags) & rq::kFlagScene) == 0) return;
  const int32_t bank = s16_at(request + rq::kSceneBank);
  if (bank == -1) return;
  GuestAddr parts = 0, hit = 0;
  if (!bank_in_table(bank) || !loaded(bank) || !bank_data(bank, &parts, &hit)) return;
  call_game_args(ctx, game::ssTransScnDmgHitDataL2W, parts, hit, hit_object::kKindMoving);
  call_game_args(ctx, game::ssHitCheckAttackToScn, volume, hit, attacker_hit, request);
}

// A target character's damage boxes to the world, its whole-body box, and its hit data.
GuestAddr prepare_target(Ctx* ctx, GuestAddr c) {
  GuestAddr parts = 0, hit = 0;
  if (!bank_data(s16_at(c + ch::kShapeBank), &parts, &hit)) return 0;
  call_game_args(ctx, game::ssTransDmgHitDataL2W, parts, hit);
  call_game_args(ctx, game::ssHitMakeDamageOBB, hit);
  return hit;
}

}  // namespace

constinit LogOnceGroup attack::g_reports;

void attack::reset_reports_for_tests() { g_reports.reset(); }

// a0 = attacker, a1 = attack, a2 = kind, a3 = damage rate, t0 = target, t1 = flags, t2 =
// motion, t3 = scene bank: one request appended; dropped when 255 are queued.
void ssHitAddAttackRequest(Ctx* ctx) {
  const uint32_t n = mem_read8(ssHitAtList + kAttackListCount);
  if (n >= kAttackListCapacity) return;
  const GuestAddr r = ssHitAtList + rq::kBytes * n;
  mem_write16(r + rq::kDamageRate, static_cast<uint16_t>(ctx->a3()));
  mem_write16(r + rq::kAttacker, static_cast<uint16_t>(ctx->a0()));
  mem_write16(r + rq::kAttack, static_cast<uint16_t>(ctx->a1()));
  mem_write16(r + rq::kTarget, static_cast<uint16_t>(ctx->t0()));
  mem_write16(r + rq::kMotion, static_cast<uint16_t>(ctx->t2()));
  mem_write16(r + rq::kSceneBank, static_cast<uint16_t>(ctx->t3()));
  mem_write8(r + rq::kKind, static_cast<uint8_t>(ctx->a2()));
  mem_write8(r + rq::kFlags, static_cast<uint8_t>(ctx->t1()));
  mem_write8(ssHitAtList + kAttackListCount, static_cast<uint8_t>(n + 1));
}

void ssHitClearAttackRequest(Ctx*) { mem_write8(ssHitAtList + kAttackListCount, 0); }

// Every request queued before the check starts, in the order queued.
void ssHitCheckAttackList(Ctx* ctx) {
  const uint32_t n = mem_read8(ssHitAtList + kAttackListCount);
  // bound: a byte count (the attack queue's u8 request count)
  for (uint32_t i = 0; i < n; ++i) {
    const GuestAddr r = ssHitAtList + rq::kBytes * i;
    if (mem_read8(r + rq::kKind) == 0) {
      call_game_args(ctx, game::ssHitCheckCharacterAttack, r);
    } else {
      const int32_t target = s16_at(r + rq::kTarget);
      if (target != -1) call_game_args(ctx, game::ssHitCheckSceneAttack, r, target);
    }
  }
}

// a0 = request of kind 0: the attacker's attack volume with the request's id, swept along its
// part's movement, against the scene bank named as well and then each target of its list.
void ssHitCheckCharacterAttack(Ctx* ctx) {
  const GuestAddr r = ctx->a0();
  if (!game_record_present(r, rq::kBytes)) return;  // no request: nothing to check
  const int32_t attacker = s16_at(r + rq::kAttacker);
  const GuestAddr a = character_of(attacker, kBadAttacker, "attack request names attacker");
  if (a == 0 || (mem_read32(a + ch::kCharFlags) & ch::kDrawn) == 0) return;
  GuestAddr parts = 0, hit = 0;
  if (!bank_data(s16_at(a + ch::kShapeBank), &parts, &hit)) return;

  call_game_args(ctx, game::ssTransAtkHitDataL2W, parts, hit, mem_read16(r + rq::kAttack));
  const GuestAddr volume = ctx->v0();
  if (volume == 0) return;
  set_sweep(part_of(parts, s16_at(volume + atk::kPart)));
  call_game_args(ctx, game::ssHitMakeAttackOBB, volume, 1);

  test_scene(ctx, r, volume, hit);

  const int8_t list = s8_at(charaAttr.addr() + kCharaAttrBytes * static_cast<uint32_t>(attacker));
  GuestAddr targets = 0;
  uint32_t count = 0;
  if (list == 1) {
    targets = ssAtkCharaList1.addr();
    count = 1;
  } else if (list == 0) {
    targets = ssAtkCharaList2.addr();
    count = kAiSlots;
  }
  for (uint32_t k = 0; k < count; ++k) {
    const int32_t t = s16_at(targets + 2 * k);
    const GuestAddr c = character_of(t, kBadTarget, "attack target list names character");
    if (c == 0 || !attackable(c)) continue;
    const GuestAddr target_hit = prepare_target(ctx, c);
    if (target_hit == 0) continue;
    mem_write16(r + rq::kTarget, static_cast<uint16_t>(t));
    call_game_args(ctx, game::ssHitCheckAttack, volume, target_hit, r, hit, 0);
  }
}

// a0 = request of a scene bank's attack, a1 = its target (read again from the request): the
// bank's attack volume against the scene bank named as well, then the one target character.
void ssHitCheckSceneAttack(Ctx* ctx) {
  const GuestAddr r = ctx->a0();
  if (!game_record_present(r, rq::kBytes)) return;  // no request: nothing to check
  GuestAddr parts = 0, hit = 0;
  if (!bank_data(mem_read16(r + rq::kAttack), &parts, &hit)) return;
  const int32_t k = s16_at(r + rq::kAttacker);
  if (!(k < static_cast<int32_t>(mem_read32(hit + hit_data::kSceneAttackCount)))) return;
  const GuestAddr list = mem_read32(hit + hit_data::kSceneAttackVolumes);
  const GuestAddr volume = k < 0 || list == 0 ? 0 : mem_read32(list + 4 * static_cast<uint32_t>(k));
  const GuestAddr part = volume == 0 ? 0 : listed_part(parts, s16_at(volume + atk::kPart));
  if (part == 0) {
    log_once(g_said[kBadVolume],
             "scene attack request names attack volume %d, which its bank does not hold; passed over", k);
    return;
  }
  if (part_switched_off(part)) return;
  call_game_args(ctx, game::ssTransScnAtkHitDataL2W, parts, volume);
  set_sweep(part);
  call_game_args(ctx, game::ssHitMakeAttackOBB, volume, 0);

  test_scene(ctx, r, volume, 0);

  const GuestAddr c = character_of(s16_at(r + rq::kTarget), kBadSceneTarget, "scene attack request names target");
  if (c == 0 || !attackable(c)) return;
  const GuestAddr target_hit = prepare_target(ctx, c);
  if (target_hit == 0) return;
  mem_write16(r + rq::kAttacker, 0xFFFF);
  call_game_args(ctx, game::ssHitCheckAttack, volume, target_hit, r, 0, hit);
}

}  // namespace gm3::game
