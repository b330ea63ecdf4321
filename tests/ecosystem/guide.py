#!/usr/bin/env python3
"""Builds the examples of the user guide and compares what Verdel writes with what the guide shows.

Fenced blocks carry their role in the info string after the language:
  project=NAME file=PATH      a file of example project NAME
  project=NAME output=PATH    the exact content Verdel writes to PATH in that project
  project=NAME stdout         the exact standard output (command=build unless command= says)
  project=NAME stderr         the exact standard error; the command must fail
  example=NAME                a pelta body (```pelta) and its HTML (```html)

A table with the header | Body | Message | lists pelta mistakes: the code spans of the first cell,
one a line, make a body, and the build must fail with "Pelta error: " and the second cell's first
code span.

    guide.py --verdel BIN --guide docs/guide.md --work DIR [--starter DIR]

With --starter, a layout the guide shows as layouts/files/NAME.layout must be the starter's file of
that name, byte for byte: the guide shows the starter's feed, sitemap and robots.txt layouts in full.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

FENCE = re.compile(r"^```(\w+)((?:[ \t]+[\w-]+(?:=\S+)?)*)[ \t]*\n(.*?)^```[ \t]*$", re.M | re.S)


def blocks(text):
    for match in FENCE.finditer(text):
        attributes = {}
        for word in match.group(2).split():
            key, _, value = word.partition("=")
            attributes[key] = value
        line = text.count("\n", 0, match.start()) + 1
        yield match.group(1), attributes, match.group(3), line


MISTAKES = re.compile(r"^\| Body \| Message \|\n\|[-|]+\|\n((?:\|.*\|\n)+)", re.M)
CODE = re.compile(r"`([^`]+)`")


def mistakes(text):
    """(body, message, line) for every row of the Body/Message tables."""
    for table in MISTAKES.finditer(text):
        first = text.count("\n", 0, table.start(1)) + 1
        for offset, row in enumerate(table.group(1).splitlines()):
            cells = [cell.strip() for cell in row.strip("|").split(" | ")]
            body, message = CODE.findall(cells[0]), CODE.findall(cells[1])[:1]
            yield "\n".join(body) + "\n", (message or [""])[0], first + offset


def write(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as file:
        file.write(content)


def read(path):
    try:
        with open(path, encoding="utf-8", newline="") as file:
            return file.read()
    except OSError as error:
        return f"<cannot read: {error.strerror}>"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--verdel", required=True)
    parser.add_argument("--guide", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--starter")
    args = parser.parse_args()
    with open(args.guide, encoding="utf-8") as file:
        guide = file.read()
    work = os.path.abspath(args.work)
    verdel = os.path.abspath(args.verdel)
    if os.path.exists(work):
        shutil.rmtree(work)

    projects, examples = {}, {}
    for language, attributes, content, line in blocks(guide):
        if "project" in attributes:
            projects.setdefault(attributes["project"], []).append((attributes, content, line))
        elif "example" in attributes:
            examples.setdefault(attributes["example"], {})[language] = (content, line)

    failures = []
    shared = 0
    for entries in projects.values():
        for attributes, content, line in entries:
            path = attributes.get("file", "")
            if args.starter and path.startswith("layouts/files/"):
                shared += 1
                if read(os.path.join(args.starter, path)) != content:
                    failures.append(f"guide line {line}: {path} differs from the starter's")
    if args.starter and shared < 3:
        failures.append(f"only {shared} of the starter's layouts/files shown in the guide")
    # The markup examples become pages of one project whose layout prints only the body.
    markup = {"config.rux": '"dist_dir" >~< "public"\n', "layouts/body.layout": "{ page.content }"}
    for name, pair in examples.items():
        if set(pair) != {"pelta", "html"}:
            failures.append(f"example {name}: needs one pelta and one html block, has {sorted(pair)}")
            continue
        markup[f"{name}.epelta"] = ('"title" >~< "t" "layout" >~< "body" "description" >~< "d"\n(^-^)\n'
                                    + pair["pelta"][0])
    projects["markup-examples"] = [({"file": path}, content, 0) for path, content in markup.items()]
    for name, pair in examples.items():
        if "html" in pair:
            html, line = pair["html"]
            projects["markup-examples"].append(({"output": f"public/{name}/index.html"}, html.rstrip("\n"), line))

    mistake_count = 0
    for body, message, line in mistakes(guide):
        mistake_count += 1
        projects[f"mistake-{mistake_count}"] = [
            ({"file": "config.rux"}, markup["config.rux"], 0),
            ({"file": "layouts/body.layout"}, markup["layouts/body.layout"], 0),
            ({"file": "index.epelta"}, '"title" >~< "t" "layout" >~< "body" "description" >~< "d"\n(^-^)\n' + body, 0),
            ({"stderr": ""}, f"Pelta error: {message}\n", line),
        ]

    for name, entries in projects.items():
        root = os.path.join(work, name)
        os.makedirs(root)
        for attributes, content, _ in entries:
            if "file" in attributes:
                write(os.path.join(root, attributes["file"]), content)
        commands = {attributes.get("command", "build") for attributes, _, _ in entries
                    if "stdout" in attributes or "stderr" in attributes} or {"build"}
        if len(commands) > 1:
            failures.append(f"project {name}: more than one command shown")
            continue
        done = subprocess.run([verdel, commands.pop(), name], cwd=work, capture_output=True, text=True)
        expects_failure = any("stderr" in attributes for attributes, _, _ in entries)
        if done.returncode != (1 if expects_failure else 0):
            failures.append(f"project {name}: status {done.returncode}, stderr {done.stderr!r}")
            continue
        for attributes, content, line in entries:
            if "output" in attributes:
                actual = read(os.path.join(root, attributes["output"]))
            elif "stdout" in attributes:
                actual = done.stdout
            elif "stderr" in attributes:
                actual = done.stderr
            else:
                continue
            if actual != content:
                failures.append(f"guide line {line} ({name}): expected {content!r}\n    but Verdel gave {actual!r}")

    guide_projects = len(projects) - 1 - mistake_count
    if guide_projects < 3 or len(examples) < 5 or mistake_count < 5:
        failures.append(f"only {guide_projects} projects, {len(examples)} markup examples and {mistake_count} mistakes found")
    if failures:
        sys.exit("\n".join(failures))
    print(f"{guide_projects} guide projects, {len(examples)} markup examples and {mistake_count} mistakes match")


if __name__ == "__main__":
    main()
