/* The driver set and its drivers, written at a server of the tree bound as
 * the administrator; the module's record of them on this host. */
#include "driverset.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ldap.h"
#include "names.h"
#include "record.h"
#include "run.h"
#include "say.h"

static std::string optionValues(int options)
{
    /* 1 both, 2 publisher only, 3 subscriber only, 4 none */
    bool publisher = options == 1 || options == 2, subscriber = options == 1 || options == 3;
    return "info: options=" + std::to_string(options) +
           "\ninfo: publisher=" + (publisher ? "TRUE" : "FALSE") +
           "\ninfo: subscriber=" + (subscriber ? "TRUE" : "FALSE") + "\n";
}

static std::string driverLdif(const XqDriver &d, const std::string &setDn)
{
    return "dn: " + d.dn +
           "\nobjectClass: applicationProcess\nobjectClass: extensibleObject\ncn: " +
           ref_rdnValue(d.dn) + "\ndescription: " XQ_DRIVER_MARK "\ninfo: kind=" + d.kind + "\n" +
           optionValues(d.options) + "seeAlso: " + setDn + "\n\n";
}

static std::string setLdif(const std::string &setDn, int choice,
                           const std::vector<XqDriver> &drivers)
{
    std::string l = "dn: " + setDn +
                    "\nobjectClass: applicationProcess\nobjectClass: extensibleObject\n"
                    "cn: " +
                    ref_rdnValue(setDn) +
                    "\ndescription: " XQ_SET_MARK "\ninfo: choice=" + std::to_string(choice) + "\n";
    for (const XqDriver &d : drivers)
        l += "seeAlso: " + d.dn + "\n";
    return l + "\n";
}

static int loginFailed(int rc, const std::string &url, const std::string &adminDn,
                       const std::string &err)
{
    if (rc == REF_LDAP_INVALID_CREDENTIALS)
        ref_say(_("Unable to log in to the directory server at %s as %s: wrong password or no such "
                  "administrator.\n"),
                url.c_str(), adminDn.c_str());
    else
        ref_say(_("Unable to reach the directory server at %s: %s\n"), url.c_str(),
                ref_firstLine(err).c_str());
    return -1;
}

static int exists(const std::string &url, const std::string &adminDn, const char *password,
                  const std::string &dn, std::string *err)
{
    std::vector<RefEntry> entries;
    int rc = ref_search(url.c_str(), adminDn, password, dn, "base", "(objectClass=*)", {"1.1"},
                        &entries, err);
    if (rc == 0)
        return entries.empty() ? 0 : 1;
    return rc == REF_LDAP_NO_SUCH_OBJECT ? 0 : -1;
}

static void deleteEntry(const std::string &url, const std::string &adminDn, const char *password,
                        const std::string &dn)
{
    ref_modify(url.c_str(), adminDn, password, "dn: " + dn + "\nchangetype: delete\n\n", nullptr);
}

int xq_makeDriverSet(const std::string &url, const std::string &adminDn, const char *password,
                     const std::string &suffix, const std::string &setDn, int choice,
                     const std::vector<XqDriver> &drivers)
{
    std::string err;
    int rc = ref_bind(url, adminDn, password, &err);
    if (rc != 0)
        return loginFailed(rc, url, adminDn, err);
    std::vector<std::string> path = ref_pathBelow(setDn, suffix);
    path.pop_back();
    for (const std::string &dn : path) {
        int found = exists(url, adminDn, password, dn, &err);
        if (found == 0 &&
            ref_modify(url.c_str(), adminDn, password, ref_containerLdif(dn), &err) == 0)
            found = 1;
        if (found != 1) {
            ref_say(_("Unable to create %s in the tree: %s\n"), dn.c_str(),
                    ref_firstLine(err).c_str());
            return -1;
        }
    }
    if (exists(url, adminDn, password, setDn, &err) != 0) {
        ref_say(_("The driver set %s exists in the tree already.\n"), setDn.c_str());
        return -1;
    }
    rc = ref_modify(url.c_str(), adminDn, password, setLdif(setDn, choice, drivers), &err);
    for (size_t i = 0; rc == 0 && i < drivers.size(); i++) {
        rc = ref_modify(url.c_str(), adminDn, password, driverLdif(drivers[i], setDn), &err);
        if (rc != 0) {
            while (i-- > 0)
                deleteEntry(url, adminDn, password, drivers[i].dn);
            deleteEntry(url, adminDn, password, setDn);
        }
    }
    if (rc != 0) {
        ref_say(_("Unable to create the driver set %s: %s\n"), setDn.c_str(),
                ref_firstLine(err).c_str());
        return -1;
    }
    return 0;
}

