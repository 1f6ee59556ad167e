// A recording stand-in for the launcher's platform and its not-yet-system services: every call
// becomes one line of text ("timer 2 100", "ask Import the ...", "shell C:\..."), answers come
// from fields the test sets, and threads run only when the test says so.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "launcher/app/launcher_state.h"
#include "tests/support/wide_text.h"

namespace gm3::test {

// Keeps the launcher off the real system: most platform calls append a line to `calls`, and yes/no
// questions and path picks take their results from queues that the test fills. Started threads are
// only queued, and run on the caller's thread in `run_threads` or `wait_worker`. The services from
// `recording_services` do the same through `ServiceLog`, which they reach by the pointer in
// `service_log()`. That pointer must be set before a recorded service is called, and must stay
// valid while such calls can happen.
class LauncherRecorder final : public launcher::LauncherPlatform {
 public:
  std::vector<std::string> calls;
  bool has_window = true;
  bool idle = false;
  std::deque<bool> answers;                 // ask_yes_no answers in order (No when empty)
  std::deque<std::string> picks;            // pick_path results in order (cancel when empty)
  // When false, both start functions still record the attempt but return false and queue nothing,
  // so a test can drive the failure path.
  bool threads_start = true;
  uint32_t ticks = 0;
  // Time stands still unless the test changes these values and `ticks`.
  int64_t counter_now = 0, frequency = 1000;

  // Threads started and not run yet, and messages posted.
  std::vector<std::pair<void (*)(void*), void*>> threads;
  std::vector<std::pair<uint32_t, uint64_t>> posted;
  // Held by `post_message` while it appends to `posted`; `record` and the thread queue do not take
  // it.
  std::mutex lock;

  void record(std::string line) { calls.push_back(std::move(line)); }
  bool called(const std::string& line) const {
    for (const std::string& c : calls)
      if (c == line) return true;
    return false;
  }
  size_t count(const std::string& line) const {
    size_t n = 0;
    for (const std::string& c : calls) n += c == line;
    return n;
  }
  // Runs the waiting threads on this thread, in the order they were started.
  void run_threads() {
    // The queue is taken out before any body runs: a body that starts another thread appends to
    // `threads`, which would invalidate this loop's iterators. The new thread waits for the next
    // run.
    auto pending = std::move(threads);
    // A moved-from vector has an unspecified content, so it is emptied explicitly.
    threads.clear();
    for (auto& t : pending) t.first(t.second);
  }

