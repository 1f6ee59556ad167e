// The walks over a bank's object lists to their 0 word that the script command's object copy
// and a character's set-up in its room make, each taking from the frame's work share: the copy
// of one scene object onto another (tiXcmd_CopyQelPs2Object, the list walked once for both
// numbers), the room factor of Character_Init (the shape's three lists, every object of kind
// 3 scaled), a pendulum chain's shape list gathered by its solver (tiCalc_HurikoOPEN), a
// character's motion-info table searched to its key of 0 (asFindMotionID), a bank's seek-bar
// list searched and a bar's keys set (asXcmd_SeekBarSetting), a bank's link list
// searched by a door's set-up (tkXDTrg_ActorProc_Ini_New) and the kind pairs of its long form
// (tkXDTrg_ActorProc_Ini), a boss battle's warp points (tiXcmd_BOSS_SetWarp), a branch's
// scene records searched for a room (tkScn_GetId), a room's part table searched for a
// warp's target (WarpObject), a bank's sound objects searched by number (SSFindSoundObj), the
// arrow bank's hit results and attack volumes walked by the bow's update (asArrowOperate), the
// boss damage brain's hit entries each asked for their arrow, the lock-on targets searched for
// each text of asXcmd_AddForLockToTargChara and the moths asXcmd_I_have_x_Mothes sets up. Each
// runs its dearest real shape with the records it names scattered over guest memory in a
// shuffled order (every step out of the cache), and reports the nanoseconds of one list word
// and the units taken against the time (at or above 1 when the units are right).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "game/ai_framework/navigation.h"
#include "game/attack_hits/attack_hits.h"
#include "game/collision/collision.h"
#include "game/doors/doors.h"
#include "game/file_loading/bank_info.h"
#include "game/file_loading/objects.h"
#include "game/main/main_loop.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/monster_brains/moth.h"
#include "game/monster_commands/monster_commands.h"
#include "game/panic_arrows/arrows.h"
#include "game/secondary_motion/pendulum.h"
#include "game/strands/seek_bar.h"
#include "game/triggers/character.h"
#include "game/triggers/scene_shapes.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/model_part.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "bench/scattered_walks.h"

namespace {

namespace g = gm3::game;
constexpr uint32_t kStack = 0x01F00000;
constexpr uint32_t kTable = 0x00200000, kRoomTable = 0x00201000, kFactorRecord = 0x00202000;
constexpr uint32_t kTexts = 0x00203000, kArgv = 0x00204000;
constexpr uint32_t kList = 0x00300000;  // lists of up to 2 MiB of words
constexpr uint32_t kRecords = gm3::bench::kScatteredRecords;
using gm3::bench::scattered;
constexpr int32_t kShapeBank = 3, kScene = 4;

template <typename Call>
void measure(benchmark::State& state, uint64_t steps, Call call) {
  gm3::bench::measure_walk(state, steps, kStack, call);
}

// The callees that are not the walk: the C library's atoi over the argument texts, the room's
// name, ambient colour and the behaviour and animation set-up, each a double that does nothing.
void doubles() {
  gm3::install_game_double(g::atoi, [](gm3::Ctx* ctx) {
    std::string text;
    for (uint32_t a = ctx->a0(); gm3::mem_read8(a) != 0; ++a) text += static_cast<char>(gm3::mem_read8(a));
    ctx->set_v0(static_cast<uint32_t>(std::stoi(text)));
  });
  for (gm3::GuestFn fn : {g::GetRoomName_file, g::RoomInFlagOn, g::ssSetAmbientColor, g::asInitPlayerBehaviorControler,
                          g::asForceOperateAnimation_Character})
    gm3::install_game_double(fn, [](gm3::Ctx* ctx) { ctx->set_v0(0); });
}

void fresh_memory() {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  doubles();
}

// tiXcmd_CopyQelPs2Object(1, 0, 2, 0, 0) over a first object list of 500,000 distinct objects,
// each at a random place over 16 MiB, none of them numbered 1 or 2: the whole list walked, each
// word's object read out of the cache (then nothing copied).
void BM_CopyObjectListScattered(benchmark::State& state) {
  fresh_memory();
  constexpr uint32_t n = 500000;
  g::All_table_TBL.set(kShapeBank, kTable);
  gm3::mem_write32(kTable + g::bank_table::kObjectList0, kList);
  const std::vector<uint32_t> objects = scattered(n, 32);
  for (uint32_t i = 0; i < n; ++i) {
    gm3::mem_write32(kList + 4 * i, objects[i]);
    gm3::mem_write32(objects[i] + g::qel_ps2_object::kEmitter, 7);
  }
  gm3::mem_write32(kList + 4 * n, 0);
  const char* texts[5] = {"1", "0", "2", "0", "0"};
  for (uint32_t k = 0; k < 5; ++k) {
    gm3::mem_write8(kTexts + 16 * k, static_cast<uint8_t>(texts[k][0]));
    gm3::mem_write8(kTexts + 16 * k + 1, 0);
    gm3::mem_write32(kArgv + 4 * k, kTexts + 16 * k);
  }
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiXcmd_CopyQelPs2Object, 5, kArgv, kShapeBank); });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_CopyObjectListScattered)->UseManualTime()->Unit(benchmark::kMillisecond);

