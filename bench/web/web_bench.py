#!/usr/bin/python3
"""The web page's costs, measured side by side in one browser (run through
bench/web/web_bench.sh, inside the simulated host with Cockpit's service):

- the time from opening the TARN Directory page to its state shown, against
  the floor of any page that shows the state: a bare page of the same
  package that runs `tarnctl status --json` once and prints it. Both pages
  set the performance mark "tarn-state-shown"; its time since the start of
  the navigation is the figure. The two are loaded in turn, ROUNDS times.
- the run's first step, the private folder and its form: as the page makes
  them now (one spawn of its helper) against the three spawns it took
  before (mktemp -d, mktemp -p, tee), each timed in the page, in turn.

Prints min/median/max of each and the ratios of the medians.

    web_bench.py [--rounds N] [--chromium PATH] [--chromedriver PATH]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

WAIT = 60
HELPER = "/usr/share/cockpit/tarn/runhelper.py"
FORM = "Admin Name and Context:CN=admin.O=corp\nTree Name:BENCH\n"

# one way to make the folder and its form, timed in the page; resolves with
# the milliseconds it took, the folder removed afterwards (not timed)
TIMED = """
const done = arguments[arguments.length - 1];
const how = arguments[0], form = arguments[1], helper = arguments[2];
const opts = { superuser: "require", err: "message" };
const t0 = performance.now();
let made;
if (how === "one") {
    made = cockpit.spawn(["python3", helper, "form"], opts).input(form)
        .then(out => out.trim().replace(/\\/form$/, ""));
} else {
    made = cockpit.spawn(["mktemp", "-d", "/run/tarncfg-web.XXXXXXXX"], opts).then(d => {
        const folder = d.trim();
        return cockpit.spawn(["mktemp", "-p", folder, "form.XXXXXXXX"], opts).then(f =>
            cockpit.spawn(["tee", "--", f.trim()], opts).input(form).then(() => folder));
    });
}
made.then(folder => {
    const ms = performance.now() - t0;
    cockpit.spawn(["rm", "-r", "-f", "--", folder], opts).then(() => done(ms));
}).catch(e => done("failed: " + e.message));
"""


def find(given, names):
    if given:
        return given
    for n in names:
        if shutil.which(n):
            return shutil.which(n)
    sys.exit("web_bench: %s not found" % names[0])


def browser(opts):
    o = webdriver.ChromeOptions()
    o.binary_location = find(opts.chromium, ["chromium", "chromium-browser"])
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1280,1400",
                 "--lang=en-US"):
        o.add_argument(flag)
    if os.geteuid() == 0:
        o.add_argument("--no-sandbox")
    profile = tempfile.mkdtemp(prefix="chromium-profile.")
    o.add_argument("--user-data-dir=" + profile)
    d = webdriver.Chrome(service=Service(executable_path=find(opts.chromedriver, ["chromedriver"])),
                         options=o)
    d.set_script_timeout(WAIT)
    return d, profile


def shown(driver, url):
    """Milliseconds from the navigation's start to the state shown."""
    driver.get(url)
    return WebDriverWait(driver, WAIT).until(lambda d: d.execute_script(
        "const m = performance.getEntriesByName('tarn-state-shown');"
        "return m.length ? m[0].startTime : null;"))


def spread(values):
    return "min %.1f / median %.1f / max %.1f ms" % (min(values), statistics.median(values),
                                                     max(values))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--rounds", type=int, default=40)
    p.add_argument("--chromium")
    p.add_argument("--chromedriver")
    opts = p.parse_args()
    base = os.environ["TARN_COCKPIT_URL"].rsplit("/", 1)[0] + "/cockpit/@localhost/tarn/"
    driver, profile = browser(opts)
    try:
        # the session's bridge and the caches warm before anything counts
        shown(driver, base + "floor/floor.html")
        shown(driver, base + "index.html")
        page, floor = [], []
        for _ in range(opts.rounds):
            page.append(shown(driver, base + "index.html"))
            floor.append(shown(driver, base + "floor/floor.html"))
        one, three = [], []
        for _ in range(opts.rounds):
            for how, into in (("one", one), ("three", three)):
                ms = driver.execute_async_script(TIMED, how, FORM, HELPER)
                if not isinstance(ms, (int, float)):
                    sys.exit("web_bench: %s" % ms)
                into.append(ms)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    print("rounds: %d, interleaved" % opts.rounds)
    print("state shown, TARN Directory page: " + spread(page))
    print("state shown, bare status page:    " + spread(floor))
    print("ratio of the medians: %.2f" % (statistics.median(page) / statistics.median(floor)))
    print("run folder and form, one spawn:    " + spread(one))
    print("run folder and form, three spawns: " + spread(three))
    print("ratio of the medians: %.2f (%.1f ms less)" % (
        statistics.median(one) / statistics.median(three),
        statistics.median(three) - statistics.median(one)))


if __name__ == "__main__":
    main()
