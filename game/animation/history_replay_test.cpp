#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/work_share.h"
#include "tests/support/animation_scene.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

namespace at = anim_track;
namespace vt = value_type;
namespace mp = model_part;
namespace fl = follower;
using S = test::AnimationScene;

constexpr GuestAddr kLpEAS = 0x01950000;
constexpr GuestAddr kNum = 0x01950004;
constexpr GuestAddr kIdx = 0x01950008;
constexpr GuestAddr kBlocks = 0x01D00000;  // block n of the allocation double at + 0x1000 n
constexpr GuestAddr kFollowerList = 0x01967000;
constexpr GuestAddr kFollowers = 0x01967100;

class HistoryReplay : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    install_guest_tables({{kLpEAS, 4, 0, "lpEAS"}, {kNum, 4, 0, "iEASnum"}, {kIdx, 4, 0, "iEASidx"}});
    scene_ = std::make_unique<S>();
    doubles_.stub("_QelAlloc",
                  [this](Ctx* ctx, test::RecordedCall&) { ctx->set_v0(kBlocks + 0x1000 * allocations_++); });
    doubles_.stub("_QelFree", [](Ctx* ctx, test::RecordedCall& call) {
      call.extra.push_back(mem_read32(ctx->a1()));  // the block freed
      mem_write32(ctx->a1(), 0);
    });
    doubles_.stub("InterpolateAnimationKey", 0);
    call_game(&ctx, game::ExecuteAnimationHistory_init);
  }
  void TearDown() override { install_guest_tables({}); }

  void replay() {
    call_game(&ctx, game::Execute_ExecuteAnimationHistory);
    EXPECT_EQ(ctx.sp(), S::kStackTop);
  }
  // The replay's requests as the executor sees them: a0-a3, t0-t2, then R, D, L of the header.
  void watch_executor(test::GameDoubles& d) {
    d.stub("ExecuteAnimation", [](Ctx* ctx, test::RecordedCall& call) {
      call.extra = {mem_read32(S::kX + anim_header::kBlendRemaining), mem_read32(S::kX + anim_header::kBlendDirection),
                    mem_read32(S::kX + anim_header::kBlendLength)};
      ExecuteAnimation(ctx);
    });
  }
  void followers(std::initializer_list<int16_t> parts) {
    mem_write32(S::kTable + bank_table::kFollowers, kFollowerList);
    mem_write32(kFollowerList + fl::kListArray, kFollowers);
    mem_write8(kFollowerList + fl::kListCount, static_cast<uint8_t>(parts.size()));
    uint32_t k = 0;
    for (int16_t p : parts) {
      mem_write16(kFollowers + fl::kBytes * k + fl::kPartNo, static_cast<uint16_t>(p));
      mem_write32(kFollowers + fl::kBytes * k + fl::kWord, 0xAAAA0000u + k);
      ++k;
    }
  }
  // A history of n copies of one request of the scene's behaviour, in an array at `array` as
  // large as they are.
  void record_many(GuestAddr array, uint32_t n) {
    call_game_args(&ctx, game::SetExecuteAnimationHistory, S::kRecord, S::kTable, 0, 1, 0);
    const GuestAddr first = mem_read32(kLpEAS);
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t w = 0; w < history_entry::kBytes; w += 4)
        mem_write32(array + history_entry::kBytes * i + w, mem_read32(first + w));
    mem_write32(kLpEAS, array);
    mem_write32(kIdx, n);
    mem_write32(kNum, n);
  }
  static uint32_t follower_word(uint32_t k) { return mem_read32(kFollowers + fl::kBytes * k + fl::kWord); }

  std::unique_ptr<S> scene_;
  test::GameDoubles doubles_;
  uint32_t allocations_ = 0;
};

TEST_F(HistoryReplay, AFrameWithoutRequestsOnlyCountsTheFrame) {
  FrameCounter = 41;
  replay();
  EXPECT_EQ(FrameCounter.get(), 42);
  EXPECT_TRUE(doubles_.calls().empty());
}

