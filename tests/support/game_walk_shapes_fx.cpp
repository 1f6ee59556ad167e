// Shapes of the scene effects' walks for the device shape sweep: the alpha fades' line tests,
// sources, character parts and listed parts, the reflection maps' switch looks and the ti
// particles' emitters. Each walk's step takes for callees or reads that take nothing of their
// own (CheckLOS on a bank with no hit data, the line-of-sight target step, the part search, a
// part's enable test, an emitter with no live particle), over records scattered over guest
// memory with the host's caches emptied before each repetition; were the step's take gone,
// the units of the walk around it would stand for its work several times past the allowance.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "game/camera/cam_record.h"
#include "game/env_effects/env_effects.h"
#include "game/ga/ga_view.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/bank_draw.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "tests/support/game_walk_shapes.h"

namespace gm3::test {
namespace {

namespace mp = game::model_part;
namespace bt = game::bank_table;

constexpr uint32_t kFxBank = 10;
constexpr GuestAddr kFxStack = 0x01F00000;
// The bank's data table, its fade or emitter list and its lists of numbers, below the records.
constexpr GuestAddr kFxTable = 0x00100000, kFxEntries = 0x00110000, kFxNumbers = 0x00180000;
// The records' room, and the part tables' place inside it for shapes whose parts are a table.
constexpr GuestAddr kFxRoom = 0x00200000, kFxRoomEnd = 0x01800000;

// n record addresses of `bytes` each over [from, to), in a shuffled order, each cleared: records
// met one after another lie apart, every step a miss of the caches.
std::vector<GuestAddr> scatter(ShapeRng& rng, uint32_t n, uint32_t bytes, GuestAddr from = kFxRoom, GuestAddr to = kFxRoomEnd) {
  std::vector<GuestAddr> at((to - from) / bytes);
  std::iota(at.begin(), at.end(), 0u);
  std::shuffle(at.begin(), at.end(), rng);
  at.resize(n);
  for (GuestAddr& a : at) {
    a = from + bytes * a;
    for (uint32_t k = 0; k < bytes; k += 4) mem_write32(a + k, 0);
  }
  return at;
}

// The host's caches emptied: a walk over a buffer of twice the last level's 32 MiB.
void flush_host_caches() {
  static std::vector<uint64_t> over(8u << 20);
  for (size_t i = 0; i < over.size(); i += 8) over[i] += 1;
  asm volatile("" : : "r"(over.data()) : "memory");
}

// A table of n model parts at `table`, switched off or on, the last followed by the table's end.
void part_table(uint32_t bank, GuestAddr table, uint32_t n, bool off) {
  game::pModelPartsHeader.set(bank, table);
  mem_write16(table + game::model_parts::kPartCount, static_cast<uint16_t>(n));
  for (uint32_t k = 0; k < n; ++k) mem_write32(game::model_parts::record(table, k) + mp::kFlags, off ? mp::kOffBit : 0);
}

// A bank row drawn, a scene's, one row long.
void drawn_scene_row(uint32_t bank) {
  const GuestAddr row = game::bank_info_row(static_cast<int32_t>(bank));
  mem_write32(row + game::kBankState, 1);
  mem_write32(row + game::kBankRows, 1);
  mem_write32(row + game::kBankKind, static_cast<uint32_t>(game::kBankKindScene));
  mem_write32(row + game::kBankDrawn, 1);
}

// A -1 ended list of numbers at `at`.
void number_list(GuestAddr at, const std::vector<uint32_t>& v) {
  for (size_t i = 0; i < v.size(); ++i) mem_write32(at + 4 * static_cast<uint32_t>(i), v[i]);
  mem_write32(at + 4 * static_cast<uint32_t>(v.size()), 0xFFFFFFFFu);
}

// A line-of-sight fade list of `entries` entries of the fade bank, each fading part 0, with its
// flags, source and reference words.
constexpr uint32_t kLosBytes = 40, kLosFlags = 12, kLosPartSources = 28, kLosCharRefs = 32, kLosPartRefs = 36;
constexpr uint32_t kFromCamera = 0x1, kFromParts = 0x4, kCharRefs = 0x10000, kPartRefs = 0x20000;
void los_entries(uint32_t entries, uint32_t flags, GuestAddr sources, GuestAddr char_refs, GuestAddr part_refs,
                 GuestAddr at = kFxEntries) {
  game::All_table_TBL.set(kFxBank, kFxTable);
  mem_write32(kFxTable + bt::kLosFades, at);
  for (uint32_t i = 0; i < entries; ++i) {
    const GuestAddr e = at + kLosBytes * i;
    mem_write32(e, 0);
    mem_write32(e + kLosFlags, flags);
    mem_write32(e + kLosPartSources, sources);
    mem_write32(e + kLosCharRefs, char_refs);
    mem_write32(e + kLosPartRefs, part_refs);
  }
  mem_write32(at + kLosBytes * entries, 0xFFFFFFFFu);
}

Ctx& fx_ctx() {
  static Ctx ctx;
  ctx.clear();
  ctx.set_sp(kFxStack);
  return ctx;
}
void run_los_fades() { call_game_args(&fx_ctx(), game::LosHitFadeUpdate, kFxBank, 0); }

// Lines from the camera to 32 listed parts, kLineEntries entries (20 times as many with no bank
// drawn), each line tested against every
// drawn scene bank (rows 6 to 85, 80 banks, the most the bank table holds), whose data tables lie
// scattered and hold no hit data: each bank's row read and CheckLOS finding nothing to walk, 9
// units a bank past the line's own 110, which alone would stand for the 80 banks' tests; or
// with no bank drawn, each line's own set-up and its walk of the bank rows, which its reference's
// word and part alone would stand for.
constexpr uint32_t kLineEntries = 48, kLineRefs = 32;
void prepare_line_banks(ShapeRng& rng, bool drawn) {
  part_table(kFxBank, kFxRoom, kLineRefs + 1, false);
  const std::vector<GuestAddr> tables = scatter(rng, game::kBankCount, 256, kFxRoom + 0x100000);
  for (uint32_t c = 6; drawn && c < game::kBankCount; ++c) {
    drawn_scene_row(c);
    if (c != kFxBank) game::All_table_TBL.set(c, tables[c]);
  }
  std::vector<uint32_t> refs(kLineRefs);
  std::iota(refs.begin(), refs.end(), 1u);
  std::shuffle(refs.begin(), refs.end(), rng);
  number_list(kFxNumbers, refs);
  los_entries(drawn ? kLineEntries : kLineEntries * 20, kFromCamera | kPartRefs, 0, 0, kFxNumbers);
  flush_host_caches();
}

// Sources of line-of-sight entries whose target steps find no line to test (an empty reference
// list, or none): a list of the bank's parts, 16,384 of a table of 16,384 (14.7 MiB) named in a
// shuffled order and walked by kSourceEntries entries; every part of that table, walked so; or
// the camera of kCameraEntries entries. The source's own units pay for its step; the reference
// list's word (or nothing) would stand for it. Every part of the table switched off: each
// record read and passed over, which only its own units pay for.
enum class Sources { kPartList, kAllParts, kAllPartsOff, kCamera };
constexpr uint32_t kSources = 16384, kSourceEntries = 8, kCameraEntries = 100000;
void prepare_los_sources(ShapeRng& rng, Sources from, bool empty_list) {
  const uint32_t parts = from == Sources::kCamera ? 1 : kSources;
  part_table(kFxBank, kFxRoom, parts, from == Sources::kAllPartsOff);
  mem_write8(game::model_parts::record(kFxRoom, parts) + mp::kType, 0xFF);  // the table's end
  std::vector<uint32_t> order(kSources);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), rng);
  number_list(kFxNumbers, order);
  const GuestAddr no_refs = kFxNumbers + 4 * (kSources + 1);
  number_list(no_refs, {});
  const uint32_t refs = empty_list ? kPartRefs : 0;
  // The camera's entries (4 MB) lie in the records' room past the table of one part.
  if (from == Sources::kCamera) los_entries(kCameraEntries, kFromCamera | refs, 0, 0, no_refs, kFxRoom + 0x1000);
  else los_entries(kSourceEntries, kFromParts | refs, from == Sources::kPartList ? kFxNumbers : 0, 0, no_refs);
  flush_host_caches();
}

