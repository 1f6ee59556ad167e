/*
 * The executed-pair count reads 0 for whichever unit is asked.
 */
#include "runtime/graphics/vu.h"

namespace gm3 {
uint64_t vu_pairs_executed(int) { return 0; }
}  // namespace gm3
