#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/movie_stream_map.h"
#include "tests/support/pss_builder.h"
#include "tests/support/temp_dir.h"

namespace gm3::game {
namespace {

using test::RecordedCall;
using Bytes = std::vector<uint8_t>;

constexpr GuestAddr kMp = 0x00080000;
constexpr GuestAddr kWork = 0x00100000;
constexpr GuestAddr kRing = 0x00200000;
constexpr GuestAddr kVideoFn = 0x018BFBF0;  // the movie player's video and PCM stream callbacks
constexpr GuestAddr kPcmFn = 0x018BFB10;

// ---- Program-stream pieces -------------------------------------------------------------------
Bytes start_code(uint8_t code) { return {0x00, 0x00, 0x01, code}; }
void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes pack_header(uint32_t stuffing) { return test::pss_pack_header(0, stuffing); }

Bytes system_header(const Bytes& streams) {
  Bytes b = start_code(0xBB);
  const uint32_t length = 6 + 3 * static_cast<uint32_t>(streams.size());
  append(b, {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x80, 0x01, 0x01, 0x04, 0xE1, 0xFF});
  for (uint8_t id : streams) append(b, {id, 0xE0, 0xE8});
  return b;
}

Bytes pes(uint8_t stream_id, const Bytes& payload, int64_t pts = -1, int64_t dts = -1, uint32_t stuffing = 0) {
  return test::pss_pes(stream_id, payload, pts, dts, stuffing);
}
Bytes padding(uint32_t n) { return test::pss_padding(n); }

// The stream record as a callback saw it.
struct Seen {
  std::string fn;
  uint32_t type, header, data;
  int32_t len;
  int64_t pts, dts;
  uint32_t user;
  bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) {
  *os << s.fn << " header " << std::hex << s.header << " data " << s.data << std::dec << " len " << s.len
      << " pts " << s.pts << " dts " << s.dts;
}

class MpegDemuxTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fresh_movie_library();
    call_game_args(&ctx, hle_sceMpegCreate, kMp, kWork, 0x4000);
    st = mpeg_state_of(kMp);
  }
  void TearDown() override { hle_reset_mpeg_for_tests(); }

  uint32_t add(uint32_t type, int32_t ch, uint32_t fn, uint32_t data) {
    call_game_args(&ctx, sceMpegAddStrCallback, kMp, type, ch, fn, data);
    return ctx.v0();
  }
  // Records every delivery to fn; `answers` gives the results in turn (1 once they run out).
  void watch(const char* name, std::vector<int32_t> answers = {}) {
    doubles.stub(name, [this, name, answers, n = size_t{0}](Ctx* c, RecordedCall&) mutable {
      const GuestAddr r = c->a1();
      seen.push_back({name, mem_read32(r), mem_read32(r + 4), mem_read32(r + 8),
                      static_cast<int32_t>(mem_read32(r + 12)), static_cast<int64_t>(mem_read64(r + 16)),
                      static_cast<int64_t>(mem_read64(r + 24)), c->a2()});
      EXPECT_EQ(c->a0(), kMp);
      c->set_v0(n < answers.size() ? static_cast<uint32_t>(answers[n]) : 1u);
      ++n;
    });
  }
  void put(GuestAddr at, const Bytes& b) {
    for (size_t i = 0; i < b.size(); ++i) mem_write8(at + static_cast<uint32_t>(i), b[i]);
  }
  int32_t demux_ring(GuestAddr stream, int32_t size, GuestAddr top, int32_t ring_size) {
    call_game_args(&ctx, sceMpegDemuxPssRing, kMp, stream, size, top, ring_size);
    return ctx.v0_s32();
  }

  GuestAddr st = 0;
  test::GameDoubles doubles;
  std::vector<Seen> seen;
};

const Bytes kNinetyThousand = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x0D, 0x81, 0x80, 0x05, 0x21,
                               0x00, 0x05, 0xBF, 0x21, 0x11, 0x22, 0x33, 0x44, 0x55};

