/* The reference sync module (libxqinst.so): it records the synchronisation
 * drivers in the tree, a driver set object under its context and the
 * driver objects it names, with each driver's publisher and subscriber
 * options and the set's driver choice; its probe answers from the tree. It
 * does not run the drivers: their engine is not part of this edition. */
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#pragma GCC visibility push(default)
#include "confstore.h"
#include "tarnplugin.h"
#pragma GCC visibility pop

#include "driverset.h"
#include "instance.h"
#include "ldap.h"
#include "names.h"
#include "say.h"
#include "store.h"
#include "storekeys.h"

/* The tool's modes. */
#define MODE_INSTALL 1
#define MODE_UNINSTALL 2
#define MODE_UPGRADE 3

#define DEFAULT_TARN_DRIVER "TARNDriver"
#define DEFAULT_NSCP_DRIVER "NSCPDriver"
#define DEFAULT_DRIVER_SET "DriverSet"

static int hasText(const char *text)
{
    return text && *text;
}

/* The server written to: this host's own directory server, else the
 * preferred server of the store. */
static std::string serverUrl(void)
{
    RefInstance inst;
    if (ref_readInstance(&inst) && !inst.url.empty())
        return inst.url;
    char value[3072];
    if (UpdateConfig() && GetParam(KEY_PREFERRED_SERVER, value, sizeof value) > 0 && value[0])
        return ref_serverUrl(value);
    return "";
}

/* Choice 2 is the TARN driver alone, 3 the Netscape driver alone, any
 * other both. */
static std::vector<XqDriver> chosenDrivers(const std::string &setDn, const char *tarnRdn,
                                           const char *nscpRdn, int tarnOptions, int nscpOptions,
                                           int choice)
{
    std::vector<XqDriver> drivers;
    std::string tarn = hasText(tarnRdn) ? tarnRdn : DEFAULT_TARN_DRIVER;
    std::string nscp = hasText(nscpRdn) ? nscpRdn : DEFAULT_NSCP_DRIVER;
    if (choice != 3)
        drivers.push_back({"cn=" + ref_rdnValue("cn=" + tarn) + "," + setDn, "tarn", tarnOptions});
    if (choice != 2)
        drivers.push_back({"cn=" + ref_rdnValue("cn=" + nscp) + "," + setDn, "nscp", nscpOptions});
    return drivers;
}

static int adminOf(const char *adminName, const std::string &suffix, std::string *adminDn)
{
    *adminDn = ref_nameToDn(adminName, suffix);
    if (adminDn->empty()) {
        ref_say(_("The administrator's name %s cannot be used as a name in the tree.\n"),
                adminName ? adminName : "");
        return -1;
    }
    return 0;
}

static int install(const char *treeName, const char *adminName, const char *password,
                   const char *tarnRdn, const char *nscpRdn, int tarnOptions, int nscpOptions,
                   const char *setRdn, const char *setContext, int choice)
{
    XqRecord rec;
    /* a record whose set is gone from the tree is stale and replaced */
    if (xq_readRecord(&rec) && xq_isInstalled()) {
        ref_say(_("The driver set %s is recorded on this host already.\n"), rec.set.c_str());
        return -1;
    }
    rec = XqRecord();
    std::string tree = ref_treeName(treeName), adminDn;
    rec.suffix = ref_treeSuffix(tree.c_str());
    if (rec.suffix.empty()) {
        ref_say(_("The tree name %s cannot be used as a naming context.\n"), tree.c_str());
        return -1;
    }
    if (adminOf(adminName, rec.suffix, &adminDn) != 0)
        return -1;
    std::string name = hasText(setRdn) ? setRdn : DEFAULT_DRIVER_SET;
    if (name.find('=') == std::string::npos)
        name = "CN=" + name;
    if (hasText(setContext))
        name += std::string(".") + setContext;
    rec.set = ref_nameToDn(name.c_str(), rec.suffix);
    if (rec.set.empty() || ref_pathBelow(rec.set, rec.suffix).empty()) {
        ref_say(_("The driver set %s cannot be used as a name in the tree.\n"), name.c_str());
        return -1;
    }
    rec.url = serverUrl();
    if (rec.url.empty()) {
        ref_say(_("No directory server to record the drivers in: configure the server on this host "
                  "or set its preferred server.\n"));
        return -1;
    }
    std::vector<XqDriver> drivers =
        chosenDrivers(rec.set, tarnRdn, nscpRdn, tarnOptions, nscpOptions, choice);
    if (xq_makeDriverSet(rec.url, adminDn, password, rec.suffix, rec.set, choice, drivers) != 0)
        return -1;
    for (const XqDriver &d : drivers)
        rec.drivers.push_back(d.dn);
    if (xq_writeRecord(rec) != 0) {
        ref_say(_("Unable to write the sync module's record %s.\n"), XQ_RECORD);
        xq_removeDriverSet(rec.url, adminDn, password, rec);
        return -1;
    }
    return 0;
}

