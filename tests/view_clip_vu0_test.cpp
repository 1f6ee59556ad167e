// The side-plane stand-in against the planes themselves: spheres inside, across and beyond each
// of the four side planes of a view block made as the game makes one, judged by the game's
// clipping check.
#include <gtest/gtest.h>

#include <cmath>

#include "game/file_loading/objects.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrappers.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/view_clip_vu0.h"

namespace gm3::test {
namespace {

constexpr uint32_t kObject = 0x00200000, kMatrix = 0x00200100, kView = 0x00200200;

void put_vec(uint32_t a, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  for (int k = 0; k < 4; ++k) mem_write_f32(a + 4 * k, v[k]);
}

class ViewClipVu0Test : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx.clear();
    view_clip_vu0::install();
    mem_write32(kObject + game::ga_object::kMatrix, kMatrix);
    mem_write32(game::object_draw::kViewBlock, kView);
    put_vec(kMatrix, 1, 0, 0, 0);
    put_vec(kMatrix + 16, 0, 1, 0, 0);
    put_vec(kMatrix + 32, 0, 0, 1, 0);
    put_vec(kMatrix + 48, 0, 0, 0, 1);
    // A 640x448 screen, centre (320, 224), unit scales, projection distance 500: the sides at
    // t = 320, 320, 224, 224; secant sqrt(d*d + t*t) / d, slope -t/d, t/d, -t/d, t/d.
    const float d = 500.0f, t[4] = {320, 320, 224, 224};
    mem_write_f32(kView + 40, 10.0f);
    mem_write_f32(kView + 44, 5000.0f);
    for (int k = 0; k < 4; ++k) {
      mem_write_f32(kView + 48 + 4 * k, std::sqrt(d * d + t[k] * t[k]) / d);
      mem_write_f32(kView + 64 + 4 * k, (k % 2 == 0 ? -t[k] : t[k]) / d);
    }
  }
  int32_t judge(float x, float y, float z, float r) {
    put_vec(kObject + game::ga_object::kCentre, x, y, z, 1);
    put_vec(kObject + game::ga_object::kRadius, r, 0, 0, 0);
    ctx.set_a0(kObject);
    game::gaObjectClippingCheckBody(&ctx);
    return ctx.v0_s32();
  }
  Ctx ctx;
};

TEST_F(ViewClipVu0Test, SpheresAgainstTheFourSidePlanes) {
  // At depth 1000 the right plane lies at x = 640, the top one at y = 448; the perpendicular
  // distance is the offset / secant (1.188 and 1.098).
  const struct {
    float x, y, z, r;
    int32_t want;
    const char* what;
  } cases[] = {
      {0, 0, 1000, 50, 0, "in the middle"},
      {600, 0, 1000, 50, 1, "across the right plane"},
      {-600, 0, 1000, 50, 1, "across the left plane"},
      {0, 420, 1000, 50, 1, "across the top plane"},
      {0, -420, 1000, 50, 1, "across the bottom plane"},
      {800, 0, 1000, 50, -1, "beyond the right plane"},
      {-800, 0, 1000, 50, -1, "beyond the left plane"},
      {0, 600, 1000, 50, -1, "beyond the top plane"},
      {0, -600, 1000, 50, -1, "beyond the bottom plane"},
      {700, 0, 1000, 100, 1, "centre outside, sphere reaching in"},
      {580, 400, 1000, 10, 0, "near a corner, inside"},
  };
  for (const auto& c : cases) EXPECT_EQ(judge(c.x, c.y, c.z, c.r), c.want) << c.what;
}

}  // namespace
}  // namespace gm3::test
