/* The paths of the simulated host's scenario, state and trace, spelled once
 * for every test that writes or cleans them up. */
#ifndef TARN_SCENARIO_PATHS_H
#define TARN_SCENARIO_PATHS_H

#define SIM_PACKAGES "/etc/tarnsim/packages"
#define SIM_RESULTS_DIR "/etc/tarnsim/results"
#define SIM_FAIL_DIR "/etc/tarnsim/fail"
#define SIM_HELPERS_DIR "/etc/tarnsim/calls-helper"
#define SIM_EDITOR_SHELL "/etc/tarnsim/editor.sh"
#define SIM_CALLS_DIR "/var/lib/tarnsim/calls"
#define SIM_TRACE "/var/log/tarnsim/trace"
#define SIM_INIT_DIR "/etc/rc.d/init.d"

/* The package list that the sandbox starts with. */
#define SIM_ALL_PACKAGES "TARNserv\nTARNpellam\nTARNxml\n"

#endif
