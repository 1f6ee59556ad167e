// Part motion blur: the tables' clearing at game start, starting and ending blurs, the
// per-frame snapshots (a trail of the last frames' poses, or a smear between the previous and
// the current pose) and their insertion into the frame's draw tables.
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/main/bank_draw.h"
#include "game/main/draw_calls.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/screen_effects/part_blur.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/utilities.h"
#include "game/utilities/vector_steps.h"
#include "game/env_effects/env_effects.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

namespace pbo = part_blur_object;
namespace bdo = blur_draw_obj;
namespace bte = blur_trail_entry;
using fsteps::fadd;
using fsteps::fdiv;
using fsteps::fmul;
using fsteps::fsub;

constexpr uint32_t kBlockAlign = 64;
constexpr uint32_t kDrawRowWords = 500;  // a row of osTotalObjTable
constexpr uint8_t kMaxTrailLen = 254;    // a ring of 256 slots would count itself empty when full
constexpr int32_t kSkippedBankKind = 3;
constexpr uint32_t kPausedRunning = 2;   // the pause bit that lets scene banks run

LogOnce said_capacity;
LogOnce said_alloc;
LogOnce said_length;
LogOnce said_row;
LogOnce said_table;
LogOnce said_object;
LogOnce said_bank;
LogOnce said_part;

uint8_t u8_at(GuestAddr a) { return mem_read8(a); }
uint16_t part_no(GuestAddr o) { return mem_read16(o + pbo::kPartNo); }
GuestAddr owner_of(GuestAddr e) { return mem_read32(e + bdo::kOwner); }
GuestAddr max_slot(uint32_t bank, uint32_t i) { return part_blur_max_row(bank) + 4 * i; }
GuestAddr entry_at(uint32_t list, uint32_t bank, uint32_t i) { return part_blur_row(list, bank) + 4 * i; }

// The live entries of a row, at most 47 (its 48th word is the 0 after them).
uint32_t live_count(uint32_t list, uint32_t bank) {
  const uint32_t n = NumPartBlurObj.get(part_blur_count_index(list, bank));
  if (n <= part_blur::kRowEntries) return n;
  log_once(said_row, "part blur: a row counts more entries than it holds; 47 used");
  return part_blur::kRowEntries;
}
void set_count(uint32_t list, uint32_t bank, uint32_t n) {
  NumPartBlurObj.set(part_blur_count_index(list, bank), static_cast<uint8_t>(n));
}

void copy_words(GuestAddr dst, GuestAddr src, uint32_t words) {
  for (uint32_t k = 0; k < words; ++k) mem_write32(dst + 4 * k, mem_read32(src + 4 * k));
}
// The parameter block as 15 doublewords in ascending order.
void copy_block(GuestAddr dst, GuestAddr src) {
  for (uint32_t k = 0; k < draw_ctrl_param::kBytes; k += 8) mem_write64(dst + k, mem_read64(src + k));
}
constexpr uint32_t kAlphaBlendWord = 12, kAlphaTestWord = 32;
void blend_and_test(GuestAddr block) {
  mem_write32(block + kAlphaBlendWord, 1);
  mem_write32(block + kAlphaTestWord, 1);
}

// The BlurDrawObj records a blur lists, none when the array lies outside the game's memory.
uint32_t draw_obj_count(GuestAddr o) {
  const GuestAddr objs = mem_read32(o + pbo::kDrawObjs);
  const uint32_t listed = u8_at(o + pbo::kNumDrawObjs);
  return game_record_present(objs, bdo::kBytes, listed) ? listed : 0;
}

// Snapshots held by a blur: the ring's fill, its capacity taken as (L + 1) mod 256.
int32_t snapshot_count(GuestAddr o) {
  const int32_t l = u8_at(o + pbo::kTrailLen), t = u8_at(o + pbo::kTrailTail), h = u8_at(o + pbo::kTrailHead);
  const int32_t capacity = (l + 1) & 0xFF;
  if (t < h) return h - t;
  if (t == h) return 0;
  return capacity + h - t;
}

// An object's give-back at a blur's end on the optimised build (its object record, draw record
// and draw-control block read, the 120-byte block copied; gaSetupDrawCtrlData takes for itself):
// 355-373 ns over a one-frame blur of 255 objects, the records scattered over 16 MiB, caches
// emptied (bench/copy_walks_bench.cpp BM_PartBlurOneFrameRelease), rounded up with room for a
// more loaded machine.
constexpr uint64_t kReleaseObjectUnits = 800;

