#!/usr/bin/env bash
# The shell of "sim/host -- bash" as a person meets it on a terminal: its
# prompt carries the "(simhost) " marker, whatever the start-up files do to
# PS1, and EDITOR comes through from the caller's environment.
# shellcheck source=tests/sim/simlib.sh
. "$(dirname "$0")/simlib.sh"

command -v script >/dev/null || { fail "script(1) not found (bsdutils)"; finish; }

# on_terminal INPUT COMMAND...: runs the runner on a pseudo-terminal with
# INPUT typed; everything shown goes to $out, the status to $rc.
on_terminal() {
    local input=$1 cmd
    shift
    printf -v cmd '%q ' "$host" --build "$build" -- "$@"
    out=$(printf '%s' "$input" | script -qec "$cmd" /dev/null 2>&1)
    rc=$?
}

# Each shell shows the marker before every command read, and runs them.
# dash cannot hand the terminal back to a process group outside the PID
# namespace when it exits, so its exit status is not looked at.
while IFS='|' read -r shell want; do
    # shellcheck disable=SC2086
    on_terminal $'echo "sum=$((6 * 7))"\nexit 7\n' $shell
    [ "$want" = - ] || expect_eq "[$shell] status" "$want" "$rc"
    case $out in
    *"sum=42"*) ;;
    *) fail "[$shell] did not run the typed command: $out" ;;
    esac
    prompts=$(printf '%s' "$out" | grep -o '(simhost) ' | wc -l)
    [ "$prompts" -ge 2 ] || fail "[$shell] shows the marker $prompts times: $out"
done <<'SHELLS'
bash|7
bash --norc|7
bash -l|7
sh|-
SHELLS

# The marker is in the environment for any shell started in the sandbox.
out=$("$host" --build "$build" -- env 2>&1)
expect_line "PS1 in the environment" "$out" "PS1=(simhost) # "

# EDITOR: set, empty and unset, as the caller has it.
while IFS='|' read -r how want; do
    # shellcheck disable=SC2016 # the sandbox's shell expands EDITOR
    case $how in
    set) out=$(EDITOR='/usr/bin/ed -p x' "$host" --build "$build" -- sh -c 'echo "${EDITOR-unset}"' 2>&1) ;;
    empty) out=$(EDITOR='' "$host" --build "$build" -- sh -c 'echo "[${EDITOR-unset}]"' 2>&1) ;;
    unset) out=$(env -u EDITOR "$host" --build "$build" -- sh -c 'echo "${EDITOR-unset}"' 2>&1) ;;
    esac
    expect_eq "EDITOR $how" "$want" "$out"
done <<'TABLE'
set|/usr/bin/ed -p x
empty|[]
unset|unset
TABLE

finish
