#!/usr/bin/env python3
"""The Windows preview, under Wine, reads regular files only and writes its chart only to one.

Usage: wine_devices.py PREVIEW_EXE WINE_RUN

Devices under Windows' reserved names, a device and a FIFO under names of their own and a folder
are each refused with exit status 2 and one line, at once: none is read, and no chart goes to one.
A file whose read fails is one that cannot be read.
"""
import os
import shutil
import subprocess
import sys
import tempfile

FALLBACK = ": the plugin falls back to 2 points per level"
DEVICE = "a Windows device name, not a file"
NOT_REGULAR = "not a regular file"
FOLDER = "a folder, not a file"


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def run(wine_run, preview, args, cwd):
    try:
        done = subprocess.run([wine_run, preview] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30)
    except subprocess.TimeoutExpired:
        return None
    # Lines as composed, before they were wrapped for a console: the continuations are indented.
    return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r\n", "\n").replace("\n  ", " "), \
        done.stderr.decode("utf-8", "replace").replace("\r\n", "\n").replace("\n  ", " ")


def main():
    preview, wine_run = sys.argv[1:3]
    work = tempfile.mkdtemp(prefix="brindle-devices-")
    failed = []
    try:
        ini = "[points]\n5 = 3\n"
        with open(os.path.join(work, "brindle.ini"), "w") as f:
            f.write(ini)
        os.mkfifo(os.path.join(work, "fifo.ini"))
        os.mkfifo(os.path.join(work, "fifo.svg"))
        os.mkdir(os.path.join(work, "folder.ini"))
        os.mkdir(os.path.join(work, "folder.svg"))
        before = sorted(os.listdir(work))

        reads = [("NUL", DEVICE), ("nul.ini", DEVICE), ("CON", DEVICE), ("Aux", DEVICE), ("prn.ini", DEVICE),
                 ("COM1", DEVICE), ("com9.ini", DEVICE), ("LPT1.txt", DEVICE), ("Z:\\dev\\zero", NOT_REGULAR),
                 (wine_path(os.path.join(work, "fifo.ini")), NOT_REGULAR), ("folder.ini", FOLDER)]
        for name, reason in reads:
            seen = run(wine_run, preview, [name], work)
            expected = (2, "brindle-preview: %s: cannot be read (%s)%s\n" % (name, reason, FALLBACK))
            if seen is None:
                failed.append("%s: still running after 30 s" % name)
            elif (seen[0], seen[2]) != expected or not seen[1].endswith("\nCould not read/parse config file %s\n" % name):
                failed.append("%s: exit %d, stderr %r, expected %r" % (name, seen[0], seen[2], expected))
            else:
                print("ok   %s: refused (%s)" % (name, reason))

        charts = [("NUL.svg", DEVICE), ("aux.svg", DEVICE), ("COM1.svg", DEVICE), ("con.SVG", DEVICE),
                  ("lpt9.svg", DEVICE), (wine_path(os.path.join(work, "fifo.svg")), NOT_REGULAR),
                  ("folder.svg", FOLDER)]
        for name, reason in charts:
            seen = run(wine_run, preview, ["--svg", name, "brindle.ini"], work)
            expected = (2, "", "brindle-preview: %s: cannot write the chart (%s)\n" % (name, reason))
            if seen is None:
                failed.append("--svg %s: still running after 30 s" % name)
            elif seen != expected:
                failed.append("--svg %s: %r, expected %r" % (name, seen, expected))
            else:
                print("ok   --svg %s: refused (%s)" % (name, reason))

        # A file that opens as a regular one but fails at its first read (offset 0 of a process's
        # memory is unmapped) is one that cannot be read, as it is for the plugin; the reason is the
        # C runtime's.
        os.symlink("/proc/self/mem", os.path.join(work, "unreadable.ini"))
        before.append("unreadable.ini")
        seen = run(wine_run, preview, ["unreadable.ini"], work)
        told = "brindle-preview: unreadable.ini: cannot be read ("
        if seen is None or seen[0] != 2 or not seen[2].startswith(told) or not seen[2].endswith(")" + FALLBACK + "\n") \
                or not seen[1].endswith("\nCould not read/parse config file unreadable.ini\n"):
            failed.append("unreadable.ini: %r, expected status 2, %r... on standard error" % (seen, told))
        else:
            print("ok   unreadable.ini: cannot be read")

        # Standard input that is a device, not a pipe, is refused too.
        seen = run(wine_run, preview, ["-"], work)
        expected = (2, "", "brindle-preview: standard input: cannot be read (not a pipe or a file)\n")
        if seen != expected:
            failed.append("- </dev/null: %r, expected %r" % (seen, expected))
        else:
            print("ok   - </dev/null: refused")

        after = sorted(os.listdir(work))
        if after != before:
            failed.append("the folder holds %s, before %s" % (after, before))
        with open(os.path.join(work, "brindle.ini")) as f:
            if f.read() != ini:
                failed.append("brindle.ini changed")

        # A regular file still takes the chart, and a longer one is replaced whole.
        with open(os.path.join(work, "chart.svg"), "w") as f:
            f.write("x" * (1 << 20))
        seen = run(wine_run, preview, ["--svg", "chart.svg", "brindle.ini"], work)
        with open(os.path.join(work, "chart.svg"), "rb") as f:
            chart = f.read()
        if seen is None or seen[0] != 0 or not chart.startswith(b"<?xml") or not chart.endswith(b"</svg>\n"):
            failed.append("--svg chart.svg: %r, chart starts %r, ends %r" % (seen, chart[:20], chart[-20:]))
        else:
            print("ok   --svg chart.svg: written whole")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failed:
        print("FAIL", failure)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
