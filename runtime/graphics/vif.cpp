/*
 * Turns the word streams sent to VIF0 and VIF1 into register changes, memory writes, micro program
 * starts and GIF transfers. A transfer appends its words to the interface's FIFO, and the decoding
 * loop then takes one command at a time: length, work share, count, execution, interrupt. A
 * command whose words have not all arrived stays at the read position until a later transfer
 * completes it. Executing a command can lead back into this code, so words and drop requests that
 * come meanwhile are parked and handled between commands.
 */
#include "runtime/graphics/vif.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/core/dma.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/vu.h"

namespace gm3 {

namespace {

// One budget for both interfaces together: after 20 messages further unknown commands are still
// counted and skipped, but not logged.
constexpr uint32_t kUnknownReportLimit = 20;
// Erasing from the front of the FIFO moves the words behind it, so consumed words are left in
// place until more than this many have gathered.
constexpr uint64_t kCompactAfterWords = 65536;
constexpr int kVif0IntcLine = 4;

VifState initial_state(uint32_t index) {
  VifState v;
  v.index = index;
  return v;
}
VifState g_vif[2] = {initial_state(0), initial_state(1)};
uint64_t g_command_counts[2][128];
uint32_t g_unknown_reports = 0;

void default_raise_line(int line) { intc_raise(line); }
void default_run_micro(int unit, uint32_t addr) { vu_run_micro_at(unit, addr); }
// Neither hook is ever null: the setters put the default back instead, so callers need no test.
void (*g_raise_line)(int) = &default_raise_line;
void (*g_run_micro)(int, uint32_t) = &default_run_micro;

// While an interface executes a command (a micro program, a DIRECT), words that arrive
// from guest code run by an interrupt wait here, so that the command's data stays put;
// the decoding loop takes them after the command.
bool g_busy[2];
std::vector<uint32_t> g_arrivals[2];
// Set when a drop is asked for while the interface executes a command: the decoding loop drops
// what it holds once the command is done.
bool g_drop_asked[2];

// Data memory addresses count quadwords: 256 of them for VU0, 1024 for VU1. ANDing with the mask
// wraps an address at the end of memory.
inline uint32_t vu_quad_mask(const VifState& v) { return v.index ? 0x3FF : 0xFF; }
// Micro memory addresses count bytes, and the low three bits are cleared because instruction pairs
// are 8 bytes long.
inline uint32_t vu_micro_mask(const VifState& v) { return v.index ? 0x3FF8 : 0xFF8; }

// Leaves out bit 31, the interrupt request, which the decoding loop tests itself: 0x94000000 gives
// command 0x14, as 0x14000000 does.
inline uint32_t code_cmd(uint32_t code) { return (code >> 24) & 0x7F; }
inline uint32_t code_num(uint32_t code) { return (code >> 16) & 0xFF; }
inline uint32_t code_imm(uint32_t code) { return code & 0xFFFF; }
// Covers 0x60 to 0x7F; bit 0x10, which selects masking, makes no difference here.
inline bool is_unpack(uint32_t cmd) { return (cmd & 0x60) == 0x60; }

// Length in words with the code itself included. An UNPACK's length depends on the current CL and
// WL, so earlier commands must have been executed before this is asked. An unknown command counts
// as one word, and decoding goes on at the next.
uint32_t command_length(const VifState& v, uint32_t code) {
  const uint32_t cmd = code_cmd(code);
  if (is_unpack(cmd)) return vif_unpack_length(v, code);
  switch (cmd) {
    case 0x20: return 2;
    case 0x30:
    case 0x31: return 5;
    case 0x4A: {
      // A NUM of 0 means 256 pairs of two words each, so the longest MPG is 513 words.
      const uint32_t n = code_num(code) ? code_num(code) : 256;
      return 2 * n + 1;
    }
    case 0x50:
    case 0x51: {
      // An immediate of 0 means 65536 quadwords, giving 262145 words. execute must use the same
      // rule, or the data handed to the GIF would not match the words consumed.
      const uint32_t q = code_imm(code) ? code_imm(code) : 65536;
      return 4 * q + 1;
    }
    default: return 1;
  }
}

void append_words(int unit, const void* data, size_t words) {
  // The command being executed reads its data through a pointer into the FIFO, and growing that
  // vector could reallocate it under the reader.
  std::vector<uint32_t>& dst = g_busy[unit] ? g_arrivals[unit] : g_vif[unit].fifo;
  const uint32_t* w = static_cast<const uint32_t*>(data);
  dst.insert(dst.end(), w, w + words);
}

void micro_start(VifState& v, uint32_t byte_addr) {
  if (v.index == 1) {
    // The program gets the buffer just filled, and the next UNPACKs go to the other one. With base
    // 0x10, ofst 0x100, dbf 0 and tops 0x10, top becomes 0x10 and tops 0x110; the next start swaps
    // them back. This must precede the run, since the program reads these values.
    v.top = v.tops;
    v.itop = v.itops;
    v.dbf ^= 1;
    v.tops = v.base + (v.dbf ? v.ofst : 0);
  } else if (Ctx* ctx = current_thread_ctx()) {
    vu0_bind_registers(ctx);
  }
  g_run_micro(static_cast<int>(v.index), byte_addr);
}

void mpg_upload(VifState& v, uint32_t imm, uint32_t num, const uint32_t* data) {
  uint8_t* micro = vu_micro_memory(static_cast<int>(v.index));
  const uint8_t* src = reinterpret_cast<const uint8_t*>(data);
  const uint32_t bytes = 8 * (num ? num : 256);
  // The highest pair address plus 8 is the memory size: 4096 bytes for VU0, 16384 for VU1.
  const uint32_t micro_bytes = vu_micro_mask(v) + 8;
  // At most two pieces: up to the end of micro memory, then on from its start.
  uint32_t at = (imm * 8) & vu_micro_mask(v);
  // On VIF1, imm 0x7FF with num 2 starts at 0x3FF8: the first pass copies 8 bytes up to the end,
  // then at becomes 0 and the second copies the other 8. The largest upload is 2048 bytes, less
  // than either memory, so it never wraps twice.
  for (uint32_t done = 0; done < bytes; at = 0) {
    const uint32_t n = std::min(bytes - done, micro_bytes - at);
    std::memcpy(micro + at, src + done, n);
    done += n;
  }
}

// data points into the FIFO just after the code. The caller has checked that the whole command is
// present, so no case checks lengths again.
void execute(VifState& v, uint32_t code, const uint32_t* data) {
  const uint32_t cmd = code_cmd(code);
  const uint32_t imm = code_imm(code);
  switch (cmd) {
    case 0x00: break;  // NOP
    case 0x01:         // STCYCL
      v.cl = imm & 0xFF;
      v.wl = (imm >> 8) & 0xFF;
      break;
    case 0x02:  // OFFSET
      if (v.index == 1) {
        // Setting the offset also restarts double buffering at the base buffer.
        v.ofst = imm & 0x3FF;
        v.dbf = 0;
        v.tops = v.base;
      }
      break;
    case 0x03:  // BASE
      // tops is left alone: a new base reaches it at the next OFFSET or micro program start.
      if (v.index == 1) v.base = imm & 0x3FF;
      break;
    case 0x04: v.itops = imm & 0x3FF; break;  // ITOP
    case 0x05: v.mode = imm & 3; break;       // STMOD
    case 0x06: break;                         // MSKPATH3: path 3 is never masked
    case 0x07: v.mark = imm; break;           // MARK
    case 0x10:                                // FLUSHE, FLUSH, FLUSHA: no program runs
    case 0x11:                                // between commands
    case 0x13: break;
    case 0x14:  // MSCAL
    case 0x15:  // MSCALF
      micro_start(v, imm * 8);
      break;
    // Continues from the address the vector unit reports, yet swaps the VIF1 buffers just as MSCAL
    // does.
    case 0x17: micro_start(v, vu_next_pc(static_cast<int>(v.index))); break;  // MSCNT
    case 0x20: v.mask = data[0]; break;                                      // STMASK
    case 0x30: std::memcpy(v.row, data, 16); break;                          // STROW
    case 0x31: std::memcpy(v.col, data, 16); break;                          // STCOL
    case 0x4A: mpg_upload(v, imm, code_num(code), data); break;
    case 0x50:  // DIRECT
    case 0x51:  // DIRECTHL
      gif_path_transfer(2, reinterpret_cast<const uint8_t*>(data), imm ? imm : 65536);
      break;
    default:
      if (is_unpack(cmd)) {
        vif_unpack(v, cmd, imm, code_num(code), data);
        break;
      }
      if (g_unknown_reports < kUnknownReportLimit) {
        ++g_unknown_reports;
        log_printf("VIF%u: unknown command %02X (code %08X)", v.index, cmd, code);
      }
      break;
  }
}

// ---- UNPACK ----------------------------------------------------------------

struct UnpackFormat {
  // vn is the element count minus one; an element has 32 >> vl bits, so vl 0, 1 and 2 mean 32, 16
  // and 8.
  uint32_t vn, vl;
  // Four elements packed into 16 bits as 5, 5, 5 and 1, which the element size rule above does not
  // cover.
  bool v45;
  uint32_t bits_per_vector;
};

// Command 0x6E gives vl 2 and vn 3: four 8-bit elements, 32 bits per vector.
UnpackFormat unpack_format(uint32_t cmd) {
  UnpackFormat f;
  f.vl = cmd & 3;
  f.vn = (cmd >> 2) & 3;
  f.v45 = f.vn == 3 && f.vl == 3;
  // Undefined formats (vl 3 below V4) count 4 bits per element to keep the stream in step.
  f.bits_per_vector = f.v45 ? 16 : (f.vl == 3 ? (f.vn + 1) * 4 : (f.vn + 1) * (32 >> f.vl));
  return f;
}

// Reads one vector's elements, already extended to 32 bits, and expands them to x, y, z, w.
inline const uint8_t* read_vector(const UnpackFormat& f, bool usn, const uint8_t* src, uint32_t out[4]) {
  if (f.v45) {
    uint16_t v;
    std::memcpy(&v, src, 2);
    // Each 5-bit field moves to the top of a byte, so 0x1F becomes 0xF8; usn has no effect on this
    // format.
    out[0] = (v & 0x1Fu) << 3;
    out[1] = ((v >> 5) & 0x1Fu) << 3;
    out[2] = ((v >> 10) & 0x1Fu) << 3;
    out[3] = (v & 0x8000u) ? 0x80 : 0;
    return src + 2;
  }
  uint32_t e[4] = {0, 0, 0, 0};
  const uint32_t count = f.vn + 1;
  for (uint32_t k = 0; k < count; ++k) {
    switch (f.vl) {
      case 0: std::memcpy(&e[k], src, 4); src += 4; break;
      case 1: {
        uint16_t h;
        std::memcpy(&h, src, 2);
        // The 16-bit value 0xFFFF becomes 0x0000FFFF when usn is set, otherwise 0xFFFFFFFF.
        e[k] = usn ? h : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(h)));
        src += 2;
        break;
      }
      default: {
        // Stands for vl 2: both callers keep the undefined vl 3 formats away from here.
        const uint8_t b = *src++;
        e[k] = usn ? b : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b)));
        break;
      }
    }
  }
  switch (f.vn) {
    // One element is copied to all four fields, two are repeated as x, y, x, y, and three leave w
    // zero, which is written like the others.
    case 0: out[0] = out[1] = out[2] = out[3] = e[0]; break;
    case 1: out[0] = e[0]; out[1] = e[1]; out[2] = e[0]; out[3] = e[1]; break;
    case 2: out[0] = e[0]; out[1] = e[1]; out[2] = e[2]; out[3] = 0; break;
    default: out[0] = e[0]; out[1] = e[1]; out[2] = e[2]; out[3] = e[3]; break;
  }
  return src;
}

