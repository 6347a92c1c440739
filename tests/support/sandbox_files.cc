/* Reading and writing files of the simulated host from a test, the
 * stand-ins' trace as lines, and the password's trace tag. */
#include "sandbox_files.h"

#include "fdio.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static bool make_parents(const std::string &path)
{
    // The search starts at 1 so that the root slash of an absolute path is not taken for a folder
    // with an empty name, which mkdir would refuse. For "/etc/opt/x" this makes "/etc", then
    // "/etc/opt"; the last part has no slash after it and is left to the caller.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Reads until read reports the end instead of asking for the size first, because files under /proc
// give their size as 0. An error midway drops what was already read, so the caller gets the whole
// content or "".
std::string sandbox_readFile(const std::string &path, bool *ok)
{
    std::string out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool good = fd >= 0;
    char buf[65536];
    while (good) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            out.append(buf, (size_t)n);
        else if (n < 0 && errno == EINTR)
            continue;
        else {
            good = n == 0;
            break;
        }
    }
    if (fd >= 0)
        close(fd);
    if (!good)
        out.clear();
    if (ok)
        *ok = good;
    return out;
}

bool sandbox_writeFile(const std::string &path, const std::string &bytes, mode_t mode)
{
    if (!make_parents(path))
        return false;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    bool good = fd_writeAll(fd, bytes.data(), bytes.size()) == 0 && fchmod(fd, mode) == 0;
    return close(fd) == 0 && good;
}

bool sandbox_exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A newline ends a line rather than parting two: "a\n\nb\n" gives "a", "" and "b". A last line
// without its newline is kept.
static std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::uintmax_t sandbox_traceEnd(void)
{
    struct stat st;
    return stat(SANDBOX_TRACE, &st) == 0 ? (std::uintmax_t)st.st_size : 0;
}

std::vector<std::string> sandbox_traceFrom(std::uintmax_t start)
{
    std::string all = sandbox_readFile(SANDBOX_TRACE);
    return splitLines(all.size() > start ? all.substr(start) : "");
}

std::vector<std::string> sandbox_traceLines(void)
{
    return sandbox_traceFrom(0);
}

bool sandbox_inside(void)
{
    std::string comm = sandbox_readFile("/proc/1/comm");
    return comm == "siminit\n";
}

int sandbox_sh(const std::string &command)
{
    return system(command.c_str());
}

std::string sandbox_shellOutput(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::string sandbox_pwTag(const std::string &password)
{
    // printf %s adds no newline, so the hash covers the password's bytes alone.
    std::string sum = sandbox_shellOutput("printf %s '" + password + "' | sha256sum");
    return "pw:" + sum.substr(0, 12);
}

int sandbox_lockStore(void)
{
    // flock needs no write access, so the folder itself can be opened read-only and locked. The
    // call blocks until earlier holders let go.
    int dir = open("/etc/opt/tarn", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0 && flock(dir, LOCK_EX) != 0) {
        close(dir);
        dir = -1;
    }
    return dir;
}

bool sandbox_waitForStoreWaiter(pid_t pid)
{
    /* a reader's shared lock shows as a waiter behind the held one */
    const std::string waiter = "-> FLOCK  ADVISORY  READ " + std::to_string(pid) + " ";
    // The blank after the pid in the searched text keeps pid 12 from matching a waiter with pid
    // 123.
    for (int i = 0; i < 2000; i++) {
        if (sandbox_readFile("/proc/locks").find(waiter) != std::string::npos)
            return true;
        usleep(10000);
    }
    return false;
}
