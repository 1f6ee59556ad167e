// The console SDK's kernel library as the game links it: its records, its globals, and the
// helpers its routines share with the other SDK libraries (kernel calls made as a wrapper
// makes them, guest stack frames, the entry addresses of game functions).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "game/functions.h"
#include "runtime/core/ctx.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/kernel.h"

namespace gm3::game {

// ---- Kernel records ---------------------------------------------------------------------

// ThreadParam: CreateThread reads it, ReferThreadStatus fills it (48 bytes).
namespace thread_param {
constexpr uint32_t kStatus = 0;           // i32, status query only
constexpr uint32_t kEntry = 4;            // guest address of the thread function
constexpr uint32_t kStack = 8;            // lowest byte of the stack
constexpr uint32_t kStackSize = 12;       // i32
constexpr uint32_t kGp = 16;
constexpr uint32_t kInitPriority = 20;    // i32, smaller = more urgent
constexpr uint32_t kCurrentPriority = 24; // i32, status query only
constexpr uint32_t kAttr = 28;
constexpr uint32_t kOption = 32;
constexpr uint32_t kWaitType = 36;        // 0 none, 1 sleeping, 2 semaphore; status query only
constexpr uint32_t kWaitId = 40;          // status query only
constexpr uint32_t kWakeupCount = 44;     // status query only
constexpr uint32_t kSize = 48;
}  // namespace thread_param

// Thread status values.
constexpr int32_t kThreadRunning = 1, kThreadReady = 2, kThreadWaiting = 4, kThreadSuspended = 8,
                  kThreadDormant = 16;

// SemaParam: CreateSema reads it, ReferSemaStatus fills it (24 bytes).
namespace sema_param {
constexpr uint32_t kCount = 0;        // status query only
constexpr uint32_t kMaxCount = 4;
constexpr uint32_t kInitCount = 8;
constexpr uint32_t kWaitThreads = 12; // status query only
constexpr uint32_t kAttr = 16;
constexpr uint32_t kOption = 20;
constexpr uint32_t kSize = 24;
}  // namespace sema_param

// ---- COP0 ---------------------------------------------------------------------------------

constexpr int kCop0Wired = 6;
constexpr int kCop0BadVAddr = 8;
constexpr int kCop0Status = 12;
constexpr int kCop0Cause = 13;
constexpr int kCop0Epc = 14;
constexpr int kCop0BadPAddr = 23;
constexpr int kCop0TagLo = 28;
constexpr uint32_t kStatusIE = 0x1;      // interrupt enable
constexpr uint32_t kStatusEIE = 0x10000; // master interrupt enable

// ---- Globals of the library ---------------------------------------------------------------

// Console and standard library glue.
inline constexpr GuestGlobal<uint32_t> ttyinit{0x01906CD0};   // 1 once the console is set up
inline constexpr GuestGlobal<uint32_t> heap_ptr{0x01906CD4};  // sbrk's program break
inline constexpr GuestGlobal<uint32_t> _impure_ptr{0x0190A180};  // errno is its record's first word

// Console output.
inline constexpr GuestGlobal<uint32_t> topId{0x01906CD8};     // topThread's id, 0 while none
inline constexpr GuestGlobal<uint32_t> deci2_line_count{0x01906CE0};  // the symbol `count`
inline constexpr GuestGlobal<uint32_t> _putchar{0x01906CE4};  // _printf's character sink
constexpr GuestAddr kDeci2LineBuffer = 0x01945940;
constexpr uint32_t kDeci2LineBytes = 128;

// The request ring of the interrupt-context thread calls, served by topThread.
inline constexpr GuestGlobal<uint32_t> request_sema{0x01945140};
constexpr GuestAddr kRequestRing = 0x01945148;  // read index, write index, then the slots
namespace request_ring {
constexpr uint32_t kReadIndex = 0;
constexpr uint32_t kWriteIndex = 4;
constexpr uint32_t kSlots = 8;  // 2 bytes each: command, argument
constexpr uint32_t kSlotCount = 512;
}  // namespace request_ring
constexpr uint8_t kRequestWakeup = 0, kRequestRotate = 1, kRequestSuspend = 2;

// The tty byte queue: capacity, bytes held, read address, write address, then the data.
constexpr GuestAddr kTtyQueue = 0x01945580;
namespace byte_queue {
constexpr uint32_t kCapacity = 0;
constexpr uint32_t kCount = 4;
constexpr uint32_t kReadAddr = 8;
constexpr uint32_t kWriteAddr = 12;
constexpr uint32_t kData = 16;
}  // namespace byte_queue

// The tty channel's state record as sceTtyHandler receives it.
namespace tty_state {
constexpr uint32_t kSocket = 0;
constexpr uint32_t kSendLeft = 4;
constexpr uint32_t kReceived = 8;
constexpr uint32_t kSendBusy = 12;
constexpr uint32_t kSendPtr = 16;
constexpr uint32_t kPacket = 20;
constexpr uint32_t kQueue = 24;
constexpr uint32_t kPacketBytes = 320;
constexpr uint32_t kPayloadStart = 12;
}  // namespace tty_state

// Start-up, TLB and exec.
inline constexpr GuestGlobal<uint32_t> _kTLBRefillHandler{0x019070D8};
inline constexpr GuestArray<uint32_t> _kDebugHandler{0x019070E0, 16};
inline constexpr GuestGlobal<uint32_t> _kExecArg{0x01907120};
constexpr GuestAddr kSysEntry = 0x01907128;
constexpr GuestAddr kKernelTLB = 0x01907168, kDefaultTLB = 0x01907238, kExtendTLB = 0x01907358;
constexpr GuestAddr kTLBInfo = 0x019073D8;
namespace tlb_info {
constexpr uint32_t kKernelCount = 0;
constexpr uint32_t kDefaultCount = 4;
constexpr uint32_t kExtendCount = 8;
constexpr uint32_t kNextFree = 12;
constexpr uint32_t kKernelTable = 16;
constexpr uint32_t kDefaultTable = 20;
constexpr uint32_t kExtendTable = 24;
}  // namespace tlb_info
namespace tlb_entry {
constexpr uint32_t kPageMask = 0, kEntryHi = 4, kEntryLo0 = 8, kEntryLo1 = 12, kSize = 16;
}  // namespace tlb_entry
constexpr uint32_t kTlbEntries = 48;
constexpr uint32_t kTlbFirstUserEntry = 13;
inline constexpr GuestGlobal<uint32_t> _SyscallEntry{0x019073F8};
constexpr GuestAddr kExecArgName = 0x01931BA0;   // the name ExecPS2 and ExecOSD pass
constexpr GuestAddr kSetupArgs = 0x01907BD8;     // the two words SetArg hands to setup
namespace exec_arg {
constexpr uint32_t kSlots = 0;      // slot 0 the name, slots 1-15 the arguments
constexpr uint32_t kStrings = 64;
constexpr int32_t kMaxArgs = 15;
}  // namespace exec_arg

// The exception save area of the kernel-mode routines.
constexpr GuestAddr kSaveArea = 0x0194A100;    // register n at 16 x n
constexpr GuestAddr kSaveHiLo = 0x0194A300;    // HI, LO, HI1, LO1, SA, 8 bytes each
constexpr GuestAddr kSaveEpc = 0x0194A328;

// The executable's texts and constants this library prints and computes with. Their places are
// read from the library's code at start-up where it shows them plainly; while a text is 0 it is
// not printed, while a constant is 0 the value that needs it is not printed.
struct KernelLibraryData {
  GuestAddr printfloat_lower_bound = 0;   // double: the mantissa is raised to at least this
  GuestAddr printfloat_scale = 0;         // double: the mantissa's factor before conversion
  GuestAddr printfloat_mantissa_format = 0;
  GuestAddr printfloat_exponent_format = 0;           // exponent 0 or more
  GuestAddr printfloat_negative_exponent_format = 0;  // exponent below 0
  GuestAddr tlb_sizes_format = 0;
  GuestAddr tlb_overflow_format = 0;
  GuestAddr top_thread_unknown_request = 0;
  GuestAddr tty_send_failed = 0;
  GuestAddr tty_packet_overflow = 0;
  GuestAddr tty_receive_failed = 0;
  GuestAddr tty_send_unfinished = 0;
};
KernelLibraryData& kernel_library_data();
// kprintf with one of those texts and up to three word arguments; a text whose place is not
// known (0) is not printed (said once) rather than read from guest address 0.
void kprintf_library_text(Ctx* ctx, GuestAddr format, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0);
// Whether printfloat's two constants are placed; when not, says once that values are not
// printed (rather than reading guest address 0 in their place).
bool printfloat_constants_placed();
// Forgets that the unplaced texts and constants were said (the next use says it again).
void kernel_library_unplaced_said_reset();
// Reads from the library's code the texts it passes to kprintf where that is plain: topThread's
// unknown-request message and InitTLB32MB's sizes and overflow messages. True when all read.
bool derive_kernel_library_texts();
// sceTtyHandler's four diagnostics, by the protocol event whose code prints each. True when read.
bool derive_tty_handler_texts();
// printfloat's lower bound and scale (the doubles its soft-double calls are passed) and its
// mantissa and exponent formats. True when all five are read.
bool derive_printfloat_data();

// ---- Waits on the IOP and the hardware ---------------------------------------------------

// Units of one poll of a wait on the IOP or on a register (a library call or word read and a
// spin point) and of one retry of a call the IOP refused that prints nothing: those of a poll
// of a DMA channel's wait, 22 ns measured (bench/hardware_work_bench.cpp, kGaPollUnits).
inline constexpr uint64_t kIopPollUnits = 25;
// Units of one retry of a bind or a module load, which may print its failure through the
// game's printf: those of a retry of the movie stream's start (a round and a printed line, 71 ns
// a printed line measured, bench/heap_walks_bench.cpp BM_DebugDisplay; kMovieRetryUnits).
inline constexpr uint64_t kIopRetryUnits = 120;
// One poll or retry of a wait that only the IOP or the hardware ends: takes `units` from the
// frame's work share; false once the share cannot give them, said once for `routine` as
// "the frame's share of work is spent <what>". A blank the guest waits for gives a fresh share,
// so a wait that spins through blanks goes on at the console's pace while one that spends a
// share between two blanks ends there, as the caller handles that call failing.
bool iop_wait_goes_on(uint64_t units, const char* routine, const char* what);

// ---- Entry addresses ----------------------------------------------------------------------

// The guest entry of a game function: the first row of the table in force that runs it,
// looked up again only when the table changes; 0 when no row runs it.
class GuestEntry {
 public:
  explicit GuestEntry(GuestFn fn) : fn_(fn) {}
  uint32_t get() {
    const uint64_t version = guest_function_table_version();
    if (version != version_) {
      entry_ = lookup(fn_);
      version_ = version;
    }
    return entry_;
  }
  static uint32_t lookup(GuestFn fn);

