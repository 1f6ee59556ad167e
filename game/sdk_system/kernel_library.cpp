// The helpers the kernel library's routines share.
#include "game/sdk_system/kernel_library.h"

#include "runtime/core/memory.h"

namespace gm3::game {

// Keeps the one data record the library shares, finds a function's guest address in the function
// table, and opens and closes guest stack frames.
KernelLibraryData& kernel_library_data() {
  static KernelLibraryData data;
  return data;
}

uint32_t GuestEntry::lookup(GuestFn fn) {
  for (const GuestFunction& f : guest_function_table()) {
    if (f.fn == fn) return static_cast<uint32_t>(f.guest_addr);
  }
  return 0;
}

GuestFrame::GuestFrame(Ctx* ctx, uint32_t bytes, std::initializer_list<int> saved) : ctx_(ctx), bytes_(bytes) {
  sp_ = ctx->sp() - bytes;
  ctx->set_sp(sp_);
  for (int r : saved) {
    if (count_ == 8) break;
    saved_[count_++] = r;
    // count_ is already raised here, so with bytes 48 two registers go to sp_ + 32 and sp_ + 16;
    // close() recomputes the same slots.
    mem_write128(sp_ + bytes - 16u * static_cast<uint32_t>(count_), ctx->gpr[r].ub);
  }
}

void GuestFrame::close() {
  for (int i = 0; i < count_; ++i) mem_read128(sp_ + bytes_ - 16u * static_cast<uint32_t>(i + 1), ctx_->gpr[saved_[i]].ub);
  ctx_->set_sp(sp_ + bytes_);
}

}  // namespace gm3::game
