/*
 * Checks the attack request list by queuing requests in guest memory, running the check functions
 * and reading back what they called and wrote. The base fixture starts from an empty queue; a
 * second one adds an attacker, two targets and their banks, and replaces the box and hit steps
 * with recording doubles, so a case can be judged by the order of calls and their arguments. Where
 * a real walk over scene damage data matters, two of those doubles are taken out again. Queue,
 * character table, bank states and log-once marks are shared state, so the cases set again
 * whatever they depend on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/attack_hits/attack_steps.h"
#include "game/attack_hits/attack_test_support.h"
#include "game/file_loading/bank_info.h"
#include "tests/support/game_doubles.h"
#include "tests/support/log_capture.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using test::AttackWorld;
using test::expect_v4;
using test::put_v4;
using test::V4;
namespace rq = attack_request;
namespace atk = atk_hit_data;
namespace ch = character;

// Base address handed to AttackWorld. The long damage list further down starts at 0x00900000,
// 0x100000 bytes above it.
constexpr GuestAddr kArena = 0x00800000;
using Names = std::vector<std::string>;

// Index 255 may be read too: its record spans bytes 3570 to 3583, right below the count byte at
// 3584, although no request is ever stored there.
GuestAddr request_at(uint32_t i) { return ssHitAtList + rq::kBytes * i; }
uint32_t queued() { return mem_read8(ssHitAtList + kAttackListCount); }

class AttackList : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    AttackWorld::install_frames();
    // The queue outlives a single call, so it is emptied here for request_at(0) to be the first
    // request a test adds.
    call_game(&ctx, ssHitClearAttackRequest);
  }
  // attacker, attack, kind, damage rate, target, flags, motion, scene bank.
  void add(int32_t attacker, int32_t attack, int32_t kind, int32_t target = -1, int32_t flags = 0, int32_t scene = -1) {
    // Damage rate 100 and motion 7 are fixed because the tests using this helper do not look at
    // them.
    call_game_args(&ctx, ssHitAddAttackRequest, attacker, attack, kind, 100, target, flags, 7, scene);
  }

  AttackWorld world{kArena};
};

TEST_F(AttackList, RequestsAreStoredCutToTheirFieldsAndTheListHolds255) {
  // Each argument except the damage rate has bits above its field's width, so the reads below show
  // the cut: attacker 0x10003 becomes 3, kind 0x305 becomes 5. The rate -2 reads back as 0xFFFE.
  call_game_args(&ctx, ssHitAddAttackRequest, 0x10003, 0x20004, 0x305, -2, 0x40006, 0x507, 0x60008, 0x70009);
  const GuestAddr r = request_at(0);
  EXPECT_EQ(mem_read16(r + rq::kDamageRate), 0xFFFE);
  EXPECT_EQ(mem_read16(r + rq::kAttacker), 3);
  EXPECT_EQ(mem_read16(r + rq::kAttack), 4);
  EXPECT_EQ(mem_read16(r + rq::kTarget), 6);
  EXPECT_EQ(mem_read16(r + rq::kMotion), 8);
  EXPECT_EQ(mem_read16(r + rq::kSceneBank), 9);
  EXPECT_EQ(mem_read8(r + rq::kKind), 5);
  EXPECT_EQ(mem_read8(r + rq::kFlags), 7);
  // With one request already stored, attackers 1 to 254 fill the list and the other 45 calls are
  // dropped. A 256th request would turn the u8 count back to 0 and lose the whole list.
  for (int32_t i = 1; i < 300; ++i) add(i, 0, 0);
  EXPECT_EQ(queued(), 255u);
  EXPECT_EQ(mem_read16(request_at(254) + rq::kAttacker), 254);
  EXPECT_EQ(mem_read16(request_at(255) + rq::kAttacker), 0);  // never written
  call_game(&ctx, ssHitClearAttackRequest);
  EXPECT_EQ(queued(), 0u);
}

// The list check reads the count once, before its loop. If it read it again at each step, the
// request added by the double would be taken, add another in turn, and so on until the list was
// full.
TEST_F(AttackList, TheCheckTakesTheRequestsQueuedBeforeItByKind) {
  test::GameDoubles doubles;
  doubles.stub("ssHitCheckCharacterAttack", [&](Ctx* c, test::RecordedCall& call) {
    call.extra.push_back(mem_read16(c->a0() + rq::kAttacker));
    add(99, 0, 0);  // queued while the list runs: not taken
  });
  doubles.stub("ssHitCheckSceneAttack", [](Ctx* c, test::RecordedCall& call) { call.extra.push_back(mem_read16(c->a0() + rq::kAttacker)); });
  add(1, 0, 0);
  add(2, 0, 1, 5);
  add(3, 0, 1, -1);  // a scene attack on nobody is skipped
  add(4, 0, 2, 6);   // any kind but 0 is a scene attack
  call_game(&ctx, ssHitCheckAttackList);
  EXPECT_EQ(doubles.names(), (Names{"ssHitCheckCharacterAttack", "ssHitCheckSceneAttack", "ssHitCheckSceneAttack"}));
  EXPECT_EQ(doubles.calls()[1].extra[0], 2u);
  EXPECT_EQ(doubles.calls()[1].a[1], 5u);
  // The third call carries request 4, which shows that request 3 was passed over without ending
  // the loop.
  EXPECT_EQ(doubles.calls()[2].extra[0], 4u);
  // Four requests queued by the test and one by the double: the check itself removes nothing, and
  // emptying the list is a separate call.
  EXPECT_EQ(queued(), 5u);
  call_game(&ctx, ssHitClearAttackRequest);
  doubles.clear_calls();
  call_game(&ctx, ssHitCheckAttackList);
  EXPECT_TRUE(doubles.calls().empty());
}

// A character attacker (1) in room bank 20, its targets and their banks, with every callee of
// the checks doubled.
class AttackChecks : public AttackList {
 protected:
  void SetUp() override {
    AttackList::SetUp();
    room = world.scene_bank(20);
    attacker_bank = world.char_bank(31);
    volume = world.add_attack(attacker_bank, world.attack_volume({{0, 0, 0, 1}}, 2, 5));
    put_v4(attacker_bank.part(2) + model_part::kWorldPos, {1, 2, 3, 1});
    put_v4(attacker_bank.part(2) + model_part::kPrevWorldPos, {4, 5, 6, 1});
    test::HitWorld::character(1, 31, 20);
    // Characters 3 and 7 get banks 43 and 47. The character number is also the index into
    // target_bank, hence its eight entries.
    for (uint32_t t : {3u, 7u}) {
      target_bank[t] = world.char_bank(static_cast<int32_t>(30 + t + 10));
      test::HitWorld::character(t, target_bank[t].bank, 20);
    }
    AttackWorld::set_target_lists(3, {3, 7});
    AttackWorld::set_chara_attr(1, 0);
    for (const char* name : {"ssTransScnDmgHitDataL2W", "ssTransDmgHitDataL2W", "ssHitMakeDamageOBB", "ssHitCheckAttack",
                             "ssHitCheckAttackToScn", "ssTransScnAtkHitDataL2W"})
      doubles.stub(name);
    // The sweep ends are copied while the box step is being called, which proves they were set
    // before it. Their z values, 3 and 6, tell the part's present position from its previous one.
    doubles.stub("ssHitMakeAttackOBB", [](Ctx*, test::RecordedCall& call) {
      call.extra = {mem_read32(ssHitNPos + 8), mem_read32(ssHitBPos + 8)};
    });
    // Reads `found` at call time, so a case can make the volume lookup fail without installing
    // another double.
    doubles.stub("ssTransAtkHitDataL2W", [this](Ctx* c, test::RecordedCall&) { c->set_v0(found ? volume : 0); });
  }

  test::GameDoubles doubles;
  test::HitWorld::Scene room;
  test::HitWorld::CharBank attacker_bank, target_bank[8];
  GuestAddr volume = 0;
  bool found = true;
};

TEST_F(AttackChecks, ACharacterAttackTestsTheSceneThenEachTargetThatCanBeStruck) {
  const Names full{"ssTransAtkHitDataL2W", "ssHitMakeAttackOBB", "ssTransScnDmgHitDataL2W", "ssHitCheckAttackToScn",
                   "ssTransDmgHitDataL2W", "ssHitMakeDamageOBB", "ssHitCheckAttack"};
  const Names no_scene{"ssTransAtkHitDataL2W", "ssHitMakeAttackOBB", "ssTransDmgHitDataL2W", "ssHitMakeDamageOBB", "ssHitCheckAttack"};
  // Each row changes one condition. Attribute 0 takes the nine-slot list, 1 the single index and 2
  // neither, so that row ends after the four scene steps. Bank state 2 is not the loaded state 1,
  // so the scene steps are left out but the targets are still tested.
  const struct {
    const char* name;
    int32_t flags, scene, state, attr;
    bool found;
    Names calls;
  } cases[] = {
      {"scene and list 2", 1, 20, 1, 0, true, full},
      {"no scene flag", 0, 20, 1, 0, true, no_scene},
      {"scene -1", 1, -1, 1, 0, true, no_scene},
      {"scene loading", 1, 20, 2, 0, true, no_scene},
      {"list 1", 1, 20, 1, 1, true, full},
      {"no targets", 1, 20, 1, 2, true, {full.begin(), full.begin() + 4}},
      {"no such attack", 1, 20, 1, 0, false, {"ssTransAtkHitDataL2W"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doubles.clear_calls();
    call_game(&ctx, ssHitClearAttackRequest);
    mem_write32(bank_info_row(20) + kBankState, static_cast<uint32_t>(c.state));
    AttackWorld::set_chara_attr(1, static_cast<int8_t>(c.attr));
    // Character 7 is on the nine-slot list but must be skipped before its boxes are prepared, so
    // the target steps appear once, for character 3.
    mem_write32(ch::record(7) + ch::kCharFlags, ch::kInPlay | ch::kDrawn | kCharNotAttackable);  // passed by
    found = c.found;
    add(1, 0x105, 0, 33, c.flags, c.scene);
    ctx.set_a0(request_at(0));
    call_game(&ctx, ssHitCheckCharacterAttack);
    EXPECT_EQ(doubles.names(), c.calls);
    if (!c.found) continue;
    const auto t = doubles.calls_of("ssTransAtkHitDataL2W")[0];
    EXPECT_EQ(t.a[0], attacker_bank.parts);
    EXPECT_EQ(t.a[2], 0x105u);  // the attack read unsigned
    const auto box = doubles.calls_of("ssHitMakeAttackOBB")[0];
    EXPECT_EQ(box.a[1], 1u);
    EXPECT_EQ(box.extra, (std::vector<uint64_t>{float_bits(3.0f), float_bits(6.0f)}));  // +240 and +752
    // This loop runs zero times when the scene is not tested; the comparison of call names above
    // is what fixes the number of calls.
    for (const auto& call : doubles.calls_of("ssHitCheckAttackToScn"))
      EXPECT_EQ((std::vector<uint32_t>{call.a[0], call.a[1], call.a[2], call.a[3]}),
                (std::vector<uint32_t>{volume, room.hit, attacker_bank.hit, request_at(0)}));
    for (const auto& call : doubles.calls_of("ssHitCheckAttack"))
      EXPECT_EQ((std::vector<uint32_t>{call.a[0], call.a[1], call.a[2], call.a[3], call.t[0]}),
                (std::vector<uint32_t>{volume, target_bank[3].hit, request_at(0), attacker_bank.hit, 0}));
    const bool targets = c.attr == 0 || c.attr == 1;
    // The request was queued with target 33, and the check writes each struck candidate's index
    // over it. It ends as 3 when a list was walked and stays 33 when there was none.
    EXPECT_EQ(static_cast<int16_t>(mem_read16(request_at(0) + rq::kTarget)), targets ? 3 : 33);
  }
}

TEST_F(AttackChecks, ASceneAttackTestsTheSceneAndItsOneTarget) {
  auto attacking = world.scene_bank(25);
  const GuestAddr scene_volume = world.add_attack(attacking, world.attack_volume({{0, 0, 0, 1}}, 1));
  world.add_attack(attacking, world.attack_volume({{0, 0, 0, 1}}, 2));
  // The second volume, index 1, hangs on part 2. Switching that part off must end the check before
  // any step is called.
  mem_write32(attacking.part(2) + model_part::kFlags, model_part::kOffBit);
  put_v4(attacking.part(1) + model_part::kWorldPos, {1, 2, 3, 1});
  put_v4(attacking.part(1) + model_part::kPrevWorldPos, {4, 5, 6, 1});
  const Names full{"ssTransScnAtkHitDataL2W", "ssHitMakeAttackOBB", "ssTransScnDmgHitDataL2W", "ssHitCheckAttackToScn",
                   "ssTransDmgHitDataL2W", "ssHitMakeDamageOBB", "ssHitCheckAttack"};
  const struct {
    const char* name;
    int32_t volume, target, flags;
    Names calls;
  } cases[] = {
      {"scene and target", 0, 3, 1, full},
      {"target only", 0, 3, 0, {"ssTransScnAtkHitDataL2W", "ssHitMakeAttackOBB", "ssTransDmgHitDataL2W", "ssHitMakeDamageOBB", "ssHitCheckAttack"}},
      {"target passed by", 0, 7, 1, {full.begin(), full.begin() + 4}},
      {"part off", 1, 3, 1, {}},
      {"no such volume", 2, 3, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doubles.clear_calls();
    call_game(&ctx, ssHitClearAttackRequest);
    mem_write32(ch::record(7) + ch::kCharFlags, ch::kInPlay | ch::kDrawn | kCharNotAttackable);
    // For a scene attack the attacker field holds the volume index and the attack field the
    // attacking bank, here 25. Index 2 equals the bank's volume count, so the check returns at
    // once.
    add(c.volume, 25, 1, c.target, c.flags, 20);
    call_game_args(&ctx, ssHitCheckSceneAttack, request_at(0), c.target);
    EXPECT_EQ(doubles.names(), c.calls);
    if (c.calls.empty()) continue;
    EXPECT_EQ(doubles.calls_of("ssTransScnAtkHitDataL2W")[0].a[1], scene_volume);
    const auto box = doubles.calls_of("ssHitMakeAttackOBB")[0];
    EXPECT_EQ(box.a[1], 0u);
    EXPECT_EQ(box.extra, (std::vector<uint64_t>{float_bits(3.0f), float_bits(6.0f)}));
    for (const auto& call : doubles.calls_of("ssHitCheckAttackToScn")) EXPECT_EQ(call.a[2], 0u);
    // The attacking bank's hit data goes in t0 and a3 is 0, the reverse of a character's attack.
    // The attacker field, which held the volume index, is overwritten with -1 before the target is
    // tested.
    for (const auto& call : doubles.calls_of("ssHitCheckAttack")) {
      EXPECT_EQ((std::vector<uint32_t>{call.a[0], call.a[1], call.a[3], call.t[0]}),
                (std::vector<uint32_t>{scene_volume, target_bank[3].hit, 0, attacking.hit}));
      EXPECT_EQ(static_cast<int16_t>(mem_read16(request_at(0) + rq::kAttacker)), -1);
    }
  }
}

TEST_F(AttackChecks, RequestsNamingNothingUsableDoNothingAndAreLoggedOncePerKind) {
  // Each kind of fault is logged once per process, so marks left by an earlier test would make the
  // counts below too low.
  attack::reset_reports_for_tests();
  test::LogCapture log;
  auto no_data = world.char_bank(50);
  mem_write32(no_data.table + bank_table::kHitData, 0);
  test::HitWorld::character(9, 50, 20);
  auto attacking = world.scene_bank(25);
  world.add_attack(attacking, world.attack_volume({{0, 0, 0, 1}}, 1));
  const struct {
    int32_t attacker, attack, kind, target;
  } cases[] = {
      {40, 5, 0, -1},  {-3, 5, 0, -1},   // attackers outside the table
      {9, 5, 0, -1},   {9, 5, 0, -1},    // a bank without hit data
      {0, 90, 1, 3},   {0, 200, 1, 3},   // attacking banks outside the table
      {-1, 20, 1, 3},                    // a negative attack volume index
      {0, 25, 1, 40},                    // a target outside the table, after the attack box
  };
  for (const auto& c : cases) {
    call_game(&ctx, ssHitClearAttackRequest);
    add(c.attacker, c.attack, c.kind, c.target);
    call_game(&ctx, ssHitCheckAttackList);
  }
  // The recorded calls are not cleared between cases, so these two names cover all eight: only the
  // last request, with a usable volume and a bad target, gets as far as building a box.
  EXPECT_EQ(doubles.names(), (Names{"ssTransScnAtkHitDataL2W", "ssHitMakeAttackOBB"}));
  EXPECT_EQ(log.count("outside the character table"), 2);  // an attacker and a target
  EXPECT_EQ(log.count("which has no hit data"), 1);
  EXPECT_EQ(log.count("outside the bank table"), 1);
  EXPECT_EQ(log.count("which its bank does not hold"), 1);
}

// A room whose damage list holds 200,000 words naming one fixed polygon that faces the
// attack (the moving-polygon walk's pass over them costs about half the test's share): the
// frame's requests take their damage-list walks (to the world, then the box tests) from the
// frame's one share of work, so a share that the first request spends leaves nothing
// for the others, a fresh share cuts the same data at the same place, and the walks end where
// the share does instead of going through the list.
TEST_F(AttackChecks, MillionsOfDamageWordsNamingOnePolygonEndWithinTheFramesShare) {
  // The real walks must run here because they are what draws on the share; the polygon test stays
  // doubled and counts how many words were reached.
  remove_game_double(ssTransScnDmgHitDataL2W);
  remove_game_double(ssHitCheckAttackToScn);
  uint64_t tests = 0;
  doubles.stub("ssHitCheckOneObject", [&](Ctx* c, test::RecordedCall&) {
    ++tests;
    c->set_v0(0);
  });
  constexpr uint32_t kWords = 200'000;
  constexpr GuestAddr kList = 0x00900000;
  const GuestAddr polygon = world.damage_polygon(room, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 0, 1, 1}}, {0, 1, 0, 0}, 3);
  // The sweep moves by (-3, -3, -3), whose dot product with this normal is -3, so the polygon
  // faces the attack.
  put_v4(polygon + hit_object::kWorldNormal, {0, 1, 0, 0});  // against the sweep from (4, 5, 6) to (1, 2, 3)
  mem_write32(room.hit + hit_data::kDmgObjectList, kList);
  mem_write32(room.hit + hit_data::kDmgObjectCount, kWords);
  // The words take 800,000 bytes and end at 0x009C3500. Repeats are not merged, so one polygon is
  // enough to make a long walk.
  for (uint32_t i = 0; i < kWords; ++i) mem_write32(kList + 4 * i, polygon);
  mem_write32(bank_info_row(20) + kBankState, 1);
  const auto frame = [&](uint32_t requests) {
    // The same amount is opened for every frame, which is what makes the test counts of different
    // frames comparable.
    work_share_open(30'000'000);  // a thirtieth of a frame's share
    call_game(&ctx, ssHitClearAttackRequest);
    for (uint32_t i = 0; i < requests; ++i) add(1, 0x105, 0, -1, 1, 20);
    tests = 0;
    call_game(&ctx, ssHitCheckAttackList);
    EXPECT_TRUE(work_share_spent());
    return tests;
  };
  const uint64_t one = frame(1);
  EXPECT_GT(one, 0u);
  EXPECT_LT(one, kWords);
  EXPECT_EQ(frame(4), one) << "the later requests found the share spent";
  EXPECT_EQ(frame(1), one) << "the next frame cuts the same data at the same place";
  // Opens a share of the default size, so the spent one is not left behind.
  work_share_open();
}

TEST_F(AttackChecks, ARequestOutsideTheGamesMemoryIsNotChecked) {
  // A request in the kernel's memory, and one whose fields wrap round the top of the address
  // space into it: neither is read as a request nor written.
  for (GuestAddr r : {GuestAddr{0x00000100}, GuestAddr{0xFFFFFFFE}}) {
    // For 0xFFFFFFFE the attacker field, two bytes on, wraps to address 0. The masks fold each
    // address into the 32 MB the test can write.
    const GuestAddr low = r & 0x0FFFFFFFu;
    for (uint32_t k = 0; k < 32; ++k) mem_write8((low + k) & 0x01FFFFFFu, 0);
    mem_write16((r + attack_request::kAttacker) & 0x01FFFFFFu, 1);
    mem_write16((r + attack_request::kAttack) & 0x01FFFFFFu, 5);
    mem_write16((r + attack_request::kTarget) & 0x01FFFFFFu, 0xFFFF);
    mem_write16((r + attack_request::kSceneBank) & 0x01FFFFFFu, 25);
    // Both checks are called directly, since the list check only forms addresses inside the queue.
    // Target and attacker are the fields they would overwrite, so their unchanged values show that
    // nothing was written.
    for (auto fn : {ssHitCheckCharacterAttack, ssHitCheckSceneAttack}) {
      call_game_args(&ctx, fn, r);
      EXPECT_TRUE(doubles.calls().empty()) << std::hex << r;
      EXPECT_EQ(mem_read16((r + attack_request::kTarget) & 0x01FFFFFFu), 0xFFFFu);
      EXPECT_EQ(mem_read16((r + attack_request::kAttacker) & 0x01FFFFFFu), 1u);
    }
  }
}

}  // namespace
}  // namespace gm3::game
