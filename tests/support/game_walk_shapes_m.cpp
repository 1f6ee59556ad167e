// Shapes of the movie input's walks, the search records' walks and the card's walks for the
// device shape sweep (tests/support/game_walk_shapes.h). The movie input ring's time-stamp table
// and block tags are as long as its record says, up to what guest memory holds, and a reset, a
// DMA step, a stamp search and a stamp trim each walk them whole, every step calling a routine
// of the ring's own that takes nothing. A bank's search records each read their own-part and
// character lists to their ends, and the records of a list end early at their dearest early end
// with only their lookups' few units beside the record's. A card folder's listing and a card
// file's read and write are host work a chunk or an entry at a time. The call sweep's rings,
// lists and files are short and hot: only here is each step's take judged at its dearest, by
// its processor time a unit, the host's caches emptied before each repetition.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/movie/movie.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/hle.h"
#include "runtime/core/memcard.h"
#include "runtime/core/memory.h"
#include "tests/support/game_walk_shapes.h"

namespace gm3::test {
namespace {

using namespace walk_shapes;
namespace vb = game::vi_buf;
namespace ts = game::video_ts;
namespace mp = game::model_part;
namespace ch = game::character;

// ---- The movie input ring ---------------------------------------------------------------------

// The ring's record above the stack; its time-stamp table, or its blocks' data area, from the
// first megabyte; its tags (the uncached view) below the stack.
constexpr GuestAddr kRing = 0x01F80000, kNewStamp = 0x01F81000, kStampOut = 0x01F82000;
constexpr GuestAddr kRingTable = 0x00100000, kBlockData = 0x00100000, kBlockTags = 0x01E80000;
constexpr uint32_t kUncached = 0x20000000u;
// A reset clears a million stamps (8 units each); a search or a trim looks at half a million
// (20 each): one repetition stays inside the sweep's share. 15,000 blocks of 2 KiB (30 MiB) are
// the most guest memory holds below the tags.
constexpr uint32_t kClearedStamps = 1'000'000, kLookedStamps = 500'000, kRingBlocks = 15'000;

void ring_record() {
  for (uint32_t k = 0; k < vb::kBytes; k += 4) mem_write32(kRing + k, 0);
  mem_write32(kRing + vb::kDataSize, 1u << 20);
  mem_write32(kRing + vb::kActive, 1);
}

// The ring's stamps, `count` held of a table of as many, each `len` bytes from the data's start.
void ring_stamps(uint32_t count, uint32_t len) {
  ring_record();
  mem_write32(kRing + vb::kTsTable, kRingTable);
  mem_write32(kRing + vb::kNTs, count);
  mem_write32(kRing + vb::kTsCount, count);
  for (uint32_t i = 0; i < count; ++i) {
    const GuestAddr e = kRingTable + ts::kBytes * i;
    mem_write64(e + ts::kPts, i);
    mem_write64(e + ts::kDts, i);
    mem_write32(e + ts::kPos, 0);
    mem_write32(e + ts::kLen, len);
  }
}

// The ring of the most blocks, its stamp table empty; `pending` bytes written after its window.
void ring_blocks(uint32_t pending) {
  ring_record();
  mem_write32(kRing + vb::kData, kBlockData);
  mem_write32(kRing + vb::kTag, kBlockTags | kUncached);
  mem_write32(kRing + vb::kN, kRingBlocks);
  mem_write32(kRing + vb::kPending, pending);
  // Channel 4 stands at the window's start: no block was passed.
  mem_write32(0x1000B410, kBlockData);
}

// The ring's lock (a semaphore of the kernel's) and the channel's start stand in for nothing:
// the walk is the ring's own.
void call_ring(void (*fn)(Ctx*), GuestAddr a1 = 0) {
  for (auto f : {&game::WaitSema, &game::SignalSema, &game::AA_setD4_CHCR}) install_game_double(f, [](Ctx*) {});
  call_game_args(&shape_ctx(), fn, kRing, a1);
  for (auto f : {&game::WaitSema, &game::SignalSema, &game::AA_setD4_CHCR}) remove_game_double(f);
}

// ---- The movie's text layer --------------------------------------------------------------------

// AA_TestRead of a paste entry due at picture 0: 448 rows (the layer's height) of 16,384 pixels
// (8 KiB a row) from the layer's top left corner, each row's bytes inside the layer pasted from
// the entry's data (3.6 MiB) into the layer, which only the rows' bytes pay for beside each row's
// few units.
constexpr GuestAddr kTextLayer = 0x00400000, kTextEntry = 0x00500000;
void prepare_text_paste(ShapeRng&) {
  const uint16_t header[] = {0, 0, 1, 0, 0, 0, 16384, 448};  // due (picture 0), kind 1 (a paste), x, y, width, height
  for (uint32_t k = 0; k < 8; ++k) mem_write16(kTextEntry + 2 * k, header[k]);
  game::AA_MoiveMojiFB = kTextLayer;
  game::AA_MojiData = kTextEntry;
  empty_caches();
}
void run_text_paste() { call_game_args(&shape_ctx(), game::AA_TestRead, game::AA_MojiData.addr(), 0); }

// ---- A bank's search records -----------------------------------------------------------------

constexpr int32_t kSearchBank = 10;
constexpr GuestAddr kSearchTable = 0x01880000, kSearchList = 0x01881000, kCandidates = 0x01882000;
constexpr GuestAddr kSearchRecord = 0x01883000;
// A part table of 16,384 parts (14.7 MiB), every part switched off, from the first megabyte.
constexpr GuestAddr kSearchParts = 0x00100000;
constexpr uint32_t kSearchPartCount = 16384;
// A record's own-part list of 1.5 million entries (3 MiB) past the table, each naming a part of it
// in a shuffled order; a character list of as many, each a character that is not drawn.
constexpr GuestAddr kEntryList = 0x01000000;
constexpr uint32_t kListEntries = 1'500'000;

void search_bank(GuestAddr parts, uint32_t part_count, bool off) {
  game::All_table_TBL.set(kSearchBank, kSearchTable);
  mem_write32(game::bank_info_row(kSearchBank) + game::kBankState, 1);
  mem_write32(kSearchTable + game::bank_table::kSearchObjects, kSearchList);
  mem_write32(kSearchTable + game::bank_table::kModelParts, parts);
  mem_write16(parts + game::model_parts::kPartCount, static_cast<uint16_t>(part_count));
  for (uint32_t n = 0; n < part_count; ++n)
    mem_write32(game::model_parts::record(parts, n) + mp::kFlags, off ? mp::kOffBit : 0);
  // The owner, character 0, drawn, its shape bank none: its base part is not found.
  mem_write32(ch::record(0) + ch::kCharFlags, ch::kDrawn);
  mem_write16(ch::record(0) + ch::kShapeBank, 0xFFFF);
}

// One record whose own-part list (or character list) is kListEntries long, the other list a
// lone -1; its look part switched on.
void prepare_long_list(ShapeRng& rng, bool own) {
  search_bank(kSearchParts, kSearchPartCount, true);
  mem_write32(game::model_parts::record(kSearchParts, 0) + mp::kFlags, 0);
  mem_write32(kSearchList, 1);
  mem_write32(kSearchList + 4, kSearchRecord);
  for (uint32_t k = 0; k < 80; k += 4) mem_write32(kSearchRecord + k, 0);
  const GuestAddr end = kSearchRecord + 0x100;
  mem_write16(end, 0xFFFF);
  mem_write32(kSearchRecord + 0, own ? kEntryList : end);
  mem_write32(kSearchRecord + 4, own ? end : kEntryList);
  mem_write32(kSearchRecord + 8, kEntryList);  // the names, never read for a character not drawn
  mem_write32(kSearchRecord + 44, kCandidates);
  for (uint32_t i = 0; i < kListEntries; ++i) {
    // Own parts: 1 to the table's last, switched off; characters: 1 to 34, none drawn.
    const uint32_t v = own ? 1 + static_cast<uint32_t>(rng() % (kSearchPartCount - 1)) : 1 + static_cast<uint32_t>(rng() % (ch::kCount - 1));
    mem_write16(kEntryList + 2 * i, static_cast<uint16_t>(v));
  }
  mem_write16(kEntryList + 2 * kListEntries, 0xFFFF);
  empty_caches();
}

// 60,000 records that each end early at their dearest end: the look part (one of 1,000, drawn
// at random) switched on, the owner drawn, the candidate buffer in memory, the own-part and
// character lists each a lone -1 in a cell of its own over the room, the owner's base part not
// found (its shape bank has no part table).
constexpr uint32_t kEarlyRecords = 60000, kEarlyParts = 1000;
constexpr GuestAddr kEarlyPartTable = 0x00100000, kEarlyRecordsAt = 0x01100000;
void prepare_early_records(ShapeRng& rng) {
  search_bank(kEarlyPartTable, kEarlyParts, false);
  mem_write32(kSearchList, kEarlyRecords);
  mem_write32(kSearchList + 4, kEarlyRecordsAt);
  Cells cells(rng, kRoom, kRoomEnd, 64);
  for (uint32_t r = 0; r < kEarlyRecords; ++r) {
    const GuestAddr rec = kEarlyRecordsAt + 80 * r, own = cells.take(), chars = cells.take();
    mem_write16(own, 0xFFFF);
    mem_write16(chars, 0xFFFF);
    mem_write32(rec + 0, own);
    mem_write32(rec + 4, chars);
    mem_write16(rec + 12, static_cast<uint16_t>(rng() % kEarlyParts));
    mem_write16(rec + 14, 0);
    mem_write32(rec + 44, kCandidates);
  }
  empty_caches();
}

void run_search() { call_game_args(&shape_ctx(), game::asSearchObject, static_cast<uint32_t>(kSearchBank)); }

// ---- A scene's set-up ---------------------------------------------------------------------------

// scene_init of a bank whose third object list names kSceneObjects distinct objects (lists 0
// and 1 empty), each in a cell of its own over the room with its texture buffer's parameters and
// attributes, its texture buffer record, its draw control parameters and packet: each object's
// two packets set up by the packet builders, which take nothing of their own, and which only the
// object's units pay for beside its word's. The set-up's other callees, whose walks take for
// themselves, stand in for nothing.
constexpr uint32_t kSceneObjects = 10'000;
constexpr GuestAddr kSceneTable = 0x01880000, kSceneEmpty = 0x01881000, kSceneList = 0x01000000;
const GuestFn kSceneCallees[] = {
    game::Trigger_init, game::gaSetupFogCtrlData, game::gaSet3dlibStruct, game::InitMatrixTree,
    game::LinkMatrixTree, game::asBehaviorStopAnimation, game::asSceneAutoStartAnimation, game::BuildMatrixTree,
    game::ssParticleInit, game::ssSetAmbColorToAllObj, game::tiHurikoInit, game::tiParticleInit,
    game::tiLensFlaresInit, game::asShadowDrawing_Init, game::asSeatArrange_Init, game::AmbientAlphaInit,
    game::InitTriggerDetectorShape, game::TexFileSetInit, game::tiWindInit, game::tiLightBelt2Init,
    game::asSeekBarInitializeForX};

void prepare_scene_objects(ShapeRng& rng) {
  namespace bt = game::bank_table;
  namespace qo = game::qel_ps2_object;
  game::All_table_TBL.set(kBank, kSceneTable);
  for (uint32_t k = 0; k < 128; k += 4) mem_write32(kSceneTable + k, 0);
  mem_write32(kSceneEmpty, 0);
  mem_write32(kSceneTable + bt::kObjectList0, kSceneEmpty);
  mem_write32(kSceneTable + bt::kObjectList1, kSceneEmpty);
  mem_write32(kSceneTable + bt::kObjectList2, kSceneList);
  Cells cells(rng, kRoom, kRoomEnd, 1024);
  for (uint32_t i = 0; i < kSceneObjects; ++i) {
    const GuestAddr o = cells.take(), tex = o + 64, attr = o + 128;
    mem_write32(o + qo::kDrawCtrlParams, o + 512);
    mem_write32(o + qo::kTexBufferParams, tex);
    mem_write32(o + qo::kTexBufferPacket, o + 256);
    mem_write32(o + qo::kDrawCtrlPacket, o + 768);
    mem_write32(tex, attr);
    // A 256 x 256 image of 32-bit texels and its three smaller levels.
    const uint32_t a[] = {256, 256, 8, 8, 0, 3};
    for (uint32_t k = 0; k < 6; ++k) mem_write32(attr + 4 * k, a[k]);
    for (uint32_t k = 0; k < 4; ++k) mem_write32(attr + 28 + 4 * k, 0x00100000 + 0x40000 * k);
    for (uint32_t k = 0; k < 29; ++k) mem_write32(o + 512 + 4 * k, k & 1);
    mem_write32(kSceneList + 4 * i, o);
  }
  mem_write32(kSceneList + 4 * kSceneObjects, 0);
  empty_caches();
}
void run_scene_objects() {
  for (GuestFn fn : kSceneCallees) install_game_double(fn, [](Ctx*) {});
  call_game_args(&shape_ctx(), game::scene_init, kBank);
  for (GuestFn fn : kSceneCallees) remove_game_double(fn);
}

// ---- The card ---------------------------------------------------------------------------------

namespace fs = std::filesystem;
constexpr GuestAddr kCardPath = 0x000F0000, kCardReply = 0x000E0000, kCardBuffer = 0x00100000;

// The card's host folders, one set for the process (side by side with other processes' runs),
// removed when it ends.
struct CardFolders {
  const fs::path root = fs::temp_directory_path() / ("gm3_card_shapes_" + std::to_string(std::random_device{}()));
  ~CardFolders() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};
fs::path card_dir(const char* what) {
  static const CardFolders folders;
  return folders.root / what;
}

void put_card_path(const char* path) {
  for (uint32_t k = 0;; ++k) {
    mem_write8(kCardPath + k, static_cast<uint8_t>(path[k]));
    if (path[k] == 0) break;
  }
}

void card_sync(Ctx* ctx) {
  ctx->set_a0(0);
  ctx->set_a1(kCardReply);
  ctx->set_a2(kCardReply + 4);
  hle_sceMcSync(ctx);
}

void card_call(void (*fn)(Ctx*), uint32_t a0, uint32_t a1, uint32_t a2) {
  Ctx& ctx = shape_ctx();
  ctx.set_a0(a0);
  ctx.set_a1(a1);
  ctx.set_a2(a2);
  fn(&ctx);
  card_sync(&ctx);
}

// The card's root on a folder of its own, made once for the process; the card's state fresh.
void use_card(const fs::path& dir) {
  memcard_set_root_for_tests(dir.string());
  memcard_reset_for_tests();
}
void leave_card() {
  memcard_reset_for_tests();
  memcard_set_root_for_tests("memcard");
}

// A card folder's listing ("/*") whose host folder holds what the card's own format never
// would: 625 subfolders of no entries (each listed, matched and its own listing opened and
// closed by the host: the dearest entry), or one subfolder of 3,119 files (each counted for the
// subfolder's size). No entry is written: the listing's own work alone. Two listings spend the
// sweep's share to less than an entry's units, so that a third, whose host listing comes before
// its first take, lists no more than the folder's own.
constexpr uint32_t kCardFolders = 625, kCardFiles = 3119;
const fs::path& listing_dir(bool subfolders) {
  static const fs::path dirs[2] = {card_dir("files"), card_dir("folders")};
  static bool made[2] = {false, false};
  const fs::path& d = dirs[subfolders];
  if (!made[subfolders]) {
    fs::remove_all(d);
    const std::string tail(24, 'N');
    if (subfolders) {
      for (uint32_t i = 0; i < kCardFolders; ++i) fs::create_directories(d / (std::to_string(i) + tail));
    } else {
      fs::create_directories(d / "SUB");
      for (uint32_t i = 0; i < kCardFiles; ++i) {
        if (FILE* f = std::fopen((d / "SUB" / (std::to_string(i) + tail)).string().c_str(), "wb")) std::fclose(f);
      }
    }
    made[subfolders] = true;
  }
  return d;
}
void prepare_listing(bool subfolders) {
  use_card(listing_dir(subfolders));
  put_card_path("/*");
  empty_caches();
}
void run_listing() {
  Ctx& ctx = shape_ctx();
  ctx.set_a0(0);
  ctx.set_a1(0);
  ctx.set_a2(kCardPath);
  ctx.set_a3(0);
  ctx.set_r32(kT0, 0);
  ctx.set_r32(kT1, kCardBuffer);
  hle_sceMcGetDir(&ctx);
  card_sync(&ctx);
  leave_card();
}

// A card file of 8 MiB (the card's most) read whole into main memory, or written whole from it:
// a chunk's host read or write and its copy.
constexpr uint32_t kCardFileBytes = 8u << 20;
int32_t g_card_fd = -1;
const fs::path& file_dir() {
  static const fs::path d = card_dir("file");
  static bool made = false;
  if (!made) {
    fs::remove_all(d);
    fs::create_directories(d);
    const std::vector<char> bytes(kCardFileBytes, 'x');
    if (FILE* f = std::fopen((d / "DATA.BIN").string().c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    made = true;
  }
  return d;
}
void prepare_card_file(bool write) {
  use_card(file_dir());
  put_card_path("/DATA.BIN");
  Ctx& ctx = shape_ctx();
  ctx.set_a0(0);
  ctx.set_a1(0);
  ctx.set_a2(kCardPath);
  ctx.set_a3(write ? kMcModeWrite : 0);
  hle_sceMcOpen(&ctx);
  card_sync(&ctx);
  g_card_fd = static_cast<int32_t>(mem_read32(kCardReply + 4));
  for (uint32_t k = 0; write && k < kCardFileBytes; k += 4096) mem_write32(kCardBuffer + k, k);
  empty_caches();
}
// The file is left unclosed (a close commits a written file to the disk, which is the close's
// work, not the write's): the card's fresh state drops it.
void run_card_file(bool write) {
  if (g_card_fd >= 0) card_call(write ? hle_sceMcWrite : hle_sceMcRead, static_cast<uint32_t>(g_card_fd), kCardBuffer, kCardFileBytes);
  leave_card();
}

}  // namespace

std::vector<DeviceShape> game_walk_shapes_m() {
  return {
      {"game: a movie input ring's reset clears a million stamps",
       [](ShapeRng&) {
         ring_stamps(kClearedStamps, 0);
         empty_caches();
       },
       [] { call_ring(game::AA_viBufReset); }},
      {"game: a movie input ring's reset tags its most blocks",
       [](ShapeRng&) {
         ring_blocks(0);
         empty_caches();
       },
       [] { call_ring(game::AA_viBufReset); }},
      {"game: a movie input ring's DMA step queues its most blocks",
       [](ShapeRng&) {
         ring_blocks(kRingBlocks * vb::kBlockBytes);
         empty_caches();
       },
       [] { call_ring(game::AA_viBufAddDMA); }},
      {"game: a movie input ring's stamps searched, none covering",
       [](ShapeRng&) {
         ring_stamps(kLookedStamps, 0);
         empty_caches();
       },
       [] { call_ring(game::AA_viBufGetTs, kStampOut); }},
      {"game: a movie input ring's stamps each trimmed",
       [](ShapeRng&) {
         ring_stamps(kLookedStamps, 1000);
         mem_write32(kNewStamp + ts::kPos, 0);
         mem_write32(kNewStamp + ts::kLen, 1);
         empty_caches();
       },
       [] { call_ring(game::AA_viBufModifyPts, kNewStamp); }},
      {"game: a movie text paste of 448 rows of 8 KiB", prepare_text_paste, run_text_paste},
      {"game: a search record's own parts, 1.5 million switched off, scattered",
       [](ShapeRng& rng) { prepare_long_list(rng, true); }, run_search},
      {"game: a search record's characters, 1.5 million not drawn", [](ShapeRng& rng) { prepare_long_list(rng, false); },
       run_search},
      {"game: search records ending early at their dearest end", prepare_early_records, run_search},
      {"game: a scene's set-up of 10,000 objects' packets, scattered", prepare_scene_objects, run_scene_objects},
      {"game: a card listing of 625 empty subfolders", [](ShapeRng&) { prepare_listing(true); }, run_listing},
      {"game: a card listing of a subfolder of 3,119 files", [](ShapeRng&) { prepare_listing(false); }, run_listing},
      {"game: a card file of 8 MiB read", [](ShapeRng&) { prepare_card_file(false); }, [] { run_card_file(false); }},
      {"game: a card file of 8 MiB written", [](ShapeRng&) { prepare_card_file(true); }, [] { run_card_file(true); }},
  };
}

}  // namespace gm3::test