// A callback word that names no code (the table overwritten) calls nothing, said once, and the
// packet counts as delivered: the demux goes on past it.
TEST_F(MpegDemuxTest, ACallbackThatNamesNoCodeCallsNothingAndThePacketPasses) {
  constexpr GuestAddr kNoCode = 0x0181000C;  // inside the entry's code
  ASSERT_FALSE(guest_code_at(kNoCode));
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  add(0, 0, kNoCode, 0x99);
  put(kRing + 0x10, kNinetyThousand);
  EXPECT_EQ(demux_ring(kRing + 0x10, 19, kRing, 0x100), 19);
  EXPECT_EQ(demux_ring(kRing + 0x10, 19, kRing, 0x100), 19);
  EXPECT_EQ(
      log.count("sceMpegDemuxPssRing: game data names 0181000C, where no code starts; that call is left out"), 1)
      << log.text();
  reset_dispatcher_reports_for_tests();
}

TEST_F(MpegDemuxTest, OnePacketWhereverItLiesInTheRing) {
  add(0, 0, kVideoFn, 0x99);
  watch("AA_videoCallback");
  constexpr uint32_t kSize = 0x100;
  struct Case {
    const char* what;
    uint32_t start;  // offset in the ring
    uint32_t data;   // where its payload starts
  };
  const Case cases[] = {
      {"inside the ring", 0x10, kRing + 0x10 + 14},
      {"payload 10 bytes before the end", kSize - 24, kRing + kSize - 10},
      {"header across the end", kSize - 8, kRing + 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    for (size_t i = 0; i < kNinetyThousand.size(); ++i)
      mem_write8(kRing + (c.start + static_cast<uint32_t>(i)) % kSize, kNinetyThousand[i]);
    EXPECT_EQ(demux_ring(kRing + c.start, 19, kRing, kSize), 19);
    EXPECT_EQ(seen, (std::vector<Seen>{{"AA_videoCallback", 6, kRing + c.start, c.data, 5, 90000, -1, 0x99}}));
  }
  // The linear form reads the same bytes without a ring.
  seen.clear();
  put(0x00300000, kNinetyThousand);
  call_game_args(&ctx, sceMpegDemuxPss, kMp, 0x00300000, 19);
  EXPECT_EQ(ctx.v0(), 19u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].data, 0x00300000u + 14);
  // One byte short: the packet is neither delivered nor counted.
  seen.clear();
  EXPECT_EQ(demux_ring(kRing + 0x10, 18, kRing, kSize), 0);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(demux_ring(kRing + 0x10, 0, kRing, kSize), 0);
  EXPECT_TRUE(seen.empty());
}

// pack (stuffing 7, system header of three streams), video, PCM, video, padding, end code.
struct Session {
  Bytes bytes;
  uint32_t video1, pcm, video2, pad, end;
};
Session make_session() {
  Session s;
  append(s.bytes, pack_header(7));
  append(s.bytes, system_header({0xE0, 0xBD, 0xBE}));
  s.video1 = static_cast<uint32_t>(s.bytes.size());
  append(s.bytes, pes(0xE0, Bytes(40, 0x11), 0x1FFFFFFFFll, 0x12345));
  s.pcm = static_cast<uint32_t>(s.bytes.size());
  append(s.bytes, pes(0xBD, {0xA0, 0x07, 0x00, 0x04, 1, 2, 3, 4, 5, 6}, 3003, -1, 2));
  s.video2 = static_cast<uint32_t>(s.bytes.size());
  append(s.bytes, pes(0xE0, Bytes(20, 0x22)));
  s.pad = static_cast<uint32_t>(s.bytes.size());
  append(s.bytes, padding(30));
  s.end = static_cast<uint32_t>(s.bytes.size());
  append(s.bytes, start_code(0xB9));
  return s;
}

TEST_F(MpegDemuxTest, ARecordedSessionOfPacksAndStreams) {
  add(0, 0, kVideoFn, 1);
  add(2, 0, kPcmFn, 2);
  watch("AA_videoCallback");
  watch("AA_pcmCallback");
  const Session s = make_session();
  put(kRing, s.bytes);
  const int32_t size = static_cast<int32_t>(s.bytes.size()) + 64;
  EXPECT_EQ(demux_ring(kRing, size, kRing, 0x10000), static_cast<int32_t>(s.end)) << "the end code is never consumed";
  const std::vector<Seen> expected = {
      {"AA_videoCallback", 6, kRing + s.video1, kRing + s.video1 + 19, 40, 0x1FFFFFFFFll, 0x12345, 1},
      {"AA_pcmCallback", 6, kRing + s.pcm, kRing + s.pcm + 16, 10, 3003, -1, 2},
      {"AA_videoCallback", 6, kRing + s.video2, kRing + s.video2 + 9, 20, -1, -1, 1},
  };
  EXPECT_EQ(seen, expected);
  // Starting at the end code: nothing again.
  seen.clear();
  EXPECT_EQ(demux_ring(kRing + s.end, 64, kRing, 0x10000), 0);
  EXPECT_TRUE(seen.empty());
}

