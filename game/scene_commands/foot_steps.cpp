// Foot-step sounds: a script's request for effect 84010 becomes the step of the player or of
// one of six fixed characters, chosen by the material of the surface under its feet, with the
// left and right foot alternating and a little random pitch.
#include <cstdint>

#include "game/file_loading/file_loading.h"  // invoke
#include "game/functions.h"
#include "game/scene_commands/se_commands.h"
#include "game/sound/game_sound.h"
#include "game/sound/sound_data.h"
#include "game/triggers/character.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

// The foot toggles of the two groups: 0 or 1, flipped on every step.
const SymbolGlobal<uint32_t> sMariFootLeftRight{"sMariFootLeftRight"};
const SymbolGlobal<uint32_t> sMonsterFootLeftRight{"sMonsterFootLeftRight"};

constexpr GuestAddr kPlayerStepBank = 0x01936B38;  // the player's foot-step bank name
constexpr uint32_t kSurfaceMaterial = 411;         // s8 of the surface record
constexpr uint32_t kMaterialEntries = 13;          // material codes -1 .. 11
constexpr uint32_t kEventPlayerStep = 210;
constexpr uint32_t kParamPitchSource = 0x200D0000, kParamPitchFactorSource = 0x300D0000;

enum class Group { kPlayer, kCharacter };

// Whose steps a bank name stands for: the name text compared, its length, the character row
// (-1 = the player's), the material table.
struct Walker {
  GuestAddr text;
  uint32_t chars;
  int32_t row;
  GuestAddr materials;
  Group group;
};
constexpr Walker kWalkers[] = {
    {0x01936B38, 6, -1, 0x01936BF0, Group::kPlayer},    {0x01936B40, 4, 2, 0x01936BB0, Group::kCharacter},
    {0x01936B48, 4, 3, 0x01936BB0, Group::kCharacter},  {0x01936B50, 4, 4, 0x01936BB0, Group::kCharacter},
    {0x01936B58, 4, 5, 0x01936BB0, Group::kCharacter},  {0x01936B60, 4, 6, 0x01936BB0, Group::kCharacter},
    {0x01936B68, 4, 32, 0x01936B70, Group::kCharacter},
};

// The outcome blocks the material tables point at, by their guest code address: the group
// whose toggle, pitch and placement they use, the pair of effect numbers (none: nothing is
// played and `silent` is the result) and whether they play from the player's bank.
struct Outcome {
  GuestAddr block;
  Group group;
  int32_t first, second;
  bool player_bank;
  bool none;
  int32_t silent;
};
constexpr Group kP = Group::kPlayer, kC = Group::kCharacter;
constexpr Outcome kOutcomes[] = {
    {0x018DCCFC, kP, 48, 20, false, false, 0}, {0x018DCD10, kP, 47, 19, false, false, 0},
    {0x018DCD24, kP, 53, 25, false, false, 0}, {0x018DCD38, kP, 49, 21, false, false, 0},
    {0x018DCD4C, kP, 51, 23, false, false, 0}, {0x018DCD60, kP, 54, 26, false, false, 0},
    {0x018DCD74, kP, 50, 22, false, false, 0}, {0x018DCD88, kP, 50, 22, false, false, 0},
    {0x018DCD9C, kP, 47, 19, false, false, 0}, {0x018DCDB0, kP, 52, 24, false, false, 0},
    {0x018DCDC4, kP, 58, 57, false, false, 0}, {0x018DCDD8, kP, 66, 65, false, false, 0},
    {0x018DCDEC, kP, 0, 0, false, true, -1},   {0x018DCFE0, kC, 14, 13, false, false, 0},
    {0x018DCFF4, kC, 12, 11, false, false, 0}, {0x018DD008, kC, 22, 21, false, false, 0},
    {0x018DD01C, kC, 16, 15, false, false, 0}, {0x018DD030, kC, 20, 19, false, false, 0},
    {0x018DD044, kC, 24, 23, false, false, 0}, {0x018DD058, kC, 18, 17, false, false, 0},
    {0x018DD06C, kC, 18, 17, false, false, 0}, {0x018DD080, kC, 12, 11, false, false, 0},
    {0x018DD094, kC, 52, 24, true, false, 0},  {0x018DD0B0, kC, 58, 57, true, false, 0},
    {0x018DD0CC, kC, 66, 65, true, false, 0},  {0x018DD0E8, kC, 0, 0, false, true, 0},
    {0x018DD120, kC, 9, 8, false, false, 0},   {0x018DD134, kC, 0, 0, false, true, 0},
};

