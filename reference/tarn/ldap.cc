/* Searches and changes through ldapsearch and ldapmodify, and the LDIF
 * reader for their output. */
#include "ldap.h"

#include <string.h>
#include <strings.h>

#include "instance.h"
#include "run.h"

#define LDAPSEARCH "/usr/bin/ldapsearch"
#define LDAPMODIFY "/usr/bin/ldapmodify"
#define LDAPWHOAMI "/usr/bin/ldapwhoami"
/* Seconds to wait for another server's answer before giving up. */
#define REMOTE_TIMEOUT "5"

static int b64value(char c)
{
    // The index in this string is the digit's value. The test for NUL is needed because strchr
    // would find the closing NUL and return 64. Padding, blanks and other foreign characters give
    // -1.
    const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char *p = c ? strchr(digits, c) : nullptr;
    return p ? (int)(p - digits) : -1;
}

static std::string base64Decode(const std::string &text)
{
    std::string out;
    int bits = 0, acc = 0;
    for (char c : text) {
        int v = b64value(c);
        if (v < 0)
            continue;
        acc = (acc << 6) | v;
        bits += 6;
        // Each digit brings 6 bits, and a byte leaves once 8 are there. "TQ==" holds the digits 19
        // and 16, so acc is 1232 with 12 bits; shifted right by 4 that is 77, "M". The 4 bits left
        // over are dropped.
        if (bits >= 8) {
            bits -= 8;
            out += (char)((acc >> bits) & 0xff);
        }
    }
    return out;
}

// An empty line ends an entry and the next dn line opens one. cur points into the vector, which
// may move its elements as it grows, so it is set anew after every emplace_back.
std::vector<RefEntry> ref_parseLdif(const std::string &ldif)
{
    std::vector<RefEntry> entries;
    RefEntry *cur = nullptr;
    size_t pos = 0;
    while (pos <= ldif.size()) {
        size_t nl = ldif.find('\n', pos);
        std::string line = ldif.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        // Without a final newline pos goes past the end, which stops the loop after this last
        // line.
        pos = nl == std::string::npos ? ldif.size() + 1 : nl + 1;
        /* a folded line goes on the previous one (output is unwrapped, but
         * be tolerant) */
        while (pos < ldif.size() && ldif[pos] == ' ') {
            size_t next = ldif.find('\n', pos);
            // Only the one blank that marks the fold is dropped; further blanks belong to the
            // value.
            line += ldif.substr(pos + 1,
                                next == std::string::npos ? std::string::npos : next - pos - 1);
            pos = next == std::string::npos ? ldif.size() + 1 : next + 1;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty()) {
            cur = nullptr;
            continue;
        }
        if (line[0] == '#')
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::string value;
        // A second colon marks a base64 value, as in "cn:: TQ==". The blank after it needs no
        // care, since the decoder skips it.
        if (colon + 1 < line.size() && line[colon + 1] == ':')
            value = base64Decode(line.substr(colon + 2));
        else
            value = line.substr(line.find_first_not_of(' ', colon + 1) == std::string::npos
                                    ? line.size()
                                    : line.find_first_not_of(' ', colon + 1));
        // Outside an entry only a dn line counts, so a header such as "version: 1" is passed over.
        if (!cur) {
            if (strcasecmp(name.c_str(), "dn") != 0)
                continue;
            entries.emplace_back();
            cur = &entries.back();
            cur->dn = value;
            continue;
        }
        // Repeated lines of one attribute collect under one name in the order they came.
        cur->attrs[name].push_back(value);
    }
    return entries;
}

std::vector<std::string> ref_attrs(const RefEntry &entry, const char *attr)
{
    // The map's own lookup tells upper from lower case, so the names are compared one by one.
    for (const auto &a : entry.attrs)
        if (strcasecmp(a.first.c_str(), attr) == 0)
            return a.second;
    return {};
}

std::string ref_attr(const RefEntry &entry, const char *attr)
{
    std::vector<std::string> values = ref_attrs(entry, attr);
    return values.empty() ? "" : values[0];
}

std::string ref_firstLine(const std::string &text)
{
    // Leading blanks and empty lines are skipped: "\n error\nmore" gives "error".
    size_t start = text.find_first_not_of("\n ");
    if (start == std::string::npos)
        return "";
    size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

/* The connection options: the own instance over its socket as the
 * superuser, or url bound as bindDn with the password on the pipe. */
static void connection(std::vector<std::string> *argv, const char *url, const std::string &bindDn)
{
    // Here bindDn is ignored: the server takes the identity from the process at the other end of
    // the socket, so the caller must run as root to get the superuser's rights. -Q silences the
    // SASL messages.
    if (!url) {
        argv->insert(argv->end(), {"-Q", "-Y", "EXTERNAL", "-H", REF_LDAPI_URL});
        return;
    }
    argv->insert(argv->end(), {"-x", "-H", url, "-o", "nettimeout=" REMOTE_TIMEOUT});
    // An empty bindDn makes the bind anonymous. This test has to agree with the one in ref_search
    // and ref_modify that decides whether a password is handed to ref_run.
    if (!bindDn.empty())
        argv->insert(argv->end(), {"-D", bindDn, "-y", REF_SECRET_FILE});
}

int ref_search(const char *url, const std::string &bindDn, const char *password,
               const std::string &base, const char *scope, const std::string &filter,
               const std::vector<std::string> &attrs, std::vector<RefEntry> *entries,
               std::string *err)
{
    // -LLL leaves out comments and the version line, and ldif-wrap=no keeps each value on one
    // line.
    std::vector<std::string> argv = {LDAPSEARCH, "-LLL", "-o", "ldif-wrap=no"};
    connection(&argv, url, bindDn);
    // ldapsearch takes the first argument that is not an option as the filter and the rest as
    // attributes, so this order must stay.
    argv.insert(argv.end(), {"-b", base, "-s", scope, filter});
    argv.insert(argv.end(), attrs.begin(), attrs.end());
    std::string out;
    int rc = ref_run(argv, "", url && !bindDn.empty() ? password : nullptr, &out, err);
    // The entries are replaced whatever the status is, so callers have to look at rc before they
    // trust an empty or short list.
    if (entries)
        *entries = ref_parseLdif(out);
    return rc;
}

int ref_modify(const char *url, const std::string &bindDn, const char *password,
               const std::string &ldif, std::string *err)
{
    // Without -c ldapmodify stops at the first record that fails, and the records before it stay
    // applied.
    std::vector<std::string> argv = {LDAPMODIFY, "-a"};
    connection(&argv, url, bindDn);
    return ref_run(argv, ldif, url && !bindDn.empty() ? password : nullptr, nullptr, err);
}

int ref_bind(const std::string &url, const std::string &bindDn, const char *password,
             std::string *err)
{
    std::vector<std::string> argv = {LDAPWHOAMI};
    // c_str() is never null, so this takes the network branch and never the local socket.
    connection(&argv, url.c_str(), bindDn);
    return ref_run(argv, "", password, nullptr, err);
}
