// Shapes of the game's walks whose step's take is the walk's only pay for its heaviest work:
// the room factor a character's set-up applies to its shape's object lists, the strand skin's
// vertices, an actor's commands that run a list already running (each refused and said), a
// room's sound objects started on entry, and a route search's crossings and the route it leaves.
// Each runs over records scattered over guest memory (where the format lets them lie apart) with
// the host's caches emptied before each repetition; were the step's take gone, the walk's other
// takes would stand for its work several times past the allowance.
#include <cstdint>
#include <span>
#include <vector>

#include "game/ai_framework/navigation.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/sound/sound_data.h"
#include "game/strands/strands.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/ctx.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/game_walk_shapes.h"
#include "tests/support/route_grids.h"
#include "tests/support/sound_symbols.h"

namespace gm3::test {
namespace {

using namespace walk_shapes;
namespace qo = game::qel_object;

// Character_Init(1, 0, 1) of a character whose shape's three object lists hold kFactorObjects
// distinct objects, every one of the room factor's kind: each word read, its object and extra
// record read and its draw record scaled, each of the three a cell of its own scattered over the
// room, which only the word's take pays for.
constexpr int32_t kFactorShape = 11, kFactorScene = 12;
constexpr uint32_t kFactorObjects = 60000;
constexpr GuestAddr kFactorTable = 0x00100000, kFactorRoomTable = 0x00101000, kFactorRecord = 0x00102000;
constexpr GuestAddr kFactorLists = 0x00200000;  // three lists of up to 1 MiB of words each

void prepare_room_factor(ShapeRng& rng) {
  namespace ch = game::character;
  namespace bt = game::bank_table;
  animation_tables();
  game::All_table_TBL.set(kFactorShape, kFactorTable);
  game::All_table_TBL.set(kFactorScene, kFactorRoomTable);
  game::idCurrentScene = kFactorScene;
  mem_write32(kFactorRoomTable + bt::kObjectFactor, kFactorRecord);
  mem_write_f32(kFactorRecord + game::room_factor::kFactor, 1.0f);
  const GuestAddr r = ch::record(1);
  mem_write16(r + ch::kShapeBank, kFactorShape);
  mem_write16(r + ch::kSceneNo, kFactorScene);
  Cells cells(rng, kRoom, kRoomEnd, 64);
  const uint32_t fields[3] = {bt::kObjectList0, bt::kObjectList1, bt::kObjectList2};
  for (uint32_t l = 0; l < 3; ++l) {
    const GuestAddr list = kFactorLists + 0x100000 * l;
    mem_write32(kFactorTable + fields[l], list);
    const uint32_t n = kFactorObjects / 3;
    for (uint32_t i = 0; i < n; ++i) {
      const GuestAddr object = cells.take(), extra = cells.take(), draw = cells.take();
      mem_write32(list + 4 * i, object);
      mem_write32(object + qo::kDrawRecord, draw);
      mem_write32(object + qo::kExtra, extra);
      mem_write32(extra + qo::kExtraKind, static_cast<uint32_t>(qo::kKindRoomFactor));
      mem_write_f32(draw + game::ga_object::kRoomScaled, 0.5f);
    }
    mem_write32(list + 4 * n, 0);
  }
  empty_caches();
}
void run_room_factor() { call_game_args(&shape_ctx(), game::Character_Init, 1, 0, 1); }

// asMakeStraw over kStrands twisted strand records, each of one object of kStrandVertices
// vertices that all name palette entry 0 at the full twist weight (each vertex turned by its
// own rotation, the dearest vertex), each record's skin list, object and arrays in a slot of
// their own scattered over the room and its two parts of a table of 2 x kStrands + 1: the
// record's and the skin entry's takes would stand for the vertices were theirs gone.
constexpr uint32_t kStrands = 24, kStrandVertices = 2048;
constexpr uint32_t kStrandSlotBytes = 0x20000;  // list, object, source, references, output
constexpr GuestAddr kStrandInfo = 0x00100000, kStrandRecords = 0x00100100, kStrandPalette = 0x00110000;
constexpr GuestAddr kStrandParts = 0x00120000;
constexpr GuestAddr kInverseScale = 0x019399B0;  // the executable's scaling matrix of the inverse

void put_floats(GuestAddr a, std::initializer_list<float> v) {
  uint32_t i = 0;
  for (float f : v) mem_write_f32(a + 4 * i++, f);
}

void prepare_strand_vertices(ShapeRng& rng) {
  namespace mp = game::model_part;
  namespace sd = game::straw_data;
  namespace sk = game::straw_skin;
  animation_tables();
  game::SkinWork = kStrandPalette;
  for (uint32_t i = 0; i < 4; ++i)
    for (uint32_t j = 0; j < 4; ++j) mem_write_f32(kInverseScale + 16 * i + 4 * j, i == j ? 1.0f : 0.0f);
  for (uint32_t n = 1; n <= 2 * kStrands; ++n) {
    const GuestAddr part = game::model_parts::record(kStrandParts, n);
    if (n % 2 == 1)
      put_floats(part + mp::kBufferedL2W, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    else
      put_floats(part + mp::kBufferedL2W, {0.5f, 0, -0.8660254f, 0, 0, 1, 0, 0, 0.8660254f, 0, 0.5f, 0, 0, 100, 0, 1});
    put_floats(part + mp::kRefPoint, {0, 0, 0, 1});
  }
  mem_write32(kStrandInfo + game::straw_info::kRecords, kStrandRecords);
  mem_write16(kStrandInfo + game::straw_info::kCount, kStrands);
  Cells slots(rng, kRoom, kRoomEnd, kStrandSlotBytes);
  for (uint32_t i = 0; i < kStrands; ++i) {
    const GuestAddr slot = slots.cells.at(i);
    const GuestAddr list = slot, obj = slot + 0x40, src = slot + 0x100, refs = slot + 0x8100, out = slot + 0xA100;
    mem_write32(list + sk::kObject, obj);
    mem_write32(list + sk::kPositions, src);
    mem_write32(list + sk::kNormals, src);
    mem_write32(list + sk::kRefs, refs);
    mem_write32(list + sk::kBytes, 0);
    mem_write16(obj + game::ga_object::kVertexCount, kStrandVertices);
    mem_write32(obj + game::ga_object::kVertices, out);
    mem_write32(obj + game::ga_object::kNormals, out + 0x8000);
    for (uint32_t j = 0; j < kStrandVertices; ++j) {
      put_floats(src + 16 * j, {1, static_cast<float>(j % 100), 0.5f, 1});
      mem_write8(refs + 4 * j + game::straw_vertex::kCode, 0x80);
      mem_write8(refs + 4 * j + game::straw_vertex::kWeight, 0x7F);
    }
    const GuestAddr r = kStrandRecords + sd::kBytes * i;
    mem_write16(r + sd::kPartA, static_cast<uint16_t>((2 * i + 1) | sd::kTwist));
    mem_write16(r + sd::kPartB, static_cast<uint16_t>(2 * i + 2));
    mem_write_f32(r + sd::kHandle, 40);
    mem_write_f32(r + sd::kRest, 100);
    mem_write32(r + sd::kSkins, list);
  }
  empty_caches();
}
void run_strand_vertices() { call_game_args(&shape_ctx(), game::asMakeStraw, kStrandInfo, kStrandParts); }

// An actor's activation list of kRefusedCommands commands that each run the list of the actor
// itself, which is running: each command read, the lists running looked through, and the
// command refused and said in the log (the same line each time, looked up among the texts said).
constexpr uint32_t kRefusedCommands = 40000, kRefusedActor = 5;
constexpr GuestAddr kRefusedSection = kRoom, kRefusedTable = kRoom + 0x100000;

void prepare_refused_runs(ShapeRng&) {
  namespace aw = game::actor_work;
  namespace as = game::act_cmd_state;
  game::ActData.set(kBank, kRefusedSection);
  game::ActWork.set(kBank, kRefusedTable);
  mem_write16(game::trig_work_of(kBank) + game::trig_work::kNumActors, kRefusedActor + 1);
  GuestAddr at = kRefusedSection + 1;
  for (uint32_t i = 0; i < kRefusedCommands; ++i, at += 5) {
    mem_write16(at, game::act_op::kRunActor);
    mem_write16(at + 2, kRefusedActor);
    mem_write8(at + 4, 1);
  }
  mem_write16(at, game::act_op::kListEnd);
  const GuestAddr state = kRefusedTable + aw::kBytes * kRefusedActor + aw::kActivate;
  mem_write32(state + as::kCursor, 1);
  mem_write8(state + as::kBlockDepth, 0);
  mem_write32(state + as::kWaitCell, 0xFFFFFFFFu);
  empty_caches();
}
void run_refused_runs() {
  namespace aw = game::actor_work;
  const GuestAddr state = kRefusedTable + aw::kBytes * kRefusedActor + game::actor_work::kActivate;
  call_game_args(&shape_ctx(), game::ssTrigExecuteActCmd, state, kBank);
}

// SSAutoStartSoundRoomIn over a room bank's sound objects, as many as the driver has slots
// (34), every one started on entry, the array at a place of the room drawn afresh: each record read, its
// start taken and its effect played (the game's event that switches effects off looked at, the
// effect's bank looked up by name, a free slot sought and filled), the slots freed again before
// each repetition. (Past the slots, each start has every effect stopped for it through the sound
// thread's semaphore, which wants the kernel's threads.) The record's read (5 units) would stand
// for the start were the start's take gone. The sound driver's globals and the functions known
// only by name get symbols of their own.
constexpr uint32_t kStartedSoundBank = 10, kSoundObjBytes = 40;
constexpr GuestAddr kSoundTable = 0x00100000, kSoundList = 0x00100100;
constexpr GuestAddr kSoundData = 0x01D00000, kLocalEntries = 0x0F000000;

void sound_symbols() {
  const std::span<const GuestSymbol> now = guest_symbol_table();
  if (!now.empty() && now.front().guest_addr == kSoundData) return;  // installed for an earlier repetition
  std::vector<GuestSymbol> table;
  GuestAddr at = kSoundData;
  for (const SoundSymbol& s : sound_data_symbols()) {
    table.push_back({at, s.size, 0, s.name});
    at += (s.size + 15u) & ~15u;
  }
  GuestAddr entry = kLocalEntries;
  for (const GuestLocal& l : build_time_local_functions()) {
    table.push_back({entry, 16, 1, l.name});
    entry += 16;
  }
  install_guest_tables(std::move(table));
}

void prepare_started_sounds(ShapeRng& rng) {
  sound_symbols();
  for (uint32_t i = 0; i < game::kSdSESlots; ++i) mem_write32(game::sd_se_slot(i) + game::sd_se::kHandle, 0);
  game::All_table_TBL.set(kStartedSoundBank, kSoundTable);
  mem_write32(kSoundTable + game::bank_table::kRoomSounds, kSoundList);
  // The records lie one after another, as the format has them.
  const GuestAddr array =
      kRoom + kSoundObjBytes * static_cast<uint32_t>(rng() % ((kRoomEnd - kRoom) / kSoundObjBytes - 64));
  mem_write32(kSoundList + 4, array);
  GuestAddr rec = array;
  for (uint32_t k = 0; k < game::kSdSESlots; ++k, rec += kSoundObjBytes) {
    mem_write32(rec, 1 + static_cast<uint32_t>(rng() % 0x7FFFFFFE));  // its number, never 0
    mem_write32(rec + 4, static_cast<uint32_t>(rng() % 10));          // its effect
    mem_write32(rec + 8, 1);                                          // started on entry
    mem_write32(rec + 36, 0);                                         // not positional
  }
  mem_write32(rec, 0);
  empty_caches();
}
void run_started_sounds() { call_game_args(&shape_ctx(), game::SSAutoStartSoundRoomIn, kStartedSoundBank); }

// ssAI_GrpRouteSearch from one end to the other of a corridor of kCorridorGroups groups (a grid
// of one row, its ids 16 bits), each group's neighbour list and crossing matrix in cells of
// their own scattered over the room: the search walks the corridor once, each group's two
// entries examined (the group behind it on the path, the one ahead) and the one ahead crossed
// (its cost read from the group's cold matrix, added, compared and its route written), then the
// route pushed into the deque group by group back from the target, each group's record read
// again. The entries' units would stand for the crossings were the crossing's take gone, and
// the search's for the pushes were the push's.
constexpr int32_t kCorridorBank = 12;
constexpr uint32_t kCorridorGroups = 30000;
const RouteGridLayout kCorridorAt{kCorridorBank, 0x00100000, 0x00100400, 0x00110000, 0x00200000,
                                  0x00300000,    0x00350000, 0x00360000, 0x00380000, 0x00380010};

void prepare_route_corridor(ShapeRng& rng) {
  namespace pg = game::pole_group;
  build_route_grid(kCorridorAt, 1, kCorridorGroups, 100, 0, kCorridorGroups - 1);
  Cells cells(rng, kRoom, kRoomEnd, 128);
  for (uint32_t g = 0; g < kCorridorGroups; ++g) {
    const GuestAddr rec = kCorridorAt.groups + pg::kBytes * g;
    const uint32_t count = mem_read8(rec + pg::kNeighbourCount);
    const GuestAddr list = cells.take(), matrix = cells.take();
    for (uint32_t k = 0; k < count; ++k)
      mem_write16(list + 2 * k, mem_read16(mem_read32(rec + pg::kNeighbours) + 2 * k));
    for (uint32_t k = 0; k < count * count; ++k) mem_write_f32(matrix + 4 * k, 1.0f);
    mem_write32(rec + pg::kNeighbours, list);
    mem_write32(rec + pg::kLinkDistances, matrix);
  }
  empty_caches();
}
void run_route_corridor() {
  call_game_args(&shape_ctx(), game::ssAI_GrpRouteSearch, kCorridorAt.start_point, kCorridorAt.target_point, 100,
                 100 + kCorridorGroups - 1, kCorridorBank);
}

// The same search along a corridor of kCrowdedGroups groups whose neighbour lists each hold 255
// entries (the most their count holds), 254 naming the group behind, then the one ahead, each
// list in a cell of its own scattered over the room: each group's 254 entries examined and
// passed over, the group they name being on the path, which only the entries' own takes pay
// for, the group's one crossing standing for them were those takes gone.
constexpr uint32_t kCrowdedGroups = 2000, kCrowdedEntries = 255;
constexpr GuestAddr kCrowdedMatrix = 0x00390000;  // 255 x 255 crossings, all groups'

void prepare_crowded_corridor(ShapeRng& rng) {
  namespace pg = game::pole_group;
  build_route_grid(kCorridorAt, 1, kCrowdedGroups, 100, 0, kCrowdedGroups - 1);
  for (uint32_t k = 0; k < kCrowdedEntries * kCrowdedEntries; ++k) mem_write_f32(kCrowdedMatrix + 4 * k, 1.0f);
  Cells cells(rng, kRoom, kRoomEnd, 1024);
  for (uint32_t g = 1; g + 1 < kCrowdedGroups; ++g) {
    const GuestAddr rec = kCorridorAt.groups + pg::kBytes * g, list = cells.take();
    for (uint32_t k = 0; k + 1 < kCrowdedEntries; ++k) mem_write16(list + 2 * k, static_cast<uint16_t>(g - 1));
    mem_write16(list + 2 * (kCrowdedEntries - 1), static_cast<uint16_t>(g + 1));
    mem_write32(rec + pg::kNeighbours, list);
    mem_write8(rec + pg::kNeighbourCount, kCrowdedEntries);
    mem_write32(rec + pg::kLinkDistances, kCrowdedMatrix);
  }
  empty_caches();
}
void run_crowded_corridor() {
  call_game_args(&shape_ctx(), game::ssAI_GrpRouteSearch, kCorridorAt.start_point, kCorridorAt.target_point, 100,
                 100 + kCrowdedGroups - 1, kCorridorBank);
}

}  // namespace

std::vector<DeviceShape> game_walk_shapes_ai() {
  return {
      {"game: a character's room factor over 60,000 scattered objects", prepare_room_factor, run_room_factor},
      {"game: strand vertices each turned by its twist, scattered", prepare_strand_vertices, run_strand_vertices},
      {"game: an actor's list of commands that run itself, each refused", prepare_refused_runs, run_refused_runs},
      {"game: a room's sound objects all started, as many as the driver's slots", prepare_started_sounds,
       run_started_sounds},
      {"game: a route searched along a corridor of 30,000 groups, scattered", prepare_route_corridor,
       run_route_corridor},
      {"game: a route searched along a corridor of crowded neighbour lists, scattered", prepare_crowded_corridor,
       run_crowded_corridor},
  };
}

}  // namespace gm3::test
