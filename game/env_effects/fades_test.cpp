#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/camera/cam_record.h"
#include "tests/support/hang_alarm.h"
#include "game/collision/collision.h"
#include "game/env_effects/env_effects.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/frame_judges.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

constexpr uint32_t kBank = 10;
constexpr GuestAddr kTable = 0x00400000, kColours = 0x00410000, kParts = 0x00420000, kLists = 0x00440000;
constexpr GuestAddr kEntry = 0x00450000;

GuestAddr part(uint32_t n) { return model_parts::record(kParts, n); }
GuestAddr row(uint32_t b) { return kBankInfo + kBankInfoRowBytes * b; }

class Fades : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_fade_reports_for_tests();
    All_table_TBL.set(kBank, kTable);
    pModelPartsHeader.set(kBank, kParts);
    mem_write16(kParts + model_parts::kPartCount, 8);
    mem_write32(kTable + bank_table::kPartColours, kColours);
    for (uint32_t n = 0; n < 8; ++n) mem_write_f32(kColours + 16 * n + 12, 128.0f);
    mem_write8(part(8) + model_part::kType, 0xFF);
  }
  // A -1 ended list of numbers at list slot k; its address.
  GuestAddr numbers(uint32_t k, std::vector<int32_t> v) {
    const GuestAddr a = kLists + 0x100 * k;
    v.push_back(-1);
    for (size_t i = 0; i < v.size(); ++i) mem_write32(a + 4 * i, static_cast<uint32_t>(v[i]));
    return a;
  }
  // A line-of-sight fade list at `at` of `entries` entries at the camera, each naming the
  // reference list `refs`.
  void camera_lines(GuestAddr at, uint32_t entries, GuestAddr refs) {
    constexpr uint32_t kBytes = 40;
    mem_write32(kTable + bank_table::kLosFades, at);
    for (uint32_t i = 0; i < entries; ++i) {
      mem_write32(at + kBytes * i, 2);
      mem_write32(at + kBytes * i + 12, 0x1 | 0x20000);  // the camera, listed references
      mem_write32(at + kBytes * i + 36, refs);
    }
    mem_write32(at + kBytes * entries, 0xFFFFFFFFu);
  }
  // A one-entry fade list for part n at the bank table's word.
  void entry(uint32_t list_word, uint32_t n, uint32_t bytes) {
    mem_write32(kTable + list_word, kEntry);
    mem_write32(kEntry, n);
    mem_write32(kEntry + bytes, 0xFFFFFFFFu);
  }
  test::GameDoubles doubles;
};

TEST_F(Fades, DistanceRampsBetweenStartAndFullAndClamps) {
  float d = 0.0f;
  doubles.stub("asVectorDistance", [&](Ctx* c, test::RecordedCall&) { c->set_f(0, d); });
  struct Case {
    float start, full, d, want;
  } cases[] = {{100, 400, 250, -64}, {100, 400, 50, 0}, {100, 400, 1000, -128},
               {400, 100, 250, -64}, {400, 100, 450, 0}, {400, 100, 50, -128},
               {100, 100, 150, -128}, {100, 100, 50, 0}};
  for (const Case& c : cases) {
    mem_write_f32(kEntry + 4, c.full);
    mem_write_f32(kEntry + 8, c.start);
    mem_write_f32(kEntry + 12, 128.0f);
    d = c.d;
    call_game_args(&ctx, DistanceAttenuationAlphaSet, 0x01000000, 0x01000010, kEntry, part(2));
    EXPECT_EQ(mem_read_f32(part(2) + model_part::kDistanceFade), c.want) << c.start << " " << c.full << " " << c.d;
  }
}

TEST_F(Fades, DistanceSourcesAndReferencesAreWalkedAndTheAlphaLowered) {
  doubles.stub("DistanceAttenuationAlphaSet");
  entry(bank_table::kDistanceFades, 2, 40);
  mem_write32(kEntry + 16, 0x1 | 0x20000);
  mem_write32(kEntry + 20, numbers(0, {6, 7, 6}));
  mem_write32(kEntry + 36, numbers(1, {1, 4, 3}));
  mem_write32(part(4) + model_part::kFlags, model_part::kOffBit);  // a switched-off reference
  mem_write16(Cam.addr(cam_record::kSceneCamera) + cam_record::kCameraNo, 6);
  mem_write_f32(part(2) + model_part::kDistanceFade, -20.0f);
  call_game_args(&ctx, DistanceAttenuationUpdate, kBank, 0);
  const auto sets = doubles.calls_of("DistanceAttenuationAlphaSet");
  ASSERT_EQ(sets.size(), 4u);  // two camera steps x two enabled references
  for (size_t i = 0; i < sets.size(); ++i) {
    EXPECT_EQ(sets[i].a[1], part(i % 2 == 0 ? 1 : 3) + model_part::kWorldPos);
    EXPECT_EQ(sets[i].a[2], kEntry);
    EXPECT_EQ(sets[i].a[3], part(2));
  }
  EXPECT_EQ(mem_read_f32(kColours + 32 + 12), -20.0f);
  // No source at all: the stored value is still applied.
  mem_write32(kEntry + 16, 0x2);  // characters without a list: none taken
  mem_write_f32(kColours + 32 + 12, 5.0f);
  doubles.clear_calls();
  call_game_args(&ctx, DistanceAttenuationUpdate, kBank, 0);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(mem_read_f32(kColours + 32 + 12), -20.0f);
}

