/* Module operations against the stand-in plug-ins: the arguments each install
 * entry receives, the waits around the server install, the removal dialogues
 * and the store update after the account operation, read from the trace. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "param_slots.h"
#include "params.h"
#include "sandbox_fixture.h"

namespace
{

const char kPassword[] = "s3cret pw";

/* Each test starts on a default scenario with an empty store, its own part
 * of the trace and fresh run state. */
class MarshallTest : public TraceMarkTest
{
  protected:
    void SetUp() override
    {
        /* these tests rewrite /etc: never outside the sandbox */
        ASSERT_TRUE(insideSandbox());
        // The fatal assertion above returns from SetUp, and googletest then skips the test body,
        // so outside the sandbox none of these deletions happen. Tests write the package list and
        // the database folder without cleaning up, so both are removed here before the next test.
        std::filesystem::remove(SIM_PACKAGES);
        std::filesystem::remove_all("/var/tmp/marshall-dib");
        resetScenario();
        markTrace();

        // These are globals of the program, and all tests share one process, so a flag raised by
        // one test would otherwise reach the next.
        IFlag = cFlag = oFlag = FFlag = abort_install_flag = 0;
        workInProgress = 0;
        clearValueSlots();
        cfg_setSlot(&adminName, "CN=admin.O=corp");
        cfg_setSlot(&treeName, "TREE");
        // The global points into this fixture object, which googletest destroys after each test.
        // TearDown therefore sets it back to null, so that it does not dangle.
        password = savedPassword;
        strcpy(savedPassword, kPassword);
        // The original input is kept because answer() replaces standard input; TearDown puts it
        // back from this descriptor.
        savedStdin = dup(STDIN_FILENO);
    }

    void TearDown() override
    {
        restoreStdin(savedStdin);
        password = nullptr;
    }

    /* Trace lines written since the test began that start with one of the
     * given words. */
    std::vector<std::string> trace(std::vector<std::string> words = {
                                       "tarn_install", "pellam_sso_install", "xq_install", "wait"})
    {
        // The word is compared together with the space after it, so "tarn_install" does not pick
        // up a line that begins with "tarn_installed". The default words leave out the package
        // queries, and a test that wants those asks for "rpm".
        std::vector<std::string> found;
        for (const std::string &line : traceSinceMark())
            for (const std::string &w : words)
                if (line.compare(0, w.size() + 1, w + " ") == 0)
                    found.push_back(line);
        return found;
    }

    /* The answers that the questions of the next operation read. */
    void answer(const std::string &text)
    {
        feedStdin(text);
    }

    /* Runs one operation; what it printed lands in out and err. */
    int run(int mode, int module)
    {
        // Both streams are captured around this one call, so out and err hold nothing from earlier
        // runs. The capture works on the file descriptors, so text still in stdio's buffer has to
        // be flushed before it is read back.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result = cfg_marshall(mode, module);
        fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return result;
    }

    /* The synchronisation module counts as configured while the database
     * folder holds a .tarn file. */
    void veldraConfigured()
    {
        writeFile("/var/tmp/marshall-dib/x.tarn", "");
        storeWith("ktl.tarn.dibdir=/var/tmp/marshall-dib\n");
    }

    // Stays -1 when SetUp stops at the sandbox assertion; TearDown still runs in that case.
    int savedStdin = -1;
    char savedPassword[64];
    std::string out, err;
    // The form in which the password appears in trace lines; expected lines are built with it
    // instead of the plain text.
    const std::string pw = sandbox_pwTag(kPassword);
};

::testing::Environment *const fakeWaits = ::testing::AddGlobalTestEnvironment(new FakeWaits);

