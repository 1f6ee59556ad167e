#!/usr/bin/env bash
# Installs what is missing, builds the Linux and Windows programs, runs every test
# (natively, then the Windows tests under Wine) and ends with one summary line.
set -uo pipefail
cd "$(dirname "$0")"
root="$(pwd)"
jobs="$(nproc)"
log_dir="$root/build/logs"
mkdir -p "$log_dir"

# Each step says when it starts, and the one before it how long it took, with the machine's load,
# so that a run that grows shows where.
run_start=$SECONDS
step_name=""
step_start=$SECONDS
load_now() { cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo "?"; }
step_done() {
  [ -n "$step_name" ] && echo "   ($step_name: $((SECONDS - step_start)) s, load $(load_now))"
  step_name=""
}
step() {
  step_done
  step_name="$*"
  step_start=$SECONDS
  echo "== $* (at $((SECONDS - run_start)) s, load $(load_now), $(disk_free))"
}
fail() { echo "FAILED: $*"; echo "test.sh: 0 passed, 1 failed"; exit 1; }
. scripts/build_errors.sh

step "dependencies"
bash scripts/install_deps.sh || fail "installing packages"
bash scripts/build_sdl2_windows.sh || fail "building SDL2 for Windows"
bash scripts/build_mpg123_windows.sh || fail "building libmpg123 for Windows"
bash scripts/build_benchmark_windows.sh || fail "building Google Benchmark for Windows"
. scripts/deps_cache.sh
export CCACHE_DIR="${CCACHE_DIR:-$GM3_DEPS_CACHE/ccache}"
# Paths inside the checkout are hashed relative to it, so that every clone shares the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Four builds share the cache; keep it from filling the disk the builds need.
ccache --max-size=16G >/dev/null 2>&1 || true
disk_free

step "Linux test build (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGM3_SANITIZE=ON >"$log_dir/linux-configure.log" 2>&1 \
  || { tail -30 "$log_dir/linux-configure.log"; fail "configuring the Linux build"; }
cmake --build build/linux -j "$jobs" >"$log_dir/linux-build.log" 2>&1 \
  || { build_errors "$log_dir/linux-build.log"; fail "building on Linux"; }

step "Linux ThreadSanitizer build (rasteriser, GS and replay tests)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGM3_TSAN=ON >"$log_dir/tsan-configure.log" 2>&1 \
  || { tail -30 "$log_dir/tsan-configure.log"; fail "configuring the ThreadSanitizer build"; }
cmake --build build/tsan -j "$jobs" --target gm3_tests >"$log_dir/tsan-build.log" 2>&1 \
  || { build_errors "$log_dir/tsan-build.log"; fail "building the ThreadSanitizer tests"; }

step "Linux optimised build (program, tests and benchmarks; counting guest-memory accesses for the sweep)"
# Counting is an increment a guest access, nothing measurable; the Windows build, the product,
# counts nothing. The optimised sweep below then judges each call and frame by its count too.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGM3_TESTS=ON -DGM3_BENCH=ON -DGM3_COUNT_GUEST_ACCESSES=ON \
  >"$log_dir/release-configure.log" 2>&1 || { tail -30 "$log_dir/release-configure.log"; fail "configuring the optimised build"; }
cmake --build build/release -j "$jobs" >"$log_dir/release-build.log" 2>&1 \
  || { build_errors "$log_dir/release-build.log"; fail "building the optimised build"; }

step "Windows build (MinGW-w64): programs, tests and benchmarks"
cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DGM3_SDL2_PREFIX="$GM3_DEPS_CACHE/sdl2-mingw" -DCMAKE_CROSSCOMPILING_EMULATOR:STRING=/usr/lib/wine/wine64 \
  -DGM3_BENCH=ON -DGM3_BENCHMARK_PREFIX="$GM3_DEPS_CACHE/benchmark-mingw" \
  >"$log_dir/windows-configure.log" 2>&1 || { tail -30 "$log_dir/windows-configure.log"; fail "configuring the Windows build"; }
cmake --build build/windows -j "$jobs" >"$log_dir/windows-build.log" 2>&1 \
  || { build_errors "$log_dir/windows-build.log"; fail "building for Windows"; }

