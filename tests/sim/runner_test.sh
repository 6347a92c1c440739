#!/usr/bin/env bash
# The runner: isolation from the real host, the PID namespace and its init,
# the exit status, the environment, the installed build, and its refusals.
# shellcheck source=tests/sim/simlib.sh
. "$(dirname "$0")/simlib.sh"

mark=simtest-$$-$RANDOM
# The host's mounts but for network namespaces, which the fleets that other
# tests start at the same time bind under /run/netns and remove again.
host_mounts() { grep -v ' /run/netns' /proc/self/mountinfo; }
mounts_before=$(host_mounts)

# ---- writes stay in the sandbox; --state keeps them ----
printf 'original\n' >"/var/tmp/$mark.keep"
state=$scratch/state
in_sandbox --state "$state" -- <<SCRIPT
for d in /etc /usr /var /run /root /tmp /var/run /dev; do echo inside >"\$d/$mark" || exit 1; done
mkdir -p /etc/opt/tarn && echo k=v >/etc/opt/tarn/tarn.conf
echo changed >"/var/tmp/$mark.keep"
cat "/var/tmp/$mark.keep"
echo deleted >/dev/null; rm -f "/var/tmp/$mark.keep.gone"
SCRIPT
expect_eq "writes inside the sandbox" "0 changed" "$rc $out"
for d in /etc /usr /var /run /root /tmp /dev; do
    [ ! -e "$d/$mark" ] || { fail "$d/$mark reached the real host"; rm -f "$d/$mark"; }
done
[ ! -e /etc/opt/tarn/tarn.conf ] || [ "$(cat /etc/opt/tarn/tarn.conf)" != k=v ] ||
    fail "the store file reached the real host"
expect_eq "host file under an overlay" original "$(cat "/var/tmp/$mark.keep")"
rm -f "/var/tmp/$mark.keep"
for d in etc usr var run root; do
    expect_eq "state holds /$d/$mark" inside "$(cat "$state/$d/$mark" 2>&1)"
done
expect_eq "state holds the store" k=v "$(cat "$state/etc/opt/tarn/tarn.conf" 2>&1)"
[ ! -e "$state/tmp/$mark" ] || fail "/tmp is not a private tmpfs"

# A second run on the same state starts where the first ended.
in_sandbox --state "$state" -- <<SCRIPT
cat /etc/$mark /etc/opt/tarn/tarn.conf
SCRIPT
# shellcheck disable=SC2086,SC2116 # the words of the output, one blank apart
expect_eq "state carried on" "0 inside k=v" "$rc $(echo $out)"

# Without --state the temporary state folder is gone afterwards.
in_sandbox -- <<'SCRIPT'
sed -n 's/.*upperdir=\([^,]*\)\/etc,.*/\1/p' /proc/self/mountinfo
SCRIPT
case $out in
/tmp/tarnsim.*) [ ! -e "$out" ] || fail "temporary state folder $out left behind" ;;
*) fail "no overlay of /etc seen inside: [$out]" ;;
esac

# ---- process 1, the process listing, orphans ----
in_sandbox -- <<'SCRIPT'
echo "comm1=$(cat /proc/1/comm)"
echo "args1=$(tr '\0' ' ' </proc/1/cmdline | sed 's/ *$//')"
echo "procs=$(ps -e --no-headers | wc -l)"
# an orphan: its parent ends at once, and it ends while we look
orphan=$(sh -c 'sleep 0.1 >/dev/null 2>&1 & echo $!')
# gone from /proc once reaped; a zombie nobody reaps would stay there
for i in $(seq 1000); do [ -e /proc/$orphan ] || break; sleep 0.01; done
echo "orphan=$([ -e /proc/$orphan ] && echo left || echo reaped)"
echo "zombies=$(ps -eo stat= | grep -c Z)"
SCRIPT
expect_eq "run status" 0 "$rc"
expect_line "process 1" "$out" comm1=siminit
expect_line "process 1 hides its arguments" "$out" args1=/usr/lib/tarnsim/siminit
procs=$(printf '%s\n' "$out" | sed -n 's/^procs=//p')
{ [ -n "$procs" ] && [ "$procs" -le 6 ]; } || fail "the listing shows the host's processes ($procs)"
expect_line "the orphan is reaped" "$out" orphan=reaped
expect_line "no zombie stays" "$out" zombies=0