TEST_F(Fades, LineOfSightStepsDownWhileBlockedAndUpWhenClear) {
  bool blocked = true;
  doubles.stub("CheckLOS", [&](Ctx* c, test::RecordedCall&) { c->set_v0(blocked ? 1 : 0); });
  for (uint32_t b : {6u, 7u}) {
    mem_write32(row(b) + kBankDrawn, 1);
    mem_write32(row(b) + kBankKind, kBankKindScene);
    mem_write32(row(b) + kBankRows, 1);
  }
  entry(bank_table::kLosFades, 2, 40);
  mem_write_f32(kEntry + 4, 30.0f);
  mem_write_f32(kEntry + 8, 0.0f);
  mem_write32(kEntry + 12, 0x4 | 0x20000);
  mem_write32(kEntry + 28, numbers(0, {0}));
  mem_write32(kEntry + 36, numbers(1, {1, 3}));
  mem_write_f32(part(2) + model_part::kBaseAlpha, 128.0f);
  mem_write_f32(part(2) + model_part::kLosFade, 128.0f);
  auto run = [&](int frames) {
    for (int f = 0; f < frames; ++f) call_game_args(&ctx, LosHitFadeUpdate, kBank, 0);
    return mem_read_f32(part(2) + model_part::kLosFade);
  };
  EXPECT_EQ(run(1), 119.5f);
  EXPECT_EQ(doubles.calls_of("CheckLOS").size(), 1u);  // the first hit ends the banks and the list
  EXPECT_EQ(run(14), 0.5f);
  EXPECT_EQ(run(1), 0.0f);
  EXPECT_EQ(mem_read32(part(2) + model_part::kFlags) & 0x30, 0u);
  EXPECT_EQ(mem_read_f32(kColours + 32 + 12), 0.0f);
  blocked = false;
  EXPECT_EQ(run(15), 127.5f);
  EXPECT_EQ(run(1), 128.0f);
  // A floor of -64 stops the fall at 64.
  mem_write_f32(kEntry + 8, -64.0f);
  blocked = true;
  EXPECT_EQ(run(20), 64.0f);
}

TEST_F(Fades, OccluderModeCountsOnlyHitsOnListedParts) {
  const GuestAddr hit = 0x00460000;
  int16_t hit_part = 5;
  doubles.stub("CheckLOS_Multi", [&](Ctx* c, test::RecordedCall&) {
    mem_write32(c->a1() + los_query::kMultiCount, 1);
    mem_write32(c->a1() + los_query::kMultiList, hit);
    mem_write16(hit + hit_object::kPartIndex, static_cast<uint16_t>(hit_part));
    c->set_v0(1);
  });
  mem_write32(kEntry + 12, 0x80000000u | 0x20000);
  mem_write32(kEntry + 16, numbers(2, {3}));
  mem_write32(kEntry + 36, numbers(1, {1}));
  call_game_args(&ctx, LosHitFadeUpdateTarget, kBank, 0, part(2), kEntry, 0x01000000);
  EXPECT_EQ(mem_read32(part(2) + model_part::kFlags) & 0x30, 0x30u);  // running, clear
  hit_part = 3;
  call_game_args(&ctx, LosHitFadeUpdateTarget, kBank, 0, part(2), kEntry, 0x01000000);
  EXPECT_EQ(mem_read32(part(2) + model_part::kFlags) & 0x30, 0x10u);  // running, blocked
  EXPECT_EQ(doubles.calls_of("CheckLOS_Multi")[0].a[0], kBank);
}

TEST_F(Fades, AngleRampsBetweenStartAndFullAngles) {
  int32_t a = 0;
  doubles.stub("ahAcos", [&](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(a)); });
  mem_write_f32(0x01000020, 1.0f);  // the direction
  struct Case {
    int32_t start, full, angle;
    float want;
  } cases[] = {{0x1000, 0x3000, 0x2000, -64}, {0x1000, 0x3000, 0, 0}, {0x1000, 0x3000, 0x4000, -128},
               {0x3000, 0x1000, 0x2000, -64}, {0x3000, 0x1000, 0x4000, 0}, {0x3000, 0x1000, 0, -128}};
  for (const Case& c : cases) {
    mem_write32(kEntry + 4, static_cast<uint32_t>(c.full));
    mem_write32(kEntry + 8, static_cast<uint32_t>(c.start));
    mem_write_f32(kEntry + 12, 128.0f);
    a = c.angle;
    call_game_args(&ctx, AngleAttenuationAlphaSet, 0x01000000, 0x01000020, 0x01000040, kEntry, part(2));
    EXPECT_EQ(mem_read_f32(part(2) + model_part::kAngleFade), c.want) << c.start << " " << c.angle;
  }
}

