#!/usr/bin/env python3
"""How the removal script picks the trials of a frame sweep case to run with one take removed:
from a plain run's reach, every trial whose frames never took at the site is given as known
(GM3_FRAME_SWEEP_KNOWN), and the case runs whole where that cannot be relied on."""
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no cache beside the tree's sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import take_removal as tr  # noqa: E402

ROOT = tr.ROOT
A = "runtime/graphics/gs.cpp:120"
B = "game/fades/fades.cpp:275"
C = "game/libc/format.cpp:234"
SET_UP = "runtime/core/work_share.cpp:40"

# A frame sweep case's reach as its plain run writes it: the set-up's sites, then each trial's
# routines and sites closed by its line (seeds, nearness, allowance). The files are absolute, as
# the compiler may give them.
CASE_REACH = f"""= frame set-up\t{ROOT}/{SET_UP}\t8\t800
= frame scene\t0A1B2C3D\t0\t0
a walk\t3\t300
@ {ROOT}/{A}\t2\t20
= frame trial\t2840913317\t0x1.1edc114a8d239p-3\t97
@ {ROOT}/{A}\t1\t10
@ {ROOT}/{B}\t5\t50
= frame trial\t2840913318\t0x1.797p-1\t97
@ {ROOT}/{A}\t1\t10
= frame trial\t2840913318,14976122298101350978\t0x1.7a9p-1\t97
@ {ROOT}/{A}\t1\t10
@ {ROOT}/{C}\t1\t10
@ {ROOT}/{SET_UP}\t1\t10
= frame trial\t2840913319\t0x1.2p-3\t97
"""


def site(s):
    return tr.SITE_PREFIX + s


class FrameTrials(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        tr.BUILD[0] = ROOT

    def tearDown(self):
        self.dir.cleanup()

    def reach(self, text):
        path = os.path.join(self.dir.name, "case.reach")
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_each_trial_keeps_the_sites_its_frames_took_at(self):
        trials, set_up, scene = tr.frame_trials(self.reach(CASE_REACH))
        self.assertEqual(scene, "0A1B2C3D")
        self.assertEqual([(t[0], t[1], t[2]) for t in trials],
                         [("2840913317", "0x1.1edc114a8d239p-3", "97"), ("2840913318", "0x1.797p-1", "97"),
                          ("2840913318,14976122298101350978", "0x1.7a9p-1", "97"), ("2840913319", "0x1.2p-3", "97")])
        self.assertEqual([set(t[3]) for t in trials],
                         [{site(A)}, {site(A), site(B)}, {site(A)}, {site(A), site(C), site(SET_UP)}])
        self.assertEqual(set_up, {site(SET_UP)})
        # The marks are none of the reach the sweeps' totals read.
        reached = tr.sites_in_reach(tr.read_reach([self.reach(CASE_REACH)]))
        self.assertEqual(reached, {site(A): [5, 50], site(B): [5, 50], site(C): [1, 10], site(SET_UP): [1, 10]})

    def test_only_the_trials_that_took_at_the_site_run(self):
        record = tr.frame_trials(self.reach(CASE_REACH))
        cases = [
            # (the site, GM3_FRAME_SWEEP_KNOWN, the share of trials run)
            (B, "a=97;s=0A1B2C3D;2840913317=0x1.1edc114a8d239p-3;2840913318,14976122298101350978=0x1.7a9p-1;"
                "2840913319=0x1.2p-3", 0.25),
            (C, "a=97;s=0A1B2C3D;2840913317=0x1.1edc114a8d239p-3;2840913318=0x1.797p-1;"
                "2840913318,14976122298101350978=0x1.7a9p-1", 0.25),
            (A, None, 1.0),  # every trial took there: the case runs whole
            # The set-up took there: the trials that did not are given with the scene it made,
            # which the sweep compares with the scene the set-up makes with the site removed.
            (SET_UP, "a=97;s=0A1B2C3D;2840913317=0x1.1edc114a8d239p-3;2840913318=0x1.797p-1;"
                     "2840913318,14976122298101350978=0x1.7a9p-1", 0.25),
        ]
        for s, known, share in cases:
            with self.subTest(site=s):
                self.assertEqual(tr.frame_known(record, site(s)), known)
                self.assertEqual(tr.frame_share_run(record, site(s)), share)

    def test_a_case_whose_trials_cannot_be_told_apart_runs_whole(self):
        cases = [
            ("another sweep's reach, no trials", f"a walk\t3\t300\n@ {ROOT}/{B}\t5\t50\n"),
            ("a trial's records not closed by its line", CASE_REACH + f"@ {ROOT}/{B}\t1\t1\n"),
            ("trials judged by two allowances",
             CASE_REACH.replace("0x1.797p-1\t97", "0x1.797p-1\t96")),
        ]
        # A site the set-up took at, where no fingerprint of its scene was recorded: every trial
        # may start from another scene with it removed.
        cases.append(("the set-up took at the site, its scene not said", CASE_REACH.replace(f"{ROOT}/{SET_UP}\t8", f"{ROOT}/{B}\t8")
                      .replace("= frame scene\t0A1B2C3D\t0\t0\n", "")))
        for what, text in cases:
            with self.subTest(what):
                record = tr.frame_trials(self.reach(text))
                self.assertIsNone(tr.frame_known(record, site(B)))
                self.assertEqual(tr.frame_share_run(record, site(B)), 1.0)
        self.assertEqual(tr.frame_trials(os.path.join(self.dir.name, "none.reach")), ([], set(), None))


if __name__ == "__main__":
    unittest.main()
