#!/usr/bin/env bash
# The reference edition's fleet figures: for 1 and 5 simulated hosts over
# SSH (or the counts in FLEET_BENCH_HOSTS), every host running the
# reference edition with the tool's real waits, the wall time of
# ansible/examples/reference.yml's first play (the tree on the first host,
# the others joined one at a time, the account module on every host, a user
# resolved everywhere), of its rerun, and of the floor play of
# fleet_bench.sh (ansible.builtin.command "tarncfg -q tarn" on every host).
# Each round is a fleet of its own, so every first play meets hosts that
# hold nothing.
#
# The first play's floor: the tool's waits that its runs incur (5 s before
# and 10 s after each server's install, one install a host, all in
# sequence: the first server before the joins, the joins one at a time),
# 15 s a host, plus the time slapd alone takes to copy a tree of 10^4
# entries to a replica set up by hand. That time is FLEET_BENCH_REPLICA_S
# (seconds) or, without it, the median that reference/bench/join_bench.py
# measures first on a fleet of two (BENCH_DBDIR passes to it). The
# rerun's floor is the floor play, in the same fleet, round by round.
# Prints min, median and max over ROUNDS rounds. See doc/PERFORMANCE.md.
#
#   bench/fleet/reference_bench.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
rounds=${2:-2}
[ -x "$build/tarncfg/tarncfg" ] || { echo "build $build first" >&2; exit 2; }
build=$(cd "$build" && pwd)
times=$(mktemp)
trap 'rm -f "$times"' EXIT

echo "# load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
replica=${FLEET_BENCH_REPLICA_S:-}
if [ -z "$replica" ]; then
    out=$("$root/sim/fleet" --build "$build" --hosts 2 -- \
        env BENCH_DBDIR="${BENCH_DBDIR:-/dev/shm}" \
        python3 "$root/reference/bench/join_bench.py" "$build" 10000 3)
    printf '%s\n' "$out" | sed 's/^/# join_bench: /'
    replica=$(printf '%s\n' "$out" | sed -n 's/^floor: .* \([0-9.]*\) s$/\1/p')
    [ -n "$replica" ] || { echo "join_bench.py gave no floor" >&2; exit 1; }
fi
echo "# slapd alone, a replica of 10^4 entries set up by hand: $replica s"

for n in ${FLEET_BENCH_HOSTS:-1 5}; do
    for ((r = 0; r < rounds; r++)); do
        "$root/sim/fleet" --build "$build" --hosts "$n" --real-waits --reference -- \
            bash -s "$root" "$n" "$r" <<'BENCH' | grep '^TIMES ' >>"$times"
set -euo pipefail
src=$1 n=$2 r=$3
work=$(mktemp -d)
umask 077
export ANSIBLE_NOCOLOR=1 ANSIBLE_NO_TARGET_SYSLOG=1
# the settings the collection's example ships, one fork a host
cat >"$work/ansible.cfg" <<EOF
[defaults]
forks = $n
[ssh_connection]
pipelining = True
ssh_args = -C -o ControlMaster=auto -o ControlPersist=60s
EOF
cat >"$work/floor.yml" <<'EOF'
- hosts: tarn_directory
  gather_facts: false
  tasks:
    - ansible.builtin.command: tarncfg -q tarn
      changed_when: false
      failed_when: false
EOF
printf 'vault_tarn_admin_password: "Bench-Secret-1"\ntarn_first_address: 198.18.0.11\n' >"$work/vars.yml"
# timed PLAYBOOK: the play's wall time in seconds
timed() {
    local start end
    start=$(date +%s.%N)
    ANSIBLE_CONFIG=$work/ansible.cfg ansible-playbook -e "@$work/vars.yml" "$1" >"$work/last.log" 2>&1 ||
        { cat "$work/last.log" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
# one warm-up of the connections, then the floor, the first play, its rerun
timed "$work/floor.yml" >/dev/null
floor=$(timed "$work/floor.yml")
first=$(timed "$src/ansible/examples/reference.yml")
grep -c 'getent passwd tarnproof: tarnproof:' "$work/last.log" | grep -qx "$n" ||
    { cat "$work/last.log" >&2; echo "not every host resolved the user" >&2; exit 1; }
rerun=$(timed "$src/ansible/examples/reference.yml")
grep -q 'changed=[1-9]' "$work/last.log" && { cat "$work/last.log" >&2; echo "the rerun changed something" >&2; exit 1; }
printf 'TIMES %s %s %s %s %s\n' "$n" "$r" "$floor" "$first" "$rerun"
rm -rf "$work"
BENCH
    done
done
# the raw times: hosts, round, floor play, first play, rerun (seconds)
sed 's/^/# /' "$times"
python3 - "$times" "$replica" <<'EOF'
import statistics
import sys
replica = float(sys.argv[2])
t = {}
for line in open(sys.argv[1]):
    _, n, r, floor, first, rerun = line.split()
    t.setdefault(int(n), []).append((float(floor), float(first), float(rerun)))


def mmm(values):
    return "%.2f/%.2f/%.2f" % (min(values), statistics.median(values), max(values))


for n, rows in sorted(t.items()):
    first_floor = 15 * n + replica
    print("hosts %-3d first %s s  floor %.2f s (waits %d s + replica %.2f s)  first/floor %s"
          % (n, mmm([x[1] for x in rows]), first_floor, 15 * n, replica,
             mmm([x[1] / first_floor for x in rows])))
    print("hosts %-3d rerun %s s  floor play %s s  rerun/floor %s  (min/median/max of %d rounds)"
          % (n, mmm([x[2] for x in rows]), mmm([x[0] for x in rows]),
             mmm([x[2] / x[0] for x in rows]), len(rows)))
EOF
echo "# load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
