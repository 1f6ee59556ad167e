// Object relocation: every link of a loaded object file gets the difference between the
// block's address and the file's stored base added, in place, once.
//
// The file's counts, terminators and links are trusted only as far as the block reaches: a
// link is followed (read or written through) only when its new value lies inside the block,
// and arrays and terminated lists end at the block's end. A damaged file is reported once.
//
// A file's relocation runs whole, whatever the frame's work share holds: the file is set up
// only once every link is moved, and its stored base says "relocated" only then. Its work is
// bounded by its block instead. Each word of the block is relocated (or looked at to be
// relocated) at most once: a word met a second time is not moved again and not followed, and
// a step of a walk that meets no word not met before (itself or through the walks it starts)
// ends its walk. So every step that goes on has met a word of the block of its own; each walk
// starts from a step or from one of the table's fixed steps, a step starts a few walks, and
// walks nest a few deep: the relocation makes a few steps a word of its block at most.
// bench/behaviour_walks_bench.cpp BM_RelocateFileBlock, over the dearest shapes (records met
// before named again, each at a place of its own; one object or one cell record named by
// millions of words), measures at most 10.1 ns a word of the block on the optimised build on a
// loaded machine: a bank's largest block (86 rows of 256 KiB) relocates in under 60 ms and all
// of guest RAM in under 90 ms, once for each load. A valid file relocates every link once,
// from the one place that names it, so it meets no word twice and relocates as it always did.
// Called on their own, outside a file's relocation, the two routines take their steps from the
// frame's share as before.
#include "game/file_loading/relocation.h"

#include <string>
#include <vector>

#include "game/file_loading/file_loading.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

namespace of = object_file;

// The block being relocated; outside a file's relocation the bound is the game's part of guest
// RAM (a record below it, in the kernel's memory, is no record). `cut`: a step of a routine
// called on its own found the frame's work share spent, and it ended there. Inside a file:
// `met`, a bit for each word of the block that the relocation has met, and `fresh`, the words
// it has met so far.
struct Bounds {
  uint64_t lo = kGameMemoryBase, hi = kGuestRamBytes;
  bool damaged = false;
  bool in_file = false;
  bool cut = false;
  std::vector<uint64_t>* met = nullptr;
  uint64_t fresh = 0;
};
Bounds g_bounds;

// The met words of the file being relocated (host memory: a bit a word, a megabyte for the
// whole of guest RAM), kept between files.
std::vector<uint64_t> g_met;

// Called on their own, the routines' walks end where their records do, but links may name one
// record again and again (a list of one object): each step takes its cost from the frame's
// work share, in ns of the optimised build measured by bench/behaviour_walks_bench.cpp
// BM_RelocateFile (the same steps inside a file) on a loaded machine, rounded up. A step
// reaches its records through the links, each anywhere in memory.
// A step over small records one after another, its links relocated (BM_RelocateFile/1:
// 19.7-21.5 ns a record of six links of a terminated array, the most a record of such a run
// has).
constexpr uint64_t kWordUnits = 24;
// A link word of an array or a terminated list of links (BM_RelocateFile/0: 5.0-5.3 ns a word).
constexpr uint64_t kLinkWordUnits = 6;
// A record reached through a link, out of the cache, its links relocated, charged for each
// record a step reaches (BM_RelocateFile/2: 78-97 ns a list entry's record; /3: 564-688 ns an
// emitter of four records, one reached through another, up to 172 a record; /4: 198-227 ns a
// cell of three records and a word).
constexpr uint64_t kRecordUnits = 200;
constexpr const char* kRelocationWalk = "file relocation";

class Walk {
 public:
  Walk(uint32_t d, Bounds* b) : d_(d), b_(b) {}