// Frame 1 plays a behaviour twice in the pose mode, which records both requests; frame 2
// replays them in the run mode with the recorded blend states, then frees the history.
TEST_F(HistoryReplay, RequestsOfOneFrameAreReplayedInTheNext) {
  scene_->make({{0, {{vt::kNumber, 1, 0, 1}}}});
  mem_write16(S::kKeys + 8, 77);
  mem_write64(S::kRecord + behavior::kNameKey, kFollowerBehaviorKey);
  followers({1, 2});
  mem_write32(S::part(1) + mp::kBufferedScaleX, 0x3F800000);  // follower 0 takes it
  mem_write32(S::part(2) + mp::kBufferedScaleX, 0);           // follower 1 keeps its word
  FrameCounter = 7;

  S::blend_state(12, -1, 20);
  call_game_args(&ctx, game::ExecuteAnimation, S::kRecord, S::kTable, 0, 1, 0, 0, 0);
  S::blend_state(0, 1, 10);
  call_game_args(&ctx, game::ExecuteAnimation, S::kRecord, S::kTable, 0, 1, 0, 0, 0);
  ASSERT_EQ(mem_read32(kIdx), 2u);
  EXPECT_EQ(mem_read16(S::part(0) + anim_part::kNumber), 0);  // the pose mode leaves value tracks
  mem_write32(S::kX + anim_header::kBlendLength, 55);

  test::GameDoubles watch;
  watch_executor(watch);
  doubles_.clear_calls();
  replay();
  EXPECT_EQ(FrameCounter.get(), 8);
  const auto runs = watch.calls_of("ExecuteAnimation");
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& r : runs) {
    EXPECT_EQ(std::vector<uint32_t>(r.a, r.a + 4), (std::vector<uint32_t>{S::kRecord, S::kTable, 0, 0}));
    EXPECT_EQ(std::vector<uint32_t>(r.t, r.t + 3), (std::vector<uint32_t>{1, 0, 0}));
  }
  EXPECT_EQ(runs[0].extra, (std::vector<uint64_t>{12, 0xFFFFFFFFu, 20}));
  EXPECT_EQ(runs[1].extra, (std::vector<uint64_t>{0, 0, 10}));
  EXPECT_EQ(mem_read32(S::kX + anim_header::kBlendLength), 0u);
  EXPECT_EQ(mem_read16(S::part(0) + anim_part::kNumber), 77);  // the run mode applied it
  EXPECT_EQ(follower_word(0), 0x3F800000u);
  EXPECT_EQ(follower_word(1), 0xAAAA0001u);

  const auto frees = doubles_.calls_of("_QelFree");
  ASSERT_EQ(frees.size(), 1u);
  EXPECT_EQ(frees[0].a[0], kHeapJunc);
  EXPECT_EQ(frees[0].extra, (std::vector<uint64_t>{kBlocks}));
  EXPECT_LT(frees[0].a[1], S::kStackTop);  // a word of the replay's own frame
  EXPECT_EQ(mem_read32(kLpEAS), 0u);
  EXPECT_EQ(mem_read32(kIdx), 2u);
  EXPECT_EQ(mem_read32(kNum), 16u);

  // The next request starts a fresh array.
  doubles_.clear_calls();
  call_game_args(&ctx, game::SetExecuteAnimationHistory, S::kRecord, S::kTable, 3, 1, 4);
  EXPECT_EQ(doubles_.names(), (std::vector<std::string>{"_QelAlloc"}));
  EXPECT_EQ(mem_read32(kLpEAS), kBlocks + 0x1000);
  EXPECT_EQ(mem_read32(kIdx), 1u);
}

struct FollowerCase {
  const char* name;
  uint64_t key;
  bool list;
  uint8_t count;
  bool updated;
};

TEST_F(HistoryReplay, FollowersTakeTheirWordOnlyForTheAllOnesBehaviour) {
  const FollowerCase cases[] = {{"all ones", ~0ull, true, 1, true},
                                {"another key", 0xFFFFFFFFFFFFFFFEull, true, 1, false},
                                {"no list", ~0ull, false, 1, false},
                                {"a negative count", ~0ull, true, 0x81, false}};
  for (const FollowerCase& c : cases) {
    scene_->make({{0, {{vt::kNumber, 0}}}});
    mem_write64(S::kRecord + behavior::kNameKey, c.key);
    followers({1});
    mem_write8(kFollowerList + fl::kListCount, c.count);
    if (!c.list) mem_write32(S::kTable + bank_table::kFollowers, 0);
    mem_write32(S::part(1) + mp::kBufferedScaleX, 0x12345678);
    call_game_args(&ctx, game::SetExecuteAnimationHistory, S::kRecord, S::kTable, 0, 1, 0);
    replay();
    EXPECT_EQ(follower_word(0), c.updated ? 0x12345678u : 0xAAAA0000u) << c.name;
  }
}