// Gives a one-frame blur's objects their own drawing back, then frees the snapshot block,
// the BlurDrawObj array and the blur itself. The give-back runs whole (an object left with the
// blur's draw control would keep drawing as the blur), each object taking its cost for
// `routine`, the ending that called.
void release(Ctx* ctx, GuestAddr o, const char* routine) {
  if (!game_record_present(o, pbo::kBytes)) return;  // no blur record: nothing to give back or free
  GuestStackFrame frame(ctx, draw_ctrl_param::kArgSlotBytes + 16);
  const GuestAddr vars = frame.at(draw_ctrl_param::kArgSlotBytes);
  const GuestAddr objs = mem_read32(o + pbo::kDrawObjs);
  const uint32_t listed = u8_at(o + pbo::kNumDrawObjs);
  const uint32_t n = game_record_present(objs, bdo::kBytes, listed) ? listed : 0;
  mem_write32(vars, n != 0 ? mem_read32(objs + bdo::kTrail) : 0);
  mem_write32(vars + 4, objs);
  mem_write32(vars + 8, o);
  if (u8_at(o + pbo::kBlurMode) == pbo::kOneFrame) {
    for (uint32_t k = 0; k < n; ++k) {
      (void)work_take(kReleaseObjectUnits, routine);
      // An object without a draw record or draw-control block has nothing of its own to get back.
      const GuestAddr q = mem_read32(objs + bdo::kBytes * k + bdo::kObject);
      const bool object = game_record_present(q, qel_ps2_object::kDrawCtrlPacket + 4);
      const GuestAddr draw = object ? mem_read32(q + qel_ps2_object::kDrawRecord) : 0;
      const GuestAddr block = object ? mem_read32(q + qel_ps2_object::kDrawCtrlParams) : 0;
      if (game_record_present(draw, ga_object::kAmbient + 4))
        mem_write32(draw + ga_object::kAmbient, mem_read32(o + pbo::kPartColor));
      if (!game_record_present(block, draw_ctrl_param::kBytes)) {
        log_once(said_object, "part blur: an object without a draw-control block is passed over");
        continue;
      }
      copy_block(block, o + pbo::kSavedDrawCtrl);
      call_with_block(ctx, gaSetupDrawCtrlData, mem_read32(q + qel_ps2_object::kDrawCtrlPacket), block);
    }
  }
  for (uint32_t k = 0; k < 3; ++k) call_game_args(ctx, _QelFree, kHeapJunc, vars + 4 * k);
}

// ns an object-list word of a blur's start on the optimised build (the word read, its object's
// part number read and compared), measured over objects scattered over memory
// (bench/copy_walks_bench.cpp).
constexpr uint64_t kStartListWordUnits = 20;
// A snapshot of a blur's update: two matrices of 16 interpolated floats written and 39 words of
// the object and its draw record copied into a 320-byte trail entry: 144 ns on a quiet machine
// over trails of 255 snapshots, objects and draw records scattered over 16 MiB
// (bench/copy_walks_bench.cpp BM_PartBlurOneFrameUpdate), rounded up with room for a loaded one.
constexpr uint64_t kBlurSnapshotUnits = 400;

// An object of a draw list that belongs to the blurred part, and its place in the list.
struct PartObject {
  GuestAddr object;
  uint32_t index;
};

// The objects of list l of the bank that belong to part p, in list order, up to the list's 0
// word. The list's length comes from the bank data: each word takes its cost from the frame's
// share, and false once the share is spent (the blur is not started this frame).
bool draw_list(uint32_t bank, uint32_t l, uint16_t p, std::vector<PartObject>* out) {
  const GuestAddr list = mem_read32(All_table_TBL.get(bank) + bank_table::kObjectList0 + 4 * l);
  for (uint32_t i = 0;; ++i) {
    const GuestAddr q = list_word(list, i);
    if (q == 0) return true;
    if (!work_take(kStartListWordUnits, "ssPartMotionBlurStart")) return false;
    if (mem_read32(q + qel_object::kPartIndex) == p) out->push_back({q, i});
  }
}

// Copies an object record into snapshot s, pointed at the snapshot's own draw record and at
// its BlurDrawObj's draw control.
void snapshot_object(GuestAddr s, GuestAddr e, GuestAddr q) {
  copy_words(s, q, bte::kObjectWords);
  mem_write32(s + qel_ps2_object::kDrawRecord, s + bte::kDrawRecord);
  mem_write32(s + qel_ps2_object::kDrawCtrlParams, e + bdo::kDrawCtrlParam);
  mem_write32(s + qel_ps2_object::kDrawCtrlPacket, e + bdo::kDrawCtrlPacket);
}
void snapshot_draw_record(GuestAddr s, GuestAddr ga) {
  copy_words(s + bte::kDrawRecord, ga, bte::kDrawRecordBytes / 4);
  mem_write32(s + bte::kDrawRecord + ga_object::kMatrix, s + bte::kMatrix0);
  mem_write32(s + bte::kDrawRecord + ga_object::kParams, s + bte::kMatrix1);
}

