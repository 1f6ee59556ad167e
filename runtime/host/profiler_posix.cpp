// The Linux half of the profiler: the sampler interrupts the main thread with a signal
// whose handler reads the interrupted instruction address; names come from the symbol
// table of the program's own file (/proc/self/exe), else from the dynamic loader.
#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>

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

template <typename T>
bool read_at(const std::vector<uint8_t>& file, uint64_t offset, T* out) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(out, file.data() + offset, sizeof(T));
  return true;
}

// The function symbols of the program's own ELF file, moved to where the program is loaded.
bool load_own_symbols(std::vector<FunctionSymbol>& out) {
  FILE* f = std::fopen("/proc/self/exe", "rb");
  if (!f) return false;
  std::vector<uint8_t> file;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) file.insert(file.end(), chunk, chunk + n);
  std::fclose(f);
  if (file.size() < 64 || std::memcmp(file.data(), "\x7F" "ELF", 4) != 0 || file[4] != 2) return false;
  uint64_t shoff = 0;
  uint16_t shentsize = 0, shnum = 0;
  read_at(file, 0x28, &shoff);
  read_at(file, 0x3A, &shentsize);
  read_at(file, 0x3C, &shnum);
  uint64_t bias = 0;
  dl_iterate_phdr(&main_program_base, &bias);
  for (uint16_t i = 0; i < shnum; ++i) {
    const uint64_t sh = shoff + static_cast<uint64_t>(i) * shentsize;
    uint32_t type = 0, link = 0;
    uint64_t offset = 0, size = 0, entsize = 0;
    if (!read_at(file, sh + 4, &type) || type != 2 /* SHT_SYMTAB */) continue;
    read_at(file, sh + 0x18, &offset);
    read_at(file, sh + 0x20, &size);
    read_at(file, sh + 0x28, &link);
    read_at(file, sh + 0x38, &entsize);
    if (entsize < 24 || link >= shnum) continue;
    const uint64_t strsh = shoff + static_cast<uint64_t>(link) * shentsize;
    uint64_t stroff = 0, strsize = 0;
    read_at(file, strsh + 0x18, &stroff);
    read_at(file, strsh + 0x20, &strsize);
    if (stroff > file.size() || file.size() - stroff < strsize) continue;
    for (uint64_t s = offset; s + 24 <= offset + size && s + 24 <= file.size(); s += entsize) {
      uint32_t name_off = 0;
      uint8_t info = 0;
      uint64_t value = 0, sym_size = 0;
      read_at(file, s, &name_off);
      read_at(file, s + 4, &info);
      read_at(file, s + 8, &value);
      read_at(file, s + 16, &sym_size);
      if ((info & 0xF) != 2 /* STT_FUNC */ || value == 0 || name_off >= strsize) continue;
      const char* name = reinterpret_cast<const char*>(file.data() + stroff + name_off);
      const size_t len = strnlen(name, strsize - name_off);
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