static int upgrade(const char *adminName, const char *password, const char *tarnRdn,
                   const char *nscpRdn, int tarnOptions, int nscpOptions, int choice)
{
    XqRecord rec;
    std::string adminDn;
    if (!xq_readRecord(&rec)) {
        ref_say(_("No driver set is recorded on this host.\n"));
        return -1;
    }
    if (adminOf(adminName, rec.suffix, &adminDn) != 0)
        return -1;
    /* the recorded drivers keep their names; their options are set anew */
    std::vector<XqDriver> drivers;
    for (const std::string &dn : rec.drivers) {
        bool nscp = false;
        for (const XqDriver &d : chosenDrivers(rec.set, tarnRdn, nscpRdn, 0, 0, 1))
            nscp =
                nscp || (strcasecmp(d.dn.c_str(), dn.c_str()) == 0 && strcmp(d.kind, "nscp") == 0);
        drivers.push_back({dn, nscp ? "nscp" : "tarn", nscp ? nscpOptions : tarnOptions});
    }
    return xq_updateOptions(rec.url, adminDn, password, drivers, rec.set, choice);
}

int xq_install(int mode, const char *treeName, const char *adminName, const char *password,
               const char *tarnDriverRDN, const char *nscpDriverRDN, int tarnDriverOption,
               int nscpDriverOption, const char *drvSetRDN, const char *drvSetContext,
               int drvChosen)
{
    switch (mode) {
    case MODE_INSTALL:
        return install(treeName, adminName, password, tarnDriverRDN, nscpDriverRDN,
                       tarnDriverOption, nscpDriverOption, drvSetRDN, drvSetContext, drvChosen);
    case MODE_UPGRADE:
        return upgrade(adminName, password, tarnDriverRDN, nscpDriverRDN, tarnDriverOption,
                       nscpDriverOption, drvChosen);
    case MODE_UNINSTALL: {
        XqRecord rec;
        std::string adminDn;
        if (!xq_readRecord(&rec))
            return 0;
        if (adminOf(adminName, rec.suffix, &adminDn) != 0 ||
            xq_removeDriverSet(rec.url, adminDn, password, rec) != 0)
            return -1;
        xq_removeRecord();
        return 0;
    }
    default:
        return -1;
    }
}

int xq_precheck(int)
{
    for (const char *program :
         {"/usr/bin/ldapsearch", "/usr/bin/ldapmodify", "/usr/bin/ldapwhoami"}) {
        if (access(program, X_OK) != 0) {
            ref_say(_("The sync module cannot be configured: %s is missing (install the package "
                      "ldap-utils).\n"),
                    program);
            return 1;
        }
    }
    return 0;
}

int xq_postinputcheck(int)
{
    return 0;
}

int xq_postcheck(int mode)
{
    int configured = xq_isInstalled();
    return mode == MODE_UNINSTALL ? configured : !configured;
}

/* 1 when the recorded driver set is in the tree: asked of this host's own
 * directory server over its socket, which needs no password. Without a
 * server of its own the host answers from its record. */
int xq_isInstalled(void)
{
    XqRecord rec;
    if (!xq_readRecord(&rec))
        return 0;
    if (!ref_instanceConfigured())
        return 1;
    std::vector<RefEntry> entries;
    int rc = ref_search(nullptr, "", nullptr, rec.set, "base", "(description=" XQ_SET_MARK ")",
                        {"1.1"}, &entries, nullptr);
    return rc == 0 && !entries.empty() ? 1 : 0;
}
