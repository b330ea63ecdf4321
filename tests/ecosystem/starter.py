#!/usr/bin/env python3
"""Checks on the starter site, always on copies in a scratch directory, never on the source tree.

    starter.py build|links|reproducible --verdel BIN --source DIR --work DIR
"""
import argparse
import html.parser
import os
import re
import shutil
import subprocess
import sys


def copy_tree(source, target):
    """Copies in sorted order, so two copies list their directories alike."""
    if os.path.exists(target):
        shutil.rmtree(target)
    for directory, subdirs, files in os.walk(source):
        subdirs.sort()
        relative = os.path.relpath(directory, source)
        if relative.split(os.sep)[0] == "public":
            subdirs.clear()
            continue
        os.makedirs(os.path.join(target, relative), exist_ok=True)
        for name in sorted(files):
            shutil.copyfile(os.path.join(directory, name), os.path.join(target, relative, name))
            shutil.copymode(os.path.join(directory, name), os.path.join(target, relative, name))


def run(verdel, *words, cwd):
    return subprocess.run([verdel, *words], cwd=cwd, capture_output=True, text=True)


def build(verdel, project):
    """Builds `project` (a path relative to its parent, as a user would type it) and checks the result."""
    parent, name = os.path.split(project)
    done = run(verdel, "build", name, cwd=parent)
    expected = f'Project at path "{name}" built.\n'
    if done.returncode != 0 or done.stdout != expected or done.stderr:
        sys.exit(f"verdel build {name} in {parent}: status {done.returncode}\n"
                 f"stdout: {done.stdout!r}\nstderr: {done.stderr!r}")
    return os.path.join(project, "public")


def read_tree(root):
    tree = {}
    for directory, _, files in os.walk(root):
        for name in files:
            path = os.path.join(directory, name)
            with open(path, "rb") as file:
                tree[os.path.relpath(path, root)] = file.read()
    return tree


class References(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.found = []

    def handle_starttag(self, tag, attrs):
        for key, value in attrs:
            if key in ("href", "src") and value is not None:
                self.found.append((tag, key, value))


def resolves(root, url):
    """A root-relative URL names a file, or a directory holding index.html."""
    path = re.split(r"[?#]", url, maxsplit=1)[0]
    target = os.path.join(root, path.lstrip("/"))
    if path.endswith("/"):
        return os.path.isfile(os.path.join(target, "index.html"))
    return os.path.isfile(target) or os.path.isfile(os.path.join(target, "index.html"))


def check_links(root):
    problems, checked, pages = [], 0, 0
    for relative in sorted(read_tree(root)):
        path = os.path.join(root, relative)
        if relative.endswith(".html"):
            pages += 1
            parser = References()
            with open(path, encoding="utf-8") as file:
                parser.feed(file.read())
            urls = [f"<{tag} {key}>: {value}" for tag, key, value in parser.found]
            values = [value for _, _, value in parser.found]
        elif relative.endswith(".css"):
            with open(path, encoding="utf-8") as file:
                values = re.findall(r"url\(\s*['\"]?([^'\")]+)", file.read())
            urls = [f"url(): {value}" for value in values]
        else:
            continue
        for shown, value in zip(urls, values):
            if value.startswith("/") and not value.startswith("//"):
                checked += 1
                if not resolves(root, value):
                    problems.append(f"{relative}: {shown}")
    if pages == 0:
        problems.append("no HTML page in the output")
    return problems, checked


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["build", "links", "reproducible"])
    parser.add_argument("--verdel", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    work = os.path.join(os.path.abspath(args.work), args.mode)
    if os.path.exists(work):
        shutil.rmtree(work)

    first = os.path.join(work, "one", "starter")
    copy_tree(args.source, first)
    output = build(args.verdel, first)

    if args.mode == "build":
        tree = read_tree(output)
        for expected in ("index.html", "about/index.html", "posts/hello-verdel/index.html",
                         "guides/start/first-site/index.html", "static/style.css", "favicon.svg"):
            if expected not in tree:
                sys.exit(f"missing from the output: {expected}")
        # A second build stops at the first copied file; clean then build is the rebuild loop.
        again = run(args.verdel, "build", "starter", cwd=os.path.dirname(first))
        if again.returncode != 1 or "Filesystem error: Path " not in again.stderr:
            sys.exit(f"second build without clean: {again.returncode} {again.stderr!r}")
        cleaned = run(args.verdel, "clean", "starter", cwd=os.path.dirname(first))
        if cleaned.returncode != 0 or os.path.exists(output):
            sys.exit(f"clean: {cleaned.returncode} {cleaned.stderr!r}")
        build(args.verdel, first)
        print(f"built {len(tree)} files")

    elif args.mode == "links":
        problems, checked = check_links(output)
        if problems:
            sys.exit("broken root-relative links:\n  " + "\n  ".join(problems))
        print(f"{checked} root-relative links resolve")

    else:
        snapshot = os.path.join(work, "first-build")
        shutil.copytree(output, snapshot)
        cleaned = run(args.verdel, "clean", "starter", cwd=os.path.dirname(first))
        if cleaned.returncode != 0:
            sys.exit(f"clean: {cleaned.stderr!r}")
        build(args.verdel, first)
        second = os.path.join(work, "elsewhere", "at", "another", "depth", "site")
        copy_tree(args.source, second)
        other = build(args.verdel, second)
        for left, right in ((snapshot, output), (output, other)):
            diff = subprocess.run(["diff", "-r", left, right], capture_output=True, text=True)
            if diff.returncode != 0:
                sys.exit(f"diff -r {left} {right}:\n{diff.stdout}{diff.stderr}")
        print("rebuild and second copy are byte-identical")


if __name__ == "__main__":
    main()
