// The kernel library's own console output (kprintf and its formatter, the float printer, the
// DECI2 line sink and the serial sink, the tty protocol handler and its byte queue) and the
// thread requests that interrupt handlers queue for topThread.
#include <algorithm>

#include "game/sdk_system/kernel_library.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

// A character put: the call of the sink through its pointer and the sink's own queue write, at
// the units of a guest call a step of the walks that call one (a format and its texts run to
// their 0 byte, to memory's end at most).
constexpr uint64_t kPutCharUnits = 100;

// The character sink _printf writes through (a guest function pointer; one that names no code
// takes nothing). Each character takes its cost from the frame's work share; once the share
// cannot give it, nothing more is put and the format ends where it stands.
bool put_char(Ctx* ctx, uint32_t c) {
  if (!work_take(kPutCharUnits, "_printf")) return false;
  ctx->set_a0(c & 0xFF);
  call_guest_from_data(ctx, _putchar.get(), "_printf");
  return true;
}

void print_text(Ctx* ctx, const char* text) {
  for (; *text; ++text) put_char(ctx, static_cast<uint8_t>(*text));
}

void kprintf_words(Ctx* ctx, GuestAddr format, uint32_t a1 = 0, uint32_t a2 = 0) {
  kprintf_library_text(ctx, format, a1, a2);
}

constexpr uint32_t kNumberBuffer = 32;  // digits built backwards, NUL in the last byte
constexpr uint32_t kMaxWidth = 31;

// Prints value in `base` from the number buffer at buf; a given width shows the buffer's
// pre-filled zeros in front of the digits.
void print_number(Ctx* ctx, GuestAddr buf, uint64_t value, uint32_t base, bool have_width, uint32_t width) {
  uint32_t pos = kNumberBuffer - 1;
  mem_write8(buf + pos, 0);
  do {
    const uint32_t digit = static_cast<uint32_t>(value % base);
    mem_write8(buf + --pos, static_cast<uint8_t>(digit < 10 ? '0' + digit : 'a' + digit - 10));
    value /= base;
  } while (value != 0 && pos > 0);
  uint32_t start = pos;
  if (have_width && kNumberBuffer - 1 - width < start) start = kNumberBuffer - 1 - width;
  for (uint32_t i = start; i < kNumberBuffer - 1; ++i) put_char(ctx, mem_read8(buf + i));
}

enum class Length { kDefault, kShort, kLong };

}  // namespace

// a0 = format, a1-a3 and t0-t3 = arguments: they go into the frame's argument area one after
// the other in 8-byte slots, and _printf reads them from there.
void kprintf(Ctx* ctx) {
  GuestFrame frame(ctx, 144, {kRa});
  const uint32_t area = frame.sp() + 16;
  const int regs[7] = {kA1, kA2, kA3, kT0, kT1, kT2, kT3};
  for (int i = 0; i < 7; ++i) mem_write64(area + 8u * static_cast<uint32_t>(i), ctx->r64(regs[i]));
  ctx->set_a1(area);
  call_game(ctx, game::_printf);
  frame.close();
}

