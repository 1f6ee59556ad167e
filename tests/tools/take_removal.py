#!/usr/bin/env python3
"""Whether the sweeps CI runs catch the removal of each routine's takes.

The measuring build skips every take of the routine GM3_SKIP_TAKES names (runtime/core/work_share.h).
For each routine that passes a name to the work share, this runs the sweeps CI runs (the call
sweep and the frame sweep at CI's base and seed count, and the device shape sweep) with that
routine's takes skipped, and lists every routine whose removal no judge finds.

It is made to run here in minutes, not days:
  1. the routines are collected from the tree: every name given to a take (work_take),
     to a constant a take is given, or to a helper whose routine or
     function parameter reaches a take;
  2. the reach of each routine is recorded from where its takes stand: the call sweep's cases of
     the game folders whose code names it (each case sweeps one folder's rows), every call sweep
     case for a routine of the runtime or the C library, and the frame sweep, the call sweep's
     seed rows and the device sweep for all; each of those cases runs once plainly, and one that
     fails with no take skipped is left out;
  3. per routine, only its cases whose plain run reached its takes run, with the routine's takes
     skipped, many side by side (-j), each routine ending as soon as one case catches it: a case
     that never reaches a take runs the same with it skipped (every sweep's path is a function of
     its seeds and counts), so a routine the plain pass never reached runs none and is said not
     caught.

The plain pass also records, through GM3_SWEEP_REACH, every routine whose takes the sweeps
reached and the units they took: a routine the tree's text does not show (a name chosen at run
time) is judged too, and each routine not caught is said with what the sweeps reached of it, so
that one never reached is told from one reached only by short walks. With --trust-plain the
plain pass is not run; --reach FILE then reads what an earlier run with GM3_SWEEP_REACH=FILE
recorded.

  tests/tools/take_removal.py --build build/release -j 6 [--only NAME ...] [--limit N] [--out FILE]
  tests/tools/take_removal.py --build build/release -j 6 --sites [--files REGEX] [--cases REGEX]
                              [--reach-dir DIR] [--deadline HH:MM]

With --sites it removes one take at a time, by its site (GM3_SKIP_TAKE_SITES, "path:line"), of
every take the tree's text makes or the sweeps reached: the sweep cases whose plain run reached the
site, then the unit tests that did, run with it removed. Each take no judge catches is listed,
apart from those whose work its format bounds below every judge's floor, said so beside the take
(in a comment of the lines just above it: "below every judge's floor"). With --files only the
cases that can reach those files' takes run in the plain pass (as cases_for picks them for a
routine those folders name). --reach-dir keeps the plain pass's records (each case's reach and
whether it passed, the unit tests' by shard) for the build that made them, and a later run reuses
them: a run stopped part way goes on where it stood, and slices of files share one plain pass.
--deadline ends the run by a time of day (UTC): nothing starts after it, what runs is ended, and
the sites not judged whole are said untried, never caught or missed.

A frame sweep case runs each trial (a seed, or a hunt's seeds) in a child forked from a scene set
up once, and its plain run's reach says which sites each trial's frames took at, and which the
set-up did (tests/support/hostile_sweep_frames.h). With a site removed, a trial whose frames
never took there runs the same, so only the trials that took there run: the others are given as
the plain run judged them (GM3_FRAME_SWEEP_KNOWN, with their nearness to the count judges, so
that a hunt takes the same turns up to the first trial that took there, and its own way after).
A site the set-up took at, or a case whose trials are not all recorded, runs whole; so does each
with --whole-frame-cases.

A routine is caught when any of its cases fails. The unit tests CI runs judge too: a routine no
sweep case catches is judged next by the unit tests (gm3_tests less the sweeps) whose plain run
reached its takes, recorded test by test through GM3_TEST_REACH (tests/support/test_main.cpp),
run with its takes skipped; any of them failing, or not ending, catches it (--sweeps-only: none).
The list of routines not caught, and the count tried, end the output (and go to --out when given).
"""
import argparse
import concurrent.futures
import os
import hashlib
import json
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CI_ENV = {"GM3_SWEEP_SEED": "4017531254", "GM3_SWEEP_SEEDS": "300"}
SOURCE_DIRS = ("runtime", "game")
# Names the sweeps' reach gives that are no routine of the program: the start of a share, and
# the takes of the sweep harness's own stand-ins for callees.
HARNESS_NAMES = {"the share's start", "a stand-in callee"}

TAKE_CALL = re.compile(r"\b(?:hardware_)?work_take\s*\(")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')
CONST_STRING = re.compile(r'constexpr\s+(?:const\s+)?char\s*(?:const\s*)?\*?\s*(k\w+)\s*(?:\[\])?\s*=\s*"([^"]+)"')
ROUTINE_PARAM = re.compile(r"\b(\w+)\s*\([^()]*\bconst\s+char\s*\*\s*(routine|function|who|name|what)\b[^()]*\)\s*(?:const\s*)?\{")


def sources():
    for d in SOURCE_DIRS:
        for base, _, files in os.walk(os.path.join(ROOT, d)):
            for f in files:
                if f.endswith((".cpp", ".h", ".inc")) and not f.endswith("_test.cpp"):
                    yield os.path.join(base, f)


def call_text(text, start):
    """The text of the call whose opening parenthesis is at start, to its closing one."""
    depth = 0
    for i in range(start, min(len(text), start + 2000)):
        c = text[i]
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return text[start:i + 1]
    return text[start:start + 200]


