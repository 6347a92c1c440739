#!/usr/bin/env bash
# The fleet demo: five simulated hosts reached over SSH from a controller
# (sim/fleet). ansible/examples/fleet.yml configures the server on the first
# host and the account module on all five; the play runs again and changes
# nothing; then the account module goes from the last host. Each step shows
# the hosts' results and its time.
#
#   scripts/fleet-demo.sh [--reference]
#
# With --reference every host runs the reference edition (sim/fleet
# --reference) and ansible/examples/reference.yml stands up a replicated
# tree: the first server with the account module, the others joined as
# replicas with it, and a user added on the first that each host resolves;
# each host's passwd line is shown as "tarnNN: getent passwd USER: LINE".
set -euo pipefail
reference=0
[ "${1-}" != --reference ] || reference=1
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ ! -x build/tarncfg/tarncfg ] || [ ! -x build/sim/runtime/siminit ]; then
    cmake -S . -B build >/dev/null
fi
cmake --build build -j"$(nproc)" >/dev/null

fleet=(sim/fleet --build build --hosts "${FLEET_DEMO_HOSTS:-5}")
[ "$reference" = 0 ] || fleet+=(--reference)
exec "${fleet[@]}" -- bash -s "$PWD" "$reference" <<'DEMO'
set -euo pipefail
src=$1 reference=$2
work=$(mktemp -d)
# the password in a private file of the controller, not on a command line
umask 077
printf 'vault_tarn_admin_password: "demo-Secret-1"\ntarn_first_address: 198.18.0.11\n' >"$work/vars.yml"
last=${FLEET_HOSTS##* }
export ANSIBLE_NOCOLOR=1 ANSIBLE_FORKS=10 ANSIBLE_NO_TARGET_SYSLOG=1
step() {
    printf '\n==== %s\n' "$1"
    shift
    local start=$SECONDS
    "$@" | sed -n '/^PLAY RECAP/,$p'
    printf '(%d s)\n' "$((SECONDS - start))"
}
echo "hosts: $FLEET_HOSTS"
# the reference play: the hosts' passwd lines and the recap of each run
reference_step() {
    printf '\n==== %s\n' "$1"
    shift
    local start=$SECONDS
    "$@" | sed -n -e 's/^ *"msg": "\(tarn[0-9]*: getent passwd .*\)"$/\1/p' -e '/^PLAY RECAP/,$p'
    printf '(%d s)\n' "$((SECONDS - start))"
}
if [ "$reference" = 1 ]; then
    reference_step "stand up the tree on ${FLEET_HOSTS%% *}, join the others as replicas, the account module on every host, a user added on ${FLEET_HOSTS%% *} resolved everywhere" \
        ansible-playbook -e "@$work/vars.yml" "$src/ansible/examples/reference.yml"
    reference_step "the same play again: nothing changes" \
        ansible-playbook -e "@$work/vars.yml" "$src/ansible/examples/reference.yml"
fi
[ "$reference" = 1 ] ||
step "configure the fleet: the server on ${FLEET_HOSTS%% *}, the account module on every host" \
    ansible-playbook -e "@$work/vars.yml" "$src/ansible/examples/fleet.yml"
# each host's modules as tarncfg -q tells them (ssh -n: the demo itself is
# this shell's standard input)
states() {
    local h m
    for h in $FLEET_HOSTS; do
        printf '%s:' "$h"
        for m in tarn pellam; do
            if ssh -n "$h" tarncfg -q "$m"; then printf '  %s configured' "$m"; else printf '  %s not configured' "$m"; fi
        done
        echo
    done
}
states
[ "$reference" = 1 ] ||
step "the same play again: nothing changes" \
    ansible-playbook -e "@$work/vars.yml" "$src/ansible/examples/fleet.yml"
cp -r "$src/ansible/examples/group_vars" "$work/"
cat >"$work/remove.yml" <<REMOVE
- name: Remove the account module from one host
  hosts: $last
  tasks:
    - name: Deconfigure the account module
      tarn.directory.tarncfg:
        state: absent
        modules: [pellam]
        admin_password: "{{ vault_tarn_admin_password }}"
        params: "{{ tarn_params }}"
REMOVE
step "remove the account module from $last" ansible-playbook -e "@$work/vars.yml" "$work/remove.yml"
states
rm -rf "$work"
DEMO
