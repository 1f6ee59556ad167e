// The action-command interpreter: runs one command list of a bank from its run state until a
// command waits or the list ends, with blocks, conditions, waits and script-command calls.
#include <cstdint>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

// Each command a run reads takes its cost from the frame's work share, whatever it is: a no-op,
// a block mark, a command stepped over, a condition, an engine call or a list run by command
// 1200, whose own commands take theirs in the run they are read in (so that a list running
// another list pays for both). A list of millions of commands, run by 16 actors or by the
// commands of other lists down to the main stack's depth, ends where the share is spent: the run
// stops before the command it could not pay for and says it waits, so the list goes on from
// there in the next frame, as a waiting command's list does. Measured on the optimised build
// (trigger_walks_bench BM_ActorCommands: lists of millions of commands, 8 to 16 MiB, past the
// host's caches), rounded up: a command read and carried out past its callee's own work (18 ns
// a no-op, 14 a command stepped over).
constexpr uint64_t kActCommandUnits = 22;
// A run that ends on a damaged list says where (its address, so that each list's is a line of
// its own in the log: the text formatted, looked up among the texts said and written out), and
// that message takes its cost too: a pass over millions of lists that each run out of the
// game's memory ends where the share is spent, the rest said in the next frame. Measured on the
// optimised build with each list's line new to the log and written to its file
// (bench/detector_shape_search_bench.cpp BM_ListsRunOutSaid: 2.6-3.2 us of processor time a list
// on a loaded machine; to /dev/null, trigger_walks_bench BM_ActorPass/running:3, 1.22 us), rounded
// up.
constexpr uint64_t kListMessageUnits = 3300;
// Command 1200 past the read: the lists running looked through, the actor looked up, its list
// started and the interpreter's run of it set up and closed (the started list's commands apart),
// or the command refused and said in the log (a list running already, or nested as deep as the
// stack holds), the dearer (BM_ActorCommands: 89 ns a command that runs a list of its end, 125
// a refused one, 22 of them the command's own), rounded up; and a unit for each list running,
// which the refusal's test compares.
constexpr uint64_t kRunActorUnits = 130;

// The run states of the lists being run, outermost first: lists run inside lists through
// command 1200.
GuestAddr g_running[kMaxRunActorDepth + 1];
int g_run_depth = 0;

class RunDepth {
 public:
  explicit RunDepth(GuestAddr state) {
    if (g_run_depth <= kMaxRunActorDepth) g_running[g_run_depth] = state;
    ++g_run_depth;
  }
  ~RunDepth() { --g_run_depth; }
  RunDepth(const RunDepth&) = delete;
  RunDepth& operator=(const RunDepth&) = delete;
};

// Whether list `mode` of the bank's actor is being run by this call or one around it.
bool running_now(int32_t bank, uint32_t actor, uint32_t mode) {
  const GuestAddr work = ActWork.get(static_cast<uint32_t>(bank));
  if (work == 0 || (mode != 1 && mode != 2)) return false;
  const GuestAddr state =
      work + actor_work::kBytes * actor + (mode == 1 ? actor_work::kActivate : actor_work::kDeactivate);
  for (int i = 0; i < g_run_depth && i <= kMaxRunActorDepth; ++i) {
    if (g_running[i] == state) return true;
  }
  return false;
}

uint32_t block_depth(const ActRun& run) { return mem_read8(run.state + act_cmd_state::kBlockDepth); }
void set_block_depth(const ActRun& run, uint32_t depth) {
  mem_write8(run.state + act_cmd_state::kBlockDepth, static_cast<uint8_t>(depth));
}

// A failed condition skips the rest of the current block.
void condition(ActRun& run, bool holds) {
  if (!holds) run.skip_depth = block_depth(run);
}
bool expected_holds(uint32_t result, uint32_t expected) {
  return static_cast<int32_t>(result & 0xFFu) == static_cast<int32_t>(expected) - 1;
}

// A command that can wait: its completion value, and when it is 0 the cursor goes back to
// its opcode.
void wait_result(ActRun& run, uint32_t done, uint32_t command_bytes) {
  run.step_done = done;
  if (done == 0) mem_write32(run.cursor_cell(), run.cursor() - command_bytes);
}

uint32_t command_bytes(uint16_t opcode) { return 2 + act_layout_bytes(act_layout(opcode)->fields); }

void wait_frames(ActRun& run, ActOperands& op) {
  Ctx* ctx = run.ctx;
  const uint32_t frames = op.word();
  const uint32_t slow = anim_play_slow.get();
  const uint32_t count = slow != 0 ? (frames * 100u) / slow : 0xFFFFFFFFu;
  const bool global = mem_read32(bank_info::row(static_cast<uint32_t>(run.bank)) + bank_info::kKind) == 0;
  call_game_args(ctx, global ? ssTrigWaitByAnimFrameForGlobal : ssTrigWaitByAnimFrame,
                 run.state + act_cmd_state::kWaitCell, count);
  wait_result(run, ctx->v0() & 0xFFu, command_bytes(act_op::kWaitFrames));
}