def body_text(text, brace):
    """The text of the block whose opening brace is at `brace`, to its closing one."""
    depth = 0
    for i in range(brace, min(len(text), brace + 20000)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[brace:i + 1]
    return text[brace:brace + 20000]


def text_of_file_for(name, bodies_by_name):
    return bodies_by_name.get(name, "")


def collect_routines():
    """{routine: set of source folders (game/x or runtime/x) that name it}"""
    texts = {}
    for path in sources():
        with open(path, encoding="utf-8", errors="replace") as f:
            texts[path] = f.read()
    constants = {}
    helpers = set()
    bodies = []  # (helper name, its parameter's name, its body)
    bodies_by_name = {}  # helper name: the text of its file
    for path, text in texts.items():
        for name, value in CONST_STRING.findall(text):
            constants.setdefault((path, name), set()).add(value)
        for m in ROUTINE_PARAM.finditer(text):
            bodies.append((m.group(1), m.group(2), body_text(text, m.end() - 1)))
            bodies_by_name.setdefault(m.group(1), text)
    # A helper passes its parameter to a take, or to another helper that does (to a fixed point).
    while True:
        grown = False
        for name, param, body in bodies:
            if name in helpers:
                continue
            calls = [TAKE_CALL] + ([re.compile(r"\b(" + "|".join(sorted(helpers)) + r")\s*\(")] if helpers else [])
            # A record made of it (a charge that takes for it later) counts as passing it on.
            if TAKE_CALL.search(text_of_file_for(name, bodies_by_name)) and re.search(r"\{\s*" + param + r"\s*[,}]", body):
                helpers.add(name)
                grown = True
                continue
            for c in calls:
                if any(re.search(r"\b" + param + r"\b", call_text(body, m.end() - 1)) for m in c.finditer(body)):
                    helpers.add(name)
                    grown = True
                    break
        if not grown:
            break
    helper_call = re.compile(r"\b(" + "|".join(sorted(helpers)) + r")\s*\(") if helpers else None
    found = {}

    def add(value, path):
        if not value or len(value) > 80 or "%" in value or "\\" in value:
            return
        folder = os.path.relpath(os.path.dirname(path), ROOT)
        found.setdefault(value, set()).add(folder)

    for path, text in texts.items():
        for m in TAKE_CALL.finditer(text):
            call = call_text(text, m.end() - 1)
            for s in STRING.findall(call):
                add(s, path)
            for name in re.findall(r"\b(k\w+)\b", call):
                # A constant of the file, else of its header beside it.
                here = constants.get((path, name)) or constants.get((os.path.splitext(path)[0] + ".h", name), ())
                for v in here:
                    add(v, path)
        if helper_call:
            for m in helper_call.finditer(text):
                call = call_text(text, m.end() - 1)
                for s in STRING.findall(call):
                    if re.fullmatch(r"[A-Za-z_][\w ]*[\w]|[A-Za-z_]", s) and " " not in s:
                        add(s, path)
    return found


def ctest_names(build):
    out = subprocess.run(["ctest", "-N", "-R", "HostileSweep|HostileFrameSweep|DeviceShapeSweep"], cwd=build,
                         capture_output=True, text=True).stdout
    return [n for n in re.findall(r"Test\s+#\d+: (\S+)", out) if "Harness" not in n]


GAME_FOLDERS = sorted((d for d in os.listdir(os.path.join(ROOT, "game")) if os.path.isdir(os.path.join(ROOT, "game", d))),
                      key=len, reverse=True)


def case_folder(name):
    """The game folder a call sweep case sweeps (its name starts with the folder's)."""
    tail = name.rsplit("/", 1)[-1]
    for g in GAME_FOLDERS:
        if tail.startswith(g + "_"):
            return g
    return None


def cases_for(folders, names):
    """The ctest cases that can reach a routine named by code in `folders`: the frame sweep (its
    ranges and rows), the call sweep's seed rows and the device sweep reach everything; the call
    sweep's cases of the game folders that name the routine, or every one of them for a routine of
    the runtime or the C library (which every folder calls)."""
    game = {f.split("/")[1] for f in folders if f.startswith("game/") and not f.startswith("game/libc")}
    everywhere = any(not f.startswith("game/") or f.startswith("game/libc") for f in folders)
    picked = []
    for n in names:
        # The call sweep's seed rows each sweep one function, at seeds only another base reached:
        # a row may reach any routine.
        if "HostileFrameSweep" in n or "HostileSweepSeeds" in n or ("DeviceShapeSweep" in n and ".NoShape" in n):
            picked.append(n)
        elif "HostileSweep.EveryFunction" in n and (everywhere or case_folder(n) in game):
            picked.append(n)
    return picked


def skip_env(removed):
    """The variable and value that remove `removed`: a routine's name, or a site ("@ path:line")."""
    if removed.startswith(SITE_PREFIX):
        return "GM3_SKIP_TAKE_SITES", removed[len(SITE_PREFIX):]
    return "GM3_SKIP_TAKES", removed


# The address space each program a run starts may have (0: no limit): a take removed can leave a
# walk that grows a table without end, which must fail its run, not fill the machine's memory.
MEMORY_BYTES = [8 << 30]


def limit_memory():
    if MEMORY_BYTES[0]:
        resource.setrlimit(resource.RLIMIT_AS, (MEMORY_BYTES[0], MEMORY_BYTES[0]))


class Stop:
    """Lets a run be ended from outside before its time: a site's other cases once one catches it.
    Every process started under it is ended whole when it is stopped, and none starts after."""

    def __init__(self):
        self.lock = threading.Lock()
        self.stopped = False
        self.procs = set()

    def start(self, p):
        with self.lock:
            self.procs.add(p)
            stopped = self.stopped
        if stopped:
            end_group(p)
        return not stopped

    def done(self, p):
        with self.lock:
            self.procs.discard(p)

    def stop(self):
        with self.lock:
            self.stopped = True
            procs = list(self.procs)
        for p in procs:
            end_group(p)


def end_group(p):
    try:
        os.killpg(p.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def run_bounded(args, timeout, stop=None, **kw):
    """Runs args in a process group of its own, ended whole (ctest and the test program under it)
    when it has not ended within `timeout` seconds: the CompletedProcess, or None then (or when
    `stop` ended it). Each program under it has MEMORY_BYTES of address space."""
    if stop and stop.stopped:
        return None
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True,
                         preexec_fn=limit_memory, **kw)
    if stop and not stop.start(p):
        p.communicate()
        stop.done(p)
        return None
    try:
        out, err = p.communicate(timeout=max(timeout, 1))
    except subprocess.TimeoutExpired:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        p.communicate()
        return None
    finally:
        if stop:
            stop.done(p)
    if stop and stop.stopped:
        return None
    return subprocess.CompletedProcess(args, p.returncode, out, err)


# The time by which a run starts nothing more and ends what runs (0: none), as time.time() gives.
DEADLINE = [0.0]


def time_left():
    return float("inf") if not DEADLINE[0] else DEADLINE[0] - time.time()


def run_case(build, case, routine, timeout, reach=None, keep=None, stop=None, known=None):
    """Whether the case passes with `routine`'s takes (or a site's) skipped; None when the run's
    deadline ended it first (neither passed nor caught), or `stop` did. A case that fails writes
    what ctest said to `keep` when given. `known`: a frame sweep case's trials that need not run
    (GM3_FRAME_SWEEP_KNOWN, as frame_known gives it)."""
    env = dict(os.environ, **CI_ENV)
    for v in ("GM3_SWEEP_REACH", "GM3_SKIP_TAKES", "GM3_SKIP_TAKE_SITES", "GM3_FRAME_SWEEP_KNOWN",
              "GM3_FRAME_SWEEP_FIRST_FINDING"):
        env.pop(v, None)
    if routine:
        k, v = skip_env(routine)
        env[k] = v
        # A removal asks only whether the case fails: a frame sweep ends at its first finding.
        env["GM3_FRAME_SWEEP_FIRST_FINDING"] = "1"
    if known:
        env["GM3_FRAME_SWEEP_KNOWN"] = known
    if reach:
        env["GM3_SWEEP_REACH"] = reach
    left = time_left()
    if left <= 0:
        return None
    # A parameterised case's name carries its parameter after " # " in ctest's list.
    r = run_bounded(["ctest", "--output-on-failure", "-R", "^" + re.escape(case) + "( |$)", "--timeout", str(timeout)],
                    min(timeout + 60, left), stop, cwd=build, env=env)
    if r is None:
        if stop and stop.stopped:
            return None
        return None if timeout + 60 > left else False  # a hang is a judge's finding too
    if "out of 1" not in r.stdout:
        if "No tests were found" in r.stdout:
            raise RuntimeError(f"ctest ran no case named {case} in {build}")
        # ctest said no verdict (ended from outside, or out of its own memory): neither passed
        # nor caught, said with what it printed.
        print(f"no verdict of ctest for {case} with {routine or 'nothing'} removed (exit {r.returncode}): "
              f"{(r.stdout + r.stderr).strip()[-600:]}", flush=True)
        return None
    passed = "100% tests passed" in r.stdout
    if keep and not passed:
        write_whole(keep, r.stdout + r.stderr)
    return passed


RUN_TIME_FOLDER = "runtime/(named at run time)"

# The unit tests: the test program less the sweep cases, which the cases above run.
UNIT_FILTER_OUT = ("*HostileSweep.*:*HostileSweepSeeds.*:*HostileFrameSweep.*:*HostileFrameSweepSeeds.*:"
                   "*HostileFrameSweepHunt.*:*DeviceShapeSweep*.NoShape*")
# A filter of many tests is given in parts below the system's limit of one argument's length.
FILTER_CHARS = 60000


def test_program(build):
    return os.path.abspath(os.path.join(build, "tests", "gm3_tests"))


# What run_unit_tests gives for a run its deadline ended first: neither passed nor caught.
CUT = ["(cut at the deadline)"]


def run_unit_tests(build, tests, routine, timeout, reach=None, shard=None, among=None, times=None):
    """Runs the unit tests named (None: all of them, in the shard (k, n) when given) in one test
    program with the routine's takes skipped (None: none). The failing tests' names, or None when
    all passed; a run that does not end is a finding too (CUT: the deadline ended it first). With
    `times` (a dict), each test's seconds are put there ({suite.test: seconds})."""
    env = dict(os.environ)
    for v in ("GM3_SWEEP_REACH", "GM3_TEST_REACH", "GM3_SKIP_TAKES", "GM3_SKIP_TAKE_SITES", "GTEST_TOTAL_SHARDS",
              "GTEST_SHARD_INDEX"):
        env.pop(v, None)
    if routine:
        k, v = skip_env(routine)
        env[k] = v
    if reach:
        env["GM3_TEST_REACH"] = os.path.abspath(reach)
    if shard:
        env["GTEST_SHARD_INDEX"], env["GTEST_TOTAL_SHARDS"] = str(shard[0]), str(shard[1])
    parts = [None] if tests is None else []
    if tests is not None:
        part = []
        for t in tests:
            if part and sum(len(x) + 1 for x in part) + len(t) > FILTER_CHARS:
                parts.append(part)
                part = []
            part.append(t)
        if part:
            parts.append(part)
    failed = []
    for part in parts:
        args = [test_program(build), "--gtest_brief=1",
                "--gtest_filter=" + ((among or "") + "-" + UNIT_FILTER_OUT if part is None else ":".join(part))]
        if routine:
            args.append("--gtest_fail_fast")
        with tempfile.TemporaryDirectory() as d:
            if times is not None:
                args.append("--gtest_output=json:" + os.path.join(d, "times.json"))
            left = time_left()
            r = run_bounded(args, min(timeout, left), cwd=os.path.join(build, "tests"), env=env) if left > 0 else None
            if times is not None:
                times.update(test_times(os.path.join(d, "times.json")))
        if r is None:
            if timeout > left:
                return CUT
            return ["(no end within %d s of %s)" % (timeout, part[0] if part else "the unit tests")]
        failed += re.findall(r"^\[  FAILED  \] ([\w/.]+)", r.stdout, re.M)
        if r.returncode != 0 and not failed:
            failed.append(f"(exit {r.returncode})")
        if routine and failed:
            break
    return sorted(set(failed)) or None


def test_times(path):
    """{suite.test: seconds} from a gtest JSON report; none where it was not written."""
    try:
        with open(path, encoding="utf-8") as f:
            report = json.load(f)
    except (OSError, ValueError):
        return {}
    out = {}
    for suite in report.get("testsuites", []):
        for t in suite.get("testsuite", []):
            try:
                out[suite["name"] + "." + t["name"]] = float(str(t.get("time", "0s")).rstrip("s"))
            except (KeyError, ValueError):
                pass
    return out


def reach_lines(paths, columns):
    """The tab-separated lines of `columns` fields that the reach files hold, their last two
    fields counts (runs and units); files not written are none."""
    for path in paths:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    parts = line.rstrip("\n").split("\t")
                    if len(parts) == columns and parts[-2].isdigit() and parts[-1].isdigit():
                        yield parts
        except OSError:
            pass


SITE_PREFIX = "@ "
# Said beside a take whose work its format bounds below every judge's floor: such a take's removal
# no judge can catch, and none need.
BOUND_SAID = re.compile(r"below every judge's floor")
COMMENT_MARKS = re.compile(r"^\s*(?://+|/\*+|\*+/?)")


BUILD = [os.path.join(ROOT, "build", "release")]  # where the compiler ran: a relative file is from there


def site_of(reached_name):
    """A reach line's "@ file:line" with the file made relative to the tree ("@ runtime/x.cpp:12")."""
    path, _, line = reached_name[len(SITE_PREFIX):].rpartition(":")
    path = os.path.normpath(path if os.path.isabs(path) else os.path.join(BUILD[0], path))
    return SITE_PREFIX + os.path.relpath(path, ROOT) + ":" + line


def sites_in_reach(reached):
    """{site: [takes, units]} from a read_reach result, the files relative to the tree."""
    sites = {}
    for name, (runs, units) in reached.items():
        if name.startswith(SITE_PREFIX):
            r = sites.setdefault(site_of(name), [0, 0])
            r[0] += runs
            r[1] += units
    return sites


def text_sites():
    """{site: folder} of every take the tree's text makes (the line of its call)."""
    found = {}
    for path in sources():
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in TAKE_CALL.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            before = text[:m.start()].rsplit("\n", 1)[-1]
            if before.lstrip().startswith("//") or re.search(r"\binline\s+bool\s+$", before):
                continue  # a comment, or the take's own declaration
            if re.search(r",\s*where\s*\)$", call_text(text, m.end() - 1)):
                continue  # a take that hands on its caller's site: the site is the caller's line
            found[SITE_PREFIX + os.path.relpath(path, ROOT) + ":" + str(line)] = os.path.relpath(os.path.dirname(path), ROOT)
    return found


def bound_said_beside(site):
    """Whether the lines just above the take (or its own) say the bound that keeps it below every floor."""
    path, _, line = site[len(SITE_PREFIX):].rpartition(":")
    try:
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
    except OSError:
        return False
    at = int(line) - 1
    # The lines read as one text, each comment's marks and indent dropped, so that a phrase a
    # line break splits ("below every" at one line's end, "judge's floor" at the next's start)
    # is read whole.
    words = " ".join(COMMENT_MARKS.sub("", t).strip() for t in lines[max(0, at - 6):at + 1])
    return BOUND_SAID.search(words) is not None


# The lines a frame sweep case's reach holds beside the routines' and sites': one that ends each
# trial's records (its seeds, its nearness to the count judges, the allowance it was judged by),
# one for each site the scene's set-up took at, and one of the fingerprint of the memories the
# set-up made (tests/support/hostile_sweep_frames.h).
FRAME_TRIAL = "= frame trial"
FRAME_SET_UP = "= frame set-up"
FRAME_SCENE = "= frame scene"


def frame_trials(path):
    """A frame sweep case's trials as its plain run's reach records them, the sites its scene's
    set-up took at, and the fingerprint of the scene it made: ([(seeds, nearness, allowance,
    {sites its frames took at})], {set-up sites}, fingerprint or None). No trials for a case of
    another sweep, or where a trial's records are not closed by its line (the case then runs whole)."""
    trials, set_up, sites, scene = [], set(), set(), None
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                if parts[0] == FRAME_TRIAL and len(parts) == 4:
                    trials.append((parts[1], parts[2], parts[3], frozenset(sites)))
                    sites = set()
                elif parts[0] == FRAME_SET_UP and len(parts) == 4:
                    set_up.add(site_of(SITE_PREFIX + parts[1]))
                elif parts[0] == FRAME_SCENE and len(parts) == 4 and re.fullmatch(r"[0-9A-F]{8}", parts[1]):
                    scene = parts[1]
                elif len(parts) == 3 and parts[0].startswith(SITE_PREFIX):
                    sites.add(site_of(parts[0]))
    except OSError:
        return [], set(), None
    if sites:
        return [], set_up, scene
    return trials, set_up, scene


def frame_known(record, site):
    """GM3_FRAME_SWEEP_KNOWN for a frame sweep case run with `site` removed, from its plain run's
    record (frame_trials): every trial whose frames never took at the site, which runs the same
    with it removed (a trial's path is a function of its seeds and counts), given with the
    nearness it had, so that only the trials that took there run and a hunt takes the same turns
    up to the first of them. Where the set-up took at the site, every trial starts from what it
    made: the trials are given with the fingerprint of the scene it made, and all run where the
    scene differs with the site removed. None, and the case runs whole: no trials recorded, the
    set-up took at the site and no fingerprint was recorded, or no trial is left out."""
    trials, set_up, scene = record
    if not trials or (site in set_up and scene is None):
        return None
    allowances = {t[2] for t in trials}
    known = [t for t in trials if site not in t[3]]
    if len(allowances) != 1 or not known:
        return None
    said = ["a=" + allowances.pop()] + (["s=" + scene] if scene is not None else [])
    return ";".join(said + [f"{seeds}={nearest}" for seeds, nearest, _, _ in known])


def frame_share_run(record, site):
    """The share of a frame sweep case's trials that run with `site` removed (1: all of them)."""
    trials = record[0]
    if frame_known(record, site) is None:
        return 1.0
    return sum(site in t[3] for t in trials) / len(trials)


def read_test_reach(paths):
    """{routine: set of tests} from the lines GM3_TEST_REACH files hold."""
    reached = {}
    for test, routine, _, _ in reach_lines(paths, 4):
        reached.setdefault(routine, set()).add(test)
    return reached


def read_reach(paths):
    """{routine: [runs, units]} from the lines GM3_SWEEP_REACH files hold."""
    reached = {}
    for routine, runs, units in reach_lines(paths, 3):
        r = reached.setdefault(routine, [0, 0])
        r[0] += int(runs)
        r[1] += int(units)
    return reached


def judge_by_unit_tests(a, routines):
    """The unit tests' turn for the routines no sweep case caught: the tests run plainly, test by
    test recording the takes they reached (and left out where they fail plainly); each routine's
    reaching tests then run with its takes skipped. ([not caught], {routine: the test that caught it},
    [the routines no unit test took under])"""
    started = time.time()
    with tempfile.TemporaryDirectory() as d:
        n = max(a.j, 1)
        reach = [os.path.join(d, f"reach{k}.txt") for k in range(n)]
        with concurrent.futures.ThreadPoolExecutor(n) as pool:
            runs = list(pool.map(lambda k: run_unit_tests(a.build, None, None, a.unit_timeout * 4, reach[k], (k, n)),
                                 range(n)))
        broken = sorted({t for r in runs if r for t in r})
        reached = read_test_reach(reach)
    if broken:
        print(f"{len(broken)} unit tests fail with no take skipped (left out): {' '.join(broken)}", flush=True)
    print(f"unit tests' plain run: {time.time() - started:.0f} s", flush=True)

    def judge(r):
        tests = sorted(reached.get(r, set()) - set(broken))
        if not tests:
            return r, None, 0
        failed = run_unit_tests(a.build, tests, r, a.unit_timeout)
        return r, (failed[0] if failed else None), len(tests)

    missed, caught, unreached = [], {}, []
    with concurrent.futures.ThreadPoolExecutor(a.j) as pool:
        for r, by, n in pool.map(judge, routines):
            print(f"{'caught' if by else 'NOT CAUGHT'} by the unit tests: {r}"
                  + (f" (by {by})" if by else f" ({n} of them reached its takes)"), flush=True)
            if by:
                caught[r] = by
            else:
                missed.append(r)
                if n == 0:
                    unreached.append(r)
    return missed, caught, unreached


def said(lines, out, missed):
    """The summary printed (and written to `out`); the exit status: 1 while a routine is missed."""
    print("\n".join(lines))
    if out:
        with open(out, "w") as f:
            f.write("\n".join(lines) + "\n")
    return 0 if not missed else 1


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("-j", type=int, default=6)
    ap.add_argument("--only", nargs="*", help="these routines only")
    ap.add_argument("--limit", type=int, default=0, help="at most this many routines (in order of the cases they need)")
    ap.add_argument("--timeout", type=int, default=900)
    ap.add_argument("--list", action="store_true", help="print the routines and their folders, run nothing")
    ap.add_argument("--out")
    ap.add_argument("--trust-plain", action="store_true",
                    help="skip the plain pass: every case is taken to pass with no take skipped (as CI's sweep does)")
    ap.add_argument("--deadline", default="",
                    help="start no routine after this many seconds; with --sites: seconds, or a time of day HH:MM"
                         " (UTC) by which the run ends, cutting what still runs")
    ap.add_argument("--reach", help="with --trust-plain: a GM3_SWEEP_REACH file of an earlier plain run")
    ap.add_argument("--cases", help="only the sweep cases whose ctest name matches this regular expression")
    ap.add_argument("--sweeps-only", action="store_true", help="judge by the sweep cases alone, not by the unit tests")
    ap.add_argument("--unit-tests-only", action="store_true", help="judge the routines by the unit tests alone")
    ap.add_argument("--unit-timeout", type=int, default=120, help="seconds for one run of a routine's unit tests")
    ap.add_argument("--sites", action="store_true",
                    help="remove one take at a time by its site (GM3_SKIP_TAKE_SITES), not a routine's takes")
    ap.add_argument("--files", help="with --sites: only the takes of the files whose path matches this regular expression")
    ap.add_argument("--unit-tests", help="with --sites: only the unit tests this gtest filter names (default: all)")
    ap.add_argument("--confirm", action="store_true",
                    help="with --sites: a case that fails with a site removed catches it only when it fails so"
                         " again and passes with a site no take stands at removed (sites told apart, nothing removed)")
    ap.add_argument("--memory-gb", type=float, default=8,
                    help="the address space of each program a run starts, in GiB (0: no limit)")
    ap.add_argument("--reached-only", action="store_true",
                    help="with --sites: only the sites the chosen cases' plain runs reached")
    ap.add_argument("--whole-frame-cases", action="store_true",
                    help="with --sites: run each frame sweep case whole, not only its trials that took at the site")
    ap.add_argument("--reach-dir", help="with --sites: keep the plain runs' records (a file a case: what it reached, and"
                                        " whether it passed) in this folder, and reuse those there, to resume or split a run")
    a = ap.parse_args()
    MEMORY_BYTES[0] = int(a.memory_gb * (1 << 30))
    if a.sites:
        DEADLINE[0] = parse_deadline(a.deadline)
        return main_sites(a)
    a.deadline = int(a.deadline or 0)

    routines = collect_routines()
    if a.list:
        for r in sorted(routines):
            print(f"{r}\t{' '.join(sorted(routines[r]))}")
        print(f"{len(routines)} routines", file=sys.stderr)
        return 0
    names = ctest_names(a.build)
    if a.cases:
        names = [n for n in names if re.search(a.cases, n)]
    if not names:
        print("no sweep cases found in " + a.build, file=sys.stderr)
        return 2
    for r in a.only or []:
        routines.setdefault(r, {RUN_TIME_FOLDER})  # a name the text does not show: every case
    chosen = sorted(a.only) if a.only else sorted(routines, key=lambda r: (len(cases_for(routines[r], names)), r))
    if a.limit:
        chosen = chosen[:a.limit]
    if a.unit_tests_only:
        started = time.time()
        missed, by_unit_tests, unreached = judge_by_unit_tests(a, chosen)
        lines = [f"routines tried by the unit tests alone: {len(chosen)} in {time.time() - started:.0f} s",
                 f"caught: {len(by_unit_tests)}"] + [f"  {r} (by {t})" for r, t in sorted(by_unit_tests.items())]
        lines += [f"not caught: {len(missed)}"] + [f"  {r}" + (" (no unit test took under its name)" if r in unreached else "")
                                                  for r in missed]
        return said(lines, a.out, missed)

    # The cases that fail with no take skipped fail for another reason: a routine is judged only
    # by the cases that pass plainly.
    needed = sorted({c for r in chosen for c in cases_for(routines.get(r, set()), names)})
    if not a.only:
        needed = sorted(set(needed) | set(cases_for({RUN_TIME_FOLDER}, names)))
    reached_by_case = None  # {case: the routines its plain run reached}
    if a.trust_plain:
        plain = {c: True for c in needed}
        reached = read_reach([a.reach] if a.reach else [])
    else:
        with tempfile.TemporaryDirectory() as reach_dir:
            files = {c: os.path.join(reach_dir, f"{k}.txt") for k, c in enumerate(needed)}
            with concurrent.futures.ThreadPoolExecutor(a.j) as pool:
                plain = dict(zip(needed, pool.map(lambda c: run_case(a.build, c, None, a.timeout, files[c]), needed)))
            reached = read_reach(files.values())
            reached_by_case = {c: set(read_reach([f])) for c, f in files.items()}
    # A routine the sweeps reached that the text does not show is judged over every case.
    found_at_run_time = sorted(r for r in reached
                               if r not in routines and r not in HARNESS_NAMES and not r.startswith(SITE_PREFIX))
    if not a.only:
        for r in found_at_run_time:
            routines[r] = {RUN_TIME_FOLDER}
            chosen.append(r)
    if found_at_run_time:
        print(f"named at run time only: {len(found_at_run_time)}: {'; '.join(found_at_run_time)}", flush=True)
    broken = [c for c, ok in plain.items() if not ok]
    if broken:
        print(f"{len(broken)} cases fail with no take skipped (left out): {' '.join(broken)}")

    started = time.time()

    def judge(r):
        # The call sweep's cases first (each a few seconds), then the device and frame sweeps; for
        # a routine of the runtime, which every case may reach, the device sweep first. The first
        # that fails catches the routine and ends its run.
        folders = routines.get(r, set())
        device_first = any(f.startswith("runtime/") for f in folders)
        def order(c):
            if "DeviceShape" in c:
                return 0 if device_first else 1
            return (1 if device_first else 0) if "HostileSweep.Every" in c else 2
        if a.deadline and time.time() - started > a.deadline:
            return r, None, -1
        # Takes the plain sweeps never reached are skipped to no effect: nothing to run.
        if reached and r not in reached:
            return r, None, 0
        # A case whose plain run never reached the routine's takes runs the same with them skipped.
        cases = sorted((c for c in cases_for(folders, names)
                        if plain.get(c) and (reached_by_case is None or r in reached_by_case[c])),
                       key=lambda c: (order(c), c))
        for k, c in enumerate(cases):
            if a.deadline and time.time() - started > a.deadline:
                return r, None, -2 - k  # cut at the deadline after k cases
            if not run_case(a.build, c, r, a.timeout):
                return r, c, len(cases)
        return r, None, len(cases)

    def reach_of(r):
        if not reached:
            return "reach not recorded"
        if r not in reached:
            return "never reached by the plain sweeps"
        runs, units = reached[r]
        return f"reached: {runs} runs of its takes, {units} units in all"

    caught = {}
    untried = []
    with concurrent.futures.ThreadPoolExecutor(a.j) as pool:
        for r, by, n in pool.map(judge, chosen):
            if n == -1:
                untried.append(r)
                continue
            if n < -1:
                print(f"cut at the deadline: {r} (not caught by the first {-2 - n} of its cases)", flush=True)
                untried.append(r)
                continue
            caught[r] = by is not None
            print(f"{'caught' if by else 'NOT CAUGHT'}: {r}" + (f" (by {by})" if by else f" ({n} cases run; {reach_of(r)})"),
                  flush=True)
    missed = sorted(r for r, ok in caught.items() if not ok)
    by_unit_tests, never = {}, []
    if missed and not a.sweeps_only:
        missed, by_unit_tests, unreached = judge_by_unit_tests(a, missed)
        # A name the text gives where a take may be made, under which neither the sweeps nor the
        # unit tests ever took: no run made a take of it to remove. Said apart, for a reader to
        # tell a name that only a copy or a log is given (no take) from a take nothing reaches.
        never = [r for r in unreached if reached and r not in reached]
        missed = [r for r in missed if r not in never]
    lines = [f"routines tried: {len(caught) - len(never)} of {len(routines)} in {time.time() - started:.0f} s"
             + (f" ({len(untried)} chosen left unjudged at the deadline)" if untried else ""),
             f"caught by the unit tests only: {len(by_unit_tests)}"]
    lines += [f"  {r} (by {t})" for r, t in sorted(by_unit_tests.items())]
    lines += [f"named where a take may be made, but no sweep and no unit test took under the name: {len(never)}"]
    lines += [f"  {r}" for r in never]
    lines += [f"not caught by any judge: {len(missed)}"] + [f"  {r} ({reach_of(r)})" for r in missed]
    return said(lines, a.out, missed)


def record_key(name):
    """A file name for a case's or a shard's records: its name made safe, and a hash of it."""
    return re.sub(r"[^\w.-]+", "_", name)[-80:] + "-" + hashlib.sha1(name.encode()).hexdigest()[:10]


def write_whole(path, text):
    """Writes a record so that it is there whole or not at all."""
    with open(path + ".part", "w") as f:
        f.write(text)
    os.replace(path + ".part", path)


def records_of_build(store, build):
    """Keeps the records in `store` to the build that made them: the test program's size and time
    are written there first, and a store of another build is refused (exit 2)."""
    st = os.stat(test_program(build))
    said_build = f"{test_program(build)}\t{st.st_size}\t{st.st_mtime_ns}\n"
    mark = os.path.join(store, "build.txt")
    if os.path.exists(mark):
        with open(mark) as f:
            if f.read() != said_build:
                print(f"{store} holds the records of another build (see {mark}); give a fresh --reach-dir", file=sys.stderr)
                sys.exit(2)
    else:
        write_whole(mark, said_build)


def plain_sweeps(a, cases, store):
    """The plain pass: each case once with no take skipped, recording what it reached, its records
    kept in `store` (a case's reach, then whether it passed, written last) and reused there when a
    run is resumed or split. ({case: True/False, or None where the deadline came first},
    {case: its reach file})"""
    files = {c: os.path.join(store, record_key(c) + ".reach") for c in cases}

    def one(c):
        status = files[c][:-len(".reach")] + ".status"
        if os.path.exists(status):
            with open(status) as f:
                return f.read().startswith("passed")
        part = files[c] + ".part"
        if os.path.exists(part):
            os.remove(part)
        began = time.time()
        ok = run_case(a.build, c, None, a.timeout, part, keep=files[c][:-len(".reach")] + ".out")
        if ok is None:
            return None
        if os.path.exists(part):
            os.replace(part, files[c])
        else:
            write_whole(files[c], "")
        write_whole(status, f"{'passed' if ok else 'failed'}\t{c}\t{time.time() - began:.1f}\n")
        return ok

    with concurrent.futures.ThreadPoolExecutor(a.j) as pool:
        plain = dict(zip(cases, pool.map(one, cases)))
    return plain, files


# The plain unit tests run in this many shards whatever -j is, so that a store's shards serve
# a later run at another -j, and a shard cut by its time loses little.
UNIT_SHARDS = 48


def plain_unit_tests(a, store):
    """The unit tests' plain run, shard by shard, each recording the sites its tests reached and
    their times, kept in `store` as the sweeps' records are. ({site: tests}, the tests that fail
    plainly, {test: seconds}, shards the deadline left unrun)"""
    unit_dir = os.path.join(store, "unit-" + record_key(a.unit_tests or "all"))
    os.makedirs(unit_dir, exist_ok=True)

    def one(k):
        base = os.path.join(unit_dir, f"shard{k}of{UNIT_SHARDS}")
        if os.path.exists(base + ".status"):
            with open(base + ".status") as f:
                return json.load(f)
        for ext in (".reach", ".reach.part"):
            if os.path.exists(base + ext):
                os.remove(base + ext)
        times = {}
        failed = run_unit_tests(a.build, None, None, a.unit_timeout * 4, base + ".reach.part", (k, UNIT_SHARDS),
                                a.unit_tests, times)
        if failed is CUT:
            return None
        if os.path.exists(base + ".reach.part"):
            os.replace(base + ".reach.part", base + ".reach")
        record = {"failed": failed or [], "times": times}
        write_whole(base + ".status", json.dumps(record))
        return record

    with concurrent.futures.ThreadPoolExecutor(a.j) as pool:
        records = list(pool.map(one, range(UNIT_SHARDS)))
    tests_of = {}
    for routine, tests in read_test_reach(os.path.join(unit_dir, f"shard{k}of{UNIT_SHARDS}.reach")
                                          for k in range(UNIT_SHARDS)).items():
        if routine.startswith(SITE_PREFIX):
            tests_of.setdefault(site_of(routine), set()).update(tests)
    broken = {t for r in records if r for t in r["failed"]}
    times = {t: s for r in records if r for t, s in r["times"].items()}
    return tests_of, broken, times, sum(r is None for r in records)


def function_at(site):
    """The name of the function whose body holds the site's line, read from the lines above it
    (a definition starting at the line's start), or "?"."""
    path, _, line = site[len(SITE_PREFIX):].rpartition(":")
    try:
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")[:int(line)]
    except (OSError, ValueError):
        return "?"
    for t in reversed(lines):
        m = re.match(r"^(?![\s#/}])(?!(?:if|for|while|switch|return|namespace|struct|class|else|do|using|template)\b)"
                     r"[\w:<>,*&\[\] ]*?\b([A-Za-z_][\w:]*)\s*\(", t)
        if m and not t.rstrip().endswith(";"):
            return m.group(1)
    return "?"


def parse_deadline(text):
    """The deadline given as seconds from now, or as a time of day "HH:MM" (UTC, the next one)."""
    if not text:
        return 0.0
    if ":" not in text:
        return time.time() + int(text)
    h, m = (int(x) for x in text.split(":"))
    now = time.time()
    day = now - now % 86400
    at = day + h * 3600 + m * 60
    return at if at > now else at + 86400


def main_sites(a):
    """One take at a time, by its site: the sweep cases whose plain run reached the site run with it
    removed, then the unit tests that reached it; each take no judge catches is listed, apart from
    those whose bound below every judge's floor is said beside them."""
    BUILD[0] = os.path.abspath(a.build)
    names = ctest_names(a.build)  # once, before any case runs: ctest lists the tests anew on a new build
    if a.cases:
        names = [n for n in names if re.search(a.cases, n)]
    texts = text_sites()
    wanted = lambda site: not a.files or re.search(a.files, site[len(SITE_PREFIX):])
    if a.files:
        # Only the cases that can reach the files' takes, as for a routine those folders name.
        names = cases_for({folder for site, folder in texts.items() if wanted(site)}, names)
    started = time.time()
    store = a.reach_dir or tempfile.mkdtemp(prefix="take_removal_")
    os.makedirs(store, exist_ok=True)
    records_of_build(store, a.build)
    try:
        return judge_sites(a, names, texts, wanted, store, started)
    finally:
        if not a.reach_dir:
            shutil.rmtree(store, ignore_errors=True)


# A site no take stands at: removed, it removes nothing, but sites are told apart as in a removal.
NO_SITE = SITE_PREFIX + "no/take/stands/here.cpp:1"

# The kinds of sweep case by their time, cheapest first: a call sweep case takes a few seconds, a
# seed row about as long, the device sweep some fifteen, a frame sweep's seeds and rows tens, a
# hunt of frames up to a minute.
CASE_KINDS = ("HostileSweep.Every", "HostileSweepSeeds", "DeviceShapeSweep", "HostileFrameSweep.", "HostileFrameSweepSeeds",
              "HostileFrameSweepHunt")


CASE_SECONDS = (3, 3, 16, 30, 30, 45, 30)  # about, a kind (the last: any other)


def case_cost_rank(case):
    return next((k for k, kind in enumerate(CASE_KINDS) if kind in case), len(CASE_KINDS))


def judge_sites(a, names, texts, wanted, store, started):
    plain, files = plain_sweeps(a, names, store)
    unrun = [c for c, ok in plain.items() if ok is None]
    reached = sites_in_reach(read_reach(files[c] for c in names if plain[c] is not None))
    by_case = {c: sites_in_reach(read_reach([files[c]])) for c in names if plain[c] is not None}
    # A frame sweep case runs, for a site, only the trials whose frames took there.
    frames_of = {} if a.whole_frame_cases else {c: frame_trials(files[c]) for c in names if plain[c]}
    frames_of = {c: r for c, r in frames_of.items() if r[0]}

    def known_for(case, site):
        return frame_known(frames_of[case], site) if case in frames_of else None

    def case_seconds(case, site):
        rank = case_cost_rank(case)
        return CASE_SECONDS[rank] * (frame_share_run(frames_of[case], site) if case in frames_of else 1.0)

    if frames_of:
        share = [frame_share_run(r, s) for c, r in frames_of.items() for s in by_case[c]]
        print(f"frame sweep cases with their trials recorded: {len(frames_of)}; a site's such case runs "
              f"{100 * sum(share) / max(len(share), 1):.1f}% of its trials on average", flush=True)
    print(f"plain pass: {len(names)} cases in {time.time() - started:.0f} s ({len(unrun)} left unrun at the deadline); "
          f"{len(reached)} sites reached", flush=True)
    broken = [c for c, ok in plain.items() if ok is False]
    if broken:
        print(f"{len(broken)} cases fail with no take skipped (left out; what ctest said of each in {store}): "
              f"{' '.join(broken)}")
    if unrun:
        # A site judged by some of its cases only could be said not caught wrongly: none is judged.
        print(f"the plain pass is not whole: run again with --reach-dir {store} to go on", flush=True)
        return 1
    sites = sorted(s for s in set(texts) | set(reached) if wanted(s) and (s in reached or not a.reached_only))
    unreached = [s for s in sites if s not in reached]
    # A site's cases in the order most likely to catch its removal soonest: those where its take
    # took the most units for each second the case runs first (the work its removal leaves unpaid
    # is largest there), the cheap ones (the call sweep's, a few seconds each) before the dear
    # at equal units. The sites' cases run side by side with the other sites', and a site's cases
    # end with the first that fails. Every case that reached a site runs before it is said not
    # caught, so the order changes how soon a site is judged, never how.
    def case_order(s):
        def key(c):
            return (-by_case[c][s][1] / max(case_seconds(c, s), 0.1), case_cost_rank(c), c)
        return key

    cases_of = {s: sorted((c for c in names if plain[c] and s in by_case[c]), key=case_order(s))
                for s in sites if s in reached}
    order = sorted(cases_of, key=lambda s: (sum(case_seconds(c, s) for c in cases_of[s]), s))
    # The verdicts said so far, kept with the records: a resumed run judges only the sites left.
    said_file = os.path.join(store, "verdicts-" + record_key(f"{a.cases}|{a.unit_tests}|{a.sweeps_only}"
                                                             + ("|confirmed" if a.confirm else "")) + ".tsv")
    earlier = {}
    if a.reach_dir and os.path.exists(said_file):
        with open(said_file) as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                if len(parts) == 4:
                    earlier[(parts[0], parts[1])] = (parts[2], parts[3])
    lock = threading.Lock()

    def say(judge, site, verdict, by, line):
        print(line, flush=True)
        if a.reach_dir:
            with open(said_file, "a") as f:
                f.write(f"{judge}\t{site}\t{verdict}\t{by}\n")

    caught, missed, cut = {}, [], set()
    by_unit_tests, unit_cut = {}, []
    for s in order:
        v = earlier.get(("sweeps", s))
        if v and v[0] == "caught":
            caught[s] = v[1]
        elif v:
            missed.append(s)
    if earlier:
        print(f"{len(caught) + len(missed)} sites judged by the sweeps in an earlier run (verdicts in {said_file})",
              flush=True)
    # The unit tests' plain run first (a minute or so), so that each site no sweep case caught is
    # judged by the unit tests at once, within the same -j as the cases.
    unit = None
    if not a.sweeps_only:
        unit_started = time.time()
        unit = plain_unit_tests(a, store)
        print(f"unit tests' plain run: {time.time() - unit_started:.0f} s ({unit[3]} of {UNIT_SHARDS} shards "
              f"left unrun at the deadline); {len(unit[1])} fail with no take skipped (left out)"
              + (": " + " ".join(sorted(unit[1])) if unit[1] else ""), flush=True)

    def judge_unit(site):
        """The unit tests' turn for a site no sweep case caught (or none reached)."""
        if unit is None:
            return
        v = earlier.get(("unit", site))
        if v:
            with lock:
                if v[0] == "caught":
                    by_unit_tests[site] = v[1]
            return
        tests_of, broken_tests, times, unit_unrun = unit
        tests = sorted(tests_of.get(site, set()) - broken_tests)
        if unit_unrun:
            by = CUT
        elif not tests:
            by = None
        else:
            # A run that does not end is a finding, but only well past what the tests took plainly.
            limit = max(a.unit_timeout, 4 * sum(times.get(t, a.unit_timeout) for t in tests) + 30)
            failed = run_unit_tests(a.build, tests, site, limit)
            by = failed if failed is CUT else failed[0] if failed else None
        with lock:
            if by is CUT:
                unit_cut.append(site)
                print(f"cut at the deadline in the unit tests' turn: {site}", flush=True)
            elif by:
                by_unit_tests[site] = by
                say("unit", site, "caught", by, f"caught by the unit tests: {site} (by {by})")
            else:
                say("unit", site, "missed", len(tests), f"not caught by the unit tests: {site} ({len(tests)} of them reached it)")

    # Tasks: first a site's unit tests for the sites the sweeps never reached or missed before,
    # then the sites' cases, cheapest site first. A worker takes the next case of the first site
    # none of whose cases runs, so that a case is seldom run for a site that another case is
    # catching meanwhile; only when every site left has one running does a site get a second.
    # When a case catches a site, the site's other cases that still run are ended.
    unit_tasks = list(unreached + missed)
    pending = {s: list(reversed(cases_of[s])) for s in order if s not in caught and s not in missed}
    running = {s: 0 for s in order}
    stops = {s: Stop() for s in order}
    left = {s: len(cases_of[s]) for s in order}
    first_open = [0]  # the sites before this place in `order` have no case left to start

    def next_task():
        with lock:
            if unit_tasks:
                return unit_tasks.pop(0), None
            busy = None
            k = first_open[0]
            while k < len(order) and (order[k] in caught or order[k] in cut or not pending.get(order[k])):
                k += 1
            first_open[0] = k
            for s in order[k:]:
                if s in caught or s in cut or not pending.get(s):
                    continue
                if running[s] == 0:
                    busy = s
                    break
                if busy is None:
                    busy = s
            if busy is None:
                return None
            running[busy] += 1
            return busy, pending[busy].pop()

    def worker():
        while True:
            task = next_task()
            if task is None:
                return
            site, case = task
            if case is None:
                judge_unit(site)
                continue
            began = time.time()
            ok = run_case(a.build, case, site, a.timeout, stop=stops[site], known=known_for(case, site))
            with lock, open(os.path.join(store, "runs.tsv"), "a") as f:
                # Each run's time, for a reader to weigh a run of some trials against the whole case.
                f.write(f"{site}\t{case}\t{time.time() - began:.1f}\t"
                        f"{case_seconds(case, site) / CASE_SECONDS[case_cost_rank(case)]:.3f}\t{ok}\n")
            if ok is False and a.confirm:
                ok = confirmed_catch(site, case)
            then_unit = False
            with lock:
                left[site] -= 1
                running[site] -= 1
                if ok is None:
                    if site not in cut and site not in caught:
                        cut.add(site)
                        print(f"cut at the deadline: {site}", flush=True)
                elif not ok and site not in caught and site not in cut:
                    caught[site] = case
                    stops[site].stop()
                    say("sweeps", site, "caught", case, f"caught: {site} (by {case})")
                elif left[site] == 0 and site not in caught and site not in cut:
                    missed.append(site)
                    then_unit = True
                    say("sweeps", site, "missed", len(cases_of[site]), f"NOT CAUGHT: {site} ({len(cases_of[site])} cases run)")
            if then_unit:
                judge_unit(site)

    controls = {}

    def control_of(case):
        """Whether the case passes with sites told apart and none removed (a site no take stands
        at skipped): the time a take's site costs to note is the removal runs' too."""
        path = os.path.join(store, record_key(case) + ".control")
        with lock:
            if case in controls:
                return controls[case]
        if os.path.exists(path):
            with open(path) as f:
                ok = f.read().startswith("passed")
        else:
            ok = run_case(a.build, case, NO_SITE, a.timeout)
            if ok is not None:
                write_whole(path, f"{'passed' if ok else 'failed'}\t{case}\n")
        with lock:
            controls[case] = ok
        return ok

    def confirmed_catch(site, case):
        """A case that failed with the site removed catches it when it fails so again and passes
        with nothing removed; else it is said and counts as passed (None: the deadline came)."""
        again = run_case(a.build, case, site, a.timeout, stop=stops[site], known=known_for(case, site))
        control = control_of(case) if again is False else True
        if again is None or control is None:
            return None
        if again is False and control:
            return False
        print(f"not a catch: {site} by {case} (with it removed again: {'failed' if again is False else 'passed'}; "
              f"with nothing removed: {'passed' if control else 'failed'})", flush=True)
        return True

    for s in order:
        if not cases_of[s] and s not in caught and s not in missed:
            missed.append(s)  # reached only by cases that fail plainly
            say("sweeps", s, "missed", 0, f"NOT CAUGHT: {s} (0 cases run)")
            unit_tasks.insert(0, s)
    workers = [threading.Thread(target=worker) for _ in range(max(a.j, 1))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    missed = [s for s in missed + unreached if s not in by_unit_tests and s not in unit_cut]
    bounded = [s for s in missed if bound_said_beside(s)]
    missed = [s for s in missed if s not in bounded]
    untried = sorted(cut)
    lines = [f"sites tried: {len(sites) - len(untried)} of {len(sites)} in {time.time() - started:.0f} s "
             f"({len(sites) - len(unreached)} reached by the sweeps)",
             f"caught by the sweeps: {len(caught)}"]
    lines += [f"  {s} (by {c})" for s, c in sorted(caught.items())]
    lines += [f"caught by the unit tests only: {len(by_unit_tests)}"]
    lines += [f"  {s} (by {t})" for s, t in sorted(by_unit_tests.items())]
    lines += [f"not caught, the bound below every judge's floor said beside the take: {len(bounded)}"]
    lines += [f"  {s}" for s in bounded]
    lines += [f"left untried at the deadline: {len(untried)}"] + [f"  {s}" for s in untried]
    lines += [f"not caught by the sweeps, the unit tests' turn cut at the deadline: {len(unit_cut)}"]
    lines += [f"  {s} in {function_at(s)}" for s in sorted(unit_cut)]
    lines += [f"not caught by any judge: {len(missed)}"]
    lines += [f"  {s} in {function_at(s)}" + ("" if s in reached else " (never reached by the sweeps)") for s in missed]
    return said(lines, a.out, missed)


if __name__ == "__main__":
    sys.exit(main())