// None of the three module numbers leads to a plug-in call, yet the package queries run in a fixed
// order and workInProgress becomes 1. The flag is cleared before each run to show that every call
// raises it again.
TEST_F(MarshallTest, EveryCallDetectsPackagesAndRefusesInterrupts)
{
    for (int module : {3, -1, 8}) {
        SCOPED_TRACE(module);
        workInProgress = 0;
        markTrace();
        EXPECT_EQ(-1, run(CFG_INSTALL, module));
        EXPECT_EQ(1, workInProgress);
        std::vector<std::string> queries = trace({"rpm"});
        EXPECT_EQ(
            (std::vector<std::string>{"rpm -q TARNserv", "rpm -q TARNpellam", "rpm -q TARNxml"}),
            queries);
        EXPECT_TRUE(trace().empty());
        EXPECT_EQ("", err);
    }
}

// The first trace argument is the mode, 1 for an install. The context is followed by the new-tree
// flag, the address and the force flag. The lower-case "yes" gives flag 1 and is also turned into
// "YES" in the slot itself.
TEST_F(MarshallTest, ServerInstallWaitsAroundTheCall)
{
    cfg_setSlot(&createTARNTree, "yes");
    cfg_setSlot(&serverContext, "O=corp");
    cfg_setSlot(&IPaddr, "10.1.2.3");

    EXPECT_EQ(0, run(CFG_INSTALL, MOD_TARN));
    EXPECT_EQ((std::vector<std::string>{"wait 5",
                                        "tarn_install 1 \"TREE\" \"CN=admin.O=corp\" " + pw +
                                            " \"O=corp\" 1 \"10.1.2.3\" 0",
                                        "wait 10"}),
              trace());
    EXPECT_STREQ("YES", createTARNTree);
    EXPECT_EQ(1, IFlag);
    EXPECT_EQ(0, abort_install_flag);
    EXPECT_EQ("", err);
}

TEST_F(MarshallTest, NewTreeFlagReadsYesOnly)
{
    // The value must equal YES in full, whatever its case: "yEs" gives 1, while "Y" and "YES "
    // with its trailing space give 0. A null slot counts as no.
    struct Case {
        const char *value;
        int flag;
    } cases[] = {
        {nullptr, 0}, {"NO", 0}, {"no", 0}, {"yes", 1}, {"yEs", 1}, {"YES ", 0}, {"Y", 0}, {"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(null)");
        markTrace();
        // Neither 0 nor 1, so the check after the run proves that the install wrote the flag even
        // when the answer is no.
        IFlag = 7;
        cfg_setSlot(&createTARNTree, c.value);
        cfg_setSlot(&serverContext, "O=corp");
        EXPECT_EQ(0, run(CFG_INSTALL, MOD_TARN));
        std::vector<std::string> calls = trace({"tarn_install"});
        ASSERT_EQ(1u, calls.size());
        std::string expected = "tarn_install 1 \"TREE\" \"CN=admin.O=corp\" " + pw +
                               " \"O=corp\" " + std::to_string(c.flag) + " NULL 0";
        EXPECT_EQ(expected, calls[0]);
        EXPECT_EQ(c.flag, IFlag);
    }
}

// The plug-in's failure code comes back unchanged, and abort_install_flag is raised only if the
// install was to create a tree. A failed call also skips the second wait, which is why two events
// are expected and not three.
TEST_F(MarshallTest, FailedInstallAbortsOnlyANewTree)
{
    struct Case {
        const char *createTree;
        int result;
        int aborted;
    } cases[] = {
        {"YES", -1, 1}, {"YES", 7, 1}, {"YES", -5, 1}, {"NO", -1, 0}, {nullptr, -2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.createTree ? c.createTree : "(null)") + " " +
                     std::to_string(c.result));
        markTrace();
        abort_install_flag = 0;
        // Results are scripted one per line and handed out in order, so this has to come before
        // the run.
        script("tarn_install", std::to_string(c.result) + "\n");
        cfg_setSlot(&createTARNTree, c.createTree);
        cfg_setSlot(&serverContext, "O=corp");
        EXPECT_EQ(c.result, run(CFG_INSTALL, MOD_TARN));
        EXPECT_EQ(c.aborted, abort_install_flag);
        std::vector<std::string> events = trace();
        ASSERT_EQ(2u, events.size());
        EXPECT_EQ("wait 5", events[0]);
        // rfind with position 0 tests for a prefix. The rest of the line is left out because the
        // new-tree flag in it differs between the cases.
        EXPECT_EQ(0u, events[1].rfind("tarn_install 1 ", 0));
    }
}