// Line-of-sight entries at the camera whose faded parts are not in the bank's table of one part:
// each entry read, its part looked for and passed over, which only the entry's own units pay for.
void prepare_partless_entries(ShapeRng& rng) {
  part_table(kFxBank, kFxRoom, 1, false);
  const GuestAddr at = kFxRoom + 0x1000;
  los_entries(kCameraEntries, kFromCamera, 0, 0, 0, at);
  for (uint32_t i = 0; i < kCameraEntries; ++i) mem_write32(at + kLosBytes * i, 1 + static_cast<uint32_t>(rng() % 1000));
  flush_host_caches();
}

// Character references of kCharEntries entries at the camera, each a list of kCharItems items
// naming characters that take part in turn, each character's shape bank its own (banks 6 on),
// its data table and part table scattered, the part's key in none of its bank's parts: each item
// read, its character's bank found and the part searched in a table of no parts, 25 units past
// the item's 7, which alone would stand for the search.
constexpr uint32_t kCharEntries = 64, kCharItems = 512;
constexpr uint32_t kCharItemBytes = 16;
void prepare_character_parts(ShapeRng& rng) {
  namespace ch = game::character;
  part_table(kFxBank, kFxRoom, 1, false);
  const std::vector<GuestAddr> cells = scatter(rng, 2 * ch::kCount, 256, kFxRoom + 0x100000);
  for (uint32_t n = 0; n < ch::kCount; ++n) {
    const uint32_t bank = 6 + n;
    const GuestAddr table = cells[2 * n], parts = cells[2 * n + 1];
    mem_write32(ch::record(n) + ch::kCharFlags, 0xC0000000u);
    mem_write16(ch::record(n) + ch::kShapeBank, static_cast<uint16_t>(bank));
    game::All_table_TBL.set(bank, table);
    mem_write32(table + bt::kModelParts, parts);
    mem_write16(parts + game::model_parts::kPartCount, 0);
  }
  for (uint32_t i = 0; i < kCharItems; ++i) {
    const GuestAddr item = kFxNumbers + kCharItemBytes * i;
    mem_write32(item, static_cast<uint32_t>(rng() % ch::kCount));
    mem_write64(item + 8, 0x5EA5C0DE00000000ull | i);
  }
  mem_write32(kFxNumbers + kCharItemBytes * kCharItems, 0xFFFFFFFFu);
  los_entries(kCharEntries, kFromCamera | kCharRefs, 0, kFxNumbers, 0);
  flush_host_caches();
}

