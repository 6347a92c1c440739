/* What the results of the plug-ins' install entries mean to the tool, beside
 * their codes in include/tarnplugin.h: the run and its record in the system
 * log both tell a fatal result from a plain failure through this. */
#include "tarncfg.h"

int cfg_fatalerr(int result)
{
    return result == CFG_RESULT_FATAL ? 1 : 0;
}
