/* The services around a run against the stand-in init scripts: the SLP agent
 * before a run and after a full removal, and the daemons restarted after a
 * failed run. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runservices.h"
#include "sandbox_fixture.h"

namespace
{

// Ends in a slash because both service() and the tests append a bare script name to it.
const char kInitDir[] = "/etc/rc.d/init.d/";
// SetUp() stops the services listed here before a test begins. One that a test starts but that is
// not in this list would keep running into the next test.
const char *const kServices[] = {"slpuasa", "tarn_pellamcd", "nscd"};

// Runs one init script through the shell and waits for it. The return value is the wait status
// from system(), not a plain exit code, so callers only compare it with 0. The script's own output
// is thrown away.
int service(const std::string &name, const char *action)
{
    return system((kInitDir + name + " " + action + " >/dev/null 2>&1").c_str());
}

// cfg_checkd() answers 0 for a service that runs, so the result is turned round into a bool here.
bool running(const char *name)
{
    return cfg_checkd(name) == 0;
}

/* Each test starts with no service running, no scripted failure, the
 * stand-ins in place and an empty store. */
class RunServicesTest : public TraceMarkTest
{
  protected:
    void SetUp() override
    {
        /* these tests rewrite /etc: never outside the sandbox */
        ASSERT_TRUE(insideSandbox());
        // The scripted failures go first: a leftover failure file for a stop would make the stops
        // below fail and leave a service running.
        std::filesystem::remove_all(SIM_FAIL_DIR);
        for (const char *name : kServices)
            service(name, "stop");
        // Also empties the store and loads it, so a test that needs entries has to call
        // storeWith() after SetUp().
        resetScenario();
        // This global carries over from one call to the next: the precheck sets it to 1 when it
        // starts the agent, and the postcheck reads it to decide on the stop.
        startedslp = 0;
        selectedModules = 0;
        // Marked last, so the stops made above do not show up in serviceTrace().
        markTrace();
    }

    /* The service lines of the trace written since the test began. */
    std::vector<std::string> serviceTrace()
    {
        // A kept line reads "service", name, action, status: "service slpuasa stop 0" is a stop
        // that worked, "service slpuasa stop 1" one that failed. Lines of other kinds are dropped,
        // so tests can compare the whole list.
        std::vector<std::string> found;
        for (const std::string &line : traceSinceMark())
            if (line.rfind("service ", 0) == 0)
                found.push_back(line);
        return found;
    }
};

::testing::Environment *const fakeWaits = ::testing::AddGlobalTestEnvironment(new FakeWaits);

TEST_F(RunServicesTest, PrecheckLeavesARunningAgentAlone)
{
    ASSERT_EQ(0, service("slpuasa", "start"));
    // Marks again after the test's own start, so that an empty trace proves the precheck started
    // nothing.
    markTrace();
    int result = 1;
    EXPECT_EQ("", errorsOf([&] { result = cfg_common_precheck(CFG_INSTALL); }));
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, startedslp);
    EXPECT_TRUE(serviceTrace().empty());
}

TEST_F(RunServicesTest, PrecheckStartsTheAgentAndRemembersIt)
{
    // Starts at a value the call must overwrite, so the 0 expected below can only come from the
    // precheck.
    int result = 1;
    EXPECT_EQ("Starting the service 'slpuasa'... Done.\n",
              errorsOf([&] { result = cfg_common_precheck(CFG_UNINSTALL); }));
    EXPECT_EQ(0, result);
    EXPECT_EQ(1, startedslp);
    EXPECT_TRUE(running("slpuasa"));
    EXPECT_EQ((std::vector<std::string>{"service slpuasa start 0"}), serviceTrace());
}

