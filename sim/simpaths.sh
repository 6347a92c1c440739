# shellcheck shell=sh
# The simulated host's own paths for its shell scripts: sourced by sim/host,
# which also copies this file into the sandbox as $sim_lib/simpaths.sh for
# the scripts that run there (init scripts, rpm, nscd, the editor), and by
# scripts/demo.sh. sim/simpaths.h holds the same for the C and C++ sources.
# shellcheck disable=SC2034 # the scripts that source this use these names
sim_lib=/usr/lib/tarnsim
sim_variants=$sim_lib/variants
sim_scenario=/etc/tarnsim
sim_packages=$sim_scenario/packages
sim_fail_dir=$sim_scenario/fail
sim_results_dir=$sim_scenario/results
sim_editor_shell=$sim_scenario/editor.sh
sim_state_dir=/var/lib/tarnsim
sim_run_dir=/var/run/tarnsim
sim_trace_dir=/var/log/tarnsim
sim_trace=$sim_trace_dir/trace
sim_init_dir=/etc/rc.d/init.d