// The [Root] ending is refused in either spelling, although the message always writes it as
// [Root].
TEST_F(MarshallTest, RootContextIsRefusedBeforeAnyWaitOrCall)
{
    struct Case {
        int module;
        char **slot;
        const char *context;
        const char *message;
    } cases[] = {
        {MOD_TARN, &serverContext, "O=corp.[Root]",
         "ERROR : The Server Context should not end with [Root].\n"},
        {MOD_PELLAM, &wstationContext, "OU=x.[ROOT]",
         "ERROR : The WorkStation Context should not end with [Root].\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.context);
        markTrace();
        // Marker values: the YES strings set below would turn both flags into 1 if the refused
        // install got as far as reading them.
        oFlag = 5;
        cFlag = 6;
        cfg_setSlot(&createTARNTree, "YES");
        cfg_setSlot(&serverContext, "O=corp");
        cfg_setSlot(&wstationContext, "OU=ws.O=corp");
        cfg_setSlot(&overWriteStr, "YES");
        cfg_setSlot(&createPartitionStr, "YES");
        // Must come after the valid contexts above, since it replaces one of them with the bad
        // one.
        cfg_setSlot(c.slot, c.context);
        EXPECT_EQ(-1, run(CFG_INSTALL, c.module));
        EXPECT_EQ(c.message, err);
        EXPECT_TRUE(trace().empty());
        EXPECT_EQ(0, abort_install_flag);
        EXPECT_EQ(5, oFlag);
        EXPECT_EQ(6, cFlag);
    }
}

// An upgrade is mode 3. It accepts a context that an install refuses and keeps only the wait after
// a successful call. When the call fails, that wait is dropped too, and the abort flag stays 0.
TEST_F(MarshallTest, UpgradeSkipsContextTestAndFirstWait)
{
    cfg_setSlot(&serverContext, "O=corp.[Root]");
    EXPECT_EQ(0, run(CFG_UPGRADE, MOD_TARN));
    EXPECT_EQ((std::vector<std::string>{"tarn_install 3 \"TREE\" \"CN=admin.O=corp\" " + pw +
                                            " \"O=corp.[Root]\" 0 NULL 0",
                                        "wait 10"}),
              trace());

    markTrace();
    script("tarn_install", "-1\n");
    EXPECT_EQ(-1, run(CFG_UPGRADE, MOD_TARN));
    EXPECT_EQ(1u, trace().size());
    EXPECT_EQ(0, abort_install_flag);
}

TEST_F(MarshallTest, UninstallPassesNullsAndTheForceFlag)
{
    // The tree name is NULL here although SetUp filled treeName. The last argument, the force
    // flag, is left off so that each check can append "0" or "1".
    const std::string call = "tarn_install 2 NULL \"CN=admin.O=corp\" " + pw + " NULL 0 NULL ";
    /* Values of the install rows must not reach the removal. */
    cfg_setSlot(&serverContext, "O=corp");
    cfg_setSlot(&IPaddr, "10.1.2.3");
    cfg_setSlot(&createTARNTree, "YES");

    EXPECT_EQ(0, run(CFG_UNINSTALL, MOD_TARN));
    EXPECT_EQ((std::vector<std::string>{call + "0"}), trace());
    EXPECT_EQ("", out);

    /* A plug-in may raise the force flag through the exported name. */
    markTrace();
    // With the flag already raised, the call carries 1 from the start. The result 3 is returned as
    // it is, and the flag keeps its value.
    FFlag = 1;
    script("tarn_install", "3\n");
    EXPECT_EQ(3, run(CFG_UNINSTALL, MOD_TARN));
    EXPECT_EQ((std::vector<std::string>{call + "1"}), trace());
    EXPECT_EQ(1, FFlag);
}

TEST_F(MarshallTest, UninstallAsksOnlyWhenVeldraIsPresentAndConfigured)
{
    const char question[] = "Veldra has been configured on this machine. Removal of server would "
                            "cripple the functioning of Veldra. Proceed with removal of server? "
                            "(y/n):";
    // The question needs both conditions, the package and a configured database. An answer that is
    // neither yes nor no repeats it: "maybe" then "y" prints it twice and goes on, while "n" gives
    // -2 without calling the plug-in.
    struct Case {
        bool packagePresent;
        bool configured;
        const char *answer;
        bool asked;
        int result;
    } cases[] = {
        {true, true, "n\n", true, -2},
        {true, true, "maybe\ny\n", true, 0},
        {true, false, "", false, 0},
        {false, true, "", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.packagePresent ? "present" : "absent") +
                     (c.configured ? " configured " : " unconfigured ") + c.answer);
        markTrace();
        // The two lists differ only in TARNxml, so that package alone decides whether Veldra
        // counts as present.
        writeFile(SIM_PACKAGES,
                  c.packagePresent ? "TARNserv\nTARNpellam\nTARNxml\n" : "TARNserv\nTARNpellam\n");
        // Clears the .tarn file of an earlier case, which would make the next one look configured.
        std::filesystem::remove_all("/var/tmp/marshall-dib");
        if (c.configured)
            veldraConfigured();
        else
            storeWith("");
        answer(c.answer);
        EXPECT_EQ(c.result, run(CFG_UNINSTALL, MOD_TARN));
        // Among the rows that ask, only the "maybe" row ends in 0, so a zero result stands for the
        // doubled question. For rows that do not ask, this text is not used.
        std::string asked = c.result == 0 ? std::string(question) + question : question;
        EXPECT_EQ(c.asked ? asked : "", out);
        EXPECT_EQ(c.result == 0 ? 1u : 0u, trace({"tarn_install"}).size());
    }
}

