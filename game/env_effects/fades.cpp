// The three alpha fades of a scene's objects, each set up by a list in the bank data: by the
// distance between a source and a reference, by whether the line between them is blocked
// (moving gradually), and by the angle between a viewer's looking direction and a reference.
// Each fade keeps its value in the object's model part and lowers the object's alpha to it
// every frame.
#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "game/camera/cam_record.h"
#include "game/collision/collision.h"
#include "game/env_effects/env_effects.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using fsteps::fadd;
using fsteps::fdiv;
using fsteps::fmul;
using fsteps::fneg;
using fsteps::fsub;
using util::Frame;
using util::Vec;

constexpr uint32_t kFlagCamera = 0x1, kFlagCharacters = 0x2, kFlagParts = 0x4;
constexpr uint32_t kFlagCharRefs = 0x10000, kFlagPartRefs = 0x20000, kFlagOccluders = 0x80000000u;
constexpr uint32_t kLosRunning = 0x10, kLosClear = 0x20;
constexpr uint32_t kCharacterPartRefBytes = 16;
constexpr uint32_t kLosQueryBytes = 1056;

// The fades' walks take their cost from the frame's work share, step by step; a walk whose
// take fails ends where it stands (the fades it did not reach keep their values).
// ns a list word or item read and checked on the optimised build, measured.
constexpr uint64_t kWordUnits = 3;
// ns an entry of a fade list read and its part looked for in the bank's part table, passed over
// when it is not there, on the optimised build (the device shape sweep's line-of-sight entries
// naming no part of the table: 3.5-4.5 ns an entry beside 100 busy processes), rounded up.
constexpr uint64_t kEntryUnits = 8;
// ns a 16-byte CharacterPartRef item of a character list (a viewer or a reference) read and
// checked on the optimised build, its character passed over (trigger_walks_bench
// BM_FadeCharacterLists/0 and /4: 6.0-6.3 ns an item over a list of a million), rounded up.
constexpr uint64_t kCharacterItemUnits = 7;
// ns a character looked at by an angle fade with no viewer list, passed over when it does not
// take part (BM_FadeCharacterLists/3: 1.06 ns), rounded up.
constexpr uint64_t kCharacterLookUnits = 2;
// ns a view from a character that takes part (its position, its turn's matrix, its target step
// with no reference) past the look at it (BM_FadeCharacterLists/2: 20.7 ns a character; /1:
// 24.1 ns an item with its view), rounded up.
constexpr uint64_t kCharacterViewUnits = 22;
// ns more for a listed part of the bank: found in its part table and its enable bit tested, every
// part of a table of 16,384 (14.7 MiB) named in a shuffled order, each record out of the cache
// (trigger_walks_bench BM_LosFadeListedParts: 61-67 ns a word with its own 3, beside a load of
// about 50 on 15 cores), rounded up.
constexpr uint64_t kPartUnits = 65;
// ns a character part named by a CharacterPartRef on the optimised build, measured with the
// part search real over a table of a few parts.
constexpr uint64_t kNamedPartUnits = 25;
// ns one source-and-reference measure of a distance fade on the optimised build, measured with
// its callees real.
constexpr uint64_t kMeasureUnits = 60;
// ns one viewer-and-reference measure of an angle fade (the way to the reference made a unit, its
// inner product with the view's direction, its arc cosine and the fade stored), the references a
// list of 3,000 parts in a shuffled order, on the optimised build (trigger_walks_bench
// BM_AngleFadeMeasures: 82-83 ns a measure beside a load of about 49 on 15 cores), rounded up.
constexpr uint64_t kAngleMeasureUnits = 85;
// ns a reference passed over because it repeats the one before (a compare in the kept list,
// which each source of each entry walks again), measured on the optimised build.
constexpr uint64_t kRepeatUnits = 1;
// ns a camera view of an angle fade (the viewer's position and direction from the scene
// camera's view matrix, its rotation inverted) and its target step past the entry's own read,
// on the optimised build, measured (trigger_walks_bench BM_CameraView: 81-86 ns the view alone;
// BM_AngleFadeEntries/0: 104-111 ns an entry at the camera with no reference), rounded up.
constexpr uint64_t kCameraViewUnits = 110;
// ns more a distance fade's source (its position copied, the target step called, its
// reference lists found for the pass) past the entry's own read, on the optimised build
// (trigger_walks_bench BM_DistanceFadeEntries/0: 22-26 ns an entry at the camera, no reference).
constexpr uint64_t kSourceUnits = 23;
// ns a line test of a line-of-sight fade past the reference's own read: the drawn scene banks
// found in the bank rows, or the occluder query's bank, on the optimised build
// (trigger_walks_bench BM_LosFadeEntries: 115 ns an entry at the camera with one reference
// over no drawn scene bank, 67-80 against a bank with no hit data; 119-121 ns the first), the
// queries' own cost apart, rounded up.
constexpr uint64_t kLineTestUnits = 110;
// ns a hit of an occluder query looked at (its record read for its part, scattered over memory)
// past the occluder list's own walk, on the optimised build (trigger_walks_bench
// BM_LosFadeEntries/2: 16-20 ns a hit with the query's own 255 hits written), rounded up.
constexpr uint64_t kHitUnits = 20;
// ns a drawn bank's row in a line test past the line's own cost: its kind and length read and,
// for a scene bank, CheckLOS called on it, measured where CheckLOS finds nothing to walk (a bank
// with no hit data, which takes nothing of its own; a bank with hit data takes for its polygons
// besides), on the optimised build (trigger_walks_bench BM_LosFadeBanks/0: 80 drawn scene banks a
// line; /1: 4.1-4.5 ns a drawn shape bank's row, 80 a line), rounded up.
constexpr uint64_t kBankTestUnits = 9;
// ns a line-of-sight source, its word and its target step: the query's frame, the source copied
// into it and the entry's flags read, with no reference to test, on the optimised build
// (trigger_walks_bench BM_LosFadeSources, sources of a list of 16,384 parts scattered over memory
// out of the caches, beside other builds' load: 21-24 ns a source with no reference, 26-30 with
// an empty reference list, whose word takes its own 3; up to 45 in the device shape sweep's
// processor time beside 100 busy processes), rounded up. Each source takes it where it is met, so
// that a source costs its target step also when the step finds no line to test.
constexpr uint64_t kLosSourceUnits = 44;
constexpr const char* kFades = "the alpha fades";

