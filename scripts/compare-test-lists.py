#!/usr/bin/env python3
"""Compares two builds' ctest lists (`ctest --show-only=json-v1`): the same tests by name, each
with the same labels, environment, time-out and other properties, and each still run as a
process of its own for its one gtest case. The program that runs a test may differ.
Usage: scripts/compare-test-lists.py BEFORE.json AFTER.json [ROOT_BEFORE ROOT_AFTER]
(exit 1 on any difference). ROOT_BEFORE and ROOT_AFTER: the two clones' folders, so that paths
in arguments and properties compare equal."""
import json
import sys


def tests(path, root=None):
    with open(path) as f:
        text = f.read()
    if root:
        text = text.replace(root.rstrip("/"), "<root>")
    data = json.loads(text)
    out = {}
    for test in data["tests"]:
        props = {}
        for prop in test.get("properties", []):
            name, value = prop["name"], prop["value"]
            if name == "WORKING_DIRECTORY":
                continue
            if name == "LABELS":
                value = sorted(value)
            props[name] = value
        command = test.get("command", [])
        filters = [a for a in command if a.startswith("--gtest_filter=")]
        # Names of the other arguments only: the program's path is where the difference is wanted.
        props["(gtest filter)"] = filters
        props["(arguments)"] = [a for a in command[1:] if not a.startswith("--gtest_filter=")]
        if test["name"] in out:
            out[test["name"]]["(defined twice)"] = True
        out[test["name"]] = props
    return out


def main():
    if len(sys.argv) not in (3, 5):
        print(__doc__, file=sys.stderr)
        return 2
    roots = sys.argv[3:5] if len(sys.argv) == 5 else [None, None]
    before, after = tests(sys.argv[1], roots[0]), tests(sys.argv[2], roots[1])
    problems = []
    for name in sorted(set(before) - set(after)):
        problems.append(f"missing after: {name}")
    for name in sorted(set(after) - set(before)):
        problems.append(f"new after: {name}")
    for name in sorted(set(before) & set(after)):
        b, a = before[name], after[name]
        for key in sorted(set(b) | set(a)):
            if b.get(key) != a.get(key):
                problems.append(f"{name}: {key}: {b.get(key)!r} -> {a.get(key)!r}")
    for line in problems:
        print(line)
    print(f"{len(before)} tests before, {len(after)} after, {len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
