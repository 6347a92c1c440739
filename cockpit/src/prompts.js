/* The tool's questions on its terminal, recognised only from what
 * `tarnctl prompts --json` says the tool prints in the page's language. */

/* The prompt's text with the administrator's name in the place of %s. */
function filled(prompt, name) {
    return prompt.name ? prompt.text.replace("%s", name) : prompt.text;
}

/* What the unfinished last line of the output asks, or null when it asks
 * nothing that the tool's list names: {prompt, kind, text}. A password
 * prompt counts only when it names the form's administrator exactly. */
export function recognise(tail, prompts, adminName) {
    if (!prompts)
        return null;
    for (const p of prompts.prompts) {
        if (p.name && p.kind === "password" && !adminName)
            continue;
        const text = filled(p, adminName);
        if (text && tail.endsWith(text))
            return { prompt: p, kind: p.kind, text: tail.trimEnd() };
    }
    return null;
}

/* The text of a yes/no question without its answer hint: the part before
 * the yesno_format's "%s" suffix, when it ends that way. */
export function questionText(text, prompts) {
    const format = prompts && prompts.yesno_format;
    if (format && format.startsWith("%s")) {
        const suffix = format.slice(2).trimEnd();
        const trimmed = text.trimEnd();
        if (suffix && trimmed.endsWith(suffix))
            return trimmed.slice(0, trimmed.length - suffix.length).trimEnd();
    }
    return text.trimEnd();
}

/* The line to type for yes or no: the first answer the tool accepts. */
export function answerLine(yes, prompts) {
    const words = prompts && prompts.answers ? prompts.answers[yes ? "yes" : "no"] : null;
    return (words && words.length ? words[0] : (yes ? "y" : "n")) + "\n";
}

/* An unfinished line that the list does not name may still be a question
 * of a plug-in: one that ends like a prompt and is short enough. */
const MAX_PROMPT = 1100;
export function looksLikePrompt(tail) {
    const t = tail.trimEnd();
    return t.length > 0 && t.length <= MAX_PROMPT && /[:?]$/.test(t);
}
