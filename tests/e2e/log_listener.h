/* A system logger's socket for the end-to-end tests of the record: a
 * datagram socket bound at the simulated host's own /dev/log, the records
 * waiting there, and a record's text after the header that the tool's
 * process must have written. */
#ifndef TARN_E2E_LOG_LISTENER_H
#define TARN_E2E_LOG_LISTENER_H

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace loglisten
{

static const char LOG_SOCKET[] = "/dev/log";

/* A datagram socket bound at /dev/log, as a system logger listens. */
static inline int listenLog()
{
    unlink(LOG_SOCKET);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0) << strerror(errno);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, LOG_SOCKET);
    EXPECT_EQ(bind(fd, (struct sockaddr *)&addr, sizeof addr), 0) << strerror(errno);
    return fd;
}

/* The records waiting at the socket. The tool has ended before this is
 * called, so everything it sent is there. */
static inline std::vector<std::string> drainLog(int fd)
{
    std::vector<std::string> out;
    char buf[4096];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0)
            break;
        out.emplace_back(buf, (size_t)n);
    }
    return out;
}

/* The text of a record after its header, which must name the facility and
 * level (authpriv, notice: <85>), a time stamp of 15 characters
 * ("Dec 21 10:45:02"), the ident and the tool's pid. */
static inline std::string recordText(const std::string &record, pid_t pid)
{
    const std::string priority = "<85>";
    const std::string tag = " tarncfg[" + std::to_string(pid) + "]: ";
    const size_t stampLength = 15;
    if (record.compare(0, priority.size(), priority) != 0 ||
        record.compare(priority.size() + stampLength, tag.size(), tag) != 0) {
        ADD_FAILURE() << "not a record of the tool's process " << pid << ": " << record;
        return "";
    }
    return record.substr(priority.size() + stampLength + tag.size());
}

/* The texts of all records, in their order. */
static inline std::vector<std::string> recordTexts(const std::vector<std::string> &records,
                                                   pid_t pid)
{
    std::vector<std::string> out;
    for (const std::string &r : records)
        out.push_back(recordText(r, pid));
    return out;
}

} // namespace loglisten

#endif
