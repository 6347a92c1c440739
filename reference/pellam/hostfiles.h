/* The host's side of the account module: its folder with the record of what
 * it set up and the workstation's secret, the copies of the host's own
 * nsswitch.conf and nslcd.conf that it puts back on removal, the files it
 * writes in their place, and the two daemons. */
#ifndef REF_HOSTFILES_H
#define REF_HOSTFILES_H

#include <string>

/* clang-format off */
#define PELLAM_DIR         "/etc/opt/tarn/pellam"       /* mode 0700 */
#define PELLAM_RECORD      PELLAM_DIR "/state"
#define PELLAM_SECRET      PELLAM_DIR "/secret"         /* mode 0600 */
#define PELLAM_NSSWITCH    "/etc/nsswitch.conf"
#define PELLAM_NSLCD_CONF  "/etc/nslcd.conf"
#define PELLAM_NSLCD       "/usr/sbin/nslcd"
#define PELLAM_DAEMON_INIT "/etc/rc.d/init.d/tarn_pellamcd"
#define PELLAM_NSCD        "/usr/sbin/nscd"
#define PELLAM_NSCD_INIT   "/etc/rc.d/init.d/nscd"
/* clang-format on */

/* What the module set up on this host, kept in PELLAM_RECORD. */
typedef struct PellamRecord {
    std::string tree;        /* the tree's name */
    std::string suffix;      /* dc=TREE */
    std::string workstation; /* the workstation object's DN */
    std::string base;        /* the Partition Root's DN: the accounts' base */
    std::string url;         /* the server that nslcd asks */
} PellamRecord;

/* 1 when the record was read and names a workstation object. */
int pellam_readRecord(PellamRecord *rec);

/* nsswitch.conf's text with the LDAP source added to its passwd and group
 * lines (a missing line is added with files before ldap). */
std::string pellam_nsswitchWithLdap(const std::string &text);
/* nslcd.conf's text for rec, bound as the workstation with secret. */
std::string pellam_nslcdConf(const PellamRecord &rec, const std::string &secret);

/* Saves the host's files, writes the module's ones, the secret and the
 * record, and starts the daemons. 0 on success; on failure the host is as
 * before and a message was printed. */
int pellam_setUpHost(const PellamRecord &rec, const std::string &secret);
/* Stops the account daemon, puts the host's own files back, lets the cache
 * forget the tree's accounts and removes the module's folder. 0 on success. */
int pellam_tearDownHost(void);
/* Restarts the account daemon with the written configuration (an upgrade). */
int pellam_restartDaemon(void);

#endif
