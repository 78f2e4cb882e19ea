#!/usr/bin/env python3
"""Builds the release archives with tools/make-dist into a fresh folder and checks them as a mod
manager and a player would meet them.

Usage: dist_package.py MAKE_DIST WIN_BUILD_DIR DLL_DIR NATIVE_PREVIEW SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

VERSION = "1.5.6"
MOD_TREE = [
    "CHANGELOG.md",
    "Data/",
    "Data/Ombrix/",
    "Data/Ombrix/Plugins/",
    "Data/Ombrix/Plugins/brindle.dll",
    "Data/Ombrix/Plugins/brindle.ini",
    "README.md",
]
PREVIEW_TREE = ["README.md", "brindle-preview.exe"]
SYSTEM_DLLS = {"KERNEL32.DLL", "MSVCRT.DLL", "SHELL32.DLL", "USER32.DLL", "ADVAPI32.DLL"}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    make_dist, win, dll_dir, preview, source = sys.argv[1:6]
    failures = []

    def expect(condition, message):
        if not condition:
            failures.append(message)

    work = tempfile.mkdtemp(prefix="brindle-dist-")
    try:
        out = os.path.join(work, "out")
        subprocess.run([make_dist, win, dll_dir, out], check=True, timeout=120)
        for archive, tree in (("brindle-%s.zip" % VERSION, MOD_TREE),
                              ("brindle-preview-%s-windows.zip" % VERSION, PREVIEW_TREE)):
            path = os.path.join(out, archive)
            listed = subprocess.run(["unzip", "-Z1", path], check=True, capture_output=True, text=True).stdout
            names = sorted(listed.split())
            expect(names == sorted(tree), "%s holds %s, expected %s" % (archive, names, sorted(tree)))

        mod = os.path.join(work, "mod")
        subprocess.run(["unzip", "-q", os.path.join(out, "brindle-%s.zip" % VERSION), "-d", mod], check=True)
        # A mod manager's simple installer takes one top-level Data folder beside .md or .txt files only.
        top = sorted(os.listdir(mod))
        expect([n for n in top if os.path.isdir(os.path.join(mod, n))] == ["Data"], "top level: %s" % top)
        expect(all(n == "Data" or n.endswith((".md", ".txt")) for n in top), "other files at the top: %s" % top)

        plugins = os.path.join(mod, "Data", "Ombrix", "Plugins")
        expect(read(os.path.join(plugins, "brindle.dll")) == read(os.path.join(dll_dir, "brindle.dll")),
               "the packaged brindle.dll is not the built one")
        expect(read(os.path.join(plugins, "brindle.dll"))[:2] == b"MZ", "brindle.dll is no Windows binary")
        expect(read(os.path.join(plugins, "brindle.ini")) == read(os.path.join(source, "dist", "brindle.ini")),
               "the packaged brindle.ini is not dist/brindle.ini")
        expect(read(os.path.join(mod, "README.md")) == read(os.path.join(source, "dist", "README.md")),
               "the packaged README.md is not the player's README")
        expect(read(os.path.join(mod, "CHANGELOG.md")) == read(os.path.join(source, "CHANGELOG.md")),
               "the packaged CHANGELOG.md is not the repository's")

        tool = os.path.join(work, "tool")
        subprocess.run(["unzip", "-q", os.path.join(out, "brindle-preview-%s-windows.zip" % VERSION), "-d", tool],
                       check=True)
        expect(read(os.path.join(tool, "brindle-preview.exe")) == read(os.path.join(win, "tools", "brindle-preview.exe")),
               "the packaged brindle-preview.exe is not the built one")

        # Linked statically: a player's Windows has no MinGW runtime DLLs to offer.
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", os.path.join(tool, "brindle-preview.exe")],
                              check=True, capture_output=True, text=True).stdout
        imported = sorted(line.split(":", 1)[1].strip() for line in dump.splitlines() if "DLL Name:" in line)
        expect(imported and all(name.upper() in SYSTEM_DLLS for name in imported),
               "brindle-preview.exe imports %s" % imported)

        # The sample a player starts from previews without a single message.
        run = subprocess.run([preview, "brindle.ini"], cwd=plugins, capture_output=True, text=True, timeout=60)
        expect(run.returncode == 0, "preview of the packaged brindle.ini exited %d" % run.returncode)
        expect(run.stdout.startswith(" Level Points"), "preview printed messages first:\n" + run.stdout[:2000])
        expect(run.stderr == "brindle-preview: brindle.ini: no problems found\n", "summary: " + run.stderr)

        # The same inputs make the same archive bytes.
        again = os.path.join(work, "again")
        subprocess.run([make_dist, win, dll_dir, again], check=True, timeout=120, stdout=subprocess.DEVNULL)
        for archive in os.listdir(out):
            expect(read(os.path.join(out, archive)) == read(os.path.join(again, archive)),
                   "%s differs between two runs" % archive)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("ok: both archives hold exactly their files, and the packaged sample previews clean")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
