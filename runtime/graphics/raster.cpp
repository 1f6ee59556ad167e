// The software rasteriser's ring and workers, and the scan conversion of triangles,
// lines, points and sprites.
#include "runtime/graphics/raster.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <emmintrin.h>
#endif

#include "runtime/core/log.h"
#include "runtime/core/wait_word.h"
#include "runtime/gpu/renderer.h"
#include "runtime/graphics/raster_span.h"

namespace gm3 {


namespace {

// ---- The ring ------------------------------------------------------------------------------
// The main thread files every primitive it pushes under each band (4 rows with more than four
// workers, 8 with fewer) the primitive can draw into. A thread draws by claiming a unit, two
// neighbouring bands (the first of them even) or, once few are left, a single band, drawing
// the unit's filed primitives in order and releasing it, so every pixel is drawn by one thread
// at a time and in push order, whichever threads those are. A primitive filed under both bands
// of a pair is set up once for the pair's rows (a full screen makes some 56 pairs with more
// than four workers, enough to keep 16 threads evenly busy); the last single bands even out
// the threads' ends of the frame. The workers, and the main thread while it waits for them,
// claim whichever unit has work, each looking from a place of its own in the filed bands on: a
// thread that loses its processor holds back only the unit it holds.
constexpr int kBands = 512;  // at most: 2048 rows of 4
constexpr int kMaskWords = kBands / 64;
// Rows per band (1 << shift) and the bands of 2048 rows; set while no worker runs.
int g_band_shift = 2;
int g_band_total = kBands;
// The threads that draw (the workers and the main thread); set while no worker runs.
int g_drawing_threads = 1;
constexpr uint64_t kBandListSlots = kRasterRingSlots;

// head and tail on lines of their own: the drawing thread and the filing main thread each
// write one of them.
struct alignas(64) Band {
  std::atomic<uint64_t> head{0};  // entries drawn; written by the thread holding the band
  alignas(64) std::atomic<uint64_t> tail{0};  // entries filed; written by the main thread
};

std::unique_ptr<RasterPrim[]> g_ring;
// Per band, the numbers (low 32 bits) of the primitives filed under it, in push order.
std::unique_ptr<uint32_t[]> g_band_lists;
Band g_bands[kBands];
alignas(64) std::atomic<uint64_t> g_pending[kMaskWords];  // bit b: band b may have entries to draw
alignas(64) std::atomic<uint64_t> g_held[kMaskWords];     // bit b: a thread holds band b
// The first and last band (low and high 16 bits) filed since the last idle point.
alignas(64) std::atomic<uint32_t> g_filed_range{0xFFFFu};
alignas(64) std::atomic<uint64_t> g_produced{0};
// Sleeping threads. A worker sleeps on g_work_word, which changes when a band may have
// become claimable (filed work, a band released with work filed meanwhile, the end of the
// workers or of their pause); the main thread sleeps on g_done_word, which changes when a
// band is released or a worker ends. A waker changes the word only when somebody sleeps (or
// is about to): the sleeper counts itself before it tests its condition for the last time,
// and the waker tests the count after it made the condition true, so one of the two sees the
// other. Each word and count on a line of its own.
alignas(64) std::atomic<uint32_t> g_work_word{0};
alignas(64) std::atomic<int> g_sleepers{0};
alignas(64) std::atomic<uint32_t> g_done_word{0};
alignas(64) std::atomic<int> g_main_waiting{0};
// Main thread only: bands filed since the last idle point that may still have entries to
// draw (a band found drawn leaves the set: only the main thread files), and the first
// primitive number whose ring slot may still be read.
uint64_t g_filed[kMaskWords] = {};
uint64_t g_room_until = 0;
int g_worker_count = 0;
uint64_t g_last_waited = 0;
uint64_t g_renderer_syncs = 0;
// Tests replace the workers: a worker of an older generation leaves its loop.
std::atomic<int> g_generation{0};
std::atomic<int> g_live_workers{0};
// Tests: workers take no bands while this is set (as if they never got a processor).
std::atomic<bool> g_workers_paused{false};

// A sleeping thread looks at its condition again after this long even if nobody woke it.
constexpr uint32_t kSleepCheckMs = 100;

inline void cpu_pause() {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// How long a waiting thread spins before it blocks (microseconds): a worker that has just
// drawn, and the main thread waiting for the last bands, long enough to find the next frame's
// work when frames come back to back; a worker that woke to find nothing, some 4,000 pauses.
constexpr int kSpinAfterWorkUs = 250;
constexpr int kSpinIdleUs = 110;
constexpr int kSpinMainUs = 250;

// Spins (pauses, and now and then the processor offered to another thread: when the machine
// has more running threads than processors, a thread that holds a band may be waiting for
// this one's) until ready() holds or `budget_us` microseconds have passed; true when ready.
template <class Ready>
bool spin_until(Ready&& ready, int budget_us) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::microseconds(budget_us);
  for (uint32_t spin = 1;; ++spin) {
    cpu_pause();
    if (ready()) return true;
    if ((spin & 63) == 0) {
      if (Clock::now() >= until) return false;
      std::this_thread::yield();
    }
  }
}

// ---- Pages drawn through one layout ------------------------------------------------------
// Each worker draws the rows it owns, which orders the writes to one word of memory only
// while every queued primitive reaches that word as the same pixel row. A page is tagged with
// how the queued work reaches it (the swizzle family of the format and the page's row in the
// buffer: together they fix the pixel row of every word of the page); a primitive that reaches
// a tagged page another way waits for the workers first. Tags count from the last idle point.
uint32_t g_page_tag[kGsPages];
uint64_t g_page_epoch[kGsPages];
uint64_t g_epoch = 1;
uint64_t g_layout_waits = 0;

// Texture pages read from local memory by the workers: any drawing into them must wait.
constexpr uint32_t kTagTextureRead = 0xFFFF0000u;

// The swizzle family of a format: formats of one family put a word at the same pixel.
uint32_t layout_family(uint32_t psm) {
  switch (psm) {
    case kPsmZ32: case kPsmZ24: return 1;
    case kPsmCt16: return 2;
    case kPsmCt16S: return 3;
    case kPsmZ16: return 4;
    case kPsmZ16S: return 5;
    case kPsmT8: return 6;
    case kPsmT4: return 7;
    default: return 0;  // PSMCT32, PSMCT24, PSMT8H, PSMT4HL, PSMT4HH and the rest read as 32-bit
  }
}

struct PixelRect {
  uint32_t x0, y0, x1, y1;  // inclusive, 0..2047
};

// Tags (or, with check_only, tests) the pages of a rectangle of one buffer. Returns false
// when a page already carries another tag of the current epoch.
bool tag_pages(uint32_t psm, uint32_t bp, uint32_t bw, const PixelRect& r, bool texture) {
  uint32_t ws, hs;
  gs_page_shift(psm, &ws, &hs);
  const uint32_t ppr = gs_pages_per_row(psm, bw);
  const uint32_t base = bp / 32;
  const uint32_t family = layout_family(psm);
  bool ok = true;
  for (uint32_t row = r.y0 >> hs; row <= r.y1 >> hs; ++row) {
    const uint32_t tag = texture ? kTagTextureRead : (family + 1) << 8 | row;
    for (uint32_t col = r.x0 >> ws; col <= r.x1 >> ws; ++col) {
      const uint32_t page = (base + row * ppr + col) % kGsPages;
      if (g_page_epoch[page] == g_epoch) {
        if (g_page_tag[page] != tag) ok = false;
      } else {
        g_page_epoch[page] = g_epoch;
        g_page_tag[page] = tag;
      }
    }
  }
  return ok;
}

// The pixels a primitive can reach, within the scissor. Triangles and sprites draw pixels
// whose centres lie inside the vertices' box (a margin covers rounding of the edges); lines
// and points draw at truncated coordinates. A box one pixel too wide would reach past the
// buffer's width into the next row of pages, so it is kept tight.
bool prim_rect(const RasterPrim& p, PixelRect* out) {
  const int n = p.type >= 3 && p.type <= 5 ? 3 : (p.type >= 1 && p.type <= 6 ? 2 : 1);
  float lx = p.vertices[0].x, hx = lx, ly = p.vertices[0].y, hy = ly;
  for (int k = 1; k < n; ++k) {
    lx = std::fmin(lx, p.vertices[k].x); hx = std::fmax(hx, p.vertices[k].x);
    ly = std::fmin(ly, p.vertices[k].y); hy = std::fmax(hy, p.vertices[k].y);
  }
  auto limit = [](float f) { return std::isnan(f) ? 0.0 : std::clamp(static_cast<double>(f), -1e9, 1e9); };
  const double x_lo = limit(lx), x_hi = limit(hx), y_lo = limit(ly), y_hi = limit(hy);
  const bool centres = n != 1 && p.type != 1 && p.type != 2;
  auto lo = [&](double c) {
    const double err = 1e-3 + std::fabs(c) * 1e-6;
    return static_cast<int64_t>(centres ? std::ceil(c - 0.5 - err) : std::floor(c - err));
  };
  auto hi = [&](double c) {
    const double err = 1e-3 + std::fabs(c) * 1e-6;
    // Truncation takes coordinates in (-1, 0) to 0.
    return centres ? static_cast<int64_t>(std::floor(c - 0.5 + err))
                   : std::max(static_cast<int64_t>(std::floor(c + err)), static_cast<int64_t>(c));
  };
  const int64_t x0 = std::max<int64_t>(lo(x_lo), p.scax0), x1 = std::min<int64_t>(hi(x_hi), p.scax1);
  const int64_t y0 = std::max<int64_t>(lo(y_lo), p.scay0), y1 = std::min<int64_t>(hi(y_hi), p.scay1);
  if (x1 < x0 || y1 < y0) return false;
  *out = {static_cast<uint32_t>(x0) & 0x7FF, static_cast<uint32_t>(y0) & 0x7FF, static_cast<uint32_t>(x1) & 0x7FF,
          static_cast<uint32_t>(y1) & 0x7FF};
  return true;
}

// Tags every page the primitive reads or writes; false on a page reached another way.
bool tag_prim_pages(const RasterPrim& p) {
  if (p.type > 7) return true;
  bool ok = true;
  if (p.tme && !p.texels && !p.tex_index) {
    // Sampled from local memory: the region modes reach up to texel 1023.
    const uint32_t w = p.wms >= 2 ? 1024u : 1u << p.tw, h = p.wmt >= 2 ? 1024u : 1u << p.th;
    ok &= tag_pages(p.tpsm, p.tbp, p.tbw, {0, 0, std::max(w, 1u << p.tw) - 1, std::max(h, 1u << p.th) - 1}, true);
  }
  PixelRect r;
  if (!prim_rect(p, &r)) return ok;
  if (!p.zonly || p.date) ok &= tag_pages(p.fpsm, p.fbp, p.fbw, r, false);
  if (p.zte) ok &= tag_pages(p.zpsm, p.zbp, p.fbw, r, false);
  return ok;
}

inline uint64_t band_bit(int b) { return 1ull << (b & 63); }

// Some band has work and no thread holds it.
bool claimable() {
  for (int w = 0; w < kMaskWords; ++w)
    if ((g_pending[w].load() & ~g_held[w].load()) != 0) return true;
  return false;
}


// Whether anyone sleeps on a word, asked after the caller made a sleeper's condition true.
// A read-modify-write rather than a load: it meets sleep_on's count in the count's one order
// of changes, so either it sees the sleeper, or the sleeper's count reads from it (release,
// then acquire) and the sleeper's check sees the condition. Orders stated on the atomics
// themselves are what ThreadSanitizer can judge; a stand-alone fence it does not see.
bool any_sleeper(std::atomic<int>& sleepers) { return sleepers.fetch_add(0, std::memory_order_acq_rel) != 0; }

// After the caller made a sleeper's condition true: wakes up to `count` sleepers of the word,
// if there are any.
void wake(std::atomic<uint32_t>& word, std::atomic<int>& sleepers, int count = kWaitWordAll) {
  if (!any_sleeper(sleepers)) return;
  word.fetch_add(1);
  wait_word_wake(&word, count);
}

// Waking a sleeping worker costs the waker several microseconds (on a virtual machine above
// ten), so new work wakes one worker, and every worker that wakes to work wakes two more:
// the main thread goes on at once and the pool is awake after a few rounds.
constexpr int kWakeFanOut = 2;

// The main thread's wake of a worker that has not come back from its sleep yet: until one
// does (or for at most kWakeAnswerUs, should the wake have found nobody), pushes leave the
// sleepers alone. Every push would otherwise pay for a wake while the first woken worker is
// still on its way (a wake takes some tens of microseconds to arrive, pushes come every few).
alignas(64) std::atomic<bool> g_wake_unanswered{false};
std::chrono::steady_clock::time_point g_wake_sent;  // main thread only
constexpr int kWakeAnswerUs = 300;

// Main thread, after filing new work: wakes a worker unless one is already on its way.
void wake_for_new_work() {
  if (!any_sleeper(g_sleepers)) return;
  const auto now = std::chrono::steady_clock::now();
  if (g_wake_unanswered.load(std::memory_order_relaxed) && now - g_wake_sent < std::chrono::microseconds(kWakeAnswerUs))
    return;
  g_wake_sent = now;
  g_wake_unanswered.store(true, std::memory_order_relaxed);
  g_work_word.fetch_add(1);
  wait_word_wake(&g_work_word, 1);
}

// Sleeps on the word unless ready() holds once the caller has counted itself a sleeper.
template <class Ready>
void sleep_on(std::atomic<uint32_t>& word, std::atomic<int>& sleepers, Ready&& ready) {
  const uint32_t seen = word.load();
  sleepers.fetch_add(1, std::memory_order_acq_rel);  // pairs with any_sleeper
  if (!ready()) wait_word_wait(&word, seen, kSleepCheckMs);
  sleepers.fetch_sub(1);
}

// The calling thread's rows while it draws a unit: `count` bands from band b on (b even when
// count is 2).
void set_unit_rows(int b, int count) {
  RasterThread& t = raster_thread();
  t.band_shift = g_band_shift + (count - 1);
  t.band_count = g_band_total >> (count - 1);
  t.band_index = b >> (count - 1);
}

// Draws the primitives filed under the unit of `count` bands from band b (held by the calling
// thread) until none is left. Two lists are merged by push order; a primitive found in only one
// of them (so far: the main thread may be filing it under the other) draws that band's rows.
void drain_unit(int b, int count) {
  Band* bands[2] = {&g_bands[b], &g_bands[b + count - 1]};
  const uint32_t* lists[2] = {&g_band_lists[static_cast<size_t>(b) * kBandListSlots],
                              &g_band_lists[static_cast<size_t>(b + count - 1) * kBandListSlots]};
  RasterThread& rt = raster_thread();
  const int saved_count = rt.band_count, saved_index = rt.band_index, saved_shift = rt.band_shift;
  rt.in_band = true;
  uint64_t h[2], t[2];
  for (int i = 0; i < count; ++i) h[i] = bands[i]->head.load(std::memory_order_relaxed);
  int rows = 0;  // the unit the thread-local rows are set for: 0 none, 1 first band, 2 second, 3 both
  auto draw = [&](uint32_t entry, int which) {
    if (rows != which) {
      rows = which;
      if (which == 3) set_unit_rows(b, 2);
      else set_unit_rows(b + which - 1, 1);
    }
    rasterise_band(g_ring[entry & (kRasterRingSlots - 1)]);
  };
  for (;;) {
    bool left = false;
    for (int i = 0; i < count; ++i) {
      t[i] = bands[i]->tail.load(std::memory_order_acquire);
      left |= h[i] != t[i];
    }
    if (!left) {
      for (int i = 0; i < count; ++i) g_pending[(b + i) >> 6].fetch_and(~band_bit(b + i));
      // Nothing filed after the bits were cleared?
      bool filed = false;
      for (int i = 0; i < count; ++i) filed |= bands[i]->tail.load() != h[i];
      if (!filed) break;
      continue;
    }
    if (count == 1) {
      for (; h[0] < t[0]; ++h[0]) {
        draw(lists[0][h[0] & (kBandListSlots - 1)], 1);
        bands[0]->head.store(h[0] + 1, std::memory_order_release);
      }
      continue;
    }
    while (h[0] < t[0] || h[1] < t[1]) {
      const uint32_t e0 = h[0] < t[0] ? lists[0][h[0] & (kBandListSlots - 1)] : 0;
      const uint32_t e1 = h[1] < t[1] ? lists[1][h[1] & (kBandListSlots - 1)] : 0;
      if (h[0] < t[0] && h[1] < t[1] && e0 == e1) {
        draw(e0, 3);
        bands[0]->head.store(++h[0], std::memory_order_release);
        bands[1]->head.store(++h[1], std::memory_order_release);
      } else if (h[1] >= t[1] || (h[0] < t[0] && static_cast<int32_t>(e0 - e1) < 0)) {
        draw(e0, 1);
        bands[0]->head.store(++h[0], std::memory_order_release);
      } else {
        draw(e1, 2);
        bands[1]->head.store(++h[1], std::memory_order_release);
      }
    }
  }
  rt.in_band = false;
  rt.band_count = saved_count;
  rt.band_index = saved_index;
  rt.band_shift = saved_shift;
}

// Claims a unit that has work and draws it; false when no band could be claimed. Pairs while
// there are more free bands than two per drawing thread, single bands after that.
bool draw_some() {
  uint64_t free[kMaskWords], any = 0;
  int free_count = 0;
  for (int w = 0; w < kMaskWords; ++w) {
    free[w] = g_pending[w].load(std::memory_order_acquire) & ~g_held[w].load(std::memory_order_acquire);
    any |= free[w];
    free_count += __builtin_popcountll(free[w]);
  }
  if (any == 0) return false;
  // Each thread looks from a place of its own in the filed bands on, so that frame after
  // frame it tends to draw the same rows, whose memory its own cache still holds.
  const uint32_t range = g_filed_range.load(std::memory_order_relaxed);
  const uint32_t lo = range & 0xFFFF, hi = range >> 16;
  const uint32_t threads = static_cast<uint32_t>(g_drawing_threads);
  const int own = raster_thread().slot;  // the main thread after the workers
  const uint32_t slot = own < 0 ? threads - 1 : static_cast<uint32_t>(own);
  const uint32_t start = hi >= lo ? (lo + (hi - lo + 1) * slot / threads) & ~1u : 0;
  const bool pairs = free_count > 2 * g_drawing_threads;
  // Pass 0 looks for pairs with both bands free (with pairs on), pass 1 for any free band: the
  // free bands from the start on, word by word (the start's word again at the end for the
  // bands below it).
  for (int pass = pairs ? 0 : 1; pass < 2; ++pass)
    for (int k = 0; k <= kMaskWords; ++k) {
      const int w = static_cast<int>(((start >> 6) + static_cast<uint32_t>(k)) % kMaskWords);
      uint64_t m = pass == 0 ? free[w] & (free[w] >> 1) & 0x5555555555555555ull : free[w];
      if (k == 0) m &= ~0ull << (start & 63);
      for (; m != 0; m &= m - 1) {
        const int b = w * 64 + __builtin_ctzll(m);
        const uint64_t want = pass == 0 ? 3ull << (b & 63) : band_bit(b);
        const uint64_t got = ~g_held[w].fetch_or(want) & want;
        free[w] &= ~want;
        if (got == 0) continue;  // claimed by another thread
        const int first = got & band_bit(b) ? b : b + 1;
        const int count = got == want ? __builtin_popcountll(want) : 1;
        drain_unit(first, count);
        g_held[w].fetch_and(~got);
        // Primitives filed while the unit was held, and a main thread waiting for it.
        if (g_pending[w].load() & got) wake(g_work_word, g_sleepers, 1);
        wake(g_done_word, g_main_waiting);
        return true;
      }
    }
  return false;
}

// Every band filed since the last idle point is drawn.
bool all_drawn() {
  for (int w = 0; w < kMaskWords; ++w)
    for (uint64_t m = g_filed[w]; m != 0; m &= m - 1) {
      const int b = w * 64 + __builtin_ctzll(m);
      const Band& band = g_bands[b];
      if (band.head.load(std::memory_order_acquire) != band.tail.load(std::memory_order_relaxed)) return false;
      g_filed[w] &= ~band_bit(b);
    }
  return true;
}

// Main thread: draws bands while there are any to claim, then spins a little and blocks
// until done() holds.
template <class Done>
void main_wait(Done&& done) {
  for (;;) {
    if (done()) return;
    if (draw_some()) continue;
    if (spin_until([&] { return done() || claimable(); }, kSpinMainUs)) continue;
    sleep_on(g_done_word, g_main_waiting, [&] { return done() || claimable(); });
  }
}

// Main thread: waits until the ring slot of primitive n may be overwritten.
void wait_for_room(uint64_t n) {
  if (n < g_room_until) return;
  auto room = [n] {
    uint64_t oldest = n;  // the oldest primitive a band has still to draw
    for (int w = 0; w < kMaskWords; ++w)
      for (uint64_t m = g_filed[w]; m != 0; m &= m - 1) {
        const int b = w * 64 + __builtin_ctzll(m);
        const uint64_t h = g_bands[b].head.load(std::memory_order_acquire);
        const uint64_t t = g_bands[b].tail.load(std::memory_order_relaxed);
        if (h == t) {
          g_filed[w] &= ~band_bit(b);
          continue;
        }
        const uint32_t entry = g_band_lists[static_cast<size_t>(b) * kBandListSlots + (h & (kBandListSlots - 1))];
        oldest = std::min(oldest, n - static_cast<uint32_t>(static_cast<uint32_t>(n) - entry));
      }
    g_room_until = oldest + kRasterRingSlots;
    return n < g_room_until;
  };
  if (!room()) main_wait(room);
}

void rasteriser_worker(int generation, int slot) {
  raster_thread().slot = slot;
  auto retired = [&] { return g_generation.load() != generation; };
  auto work = [] { return !g_workers_paused.load() && claimable(); };
  bool drew = false;
  for (;;) {
    if (retired()) break;
    if (!g_workers_paused.load() && draw_some()) {
      drew = true;
      continue;
    }
    const bool ready = spin_until([&] { return work() || retired(); }, drew ? kSpinAfterWorkUs : kSpinIdleUs);
    if (ready) continue;
    sleep_on(g_work_word, g_sleepers, [&] { return work() || retired(); });
    g_wake_unanswered.store(false, std::memory_order_relaxed);
    drew = false;
    if (work()) wake(g_work_word, g_sleepers, kWakeFanOut);
  }
  g_live_workers.fetch_sub(1);
  wake(g_done_word, g_main_waiting);
}

// Retires the running workers (tests only; in a run the workers live as long as the process).
void stop_workers() {
  if (g_worker_count == 0) return;
  raster_wait_idle();
  g_worker_count = 0;
  ++g_generation;
  wake(g_work_word, g_sleepers);
  while (g_live_workers.load() != 0) sleep_on(g_done_word, g_main_waiting, [] { return g_live_workers.load() == 0; });
}

// Starts n workers; false when a thread could not be created (the started ones are retired).
bool start_workers(int n) {
  if (!g_ring) g_ring = std::make_unique<RasterPrim[]>(kRasterRingSlots);
  // Left uninitialised: a band's list is only read where it was filed.
  if (!g_band_lists) g_band_lists.reset(new uint32_t[static_cast<size_t>(kBands) * kBandListSlots]);
  for (Band& band : g_bands) {
    band.head.store(0);
    band.tail.store(0);
  }
  for (int w = 0; w < kMaskWords; ++w) {
    g_pending[w].store(0);
    g_held[w].store(0);
    g_filed[w] = 0;
  }
  g_room_until = 0;
  g_filed_range.store(0xFFFFu);
  g_band_shift = n > 4 ? 2 : 3;
  g_band_total = 2048 >> g_band_shift;
  g_drawing_threads = n + 1;
  const int generation = g_generation.load();
  const uint64_t start = g_produced.load();
  g_worker_count = n;
  for (int k = 0; k < n; ++k) {
    ++g_live_workers;
    try {
      std::thread(rasteriser_worker, generation, k).detach();
    } catch (const std::system_error&) {
      --g_live_workers;
      stop_workers();
      return false;
    }
  }
  g_last_waited = start;
  ++g_epoch;
  return true;
}

// The bands a primitive can draw into (rows within the scissor, a row of margin
// around its vertices); false when there are none. Non-finite coordinates take the whole
// scissor (they draw nothing, or rows the margin cannot bound).
bool prim_bands(const RasterPrim& p, int* b0, int* b1) {
  if (p.type > 7 || p.scay0 > p.scay1) return false;
  const int n = p.type >= 3 && p.type <= 5 ? 3 : (p.type >= 1 && p.type <= 6 ? 2 : 1);
  float ly = p.vertices[0].y, hy = ly;
  bool finite = std::isfinite(ly);
  for (int k = 1; k < n; ++k) {
    finite = finite && std::isfinite(p.vertices[k].y);
    ly = std::fmin(ly, p.vertices[k].y);
    hy = std::fmax(hy, p.vertices[k].y);
  }
  int64_t r0 = p.scay0, r1 = std::min<int64_t>(p.scay1, 2047);
  if (finite) {
    r0 = std::max<int64_t>(r0, static_cast<int64_t>(std::floor(std::clamp(static_cast<double>(ly), -1e9, 1e9))) - 1);
    r1 = std::min<int64_t>(r1, static_cast<int64_t>(std::ceil(std::clamp(static_cast<double>(hy), -1e9, 1e9))) + 1);
  }
  if (r1 < r0) return false;
  *b0 = static_cast<int>(r0 >> g_band_shift);
  *b1 = static_cast<int>(r1 >> g_band_shift);
  return true;
}

// ---- Scan conversion -------------------------------------------------------------------------
double limit_coord(double c) { return std::clamp(c, -1e9, 1e9); }
int clamp255(double v) { return !(v > 0) ? 0 : v >= 255 ? 255 : static_cast<int>(v); }
uint32_t depth_of(double v) { return !(v > 0) ? 0u : v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// Texel coordinates of a vertex for lines, points and sprites.
void vertex_texel(const RasterPrim& p, const GsVertex& v, float* u, float* t) {
  if (p.fst) {
    *u = v.u;
    *t = v.v;
    return;
  }
  const float inv = v.q == 0.0f ? 1.0f : 1.0f / v.q;
  *u = v.s * inv * static_cast<float>(1u << p.tw);
  *t = v.t * inv * static_cast<float>(1u << p.th);
}

// The per-pixel steps of every primitive.
inline void shade(const RasterPrim& p, int x, int y, uint32_t z, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
                  uint32_t f, float u, float v) {
  if (p.tme) apply_texture_function(p, r, g, b, a, u, v);
  draw_pixel(p, x, y, z, r, g, b, a, f);
}

// True when some row of [y0, y1] belongs to the calling thread.
bool owns_any_row(int64_t y0, int64_t y1) {
  const RasterThread& t = raster_thread();
  if (t.band_count <= 1) return true;
  if (y1 < y0) return false;
  if (y1 - y0 + 1 >= (int64_t{1} << t.band_shift) * t.band_count) return true;
  for (int64_t band = y0 >> t.band_shift; band <= (y1 >> t.band_shift); ++band)
    if (band % t.band_count == t.band_index) return true;
  return false;
}

// While a thread draws one band (the shared drawing of the workers), the rows outside it.
void clip_rows_to_band(int64_t* r0, int64_t* r1) {
  const RasterThread& t = raster_thread();
  if (!t.in_band) return;
  const int64_t rows = int64_t{1} << t.band_shift;
  *r0 = std::max<int64_t>(*r0, int64_t{t.band_index} * rows);
  *r1 = std::min<int64_t>(*r1, int64_t{t.band_index} * rows + rows - 1);
}

void draw_triangle(const RasterPrim& p) {
  const GsVertex* v = p.vertices;
  const float dx1 = v[1].x - v[0].x, dy1 = v[1].y - v[0].y;
  const float dx2 = v[2].x - v[0].x, dy2 = v[2].y - v[0].y;
  const double k = static_cast<double>(dy2) * dx1 - static_cast<double>(dy1) * dx2;
  if (k == 0.0 || !std::isfinite(k)) return;
  const GsVertex& A = v[0];
  const GsVertex& B = k >= 0 ? v[1] : v[2];
  const GsVertex& C = k >= 0 ? v[2] : v[1];
  const float bxa = B.x - A.x, bya = B.y - A.y, cxa = C.x - A.x, cya = C.y - A.y;
  const double d = static_cast<double>(bxa) * cya - static_cast<double>(cxa) * bya;
  if (!(d > 0.0) || !std::isfinite(d)) return;

  const double min_y = limit_coord(std::min({A.y, B.y, C.y})), max_y = limit_coord(std::max({A.y, B.y, C.y}));
  int64_t row0 = std::max<int64_t>(static_cast<int64_t>(std::floor(min_y)), p.scay0);
  int64_t row1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(max_y)), p.scay1);
  clip_rows_to_band(&row0, &row1);
  if (row1 < row0 || !owns_any_row(row0, row1)) return;

