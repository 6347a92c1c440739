#!/usr/bin/python3
"""Browser tests of the TARN Directory page: Debian's chromium, headless,
driven by selenium through chromedriver, against the Cockpit web service
that sim/cockpit runs inside the simulated host (TARN_COCKPIT_URL).

    webtest.py [--chromium PATH] [--chromedriver PATH] [--artifacts DIR]
               [--screenshots DIR] CASE

Every wait is on what the page shows (WebDriverWait) and has a bound; a
failing case leaves a screenshot and the page's HTML in the artifacts
folder. The views (state, form, run, question, summary, in English and
German) are also saved as screenshots in the screenshots folder (by default
"screenshots" in the artifacts folder; the build's target doc_screenshots
names doc/ of the source tree).
"""
import argparse
import fcntl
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
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import Select, WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from filescan import files_holding, password_tag  # noqa: E402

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
        self.wait_for("the state", lambda: len(self.driver.find_elements(
            By.CSS_SELECTOR, "#module-cards[data-ready='yes'] [data-module]")) == 3)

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

    def rows(self, body):
        return [[td.text for td in tr.find_elements(By.TAG_NAME, "td")]
                for tr in self.driver.find_elements(By.CSS_SELECTOR, "#%s tr" % body)]

    def module_row(self, module):
        """The module's card as a row: module, package, installed, plug-in,
        configured, version."""
        card = self.by_id("module-card-" + module)
        return [module] + [card.find_element(By.CSS_SELECTOR, "[data-field='%s']" % f).text
                           for f in ("package", "installed", "plugin", "configured", "version")]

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
        """The row's widget: a text input, a select or a yes/no radio group."""
        return self.wait_for("the field " + label, lambda: self.driver.find_element(
            By.CSS_SELECTOR, "#param-fields [data-label='%s']" % label))

    def set_value(self, label, value):
        f = self.field(label)
        kind = f.get_attribute("data-widget")
        if kind == "yesno":
            word = value.strip().lower()
            check(word in ("yes", "no"), "no yes/no value for %s: %r" % (label, value))
            f.find_element(By.CSS_SELECTOR, "input[id$='-%s']" % word).click()
        elif kind == "choice":
            Select(f).select_by_value(value)
        else:
            f.clear()
            f.send_keys(value)

    def fill(self, values):
        for label, value in values.items():
            self.set_value(label, value)

    def field_error(self, label):
        self.field(label)
        group = self.driver.find_element(By.CSS_SELECTOR, "[data-row='%s']" % label)
        return "\n".join(e.text for e in group.find_elements(
            By.CSS_SELECTOR, ".pf-v5-c-helper-text__item.pf-m-error"))

    def run(self, password=PASSWORD):
        pw = self.by_id("admin-password")
        pw.clear()
        pw.send_keys(password)
        self.by_id("run-button").click()

    def summary(self):
        found = self.driver.find_elements(By.ID, "run-summary")
        return found[0].text if found else ""

    def wait_summary(self):
        return self.wait_for("the run's summary", lambda: re.search(
            r"(exit status|Exit-Status) \d+", self.summary()) and self.summary())

    def question_shown(self):
        found = self.driver.find_elements(By.ID, "question-dialog")
        return found and found[0].is_displayed()

    def wait_question(self):
        return self.wait_for("a question", lambda: self.question_shown()
                             and self.by_id("question-text").text)

    def run_folders(self):
        return [os.path.join("/run", e) for e in os.listdir("/run") if e.startswith("tarncfg-web.")]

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


# the rows of a new tree's server install
SERVER_ROWS = ("Admin Name and Context", "Tree Name", "Create TARN Tree", "Server Context")


def server_install_form(page, plugin_call=None):
    """Opens the page with a new tree's server install filled in; plugin_call,
    a line of the stand-in's helper calls, is what the server's plug-in then
    asks through the tool."""
    if plugin_call is not None:
        os.makedirs("/etc/tarnsim/calls-helper", exist_ok=True)
        with open("/etc/tarnsim/calls-helper/tarn_install", "w") as f:
            f.write(plugin_call)
    page.open()
    page.choose("install", ["tarn"])
    page.fill({k: v for k, v in INSTALL_VALUES.items() if k in SERVER_ROWS})


