/* The parameter form: the operation, the modules, a widget per row of the
 * typed form, the administrator's password. */
import React from "react";
import {
    ActionGroup, Alert, Button, Checkbox, Form, FormFieldGroup, FormFieldGroupHeader, FormGroup,
    FormHelperText, FormSelect, FormSelectOption, HelperText, HelperTextItem, Popover, Radio,
    TextInput, Title,
} from "@patternfly/react-core";
import HelpIcon from "@patternfly/react-icons/dist/esm/icons/help-icon";
import { descriptionText, exampleText, rowKey, widget } from "./form.js";

const _ = cockpit.gettext;

export const MODE_NAMES = () => ({ install: _("Install"), uninstall: _("Uninstall"), upgrade: _("Upgrade") });

function groupTitle(module) {
    return module === "common" ? _("Common parameters") : cockpit.format(_("Parameters of module $0"), module);
}

function Errors({ id, errors }) {
    if (!errors || !errors.length)
        return null;
    return (
        <FormHelperText>
            <HelperText id={id} aria-live="polite">
                {errors.map((e, i) => <HelperTextItem key={i} variant="error">{e}</HelperTextItem>)}
            </HelperText>
        </FormHelperText>
    );
}

function Help({ id, row, description }) {
    if (!description)
        return null;
    /* the parameter labels are the file's own words, never translated */
    return (
        <Popover headerContent={row.label} bodyContent={<div id={id + "-description"}>{description}</div>}>
            <button type="button" aria-label={cockpit.format(_("About $0"), row.label)}
                    id={id + "-about"} onClick={e => e.preventDefault()}
                    className="pf-v5-c-form__group-label-help">
                <HelpIcon />
            </button>
        </Popover>
    );
}

function Row({ row, index, value, errors, disabled, onChange }) {
    const id = "param-" + index;
    const kind = widget(row);
    const invalid = errors && errors.length > 0;
    const description = descriptionText(row);
    const errorId = id + "-error";
    const helpId = id + "-help";
    const describedBy = [row.example ? helpId : null, invalid ? errorId : null].filter(Boolean).join(" ") || undefined;
    let control;
    if (kind === "yesno") {
        const v = (value || "").trim().toUpperCase();
        control = (
            <div role="radiogroup" aria-labelledby={id + "-label"} data-label={row.label} data-module={row.module}
                 data-widget="yesno" aria-invalid={invalid ? "true" : undefined} aria-describedby={describedBy}>
                <Radio id={id + "-yes"} name={id} label={_("Yes")} isChecked={v === "YES"} isDisabled={disabled}
                       onChange={() => onChange("YES")} />
                <Radio id={id + "-no"} name={id} label={_("No")} isChecked={v === "NO"} isDisabled={disabled}
                       onChange={() => onChange("NO")} />
            </div>
        );
    } else if (kind === "choice") {
        const known = row.choices.some(c => c.value === value);
        control = (
            <FormSelect id={id} value={known ? value : ""} isDisabled={disabled}
                        validated={invalid ? "error" : "default"}
                        aria-describedby={describedBy}
                        data-label={row.label} data-module={row.module} data-widget="choice"
                        onChange={(_ev, v) => onChange(v)}>
                <FormSelectOption value="" label={_("Choose…")} isPlaceholder />
                {row.choices.map(c => (
                    <FormSelectOption key={c.value} value={c.value} label={c.value + " — " + c.text} />
                ))}
            </FormSelect>
        );
    } else {
        control = (
            <TextInput id={id} type="text" value={value} isDisabled={disabled}
                       isRequired={!!row.required}
                       validated={invalid ? "error" : "default"}
                       placeholder={row.example ? exampleText(row).split(" ")[0] : undefined}
                       aria-describedby={describedBy}
                       data-label={row.label} data-module={row.module} data-widget="text"
                       onChange={(_ev, v) => onChange(v)} />
        );
    }
    const label = kind === "yesno"
        ? <span id={id + "-label"}>{row.label}</span>
        : row.label;
    return (
        <FormGroup label={label} fieldId={kind === "yesno" ? undefined : id} role={kind === "yesno" ? "group" : undefined}
                   isRequired={!!row.required} data-row={row.label}
                   labelIcon={<Help id={id} row={row} description={description} />}>
            {control}
            {row.example && (
                <FormHelperText>
                    <HelperText id={helpId}>
                        <HelperTextItem>{cockpit.format(_("Example: $0"), exampleText(row))}</HelperTextItem>
                    </HelperText>
                </FormHelperText>
            )}
            <Errors id={errorId} errors={errors} />
        </FormGroup>
    );
}

