// Display output and the per-vsync frame end.
#include "runtime/graphics/display.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "runtime/core/dma.h"
#include "runtime/core/game_frame.h"
#include "runtime/core/host_time.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/startup.h"
#include "runtime/core/timed_sections.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "runtime/graphics/display_picture.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/gs_record.h"
#include "runtime/graphics/gs_transfer.h"
#include "runtime/graphics/png_writer.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/vif.h"
#include "runtime/host/host_frame.h"
#include "runtime/host/overlay.h"
#include "runtime/host/profiler.h"

namespace gm3 {
namespace {

// Runs the end of each vsync: it keeps recordings and captures going, builds the display picture,
// hands it to the host and watches the game's progress. vsync_frame_end drives the steps, and
// gs_display decodes the display registers into one DisplayDesc. From there the picture comes
// either from the GPU backend alone or from the software rasteriser, optionally compared with the
// backend's. State that lasts between frames sits in the FrameEndState returned by fe(), while the
// picture itself sits in g_gs, where display_picture finds it for the later steps.
constexpr uint32_t kPriv = 0x12000000u;
constexpr uint32_t kPmode = kPriv + 0x0000, kSmode2 = kPriv + 0x0020;
constexpr uint32_t kDispfb1 = kPriv + 0x0070, kDisplay1 = kPriv + 0x0080;
constexpr uint32_t kDispfb2 = kPriv + 0x0090, kDisplay2 = kPriv + 0x00A0;
constexpr uint32_t kCsr = kPriv + 0x1000;
constexpr uint32_t kBlack = 0xFF000000u;
// The check uses "more than", so a window closes once 5,000,000 microseconds have passed.
constexpr uint64_t kWatchdogWindowUs = 4999999;
constexpr int kCompareDumpFrames = 20;

// Environment switches looked up once (again after a test reset).
struct Switches {
  // Part of FrameEndState, so display_reset_for_tests clears it and the next switches() call reads
  // the environment again.
  bool loaded = false;
  bool capture_at_set = false;
  uint64_t capture_at = 0;
  bool capture_gameframe_set = false;
  std::string capture_gameframe;
  bool dispdbg = false;
  bool cmpdump_set = false;
  std::string cmpdump;
  int gsrec_frames = 600;
};

struct FrameEndState {
  Switches sw;
  DisplayDesc desc{};
  // The last size decoded from an enabled circuit; it stays in force while both circuits are off.
  int display_w = 640, display_h = 448;
  // Frame ends left in the recording; negative means none has been set, and the next frame end of
  // an open recording then starts from gsrec_frames.
  int64_t countdown = -1;
  // Set by start_capture and cleared once the PNG is written; meanwhile it forces
  // present_gpu_picture to read the picture back.
  bool capture_picture_pending = false;
  uint64_t last_check_us = 0;
  uint64_t frames_at_check = 0;
  uint64_t syncs_at_check = 0;
  uint64_t stall_count = 0;
  uint64_t gameframe_last_look = 0;
  uint64_t trace_gif = 0, trace_prims = 0, trace_verts = 0, trace_qwords = 0;
  uint64_t compared = 0, differing = 0, cmp_dumps = 0;
  bool dispdbg_logged = false;
  uint64_t dbg_pmode = 0, dbg_dispfb = 0, dbg_display = 0, dbg_smode2 = 0;
  std::vector<uint32_t> gpu_picture;
};

FrameEndState& fe() {
  static FrameEndState s;
  return s;
}

const Switches& switches() {
  Switches& s = fe().sw;
  if (s.loaded) return s;
  s.loaded = true;
  if (const char* v = std::getenv("GM3_CAPTURE_AT")) {
    s.capture_at_set = true;
    s.capture_at = std::strtoull(v, nullptr, 10);
  }
  if (const char* v = std::getenv("GM3_CAPTURE_GAMEFRAME")) {
    s.capture_gameframe_set = true;
    s.capture_gameframe = v;
  }
  s.dispdbg = std::getenv("GM3_DISPDBG") != nullptr;
  if (const char* v = std::getenv("GM3_CMPDUMP")) {
    s.cmpdump_set = true;
    s.cmpdump = v;
  }
  if (const char* v = std::getenv("GM3_GSREC_FRAMES")) s.gsrec_frames = std::atoi(v);
  return s;
}

// The frame number of frame numbers in names and lines: the replay's own index during a replay.
uint64_t frame_number() { return gs_replaying() ? gs_replay_frame_index() : vsync_frame(); }

void wait_for_rasteriser() {
  // Counts only the waits that found the rasteriser busy, so it has to be tested before waiting.
  if (raster_busy()) ++g_gs.display_flushes;
  wait_rasteriser_idle();
}

// True when `list` (decimal numbers separated by commas) names `frame`.
bool gameframe_listed(const std::string& list, uint64_t frame) {
  // Parsing stops at the first character that is neither a digit nor a comma between numbers.
  // "12,30" names frame 30, but "12, 30" does not, since the space ends the list after 12. An
  // empty list names nothing.
  size_t i = 0;
  while (i < list.size() && list[i] >= '0' && list[i] <= '9') {
    uint64_t n = 0;
    while (i < list.size() && list[i] >= '0' && list[i] <= '9') n = n * 10 + static_cast<uint64_t>(list[i++] - '0');
    if (n == frame) return true;
    if (i >= list.size() || list[i] != ',') break;
    ++i;
  }
  return false;
}

std::string capture_stem() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  // The two platform functions do the same work but take their arguments in opposite order.
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char name[64];
  std::strftime(name, sizeof name, "captures/gm3_capture_%Y%m%d_%H%M%S", &local);
  return name;
}

// Opens a recording that begins with a full snapshot of GS memory and registers, so that what is
// recorded afterwards has a known starting state. It returns without starting a countdown when the
// memory cannot be read or the file cannot be opened.
void start_capture() {
  GsState& gs = g_gs;
  // Queued drawing must land in local memory first, or the snapshot would miss it.
  wait_for_rasteriser();
  std::vector<uint32_t> gpu_memory;
  const uint32_t* memory = gs_local_memory;
  // When the GPU draws alone, the current pixels are in the backend, so the snapshot is taken from
  // its memory. gpu_memory is declared outside this block because the pointer into it is used
  // further down.
  if (gs.gpu_alone) {
    GpuBackend* backend = current_gpu_backend();
    if (!backend || !backend->read_vram(gpu_memory)) {
      log_printf("capture: cannot read the GPU memory");
      return;
    }
    memory = gpu_memory.data();
  }
  std::error_code ec;
  std::filesystem::create_directory("captures", ec);  // a failure shows as the open failing
  gs.capture_name = capture_stem();
  if (!gs_record_open(gs.capture_name + ".gsrec")) {
    log_printf("capture: cannot write %s", gs.capture_name.c_str());
    return;
  }
  gs_record_snapshot(memory);
  gs_record_register_state();
  // Capture starts after the recording step of this frame end, so the next four frame ends count
  // 3, 2, 1, 0 and the file closes with four frame markers.
  fe().countdown = 4;
  fe().capture_picture_pending = true;
  log_printf("capture: recording %s.gsrec", gs.capture_name.c_str());
  show_notice("Frame capture saved to " + gs.capture_name + ".gsrec", 4);
}

uint32_t read_display_pixel(const DisplayDesc& d, uint32_t x, uint32_t y) {
  // The top byte is forced to 255, so the stored alpha never makes the shown picture transparent.
  if (d.psm == kPsmCt32 || d.psm == kPsmCt24) return gs_local_memory[gs_word_index(d.fbp, d.fbw, x, y, 0)] | kBlack;
  const uint32_t c = gs_read_pixel(d.psm, d.fbp, d.fbw, x, y);
  // Spreads three 5-bit channels over the high bits of three bytes and leaves their low three bits
  // zero: 0x7FFF becomes 0xFFF8F8F8.
  return ((c & 0x1F) << 3) | (((c >> 5) & 0x1F) << 11) | (((c >> 10) & 0x1F) << 19) | kBlack;
}

void draw_software_picture(const DisplayDesc& d) {
  GsState& gs = g_gs;
  std::vector<uint32_t>& pic = gs.display_picture;
  const size_t count = static_cast<size_t>(d.width) * static_cast<size_t>(d.height);
  // Resized only when the count changes, because in field mode the rows of the other field must
  // survive from the previous frame.
  if (pic.size() != count) pic.resize(count, 0);
  gs.display_width = d.width;
  gs.display_height = d.height;
  if (d.off) {
    std::fill(pic.begin(), pic.end(), kBlack);
    return;
  }
  // The picture's size comes from DISPLAY's DW and DH over MAGH and MAGV, limited to 64..1024
  // pixels a side (gs_display).
  // bound: a 16-bit count (the picture's rows, at most 1024 from DISPLAY's DH field)
  for (int r = 0; r < d.height; ++r) {
    // Field 1 draws the even rows and field 2 the odd ones; 0 draws all of them.
    if (d.field && (r & 1) != d.field - 1) continue;
    const uint32_t sy = ((d.field ? static_cast<uint32_t>(r) >> 1 : static_cast<uint32_t>(r)) + d.dby) & 0x7FF;
    uint32_t* row = pic.data() + static_cast<size_t>(r) * static_cast<size_t>(d.width);
    // bound: a 16-bit count (the picture's columns, at most 1024 from DISPLAY's DW field)
    for (int c = 0; c < d.width; ++c) row[c] = read_display_pixel(d, (d.dbx + static_cast<uint32_t>(c)) & 0x7FF, sy);
  }
}

void write_compare_dump(const char* which, const std::vector<uint32_t>& pic, int w, int h) {
  char name[48];
  // The leading slash joins the name to the dump directory, and frame 42 gives
  // "/cmp_000042_sw.png" for the software picture.
  std::snprintf(name, sizeof name, "/cmp_%06u_%s.png", static_cast<unsigned>(frame_number()), which);
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (pic.size() >= count) {
    write_png(fe().sw.cmpdump + name, pic.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    return;
  }
  std::vector<uint32_t> padded(pic);  // a smaller GPU picture: the rest stays black
  padded.resize(count, kBlack);
  write_png(fe().sw.cmpdump + name, padded.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

void compare_with_gpu(const DisplayDesc& d) {
  FrameEndState& s = fe();
  GsState& gs = g_gs;
  // Cleared first so that a backend which delivers no picture leaves it empty; such a frame counts
  // as compared but not as differing.
  s.gpu_picture.clear();
  gpu_present_frame(d, &s.gpu_picture);
  ++s.compared;
  if (s.gpu_picture.empty()) return;
  const PictureDifference diff = compare_pictures(gs.display_picture, s.gpu_picture);
  // pixels leaves out differences of 2 or less per channel, so small rounding differences do not
  // make a frame count as differing.
  if (diff.pixels == 0) return;
  ++s.differing;
  // Up to 50 differing pixels are counted but not logged, unless GM3_CMPVERBOSE is set. Dumps keep
  // to the limit of 50 even then.
  if (diff.pixels > 50 || std::getenv("GM3_CMPVERBOSE"))
    log_printf("compare frame %u: %llu pixels differ (max %llu)", static_cast<unsigned>(frame_number()),
               static_cast<unsigned long long>(diff.pixels), static_cast<unsigned long long>(diff.max));
  if (!s.sw.cmpdump_set || diff.pixels <= 50) return;
  // Lets the first 20 qualifying frames through, each with a software and a GPU image.
  if (++s.cmp_dumps > static_cast<uint64_t>(kCompareDumpFrames)) return;
  write_compare_dump("sw", gs.display_picture, d.width, d.height);
  write_compare_dump("gpu", s.gpu_picture, d.width, d.height);
}

void present_gpu_picture(const DisplayDesc& d) {
  GsState& gs = g_gs;
  // Only Direct3D 11 can go without a read-back, and only while no frame dump, replay or pending
  // capture needs the pixels on the CPU.
  const bool read_back = !d3d11_backend_active() || startup_options().dump_frames > 0 || gs_replaying() ||
                         fe().capture_picture_pending;
  {
    TimedScope render(TimedSection::kRender);
    gpu_present_frame(d, read_back ? &gs.display_picture : nullptr);
  }
  // The backend's internal resolution can be below the front end's (a render-scale setting,
  // dynamic resolution): a picture of k times the display size, k up to the front end's
  // scale, is taken at its own size; any other size is replaced by black.
  const int scale = std::max(1, gpu_render_scale());
  // Without a read-back there is no picture to measure, so the reported size assumes the front
  // end's scale.
  int k = scale;
  if (read_back) {
    const size_t w = static_cast<size_t>(std::max(d.width, 0)), h = static_cast<size_t>(std::max(d.height, 0));
    // Tries the largest factor first. With scale 4 and a 640 x 448 display, a picture of 1,146,880
    // pixels fails at 4 and 3 and matches at 2, giving 1280 x 896.
    for (int f = scale; f >= 1; --f)
      if (gs.display_picture.size() == w * h * static_cast<size_t>(f) * static_cast<size_t>(f)) {
        k = f;
        break;
      }
  }
  gs.display_width = d.width * k;
  gs.display_height = d.height * k;
  const size_t count = static_cast<size_t>(gs.display_width) * static_cast<size_t>(gs.display_height);
  if (read_back && gs.display_picture.size() != count) gs.display_picture.assign(count, kBlack);
}

// Closes a measuring window about every five seconds, logs the game's speed over it and counts the
// windows in a row in which the game frame counter stood still.
void watchdog(FrameEndState& s) {
  const uint64_t now = host_time_us();
  // A clock behind the last check (a test's clock set anew) starts the window afresh: no
  // span of it was measured, and no stall seen.
  if (now < s.last_check_us) {
    s.last_check_us = now;
    s.stall_count = 0;
    s.frames_at_check = game_frame_counter();
    s.syncs_at_check = renderer_syncs();
    return;
  }
  if (now - s.last_check_us <= kWatchdogWindowUs) return;
  const uint64_t games = game_frame_counter();
  const uint64_t syncs = renderer_syncs();
  // Zero means that no window has been opened yet, so the first pass only stores the counters.
  // Later, 300 game frames over 5,000,000 microseconds log as 60.0 fps.
  if (s.last_check_us != 0) {
    const double span = static_cast<double>(now - s.last_check_us);
    log_printf("game speed: %.1f fps  (renderer syncs/s: %.0f, game frame %llu)",
               static_cast<double>(games - s.frames_at_check) * 1e6 / span,
               static_cast<double>(syncs - s.syncs_at_check) * 1e6 / span, static_cast<unsigned long long>(games));
  }
  s.syncs_at_check = syncs;
  s.stall_count = (s.last_check_us != 0 && games == s.frames_at_check) ? s.stall_count + 1 : 0;
  // Tested for equality so that one stall dumps once, after three windows without progress. The
  // count then runs on past 3 and returns to 0 when the game advances.
  if (s.stall_count == 3) {
    log_printf("=== watchdog: game loop not advancing ===");
    dump_threads();
    dump_polling_loops();
    dump_mfifo("watchdog");
    dump_kernel_state();
  }
  s.frames_at_check = games;
  s.last_check_us = now;
}

// Logs what was added since the previous report by subtracting the stored totals, then stores the
// current ones. The longer dump for every 600th frame sits behind the test for 60 and relies on
// 600 being a multiple of it.
void trace_dma_statistics(FrameEndState& s, uint64_t frame) {
  if (!startup_options().trace_dma || frame % 60 != 0) return;
  const GsState& gs = g_gs;
  const uint64_t gif = gif_tag_count();
  log_printf("frame %u: +%llu GIF packets, +%llu prims drawn, +%llu verts, +%llu image qwords", static_cast<unsigned>(frame),
             static_cast<unsigned long long>(gif - s.trace_gif), static_cast<unsigned long long>(gs.prims_drawn - s.trace_prims),
             static_cast<unsigned long long>(gs.vertex_writes - s.trace_verts),
             static_cast<unsigned long long>(gs.image_qwords - s.trace_qwords));
  s.trace_gif = gif;
  s.trace_prims = gs.prims_drawn;
  s.trace_verts = gs.vertex_writes;
  s.trace_qwords = gs.image_qwords;
  if (frame % 600 != 0) return;
  dump_threads();
  log_vif_statistics();
}

}  // namespace

PictureDifference compare_pictures(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  PictureDifference d;
  // Only the part that both pictures have is compared; pixels beyond the shorter one count neither
  // as equal nor as different.
  const size_t n = std::min(a.size(), b.size());
  // (The frames compared: the software display picture, at most 1024 x 1024 pixels.)
  // bound: a fixed table's size (the display picture's 1024 x 1024 pixels at most)
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    // Holds the largest difference among the three low bytes; the top byte is ignored. 0xFF101010
    // against 0xFF121013 gives 3, which counts as a differing pixel, while a result of 2 would
    // only raise max.
    uint64_t t = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int ca = static_cast<int>((a[i] >> shift) & 0xFF), cb = static_cast<int>((b[i] >> shift) & 0xFF);
      t = std::max<uint64_t>(t, static_cast<uint64_t>(ca > cb ? ca - cb : cb - ca));
    }
    if (t > 2) ++d.pixels;
    d.max = std::max(d.max, t);
  }
  return d;
}

uint64_t compare_frames_compared() { return fe().compared; }
uint64_t compare_frames_differing() { return fe().differing; }
const DisplayDesc& display_desc() { return fe().desc; }
int display_size_width() { return fe().display_w; }
int display_size_height() { return fe().display_h; }

DisplayPicture display_picture() {
  const GsState& gs = g_gs;
  const size_t count = static_cast<size_t>(std::max(gs.display_width, 0)) * static_cast<size_t>(std::max(gs.display_height, 0));
  // A picture whose pixel count does not match the stated size is withheld, so callers test pixels
  // before use. The returned pointer refers to the vector in g_gs and lasts only until that is
  // resized or replaced.
  if (count == 0 || gs.display_picture.size() != count) return {};
  return {gs.display_picture.data(), gs.display_width, gs.display_height};
}

// Decodes the registers into the shared description first, then takes one of two paths: the GPU
// alone, or software drawing with an optional comparison.
void gs_display() {
  FrameEndState& s = fe();
  const Switches& sw = switches();
  GsState& gs = g_gs;
  const uint64_t pmode = gs_priv_read64(kPmode), smode2 = gs_priv_read64(kSmode2);
  // Circuit 2 wins when both are enabled; 0 means that neither is, and the picture is then marked
  // off.
  const int circuit = (pmode & 2) ? 2 : (pmode & 1) ? 1 : 0;
  const uint64_t dispfb = gs_priv_read64(circuit == 1 ? kDispfb1 : kDispfb2);
  const uint64_t display = gs_priv_read64(circuit == 1 ? kDisplay1 : kDisplay2);
  if (circuit != 0) {
    const uint32_t dw = (display >> 32) & 0xFFF, magh = (display >> 23) & 0xF;
    const uint32_t dh = (display >> 44) & 0x7FF, magv = (display >> 27) & 0x3;
    // The fields hold one less than their meaning: DW 2559 with MAGH 3 gives 2560 / 4 = 640
    // pixels. Each side outside 64 to 1024 is replaced on its own by 640 or 448.
    const int w = static_cast<int>((dw + 1) / (magh + 1)), h = static_cast<int>((dh + 1) / (magv + 1));
    s.display_w = (w < 64 || w > 1024) ? 640 : w;
    s.display_h = (h < 64 || h > 1024) ? 448 : h;
  }
  DisplayDesc& d = s.desc;
  // The register counts in pages and the description in blocks, 32 to a page, so page 3 becomes
  // 96.
  d.fbp = static_cast<uint32_t>(dispfb & 0x1FF) * 32;
  // A width of 0 is taken as 1, so the address calculation never works with an empty row.
  d.fbw = (dispfb >> 9) & 0x3F ? static_cast<uint32_t>((dispfb >> 9) & 0x3F) : 1;
  d.psm = (dispfb >> 15) & 0x1F;
  d.dbx = (dispfb >> 32) & 0x7FF;
  d.dby = (dispfb >> 43) & 0x7FF;
  d.width = s.display_w;
  d.height = s.display_h;
  d.off = circuit == 0;
  // Fields are used only when both low bits of SMODE2 are set; CSR bit 13 then picks field 1 when
  // set and field 2 when clear.
  d.field = (circuit != 0 && (smode2 & 3) == 3) ? ((gs_priv_read64(kCsr) & 0x2000) ? 1 : 2) : 0;

  // Logs only on a change of the registers. The logged flag makes the first call report even if
  // all of them are zero, as the stored values start out.
  if (sw.dispdbg && (!s.dispdbg_logged || pmode != s.dbg_pmode || dispfb != s.dbg_dispfb || display != s.dbg_display ||
                     smode2 != s.dbg_smode2)) {
    log_printf("display: pmode=%llX smode2=%llX dispfb=%llX display=%llX -> %dx%d fbp=%X dby=%u",
               static_cast<unsigned long long>(pmode), static_cast<unsigned long long>(smode2),
               static_cast<unsigned long long>(dispfb), static_cast<unsigned long long>(display), d.width, d.height, d.fbp,
               d.dby);
    s.dispdbg_logged = true;
    s.dbg_pmode = pmode;
    s.dbg_dispfb = dispfb;
    s.dbg_display = display;
    s.dbg_smode2 = smode2;
  }
  if (gs_replaying())
    if (const char* fb = std::getenv("GM3_REPLAY_SHOWFB"))
      d.fbp = static_cast<uint32_t>(std::strtoul(fb, nullptr, 16));

  if (gs.gpu_alone) {
    present_gpu_picture(d);
    return;
  }
  // The picture is read straight from local memory, so drawing has to be finished first; the
  // comparison afterwards needs the finished software picture.
  wait_for_rasteriser();
  draw_software_picture(d);
  if (gs.gpu_active) compare_with_gpu(d);
}

void vsync_frame_end() {
  FrameEndState& s = fe();
  const Switches& sw = switches();
  GsState& gs = g_gs;
  const uint64_t frame = vsync_frame();
  gs_settle_transfer_writes();  // (a transfer's run pays from the frame it ran in)

  // 1. Recording marker and countdown.
  if (gs_recording()) {
    gs_record_frame_end();
    // Runs after the marker is written, so the current frame is included. The default 600 goes to
    // 599 at the first frame end and reaches 0 at the 600th; a setting of 0 or 1 closes after one
    // frame.
    s.countdown = s.countdown < 0 ? sw.gsrec_frames - 1 : s.countdown - 1;
    if (s.countdown <= 0) {
      gs_record_close();
      s.countdown = -1;
      log_printf("GS recording finished");
    }
  }
  // 2. Capture triggers.
  if (sw.capture_at_set && frame == sw.capture_at) gs.capture_requested = 1;
  if (sw.capture_gameframe_set) {
    const uint64_t games = game_frame_counter();
    // Several vsyncs can fall within one game frame, so a listed number is looked up only when the
    // counter changes; otherwise it would ask for a capture at each of them.
    if (games != s.gameframe_last_look) {
      s.gameframe_last_look = games;
      if (gameframe_listed(sw.capture_gameframe, games)) gs.capture_requested = 1;
    }
  }
  // 3. Capture start.
  if (gs.capture_requested) {
    // Cleared even when a recording is already open, so such a request is dropped and does not
    // start a capture later.
    gs.capture_requested = 0;
    if (!gs_recording()) start_capture();
  }
  // 4. Profiler report.
  if (frame % 600 == 0) {
    profiler_report();
    if (std::getenv("GM3_SPINLOG")) dump_polling_loops();
  }
  // 5. The display step.
  gs_display();
  // 6. The capture's picture.
  const DisplayPicture pic = display_picture();
  // Comes after the display step, so the PNG normally shows the frame in which the capture began.
  // With no picture available the flag stays set and a later frame supplies it.
  if (s.capture_picture_pending && pic.pixels) {
    s.capture_picture_pending = false;
    write_png(gs.capture_name + ".png", pic.pixels, static_cast<uint32_t>(pic.width), static_cast<uint32_t>(pic.height));
  }
  // 7. The host frame.
  host_frame_update(pic.pixels, pic.width, pic.height);
  // 8. The frame dump.
  if (pic.pixels) dump_frame_png(pic.pixels, static_cast<uint32_t>(pic.width), static_cast<uint32_t>(pic.height), frame);
  // 9. Game speed and watchdog.
  watchdog(s);
  // 10. DMA statistics.
  trace_dma_statistics(s, frame);
}

void display_reset_for_tests() {
  // The recording is closed before its countdown is thrown away with the rest of the state.
  gs_record_close();
  fe() = FrameEndState{};
}

}  // namespace gm3
