/* The command-line parser's state back at its start value, with getopt's,
 * so that one process can parse many argument vectors: the unit tests and
 * the command-line fuzz target share it. */
#ifndef TARN_PARSER_STATE_H
#define TARN_PARSER_STATE_H

#include <stdlib.h>
#include <unistd.h>

#include "tarncfg.h"

inline void resetParser()
{
    installFlag = uninstallFlag = upgradeFlag = 0;
    mFlag = qFlag = fFlag = kFlag = errFlag = 0;
    inputFile = nullptr;
    free(pass_word);
    pass_word = nullptr;
    modNum = -1;
    reqModules = 0;
    optind = 0;
}

#endif