export function ConfigureView(props) {
    const {
        mode, onMode, modules, chosen, onChoose, refusal, template, values, onValue, fieldErrors,
        formErrors, password, onPassword, passwordError, emptyOnPurpose, onEmptyOnPurpose, busy, onRun,
        templateError,
    } = props;
    const names = MODE_NAMES();
    const groups = [];
    if (template) {
        for (const [index, row] of template.rows.entries()) {
            if (!groups.length || groups[groups.length - 1].module !== row.module)
                groups.push({ module: row.module, rows: [] });
            groups[groups.length - 1].rows.push({ row, index });
        }
    }
    return (
        <section aria-labelledby="configure-title" id="configure-section">
            <Title headingLevel="h1" size="xl" id="configure-title">{_("Configure")}</Title>
            <Form id="configure-form" noValidate onSubmit={ev => { ev.preventDefault(); onRun() }}>
                <FormGroup role="radiogroup" isInline fieldId="mode-group" label={_("Operation")} id="mode-group">
                    {Object.keys(names).map(m => (
                        <Radio key={m} id={"mode-" + m} name="mode" value={m} label={names[m]}
                               isChecked={mode === m} isDisabled={busy} onChange={() => onMode(m)} />
                    ))}
                </FormGroup>
                <FormGroup role="group" fieldId="module-group" label={_("Modules")} id="module-group">
                    {modules.map(m => {
                        const why = refusal(m, mode);
                        return (
                            <Checkbox key={m.module} id={"module-" + m.module} label={m.module}
                                      isChecked={!why && chosen.includes(m.module)}
                                      isDisabled={busy || !!why}
                                      data-refused={why ? "yes" : "no"}
                                      description={why ? <span id={"module-" + m.module + "-why"}>{why}</span> : undefined}
                                      onChange={(_ev, on) => onChoose(m.module, on)} />
                        );
                    })}
                </FormGroup>
                <div id="param-fields" data-modules={template ? template.modules.join(" ") : ""}>
                    {!chosen.length && <p>{_("Choose the modules to see their parameters.")}</p>}
                    {templateError && <Alert variant="danger" isInline title={templateError} />}
                    {groups.map(g => (
                        <FormFieldGroup key={g.module} data-module={g.module}
                                        header={<FormFieldGroupHeader titleText={{
                                            text: groupTitle(g.module), id: "group-" + g.module,
                                        }} />}>
                            {g.rows.map(({ row, index }) => (
                                <Row key={rowKey(row)} row={row} index={index} value={values[rowKey(row)] || ""}
                                     errors={fieldErrors[rowKey(row)]} disabled={busy}
                                     onChange={v => onValue(rowKey(row), v)} />
                            ))}
                        </FormFieldGroup>
                    ))}
                </div>
                <FormGroup label={_("Password of the administrator")} fieldId="admin-password" isRequired>
                    <TextInput id="admin-password" type="password" autoComplete="off" value={password}
                               isDisabled={busy} validated={passwordError ? "error" : "default"}
                               aria-describedby={"admin-password-help" + (passwordError ? " admin-password-error" : "")}
                               onChange={(_ev, v) => onPassword(v)} />
                    <FormHelperText>
                        <HelperText id="admin-password-help">
                            <HelperTextItem>
                                {_("Handed to tarncfg when it asks for the administrator's password; it is never put on a command line.")}
                            </HelperTextItem>
                        </HelperText>
                    </FormHelperText>
                    <Errors id="admin-password-error" errors={passwordError ? [passwordError] : null} />
                    <Checkbox id="empty-password" label={_("The password is empty on purpose")}
                              isChecked={emptyOnPurpose} isDisabled={busy}
                              onChange={(_ev, on) => onEmptyOnPurpose(on)} />
                </FormGroup>
                {formErrors.length > 0 && (
                    <Alert variant="danger" isInline id="form-error" title={formErrors[0]}>
                        {formErrors.slice(1).map((e, i) => <p key={i}>{e}</p>)}
                    </Alert>
                )}
                <ActionGroup>
                    <Button variant="primary" type="submit" id="run-button" isDisabled={busy}>
                        {_("Check and run")}
                    </Button>
                </ActionGroup>
            </Form>
        </section>
    );
}