// The common case: no mask, no offset or difference mode, no filling. Each vector's
// elements are written as they are; skipping only moves the address.
template <uint32_t VN, uint32_t VL, bool USN>
void unpack_plain(uint8_t* mem, uint32_t qmask, uint32_t addr, uint32_t n, const uint8_t* src, uint32_t skip_every,
                  uint32_t skip_by) {
  uint32_t t = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t out[4];
    if constexpr (VL == 0) {
      uint32_t e[VN + 1];
      std::memcpy(e, src, 4 * (VN + 1));
      src += 4 * (VN + 1);
      if constexpr (VN == 0) out[0] = out[1] = out[2] = out[3] = e[0];
      if constexpr (VN == 1) { out[0] = e[0]; out[1] = e[1]; out[2] = e[0]; out[3] = e[1]; }
      if constexpr (VN == 2) { out[0] = e[0]; out[1] = e[1]; out[2] = e[2]; out[3] = 0; }
      if constexpr (VN == 3) { out[0] = e[0]; out[1] = e[1]; out[2] = e[2]; out[3] = e[3]; }
    } else {
      // bits_per_vector can be 0 because read_vector does not use it.
      static constexpr UnpackFormat kFormat{VN, VL, false, 0};
      src = read_vector(kFormat, USN, src, out);
    }
    // Masking at each write lets addr run past the end of data memory and carry on from its start.
    std::memcpy(mem + 16 * (addr & qmask), out, 16);
    ++addr;
    // With CL 4 and WL 1, skip_every is 1 and skip_by 3, so vectors land at addr, addr + 4, addr +
    // 8. skip_every must be at least 1, which the caller ensures.
    if (++t == skip_every) {
      t = 0;
      addr += skip_by;
    }
  }
}

