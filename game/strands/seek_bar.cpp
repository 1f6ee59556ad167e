// Seek-bar animation: a slider point projected onto a bar of a scene bank picks a frame for
// each of the bar's tracks, and the scene tracks it names are set to that frame, still.
#include "game/strands/seek_bar.h"

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/sdk_system/kernel_library.h"
#include "game/strands/strand_steps.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {
using namespace strand_steps;
namespace src = seek_bar_sources;
namespace sb = seek_bar;
namespace sbt = seek_bar_track;

// The work frame of the per-frame step: the five stack arguments of the scene start, then
// the vectors handed to the cross-point routine.
constexpr uint32_t kFrameBytes = 128;
constexpr uint32_t kEndASlot = 48, kEndBSlot = 64, kNormalSlot = 80, kSliderSlot = 96, kCrossSlot = 112;
constexpr uint32_t kStartKindScenePart = 1;

constexpr const char* kSeekBarWho = "asSeekBarAnimation";

bool valid_bank(int32_t bank) { return bank >= 0 && bank < kBankInfoRowCount; }
int32_t row_word(int32_t bank, uint32_t field) {
  return static_cast<int32_t>(mem_read32(bank_info_row(bank) + field));
}

// The slider point of a bar, or false when the bar is passed over this frame.
bool slider_point(Ctx* ctx, GuestAddr bar, GuestAddr table, Vec* out) {
  const int16_t chr = static_cast<int16_t>(mem_read16(bar + sb::kSliderCharacter));
  GuestAddr part;
  if (chr == sb::kSliderInBank) {
    part = model_parts::record(table, mem_read16(bar + sb::kSliderPart));
  } else {
    if (!character::valid(chr)) return false;
    const GuestAddr rec = character::record(static_cast<uint32_t>(chr));
    if ((mem_read32(rec + character::kCharFlags) & character::kInPlay) == 0) return false;
    const int16_t shape = static_cast<int16_t>(mem_read16(rec + character::kShapeBank));
    if (!valid_bank(shape)) return false;
    ctx->set_a0(pModelPartsHeader.get(static_cast<uint32_t>(shape)));
    ctx->set_r64(kA1, mem_read64(bar + sb::kSliderKey));
    call_game(ctx, game::asFindModelParts);
    part = ctx->v0();
    if (part == 0) return false;
  }
  *out = load_vec(part + model_part::kWorldPos);
  return true;
}
}  // namespace

// a0 = bank: builds the bank's SeekBarSet from its source list at scene set-up.
void asSeekBarInitializeForX(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (!valid_bank(bank) || row_word(bank, kBankKind) != kBankKindScene) return;
  // A table, list or entry pointer that names no record of the game's memory is the game's 0.
  const GuestAddr h = All_table_TBL.get(static_cast<uint32_t>(bank));
  if (!game_record_present(h, bank_table::kSeekBarSet + 4)) return;
  const GuestAddr list = mem_read32(h + bank_table::kSeekBarSources);
  if (!game_record_present(list, src::kCount + 1)) return;
  const GuestAddr entries = mem_read32(list + src::kEntries);
  if (entries == 0) return;
  const uint32_t n = mem_read8(list + src::kCount);
  if (!game_record_present(entries, src::kEntryBytes, n)) {
    log_printf("asSeekBarInitializeForX: seek-bar list %08X of bank %d lies outside guest memory", entries, bank);
    return;
  }
  auto kind = [&](uint32_t i) {
    return static_cast<int16_t>(mem_read16(entries + src::kEntryBytes * i + src::kEntryKind));
  };
  uint32_t k = 0;
  // bound: a byte count (the source list's u8 entry count)
  for (uint32_t i = 0; i < n; ++i) k += kind(i) == src::kKindSeekBar ? 1 : 0;
  const GuestAddr set_cell = h + bank_table::kSeekBarSet;
  if (k == 0) {
    mem_write32(set_cell, 0);
    return;
  }
  call_game_args(ctx, game::_QelAlloc, kHeapJunc, seek_bar_set::kBytes, seek_bar_set::kAlign);
  // A block outside the game's memory is none.
  const GuestAddr set = game_record_present(ctx->v0(), seek_bar_set::kBytes) ? ctx->v0() : 0;
  mem_write32(set_cell, set);
  if (set == 0) return;
  mem_write32(set + seek_bar_set::kCount, k);
  call_game_args(ctx, game::_QelAlloc, kHeapJunc, sb::kBytes * k, sb::kAlign);
  const GuestAddr bars = game_record_present(ctx->v0(), sb::kBytes, k) ? ctx->v0() : 0;
  if (bars == 0) {  // no bars without their array: the set goes too
    call_game_args(ctx, game::_QelFree, kHeapJunc, set_cell);
    return;
  }
  mem_write32(set + seek_bar_set::kBars, bars);
  uint32_t j = 0;
  // bound: a byte count (the source list's u8 entry count)
  for (uint32_t i = 0; i < n; ++i) {
    if (kind(i) != src::kKindSeekBar) continue;
    const GuestAddr e = entries + src::kEntryBytes * i, bar = bars + sb::kBytes * j++;
    mem_write64(bar + sb::kSliderKey, 0);
    mem_write16(bar + sb::kSliderPart, 0);
    mem_write16(bar + sb::kSliderCharacter, 0);
    mem_write16(bar + sb::kTrackCount, 0);
    mem_write32(bar + sb::kTracks, 0);
    mem_write16(bar + sb::kBarPart, mem_read16(e + src::kEntryBarPart));
    const GuestAddr points = mem_read32(e + src::kEntryPoints);
    store_vec(bar + sb::kEndA, load_vec(points));
    store_vec(bar + sb::kEndB, load_vec(points + 16));
  }
}

