// The movie's GS side: the two field packets of each output slot (the even one uploads the
// picture in 16 x 16 pieces and the text layer, both draw them under a fade plane), the
// fade-out packet, the clear of GS memory to one colour and the text layer's colour table.
#include <cstdint>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "game/sdk_system/graphics_library.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// GIF tag constants of the game's data, each the head of a block of A+D pairs.
constexpr GuestAddr kFieldTag = 0x01939BA0;
constexpr GuestAddr kFieldFadeTag = 0x01939BB0;
constexpr GuestAddr kFadeOutTag = 0x01939BC0;
constexpr GuestAddr kFadeOutPlaneTag = 0x01939BD0;
constexpr GuestAddr kClearTag = 0x01939B90;
constexpr GuestAddr kTextClut = 0x0192E7C0;  // dt: sixteen 32-bit colours

// GS registers.
constexpr uint32_t kPrim = 0x00, kRgbaq = 0x01, kUv = 0x03, kXyz2 = 0x05, kTex0 = 0x06, kClamp = 0x08, kTex1 = 0x14,
                   kTexFlush = 0x3F, kAlpha = 0x42, kTest = 0x47, kPabe = 0x49, kFba = 0x4A, kBitBltBuf = 0x50,
                   kTrxPos = 0x51, kTrxReg = 0x52, kTrxDir = 0x53;

constexpr uint64_t kPrimPicture = 0x156, kPrimText = 0x116, kPrimPlane = 0x46, kPrimClear = 0x6;
constexpr uint64_t kGrey = 0x80404040, kBlack = 0x80000000;
constexpr uint64_t kUvStart = 0x00080008;
constexpr uint64_t kCornerStart = 0x72007000, kCornerEnd = 0x80009000;
constexpr uint64_t kPlaneZ = uint64_t{1} << 32;
constexpr uint64_t kTex0Picture = 0x0000000A64022A00ull, kTex0Text = 0x2007C00E65423800ull;
constexpr uint64_t kTex1Linear = 0x60;
constexpr uint64_t kAlphaBlend = 0x0000008000000044ull, kAlphaDarken = 0x0000008000000089ull,
                   kAlphaAdd = 0x0000008000000009ull;
constexpr uint64_t kTestText = 0x3000F;
constexpr uint64_t kBitBltPicture = 0x00082A0000000000ull, kBitBltText = 0x1408380000000000ull;
constexpr uint64_t kTrxRegPiece = 16 | uint64_t{16} << 32, kTrxRegText = 512 | uint64_t{448} << 32;
constexpr uint64_t kImagePiece = 0x0800000000000040ull, kImageText = 0x0800000000001C00ull;
constexpr uint32_t kPieceQwords = 64, kTextQwords = 0x1C00, kMacroblockBytes = 1024;
constexpr int32_t kMaxMacroblocks = 1024;  // what the 0x20000 bytes between a slot's packets hold
constexpr uint32_t kClearPacketBytes = 96;

constexpr GuestAddr uncached(GuestAddr a) { return (a & 0x0FFFFFFFu) | 0x20000000u; }
constexpr GuestAddr physical(GuestAddr a) { return a & 0x0FFFFFFFu; }

// The GIF packet functions on a packet record of the caller's frame.
class Packet {
 public:
  Packet(Ctx* ctx, GuestAddr record) : ctx_(ctx), pk_(record) {}
  void init(GuestAddr buffer) {
    call_game_args(ctx_, sceGifPkInit, pk_, buffer);
    call_game_args(ctx_, sceGifPkReset, pk_);
  }
  void cnt() { call_game_args(ctx_, sceGifPkCnt, pk_, 0, 0, 0); }
  void end() { call_game_args(ctx_, sceGifPkEnd, pk_, 0, 0, 0); }
  void open(GuestAddr tag) {
    ctx_->set_a0(pk_);
    mem_read128(tag, ctx_->gpr[kA1].ub);
    call_game(ctx_, sceGifPkOpenGifTag);
  }
  void ad(uint32_t reg, uint64_t value) {
    ctx_->set_a0(pk_);
    ctx_->set_a1(reg);
    ctx_->set_r64(kA2, value);
    call_game(ctx_, sceGifPkAddGsAD);
  }
  void close() { call_game_args(ctx_, sceGifPkCloseGifTag, pk_); }
  void terminate() { call_game_args(ctx_, sceGifPkTerminate, pk_); }
  void image_tag(uint64_t tag) {
    call_game_args(ctx_, sceGifPkReserve, pk_, 4);
    const GuestAddr at = ctx_->v0();
    if (!game_record_present(at, 16)) return;  // no room reserved in the packet
    mem_write64(at, tag);
    mem_write64(at + 8, 0);
  }
  void ref(GuestAddr data, uint32_t qwords) { call_game_args(ctx_, sceGifPkRef, pk_, data, qwords, 0, 0, 0); }
  GuestAddr current() const { return mem_read32(pk_ + gif_packet::kCurrent); }