TEST_F(MpegDemuxTest, ARefusedPacketEndsTheCallAndComesFirstNextTime) {
  add(0, 0, kVideoFn, 1);
  add(2, 0, kPcmFn, 2);
  watch("AA_videoCallback", {1, 0});
  watch("AA_pcmCallback");
  const Session s = make_session();
  put(kRing, s.bytes);
  const int32_t size = static_cast<int32_t>(s.bytes.size());
  EXPECT_EQ(demux_ring(kRing, size, kRing, 0x10000), static_cast<int32_t>(s.video2));
  ASSERT_EQ(seen.size(), 3u) << "the third packet was offered and refused";
  seen.clear();
  EXPECT_EQ(demux_ring(kRing + s.video2, size - static_cast<int32_t>(s.video2), kRing, 0x10000),
            static_cast<int32_t>(s.end - s.video2));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header, kRing + s.video2);
}

TEST_F(MpegDemuxTest, TheCatchAllTakesWhatNoEntryClaims) {
  add(0, 0, kVideoFn, 1);
  mem_write64(kStrmap + 48, 0xBDFF000000ull);  // a type whose identifier is the catch-all
  mem_write64(kStrmap + 56, 0xFFFF000000ull);
  add(3, 0, kPcmFn, 7);
  watch("AA_videoCallback");
  watch("AA_pcmCallback");
  Bytes b = pes(0xBD, {0x23, 0, 0, 0, 9});
  append(b, padding(4));
  put(kRing, b);
  EXPECT_EQ(demux_ring(kRing, static_cast<int32_t>(b.size()), kRing, 0x10000), static_cast<int32_t>(b.size()));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].fn, "AA_pcmCallback");
  EXPECT_EQ(seen[0].len, 5);
  EXPECT_EQ(seen[1].header, kRing + 14) << "padding without a PES header";
  EXPECT_EQ(seen[1].data, kRing + 20);
  EXPECT_EQ(seen[1].len, 4);
  EXPECT_EQ(seen[1].user, 7u);
}

TEST_F(MpegDemuxTest, MalformedPacketsAreBoundedAndStopSafely) {
  add(0, 0, kVideoFn, 1);
  watch("AA_videoCallback");
  // A header longer than its packet: skipped and counted, the next one delivered.
  Bytes b = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x04, 0x81, 0x00, 0x08, 0xFF};
  const uint32_t second = static_cast<uint32_t>(b.size());
  append(b, pes(0xE0, {1, 2, 3}));
  put(kRing, b);
  EXPECT_EQ(demux_ring(kRing, static_cast<int32_t>(b.size()), kRing, 0x10000), static_cast<int32_t>(b.size()));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header, kRing + second);

  // A pack-header field in the PES extension is an error: the count so far, nothing delivered.
  seen.clear();
  doubles.stub("_Error");
  Bytes c = pes(0xE0, {7});
  const uint32_t bad = static_cast<uint32_t>(c.size());
  append(c, {0x00, 0x00, 0x01, 0xE0, 0x00, 0x08, 0x81, 0x01, 0x01, 0x40, 0, 0, 0, 0});
  put(kRing, c);
  EXPECT_EQ(demux_ring(kRing, static_cast<int32_t>(c.size()), kRing, 0x10000), static_cast<int32_t>(bad));
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(doubles.args_of("_Error", 2), (std::vector<test::Words>{{st, kMsgPackHeaderField}}));

  // More data than the ring holds is cut to the ring: wrapped bytes are not read as new packets.
  seen.clear();
  put(kRing, kNinetyThousand);
  EXPECT_EQ(demux_ring(kRing, 19 * 4, kRing, 19), 19);
  EXPECT_EQ(seen.size(), 1u);
  // 2^29 bytes once made the bit limit 0; now it is cut to the ring like any size.
  seen.clear();
  EXPECT_EQ(demux_ring(kRing, 1 << 29, kRing, 19), 19);
  EXPECT_EQ(seen.size(), 1u);
}

