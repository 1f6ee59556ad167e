// The Linux half of the profiler: the sampler interrupts the main thread with a signal
// whose handler reads the interrupted instruction address; names come from the symbol
// table of the program's own file (/proc/self/exe, only its tables read), else from the
// dynamic loader.
#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/host/profiler.h"

namespace gm3::profiler_detail {
namespace {

constexpr int kSampleSignal = SIGPROF;
constexpr size_t kBatchReserve = 4096;
constexpr size_t kBatchHandOff = 256;

pthread_t g_profiled;
sem_t g_sample_taken;
std::atomic<uint64_t> g_sample_ip{0};

struct FunctionSymbol {
  uint64_t start;
  uint64_t size;
  std::string name;
};
std::vector<FunctionSymbol>* g_symbols = nullptr;

void on_sample_signal(int, siginfo_t*, void* context) {
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  g_sample_ip.store(static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]), std::memory_order_relaxed);
#elif defined(__aarch64__)
  g_sample_ip.store(static_cast<uint64_t>(uc->uc_mcontext.pc), std::memory_order_relaxed);
#else
  (void)uc;
  g_sample_ip.store(0, std::memory_order_relaxed);
#endif
  sem_post(&g_sample_taken);
}

std::string demangled(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || !d) return name;
  std::string out = d;
  std::free(d);
  return out;
}

int main_program_base(dl_phdr_info* info, size_t, void* out) {
  *static_cast<uint64_t*>(out) = info->dlpi_addr;
  return 1;  // the first entry is the program itself
}

// The program's own file, read a piece at a time: only the ELF header, the section headers
// and the symbol and string tables are read, never the whole file (a build with debug
// information is hundreds of megabytes, most of it of no use here).
class OwnFile {
 public:
  OwnFile() : fd_(open("/proc/self/exe", O_RDONLY | O_CLOEXEC)) {
    struct stat st;
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && st.st_size > 0) size_ = static_cast<uint64_t>(st.st_size);
  }
  ~OwnFile() {
    if (fd_ >= 0) close(fd_);
  }
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;

  // The n bytes at offset, all inside the file; false (out untouched) otherwise.
  bool read(uint64_t offset, void* out, uint64_t n) const {
    if (fd_ < 0 || offset > size_ || size_ - offset < n) return false;
    uint8_t* p = static_cast<uint8_t*>(out);
    while (n > 0) {
      const ssize_t got = pread(fd_, p, static_cast<size_t>(n), static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got;
      offset += static_cast<uint64_t>(got);
      n -= static_cast<uint64_t>(got);
    }
    return true;
  }
  bool read_bytes(uint64_t offset, uint64_t n, std::vector<uint8_t>& out) const {
    if (offset > size_ || size_ - offset < n) return false;
    out.resize(static_cast<size_t>(n));
    return read(offset, out.data(), n);
  }

 private:
  int fd_;
  uint64_t size_ = 0;
};

template <typename T>
T field(const std::vector<uint8_t>& bytes, uint64_t offset) {
  T v{};
  if (offset <= bytes.size() && bytes.size() - offset >= sizeof(T)) std::memcpy(&v, bytes.data() + offset, sizeof(T));
  return v;
}