int xq_updateOptions(const std::string &url, const std::string &adminDn, const char *password,
                     const std::vector<XqDriver> &drivers, const std::string &setDn, int choice)
{
    std::string err;
    std::string ldif = "dn: " + setDn + "\nchangetype: modify\nreplace: info\ninfo: choice=" +
                       std::to_string(choice) + "\n-\n\n";
    for (const XqDriver &d : drivers)
        ldif += "dn: " + d.dn + "\nchangetype: modify\nreplace: info\ninfo: kind=" + d.kind + "\n" +
                optionValues(d.options) + "-\n\n";
    int rc = ref_modify(url.c_str(), adminDn, password, ldif, &err);
    if (rc != 0) {
        if (rc == REF_LDAP_INVALID_CREDENTIALS || rc == REF_LDAP_SERVER_DOWN)
            return loginFailed(rc, url, adminDn, err);
        ref_say(_("Unable to change the drivers of the driver set %s: %s\n"), setDn.c_str(),
                ref_firstLine(err).c_str());
        return -1;
    }
    return 0;
}

int xq_removeDriverSet(const std::string &url, const std::string &adminDn, const char *password,
                       const XqRecord &rec)
{
    std::string err;
    std::vector<std::string> dns = rec.drivers;
    dns.push_back(rec.set);
    for (const std::string &dn : dns) {
        int rc = ref_modify(url.c_str(), adminDn, password,
                            "dn: " + dn + "\nchangetype: delete\n\n", &err);
        if (rc == 0 || rc == REF_LDAP_NO_SUCH_OBJECT)
            continue;
        if (rc == REF_LDAP_INVALID_CREDENTIALS || rc == REF_LDAP_SERVER_DOWN)
            return loginFailed(rc, url, adminDn, err);
        ref_say(_("Unable to remove %s from the tree: %s\n"), dn.c_str(),
                ref_firstLine(err).c_str());
        return -1;
    }
    return 0;
}

static std::string lineValue(const std::string &line, const char *key)
{
    size_t n = strlen(key);
    return line.compare(0, n + 1, std::string(key) + "=") == 0 ? line.substr(n + 1) : "";
}

int xq_readRecord(XqRecord *rec)
{
    int fd = open(XQ_RECORD, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, (size_t)n);
    close(fd);
    *rec = XqRecord();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        std::string v;
        if (!(v = lineValue(line, "suffix")).empty())
            rec->suffix = v;
        else if (!(v = lineValue(line, "url")).empty())
            rec->url = v;
        else if (!(v = lineValue(line, "set")).empty())
            rec->set = v;
        else if (!(v = lineValue(line, "driver")).empty())
            rec->drivers.push_back(v);
    }
    return !rec->set.empty() && !rec->suffix.empty();
}

int xq_writeRecord(const XqRecord &rec)
{
    if (mkdir(XQ_DIR, 0755) != 0 && errno != EEXIST)
        return -1;
    std::string text = "# the TARN driver set recorded by this host\nsuffix=" + rec.suffix +
                       "\nurl=" + rec.url + "\nset=" + rec.set + "\n";
    for (const std::string &d : rec.drivers)
        text += "driver=" + d + "\n";
    return ref_writeRecord(XQ_RECORD, text);
}

void xq_removeRecord(void)
{
    unlink(XQ_RECORD);
    rmdir(XQ_DIR);
}
