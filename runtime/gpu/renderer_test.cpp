// The renderer choice from the environment, and the neutral slots of the backends.
#include "runtime/gpu/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gpu/backends.h"
#include "runtime/graphics/display.h"
#include "tests/support/host_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3 {
namespace {

// Checks that select_renderer maps each combination of switches to the right mode, scale, filter
// and log lines, and that backends answer neutrally where they do nothing. The RendererChoice
// fixture sets environment variables, runs the choice and returns the captured log, while the
// query functions supply the resulting state. Environment, renderer state and FakeD3d11's counters
// are global to the process, so the fixture clears them around each test.
const char* const kSwitches[] = {"GM3_RENDERER", "GM3_HD_SCALE", "GM3_TEXFILTER", "GM3_VSYNC"};

// A Direct3D 11 stand-in that remembers what was asked of it.
struct FakeD3d11 : GpuBackend {
  // Static because make is passed as a plain function pointer and the instances belong to the
  // renderer; the counts also have to outlive a backend that a reset deletes.
  static inline int constructed = 0;
  static inline int failures = 0;  // constructions that fail before one succeeds
  static inline std::vector<bool> vsync_calls;
  const char* name() const override { return "fake d3d11"; }
  void execute(const GpuFrame&) override {}
  void present(const DisplayDesc&, std::vector<uint32_t>*) override {}
  void set_vsync(bool on) override { vsync_calls.push_back(on); }
  static GpuBackend* make() {
    ++constructed;
    // Counts down to success: with failures at 1 the first call returns null and the second
    // returns an object. A failed call still adds to constructed.
    if (failures > 0) {
      --failures;
      return nullptr;
    }
    return new FakeD3d11;
  }
};

class RendererChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kSwitches) test::unset_env_var(v);
    renderer_reset_for_tests();
    FakeD3d11::constructed = 0;
    FakeD3d11::failures = 0;
    FakeD3d11::vsync_calls.clear();
  }
  void TearDown() override {
    for (const char* v : kSwitches) test::unset_env_var(v);
    // renderer_reset_for_tests does not touch the constructor, so without this line the fake would
    // stay installed for later tests.
    set_d3d11_constructor_for_tests(nullptr);
    renderer_reset_for_tests();
  }
  // Runs the choice with the given switches (null: unset); returns the log.
  std::string choose(const char* renderer, const char* scale = nullptr, const char* filter = nullptr) {
    // Deletes the backend of the previous choice, since select_renderer overwrites the pointer
    // without deleting it.
    renderer_reset_for_tests();
    // GM3_VSYNC is left out on purpose of the helper's arguments: a test that sets it before
    // calling choose keeps it for that choice.
    for (const char* v : {"GM3_RENDERER", "GM3_HD_SCALE", "GM3_TEXFILTER"}) test::unset_env_var(v);
    if (renderer) test::set_env_var("GM3_RENDERER", renderer);
    if (scale) test::set_env_var("GM3_HD_SCALE", scale);
    if (filter) test::set_env_var("GM3_TEXFILTER", filter);
    test::LogCapture log;
    select_renderer();
    return log.text();
  }
};

