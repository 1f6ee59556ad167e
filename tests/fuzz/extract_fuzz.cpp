// libFuzzer target: Extract over arbitrary compressed streams cut into arbitrary chunks. The
// output must stay inside its block, the held-over count within its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "runtime/core/memory.h"

namespace {

// Each input rebuilds the tables, header and output state in guest memory, then feeds its stream
// to Extract one chunk at a time through the same buffer. The output position at kPos and the
// held-over count are set once before the first chunk and left alone between calls, so a code cut
// by a chunk boundary can carry on in the next call. The count is checked after every call, the
// guard word once at the end.
constexpr uint32_t kHeader = 0x00200000, kChunk = 0x00300000, kOut = 0x00400000, kPos = 0x00100000;
constexpr uint32_t kBlock = 0x10000;
constexpr uint32_t kGuard = kOut + kBlock;

const uint32_t kOps[11] = {gm3::game::extract_op::kEscaped, gm3::game::extract_op::kByteRun,
                           gm3::game::extract_op::kHalfRun, gm3::game::extract_op::kWordRun,
                           gm3::game::extract_op::kDelta,   gm3::game::extract_op::kExtDictionary,
                           gm3::game::extract_op::kNothing, gm3::game::extract_op::kDictionary,
                           gm3::game::extract_op::kDictionary, gm3::game::extract_op::kDictionary,
                           gm3::game::extract_op::kDictionary};
// Paired with kOps by index: entry 5 joins kExtDictionary to kLength3b, and entries 7 to 10 repeat
// the dictionary pair.
const uint32_t kResume[11] = {gm3::game::extract_resume::kLength2, gm3::game::extract_resume::kLength4,
                              gm3::game::extract_resume::kLength5, gm3::game::extract_resume::kLength7,
                              gm3::game::extract_resume::kLength3, gm3::game::extract_resume::kLength3b,
                              gm3::game::extract_resume::kLength2, gm3::game::extract_resume::kLength2b,
                              gm3::game::extract_resume::kLength2b, gm3::game::extract_resume::kLength2b,
                              gm3::game::extract_resume::kLength2b};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace gm3;
  static const bool ready = (guest_memory_init(), true);
  (void)ready;
  if (size < 2) return 0;
  // Guest memory is set up once per process, so the tables are written again for each input.
  for (uint32_t k = 0; k < 11; ++k) {
    mem_write32(game::kExtractOperationTable + 4 * k, kOps[k]);
    mem_write32(game::kExtractResumeTable + 4 * k, kResume[k]);
  }
  for (uint32_t k = 0; k < 2048; k += 4) mem_write32(kHeader + k, 0x01010101u * (k & 0xFF));
  mem_write8(kHeader + game::compressed_header::kEscape, data[0]);
  // Chunks are 6 to 69 bytes: a second byte of 200 gives 6 + 8 = 14.
  const uint32_t step = 6 + data[1] % 64;
  data += 2;
  size -= 2;
  // The first word after the block, at 0x00410000.
  mem_write32(kGuard, 0x5A5A5A5A);
  mem_write32(kPos, kOut);
  // Otherwise bytes held over from the previous input would count in this one.
  game::ExtBufTmpIdx.set(0);
  game::extract_set_output_limit(kOut + kBlock);
  Ctx ctx;
  ctx.clear();
  ctx.set_sp(0x01F00000);
  for (size_t at = 0; at < size; at += step) {
    // The last chunk takes what is left: 20 bytes in steps of 14 run as 14, then 6.
    const uint32_t n = static_cast<uint32_t>(size - at < step ? size - at : step);
    guest_write_bytes(kChunk, data + at, n);
    game::invoke(&ctx, game::Extract, {kHeader, kChunk, kChunk + n, kPos});
    if (ctx.v0() > 6 || game::ExtBufTmpIdx.get() > 6) {
      std::fprintf(stderr, "held over %u bytes\n", static_cast<unsigned>(ctx.v0()));
      std::abort();
    }
  }
  if (mem_read32(kGuard) != 0x5A5A5A5A) {
    std::fprintf(stderr, "output written past its block\n");
    std::abort();
  }
  return 0;
}
