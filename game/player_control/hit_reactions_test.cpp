/*
 * Runs asCheckCharacterHited over hand-built guest memory and checks how the player answers the
 * attacks in a hit-by list. The fixture links the player, bank, list and volume records; each case
 * then sets events, motion and entries, calls run() and compares the log it returns. Doubled game
 * functions write that log, so the order of the reaction, variable and sound calls is checked
 * along with their arguments. Events, counters, landed marks and the list address carry over
 * between the cases of a test, so a case has to set or clear what it relies on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "tests/support/hang_alarm.h"
#include "game/functions.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/panic_arrows/panic.h"
#include "game/player_control/hit_data.h"
#include "game/player_control/posture.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/global_events.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace player;
using Log = std::vector<std::string>;

// The blocks below must not overlap. At 48 bytes a row, the 0x4000 bytes up to kBankData hold the
// rows of motions 0 to 340; the highest motion given a row here is 232.
constexpr GuestAddr kTable = 0x01960000;  // the player's MortionInfo table
constexpr GuestAddr kBankData = 0x01964000;
constexpr GuestAddr kHits = 0x01964400;   // BankHitData
constexpr GuestAddr kList = 0x01964800;   // HitByEntry array
// Eight volumes 0x200 bytes apart end at 0x01966000, short of kSceneParts. Class 3, for example,
// lies at 0x01965600.
constexpr GuestAddr kVolumes = 0x01965000;  // one AttackVolume per volume class 0..7
constexpr GuestAddr kSceneParts = 0x01968000;
constexpr GuestAddr kPlayer = character::kBase;
constexpr int16_t kBank = 7;
constexpr uint32_t kSceneBank = 40;
constexpr uint32_t kScenePartCount = 4;

GuestAddr volume_of_class(int c) { return kVolumes + 0x200 * static_cast<uint32_t>(c); }

// One hit-by entry in readable form, which list() turns into guest memory. hit() and scene() fill
// it by position, so the order of the fields matters to both.
struct Entry {
  bool scene;
  int attacker;  // character, or the scene part
  int motion;    // attacker's motion, or the scene attack number
  int volume_class = 4;
  uint32_t bank = kSceneBank;
};
Entry hit(int attacker, int motion, int volume_class) { return {false, attacker, motion, volume_class}; }
// Scene entries carry volume class 0 and are still expected to react, unlike character attacks,
// whose class decides whether they count.
Entry scene(int part, int number, uint32_t bank = kSceneBank) { return {true, part, number, 0, bank}; }

// Holds one reachable chain of records: the player's shape bank 7 leads to kBankData, that to
// kHits, and that to the entries at kList. A test changes single links of the chain to reach the
// early exits and the bad-data paths.
class HitReactions : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    mem_write16(kPlayer + chr::kShapeBank, kBank);
    mem_write32(kPlayer + chr::kMotionInfo, kTable);
    motion(0, 0);
    All_table_TBL.set(kBank, kBankData);
    mem_write32(kBankData + bank_table::kHitData, kHits);
    mem_write32(kHits + hit_by_list::kEntries, kList);
    for (int c = 0; c < 8; ++c) mem_write8(volume_of_class(c) + attack_volume::kClass, static_cast<uint8_t>(c));
    pModelPartsHeader.set(kSceneBank, kSceneParts);
    mem_write16(kSceneParts + model_parts::kPartCount, kScenePartCount);
    scene_name("E_14");
    // A frame of 5 ticks takes a counter that stands at 0 below zero, so with both counters at 0
    // the walk runs. With 0 ticks the same counter would still suspend it.
    gGlobalNextTicksInterval = 5;
    AfterPanicStartMuteki = 0;

    doubles_.stub("ssAI_IsDoorOpenPlaying", 0u);
    doubles_.stub("asCharacterMortionChangeRequest", [this](Ctx* c, test::RecordedCall&) {
      log_.push_back("request " + std::to_string(c->s32(kA2)));
      c->set_v0(0);
    });
    for (const char* name : {"asChangeMaribelMortionByHiting", "asChangeMaribelMortionByDamaging"}) {
      // The shared prefix asChangeMaribelMortionBy is 24 characters long; a name added to this
      // list must have the same prefix for the log text to come out right.
      const std::string shown = std::string(name).substr(24);  // Hiting, Damaging
      doubles_.stub(name, [this, shown](Ctx* c, test::RecordedCall&) {
        log_.push_back(shown + " " + std::to_string(c->s32(kA1)) + " " + where(c->a0()));
        // Runs while the walk is still under way, between the reaction to one entry and the look
        // at the next, which lets a test change game state in mid-walk. The Hirumi double does not
        // call it.
        if (on_chooser_) on_chooser_();
      });
    }
    doubles_.stub("asChangeMaribelMortionByHirumi", [this](Ctx* c, test::RecordedCall&) {
      log_.push_back("Hirumi " + where(c->a0()));
    });
    doubles_.stub("SSPlaySE", [this](Ctx* c, test::RecordedCall&) {
      char text[48];
      std::snprintf(text, sizeof text, "SSPlaySE %08X %d %d", c->a0(), c->s32(kA1), c->s32(kA2));
      log_.push_back(text);
    });
    doubles_.stub("SdRnd", [this](Ctx* c, test::RecordedCall&) { c->set_v0(random_); });
    doubles_.stub("SdReqPlaySE", [this](Ctx* c, test::RecordedCall&) {
      log_.push_back("SdReqPlaySE " + std::to_string(c->s32(kA0)) + " " + std::to_string(c->s32(kA1)) + " " +
                     std::to_string(c->s32(kA2)));
    });
    doubles_.stub("ssTrigSetVariable", [this](Ctx* c, test::RecordedCall&) {
      log_.push_back("variable " + std::to_string(c->s32(kA0)) + " = " + std::to_string(c->s32(kA1)));
    });
  }

  // Where a chooser's point lies: a character's position or last wall position, a scene part.
  static std::string where(GuestAddr p) {
    for (uint32_t n = 0; n < character::kCount; ++n) {
      if (p == character::record(n) + chr::kPos) return "pos" + std::to_string(n);
      if (p == character::record(n) + chr::kLastWallPos) return "wall" + std::to_string(n);
    }
    for (uint32_t k = 0; k < kScenePartCount; ++k) {
      if (p == model_parts::record(kSceneParts, k) + model_part::kWorldPos) return "part" + std::to_string(k);
    }
    // No expected log contains this mark, so a pointer to anything but the known places shows up
    // as a mismatch.
    return "?";
  }
  // Makes m the current motion and also writes its table row, so preparing a second row moves the
  // player into that motion too. In the cases below sub kind 0 allows both reactions, 1 refuses
  // the flinch but allows damage, and 3 refuses damage.
  static void motion(int m, int8_t sub_kind, int8_t posture = 0) {
    mem_write16(kPlayer + chr::kCurrentMotion, static_cast<uint16_t>(m));
    // A negative motion has no row; as an unsigned index it would land far outside the table. The
    // sub kind and posture passed with it are ignored.
    if (m < 0) return;
    mem_write8(kTable + 48 * static_cast<uint32_t>(m) + mi::kSubKind, static_cast<uint8_t>(sub_kind));
    mem_write8(kTable + 48 * static_cast<uint32_t>(m) + mi::kPosture, static_cast<uint8_t>(posture));
  }
  // Copies four letters and the terminating zero, so a code has to be exactly four characters
  // long.
  static void scene_name(const char* name) {
    for (uint32_t i = 0; i < 5; ++i) mem_write8(bank_info::row(kSceneBank) + bank_info::kName + i, static_cast<uint8_t>(name[i]));
  }
  static void event(int n, bool on) { test::set_global_event(n, on); }
  static bool event(int n) { return test::global_event_set(n); }
  // Replaces the whole set of events, whereas event(n, on) changes one and leaves the rest. Call
  // this one first when both are used.
  static void events(std::initializer_list<int> on) { test::only_global_events(on); }
  // Writes the entries at kList and their count, but not the list's address. A test that has
  // pointed kEntries elsewhere must put kList back itself before these entries are walked again.
  static void list(const std::vector<Entry>& entries) {
    mem_write32(kHits + hit_by_list::kCount, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      const GuestAddr e = kList + hit_by_entry::kBytes * static_cast<uint32_t>(i);
      const Entry& x = entries[i];
      mem_write32(e + hit_by_entry::kVolume, volume_of_class(x.volume_class));
      mem_write16(e + hit_by_entry::kAttackMotion, static_cast<uint16_t>(x.motion));
      mem_write16(e + hit_by_entry::kAttacker, static_cast<uint16_t>(x.attacker));
      mem_write8(e + hit_by_entry::kSceneAttack, x.scene ? 1 : 0);
      mem_write8(e + hit_by_entry::kSceneBank, static_cast<uint8_t>(x.bank));
    }
  }
  // Collects the characters whose attack was marked as landed, in ascending order, and clears each
  // mark on the way, so the next case does not see the marks of this one.
  static std::vector<int> landed() {
    std::vector<int> got;
    for (uint32_t n = 0; n < character::kCount; ++n) {
      if (mem_read32(character::record(n) + chr::kAttackLanded) != 0) got.push_back(static_cast<int>(n));
      mem_write32(character::record(n) + chr::kAttackLanded, 0);
    }
    return got;
  }
  // The log is cleared first, so the result holds the calls of this run alone. The argument is the
  // character number; 0 is the player.
  Log run(int32_t n = 0) {
    log_.clear();
    ctx.set_a0(static_cast<uint32_t>(n));
    call_game(&ctx, asCheckCharacterHited);
    return log_;
  }

  test::GameDoubles doubles_;
  Log log_;
  uint32_t random_ = 7;
  std::function<void()> on_chooser_;
};

const std::string kSound = "SdReqPlaySE 4 7 10";  // SdRnd gives 7: effect 6 + 7 % 3

// ---- The walk over the hit-by list ---------------------------------------------------------

TEST_F(HitReactions, CharacterAttacksReactByAttackerMotionClassAndPermission) {
  // The permission cases come in pairs that differ in one input, such as sub kind or event 154, so
  // that a failure points at the rule that broke. An empty want together with an empty marked
  // means the entry was passed over.
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::initializer_list<int> on;
    bool panic;
    int8_t sub_kind;
    Log want;
    std::vector<int> marked;
  };
  // Attackers 2 to 6 strike with class 4 normally and with class 3 in panic or under event 154;
  // attacker 32 wants class 3. In the case of a failing volume, 6/46 has class 3 and is passed
  // over, then 5/47 has class 4, reacts and leaves only 5 marked. With 144 and 73 set, the walk
  // stops at 6/99, the first entry to pass, and marks 6 without a reaction.
  const Case cases[] = {
      {"6/32 pushes back, silently", {hit(6, 32, 4)}, {}, false, 0, {"Hiting 1 pos6"}, {6}},
      {"3/43 flinches while 154 is clear", {hit(3, 43, 4)}, {}, false, 0, {"Hiting 0 pos3", kSound}, {3}},
      {"3/43 damages while 154 is set", {hit(3, 43, 3)}, {154}, false, 0, {"Damaging 1 pos3", kSound}, {3}},
      {"3/43 with 154 set needs the damage permission", {hit(3, 43, 3)}, {154}, false, 3, {}, {}},
      {"3/43 with 154 set does without the flinch one", {hit(3, 43, 3)}, {154}, false, 1, {"Damaging 1 pos3", kSound}, {3}},
      {"3/43 with 154 clear needs the flinch permission", {hit(3, 43, 4)}, {}, false, 1, {}, {}},
      {"2/92 needs no permission", {hit(2, 92, 4)}, {}, false, 3,
       {"Damaging 1 pos2", "SSPlaySE 01937500 2 1", kSound}, {2}},
      {"2/64 needs the damage permission", {hit(2, 64, 4)}, {}, false, 3, {}, {}},
      {"5/44 needs the flinch permission", {hit(5, 44, 4)}, {}, false, 1, {}, {}},
      {"5/44 flinches", {hit(5, 44, 4)}, {}, false, 0, {"Hiting 0 pos5", "SSPlaySE 01937518 6 1", kSound}, {5}},
      {"4/68 damages", {hit(4, 68, 4)}, {}, false, 1, {"Damaging 1 pos4", "SSPlaySE 01937510 6 1", kSound}, {4}},
      {"class 3 counts for 2..6 only in panic", {hit(4, 32, 3)}, {}, false, 0, {}, {}},
      {"class 3 in panic", {hit(4, 32, 3)}, {}, true, 0, {"Hiting 1 pos4"}, {4}},
      {"class 4 fails in panic", {hit(6, 46, 4)}, {}, true, 0, {}, {}},
      {"32 wants class 3", {hit(32, 8, 3)}, {}, false, 0, {"Damaging 1 pos32", kSound}, {32}},
      {"32 with class 4", {hit(32, 8, 4)}, {}, false, 0, {}, {}},
      {"attacker 7 has no rows", {hit(7, 46, 4)}, {}, false, 0, {}, {}},
      {"no row for the motion", {hit(6, 99, 4)}, {}, false, 0, {}, {}},
      {"a failing volume does not stop the walk", {hit(6, 46, 3), hit(5, 47, 4)}, {}, false, 0,
       {"Damaging 1 pos5", "SSPlaySE 01937518 6 1", kSound}, {5}},
      {"a reaction ends the walk", {hit(6, 46, 4), hit(5, 47, 4)}, {}, false, 0,
       {"Damaging 1 pos6", "SSPlaySE 01937520 6 1", kSound}, {6}},
      {"144 stops at the first passing volume, rowless too", {hit(6, 99, 4), hit(5, 47, 4)}, {144}, false, 0, {}, {}},
      {"144 with 73 marks the stopping attack", {hit(6, 46, 3), hit(6, 99, 4), hit(5, 47, 4)}, {144, 73}, false, 0,
       {}, {6}},
  };
  for (const Case& k : cases) {
    events(k.on);
    // Written in both directions because the flag stays in guest memory from one case to the next.
    mem_write8(kPanicInfoData + panic_info::kFlag, k.panic ? 1 : 0);
    motion(12, k.sub_kind);
    list(k.entries);
    EXPECT_EQ(run(), k.want) << k.what;
    EXPECT_EQ(landed(), k.marked) << k.what;
  }
}

TEST_F(HitReactions, SceneAttacksReactByTheirBankCodeAndLetTheWalkGoOn) {
  struct Case {
    const char* code;
    int number;
    int8_t sub_kind;
    Log want;
    std::vector<int> marked;
  };
  // The bank's code selects the rules: number 17 reacts under E_95 but not under MGTN, while 37
  // reacts there. Each reaction stores the attack number in variable 5 before the sounds. Only
  // E_14 marks a character, 4, and E_97 hands over the position of character 32 in place of the
  // scene part's.
  const Case cases[] = {
      {"E_14", 2, 3, {"Damaging 0 part1", "variable 5 = 2", "SSPlaySE 01937510 6 1", kSound}, {4}},
      {"E_14", 1, 0, {"Hiting 0 part1", "variable 5 = 1", "SSPlaySE 01937510 6 1", kSound}, {4}},
      {"E_14", 1, 1, {}, {}},
      {"E_14", 3, 0, {}, {}},
      {"E_93", 0, 0, {"Damaging 0 part1", "variable 5 = 0", kSound}, {}},
      {"E_95", 17, 1, {"Damaging 0 part1", "variable 5 = 17", "SSPlaySE 01937518 6 1", kSound}, {}},
      {"E_95", 17, 3, {}, {}},
      {"MGTN", 37, 3, {"Damaging 0 part1", "variable 5 = 37", "SSPlaySE 01937518 6 1", kSound}, {}},
      {"MGTN", 17, 0, {}, {}},
      {"E_97", 4, 0, {"Hirumi pos32", "variable 5 = 4", kSound}, {}},
      {"E_97", 4, 3, {}, {}},
      {"E_96", 0, 0, {}, {}},
  };
  events({});
  for (const Case& k : cases) {
    scene_name(k.code);
    motion(12, k.sub_kind);
    list({scene(1, k.number)});
    EXPECT_EQ(run(), k.want) << k.code << " " << k.number;
    EXPECT_EQ(landed(), k.marked) << k.code << " " << k.number;
  }

  // Several scene attacks each react; a character attack after them still reacts and ends it.
  scene_name("MGTN");
  motion(12, 0);
  // The two scene attacks react and the walk goes on; 2/92 reacts and ends it, so 5/47 leaves
  // nothing in the log although it would react on its own.
  list({scene(1, 20), scene(2, 30), hit(2, 92, 4), hit(5, 47, 4)});
  const Log sounds = {"SSPlaySE 01937518 6 1", kSound};
  EXPECT_EQ(run(), (Log{"Damaging 0 part1", "variable 5 = 20", sounds[0], sounds[1], "Damaging 0 part2",
                        "variable 5 = 30", sounds[0], sounds[1], "Damaging 1 pos2", "SSPlaySE 01937500 2 1", kSound}));
}

TEST_F(HitReactions, PermissionsAreTakenOnceBeforeTheWalk) {
  events({});
  scene_name("E_95");
  motion(12, 0);
  motion(13, 3);
  // Preparing row 13 also made 13 the current motion; the walk has to start in 12, whose sub kind
  // allows both reactions.
  mem_write16(kPlayer + chr::kCurrentMotion, 12);
  // Even should the player's motion change under the walk, the later entries keep the
  // permissions of the motion the walk started in.
  on_chooser_ = [] { mem_write16(kPlayer + chr::kCurrentMotion, 13); };
  // The hook switches to motion 13 during the first reaction. If permissions were read again for
  // each entry, sub kind 3 would refuse the second one and its four log lines would be absent.
  list({scene(1, 0), scene(2, 5)});
  EXPECT_EQ(run(), (Log{"Damaging 0 part1", "variable 5 = 0", "SSPlaySE 01937518 6 1", kSound, "Damaging 0 part2",
                        "variable 5 = 5", "SSPlaySE 01937518 6 1", kSound}));
}

TEST_F(HitReactions, BadEntriesAreSkippedAndAWalkOutOfMemoryStops) {
  events({});
  scene_name("MGTN");
  motion(-1, 0);  // no motion: both permissions
  // The first four entries name an attacker 40, a bank 90, and parts 9 and -1 of a bank with four
  // parts. The last entry is valid, and its reaction shows that the walk got past them.
  list({hit(40, 30, 3), scene(1, 20, 90), scene(9, 20), scene(-1, 20), hit(3, 49, 4)});
  EXPECT_EQ(run(), (Log{"Damaging 1 pos3", kSound}));
  // A bad volume address skips its entry.
  list({hit(3, 49, 4), hit(3, 49, 4)});
  // Has to follow list(), which writes a valid volume address into each entry.
  mem_write32(kList + hit_by_entry::kVolume, 0xFFFFFF00u);
  EXPECT_EQ(run(), (Log{"Damaging 1 pos3", kSound}));

  // The list runs past the end of guest memory: the first entry reacts, the walk stops there.
  constexpr GuestAddr kLastEntry = kGuestRamBytes - 16;
  list({scene(1, 20)});
  for (uint32_t b = 0; b < hit_by_entry::kBytes; ++b) mem_write8(kLastEntry + b, mem_read8(kList + b));
  mem_write32(kHits + hit_by_list::kEntries, kLastEntry);
  mem_write32(kHits + hit_by_list::kCount, 1000);
  EXPECT_EQ(run(), (Log{"Damaging 0 part1", "variable 5 = 20", "SSPlaySE 01937518 6 1", kSound}));

  // The count is a signed word: an entry after 65,536 others (of a bank outside the table:
  // passed over) reacts too.
  constexpr GuestAddr kLongList = 0x01000000;
  // Kept to 16 bits, 65,537 would become 1, and the walk would end after the first filler without
  // a reaction.
  constexpr uint32_t kEntries = 65536 + 1;
  list({scene(-1, 20), scene(1, 20)});
  for (uint32_t i = 0; i < kEntries; ++i) {
    // Entry 0, with part -1, fills the first 65,536 places; entry 1, the one that reacts, is
    // copied to the last place only.
    const GuestAddr from = kList + hit_by_entry::kBytes * (i + 1 == kEntries ? 1 : 0);
    for (uint32_t b = 0; b < hit_by_entry::kBytes; ++b)
      mem_write8(kLongList + hit_by_entry::kBytes * i + b, mem_read8(from + b));
  }
  mem_write32(kHits + hit_by_list::kEntries, kLongList);
  mem_write32(kHits + hit_by_list::kCount, kEntries);
  EXPECT_EQ(run(), (Log{"Damaging 0 part1", "variable 5 = 20", "SSPlaySE 01937518 6 1", kSound}));
}

// ---- Before the walk ------------------------------------------------------------------------

TEST_F(HitReactions, OnlyThePlayerReactsAndNotWhileOpeningADoor) {
  events({});
  list({hit(2, 92, 4)});
  AfterPanicStartMuteki = 300;
  const GuestAddr other = character::record(3);
  // Record 3 gets a valid bank so that its empty log comes from not being the player, and not from
  // the lack of a bank.
  mem_write16(other + chr::kShapeBank, kBank);
  EXPECT_EQ(run(3), Log{});
  EXPECT_EQ(AfterPanicStartMuteki.get(), 300);  // no counter runs for others

  // Without a bank the check ends before the door query: the count of one call below covers this
  // run and the one for record 3.
  mem_write16(kPlayer + chr::kShapeBank, 0xFFFF);
  EXPECT_EQ(run(), Log{});
  EXPECT_TRUE(doubles_.calls_of("ssAI_IsDoorOpenPlaying").size() == 1u);  // for record 3 only

  mem_write16(kPlayer + chr::kShapeBank, kBank);
  doubles_.stub("ssAI_IsDoorOpenPlaying", 1u);
  EXPECT_EQ(run(), Log{});
  EXPECT_EQ(AfterPanicStartMuteki.get(), 300);
}

TEST_F(HitReactions, InvincibilityCountersRunDownAndSuspendTheWalk) {
  // The fields up to flags are the state before the call. The walked field tells whether the
  // listed attack may react, and the rest are the counters and event 149 afterwards.
  struct Case {
    const char* what;
    std::initializer_list<int> on;
    int32_t after_panic, boss;
    int32_t ticks;
    int16_t m;
    int8_t posture;
    uint32_t flags;
    bool walked;
    int32_t after_panic_then, boss_then;
    bool event149;
  };
  constexpr int32_t kArmed = kMutekiArmed;
  // A counter suspends the walk while it is not below zero after the frame's ticks: 0 - 0 = 0
  // still suspends, 3 - 5 = -2 lets the walk run and is stored as 0. The cases for 599, 111,
  // motion 137 and the flag start from 0 with 5 ticks, so the counter alone would let them
  // through. Outside event 154 the boss counter is reset, as 77 becoming 0 shows.
  const Case cases[] = {
      {"armed after a panic start", {149}, kArmed, 77, 5, 12, 0, 0, false, 445, 0, false},
      {"at 0 in a frame of 0 ticks", {}, 0, 0, 0, 12, 0, 0, false, 0, 0, false},
      {"run out", {}, 3, 0, 5, 12, 0, 0, true, 0, 0, false},
      {"event 599", {599}, 0, 0, 5, 12, 0, 0, false, 0, 0, false},
      {"event 111", {111}, 0, 0, 5, 12, 0, 0, false, 0, 0, false},
      {"motion 137", {}, 0, 0, 5, 137, 0, 0, false, 0, 0, false},
      {"untouchable", {}, 0, 0, 5, 12, 0, 1u << 28, false, 0, 0, false},
      {"armed in a boss fight", {154}, 1000, kArmed, 5, 12, 0, 0, false, 0, 445, true},
      {"boss counter at 0, 0 ticks", {154}, 0, 0, 0, 12, 0, 0, false, 0, 0, true},
      {"boss counter run out", {154, 149}, 0, 4, 5, 12, 0, 0, true, 0, 0, false},
      {"posture 23 removes 149 at once", {154, 149}, 0, 300, 5, 12, 23, 0, true, 0, 300, false},
      {"event 176 in a boss fight", {154, 176, 149}, 40, 300, 5, 12, 23, 0, false, 40, 300, true},
  };
  for (const Case& k : cases) {
    // Must come before list(), whose volume class depends on event 154.
    events(k.on);
    AfterPanicStartMuteki = k.after_panic;
    vsBossMuteki = k.boss;
    gGlobalNextTicksInterval = k.ticks;
    motion(k.m, 0, k.posture);
    mem_write32(kPlayer + chr::kCharFlags, k.flags);
    list({hit(3, 49, event(154) ? 3 : 4)});  // a boss fight's attacks strike class 3
    const Log want = k.walked ? Log{"Damaging 1 pos3", kSound} : Log{};
    EXPECT_EQ(run(), want) << k.what;
    EXPECT_EQ(AfterPanicStartMuteki.get(), k.after_panic_then) << k.what;
    EXPECT_EQ(vsBossMuteki.get(), k.boss_then) << k.what;
    EXPECT_EQ(event(149), k.event149) << k.what;
  }
}

TEST_F(HitReactions, ScriptedReactionsOfTheBossFights) {
  // v29 and v82 are the values of global variables 29 and 82. The last two fields are the states
  // of events 70 and 80 after the call.
  struct Case {
    int32_t v29, v82;
    bool event70;
    int16_t m;
    int8_t sub_kind;
    Log want;
    bool event70_then, event80;
  };
  const Log walk = {"Damaging 1 pos3", kSound};
  // Takes the log by value and appends the walk's lines, for rows where the scripted step comes
  // first and the walk still follows.
  auto then_walk = [&](Log head) {
    head.insert(head.end(), walk.begin(), walk.end());
    return head;
  };
  // With variable 29 at 5, motion 232 is requested when variable 82 is 14 or 4, unless it is
  // already playing, and event 70 stays on. At 4 or 1 event 70 is used up; if the permission is
  // there (damage for 4, flinch for 1), the reaction starts from a last wall position, sets event
  // 80 and replaces the walk. If it is refused, the walk runs as usual.
  const Case cases[] = {
      {5, 14, true, 12, 0, then_walk({"request 232"}), true, false},
      {5, 4, true, 12, 0, then_walk({"request 232"}), true, false},
      {5, 5, true, 12, 0, walk, true, false},
      {5, 14, true, 232, 0, walk, true, false},
      {5, 14, false, 12, 0, walk, false, false},
      {4, 0, true, 12, 1, {"Hiting 0 wall6"}, false, true},
      {4, 0, true, 12, 3, walk, false, false},
      {4, 0, false, 12, 0, walk, false, false},
      {1, 0, true, 12, 0, {"Hiting 0 wall2"}, false, true},
      {1, 0, true, 12, 1, walk, false, false},
      {2, 0, true, 12, 0, walk, true, false},
  };
  for (const Case& k : cases) {
    // Also clears event 80, which an earlier row may have set; event 70 is then put in the state
    // the row asks for.
    events({154});
    event(70, k.event70);
    GlobalVariable.set(29, k.v29);
    GlobalVariable.set(82, k.v82);
    // At 0 with 5 ticks a frame the boss counter does not suspend the walk, so a missing reaction
    // comes from the script.
    vsBossMuteki = 0;
    motion(k.m, k.sub_kind);
    list({hit(3, 46, 3)});
    EXPECT_EQ(run(), k.want) << k.v29 << " " << k.v82 << " " << k.m;
    EXPECT_EQ(event(70), k.event70_then) << k.v29;
    EXPECT_EQ(event(80), k.event80) << k.v29;
  }
}

// The hit-by walk takes each entry from the frame's share: a count of 2^31 - 1 over entries
// that fill memory, every one a scene attack that reacts, ends inside a small share; the next
// share reacts to a valid list as before.
TEST_F(HitReactions, AHitByListCountedToItsWidthEndsInsideTheShare) {
  events({});
  scene_name("MGTN");
  motion(-1, 0);
  list({scene(1, 20)});
  constexpr GuestAddr kLongList = 0x00800000;
  // The copies fill 0x00800000 up to 0x01800000, which stays below kTable, so the fixture's own
  // records survive.
  const uint32_t entries = (0x01800000 - kLongList) / hit_by_entry::kBytes;
  for (uint32_t i = 0; i < entries; ++i) {
    for (uint32_t b = 0; b < hit_by_entry::kBytes; ++b)
      mem_write8(kLongList + hit_by_entry::kBytes * i + b, mem_read8(kList + b));
  }
  mem_write32(kHits + hit_by_list::kEntries, kLongList);
  mem_write32(kHits + hit_by_list::kCount, 0x7FFFFFFF);
  Log got;
  {
    test::HangAlarm alarm(std::chrono::seconds(60), "asCheckCharacterHited over a list counted to its width");
    // A small share, so that the walk runs out of work long before it runs out of entries.
    work_share_open(100'000);
    got = run();
  }
  EXPECT_TRUE(work_share_spent());
  // One reaction logs four lines: at least one must have happened, and fewer than 100 may fit into
  // the share.
  EXPECT_GE(got.size(), 4u);
  EXPECT_LT(got.size(), 4u * 100u);
  // Opens a new share, since the walk takes its entries from it and the old one is spent.
  work_share_open();
  list({scene(1, 20)});
  // list() rewrote the entry and the count, but the address still points at the long list.
  mem_write32(kHits + hit_by_list::kEntries, kList);
  EXPECT_EQ(run(), (Log{"Damaging 0 part1", "variable 5 = 20", "SSPlaySE 01937518 6 1", kSound}));
}

}  // namespace
}  // namespace gm3::game
