#!/usr/bin/env python3
"""tools/install-deps against stand-ins for dpkg-query, apt-get and id: it installs exactly the
packages that dpkg does not call installed, and asks for nothing when all are.

Usage: install_deps.py INSTALL_DEPS
"""
import os
import subprocess
import sys
import tempfile

DPKG_QUERY = """#!/usr/bin/env python3
import sys
# As dpkg-query -W -f='${Package} ${db:Status-Status}\\n' NAME...: a line for each package it
# knows, and a failure when it was asked about another.
states = %r
status = 0
for name in sys.argv[3:]:
    state = states.get(name, "installed")
    if state is None:
        print("dpkg-query: no packages found matching " + name, file=sys.stderr)
        status = 1
    else:
        print(name, state)
sys.exit(status)
"""


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def run(install_deps, states):
    """The exit status, the standard output and the apt-get command lines, with dpkg knowing the
    packages of states in those states (None: unknown) and every other one installed."""
    with tempfile.TemporaryDirectory(prefix="brindle-deps-") as folder:
        log = os.path.join(folder, "apt-get.log")
        write(folder, "dpkg-query", DPKG_QUERY % (states,))
        write(folder, "apt-get", '#!/bin/sh\necho "$*" >>"%s"\n' % log)
        write(folder, "id", "#!/bin/sh\necho 0\n")
        env = dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"])
        done = subprocess.run([install_deps], env=env, capture_output=True, text=True, timeout=60)
        calls = open(log).read().splitlines() if os.path.exists(log) else []
        return done.returncode, done.stdout, calls


def main():
    install_deps = sys.argv[1]
    failures = []
    status, out, calls = run(install_deps, {})
    if (status, out, calls) != (0, "", []):
        failures.append("all installed: %r" % ((status, out, calls),))
    # Never installed, its configuration files left, half installed, held at its version.
    status, out, calls = run(install_deps, {"wine": None, "zip": "config-files", "ninja-build": "half-installed",
                                            "clang-format": "installed"})
    expected = ["update -qq", "install -y -qq --no-install-recommends ninja-build wine zip"]
    if status != 0 or out != "Installing: ninja-build wine zip\n" or calls != expected:
        failures.append("three missing: status %d, output %r, apt-get %r" % (status, out, calls))
    for failure in failures:
        print("FAIL", failure)
    if not failures:
        print("ok: nothing asked for when all are installed; the three missing ones installed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