def case_state_fresh(page, opts):
    page.open()
    for m, package in (("tarn", "TARNserv"), ("pellam", "TARNpellam"), ("veldra", "TARNxml")):
        check(page.module_row(m)[:5] == [m, package, "yes", "loaded", "no"],
              "fresh row of %s: %r" % (m, page.module_row(m)))
    page.wait_for("the empty store", lambda: page.by_id("settings-empty").is_displayed())
    check(not page.driver.find_elements(By.ID, "settings-table"),
          "a settings table for an empty store")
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
    check(not page.driver.find_elements(By.ID, "run-section"), "a run was shown")
    ops = [line for line in trace().splitlines()
           if "_install " in line or line.startswith(("wait", "service"))]
    check(ops == [], "something ran: %r" % ops)
    check(page.run_folders() == [], "the run folder was left behind")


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
    check(page.summary() == "", "summary during the run: " + page.summary())
    check(page.by_id("run-running").text.startswith("Running…"),
          "no running mark: " + page.by_id("run-running").text)
    check(page.by_id("question-no") == page.driver.switch_to.active_element, "No has not the focus")
    # meanwhile the form waits in a private file of a private folder under /run
    folders = page.run_folders()
    check(len(folders) == 1 and os.stat(folders[0]).st_mode & 0o7777 == 0o700,
          "run folders: %r" % folders)
    files = sorted(os.listdir(folders[0]))
    check(files == ["form", "owner"], "files in the run folder: %r" % files)
    form = os.path.join(folders[0], "form")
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
    check("(y/n):N" in page.by_id("run-output").text, "the answer is not in the output")
    page.wait_module("tarn", 4, "yes")


def case_removal_yes(page, opts):
    summary = removal(page, True)
    check("exit status 0" in summary, "summary: " + summary)
    ops = [line for line in trace().splitlines() if line.startswith("tarn_install")]
    check(ops == ['tarn_install 2 NULL "%s" %s NULL 0 NULL 0' % (ADMIN, password_tag(PASSWORD))],
          "ops: %r" % ops)
    page.wait_module("tarn", 4, "no")
    check(page.run_folders() == [], "the run folder was left behind")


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
    check(page.run_folders() == [], "the run folder was left behind")
    holding = files_holding(["/etc", "/run", "/var", "/root", "/tmp"], PASSWORD.encode(),
                            since=since, follow_links=True)
    check(holding == [], "files holding the password: %r" % holding)
    for where in (page.frame, page.shell):
        where()
        body = page.driver.find_element(By.TAG_NAME, "body").text
        check(PASSWORD not in body and PASSWORD not in page.driver.page_source,
              "the password is shown")
    page.frame()
    for field in page.driver.find_elements(By.CSS_SELECTOR, "input[type=password]"):
        check(field.get_attribute("value") == "",
              "the password stays in #" + field.get_attribute("id"))


def case_other_password(page, opts):
    # the server's plug-in asks, through the tool, for another user's
    # password: the page does not hand it the administrator's, it asks
    server_install_form(page, "cfg_getpassword CN=admin.O=corp2\n")
    clear_trace()
    page.run()
    text = page.wait_question()
    check(text == "Enter the password for CN=admin.O=corp2:", "question: " + text)
    check(page.by_id("question-password") == page.driver.switch_to.active_element,
          "the password field has not the focus")
    page.driver.switch_to.active_element.send_keys("other-secret" + Keys.ENTER)
    # the helper's dialogue asks twice; the second prompt is asked anew too
    page.wait_for("the re-entry question",
                  lambda: page.question_shown() and page.by_id("question-text").text
                  == "Re-enter the password for CN=admin.O=corp2:")
    page.driver.switch_to.active_element.send_keys("other-secret" + Keys.ENTER)
    summary = page.wait_summary()
    check("exit status 0" in summary, "summary: " + summary)
    helper = [line for line in trace().splitlines() if line.startswith("helper cfg_getpassword")]
    check(helper == ['helper cfg_getpassword "CN=admin.O=corp2" -> 0 '
                     + password_tag("other-secret")],
          "helper: %r" % helper)