  bool in(uint64_t a, uint64_t n = 4) const { return a >= b_->lo && a + n <= b_->hi; }
  bool check(uint64_t a, uint64_t n = 4) {
    if (in(a, n)) return true;
    b_->damaged = true;
    return false;
  }
  // Each step takes its units from the frame's work share; once the share cannot give them the
  // walk ends where it stands: no step goes on and no word is written after. A file's
  // relocation has a share as at the frame's start (run_bounded), which a valid file's words
  // never spend, and its walks end by the words they meet besides.
  bool take(uint64_t units) {
    if (work_take(units, kRelocationWalk) && !b_->cut) return true;
    b_->cut = true;
    return false;
  }
  // Inside a file, marks the word at a (inside the block) as met: false when it was met before.
  // Outside, every word is new.
  bool meet(uint64_t a) {
    if (b_->met == nullptr) return true;
    const uint64_t i = (a - b_->lo) / 4;
    uint64_t& bits = (*b_->met)[i / 64];
    const uint64_t bit = uint64_t{1} << (i % 64);
    if ((bits & bit) != 0) return false;
    bits |= bit;
    ++b_->fresh;
    return true;
  }
  // The words met so far: a step of a walk that meets none ends the walk.
  uint64_t fresh() const { return b_->fresh; }
  bool met_none_since(uint64_t before) const { return b_->met != nullptr && b_->fresh == before; }
  uint32_t rd(uint64_t a) { return check(a) ? mem_read32(static_cast<uint32_t>(a)) : 0; }
  int32_t rds(uint64_t a) { return static_cast<int32_t>(rd(a)); }
  uint32_t rd16(uint64_t a) { return check(a, 2) ? mem_read16(static_cast<uint32_t>(a)) : 0; }
  uint32_t rd8(uint64_t a) { return check(a, 1) ? mem_read8(static_cast<uint32_t>(a)) : 0; }
  void wr(uint64_t a, uint32_t v) {
    if (!b_->cut && check(a)) mem_write32(static_cast<uint32_t>(a), v);
  }
  // Relocates the word at a (0 stays 0); its new value. A word met before is not moved again
  // and leads nowhere (0).
  uint32_t rel(uint64_t a) {
    if (b_->cut || !check(a) || !meet(a)) return 0;
    const uint32_t v = mem_read32(static_cast<uint32_t>(a));
    if (v == 0) return 0;
    mem_write32(static_cast<uint32_t>(a), v + d_);
    return v + d_;
  }
  // The same, except that a word holding `keep` stays as it is.
  void rel_unless(uint64_t a, uint32_t keep) {
    if (b_->cut || !check(a) || !meet(a)) return;
    const uint32_t v = mem_read32(static_cast<uint32_t>(a));
    if (v != 0 && v != keep) mem_write32(static_cast<uint32_t>(a), v + d_);
  }
  // The address a link leads to, or 0 when it is absent or leads outside the block.
  uint32_t follow(uint32_t v) {
    if (v == 0) return 0;
    return check(v, 1) ? v : 0;
  }
  uint32_t relf(uint64_t a) { return follow(rel(a)); }
  // A terminated list at L: each entry relocated, then fn(record it leads to) when inside; each
  // entry takes `units`. An entry met before ends the list.
  template <typename Fn>
  void list(uint32_t l, uint64_t units, Fn fn) {
    if (l == 0) return;
    for (uint64_t a = l;; a += 4) {
      if (!check(a) || !take(units)) return;
      const uint32_t v = mem_read32(static_cast<uint32_t>(a));
      if (v == 0 || !meet(a)) return;
      mem_write32(static_cast<uint32_t>(a), v + d_);
      if (const uint32_t r = follow(v + d_)) fn(r);
    }
  }
  void list_entries(uint32_t l) {
    list(l, kLinkWordUnits, [](uint32_t) {});
  }
  // n records of `stride` bytes from base: fn(record) for those that start inside the block,
  // each taking `units`; a record that meets no word not met before ends the array.
  template <typename Fn>
  void array(uint32_t base, uint64_t n, uint32_t stride, uint64_t units, Fn fn) {
    if (base == 0) return;
    for (uint64_t k = 0; k < n; ++k) {
      const uint64_t a = base + k * stride;
      if (!check(a, 1) || !take(units)) return;
      const uint64_t before = fresh();
      fn(a);
      if (met_none_since(before)) return;
    }
  }
  // An array of n links, each relocated, fn(record) for each that leads inside.
  template <typename Fn>
  void links(uint32_t base, uint64_t n, uint64_t units, Fn fn) {
    array(base, n, 4, units, [&](uint64_t e) {
      if (const uint32_t r = relf(e)) fn(r);
    });
  }
  void link_words(uint32_t base, uint64_t n) {
    array(base, n, 4, kLinkWordUnits, [&](uint64_t e) { rel(e); });
  }
  // Records of `stride` bytes from base until one whose word +0 is `end`.
  template <typename Fn>
  void until(uint32_t base, uint32_t stride, uint32_t end, uint64_t units, Fn fn) {
    if (base == 0) return;
    for (uint64_t a = base;; a += stride) {
      if (!check(a) || !take(units)) return;
      if (mem_read32(static_cast<uint32_t>(a)) == end) return;
      const uint64_t before = fresh();
      fn(a);
      if (met_none_since(before)) return;
    }
  }
  void fields(uint64_t rec, std::initializer_list<uint32_t> offs) {
    if (rec == 0) return;
    for (uint32_t o : offs) rel(rec + o);
  }
  uint64_t count_s32(uint64_t a) {
    const int32_t n = rds(a);
    return n > 0 ? static_cast<uint64_t>(n) : 0;
  }
  uint64_t count_s16(uint64_t a) {
    const int16_t n = static_cast<int16_t>(rd16(a));
    return n > 0 ? static_cast<uint64_t>(n) : 0;
  }
  uint32_t d() const { return d_; }

