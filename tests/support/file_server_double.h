// A recording double of the file server over a small BankInfo of its own: loads are queued
// by name, a wait "loads" a queued file into the bank it was asked for (or the first free
// scene row for -1), the draw switch sets the drawn words of a held bank's rows, and a bank
// end clears its rows. Each call is recorded with the file name text as a readable line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"

namespace gm3::test {

class FileServerDouble {
 public:
  explicit FileServerDouble(GameDoubles& doubles) {
    doubles.stub("FSMltLoad", [this](Ctx* c, RecordedCall&) {
      const std::string file = text(c->a0());
      lines.push_back("FSMltLoad " + file + " " + std::to_string(c->s32(kA1)) + " " + std::to_string(c->s32(kA2)) +
                      " " + std::to_string(c->s32(kA3)));
      if (queue_full) {
        c->set_v0(0xFFFFFFFFu);
        return;
      }
      queued[file] = {c->s32(kA2), c->s32(kA3) < 1 ? 1 : c->s32(kA3), c->s32(kA1)};
      c->set_v0(static_cast<uint32_t>(++handles));
    });
    doubles.stub("FSMltLoadStatus", [this](Ctx* c, RecordedCall&) {
      const std::string file = text(c->a1());
      lines.push_back("FSMltLoadStatus " + std::to_string(c->s32(kA0)) + " " + file);
      c->set_v0(find(c->s32(kA0), file) >= 0 ? 1 : queued.count(file) ? 3 : 0);
    });
    doubles.stub("FSMltLoadEndWaitFile", [this](Ctx* c, RecordedCall&) {
      const std::string file = text(c->a1());
      const int32_t bank = c->s32(kA0);
      lines.push_back("FSMltLoadEndWaitFile " + std::to_string(bank) + " " + file);
      if (find(bank, file) < 0 && queued.count(file)) {
        const Queued q = queued[file];
        queued.erase(file);
        hold(bank >= 0 ? bank : (q.bank >= 0 ? q.bank : 60), file, q.rows, q.kind);
      }
      const int32_t b = find(bank, file);
      c->set_v0(static_cast<uint32_t>(b < 0 ? 0 : b));  // the file server's 0 for a file that is nowhere
    });
    doubles.stub("FSMltSetDrawBank", [this](Ctx* c, RecordedCall&) {
      const std::string file = text(c->a1());
      const int32_t value = c->s32(kA2);
      lines.push_back("FSMltSetDrawBank " + std::to_string(c->s32(kA0)) + " " + file + " " + std::to_string(value));
      const int32_t b = find(c->s32(kA0), file);
      if (b < 0) return;
      const int32_t rows = static_cast<int32_t>(mem_read32(game::bank_info::row(b) + game::bank_info::kRows));
      for (int32_t r = b; r < b + rows && r < 86; ++r) mem_write32(game::bank_info::row(r) + game::bank_info::kDrawn, value);
    });
    doubles.stub("SceneEndBank", [this](Ctx* c, RecordedCall&) {
      lines.push_back("SceneEndBank " + std::to_string(c->s32(kA0)) + " " + std::to_string(c->s32(kA1)));
    });
  }

  // Puts a loaded bank of `rows` rows into BankInfo.
  void hold(int32_t bank, const std::string& file, int32_t rows = 1, int32_t kind = 1) {
    for (int32_t k = 0; k < rows; ++k) {
      const GuestAddr row = game::bank_info::row(static_cast<uint32_t>(bank + k));
      mem_write32(row + game::bank_info::kState, static_cast<uint32_t>(k + 1));
      mem_write32(row + game::bank_info::kRows, static_cast<uint32_t>(rows));
      guest_write_bytes(row + game::bank_info::kName, file.c_str(), file.size() + 1);
      mem_write32(row + game::bank_info::kKind, static_cast<uint32_t>(kind));
    }
  }
  // The first row of the loaded bank named file (bank < 0: any), else -1.
  int32_t find(int32_t bank, const std::string& file) const {
    for (int32_t r = 0; r < 86; ++r) {
      if (bank >= 0 && r != bank) continue;
      const GuestAddr row = game::bank_info::row(static_cast<uint32_t>(r));
      if (static_cast<int32_t>(mem_read32(row + game::bank_info::kState)) == 1 && text(row + game::bank_info::kName) == file) return r;
    }
    return -1;
  }
  static std::string text(GuestAddr at) {
    std::string s;
    for (uint32_t i = 0; i < 64; ++i) {
      const char c = static_cast<char>(mem_read8(at + i));
      if (c == 0) break;
      s += c;
    }
    return s;
  }
  static uint32_t drawn(int32_t bank) { return mem_read32(game::bank_info::row(static_cast<uint32_t>(bank)) + game::bank_info::kDrawn); }

  struct Queued {
    int32_t bank, rows, kind;
  };
  std::map<std::string, Queued> queued;
  std::vector<std::string> lines;
  bool queue_full = false;
  int32_t handles = 0;
};

}  // namespace gm3::test