  // Attribute planes: value(x, y) = base + ddx (x + 0.5 - Ax) + ddy (y + 0.5 - Ay).
  struct Plane { double base, ddx, ddy; };
  auto plane = [&](double a, double b, double c) {
    return Plane{a, ((b - a) * cya - (c - a) * bya) / d, ((c - a) * bxa - (b - a) * cxa) / d};
  };
  enum {
    kZ = kPlaneZ, kR = kPlaneR, kG = kPlaneG, kB = kPlaneB, kA = kPlaneA, kS = kPlaneS,
    kT = kPlaneT, kQ = kPlaneQ, kU = kPlaneU, kV = kPlaneV, kF = kPlaneF, kPlanes = kPlaneCount
  };
  Plane pl[kPlanes];
  pl[kZ] = plane(A.z, B.z, C.z);
  pl[kR] = plane(A.r, B.r, C.r);
  pl[kG] = plane(A.g, B.g, C.g);
  pl[kB] = plane(A.b, B.b, C.b);
  pl[kA] = plane(A.a, B.a, C.a);
  pl[kS] = plane(A.s, B.s, C.s);
  pl[kT] = plane(A.t, B.t, C.t);
  pl[kQ] = plane(A.q, B.q, C.q);
  pl[kU] = plane(A.u, B.u, C.u);
  pl[kV] = plane(A.v, B.v, C.v);
  pl[kF] = plane(A.fog, B.fog, C.fog);
  const bool gouraud = p.iip;
  const GsVertex& last = v[2];
  const float tex_w = static_cast<float>(1u << p.tw), tex_h = static_cast<float>(1u << p.th);

