// The movie's sound: PCM from the audio callback into an EE ring (after a 40-byte header),
// sent in whole KiB by SIF DMA into a looping ring in IOP memory that the IOP's sound library
// plays, with time-stamp tables on both sides that turn the IOP's play position back into a
// time stamp for the A/V clock; start, pause and volume as remote commands of that library.
#include <algorithm>
#include <cstdint>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "game/movie/soft_scale.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace audio_dec;

constexpr uint64_t kTicksPerByteBits = 0x3FDE000000000000ull;  // 0.46875: 90,000 ticks per 192,000 bytes
constexpr uint32_t kUnit = 1024;                                // 512 bytes left, then 512 right
constexpr uint32_t kZeroBlockBytes = 0x800;
constexpr GuestAddr kZeroBuffer = 0x01A41A80;  // _0_buf
constexpr GuestAddr kMsgIopAlloc = 0x01935340;
inline constexpr GuestGlobal<uint8_t> BGM_MASTER_VOLUME_BUFF{0x0193F9E8};

// The time-stamp tables are as long as their capacity says (up to the entries guest memory
// holds): each entry a walk looks at takes its units from the frame's work share, and a stamp
// added for the IOP its own. A walk whose take fails ends where it stands: the time stamps it
// would have found or added are not, as for a table that holds none.
// ns an entry looked at on the optimised build: 2.2 to 3.8 measured (the call sweep's table of
// 1,567,280 entries searched back, 3.5 to 6.0 ms), its offset alone read; the dearest entry reads
// its offset and length twice.
constexpr uint64_t kEntryUnits = 8;
// ns a stamp added for the IOP: the call of addIOPTimeStamp, its record and entry checked and
// written, the entry's own look on top.
constexpr uint64_t kStampUnits = 60;
constexpr const char* kTables = "the movie's time-stamp tables";
// The mono fold walks as many units as its caller's bytes hold (up to the units guest memory
// holds): each unit folded takes its units from the frame's work share, 184 to 189 ns a unit
// measured (bench/movie_walks_bench.cpp BM_MonoFold: the call of AA_SoundMonoSoart and its 32
// quadword copies). A share that cannot give the next leaves it and those after it unfolded.
constexpr uint64_t kFoldUnits = 220;

// Sound library commands (sceSdRemote(1, command, ...)).
constexpr uint32_t kSdSetParam = 0x8010, kSdVoiceTrans = 0x80D0, kSdBlockTrans = 0x80E0, kSdBlockStatus = 0x8100,
                   kSdStopTrans = 0x8180;
constexpr uint32_t kInputVolumeLeft = 0x0F80, kInputVolumeRight = 0x1080;

int32_t word(GuestAddr d, uint32_t field) { return static_cast<int32_t>(mem_read32(d + field)); }
uint32_t uword(GuestAddr d, uint32_t field) { return mem_read32(d + field); }
void set_word(GuestAddr d, uint32_t field, int32_t v) { mem_write32(d + field, static_cast<uint32_t>(v)); }

int64_t ticks(Ctx* ctx, int32_t bytes) { return scale_by_double(ctx, bytes, kTicksPerByteBits); }

// The non-negative remainder.
int32_t wrap(int32_t x, int32_t size) {
  if (size <= 0) return x;
  return (x % size + size) % size;
}

uint32_t sd_remote(Ctx* ctx, std::initializer_list<uint32_t> args) {
  static constexpr int kRegs[] = {kA1, kA2, kA3, kT0, kT1, kT2};
  ctx->set_a0(1);
  int k = 0;
  for (uint32_t a : args) ctx->set_r32(kRegs[k++], a);
  call_game(ctx, sceSdRemote);
  return ctx->v0();
}

