/* The TARN Directory page: the modules' state from tarnctl and the store's
 * settings from tarnconf, the parameter form that tarnctl describes, checked
 * by tarnctl, and a run of tarncfg on a pseudo-terminal whose questions and
 * password prompts the page answers through the person at the browser.
 * Every command is an argument vector; none is built as a shell line. */
"use strict";

const _ = cockpit.gettext;

/* The tool's modes, as the option words of tarnctl and tarncfg. */
const MODES = {
    install: { tarnctl: "--install", tarncfg: "-install" },
    uninstall: { tarnctl: "--uninstall", tarncfg: "-uninstall" },
    upgrade: { tarnctl: "--upgrade", tarncfg: "-upgrade" },
};

/* The run's private folder under /run, made by mktemp with mode 0700; the
 * form inside it is made by mktemp as well, with mode 0600. */
const RUN_FOLDER_TEMPLATE = "/run/tarncfg-web.XXXXXXXX";
const FORM_TEMPLATE = "form.XXXXXXXX";

/* The admin-name row of the form, whose value the password prompt names. */
const ADMIN_LABEL = "Admin Name and Context";

/* A prompt is the unfinished last line of the output while the tool waits.
 * The yes/no prompt keeps "(y/n):" in every language. */
const YES_NO_PROMPT = /^(.*?)\s*\(y\/n\):\s*$/;
const MAX_PROMPT = 1100;

const page = {
    modules: [],            /* the last answer of tarnctl status */
    rows: [],               /* rows of the form shown: {row, input, error} */
    formGeneration: 0,      /* drops the answers of forms asked for earlier */
    running: false,
};

function $(id) {
    return document.getElementById(id);
}

function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className)
        e.className = className;
    if (text !== undefined)
        e.textContent = text;
    return e;
}

/* The tool speaks the page's language where it has a catalog for it. */
function toolEnviron() {
    return [cockpit.language === "de" ? "LC_ALL=de_DE.UTF-8" : "LC_ALL=C.UTF-8"];
}

/* Runs a command as the superuser; resolves with its output and exit status
 * (0, or the failing status), rejects when it could not run at all. */
function command(args, input) {
    return new Promise((resolve, reject) => {
        const proc = cockpit.spawn(args, { superuser: "require", err: "message", environ: toolEnviron() });
        proc.then(data => resolve({ status: 0, output: data }))
                .catch((ex, data) => {
                    if (ex.exit_status !== undefined && ex.exit_status !== null)
                        resolve({ status: ex.exit_status, output: data || "", message: ex.message });
                    else
                        reject(ex);
                });
        if (input !== undefined)
            proc.input(input);
    });
}

function failureText(result) {
    return result.message ? result.message : cockpit.format(_("exit status $0"), result.status);
}

/* ---- State ---- */

function yesNo(value) {
    if (value === true)
        return _("yes");
    if (value === false)
        return _("no");
    return "—";
}

function pluginText(m) {
    if (m.plugin === "loaded")
        return _("loaded");
    if (m.plugin === "failed")
        return m.error ? cockpit.format(_("failed: $0"), m.error) : _("failed");
    return "—";
}

function installedText(m) {
    if (m.installed === null)
        return m.error ? cockpit.format(_("unknown: $0"), m.error) : _("unknown");
    return yesNo(m.installed);
}

function showError(id, text) {
    const e = $(id);
    e.textContent = text || "";
    e.hidden = !text;
}

function cell(row, header, text) {
    const td = element("td", null, text);
    td.setAttribute("data-label", header);
    row.appendChild(td);
}

function showModules(modules) {
    const body = $("modules-body");
    body.replaceChildren();
    for (const m of modules) {
        const tr = element("tr");
        tr.setAttribute("data-module", m.module);
        cell(tr, _("Module"), m.module);
        cell(tr, _("Package"), m.package);
        cell(tr, _("Installed"), installedText(m));
        cell(tr, _("Plug-in"), pluginText(m));
        cell(tr, _("Configured"), yesNo(m.configured));
        body.appendChild(tr);
    }
}