def case_password_once(page, opts):
    # the form's password goes to the tool's own prompt and its re-entry
    # once each: the same prompt asked again later (here by the server's
    # plug-in) opens a dialog instead of getting the password once more
    server_install_form(page, "cfg_getpassword %s\n" % ADMIN)
    clear_trace()
    page.run()
    text = page.wait_question()
    check(text == "Enter the password for %s:" % ADMIN, "question: " + text)
    page.by_id("question-password").send_keys("asked-again" + Keys.ENTER)
    page.wait_for("the re-entry question", lambda: page.question_shown()
                  and page.by_id("question-text").text.startswith("Re-enter"))
    page.by_id("question-password").send_keys("asked-again" + Keys.ENTER)
    summary = page.wait_summary()
    check("exit status 0" in summary, "summary: " + summary)
    check(ops_of("tarn_install") == ['tarn_install 1 "WEB_TREE" "%s" %s "OU=web.O=corp" 1 NULL 0'
                                     % (ADMIN, password_tag(PASSWORD))],
          "tarn: %r" % ops_of("tarn_install"))
    check(ops_of("helper cfg_getpassword") == ['helper cfg_getpassword "%s" -> 0 %s'
                                               % (ADMIN, password_tag("asked-again"))],
          "helper: %r" % ops_of("helper cfg_getpassword"))


def case_german(page, opts):
    page.open()
    check(page.by_id("state-title").text == "Zustand", "title: " + page.by_id("state-title").text)
    check(page.by_id("configure-title").text == "Konfigurieren",
          "title: " + page.by_id("configure-title").text)
    terms = [dt.text for dt in page.driver.find_elements(By.CSS_SELECTOR, "#module-card-tarn dt")]
    check(terms == ["Paket", "Installiert", "Version", "Plug-in", "Konfiguriert"],
          "terms: %r" % terms)
    check(page.module_row("tarn")[2:5] == ["ja", "geladen", "nein"],
          "row: %r" % page.module_row("tarn"))
    check(page.by_id("run-button").text == "Prüfen und ausführen",
          "button: " + page.by_id("run-button").text)
    page.shell()
    menu = page.driver.find_elements(By.LINK_TEXT, "TARN Directory")
    check(menu, "no menu entry TARN Directory")


def ops_of(*entries):
    return [line for line in trace().splitlines() if line.startswith(entries)]


def case_widgets(page, opts):
    # a yes/no row and numbered rows set through their widgets reach the
    # plug-ins as the tool reads them
    page.open()
    page.choose("install", ["tarn", "veldra"])
    check(page.field("Create TARN Tree").get_attribute("data-widget") == "yesno",
          "Create TARN Tree is not a yes/no widget")
    select = page.field("TARN Driver Options")
    check(select.tag_name == "select", "TARN Driver Options is a " + select.tag_name)
    texts = [o.text for o in Select(select).options]
    check("2 — configure Publisher only" in texts, "choices: %r" % texts)
    check(page.field("Driver Choice").get_attribute("value") == "1", "no default in Driver Choice")
    page.fill({"Admin Name and Context": ADMIN, "Tree Name": "WEB_TREE", "Create TARN Tree": "no",
               "Server Context": "OU=web.O=corp", "TARN Driver Options": "2", "Driver Choice": "3"})
    clear_trace()
    page.run()
    summary = page.wait_summary()
    check("exit status 0" in summary, "summary: " + summary)
    tag = password_tag(PASSWORD)
    check(ops_of("tarn_install") == ['tarn_install 1 "WEB_TREE" "%s" %s "OU=web.O=corp" 0 NULL 0'
                                     % (ADMIN, tag)], "tarn: %r" % ops_of("tarn_install"))
    xq = ops_of("xq_install")
    check(len(xq) == 1 and xq[0].split()[7:9] == ["2", "1"] and xq[0].split()[-1] == "3",
          "veldra: %r" % xq)


