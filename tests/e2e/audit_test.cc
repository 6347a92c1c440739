/* The record that every run of an operation leaves in the system log: a
 * listener on the simulated host's own /dev/log receives two lines per run,
 * the first when it starts (who ran it, the mode, the modules asked for) and
 * the last when it ends (the modules visited with their results and the exit
 * status), never a value or the password; a run killed outright leaves the
 * first; a query and a usage error leave none; without a listener, or with
 * one that never reads, the run shows and ends the same. */
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "log_listener.h"
#include "run_scenario.h"

using namespace runscn;
using namespace loglisten;

namespace
{

const char EDITOR_QUESTION[] = "Type 'exit' to quit or press <Enter> to continue ...";
const char RETRY_QUESTION[] = "Retry the operation with new inputs? (y/n):";

const std::vector<std::string> TARN_PELLAM_F = {"-install", "-m",        "tarn", "-m",    "pellam",
                                                "-f",       INSTALL_INP, "-k",   PASSWORD};

/* Every value of the parameter files and the password: none may appear in
 * a record. */
const char *const VALUES[] = {PASSWORD,        "CN=admin.O=corp", "CORP_TREE", "O=corp",
                              "/var/tarn/dib", "OU=ws.O=corp",    "TDrv",      "NDrv",
                              "DSet",          "typed-PW-77"};

typedef struct AuditCase {
    const char *name;
    void (*setup)(void);
    std::vector<std::string> args;
    std::vector<Step> steps;
    std::vector<std::pair<std::string, std::string>> env;
    int status;
    const char *start;  /* the first line's text, or null: no record */
    const char *record; /* the last line's text */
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

void fatalServer()
{
    scriptResults("tarn_install", "-2\n");
}

void refusingAccount()
{
    scriptResults("pellam_postinputcheck", "1\n");
}

const char ALL_ASKED[] = "mode=install user=root sudo_user=- asked=tarn,pellam,veldra";
const char TWO_ASKED[] = "mode=install user=root sudo_user=- asked=tarn,pellam";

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

/* A row per outcome word of a module (ok, failed, fatal, refused,
 * interrupted, unfinished) and per way a run ends. */
TEST_F(Audit, TwoLinesPerRunOfAnOperation)
{
    const AuditCase cases[] = {
        {"install of all three",
         nullptr,
         {"-install", "-f", INSTALL_INP, "-k", PASSWORD},
         {},
         {},
         0,
         ALL_ASKED,
         "mode=install user=root sudo_user=- modules=tarn,pellam,veldra tarn=ok pellam=ok "
         "veldra=ok end=exit status=0"},
        {"uninstall in reverse order, run through sudo",
         configureAll,
         {"-uninstall", "-f", UNINSTALL_INP, "-k", PASSWORD},
         {{"Proceed with removal of server? (y/n):", "y", 0}},
         {{"SUDO_USER", "alice"}},
         0,
         "mode=uninstall user=root sudo_user=alice asked=tarn,pellam,veldra",
         "mode=uninstall user=root sudo_user=alice modules=veldra,pellam,tarn veldra=ok pellam=ok "
         "tarn=ok end=exit status=0"},
        {"upgrade",
         configureAll,
         {"-upgrade", "-m", "veldra", "-f", UPGRADE_INP, "-k", PASSWORD},
         {},
         {},
         0,
         "mode=upgrade user=root sudo_user=- asked=veldra",
         "mode=upgrade user=root sudo_user=- modules=veldra veldra=ok end=exit status=0"},
        {"failed operation; a sudo user that would forge fields and lines",
         failServer,
         TARN_PELLAM_F,
         {},
         {{"SUDO_USER", "bob status=0\nmode=x"}},
         1,
         "mode=install user=root sudo_user=bob?status?0?mode?x asked=tarn,pellam",
         "mode=install user=root sudo_user=bob?status?0?mode?x modules=tarn,pellam tarn=failed "
         "pellam=ok end=exit status=1"},
        {"fatal operation",
         fatalServer,
         TARN_PELLAM_F,
         {},
         {},
         1,
         TWO_ASKED,
         "mode=install user=root sudo_user=- modules=tarn,pellam tarn=fatal pellam=ok end=exit "
         "status=1"},
        {"post-input check refuses",
         refusingAccount,
         TARN_PELLAM_F,
         {},
         {},
         1,
         TWO_ASKED,
         "mode=install user=root sudo_user=- modules=tarn,pellam tarn=ok pellam=refused end=exit "
         "status=1"},
        {"interrupt at the retry question",
         failServerAsked,
         {"-install", "-m", "tarn", "-m", "pellam", "-k", PASSWORD},
         {{EDITOR_QUESTION, "", 0}, {RETRY_QUESTION, nullptr, SIGINT}},
         {},
         2,
         TWO_ASKED,
         "mode=install user=root sudo_user=- modules=tarn tarn=interrupted end=interrupt "
         "status=2"},
        {"exit typed at the retry's editor question",
         failServerAsked,
         {"-install", "-m", "tarn", "-m", "pellam", "-k", PASSWORD},
         {{EDITOR_QUESTION, "", 0}, {RETRY_QUESTION, "y", 0}, {EDITOR_QUESTION, "exit", 0}},
         {},
         0,
         TWO_ASKED,
         "mode=install user=root sudo_user=- modules=tarn tarn=unfinished end=exit status=0"},
        {"interrupt before any visit",
         editorOnly,
         {"-install", "-m", "pellam"},
         {{EDITOR_QUESTION, nullptr, SIGQUIT}},
         {},
         3,
         "mode=install user=root sudo_user=- asked=pellam",
         "mode=install user=root sudo_user=- modules=none end=interrupt status=3"},
        {"password typed at the prompt",
         editorOnly,
         {"-install", "-m", "tarn"},
         {{EDITOR_QUESTION, "", 0},
          {"Enter the password for CN=admin.O=corp:", "typed-PW-77", 0},
          {"Re-enter the password for CN=admin.O=corp:", "typed-PW-77", 0}},
         {},
         0,
         "mode=install user=root sudo_user=- asked=tarn",
         "mode=install user=root sudo_user=- modules=tarn tarn=ok end=exit status=0"},
        {"missing -f file",
         nullptr,
         {"-install", "-f", "/root/none.inp"},
         {},
         {},
         10,
         ALL_ASKED,
         "mode=install user=root sudo_user=- modules=none end=exit status=10"},
        {"query", configureAll, {"-q", "tarn"}, {}, {}, 0, nullptr, nullptr},
        {"usage error", nullptr, {"-install", "-bogus"}, {}, {}, 1, nullptr, nullptr},
        {"no operation", nullptr, {}, {}, {}, 1, nullptr, nullptr},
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
        if (c.start == nullptr) {
            EXPECT_TRUE(records.empty()) << records[0];
            continue;
        }
        ASSERT_EQ(records.size(), 2u) << r.shown;
        EXPECT_EQ(recordText(records[0], r.pid), c.start);
        EXPECT_EQ(recordText(records[1], r.pid), c.record);
        for (const std::string &record : records)
            for (const char *value : VALUES)
                EXPECT_EQ(record.find(value), std::string::npos) << value;
    }
}

/* SUDO_USER is the caller's: at most 64 of its characters reach either
 * line, however long it is. */
TEST_F(Audit, SudoUserIsCutAt64)
{
    fd = listenLog();
    std::string digits;
    while (digits.size() < 500)
        digits += "0123456789";
    for (size_t length : {63, 64, 65, 500}) {
        SCOPED_TRACE(std::to_string(length) + " characters");
        std::string name = digits.substr(0, length);
        std::string kept = name.substr(0, 64);
        RunResult r =
            runTool({"-install", "-f", "/root/none.inp"}, {}, false, {{"SUDO_USER", name}});
        EXPECT_EQ(r.status, 10);
        std::vector<std::string> texts = recordTexts(drainLog(fd), r.pid);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0],
                  "mode=install user=root sudo_user=" + kept + " asked=tarn,pellam,veldra");
        EXPECT_EQ(texts[1],
                  "mode=install user=root sudo_user=" + kept + " modules=none end=exit status=10");
    }
}