// a0 = bank: one frame of every seek bar of the bank.
void asSeekBarAnimation(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (!valid_bank(bank) || row_word(bank, kBankState) != 1 || row_word(bank, kBankKind) != kBankKindScene) return;
  const GuestAddr h = All_table_TBL.get(static_cast<uint32_t>(bank));
  if (!game_record_present(h, bank_table::kSeekBarSet + 4)) return;
  const GuestAddr set = mem_read32(h + bank_table::kSeekBarSet);
  if (!game_record_present(set, seek_bar_set::kBytes)) return;
  const int32_t count = static_cast<int32_t>(mem_read32(set + seek_bar_set::kCount));
  if (count <= 0) return;
  const GuestAddr bars = mem_read32(set + seek_bar_set::kBars);
  if (!game_record_present(bars, sb::kBytes, static_cast<uint32_t>(count))) {
    log_printf("asSeekBarAnimation: seek bars %08X of bank %d lie outside guest memory", bars, bank);
    return;
  }
  const GuestAddr table = pModelPartsHeader.get(static_cast<uint32_t>(bank));
  GuestFrame frame(ctx, kFrameBytes);
  const GuestAddr f = frame.sp();
  bool spent = false;  // once the frame's share is spent the step ends where it stands
  for (int32_t j = 0; j < count && !spent && work_take(kSeekBarUnits, kSeekBarWho); ++j) {
    const GuestAddr bar = bars + sb::kBytes * static_cast<uint32_t>(j);
    const GuestAddr tracks = mem_read32(bar + sb::kTracks);
    if (tracks == 0) continue;
    // A bar on a part its table does not hold in the game's memory is not moved, as a switched-off one.
    const GuestAddr r = model_parts::record_present(table, mem_read16(bar + sb::kBarPart));
    if (r == 0 || (mem_read32(r + model_part::kFlags) & model_part::kOffBit) != 0) continue;
    const Mat m = load_mat(r + model_part::kWorldMatrix);
    const Vec a = transform(load_vec(bar + sb::kEndA), m), b = transform(load_vec(bar + sb::kEndB), m);
    const Vec d = sub4(b, a);
    const float k = ps2_rsqrt(1.0f, square_sum(d));
    const Vec n{fmul(d.x, k), fmul(d.y, k), fmul(d.z, k), d.w};
    Vec c;
    if (!slider_point(ctx, bar, table, &c)) continue;
    store_vec(f + kEndASlot, a);
    store_vec(f + kEndBSlot, b);
    store_vec(f + kNormalSlot, n);
    store_vec(f + kSliderSlot, c);
    call_game_args(ctx, game::asGetCrossPointInPlaneWithLine, f + kCrossSlot, f + kEndASlot, f + kEndBSlot,
                   f + kNormalSlot, f + kSliderSlot);
    const Vec v = sub4(load_vec(f + kCrossSlot), a);
    float t = 1.0f;
    if (d.x != 0.0f) t = fdiv(v.x, d.x);
    else if (d.y != 0.0f) t = fdiv(v.y, d.y);
    else if (d.z != 0.0f) t = fdiv(v.z, d.z);
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    const float u = fsub(1.0f, t);

    const uint32_t track_count = mem_read16(bar + sb::kTrackCount);
    if (!game_record_present(tracks, sbt::kBytes, track_count)) {
      log_printf("asSeekBarAnimation: seek-bar tracks %08X of bank %d lie outside guest memory", tracks, bank);
      break;
    }
    for (uint32_t i = 0; i < track_count; ++i) {
      if (!work_take(kSeekBarTrackUnits, kSeekBarWho)) {
        spent = true;
        break;
      }
      const GuestAddr tr = tracks + sbt::kBytes * i;
      const uint32_t kind = mem_read16(tr + sbt::kKind);
      if (kind > 2) continue;
      const float va = static_cast<float>(static_cast<int32_t>(mem_read32(tr + sbt::kValueA)));
      const float vb = static_cast<float>(static_cast<int32_t>(mem_read32(tr + sbt::kValueB)));
      const int32_t value = ps2_float_to_int(fadd(fmul(va, u), fmul(vb, t)));
      const uint64_t stack[5] = {0, 1, 0, kStartKindScenePart, 0};  // loop, still, reverse, kind, character
      for (uint32_t s = 0; s < 5; ++s) mem_write64(f + 8 * s, stack[s]);
      ctx->set_r64(kA0, 0);
      ctx->set_f(12, 1.0f);
      call_game_args(ctx, game::asSceneAnimationStart, 0, h, 0, value, mem_read16(tr + sbt::kTargetPart),
                     kind == 0 ? 1 : 0, kind == 1 ? 1 : 0, kind == 2 ? 1 : 0);
    }
  }
  frame.close();
}

