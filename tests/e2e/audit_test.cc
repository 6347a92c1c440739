/* The record that every run of an operation leaves in the system log: a
 * listener on the simulated host's own /dev/log receives exactly one per
 * run, with who ran it, the mode, the modules visited with their results and
 * the exit status, never a value or the password; a query and a usage error
 * leave none, and without a listener the run shows and ends the same. */
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_scenario.h"

using namespace runscn;

namespace
{

const char LOG_SOCKET[] = "/dev/log";
const char EDITOR_QUESTION[] = "Type 'exit' to quit or press <Enter> to continue ...";
const char RETRY_QUESTION[] = "Retry the operation with new inputs? (y/n):";

const std::vector<std::string> TARN_PELLAM_F = {"-install", "-m",        "tarn", "-m",    "pellam",
                                                "-f",       INSTALL_INP, "-k",   PASSWORD};

/* Every value of the parameter files and the password: none may appear in
 * a record. */
const char *const VALUES[] = {PASSWORD,        "CN=admin.O=corp", "CORP_TREE", "O=corp",
                              "/var/tarn/dib", "OU=ws.O=corp",    "TDrv",      "NDrv",
                              "DSet",          "typed-PW-77"};

/* A datagram socket bound at /dev/log, as a system logger listens. */
int listenLog()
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
std::vector<std::string> drainLog(int fd)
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
std::string recordText(const std::string &record, pid_t pid)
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

typedef struct AuditCase {
    const char *name;
    void (*setup)(void);
    std::vector<std::string> args;
    std::vector<Step> steps;
    std::vector<std::pair<std::string, std::string>> env;
    int status;
    const char *record; /* the one record's text, or null: no record */
} AuditCase;

void failServer()
{
    scriptResults("tarn_install", "7\n");
}

void failServerAsked()
{
    scriptEditor();
    scriptResults("tarn_install", "7\n");
}

void editorOnly()
{
    scriptEditor();
}

class Audit : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        resetHost();
        shell("rm -f /dev/log");
    }
    void TearDown() override
    {
        if (fd >= 0)
            close(fd);
        unlink(LOG_SOCKET);
    }
    int fd = -1;
};

TEST_F(Audit, OneRecordPerRunOfAnOperation)
{
    const AuditCase cases[] = {
        {"install of all three",
         nullptr,
         {"-install", "-f", INSTALL_INP, "-k", PASSWORD},
         {},
         {},
         0,
         "mode=install user=root sudo_user=- modules=tarn,pellam,veldra tarn=ok pellam=ok "
         "veldra=ok end=exit status=0"},
        {"uninstall in reverse order, run through sudo",
         configureAll,
         {"-uninstall", "-f", UNINSTALL_INP, "-k", PASSWORD},
         {{"Proceed with removal of server? (y/n):", "y", 0}},
         {{"SUDO_USER", "alice"}},
         0,
         "mode=uninstall user=root sudo_user=alice modules=veldra,pellam,tarn veldra=ok pellam=ok "
         "tarn=ok end=exit status=0"},
        {"upgrade",
         configureAll,
         {"-upgrade", "-f", UPGRADE_INP, "-k", PASSWORD},
         {},
         {},
         0,
         "mode=upgrade user=root sudo_user=- modules=veldra,pellam,tarn veldra=ok pellam=ok "
         "tarn=ok end=exit status=0"},
        {"failed operation; a sudo user that would forge fields and lines",
         failServer,
         TARN_PELLAM_F,
         {},
         {{"SUDO_USER", "bob status=0\nmode=x"}},
         1,
         "mode=install user=root sudo_user=bob?status?0?mode?x modules=tarn,pellam tarn=failed "
         "pellam=ok end=exit status=1"},
        {"interrupt at the retry question",
         failServerAsked,
         {"-install", "-m", "tarn", "-m", "pellam", "-k", PASSWORD},
         {{EDITOR_QUESTION, "", 0}, {RETRY_QUESTION, nullptr, SIGINT}},
         {},
         2,
         "mode=install user=root sudo_user=- modules=tarn tarn=interrupted end=interrupt "
         "status=2"},
        {"interrupt before any visit",
         editorOnly,
         {"-install", "-m", "pellam"},
         {{EDITOR_QUESTION, nullptr, SIGQUIT}},
         {},
         3,
         "mode=install user=root sudo_user=- modules=none end=interrupt status=3"},
        {"password typed at the prompt",
         editorOnly,
         {"-install", "-m", "tarn"},
         {{EDITOR_QUESTION, "", 0},
          {"Enter the password for CN=admin.O=corp:", "typed-PW-77", 0},
          {"Re-enter the password for CN=admin.O=corp:", "typed-PW-77", 0}},
         {},
         0,
         "mode=install user=root sudo_user=- modules=tarn tarn=ok end=exit status=0"},
        {"missing -f file",
         nullptr,
         {"-install", "-f", "/root/none.inp"},
         {},
         {},
         10,
         "mode=install user=root sudo_user=- modules=none end=exit status=10"},
        {"query", configureAll, {"-q", "tarn"}, {}, {}, 0, nullptr},
        {"usage error", nullptr, {"-install", "-bogus"}, {}, {}, 1, nullptr},
        {"no operation", nullptr, {}, {}, {}, 1, nullptr},
    };
    for (const AuditCase &c : cases) {
        SCOPED_TRACE(c.name);
        resetHost();
        if (c.setup)
            c.setup();
        if (fd < 0)
            fd = listenLog();
        drainLog(fd); /* the set-up's own runs */

        RunResult r = runTool(c.args, c.steps, false, c.env);
        EXPECT_EQ(r.status, c.status) << r.shown;
        std::vector<std::string> records = drainLog(fd);
        if (c.record == nullptr) {
            EXPECT_TRUE(records.empty()) << records[0];
            continue;
        }
        ASSERT_EQ(records.size(), 1u) << r.shown;
        EXPECT_EQ(recordText(records[0], r.pid), c.record);
        for (const char *value : VALUES)
            EXPECT_EQ(records[0].find(value), std::string::npos) << value;
    }
}

/* With no logger at /dev/log, missing or a socket left behind with no one
 * bound, the run shows the same bytes and ends with the same status as one
 * that a logger hears. */
TEST_F(Audit, NoListenerChangesNothing)
{
    fd = listenLog();
    RunResult heard = runTool({"-install", "-f", INSTALL_INP, "-k", PASSWORD});
    ASSERT_EQ(heard.status, 0) << heard.shown;
    ASSERT_EQ(drainLog(fd).size(), 1u);
    close(fd);
    fd = -1;

    for (bool stale : {true, false}) {
        SCOPED_TRACE(stale ? "socket left behind" : "no socket");
        if (!stale)
            unlink(LOG_SOCKET);
        resetHost();
        RunResult r = runTool({"-install", "-f", INSTALL_INP, "-k", PASSWORD});
        EXPECT_EQ(r.status, heard.status);
        EXPECT_EQ(r.shown, heard.shown);
    }
}

} // namespace