/* tarnconf list: one KEY=VALUE line per setting. */
function showSettings(text) {
    const body = $("settings-body");
    body.replaceChildren();
    const lines = text.split("\n").filter(line => line.indexOf("=") > 0);
    for (const line of lines) {
        const at = line.indexOf("=");
        const tr = element("tr");
        cell(tr, _("Setting"), line.slice(0, at));
        cell(tr, _("Value"), line.slice(at + 1));
        body.appendChild(tr);
    }
    $("settings-table").hidden = lines.length === 0;
    $("settings-empty").hidden = lines.length !== 0;
}

function refreshState() {
    const status = command(["tarnctl", "status", "--json"]).then(result => {
        if (result.status !== 0)
            throw new Error(cockpit.format(_("tarnctl status failed: $0"), failureText(result)));
        page.modules = JSON.parse(result.output).modules;
        showModules(page.modules);
    });
    const settings = command(["tarnconf", "list"]).then(result => {
        if (result.status !== 0)
            throw new Error(cockpit.format(_("tarnconf list failed: $0"), failureText(result)));
        showSettings(result.output);
    });
    return Promise.all([status, settings])
            .then(() => showError("state-error", ""))
            .catch(ex => showError("state-error", ex.message || String(ex)))
            .then(showModuleChoices);
}

/* ---- Configure ---- */

function chosenMode() {
    return document.querySelector("input[name=mode]:checked").value;
}

function chosenModules() {
    return Array.from(document.querySelectorAll("#module-choices input:checked")).map(i => i.value);
}

/* Why a module cannot take part in the mode, or "" when it can: the run's
 * own rule (an install visits a module that is not configured, and the
 * account and sync modules also when they are; an uninstall or upgrade
 * visits the configured ones). */
function refusal(m, mode) {
    if (m.installed !== true)
        return _("the package is not installed");
    if (m.plugin !== "loaded")
        return _("the plug-in does not load");
    if (mode === "install")
        return m.configured && m.module === "tarn" ? _("already configured") : "";
    return m.configured ? "" : _("not configured");
}

function showModuleChoices() {
    const mode = chosenMode();
    const before = new Set(chosenModules());
    const box = $("module-choices");
    box.replaceChildren();
    for (const m of page.modules) {
        const why = refusal(m, mode);
        const check = element("div", "pf-c-check");
        const input = element("input", "pf-c-check__input");
        input.type = "checkbox";
        input.id = "module-" + m.module;
        input.value = m.module;
        input.disabled = why !== "";
        input.dataset.refused = why !== "" ? "yes" : "no";
        input.checked = why === "" && before.has(m.module);
        input.addEventListener("change", loadForm);
        const label = element("label", "pf-c-check__label", m.module);
        label.htmlFor = input.id;
        check.append(input, label);
        if (why) {
            const note = element("span", "pf-c-check__description", why);
            note.id = input.id + "-why";
            input.setAttribute("aria-describedby", note.id);
            check.appendChild(note);
        }
        box.appendChild(check);
    }
    return loadForm();
}

function groupTitle(module) {
    return module === "common" ? _("Common parameters") : cockpit.format(_("Parameters of module $0"), module);
}

function fieldGroup(row, index) {
    const id = "param-" + index;
    const group = element("div", "pf-c-form__group");
    const labelBox = element("div", "pf-c-form__group-label");
    const label = element("label", "pf-c-form__label");
    label.htmlFor = id;
    /* the parameter labels are the file's own words, never translated */
    label.appendChild(element("span", "pf-c-form__label-text", row.label));
    if (row.required) {
        const mark = element("span", "pf-c-form__label-required", "\u00a0*");
        mark.setAttribute("aria-hidden", "true");
        label.appendChild(mark);
    }
    labelBox.appendChild(label);

    const control = element("div", "pf-c-form__group-control");
    const input = element("input", "pf-c-form-control");
    input.type = "text";
    input.id = id;
    input.value = row.value === null ? "" : row.value;
    input.required = !!row.required;
    input.setAttribute("data-label", row.label);
    input.setAttribute("data-module", row.module);
    /* the comment lines of the block without its first and last (the label
     * and the required mark, which the field shows itself) */
    const help = element("div", "pf-c-form__helper-text");
    const lines = row.description.length > 2 ? row.description.slice(1, -1) : row.description;
    for (const line of lines)
        help.appendChild(element("div", null, line));
    help.id = id + "-help";
    const error = element("p", "pf-c-form__helper-text pf-m-error");
    error.id = id + "-error";
    error.setAttribute("aria-live", "polite");
    error.hidden = true;
    input.setAttribute("aria-describedby", help.id + " " + error.id);
    control.append(input, help, error);
    group.append(labelBox, control);
    return { group, entry: { row, input, error } };
}

