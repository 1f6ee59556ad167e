// Object and character lighting: the light slots of each lit model part's LightWork, filled
// from the bank's fixed lights, the nearest lights of a candidate list and the omni lights
// that scripts switch on, then turned into light matrices by gaSetLight.
//
// Scene objects are rebuilt from nothing every call. Characters are lit by the room they stand
// in: their directional slots move from their previous values towards the room's direct lights
// over the frames of a room change or a scripted change, and in some rooms the player has a
// light mode of its own in which two designated room lights take the first point slots.
#include <array>
#include <type_traits>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/lighting_draw_order/lighting_draw_order.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/main/life_cycle.h"
#include "game/main/main_loop.h"
#include "game/model_hierarchy/mirror.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "game/utilities/utilities.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using fsteps::fadd;
using fsteps::fdiv;
using fsteps::fsub;
using fsteps::Vec;

constexpr uint32_t kScratchAlign = 64;
constexpr float kPlayerRangeExtra = 300.0f;

LogOnce said_part;
LogOnce said_address;
LogOnce said_list;
LogOnce said_alloc;
LogOnce said_omni;
LogOnce said_pairs;

// Costs taken from the frame's work share, in ns of the optimised build, measured
// (bench/light_walks_bench.cpp): a step over one entry of a pair list; a lit scene part (its
// clear, slots, omni lights and light set-up) and a lit character part (its blends, omni lights,
// view and light set-up); and each candidate of a part's nearest-light search (the candidate
// arrays filled and the search's measure over it).
constexpr uint64_t kPairStepUnits = 8;
constexpr uint64_t kScenePartUnits = 900;
constexpr uint64_t kCharPartUnits = 1100;
constexpr uint64_t kCandidateUnits = 190;

// A pointer of the bank data that leads to `bytes` bytes in the game's memory (not the kernel's).
bool in_ram(GuestAddr a, uint64_t bytes) { return game_record_present(a, bytes); }
bool bank_in_table(int32_t b) { return b >= 0 && b < static_cast<int32_t>(kBankCount); }
int16_t s16_at(GuestAddr a) { return static_cast<int16_t>(mem_read16(a)); }

// The part records of one bank.
struct Parts {
  GuestAddr table;
  int32_t count;
};
Parts parts_of(int32_t bank) {
  const GuestAddr table = pModelPartsHeader.get(static_cast<uint32_t>(bank));
  return {table, in_ram(table, model_parts::kFirstRecord) ? mem_read16(table + model_parts::kPartCount) : 0};
}
// Part n's record, 0 for a number outside the table.
GuestAddr part_at(const Parts& p, int32_t n) {
  // A record that would leave the game's memory is none, as one past the count.
  if (n >= 0 && n < p.count) {
    if (const GuestAddr r = model_parts::record_present(p.table, static_cast<uint32_t>(n)); r != 0) return r;
  }
  log_once(said_part, "lighting: a light names a part outside its bank's part table; its slot stays empty");
  return 0;
}
bool switched_off(GuestAddr rec) { return (mem_read32(rec + model_part::kFlags) & model_part::kOffBit) != 0; }

GuestAddr light_data_of(int32_t bank) { return mem_read32(All_table_TBL.get(static_cast<uint32_t>(bank)) + kBankLightData); }

// ---- LightWork slots ------------------------------------------------------------------------

GuestAddr dir_vector(GuestAddr w, uint32_t i) { return w + light_work::kDirVector + 16 * i; }
GuestAddr dir_colour(GuestAddr w, uint32_t i) { return w + light_work::kDirColour + 16 * i; }
GuestAddr point_position(GuestAddr w, uint32_t i) { return w + light_work::kPointPosition + 16 * i; }
GuestAddr point_colour(GuestAddr w, uint32_t i) { return w + light_work::kPointColour + 16 * i; }

void empty_point(GuestAddr w, uint32_t i) {
  util::store_vec(point_position(w, i), {0.0f, 0.0f, 0.0f, 1.0f});
  util::store_vec(point_colour(w, i), {0.0f, 0.0f, 0.0f, 0.0f});
}
void clear_work(GuestAddr w) {
  for (uint32_t i = 0; i < light_work::kSlots; ++i) {
    util::store_vec(dir_vector(w, i), {0.0f, 0.0f, 0.0f, 0.0f});
    util::store_vec(dir_colour(w, i), {0.0f, 0.0f, 0.0f, 0.0f});
    empty_point(w, i);
  }
}
void point_from(GuestAddr w, uint32_t i, GuestAddr position, GuestAddr colour) {
  util::copy_quad(point_position(w, i), position);
  util::copy_quad(point_colour(w, i), colour);
}
void point_from_part(GuestAddr w, uint32_t i, GuestAddr rec) {
  point_from(w, i, rec + model_part::kLightVector, rec + model_part::kExtraVector);
}

