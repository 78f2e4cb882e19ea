#!/usr/bin/env python3
"""Puts the editor page together: the template with its style, its script and the module inline.

Usage: embed.py TEMPLATE.html STYLE.css SCRIPT.js MODULE.wasm OUT.html

The Content-Security-Policy names the inline style and script by their SHA-256 and allows nothing
else: no fetch, no other script, no frame; the module is compiled from the page's own bytes.
"""
import base64
import hashlib
import sys


def digest(text):
    return "'sha256-%s'" % base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode("ascii")


def main():
    template, style, script, module, out = sys.argv[1:6]
    with open(template, encoding="utf-8") as f:
        page = f.read()
    with open(style, encoding="utf-8") as f:
        css = f.read()
    with open(script, encoding="utf-8") as f:
        js = f.read()
    with open(module, "rb") as f:
        wasm = base64.b64encode(f.read()).decode("ascii")
    for text in (css, js):
        if "</" in text:
            sys.exit("embed.py: %s holds '</', which would end its element early" % (style if text is css else script))
    policy = ("default-src 'none'; script-src %s 'wasm-unsafe-eval'; style-src %s; img-src data:; "
              "base-uri 'none'; form-action 'none'" % (digest(js), digest(css)))
    lines = [wasm[i:i + 100] for i in range(0, len(wasm), 100)]
    for name, value in (("@POLICY@", policy), ("@STYLE@", css), ("@SCRIPT@", js),
                        ("@MODULE@", "\n" + "\n".join(lines) + "\n")):
        if page.count(name) != 1:
            sys.exit("embed.py: %s is not in %s once" % (name, template))
        page = page.replace(name, value)
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write(page)


if __name__ == "__main__":
    main()
