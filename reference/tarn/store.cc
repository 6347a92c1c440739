/* What the modules read from the tool's configuration store. */
#include "store.h"

#pragma GCC visibility push(default)
#include "confstore.h"
#pragma GCC visibility pop

#include "storekeys.h"

std::string ref_treeName(const char *treeName)
{
    if (treeName && *treeName)
        return treeName;
    char value[1024];
    if (UpdateConfig() && GetParam(KEY_TREE_NAME, value, sizeof value) > 0)
        return value;
    return "";
}
