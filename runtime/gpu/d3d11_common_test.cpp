// The Direct3D 11 renderer's platform-neutral decisions: the shader cache and parallel build,
// the progress display, dispatch shapes, buffer growth, the picture's viewport and sampling,
// display modes, the scale changes and the dynamic-resolution controller.
#include "runtime/gpu/d3d11_common.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "runtime/gpu/gsgpu_source.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace gm3::d3d11 {
namespace {

// ---- Shader cache -------------------------------------------------------------------------

TEST(D3d11ShaderCache, KeysTellEveryHashedInputApart) {
  const std::string_view src = "source", core = "core";
  // Each EXPECT_NE below changes exactly one of the four inputs against this base, and "sourcf"
  // differs from "source" in its last letter alone, so a key that skipped an input or its final
  // byte would fail.
  const uint64_t base = shader_cache_key(src, core, "cs_raster", "cs_5_0");
  EXPECT_EQ(base, shader_cache_key(src, core, "cs_raster", "cs_5_0"));
  EXPECT_NE(base, shader_cache_key(src, core, "cs_xfer", "cs_5_0"));
  EXPECT_NE(base, shader_cache_key(src, core, "cs_raster", "vs_5_0"));
  EXPECT_NE(base, shader_cache_key("sourcf", core, "cs_raster", "cs_5_0"));
  // The presentation shaders do not include the core, yet their keys follow it.
  const std::string_view present = present_program_source();
  EXPECT_NE(shader_cache_key(present, gsgpu_shared_source(), "vs_present", "vs_5_0"),
            shader_cache_key(present, "", "vs_present", "vs_5_0"));
  // Not the usual FNV-1a start: the empty input hashes only "dynO1" from 0x14650FB0739D0383.
  uint64_t h = 0x14650FB0739D0383ull;
  // The cast stops a signed char above 127 from spreading its sign into the upper hash bits. Four
  // empty inputs add nothing to h, so a separator or length mixed in for them would break the
  // equality below.
  for (char c : std::string("dynO1")) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  EXPECT_EQ(shader_cache_key("", "", "", ""), h);
}

TEST(D3d11ShaderCache, FileNamesAreSixteenLowerCaseDigits) {
  // Small keys are padded with leading zeros to 16 digits, so two keys can't share a name through
  // a missing digit.
  EXPECT_EQ(shader_cache_path(0xABCull), "gm3_shader_cache/0000000000000abc.bin");
  EXPECT_EQ(shader_cache_path(0xFEDCBA9876543210ull), "gm3_shader_cache/fedcba9876543210.bin");
}

// Runs a test inside a temporary working directory.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old directory must be read before the change below. The cache path is relative, so after
    // the change each test starts with no cache folder of its own.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  // Runs before the member dir_ is destroyed, so the process has already left the directory by
  // then; Windows does not delete a directory that is some process's current one.
  void TearDown() override { std::filesystem::current_path(old_); }
  test::TempDir dir_;
  std::filesystem::path old_;
};

// A compiler double: counts its calls; entries named "bad*" fail with an error text.
struct FakeCompiler {
  // Guards calls and threads, which the parallel builds change from several threads at once. The
  // tests read both without the lock, after the build has returned.
  std::mutex mutex;
  int calls = 0;
  std::set<std::thread::id> threads;
  // Text handed back in *errors by a compilation that succeeds; empty means no warning.
  std::string warning;
  // Static because the context stores a plain function pointer; the object travels through `user`,
  // which must therefore point at a live FakeCompiler for as long as a build runs.
  static bool compile(void* user, std::string_view source, const char* entry, const char* target,
                      std::vector<uint8_t>* code, std::string* errors) {
    auto* self = static_cast<FakeCompiler*>(user);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      ++self->calls;
      self->threads.insert(std::this_thread::get_id());
    }
    // Sleeps outside the lock, so that compilations started together overlap instead of queuing
    // behind one another.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // substr cuts at the end of a shorter name, so an entry of one or two letters doesn't throw.
    if (std::string_view(entry).substr(0, 3) == "bad") {
      *errors = "gsgpu.hlsl(1,1): error X3000: syntax error";
      return false;
    }
    *errors = self->warning;
    // The blob spells out what the compiler received, for example "text|cs_raster|cs_5_0", so a
    // test can tell a mixed-up source, entry or target. The core text is not in it, because it is
    // only an input of the key.
    const std::string text = std::string(source) + "|" + entry + "|" + target;
    code->assign(text.begin(), text.end());
    return true;
  }
};

using D3d11ShaderBuild = InTempDir;

