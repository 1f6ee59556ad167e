// The steps the attack-hit code shares: the collision code's vector steps and lookups, the
// bounds every walk over bank data keeps, and the messages about faulty bank data (each one
// logged once per bank). Used inside game/attack_hits/ only.
#pragma once

#include <array>
#include <cstdint>

#include "game/attack_hits/attack_hits.h"
#include "game/collision/collision_steps.h"
#include "runtime/core/log.h"

namespace gm3::game::attack {

using namespace collision;

// The messages about faulty bank data and requests the attack-hit code says once, in one group:
// reset_reports_for_tests() lets them all be said again.
extern LogOnceGroup g_reports;

// A message that is logged the first time it concerns a bank (a bank given by the address of
// its first model part; parts of no known bank share one slot).
class OncePerBank {
 public:
  explicit OncePerBank(LogOnceGroup& group) : member_(group, logged_.data(), logged_.size()) {}
  bool first_for_parts(GuestAddr parts) { return first_for_bank(bank_of_parts(parts)); }
  bool first_for_bank(int32_t bank) {
    return logged_[valid_bank(bank) ? static_cast<uint32_t>(bank) : kBankCount].first();
  }

 private:
  static int32_t bank_of_parts(GuestAddr parts) {
    for (uint32_t b = 0; b < kBankCount; ++b)
      if (pModelPartsHeader.get(b) + model_parts::kFirstRecord == parts) return static_cast<int32_t>(b);
    return -1;
  }
  std::array<LogOnce, kBankCount + 1> logged_{};
  LogOnceGroup::Member member_;
};

// The model part `index` of the table whose first part is at `parts`; 0 when the index lies
// outside the table's part count, or the table or the part names no record of the game's
// memory (a part in the hardware's registers would make every read of its matrices a
// register read).
inline GuestAddr listed_part(GuestAddr parts, int16_t index) {
  const GuestAddr table = parts - model_parts::kFirstRecord;
  if (!model_parts::header_present(table)) return 0;
  const uint32_t count = mem_read16(table + model_parts::kPartCount);
  if (index < 0 || static_cast<uint32_t>(index) >= count) return 0;
  return present_part(part_of(parts, index));
}

// The part index of an attack volume, a damage box and a hit polygon.
inline int16_t s16_at(GuestAddr a) { return static_cast<int16_t>(mem_read16(a)); }
inline int8_t s8_at(GuestAddr a) { return static_cast<int8_t>(mem_read8(a)); }

// For tests: every message of the attack-hit code said once is said again.
void reset_reports_for_tests();

}  // namespace gm3::game::attack
