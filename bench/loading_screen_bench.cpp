// One loading-screen frame at 1920 x 1080 (layers already built for the size), against the
// baseline of copying the same 8 MB picture once with memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/gpu/loading_screen.h"

namespace {

constexpr int kW = 1920, kH = 1080;

// The map owns the file bytes, and finder hands out pointers into its strings, so an entry must
// stay unchanged while such a pointer is in use.
std::map<int, std::string>& files() {
  static std::map<int, std::string> f;
  return f;
}
bool finder(int number, gm3::LoadingResource* out) {
  auto it = files().find(number);
  if (it == files().end()) return false;
  out->data = reinterpret_cast<const uint8_t*>(it->second.data());
  out->size = it->second.size();
  return true;
}
bool load_artwork() {
  const char* names[] = {"background.png", "title.png", "labels.png", "font.png",
                         "glyphs.txt",     "mist.png",  "thunder1.wav", "thunder2.wav"};
  for (int i = 0; i < 8; ++i) {
    std::ifstream in(std::string(GM3_SOURCE_DIR) + "/runtime/gpu/loading_artwork/" + names[i], std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // A resource's number follows from its place in names: background.png becomes 201 and
    // thunder2.wav 208, so reordering the list changes which file answers to which number. A file
    // that cannot be opened is stored empty, and finder still reports it, with size 0.
    files()[201 + i] = s.str();
  }
  gm3::set_loading_resource_finder_for_tests(&finder);
  gm3::LoadingScreenState state;
  return gm3::load_loading_screen_artwork(state);
}

void BM_ComposeLoadingScreen(benchmark::State& state) {
  if (!load_artwork()) {
    state.SkipWithError("artwork");
    return;
  }
  std::vector<uint32_t> picture(size_t{kW} * kH);
  uint32_t now = 1000;
  gm3::compose_loading_screen(picture.data(), kW, kH, 1, 0.5f, 3, 6, now, true);  // builds the layers
  for (auto _ : state) {
    // A new time for each frame, 1030 for the first one timed, while size and other arguments stay
    // those of the untimed call.
    now += 30;
    benchmark::DoNotOptimize(gm3::compose_loading_screen(picture.data(), kW, kH, 1, 0.5f, 3, 6, now, true));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ComposeLoadingScreen)->Unit(benchmark::kMillisecond);

void BM_CopyFrameBaseline(benchmark::State& state) {
  std::vector<uint32_t> a(size_t{kW} * kH, 0x12345678u), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    // Makes the compiler treat the 8,294,400 copied bytes as read, so it cannot drop the memcpy.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyFrameBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
