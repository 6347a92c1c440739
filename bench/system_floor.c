/* The least a program that asks the package manager as tarncfg does can
 * cost: the three package queries of tarncfg's start through system(), and
 * nothing else. Linked statically, so that no dynamic loading counts; the
 * benchmark holds it against the same floor as `tarncfg -q`, and the
 * difference between the two is what the tool itself adds to a query. */
#include <stdlib.h>

int main(void)
{
    static const char *const commands[] = {
        "rpm -q  TARNserv > /dev/null 2>&1 ",
        "rpm -q  TARNpellam > /dev/null 2>&1 ",
        "rpm -q  TARNxml > /dev/null 2>&1 ",
    };
    for (size_t i = 0; i < sizeof commands / sizeof commands[0]; i++)
        if (system(commands[i]) == -1)
            return 2;
    return 0;
}
