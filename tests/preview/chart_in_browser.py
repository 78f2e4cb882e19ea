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
// How many of 200 points along a line show that line on top, as the browser hit-tests them.
function seenOf(doc, id) {
  var line = doc.getElementById(id), length = line.getTotalLength(), hits = 0;
  for (var i = 1; i < 200; i++) {
    var at = line.getPointAtLength(length * i / 200);
    var top = doc.elementFromPoint(at.x, at.y);
    if (top && top.id === id) hits++;
  }
  return hits;
}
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
      labelBoxes: Array.prototype.map.call(doc.getElementById("labels").getElementsByTagName("text"),
                                           function (t) { var b = t.getBBox();
                                                          return [b.x, b.y, b.x + b.width, b.y + b.height]; }),
      seen: {total: seenOf(doc, "total"), game: seenOf(doc, "game")},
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

# name, file (None: no such file), points on the line (one per level of the chart's range), level
# labels (None: only some of the configured levels, each "LEVEL = RATE"), warning shown
KEY_PER_LEVEL = "[points]\n" + "".join("%d = %s\n" % (level, "2" if level % 2 else "1.5")
                                       for level in range(2, 10001))
NINE_KEYS = "[points]\n" + "".join("%d = %d\n" % (level, level % 4 + 1) for level in (2, 3, 4, 5, 6, 8, 10, 11, 12))
# The range ends a little past the highest configured level: a tenth more, at least 2, rounded up to
# ten (past 200, to fifty), and never before level 20.
CASES = [
    ("two_ranges", "[points]\n10 = 2\n150 = 0.5\n", 170, ["10 = 2", "150 = 0.5"], False),
    ("broken", "[points]\n10 = 2\nnonsense\n", 20, ["10 = 2"], True),
    ("no_points", "[points]\n2 = 0\n", 20, ["2 = 0"], False),
    ("flat_as_the_game", "[points]\n2 = 1\n", 20, ["2 = 1"], False),
    ("steep", "[points]\n2 = 255\n", 20, ["2 = 255"], False),
    ("missing", None, 20, [], True),
    ("key_per_level", KEY_PER_LEVEL, 10000, None, False),
    ("nine_keys_from_2_to_12", NINE_KEYS, 20, None, False),
]
# Where labels fit, configured levels get one: of nine keys on levels 2 to 12, all but the few whose
# neighbours leave no room.
MIN_LABELS = {"nine_keys_from_2_to_12": 7}
PLOT = (80, 90, 770, 420)  # left, top, right, bottom: no label may leave it
MAX_LABELS = 12  # more than this a reader no longer takes in
MAX_BYTES = 400 * 1024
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
        if config is not None:
            with open(ini, "w") as f:
                f.write(config)
        subprocess.run([preview, "--svg", os.path.join(work, "chart.svg"), ini],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        size = os.path.getsize(os.path.join(work, "chart.svg"))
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
        if size > MAX_BYTES:
            problems.append("the chart takes %d bytes, more than %d" % (size, MAX_BYTES))
        if "error" in seen:
            problems.append(seen["error"])
        else:
            if seen["namespace"] != "http://www.w3.org/2000/svg" or seen["parseErrors"]:
                problems.append("the chart is not a well-formed SVG document")
            if seen["points"] != expected_points:
                problems.append("%d points on the line, expected %d" % (seen["points"], expected_points))
            if expected_labels is None:
                configured = dict(re.findall(r"^(\d+) = (\S+)$", config, re.M))
                wrong = [label for label in seen["labels"]
                         if not re.fullmatch(r"(\d+) = [0-9.]+", label) or label.split(" = ")[0] not in configured]
                if wrong or not MIN_LABELS.get(name, 2) <= len(seen["labels"]) <= MAX_LABELS:
                    problems.append("labels %s: expected %d to %d labels of configured levels" %
                                    (seen["labels"], MIN_LABELS.get(name, 2), MAX_LABELS))
                expected_markers = len(seen["labels"])
            else:
                expected_markers = len(expected_labels)
                if seen["labels"] != expected_labels:
                    problems.append("labels %s, expected %s" % (seen["labels"], expected_labels))
            if seen["markers"] != expected_markers:
                problems.append("%d configured levels marked, expected %d" % (seen["markers"], expected_markers))
            boxes = seen["labelBoxes"]
            for text, box in zip(seen["labels"], boxes):
                if box[0] < PLOT[0] or box[1] < PLOT[1] or box[2] > PLOT[2] or box[3] > PLOT[3]:
                    problems.append("label %r at %s runs past the plot %s" % (text, box, PLOT))
            for i in range(len(boxes)):
                for k in range(i + 1, len(boxes)):
                    a, b = boxes[i], boxes[k]
                    if a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]:
                        problems.append("labels %r and %r overlap" % (seen["labels"][i], seen["labels"][k]))
            for line in ("total", "game"):
                if seen["seen"][line] == 0:
                    problems.append("the %s line is hidden all along" % line)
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
