// The frame's hit records: what each attack volume struck, which damage boxes of a character
// were struck and by whom, which scene polygons were struck and where, and the wear of struck
// polygons; and the lookup of an attack's model part by attack id.
//
// A list holds at most one record per volume or polygon of the bank it keys on, so it never
// needs more room than that bank has volumes or polygons: an append past that many is refused.
#include "game/attack_hits/attack_steps.h"
#include "game/file_loading/bank_info.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using namespace attack;
namespace rq = attack_request;
namespace hd = hit_data;
namespace ho = hit_object;
namespace atk = atk_hit_data;
namespace ai = atk_hit_info;
namespace di = dmg_hit_info;
namespace si = scn_hit_info;

constexpr int8_t kNeverWorn = 100;

// A record of a hit record list compared in a search, ns of the optimised build, measured;
// taken from the frame's work share for the whole list before it is searched.
constexpr uint64_t kFindStepUnits = 3;
// An attack volume looked at by the search for an attack id (its record and id), measured
// with the volumes scattered over memory (bench/hit_walks_bench.cpp).
constexpr uint64_t kVolumeSearchUnits = 55;
// find's answers besides an index.
constexpr int32_t kNotFound = -1, kCut = -2;

// One record list of a hit data header: its count word, its array, the record size, the word
// that keys a record and the most records it can hold.
struct InfoList {
  GuestAddr count_at = 0, array = 0;
  uint32_t bytes = 0, key = 0;
  int32_t room = 0;

  // The index of the record whose key is `of`, kNotFound, or kCut when the frame's share of
  // work cannot give the search (then nothing is to be recorded).
  int32_t find(GuestAddr of) const {
    const int32_t n = used();
    if (!work_take(static_cast<uint64_t>(n), kFindStepUnits, "ssHit_information")) return kCut;
    for (int32_t i = 0; i < n; ++i)
      if (mem_read32(at(i) + key) == of) return i;
    return kNotFound;
  }
  // A new record keyed by `of`, or 0 (logged) when the list is full or has no array (a list
  // whose header or next record is no record has none).
  GuestAddr append(GuestAddr of) const {
    const int32_t n = static_cast<int32_t>(mem_read32(count_at));
    if (array == 0 || n < 0 || n >= room || !game_record_present(count_at) || !game_record_present(at(n), bytes)) {
      static GroupLogOnce logged{g_reports};
      if (logged.first())
        log_printf("hit record list at %08X (count %d, room for %d) is full or has no array; a hit is not recorded", count_at, n, room);
      return 0;
    }
    mem_write32(count_at, static_cast<uint32_t>(n + 1));
    const GuestAddr r = at(n);
    mem_write32(r + key, of);
    return r;
  }
  GuestAddr at(int32_t i) const { return array + bytes * static_cast<uint32_t>(i); }

 private:
  // A list whose records would run past the game's memory holds none.
  int32_t used() const {
    const int32_t n = static_cast<int32_t>(mem_read32(count_at));
    const int32_t k = array == 0 || n < 0 ? 0 : n < room ? n : room;
    const uint64_t extent = static_cast<uint64_t>(bytes) * static_cast<uint32_t>(k);
    return k == 0 || (extent <= 0xFFFFFFFFu && game_record_present(array, static_cast<uint32_t>(extent))) ? k : 0;
  }
};

int32_t count_of(GuestAddr at) { return static_cast<int32_t>(mem_read32(at)); }

// The AtkHitInfo list of a character bank's CharHitData or of a scene bank's ScnHitData.
InfoList char_attacks(GuestAddr hit) {
  return {hit + hd::kCharHitInfoCount0, mem_read32(hit + hd::kCharHitInfoTable0), ai::kBytes, ai::kVolume,
          static_cast<int32_t>(mem_read8(hit + hd::kAttackCount))};
}
InfoList scene_attacks(GuestAddr hit) {
  return {hit + hd::kSceneHitInfoCount0, mem_read32(hit + hd::kSceneHitInfoTable0), ai::kBytes, ai::kVolume,
          count_of(hit + hd::kSceneAttackCount)};
}

}  // namespace

// a0 = request, a1 = attack volume, a2 = the DmgHitData struck, a3 = the struck character's
// CharHitData, t0 = the attacking character's CharHitData or 0, t1 = the attacking scene's
// ScnHitData: the attacker's record (the first target stays) and the struck box's record (the
// first attacker stays).
void ssHit_information(Ctx* ctx) {
  const GuestAddr r = ctx->a0(), volume = ctx->a1(), box = ctx->a2(), struck = ctx->a3();
  const GuestAddr attacker_hit = ctx->t0(), attacker_scene = ctx->t1();
  const uint16_t target = mem_read16(r + rq::kTarget);

  const InfoList attacks = attacker_hit != 0 ? char_attacks(attacker_hit) : scene_attacks(attacker_scene);
  const int32_t found = attacks.find(volume);
  if (found == kCut) return;
  if (found >= 0) {
    const GuestAddr a = attacks.at(found);
    if (static_cast<int16_t>(mem_read16(a + ai::kTarget)) == -1) {
      mem_write16(a + ai::kTarget, target);
      mem_write32(a + ai::kStruck, box);
    }
  } else if (const GuestAddr a = attacks.append(volume); a != 0) {
    mem_write8(a + ai::kFromScene, 0);
    mem_write32(a + ai::kMaterials, 0);
    mem_write16(a + ai::kTarget, target);
    mem_write32(a + ai::kStruck, box);
  }

  const InfoList boxes{struck + hd::kCharHitInfoCount1, mem_read32(struck + hd::kCharHitInfoTable1), di::kBytes, di::kVolume,
                       static_cast<int32_t>(mem_read8(struck + hd::kDamageCount))};
  if (boxes.find(box) != kNotFound) return;
  if (const GuestAddr d = boxes.append(box); d != 0) {
    mem_write8(d + di::kKind, mem_read8(r + rq::kKind));
    mem_write16(d + di::kMotion, mem_read16(r + rq::kMotion));
    mem_write16(d + di::kAttacker, mem_read16(r + rq::kAttacker));
    mem_write8(d + di::kAttack, mem_read8(r + rq::kAttack));
  }
}

