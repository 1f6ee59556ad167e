// A small bank for the particle tests: its data table, model-part table, particle section and
// ti emitter lists in a bump area of guest memory, the per-bank symbols installed, and the
// guest stack of GuestCallTest.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/particles/particles.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/hang_alarm.h"

namespace gm3::test {

class ParticleTest : public GuestCallTest {
 protected:
  static constexpr GuestAddr kPassTicks = 0x00500000;
  static constexpr GuestAddr kData = 0x00500200;
  static constexpr GuestAddr kCashTicks = 0x00500400, kCashI0 = 0x00500408, kCashF0 = 0x00500410;
  static constexpr GuestAddr kCashVec = 0x00500420, kVecOne = 0x00500440;
  static constexpr GuestAddr kArena = 0x00600000;
  static constexpr uint32_t kParts = 40;

  void SetUp() override {
    GuestCallTest::SetUp();
    install_guest_tables({{kPassTicks, 4 * 86, 0, "ParticlePassTicks"},
                          {kData, 4 * 86, 0, "ParticleData"},
                          {kCashTicks, 4, 0, "cashTicks"},
                          {kCashI0, 2, 0, "cashIval0"},
                          {kCashI0 + 2, 1, 0, "cashIval1"},
                          {kCashI0 + 3, 1, 0, "cashIval2"},
                          {kCashI0 + 4, 1, 0, "cashIval3"},
                          {kCashF0, 4, 0, "cashFval0"},
                          {kCashF0 + 4, 4, 0, "cashFval1"},
                          {kCashVec, 16, 0, "cashVECval0"},
                          {kVecOne, 16, 0, "vecOne"}});
    next_ = kArena;
    game::reset_particle_reports_for_tests();
  }
  void TearDown() override {
    install_guest_tables({});
    game::reset_particle_reports_for_tests();
  }

  // The kernel's low memory, where a record followed from a null pointer would land: marked
  // with a pattern that no particle step writes.
  static constexpr uint32_t kLowBytes = 0x400;
  void mark_low_memory() {
    for (uint32_t i = 0; i < kLowBytes; i += 4) mem_write32(i, 0xA5A50000u | i);
  }
  bool low_memory_intact() const {
    for (uint32_t i = 0; i < kLowBytes; i += 4)
      if (mem_read32(i) != (0xA5A50000u | i)) return false;
    return true;
  }

  // Zeroed, 16-byte aligned guest bytes.
  GuestAddr alloc(uint32_t bytes) {
    const GuestAddr a = next_;
    for (uint32_t i = 0; i < bytes; ++i) mem_write8(a + i, 0);
    next_ = (a + bytes + 15) & ~15u;
    return a;
  }
  // A bank with a data table, a colour table and a part table of kParts parts.
  void make_bank(uint32_t bank) {
    table_ = alloc(game::bank_table::kBytes);
    colours_ = alloc(16 * kParts);
    parts_ = alloc(game::model_parts::kFirstRecord + game::model_parts::kRecordBytes * kParts);
    mem_write16(parts_ + game::model_parts::kPartCount, kParts);
    mem_write32(table_ + game::bank_table::kPartColours, colours_);
    game::All_table_TBL.set(bank, table_);
    game::pModelPartsHeader.set(bank, parts_);
  }
  // Every BankInfo row cleared and no bank data table.
  void clear_banks() {
    for (uint32_t b = 0; b < game::kBankCount; ++b) {
      const GuestAddr row = game::kBankInfo + game::kBankInfoRowBytes * b;
      for (uint32_t k = 0; k < game::kBankInfoRowBytes; k += 4) mem_write32(row + k, 0);
      game::All_table_TBL.set(b, 0);
    }
  }
  // The bank's BankInfo row: drawn, its row count, kind and flag word.
  void show(uint32_t bank, uint32_t rows = 1, int32_t kind = 1, uint32_t flags = 0) {
    const GuestAddr row = game::kBankInfo + game::kBankInfoRowBytes * bank;
    mem_write32(row + game::kBankDrawn, 1);
    mem_write32(row + game::kBankRows, rows);
    mem_write32(row + game::kBankKind, static_cast<uint32_t>(kind));
    mem_write32(row + game::kBankFlags, flags);
  }
  GuestAddr part(uint32_t n) const { return game::model_parts::record(parts_, n); }
  GuestAddr list(std::initializer_list<GuestAddr> items) {
    const GuestAddr l = alloc(4 * static_cast<uint32_t>(items.size() + 1));
    uint32_t i = 0;
    for (GuestAddr a : items) mem_write32(l + 4 * i++, a);
    return l;
  }
  void put_vec(GuestAddr a, std::array<float, 4> v) {
    for (int i = 0; i < 4; ++i) mem_write_f32(a + 4 * i, v[i]);
  }
  std::array<float, 4> vec(GuestAddr a) const {
    return {mem_read_f32(a), mem_read_f32(a + 4), mem_read_f32(a + 8), mem_read_f32(a + 12)};
  }
  void put_matrix(GuestAddr m, std::initializer_list<std::array<float, 4>> rows) {
    uint32_t r = 0;
    for (const auto& row : rows) put_vec(m + 16 * r++, row);
  }
  void put_unit(GuestAddr m, std::array<float, 3> t = {0, 0, 0}) {
    put_matrix(m, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {t[0], t[1], t[2], 1}});
  }
  // tnRand answering the given values in order (then 0), each call recorded with its argument.
  void rand_answers(std::vector<uint32_t> answers) {
    answers_ = std::move(answers);
    answer_ = 0;
    doubles.stub("tnRand", [this](Ctx* c, RecordedCall&) {
      c->set_v0(answer_ < answers_.size() ? answers_[answer_] : 0);
      ++answer_;
    });
  }
  std::vector<uint32_t> rand_args() const {
    std::vector<uint32_t> out;
    for (const auto& c : doubles.calls_of("tnRand")) out.push_back(c.a[0]);
    return out;
  }
  uint32_t pass_ticks(uint32_t bank) const { return mem_read32(kPassTicks + 4 * bank); }
  uint32_t data_table(uint32_t bank) const { return mem_read32(kData + 4 * bank); }

  GameDoubles doubles;
  GuestAddr table_ = 0, colours_ = 0, parts_ = 0;

 private:
  GuestAddr next_ = kArena;
  std::vector<uint32_t> answers_;
  size_t answer_ = 0;
};

}  // namespace gm3::test