struct Entry {
  GuestAddr at;
  int64_t pts() const { return static_cast<int64_t>(mem_read64(at + audio_ts::kPts)); }
  int32_t offset() const { return static_cast<int32_t>(mem_read32(at + audio_ts::kOffset)); }
  int32_t length() const { return static_cast<int32_t>(mem_read32(at + audio_ts::kLength)); }
  bool holds(int32_t x) const { return offset() <= x && x <= offset() + length(); }
};
// Entry i of a table whose capacity may be damaged: the index stays inside 0 .. capacity - 1.
Entry entry(GuestAddr table, int32_t capacity, int32_t i) {
  const int32_t k = capacity > 0 ? wrap(i, capacity) : 0;
  return {table + static_cast<uint32_t>(k) * audio_ts::kBytes};
}

void add_stamp(Ctx* ctx, GuestFn fn, GuestAddr d, int32_t offset, int32_t length, int64_t pts) {
  ctx->set_a0(d);
  ctx->set_a1(static_cast<uint32_t>(offset));
  ctx->set_a2(static_cast<uint32_t>(length));
  ctx->set_r64(kA3, static_cast<uint64_t>(pts));
  call_game(ctx, fn);
}

void append(GuestAddr d, uint32_t table_field, uint32_t cap_field, uint32_t added_field, uint32_t index_field,
            Ctx* ctx) {
  // An absent record or table entry takes no time stamp.
  if (!game_record_present(d, kBytes)) return;
  const int32_t capacity = word(d, cap_field);
  const Entry e = entry(uword(d, table_field), capacity, word(d, index_field));
  if (!game_record_present(e.at, audio_ts::kBytes)) return;
  mem_write64(e.at + audio_ts::kPts, ctx->r64(kA3));
  mem_write32(e.at + audio_ts::kOffset, ctx->a1());
  mem_write32(e.at + audio_ts::kLength, ctx->a2());
  set_word(d, added_field, word(d, added_field) + 1);
  set_word(d, index_field, guest_rem(word(d, index_field) + 1, capacity));
}

// Whether a time-stamp table of the capacity lies whole in the game's memory: a table that
// does not holds no entries.
bool table_present(GuestAddr table, int32_t capacity) {
  return capacity >= 1 && game_record_present(table, audio_ts::kBytes, static_cast<uint32_t>(capacity));
}

// Each entry cleared takes an entry's units: a share that cannot give the next leaves it and
// those after it as they were.
void clear_table(GuestAddr table, int32_t capacity) {
  if (!table_present(table, capacity)) return;  // no entries to clear
  for (int32_t i = 0; i < capacity && work_take(kEntryUnits, kTables); ++i) {
    const GuestAddr e = table + static_cast<uint32_t>(i) * audio_ts::kBytes;
    mem_write64(e + audio_ts::kPts, ~uint64_t{0});
    mem_write32(e + audio_ts::kOffset, 0);
    mem_write32(e + audio_ts::kLength, 0);
  }
}

uint32_t send(Ctx* ctx, GuestAddr d, GuestAddr iop, GuestAddr ee, int32_t size) {
  call_game_args(ctx, sendToIOP, d, iop, ee, size);
  return ctx->v0();
}

}  // namespace

// a0 = record, a1 = IOP ring bytes: the IOP ring and the zero block, once for the whole game.
void audioDecInit(Ctx* ctx) {
  const GuestAddr d = ctx->a0();
  if (!game_record_present(d, kBytes)) return;  // no such record: nothing allocated for it
  const uint32_t ring_bytes = ctx->a1();
  // bound: a fixed table's size (the ring and the zero block)
  for (auto [field, bytes] : {std::pair{kIopRing, ring_bytes}, std::pair{kIopZeroBlock, kZeroBlockBytes}}) {
    call_game_args(ctx, sceSifAllocSysMemory, 0, bytes, 0);
    mem_write32(d + field, ctx->v0());
    if (ctx->v0() == 0) call_game_args(ctx, printf, kMsgIopAlloc);
  }
}