// Character_Init(0, 0, 1) of a character whose shape's three object lists hold 80,000 distinct
// objects between them, every one of kind 3 (each draw record scaled), each object, its extra
// record and its draw record at random places of their own over 16 MiB.
void BM_RoomFactorScattered(benchmark::State& state) {
  fresh_memory();
  constexpr uint32_t n = 80000, per_list = n / 3 + 1;
  g::All_table_TBL.set(kShapeBank, kTable);
  g::All_table_TBL.set(kScene, kRoomTable);
  g::idCurrentScene = kScene;
  gm3::mem_write32(kRoomTable + g::bank_table::kObjectFactor, kFactorRecord);
  gm3::mem_write_f32(kFactorRecord + g::room_factor::kFactor, 1.0f);
  const uint32_t r = g::character::record(0);
  gm3::mem_write16(r + g::character::kShapeBank, kShapeBank);
  gm3::mem_write16(r + g::character::kSceneNo, kScene);
  const std::vector<uint32_t> cells = scattered(3 * n, 64);
  const uint32_t fields[3] = {g::bank_table::kObjectList0, g::bank_table::kObjectList1, g::bank_table::kObjectList2};
  uint32_t next = 0;
  for (uint32_t l = 0; l < 3; ++l) {
    const uint32_t list = kList + 0x100000 * l;
    gm3::mem_write32(kTable + fields[l], list);
    uint32_t i = 0;
    for (; i < per_list && next < n; ++i, ++next) {
      const uint32_t object = cells[3 * next], extra = cells[3 * next + 1], draw = cells[3 * next + 2];
      gm3::mem_write32(list + 4 * i, object);
      gm3::mem_write32(object + g::qel_object::kDrawRecord, draw);
      gm3::mem_write32(object + g::qel_object::kExtra, extra);
      gm3::mem_write32(extra + g::qel_object::kExtraKind, g::qel_object::kKindRoomFactor);
      gm3::mem_write_f32(draw + g::ga_object::kRoomScaled, 0.5f);
    }
    gm3::mem_write32(list + 4 * i, 0);
  }
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::Character_Init, 0, 0, 1); });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_RoomFactorScattered)->UseManualTime()->Unit(benchmark::kMillisecond);

// tiCalc_HurikoOPEN of a chain of no nodes whose shape list names 120,000 distinct enabled
// capsules, each shape and its enable word at random places of their own over 16 MiB: the
// gathering's walk (past the 50 capsules the working list keeps, every shape still checked).
void BM_ChainShapeListScattered(benchmark::State& state) {
  namespace hc = g::huriko_chain;
  namespace hs = g::huriko_shape;
  fresh_memory();
  gm3::install_game_double(g::gaInversMatrix, [](gm3::Ctx*) {});
  constexpr uint32_t n = 120000;
  constexpr uint32_t kParts = 0x00210000, kChain = 0x00220000, kMatrix = 0x00221000, kSource = 0x00222000;
  g::pModelPartsHeader.set(kShapeBank, kParts);
  gm3::mem_write16(kParts + g::model_parts::kPartCount, 3);
  gm3::mem_write32(kChain + hc::kAnchorPart, 1);
  gm3::mem_write_f32(kChain + hc::kForceDivisor, 1.0f);
  gm3::mem_write32(kChain + hc::kHitShapes, kList);
  const std::vector<uint32_t> cells = scattered(2 * n, 64);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t shape = cells[2 * i], enable = cells[2 * i + 1];
    gm3::mem_write32(kList + 4 * i, shape);
    gm3::mem_write16(shape + hs::kKind, 1);
    gm3::mem_write32(shape + hs::kEnableWord, enable);
    gm3::mem_write32(shape + hs::kMatrix, kMatrix);
    gm3::mem_write32(shape + hs::kSource, kSource);
    gm3::mem_write32(enable, 0);
  }
  gm3::mem_write32(kList + 4 * n, 0);
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiCalc_HurikoOPEN, kChain, kShapeBank, 5); });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_ChainShapeListScattered)->UseManualTime()->Unit(benchmark::kMillisecond);

// asFindMotionID of a key that a character's motion-info table of 600,000 entries does not
// hold: every entry read (in a row, 48 bytes apart) out of the cache.
void BM_MotionTableSearch(benchmark::State& state) {
  fresh_memory();
  constexpr uint32_t n = 600000;
  const uint32_t r = g::character::record(0);
  gm3::mem_write16(r + g::character::kShapeBank, kShapeBank);
  gm3::mem_write32(r + g::character::kMotionInfo, kRecords);
  for (uint32_t i = 0; i < n; ++i) gm3::mem_write64(kRecords + 48 * i, 0x1000 + i);
  gm3::mem_write64(kRecords + 48 * n, 0);
  measure(state, n, [](gm3::Ctx* ctx) {
    ctx->set_a0(0);
    ctx->set_r64(gm3::kA1, 7);
    gm3::call_game(ctx, g::asFindMotionID);
  });
}
BENCHMARK(BM_MotionTableSearch)->UseManualTime()->Unit(benchmark::kMillisecond);

