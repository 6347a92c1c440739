#!/usr/bin/env bash
# The fleet's figures: for 1, 5 and 20 simulated hosts over SSH, with as many
# forks as hosts and the tool's real waits, the wall time of the first play
# (the server and the account module on every host), of its rerun, and of
# the floor: a play of ansible.builtin.command "tarncfg -q tarn" on every
# host, the least a play that reaches each host costs. Each figure is the
# median of ROUNDS runs (the first play's of one fleet each). See
# doc/PERFORMANCE.md.
#
#   bench/fleet/fleet_bench.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
rounds=${2:-3}
[ -x "$build/tarncfg/tarncfg" ] || { echo "build $build first" >&2; exit 2; }

printf '%-6s %-9s %-9s %-9s %-12s\n' hosts floor/s first/s rerun/s rerun/floor
for n in ${FLEET_BENCH_HOSTS:-1 5 20}; do
    line=$("$root/sim/fleet" --build "$build" --hosts "$n" --real-waits -- bash -s "$n" "$rounds" <<'BENCH'
set -euo pipefail
n=$1 rounds=$2
work=$(mktemp -d)
umask 077
export ANSIBLE_FORKS=$n ANSIBLE_NOCOLOR=1 ANSIBLE_NO_TARGET_SYSLOG=1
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
timed() {
    local start end
    start=$(date +%s.%N)
    ansible-playbook "$@" >"$work/last.log" 2>&1 || { cat "$work/last.log" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
floor=() first=() rerun=()
# one warm-up of the connections, then the rounds, each first play on a
# fleet that holds nothing (the removal between rounds is not timed)
timed "$work/floor.yml" >/dev/null
for ((r = 0; r < rounds; r++)); do
    floor+=("$(timed "$work/floor.yml")")
    first+=("$(timed "$work/play.yml")")
    rerun+=("$(timed "$work/play.yml")")
    timed "$work/remove.yml" >/dev/null
done
f=$(median "${floor[@]}") a=$(median "${first[@]}") b=$(median "${rerun[@]}")
printf '%-6s %-9.2f %-9.2f %-9.2f %-12.2f\n' "$n" "$f" "$a" "$b" "$(echo "$b / $f" | bc -l)"
rm -rf "$work"
BENCH
)
    printf '%s\n' "$line"
done