// a0 = record, a1 = EE ring, a2 = its bytes, a3 = IOP ring bytes, t0/t1 = EE table and its
// entries, t2/t3 = IOP table and its entries.
void audioDecCreate(Ctx* ctx) {
  const GuestAddr d = ctx->a0();
  const uint32_t ee = ctx->a1(), ee_size = ctx->a2(), iop_size = ctx->a3();
  const uint32_t ee_table = ctx->t0(), ee_cap = ctx->t1(), iop_table = ctx->t2(), iop_cap = ctx->t3();
  if (!game_record_present(d, kBytes)) return ctx->set_v0(0);  // no such record
  for (uint32_t f : {kState, kHeaderHeld, kEeWrite, kEeHeld, kBytesPut, kBytesSent, kIopWrite, kPauseOffset})
    mem_write32(d + f, 0);
  mem_write32(d + kEeRing, ee);
  mem_write32(d + kEeSize, ee_size);
  mem_write32(d + kIopSize, iop_size);
  mem_write32(d + kEeTable, ee_table);
  mem_write32(d + kEeCapacity, ee_cap);
  mem_write32(d + kEeAdded, 0);
  mem_write32(d + kEeIndex, 0);
  clear_table(ee_table, static_cast<int32_t>(ee_cap));
  mem_write32(d + kIopTable, iop_table);
  mem_write32(d + kIopCapacity, iop_cap);
  mem_write32(d + kIopAdded, 0);
  mem_write32(d + kIopIndex, 0);
  clear_table(iop_table, static_cast<int32_t>(iop_cap));
  call_game_args(ctx, memset, kZeroBuffer, 0, kZeroBlockBytes);
  send(ctx, d, uword(d, kIopZeroBlock), kZeroBuffer, kZeroBlockBytes);
  ctx->set_v0(1);
}

void AA_audioDecDelete(Ctx* ctx) { guest_return_one(ctx); }

void addEETimeStamp(Ctx* ctx) { append(ctx->a0(), kEeTable, kEeCapacity, kEeAdded, kEeIndex, ctx); }
void addIOPTimeStamp(Ctx* ctx) { append(ctx->a0(), kIopTable, kIopCapacity, kIopAdded, kIopIndex, ctx); }

// a0 = record; a1..a3, t0 = words for where the next PCM bytes go, in two pieces.
void AA_audioDecBeginPut(Ctx* ctx) {
  const GuestAddr d = ctx->a0();
  if (!game_record_present(d, kBytes)) return ctx->set_v0(0);  // no such record
  const GuestAddr out[4] = {ctx->a1(), ctx->a2(), ctx->a3(), ctx->t0()};
  for (GuestAddr o : out)
    if (!game_record_present(o)) return ctx->set_v0(0);  // nowhere to say where the bytes go
  uint32_t p1, l1, p2, l2;
  if (word(d, kState) == 0) {
    p1 = d + kHeader + uword(d, kHeaderHeld);
    l1 = kHeaderBytes - uword(d, kHeaderHeld);
    p2 = uword(d, kEeRing);
    l2 = uword(d, kEeSize);
  } else {
    const int32_t size = word(d, kEeSize), w = word(d, kEeWrite);
    const int32_t free_bytes = size - word(d, kEeHeld);
    p1 = uword(d, kEeRing) + static_cast<uint32_t>(w);
    if (size - w < free_bytes) {
      l1 = static_cast<uint32_t>(size - w);
      p2 = uword(d, kEeRing);
      l2 = static_cast<uint32_t>(w + free_bytes - size);
    } else {
      l1 = static_cast<uint32_t>(free_bytes);
      p2 = 0;
      l2 = 0;
    }
  }
  mem_write32(out[0], p1);
  mem_write32(out[1], l1);
  mem_write32(out[2], p2);
  mem_write32(out[3], l2);
}

