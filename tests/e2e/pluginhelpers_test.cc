/* The helpers that the tool exports to its plug-ins, called by a stand-in
 * plug-in from inside a real run: folders, the password dialogue on the
 * terminal (no echo, re-entry only for a new tree, the new password used
 * by the later operations), and the tree-name reset in each kind of run. */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "run_scenario.h"

using namespace runscn;

namespace
{

void helperCalls(const std::string &entry, const std::string &lines)
{
    ASSERT_TRUE(sandbox_writeFile(SIM_HELPERS_DIR "/" + entry, lines));
}

std::vector<std::string> helperTrace()
{
    std::vector<std::string> out;
    for (const std::string &line : sandbox_traceLines())
        if (line.compare(0, 7, "helper ") == 0)
            out.push_back(line);
    return out;
}

/* An install file like the shared one, but without a new tree. */
std::string existingTreeValues()
{
    std::string values = INSTALL_VALUES;
    size_t at = values.find("Create TARN Tree:YES");
    values.replace(at, 20, "Create TARN Tree:NO");
    return values;
}

TEST(PluginHelpers, FoldersFromInsideAnOperation)
{
    resetHost();
    ASSERT_TRUE(sandbox_writeFile("/var/tmp/helper-dirs/plain", "x\n"));
    helperCalls("tarn_install", "cfg_createDir /var/tmp/helper-dirs/a/b/c\n"
                                "cfg_existsDir /var/tmp/helper-dirs/a/b/c\n"
                                "cfg_createDir /var/tmp/helper-dirs/rel/\n"
                                "cfg_createDir /var/tmp/helper-dirs/plain/x/y\n"
                                "cfg_existsDir /var/tmp/helper-dirs/plain\n"
                                "cfg_existsDir /var/tmp/helper-dirs/missing\n"
                                "cfg_exists /var/tmp/helper-dirs/plain\n");
    RunResult r = runTool({"-install", "-m", "tarn", "-f", INSTALL_INP, "-k", PASSWORD});
    EXPECT_EQ(r.status, 0) << r.shown;
    std::vector<std::string> expected = {
        "helper cfg_createDir \"/var/tmp/helper-dirs/a/b/c\" -> 0",
        "helper cfg_existsDir \"/var/tmp/helper-dirs/a/b/c\" -> 1",
        "helper cfg_createDir \"/var/tmp/helper-dirs/rel/\" -> 0",
        "helper cfg_createDir \"/var/tmp/helper-dirs/plain/x/y\" -> -1",
        "helper cfg_existsDir \"/var/tmp/helper-dirs/plain\" -> 0",
        "helper cfg_existsDir \"/var/tmp/helper-dirs/missing\" -> 0",
        "helper cfg_exists \"/var/tmp/helper-dirs/plain\" -> 1",
    };
    EXPECT_EQ(joinLines(helperTrace()), joinLines(expected));
    struct stat st;
    ASSERT_EQ(stat("/var/tmp/helper-dirs/a/b", &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    /* the tool runs with the test's creation mask */
    EXPECT_EQ(st.st_mode & 0777, 0744u & ~(unsigned)mask);
    EXPECT_FALSE(sandbox_exists("/var/tmp/helper-dirs/plain/x"));
}

/* A password asked by a plug-in: echo off while it is typed, the bytes
 * never shown, echo on again at the next question; the new password
 * reaches the next operation of the run. */
TEST(PluginHelpers, PasswordWithoutReentryForAnExistingTree)
{
    resetHost();
    scriptEditor({existingTreeValues()});
    ASSERT_TRUE(sandbox_writeFile(EDITED_INP, existingTreeValues()));
    helperCalls("tarn_install", "cfg_getpassword CN=x.O=corp\n");
    scriptResults("pellam_sso_install", "7\n");
    PtyOptions opt;
    opt.argv = {TOOL, "-install", "-m", "tarn", "-m", "pellam", "-k", PASSWORD};
    opt.env.push_back({"EDITOR", EDITOR});
    PtyHandle session = pty_open(opt);
    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pty_expect(s, "Type 'exit' to quit or press <Enter> to continue ..."));
    pty_type(s, "");
    ASSERT_TRUE(pty_expect(s, "Enter the password for CN=x.O=corp:"));
    EXPECT_FALSE(pty_echo_on(s));
    size_t from = pty_pos(s);
    pty_type(s, "Fresh-Pw9");
    ASSERT_TRUE(pty_expect(s, "Retry the operation with new inputs? (y/n):"));
    EXPECT_TRUE(pty_echo_on(s));
    EXPECT_FALSE(pty_echoed(s, from, "Fresh-Pw9"));
    pty_type(s, "y");
    ASSERT_TRUE(pty_expect(s, "Type 'exit' to quit or press <Enter> to continue ..."));
    pty_type(s, "");
    EXPECT_EQ(pty_wait(s), 0) << pty_transcript(s);
    EXPECT_FALSE(contains(pty_output(s), "Re-enter the password"));
    EXPECT_FALSE(pty_echoed(s, from, "Fresh-Pw9"));
    session.reset();

    std::string tag = pwTag("Fresh-Pw9");
    std::string all = joinLines(sandbox_traceLines());
    EXPECT_TRUE(contains(all, "helper cfg_getpassword \"CN=x.O=corp\" -> 0 " + tag + "\n")) << all;
    /* the server got the old password and the account module the new one,
     * until the retry's collection took the -k password again */
    EXPECT_TRUE(contains(all, "tarn_install 1 \"CORP_TREE\" \"CN=admin.O=corp\" " +
                                  pwTag(PASSWORD) + " \"O=corp\" 0 "))
        << all;
    std::string pellam = "pellam_sso_install 1 \"CORP_TREE\" \"CN=admin.O=corp\" ";
    size_t first = all.find(pellam + tag + " ");
    size_t second = all.find(pellam + pwTag(PASSWORD) + " ");
    EXPECT_NE(first, std::string::npos) << all;
    EXPECT_NE(second, std::string::npos) << all;
    EXPECT_LT(first, second) << all;
    EXPECT_FALSE(contains(all, "Fresh-Pw9"));
}

TEST(PluginHelpers, PasswordReentryThatDiffersStartsAgain)
{
    resetHost();
    helperCalls("tarn_install", "cfg_getpassword CN=x.O=corp\n");
    RunResult r = runTool({"-install", "-m", "tarn", "-f", INSTALL_INP, "-k", PASSWORD},
                          {{"Enter the password for CN=x.O=corp:", "first-1", 0},
                           {"Re-enter the password for CN=x.O=corp:", "other-2", 0},
                           {"Passwords don't match. Try again...", nullptr, 0},
                           {"Enter the password for CN=x.O=corp:", "third-3", 0},
                           {"Re-enter the password for CN=x.O=corp:", "third-3", 0}});
    EXPECT_EQ(r.status, 0) << r.shown;
    EXPECT_EQ(joinLines(helperTrace()),
              "helper cfg_getpassword \"CN=x.O=corp\" -> 0 " + pwTag("third-3") + "\n");
    EXPECT_FALSE(contains(r.shown, "first-1"));
    EXPECT_FALSE(contains(r.shown, "third-3"));
}

TEST(PluginHelpers, PasswordForNoNameAsksNothing)
{
    resetHost();
    helperCalls("tarn_install", "cfg_getpassword\n");
    RunResult r = runTool({"-install", "-m", "tarn", "-f", INSTALL_INP, "-k", PASSWORD});
    EXPECT_EQ(r.status, 0) << r.shown;
    EXPECT_FALSE(contains(r.shown, "password for"));
    EXPECT_EQ(joinLines(helperTrace()),
              "helper cfg_getpassword NULL -> 0 " + pwTag(PASSWORD) + "\n");
}

/* The reset helper answers -1 outside an uninstall, keeps the tree name
 * while the server or the account module stays configured, and resets it
 * once both are gone. */
TEST(PluginHelpers, TreeNameResetInEachKindOfRun)
{
    static const struct {
        const char *name;
        bool configured; /* start from a host with all three modules */
        const char *entry;
        std::vector<std::string> args;
        const char *answer;
        const char *result;
        bool treeKept;
    } cases[] = {
        {"install",
         false,
         "tarn_install",
         {"-install", "-f", INSTALL_INP, "-k", PASSWORD},
         nullptr,
         "-1",
         true},
        {"upgrade",
         true,
         "tarn_install",
         {"-upgrade", "-f", UPGRADE_INP, "-k", PASSWORD},
         nullptr,
         "-1",
         true},
        {"uninstall, both modules still configured",
         true,
         "xq_install",
         {"-uninstall", "-m", "veldra", "-f", UNINSTALL_INP, "-k", PASSWORD},
         nullptr,
         "0",
         true},
        {"uninstall of the server while the account module stays",
         true,
         "tarn_postcheck",
         {"-uninstall", "-m", "tarn", "-f", UNINSTALL_INP, "-k", PASSWORD},
         "y",
         "0",
         true},
        {"uninstall of everything",
         true,
         "tarn_postcheck",
         {"-uninstall", "-f", UNINSTALL_INP, "-k", PASSWORD},
         "y",
         "0",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetHost();
        if (c.configured)
            configureAll();
        helperCalls(c.entry, "cfg_resetTreeNameIfRequired\n");
        std::vector<Step> steps;
        if (c.answer)
            steps.push_back({"Proceed with removal of server? (y/n):", c.answer, 0});
        RunResult r = runTool(c.args, steps);
        EXPECT_EQ(r.status, 0) << r.shown;
        EXPECT_EQ(joinLines(helperTrace()),
                  std::string("helper cfg_resetTreeNameIfRequired -> ") + c.result + "\n");
        EXPECT_EQ(shell("tarnconf get ktl.base.tree-name") == "CORP_TREE\n", c.treeKept);
        EXPECT_FALSE(contains(r.shown, "Unable to reset parameter"));
    }
}

} // namespace