def case_bad_rows(page, opts):
    # every failing row at once, each beside its field; nothing runs
    page.open()
    page.choose("install", ["tarn", "pellam"])
    page.fill({"Admin Name and Context": ADMIN, "Tree Name": "bad tree",
               "WorkStation Context": "OU=desks.O=corp", "Create Partition": "no"})
    clear_trace()
    page.run()
    page.wait_for("a message beside Tree Name", lambda: page.field_error("Tree Name"))
    errors = {label: page.field_error(label) for label in (
        "Tree Name", "Create TARN Tree", "Server Context", "Partition Root", "WorkStation Context")}
    check(errors["Tree Name"].startswith("Invalid treename"), "errors: %r" % errors)
    for label in ("Create TARN Tree", "Server Context", "Partition Root"):
        check(label in errors[label], "no message beside %s: %r" % (label, errors))
    check(errors["WorkStation Context"] == "", "a message beside a good row: %r" % errors)
    check(page.field("Server Context").get_attribute("aria-invalid") == "true",
          "Server Context is not marked")
    check(ops_of("tarn_install", "pellam_sso_install") == [], "something ran")
    check(page.run_folders() == [], "the run folder was left behind")


def case_password_kept(page, opts):
    # a refused check keeps the password: the run after it hands the tool
    # the password typed before, never an empty one
    page.open()
    page.choose("install", ["tarn"])
    values = {k: v for k, v in INSTALL_VALUES.items() if k in (
        "Admin Name and Context", "Create TARN Tree", "Server Context")}
    page.fill(dict(values, **{"Tree Name": "bad tree"}))
    clear_trace()
    page.run()
    page.wait_for("a message beside Tree Name", lambda: page.field_error("Tree Name"))
    check(page.by_id("admin-password").get_attribute("value") == PASSWORD,
          "the password was emptied by the refused check")
    page.fill({"Tree Name": "WEB_TREE"})
    page.by_id("run-button").click()
    summary = page.wait_summary()
    check("exit status 0" in summary, "summary: " + summary)
    check(ops_of("tarn_install") == ['tarn_install 1 "WEB_TREE" "%s" %s "OU=web.O=corp" 1 NULL 0'
                                     % (ADMIN, password_tag(PASSWORD))],
          "tarn: %r" % ops_of("tarn_install"))
    check("NULL password" not in page.by_id("run-output").text, "the tool was handed no password")
    check(page.by_id("admin-password").get_attribute("value") == "",
          "the password outlived the run")
    # an empty password is refused by the page unless it is meant
    page.choose("upgrade", ["tarn"])
    page.fill({"Admin Name and Context": ADMIN})
    clear_trace()
    page.by_id("run-button").click()
    message = page.wait_for("a message beside the password", lambda: page.by_id(
        "admin-password-error").text)
    check(message.startswith("Type the administrator's password"), "message: " + message)
    check(trace() == "", "something ran: " + trace())


def set_raw(page, label, value):
    """Puts a value into a text field as typing would, control characters
    included (the keyboard would take TAB and ESC as keys)."""
    page.driver.execute_script(
        "const e = arguments[0];"
        "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
        "set.call(e, arguments[1]);"
        "e.dispatchEvent(new Event('input', { bubbles: true }));", page.field(label), value)


def case_refused_controls(page, opts):
    # a control character of each class is refused before anything runs
    page.open()
    page.choose("install", ["tarn"])
    page.fill({k: v for k, v in INSTALL_VALUES.items() if k in (
        "Admin Name and Context", "Tree Name", "Create TARN Tree")})
    for name, char in (("TAB", "\t"), ("ESC", "\x1b"), ("DEL", "\x7f"), ("NEL", "\u0085"),
                       ("LINE SEPARATOR", "\u2028")):
        set_raw(page, "Server Context", "OU=web" + char + ".O=corp")
        clear_trace()
        page.run()
        page.wait_for("a message or a run for " + name, lambda: page.driver.find_elements(
            By.ID, "run-section") or page.field_error("Server Context"))
        check(not page.driver.find_elements(By.ID, "run-section"), name + ": a run was shown")
        message = page.field_error("Server Context")
        check(message == "A value must be one line of printable characters.",
              "%s: message %r" % (name, message))
        check(page.run_folders() == [], name + ": a parameter file was written")
        check(ops_of("tarn_install") == [], name + ": the server's entry was called")
        # a changed value takes its message away
        set_raw(page, "Server Context", "OU=web.O=corp")
        page.wait_for("the message gone", lambda: page.field_error("Server Context") == "")