// a0 = record, a1 = bytes written, a2 = the packet's pts (64 bits).
void AA_audioDecEndPut(Ctx* ctx) {
  const GuestAddr d = ctx->a0();
  if (!game_record_present(d, kBytes)) return ctx->set_v0(0);  // no such record
  int32_t n = static_cast<int32_t>(ctx->a1());
  const int64_t pts = static_cast<int64_t>(ctx->r64(kA2));
  if (word(d, kState) == 0) {
    const uint32_t room = kHeaderBytes - uword(d, kHeaderHeld);
    const uint32_t k = std::min(room, static_cast<uint32_t>(n));
    mem_write32(d + kHeaderHeld, uword(d, kHeaderHeld) + k);
    if (uword(d, kHeaderHeld) >= kHeaderBytes) set_word(d, kState, 1);
    n -= static_cast<int32_t>(k);
  }
  const int32_t size = word(d, kEeSize), w = word(d, kEeWrite);
  if (n > 0) {
    if (w + n > size) {
      add_stamp(ctx, addEETimeStamp, d, w, size - w, pts);
      add_stamp(ctx, addEETimeStamp, d, 0, n - (size - w), pts + ticks(ctx, size - w));
    } else {
      add_stamp(ctx, addEETimeStamp, d, w, n, pts);
    }
  }
  set_word(d, kEeWrite, guest_rem(w + n, size));
  set_word(d, kEeHeld, word(d, kEeHeld) + n);
  set_word(d, kBytesPut, word(d, kBytesPut) + n);
}

// a0 = one unit: its left half copied over its right half, a quadword at a time.
void AA_SoundMonoSoart(Ctx* ctx) {
  const GuestAddr unit = ctx->a0();
  if (!game_record_present(unit, kUnit)) return;  // no unit of the ring's sound
  uint8_t q[16];
  for (uint32_t k = 0; k < kUnit / 2; k += 16) {
    mem_read128(unit + k, q);
    mem_write128(unit + kUnit / 2 + k, q);
  }
}

// a0 = EE address, a1 = bytes: every whole unit folded to mono.
void AA_MonSoart(Ctx* ctx) {
  const GuestAddr at = ctx->a0();
  const int32_t units = static_cast<int32_t>(ctx->a1()) / static_cast<int32_t>(kUnit);
  // Units that do not lie in the game's memory are no sound of the ring's: nothing to fold.
  if (units < 1 || !game_record_present(at, kUnit, static_cast<uint32_t>(units))) return;
  for (int32_t u = 0; u < units && work_take(kFoldUnits, "the movie's mono fold"); ++u)
    call_game_args(ctx, AA_SoundMonoSoart, at + kUnit * static_cast<uint32_t>(u));
}