TEST_F(HistoryReplay, BrokenHistoriesAreFreedWithoutReplay) {
  test::LogCapture log;
  scene_->make({{0, {{vt::kNumber, 0}}}});
  mem_write64(S::kRecord + behavior::kNameKey, ~0ull);
  followers({3, 1});  // part 3 of 3 lies outside the table
  mem_write32(S::part(1) + mp::kBufferedScaleX, 0x12345678);
  call_game_args(&ctx, game::SetExecuteAnimationHistory, S::kRecord, S::kTable, 0, 1, 0);
  replay();
  EXPECT_EQ(follower_word(0), 0xAAAA0000u);
  EXPECT_EQ(follower_word(1), 0x12345678u);
  EXPECT_EQ(log.count("model part 3 of 3"), 1);

  test::GameDoubles watch;
  watch_executor(watch);
  call_game_args(&ctx, game::SetExecuteAnimationHistory, S::kRecord, S::kTable, 0, 1, 0);
  // A count past the array's room (the recorder grows it first), or of entries past the end of
  // the game's memory, replays nothing.
  struct Case {
    uint32_t count, room;
  };
  for (const Case& c : {Case{17, 16}, Case{(1u << 20) + 1, (1u << 20) + 1}}) {
    SCOPED_TRACE(c.count);
    call_game_args(&ctx, game::SetExecuteAnimationHistory, S::kRecord, S::kTable, 0, 1, 0);
    mem_write32(kIdx, c.count);
    mem_write32(kNum, c.room);
    watch.clear_calls();
    doubles_.clear_calls();
    replay();
    EXPECT_TRUE(watch.calls().empty());
    EXPECT_EQ(doubles_.calls_of("_QelFree").size(), 1u);
    EXPECT_EQ(mem_read32(kLpEAS), 0u);
  }
  EXPECT_EQ(log.count("none replayed"), 2);
}

// A frame's replay takes the cost of its requests and of the tracks and runs they go over from
// the frame's work share. 100 requests naming one behaviour whose two bindings name the same
// 32,767 vector tracks replay while a share of 16 whole replays and 23 tracks lasts: the 17th
// stops there, the rest are not replayed, and the history is freed.
TEST_F(HistoryReplay, RequestsNamingTheSameTracksAgainAndAgainEndWhereTheShareIsSpent) {
  constexpr uint32_t kRequests = 100, kCount = 32767, kWhole = 16, kRest = 23;
  constexpr GuestAddr kArray = 0x01A00000, kSame = 0x01000000;
  scene_->make({{0, {{vt::kVector}}}});
  for (uint32_t k = 0; k < kCount; ++k)
    for (uint32_t w = 0; w < at::kBytes; w += 4) mem_write32(kSame + at::kBytes * k + w, mem_read32(S::track(0, 0) + w));
  test::name_same_tracks(S::kRecord, 2, 0, kCount, kSame);
  S::blend_state(0, 0, 0);
  record_many(kArray, kRequests);

  uint64_t applied = 0, replayed = 0;
  install_game_double(game::asZipVECTOR2VECTOR_XYZ1, [&](Ctx*) { ++applied; });
  install_game_double(game::AbsSignI32, [&](Ctx*) { ++replayed; });
  doubles_.clear_calls();
  const uint64_t a_track = anim_exec::kRunVisitUnits + anim_exec::value_units(false);
  const uint64_t a_replay = anim_exec::kReplayUnits + 2 * anim_exec::kBindingVisitUnits + 2ull * kCount * a_track;
  work_share_open(kWhole * a_replay + anim_exec::kReplayUnits + anim_exec::kBindingVisitUnits + kRest * a_track + 1);
  replay();
  remove_game_double(game::asZipVECTOR2VECTOR_XYZ1);
  remove_game_double(game::AbsSignI32);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(replayed, kWhole + 1);
  EXPECT_EQ(applied, kWhole * 2 * kCount + kRest);
  EXPECT_EQ(doubles_.calls_of("_QelFree").size(), 1u);
  EXPECT_EQ(mem_read32(kLpEAS), 0u);
  EXPECT_EQ(mem_read32(S::kX + anim_header::kBlendLength), 0u);
  work_share_open();
}