using PlainUnpack = void (*)(uint8_t*, uint32_t, uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t);

template <uint32_t VN, uint32_t VL>
constexpr PlainUnpack plain_for(bool usn) {
  return usn ? &unpack_plain<VN, VL, true> : &unpack_plain<VN, VL, false>;
}

// The key equals the low four bits of the command. The vl 3 formats have no plain version and give
// null, which sends V4-5 to the general loop.
PlainUnpack plain_unpacker(uint32_t vn, uint32_t vl, bool usn) {
  switch (vn * 4 + vl) {
    case 0: return plain_for<0, 0>(usn);
    case 1: return plain_for<0, 1>(usn);
    case 2: return plain_for<0, 2>(usn);
    case 4: return plain_for<1, 0>(usn);
    case 5: return plain_for<1, 1>(usn);
    case 6: return plain_for<1, 2>(usn);
    case 8: return plain_for<2, 0>(usn);
    case 9: return plain_for<2, 1>(usn);
    case 10: return plain_for<2, 2>(usn);
    case 12: return plain_for<3, 0>(usn);
    case 13: return plain_for<3, 1>(usn);
    case 14: return plain_for<3, 2>(usn);
    default: return nullptr;
  }
}

}  // namespace

uint32_t vif_unpack_length(const VifState& v, uint32_t code) {
  const UnpackFormat f = unpack_format(code_cmd(code));
  const uint32_t n = code_num(code) ? code_num(code) : 256;
  // While filling, just the first CL vectors of each WL written come from the stream. CL 1, WL 4
  // and NUM 10 give 1 * 2 + min(1, 2) = 3 vectors, and 13 words for V4-32. The cl < wl test also
  // keeps a WL of 0 out of the division.
  const uint32_t vectors = (v.cl != 0 && v.cl < v.wl) ? v.cl * (n / v.wl) + std::min(v.cl, n % v.wl) : n;
  // The bits are rounded up to whole words, as the next code starts on a word: three V3-8 vectors
  // are 72 bits, so 3 words plus the code.
  return 1 + (vectors * f.bits_per_vector + 31) / 32;
}

