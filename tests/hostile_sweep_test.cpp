// Every game function, called alone over hostile guest state, returns, raises no sanitizer
// report and writes nothing into the kernel's low memory (tests/support/hostile_sweep.h).
// One case per game folder, so that the folders run side by side.
//   GM3_SWEEP_ONLY=name GM3_SWEEP_SEED=n build/linux/gm3_tests --gtest_filter='HostileSweep*'
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "game/functions.h"

#include "runtime/core/memory.h"
#include "tests/support/hostile_sweep.h"

namespace gm3::test {
namespace {

// The cases: a folder's functions in parts of at most kRowsPerCase, named folder_part.
constexpr size_t kRowsPerCase = 20;
struct SweepCase {
  std::string folder;
  size_t part;
};
// A call that does not return ends by the call budget or by the time budget, whichever comes
// first on the machine, and a finding of another kind in the same call may come before either:
// a listed endless call matches any finding, as a finding that ends by a budget matches any
// listed kind.
bool same_kind(FindingKind listed, FindingKind found) {
  auto endless = [](FindingKind k) { return k == FindingKind::kHang || k == FindingKind::kCallBudget; };
  return listed == found || (endless(listed) && endless(found));
}

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.folder << " part " << c.part; }

std::vector<SweepCase> sweep_cases() {
  std::vector<SweepCase> cases;
  for (const std::string& folder : sweep_folders()) {
    size_t n = 0;
    for (const SweepRow& r : sweep_rows()) n += (r.folder == folder && !r.pending) ? 1 : 0;
    for (size_t part = 0; part * kRowsPerCase < n; ++part) cases.push_back({folder, part});
  }
  return cases;
}

class HostileSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override { sweep_install_doubles(); }
  void TearDown() override { sweep_remove_doubles(); }
};

