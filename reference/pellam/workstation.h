/* The tree's side of the account module: the server it talks to, the
 * partition and the workstation context, and this host's workstation
 * object. */
#ifndef REF_WORKSTATION_H
#define REF_WORKSTATION_H

#include <string>

/* The server to use: the Preferred Server given in this run, else the one
 * in the store, else this host's own directory server. Empty when none. */
std::string pellam_serverUrl(void);

/* This host's name, its first label. */
std::string pellam_hostName(void);

/* Makes the entries from the partition down to the workstation context and
 * (re)creates the workstation object wsDn with the secret's hash, bound at
 * url as adminDn. The flags say whether a missing partition is created and
 * an existing object replaced. 0 on success, else a message was printed. */
int pellam_makeWorkstation(const std::string &url, const std::string &adminDn, const char *password,
                           const std::string &suffix, const std::string &partDn,
                           const std::string &contextDn, const std::string &wsDn,
                           const std::string &secret, int createPartition, int overwrite);

/* Deletes the workstation object (a missing one counts as deleted). */
int pellam_removeWorkstation(const std::string &url, const std::string &adminDn,
                             const char *password, const std::string &wsDn);

#endif
