/* The module's slapd instance: record, configuration, creation, start, stop
 * and removal. */
#include "instance.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ldap.h"
#include "record.h"
#include "run.h"
#include "say.h"

// The name OpenLDAP gives a root process that binds with SASL EXTERNAL over the local socket. The
// access rules and limits below must spell it exactly like this, as dn.exact compares the whole
// DN.
#define PEERCRED_ROOT "gidNumber=0+uidNumber=0,cn=peercred,cn=external,cn=auth"

// An absent or unreadable file gives an empty text, so callers see it as a file without any keys.
static std::string readFile(const char *path)
{
    std::string text;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, (size_t)n);
    close(fd);
    return text;
}

// A key without a value leaves its field empty, and sid becomes 0. Only suffix and dbDir decide
// the result, since an empty url is a valid state (socket only).
int ref_readInstance(RefInstance *inst)
{
    std::string text = readFile(REF_STATE_FILE);
    inst->tree = ref_recordValue(text, "tree");
    inst->suffix = ref_recordValue(text, "suffix");
    inst->adminDn = ref_recordValue(text, "admin");
    inst->serverDn = ref_recordValue(text, "server");
    inst->url = ref_recordValue(text, "url");
    inst->dbDir = ref_recordValue(text, "dbdir");
    inst->sid = atoi(ref_recordValue(text, "sid").c_str());
    return !inst->suffix.empty() && !inst->dbDir.empty();
}

int ref_writeInstance(const RefInstance &inst)
{
    // The keys must match those that ref_readInstance asks for. The urls line is extra: it is not
    // read back there, and holds the socket URL followed, after a blank, by the network URL when
    // there is one.
    std::string text = "# the TARN directory server of this host (read by " REF_INIT_SCRIPT ")\n";
    text += "tree=" + inst.tree + "\nsuffix=" + inst.suffix + "\nadmin=" + inst.adminDn +
            "\nserver=" + inst.serverDn + "\nurl=" + inst.url + "\ndbdir=" + inst.dbDir +
            "\nsid=" + std::to_string(inst.sid) + "\nurls=" REF_LDAPI_URL +
            (inst.url.empty() ? "" : " " + inst.url) + "\n";
    return ref_writeRecord(REF_STATE_FILE, text);
}

