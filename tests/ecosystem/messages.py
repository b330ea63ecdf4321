#!/usr/bin/env python3
"""Every user-facing text in the sources must appear in docs/errors.md.

The sources are read as C++ tokens: comments and preprocessor lines are skipped, adjacent
literals are joined, escapes are decoded. A literal counts as a message piece when it holds two
words in a row; it is split at line feeds and at "{}" placeholders, since messages are built from
pieces around the variable parts, and each piece must occur in errors.md byte for byte.

    messages.py --root REPO
"""
import argparse
import os
import re
import sys

SOURCE_DIRS = ["ottle", "rux", "pelta", "layout", "src"]
SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".cc")
SIMPLE_ESCAPES = {"n": 0x0A, "t": 0x09, "r": 0x0D, "0": 0x00, "a": 0x07, "b": 0x08, "f": 0x0C,
                  "v": 0x0B, "\\": 0x5C, "'": 0x27, '"': 0x22, "?": 0x3F}


def source_files(root):
    for part in SOURCE_DIRS:
        for directory, subdirs, files in os.walk(os.path.join(root, part)):
            # Tests and benchmarks print nothing a user sees.
            subdirs[:] = sorted(d for d in subdirs if d not in ("tests", "bench", "fuzz", "corpus"))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(directory, name)


def decode(body):
    """The bytes a literal's body stands for, as text."""
    out, i = bytearray(), 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            digits = re.match(r"[0-9A-Fa-f]+", body[i + 2:]).group(0)
            out.append(int(digits, 16) & 0xFF)
            i += 2 + len(digits)
        elif e in "01234567":
            digits = re.match(r"[0-7]{1,3}", body[i + 1:]).group(0)
            out.append(int(digits, 8) & 0xFF)
            i += 1 + len(digits)
        elif e in "uU":
            if body[i + 2] == "{":
                end = body.index("}", i)
                code = int(body[i + 3:end], 16)
                i = end + 1
            else:
                width = 4 if e == "u" else 8
                code = int(body[i + 2:i + 2 + width], 16)
                i += 2 + width
            out += chr(code).encode("utf-8")
        else:
            out.append(SIMPLE_ESCAPES.get(e, ord(e)))
            i += 2
    return out.decode("utf-8", errors="replace")


def literals(text):
    """String literals of one C++ source, adjacent ones joined."""
    found, pending, i, n = [], None, 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and (text[i] != "\n" or text[i - 1] == "\\"):
                i += 1
            continue
        if c == "\n":
            line_start = True
            i += 1
            continue
        if c in " \t\r":
            i += 1
            continue
        line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            i = text.index("*/", i + 2) + 2
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:])
        if raw:
            close = ")" + raw.group(1) + '"'
            start = i + raw.end()
            end = text.index(close, start)
            piece = text[start:end]
            pending = piece if pending is None else pending + piece
            i = end + len(close)
            continue
        plain = re.match(r'(?:u8|u|U|L)?"', text[i:])
        if plain and not (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_") and plain.end() == 1):
            j = i + plain.end()
            while text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            piece = decode(text[i + plain.end():j])
            pending = piece if pending is None else pending + piece
            i = j + 1
            continue
        if c == "'" and not (i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        else:
            i += 1
        if pending is not None:
            found.append(pending)
            pending = None
    if pending is not None:
        found.append(pending)
    return found


def message_pieces(literal):
    for piece in re.split(r"\n|\{\}", literal):
        if re.search(r"[A-Za-z]+ [A-Za-z]+", piece) and not re.match(r"\s*</?[A-Za-z]+[\s>]", piece):
            yield piece


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    with open(os.path.join(args.root, "docs", "errors.md"), encoding="utf-8") as file:
        documented = file.read()
    ignore_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "not_messages.txt")
    with open(ignore_path, encoding="utf-8") as file:
        ignored = {line.rstrip("\n") for line in file if line.strip() and not line.startswith("#")}

    missing, seen = [], set()
    for path in source_files(args.root):
        with open(path, encoding="utf-8") as file:
            text = file.read()
        for literal in literals(text):
            for piece in message_pieces(literal):
                if piece in seen or piece in ignored:
                    continue
                seen.add(piece)
                if piece not in documented:
                    missing.append(f"{os.path.relpath(path, args.root)}: {piece!r}")
    # A broken extraction must not pass quietly: the program has well over this many texts.
    if len(seen) < 60:
        sys.exit(f"only {len(seen)} message pieces found in {', '.join(SOURCE_DIRS)}; is the extraction broken?")
    if missing:
        sys.exit("message texts missing from docs/errors.md:\n  " + "\n  ".join(missing))
    print(f"{len(seen)} message pieces, all in docs/errors.md")


if __name__ == "__main__":
    main()
