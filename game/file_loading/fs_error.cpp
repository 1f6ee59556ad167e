// The file server's one error report: the message formatted on the stack, printed under its
// title. The source file and line are accepted and not printed.
#include <string>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/libc/libc.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

void fs_error(Ctx* ctx) {
  const GuestAddr title = ctx->a2();
  const GuestAddr format = ctx->a3();
  // The four values as the variadic call leaves them: 8-byte slots, then the message buffer.
  constexpr uint32_t kSlots = 4 * 8;
  StackLocals frame(ctx, kSlots + kFsErrorBufferBytes);
  const GuestAddr slots = frame.at(0);
  const GuestAddr buffer = frame.at(kSlots);
  const int value_regs[4] = {kT0, kT1, kT2, kT3};
  for (uint32_t k = 0; k < 4; ++k) mem_write64(slots + 8 * k, ctx->r64(value_regs[k]));

  // A message that would not fit the buffer is cut to its first 511 characters.
  libc::GuestArgs measure(slots);
  const std::string text = libc::format_guest("fs_error", format, measure);
  if (text.size() < kFsErrorBufferBytes) {
    invoke(ctx, vsprintf, {buffer, format, slots});
  } else {
    log_printf("fs_error: a message of %zu characters cut to %u", text.size(), kFsErrorBufferBytes - 1);
    guest_write_bytes(buffer, text.data(), kFsErrorBufferBytes - 1);
    mem_write8(buffer + kFsErrorBufferBytes - 1, 0);
  }
  invoke(ctx, printf, {kFsErrorLineFormat, title, buffer});
}

}  // namespace gm3::game