/* A new form (another module chosen) keeps what was typed into the rows
 * that it shares with the form before it. */
function typedValues() {
    const typed = new Map();
    for (const f of page.rows) {
        if (f.input.value !== (f.row.value === null ? "" : f.row.value))
            typed.set(f.row.module + "\n" + f.row.label, f.input.value);
    }
    return typed;
}

function showForm(template) {
    const typed = typedValues();
    const box = $("param-fields");
    box.replaceChildren();
    box.setAttribute("data-modules", template.modules.join(" "));
    page.rows = [];
    let section = null;
    let module = null;
    template.rows.forEach((row, index) => {
        if (row.module !== module) {
            module = row.module;
            section = element("section", "pf-c-form__section");
            section.setAttribute("data-module", module);
            section.appendChild(element("h2", "pf-c-form__section-title", groupTitle(module)));
            box.appendChild(section);
        }
        const field = fieldGroup(row, index);
        const key = row.module + "\n" + row.label;
        if (typed.has(key))
            field.entry.input.value = typed.get(key);
        section.appendChild(field.group);
        page.rows.push(field.entry);
    });
}

function loadForm() {
    const generation = ++page.formGeneration;
    const mode = chosenMode();
    const modules = chosenModules();
    showError("form-error", "");
    if (modules.length === 0) {
        $("param-fields").replaceChildren(element("p", null, _("Choose the modules to see their parameters.")));
        $("param-fields").setAttribute("data-modules", "");
        page.rows = [];
        return Promise.resolve();
    }
    const args = ["tarnctl", "template", MODES[mode].tarnctl];
    modules.forEach(m => args.push("-m", m));
    args.push("--json");
    return command(args).then(result => {
        if (generation !== page.formGeneration)
            return;
        if (result.status !== 0)
            throw new Error(cockpit.format(_("tarnctl template failed: $0"), failureText(result)));
        showForm(JSON.parse(result.output));
    }).catch(ex => {
        if (generation === page.formGeneration)
            showError("form-error", ex.message || String(ex));
    });
}

function clearFieldErrors() {
    for (const f of page.rows) {
        f.error.textContent = "";
        f.error.hidden = true;
        f.input.removeAttribute("aria-invalid");
    }
}

function markField(field, text) {
    field.error.textContent = field.error.textContent ? field.error.textContent + "\n" + text : text;
    field.error.hidden = false;
    field.input.setAttribute("aria-invalid", "true");
}

/* The form as tarncfg reads a parameter file: one "Label:value" line per
 * row. A value must stay on its line, or it could name another row. */
function formText() {
    let bad = null;
    let text = "# " + _("Parameters entered on the TARN Directory page of the web console") + "\n";
    for (const f of page.rows) {
        const value = f.input.value;
        if (/[\x00-\x1f\x7f]/.test(value)) {
            markField(f, _("A value must be one line of printable characters."));
            bad = bad || f;
            continue;
        }
        text += f.row.label + ":" + value + "\n";
    }
    return { text, bad };
}

/* Shows each message of tarnctl check beside the first field of its label. */
function showCheckErrors(errors) {
    let first = null;
    for (const e of errors) {
        const field = page.rows.find(f => f.row.label === e.label);
        if (field) {
            markField(field, e.message);
            first = first || field;
        } else {
            showError("form-error", e.message);
        }
    }
    if (first)
        first.input.focus();
}

/* ---- Run ---- */

function setBusy(busy) {
    page.running = busy;
    for (const e of $("configure-form").querySelectorAll("input, button"))
        e.disabled = busy || e.dataset.refused === "yes";
}

function modeArgs(mode, modules, tool) {
    const args = [MODES[mode][tool]];
    modules.forEach(m => args.push("-m", m));
    return args;
}

