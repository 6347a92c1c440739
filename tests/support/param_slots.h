/* The tool's parameter tables walked as the tool walks them, for unit tests
 * that clear or look at every value slot: a new row is covered at once. */
#ifndef TARN_PARAM_SLOTS_H
#define TARN_PARAM_SLOTS_H

#include <vector>

#include "modules.h"
#include "params.h"

/* The common table, then each module's table in module order. */
inline std::vector<CfgParam *> allParamTables()
{
    std::vector<CfgParam *> tables = {common_params};
    for (int i = 0; i < cfg_moduleRows(); i++)
        if (moduleInfo[i].params != nullptr)
            tables.push_back(moduleInfo[i].params);
    return tables;
}

/* Every text slot of every row back to null, and the integer values that
 * the value rules set back to their start value. */
inline void clearValueSlots()
{
    for (CfgParam *table : allParamTables())
        for (CfgParam *row = table; row->label != nullptr; row++)
            cfg_setSlot(row->value, nullptr);
    tarnDriverOptionInt = nscpDriverOptionInt = drv_chosenInt = 1;
}

#endif
