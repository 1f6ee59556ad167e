/*
 * Builds the movie's GIF DMA packets in guest memory and checks them as a flat list of register
 * writes, image tags and references. The packet tests run a builder at kPacket, then decode()
 * walks the chain it left there and of() picks out the items of one kind or register, in chain
 * order. The last test puts recording stubs in place of the graphics library, so that it can check
 * the order and arguments of the calls as well as the clear packet left in the stubbed buffer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using test::RecordedCall;

constexpr GuestAddr kPacket = 0x01000000;
constexpr GuestAddr kPicture = 0x01200000;
constexpr GuestAddr kColourWord = 0x00500000;
constexpr GuestAddr kLayerData = 0x00600000;

// One item of a built GIF DMA chain.
struct Item {
  std::string kind;  // "cnt", "ad", "image", "ref", "end"
  // For "ad" a is the register number and b its value; for "ref" a is the address and b the
  // quadword count; for "image" a is the loop count; for "cnt" and "end" a is the block's quadword
  // count.
  uint64_t a = 0, b = 0;
  GuestAddr where = 0;  // for "ad": the address of its data word
  bool operator==(const Item&) const = default;
};

// Walks the chain from its first tag: cnt and end blocks of GIF tags with A+D pairs (or an
// IMAGE tag whose data a ref tag brings), ref tags by address.
std::vector<Item> decode(GuestAddr chain) {
  std::vector<Item> out;
  GuestAddr p = chain;
  // The bound ends the walk over a chain that has no end tag; the list then simply holds no "end"
  // item.
  for (int guard = 0; guard < 100000; ++guard) {
    const uint32_t w0 = mem_read32(p), w1 = mem_read32(p + 4);
    // In a DMA tag the low 16 bits of the first word are the quadword count, bits 28 to 30 the
    // tag's kind, and the second word is the address.
    const uint32_t id = (w0 >> 28) & 7, qwc = w0 & 0xFFFF;
    if (id == 3) {
      out.push_back({"ref", w1, qwc});
      // A ref's data lies at its address and not behind the tag, so the next tag follows after 16
      // bytes.
      p += 16;
      continue;
    }
    // The block's own item goes in before its contents, so the last item of a chain is the last
    // pair of its end block. A kind other than 1, 3 or 7 is listed as "?" with its number and
    // walked like a cnt.
    out.push_back({id == 1 ? "cnt" : id == 7 ? "end" : "?" + std::to_string(id), qwc});
    GuestAddr q = p + 16;
    const GuestAddr block_end = q + 16 * qwc;
    while (q < block_end) {
      const uint64_t lo = mem_read64(q);
      const uint32_t nloop = lo & 0x7FFF, flg = (lo >> 58) & 3;
      q += 16;
      // Format 2 is IMAGE. Its data comes through the ref tag that follows, so nothing but the GIF
      // tag itself is passed over here.
      if (flg == 2) {
        out.push_back({"image", nloop});
        continue;
      }
      // An A+D pair holds the value in its low 8 bytes and the register number in the high 8. One
      // pair to a loop is assumed, as the tag constants have NREG 1.
      for (uint32_t k = 0; k < nloop; ++k, q += 16) out.push_back({"ad", mem_read64(q + 8), mem_read64(q), q});
    }
    if (id == 7) break;
    p = block_end;
  }
  return out;
}

class MoviePacketTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // The game's PACKED A+D tag constants.
    for (GuestAddr tag : {0x01939B90u, 0x01939BA0u, 0x01939BB0u, 0x01939BC0u, 0x01939BD0u}) {
      mem_write64(tag, uint64_t{1} << 60);
      mem_write64(tag + 8, 0xE);
    }
    // The address carries the uncached bit 0x20000000 so that the tests can see it dropped: the
    // ref tag must hold plain 0x00600000.
    AA_MojiBuffWk = 0x20000000 | kLayerData;
  }
  std::vector<Item> build(uint32_t mode, int32_t w, int32_t h) {
    call_game_args(&ctx, AA_setImageTag, kPacket, kPicture, mode, w, h, kColourWord);
    return decode(kPacket);
  }
  // The default register value, all ones, matches any item of the kind.
  static std::vector<Item> of(const std::vector<Item>& items, const std::string& kind, uint64_t reg = ~0ull) {
    std::vector<Item> out;
    for (const Item& i : items)
      if (i.kind == kind && (reg == ~0ull || i.a == reg)) out.push_back(i);
    return out;
  }
};

TEST_F(MoviePacketTest, EvenPacketUploadsPiecesColumnByColumn) {
  struct Case {
    int32_t w, h;
    std::vector<std::pair<uint32_t, uint32_t>> positions;  // TRXPOS (x, y) in order
    std::vector<uint32_t> offsets;                        // picture offsets of the refs, in order
  };
  for (const Case& c : {Case{16, 16, {{0, 0}}, {0}}, Case{32, 16, {{0, 0}, {16, 0}}, {0, 1024}},
                        Case{16, 32, {{0, 0}, {0, 16}}, {0, 1024}},
                        Case{32, 32, {{0, 0}, {0, 16}, {16, 0}, {16, 16}}, {0, 1024, 2048, 3072}}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const std::vector<Item> items = build(0, c.w, c.h);
    std::vector<std::pair<uint32_t, uint32_t>> positions;
    // TRXPOS holds the destination x in bits 32 to 42 and the destination y in bits 48 to 58.
    for (const Item& i : of(items, "ad", 0x51))
      positions.emplace_back(static_cast<uint32_t>(i.b >> 32) & 0x7FF, static_cast<uint32_t>(i.b >> 48) & 0x7FF);
    // One position more than the picture has pieces: the text layer is uploaded last.
    ASSERT_EQ(positions.size(), c.positions.size() + 1);
    EXPECT_EQ(positions.back(), (std::pair<uint32_t, uint32_t>{0, 0}));  // the text layer's
    positions.pop_back();
    EXPECT_EQ(positions, c.positions);
    const std::vector<Item> refs = of(items, "ref");
    ASSERT_EQ(refs.size(), c.offsets.size() + 1);
    for (size_t k = 0; k < c.offsets.size(); ++k) {
      EXPECT_EQ(refs[k].a, (kPicture + c.offsets[k]) & 0x0FFFFFFFu);
      // 64 quadwords are 1024 bytes, one macroblock of 16 x 16 texels at 4 bytes.
      EXPECT_EQ(refs[k].b, 64u);
    }
    EXPECT_EQ(refs.back().a, kLayerData);  // the text layer
    // 0x1C00 quadwords are 114688 bytes, which is 512 x 448 pixels at half a byte each.
    EXPECT_EQ(refs.back().b, 0x1C00u);
    const std::vector<Item> images = of(items, "image");
    ASSERT_EQ(images.size(), c.offsets.size() + 1);
    EXPECT_EQ(images.back().a, 0x1C00u);
    // The end corner of both sprites.
    const std::vector<Item> uvs = of(items, "ad", 0x03);
    ASSERT_EQ(uvs.size(), 4u);
    // UV has four fraction bits, so 8 is half a texel. A 16 x 16 picture ends at 16 * 16 + 8 = 264
    // both ways, which gives 0x01080108.
    const uint64_t corner = static_cast<uint64_t>(16 * c.w + 8) | static_cast<uint64_t>(16 * c.h + 8) << 16;
    EXPECT_EQ(uvs[1].b, corner);
    EXPECT_EQ(uvs[3].b, corner);
    EXPECT_EQ(uvs[0].b, 0x00080008u);
  }
}

TEST_F(MoviePacketTest, DrawBlocksAndTheFadePlane) {
  for (int32_t in_white : {2, 0, 1}) {
    SCOPED_TRACE(in_white);
    AA_MvInWhite = in_white;
    const std::vector<Item> items = build(1, 32, 16);
    EXPECT_TRUE(of(items, "ref").empty());  // the odd field uploads nothing
    EXPECT_TRUE(of(items, "image").empty());
    std::vector<uint64_t> regs;
    for (const Item& i : of(items, "ad")) regs.push_back(i.a);
    // The order matters, since a sprite is drawn with the state written before it. The picture and
    // the text each write PRIM, RGBAQ and two UV and XYZ2 pairs; the plane at the end has no
    // texture and so no UV. The two neighbouring 0x42 writes are the text block's closing blend
    // and the plane's own.
    EXPECT_EQ(regs, (std::vector<uint64_t>{0x3F, 0x47, 0x4A, 0x49, 0x42, 0x14, 0x06, 0x08, 0x00, 0x01, 0x03, 0x05, 0x03,
                                           0x05, 0x47, 0x06, 0x14, 0x00, 0x01, 0x03, 0x05, 0x03, 0x05, 0x42, 0x42, 0x00,
                                           0x01, 0x05, 0x05}));
    const std::vector<Item> alphas = of(items, "ad", 0x42);
    EXPECT_EQ(alphas[1].b, 0x0000008000000089ull);  // the text block closes with the darkening blend
    // Blend 0x89 gives the frame's colour times the source alpha; 0x09 adds the source colour to
    // that.
    EXPECT_EQ(alphas[2].b, in_white == 2 ? 0x0000008000000089ull : 0x0000008000000009ull);
    const std::vector<Item> colours = of(items, "ad", 0x01);
    // Alpha 0x80 counts as one, so 0x80000000 leaves the frame as it is under either blend, while
    // 0x80404040 under the adding blend brightens each channel by 0x40.
    EXPECT_EQ(colours.back().b, in_white == 2 ? 0x80000000u : 0x80404040u);
    // The stored address is the plane's RGBAQ data word, in the packet's uncached view.
    EXPECT_EQ(mem_read32(kColourWord), 0x20000000u | colours.back().where);
    const std::vector<Item> corners = of(items, "ad", 0x05);
    // Coordinates have four fraction bits: x runs from 0x7000 to 0x9000, 1792 to 2304, and y from
    // 0x7200 to 0x8000, 1824 to 2048. The plane is thus 512 x 224 whatever the picture's size,
    // here 32 x 16.
    EXPECT_EQ(corners[corners.size() - 2].b, 0x0000000172007000ull);
    EXPECT_EQ(corners.back().b, 0x0000000180009000ull);
    EXPECT_EQ(items.back().kind, "ad");
    EXPECT_EQ(of(items, "end").size(), 1u);
  }
}

TEST_F(MoviePacketTest, FadeOutPacketDrawsWithoutUploads) {
  for (int32_t out_white : {0, 1}) {
    AA_MvOutWhite = out_white;
    call_game_args(&ctx, AA_setImageTag2, kPacket, 512, 448, kColourWord);
    const std::vector<Item> items = decode(kPacket);
    EXPECT_TRUE(of(items, "ref").empty());
    const std::vector<Item> alphas = of(items, "ad", 0x42);
    ASSERT_EQ(alphas.size(), 2u);  // none closes the text block
    EXPECT_EQ(alphas[1].b, out_white == 0 ? 0x0000008000000089ull : 0x0000008000000009ull);
    const std::vector<Item> colours = of(items, "ad", 0x01);
    EXPECT_EQ(colours.back().b, 0x80000000u);
    EXPECT_EQ(mem_read32(kColourWord), 0x20000000u | colours.back().where);
  }
}

TEST_F(MoviePacketTest, FullPictureFitsItsSlotAndOversizeIsRefused) {
  build(0, 512, 448);
  const std::vector<Item> items = decode(kPacket);
  // 32 columns of 28 macroblocks make 896 refs, and the text layer adds one.
  EXPECT_EQ(of(items, "ref").size(), 897u);
  const Item& last = items.back();
  // The last pair's 16 bytes must also end inside the slot, because a movie buffer's second packet
  // starts 0x20000 bytes after its first.
  EXPECT_LT(last.where + 16 - kPacket, 0x20000u);
  const std::vector<Item> big = build(0, 1024, 512);  // 2048 macroblocks
  EXPECT_TRUE(of(big, "ref").empty());
  EXPECT_EQ(of(big, "ad", 0x01).size(), 3u);  // the draw blocks are still there
}

TEST_F(MoviePacketTest, ClearAndColourTable) {
  test::GameDoubles doubles;
  for (const char* n : {"sceGsSetDefDrawEnv", "FlushCache", "sceGsSyncPath", "sceGsPutDrawEnv", "sceDmaSend", "free",
                        "sceGsSetDefLoadImage", "sceGsExecLoadImage"})
    doubles.stub(n, 0);
  doubles.stub("memalign", 0x00700000);
  doubles.stub("sceDmaGetChan", 0x1000A000);
  // Pairs of the height asked for and the lines cleared: 448 gives three times as many, and a
  // height of 1 still gives 64.
  for (auto [h, lines] : std::vector<std::pair<int32_t, uint32_t>>{{448, 1344}, {1, 64}}) {
    doubles.clear_calls();
    call_game_args(&ctx, AA_clearGsMem, 255, 0, 7, 512, h);
    // The buffer is freed only after the sync that follows the send, so the DMA is done reading it
    // by then.
    EXPECT_EQ(doubles.names(), (std::vector<std::string>{"memalign", "sceDmaGetChan", "sceGsSetDefDrawEnv", "FlushCache",
                                                         "sceGsSyncPath", "sceGsPutDrawEnv", "FlushCache",
                                                         "sceGsSyncPath", "sceDmaSend", "sceGsSyncPath", "free"}));
    const auto env = doubles.calls_of("sceGsSetDefDrawEnv").at(0);
    EXPECT_EQ((std::vector<uint32_t>{env.a[0], env.a[1], env.a[2], env.a[3], env.t[0], env.t[1]}),
              (std::vector<uint32_t>{0x0193F150, 0, 512, lines, 0, 0}));
    EXPECT_EQ(doubles.calls_of("memalign").at(0).a[0], 16u);
    EXPECT_EQ(doubles.calls_of("memalign").at(0).a[1], 96u);
    EXPECT_EQ(doubles.calls_of("sceGsPutDrawEnv").at(0).a[0], 0x0193F140u);
    EXPECT_EQ(doubles.calls_of("sceDmaSend").at(0).a[0], 0x1000A000u);
    EXPECT_EQ(doubles.calls_of("sceDmaSend").at(0).a[1], 0x00700000u);
    // NLOOP 8, the end-of-packet bit and NREG 1: eight A+D pairs, whose data starts 16 bytes on,
    // at the environment filled above.
    EXPECT_EQ(mem_read64(0x0193F140), 8 | uint64_t{1} << 15 | uint64_t{1} << 60);
    EXPECT_EQ(mem_read64(0x0193F148), 0xEu);
    const std::vector<Item> items = decode(0x00700000);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].kind, "end");
    EXPECT_EQ(items[0].a, 5u);  // GIF tag and four pairs: 96 bytes with the end tag
    // Red is in the low byte and blue in the third, so the arguments 255, 0, 7 give 0x000700FF.
    EXPECT_EQ(items[2].b, 255u | 7u << 16);
    EXPECT_EQ(items[4].b, 0xA0002000u);
  }
  doubles.stub("memalign", 0);
  doubles.clear_calls();
  call_game_args(&ctx, AA_clearGsMem, 0, 0, 0, 512, 448);
  // Without a buffer the clear stops at once: nothing is sent, and free is not called on null.
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"memalign"}));

  doubles.clear_calls();
  call_game_args(&ctx, AA_GS_SetClut, 0x3E00);
  EXPECT_EQ(doubles.names(),
            (std::vector<std::string>{"sceGsSetDefLoadImage", "FlushCache", "sceGsExecLoadImage", "sceGsSyncPath"}));
  const auto load = doubles.calls_of("sceGsSetDefLoadImage").at(0);
  // Eight by two pixels make the 16 colours that a 4-bit texture needs.
  EXPECT_EQ((std::vector<uint32_t>{load.a[1], load.a[2], load.a[3], load.t[0], load.t[1], load.t[2], load.t[3]}),
            (std::vector<uint32_t>{0x3E00, 1, 0, 0, 0, 8, 2}));
  EXPECT_EQ(doubles.calls_of("sceGsExecLoadImage").at(0).a[0], load.a[0]);
  EXPECT_EQ(doubles.calls_of("sceGsExecLoadImage").at(0).a[1], 0x0192E7C0u);
  EXPECT_EQ(ctx.sp(), 0x01F00000u);
}

}  // namespace
}  // namespace gm3::game