TEST_F(Fades, OnlyCharactersThatAreShownLookAsViewers) {
  doubles.stub("AngleAttenuationTarget");
  entry(bank_table::kAngleFades, 2, 36);
  mem_write32(kEntry + 16, 0x2);
  mem_write32(character::record(3) + character::kCharFlags, 0x80000000u);
  mem_write32(character::record(9) + character::kCharFlags, 0xC0000000u);
  mem_write_f32(character::record(9) + character::kPrevPos, 7.0f);
  call_game_args(&ctx, AngleAttenuationUpdate, kBank, 0);
  const auto calls = doubles.calls_of("AngleAttenuationTarget");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(mem_read_f32(calls[0].t[0]), 7.0f);
  EXPECT_EQ(calls[0].a[2], part(2));
}

// A reference or occluder list whose address is 0 is no list: nothing is measured (the walk
// read guest address 0 on as a list of part 0, 65,536 false measurements a source).
TEST_F(Fades, AListAddressOfZeroIsNoList) {
  for (const char* n : {"DistanceAttenuationAlphaSet", "AngleAttenuationAlphaSet", "CheckLOS", "asFindModelParts"})
    doubles.stub(n);
  mem_write32(0, 0);  // guest word 0 reads as part 0, not as the end of a list
  struct Case {
    GuestFn target;
    uint32_t flags_at, refs_flag, list_at;
    const char* measure;
  };
  const Case cases[] = {
      {DistanceAttenuationTarget, 16, 0x20000, 36, "DistanceAttenuationAlphaSet"},
      {DistanceAttenuationTarget, 16, 0x10000, 32, "DistanceAttenuationAlphaSet"},
      {AngleAttenuationTarget, 16, 0x20000, 32, "AngleAttenuationAlphaSet"},
      {AngleAttenuationTarget, 16, 0x10000, 28, "AngleAttenuationAlphaSet"},
      {LosHitFadeUpdateTarget, 12, 0x20000, 36, "CheckLOS"},
  };
  for (uint32_t b = 6; b < kBankCount; ++b) mem_write32(row(b) + kBankDrawn, 0);
  mem_write32(row(6) + kBankDrawn, 1);
  mem_write32(row(6) + kBankKind, kBankKindScene);
  for (const Case& c : cases) {
    doubles.clear_calls();
    for (uint32_t k = 0; k < 40; k += 4) mem_write32(kEntry + k, 0);
    mem_write32(kEntry + c.flags_at, c.refs_flag);
    mem_write32(kEntry + c.list_at, 0);
    ctx.set_r32(kT0, 0x01000000);
    ctx.set_r32(kT1, 0x01000020);
    call_game_args(&ctx, c.target, kBank, 0, part(2), kEntry);
    EXPECT_TRUE(doubles.calls_of(c.measure).empty()) << c.measure << " " << c.refs_flag;
    EXPECT_TRUE(doubles.calls_of("asFindModelParts").empty());
  }
  // The occluder list of an occluder-mode test: 0 names no occluder, so no hit counts.
  doubles.stub("CheckLOS_Multi", [](Ctx* c, test::RecordedCall&) {
    mem_write32(c->a1() + los_query::kMultiCount, 1);
    mem_write32(c->a1() + los_query::kMultiList, 0x00460000);
    c->set_v0(1);
  });
  mem_write16(0x00460000 + hit_object::kPartIndex, 0);
  for (uint32_t k = 0; k < 40; k += 4) mem_write32(kEntry + k, 0);
  mem_write32(kEntry + 12, 0x80000000u | 0x20000);
  mem_write32(kEntry + 36, numbers(0, {1}));
  mem_write32(part(2) + model_part::kFlags, 0);
  call_game_args(&ctx, LosHitFadeUpdateTarget, kBank, 0, part(2), kEntry);
  EXPECT_EQ(mem_read32(part(2) + model_part::kFlags) & 0x30, 0x30u);  // clear: nothing blocked
}

// A bank whose fades have no colour table keeps its fade values but lowers no alpha (it wrote
// the alphas at guest 12 + 16n).
TEST_F(Fades, NoColourTableLowersNoAlpha) {
  doubles.stub("DistanceAttenuationTarget");
  for (uint32_t a = 0; a < 0x100; a += 4) mem_write32(a, 0x43000000);  // 128.0
  mem_write32(kTable + bank_table::kPartColours, 0);
  entry(bank_table::kDistanceFades, 2, 40);
  mem_write32(kEntry + 16, 0x1);
  mem_write_f32(part(2) + model_part::kDistanceFade, -20.0f);
  call_game_args(&ctx, DistanceAttenuationUpdate, kBank, 0);
  EXPECT_EQ(doubles.calls_of("DistanceAttenuationTarget").size(), 1u);
  for (uint32_t a = 0; a < 0x100; a += 4) EXPECT_EQ(mem_read32(a), 0x43000000u) << a;
}

