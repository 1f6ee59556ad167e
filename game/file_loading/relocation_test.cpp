#include <gtest/gtest.h>

#include "game/file_loading/objects.h"
#include "game/file_loading/relocation.h"
#include "runtime/core/work_share.h"
#include "tests/support/file_loading_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/object_file_builder.h"

namespace gm3::game {
namespace {

using test::ObjectFileBuilder;
namespace of = object_file;
constexpr uint32_t kT = 128;  // the data table

// A GAobject with all its links (third-list objects also have +88 and +92).
uint32_t ga(ObjectFileBuilder& b, bool third) {
  const uint32_t g = b.alloc(112);
  const uint32_t data = b.alloc(16);
  for (uint32_t o : {80u, 96u, 100u, 104u, 108u}) b.link(g + o, data);
  if (third) {
    b.link(g + 88, data);
    b.link(g + 92, data);
  } else {
    b.plain_link(g + 88, data);  // a matrix address that is no link here
  }
  b.put32(g + 72, 4);
  return g;
}

uint32_t object(ObjectFileBuilder& b) {
  const uint32_t o = b.alloc(28);
  const uint32_t p = b.alloc(16);
  b.link(o + 0, ga(b, false));
  b.link(o + 4, p);
  b.link(o + 20, p);
  b.link(o + 24, p);
  return o;  // +8 = 0: no texture buffer
}

// A behaviour header with tracks of the three walked types and one other.
uint32_t behaviour_header(ObjectFileBuilder& b) {
  using namespace behaviour;
  const uint32_t h = b.alloc(16 + 2 * 8);
  b.put16(h + kGroupCount, 2);
  const uint32_t tracks = b.alloc(5 * 32);
  b.put16(h + 16 + kGroupTrackCount, 5);
  b.link(h + 16 + kGroupTracks, tracks);
  b.put16(h + 24 + kGroupTrackCount, 0);  // a group without tracks
  const uint32_t target = b.alloc(16);
  // keys(n sizes): records of 24 bytes with sizes; the links of the first `linked` of them.
  auto keys = [&](const std::vector<int32_t>& sizes, size_t linked) {
    const uint32_t k = b.alloc(24 * static_cast<uint32_t>(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i) {
      const uint32_t r = k + 24 * static_cast<uint32_t>(i);
      b.put32(r + kKeySize, static_cast<uint32_t>(sizes[i]));
      if (i < linked) b.link(r + kKeyLink, target);
      else b.plain_link(r + kKeyLink, target);
    }
    return k;
  };
  auto track = [&](uint32_t i, int8_t type, uint32_t w, uint16_t c, uint32_t k) {
    const uint32_t t = tracks + 32 * i;
    b.link(t + kTrackKeys, k);
    b.put32(t + kTrackW, w);
    b.put8(t + kTrackType, static_cast<uint8_t>(type));
    b.put16(t + kTrackKeyCount, c);
  };
  // 62, c = 1: two runs of budget 10: sizes 4, 6 | 20 (overshoots), then one left over.
  track(0, kType62, 10, 1, keys({4, 6, 20, 1}, 3));
  // 61 with bit 26 set, c = 0: one run of budget 5: sizes 2, 3.
  track(1, kType61, 0x04000000u | 5, 0, keys({2, 3, 9}, 2));
  // 72, c = 0: no runs at all.
  track(2, kType72, 24, 0, keys({1, 1}, 0));
  // 72, c = 2: W = 24 skips the first record, runs of budget 24 (one record of 30, one of 24).
  track(3, kType72, 24, 2, [&] {
    const uint32_t k = keys({99, 30, 24, 5}, 0);
    b.link(k + 24 + kKeyLink, target);
    b.link(k + 48 + kKeyLink, target);
    return k;
  }());
  // Another type: its key data holds no links.
  track(4, 5, 100, 3, keys({1}, 0));
  return h;
}

// A scene (flag 0) or character (flag 1) shape file that reaches every list and array kind.
ObjectFileBuilder shape_file(uint32_t stored_base, uint32_t flag) {
  ObjectFileBuilder b(of::kTagShpe, stored_base);
  b.link(kT + 16, b.alloc(16));
  b.link(kT + 24, b.list({object(b), object(b)}));
  b.put32(kT + 28, 0);  // no second object list
  {  // +40
    const uint32_t r = b.alloc(24), e = b.alloc(3 * 20), x = b.alloc(16);
    b.link(kT + 40, r);
    b.link(r + 0, x);
    b.link(r + 4, e);
    b.link(r + 12, x);
    b.put32(r + 20, 3);
    b.link(e + 16, x);
    b.put32(e + 20 + 16, 0xFFFFFFFF);
  }
  {  // +44 model parts
    const uint32_t m = b.alloc(64 + 2 * 896);
    b.link(kT + 44, m);
    b.put16(m + 2, 2);
    b.link(m + 64 + 4, m);
    b.link(m + 64 + 896 + 4, m);
  }
  {  // +48 records with their unsigned count
    const uint32_t a = b.alloc(4), r = b.alloc(52), arr = b.alloc(8);
    b.link(kT + 48, a);
    b.put32(kT + 56, 1);
    b.link(a, r);
    for (uint32_t o : {28u, 32u, 40u}) b.link(r + o, arr);
    b.put32(r + 44, 2);
    b.link(r + 48, arr);
    b.link(arr, r);
    b.link(arr + 4, r);
  }
  {  // +52, +64, +72 base objects
    const uint32_t a = b.alloc(8), r = b.alloc(4), r2 = b.alloc(4), base = b.alloc(12);
    b.link(kT + 52, a);
    b.put32(kT + 60, 2);
    b.link(a, r);
    b.link(a + 4, r2);
    b.link(r, r);
    b.link(r2, r);
    b.link(kT + 64, r);
    b.link(kT + 72, base);
    b.put32(kT + 20, 3);
    for (uint32_t k = 0; k < 3; ++k) b.link(base + 4 * k, r);
  }
  {  // +36
    const uint32_t r = b.alloc(24);
    b.link(kT + 36, b.list({r}));
    b.link(r + 16, r);
  }
  {  // +32 hit data
    const uint32_t p = b.alloc(704), atk = b.alloc(216), arr = b.alloc(8), x = b.alloc(4);
    b.link(kT + 32, p);
    if (flag == 0) {
      b.link(p + 0, b.list({x, x}));
      for (uint32_t k = 0; k < 64; k += 7) b.link(p + 16 + 4 * k, x);
      b.link(p + 672, arr);
      b.put32(p + 676, 1);
      b.link(arr, atk);
      b.link(atk + 208, x);
      b.link(atk + 212, x);
      b.link(p + 700, x);
    } else {
      b.link(p + 0, arr);
      b.put8(p + 24, 2);
      b.link(arr, x);
      b.link(arr + 4, x);
      const uint32_t a8 = b.alloc(4);
      b.link(p + 8, a8);
      b.put8(p + 25, 1);
      b.link(a8, atk);
      b.link(atk + 212, x);
      b.link(p + 40, x);
    }
  }
  {  // +76, +80, +84
    const uint32_t trig = b.alloc(12), x = b.alloc(4);
    b.link(kT + 76, trig);
    b.link(trig + 8, x);
    const uint32_t r = b.alloc(8), e = b.alloc(2 * 16), l = b.alloc(3 * 16);
    b.link(kT + 80, r);
    b.link(r + 0, e);
    b.put16(r + 4, 2);
    b.link(e + 12, l);  // entry 1 has no links
    for (uint32_t o : {0u, 4u, 12u}) b.link(l + o, x);
    b.link(l + 16, x);
    const uint32_t s = b.alloc(8), recs = b.alloc(3 * 12);
    b.link(kT + 84, s);
    b.link(s + 0, recs);
    b.link(recs, x);
    b.link(recs + 12, x);
  }
  {  // +88 emitters sharing one record
    const uint32_t shared = b.alloc(12), x = b.alloc(4);
    b.link(shared + 8, x);
    std::vector<uint32_t> emitters;
    for (int i = 0; i < 2; ++i) {
      const uint32_t o = b.alloc(40), e = b.alloc(64);
      b.link(o + 0, ga(b, false));
      b.link(o + 12, e);
      b.link(o + 36, x);
      b.link(e + 44, shared);
      b.link(e + 60, x);
      emitters.push_back(o);
    }
    b.link(kT + 88, b.list(emitters));
  }
  {  // +92, +96
    const uint32_t m = b.alloc(8), e = b.alloc(2 * 28), x = b.alloc(4);
    b.put8(m + 2, 2);
    b.link(m + 4, e);
    b.link(e + 28 + 20, x);
    b.link(kT + 92, b.list({m}));
    const uint32_t o = b.alloc(28);
    b.link(o + 0, ga(b, true));
    b.plain_link(o + 8, x);  // stays as stored
    b.link(o + 24, x);
    b.link(kT + 96, b.list({o}));
    b.link(kT + 100, x);
  }
  {  // +104 cell tables: 2 x 2 with an empty cell, and one with a 0 dimension
    const uint32_t c = b.alloc(24), cells = b.alloc(16), xrec = b.alloc(12), a0 = b.alloc(8), a4 = b.alloc(8);
    const uint32_t y = b.alloc(4);
    b.put16(c + 4, 2);
    b.put16(c + 6, 2);
    b.link(c + 16, cells);
    b.link(c + 20, b.list({y}));
    b.link(cells + 4, xrec);  // cells 0, 2 and 3 are empty
    b.link(xrec + 0, a0);
    b.link(xrec + 4, a4);
    b.put32(xrec + 8, 2);
    for (uint32_t k = 0; k < 2; ++k) {
      b.link(a0 + 4 * k, y);
      b.link(a4 + 4 * k, y);
    }
    const uint32_t flat = b.alloc(24);
    b.put16(flat + 4, 0);
    b.put16(flat + 6, 65535);
    b.link(flat + 16, cells);  // followed for no cell
    b.link(flat + 20, b.list({y}));
    b.link(kT + 104, b.list({c, flat}));
  }
  {  // +108 with a group whose word +4 is 0
    const uint32_t q = b.alloc(92), groups = b.alloc(2 * 16), arr = b.alloc(5 * 4), x = b.alloc(4);
    b.link(kT + 108, q);
    b.link(q + 0, x);
    b.put32(q + 28, 2);
    b.link(q + 32, groups);
    b.link(groups + 4, x);
    b.put16(groups + 8, 1);
    b.link(groups + 12, arr);
    b.put16(groups + 16 + 8, 5);
    b.link(groups + 16 + 12, arr + 4);
    b.link(arr, x);
    b.link(arr + 4, x);
    b.link(arr + 8, x);
    b.plain_link(arr + 12, x);
    b.plain_link(arr + 16, x);
  }
  {  // +116, +128, +132 terminated arrays
    const uint32_t a = b.alloc(2 * 40), x = b.alloc(4);
    b.link(kT + 116, a);
    b.link(a + 36, x);
    b.put32(a + 40, 0xFFFFFFFF);
    const uint32_t c = b.alloc(40);
    b.link(kT + 128, c);
    b.put32(c, 0xFFFFFFFF);
  }
  {  // +120 and +124 part groups sharing a record
    const uint32_t shared = b.alloc(24), x = b.alloc(4);
    b.link(shared + 16, x);
    b.link(shared + 20, x);
    auto group = [&](bool second) {
      const uint32_t r = b.alloc(124), e = b.alloc(2 * 128);
      b.link(r + 48, shared);
      b.put16(r + 68, 2);
      b.link(r + 92, e);
      b.link(e + 104, ga(b, false));
      b.link(e + 128 + 108, x);
      b.link(r + 112, x);
      if (second) b.link(r + 100, x);
      else b.plain_link(r + 100, x);
      return r;
    };
    b.link(kT + 120, b.list({group(false)}));
    b.link(kT + 124, b.list({group(true)}));
  }
  {  // +136, +140, +144 .. +160
    const uint32_t l = b.alloc(20), e = b.alloc(20), x = b.alloc(4);
    b.put32(l + 12, 1);
    b.link(l + 16, e);
    b.link(e + 16, x);
    b.link(kT + 136, b.list({l}));
    const uint32_t k = b.alloc(12), r20 = b.alloc(2 * 20), r8 = b.alloc(2 * 8), arr = b.alloc(8);
    const uint32_t r8b = b.alloc(2 * 8), e24 = b.alloc(24);
    b.link(kT + 140, k);
    b.link(k + 0, r20);
    b.link(r20, x);
    b.link(k + 4, r8);
    b.put32(r8, 2);
    b.link(r8 + 4, arr);
    b.link(arr, x);
    b.link(arr + 4, x);
    b.put32(r8 + 8, 0xFFFFFFFF);
    b.link(k + 8, r8b);
    b.put32(r8b, 1);
    b.link(r8b + 4, e24);
    b.link(e24 + 20, x);
    b.put32(r8b + 8, 0xFFFFFFFF);
    b.link(kT + 152, b.list({x, x}));
    const uint32_t c = b.alloc(20), cells = b.alloc(4), xr = b.alloc(12), a = b.alloc(4);
    b.put16(c + 4, 1);
    b.put16(c + 6, 1);
    b.link(c + 8, cells);
    b.link(c + 16, x);
    b.link(cells, xr);
    b.link(xr + 0, a);
    b.put32(xr + 8, 1);
    b.link(a, x);
    b.link(kT + 160, b.list({c}));
  }
  b.link(kT + 184, b.alloc(16));
  if (flag == 0) {
    b.link(kT + 188, behaviour_header(b));
    const uint32_t p = b.alloc(20), e = b.alloc(20), x = b.alloc(4);
    b.link(kT + 196, p);
    b.link(p + 8, e);
    b.put32(p + 12, 1);
    b.link(e + 12, x);
    const uint32_t cam = b.alloc(16), ce = b.alloc(16);
    b.link(kT + 192, cam);
    b.link(cam + 8, ce);
    b.put8(cam + 14, 2);
    b.link(ce + 8, x);
    const uint32_t r216 = b.alloc(8), e80 = b.alloc(80);
    b.link(kT + 216, r216);
    b.put32(r216, 1);
    b.link(r216 + 4, e80);
    b.link(e80 + 44, x);
    b.link(kT + 224, b.list({x}));
    b.put32(kT + 232, 0x12345678);
  } else {
    const uint32_t c = b.alloc(8), e = b.alloc(16), e8 = b.alloc(16), x = b.alloc(4);
    b.link(kT + 192, c);
    b.put32(c, 1);
    b.link(c + 4, e);
    b.link(e + 4, x);
    b.put32(e + 8, 2);
    b.link(e + 12, e8);
    b.link(e8 + 4, x);
    b.link(e8 + 12, x);
    // Words +188 and +196 to +232 are not touched in a character table.
    for (uint32_t o = 188; o <= 232; o += 4) {
      if (o != 192) b.plain_link(kT + o, x);
    }
  }
  return b;
}

class RelocationTest : public test::FileLoadingTest {
 protected:
  // Puts the image at addr.
  void load(ObjectFileBuilder& b, uint32_t addr) {
    const auto& img = b.image();
    guest_write_bytes(addr, img.data(), img.size());
  }
  void relocate(uint32_t addr, uint32_t flag) { call(ahRelocateFileObject, {addr, flag}); }
};

constexpr uint32_t kStoredBase = 0x00700000;
constexpr uint32_t kAt = 0x00200000;

TEST_F(RelocationTest, EveryLinkOfASceneFileMovesOnceAndNothingElseChanges) {
  for (uint32_t at : {kAt, 0x00680000u /* below the stored base */}) {
    ObjectFileBuilder b = shape_file(kStoredBase, 0);
    load(b, at);
    relocate(at, 0);
    // The run-time slot is cleared; the two shared records' marks read 1.
    std::vector<uint8_t> img = b.image();
    std::memset(&img[kT + 232], 0, 4);
    SCOPED_TRACE(at);
    const uint32_t d = at - kStoredBase;
    uint32_t marks_set = 0;
    for (uint32_t w = 0; w + 4 <= img.size(); w += 4) {
      uint32_t built;
      std::memcpy(&built, &img[w], 4);
      uint32_t want = b.links().count(w) ? built + d : built;
      if (w == of::kStoredBase) want = at;
      const uint32_t got = mem_read32(at + w);
      if (got == 1 && built == 0) {
        ++marks_set;
        continue;
      }
      ASSERT_EQ(got, want) << "word +" << w;
    }
    EXPECT_EQ(marks_set, 2u);  // the emitters' and the part groups' shared records
  }
}

TEST_F(RelocationTest, ACharacterFileKeepsTheSceneWordsAndNeverWalksABehaviour) {
  ObjectFileBuilder b = shape_file(kStoredBase, 1);
  load(b, kAt);
  doubles.stub("ahRelocateBehavior");
  doubles.stub("ahRelocateQelPs2ObjectArry", [](Ctx* c, test::RecordedCall&) { ahRelocateQelPs2ObjectArry(c); });
  relocate(kAt, 1);
  EXPECT_TRUE(doubles.calls_of("ahRelocateBehavior").empty());
  const auto lists = doubles.calls_of("ahRelocateQelPs2ObjectArry");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].a[1], kAt);
  EXPECT_EQ(lists[0].a[2], kStoredBase);
  std::vector<uint8_t> img = b.image();
  const uint32_t d = kAt - kStoredBase;
  uint32_t marks = 0;
  for (uint32_t w = 0; w + 4 <= img.size(); w += 4) {
    uint32_t built;
    std::memcpy(&built, &img[w], 4);
    const uint32_t got = mem_read32(kAt + w);
    if (got == 1 && built == 0) {
      ++marks;
      continue;
    }
    ASSERT_EQ(got, w == of::kStoredBase ? kAt : b.links().count(w) ? built + d : built) << "word +" << w;
  }
  EXPECT_EQ(marks, 2u);
}

TEST_F(RelocationTest, TwoAddressesDifferOnlyInTheLinksByTheirDistance) {
  ObjectFileBuilder b = shape_file(kStoredBase, 0);
  load(b, kAt);
  load(b, kAt + 0x00100000);
  relocate(kAt, 0);
  relocate(kAt + 0x00100000, 0);
  const auto& img = b.image();
  for (uint32_t w = 0; w + 4 <= img.size(); w += 4) {
    const uint32_t x = mem_read32(kAt + w), y = mem_read32(kAt + 0x00100000 + w);
    ASSERT_EQ(y - x, b.links().count(w) || w == of::kStoredBase ? 0x00100000u : 0u) << "word +" << w;
  }
}

TEST_F(RelocationTest, RelocatedUnknownAndAlreadyPlacedFilesAreLeftAlone) {
  ObjectFileBuilder b = shape_file(kStoredBase, 0);
  load(b, kAt);
  relocate(kAt, 0);
  const std::string once = test::guest_bytes(kAt, b.image().size());
  relocate(kAt, 0);
  EXPECT_EQ(test::guest_bytes(kAt, b.image().size()), once);

  ObjectFileBuilder here = shape_file(kAt, 0);
  load(here, kAt);
  relocate(kAt, 0);
  EXPECT_EQ(test::guest_bytes(kAt, here.image().size()),
            std::string(here.image().begin(), here.image().end()));  // T+232 kept too

  ObjectFileBuilder other = shape_file(kStoredBase, 0);
  other.put32(4, 0x54534554);
  load(other, kAt);
  relocate(kAt, 0);
  relocate(kAt, 0);
  EXPECT_EQ(test::guest_bytes(kAt, other.image().size()), std::string(other.image().begin(), other.image().end()));
}

TEST_F(RelocationTest, ABehaviourFileWalksItsHeadersTracksAndKeyRuns) {
  ObjectFileBuilder b(of::kTagBhvr, kStoredBase, 64);
  const uint32_t list = b.alloc(12);
  b.image();
  // The list lies at +64 itself.
  ASSERT_EQ(list, 64u);
  b.link(64, behaviour_header(b));
  b.link(68, behaviour_header(b));
  load(b, kAt);
  relocate(kAt, 1);
  const auto& img = b.image();
  for (uint32_t w = 0; w + 4 <= img.size(); w += 4) {
    uint32_t built;
    std::memcpy(&built, &img[w], 4);
    ASSERT_EQ(mem_read32(kAt + w), w == 8 ? kAt : b.links().count(w) ? built + (kAt - kStoredBase) : built) << w;
  }

  ObjectFileBuilder empty(of::kTagBhvr, kStoredBase, 80);
  load(empty, kAt);
  relocate(kAt, 0);
  std::string want(empty.image().begin(), empty.image().end());
  const uint32_t at = kAt;
  std::memcpy(&want[8], &at, 4);
  EXPECT_EQ(test::guest_bytes(kAt, want.size()), want);
}

// Groups, tracks and key runs that each end inside guest memory but together never would:
// 32767 groups of the same 32767 tracks, each a run of sizeless keys to the end of memory. The
// walk ends where the frame's share does, said once.
TEST_F(RelocationTest, ABehavioursGroupsTracksAndKeysTogetherEndWithTheShare) {
  using namespace behaviour;
  test::LogCapture log;
  constexpr uint32_t kHeaderAt = 0x00200000, kTracksAt = 0x00300000, kKeysAt = 0x00400000;
  mem_write16(kHeaderAt + kGroupCount, 0x7FFF);
  for (uint32_t g = 0; g < 0x7FFF; ++g) {
    mem_write16(kHeaderAt + kGroups + kGroupBytes * g + kGroupTrackCount, 0x7FFF);
    mem_write32(kHeaderAt + kGroups + kGroupBytes * g + kGroupTracks, kTracksAt);
  }
  for (uint32_t t = 0; t < 0x7FFF; ++t) {
    const uint32_t at = kTracksAt + kTrackBytes * t;
    mem_write32(at + kTrackKeys, kKeysAt);
    mem_write32(at + kTrackW, 0x7FFFFFFF);
    mem_write8(at + kTrackType, static_cast<uint8_t>(kType62));
    mem_write16(at + kTrackKeyCount, 0xFFFF);
  }
  work_share_open(5'000'000);
  call(ahRelocateBehavior, {kHeaderAt, kAt, kAt});
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(log.count("file server: a behaviour at 0x00200000: the frame's share of work ended in its relocation; the links not reached are left as stored"), 1);
  EXPECT_EQ(log.count("damaged"), 0);
  work_share_reset_for_tests();
}

// The image of a relocated valid file: every link moved once, the stored base the block's
// address, the scene table's run-time word cleared and the two shared records' marks set.
void expect_relocated(ObjectFileBuilder& b, uint32_t at) {
  const std::vector<uint8_t>& img = b.image();
  const bool table = b.image().size() > kT + 236 && (mem_read32(at + 4) != of::kTagBhvr);
  for (uint32_t w = 0; w + 4 <= img.size(); w += 4) {
    uint32_t built;
    std::memcpy(&built, &img[w], 4);
    if (table && (w == kT + 232 || (mem_read32(at + w) == 1 && built == 0))) continue;
    ASSERT_EQ(mem_read32(at + w), w == 8 ? at : b.links().count(w) ? built + (at - b.base()) : built) << "word +" << w;
  }
}

// A file's relocation takes nothing from the frame's share and runs whole at any share, a
// spent one too: a valid scene file, character file and behaviour file come out the same at
// every share size up to what their steps cost, and the share is left as it was.
TEST_F(RelocationTest, AValidFileRelocatesWholeAtEveryShare) {
  test::LogCapture log;
  std::vector<uint64_t> shares = {0};
  for (uint64_t units = 1; units < 200'000; units = units * 5 / 4 + 7) shares.push_back(units);
  for (uint32_t kind = 0; kind < 3; ++kind) {
    for (uint64_t units : shares) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << ", share " << units);
      ObjectFileBuilder b = kind < 2 ? shape_file(kStoredBase, kind) : ObjectFileBuilder(of::kTagBhvr, kStoredBase, 80);
      if (kind == 2) b.link(64, behaviour_header(b));
      load(b, kAt);
      // The frame's share with `units` left of it (none: spent): the relocation has a share as
      // at the frame's start, and the frame pays what it took.
      work_share_open();
      work_take(kWorkShareUnits - units + (units == 0 ? 1 : 0), "a frame's walks");
      relocate_file_object(&ctx, kAt, kind == 1 ? 1 : 0, static_cast<uint32_t>(b.image().size()), "VALID.BIN");
      ASSERT_LT(work_share_left(), units == 0 ? 1 : units);
      expect_relocated(b, kAt);
    }
  }
  EXPECT_EQ(log.count("VALID.BIN"), 0);
  work_share_reset_for_tests();
}

