// The services table and its sequences inside the simulated host: the
// daemon-running check, the start and stop sequences with their messages,
// and the small host tests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox_fixture.h"
#include "services.h"

namespace
{

// Starts and stops services through the table cfg_services and compares several views of the
// outcome: the returned status, the text captured from the standard error, and the lines a start
// adds to the trace. cfg_checkd then tells whether the daemon shows up as running. The tests share
// the state of the host, namely the running services and the markers under SIM_FAIL_DIR, so
// TearDown clears both for the next test. The last tests leave the table aside and try process
// names, paths and the user.
class Services : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(insideSandbox()) << "run inside sim/host";
    }
    void TearDown() override
    {
        /* the fail markers go first: a stop marked to fail would leave its
         * service running for the next test */
        sandbox_sh("rm -rf " SIM_FAIL_DIR);
        // The scripts are called directly because two of the three rows have no stop command for
        // cfg_stopService to run. The loop relies on the row with the null name at the end of the
        // table.
        for (int i = 0; cfg_services[i].name != nullptr; i++)
            sandbox_sh(std::string(SIM_INIT_DIR "/") + cfg_services[i].name +
                       " stop >/dev/null 2>&1");
    }
};

TEST_F(Services, TableRows)
{
    // Compared character for character, so the space at the end of the slpuasa stop command
    // counts. Indexing the table by svc also holds the SVC_ constants to the order of the rows.
    const struct {
        int svc;
        const char *name;
        const char *start;
        const char *stop;
    } rows[] = {
        {SVC_SLPUASA, "slpuasa", "/etc/rc.d/init.d/slpuasa start >/dev/null 2>&1",
         "/etc/rc.d/init.d/slpuasa stop >/dev/null 2>&1 "},
        {SVC_PELLAMCD, "tarn_pellamcd", "/etc/rc.d/init.d/tarn_pellamcd start >/dev/null 2>&1",
         nullptr},
        {SVC_NSCD, "nscd", "/etc/rc.d/init.d/nscd start >/dev/null 2>&1", nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(cfg_services[r.svc].name, r.name);
        EXPECT_STREQ(cfg_services[r.svc].startCmd, r.start);
        if (r.stop == nullptr)
            EXPECT_EQ(cfg_services[r.svc].stopCmd, nullptr);
        else
            EXPECT_STREQ(cfg_services[r.svc].stopCmd, r.stop);
    }
    // This row ends the loop in TearDown. A service added before it also moves the first invalid
    // index, 3, which CheckMatchesListingLines passes to cfg_startService.
    EXPECT_EQ(cfg_services[3].name, nullptr);
}

TEST_F(Services, StartCheckAndStopEachService)
{
    for (int svc : {SVC_SLPUASA, SVC_PELLAMCD, SVC_NSCD}) {
        const char *name = cfg_services[svc].name;
        SCOPED_TRACE(name);
        // cfg_checkd answers like an exit status: 0 means running.
        EXPECT_NE(cfg_checkd(name), 0) << "not running at first";

        // Taken before the start, so that the comparison below sees what this start adds and
        // nothing from earlier turns of the loop.
        std::uintmax_t start = traceEnd();
        testing::internal::CaptureStderr();
        EXPECT_EQ(cfg_startService(svc), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Starting the service '") + name + "'... Done.\n");
        EXPECT_EQ(traceFrom(start),
                  std::vector<std::string>{std::string("service ") + name + " start 0"});
        EXPECT_EQ(cfg_checkd(name), 0) << "running after the start";
    }

    // Only one of the three running services is stopped, so the checks below can show that the
    // others are left alone.
    testing::internal::CaptureStderr();
    EXPECT_EQ(cfg_stopService(SVC_SLPUASA), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Stopping the service 'slpuasa'... Done.\n");
    EXPECT_NE(cfg_checkd("slpuasa"), 0) << "gone after the stop";
    EXPECT_EQ(cfg_checkd("tarn_pellamcd"), 0) << "the others still run";

    // Services without a stop command are never stopped.
    testing::internal::CaptureStderr();
    EXPECT_NE(cfg_stopService(SVC_NSCD), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(cfg_checkd("nscd"), 0);
}

TEST_F(Services, FailedStartAndStopAreReported)
{
    // The marker's name joins service and action, here tarn_pellamcd and start.
    ASSERT_EQ(sandbox_sh("mkdir -p " SIM_FAIL_DIR " && touch " SIM_FAIL_DIR "/tarn_pellamcd-start"),
              0);
    testing::internal::CaptureStderr();
    EXPECT_NE(cfg_startService(SVC_PELLAMCD), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Starting the service 'tarn_pellamcd'... Error: Cannot start 'tarn_pellamcd', start "
              "manually.\n");
    EXPECT_NE(cfg_checkd("tarn_pellamcd"), 0);

    // Started through its script so that the stop has a running service to fail on.
    ASSERT_EQ(sandbox_sh("/etc/rc.d/init.d/slpuasa start >/dev/null 2>&1"), 0);
    ASSERT_EQ(sandbox_sh("touch " SIM_FAIL_DIR "/slpuasa-stop"), 0);
    testing::internal::CaptureStderr();
    EXPECT_NE(cfg_stopService(SVC_SLPUASA), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Stopping the service 'slpuasa'... Error: Cannot stop 'slpuasa', stop manually.\n");
}

TEST_F(Services, CheckMatchesListingLines)
{
    // A plain substring of a running daemon's line matches; the grep of the
    // check itself never does.
    ASSERT_EQ(sandbox_sh("/etc/rc.d/init.d/tarn_pellamcd start >/dev/null 2>&1"), 0);
    // The name "a;true" would give status 0 if a shell ran its second half, and an empty pattern
    // would match any listing line; both must count as not running.
    const struct {
        const char *name;
        bool running;
    } cases[] = {
        {"tarn_pellamcd", true}, {"pellamc", true}, {"grep", false},  {"nosuchdaemon", false},
        {"a;true", false},       {"", false},       {nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        if (c.running)
            EXPECT_EQ(cfg_checkd(c.name), 0);
        else
            EXPECT_NE(cfg_checkd(c.name), 0);
    }
    // The indexes just outside the rows 0 to 2.
    EXPECT_NE(cfg_startService(-1), 0);
    EXPECT_NE(cfg_startService(3), 0);
}

// Every character that a daemon name may hold, the ends of each range
// included: a process that runs under such a name is found.
TEST_F(Services, CheckTakesEveryLetterOfAName)
{
    static const char *const names[] = {
        "abcdefghijklmnopqrstuvwxyz",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
        "0123456789_-.",
    };
    for (const char *name : names) {
        SCOPED_TRACE(name);
        EXPECT_NE(cfg_checkd(name), 0) << "nothing runs under the name yet";
        // the pipe's end closes on the exec, when the listing shows the name
        int ready[2];
        ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The second argument becomes argv[0], so a listing of command lines shows the tested
            // name though the program is sleep.
            execl("/bin/sleep", name, "600", (char *)nullptr);
            _exit(127);
        }
        // The parent's own copy of the writing end would keep the read below from ever seeing the
        // end of the pipe.
        close(ready[1]);
        char byte;
        EXPECT_EQ(read(ready[0], &byte, 1), 0);
        close(ready[0]);
        EXPECT_EQ(cfg_checkd(name), 0);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

TEST_F(Services, HostTests)
{
    EXPECT_EQ(is_root_user(), 1);
    ASSERT_EQ(
        sandbox_sh("rm -rf /tmp/exists && mkdir -p /tmp/exists/dir && touch /tmp/exists/file && "
                   "ln -s file /tmp/exists/good && ln -s none /tmp/exists/dangling"),
        0);
    // Links are followed: good leads to a file and gives 1, dangling leads nowhere and gives 0.
    const struct {
        const char *path;
        int want;
    } cases[] = {
        {"/tmp/exists/file", 1},
        {"/tmp/exists/dir", 1},
        {"/tmp/exists/good", 1},
        {"/tmp/exists/none", 0},
        {"/tmp/exists/dangling", 0},
        {"/tmp/exists/file/x", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        EXPECT_EQ(cfg_exists(c.path), c.want);
    }
}

} // namespace
