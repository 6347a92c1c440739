#!/usr/bin/python3
"""Browser tests of the TARN Directory page: Debian's chromium, headless,
driven by selenium through chromedriver, against the Cockpit web service
that sim/cockpit runs inside the simulated host (TARN_COCKPIT_URL).

    webtest.py [--chromium PATH] [--chromedriver PATH] [--artifacts DIR]
               [--screenshots DIR] CASE

Every wait is on what the page shows (WebDriverWait) and has a bound; a
failing case leaves a screenshot and the page's HTML in the artifacts
folder. The state view and the form are also saved as screenshots in the
screenshots folder (by default "screenshots" in the artifacts folder; the
build's target doc_screenshots names doc/ of the source tree).
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import traceback

from selenium import webdriver
from selenium.common.exceptions import (NoSuchElementException, StaleElementReferenceException,
                                        TimeoutException)
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import WebDriverWait

WAIT = 60  # seconds any one thing may take to show, under load
TRACE = "/var/log/tarnsim/trace"
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SAMPLE = os.path.join(SOURCE, "doc", "sample-install.inp")
PAGE_FRAME = "iframe[name='cockpit1:localhost/tarn']"
ADMIN = "CN=admin.O=corp"
PASSWORD = "Zq7-unguessable-Kx4"


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


# ---- the simulated host ----

def sh(*args, stdin=None):
    """Runs a command of the host; its output, or Failure with its message."""
    done = subprocess.run(args, input=stdin, capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure("%s failed (%d): %s%s"
                      % (" ".join(args), done.returncode, done.stdout, done.stderr))
    return done.stdout


def configure(*modules):
    """Configures modules with tarncfg itself, from the sample form."""
    args = ["tarncfg", "-install"]
    for m in modules:
        args += ["-m", m]
    sh(*args, "-f", SAMPLE, "-k", PASSWORD)


def trace():
    with open(TRACE) as f:
        return f.read()


def clear_trace():
    open(TRACE, "w").close()


def password_tag(password):
    return "pw:" + hashlib.sha256(password.encode()).hexdigest()[:12]


# ---- the browser ----

def find_program(given, names, what):
    if given:
        return given
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    raise Failure("%s not found on PATH (scripts/setup.sh installs it)" % what)


def start_browser(opts, language):
    options = webdriver.ChromeOptions()
    options.binary_location = find_program(opts.chromium, ["chromium", "chromium-browser"],
                                           "chromium")
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=1280,1400", "--lang=" + language):
        options.add_argument(flag)
    # Chromium's own sandbox cannot run as root; as any other user it stays on.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    profile = tempfile.mkdtemp(prefix="chromium-profile.")
    options.add_argument("--user-data-dir=" + profile)
    options.add_experimental_option("prefs", {
        "intl.accept_languages": language,
        "credentials_enable_service": False,
        "profile.password_manager_enabled": False,
    })
    driver_path = find_program(opts.chromedriver, ["chromedriver"], "chromedriver")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
    driver.set_page_load_timeout(WAIT)
    driver.set_script_timeout(WAIT)
    return driver, profile


class Page:
    """The TARN Directory page inside Cockpit's shell."""

    def __init__(self, driver):
        self.driver = driver
        # the page re-renders its lists and form: an element may go between
        # finding it and reading it, and is then found again
        self.wait = WebDriverWait(driver, WAIT, ignored_exceptions=[NoSuchElementException,
                                                                    StaleElementReferenceException])

    def open(self):
        self.driver.get(os.environ["TARN_COCKPIT_URL"])
        self.driver.switch_to.default_content()
        frame = self.wait.until(ec.presence_of_element_located((By.CSS_SELECTOR, PAGE_FRAME)))
        self.driver.switch_to.frame(frame)
        self.wait_rows("modules-body", 3)

    def shell(self):
        self.driver.switch_to.default_content()

    def frame(self):
        self.driver.switch_to.default_content()
        self.driver.switch_to.frame(self.driver.find_element(By.CSS_SELECTOR, PAGE_FRAME))

    def by_id(self, ident):
        return self.driver.find_element(By.ID, ident)

    def wait_for(self, what, condition):
        try:
            return self.wait.until(lambda d: condition())
        except TimeoutException:
            raise Failure("the page never showed " + what) from None

    def wait_rows(self, body, count):
        return self.wait_for("%d rows in #%s" % (count, body),
                             lambda: len(self.rows(body)) == count and self.rows(body))

    def rows(self, body):
        return [[td.text for td in tr.find_elements(By.TAG_NAME, "td")]
                for tr in self.driver.find_elements(By.CSS_SELECTOR, "#%s tr" % body)]

    def module_row(self, module):
        for row in self.rows("modules-body"):
            if row and row[0] == module:
                return row
        raise Failure("no row for module " + module)

    def wait_module(self, module, column, text):
        self.wait_for("%s's column %d as %r" % (module, column, text),
                      lambda: self.module_row(module)[column] == text)

    def choose(self, mode, modules):
        self.by_id("mode-" + mode).click()
        for m in modules:
            box = self.wait_for("module %s to choose" % m,
                                lambda: self.driver.find_element(By.ID, "module-" + m).is_enabled()
                                and self.driver.find_element(By.ID, "module-" + m))
            if not box.is_selected():
                box.click()
        # the form is asked for anew at every choice: wait for the last one
        want = " ".join(m for m in ("tarn", "pellam", "veldra") if m in modules)
        self.wait_for("the form for " + want,
                      lambda: self.by_id("param-fields").get_attribute("data-modules") == want)

    def field(self, label):
        return self.wait_for("the field " + label, lambda: self.driver.find_element(
            By.CSS_SELECTOR, "#param-fields input[data-label='%s']" % label))

    def fill(self, values):
        for label, value in values.items():
            f = self.field(label)
            f.clear()
            f.send_keys(value)

    def field_error(self, label):
        f = self.field(label)
        return self.by_id(f.get_attribute("id") + "-error").text

    def run(self, password=PASSWORD):
        pw = self.by_id("admin-password")
        pw.clear()
        pw.send_keys(password)
        self.by_id("run-button").click()

    def wait_summary(self):
        return self.wait_for("the run's summary", lambda: re.search(
            r"exit status \d+", self.by_id("run-summary").text) and self.by_id("run-summary").text)

    def wait_question(self):
        return self.wait_for("a question", lambda: self.by_id("question-backdrop").is_displayed()
                             and self.by_id("question-text").text)

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.driver.save_screenshot(path)


