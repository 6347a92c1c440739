/* The partition, the workstation context and the workstation object in the
 * tree, written at the chosen server bound as the administrator. */
#include "workstation.h"

#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#pragma GCC visibility push(default)
#include "confstore.h"
#pragma GCC visibility pop

#include "instance.h"
#include "ldap.h"
#include "names.h"
#include "run.h"
#include "say.h"
#include "storekeys.h"

#define WORKSTATION_MARK "TARN workstation"

std::string pellam_hostName(void)
{
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    name[strcspn(name, ".")] = '\0';
    return name[0] ? name : "localhost";
}

std::string pellam_serverUrl(void)
{
    /* the tool's value slot of this run: the store gets it only after the
     * install entry returns */
    char **slot = (char **)dlsym(RTLD_DEFAULT, "preferredServer");
    if (slot && *slot && **slot)
        return ref_serverUrl(*slot);
    char value[3072];
    if (UpdateConfig() && GetParam(KEY_PREFERRED_SERVER, value, sizeof value) > 0 && value[0])
        return ref_serverUrl(value);
    RefInstance inst;
    if (ref_readInstance(&inst) && !inst.url.empty())
        return inst.url;
    return "";
}

/* Status of a base search for dn: 0 found, 32 missing, else the failure. */
static int lookUp(const std::string &url, const std::string &adminDn, const char *password,
                  const std::string &dn, std::vector<RefEntry> *entries, std::string *err)
{
    int rc = ref_search(url.c_str(), adminDn, password, dn, "base", "(objectClass=*)",
                        {"description"}, entries, err);
    if (rc == 0 && entries->empty())
        return REF_LDAP_NO_SUCH_OBJECT;
    return rc;
}

/* Adds the missing entries on the way from the suffix down to dn, dn
 * included. */
static int makePath(const std::string &url, const std::string &adminDn, const char *password,
                    const std::string &suffix, const std::string &dn)
{
    for (const std::string &step : ref_pathBelow(dn, suffix)) {
        std::vector<RefEntry> entries;
        std::string err;
        int rc = lookUp(url, adminDn, password, step, &entries, &err);
        if (rc == REF_LDAP_NO_SUCH_OBJECT)
            rc = ref_modify(url.c_str(), adminDn, password, ref_containerLdif(step), &err);
        if (rc != 0) {
            ref_say(_("Unable to create %s in the tree: %s\n"), step.c_str(),
                    ref_firstLine(err).c_str());
            return -1;
        }
    }
    return 0;
}

int pellam_makeWorkstation(const std::string &url, const std::string &adminDn, const char *password,
                           const std::string &suffix, const std::string &partDn,
                           const std::string &contextDn, const std::string &wsDn,
                           const std::string &secret, int createPartition, int overwrite)
{
    std::string err;
    int rc = ref_bind(url, adminDn, password, &err);
    if (rc == REF_LDAP_INVALID_CREDENTIALS) {
        ref_say(_("Unable to log in to the directory server at %s as %s: wrong password or no such "
                  "administrator.\n"),
                url.c_str(), adminDn.c_str());
        return -1;
    }
    if (rc != 0) {
        ref_say(_("Unable to reach the directory server at %s: %s\n"), url.c_str(),
                ref_firstLine(err).c_str());
        return -1;
    }
    std::vector<RefEntry> entries;
    rc = lookUp(url, adminDn, password, partDn, &entries, &err);
    if (rc == REF_LDAP_NO_SUCH_OBJECT && !createPartition) {
        ref_say(_("The partition %s does not exist in the tree; set Create Partition to yes to "
                  "create it.\n"),
                partDn.c_str());
        return -1;
    }
    if (rc != 0 && rc != REF_LDAP_NO_SUCH_OBJECT) {
        ref_say(_("Unable to read %s in the tree: %s\n"), partDn.c_str(),
                ref_firstLine(err).c_str());
        return -1;
    }
    if (makePath(url, adminDn, password, suffix, contextDn) != 0)
        return -1;

    rc = lookUp(url, adminDn, password, wsDn, &entries, &err);
    if (rc == 0 && !overwrite) {
        ref_say(_("The workstation object %s exists already; set OverWrite Flag to yes to replace "
                  "it.\n"),
                wsDn.c_str());
        return -1;
    }
    if (rc == 0)
        rc = ref_modify(url.c_str(), adminDn, password, "dn: " + wsDn + "\nchangetype: delete\n\n",
                        &err);
    else if (rc == REF_LDAP_NO_SUCH_OBJECT)
        rc = 0;
    if (rc != 0) {
        ref_say(_("Unable to replace the workstation object %s: %s\n"), wsDn.c_str(),
                ref_firstLine(err).c_str());
        return -1;
    }
    std::string hash;
    if (ref_hashSecret(secret.c_str(), &hash) != 0) {
        ref_say(_("Unable to hash the workstation's secret with %s.\n"), REF_SLAPPASSWD);
        return -1;
    }
    std::string ldif = "dn: " + wsDn +
                       "\nobjectClass: device\nobjectClass: simpleSecurityObject\n" +
                       "cn: " + ref_rdnValue(wsDn) + "\ndescription: " WORKSTATION_MARK "\n" +
                       "userPassword: " + hash + "\n\n";
    rc = ref_modify(url.c_str(), adminDn, password, ldif, &err);
    ref_wipe(&ldif);
    ref_wipe(&hash);
    if (rc != 0) {
        ref_say(_("Unable to create the workstation object %s: %s\n"), wsDn.c_str(),
                ref_firstLine(err).c_str());
        return -1;
    }
    /* the object must let the daemon in before the host relies on it */
    rc = ref_bind(url, wsDn, secret.c_str(), &err);
    if (rc != 0) {
        ref_say(_("The workstation object %s cannot log in to the directory server: %s\n"),
                wsDn.c_str(), ref_firstLine(err).c_str());
        pellam_removeWorkstation(url, adminDn, password, wsDn);
        return -1;
    }
    return 0;
}

int pellam_removeWorkstation(const std::string &url, const std::string &adminDn,
                             const char *password, const std::string &wsDn)
{
    std::string err;
    int rc = ref_modify(url.c_str(), adminDn, password, "dn: " + wsDn + "\nchangetype: delete\n\n",
                        &err);
    if (rc == 0 || rc == REF_LDAP_NO_SUCH_OBJECT)
        return 0;
    if (rc == REF_LDAP_INVALID_CREDENTIALS)
        ref_say(_("Unable to log in to the directory server at %s as %s: wrong password or no such "
                  "administrator.\n"),
                url.c_str(), adminDn.c_str());
    else
        ref_say(_("Unable to remove the workstation object %s: %s\n"), wsDn.c_str(),
                ref_firstLine(err).c_str());
    return -1;
}