// asXcmd_SeekBarSetting over its dearest shapes: kind 0, a bank's seek-bar list of 262,144 bars
// (16 MiB in a row) none of which is the bar part asked for, every bar read out of the cache;
// kind 1, the bar found first and the 63 keys a script's 256 texts hold, each of its four
// numbers the longest a text gives ("-2147483648"), every text at a place of its own over
// 16 MiB (the game's atoi reads them).
void BM_SeekBarSetting(benchmark::State& state) {
  fresh_memory();
  gm3::remove_game_double(g::atoi);
  const bool keys = state.range(0) != 0;
  constexpr uint32_t kSet = 0x00205000, kBlock = 0x00206000, kBars = 262144, kKeys = 63, kArgc = 3 + 4 * kKeys;
  const uint32_t bars_at = keys ? 0x00207000 : kRecords;
  g::All_table_TBL.set(kShapeBank, kTable);
  gm3::mem_write32(kTable + g::bank_table::kSeekBarSet, kSet);
  gm3::mem_write32(kSet + g::seek_bar_set::kCount, keys ? 1 : kBars);
  gm3::mem_write32(kSet + g::seek_bar_set::kBars, bars_at);
  for (uint32_t i = 0; i < (keys ? 1 : kBars); ++i)
    gm3::mem_write16(bars_at + g::seek_bar::kBytes * i + g::seek_bar::kBarPart, keys ? 1 : 0x7777);
  // The texts: for the keys, each at a place of its own over the records' room.
  const std::vector<uint32_t> texts = keys ? scattered(kArgc, 32) : std::vector<uint32_t>(kArgc, kTexts);
  for (uint32_t k = 0; k < kArgc; ++k) {
    const char* text = k < 3 ? (k == 0 ? "1" : k == 1 ? "-1" : "0") : "-2147483648";
    for (uint32_t c = 0; c == 0 || text[c - 1] != 0; ++c) gm3::mem_write8(texts[k] + c, static_cast<uint8_t>(text[c]));
    gm3::mem_write32(kArgv + 4 * k, texts[k]);
  }
  gm3::install_game_double(g::_QelAlloc, [](gm3::Ctx* ctx) { ctx->set_v0(kBlock); });
  gm3::install_game_double(g::_QelFree, [](gm3::Ctx*) {});
  measure(state, keys ? kKeys : kBars, [](gm3::Ctx* ctx) {
    gm3::mem_write32(0x00207000 + g::seek_bar::kTracks, 0);
    gm3::call_game_args(ctx, g::asXcmd_SeekBarSetting, kArgc, kArgv, kShapeBank);
  });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_SeekBarSetting)->ArgName("keys")->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond);

// tkXDTrg_ActorProc_Ini_New of a door (11 arguments, every one "0") whose bank's link list names
// 500,000 distinct links at random places over 16 MiB, none of the door's number: the whole
// list searched, every link's number read out of the cache.
void BM_DoorLinkListScattered(benchmark::State& state) {
  fresh_memory();
  constexpr uint32_t n = 500000, kDoor = 0x00205000;
  g::All_table_TBL.set(kShapeBank, kTable);
  gm3::mem_write32(kTable + g::bank_link::kListWord, kList);
  const std::vector<uint32_t> links = scattered(n, 32);
  for (uint32_t i = 0; i < n; ++i) {
    gm3::mem_write32(kList + 4 * i, links[i]);
    gm3::mem_write16(links[i] + g::bank_link::kNumber, 0x7777);
  }
  gm3::mem_write32(kList + 4 * n, 0);
  gm3::mem_write8(kTexts, '0');
  gm3::mem_write8(kTexts + 1, 0);
  for (uint32_t k = 0; k < 11; ++k) gm3::mem_write32(kArgv + 4 * k, kTexts);
  measure(state, n, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::tkXDTrg_ActorProc_Ini_New, 11, kArgv, kShapeBank, kDoor);
  });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_DoorLinkListScattered)->UseManualTime()->Unit(benchmark::kMillisecond);

// The long set-up of a door, tkXDTrg_ActorProc_Ini, over the most kind pairs its 16-bit count
// gives (16,383, the count 32,773): 0, every kind valid ("00000000003", its flag written); 1,
// every kind outside 1-6 ("-2147483648", said once and passed over); each value the longest a
// text gives ("-2147483648") and every text at a place of its own over 16 MiB (the game's atoi
// reads them). Its name lookups are doubles that find nothing.
void BM_DoorKindPairs(benchmark::State& state) {
  fresh_memory();
  gm3::remove_game_double(g::atoi);
  for (gm3::GuestFn fn : {g::GetBankID, g::ahGetHash, g::asFindCamera, g::asFindModelPartsID,
                          g::tkXDTrg_ActorProc_Ini_Error})
    gm3::install_game_double(fn, [](gm3::Ctx* ctx) { ctx->set_v0(0); });
  constexpr uint32_t kPairs = 16383, kArgc = 7 + 2 * kPairs, kDoor = 0x00230000;
  const bool valid = state.range(0) == 0;
  g::All_table_TBL.set(kShapeBank, kTable);
  const std::vector<uint32_t> texts = scattered(kArgc, 32);
  const char* head[7] = {"12", "DuuIni", "ROOM", "R200", "6", "8", "77"};
  for (uint32_t k = 0; k < kArgc; ++k) {
    const char* text = k < 7 ? head[k] : (k - 7) % 2 == 0 && valid ? "00000000003" : "-2147483648";
    for (uint32_t c = 0; c == 0 || text[c - 1] != 0; ++c) gm3::mem_write8(texts[k] + c, static_cast<uint8_t>(text[c]));
    gm3::mem_write32(kArgv + 4 * k, texts[k]);
  }
  measure(state, kPairs, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::tkXDTrg_ActorProc_Ini, kArgc, kArgv, kShapeBank, kDoor);
  });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_DoorKindPairs)->ArgName("invalid")->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond);

