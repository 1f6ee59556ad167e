// Words of damaged game data that name no code: what a jump table's or a record's word can hold
// once damaged data overwrote it, each of a kind a guest call cannot start at.
#pragma once

#include <cstdint>
#include <ostream>

namespace gm3::test {

struct NoCodeWord {
  const char* name;  // a test name's part
  uint32_t word;
};

inline constexpr NoCodeWord kNoCodeWords[] = {
    {"zero", 0x00000000},
    {"one", 0x00000001},
    {"odd_address", 0x0181000D},         // inside the entry's code, not aligned
    {"inside_data", 0x01934A20},         // the file loader's own state table
    {"one_past_ram", 0x02000000},
    {"memorys_last_word", 0x01FFFFFC},
    {"thread_return_sentinel", 0xFFFFFFF0},  // ends a thread only as the code's own return
};

inline void PrintTo(const NoCodeWord& w, std::ostream* os) { *os << w.name; }

}  // namespace gm3::test