// A system header's stream entries are read one by one from the frame's work share: a whole
// share reads all of them, a spent one ends the walk where it stands, the rest left unread.
TEST_F(MpegDemuxTest, SystemHeaderEntriesTakeFromTheShareAndASpentShareEndsThem) {
  constexpr GuestAddr kReader = 0x00300000, kOut = 0x00300100;
  constexpr uint32_t kHeaderBits = 96, kEntryBits = 24;
  const Bytes streams = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xC0, 0xBD};
  Bytes b = system_header(streams);
  append(b, {0x00, 0x00, 0x01, 0xE0, 0, 0, 0, 0});  // the next packet: its first bit ends the list
  put(kRing, b);
  struct Case {
    uint64_t share;
    uint32_t entries;
  };
  for (const Case c : {Case{kWorkShareUnits, static_cast<uint32_t>(streams.size())}, Case{1, 0}}) {
    SCOPED_TRACE(c.share);
    call_game_args(&ctx, _sysbitInit, kReader, kRing, kRing, 0x10000);
    work_share_open(c.share);
    call_game_args(&ctx, _system_header, kReader, kOut);
    const bool spent = work_share_spent();
    work_share_open();
    EXPECT_EQ(ctx.v0(), 1u);
    EXPECT_EQ(spent, c.share < kWorkShareUnits);
    EXPECT_EQ(mem_read64(kReader + sys_bit_reader::kConsumed), kHeaderBits + kEntryBits * c.entries);
  }
}

// A call given a mebibyte of packets walks them a packet at a time from the frame's work share: a
// spent share ends the call after the packets it gave, those released, and the next call goes on
// from there; with the whole share the same packets all pass in one call.
TEST_F(MpegDemuxTest, PacketsTakeFromTheShareAndASpentShareLeavesTheRestForTheNextCall) {
  const Bytes packet = pes(0xE0, {});
  Bytes b;
  while (b.size() < (1u << 20)) append(b, packet);
  const uint32_t packets = static_cast<uint32_t>(b.size() / packet.size());
  append(b, start_code(0xB9));
  put(kRing, b);
  const int32_t size = static_cast<int32_t>(b.size());
  const int32_t all = static_cast<int32_t>(packets * packet.size());
  for (const uint64_t share : {kWorkShareUnits, uint64_t{1'000'000}}) {
    SCOPED_TRACE(share);
    work_share_open(share);
    call_game_args(&ctx, sceMpegDemuxPss, kMp, kRing, size);
    const int32_t released = ctx.v0_s32();
    const bool spent = work_share_spent();
    work_share_open();
    EXPECT_EQ(spent, share < kWorkShareUnits);
    EXPECT_EQ(released % static_cast<int32_t>(packet.size()), 0) << "whole packets";
    if (!spent) {
      EXPECT_EQ(released, all);
      continue;
    }
    EXPECT_GT(released, 0);
    EXPECT_LT(released, all / 10) << "the rest of the mebibyte is left unread";
    call_game_args(&ctx, sceMpegDemuxPss, kMp, kRing + static_cast<uint32_t>(released), size - released);
    EXPECT_EQ(ctx.v0_s32(), all - released) << "the rest, next time";
  }
}

// The extension's field length is a 7-bit field: a reader that gives back more than the 7 bits
// asked for makes no more reads than those 7 bits say, and the packet is delivered as from a
// plain reader.
TEST_F(MpegDemuxTest, TheExtensionFieldLengthIsSevenBits) {
  add(0, 0, kVideoFn, 1);
  watch("AA_videoCallback");
  constexpr uint8_t kFieldBytes = 5;
  Bytes b = {0x00, 0x00, 0x01, 0xE0, 0x00, 3 + 2 + kFieldBytes + 3, 0x81, 0x01, 2 + kFieldBytes, 0x01,
             0x80 | kFieldBytes};
  append(b, Bytes(kFieldBytes, 0xEE));
  append(b, {9, 8, 7});
  append(b, pes(0xE0, {1, 2}));
  const int32_t size = static_cast<int32_t>(b.size());
  uint32_t extra_bits = 0;  // bits above the 7 asked for that the reader gives back
  doubles.stub("_sysbitGet", [&extra_bits](Ctx* c, RecordedCall&) {
    const uint32_t bits = c->a1();
    _sysbitGet(c);
    if (bits == 7) c->set_v0(c->v0() | extra_bits);
  });
  std::vector<Seen> plain;
  size_t plain_reads = 0;
  for (uint32_t extra : {0u, 0x100u, 0xFF80u}) {
    SCOPED_TRACE(extra);
    extra_bits = extra;
    seen.clear();
    doubles.clear_calls();
    put(kRing, b);
    EXPECT_EQ(demux_ring(kRing, size, kRing, 0x10000), size);
    const size_t reads = doubles.calls_of("_sysbitGet").size();
    if (extra == 0) {
      plain = seen;
      plain_reads = reads;
      ASSERT_EQ(plain.size(), 2u);
      EXPECT_EQ(plain[0].len, 3);
    }
    EXPECT_EQ(seen, plain);
    EXPECT_EQ(reads, plain_reads);
  }
}

