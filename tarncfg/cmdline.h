/* The command line: the -k value hidden from the process listing. */
#ifndef TARN_TARNCFG_CMDLINE_H
#define TARN_TARNCFG_CMDLINE_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Wipes every -k value from the argument strings, which the process listing
 * shows, before the command line is parsed: the words that held one are
 * replaced in argv by private copies, so the parse sees the same words.
 * Returns 0, or -1 when a value could not be hidden. */
int cfg_hidePassword(int argc, char **argv);

#ifdef __cplusplus
}
#endif

#endif
