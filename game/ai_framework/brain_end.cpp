// Brain end and per-kind clean-up: a monster leaves the AI (moved away, hidden, a last motion,
// its presence event cleared, its record freed), and the bosses' scene banks go back to their
// resting state; showing and hiding a monster with its boss banks; the thrown axe's reset.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "game/ai_framework/ai_data.h"
#include "game/ai_framework/ai_steps.h"
#include "game/ai_framework/boss_banks.h"
#include "game/ai_framework/brain_end_texts.h"
#include "game/ai_framework/brain_info.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace character;

// A text of the game's data: its symbol's number (@N) or, above 0xFFFF, its fixed address. A
// number written in this code is one the executable names (brain_end_texts): its compilation
// checks that.
class Text {
 public:
  consteval Text(uint32_t v) : v_(v) {
    if (v <= 0xFFFFu && !brain_end_texts::numbered_text(v)) throw "a text number the executable does not name";
  }
  // The next number of a range whose ends were checked.
  Text next() const { return Text(v_ + 1, 0); }
  uint32_t value() const { return v_; }

 private:
  Text(uint32_t v, int) : v_(v) {}
  uint32_t v_;
};

GuestAddr text_addr(Text text) {
  const uint32_t t = text.value();
  if (t > 0xFFFFu) return t;
  const std::string name = "@" + std::to_string(t);
  if (const GuestSymbol* s = find_guest_symbol_by_name(name)) return s->guest_addr;
  end_for_missing_symbol(name);
}

using boss_banks::kAxeBank;
using boss_banks::kBank2;
using boss_banks::kBank3;
using boss_banks::kBank4;
using boss_banks::kBank56;
constexpr Text kNoText = 3515;
constexpr uint32_t kCmd95 = 95, kCmd154 = 154, kCmd167 = 167, kCmd185 = 185, kCmd214 = 214;
constexpr float kAwayX = 10000000.0f, kAwayY = -10000000.0f, kAwayZ = 0.0f;
constexpr uint32_t kRootX = 752, kRootY = 756, kRootZ = 760, kRootRebuild = 67;
constexpr uint8_t kRebuild = 3;
constexpr uint32_t kMoved = 1u << 25;
constexpr int32_t kTicksPerSecond = 300;

int32_t number_of(GuestAddr c) { return static_cast<int8_t>(mem_read8(c + kSlotNo)); }

// The loaded bank of a bank name, -1 when none (or when the executable does not name the text).
int32_t bank_named(Ctx* ctx, Text name) {
  const GuestAddr text = boss_banks::name(name.value());
  if (text == 0) return -1;
  call_game_args(ctx, ssGetBankID, text);
  return ctx->v0_s32();
}

// The index of the bank's part named by the text, -1 (logged) when the bank has none.
int32_t part_named(Ctx* ctx, int32_t bank, Text name) {
  call_game_args(ctx, ahGetHash, text_addr(name));
  const uint64_t key = ctx->r64(kV0);
  ctx->set_a0(valid_bank(bank) ? pModelPartsHeader.get(static_cast<uint32_t>(bank)) : 0);
  ctx->set_r64(kA1, key);
  call_game(ctx, asFindModelPartsID);
  const int32_t index = ctx->v0_s32();
  if (index < 0) log_printf("brain end: bank %d has no part named by @%u; its operation is skipped", bank, name.value());
  return index;
}

enum class Op { On, Off, Particles, Blur };

void part_ops(Ctx* ctx, int32_t bank, Op op, std::initializer_list<Text> names) {
  for (Text name : names) {
    const int32_t index = part_named(ctx, bank, name);
    if (index < 0) continue;
    const uint32_t part = static_cast<uint32_t>(index) & 0xFFFFu;
    switch (op) {
      case Op::On: call_game_args(ctx, ssTrigSetEnable, part, 1, 0, bank); break;
      case Op::Off: call_game_args(ctx, ssTrigSetEnable, part, 0, 0, bank); break;
      case Op::Particles: call_game_args(ctx, ssTrigParticleAllOffImmediately, part, bank); break;
      case Op::Blur: call_game_args(ctx, ssPartMotionBlurEnd, part, bank); break;
    }
  }
}
void on(Ctx* ctx, int32_t bank, std::initializer_list<Text> n) { part_ops(ctx, bank, Op::On, n); }
void off(Ctx* ctx, int32_t bank, std::initializer_list<Text> n) { part_ops(ctx, bank, Op::Off, n); }
void particles(Ctx* ctx, int32_t bank, std::initializer_list<Text> n) { part_ops(ctx, bank, Op::Particles, n); }
void blur(Ctx* ctx, int32_t bank, std::initializer_list<Text> n) { part_ops(ctx, bank, Op::Blur, n); }
// The texts first..last, in ascending order.
void particles_range(Ctx* ctx, int32_t bank, Text first, Text last) {
  for (Text t = first; t.value() <= last.value(); t = t.next()) particles(ctx, bank, {t});
}
void reset(Ctx* ctx, int32_t bank) { call_game_args(ctx, Trigger_reset, bank); }

