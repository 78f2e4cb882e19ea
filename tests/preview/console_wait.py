#!/usr/bin/env python3
"""The Windows preview, under Wine, ends on its own unless a player can see its window and press a key.

Usage: console_wait.py LAUNCHER_EXE PREVIEW_EXE WINE_RUN DISPLAY_WINE_DIR

DISPLAY_WINE_DIR holds a Wine prefix of its own for the cases on the X display, a copy of the tests'
own: a Wine server draws on the display it started with, and the tests' own has none.

Started as launchers start it (preview_launcher.exe measures it inside Wine: it must end by itself
within a second): input from NUL and output to a pipe, no window; no input handle at all and output
to a pipe; no handles and no window; a console of its own whose window is hidden, on an X display of
its own (Xvfb) where Wine draws console windows. In a terminal, with input from /dev/null or from the
terminal itself (Wine's console then has no window: the terminal stays when it ends), it must end by
itself too. Only in a console window of its own in sight, as a double click gives, does it ask for a
key, and a key pressed there ends it.
"""
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Measured inside Wine, from the start of the process to its end. It takes a few hundred
# milliseconds; a machine loaded by the other tests may need more: the wait it must not do is forever.
LIMIT_MS = 10000
# Each launch must end within this, as measured inside Wine. A loaded machine may slow one start:
# such a launch is measured once more; a wait for a key never ends.
WITHIN_MS = 1000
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


def on_display(wine_run, display):
    # The command and environment that run a Windows program on the display, in its own prefix.
    if not display:
        return [wine_run], dict(os.environ)
    number, wine_dir = display
    with_wine = os.path.join(os.path.dirname(wine_run), "with-wine")
    return [with_wine, wine_run], dict(os.environ, BRINDLE_WINE_DISPLAY=number, BRINDLE_WINE_DIR=wine_dir)


def launcher_case(launcher, wine_run, preview, mode, args, display=None):
    command, env = on_display(wine_run, display)
    for attempt in range(2):
        run = subprocess.run(command + [launcher, str(LIMIT_MS), mode, preview] + args, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=90, env=env)
        out = run.stdout
        problems = []
        if b"still running after" in out:
            problems.append("still running after %d ms" % LIMIT_MS)
        elif b"preview_launcher: ended in" not in out:
            problems.append("the launcher failed: %r %r" % (out[-500:], run.stderr[-500:]))
        if PROMPT in shown(out):
            problems.append("it asked for a key")
        ended = re.search(rb"preview_launcher: ended in (\d+) ms", out)
        if ended:
            print("     " + ended.group(0).decode())
            if int(ended.group(1)) > WITHIN_MS and not problems:
                problems.append("it took %s ms, more than %d" % (ended.group(1).decode(), WITHIN_MS))
        if not problems or attempt == 1 or not ended:
            return problems, out
    return problems, out