// tiXcmd_BOSS_SetWarp of the most warp points it takes (4,096), each part number the longest a
// text gives ("-2147483648") and every text at a place of its own over 16 MiB (the game's atoi
// reads them): every point read and its part's world position stored.
void BM_BossWarpPoints(benchmark::State& state) {
  fresh_memory();
  gm3::remove_game_double(g::atoi);
  constexpr uint32_t kPoints = 4096, kArgc = 1 + kPoints, kBattle = 0x00230000, kParts = 0x00232000;
  constexpr uint32_t kBlock = 0x00240000;
  gm3::install_game_double(g::_QelAlloc, [](gm3::Ctx* ctx) { ctx->set_v0(kBlock); });
  g::pBossInfo = kBattle;
  g::pModelPartsHeader.set(kScene, kParts);
  const std::vector<uint32_t> texts = scattered(kArgc, 32);
  for (uint32_t k = 0; k < kArgc; ++k) {
    const char* text = k == 0 ? "4096" : "-2147483648";
    for (uint32_t c = 0; c == 0 || text[c - 1] != 0; ++c) gm3::mem_write8(texts[k] + c, static_cast<uint8_t>(text[c]));
    gm3::mem_write32(kArgv + 4 * k, texts[k]);
  }
  measure(state, kPoints, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiXcmd_BOSS_SetWarp, kArgc, kArgv, kScene); });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_BossWarpPoints)->UseManualTime()->Unit(benchmark::kMillisecond);

// tkScn_GetId of a key no record holds, over a branch's scene table of 65,535 records (the
// 16-bit count's largest, 1 MiB of records in a row): every record's key read.
void BM_SceneRecordSearch(benchmark::State& state) {
  fresh_memory();
  constexpr uint32_t n = 0xFFFF, kBranch = 3, kScnTbl = 0x00205000;
  gm3::install_guest_tables({{kScnTbl, 6 * g::scene_table::kEntryBytes, 0, "ScnTbl"}});
  g::GlobalVariable.set(29, kBranch);
  const uint32_t entry = kScnTbl + g::scene_table::kEntryBytes * kBranch;
  gm3::mem_write32(entry + g::scene_table::kRecords, kList);
  gm3::mem_write16(entry + g::scene_table::kCount, n);
  for (uint32_t i = 0; i < n; ++i) gm3::mem_write32(kList + g::scene_record::kBytes * i + g::scene_record::kRoomKey, i);
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tkScn_GetId, 0xFFFFFFFFu); });
  gm3::install_guest_tables({});
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_SceneRecordSearch)->UseManualTime()->Unit(benchmark::kMillisecond);

// The monster commands' searches of a bank's hit lists, 400,000 entries that name records
// scattered over 16 MiB, none of them the one searched for: 0, ssXcmd_SetDurabilityToVar over
// the damage objects' list; 1, ssXcmd_CheckAtkHitMARIBEL over the hits on the player's bank,
// every one on a body volume by a character of another bank (the entry, its volume and the
// attacker's record read).
void BM_HitListSearches(benchmark::State& state) {
  fresh_memory();
  gm3::install_game_double(g::ssTrigSetVariable, [](gm3::Ctx*) {});
  constexpr uint32_t n = 400000, kHits = 0x00205000;
  const bool maribel = state.range(0) != 0;
  g::All_table_TBL.set(kShapeBank, kTable);
  gm3::mem_write32(kTable + g::bank_table::kHitData, kHits);
  const std::vector<uint32_t> records = scattered(n, 32);
  if (maribel) {
    gm3::mem_write16(g::character::record(0) + g::character::kShapeBank, kShapeBank);
    gm3::mem_write16(g::character::record(5) + g::character::kShapeBank, 9);
    gm3::mem_write32(kHits + g::hit_data::kCharHitInfoCount1, n);
    gm3::mem_write32(kHits + g::hit_data::kCharHitInfoTable1, kList);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t e = kList + g::dmg_hit_info::kBytes * i;
      gm3::mem_write32(e + g::dmg_hit_info::kVolume, records[i]);
      gm3::mem_write16(e + g::dmg_hit_info::kAttacker, 5);
      gm3::mem_write8(e + g::dmg_hit_info::kKind, 0);
      gm3::mem_write8(records[i] + 418, 3);  // a body volume
    }
  } else {
    gm3::mem_write32(kHits + g::hit_data::kDmgObjectCount, n);
    gm3::mem_write32(kHits + g::hit_data::kDmgObjectList, kList);
    for (uint32_t i = 0; i < n; ++i) {
      gm3::mem_write32(kList + 4 * i, records[i]);
      gm3::mem_write16(records[i] + g::hit_object::kPartIndex, 0x7777);
    }
  }
  gm3::mem_write8(kTexts, '0');
  gm3::mem_write8(kTexts + 1, 0);
  for (uint32_t k = 0; k < 2; ++k) gm3::mem_write32(kArgv + 4 * k, kTexts);
  measure(state, n, [maribel](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, maribel ? g::ssXcmd_CheckAtkHitMARIBEL : g::ssXcmd_SetDurabilityToVar, 1, kArgv,
                        kShapeBank);
  });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_HitListSearches)->ArgName("maribel")->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond);