// The words a draw table may take from dst: the rest of its osTotalObjTable row.
uint32_t row_room(GuestAddr dst) {
  const uint32_t offset = dst - kOsTotalObjTable;
  if (dst >= kOsTotalObjTable && offset < 3 * kSortPassBytes) return kDrawRowWords - (offset % kSortBankBytes) / 4;
  return kDrawRowWords;
}

}  // namespace

void reset_part_blur_reports_for_tests() {
  for (LogOnce* said :
       {&said_capacity, &said_alloc, &said_length, &said_row, &said_table, &said_object, &said_bank, &said_part})
    said->reset();
}

// ---- Records and ending -----------------------------------------------------------------------

void ssPartMotionBlurGlobalInit(Ctx* ctx) {
  (void)ctx;
  for (uint32_t b = 0; b < part_blur::kBanks; ++b) {
    for (uint32_t l = 0; l < part_blur::kLists; ++l) {
      mem_write32(entry_at(l, b, 0), 0);
      set_count(l, b, 0);
    }
    mem_write32(max_slot(b, 0), 0);
  }
  for (uint32_t i = 0; i < ambient_change::kSlots; ++i) {
    const GuestAddr r = kCharAmbChangeFlag + ambient_change::kBytes * i;
    for (uint32_t k = 0; k < 8; k += 2) mem_write16(r + k, 0);
    for (uint32_t k = 8; k < ambient_change::kShadow; k += 4) mem_write32(r + k, 0);
    CharAmbChangeColor.set(i, 0);
  }
}

// a0 = part number (low 16 bits), a1 = bank: the part's blur ends and its memory is freed.
void ssPartMotionBlurEnd(Ctx* ctx) {
  const uint16_t p = static_cast<uint16_t>(ctx->a0());
  const uint32_t bank = ctx->a1();
  if (bank >= part_blur::kBanks) return;  // no bank of that number: no blur to end
  GuestAddr found = 0;
  for (uint32_t w = 0, r = 0; w < part_blur::kMaxRowWords;) {
    const GuestAddr o = mem_read32(max_slot(bank, w));
    if (o == 0) break;
    if (found == 0 && part_no(o) == p) {
      found = o;
      ++r;
    }
    const uint32_t moved = r < part_blur::kMaxRowWords ? mem_read32(max_slot(bank, r)) : 0;
    if (r >= part_blur::kMaxRowWords)
      log_once(said_row, "part blur: a bank's blur row has no end; ended at its last slot");
    mem_write32(max_slot(bank, w), moved);
    if (moved == 0) break;
    ++w;
    ++r;
  }
  if (found == 0) return;

  for (uint32_t l = 0; l < part_blur::kLists; ++l) {
    uint32_t n = live_count(l, bank);
    // bound: a fixed table's size (the row's 47 entries)
    for (uint32_t i = n; i-- > 0;) {
      const GuestAddr e = mem_read32(entry_at(l, bank, i));
      if (e == 0 || part_no(owner_of(e)) != p) continue;
      // bound: a fixed table's size (the row's 47 entries)
      for (uint32_t k = i; k < n; ++k) mem_write32(entry_at(l, bank, k), mem_read32(entry_at(l, bank, k + 1)));
      --n;
      set_count(l, bank, n);
    }
  }
  release(ctx, found, "ssPartMotionBlurEnd");
}

// a0 = bank: every blur of the bank ends (scene teardown).
void ssPartMotionBlurAllEnd(Ctx* ctx) {
  const uint32_t bank = ctx->a0();
  if (bank >= part_blur::kBanks) return;  // no bank of that number: no blurs to end
  for (uint32_t i = 0; i < part_blur::kMaxRowWords; ++i) {
    const GuestAddr o = mem_read32(max_slot(bank, i));
    if (o == 0) break;
    release(ctx, o, "ssPartMotionBlurAllEnd");
  }
  mem_write32(max_slot(bank, 0), 0);
  for (uint32_t l = 0; l < part_blur::kLists; ++l) {
    mem_write32(entry_at(l, bank, 0), 0);
    set_count(l, bank, 0);
  }
}

// ---- Start ----------------------------------------------------------------------------------

