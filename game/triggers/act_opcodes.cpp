// The operand layouts of the action commands and the engine opcodes: each a call of an
// engine function with operands taken from the list, read in the order its layout names.
#include <algorithm>
#include <array>
#include <cstdint>

#include "game/functions.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using S = ActSizing;

// Sorted by opcode.
constexpr std::array kLayouts = {
    ActLayout{1, "wbb"},            // enable switch
    ActLayout{2, "nbwq"},           // warp
    ActLayout{3, "b"},              // player control
    ActLayout{4, "b"},              // monster AI
    ActLayout{5, "b"},              // pause (waits)
    ActLayout{6, "b"},              // menu
    ActLayout{100, "wb"},           // play sound
    ActLayout{101, "w"},            // stop sound
    ActLayout{102, "Nw"},           // load sound bank
    ActLayout{103, "wbb"},          // sound volume
    ActLayout{200, "bwb"},          // event flag
    ActLayout{300, "wwwwwb"},       // follow camera
    ActLayout{301, "w", S::kBySelector},
    ActLayout{302, "wb"},           // field of view
    ActLayout{303, "b"},            // depth of field
    ActLayout{500, "qwbbbbb"},      // stop scene animation
    ActLayout{501, "qddbwbbbbbbbwq"},
    ActLayout{502, "qdbwbbbbbbbwq"},
    ActLayout{503, "wbbw"},         // texture page
    ActLayout{504, "wb"},           // next texture page
    ActLayout{700, "d"},            // wait frames
    ActLayout{701, "qwbbbbb"},      // wait for scene animation
    ActLayout{800, "nww"},          // load scene
    ActLayout{801, "nbbww"},        // draw scene
    ActLayout{802, "nwwbbw"},       // self-discarding scene load
    ActLayout{900, "wdb"},          // set variable
    ActLayout{1000, ""},
    ActLayout{1001, ""},
    ActLayout{1002, ""},
    ActLayout{1003, ""},
    ActLayout{1100, "wb"},          // enable switch condition
    ActLayout{1101, "wbb"},         // event flag condition
    ActLayout{1102, "wdbb"},        // variable condition
    ActLayout{1103, "b"},           // random condition
    ActLayout{1104, "db"},          // scene drawn condition
    ActLayout{1200, "wb"},          // run actor
    ActLayout{1201, "wb"},          // cancel actor
    ActLayout{1300, "wbb", S::kByTextLength},
    ActLayout{1400, "ww"},          // particle start
    ActLayout{1401, "bw"},          // particle stop
    ActLayout{1402, "wbbb"},        // part motion blur start
    ActLayout{1403, "w"},           // part motion blur end
    ActLayout{1404, "b"},           // screen blur start
    ActLayout{1405, ""},
    ActLayout{1406, "bw"},          // hazy screen start
    ActLayout{1407, ""},
    ActLayout{1408, "wwwwbbbbbwb"},  // wave start
    ActLayout{1409, ""},
    ActLayout{1410, "wwwwbbbwb"},   // vaseline start
    ActLayout{1411, ""},
    ActLayout{1412, "bb"},          // depth of field start
    ActLayout{1413, ""},
    ActLayout{1414, "b"},           // cross-fade out
    ActLayout{1415, "bb"},          // translucence on
    ActLayout{1416, "b"},           // translucence off
    ActLayout{1500, "bwbbbww"},     // shadow set-up
    ActLayout{1501, "b"},           // shadow off
    ActLayout{1502, "b"},           // detach shadow light
    ActLayout{1503, "b"},           // shadow transparency
    ActLayout{1600, ""},
    ActLayout{1601, ""},
    ActLayout{1602, "bb", S::kByTwoLengths},
    ActLayout{1603, ""},            // play movie
    ActLayout{1700, "nbww"},        // load character shape
    ActLayout{1701, "nbww"},        // load character behaviour
    ActLayout{1702, "nbwbw"},       // set character shape
    ActLayout{1703, "nbw"},         // set character behaviour
    ActLayout{1704, "bb"},          // draw character
};