# ---- exit status ----
while read -r line; do
    script=${line% *} want=${line##* }
    out=$("$host" --build "$build" -- bash -c "$script" 2>&1)
    expect_eq "status of [$script]" "$want" "$?"
done <<'TABLE'
exit 0 0
exit 3 3
exit 124 124
kill -TERM $$ 143
kill -KILL $$ 137
simtest-no-such-command 127
TABLE

# The sandbox ends with its command: a leftover process does not hold it up
# but dies with it, before it could leave its mark in the scratch folder (a
# runner that waited for it would find the mark there).
"$host" --build "$build" -- bash -c "(sleep 30; touch $scratch/leftover-lived) >/dev/null 2>&1 & exit 5"
expect_eq "status with a leftover process" 5 "$?"
[ ! -e "$scratch/leftover-lived" ] || fail "a leftover process kept the sandbox alive"

# A termination request to the runner ends the sandbox and its temporary
# state folder at once.
"$host" --build "$build" -- bash -c "sed -n 's/.*upperdir=\\([^,]*\\)\\/etc,.*/\\1/p' /proc/self/mountinfo >$scratch/statepath; exec sleep 30" &
runner=$!
# the request is sent once COMMAND runs (however long a loaded machine takes
# to set the sandbox up); before, there is no one to pass it to
while [ ! -s "$scratch/statepath" ] && kill -0 "$runner" 2>/dev/null; do sleep 0.1; done
kill -TERM "$runner"
wait "$runner"
# 143 only when the request reached COMMAND: the sleep left to itself ends
# with 0 after its 30 seconds
expect_eq "status after SIGTERM to the runner" 143 "$?"
statepath=$(cat "$scratch/statepath")
case $statepath in
/tmp/tarnsim.*) [ ! -e "$statepath" ] || fail "state folder $statepath left after SIGTERM" ;;
*) fail "state folder of the terminated run unknown: [$statepath]" ;;
esac

# A state folder left by a run that was killed outright goes with the next
# run; one whose runner still lives stays.
bash -c 'exit 0' & dead=$!
wait "$dead"
stale=/tmp/tarnsim.simtest$$
live=/tmp/tarnsim.simtestlive$$
mkdir -p "$stale/etc" "$live"
echo "$dead" >"$stale/.owner"
echo "$$" >"$live/.owner"
"$host" --build "$build" -- true
[ ! -e "$stale" ] || fail "stale state folder $stale not removed"
[ -e "$live" ] || fail "state folder of a live runner removed"
rm -rf "$stale" "$live"

# ---- environment ----
out=$(env -i PATH="$PATH" TERM=vt100 FOO=bar LANG=de_DE.UTF-8 GTEST_COLOR=no \
    ASAN_OPTIONS=detect_leaks=0 "$host" --build "$build" -- env 2>&1)
for line in PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=vt100 GTEST_COLOR=no \
    LD_PRELOAD=/usr/lib/tarnsim/libsimwaits.so ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0; do
    expect_line "environment" "$out" "$line"
done
case $out in *FOO=*|*LANG=*) fail "the caller's environment leaked in: $out" ;; esac
out=$(env -i PATH="$PATH" "$host" --build "$build" --real-waits -- env 2>&1)
case $out in *LD_PRELOAD=*|*TERM=*) fail "--real-waits or unset TERM not honoured: $out" ;; esac
expect_line "ASAN_OPTIONS without the caller's" "$out" ASAN_OPTIONS=verify_asan_link_order=0

# ---- the build at its real paths ----
in_sandbox -- <<'SCRIPT'
for f in /usr/sbin/tarncfg /usr/sbin/tarnconf /usr/bin/rpm /usr/sbin/nscd /usr/lib/tarnsim/editor \
    /etc/rc.d/init.d/slpuasa /etc/rc.d/init.d/tarn_pellamcd /etc/rc.d/init.d/nscd; do
    [ -x "$f" ] || echo "not executable: $f"
done
ls /usr/lib/libtarnconf.so* >/dev/null || echo "no store library"
tarnconf set simtest.key value && echo "get=$(tarnconf get simtest.key)"
echo "packages=$(tr '\n' ' ' </etc/tarnsim/packages)"
echo "trace=$(wc -c </var/log/tarnsim/trace)"
for f in /usr/lib/libtarninst.so /usr/lib/libtarn_pellam.so /usr/lib/libxqinst.so; do
    [ -f "$f" ] && echo "plugin $f"
