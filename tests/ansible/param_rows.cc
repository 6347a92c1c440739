/* Prints the rows of the tool's parameter tables that the configuration
 * store keeps a value of, as the install form lists them (the common table,
 * then each module's in module order): one line per row, the label, the
 * store's key and the table's module ("common" for the common table),
 * separated by tabs. The collection's test compares them with the Ansible
 * module's table of the values that can drift. */
#include <stdio.h>

#include "tarncfg.h"

static void printRows(const CfgParam *rows, const char *module)
{
    for (const CfgParam *row = rows; row != nullptr && row->label != nullptr; row++)
        if (row->key != nullptr && (row->modes & PARAM_INSTALL))
            printf("%s\t%s\t%s\n", row->label, row->key, module);
}

int main(void)
{
    printRows(common_params, "common");
    for (const CfgModule *module = moduleInfo; module->name != nullptr; module++)
        printRows(module->params, module->name);
    return ferror(stdout) || fflush(stdout) != 0 ? 1 : 0;
}