def hold_lock():
    """Takes the host's run lock as another run would; returns its file."""
    os.makedirs("/run/tarncfg", mode=0o700, exist_ok=True)
    fd = os.open("/run/tarncfg/lock", os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o600)
    os.fchmod(fd, 0o600)
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    os.ftruncate(fd, 0)
    os.pwrite(fd, b"%d\n" % os.getpid(), 0)
    return fd


def case_lock_held(page, opts):
    # another run holds the host's run lock: the page says so, with its
    # process, and nothing runs; once it is free the run goes ahead
    fd = hold_lock()
    server_install_form(page)
    clear_trace()
    page.run()
    page.wait_summary()
    busy = page.by_id("run-busy").text
    check("(process %d)" % os.getpid() in busy, "busy: " + busy)
    check(ops_of("tarn_install") == [], "the server's entry was called")
    os.close(fd)
    page.run()
    page.wait_for("the run after the lock", lambda: "exit status 0" in page.summary())
    check(len(ops_of("tarn_install")) == 1, "tarn: %r" % ops_of("tarn_install"))
    check(not page.driver.find_elements(By.ID, "run-busy"), "the busy note stays")


def case_progress(page, opts):
    # while the tool waits (here on a plug-in's question) the progress view
    # shows the module running and the step it is at, then the summary
    server_install_form(page, "cfg_getpassword CN=other.O=corp\n")
    page.run()
    page.wait_question()
    status = page.by_id("run-module-tarn").get_attribute("data-status")
    check(status == "running", "tarn: " + status)
    steps = page.driver.find_elements(By.CSS_SELECTOR, "#run-steps li")
    running = [li for li in steps if li.get_attribute("data-done") == "no"]
    # the running step is the line the tool is at: its prompt, unfinished
    prompt = page.by_id("run-output").text.splitlines()[-1]
    check("CN=other.O=corp" in prompt, "output: " + page.by_id("run-output").text)
    check(len(running) == 1 and running[0].text.startswith(prompt),
          "running step: %r" % [li.text for li in running])
    check(running[0].find_elements(By.CSS_SELECTOR, ".pf-v5-c-spinner")
          and running[0].find_elements(By.CSS_SELECTOR, "[data-elapsed]"),
          "no spinner or elapsed time on the running step")
    # the view without the dialog over it, for the documentation
    page.driver.execute_script(
        "document.querySelector('.pf-v5-c-backdrop').style.visibility = 'hidden'")
    shot(page, opts, "cockpit-run%s.png" % ("-de" if opts.language.startswith("de") else ""))
    page.driver.execute_script("document.querySelector('.pf-v5-c-backdrop').style.visibility = ''")
    for _ in range(2):
        page.wait_question()
        page.by_id("question-password").send_keys("other-secret" + Keys.ENTER)
        page.wait_for("the question answered", lambda: not page.question_shown()
                      or page.by_id("question-text").text != prompt)
        prompt = page.by_id("question-text").text if page.question_shown() else None
    summary = page.wait_summary()
    check(re.search(r"(exit status|Exit-Status) 0", summary), "summary: " + summary)
    check(page.by_id("run-module-tarn").get_attribute("data-status") == "ok", "tarn not ok")
    check(not [li for li in page.driver.find_elements(By.CSS_SELECTOR, "#run-steps li")
               if li.get_attribute("data-done") == "no"], "a step still running")
    check([li.get_attribute("data-status") for li in page.driver.find_elements(
        By.CSS_SELECTOR, "#run-summary-modules li")] == ["ok"], "summary modules")


def case_progress_de(page, opts):
    case_progress(page, opts)


