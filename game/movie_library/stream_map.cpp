// Stream callbacks: the registration of one callback per elementary stream, and the library's
// stream map that turns a stream type and channel into a 64-bit stream identifier and the mask
// that a packet's identifier is matched with.
#include <cstdint>

#include "game/functions.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr uint64_t kMaskStreamId = 0xFF00000000ull;
constexpr uint64_t kMaskSubStream = 0xFFFF000000ull;
constexpr uint64_t kMaskPrivate = 0xFFFFFFFFFFull;

uint64_t map_base(uint32_t type) { return mem_read64(kStrmap + type * kStrmapEntryBytes); }
uint64_t map_mask(uint32_t type) { return mem_read64(kStrmap + type * kStrmapEntryBytes + 8); }

}  // namespace

// a0 = type, a1 = channel (64-bit). v0 = the stream identifier (64 bits), 0 for a type of 10 or more.
void _type2id(Ctx* ctx) {
  const uint32_t type = ctx->a0();
  if (type >= kStrmapEntries) {
    ctx->set_v0_64(0);
    return;
  }
  const uint64_t mask = map_mask(type);
  const uint32_t shift = mask == kMaskSubStream ? 24 : mask == kMaskStreamId ? 32 : 0;
  ctx->set_v0_64(map_base(type) | (ctx->r64(kA1) << shift));
}

// a0 = type out, a1 = channel out, a2 = identifier (64-bit). v0 = 1 with both written when a
// stream type matches, else 0.
void _id2type(Ctx* ctx) {
  const GuestAddr type_out = ctx->a0(), ch_out = ctx->a1();
  const uint64_t id = ctx->r64(kA2);
  for (uint32_t type = 0; type < kStrmapEntries; ++type) {
    const uint64_t base = map_base(type), mask = map_mask(type);
    bool match = false;
    uint64_t ch = 0;
    if (mask == kMaskSubStream) {
      if (base == 0xBD20000000ull) {
        match = (id & 0xFFE0000000ull) == base;
        ch = (id >> 24) & 31;
      } else if (base == 0xBD80000000ull || base == 0xBD88000000ull || base == 0xBD90000000ull ||
                 base == 0xBDA0000000ull) {
        match = (id & 0xFFF8000000ull) == base;
        ch = (id >> 24) & 7;
      } else {
        match = (id & kMaskSubStream) == base;
      }
    } else if (mask == kMaskStreamId) {
      if (base == 0xE000000000ull) {
        match = (id & 0xF000000000ull) == base;
        ch = (id >> 32) & 15;
      } else if (base == 0xC000000000ull) {
        match = (id & 0xE000000000ull) == base;
        ch = (id >> 32) & 31;
      } else {
        match = (id & kMaskStreamId) == base;
      }
    } else if (mask == kMaskPrivate) {
      match = (id & 0xFFFFFF0000ull) == base;
      ch = id & 0xFFFF;
    }
    if (match) {
      // A result word that is no record of the game's memory is not written (the caller gave none).
      if (game_record_present(type_out)) mem_write32(type_out, type);
      if (game_record_present(ch_out)) mem_write32(ch_out, static_cast<uint32_t>(ch));
      ctx->set_v0(1);
      return;
    }
  }
  ctx->set_v0(0);
}

// a0 = mp, a1 = stream type, a2 = channel, a3 = func, t0 = data. v0 = the function registered
// before for the same identifier, else 0 (also when the table is full).
void sceMpegAddStrCallback(Ctx* ctx) {
  const GuestAddr st = mpeg_state_of(ctx->a0());
  const uint32_t type = ctx->a1();
  const int32_t ch = ctx->s32(kA2);
  const uint32_t func = ctx->a3(), data = ctx->t0();
  const bool state_present = game_record_present(st, mpeg_state::kBytes);
  const GuestAddr table = state_present ? mem_read32(st + mpeg_state::kStreamCallbackTable) : 0;
  // A decoder whose state or table does not lie in the game's memory (a table that could not be
  // allocated is 0) has nowhere to register, and a type past the stream map would take its mask
  // from beyond the map.
  if (!game_record_present(table, stream_callback_entry::kBytes, stream_callback_entry::kEntries) ||
      type >= kStrmapEntries) {
    mpeg_log_once(MpegGuard::kStreamTable, "a stream callback without a table or of an unknown type is not registered");
    ctx->set_v0(0);
    return;
  }
  const uint32_t n = mem_read32(st + mpeg_state::kStreamCallbackCount);
  ctx->set_a0(type);
  ctx->set_r64(kA1, static_cast<uint64_t>(static_cast<int64_t>(ch)));
  call_game(ctx, _type2id);
  const uint64_t id = ctx->r64(kV0);

  using namespace stream_callback_entry;
  const uint32_t used = n < kEntries ? n : kEntries;
  uint32_t i = 0;
  // bound: a fixed table's size (the 64 entries of the stream callback table)
  while (i < used && mem_read64(table + i * kBytes + kId) != id) ++i;
  const uint32_t previous = i < used ? mem_read32(table + i * kBytes + kFunc) : 0;
  if (i == used) i = n;
  if (i >= kEntries) {
    ctx->set_v0(previous);
    return;
  }
  const GuestAddr entry = table + i * kBytes;
  mem_write64(entry + kId, id);
  mem_write32(entry + kData, data);
  mem_write32(entry + kFunc, func);
  mem_write64(entry + kMask, map_mask(type));
  if (i == n) mem_write32(st + mpeg_state::kStreamCallbackCount, n + 1);
  ctx->set_v0(previous);
}

}  // namespace gm3::game
