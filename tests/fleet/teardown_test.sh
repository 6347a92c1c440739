#!/bin/bash
# sim/fleet leaves nothing behind: no network namespace, no mount of one, no
# process and no folder of the fleet, after a command that succeeds, one that
# fails and a fleet interrupted with SIGINT; and no route leads out of it. A
# fleet whose runner was killed with SIGKILL is swept by the next one.
#   teardown_test.sh SOURCE_DIR BUILD_DIR
# shellcheck source=tests/support/checks.sh
. "$1/tests/support/checks.sh"
src=$1 build=$2
work=$(mktemp -d "$build/.fleet-teardown.XXXXXX")
trap 'rm -rf "$work"' EXIT

# What a fleet left of itself, named by its run folder and the namespace
# tag made from it.
leftovers() {
    local run=$1 tag=tf${1##*.}
    ip netns list | grep -o "^$tag-[^ ]*"
    grep -o "/run/netns/$tag-[^ ]*" /proc/self/mountinfo
    pgrep -f -- "$run" | grep -vx "$$"
    [ ! -e "$run" ] || echo "$run"
}

# The command tells where the fleet's run folder is, then ends with $1;
# the routes of a host and of the controller are shown on the way.
# shellcheck disable=SC2016 # the command's shell expands it
report='echo "$FLEET_RUN" >"$0"; ip route; ssh tarn02 ip route; exit "$1"'
for status in 0 3; do
    out=$("$src/sim/fleet" --build "$build" --hosts 2 -- bash -c "$report" "$work/run.$status" "$status")
    expect_eq "the fleet's status is the command's" "$status" "$?"
    expect_eq "routes: only the fleet's own network" \
        "198.18.0.0/24 dev eth0 proto kernel scope link src 198.18.0.2 
198.18.0.0/24 dev eth0 proto kernel scope link src 198.18.0.12 " "$out"
    run=$(cat "$work/run.$status")
    expect_eq "the fleet told its run folder" 1 "$([ -n "$run" ] && echo 1)"
    expect_eq "nothing left after status $status" "" "$(leftovers "$run")"
done

# SIGINT while the command runs: the command is waiting on a FIFO that
# nobody writes, so the fleet only ends through the signal.
mkfifo "$work/hold"
# job control on: a background job of a script would otherwise ignore SIGINT
set -m
# shellcheck disable=SC2016 # the command's shell expands its arguments
"$src/sim/fleet" --build "$build" --hosts 2 -- \
    bash -c 'echo "$FLEET_RUN" >"$0.run"; read -r _ <"$0"' "$work/hold" &
fleet=$!
set +m
until [ -s "$work/hold.run" ] || ! kill -0 "$fleet" 2>/dev/null; do
    sleep 0.05
done
run=$(cat "$work/hold.run")
expect_eq "the fleet came up" 1 "$([ -d "$run" ] && echo 1)"
expect_eq "it made its namespaces" 4 "$(ip netns list | grep -c "^tf${run##*.}-")"
kill -INT "$fleet"
wait "$fleet"
expect_eq "an interrupted fleet ends with 130" 130 "$?"
expect_eq "nothing left after SIGINT" "" "$(leftovers "$run")"

# SIGKILL of the runner: no teardown runs, so its hosts, namespaces and
# folders stay until the next fleet started on the same build folder finds
# its owner gone and sweeps them.
rm -f "$work/hold.run"
# shellcheck disable=SC2016 # the command's shell expands its arguments
"$src/sim/fleet" --build "$build" --hosts 2 -- \
    bash -c 'echo "$FLEET_RUN" >"$0.run"; read -r _ <"$0"' "$work/hold" &
fleet=$!
until [ -s "$work/hold.run" ] || ! kill -0 "$fleet" 2>/dev/null; do
    sleep 0.05
done
run=$(cat "$work/hold.run")
kill -KILL "$fleet"
wait "$fleet" 2>/dev/null
left=$(leftovers "$run")
expect_eq "a killed fleet leaves its namespaces" 4 "$(printf '%s\n' "$left" | grep -c "^tf${run##*.}-")"
expect_eq "and its running hosts" 1 "$(pgrep -f -- "$run/tarn02/state" >/dev/null && echo 1)"
expect_eq "and its key folder" 1 "$([ -f "$run/id_ed25519" ] && echo 1)"
"$src/sim/fleet" --build "$build" --hosts 1 -- true
expect_eq "the next fleet runs" 0 "$?"
expect_eq "and has swept the killed one" "" "$(leftovers "$run")"
finish
