/* The parameter form: the rows of `tarnctl template --json`, their widgets
 * and the text that tarncfg reads. */

/* Characters that must not reach the parameter file: the control characters
 * (C0 with TAB, DEL, C1 with NEL) and the Unicode line and paragraph
 * separators. A value must stay on its line, or it could name another row,
 * and nothing in it may be read differently by the tool's reader. */
// eslint-disable-next-line no-control-regex
const FORBIDDEN = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]/;

export function refusedValue(value) {
    return FORBIDDEN.test(value);
}

/* The widget a row gets, from its type. */
export function widget(row) {
    if (row.type === "yesno")
        return "yesno";
    if (row.type === "choice" && Array.isArray(row.choices) && row.choices.length)
        return "choice";
    return "text";
}

/* The value a yes/no row holds, as the tool's own words. */
export function yesNoValue(value) {
    const v = (value || "").trim().toUpperCase();
    return v === "YES" || v === "NO" ? v : "";
}

/* The first value of a row: what the form holds, else its default. */
export function initialValue(row) {
    if (row.value !== null && row.value !== undefined)
        return row.value;
    if (row.default !== null && row.default !== undefined)
        return row.default;
    return "";
}

export function rowKey(row) {
    return row.module + "\n" + row.label;
}

/* A row's example on one line (the placeholder and the helper text). */
export function exampleText(row) {
    return row.example ? row.example.split(/\s+/).filter(Boolean).join(" ") : "";
}

/* The description of a row without the lines that the field shows itself:
 * its name, its example and its required mark (the first and last comment
 * lines of the block, and the example's lines when the row has one apart). */
export function descriptionText(row) {
    let lines = Array.isArray(row.description) ? row.description.slice() : [];
    if (lines.length > 2)
        lines = lines.slice(1, -1);
    if (row.example) {
        const first = exampleText(row).split(" ")[0];
        const at = lines.findIndex(l => l.indexOf(first) >= 0);
        if (at > 0)
            lines = lines.slice(0, at);
    }
    const text = lines.map(l => l.trim()).join(" ");
    const colon = text.indexOf(": ");
    /* the block's first line carries a word and a colon before the text */
    return colon > 0 && colon < 20 && !/\s/.test(text.slice(0, colon)) ? text.slice(colon + 2) : text;
}

/* The form as tarncfg reads a parameter file: one "Label:value" line per row. */
export function formText(rows, values) {
    const _ = cockpit.gettext;
    let text = "# " + _("Parameters entered on the TARN Directory page of the web console") + "\n";
    for (const row of rows)
        text += row.label + ":" + (values[rowKey(row)] || "") + "\n";
    return text;
}