 private:
  uint32_t d_;
  Bounds* b_;
};

void relocate_ga_object(Walk& w, uint32_t g, bool third_list) {
  if (g == 0) return;
  using namespace ga_object;
  if (third_list) {
    w.fields(g, {kPolygons, kMatrix, kParams, kVertices, kNormals, kTexCoords, kColours});
  } else {
    w.fields(g, {kPolygons, kVertices, kNormals, kTexCoords, kColours});
  }
}

void relocate_cells(Walk& w, uint32_t cells, uint64_t n) {
  w.array(cells, n, 4, 3 * kRecordUnits, [&](uint64_t cell) {
    const uint32_t x = w.relf(cell);
    if (x == 0) return;
    const uint32_t a0 = w.relf(x + 0), a4 = w.relf(x + 4);
    const uint64_t m = w.count_s32(x + 8);
    for (uint64_t k = 0; k < m && w.take(kWordUnits); ++k) {
      const bool in0 = a0 != 0 && w.in(a0 + 4 * k), in4 = a4 != 0 && w.in(a4 + 4 * k);
      const uint64_t before = w.fresh();
      if (a0 != 0) w.rel(a0 + 4 * k);
      if (a4 != 0) w.rel(a4 + 4 * k);
      if ((!in0 && !in4) || w.met_none_since(before)) break;
    }
  });
}

void relocate_part_group(Walk& w, uint32_t r, bool second) {
  if (const uint32_t s = w.relf(r + 48)) {
    if (w.rd(s + 12) == 0) {
      w.rel(s + 16);
      w.rel(s + 20);
      w.wr(s + 12, 1);
    }
  }
  w.rel(r + 80);
  w.rel(r + 84);
  const uint32_t entries = w.relf(r + 92);
  w.rel(r + 116);
  w.rel(r + 120);
  w.array(entries, w.rd16(r + 68), 128, 2 * kRecordUnits, [&](uint64_t e) {
    relocate_ga_object(w, w.relf(e + 104), false);
    w.rel(e + 108);
  });
  if (second) {
    w.fields(r, {96, 100, 104, 108, 112});
  } else {
    w.fields(r, {96, 104, 108, 112});
  }
}

void relocate_hit_data(Walk& w, uint32_t p, uint32_t flag) {
  if (p == 0) return;
  auto attack = [&](uint32_t a) { w.fields(a, {208, 212}); };
  if (flag == 0) {
    w.list_entries(w.relf(p + 0));
    w.rel(p + 4);
    for (uint32_t k = 0; k < 64; ++k) w.rel(p + 16 + 4 * k);
    w.links(w.relf(p + 672), w.count_s32(p + 676), kRecordUnits, attack);
    w.link_words(w.relf(p + 680), w.count_s32(p + 684));
    w.rel(p + 692);
    w.rel(p + 700);
  } else {
    w.link_words(w.relf(p + 0), w.rd8(p + 24));
    w.rel(p + 4);
    w.links(w.relf(p + 8), w.rd8(p + 25), kRecordUnits, attack);
    w.fields(p, {12, 16, 20, 32, 40});
  }
}

