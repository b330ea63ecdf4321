#!/usr/bin/env python3
"""The manual page: mandoc's lint is clean, and its command list is the one `verdel help` prints.

    man_check.py lint --page man/verdel.1
    man_check.py commands --page man/verdel.1 --verdel BIN
    man_check.py synopsis --page man/verdel-dev.1 --verdel BIN   (BIN is verdel-dev)
"""
import argparse
import re
import shutil
import subprocess
import sys

SKIP = 77


def documented_commands(page):
    """The `.It Fl b , Fl \\-build , Cm build Ar project` entries, as `-b --build build DATA`."""
    columns = []
    for line in page.splitlines():
        match = re.fullmatch(r"\.It Fl (\S) , Fl \\-(\S+) , Cm (\S+)( Ar \S+)?", line)
        if match:
            letter, long_name, word, data = match.groups()
            columns.append(f"-{letter} --{long_name} {word}" + (" DATA" if data else ""))
    return columns


def synopsis_lines(page):
    """The SYNOPSIS of an mdoc page as usage lines: `.Cm serve Ar dir` `.Op Fl \\-port Ar n` as
    `serve DIR [--port N]`, one line per `.Nm`."""
    lines = []
    inside = False
    for line in page.splitlines():
        if line.startswith(".Sh "):
            inside = line == ".Sh SYNOPSIS"
            continue
        if not inside:
            continue
        if line == ".Nm":
            lines.append([])
            continue
        words, macro, glue = [], None, False
        for token in line[1:].split():
            if token in ("Cm", "Ar", "Fl", "Op"):
                macro = token if token != "Op" else macro
                continue
            if token == "Ns":
                glue = True
                continue
            if token == "|":
                words[-1] += "|"
                glue = True
                continue
            word = token.replace("\\-", "-")
            word = word.upper() if macro == "Ar" else "-" + word if macro == "Fl" else word
            if glue:
                words[-1] += word
                glue = False
            else:
                words.append(word)
        text = " ".join(words)
        lines[-1].append(f"[{text}]" if line.startswith(".Op ") else text)
    return [" ".join(parts) for parts in lines]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["lint", "commands", "synopsis"])
    parser.add_argument("--page", required=True)
    parser.add_argument("--verdel")
    args = parser.parse_args()

    if args.mode == "lint":
        if shutil.which("mandoc") is None:
            print("mandoc is not installed (Debian package mandoc): skipping the lint")
            sys.exit(SKIP)
        lint = subprocess.run(["mandoc", "-Tlint", "-W", "style", args.page], capture_output=True, text=True)
        if lint.returncode != 0 or lint.stdout or lint.stderr:
            sys.exit(f"mandoc -Tlint:\n{lint.stdout}{lint.stderr}")
        print("mandoc -Tlint is clean")
        return

    if args.mode == "synopsis":
        with open(args.page, encoding="utf-8") as file:
            documented = sorted(synopsis_lines(file.read()))
        listed = subprocess.run([args.verdel, "help"], capture_output=True, text=True).stdout
        commands = [line.split()[0] for line in listed.splitlines() if line.startswith("  ")]
        printed = []
        for command in commands:
            usage = subprocess.run([args.verdel, command, "--help"], capture_output=True, text=True)
            if usage.returncode != 0 or not usage.stdout.startswith("Usage: verdel-dev "):
                sys.exit(f"{command} --help failed: {usage.stdout!r} {usage.stderr!r}")
            printed.append(usage.stdout.removeprefix("Usage: verdel-dev ").strip())
        if documented != sorted(printed):
            sys.exit(f"the manual's synopsis is {documented}\nbut the usage lines are {sorted(printed)}")
        print(f"{len(printed)} usage lines match the manual's synopsis")
        return

    with open(args.page, encoding="utf-8") as file:
        documented = documented_commands(file.read())
    usage = subprocess.run([args.verdel, "help"], capture_output=True, text=True)
    if usage.returncode != 0:
        sys.exit(f"verdel help failed: {usage.stderr!r}")
    printed = [line.split("  ")[0].rstrip() for line in usage.stdout.splitlines()]
    if documented != printed:
        sys.exit(f"the manual lists {documented}\nbut verdel help prints {printed}")
    print(f"{len(printed)} commands match verdel help")


if __name__ == "__main__":
    main()