// Part references of kListedEntries entries at the camera, each the list of kListedParts words
// naming switched-off parts of a table of 3,000 in a shuffled order: each word read, its part
// found in the table and its enable bit tested, the listed part's own units past the word's 3,
// which alone would stand for the part.
constexpr uint32_t kListedEntries = 64, kListedParts = 3000;
void prepare_listed_parts(ShapeRng& rng) {
  part_table(kFxBank, kFxRoom, kListedParts, true);
  std::vector<uint32_t> order(kListedParts);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), rng);
  number_list(kFxNumbers, order);
  mem_write32(game::model_parts::record(kFxRoom, 0) + mp::kFlags, 0);  // the faded part
  los_entries(kListedEntries, kFromCamera | kPartRefs, 0, 0, kFxNumbers);
  flush_host_caches();
}

// The reflection list of a drawn scene bank, kReflections records scattered over memory, each
// naming a switched-off part of a table of 3,000: each record read and its part's switch looked
// at, 10 units past its word's 3, which alone would stand for the look.
constexpr uint32_t kReflections = 20000, kReflectParts = 3000;
void prepare_reflections(ShapeRng& rng) {
  namespace ri = game::reflect_info;
  part_table(kFxBank, kFxRoom, kReflectParts, true);
  drawn_scene_row(kFxBank);
  game::All_table_TBL.set(kFxBank, kFxTable);
  mem_write32(kFxTable + bt::kReflections, kFxEntries);
  const std::vector<GuestAddr> infos = scatter(rng, kReflections, 256, kFxRoom + 0x300000);
  for (uint32_t i = 0; i < kReflections; ++i) {
    mem_write16(infos[i] + ri::kPart, static_cast<uint16_t>(rng() % kReflectParts));
    mem_write8(infos[i] + ri::kEntryCount, 1);
    mem_write32(kFxEntries + 4 * i, infos[i]);
  }
  mem_write32(kFxEntries + 4 * kReflections, 0);
  flush_host_caches();
}
void run_reflections() { call_game(&fx_ctx(), game::ReflectMapUpdate); }