void relocate_table(Ctx* ctx, Walk& w, uint32_t f, uint32_t b, uint32_t flag) {
  const uint32_t t = f + of::kDataTable;
  auto objects = [&](uint32_t list) {
    if (list != 0) invoke(ctx, ahRelocateQelPs2ObjectArry, {list, f, b});
  };
  w.rel(t + 16);                                                   // 1
  objects(w.relf(t + 24));                                         // 2
  objects(w.relf(t + 28));                                         // 3
  if (const uint32_t r = w.relf(t + 40)) {                         // 4
    w.rel(r + 0);
    w.array(w.relf(r + 4), w.count_s32(r + 20), 20, kWordUnits, [&](uint64_t e) {
      w.rel_unless(e + 16, 0xFFFFFFFFu);
    });
    w.rel(r + 12);
    w.rel(r + 16);
  }
  if (const uint32_t m = w.relf(t + 44)) {                         // 5
    w.array(m + 64, w.count_s16(m + 2), 896, kRecordUnits, [&](uint64_t part) { w.rel(part + 4); });
  }
  w.links(w.relf(t + 48), w.count_s32(t + 56), 2 * kRecordUnits, [&](uint32_t r) {  // 6
    w.fields(r, {28, 32, 36, 40});
    const uint32_t a = w.relf(r + 48);
    w.link_words(a, w.rd(r + 44));
  });
  w.links(w.relf(t + 52), w.count_s32(t + 60), kRecordUnits, [&](uint32_t r) { w.rel(r + 0); });  // 7
  w.rel(t + 64);                                                   // 8
  w.rel(t + 68);
  w.link_words(w.relf(t + 72), w.count_s32(t + 20));
  w.list(w.relf(t + 36), kRecordUnits, [&](uint32_t r) { w.fields(r, {16, 20}); });  // 9
  relocate_hit_data(w, w.relf(t + 32), flag);                     // 10
  if (const uint32_t r = w.relf(t + 76)) w.fields(r, {4, 8, 0});  // 11
  if (const uint32_t r = w.relf(t + 80)) {                         // 12
    w.array(w.relf(r + 0), w.rd16(r + 4), 16, kRecordUnits, [&](uint64_t e) {
      w.until(w.relf(e + 12), 16, 0, kWordUnits, [&](uint64_t l) { w.fields(l, {0, 4, 8, 12}); });
    });
  }
  if (const uint32_t r = w.relf(t + 84)) {                         // 13
    w.rel(r + 4);
    w.until(w.relf(r + 0), 12, 0, kWordUnits, [&](uint64_t s) { w.rel(s); });
  }
  w.list(w.relf(t + 88), 4 * kRecordUnits, [&](uint32_t o) {       // 14
    relocate_ga_object(w, w.relf(o + 0), false);
    w.rel(o + 4);
    w.rel(o + 8);
    if (const uint32_t e = w.relf(o + 12)) {
      if (const uint32_t s = w.relf(e + 44)) {
        if (w.rd(s + 4) == 0) {
          w.rel(s + 8);
          w.wr(s + 4, 1);
        }
      }
      w.fields(e, {48, 52, 56, 60});
    }
    w.fields(o, {20, 24, 28, 32, 36});
  });
  w.list(w.relf(t + 92), 2 * kRecordUnits, [&](uint32_t m) {       // 15
    w.array(w.relf(m + 4), w.rd8(m + 2), 28, kWordUnits, [&](uint64_t e) { w.fields(e, {0, 20}); });
  });
  w.list(w.relf(t + 96), 2 * kRecordUnits, [&](uint32_t o) {       // 16
    relocate_ga_object(w, w.relf(o + 0), true);
    w.fields(o, {4, 20, 24});
  });
  w.rel(t + 100);                                                  // 17
  w.list(w.relf(t + 104), 3 * kRecordUnits, [&](uint32_t c) {      // 18
    const uint32_t cells = w.relf(c + 16);
    const uint32_t list = w.relf(c + 20);
    relocate_cells(w, cells, static_cast<uint64_t>(w.rd16(c + 4) * w.rd16(c + 6)));
    w.list_entries(list);
  });
  w.list(w.relf(t + 144), kRecordUnits, [&](uint32_t r) { w.fields(r, {12, 16}); });  // 19
  if (const uint32_t q = w.relf(t + 108)) {                        // 20
    w.fields(q, {0, 4, 8, 12, 16, 20, 24});
    const uint32_t first = w.relf(q + 32);
    static constexpr uint32_t kPairs[8][2] = {{28, 32}, {36, 40}, {44, 48}, {52, 56},
                                              {60, 64}, {68, 72}, {76, 80}, {84, 88}};
    for (const auto& pair : kPairs) {
      const uint32_t groups = pair[1] == 32 ? first : w.relf(q + pair[1]);
      w.array(groups, w.count_s32(q + pair[0]), 16, kRecordUnits, [&](uint64_t g) {
        const uint32_t w4 = w.rel(g + 4);
        const uint32_t a = w.relf(g + 12);
        const uint64_t n = w.rd16(g + 8);
        // bound: a 16-bit count (the group's u16 link count)
        for (uint64_t j = 0; j < n && a != 0 && w.take(kWordUnits); ++j) {
          if (!w.check(a + 4 * j)) break;
          const uint64_t before = w.fresh();
          w.rel(a + 4 * j);
          if ((j == 1 && w4 == 0) || w.met_none_since(before)) break;
        }
      });
    }
  }
  w.rel(t + 112);                                                  // 21
  w.until(w.relf(t + 116), 40, 0xFFFFFFFFu, kWordUnits, [&](uint64_t r) { w.fields(r, {16, 20, 24, 28, 32, 36}); });  // 22
  w.until(w.relf(t + 128), 40, 0xFFFFFFFFu, kWordUnits, [&](uint64_t r) { w.fields(r, {20, 24, 28, 32, 36}); });      // 23
  w.until(w.relf(t + 132), 36, 0xFFFFFFFFu, kWordUnits, [&](uint64_t r) { w.fields(r, {20, 24, 28, 32}); });          // 24
  w.list(w.relf(t + 120), 3 * kRecordUnits, [&](uint32_t r) { relocate_part_group(w, r, false); });  // 25
  w.list(w.relf(t + 124), 3 * kRecordUnits, [&](uint32_t r) { relocate_part_group(w, r, true); });   // 26
  w.list(w.relf(t + 136), 2 * kRecordUnits, [&](uint32_t l) {      // 27
    w.array(w.relf(l + 16), w.count_s32(l + 12), 20, kWordUnits, [&](uint64_t e) { w.fields(e, {0, 4, 16}); });
  });
  if (const uint32_t k = w.relf(t + 140)) {                        // 28
    w.until(w.relf(k + 0), 20, 0, kWordUnits, [&](uint64_t r) { w.rel(r); });
    w.until(w.relf(k + 4), 8, 0xFFFFFFFFu, kRecordUnits, [&](uint64_t r) { w.link_words(w.relf(r + 4), w.count_s32(r + 0)); });
    w.until(w.relf(k + 8), 8, 0xFFFFFFFFu, kRecordUnits, [&](uint64_t r) {
      w.array(w.relf(r + 4), w.count_s32(r + 0), 24, kWordUnits, [&](uint64_t e) { w.fields(e, {4, 8, 12, 16, 20}); });
    });
  }
  w.list(w.relf(t + 148), kRecordUnits, [&](uint32_t r) { w.rel(r + 8); });  // 29
  w.list_entries(w.relf(t + 152));                                 // 30
  w.list(w.relf(t + 160), 2 * kRecordUnits, [&](uint32_t c) {      // 31
    w.rel(c + 16);
    relocate_cells(w, w.relf(c + 8), static_cast<uint64_t>(w.rd16(c + 4) * w.rd16(c + 6)));
  });
  w.rel(t + 184);                                                  // 32
  if (flag == 0) {
    if (const uint32_t h = w.relf(t + 188)) invoke(ctx, ahRelocateBehavior, {h, f, b});
    if (const uint32_t p = w.relf(t + 196)) {
      w.rel(p + 0);
      const uint32_t a = w.relf(p + 8);
      w.rel(p + 16);
      w.array(a, w.count_s32(p + 12), 20, kWordUnits, [&](uint64_t e) { w.fields(e, {0, 12}); });
    }
    if (const uint32_t c = w.relf(t + 192)) {
      w.rel(c + 0);
      w.rel(c + 4);
      w.array(w.relf(c + 8), w.rd8(c + 14), 8, kWordUnits, [&](uint64_t e) { w.rel(e); });
    }
    if (const uint32_t r = w.relf(t + 204)) w.rel(r + 0);
    if (const uint32_t r = w.relf(t + 216)) {
      w.array(w.relf(r + 4), w.count_s32(r + 0), 80, kWordUnits, [&](uint64_t e) { w.fields(e, {0, 4, 8, 44}); });
    }
    w.list(w.relf(t + 212), kRecordUnits, [&](uint32_t r) { w.rel(r + 0); });
    if (const uint32_t r = w.relf(t + 220)) {
      w.array(w.relf(r + 4), w.count_s32(r + 0), 16, kWordUnits, [&](uint64_t e) { w.fields(e, {0, 4}); });
    }
    w.list_entries(w.relf(t + 224));
    w.wr(t + 232, 0);
  } else if (const uint32_t c = w.relf(t + 192)) {
    w.array(w.relf(c + 4), w.count_s32(c + 0), 16, kRecordUnits, [&](uint64_t e) {
      w.rel(e + 4);
      const uint32_t a = w.relf(e + 12);
      w.array(a, w.count_s32(e + 8), 8, kWordUnits, [&](uint64_t k) { w.rel(k + 4); });
    });
  }
}

