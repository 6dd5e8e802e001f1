#!/usr/bin/env python3
"""Names every skipped test of a CTest run with the reason its output gives, from the JUnit
file of `ctest --output-junit` (run with an output size for passed tests large enough to keep
their whole output):

  - tests CTest reports as skipped: a Python test file whose tests were all skipped (its
    "SKIPPED: <test>: <reason>" lines, tests/support/unittest_main.py) or a Google Test that
    called GTEST_SKIP (the lines after its "Skipped" line);
  - tests skipped inside a Python test file that CTest reports as passed, because others of
    the file ran.

Prints nothing when nothing was skipped. Usage: ctest_skips.py JUNIT.xml
"""
import re
import sys
import xml.etree.ElementTree as ET

PY_SKIP = re.compile(r"^SKIPPED: (.*)$")
GTEST_SKIP = re.compile(r"^\S.*:\d+: Skipped$")
GTEST_END = re.compile(r"^\[  SKIPPED \] ")


def reasons(output):
    """The reasons a test's output gives for its skips, one text per skip."""
    found = []
    lines = output.splitlines()
    i = 0
    while i < len(lines):
        m = PY_SKIP.match(lines[i])
        if m:
            found.append(m.group(1))
        elif GTEST_SKIP.match(lines[i]):
            # The message follows up to an empty line or the test's SKIPPED line.
            message = []
            i += 1
            while i < len(lines) and lines[i] and not GTEST_END.match(lines[i]):
                message.append(lines[i].strip())
                i += 1
            found.append(" ".join(message) or "(no reason given)")
            continue
        i += 1
    return found


def main(path):
    skipped, partly = [], []
    for case in ET.parse(path).getroot().iter("testcase"):
        out = case.find("system-out")
        why = reasons(out.text if out is not None and out.text else "")
        if case.find("skipped") is not None or case.get("status") == "notrun":
            skipped.append((case.get("name"), why or ["(its output names no reason)"]))
        elif why:
            partly.append((case.get("name"), why))
    if not skipped and not partly:
        return 0
    print()
    print("Skipped tests: %d, and %d that ran with some of their tests skipped"
          % (len(skipped), len(partly)))
    for title, group in (("Skipped", skipped), ("Skipped in part", partly)):
        for name, why in group:
            print("  %s: %s" % (title, name))
            for w in why:
                print("      " + w)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
