#!/usr/bin/env python3
"""Brindle-editor.html in headless Chromium, offline, from file://, as a player uses it.

Usage: editor_in_browser.py PAGE PREVIEW CHECK [FOLDER...]

CHECK is one of:
  reports  every .ini file in the FOLDERs (and every file of a folder without .ini files), opened
           through #open in each mode: #report must be the native preview's standard output for
           the same name and bytes, byte for byte
  saves    open, edit, save: the saved bytes are the ones written out below, in the file's own
           encoding and line ends, and the report is the native preview's for them
  trap     a file too large for the module's memory: the page says so and works on the next file
  network  no request leaves the page while it is used, and its policy refuses one
  lines    each message at the text area's line for it, where a lone CR breaks a line for the
           text area but not for the plugin; a click on one selects that line
  csv      a file dropped on the page is analysed, and "Save the table as CSV" downloads the
           native preview's --csv output (--all --csv for every level)
  size     the page is within its budget of 400 KB
"""
import base64
import difflib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, BrowserError  # noqa: E402

MODES = {"report": [], "all": ["--all"], "csv": ["--csv"]}
MAX_PAGE_BYTES = 400 * 1024


class Page:
    def __init__(self, browser, page):
        self.browser = browser
        browser.open_page()
        browser.send("Page.navigate", {"url": "file://" + os.path.abspath(page)})
        browser.wait_for("document.body && document.body.getAttribute('data-analyses')",
                         what="the page's first analysis")

    def analyses(self):
        return int(self.browser.evaluate("document.body.getAttribute('data-analyses')") or 0)

    def after(self, action, timeout=None):
        """Does action, then waits for the page to show the analysis it leads to."""
        before = self.analyses()
        action()
        self.browser.wait_for("Number(document.body.getAttribute('data-analyses')) > %d" % before,
                              timeout=timeout, what="an analysis after the action")

    def open(self, path, timeout=None):
        self.after(lambda: self.browser.set_files("#open", [path]), timeout)

    def set_mode(self, mode):
        if self.text("mode", "value") == mode:
            return
        self.after(lambda: self.browser.evaluate(
            "var m = document.getElementById('mode'); m.value = %r; m.dispatchEvent(new Event('change'));" % mode))

    def text(self, element, what="textContent"):
        return self.browser.evaluate("document.getElementById(%r).%s" % (element, what))

    def type_after(self, anchor, text):
        """Puts the caret after the first anchor in the text and types text there."""
        found = self.browser.evaluate(
            "(function () { var t = document.getElementById('text'), i = t.value.indexOf(%r);"
            " if (i < 0) return false; t.focus(); t.setSelectionRange(i + %d, i + %d); return true; })()"
            % (anchor, len(anchor), len(anchor)))
        if not found:
            raise BrowserError("%r is not in the text" % anchor)
        self.after(lambda: self.browser.send("Input.insertText", {"text": text}))

    def click(self, element):
        self.browser.evaluate("document.getElementById(%r).click()" % element)


def native_report(preview, folder, name, mode):
    run = subprocess.run([preview] + MODES[mode] + ["--", name], cwd=folder, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=120)
    return run.stdout