// Links that name one record again and again, or walks that lead to the same words, move each
// word once, and the relocation ends, on a spent share too: a behaviour whose 32767 groups all
// name the same 32767 tracks (a billion track visits as stored), a base-object array of a
// million links to the end of the block, an object list that names one object a hundred
// thousand times and both object lists naming that one list, and cells that all name one
// record of a long array.
TEST_F(RelocationTest, RecordsNamedAgainAndAgainMoveOnceAndTheFileRelocatesWhole) {
  using namespace behaviour;
  test::LogCapture log;
  work_share_open();
  work_take(kWorkShareUnits + 1, "a frame's walks");

  constexpr uint32_t kMost = 0x7FFF;
  {
    ObjectFileBuilder b(of::kTagBhvr, kStoredBase, 80);
    const uint32_t h = b.alloc(kGroups + kGroupBytes * kMost), tracks = b.alloc(kTrackBytes * kMost);
    const uint32_t keys = b.alloc(24);
    b.link(64, h);
    b.put16(h + kGroupCount, kMost);
    for (uint32_t g = 0; g < kMost; ++g) {
      b.put16(h + kGroups + kGroupBytes * g + kGroupTrackCount, kMost);
      b.link(h + kGroups + kGroupBytes * g + kGroupTracks, tracks);
    }
    for (uint32_t t = 0; t < kMost; ++t) b.link(tracks + kTrackBytes * t + kTrackKeys, keys);  // a type of no keys
    load(b, kAt);
    relocate_file_object(&ctx, kAt, 0, static_cast<uint32_t>(b.image().size()), "MANY.BIN");
    expect_relocated(b, kAt);
  }
  {
    constexpr uint32_t kLinks = 1'000'000, kArrayAt = 0x1000;
    ObjectFileBuilder b(of::kTagShpe, kStoredBase);
    b.link(kT + 72, kArrayAt);
    b.put32(kT + 20, 0x7FFFFFFF);
    b.link(kT + 184, kT);  // a link after the array in the walk's order
    load(b, kAt);
    for (uint32_t i = 0; i < kLinks; ++i) mem_write32(kAt + kArrayAt + 4 * i, kStoredBase + 4 * i);
    relocate_file_object(&ctx, kAt, 0, kArrayAt + 4 * kLinks, "LONG.BIN");
    EXPECT_EQ(mem_read32(kAt + 8), kAt);
    EXPECT_EQ(mem_read32(kAt + kT + 184), kAt + kT);
    for (uint32_t i = 0; i < kLinks; ++i) ASSERT_EQ(mem_read32(kAt + kArrayAt + 4 * i), kAt + 4 * i) << i;
  }
  {
    constexpr uint32_t kTimes = 100'000;
    ObjectFileBuilder b(of::kTagShpe, kStoredBase);
    const uint32_t o = object(b);
    const uint32_t list = b.alloc(4 * (kTimes + 1));
    for (uint32_t i = 0; i < kTimes; ++i) b.link(list + 4 * i, o);
    b.link(kT + 24, list);
    b.link(kT + 28, list);
    // 200 x 200 cells that all name one record of 100,000 pairs of links.
    const uint32_t c = b.alloc(24), cells = b.alloc(4 * 200 * 200), x = b.alloc(12);
    const uint32_t a0 = b.alloc(4 * kTimes), a4 = b.alloc(4 * kTimes);
    b.put16(c + 4, 200);
    b.put16(c + 6, 200);
    b.link(c + 16, cells);
    for (uint32_t k = 0; k < 200 * 200; ++k) b.link(cells + 4 * k, x);
    b.link(x + 0, a0);
    b.link(x + 4, a4);
    b.put32(x + 8, kTimes);
    for (uint32_t k = 0; k < kTimes; ++k) {
      b.link(a0 + 4 * k, x);
      b.link(a4 + 4 * k, x);
    }
    b.link(kT + 104, b.list({c}));
    load(b, kAt);
    relocate_file_object(&ctx, kAt, 0, static_cast<uint32_t>(b.image().size()), "SAME.BIN");
    expect_relocated(b, kAt);
  }
  EXPECT_TRUE(work_share_spent());
  // Only the array whose count runs past the block is damaged; nothing is said to be cut.
  EXPECT_EQ(log.count("damaged"), 1);
  EXPECT_EQ(log.count("file server: LONG.BIN: damaged object file, links outside the file left as stored"), 1);
  EXPECT_EQ(log.count("relocation"), 0);
  work_share_reset_for_tests();
}