def case_stale_folders(page, opts):
    # the run folders of runs that are gone are removed when the page loads;
    # one of a live run stays
    def folder(name, owner):
        path = "/run/tarncfg-web." + name
        os.mkdir(path, 0o700)
        with open(path + "/form", "w") as f:
            f.write("Admin Name and Context:%s\n" % ADMIN)
        with open(path + "/owner", "w") as f:
            f.write(owner)
        return path
    with open("/proc/self/stat") as f:
        me = f.read().rsplit(")", 1)[1].split()[19]
    gone = folder("gone0001", "%d %s\n" % (os.getpid(), int(me) + 1))  # a reused PID
    dead = folder("dead0001", "999999999 1\n")
    live = folder("live0001", "%d %s\n" % (os.getpid(), me))
    page.open()
    page.wait_for("the stale folders removed",
                  lambda: not os.path.exists(gone) and not os.path.exists(dead))
    check(os.path.isdir(live), "a live run's folder was removed")


def axe(page, opts, view):
    """axe-core on the page's frame: no serious or critical violation."""
    check(opts.axe and os.path.isfile(opts.axe), "axe-core not found (--axe %s)" % opts.axe)
    with open(opts.axe) as f:
        page.driver.execute_script(f.read())
    result = page.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, { resultTypes: ['violations'] }).then(r => done(r.violations))"
        ".catch(e => done([{ id: 'axe failed', impact: 'critical', help: String(e),"
        " nodes: [] }]));")
    bad = ["%s (%s): %s at %s" % (v["id"], v["impact"], v["help"],
                                  [n.get("target") for n in v["nodes"]][:3])
           for v in result if v["impact"] in ("serious", "critical")]
    check(bad == [], "axe on the %s: %s" % (view, "; ".join(bad)))


def shot(page, opts, name):
    page.shell()
    page.screenshot(os.path.join(opts.screenshots, name))
    page.frame()


def case_accessibility(page, opts):
    # axe-core on the state, the form, a question and the summary; the
    # screenshots of each
    suffix = "-de" if opts.language.startswith("de") else ""
    configure("tarn", "veldra")
    page.open()
    axe(page, opts, "state")
    shot(page, opts, "cockpit-state%s.png" % suffix)
    page.choose("uninstall", ["tarn"])
    page.fill({"Admin Name and Context": ADMIN})
    axe(page, opts, "form")
    page.driver.execute_script("document.getElementById('configure-title').scrollIntoView()")
    shot(page, opts, "cockpit-form%s.png" % suffix)
    page.run()
    page.wait_question()
    axe(page, opts, "question")
    shot(page, opts, "cockpit-question%s.png" % suffix)
    page.by_id("question-yes").click()
    page.wait_summary()
    axe(page, opts, "summary")
    page.driver.execute_script("document.getElementById('run-summary').scrollIntoView()")
    shot(page, opts, "cockpit-summary%s.png" % suffix)


def case_accessibility_de(page, opts):
    case_accessibility(page, opts)


def case_german_removal(page, opts):
    # a German page reaches the server's removal question and answers it
    # through the yes/no dialog in German
    configure("tarn", "veldra")
    page.open()
    check(page.by_id("configure-title").text == "Konfigurieren", "not a German page")
    page.choose("uninstall", ["tarn"])
    page.fill({"Admin Name and Context": ADMIN})
    clear_trace()
    page.run()
    text = page.wait_question()
    check("Veldra" in text and not text.endswith(":"), "question: " + text)
    check(page.by_id("question-no").text == "Nein" and page.by_id("question-yes").text == "Ja",
          "the answers are not German")
    check(page.by_id("question-no") == page.driver.switch_to.active_element,
          "Nein has not the focus")
    check(not page.driver.find_elements(By.ID, "question-password"),
          "a password field in a yes/no question")
    page.by_id("question-yes").click()
    summary = page.wait_summary()
    check("Exit-Status 0" in summary, "summary: " + summary)
    check(ops_of("tarn_install") == ['tarn_install 2 NULL "%s" %s NULL 0 NULL 0'
                                     % (ADMIN, password_tag(PASSWORD))],
          "ops: %r" % ops_of("tarn_install"))
    page.wait_module("tarn", 4, "nein")