// a0 = bank: frees the track arrays, the bar array and the set at scene teardown.
void asSeekBarFreeForX(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (!valid_bank(bank) || row_word(bank, kBankKind) != kBankKindScene) return;
  const GuestAddr h = All_table_TBL.get(static_cast<uint32_t>(bank));
  if (!game_record_present(h, bank_table::kSeekBarSet + 4)) return;
  const GuestAddr set_cell = h + bank_table::kSeekBarSet;
  const GuestAddr set = mem_read32(set_cell);
  if (!game_record_present(set, seek_bar_set::kBytes)) return;
  const GuestAddr bars = mem_read32(set + seek_bar_set::kBars);
  if (bars != 0) {
    const int32_t count = static_cast<int32_t>(mem_read32(set + seek_bar_set::kCount));
    if (count > 0 && !game_record_present(bars, sb::kBytes, static_cast<uint32_t>(count))) {
      log_printf("asSeekBarFreeForX: seek bars %08X of bank %d lie outside guest memory", bars, bank);
    } else {
      // Each bar freed takes its cost from the frame's work share (the set's count is 32 bits):
      // once it is spent the bars after it keep their tracks' blocks.
      for (int32_t j = 0; j < count && work_take(kSeekBarFreeUnits, "asSeekBarFreeForX"); ++j) {
        const GuestAddr cell = bars + sb::kBytes * static_cast<uint32_t>(j) + sb::kTracks;
        if (mem_read32(cell) != 0) call_game_args(ctx, game::_QelFree, kHeapJunc, cell);
      }
    }
    call_game_args(ctx, game::_QelFree, kHeapJunc, set + seek_bar_set::kBars);
  }
  call_game_args(ctx, game::_QelFree, kHeapJunc, set_cell);
}

}  // namespace gm3::game
