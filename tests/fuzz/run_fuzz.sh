#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each over its seeds plus a bounded number
# of new inputs. A crash, a hang (-timeout) or an RSS breach fails the target. Prints one
# line per target and ends with "fuzz: N passed, M failed".
#   tests/fuzz/run_fuzz.sh [seconds per target, default 20]
set -uo pipefail
cd "$(dirname "$0")/../.."
root="$(pwd)"
seconds="${1:-20}"
build="$root/build/fuzz"
logs="$root/build/logs/fuzz"
mkdir -p "$logs"
targets=(executable_fuzz iso_fuzz disc_folder_fuzz settings_fuzz gs_replay_fuzz vu_bench_fuzz mpeg2_fuzz
         memcard_fuzz guest_stream_fuzz lzss_fuzz relocate_fuzz extract_fuzz spu2_fuzz launcher_disc_fuzz launcher_saves_fuzz
         game_function_fuzz)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGM3_FUZZ=ON \
  -DGM3_TESTS=OFF -DGM3_BENCH=OFF >"$logs/configure.log" 2>&1 \
  || { tail -20 "$logs/configure.log" | sed 's/^/fuzz configure: /'; echo "fuzz: 0 passed, 1 failed"; exit 1; }
# What stopped the build, each line prefixed so that test.sh's summary shows it.
. scripts/build_errors.sh
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" write_seeds >"$logs/build.log" 2>&1 \
  || { build_errors "$logs/build.log" | head -20 | sed 's/^/fuzz build: /'; echo "fuzz: 0 passed, 1 failed"; exit 1; }

seeds="$build/seeds"
rm -rf "$seeds" && mkdir -p "$seeds"
"$build/tests/fuzz/write_seeds" "$seeds" || { echo "fuzz write_seeds: failed (exit $?)"; echo "fuzz: 0 passed, 1 failed"; exit 1; }
mkdir -p "$seeds/gs_replay_fuzz"
cp tests/data/demo.gsrec "$seeds/gs_replay_fuzz/demo.gsrec"
head -c 2000 tests/data/demo.gsrec >"$seeds/gs_replay_fuzz/demo_cut.gsrec"
if command -v ffmpeg >/dev/null; then  # a real stream of three small pictures
  ffmpeg -loglevel error -y -f lavfi -i testsrc=size=48x32:rate=25 -frames:v 3 -c:v mpeg2video -g 3 -bf 1 \
    -f mpeg2video "$seeds/mpeg2_fuzz/three_pictures.m2v" || true
fi

passed=0
failed=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  rm -rf "$corpus" && mkdir -p "$corpus" "$seeds/$t"
  log="$logs/$t.log"
  budget=(-max_total_time="$seconds")
  unit_seconds=10
  # A game function that starts hostile DMA or VU work can take seconds under the sanitizers,
  # and a listed one runs in a child whose clock budget (30 s) ends its call before this does.
  [ "$t" = game_function_fuzz ] && unit_seconds=45
  (cd "$build" && timeout $((seconds * 3 + 60)) "$build/tests/fuzz/$t" "${budget[@]}" -timeout="$unit_seconds" \
     -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$logs/$t-" "$corpus" "$seeds/$t") >"$log" 2>&1
  code=$?
  # -a: a game function's log lines may carry bytes of guest text, and grep would take the log
  # for a binary file and print none of its lines.
  execs="$(grep -aE '^stat::number_of_executed_units' "$log" | awk '{print $2}' | tail -1)"
  rate="$(grep -aE '^stat::average_exec_per_sec' "$log" | awk '{print $2}' | tail -1)"
  if [ "$code" -eq 0 ]; then
    passed=$((passed + 1))
    echo "fuzz $t: ok, ${execs:-?} inputs, ${rate:-?} per second"
  else
    failed=$((failed + 1))
    echo "fuzz $t: FAILED (exit $code), see $log"
    # The finding, as the log says it, each line prefixed so that the whole run's log shows it:
    # the sanitizer's or libFuzzer's report and its first frames of our code, the sweep's
    # finding, the failing input's function and seed (game_function_fuzz), and the target's own
    # sentence when one of its checks aborts ("<target>: what did not hold").
    { grep -aE "ERROR: |^SUMMARY: |runtime error: |HOSTILE SWEEP FINDING|failing input: |^FATAL|^ALARM: |^$t: " "$log" | head -8
      grep -aE '^ +#[0-9]+ .* in gm3::' "$log" | grep -av 'gm3::test::' | head -6; } \
      | cut -c1-300 | sed "s/^/fuzz $t:   /"
    # The input the run ended on (libFuzzer names it), as hex when it is short.
    grep -aoE 'Test unit written to .*' "$log" | sed 's/^Test unit written to //' | while read -r input; do
      [ -f "$input" ] || continue
      case "$(basename "$input")" in *slow-unit-*) continue ;; esac
      size="$(wc -c <"$input")"
      if [ "$size" -le 512 ]; then
        echo "fuzz $t:   input $(basename "$input") ($size bytes): $(od -An -v -tx1 "$input" | tr -d ' \n')"
      else
        echo "fuzz $t:   input $(basename "$input") ($size bytes)"
      fi
    done
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