// A colour table or part table in the kernel's low memory is none: no alpha is lowered and no
// fade stepped there.
TEST_F(Fades, TablesInLowMemoryAreNone) {
  doubles.stub("DistanceAttenuationTarget").stub("LosHitFadeUpdateTarget");
  // Read as a part table: 8 parts; as a part's flags: running, not clear, switched on.
  constexpr uint32_t kFill = 0x00080018;
  struct Case {
    const char* what;
    bool colours;  // the colour table, else the part table, lies at `value`
    GuestAddr value;
    size_t targets;
  };
  const Case cases[] = {
      {"colour table in low memory", true, 0x40, 1},
      {"part table in low memory", false, 0x10, 0},
  };
  for (const Case& c : cases) {
    for (const uint32_t list : {bank_table::kDistanceFades, bank_table::kLosFades}) {
      for (uint32_t a = 0; a < 0x2000; a += 4) mem_write32(a, kFill);
      doubles.clear_calls();
      entry(list, 2, 40);
      mem_write32(kEntry + (list == bank_table::kLosFades ? 12 : 16), 0x1);
      mem_write_f32(kEntry + 4, 30.0f);
      mem_write_f32(part(2) + model_part::kDistanceFade, -20.0f);
      mem_write_f32(part(2) + model_part::kLosFade, -20.0f);
      if (c.colours) mem_write32(kTable + bank_table::kPartColours, c.value);
      else pModelPartsHeader.set(kBank, c.value);
      if (list == bank_table::kLosFades) call_game_args(&ctx, LosHitFadeUpdate, kBank, 0);
      else call_game_args(&ctx, DistanceAttenuationUpdate, kBank, 0);
      EXPECT_EQ(doubles.calls().size(), c.targets) << c.what << " " << list;
      for (uint32_t a = 0; a < 0x2000; a += 4) EXPECT_EQ(mem_read32(a), kFill) << c.what << " " << list << " " << a;
      mem_write32(kTable + bank_table::kPartColours, kColours);
      pModelPartsHeader.set(kBank, kParts);
    }
  }
}

// The fade lists and the number lists keep no count: one longer than 65,536 entries is walked to
// its end mark.
TEST_F(Fades, LongListsAreWalkedToTheirEndMark) {
  doubles.stub("DistanceAttenuationAlphaSet");
  constexpr GuestAddr kLong = 0x00800000, kLongNumbers = 0x00C00000;
  constexpr uint32_t kEntries = 65537, kBytes = 40;
  mem_write32(kTable + bank_table::kDistanceFades, kLong);
  for (uint32_t i = 0; i < kEntries; ++i) mem_write32(kLong + kBytes * i, i + 1 < kEntries ? 2 : 3);
  mem_write32(kLong + kBytes * kEntries, 0xFFFFFFFFu);
  mem_write_f32(part(3) + model_part::kDistanceFade, -30.0f);
  call_game_args(&ctx, DistanceAttenuationUpdate, kBank, 0);
  EXPECT_EQ(mem_read_f32(kColours + 16 * 3 + 12), -30.0f);  // the last entry's alpha lowered

  entry(bank_table::kDistanceFades, 2, kBytes);
  mem_write32(kEntry + 16, 0x1 | 0x20000);
  mem_write32(part(4) + model_part::kFlags, model_part::kOffBit);
  for (uint32_t i = 0; i < kEntries; ++i) mem_write32(kLongNumbers + 4 * i, i + 1 < kEntries ? 4 : 3);
  mem_write32(kLongNumbers + 4 * kEntries, 0xFFFFFFFFu);
  mem_write32(kEntry + 36, kLongNumbers);
  doubles.clear_calls();
  call_game_args(&ctx, DistanceAttenuationUpdate, kBank, 0);
  const auto sets = doubles.calls_of("DistanceAttenuationAlphaSet");
  ASSERT_EQ(sets.size(), 1u);  // the camera, from the last (enabled) reference
  EXPECT_EQ(sets[0].a[1], part(3) + model_part::kWorldPos);
}


