// More shapes of the game's own walks for the device shape sweep: walks along lists whose links
// only lead up through memory (a heap's blocks), which neither hostile words nor a pattern of
// one record repeated make longer than a few steps, built here at their format's length over
// records that lie apart; and streams of one kind of item whose callees take nothing of their
// own (an LZSS page of literals); and arrays searched to their end for what none holds (a bank's
// sound objects, a detector's condition list of bytes of no type, a bank's seek bars none of
// which is in use); and walks whose take pays for callees that take nothing (a part table's view
// matrices rebuilt). The host's caches are emptied before each repetition.
#include <cstdint>
#include <vector>

#include "game/functions.h"
#include "game/main/heap.h"
#include "game/file_loading/bank_info.h"
#include "game/model_hierarchy/model_part.h"
#include "game/strands/seek_bar.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/utilities.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "tests/support/game_walk_shapes.h"

namespace gm3::test {
namespace {

// The area the shapes' records lie in (below the game's globals and the stack).
constexpr GuestAddr kArea = 0x00400000, kAreaEnd = 0x01000000;
constexpr GuestAddr kStackTop = 0x01F00000;

// Calls a walk of the game with a0 and a1, from a fresh context.
void call_walk(GuestFn fn, uint32_t a0, uint32_t a1 = 0) {
  static Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStackTop);
  ctx.set_r32(kA0, a0);
  ctx.set_r32(kA1, a1);
  call_game(&ctx, fn);
}

// QelAllocUsedBorderCheck over a heap whose blocks fill the whole area, each block a gap of 1 to
// 4 KiB above the one before (every header out of the caches, in a page of its own or nearly,
// so that no prefetch runs ahead of the walk), the last one in use: the walk steps over every
// block to the last, its dearest shape, each step one header's read.
constexpr GuestAddr kBorderHeap = kArea;
constexpr uint32_t kBorderGapMin = 1024, kBorderGapSpan = 3072;

void prepare_heap_border(ShapeRng& rng) {
  namespace g = game;
  const GuestAddr first = kBorderHeap + 256;
  mem_write32(kBorderHeap + g::kQelHeapAreaBase, first);
  mem_write32(kBorderHeap + g::kQelHeapAreaSize, kAreaEnd - first);
  GuestAddr prev = 0;
  for (GuestAddr b = first;;) {
    const GuestAddr next = b + kBorderGapMin + 16 * static_cast<uint32_t>(rng() % (kBorderGapSpan / 16));
    const bool last = next + g::kQelBlockBytes > kAreaEnd;
    mem_write32(b + g::kQelBlockInUse, last ? 64 : 0);
    mem_write32(b + g::kQelBlockSize, (last ? kAreaEnd : next) - b);
    mem_write32(b + g::kQelBlockPrev, prev);
    mem_write32(b + g::kQelBlockNext, last ? 0 : next);
    if (last) break;
    prev = b;
    b = next;
  }
  walk_shapes::empty_caches();
}
void run_heap_border() { call_walk(game::QelAllocUsedBorderCheck, kBorderHeap); }

// tnSlideThawing over a page of nothing but literals (every flag byte 0xFF), 2 MiB of them: each
// literal its flag's eighth, its byte read and written by the callees that take nothing of their
// own, a literal's take paying for them all.
constexpr GuestAddr kLzssPage = kArea, kLzssOut = kArea + 0x00400000;
constexpr uint32_t kLzssPageBytes = 0x00200000;

void prepare_lzss_literals(ShapeRng& rng) {
  const uint32_t end = game::kLzssStreamStart + kLzssPageBytes;
  mem_write32(kLzssPage + game::kLzssEndOffset, end);
  for (uint32_t at = game::kLzssStreamStart; at < end; at += 9) {
    mem_write8(kLzssPage + at, 0xFF);
    for (uint32_t k = 1; k < 9 && at + k < end; ++k) mem_write8(kLzssPage + at + k, static_cast<uint8_t>(rng()));
  }
  walk_shapes::empty_caches();
}
void run_lzss_literals() { call_walk(game::tnSlideThawing, kLzssPage, kLzssOut); }

// SSFindSoundObj searching a bank's sound objects for a number none of them has, the array
// filling the area (the array keeps no count: it ends at its record of number 0): each record's
// number read once, from records of 40 bytes one after another as the bank file lays them. The
// same array walked by the room's entry, no record starting its sound: each record's number and
// start word read.
constexpr uint32_t kSoundBank = 10;
constexpr uint32_t kSoundObjBytes = 40;
constexpr GuestAddr kSoundTable = kArea, kSoundList = kArea + 256, kSoundObjs = kArea + 512;

void prepare_sound_search(ShapeRng& rng) {
  game::All_table_TBL.set(kSoundBank, kSoundTable);
  mem_write32(kSoundTable + game::bank_table::kRoomSounds, kSoundList);
  mem_write32(kSoundList + 4, kSoundObjs);
  GuestAddr rec = kSoundObjs;
  for (; rec + 2 * kSoundObjBytes <= kAreaEnd; rec += kSoundObjBytes) {
    mem_write32(rec, 1 + static_cast<uint32_t>(rng() % 0x7FFFFFFE));  // never 0, never the number sought
    mem_write32(rec + 8, 0);                                           // no start on entry
  }
  mem_write32(rec, 0);
  walk_shapes::empty_caches();
}
void run_sound_search() { call_walk(game::SSFindSoundObj, kSoundBank, 0xFFFFFFFFu); }
void run_sound_room_entry() { call_walk(game::SSAutoStartSoundRoomIn, kSoundBank); }

// ssTrigCheckConditions over a detector whose condition list runs to the area's end in bytes
// that name no type (each read by its callee and passed over), its end marker at the last: a
// list of memory's worth of steps, each a step's take paying for its read.
constexpr uint32_t kCondBank = 10;
constexpr GuestAddr kCondDetector = kArea, kCondSection = kArea + 256;
constexpr uint8_t kCondListEnd = 254;

void prepare_condition_list(ShapeRng& rng) {
  namespace dw = game::detector_work;
  game::DetData.set(kCondBank, kCondSection);
  mem_write8(kCondDetector + dw::kNumConds, 1);
  mem_write32(kCondDetector + dw::kCondOffset, 0);
  for (GuestAddr at = kCondSection + 1; at + 1 < kAreaEnd; ++at)
    mem_write8(at, static_cast<uint8_t>(9 + rng() % (253 - 9)));  // no type: 9 .. 252
  mem_write8(kAreaEnd - 1, kCondListEnd);
  walk_shapes::empty_caches();
}
void run_condition_list() { call_walk(game::ssTrigCheckConditions, kCondDetector, kCondBank); }

// asSeekBarAnimation over a scene bank's seek-bar set of the area's worth of bars, none in use
// (no track array): each bar's track word read, the bar's take the walk's only pay.
constexpr int32_t kSeekBank = 10;
constexpr GuestAddr kSeekTable = kArea, kSeekSet = kArea + 512, kSeekBars = kArea + 1024;

void prepare_seek_bars(ShapeRng&) {
  const GuestAddr row = game::bank_info_row(kSeekBank);
  mem_write32(row + game::kBankState, 1);
  mem_write32(row + game::kBankKind, static_cast<uint32_t>(game::kBankKindScene));
  game::All_table_TBL.set(kSeekBank, kSeekTable);
  mem_write32(kSeekTable + game::bank_table::kSeekBarSet, kSeekSet);
  const uint32_t bars = (kAreaEnd - kSeekBars) / game::seek_bar::kBytes;
  mem_write32(kSeekSet + game::seek_bar_set::kCount, bars);
  mem_write32(kSeekSet + game::seek_bar_set::kBars, kSeekBars);
  for (uint32_t j = 0; j < bars; ++j) mem_write32(kSeekBars + game::seek_bar::kBytes * j + game::seek_bar::kTracks, 0);
  walk_shapes::empty_caches();
}
void run_seek_bars() { call_walk(game::asSeekBarAnimation, static_cast<uint32_t>(kSeekBank)); }

// asBuildMirrorMatrixTreeBack over a part table of the area's worth of parts, each of a type
// that gets view matrices: each part's three matrix products made by the callee, which takes
// nothing of its own, the part's rebuild take paying for them.
constexpr GuestAddr kMirrorTable = kArea;

void prepare_mirror_rebuild(ShapeRng&) {
  namespace mps = game::model_parts;
  namespace mp = game::model_part;
  const uint32_t parts = (kAreaEnd - kMirrorTable - mps::kFirstRecord) / mps::kRecordBytes;
  mem_write16(kMirrorTable + mps::kPartCount, static_cast<uint16_t>(parts));
  for (uint32_t n = 0; n < parts; ++n) {
    const GuestAddr p = kMirrorTable + mps::kFirstRecord + mps::kRecordBytes * n;
    mem_write16(p + mp::kLevel, n + 1 < parts ? 0 : 0xFFFF);  // the last ends the table
    mem_write8(p + mp::kType, 0);
  }
  walk_shapes::empty_caches();
}
void run_mirror_rebuild() { call_walk(game::asBuildMirrorMatrixTreeBack, kMirrorTable); }

}  // namespace

std::vector<DeviceShape> game_walk_shapes_b() {
  return {
      {"game: a heap's border found over blocks that fill its area, apart", prepare_heap_border, run_heap_border},
      {"game: an LZSS page of nothing but literals unpacked", prepare_lzss_literals, run_lzss_literals},
      {"game: a bank's sound objects searched for a number none has", prepare_sound_search, run_sound_search},
      {"game: a bank's sound objects walked on room entry, none starting", prepare_sound_search,
       run_sound_room_entry},
      {"game: a detector's condition list of memory's worth of bytes of no type", prepare_condition_list,
       run_condition_list},
      {"game: a scene bank's seek bars of the area's worth, none in use", prepare_seek_bars, run_seek_bars},
      {"game: a part table's view matrices rebuilt, every part rebuilt", prepare_mirror_rebuild, run_mirror_rebuild},
  };
}

}  // namespace gm3::test
