#!/usr/bin/env python3
"""Checks the includes of the analyzer's sources against its layers.

    scripts/check-layers.py [ROOT]   (ROOT: the source root, by default this script's project)

The analyzer's folders are layers, from lowest to highest as LAYERS lists them. A source that
is not a test includes no header of a higher folder and none of analyzer/testing/, which only
tests use. Every project include is written from the source root ("analyzer/read/reading.h",
"common/text/..."), never bare ("reading.h"), and names a file that exists. Each fault is
printed as file:line; the status is 1 when there is one, 0 otherwise. CTest runs this on the
tree and on a fixture that breaks every rule (tests/layers/).
"""
import os
import re
import sys

LAYERS = ["platform", "codecs", "formats", "tally", "options", "read", "report", "site", "app",
          "testing"]

# A quoted include, the only kind a project header is included with.
INCLUDE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def is_test(folder, name):
    # Unit tests sit beside their sources as name_test.cc; testing/ holds their headers. Both
    # may include from any folder, as a test of a low folder may build its input with a high one.
    return folder == "testing" or re.search(r"_test(_[a-z0-9]+)?\.cc$", name) is not None


def faults_of(root, path, folder, test):
    """The faults of the source `path` (relative to `root`) of layer `folder`."""
    allowed_roots = ("analyzer/", "common/", "tests/") if test else ("analyzer/", "common/")
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if match is None:
                continue
            header = match.group(1)
            where = f"{path}:{number}"
            if not header.startswith(allowed_roots):
                yield f"{where}: include not written from the source root: \"{header}\""
                continue
            if not os.path.isfile(os.path.join(root, header)):
                yield f"{where}: includes a file that does not exist: \"{header}\""
                continue
            parts = header.split("/")
            if test or parts[0] != "analyzer" or len(parts) < 3:
                continue
            if parts[1] == "testing":
                yield f"{where}: includes a tests' support header: \"{header}\""
            elif parts[1] not in LAYERS:
                yield f"{where}: includes a header outside the analyzer's folders: \"{header}\""
            elif LAYERS.index(parts[1]) > LAYERS.index(folder):
                yield (f"{where}: {folder}/ includes from {parts[1]}/, a higher folder: "
                       f"\"{header}\"")


def main():
    default_root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    root = sys.argv[1] if len(sys.argv) > 1 else default_root
    analyzer = os.path.join(root, "analyzer")
    if not os.path.isdir(analyzer):
        print(f"check-layers: no analyzer/ folder in {root}", file=sys.stderr)
        return 2
    faults = []
    checked = 0
    for top, folders, names in os.walk(analyzer):
        folders.sort()
        for name in sorted(names):
            if not name.endswith((".h", ".cc")):
                continue
            path = os.path.relpath(os.path.join(top, name), root).replace(os.sep, "/")
            parts = path.split("/")
            if len(parts) < 3 or parts[1] not in LAYERS:
                faults.append(f"{path}:1: a source outside the analyzer's folders")
                continue
            checked += 1
            faults.extend(faults_of(root, path, parts[1], is_test(parts[1], name)))
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layers: {len(faults)} faults in {checked} sources")
        return 1
    print(f"check-layers: {checked} sources, no fault")
    return 0


if __name__ == "__main__":
    sys.exit(main())
