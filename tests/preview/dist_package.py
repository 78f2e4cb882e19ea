#!/usr/bin/env python3
"""Builds the release archives with tools/make-dist into a fresh folder and checks them as a mod
manager and a player would meet them.

Usage: dist_package.py MAKE_DIST WIN_BUILD_DIR DLL_DIR NATIVE_PREVIEW SOURCE_DIR
"""
import datetime
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

MOD_TREE = [
    "Data/",
    "Data/Ombrix/",
    "Data/Ombrix/Plugins/",
    "Data/Ombrix/Plugins/Brindle-CHANGELOG.txt",
    "Data/Ombrix/Plugins/Brindle-editor.html",
    "Data/Ombrix/Plugins/Brindle-README.txt",
    "Data/Ombrix/Plugins/brindle.dll",
    "Data/Ombrix/Plugins/brindle.ini",
]
PREVIEW_TREE = ["Brindle-editor.html", "Brindle-preview.txt", "brindle-preview.exe"]
SYSTEM_DLLS = {"KERNEL32.DLL", "MSVCRT.DLL", "SHELL32.DLL", "USER32.DLL", "ADVAPI32.DLL"}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def versions(win):
    """The DLL's version text and the release's name, from the header the build generates from the
    top CMakeLists.txt, where both are written."""
    with open(os.path.join(win, "generated", "Version.h")) as f:
        header = f.read()
    defined = dict(re.findall(r'^#define (BRINDLE_\w+) "?([^"\n]*)"?$', header, re.M))
    return defined["BRINDLE_VERSION_TEXT"], defined["BRINDLE_RELEASE_TEXT"]


