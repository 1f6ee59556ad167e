// Brent's cycle check for walks whose next step depends only on where they are: a linked list
// of guest records, a DMA tag chain. A walk of such a kind that comes back to a state it has
// been in runs round that loop for ever; the check tells when it has, after the walk has been
// round the loop once (each state of the loop seen a few times at most), with one state kept.
#pragma once

#include <cstdint>

namespace gm3 {

template <typename State>
class LoopCheck {
 public:
  // Called with each state of the walk in turn, the first one too: true when the walk is back
  // at a state it has been in. The state kept is renewed each time the steps since it reach a
  // doubling distance.
  bool again(const State& state) {
    if (have_ && state == kept_) return true;
    if (!have_ || ++since_kept_ == distance_) {
      if (have_) distance_ *= 2;
      kept_ = state;
      have_ = true;
      since_kept_ = 0;
    }
    return false;
  }

 private:
  State kept_{};
  bool have_ = false;
  uint64_t since_kept_ = 0, distance_ = 1;
};

}  // namespace gm3
