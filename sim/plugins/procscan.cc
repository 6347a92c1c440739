/* The process scan of the stand-in install entries: with the scenario's
 * /etc/tarnsim/scan-processes present, every process of the host is looked
 * at while the entry runs, and the trace tells in how many the password that
 * the entry was handed shows in the command line or the environment. */
#include "plugsim.h"

#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

/* The whole content of a /proc file; empty when it cannot be read (the
 * process has gone, or it is a kernel thread). */
static std::string readAll(const std::string &path)
{
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, (size_t)n);
    close(fd);
    return text;
}

static int allDigits(const char *name)
{
    if (!*name)
        return 0;
    for (; *name; name++)
        if (!isdigit((unsigned char)*name))
            return 0;
    return 1;
}

void sim_scanProcesses(const char *entry, const char *password)
{
    if (access(SIM_SCAN_FLAG, F_OK) != 0)
        return;
    std::string line = std::string("scan-processes ") + entry;
    if (!sim_hasText(password)) {
        sim_trace(line + " no password");
        return;
    }
    DIR *proc = opendir("/proc");
    if (!proc) {
        sim_trace(line + " cannot read /proc");
        return;
    }
    int seen = 0, holding = 0;
    while (struct dirent *e = readdir(proc)) {
        if (!allDigits(e->d_name))
            continue;
        std::string dir = std::string("/proc/") + e->d_name;
        std::string text = readAll(dir + "/cmdline") + '\0' + readAll(dir + "/environ");
        seen++;
        if (text.find(password) != std::string::npos)
            holding++;
    }
    closedir(proc);
    sim_trace(line + " " + std::to_string(seen) + " " + std::to_string(holding));
}