void wait_animation(ActRun& run, ActOperands& op) {
  Ctx* ctx = run.ctx;
  const uint64_t key = op.next();
  const uint32_t w = op.word();
  const int32_t x1 = op.s8(), x2 = op.s8(), x3 = op.s8();
  const uint32_t y1 = op.word(), y2 = op.word();
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(run.bank));
  ctx->set_r64(kA0, key);
  ctx->set_a1(table);
  ctx->set_a2(w);
  ctx->set_r32(kA3, static_cast<uint32_t>(x1));
  ctx->set_r32(kT0, static_cast<uint32_t>(x2));
  ctx->set_r32(kT1, static_cast<uint32_t>(x3));
  ctx->set_r32(kT2, y1);
  ctx->set_r32(kT3, y2);
  call_game(ctx, asCheckAnimationState_S);
  wait_result(run, ctx->v0() == 1 ? 0 : 1, command_bytes(act_op::kWaitAnimation));
}

void run_actor(ActRun& run, ActOperands& op) {
  Ctx* ctx = run.ctx;
  const uint32_t actor = op.word(), mode = op.word();
  const uint64_t units = kRunActorUnits + static_cast<uint64_t>(g_run_depth);
  if (!work_take(units, "ssTrigExecuteActCmd")) {  // the share is spent: the command waits
    wait_result(run, 0, command_bytes(act_op::kRunActor));
    return;
  }
  // Guards: a list that runs itself, directly or through others, would restart under its own
  // run and recurse without end; and a chain of lists is cut where the main thread's stack
  // would hold no further interpreter frame.
  if (running_now(run.bank, actor, mode)) {
    log_printf("ssTrigExecuteActCmd: bank %d: actor %u list %u not run, it is running already\n", run.bank, actor,
               mode);
    run.step_done = 1;
    return;
  }
  if (g_run_depth >= kMaxRunActorDepth) {
    log_printf("ssTrigExecuteActCmd: bank %d: actor %u not run, lists nested %d deep (the main stack's frames)\n",
               run.bank, actor, kMaxRunActorDepth);
    run.step_done = 1;
    return;
  }
  call_game_args(ctx, ssTrigExecuteActor, run.state + act_cmd_state::kWaitCell, actor, mode, run.bank);
  wait_result(run, ctx->v0() & 0xFFu, command_bytes(act_op::kRunActor));
}

void script_command(ActRun& run, ActOperands& op) {
  Ctx* ctx = run.ctx;
  const uint32_t text_length = op.word(), index = op.word(), argc = op.word();
  const GuestAddr argv = run.frame + act_frame::kArgv;
  // bound: a byte count (the command's u8 text count, within argv's 256 slots)
  for (uint32_t i = 0; i < argc; ++i) {
    const GuestAddr text = run.base + run.cursor();
    mem_write32(argv + 4 * i, text);
    ctx->set_a0(text);
    call_game(ctx, strlen);
    run.advance((ctx->v0() + 1) & 0xFFFFu);
  }
  const uint32_t handler = ssXcmd_functions.get(index);
  ctx->set_a0(argc);
  ctx->set_a1(argv);
  ctx->set_a2(static_cast<uint32_t>(run.bank));
  ctx->set_v0(handler);  // the call goes through v0: a command that sets no result of its own finishes
  // A slot that names no code runs nothing, so nothing is left to wait for: the command is over
  // (a result of 0 would run the same call again, left out again, every frame for good).
  const bool ran = call_guest_from_data(ctx, handler, "ssTrigExecuteActCmd");
  wait_result(run, ran ? ctx->v0() & 0xFFu : 1u, (text_length + 6) & 0xFFFFu);
}

// Carries out one command whose opcode has been read, outside a skipped part.
void execute(ActRun& run, uint16_t opcode) {
  Ctx* ctx = run.ctx;
  const int32_t bank = run.bank;
  const ActLayout* layout = act_layout(opcode);
  if (layout == nullptr) return;  // unknown: the opcode alone
  ActOperands op(run, *layout);
  switch (opcode) {
    case act_op::kPause:
      call_game_args(ctx, PauseUpdate, op.minus_one());
      wait_result(run, ctx->v0() & 0xFFu, command_bytes(act_op::kPause));
      return;
    case act_op::kWaitFrames: wait_frames(run, op); return;
    case act_op::kWaitAnimation: wait_animation(run, op); return;
    case act_op::kEndOfList: run.list_ended = true; return;
    case 1100: {
      const uint32_t object = op.word();
      call_game_args(ctx, ssTrigCheckEnable, object, bank);
      const uint32_t r = ctx->v0();
      condition(run, expected_holds(r, op.word()));
      return;
    }
    case 1101: {
      const uint32_t flag = op.word(), scope = op.word();
      call_game_args(ctx, ssTrigCheckEvent, flag, scope, bank);
      const uint32_t r = ctx->v0();
      condition(run, expected_holds(r, op.word()));
      return;
    }
    case 1102: {
      const uint32_t index = op.word(), value = op.word(), scope = op.word(), compare = op.word();
      call_game_args(ctx, ssTrigCheckVariable, index, value, scope, compare, bank);
      condition(run, ctx->v0() != 0);
      return;
    }
    case 1103:
      call_game_args(ctx, ssTrigCheckRandom, op.word());
      condition(run, ctx->v0() != 0);
      return;
    case 1104: {
      call_game_args(ctx, ssTrigCheckSceneDraw, op.word());
      const uint32_t r = ctx->v0();
      condition(run, expected_holds(r, op.word()));
      return;
    }
    case act_op::kRunActor: run_actor(run, op); return;
    case act_op::kScriptCommand: script_command(run, op); return;
    default: act_run_engine_opcode(run, opcode); return;
  }
}

}  // namespace

