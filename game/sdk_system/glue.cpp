// The standard library's system glue: a console on descriptors 0 to 2, a heap below the
// kernel's end of heap, and no file system.
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

constexpr uint32_t kFail = static_cast<uint32_t>(-1);
constexpr uint32_t kEio = 5, kEnomem = 12;

// The console step of write and read: the tty set up once, then `transfer` with buffer and
// length; -1 when the set-up fails.
void console_transfer(Ctx* ctx, GuestFn transfer) {
  GuestFrame frame(ctx, 32, {kRa});
  const uint32_t buffer = ctx->a1(), length = ctx->a2();
  if (ttyinit.get() == 0) {
    call_game(ctx, game::sceTtyInit);
    if (ctx->v0() == 0) {
      ctx->set_v0(kFail);
      frame.close();
      return;
    }
    ttyinit = 1;
  }
  ctx->set_a0(buffer);
  ctx->set_a1(length);
  call_game(ctx, transfer);
  frame.close();
}

void fail_with_errno(Ctx* ctx, uint32_t error) {
  set_errno(error);
  ctx->set_v0(kFail);
}

}  // namespace

// a0 = fd, a1 = buffer, a2 = length.
void write(Ctx* ctx) {
  const uint32_t fd = ctx->a0();
  if (fd == 1 || fd == 2) console_transfer(ctx, game::sceTtyWrite);
  else ctx->set_v0(kFail);
}

void read(Ctx* ctx) {
  if (ctx->a0() == 0) console_transfer(ctx, game::sceTtyRead);
  else ctx->set_v0(kFail);
}

void open(Ctx* ctx) { fail_with_errno(ctx, kEio); }
void stat(Ctx* ctx) { fail_with_errno(ctx, kEio); }
void unlink(Ctx* ctx) { fail_with_errno(ctx, kEio); }

// close, ioctl and lseek: -1, errno untouched.
namespace {
void refuse(Ctx* ctx) { ctx->set_v0(kFail); }
}  // namespace
void close(Ctx* ctx) { refuse(ctx); }
void ioctl(Ctx* ctx) { refuse(ctx); }
void lseek(Ctx* ctx) { refuse(ctx); }

namespace {
constexpr uint32_t kStatMode = 4, kStatBlockSize = 72;
constexpr uint32_t kCharacterDevice = 0x2000;
}  // namespace

// a0 = fd (not read), a1 = status record: every descriptor is a character device.
void fstat(Ctx* ctx) {
  const GuestAddr st = ctx->a1();
  mem_write32(st + kStatMode, kCharacterDevice);
  mem_write64(st + kStatBlockSize, 0);
  ctx->set_v0(0);
}

// a0 = process id, a1 = signal: process 1 ends with the signal number as its status.
void kill(Ctx* ctx) {
  if (ctx->a0() == 1) {
    ctx->set_a0(ctx->a1());
    call_game(ctx, game::Exit);
    return;
  }
  ctx->set_v0(0);
}

// a0 = increment (signed): the old break, or -1 with errno 12 when the new break would pass
// the kernel's end of heap. Read and update run with the caller's EIE cleared.
void sbrk(Ctx* ctx) {
  GuestFrame frame(ctx, 64, {kRa, kS0, kS1, kS2});
  const uint32_t increment = ctx->a0();
  uint32_t status = cop0_read(ctx, kCop0Status);
  ctx->set_r64(kS1, status & kStatusEIE);
  if (ctx->r64(kS1) != 0) {
    // The write takes at once here, so the read-back passes once; a pass again is a poll.
    do {
      cop0_write(ctx, kCop0Status, status & ~kStatusEIE);
      status = cop0_read(ctx, kCop0Status);
    } while ((status & kStatusEIE) &&
             iop_wait_goes_on(kIopPollUnits, "sbrk", "with the interrupt enable still set; the wait ends"));
  }
  const uint32_t old_break = heap_ptr;
  ctx->set_r32(kS0, old_break + increment);
  kernel_call(ctx, 62, SDK_SYSCALL_PC(EndOfHeap));
  const uint32_t end_of_heap = ctx->v0();
  const uint32_t new_break = ctx->r32(kS0);
  uint32_t result;
  if (end_of_heap < new_break) {
    set_errno(kEnomem);
    result = kFail;
  } else {
    result = old_break;
    heap_ptr = new_break;
  }
  if (ctx->r64(kS1) != 0) cop0_write(ctx, kCop0Status, cop0_read(ctx, kCop0Status) | kStatusEIE);
  frame.close();
  ctx->set_v0(result);
}

}  // namespace gm3::game
