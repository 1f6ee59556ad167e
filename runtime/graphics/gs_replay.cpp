// The replay tool: a ".gsrec" recording fed back through the GS emulation, one picture
// hash per recorded frame.
#include "runtime/graphics/gs_replay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/startup.h"
#include "runtime/core/work_share.h"
#include "runtime/gpu/gpu.h"
#include "runtime/graphics/display.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/gs_record.h"
#include "runtime/graphics/gs_transfer.h"
#include "runtime/graphics/png_writer.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/texcache.h"
#include "runtime/host/profiler.h"

namespace gm3 {
namespace {

bool g_replaying = false;
uint64_t g_frame_index = 0;

uint64_t le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = v << 8 | p[k];
  return v;
}

bool read_exact(std::FILE* f, void* out, size_t n) { return std::fread(out, 1, n, f) == n; }

// Replaces local memory with a snapshot; every page gets a new write stamp so that no
// decoded texture of the old contents survives.
void load_snapshot(const std::vector<uint8_t>& bytes) {
  GsState& gs = g_gs;
  gs_settle_transfer_writes();
  if (raster_busy()) ++gs.display_flushes;
  wait_rasteriser_idle();
  std::memcpy(gs_local_memory, bytes.data(), kRecSnapshotBytes);
  for (uint32_t i = 0; i < kGsPages; ++i) gs_stamp_page_written(i, gs.draw_seq + 1 + i);
  gs.draw_seq += kGsPages;
  if (gs.gpu_active)
    if (GpuBackend* backend = current_gpu_backend()) backend->write_vram(gs_local_memory);
}

// Opens the replay's output, making its folder when missing (it is often the frame-dump
// folder, which the first dump would make only after the output was opened). An output that
// cannot be written, or that is the recording itself (which the open would empty), logs
// "cannot write" and gives null. `mode` "a" checks without emptying a file.
std::FILE* open_output(const std::string& input, const std::string& output, const char* mode) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::equivalent(fs::path(input), fs::path(output), ec)) {
    log_printf("cannot write %s", output.c_str());
    return nullptr;
  }
  const fs::path parent = fs::path(output).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  std::FILE* out = std::fopen(output.c_str(), mode);
  if (!out) log_printf("cannot write %s", output.c_str());
  return out;
}

}  // namespace

bool gs_replaying() { return g_replaying; }
uint64_t gs_replay_frame_index() { return g_frame_index; }