TEST_F(D3d11ShaderBuild, CompilesOnceAndThenReadsTheCache) {
  FakeCompiler fake;
  // A non-empty text together with a true result: success has to be judged by the return value and
  // not by whether *errors is empty.
  fake.warning = "warning X3557: loop only executes once";
  const ShaderCompileContext ctx{"text", "core", &FakeCompiler::compile, &fake};
  std::vector<uint8_t> blob;
  test::LogCapture log;
  ASSERT_TRUE(load_or_compile_shader(ctx, "cs_raster", "cs_5_0", blob));
  EXPECT_EQ(std::string(blob.begin(), blob.end()), "text|cs_raster|cs_5_0");
  EXPECT_EQ(log.count("d3d11: compiled cs_raster in "), 1);
  EXPECT_EQ(log.count("X3557"), 0);  // warnings are not shown
  // The test works out the path from the same four strings as the loader, so this also pins which
  // inputs the loader feeds to the key.
  const std::string path = shader_cache_path(shader_cache_key("text", "core", "cs_raster", "cs_5_0"));
  EXPECT_EQ(test::read_file(path), "text|cs_raster|cs_5_0");  // the raw blob, nothing more

  // A fresh vector, so the comparison below can't pass merely because the first blob was left in
  // place.
  std::vector<uint8_t> again;
  ASSERT_TRUE(load_or_compile_shader(ctx, "cs_raster", "cs_5_0", again));
  EXPECT_EQ(again, blob);
  // Still one call after two loads: the second result can only have come from the file.
  EXPECT_EQ(fake.calls, 1);
  EXPECT_EQ(log.count("d3d11: compiled"), 1);
}

TEST_F(D3d11ShaderBuild, AnEmptyOrMissingCacheFileIsCompiledAnew) {
  FakeCompiler fake;
  const ShaderCompileContext ctx{"text", "core", &FakeCompiler::compile, &fake};
  const std::string path = shader_cache_path(shader_cache_key("text", "core", "cs_xfer", "cs_5_0"));
  // An output stream creates a file but no folders, so the folder has to exist before the empty
  // file is made.
  std::filesystem::create_directories("gm3_shader_cache");
  std::ofstream(path, std::ios::binary).close();  // length 0
  std::vector<uint8_t> blob;
  ASSERT_TRUE(load_or_compile_shader(ctx, "cs_xfer", "cs_5_0", blob));
  EXPECT_EQ(fake.calls, 1);
  // The file has been replaced by the 19 bytes of "text|cs_xfer|cs_5_0"; were it still empty, the
  // next start would compile again.
  EXPECT_EQ(std::filesystem::file_size(path), blob.size());

  // Deleting the folder makes the next build compile and create it again.
  std::filesystem::remove_all("gm3_shader_cache");
  ASSERT_TRUE(load_or_compile_shader(ctx, "cs_xfer", "cs_5_0", blob));
  EXPECT_EQ(fake.calls, 2);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(D3d11ShaderBuild, ACompleteCacheFileIsTrustedAsItIs) {
  FakeCompiler fake;
  const ShaderCompileContext ctx{"text", "core", &FakeCompiler::compile, &fake};
  const std::string path = shader_cache_path(shader_cache_key("text", "core", "cs_copy_read", "cs_5_0"));
  // Seven bytes that the fake compiler could never produce. Getting them back with no call made
  // shows that any content but an empty one is used unchanged, without a header or checksum.
  dir_.write(path, "garbage");
  std::vector<uint8_t> blob;
  ASSERT_TRUE(load_or_compile_shader(ctx, "cs_copy_read", "cs_5_0", blob));
  EXPECT_EQ(std::string(blob.begin(), blob.end()), "garbage");
  EXPECT_EQ(fake.calls, 0);
}

TEST_F(D3d11ShaderBuild, AFailedCompilationLogsTheCompilersTextAndWritesNothing) {
  FakeCompiler fake;
  const ShaderCompileContext ctx{"text", "core", &FakeCompiler::compile, &fake};
  std::vector<uint8_t> blob;
  test::LogCapture log;
  EXPECT_FALSE(load_or_compile_shader(ctx, "bad_kernel", "cs_5_0", blob));
  EXPECT_EQ(log.count("d3d11: shader bad_kernel failed:"), 1);
  std::string text = log.text();
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());  // the log's lines end in CR LF on Windows
  // The header line must be followed directly by the compiler's own text on the next line, not
  // just appear somewhere in the same log.
  EXPECT_NE(text.find("d3d11: shader bad_kernel failed:\ngsgpu.hlsl(1,1): error X3000: syntax error"), std::string::npos);
  // A file left by a failed compilation would be picked up as a finished shader on the next start.
  EXPECT_FALSE(std::filesystem::exists(shader_cache_path(shader_cache_key("text", "core", "bad_kernel", "cs_5_0"))));
}