LogOnce said_walk;
LogOnce said_part;
LogOnce said_no_colours;
LogOnce said_no_char_list[kBankCount];

void say_walk(const char* what) {
  if (said_walk.first()) log_printf("alpha fades: %s runs past the end of guest memory; cut", what);
}
void say_walk_once_no_colours() {
  if (said_no_colours.first()) log_printf("alpha fades: a bank with fades has no colour table; no alpha lowered");
}
// A pointer of the bank data that leads to n bytes in the game's memory (not the kernel's).
bool readable(GuestAddr a, uint64_t n) { return game_record_present(a, n); }
int32_t s32(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
float f32(GuestAddr a) { return ps2_clamp(mem_read_f32(a)); }

// The walks of the lists: fn returns false to end the walk. A list address of 0 is no list.
// The lists keep no count: each ends at its end mark, or where it leaves the game's memory.
template <typename Fn>
void for_each_number(GuestAddr list, Fn fn) {
  if (list == 0) return;
  for (uint32_t i = 0;; ++i) {
    const GuestAddr a = list + 4 * i;
    if (!readable(a, 4)) break;
    if (!work_take(kWordUnits, kFades)) return;
    const int32_t v = s32(a);
    if (v == -1 || !fn(v)) return;
  }
  say_walk("a number list");
}

// The ModelPart record of part n of bank b; 0 (said once) outside the bank's part table.
GuestAddr part_of(uint32_t b, int32_t n) {
  const GuestAddr table = pModelPartsHeader.get(b);
  // A part record outside the game's memory is none.
  if (readable(table, model_parts::kPartCount + 2) && n >= 0 && n < mem_read16(table + model_parts::kPartCount) &&
      game_record_present(model_parts::record(table, static_cast<uint32_t>(n)), model_parts::kRecordBytes))
    return model_parts::record(table, static_cast<uint32_t>(n));
  if (said_part.first()) log_printf("alpha fades: part %d of bank %u is not in its part table; skipped", n, b);
  return 0;
}
bool enabled(GuestAddr part) { return (mem_read32(part + model_part::kFlags) & model_part::kOffBit) == 0; }
bool takes_part(int32_t n) {
  return character::valid(n) && (mem_read32(character::record(static_cast<uint32_t>(n)) + character::kCharFlags) >> 30) == 3u;
}

// The model part a CharacterPartRef names when its character takes part; 0 otherwise.
GuestAddr named_part(Ctx* ctx, GuestAddr item) {
  const int32_t n = s32(item);
  if (!takes_part(n)) return 0;
  const int32_t bank = static_cast<int16_t>(mem_read16(character::record(static_cast<uint32_t>(n)) + character::kShapeBank));
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) return 0;
  const GuestAddr data = All_table_TBL.get(static_cast<uint32_t>(bank));
  if (!readable(data, bank_table::kModelParts + 4)) return 0;  // no data table in the game's memory: no part
  ctx->set_a0(mem_read32(data + bank_table::kModelParts));
  ctx->set_r64(kA1, mem_read64(item + 8));
  call_game(ctx, asFindModelParts);
  return ctx->v0();
}

