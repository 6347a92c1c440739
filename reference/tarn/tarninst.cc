/* The reference server module (libtarninst.so): the server plug-in's five
 * entries over the module's own slapd instance. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#pragma GCC visibility push(default)
#include "confstore.h"
#include "tarnplugin.h"
#pragma GCC visibility pop

#include "instance.h"
#include "say.h"
#include "storekeys.h"
#include "tree.h"

/* The tool's modes. */
#define MODE_INSTALL 1
#define MODE_UNINSTALL 2
#define MODE_UPGRADE 3

/* The database folder when none was handed to the post-input check. */
#define DEFAULT_DBDIR "/var/tarn/dib"

/* The folder that the latest post-input check of this process was handed;
 * empty when none was. */
static std::string handedDbDir;

static int hasText(const char *text)
{
    return text && *text;
}

/* The store keys that a configured server owns, as the tool's other
 * modules read them. */
static int recordServer(const char *treeName, const char *serverContext, const std::string &dbDir)
{
    if (!UpdateConfig() || !SetParam(KEY_TREE_NAME, treeName) ||
        !SetParam(KEY_SERVER_CONTEXT, serverContext) || !SetParam(KEY_DIBDIR, dbDir.c_str()) ||
        !SaveConfig(0)) {
        ref_say(_("Unable to record the directory server in the TARN configuration file.\n"));
        return -1;
    }
    return 0;
}

static int forgetServer(void)
{
    if (!UpdateConfig() || !SetParamToDefault(KEY_SERVER_CONTEXT) ||
        !SetParamToDefault(KEY_DIBDIR) || !SaveConfig(0)) {
        ref_say(_("Unable to remove the directory server from the TARN configuration file.\n"));
        return -1;
    }
    return 0;
}

static int install(const char *treeName, const char *adminName, const char *password,
                   const char *serverContext, int newTree, const char *ipAddr)
{
    if (ref_instanceConfigured()) {
        ref_say(_("The directory server is configured on this host already.\n"));
        return -1;
    }
    std::string dbDir = handedDbDir.empty() ? DEFAULT_DBDIR : handedDbDir;
    int rc = newTree ? ref_newTree(treeName, adminName, password, serverContext, dbDir)
                     : ref_joinTree(treeName, adminName, password, serverContext, ipAddr, dbDir);
    if (rc == 0 || rc == CFG_RESULT_POSTCHECK) {
        if (recordServer(treeName, serverContext, dbDir) != 0)
            return -1;
    }
    return rc;
}

int tarn_install(int mode, const char *treeName, const char *adminName, const char *password,
                 const char *serverContext, int newTree, const char *ipAddr, int force)
{
    switch (mode) {
    case MODE_INSTALL:
        return install(treeName, adminName, password, serverContext, newTree, ipAddr);
    case MODE_UPGRADE:
        return ref_upgradeInstance();
    case MODE_UNINSTALL: {
        int rc = ref_leaveTree(adminName, password, force);
        if (rc == 0 && forgetServer() != 0)
            return -1;
        return rc;
    }
    default:
        return -1;
    }
}

int tarn_precheck(int mode)
{
    for (const char *program : {REF_SLAPD, REF_SLAPADD, REF_SLAPPASSWD, "/usr/bin/ldapsearch",
                                "/usr/bin/ldapmodify", REF_INIT_SCRIPT}) {
        if (access(program, X_OK) != 0) {
            ref_say(_("The directory server cannot be configured: %s is missing (install the "
                      "packages slapd and ldap-utils).\n"),
                    program);
            return 1;
        }
    }
    if (mode != MODE_INSTALL || ref_instanceConfigured())
        return 0;
    std::string address;
    int port;
    if (ref_listenAddress(&address, &port) != 0)
        return 1;
    if (ref_portTaken(address, port)) {
        ref_say(_("The port %d of %s is taken by another program; the directory server cannot "
                  "listen there.\n"),
                port, address.c_str());
        return 1;
    }
    return 0;
}

int tarn_postinputcheck(int mode, const char *dbFilesDir)
{
    handedDbDir = hasText(dbFilesDir) ? dbFilesDir : "";
    if (mode == MODE_INSTALL && !handedDbDir.empty() && handedDbDir[0] != '/') {
        ref_say(_("The DB Files Dir must be an absolute path, not %s.\n"), handedDbDir.c_str());
        return 1;
    }
    return 0;
}

int tarn_postcheck(int mode)
{
    if (mode == MODE_UNINSTALL)
        return ref_instanceConfigured() ? 1 : 0;
    RefInstance inst;
    if (!ref_readInstance(&inst) || !ref_instanceAnswers(inst.suffix)) {
        ref_say(_("The directory server does not answer a search of its tree %s.\n"),
                inst.suffix.c_str());
        return 1;
    }
    return 0;
}

int tarn_isInstalled(void)
{
    return ref_instanceConfigured();
}
