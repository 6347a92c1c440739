/* The reference account module (libtarn_pellam.so): this host becomes a
 * member of the tree whose accounts it resolves. Install makes the host's
 * workstation object under the WorkStation Context in the Partition Root,
 * with a secret of its own, and sets up Debian's nslcd (the service
 * tarn_pellamcd) to read the accounts below the Partition Root bound as that
 * object, nsswitch.conf to ask it for passwd and group, and nscd to cache
 * the answers. Uninstall removes the object and puts the host's files back
 * as they were. The account base name in the store is the Partition Root,
 * as the tool's other parts read it. */
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#pragma GCC visibility push(default)
#include "confstore.h"
#include "tarnplugin.h"
#pragma GCC visibility pop

#include "hostfiles.h"
#include "instance.h"
#include "names.h"
#include "run.h"
#include "say.h"
#include "store.h"
#include "storekeys.h"
#include "workstation.h"

/* The tool's modes. */
#define MODE_INSTALL 1
#define MODE_UNINSTALL 2
#define MODE_UPGRADE 3

/* 1 when dn is base or lies below it (compared without regard to case). */
static int within(const std::string &dn, const std::string &base)
{
    if (dn.size() == base.size())
        return strcasecmp(dn.c_str(), base.c_str()) == 0;
    return dn.size() > base.size() + 1 && dn[dn.size() - base.size() - 1] == ',' &&
           strcasecmp(dn.c_str() + dn.size() - base.size(), base.c_str()) == 0;
}

static int storeBase(const char *partitionRoot)
{
    if (!UpdateConfig() ||
        !(partitionRoot ? SetParam(KEY_PELLAM_BASE, partitionRoot)
                        : SetParamToDefault(KEY_PELLAM_BASE)) ||
        !SaveConfig(0)) {
        ref_say(_("Unable to record the account module in the TARN configuration file.\n"));
        return -1;
    }
    return 0;
}

static int install(const char *treeName, const char *adminName, const char *password,
                   const char *wstationContext, const char *partitionRoot, int cFlag, int oFlag)
{
    PellamRecord rec;
    if (pellam_readRecord(&rec)) {
        ref_say(
            _("The account module is configured on this host already (workstation object %s).\n"),
            rec.workstation.c_str());
        return -1;
    }
    rec.tree = ref_treeName(treeName);
    rec.suffix = ref_treeSuffix(rec.tree.c_str());
    if (rec.suffix.empty()) {
        ref_say(_("The tree name %s cannot be used as a naming context.\n"), rec.tree.c_str());
        return -1;
    }
    std::string adminDn = ref_nameToDn(adminName, rec.suffix);
    if (adminDn.empty()) {
        ref_say(_("The administrator's name %s cannot be used as a name in the tree.\n"),
                adminName ? adminName : "");
        return -1;
    }
    rec.base = ref_nameToDn(partitionRoot, rec.suffix);
    std::string contextDn = ref_nameToDn(wstationContext, rec.suffix);
    if (rec.base.empty() || contextDn.empty() || !within(contextDn, rec.base)) {
        ref_say(_("The WorkStation Context %s must lie in the Partition Root %s.\n"),
                wstationContext ? wstationContext : "", partitionRoot ? partitionRoot : "");
        return -1;
    }
    if (!password || !*password) {
        ref_say(_("The directory server needs an administrator's password that is not empty.\n"));
        return -1;
    }
    rec.url = pellam_serverUrl();
    if (rec.url.empty()) {
        ref_say(_("No directory server to use: give the Preferred Server.\n"));
        return -1;
    }
    rec.workstation = "cn=" + pellam_hostName() + "," + contextDn;
    std::string secret = ref_newToken();
    if (secret.empty()) {
        ref_say(_("Unable to make a secret for the workstation object.\n"));
        return -1;
    }
    int rc = pellam_makeWorkstation(rec.url, adminDn, password, rec.suffix, rec.base, contextDn,
                                    rec.workstation, secret, cFlag, oFlag);
    if (rc == 0 && pellam_setUpHost(rec, secret) != 0) {
        pellam_removeWorkstation(rec.url, adminDn, password, rec.workstation);
        rc = -1;
    }
    ref_wipe(&secret);
    if (rc == 0 && storeBase(partitionRoot) != 0) {
        pellam_tearDownHost();
        pellam_removeWorkstation(rec.url, adminDn, password, rec.workstation);
        rc = -1;
    }
    return rc;
}

static int uninstall(const char *adminName, const char *password)
{
    PellamRecord rec;
    if (pellam_readRecord(&rec)) {
        std::string adminDn = ref_nameToDn(adminName, rec.suffix);
        if (adminDn.empty()) {
            ref_say(_("The administrator's name %s cannot be used as a name in the tree.\n"),
                    adminName ? adminName : "");
            return -1;
        }
        if (pellam_removeWorkstation(rec.url, adminDn, password, rec.workstation) != 0 ||
            pellam_tearDownHost() != 0)
            return -1;
    }
    return storeBase(nullptr);
}

int pellam_sso_install(int mode, const char *treeName, const char *adminName, const char *password,
                       const char *wstationContext, const char *partitionRoot, int cFlag, int oFlag,
                       int, int, int)
{
    switch (mode) {
    case MODE_INSTALL:
        return install(treeName, adminName, password, wstationContext, partitionRoot, cFlag, oFlag);
    case MODE_UNINSTALL:
        return uninstall(adminName, password);
    case MODE_UPGRADE: {
        PellamRecord rec;
        if (!pellam_readRecord(&rec)) {
            ref_say(_("The account module is not configured on this host.\n"));
            return -1;
        }
        return pellam_restartDaemon();
    }
    default:
        return -1;
    }
}

int pellam_precheck(int)
{
    for (const char *program :
         {PELLAM_NSLCD, PELLAM_DAEMON_INIT, REF_SLAPPASSWD, "/usr/bin/ldapsearch",
          "/usr/bin/ldapmodify", "/usr/bin/ldapwhoami"}) {
        if (access(program, X_OK) != 0) {
            ref_say(_("The account module cannot be configured: %s is missing (install the "
                      "packages nslcd, libnss-ldapd, nscd, slapd and ldap-utils).\n"),
                    program);
            return 1;
        }
    }
    return 0;
}

int pellam_postinputcheck(int)
{
    return 0;
}

int pellam_postcheck(int mode)
{
    PellamRecord rec;
    int configured = pellam_readRecord(&rec);
    if (mode == MODE_UNINSTALL)
        return configured ? 1 : 0;
    if (!configured ||
        ref_run({PELLAM_DAEMON_INIT, "status"}, "", nullptr, nullptr, nullptr) != 0) {
        ref_say(_("The account daemon tarn_pellamcd does not run.\n"));
        return 1;
    }
    return 0;
}