// a0 = format, a1 = the arguments in 8-byte slots. Interrupts stay disabled for the whole call.
void _printf(Ctx* ctx) {
  GuestFrame frame(ctx, 64, {kRa});
  const GuestAddr buf = frame.sp();
  GuestAddr format = ctx->a0();
  GuestAddr arg = ctx->a1();
  call_game(ctx, game::DIntr);
  const bool reenable = ctx->v0() == 1;
  auto next_slot = [&]() {
    const uint64_t v = mem_read64(arg);
    arg += 8;
    return v;
  };
  for (;;) {
    if (work_share_spent()) break;
    uint8_t c = mem_read8(format++);
    if (c == 0) break;
    if (c != '%') {
      put_char(ctx, c);
      continue;
    }
    bool have_width = false;
    uint32_t width = 0;
    Length length = Length::kDefault;
    bool converting = true;
    while (converting) {
      c = mem_read8(format);
      // The terminator ends the format also inside a conversion, never skipped over.
      if (c == 0) break;
      ++format;
      converting = false;
      switch (c) {
        case '0': {
          // One or two digits of field width, zero-filled.
          width = 0;
          for (int k = 0; k < 2; ++k) {
            const uint8_t d = mem_read8(format);
            if (d < '0' || d > '9') break;
            width = width * 10 + (d - '0');
            ++format;
          }
          width = std::min(width, kMaxWidth);
          have_width = true;
          for (uint32_t i = 0; i < kNumberBuffer - 1; ++i) mem_write8(buf + i, '0');
          converting = true;
          break;
        }
        case 'h': length = Length::kShort; converting = true; break;
        case 'l': length = Length::kLong; converting = true; break;
        case 'd': {
          const uint64_t slot = next_slot();
          const int64_t v = length == Length::kLong    ? static_cast<int64_t>(slot)
                            : length == Length::kShort ? static_cast<int16_t>(slot)
                                                       : static_cast<int32_t>(slot);
          uint64_t magnitude = static_cast<uint64_t>(v);
          if (v < 0) {
            put_char(ctx, '-');
            magnitude = 0 - magnitude;
          }
          print_number(ctx, buf, magnitude, 10, have_width, width);
          break;
        }
        case 'u':
        case 'o':
        case 'x': {
          const uint64_t slot = next_slot();
          const uint64_t v = length == Length::kLong    ? slot
                             : length == Length::kShort ? static_cast<uint16_t>(slot)
                                                        : static_cast<uint32_t>(slot);
          print_number(ctx, buf, v, c == 'u' ? 10 : c == 'o' ? 8 : 16, have_width, width);
          break;
        }
        case 'c': put_char(ctx, static_cast<uint8_t>(next_slot())); break;
        case 's': {
          GuestAddr s = static_cast<uint32_t>(next_slot());
          if (mem_read8(s) == 0) {
            print_text(ctx, "(null)");
            break;
          }
          for (uint8_t b = mem_read8(s); b != 0 && put_char(ctx, b); b = mem_read8(++s)) {
          }
          break;
        }
        case 'f': {
          const float f = bits_float(static_cast<uint32_t>(next_slot()));
          if (f == 0.0f) {
            put_char(ctx, '0');
            break;
          }
          double d = f;
          uint64_t bits;
          std::memcpy(&bits, &d, 8);
          ctx->set_r64(kA0, bits);
          call_game(ctx, game::printfloat);
          break;
        }
        default: break;  // consumed without output (so are characters outside '0' to 'x')
      }
    }
    if (c == 0) break;
  }
  if (reenable) call_game(ctx, game::EIntr);
  frame.close();
}

namespace {
constexpr uint64_t kDoubleZero = 0, kDoubleOne = 0x3FF0000000000000ull, kDoubleTen = 0x4024000000000000ull;
// No finite value needs more steps of ten than this to reach its mantissa; infinity and zero
// would never get there.
constexpr int kMaxScaleSteps = 400;
}  // namespace

// a0 = the value as a double. Prints a mantissa and a decimal exponent, all arithmetic by the
// soft-double routines.
void printfloat(Ctx* ctx) {
  if (!printfloat_constants_placed()) return;
  GuestFrame frame(ctx, 48, {kRa});
  const KernelLibraryData& data = kernel_library_data();
  auto dp = [ctx](GuestFn fn, uint64_t a, uint64_t b) {
    ctx->set_r64(kA0, a);
    ctx->set_r64(kA1, b);
    call_game(ctx, fn);
    return ctx->r64(kV0);
  };
  auto compare = [&](uint64_t a, uint64_t b) { return static_cast<int32_t>(dp(game::dpcmp, a, b)); };
  uint64_t x = ctx->r64(kA0);
  if (compare(x, kDoubleZero) < 0) {
    put_char(ctx, '-');
    x = dp(game::dpsub, kDoubleZero, x);
  }
  const uint64_t lower_bound = mem_read64(data.printfloat_lower_bound);
  int32_t exponent = 0;
  // bound: a fixed table's size (the kMaxScaleSteps steps of a double's scale)
  for (int i = 0; i < kMaxScaleSteps && compare(x, lower_bound) < 0; ++i) {
    x = dp(game::dpmul, x, kDoubleTen);
    --exponent;
  }
  // bound: a fixed table's size (the kMaxScaleSteps steps of a double's scale)
  for (int i = 0; i < kMaxScaleSteps && compare(x, kDoubleOne) >= 0; ++i) {
    x = dp(game::dpdiv, x, kDoubleTen);
    ++exponent;
  }
  x = dp(game::dpmul, x, mem_read64(data.printfloat_scale));
  ctx->set_r64(kA0, x);
  call_game(ctx, game::__fixunsdfdi);
  const uint32_t whole = ctx->v0();
  ctx->set_r64(kA0, x);
  call_game(ctx, game::ftoi);
  const uint32_t rounded = ctx->v0();
  kprintf_words(ctx, data.printfloat_mantissa_format, whole, rounded);
  if (exponent < 0) kprintf_words(ctx, data.printfloat_negative_exponent_format, static_cast<uint32_t>(-exponent));
  else kprintf_words(ctx, data.printfloat_exponent_format, static_cast<uint32_t>(exponent));
  frame.close();
}

