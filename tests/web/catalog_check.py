#!/usr/bin/python3
"""The web page's German catalog against its sources: every text that the
page translates (cockpit.gettext calls _("...") in tarn.js, elements marked
translate="yes" in index.html) has a German text in po.de.js, and po.de.js
holds no text that the sources no longer have.

    catalog_check.py COCKPIT_FOLDER
"""
import html.parser
import json
import re
import sys


class Marked(html.parser.HTMLParser):
    """Collects the text of the elements marked translate="yes"."""

    def __init__(self):
        super().__init__()
        self.open = []
        self.texts = set()

    def handle_starttag(self, tag, attrs):
        self.open.append([tag, dict(attrs).get("translate") == "yes", ""])

    def handle_endtag(self, tag):
        while self.open:
            name, marked, text = self.open.pop()
            if marked:
                self.texts.add(" ".join(text.split()))
            if self.open:
                self.open[-1][2] += text
            if name == tag:
                break

    def handle_data(self, data):
        if self.open:
            self.open[-1][2] += data


def main(folder):
    script = open(folder + "/tarn.js", encoding="utf-8").read()
    wanted = {json.loads(m) for m in re.findall(r'\b_\(("(?:[^"\\]|\\.)*")\)', script)}
    page = Marked()
    page.feed(open(folder + "/index.html", encoding="utf-8").read())
    wanted |= page.texts

    catalog = open(folder + "/po.de.js", encoding="utf-8").read()
    # a line of the catalog: "English text": [null, "German text"]
    entry = r'^\s*("(?:[^"\\]|\\.)+"):\s*\[null,\s*("(?:[^"\\]|\\.)*")\]'
    entries = dict((json.loads(k), json.loads(v)) for k, v in re.findall(entry, catalog, re.M))
    problems = ["no German text for %r" % t for t in sorted(wanted - entries.keys())]
    problems += ["German text for %r, which the page no longer has" % t
                 for t in sorted(entries.keys() - wanted)]
    problems += ["an empty German text for %r" % t for t, v in sorted(entries.items()) if not v]
    for p in problems:
        print("catalog_check: " + p, file=sys.stderr)
    if not problems:
        print("catalog_check: %d texts, all translated" % len(wanted))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