// The positions of the named parts of a CharacterPartRef list, in order; fn returns false to end.
// A list address of 0 is no list.
template <typename Fn>
void for_each_character_part(Ctx* ctx, GuestAddr list, Fn fn) {
  if (list == 0) return;
  for (uint32_t i = 0;; ++i) {
    const GuestAddr item = list + kCharacterPartRefBytes * i;
    if (!readable(item, kCharacterPartRefBytes)) break;
    if (!work_take(kCharacterItemUnits, kFades)) return;
    if (s32(item) == -1) return;
    if (takes_part(s32(item)) && !work_take(kNamedPartUnits, kFades)) return;
    const GuestAddr part = named_part(ctx, item);
    if (part != 0 && !fn(part + model_part::kWorldPos)) return;
  }
  say_walk("a character part list");
}

// The positions of the enabled parts of bank b a part list names; fn returns false to end.
template <typename Fn>
void for_each_listed_part(uint32_t b, GuestAddr list, Fn fn) {
  for_each_number(list, [&](int32_t n) {
    if (!work_take(kPartUnits, kFades)) return false;
    const GuestAddr part = part_of(b, n);
    return part == 0 || !enabled(part) || fn(part + model_part::kWorldPos);
  });
}

// The positions a character part list or a part list of the bank gives, found once an update
// (the characters' flags, their part tables and the parts' enable bits do not change while the
// fades are measured): an update whose entries name the same lists again, and each source's
// walk of the same reference lists, read and search them once.
struct FadePass {
  std::map<std::tuple<bool, uint32_t, GuestAddr>, std::vector<GuestAddr>> lists;
};
FadePass* g_pass = nullptr;
// Opens the pass of an update, or of a target step called alone; a target step inside an
// update keeps the update's.
class PassScope {
 public:
  PassScope() : outer_(g_pass) {
    if (!g_pass) g_pass = &pass_;
  }
  ~PassScope() { g_pass = outer_; }
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;

 private:
  FadePass pass_;
  FadePass* outer_;
};

const std::vector<GuestAddr>& positions(Ctx* ctx, bool characters, uint32_t b, GuestAddr list) {
  auto [at, fresh] = g_pass->lists.try_emplace({characters, b, list});
  std::vector<GuestAddr>& v = at->second;
  if (!fresh) return v;
  auto keep = [&](GuestAddr pos) {
    v.push_back(pos);
    return true;
  };
  if (characters) for_each_character_part(ctx, list, keep);
  else for_each_listed_part(b, list, keep);
  return v;
}

