#include "tests/support/game_walk_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/ga/ga_types.h"
#include "game/model_hierarchy/model_part.h"
#include "game/particles/particles.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3::test {
namespace {

namespace te = game::ti_emitter_field;

// The records' room (below the game's globals and the stack), in cells of their own.
constexpr GuestAddr kRoom = 0x00400000, kRoomEnd = 0x01000000;
constexpr uint32_t kCellBytes = 256;
constexpr GuestAddr kStackTop = 0x01F00000;
constexpr uint32_t kBank = 10;

// Empties the host's caches: a pass over a buffer twice the last level's size (32 MiB here), so
// that the walk that follows finds none of its records in a cache.
void empty_caches() {
  static std::vector<uint8_t> junk(64u << 20);
  for (size_t i = 0; i < junk.size(); i += 64) junk[i] = static_cast<uint8_t>(junk[i] + 1);
  asm volatile("" : : "r"(junk.data()) : "memory");
}

// Cells of the room in a shuffled order: records taken one after another lie apart, so every
// step of a walk over them misses the caches and no prefetch finds the next.
// (Cells of another size, over another room, for records larger than a cell.)
struct Cells {
  std::vector<GuestAddr> cells;
  size_t next = 0;
  uint32_t bytes;
  explicit Cells(ShapeRng& rng, GuestAddr from = kRoom, GuestAddr to = kRoomEnd, uint32_t cell_bytes = kCellBytes)
      : bytes(cell_bytes) {
    cells.resize((to - from) / cell_bytes);
    std::iota(cells.begin(), cells.end(), 0u);
    for (GuestAddr& c : cells) c = from + cell_bytes * c;
    std::shuffle(cells.begin(), cells.end(), rng);
  }
  GuestAddr take() {
    const GuestAddr a = cells.at(next++);
    for (uint32_t k = 0; k < bytes; k += 4) mem_write32(a + k, 0);
    return a;
  }
};

// tiParticleInit over a ti list of kEmitters emitters, each with both packets to build (their
// argument blocks, the texture's record and the two packet areas at places of their own), a
// mesh and a goal part: the set-up of a scene start at its dearest, an emitter each. Cold, an
// emitter's preparing and two packets run 830-1,060 ns (bench/particle_walks_bench.cpp
// BM_TiPrepareScattered), about 1 ns for each of the 900 units it takes; were its packets not
// paid for, its 200 units would stand for 4-5 ns each, past twice a calibrating unit.
constexpr uint32_t kEmitters = 6000;
constexpr uint32_t kParts = 2048;
constexpr uint32_t kDrawArgWords = 28;

void prepare_ti_emitters(ShapeRng& rng) {
  Cells cells(rng);
  const GuestAddr table = cells.take();
  // The parts' table is only reckoned with (each emitter's matrices are addresses in it).
  const GuestAddr parts = kRoomEnd;
  game::All_table_TBL.set(kBank, table);
  game::pModelPartsHeader.set(kBank, parts);
  const GuestAddr names = kRoom - 4 * (kEmitters + 1);
  for (uint32_t i = 0; i < kEmitters; ++i) {
    const GuestAddr e = cells.take(), mesh = cells.take();
    mem_write16(e + te::kPartIndex, static_cast<uint16_t>(rng() % kParts));
    mem_write16(e + te::kGoalPartIndex, static_cast<uint16_t>(1 + rng() % (kParts - 1)));
    mem_write32(e + te::kLifeSpan, 10);
    mem_write32(e + te::kMesh, mesh);
    mem_write32(mesh + game::ti_mesh::kPartIndex, static_cast<uint32_t>(rng() % kParts));
    const GuestAddr draw_args = cells.take(), tex_args = cells.take(), attr = cells.take();
    for (uint32_t k = 0; k < kDrawArgWords; ++k) mem_write32(draw_args + 4 * k, static_cast<uint32_t>(rng() & 1));
    mem_write32(tex_args, attr);
    mem_write32(attr, 64);
    mem_write32(e + te::kDrawCtrlArgs, draw_args);
    mem_write32(e + te::kTbufferArgs, tex_args);
    mem_write32(e + te::kDrawCtrlData, cells.take());
    mem_write32(e + te::kTbufferData, cells.take());
    mem_write32(names + 4 * i, e);
  }
  mem_write32(names + 4 * kEmitters, 0);
  mem_write32(table + game::bank_table::kTiEmitters, names);
  empty_caches();
}

void run_ti_emitters() {
  static Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStackTop);
  ctx.set_r32(kA0, kBank);
  game::tiParticleInit(&ctx);
}

