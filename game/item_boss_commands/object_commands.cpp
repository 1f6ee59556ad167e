// The object and draw-mode commands: draw mode 9 switched on and back, one scene object's
// data copied onto another of the same vertex count, and a model part scaled or rotated.
#include <cstdint>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/item_boss_commands/command_values.h"
#include "game/item_boss_commands/part_turn.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {
using command_values::Note;

constexpr uint32_t kDrawModeGlobal = 9;
constexpr int8_t kFixedPartType = 1;  // parts the scale and rotation commands leave alone
constexpr int32_t kMaxVertices = 65535;
constexpr uint32_t kTexBufferBytes = 256;
constexpr uint32_t kPerVertexBlock = ga_object::kTexCoords;  // (vertex count + 1) quadwords

Note copy_note, part_note;

// The bytes of a QelPs2Object and of its GAobject that the copy reads.
constexpr uint32_t kObjectBytes = qel_ps2_object::kDrawCtrlPacket + 4;
constexpr uint32_t kDrawRecordBytes = ga_object::kTexCoords + 4;
bool object_present(GuestAddr obj) { return game_record_present(obj, kObjectBytes); }

// One word of the object list and its object's number read, taken from the frame's work
// share: 12-19 ns a word at the dearest run (bench/object_list_walks_bench.cpp: a list of
// 500,000 distinct objects at random places over 16 MiB, every object's read missing the
// caches, quiet to loaded), rounded up.
constexpr uint64_t kObjectWordUnits = 25;

// The last records of the zero-ended object list whose object numbers are `target_no` and
// `source_no`, 0 for a number no record has. The list runs to its 0 word or the end of game
// memory: one walk finds both (the game walks the list once for each), each word taking its
// cost from the frame's work share. A walk the share ends finds neither, so nothing is copied.
struct CopyPair {
  GuestAddr target = 0, source = 0;
};
CopyPair last_objects(GuestAddr list, int32_t target_no, int32_t source_no) {
  CopyPair found;
  for (uint32_t i = 0;; ++i) {
    if (!work_take(kObjectWordUnits, "tiXcmd_CopyQelPs2Object")) return {};
    const GuestAddr obj = list_word(list, i);
    if (obj == 0) return found;
    const int32_t no = static_cast<int32_t>(mem_read32(obj + qel_ps2_object::kEmitter));
    if (no == target_no) found.target = obj;
    if (no == source_no) found.source = obj;
  }
}

// The model part `n` of the running bank that the scale and rotation commands may change, or 0.
GuestAddr changeable_part(const char* command, int32_t bank, int32_t n) {
  // A part past the bank's part count would change the memory behind the table: refused.
  const bool bank_ok = valid_bank(bank);
  const GuestAddr table = bank_ok ? pModelPartsHeader.get(static_cast<uint32_t>(bank)) : 0;
  if (!game_record_present(table, model_parts::kFirstRecord) || n < 0 || n >= static_cast<int32_t>(mem_read16(table + model_parts::kPartCount))) {
    part_note.say("%s: bank %d has no model part %d, nothing done", command, bank, n);
    return 0;
  }
  const GuestAddr part = model_parts::record(table, static_cast<uint32_t>(n));
  if (!game_record_present(part, model_parts::kRecordBytes)) {
    part_note.say("%s: bank %d's model part %d is no record of the game's memory, nothing done", command, bank, n);
    return 0;
  }
  return static_cast<int8_t>(mem_read8(part + model_part::kType)) == kFixedPartType ? 0 : part;
}
}  // namespace

// tiXcmd_SetDrawMode_Global(on) -> 1: on saves the draw mode and selects mode 9, off puts the
// saved one back.
void tiXcmd_SetDrawMode_Global(Ctx* ctx) {
  const XcmdArgs args(ctx);
  if (args.number(0) == 0) {
    DrawMode = prevDrawMode.get();
  } else {
    prevDrawMode = DrawMode.get();
    DrawMode = kDrawModeGlobal;
  }
  ctx->set_v0(1);
}

