#!/usr/bin/env python3
"""The Windows preview, under Wine, ends on its own unless a player double-clicked it.

Usage: console_wait.py LAUNCHER_EXE PREVIEW_EXE WINE_RUN

Started as launchers start it (input from NUL, output to a pipe, no window; preview_launcher.exe
measures it inside Wine: it must end by itself, within a second on a machine not loaded by other
tests) and in a terminal with input from /dev/null
(output to a pseudo-terminal: it must end by itself), it must never ask for a key. With input from the terminal itself, the
console Wine makes for it alone is as a double click's: there it asks for a key and ends on one.
"""
import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

# Measured inside Wine, from the start of the process to its end. It takes a few hundred
# milliseconds; a machine loaded by the other tests may need more: the wait it must not do is forever.
LIMIT_MS = 10000
TERMINAL_LIMIT_S = 15
PROMPT = b"Pressanykey"  # as shown(), without the spaces


def read_all(fd):
    out = b""
    while select.select([fd], [], [], 0.2)[0]:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    return out


def shown(out):
    # Wine's console draws each character between cursor controls, and moves the cursor for a space.
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\s", b"", out)


def launcher_case(launcher, wine_run, preview, args):
    run = subprocess.run([wine_run, launcher, str(LIMIT_MS), preview] + args, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=60)
    out = run.stdout
    problems = []
    if b"still running after" in out:
        problems.append("still running after %d ms" % LIMIT_MS)
    elif b"preview_launcher: ended in" not in out:
        problems.append("the launcher failed: %r %r" % (out[-500:], run.stderr[-500:]))
    if PROMPT in shown(out):
        problems.append("it asked for a key")
    ended = re.search(rb"preview_launcher: ended in \d+ ms", out)
    if ended:
        print("     " + ended.group(0).decode())
    return problems, out


def terminal_case(wine_run, preview, args):
    master, slave = pty.openpty()
    started = time.monotonic()
    process = subprocess.Popen([wine_run, preview] + args, stdin=subprocess.DEVNULL, stdout=slave,
                               stderr=slave, start_new_session=True)
    os.close(slave)
    problems = []
    out = b""
    # Wine's own start and its console drawing each character come on top of the program's time, and
    # take seconds when the machine is loaded: the bound is generous, the wait it must not do is
    # forever, and the prompt tells a wait apart from slow drawing.
    took = None
    try:
        while process.poll() is None and time.monotonic() - started < TERMINAL_LIMIT_S:
            out += read_all(master)
        process.wait(timeout=0.5)
        took = time.monotonic() - started
        out += read_all(master)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        out += read_all(master)
        problems.append("still running after %.0f s" % TERMINAL_LIMIT_S)
    os.close(master)
    if PROMPT in shown(out):
        problems.append("it asked for a key")
    if took is not None:
        print("     the terminal case took %.2f s" % took)
    return problems, out


def console_input_case(wine_run, preview, args):
    master, slave = pty.openpty()
    process = subprocess.Popen([wine_run, preview] + args, stdin=slave, stdout=slave, stderr=slave,
                               start_new_session=True)
    os.close(slave)
    problems = []
    out = b""
    deadline = time.monotonic() + 30
    while PROMPT not in shown(out) and time.monotonic() < deadline and process.poll() is None:
        if select.select([master], [], [], 0.2)[0]:
            try:
                out += os.read(master, 65536)
            except OSError:
                break
    if PROMPT not in shown(out):
        problems.append("it never asked for a key")
    else:
        os.write(master, b"x")
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        problems.append("a key did not end it")
    os.close(master)
    return problems, shown(out)


def main():
    launcher, preview, wine_run = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="brindle-console-")
    ini = os.path.join(work, "s.ini")
    with open(ini, "w") as f:
        f.write("[points]\n2 = 2\n")
    failed = 0
    for name, case in (("launcher --version", lambda: launcher_case(launcher, wine_run, preview, ["--version"])),
                       ("launcher FILE", lambda: launcher_case(launcher, wine_run, preview, [ini])),
                       ("terminal FILE </dev/null", lambda: terminal_case(wine_run, preview, [ini])),
                       ("terminal --help </dev/null", lambda: terminal_case(wine_run, preview, ["--help"])),
                       ("terminal FILE, input from the console",
                        lambda: console_input_case(wine_run, preview, [ini]))):
        problems, out = case()
        for problem in problems:
            print("FAIL %s: %s\n%s" % (name, problem, out[-600:].decode("utf-8", "replace")))
        if not problems:
            print("ok   %s" % name)
        failed |= bool(problems)
    os.remove(ini)
    os.rmdir(work)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
