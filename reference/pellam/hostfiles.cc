/* The host's files and daemons for the account module. Every file is
 * replaced by a rename, so that a reader sees the old or the new one; the
 * host's own nsswitch.conf and nslcd.conf are kept as they were (bytes,
 * mode, owner) and renamed back on removal. */
#include "hostfiles.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "ldap.h"
#include "record.h"
#include "run.h"
#include "say.h"

#define NSSWITCH_SAVED PELLAM_DIR "/nsswitch.conf.host"
#define NSLCD_SAVED PELLAM_DIR "/nslcd.conf.host"
/* present when the host had no nslcd.conf of its own */
#define NSLCD_NONE PELLAM_DIR "/nslcd.conf.none"

static int readFile(const char *path, std::string *text, struct stat *st)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    text->clear();
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text->append(buf, (size_t)n);
    int ok = n == 0 && (!st || fstat(fd, st) == 0);
    close(fd);
    return ok ? 0 : -1;
}

/* Writes text to path through a new file beside it, with mode and owner. */
static int writeFile(const std::string &path, const std::string &text, mode_t mode, uid_t uid,
                     gid_t gid)
{
    std::string tmp = path + ".tarn-new";
    unlink(tmp.c_str());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    ok = fchown(fd, uid, gid) == 0 && ok;
    ok = fchmod(fd, mode) == 0 && ok;
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

int pellam_readRecord(PellamRecord *rec)
{
    std::string text;
    if (readFile(PELLAM_RECORD, &text, nullptr) != 0)
        return 0;
    rec->tree = ref_recordValue(text, "tree");
    rec->suffix = ref_recordValue(text, "suffix");
    rec->workstation = ref_recordValue(text, "workstation");
    rec->base = ref_recordValue(text, "base");
    rec->url = ref_recordValue(text, "url");
    return !rec->workstation.empty() && !rec->suffix.empty();
}

static int writeRecord(const PellamRecord &rec)
{
    std::string text = "# the TARN account module of this host\n";
    text += "tree=" + rec.tree + "\nsuffix=" + rec.suffix + "\nworkstation=" + rec.workstation +
            "\nbase=" + rec.base + "\nurl=" + rec.url + "\n";
    return writeFile(PELLAM_RECORD, text, 0644, 0, 0);
}

/* 1 when the first word after "name:" on a line up to its end or '#'
 * holds the source. */
static int hasSource(const std::string &line, const char *source)
{
    size_t colon = line.find(':');
    std::string rest =
        line.substr(colon + 1, line.find('#') == std::string::npos ? std::string::npos
                                                                   : line.find('#') - colon - 1);
    size_t pos = 0;
    while ((pos = rest.find_first_not_of(" \t", pos)) != std::string::npos) {
        size_t end = rest.find_first_of(" \t", pos);
        if (rest.substr(pos, end == std::string::npos ? std::string::npos : end - pos) == source)
            return 1;
        pos = end;
    }
    return 0;
}

std::string pellam_nsswitchWithLdap(const std::string &text)
{
    std::string out;
    bool seen[2] = {false, false};
    const char *dbs[2] = {"passwd:", "group:"};
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        for (int i = 0; i < 2; i++) {
            if (line.compare(0, strlen(dbs[i]), dbs[i]) != 0)
                continue;
            seen[i] = true;
            if (hasSource(line, "ldap"))
                continue;
            size_t hash = line.find('#');
            std::string head = line.substr(0, hash),
                        tail = hash == std::string::npos ? "" : " " + line.substr(hash);
            head.erase(head.find_last_not_of(" \t") + 1);
            line = head + " ldap" + tail;
        }
        out += line + "\n";
    }
    for (int i = 0; i < 2; i++)
        if (!seen[i])
            out += std::string(dbs[i]) + (i ? "          " : "         ") + "files ldap\n";
    return out;
}

std::string pellam_nslcdConf(const PellamRecord &rec, const std::string &secret)
{
    return "# nslcd.conf of the TARN account module: the host's own file comes back\n"
           "# when the module is removed.\n"
           "uid nslcd\ngid nslcd\n"
           "uri " +
           rec.url + "\nbase " + rec.base + "\nbinddn " + rec.workstation + "\nbindpw " + secret +
           "\nbind_timelimit 5\ntimelimit 10\nreconnect_sleeptime 1\nreconnect_retrytime 5\n";
}

static int runInit(const char *script, const char *action, std::string *err)
{
    return ref_run({script, action}, "", nullptr, nullptr, err);
}

/* The cache forgets what it holds for passwd and group, and restarts so
 * that it reads nsswitch.conf again; a cache that does not run is left. */
static void refreshCache(void)
{
    if (access(PELLAM_NSCD_INIT, X_OK) != 0 || runInit(PELLAM_NSCD_INIT, "status", nullptr) != 0)
        return;
    for (const char *table : {"passwd", "group"})
        ref_run({PELLAM_NSCD, "-i", table}, "", nullptr, nullptr, nullptr);
    std::string err;
    if (runInit(PELLAM_NSCD_INIT, "stop", &err) != 0 ||
        runInit(PELLAM_NSCD_INIT, "start", &err) != 0)
        ref_say(_("Warning: unable to restart the name-service cache: %s\n"),
                ref_firstLine(err).c_str());
}