TEST_F(D3d11ShaderBuild, AnUnwritableCacheStillGivesTheShader) {
  FakeCompiler fake;
  const ShaderCompileContext ctx{"text", "core", &FakeCompiler::compile, &fake};
  // With a plain file of that name in the way, neither the folder nor a file inside it can be
  // created, so storing the blob has to fail.
  dir_.write("gm3_shader_cache", "a file where the folder should be");
  std::vector<uint8_t> blob;
  ASSERT_TRUE(load_or_compile_shader(ctx, "cs_display", "cs_5_0", blob));
  EXPECT_FALSE(blob.empty());
  // Nothing could be stored the first time, so this call has no cache to read and takes the
  // compiler again.
  ASSERT_TRUE(load_or_compile_shader(ctx, "cs_display", "cs_5_0", blob));
  EXPECT_EQ(fake.calls, 2);  // compiled again next time
}

TEST_F(D3d11ShaderBuild, SixThreadsBuildTheKernelsWhileTheCallerWaits) {
  FakeCompiler fake;
  const ShaderCompileContext ctx{"text", "core", &FakeCompiler::compile, &fake};
  // blobs and results are parallel to kComputeEntries: slot i belongs to entry i, whichever thread
  // finishes first.
  std::vector<uint8_t> blobs[kComputeKernels];
  bool results[kComputeKernels];
  int waits = 0, seen_done = -1;
  // The callback is called once and has to do the waiting itself, by watching `done` until it
  // reaches `total`. It changes plain ints of this function, which needs no lock because the
  // calling thread runs it.
  const bool ok = build_shaders_in_parallel(ctx, kComputeEntries, kComputeKernels, "cs_5_0", blobs, results,
                                            [&](const std::atomic<int>& done, int total) {
                                              ++waits;
                                              EXPECT_EQ(total, kComputeKernels);
                                              while (done.load() < total) std::this_thread::yield();
                                              seen_done = done.load();
                                            });
  ASSERT_TRUE(ok);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(seen_done, kComputeKernels);
  for (int i = 0; i < kComputeKernels; ++i) {
    EXPECT_TRUE(results[i]) << kComputeEntries[i];
    // Each blob names its own entry, so results stored in the order of completion instead of by
    // index would show up here.
    EXPECT_EQ(std::string(blobs[i].begin(), blobs[i].end()), std::string("text|") + kComputeEntries[i] + "|cs_5_0");
  }
  // The calling thread compiles nothing itself, which leaves it free for the wait callback.
  EXPECT_EQ(fake.threads.count(std::this_thread::get_id()), 0u);
  EXPECT_EQ(fake.threads.size(), 6u);  // each kernel on a thread of its own
}

TEST_F(D3d11ShaderBuild, OneFailingKernelIsReportedAfterAllThreadsEnded) {
  FakeCompiler fake;
  const ShaderCompileContext ctx{"text", "core", &FakeCompiler::compile, &fake};
  // The failure sits in the middle, so the entries before and after it both have to survive it.
  const char* entries[3] = {"cs_raster", "bad_xfer", "cs_copy_read"};
  std::vector<uint8_t> blobs[3];
  bool results[3];
  // The return value only says that every thread could be started and ran. It is true here
  // although bad_xfer fails, so a caller must also look at results[i] before using blobs[i].
  ASSERT_TRUE(build_shaders_in_parallel(ctx, entries, 3, "cs_5_0", blobs, results,
                                        [](const std::atomic<int>& done, int total) {
                                          while (done.load() < total) std::this_thread::yield();
                                        }));
  EXPECT_TRUE(results[0]);
  EXPECT_FALSE(results[1]);
  EXPECT_TRUE(results[2]);
}

TEST_F(D3d11ShaderBuild, AThreadThatCannotStartFailsTheBuild) {
  FakeCompiler fake;
  const ShaderCompileContext ctx{"text", "core", &FakeCompiler::compile, &fake};
  std::vector<uint8_t> blobs[kComputeKernels];
  bool results[kComputeKernels];
  bool waited = false;
  test::LogCapture log;
  // Three threads may start, so the failure hits the fourth entry, index 3, which the log line
  // below names as cs_copy_write.
  set_shader_thread_limit_for_tests(3);
  const bool ok = build_shaders_in_parallel(ctx, kComputeEntries, kComputeKernels, "cs_5_0", blobs, results,
                                            [&](const std::atomic<int>&, int) { waited = true; });
  // Put back before the first expectation: the limit outlives this call and would otherwise cut
  // short the builds of later tests in the same process.
  set_shader_thread_limit_for_tests(-1);
  EXPECT_FALSE(ok);
  // When a thread is missing, `done` could never reach the total, so calling the wait function
  // would hang a callback that loops until it does.
  EXPECT_FALSE(waited);
  EXPECT_EQ(log.count("d3d11: the compile thread of cs_copy_write could not be started"), 1);
  EXPECT_EQ(fake.calls, 3);  // the started ones ran to their end before the build returned
  // The array starts uninitialised, so the build has to write false even for a kernel whose thread
  // never ran.
  EXPECT_FALSE(results[3]);
}

// ---- The shader texts, judged by an HLSL front end ----------------------------------------

