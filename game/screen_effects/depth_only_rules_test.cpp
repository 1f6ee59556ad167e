// Which draw call the depth-only pass gives an object: only an object wholly inside the view
// (clip result 0) that is not a billboard skips the clipping; a billboard always takes the
// clipping draw, wherever it lies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/main/bank_draw.h"
#include "game/object_draw/draw_cost.h"
#include "game/object_draw/work_areas.h"
#include "game/screen_effects/screen_effects.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

constexpr uint32_t kBank = 9;
constexpr GuestAddr kList = 0x01400000;
constexpr GuestAddr kParts = 0x01320000;
constexpr GuestAddr kObject = 0x01340000;
constexpr GuestAddr kDrawRecord = 0x01350000;

class DepthOnlyDrawCall : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_depth_only_reports_for_tests();
    ALLobject.set(kBank, kList);
    pModelPartsHeader.set(kBank, kParts);
    mem_write32(kList, kObject);
    mem_write32(kList + 4, 0);
    mem_write32(kObject + qel_object::kDrawRecord, kDrawRecord);
    mem_write32(kObject + qel_object::kPartIndex, 2);
    doubles.stub("gaSetupDrawCtrlData");
    doubles.stub("gaBGT_ExecDrawCtrlData_VIF1");
    doubles.stub("gaObjectClippingCheck", [this](Ctx* c, test::RecordedCall&) { c->set_v0(clip_); });
    doubles.stub("gaBGT_DrawObject");
    doubles.stub("gaBGT_DrawObject_NoClippingCheck2");
  }
  // The draw call the one object takes, "" when none.
  std::string draw_of(int32_t clip, uint8_t flags) {
    clip_ = static_cast<uint32_t>(clip);
    mem_write8(kDrawRecord + ga_object::kFlags, flags);
    doubles.clear_calls();
    call_game_args(&ctx, OneMaxObjectDrawZOnly, kBank, 0);
    std::string drawn;
    for (const auto& c : doubles.calls())
      if (c.name.rfind("gaBGT_DrawObject", 0) == 0) drawn += (drawn.empty() ? "" : ",") + c.name;
    return drawn;
  }
  uint32_t clip_ = 0;
  test::GameDoubles doubles;
};

TEST_F(DepthOnlyDrawCall, OnlyAWhollyInsideObjectThatIsNoBillboardSkipsTheClipping) {
  struct Case {
    int32_t clip;
    uint8_t flags;
    const char* expect;
  };
  const uint8_t kBillboard = static_cast<uint8_t>(ga_object::kFlagBillboard);
  const Case cases[] = {
      {0, 0x00, "gaBGT_DrawObject_NoClippingCheck2"},
      {0, kBillboard, "gaBGT_DrawObject"},  // wholly inside, but a billboard
      {0, static_cast<uint8_t>(0xFF), "gaBGT_DrawObject"},
      {0, static_cast<uint8_t>(0xFF & ~kBillboard), "gaBGT_DrawObject_NoClippingCheck2"},  // other flag bits do not count
      {1, 0x00, "gaBGT_DrawObject"},
      {5, kBillboard, "gaBGT_DrawObject"},
      {-1, 0x00, ""},
      {-1, kBillboard, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "clip " << c.clip << " flags " << int{c.flags});
    EXPECT_EQ(draw_of(c.clip, c.flags), c.expect);
    EXPECT_EQ(ctx.v0(), 2u);
  }
}


// An object record in the kernel's memory or past the end of memory is not followed: as the run's
// first object it hangs on no part (the result 0) and draws nothing; later in the run it ends
// the run.
TEST_F(DepthOnlyDrawCall, AnObjectOutsideTheGamesMemoryIsNotFollowed) {
  constexpr GuestAddr kLow = 0x100;
  // A copy of the sound object where the kernel's memory is.
  mem_write32(kLow + qel_object::kDrawRecord, kDrawRecord);
  mem_write32(kLow + qel_object::kPartIndex, 2);
  struct Case {
    const char* what;
    GuestAddr first, second;
    const char* drawn;
    uint32_t part;
  };
  const Case cases[] = {
      {"first in the kernel's memory", kLow, 0, "", 0},
      {"first past the end of memory", kGuestRamBytes - 8, 0, "", 0},
      {"second in the kernel's memory", kObject, kLow, "gaBGT_DrawObject", 2},
      {"second past the end of memory", kObject, kGuestRamBytes - 8, "gaBGT_DrawObject", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mem_write32(kList, c.first);
    mem_write32(kList + 4, c.second);
    mem_write32(kList + 8, 0);
    reset_unmapped_count_for_tests();
    EXPECT_EQ(draw_of(1, 0), c.drawn);
    EXPECT_EQ(ctx.v0(), c.part);
    EXPECT_EQ(unmapped_access_count(), 0u);
  }
}

// A list that names one large object again and again ends where the frame's share does: each
// entry takes its reads and clipping check, each draw the object's size and a clipped draw the
// re-draw it queued, so the objects before the cut are drawn and none after it.
TEST_F(DepthOnlyDrawCall, ALargeObjectNamedAgainAndAgainEndsWhereTheShareDoes) {
  constexpr uint32_t kNamed = 10000, kDrawn = 20;
  mem_write32(kDrawRecord + ga_object::kVertexCount, 255);
  mem_write32(kDrawRecord + ga_object::kPolygonCount, 256);
  for (uint32_t k = 0; k < kNamed; ++k) mem_write32(kList + 4 * k, kObject);
  mem_write32(kList + 4 * kNamed, 0);
  const uint64_t draw = kDrawEntryUnits + object_draw_units(kDrawRecord);
  EXPECT_GT(object_draw_units(kDrawRecord), 1000u);
  // The clipped draw re-draws a full queue of polygons across the guard band.
  doubles.stub("gaBGT_DrawObject", [](Ctx*, test::RecordedCall&) {
    mem_write32(object_draw::kRedrawIndexFill, object_draw::kRedrawIndexWork + object_draw::kRedrawIndexBytes);
  });
  mem_write32(object_draw::kRedrawIndexFill, object_draw::kRedrawIndexWork + object_draw::kRedrawIndexBytes);
  const uint64_t redraw = object_redraw_units();
  EXPECT_GT(redraw, 100000u);
  const struct {
    int32_t clip;
    const char* call;
    uint64_t each;
  } cases[] = {{0, "gaBGT_DrawObject_NoClippingCheck2", draw}, {1, "gaBGT_DrawObject", draw + redraw}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    clip_ = static_cast<uint32_t>(c.clip);
    doubles.clear_calls();
    // The next entry's own step given, its draw not.
    work_share_open(kDrawn * c.each + kDrawEntryUnits + object_draw_units(kDrawRecord) / 2);
    call_game_args(&ctx, OneMaxObjectDrawZOnly, kBank, 0);
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(doubles.calls_of(c.call).size(), kDrawn);
    EXPECT_EQ(ctx.v0(), 2u);
  }
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