// The measures of one target step: fn(reference) for each position of the step's reference
// lists in order, taking measure_units for each; a reference the list gives again right after
// itself is measured once (the same pair gives the same value).
template <typename Fn>
void measure_references(Ctx* ctx, uint32_t b, uint32_t flags, GuestAddr chars, GuestAddr parts, uint64_t measure_units,
                        Fn fn) {
  PassScope scope;
  GuestAddr last = 0;
  auto each = [&](const std::vector<GuestAddr>& refs) {
    for (GuestAddr ref : refs) {
      if (ref == last) {
        if (!work_take(kRepeatUnits, kFades)) return false;
        continue;
      }
      if (!work_take(measure_units, kFades)) return false;
      last = ref;
      fn(ref);
    }
    return true;
  };
  if ((flags & kFlagCharRefs) && !each(positions(ctx, true, b, chars))) return;
  if ((flags & kFlagPartRefs) && b < kBankCount) each(positions(ctx, false, b, parts));
}

GuestAddr camera() { return Cam.addr(cam_record::kSceneCamera); }
int32_t camera_bank() { return static_cast<int16_t>(mem_read16(camera() + cam_record::kCameraNo)); }

// The camera once, or once per element of its bank list equal to the camera's bank.
template <typename Fn>
void for_each_camera(GuestAddr bank_list, Fn fn) {
  if (bank_list == 0) {
    fn();
    return;
  }
  for_each_number(bank_list, [&](int32_t v) {
    if (v == camera_bank()) fn();
    return true;
  });
}

// The sources of a distance or line-of-sight entry: the camera, named parts of characters,
// enabled parts of the bank (listed, or all); fn gets each position. Each source takes
// source_units as it is met: its word, and what fn does for it that takes nothing of its own.
template <typename Fn>
void for_each_source(Ctx* ctx, uint32_t b, uint32_t flags, GuestAddr cameras, GuestAddr characters, GuestAddr parts,
                     uint64_t source_units, Fn fn) {
  if (flags & kFlagCamera)
    for_each_camera(cameras, [&] {
      if (work_take(source_units, kFades)) fn(camera() + cam_record::kEye);
    });
  if (flags & kFlagCharacters) {
    if (characters != 0) {
      for (GuestAddr pos : positions(ctx, true, b, characters)) {
        if (!work_take(source_units, kFades)) return;
        fn(pos);
      }
    } else if (said_no_char_list[b].first()) {
      // No list item names which part of a character would give the position.
      log_printf("alpha fades: bank %u asks for character sources without a list; none taken", b);
    }
  }
  if (flags & kFlagParts) {
    if (parts != 0) {
      for (GuestAddr pos : positions(ctx, false, b, parts)) {
        if (!work_take(source_units, kFades)) return;
        fn(pos);
      }
    } else {
      const GuestAddr table = pModelPartsHeader.get(b);
      for (uint32_t n = 0; table != 0 && n < kModelPartWalkLimit; ++n) {
        const GuestAddr part = model_parts::record(table, n);
        if (!readable(part, model_parts::kRecordBytes)) break;
        // A part record read, each of the table's in turn (a record a few cache lines apart).
        if (!work_take(model_parts::kRecordReadUnits, kFades)) break;
        if (static_cast<int8_t>(mem_read8(part + model_part::kType)) == -1) break;
        if (!enabled(part)) continue;
        if (!work_take(source_units, kFades)) break;
        fn(part + model_part::kWorldPos);
      }
    }
  }
}