// The function symbols of the program's own ELF file, moved to where the program is loaded.
bool load_own_symbols(std::vector<FunctionSymbol>& out) {
  const OwnFile file;
  std::vector<uint8_t> header;
  if (!file.read_bytes(0, 64, header) || std::memcmp(header.data(), "\x7F" "ELF", 4) != 0 || header[4] != 2) return false;
  const uint64_t shoff = field<uint64_t>(header, 0x28);
  const uint16_t shentsize = field<uint16_t>(header, 0x3A), shnum = field<uint16_t>(header, 0x3C);
  if (shentsize < 0x40) return false;
  std::vector<uint8_t> sections;
  if (!file.read_bytes(shoff, uint64_t{shnum} * shentsize, sections)) return false;
  uint64_t bias = 0;
  dl_iterate_phdr(&main_program_base, &bias);
  std::vector<uint8_t> symbols, strings;
  for (uint16_t i = 0; i < shnum; ++i) {
    const uint64_t sh = static_cast<uint64_t>(i) * shentsize;
    if (field<uint32_t>(sections, sh + 4) != 2 /* SHT_SYMTAB */) continue;
    const uint64_t offset = field<uint64_t>(sections, sh + 0x18), size = field<uint64_t>(sections, sh + 0x20);
    const uint32_t link = field<uint32_t>(sections, sh + 0x28);
    const uint64_t entsize = field<uint64_t>(sections, sh + 0x38);
    if (entsize < 24 || link >= shnum) continue;
    const uint64_t strsh = uint64_t{link} * shentsize;
    const uint64_t stroff = field<uint64_t>(sections, strsh + 0x18), strsize = field<uint64_t>(sections, strsh + 0x20);
    if (!file.read_bytes(offset, size, symbols) || !file.read_bytes(stroff, strsize, strings)) continue;
    for (uint64_t s = 0; s + 24 <= size; s += entsize) {
      const uint32_t name_off = field<uint32_t>(symbols, s);
      const uint8_t info = field<uint8_t>(symbols, s + 4);
      const uint64_t value = field<uint64_t>(symbols, s + 8), sym_size = field<uint64_t>(symbols, s + 16);
      if ((info & 0xF) != 2 /* STT_FUNC */ || value == 0 || name_off >= strsize) continue;
      const char* name = reinterpret_cast<const char*>(strings.data() + name_off);
      const size_t len = strnlen(name, static_cast<size_t>(strsize - name_off));
      out.push_back({value + bias, sym_size, demangled(std::string(name, len).c_str())});
    }
  }
  std::sort(out.begin(), out.end(), [](const FunctionSymbol& a, const FunctionSymbol& b) { return a.start < b.start; });
  return !out.empty();
}

std::atomic<bool> g_stop{false};
std::atomic<bool> g_stopped{false};

void sampler() {
  std::vector<uint64_t> batch;
  batch.reserve(kBatchReserve);
  while (!g_stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (g_stop.load()) break;
    while (sem_trywait(&g_sample_taken) == 0) {
    }
    if (pthread_kill(g_profiled, kSampleSignal) != 0) continue;
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += 50 * 1000 * 1000;
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000;
    }
    int r;
    while ((r = sem_timedwait(&g_sample_taken, &deadline)) != 0 && errno == EINTR) {
    }
    if (r != 0) continue;
    batch.push_back(g_sample_ip.load(std::memory_order_relaxed));
    if (batch.size() >= kBatchHandOff) deliver_batch(batch);
  }
  g_stopped.store(true);
}

}  // namespace

void platform_prepare() {
  g_profiled = pthread_self();
  sem_init(&g_sample_taken, 0, 0);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = &on_sample_signal;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(kSampleSignal, &sa, nullptr);
  g_symbols = new std::vector<FunctionSymbol>();
  if (!load_own_symbols(*g_symbols)) log_printf("profiler: no symbols");
}

void platform_start_sampler() {
  g_stop.store(false);
  g_stopped.store(false);
  // The sampler must not take the signal meant for the profiled thread.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, kSampleSignal);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  std::thread(&sampler).detach();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void platform_stop_sampler() {
  g_stop.store(true);
  // The sampler sleeps 1 ms a pass and waits at most 50 ms for a sample.
  for (int i = 0; i < 200 && !g_stopped.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ProfiledName platform_resolve(uint64_t address) {
  if (g_symbols && !g_symbols->empty()) {
    auto it = std::upper_bound(g_symbols->begin(), g_symbols->end(), address,
                               [](uint64_t a, const FunctionSymbol& s) { return a < s.start; });
    if (it != g_symbols->begin()) {
      --it;
      if (address < it->start + std::max<uint64_t>(it->size, 1)) return {it->start, it->name};
    }
  }
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(address), &info) != 0) {
    if (info.dli_sname && info.dli_saddr)
      return {reinterpret_cast<uint64_t>(info.dli_saddr), demangled(info.dli_sname)};
    if (info.dli_fname) {
      const char* base = std::strrchr(info.dli_fname, '/');
      return {reinterpret_cast<uint64_t>(info.dli_fbase), std::string("[") + (base ? base + 1 : info.dli_fname) + "]"};
    }
  }
  return {address, "?"};
}

}  // namespace gm3::profiler_detail
