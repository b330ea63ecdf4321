#!/usr/bin/env python3
"""The manual page: mandoc's lint is clean, and its command list is the one `verdel help` prints.

    man_check.py lint --page man/verdel.1
    man_check.py commands --page man/verdel.1 --verdel BIN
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["lint", "commands"])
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
