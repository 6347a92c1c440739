/* Compiled as a file of mod_tarn is: what a module may include. */
#include "moduleapi.h"
#include "tarncfg.h"

extern "C" int boundary_probe(void);

int boundary_probe(void)
{
    return cfg_tarnConfigured();
}
