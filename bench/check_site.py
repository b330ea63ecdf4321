#!/usr/bin/env python3
"""Check that a project made by gen_site is one verdel accepts, without running verdel.

    bench/check_site.py PROJECT

Checks every .epelta page (separator, front-matter keys, markup grammar), the rux files
(tokens and statement shapes) and the layouts (tags closed on their line, blocks nested,
paths that name keys the context has). Prints one line per problem; exit status 1 if any.
"""

import os
import re
import sys

SPECIAL = set("\n\r#$%()*<>[]_")


class Invalid(Exception):
    pass


# ---- markup -------------------------------------------------------------------------------

def markup_tokens(text):
    tokens, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "#":
            end = text.find("\n", i)
            end = len(text) if end < 0 else end
            tokens.append(("UserComment", text[i:end]))
            i = end
        elif c in "$%()*>[]_~":
            tokens.append((c, None))
            i += 1
        elif c == "<":
            if text[i + 1:i + 2] == "3":
                tokens.append(("<3", None))
                i += 2
            else:
                tokens.append(("<", None))
                i += 1
        elif c == "\n":
            tokens.append(("NewLine", None))
            i += 1
        elif c == "\r":
            tokens.append(("NewLine", None))
            i += 2 if text[i + 1:i + 2] == "\n" else 1
        else:
            start = i
            while i < len(text) and text[i] not in SPECIAL:
                i += 1
            tokens.append(("UserString", text[start:i]))
    return tokens


class MarkupParser:
    def __init__(self, tokens):
        self.tokens, self.cursor = tokens, 0

    def kind(self, offset=0):
        if self.cursor + offset >= len(self.tokens):
            raise Invalid("Unexpected end of token stream.")
        return self.tokens[self.cursor + offset][0]

    def expect(self, kind):
        if self.kind() != kind:
            raise Invalid(f"expected {kind}, found {self.kind()}")
        self.cursor += 1

    def at_end(self):
        return self.cursor >= len(self.tokens)

    def statements(self):
        count = 0
        while not self.at_end():
            kind = self.kind()
            if kind == "NewLine":
                self.cursor += 1
                continue
            count += 1
            if kind == "UserComment":
                self.cursor += 1
            elif kind == "<3":
                while not self.at_end() and self.kind() == "<3":
                    self.cursor += 1
                self.rest_of_line()
            elif kind == "~":
                while not self.at_end() and self.kind() == "~":
                    self.list_item()
            else:
                while not self.at_end():
                    if self.kind() == "NewLine":
                        self.cursor += 1
                        break
                    if self.kind() in ("~", "UserComment", "<3"):
                        break
                    self.inline()
        return count

    def rest_of_line(self):
        while not self.at_end():
            if self.kind() == "NewLine":
                self.cursor += 1
                return
            self.inline()

    def list_item(self):
        self.expect("~")
        self.rest_of_line()

    def inline(self):
        kind = self.kind()
        if kind == "UserString":
            self.cursor += 1
        elif kind == "<":
            for k in ("<", "UserString", ">"):
                self.expect(k)
        elif kind in ("_", "*"):
            self.cursor += 1
            while not self.at_end():
                if self.kind() == kind:
                    self.cursor += 1
                    return
                self.inline()
        elif kind == "~":
            self.list_item()
        elif kind == ">":
            if (self.kind(1), self.kind(2)) == ("(", "$"):
                sequence = [">", "(", "$", "[", "UserString", "]", "[", "UserString", "]", ")", "<"]
            elif (self.kind(1), self.kind(2)) == ("(", "%"):
                sequence = [">", "(", "%"] + ["[", "UserString", "]"] * 3 + [")", "<"]
            else:
                raise Invalid("Expected a linked item.")
            for k in sequence:
                self.expect(k)
        else:
            raise Invalid("Expected an inline element.")


def check_markup(body):
    if not body:
        raise Invalid("empty body")
    if MarkupParser(markup_tokens(body)).statements() == 0:
        raise Invalid("body has no statements")


# ---- rux ----------------------------------------------------------------------------------

RUX_TOKEN = re.compile(r'\s+|#[^\r\n]*|"[^"]*"|>~<|[|\[\],]|true|false|\d+(?:\.\d*)?')


def rux_tokens(text):
    tokens, i = [], 0
    while i < len(text):
        match = RUX_TOKEN.match(text, i)
        if not match:
            raise Invalid(f"bad rux character at {i}: {text[i]!r}")
        lexeme = match.group()
        if lexeme.startswith('"'):
            tokens.append(("S", lexeme[1:-1]))
        elif not lexeme.isspace() and not lexeme.startswith("#"):
            tokens.append((lexeme, None))
        i = match.end()
    return tokens