#if !defined(_WIN32)
int glslang(const std::string& args, const std::string& log) {
  // -D reads the input as HLSL and -V writes SPIR-V; -I lets the shader texts include the shared
  // core from the source tree. Both output streams go to the log, which the failing expectation
  // prints.
  const std::string cmd = std::string(GM3_GLSLANG) + " -D -V -DGM3_DYNAMIC_RES=1 -I\"" + GM3_SOURCE_DIR +
                          "/runtime/gpu\" " + args + " > \"" + log + "\" 2>&1";
  // A result of 0 means the front end accepted the text; a program that can't be started gives a
  // non-zero result as well, so a missing tool does not pass for success.
  return std::system(cmd.c_str());
}

TEST(D3d11ShaderTexts, EveryKernelAndThePresentationPassCompile) {
  test::TempDir dir;
  const std::string gpu = std::string(GM3_SOURCE_DIR) + "/runtime/gpu/";
  for (const char* entry : kComputeEntries) {
    // One log for each kernel, so a failure prints the messages of that kernel; the output k.spv
    // is simply overwritten each time.
    const std::string log = (dir.path() / (std::string(entry) + ".log")).string();
    EXPECT_EQ(glslang("-S comp -e " + std::string(entry) + " \"" + gpu + "gsgpu_compute.hlsl\" -o \"" +
                          (dir.path() / "k.spv").string() + "\"",
                      log),
              0)
        << entry << ": " << test::read_file(log);
  }
  const std::string log = (dir.path() / "present.log").string();
  EXPECT_EQ(glslang("-S vert -e vs_present \"" + gpu + "gsgpu_present.hlsl\" -o \"" + (dir.path() / "v.spv").string() + "\"",
                    log),
            0)
      << test::read_file(log);
  EXPECT_EQ(glslang("-S frag -e ps_present \"" + gpu + "gsgpu_present.hlsl\" -o \"" + (dir.path() / "p.spv").string() + "\"",
                    log),
            0)
      << test::read_file(log);
  // A kernel that reads an undeclared resource is refused: the front end does judge.
  std::string broken = test::read_file(gpu + "gsgpu_compute.hlsl");
  const size_t at = broken.find("  if (i >= cb_g) return;");
  // Must stop the test here: inserting at npos would throw out_of_range, and without the inserted
  // line the check below would judge an intact kernel.
  ASSERT_NE(at, std::string::npos);
  broken.insert(at, "  g_undeclared.Store(0u, 1u);\n");
  // The broken copy lives in the temporary directory, so its include is found only through the -I
  // option.
  const std::string bad = dir.write("bad.hlsl", broken);
  EXPECT_NE(glslang("-S comp -e cs_xfer \"" + bad + "\" -o \"" + (dir.path() / "m.spv").string() + "\"", log), 0);
}
#endif

TEST(D3d11ShaderTexts, TheProgramHoldsTheTextsByteForByte) {
  const std::string gpu = std::string(GM3_SOURCE_DIR) + "/runtime/gpu/";
  // Compared with the files in the source tree, so a text edited there but not carried into the
  // program fails here.
  EXPECT_EQ(std::string(compute_program_source()), test::read_file(gpu + "gsgpu_compute.hlsl"));
  EXPECT_EQ(std::string(present_program_source()), test::read_file(gpu + "gsgpu_present.hlsl"));
  // The compute program asks for the core by the one name the include handler serves.
  EXPECT_NE(compute_program_source().find("#include \"gsgpu_shared.hlsli\""), std::string_view::npos);
}

// ---- Progress -----------------------------------------------------------------------------

TEST(D3d11Progress, TheFractionCreepsTowardTheNextShaderButNeverCompletes) {
  EXPECT_FLOAT_EQ(shader_progress(0, 6, 0), 0.0f);
  // Three shaders are done and the fourth is credited with 0.45 of its share after 20000: 3.45 / 6
  // = 0.575.
  EXPECT_FLOAT_EQ(shader_progress(3, 6, 20000), (3.0f + 0.45f) / 6.0f);
  EXPECT_FLOAT_EQ(shader_progress(6, 6, 0), 0.99f);
  // Even a huge waiting time stays under the same 0.99 cap that holds once all six are done.
  EXPECT_LT(shader_progress(5, 6, 4000000000u), 0.99f + 1e-6f);
  // The number shown is the shader being worked on, one more than those done, but it stops at the
  // total: 6 of 6 done shows 6, not 7.
  EXPECT_EQ(shader_shown_number(0, 6), 1);
  EXPECT_EQ(shader_shown_number(5, 6), 6);
  EXPECT_EQ(shader_shown_number(6, 6), 6);
  // The title for the case above: fraction 0.575 with three shaders done, so the fourth is shown.
  EXPECT_EQ(shader_progress_title(0.575f, 4, 6),
            "Gravenmoor 3 - Preparing graphics shaders 57% (4 of 6) - first start only, please wait...");
}

