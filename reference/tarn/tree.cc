/* New tree, join, leave and upgrade of the module's instance. Replication
 * is multi-provider: every server reads every other one's copy of the tree
 * (syncrepl, refreshAndPersist) as the tree's replicator, so a write made
 * on any server reaches all of them. */
#include "tree.h"

#include <ctype.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "ldap.h"
#include "names.h"
#include "run.h"
#include "say.h"

/* How long a joining server waits for its copy of the tree to arrive. */
#define JOIN_WAIT_MS 120000

static std::string lower(std::string s)
{
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

static std::string hostName(void)
{
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    name[strcspn(name, ".")] = '\0';
    return name[0] ? name : "localhost";
}

/* address and port of an ldap://ADDRESS:PORT/ URL */
static std::string urlAddress(const std::string &url)
{
    std::string rest = url.substr(url.find("//") == std::string::npos ? 0 : url.find("//") + 2);
    return rest.substr(0, rest.find_first_of(":/"));
}

static std::string serverLdif(const RefInstance &inst)
{
    return "dn: " + inst.serverDn + "\nobjectClass: device\nobjectClass: ipHost\n" +
           "objectClass: labeledURIObject\ncn: " + ref_rdnValue(inst.serverDn) +
           "\nipHostNumber: " + urlAddress(inst.url) + "\nlabeledURI: " + inst.url +
           "\nserialNumber: " + std::to_string(inst.sid) + "\ndescription: " REF_SERVER_MARK "\n\n";
}

int ref_listServers(const char *url, const std::string &bindDn, const char *password,
                    const std::string &suffix, std::vector<RefServer> *servers, std::string *err)
{
    std::vector<RefEntry> entries;
    int rc = ref_search(url, bindDn, password, suffix, "sub",
                        "(&(objectClass=ipHost)(description=" REF_SERVER_MARK "))",
                        {"labeledURI", "serialNumber"}, &entries, err);
    servers->clear();
    for (const RefEntry &e : entries) {
        std::string uri = ref_attr(e, "labeledURI");
        servers->push_back(
            {e.dn, uri.substr(0, uri.find(' ')), atoi(ref_attr(e, "serialNumber").c_str())});
    }
    return rc;
}

/* This host's own part of a record: address, server object, folder. */
static int ownServer(RefInstance *inst, const char *serverContext, const std::string &dbDir)
{
    std::string address;
    int port;
    if (ref_listenAddress(&address, &port) != 0)
        return -1;
    inst->url = "ldap://" + address + ":" + std::to_string(port) + "/";
    std::string context = ref_nameToDn(serverContext, inst->suffix);
    if (context.empty()) {
        ref_say(_("The server context %s cannot be used as a name in the tree.\n"),
                serverContext ? serverContext : "");
        return -1;
    }
    inst->serverDn = "cn=" + hostName() + "," + context;
    inst->dbDir = dbDir;
    return 0;
}

/* Names and password that every install needs; -1 with a message if not. */
static int treeNames(RefInstance *inst, const char *treeName, const char *adminName,
                     const char *password)
{
    inst->tree = treeName ? treeName : "";
    inst->suffix = ref_treeSuffix(treeName);
    if (inst->suffix.empty()) {
        ref_say(_("The tree name %s cannot be used as a naming context.\n"), inst->tree.c_str());
        return -1;
    }
    inst->adminDn = ref_nameToDn(adminName, inst->suffix);
    if (inst->adminDn.empty() || ref_pathBelow(inst->adminDn, inst->suffix).empty()) {
        ref_say(_("The administrator's name %s cannot be used as a name in the tree.\n"),
                adminName ? adminName : "");
        return -1;
    }
    if (!password || !*password) {
        ref_say(_("The directory server needs an administrator's password that is not empty.\n"));
        return -1;
    }
    return 0;
}

/* The database folder must be new or empty, so that no other database is
 * taken over or overwritten. */
static int freshFolder(const std::string &dir)
{
    if (dir.empty() || dir[0] != '/') {
        ref_say(_("The DB Files Dir must be an absolute path, not %s.\n"), dir.c_str());
        return -1;
    }
    std::string err;
    std::string probe = dir + "/data.mdb";
    if (access(probe.c_str(), F_OK) == 0) {
        ref_say(_("The DB Files Dir %s holds a database already.\n"), dir.c_str());
        return -1;
    }
    return 0;
}

int ref_newTree(const char *treeName, const char *adminName, const char *password,
                const char *serverContext, const std::string &dbDir)
{
    RefInstance inst;
    if (treeNames(&inst, treeName, adminName, password) != 0 ||
        ownServer(&inst, serverContext, dbDir) != 0 || freshFolder(dbDir) != 0)
        return -1;
    inst.sid = 1;
    std::string adminHash, token = ref_newToken(), tokenHash;
    if (token.empty() || ref_hashSecret(password, &adminHash) != 0 ||
        ref_hashSecret(token.c_str(), &tokenHash) != 0) {
        ref_wipe(&token);
        ref_say(_("Unable to hash the administrator's password with %s.\n"), REF_SLAPPASSWD);
        return -1;
    }
    /* the suffix, the containers on the way to the administrator and to
     * the server context, each once and parents first */
    std::vector<std::string> made;
    std::string data = "dn: " + inst.suffix + "\nobjectClass: domain\ndc: " + inst.tree +
                       "\ndescription: TARN tree " + inst.tree + "\n\n";
    std::vector<std::string> adminPath = ref_pathBelow(inst.adminDn, inst.suffix);
    std::vector<std::string> serverPath = ref_pathBelow(inst.serverDn, inst.suffix);
    adminPath.pop_back();
    serverPath.pop_back();
    for (const std::vector<std::string> *path : {&adminPath, &serverPath})
        for (const std::string &dn : *path)
            if (std::find(made.begin(), made.end(), lower(dn)) == made.end()) {
                made.push_back(lower(dn));
                data += ref_containerLdif(dn);
            }
    std::string admin = ref_containerLdif(inst.adminDn, "simpleSecurityObject");
    admin.pop_back();
    data += admin + "userPassword: " + adminHash + "\n\n";
    std::string repl = ref_replicatorDn(inst.suffix);
    std::string replicator =
        "dn: " + repl +
        "\nobjectClass: organizationalRole\nobjectClass: simpleSecurityObject\n"
        "cn: replicator\nuserPassword: " +
        tokenHash + "\ndescription: " + token + "\n\n";
    ref_wipe(&token);
    data += serverLdif(inst);
    int rc = ref_createInstance(inst, ref_configLdif(inst, {}, ""), data + replicator);
    ref_wipe(&replicator);
    ref_wipe(&data);
    if (rc != 0) {
        ref_removeInstance(inst);
        return -1;
    }
    if (ref_startInstance() != 0)
        return -5;
    return ref_instanceAnswers(inst.suffix) ? 0 : -5;
}

/* The message for a failed bind at url. */
static void bindFailed(int rc, const std::string &url, const std::string &dn,
                       const std::string &err)
{
    if (rc == REF_LDAP_INVALID_CREDENTIALS)
        ref_say(_("Unable to log in to the directory server at %s as %s: wrong password or no such "
                  "administrator.\n"),
                url.c_str(), dn.c_str());
    else
        ref_say(_("Unable to reach the directory server at %s: %s\n"), url.c_str(),
                ref_firstLine(err).c_str());
}

/* Adds (add != 0) or removes the syncrepl of the server with sid on the
 * server at url, bound as the manager. */
static int changeReplication(const std::string &url, const RefInstance &inst, const char *password,
                             const RefServer &peer, const std::string &token, int add,
                             std::string *err)
{
    const std::string db = "olcDatabase={1}mdb,cn=config";
    if (add) {
        std::string ldif = "dn: " + db + "\nchangetype: modify\nadd: olcSyncrepl\nolcSyncrepl: " +
                           ref_syncreplValue(inst, peer, token) +
                           "\n-\nreplace: olcMultiProvider\nolcMultiProvider: TRUE\n-\n\n";
        int rc = ref_modify(url.c_str(), inst.adminDn, password, ldif, err);
        ref_wipe(&ldif);
        return rc;
    }
    std::vector<RefEntry> entries;
    int rc = ref_search(url.c_str(), inst.adminDn, password, db, "base", "(objectClass=*)",
                        {"olcSyncrepl"}, &entries, err);
    if (rc != 0 || entries.empty())
        return rc ? rc : -1;
    std::vector<std::string> values = ref_attrs(entries[0], "olcSyncrepl");
    char rid[16];
    snprintf(rid, sizeof rid, "rid=%03d ", peer.sid);
    std::string ldif;
    for (std::string &v : values) {
        if (v.find(rid) != std::string::npos) {
            /* by its index: "{N}" */
            ldif += "delete: olcSyncrepl\nolcSyncrepl: " + v.substr(0, v.find('}') + 1) + "\n-\n";
        }
    }
    for (std::string &v : values)
        ref_wipe(&v);
    if (ldif.empty())
        return 0;
    if (values.size() == 1)
        ldif += "delete: olcMultiProvider\n-\n";
    return ref_modify(url.c_str(), inst.adminDn, password,
                      "dn: " + db + "\nchangetype: modify\n" + ldif + "\n", err);
}

/* The contextCSN values of the tree's suffix: on the own instance when url
 * is null, else at url bound as the manager. They tell which changes of
 * which server a copy holds. */
static int contextCsns(const char *url, const RefInstance &inst, const char *password,
                       std::vector<std::string> *csns, std::string *err)
{
    std::vector<RefEntry> entries;
    int rc = ref_search(url, url ? inst.adminDn : "", password, inst.suffix, "base",
                        "(objectClass=*)", {"contextCSN"}, &entries, err);
    *csns = entries.empty() ? std::vector<std::string>() : ref_attrs(entries[0], "contextCSN");
    return rc == 0 && !csns->empty() ? 0 : -1;
}

/* The server id part of a CSN (TIME#COUNT#SID#MOD). */
static std::string csnSid(const std::string &csn)
{
    size_t a = csn.find('#');
    size_t b = a == std::string::npos ? a : csn.find('#', a + 1);
    size_t c = b == std::string::npos ? b : csn.find('#', b + 1);
    return c == std::string::npos ? "" : csn.substr(b + 1, c - b - 1);
}

/* Waits until the own copy holds every change that want names (for each
 * server id of the other server's contextCSN, the copy's is as new or
 * newer: CSNs of one server compare as texts) and its own server object;
 * -1 when it does not within the bound. */
static int awaitCopy(const RefInstance &inst, const std::vector<std::string> &want)
{
    long long deadline = ref_nowMs() + JOIN_WAIT_MS;
    for (;;) {
        std::vector<std::string> have;
        std::string err;
        bool complete = contextCsns(nullptr, inst, nullptr, &have, &err) == 0;
        for (const std::string &csn : want) {
            bool held = false;
            for (const std::string &h : have)
                held = held || (csnSid(h) == csnSid(csn) && h >= csn);
            complete = complete && held;
        }
        if (complete && ref_instanceAnswers(inst.serverDn))
            return 0;
        if (ref_nowMs() > deadline)
            return -1;
        ref_pause(20);
    }
}

int ref_joinTree(const char *treeName, const char *adminName, const char *password,
                 const char *serverContext, const char *address, const std::string &dbDir)
{
    RefInstance inst;
    if (treeNames(&inst, treeName, adminName, password) != 0 ||
        ownServer(&inst, serverContext, dbDir) != 0 || freshFolder(dbDir) != 0)
        return -1;
    std::string url = ref_serverUrl(address);
    if (url.empty()) {
        ref_say(_("The IP Address of a server of the tree %s is needed to join it.\n"),
                inst.tree.c_str());
        return -1;
    }
    std::string err;
    int rc = ref_bind(url, inst.adminDn, password, &err);
    if (rc != 0) {
        bindFailed(rc, url, inst.adminDn, err);
        return -1;
    }
    std::vector<RefEntry> entries;
    rc = ref_search(url.c_str(), inst.adminDn, password, inst.suffix, "base", "(objectClass=*)",
                    {"1.1"}, &entries, &err);
    if (rc != 0 || entries.empty()) {
        ref_say(_("The directory server at %s does not serve the tree %s.\n"), url.c_str(),
                inst.tree.c_str());
        return -1;
    }
    rc = ref_search(url.c_str(), inst.adminDn, password, ref_replicatorDn(inst.suffix), "base",
                    "(objectClass=*)", {"description"}, &entries, &err);
    std::string token = rc == 0 && !entries.empty() ? ref_attr(entries[0], "description") : "";
    for (RefEntry &e : entries)
        for (auto &a : e.attrs)
            for (std::string &v : a.second)
                ref_wipe(&v);
    std::vector<RefServer> servers;
    if (token.empty() ||
        ref_listServers(url.c_str(), inst.adminDn, password, inst.suffix, &servers, &err) != 0 ||
        servers.empty()) {
        ref_wipe(&token);
        ref_say(_("The tree %s at %s has no replication set up for its servers.\n"),
                inst.tree.c_str(), url.c_str());
        return -1;
    }
    inst.sid = 0;
    for (const RefServer &s : servers) {
        if (lower(s.dn) == lower(inst.serverDn) || s.url == inst.url) {
            ref_wipe(&token);
            ref_say(_("The tree %s has a server object %s for this host already.\n"),
                    inst.tree.c_str(), s.dn.c_str());
            return -1;
        }
        inst.sid = std::max(inst.sid, s.sid);
    }
    inst.sid++;
    std::string config = ref_configLdif(inst, servers, token);
    rc = ref_createInstance(inst, config, "");
    ref_wipe(&config);
    if (rc != 0 || ref_startInstance() != 0) {
        ref_wipe(&token);
        ref_stopInstance();
        ref_removeInstance(inst);
        return -1;
    }
    /* this server's object, added at the server it joins through; then,
     * once its copy holds everything of that server, the other servers
     * start to read its changes: before that, a server that read the
     * half-made copy could take the entries it still lacks for deleted */
    rc = ref_modify(url.c_str(), inst.adminDn, password, serverLdif(inst), &err);
    if (rc == 0) {
        std::vector<std::string> want;
        rc = contextCsns(url.c_str(), inst, password, &want, &err);
        if (rc == 0 && awaitCopy(inst, want) != 0) {
            ref_wipe(&token);
            ref_say(_("The copy of the tree %s has not reached this server yet.\n"),
                    inst.tree.c_str());
            return -5;
        }
    }
    RefServer self = {inst.serverDn, inst.url, inst.sid};
    if (rc == 0) {
        for (const RefServer &s : servers) {
            std::string e;
            int r = changeReplication(s.url, inst, password, self, token, 1, &e);
            if (r != 0 && s.url == url) {
                rc = r;
                err = e;
            } else if (r != 0) {
                ref_say(
                    _("Warning: the server at %s does not read this server's changes yet: %s\n"),
                    s.url.c_str(), ref_firstLine(e).c_str());
            }
        }
    }
    ref_wipe(&token);
    if (rc != 0) {
        ref_say(_("Unable to add this server to the tree %s at %s: %s\n"), inst.tree.c_str(),
                url.c_str(), ref_firstLine(err).c_str());
        ref_modify(url.c_str(), inst.adminDn, password,
                   "dn: " + inst.serverDn + "\nchangetype: delete\n\n", nullptr);
        ref_stopInstance();
        ref_removeInstance(inst);
        return -1;
    }
    return 0;
}

int ref_leaveTree(const char *adminName, const char *password, int force)
{
    RefInstance inst;
    if (!ref_readInstance(&inst))
        return 0;
    if (adminName && *adminName) {
        std::string given = ref_nameToDn(adminName, inst.suffix);
        if (!given.empty())
            inst.adminDn = given;
    }
    std::vector<RefServer> servers, others;
    std::string err;
    /* a stopped instance is started to learn the tree's servers */
    if ((!ref_instanceAnswers(inst.suffix) && ref_startInstance() != 0) ||
        ref_listServers(nullptr, "", nullptr, inst.suffix, &servers, &err) != 0) {
        ref_say(_("Unable to read the servers of the tree %s: %s\n"), inst.tree.c_str(),
                ref_firstLine(err).c_str());
        return -1;
    }
    for (const RefServer &s : servers)
        if (lower(s.dn) != lower(inst.serverDn))
            others.push_back(s);
    if (others.empty() && !force)
        return -4;
    if (!others.empty()) {
        if (!password || !*password) {
            ref_say(
                _("The directory server needs an administrator's password that is not empty.\n"));
            return -1;
        }
        RefServer self = {inst.serverDn, inst.url, inst.sid};
        const RefServer *done = nullptr;
        for (const RefServer &s : others) {
            int rc = ref_bind(s.url, inst.adminDn, password, &err);
            if (rc == REF_LDAP_INVALID_CREDENTIALS) {
                bindFailed(rc, s.url, inst.adminDn, err);
                return -1;
            }
            if (rc != 0) {
                bindFailed(rc, s.url, inst.adminDn, err);
                continue;
            }
            if (changeReplication(s.url, inst, password, self, "", 0, &err) != 0)
                ref_say(_("Warning: unable to end the replication from this server at %s: %s\n"),
                        s.url.c_str(), ref_firstLine(err).c_str());
            if (!done) {
                if (ref_modify(s.url.c_str(), inst.adminDn, password,
                               "dn: " + inst.serverDn + "\nchangetype: delete\n\n", &err) != 0) {
                    ref_say(_("Unable to remove the server object %s: %s\n"), inst.serverDn.c_str(),
                            ref_firstLine(err).c_str());
                    return -1;
                }
                done = &s;
            }
        }
        if (!done) {
            ref_say(_("No other server of the tree %s can be reached; this server stays.\n"),
                    inst.tree.c_str());
            return -1;
        }
    }
    if (ref_stopInstance() != 0)
        return -1;
    ref_removeInstance(inst);
    return 0;
}

int ref_upgradeInstance(void)
{
    RefInstance inst;
    if (!ref_readInstance(&inst) || !ref_instanceConfigured()) {
        ref_say(_("The directory server is not configured on this host.\n"));
        return -1;
    }
    if (ref_stopInstance() != 0)
        return -1;
    std::string err;
    if (ref_run({REF_SLAPTEST, "-Q", "-u", "-F", REF_SLAPD_D}, "", nullptr, nullptr, &err) != 0) {
        ref_say(_("The directory server's configuration does not load: %s\n"),
                ref_firstLine(err).c_str());
        ref_startInstance();
        return -1;
    }
    int rc = ref_run({REF_SLAPINDEX, "-q", "-F", REF_SLAPD_D, "-b", inst.suffix}, "", nullptr,
                     nullptr, &err);
    if (rc != 0)
        ref_say(_("Unable to index the directory server's database: %s\n"),
                ref_firstLine(err).c_str());
    if (ref_reownDatabase(inst) != 0 || ref_startInstance() != 0)
        return -5;
    if (rc != 0)
        return -1;
    return ref_instanceAnswers(inst.suffix) ? 0 : -5;
}
