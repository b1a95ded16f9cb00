#!/usr/bin/env python3
"""Lists the skipped tests of a ctest run (its JUnit file) with their reasons, and fails on a reason
that the committed list of the machine's reasons (tests/skip-reasons.txt) does not start.

usage: test-skips.py <junit.xml> <skip-reasons.txt>
Prints one line per skipped test, "<test>: <reason>", marked "(not a machine's reason)" where it
is not allowed; the exit status is 1 when any is not."""
import re
import sys
import xml.etree.ElementTree as ET


def allowed_reasons(path):
    reasons = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            reason, sep, why = line.partition(" :: ")
            if not sep or not why.strip():
                sys.exit(f"{path}: a reason without its why: {line}")
            reasons.append(reason.strip())
    return reasons


def reason_of(case):
    """GoogleTest's "<file>:<line>: Skipped" line is followed by the reason, up to its next
    bracketed status line; ctest's own reasons (a disabled test, a failed fixture) stand in the
    skipped element's message."""
    out = case.findtext("system-out") or ""
    lines = out.splitlines()
    for at, line in enumerate(lines):
        if re.search(r":\d+: Skipped$", line) or line.strip() == "Skipped":
            text = []
            for following in lines[at + 1:]:
                if following.startswith("[  ") or following.startswith("[=========="):
                    break
                if following.strip():
                    text.append(following.strip())
            return " ".join(text) if text else "(no reason given)"
    message = case.find("skipped").get("message", "")
    if message and message != "SKIP_REGULAR_EXPRESSION_MATCHED":
        return message
    return "(no reason given)"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    reasons = allowed_reasons(sys.argv[2])
    root = ET.parse(sys.argv[1]).getroot()
    refused = 0
    for case in root.iter("testcase"):
        if case.find("skipped") is None:
            continue
        reason = reason_of(case)
        ok = any(reason.lower().startswith(r.lower()) for r in reasons)
        if not ok:
            refused += 1
        print(f"{case.get('name')}: {reason}" + ("" if ok else "  (not a machine's reason)"))
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