// The LightWork of a paired part; 0 when the part or its record is unusable.
GuestAddr work_of(const Parts& parts, int32_t part) {
  const GuestAddr rec = part_at(parts, part);
  if (rec == 0) return 0;
  const GuestAddr w = mem_read32(rec + model_part::kDrawWord);
  if (game_record_present(w, light_work::kBytes)) return w;
  log_once(said_address, "lighting: light data points outside memory; left out");
  return 0;
}

// The set of a pair; 0 for none (set -1) or a set outside memory.
GuestAddr set_of(GuestAddr sets, int16_t s) {
  if (s == -1) return 0;
  const GuestAddr t = sets + object_light_set::kBytes * static_cast<uint32_t>(static_cast<int32_t>(s));
  if (s >= 0 && in_ram(t, object_light_set::kBytes)) return t;
  log_once(said_address, "lighting: light data points outside memory; left out");
  return 0;
}

// The candidate count of a light list; -1 for a list that is unusable.
int32_t list_count(GuestAddr list) {
  if (!in_ram(list, light_list::kParts)) {
    log_once(said_address, "lighting: light data points outside memory; left out");
    return -1;
  }
  const int32_t c = s16_at(list + light_list::kCount);
  if (c < 0 || c > light_list::kMaxCount || !in_ram(list, light_list::kParts + 2 * static_cast<uint32_t>(c))) {
    log_once(said_list, "lighting: a light list holds more candidates than the search tells apart; no nearest lights");
    return -1;
  }
  return c;
}
// The candidates that a part of set t searches: its list's count, 0 for no set or no usable list
// (read quietly: the lighting itself says what is wrong with them).
uint32_t candidates_of(GuestAddr t) {
  if (t == 0) return 0;
  const GuestAddr list = mem_read32(t + object_light_set::kList);
  if (list == object_light_set::kNoList || !in_ram(list, light_list::kParts)) return 0;
  const int32_t c = s16_at(list + light_list::kCount);
  return c > 0 && c <= light_list::kMaxCount ? static_cast<uint32_t>(c) : 0;
}
int16_t list_part(GuestAddr list, uint32_t j) { return s16_at(list + light_list::kParts + 2 * j); }

// Walks the pairs of a pair list up to its -2, until a handler that answers answers false, or
// until the frame's work share is spent.
template <typename F>
void for_each_pair(GuestAddr pairs, const char* routine, F&& handle) {
  for (uint32_t k = 0;; ++k) {
    if (!work_take(kPairStepUnits, routine)) return;
    const GuestAddr e = pairs + obj_light_pair::kBytes * k;
    // The list runs to its end entry; one without it ends where the game's memory does.
    if (!in_ram(e, obj_light_pair::kBytes)) {
      log_once(said_pairs, "lighting: a pair list without its end; lit up to the end of memory");
      return;
    }
    const int16_t part = s16_at(e + obj_light_pair::kPart);
    if (part == obj_light_pair::kEnd) return;
    const int16_t set = s16_at(e + obj_light_pair::kSet);
    if constexpr (std::is_same_v<decltype(handle(part, set)), bool>) {
      if (!handle(part, set)) return;
    } else {
      handle(part, set);
    }
  }
}

// ---- The scratch arrays -----------------------------------------------------------------------