// An object of a reflection entry, sound, of `vertices` vertices in blocks at `blocks`: the
// positions (x, 0, z), and normals facing up, each past its block's header where the format has one.
void reflect_object(GuestAddr g, GuestAddr blocks, uint32_t vertices) {
  namespace go = game::ga_object;
  mem_write32(g + go::kVertexCount, vertices);
  mem_write32(g + go::kVertices, blocks);
  mem_write32(g + go::kNormals, blocks + 0x1000);
  mem_write32(g + go::kTexCoords, blocks + 0x2000);
  for (uint32_t v = 0; v < vertices; ++v) {
    const GuestAddr p = blocks + 16 * v, n = blocks + 0x1000 + 16 + 16 * v;
    mem_write_f32(p, static_cast<float>(v % 7));
    mem_write_f32(p + 8, static_cast<float>(v % 5));
    mem_write_f32(p + 12, 1.0f);
    mem_write_f32(n + 4, 1.0f);
  }
}
void put_xyzw(GuestAddr a, float x, float y, float z, float w) {
  mem_write_f32(a, x);
  mem_write_f32(a + 4, y);
  mem_write_f32(a + 8, z);
  mem_write_f32(a + 12, w);
}

// The reflection list of a drawn scene bank, kEntryInfos plane-map records scattered over memory,
// each of a switched-on part, its screen check left out, naming 255 entries (the most its count
// holds) whose objects, each a record of its own, hold no vertex: each entry's object looked up
// and found sound, which only the entry's own units pay for; the record's switch and its part's
// 210 units would stand for its 255 entries.
constexpr uint32_t kEntryInfos = 256, kInfoEntries = 255, kInfoCellBytes = 8192, kObjectCellBytes = 128;
void prepare_reflect_entries(ShapeRng& rng) {
  namespace ri = game::reflect_info;
  namespace re = game::reflect_entry;
  part_table(kFxBank, kFxRoom, kReflectParts, false);
  drawn_scene_row(kFxBank);
  game::All_table_TBL.set(kFxBank, kFxTable);
  mem_write32(kFxTable + bt::kReflections, kFxEntries);
  const std::vector<GuestAddr> infos = scatter(rng, kEntryInfos, kInfoCellBytes, 0x00500000, 0x00900000);
  const std::vector<GuestAddr> objects = scatter(rng, kEntryInfos * kInfoEntries, kObjectCellBytes, 0x00900000);
  for (uint32_t i = 0; i < kEntryInfos; ++i) {
    const GuestAddr info = infos[i], entries = info + 64;
    mem_write16(info + ri::kPart, static_cast<uint16_t>(rng() % kReflectParts));
    mem_write8(info + ri::kEntryCount, static_cast<uint8_t>(kInfoEntries));
    mem_write8(info + ri::kFlags, ri::kFlagOnScreen);
    mem_write32(info + ri::kEntries, entries);
    for (uint32_t e = 0; e < kInfoEntries; ++e) {
      const GuestAddr object = objects[kInfoEntries * i + e];
      reflect_object(object, kFxNumbers, 0);
      mem_write32(entries + re::kBytes * e + re::kObject, object);
    }
    mem_write32(kFxEntries + 4 * i, info);
  }
  mem_write32(kFxEntries + 4 * kEntryInfos, 0);
  flush_host_caches();
}