// Called on its own, the object-list routine over a list that names one object a million times
// ends where a small share does, said once.
TEST_F(RelocationTest, AnObjectListCalledOnItsOwnEndsWithTheShare) {
  test::LogCapture log;
  constexpr uint32_t kList = 0x00200000, kObject = 0x00100000 + 0x00F00000;
  for (uint32_t i = 0; i < 1'000'000; ++i) mem_write32(kList + 4 * i, kObject);
  work_share_open(1'000'000);
  call(ahRelocateQelPs2ObjectArry, {kList, kAt, kAt});
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(log.count("file server: an object list at 0x00200000: the frame's share of work ended in its relocation; the links not reached are left as stored"), 1);
  work_share_reset_for_tests();
}

TEST_F(RelocationTest, TheObjectListRoutineHasNoGuard) {
  ObjectFileBuilder b = shape_file(kStoredBase, 0);
  load(b, kAt);
  const uint32_t list = kAt + (mem_read32(kAt + kT + 24) - kStoredBase);
  const uint32_t first = mem_read32(list);
  call(ahRelocateQelPs2ObjectArry, {list, kAt, kStoredBase});
  call(ahRelocateQelPs2ObjectArry, {list, kAt, kStoredBase});
  EXPECT_EQ(mem_read32(list), first + 2 * (kAt - kStoredBase));
}