function makeRunFolder() {
    return command(["mktemp", "-d", RUN_FOLDER_TEMPLATE]).then(result => {
        if (result.status !== 0)
            throw new Error(cockpit.format(_("Cannot create a private folder under /run: $0"), failureText(result)));
        return result.output.trim();
    });
}

function writeForm(folder, text) {
    return command(["mktemp", "-p", folder, FORM_TEMPLATE]).then(result => {
        if (result.status !== 0)
            throw new Error(cockpit.format(_("Cannot create the parameter file: $0"), failureText(result)));
        const file = result.output.trim();
        /* tee writes into the file that mktemp made 0600, keeping its mode */
        return command(["tee", "--", file], text).then(written => {
            if (written.status !== 0)
                throw new Error(cockpit.format(_("Cannot write the parameter file: $0"), failureText(written)));
            return file;
        });
    });
}

function removeRunFolder(folder) {
    if (!folder)
        return Promise.resolve();
    return command(["rm", "-r", "-f", "--", folder]).catch(() => {});
}

/* The dialog that carries one of the tool's questions. kind "yesno" resolves
 * with true or false; kind "password" with the text typed, or null when the
 * person stops the run. */
function ask(text, kind) {
    return new Promise(resolve => {
        const backdrop = $("question-backdrop");
        const before = document.activeElement;
        const yesNo = kind === "yesno";
        const pw = $("question-password");
        $("question-text").textContent = text;
        $("question-password-group").hidden = yesNo;
        $("question-yes").hidden = !yesNo;
        $("question-no").hidden = !yesNo;
        $("question-send").hidden = yesNo;
        $("question-cancel").hidden = yesNo;
        pw.value = "";
        backdrop.hidden = false;

        const buttons = () => Array.from(backdrop.querySelectorAll("button, input")).filter(e => !e.hidden &&
                                                                                           !e.closest("[hidden]"));
        /* Enter in the password field sends it */
        function onSubmit(ev) {
            ev.preventDefault();
            if (!yesNo)
                done(pw.value);
        }
        function done(answer) {
            backdrop.removeEventListener("keydown", onKey);
            $("question-dialog").removeEventListener("submit", onSubmit);
            for (const [id, fn] of handlers)
                $(id).removeEventListener("click", fn);
            pw.value = "";
            backdrop.hidden = true;
            if (before && before.focus)
                before.focus();
            resolve(answer);
        }
        function onKey(ev) {
            if (ev.key === "Escape") {
                ev.preventDefault();
                done(yesNo ? false : null);
            } else if (ev.key === "Tab") {
                /* keep the focus inside the dialog */
                const list = buttons();
                const at = list.indexOf(document.activeElement);
                const next = (at + (ev.shiftKey ? list.length - 1 : 1)) % list.length;
                ev.preventDefault();
                list[next].focus();
            }
        }
        const handlers = [
            ["question-yes", () => done(true)],
            ["question-no", () => done(false)],
            ["question-cancel", () => done(null)],
        ];
        for (const [id, fn] of handlers)
            $(id).addEventListener("click", fn);
        backdrop.addEventListener("keydown", onKey);
        $("question-dialog").addEventListener("submit", onSubmit);
        (yesNo ? $("question-no") : pw).focus();
    });
}

/* Whether a prompt asks for the password of the administrator: the name
 * stands in it as a word of its own, not as part of another name. */
function namesAdmin(prompt, adminName) {
    if (!adminName)
        return false;
    for (let at = prompt.indexOf(adminName); at >= 0; at = prompt.indexOf(adminName, at + 1)) {
        const before = at === 0 ? " " : prompt[at - 1];
        const after = prompt[at + adminName.length];
        if (before === " " && (after === ":" || after === " "))
            return true;
    }
    return false;
}

/* Runs tarncfg on a pseudo-terminal. Output is shown as it comes; a yes/no
 * prompt goes to the dialog; the first prompt for the administrator's
 * password (and its re-entry) gets the password of the form, any other
 * prompt goes to the dialog. Resolves with the exit status. */