// ssTrigExecuteActCmd(state, bank) -> 0 while a command waits, else the list has ended
void ssTrigExecuteActCmd(Ctx* ctx) {
  const GuestAddr state = ctx->a0();
  const int32_t bank = ctx->s32(kA1);
  if (!game_record_present(state, act_cmd_state::kBytes)) {  // no list state: no list to run
    ctx->set_v0(1);
    return;
  }
  const GuestAddr base = valid_bank(bank) ? ActData.get(static_cast<uint32_t>(bank)) : 0;
  if (base == 0) {  // guard: a bank without an actor section has no list to run
    log_printf("ssTrigExecuteActCmd: bank %d has no actor section\n", bank);
    ctx->set_v0(1);
    return;
  }
  RunDepth depth(state);
  TrigFrame frame(ctx, act_frame::kBytes);
  ActRun run{ctx, state, base, bank, frame.at(0)};
  // The run goes on until a command waits or the list ends, however many commands that takes,
  // or until the frame's share is spent. Commands only move the cursor forward, so a run takes
  // each command of the list once: a list without its end runs to where it leaves the game's
  // memory and ends there, and a run that comes back to a command it has taken (its cursor moved
  // back by a callee) ends there rather than run round for ever.
  bool started = false;
  GuestAddr last = 0;
  // Where the part being stepped over began: the command whose failed test or else started it,
  // and the block depth before that command. A run the share stops inside that part goes back
  // there, for the skip lives only in this run (a part of all the 16 million commands memory
  // holds is stepped over within a third of a share).
  uint32_t skip_from = 0, skip_from_depth = 0;
  // The share is spent: the run stops before this command (or before the command that began
  // the part it steps over), which runs in the next frame.
  const auto waits_for_the_share = [&] {
    if (run.skip_depth != 0) {
      mem_write32(run.cursor_cell(), skip_from);
      set_block_depth(run, skip_from_depth);
    }
    ctx->set_v0(0);
  };
  for (;;) {
    const GuestAddr at = base + run.cursor();
    const bool outside = !game_record_present(at, 2), again = !outside && started && at <= last;
    if ((outside || again) && !work_take(kListMessageUnits, "ssTrigExecuteActCmd")) {
      waits_for_the_share();  // said in the next frame
      return;
    }
    if (outside) {  // guard: a list that runs past the game's memory
      log_printf("ssTrigExecuteActCmd: bank %d: the list runs out of the game's memory at %08X without an end\n",
                 bank, at);
      break;
    }
    if (again) {  // guard: a run that would take a command again
      log_printf("ssTrigExecuteActCmd: bank %d: the list comes back to its command at %08X; the run ends\n", bank,
                 at);
      break;
    }
    if (!work_take(kActCommandUnits, "ssTrigExecuteActCmd")) {
      waits_for_the_share();
      return;
    }
    started = true;
    last = at;
    const bool skipping = run.skip_depth != 0;
    const uint32_t command_at = run.cursor(), depth_before = block_depth(run);
    const uint16_t opcode = static_cast<uint16_t>(run.u16());
    if (opcode == act_op::kListEnd) {
      run.list_ended = true;
    } else if (opcode == act_op::kBlockBegin) {
      set_block_depth(run, block_depth(run) + 1);
    } else if (opcode == act_op::kBlockEnd) {
      if (run.skip_depth != 0 && run.skip_depth == block_depth(run)) run.skip_depth = 0;
      set_block_depth(run, block_depth(run) - 1);
    } else if (opcode == act_op::kElse) {
      if (run.skip_depth == 0) {
        run.skip_depth = block_depth(run);
      } else if (run.skip_depth == block_depth(run)) {
        run.skip_depth = 0;
      }
    } else if (run.skip_depth != 0) {
      act_skip_operands(run, opcode);
    } else {
      execute(run, opcode);
    }
    if (!skipping && run.skip_depth != 0) {
      skip_from = command_at;
      skip_from_depth = depth_before;
    }
    if (run.step_done == 0) {
      ctx->set_v0(0);
      return;
    }
    if (run.list_ended) break;
  }
  ctx->set_v0(run.step_done);
}

}  // namespace gm3::game