TEST_F(RendererChoice, NamesModesAndLogLines) {
  struct Case {
    const char* renderer;  // null: unset
    const char* requested_line;
    const char* last_line;
    bool active, compare;
  };
  // Names match exactly and with case, so "D3D11" and "nul" end in software without any attempt at
  // Direct3D 11. The requested lines may be prefixes, because they are searched for inside the
  // whole log.
  const Case cases[] = {
      {nullptr, "renderer requested: d3d11 (default)", "renderer: software (CPU)", false, false},
#if !defined(_WIN32)  // Windows keeps no variable with an empty value
      {"", "renderer requested: d3d11 (set by --renderer / GM3_RENDERER)", "renderer: software (CPU)", false, false},
#endif
      {"D3D11", "renderer requested: D3D11 (set by --renderer / GM3_RENDERER)", "renderer: software (CPU)", false, false},
      {"nul", "renderer requested: nul (set by", "renderer: software (CPU)", false, false},
      {"software", "renderer requested: software (set by", "renderer: software (CPU)", false, false},
      {"null", "renderer requested: null (set by", "renderer: null (no drawing)", true, false},
      {"gpu-emu", "renderer requested: gpu-emu (set by", "renderer: gpu-emu (CPU reference executor", true, false},
      {"compare", "renderer requested: compare (set by", "renderer: gpu-emu (CPU reference executor", true, true},
  };
  for (const Case& c : cases) {
    const std::string log = choose(c.renderer);
    const std::string label = c.renderer ? c.renderer : "(unset)";
    EXPECT_NE(log.find(c.requested_line), std::string::npos) << label << "\n" << log;
    EXPECT_NE(log.find(c.last_line), std::string::npos) << label << "\n" << log;
    EXPECT_EQ(gpu_backend_active(), c.active) << label;
    EXPECT_EQ(current_gpu_backend() != nullptr, c.active) << label;
    EXPECT_EQ(gpu_compare_mode(), c.compare) << label;
    EXPECT_FALSE(d3d11_backend_active()) << label;
    // Only the d3d11 name tries Direct3D 11 (absent here).
    const bool d3d11 = !c.renderer || std::string(c.renderer).empty();
    // Comparing two booleans checks both directions: the message must appear for the unset and
    // empty names and must be missing for the others.
    EXPECT_EQ(log.find("Direct3D 11 is not available") != std::string::npos, d3d11) << label << "\n" << log;
  }
}

TEST_F(RendererChoice, ScaleAndFilterSwitches) {
  struct Case {
    const char* scale;
    const char* filter;
    int want_scale;
    bool want_filter;
  };
  // "0", "-3" and "x" all end at scale 1 and "9" at 4, while the filter needs exactly 1, so "2"
  // and "x" leave it off.
  const Case cases[] = {{nullptr, nullptr, 1, false}, {"0", "2", 1, false}, {"1", "1", 1, true},
                        {"-3", "0", 1, false},        {"2", nullptr, 2, false}, {"3", "1", 3, true},
                        {"9", nullptr, 4, false},     {"x", "x", 1, false}};
  for (const Case& c : cases) {
    const std::string log = choose("gpu-emu", c.scale, c.filter);
    const std::string label = std::string(c.scale ? c.scale : "-") + "/" + (c.filter ? c.filter : "-");
    EXPECT_EQ(gpu_render_scale(), c.want_scale) << label;
    EXPECT_EQ(gpu_texture_filtering(), c.want_filter) << label;
    const std::string line = "renderer: internal resolution " + std::to_string(c.want_scale) + "x";
    // Scale 1 is the silent case: the resolution line is expected only above it.
    EXPECT_EQ(log.find(line) != std::string::npos, c.want_scale > 1) << label << "\n" << log;
  }
  // The settings' switch: only 1 turns it on.
  for (int v : {0, 1, 2, -1}) {
    set_texture_filtering(v);
    EXPECT_EQ(gpu_texture_filtering(), v == 1) << v;
  }
}

TEST_F(RendererChoice, Direct3D11SuccessPreparesForEveryFactor) {
  set_d3d11_constructor_for_tests(FakeD3d11::make);
  // The requested 2 is replaced by 4 once the backend exists, because the backend may pick any
  // factor up to 4 per frame.
  const std::string log = choose(nullptr, "2");
  EXPECT_EQ(FakeD3d11::constructed, 1);
  EXPECT_TRUE(d3d11_backend_active());
  EXPECT_TRUE(gpu_backend_active());
  EXPECT_EQ(gpu_render_scale(), 4);
  EXPECT_NE(log.find("renderer: fake d3d11"), std::string::npos) << log;
  EXPECT_TRUE(FakeD3d11::vsync_calls.empty());

  test::set_env_var("GM3_VSYNC", "0");  // present, whatever its value
  choose("d3d11");
  EXPECT_EQ(FakeD3d11::vsync_calls, std::vector<bool>{true});
}