// Each camera view of an angle fade (the viewer's place and direction from the camera's view
// matrix) takes its cost from the frame's work share: 50,000 entries that look from the camera
// end where a small share is spent, and a share that holds them all steps every one.
TEST_F(Fades, CameraViewsOfAngleFadesTakeFromTheShare) {
  const test::HangAlarm alarm(std::chrono::seconds(60), "50,000 angle fades seen from the camera");
  constexpr GuestAddr kLong = 0x00800000;
  constexpr uint32_t kEntries = 50000, kBytes = 36;
  mem_write32(kTable + bank_table::kAngleFades, kLong);
  for (uint32_t i = 0; i < kEntries; ++i) {
    mem_write32(kLong + kBytes * i, 2);
    mem_write32(kLong + kBytes * i + 16, 0x1);  // the camera, no list of its banks
  }
  mem_write32(kLong + kBytes * kEntries, 0xFFFFFFFFu);
  size_t views = 0;
  doubles.stub("asViewMatrix2PosRUF", [&](Ctx*, test::RecordedCall&) { ++views; });
  work_share_open(300'000);
  call_game_args(&ctx, AngleAttenuationUpdate, kBank, 0);
  EXPECT_TRUE(work_share_spent());
  EXPECT_LT(views, kEntries / 10);
  views = 0;
  work_share_open(100'000'000);
  call_game_args(&ctx, AngleAttenuationUpdate, kBank, 0);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(views, kEntries);
  work_share_open();
}

// Each source of a distance fade takes its cost from the frame's work share, whether it has
// references to be measured against or none: 50,000 entries at the camera with no reference
// end where a small share is spent, and a share that holds them all walks every one.
TEST_F(Fades, DistanceFadeSourcesTakeFromTheShareWithoutReferences) {
  const test::HangAlarm alarm(std::chrono::seconds(60), "50,000 distance fades at the camera");
  constexpr GuestAddr kLong = 0x00800000;
  constexpr uint32_t kEntries = 50000, kBytes = 40;
  mem_write32(kTable + bank_table::kDistanceFades, kLong);
  for (uint32_t i = 0; i < kEntries; ++i) {
    mem_write32(kLong + kBytes * i, 2);
    mem_write32(kLong + kBytes * i + 16, 0x1);  // the camera, no references
  }
  mem_write32(kLong + kBytes * kEntries, 0xFFFFFFFFu);
  size_t steps = 0;
  doubles.stub("DistanceAttenuationTarget", [&](Ctx*, test::RecordedCall&) { ++steps; });
  work_share_open(80'000);
  call_game_args(&ctx, DistanceAttenuationUpdate, kBank, 0);
  EXPECT_TRUE(work_share_spent());
  EXPECT_LT(steps, kEntries / 10);
  steps = 0;
  work_share_open(100'000'000);
  call_game_args(&ctx, DistanceAttenuationUpdate, kBank, 0);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(steps, kEntries);
  work_share_open();
}

// Each source of a line-of-sight fade takes its target step's cost from the frame's work share
// where it is met, also when the step finds no line to test: 50,000 entries whose one source
// (the camera, or a listed part) has no reference, or an empty reference list, end where a share
// their entries alone would not spend is spent, and a share that holds them all steps every one.
TEST_F(Fades, LineOfSightSourcesWithNoLineToTestTakeFromTheShare) {
  const test::HangAlarm alarm(std::chrono::seconds(60), "50,000 line-of-sight fades with no line to test");
  constexpr GuestAddr kLong = 0x00800000;
  constexpr uint32_t kEntries = 50000, kBytes = 40;
  const GuestAddr sources = numbers(0, {3}), empty = numbers(1, {});
  struct Case {
    const char* what;
    uint32_t flags;
  } cases[] = {{"the camera, no reference", 0x1}, {"a listed part, no reference", 0x4},
               {"the camera, an empty reference list", 0x1 | 0x20000}, {"a listed part, an empty reference list", 0x4 | 0x20000}};
  size_t steps = 0;
  doubles.stub("LosHitFadeUpdateTarget", [&](Ctx*, test::RecordedCall&) { ++steps; });
  mem_write32(kTable + bank_table::kLosFades, kLong);
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < kEntries; ++i) {
      mem_write32(kLong + kBytes * i, 2);
      mem_write32(kLong + kBytes * i + 12, c.flags);
      mem_write32(kLong + kBytes * i + 28, sources);
      mem_write32(kLong + kBytes * i + 36, empty);
    }
    mem_write32(kLong + kBytes * kEntries, 0xFFFFFFFFu);
    steps = 0;
    work_share_open(1'000'000);  // the entries' own reading takes under half of it
    call_game_args(&ctx, LosHitFadeUpdate, kBank, 0);
    EXPECT_TRUE(work_share_spent()) << c.what;
    EXPECT_LT(steps, kEntries / 2) << c.what;
    steps = 0;
    work_share_open(100'000'000);
    call_game_args(&ctx, LosHitFadeUpdate, kBank, 0);
    EXPECT_FALSE(work_share_spent()) << c.what;
    EXPECT_EQ(steps, kEntries) << c.what;
  }
  work_share_open();
}

// Each line test of a line-of-sight fade takes its cost from the frame's work share, even where
// no drawn scene bank is there to query: 50,000 entries at the camera tested to one part end
// where a small share is spent, and a share that holds them all tests every one.
TEST_F(Fades, LineTestsOfLineOfSightFadesTakeFromTheShare) {
  const test::HangAlarm alarm(std::chrono::seconds(60), "50,000 line-of-sight fades at the camera");
  camera_lines(0x00800000, 50000, numbers(1, {3}));
  // The entries' reading, their sources and their lists' alone take under 3.5 million units;
  // their tests 5.5 million more.
  work_share_open(6'000'000);
  call_game_args(&ctx, LosHitFadeUpdate, kBank, 0);
  EXPECT_TRUE(work_share_spent());
  work_share_open(100'000'000);
  call_game_args(&ctx, LosHitFadeUpdate, kBank, 0);
  EXPECT_FALSE(work_share_spent());
  work_share_open();
}

