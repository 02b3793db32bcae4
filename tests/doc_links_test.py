#!/usr/bin/env python3
"""The link check on a small tree of pages: it names exactly the broken links, and no others."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doc_links  # noqa: E402

README = """# Top

See [the guide](docs/guide.md), [its setup](docs/guide.md#set-up-the-c-build),
[its second example](docs/guide.md#example-1) and ![a picture](docs/pic.png).
[A lost page](docs/lost.md), [a lost anchor](docs/guide.md#nowhere).
[Outside](../outside.md) and [an anchor into a picture](docs/pic.png#top).
A [link over
two lines](docs/guide.md#example) and [the web](https://example.org/x#y).

```
[inside a fence](docs/fenced.md)
```

`[inside a span](docs/span.md)`, not a definition: [ref]: docs/nowhere.md

[ref]: docs/missing-ref.md "a definition"
"""

GUIDE = """# Guide

## Set up the `C++` build!

## Example

## Example

```
# not a heading
```

Back to [the top](../README.md#top), [here](#example), and [nothing here](#not-a-heading).
"""


class DocLinksTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = self.tmp.name
        self.root = os.path.join(root, "repo")
        os.makedirs(os.path.join(self.root, "docs"))
        for name, text in (("README.md", README), ("docs/guide.md", GUIDE), ("docs/pic.png", "")):
            with open(os.path.join(self.root, name), "w", encoding="utf-8") as f:
                f.write(text)
        with open(os.path.join(root, "outside.md"), "w", encoding="utf-8") as f:
            f.write("# Outside\n")

    def tearDown(self):
        self.tmp.cleanup()

    def test_names_exactly_the_broken_links(self):
        problems, count = doc_links.check(self.root, doc_links.default_files(self.root))
        self.assertEqual(problems, [
            "README.md:5: docs/lost.md: no such file",
            "README.md:5: docs/guide.md#nowhere: no heading makes the anchor #nowhere",
            "README.md:6: ../outside.md: leaves the repository",
            "README.md:6: docs/pic.png#top: an anchor into a file that has no headings",
            "README.md:16: docs/missing-ref.md: no such file",
            "docs/guide.md:13: #not-a-heading: no heading makes the anchor #not-a-heading",
        ])
        # The fenced link, the one in a code span and the text that only looks like a definition
        # are not read.
        self.assertEqual(count, 14)

    def test_exit_status(self):
        self.assertEqual(doc_links.main([self.root]), 1)
        self.assertEqual(doc_links.main([self.root, "docs/guide.md"]), 1)
        with open(os.path.join(self.root, "docs/guide.md"), "w", encoding="utf-8") as f:
            f.write(GUIDE.replace(", and [nothing here](#not-a-heading)", ""))
        self.assertEqual(doc_links.main([self.root, "docs/guide.md"]), 0)


if __name__ == "__main__":
    unittest.main()