passed=0
failed=0
# -a everywhere a log is read: a failing target's or test's lines may carry guest bytes, and grep
# would take the log for a binary file and print no line of it.
count() {  # reads ctest's "N tests failed out of M" line from a log
  local line total bad
  line="$(grep -aE 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)"
  if [ -z "$line" ]; then failed=$((failed + 1)); return; fi
  total="$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')"
  bad="$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed.*/\1/')"
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

step "Linux tests"
# Time-outs leave room for a machine loaded several times over: the longest test took 116 s
# beside a load of 100 on 15 cores. The heavy tests' own hang alarms count processor time.
(cd build/linux && ctest -j "$jobs" --output-on-failure --timeout 900) >"$log_dir/linux-tests.log" 2>&1
grep -aE '^[0-9]+% tests passed|Failed|\*\*\*' "$log_dir/linux-tests.log" | tail -30
count "$log_dir/linux-tests.log"

step "Linux hostile sweep, optimised and counting (300 seeds from a fixed base; whole frames over a damaged scene, and hunts that add damage where it brings a walk nearer its judge)"
# The sanitizer build sweeps the 48 seeds from 0 with a 128th of the share; this one gives each
# call the frame's whole share and judges it by the work it does, on any load: its guest and GS
# accesses against the units it took, and its processor time against them (`uncharged`: twice the
# dearest of the judge's calibrating walks a unit, measured in the same process beside the work,
# and a finding by time measured again in two more runs), with the judges' own tests, which only
# this build can run; the device shapes are judged by their processor time a unit against the
# dearest calibrating shape of the run. Each case is sized to end well inside the time-out on a
# machine loaded several times over.
(cd build/release && GM3_SWEEP_SEED=4017531254 GM3_SWEEP_SEEDS=300 \
  ctest -j "$jobs" --output-on-failure --timeout 900 -R 'HostileSweep|HostileFrameSweep|DeviceShapeSweep|WorkTimeJudge|StretchJudge') \
  >"$log_dir/release-sweep.log" 2>&1
grep -aE '^[0-9]+% tests passed|Failed|\*\*\*' "$log_dir/release-sweep.log" | tail -30
count "$log_dir/release-sweep.log"

step "loop check (libclang over the optimised build's compile commands): every loop whose end comes from data takes per step or names its bound"
python3 tests/tools/loop_check.py --build build/release -j "$jobs" >"$log_dir/loop-check.log" 2>&1
loop_status=$?
grep -aE '^(game|runtime)/.*: in |^by folder|^loop_check:|not parsed' "$log_dir/loop-check.log"
# Exit 0: no loop listed; 1: loops listed (each one above, by file:line), a failure; 2: a
# translation unit the check could not parse, a failure too.
case "$loop_status" in
  0) passed=$((passed + 1)) ;;
  1) echo "the loop check lists loops whose end comes from data that neither take per step nor name their bound"; failed=$((failed + 1)) ;;
  *) echo "the loop check did not run through (status $loop_status)"; failed=$((failed + 1)) ;;
esac

step "Linux tests under ThreadSanitizer (a data race fails the test)"
# The drawing tests start their own workers (up to 8); GM3_THREADS=4 for any that take the default.
(cd build/tsan && GM3_THREADS=4 TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
  ctest -j "$jobs" --output-on-failure --timeout 1200 -R '^(Raster|GsGolden|ReplayTest|GsReplay|TexCache|GsTransfer|GsState|GsMemory)') \
  >"$log_dir/tsan-tests.log" 2>&1
grep -aE '^[0-9]+% tests passed|Failed|\*\*\*' "$log_dir/tsan-tests.log" | tail -30
count "$log_dir/tsan-tests.log"

step "Windows tests under Wine"
. scripts/wine_env.sh "$root/build/windows"
# The test program runs in shards (tests/CMakeLists.txt), side by side.
(cd build/windows && ctest -V -j "$jobs" --timeout 900) >"$log_dir/windows-tests.log" 2>&1
grep -aE '^[0-9]+% tests passed|\[  (PASSED|FAILED)  \]' "$log_dir/windows-tests.log" | tail -30
# Under Wine each test program runs its tests in one process: count what GoogleTest reports.
win_passed="$(grep -aE '[0-9]+: \[  PASSED  \] [0-9]+ test' "$log_dir/windows-tests.log" | sed -E 's/.*\] ([0-9]+) test.*/\1/' | paste -sd+ | bc 2>/dev/null)"
win_failed="$(grep -aE '[0-9]+: \[  FAILED  \] [0-9]+ test' "$log_dir/windows-tests.log" | sed -E 's/.*\] ([0-9]+) test.*/\1/' | paste -sd+ | bc 2>/dev/null)"
if grep -aqE '100% tests passed' "$log_dir/windows-tests.log"; then
  passed=$((passed + ${win_passed:-0}))
else
  # A program that crashed reports no GoogleTest summary: count it as one failure.
  passed=$((passed + ${win_passed:-0}))
  failed=$((failed + ${win_failed:-1}))
fi
"$GM3_WINESERVER" -k >/dev/null 2>&1 || true

step "fuzz targets (clang, libFuzzer with AddressSanitizer): seeds and new inputs, 15 s each"
bash tests/fuzz/run_fuzz.sh 15 >"$log_dir/fuzz.log" 2>&1
grep -aE '^fuzz' "$log_dir/fuzz.log"
fuzz_line="$(grep -aE '^fuzz: [0-9]+ passed, [0-9]+ failed' "$log_dir/fuzz.log" | tail -1)"
if [ -n "$fuzz_line" ]; then
  passed=$((passed + $(echo "$fuzz_line" | sed -E 's/fuzz: ([0-9]+) passed.*/\1/')))
  failed=$((failed + $(echo "$fuzz_line" | sed -E 's/.*, ([0-9]+) failed/\1/')))
else
  failed=$((failed + 1))
fi

step_done
echo "test.sh: $((SECONDS - run_start)) s in all"
echo "test.sh: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