void relocate_file(Ctx* ctx, GuestAddr f, uint32_t flag, std::vector<uint64_t>& met) {
  Walk w(0, &g_bounds);
  const uint32_t b = w.rd(f + of::kStoredBase);
  if (b == f) return;
  const uint32_t tag = w.rd(f + of::kTag);
  if (tag != of::kTagBhvr && tag != of::kTagShpe && tag != of::kTagRoom) return;
  // The block's words as met bits, none met yet.
  met.assign((g_bounds.hi - g_bounds.lo + 3) / 4 / 64 + 1, 0);
  g_bounds.met = &met;
  Walk walk(f - b, &g_bounds);
  if (tag == of::kTagBhvr) {
    walk.list(f + of::kBehaviourList, kRecordUnits, [&](uint32_t h) { invoke(ctx, ahRelocateBehavior, {h, f, b}); });
  } else {
    relocate_table(ctx, walk, f, b, flag);
  }
  // Every link is moved: the file is placed.
  if (walk.check(f + of::kStoredBase)) mem_write32(f + of::kStoredBase, f);
}

void run_bounded(Ctx* ctx, GuestAddr block, uint32_t flag, uint64_t hi, const char* name) {
  // Loading work that what the frame's walks spent before must not cut: a file meets each word
  // of its block once at most, and a valid one a small part of a share's worth.
  WorkShareAsAtFrameStart share;
  const Bounds saved = g_bounds;
  std::vector<uint64_t> met;
  met.swap(g_met);  // a file relocated inside another's (a guest call) has bits of its own
  g_bounds = Bounds{.lo = block, .hi = hi > block ? hi : block, .in_file = true};
  relocate_file(ctx, block, flag, met);
  const std::string shown = name != nullptr ? std::string(name) : "file at " + std::to_string(block);
  if (g_bounds.damaged)
    log_printf("file server: %s: damaged object file, links outside the file left as stored", shown.c_str());
  if (g_bounds.cut)
    log_printf("file server: %s: damaged object file, its relocation ended with the frame's share of work", shown.c_str());
  g_bounds = saved;
  if (g_met.empty()) met.swap(g_met);
}