# ---- cases ----

INSTALL_VALUES = {
    "Admin Name and Context": ADMIN,
    "Tree Name": "WEB_TREE",
    "Create TARN Tree": "yes",
    "Server Context": "OU=web.O=corp",
    "WorkStation Context": "OU=desks.O=corp",
    "Partition Root": "O=corp",
    "Create Partition": "no",
    "OverWrite Flag": "no",
}


def case_state_fresh(page, opts):
    page.open()
    for m, package in (("tarn", "TARNserv"), ("pellam", "TARNpellam"), ("veldra", "TARNxml")):
        check(page.module_row(m) == [m, package, "yes", "loaded", "no"],
              "fresh row of %s: %r" % (m, page.module_row(m)))
    page.wait_for("the empty store", lambda: page.by_id("settings-empty").is_displayed())
    check(not page.by_id("settings-table").is_displayed(), "a settings table for an empty store")
    for m in ("tarn", "pellam", "veldra"):
        check(page.by_id("module-" + m).is_enabled(), m + " cannot be chosen for an install")
    page.by_id("mode-uninstall").click()
    page.wait_for("no module to uninstall", lambda: not any(
        page.by_id("module-" + m).is_enabled() for m in ("tarn", "pellam", "veldra")))
    check("not configured" in page.by_id("module-tarn-why").text, "no reason beside tarn")


def case_state_configured(page, opts):
    configure("tarn", "pellam")
    page.open()
    check(page.module_row("tarn")[4] == "yes", "tarn: %r" % page.module_row("tarn"))
    check(page.module_row("pellam")[4] == "yes", "pellam: %r" % page.module_row("pellam"))
    check(page.module_row("veldra")[4] == "no", "veldra: %r" % page.module_row("veldra"))
    settings = dict((r[0], r[1])
                    for r in page.wait_for("the settings", lambda: page.rows("settings-body")))
    check(settings.get("ktl.base.tree-name") == "DEMO_TREE", "settings: %r" % settings)
    check(settings.get("ktl.tarn.server-context") == "OU=servers.O=corp", "settings: %r" % settings)
    # an install offers the account module again but not the server
    check(not page.by_id("module-tarn").is_enabled(), "a configured server offered for an install")
    check(page.by_id("module-pellam").is_enabled(), "the account module not offered again")
    page.shell()
    page.screenshot(os.path.join(opts.screenshots, "cockpit-state.png"))


