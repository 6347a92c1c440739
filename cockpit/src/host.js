/* Commands of the host, run as the superuser through the bridge. Every
 * command is an argument vector; none is built as a shell line. */


/* The page's helper for the run folders and the run lock (runhelper.py),
 * where the package installs it. */
export const helper = ["python3", HELPER];

/* The tool speaks the page's language where it has a catalog for it. */
export function toolEnviron() {
    return [cockpit.language === "de" ? "LC_ALL=de_DE.UTF-8" : "LC_ALL=C.UTF-8"];
}

/* Runs a command; resolves with its output and exit status (0, or the
 * failing status), rejects when it could not run at all. */
export function command(args, input) {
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

export function failureText(result) {
    const _ = cockpit.gettext;
    return result.message ? result.message : cockpit.format(_("exit status $0"), result.status);
}

/* The answer of a tarnctl (or tarnconf) command that prints JSON. */
export async function json(args, what, ok = [0]) {
    const _ = cockpit.gettext;
    const result = await command(args);
    if (!ok.includes(result.status))
        throw new Error(cockpit.format(_("$0 failed: $1"), what, failureText(result)));
    try {
        return { status: result.status, answer: JSON.parse(result.output) };
    } catch (ex) {
        throw new Error(cockpit.format(_("$0 gave no readable answer: $1"), what, ex.message));
    }
}

/* The tool's modes, as the option words of tarnctl and tarncfg. */
export const MODES = {
    install: { tarnctl: "--install", tarncfg: "-install" },
    uninstall: { tarnctl: "--uninstall", tarncfg: "-uninstall" },
    upgrade: { tarnctl: "--upgrade", tarncfg: "-upgrade" },
};

export function modeArgs(mode, modules, tool) {
    const args = [MODES[mode][tool]];
    modules.forEach(m => args.push("-m", m));
    return args;
}

/* The modules of a run in the order the tool visits them: ascending for an
 * install, descending for an uninstall or upgrade. */
export function visitOrder(mode, modules, all) {
    const order = all.filter(m => modules.includes(m));
    return mode === "install" ? order : order.reverse();
}
