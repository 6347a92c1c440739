/* What the modules read from the tool's configuration store. */
#ifndef REF_STORE_H
#define REF_STORE_H

#include <string>

/* The tree's name: treeName when it is given, else the store's; empty
 * when there is neither. */
std::string ref_treeName(const char *treeName);

#endif