def case_state_failing_plugin(page, opts):
    shutil.copy("/usr/lib/tarnsim/variants/libtarn_pellam-no-pellam_sso_install.so",
                "/usr/lib/libtarn_pellam.so")
    page.open()
    row = page.module_row("pellam")
    check(row[3] == "failed: Unable to get required symbols from PELLAM library",
          "pellam's plug-in: %r" % row)
    check(row[4] == "—", "a configured state for a plug-in that failed: %r" % row)
    check(page.module_row("tarn")[3] == "loaded", "tarn: %r" % page.module_row("tarn"))
    check(not page.by_id("module-pellam").is_enabled(), "a module whose plug-in fails offered")
    check("plug-in" in page.by_id("module-pellam-why").text, "no reason beside pellam")


def case_install_two(page, opts):
    page.open()
    page.choose("install", ["tarn", "pellam"])
    page.fill(INSTALL_VALUES)
    page.driver.execute_script("document.getElementById('configure-title').scrollIntoView()")
    page.shell()
    page.screenshot(os.path.join(opts.screenshots, "cockpit-form.png"))
    page.frame()
    clear_trace()
    page.run()
    summary = page.wait_summary()
    check("exit status 0" in summary, "summary: " + summary)
    lines = trace().splitlines()
    tag = password_tag(PASSWORD)
    want = ['tarn_install 1 "WEB_TREE" "%s" %s "OU=web.O=corp" 1 NULL 0' % (ADMIN, tag),
            'pellam_sso_install 1 "WEB_TREE" "%s" %s "OU=desks.O=corp" "O=corp" 0 0 0 0 0'
            % (ADMIN, tag)]
    ops = [line for line in lines
           if line.startswith(("tarn_install", "pellam_sso_install", "xq_install"))]
    check(ops == want, "operations: %r" % ops)
    page.wait_module("tarn", 4, "yes")
    page.wait_module("pellam", 4, "yes")
    check("tarn, pellam" in summary, "summary without the configured modules: " + summary)


def case_refused_value(page, opts):
    page.open()
    page.choose("install", ["tarn"])
    values = dict(INSTALL_VALUES, **{"Tree Name": "bad tree"})
    del values["WorkStation Context"], values["Partition Root"]
    del values["Create Partition"], values["OverWrite Flag"]
    page.fill(values)
    clear_trace()
    page.run()
    message = page.wait_for("a message beside Tree Name", lambda: page.field_error("Tree Name"))
    check(message.startswith("Invalid treename"), "message: " + message)
    check(page.field("Tree Name").get_attribute("aria-invalid") == "true",
          "the field is not marked")
    check(page.by_id("run-section").is_displayed() is False, "a run was shown")
    ops = [line for line in trace().splitlines()
           if "_install " in line or line.startswith(("wait", "service"))]
    check(ops == [], "something ran: %r" % ops)
    check(os.listdir("/run") == [e for e in os.listdir("/run") if not e.startswith("tarncfg-web.")],
          "the run folder was left behind")


def case_upgrade(page, opts):
    configure("tarn", "pellam")
    page.open()
    page.choose("upgrade", ["tarn", "pellam"])
    check(not page.by_id("module-veldra").is_enabled(),
          "an upgrade offers veldra, which is not configured")
    page.fill({"Admin Name and Context": ADMIN})
    clear_trace()
    page.run()
    summary = page.wait_summary()
    check("exit status 0" in summary, "summary: " + summary)
    ops = [line.split()[:2] for line in trace().splitlines()
           if line.startswith(("tarn_install", "pellam_sso_install"))]
    # uninstall and upgrade visit the modules in reverse order
    check(ops == [["pellam_sso_install", "3"], ["tarn_install", "3"]], "operations: %r" % ops)