// act_layout finds an entry by binary search, so an entry out of order could hide others from it.
// The check stops the build instead. It lets two equal opcodes pass, and then the search would
// return the first of them.
static_assert(std::is_sorted(kLayouts.begin(), kLayouts.end(),
                             [](const ActLayout& x, const ActLayout& y) { return x.opcode < y.opcode; }));

// The kind word a bank's row must hold before the camera commands take that bank as the camera's
// scene.
constexpr uint32_t kSceneKind = 1;

// A 32-bit argument as a register holds it.
constexpr uint64_t reg(int64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// Calls fn with whole 64-bit register values in a0-a3, t0-t3.
void call_regs(Ctx* ctx, GuestFn fn, std::initializer_list<uint64_t> values) {
  // A list may hold at most eight values, one per register here. Arguments past the eighth go
  // through act_store_stack_args before the call.
  static constexpr int kArgRegs[8] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
  int k = 0;
  for (uint64_t v : values) ctx->set_r64(kArgRegs[k++], v);
  call_game(ctx, fn);
}

// Widens by sign even though the operand is unsigned: 0xFFFFFFFF becomes 0xFFFFFFFFFFFFFFFF, and
// 0x8000 stays 0x8000 because bit 31 is clear.
uint64_t reg_of(uint32_t v) { return reg(static_cast<int32_t>(v)); }

// An invalid bank yields address 0 rather than a table lookup with a bad index. The callers pass
// that 0 on as an ordinary argument.
GuestAddr bank_data_table(int32_t bank) { return valid_bank(bank) ? All_table_TBL.get(static_cast<uint32_t>(bank)) : 0; }

// Does not check the bank itself. Both users test valid_bank first in the same && chain, and that
// order has to stay.
int32_t bank_word(int32_t bank, uint32_t field) {
  return static_cast<int32_t>(mem_read32(bank_info::row(static_cast<uint32_t>(bank)) + field));
}
bool scene_kind(int32_t bank) { return valid_bank(bank) && bank_word(bank, bank_info::kKind) == static_cast<int32_t>(kSceneKind); }

// Multiplies before dividing, so fractions are lost only once, at the end: 100 gives 30, 1000
// gives 300 and 3 gives 0. The operands that come here are 16-bit, and 65535 * 300 still fits in
// 32 bits.
int32_t camera_time(uint32_t time) { return static_cast<int32_t>(time) * 300 / 1000; }

// Turns an operand counted in tenths into a float, 25 into 2.5. The division goes through ps2_div
// and not the plain operator, so the result follows the runtime's float rules.
float tenth(uint32_t v) { return ps2_div(static_cast<float>(v), 10.0f); }

// idCameraScene = bank and haCameraRoom = the key of the first four letters of its name.
void set_camera_scene(const ActRun& run, int32_t bank) {
  // Indexes the bank's row without a check. Both calls in change_camera come after scene_kind has
  // accepted the bank.
  idCameraScene = bank;
  const GuestAddr name = bank_info::row(static_cast<uint32_t>(bank)) + bank_info::kName;
  const GuestAddr buffer = run.frame + act_frame::kNameBuffer;
  // The name field ends where the kind word begins.
  uint32_t i = 0;
  // Copies up to and including the terminating zero, or the whole field if it holds none. In the
  // second case i ends equal to the field length.
  for (; i < bank_info::kKind - bank_info::kName; ++i) {
    const uint8_t c = mem_read8(name + i);
    mem_write8(buffer + i, c);
    if (c == 0) break;
  }
  // Only a name that fills its field gets here without a terminator. The zero lands one byte past
  // the copied field, so the buffer needs room for the field length plus one.
  if (i == bank_info::kKind - bank_info::kName) mem_write8(buffer + i, 0);
  // Cuts the copy to four letters, so "ABCDEFG" is hashed as "ABCD". A shorter name has already
  // ended before this byte and is not changed by it.
  mem_write8(buffer + 4, 0);
  run.ctx->set_a0(buffer);
  call_game(run.ctx, ahGetHash);
  // The key is 64 bits wide, so the whole register is taken; v0() would lose the upper half.
  haCameraRoom = run.ctx->r64(kV0);
}

// Reads the selector first, then picks the layout for the rest of the operands. Minus one means a
// camera of the interpreter's own bank; any other value is itself the bank passed to the call,
// with the camera named by a key.
void change_camera(ActRun& run, const ActLayout& layout) {
  Ctx* ctx = run.ctx;
  // This short-lived reader uses the table's layout, which covers just the selector word. It
  // leaves the cursor after that word, where the second reader starts with a layout of its own.
  const int32_t selector = ActOperands(run, layout).s16();
  if (selector == -1) {
    ActOperands op(run, kCameraBySceneLayout);
    const uint32_t camera = op.word(), p = op.word(), time = op.word();
    // The name is hashed again only when the camera scene really changes, so repeating the command
    // in the same bank leaves both globals alone.
    if (scene_kind(run.bank) && idCameraScene.get() != run.bank) set_camera_scene(run, run.bank);
    call_game_args(ctx, CamChange_S, run.bank, camera, p, camera_time(time));
    return;
  }
  ActOperands op(run, kCameraByKeyLayout);
  op.next();  // five bytes not read
  const uint64_t key = op.next();
  const uint32_t p = op.word(), time = op.word();
  // Both banks must be of the scene kind, the interpreter's as well as the selected one. Unlike
  // the branch above, this one does not compare with idCameraScene, so the key is computed on each
  // run. The camera call below is made either way.
  if (scene_kind(run.bank) && scene_kind(selector)) set_camera_scene(run, selector);
  // The key goes in as a full 64-bit register, while the other three are 32-bit values widened by
  // sign.
  call_regs(ctx, CamChange_Hash_S_Hash, {reg(selector), key, reg_of(p), reg(camera_time(time))});
}

// Commands 501 and 502: thirteen integer arguments and the speed.
struct SceneAnimation {
  // Commands 501 and 502 fill this in from different operand orders, so that one function can make
  // the calls. key2 and bank2 serve only the optional second call.
  uint64_t key1 = 0, key2 = 0;
  // Arguments are numbered from one: the key is 1 and the table is 2, which is why the first index
  // used is 3. Numbers 3 to 8 travel in registers, 9 to 13 on the stack.
  int64_t arg[14] = {};  // arguments 3..13 by their numbers
  uint32_t speed = 0, bank2 = 0;
};

// Starts the animation for the interpreter's bank, then once more for bank2 if that bank is named
// and its state is above zero. The two calls differ only in key, table and argument 5.
void start_scene_animation(ActRun& run, SceneAnimation& a) {
  Ctx* ctx = run.ctx;
  auto call = [&](uint64_t key, GuestAddr table, int64_t arg5) {
    // Stack words and f12 are set inside the lambda, so each call gets fresh ones; a callee may
    // overwrite its argument slots and registers.
    act_store_stack_args(run, {a.arg[9], a.arg[10], a.arg[11], a.arg[12], a.arg[13]});
    ctx->set_f(12, tenth(a.speed));
    call_regs(ctx, asSceneAnimationStart,
              {key, reg(table), reg(a.arg[3]), reg(a.arg[4]), reg(arg5), reg(a.arg[6]), reg(a.arg[7]), reg(a.arg[8])});
  };
  call(a.key1, bank_data_table(run.bank), a.arg[5]);
  // 0xFFFF stands for no second bank. The validity test has to come before bank_word, which
  // indexes the row unchecked.
  if (a.bank2 != 0xFFFF && valid_bank(static_cast<int32_t>(a.bank2)) &&
      bank_word(static_cast<int32_t>(a.bank2), bank_info::kState) > 0) {
    // The second start gets 0 as argument 5, whatever the command's own word was.
    call(a.key2, bank_data_table(static_cast<int32_t>(a.bank2)), 0);
  }
}

// The command has no operand for argument 10, which is fixed at 0. After argument 9 the bytes
// therefore go on with 11.
void scene_animation_501(ActRun& run, const ActLayout& layout) {
  ActOperands op(run, layout);
  SceneAnimation a;
  a.key1 = op.next();
  a.arg[3] = static_cast<int32_t>(op.word());
  a.arg[4] = static_cast<int32_t>(op.word());
  a.speed = op.word();
  a.arg[5] = op.word();
  a.arg[6] = op.s8();
  a.arg[7] = op.s8();
  a.arg[8] = op.s8();
  a.arg[9] = op.s8();
  a.arg[11] = op.s8();
  a.arg[12] = op.word();
  a.arg[13] = op.word();
  a.bank2 = op.word();
  a.key2 = op.next();
  a.arg[10] = 0;
  start_scene_animation(run, a);
}

// Shorter than 501 by one 32-bit operand: argument 3 is fixed at -1 and argument 9 at 0. The byte
// order differs too, so the two readers can't be merged.
void scene_animation_502(ActRun& run, const ActLayout& layout) {
  ActOperands op(run, layout);
  SceneAnimation a;
  a.key1 = op.next();
  a.arg[4] = static_cast<int32_t>(op.word());
  a.speed = op.word();
  a.arg[5] = op.word();
  a.arg[6] = op.s8();
  a.arg[7] = op.s8();
  a.arg[8] = op.s8();
  // Argument 12 comes before 10 and 11 in the list. The reads must stay in list order, because
  // each one moves the cursor.
  a.arg[12] = op.word();
  a.arg[10] = op.s8();
  a.arg[11] = op.s8();
  a.arg[13] = op.word();
  a.bank2 = op.word();
  a.key2 = op.next();
  a.arg[3] = -1;
  a.arg[9] = 0;
  start_scene_animation(run, a);
}

// The bank a shadow command names: 255 the interpreter's bank, else character w's shape
// bank. False for a byte that names no character.
bool shadow_target(const ActRun& run, uint32_t w, int32_t& target) {
  // Tested before character::valid, so 255 is never looked up as a character number.
  if (w == 255) {
    target = run.bank;
    return true;
  }
  if (!character::valid(static_cast<int32_t>(w))) return false;  // guard: no such character
  // The stored half-word is signed: 0xFFFF gives -1. That still counts as a target, and the shadow
  // calls are made with -1.
  target = static_cast<int16_t>(mem_read16(character::record(w) + character::kShapeBank));
  return true;
}

// Takes all seven operands before looking at the target, so the cursor ends past the command even
// when w names no character and no call is made.
void shadow_setup(ActRun& run, const ActLayout& layout) {
  Ctx* ctx = run.ctx;
  ActOperands op(run, layout);
  const uint32_t w = op.word(), position = op.word();
  const int32_t level = op.s8(), value = op.s8();
  const uint32_t lock = op.word(), p1 = op.word(), p2 = op.word();
  int32_t t = 0;
  if (!shadow_target(run, w, t)) return;
  // The table is that of the interpreter's bank even when the target is a character's shape bank.
  call_game_args(ctx, asShadowDrawing_AttachLightPosition, t, bank_data_table(run.bank), position);
  call_game_args(ctx, asShadowDrawing_SetShadowLevel, t, level);
  call_game_args(ctx, asShadowDrawing_SetShadowValue, t, value);
  call_game_args(ctx, asShadowDrawing_SetShadowAngleLock, t, lock);
  // Set only now, right before the call that takes them, because the four calls above may change
  // the float registers. Operands 25 and 5 arrive as 2.5 and 0.5.
  ctx->set_f(12, tenth(p1));
  ctx->set_f(13, tenth(p2));
  call_game_args(ctx, asShadowDrawing_SetShadowAngleLockParameter, t);
}

// The layout covers only the two length bytes. The texts and the word after them are stepped over
// by hand: with lengths 4 and 2, text1 starts 2 bytes into the operands, text2 at 6 and the word
// at 8.
void open_movie(ActRun& run, const ActLayout& layout) {
  Ctx* ctx = run.ctx;
  ActOperands op(run, layout);
  const uint32_t len1 = op.word(), len2 = op.word();
  // The address must be taken before the cursor moves past the text. Both texts are passed as
  // addresses inside the list, not copied here.
  const GuestAddr text1 = run.base + run.cursor();
  run.advance(len1);
  const GuestAddr text2 = run.base + run.cursor();
  run.advance(len2);
  const uint32_t p = run.u16();
  call_game_args(ctx, PanicStopMovie, text1);
  call_game_args(ctx, AA_OpenMovie, text1, text2, p);
}

}  // namespace