TEST_F(RendererChoice, Direct3D11FailureRetriesOnceAt1x) {
  set_d3d11_constructor_for_tests(FakeD3d11::make);
  struct Case {
    const char* scale;
    int failures;
    int constructed;
    bool retry_line, active;
    int scale_after;
  };
  // Scale 3 with two failures uses both attempts and ends in software; with one failure the retry
  // succeeds and the scale stays 1. Scale 1 or unset gets a single attempt, so of five planned
  // failures four are left over.
  const Case cases[] = {{"3", 2, 2, true, false, 1}, {"3", 1, 2, true, true, 1}, {"1", 1, 1, false, false, 1},
                        {nullptr, 5, 1, false, false, 1}};
  for (const Case& c : cases) {
    // Set anew for each case, since leftover failures or counts would spoil the next one.
    FakeD3d11::constructed = 0;
    FakeD3d11::failures = c.failures;
    const std::string log = choose("d3d11", c.scale);
    const std::string label = std::string(c.scale ? c.scale : "-") + " failing " + std::to_string(c.failures);
    EXPECT_EQ(FakeD3d11::constructed, c.constructed) << label;
    EXPECT_EQ(log.find("renderer: Direct3D 11 at 3x internal resolution failed, retrying at 1x") != std::string::npos,
              c.retry_line)
        << label << "\n" << log;
    EXPECT_EQ(d3d11_backend_active(), c.active) << label;
    EXPECT_EQ(gpu_render_scale(), c.scale_after) << label;
    EXPECT_EQ(log.find("renderer: Direct3D 11 is not available, using the software renderer") != std::string::npos,
              !c.active)
        << label << "\n" << log;
    EXPECT_EQ(log.find("renderer: software (CPU)") != std::string::npos, !c.active) << label;
  }
}

TEST_F(RendererChoice, TheNullBackendDiscardsAndAnswersNeutrally) {
  choose("null", "3");
  GpuBackend* b = current_gpu_backend();
  ASSERT_NE(b, nullptr);
  // A frame with work is discarded; a requested picture is black at the unscaled size.
  const uint32_t px[4] = {1, 2, 3, 4};
  // Four pixels in rows of two make a 2 x 2 upload, enough to put a command into the frame being
  // collected.
  gpu_queue_upload(kPsmCt32, 0, 1, 0, 0, 2, 4, px);
  DisplayDesc d{};
  d.fbw = 1;
  d.width = 5;
  d.height = 3;
  // Starts with the wrong size and content, to show that present replaces both: 5 x 3 gives 15
  // black pixels even though the scale is 3.
  std::vector<uint32_t> pic(7, 123);
  gpu_present_frame(d, &pic);
  EXPECT_EQ(pic, std::vector<uint32_t>(15, 0xFF000000u));
  // Presenting also starts the next frame, so the queued upload must be gone from the list.
  EXPECT_TRUE(gpu_current_frame().commands.empty());
  gpu_present_frame(d, nullptr);

  std::vector<uint32_t> words(3, 9);
  EXPECT_FALSE(b->read_vram(words));
  EXPECT_FALSE(b->set_fullscreen(true, 1920, 1080, 60, 1));
  // Leaving fullscreen succeeds where entering it fails, because a backend without a window is
  // already out of it.
  EXPECT_TRUE(b->set_fullscreen(false, 0, 0, 0, 0));
  EXPECT_EQ(b->gpu_ms(), -1.0);
  // These calls have no result to check; the test only needs them to return without effect on a
  // backend that does not override them.
  b->configure(true, 1, 2);
  b->set_sharpening(3);
  b->set_render_scale(2);
  b->on_activate(false);
  b->end_frame();
  b->write_vram(std::vector<uint32_t>(kGsMemoryWords, 5).data());
}

TEST_F(RendererChoice, TheBaseConfigurePassesVsyncOn) {
  FakeD3d11 fake;
  // FakeD3d11 overrides set_vsync but not configure, so the base version runs and its first
  // argument must arrive in vsync_calls both as true and as false.
  fake.configure(true, 2, 1);
  fake.configure(false, 0, 0);
  EXPECT_EQ(FakeD3d11::vsync_calls, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace gm3