// A packet read through a reader or into a packet record that does not lie in the game's memory
// is not parsed: nothing is read or written, and the caller stops as after an unreadable header.
TEST_F(MpegDemuxTest, PacketWithAnAbsentReaderOrRecordIsNotParsed) {
  constexpr GuestAddr kReader = 0x00300000, kInfo = 0x00300100;
  struct Case {
    const char* what;
    GuestAddr reader, info;
  };
  const Case cases[] = {
      {"null reader", 0, kInfo},
      {"reader below the game", 0x000FFFE0, kInfo},
      {"null record", kReader, 0},
      {"record past the end of RAM", kReader, 0x01FFFFF0},
  };
  doubles.stub("_sysbitGet", 0);
  doubles.stub("_sysbitJump");
  uint8_t* const ram = guest_ram_ptr(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> before(ram, ram + kGuestRamBytes);
    doubles.clear_calls();
    ctx.set_r32(kV0, 1);
    call_game_args(&ctx, _PES_packet, st, c.reader, c.info);
    EXPECT_EQ(ctx.v0(), 0u);
    EXPECT_TRUE(doubles.calls().empty());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram));
  }
}

TEST_F(MpegDemuxTest, RegistrationAndTheStreamMap) {
  EXPECT_EQ(add(0, 1, kVideoFn, 5), 0u);
  EXPECT_EQ(mem_read32(st + mpeg_state::kStreamCallbackCount), 1u);
  const GuestAddr table = mem_read32(st + mpeg_state::kStreamCallbackTable);
  EXPECT_EQ(mem_read64(table + stream_callback_entry::kId), 0xE100000000ull);
  EXPECT_EQ(mem_read64(table + stream_callback_entry::kMask), 0xFF00000000ull);
  EXPECT_EQ(add(0, 1, kPcmFn, 6), kVideoFn) << "the same stream replaces in place";
  EXPECT_EQ(mem_read32(st + mpeg_state::kStreamCallbackCount), 1u);
  EXPECT_EQ(mem_read32(table + stream_callback_entry::kData), 6u);

  // Channel 1 matches stream 0xE1 only.
  watch("AA_pcmCallback");
  Bytes b = pes(0xE0, {1});
  append(b, pes(0xE1, {2}));
  put(kRing, b);
  demux_ring(kRing, static_cast<int32_t>(b.size()), kRing, 0x10000);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header, kRing + 10);

  // A type whose channel takes the low 16 bits: 63 more distinct streams fill the table.
  mem_write64(kStrmap + 80, 0xBD80000000ull);
  mem_write64(kStrmap + 88, 0xFFFFFFFFFFull);
  for (int32_t ch = 0; ch < 63; ++ch) add(5, ch, kVideoFn, 0);
  EXPECT_EQ(mem_read32(st + mpeg_state::kStreamCallbackCount), 64u);
  const GuestAddr last = table + 63 * stream_callback_entry::kBytes;
  EXPECT_EQ(mem_read64(last + stream_callback_entry::kId), 0xBD8000003Eull);
  EXPECT_EQ(add(5, 63, kPcmFn, 0), 0u) << "a 65th stream is refused";
  EXPECT_EQ(mem_read32(st + mpeg_state::kStreamCallbackCount), 64u);
  EXPECT_NE(mem_read64(table + 64 * stream_callback_entry::kBytes + stream_callback_entry::kId), 0xBD8000003Full)
      << "nothing written past the table";
  EXPECT_EQ(add(5, 62, kPcmFn, 0), kVideoFn) << "a registered one is still replaced";
  EXPECT_EQ(mem_read32(last + stream_callback_entry::kFunc), kPcmFn);
  EXPECT_EQ(add(10, 0, kVideoFn, 0), 0u) << "no type past the map";

  ctx.set_a0(10);
  call_game(&ctx, _type2id);
  EXPECT_EQ(ctx.r64(kV0), 0u);
  ctx.set_a0(2);
  ctx.set_r64(kA1, 1);
  call_game(&ctx, _type2id);
  EXPECT_EQ(ctx.r64(kV0), 0xBDA1000000ull);

  struct Case {
    uint64_t id;
    uint32_t found, type, ch;
  };
  const Case cases[] = {{0xBD23000000ull, 1, 4, 3}, {0xE700000000ull, 1, 0, 7}, {0xBDA5000000ull, 1, 2, 5},
                        {0xC000000000ull, 0, 0, 0}};
  constexpr GuestAddr kTypeOut = 0x01F00000, kChOut = 0x01F00004;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    mem_write32(kTypeOut, 0xEEEE);
    mem_write32(kChOut, 0xEEEE);
    ctx.set_a0(kTypeOut);
    ctx.set_a1(kChOut);
    ctx.set_r64(kA2, c.id);
    call_game(&ctx, _id2type);
    EXPECT_EQ(ctx.v0(), c.found);
    EXPECT_EQ(mem_read32(kTypeOut), c.found ? c.type : 0xEEEEu);
    EXPECT_EQ(mem_read32(kChOut), c.found ? c.ch : 0xEEEEu);
  }

  // A result word in the kernel's memory (directly or through kseg0) or running past memory's
  // end is not written; the other result and the match are still given.
  struct Stray {
    GuestAddr type_out, ch_out;
  };
  for (const Stray& c : {Stray{0x100, kChOut}, Stray{kTypeOut, 0x80000100}, Stray{0x01FFFFFE, kChOut},
                         Stray{kTypeOut, 0x01FFFFFD}, Stray{0x80000100, 0x00000100}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.type_out << " " << c.ch_out);
    mem_write32(0x100, 0x5A5A5A5A);
    mem_write32(0, 0x5A5A5A5A);
    mem_write32(0x01FFFFFC, 0x5A5A5A5A);
    mem_write32(kTypeOut, 0xEEEE);
    mem_write32(kChOut, 0xEEEE);
    ctx.set_a0(c.type_out);
    ctx.set_a1(c.ch_out);
    ctx.set_r64(kA2, 0xBD23000000ull);
    call_game(&ctx, _id2type);
    EXPECT_EQ(ctx.v0(), 1u);
    EXPECT_EQ(mem_read32(0x100), 0x5A5A5A5Au);
    EXPECT_EQ(mem_read32(0), 0x5A5A5A5Au);
    EXPECT_EQ(mem_read32(0x01FFFFFC), 0x5A5A5A5Au);
    EXPECT_EQ(mem_read32(kTypeOut), c.type_out == kTypeOut ? 4u : 0xEEEEu);
    EXPECT_EQ(mem_read32(kChOut), c.ch_out == kChOut ? 3u : 0xEEEEu);
  }
}

}  // namespace
}  // namespace gm3::game