// A character list's items, the views from characters that take part and the hits of an
// occluder query take their cost from the frame's work share: one angle fade whose viewer list
// names a shown character 200,000 times, 20,000 angle fades with no viewer list that look at
// every character (one of them shown), and one line-of-sight fade whose 20,000 references each
// meet 255 hits on no listed occluder, end where a small share is spent, and a share that holds
// them does every view and every query.
TEST_F(Fades, CharacterViewsAndOccluderHitsTakeFromTheShare) {
  const test::HangAlarm alarm(std::chrono::seconds(60), "a long viewer list and many occluder hits");
  constexpr GuestAddr kLong = 0x00800000;
  constexpr uint32_t kViews = 200000, kTests = 20000;
  mem_write32(character::record(4) + character::kCharFlags, 0xC0000000u);
  for (uint32_t i = 0; i < kViews; ++i) mem_write32(kLong + 16 * i, 4);
  mem_write32(kLong + 16 * kViews, 0xFFFFFFFFu);
  size_t views = 0, queries = 0;
  doubles.stub("AngleAttenuationTarget", [&](Ctx*, test::RecordedCall&) { ++views; });
  doubles.stub("CheckLOS_Multi", [&](Ctx* c, test::RecordedCall&) {
    ++queries;
    mem_write32(c->a1() + los_query::kMultiCount, los_query::kMultiEntries);
    for (uint32_t i = 0; i < los_query::kMultiEntries; ++i) mem_write32(c->a1() + los_query::kMultiList + 4 * i, 0x00460000);
    c->set_v0(1);
  });
  mem_write16(0x00460000 + hit_object::kPartIndex, 6);
  std::vector<int32_t> refs(kTests);
  for (uint32_t i = 0; i < kTests; ++i) refs[i] = i % 2 == 0 ? 3 : 4;  // no repeat in a row
  const GuestAddr ref_list = 0x01200000;
  refs.push_back(-1);
  for (size_t i = 0; i < refs.size(); ++i) mem_write32(ref_list + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(refs[i]));
  struct Case {
    const char* what;
    size_t* count;
    size_t whole;
    uint64_t small;  // a share that ends the walk before a tenth of it
    void (*set_up)(GuestAddr viewers, GuestAddr refs);
    GuestFn fn;
  };
  const Case cases[] = {
      {"viewers", &views, kViews, 300'000,
       [](GuestAddr viewers, GuestAddr) {
         mem_write32(kTable + bank_table::kAngleFades, kEntry);
         mem_write32(kEntry, 2);
         mem_write32(kEntry + 16, 0x2);
         mem_write32(kEntry + 24, viewers);
         mem_write32(kEntry + 36, 0xFFFFFFFFu);
       },
       AngleAttenuationUpdate},
      {"every character looked at", &views, kTests, 100'000,
       [](GuestAddr, GuestAddr) {
         constexpr GuestAddr kFades = 0x00B80000;
         constexpr uint32_t kBytes = 36;
         mem_write32(kTable + bank_table::kAngleFades, kFades);
         for (uint32_t i = 0; i < kTests; ++i) {
           mem_write32(kFades + kBytes * i, 2);
           mem_write32(kFades + kBytes * i + 16, 0x2);  // characters, no viewer list
         }
         mem_write32(kFades + kBytes * kTests, 0xFFFFFFFFu);
       },
       AngleAttenuationUpdate},
      {"occluder hits", &queries, kTests, 300'000,
       [](GuestAddr, GuestAddr refs) {
         mem_write32(kTable + bank_table::kAngleFades, 0);
         mem_write32(kTable + bank_table::kLosFades, kEntry);
         mem_write32(kEntry, 2);
         mem_write32(kEntry + 12, 0x80000000u | 0x1 | 0x20000);  // the camera, occluders, listed references
         mem_write32(kEntry + 16, 0);
         mem_write32(kEntry + 36, refs);
         mem_write32(kEntry + 40, 0xFFFFFFFFu);
       },
       LosHitFadeUpdate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set_up(kLong, ref_list);
    *c.count = 0;
    work_share_open(c.small);
    call_game_args(&ctx, c.fn, kBank, 0);
    EXPECT_TRUE(work_share_spent());
    EXPECT_LT(*c.count, c.whole / 10);
    *c.count = 0;
    work_share_open(500'000'000);
    call_game_args(&ctx, c.fn, kBank, 0);
    EXPECT_FALSE(work_share_spent());
    EXPECT_EQ(*c.count, c.whole);
  }
  work_share_open();
}

// A reference that a list gives again right after itself is measured once: the same pair gives
// the same value. One given again later is measured again, so the last pair still decides.
TEST_F(Fades, AReferenceRepeatedInARowIsMeasuredOnce) {
  doubles.stub("AngleAttenuationAlphaSet");
  entry(bank_table::kAngleFades, 2, 36);
  mem_write32(kEntry + 16, 0x1 | 0x20000);
  mem_write32(kEntry + 32, numbers(1, {1, 1, 1, 3, 1}));
  call_game_args(&ctx, AngleAttenuationUpdate, kBank, 0);
  std::vector<GuestAddr> refs;
  for (const auto& c : doubles.calls_of("AngleAttenuationAlphaSet")) refs.push_back(c.a[2]);
  const GuestAddr p1 = part(1) + model_part::kWorldPos, p3 = part(3) + model_part::kWorldPos;
  EXPECT_EQ(refs, (std::vector<GuestAddr>{p1, p3, p1}));
}

// A fade list of 3,000 entries that all name the same source and reference lists: the lists are
// read once, every entry measured. A share that runs out inside the list ends the update there;
// the entries past it keep their values.
TEST_F(Fades, EntriesNamingTheSameListsEndWithinTheShare) {
  doubles.stub("DistanceAttenuationAlphaSet");
  constexpr GuestAddr kLong = 0x00800000;
  constexpr uint32_t kEntries = 3000, kBytes = 40;
  const GuestAddr sources = numbers(0, {1}), refs = numbers(1, {3});
  mem_write32(kTable + bank_table::kDistanceFades, kLong);
  for (uint32_t i = 0; i < kEntries; ++i) {
    const GuestAddr e = kLong + kBytes * i;
    mem_write32(e, 2);
    mem_write32(e + 16, 0x4 | 0x20000);
    mem_write32(e + 28, sources);
    mem_write32(e + 36, refs);
  }
  mem_write32(kLong + kBytes * kEntries, 0xFFFFFFFFu);
  call_game_args(&ctx, DistanceAttenuationUpdate, kBank, 0);
  EXPECT_EQ(doubles.calls_of("DistanceAttenuationAlphaSet").size(), kEntries);

  doubles.clear_calls();
  work_share_open(10'000);
  call_game_args(&ctx, DistanceAttenuationUpdate, kBank, 0);
  EXPECT_TRUE(work_share_spent());
  EXPECT_LT(doubles.calls_of("DistanceAttenuationAlphaSet").size(), kEntries / 10);
}

// A reference list that names one part again and again is read once, but each entry's walk of
// it passes every repeat again: each repeat takes from the share, so that entries naming such a
// list end where the share is spent (a share that holds the whole walk measures every entry).
TEST_F(Fades, RepeatsOfAReferenceTakeFromTheShareAtEveryWalk) {
  doubles.stub("DistanceAttenuationAlphaSet");
  constexpr GuestAddr kLong = 0x00800000, kRepeats = 0x00A00000;
  constexpr uint32_t kEntries = 64, kBytes = 40, kTimes = 100000;
  for (uint32_t i = 0; i < kTimes; ++i) mem_write32(kRepeats + 4 * i, 3);
  mem_write32(kRepeats + 4 * kTimes, 0xFFFFFFFFu);
  mem_write32(kTable + bank_table::kDistanceFades, kLong);
  for (uint32_t i = 0; i < kEntries; ++i) {
    const GuestAddr e = kLong + kBytes * i;
    mem_write32(e, 2);
    mem_write32(e + 16, 0x1 | 0x20000);  // the camera, listed references
    mem_write32(e + 36, kRepeats);
  }
  mem_write32(kLong + kBytes * kEntries, 0xFFFFFFFFu);
  call_game_args(&ctx, DistanceAttenuationUpdate, kBank, 0);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(doubles.calls_of("DistanceAttenuationAlphaSet").size(), kEntries);

  doubles.clear_calls();
  work_share_open(3'000'000);  // the list's reading and under half the entries' walks
  call_game_args(&ctx, DistanceAttenuationUpdate, kBank, 0);
  EXPECT_TRUE(work_share_spent());
  EXPECT_LT(doubles.calls_of("DistanceAttenuationAlphaSet").size(), kEntries / 2);
}

// A bank data table in the kernel's memory, or one whose words lie past the end of memory, holds
// no fade list: no fade is stepped, no alpha lowered, nothing read there.
TEST_F(Fades, ADataTableOutsideTheGameMemoryHoldsNoFades) {
  doubles.stub("DistanceAttenuationTarget").stub("LosHitFadeUpdateTarget").stub("AngleAttenuationTarget");
  struct Case {
    const char* what;
    GuestAddr table;
  };
  const Case cases[] = {{"in the kernel's memory", 0x1000}, {"past the end of memory", kGuestRamBytes - 0x40}};
  struct Fade {
    GuestFn update;
    uint32_t list, flags_at;
  };
  const Fade fades[] = {{DistanceAttenuationUpdate, bank_table::kDistanceFades, 16},
                        {LosHitFadeUpdate, bank_table::kLosFades, 12},
                        {AngleAttenuationUpdate, bank_table::kAngleFades, 16}};
  for (const Case& c : cases) {
    for (const Fade& f : fades) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(f.list));
      doubles.clear_calls();
      reset_unmapped_count_for_tests();
      All_table_TBL.set(kBank, kTable);
      entry(f.list, 2, 40);
      mem_write32(kEntry + f.flags_at, 0x1);
      mem_write_f32(part(2) + model_part::kDistanceFade, -20.0f);
      mem_write_f32(part(2) + model_part::kLosFade, -20.0f);
      mem_write_f32(part(2) + model_part::kAngleFade, -20.0f);
      if (c.table < kGameMemoryBase) {  // a copy of the bank's table words where the kernel's memory is
        mem_write32(c.table + f.list, kEntry);
        mem_write32(c.table + bank_table::kPartColours, kColours);
      }
      All_table_TBL.set(kBank, c.table);
      call_game_args(&ctx, f.update, kBank, 0);
      EXPECT_TRUE(doubles.calls().empty());
      EXPECT_EQ(mem_read_f32(kColours + 32 + 12), 128.0f);
      EXPECT_EQ(unmapped_access_count(), 0u);
    }
  }
  All_table_TBL.set(kBank, kTable);
}