// Called on its own, the behaviour walk's steps take their cost from the frame's work share, in
// ns of the optimised build measured by bench/behaviour_walks_bench.cpp BM_RelocateBehaviour,
// rounded up. Each run of keys ends inside memory, but groups x tracks x rounds do not (every
// group may name the same tracks, every track the same keys): the share ends such a walk where
// it stands. Inside a file, a track or key met before ends its walk instead.
// A group: its count and track link read, the link relocated (groups lie one after another;
// BM_RelocateBehaviour/3: 7.6-8.3 ns a group naming no track).
constexpr uint64_t kGroupUnits = 9;
// A track: read at a place of its own out of the cache, its key link relocated, and the first
// key of its run out of the cache too (a track's keys lie one after another from there):
// BM_RelocateBehaviour/1, 252-260 ns a group with its track and its one key, each at a place
// of its own, less a group and a key; /2, 109-150 ns a group with a track of no key.
constexpr uint64_t kTrackUnits = 250;
// A key of a run: checked, its link relocated and its size read (BM_RelocateBehaviour/0:
// 4.1-5.3 ns a key of one run of 4,096 that 64 groups of 64 tracks all name).
constexpr uint64_t kKeyUnits = 6;

// Relocates the behaviour at h, each group, track and key taking its units.
void relocate_behaviour(Walk& w, uint32_t h) {
  using namespace behaviour;
  const uint64_t groups = w.count_s16(h + kGroupCount);
  w.array(h + kGroups, groups, kGroupBytes, kGroupUnits, [&](uint64_t g) {
    const uint32_t tracks = w.relf(g + kGroupTracks);
    w.array(tracks, w.count_s16(g + kGroupTrackCount), kTrackBytes, kTrackUnits, [&](uint64_t t) {
      const uint32_t k = w.relf(t + kTrackKeys);
      const int8_t type = static_cast<int8_t>(w.rd8(t + kTrackType));
      const uint32_t c = w.rd16(t + kTrackKeyCount);
      const uint32_t word = w.rd(t + kTrackW);
      if (k == 0) return;
      uint64_t s = k;
      uint32_t rounds = 0, budget_start = 0;
      switch (type) {
        case kType72:
          s = static_cast<uint32_t>(k + word);
          rounds = c;
          budget_start = word;
          break;
        case kType62:
          rounds = c + 1;
          budget_start = word;
          break;
        case kType61:
          rounds = c + 1;
          budget_start = word & kType61RunMask;
          break;
        default:
          return;
      }
      // A round with no size to take takes no key.
      if (static_cast<int32_t>(budget_start) <= 0) return;
      // bound: a 16-bit count (the track's u16 key count, one round more for two types)
      for (uint32_t r = 0; r < rounds; ++r) {
        int32_t budget = static_cast<int32_t>(budget_start);
        while (budget > 0) {
          if (!w.take(kKeyUnits) || !w.check(s, kKeyBytes)) return;
          const uint64_t before = w.fresh();
          w.rel(s + kKeyLink);
          if (w.met_none_since(before)) return;
          budget = static_cast<int32_t>(static_cast<uint32_t>(budget) - w.rd(s + kKeySize));
          s += kKeyBytes;
        }
      }
    });
  });
}

