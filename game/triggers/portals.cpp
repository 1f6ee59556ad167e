// Room and group portals: once per frame the characters of two fixed lists are moved from
// room to room when they pass a scene portal and from group to group when they cross a
// group portal.
#include <cstdint>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/triggers/character.h"
#include "game/triggers/scene_shapes.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace character;
using trig::Vec4;

inline constexpr GuestArray<int16_t> ssScnShiftCharList{0x01939D68, 6};
inline constexpr GuestArray<int16_t> ssGrpShiftCharList{0x01939D78, 6};

constexpr uint32_t kAmbientRequestBytes = 28;  // the callee may fill up to +27
constexpr int16_t kAmbientChangeLength = 64;
constexpr uint32_t kDirectLightFrames = 20;
constexpr uint32_t kRoomEnterVariable = 32;

int32_t scene_of(GuestAddr c) { return static_cast<int16_t>(mem_read16(c + kSceneNo)); }

// The list word of the scene bank's data table, 0 for none.
GuestAddr bank_list(int32_t bank, uint32_t word) {
  if (!valid_bank(bank)) return 0;
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
  return table == 0 ? 0 : mem_read32(table + word);
}

void run_list(Ctx* ctx, const GuestArray<int16_t>& list, GuestFn check) {
  for (uint32_t i = 0; i < list.size(); ++i) {
    const int32_t slot = list.get(i);
    if (!valid(slot)) continue;  // guard: slots 0..34 only
    const GuestAddr c = record(static_cast<uint32_t>(slot));
    const int32_t scene = scene_of(c);
    if ((mem_read32(c + kCharFlags) & kInPlay) == 0 || scene < 0 || !valid_bank(scene)) continue;
    if (mem_read32(bank_info::row(static_cast<uint32_t>(scene)) + bank_info::kDrawn) == 0) continue;
    call_game_args(ctx, check, c);
  }
}

// The room change of character c through scene portal p.
void change_room(Ctx* ctx, GuestAddr c, GuestAddr p) {
  const int32_t slot = static_cast<int8_t>(mem_read8(c + kSlotNo));
  const int32_t scene = static_cast<int16_t>(mem_read16(p + detector_shape::kSceneNo));
  if (slot == 0) {
    idCurrentScene.set(scene);
    call_game_args(ctx, SSAutoStartSoundRoomIn, scene);
  }
  mem_write64(c + kPrevRoomKey, mem_read64(c + kRoomKey));
  mem_write64(c + kRoomKey, mem_read64(p + detector_shape::kRoomKey));
  if (slot == 0) call_game(ctx, RoomInFlagOn);
  mem_write16(c + kSceneNo, static_cast<uint16_t>(scene));
  mem_write16(c + kGroupNo, mem_read16(p + detector_shape::kGroupNo));
  {
    TrigFrame frame(ctx, 32);
    const GuestAddr req = frame.at(0);
    for (uint32_t k = 0; k < kAmbientRequestBytes; k += 4) mem_write32(req + k, 0);
    mem_write16(req + 0, static_cast<uint16_t>(slot));
    mem_write16(req + 2, static_cast<uint16_t>(scene));
    mem_write16(req + 4, static_cast<uint16_t>(kAmbientChangeLength));
    mem_write16(req + 6, 0);
    call_game_args(ctx, tnChangeCharAmbientColorSet, req);
  }
  if (valid(slot)) {  // guard: the light tables have rows 0..34
    const uint32_t s = static_cast<uint32_t>(slot);
    DirectLightCharaCounter.set(s, kDirectLightFrames);
    mem_write16(kCharDirectLightSet + kCharDirectLightSetRow * s + 0, 0);
    mem_write16(kCharDirectLightSet + kCharDirectLightSetRow * s + 2, 0);
  }
  call_game_args(ctx, ssTrigGetVariable, kRoomEnterVariable, 1, -1);
  mem_write8(c + kRoomEnterVar, static_cast<uint8_t>(ctx->v0()));
  if (slot == 0) call_game_args(ctx, GetAreaFloor, c);
}

}  // namespace

// What the portal walks take from the frame's work share, ns of the optimised build: a list
// word read and its record looked at, each record one of its own and a miss of the caches (a
// scene portal's room key: 31-32 ns a word; a group portal's part and that part's switch, 49-50
// ns; over lists of 100,000 records scattered over memory, bench/detector_shape_search_bench.cpp
// BM_PortalWordsScattered), rounded up, and a portal tested (the plane or crossing test of a few
// calls, a room or group change when it is passed).
constexpr uint64_t kScenePortalWordUnits = 35;
constexpr uint64_t kGroupPortalWordUnits = 55;
constexpr uint64_t kPortalTestUnits = 100;

