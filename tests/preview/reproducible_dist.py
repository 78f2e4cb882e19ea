#!/usr/bin/env python3
"""Two `make dist` runs of one commit in two folders give the same archives, byte for byte.

Usage: reproducible_dist.py SOURCE_DIR WIN_BUILD_DIR DLL_DIR WORK_DIR

The first run packs the tree that `make build` made (WIN_BUILD_DIR, DLL_DIR). The second copies the
sources to WORK_DIR/src, a folder of another name and depth, builds brindle.dll and
brindle-preview.exe there in WORK_DIR/win, a tree of its own, and packs them with that copy's
tools/make-dist. Both trees stay, so that a later run rebuilds only what changed.
"""
import filecmp
import os
import shutil
import subprocess
import sys


def mirror(source, target):
    """The tracked files as they stand in the work tree; a file whose bytes are the same is left
    alone, so that its build stays up to date."""
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z"], check=True, capture_output=True).stdout
    names = [name for name in listed.decode().split("\0") if name and os.path.isfile(os.path.join(source, name))]
    for name in names:
        src, dst = os.path.join(source, name), os.path.join(target, name)
        if os.path.isfile(dst) and filecmp.cmp(src, dst, shallow=False):
            continue
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copy2(src, dst)
    keep = set(names)
    for folder, _, files in os.walk(target):
        for file in files:
            if os.path.relpath(os.path.join(folder, file), target) not in keep:
                os.remove(os.path.join(folder, file))


def main():
    source, win, dll_dir, work = (os.path.abspath(arg) for arg in sys.argv[1:5])
    copy = os.path.join(work, "src")
    tree = os.path.join(work, "win")
    mirror(source, copy)
    if not os.path.isfile(os.path.join(tree, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", copy, "-B", tree, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(copy, "cmake", "mingw-w64-x86_64.cmake")],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", tree, "--target", "brindle", "brindle_preview_cli"], check=True,
                   stdout=subprocess.DEVNULL)

    stamp = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], check=True, capture_output=True,
                           text=True).stdout.strip()
    env = dict(os.environ, SOURCE_DATE_EPOCH=stamp)
    first, second = os.path.join(work, "first"), os.path.join(work, "second")
    for out in (first, second):
        shutil.rmtree(out, ignore_errors=True)
    subprocess.run([os.path.join(source, "tools", "make-dist"), win, dll_dir, first], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(copy, "tools", "make-dist"), tree, os.path.join(tree, "dist"), second],
                   check=True, env=env, stdout=subprocess.DEVNULL)

    failures = []
    names = sorted(os.listdir(first))
    if names != sorted(os.listdir(second)) or "SHA256SUMS" not in names or len(names) != 3:
        failures.append("the runs made %s and %s" % (names, sorted(os.listdir(second))))
    for name in names:
        if not filecmp.cmp(os.path.join(first, name), os.path.join(second, name), shallow=False):
            failures.append("%s differs between %s and %s" % (name, first, second))
    for name in ("brindle.dll",):
        a, b = os.path.join(dll_dir, name), os.path.join(tree, "dist", name)
        if not filecmp.cmp(a, b, shallow=False):
            failures.append("%s differs: %s, %s" % (name, a, b))
    check = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=first, capture_output=True,
                           text=True)
    if check.returncode != 0:
        failures.append("SHA256SUMS does not match the archives: " + check.stdout + check.stderr)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("ok: %s are the same bytes from %s and from %s" % (", ".join(names), source, copy))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