// What follows the selector of command 301, for selector -1 and for a bank. Neither is in
// kLayouts, which holds one entry per opcode, so act_layout(301) gives the selector word alone.
// Running and skipping both choose between these two.
const ActLayout kCameraBySceneLayout{301, "bbw"};
const ActLayout kCameraByKeyLayout{301, "gqbw"};

// Returns an entry of the constant table, or null for an opcode without one. lower_bound only
// gives the first opcode not below the one sought, so the equality test is needed: without it a
// search for 7 would return the entry for 100.
const ActLayout* act_layout(uint16_t opcode) {
  const auto* it = std::lower_bound(kLayouts.begin(), kLayouts.end(), opcode,
                                    [](const ActLayout& l, uint16_t op) { return l.opcode < op; });
  return it != kLayouts.end() && it->opcode == opcode ? &*it : nullptr;
}

// The cursor lives in the interpreter's state in guest memory. The engine's read functions get the
// address of this cell, so no copy of the cursor is kept on this side.
GuestAddr ActRun::cursor_cell() const { return state + act_cmd_state::kCursor; }
uint32_t ActRun::cursor() const { return mem_read32(cursor_cell()); }
void ActRun::advance(uint32_t bytes) const { mem_write32(cursor_cell(), cursor() + bytes); }
// Passes the cursor's address, not its value, and adds no advance of its own. The mask keeps just
// the byte that was asked for.
uint32_t ActRun::u8() const {
  call_game_args(ctx, ssTrigRead1Byte, cursor_cell(), base);
  return ctx->v0() & 0xFFu;
}
uint32_t ActRun::u16() const {
  call_game_args(ctx, ssTrigRead2Byte, cursor_cell(), base);
  return ctx->v0() & 0xFFFFu;
}
uint32_t ActRun::u32() const {
  call_game_args(ctx, ssTrigRead4Byte, cursor_cell(), base);
  return ctx->v0();
}
// Reads the whole return register, since a key uses all 64 bits.
uint64_t ActRun::u64() const {
  call_game_args(ctx, ssTrigRead8Byte, cursor_cell(), base);
  return ctx->r64(kV0);
}