// a0 = a double's bit pattern, sign ignored: 0 below 0.5, 9999 from 2^65 up, otherwise the
// integer part, plus one when the fraction is at least 0.75.
void ftoi(Ctx* ctx) {
  const uint64_t bits = ctx->r64(kA0);
  const int32_t biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
  if (biased < 1022) {
    ctx->set_v0(0);
    return;
  }
  if (biased >= 1088) {
    ctx->set_v0(9999);
    return;
  }
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  // The value times four: the integer part and two bits below it.
  const int32_t shift = biased - 1073;
  const uint64_t quarters = shift >= 0 ? mantissa << shift : mantissa >> -shift;
  uint64_t result = quarters >> 2;
  if ((quarters & 3) == 3) ++result;
  ctx->set_v0(static_cast<uint32_t>(result));
}

// a0 = character: collected into a line, sent by kputs at a newline or when full.
void deci2Putchar(Ctx* ctx) {
  const uint8_t c = static_cast<uint8_t>(ctx->a0());
  uint32_t count = deci2_line_count;
  // Compared without sign: no count, however it came, stores outside the line.
  if (count >= 126) {
    mem_write8(kDeci2LineBuffer + kDeci2LineBytes - 1, 0);
    ctx->set_a0(kDeci2LineBuffer);
    call_game(ctx, game::kputs);
    count = 0;
    deci2_line_count = 0;
  }
  if (c == '\n') {
    mem_write8(kDeci2LineBuffer + count, '\n');
    mem_write8(kDeci2LineBuffer + count + 1, 0);
    deci2_line_count = 0;
    ctx->set_a0(kDeci2LineBuffer);
    call_game(ctx, game::kputs);
    return;
  }
  mem_write8(kDeci2LineBuffer + count, c);
  deci2_line_count = count + 1;
}

// a0 = string: handed to the DECI2 tty channel (kernel call 124, a no-op here).
void kputs(Ctx* ctx) {
  GuestFrame frame(ctx, 32, {kRa});
  mem_write32(frame.sp(), ctx->a0());
  ctx->set_a0(16);
  ctx->set_a1(frame.sp());
  call_game(ctx, game::Deci2Call);
  frame.close();
}

void serialPutchar(Ctx* ctx) {
  const uint32_t c = ctx->a0() & 0xFF;
  if (c == '\n') {
    ctx->set_a0('\r');
    call_game(ctx, game::kputchar);
  }
  ctx->set_a0(c);
  call_game(ctx, game::kputchar);
}

namespace {
constexpr GuestAddr kSioStatus = 0x1000F130, kSioTransmit = 0x1000F180;
constexpr uint32_t kSioTransmitBusy = 0x8000;
// The transmitter's busy wait gives up after this many polls and sends anyway.
constexpr int kSioPollLimit = 100000;
}  // namespace

// a0 = character: waits while the SIO transmitter is busy, then sends the byte. The status is a
// register the guest may write (its busy bit then stays set), so each poll of the wait takes a
// poll's units (kIopPollUnits) from the frame's work share, and a share that cannot give one
// ends the wait as the poll limit does: the byte is sent anyway.
void kputchar(Ctx* ctx) {
  const uint8_t c = static_cast<uint8_t>(ctx->a0());
  // bound: a fixed table's size (the transmitter's kSioPollLimit polls)
  for (int polls = 0; polls < kSioPollLimit && (mem_read32(kSioStatus) & kSioTransmitBusy); ++polls) {
    if (!work_take(kIopPollUnits, "kputchar")) break;
    spin_point(ctx, SDK_ENTRY(kputchar));
  }
  mem_write8(kSioTransmit, c);
}

