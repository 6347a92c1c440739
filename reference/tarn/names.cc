/* The mapping of the tool's tree and dotted names to LDAP names. */
#include "names.h"

#include <ctype.h>
#include <string.h>

// Only letters, digits, '_' and '-' pass, so the name needs no escaping and makes a single dc
// part. "ACME_1" gives "dc=ACME_1" with its case kept, while "a.b" gives an empty result, which
// callers must treat as an invalid name.
std::string ref_treeSuffix(const char *treeName)
{
    if (!treeName || !*treeName)
        return "";
    for (const char *p = treeName; *p; p++)
        if (!isalnum((unsigned char)*p) && *p != '_' && *p != '-')
            return "";
    return std::string("dc=") + treeName;
}

/* A value escaped for a DN: the special characters get a backslash, a
 * leading blank or '#' and a trailing blank too. */
static std::string escapeValue(const std::string &value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); i++) {
        char c = value[i];
        bool edge = (i == 0 && (c == ' ' || c == '#')) || (i + 1 == value.size() && c == ' ');
        if (edge || strchr(",+\"\\<>;=", c))
            out += '\\';
        out += c;
    }
    return out;
}

/* Splits name at each '.' that no backslash escapes; "\." becomes ".". */
static std::vector<std::string> dottedParts(const std::string &name)
{
    // Starts with one empty part, so there is always a back() to append to. "a\.b.c" gives "a.b"
    // and "c", and "a..b" gives an empty part in the middle, which ref_nameToDn refuses.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < name.size(); i++) {
        if (name[i] == '\\' && i + 1 < name.size() && name[i + 1] == '.') {
            parts.back() += '.';
            i++;
        } else if (name[i] == '.') {
            parts.emplace_back();
        } else {
            parts.back() += name[i];
        }
    }
    return parts;
}

static bool endsWithRoot(const std::string &part)
{
    static const char root[] = "[root]";
    // sizeof counts the closing NUL, hence the -1. Equal lengths also keep the loop below inside
    // root.
    if (part.size() != sizeof root - 1)
        return false;
    for (size_t i = 0; i < part.size(); i++)
        if (tolower((unsigned char)part[i]) != root[i])
            return false;
    return true;
}

// With suffix dc=T the name "host.dept.o=acme.[Root]" becomes "cn=host,ou=dept,o=acme,dc=T". The
// first part defaults to cn and later ones to ou, unless a part brings its own type. An empty
// result means that the name was not valid.
std::string ref_nameToDn(const char *name, const std::string &suffix)
{
    if (!name || !*name || suffix.empty())
        return "";
    std::vector<std::string> parts = dottedParts(name);
    // Dropped only when something stands before it; a lone "[root]" is treated as an ordinary
    // name.
    if (parts.size() > 1 && endsWithRoot(parts.back()))
        parts.pop_back();
    std::string dn;
    for (size_t i = 0; i < parts.size(); i++) {
        const std::string &part = parts[i];
        // The first '=' divides type from value; any later one stays in the value and is escaped.
        size_t eq = part.find('=');
        std::string type, value;
        if (eq == std::string::npos) {
            type = i == 0 ? "cn" : "ou";
            value = part;
        } else {
            type = part.substr(0, eq);
            value = part.substr(eq + 1);
        }
        if (type.empty() || value.empty())
            return "";
        for (char &c : type) {
            // The type goes into the DN without escaping, so only letters, digits and '-' may
            // pass.
            if (!isalnum((unsigned char)c) && c != '-')
                return "";
            c = (char)tolower((unsigned char)c);
        }
        dn += type + "=" + escapeValue(value) + ",";
    }
    return dn + suffix;
}

/* Offsets just past each ',' of dn that no backslash escapes. */
static std::vector<size_t> rdnStarts(const std::string &dn)
{
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < dn.size(); i++) {
        // Steps over the escaped character too: "ou=a\,b,dc=T" gives the offsets 0 and 8, and not
        // one after the escaped comma.
        if (dn[i] == '\\')
            i++;
        else if (dn[i] == ',')
            starts.push_back(i + 1);
    }
    return starts;
}

// Lists the DNs from just below the suffix down to dn itself, so that a parent comes before its
// child and entries can be made in this order. "cn=h,ou=d,dc=T" below "dc=T" gives "ou=d,dc=T",
// then "cn=h,ou=d,dc=T".
std::vector<std::string> ref_pathBelow(const std::string &dn, const std::string &suffix)
{
    std::vector<std::string> path;
    // The comma before the suffix is required, so "xdc=T" does not count as below "dc=T". The
    // suffix itself and a DN outside it give an empty list. The comparison heeds case.
    if (suffix.empty() || dn.size() <= suffix.size() + 1 ||
        dn.compare(dn.size() - suffix.size(), suffix.size(), suffix) != 0 ||
        dn[dn.size() - suffix.size() - 1] != ',')
        return path;
    // Offsets within the suffix are left out: in the example above the starts are 0, 5 and 10, and
    // the suffix begins at 10.
    for (size_t start : rdnStarts(dn))
        if (start < dn.size() - suffix.size())
            path.insert(path.begin(), dn.substr(start));
    return path;
}

std::string ref_rdnType(const std::string &dn)
{
    size_t eq = dn.find('=');
    // Without a '=' the type is empty.
    std::string type = dn.substr(0, eq == std::string::npos ? 0 : eq);
    for (char &c : type)
        c = (char)tolower((unsigned char)c);
    return type;
}

// Undoes escapeValue for the first part of the DN: "cn=a\,b,ou=x" gives "a,b".
std::string ref_rdnValue(const std::string &dn)
{
    size_t eq = dn.find('=');
    if (eq == std::string::npos)
        return "";
    std::string value;
    for (size_t i = eq + 1; i < dn.size(); i++) {
        if (dn[i] == '\\' && i + 1 < dn.size()) {
            value += dn[++i];
            continue;
        }
        // An unescaped ',' ends the first part, and a '+' ends its first value.
        if (dn[i] == ',' || dn[i] == '+')
            break;
        value += dn[i];
    }
    return value;
}

std::string ref_containerLdif(const std::string &dn, const char *auxiliary)
{
    static const struct {
        const char *type;
        const char *objectClass;
    } classes[] = {
        {"o", "organization"},
        {"ou", "organizationalUnit"},
        {"dc", "domain"},
        {"l", "locality"},
        {"c", "country"},
        {"cn", "organizationalRole"},
        {nullptr, "extensibleObject"},
    };
    std::string type = ref_rdnType(dn);
    int i = 0;
    // The types in the table are lower case, as ref_rdnType returns them. The row with the null
    // type ends the search and serves all other types, so it must stay last.
    while (classes[i].type && type != classes[i].type)
        i++;
    std::string ldif = "dn: " + dn + "\nobjectClass: " + classes[i].objectClass + "\n";
    if (auxiliary)
        ldif += std::string("objectClass: ") + auxiliary + "\n";
    // The naming attribute is repeated as a value of the entry, unescaped: "ou=a\,b,dc=T" gets the
    // line "ou: a,b". The empty line at the end lets several of these records be joined into one
    // LDIF text.
    return ldif + type + ": " + ref_rdnValue(dn) + "\n\n";
}