/* A run killed outright, which nothing can catch, still leaves its first
 * line. */
TEST_F(Audit, KilledRunLeavesItsStart)
{
    fd = listenLog();
    scriptEditor();
    RunResult r = runTool({"-install", "-m", "pellam"}, {{EDITOR_QUESTION, nullptr, SIGKILL}});
    EXPECT_EQ(r.status, 128 + SIGKILL);
    std::vector<std::string> texts = recordTexts(drainLog(fd), r.pid);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "mode=install user=root sudo_user=- asked=pellam");
}

/* A logger that never reads: its queue is full before the run, so each
 * line the tool sends finds no room. The run neither waits for it nor
 * shows anything else, and its lines are lost. */
TEST_F(Audit, LoggerThatNeverReadsHoldsNothingUp)
{
    fd = listenLog();
    RunResult heard = runTool({"-install", "-f", INSTALL_INP, "-k", PASSWORD});
    ASSERT_EQ(heard.status, 0) << heard.shown;
    ASSERT_EQ(drainLog(fd).size(), 2u);

    /* fill the listener's queue from a socket of the test's own */
    int filler = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(filler, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, LOG_SOCKET);
    ASSERT_EQ(connect(filler, (struct sockaddr *)&addr, sizeof addr), 0) << strerror(errno);
    int queued = 0;
    while (send(filler, "x", 1, 0) == 1)
        queued++;
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_GT(queued, 0);
    close(filler);

    resetHost();
    RunResult r = runTool({"-install", "-f", INSTALL_INP, "-k", PASSWORD});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.shown, heard.shown);
    std::vector<std::string> waiting = drainLog(fd);
    EXPECT_EQ(waiting.size(), (size_t)queued) << "the tool's lines were not dropped";
}

/* With no logger at /dev/log, missing or a socket left behind with no one
 * bound, the run shows the same bytes and ends with the same status as one
 * that a logger hears. */
TEST_F(Audit, NoListenerChangesNothing)
{
    fd = listenLog();
    RunResult heard = runTool({"-install", "-f", INSTALL_INP, "-k", PASSWORD});
    ASSERT_EQ(heard.status, 0) << heard.shown;
    ASSERT_EQ(drainLog(fd).size(), 2u);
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
