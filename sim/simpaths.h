/* The simulated host's own paths: its programs, the scenario that a test
 * writes, the state of its services and stand-ins, and the trace, spelled
 * once for the stand-ins, the runtime programs and the tests. sim/simpaths.sh
 * holds the same for the shell scripts. */
#ifndef SIM_SIMPATHS_H
#define SIM_SIMPATHS_H

/* clang-format off */
/* the simulated host's programs */
#define SIM_LIB_DIR       "/usr/lib/tarnsim"
#define SIM_SIMD          SIM_LIB_DIR "/simd"
#define SIM_EDITOR_PROGRAM SIM_LIB_DIR "/editor"
#define SIM_VARIANTS_DIR  SIM_LIB_DIR "/variants"
/* the scenario */
#define SIM_PACKAGES      "/etc/tarnsim/packages"
#define SIM_RESULTS_DIR   "/etc/tarnsim/results"
#define SIM_FAIL_DIR      "/etc/tarnsim/fail"
#define SIM_HELPERS_DIR   "/etc/tarnsim/calls-helper"
#define SIM_EDITOR_SHELL  "/etc/tarnsim/editor.sh"
#define SIM_SCAN_FLAG     "/etc/tarnsim/scan-processes"
/* the state and the trace */
#define SIM_CALLS_DIR     "/var/lib/tarnsim/calls"
#define SIM_TRACE_DIR     "/var/log/tarnsim"
#define SIM_TRACE         SIM_TRACE_DIR "/trace"
#define SIM_INIT_DIR      "/etc/rc.d/init.d"
/* clang-format on */

#endif
