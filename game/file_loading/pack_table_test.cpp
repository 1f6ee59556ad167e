/*
 * Exercises the pack table against small disc images built on the spot: loading it, searching it
 * by name and redirecting one entry to another's data. A test adds files to a disc, opens it and
 * runs FlInit, which fills the table in guest memory and the global entry count that the later
 * calls read. Damaged input is produced either by a false header or by overwriting that count or
 * the table after loading. The costume tests replace the redirection and the loader with recording
 * doubles, so they check which calls are made and in what order.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/file_disc.h"
#include "tests/support/file_loading_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using test::PackEntry;

class PackTableTest : public test::FileLoadingTest {
 protected:
  // A pack file of three entries behind `gap` unused sectors, its table and a plain file.
  void open_disc(const std::string& table, uint32_t gap = 0) {
    disc.add("PACK.TBL", table, gap);
    disc.add("PACK.BIN", pack_bytes);
    disc.add("DATA/PLAIN.BIN", std::string(5000, 'p'));
    ASSERT_TRUE(disc.open());
  }
  // One letter per file, so loaded bytes show which entry was read. The runs match the entries
  // below: sector 0 is 'a', sectors 1 and 2 are 'b', sector 3 is 'c'. B.BIN is 3000 bytes long and
  // so needs two 2048-byte sectors.
  std::string pack_bytes = std::string(2048, 'a') + std::string(4096, 'b') + std::string(2048, 'c');
  std::vector<PackEntry> three = {{"A.BIN", 100, 0, 1}, {"B.BIN", 3000, 1, 2}, {"C.BIN", 2048, 3, 1}};
  test::FileDisc disc;

  // Reads the table word itself: relative to the pack file as stored on the disc, absolute once
  // FlInit has added the pack file's first sector.
  int32_t start_of(uint32_t i) const { return static_cast<int32_t>(mem_read32(pack_entry(i) + fl_pack_entry::kStartSector)); }
  int32_t find(const std::string& name) { return call(FlFindPacked, {str(0x00100000, name)}); }
};

// FlInit adds the pack file's sector to whatever the table holds, so it must read the entries
// afresh each time. If the second round added to the first round's result, entry 1 would come out
// as 2s + 1 instead of s + 1.
TEST_F(PackTableTest, StartsBecomeAbsoluteOnceHoweverOftenTheTableIsLoaded) {
  std::vector<PackEntry> entries = three;
  // Start 12 lies beyond the four sectors of pack_bytes; FlInit only adds the base and does not
  // compare a start with the pack file's length.
  entries.push_back({"D.BIN", 1, 12, 1});
  open_disc(test::pack_table_file(entries), 40);
  const int32_t s = static_cast<int32_t>(disc.lsn("PACK.BIN"));
  for (int round = 0; round < 2; ++round) {
    call(FlInit);
    ASSERT_EQ(gNumFlPackFiles.get(), 4);
    EXPECT_EQ(start_of(0), s);
    EXPECT_EQ(start_of(1), s + 1);
    EXPECT_EQ(start_of(3), s + 12);
  }
  // The disc's own account of where the pack file lies agrees.
  const auto report = disc.xorriso_report();
  if (test::have_xorriso()) {
    ASSERT_EQ(report.count("PACK.BIN"), 1u);
    EXPECT_EQ(report.at("PACK.BIN").first, disc.lsn("PACK.BIN"));
    EXPECT_EQ(report.at("DATA/PLAIN.BIN").first, disc.lsn("DATA/PLAIN.BIN"));
    EXPECT_EQ(report.at("DATA/PLAIN.BIN").second, 5000u);
  }
}

// The limit falls on whole sectors. 17 entry sectors hold 17 * 64 = 1088 entries and with the
// header sector make 18. One entry more needs an 18th entry sector, 18 * 2048 = 36864 bytes, which
// is more than the table's 1100 * 32 = 35200, although 1089 entries would fit by number.
TEST_F(PackTableTest, EighteenSectorsLoadAndNineteenEndTheProgram) {
  std::vector<PackEntry> full;
  for (int i = 0; i < 17 * 64; ++i) {
    char name[20];
    std::snprintf(name, sizeof name, "F%04d.BIN", i);
    full.push_back({name, i, i, 1});
  }
  open_disc(test::pack_table_file(full));
  call(FlInit);
  EXPECT_EQ(gNumFlPackFiles.get(), 17 * 64);
  EXPECT_EQ(find("F1087.BIN"), 1087);

  full.resize(17 * 64 + 1, {"LAST.BIN", 1, 1, 1});
  test::FileDisc bigger;
  bigger.add("PACK.TBL", test::pack_table_file(full)).add("PACK.BIN", pack_bytes);
  ASSERT_TRUE(bigger.open());
  // The death test runs FlInit in a child process, so this process carries on. Four backslashes in
  // the literal are two in the pattern, which match the single one in the path.
  EXPECT_DEATH(call(FlInit), "FATAL: pack table: the table file is too long \\(cdrom0:\\\\PACK.TBL;1\\)");
}

// The search compares the first byte, then the rest with strcmp, and folds no case. "X" matches
// because both remainders are empty; an empty name fails because its first byte is 0 and no entry
// here starts with that.
TEST_F(PackTableTest, TheFirstOfEqualNamesWinsAndNamesMatchExactly) {
  open_disc(test::pack_table_file({{"DUP.BIN", 1, 0, 1}, {"DUP.BIN", 2, 1, 1}, {"UPPER.BIN", 3, 2, 1}, {"X", 4, 3, 1}}));
  call(FlInit);
  EXPECT_EQ(find("DUP.BIN"), 0);
  EXPECT_EQ(find("UPPER.BIN"), 2);
  EXPECT_EQ(find("upper.bin"), -1);
  EXPECT_EQ(find("UPPER.BI"), -1);
  EXPECT_EQ(find("X"), 3);
  EXPECT_EQ(find(""), -1);
}

TEST_F(PackTableTest, ABadHeaderIsRefusedOrCut) {
  test::LogCapture log;
  struct Case {
    int32_t sectors, count, want;
  };
  // One sector of entries holds 64.
  for (const Case& c : {Case{0, 3, 0}, {-4, 3, 0}, {2, 500, 64}, {2, -1, 0}, {2, 10, 10}}) {
    // The entry sector is filled to its 64 records, so a count of 500 is cut by what was read and
    // not by a short file.
    std::vector<PackEntry> entries = three;
    entries.resize(64, {"PAD.BIN", 1, 0, 1});
    const std::string table = test::pack_table_file(entries, c.sectors, c.count);
    test::FileDisc d;
    d.add("PACK.TBL", table).add("PACK.BIN", pack_bytes);
    ASSERT_TRUE(d.open());
    // A stale count that must be overwritten: the refused headers have to store 0, not just return
    // early.
    gNumFlPackFiles = 77;
    call(FlInit);
    EXPECT_EQ(gNumFlPackFiles.get(), c.want) << c.sectors << " " << c.count;
  }
  // Sector counts 0 and -4 give the first message; entry counts 500 and -1 give the second. The
  // count of 10 fits and is logged by neither.
  EXPECT_EQ(log.count("pack table: cdrom0:\\PACK.TBL;1 gives"), 2);
  EXPECT_EQ(log.count("pack table: cdrom0:\\PACK.TBL;1 names"), 2);
}

// A count overwritten past the table's room (FlInit never leaves more than 1,100 entries)
// searches the table and no further: a name in it is found, one not in it is not, at once.
TEST_F(PackTableTest, ACountPastTheTablesRoomSearchesOnlyTheTable) {
  test::LogCapture log;
  open_disc(test::pack_table_file(three));
  call(FlInit);
  ASSERT_EQ(gNumFlPackFiles.get(), 3);
  for (const int32_t count : {int32_t{1101}, int32_t{0x7FFFFFFF}}) {
    gNumFlPackFiles = count;
    EXPECT_EQ(find("B.BIN"), 1) << count;
    EXPECT_EQ(find("NONE.BIN"), -1) << count;
  }
  // The message is guarded by a static LogOnce, so several searches with a bad count add at most
  // one line.
  EXPECT_LE(log.count("is past the table's 1100 entries; 1100 searched"), 1);
  gNumFlPackFiles = 1100;  // the table's room itself is searched whole
  EXPECT_EQ(find("C.BIN"), 2);
  EXPECT_EQ(find("NONE.BIN"), -1);
}

// A read that reports more bytes than it was asked for filled no more of the table than was
// asked: a header that names more entries than that is cut to what was asked, and nothing
// past it is made absolute.
TEST_F(PackTableTest, AReadReportingMoreThanAskedLoadsOnlyWhatWasAsked) {
  std::vector<PackEntry> entries = three;
  entries.resize(64, {"PAD.BIN", 1, 0, 1});  // one sector of entries
  open_disc(test::pack_table_file(entries, test::kFromEntries, 1000000));
  // The double still runs the real read, so the table is really filled, and then changes only the
  // reported length. FlInit takes the smaller of that and the 2048 bytes asked for, giving 2048 /
  // 32 = 64 entries.
  doubles.stub("sceRead", [](Ctx* c, test::RecordedCall&) {
    const GuestAddr into = c->a1();
    sceRead(c);
    if (into == kFlPackInfo) c->set_v0(0x7FFFFFF0);  // the entries' read reports far too much
  });
  const GuestAddr past = pack_entry(64) + fl_pack_entry::kStartSector;
  // Entry 64 is the first one behind the sector that was read. If the loop went that far, this 5
  // would become 5 plus the pack file's sector.
  mem_write32(past, 5);
  test::LogCapture log;
  call(FlInit);
  EXPECT_EQ(gNumFlPackFiles.get(), 64);
  EXPECT_EQ(start_of(1), static_cast<int32_t>(disc.lsn("PACK.BIN")) + 1);
  EXPECT_EQ(mem_read32(past), 5u);
  EXPECT_EQ(log.count("pack table: cdrom0:\\PACK.TBL;1 names 1000000 entries and holds 64"), 1);
}

TEST_F(PackTableTest, AMissingTableLeavesEveryFilePlainAndAMissingPackFileEndsTheProgram) {
  test::FileDisc d;
  d.add("OTHER.BIN", "x");
  ASSERT_TRUE(d.open());
  gNumFlPackFiles = 5;
  call(FlInit);
  EXPECT_EQ(gNumFlPackFiles.get(), 0);
  EXPECT_EQ(printed_count("no pack table cdrom0:\\PACK.TBL;1"), 1);

  test::FileDisc no_pack;
  no_pack.add("PACK.TBL", test::pack_table_file(three));
  ASSERT_TRUE(no_pack.open());
  EXPECT_DEATH(call(FlInit), "FATAL: pack table: the pack file is not on the disc \\(\\\\PACK.BIN;1\\)");
}

// The redirection copies size, start sector and sector count from B.BIN into A.BIN's entry and
// leaves the name. It upper-cases its own copies of both names, which is why lower-case arguments
// find the entries.
TEST_F(PackTableTest, ARedirectedNameReadsTheOtherFile) {
  open_disc(test::pack_table_file(three));
  call(FlInit);
  call(Round2ChangeSectInfo, {str(0x00100000, "a.bin"), str(0x00100100, "b.bin")});
  EXPECT_EQ(find("A.BIN"), 0);  // the name stays
  EXPECT_EQ(call(FlGetLen, {0, str(0x00100200, "a.bin"), 1}), 3000);
  EXPECT_EQ(call(FlLoad, {0, str(0x00100200, "A.BIN"), 0x00400000}), 3000);
  // The length returned is 3000, but both whole sectors arrive, so all 4096 bytes are compared.
  EXPECT_EQ(test::guest_bytes(0x00400000, 4096), std::string(4096, 'b'));
}

TEST_F(PackTableTest, ARedirectionWithAnUnknownNameIsReported) {
  open_disc(test::pack_table_file(three));
  call(FlInit);
  // The fifth argument, in t0, points to the upper-cased name in the caller's stack frame. Its
  // bytes are taken during the call because that frame is gone afterwards.
  doubles.stub("fs_error", [](Ctx* c, test::RecordedCall& r) { r.extra = {mem_read64(c->t0())}; });
  call(Round2ChangeSectInfo, {str(0x00100000, "nope"), str(0x00100100, "b.bin")});
  call(Round2ChangeSectInfo, {str(0x00100000, "a.bin"), str(0x00100100, "gone")});
  const auto reports = doubles.calls_of("fs_error");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].a[1], kSectInfoTargetLine);
  EXPECT_EQ(reports[1].a[1], kSectInfoSourceLine);
  EXPECT_EQ(reports[0].a[0], kSectInfoSourceText);
  EXPECT_EQ(reports[0].a[2], kSectInfoTitle);
  EXPECT_EQ(reports[0].a[3], kSectInfoFormat);
  // The mask keeps five bytes, the four letters and the terminator in little-endian order; the
  // three bytes after them are not part of the name.
  EXPECT_EQ(reports[0].extra[0] & 0xFFFFFFFFFFull, 0x0045504F4Eull);  // "NOPE"
  // In the second call the target was found and only the source was missing; nothing may be copied
  // until both are known.
  EXPECT_EQ(mem_read32(pack_entry(0) + fl_pack_entry::kSize), 100u);
}

// An index the name search gives past the table's 1,100 entries (a damaged count lets it run
// on) is no entry: nothing is written past the table (the first-sector buffer behind it, or
// the kernel's memory where the index's offset wraps to 0x100), and valid indices apply.
TEST_F(PackTableTest, ARedirectionOfAnIndexPastTheTableIsNotApplied) {
  open_disc(test::pack_table_file(three));
  call(FlInit);
  constexpr int32_t kWrapsToKernel = 0x07F358A2;  // kFlPackInfo + 32 x this is 0x100 in 32 bits
  ASSERT_EQ(pack_entry(static_cast<uint32_t>(kWrapsToKernel)), 0x100u);
  struct Case {
    int32_t a, b;
    bool applied;
  };
  // 1099 is the last valid index and 1100 the first invalid one. Either index alone must stop the
  // copy, so bad values are tried as target, as source and as both.
  for (const Case& c :
       {Case{1100, 1, false}, Case{kWrapsToKernel, 1, false}, Case{0, 1100, false}, Case{0, kWrapsToKernel, false},
        Case{1100, kWrapsToKernel, false}, Case{1099, 1, true}, Case{0, 1, true}}) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    test::GameDoubles d;
    int32_t calls = 0;
    // Round2ChangeSectInfo looks up the target first and the source second, so the first call
    // answers with a and the next with b.
    d.stub("FlFindPacked",
           [&](Ctx* x, test::RecordedCall&) { x->set_v0(static_cast<uint32_t>(calls++ == 0 ? c.a : c.b)); });
    // Marks one full 32-byte record at both places a bad index would reach, anew for each case.
    for (uint32_t k = 0; k < 32; k += 4) {
      mem_write32(0x100 + k, 0x5A5A5A5A);
      mem_write32(pack_entry(1100) + k, 0x5A5A5A5A);
    }
    mem_write32(pack_entry(1099) + fl_pack_entry::kSize, 7);
    mem_write32(pack_entry(0) + fl_pack_entry::kSize, 100);
    call(Round2ChangeSectInfo, {str(0x00100000, "a.bin"), str(0x00100100, "b.bin")});
    for (uint32_t k = 0; k < 32; k += 4) {
      EXPECT_EQ(mem_read32(0x100 + k), 0x5A5A5A5Au) << k;
      EXPECT_EQ(mem_read32(pack_entry(1100) + k), 0x5A5A5A5Au) << k;
    }
    // Where the target index is invalid, entry 0 is checked instead and must keep its 100. An
    // applied case shows 3000, the size of B.BIN in entry 1.
    const uint32_t target = c.a == 1099 ? 1099u : 0u;
    EXPECT_EQ(mem_read32(pack_entry(target) + fl_pack_entry::kSize), c.applied ? 3000u : target == 0 ? 100u : 7u);
  }
}

class CostumeTest : public PackTableTest {
 protected:
  void SetUp() override {
    PackTableTest::SetUp();
    // Round2ChangeChar returns at once unless the first costume target is in the table. The name
    // search is not stubbed here, so one real entry with that name has to exist.
    gNumFlPackFiles = 1;
    test::put_guest_string(pack_entry(0), "TGT00.BIN");
    test::put_guest_string(kCostumeTargets, "TGT00.BIN");
    doubles.stub("Round2ChangeSectInfo").stub("FlInit");
  }
  // The calls Round2ChangeChar(k) makes, as (name, a0, a1).
  std::vector<std::tuple<std::string, uint32_t, uint32_t>> run(uint32_t k) {
    doubles.clear_calls();
    call(Round2ChangeChar, {k});
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> out;
    for (const auto& c : doubles.calls()) {
      if (c.name == "Round2ChangeSectInfo") out.emplace_back(c.name, c.a[0], c.a[1]);
      if (c.name == "FlInit") out.emplace_back(c.name, 0, 0);
    }
    return out;
  }
  // Targets are always 32 bytes apart, but the sources' spacing differs by set. With stride 16,
  // pair 2 joins target + 64 to source + 32.
  static std::vector<std::tuple<std::string, uint32_t, uint32_t>> set_calls(uint32_t sources, uint32_t stride) {
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> out;
    for (uint32_t i = 0; i < 19; ++i) out.emplace_back("Round2ChangeSectInfo", kCostumeTargets + 32 * i, sources + stride * i);
    return out;
  }
  static std::vector<std::tuple<std::string, uint32_t, uint32_t>> common() {
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> out;
    for (uint32_t j = 0; j < 25; ++j) out.emplace_back("Round2ChangeSectInfo", kCommonTargets + 32 * j, kCommonSources + 32 * j);
    return out;
  }
};

TEST_F(CostumeTest, EachCostumeAppliesItsSetThenTheCommonPairs) {
  auto with = [](auto a, const auto& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  using Calls = std::vector<std::tuple<std::string, uint32_t, uint32_t>>;
  // Case 0 returns straight after the reload; case 1 reloads and goes on to the common pairs.
  EXPECT_EQ(run(0), (Calls{{"FlInit", 0, 0}}));
  const Calls reload = run(1);
  ASSERT_FALSE(reload.empty());
  EXPECT_EQ(std::get<0>(reload[0]), "FlInit");
  EXPECT_EQ(Calls(reload.begin() + 1, reload.end()), common());
  EXPECT_EQ(run(2), with(set_calls(kCostumeSet1, 32), common()));
  EXPECT_EQ(run(3), with(set_calls(kCostumeSet2, 16), common()));
  EXPECT_EQ(run(4), with(set_calls(kCostumeSet3, 16), common()));
  EXPECT_EQ(run(5), with(set_calls(kCostumeSet4, 16), common()));
  EXPECT_EQ(run(7), common());
  // The index is compared unsigned, so this is a large number past the case table and not -1; like
  // 7, it gets only the common pairs.
  EXPECT_EQ(run(0xFFFFFFFF), common());
}

TEST_F(CostumeTest, NothingHappensWithoutTheCostumeFiles) {
  test::put_guest_string(pack_entry(0), "OTHER.BIN");
  EXPECT_TRUE(run(2).empty());
}

TEST_F(CostumeTest, TheReloadCaseRestoresTheDiscsTable) {
  open_disc(test::pack_table_file({{"TGT00.BIN", 1, 0, 1}, {"SRC.BIN", 9, 2, 1}}));
  // Replaces the recording stub from SetUp with one that runs the real loader, since the table's
  // contents matter here.
  doubles.stub("FlInit", [](Ctx* c, test::RecordedCall&) { FlInit(c); });
  call(FlInit);
  const int32_t s = static_cast<int32_t>(disc.lsn("PACK.BIN"));
  // Imitates an applied redirection by hand, because Round2ChangeSectInfo is still a stub in this
  // fixture.
  mem_write32(pack_entry(0) + fl_pack_entry::kSize, 9);
  mem_write32(pack_entry(0) + fl_pack_entry::kStartSector, 1234);
  run(0);
  EXPECT_EQ(mem_read32(pack_entry(0) + fl_pack_entry::kSize), 1u);
  EXPECT_EQ(start_of(0), s);
}

}  // namespace
}  // namespace gm3::game