// WarpObject into a loaded room whose part table holds 18,000 parts (its records in a row, 896
// bytes apart, over 16 MiB), none of the target's name: the whole table searched.
void BM_WarpPartSearch(benchmark::State& state) {
  fresh_memory();
  constexpr uint32_t n = 18000, kRoomText = 0x00206000;
  for (gm3::GuestFn fn : {g::ahGetHash, g::GetRoomName_file})
    gm3::install_game_double(fn, [](gm3::Ctx* ctx) { ctx->set_v0_64(0x1234); });
  gm3::install_game_double(g::asWarpObjectBody, [](gm3::Ctx*) {});
  const uint32_t row = g::bank_info_row(kScene);
  gm3::mem_write32(row + g::kBankState, 1);
  gm3::mem_write32(row + g::kBankKind, static_cast<uint32_t>(g::kBankKindScene));
  gm3::mem_write32(row + g::kBankRows, 1);
  g::pModelPartsHeader.set(kScene, kRecords);
  for (uint32_t i = 0; i < n; ++i) gm3::mem_write64(kRecords + 64 + 896 * i + g::kPartKey, 0x5555);
  gm3::mem_write8(kRecords + 64 + 896 * n + g::kPartType, 0xFF);
  gm3::mem_write8(kRoomText, 'R');
  measure(state, n, [](gm3::Ctx* ctx) {
    ctx->set_a0(kRoomText);
    ctx->set_a1(0);
    ctx->set_a2(1);
    ctx->set_r64(gm3::kA3, 0x7777);
    ctx->set_r32(gm3::kT0, kScene);
    gm3::call_game(ctx, g::WarpObject);
  });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_WarpPartSearch)->UseManualTime()->Unit(benchmark::kMillisecond);

// SSFindSoundObj of a number that none of a bank's 400,000 sound objects has (40-byte records
// in a row over 16 MiB): the whole array searched.
void BM_SoundObjectSearch(benchmark::State& state) {
  fresh_memory();
  constexpr uint32_t n = 400000, kSoundList = 0x00207000;
  g::All_table_TBL.set(kScene, kRoomTable);
  gm3::mem_write32(kRoomTable + g::bank_table::kRoomSounds, kSoundList);
  gm3::mem_write32(kSoundList + 4, kRecords);
  for (uint32_t i = 0; i < n; ++i) gm3::mem_write32(kRecords + 40 * i, 1000 + i);
  gm3::mem_write32(kRecords + 40 * n, 0);
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::SSFindSoundObj, kScene, 7); });
}
BENCHMARK(BM_SoundObjectSearch)->UseManualTime()->Unit(benchmark::kMillisecond);

// asAttackedArrowInformation of a volume that none of the arrow bank's 400,000 attack hits
// struck (32-byte entries in a row over 12.5 MiB): the whole list searched.
void BM_AttackedArrowSearch(benchmark::State& state) {
  fresh_memory();
  constexpr uint32_t n = 400000, kHits = 0x00205000, kVolume = 0x00206000;
  gm3::mem_write8(g::kArrowInfo + g::arrow_info::kBank, kScene);
  g::All_table_TBL.set(kScene, kRoomTable);
  gm3::mem_write32(kRoomTable + g::bank_table::kHitData, kHits);
  gm3::mem_write32(kHits + 688, n);
  gm3::mem_write32(kHits + 692, kList);
  for (uint32_t i = 0; i < n; ++i) gm3::mem_write32(kList + 32 * i + 24, kVolume + 16);
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::asAttackedArrowInformation, kVolume); });
}
BENCHMARK(BM_AttackedArrowSearch)->UseManualTime()->Unit(benchmark::kMillisecond);

// ssXcmd_SetHideAttackPole of a part that all of a bank's 200,000 poles are on (80-byte
// records in a row over 15 MiB): every pole read and its flag set.
void BM_HideAttackPoles(benchmark::State& state) {
  fresh_memory();
  constexpr uint32_t n = 200000, kPoleTable = 0x00205000;
  g::All_table_TBL.set(kScene, kRoomTable);
  gm3::mem_write32(kRoomTable + g::bank_table::kPoles, kPoleTable);
  gm3::mem_write32(kPoleTable + g::pole_table::kPoles, kList);
  gm3::mem_write32(kPoleTable + g::pole_table::kPoleCount, n);
  for (uint32_t i = 0; i < n; ++i) gm3::mem_write16(kList + g::pole::kBytes * i + g::pole::kModelPartIndex, 0);
  gm3::mem_write8(kTexts, '0');
  gm3::mem_write8(kTexts + 1, 0);
  gm3::mem_write32(kArgv, kTexts);
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssXcmd_SetHideAttackPole, 1, kArgv, kScene); });
}
BENCHMARK(BM_HideAttackPoles)->UseManualTime()->Unit(benchmark::kMillisecond);

