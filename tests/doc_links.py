#!/usr/bin/env python3
"""Checks that every relative link and anchor in the Markdown pages resolves.

doc_links.py ROOT [FILE...] reads every Markdown page under ROOT (README.md, docs/*.md and the
others; or the files given) and prints each link whose file is missing, which leaves ROOT, or whose anchor names no heading of its
page. Exit status 1 when there is one. Links with a scheme (https:, mailto:) are not followed.

Anchors are made as the usual Markdown hosts make them from a heading: lower case, punctuation
dropped, blanks turned into hyphens, and -1, -2, ... after a repeated one.
"""

import os
import re
import sys

FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.S)
# [text](target) and ![alt](target); the text may run over lines, the target may carry a title.
INLINE_LINK = re.compile(r"!?\[((?:[^\[\]]|\[[^\]]*\])*)\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$", re.M)
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose(text):
    """The text with fenced blocks and code spans blanked out, lines kept where they were."""
    lines = text.split("\n")
    fenced = False
    for i, line in enumerate(lines):
        if FENCE.match(line):
            fenced = not fenced
            lines[i] = ""
        elif fenced:
            lines[i] = ""
    joined = "\n".join(lines)
    return CODE_SPAN.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), joined)


def slug(heading):
    text = heading.strip().lower().replace("`", "")
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    seen = {}
    result = set()
    fenced = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if FENCE.match(line):
                fenced = not fenced
                continue
            m = None if fenced else HEADING.match(line)
            if not m:
                continue
            base = slug(m.group(2))
            n = seen.get(base, 0)
            seen[base] = n + 1
            result.add(base if n == 0 else f"{base}-{n}")
    return result


def links(text):
    """(line number, target) of every inline and reference link outside code."""
    body = prose(text)
    found = []
    for pattern, group in ((INLINE_LINK, 2), (REFERENCE, 1)):
        for m in pattern.finditer(body):
            found.append((m.start(group), m.group(group)))
    found.sort()
    return [(body.count("\n", 0, start) + 1, target) for start, target in found]


def check(root, files):
    """The problems of FILES as 'file:line: target: reason' lines, and the number of links read."""
    root = os.path.realpath(root)
    problems = []
    count = 0
    cache = {}
    for name in files:
        path = os.path.realpath(os.path.join(root, name))
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for line, target in links(text):
            count += 1
            where = f"{os.path.relpath(path, root)}:{line}: {target}"
            if not target:
                problems.append(f"{where}: empty link")
                continue
            if SCHEME.match(target) or target.startswith("//"):
                continue
            file_part, _, anchor = target.partition("#")
            dest = os.path.realpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if os.path.commonpath([root, dest]) != root:
                problems.append(f"{where}: leaves the repository")
                continue
            if not os.path.exists(dest):
                problems.append(f"{where}: no such file")
                continue
            if not anchor:
                continue
            if not dest.endswith(".md") or os.path.isdir(dest):
                problems.append(f"{where}: an anchor into a file that has no headings")
                continue
            if dest not in cache:
                cache[dest] = anchors(dest)
            if anchor not in cache[dest]:
                problems.append(f"{where}: no heading makes the anchor #{anchor}")
    return problems, count


def default_files(root):
    """Every .md page under ROOT, README.md first; build output and hidden folders are skipped."""
    pages = []
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if not d.startswith(".") and d != "build")
        rel = os.path.relpath(folder, root)
        pages += [os.path.normpath(os.path.join(rel, n)) for n in sorted(names) if n.endswith(".md")]
    return sorted(pages, key=lambda p: (p != "README.md", p))


def main(argv):
    if not argv:
        print("usage: doc_links.py ROOT [FILE...]", file=sys.stderr)
        return 2
    root = argv[0]
    files = argv[1:] or default_files(root)
    problems, count = check(root, files)
    for p in problems:
        print(p)
    print(f"{count} links in {len(files)} pages, {len(problems)} broken")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