// ProcessPortal: the scene portals of the characters of the first list, then the group
// portals of the second list's
void ProcessPortal(Ctx* ctx) {
  run_list(ctx, ssScnShiftCharList, ssScnPortalCheck);
  run_list(ctx, ssGrpShiftCharList, ssGrpPortalCheck);
}

// ssScnPortalCheck(c): a room change for each scene portal of c's room that c passed
void ssScnPortalCheck(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!game_record_present(c, kBytes)) return;  // guard: no character record there, no one to move
  const GuestAddr list = bank_list(scene_of(c), bank_table::kDetectorShapes);
  // The list to its 0 word, or to where it leaves the game's memory (each entry once); an
  // entry naming no record of the game's memory is passed over. Each word, and each portal
  // tested, takes its cost from the frame's work share: a list that names one portal again and
  // again, walked for every character, ends where the share is spent.
  for (uint32_t i = 0; work_take(kScenePortalWordUnits, "ssScnPortalCheck"); ++i) {
    const GuestAddr p = list_word(list, i);
    if (p == 0) return;
    if (!game_record_present(p, detector_shape::kBytes)) continue;  // guard: no shape record there
    if (mem_read64(p + detector_shape::kRoomKey) == 0) continue;
    if (!work_take(kPortalTestUnits, "ssScnPortalCheck")) return;
    const int32_t slot = static_cast<int8_t>(mem_read8(c + kSlotNo));
    const int32_t part = static_cast<int16_t>(mem_read16(p + detector_shape::kPartNo));
    call_game_args(ctx, CheckPlaneEntry, scene_of(c), slot, part);
    if (ctx->v0() == 0) continue;
    change_room(ctx, c, p);
  }
}

// ssGrpPortalCheck(c): c's group taken from the last group portal that its movement crossed
void ssGrpPortalCheck(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!game_record_present(c, kBytes)) return;  // guard: no character record there, no one to move
  const int32_t scene = scene_of(c);
  const GuestAddr list = bank_list(scene, bank_table::kGroupPortals);
  if (list == 0) return;  // guard: a list address of 0 is empty
  const GuestAddr parts = pModelPartsHeader.get(static_cast<uint32_t>(scene));
  const Vec4 prev = trig::read_vec(c + kPrevPos);
  const Vec4 cur = trig::read_vec(c + kPos);
  // The list to its 0 word, or to where it leaves the game's memory (each entry once); an
  // entry naming no record of the game's memory is passed over. Each word takes its cost from
  // the frame's work share, and each portal tested its test's.
  for (uint32_t i = 0; work_take(kGroupPortalWordUnits, "ssGrpPortalCheck"); ++i) {
    const GuestAddr g = list_word(list, i);
    if (g == 0) return;
    if (!game_record_present(g & ~15u, group_portal::kBytes + (g & 15u))) continue;  // guard: no portal record there
    const int32_t part = static_cast<int16_t>(mem_read16(g + group_portal::kPartNo));
    // guard: a part the bank's table lacks (or holds outside the game's memory) counts as switched off
    const GuestAddr p = model_parts::counted_record(parts, part, model_part::kFlags + 4);
    if (p == 0 || (mem_read32(p + model_part::kFlags) & model_part::kOffBit) != 0) continue;
    if (!work_take(kPortalTestUnits, "ssGrpPortalCheck")) return;
    const Vec4 n = trig::read_vec(g + group_portal::kPlaneNormal);
    const float d = trig::read_float(g + group_portal::kPlaneDist);
    const float d_prev = trig::fsub(trig::dot3(ctx, n, prev), d);
    const float d_cur = trig::fsub(trig::dot3(ctx, n, cur), d);
    if (trig::fmul(d_cur, d_prev) > 0.0f) continue;
    const Vec4 dir{trig::fsub(cur.x, prev.x), trig::fsub(cur.y, prev.y), trig::fsub(cur.z, prev.z), trig::fsub(cur.w, prev.w)};
    const float t = ps2_div(bits_float(float_bits(d_prev) ^ 0x80000000u), trig::dot3(ctx, n, dir));
    const Vec4 at{trig::fadd(prev.x, trig::fmul(t, dir.x)), trig::fadd(prev.y, trig::fmul(t, dir.y)),
                  trig::fadd(prev.z, trig::fmul(t, dir.z)), prev.w};
    Vec4 corners[4];
    for (uint32_t k = 0; k < 4; ++k) corners[k] = trig::read_vec(g + group_portal::kCorners + 16 * k);
    if (!trig::inside_quad(ctx, corners, at)) continue;
    const int16_t group = static_cast<int16_t>(mem_read16(g + (d_prev < 0.0f ? group_portal::kBackGroup : group_portal::kFrontGroup)));
    if (group != -1) mem_write16(c + kGroupNo, static_cast<uint16_t>(group));
  }
}

}  // namespace gm3::game