// The arrays' pointer variables and the search's result area, in the guest stack frame.
class Scratch {
 public:
  explicit Scratch(Ctx* ctx) : ctx_(ctx), frame_(ctx, 64) {
    for (uint32_t k = 0; k < 4; ++k) mem_write32(var(k), 0);
  }
  // Takes n entries of each array (and the player's search copy); false when one is missing.
  bool take(uint32_t n, bool search_copy) {
    taken_ = search_copy ? 4 : 3;
    static constexpr uint32_t kEntryBytes[4] = {4, 16, 16, 16};
    bool ok = true;
    for (uint32_t k = 0; k < taken_; ++k) {
      call_game_args(ctx_, _QelAlloc, kHeapJunc, n * kEntryBytes[k], kScratchAlign);
      mem_write32(var(k), ctx_->v0());
      ok = ok && game_record_present(ctx_->v0(), kEntryBytes[k], n);  // 0 or none: refused
    }
    if (!ok) log_once(said_alloc, "lighting: no heap room for the light lists; no nearest lights this call");
    return ok;
  }
  void give_back() {
    for (uint32_t k = 0; k < taken_; ++k) call_game_args(ctx_, _QelFree, kHeapJunc, var(k));
    taken_ = 0;
  }
  GuestAddr flags() const { return mem_read32(var(0)); }
  GuestAddr positions() const { return mem_read32(var(1)); }
  GuestAddr colours() const { return mem_read32(var(2)); }
  GuestAddr search_positions() const { return mem_read32(var(3)); }
  GuestAddr near() const { return frame_.at(32); }
  uint8_t result(uint32_t r) const { return mem_read8(near() + r); }
  // Whether the n bytes from a cover one of the arrays' pointer variables.
  bool holds_variables(GuestAddr a, uint32_t n) const {
    const GuestAddr vars = var(0);
    return a < vars + 16 && vars < a + n;
  }

 private:
  GuestAddr var(uint32_t k) const { return frame_.at(4 * k); }
  Ctx* ctx_;
  GuestStackFrame frame_;
  uint32_t taken_ = 0;
};

// Fills the arrays from the c parts of a list; a part outside the table counts as switched off.
// Writes each entry's part number to numbers[0 .. c-1].
void fill_candidates(const Scratch& s, const Parts& parts, GuestAddr list, uint32_t c, int16_t* numbers) {
  // Entry by entry, each entry's reads before its writes. The arrays' addresses are read once
  // unless the arrays cover the variables that hold them (then a write here may move them, and
  // they are read again for every entry).
  const GuestAddr flags0 = s.flags(), positions0 = s.positions(), colours0 = s.colours();
  const bool addresses_stay =
      !s.holds_variables(flags0, 4 * c) && !s.holds_variables(positions0, 16 * c) && !s.holds_variables(colours0, 16 * c);
  for (uint32_t j = 0; j < c; ++j) {
    numbers[j] = list_part(list, j);
    const GuestAddr rec = part_at(parts, numbers[j]);
    const GuestAddr flag = (addresses_stay ? flags0 : s.flags()) + 4 * j;
    const GuestAddr position = (addresses_stay ? positions0 : s.positions()) + 16 * j;
    const GuestAddr colour = (addresses_stay ? colours0 : s.colours()) + 16 * j;
    if (rec == 0) {
      mem_write32(flag, 1);
      util::store_vec(position, {0.0f, 0.0f, 0.0f, 1.0f});
      util::store_vec(colour, {0.0f, 0.0f, 0.0f, 0.0f});
      continue;
    }
    mem_write32(flag, mem_read32(rec + model_part::kFlags) & model_part::kOffBit);
    util::copy_quad(position, rec + model_part::kLightVector);
    util::copy_quad(colour, rec + model_part::kExtraVector);
  }
}

void search(Ctx* ctx, const Scratch& s, GuestAddr part_rec, GuestAddr candidates, uint32_t c) {
  call_game_args(ctx, gaSearchNearLight4, s.near(), part_rec + model_part::kWorldPos, 1, candidates, c);
}

// Result byte b names a candidate that is on.
bool usable(const Scratch& s, uint8_t b, uint32_t c) {
  return b != kNoNearLight && b < c && mem_read32(s.flags() + 4 * b) != 1;
}
void point_from_candidate(GuestAddr w, uint32_t i, const Scratch& s, uint32_t b) {
  point_from(w, i, s.positions() + 16 * b, s.colours() + 16 * b);
}

// Point slot i takes the candidate of result byte b when it is on, else it is emptied.
bool take_or_empty(GuestAddr w, uint32_t i, const Scratch& s, uint8_t b, uint32_t c) {
  if (!usable(s, b, c)) {
    empty_point(w, i);
    return false;
  }
  point_from_candidate(w, i, s, b);
  return true;
}