namespace {
// Part p of the bank when its record (to its view matrices) lies in the game's memory, else 0.
GuestAddr blurred_part(uint32_t bank, uint32_t p) {
  return model_parts::record_present(pModelPartsHeader.get(bank), p, model_part::kL2V + 64);
}
}  // namespace

// a0 = part, a1 = trail length L, a2 = bank, a3 = mode (1 one frame), t0 = alpha rate percent.
void ssPartMotionBlurStart(Ctx* ctx) {
  const uint16_t p = static_cast<uint16_t>(ctx->a0());
  uint8_t len = static_cast<uint8_t>(ctx->a1());
  const uint32_t bank = ctx->a2();
  const uint8_t mode = static_cast<uint8_t>(ctx->a3());
  const uint8_t rate = static_cast<uint8_t>(ctx->r32(kT0));
  const bool one_frame = mode == pbo::kOneFrame;
  if (bank >= part_blur::kBanks) {  // no bank of that number: no row to hold its blur
    log_once(said_bank, "part blur: a blur of a bank past the tables is not started");
    return;
  }
  // The part's matrices are read every frame: a part table or part outside the game's memory
  // has none to blur.
  if (blurred_part(bank, p) == 0) {
    log_once(said_part, "part blur: a part outside the game's memory is not blurred");
    return;
  }

  uint32_t slot = 0;
  for (; slot < part_blur::kMaxRowWords; ++slot) {
    const GuestAddr o = mem_read32(max_slot(bank, slot));
    if (o == 0) break;
    if (part_no(o) == p) return;
  }
  std::vector<PartObject> lists[2];
  if (!draw_list(bank, 0, p, &lists[0]) || !draw_list(bank, 1, p, &lists[1])) return;
  const uint64_t per_list[2] = {lists[0].size(), lists[1].size()};
  const uint32_t n = static_cast<uint32_t>(per_list[0] + per_list[1]);
  if (slot >= part_blur::kMaxRowBlurs || live_count(0, bank) + per_list[0] > part_blur::kRowEntries ||
      live_count(1, bank) + per_list[1] > part_blur::kRowEntries) {
    log_once(said_capacity, "part blur: a bank has no room for another blur; not started");
    return;
  }
  if (!one_frame && len > kMaxTrailLen) {
    log_once(said_length, "part blur: a trail of 255 snapshots is kept at 254");
    len = kMaxTrailLen;
  }

  // The BlurDrawObj array, the snapshot block and the blur; a part without objects needs only
  // the blur.
  GuestStackFrame frame(ctx, draw_ctrl_param::kArgSlotBytes + 16);
  const GuestAddr vars = frame.at(draw_ctrl_param::kArgSlotBytes);
  const uint32_t sizes[3] = {n * bdo::kBytes, (len + 1u) * n * bte::kBytes, pbo::kBytes};
  bool ok = true;
  for (uint32_t k = 0; k < 3; ++k) mem_write32(vars + 4 * k, 0);
  // bound: a fixed table's size (a blur's three blocks)
  for (uint32_t k = 0; k < 3 && ok; ++k) {
    if (sizes[k] == 0) continue;
    call_game_args(ctx, _QelAlloc, kHeapJunc, sizes[k], kBlockAlign);
    mem_write32(vars + 4 * k, ctx->v0());
    ok = game_record_present(ctx->v0(), sizes[k]);  // a block outside the game's memory is none
  }
  if (!ok) {
    log_once(said_alloc, "part blur: no heap room for a blur; not started");
    for (uint32_t k = 0; k < 3; ++k) call_game_args(ctx, _QelFree, kHeapJunc, vars + 4 * k);
    return;
  }
  const GuestAddr objs = mem_read32(vars), trails = mem_read32(vars + 4), o = mem_read32(vars + 8);

  mem_write32(max_slot(bank, slot), o);
  mem_write32(max_slot(bank, slot + 1), 0);
  mem_write8(o + pbo::kBlurMode, mode);
  mem_write16(o + pbo::kPartNo, p);
  mem_write8(o + pbo::kTrailLen, len);
  mem_write8(o + pbo::kTrailTail, 0);
  mem_write8(o + pbo::kTrailHead, one_frame ? len : 0);
  if (one_frame) mem_write_f32(o + pbo::kAlphaRate, static_cast<float>(rate));
  mem_write8(o + pbo::kNumDrawObjs, static_cast<uint8_t>(n));
  mem_write32(o + pbo::kDrawObjs, objs);
  const GuestAddr table = All_table_TBL.get(bank);
  mem_write32(o + pbo::kPartColor, bank_table::word(table, bank_table::kPartColours) + 16u * p);
  const GuestAddr part = blurred_part(bank, p);
  util::copy_quads(o + pbo::kPrevMatrix, part + model_part::kScaledL2V, 4);

  uint32_t k = 0;
  for (uint32_t l = 0; l < 2; ++l) {
    // bound: a fixed table's size (the row's 47 entries, which the part's objects were checked to fit)
    for (const PartObject& po : lists[l]) {
      const GuestAddr q = po.object;
      const uint32_t i = po.index;
      const GuestAddr d = objs + bdo::kBytes * k;
      const GuestAddr block = mem_read32(q + qel_ps2_object::kDrawCtrlParams);
      copy_block(d + bdo::kDrawCtrlParam, block);
      blend_and_test(d + bdo::kDrawCtrlParam);
      mem_write32(d + bdo::kObjIndex, i);
      mem_write32(d + bdo::kObject, q);
      mem_write32(d + bdo::kTrail, trails + k * (len + 1u) * bte::kBytes);
      mem_write32(d + bdo::kOwner, o);
      if (one_frame) {
        // An object without a draw record or draw-control block keeps its drawing as it is.
        if (const GuestAddr draw = mem_read32(q + qel_ps2_object::kDrawRecord); game_record_present(draw, ga_object::kAmbient + 4))
          mem_write32(draw + ga_object::kAmbient, o + pbo::kBlurColor);
        copy_block(o + pbo::kSavedDrawCtrl, block);
        if (game_record_present(block, draw_ctrl_param::kBytes)) {
          blend_and_test(block);
          call_with_block(ctx, gaSetupDrawCtrlData, mem_read32(q + qel_ps2_object::kDrawCtrlPacket), block);
        }
      }
      call_with_block(ctx, gaSetupDrawCtrlData, d + bdo::kDrawCtrlPacket, d + bdo::kDrawCtrlParam);
      // Sorted by object index; an equal index goes before the entries already there.
      const uint32_t c = live_count(l, bank);
      uint32_t j = c;
      // bound: a fixed table's size (the row's 47 entries)
      while (j > 0 && static_cast<int32_t>(mem_read32(mem_read32(entry_at(l, bank, j - 1)) + bdo::kObjIndex)) >=
                          static_cast<int32_t>(i)) {
        mem_write32(entry_at(l, bank, j), mem_read32(entry_at(l, bank, j - 1)));
        --j;
      }
      mem_write32(entry_at(l, bank, j), d);
      set_count(l, bank, c + 1);
      ++k;
    }
    mem_write32(entry_at(l, bank, live_count(l, bank)), 0);
  }
}