def shown_window_case(launcher, wine_run, preview, args, display):
    # The launcher waits, then presses a key in the preview's window: it must still be waiting then.
    command, env = on_display(wine_run, display)
    run = subprocess.run(command + [launcher, "3000", "shown", preview] + args, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=90, env=env)
    problems = []
    if b"preview_launcher: a key ended it" not in run.stdout:
        problems.append("it did not wait for a key in its window, or a key did not end it: %r" % run.stdout[-500:])
    return problems, run.stdout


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
    # Input and output a terminal: Wine's console for it has no window, and the terminal stays.
    master, slave = pty.openpty()
    process = subprocess.Popen([wine_run, preview] + args, stdin=slave, stdout=slave, stderr=slave,
                               start_new_session=True)
    os.close(slave)
    problems = []
    out = b""
    deadline = time.monotonic() + TERMINAL_LIMIT_S
    while time.monotonic() < deadline and process.poll() is None:
        if select.select([master], [], [], 0.2)[0]:
            try:
                out += os.read(master, 65536)
            except OSError:
                break
    # The terminal closes as the program ends, a moment before its status is in.
    try:
        process.wait(timeout=max(0.5, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        problems.append("still running after %.0f s" % TERMINAL_LIMIT_S)
    out += read_all(master)
    os.close(master)
    if PROMPT in shown(out):
        problems.append("it asked for a key")
    return problems, shown(out)


def console_text_case(wine_run, preview, work):
    # Names as Explorer shows them: the report reaches Wine's console as text, not as bytes that the
    # console's code page turns into others ("ÐŸÑ‘Ñ‚Ñ€" for "Пётр").
    folder = os.path.join(work, "Пётр", "my mods")
    os.makedirs(folder)
    path = os.path.join(folder, "brindle.ini")
    with open(path, "w") as f:
        f.write("[points]\n2 = 2\nnonsense\n")
    problems, out = console_input_case(wine_run, preview, ["Z:" + path.replace("/", "\\")])
    name = "Пётр".encode("utf-8")
    if out.count(name) != 2:  # in the bad line's message and in the summary
        problems.append("the folder's name shows %d times, not 2" % out.count(name))
    os.remove(path)
    os.rmdir(folder)
    os.rmdir(os.path.dirname(folder))
    return problems, out


def detached_chart_case(launcher, wine_run, preview, work, ini):
    # Without a console, standard output goes nowhere: the chart is written all the same.
    chart = os.path.join(work, "detached.svg")
    problems, out = launcher_case(launcher, wine_run, preview, "detached",
                                  ["--svg", "Z:" + chart.replace("/", "\\"), ini])
    if not os.path.isfile(chart):
        problems.append("no chart written")
    else:
        with open(chart, "rb") as f:
            if not f.read().endswith(b"</svg>\n"):
                problems.append("the chart is not whole")
        os.remove(chart)
    return problems, out


def start_display():
    # An X display of our own, for Wine to draw console windows on; its number as Xvfb picks it.
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "800x600x24"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def copy_of_the_tests_prefix(wine_dir):
    # Made once and kept for later runs, from the prefix that tools/with-wine, which runs the suite,
    # names in WINEPREFIX. Wine may drop a file of it meanwhile: what has gone is not copied.
    prefix = os.path.join(wine_dir, "prefix")
    if os.path.isfile(os.path.join(prefix, "system.reg")):
        return

    def copy_present(source, target):
        try:
            shutil.copy2(source, target)
        except FileNotFoundError:
            pass

    shutil.rmtree(wine_dir, ignore_errors=True)
    os.makedirs(wine_dir)
    shutil.copytree(os.environ["WINEPREFIX"], prefix + ".new", symlinks=True, copy_function=copy_present)
    os.rename(prefix + ".new", prefix)


def main():
    launcher, preview, wine_run, display_wine_dir = sys.argv[1:5]
    work = tempfile.mkdtemp(prefix="brindle-console-")
    ini = os.path.join(work, "s.ini")
    with open(ini, "w") as f:
        f.write("[points]\n2 = 2\n")
    failed = 0
    server, number = start_display()
    display = (number, os.path.abspath(display_wine_dir))
    copy_of_the_tests_prefix(display[1])
    cases = [("launcher --version, input NUL", lambda: launcher_case(launcher, wine_run, preview, "nul", ["--version"])),
             ("launcher FILE, input NUL", lambda: launcher_case(launcher, wine_run, preview, "nul", [ini])),
             ("launcher FILE, no input handle", lambda: launcher_case(launcher, wine_run, preview, "no-input", [ini])),
             ("launcher FILE, no handles, no window",
              lambda: launcher_case(launcher, wine_run, preview, "no-window", [ini])),
             ("launcher --svg CHART FILE, no console at all",
              lambda: detached_chart_case(launcher, wine_run, preview, work, ini)),
             ("launcher FILE, a hidden console window",
              lambda: launcher_case(launcher, wine_run, preview, "hidden", [ini], display)),
             ("terminal FILE </dev/null", lambda: terminal_case(wine_run, preview, [ini])),
             ("terminal --help </dev/null", lambda: terminal_case(wine_run, preview, ["--help"])),
             ("terminal FILE, input from the terminal", lambda: console_input_case(wine_run, preview, [ini])),
             ("terminal FILE in a Cyrillic folder", lambda: console_text_case(wine_run, preview, work)),
             ("a console window in sight", lambda: shown_window_case(launcher, wine_run, preview, [ini], display))]
    for name, case in cases:
        problems, out = case()
        for problem in problems:
            print("FAIL %s: %s\n%s" % (name, problem, out[-600:].decode("utf-8", "replace")))
        if not problems:
            print("ok   %s" % name)
        failed |= bool(problems)
    server.terminate()
    server.wait()
    os.remove(ini)
    os.rmdir(work)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