 private:
  Ctx* ctx_;
  GuestAddr pk_;
};

uint64_t end_corner_uv(int32_t width, int32_t height) {
  return static_cast<uint32_t>(16 * width + 8) | static_cast<uint64_t>(static_cast<uint32_t>(16 * height + 8)) << 16;
}

void picture_sprite(Packet& pk, GuestAddr tag, uint64_t uv_end) {
  pk.cnt();
  pk.open(tag);
  pk.ad(kTexFlush, 0);
  pk.ad(kTest, 0);
  pk.ad(kFba, 0);
  pk.ad(kPabe, 0);
  pk.ad(kAlpha, kAlphaBlend);
  pk.ad(kTex1, kTex1Linear);
  pk.ad(kTex0, kTex0Picture);
  pk.ad(kClamp, 0);
  pk.ad(kPrim, kPrimPicture);
  pk.ad(kRgbaq, kGrey);
  pk.ad(kUv, kUvStart);
  pk.ad(kXyz2, kCornerStart);
  pk.ad(kUv, uv_end);
  pk.ad(kXyz2, kCornerEnd);
  pk.close();
}

void text_sprite(Packet& pk, GuestAddr tag, uint64_t uv_end, bool closing_alpha) {
  pk.cnt();
  pk.open(tag);
  pk.ad(kTest, kTestText);
  pk.ad(kTex0, kTex0Text);
  pk.ad(kTex1, kTex1Linear);
  pk.ad(kPrim, kPrimText);
  pk.ad(kRgbaq, kGrey);
  pk.ad(kUv, kUvStart);
  pk.ad(kXyz2, kCornerStart);
  pk.ad(kUv, uv_end);
  pk.ad(kXyz2, kCornerEnd);
  if (closing_alpha) pk.ad(kAlpha, kAlphaDarken);
  pk.close();
}

// The fade plane after the end tag; `colour_word` receives the address of its RGBAQ data.
void fade_plane(Packet& pk, GuestAddr tag, uint64_t alpha, uint64_t colour, GuestAddr colour_word) {
  pk.end();
  pk.open(tag);
  pk.ad(kAlpha, alpha);
  pk.ad(kPrim, kPrimPlane);
  if (game_record_present(colour_word)) mem_write32(colour_word, pk.current());
  pk.ad(kRgbaq, colour);
  pk.ad(kXyz2, kPlaneZ | kCornerStart);
  pk.ad(kXyz2, kPlaneZ | kCornerEnd);
  pk.close();
  pk.terminate();
}

}  // namespace

// a0 = packet buffer, a1 = picture buffer, a2 = 0 for the even field, a3 = width, t0 = height,
// t1 = word that receives the address of the fade plane's colour word.
void AA_setImageTag(Ctx* ctx) {
  const GuestAddr buffer = ctx->a0(), picture = ctx->a1();
  const uint32_t mode = ctx->a2();
  const int32_t width = static_cast<int32_t>(ctx->a3()), height = static_cast<int32_t>(ctx->t0());
  const GuestAddr colour_word = ctx->t1();
  if (!game_record_present(buffer)) return;  // no packet buffer: nothing is built
  GuestFrame frame(ctx, 16);
  Packet pk(ctx, frame.sp());
  pk.init(uncached(buffer));
  const int32_t columns = width >> 4, rows = height >> 4;
  if (mode == 0 && columns > 0 && rows > 0 && static_cast<int64_t>(columns) * rows > kMaxMacroblocks) {
    log_printf("movie: a %dx%d picture does not fit its packet; it is not uploaded", width, height);
  } else if (mode == 0) {
    pk.cnt();
    pk.open(kFieldTag);
    pk.ad(kBitBltBuf, kBitBltPicture);
    pk.ad(kTrxReg, kTrxRegPiece);
    pk.close();
    // Columns of no rows hold no pieces; with rows, the columns times the rows fit the packet.
    const int32_t piece_columns = rows > 0 ? columns : 0;
    // bound: a fixed table's size (the 1024 macroblocks a slot's packet holds)
    for (int32_t x = 0; x < piece_columns; ++x) {
      // bound: a fixed table's size (the 1024 macroblocks a slot's packet holds)
      for (int32_t y = 0; y < rows; ++y) {
        pk.cnt();
        pk.open(kFieldTag);
        pk.ad(kTrxPos, static_cast<uint64_t>(16 * x) << 32 | static_cast<uint64_t>(16 * y) << 48);
        pk.ad(kTrxDir, 0);
        pk.close();
        pk.image_tag(kImagePiece);
        const uint32_t n = static_cast<uint32_t>(x * rows + y);
        pk.ref(physical(picture + kMacroblockBytes * n), kPieceQwords);
      }
    }
    pk.cnt();
    pk.open(kFieldTag);
    pk.ad(kBitBltBuf, kBitBltText);
    pk.ad(kTrxReg, kTrxRegText);
    pk.ad(kTrxPos, 0);
    pk.ad(kTrxDir, 0);
    pk.close();
    pk.image_tag(kImageText);
    pk.ref(physical(AA_MojiBuffWk), kTextQwords);
  }
  const uint64_t uv_end = end_corner_uv(width, height);
  picture_sprite(pk, kFieldTag, uv_end);
  text_sprite(pk, kFieldTag, uv_end, true);
  const bool from_black = AA_MvInWhite == 2;
  fade_plane(pk, kFieldFadeTag, from_black ? kAlphaDarken : kAlphaAdd, from_black ? kBlack : kGrey, colour_word);
  frame.close();
}