// Reads the next operand by its layout letter. Calls must follow the layout one for one: a skipped
// call would give the later operands the wrong width and place.
uint64_t ActOperands::next() {
  const char kind = at_ < fields_.size() ? fields_[at_] : '\0';
  ++at_;
  switch (kind) {
    case 'b': return run_.u8();
    case 'w': return run_.u16();
    case 'd': return run_.u32();
    case 'q': return run_.u64();
    case 'n':
    case 'N': {
      // A text operand is its address in the list. It is computed before the advance, which would
      // otherwise make it point behind the text.
      const GuestAddr at = run_.base + run_.cursor();
      run_.advance(act_field_bytes(kind));
      return at;
    }
    case 'g': run_.advance(act_field_bytes(kind)); return 0;
    default: return 0;  // past the layout: nothing is read
  }
}

// Each 32-bit word takes a full 8-byte slot, widened by sign, as it would in a register. Call it
// just before the engine call, since every use writes the same slots from kOutgoing on.
void act_store_stack_args(const ActRun& run, std::initializer_list<int64_t> words) {
  GuestAddr slot = run.frame + act_frame::kOutgoing;
  for (int64_t w : words) {
    mem_write64(slot, reg(w));
    slot += 8;
  }
}

// Moves the cursor past a command's operands without running it. It has to step exactly as many
// bytes as running the command would, or the next opcode is read from the wrong place.
void act_skip_operands(ActRun& run, uint16_t opcode) {
  const ActLayout* layout = act_layout(opcode);
  if (layout == nullptr) return;  // no operands
  switch (layout->sizing) {
    case S::kFixed: run.advance(act_layout_bytes(layout->fields)); break;
    // Reading the selector already moves past its two bytes, so only the layout it chooses remains
    // to be added.
    case S::kBySelector: {
      const int32_t selector = static_cast<int16_t>(run.u16());
      run.advance(act_layout_bytes(selector == -1 ? kCameraBySceneLayout.fields : kCameraByKeyLayout.fields));
      break;
    }
    // The length word has been read by now. The 2 covers the layout's two single bytes, and the
    // sum wraps at 16 bits: a length of 0xFFFF steps 1 byte.
    case S::kByTextLength: run.advance((run.u16() + 2) & 0xFFFFu); break;
    case S::kByTwoLengths: {
      const uint32_t len1 = run.u8(), len2 = run.u8();
      // The 2 is the 16-bit word that open_movie reads after both texts. Lengths 4 and 2 step 8
      // bytes beyond the length bytes.
      run.advance(len1 + len2 + 2);
      break;
    }
  }
}