// ---- The tty byte queue ------------------------------------------------------------------

// a0 = capacity: the tty queue empty, both addresses at its first data byte.
void QueueInit(Ctx* ctx) {
  using namespace byte_queue;
  mem_write32(kTtyQueue + kCapacity, ctx->a0());
  mem_write32(kTtyQueue + kCount, 0);
  mem_write32(kTtyQueue + kReadAddr, kTtyQueue + kData);
  mem_write32(kTtyQueue + kWriteAddr, kTtyQueue + kData);
}

namespace {
// One byte accounted at the read or the write address, wrapping at data start + capacity.
void queue_advance(GuestAddr queue, uint32_t addr_field, int32_t count_change) {
  using namespace byte_queue;
  mem_write32(queue + kCount, mem_read32(queue + kCount) + static_cast<uint32_t>(count_change));
  uint32_t addr = mem_read32(queue + addr_field) + 1;
  if (addr >= queue + kData + mem_read32(queue + kCapacity)) addr = queue + kData;
  mem_write32(queue + addr_field, addr);
}
}  // namespace

void QueuePeekWriteDone(Ctx* ctx) { queue_advance(ctx->a0(), byte_queue::kWriteAddr, 1); }
void QueuePeekReadDone(Ctx* ctx) { queue_advance(ctx->a0(), byte_queue::kReadAddr, -1); }

// a0 = protocol event, a1 = parameter, a2 = the tty channel's state record.
void sceTtyHandler(Ctx* ctx) {
  using namespace tty_state;
  GuestFrame frame(ctx, 48, {kRa});
  const uint32_t event = ctx->a0(), param = ctx->a1();
  const GuestAddr st = ctx->a2();
  const KernelLibraryData& data = kernel_library_data();
  const uint32_t socket = mem_read32(st + kSocket);
  const GuestAddr packet = mem_read32(st + kPacket);
  switch (event) {
    case 3: {  // ready to send
      const uint32_t left = mem_read32(st + kSendLeft);
      const GuestAddr ptr = mem_read32(st + kSendPtr);
      ctx->set_a0(socket);
      ctx->set_a1(ptr);
      ctx->set_a2(left & 0xFFFF);
      call_game(ctx, game::sceDeci2ExSend);
      const int32_t sent = ctx->v0_s32();
      if (sent < 0) {
        kprintf_words(ctx, data.tty_send_failed, static_cast<uint32_t>(sent));
        mem_write32(st + kSendBusy, 0);
      } else {
        mem_write32(st + kSendPtr, ptr + static_cast<uint32_t>(sent));
        mem_write32(st + kSendLeft, left - static_cast<uint32_t>(sent));
      }
      break;
    }
    case 1:
    case 2: {
      const uint32_t received = mem_read32(st + kReceived);
      if (param != 0) {  // bytes arriving
        if (static_cast<uint64_t>(received) + param >= kPacketBytes + 1)
          kprintf_words(ctx, data.tty_packet_overflow, received, param);
        // Only what fits goes into the packet buffer.
        const uint32_t room = received < kPacketBytes ? kPacketBytes - received : 0;
        const uint32_t wanted = std::min(param, room);
        if (wanted == 0) break;
        ctx->set_a0(socket);
        ctx->set_a1(packet + received);
        ctx->set_a2(wanted);
        call_game(ctx, game::sceDeci2ExRecv);
        const int32_t got = ctx->v0_s32();
        if (got < 0) {
          kprintf_words(ctx, data.tty_receive_failed, static_cast<uint32_t>(got));
          break;
        }
        mem_write32(st + kReceived, received + std::min(static_cast<uint32_t>(got), wanted));
        break;
      }
      // Packet complete: its payload into the tty queue, as far as the queue has room.
      const GuestAddr queue = mem_read32(st + kQueue);
      const uint32_t length = std::min<uint32_t>(mem_read16(packet), kPacketBytes);
      // bound: a fixed table's size (the packet buffer's kPacketBytes bytes)
      for (uint32_t i = kPayloadStart; i < length; ++i) {
        if (mem_read32(queue + byte_queue::kCount) >= mem_read32(queue + byte_queue::kCapacity)) break;
        mem_write8(mem_read32(queue + byte_queue::kWriteAddr), mem_read8(packet + i));
        ctx->set_a0(queue);
        call_game(ctx, game::QueuePeekWriteDone);
      }
      mem_write32(st + kReceived, 0);
      break;
    }
    case 4:  // send finished
      if (mem_read32(st + kSendLeft) != 0) kprintf_words(ctx, data.tty_send_unfinished, mem_read32(st + kSendLeft));
      mem_write32(st + kSendBusy, 0);
      break;
    default: break;
  }
  frame.close();
}

