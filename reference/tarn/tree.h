/* The tree's life on this host: a new tree, joining an existing one as a
 * further provider, leaving it (the tree goes with its last server) and
 * the upgrade of the instance. Each returns the install entry's result. */
#ifndef REF_TREE_H
#define REF_TREE_H

#include <string>
#include <vector>

#include "instance.h"

/* The description that marks a server object of this module. */
#define REF_SERVER_MARK "TARN directory server"

int ref_newTree(const char *treeName, const char *adminName, const char *password,
                const char *serverContext, const std::string &dbDir);
int ref_joinTree(const char *treeName, const char *adminName, const char *password,
                 const char *serverContext, const char *address, const std::string &dbDir);
/* -4 when this host holds the tree's last server and force is 0. */
int ref_leaveTree(const char *adminName, const char *password, int force);
int ref_upgradeInstance(void);

/* The server objects of the tree below suffix: on the own instance when url
 * is null, else at url bound as bindDn. 0 on success. */
int ref_listServers(const char *url, const std::string &bindDn, const char *password,
                    const std::string &suffix, std::vector<RefServer> *servers, std::string *err);

#endif
