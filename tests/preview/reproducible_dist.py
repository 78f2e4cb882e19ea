#!/usr/bin/env python3
"""`make dist` of one commit gives the same archives, byte for byte, on any machine.

Usage: reproducible_dist.py SOURCE_DIR WIN_BUILD_DIR DLL_DIR WORK_DIR

Four runs of tools/make-dist, each against the first (packed with the umask 022):
- the tree that `make build` made (WIN_BUILD_DIR, DLL_DIR), packed in the "C" locale;
- the same tree packed in en_US.UTF-8, whose order of names is not C's (brindle.dll comes before
  Brindle-README.txt there), built into WORK_DIR/locales with localedef;
- a checkout with CR LF text files, as Git makes one on Windows: the sources copied to
  WORK_DIR/src, a folder of another name and depth, every text file with CR LF line ends but the
  scripts the build runs, and built there in WORK_DIR/win, a tree of its own, then packed with that
  copy's tools/make-dist;
- the tree that `make build` made, packed with the umask 077, which leaves new files and folders to
  their owner alone.
The trees stay, so that a later run rebuilds only what changed.
"""
import filecmp
import os
import re
import shutil
import subprocess
import sys

OTHER_LOCALE = "en_US.UTF-8"


def with_crlf(name, data):
    """The file as a CR LF checkout holds it: a text file with CR LF line ends, except a script (a
    #! line or a .sh file), which must keep LF to run; anything with a NUL byte or not UTF-8 is
    left as it is."""
    if b"\0" in data or data.startswith(b"#!") or name.endswith(".sh"):
        return data
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return data
    return re.sub(rb"(?<!\r)\n", b"\r\n", data)


def mirror(source, target):
    """The tracked files as they stand in the work tree, text files with CR LF line ends; a file
    whose bytes are the same already is left alone, so that its build stays up to date."""
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z"], check=True, capture_output=True).stdout
    names = [name for name in listed.decode().split("\0") if name and os.path.isfile(os.path.join(source, name))]
    converted = 0
    for name in names:
        src, dst = os.path.join(source, name), os.path.join(target, name)
        with open(src, "rb") as f:
            original = f.read()
        data = with_crlf(name, original)
        converted += data != original
        if os.path.isfile(dst):
            with open(dst, "rb") as f:
                if f.read() == data:
                    continue
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        with open(dst, "wb") as f:
            f.write(data)
        shutil.copymode(src, dst)
    keep = set(names)
    for folder, _, files in os.walk(target):
        for file in files:
            if os.path.relpath(os.path.join(folder, file), target) not in keep:
                os.remove(os.path.join(folder, file))
    return converted


def other_locale(work):
    """The environment of OTHER_LOCALE, or None when it cannot be made or does not sort names
    unlike "C" (then the run would prove nothing)."""
    folder = os.path.join(work, "locales")
    if not os.path.isdir(os.path.join(folder, OTHER_LOCALE)):
        os.makedirs(folder, exist_ok=True)
        # localedef reports warnings about Debian's sources through its status: only the sort tells.
        subprocess.run(["localedef", "-c", "-i", OTHER_LOCALE.split(".")[0], "-f", "UTF-8",
                        os.path.join(folder, OTHER_LOCALE)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = dict(os.environ, LOCPATH=folder, LANG=OTHER_LOCALE, LC_ALL=OTHER_LOCALE)
    order = subprocess.run(["sort"], input="Brindle-README.txt\nbrindle.dll\n", env=env, capture_output=True,
                           text=True).stdout
    return env if order == "brindle.dll\nBrindle-README.txt\n" else None


def main():
    source, win, dll_dir, work = (os.path.abspath(arg) for arg in sys.argv[1:5])
    os.makedirs(work, exist_ok=True)
    copy = os.path.join(work, "src")
    tree = os.path.join(work, "win")
    failures = []
    if mirror(source, copy) == 0:
        failures.append("no file of the copy got CR LF line ends")
    if not os.path.isfile(os.path.join(tree, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", copy, "-B", tree, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(copy, "cmake", "mingw-w64-x86_64.cmake")],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", tree, "--target", "brindle", "brindle_preview_cli"], check=True,
                   stdout=subprocess.DEVNULL)
    # The editor page of the copy, in the page tree beside its Windows one, where make-dist looks.
    page_tree = os.path.join(work, "page")
    if not os.path.isfile(os.path.join(page_tree, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", copy, "-B", page_tree, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DBRINDLE_PAGE=ON",
                        "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(copy, "cmake", "wasm32-wasi.cmake")],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", page_tree], check=True, stdout=subprocess.DEVNULL)

    stamp = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], check=True, capture_output=True,
                           text=True).stdout.strip()
    c_locale = dict(os.environ, SOURCE_DATE_EPOCH=stamp, LANG="C", LC_ALL="C")
    locale = other_locale(work)
    if locale is None:
        failures.append("%s cannot be made with localedef, or sorts names as C does" % OTHER_LOCALE)
        locale = c_locale
    locale["SOURCE_DATE_EPOCH"] = stamp
    first = os.path.join(work, "first")
    runs = [  # folder, tools/make-dist, build tree, DLL folder, environment, umask
        (os.path.join(work, "other-locale"), source, win, dll_dir, locale, 0o022),
        (os.path.join(work, "crlf-checkout"), copy, tree, os.path.join(tree, "dist"), c_locale, 0o022),
        (os.path.join(work, "umask-077"), source, win, dll_dir, c_locale, 0o077),
    ]
    for out in [first] + [run[0] for run in runs]:
        shutil.rmtree(out, ignore_errors=True)
    subprocess.run([os.path.join(source, "tools", "make-dist"), win, dll_dir, first], check=True, env=c_locale,
                   stdout=subprocess.DEVNULL, preexec_fn=lambda: os.umask(0o022))
    names = sorted(os.listdir(first))
    if "SHA256SUMS" not in names or len(names) != 3:
        failures.append("the first run made %s" % names)
    for out, root, build, dlls, env, umask in runs:
        subprocess.run([os.path.join(root, "tools", "make-dist"), build, dlls, out], check=True, env=env,
                       stdout=subprocess.DEVNULL, preexec_fn=lambda umask=umask: os.umask(umask))
        if sorted(os.listdir(out)) != names:
            failures.append("the runs made %s and %s" % (names, sorted(os.listdir(out))))
        for name in names:
            if not filecmp.cmp(os.path.join(first, name), os.path.join(out, name), shallow=False):
                failures.append("%s differs between %s and %s" % (name, first, out))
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
        print("ok: %s are the same bytes from %s in C and in %s, from a CR LF checkout in %s and with the "
              "umask 077" % (", ".join(names), source, OTHER_LOCALE, copy))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