// a0 = record, a1 = IOP destination, a2 = EE source, a3 = bytes: one SIF DMA transfer, then
// the IOP time stamps of the bytes moved. v0 = the bytes, 0 when none.
void sendToIOP(Ctx* ctx) {
  const GuestAddr d = ctx->a0(), iop = ctx->a1(), ee = ctx->a2();
  const int32_t size = static_cast<int32_t>(ctx->a3());
  if (size < 1) {
    ctx->set_v0(0);
    return;
  }
  if (AA_SOUND_MODE != 0) call_game_args(ctx, AA_MonSoart, ee, size);
  GuestFrame frame(ctx, 16);
  const GuestAddr descriptor = frame.sp();
  mem_write32(descriptor, ee);
  mem_write32(descriptor + 4, iop);
  mem_write32(descriptor + 8, static_cast<uint32_t>(size));
  mem_write32(descriptor + 12, 0);
  call_game_args(ctx, FlushCache, 0);
  call_game_args(ctx, sceSifSetDma, descriptor, 1);
  const uint32_t id = ctx->v0();
  // A transfer that never ends would keep the wait going: a share that cannot give a poll ends it.
  // This runtime moves the whole list inside sceSifSetDma (each descriptor taking its cost) and
  // answers every sceSifDmaStat with -1, done: the wait makes one poll (40 units, one call),
  // below every judge's floor (8,192 accesses a stretch, 32,768 a call, 262,144 summed over a
  // sweep's seeds; 4,000,000 units a call). The call sweep's doubles answered 836 polls over CI's
  // 300 seeds and their hunt, at 4 accesses a call 3,344 accesses summed.
  do {
    if (!work_take(kMovieRoundUnits, "sendToIOP")) break;
    call_game_args(ctx, sceSifDmaStat, id);
  } while (static_cast<int32_t>(ctx->v0()) >= 0);
  frame.close();

  const GuestAddr table = uword(d, kEeTable);
  const int32_t capacity = word(d, kEeCapacity), added = word(d, kEeAdded), ee_size = word(d, kEeSize);
  const int32_t s = static_cast<int32_t>(ee - uword(d, kEeRing)), e = s + size;
  const int32_t base = static_cast<int32_t>(iop - uword(d, kIopRing));
  auto done = [&] { ctx->set_v0(static_cast<uint32_t>(size)); };
  if (!table_present(table, capacity)) return done();  // no time stamps

  // The entry holding the block's start, newest first. A full ring starts the block at its
  // write offset: the entry put last ends there, a whole ring after the block's own bytes, and
  // holds none of them.
  const bool full = word(d, kEeHeld) == ee_size && s == word(d, kEeWrite);
  auto holds_start = [&](const Entry& x) { return x.holds(s) && !(full && x.offset() + x.length() == s); };
  int32_t i = word(d, kEeIndex);
  bool found = false;
  for (int32_t k = 0; k < added && k < capacity; ++k) {
    if (!work_take(kEntryUnits, kTables)) return done();
    i = guest_rem(i - 1 + capacity, capacity);
    if (holds_start(entry(table, capacity, i))) {
      found = true;
      break;
    }
  }
  if (!found) return done();
  if (i == 0) {
    const int32_t last = std::min(added, capacity) - 1;
    if (holds_start(entry(table, capacity, last))) i = capacity - 1;
  }
  // The entry holding its end, forward from there.
  int32_t f = i;
  found = false;
  for (int32_t k = 0; k < capacity; ++k, ++f) {
    if (!work_take(kEntryUnits, kTables)) return done();
    if (f == capacity) f = 0;
    const Entry x = entry(table, capacity, f);
    if (x.offset() + x.length() >= e) {
      found = true;
      break;
    }
  }
  if (!found) return done();

  const Entry start = entry(table, capacity, i);
  const int64_t start_pts = start.pts() + ticks(ctx, s - start.offset());
  if (i == f) {
    add_stamp(ctx, addIOPTimeStamp, d, base, size, start_pts);
    return done();
  }
  add_stamp(ctx, addIOPTimeStamp, d, base, start.length() - (s - start.offset()), start_pts);
  for (int32_t m = guest_rem(i + 1, capacity), steps = 0; m != f && steps < capacity;
       m = guest_rem(m + 1, capacity), ++steps) {
    if (!work_take(kStampUnits, kTables)) return done();
    const Entry x = entry(table, capacity, m);
    add_stamp(ctx, addIOPTimeStamp, d, base + wrap(x.offset() - s, ee_size), x.length(), x.pts());
  }
  const Entry last = entry(table, capacity, f);
  add_stamp(ctx, addIOPTimeStamp, d, base + wrap(last.offset() - s, ee_size), e - last.offset(), last.pts());
  done();
}

// a0 = record, a1/a2 and a3/t0 = the IOP pieces, t1/t2 and t3/the first stack word = the EE
// pieces. v0 = the EE bytes sent (cut to the IOP room).
void sendToIOP2area(Ctx* ctx) {
  const GuestAddr d = ctx->a0(), d1 = ctx->a1(), d2 = ctx->a3(), p1 = ctx->t1(), p2 = ctx->t3();
  const int32_t l1 = static_cast<int32_t>(ctx->a2()), l2 = static_cast<int32_t>(ctx->t0());
  int32_t s1 = static_cast<int32_t>(ctx->t2()), s2 = static_cast<int32_t>(mem_read32(ctx->sp()));
  if (l1 + l2 < s1 + s2) {
    const int32_t x = (s1 + s2) - (l1 + l2);
    if (x >= s2) {
      s1 = s1 + s2 - x;
      s2 = 0;
    } else {
      s2 -= x;
    }
  }
  if (s1 >= l1) {
    send(ctx, d, d1, p1, l1);
    send(ctx, d, d2, p1 + static_cast<uint32_t>(l1), s1 - l1);
    send(ctx, d, d2 + static_cast<uint32_t>(s1 - l1), p2, s2);
  } else if (s2 >= l1 - s1) {
    send(ctx, d, d1, p1, s1);
    send(ctx, d, d1 + static_cast<uint32_t>(s1), p2, l1 - s1);
    send(ctx, d, d2, p2 + static_cast<uint32_t>(l1 - s1), s2 - (l1 - s1));
  } else {
    send(ctx, d, d1, p1, s1);
    send(ctx, d, d1 + static_cast<uint32_t>(s1), p2, s2);
  }
  ctx->set_v0(static_cast<uint32_t>(s1 + s2));
}