TEST_F(RunServicesTest, PrecheckReportsAnAgentThatCannotStart)
{
    const std::string script = std::string(kInitDir) + "slpuasa";
    // The cases below delete the script or change its mode, so a copy is kept beside it to restore
    // from.
    const std::string saved = script + ".saved";
    std::filesystem::copy_file(script, saved, std::filesystem::copy_options::overwrite_existing);

    struct Case {
        const char *what;
        // Breaks the start in one way per case. The failure file is named after service and
        // action, and is written empty because its presence is what counts.
        void (*prepare)(const std::string &script);
    } cases[] = {
        {"start fails", [](const std::string &) { writeFile(SIM_FAIL_DIR "/slpuasa-start", ""); }},
        {"script missing", [](const std::string &s) { std::filesystem::remove(s); }},
        {"script not executable", [](const std::string &s) { chmod(s.c_str(), 0644); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare(script);
        int result = 0;
        EXPECT_EQ("Starting the service 'slpuasa'... Error: Cannot start 'slpuasa', start "
                  "manually.\n",
                  errorsOf([&] { result = cfg_common_precheck(CFG_INSTALL); }));
        // Unlike a failed stop in the postcheck, a failed start makes the precheck return -1, and
        // startedslp stays 0 so that no later stop is tried for it.
        EXPECT_EQ(-1, result);
        EXPECT_EQ(0, startedslp);
        EXPECT_FALSE(running("slpuasa"));
        std::filesystem::remove_all(SIM_FAIL_DIR);
        // Overwriting is needed because only the "script missing" case has removed the script; in
        // the other two it still exists.
        std::filesystem::copy_file(saved, script,
                                   std::filesystem::copy_options::overwrite_existing);
        // Sets the mode outright, so that the case after the 0644 one begins with an executable
        // script.
        chmod(script.c_str(), 0755);
    }
    std::filesystem::remove(saved);
}

TEST_F(RunServicesTest, PostcheckResetsAndStopsOnlyAfterAFullRemoval)
{
    // Reset and stop are separate outcomes. The tree name is reset when the mode is uninstall, no
    // account base name is stored and the probe does not report a server; a probe answer of 2
    // counts as present just like 1. The stop also needs startedslp to be 1 and the agent to be
    // running, so "agent was running before" resets but stops nothing.
    struct Case {
        const char *what;
        int mode;
        bool pellamConfigured;
        const char *tarnProbe; /* scripted answers of the server's probe */
        int started;
        bool agentRunning;
        bool stopFails;
        bool reset;
        const char *errors;
        std::vector<std::string> services;
    } cases[] = {
        {"install", CFG_INSTALL, false, nullptr, 1, true, false, false, "", {}},
        {"upgrade", CFG_UPGRADE, false, nullptr, 1, true, false, false, "", {}},
        {"account stays", CFG_UNINSTALL, true, nullptr, 1, true, false, false, "", {}},
        {"server stays", CFG_UNINSTALL, false, "1\n1\n", 1, true, false, false, "", {}},
        {"probe answers 2", CFG_UNINSTALL, false, "2\n2\n", 1, true, false, false, "", {}},
        {"agent was running before", CFG_UNINSTALL, false, nullptr, 0, true, false, true, "", {}},
        {"agent stopped meanwhile", CFG_UNINSTALL, false, nullptr, 1, false, false, true, "", {}},
        {"agent started here",
         CFG_UNINSTALL,
         false,
         nullptr,
         1,
         true,
         false,
         true,
         "Stopping the service 'slpuasa'... Done.\n",
         {"service slpuasa stop 0"}},
        {"stop fails",
         CFG_UNINSTALL,
         false,
         nullptr,
         1,
         true,
         true,
         true,
         "Stopping the service 'slpuasa'... Error: Cannot stop 'slpuasa', stop manually.\n",
         {"service slpuasa stop 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes the store, the scripted files, the agent and startedslp, so the
        // fixture is set up afresh for every row.
        SetUp();
        storeWith(std::string("ktl.base.tree-name=TREE\n") +
                  (c.pellamConfigured ? "ktl.pellam.base-name=O=corp\n" : ""));
        // SetUp() has cleared the call counts, so the first line answers the first probe call and
        // the second line the next. Without this file the probe gives its default answer.
        if (c.tarnProbe != nullptr)
            writeFile(SIM_RESULTS_DIR "/tarn_isInstalled", c.tarnProbe);
        if (c.agentRunning) {
            ASSERT_EQ(0, service("slpuasa", "start"));
        }
        if (c.stopFails)
            writeFile(SIM_FAIL_DIR "/slpuasa-stop", "");
        startedslp = c.started;
        markTrace();

        int result = 1;
        EXPECT_EQ(c.errors, errorsOf([&] { result = cfg_common_postcheck(c.mode); }));
        EXPECT_EQ(0, result);
        // storedValue() loads the store again first, so this checks what was saved and not just a
        // value changed in memory.
        EXPECT_EQ(c.reset ? "<unset>" : "TREE", storedValue("ktl.base.tree-name"));
        EXPECT_EQ(c.services, serviceTrace());
        // The postcheck leaves startedslp as it found it, even after stopping the agent.
        EXPECT_EQ(c.started, startedslp);
    }
}

TEST_F(RunServicesTest, PostcheckReportsAFailedResetAndGoesOn)
{
    /* A file where the store's folder should be: nothing can be saved. */
    const std::filesystem::path folder = std::filesystem::path(kStore).parent_path();
    // The real folder is moved aside whole. It is created first so there is something to rename,
    // and an old aside folder is removed because a rename onto a filled one fails.
    const std::filesystem::path aside = folder.string() + ".aside";
    std::filesystem::create_directories(folder);
    std::filesystem::remove_all(aside);
    std::filesystem::rename(folder, aside);
    writeFile(folder.string(), "");
    ASSERT_EQ(0, service("slpuasa", "start"));
    startedslp = 1;
    markTrace();

    int result = 1;
    std::string errors = errorsOf([&] { result = cfg_common_postcheck(CFG_UNINSTALL); });

    // The file has to go before the folder can be renamed back over its path. This is done ahead
    // of the checks, as later tests need the store.
    std::filesystem::remove(folder);
    std::filesystem::rename(aside, folder);
    EXPECT_EQ("Unable to reset parameter ktl.base.tree-name to default after last "
              "deconfiguration.\nPlease remove it manually from your TARN configuration file if "
              "the file is present.\nStopping the service 'slpuasa'... Done.\n",
              errors);
    // Neither the failed reset nor its message changes the result, and the stop still follows. The
    // store was empty here, so the reset is tried even with no tree name saved.
    EXPECT_EQ(0, result);
    EXPECT_EQ((std::vector<std::string>{"service slpuasa stop 0"}), serviceTrace());
}

TEST_F(RunServicesTest, RestartsAfterAFailedRun)
{
    struct Case {
        const char *what;
        bool pellamConfigured;
        bool daemonsRunning;
        // Bit mask of modules, where 2 is the account module. The account daemon depends on the
        // stored base name and nscd on this bit: 5 & 2 is 0, so only tarn_pellamcd starts, while 3
        // & 2 is 2 and, with no base name, only nscd starts.
        int selected;
        bool accountStartFails;
        const char *errors;
    } cases[] = {
        {"account module attempted", true, false, 2, false,
         "Starting the service 'tarn_pellamcd'... Done.\n"
         "Starting the service 'nscd'... Done.\n"},
        {"account module not attempted", true, false, 5, false,
         "Starting the service 'tarn_pellamcd'... Done.\n"},
        {"account module not configured", false, false, 3, false,
         "Starting the service 'nscd'... Done.\n"},
        {"both running", true, true, 7, false, ""},
        {"account daemon cannot start", true, false, 2, true,
         "Starting the service 'tarn_pellamcd'... Error: Cannot start 'tarn_pellamcd', start "
         "manually.\nStarting the service 'nscd'... Done.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        storeWith(c.pellamConfigured ? "ktl.pellam.base-name=O=corp\n" : "");
        if (c.daemonsRunning) {
            ASSERT_EQ(0, service("tarn_pellamcd", "start"));
            ASSERT_EQ(0, service("nscd", "start"));
        }
        if (c.accountStartFails)
            writeFile(SIM_FAIL_DIR "/tarn_pellamcd-start", "");
        markTrace();

        EXPECT_EQ(c.errors, errorsOf([&c] { cfg_restartAfterFailure(c.selected); }));
        bool accountStarted = c.pellamConfigured && !c.accountStartFails;
        bool cacheStarted = (c.selected & 2) != 0;
        // A daemon that ran before the call must still run after it, whatever the row selects.
        EXPECT_EQ(accountStarted || c.daemonsRunning, running("tarn_pellamcd"));
        EXPECT_EQ(cacheStarted || c.daemonsRunning, running("nscd"));
        if (c.daemonsRunning) {
            EXPECT_TRUE(serviceTrace().empty());
        }
    }
}

TEST_F(RunServicesTest, CacheNeedsAnExecutableProgram)
{
    // Remembers the program's mode, which the loop below changes.
    struct stat before;
    ASSERT_EQ(0, stat(NSCD_PROGRAM, &before));
    const std::string aside = std::string(NSCD_PROGRAM) + ".aside";
    std::filesystem::copy_file(NSCD_PROGRAM, aside,
                               std::filesystem::copy_options::overwrite_existing);

    // The order matters: "missing" comes last, so the path is free when the copy is put back
    // without the overwrite option.
    for (const char *what : {"not executable", "missing"}) {
        SCOPED_TRACE(what);
        if (std::string(what) == "missing")
            std::filesystem::remove(NSCD_PROGRAM);
        else
            chmod(NSCD_PROGRAM, 0644);
        // Mask 2 asks for nscd, and the empty store rules out the account daemon. An unusable
        // program is skipped silently, with no message and no call of the init script.
        EXPECT_EQ("", errorsOf([] { cfg_restartAfterFailure(2); }));
        EXPECT_FALSE(running("nscd"));
        EXPECT_TRUE(serviceTrace().empty());
    }
    std::filesystem::copy_file(aside, NSCD_PROGRAM);
    // The mask drops the file type bits and keeps the permissions: 0100755 becomes 0755.
    chmod(NSCD_PROGRAM, before.st_mode & 07777);
    std::filesystem::remove(aside);
}

} // namespace