// ssTrigAttackHitCheck(7, 3) of a scene bank whose first hit list holds 400,000 entries (in a
// row), each naming a record scattered over 16 MiB of hit id 7, of attack 4: every entry, its
// record's id and its attack read.
void BM_AttackHitCheck(benchmark::State& state) {
  fresh_memory();
  constexpr uint32_t n = 400000, kHits = 0x00205000;
  namespace hd = g::hit_data;
  gm3::mem_write32(g::bank_info::row(kScene) + g::bank_info::kKind, 1);
  g::All_table_TBL.set(kScene, kRoomTable);
  gm3::mem_write32(kRoomTable + g::bank_table::kHitData, kHits);
  gm3::mem_write32(kHits + hd::kSceneA.count_word, n);
  gm3::mem_write32(kHits + hd::kSceneA.address_word, kList);
  const std::vector<uint32_t> records = scattered(n, 32);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t e = kList + hd::kSceneA.entry_bytes * i;
    gm3::mem_write32(e + hd::kSceneA.record_word, records[i]);
    gm3::mem_write16(records[i] + hd::kSceneA.id_offset, 7);
    gm3::mem_write16(e + hd::kSceneA.attack_half, 4);
  }
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssTrigAttackHitCheck, 7, 3, kScene); });
}
BENCHMARK(BM_AttackHitCheck)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bow of the arrow bank kScene: `arrows` records (at kArrowRecords, ids 1000 + i, in
// `state`), the bank drawn under its name, an empty model-part table and the bank's hit data at
// kArrowHits.
constexpr uint32_t kArrowRecords = 0x00208000, kArrowHits = 0x0020F000, kArrowParts = 0x00210000;
void make_bow(uint32_t arrows, uint8_t state) {
  const uint32_t row = g::bank_info_row(kScene);
  gm3::mem_write32(row + g::kBankState, 1);
  gm3::mem_write32(row + g::kBankDrawn, 1);
  for (const uint32_t name : {row + g::kBankName, g::kArrowInfo + g::arrow_info::kBankName}) {
    for (uint32_t k = 0; k < 6; ++k) gm3::mem_write8(name + k, static_cast<uint8_t>("ARROW"[k]));
  }
  gm3::mem_write8(g::kArrowInfo + g::arrow_info::kInUse, 1);
  gm3::mem_write8(g::kArrowInfo + g::arrow_info::kBank, kScene);
  gm3::mem_write8(g::kArrowInfo + g::arrow_info::kCount, static_cast<uint8_t>(arrows));
  gm3::mem_write32(g::kArrowInfo + g::arrow_info::kRecords, kArrowRecords);
  for (uint32_t i = 0; i < arrows; ++i) {
    const uint32_t r = kArrowRecords + g::arrow::kBytes * i;
    gm3::mem_write8(r + g::arrow::kState, state);
    gm3::mem_write16(r + g::arrow::kArrowId, static_cast<uint16_t>(1000 + i));
    gm3::mem_write16(r + g::arrow::kSpeed, 1);
    gm3::mem_write_f32(r + g::arrow::kDir + 8, 1.0f);
  }
  g::pModelPartsHeader.set(kScene, kArrowParts);
  g::All_table_TBL.set(kScene, kRoomTable);
  gm3::mem_write32(kRoomTable + g::bank_table::kHitData, kArrowHits);
}

// asArrowOperate over the arrow bank's 60,000 hit results (in a row), each naming an attack
// object scattered over 16 MiB of a part no arrow has, with Arg arrows on the bow (ready): each
// result's object read and every arrow's id held against it.
void BM_ArrowHitResults(benchmark::State& state) {
  fresh_memory();
  constexpr uint32_t n = 60000;
  const uint32_t arrows = static_cast<uint32_t>(state.range(0));
  make_bow(arrows, g::arrow::kStateReady);
  gm3::mem_write32(kArrowHits + g::hit_data::kSceneHitInfoCount0, n);
  gm3::mem_write32(kArrowHits + g::hit_data::kSceneHitInfoTable0, kList);
  const std::vector<uint32_t> objects = scattered(n, 256);
  for (uint32_t j = 0; j < n; ++j) {
    gm3::mem_write32(kList + g::atk_hit_info::kBytes * j + g::atk_hit_info::kVolume, objects[j]);
    gm3::mem_write16(objects[j] + g::atk_hit_data::kPart, 7);
  }
  measure(state, arrows == 0 ? n : uint64_t{n} * arrows, [](gm3::Ctx* ctx) { gm3::call_game(ctx, g::asArrowOperate); });
}
BENCHMARK(BM_ArrowHitResults)->Arg(0)->Arg(255)->UseManualTime()->Unit(benchmark::kMillisecond);

// asArrowOperate with 8 arrows flying at a drawn character over an attack-volume list of
// 1,000,000 objects scattered over 16 MiB, the whole list looked at for each arrow: Arg(0) no
// entry theirs, Arg(1) every entry theirs (one id for all), its requests filed in the fight of
// two requests an entry (the request list full after the first ones).
void BM_ArrowAttackRequests(benchmark::State& state) {
  fresh_memory();
  constexpr uint32_t n = 1000000, arrows = 8;
  const bool match = state.range(0) != 0;
  make_bow(arrows, g::arrow::kStateFlying);
  if (match) {
    for (uint32_t i = 0; i < arrows; ++i) gm3::mem_write16(kArrowRecords + g::arrow::kBytes * i + g::arrow::kArrowId, 1000);
  }
  gm3::mem_write32(g::character::record(1) + g::character::kCharFlags, g::character::kDrawn);
  g::GlobalVariable.set(29, 4);
  gm3::mem_write32(kArrowHits + g::hit_data::kSceneAttackCount, n);
  gm3::mem_write32(kArrowHits + g::hit_data::kSceneAttackVolumes, kList);
  const std::vector<uint32_t> objects = scattered(n, 16);  // each object's part word is its own
  for (uint32_t k = 0; k < n; ++k) {
    gm3::mem_write32(kList + 4 * k, objects[k]);
    gm3::mem_write16(objects[k] + g::atk_hit_data::kPart, match ? 1000 : 7);
  }
  measure(state, uint64_t{n} * arrows, [](gm3::Ctx* ctx) { gm3::call_game(ctx, g::asArrowOperate); });
}
BENCHMARK(BM_ArrowAttackRequests)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The boss damage brain's hit walk, as it runs: 400,000 hit entries of 12 bytes (in a row),
// each entry's volume read and asked of asAttackedArrowInformation, the arrow bank's hit data
// there with no attack hits (the call's own work, no search). The units are the brain's take, not
// this loop's: it shows none.
void BM_BossHitEntries(benchmark::State& state) {
  fresh_memory();
  constexpr uint32_t n = 400000;
  make_bow(0, g::arrow::kStateReady);
  gm3::mem_write32(kArrowHits + 688, 0);
  gm3::mem_write32(kArrowHits + 692, kArrowParts);
  for (uint32_t i = 0; i < n; ++i) gm3::mem_write32(kList + 12 * i, 0x00206000 + 16 * (i % 4096));
  measure(state, n, [](gm3::Ctx* ctx) {
    for (uint32_t i = 0; i < n; ++i) {
      gm3::call_game_args(ctx, g::asAttackedArrowInformation, gm3::mem_read32(kList + 12 * i));
      if (ctx->v0() != 0) break;
    }
  });
}
BENCHMARK(BM_BossHitEntries)->UseManualTime()->Unit(benchmark::kMillisecond);

// Argument texts at places of their own over the records' room, their addresses in the array at
// kArgv.
void scattered_texts(uint32_t n, const char* text) {
  const std::vector<uint32_t> at = scattered(n, 32);
  for (uint32_t k = 0; k < n; ++k) {
    for (uint32_t c = 0; c == 0 || text[c - 1] != 0; ++c) gm3::mem_write8(at[k] + c, static_cast<uint8_t>(text[c]));
    gm3::mem_write32(kArgv + 4 * k, at[k]);
  }
}

// asXcmd_AddForLockToTargChara over its dearest text: the 256 texts a script gives, each
// "-32768" at a place of its own (the game's atoi reads them), every one the part of the
// sixteenth entry, the fifteen before it of the same bank and other parts, so that each text
// reads every entry's bank and part.
void BM_LockOnTargetTexts(benchmark::State& state) {
  fresh_memory();
  gm3::remove_game_double(g::atoi);
  constexpr uint32_t kCount = 256;
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t e = g::monster_commands::kAttackTargetStack + 4 * i;
    gm3::mem_write16(e, kShapeBank);
    gm3::mem_write16(e + 2, i < 15 ? 100 + i : 0x8000);
  }
  scattered_texts(kCount, "-32768");
  measure(state, kCount, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::asXcmd_AddForLockToTargChara, kCount, kArgv, kShapeBank);
  });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_LockOnTargetTexts)->UseManualTime()->Unit(benchmark::kMillisecond);

