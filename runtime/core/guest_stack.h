// Guest stack bytes standing for a native body's locals whose addresses it passes on to other
// game functions (vectors, matrices, cursors, request records): sp is lowered by `bytes`, kept
// 16-byte aligned, for as long as the frame lives, and put back when it goes out of scope.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3 {

class GuestStackFrame {
 public:
  explicit GuestStackFrame(Ctx* ctx, uint32_t bytes = 16)
      : ctx_(ctx), caller_sp_(ctx->sp()), base_((caller_sp_ - bytes) & ~15u) {
    ctx_->set_sp(base_);
  }
  ~GuestStackFrame() { ctx_->set_sp(caller_sp_); }
  GuestStackFrame(const GuestStackFrame&) = delete;
  GuestStackFrame& operator=(const GuestStackFrame&) = delete;

  GuestAddr base() const { return base_; }
  GuestAddr at(uint32_t offset) const { return base_ + offset; }

 private:
  Ctx* ctx_;
  uint32_t caller_sp_;
  GuestAddr base_;
};

}  // namespace gm3