static void startCache(void)
{
    std::string err;
    if (access(PELLAM_NSCD_INIT, X_OK) == 0 && runInit(PELLAM_NSCD_INIT, "status", nullptr) != 0 &&
        runInit(PELLAM_NSCD_INIT, "start", &err) != 0)
        ref_say(_("Warning: unable to start the name-service cache: %s\n"),
                ref_firstLine(err).c_str());
}

/* Puts the host's own files back from what setUp saved. */
static int restoreFiles(void)
{
    int rc = 0;
    if (access(NSSWITCH_SAVED, F_OK) == 0 && rename(NSSWITCH_SAVED, PELLAM_NSSWITCH) != 0)
        rc = -1;
    if (access(NSLCD_SAVED, F_OK) == 0) {
        if (rename(NSLCD_SAVED, PELLAM_NSLCD_CONF) != 0)
            rc = -1;
    } else if (access(NSLCD_NONE, F_OK) == 0) {
        if (unlink(PELLAM_NSLCD_CONF) != 0 && errno != ENOENT)
            rc = -1;
        unlink(NSLCD_NONE);
    }
    return rc;
}

static void removeFolder(void)
{
    for (const char *f : {PELLAM_SECRET, PELLAM_RECORD, NSLCD_NONE})
        unlink(f);
    rmdir(PELLAM_DIR);
}

/* Saves path's bytes, mode and owner in saved, and its text in *text. A
 * copy left by a set-up that did not end is the host's own and is kept. */
static int saveFile(const char *path, const char *saved, std::string *text)
{
    struct stat st;
    if (readFile(path, text, &st) != 0)
        return -1;
    if (access(saved, F_OK) == 0)
        return 0;
    return writeFile(saved, *text, st.st_mode & 07777, st.st_uid, st.st_gid);
}

int pellam_setUpHost(const PellamRecord &rec, const std::string &secret)
{
    if (mkdir(PELLAM_DIR, 0700) != 0 && errno != EEXIST) {
        ref_say(_("Unable to create the folder %s.\n"), PELLAM_DIR);
        return -1;
    }
    chmod(PELLAM_DIR, 0700);
    std::string nsswitch, nslcd, conf = pellam_nslcdConf(rec, secret);
    bool ok = saveFile(PELLAM_NSSWITCH, NSSWITCH_SAVED, &nsswitch) == 0;
    if (ok) {
        if (access(NSLCD_NONE, F_OK) == 0)
            ;
        else if (access(PELLAM_NSLCD_CONF, F_OK) == 0)
            ok = saveFile(PELLAM_NSLCD_CONF, NSLCD_SAVED, &nslcd) == 0;
        else
            ok = writeFile(NSLCD_NONE, "", 0600, 0, 0) == 0;
    }
    /* nslcd reads its configuration as root before it changes its user:
     * the secret stays in files that only root reads */
    ok = ok && writeFile(PELLAM_SECRET, secret + "\n", 0600, 0, 0) == 0 &&
         writeFile(PELLAM_NSLCD_CONF, conf, 0600, 0, 0) == 0 &&
         writeFile(PELLAM_NSSWITCH, pellam_nsswitchWithLdap(nsswitch), 0644, 0, 0) == 0 &&
         writeRecord(rec) == 0;
    ref_wipe(&conf);
    if (!ok) {
        ref_say(_("Unable to write the account module's files (%s, %s, %s).\n"), PELLAM_NSSWITCH,
                PELLAM_NSLCD_CONF, PELLAM_DIR);
        restoreFiles();
        removeFolder();
        return -1;
    }
    std::string err;
    runInit(PELLAM_DAEMON_INIT, "stop", nullptr);
    if (runInit(PELLAM_DAEMON_INIT, "start", &err) != 0) {
        ref_say(_("Unable to start the account daemon tarn_pellamcd: %s\n"),
                ref_firstLine(err).c_str());
        restoreFiles();
        removeFolder();
        return -1;
    }
    refreshCache();
    startCache();
    return 0;
}

int pellam_tearDownHost(void)
{
    std::string err;
    if (runInit(PELLAM_DAEMON_INIT, "stop", &err) != 0) {
        ref_say(_("Unable to stop the account daemon tarn_pellamcd: %s\n"),
                ref_firstLine(err).c_str());
        return -1;
    }
    if (restoreFiles() != 0) {
        ref_say(_("Unable to put back the host's %s and %s.\n"), PELLAM_NSSWITCH,
                PELLAM_NSLCD_CONF);
        return -1;
    }
    refreshCache();
    removeFolder();
    return 0;
}

int pellam_restartDaemon(void)
{
    std::string err;
    runInit(PELLAM_DAEMON_INIT, "stop", nullptr);
    if (runInit(PELLAM_DAEMON_INIT, "start", &err) != 0) {
        ref_say(_("Unable to start the account daemon tarn_pellamcd: %s\n"),
                ref_firstLine(err).c_str());
        return -1;
    }
    refreshCache();
    return 0;
}