// A result of -4 means the removal needs force. While a base name for PELLAM is stored, the
// operation then ends with -2 and a message, without a question. The "y" and the second scripted
// result are there to show that neither is used.
TEST_F(MarshallTest, UninstallNeedingForceIsRefusedWhilePellamIsConfigured)
{
    storeWith("ktl.pellam.base-name=O=corp\n");
    script("tarn_install", "-4\n0\n");
    answer("y\n");
    EXPECT_EQ(-2, run(CFG_UNINSTALL, MOD_TARN));
    EXPECT_EQ("TARN PELLAM is configured on this machine. Removal of the server would cripple "
              "the functionality of PELLAM. If you are sure you want to remove the tree, please "
              "deconfigure PELLAM and then deconfigure the TARN server...\n",
              err);
    EXPECT_EQ("", out);
    EXPECT_EQ(1u, trace().size());
}

TEST_F(MarshallTest, UninstallNeedingForceAsksOnceAndCallsOnceMore)
{
    const std::string call = "tarn_install 2 NULL \"CN=admin.O=corp\" " + pw + " NULL 0 NULL ";
    const std::string question = "Proceed with removal of server?  (y/n):";
    // Row one, traced: the call with force 0 returns -4, "y" leads to a call with force 1, that
    // returns -4 as well and ends the operation, so the scripted 0 is never fetched. The last row
    // starts with the flag at 1, so its -4 is returned without a question.
    struct Case {
        int fflag;
        const char *answer;
        const char *results;
        int result;
        std::vector<std::string> calls;
        bool asked;
    } cases[] = {
        {0, "y\n", "-4\n-4\n0\n", -4, {call + "0", call + "1"}, true},
        {0, "YES\n", "-4\n9\n", 9, {call + "0", call + "1"}, true},
        {0, "y\n", "-4\n0\n", 0, {call + "0", call + "1"}, true},
        {0, "no\n", "-4\n0\n", -2, {call + "0"}, true},
        {1, "y\n", "-4\n0\n", -4, {call + "1"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.answer) + c.results);
        markTrace();
        FFlag = c.fflag;
        script("tarn_install", c.results);
        answer(c.answer);
        EXPECT_EQ(c.result, run(CFG_UNINSTALL, MOD_TARN));
        EXPECT_EQ(c.calls, trace());
        EXPECT_EQ(c.asked ? question : "", out);
        EXPECT_EQ("", err);
    }

    /* The plug-in itself raises the force flag while it runs. */
    markTrace();
    FFlag = 0;
    writeFile(SIM_HELPERS_DIR "/tarn_install", "set FFlag 1\n");
    script("tarn_install", "-4\n0\n");
    answer("y\n");
    EXPECT_EQ(-4, run(CFG_UNINSTALL, MOD_TARN));
    EXPECT_EQ((std::vector<std::string>{call + "0"}), trace());
    EXPECT_EQ("", out);
    EXPECT_EQ(1, FFlag);
}