void vif_unpack(VifState& v, uint32_t cmd, uint32_t imm, uint32_t num, const uint32_t* data) {
  const UnpackFormat f = unpack_format(cmd);
  if (f.vl == 3 && !f.v45) return;  // no defined expansion: the data is consumed, nothing written
  const bool masked = (cmd & 0x10) != 0;
  const bool usn = (imm & 0x4000) != 0;
  const uint32_t n = num ? num : 256;
  const uint32_t qmask = vu_quad_mask(v);
  uint32_t addr = imm & qmask;
  // The sum may pass the end of data memory; it is wrapped at each write.
  if (v.index == 1 && (imm & 0x8000)) addr += v.tops;
  uint8_t* mem = vu_data_memory(static_cast<int>(v.index));
  const uint8_t* src = reinterpret_cast<const uint8_t*>(data);

  const uint32_t clx = std::max(v.cl, 1u);
  const uint32_t wlx = std::max(v.wl, 1u);
  const bool filling = v.wl > clx;
  // Cannot underflow: without filling, WL is at most clx, and so is wlx.
  const uint32_t skip_by = filling ? 0 : clx - wlx;

  // Masking, filling and modes 1 and 2 need a choice for each field, so they take the loop below.
  // Mode 3 behaves as 0 in both paths.
  if (!masked && v.mode != 1 && v.mode != 2 && !filling) {
    if (PlainUnpack plain = plain_unpacker(f.vn, f.vl, usn)) {
      plain(mem, qmask, addr, n, src, wlx, skip_by);
      return;
    }
  }

  uint32_t t = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // NUM counts vectors written, filled ones included, but a filled one takes nothing from the
    // stream. With CL 1 and WL 4, vectors 0, 4 and 8 are read and those between are filled.
    const bool fill = filling && t >= clx;
    uint32_t elem[4] = {0, 0, 0, 0};
    if (!fill) src = read_vector(f, usn, src, elem);
    // The mask and the column registers have four positions; the fourth serves every later vector
    // of a cycle.
    const uint32_t pos = std::min(t, 3u);
    uint8_t* target = mem + 16 * (addr & qmask);
    for (uint32_t fld = 0; fld < 4; ++fld) {
      // Each position has eight mask bits, two per field: y of the second vector sits at bit 10.
      uint32_t sel = masked ? (v.mask >> (pos * 8 + 2 * fld)) & 3 : 0;
      // A filled vector has no data of its own, so fields that would take data take the row
      // register.
      if (fill && sel == 0) sel = 1;
      uint32_t value;
      switch (sel) {
        case 0:
          value = elem[fld];
          if (v.mode == 1) {
            value += v.row[fld];
          } else if (v.mode == 2) {
            value += v.row[fld];
            // Difference mode keeps a running sum: with row 10, inputs 1, 2, 3 store 11, 13, 16.
            // The row holds 16 afterwards, and the next UNPACK goes on from there.
            v.row[fld] = value;
          }
          break;
        case 1: value = v.row[fld]; break;
        // Rows are chosen by field, columns by position in the cycle.
        case 2: value = v.col[pos]; break;
        // Goes on with the next field, past the copy below the switch.
        default: continue;  // the word keeps its value
      }
      std::memcpy(target + 4 * fld, &value, 4);
    }
    ++addr;
    if (++t == wlx) {
      t = 0;
      addr += skip_by;
    }
  }
}