TEST_P(HostileSweep, EveryFunctionReturnsAndStaysInGuestMemory) {
  const std::string& folder = GetParam().folder;
  const size_t first = GetParam().part * kRowsPerCase;
  size_t index = 0;
  const std::string only = sweep_only_from_environment();
  SweepOptions options = sweep_options_from_environment();
  options.guard_low_memory = folder_guards_low_memory(folder);
  for (const SweepRow& row : sweep_rows()) {
    if (row.folder != folder || row.pending) continue;
    const size_t at = index++;
    if (at < first || at >= first + kRowsPerCase) continue;
    if (!only.empty() && row.name != only) continue;
    if (only.empty() && find_left_out(row.name)) continue;
    const Finding f = sweep_function(row, options);
    const SweepKnown* open = find_known(sweep_not_yet_mended(), row.name);
    const SweepKnown* design = find_known(sweep_by_design(), row.name);
    const SweepKnown* known = open ? open : design;
    if (f.kind != FindingKind::kNone) {
      std::printf("SWEEP FINDING %s %s %s seed %llu: %s\n", folder.c_str(), row.name.c_str(), finding_kind_name(f.kind),
                  static_cast<unsigned long long>(f.seed), f.detail.c_str());
    }
    if (f.kind == FindingKind::kNone) {
      if (known) std::printf("SWEEP NOW CLEAN %s %s (listed as %s)\n", folder.c_str(), row.name.c_str(),
                             finding_kind_name(known->kind));
      continue;
    }
    if (known && same_kind(known->kind, f.kind)) continue;
    ADD_FAILURE() << folder << "/" << row.name << ": " << finding_kind_name(f.kind) << " at seed " << f.seed << ": "
                  << f.detail << "\n  reproduce: GM3_SWEEP_ONLY=" << row.name << " GM3_SWEEP_SEED=" << f.seed
                  << " gm3_tests --gtest_filter='*HostileSweep*" << folder << "*'";
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, HostileSweep, ::testing::ValuesIn(sweep_cases()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           return info.param.folder + "_" + std::to_string(info.param.part);
                         });

// ---- The harness judges what it should ----------------------------------------------------

void returns_at_once(Ctx* ctx) { ctx->set_v0(0); }
void writes_a_null_record(Ctx* ctx) {
  const uint32_t record = ctx->a0() & 0;  // a null record's field
  mem_write32(record + 0x40, 1);
}
void writes_the_first_byte(Ctx*) { mem_write8(0, 0x5A); }
void writes_above_low_memory(Ctx* ctx) {
  for (uint32_t a = kLowMemoryEnd; a < kLowMemoryEnd + 0x10000; a += 4) mem_write32(a, ctx->a0());
}
void calls_without_end(Ctx* ctx) {
  for (;;) call_game(ctx, game::tnRand);
}
void spins_without_end(Ctx*) {
  volatile uint32_t i = 0;
  for (;;) i = i + 1u;
}
void reads_past_host_memory(Ctx* ctx) {
  std::vector<uint8_t> record(8);
  ctx->set_v0(record.data()[8 + (ctx->a0() & 1)]);
}

class HostileSweepHarness : public ::testing::Test {
 protected:
  void SetUp() override { sweep_install_doubles(); }
  void TearDown() override { sweep_remove_doubles(); }
  static Finding sweep(GuestFn fn, int seeds = 4, int budget_ms = kTimeBudgetMs) {
    SweepOptions o;
    o.seeds = seeds;
    o.time_budget_ms = budget_ms;
    return sweep_function({"test", "fixture", fn, false}, o);
  }
};

TEST_F(HostileSweepHarness, JudgesEachKindOfFinding) {
  struct Case {
    GuestFn fn;
    FindingKind kind;
  };
  const Case cases[] = {
      {&returns_at_once, FindingKind::kNone},
      {&writes_above_low_memory, FindingKind::kNone},
      {&writes_a_null_record, FindingKind::kLowWrite},
      {&writes_the_first_byte, FindingKind::kLowWrite},
      {&calls_without_end, FindingKind::kCallBudget},
      {&spins_without_end, FindingKind::kHang},
      {&reads_past_host_memory, FindingKind::kSanitizer},
  };
  for (const Case& c : cases) {
    const Finding f = sweep(c.fn, 4, c.kind == FindingKind::kCallBudget ? 20000 : 300);
    EXPECT_EQ(finding_kind_name(f.kind), std::string(finding_kind_name(c.kind))) << f.detail;
    if (c.kind != FindingKind::kNone) {
      EXPECT_EQ(f.seed, 0u);  // the first seed already finds it
    }
  }
  EXPECT_NE(sweep(&writes_a_null_record).detail.find("00000040"), std::string::npos);
}

// A wait on the IOP's bind ends as the runtime ends it: a client of the game's memory is bound
// at once; one outside it is refused, and nothing is written for it.
void waits_for_a_bind(Ctx* ctx) {
  const uint32_t client = 0x00200000 + (ctx->a0() & 0xFFF0);
  do {
    call_game_args(ctx, game::sceSifBindRpc, client, 0x51454C40, 0);
  } while (mem_read32(client + 36) == 0);
  if (mem_read32(client + 16) != 0x51454C40) mem_write32(0, 1);  // shows as a low write
}
void binds_a_null_client(Ctx* ctx) {
  call_game_args(ctx, game::sceSifBindRpc, 0, 0x51454C40, 0);
  if (ctx->v0_s32() >= 0) mem_write32(0x10, 1);
}

TEST_F(HostileSweepHarness, ABindEndsAsTheRuntimeEndsIt) {
  EXPECT_EQ(finding_kind_name(sweep(&waits_for_a_bind, 8).kind), std::string("none"));
  EXPECT_EQ(finding_kind_name(sweep(&binds_a_null_client, 8).kind), std::string("none"));
}

// The state of a seed is the same every time, so that a finding's seed reproduces it.
uint32_t g_seen[3];
void records_its_state(Ctx* ctx) {
  g_seen[0] ^= ctx->a0() ^ mem_read32(ctx->a1() & 0x01FFFFFC);
  g_seen[1] ^= mem_read32(0x00123450) ^ ctx->fpr[12];
  call_game(ctx, game::tnRand);
  g_seen[2] ^= ctx->v0();
}

TEST_F(HostileSweepHarness, TheStateOfASeedIsTheSameEachTime) {
  SweepOptions o;
  o.fork = false;
  o.seeds = 1;
  uint32_t first[3], again[3], other[3];
  for (auto* out : {&first, &again}) {
    g_seen[0] = g_seen[1] = g_seen[2] = 0;
    o.first_seed = 5;
    sweep_function({"test", "fixture", &records_its_state, false}, o);
    std::copy(g_seen, g_seen + 3, *out);
  }
  g_seen[0] = g_seen[1] = g_seen[2] = 0;
  o.first_seed = 6;
  sweep_function({"test", "fixture", &records_its_state, false}, o);
  std::copy(g_seen, g_seen + 3, other);
  EXPECT_EQ(std::vector<uint32_t>(first, first + 3), std::vector<uint32_t>(again, again + 3));
  EXPECT_NE(std::vector<uint32_t>(first, first + 3), std::vector<uint32_t>(other, other + 3));
}

// The lists name functions of the table, each once.
TEST(HostileSweepLists, NameFunctionsOfTheTable) {
  std::set<std::string> names;
  for (const SweepRow& r : sweep_rows()) names.insert(r.name);
  std::set<std::string> listed;
  for (const SweepLeftOut& e : sweep_left_out()) {
    EXPECT_TRUE(names.count(e.name)) << e.name;
    EXPECT_TRUE(listed.insert(e.name).second) << e.name;
    EXPECT_STRNE(e.reason, "") << e.name;
  }
  for (const auto* list : {&sweep_not_yet_mended(), &sweep_by_design()}) {
    for (const SweepKnown& e : *list) {
      EXPECT_TRUE(names.count(e.name)) << e.name;
      EXPECT_TRUE(listed.insert(e.name).second) << e.name;
      EXPECT_NE(e.kind, FindingKind::kNone) << e.name;
    }
  }
  for (const SweepKnown& e : sweep_by_design()) EXPECT_STRNE(e.reason, "") << e.name;
  EXPECT_LE(sweep_left_out().size(), 40u);  // the list stays short
}

}  // namespace
}  // namespace gm3::test