// A frame may record a behaviour of 8,192 tracks 130 times, more tracks in all than memory
// holds track records: with the frame's share every request is replayed whole, the last one
// (of another behaviour) too.
TEST_F(HistoryReplay, ABehaviourOfManyTracksRecordedManyTimesIsReplayedWhole) {
  constexpr uint32_t kRequests = 130, kCount = 8192;
  constexpr GuestAddr kArray = 0x01A00000, kTracks = 0x01000000, kLast = 0x01A10000;
  scene_->make({{0, {{vt::kVector}}}});
  for (uint32_t k = 0; k < kCount; ++k)
    for (uint32_t w = 0; w < at::kBytes; w += 4) mem_write32(kTracks + at::kBytes * k + w, mem_read32(S::track(0, 0) + w));
  test::name_same_tracks(S::kRecord, 1, 0, kCount, kTracks);
  S::blend_state(0, 0, 0);
  record_many(kArray, kRequests);
  // The last request names a behaviour of one track of its own.
  test::name_same_tracks(kLast, 1, 0, 1, S::track(0, 0));
  mem_write32(kArray + history_entry::kBytes * (kRequests - 1) + history_entry::kBehavior, kLast);

  uint64_t applied = 0;
  install_game_double(game::asZipVECTOR2VECTOR_XYZ1, [&](Ctx*) { ++applied; });
  watch_executor(doubles_);
  doubles_.clear_calls();
  replay();
  remove_game_double(game::asZipVECTOR2VECTOR_XYZ1);
  const auto runs = doubles_.calls_of("ExecuteAnimation");
  ASSERT_EQ(runs.size(), kRequests);
  EXPECT_EQ(runs.back().a[0], kLast);
  EXPECT_EQ(applied, (kRequests - 1) * kCount + 1);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(mem_read32(kLpEAS), 0u);
}

// A frame may replay a behaviour of 8,192 vector tracks 300 times (2,457,600 tracks, some 30 ms
// of work): each track is charged as a vector value, not as the dearest kind, so every request
// is replayed whole within the frame's share.
TEST_F(HistoryReplay, ThreeHundredReplaysOfEightThousandVectorTracksRunWhole) {
  constexpr uint32_t kRequests = 300, kCount = 8192;
  constexpr GuestAddr kArray = 0x01A00000, kTracks = 0x01000000;
  scene_->make({{0, {{vt::kVector}}}});
  for (uint32_t k = 0; k < kCount; ++k)
    for (uint32_t w = 0; w < at::kBytes; w += 4) mem_write32(kTracks + at::kBytes * k + w, mem_read32(S::track(0, 0) + w));
  test::name_same_tracks(S::kRecord, 1, 0, kCount, kTracks);
  S::blend_state(0, 0, 0);
  record_many(kArray, kRequests);

  uint64_t applied = 0;
  install_game_double(game::asZipVECTOR2VECTOR_XYZ1, [&](Ctx*) { ++applied; });
  doubles_.clear_calls();
  work_share_open();
  replay();
  remove_game_double(game::asZipVECTOR2VECTOR_XYZ1);
  EXPECT_EQ(applied, uint64_t{kRequests} * kCount);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(mem_read32(kLpEAS), 0u);
}

// A history is as long as its array's room: 20,000 requests of one frame are all replayed.
TEST_F(HistoryReplay, AHistoryOfTwentyThousandRequestsIsReplayedWhole) {
  constexpr uint32_t kRequests = 20000;
  constexpr GuestAddr kArray = 0x01A00000;
  scene_->make({{0, {{vt::kNumber, 0}}}});
  record_many(kArray, kRequests);
  doubles_.stub("ExecuteAnimation", 0);
  doubles_.clear_calls();
  replay();
  const auto runs = doubles_.calls_of("ExecuteAnimation");
  ASSERT_EQ(runs.size(), kRequests);
  EXPECT_EQ(runs.back().a[0], S::kRecord);
  EXPECT_EQ(mem_read32(kLpEAS), 0u);
}

}  // namespace
}  // namespace gm3::game