static int findListenAddress(std::string *address, int *port)
{
    // A LISTEN value decides alone: if its port or address is unusable the result is -1, and the
    // interfaces are not tried. "host:1389" gives host and 1389, while "host" keeps port 389.
    std::string listen = ref_recordValue(readFile(REF_LISTEN_FILE), "LISTEN");
    *port = REF_DEFAULT_PORT;
    if (!listen.empty()) {
        size_t colon = listen.rfind(':');
        if (colon != std::string::npos) {
            *port = atoi(listen.c_str() + colon + 1);
            listen.erase(colon);
        }
        *address = listen;
        return *port > 0 && *port < 65536 && !address->empty() ? 0 : -1;
    }
    struct ifaddrs *ifs;
    if (getifaddrs(&ifs) != 0)
        return -1;
    int rc = -1;
    for (struct ifaddrs *i = ifs; i && rc != 0; i = i->ifa_next) {
        // An interface can come without an address, so the null test has to precede the look at
        // the family.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        struct in_addr a = ((struct sockaddr_in *)i->ifa_addr)->sin_addr;
        if ((ntohl(a.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &a, text, sizeof text);
        *address = text;
        // Ends the loop through its condition, so the first match wins. With no match rc stays -1.
        rc = 0;
    }
    freeifaddrs(ifs);
    return rc;
}

int ref_listenAddress(std::string *address, int *port)
{
    if (findListenAddress(address, port) == 0)
        return 0;
    ref_say(_("Unable to find an address for the directory server to listen on (set LISTEN= in "
              "%s).\n"),
            REF_LISTEN_FILE);
    return -1;
}

std::string ref_serverUrl(const char *address)
{
    if (!address || !*address)
        return "";
    std::string a = address;
    if (a.compare(0, 7, "ldap://") == 0) {
        if (a.back() != '/')
            a += '/';
        return a;
    }
    if (a.find(':') == std::string::npos)
        a += ":" + std::to_string(REF_DEFAULT_PORT);
    return "ldap://" + a + "/";
}

// Finds out by trying to bind the port itself, without connecting to anything. Only EADDRINUSE
// counts as taken: text that is not an IPv4 address, a missing privilege or an address this host
// does not have all give 0.
int ref_portTaken(const std::string &address, int port)
{
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
        return 0;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    int one = 1;
    // Without this, old connections still in TIME_WAIT could make a free port look taken.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int taken = bind(fd, (struct sockaddr *)&sa, sizeof sa) != 0 && errno == EADDRINUSE;
    close(fd);
    return taken;
}

std::string ref_replicatorDn(const std::string &suffix)
{
    return "cn=replicator," + suffix;
}

// The rid is the peer's server id padded to three digits, so id 2 gives rid=002. Peers need
// distinct ids, because each consumer of a server needs its own rid. The token stands without
// quotes, which suits the hex digits that ref_newToken makes.
std::string ref_syncreplValue(const RefInstance &inst, const RefServer &peer,
                              const std::string &token)
{
    char rid[8];
    snprintf(rid, sizeof rid, "%03d", peer.sid);
    // refreshAndPersist keeps the connection open after the first copy, and retry="1 +" tries
    // again each second without a limit, so a peer that was down is picked up when it returns.
    return std::string("rid=") + rid + " provider=" + peer.url + " bindmethod=simple binddn=\"" +
           ref_replicatorDn(inst.suffix) + "\" credentials=" + token + " searchbase=\"" +
           inst.suffix + "\" type=refreshAndPersist retry=\"1 +\" timeout=5 network-timeout=5";
}

// Entries are added in the order of the text, so a parent has to come before its children, and
// modules and schema before the entries that use them. An empty line ends each entry; the numbers
// in braces fix the order among siblings and values.
std::string ref_configLdif(const RefInstance &inst, const std::vector<RefServer> &peers,
                           const std::string &token)
{
    const std::string repl = ref_replicatorDn(inst.suffix);
    std::string l;
    l += "dn: cn=config\nobjectClass: olcGlobal\ncn: config\n";
    l += "olcPidFile: " REF_RUN_DIR "/slapd.pid\nolcArgsFile: " REF_RUN_DIR "/slapd.args\n";
    // The id marks the changes made on this server, so it must differ from that of every peer.
    l += "olcServerID: " + std::to_string(inst.sid) + "\n\n";
    l += "dn: cn=module{0},cn=config\nobjectClass: olcModuleList\ncn: module{0}\n";
    l += "olcModulePath: /usr/lib/ldap\nolcModuleLoad: back_mdb\nolcModuleLoad: syncprov\n\n";
    l += "dn: cn=schema,cn=config\nobjectClass: olcSchemaConfig\ncn: schema\n\n";
    // The order matters: cosine builds on core, and nis and inetorgperson use definitions from
    // cosine.
    for (const char *schema : {"core", "cosine", "nis", "inetorgperson"})
        l += std::string("include: file:///etc/ldap/schema/") + schema + ".ldif\n\n";
    l += "dn: olcDatabase={-1}frontend,cn=config\nobjectClass: olcDatabaseConfig\n"
         "objectClass: olcFrontendConfig\nolcDatabase: {-1}frontend\n\n";
    /* the local superuser and the manager may change the configuration:
     * a joining server adds its replication to the others' */
    l += "dn: olcDatabase={0}config,cn=config\nobjectClass: olcDatabaseConfig\n"
         "olcDatabase: {0}config\n";
    l += "olcAccess: {0}to * by dn.exact=\"" PEERCRED_ROOT "\" manage by dn.exact=\"" +
         inst.adminDn + "\" manage by * none\n\n";
    l += "dn: olcDatabase={1}mdb,cn=config\nobjectClass: olcDatabaseConfig\n"
         "objectClass: olcMdbConfig\nolcDatabase: {1}mdb\n";
    // The root DN is not bound by the access rules of its database, which is why the manager does
    // not appear in the olcAccess lines of this one.
    l += "olcSuffix: " + inst.suffix + "\nolcRootDN: " + inst.adminDn + "\n";
    l += "olcDbDirectory: " + inst.dbDir + "\nolcDbMaxSize: 1073741824\n";
    // The entryCSN and entryUUID indexes serve replication, which looks entries up by these two
    // attributes.
    l += "olcDbIndex: objectClass eq\nolcDbIndex: entryCSN,entryUUID eq\n"
         "olcDbIndex: cn,serialNumber eq\n";
    // A consumer has to read the complete tree. Under the default size limit a large tree would be
    // copied only in part.
    l += "olcLimits: {0}dn.exact=\"" + repl + "\" size=unlimited time=unlimited\n";
    l += "olcLimits: {1}dn.exact=\"" PEERCRED_ROOT "\" size=unlimited time=unlimited\n";
    // The first rule whose target matches an entry and attribute decides, so this one must stay
    // ahead of {2}, which would let any bound user read the password hashes. "anonymous auth" lets
    // a client bind with a password without being able to read it.
    l += "olcAccess: {0}to attrs=userPassword by dn.exact=\"" PEERCRED_ROOT
         "\" manage by dn.exact=\"" +
         repl + "\" read by anonymous auth by * none\n";
    // Also has to precede {2}: it keeps the description of the replicator's entry from ordinary
    // users, who may read other entries.
    l += "olcAccess: {1}to dn.exact=\"" + repl +
         "\" attrs=description by dn.exact=\"" PEERCRED_ROOT "\" manage by dn.exact=\"" + repl +
         "\" read by * none\n";
    l += "olcAccess: {2}to * by dn.exact=\"" PEERCRED_ROOT "\" manage by dn.exact=\"" + repl +
         "\" read by users read by * none\n";
    for (size_t i = 0; i < peers.size(); i++)
        l += "olcSyncrepl: {" + std::to_string(i) + "}" + ref_syncreplValue(inst, peers[i], token) +
             "\n";
    // A database with a consumer refuses ordinary writes unless this is set. It is left out for a
    // lone server, which has no olcSyncrepl lines.
    if (!peers.empty())
        l += "olcMultiProvider: TRUE\n";
    l += "\n";
    // Providers send changes from this overlay. The DN repeats {1}mdb, so it must change along
    // with the database entry above. The checkpoint is written after 100 changes or 10 minutes.
    l += "dn: olcOverlay={0}syncprov,olcDatabase={1}mdb,cn=config\n"
         "objectClass: olcOverlayConfig\nobjectClass: olcSyncProvConfig\n"
         "olcOverlay: {0}syncprov\nolcSpCheckpoint: 100 10\n\n";
    return l;
}

/* The daemon's user and group, or -1 when the host has none (then root). */
static void daemonIds(uid_t *uid, gid_t *gid)
{
    struct passwd *pw = getpwnam(REF_DAEMON_USER);
    *uid = pw ? pw->pw_uid : (uid_t)-1;
    *gid = pw ? pw->pw_gid : (gid_t)-1;
}

// nftw passes no argument of the caller's to its callback, so giveToDaemon leaves the ids here for
// chownEntry. Two walks must therefore not run at the same time.
static uid_t chownUid;
static gid_t chownGid;

static int chownEntry(const char *path, const struct stat *, int, struct FTW *)
{
    // lchown changes a symbolic link itself and not its target. A result other than 0 stops the
    // walk and becomes the result of nftw.
    return lchown(path, chownUid, chownGid) == 0 ? 0 : -1;
}

static int giveToDaemon(const std::string &path)
{
    daemonIds(&chownUid, &chownGid);
    // Without such a user the files keep their owner, and this counts as success.
    if (chownUid == (uid_t)-1)
        return 0;
    return nftw(path.c_str(), chownEntry, 16, FTW_PHYS);
}

// Makes each missing parent in turn: "/a/b" is tried as "/a" with mode 0755, then as "/a/b" with
// the given mode. A folder that exists already keeps its mode.
static int makeDir(const std::string &path, mode_t mode)
{
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), i == path.size() ? mode : 0755) != 0 && errno != EEXIST)
            return -1;
    }
    // EEXIST is also reported for a plain file of that name, so the end result is checked to be a
    // folder.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