// ---- The per-frame update -----------------------------------------------------------------------

// A blur's visit by the update on the optimised build (its slot and mode read, the update of its
// kind called; the updates' own work not counted): 87-91 ns over 86 banks of 15 blurs each, the
// blur records scattered over 16 MiB, caches emptied (bench/copy_walks_bench.cpp
// BM_PartBlurUpdateVisits), rounded up with room for a more loaded machine.
constexpr uint64_t kBlurVisitUnits = 200;

// Each bank's blurs are updated, each visit taking its cost; once the share is spent the update
// ends where it stands, the blurs not reached left as they are for this frame.
void ssPartMotionBlurUpdate(Ctx* ctx) {
  bool spent = false;
  auto step = [&](uint32_t b) {
    for (uint32_t i = 0; i < part_blur::kMaxRowWords; ++i) {
      const GuestAddr o = mem_read32(max_slot(b, i));
      if (o == 0) break;
      if (!work_take(kBlurVisitUnits, "ssPartMotionBlurUpdate")) {
        spent = true;
        return;
      }
      if (u8_at(o + pbo::kBlurMode) == pbo::kOneFrame) {
        call_game_args(ctx, tiOneFrameMotionBlurUpdate, b, o);
      } else {
        call_game_args(ctx, ssPartMotionBlurPush_Back, o);
        call_game_args(ctx, ssPartMotionBlurUpdateAlpha, o);
      }
    }
  };
  // A bank is visited at its first row; a row count below 1 steps one row.
  auto walk = [&](uint32_t from, uint32_t to, bool scene) {
    for (uint32_t b = from; b < to && !spent;) {
      const GuestAddr row = bank_info_row(static_cast<int32_t>(b));
      if (mem_read32(row + kBankDrawn) == 0 || (scene && static_cast<int32_t>(mem_read32(row + kBankKind)) == kSkippedBankKind)) {
        ++b;
        continue;
      }
      step(b);
      const int32_t rows = static_cast<int32_t>(mem_read32(row + kBankRows));
      b += rows > 0 ? static_cast<uint32_t>(rows) : 1u;
    }
  };
  walk(0, 6, false);
  const uint32_t pause = pause_.get();
  if (pause != 0 && (pause & kPausedRunning) == 0) return;
  walk(6, part_blur::kBanks, true);
}

