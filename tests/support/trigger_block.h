// Builds a bank's trigger block in guest memory: the data table entry, the TriggerData
// head and the other, detector and actor sections, every field unaligned, each section at
// the (odd) address the caller chooses. The areas, condition lists and command lists are
// raw bytes the caller assembles.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/ctx.h"

namespace gm3::test {

struct TriggerDetectorSpec {
  uint8_t act_mode = 0;
  std::vector<uint8_t> area;        // follows the mode byte
  uint8_t num_conds = 0;
  std::vector<uint8_t> conds;       // follows the count byte
  std::vector<uint16_t> actors;
  std::vector<uint16_t> children;
};

struct TriggerActorSpec {
  uint8_t num_activate = 0;
  std::vector<uint8_t> activate;    // command byte-code after the count byte
  uint8_t num_deactivate = 0;
  std::vector<uint8_t> deactivate;
};

struct TriggerBlockSpec {
  uint32_t other_word = 0x5A5A5A5A;  // the other section's first word
  uint16_t num_event_flags = 0;
  uint16_t num_variables = 0;
  uint16_t num_delay_enable = 0;
  std::vector<uint16_t> roots;
  std::vector<TriggerDetectorSpec> detectors;
  std::vector<TriggerActorSpec> actors;
};

// Where each piece landed. Offsets are section offsets.
struct TriggerBlockLayout {
  GuestAddr table = 0, head = 0, other = 0, detector = 0, actor = 0;
  struct Detector {
    uint32_t mode = 0, cond = 0, actor = 0, child = 0;
  };
  struct Actor {
    uint32_t activate = 0, deactivate = 0;
  };
  std::vector<Detector> detectors;
  std::vector<Actor> actors;
};

// Addresses for the pieces; the defaults are odd on purpose.
struct TriggerBlockPlace {
  GuestAddr table = 0x00200000;     // bank data table (only word +76 is written)
  GuestAddr head = 0x00200101;
  GuestAddr other = 0x00200203;
  GuestAddr detector = 0x00200405;
  GuestAddr actor = 0x00200A07;
};

// Writes the block and points All_table_TBL[bank] at its data table.
TriggerBlockLayout write_trigger_block(uint32_t bank, const TriggerBlockSpec& spec, const TriggerBlockPlace& at = {});

}  // namespace gm3::test