const Outcome* outcome_at(GuestAddr block) {
  for (const Outcome& o : kOutcomes)
    if (o.block == block) return &o;
  return nullptr;
}

const Walker* walker_of(GuestAddr name) {
  for (const Walker& w : kWalkers)
    if (texts_equal_n(name, w.text, w.chars)) return &w;
  return nullptr;
}

int32_t out_of_range_result(Group g) { return g == Group::kPlayer ? -1 : 0; }

}  // namespace

void FootSEConversion(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  const uint32_t tag = ctx->a1(), part = ctx->a2(), bank = ctx->a3();
  const int32_t factor = ctx->s32(kT0);
  auto finish = [ctx](int32_t result) { ctx->set_v0(static_cast<uint32_t>(result)); };

  const Walker* walker = walker_of(name);
  if (walker == nullptr) return finish(-1);
  const int32_t row = walker->row < 0 ? Player_BankID.get() : walker->row;
  if (!character::valid(row)) {
    static LogOnce logged;
    if (logged.first()) log_printf("FootSEConversion: player row %d names no character record\n", row);
    return finish(-1);
  }
  const GuestAddr surface = mem_read32(character::record(static_cast<uint32_t>(row)) + character::kFloorContact);
  if (surface == 0) return finish(-1);
  const uint32_t index = static_cast<uint32_t>(static_cast<int8_t>(mem_read8(surface + kSurfaceMaterial)) + 1);
  if (index >= kMaterialEntries) return finish(out_of_range_result(walker->group));

  const GuestAddr block = mem_read32(walker->materials + 4 * index);
  const Outcome* outcome = outcome_at(block);
  if (outcome == nullptr) {
    static LogOnce logged;
    if (logged.first())
      log_printf("FootSEConversion: material table entry 0x%08X is no step block; no step sound\n", block);
    return finish(out_of_range_result(walker->group));
  }
  if (outcome->none) return finish(outcome->silent);

  const bool player = outcome->group == Group::kPlayer;
  const SymbolGlobal<uint32_t>& toggle = player ? sMariFootLeftRight : sMonsterFootLeftRight;
  const uint32_t foot = toggle.get();
  const int32_t number = foot == 0 ? outcome->first : outcome->second;
  toggle = foot ^ 1u;

  const int32_t r1 = static_cast<int32_t>(invoke(ctx, rnd) & 1u);
  const int32_t r2 = static_cast<int32_t>(invoke(ctx, rnd) & (player ? 3u : 2u));
  const uint32_t pitch = static_cast<uint32_t>(r1 - r2);

  const GuestAddr play_from = outcome->player_bank ? kPlayerStepBank : name;
  const uint32_t handle = invoke(ctx, SSPlaySE, {play_from, static_cast<uint32_t>(number), tag});
  const GuestFn callback = player ? SetPositionalParam_Cam : SetPositionalParam_Mari;
  const uint32_t entry = positional_callback_entry(callback);
  if (factor == 0) {
    invoke(ctx, SdSetParamSE, {handle, kParamPitchSource, pitch, part, bank, entry});
  } else {
    invoke(ctx, SdSetParamSE, {handle, kParamPitchFactorSource, pitch, static_cast<uint32_t>(factor), part, bank, entry});
  }
  invoke(ctx, callback, {handle});
  if (player) invoke(ctx, ssTrigRegisterEvent, {kEventPlayerStep, 1, static_cast<uint32_t>(-1)});
  finish(number);
}

}  // namespace gm3::game