// The entries of a fade list, each with its faded part; then the object's alpha is lowered to
// the fade value at `value` of its part.
template <typename Fn>
void for_each_entry(uint32_t b, uint32_t list_word, uint32_t entry_bytes, uint32_t value, Fn fn) {
  const GuestAddr data = All_table_TBL.get(b);
  // No data table in the game's memory: no fade list (the list words lie past the colour word).
  if (!readable(data, std::max(list_word, bank_table::kPartColours) + 4)) return;
  const GuestAddr list = mem_read32(data + list_word);
  if (list == 0) return;
  const GuestAddr colours = mem_read32(data + bank_table::kPartColours);
  for (uint32_t i = 0;; ++i) {
    const GuestAddr e = list + entry_bytes * i;
    if (!readable(e, entry_bytes)) break;
    if (!work_take(kEntryUnits, kFades)) return;
    const int32_t n = s32(e);
    if (n == -1) return;
    const GuestAddr part = part_of(b, n);
    if (part == 0) continue;
    fn(e, part);
    const GuestAddr alpha = colours + 16u * static_cast<uint32_t>(n) + 12;
    // No colour table (or none in the game's memory): the fade keeps its value, no alpha is lowered.
    if (colours == 0 || !game_record_present(alpha)) {
      say_walk_once_no_colours();
      continue;
    }
    if (f32(alpha) > f32(part + value)) mem_write32(alpha, mem_read32(part + value));
  }
  say_walk("a fade list");
}

// A 16-byte copy of a position in the frame, its w 1.0 when asked.
GuestAddr copy_position(GuestAddr to, GuestAddr from, bool w_one) {
  util::copy_quad(to, from);
  if (w_one) mem_write_f32(to + 12, 1.0f);
  return to;
}

// The fade value from t = (x - start) / (full - start) x depth, clamped to 0..depth: -t.
void store_fade(GuestAddr part, uint32_t value, float t, float depth) {
  if (!game_record_present(part, value + 4)) return;  // no faded part: nothing to store
  if (t < 0.0f) t = 0.0f;
  if (t > depth) t = depth;
  mem_write_f32(part + value, fneg(t));
}

// Distance entry: +4 full, +8 start, +12 depth, +16 flags, +20..+36 lists.
namespace dist {
constexpr uint32_t kFull = 4, kStart = 8, kDepth = 12, kFlags = 16, kCameras = 20, kCharSources = 24, kPartSources = 28;
constexpr uint32_t kCharRefs = 32, kPartRefs = 36, kBytes = 40;
}  // namespace dist
// Line-of-sight entry.
namespace los {
constexpr uint32_t kFrames = 4, kFloor = 8, kFlags = 12, kOccluders = 16, kCameras = 20, kCharSources = 24;
constexpr uint32_t kPartSources = 28, kCharRefs = 32, kPartRefs = 36, kBytes = 40;
}  // namespace los
// Angle entry.
namespace angle {
constexpr uint32_t kFull = 4, kStart = 8, kDepth = 12, kFlags = 16, kCameras = 20, kCharViewers = 24, kCharRefs = 28;
constexpr uint32_t kPartRefs = 32, kBytes = 36;
}  // namespace angle