// a0 = a trail blur: each object's current pose goes into the ring at its head.
void ssPartMotionBlurPush_Back(Ctx* ctx) {
  const GuestAddr o = ctx->a0();
  if (!game_record_present(o, pbo::kBytes)) return;  // no blur record
  uint32_t h = u8_at(o + pbo::kTrailHead), t = u8_at(o + pbo::kTrailTail);
  const uint32_t slots = u8_at(o + pbo::kTrailLen) + 1u;
  const uint32_t n = draw_obj_count(o);
  const GuestAddr objs = mem_read32(o + pbo::kDrawObjs);
  // Each object's snapshot takes its cost first (as dear as a one-frame blur's at most: its
  // matrices are copied, not interpolated); a push the share cannot give whole is not made this
  // frame, the trail left as it was.
  if (!work_take(n, kBlurSnapshotUnits, "ssPartMotionBlurPush_Back")) return;
  // bound: a byte count (the blur's u8 draw-object count, taken for above)
  for (uint32_t j = 0; j < n; ++j) {
    const GuestAddr e = objs + bdo::kBytes * j;
    // An object outside the game's memory has no draw record.
    const GuestAddr q = mem_read32(e + bdo::kObject);
    const GuestAddr ga = game_record_present(q, qel_ps2_object::kDrawRecord + 4) ? mem_read32(q + qel_ps2_object::kDrawRecord) : 0;
    const GuestAddr trail = mem_read32(e + bdo::kTrail);
    const GuestAddr s = trail + bte::kBytes * h;
    // No object to take a snapshot of, or no trail slot to put it in.
    if (ga == 0 || trail == 0 || !game_record_present(s, bte::kBytes)) {
      log_once(said_object, "part blur: a draw object without its object, draw record or trail is passed over");
      continue;
    }
    util::copy_quads(s + bte::kMatrix0, mem_read32(ga + ga_object::kMatrix), 4);
    util::copy_quads(s + bte::kMatrix1, mem_read32(ga + ga_object::kParams), 4);
    snapshot_draw_record(s, ga);
    mem_write32(s + bte::kDrawRecord + ga_object::kAmbient, o + pbo::kBlurColor);
    snapshot_object(s, e, q);
  }
  h = (h + 1) % slots;
  mem_write8(o + pbo::kTrailHead, static_cast<uint8_t>(h));
  if (h == t) mem_write8(o + pbo::kTrailTail, static_cast<uint8_t>((t + 1) % slots));
}

// a0 = a trail blur: its colour is the part's with the alpha lowered by 128 / (L + 1) per
// snapshot held, within -255 .. 255.
void ssPartMotionBlurUpdateAlpha(Ctx* ctx) {
  const GuestAddr o = ctx->a0();
  if (!game_record_present(o, pbo::kBytes)) return;  // no blur record
  const int32_t n = snapshot_count(o);
  if (n == 0) return;
  const GuestAddr colour = mem_read32(o + pbo::kPartColor);
  util::copy_quad(o + pbo::kBlurColor, colour);
  const float w = ps2_clamp(mem_read_f32(colour + 12));
  const float len = static_cast<float>(u8_at(o + pbo::kTrailLen));
  float a = fsub(w, fdiv(fmul(static_cast<float>(n), 128.0f), fadd(len, 1.0f)));
  if (a < -255.0f) a = -255.0f;
  if (a > 255.0f) a = 255.0f;
  mem_write_f32(o + pbo::kBlurAlpha, a);
}

