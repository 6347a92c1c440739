/* The TARN Directory page: the host's state from tarnctl and tarnconf, the
 * parameter form that tarnctl describes and checks, and a run of tarncfg on
 * a pseudo-terminal whose questions the person at the browser answers. */
import "@patternfly/react-core/dist/styles/base.css";
import "./tarn.css";
import React, { useCallback, useEffect, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { Page, PageSection } from "@patternfly/react-core";
import { command, failureText, helper, json, modeArgs, toolEnviron, visitOrder } from "./host.js";
import { answerLine, looksLikePrompt, questionText, recognise } from "./prompts.js";
import { formText, initialValue, refusedValue, rowKey } from "./form.js";
import { StateView, settingsFrom } from "./state.jsx";
import { ConfigureView } from "./configure.jsx";
import { QuestionDialog, RunView } from "./run.jsx";

const _ = cockpit.gettext;
const BUSY = 75; /* runhelper.py: another run holds the host's run lock */
/* an unfinished line that no known prompt names is taken for a question
 * once the tool has printed nothing more for this long */
const UNKNOWN_PROMPT_IDLE = 400;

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

async function loadState() {
    const [status, list] = await Promise.all([
        json(["tarnctl", "status", "--json"], "tarnctl status", [0, 3]),
        command(["tarnconf", "list", "--json"]),
    ]);
    let settings;
    if (list.status === 0) {
        settings = settingsFrom({ json: JSON.parse(list.output) });
    } else {
        /* a store tool without the JSON form */
        const plain = await command(["tarnconf", "list"]);
        if (plain.status !== 0)
            throw new Error(cockpit.format(_("$0 failed: $1"), "tarnconf list", failureText(plain)));
        settings = settingsFrom(plain);
    }
    return {
        modules: status.answer.modules,
        services: Array.isArray(status.answer.services) ? status.answer.services : null,
        settings,
    };
}

/* The first state is asked for as the script loads, while the page renders
 * its first frame, not after. */
let firstState = loadState();

function App() {
    const [state, setState] = useState(null);
    const [stateError, setStateError] = useState("");
    const [loading, setLoading] = useState(true);
    const [mode, setMode] = useState("install");
    const [chosen, setChosen] = useState([]);
    const [template, setTemplate] = useState(null);
    const [templateError, setTemplateError] = useState("");
    const [values, setValues] = useState({});
    const [fieldErrors, setFieldErrors] = useState({});
    const [formErrors, setFormErrors] = useState([]);
    const [password, setPassword] = useState("");
    const [passwordError, setPasswordError] = useState("");
    const [emptyOnPurpose, setEmptyOnPurpose] = useState(false);
    const [busy, setBusy] = useState(false);
    const [run, setRun] = useState(null);
    const [question, setQuestion] = useState(null);
    const prompts = useRef(null);
    const generation = useRef(0);
    const typed = useRef({});

    const refresh = useCallback(() => {
        setLoading(true);
        const asked = firstState || loadState();
        firstState = null;
        return asked.then(s => {
            setState(s);
            setStateError("");
            /* the moment the first state is shown, for the benchmark */
            if (!performance.getEntriesByName("tarn-state-shown").length)
                window.requestAnimationFrame(() => performance.mark("tarn-state-shown"));
            return s;
        }).catch(ex => {
            setStateError(ex.message || String(ex));
            return null;
        }).finally(() => setLoading(false));
    }, []);

    useEffect(() => {
        document.title = _("TARN Directory");
        document.documentElement.lang = cockpit.language || "en";
        refresh().then(() => {
            /* a page that loads removes the run folders that no live run
             * uses (a tab closed during a run leaves its folder) */
            command(helper.concat(["sweep"])).catch(() => {});
        });
    }, [refresh]);

    /* the tool's prompts, in the page's language */
    const loadPrompts = useCallback(async () => {
        if (prompts.current)
            return prompts.current;
        /* a tarnctl without the list: no prompt is known, so every
         * question (the password prompts too) opens a dialog */
        const result = await command(["tarnctl", "prompts", "--json"]);
        const known = result.status === 0 ? JSON.parse(result.output) : { prompts: [], answers: null };
        prompts.current = known;
        return known;
    }, []);

    const modules = state ? state.modules : [];
    const allowed = chosen.filter(name => {
        const m = modules.find(x => x.module === name);
        return m && !refusal(m, mode);
    });
    const allowedKey = allowed.join(" ");

    /* the form of the mode and modules chosen; a new form keeps what was
     * typed into the rows it shares with the one before */
    useEffect(() => {
        const gen = ++generation.current;
        setTemplateError("");
        if (!allowed.length) {
            setTemplate(null);
            return;
        }
        const args = ["tarnctl", "template"].concat(modeArgs(mode, visitOrder("install", allowed, modules.map(m => m.module)), "tarnctl"), ["--json"]);
        json(args, "tarnctl template").then(({ answer }) => {
            if (gen !== generation.current)
                return;
            const next = {};
            for (const row of answer.rows) {
                const key = rowKey(row);
                next[key] = key in typed.current ? typed.current[key] : initialValue(row);
            }
            setValues(next);
            setFieldErrors({});
            setTemplate(answer);
        }).catch(ex => {
            if (gen === generation.current)
                setTemplateError(ex.message || String(ex));
        });
    }, [mode, allowedKey]);

    const onValue = (key, v) => {
        typed.current[key] = v;
        setValues(vs => Object.assign({}, vs, { [key]: v }));
        /* a changed value takes its message away until the next check */
        setFieldErrors(es => {
            if (!es[key])
                return es;
            const rest = Object.assign({}, es);
            delete rest[key];
            return rest;
        });
    };
    const onChoose = (name, on) => setChosen(c => (on ? c.concat([name]) : c.filter(x => x !== name)));

    /* one question at a time, answered through the dialog */
    const ask = q => new Promise(resolve => setQuestion(Object.assign({}, q, { resolve })));
    const onAnswer = answer => {
        const q = question;
        setQuestion(null);
        q.resolve(answer);
    };

    async function checkAndRun() {
        if (busy)
            return;
        setFormErrors([]);
        setPasswordError("");
        if (!allowed.length || !template) {
            setFormErrors([_("Choose at least one module.")]);
            return;
        }
        const rows = template.rows;
        const errors = {};
        for (const row of rows) {
            if (refusedValue(values[rowKey(row)] || ""))
                errors[rowKey(row)] = [_("A value must be one line of printable characters.")];
        }
        setFieldErrors(errors);
        if (Object.keys(errors).length) {
            focusField(Object.keys(errors)[0]);
            return;
        }
        if (password === "" && !emptyOnPurpose) {
            setPasswordError(_("Type the administrator's password (or mark it as empty on purpose)."));
            document.getElementById("admin-password").focus();
            return;
        }
        const order = visitOrder(mode, allowed, modules.map(m => m.module));
        setBusy(true);
        let folder = null;
        try {
            const known = await loadPrompts();
            const made = await command(helper.concat(["form"]), formText(rows, values));
            if (made.status !== 0)
                throw new Error(cockpit.format(_("Cannot create the parameter file: $0"), failureText(made)));
            const file = made.output.trim();
            folder = file.slice(0, file.lastIndexOf("/"));

            const check = await json(["tarnctl", "check"].concat(modeArgs(mode, order, "tarnctl"), [file, "--json"]),
                "tarnctl check", [0, 1]);
            if (!check.answer.valid) {
                showCheckErrors(check.answer.errors, rows);
                return;
            }
            const adminName = adminValue(rows, values);
            const args = ["tarncfg"].concat(modeArgs(mode, order, "tarncfg"), ["-f", file]);
            const end = await runTool(args, folder, password, adminName, known, order);
            await command(["rm", "-r", "-f", "--", folder]).catch(() => {});
            folder = null;
            const now = await refresh();
            finish(end, now, order);
        } catch (ex) {
            setFormErrors([ex.message || String(ex)]);
        } finally {
            if (folder)
                await command(["rm", "-r", "-f", "--", folder]).catch(() => {});
            setBusy(false);
        }
    }

    function focusField(key) {
        window.setTimeout(() => {
            const row = template.rows.findIndex(r => rowKey(r) === key);
            const e = document.getElementById("param-" + row) || document.getElementById("param-" + row + "-yes");
            if (e)
                e.focus();
        }, 0);
    }

    /* every message of tarnctl check beside the field of its label */
    function showCheckErrors(errors, rows) {
        const byField = {};
        const general = [];
        for (const e of errors) {
            const row = e.label !== null ? rows.find(r => r.label === e.label) : null;
            if (row)
                (byField[rowKey(row)] = byField[rowKey(row)] || []).push(e.message);
            else
                general.push(e.message);
        }
        setFieldErrors(byField);
        setFormErrors(general);
        const first = rows.find(r => byField[rowKey(r)]);
        if (first)
            focusField(rowKey(first));
    }

    /* Runs tarncfg on a pseudo-terminal under the host's run lock. Output
     * is shown as it comes; the administrator's own password prompt and its
     * re-entry get the form's password, once each; every other question
     * opens a dialog. Resolves with the end: {status} or {signal}, busy. */
    function runTool(args, folder, pw, adminName, known, order) {
        const started = Date.now();
        let output = "";
        const current = {
            command: args.join(" "),
            output: "",
            started,
            lastOutput: started,
            end: null,
            busy: null,
            modules: order.map(module => ({ module, status: "running" })),
            configuredNow: "",
        };
        setRun(current);
        const update = changes => setRun(r => Object.assign({}, r, changes));
        return new Promise((resolve, reject) => {
            const answered = new Set();
            let tail = "";
            let asking = false;
            let idle = null;
            const proc = cockpit.spawn(helper.concat(["run", folder, "--"], args),
                { pty: true, superuser: "require", environ: toolEnviron() });

            function askUnknown(text) {
                asking = true;
                ask({ kind: "text", text: text.trimEnd() }).then(answer => {
                    asking = false;
                    if (answer === null)
                        proc.close("terminated");
                    else
                        proc.input(answer + "\n", true);
                });
            }

            /* Answers the unfinished line when it is a known prompt; true if so. */
            function answerPrompt() {
                const p = recognise(tail, known, adminName);
                if (!p)
                    return false;
                if (p.kind === "password" && p.prompt.name && !answered.has(p.prompt.id)) {
                    answered.add(p.prompt.id);
                    proc.input(pw + "\n", true);
                    return true;
                }
                asking = true;
                if (p.kind === "yesno") {
                    ask({ kind: "yesno", text: questionText(p.text, known) }).then(yes => {
                        asking = false;
                        proc.input(answerLine(yes, known), true);
                    });
                } else {
                    asking = false;
                    askUnknown(p.text);
                }
                return true;
            }

            proc.stream(chunk => {
                const text = chunk.replace(/\r\n/g, "\n").replace(/\r/g, "");
                output += text;
                update({ output, lastOutput: Date.now() });
                const cut = text.lastIndexOf("\n");
                tail = cut >= 0 ? text.slice(cut + 1) : tail + text;
                window.clearTimeout(idle);
                if (!tail || asking)
                    return;
                if (answerPrompt()) {
                    tail = "";
                } else if (looksLikePrompt(tail)) {
                    /* a question of a plug-in's own, once the tool waits */
                    const waiting = tail;
                    idle = window.setTimeout(() => {
                        if (tail === waiting && !asking) {
                            tail = "";
                            askUnknown(waiting);
                        }
                    }, UNKNOWN_PROMPT_IDLE);
                }
            });
            const ended = end => {
                window.clearTimeout(idle);
                const m = /tarn-run: busy (\d+|\?)\s*$/.exec(output);
                if (end.status === BUSY && m)
                    end.busy = m[1] === "?" ? "" : m[1];
                resolve(end);
            };
            proc.then(() => ended({ status: 0 })).catch(ex => {
                if (ex.exit_status !== undefined && ex.exit_status !== null)
                    ended({ status: ex.exit_status });
                else if (ex.exit_signal)
                    ended({ signal: ex.exit_signal });
                else
                    reject(ex);
            });
        });
    }

    function finish(end, now, order) {
        const names = now ? now.modules.filter(m => m.configured === true).map(m => m.module) : [];
        const ok = !end.signal && end.status === 0;
        let failedSeen = false;
        const modulesNow = order.map(module => {
            const m = now ? now.modules.find(x => x.module === module) : null;
            let status;
            if (ok)
                status = "ok";
            else if (end.busy !== undefined || failedSeen)
                status = "skipped";
            else if (m && mode === "install" && m.configured === true)
                status = "ok";
            else if (m && mode === "uninstall" && m.configured === false)
                status = "ok";
            else {
                status = "failed";
                failedSeen = true;
            }
            return { module, status };
        });
        setRun(r => Object.assign({}, r, {
            end,
            busy: end.busy !== undefined ? end.busy : null,
            modules: modulesNow,
            configuredNow: names.length ? names.join(", ") : _("none"),
        }));
        setPassword("");
        setEmptyOnPurpose(false);
        window.setTimeout(() => {
            const s = document.getElementById("run-summary");
            if (s)
                s.focus();
        }, 0);
    }

    return (
        <Page>
            <PageSection variant="light">
                <StateView state={state} error={stateError} loading={loading} onRefresh={refresh} />
            </PageSection>
            <PageSection>
                <ConfigureView mode={mode} onMode={setMode} modules={modules} chosen={chosen} onChoose={onChoose}
                               refusal={refusal} template={template} templateError={templateError}
                               values={values} onValue={onValue} fieldErrors={fieldErrors} formErrors={formErrors}
                               password={password} onPassword={v => { setPassword(v); setPasswordError("") }}
                               passwordError={passwordError}
                               emptyOnPurpose={emptyOnPurpose} onEmptyOnPurpose={setEmptyOnPurpose}
                               busy={busy} onRun={checkAndRun} />
            </PageSection>
            {run && <PageSection><RunView run={run} /></PageSection>}
            {question && <QuestionDialog question={question} onAnswer={onAnswer} />}
        </Page>
    );
}

/* The administrator the password prompt names: the value of the form's
 * administrator row, the first common row that holds a name with context
 * (the form's first row, whatever the mode). */
function adminValue(rows, values) {
    const common = rows.filter(r => r.module === "common");
    const row = common.find(r => r.type === "context") || (common[0] && common[0].type === undefined ? common[0] : null);
    return row ? (values[rowKey(row)] || "").trim() : "";
}

createRoot(document.getElementById("app")).render(<App />);