// tiXcmd_CopyQelPs2Object(target, list, source, list, 0) -> 1: the source object's +8 word,
// its 256-byte block and its per-vertex block go onto the target of the same vertex count.
void tiXcmd_CopyQelPs2Object(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t target_no = args.number(0);
  const int32_t source_no = args.number(2);
  const int32_t target_list = args.number(1);
  const int32_t source_list = args.number(3);
  const int32_t must_be_zero = args.number(4);
  ctx->set_v0(1);
  if (target_list != source_list || must_be_zero != 0) return;
  const int32_t bank = args.bank();
  const GuestAddr table = valid_bank(bank) ? All_table_TBL.get(static_cast<uint32_t>(bank)) : 0;
  // Missing tables, lists, records or blocks, and vertex counts no object has, end the copy
  // before anything is written: the game would copy wherever the pointers lead. A pointer that
  // names no record of the game's memory (a small number, the kernel's memory, past the end)
  // counts as the 0 the game tests for.
  const uint32_t list_field = target_list == 0 ? bank_table::kObjectList0 : bank_table::kObjectList1;
  const GuestAddr list = game_record_present(table, list_field + 4) ? mem_read32(table + list_field) : 0;
  const CopyPair pair = list != 0 ? last_objects(list, target_no, source_no) : CopyPair{};
  const GuestAddr target = pair.target, source = pair.source;
  const GuestAddr target_draw = object_present(target) ? mem_read32(target + qel_ps2_object::kDrawRecord) : 0;
  const GuestAddr source_draw = object_present(source) ? mem_read32(source + qel_ps2_object::kDrawRecord) : 0;
  if (!game_record_present(target_draw, kDrawRecordBytes) || !game_record_present(source_draw, kDrawRecordBytes)) {
    copy_note.say("tiXcmd_CopyQelPs2Object: bank %d has no objects %d and %d with draw records, nothing copied", bank,
                  target_no, source_no);
    return;
  }
  const int32_t count = static_cast<int32_t>(mem_read32(target_draw + ga_object::kVertexCount));
  if (count != static_cast<int32_t>(mem_read32(source_draw + ga_object::kVertexCount))) return;
  const GuestAddr target_block = mem_read32(target + qel_ps2_object::kTexBufferPacket);
  const GuestAddr source_block = mem_read32(source + qel_ps2_object::kTexBufferPacket);
  const GuestAddr target_vertices = mem_read32(target_draw + kPerVertexBlock);
  const GuestAddr source_vertices = mem_read32(source_draw + kPerVertexBlock);
  const uint64_t vertex_bytes = 16 * (static_cast<uint64_t>(static_cast<uint32_t>(count)) + 1);
  if (count < 0 || count > kMaxVertices || !game_record_present(target_block, kTexBufferBytes) ||
      !game_record_present(source_block, kTexBufferBytes) || !game_record_present(target_vertices, vertex_bytes) ||
      !game_record_present(source_vertices, vertex_bytes)) {
    copy_note.say("tiXcmd_CopyQelPs2Object: objects %d and %d (vertex count %d) lack a block, nothing copied", target_no,
                  source_no, count);
    return;
  }
  mem_write32(target + qel_ps2_object::kTexBufferParams, mem_read32(source + qel_ps2_object::kTexBufferParams));
  for (uint32_t q = 0; q < kTexBufferBytes; q += 16) {
    uint8_t bytes[16];
    mem_read128(source_block + q, bytes);
    mem_write128(target_block + q, bytes);
  }
  call_game_args(ctx, gaMemCopy128, target_vertices, source_vertices, static_cast<uint32_t>(count) + 1);
  ctx->set_v0(1);
}

// tiXcmd_SetScale(part, factor) -> 1: the part's scale x, y and z times the factor.
void tiXcmd_SetScale(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t n = args.number(0);
  const float f = args.amount(1);
  if (const GuestAddr part = changeable_part("tiXcmd_SetScale", args.bank(), n); part != 0) {
    for (uint32_t k = 0; k < 3; ++k) {
      const GuestAddr at = part + model_part::kScale + 4 * k;
      mem_write_f32(at, fsteps::fmul(mem_read_f32(at), f));
    }
  }
  ctx->set_v0(1);
}

// tiXcmd_SetRotation(part, axis, degrees) -> 1: the part's local matrix turned about the
// parent's X, Y or Z axis (L := L x R); another axis leaves it as it is but marks it changed.
void tiXcmd_SetRotation(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t n = args.number(0);
  const float degrees = args.amount(2);
  const int32_t axis = args.number(1);
  if (const GuestAddr part = changeable_part("tiXcmd_SetRotation", args.bank(), n); part != 0) {
    mem_write8(part + model_part::kBuildFlags, mem_read8(part + model_part::kBuildFlags) | model_part::kChangeRequest);
    const GuestFn rotations[] = {gaSetRotMatrixX, gaSetRotMatrixY, gaSetRotMatrixZ};
    const GuestFn fn = axis >= 0 && axis <= 2 ? rotations[axis] : nullptr;
    part_turn::turn(ctx, part + model_part::kLocalMatrix, fn, part_turn::angle16(degrees));
  }
  ctx->set_v0(1);
}

// tiXcmd_TEST00() -> 1.
void tiXcmd_TEST00(Ctx* ctx) { ctx->set_v0(1); }

}  // namespace gm3::game
