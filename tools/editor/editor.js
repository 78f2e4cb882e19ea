"use strict";
// The page around the plugin's own analysis (the module embedded above): it keeps the file's bytes,
// turns the text into bytes in the file's own encoding and line ends, and shows what the module
// says of those bytes. It never judges the file itself.
(function () {
  var PART = { report: 0, messages: 1, summary: 2, csv: 3, chart: 4, marks: 5, version: 6, sentence: 7 };
  var FLAGS = { report: 0, all: 1, csv: 2 };
  var NEW_FILE = "brindle.ini";
  var CRLF = "\r\n";
  var LINE_HEIGHT = 18;  // the text area's and the gutter's, in pixels, as the style sets it
  // Windows-1252's characters for the bytes 0x80 to 0x9F; the five it leaves unassigned keep their code.
  var CP1252 = [0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
                0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178];

  var $ = function (id) { return document.getElementById(id); };
  var utf8 = new TextDecoder("utf-8");
  var compiled = null;  // the WebAssembly.Module, compiled once
  var instance = null;  // the module in use; dropped after a trap
  var instancing = null;

  // The file as the page holds it.
  var file = {
    name: NEW_FILE,
    encoding: "utf-8",  // "utf-8", "utf-16le", "utf-16be" or "cp1252" (8-bit text that is not UTF-8)
    bom: false,
    tail: null,         // an odd last byte of a UTF-16 file, kept as it was
    ends: [""],         // the line end after each line of the text area: "\r\n", "\n", "\r", "" for the last
    lines: [""],        // the text area's lines when the ends were last matched to them
    defaultEnd: CRLF,   // for lines the player adds
    bytes: new Uint8Array(0),   // what the report is made of, and what Save writes
    opened: null,       // the bytes as opened or last saved, while the text differs from them
    handle: null        // a file the browser lets the page write back to
  };
  var lastCsv = new Uint8Array(0);
  var openedChart = "";
  var scheduled = false;
  var shown = 0;  // analyses shown so far, on the body for scripts that wait for one

  // ---- the module ----

  function decodeBase64(text) {
    var binary = atob(text.replace(/\s+/g, ""));
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // The four WASI calls the C library imports. Nothing reaches a file or the console: writes are
  // taken and dropped, and there is no descriptor to ask about or move in.
  function wasiImports(memory) {
    var EBADF = 8, ESPIPE = 70;
    return { wasi_snapshot_preview1: {
      fd_write: function (fd, iovs, count, written) {
        var view = new DataView(memory().buffer), total = 0;
        for (var i = 0; i < count; i++) total += view.getUint32(iovs + 8 * i + 4, true);
        view.setUint32(written, total, true);
        return 0;
      },
      fd_close: function () { return 0; },
      fd_seek: function () { return ESPIPE; },
      fd_fdstat_get: function () { return EBADF; }
    } };
  }

  function instantiate() {
    if (!instancing) {
      var made = null;
      instancing = WebAssembly.instantiate(compiled, wasiImports(function () { return made.exports.memory; }))
        .then(function (result) {
          made = result;
          made.exports._initialize();
          instance = made;
          instancing = null;
          return made;
        });
    }
    return instancing;
  }

  function copyIn(exports, bytes) {
    var at = exports.brindle_alloc(bytes.length);
    if (!at) throw new Error("no memory for the file");
    new Uint8Array(exports.memory.buffer, at, bytes.length).set(bytes);
    return at;
  }

  function part(exports, which) {
    var at = exports.brindle_part(which), size = exports.brindle_part_size(which);
    return new Uint8Array(exports.memory.buffer, at, size).slice();
  }

  // What the module makes of bytes named name, or null after a trap (the module is then dropped).
  function analyse(name, bytes, mode) {
    var exports = instance.exports;
    var nameBytes = new TextEncoder().encode(name);
    try {
      var nameAt = copyIn(exports, nameBytes), bytesAt = copyIn(exports, bytes);
      var status = exports.brindle_analyse(nameAt, nameBytes.length, bytesAt, bytes.length, FLAGS[mode]);
      exports.brindle_free(nameAt);
      exports.brindle_free(bytesAt);
      return {
        status: status,
        report: part(exports, PART.report),
        summary: utf8.decode(part(exports, PART.summary)),
        // Wrapped for a console: one paragraph here.
        sentence: utf8.decode(part(exports, PART.sentence)).replace(/\s+/g, " ").trim(),
        csv: part(exports, PART.csv),
        chart: part(exports, PART.chart),
        marks: JSON.parse(utf8.decode(part(exports, PART.marks)))
      };
    } catch (error) {
      instance = null;
      instantiate();
      showTrap(name, bytes, error);
      return null;
    }
  }

  function showTrap(name, bytes, error) {
    var what = error instanceof WebAssembly.RuntimeError ? "the analysis stopped (" + error.message + ")"
                                                         : "the analysis failed (" + error + ")";
    var text = name + ": " + what + " on these " + bytes.length.toLocaleString("en") +
      " bytes, most likely for want of memory: it has 32 MB, enough for a file of about 2 MB. Nothing " +
      "is shown for them; the page has started the analysis afresh for the next file or change.";
    $("status").textContent = text;
    $("summary").textContent = text;
    $("does").textContent = "";
    $("report").textContent = "";
    $("messages").textContent = "";
    $("chart").removeAttribute("src");
    // The table of the file before is not this one's.
    lastCsv = new Uint8Array(0);
    $("save-csv").disabled = true;
  }

  // ---- the file's bytes and its text ----

  function isUtf16(bytes, first, second) {
    return bytes.length >= 2 && bytes[0] === first && bytes[1] === second;
  }

  function decodeUtf16(bytes, littleEndian) {
    var units = [], text = "";
    for (var i = 2; i + 1 < bytes.length; i += 2) {
      units.push(littleEndian ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1]);
      if (units.length === 4096) { text += String.fromCharCode.apply(null, units); units = []; }
    }
    return text + String.fromCharCode.apply(null, units);
  }

  function decodeCp1252(bytes) {
    var text = "";
    for (var i = 0; i < bytes.length; i++) {
      var b = bytes[i];
      text += String.fromCharCode(b >= 0x80 && b < 0xA0 ? CP1252[b - 0x80] : b);
    }
    return text;
  }

  // The text and how to turn it back into these bytes.
  function readBytes(bytes) {
    var form = { encoding: "utf-8", bom: false, tail: null, text: "" };
    if (isUtf16(bytes, 0xFF, 0xFE) || isUtf16(bytes, 0xFE, 0xFF)) {
      var little = bytes[0] === 0xFF;
      form.encoding = little ? "utf-16le" : "utf-16be";
      form.bom = true;
      form.tail = bytes.length % 2 ? bytes[bytes.length - 1] : null;
      form.text = decodeUtf16(bytes, little);
      return form;
    }
    try {
      form.text = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
      if (form.text.charCodeAt(0) === 0xFEFF) { form.bom = true; form.text = form.text.slice(1); }
    } catch (notUtf8) {
      form.encoding = "cp1252";
      form.text = decodeCp1252(bytes);
    }
    return form;
  }

  function encodeText(text) {
    var out, i, n = 0;
    if (file.encoding === "utf-16le" || file.encoding === "utf-16be") {
      var little = file.encoding === "utf-16le";
      out = new Uint8Array(2 + 2 * text.length + (file.tail === null ? 0 : 1));
      out[0] = little ? 0xFF : 0xFE;
      out[1] = little ? 0xFE : 0xFF;
      for (i = 0; i < text.length; i++) {
        var unit = text.charCodeAt(i);
        out[2 + 2 * i + (little ? 0 : 1)] = unit & 0xFF;
        out[2 + 2 * i + (little ? 1 : 0)] = unit >> 8;
      }
      if (file.tail !== null) out[out.length - 1] = file.tail;
      return out;
    }
    if (file.encoding === "cp1252") {
      out = new Uint8Array(text.length);
      for (i = 0; i < text.length; i++) {
        var code = text.charCodeAt(i), index = CP1252.indexOf(code);
        out[n++] = index >= 0 ? 0x80 + index : code < 0x80 || (code >= 0xA0 && code < 0x100) ? code : 0x3F;
      }
      return out;
    }
    var body = new TextEncoder().encode(text);
    if (!file.bom) return body;
    out = new Uint8Array(body.length + 3);
    out.set([0xEF, 0xBB, 0xBF]);
    out.set(body, 3);
    return out;
  }

  // The text area's lines and the line end after each, as the file has them.
  function splitLines(text) {
    var lines = [], ends = [], pattern = /\r\n|\n|\r/g, start = 0, match;
    while ((match = pattern.exec(text)) !== null) {
      lines.push(text.slice(start, match.index));
      ends.push(match[0]);
      start = match.index + match[0].length;
    }
    lines.push(text.slice(start));
    ends.push("");
    return { lines: lines, ends: ends };
  }

  // The most common line end, CR LF where there is none or a tie: what a new line gets.
  function commonEnd(ends) {
    var count = { "\r\n": 0, "\n": 0, "\r": 0 };
    ends.forEach(function (end) { if (end) count[end]++; });
    var best = CRLF;
    ["\n", "\r"].forEach(function (end) { if (count[end] > count[best]) best = end; });
    return best;
  }

  // Lines before and after the edit keep their own line ends; the lines between get the common one.
  function matchEnds(lines) {
    var old = file.lines, ends = file.ends, before = 0, after = 0;
    while (before < lines.length && before < old.length && lines[before] === old[before]) before++;
    while (after < lines.length - before && after < old.length - before &&
           lines[lines.length - 1 - after] === old[old.length - 1 - after]) after++;
    var matched = [];
    for (var i = 0; i < lines.length; i++) {
      if (i < before) matched.push(ends[i]);
      else if (i >= lines.length - after) matched.push(ends[old.length - (lines.length - i)]);
      else matched.push(i === lines.length - 1 ? "" : file.defaultEnd);
    }
    // Only the last line goes without an end.
    for (var k = 0; k < matched.length - 1; k++) if (!matched[k]) matched[k] = file.defaultEnd;
    matched[matched.length - 1] = "";
    file.lines = lines;
    file.ends = matched;
  }

  function joinLines() {
    var text = "";
    for (var i = 0; i < file.lines.length; i++) text += file.lines[i] + file.ends[i];
    return text;
  }

  // ---- what the page shows ----

  function mode() { return $("mode").value; }

  function dataUrl(mime, bytes) {
    var binary = "";
    for (var i = 0; i < bytes.length; i += 8192)
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return "data:" + mime + ";base64," + btoa(binary);
  }

  // The text area's line for a line of the report, which counts LF bytes only: a lone CR breaks a
  // line in the text area but not for the plugin.
  function textLineOf(reportLine) {
    var line = 1;
    for (var i = 0; i < file.ends.length; i++) {
      if (line === reportLine) return i;
      if (file.ends[i].indexOf("\n") >= 0) line++;
    }
    return file.ends.length - 1;
  }

  // The line numbers as one text, the marked lines as bands behind them: cheap for a long file.
  function drawGutter(marked) {
    var gutter = $("gutter"), count = file.lines.length, numbers = "";
    if (gutter.lineCount !== count) {
      for (var i = 1; i <= count; i++) numbers += i + "\n";
      $("numbers").textContent = numbers;
      gutter.lineCount = count;
    }
    var bands = $("bands"), rows = document.createDocumentFragment();
    Object.keys(marked).forEach(function (index) {
      var band = document.createElement("div");
      band.style.top = index * LINE_HEIGHT + "px";
      rows.appendChild(band);
    });
    bands.textContent = "";
    bands.appendChild(rows);
    gutter.scrollTop = $("text").scrollTop;
  }

  function goToLine(index) {
    var area = $("text"), start = 0;
    for (var i = 0; i < index && i < file.lines.length; i++) start += file.lines[i].length + 1;
    var end = start + (file.lines[index] || "").length;
    area.focus();
    area.setSelectionRange(start, end);
    area.scrollTop = Math.max(0, index * LINE_HEIGHT - area.clientHeight / 3);
    $("gutter").scrollTop = area.scrollTop;
  }

  function showMarks(marks) {
    var list = $("messages"), marked = {};
    list.textContent = "";
    marks.forEach(function (mark) {
      var index = textLineOf(mark[0]);
      marked[index] = true;
      var item = document.createElement("li");
      item.className = "kind-" + mark[1];
      item.textContent = "Line " + (index + 1) + ": " + mark[2];
      item.title = "Go to line " + (index + 1);
      item.addEventListener("click", function () { goToLine(index); });
      list.appendChild(item);
    });
    drawGutter(marked);
  }

  function showResult() {
    scheduled = false;
    if (!instance) { instantiate().then(showResult); return; }
    var result = analyse(file.name, file.bytes, mode());
    if (!result) { drawGutter({}); shownOne(); return; }
    $("report").textContent = utf8.decode(result.report);
    $("summary").textContent = result.summary;
    $("does").textContent = result.sentence;
    $("chart").src = dataUrl("image/svg+xml", result.chart);
    lastCsv = result.csv;
    $("save-csv").disabled = false;
    showMarks(result.marks);
    $("fix-cr").hidden = file.ends.indexOf("\r") < 0;
    var changed = file.opened !== null;
    $("opened-figure").hidden = !changed;
    if (changed && !openedChart) {
      var opened = analyse(file.name, file.opened, "report");
      openedChart = opened ? dataUrl("image/svg+xml", opened.chart) : "";
    }
    if (changed) $("chart-opened").src = openedChart;
    shownOne();
  }

  function shownOne() {
    document.body.setAttribute("data-analyses", String(++shown));
  }

  function schedule() {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(showResult);
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  // The text changed: its bytes in the file's encoding and line ends are what the report and Save take.
  function textChanged() {
    matchEnds($("text").value.split("\n"));
    setBytes(encodeText(joinLines()));
  }

  function setBytes(bytes) {
    if (file.opened === null) file.opened = file.bytes;
    file.bytes = bytes;
    if (sameBytes(file.bytes, file.opened)) file.opened = null;
    $("status").textContent = "";
    schedule();
  }

  function load(name, bytes, handle) {
    var form = readBytes(bytes);
    var split = splitLines(form.text);
    file = { name: name, encoding: form.encoding, bom: form.bom, tail: form.tail, ends: split.ends,
             lines: split.lines, defaultEnd: commonEnd(split.ends), bytes: bytes, opened: null,
             handle: handle || null };
    openedChart = "";
    $("text").value = split.lines.join("\n");
    $("text").scrollTop = 0;
    $("file-name").textContent = name + " (" + describeForm() + ")";
    $("status").textContent = "";
    schedule();
  }

  function describeForm() {
    var names = { "utf-8": "UTF-8", "utf-16le": "UTF-16 LE", "utf-16be": "UTF-16 BE",
                  cp1252: "8-bit text, shown as Windows-1252" };
    var ends = { "\r\n": "CR LF", "\n": "LF", "\r": "CR" };
    return names[file.encoding] + (file.bom ? " with a byte-order mark" : "") + ", new lines end in " +
      ends[file.defaultEnd];
  }

  function openFile(picked, handle) {
    picked.arrayBuffer().then(function (buffer) {
      load(picked.name, new Uint8Array(buffer), handle);
    }, function (error) {
      $("status").textContent = picked.name + ": cannot be read (" + error.message + ")";
    });
  }

  // ---- saving ----

  function download(name, bytes, mime) {
    var link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([bytes], { type: mime }));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 60000);
  }

  function saved(where) {
    file.opened = null;
    openedChart = "";
    $("status").textContent = "Saved " + file.bytes.length.toLocaleString("en") + " bytes " + where + ".";
    schedule();
  }

  function save() {
    var bytes = file.bytes;
    if (file.handle && file.handle.createWritable) {
      file.handle.createWritable().then(function (stream) {
        return stream.write(bytes).then(function () { return stream.close(); });
      }).then(function () { saved("to " + file.name); }, function (error) {
        $("status").textContent = "Could not save to " + file.name + " (" + error.message + "): nothing was written.";
      });
      return;
    }
    download(NEW_FILE, bytes, "application/octet-stream");
    saved("as a download named " + NEW_FILE + ": put it where the plugin reads it, Data\\Ombrix\\Plugins");
  }

  // ---- wiring ----

  function start() {
    $("save").disabled = false;
    $("text").addEventListener("input", textChanged);
    $("text").addEventListener("scroll", function () { $("gutter").scrollTop = $("text").scrollTop; });
    $("open").addEventListener("change", function () {
      if (this.files.length) openFile(this.files[0], null);
      this.value = "";
    });
    if (window.showOpenFilePicker) {
      // Where the browser lets a page write back to the file it opened, Save does so.
      $("open-label").addEventListener("click", function (event) {
        event.preventDefault();
        window.showOpenFilePicker({ types: [{ description: "brindle.ini", accept: { "text/plain": [".ini"] } }] })
          .then(function (handles) {
            return handles[0].getFile().then(function (picked) { openFile(picked, handles[0]); });
          }, function (error) {
            // Closed by the player: nothing to say. Refused by the browser: say how else to open.
            if (error.name !== "AbortError")
              $("status").textContent = "The browser would not open a file here (" + error.message +
                "): drop brindle.ini on the page instead.";
          });
      });
    }
    $("save").addEventListener("click", save);
    $("save-csv").addEventListener("click", function () { download("brindle-table.csv", lastCsv, "text/csv"); });
    $("mode").addEventListener("change", schedule);
    $("fix-cr").addEventListener("click", function () {
      file.ends = file.ends.map(function (end) { return end === "\r" ? CRLF : end; });
      if (file.defaultEnd === "\r") file.defaultEnd = CRLF;
      setBytes(encodeText(joinLines()));
      $("file-name").textContent = file.name + " (" + describeForm() + ")";
    });
    document.addEventListener("dragover", function (event) {
      event.preventDefault();
      document.body.classList.add("dragging");
    });
    document.addEventListener("dragleave", function () { document.body.classList.remove("dragging"); });
    document.addEventListener("drop", function (event) {
      event.preventDefault();
      document.body.classList.remove("dragging");
      if (event.dataTransfer.files.length) openFile(event.dataTransfer.files[0], null);
    });
    window.addEventListener("beforeunload", function (event) {
      if (file.opened !== null) { event.preventDefault(); event.returnValue = ""; }
    });
    load(NEW_FILE, new Uint8Array(0), null);
  }

  WebAssembly.compile(decodeBase64($("module").textContent)).then(function (module) {
    compiled = module;
    return instantiate();
  }).then(function (made) {
    $("version").textContent = "Brindle " + utf8.decode(part(made.exports, PART.version));
    start();
  }).catch(function (error) {
    $("status").textContent = "This browser cannot run the page's analysis (" + error + ").";
  });
})();