// The data table of a source character's bank, the part table of a listed part and a hit object
// of an occluder test are followed only inside the game's memory: outside it there is no part to
// search, no part to measure and no part hit.
TEST_F(Fades, CharacterTablesPartTablesAndHitsOutsideTheGameMemoryAreNone) {
  doubles.stub("asFindModelParts", [](Ctx* c, test::RecordedCall&) { c->set_v0(part(1)); });
  doubles.stub("DistanceAttenuationAlphaSet");
  constexpr uint32_t kCharBank = 20, kChar = 9;
  constexpr GuestAddr kLow = 0x1000;
  mem_write32(character::record(kChar) + character::kCharFlags, 0xC0000000u);
  mem_write16(character::record(kChar) + character::kShapeBank, kCharBank);
  // Character references: one item for character 9; part references: part 3.
  const GuestAddr refs = kLists + 0x800;
  mem_write32(refs, kChar);
  mem_write32(refs + 16, 0xFFFFFFFFu);
  mem_write32(kEntry + 32, refs);
  mem_write32(kEntry + 36, numbers(0, {3}));
  mem_write32(kLow + bank_table::kModelParts, 0x00470000);  // the kernel's copy of a table word
  mem_write16(kLow + model_parts::kPartCount, 8);
  struct Case {
    const char* what;
    uint32_t flags;
    GuestAddr char_table, parts;
  };
  const Case cases[] = {
      {"character bank table in the kernel's memory", 0x10000, kLow, kParts},
      {"character bank table past the end of memory", 0x10000, kGuestRamBytes - 8, kParts},
      {"part table past the end of memory", 0x20000, kTable, kGuestRamBytes - 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doubles.clear_calls();
    reset_unmapped_count_for_tests();
    All_table_TBL.set(kCharBank, c.char_table);
    pModelPartsHeader.set(kBank, c.parts);
    mem_write32(kEntry + 16, c.flags);
    call_game_args(&ctx, DistanceAttenuationTarget, kBank, 0, part(2), kEntry, 0x01000000);
    EXPECT_TRUE(doubles.calls_of("asFindModelParts").empty());
    EXPECT_TRUE(doubles.calls_of("DistanceAttenuationAlphaSet").empty());
    EXPECT_EQ(unmapped_access_count(), 0u);
  }
  pModelPartsHeader.set(kBank, kParts);
  All_table_TBL.set(kCharBank, 0);

  // Occluder mode: a hit object in the kernel's memory, or past the end of memory, names no part.
  for (const GuestAddr hit : {GuestAddr{0x2000}, kGuestRamBytes - 4}) {
    SCOPED_TRACE(hit);
    doubles.stub("CheckLOS_Multi", [hit](Ctx* c, test::RecordedCall&) {
      mem_write32(c->a1() + los_query::kMultiCount, 1);
      mem_write32(c->a1() + los_query::kMultiList, hit);
      c->set_v0(1);
    });
    if (hit < kGameMemoryBase) mem_write16(hit + hit_object::kPartIndex, 3);  // would name an occluder
    reset_unmapped_count_for_tests();
    mem_write32(kEntry + 12, 0x80000000u | 0x20000);
    mem_write32(kEntry + 16, numbers(2, {3}));
    mem_write32(kEntry + 36, numbers(1, {1}));
    mem_write32(part(2) + model_part::kFlags, 0);
    call_game_args(&ctx, LosHitFadeUpdateTarget, kBank, 0, part(2), kEntry, 0x01000000);
    EXPECT_EQ(mem_read32(part(2) + model_part::kFlags) & 0x30, 0x30u);  // clear: nothing blocked
    EXPECT_EQ(unmapped_access_count(), 0u);
  }
}

// A line-of-sight fade list of 400,000 entries at the camera, each line tested against 80 drawn
// scene banks with no hit data (CheckLOS finds nothing to walk in them): each bank tested takes
// from the share, so the frame ends within it, and the judges of the measuring build find no
// work its takes do not pay for.
class HostileSweepLosFades : public Fades {};

TEST_F(HostileSweepLosFades, EightyDrawnBanksAndAListOf400000LinesEndWithinTheShare) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  constexpr uint32_t kFirstScene = 6;
  camera_lines(0x00800000, 400000, numbers(1, {3}));
  for (uint32_t b = kFirstScene; b < kFirstScene + 80; ++b) {
    mem_write32(row(b) + kBankDrawn, 1);
    mem_write32(row(b) + kBankKind, static_cast<uint32_t>(kBankKindScene));
    mem_write32(row(b) + kBankRows, 1);
  }
  ASSERT_LE(kFirstScene + 80, kBankCount);
  work_share_open();
  test::FrameJudged judged;
  call_game_args(&ctx, LosHitFadeUpdate, kBank, 0);
  EXPECT_EQ(judged.finding(), "");
  std::printf("[ frame    ] 80 banks, 400,000 lines: %.3f s of the thread's time\n", judged.seconds());
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