// a0 = bank, a1 = a one-frame blur: L snapshots spread from the previous frame's matrix
// towards the current one, then the current matrix becomes the previous.
void tiOneFrameMotionBlurUpdate(Ctx* ctx) {
  const uint32_t bank = ctx->a0();
  const GuestAddr o = ctx->a1();
  if (!game_record_present(o, pbo::kBytes)) return;  // no blur record
  const GuestAddr colour = mem_read32(o + pbo::kPartColor);
  util::copy_quad(o + pbo::kBlurColor, colour);
  const float x = ps2_clamp(mem_read_f32(o + pbo::kBlurAlpha));
  const float r = ps2_clamp(mem_read_f32(o + pbo::kAlphaRate));
  mem_write_f32(o + pbo::kBlurAlpha, fsub(fmul(fdiv(r, 100.0f), fadd(x, 128.0f)), 128.0f));

  const GuestAddr part = bank < part_blur::kBanks ? blurred_part(bank, part_no(o)) : 0;
  if (part == 0) {  // the part's table has gone from the game's memory: no snapshot
    log_once(said_part, "part blur: a part outside the game's memory is not blurred");
    return;
  }
  const GuestAddr current = part + model_part::kScaledL2V;
  util::Vec c[4], p[4];
  VuVec c_bits[4];
  for (uint32_t row = 0; row < 4; ++row) {
    c[row] = util::load_vec(current + 16 * row);
    c_bits[row] = load_fvector(current + 16 * row);
    p[row] = util::load_vec(o + pbo::kPrevMatrix + 16 * row);
  }
  const uint32_t len = u8_at(o + pbo::kTrailLen);
  const GuestAddr objs = mem_read32(o + pbo::kDrawObjs);
  const uint32_t n = draw_obj_count(o);
  for (uint32_t j = 0; j < n; ++j) {
    const GuestAddr e = objs + bdo::kBytes * j;
    // An object outside the game's memory has no draw record.
    const GuestAddr q = mem_read32(e + bdo::kObject);
    const GuestAddr ga = game_record_present(q, qel_ps2_object::kDrawRecord + 4) ? mem_read32(q + qel_ps2_object::kDrawRecord) : 0;
    const GuestAddr trail = mem_read32(e + bdo::kTrail);
    // No object to take a snapshot of, or no trail of L snapshots to put them in.
    if (ga == 0 || trail == 0 || !game_record_present(trail, bte::kBytes, len)) {
      log_once(said_object, "part blur: a draw object without its object, draw record or trail is passed over");
      continue;
    }
    // The object's snapshots take their cost from the frame's work share first; an update the
    // share cannot give ends there, the objects before it done.
    if (!work_take(len, kBlurSnapshotUnits, "tiOneFrameMotionBlurUpdate")) break;
    // bound: a byte count (the blur's u8 trail length, taken for above)
    for (uint32_t k = 0; k < len; ++k) {
      const GuestAddr s = trail + bte::kBytes * k;
      const float f = fdiv(static_cast<float>(k), static_cast<float>(len));
      for (uint32_t row = 0; row < 4; ++row) {
        const util::Vec& a = p[row];
        const util::Vec& b = c[row];
        const util::Vec m{fadd(a.x, fmul(fsub(b.x, a.x), f)), fadd(a.y, fmul(fsub(b.y, a.y), f)),
                          fadd(a.z, fmul(fsub(b.z, a.z), f)), fadd(a.w, fmul(fsub(b.w, a.w), f))};
        util::store_vec(s + bte::kMatrix0 + 16 * row, m);
        util::store_vec(s + bte::kMatrix1 + 16 * row, m);
      }
      snapshot_draw_record(s, ga);
      snapshot_object(s, e, q);
    }
  }
  for (uint32_t row = 0; row < 4; ++row) store_fvector(o + pbo::kPrevMatrix + 16 * row, c_bits[row]);
}

// ---- Counting and insertion -----------------------------------------------------------------------

// a0 = a blur: v0 = the snapshots it holds.
void ssGetNumBlurDrawObj(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(snapshot_count(ctx->a0()))); }

// a0 = bank, a1 = draw list: v0 = the snapshots of all the row's entries.
void ssGetNumBlurDrawObjForScene(Ctx* ctx) {
  const uint32_t bank = ctx->a0(), list = ctx->a1();
  int32_t total = 0;
  if (list < part_blur::kLists) {
    const uint32_t n = live_count(list, bank);
    // bound: a fixed table's size (the row's 47 entries)
    for (uint32_t i = 0; i < n; ++i) {
      const GuestAddr e = mem_read32(entry_at(list, bank, i));
      if (e != 0) total += snapshot_count(owner_of(e));
    }
  }
  ctx->set_v0(static_cast<uint32_t>(total));
}

