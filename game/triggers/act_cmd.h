// The action-command interpreter's shared pieces: the operand layouts of every opcode (which
// drive both the execution and the stepping over of a command), the reader of a list's
// operands and one run of the interpreter.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "game/main/entry.h"
#include "runtime/core/ctx.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/log.h"

namespace gm3::game {

namespace act_op {
constexpr uint16_t kListEnd = 0xFFFE;
constexpr uint16_t kPause = 5;
constexpr uint16_t kChangeCamera = 301;
constexpr uint16_t kWaitFrames = 700;
constexpr uint16_t kWaitAnimation = 701;
constexpr uint16_t kBlockBegin = 1000;
constexpr uint16_t kBlockEnd = 1001;
constexpr uint16_t kElse = 1002;
constexpr uint16_t kEndOfList = 1003;
constexpr uint16_t kRunActor = 1200;
constexpr uint16_t kScriptCommand = 1300;
constexpr uint16_t kOpenMovie = 1602;
}  // namespace act_op

// curActInfo: the list being run, or run last.
namespace cur_act_info {
constexpr GuestAddr kAddr = 0x01943D60;
constexpr uint32_t kMode = 0;   // s32
constexpr uint32_t kActor = 4;  // u16
constexpr uint32_t kBank = 6;   // u16
}  // namespace cur_act_info

inline constexpr GuestArray<uint32_t> ssXcmd_functions{0x0193A500, 256};
inline constexpr GuestGlobal<int32_t> idCameraScene{0x01940E30};
inline constexpr GuestGlobal<uint64_t> haCameraRoom{0x01940E28};

// ---- Operand layouts ------------------------------------------------------------------------
//
// A layout names each operand in stream order by one letter:
//   b u8   w u16   d u32 (s32)   q u64   n name5 and N name13 (passed by address)
//   g five bytes stepped over without being read
// Four opcodes have a variable size; their `sizing` says how a skip finds it.
enum class ActSizing : uint8_t {
  kFixed,         // the letters' widths
  kBySelector,    // 301: an s16 selector, then the -1 layout or the other one
  kByTextLength,  // 1300: u16 textLength, then textLength + 2 more bytes
  kByTwoLengths,  // 1602: u8 len1, u8 len2, then len1 + len2 + 2 more bytes
};

struct ActLayout {
  uint16_t opcode;
  std::string_view fields;
  ActSizing sizing = ActSizing::kFixed;
};

// The layout of opcode, or null for an opcode that has no operands because it is unknown.
const ActLayout* act_layout(uint16_t opcode);
// The two layouts of 301 after its selector.
extern const ActLayout kCameraBySceneLayout;  // selector -1
extern const ActLayout kCameraByKeyLayout;    // any other selector
constexpr uint32_t act_field_bytes(char kind) {
  switch (kind) {
    case 'b': return 1;
    case 'w': return 2;
    case 'd': return 4;
    case 'q': return 8;
    case 'n': return 5;
    case 'N': return 13;
    case 'g': return 5;
    default: return 0;
  }
}
constexpr uint32_t act_layout_bytes(std::string_view fields) {
  uint32_t n = 0;
  for (char c : fields) n += act_field_bytes(c);
  return n;
}

// ---- One run ----------------------------------------------------------------------------------

// The state of one call of ssTrigExecuteActCmd. `cursor` and `blockDepth` stay in guest memory
// and are read there at every use.
struct ActRun {
  Ctx* ctx;
  GuestAddr state;  // ActCmdState
  GuestAddr base;   // ActData[bank], read once
  int32_t bank;
  GuestAddr frame;  // the interpreter's guest frame (see act_frame)
  uint32_t skip_depth = 0;
  uint32_t step_done = 1;
  bool list_ended = false;

  GuestAddr cursor_cell() const;
  uint32_t cursor() const;
  void advance(uint32_t bytes) const;  // moves the cursor without reading
  uint32_t u8() const;
  uint32_t u16() const;
  uint32_t u32() const;
  uint64_t u64() const;
};

// The interpreter's guest frame: the outgoing argument slots of calls with more than eight
// arguments at +0, a name buffer, and argv of the script-command call.
namespace act_frame {
constexpr uint32_t kOutgoing = 0;  // 8-byte slots
constexpr uint32_t kNameBuffer = 64;
constexpr uint32_t kNameBufferBytes = 32;
constexpr uint32_t kArgv = 96;  // 256 guest pointers
constexpr uint32_t kArgvEntries = 256;
constexpr uint32_t kBytes = kArgv + 4 * kArgvEntries;
}  // namespace act_frame

// Lists run inside lists through command 1200: each level is a list of the bank that is not
// running already (so at most two a bank's actor), and each level holds the interpreter's
// frame on the main thread's guest stack. A chain deeper than that stack holds frames would
// run the game's own stack over the memory below it; it is cut there.
constexpr int kMaxRunActorDepth = static_cast<int>(kMainStackBytes / act_frame::kBytes);

// Reads the operands of one command in the order its layout names them.
class ActOperands {
 public:
  ActOperands(const ActRun& run, const ActLayout& layout) : run_(run), fields_(layout.fields) {}
  // The next operand, zero-extended; a text field gives its guest address.
  uint64_t next();
  uint32_t word() { return static_cast<uint32_t>(next()); }
  int32_t s8() { return static_cast<int8_t>(next()); }
  int32_t s16() { return static_cast<int16_t>(next()); }
  int32_t minus_one() { return static_cast<int32_t>(next()) - 1; }  // b - 1, signed
  bool done() const { return at_ == fields_.size(); }

 private:
  const ActRun& run_;
  std::string_view fields_;
  size_t at_ = 0;
};

// Steps over the operands of a command whose opcode has been read.
void act_skip_operands(ActRun& run, uint16_t opcode);
// Carries out an engine opcode whose opcode has been read; false when the opcode is none of
// them (the caller handles it).
bool act_run_engine_opcode(ActRun& run, uint16_t opcode);
// Stores the ninth and later arguments of a call into the outgoing slots, 8 bytes each.
void act_store_stack_args(const ActRun& run, std::initializer_list<int64_t> words);

}  // namespace gm3::game
