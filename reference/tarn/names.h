/* How the tool's names map to LDAP: a tree is one naming context dc=TREE,
 * and a dotted name with context such as CN=admin.O=corp is the DN
 * cn=admin,o=corp under the tree's suffix. Kept in this one place. */
#ifndef REF_NAMES_H
#define REF_NAMES_H

#include <string>
#include <vector>

/* The tree's naming context: "dc=" and the tree name. Empty for an empty or
 * unusable name (one with a character that is not a letter, digit, '_'
 * or '-'). */
std::string ref_treeSuffix(const char *treeName);

/* The DN of a dotted name below suffix: its parts, leaf first, split at
 * every '.' that no backslash escapes, each TYPE=value with the type in
 * lower case and the value escaped for a DN; a part without a type is cn=
 * when it is the leaf and ou= otherwise. A trailing ".[Root]" is dropped.
 * Empty when the name is empty or has an empty part. */
std::string ref_nameToDn(const char *name, const std::string &suffix);

/* The entries that lead from the suffix down to dn, outermost first, dn
 * itself included: for cn=admin,o=corp,dc=T they are o=corp,dc=T and
 * cn=admin,o=corp,dc=T. Empty when dn does not lie below suffix. */
std::vector<std::string> ref_pathBelow(const std::string &dn, const std::string &suffix);

/* The LDIF of one container entry dn (its first RDN picks the object
 * class: o organization, ou organizationalUnit, dc domain, l locality,
 * c country, cn organizationalRole, any other extensibleObject), ended by an
 * empty line. An auxiliary class, when given, is added to it. */
std::string ref_containerLdif(const std::string &dn, const char *auxiliary = nullptr);

/* The first RDN's type and value of dn (the value unescaped). */
std::string ref_rdnType(const std::string &dn);
std::string ref_rdnValue(const std::string &dn);

#endif
