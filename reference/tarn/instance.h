/* The module's own slapd instance: its folders, its record of what it
 * serves, its configuration (cn=config) and database made with slapadd, and
 * its start and stop through its init script. */
#ifndef REF_INSTANCE_H
#define REF_INSTANCE_H

#include <string>
#include <vector>

/* clang-format off */
#define REF_CONF_DIR     "/etc/opt/tarn/ldap"          /* the module's folder */
#define REF_SLAPD_D      REF_CONF_DIR "/slapd.d"       /* the instance's cn=config */
#define REF_STATE_FILE   REF_CONF_DIR "/instance"      /* what the instance serves */
#define REF_RUN_DIR      "/run/tarnldap"               /* pid file and socket */
#define REF_LDAPI_URL    "ldapi://%2Frun%2Ftarnldap%2Fldapi"
#define REF_INIT_SCRIPT  "/etc/rc.d/init.d/tarnldap"
#define REF_LISTEN_FILE  "/etc/default/tarnldap"       /* LISTEN=ADDRESS[:PORT] */
#define REF_SLAPD        "/usr/sbin/slapd"
#define REF_SLAPADD      "/usr/sbin/slapadd"
#define REF_SLAPINDEX    "/usr/sbin/slapindex"
#define REF_SLAPTEST     "/usr/sbin/slaptest"
#define REF_SLAPPASSWD   "/usr/sbin/slappasswd"
#define REF_DEFAULT_PORT 389
#define REF_DAEMON_USER  "openldap"
/* clang-format on */

/* Another server of the tree, as its server object describes it. */
typedef struct RefServer {
    std::string dn;
    std::string url; /* ldap://ADDRESS:PORT/ */
    int sid;         /* its replication server id */
} RefServer;

/* What the instance serves, kept in REF_STATE_FILE. */
typedef struct RefInstance {
    std::string tree;     /* the tree's name */
    std::string suffix;   /* dc=TREE */
    std::string adminDn;  /* the manager */
    std::string serverDn; /* this host's server object */
    std::string url;      /* where other servers reach it; empty: socket only */
    std::string dbDir;    /* the mdb database's folder */
    int sid;              /* its replication server id */
} RefInstance;

/* 1 when the record was read and names a suffix and a database folder. */
int ref_readInstance(RefInstance *inst);
/* 0 when the record was written (mode 0644, replaced at once). */
int ref_writeInstance(const RefInstance &inst);

/* The address and port to listen on: REF_LISTEN_FILE's LISTEN= line, else
 * the host's first IPv4 address that is not a loopback one and port 389.
 * 0 when one was found; a message was printed otherwise. */
int ref_listenAddress(std::string *address, int *port);
/* ldap://ADDRESS:PORT/ of a server's address as the tool passes it
 * (ADDRESS, ADDRESS:PORT or an ldap:// URL). Empty when it is empty. */
std::string ref_serverUrl(const char *address);
/* 1 when something listens on address:port already. */
int ref_portTaken(const std::string &address, int port);

/* The cn=config LDIF of the instance: the schema, the manager, the ACLs,
 * the server id, the synchronisation provider and, for each peer, a
 * consumer that binds as the replicator with token. */
std::string ref_configLdif(const RefInstance &inst, const std::vector<RefServer> &peers,
                           const std::string &token);
/* The replicator's DN, the identity under which servers read each other. */
std::string ref_replicatorDn(const std::string &suffix);
/* The syncrepl setting that reads peer's copy of the tree. */
std::string ref_syncreplValue(const RefInstance &inst, const RefServer &peer,
                              const std::string &token);

/* Makes the folders, loads config with slapadd into REF_SLAPD_D and data
 * (when not empty) into the database, hands the files to the daemon's
 * user. 0 on success; a message was printed otherwise. */
int ref_createInstance(const RefInstance &inst, const std::string &config, const std::string &data);
/* Hands the configuration and the database to the daemon's user again
 * (after a tool that ran as root wrote to them). 0 on success. */
int ref_reownDatabase(const RefInstance &inst);
/* Start and stop through the init script; 0 on success. Start waits until
 * the instance answers on its socket. */
int ref_startInstance(void);
int ref_stopInstance(void);
/* Removes the instance's configuration, record and database. */
void ref_removeInstance(const RefInstance &inst);
/* 1 when the instance is configured (its cn=config and record) and its
 * database is present. */
int ref_instanceConfigured(void);
/* 1 when the instance answers a search of base on its socket. */
int ref_instanceAnswers(const std::string &base);

/* The password hashed by slappasswd ({SSHA}), read from a pipe. 0 on success. */
int ref_hashSecret(const char *secret, std::string *hash);
/* A fresh random token of 48 hex digits, for the replicator. */
std::string ref_newToken(void);

#endif