 private:
  GuestFn fn_;
  uint64_t version_ = 0;
  uint32_t entry_ = 0;
};

// The addresses this folder's functions.inc gives (0 for functions placed by symbol).
namespace listed {
#define GUEST_FUNCTION(addr, name) inline constexpr uint32_t name = addr;
#define GUEST_FUNCTION_AS(addr, ident, name) inline constexpr uint32_t ident = addr;
#define GUEST_LOCAL(name) inline constexpr uint32_t name = 0;
#include "game/sdk_system/functions.inc"
#undef GUEST_FUNCTION
#undef GUEST_FUNCTION_AS
#undef GUEST_LOCAL
}  // namespace listed

template <GuestFn Fn, uint32_t Listed>
uint32_t guest_entry() {
  if constexpr (Listed != 0) {
    return Listed;
  } else {
    static GuestEntry entry(Fn);
    return entry.get();
  }
}

// The entry of one of this library's functions, and the syscall-pc value of a wrapper (the
// address of its SYSCALL, entry + 4; 0 while the entry is not known).
#define SDK_ENTRY(name) (::gm3::game::guest_entry<&::gm3::game::name, ::gm3::game::listed::name>())
inline uint32_t wrapper_syscall_pc(uint32_t entry) { return entry != 0 ? entry + 4 : 0; }
#define SDK_SYSCALL_PC(name) (::gm3::game::wrapper_syscall_pc(SDK_ENTRY(name)))

// ---- Helpers ------------------------------------------------------------------------------

// A kernel call as a wrapper makes it: v1 = the number sign-extended, the syscall-pc field,
// then the kernel's SYSCALL entry. The result is in v0.
inline void kernel_call(Ctx* ctx, int32_t number, uint32_t syscall_pc) {
  ctx->set_r64(kV1, static_cast<uint64_t>(static_cast<int64_t>(number)));
  ctx->pc = syscall_pc;
  ee_syscall(ctx);
}

// A guest stack frame: open lowers sp by `bytes` and saves the listed registers (all 128
// bits) in 16-byte slots from the top of the frame down; close restores them and sp.
class GuestFrame {
 public:
  GuestFrame(Ctx* ctx, uint32_t bytes, std::initializer_list<int> saved = {});
  GuestFrame(const GuestFrame&) = delete;
  GuestFrame& operator=(const GuestFrame&) = delete;
  uint32_t sp() const { return sp_; }
  void close();

 private:
  Ctx* ctx_;
  uint32_t bytes_;
  uint32_t sp_;
  int saved_[8] = {};
  int count_ = 0;
};

// errno of the standard library: the first word of the record _impure_ptr points at.
inline void set_errno(uint32_t value) { mem_write32(_impure_ptr.get(), value); }

}  // namespace gm3::game
