#!/usr/bin/env bash
# The fleet's figures: for 1, 5 and 20 simulated hosts over SSH (or the
# counts in FLEET_BENCH_HOSTS), with as many forks as hosts and the tool's
# real waits, the wall time of the first play (the server and the account
# module on every host), of its rerun, and of the floor: a play of
# ansible.builtin.command "tarncfg -q tarn" on every host, the least a play
# that reaches each host costs. Each play runs with Ansible's pipelining on
# and off, ControlPersist on in both, the two interleaved round by round
# (their order swapped every round) on the same fleet. Prints min, median
# and max of each over ROUNDS rounds, the rerun against the floor and
# pipelining against none, each ratio taken round by round. See
# doc/PERFORMANCE.md.
#
#   bench/fleet/fleet_bench.sh [BUILD_DIR] [ROUNDS]
#
# FLEET_BENCH_CPUS, a list for taskset (for example 9-14), pins the whole
# fleet to those cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
rounds=${2:-3}
[ -x "$build/tarncfg/tarncfg" ] || { echo "build $build first" >&2; exit 2; }
pin=()
[ -z "${FLEET_BENCH_CPUS:-}" ] || pin=(taskset -c "$FLEET_BENCH_CPUS")

echo "# load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for n in ${FLEET_BENCH_HOSTS:-1 5 20}; do
    "${pin[@]}" "$root/sim/fleet" --build "$build" --hosts "$n" --real-waits -- bash -s "$n" "$rounds" <<'BENCH'
set -euo pipefail
n=$1 rounds=$2
work=$(mktemp -d)
umask 077
export ANSIBLE_NOCOLOR=1 ANSIBLE_NO_TARGET_SYSLOG=1
# the settings the collection's example ships, with pipelining on and off
for p in on off; do
    case $p in on) v=True ;; off) v=False ;; esac
    cat >"$work/ansible-$p.cfg" <<EOF
[defaults]
forks = $n
[ssh_connection]
pipelining = $v
ssh_args = -C -o ControlMaster=auto -o ControlPersist=60s
EOF
done
cat >"$work/floor.yml" <<'EOF'
- hosts: tarn_directory
  gather_facts: false
  tasks:
    - ansible.builtin.command: tarncfg -q tarn
      changed_when: false
      failed_when: false
EOF
cat >"$work/play.yml" <<'EOF'
- hosts: tarn_directory
  gather_facts: false
  tasks:
    - tarn.directory.tarncfg:
        state: present
        modules: [tarn, pellam]
        admin_password: "{{ lookup('ansible.builtin.env', 'TARN_PASSWORD') }}"
        params:
          Admin Name and Context: CN=admin.O=corp
          Tree Name: BENCH_TREE
          Create TARN Tree: true
          Server Context: OU=servers.O=corp
          DB Files Dir: /var/tarn/dib
          WorkStation Context: OU=hosts.O=corp
          Partition Root: O=corp
          Create Partition: false
          OverWrite Flag: false
EOF
cat >"$work/remove.yml" <<'EOF'
- hosts: tarn_directory
  gather_facts: false
  tasks:
    - tarn.directory.tarncfg:
        state: absent
        modules: [tarn, pellam]
        confirm_server_removal: true
        admin_password: "{{ lookup('ansible.builtin.env', 'TARN_PASSWORD') }}"
        params:
          Admin Name and Context: CN=admin.O=corp
EOF
export TARN_PASSWORD=Bench-Secret-1
# timed CFG PLAY: the play's wall time in seconds
timed() {
    local start end
    start=$(date +%s.%N)
    ANSIBLE_CONFIG=$work/ansible-$1.cfg ansible-playbook "$work/$2.yml" >"$work/last.log" 2>&1 ||
        { cat "$work/last.log" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
# one warm-up of the connections each, then the rounds: every first play
# meets a fleet that holds nothing (the removal between is not timed)
timed on floor >/dev/null
timed off floor >/dev/null
: >"$work/times"
for ((r = 0; r < rounds; r++)); do
    order="on off"
    [ $((r % 2)) = 0 ] || order="off on"
    for p in $order; do
        printf '%s %s floor %s\n' "$r" "$p" "$(timed "$p" floor)" >>"$work/times"
        printf '%s %s first %s\n' "$r" "$p" "$(timed "$p" play)" >>"$work/times"
        printf '%s %s rerun %s\n' "$r" "$p" "$(timed "$p" play)" >>"$work/times"
        timed "$p" remove >/dev/null
    done
done
python3 - "$n" "$work/times" <<'EOF'
import statistics, sys
n = int(sys.argv[1])
t = {}
for line in open(sys.argv[2]):
    r, p, play, s = line.split()
    t[(int(r), p, play)] = float(s)
rounds = sorted({k[0] for k in t})
def mmm(values):
    return "%.2f/%.2f/%.2f" % (min(values), statistics.median(values), max(values))
for p in ("on", "off"):
    cols = [mmm([t[(r, p, play)] for r in rounds]) for play in ("floor", "first", "rerun")]
    ratio = mmm([t[(r, p, "rerun")] / t[(r, p, "floor")] for r in rounds])
    rest = mmm([t[(r, p, "first")] - 17 for r in rounds])
    print("hosts %-3d pipelining %-3s floor %s s  first %s s  rerun %s s  rerun/floor %s  "
          "first-17s %s s  (min/median/max of %d rounds)"
          % (n, p, cols[0], cols[1], cols[2], ratio, rest, len(rounds)))
for play in ("floor", "first", "rerun"):
    print("hosts %-3d %-5s pipelining on/off %s" % (
        n, play, mmm([t[(r, "on", play)] / t[(r, "off", play)] for r in rounds])))
EOF
rm -rf "$work"
BENCH
done
echo "# load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