// ---- The animation executor's walks ----------------------------------------------------------
//
// The executor's takes pay for the key evaluation (InterpolateAnimationKey, whose search and
// runs alone take for themselves), the rotation math and the pose writes of each track, and the
// replay's for its followers: over records scattered as bench/behaviour_walks_bench.cpp's
// *Scattered benches measure them, at about a nanosecond a unit. Were a track's evaluation not
// paid for, its visit's and binding's 145 units would stand for 3-5 ns each, past twice a
// calibrating unit (0.8-1.1 ns beside the other sweeps' load). Only the time sees it: a blended
// track makes 123 counted accesses with its callees (one of the positioning part 78), and a
// replayed request with its 127 followers 783, well inside what even the visits' own units allow
// the count judges (145 units, or the request's 230, at six accesses a unit).
namespace at = game::anim_track;
namespace vt = game::value_type;
namespace mp = game::model_part;

constexpr GuestAddr kAnimTable = 0x01E00000;     // the bank's data table
constexpr GuestAddr kAnimParts = 0x00100000;     // its model-part table, kAnimTracks parts
constexpr GuestAddr kAnimRecord = 0x00900000;    // the behaviour, a binding a part
constexpr GuestAddr kAnimSlots = 0x00A00000;     // 1 KiB slots: tracks, keys, runs' arrays
constexpr GuestAddr kAnimSlotsEnd = 0x01800000;  // below the game's data image
constexpr uint32_t kSlotBytes = 1024;
constexpr GuestAddr kAnimOut = kStackTop + 0x100;  // the positioning matrix
constexpr uint32_t kAnimTracks = 6144;
constexpr uint32_t kKeyBytes = 32;
// The history's words and the rotation blend's constant, known by their symbols.
constexpr GuestAddr kLpEAS = 0x01EC0000, kEASnum = 0x01EC0004, kEASidx = 0x01EC0008, kVectorA = 0x01EC0010;

// What the executor's math reads (sines and cosines, arc cosines, the unit matrix, the blend's
// constant) and the symbols of the history and that constant.
void animation_tables() {
  install_guest_tables({{kLpEAS, 4, 0, "lpEAS"},
                        {kEASnum, 4, 0, "iEASnum"},
                        {kEASidx, 4, 0, "iEASidx"},
                        {kVectorA, 16, 0, "const_vector_A"}});
  constexpr double kPi = 3.14159265358979323846;
  for (uint32_t i = 0; i < 16384; ++i) {
    const double a = 2.0 * kPi * i / 16384.0;
    mem_write_f32(game::kGaSinCosTable + 8 * i, static_cast<float>(std::sin(a)));
    mem_write_f32(game::kGaSinCosTable + 8 * i + 4, static_cast<float>(std::cos(a)));
  }
  for (uint32_t i = 0; i < 4098; ++i) {
    const double v = i <= 4096 ? std::acos(i / 4096.0) * 65536.0 / (2.0 * kPi) : 0.0;
    mem_write_f32(game::ah_acos_table.addr() + 4 * i, static_cast<float>(v));
  }
  for (uint32_t r = 0; r < 4; ++r) mem_write_f32(game::kMatUnit + 20 * r, 1.0f);
  const float k[4] = {0.5f, 0.25f, 0.0f, 0.5f};
  for (uint32_t i = 0; i < 4; ++i) mem_write_f32(kVectorA + 4 * i, k[i]);
  game::anim_play_slow = 100;
  game::gGlobalNextTicksInterval = 2;
  mem_write32(kLpEAS, 0);
}