  bool window_exists() override { return has_window; }
  bool window_idle() override { return idle; }
  void invalidate() override { record("invalidate"); }
  void hide_window() override { record("hide"); }
  void show_window_again() override { record("show"); }
  void destroy_window() override { record("destroy"); }
  void post_close() override { record("post close"); }
  void set_timer(int id, uint32_t ms) override { record("timer " + std::to_string(id) + " " + std::to_string(ms)); }
  void kill_timer(int id) override { record("kill " + std::to_string(id)); }
  void capture_mouse() override { record("capture"); }
  void release_mouse() override { record("release"); }
  void track_mouse_leave() override {}
  void show_wait_cursor() override {}
  bool ask_yes_no(const char16_t* text, const char16_t* title, launcher::Question) override {
    record("ask " + narrow(title) + ": " + narrow(text));
    // The question is already recorded here, so an unanswered one still shows in `calls`.
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  bool pick_path(bool folder_mode, const char16_t* title, const char16_t*, const char16_t*, const char16_t* initial,
                 char16_t* out) override {
    // A null initial path is recorded as empty text. The two unnamed text arguments are left out
    // of the line.
    record(std::string(folder_mode ? "pick folder " : "pick file ") + narrow(title) + " | " + narrow(initial ? initial : u""));
    // A cancelled pick leaves `out` as it was.
    if (picks.empty()) return false;
    const std::u16string p = wide(picks.front());
    picks.pop_front();
    // `out` must have room for `kPathCapacity` characters.
    launcher::copy_text(out, launcher::kPathCapacity, p.c_str());
    return true;
  }
  void shell_open(const char16_t* target) override { record("shell " + narrow(target)); }
  bool start_worker(void (*body)(void*), void* argument) override {
    record("start worker");
    if (!threads_start) return false;
    threads.emplace_back(body, argument);
    return true;
  }
  void wait_worker(uint32_t limit) override {
    // The limit is only recorded, never waited for. Everything queued runs here, detached threads
    // as well as the worker, so their work is done on return.
    record("wait worker " + std::to_string(limit));
    run_threads();
  }
  bool start_detached(void (*body)(void*), void* argument) override {
    record("start thread");
    if (!threads_start) return false;
    threads.emplace_back(body, argument);
    return true;
  }
  void post_message(uint32_t message, uint64_t wparam) override {
    std::lock_guard<std::mutex> hold(lock);
    posted.emplace_back(message, wparam);
  }
  uint32_t tick_count() override { return ticks; }
  int64_t counter() override { return counter_now; }
  int64_t counter_frequency() override { return frequency; }
};

// Services that record what the window asks of the music, the controllers and the saves.
// One recorder per test (the services are plain functions: they reach it through this pointer).
struct ServiceLog {
  std::vector<std::string> calls;
  // With 3, slots 0 to 3 succeed and slot 4 fails; -1 makes every slot fail.
  int vibration_ok_slots_max = 3;  // set_vibration succeeds for slots 0..this
  // While unset, a load is recorded and reported as failed, with the error buffer untouched.
  std::function<bool(launcher::SaveSource*, const char16_t*, char*, size_t)> load;
  std::function<bool(uint64_t, char*, size_t)> import;
  std::vector<launcher::ControllerEntry> controllers;
  std::deque<float> strikes;  // storm_tick: a distance per strike to report, in order
  // Lets one strike through; `storm_tick` clears it when it reports one.
  bool strike_next = false;
};
// Returns a reference, so a test sets or clears the recorder by assigning to the call's result.
inline ServiceLog*& service_log() {
  static ServiceLog* log = nullptr;
  return log;
}

inline launcher::LauncherServices recording_services() {
  using namespace launcher;
  // Starting from the defaults means that a service not replaced below keeps its default function.
  LauncherServices s = default_launcher_services();
  s.music_set_volume = [](LauncherState&, float v) {
    // Recorded as a whole percentage. Adding 0.5 before the cast rounds it: a product of 69.99999
    // gives 70, where the cast alone would give 69.
    service_log()->calls.push_back("music_set_volume " + std::to_string(static_cast<int>(v * 100 + 0.5f)));
  };
  s.music_set_fades = [](LauncherState&, bool on) { service_log()->calls.push_back(std::string("music_set_fades ") + (on ? "1" : "0")); };
  s.apply_music_settings = [](LauncherState&) { service_log()->calls.push_back("apply_music_settings"); };
  s.start_music_thread = [](LauncherState&) { service_log()->calls.push_back("start_music_thread"); };
  s.music_play_thunder = [](LauncherState&, int32_t variant, float gain) {
    char line[64];
    // The fixed four decimals make the text predictable: variant 2 at gain 0.5 gives "thunder 2
    // 0.5000".
    std::snprintf(line, sizeof line, "thunder %d %.4f", variant, gain);
    service_log()->calls.push_back(line);
  };
  s.music_fade_out_and_stop = [](LauncherState&, double seconds, uint32_t wait) {
    char line[64];
    std::snprintf(line, sizeof line, "fade %.2f %u", seconds, wait);
    service_log()->calls.push_back(line);
  };
  s.list_controllers = [](LauncherState&, ControllerEntry* rows, int capacity) {
    service_log()->calls.push_back("list_controllers");
    // Counts the rows really written: five controllers with a capacity of 4 fill four rows and
    // return 4.
    int n = 0;
    for (const ControllerEntry& c : service_log()->controllers)
      if (n < capacity) rows[n++] = c;
    return n;
  };
  s.set_vibration = [](LauncherState&, int32_t slot, bool on) {
    service_log()->calls.push_back("set_vibration " + std::to_string(slot) + (on ? " on" : " off"));
    // The request is recorded whether or not the slot is accepted; negative slots fail.
    return slot >= 0 && slot <= service_log()->vibration_ok_slots_max;
  };
  s.load_save_source = [](LauncherState&, SaveSource* source, const char16_t* path, char* error, size_t capacity) {
    service_log()->calls.push_back("load_save_source " + narrow(path));
    return service_log()->load ? service_log()->load(source, path, error, capacity) : false;
  };
  s.import_save = [](LauncherState&, SaveSource*, uint64_t index, const char16_t*, const char16_t*, const char16_t*,
                     std::string* message) {
    service_log()->calls.push_back("import_save " + std::to_string(index));
    // Zeroed so that the message becomes empty when no import function is set or it writes
    // nothing. The message is replaced on success and failure alike.
    char said[400] = {};
    const bool ok = service_log()->import ? service_log()->import(index, said, sizeof said) : false;
    *message = said;
    return ok;
  };
  s.storm_tick = [](LauncherState&, double, float* distance) {
    ServiceLog* log = service_log();
    // With strikes 2 and 5 queued and the flag set, the first tick reports 2 and the next returns
    // false until the test sets the flag again. With no strikes queued the flag stays set, and
    // `distance` is not written.
    if (!log->strike_next || log->strikes.empty()) return false;
    log->strike_next = false;
    *distance = log->strikes.front();
    log->strikes.pop_front();
    return true;
  };
  return s;
}

}  // namespace gm3::test
