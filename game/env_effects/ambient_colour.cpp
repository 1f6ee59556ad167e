// Ambient colours: scene objects get their entry of their bank's colour table when a scene
// starts, a bank's table is set to one colour, and a character's ambient colour changes at
// once or step by step over frames (up to three changes at a time, one per slot of
// CharAmbChangeFlag), optionally moving the shadow value of a bank with it.
#include <algorithm>

#include "game/env_effects/env_effects.h"
#include "game/file_loading/bank_info.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "game/utilities/utilities.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/log_once.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using fsteps::fadd;
using fsteps::fdiv;
using fsteps::fsub;

// The colour table runs over its s32 count and the object lists to their 0 word, both no
// further than guest memory.
constexpr uint32_t kKeepComponent = 0xBF800000u;  // -1.0: "leave this component as it is"
// An entry of an object list pointed at its colour, taken from the frame's work share: the list
// word, the object and its draw record each out of the cache, measured at 23 ns over objects
// scattered over memory (bench/env_walks_bench.cpp), rounded up.
constexpr uint64_t kPointEntryUnits = 30;
// An entry of a colour table set to a colour, taken from the frame's work share a block of
// entries at a time (the table lies in a row, as long as its s32 count says, up to guest
// memory's end): measured at 4.8 ns an entry over a table of a million entries out of the
// cache (bench/copy_walks_bench.cpp BM_AmbientTableSet), rounded up.
constexpr uint64_t kColourEntryUnits = 6;
constexpr int32_t kColourBlockEntries = 1024;

LogOnceSet g_said;

bool bank_ok(int32_t b) { return b >= 0 && b < static_cast<int32_t>(kBankCount); }
// The bank's data table, or 0 when it does not lie in the game's memory as far as the words
// read here (the kernel's memory holds no table).
GuestAddr table_of(int32_t b) {
  const GuestAddr t = All_table_TBL.get(static_cast<uint32_t>(b));
  return game_record_present(t, bank_table::kObjectList2 + 4) ? t : 0;
}
GuestAddr bank_row(int32_t b) { return kBankInfo + kBankInfoRowBytes * static_cast<uint32_t>(b); }
int32_t row_state(int32_t b) { return static_cast<int32_t>(mem_read32(bank_row(b) + kBankState)); }

// The Character record of a request's or slot's character index; 0 (said once) outside 0..34.
GuestAddr character_of(GuestAddr entry) {
  const uint32_t n = mem_read16(entry + ambient_change::kCharacter);
  if (n < kCharacterCount) return character::record(n);
  log_once(g_said, "ambient colour", "character %d is past the character table; not changed",
           static_cast<int32_t>(n));
  return 0;
}
int16_t s16_at(GuestAddr a) { return static_cast<int16_t>(mem_read16(a)); }

struct Colour {
  uint32_t c[4];
};
Colour colour_at(GuestAddr a) {
  Colour c;
  for (uint32_t k = 0; k < 4; ++k) c.c[k] = mem_read32(a + 4 * k);
  return c;
}

// ssSetAmbientColor's work: every entry of bank b's table takes the colour, component by
// component, except components of exactly -1.0.
void set_table(int32_t b, const Colour& colour) {
  if (!bank_ok(b)) {
    log_once(g_said, "ambient colour", "bank %d is none of 0-85; no colour set", b);
    return;
  }
  const GuestAddr data = table_of(b);
  if (data == 0) return;
  const GuestAddr table = mem_read32(data + bank_table::kPartColours);
  if (!game_record_present(table, 16)) return;  // no colour table: nothing to set
  const int32_t n = static_cast<int32_t>(mem_read32(data + bank_table::kBaseObjectCount));
  for (int32_t e = 0; e < n; ++e) {
    // Once the share is spent the entries from here on keep their colours.
    if (e % kColourBlockEntries == 0 &&
        !work_take(static_cast<uint64_t>(std::min(n - e, kColourBlockEntries)), kColourEntryUnits, "ssSetAmbientColor"))
      return;
    const GuestAddr entry = table + 16u * static_cast<uint32_t>(e);
    if (guest_fast_span(entry, 16) == nullptr) {
      log_once(g_said, "ambient colour", "a colour table of %d entries runs past guest memory; cut", n);
      return;
    }
    for (uint32_t k = 0; k < 4; ++k) {
      if (colour.c[k] != kKeepComponent) mem_write32(entry + 4 * k, colour.c[k]);
    }
  }
}