def removal(page, answer):
    configure("tarn", "veldra")
    page.open()
    page.choose("uninstall", ["tarn"])
    page.fill({"Admin Name and Context": ADMIN})
    clear_trace()
    page.run()
    text = page.wait_question()
    check(text.startswith("Veldra has been configured on this machine.") and text.endswith(
        "Proceed with removal of server?"), "question: " + text)
    # the output is shown as it comes: the tool still waits for the answer
    check(page.by_id("run-output").text.endswith("Proceed with removal of server? (y/n):"),
          "output so far: " + page.by_id("run-output").text)
    check(page.by_id("run-summary").text == "Running…",
          "summary during the run: " + page.by_id("run-summary").text)
    check(page.by_id("question-no") == page.driver.switch_to.active_element, "No has not the focus")
    # meanwhile the form waits in a private file of a private folder under /run
    folders = [os.path.join("/run", e) for e in os.listdir("/run") if e.startswith("tarncfg-web.")]
    check(len(folders) == 1 and os.stat(folders[0]).st_mode & 0o7777 == 0o700,
          "run folders: %r" % folders)
    files = os.listdir(folders[0])
    check(len(files) == 1, "files in the run folder: %r" % files)
    form = os.path.join(folders[0], files[0])
    check(os.stat(form).st_mode & 0o7777 == 0o600, "the form's mode: %o" % os.stat(form).st_mode)
    with open(form) as f:
        check("\nAdmin Name and Context:%s\n" % ADMIN in f.read(),
              "the form does not hold the admin name")
    if answer:
        page.by_id("question-yes").click()
    else:
        # the keyboard alone: the focus starts on No
        page.driver.switch_to.active_element.send_keys(Keys.ENTER)
    return page.wait_summary()


def case_removal_no(page, opts):
    summary = removal(page, False)
    check("exit status 1" in summary, "summary: " + summary)
    check(not [line for line in trace().splitlines() if line.startswith("tarn_install")],
          "the server's entry was called")
    check("(y/n):n" in page.by_id("run-output").text, "the answer is not in the output")
    page.wait_module("tarn", 4, "yes")


def case_removal_yes(page, opts):
    summary = removal(page, True)
    check("exit status 0" in summary, "summary: " + summary)
    ops = [line for line in trace().splitlines() if line.startswith("tarn_install")]
    check(ops == ['tarn_install 2 NULL "%s" %s NULL 0 NULL 0' % (ADMIN, password_tag(PASSWORD))],
          "ops: %r" % ops)
    page.wait_module("tarn", 4, "no")
    check(not [e for e in os.listdir("/run") if e.startswith("tarncfg-web.")],
          "the run folder was left behind")


def files_holding(text, roots, since):
    found = []
    for root in roots:
        for folder, dirs, files in os.walk(root):
            for name in files:
                path = os.path.join(folder, name)
                try:
                    if os.lstat(path).st_mtime < since or not os.path.isfile(path):
                        continue
                    with open(path, "rb") as f:
                        if text.encode() in f.read():
                            found.append(path)
                except OSError:
                    pass
    return found


def case_password_hidden(page, opts):
    since = os.stat(TRACE).st_mtime - 1
    open("/etc/tarnsim/scan-processes", "w").close()
    page.open()
    page.choose("install", ["tarn", "pellam"])
    page.fill(INSTALL_VALUES)
    page.run()
    summary = page.wait_summary()
    check("exit status 0" in summary, "summary: " + summary)
    scans = [line.split() for line in trace().splitlines() if line.startswith("scan-processes")]
    check([s[1] for s in scans] == ["tarn_install", "pellam_sso_install"], "scans: %r" % scans)
    for s in scans:
        # the browser, the web service and the bridge were running alongside
        check(int(s[2]) >= 5 and s[3] == "0", "the password in %s process(es) of %s" % (s[3], s[2]))
    check(not [e for e in os.listdir("/run") if e.startswith("tarncfg-web.")],
          "the run folder was left behind")
    holding = files_holding(PASSWORD, ["/etc", "/run", "/var", "/root", "/tmp"], since)
    check(holding == [], "files holding the password: %r" % holding)
    for where in (page.frame, page.shell):
        where()
        body = page.driver.find_element(By.TAG_NAME, "body").text
        check(PASSWORD not in body and PASSWORD not in page.driver.page_source,
              "the password is shown")
    page.frame()
    for ident in ("admin-password", "question-password"):
        check(page.by_id(ident).get_attribute("value") == "", "the password stays in #" + ident)