namespace gm3::game {
namespace {

// A movie file made of an ffmpeg MPEG-2 stream (B pictures, two groups of pictures) and a PCM
// track, laid out as the game's movies are.
struct MovieFile {
  Bytes video, pcm, file;
  std::vector<uint32_t> packs;  // offsets of the pack start codes
};
MovieFile movie_file() {
  MovieFile m;
  const std::string v = test::read_file(std::string(GM3_SOURCE_DIR) + "/tests/data/mpeg2/basic.m2v");
  m.video.assign(v.begin(), v.end());
  for (uint32_t i = 0; i < 4096; ++i) m.pcm.push_back(static_cast<uint8_t>(i * 7 + (i >> 9)));
  m.file = test::make_pss({m.video, m.pcm});
  for (uint32_t i = 0; i + 3 < m.file.size(); ++i)
    if (m.file[i] == 0 && m.file[i + 1] == 0 && m.file[i + 2] == 1 && m.file[i + 3] == 0xBA) m.packs.push_back(i);
  return m;
}

class MpegMovieFileTest : public MpegDemuxTest {
 protected:
  void SetUp() override {
    MpegDemuxTest::SetUp();
    add(0, 0, kVideoFn, 1);
    add(2, 0, kPcmFn, 2);
    watch("AA_videoCallback");
    watch("AA_pcmCallback");
  }
  Bytes payload(const Seen& s) const {
    Bytes b;
    for (int32_t i = 0; i < s.len; ++i) b.push_back(mem_read8(s.data + static_cast<uint32_t>(i)));
    return b;
  }
};

TEST_F(MpegMovieFileTest, AMovieFileGivesBackBothStreamsAndEachPicturesStamp) {
  const MovieFile m = movie_file();
  put(kRing, m.file);
  const int32_t size = static_cast<int32_t>(m.file.size());
  EXPECT_EQ(demux_ring(kRing, size, kRing, 0x100000), size - 4) << "all but the end code";
  const std::vector<int64_t> coded = test::pss_coded_picture_pts(m.video);
  ASSERT_EQ(coded.size(), 12u);
  Bytes video, pcm;
  size_t pictures = 0;
  for (const Seen& s : seen) {
    const Bytes b = payload(s);
    if (s.fn == "AA_pcmCallback") {
      ASSERT_GE(b.size(), 4u);
      EXPECT_EQ(b[0], 0xA0);
      pcm.insert(pcm.end(), b.begin() + 4, b.end());
      continue;
    }
    // A video packet carries the stamp of the first picture that starts in it.
    int64_t want = -1;
    for (size_t i = 0; i + 3 < b.size(); ++i) {
      if (video.size() + i + 3 >= m.video.size() || b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1 || b[i + 3] != 0) continue;
      if (want < 0) want = coded[pictures];
      ++pictures;
    }
    EXPECT_EQ(s.pts, want);
    video.insert(video.end(), b.begin(), b.end());
  }
  EXPECT_EQ(video, m.video);
  ASSERT_EQ(pcm.size(), m.pcm.size() + test::kPssPcmHeaderBytes);
  EXPECT_EQ(Bytes(pcm.begin() + test::kPssPcmHeaderBytes, pcm.end()), m.pcm);
  EXPECT_EQ(pictures, coded.size());
}

// Damaged files: the walk stops at what it cannot read, or passes over a packet nobody wants,
// and never delivers bytes from outside the data it was given.
TEST_F(MpegMovieFileTest, DamagedFilesStopOrSkipWithinTheirData) {
  const MovieFile m = movie_file();
  ASSERT_GE(m.packs.size(), 5u);
  const uint32_t p2 = m.packs[2], p3 = m.packs[3];
  struct Case {
    const char* what;
    Bytes file;
    int32_t consumed;   // what the call lets the caller release
    size_t delivered;   // packets handed to the callbacks
  };
  Bytes cut(m.file.begin(), m.file.begin() + p3 + 100);
  Bytes garbage = m.file;
  garbage.insert(garbage.begin() + p2, 37, 0x55);
  Bytes unknown = m.file;
  unknown[p2 + 14 + 3] = 0xE1;  // a video channel nobody registered
  Bytes oversize = m.file;
  oversize[p2 + 14 + 4] = 0xFF;  // a packet longer than the file
  oversize[p2 + 14 + 5] = 0xFF;
  const size_t all = m.packs.size();
  // Packs without packets, then the end code: released up to the end code as they are read.
  Bytes headers;
  for (uint32_t k = 0; k < 300; ++k) {
    const Bytes h(m.file.begin() + m.packs[0], m.file.begin() + m.packs[0] + 14);
    headers.insert(headers.end(), h.begin(), h.end());
  }
  headers.insert(headers.end(), {0, 0, 1, 0xB9});
  const Case cases[] = {
      {"pack headers only", headers, static_cast<int32_t>(headers.size()) - 4, 0},
      {"cut inside a packet", cut, static_cast<int32_t>(p3), 3},
      {"garbage between packs", garbage, static_cast<int32_t>(p2), 2},
      {"a stream id no table knows", unknown, static_cast<int32_t>(m.file.size()) - 4, all - 1},
      {"a packet larger than the data", oversize, static_cast<int32_t>(p2), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    for (uint32_t i = 0; i < c.file.size() + 0x1000; ++i) mem_write8(kRing + i, 0);
    put(kRing, c.file);
    const int32_t size = static_cast<int32_t>(c.file.size());
    EXPECT_EQ(demux_ring(kRing, size, kRing, 0x100000), c.consumed);
    EXPECT_EQ(seen.size(), c.delivered);
    for (const Seen& s : seen) {
      EXPECT_GE(s.data, kRing);
      EXPECT_LE(s.data + static_cast<uint32_t>(s.len), kRing + static_cast<uint32_t>(size));
    }
  }
}

}  // namespace
}  // namespace gm3::game