TEST(D3d11Progress, ThePlainBarSitsBelowTheMiddle) {
  const PlainBar b = plain_progress_bar(1280, 720, 0.5f, 800);
  // On 1280 x 720 the track runs from 20% to 80% of the width and starts at 60% of the height; the
  // frame lies 2 pixels outside it on each side.
  EXPECT_EQ(b.frame, (Rect{254, 430, 1026, 452}));
  EXPECT_EQ(b.track, (Rect{256, 432, 1024, 450}));
  EXPECT_TRUE(b.has_fill);
  // Half of the 768 pixel track is 384, so the fill ends at 256 + 384 = 640.
  EXPECT_EQ(b.fill, (Rect{256, 432, 640, 450}));
  EXPECT_EQ(b.highlight, (Rect{356, 456, 394, 462}));
  EXPECT_FALSE(plain_progress_bar(1280, 720, 0.0f, 0).has_fill);
  // A 1 x 1 back buffer: the bar is 8 high and the highlight never divides by zero.
  const PlainBar tiny = plain_progress_bar(1, 1, 0.5f, 12345);
  EXPECT_EQ(tiny.track, (Rect{0, 0, 0, 8}));
  EXPECT_FALSE(tiny.has_fill);
}

TEST(D3d11Progress, KeyInputIsDroppedButAltF4StillCloses) {
  struct Case {
    uint32_t msg;
    uintptr_t wparam;
    // The flag matters only for some messages: 0x0104 with 0x0D is dropped when it is set and
    // passes when it is not, while 0x73 passes even with the flag set, and 0x0102 is dropped even
    // without it.
    bool drop_system_keys, dropped;
  } cases[] = {
      {0x0100, 'A', true, true},   {0x0101, 'A', true, true},    {0x0102, 'a', false, true},
      {0x0104, 0x73, true, false}, {0x0105, 0x73, true, false},  {0x0104, 0x0D, true, true},
      {0x0104, 0x0D, false, false}, {0x0010, 0, true, false},     {0x000F, 0, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(drop_message_while_loading(c.msg, c.wparam, c.drop_system_keys), c.dropped)
        << std::hex << c.msg << " " << c.wparam;
}

// ---- Command execution --------------------------------------------------------------------

TEST(D3d11Dispatch, ShapesKeepToTheGroupLimits) {
  EXPECT_EQ(draw_grid(0, 9), (Grid{0, 0}));
  EXPECT_EQ(draw_grid(1, 1), (Grid{1, 1}));
  EXPECT_EQ(draw_grid(8192, 9), (Grid{65535, 2}));  // 73,728 groups, 57,342 of row two idle
  // The largest shape that fits: Direct3D 11 allows at most 65,535 groups in each dimension, and
  // the tiles fill one row exactly.
  EXPECT_EQ(draw_grid(65535, 16), (Grid{65535, 16}));
  EXPECT_EQ(linear_grid(0), (Grid{0, 0}));
  // Groups take 64 items each, so 100 items need two groups, the second only partly filled.
  EXPECT_EQ(linear_grid(100), (Grid{2, 1}));
  EXPECT_EQ(linear_grid(65536), (Grid{1024, 1}));
  // 65,536 items fill a row of 1,024 groups exactly; a single item more opens a second full row.
  EXPECT_EQ(linear_grid(65537), (Grid{1024, 2}));
  EXPECT_EQ(linear_grid(4194304), (Grid{1024, 64}));
  EXPECT_EQ(linear_grid(uint64_t{1048576} * 16), (Grid{1024, 256}));  // a rescale to 4x
  EXPECT_EQ(copy_items(2048, 2048), 4194304u);                        // the whole scratch buffer
  EXPECT_EQ(copy_items(65536, 65536), 4194304u);                      // no wrap-around
  EXPECT_EQ(copy_items(3000, 2000), 2048u * 2000);                     // every row of a wide copy
  // Each side is limited to 2,048 before the two are multiplied. 65,536 x 65,536 would otherwise
  // be 2^32, which is 0 in 32 bits.
  EXPECT_EQ(copy_side(3000), 2048u);
  EXPECT_EQ(copy_side(640), 640u);
  EXPECT_EQ(copy_items(3, 0), 0u);
}

TEST(D3d11Dispatch, BuffersGrowByDoublingAndNeverShrink) {
  // The arguments are the present capacity, the need and the smallest size: an empty buffer begins
  // at the smallest size and doubles until the need fits.
  EXPECT_EQ(grown_capacity(0, 1, 1024), 1024u);
  EXPECT_EQ(grown_capacity(1024, 1024, 1024), 1024u);
  EXPECT_EQ(grown_capacity(1024, 1025, 1024), 2048u);
  EXPECT_EQ(grown_capacity(8192, 10, 1024), 8192u);
  EXPECT_EQ(grown_capacity(0, 70000, 65536), 131072u);  // HD texels: 100 -> 70,000 words
  EXPECT_EQ(grown_capacity(131072, 90000, 65536), 131072u);
}

TEST(D3d11Rescale, EveryNewSubSampleTakesTheOldOneAtTheSameSpot) {
  struct Case {
    // An index is word * s * s + sub-sample, and the sub-sample is y * s + x. For 2 * 4 + 3 at 2x
    // that is word 2, position (1, 1).
    uint64_t i;
    uint32_t new_s, old_s;
    uint64_t source;
  } cases[] = {
      {5 * 16 + 15, 4, 1, 5},        // up from 1x: replicated
      {7, 1, 4, 7 * 16},             // down to 1x: sub-sample 0
      {2 * 4 + 3, 2, 3, 2 * 9 + 4},  // (1, 1) of 2x is (1, 1) of 3x
      {1 * 9 + 8, 3, 2, 1 * 4 + 3},  // (2, 2) of 3x is (1, 1) of 2x
      {1 * 9 + 2, 3, 2, 1 * 4 + 1},  // (2, 0) of 3x is (1, 0) of 2x
      {1048575ull * 9 + 8, 3, 3, 1048575ull * 9 + 8},
  };
  // A position c of the new grid reads c * old / new, rounded down. From 2x to 3x, 1 becomes 1 * 2
  // / 3 = 0, and 2 becomes 4 / 3 = 1.
  for (const Case& c : cases)
    EXPECT_EQ(rescale_source_index(c.i, c.new_s, c.old_s), c.source) << c.i << " " << c.new_s << "<-" << c.old_s;
  // Every new index reads inside the old word's own sub-samples.
  for (uint32_t from = 1; from <= 4; ++from)
    for (uint32_t to = 1; to <= 4; ++to)
      for (uint64_t i = 0; i < 3ull * to * to; ++i) {
        const uint64_t src = rescale_source_index(i, to, from);
        // Dividing by the sub-samples per word gives the word number on either side; if the two
        // differed, a rescale would mix the contents of neighbouring words.
        EXPECT_EQ(src / (from * from), i / (to * to));
      }
}

// ---- Presentation -------------------------------------------------------------------------

TEST(D3d11Present, ThePictureFitsAtFourToThreeOrScalesByWholeFactors) {
  struct Case {
    float w, h;
    int scaling, lines;
    uint32_t s;
    // Offsets are rounded down while sizes keep their fraction. At 1600 x 950 with whole factors,
    // 950 / 448 allows factor 2: height 896, width 1194.67, and left 202.67 becomes 202.
    float left, top, width, height;
  } cases[] = {
      {1280, 720, 0, 448, 1, 160, 0, 960, 720},
      {1280, 1024, 0, 448, 1, 0, 32, 1280, 960},
      {1600, 950, 1, 448, 1, 202, 27, 4.0f * 896 / 3, 896},
      {1920, 1080, 1, 448, 1, 240, 0, 1440, 1080},  // 896 < 918: the plain fit
      {1600, 950, 1, 448, 2, 166, 0, 4.0f * 950 / 3, 950},  // above 1x scaling has no effect
      {1600, 950, 1, 0, 1, 166, 0, 4.0f * 950 / 3, 950},
      {700, 1000, 1, 448, 1, 0, 237, 700, 525},  // 4g/3 wider than the window: fitted to its width
      {1, 1, 0, 448, 1, 0, 0, 1, 0.75f},
  };
  for (const Case& c : cases) {
    const Viewport v = picture_viewport(c.w, c.h, c.scaling, c.lines, c.s);
    EXPECT_FLOAT_EQ(v.left, c.left) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(v.top, c.top) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(v.width, c.width) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(v.height, c.height) << c.w << "x" << c.h;
  }
}

TEST(D3d11Present, SamplingSharpeningAndMips) {
  EXPECT_TRUE(point_sampling(0, 640, 960));
  // Half a pixel of reduction still counts as unreduced, so rounding in the viewport does not
  // switch the sampling mode.
  EXPECT_TRUE(point_sampling(0, 960, 959.5f));
  EXPECT_FALSE(point_sampling(0, 1280, 960));  // reduced through the mip chain
  EXPECT_FALSE(point_sampling(1, 640, 960));
  EXPECT_FLOAT_EQ(sharpening_strength(0), 0.0f);
  EXPECT_FLOAT_EQ(sharpening_strength(3), 1.0f);
  EXPECT_FLOAT_EQ(8.0f + (5.0f - 8.0f) * sharpening_strength(3), 5.0f);  // the weight divisor at 3
  EXPECT_EQ(display_mip_levels(640, 448, 1), 1u);
  // One level for each halving down to a single pixel: 1280 needs ten halvings, so eleven levels.
  // At scale 1 a single level is kept, as the line above shows.
  EXPECT_EQ(display_mip_levels(1280, 896, 4), 11u);
  EXPECT_EQ(display_mip_levels(2048, 1792, 4), 12u);
  EXPECT_EQ(display_mip_levels(1, 1, 4), 1u);
  EXPECT_EQ(display_mip_levels(2, 1, 2), 2u);
}

TEST(D3d11Present, OneSlowFrameReportPerSecond) {
  // Holds the time of the last report and changes only when one is due: had the refused call at
  // 5,500,000 moved it, the one at 6,000,001 would be refused too.
  uint64_t last = 0;
  EXPECT_FALSE(slow_frame_report_due(10, 10, 5000000, last));
  // Either of the two times being long is enough; here it is the first, in the later calls the
  // second.
  EXPECT_TRUE(slow_frame_report_due(60, 10, 5000000, last));
  EXPECT_EQ(last, 5000000u);
  EXPECT_FALSE(slow_frame_report_due(10, 70, 5500000, last));
  EXPECT_FALSE(slow_frame_report_due(10, 70, 6000000, last));
  // More than 1,000,000 must have passed since the last report; exactly one second, as in the line
  // above, is still too early.
  EXPECT_TRUE(slow_frame_report_due(10, 70, 6000001, last));
}

// ---- Display modes ------------------------------------------------------------------------

TEST(D3d11Fullscreen, TheRequestedModeFillsInTheDesktop) {
  struct Case {
    uint32_t w, h, num, den;
    // When the desktop is not known the whole request becomes zero, even with a refresh rate
    // given. Otherwise a zero width or height is taken from the desktop, each on its own, and a
    // rate of 60 over 0 becomes 60 over 1.
    bool known;
    ModeRequest want;
  } cases[] = {
      {0, 0, 0, 0, true, {1920, 1080, 0, 0}},
      {1280, 0, 60, 0, true, {1280, 1080, 60, 1}},
      {0, 720, 59940, 1000, true, {1920, 720, 59940, 1000}},
      {0, 0, 60, 1, false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const ModeRequest m = fullscreen_mode_request(c.w, c.h, c.num, c.den, c.known, 1920, 1080);
    EXPECT_EQ(m.width, c.want.width);
    EXPECT_EQ(m.height, c.want.height);
    EXPECT_EQ(m.refresh_num, c.want.refresh_num);
    EXPECT_EQ(m.refresh_den, c.want.refresh_den);
  }
  EXPECT_EQ(at_least_one(0), 1);
  EXPECT_EQ(at_least_one(-5), 1);
  EXPECT_EQ(at_least_one(640), 640);
}

// ---- Internal resolution ------------------------------------------------------------------

TEST(D3d11Scale, RequestsStayWithinTheMaximumAndTheFrontEndScale) {
  struct Case {
    int n;
    uint32_t max;
    // The smaller of max and frontend is the upper limit and 1 the lower one, so 0 and -3 both
    // give 1.
    int frontend;
    uint32_t want;
  } cases[] = {
      {0, 4, 4, 1}, {1, 4, 4, 1}, {-3, 4, 4, 1}, {9, 4, 4, 4}, {3, 4, 4, 3},
      {9, 1, 4, 1},  // the 1x fallback of video memory
      {4, 4, 1, 1},  // created at the retry: the front end prepares data for 1x only
      {4, 4, 2, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(requested_render_scale(c.n, c.max, c.frontend), c.want) << c.n;
}

// Feeds the controller frames 100 ms apart (counter in ms) and applies its decisions.
class D3d11DynamicRes : public ::testing::Test {
 protected:
  void start(uint32_t s, uint32_t r, uint32_t m = 4) {
    s_ = s;
    r_ = r;
    m_ = m;
    // Carries no measurement, so the ten frames of the first window() are its ten samples.
    frame(-1.0);  // opens the first window
  }
  void frame(double ms, int64_t step = 100) {
    counter_ += step;
    const uint32_t n = dyn_.on_frame(ms, counter_, 1000, s_, r_, m_);
    // Only real changes are recorded, so a test can tell one step of two scales from two steps of
    // one.
    if (n != s_) changes_.push_back(n);
    // The decision takes effect at once: the next frame reports the new scale to the controller,
    // as a renderer that obeys it would.
    s_ = n;
  }
  // One one-second window of ten frames.
  void window(double ms) {
    // Ten frames of 100 ms give both things a window needs to close: a full second and ten
    // samples.
    for (int i = 0; i < 10; ++i) frame(ms);
  }
  DynamicResolution dyn_;
  int64_t counter_ = 100000;
  uint32_t s_ = 1, r_ = 1, m_ = 4;
  std::vector<uint32_t> changes_;
};

TEST_F(D3d11DynamicRes, TwoWindowsOverBudgetLowerTheScaleThenItHolds) {
  start(3, 3);
  window(31);
  EXPECT_EQ(s_, 3u);  // the first only votes
  window(31);
  EXPECT_EQ(s_, 2u);
  EXPECT_DOUBLE_EQ(dyn_.last_p90(), 31.0);
  window(31);  // 1 s later: no decision, no vote
  EXPECT_EQ(s_, 2u);
  window(31);  // 2 s later: one vote
  EXPECT_EQ(s_, 2u);
  window(31);
  EXPECT_EQ(s_, 1u);
  // One step down at a time, and no scale was tried in between.
  EXPECT_EQ(changes_, (std::vector<uint32_t>{2, 1}));
}

TEST_F(D3d11DynamicRes, NoIncreaseForTenSecondsAfterADecrease) {
  start(3, 3);
  window(31);
  window(31);
  ASSERT_EQ(s_, 2u);
  // Windows end 1 to 11 s after the decrease. Votes count from 10 s on, so windows 10 and 11 vote
  // without effect and the twelfth raises the scale.
  for (int w = 1; w <= 11; ++w) {
    window(10);  // 22.5 ms predicted at 3x: room, but held
    EXPECT_EQ(s_, 2u) << w;
  }
  window(10);  // the third voting window after 10 s
  EXPECT_EQ(s_, 3u);
}

TEST_F(D3d11DynamicRes, RoomForTheNextScaleRaisesItStepByStep) {
  start(2, 4);
  window(10);
  window(10);
  // Two windows with room are not enough; a raise takes three, a decrease only two.
  EXPECT_EQ(s_, 2u);
  window(10);  // 10 x 9 / 4 = 22.5 < 24, third window
  EXPECT_EQ(s_, 3u);
  window(10);  // the 3 s hold
  window(10);
  EXPECT_EQ(s_, 3u);
  window(10);  // 10 x 16 / 9 = 17.8: votes 1, 2, 3
  window(10);
  EXPECT_EQ(s_, 3u);
  window(10);
  EXPECT_EQ(s_, 4u);
  window(1);  // never above the request
  window(1);
  window(1);
  window(1);
  EXPECT_EQ(s_, 4u);
}

TEST_F(D3d11DynamicRes, ThePredictionDecides) {
  start(3, 4);
  window(14);  // 14 x 16 / 9 = 24.9: no room
  window(14);
  window(14);
  window(14);
  EXPECT_EQ(s_, 3u);
  window(12);  // 21.3
  window(12);
  EXPECT_EQ(s_, 3u);
  window(12);
  EXPECT_EQ(s_, 4u);
}

TEST_F(D3d11DynamicRes, AWindowWithoutRoomResetsTheUpVotes) {
  start(2, 4);
  window(10);
  window(10);
  window(20);  // 45 predicted: reset, not over budget
  window(10);
  window(10);
  // Had the 20 ms window not cleared the two earlier votes, the first 10 ms window after it would
  // have been the third vote and raised the scale already.
  EXPECT_EQ(s_, 2u);
  window(10);
  EXPECT_EQ(s_, 3u);
}

TEST_F(D3d11DynamicRes, AWindowNeedsTenSamplesAndUnmeasuredFramesAreNotSampled) {
  start(2, 2);
  for (int i = 0; i < 30; ++i) frame(-1.0);  // 3 s without a measurement
  EXPECT_DOUBLE_EQ(dyn_.last_p90(), 0.0);
  // Longer than a second in total, yet the window stays open until the tenth sample arrives.
  for (int i = 0; i < 9; ++i) frame(5.0, 200);  // 1.8 s, nine samples: still open
  EXPECT_DOUBLE_EQ(dyn_.last_p90(), 0.0);
  frame(7.0, 200);
  EXPECT_DOUBLE_EQ(dyn_.last_p90(), 7.0);  // sorted: index 9 of 10
}

TEST_F(D3d11DynamicRes, NothingHappensWithoutASecondBuffer) {
  start(1, 1, 1);
  // 100 ms is far over budget, but with a maximum of 1 there is no other scale to go to, and no
  // percentile is worked out either.
  for (int w = 0; w < 5; ++w) window(100);
  EXPECT_EQ(s_, 1u);
  EXPECT_DOUBLE_EQ(dyn_.last_p90(), 0.0);
}

TEST_F(D3d11DynamicRes, AUsersRequestClearsVotesAndTheUpscaleHold) {
  start(3, 3);
  window(31);
  window(31);
  ASSERT_EQ(s_, 2u);
  // Without this call the decrease just made would hold off any raise for ten seconds, as
  // NoIncreaseForTenSecondsAfterADecrease shows.
  dyn_.on_request();  // the next decision time stays
  window(10);
  window(10);
  window(10);
  window(10);
  EXPECT_EQ(s_, 3u);  // decisions from 2 s on: votes at 2, 3, 4 s
}

}  // namespace
}  // namespace gm3::d3d11