namespace {
// An MPG with NUM 0 costs 20 + 256 * 7 = 1812 units. A command's full cost is taken before it
// runs.
uint64_t command_units(uint32_t code) {
  const uint32_t cmd = code_cmd(code);
  if (is_unpack(cmd) || cmd == 0x4A) {
    const uint32_t n = code_num(code);
    return kVifCommandUnits + (n != 0 ? n : 256) * kVifVectorUnits;
  }
  return kVifCommandUnits;
}
}  // namespace

void vif_run_commands(VifState& v) {
  const int unit = static_cast<int>(v.index & 1);
  if (g_busy[unit]) return;  // the loop below that is running takes the new words
  g_busy[unit] = true;
  for (;;) {
    // Parked words join the FIFO here, between commands, when no pointer into it is in use.
    std::vector<uint32_t>& arrivals = g_arrivals[unit];
    if (!arrivals.empty()) {
      v.fifo.insert(v.fifo.end(), arrivals.begin(), arrivals.end());
      arrivals.clear();
    }
    const uint64_t size = v.fifo.size();
    const uint64_t available = size - v.read_pos;
    if (available == 0) break;
    const uint32_t code = v.fifo[v.read_pos];
    // Matches the all-zero word alone; a NOP with the interrupt bit or an immediate takes the
    // normal path. These runs take no units from the work share.
    if (code == 0) {
      // A run of plain NOPs (padding, zero-filled packets): nothing to do but count them.
      const uint32_t* words = v.fifo.data();
      uint64_t end = v.read_pos + 1;
      // Tests four words at a time as two 64-bit loads, copied with memcpy because the words need
      // not be 8-byte aligned; the loop after it finishes word by word.
      for (; end + 4 <= size; end += 4) {
        uint64_t a, b;
        std::memcpy(&a, words + end, 8);
        std::memcpy(&b, words + end + 2, 8);
        if (a | b) break;
      }
      while (end < size && words[end] == 0) ++end;
      g_command_counts[unit][0] += end - v.read_pos;
      v.read_pos = end;
      continue;
    }
    const uint32_t length = command_length(v, code);
    // Nothing has been consumed, so the next transfer starts again at this same code and works out
    // its length anew.
    if (available < length) break;
    // Each command takes its units from the frame's work share (an UNPACK or MPG by the vectors
    // or pairs it writes; DIRECT data is the GIF's); once the share is spent the interface drops
    // what it holds, as a transfer that ended, and VIF1 path 2's part packet.
    if (!work_take(command_units(code), "VIF commands")) {
      v.read_pos = size;
      if (unit == 1) gif_path_drop(2);
      break;
    }
    ++g_command_counts[unit][code_cmd(code)];
    execute(v, code, v.fifo.data() + v.read_pos + 1);
    // Moved after execution, so while a command runs the FIFO still holds it as unread.
    v.read_pos += length;
    // Raised once the command is done, while the interface is still busy: words a handler sends
    // from here are parked, and a drop it asks for is seen by the test just below.
    if (code >> 31) g_raise_line(kVif0IntcLine + unit);
    if (g_drop_asked[unit]) {
      g_drop_asked[unit] = false;
      g_arrivals[unit].clear();
      v.read_pos = v.fifo.size();
      if (unit == 1) gif_path_drop(2);
      break;
    }
  }
  if (v.read_pos == v.fifo.size()) {
    v.fifo.clear();
    // read_pos indexes the FIFO, so it has to return to 0 whenever the front is removed, here and
    // in the branch below.
    v.read_pos = 0;
  } else if (v.read_pos > kCompactAfterWords) {
    // Reached with an incomplete command at read_pos; its words move to the front and are kept.
    v.fifo.erase(v.fifo.begin(), v.fifo.begin() + static_cast<std::ptrdiff_t>(v.read_pos));
    v.read_pos = 0;
  }
  g_busy[unit] = false;
}