def main():
    make_dist, win, dll_dir, preview, source = sys.argv[1:6]
    failures = []

    def expect(condition, message):
        if not condition:
            failures.append(message)

    build, release = versions(win)
    # The release: the plugin's version's first three parts and a number of its own.
    named = re.fullmatch(r"(\d+)\.(\d+)\.(\d+)-(\d+)", release)
    expect(named and build.split(".")[:3] == list(named.groups()[:3]),
           "the release %r is not the version %s's three parts and a number" % (release, build))
    file_version = tuple(int(part) for part in named.groups()) if named else ()
    work = tempfile.mkdtemp(prefix="brindle-dist-")
    try:
        out = os.path.join(work, "out")
        subprocess.run([make_dist, win, dll_dir, out], check=True, timeout=120)
        for archive, tree in (("brindle-%s.zip" % release, MOD_TREE),
                              ("brindle-preview-%s-windows.zip" % release, PREVIEW_TREE)):
            path = os.path.join(out, archive)
            listed = subprocess.run(["unzip", "-Z1", path], check=True, capture_output=True, text=True).stdout
            names = sorted(listed.split())
            expect(names == sorted(tree), "%s holds %s, expected %s" % (archive, names, sorted(tree)))

        mod = os.path.join(work, "mod")
        subprocess.run(["unzip", "-q", os.path.join(out, "brindle-%s.zip" % release), "-d", mod], check=True)
        # Whatever lands at the game's root clashes with other mods: nothing but Data there.
        top = sorted(os.listdir(mod))
        expect(top == ["Data"], "top level: %s" % top)

        plugins = os.path.join(mod, "Data", "Ombrix", "Plugins")
        expect(read(os.path.join(plugins, "brindle.dll")) == read(os.path.join(dll_dir, "brindle.dll")),
               "the packaged brindle.dll is not the built one")
        expect(read(os.path.join(plugins, "brindle.dll"))[:2] == b"MZ", "brindle.dll is no Windows binary")
        # Every text a player opens, in Notepad too: CR LF line ends, lines that fit a window.
        expect(read(os.path.join(plugins, "brindle.ini")) ==
               read(os.path.join(source, "dist", "brindle.ini")).replace(b"\n", b"\r\n"),
               "the packaged brindle.ini is not dist/brindle.ini with CR LF line ends")
        commit_day = subprocess.run(["git", "-C", source, "log", "-1", "--format=%cd", "--date=format-local:%Y-%m-%d"],
                                    check=True, capture_output=True, text=True, env=dict(os.environ, TZ="UTC")).stdout.strip()
        texts = {
            "Brindle-README.txt": [
                "Brindle %s" % release,
                "install brindle-%s.zip as it is" % release,
                "Deleting brindle.ini does not bring back the game's own rule: without the file every level gives 2 points.",
                '";" starts a comment at the start of a line or after a space or a tab',
                "- 2: the file cannot be read (it is missing, a folder or a device), the chart or the report cannot be "
                "written, or the command line is wrong.",
                '"unsupported runtime version ..., compiled for ombrix 0.6.5" Meaning: this game version is not the '
                "one Brindle supports",
            ],
            "Brindle-CHANGELOG.txt": [
                "%s - %s %s" % (release, commit_day, "-" * len(release + " - " + commit_day)),
                "Keep a Changelog (https://keepachangelog.com/en/1.1.0/)",
                "1.5.6 - 2026-12-30",
            ],
        }
        for name, wanted in texts.items():
            data = read(os.path.join(plugins, name))
            text = data.decode("utf-8")
            lines = text.split("\r\n")
            expect(text.endswith("\r\n") and "\n" not in text.replace("\r\n", "") and "\r" not in text.replace("\r\n", ""),
                   "%s has line ends other than CR LF" % name)
            long = [line for line in lines if len(line) > 100]
            expect(not long, "%s has %d lines longer than 100 characters, the first: %r" % (name, len(long), long[:1]))
            markdown = [line for line in lines if line.startswith(("|", "```", "#")) or "](" in line or "**" in line]
            expect(not markdown, "%s still holds Markdown: %r" % (name, markdown[:3]))
            for placeholder in ("example.invalid", "Unreleased", "@RELEASE@"):
                expect(placeholder not in text, "%s holds %r" % (name, placeholder))
            flowing = " ".join(line.strip() for line in lines)
            for sentence in wanted:
                expect(sentence in flowing, "%s does not say %r" % (name, sentence))

        # Every entry is dated by the last commit (the zip format keeps even seconds).
        commit = int(subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], check=True,
                                    capture_output=True, text=True).stdout)
        when = datetime.datetime.fromtimestamp(commit - commit % 2, datetime.timezone.utc).timetuple()[:6]
        for archive in sorted(name for name in os.listdir(out) if name.endswith(".zip")):
            for info in zipfile.ZipFile(os.path.join(out, archive)).infolist():
                expect(info.date_time == when, "%s: %s is dated %s, the last commit %s" %
                       (archive, info.filename, info.date_time, when))

        tool = os.path.join(work, "tool")
        subprocess.run(["unzip", "-q", os.path.join(out, "brindle-preview-%s-windows.zip" % release), "-d", tool],
                       check=True)
        expect(read(os.path.join(tool, "brindle-preview.exe")) == read(os.path.join(win, "tools", "brindle-preview.exe")),
               "the packaged brindle-preview.exe is not the built one")

        page = read(os.path.join(win, "..", "page", "Brindle-editor.html"))
        for packed in (os.path.join(plugins, "Brindle-editor.html"), os.path.join(tool, "Brindle-editor.html")):
            expect(read(packed) == page, "%s is not the page tree's Brindle-editor.html" % packed)
        expect(read(os.path.join(tool, "Brindle-preview.txt")) ==
               read(os.path.join(source, "dist", "Brindle-preview.txt")).replace(b"\n", b"\r\n"),
               "the packaged Brindle-preview.txt is not dist/Brindle-preview.txt with CR LF line ends")

        # The sums beside the archives are theirs.
        sums = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=out, capture_output=True, text=True)
        expect(sums.returncode == 0 and sums.stdout.count(": OK") == 2, "SHA256SUMS: %s%s" % (sums.stdout, sums.stderr))

        # The exe's version resource: the fixed part and the strings carry the release.
        exe = read(os.path.join(tool, "brindle-preview.exe"))
        fixed = exe.find(struct.pack("<I", 0xFEEF04BD))
        expect(fixed >= 0, "brindle-preview.exe has no version resource")
        if fixed >= 0:
            ms, ls = struct.unpack_from("<II", exe, fixed + 8)
            expect((ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF) == file_version,
                   "brindle-preview.exe's fixed version is %d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))
        for name, value in (("FileVersion", release), ("ProductVersion", release),
                            ("OriginalFilename", "brindle-preview.exe"), ("ProductName", "Brindle")):
            pattern = re.escape(name.encode("utf-16-le")) + b"(\x00\x00)+" + re.escape(value.encode("utf-16-le")) + b"\x00\x00"
            expect(re.search(pattern, exe), "brindle-preview.exe has no %s %s" % (name, value))

        # Linked statically: a player's Windows has no MinGW runtime DLLs to offer.
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", os.path.join(tool, "brindle-preview.exe")],
                              check=True, capture_output=True, text=True).stdout
        imported = sorted(line.split(":", 1)[1].strip() for line in dump.splitlines() if "DLL Name:" in line)
        expect(imported and all(name.upper() in SYSTEM_DLLS for name in imported),
               "brindle-preview.exe imports %s" % imported)

        # The sample a player starts from previews without a single message.
        run = subprocess.run([preview, "brindle.ini"], cwd=plugins, capture_output=True, text=True, timeout=60)
        expect(run.returncode == 0, "preview of the packaged brindle.ini exited %d" % run.returncode)
        # What the sample does, in the sentence above its table, and nothing after the table.
        # Levels 2 to 9 give 8 points, 10 to 19 at 1.5 give 15, 20 to 39 at 0.5 give 10: 33 by level 39,
        # and 2 a level from 40 reach 255 at level 150.
        expect(run.stdout.replace("\n  ", " ").startswith(
            "With this file the plugin gives 1 point a level at levels 2 to 9, then 1.5 points a level at "
            "levels 10 to 19, then 0.5 points a level at levels 20 to 39, then 2 points a level at levels 40 "
            "to 10000; a player who spends none holds 255 points, the most the game keeps, from level 150, "
            "106 levels sooner than under the game's own rule of 1 point a level.\n\n Level     Rate Points"),
            "the preview does not start with what the sample does:\n" + run.stdout[:2000])
        expect(run.stdout.endswith("Past level 10000 every level gives 1 point, whatever the file says.\n"),
               "the preview printed messages after the table:\n" + run.stdout[-2000:])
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
