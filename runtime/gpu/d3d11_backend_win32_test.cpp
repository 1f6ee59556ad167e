// The Direct3D 11 backend on a real window. What can be checked depends on the machine, so
// the test runner says what to expect in GM3_D3D11_TEST:
//   "device"      an X display (Xvfb): devices exist, Wine's HLSL compiler cannot build the
//                 compute kernels;
//   "null-driver" Wine's null graphics driver: no device can be created.
// Unset (a Windows machine, an unknown set-up), the tests that depend on it are skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/backends.h"
#include "runtime/gpu/d3d11_common.h"
#include "runtime/gpu/gsgpu_source.h"
#include "runtime/gpu/renderer.h"
#include "runtime/graphics/gs.h"
#include "tests/support/host_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

// getenv gives null for an unset variable, and a std::string must not be built from null, so unset
// turns into an empty string, which equals neither "device" nor "null-driver".
std::string expectation() {
  const char* v = std::getenv("GM3_D3D11_TEST");
  return v ? v : "";
}

// Each test gets a temporary working directory, a reset renderer and a main window. The cache
// paths of shader_cache_path are relative, so the change of directory is what keeps one test's
// blobs from being found by another.
class D3d11Backend : public test::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(work_.path());  // the shader cache goes here
    // Settings inherited from the shell are removed before the renderer is reset and the platform
    // starts, so the outcome does not depend on who runs the tests.
    for (const char* v : {"GM3_RENDERER", "GM3_HD_SCALE", "GM3_VSYNC", "GM3_D3DDEBUG"}) test::unset_env_var(v);
    renderer_reset_for_tests();
    platform_init();
    ASSERT_NE(main_window_handle(), nullptr);
    for (const char* v : {"GM3_RENDERER", "GM3_HD_SCALE"}) test::unset_env_var(v);
  }
  void TearDown() override {
    renderer_reset_for_tests();
    for (const char* v : {"GM3_RENDERER", "GM3_HD_SCALE"}) test::unset_env_var(v);
    // The directory has to be left before work_ is destroyed, because Windows does not delete a
    // directory that is a process's current one.
    std::filesystem::current_path(old_cwd_);
    HostFixture::TearDown();
  }
  // The front end's scale, as the renderer choice leaves it.
  void set_frontend_scale(int scale) {
    // Choosing the "null" renderer sets the scale without needing a Direct3D device. The variables
    // are removed again once select_renderer has run. The closing ASSERT_EQ leaves just this
    // helper: a wrong scale fails the test, but the caller goes on running.
    renderer_reset_for_tests();
    test::set_env_var("GM3_RENDERER", "null");
    test::set_env_var("GM3_HD_SCALE", std::to_string(scale));
    select_renderer();
    test::unset_env_var("GM3_RENDERER");
    test::unset_env_var("GM3_HD_SCALE");
    ASSERT_EQ(gpu_render_scale(), scale);
  }
  test::TempDir work_;
  std::filesystem::path old_cwd_;
};

TEST_F(D3d11Backend, WithoutADisplayTheDeviceFailsAndTheSoftwareRendererIsUsed) {
  if (expectation() != "null-driver") GTEST_SKIP() << "not Wine's null graphics driver";
  test::LogCapture log;
  EXPECT_EQ(construct_d3d11_backend(), nullptr);
  // Counted before select_renderer below, which goes through the renderer choice itself and could
  // log the same failure again.
  EXPECT_EQ(log.count("d3d11: D3D11CreateDevice failed (887A0004)"), 1);
  EXPECT_EQ(log.count("graphics adapter"), 0);  // no adapter asked for: no factory, no message

  select_renderer();
  EXPECT_EQ(log.count("renderer: Direct3D 11 is not available, using the software renderer"), 1);
  EXPECT_EQ(log.count("renderer: software (CPU)"), 1);
  EXPECT_EQ(current_gpu_backend(), nullptr);
}