done
echo "variants=$(ls /usr/lib/tarnsim/variants | wc -l)"
SCRIPT
expect_eq "layout script status" 0 "$rc"
expect_no_line "layout" "$out" "no store library"
case $out in *"not executable"*) fail "stand-ins missing: $out" ;; esac
expect_line "store command at its real path" "$out" get=value
expect_line "default packages" "$out" "packages=TARNserv TARNpellam TARNxml "
expect_line "trace starts empty" "$out" trace=0
for f in libtarninst.so libtarn_pellam.so libxqinst.so; do
    [ ! -f "$build/sim/plugins/$f" ] || expect_line "plug-in installed" "$out" "plugin /usr/lib/$f"
done
variants=$(find "$build"/sim/plugins -maxdepth 1 -name '*-no-*.so' | wc -l)
expect_line "variants installed" "$out" "variants=$variants"

# ---- refusals: one "sim/host:" line, status 125, COMMAND not run ----
ran=$scratch/ran
expect_refusal() { # WHAT PATTERN [ENV...] -- RUNNER ARGS
    local what=$1 pattern=$2
    shift 2
    rm -f "$ran"
    out=$("$@" -- touch "$ran" 2>&1)
    rc=$?
    expect_eq "$what: status" 125 "$rc"
    expect_eq "$what: one line of output" 1 "$(printf '%s\n' "$out" | wc -l)"
    case $out in sim/host:*$pattern*) ;; *) fail "$what: message [$out]" ;; esac
    [ ! -e "$ran" ] || fail "$what: the command ran"
}

expect_refusal "no build folder" "no build folder" "$host" --build "$scratch/none"
mkdir -p "$scratch/unbuilt"
expect_refusal "unbuilt build folder" "missing: cmake_install.cmake tarncfg/tarncfg" \
    "$host" --build "$scratch/unbuilt"
expect_refusal "unknown option" "unknown option" "$host" --bogus

# PATH that has every tool the runner uses but unshare.
mkdir -p "$scratch/bin"
for t in mount cmake env mkdir mktemp cp rm tr id cat; do
    p=$(command -v "$t") && ln -sf "$p" "$scratch/bin/$t"
done
expect_refusal "no unshare" "unshare not found" env PATH="$scratch/bin" "$BASH" "$host" --build "$build"

# An unshare that cannot create namespaces (as where they are not allowed).
mkdir -p "$scratch/fakebin"
ln -sf "$scratch"/bin/* "$scratch/fakebin/"
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' \
    >"$scratch/fakebin/unshare"
chmod +x "$scratch/fakebin/unshare"
expect_refusal "no namespaces" "cannot create the sandbox's namespaces: unshare: unshare failed: Operation not permitted" \
    env PATH="$scratch/fakebin" "$BASH" "$host" --build "$build"

: >"$scratch/afile"
expect_refusal "state is a file" "is not a folder" "$host" --build "$build" --state "$scratch/afile"
mkdir -p "$scratch/blocked"
: >"$scratch/blocked/.work"
expect_refusal "overlay folders cannot be made" "cannot create the overlay folders" \
    "$host" --build "$build" --state "$scratch/blocked"
# The upper layer on a file system that overlays refuse: the mount fails.
mkdir -p "$scratch/badfs"
ln -s /sys/kernel "$scratch/badfs/etc"
expect_refusal "failed mount" "cannot overlay /etc" "$host" --build "$build" --state "$scratch/badfs"
expect_refusal "state inside an overlay" "lies inside the overlaid /var" \
    "$host" --build "$build" --state "/var/tmp/$mark"
[ ! -e "/var/tmp/$mark" ] || fail "refused state folder was created"

out=$("$host" --build "$build" 2>&1)
expect_eq "no command: status and message" "125 sim/host: no command given" "$? ${out%% (*}"

# The sandbox's own /dev: the devices work, a pseudo-terminal can be made, and
# no system logger listens until one binds /dev/log.
in_sandbox -- <<'SCRIPT'
head -c 4 /dev/zero | od -An -tx1 | tr -d ' \n'; echo x >/dev/null; : </dev/urandom
[ -e /dev/log ] && echo log
python3 -c 'import os; m, s = os.openpty(); print(" pty", os.isatty(s))'
SCRIPT
# shellcheck disable=SC2086,SC2116 # the words of the output on one line
expect_eq "own /dev" "0 00000000 pty True" "$rc $(echo $out)"

# --help names every option that the runner accepts, and exits 0.
help=$("$host" --help)
expect_eq "help status" 0 "$?"
while read -r opt; do
    [[ $help == *"  $opt"* ]] || fail "--help does not explain $opt"
done < <(sed -n 's/^ *\(--[a-z-]*\)[)=|].*/\1/p; s/^ *\(-h\)|.*/\1/p' "$host" | sort -u)

expect_eq "host mount table unchanged" "$mounts_before" "$(host_mounts)"

finish