static int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path) == 0 ? 0 : -1;
}

static void removeTree(const std::string &path)
{
    // FTW_DEPTH visits the contents before their folder, as remove fails on a folder that is not
    // empty. FTW_PHYS removes links without following them.
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// A failing step ends the work and leaves what was made so far in place; ref_removeInstance is the
// way to clear it.
int ref_createInstance(const RefInstance &inst, const std::string &config, const std::string &data)
{
    if (makeDir(REF_SLAPD_D, 0750) != 0 || makeDir(inst.dbDir, 0750) != 0) {
        ref_say(_("Unable to create the folders of the directory server (%s, %s).\n"), REF_SLAPD_D,
                inst.dbDir.c_str());
        return -1;
    }
    std::string err;
    // Database 0 is cn=config. It has to be loaded first, because the second slapadd reads it from
    // the same folder to find the database that serves the suffix.
    int rc =
        ref_run({REF_SLAPADD, "-q", "-F", REF_SLAPD_D, "-n", "0"}, config, nullptr, nullptr, &err);
    if (rc == 0 && !data.empty())
        rc = ref_run({REF_SLAPADD, "-q", "-F", REF_SLAPD_D, "-b", inst.suffix}, data, nullptr,
                     nullptr, &err);
    if (rc != 0) {
        ref_say(_("Unable to create the directory server's database: %s\n"),
                ref_firstLine(err).c_str());
        return -1;
    }
    // Comes after both loads, since the files slapadd creates belong to the user who runs it.
    if (ref_reownDatabase(inst) != 0) {
        ref_say(_("Unable to hand the directory server's files to its user %s.\n"),
                REF_DAEMON_USER);
        return -1;
    }
    // The record is written last, so on a new host a creation that failed earlier does not pass
    // ref_instanceConfigured.
    return ref_writeInstance(inst);
}

int ref_reownDatabase(const RefInstance &inst)
{
    return giveToDaemon(REF_SLAPD_D) == 0 && giveToDaemon(inst.dbDir) == 0 ? 0 : -1;
}

int ref_instanceAnswers(const std::string &base)
{
    std::vector<RefEntry> entries;
    // The attribute list "1.1" asks for no attributes: it is enough that the base entry comes
    // back. The null url selects the local socket.
    int rc = ref_search(nullptr, "", nullptr, base, "base", "(objectClass=*)", {"1.1"}, &entries,
                        nullptr);
    return rc == 0 && !entries.empty();
}

int ref_startInstance(void)
{
    std::string err;
    int rc = ref_run({REF_INIT_SCRIPT, "start"}, "", nullptr, nullptr, &err);
    if (rc != 0) {
        ref_say(_("Unable to start the directory server: %s\n"), ref_firstLine(err).c_str());
        return -1;
    }
    return 0;
}

int ref_stopInstance(void)
{
    std::string err;
    int rc = ref_run({REF_INIT_SCRIPT, "stop"}, "", nullptr, nullptr, &err);
    if (rc != 0) {
        ref_say(_("Unable to stop the directory server: %s\n"), ref_firstLine(err).c_str());
        return -1;
    }
    return 0;
}

// The record goes with the configuration folder, so inst must have been read before this call. The
// daemon is not stopped here.
void ref_removeInstance(const RefInstance &inst)
{
    removeTree(REF_CONF_DIR);
    // With an empty dbDir the paths below would become "/data.mdb" and "/lock.mdb" in the root
    // folder.
    if (!inst.dbDir.empty()) {
        for (const char *f : {"/data.mdb", "/lock.mdb"})
            unlink((inst.dbDir + f).c_str());
        // rmdir only removes an empty folder, so one that also holds other files stays.
        rmdir(inst.dbDir.c_str());
    }
}

int ref_instanceConfigured(void)
{
    RefInstance inst;
    struct stat st;
    // slapd keeps the top entry of cn=config in this file, so its presence shows that the
    // configuration was loaded.
    if (!ref_readInstance(&inst) || stat(REF_SLAPD_D "/cn=config.ldif", &st) != 0)
        return 0;
    return stat((inst.dbDir + "/data.mdb").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int ref_hashSecret(const char *secret, std::string *hash)
{
    // -n leaves out the newline after the hash, so that it can go into an LDIF value as it is.
    int rc = ref_run({REF_SLAPPASSWD, "-n", "-h", "{SSHA}", "-T", REF_SECRET_FILE}, "", secret,
                     hash, nullptr);
    // The prefix is checked as well, so output that is not an SSHA hash counts as a failure even
    // with status 0.
    return rc == 0 && hash->compare(0, 6, "{SSHA}") == 0 ? 0 : -1;
}

std::string ref_newToken(void)
{
    unsigned char raw[24];
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    ssize_t n = fd >= 0 ? read(fd, raw, sizeof raw) : -1;
    if (fd >= 0)
        close(fd);
    // A short read is refused and not padded, so callers must treat an empty token as failure.
    if (n != (ssize_t)sizeof raw)
        return "";
    std::string token;
    for (unsigned char c : raw) {
        char hex[3];
        // Two digits per byte, with a leading zero: byte 10 gives "0a", and 24 bytes give 48
        // digits.
        snprintf(hex, sizeof hex, "%02x", c);
        token += hex;
    }
    // Unlike a plain memset, this is not dropped by the compiler although raw is not used again.
    explicit_bzero(raw, sizeof raw);
    return token;
}