// The two flags get opposite values and are swapped for the second run, so arguments passed in the
// wrong order would show up: first "1 0" for create without overwrite, then "0 1".
TEST_F(MarshallTest, AccountInstallPassesFlagsCreateBeforeOverwrite)
{
    cfg_setSlot(&wstationContext, "OU=ws.O=corp");
    cfg_setSlot(&partitionRoot, "O=corp");
    cfg_setSlot(&overWriteStr, "no");
    cfg_setSlot(&createPartitionStr, "yes");
    EXPECT_EQ(0, run(CFG_INSTALL, MOD_PELLAM));
    EXPECT_EQ((std::vector<std::string>{"pellam_sso_install 1 \"TREE\" \"CN=admin.O=corp\" " + pw +
                                        " \"OU=ws.O=corp\" \"O=corp\" 1 0 0 0 0"}),
              trace());
    EXPECT_EQ(1, cFlag);
    EXPECT_EQ(0, oFlag);
    EXPECT_STREQ("NO", overWriteStr);
    EXPECT_STREQ("YES", createPartitionStr);

    markTrace();
    cfg_setSlot(&overWriteStr, "Yes");
    // A null string reads as no, just as it does for the new-tree flag.
    cfg_setSlot(&createPartitionStr, nullptr);
    EXPECT_EQ(0, run(CFG_INSTALL, MOD_PELLAM));
    EXPECT_EQ((std::vector<std::string>{"pellam_sso_install 1 \"TREE\" \"CN=admin.O=corp\" " + pw +
                                        " \"OU=ws.O=corp\" \"O=corp\" 0 1 0 0 0"}),
              trace());
}