// asXcmd_I_have_x_Mothes over its dearest count: 1,020 texts, the 255 moths a count's byte
// holds, each text "-2147483648" at a place of its own (the game's atoi reads them); the heap's
// block, the effect bank's load and the event's removal are doubles.
void BM_MothSetUp(benchmark::State& state) {
  fresh_memory();
  gm3::remove_game_double(g::atoi);
  constexpr uint32_t kMoths = 255, kArgc = 4 * kMoths, kBlock = 0x00206000;
  scattered_texts(kArgc, "-2147483648");
  gm3::install_game_double(g::_QelAlloc, [](gm3::Ctx* ctx) { ctx->set_v0(kBlock); });
  for (gm3::GuestFn fn : {g::hhXcmd_LoadSE, g::ssTrigRemoveEvent})
    gm3::install_game_double(fn, [](gm3::Ctx* ctx) { ctx->set_v0(0); });
  measure(state, kMoths, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::asXcmd_I_have_x_Mothes, kArgc, kArgv, kShapeBank);
  });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_MothSetUp)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// asSearchObject over a list of 60,000 search records that each end early at their dearest
// end: the look-point part (one of 1,000, in a scattered order) switched on, the owner drawn,
// the candidate buffer in memory, the own-part and character lists each a lone -1 at a place of
// its own over 16 MiB, and the owner's base part not found (its shape bank has no part table).
void BM_SearchRecordsEndEarly(benchmark::State& state) {
  fresh_memory();
  constexpr uint32_t kRecordCount = 60000, kPartCount = 1000, kBank = 5;
  constexpr uint32_t kSearchList = 0x00210000, kBuffer = 0x00211000, kRecordsAt = 0x00300000;
  constexpr uint32_t kParts = 0x01800000;
  g::All_table_TBL.set(kBank, kTable);
  gm3::mem_write32(g::bank_info_row(kBank) + g::kBankState, 1);
  gm3::mem_write32(kTable + g::bank_table::kSearchObjects, kSearchList);
  gm3::mem_write32(kTable + g::bank_table::kModelParts, kParts);
  gm3::mem_write16(kParts + g::model_parts::kPartCount, kPartCount);
  gm3::mem_write32(kSearchList, kRecordCount);
  gm3::mem_write32(kSearchList + 4, kRecordsAt);
  gm3::mem_write32(g::character::record(0) + g::character::kCharFlags, g::character::kDrawn);
  gm3::mem_write16(g::character::record(0) + g::character::kShapeBank, 0xFFFF);
  const std::vector<uint32_t> ends = scattered(2 * kRecordCount, 16);
  for (uint32_t r = 0; r < kRecordCount; ++r) {
    const uint32_t rec = kRecordsAt + 80 * r;
    gm3::mem_write32(rec + 0, ends[2 * r]);
    gm3::mem_write32(rec + 4, ends[2 * r + 1]);
    gm3::mem_write16(ends[2 * r], 0xFFFF);
    gm3::mem_write16(ends[2 * r + 1], 0xFFFF);
    gm3::mem_write16(rec + 12, static_cast<uint16_t>((r * 40503u) % kPartCount));
    gm3::mem_write16(rec + 14, 0);
    gm3::mem_write32(rec + 44, kBuffer);
  }
  measure(state, kRecordCount, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::asSearchObject, kBank); });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_SearchRecordsEndEarly)->UseManualTime()->Unit(benchmark::kMillisecond);

