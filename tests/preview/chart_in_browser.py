#!/usr/bin/env python3
"""Opens brindle-preview's chart in headless Chromium and checks what the browser rendered.

Usage: chart_in_browser.py PREVIEW_EXE

The chart is loaded into a page as a document of its own (so an XML error would show), and the
page writes into its DOM what the browser made of it: the number of points on the rendered line
of totals, its length and drawn size, and the markers of the configured levels.
"""
import html
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

PAGE = """<!DOCTYPE html>
<html><head><script>
function measure(frame) {
  var out = document.getElementById("result");
  try {
    var doc = frame.contentDocument;
    var line = doc.getElementById("total");
    var box = line.getBBox();
    out.textContent = JSON.stringify({
      namespace: doc.documentElement.namespaceURI,
      parseErrors: doc.getElementsByTagName("parsererror").length,
      points: line.points.numberOfItems,
      length: line.getTotalLength(),
      width: box.width,
      height: box.height,
      markers: doc.getElementById("configured").getElementsByTagName("circle").length,
      labels: Array.prototype.map.call(doc.getElementById("labels").getElementsByTagName("text"),
                                       function (t) { return t.textContent; }),
      warning: doc.getElementById("warning") ? doc.getElementById("warning").getBBox().width : 0,
      lowest: box.y + box.height
    });
  } catch (e) {
    out.textContent = JSON.stringify({error: String(e)});
  }
}
</script></head><body>
<pre id="result">{"error": "the chart never loaded"}</pre>
<iframe src="CHART" width="800" height="480" onload="measure(this)"></iframe>
</body></html>
"""

# name, file, points on the line (one per level of the chart's range), level labels, warning shown
CASES = [
    ("two_ranges", "[points]\n10 = 2\n150 = 0.5\n", 200, ["10 = 2", "150 = 0.5"], False),
    ("broken", "[points]\n10 = 2\nnonsense\n", 100, ["10 = 2"], True),
    ("no_points", "[points]\n2 = 0\n", 100, ["2 = 0"], False),
]
AXIS_Y = 420  # the level axis: a line of totals must stay above it to be seen


def main():
    preview = sys.argv[1]
    browser = shutil.which("chromium")
    if not browser:
        print("FAIL: chromium is not installed (tools/install-deps installs it)")
        return 1
    failed = 0
    for case in CASES:
        failed |= check(preview, browser, *case)
    return failed


def check(preview, browser, name, config, expected_points, expected_labels, warned):
    work = tempfile.mkdtemp(prefix="brindle-chart-")
    try:
        ini = os.path.join(work, name + ".ini")
        with open(ini, "w") as f:
            f.write(config)
        subprocess.run([preview, "--svg", os.path.join(work, "chart.svg"), ini],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        with open(os.path.join(work, "page.html"), "w") as f:
            f.write(PAGE.replace("CHART", "chart.svg"))

        command = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--user-data-dir=" + os.path.join(work, "profile"), "--allow-file-access-from-files"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        command += ["--dump-dom", "file://" + os.path.join(work, "page.html")]
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL, start_new_session=True, text=True)
        try:
            dom, errors = process.communicate(timeout=90)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            print("FAIL %s: chromium did not finish within 90 seconds" % name)
            return 1

        found = re.search(r'<pre id="result">(.*?)</pre>', dom, re.S)
        if not found:
            print("FAIL " + name + ": no result in the page chromium dumped (exit %d)\n%s" % (process.returncode, errors[-2000:]))
            return 1
        seen = json.loads(html.unescape(found.group(1)))
        print(name, "- chromium saw:", seen)
        problems = []
        if "error" in seen:
            problems.append(seen["error"])
        else:
            if seen["namespace"] != "http://www.w3.org/2000/svg" or seen["parseErrors"]:
                problems.append("the chart is not a well-formed SVG document")
            if seen["points"] != expected_points:
                problems.append("%d points on the line, expected %d" % (seen["points"], expected_points))
            if seen["markers"] != len(expected_labels):
                problems.append("%d configured levels marked, expected %d" % (seen["markers"], len(expected_labels)))
            if seen["labels"] != expected_labels:
                problems.append("labels %s, expected %s" % (seen["labels"], expected_labels))
            if (seen["warning"] > 0) != warned:
                problems.append("a warning is shown" if not warned else "no warning is shown")
            if seen["warning"] > 800 - 80:
                problems.append("the warning runs off the chart")
            if not (seen["length"] > 0 and seen["width"] > 600):
                problems.append("the line was not drawn across the chart")
            if not seen["lowest"] < AXIS_Y - 2:
                problems.append("the line runs down to y %.1f, on the axis at %d" % (seen["lowest"], AXIS_Y))
        for problem in problems:
            print("FAIL %s: %s" % (name, problem))
        if not problems:
            print("ok %s: the chart renders with %d points on the line" % (name, expected_points))
        return 1 if problems else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
