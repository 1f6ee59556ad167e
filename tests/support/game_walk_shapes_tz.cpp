// Shapes of the trigger engine's and the RPC library's walks for the device shape sweep: a
// detector's shape search over a bank's list of shapes, each a record of its own scattered over
// memory; an actor's list of millions of commands that do nothing, run by the interpreter; and
// the RPC library's searches of its queue and server lists, each record scattered. The call
// sweep's lists are short and its records hot, and every step of these walks reads a record or
// two, which the count judges allow a stretch's floor for, so only here is each step's take
// judged on the walk's dearest shape, by its processor time a unit.
#include <cstdint>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/bank_draw.h"
#include "game/model_hierarchy/model_part.h"
#include "game/sdk_system/sif_library.h"
#include "game/strands/seat_arrange.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/character.h"
#include "game/triggers/scene_shapes.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "tests/support/game_walk_shapes.h"

namespace gm3::test {
namespace {

using namespace walk_shapes;

// A list of kShapeWords words below the room, each naming a detector shape of its own scattered
// over the room, none of part 0 (the part the test asks for), ended by its 0 word: the box test
// of part 0 searches the whole list, each entry's word read and its shape's part looked at.
constexpr uint32_t kShapeWords = 40000;
constexpr GuestAddr kShapeWordList = kRoom - 4 * (kShapeWords + 1);
constexpr GuestAddr kShapeBankTable = kPartTable - 0x100;

void prepare_shape_search(ShapeRng& rng) {
  static_assert(kPartTable + game::model_parts::kFirstRecord + game::model_parts::kRecordBytes * kShapeParts <
                kShapeWordList);
  put_parts(kBank, false);
  game::All_table_TBL.set(kBank, kShapeBankTable);
  mem_write32(kShapeBankTable + game::bank_table::kDetectorShapes, kShapeWordList);
  Cells cells(rng);
  for (uint32_t i = 0; i < kShapeWords; ++i) {
    const GuestAddr shape = cells.take();
    mem_write16(shape + game::detector_shape::kPartNo, static_cast<uint16_t>(1 + rng() % (kShapeParts - 1)));
    mem_write32(kShapeWordList + 4 * i, shape);
  }
  mem_write32(kShapeWordList + 4 * kShapeWords, 0);
  empty_caches();
}

void run_shape_search() {
  Ctx& ctx = shape_ctx();
  call_game_args(&ctx, game::CheckAxisAlignedBounds, kBank, 0, 0);
}

// The box body of the area kinds' jump table, as the executable holds it.
constexpr GuestAddr kBoxAreaBody = 0x018D861C;

// kAreaDetectors detectors of one area of the box kind, each of 255 operands (the most its count
// holds) naming switched-off parts of the bank's drawn at random: each operand read and its part's
// switch looked at, no shape searched.
constexpr uint32_t kAreaDetectors = 64, kAreaOperands = 255;
constexpr GuestAddr kAreaData = kRoom, kAreaWork = kRoom + 0x1000;

void prepare_area_operands(ShapeRng& rng) {
  put_parts(kBank, true);
  mem_write32(game::kAreaJumpTable, kBoxAreaBody);
  game::DetData.set(kBank, kAreaData);
  game::DetWork.set(kBank, kAreaWork);
  mem_write16(game::trig_work_of(kBank) + game::trig_work::kNumDetectors, kAreaDetectors);
  mem_write8(kAreaData + 1, 0);  // the box kind, character 0, 255 operands
  mem_write8(kAreaData + 2, 0);
  mem_write8(kAreaData + 3, kAreaOperands);
  for (uint32_t i = 0; i < kAreaOperands; ++i) mem_write16(kAreaData + 4 + 2 * i, static_cast<uint16_t>(rng() % kShapeParts));
  empty_caches();
}

void run_area_operands() {
  Ctx& ctx = shape_ctx();
  for (uint32_t d = 0; d < kAreaDetectors; ++d) call_game_args(&ctx, game::ssTrigCheckDetector, d, kBank);
}

// A convex solid of kSolidFaces faces, each with a vertex of its own, that character 0 stands
// behind: each face's normal and vertex brought by the part's matrix and the character's side
// of its plane measured.
constexpr uint32_t kSolidFaces = 150000;
constexpr GuestAddr kSolidFacesAt = kRoom, kSolidVertices = 0x00B00000;
constexpr GuestAddr kSolidShape = kRoom - 0x600, kSolidMatrix = kRoom - 0x500, kSolidList = kRoom - 0x400;

void prepare_solid_faces(ShapeRng&) {
  namespace ds = game::detector_shape;
  namespace df = game::detector_face;
  static_assert(kSolidFacesAt + df::kBytes * kSolidFaces <= kSolidVertices);
  static_assert(kSolidVertices + 16 * kSolidFaces <= kRoomEnd);
  put_parts(kBank, false);
  game::All_table_TBL.set(kBank, kShapeBankTable);
  mem_write32(kShapeBankTable + game::bank_table::kDetectorShapes, kSolidList);
  mem_write32(kSolidList, kSolidShape);
  mem_write32(kSolidList + 4, 0);
  for (uint32_t k = 0; k < 4; ++k) mem_write_f32(kSolidMatrix + 20 * k, 1.0f);
  mem_write32(kSolidShape + ds::kMatrix, kSolidMatrix);
  mem_write16(kSolidShape + ds::kPartNo, 0);
  mem_write32(kSolidShape + ds::kFaceCount, kSolidFaces);
  mem_write32(kSolidShape + ds::kFaces, kSolidFacesAt);
  mem_write32(kSolidShape + ds::kVertices, kSolidVertices);
  for (uint32_t f = 0; f < kSolidFaces; ++f) {
    mem_write_f32(kSolidFacesAt + df::kBytes * f + df::kNormal, 1.0f);
    mem_write32(kSolidFacesAt + df::kBytes * f + df::kVertexCount, 1);
    mem_write_f32(kSolidVertices + 16 * f, 10.0f);
    mem_write_f32(kSolidVertices + 16 * f + 12, 1.0f);
  }
  empty_caches();
}

void run_solid_faces() { call_game_args(&shape_ctx(), game::CheckInsidePlanes, kBank, 0, 0); }

// An actor's list of kNoOps commands that do nothing (2 bytes each), then its end, run from its
// start by the interpreter: each command read, looked up and passed over.
constexpr uint32_t kNoOps = 400000;
constexpr GuestAddr kActSection = kRoom, kActState = kRoom - 0x100;

void prepare_no_op_list(ShapeRng&) {
  game::ActData.set(kBank, kActSection);
  GuestAddr at = kActSection + 1;
  for (uint32_t i = 0; i <= kNoOps; ++i, at += 2) mem_write16(at, i < kNoOps ? 1600 : game::act_op::kListEnd);
  mem_write32(kActState + game::act_cmd_state::kCursor, 1);
  mem_write8(kActState + game::act_cmd_state::kBlockDepth, 0);
  mem_write32(kActState + game::act_cmd_state::kWaitCell, 0xFFFFFFFFu);
  empty_caches();
}

void run_no_op_list() {
  Ctx& ctx = shape_ctx();
  call_game_args(&ctx, game::ssTrigExecuteActCmd, kActState, kBank);
}

// An actor's list of kRunCommands commands that each run the activation list of another actor
// drawn at random from kRunActors scattered over the actor table, each list only its end: each
// command read, its actor looked up and its list started, run and closed.
constexpr uint32_t kRunCommands = 40000, kRunActors = 4096;
constexpr GuestAddr kRunSection = kRoom, kRunEnd = kRoom + 0x40000, kRunTable = kRoom + 0x100000;

void prepare_run_actor_list(ShapeRng& rng) {
  namespace aw = game::actor_work;
  namespace as = game::act_cmd_state;
  game::ActData.set(kBank, kRunSection);
  game::ActWork.set(kBank, kRunTable);
  mem_write16(game::trig_work_of(kBank) + game::trig_work::kNumActors, kRunActors);
  GuestAddr at = kRunSection + 1;
  for (uint32_t i = 0; i < kRunCommands; ++i, at += 5) {
    const uint32_t actor = 1 + static_cast<uint32_t>(rng() % (kRunActors - 1));
    mem_write16(at, game::act_op::kRunActor);
    mem_write16(at + 2, static_cast<uint16_t>(actor));
    mem_write8(at + 4, 1);
  }
  static_assert(kRunSection + 1 + 5 * kRunCommands + 2 <= kRunEnd);
  mem_write16(at, game::act_op::kListEnd);
  mem_write16(kRunEnd + 1, game::act_op::kListEnd);
  for (uint32_t n = 1; n < kRunActors; ++n)
    mem_write32(kRunTable + aw::kBytes * n + aw::kActivate + as::kListOffset, kRunEnd - kRunSection);
  mem_write32(kActState + as::kCursor, 1);
  mem_write8(kActState + as::kBlockDepth, 0);
  mem_write32(kActState + as::kWaitCell, 0xFFFFFFFFu);
  empty_caches();
}

// kRunOut actors' lists whose cursors stand past the game's memory, each at a place of its own
// (drawn afresh for each repetition), run in turn: each run ends at once and says where in a
// line of the log of its own.
constexpr uint32_t kRunOut = 1000;
constexpr GuestAddr kRunOutStates = kRoom + 0x100000;

void prepare_run_out_lists(ShapeRng& rng) {
  game::ActData.set(kBank, kActSection);
  for (uint32_t i = 0; i < kRunOut; ++i) {
    const GuestAddr state = kRunOutStates + game::act_cmd_state::kBytes * i;
    mem_write32(state + game::act_cmd_state::kCursor, 0x02000000u + static_cast<uint32_t>(rng() % 0x0D000000u));
    mem_write8(state + game::act_cmd_state::kBlockDepth, 0);
    mem_write32(state + game::act_cmd_state::kWaitCell, 0xFFFFFFFFu);
  }
  empty_caches();
}

void run_run_out_lists() {
  Ctx& ctx = shape_ctx();
  for (uint32_t i = 0; i < kRunOut; ++i)
    call_game_args(&ctx, game::ssTrigExecuteActCmd, kRunOutStates + game::act_cmd_state::kBytes * i, kBank);
}

// A detector's conditions: kCondGroups groups, each one list condition of the enable type whose
// 255 items (the most its count holds), each naming a switched-off part of a table of 16,384
// (14.7 MiB) in a shuffled order, are tested in turn (any one would do, none holds), then its
// group's end: each item read and its part's switch looked at.
constexpr uint32_t kCondGroups = 200, kCondItems = 255, kCondParts = 16384;
constexpr GuestAddr kCondPartTable = kRoom, kDetSection = 0x01300000, kDetRecord = 0x01380000;

void prepare_condition_items(ShapeRng& rng) {
  static_assert(kCondPartTable + game::model_parts::kFirstRecord + game::model_parts::kRecordBytes * kCondParts <
                kDetSection);
  game::pModelPartsHeader.set(kBank, kCondPartTable);
  mem_write16(kCondPartTable + game::model_parts::kPartCount, static_cast<uint16_t>(kCondParts));
  for (uint32_t n = 0; n < kCondParts; ++n)
    mem_write32(game::model_parts::record(kCondPartTable, n) + game::model_part::kFlags, game::model_part::kOffBit);
  game::DetData.set(kBank, kDetSection);
  mem_write8(kDetRecord + game::detector_work::kNumConds, 1);
  mem_write32(kDetRecord + game::detector_work::kCondOffset, 0);
  GuestAddr at = kDetSection + 1;
  const auto byte = [&at](uint32_t b) { mem_write8(at++, static_cast<uint8_t>(b)); };
  for (uint32_t g = 0; g < kCondGroups; ++g) {
    byte(2);  // the enable type: invert 0, any of the items, 255 items
    byte(0);
    byte(1);
    byte(kCondItems);
    for (uint32_t i = 0; i < kCondItems; ++i) {
      const uint32_t part = static_cast<uint32_t>(rng() % kCondParts);
      byte(part & 0xFF);
      byte(part >> 8);
    }
    byte(253);  // the group's end
  }
  byte(254);  // the list's end
  empty_caches();
}

void run_condition_items() {
  Ctx& ctx = shape_ctx();
  call_game_args(&ctx, game::ssTrigCheckConditions, kDetRecord, kBank);
}

// The depth-only run of part 0's objects: a bank's object list of kDepthObjects objects, each a
// record of its own scattered over the room, hanging on part 0 and naming no draw record, then
// its 0 word: each entry's word and object read and passed over, none drawn.
constexpr uint32_t kDepthObjects = 40000;
constexpr GuestAddr kDepthList = kRoom - 4 * (kDepthObjects + 1);

void prepare_depth_only_entries(ShapeRng& rng) {
  static_assert(kPartTable + game::model_parts::kFirstRecord + game::model_parts::kRecordBytes * kShapeParts <
                kDepthList);
  put_parts(kBank, false);
  game::ALLobject.set(kBank, kDepthList);
  Cells cells(rng);
  for (uint32_t i = 0; i < kDepthObjects; ++i) mem_write32(kDepthList + 4 * i, cells.take());
  mem_write32(kDepthList + 4 * kDepthObjects, 0);
  empty_caches();
}

void run_depth_only_entries() {
  Ctx& ctx = shape_ctx();
  call_game_args(&ctx, game::OneMaxObjectDrawZOnly, kBank, 0);
}

// A bank's trigger set-up whose only count is its variables', 65,535 (the most its 16 bits
// hold): each variable cleared. The heap hands out blocks in a row.
constexpr GuestAddr kTrigTable = kRoom, kTrigHead = kRoom + 0x100, kTrigOther = kRoom + 0x200;
constexpr GuestAddr kTrigSection = kRoom + 0x1000, kTrigBlocks = kRoom + 0x10000;
GuestAddr g_trig_next = kTrigBlocks;

void prepare_trigger_variables(ShapeRng&) {
  game::All_table_TBL.set(kBank, kTrigTable);
  mem_write32(kTrigTable + game::bank_table::kTriggerData, kTrigHead);
  mem_write32(kTrigHead + game::trigger_data::kOtherSection, kTrigOther);
  mem_write32(kTrigHead + game::trigger_data::kDetectorSection, kTrigSection);
  mem_write32(kTrigHead + game::trigger_data::kActorSection, kTrigSection);
  // The other section: a word, then the counts of detectors, actors, flags, variables and
  // delayed enables, 16 bits each.
  for (uint32_t k = 0; k < 5; ++k) mem_write16(kTrigOther + 4 + 2 * k, static_cast<uint16_t>(k == 3 ? 0xFFFF : 0));
  empty_caches();
}

void run_trigger_variables() {
  g_trig_next = kTrigBlocks;
  install_game_double(game::_QelAlloc, [](Ctx* c) {
    c->set_v0(g_trig_next);
    g_trig_next = (g_trig_next + c->a1() + 15) & ~15u;
  });
  install_game_double(game::_QelFree, [](Ctx*) {});
  call_game_args(&shape_ctx(), game::Trigger_init, kBank);
  remove_game_double(game::_QelAlloc);
  remove_game_double(game::_QelFree);
}

// A scene's seat arrangement of kSeatGroups groups that place no object (the count is the
// record's 32 bits), in a row: each group read and passed over, then the grids' reset ending at
// the first group, which names no grid.
constexpr uint32_t kSeatGroups = 500000;
constexpr GuestAddr kSeatTable = kRoom - 0x400, kSeatInfo = kRoom - 0x300, kSeatGroupArray = kRoom;

void prepare_seat_groups(ShapeRng&) {
  namespace sg = game::seat_group;
  mem_write32(game::bank_info_row(kBank) + game::kBankState, 1);
  game::All_table_TBL.set(kBank, kSeatTable);
  mem_write32(kSeatTable + game::bank_table::kSeatArrange, kSeatInfo);
  mem_write32(kSeatInfo + game::seat_arrange::kGroupCount, kSeatGroups);
  mem_write32(kSeatInfo + game::seat_arrange::kGroups, kSeatGroupArray);
  for (uint32_t g = 0; g < kSeatGroups; ++g) {
    const GuestAddr group = kSeatGroupArray + sg::kBytes * g;
    for (uint32_t k = 0; k < sg::kBytes; k += 4) mem_write32(group + k, 0);
  }
  empty_caches();
}

void run_seat_groups() { call_game_args(&shape_ctx(), game::asSeatArrange_Init, kBank); }

// A character's portal checks over its room's lists of kPortalWords words, each naming a record
// of its own scattered over the room, then the list's 0 word: scene portals of no room key, or
// group portals on switched-off parts, each word read and its record looked at, none tested.
constexpr uint32_t kPortalWords = 40000;
constexpr GuestAddr kPortalList = kRoom - 4 * (kPortalWords + 1), kPortalTable = kPartTable - 0x100;
static_assert(kPartTable + game::model_parts::kFirstRecord + game::model_parts::kRecordBytes * kShapeParts <
              kPortalList);

void prepare_portal_words(ShapeRng& rng, bool groups) {
  put_parts(kBank, true);
  game::All_table_TBL.set(kBank, kPortalTable);
  mem_write32(kPortalTable + (groups ? game::bank_table::kGroupPortals : game::bank_table::kDetectorShapes), kPortalList);
  mem_write16(game::character::record(0) + game::character::kSceneNo, kBank);
  Cells cells(rng);
  for (uint32_t i = 0; i < kPortalWords; ++i) {
    const GuestAddr r = cells.take();
    if (groups) mem_write16(r + game::group_portal::kPartNo, static_cast<uint16_t>(rng() % kShapeParts));
    mem_write32(kPortalList + 4 * i, r);
  }
  mem_write32(kPortalList + 4 * kPortalWords, 0);
  empty_caches();
}

void run_scene_portals() { call_game_args(&shape_ctx(), game::ssScnPortalCheck, game::character::record(0)); }
void run_group_portals() { call_game_args(&shape_ctx(), game::ssGrpPortalCheck, game::character::record(0)); }

// The RPC library's lists of kRpcRecords records, each a cell of its own scattered over the room,
// the one looked for in none of them: the server search over a list of queues that hold no
// server, or over one queue's servers, and the unlinking of a server from that queue's list.
enum class RpcWalk { kQueues, kServers, kUnlink };
constexpr uint32_t kRpcRecords = 40000;
constexpr GuestAddr kRpcQueue = kRoom - 0x200, kRpcAbsent = kRoom - 0x180;

void prepare_rpc_lists(ShapeRng& rng, RpcWalk walk) {
  namespace srv = game::sif_rpc_server;
  namespace queue = game::sif_rpc_queue;
  Cells cells(rng);
  const uint32_t next = walk == RpcWalk::kQueues ? queue::kNext : srv::kNext;
  GuestAddr first = 0;
  GuestAddr before = 0;
  for (uint32_t i = 0; i < kRpcRecords; ++i) {
    const GuestAddr r = cells.take();
    mem_write32(r + srv::kServerId, i);
    if (before != 0) mem_write32(before + next, r);
    else first = r;
    before = r;
  }
  mem_write32(kRpcQueue + queue::kFirstServer, walk == RpcWalk::kQueues ? 0 : first);
  mem_write32(kRpcQueue + queue::kNext, 0);
  mem_write32(game::kSifRpcState + game::sif_rpc_state::kFirstQueue, walk == RpcWalk::kQueues ? first : kRpcQueue);
  empty_caches();
}

void run_rpc_search() {
  Ctx& ctx = shape_ctx();
  call_game_args(&ctx, game::_search_svdata, 0xFFFFFFFFu, game::kSifRpcState);
}

void run_rpc_unlink() {
  Ctx& ctx = shape_ctx();
  call_game_args(&ctx, game::sceSifRemoveRpc, kRpcAbsent, kRpcQueue);
}

}  // namespace

std::vector<DeviceShape> game_walk_shapes_tz() {
  return {
      {"game: a detector's shape search over scattered shapes of other parts", prepare_shape_search,
       run_shape_search},
      {"game: detectors' box operands naming switched-off parts", prepare_area_operands, run_area_operands},
      {"game: a convex solid's faces, each with a vertex of its own", prepare_solid_faces, run_solid_faces},
      {"game: an actor's list of commands that do nothing", prepare_no_op_list, run_no_op_list},
      {"game: an actor's list of commands that each run another actor's empty list", prepare_run_actor_list,
       run_no_op_list},
      {"game: actors' lists that run out of the game's memory, each said", prepare_run_out_lists, run_run_out_lists},
      {"game: a detector's conditions of 255 parts' switches each, of 16,384 parts", prepare_condition_items,
       run_condition_items},
      {"game: depth-only entries of objects with no draw record, scattered", prepare_depth_only_entries,
       run_depth_only_entries},
      {"game: a bank's 65,535 trigger variables set up", prepare_trigger_variables, run_trigger_variables},
      {"game: a seat arrangement's groups that place no object", prepare_seat_groups, run_seat_groups},
      {"game: a character's scene portal words of no room key, scattered",
       [](ShapeRng& rng) { prepare_portal_words(rng, false); }, run_scene_portals},
      {"game: a character's group portal words on switched-off parts, scattered",
       [](ShapeRng& rng) { prepare_portal_words(rng, true); }, run_group_portals},
      {"game: the RPC server search over queues with no server, scattered",
       [](ShapeRng& rng) { prepare_rpc_lists(rng, RpcWalk::kQueues); }, run_rpc_search},
      {"game: the RPC server search over one queue's servers, scattered",
       [](ShapeRng& rng) { prepare_rpc_lists(rng, RpcWalk::kServers); }, run_rpc_search},
      {"game: an RPC server unlinked from a list it is not in, scattered",
       [](ShapeRng& rng) { prepare_rpc_lists(rng, RpcWalk::kUnlink); }, run_rpc_unlink},
  };
}

}  // namespace gm3::test
