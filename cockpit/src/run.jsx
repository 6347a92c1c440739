/* A run one can follow: the modules in visit order, the steps that the
 * tool's output shows, the output itself, the summary; and the dialog of a
 * question that the tool asks. */
import React, { useEffect, useRef, useState } from "react";
import {
    Alert, Button, Card, CardBody, CardHeader, CardTitle, Modal, ProgressStep, ProgressStepper,
    Spinner, TextInput, Title, Form, FormGroup,
} from "@patternfly/react-core";

const _ = cockpit.gettext;

/* Seconds since a moment, as "12 s" or "1 min 05 s". */
export function elapsedText(ms) {
    const s = Math.max(0, Math.floor(ms / 1000));
    if (s < 60)
        return cockpit.format(_("$0 s"), s);
    return cockpit.format(_("$0 min $1 s"), Math.floor(s / 60), String(s % 60).padStart(2, "0"));
}

function Elapsed({ since }) {
    const [now, setNow] = useState(Date.now());
    useEffect(() => {
        const timer = window.setInterval(() => setNow(Date.now()), 1000);
        return () => window.clearInterval(timer);
    }, []);
    return <span className="tarn-elapsed" data-elapsed="yes">{elapsedText(now - since)}</span>;
}

/* The output's lines as steps: every finished line is a step done, the
 * unfinished one (the tool works or waits) is the running step. */
export function stepsOf(output) {
    const lines = output.split("\n");
    const last = lines.pop();
    const steps = lines.map(l => l.trim()).filter(Boolean).map(text => ({ text, done: true }));
    steps.push({ text: last.trim(), done: false });
    return steps;
}

const MODULE_STATUS = () => ({
    waiting: _("waiting"),
    running: _("running"),
    ok: _("ok"),
    failed: _("failed"),
    skipped: _("not run"),
});

const VARIANT = { waiting: "pending", running: "info", ok: "success", failed: "danger", skipped: "pending" };

export function RunView({ run }) {
    const out = useRef(null);
    useEffect(() => {
        /* the log panel follows the output */
        if (out.current)
            out.current.scrollTop = out.current.scrollHeight;
    }, [run.output]);
    const words = MODULE_STATUS();
    const steps = stepsOf(run.output);
    const running = run.end === null;
    return (
        <section aria-labelledby="run-title" id="run-section">
            <Title headingLevel="h1" size="xl" id="run-title">{_("Run")}</Title>
            <p id="run-command" className="pf-v5-u-font-family-monospace">{run.command}</p>
            {run.busy !== null && (
                <Alert variant="warning" isInline id="run-busy"
                       title={run.busy
                           ? cockpit.format(_("Another configuration run is in progress on this host (process $0). Wait until it has ended and run again."), run.busy)
                           : _("Another configuration run is in progress on this host. Wait until it has ended and run again.")} />
            )}
            <Card isCompact id="run-progress">
                <CardHeader><CardTitle component="h2">{_("Progress")}</CardTitle></CardHeader>
                <CardBody>
                    <ProgressStepper isVertical aria-label={_("Modules of the run")} id="run-modules">
                        {run.modules.map(m => (
                            <ProgressStep key={m.module} id={"run-module-" + m.module} titleId={"run-module-" + m.module + "-title"}
                                          data-module={m.module} data-status={m.status}
                                          variant={VARIANT[m.status]} isCurrent={m.status === "running"}
                                          icon={m.status === "running" ? <Spinner size="md" aria-label={_("running")} /> : undefined}
                                          description={words[m.status]}>
                                {m.module}
                            </ProgressStep>
                        ))}
                    </ProgressStepper>
                    <ol id="run-steps" aria-label={_("Steps of the run")} className="tarn-steps">
                        <li data-step="check" data-done="yes">{_("The values were checked.")}</li>
                        {steps.map((s, i) => (s.done || s.text || running) && (
                            <li key={i} data-done={s.done || !running ? "yes" : "no"}>
                                {!s.done && running && <Spinner size="sm" aria-label={_("running")} />}{" "}
                                {s.text || (running ? _("tarncfg is working…") : "")}
                                {!s.done && running && <>{" "}<Elapsed since={run.lastOutput} /></>}
                            </li>
                        ))}
                    </ol>
                    {running && (
                        <p id="run-running">
                            <Spinner size="sm" aria-hidden="true" />{" "}{_("Running…")}{" "}<Elapsed since={run.started} />
                        </p>
                    )}
                </CardBody>
            </Card>
            <Card isCompact>
                <CardHeader><CardTitle component="h2" id="run-output-title">{_("Output of tarncfg")}</CardTitle></CardHeader>
                <CardBody>
                    <pre className="tarn-log pf-v5-u-font-family-monospace" id="run-output" ref={out}
                         aria-labelledby="run-output-title" aria-live="polite" tabIndex="0">{run.output}</pre>
                </CardBody>
            </Card>
            <div id="run-summary" role="status" tabIndex="-1">
                {run.end !== null && <Summary run={run} words={words} />}
            </div>
        </section>
    );
}

function Summary({ run, words }) {
    const end = run.end;
    const status = end.signal
        ? cockpit.format(_("tarncfg was ended by signal $0."), end.signal)
        : cockpit.format(_("tarncfg ended with exit status $0."), end.status);
    const ok = !end.signal && end.status === 0;
    return (
        <Alert variant={ok ? "success" : "danger"} isInline id="run-summary-alert"
               title={(ok ? _("The operation succeeded.") : _("The operation failed.")) + " " + status}>
            <ul id="run-summary-modules">
                {run.modules.map(m => (
                    <li key={m.module} data-module={m.module} data-status={m.status}>
                        {cockpit.format(_("$0: $1"), m.module, words[m.status])}
                    </li>
                ))}
            </ul>
            <p>{cockpit.format(_("Configured now: $0."), run.configuredNow)}</p>
        </Alert>
    );
}

/* The dialog of one question. kind "yesno": Yes and No, the focus on No,
 * Escape answers No. Otherwise a masked answer line, Send or Stop. */
export function QuestionDialog({ question, onAnswer }) {
    const [typed, setTyped] = useState("");
    const yesNo = question.kind === "yesno";
    const answer = value => { setTyped(""); onAnswer(value) };
    const actions = yesNo
        ? [
            <Button key="yes" id="question-yes" variant="primary" onClick={() => answer(true)}>{_("Yes")}</Button>,
            <Button key="no" id="question-no" variant="secondary" onClick={() => answer(false)}>{_("No")}</Button>,
        ]
        : [
            <Button key="send" id="question-send" variant="primary" type="submit" form="question-form">{_("Send")}</Button>,
            <Button key="stop" id="question-cancel" variant="link" onClick={() => answer(null)}>{_("Stop the run")}</Button>,
        ];
    return (
        <Modal id="question-dialog" variant="small" isOpen title={_("tarncfg asks")}
               aria-describedby="question-text" showClose={false}
               elementToFocus={yesNo ? "#question-no" : "#question-password"}
               onEscapePress={() => answer(yesNo ? false : null)}
               actions={actions}>
            <p id="question-text">{question.text}</p>
            {!yesNo && (
                <Form id="question-form" onSubmit={ev => { ev.preventDefault(); answer(typed) }}>
                    <FormGroup label={_("Answer")} fieldId="question-password">
                        <TextInput id="question-password" type="password" autoComplete="off" value={typed}
                                   onChange={(_ev, v) => setTyped(v)} />
                    </FormGroup>
                </Form>
            )}
        </Modal>
    );
}
