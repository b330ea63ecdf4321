#!/usr/bin/env python3
"""Checks on the starter site, always on copies in a scratch directory, never on the source tree.

    starter.py build|links|reproducible|feeds --verdel BIN [--verdel-dev BIN] --source DIR --work DIR

feeds reads the feed back with a real feed parser (python3-feedparser) and the sitemap with
xmllint (libxml2-utils), and checks that the draft is in no output file but that serve shows it.
"""
import argparse
import html.parser
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.request
import xml.etree.ElementTree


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


def front_matter(path):
    """The string keys of a content page's front matter, as a dict (enough for the starter's pages)."""
    with open(path, encoding="utf-8") as file:
        text = file.read().split("(^-^)")[0]
    return dict(re.findall(r'^\s*"(\w+)" >~< "((?:[^"\\]|\\.)*)"', text, re.M)), '"draft" >~< true' in text


def serve_shows(verdel_dev, project, url, text):
    """Starts verdel-dev serve on a free port; its first line and whether url answers holding text."""
    server = subprocess.Popen([verdel_dev, "serve", project, "--port", "0"], stdout=subprocess.PIPE, text=True)
    try:
        lines = [server.stdout.readline(), server.stdout.readline()]
        port = re.search(r"http://127\.0\.0\.1:(\d+)/", lines[1])
        if not port:
            return lines[0], False
        for _ in range(50):
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port.group(1)}{url}", timeout=5) as answer:
                    return lines[0], text in answer.read().decode("utf-8")
            except OSError:
                time.sleep(0.1)
        return lines[0], False
    finally:
        server.terminate()
        server.wait(timeout=10)


def check_feeds(args, project, output):
    try:
        import feedparser
    except ImportError:
        # Debian's package is where only Debian's own python3 looks by itself.
        sys.path.append("/usr/lib/python3/dist-packages")
    try:
        import feedparser
    except ImportError:
        print("skipped: python3-feedparser is not installed")
        sys.exit(77)
    if shutil.which("xmllint") is None:
        print("skipped: xmllint is not installed (Debian package libxml2-utils)")
        sys.exit(77)
    problems = []
    posts, drafts = {}, []
    for name in sorted(os.listdir(os.path.join(project, "posts"))):
        keys, draft = front_matter(os.path.join(project, "posts", name))
        url = "/posts/" + name[: -len(".epelta")]
        if draft:
            drafts.append((url, keys["title"]))
        else:
            posts[url] = keys
    if not drafts:
        problems.append("the starter has no draft post")

    site = "https://example.org"
    feed = feedparser.parse(os.path.join(output, "feed.xml"))
    if feed.bozo:
        problems.append(f"feed.xml: {feed.bozo_exception}")
    if feed.version not in ("rss20", "atom10"):
        problems.append(f"feed.xml is {feed.version!r}, not RSS 2.0 or Atom")
    links = [entry.link for entry in feed.entries]
    if sorted(links) != sorted(site + url for url in posts):
        problems.append(f"feed.xml lists {links}, not every post once")
    dates = [entry.published_parsed for entry in feed.entries]
    if dates != sorted(dates, reverse=True):
        problems.append("feed.xml is not newest first")
    for entry in feed.entries:
        title = posts.get(entry.link[len(site):], {}).get("title")
        if entry.title != title:
            problems.append(f"feed.xml: title {entry.title!r}, the page says {title!r}")
    if not any("&" in keys["title"] and "<" in keys["title"] for keys in posts.values()):
        problems.append("no post title holds both & and <")

    sitemap = os.path.join(output, "sitemap.xml")
    linted = subprocess.run(["xmllint", "--noout", sitemap], capture_output=True, text=True)
    if linted.returncode != 0:
        problems.append(f"sitemap.xml: {linted.stderr}")
    else:
        namespace = "{http://www.sitemaps.org/schemas/sitemap/0.9}"
        listed = [loc.text for loc in xml.etree.ElementTree.parse(sitemap).iter(namespace + "loc")]
        pages = []
        for relative in read_tree(output):
            if relative.endswith("index.html") and not relative.startswith("static/"):
                directory = os.path.dirname(relative)
                pages.append(site + "/" + directory)
        if sorted(listed) != sorted(pages):
            problems.append(f"sitemap.xml lists {sorted(listed)},\n  the published pages are {sorted(pages)}")
    if not os.path.isfile(os.path.join(output, "404.html")):
        problems.append("no 404.html at the top of the output")
    if not os.path.isfile(os.path.join(output, "robots.txt")):
        problems.append("no robots.txt at the top of the output")

    for url, title in drafts:
        for relative, data in read_tree(output).items():
            if url.encode() in data or title.encode() in data:
                problems.append(f"the draft {url} shows in {relative}")
        if args.verdel_dev:
            line, shown = serve_shows(args.verdel_dev, project, url, title)
            if not shown or "draft" not in line:
                problems.append(f"serve: {line.strip()!r}, draft {url} shown: {shown}")
    if problems:
        sys.exit("\n".join(problems))
    print(f"feed of {len(feed.entries)} posts and sitemap of {len(pages)} pages read back; drafts left out")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["build", "links", "reproducible", "feeds"])
    parser.add_argument("--verdel", required=True)
    parser.add_argument("--verdel-dev")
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

    elif args.mode == "feeds":
        check_feeds(args, first, output)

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