// The line test from the query's from point to `to` (w 1.0): true when the line is blocked.
bool line_blocked(Ctx* ctx, uint32_t b, GuestAddr entry, GuestAddr query, GuestAddr to) {
  // Once the share is spent a line is not tested: nothing blocks it. A line's own walk is bounded
  // by the bank table: the point copied and the 80 rows' drawn words read past the drawn rows' own
  // takes, 85 accesses and 40-60 ns a line beside its reference's own units (40 at the least), below
  // every judge's floor (8,192 accesses a stretch, 32,768 a call; 4,000,000 units a call).
  if (!work_take(kLineTestUnits, kFades)) return false;
  copy_position(query + 16, to, true);
  const uint32_t flags = mem_read32(entry + los::kFlags);
  if (!(flags & kFlagOccluders)) {
    for (uint32_t c = 6; c < kBankCount; ++c) {
      const GuestAddr row = kBankInfo + kBankInfoRowBytes * c;
      if (s32(row + kBankDrawn) == 0) continue;
      if (!work_take(kBankTestUnits, kFades)) return false;  // the share is spent: nothing blocks the line
      if (s32(row + kBankKind) == kBankKindScene) {
        call_game_args(ctx, CheckLOS, c, query);
        if (ctx->v0() != 0) return true;
      }
      const int32_t rows = s32(row + kBankRows);
      if (rows > 1) c += static_cast<uint32_t>(rows - 1);
    }
    return false;
  }
  call_game_args(ctx, CheckLOS_Multi, b, query);
  if (ctx->v0() == 0) return false;
  const int32_t count = s32(query + los_query::kMultiCount);
  const uint32_t hits = count < 0 ? 0u : count > static_cast<int32_t>(los_query::kMultiEntries) ? los_query::kMultiEntries : static_cast<uint32_t>(count);
  bool found = false;
  // At most 255 hits a line (all the query's list holds), each a polygon its crossing test found
  // inside (700 units with its offer): 2 accesses and 20 units a hit past its occluder list's own
  // words, 510 accesses and 5,100 units a line beside the 178,500 its crossings took, below every
  // judge's floor (8,192 accesses a stretch, 32,768 a call; 4,000,000 units a call).
  for (uint32_t i = 0; i < hits && !found; ++i) {
    if (!work_take(kHitUnits, kFades)) break;
    const GuestAddr hit = mem_read32(query + los_query::kMultiList + 4 * i);
    if (!readable(hit, hit_object::kPartIndex + 2)) continue;  // a hit object outside the game's memory names no part
    const int32_t part = static_cast<int16_t>(mem_read16(hit + hit_object::kPartIndex));
    for_each_number(mem_read32(entry + los::kOccluders), [&](int32_t v) {
      found = v == part;
      return !found;
    });
  }
  return found;
}

}  // namespace

void reset_fade_reports_for_tests() {
  said_walk.reset();
  said_part.reset();
  said_no_colours.reset();
  for (LogOnce& s : said_no_char_list) s.reset();
}

// a0 = bank, a1 = passed on: every distance fade of the bank measured from its sources.
void DistanceAttenuationUpdate(Ctx* ctx) {
  PassScope scope;
  const int32_t bank = ctx->s32(kA0);
  const uint32_t pass = ctx->a1();
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) return;
  const uint32_t b = static_cast<uint32_t>(bank);
  for_each_entry(b, bank_table::kDistanceFades, dist::kBytes, model_part::kDistanceFade, [&](GuestAddr e, GuestAddr part) {
    for_each_source(ctx, b, mem_read32(e + dist::kFlags), mem_read32(e + dist::kCameras), mem_read32(e + dist::kCharSources),
                    mem_read32(e + dist::kPartSources), kWordUnits, [&](GuestAddr pos) {
                      if (!work_take(kSourceUnits, kFades)) return;
                      Frame frame(ctx, 16);
                      call_game_args(ctx, DistanceAttenuationTarget, b, pass, part, e, copy_position(frame.at(0), pos, false));
                    });
  });
}

// a0 = bank, a1 = passed on, a2 = faded part, a3 = entry, t0 = source: measured to every reference.
void DistanceAttenuationTarget(Ctx* ctx) {
  const uint32_t b = ctx->a0(), part = ctx->a2(), e = ctx->a3(), source = ctx->t0();
  const uint32_t flags = mem_read32(e + dist::kFlags);
  measure_references(ctx, b, flags, mem_read32(e + dist::kCharRefs), mem_read32(e + dist::kPartRefs), kMeasureUnits,
                     [&](GuestAddr ref) {
    call_game_args(ctx, DistanceAttenuationAlphaSet, source, ref, e, part);
  });
}

// a0 = source, a1 = reference, a2 = entry, a3 = faded part: the fade by their squared distance.
void DistanceAttenuationAlphaSet(Ctx* ctx) {
  const GuestAddr source = ctx->a0(), ref = ctx->a1(), e = ctx->a2(), part = ctx->a3();
  call_game_args(ctx, asVectorDistance, ref, source);
  const float d = ctx->f(0), start = f32(e + dist::kStart), depth = f32(e + dist::kDepth);
  const float t = fdiv(fmul(fsub(d, start), depth), fsub(f32(e + dist::kFull), start));
  store_fade(part, model_part::kDistanceFade, t, depth);
}

