#!/usr/bin/env python3
"""Times the editor page's analysis in headless Chromium, offline, beside preview_bench's native figures.

Usage: editor_bench.py PAGE SAMPLE_INI [RUNS]

Within the page, its own embedded module is compiled and instantiated once more, and its analysis
(the report, the CSV, the chart and the problems at their lines, as the page asks for them after
each change) is timed RUNS times after a few runs to warm up, for the sample file and for a key for
every level. Then the whole page is timed as a player meets it: from a file given to #open to the
analysis shown.
"""
import base64
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "editor"))
from browser import Browser  # noqa: E402

TIMING = """(async function (inputs, runs) {
  var text = document.getElementById('module').textContent.replace(/\\s+/g, '');
  var binary = atob(text), bytes = new Uint8Array(binary.length);
  for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  var made = null;
  var wasi = { wasi_snapshot_preview1: {
    fd_write: function (fd, iovs, count, written) {
      var view = new DataView(made.exports.memory.buffer), total = 0;
      for (var k = 0; k < count; k++) total += view.getUint32(iovs + 8 * k + 4, true);
      view.setUint32(written, total, true);
      return 0;
    },
    fd_close: function () { return 0; }, fd_seek: function () { return 70; },
    fd_fdstat_get: function () { return 8; } } };
  made = await WebAssembly.instantiate(await WebAssembly.compile(bytes), wasi);
  var x = made.exports;
  x._initialize();
  var name = new TextEncoder().encode('brindle.ini'), out = {};
  for (var key in inputs) {
    var input = Uint8Array.from(atob(inputs[key]), function (c) { return c.charCodeAt(0); });
    var times = [];
    for (var run = 0; run < runs + 5; run++) {
      var started = performance.now();
      var at = x.brindle_alloc(name.length), data = x.brindle_alloc(input.length);
      new Uint8Array(x.memory.buffer, at, name.length).set(name);
      new Uint8Array(x.memory.buffer, data, input.length).set(input);
      x.brindle_analyse(at, name.length, data, input.length, 0);
      for (var part = 0; part < 6; part++)
        new Uint8Array(x.memory.buffer, x.brindle_part(part), x.brindle_part_size(part)).slice();
      x.brindle_free(at);
      x.brindle_free(data);
      if (run >= 5) times.push(performance.now() - started);
    }
    out[key] = times;
  }
  return out;
})"""


def every_level():
    # As points_bench and preview_bench write it.
    return "[points]\n" + "".join("%d = %d.25\n" % (level, level % 7) for level in range(2, 10001))


def main():
    page, sample = os.path.abspath(sys.argv[1]), sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    with open(sample, "rb") as f:
        sample_bytes = f.read()
    inputs = {"sample": sample_bytes, "a key for every level": every_level().encode()}
    browser = Browser(timeout=300)
    work = tempfile.mkdtemp(prefix="brindle-editor-bench-")
    try:
        browser.open_page()
        browser.send("Page.navigate", {"url": "file://" + page})
        browser.wait_for("document.body && document.body.getAttribute('data-analyses')")
        encoded = {key: base64.b64encode(value).decode() for key, value in inputs.items()}
        times = browser.evaluate("%s(%s, %d)" % (TIMING, json.dumps(encoded), runs), await_promise=True)
        # Chromium's timer is coarsened to 0.1 ms or so: the median of many runs still tells.
        print("The page's module in Chromium (%s), %d runs each, in ms:" %
              (browser.evaluate("navigator.userAgent").split("Chrome/")[1].split(" ")[0], runs))
        for key, values in times.items():
            print("  %-24s median %7.2f  min %7.2f  max %7.2f" %
                  (key, statistics.median(values), min(values), max(values)))
        print("The whole page, from a file given to #open to its analysis shown, in ms:")
        for key, value in inputs.items():
            path = os.path.join(work, "brindle.ini")
            with open(path, "wb") as f:
                f.write(value)
            samples = []
            for _ in range(10):
                before = int(browser.evaluate("document.body.getAttribute('data-analyses')"))
                started = time.monotonic()
                browser.set_files("#open", [path])
                browser.wait_for("Number(document.body.getAttribute('data-analyses')) > %d" % before)
                samples.append((time.monotonic() - started) * 1000)
            print("  %-24s median %7.1f  min %7.1f  (polled every 20 ms)" %
                  (key, statistics.median(samples), min(samples)))
    finally:
        browser.close()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