// A track of `type` in `state` at position 50 between its keys 1 and 2 (times 0 and 10), at `keys`.
void scattered_track(GuestAddr t, GuestAddr keys, int type, int8_t state) {
  mem_write32(t + at::kKey0, keys);
  mem_write32(t + at::kPacked, kKeyBytes | (4u << at::kFractionShift));
  mem_write8(t + at::kType, static_cast<uint8_t>(type));
  mem_write8(t + at::kState, static_cast<uint8_t>(state));
  mem_write16(t + at::kKeyCount, 2);
  mem_write8(t + at::kRate, 1);
  mem_write32(t + at::kStop, 10);
  mem_write32(t + at::kPosition, 50);
  mem_write8(t + at::kMode, at::kModeLoop);
  for (uint32_t key = 0; key <= 2; ++key) {
    const GuestAddr a = keys + kKeyBytes * key;
    mem_write32(a + at::kKeyTime, key == 2 ? 10 : 0);
    // A quarter turn about z between the keys.
    mem_write16(a + at::kKeyValue + 0, key == 2 ? 0x2D41 : 0x0100);
    mem_write16(a + at::kKeyValue + 2, 0x0200);
    mem_write16(a + at::kKeyValue + 4, key == 2 ? 0x2D41 : 0x0300);
    mem_write16(a + at::kKeyValue + 6, key == 2 ? 0x2D41 : 0x4000);
  }
}

// A behaviour of `bindings` bindings, binding i naming part i of a shuffled order and
// `tracks_each` tracks of `type` in a slot of their own (their keys in another), each in `state`
// at position 50 between its keys 1 and 2 (times 0 and 10); the parts named by the positioning
// key where `positioning`, and a cross-fade under way.
constexpr uint32_t kTracksASlot = kSlotBytes / at::kBytes;
void scattered_behaviour(ShapeRng& rng, int type, bool positioning, uint32_t bindings = kAnimTracks,
                         uint32_t tracks_each = 1, int8_t state = at::kPlaying) {
  animation_tables();
  Cells slots(rng, kAnimSlots, kAnimSlotsEnd, kSlotBytes);
  std::vector<uint32_t> parts(bindings);
  std::iota(parts.begin(), parts.end(), 0u);
  std::shuffle(parts.begin(), parts.end(), rng);
  mem_write32(kAnimTable + game::bank_table::kModelParts, kAnimParts);
  mem_write16(kAnimParts + game::model_parts::kPartCount, static_cast<uint16_t>(bindings));
  mem_write16(kAnimRecord + game::behavior::kBindingCount, static_cast<uint16_t>(bindings));
  for (uint32_t i = 0; i < bindings; ++i) {
    const GuestAddr b = game::behavior::binding(kAnimRecord, i);
    const GuestAddr tracks = slots.take(), keys = slots.take();
    mem_write16(b + game::behavior::kPartNo, static_cast<uint16_t>(parts[i]));
    mem_write16(b + game::behavior::kTrackCount, static_cast<uint16_t>(tracks_each));
    mem_write32(b + game::behavior::kTracks, tracks);
    const GuestAddr p = game::model_parts::record(kAnimParts, parts[i]);
    mem_write64(p + mp::kNameKey, positioning ? game::PositioningPartKey : 0);
    for (uint32_t r = 0; r < 4; ++r) mem_write_f32(p + mp::kLocalMatrix + 20 * r, 1.0f);
    for (uint32_t r = 0; r < 4; ++r) mem_write_f32(p + mp::kPreMatrix + 20 * r, 1.0f);
    for (uint32_t k = 0; k < tracks_each; ++k) scattered_track(tracks + at::kBytes * k, keys, type, state);
  }
  mem_write32(kAnimParts + game::anim_header::kBlendRemaining, 5);
  mem_write32(kAnimParts + game::anim_header::kBlendDirection, 1);
  mem_write32(kAnimParts + game::anim_header::kBlendLength, 10);
  empty_caches();
}

