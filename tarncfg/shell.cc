/* Shell commands of the tool (package queries, the editor, the services'
 * scripts and the daemon check). system() ignores SIGINT and SIGQUIT in the
 * tool while the command runs, so they reach only the command; an interrupt
 * that the tool accepted meanwhile ends it as soon as the command returns. */
#include <stdlib.h>

#include "interrupt.h"
#include "shell.h"

int cfg_shell(const char *command)
{
    int status = system(command);
    cfg_interruptPoint();
    return status;
}