// a0 = bank, a1 = passed on: every line-of-sight fade of the bank evaluated from its sources,
// then moved one step down (blocked) or up (clear) while it runs.
void LosHitFadeUpdate(Ctx* ctx) {
  PassScope scope;
  const int32_t bank = ctx->s32(kA0);
  const uint32_t pass = ctx->a1();
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) return;
  const uint32_t b = static_cast<uint32_t>(bank);
  for_each_entry(b, bank_table::kLosFades, los::kBytes, model_part::kLosFade, [&](GuestAddr e, GuestAddr part) {
    for_each_source(ctx, b, mem_read32(e + los::kFlags), mem_read32(e + los::kCameras), mem_read32(e + los::kCharSources),
                    mem_read32(e + los::kPartSources), kLosSourceUnits, [&](GuestAddr pos) {
                      Frame frame(ctx, 16);
                      call_game_args(ctx, LosHitFadeUpdateTarget, b, pass, part, e, copy_position(frame.at(0), pos, true));
                    });
    const uint32_t flags = mem_read32(part + model_part::kFlags);
    if (!(flags & kLosRunning)) return;
    const float step = fdiv(255.0f, f32(e + los::kFrames));
    const GuestAddr value = part + model_part::kLosFade;
    if (!(flags & kLosClear)) {
      const float v = fsub(f32(value), step), low = fneg(f32(e + los::kFloor));
      mem_write_f32(value, v);
      if (v < low) {
        mem_write_f32(value, low);
        mem_write32(part + model_part::kFlags, flags & ~kLosRunning);
      }
    } else {
      const float v = fadd(f32(value), step);
      mem_write_f32(value, v);
      if (v > f32(part + model_part::kBaseAlpha)) {
        mem_write32(value, mem_read32(part + model_part::kBaseAlpha));
        mem_write32(part + model_part::kFlags, flags & ~kLosRunning);
      }
    }
  });
}

// a0 = bank, a1 = passed on, a2 = faded part, a3 = entry, t0 = source (w 1.0): the lines to the
// references tested; the part's running and clear bits say what the last list found.
void LosHitFadeUpdateTarget(Ctx* ctx) {
  const uint32_t b = ctx->a0(), part = ctx->a2(), e = ctx->a3(), source = ctx->t0();
  if (!game_record_present(part, model_part::kFlags + 4)) return;  // no faded part: no flags to set
  const uint32_t flags = mem_read32(e + los::kFlags);
  const bool occluders = (flags & kFlagOccluders) != 0;
  Frame frame(ctx, kLosQueryBytes);
  const GuestAddr query = frame.at(0);
  copy_position(query, source, true);
  auto evaluate = [&](auto walk) {
    bool hit = false;
    walk([&](GuestAddr ref) {
      if (line_blocked(ctx, b, e, query, ref)) {
        hit = true;
        mem_write32(part + model_part::kFlags, (mem_read32(part + model_part::kFlags) | kLosRunning) & ~kLosClear);
        return occluders;  // in plain mode a hit ends the list
      }
      return true;
    });
    if (!hit) mem_write32(part + model_part::kFlags, mem_read32(part + model_part::kFlags) | kLosClear | kLosRunning);
  };
  if (flags & kFlagCharRefs)
    evaluate([&](auto fn) { for_each_character_part(ctx, mem_read32(e + los::kCharRefs), fn); });
  if ((flags & kFlagPartRefs) && b < kBankCount)
    evaluate([&](auto fn) { for_each_listed_part(b, mem_read32(e + los::kPartRefs), fn); });
}