void set_table_by_call(Ctx* ctx, int32_t b, const Colour& colour) {
  for (int k = 0; k < 4; ++k) ctx->fpr[12 + k] = colour.c[k];
  call_game_args(ctx, ssSetAmbientColor, b);
}

// The colour a change moves towards: its explicit colour, or the source bank's ambient colour.
bool target_of(GuestAddr entry, Colour* out) {
  if (mem_read16(entry + ambient_change::kMode) & ambient_change::kModeExplicit) {
    *out = colour_at(entry + ambient_change::kColour);
    return true;
  }
  const int32_t source = mem_read16(entry + ambient_change::kBank);
  if (!bank_ok(source) || table_of(source) == 0) {
    log_once(g_said, "ambient colour", "source bank %d has no data; not changed", source);
    return false;
  }
  *out = colour_at(table_of(source) + bank_table::kAmbientColor);
  return true;
}

void copy_entry(GuestAddr dst, GuestAddr src) {
  for (uint32_t o : {ambient_change::kCharacter, ambient_change::kBank, ambient_change::kFrames, ambient_change::kMode})
    mem_write16(dst + o, mem_read16(src + o));
  for (uint32_t k = 0; k < 4; ++k) mem_write32(dst + ambient_change::kColour + 4 * k, mem_read32(src + ambient_change::kColour + 4 * k));
  mem_write8(dst + ambient_change::kShadow, mem_read8(src + ambient_change::kShadow));
}

GuestAddr slot(uint32_t i) { return kCharAmbChangeFlag + ambient_change::kBytes * i; }

}  // namespace

void reset_ambient_reports_for_tests() {
  g_said.reset();
}

// a0 = bank, f12-f15 = colour: the whole ambient-colour table of the bank takes the colour;
// a component of exactly -1.0 keeps every entry's value.
void ssSetAmbientColor(Ctx* ctx) {
  Colour c;
  for (int k = 0; k < 4; ++k) c.c[k] = ctx->fpr[12 + k];
  set_table(ctx->s32(kA0), c);
}

// a0 = the scene bank just loaded: each object of its three object lists points its draw
// record's colour at its entry of the bank's colour table.
void ssSetAmbColorToAllObj(Ctx* ctx) {
  const int32_t b = ctx->s32(kA0);
  if (!bank_ok(b) || table_of(b) == 0) {
    log_once(g_said, "ambient colour", "scene bank %d has no data; no colours pointed", b);
    return;
  }
  const GuestAddr data = table_of(b);
  const GuestAddr colours = mem_read32(data + bank_table::kPartColours);
  for (uint32_t list_word : {bank_table::kObjectList0, bank_table::kObjectList1, bank_table::kObjectList2}) {
    const GuestAddr list = mem_read32(data + list_word);
    if (list == 0) continue;
    // A list runs to its 0 word or the end of memory, and ends where the frame's share does.
    for (uint32_t i = 0;; ++i) {
      const GuestAddr a = list + 4 * i;
      if (!game_record_present(a, 4)) {
        log_once(g_said, "ambient colour", "an object list of bank %d runs past guest memory; cut", b);
        break;
      }
      if (!work_take(kPointEntryUnits, "ssSetAmbColorToAllObj")) return;
      const GuestAddr object = mem_read32(a);
      if (object == 0) break;
      if (!game_record_present(object, qel_ps2_object::kTextureId + 4)) continue;  // no object record to point
      const int32_t index = static_cast<int32_t>(mem_read32(object + qel_ps2_object::kTextureId));
      const GuestAddr draw = mem_read32(object + qel_ps2_object::kDrawRecord);
      if (!game_record_present(draw, ga_object::kAmbient + 4)) continue;  // no draw record: no colour to point at
      mem_write32(draw + ga_object::kAmbient, colours + 16u * static_cast<uint32_t>(index));
    }
  }
}