// Script command n with the texts on a stack array; its result is ignored.
void command(Ctx* ctx, uint32_t n, int32_t bank, std::initializer_list<Text> texts) {
  ai::Frame frame(ctx, 32);
  uint32_t k = 0;
  for (Text t : texts) mem_write32(frame.at(4 * k++), text_addr(t));
  ctx->set_a0(k);
  ctx->set_a1(frame.at(0));
  ctx->set_a2(static_cast<uint32_t>(bank));
  call_guest_from_data(ctx, ssXcmd_functions.get(n), "ssAI_BrainEnd");
}

// The end of a boss kind in its named bank, with the kind's one-character text.
void common_end(Ctx* ctx, GuestAddr c, int32_t bank, Text kind_text) {
  call_game_args(ctx, tiSet_CharaTranslucenceOFF, number_of(c), 1);
  command(ctx, kCmd95, bank, {kind_text, kNoText, kNoText, kNoText, kNoText, kNoText});
  off(ctx, bank, {3516, 3517});
  particles(ctx, bank, {3518});
  off(ctx, bank, {3519});
}

// The shared bank of characters 5 and 6, up to the command 185.
void shared_bank_start(Ctx* ctx, int32_t bank) {
  reset(ctx, bank);
  off(ctx, bank, {3557});
  particles(ctx, bank, {3558});
  off(ctx, bank, {3559, 3560, 3561});
  particles(ctx, bank, {3562});
  off(ctx, bank, {3563, 3564, 3565, 3566});
}

void move_root_away(Ctx* ctx, Text name) {
  const int32_t bank = bank_named(ctx, name);
  if (bank == -1 || !valid_bank(bank)) return;
  const GuestAddr parts = pModelPartsHeader.get(static_cast<uint32_t>(bank));
  if (!game_record_present(parts, kRootZ + 4)) return;  // guard: a bank without a part table
  mem_write_f32(parts + kRootX, kAwayX);
  mem_write_f32(parts + kRootY, kAwayY);
  mem_write_f32(parts + kRootZ, kAwayZ);
  mem_write8(parts + kRootRebuild, kRebuild);
}

void scene_draw(Ctx* ctx, uint32_t draw, Text name) {
  const int32_t bank = bank_named(ctx, name);
  if (bank == -1) return;
  ctx->set_a0(draw);
  ctx->set_a1(0);
  ctx->set_a2(0xFFFFFFFFu);
  ctx->set_a3(boss_banks::name(name.value()));
  ctx->set_r32(kT0, static_cast<uint32_t>(bank));
  call_game(ctx, TrgSceneDraw);
}

LogOnce g_no_brain_said;

}  // namespace

namespace boss_banks {
static_assert(brain_end_texts::numbered_text(kBank2) && brain_end_texts::numbered_text(kBank3) &&
              brain_end_texts::numbered_text(kBank4) && brain_end_texts::numbered_text(kAxeBank) &&
              brain_end_texts::numbered_text(kBank56));
GuestAddr name(uint32_t text) {
  const std::string symbol = "@" + std::to_string(text);
  if (const GuestSymbol* s = find_guest_symbol_by_name(symbol)) return s->guest_addr;
  static uint64_t said_for[5] = {};
  const uint32_t k = text >= kBank2 && text <= kBank56 ? text - kBank2 : 0;
  if (said_for[k] != guest_function_table_version()) {
    said_for[k] = guest_function_table_version();
    log_printf("the executable does not name the bank name %s; that boss bank is never found", symbol.c_str());
  }
  return 0;
}
}  // namespace boss_banks