def rux_statements(tokens, i, closer=None):
    """Parses statements up to closer; returns (dict of key -> kind, next index)."""
    keys = {}
    while i < len(tokens):
        if closer and tokens[i][0] == closer:
            return keys, i + 1
        if tokens[i][0] != "S" or tokens[i + 1][0] != ">~<":
            raise Invalid("expected a key and an assignment")
        key, value = tokens[i][1], tokens[i + 2]
        i += 3
        if value[0] == "S":
            keys.setdefault(key, []).append("string")
        elif value[0] == "|":
            body, i = rux_statements(tokens, i, "|")
            if not body:
                raise Invalid(f"empty section {key}")
            keys.setdefault(key, []).append(("section", body))
        elif value[0] == "[":
            if tokens[i][0] == "|":
                sections = []
                while tokens[i][0] == "|":
                    body, i = rux_statements(tokens, i + 1, "|")
                    sections.append(body)
                    if tokens[i][0] == ",":
                        i += 1
                if tokens[i][0] != "]":
                    raise Invalid(f"array of sections {key} not closed")
                keys.setdefault(key, []).append(("sections", sections))
                i += 1
            else:
                while tokens[i][0] == "S":
                    i += 1
                    if tokens[i][0] == ",":
                        i += 1
                if tokens[i][0] != "]":
                    raise Invalid(f"string array {key} not closed")
                keys.setdefault(key, []).append("strings")
                i += 1
        else:
            raise Invalid(f"unexpected value for {key}")
    if closer:
        raise Invalid("section not closed")
    return keys, i


def rux_document(text):
    return rux_statements(rux_tokens(text), 0)[0]


def only_strings(body, what):
    for key, values in body.items():
        if values != ["string"]:
            raise Invalid(f"{what}: {key} must be one string")


def check_front_matter(text):
    keys = rux_document(text)
    for key in ("title", "layout", "description"):
        if keys.get(key) != ["string"]:
            raise Invalid(f"front matter needs one string {key}")
    if "user_config" in keys:
        kind, body = keys["user_config"][0]
        only_strings(body, "user_config")
    return keys


# ---- layouts ------------------------------------------------------------------------------

TAG = re.compile(r"\{#.*?#\}|\{\{.*?\}\}|\{[^}\n]*\}")


def check_layout(text, roots):
    stack = []
    for number, line in enumerate(text.split("\n"), 1):
        rest = TAG.sub("", line)
        if "{" in rest:
            raise Invalid(f"line {number}: unclosed or stray brace")
        for tag in TAG.findall(line):
            if tag.startswith("{#"):
                continue
            content = tag.strip("{}").strip().strip("-").strip()
            if not tag.startswith("{{"):
                path = content.split("|")[0].strip()
                if path.split(".")[0] not in roots + [name for _, name in stack if name]:
                    raise Invalid(f"line {number}: path {path} starts nowhere")
                continue
            keyword, _, rest = content.partition(" ")
            if keyword in ("if", "for", "with"):
                name = None
                if keyword == "for":
                    name = rest.split(" in ")[0].strip()
                if keyword == "with":
                    name = rest.split(" as ")[1].strip()
                stack.append((keyword, name))
            elif keyword in ("endif", "endfor", "endwith"):
                if not stack or stack.pop()[0] != keyword[3:]:
                    raise Invalid(f"line {number}: {keyword} closes nothing")
            elif keyword != "else":
                raise Invalid(f"line {number}: unknown block {keyword}")
    if stack:
        raise Invalid("block left open")


# ---- project ------------------------------------------------------------------------------

def check_project(project):
    problems, pages, layouts_used = [], 0, set()

    def report(path, error):
        problems.append(f"{path}: {error}")

    for path in ("config.rux", "data/nav.rux"):
        try:
            keys = rux_document(open(os.path.join(project, path), encoding="utf-8").read())
            if path == "config.rux":
                if keys.get("dist_dir") != ["string"] or keys.get("iter_content") != ["strings"]:
                    raise Invalid("needs dist_dir and iter_content")
                only_strings(keys["user_config"][0][1], "user_config")
            else:
                kind, sections = keys["items"][0]
                if kind != "sections" or len(sections) != 10:
                    raise Invalid("items must be 10 sections")
                for section in sections:
                    only_strings(section, "items")
        except (Invalid, KeyError, IndexError, OSError) as error:
            report(path, error)

    for directory, subdirs, files in os.walk(project):
        subdirs[:] = [d for d in subdirs if os.path.join(directory, d) != os.path.join(project, "public")]
        for name in files:
            if not name.endswith(".epelta"):
                continue
            path = os.path.join(directory, name)
            pages += 1
            try:
                text = open(path, encoding="utf-8").read()
                pieces = [p for p in text.split("(^-^)") if p.strip()]
                if len(pieces) != 2 or "\n(^-^)\n" not in text:
                    raise Invalid("needs a front matter and a body around one separator line")
                keys = check_front_matter(pieces[0])
                layouts_used.add(re.search(r'"layout" >~< "([^"]*)"', pieces[0]).group(1))
                check_markup(pieces[1])
            except (Invalid, IndexError, UnicodeDecodeError) as error:
                report(path, error)

    for layout in sorted(layouts_used):
        path = os.path.join(project, "layouts", layout + ".layout")
        try:
            check_layout(open(path, encoding="utf-8").read(), ["page", "site", "data"])
        except (Invalid, OSError) as error:
            report(path, error)
    return pages, problems


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_site.py PROJECT")
    pages, problems = check_project(sys.argv[1])
    for problem in problems:
        print(problem)
    print(f"{pages} pages checked, {len(problems)} problems")
    sys.exit(1 if problems or pages == 0 else 0)


if __name__ == "__main__":
    main()