TEST_F(D3d11Backend, DeviceAndSwapChainOnTheWindow) {
  if (expectation() != "device") GTEST_SKIP() << "no Direct3D 11 device expected here";
  test::LogCapture log;
  // The variant without shaders is used because Wine's compiler cannot build the kernels, so the
  // full constructor would fail before the window and swap chain could be looked at.
  std::unique_ptr<GpuBackend> b(construct_d3d11_backend_without_shaders_for_tests());
  ASSERT_NE(b, nullptr) << log.text();
  EXPECT_STREQ(b->name(), "Direct3D 11 (GPU)");
  EXPECT_EQ(log.count("d3d11: using "), 1);
  EXPECT_EQ(log.count("d3d11: ready"), 1);
  EXPECT_EQ(log.count("internal resolution"), 0);  // 1x
  // No frame has been timed yet. DynamicResolution::on_frame takes a time as a sample when it is
  // above zero, so a reading of -1 stays out of its percentiles.
  EXPECT_DOUBLE_EQ(b->gpu_ms(), -1.0);
  EXPECT_TRUE(b->set_fullscreen(false, 0, 0, 0, 0));  // leaving when not in it succeeds
  b->on_activate(false);                              // not in exclusive mode: nothing to do
  b->on_activate(true);
}

TEST_F(D3d11Backend, AWindowWithoutClientAreaGetsABackBufferAllTheSame) {
  if (expectation() != "device") GTEST_SKIP() << "no Direct3D 11 device expected here";
  HWND hwnd = static_cast<HWND>(main_window_handle());
  // One pixel is the outer size; the window's frame uses it up, which leaves the client area
  // empty. A window manager may enforce a larger minimum, hence the check and the skip below.
  SetWindowPos(hwnd, nullptr, 0, 0, 1, 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT rc{};
  GetClientRect(hwnd, &rc);
  if (rc.right - rc.left > 0 && rc.bottom - rc.top > 0) GTEST_SKIP() << "the window keeps a client area";
  test::LogCapture log;
  std::unique_ptr<GpuBackend> b(construct_d3d11_backend_without_shaders_for_tests());
  ASSERT_NE(b, nullptr) << log.text();
  // Growing the window again: the next presentation step resizes the buffers.
  SetWindowPos(hwnd, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The size of the new buffers is not checked. The test asks that two frames run through after
  // the growth and that no failed swap chain was logged since before construction.
  b->end_frame();
  b->end_frame();
  EXPECT_EQ(log.count("d3d11: CreateSwapChain failed"), 0);
}

TEST_F(D3d11Backend, GsMemoryRoundTripsAtOneAndThreeTimes) {
  if (expectation() != "device") GTEST_SKIP() << "no Direct3D 11 device expected here";
  std::vector<uint32_t> words(kGsMemoryWords);
  // The multiplier is odd, so modulo 2^32 different indices give different words, and the XOR
  // keeps them different. A word that lands in the wrong place therefore shows up. Word 0 is
  // 5A5A0000 and word 1 is C46D79B1.
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(i * 2654435761u) ^ 0x5A5A0000u;
  for (int scale : {1, 3}) {
    SCOPED_TRACE(scale);
    // The front end's scale has to be in place before the backend is constructed, since the memory
    // size logged at creation follows from it.
    set_frontend_scale(scale);
    test::LogCapture log;
    std::unique_ptr<GpuBackend> b(construct_d3d11_backend_without_shaders_for_tests());
    ASSERT_NE(b, nullptr) << log.text();
    if (scale == 3) {
      // Memory grows with the square of the scale: 4 MB x 9 is 36 MB. The picture grows with each
      // side: 512 x 448 becomes 1536 x 1344.
      EXPECT_EQ(log.count("d3d11: internal resolution 3x (1536 x 1344 picture, 36 MB GS memory)"), 1);
    }
    std::vector<uint32_t> back;
    ASSERT_TRUE(b->read_vram(back));
    ASSERT_EQ(back.size(), words.size());
    EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](uint32_t w) { return w == 0; }));  // cleared at creation
    b->write_vram(words.data());
    ASSERT_TRUE(b->read_vram(back));
    // At 3x there are nine sub-samples for each word, yet the read still returns one word per
    // native word, and it has to be the one written.
    EXPECT_TRUE(back == words);
  }
}