int run_gs_replay(const std::string& input, const std::string& output) {
  g_replaying = true;
  g_frame_index = 0;
  std::FILE* in = std::fopen(input.c_str(), "rb");
  if (!in) {
    log_printf("cannot open %s", input.c_str());
    g_replaying = false;
    return 1;
  }
  // A replay whose hashes go nowhere would look like a clean run to whoever compares them.
  std::FILE* out = open_output(input, output, "w");
  if (!out) {
    std::fclose(in);
    g_replaying = false;
    return 1;
  }
  // Frame numbers of the diagnostics and dumps are the replay's own.
  set_vsync_frame(0);
  work_share_open();  // each replayed frame has the frame's share of work the game's frame had
  const char* limit_text = std::getenv("GM3_REPLAY_FRAMES");
  const long limit = limit_text ? std::strtol(limit_text, nullptr, 10) : 0;

  GsState& gs = g_gs;
  std::vector<uint8_t> snapshot;
  int frames = 0;
  bool cut = false;  // the input ended inside a record
  bool lost = false;  // a hash line did not reach the output (a full disk)
  // Consecutive image records go to the GS as one run, handed over before any other record.
  std::vector<uint8_t> image;
  auto flush_image = [&] {
    if (image.empty()) return;
    gs_transfer_qwords(image.data(), static_cast<uint32_t>(image.size() / 16));
    image.clear();
  };
  constexpr size_t kImageRunBytes = 16 * 4096;
  for (;;) {
    const int kind = std::fgetc(in);
    if (kind == EOF) break;
    const int sub = std::fgetc(in);
    if (sub == EOF) {
      cut = true;
      break;
    }
    uint8_t payload[40];
    if (kind == kRecImage) {
      if ((cut = !read_exact(in, payload, 16))) break;
      image.insert(image.end(), payload, payload + 16);
      if (image.size() >= kImageRunBytes) flush_image();
      continue;
    }
    flush_image();
    if (kind == kRecRegister) {
      if ((cut = !read_exact(in, payload, 8))) break;
      gs_write_register(static_cast<uint32_t>(sub), le64(payload));
    } else if (kind == kRecFrameEnd) {
      if ((cut = !read_exact(in, payload, 40))) break;
      static constexpr uint32_t kOffsets[5] = {0x0000, 0x0070, 0x0080, 0x0090, 0x00A0};
      for (int k = 0; k < 5; ++k) gs_priv_write64(0x12000000u + kOffsets[k], le64(payload + 8 * k));
      gs_display();
      const uint64_t hash = picture_hash(gs.display_picture.data(), gs.display_picture.size());
      if (std::fprintf(out, "%d %016llx\n", frames, static_cast<unsigned long long>(hash)) < 0) {
        lost = true;
        break;
      }
      set_vsync_frame(static_cast<uint32_t>(frames));
      work_share_open();
      dump_frame_png(gs.display_picture.data(), static_cast<uint32_t>(gs.display_width),
                     static_cast<uint32_t>(gs.display_height), g_frame_index);
      ++frames;
      g_frame_index = static_cast<uint64_t>(frames);
      if (limit > 0 && frames >= limit) break;
    } else if (kind == kRecSnapshot) {
      snapshot.resize(kRecSnapshotBytes);
      if ((cut = !read_exact(in, snapshot.data(), snapshot.size()))) break;
      load_snapshot(snapshot);
    } else {
      log_printf("bad record kind %d", kind);
      break;
    }
  }
  flush_image();
  std::fclose(in);
  // The lines are buffered: a full disk often shows only when they are flushed at the close.
  lost |= std::ferror(out) != 0;
  lost |= std::fclose(out) != 0;
  wait_rasteriser_idle();

  if (cut) log_printf("recording ends inside a record after frame %u", static_cast<unsigned>(frames));
  log_printf("replayed %d frames", frames);
  if (gs.gpu_active && !gs.gpu_alone)
    log_printf("compare: %llu of %llu frames differ noticeably", static_cast<unsigned long long>(compare_frames_differing()),
               static_cast<unsigned long long>(compare_frames_compared()));
  log_printf("flushes: clut %llu settle %llu evict %llu uncached %llu xfer %llu display %llu",
             static_cast<unsigned long long>(gs.clut_flushes), static_cast<unsigned long long>(gs.settle_flushes),
             static_cast<unsigned long long>(gs.evict_flushes), static_cast<unsigned long long>(gs.uncached_flushes),
             static_cast<unsigned long long>(gs.xfer_flushes), static_cast<unsigned long long>(gs.display_flushes));
  const TexCacheStats t = tex_cache_stats();
  log_printf("texture cache: %llu hits, %llu stale re-decodes, %llu new decodes, %llu texels decoded",
             static_cast<unsigned long long>(t.cache_hits), static_cast<unsigned long long>(t.stale_redecodes),
             static_cast<unsigned long long>(t.new_decodes), static_cast<unsigned long long>(t.texels_decoded));
  profiler_report();
  g_replaying = false;
  if (lost) {
    // Hashes that went missing must not pass for a clean run.
    log_printf("cannot write %s", output.c_str());
    return 1;
  }
  return 0;
}

int gs_replay_main(const char* recording, const char* output) {
  // An input that does not open ends the tool before any service starts (a sampler thread
  // that starts while the process already ends is of no use and has hung exits under Wine).
  if (std::FILE* probe = std::fopen(recording, "rb")) {
    std::fclose(probe);
  } else {
    log_printf("cannot open %s", recording);
    return 1;
  }
  if (std::FILE* probe = open_output(recording, output, "a")) {
    std::fclose(probe);
  } else {
    return 1;
  }
  start_profiler();
  start_renderer();
  // The replay is no run of the game: it never records, whatever GM3_GSREC says (the
  // recording could be the very file being replayed).
  GsState& gs = g_gs;
  gs.display_picture.assign(640 * 448, 0xFF000000u);
  gs.display_width = 640;
  gs.display_height = 448;
  const int result = run_gs_replay(recording, output);
  stop_profiler();  // the replay may run inside a longer process (the tests)
  return result;
}

}  // namespace gm3