  SpanPipe pipe;
  const bool fast = span_pipe_init(p, &pipe);
  double ddx[kPlanes];
  for (int k2 = 0; k2 < kPlanes; ++k2) ddx[k2] = pl[k2].ddx;

  struct Edge { float px, py, dx, dy; };
  const Edge edges[3] = {{B.x, B.y, C.x - B.x, C.y - B.y}, {C.x, C.y, A.x - C.x, A.y - C.y}, {A.x, A.y, B.x - A.x, B.y - A.y}};

  for (int64_t row = row0; row <= row1; ++row) {
    if (!raster_owns_row(static_cast<int>(row))) continue;
    const double Y = static_cast<double>(row) + 0.5;
    double L = -1e30, R = 1e30;
    bool skip = false;
    for (const Edge& e : edges) {
      if (e.dy != 0.0f) {
        const double X = (Y - e.py) * e.dx / e.dy + e.px;
        if (e.dy < 0) L = std::max(L, X);
        else R = std::min(R, X);
      } else {
        const double X = (Y - e.py) * e.dx;
        if (X < 0 || (X == 0 && e.dx <= 0)) { skip = true; break; }
      }
    }
    if (skip || R < L) continue;
    const double first_d = std::ceil(limit_coord(L) - 0.5), last_d = std::floor(limit_coord(R) - 0.5);
    int64_t first = static_cast<int64_t>(first_d), lastx = static_cast<int64_t>(last_d);
    if (first <= lastx && static_cast<double>(lastx) + 0.5 == R) --lastx;
    first = std::max<int64_t>(first, p.scax0);
    lastx = std::min<int64_t>(lastx, p.scax1);
    if (first > lastx) continue;

    const double ox = static_cast<double>(first) + 0.5 - A.x, oy = Y - A.y;
    double val[kPlanes];
    for (int k2 = 0; k2 < kPlanes; ++k2) val[k2] = pl[k2].base + pl[k2].ddx * ox + pl[k2].ddy * oy;
    const int y = static_cast<int>(row);
    if (fast) {
      pipe.triangle(pipe, y, static_cast<int>(first), static_cast<int>(lastx), val, ddx);
      continue;
    }
    for (int64_t x = first; x <= lastx; ++x) {
      uint32_t r, g, b, a;
      if (gouraud) {
        r = clamp255(val[kR]); g = clamp255(val[kG]); b = clamp255(val[kB]); a = clamp255(val[kA]);
      } else {
        r = last.r; g = last.g; b = last.b; a = last.a;
      }
      float u = 0, tv = 0;
      if (p.tme) {
        if (p.fst) {
          u = static_cast<float>(val[kU]);
          tv = static_cast<float>(val[kV]);
        } else {
          const double inv = val[kQ] == 0.0 ? 1.0 : 1.0 / val[kQ];
          u = static_cast<float>(val[kS] * inv * tex_w);
          tv = static_cast<float>(val[kT] * inv * tex_h);
        }
      }
      shade(p, static_cast<int>(x), y, depth_of(val[kZ]), r, g, b, a, static_cast<uint32_t>(clamp255(val[kF])), u, tv);
      for (int k2 = 0; k2 < kPlanes; ++k2) val[k2] += pl[k2].ddx;
    }
  }
}

// The k range whose pixels can land inside [lo - 1, hi + 2] along one axis.
void clip_steps(double c0, double dc, int64_t steps, double lo, double hi, int64_t* k0, int64_t* k1) {
  if (dc == 0) {
    if (c0 < lo - 1 || c0 > hi + 2) { *k0 = 1; *k1 = 0; }
    return;
  }
  double a = (lo - 1 - c0) * static_cast<double>(steps) / dc, b = (hi + 2 - c0) * static_cast<double>(steps) / dc;
  if (a > b) std::swap(a, b);
  a = std::clamp(a, -1.0, 4e18);
  b = std::clamp(b, -1.0, 4e18);
  *k0 = std::max<int64_t>(*k0, static_cast<int64_t>(std::floor(a)) - 2);
  *k1 = std::min<int64_t>(*k1, static_cast<int64_t>(std::ceil(b)) + 2);
}

void draw_line(const RasterPrim& p) {
  const GsVertex& v0 = p.vertices[0];
  const GsVertex& v1 = p.vertices[1];
  if (!std::isfinite(v0.x) || !std::isfinite(v0.y) || !std::isfinite(v1.x) || !std::isfinite(v1.y)) return;
  const float ddx = v1.x - v0.x, ddy = v1.y - v0.y;
  if (!std::isfinite(ddx) || !std::isfinite(ddy)) return;
  const double len = std::max(std::fabs(ddx), std::fabs(ddy));
  int64_t steps = static_cast<int64_t>(std::min(len, 4e9));
  if (steps < 2) steps = 1;
  int64_t k0 = 0, k1 = steps - 1;
  clip_steps(v0.x, ddx, steps, p.scax0, p.scax1, &k0, &k1);
  clip_steps(v0.y, ddy, steps, p.scay0, p.scay1, &k0, &k1);
  k0 = std::max<int64_t>(k0, 0);
  k1 = std::min<int64_t>(k1, steps - 1);
  float u0 = 0, t0 = 0, u1 = 0, t1 = 0;
  if (p.tme) {
    vertex_texel(p, v0, &u0, &t0);
    vertex_texel(p, v1, &u1, &t1);
  }
  for (int64_t k = k0; k <= k1; ++k) {
    const float f = static_cast<float>(k) / static_cast<float>(steps);
    const float fx = v0.x + ddx * f, fy = v0.y + ddy * f;
    // Far-away ends round the steps near the scissor to coordinates beyond any int.
    if (!(std::fabs(fx) < 1e9f) || !(std::fabs(fy) < 1e9f)) continue;
    const int x = static_cast<int>(fx), y = static_cast<int>(fy);
    if (!raster_owns_row(y)) continue;
    const uint32_t z = depth_of(static_cast<double>(v0.z) + (static_cast<double>(v1.z) - v0.z) * f);
    uint32_t r = v1.r, g = v1.g, b = v1.b, a = v1.a;
    if (p.iip) {
      r = clamp255(v0.r + f * (static_cast<float>(v1.r) - v0.r));
      g = clamp255(v0.g + f * (static_cast<float>(v1.g) - v0.g));
      b = clamp255(v0.b + f * (static_cast<float>(v1.b) - v0.b));
      a = clamp255(v0.a + f * (static_cast<float>(v1.a) - v0.a));
    }
    shade(p, x, y, z, r, g, b, a, v1.fog, u0 + (u1 - u0) * f, t0 + (t1 - t0) * f);
  }
}

void draw_point(const RasterPrim& p) {
  const GsVertex& v0 = p.vertices[0];
  if (!(std::fabs(v0.x) < 1e9f) || !(std::fabs(v0.y) < 1e9f)) return;
  const int x = static_cast<int>(v0.x), y = static_cast<int>(v0.y);
  if (!raster_owns_row(y)) return;
  float u = 0, t = 0;
  if (p.tme) vertex_texel(p, v0, &u, &t);
  shade(p, x, y, v0.z, v0.r, v0.g, v0.b, v0.a, v0.fog, u, t);
}

void draw_sprite(const RasterPrim& prim) {
  const GsVertex& v0 = prim.vertices[0];
  const GsVertex& v1 = prim.vertices[1];
  if (std::isnan(v0.x) || std::isnan(v0.y) || std::isnan(v1.x) || std::isnan(v1.y)) return;
  const double lx = limit_coord(std::min(v0.x, v1.x)), hx = limit_coord(std::max(v0.x, v1.x));
  const double ly = limit_coord(std::min(v0.y, v1.y)), hy = limit_coord(std::max(v0.y, v1.y));
  const int64_t c0 = std::max<int64_t>(static_cast<int64_t>(std::ceil(lx - 0.5)), prim.scax0);
  const int64_t c1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(hx - 0.5)) - 1, prim.scax1);
  const int64_t r0 = std::max<int64_t>(static_cast<int64_t>(std::ceil(ly - 0.5)), prim.scay0);
  const int64_t r1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(hy - 0.5)) - 1, prim.scay1);
  // The rows this thread draws (the sampling choice below looks at the sprite's first row).
  int64_t d0 = r0, d1 = r1;
  clip_rows_to_band(&d0, &d1);
  if (c1 < c0 || d1 < d0 || !owns_any_row(d0, d1)) return;

  if (prim.zonly) {
    if (!prim.zte || prim.zmsk || prim.ztst == 0) return;
    uint32_t z = v1.z;
    if (prim.zpsm == kPsmZ24) z = std::min(z, 0xFFFFFFu);
    else if (prim.zpsm != kPsmZ32) z = std::min(z, 0xFFFFu);
    for (int64_t y = d0; y <= d1; ++y) {
      if (!raster_owns_row(static_cast<int>(y))) continue;
      for (int64_t x = c0; x <= c1; ++x) {
        const uint32_t xx = static_cast<uint32_t>(x) & 0x7FF, yy = static_cast<uint32_t>(y) & 0x7FF;
        if (prim.ztst != 1) {
          const uint32_t stored = gs_read_pixel(prim.zpsm, prim.zbp, prim.fbw, xx, yy);
          if (prim.ztst == 2 ? z < stored : z <= stored) continue;
        }
        gs_write_pixel(prim.zpsm, prim.zbp, prim.fbw, xx, yy, z);
      }
    }
    return;
  }

  float U0 = 0, V0 = 0, U1 = 0, V1 = 0, du = 0, dv = 0;
  if (prim.tme) {
    vertex_texel(prim, v0, &U0, &V0);
    vertex_texel(prim, v1, &U1, &V1);
    const float wx = v1.x - v0.x, wy = v1.y - v0.y;
    du = wx != 0 ? (U1 - U0) / wx : 0.0f;
    dv = wy != 0 ? (V1 - V0) / wy : 0.0f;
  }
  const RasterPrim* p = &prim;
  RasterPrim nearest;
  if (prim.tme && prim.linear && std::fabs(du - 1.0f) < 0.0001f && std::fabs(dv - 1.0f) < 0.0001f) {
    const float su = U0 + (static_cast<float>(c0) + 0.5f - v0.x) * du - 0.5f;
    const float sv = V0 + (static_cast<float>(r0) + 0.5f - v0.y) * dv - 0.5f;
    if (std::fabs(su - std::round(su)) < 0.01f && std::fabs(sv - std::round(sv)) < 0.01f) {
      nearest = prim;
      nearest.linear = 0;
      p = &nearest;
    }
  }
  SpanPipe pipe;
  const bool fast = span_pipe_init(*p, &pipe);
  // A sprite narrower than a group of four lanes is drawn by the one-pixel loop, which gives the
  // same pixels without the lanes' set-up of each row (37 against 54 ns a row one pixel wide).
  const SpriteSpanFn row_span = fast && c1 - c0 < 3 ? pipe.sprite_one : pipe.sprite;
  for (int64_t y = d0; y <= d1; ++y) {
    if (!raster_owns_row(static_cast<int>(y))) continue;
    const float tv = V0 + (static_cast<float>(y) + 0.5f - v0.y) * dv;
    if (fast) {
      row_span(pipe, static_cast<int>(y), static_cast<int>(c0), static_cast<int>(c1), U0, du, v0.x, tv);
      continue;
    }
    for (int64_t x = c0; x <= c1; ++x) {
      const float u = U0 + (static_cast<float>(x) + 0.5f - v0.x) * du;
      shade(*p, static_cast<int>(x), static_cast<int>(y), v1.z, v1.r, v1.g, v1.b, v1.a, v1.fog, u, tv);
    }
  }
}

}  // namespace