// Omni entry i of a table: a drawn bank's part takes point slot i; an entry whose bank is not
// drawn is emptied.
void apply_omni(GuestAddr entry, GuestAddr w, uint32_t i) {
  const int32_t bank = s16_at(entry + omni_entry::kBank);
  if (bank != -1 && bank_in_table(bank) &&
      static_cast<int32_t>(mem_read32(bank_info_row(bank) + kBankDrawn)) == 1) {
    const GuestAddr rec = part_at(parts_of(bank), s16_at(entry + omni_entry::kPart));
    if (rec != 0) point_from_part(w, i, rec);
    return;
  }
  if (bank != -1 && !bank_in_table(bank))
    log_once(said_omni, "lighting: an omni light names a bank past the bank table; emptied");
  mem_write16(entry + omni_entry::kBank, 0xFFFF);
  mem_write16(entry + omni_entry::kPart, 0xFFFF);
}

// ---- Character blends -------------------------------------------------------------------------

Vec lerp_by(const Vec& v, const Vec& t, float d) {
  return {fadd(v.x, fdiv(fsub(t.x, v.x), d)), fadd(v.y, fdiv(fsub(t.y, v.y), d)), fadd(v.z, fdiv(fsub(t.z, v.z), d)),
          fadd(v.w, fdiv(fsub(t.w, v.w), d))};
}

// Moves the quadword at slot towards target (0 = the zero vector): by 1/divisor of the way,
// or onto it when divisor is 0.
void blend(GuestAddr slot, GuestAddr target, float divisor) {
  if (divisor == 0.0f) {
    if (target != 0) {
      util::copy_quad(slot, target);
    } else {
      util::store_vec(slot, {0.0f, 0.0f, 0.0f, 0.0f});
    }
    return;
  }
  const Vec t = target != 0 ? util::load_vec(target) : Vec{0.0f, 0.0f, 0.0f, 0.0f};
  util::store_vec(slot, lerp_by(util::load_vec(slot), t, divisor));
}

}  // namespace

void reset_lighting_reports_for_tests() {
  for (LogOnce* said : {&said_part, &said_address, &said_list, &said_alloc, &said_omni, &said_pairs}) said->reset();
}

// a0 = bank: every paired part of the bank gets its fixed lights, its nearest lights and the
// scene-wide omni lights, and its light matrices.
void SceneLightSet(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (!bank_in_table(bank)) return;
  const GuestAddr data = light_data_of(bank);
  if (!in_ram(data, bank_light_data::kRoomLights)) {
    log_once(said_address, "lighting: light data points outside memory; left out");
    return;
  }
  const GuestAddr pairs = mem_read32(data + bank_light_data::kPairs), sets = mem_read32(data + bank_light_data::kSets);
  const Parts parts = parts_of(bank);

  int32_t n = -1;
  for_each_pair(pairs, "SceneLightSet", [&](int16_t, int16_t s) {
    const GuestAddr t = set_of(sets, s);
    if (t == 0 || mem_read32(t + object_light_set::kList) == object_light_set::kNoList) return;
    const int32_t c = list_count(mem_read32(t + object_light_set::kList));
    if (c > n) n = c;
  });
  Scratch scratch(ctx);
  const bool searchable = n > 0 && scratch.take(static_cast<uint32_t>(n), false);
  std::array<int16_t, light_list::kMaxCount> numbers;
  const bool omni = mem_read32(bank_info_row(bank) + kBankKind) != 0;

  for_each_pair(pairs, "SceneLightSet", [&](int16_t p, int16_t s) {
    const GuestAddr w = work_of(parts, p);
    if (w == 0) return true;
    // A lit part takes its set-up and its search from the share; once it cannot, this part and
    // the pairs after it keep their light records as they were.
    const uint64_t candidates = searchable ? candidates_of(set_of(sets, s)) : 0;
    if (!work_take(kScenePartUnits + candidates * kCandidateUnits, "SceneLightSet")) return false;
    clear_work(w);
    const GuestAddr t = set_of(sets, s);
    if (t != 0) {
      for (uint32_t i = 0; i < light_work::kSlots; ++i) {
        const int16_t m = s16_at(t + object_light_set::kDir + 2 * i);
        if (m == -1) continue;
        const GuestAddr rec = part_at(parts, m);
        if (rec == 0 || switched_off(rec)) continue;
        util::copy_quad(dir_vector(w, i), rec + model_part::kLightVector);
        util::copy_quad(dir_colour(w, i), rec + model_part::kExtraVector);
      }
      const GuestAddr list = mem_read32(t + object_light_set::kList);
      int32_t c = 0;
      bool searched = false;
      if (list != object_light_set::kNoList) {
        c = list_count(list);
        if (searchable && c > 0) {
          fill_candidates(scratch, parts, list, static_cast<uint32_t>(c), numbers.data());
          search(ctx, scratch, part_at(parts, p), scratch.positions(), static_cast<uint32_t>(c));
          searched = true;
        }
      }
      uint32_t r = 0;
      for (uint32_t i = 0; i < light_work::kSlots; ++i) {
        const int16_t h = s16_at(t + object_light_set::kPoint + 2 * i);
        if (h == -1) continue;
        if (list != object_light_set::kNoList && h == object_light_set::kNearest) {
          const uint8_t b = searched ? scratch.result(r) : kNoNearLight;
          if (usable(scratch, b, static_cast<uint32_t>(c))) point_from_candidate(w, i, scratch, b);
          ++r;
          continue;
        }
        const GuestAddr rec = part_at(parts, h);
        if (rec != 0 && !switched_off(rec)) point_from_part(w, i, rec);
      }
    }
    if (omni) {
      for (uint32_t i = 0; i < light_work::kSlots; ++i) apply_omni(kAllOmniEffect + omni_entry::kBytes * i, w, i);
    }
    call_game_args(ctx, gaSetLight, w, kMatrixGlobalView);
    return true;
  });
  scratch.give_back();
}