TEST_F(MarshallTest, AccountInstallStoresThePreferredServer)
{
    // A null or empty name leaves the stored value alone. A name that the store rejects also
    // leaves it, and adds a warning while the result stays 0.
    struct Case {
        const char *preferred;
        const char *stored;
        const char *message;
    } cases[] = {
        {"myhost", "myhost", ""},
        {nullptr, "old", ""},
        {"", "old", ""},
        /* The store cannot hold a newline: a warning, still a success. */
        {"bad\nhost", "old", "Unable to set the Preferred Server to bad\nhost.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preferred ? c.preferred : "(null)");
        // Every case starts from "old" again, otherwise the "myhost" saved by the first one would
        // carry over.
        storeWith("ktl.tarn.preferred-server=old\n");
        cfg_setSlot(&wstationContext, "OU=ws.O=corp");
        cfg_setSlot(&partitionRoot, "O=corp");
        cfg_setSlot(&preferredServer, c.preferred);
        EXPECT_EQ(0, run(CFG_INSTALL, MOD_PELLAM));
        EXPECT_EQ(c.message, err);
        /* Read back from the file itself: the change was saved. */
        EXPECT_NE(
            std::string::npos,
            readFile(kStore).find(std::string("ktl.tarn.preferred-server=") + c.stored + "\n"));
        EXPECT_EQ(c.stored, storedValue("ktl.tarn.preferred-server"));
    }
}

// The stored name is removed only when no server is configured on the machine any more; with one
// configured it stays "old".
TEST_F(MarshallTest, AccountUninstallResetsThePreferredServerOnlyWithoutServer)
{
    for (bool serverConfigured : {true, false}) {
        SCOPED_TRACE(serverConfigured ? "server configured" : "server gone");
        markTrace();
        storeWith("ktl.tarn.preferred-server=old\nktl.pellam.base-name=O=corp\n");
        if (serverConfigured)
            script("tarn_isInstalled", "1\n1\n1\n1\n");
        else
            std::filesystem::remove(SIM_RESULTS_DIR "/tarn_isInstalled");
        // Set to show that a removal takes nothing from this slot: the store ends up with "old" or
        // no value, never with this one.
        cfg_setSlot(&preferredServer, "ignored");
        EXPECT_EQ(0, run(CFG_UNINSTALL, MOD_PELLAM));
        EXPECT_EQ((std::vector<std::string>{"pellam_sso_install 2 \"TREE\" \"CN=admin.O=corp\" " +
                                            pw + " NULL NULL 0 0 0 0 0"}),
                  trace());
        EXPECT_EQ(serverConfigured ? "old" : "<unset>", storedValue("ktl.tarn.preferred-server"));
        EXPECT_EQ("", err);
    }
}

TEST_F(MarshallTest, FailedAccountOperationLeavesTheStoreAlone)
{
    storeWith("ktl.tarn.preferred-server=old\n");
    // Read before the pending change is made. If a failed operation saved the store,
    // ktl.test.pending would reach the file and the comparison below would fail, even if the
    // preferred server had not changed.
    const std::string before = readFile(kStore);
    /* A pending change that a save would write out. */
    ASSERT_NE(0, SetParam("ktl.test.pending", "x"));
    cfg_setSlot(&wstationContext, "OU=ws.O=corp");
    cfg_setSlot(&partitionRoot, "O=corp");
    cfg_setSlot(&preferredServer, "myhost");
    for (int result : {-1, -2, 42}) {
        SCOPED_TRACE(result);
        script("pellam_sso_install", std::to_string(result) + "\n");
        EXPECT_EQ(result, run(CFG_INSTALL, MOD_PELLAM));
        EXPECT_EQ(before, readFile(kStore));
    }
}

// The mode comes first and the remaining ten arguments follow it. Nearly all values differ, so two
// swapped arguments change the line. The scripted -7 shows that an upgrade's failure is returned
// unchanged, and no wait lines appear around these calls.
TEST_F(MarshallTest, VeldraReceivesElevenArgumentsInOrder)
{
    cfg_setSlot(&tarnDriverRDN, "TD");
    cfg_setSlot(&nscpDriverRDN, "ND");
    cfg_setSlot(&drvSetRDN, "DS");
    cfg_setSlot(&drvSetContext, "O=corp");
    tarnDriverOptionInt = 2;
    nscpDriverOptionInt = 3;
    drv_chosenInt = 4;
    script("xq_install", "0\n-7\n");
    EXPECT_EQ(0, run(CFG_INSTALL, MOD_VELDRA));
    EXPECT_EQ(-7, run(CFG_UPGRADE, MOD_VELDRA));
    const std::string args =
        " \"TREE\" \"CN=admin.O=corp\" " + pw + " \"TD\" \"ND\" 2 3 \"DS\" \"O=corp\" 4";
    EXPECT_EQ((std::vector<std::string>{"xq_install 1" + args, "xq_install 3" + args}), trace());

    /* An uninstall collects no driver values: start values and nulls. */
    markTrace();
    for (char **slot : {&treeName, &tarnDriverRDN, &nscpDriverRDN, &drvSetRDN, &drvSetContext})
        cfg_setSlot(slot, nullptr);
    // One assignment resets all three options to 1, the start value that the expected line shows
    // for each of them.
    tarnDriverOptionInt = nscpDriverOptionInt = drv_chosenInt = 1;
    EXPECT_EQ(0, run(CFG_UNINSTALL, MOD_VELDRA));
    EXPECT_EQ((std::vector<std::string>{"xq_install 2 NULL \"CN=admin.O=corp\" " + pw +
                                        " NULL NULL 1 1 NULL NULL 1"}),
              trace());
}

TEST_F(MarshallTest, MissingEntryIsNeverCalled)
{
    cfg_setSlot(&serverContext, "O=corp");
    cfg_setSlot(&wstationContext, "OU=ws.O=corp");
    // The entries are globals that later tests call through, so they are saved here and put back
    // at the end. The checks in between use EXPECT, which does not leave the test, so a mismatch
    // cannot skip the restore.
    TarnInstallFn tarn = TARN_install;
    PellamInstallFn pellam = PELLAM_install;
    VeldraInstallFn veldra = VELDRA_install;
    TARN_install = nullptr;
    PELLAM_install = nullptr;
    VELDRA_install = nullptr;
    for (int mode : {CFG_INSTALL, CFG_UNINSTALL, CFG_UPGRADE})
        for (int module : {MOD_TARN, MOD_PELLAM, MOD_VELDRA}) {
            // The contexts set above are valid, so the -1 for each of the nine combinations comes
            // from the missing entry and not from a refused context, which would print an error.
            SCOPED_TRACE(std::to_string(mode) + "/" + std::to_string(module));
            EXPECT_EQ(-1, run(mode, module));
            EXPECT_EQ("", err);
        }

    /* The checks and questions before the call still come first. */
    struct Case {
        // With no entry to call, the result alone cannot tell a refused context from a missing
        // entry, as both are -1; the message does. The removal is told apart by -2, the code for a
        // declined question.
        int mode;
        int module;
        char **slot;
        const char *context;
        const char *answer;
        int result;
        const char *message;
        const char *question;
    } cases[] = {
        {CFG_INSTALL, MOD_TARN, &serverContext, "O=corp.[Root]", "", -1,
         "ERROR : The Server Context should not end with [Root].\n", ""},
        {CFG_INSTALL, MOD_PELLAM, &wstationContext, "OU=x.[ROOT]", "", -1,
         "ERROR : The WorkStation Context should not end with [Root].\n", ""},
        {CFG_UNINSTALL, MOD_TARN, nullptr, nullptr, "n\n", -2, "",
         "Veldra has been configured on this machine. Removal of server would cripple the "
         "functioning of Veldra. Proceed with removal of server? (y/n):"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message[0] ? c.message : c.question);
        // Restores both contexts, because the row before may have left a [Root] ending in one of
        // them.
        cfg_setSlot(&serverContext, "O=corp");
        cfg_setSlot(&wstationContext, "OU=ws.O=corp");
        if (c.slot != nullptr)
            cfg_setSlot(c.slot, c.context);
        // The question appears only with the package present and a database configured, so the
        // removal row has to set up both.
        if (c.mode == CFG_UNINSTALL) {
            writeFile(SIM_PACKAGES, "TARNserv\nTARNpellam\nTARNxml\n");
            veldraConfigured();
        }
        answer(c.answer);
        EXPECT_EQ(c.result, run(c.mode, c.module));
        EXPECT_EQ(c.message, err);
        EXPECT_EQ(c.question, out);
    }
    TARN_install = tarn;
    PELLAM_install = pellam;
    VELDRA_install = veldra;
    // This test never moves the trace mark, so the check covers every run since SetUp: no plug-in
    // call and no wait took place in any of them.
    EXPECT_TRUE(trace().empty());
}

} // namespace