void rasterise_band(const RasterPrim& p) {
  switch (p.type) {
    case 1: case 2: draw_line(p); return;
    case 3: case 4: case 5: draw_triangle(p); return;
    case 6: draw_sprite(p); return;
    case 0: case 7: draw_point(p); return;
    default: return;
  }
}

void raster_ring_push(const RasterPrim& p) {
  if (!tag_prim_pages(p)) {
    // Queued work reaches these pages another way: let it finish first.
    ++g_layout_waits;
    raster_wait_idle();
    if (!tag_prim_pages(p)) {
      // The primitive itself reaches one word as two different rows (frame and depth
      // overlapping in different formats, or a buffer that wraps around memory): it is
      // drawn here, whole and in order, while the workers are idle.
      raster_wait_idle();
      rasterise_band(p);
      return;
    }
  }
  const uint64_t n = g_produced.load(std::memory_order_relaxed);
  wait_for_room(n);
  g_ring[n & (kRasterRingSlots - 1)] = p;
  int b0 = 0, b1 = -1;
  if (prim_bands(p, &b0, &b1)) {
    const uint32_t range = g_filed_range.load(std::memory_order_relaxed);
    const uint32_t lo = std::min(range & 0xFFFF, static_cast<uint32_t>(b0)), hi = std::max(range >> 16, static_cast<uint32_t>(b1));
    if ((lo | hi << 16) != range) g_filed_range.store(lo | hi << 16, std::memory_order_relaxed);
    uint64_t filed[kMaskWords] = {};
    for (int b = b0; b <= b1; ++b) {
      Band& band = g_bands[b];
      const uint64_t t = band.tail.load(std::memory_order_relaxed);
      g_band_lists[static_cast<size_t>(b) * kBandListSlots + (t & (kBandListSlots - 1))] = static_cast<uint32_t>(n);
      band.tail.store(t + 1, std::memory_order_release);
      filed[b >> 6] |= band_bit(b);
    }
    for (int w = 0; w < kMaskWords; ++w) {
      if (filed[w] == 0) continue;
      g_filed[w] |= filed[w];
      g_pending[w].fetch_or(filed[w]);
    }
  }
  g_produced.store(n + 1);
  wake_for_new_work();
}

