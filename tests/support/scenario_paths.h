/* The simulated host's paths for the tests that write or clean them up, and
 * the package list that the sandbox starts with. */
#ifndef TARN_SCENARIO_PATHS_H
#define TARN_SCENARIO_PATHS_H

#include "simpaths.h"

/* The package list that the sandbox starts with. */
#define SIM_ALL_PACKAGES "TARNserv\nTARNpellam\nTARNxml\n"

#endif
