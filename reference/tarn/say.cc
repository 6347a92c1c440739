#include "say.h"

#include <stdarg.h>
#include <stdio.h>

void ref_say(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vfprintf(stdout, format, ap);
    va_end(ap);
    fflush(stdout);
}