int raster_worker_count() { return g_worker_count; }
bool raster_busy() { return g_worker_count > 0 && g_produced.load() != g_last_waited; }
uint64_t renderer_syncs() { return g_renderer_syncs; }

void raster_wait_idle() {
  if (g_worker_count == 0) return;
  const uint64_t n = g_produced.load();
  if (n == g_last_waited) {
    ++g_epoch;
    return;
  }
  ++g_renderer_syncs;
  main_wait(all_drawn);
  for (uint64_t& m : g_filed) m = 0;
  g_filed_range.store(0xFFFFu, std::memory_order_relaxed);
  g_last_waited = n;
  ++g_epoch;
}

uint64_t raster_layout_waits() { return g_layout_waits; }

int renderer_thread_count(const char* text, int hardware_threads) {
  const int n = text ? std::atoi(text) : hardware_threads - 1;
  return std::min(n, kMaxRasterWorkers);
}

void start_renderer() {
  select_renderer();
  GsState& gs = g_gs;
  gs.gpu_active = gpu_backend_active();
  gs.gpu_alone = gs.gpu_active && !gpu_compare_mode();
  if (gs.gpu_alone) return;
  int n = renderer_thread_count(std::getenv("GM3_THREADS"), static_cast<int>(std::thread::hardware_concurrency()));
  if (n <= 1) {
    log_printf("renderer: single-threaded");
    return;
  }
  if (!start_workers(n)) {
    log_printf("renderer: worker threads could not be started; single-threaded");
    return;
  }
  log_printf("renderer: %d threads", n);
}

void raster_pause_workers_for_tests(bool on) {
  g_workers_paused.store(on);
  if (!on) wake(g_work_word, g_sleepers);
}

void raster_set_workers_for_tests(int n) {
  wait_rasteriser_idle();
  stop_workers();
  if (n > 1) start_workers(std::min(n, kMaxRasterWorkers));
}

}  // namespace gm3