// ---- Thread requests from interrupt context ----------------------------------------------

namespace {

// Queues one request for topThread and counts it on the request semaphore.
void queue_request(Ctx* ctx, uint8_t command, uint8_t argument) {
  using namespace request_ring;
  const uint32_t slot = mem_read32(kRequestRing + kWriteIndex) & (kSlotCount - 1);
  mem_write32(kRequestRing + kWriteIndex, slot + 1);
  mem_write8(kRequestRing + kSlots + 2 * slot, command);
  mem_write8(kRequestRing + kSlots + 2 * slot + 1, argument);
  ctx->set_a0(request_sema);
  call_game(ctx, game::iSignalSema);
}

// iWakeupThread and iSuspendThread: another thread directly, the interrupted one by request.
// The -47 call's own place in the routine is not known: the routine's entry stands in for it.
void thread_request(Ctx* ctx, uint8_t command, GuestFn direct, uint32_t self_entry) {
  GuestFrame frame(ctx, 32, {kRa});
  const uint32_t target = ctx->a0();
  kernel_call(ctx, -47, self_entry);
  const uint32_t running = ctx->v0();
  if (target != running) {
    ctx->set_a0(target);
    call_game(ctx, direct);
  } else if (running >= 256 || topId == 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
  } else {
    queue_request(ctx, command, static_cast<uint8_t>(target));
    ctx->set_v0(target);
  }
  frame.close();
}

}  // namespace

void iWakeupThread(Ctx* ctx) { thread_request(ctx, kRequestWakeup, game::_iWakeupThread, SDK_ENTRY(iWakeupThread)); }
void iSuspendThread(Ctx* ctx) {
  thread_request(ctx, kRequestSuspend, game::_iSuspendThread, SDK_ENTRY(iSuspendThread));
}

// a0 = priority: always by request.
void iRotateThreadReadyQueue(Ctx* ctx) {
  GuestFrame frame(ctx, 32, {kRa});
  const uint32_t priority = ctx->a0();
  if (priority >= 128 || topId == 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
  } else {
    queue_request(ctx, kRequestRotate, static_cast<uint8_t>(priority));
    ctx->set_v0(priority);
  }
  frame.close();
}

// a0 = the address of the request read index (the ring's slots follow the write index).
// Serves the requests forever.
void topThread(Ctx* ctx) {
  using namespace request_ring;
  const GuestAddr ring = ctx->a0();
  for (;;) {
    ctx->set_a0(request_sema);
    call_game(ctx, game::WaitSema);
    const uint32_t slot = mem_read32(ring + kReadIndex) & (kSlotCount - 1);
    mem_write32(ring + kReadIndex, slot + 1);
    const uint8_t command = mem_read8(ring + kSlots + 2 * slot);
    const uint8_t argument = mem_read8(ring + kSlots + 2 * slot + 1);
    ctx->set_a0(argument);
    switch (command) {
      case kRequestRotate: call_game(ctx, game::RotateThreadReadyQueue); break;
      case kRequestSuspend: call_game(ctx, game::SuspendThread); break;
      case kRequestWakeup: call_game(ctx, game::WakeupThread); break;
      default: kprintf_words(ctx, kernel_library_data().top_thread_unknown_request, command); break;
    }
  }
}

}  // namespace gm3::game