// asSearchObject over one search record whose own-part list holds 2 million entries, each naming
// a part of a table of 16,384 (14.7 MiB) in a shuffled order, every part switched off (none
// gathered): each entry read and its part's switch looked at out of the cache. Its character
// list is a lone -1 and its owner's base part is not found.
void BM_SearchOwnParts(benchmark::State& state) {
  fresh_memory();
  constexpr uint32_t kEntries = 2'000'000, kPartCount = 16384, kBank = 5;
  constexpr uint32_t kParts = 0x00100000, kOwnList = 0x01000000, kSearchList = 0x01880000, kRecord = 0x01881000;
  constexpr uint32_t kBuffer = 0x01882000;
  g::All_table_TBL.set(kBank, kTable);
  gm3::mem_write32(g::bank_info_row(kBank) + g::kBankState, 1);
  gm3::mem_write32(kTable + g::bank_table::kSearchObjects, kSearchList);
  gm3::mem_write32(kTable + g::bank_table::kModelParts, kParts);
  gm3::mem_write16(kParts + g::model_parts::kPartCount, kPartCount);
  for (uint32_t n = 1; n < kPartCount; ++n)
    gm3::mem_write32(g::model_parts::record(kParts, n) + g::model_part::kFlags, g::model_part::kOffBit);
  gm3::mem_write32(kSearchList, 1);
  gm3::mem_write32(kSearchList + 4, kRecord);
  gm3::mem_write32(kRecord + 0, kOwnList);
  gm3::mem_write32(kRecord + 4, kRecord + 0x100);
  gm3::mem_write16(kRecord + 0x100, 0xFFFF);
  gm3::mem_write32(kRecord + 44, kBuffer);
  gm3::mem_write32(g::character::record(0) + g::character::kCharFlags, g::character::kDrawn);
  gm3::mem_write16(g::character::record(0) + g::character::kShapeBank, 0xFFFF);
  std::mt19937 rng(5);
  for (uint32_t i = 0; i < kEntries; ++i) gm3::mem_write16(kOwnList + 2 * i, static_cast<uint16_t>(1 + rng() % (kPartCount - 1)));
  gm3::mem_write16(kOwnList + 2 * kEntries, 0xFFFF);
  measure(state, kEntries, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::asSearchObject, kBank); });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_SearchOwnParts)->UseManualTime()->Unit(benchmark::kMillisecond);

// asSeekBarFreeForX over a set of 50,000 bars, each bar's track cell naming a block of its own
// scattered over memory (each block read and given back to the junction heap).
void BM_SeekBarFree(benchmark::State& state) {
  fresh_memory();
  constexpr uint32_t kBars = 50000, kBank = 7, kSet = 0x00210000, kBarsAt = 0x00220000;
  gm3::mem_write32(g::bank_info_row(kBank) + g::kBankKind, static_cast<uint32_t>(g::kBankKindScene));
  g::All_table_TBL.set(kBank, kTable);
  const std::vector<uint32_t> blocks = scattered(kBars, 64);
  // The free clears the set's cell: one run.
  gm3::mem_write32(kTable + g::bank_table::kSeekBarSet, kSet);
  gm3::mem_write32(kSet + g::seek_bar_set::kCount, kBars);
  gm3::mem_write32(kSet + g::seek_bar_set::kBars, kBarsAt);
  for (uint32_t j = 0; j < kBars; ++j) {
    gm3::mem_write32(kBarsAt + g::seek_bar::kBytes * j + g::seek_bar::kTracks, blocks[j] + 16);
    gm3::mem_write32(blocks[j], 1);
  }
  measure(state, kBars, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::asSeekBarFreeForX, kBank); });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_SeekBarFree)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// asMothRouteSearch at the roll and tilt steps given in a bank whose every line test is blocked
// (CheckLOS a double that reports the start point hit): each segment turned twice, its end
// stored and tested, until the cones end or the share is spent; `steps` of it timed.
void moth_route_blocked(benchmark::State& state, uint64_t steps, uint32_t roll_step, uint32_t tilt_step) {
  fresh_memory();
  constexpr uint32_t kStart = 0x00210000, kTarget = 0x00210010, kResult = 0x00210020;
  gm3::bench::put_vec(kStart, 0, 0, 0, 1);
  gm3::bench::put_vec(kTarget, 100, 20, 30, 1);
  gm3::install_game_double(g::CheckLOS, [](gm3::Ctx* ctx) {
    const uint32_t q = ctx->a1();
    gm3::bench::put_vec(q + 32, 10, 2, 3, 1);
    ctx->set_v0(1);
  });
  measure(state, steps, [&](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::asMothRouteSearch, 7, kStart, kTarget, kResult, roll_step, tilt_step);
  });
  gm3::remove_all_game_doubles();
}

// Roll and tilt steps of 1 (2^31 segments): the segments a share holds at the take's units, for
// the time of one.
void BM_MothRouteTrials(benchmark::State& state) { moth_route_blocked(state, gm3::kWorkShareUnits / 120, 1, 1); }
BENCHMARK(BM_MothRouteTrials)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// A tilt step of 1 and a roll step of 0xFFFF: 32,767 cones of one roll position each, so that
// each cone's own rotation and transform stand beside a single segment (its units_per_ns: how
// much of its time the cones' and segments' takes pay).
void BM_MothRouteCones(benchmark::State& state) { moth_route_blocked(state, 32767, 0xFFFF, 1); }
BENCHMARK(BM_MothRouteCones)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