float direct_light_counter(uint32_t chara) {
  return static_cast<float>(static_cast<int32_t>(DirectLightCharaCounter.get(chara)));
}

// a0 = character: its model's paired parts lit by the room it stands in.
void CharLightSet(Ctx* ctx) {
  const int32_t c = ctx->s32(kA0);
  if (!character::valid(c)) return;
  const GuestAddr chr = character::record(static_cast<uint32_t>(c));
  const int32_t model = s16_at(chr + character::kShapeBank), room = s16_at(chr + character::kSceneNo);
  if (room < 0) return;
  if (!bank_in_table(room) || !bank_in_table(model)) {
    log_once(said_address, "lighting: light data points outside memory; left out");
    return;
  }
  const GuestAddr mdata = light_data_of(model), rdata = light_data_of(room);
  if (!in_ram(mdata, bank_light_data::kRoomLights + 4) || !in_ram(rdata, bank_light_data::kRoomLights + 4)) {
    log_once(said_address, "lighting: light data points outside memory; left out");
    return;
  }
  const GuestAddr pairs = mem_read32(mdata + bank_light_data::kPairs), sets = mem_read32(mdata + bank_light_data::kSets);
  const Parts mparts = parts_of(model), rparts = parts_of(room);
  const GuestAddr row = kCharDirectLightSet + kCharDirectLightSetRow * static_cast<uint32_t>(c);
  const bool own = s16_at(row + char_direct_light::kOwnLights) != 0;

  // The direct lights: the room's defaults, or the row's with its -1 replaced by them.
  const GuestAddr defaults = mem_read32(rdata + bank_light_data::kDefaultDirect);
  const bool defaults_ok = in_ram(defaults, 8);
  if (!defaults_ok) log_once(said_address, "lighting: light data points outside memory; left out");
  int16_t dl[4];
  for (uint32_t i = 0; i < 4; ++i) {
    const int16_t fallback = defaults_ok ? s16_at(defaults + 2 * i) : int16_t{-1};
    if (!own) {
      dl[i] = fallback;
      continue;
    }
    dl[i] = s16_at(row + char_direct_light::kLight + 2 * i);
    if (dl[i] == -1) {
      dl[i] = fallback;
      mem_write16(row + char_direct_light::kLight + 2 * i, static_cast<uint16_t>(dl[i]));
    }
  }

  const GuestAddr list = mem_read32(rdata + bank_light_data::kRoomLights);
  const int32_t listed = list_count(list);
  const uint32_t n = listed > 0 ? static_cast<uint32_t>(listed) : 0;
  const bool player_mode = c == 0 && mem_read8(kActressLightFlag + static_cast<uint32_t>(room)) != 0;
  Scratch scratch(ctx);
  const bool searchable = n != 0 && scratch.take(n, player_mode);
  std::array<int16_t, light_list::kMaxCount> numbers;

  const float cnt = direct_light_counter(static_cast<uint32_t>(c));
  const float fd = static_cast<float>(s16_at(row + char_direct_light::kFade));
  const float dir_divisor = cnt != 0.0f ? cnt : (own ? fd : 0.0f);
  const int32_t omni0 = Omni0_num.get(static_cast<uint32_t>(room)), omni1 = Omni1_num.get(static_cast<uint32_t>(room));
  const GuestAddr char_omni = kCharOmniEffect + omni_entry::kRowBytes * static_cast<uint32_t>(c);

  for_each_pair(pairs, "CharLightSet", [&](int16_t p, int16_t s) {
    const GuestAddr w = work_of(mparts, p);
    if (w == 0) return true;
    const GuestAddr t = set_of(sets, s);
    const uint64_t candidates = searchable && t != 0 ? n : 0;
    if (!work_take(kCharPartUnits + candidates * kCandidateUnits, "CharLightSet")) return false;
    if (t == 0) {
      clear_work(w);
    } else {
      for (uint32_t i = 0; i < light_work::kSlots; ++i) {
        GuestAddr target = 0;
        if (dl[i] != -1 && s16_at(t + object_light_set::kDir + 2 * i) != -1) {
          const GuestAddr rec = part_at(rparts, dl[i]);
          if (rec != 0 && !switched_off(rec)) target = rec;
        }
        blend(dir_vector(w, i), target != 0 ? target + model_part::kLightVector : 0, dir_divisor);
        blend(dir_colour(w, i), target != 0 ? target + model_part::kExtraVector : 0, dir_divisor);
      }
      if (!searchable) {
        for (uint32_t i = 0; i < light_work::kSlots; ++i) empty_point(w, i);
      } else {
        fill_candidates(scratch, rparts, list, n, numbers.data());
        const GuestAddr part_rec = part_at(mparts, p);
        if (!player_mode) {
          // bound: a fixed table's size (the 255 light numbers of a room's list)
          for (uint32_t j = 0; j < n; ++j) {
            if (numbers[j] == omni0 || numbers[j] == omni1) mem_write_f32(scratch.positions() + 16 * j + 12, 1.0f);
          }
          search(ctx, scratch, part_rec, scratch.positions(), n);
          for (uint32_t i = 0; i < light_work::kSlots; ++i) {
            const uint8_t b = scratch.result(i);
            take_or_empty(w, i, scratch, b, n);
          }
        } else {
          int32_t d[2] = {-1, -1};
          // bound: a fixed table's size (the 255 light numbers of a room's list)
          for (uint32_t j = 0; j < n; ++j) {
            const GuestAddr sp = scratch.search_positions() + 16 * j;
            Vec v = util::load_vec(scratch.positions() + 16 * j);
            v.w = fdiv(1.0f, fadd(fdiv(1.0f, v.w), kPlayerRangeExtra));
            if (numbers[j] == omni0) d[0] = static_cast<int32_t>(j);
            if (numbers[j] == omni1) d[1] = static_cast<int32_t>(j);
            if (numbers[j] == omni0 || numbers[j] == omni1) v.w = 1.0f;
            util::store_vec(sp, v);
          }
          search(ctx, scratch, part_rec, scratch.search_positions(), n);
          uint32_t r = 0;
          for (uint32_t i = 0; i < 2; ++i) {
            if (d[i] != -1) {
              const uint32_t j = static_cast<uint32_t>(d[i]);
              util::copy_quad(point_position(w, i), scratch.positions() + 16 * j);
              blend(point_colour(w, i), scratch.colours() + 16 * j, cnt);
              continue;
            }
            take_or_empty(w, i, scratch, scratch.result(r++), n);
          }
          if (take_or_empty(w, 2, scratch, scratch.result(r), n)) ++r;
          take_or_empty(w, 3, scratch, scratch.result(r), n);
        }
      }
    }
    for (uint32_t i = 0; i < light_work::kSlots; ++i) apply_omni(char_omni + omni_entry::kBytes * i, w, i);
    for (uint32_t i = 0; i < light_work::kSlots; ++i) apply_omni(kAllOmniEffect + omni_entry::kBytes * i, w, i);
    call_game_args(ctx, gaMulMatrix, kMrrReverseGlobalView, kMatrixGlobalView, kMrrReverseMatrix);
    call_game_args(ctx, gaSetLight, w, kMrrReverseGlobalView);
    return true;
  });

  const uint16_t fade = mem_read16(row + char_direct_light::kFade);
  if (fade != 0) mem_write16(row + char_direct_light::kFade, static_cast<uint16_t>(fade - 1));
  scratch.give_back();
}

}  // namespace gm3::game