Ctx& anim_ctx() {
  static Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStackTop);
  return ctx;
}

// The combined mode (pose and run bytes both set): each rotation track evaluated and blended
// into its part, 1,070 units a track.
void prepare_combined_rotations(ShapeRng& rng) { scattered_behaviour(rng, vt::kRotation, false); }
void run_combined_rotations() {
  call_game_args(&anim_ctx(), game::ExecuteAnimation, kAnimRecord, kAnimTable, 0, 1, 1, 0, 0);
}

// The positioning mode: each rotation track of the positioning part evaluated and put in the
// positioning matrix, 700 units a track.
void prepare_positioning_rotations(ShapeRng& rng) { scattered_behaviour(rng, vt::kRotation, true); }
void run_positioning_rotations() {
  call_game_args(&anim_ctx(), game::ExecuteAnimation, kAnimRecord, kAnimTable, kAnimOut, 0, 0, 1, 0);
}

// The pose mode alone: each rotation track evaluated and blended into its part, 1,070 units a
// track (were the evaluation not paid for, its visit's and binding's 145 units would stand for
// its 1,070).
void run_pose_rotations() {
  call_game_args(&anim_ctx(), game::ExecuteAnimation, kAnimRecord, kAnimTable, 0, 1, 0, 0, 0);
}

// The run mode: each packed-float track's value blended into its part (the dearest value, 330
// units past its visit's 60). A track ran 150-400 ns here beside the other sweeps' load; were its
// value not paid for, the visit's and binding's 85 units would stand for 1.8-4.7 ns each, from
// about the judge's twice a calibrating unit to past it.
void prepare_blended_values(ShapeRng& rng) { scattered_behaviour(rng, vt::kFloat14, false); }
void run_blended_values() {
  call_game_args(&anim_ctx(), game::ExecuteAnimation, kAnimRecord, kAnimTable, 0, 0, 1, 0, 0);
}

// Bindings of a slot of stopped tracks each, walked by the pose mode and by the positioning mode
// (their parts then the positioning part): every track is visited, read, and (the pose mode)
// weighed and its frame history kept, and nothing more; the visits alone take for it, 120 units a
// track, and a binding's own 25 units stand for its 32 visits were they not paid for.
constexpr uint32_t kStoppedBindings = 1024;
void prepare_stopped_pose_tracks(ShapeRng& rng) {
  scattered_behaviour(rng, vt::kRotation, false, kStoppedBindings, kTracksASlot, at::kStopped);
}
void prepare_stopped_positioning_tracks(ShapeRng& rng) {
  scattered_behaviour(rng, vt::kRotation, true, kStoppedBindings, kTracksASlot, at::kStopped);
}

