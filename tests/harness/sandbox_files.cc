/* Reading and writing files of the simulated host from a test, and the
 * stand-ins' trace as lines. */
#include "sandbox_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Creates the folders that lead to path, but not its last part: for "/a/b/c" it makes "/a", then
// "/a/b". The search starts at index 1, since the leading slash would give an empty name. A folder
// that is already there counts as made.
static bool make_parents(const std::string &path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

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
            // A read of 0 bytes is the end of the file; a read error also ends the loop, and what
            // was read so far is then dropped.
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
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    // The mode given to open is cut by the umask and ignored for an existing file, so it is set
    // again here.
    bool good = done == bytes.size() && fchmod(fd, mode) == 0;
    return close(fd) == 0 && good;
}

bool sandbox_exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> sandbox_traceLines(void)
{
    std::vector<std::string> lines;
    std::string text = sandbox_readFile(SANDBOX_TRACE);
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            nl = text.size();
        // A last line without "\n" counts too: "a\nb" gives two lines, and so does "a\nb\n".
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}
