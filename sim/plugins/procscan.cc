/* The process-listing scan of the stand-ins: with the scenario's flag set,
 * every entry that is handed the password first searches the command line
 * and the environment of every process for it, and traces the outcome, so
 * that a test can tell whether the password was visible to other users
 * while the operation ran. */
#include "plugsim.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define SIM_SCAN_FLAG "/etc/tarnsim/scan-proc"

/* Whole contents of /proc/PID/NAME (at most 1 MiB); empty when unreadable. */
static std::string readProcFile(const char *pid, const char *name)
{
    std::string path = std::string("/proc/") + pid + "/" + name, data;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buf[4096];
    ssize_t n;
    while (data.size() < (1u << 20) && (n = read(fd, buf, sizeof buf)) > 0)
        data.append(buf, (size_t)n);
    close(fd);
    return data;
}

void sim_scanProcesses(const char *password)
{
    if (!sim_hasText(password) || access(SIM_SCAN_FLAG, F_OK) != 0)
        return;
    DIR *proc = opendir("/proc");
    if (!proc) {
        sim_trace("proc-scan failed");
        return;
    }
    std::string found;
    int seen = 0;
    size_t len = strlen(password);
    for (struct dirent *e; (e = readdir(proc)) != nullptr;) {
        if (strspn(e->d_name, "0123456789") != strlen(e->d_name))
            continue;
        seen++;
        static const char *const files[] = {"cmdline", "environ"};
        for (const char *name : files) {
            std::string data = readProcFile(e->d_name, name);
            if (memmem(data.data(), data.size(), password, len) != nullptr)
                found += std::string(" ") + e->d_name + "/" + name;
        }
    }
    closedir(proc);
    if (found.empty())
        sim_trace("proc-scan clean " + std::to_string(seen));
    else
        sim_trace("proc-scan found" + found);
}