// A relocation routine that the game calls outside a file's relocation has the game's memory
// for its block and says its own cut; inside one, the file's block and cut are its.
template <typename Fn>
void routine(const char* what, uint32_t at, Fn fn) {
  if (g_bounds.in_file) return fn();
  const Bounds saved = g_bounds;
  g_bounds = Bounds{};
  fn();
  if (g_bounds.cut)
    log_printf("file server: %s at 0x%08X: the frame's share of work ended in its relocation; the links not reached are left as stored", what, at);
  g_bounds = saved;
}

}  // namespace

void ahRelocateQelPs2ObjectArry(Ctx* ctx) {
  const uint32_t list = ctx->a0();
  routine("an object list", list, [&] {
    Walk w(ctx->a1() - ctx->a2(), &g_bounds);
    w.list(list, 2 * kRecordUnits, [&](uint32_t o) {
      using namespace qel_ps2_object;
      w.rel(o + kDrawCtrlParams);
      w.rel(o + kTexBufferParams);
      relocate_ga_object(w, w.relf(o + kDrawRecord), false);
      w.rel(o + kTexBufferPacket);
      w.rel(o + kDrawCtrlPacket);
    });
  });
}

void ahRelocateBehavior(Ctx* ctx) {
  const uint32_t h = ctx->a0();
  routine("a behaviour", h, [&] {
    Walk w(ctx->a1() - ctx->a2(), &g_bounds);
    if (w.check(h, 1)) relocate_behaviour(w, h);
  });
}

void ahRelocateFileObject(Ctx* ctx) { run_bounded(ctx, ctx->a0(), ctx->a1(), kGuestRamBytes, nullptr); }

void relocate_file_object(Ctx* ctx, GuestAddr block, uint32_t character_flag, uint32_t capacity, const char* name) {
  run_bounded(ctx, block, character_flag, static_cast<uint64_t>(block) + capacity, name);
}

}  // namespace gm3::game
