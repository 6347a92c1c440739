#!/usr/bin/python3
"""Writes the catalog that Cockpit loads for a page (po.LL.js, a call of
cockpit.locale) from a gettext catalog (po/cockpit/LL.po). Fuzzy and
untranslated messages are left out, as msgfmt leaves them out of a .mo.

    po2js.py LL.po po.LL.js
"""
import ast
import json
import os
import re
import sys


def unquote(parts):
    return "".join(ast.literal_eval(p) for p in parts)


def entries(path):
    """The catalog's messages: a dict of fields per entry, the flags apart."""
    entry, field, flags = {}, None, set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                if entry:
                    yield entry, flags
                entry, field, flags = {}, None, set()
            elif line.startswith("#,"):
                flags |= {x.strip() for x in line[2:].split(",")}
            elif line.startswith("#"):
                continue
            elif line.startswith('"'):
                entry[field].append(line)
            else:
                m = re.match(r'(msgctxt|msgid_plural|msgid|msgstr(?:\[\d+\])?)\s+(".*")$', line)
                if not m:
                    raise SystemExit("po2js: %s: cannot read %r" % (path, line))
                field = m.group(1)
                entry[field] = [m.group(2)]
    if entry:
        yield entry, flags


def main(source, target):
    lang = os.path.basename(source).rsplit(".", 1)[0]
    header = {}
    messages = {}
    plural = "n => (n !== 1 ? 1 : 0)"
    for entry, flags in entries(source):
        msgid = unquote(entry.get("msgid", []))
        if msgid == "":
            for line in unquote(entry.get("msgstr", [])).split("\n"):
                key, _, value = line.partition(":")
                header[key.strip().lower()] = value.strip()
            continue
        if "fuzzy" in flags:
            continue
        if "msgid_plural" in entry:
            forms = [unquote(entry[k]) for k in sorted(k for k in entry if k.startswith("msgstr["))]
            if all(forms):
                messages[msgid] = [unquote(entry["msgid_plural"])] + forms
        else:
            text = unquote(entry.get("msgstr", []))
            if text:
                messages[msgid] = [None, text]
    m = re.search(r"plural=([^;]+)", header.get("plural-forms", ""))
    if m:
        expr = m.group(1).strip()
        # C's conditional expression is JavaScript's too; only the names differ
        if not re.fullmatch(r"[n0-9\s()?:!=<>&|%+-]+", expr):
            raise SystemExit("po2js: %s: a plural expression this script does not take: %s"
                             % (source, expr))
        plural = "n => (%s)" % expr
    name = os.path.join("po", "cockpit", os.path.basename(source))
    lines = ["/* Generated from %s by po2js.py; edit the .po file. */" % name,
             "cockpit.locale({",
             '    "": { "plural-forms": %s, "language": %s, "language-direction": "ltr" },'
             % (plural, json.dumps(lang))]
    body = ["    %s: %s" % (json.dumps(k, ensure_ascii=False), json.dumps(v, ensure_ascii=False))
            for k, v in sorted(messages.items())]
    text = "\n".join(lines) + "\n" + ",\n".join(body) + "\n});\n"
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    with open(target + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(target + ".tmp", target)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2])