TEST_F(RelocationTest, LinksOutOfADamagedFileAreNotFollowed) {
  test::LogCapture log;
  ObjectFileBuilder b = shape_file(kStoredBase, 0);
  // A list that leads far outside, a cell table of 65535 x 65535 cells, and a key run whose
  // records have no size.
  b.put32(kT + 152, kStoredBase + 0x01000000);
  const uint32_t c = b.alloc(24), cells = b.alloc(8);
  b.put16(c + 4, 65535);
  b.put16(c + 6, 65535);
  b.link(c + 16, cells);
  b.put32(kT + 160, kStoredBase + b.list({c}));
  const uint32_t size = static_cast<uint32_t>(b.image().size());
  load(b, kAt);
  const std::string after_block = test::guest_bytes(kAt + size, 0x1000);
  relocate_file_object(&ctx, kAt, 0, size, "SCENE.BIN");
  EXPECT_EQ(log.count("file server: SCENE.BIN: damaged object file, links outside the file left as stored"), 1);
  EXPECT_EQ(test::guest_bytes(kAt + size, 0x1000), after_block);
  EXPECT_EQ(mem_read32(kAt + 8), kAt);
  // The far link itself is relocated, its target untouched.
  EXPECT_EQ(mem_read32(kAt + kT + 152), kAt + 0x01000000);
}