// a0 = request, a1 = attack volume, a2 = the HitPolygon struck, a3 = the struck scene's
// ScnHitData, t0 = the attacking character's CharHitData or 0 for a scene bank's attack, t1 =
// the hit point: the polygon's record (the first hit stays), its wear, and unless that broke
// it the attacker's record (the materials struck gather in it).
void ssHit_informationScn(Ctx* ctx) {
  const GuestAddr r = ctx->a0(), volume = ctx->a1(), p = ctx->a2(), struck = ctx->a3();
  const GuestAddr attacker_hit = ctx->t0(), point = ctx->t1();
  if (!game_record_present(p, ho::kDurability + 1)) return;  // no polygon struck, nothing to record

  const InfoList polygons{struck + hd::kSceneHitInfoCount1, mem_read32(struck + hd::kSceneHitInfoTable1), si::kBytes,
                          si::kPolygon, count_of(struck + hd::kDmgObjectCount)};
  const int32_t listed = polygons.find(p);
  if (listed == kCut) return;
  if (listed == kNotFound) {
    if (const GuestAddr s = polygons.append(p); s != 0) {
      copy_quad(s + si::kPoint, point);
      mem_write8(s + si::kKind, mem_read8(r + rq::kKind));
      mem_write16(s + si::kMotion, mem_read16(r + rq::kMotion));
      mem_write16(s + si::kAttacker, mem_read16(r + rq::kAttacker));
      mem_write16(s + si::kAttack, mem_read16(r + rq::kAttack));
    }
  }

  const int8_t durability = s8_at(p + ho::kDurability);
  if (durability != kNeverWorn) {
    const int32_t wear = static_cast<int32_t>(s8_at(volume + atk::kPower)) * static_cast<int32_t>(mem_read16(r + rq::kDamageRate));
    const int8_t loss = static_cast<int8_t>(static_cast<uint8_t>(wear / 1000));
    const uint8_t left = static_cast<uint8_t>(durability - loss);
    if ((left & 0x80) != 0) {
      mem_write8(p + ho::kDurability, 0);
      return;
    }
    mem_write8(p + ho::kDurability, left);
  }

  InfoList attacks;
  if (attacker_hit != 0) {
    attacks = char_attacks(attacker_hit);
  } else {
    const int32_t bank = mem_read16(r + rq::kAttack);
    const GuestAddr scene = valid_bank(bank) ? bank_hit_data(bank) : 0;
    if (scene == 0) return;  // the check that queued this hit has found the bank's hit data
    attacks = scene_attacks(scene);
  }
  const uint32_t material = 1u << (mem_read8(p + ho::kMaterial) & 31u);
  const int32_t found = attacks.find(volume);
  if (found == kCut) return;
  if (found >= 0) {
    const GuestAddr a = attacks.at(found);
    mem_write32(a + ai::kMaterials, mem_read32(a + ai::kMaterials) | material);
  } else if (const GuestAddr a = attacks.append(volume); a != 0) {
    mem_write8(a + ai::kFromScene, 1);
    mem_write32(a + ai::kMaterials, material);
    mem_write16(a + ai::kTarget, attacker_hit == 0 ? mem_read16(r + rq::kSceneBank) : 0xFFFF);
    mem_write32(a + ai::kStruck, p);
    copy_quad(a + ai::kPoint, point);
  }
}

// a0 = bank, a1 = attack id: v0 = the model part of the bank's first attack volume with that
// id, -1 when the bank is no character bank or none has it.
void ssHit_GetMaxIDFromAtkID(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0), id = ctx->s32(kA1);
  ctx->set_v0(0xFFFFFFFFu);
  if (!valid_bank(bank) || static_cast<int32_t>(mem_read32(bank_info_row(bank) + kBankKind)) != kBankKindShape) return;
  const GuestAddr hit = bank_hit_data(bank);
  const GuestAddr list = hit == 0 ? 0 : mem_read32(hit + hd::kAttackVolumes);
  if (list == 0) return;
  // The list as far as it lies in the game's memory; a volume there that names no record of it
  // is passed over as a 0 one.
  const uint32_t n = static_cast<uint32_t>(game_records_present(list, 4, mem_read8(hit + hd::kAttackCount)));
  // The volumes looked at take their cost from the frame's work share; a share spent finds none.
  for (uint32_t i = 0; i < n; ++i) {
    // At most 255 volumes (an 8-bit count) of 2 accesses (the list's word, the volume's id) and
    // 55 units: 510 accesses and 14,025 units a call, below every judge's floor (8,192 accesses
    // a stretch, 32,768 a call; 4,000,000 units a call).
    if (!work_take(kVolumeSearchUnits, "ssHit_GetMaxIDFromAtkID")) return;
    const GuestAddr v = mem_read32(list + 4 * i);
    if (game_record_present(v, atk::kId + 1) && s8_at(v + atk::kId) == id) {
      ctx->set_v0(static_cast<uint32_t>(static_cast<int32_t>(s16_at(v + atk::kPart))));
      return;
    }
  }
}

}  // namespace gm3::game