// A key search forward over 65,535 keys (the most a track's 16-bit count holds) of 352 bytes,
// each on cache lines of its own, the keys filling memory below the game's data image: every
// track of the call names the same run, held at its stop point between keys 1 and 65,535, so that
// the search steps over 65,533 keys at 15 units each (14.2 ns measured for keys of 384 bytes).
constexpr uint32_t kSearchTracks = 4, kSearchKeys = 65535, kSearchKeyBytes = 352;
constexpr GuestAddr kSearchKeys0 = 0x00100000, kSearchTrackSlots = 0x01700000;
static_assert(kSearchKeys0 + kSearchKeyBytes * (kSearchKeys + 1) <= kSearchTrackSlots);
std::vector<GuestAddr> g_search_tracks;
void prepare_key_search(ShapeRng& rng) {
  g_search_tracks.clear();
  Cells slots(rng, kSearchTrackSlots, kAnimSlotsEnd, kSlotBytes);
  for (uint32_t k = 0; k <= kSearchKeys; ++k)
    mem_write32(kSearchKeys0 + kSearchKeyBytes * k + at::kKeyTime, k == kSearchKeys ? 1000 : 0);
  for (uint32_t i = 0; i < kSearchTracks; ++i) {
    const GuestAddr t = slots.take();
    mem_write32(t + at::kKey0, kSearchKeys0);
    mem_write32(t + at::kPacked, kSearchKeyBytes);
    mem_write8(t + at::kType, static_cast<uint8_t>(vt::kNumber));
    mem_write8(t + at::kState, static_cast<uint8_t>(at::kPlaying));
    mem_write16(t + at::kKeyCount, static_cast<uint16_t>(kSearchKeys));
    mem_write8(t + at::kRate, 0);  // held at its stop point
    mem_write32(t + at::kStop, 500);
    g_search_tracks.push_back(t);
  }
  empty_caches();
}
void run_key_search() {
  Ctx& ctx = anim_ctx();
  for (GuestAddr t : g_search_tracks) call_game_args(&ctx, game::InterpolateAnimationKey, t, 1);
}

// Vertex tracks interpolated (InterpolateAnimationKey called alone): each key a run of
// kRunEntries entries between the arrays of keys 1 and 2, tracks and keys in slots of their own. Each
// entry takes 120 units and 19 an element before its callee runs, which takes 26 an element of
// its own: the entries' own reads and calls are paid for by the entries' takes alone, and
// entries that move no element are their dearest shape (a cold entry of one element, its
// three arrays each a miss of the caches, ran 1.6 times the dearest calibrating unit beside the
// other sweeps' load).
constexpr uint32_t kRunTracks = 4096, kRunEntries = 12, kRunElements = 0;
void prepare_vertex_runs(ShapeRng& rng) {
  namespace re = game::run_entry;
  animation_tables();
  Cells slots(rng, kAnimSlots, kAnimSlotsEnd, kSlotBytes);
  constexpr uint32_t key_bytes = re::kBytes * kRunEntries;  // the entries' shares fill the key
  static_assert(3 * key_bytes <= kSlotBytes);
  for (uint32_t i = 0; i < kRunTracks; ++i) {
    const GuestAddr t = slots.take(), keys = slots.take();
    mem_write32(t + at::kKey0, keys);
    mem_write32(t + at::kPacked, key_bytes | at::kVectorFlag);
    mem_write8(t + at::kType, static_cast<uint8_t>(vt::kVertices));
    mem_write8(t + at::kState, static_cast<uint8_t>(at::kPlaying));
    mem_write16(t + at::kKeyCount, 2);
    mem_write8(t + at::kRate, 1);
    mem_write32(t + at::kStop, 10);
    mem_write32(t + at::kPosition, 50);
    for (uint32_t key = 0; key <= 2; ++key) {
      const GuestAddr a = keys + key_bytes * key;
      if (key == 2) mem_write32(a + at::kKeyTime, 10);
      for (uint32_t e = 0; e < kRunEntries; ++e) {
        const GuestAddr entry = a + re::kBytes * e;
        mem_write32(entry + re::kShare, re::kBytes);
        mem_write32(entry + re::kArray, keys);  // no element of it is read
        mem_write32(entry + re::kCount, kRunElements);
      }
    }
    mem_write32(kAnimRecord + 4 * i, t);
  }
  empty_caches();
}
void run_vertex_runs() {
  Ctx& ctx = anim_ctx();
  for (uint32_t i = 0; i < kRunTracks; ++i) call_game_args(&ctx, game::InterpolateAnimationKey, mem_read32(kAnimRecord + 4 * i), 0);
}