def case_other_password(page, opts):
    # the server's plug-in asks, through the tool, for another user's
    # password: the page does not hand it the administrator's, it asks
    os.makedirs("/etc/tarnsim/calls-helper", exist_ok=True)
    with open("/etc/tarnsim/calls-helper/tarn_install", "w") as f:
        f.write("cfg_getpassword CN=admin.O=corp2\n")
    page.open()
    page.choose("install", ["tarn"])
    page.fill({k: v for k, v in INSTALL_VALUES.items() if k in (
        "Admin Name and Context", "Tree Name", "Create TARN Tree", "Server Context")})
    clear_trace()
    page.run()
    text = page.wait_question()
    check(text == "Enter the password for CN=admin.O=corp2:", "question: " + text)
    check(page.by_id("question-password") == page.driver.switch_to.active_element,
          "the password field has not the focus")
    page.driver.switch_to.active_element.send_keys("other-secret" + Keys.ENTER)
    # the helper's dialogue asks twice; the second prompt is asked anew too
    page.wait_for("the re-entry question",
                  lambda: page.by_id("question-backdrop").is_displayed()
                  and page.by_id("question-text").text
                  == "Re-enter the password for CN=admin.O=corp2:")
    page.driver.switch_to.active_element.send_keys("other-secret" + Keys.ENTER)
    summary = page.wait_summary()
    check("exit status 0" in summary, "summary: " + summary)
    helper = [line for line in trace().splitlines() if line.startswith("helper cfg_getpassword")]
    check(helper == ['helper cfg_getpassword "CN=admin.O=corp2" -> 0 '
                     + password_tag("other-secret")],
          "helper: %r" % helper)


def case_german(page, opts):
    page.open()
    check(page.by_id("state-title").text == "Zustand", "title: " + page.by_id("state-title").text)
    check(page.by_id("configure-title").text == "Konfigurieren",
          "title: " + page.by_id("configure-title").text)
    headers = [th.text for th in page.driver.find_elements(By.CSS_SELECTOR, "#modules-table th")]
    check(headers == ["Modul", "Paket", "Installiert", "Plug-in", "Konfiguriert"],
          "headers: %r" % headers)
    check(page.module_row("tarn")[2:] == ["ja", "geladen", "nein"],
          "row: %r" % page.module_row("tarn"))
    check(page.by_id("run-button").text == "Prüfen und ausführen",
          "button: " + page.by_id("run-button").text)
    page.shell()
    menu = page.driver.find_elements(By.LINK_TEXT, "TARN Directory")
    check(menu, "no menu entry TARN Directory")


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}
LANGUAGES = {"german": "de-DE"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--chromium")
    parser.add_argument("--chromedriver")
    parser.add_argument("--artifacts", default=tempfile.gettempdir())
    parser.add_argument("--screenshots")
    parser.add_argument("case", choices=sorted(CASES))
    opts = parser.parse_args()
    if opts.screenshots is None:
        opts.screenshots = os.path.join(opts.artifacts, "screenshots")
    if "TARN_COCKPIT_URL" not in os.environ:
        print("webtest: run me through sim/cockpit (TARN_COCKPIT_URL is not set)", file=sys.stderr)
        return 2

    driver = profile = None
    status = 0
    try:
        driver, profile = start_browser(opts, LANGUAGES.get(opts.case, "en-US"))
        CASES[opts.case](Page(driver), opts)
        # an error of the page's own (a script error, a refusal by Cockpit's
        # content security policy) fails the case; the shell's other pages
        # complain about the sandbox's missing system bus, which is theirs
        own = [e["message"] for e in driver.get_log("browser")
               if e["level"] == "SEVERE"
               and ("/tarn/" in e["message"] or "Content Security Policy" in e["message"])]
        check(own == [], "the browser reported: %r" % own)
        print("webtest %s: passed" % opts.case)
    except Exception as err:
        status = 1
        print("webtest %s: FAILED: %s" % (opts.case, err), file=sys.stderr)
        if not isinstance(err, Failure):
            traceback.print_exc()
        if driver:
            os.makedirs(opts.artifacts, exist_ok=True)
            base = os.path.join(opts.artifacts, opts.case)
            driver.switch_to.default_content()
            driver.save_screenshot(base + ".png")
            with open(base + ".html", "w") as f:
                f.write(driver.page_source)
            print("webtest %s: the page is in %s.png and %s.html" % (opts.case, base, base),
                  file=sys.stderr)
    finally:
        if driver:
            driver.quit()
        if profile:
            shutil.rmtree(profile, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