// ssAI_BrainEnd(c, motion): the brain of c ends: events and boss clean-up, the last motion,
// moved far away and hidden, the record freed
void ssAI_BrainEnd(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const int32_t motion = static_cast<int16_t>(ctx->a1());
  if (!game_record_present(c, kCharacterBytes)) return;  // no character: no brain to end
  const int32_t k = number_of(c);
  const GuestAddr b = mem_read32(c + kBrain);
  if (k == 31) ai::remove_event(ctx, 207);
  else if (k == 30) ai::remove_event(ctx, 206);
  else if (k == 29) ai::remove_event(ctx, 205);
  else if (k >= 2 && k <= 6) {
    ai::remove_event(ctx, 201);
    if (game_record_present(b, brain::kBytes)) {
      ssNoReactionTimer = static_cast<int32_t>(mem_read32(b + brain::kNoReactionSeconds) * kTicksPerSecond);
    } else {  // guard: the seconds live in the record
      ai::log_once(g_no_brain_said, "ssAI_BrainEnd: a character without a brain record");
    }
    call_game_args(ctx, ssAI_BrainEndSpecialProc, c);
  }
  call_game_args(ctx, asCharacterMortionChangeRequest, k, 0, motion);
  mem_write16(c + kGroupNo, static_cast<uint16_t>(-2));
  // bound: a fixed table's size (the two positions of the record, now and before)
  for (GuestAddr pos : {c + kPos, c + kPrevPos}) {
    mem_write_f32(pos, kAwayX);
    mem_write_f32(pos + 4, kAwayY);
    mem_write_f32(pos + 8, kAwayZ);
  }
  mem_write32(c + kCharFlags, mem_read32(c + kCharFlags) | kMoved);
  if (k == 5 || k == 6) move_root_away(ctx, kBank56);
  else if (k == 4) move_root_away(ctx, kBank4);
  else if (k == 3) move_root_away(ctx, kBank3);
  else if (k == 2) move_root_away(ctx, kBank2);
  if (k == 4) move_root_away(ctx, kAxeBank);
  call_game_args(ctx, ssAI_MonsterDraw, c, 0);
  call_game_args(ctx, _QelFree, kHeapJunc, c + kBrain);
}

// ssAI_ForceBrainEnd(c, motion): the brain end, then the appearance countdown at 0
void ssAI_ForceBrainEnd(Ctx* ctx) {
  call_game(ctx, ssAI_BrainEnd);
  AppearanceTimer = 0;
}

// ssAI_MonsterDraw(c, draw): shows (in a drawn room) or hides a monster that has a brain, and
// its boss scene banks with it
void ssAI_MonsterDraw(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const uint32_t draw = ctx->a1();
  // a character record or brain word naming no record of the game's memory: no monster to show
  if (!game_record_present(c, kCharacterBytes) || !game_record_present(mem_read32(c + kBrain), brain::kBytes)) return;
  if (draw == 0) {
    mem_write32(c + kCharFlags, mem_read32(c + kCharFlags) & ~kDrawn);
  } else {
    const int32_t room = static_cast<int16_t>(mem_read16(c + kSceneNo));
    if (room < 1 || !valid_bank(room) ||
        mem_read32(bank_info::row(static_cast<uint32_t>(room)) + bank_info::kDrawn) == 0) {
      return;
    }
    mem_write32(c + kCharFlags, mem_read32(c + kCharFlags) | kDrawn);
    call_game_args(ctx, ssAI_IsReturnPlaying, c);
    if (ctx->v0() != 0) {
      const GuestAddr b = mem_read32(c + kBrain);
      call_game_args(ctx, ssAI_BrainEnd, c, static_cast<int16_t>(mem_read16(b + brain::kEndArg)));
      return;
    }
  }
  const int32_t k = number_of(c);
  if (k == 5 || k == 6) {
    scene_draw(ctx, draw, kBank56);
  } else if (k == 4) {
    scene_draw(ctx, draw, kBank4);
    scene_draw(ctx, draw, kAxeBank);
    if (draw == 0) call_game(ctx, ssAI_AxeThrowReset);
  } else if (k == 3) {
    scene_draw(ctx, draw, kBank3);
  } else if (k == 2) {
    scene_draw(ctx, draw, kBank2);
  }
}

