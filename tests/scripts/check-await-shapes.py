#!/usr/bin/env python3
"""Fails, naming file and line, where an await expression in the sources builds a lambda or an
awaiter in place: g++ 12 destroys such a temporary twice (a crash or a double free at run time).
The awaitable is to be built first, as a named object, and then awaited."""
import os
import re
import sys

LAMBDA = re.compile(r'\[[^\[\]]*\]\s*(\(|mutable\b|\{)')
AWAITER = re.compile(r'co_await\s+(CompletionAwaiter\s*<|Continuation\s*\()')


def expression(text, start):
    """The await expression from `start` to the semicolon that ends it outside brackets."""
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
            if depth < 0:
                break
        elif c == ';' and depth == 0:
            break
        i += 1
    return text[start:i]


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text, flags=re.S)
    return re.sub(r'//[^\n]*', '', text)


def main(root):
    found = []
    for folder, _, files in os.walk(os.path.join(root, 'src')):
        for name in sorted(files):
            if not name.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding='utf-8') as f:
                text = strip_comments(f.read())
            for m in re.finditer(r'\bco_await\b', text):
                expr = expression(text, m.start())
                if LAMBDA.search(expr) or AWAITER.match(expr):
                    line = text.count('\n', 0, m.start()) + 1
                    found.append(f'{os.path.relpath(path, root)}:{line}: {" ".join(expr.split())[:90]}')
    for f in found:
        print(f)
    if found:
        print(f'{len(found)} await expression(s) build a lambda or an awaiter in place; build it first')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else '.'))
