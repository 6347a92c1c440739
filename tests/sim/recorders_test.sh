#!/usr/bin/env bash
# The recording editor and the wait recorder: what they trace, the scenario's
# editor script, and that waits are faked exactly where they should be.
# shellcheck source=tests/sim/simlib.sh
. "$(dirname "$0")/simlib.sh"

# ---- editor ----
in_sandbox -- <<'SCRIPT'
ed=/usr/lib/tarnsim/editor
echo original >/tmp/file.inp
TERM=xterm $ed /tmp/file.inp; echo "plain: $? $(cat /tmp/file.inp)"
cat >/etc/tarnsim/editor.sh <<'EOS'
sed -i 's/original/edited/' "$1"
exit 3
EOS
TERM=ansi $ed /tmp/file.inp; echo "scripted: $? $(cat /tmp/file.inp)"
env -u TERM $ed /tmp/file.inp >/dev/null; echo "no TERM: $?"
echo "---trace"
cat /var/log/tarnsim/trace
SCRIPT
expect_eq "editor script status" 0 "$rc"
expect_line "editor leaves the file" "$out" "plain: 0 original"
expect_line "editor runs the scenario" "$out" "scripted: 3 edited"
expect_line "editor without TERM" "$out" "no TERM: 3"
trace=${out#*---trace$'\n'}
expect_eq "editor trace" "editor-env TERM=xterm
editor /tmp/file.inp 0
editor-env TERM=ansi
editor /tmp/file.inp 3
editor-env TERM unset
editor /tmp/file.inp 3" "$trace"

# ---- waits ----
# Each case: how the probe is run, then the line it must trace, "-" for a
# real wait that traces nothing. Times are in microseconds.
probe=$build/sim/runtime/waitprobe
in_sandbox -- <<SCRIPT
probe=$probe
run() { # EXPECT COMMAND...
    local expect=\$1 start end
    shift
    : >/var/log/tarnsim/trace
    start=\${EPOCHREALTIME/./}
    "\$@" || echo "failed: \$*"
    end=\${EPOCHREALTIME/./}
    echo "\$* => \$(( (end - start) / 1000 ))ms [\$(cat /var/log/tarnsim/trace)] want [\$expect]"
}
export TARNSIM_FAKE_WAITS=1
run "wait 600" sleep 600
run "wait 600" \$probe sleep 600
run "wait 600.5" \$probe usleep 600.5
run "wait 600.5" \$probe nanosleep 600.5
run "wait 0.000001" \$probe nanosleep 0.000001
run "wait 600.25" \$probe clock_nanosleep 600.25
run "wait 600.*" \$probe clock_nanosleep_abs 600.5
export TARNSIM_FAKE_WAITS=0
run - sleep 0.2
run - \$probe nanosleep 0.2
unset TARNSIM_FAKE_WAITS
run - \$probe clock_nanosleep 0.2
run - \$probe usleep 0.2
cp \$probe /usr/sbin/tarncfg
run "wait 600" /usr/sbin/tarncfg sleep 600
run "wait 600" /usr/sbin/tarncfg nanosleep 600
: >/var/log/tarnsim/trace
for i in \$(seq 40); do TARNSIM_FAKE_WAITS=1 \$probe nanosleep 0.5 & done; wait
echo "concurrent: \$(grep -cx 'wait 0.5' /var/log/tarnsim/trace) of \$(wc -l </var/log/tarnsim/trace)"
SCRIPT
expect_eq "waits script status" 0 "$rc"
while read -r line; do
    case $line in
    concurrent:*) expect_eq "concurrent waits traced whole" "concurrent: 40 of 40" "$line"; continue ;;
    *"=>"*) ;;
    *) fail "waits: $line"; continue ;;
    esac
    ms=${line#*=> } ms=${ms%%ms*}
    got=${line#*ms \[} got=${got%%\] want*}
    want=${line##*want \[} want=${want%\]}
    if [ "$want" = - ]; then
        [ -z "$got" ] || fail "real wait traced: $line"
        [ "$ms" -ge 190 ] || fail "real wait did not wait: $line"
    else
        # shellcheck disable=SC2254 # $want is a pattern
        case $got in $want) ;; *) fail "faked wait traced wrongly: $line" ;; esac
        # the faked waits ask for ten minutes (all but the tiny one): one
        # that returns within a tenth of that has not slept, however loaded
        # the machine is
        [ "$ms" -lt 60000 ] || fail "faked wait took real time: $line"
    fi
done <<<"$out"
[ "$(printf '%s\n' "$out" | grep -c '=>')" -eq 13 ] || fail "not every wait case ran: $out"

# ---- process scan ----
# Two other processes hold the password, one in its command line and one in
# its environment: both are found; the tool's own -k value is not, since the
# tool wipes it from its listing. Without the scenario's flag nothing is
# scanned.
in_sandbox -- <<SCRIPT
form=$src/doc/sample-install.inp
tarncfg -install -m pellam -f "\$form" -k scan-me-42 >/dev/null 2>&1
touch /etc/tarnsim/scan-processes
bash -c 'sleep 600; :' scan-me-42 &
SECRET=scan-me-42 sleep 600 &
tarncfg -install -m pellam -f "\$form" -k scan-me-42 >/dev/null 2>&1
kill %1 %2
grep '^scan-processes' /var/log/tarnsim/trace
SCRIPT
# shellcheck disable=SC2086 # the fields of the trace line, one word each
set -- $out
expect_eq "one scan, by the account entry" "scan-processes pellam_sso_install" "${1-} ${2-}"
{ [ "${3:-0}" -ge 4 ] && [ "${4-}" = 2 ] && [ $# -eq 4 ]; } || fail "process scan: $out"

# --real-waits leaves the recorder out, so even a marked process sleeps.
# shellcheck disable=SC2016 # the sandbox's bash expands the script
out=$("$host" --build "$build" --real-waits -- bash -c \
    'start=${EPOCHREALTIME/./}; TARNSIM_FAKE_WAITS=1 sleep 0.3; echo $(( (${EPOCHREALTIME/./} - start) / 1000 )) $(wc -c </var/log/tarnsim/trace)' 2>&1)
read -r took size <<<"$out"
{ [ "${took:-0}" -ge 290 ] && [ "${size:-1}" = 0 ]; } || fail "--real-waits still faked: $out"

finish