// a0..a3 = words for the IOP ring's free pieces, t0 = record, t1 = play offset.
void iopGetArea(Ctx* ctx) {
  const GuestAddr out[4] = {ctx->a0(), ctx->a1(), ctx->a2(), ctx->a3()};
  const GuestAddr d = ctx->t0();
  if (!game_record_present(d, kBytes)) return;  // no such record
  for (GuestAddr o : out)
    if (!game_record_present(o)) return;  // nowhere to say where the free pieces are
  const int32_t play = static_cast<int32_t>(ctx->t1());
  const int32_t w = word(d, kIopWrite), size = word(d, kIopSize);
  const GuestAddr ring = uword(d, kIopRing);
  const int32_t gap = play - w;
  uint32_t v[4];
  if (gap >= 0 && gap < 1024) {
    v[0] = ring, v[1] = 0, v[2] = ring, v[3] = 0;
  } else {
    const int32_t room = guest_rem(gap + size - 1024, size) / 1024 * 1024;
    if (size - w < room)
      v[0] = ring + static_cast<uint32_t>(w), v[1] = static_cast<uint32_t>(size - w), v[2] = ring,
      v[3] = static_cast<uint32_t>(w + room - size);
    else
      v[0] = ring + static_cast<uint32_t>(w), v[1] = static_cast<uint32_t>(room), v[2] = 0, v[3] = 0;
  }
  for (int k = 0; k < 4; ++k) mem_write32(out[k], v[k]);
}

// One audio step of the main loop: the audio time at the IOP's play position, then the EE
// ring's whole KiB into the IOP ring's free room. v0 = the bytes sent.
void AA_audioDecSendToIOP(Ctx* ctx) {
  const GuestAddr d = ctx->a0();
  if (!game_record_present(d, kBytes)) return ctx->set_v0(0);  // no such record: nothing sent
  const int32_t state = word(d, kState);
  if (state == 0 || state == 3) {
    ctx->set_v0(0);
    return;
  }
  GuestFrame frame(ctx, 48);
  const GuestAddr area = frame.sp() + 16;  // sp+0: the ninth argument's slot
  const GuestAddr ring = uword(d, kIopRing);
  const int32_t iop_size = word(d, kIopSize);
  int32_t play = 0;
  if (state == 2) {
    play = static_cast<int32_t>((sd_remote(ctx, {kSdBlockStatus, 0}) & 0xFFFFFF) - ring);
    call_game_args(ctx, iopGetArea, area, area + 4, area + 8, area + 12, d, play);
  } else {
    mem_write32(area, ring + static_cast<uint32_t>(guest_rem(word(d, kBytesSent), iop_size)));
    set_word(area, 4, iop_size - word(d, kBytesSent));
    mem_write32(area + 8, 0);
    mem_write32(area + 12, 0);
  }

  // The audio time from the IOP table, newest first; a table that does not lie in the game's
  // memory for its capacity holds no time stamps.
  const GuestAddr table = uword(d, kIopTable);
  const int32_t capacity = word(d, kIopCapacity);
  const int32_t searched = table_present(table, capacity) ? capacity : 0;
  for (int32_t k = 0, i = word(d, kIopIndex); k < searched && work_take(kEntryUnits, kTables); ++k) {
    i = guest_rem(i - 1 + capacity, capacity);
    const Entry x = entry(table, capacity, i);
    if (x.holds(play)) {
      ctx->set_r64(kA0, static_cast<uint64_t>(x.pts() + ticks(ctx, play - x.offset())));
      call_game(ctx, AA_syncClockInAudio);
      break;
    }
  }

  const int32_t ee_size = word(d, kEeSize), held = word(d, kEeHeld);
  const int32_t r = guest_rem(word(d, kEeWrite) + ee_size - held, ee_size);
  const int32_t whole = held / 1024 * 1024;
  const int32_t m1 = std::min(ee_size - r, whole), m2 = whole - m1;
  const int32_t l1 = word(area, 4), l2 = word(area, 12);
  uint32_t sent = 0;
  if (l1 + l2 >= 1024 && whole >= 1024) {
    mem_write64(frame.sp(), static_cast<uint64_t>(static_cast<int64_t>(m2)));
    ctx->set_a0(d);
    ctx->set_a1(mem_read32(area));
    ctx->set_a2(static_cast<uint32_t>(l1));
    ctx->set_a3(mem_read32(area + 8));
    ctx->set_r32(kT0, static_cast<uint32_t>(l2));
    ctx->set_r32(kT1, uword(d, kEeRing) + static_cast<uint32_t>(r));
    ctx->set_r32(kT2, static_cast<uint32_t>(m1));
    ctx->set_r32(kT3, uword(d, kEeRing));
    call_game(ctx, sendToIOP2area);
    sent = ctx->v0();
  }
  set_word(d, kEeHeld, word(d, kEeHeld) - static_cast<int32_t>(sent));
  set_word(d, kBytesSent, word(d, kBytesSent) + static_cast<int32_t>(sent));
  set_word(d, kIopWrite, guest_rem(word(d, kIopWrite) + static_cast<int32_t>(sent), iop_size));
  frame.close();
  ctx->set_v0(sent);
}

