// The output picture ring: two slots between the decoder thread, which publishes decoded
// pictures, and the VBlank display, which shows each over two fields; the GIF end handler
// releases them.
#include <cstdint>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace vo_buf;

// A ring has as many slots as its creator says (up to the tags guest memory holds): each slot's
// status cleared takes a slot's units from the frame's work share, 3.3 to 3.6 ns a slot measured
// (bench/movie_walks_bench.cpp BM_OutputRingCreate). A share that cannot give the next leaves it
// and those after it as they were.
constexpr uint64_t kSlotUnits = 5;

int32_t word(GuestAddr ring, uint32_t field) { return static_cast<int32_t>(mem_read32(ring + field)); }
void set_word(GuestAddr ring, uint32_t field, int32_t v) { mem_write32(ring + field, static_cast<uint32_t>(v)); }

bool is_full(GuestAddr ring) { return word(ring, kCount) == word(ring, kSize); }
bool is_empty(GuestAddr ring) { return word(ring, kCount) == 0; }

GuestAddr tag(GuestAddr ring, int32_t slot) {
  return mem_read32(ring + kTags) + static_cast<uint32_t>(slot) * vo_tag::kBytes;
}

}  // namespace

// a0 = ring, a1 = picture-address table, a2 = tags, a3 = slots.
void AA_voBufCreate(Ctx* ctx) {
  const GuestAddr ring = ctx->a0();
  if (!game_record_present(ring, kBytes)) return;  // no ring to set up
  mem_write32(ring + kPictures, ctx->a1());
  mem_write32(ring + kTags, ctx->a2());
  set_word(ring, kSize, static_cast<int32_t>(ctx->a3()));
  set_word(ring, kCount, 0);
  set_word(ring, kWriteIndex, 0);
  // Slots whose tags do not lie in the game's memory are no slots.
  const int32_t size = word(ring, kSize);
  if (size < 1 || static_cast<uint64_t>(size) * vo_tag::kBytes > kGuestRamBytes ||
      !game_record_present(ctx->a2(), vo_tag::kBytes, static_cast<uint32_t>(size)))
    return;
  for (int32_t i = 0; i < size && work_take(kSlotUnits, "the movie's output ring"); ++i)
    mem_write32(tag(ring, i) + vo_tag::kStatus, 0);
}

void AA_voBufReset(Ctx* ctx) {
  const GuestAddr ring = ctx->a0();
  if (!game_record_present(ring, kBytes)) return;
  set_word(ring, kCount, 0);
  set_word(ring, kWriteIndex, 0);
  set_word(ring, kHoldCount, kHoldCountReset);
  for (uint32_t k = 0; k < kSkewSamples; ++k) set_word(ring, kSkewHistory + 4 * k, 0);
  set_word(ring, kSkewIndex, 0);
}

void AA_voBufDelete(Ctx* ctx) { guest_nop(ctx); }

void AA_voBufIsFull(Ctx* ctx) { ctx->set_v0(is_full(ctx->a0()) ? 1 : 0); }

void AA_voBufIsEmpty(Ctx* ctx) { ctx->set_v0(is_empty(ctx->a0()) ? 1 : 0); }

// v0 = the picture-table entry of the slot to fill, 0 when every slot is taken.
void AA_voBufGetData(Ctx* ctx) {
  const GuestAddr ring = ctx->a0();
  if (is_full(ring)) {
    ctx->set_v0(0);
    return;
  }
  ctx->set_v0(mem_read32(ring + kPictures) + 4 * static_cast<uint32_t>(word(ring, kWriteIndex)));
}

// a0 = ring, a1 = the picture's time stamp (64 bits): publishes the slot at the write index.
void AA_voBufIncCount(Ctx* ctx) {
  const GuestAddr ring = ctx->a0();
  const uint64_t pts = ctx->r64(kA1);
  // An absent ring or slot tag publishes nothing.
  if (!game_record_present(ring, kBytes) || !game_record_present(tag(ring, word(ring, kWriteIndex)), vo_tag::kBytes))
    return;
  call_game(ctx, DIntr);
  const GuestAddr t = tag(ring, word(ring, kWriteIndex));
  mem_write32(t + vo_tag::kStatus, vo_tag::kWaiting);
  mem_write64(t + vo_tag::kPts, pts);
  set_word(ring, kCount, word(ring, kCount) + 1);
  set_word(ring, kWriteIndex, guest_rem(word(ring, kWriteIndex) + 1, word(ring, kSize)));
  call_game(ctx, EIntr);
}

// v0 = the tag of the oldest published slot, 0 when none is.
void AA_voBufGetTag(Ctx* ctx) {
  const GuestAddr ring = ctx->a0();
  if (is_empty(ring)) {
    ctx->set_v0(0);
    return;
  }
  const int32_t size = word(ring, kSize);
  ctx->set_v0(tag(ring, guest_rem(word(ring, kWriteIndex) - word(ring, kCount) + size, size)));
}

void AA_voBufDecCount(Ctx* ctx) {
  const GuestAddr ring = ctx->a0();
  if (!game_record_present(ring, kBytes)) return;
  const int32_t count = word(ring, kCount);
  if (count > 0) set_word(ring, kCount, count - 1);
}

}  // namespace gm3::game