// a0 = request: a gradual change goes into the first slot that is free or holds the same
// character; otherwise (or with frames 0) the colour changes at once.
void tnChangeCharAmbientColorSet(Ctx* ctx) {
  const GuestAddr req = ctx->a0();
  if (!game_record_present(req, ambient_change::kBytes)) return;  // no request: nothing changes
  const GuestAddr chr = character_of(req);
  if (chr == 0) return;
  const uint16_t mode = mem_read16(req + ambient_change::kMode);
  const GuestAddr c3 = req + ambient_change::kColour + 12;
  if ((mode & ambient_change::kModeExplicit) && mem_read_f32(c3) < 0.0f) {
    const int32_t room = s16_at(chr + character::kSceneNo);
    if (room >= 0 && bank_ok(room) && table_of(room) != 0) {
      // The room's fourth component, truncated and read back as an unsigned number.
      const float f = mem_read_f32(table_of(room) + bank_table::kAmbientColor + 12);
      const uint32_t whole = static_cast<uint32_t>(ps2_float_to_int(f));
      mem_write_f32(c3, static_cast<float>(whole));
    }
  }
  const uint16_t character = mem_read16(req + ambient_change::kCharacter);
  if (mem_read16(req + ambient_change::kFrames) != 0) {
    for (uint32_t i = 0; i < ambient_change::kSlots; ++i) {
      const GuestAddr s = slot(i);
      if (mem_read16(s + ambient_change::kFrames) == 0 || mem_read16(s + ambient_change::kCharacter) == character) {
        copy_entry(s, req);
        return;
      }
    }
  }
  Colour colour;
  if (target_of(req, &colour)) {
    const int32_t shape = s16_at(chr + character::kShapeBank);
    if (shape >= 0) set_table_by_call(ctx, shape, colour);
  }
  if (mode & ambient_change::kModeShadow) {
    call_game_args(ctx, asShadowDrawing_SetShadowValue, static_cast<int32_t>(mem_read16(req + ambient_change::kBank)),
                   static_cast<int32_t>(static_cast<int8_t>(mem_read8(req + ambient_change::kShadow))));
  }
}

// Once a frame: one step of each running change, slot 0 first. A change whose banks are not
// loaded is dropped and ends the pass for the frame.
void ssChangeCharAmbientColor(Ctx* ctx) {
  for (uint32_t i = 0; i < ambient_change::kSlots; ++i) {
    const GuestAddr s = slot(i);
    const uint16_t n = mem_read16(s + ambient_change::kFrames);
    if (n == 0) continue;
    const GuestAddr chr = character_of(s);
    const int32_t b = chr == 0 ? -1 : s16_at(chr + character::kShapeBank);
    if (b < 0) {
      mem_write16(s + ambient_change::kFrames, 0);
      continue;
    }
    const int32_t source = mem_read16(s + ambient_change::kBank);
    if (!bank_ok(b) || !bank_ok(source) || row_state(b) < 1 || row_state(source) < 1) {
      mem_write16(s + ambient_change::kFrames, 0);
      return;
    }
    Colour target;
    const GuestAddr colours = table_of(b) != 0 ? mem_read32(table_of(b) + bank_table::kPartColours) : 0;
    // No colour table in the game's memory: nothing to step from.
    if (!game_record_present(colours, 16) || !target_of(s, &target)) {
      mem_write16(s + ambient_change::kFrames, 0);
      return;
    }
    const Colour current = colour_at(colours);
    const float frames = static_cast<float>(n);
    Colour next;
    for (uint32_t k = 0; k < 4; ++k) {
      const float c = ps2_clamp(bits_float(current.c[k])), t = ps2_clamp(bits_float(target.c[k]));
      next.c[k] = float_bits(fadd(c, fdiv(fsub(t, c), frames)));
    }
    set_table_by_call(ctx, b, next);
    if (mem_read16(s + ambient_change::kMode) & ambient_change::kModeShadow) {
      const int32_t v = static_cast<int8_t>(mem_read8(bank_row(b) + shadow_info::kShadowValue));
      const int32_t want = static_cast<int8_t>(mem_read8(s + ambient_change::kShadow));
      call_game_args(ctx, asShadowDrawing_SetShadowValue, b, static_cast<int32_t>(static_cast<int8_t>(v + (want - v) / n)));
    }
    mem_write16(s + ambient_change::kFrames, static_cast<uint16_t>(n - 1));
  }
}

}  // namespace gm3::game