// a0 = first word to write, a1 = a BlurDrawObj: its snapshots newest first, at most L; v0 =
// the words written.
void ssAddBlurObjToDrawTableInOrder(Ctx* ctx) {
  const GuestAddr dst = ctx->a0(), e = ctx->a1();
  const GuestAddr o = owner_of(e);
  const uint32_t len = u8_at(o + pbo::kTrailLen), t = u8_at(o + pbo::kTrailTail);
  uint32_t s = u8_at(o + pbo::kTrailHead), written = 0;
  if (!game_record_present(dst, 4, len)) {  // no table to fill: no snapshot entered
    ctx->set_v0(0);
    return;
  }
  // bound: a byte count (the blur's u8 trail length: at most that many written)
  while (len != 0 && s != t) {
    s = s == 0 ? len : s - 1;
    mem_write32(dst + 4 * written, mem_read32(e + bdo::kTrail) + bte::kBytes * s);
    if (++written == len) break;
  }
  ctx->set_v0(written);
}

// a0 = bank, a1 = destination table, a2 = source table, a3 = its count with the 0, t0 = draw
// list: the bank's snapshots enter the table, behind their objects when the bank was sorted
// into it this frame (source = destination), else after all objects.
void ssPartMotionBlurInsertObjToDrawTable(Ctx* ctx) {
  const uint32_t bank = ctx->a0();
  const GuestAddr dst = ctx->a1(), src = ctx->a2();
  const int32_t c = ctx->s32(kA3);
  const uint32_t list = ctx->r32(kT0);
  if (list >= part_blur::kLists) return;
  call_game_args(ctx, ssGetNumBlurDrawObjForScene, bank, list);
  const int32_t total = ctx->s32(kV0);
  const uint32_t room = row_room(dst);
  if (!game_record_present(dst, 4, room)) {  // no table to fill
    log_once(said_table, "part blur: a draw table outside the game's memory gets no blur snapshots");
    return;
  }
  const uint32_t n = live_count(list, bank);
  auto table_full = [&]() {
    log_once(said_table, "part blur: a draw table has no room for the blur snapshots; left out");
  };
  auto add = [&](GuestAddr at, GuestAddr e) {
    call_game_args(ctx, ssAddBlurObjToDrawTableInOrder, at, e);
    return ctx->v0();
  };

  if (dst == src) {
    if (n == 0) return;
    // The merge needs every entry at a position of the table, in ascending order, with the
    // snapshots they count; otherwise the table stays as it is.
    int32_t placed = 0, last = 0;
    // bound: a fixed table's size (the row's 47 entries)
    for (uint32_t i = 0; i < n; ++i) {
      const GuestAddr e = aftSortALLpartBlurObj.get(i);
      const int32_t pos = e != 0 ? static_cast<int32_t>(mem_read32(e + bdo::kDrawIndex)) : -1;
      if (pos < last || static_cast<int64_t>(pos) >= static_cast<int64_t>(c) - 1) {  // no count wraps
        log_once(said_row, "part blur: the sorted entries do not match the draw table; snapshots left out");
        return;
      }
      last = pos;
      placed += snapshot_count(owner_of(e));
    }
    if (placed != total || c < 1 || total < 0 || static_cast<int64_t>(c) + total > static_cast<int64_t>(room)) {
      if (placed != total)
        log_once(said_row, "part blur: the sorted entries do not match the draw table; snapshots left out");
      else table_full();
      return;
    }
    int32_t j = c - 1, remaining = total;
    // bound: a fixed table's size (the row's 47 entries)
    for (uint32_t i = n; i-- > 0;) {
      const GuestAddr e = aftSortALLpartBlurObj.get(i);
      const int32_t pos = static_cast<int32_t>(mem_read32(e + bdo::kDrawIndex));
      // bound: a fixed table's size (the 500 words of a draw-table row: j only falls, from below the room)
      for (; j > pos; --j) mem_write32(dst + 4 * static_cast<uint32_t>(j + remaining), mem_read32(dst + 4 * static_cast<uint32_t>(j)));
      remaining -= snapshot_count(owner_of(e));
      add(dst + 4 * static_cast<uint32_t>(pos + remaining + 1), e);
    }
    return;
  }

  uint32_t j = c > 1 ? static_cast<uint32_t>(c - 1) : 0;
  if (j > room - 1) {
    table_full();
    j = room - 1;
  }
  copy_words(dst, src, j);
  // bound: a fixed table's size (the row's 47 entries)
  for (uint32_t i = 0; i < n; ++i) {
    const GuestAddr e = mem_read32(entry_at(list, bank, i));
    if (e == 0) continue;
    const uint32_t count = static_cast<uint32_t>(snapshot_count(owner_of(e)));
    if (j + count > room - 1) {
      table_full();
      break;
    }
    // The table's end stays within its room whatever the insert reports.
    const uint32_t added = add(dst + 4 * j, e), space = room - 1 - j;
    j += added < space ? added : space;
  }
  mem_write32(dst + 4 * j, 0);
}

}  // namespace gm3::game