// The reflection list of a drawn scene bank, kReadyInfos plane-map records scattered over
// memory, each of a switched-on part of a table of 16,384 (14.7 MiB; its world matrix a unit one,
// its position in front of the scene camera) whose screen check passes, naming no entry: each
// record's part made ready (its screen check, its matrix inverted, the eye brought into its
// space, the map's call), which its part's units pay for beside the switch's.
constexpr uint32_t kReadyInfos = 20000, kReadyParts = 16384;
void prepare_ready_parts(ShapeRng& rng) {
  namespace ri = game::reflect_info;
  namespace sr = game::screen_rec;
  part_table(kFxBank, kFxRoom, kReadyParts, false);
  for (uint32_t n = 0; n < kReadyParts; ++n) {
    const GuestAddr part = game::model_parts::record(kFxRoom, n);
    for (uint32_t i = 0; i < 4; ++i) put_xyzw(part + mp::kBufferedL2W + 16 * i, i == 0, i == 1, i == 2, i == 3);
    put_xyzw(part + mp::kWorldPos, 0, 0, 10, 1);
  }
  const GuestAddr view = game::Cam.addr(game::cam_record::kSceneCamera) + game::cam_record::kMatView;
  for (uint32_t i = 0; i < 4; ++i) put_xyzw(view + 16 * i, i == 0, i == 1, i == 2, i == 3);
  const float screen[] = {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1000};  // ox, oy, width, height, cx, cy, sx, sy, d, near, far
  for (uint32_t k = 0; k < sizeof(screen) / sizeof(screen[0]); ++k) mem_write_f32(game::kScreen0 + 4 * k, screen[k]);
  static_assert(sr::kFar == 40);
  drawn_scene_row(kFxBank);
  game::All_table_TBL.set(kFxBank, kFxTable);
  mem_write32(kFxTable + bt::kReflections, kFxEntries);
  const std::vector<GuestAddr> infos = scatter(rng, kReadyInfos, 256, 0x01000100);
  for (uint32_t i = 0; i < kReadyInfos; ++i) {
    mem_write16(infos[i] + ri::kPart, static_cast<uint16_t>(rng() % kReadyParts));
    mem_write32(kFxEntries + 4 * i, infos[i]);
  }
  mem_write32(kFxEntries + 4 * kReadyInfos, 0);
  flush_host_caches();
}

// A cube-map record of one entry whose object holds 255 vertices, naming `polygons` polygons that
// face away from the eye (each tested: its view direction and reflection) or face it (each of its
// three vertices mapped besides: view direction, reflection, world turn, face and texture pair).
constexpr GuestAddr kCubeInfo = kFxTable + 0x100, kCubeEye = kFxTable + 0x200, kCubeWorld = kFxTable + 0x300;
constexpr GuestAddr kCubeObject = kFxTable + 0x400, kCubeBlocks = 0x00140000, kCubePolygons = kFxRoom;
void prepare_cube_polygons(uint32_t polygons, bool facing) {
  namespace ri = game::reflect_info;
  namespace re = game::reflect_entry;
  namespace rp = game::reflect_polygon;
  mem_write8(kCubeInfo + ri::kEntryCount, 1);
  mem_write8(kCubeInfo + ri::kFlags, ri::kFlagCube | ri::kFlagOnScreen);
  const GuestAddr entry = kCubeInfo + 16;
  mem_write32(kCubeInfo + ri::kEntries, entry);
  mem_write32(entry + re::kObject, kCubeObject);
  mem_write_f32(entry + re::kUScale, 1.0f);
  mem_write_f32(entry + re::kVScale, 1.0f);
  mem_write32(entry + re::kPolygons, kCubePolygons);
  mem_write16(entry + re::kPolygonCount, static_cast<uint16_t>(polygons));
  reflect_object(kCubeObject, kCubeBlocks, 255);
  for (uint32_t k = 0; k < polygons; ++k) {
    const GuestAddr p = kCubePolygons + rp::kBytes * k;
    put_xyzw(p + rp::kPoint, 0, 0, 0, 1);
    put_xyzw(p + rp::kNormal, 0, facing ? 1.0f : -1.0f, 0, 0);
    for (uint32_t v = 0; v < 3; ++v) mem_write16(p + rp::kVertices + 2 * v, static_cast<uint16_t>((k + v) % 255));
  }
  put_xyzw(kCubeEye, 0, 10, 0, 1);
  for (uint32_t i = 0; i < 4; ++i) put_xyzw(kCubeWorld + 16 * i, i == 0, i == 1, i == 2, i == 3);
  flush_host_caches();
}
// A plane-map record of 255 entries (the most its count holds), each naming the object of 255
// vertices whose normals face the eye: each vertex's view direction and reflection, and its
// texture pair written.
void prepare_plane_vertices(ShapeRng&) {
  namespace ri = game::reflect_info;
  namespace re = game::reflect_entry;
  mem_write8(kCubeInfo + ri::kEntryCount, 255);
  mem_write8(kCubeInfo + ri::kFlags, ri::kFlagOnScreen);
  const GuestAddr entries = kFxNumbers;
  mem_write32(kCubeInfo + ri::kEntries, entries);
  for (uint32_t e = 0; e < 255; ++e) {
    mem_write32(entries + re::kBytes * e + re::kObject, kCubeObject);
    mem_write_f32(entries + re::kBytes * e + re::kUScale, 1.0f);
    mem_write_f32(entries + re::kBytes * e + re::kVScale, 1.0f);
  }
  reflect_object(kCubeObject, kCubeBlocks, 255);
  put_xyzw(kCubeEye, 0, 10, 0, 1);
  flush_host_caches();
}
void run_plane_vertices() { call_game_args(&fx_ctx(), game::ssCalcReflectPlaneMap, kCubeInfo, kCubeEye); }
void run_cube_polygons() { call_game_args(&fx_ctx(), game::ssCalcReflectCubeMap, kCubeInfo, kCubeEye, kCubeWorld); }

