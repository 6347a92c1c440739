/* The module's messages: looked up in the tool's catalog by the caller
 * and printed on the standard output, where the tool's user reads them. */
#ifndef REF_SAY_H
#define REF_SAY_H

#include "i18n.h"

void ref_say(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