// Random damage of a valid image (words replaced by small offsets, huge counts or links
// anywhere): relocation stays inside the block.
TEST_F(RelocationTest, RandomlyDamagedFilesWriteNothingOutsideTheirBlock) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 60; ++round) {
    ObjectFileBuilder b = shape_file(kStoredBase, round & 1);
    std::vector<uint8_t> img = b.image();
    for (int k = 0; k < 40; ++k) {
      const uint32_t at = (next() % (img.size() / 4)) * 4;
      uint32_t v = next();
      if (v & 1) v = kStoredBase + (v >> 8) % (img.size() + 64);
      std::memcpy(&img[at], &v, 4);
    }
    constexpr uint32_t kGuard = 0x1000;
    const uint32_t size = static_cast<uint32_t>(img.size());
    std::memset(guest_ram_ptr(kAt - kGuard), 0xA5, size + 2 * kGuard);
    guest_write_bytes(kAt, img.data(), img.size());
    relocate_file_object(&ctx, kAt, round & 1, size);
    for (uint32_t k = 0; k < kGuard; ++k) {
      ASSERT_EQ(mem_read8(kAt - kGuard + k), 0xA5) << round;
      ASSERT_EQ(mem_read8(kAt + size + k), 0xA5) << round;
    }
  }
}

}  // namespace
}  // namespace gm3::game