def native_chart(preview, folder, name):
    with tempfile.TemporaryDirectory(prefix="brindle-chart-") as out:
        chart = os.path.join(out, "chart.svg")
        subprocess.run([preview, "--svg", chart, "--", name], cwd=folder, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        with open(chart, "rb") as f:
            return f.read()


def chart_of(editor, element):
    """The SVG bytes an <img> of the page shows, from its data: URL."""
    source = editor.text(element, "getAttribute('src')") or ""
    prefix = "data:image/svg+xml;base64,"
    return base64.b64decode(source[len(prefix):]) if source.startswith(prefix) else None


def differs(expected_bytes, shown):
    """What is wrong with the text the page shows for bytes the native preview printed, or None."""
    try:
        expected = expected_bytes.decode("utf-8")
    except UnicodeDecodeError:
        # The page shows text: bytes that are no UTF-8 can only show as U+FFFD there.
        expected = expected_bytes.decode("utf-8", "replace")
    if shown == expected:
        return None
    diff = difflib.unified_diff(expected.splitlines(True), shown.splitlines(True), "native preview", "#report", n=1)
    return "".join(list(diff)[:40])


def files_of(folders):
    found = []
    for folder in map(os.path.abspath, folders):
        names = sorted(os.listdir(folder))
        inis = [n for n in names if n.endswith(".ini")]
        found += [(folder, n) for n in (inis or names) if os.path.isfile(os.path.join(folder, n))]
    return found


def check_reports(browser, page, preview, folders):
    editor = Page(browser, page)
    failures, compared = 0, 0
    for folder, name in files_of(folders):
        editor.set_mode("report")
        editor.open(os.path.join(folder, name))
        if chart_of(editor, "chart") != native_chart(preview, folder, name):
            failures += 1
            print("FAIL %s: #chart is not the native preview's --svg chart" % name)
        for mode in ("report", "all", "csv"):
            editor.set_mode(mode)
            problem = differs(native_report(preview, folder, name, mode), editor.text("report"))
            compared += 1
            if problem:
                failures += 1
                print("FAIL %s (%s): #report is not the native preview's output\n%s" % (name, mode, problem))
    print("%d reports compared, %d differ" % (compared, failures))
    return 1 if failures or compared == 0 else 0


def utf16(text, little):
    return (b"\xff\xfe" if little else b"\xfe\xff") + text.encode("utf-16-le" if little else "utf-16-be")


# name, the file's bytes (None: a new file, never opened), edits (typed after the first anchor, in
# turn), whether to click the lone-CR fix last, and the bytes Save must write.
SAVES = [
    ("utf8_lf.ini", b"[points]\n10 = 2\n", [("10 = 2", "5"), ("10 = 25", "\n30 = 1")], False,
     b"[points]\n10 = 25\n30 = 1\n"),
    ("utf8_bom_crlf.ini", b"\xef\xbb\xbf[points]\r\n; f\xc3\xbcr mich\r\n10 = 2\r\n",
     [("10 = 2", "5"), ("10 = 25", "\n30 = 1")], False,
     b"\xef\xbb\xbf[points]\r\n; f\xc3\xbcr mich\r\n10 = 25\r\n30 = 1\r\n"),
    ("lone_cr_kept.ini", b"[points]\r\n2 = 2\r5 = 3\r\n", [("5 = 3", "0"), ("5 = 30", "\n40 = 1")], False,
     b"[points]\r\n2 = 2\r5 = 30\r\n40 = 1\r\n"),
    ("lone_cr_fixed.ini", b"[points]\r\n2 = 2\r5 = 3\r\n", [("5 = 3", "0")], True,
     b"[points]\r\n2 = 2\r\n5 = 30\r\n"),
    ("cr_only.ini", b"[points]\r10 = 2\r", [("10 = 2", "5"), ("10 = 25", "\n30 = 1")], False,
     b"[points]\r10 = 25\r30 = 1\r"),
    ("utf16_le.ini", utf16("[points]\r\n; \u0416\r\n10 = 2\r\n", True), [("10 = 2", "5"), ("10 = 25", "\n30 = 1")],
     False, utf16("[points]\r\n; \u0416\r\n10 = 25\r\n30 = 1\r\n", True)),
    ("utf16_be.ini", utf16("[points]\r\n10 = 2\r\n", False), [("10 = 2", "5"), ("10 = 25", "\n30 = 1")], False,
     utf16("[points]\r\n10 = 25\r\n30 = 1\r\n", False)),
    ("ansi.ini", b"[points]\r\n; f\xfcr\r\n10 = 2\r\n", [("10 = 2", "5")], False,
     b"[points]\r\n; f\xfcr\r\n10 = 25\r\n"),
    # Saved untouched, bytes that no editor keeps as they are come back as they were.
    ("untouched.ini", b"[points]\r\n2 = 2\x00x\r\n\x1a5 = 3\r \n\xff", [], False,
     b"[points]\r\n2 = 2\x00x\r\n\x1a5 = 3\r \n\xff"),
    ("brindle.ini", None, [("", "[points]\n2 = 3")], False, b"[points]\r\n2 = 3"),
]


def wait_for_download(browser, folder, started, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for event in browser.events[started:]:
            if event.get("method") == "Browser.downloadProgress" and event["params"].get("state") == "completed":
                names = os.listdir(folder)
                if len(names) == 1:
                    return os.path.join(folder, names[0])
                raise BrowserError("downloads: %s" % names)
        browser.pump(0.1)
    raise BrowserError("no download completed")


def check_saves(browser, page, preview):
    work = tempfile.mkdtemp(prefix="brindle-saves-")
    failures = 0
    try:
        for name, original, edits, fix, expected in SAVES:
            editor = Page(browser, page)
            downloads = os.path.join(work, "downloads-" + name)
            os.mkdir(downloads)
            browser.send("Browser.setDownloadBehavior",
                         {"behavior": "allow", "downloadPath": downloads, "eventsEnabled": True}, session=False)
            if original is not None:
                path = os.path.join(work, name)
                with open(path, "wb") as f:
                    f.write(original)
                editor.open(path)
            for anchor, typed in edits:
                editor.type_after(anchor, typed)
            if fix:
                editor.after(lambda: editor.click("fix-cr"))
            # Until it is saved, the chart of the file as opened stands beside the edited one's.
            problems = []
            check = os.path.join(work, "check")
            os.makedirs(check, exist_ok=True)
            with open(os.path.join(check, name), "wb") as f:
                f.write(expected)
            if chart_of(editor, "chart") != native_chart(preview, check, name):
                problems.append("#chart is not the native preview's chart of the edited bytes")
            if original is not None and edits:
                opened = chart_of(editor, "chart-opened")
                if editor.text("opened-figure", "hidden") is not False or opened != native_chart(preview, work, name):
                    problems.append("the chart as opened is not shown beside, as the native preview draws it")
            started = len(browser.events)
            editor.click("save")
            saved_path = wait_for_download(browser, downloads, started)
            with open(saved_path, "rb") as f:
                saved = f.read()
            if os.path.basename(saved_path) != "brindle.ini":
                problems.append("saved as %s, not brindle.ini" % os.path.basename(saved_path))
            if saved != expected:
                problems.append("saved %r\n     expected %r" % (saved, expected))
            # The report shown is the one for the bytes saved.
            problem = differs(native_report(preview, check, name, "report"), editor.text("report"))
            if problem:
                problems.append("#report is not the native preview's for the saved bytes\n" + problem)
            if editor.text("opened-figure", "hidden") is not True:
                problems.append("the chart as opened is still shown after saving")
            for problem in problems:
                print("FAIL %s: %s" % (name, problem))
            if not problems:
                print("ok %s: saved %d bytes as expected" % (name, len(saved)))
            failures += bool(problems)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


def check_lines(browser, page, preview):
    work = tempfile.mkdtemp(prefix="brindle-lines-")
    try:
        name = "lines.ini"
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            # The text area's lines 1 to 5; the plugin's 1, 2 (up to the lone CR and on), 3 and 4.
            f.write(b"[points]\r\n2 = 2\r5 = 3\r\nnonsense\r\n10 = 2\r\n")
        editor = Page(browser, page)
        editor.open(path)
        problems = []
        items = browser.evaluate("Array.prototype.map.call(document.querySelectorAll('#messages li'),"
                                 " function (li) { return li.textContent; })")
        lines = sorted({int(item.split(":")[0][len("Line "):]) for item in items if item.startswith("Line ")})
        if lines != [2, 4] or len(items) < 2:
            problems.append("messages at lines %s, expected 2 and 4: %s" % (lines, items))
        # A CR from the file reads as the report writes it, not as a line break or nothing.
        if not any('"2\\r5 = 3"' in item for item in items):
            problems.append("no message shows the value with its CR written out as \\r: %s" % items)
        bad = [i for i, item in enumerate(items) if "nonsense" in item]
        if len(bad) != 1 or not items[bad[0]].startswith("Line 4: "):
            problems.append("the bad line's message is not at line 4: %s" % items)
        else:
            browser.evaluate("document.querySelectorAll('#messages li')[%d].click()" % bad[0])
            chosen = browser.evaluate("(function () { var t = document.getElementById('text');"
                                      " return t.value.slice(t.selectionStart, t.selectionEnd); })()")
            if chosen != "nonsense":
                problems.append("a click on its message selects %r, not the line 'nonsense'" % chosen)
        bands = browser.evaluate("Array.prototype.map.call(document.querySelectorAll('#bands div'),"
                                 " function (d) { return d.style.top; })")
        if sorted(bands) != ["18px", "54px"]:
            problems.append("the line numbers are marked at %s, expected lines 2 and 4 (18px, 54px)" % bands)
        # The sentence of what the file does is the report's.
        does = " ".join(editor.text("does").split())
        native = " ".join(native_report(preview, work, name, "report").decode("utf-8", "replace").split())
        if not does or does not in native:
            problems.append("the sentence %r is not in the native report" % does)
        for problem in problems:
            print("FAIL lines: " + problem)
        if not problems:
            print("ok lines: %s" % items)
        return 1 if problems else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_csv(browser, page, preview):
    work = tempfile.mkdtemp(prefix="brindle-csv-")
    try:
        name, data = "dropped.ini", b"[points]\r\n10 = 1.5\r\n40 = 0.5 ; late\r\n"
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
        editor = Page(browser, page)
        problems = []
        # Dropped anywhere on the page, as Explorer hands a file over.
        editor.after(lambda: browser.evaluate(
            "(function () { var t = new DataTransfer();"
            " t.items.add(new File([new Uint8Array(%s)], %r));"
            " document.getElementById('charts').dispatchEvent(new DragEvent('drop', {dataTransfer: t,"
            " bubbles: true, cancelable: true})); })()" % (list(data), name)))
        problem = differs(native_report(preview, work, name, "report"), editor.text("report"))
        if problem:
            problems.append("the dropped file's report is not the native preview's\n" + problem)
        for mode, options in (("report", ["--csv"]), ("all", ["--all", "--csv"])):
            editor.set_mode(mode)
            downloads = os.path.join(work, "downloads-" + mode)
            os.mkdir(downloads)
            browser.send("Browser.setDownloadBehavior",
                         {"behavior": "allow", "downloadPath": downloads, "eventsEnabled": True}, session=False)
            started = len(browser.events)
            editor.click("save-csv")
            with open(wait_for_download(browser, downloads, started), "rb") as f:
                saved = f.read()
            expected = subprocess.run([preview] + options + [name], cwd=work, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, timeout=60).stdout
            if saved != expected or not saved.startswith(b"level,rate,points,total,game\n"):
                problems.append("the CSV saved in mode %s is not %s's output: %r..." %
                                (mode, " ".join(options), saved[:120]))
            if sorted(os.listdir(downloads)) != ["brindle-table.csv"]:
                problems.append("the CSV was saved as %s" % os.listdir(downloads))
        for problem in problems:
            print("FAIL csv: " + problem)
        if not problems:
            print("ok csv: the dropped file's report and both CSV files are the native preview's")
        return 1 if problems else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_trap(browser, page, preview, folders):
    work = tempfile.mkdtemp(prefix="brindle-trap-")
    try:
        huge = os.path.join(work, "huge.ini")
        # 2.7 MB, past the about 2 MB that the page says its memory holds.
        with open(huge, "w") as f:
            f.write("[points]\n")
            f.writelines("key%d = %d\n" % (i, i % 7) for i in range(200000))
        editor = Page(browser, page)
        editor.open(huge, timeout=120)
        problems = []
        status = editor.text("status")
        if "huge.ini: the analysis stopped" not in status or "memory" not in status:
            problems.append("no message of what happened: %r" % status)
        if editor.text("report"):
            problems.append("a report is shown for the file the analysis stopped on")
        # The table of the file before is not this file's: it is not offered as a CSV.
        if not editor.text("save-csv", "disabled"):
            problems.append("the CSV of the file before is offered for the file the analysis stopped on")
        # The next file is analysed by a fresh module, and its report is whole.
        folder, name = files_of(folders)[0]
        editor.open(os.path.join(folder, name))
        problem = differs(native_report(preview, folder, name, "report"), editor.text("report"))
        if problem:
            problems.append("the next file's report is not the native preview's\n" + problem)
        if editor.text("status"):
            problems.append("the message stays after the next file: %r" % editor.text("status"))
        if editor.text("save-csv", "disabled"):
            problems.append("the next file's table is not offered as a CSV")
        editor.type_after("[points]", "\n2 = 3")
        if "2 = 3" not in editor.text("report"):
            problems.append("an edit after the trap is not analysed")
        for problem in problems:
            print("FAIL trap: " + problem)
        if not problems:
            print("ok trap: the page told of it (%s) and went on with %s" % (status[:60], name))
        return 1 if problems else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_network(browser, page, folders):
    editor = Page(browser, page)
    folder, name = files_of(folders)[0]
    editor.open(os.path.join(folder, name))
    for mode in ("all", "csv", "report"):
        editor.set_mode(mode)
    editor.type_after("[points]", "\n2 = 3")
    browser.send("Browser.setDownloadBehavior", {"behavior": "deny"}, session=False)
    editor.click("save")
    editor.click("save-csv")
    browser.pump(1)
    problems = []

    def left(events):
        urls = []
        for event in events:
            if event.get("method") == "Network.requestWillBeSent":
                url = event["params"]["request"]["url"]
                if not url.startswith(("file://", "data:", "blob:")):
                    urls.append(url)
        return urls

    gone = left(browser.events)
    if gone:
        problems.append("the page sent requests: %s" % gone)
    # A request that the policy stopped is still one the page tried.
    for event in browser.events:
        if event.get("method") == "Log.entryAdded" and "Content Security Policy" in event["params"]["entry"]["text"]:
            problems.append("the policy stopped the page: " + event["params"]["entry"]["text"][:200])
    requests = sum(1 for e in browser.events if e.get("method") == "Network.requestWillBeSent")
    if requests == 0:
        problems.append("the browser's protocol reported no request at all, not even the page's own")
    # Asked to, the page's policy refuses to fetch or load anything from elsewhere.
    probe_start = len(browser.events)
    refused = browser.evaluate("""new Promise(function (done) {
        var seen = [];
        document.addEventListener('securitypolicyviolation', function (e) { seen.push(e.effectiveDirective); });
        fetch('http://127.0.0.1:9/probe').then(function () { done(['fetched'].concat(seen)); },
          function () { setTimeout(function () {
            var image = new Image();
            image.onload = function () { done(['image loaded'].concat(seen)); };
            image.onerror = function () { setTimeout(function () { done(seen); }, 200); };
            image.src = 'http://127.0.0.1:9/probe.png';
          }, 200); });
    })""", await_promise=True)
    browser.pump(0.5)
    if sorted(refused) != ["connect-src", "img-src"]:
        problems.append("the policy refused %s, expected connect-src and img-src" % refused)
    for event in browser.events[probe_start:]:
        if event.get("method") == "Network.loadingFailed" and event["params"].get("blockedReason") not in ("csp",):
            problems.append("a probe failed otherwise than by the policy: %s" % event["params"])
    for problem in problems:
        print("FAIL network: " + problem)
    if not problems:
        print("ok network: %d requests, all of the page's own file and data; the policy refused %s" %
              (requests, refused))
    return 1 if problems else 0


def main():
    page, preview, check = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    folders = sys.argv[4:]
    if check == "size":
        size = os.path.getsize(page)
        print("%s: %d bytes, %d below the budget of %d" % (page, size, MAX_PAGE_BYTES - size, MAX_PAGE_BYTES))
        return 0 if size <= MAX_PAGE_BYTES else 1
    browser = Browser(timeout=120)
    try:
        if check == "reports":
            return check_reports(browser, page, preview, folders)
        if check == "saves":
            return check_saves(browser, page, preview)
        if check == "trap":
            return check_trap(browser, page, preview, folders)
        if check == "csv":
            return check_csv(browser, page, preview)
        if check == "lines":
            return check_lines(browser, page, preview)
        if check == "network":
            return check_network(browser, page, folders)
        print("unknown check " + check)
        return 2
    except BrowserError as error:
        print("FAIL %s: %s\n%s" % (check, error, browser.stderr()[-2000:]))
        return 1
    finally:
        browser.close()


if __name__ == "__main__":
    sys.exit(main())
