#!/usr/bin/python3
"""The web page holds none of the tool's facts: no parameter label, store
key or prompt text of tarncfg appears in its sources; it takes them from
tarnctl's JSON answers. Run inside the simulated host (the labels of every
mode with --all, the prompts in C and in German).

    contract_check.py COCKPIT_SOURCE_FOLDER
"""
import json
import os
import subprocess
import sys


def answer(*args, lang="C.UTF-8"):
    done = subprocess.run(["tarnctl"] + list(args) + ["--json"], capture_output=True, text=True,
                          env=dict(os.environ, LC_ALL=lang))
    if done.returncode != 0:
        sys.exit("contract_check: tarnctl %s failed: %s" % (" ".join(args), done.stderr))
    return json.loads(done.stdout)


def main(folder):
    facts = set()
    for mode in ("--install", "--uninstall", "--upgrade"):
        for row in answer("template", mode, "--all")["rows"]:
            facts.add(("label", row["label"]))
            if row.get("key"):
                facts.add(("store key", row["key"]))
    for lang in ("C.UTF-8", "de_DE.UTF-8"):
        for p in answer("prompts", lang=lang)["prompts"]:
            # the text around the name, each part that is a text of its own
            for part in p["text"].split("%s"):
                if len(part.strip()) >= 8:
                    facts.add(("prompt text", part.strip()))
    sources = {}
    for base, dirs, files in os.walk(folder):
        # the npm packages and the bundle made from the sources are not its own
        dirs[:] = [d for d in dirs if d not in ("node_modules", "dist")]
        for name in files:
            if name.endswith((".js", ".jsx", ".html", ".py", ".css")):
                path = os.path.join(base, name)
                with open(path, encoding="utf-8") as f:
                    sources[path] = f.read()
    found = ["%s: the %s %r" % (path, kind, text)
             for kind, text in sorted(facts) for path, body in sorted(sources.items())
             if text in body]
    for f in found:
        print("contract_check: " + f, file=sys.stderr)
    if found:
        return 1
    print("contract_check: %d facts of the tool, none in the page's %d files"
          % (len(facts), len(sources)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