def tab_to(page, ident, limit=300):
    """Moves the focus with Tab alone until it is on the element ident."""
    for _ in range(limit):
        if page.driver.switch_to.active_element.get_attribute("id") == ident:
            return page.driver.switch_to.active_element
        ActionChains(page.driver).send_keys(Keys.TAB).perform()
    raise Failure("Tab never reached #" + ident)


def case_keyboard(page, opts):
    # the whole flow by keyboard alone: choose, fill, check, run, answer the
    # question, read the result
    configure("tarn", "veldra")
    page.open()
    page.driver.execute_script("document.activeElement.blur(); window.focus()")
    # a radio group is one stop of Tab; the arrows choose within it
    tab_to(page, "mode-install")
    ActionChains(page.driver).send_keys(Keys.ARROW_RIGHT).perform()
    check(page.by_id("mode-uninstall").is_selected(), "the arrow did not choose Uninstall")
    page.wait_for("tarn to choose", lambda: page.by_id("module-tarn").is_enabled())
    tab_to(page, "module-tarn")
    ActionChains(page.driver).send_keys(Keys.SPACE).perform()
    page.wait_for("the form for tarn",
                  lambda: page.by_id("param-fields").get_attribute("data-modules") == "tarn")
    admin = page.field("Admin Name and Context").get_attribute("id")
    tab_to(page, admin)
    ActionChains(page.driver).send_keys(ADMIN).perform()
    tab_to(page, "admin-password")
    clear_trace()
    ActionChains(page.driver).send_keys(PASSWORD + Keys.ENTER).perform()
    page.wait_question()
    # the focus is on No; Tab moves to Yes inside the dialog, Enter answers
    check(page.driver.switch_to.active_element.get_attribute("id") == "question-no",
          "focus not on No")
    ActionChains(page.driver).key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT).perform()
    check(page.driver.switch_to.active_element.get_attribute("id") == "question-yes",
          "Shift+Tab did not reach Yes")
    ActionChains(page.driver).send_keys(Keys.ENTER).perform()
    summary = page.wait_summary()
    check("exit status 0" in summary, "summary: " + summary)
    check(page.driver.switch_to.active_element.get_attribute("id") == "run-summary",
          "the focus is not on the summary")
    check(len(ops_of("tarn_install")) == 1, "tarn: %r" % ops_of("tarn_install"))


def case_escape_is_no(page, opts):
    # Escape answers a yes/no question with No
    configure("tarn", "veldra")
    page.open()
    page.choose("uninstall", ["tarn"])
    page.fill({"Admin Name and Context": ADMIN})
    clear_trace()
    page.run()
    page.wait_question()
    ActionChains(page.driver).send_keys(Keys.ESCAPE).perform()
    summary = page.wait_summary()
    check("exit status 1" in summary, "summary: " + summary)
    check("(y/n):N" in page.by_id("run-output").text, "No was not answered")
    check(ops_of("tarn_install") == [], "the server's entry was called")


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}
LANGUAGES = {"german": "de-DE", "german_removal": "de-DE", "accessibility_de": "de-DE",
             "progress_de": "de-DE"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--chromium")
    parser.add_argument("--chromedriver")
    parser.add_argument("--artifacts", default=tempfile.gettempdir())
    parser.add_argument("--screenshots")
    parser.add_argument("--axe", help="axe-core's axe.min.js")
    parser.add_argument("case", choices=sorted(CASES))
    opts = parser.parse_args()
    opts.language = LANGUAGES.get(opts.case, "en-US")
    if opts.screenshots is None:
        opts.screenshots = os.path.join(opts.artifacts, "screenshots")
    if "TARN_COCKPIT_URL" not in os.environ:
        print("webtest: run me through sim/cockpit (TARN_COCKPIT_URL is not set)", file=sys.stderr)
        return 2

    driver = profile = None
    status = 0
    try:
        driver, profile = start_browser(opts, opts.language)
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
