// GS recording: the ".gsrec" stream of a GM3_GSREC run or of a capture.
#include "runtime/graphics/gs_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/gs.h"

namespace gm3 {
namespace {

std::FILE* g_record = nullptr;

// Registers a capture's state leaves out: replayed they would draw, start transfers or
// raise interrupts.
bool left_out_of_state(uint32_t a) {
  switch (a) {
    case gsreg::kXyzf2: case gsreg::kXyz2: case gsreg::kXyzf3: case gsreg::kXyz3:
    case gsreg::kTrxdir: case gsreg::kHwreg: case gsreg::kSignal: case gsreg::kFinish: case gsreg::kLabel:
      return true;
    default: return false;
  }
}

void put_le64(uint8_t* out, uint64_t v) {
  for (int k = 0; k < 8; ++k) out[k] = static_cast<uint8_t>(v >> (8 * k));
}

// One whole record: kind, sub and payload in one write.
void write_record(uint8_t kind, uint8_t sub, const void* payload, size_t bytes) {
  if (!g_record) return;
  uint8_t buf[2 + 40];
  buf[0] = kind;
  buf[1] = sub;
  if (bytes <= 40) {
    std::memcpy(buf + 2, payload, bytes);
    std::fwrite(buf, 1, 2 + bytes, g_record);
  } else {
    std::fwrite(buf, 1, 2, g_record);
    std::fwrite(payload, 1, bytes, g_record);
  }
}

}  // namespace

bool gs_recording() { return g_record != nullptr; }

void gs_record_register(uint32_t addr, uint64_t value) {
  uint8_t v[8];
  put_le64(v, value);
  write_record(kRecRegister, static_cast<uint8_t>(addr & 0x7F), v, 8);
}

void gs_record_image(const uint8_t qword[16]) { write_record(kRecImage, 0, qword, 16); }

void gs_record_frame_end() {
  static constexpr uint32_t kOffsets[5] = {0x0000, 0x0070, 0x0080, 0x0090, 0x00A0};
  uint8_t regs[40];
  for (int k = 0; k < 5; ++k) put_le64(regs + 8 * k, gs_priv_read64(0x12000000u + kOffsets[k]));
  write_record(kRecFrameEnd, 0, regs, sizeof regs);
}

void gs_record_snapshot(const uint32_t* words) {
  // Local memory is little-endian words in address order, as the file wants it.
  static_assert(sizeof(uint32_t) * kGsMemoryWords == kRecSnapshotBytes);
  write_record(kRecSnapshot, 0, words, kRecSnapshotBytes);
}

void gs_record_register_state() {
  const GsState& gs = g_gs;
  for (uint32_t a = 0; a < 128; ++a)
    if (gs.written[a] && !left_out_of_state(a)) gs_record_register(a, gs.last_written[a]);
}

bool gs_record_open(const std::string& path) {
  gs_record_close();
  g_record = std::fopen(path.c_str(), "wb");
  if (g_record) std::setvbuf(g_record, nullptr, _IOFBF, 1 << 20);
  return g_record != nullptr;
}

void gs_record_close() {
  if (!g_record) return;
  std::fclose(g_record);
  g_record = nullptr;
}

void gs_start_recording() {
  // Set is set: an empty path is tried like any other (it opens nothing) and named.
  if (const char* path = std::getenv("GM3_GSREC")) {
    gs_record_open(path);
    log_printf("recording GS stream to %s", path);
  }
  GsState& gs = g_gs;
  gs.display_picture.assign(640 * 448, 0xFF000000u);
  gs.display_width = 640;
  gs.display_height = 448;
}

uint64_t picture_hash(const uint32_t* pixels, size_t count) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (size_t i = 0; i < count; ++i) h = (h ^ pixels[i]) * 0x100000001B3ull;
  return h;
}

}  // namespace gm3