void vif_drop_part(int unit) {
  unit &= 1;
  VifState& v = g_vif[unit];
  if (g_busy[unit]) {  // the command running holds its data: the loop drops after it
    g_drop_asked[unit] = true;
    return;
  }
  g_arrivals[unit].clear();
  v.fifo.clear();
  v.read_pos = 0;
  if (unit == 1) gif_path_drop(2);
}

void vif_dma_transfer(int unit, const uint32_t* data, uint32_t qwc) {
  VuWorkScope work;
  unit &= 1;
  // Widened before multiplying, so a large quadword count cannot overflow 32 bits.
  append_words(unit, data, 4 * static_cast<size_t>(qwc));
  vif_run_commands(g_vif[unit]);
}

void vif_dma_transfer_words(int unit, const uint32_t* data, uint32_t words) {
  VuWorkScope work;
  unit &= 1;
  append_words(unit, data, words);
  vif_run_commands(g_vif[unit]);
}

uint32_t vif_read_register(int unit, uint32_t offset) {
  const VifState& v = g_vif[unit & 1];
  switch (offset) {
    case 0x30: return v.mark;
    // CL 4 and WL 1 read as 0x104.
    case 0x40: return v.wl << 8 | v.cl;
    case 0x50: return v.mode;
    case 0x70: return v.mask;
    case 0x90: return v.itops;
    case 0xA0: return v.base;
    case 0xB0: return v.ofst;
    case 0xC0: return v.tops;
    case 0xD0: return v.itop;
    case 0xE0: return v.top;
    // Registers are 16 bytes apart: offset 0x120 gives row[2].
    case 0x100: case 0x110: case 0x120: case 0x130: return v.row[(offset - 0x100) >> 4];
    case 0x140: case 0x150: case 0x160: case 0x170: return v.col[(offset - 0x140) >> 4];
    default: return 0;
  }
}