// v0 = 1 once the IOP ring has been filled.
void AA_audioDecIsPreset(Ctx* ctx) {
  const GuestAddr d = ctx->a0();
  ctx->set_v0(word(d, kBytesSent) >= word(d, kIopSize) ? 1 : 0);
}

// a0 = volume: the sound-data input's left and right volume.
void changeInputVolume(Ctx* ctx) {
  const uint32_t v = ctx->a0();
  sd_remote(ctx, {kSdSetParam, kInputVolumeLeft, v});
  sd_remote(ctx, {kSdSetParam, kInputVolumeRight, v});
}

void Ass_StopIopDataTrans(Ctx* ctx) { sd_remote(ctx, {kSdStopTrans, 0}); }

void AA_audioDecResume(Ctx* ctx) {
  const GuestAddr d = ctx->a0();
  if (!game_record_present(d, kBytes)) return ctx->set_v0(0);  // no such record
  uint32_t v = uint32_t{BGM_MASTER_VOLUME_BUFF.get()} * 0x666;
  if (v >= 0x8000) v = 0x7FFF;
  call_game_args(ctx, changeInputVolume, v);
  const uint32_t ring = uword(d, kIopRing);
  sd_remote(ctx, {kSdBlockTrans, 0, 0x13, ring, static_cast<uint32_t>(word(d, kIopSize) / 1024 * 1024),
                  ring + uword(d, kPauseOffset)});
  set_word(d, kState, 2);
}

void AA_audioDecStart(Ctx* ctx) { call_game(ctx, AA_audioDecResume); }

void AA_audioDecPause(Ctx* ctx) {
  const GuestAddr d = ctx->a0();
  if (!game_record_present(d, kBytes)) return ctx->set_v0(0);  // no such record
  set_word(d, kState, 3);
  call_game_args(ctx, changeInputVolume, 0);
  const uint32_t reached = sd_remote(ctx, {kSdBlockTrans, 0, 2, 0, 0});
  mem_write32(d + kPauseOffset, (reached & 0xFFFFFF) - uword(d, kIopRing));
  sd_remote(ctx, {kSdVoiceTrans, 0, 0, uword(d, kIopZeroBlock), 0x4000, 0x800});
}

void AA_audioDecReset(Ctx* ctx) {
  const GuestAddr d = ctx->a0();
  if (!game_record_present(d, kBytes)) return ctx->set_v0(0);  // no such record
  call_game_args(ctx, AA_audioDecPause, d);
  for (uint32_t f : {kState, kHeaderHeld, kEeWrite, kEeHeld, kBytesPut, kBytesSent, kIopWrite, kPauseOffset})
    mem_write32(d + f, 0);
}

}  // namespace gm3::game
