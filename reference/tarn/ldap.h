/* The directory's programs as this module calls them: searches and changes
 * on the own instance through its local socket as the superuser (SASL
 * EXTERNAL, no password), on another server bound as the administrator,
 * the password read from a pipe; and the LDIF that comes back. */
#ifndef REF_LDAP_H
#define REF_LDAP_H

#include <map>
#include <string>
#include <vector>

/* One entry of a search result: its DN and each attribute's values, the
 * attribute names as the server spells them. */
typedef struct RefEntry {
    std::string dn;
    std::map<std::string, std::vector<std::string>> attrs;
} RefEntry;

/* Exit statuses of the programs that this module tells apart. */
#define REF_LDAP_OK 0
#define REF_LDAP_NO_SUCH_OBJECT 32
#define REF_LDAP_INVALID_CREDENTIALS 49
#define REF_LDAP_ALREADY_EXISTS 68
#define REF_LDAP_SERVER_DOWN 255 /* "Can't contact LDAP server" */

/* The entries of an unwrapped LDIF text (base64 values decoded). */
std::vector<RefEntry> ref_parseLdif(const std::string &ldif);
/* The first value of attr in entry, empty when it has none (names compared
 * without regard to case). */
std::string ref_attr(const RefEntry &entry, const char *attr);
std::vector<std::string> ref_attrs(const RefEntry &entry, const char *attr);

/* A search; scope is "base", "one" or "sub". On the own instance when url
 * is null, else at url bound as bindDn with password. Returns the program's
 * status, the entries in *entries, its complaint in *err. */
int ref_search(const char *url, const std::string &bindDn, const char *password,
               const std::string &base, const char *scope, const std::string &filter,
               const std::vector<std::string> &attrs, std::vector<RefEntry> *entries,
               std::string *err);
/* ldapmodify of ldif (with -a: records without changetype add entries),
 * on the own instance when url is null. */
int ref_modify(const char *url, const std::string &bindDn, const char *password,
               const std::string &ldif, std::string *err);
/* A bind as bindDn at url with password: status of ldapwhoami. */
int ref_bind(const std::string &url, const std::string &bindDn, const char *password,
             std::string *err);
/* The first line of a program's complaint, for a message. */
std::string ref_firstLine(const std::string &text);

#endif