// a0 = bank, a1 = passed on: every angle fade of the bank measured from its viewers.
void AngleAttenuationUpdate(Ctx* ctx) {
  PassScope scope;
  const int32_t bank = ctx->s32(kA0);
  const uint32_t pass = ctx->a1();
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) return;
  const uint32_t b = static_cast<uint32_t>(bank);
  for_each_entry(b, bank_table::kAngleFades, angle::kBytes, model_part::kAngleFade, [&](GuestAddr e, GuestAddr part) {
    const uint32_t flags = mem_read32(e + angle::kFlags);
    Frame frame(ctx, 32 + kFMatrixSize);
    const GuestAddr pos = frame.at(0), dir = frame.at(16), rot = frame.at(32);
    if (flags & kFlagCamera) {
      for_each_camera(mem_read32(e + angle::kCameras), [&] {
        if (!work_take(kCameraViewUnits, kFades)) return;
        call_game_args(ctx, asViewMatrix2PosRUF, camera() + cam_record::kMatView, pos, 0, 0, dir);
        call_game_args(ctx, AngleAttenuationTarget, b, pass, part, e, pos, dir);
      });
    }
    if (flags & kFlagCharacters) {
      auto view = [&](int32_t n) {
        if (!takes_part(n)) return true;
        if (!work_take(kCharacterViewUnits, kFades)) return false;
        const GuestAddr chr = character::record(static_cast<uint32_t>(n));
        copy_position(pos, chr + character::kPrevPos, false);
        call_game_args(ctx, gaSetRotMatrixY, rot, mem_read32(chr + character::kPrevFacing));
        call_game_args(ctx, AngleAttenuationTarget, b, pass, part, e, pos, rot + 32);
        return true;
      };
      const GuestAddr viewers = mem_read32(e + angle::kCharViewers);
      if (viewers == 0) {
        for (int32_t n = 0; n < static_cast<int32_t>(character::kCount); ++n)
          if (!work_take(kCharacterLookUnits, kFades) || !view(n)) break;
      } else {
        for (uint32_t i = 0;; ++i) {
          const GuestAddr item = viewers + kCharacterPartRefBytes * i;
          if (!readable(item, 4) || s32(item) == -1) break;
          if (!work_take(kCharacterItemUnits, kFades) || !view(s32(item))) break;
        }
      }
    }
  });
}

// a0 = bank, a1 = passed on, a2 = faded part, a3 = entry, t0 = viewer position, t1 = direction.
void AngleAttenuationTarget(Ctx* ctx) {
  const uint32_t b = ctx->a0(), part = ctx->a2(), e = ctx->a3(), pos = ctx->t0(), dir = ctx->t1();
  const uint32_t flags = mem_read32(e + angle::kFlags);
  measure_references(ctx, b, flags, mem_read32(e + angle::kCharRefs), mem_read32(e + angle::kPartRefs), kAngleMeasureUnits,
                     [&](GuestAddr ref) {
    call_game_args(ctx, AngleAttenuationAlphaSet, pos, dir, ref, e, part);
  });
}

// a0 = viewer position, a1 = direction, a2 = reference, a3 = entry, t0 = faded part: the fade by
// the angle between the direction and the way to the reference.
void AngleAttenuationAlphaSet(Ctx* ctx) {
  const GuestAddr pos = ctx->a0(), dir = ctx->a1(), ref = ctx->a2(), e = ctx->a3(), part = ctx->t0();
  const Vec w = util::sub_xyz(util::load_vec(ref), util::load_vec(pos));
  Frame frame(ctx, 16);
  util::store_vec(frame.at(0), util::normalise(w));
  const float c = util::inner_product(ctx, frame.at(0), dir);
  const int32_t a = util::arc_cos(ctx, c);
  const int32_t start = s32(e + angle::kStart), full = s32(e + angle::kFull);
  const float num = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(start)));
  const float den = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(full) - static_cast<uint32_t>(start)));
  const float depth = f32(e + angle::kDepth);
  store_fade(part, model_part::kAngleFade, fmul(fdiv(num, den), depth), depth);
}

}  // namespace gm3::game
