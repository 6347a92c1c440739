#!/usr/bin/env bash
# The stand-in services, package manager and cache program: what the tool's
# commands and its process-listing check see, the scenario's fail flags and
# package list, and the trace they leave.
# shellcheck source=tests/sim/simlib.sh
. "$(dirname "$0")/simlib.sh"

# The checks run from a script on stdin: a command line holding a service's
# name would itself match the listing check.
in_sandbox -- <<'SCRIPT'
running() { ps auxw | grep "$1" | grep -q -v grep && echo yes || echo no; }
count() { ps -eo args= | grep -cx "$1"; }
svc=/etc/rc.d/init.d
echo "before: $(running slpuasa) $(running tarn_pellamcd) $(running nscd)"

sh -c "$svc/slpuasa start >/dev/null 2>&1"; echo "start: $?"
echo "after start: $(running slpuasa) count=$(count slpuasa)"
echo "pid file: $(ps -o args= -p "$(cat /var/run/tarnsim/slpuasa.pid)")"
$svc/slpuasa start; echo "start again: $? count=$(count slpuasa)"
$svc/slpuasa status >/dev/null; echo "status running: $?"
sh -c "$svc/slpuasa stop >/dev/null 2>&1 "; echo "stop: $?"
echo "after stop: $(running slpuasa) zombies=$(ps -eo stat= | grep -c Z)"
$svc/slpuasa status >/dev/null; echo "status stopped: $?"
$svc/slpuasa stop; echo "stop again: $?"

touch /etc/tarnsim/fail/tarn_pellamcd-start
$svc/tarn_pellamcd start 2>/dev/null; echo "failing start: $? $(running tarn_pellamcd)"
rm /etc/tarnsim/fail/tarn_pellamcd-start
$svc/tarn_pellamcd start; echo "start: $? $(running tarn_pellamcd)"
touch /etc/tarnsim/fail/tarn_pellamcd-stop
$svc/tarn_pellamcd stop 2>/dev/null; echo "failing stop: $? $(running tarn_pellamcd)"

# A start must detach: the daemon keeps none of the starter's files open,
# or a caller reading the tool's output to its end would wait for it.
$svc/nscd start 5>/tmp/fd5 >/tmp/out 2>&1; echo "detached: $? $(running nscd)"
pid=$(cat /var/run/tarnsim/nscd.pid)
echo "daemon files: $(ls /proc/$pid/fd | tr '\n' ' ')$(readlink /proc/$pid/fd/[012] | sort -u)"

# A stale pid file naming another process neither counts nor gets killed.
sleep 30 & other=$!
echo "$other" >/var/run/tarnsim/slpuasa.pid
$svc/slpuasa status >/dev/null; echo "stale status: $?"
$svc/slpuasa stop; kill -0 "$other" && echo "stale stop spared the other process"
$svc/slpuasa start; echo "stale start: $? $(running slpuasa)"
kill "$other"

$svc/slpuasa restart 2>/dev/null; echo "bad usage: $?"
echo "---trace"
cat /var/log/tarnsim/trace
SCRIPT
expect_eq "services script status" 0 "$rc"
for line in "before: no no no" "start: 0" "after start: yes count=1" "pid file: slpuasa" \
    "start again: 0 count=1" "status running: 0" "stop: 0" "after stop: no zombies=0" \
    "status stopped: 3" "stop again: 0" "failing start: 1 no" "start: 0 yes" "failing stop: 1 yes" \
    "detached: 0 yes" "daemon files: 0 1 2 /dev/null" "stale status: 3" "stale stop spared the other process" \
    "stale start: 0 yes" "bad usage: 2"; do
    expect_line "services" "$out" "$line"
done
trace=${out#*---trace$'\n'}
expect_eq "services trace" "service slpuasa start 0
service slpuasa start 0
service slpuasa stop 0
service slpuasa stop 0
service tarn_pellamcd start 1
service tarn_pellamcd start 0
service tarn_pellamcd stop 1
service nscd start 0
service slpuasa stop 0
service slpuasa start 0" "$trace"

# ---- package manager and cache program ----
in_sandbox -- <<'SCRIPT'
for pkg in TARNserv TARNpellam TARNxml TARN TARNservX Other; do
    echo "$pkg: $(rpm -q $pkg) $?"
done
printf 'TARNserv\nOther\n' >/etc/tarnsim/packages
for pkg in TARNpellam Other; do
    echo "scenario $pkg: $(rpm -q $pkg) $?"
done
sh -c 'rpm -q  TARNserv > /dev/null 2>&1 '; echo "as the tool runs it: $?"
rm /etc/tarnsim/packages
echo "no list: $(rpm -q TARNserv) $?"
rpm -e TARNserv 2>/dev/null; echo "other usage: $?"
[ -r /usr/sbin/nscd ] && [ -x /usr/sbin/nscd ] && echo "nscd program present"
/usr/sbin/nscd -i passwd; echo "nscd call: $?"
echo "---trace"
cat /var/log/tarnsim/trace
SCRIPT
expect_eq "rpm script status" 0 "$rc"
for line in "TARNserv: TARNserv 0" "TARNpellam: TARNpellam 0" "TARNxml: TARNxml 0" \
    "TARN: package TARN is not installed 1" "TARNservX: package TARNservX is not installed 1" \
    "Other: package Other is not installed 1" \
    "scenario TARNpellam: package TARNpellam is not installed 1" "scenario Other: Other 0" \
    "as the tool runs it: 0" "no list: package TARNserv is not installed 1" "other usage: 1" \
    "nscd program present" "nscd call: 0"; do
    expect_line "rpm" "$out" "$line"
done
trace=${out#*---trace$'\n'}
expect_eq "rpm trace" "rpm -q TARNserv
rpm -q TARNpellam
rpm -q TARNxml
rpm -q TARN
rpm -q TARNservX
rpm -q Other
rpm -q TARNpellam
rpm -q Other
rpm -q TARNserv
rpm -q TARNserv
nscd -i passwd" "$trace"

finish