// The history replay of kReplayRequests requests, each of its own empty behaviour named by the
// followers' key, of its own bank whose list of 127 followers (the most its count holds) names
// parts spread over a table of kReplayParts: 35 units a follower. (Over a table of 20,000 parts,
// every follower's part a miss of the caches and of the address translation, a follower ran
// 1.6-1.9 times the dearest calibrating unit beside the load of the other sweeps, near the
// judge's twice; over 8,192 parts it stays well inside, and a replay whose followers took
// nothing still runs several times past its allowance.)
constexpr uint32_t kReplayRequests = 512, kFollowersEach = 127, kReplayParts = 8192;
constexpr GuestAddr kHistory = 0x00100000, kReplaySlots = 0x00200000, kReplayX = 0x00400000;
constexpr GuestAddr kFollowerArrays = 0x01600000;
void prepare_replayed_followers(ShapeRng& rng) {
  namespace he = game::history_entry;
  namespace fl = game::follower;
  animation_tables();
  Cells slots(rng, kReplaySlots, kReplayX, kSlotBytes);
  std::vector<uint32_t> parts(kReplayParts);
  std::iota(parts.begin(), parts.end(), 0u);
  std::shuffle(parts.begin(), parts.end(), rng);
  mem_write16(kReplayX + game::model_parts::kPartCount, static_cast<uint16_t>(kReplayParts));
  uint32_t next_part = 0;
  for (uint32_t n = 0; n < kReplayRequests; ++n) {
    const GuestAddr e = kHistory + he::kBytes * n;
    const GuestAddr record = slots.take(), table = slots.take(), list = slots.take();
    mem_write32(e + he::kBehavior, record);
    mem_write32(e + he::kBankTable, table);
    mem_write32(e + he::kSignedRemaining, 5);
    mem_write32(e + he::kLength, 10);
    mem_write64(record + game::behavior::kNameKey, game::kFollowerBehaviorKey);
    mem_write32(table + game::bank_table::kModelParts, kReplayX);
    mem_write32(table + game::bank_table::kFollowers, list);
    const GuestAddr followers = kFollowerArrays + kFollowersEach * fl::kBytes * n;
    mem_write32(list + fl::kListArray, followers);
    mem_write8(list + fl::kListCount, kFollowersEach);
    for (uint32_t k = 0; k < kFollowersEach; ++k) {
      const uint32_t part = parts[next_part++ % kReplayParts];
      mem_write16(followers + fl::kBytes * k + fl::kPartNo, static_cast<uint16_t>(part));
      mem_write32(game::model_parts::record(kReplayX, part) + mp::kBufferedScaleX, 0x3F800000);
    }
  }
  mem_write32(kLpEAS, kHistory);
  mem_write32(kEASnum, kReplayRequests);
  mem_write32(kEASidx, kReplayRequests);
  empty_caches();
}
void run_replayed_followers() { call_game(&anim_ctx(), game::Execute_ExecuteAnimationHistory); }

}  // namespace

std::vector<DeviceShape> game_walk_shapes() {
  return {{"game: ti emitters prepared, both packets built, scattered", prepare_ti_emitters, run_ti_emitters},
          {"game: rotations evaluated and blended by the combined mode, scattered", prepare_combined_rotations,
           run_combined_rotations},
          {"game: the positioning part's rotations evaluated, scattered", prepare_positioning_rotations,
           run_positioning_rotations},
          {"game: rotations evaluated and blended by the pose mode, scattered", prepare_combined_rotations,
           run_pose_rotations},
          {"game: stopped tracks visited by the pose mode, scattered", prepare_stopped_pose_tracks,
           run_pose_rotations},
          {"game: stopped tracks of the positioning part visited, scattered", prepare_stopped_positioning_tracks,
           run_positioning_rotations},
          {"game: keys searched forward over 65,535 of 352 bytes", prepare_key_search, run_key_search},
          {"game: packed floats blended by the run mode, scattered", prepare_blended_values, run_blended_values},
          {"game: vertex runs interpolated, scattered", prepare_vertex_runs, run_vertex_runs},
          {"game: requests replayed to 127 followers each, scattered", prepare_replayed_followers,
           run_replayed_followers}};
}

}  // namespace gm3::test