// Returns true when the opcode has been dealt with here, even if no engine call was made. False
// means it has no layout or no case below.
bool act_run_engine_opcode(ActRun& run, uint16_t opcode) {
  const ActLayout* layout = act_layout(opcode);
  if (layout == nullptr) return false;
  Ctx* ctx = run.ctx;
  const int32_t bank = run.bank;
  // Each read moves the cursor and C++ leaves the order of call arguments open. Operands are
  // therefore read into locals first, and a call expression contains at most one read.
  ActOperands op(run, *layout);
  switch (opcode) {
    case 1: {
      const uint32_t object = op.word();
      // Mode is lowered by one and cut to 8 bits: 0 becomes 255 and 2 becomes 1.
      const uint32_t mode = (op.word() - 1) & 0xFFu;
      const uint32_t delay = op.word();
      call_game_args(ctx, ssTrigSetEnable, object, mode, delay, bank);
      return true;
    }
    case 2: {
      const uint32_t room = op.word();
      const int32_t p = op.minus_one();
      const uint32_t chr = op.word();
      const uint64_t key = op.next();
      // Goes through call_regs because the key needs its full 64 bits.
      call_regs(ctx, WarpObject, {reg(room), reg(p), reg(chr), key, reg(bank)});
      return true;
    }
    case 3: call_game_args(ctx, PlayerControlUpdate, op.minus_one()); return true;
    case 4: call_game_args(ctx, MonsterAIUpdate, op.minus_one()); return true;
    case 6: call_game_args(ctx, ssMenuUpdate, op.minus_one()); return true;
    case 100: {
      const uint32_t sound = op.word(), p = op.word();
      call_game_args(ctx, SSActPlaySound, bank, sound, p);
      return true;
    }
    case 101: call_game_args(ctx, SSActStopSound, bank, op.word()); return true;
    case 102: {
      const uint32_t file = op.word(), q = op.word();
      call_game_args(ctx, SSActLoadBankSE, file, q, 1);
      return true;
    }
    case 103: {
      const uint32_t sound = op.word(), p = op.word(), r = op.word();
      call_game_args(ctx, SSActVolume, bank, sound, p, r);
      return true;
    }
    case 200: {
      const uint32_t mode = op.word(), flag = op.word(), scope = op.word();
      // Only mode 1 removes the flag; any other value registers it.
      call_game_args(ctx, mode == 1 ? ssTrigRemoveEvent : ssTrigRegisterEvent, flag, scope, bank);
      return true;
    }
    case 300: {
      const uint32_t c1 = op.word(), c2 = op.word(), c3 = op.word(), c4 = op.word(), c5 = op.word(), c6 = op.word();
      call_game_args(ctx, CamChangeZELCAM_S, c1, c2, c3, c4, c5, c6);
      return true;
    }
    // The helper builds its own reader over the same cursor, so op must stay unread here. The same
    // holds for 501, 502, 1500 and 1602.
    case 301: change_camera(run, *layout); return true;
    case 302: {
      const uint32_t time = op.word(), degrees = op.word();
      // Scales degrees to a 16-bit angle with 65536 to the full turn. 90 gives 16384, while 180
      // gives 32768, which wraps to -32768.
      const int16_t angle = static_cast<int16_t>(static_cast<int32_t>(degrees * 65536u) / 360);
      ctx->set_f(12, static_cast<float>(angle));
      call_game_args(ctx, CamChangeFOV_S, camera_time(time));
      return true;
    }
    case 303: call_game_args(ctx, CamSetNowDOFLevel, op.word()); return true;
    case 500: {
      const uint64_t key = op.next();
      const uint32_t w = op.word();
      const int32_t x1 = op.s8(), x2 = op.s8(), x3 = op.s8();
      const uint32_t y1 = op.word(), y2 = op.word();
      call_regs(ctx, asSceneAnimationStop_S,
                {key, reg(bank_data_table(bank)), reg(w), reg(x1), reg(x2), reg(x3), reg(y1), reg(y2)});
      return true;
    }
    case 501: scene_animation_501(run, *layout); return true;
    case 502: scene_animation_502(run, *layout); return true;
    case 503: {
      const uint32_t set = op.word();
      const int32_t mode = op.minus_one();
      const uint32_t scope = op.word(), value = op.word();
      call_game_args(ctx, tnTrigTexFileSetPage, set, mode, scope, value, bank);
      return true;
    }
    case 504: {
      const uint32_t set = op.word();
      call_game_args(ctx, tnTrigTexFileSetNext, set, op.minus_one(), bank);
      return true;
    }
    case 800: {
      const uint32_t name = op.word(), scene_bank = op.word();
      call_game_args(ctx, TrgSceneLoad, name, scene_bank, op.s16());
      return true;
    }
    case 801: {
      const uint32_t name = op.word();
      const int32_t on = op.minus_one();
      // The byte still has to be consumed, or the 16-bit place_mode would start one byte early.
      op.next();  // not used
      const int32_t place_mode = op.s16();
      const uint32_t scene_bank = op.word();
      call_game_args(ctx, TrgSceneDraw, on, bank, place_mode, name, scene_bank);
      return true;
    }
    case 802: {
      const uint32_t name = op.word(), scene_bank = op.word();
      // Declarators in one declaration are initialised from left to right, so these four reads
      // keep the list's order.
      const int32_t rows = op.s16(), draw = op.minus_one(), place = op.minus_one(), part = op.s16();
      call_game_args(ctx, SelfDiscardSceneLoad, name, scene_bank, rows, draw, place, part, bank);
      return true;
    }
    case 900: {
      const uint32_t index = op.word(), value = op.word(), scope = op.word();
      call_game_args(ctx, ssTrigSetVariable, index, value, scope, bank);
      return true;
    }
    case 1201: {
      const uint32_t actor = op.word(), mode = op.word();
      call_game_args(ctx, ssTrigCancelActor, actor, mode, bank);
      return true;
    }
    case 1400: {
      const uint32_t emitter = op.word(), p = op.word();
      call_game_args(ctx, ssTrigParticleStart, emitter, bank, p);
      return true;
    }
    case 1401: {
      const uint32_t mode = op.word(), emitter = op.word();
      // Mode 0 stops the emitter; every other mode takes the immediate all-off call.
      call_game_args(ctx, mode == 0 ? ssTrigParticleStop : ssTrigParticleAllOffImmediately, emitter, bank);
      return true;
    }
    case 1402: {
      const uint32_t m = op.word(), p = op.word(), q = op.word(), r = op.word();
      call_game_args(ctx, ssPartMotionBlurStart, m, p, bank, q, r);
      return true;
    }
    case 1403: call_game_args(ctx, ssPartMotionBlurEnd, op.word(), bank); return true;
    case 1404: call_game_args(ctx, ssTrigScreenBlurStart, op.word()); return true;
    case 1405: call_game(ctx, ssTrigScreenBlurEnd); return true;
    case 1406: {
      const uint32_t level = op.word(), time = op.word();
      call_game_args(ctx, ssTrigHazyScreenStart, level, time);
      return true;
    }
    case 1407: call_game(ctx, ssTrigHazyScreenEnd); return true;
    case 1408: {
      uint32_t v[11];
      for (uint32_t& x : v) x = op.word();
      // The engine function takes twelve arguments from eleven operands: the bank goes in third
      // among the stack words, between the tenth operand and the last.
      act_store_stack_args(run, {v[8], v[9], bank, v[10]});
      call_game_args(ctx, ssTrigWaveStart, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
      return true;
    }
    case 1409: call_game(ctx, ssTrigWaveEnd); return true;
    case 1410: {
      uint32_t v[9];
      for (uint32_t& x : v) x = op.word();
      // Eight operands fill the registers, so the ninth goes on the stack.
      act_store_stack_args(run, {v[8]});
      call_game_args(ctx, ssTrigVaselineStart, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
      return true;
    }
    case 1411: call_game(ctx, ssTrigVaselineEnd); return true;
    case 1412: {
      const uint32_t p = op.word(), q = op.word();
      call_game_args(ctx, ssTrigHQDOFStart, p, q);
      return true;
    }
    case 1413: call_game(ctx, ssTrigHQDOFEnd); return true;
    case 1414:
      // Passed as it is, 25 as 25.0, not in tenths as with the animation speed.
      ctx->set_f(12, static_cast<float>(op.word()));
      call_game(ctx, tiXFadeOut_Start);
      return true;
    case 1415: {
      const uint32_t chr = op.word(), p = op.word();
      call_game_args(ctx, tiSet_CharaTranslucenceON, chr, p, 1);
      return true;
    }
    case 1416: call_game_args(ctx, tiSet_CharaTranslucenceOFF, op.word(), 1); return true;
    case 1500: shadow_setup(run, *layout); return true;
    case 1501:
    case 1502: {
      int32_t t = 0;
      // The operand is read as part of the test, so the cursor passes it even when no character
      // matches and no call follows.
      if (shadow_target(run, op.word(), t))
        call_game_args(ctx, opcode == 1501 ? asShadowDrawing_Disable : asShadowDrawing_DetachLightPosition, t);
      return true;
    }
    case 1503: call_game_args(ctx, asShadowDrawing_SetTransMode, op.word()); return true;
    // Neither opcode has operands or an engine call. Returning true marks them as handled.
    case 1600:
    case 1601: return true;
    case 1602: open_movie(run, *layout); return true;
    case 1603: call_game(ctx, AA_PlayMovieReady); return true;
    case 1700:
    case 1701: {
      const uint32_t name = op.word(), chr = op.word(), char_bank = op.word();
      // The list names the text first, the call takes the character first. The signed word is the
      // only read left inside the call.
      call_game_args(ctx, opcode == 1700 ? TrgCharacterShapeLoad : TrgCharacterBehaviorLoad, chr, name, char_bank,
                     op.s16());
      return true;
    }
    case 1702: {
      const uint32_t name = op.word(), chr = op.word(), char_bank = op.word(), room_flag = op.word(),
                     placement = op.word();
      call_game_args(ctx, TrgCharacterShapeSet, chr, name, char_bank, room_flag, placement);
      return true;
    }
    case 1703: {
      const uint32_t name = op.word(), chr = op.word(), char_bank = op.word();
      call_game_args(ctx, TrgCharacterBehaviorSet, chr, name, char_bank);
      return true;
    }
    case 1704: {
      const int32_t on = op.minus_one();
      call_game_args(ctx, TrgCharacterDraw, on, op.word());
      return true;
    }
    // Reached by opcodes that have a layout but no case, such as 700 or 1300. next() has not been
    // called, so their operands are still ahead of the cursor.
    default: return false;  // the control commands
  }
}

}  // namespace gm3::game
