/* Prints the rows of the tool's parameter tables, as the parameter file
 * lists them (the common table, then each module's in module order): one
 * line per row, the label and the modes that ask for it, separated by a tab.
 * The collection's test compares them with the Ansible module's labels. */
#include <stdio.h>

#include "tarncfg.h"

static void printRows(const CfgParam *rows)
{
    for (const CfgParam *row = rows; row != nullptr && row->label != nullptr; row++)
        printf("%s\t%s%s%s\n", row->label, (row->modes & PARAM_INSTALL) ? " install" : "",
               (row->modes & PARAM_UNINSTALL) ? " uninstall" : "",
               (row->modes & PARAM_UPGRADE) ? " upgrade" : "");
}

int main(void)
{
    printRows(common_params);
    for (const CfgModule *module = moduleInfo; module->name != nullptr; module++)
        printRows(module->params);
    return ferror(stdout) || fflush(stdout) != 0 ? 1 : 0;
}