// The ti emitter list of a bank, kTiEmitters emitters scattered over memory, none with a live
// particle: each emitter's word and record read and passed over, which only its own 100 units
// pay for.
constexpr uint32_t kTiEmitters = 20000;
constexpr GuestAddr kTextureSlot = kFxTable + 0x1000;
void prepare_idle_emitters(ShapeRng& rng) {
  namespace te = game::ti_emitter;
  game::All_table_TBL.set(kFxBank, kFxTable);
  mem_write32(kFxTable + bt::kTiEmitters, kFxEntries);
  const std::vector<GuestAddr> emitters = scatter(rng, kTiEmitters, 256);
  for (uint32_t i = 0; i < kTiEmitters; ++i) {
    mem_write16(emitters[i] + te::kCapacity, 16);
    mem_write16(emitters[i] + te::kOldest, static_cast<uint16_t>(rng() % 16));
    mem_write32(emitters[i] + te::kDrawKey, static_cast<uint32_t>(rng()));
    mem_write32(kFxEntries + 4 * i, emitters[i]);
  }
  mem_write32(kFxEntries + 4 * kTiEmitters, 0);
  mem_write32(kTextureSlot, 0);
  flush_host_caches();
}
void run_idle_emitters() { call_game_args(&fx_ctx(), game::main_rtn_Particle2, kFxBank, 0, 0, kTextureSlot); }

}  // namespace

std::vector<DeviceShape> game_walk_shapes_fx() {
  return {
      {"game: fade lines tested against 80 drawn scene banks, no hit data",
       [](ShapeRng& rng) { prepare_line_banks(rng, true); }, run_los_fades},
      {"game: fade lines tested with no drawn scene bank", [](ShapeRng& rng) { prepare_line_banks(rng, false); },
       run_los_fades},
      {"game: fade sources of a part list, an empty reference list, scattered",
       [](ShapeRng& rng) { prepare_los_sources(rng, Sources::kPartList, true); }, run_los_fades},
      {"game: fade sources of a part list, no reference, scattered",
       [](ShapeRng& rng) { prepare_los_sources(rng, Sources::kPartList, false); }, run_los_fades},
      {"game: fade sources of every part, no reference",
       [](ShapeRng& rng) { prepare_los_sources(rng, Sources::kAllParts, false); }, run_los_fades},
      {"game: fade sources of every part, every part switched off",
       [](ShapeRng& rng) { prepare_los_sources(rng, Sources::kAllPartsOff, false); }, run_los_fades},
      {"game: fade sources at the camera, no reference",
       [](ShapeRng& rng) { prepare_los_sources(rng, Sources::kCamera, false); }, run_los_fades},
      {"game: fade entries naming no part of their table", prepare_partless_entries, run_los_fades},
      {"game: fade character references searched in their banks, scattered", prepare_character_parts, run_los_fades},
      {"game: fade part references switched off, scattered", prepare_listed_parts, run_los_fades},
      {"game: reflection records of switched-off parts, scattered", prepare_reflections, run_reflections},
      {"game: reflection records of switched-on parts made ready, scattered", prepare_ready_parts, run_reflections},
      {"game: reflection records of 255 entries of objects with no vertex, scattered", prepare_reflect_entries,
       run_reflections},
      {"game: cube-map polygons facing away from the eye", [](ShapeRng&) { prepare_cube_polygons(65535, false); },
       run_cube_polygons},
      {"game: cube-map polygons facing the eye", [](ShapeRng&) { prepare_cube_polygons(8192, true); }, run_cube_polygons},
      {"game: plane-map vertices of 255 entries of 255", prepare_plane_vertices, run_plane_vertices},
      {"game: ti emitters with no live particle, scattered", prepare_idle_emitters, run_idle_emitters},
  };
}

}  // namespace gm3::test