uint32_t vif_itop(int unit) { return g_vif[unit & 1].itop; }
uint32_t vif_top(int unit) { return g_vif[unit & 1].top; }

// A live reference: a changed CL or WL alters how the next code in the FIFO is measured.
VifState& vif_state(int unit) { return g_vif[unit & 1]; }
uint64_t vif_command_count(int unit, uint32_t cmd) { return g_command_counts[unit & 1][cmd & 0x7F]; }

void log_vif_statistics() {
  for (int unit = 0; unit < 2; ++unit) {
    std::string counts;
    // Large enough for the longest item: 4 characters, 20 digits and the terminator.
    char item[32];
    for (uint32_t cmd = 0; cmd < 128; ++cmd) {
      if (!g_command_counts[unit][cmd]) continue;
      std::snprintf(item, sizeof item, " %02X:%llu", cmd, static_cast<unsigned long long>(g_command_counts[unit][cmd]));
      counts += item;
    }
    const VifState& v = g_vif[unit];
    log_printf("VIF%d commands:%s  (pending words %zu)", unit, counts.c_str(),
               static_cast<size_t>(v.fifo.size() - v.read_pos));
  }
  log_printf("XGKICKs: %llu  VU1 steps: %llu  VU0 steps: %llu", static_cast<unsigned long long>(xgkick_count()),
             static_cast<unsigned long long>(vu_pairs_executed(1)),
             static_cast<unsigned long long>(vu_pairs_executed(0)));
}

// Installed hooks stay in place, so a test that sets one must pass null to restore the default.
void vif_reset_for_tests() {
  for (int unit = 0; unit < 2; ++unit) {
    g_vif[unit] = initial_state(static_cast<uint32_t>(unit));
    g_arrivals[unit].clear();
    g_busy[unit] = false;
    g_drop_asked[unit] = false;
  }
  g_unknown_reports = 0;
}

void vif_set_interrupt_hook_for_tests(void (*raise_line)(int)) {
  g_raise_line = raise_line ? raise_line : &default_raise_line;
}
void vif_set_micro_hook_for_tests(void (*run_micro)(int, uint32_t)) {
  g_run_micro = run_micro ? run_micro : &default_run_micro;
}

}  // namespace gm3
