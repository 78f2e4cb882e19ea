#!/usr/bin/env python3
"""tools/wine-run starts a program once more only after the two ways Wine ends one for nothing.

Usage: wine_run_starts_again.py WINE_RUN

A stand-in for Wine plays each case's starts in turn, each its status and the text of its two
streams: a silent status 1 and the loader's assertion at exit are started once more, and only
once; whatever else a program does is handed back as it came, after one start.
"""
import os
import subprocess
import sys
import tempfile

# The stand-in: the next start of the plan in $PLAN/start-N, counted in $PLAN/starts.
FAKE_WINE = r"""#!/usr/bin/env bash
n=$(( $(cat "$PLAN/starts" 2>/dev/null || echo 0) + 1 ))
echo $n >"$PLAN/starts"
cat "$PLAN/out-$n"
cat "$PLAN/err-$n" >&2
exit $(cat "$PLAN/status-$n")
"""

PASSED = "[  PASSED  ] 1 test.\n"
ASSERTION = "Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion `ns != LM_ID_BASE || i == nloaded' failed!\n"
SILENT = (1, "", "")
AT_EXIT = (127, PASSED, ASSERTION)
GOOD = (0, PASSED, "")

# name, the starts the stand-in plays, the starts expected, what wine-run hands back, starts noted
CASES = [
    ("one good start", [GOOD], 1, GOOD, 0),
    ("a silent status 1, then a good start", [SILENT, GOOD], 2, GOOD, 1),
    ("the loader's assertion at exit, then a good start", [AT_EXIT, GOOD], 2, GOOD, 1),
    ("the assertion at exit twice: no third start", [AT_EXIT, AT_EXIT, GOOD], 2, AT_EXIT, 1),
    ("a silent status 1 twice: no third start", [SILENT, SILENT, GOOD], 2, SILENT, 1),
    ("the assertion, then a silent status 1: no third start", [AT_EXIT, SILENT, GOOD], 2, SILENT, 1),
    ("a failed test is not started again", [(1, "[  FAILED  ] 1 test.\n", ""), GOOD], 1,
     (1, "[  FAILED  ] 1 test.\n", ""), 0),
    ("status 1 with a word on standard error", [(1, "", "err: no such file\n"), GOOD], 1,
     (1, "", "err: no such file\n"), 0),
    ("status 1 with a word on standard output", [(1, "x\n", ""), GOOD], 1, (1, "x\n", ""), 0),
    ("another status in silence", [(3, "", ""), GOOD], 1, (3, "", ""), 0),
    ("the assertion with status 0 is the program's", [(0, PASSED, ASSERTION), GOOD], 1,
     (0, PASSED, ASSERTION), 0),
    ("another assertion of the loader", [(127, PASSED, "Inconsistency detected by ld.so: dl-open.c: 930: x\n"),
                                         GOOD], 1,
     (127, PASSED, "Inconsistency detected by ld.so: dl-open.c: 930: x\n"), 0),
    ("the assertion, then more on standard error", [(127, PASSED, ASSERTION + "err: later\n"), GOOD], 1,
     (127, PASSED, ASSERTION + "err: later\n"), 0),
]


def main():
    wine_run = sys.argv[1]
    failed = []
    with tempfile.TemporaryDirectory(prefix="brindle-wine-run-") as work:
        fake = os.path.join(work, "wine")
        with open(fake, "w") as f:
            f.write(FAKE_WINE)
        os.chmod(fake, 0o755)
        for name, starts, expected_starts, expected, expected_notes in CASES:
            plan = os.path.join(work, "plan")
            os.makedirs(plan, exist_ok=True)
            for old in os.listdir(plan):
                os.remove(os.path.join(plan, old))
            for n, (status, out, err) in enumerate(starts, 1):
                for part, text in (("status", str(status)), ("out", out), ("err", err)):
                    with open(os.path.join(plan, "%s-%d" % (part, n)), "w") as f:
                        f.write(text)
            notes = os.path.join(work, "starts-again.log")
            if os.path.exists(notes):
                os.remove(notes)
            env = dict(os.environ, BRINDLE_WINE=fake, PLAN=plan, BRINDLE_WINE_STARTS_AGAIN=notes,
                       BRINDLE_WINE_DIR=os.path.join(work, "prefix"))
            done = subprocess.run([wine_run, "program.exe", "--flag"], stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, env=env)
            with open(os.path.join(plan, "starts")) as f:
                seen_starts = int(f.read())
            seen_notes = []
            if os.path.exists(notes):
                with open(notes) as f:
                    seen_notes = f.read().splitlines()
            seen = (done.returncode, done.stdout, done.stderr)
            problems = []
            if seen_starts != expected_starts:
                problems.append("%d starts, expected %d" % (seen_starts, expected_starts))
            if seen != expected:
                problems.append("handed back %r, expected %r" % (seen, expected))
            if len(seen_notes) != expected_notes or not all("program.exe --flag" in n for n in seen_notes):
                problems.append("noted %r, expected %d line(s) naming the program" % (seen_notes, expected_notes))
            if problems:
                failed.append("%s: %s" % (name, "; ".join(problems)))
            else:
                print("ok   %s" % name)
    for failure in failed:
        print("FAIL", failure)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