function runTool(args, password, adminName) {
    return new Promise((resolve, reject) => {
        const out = $("run-output");
        const answered = new Set();
        let tail = "";
        let asking = false;
        const proc = cockpit.spawn(args, { pty: true, superuser: "require", environ: toolEnviron() });

        /* Answers the unfinished line when it is a prompt; true if it was. */
        function answerPrompt(prompt) {
            const question = YES_NO_PROMPT.exec(prompt);
            if (question) {
                asking = true;
                ask(question[1], "yesno").then(yes => {
                    asking = false;
                    proc.input(yes ? "y\n" : "n\n", true);
                });
                return true;
            }
            if (!prompt.endsWith(":") || prompt.length > MAX_PROMPT)
                return false;
            if (namesAdmin(prompt, adminName) && !answered.has(prompt)) {
                answered.add(prompt);
                proc.input(password + "\n", true);
                return true;
            }
            asking = true;
            ask(prompt, "password").then(typed => {
                asking = false;
                if (typed === null)
                    proc.close("terminated");
                else
                    proc.input(typed + "\n", true);
            });
            return true;
        }

        proc.stream(chunk => {
            const text = chunk.replace(/\r\n/g, "\n").replace(/\r/g, "");
            out.textContent += text;
            const cut = text.lastIndexOf("\n");
            tail = cut >= 0 ? text.slice(cut + 1) : tail + text;
            /* a prompt may come in pieces: the unfinished line is kept
             * until a newline ends it or it has been answered */
            if (tail && !asking && answerPrompt(tail))
                tail = "";
        });
        proc.then(() => resolve({ status: 0 })).catch(ex => {
            if (ex.exit_status !== undefined && ex.exit_status !== null)
                resolve({ status: ex.exit_status });
            else if (ex.exit_signal)
                resolve({ signal: ex.exit_signal });
            else
                reject(ex);
        });
    });
}

function configuredList() {
    const names = page.modules.filter(m => m.configured === true).map(m => m.module);
    return names.length ? names.join(", ") : _("none");
}

async function checkAndRun(ev) {
    ev.preventDefault();
    if (page.running)
        return;
    clearFieldErrors();
    showError("form-error", "");
    const mode = chosenMode();
    const modules = chosenModules();
    if (modules.length === 0 || page.rows.length === 0) {
        showError("form-error", _("Choose at least one module."));
        return;
    }
    const form = formText();
    if (form.bad) {
        form.bad.input.focus();
        return;
    }
    const adminField = page.rows.find(f => f.row.label === ADMIN_LABEL);
    const adminName = adminField ? adminField.input.value.trim() : "";
    const passwordInput = $("admin-password");

    setBusy(true);
    let folder = null;
    try {
        folder = await makeRunFolder();
        const file = await writeForm(folder, form.text);

        const check = await command(["tarnctl", "check"].concat(modeArgs(mode, modules, "tarnctl"), [file, "--json"]));
        if (check.status !== 0 && check.status !== 1)
            throw new Error(cockpit.format(_("tarnctl check failed: $0"), failureText(check)));
        const verdict = JSON.parse(check.output);
        if (!verdict.valid) {
            showCheckErrors(verdict.errors);
            return;
        }

        const args = ["tarncfg"].concat(modeArgs(mode, modules, "tarncfg"), ["-f", file]);
        $("run-section").hidden = false;
        $("run-command").textContent = args.join(" ");
        $("run-output").textContent = "";
        $("run-summary").textContent = _("Running…");
        const password = passwordInput.value;
        passwordInput.value = "";
        const end = await runTool(args, password, adminName);
        await removeRunFolder(folder);
        folder = null;
        await refreshState();
        $("run-summary").textContent = [
            end.signal ? cockpit.format(_("tarncfg was ended by signal $0."), end.signal)
                       : cockpit.format(_("tarncfg ended with exit status $0."), end.status),
            end.status === 0 ? _("The operation succeeded.") : _("The operation failed."),
            cockpit.format(_("Configured now: $0."), configuredList()),
        ].join(" ");
    } catch (ex) {
        showError("form-error", ex.message || String(ex));
    } finally {
        passwordInput.value = "";
        await removeRunFolder(folder);
        setBusy(false);
    }
}

function init() {
    cockpit.translate();
    for (const radio of document.querySelectorAll("input[name=mode]"))
        radio.addEventListener("change", showModuleChoices);
    $("configure-form").addEventListener("submit", checkAndRun);
    refreshState();
}

init();