TEST_F(D3d11Backend, AnAdapterThatMatchesNothingFallsBackToTheDefault) {
  if (expectation() != "device") GTEST_SKIP() << "no Direct3D 11 device expected here";
  std::vector<std::string> names = {"No such adapter"};
  const std::vector<std::string> adapters = list_graphics_adapters();
  if (!adapters.empty()) {
    std::string upper = adapters[0];
    // toupper and tolower are undefined for negative values other than EOF, so a plain char with
    // its high bit set has to go through unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string lower = adapters[0];
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(upper != adapters[0] ? upper : lower);  // the same name in another case
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Set before construction, where the adapter is chosen. Both kinds of name must give a working
    // backend and one message, which makes the match case-sensitive.
    live_settings().adapter = name;
    test::LogCapture log;
    std::unique_ptr<GpuBackend> b(construct_d3d11_backend_without_shaders_for_tests());
    EXPECT_NE(b, nullptr) << log.text();
    EXPECT_EQ(log.count("d3d11: graphics adapter \"" + name + "\" not available, using the default"), 1);
  }
  if (!adapters.empty()) {
    live_settings().adapter = adapters[0];
    test::LogCapture log;
    std::unique_ptr<GpuBackend> b(construct_d3d11_backend_without_shaders_for_tests());
    EXPECT_NE(b, nullptr) << log.text();
    EXPECT_EQ(log.count("not available"), 0);
  }
  // The settings object outlives this test's backends, so the name is emptied again for whatever
  // runs next.
  live_settings().adapter.clear();
}

TEST_F(D3d11Backend, WinesCompilerCannotBuildTheKernelsSoTheRendererFallsBack) {
  if (expectation() != "device") GTEST_SKIP() << "no Direct3D 11 device expected here";
  test::LogCapture log;
  // Scale 2 makes the choice go through two attempts, 2x and then 1x, which is why the preparing
  // message is expected twice. A failed compile writes nothing to the cache, so the second attempt
  // cannot pick up a blob from the first.
  test::set_env_var("GM3_HD_SCALE", "2");
  select_renderer();
  EXPECT_EQ(log.count("d3d11: preparing shaders (the first start can take a minute)..."), 2) << log.text();
  EXPECT_GE(log.count("d3d11: shader cs_"), 1) << log.text();
  EXPECT_EQ(log.count("renderer: Direct3D 11 at 2x internal resolution failed, retrying at 1x"), 1);
  EXPECT_EQ(log.count("renderer: Direct3D 11 is not available, using the software renderer"), 1);
  EXPECT_EQ(log.count("renderer: software (CPU)"), 1);
  EXPECT_EQ(log.count("d3d11: ready"), 0);
  EXPECT_EQ(current_gpu_backend(), nullptr);
  // The window's title is given back after the progress display.
  char title[256] = {};
  GetWindowTextA(static_cast<HWND>(main_window_handle()), title, sizeof title);
  EXPECT_EQ(std::string(title).find("Preparing graphics shaders"), std::string::npos) << title;
}

TEST_F(D3d11Backend, AGarbageCacheFileIsRefusedByTheDevice) {
  if (expectation() != "device") GTEST_SKIP() << "no Direct3D 11 device expected here";
  // The key is built from the same source, core, entry and target as the backend's own, so
  // read_shader_cache finds each file. It accepts a file that is not empty and reads in full,
  // which leaves the refusal to the device. cs_raster comes first in the build order and is the
  // one reported.
  for (const char* entry : d3d11::kComputeEntries)
    work_.write(d3d11::shader_cache_path(d3d11::shader_cache_key(d3d11::compute_program_source(),
                                                                 gsgpu_shared_source(), entry, "cs_5_0")),
                "this is no shader blob");
  test::LogCapture log;
  EXPECT_EQ(construct_d3d11_backend(), nullptr);
  EXPECT_EQ(log.count("d3d11: CreateComputeShader cs_raster failed ("), 1) << log.text();
  EXPECT_EQ(log.count("d3d11: compiled"), 0);  // every blob came from the cache
}

}  // namespace
}  // namespace gm3