// a0 = packet buffer, a1 = width, a2 = height, a3 = word that receives the address of the
// fade plane's colour word. Draws what the last even-field packet left in GS memory.
void AA_setImageTag2(Ctx* ctx) {
  const GuestAddr buffer = ctx->a0();
  const int32_t width = static_cast<int32_t>(ctx->a1()), height = static_cast<int32_t>(ctx->a2());
  const GuestAddr colour_word = ctx->a3();
  if (!game_record_present(buffer)) return;  // no packet buffer: nothing is built
  GuestFrame frame(ctx, 16);
  Packet pk(ctx, frame.sp());
  pk.init(uncached(buffer));
  const uint64_t uv_end = end_corner_uv(width, height);
  picture_sprite(pk, kFadeOutTag, uv_end);
  text_sprite(pk, kFadeOutTag, uv_end, false);
  fade_plane(pk, kFadeOutPlaneTag, AA_MvOutWhite == 0 ? kAlphaDarken : kAlphaAdd, kBlack, colour_word);
  frame.close();
}

// a0 = red, a1 = green, a2 = blue, a3 = width, t0 = height: GS memory below the picture
// texture filled with the colour.
void AA_clearGsMem(Ctx* ctx) {
  const uint32_t r = ctx->a0(), g = ctx->a1(), b = ctx->a2();
  const int32_t width = static_cast<int32_t>(ctx->a3()), height = static_cast<int32_t>(ctx->t0());
  GuestFrame frame(ctx, 16);
  call_game_args(ctx, memalign, 16, kClearPacketBytes);
  const GuestAddr buffer = ctx->v0();
  if (buffer == 0) {
    log_printf("movie: no memory for the GS clear packet; GS memory is not cleared");
    frame.close();
    return;
  }
  call_game_args(ctx, sceDmaGetChan, 2);
  const GuestAddr gif = ctx->v0();

  const GuestAddr tag = kMovieDb + movie_db::kDrawTag0;
  mem_write64(tag, 8 | uint64_t{1} << 15 | uint64_t{1} << 60);  // NLOOP 8, EOP, NREG 1
  mem_write64(tag + 8, 0xE);                                     // A+D
  const int32_t lines = ((height + 31) / 32 + (height / 2 + 31) / 32) * 64;
  call_game_args(ctx, sceGsSetDefDrawEnv, kMovieDb + movie_db::kDrawEnv0, 0, static_cast<int16_t>(width),
                 static_cast<int16_t>(lines), 0, 0);
  mem_write64(kMovieDb + movie_db::kDrawXyOffset0, 0);
  call_game_args(ctx, FlushCache, 0);
  call_game_args(ctx, sceGsSyncPath, 0, 0);
  call_game_args(ctx, sceGsPutDrawEnv, tag);

  Packet pk(ctx, frame.sp());
  pk.init(buffer);
  pk.end();
  pk.open(kClearTag);
  pk.ad(kPrim, kPrimClear);
  pk.ad(kRgbaq, r | g << 8 | b << 16);
  pk.ad(kXyz2, 0);
  pk.ad(kXyz2, 0xA0002000);
  pk.close();
  pk.terminate();

  call_game_args(ctx, FlushCache, 0);
  call_game_args(ctx, sceGsSyncPath, 0, 0);
  call_game_args(ctx, sceDmaSend, gif, buffer);
  call_game_args(ctx, sceGsSyncPath, 0, 0);
  call_game_args(ctx, free, buffer);
  frame.close();
}

// a0 = GS block: the text layer's sixteen colours uploaded there as an 8 x 2 image.
void AA_GS_SetClut(Ctx* ctx) {
  const int16_t block = static_cast<int16_t>(ctx->a0());
  GuestFrame frame(ctx, 16 + gs_load_image::kSize);
  const GuestAddr record = (frame.sp() + 15) & ~15u;
  call_game_args(ctx, sceGsSetDefLoadImage, record, block, 1, 0, 0, 0, 8, 2);
  call_game_args(ctx, FlushCache, 0);
  call_game_args(ctx, sceGsExecLoadImage, record, kTextClut);
  call_game_args(ctx, sceGsSyncPath, 0, 0);
  frame.close();
}

}  // namespace gm3::game