// ssAI_BrainEndSpecialProc(c): the clean-up of the bosses 2 to 6 in their own and named banks
void ssAI_BrainEndSpecialProc(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const int32_t k = number_of(c);
  const int32_t own = static_cast<int16_t>(mem_read16(c + kShapeBank));
  const bool has_own = own != -1;
  int32_t named;
  switch (k) {
    case 6:
      if (has_own) {
        reset(ctx, own);
        on(ctx, own, {3570, 3571});
        off(ctx, own, {3572, 3573});
      }
      named = bank_named(ctx, kBank56);
      if (named != -1) {
        shared_bank_start(ctx, named);
        command(ctx, kCmd185, named, {3548, 3574, kNoText});
        off(ctx, named, {3575, 3576});
        common_end(ctx, c, named, 3574);
      }
      break;
    case 5:
      if (has_own) {
        reset(ctx, own);
        on(ctx, own, {3554, 3555});
        off(ctx, own, {3556});
      }
      named = bank_named(ctx, kBank56);
      if (named != -1) {
        shared_bank_start(ctx, named);
        command(ctx, kCmd185, named, {3548, 3567, kNoText});
        off(ctx, named, {3568, 3569});
        common_end(ctx, c, named, 3567);
      }
      break;
    case 4:
      if (has_own) reset(ctx, own);
      named = bank_named(ctx, kBank4);
      if (named != -1) {
        reset(ctx, named);
        particles(ctx, named, {3549});
        off(ctx, named, {3550, 3551, 3552});
        common_end(ctx, c, named, 3553);
      }
      call_game(ctx, ssAI_AxeThrowReset);
      break;
    case 3:
      if (has_own) {
        reset(ctx, own);
        command(ctx, kCmd154, own, {3520, kNoText, 3323});
        command(ctx, kCmd154, own, {3520, 3323, 3323});
        particles(ctx, own, {3521, 3522});
        off(ctx, own, {3523, 3524, 3525, 3526});
        on(ctx, own, {3527, 3528});
      }
      named = bank_named(ctx, kBank3);
      if (named != -1) {
        reset(ctx, named);
        particles_range(ctx, named, 3529, 3547);
        command(ctx, kCmd185, named, {3548, 3322, kNoText});
        common_end(ctx, c, named, 3322);
      }
      break;
    case 2:
      if (has_own) {
        reset(ctx, own);
        particles(ctx, own, {3499});
        on(ctx, own, {3500, 3501, 3502, 3503});
        off(ctx, own, {3504, 3505});
        on(ctx, own, {3506});
      }
      named = bank_named(ctx, kBank2);
      if (named != -1) {
        reset(ctx, named);
        particles_range(ctx, named, 3507, 3513);
        common_end(ctx, c, named, 3514);
      }
      break;
    default: break;
  }
}

// ssAI_AxeThrowReset(): character 4's axe parts back on, and the thrown axe's bank at rest
void ssAI_AxeThrowReset(Ctx* ctx) {
  const int32_t own = static_cast<int16_t>(mem_read16(record(4) + kShapeBank));
  if (own != -1) {
    on(ctx, own, {3318, 3319});
    off(ctx, own, {3320});
  }
  const int32_t bank = bank_named(ctx, kAxeBank);
  if (bank == -1) return;
  reset(ctx, bank);
  ai::Frame frame(ctx, 16);
  uint32_t k = 0;
  for (Text t : std::initializer_list<Text>{3321, 3322, 3323}) mem_write32(frame.at(4 * k++), text_addr(t));
  ctx->set_a0(3);
  ctx->set_a1(frame.at(0));
  ctx->set_a2(static_cast<uint32_t>(bank));
  call_guest_from_data(ctx, ssXcmd_functions.get(kCmd167), "ssAI_BrainEnd");
  blur(ctx, bank, {3324, 3325, 3326});
  off(ctx, bank, {3327, 3328, 3329, 3330, 3331, 3332, 3319, 3325, 3333, 3318, 3324, 3320, 3334, 3326, 3335});
  particles(ctx, bank, {3336, 3337, 3338, 3339, 3340, 3341, 3342, 3343, 0x1933B70});
  off(ctx, bank, {0x1933B80, 0x1933B90, 0x1933BA0, 3348, 3349, 3350});
  ctx->set_a0(0);
  ctx->set_a1(frame.at(0));
  ctx->set_a2(static_cast<uint32_t>(bank));
  call_guest_from_data(ctx, ssXcmd_functions.get(kCmd214), "ssAI_BrainEnd");
}

}  // namespace gm3::game
