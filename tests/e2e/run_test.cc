/* Whole configuration runs on the simulated host, as a table of scenarios:
 * the exit status, the messages, and the course of the run as the stand-ins
 * trace it (checks, operations, waits, services, editor calls), plus the
 * copy of a named parameter file and the interrupts during a run. */
#include <gtest/gtest.h>

#include <ctype.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_scenario.h"

using namespace runscn;

namespace
{

// These texts serve two ways: as the prompt a step waits for before it answers, and as entries of
// the absent lists, which prove that a question was not asked. A changed wording in the tool makes
// the first use fail but lets the second pass without testing anything, so both depend on the
// exact text here.
const char EDITOR_QUESTION[] = "Type 'exit' to quit or press <Enter> to continue ...";
const char RETRY_QUESTION[] = "Retry the operation with new inputs? (y/n):";
const char PW_PROMPT[] = "Enter the password for CN=admin.O=corp:";
const char REPW_PROMPT[] = "Re-enter the password for CN=admin.O=corp:";
const char VELDRA_QUESTION[] = "Proceed with removal of server? (y/n):";

/* What a successful visit of each module leaves in the trace. */
#define TARN_INSTALL_OK                                                                            \
    "tarn_postinputcheck 1 \"/var/tarn/dib\"", "wait 1", "wait 5",                                 \
        "tarn_install 1 \"CORP_TREE\" \"CN=admin.O=corp\" PW \"O=corp\" 1 NULL 0", "wait 10"
// Expands to several comma-separated literals, so one name adds a run of trace lines to a braced
// list. Literals without a comma between them join into one line: the pellam_sso_install call is a
// single entry though it is written over two rows. A comma lost at the end of a row would merge
// two trace entries.
#define PELLAM_INSTALL_OK                                                                          \
    "pellam_postinputcheck 1", "wait 1",                                                           \
        "pellam_sso_install 1 \"CORP_TREE\" \"CN=admin.O=corp\" PW \"OU=ws.O=corp\" "              \
        "\"O=corp\" 0 0 0 0 0",                                                                    \
        "pellam_postcheck 1"
// Ends with the module's post-check, as the pellam list does, whereas the tarn list ends with
// "wait 10" and has no tarn_postcheck on install.
#define XQ_INSTALL_OK                                                                              \
    "xq_postinputcheck 1", "wait 1",                                                               \
        "xq_install 1 \"CORP_TREE\" \"CN=admin.O=corp\" PW \"TDrv\" \"NDrv\" 2 3 \"DSet\" "        \
        "\"O=corp\" 1",                                                                            \
        "xq_postcheck 1"
// The bare operation call, for rows where the operation fails or where something is traced before
// it returns. The lines that follow a success, "wait 10" here and the post-check for pellam, are
// then left out or written separately.
#define TARN_INSTALL_CALL "tarn_install 1 \"CORP_TREE\" \"CN=admin.O=corp\" PW \"O=corp\" 1 NULL 0"
#define PELLAM_INSTALL_CALL                                                                        \
    "pellam_sso_install 1 \"CORP_TREE\" \"CN=admin.O=corp\" PW \"OU=ws.O=corp\" "                  \
    "\"O=corp\" 0 0 0 0 0"

// With -f the values come from the named file and no editor is opened; with -k no password is
// asked for. Rows built on this list therefore need no steps to get through the collection.
const std::vector<std::string> INSTALL_F = {"-install", "-f", INSTALL_INP, "-k", PASSWORD};
const std::vector<std::string> TARN_PELLAM_F = {"-install", "-m",        "tarn", "-m",    "pellam",
                                                "-f",       INSTALL_INP, "-k",   PASSWORD};
// No -f, so the run collects its values through the editor: rows using this list need a scripted
// editor and an EDITOR_QUESTION step, and they can reach the retry question.
const std::vector<std::string> TARN_PELLAM_K = {"-install", "-m", "tarn",  "-m",
                                                "pellam",   "-k", PASSWORD};

// One row of the table, filled by position, so a field added anywhere but at the end shifts the
// values of each existing row. setup and check may be null. A step is the text to wait for, the
// answer to type (null for none, "" for just Enter) and a signal to send (0 for none). The name
// also becomes part of the test's name.
typedef struct Scenario {
    const char *name;
    void (*setup)(void);
    std::vector<std::string> args;
    std::vector<Step> steps;
    int status;
    std::vector<std::string> shown;  /* texts that must be shown, in this order */
    std::vector<std::string> absent; /* texts that must not be shown */
    std::vector<std::string> trace;  /* the whole course of the run */
    void (*check)(void);             /* files afterwards */
} Scenario;

// Returns the command's raw output, so a set key comes back with its newline ("CORP_TREE\n"), and
// the checks after a removal expect "" for a key that is gone.
std::string storeValue(const std::string &key)
{
    return shell("tarnconf get " + key);
}

// This single key is enough for the tarn module to count as configured; pellam and veldra stay
// unconfigured.
void configureServer()
{
    shell("tarnconf set ktl.tarn.server-context O=corp");
}

// The trace is cleared last, because stopping the agent here belongs to the preparation and the
// row's expected course starts with the tool's own "service slpuasa start 0".
void stopAgent()
{
    configureAll();
    shell("/etc/rc.d/init.d/slpuasa stop >/dev/null 2>&1");
    clearTrace();
}

// The mask 07777 drops the file type and keeps the set-id and sticky bits, so the mode must be
// 0600 exactly. A failed stat leaves only this function, but nothing in the test follows it.
void copiedInstallFile()
{
    struct stat st;
    ASSERT_EQ(stat("/etc/tarncfg.inp", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(sandbox_readFile("/etc/tarncfg.inp"), INSTALL_VALUES);
}

// For a run that ends before it gets as far as keeping the named file.
void noForm()
{
    EXPECT_FALSE(sandbox_exists("/etc/tarncfg.inp"));
}

// Two store values show that the operations took effect, and the driver set line shows that the
// form kept on disk is the filled-in one, not an empty template.
void everythingInstalled()
{
    EXPECT_EQ(storeValue("ktl.base.tree-name"), "CORP_TREE\n");
    EXPECT_EQ(storeValue("ktl.pellam.base-name"), "O=corp\n");
    EXPECT_TRUE(contains(sandbox_readFile("/etc/tarncfg.inp"), "Driver Set name:DSet"));
}

// One key for each thing the install rows look for, plus the server context; an empty answer means
// the key was removed, not set to a blank value, which would still print a newline.
void everythingRemoved()
{
    EXPECT_EQ(storeValue("ktl.base.tree-name"), "");
    EXPECT_EQ(storeValue("ktl.tarn.server-context"), "");
    EXPECT_EQ(storeValue("ktl.pellam.base-name"), "");
}

/* The second collection shows the retried module alone, with the values
 * of the failed attempt. */
void secondEditShowsTarnOnly()
{
    std::string second = sandbox_readFile("/root/seen.2");
    EXPECT_TRUE(contains(second, "# Parameters Specific to tarn module")) << second;
    EXPECT_FALSE(contains(second, "pellam module")) << second;
    EXPECT_TRUE(contains(second, "Server Context:O=corp")) << second;
    EXPECT_TRUE(contains(sandbox_readFile("/root/seen.1"), "pellam module"));
}

// The table is built once, at the first call, and handed out by reference, so an index or a row
// reference stays good for the whole program. The index is the test parameter and the start of the
// test's name: a row put in the middle renumbers all that follow it.
const std::vector<Scenario> &scenarios()
{
    // clang-format off
    static const std::vector<Scenario> table = {
        { "fresh install of all three modules, one collection through the editor",
          [] { scriptEditor(); },
          { "-install" },
          { { EDITOR_QUESTION, "", 0 }, { PW_PROMPT, PASSWORD, 0 }, { REPW_PROMPT, PASSWORD, 0 } },
          0,
          { "Starting the service 'slpuasa'... Done.\n" },
          { RETRY_QUESTION },
          { "service slpuasa start 0", "tarn_precheck 1", "pellam_precheck 1", "xq_precheck 1",
            "editor /etc/tarncfg.inp 0", TARN_INSTALL_OK, PELLAM_INSTALL_OK, XQ_INSTALL_OK },
          everythingInstalled },

        { "fresh install from a named file: the file becomes the standard one",
          nullptr,
          INSTALL_F,
          {},
          0,
          {},
          { "will now be opened", "Enter the password" },
          { "service slpuasa start 0", "tarn_precheck 1", "pellam_precheck 1", "xq_precheck 1",
            TARN_INSTALL_OK, PELLAM_INSTALL_OK, XQ_INSTALL_OK },
          copiedInstallFile },

        { "uninstall of all three: reverse order, post-checks, agent stopped again",
          stopAgent,
          { "-uninstall", "-f", UNINSTALL_INP, "-k", PASSWORD },
          { { VELDRA_QUESTION, "y", 0 } },
          0,
          { "Starting the service 'slpuasa'... Done.\n",
            "Stopping the service 'slpuasa'... Done.\n" },
          {},
          { "service slpuasa start 0", "tarn_precheck 2", "pellam_precheck 2", "xq_precheck 2",
            "xq_postinputcheck 2", "wait 1",
            "xq_install 2 NULL \"CN=admin.O=corp\" PW NULL NULL 1 1 NULL NULL 1",
            "xq_postcheck 2", "pellam_postinputcheck 2", "wait 1",
            "pellam_sso_install 2 NULL \"CN=admin.O=corp\" PW NULL NULL 0 0 0 0 0",
            "pellam_postcheck 2", "tarn_postinputcheck 2 NULL", "wait 1",
            "tarn_install 2 NULL \"CN=admin.O=corp\" PW NULL 0 NULL 0", "tarn_postcheck 2",
            "service slpuasa stop 0" },
          everythingRemoved },

        { "uninstall with the agent already running leaves it running",
          [] { configureAll(); },
          { "-uninstall", "-f", UNINSTALL_INP, "-k", PASSWORD },
          { { VELDRA_QUESTION, "y", 0 } },
          0,
          {},
          { "Starting the service", "Stopping the service" },
          { "tarn_precheck 2", "pellam_precheck 2", "xq_precheck 2", "xq_postinputcheck 2",
            "wait 1", "xq_install 2 NULL \"CN=admin.O=corp\" PW NULL NULL 1 1 NULL NULL 1",
            "xq_postcheck 2", "pellam_postinputcheck 2", "wait 1",
            "pellam_sso_install 2 NULL \"CN=admin.O=corp\" PW NULL NULL 0 0 0 0 0",
            "pellam_postcheck 2", "tarn_postinputcheck 2 NULL", "wait 1",
            "tarn_install 2 NULL \"CN=admin.O=corp\" PW NULL 0 NULL 0", "tarn_postcheck 2" },
          everythingRemoved },

        { "upgrade of all three: reverse order, no server post-check",
          [] { configureAll(); },
          { "-upgrade", "-f", UPGRADE_INP, "-k", PASSWORD },
          {},
          0,
          {},
          { "is not configured" },
          { "tarn_precheck 3", "pellam_precheck 3", "xq_precheck 3", "xq_postinputcheck 3",
            "wait 1",
            "xq_install 3 NULL \"CN=admin.O=corp\" PW \"TDrv\" \"NDrv\" 4 1 \"DSet\" \"O=corp\" 2",
            "xq_postcheck 3", "pellam_postinputcheck 3", "wait 1",
            "pellam_sso_install 3 NULL \"CN=admin.O=corp\" PW NULL NULL 0 0 0 0 0",
            "pellam_postcheck 3", "tarn_postinputcheck 3 NULL", "wait 1",
            "tarn_install 3 NULL \"CN=admin.O=corp\" PW NULL 0 NULL 0", "wait 10" },
          nullptr },

        { "configured server left alone, configured account module visited again",
          [] {
              // With both modules configured only tarn is skipped after its pre-check. The old
              // base name differs from the form's O=corp, so the O=corp in the traced pellam call
              // must come from the file and not from the store.
              configureServer();
              shell("tarnconf set ktl.pellam.base-name O=old");
          },
          TARN_PELLAM_F,
          {},
          0,
          {},
          { "already configured" },
          { "service slpuasa start 0", "tarn_precheck 1", "pellam_precheck 1",
            PELLAM_INSTALL_OK },
          copiedInstallFile },

        { "uninstall with nothing configured ends early with success",
          nullptr,
          { "-uninstall" },
          {},
          0,
          { "The module tarn is not configured.\nThe module pellam is not configured.\n"
            "The module veldra is not configured.\n" },
          { "will now be opened" },
          { "service slpuasa start 0", "tarn_precheck 2", "pellam_precheck 2", "xq_precheck 2",
            "service slpuasa stop 0" },
          nullptr },

        { "upgrade where the probe answers 2: not configured, and the run fails",
          [] { scriptResults("xq_isInstalled", "2\n"); },
          { "-upgrade", "-m", "veldra" },
          {},
          1,
          { "The module veldra is not configured.\n" },
          { "will now be opened" },
          { "service slpuasa start 0", "xq_precheck 3" },
          nullptr },

        { "install of a configured server alone: already configured, file still copied",
          configureServer,
          { "-install", "-m", "tarn", "-f", INSTALL_INP, "-k", PASSWORD },
          {},
          1,
          { "The module tarn is already configured.\n" },
          {},
          { "service slpuasa start 0", "tarn_precheck 1" },
          copiedInstallFile },

        { "install of veldra without a server, veldra not configured",
          [] { scriptResults("xq_isInstalled", "0\n"); },
          { "-install", "-m", "veldra" },
          {},
          1,
          { "TARN Server is not configured.\n" },
          { "will now be opened", "already configured" },
          { "service slpuasa start 0", "xq_precheck 1" },
          nullptr },

        { "install of veldra without a server, veldra configured",
          [] { scriptResults("xq_isInstalled", "1\n"); },
          { "-install", "-m", "veldra" },
          {},
          1,
          { "TARN Server is not configured.\n" },
          { "will now be opened" },
          { "service slpuasa start 0", "xq_precheck 1" },
          nullptr },

        { "a refusing pre-check and nothing else to do: no already-configured line",
          [] { scriptResults("pellam_precheck", "3\n"); },
          { "-install", "-m", "pellam" },
          {},
          1,
          {},
          { "already configured", "will now be opened" },
          { "service slpuasa start 0", "pellam_precheck 1" },
          nullptr },

        { "failed operation, retry declined, the next module still visited",
          [] {
              // The script holds one result, 7, for the one call expected. Declining the retry
              // leaves status 1 even though pellam then succeeds, and the expected course ends
              // with starts of tarn_pellamcd and nscd, which the fully successful rows do not
              // have.
              scriptEditor();
              scriptResults("tarn_install", "7\n");
          },
          TARN_PELLAM_K,
          { { EDITOR_QUESTION, "", 0 }, { RETRY_QUESTION, "n", 0 } },
          1,
          { "Starting the service 'tarn_pellamcd'... Done.\n",
            "Starting the service 'nscd'... Done.\n" },
          { "Failed in" },
          { "service slpuasa start 0", "tarn_precheck 1", "pellam_precheck 1",
            "editor /etc/tarncfg.inp 0", "tarn_postinputcheck 1 \"/var/tarn/dib\"", "wait 1",
            "wait 5", TARN_INSTALL_CALL, PELLAM_INSTALL_OK, "service tarn_pellamcd start 0",
            "service nscd start 0" },
          nullptr },

        { "failed operation retried with a new collection for that module alone",
          [] {
              // Only the first call gets 7; with the script used up, the second call succeeds and
              // the run ends with status 0. The expected trace has the second editor call, the
              // waits and the operation again, but tarn_postinputcheck just once, and pellam is
              // visited only after the retry is settled.
              scriptEditor();
              scriptResults("tarn_install", "7\n");
          },
          TARN_PELLAM_K,
          { { EDITOR_QUESTION, "", 0 },
            { RETRY_QUESTION, "y", 0 },
            { EDITOR_QUESTION, "", 0 } },
          0,
          {},
          {},
          { "service slpuasa start 0", "tarn_precheck 1", "pellam_precheck 1",
            "editor /etc/tarncfg.inp 0", "tarn_postinputcheck 1 \"/var/tarn/dib\"", "wait 1",
            "wait 5", TARN_INSTALL_CALL, "editor /etc/tarncfg.inp 0", "wait 1", "wait 5",
            TARN_INSTALL_CALL, "wait 10", PELLAM_INSTALL_OK },
          secondEditShowsTarnOnly },

        { "retry whose new collection fails keeps the failed result",
          [] {
              // The first collection gets valid values, the second a yes/no parameter set to
              // "maybe", which is rejected. Answering n there gives up the retry: no second
              // tarn_install is traced, the 7 stands as status 1, and pellam still runs with the
              // values of the first collection.
              scriptEditor({ INSTALL_VALUES, "Create TARN Tree:maybe\n" });
              scriptResults("tarn_install", "7\n");
          },
          TARN_PELLAM_K,
          { { EDITOR_QUESTION, "", 0 },
            { RETRY_QUESTION, "y", 0 },
            { EDITOR_QUESTION, "", 0 },
            { "Retry? (y/n): ", "n", 0 } },
          1,
          { "Error in parameter Create TARN Tree ...\n" },
          {},
          { "service slpuasa start 0", "tarn_precheck 1", "pellam_precheck 1",
            "editor /etc/tarncfg.inp 0", "tarn_postinputcheck 1 \"/var/tarn/dib\"", "wait 1",
            "wait 5", TARN_INSTALL_CALL, "editor /etc/tarncfg.inp 0", PELLAM_INSTALL_OK,
            "service tarn_pellamcd start 0", "service nscd start 0" },
          nullptr },

        { "failed operation with a named file: message, no question, file copied",
          [] { scriptResults("pellam_sso_install", "7\n"); },
          TARN_PELLAM_F,
          {},
          1,
          { "Failed in Install of module: 'pellam'.\n" },
          { RETRY_QUESTION, "Breaking due to fatal error." },
          { "service slpuasa start 0", "tarn_precheck 1", "pellam_precheck 1", TARN_INSTALL_OK,
            "pellam_postinputcheck 1", "wait 1", PELLAM_INSTALL_CALL, "service nscd start 0" },
          copiedInstallFile },

        { "a refusing post-input check skips the module and fails the run",
          [] { scriptResults("pellam_postinputcheck", "4\n"); },
          TARN_PELLAM_F,
          {},
          1,
          {},
          { "Failed in", "Starting the service 'nscd'" },
          { "service slpuasa start 0", "tarn_precheck 1", "pellam_precheck 1", TARN_INSTALL_OK,
            "pellam_postinputcheck 1" },
          copiedInstallFile },

        { "a failing module post-check fails the run",
          [] { scriptResults("pellam_postcheck", "5\n"); },
          TARN_PELLAM_F,
          {},
          1,
          {},
          { "Failed in" },
          { "service slpuasa start 0", "tarn_precheck 1", "pellam_precheck 1", TARN_INSTALL_OK,
            PELLAM_INSTALL_OK, "service tarn_pellamcd start 0", "service nscd start 0" },
          nullptr },

        { "fatal result with a named file: no retry, the next module still visited",
          [] { scriptResults("tarn_install", "-2\n"); },
          TARN_PELLAM_F,
          {},
          1,
          { "Breaking due to fatal error.\n" },
          { "Failed in", RETRY_QUESTION },
          { "service slpuasa start 0", "tarn_precheck 1", "pellam_precheck 1",
            "tarn_postinputcheck 1 \"/var/tarn/dib\"", "wait 1", "wait 5", TARN_INSTALL_CALL,
            PELLAM_INSTALL_OK, "service tarn_pellamcd start 0", "service nscd start 0" },
          copiedInstallFile },

        { "fatal result on the terminal: neither question nor message",
          [] {
              // Compare the result 7, which leads to the retry question on the terminal, and the
              // same -2 with a named file, which prints "Breaking due to fatal error.". Here the
              // run just ends with status 1 after the operation call.
              scriptEditor();
              scriptResults("tarn_install", "-2\n");
          },
          { "-install", "-m", "tarn", "-k", PASSWORD },
          { { EDITOR_QUESTION, "", 0 } },
          1,
          {},
          { RETRY_QUESTION, "Breaking due to fatal error." },
          { "service slpuasa start 0", "tarn_precheck 1", "editor /etc/tarncfg.inp 0",
            "tarn_postinputcheck 1 \"/var/tarn/dib\"", "wait 1", "wait 5", TARN_INSTALL_CALL },
          nullptr },

        { "SLP agent that cannot start: status 1 at once, nothing copied",
          [] { ASSERT_TRUE(sandbox_writeFile(SIM_FAIL_DIR "/slpuasa-start", "")); },
          INSTALL_F,
          {},
          1,
          { "Starting the service 'slpuasa'... Error: Cannot start 'slpuasa', start manually.\n" },
          {},
          { "service slpuasa start 1" },
          noForm },

        { "interrupt during an operation is refused and the run goes on",
          [] {
              ASSERT_TRUE(sandbox_writeFile(SIM_HELPERS_DIR "/tarn_install",
                                            "cfg_getpassword CN=x.O=corp\n"));
          },
          { "-install", "-m", "tarn", "-f", INSTALL_INP, "-k", PASSWORD },
          { { "Enter the password for CN=x.O=corp:", nullptr, SIGINT },
            { "TARN operation is in progress, cannot abort, please wait...", "pw2", 0 },
            { "Re-enter the password for CN=x.O=corp:", "pw2", 0 } },
          0,
          {},
          { "User Interrupt" },
          { "service slpuasa start 0", "tarn_precheck 1", "tarn_postinputcheck 1 \"/var/tarn/dib\"",
            "wait 1", "wait 5", TARN_INSTALL_CALL, "helper cfg_getpassword \"CN=x.O=corp\" -> 0 PW2",
            "wait 10" },
          nullptr },

        { "interrupt after a successful operation is refused for the rest of the run",
          [] {
              // The prompt now comes from pellam's post-input check, when no operation is running;
              // the signal is refused because tarn has already been installed. The password typed
              // here replaces the one from -k for the later call, so that call is spelled out with
              // PW2 instead of using PELLAM_INSTALL_OK.
              ASSERT_TRUE(sandbox_writeFile(SIM_HELPERS_DIR "/pellam_postinputcheck",
                                            "cfg_getpassword CN=y.O=corp\n"));
          },
          TARN_PELLAM_F,
          { { "Enter the password for CN=y.O=corp:", nullptr, SIGINT },
            { "TARN operation is in progress, cannot abort, please wait...", "pw2", 0 },
            { "Re-enter the password for CN=y.O=corp:", "pw2", 0 } },
          0,
          {},
          { "User Interrupt" },
          { "service slpuasa start 0", "tarn_precheck 1", "pellam_precheck 1", TARN_INSTALL_OK,
            "pellam_postinputcheck 1", "helper cfg_getpassword \"CN=y.O=corp\" -> 0 PW2",
            "wait 1",
            "pellam_sso_install 1 \"CORP_TREE\" \"CN=admin.O=corp\" PW2 \"OU=ws.O=corp\" "
            "\"O=corp\" 0 0 0 0 0",
            "pellam_postcheck 1" },
          copiedInstallFile },

        { "interrupt at the retry question ends the run with status 2",
          [] {
              // The only operation so far has failed, so unlike in the two rows above the
              // interrupt is obeyed. Pellam passed its pre-check but is not visited further, and
              // nscd is still started before the run exits with 2.
              scriptEditor();
              scriptResults("tarn_install", "7\n");
          },
          TARN_PELLAM_K,
          { { EDITOR_QUESTION, "", 0 }, { RETRY_QUESTION, nullptr, SIGINT } },
          2,
          { "User Interrupt, exiting tarncfg.\n", "Starting the service 'nscd'... Done.\n" },
          {},
          { "service slpuasa start 0", "tarn_precheck 1", "pellam_precheck 1",
            "editor /etc/tarncfg.inp 0", "tarn_postinputcheck 1 \"/var/tarn/dib\"", "wait 1",
            "wait 5", TARN_INSTALL_CALL, "service nscd start 0" },
          nullptr },
    };
    // clang-format on
    return table;
}

/* The expected trace with "PW" and "PW2" standing for the two passwords. */
std::vector<std::string> expectedTrace(const std::vector<std::string> &lines)
{
    std::vector<std::string> out;
    // The trace holds a tag in place of a password; pwTag gives the same tag for the same text, so
    // the rows can use short words without depending on its form.
    std::string tag = pwTag(PASSWORD), tag2 = pwTag("pw2");
    for (std::string line : lines) {
        // A word counts only with a blank before it and a blank or the end of the line after it,
        // so " PW" does not match inside " PW2" and text such as PWD is left alone.
        for (const char *word : {" PW2", " PW"}) {
            size_t at = line.find(std::string(word) + " ");
            // The end of the line is tried only when no blank follows the word, as in "... -> 0
            // PW2". The size test must come first: on a line shorter than the word the unsigned
            // subtraction would wrap round and compare would throw.
            if (at == std::string::npos && line.size() >= strlen(word) &&
                line.compare(line.size() - strlen(word), strlen(word), word) == 0)
                at = line.size() - strlen(word);
            if (at != std::string::npos) {
                // The position is that of the leading blank, so the replacement starts one further
                // and is one shorter than the word: for " PW2" it covers the three characters PW2.
                // The break means one password at most is replaced in each line.
                line.replace(at + 1, strlen(word) - 1, strcmp(word, " PW2") == 0 ? tag2 : tag);
                break;
            }
        }
        out.push_back(line);
    }
    return out;
}

// The parameter is the row's index and not the row, which keeps the value printable in gtest's
// messages and lets the name function find the same row.
class RunScenario : public testing::TestWithParam<size_t>
{
};

// Runs one row: clean host, preparation, the tool with its scripted answers, then status, shown
// texts, absent texts, trace and files. The checks on the run are EXPECTs, so one failed run
// reports all its differences at once.
TEST_P(RunScenario, Course)
{
    const Scenario &sc = scenarios()[GetParam()];
    SCOPED_TRACE(sc.name);
    // Must come before the setup, whose scripts and store values it would otherwise wipe, and it
    // keeps rows independent of the order they run in.
    resetHost();
    if (sc.setup)
        sc.setup();
    // An ASSERT inside a setup returns only from that setup. Without this line the tool would run
    // on a half-prepared host and fail for a misleading reason.
    ASSERT_FALSE(HasFatalFailure());

    RunResult r = runTool(sc.args, sc.steps);
    EXPECT_EQ(r.status, sc.status) << r.shown;
    // Each text is searched for after the end of the one found before, which enforces the order
    // and stops two entries from matching the same output. A missing text leaves the position
    // where it was, so the later ones are still looked for.
    size_t from = 0;
    for (const std::string &text : sc.shown) {
        size_t at = r.shown.find(text, from);
        EXPECT_NE(at, std::string::npos) << "not shown in order: " << text << "\n" << r.shown;
        if (at != std::string::npos)
            from = at + text.size();
    }
    for (const std::string &text : sc.absent)
        EXPECT_FALSE(contains(r.shown, text)) << "shown: " << text << "\n" << r.shown;
    // The whole course is compared, so an extra, missing or misplaced call fails the row. Joining
    // the lines lets gtest print a line-by-line difference.
    EXPECT_EQ(joinLines(courseTrace()), joinLines(expectedTrace(sc.trace))) << r.shown;
    if (sc.check)
        sc.check();
}

// gtest accepts only letters, digits and underscores in a test name. The index in front keeps
// names distinct even when two rows agree in their first 60 characters. Row 4, for example,
// becomes "4_upgrade_of_all_three__reverse_order__no_server_post_check".
std::string scenarioName(const testing::TestParamInfo<size_t> &info)
{
    std::string name;
    // The cast matters because isalnum is undefined for a negative char.
    for (const char *p = scenarios()[info.param].name; *p; p++)
        name += isalnum((unsigned char)*p) ? *p : '_';
    return std::to_string(info.param) + "_" + name.substr(0, 60);
}

// Range leaves out its end, so the indexes run from 0 to the last row and a new row is picked up
// without a change here.
INSTANTIATE_TEST_SUITE_P(Runs, RunScenario, testing::Range<size_t>(0, scenarios().size()),
                         scenarioName);

/* "TARN post check failed" goes to the standard output stream, not through
 * the catalog, and only when the server plug-in's own check fails. */
TEST(RunPostCheckResult, ServerResultFiveCallsThePluginCheck)
{
    // The scripted answer of tarn_postcheck and whether the message must appear: 1 counts as a
    // failed check, 0 as a passed one. The run ends with status 1 in both cases, since the
    // operation itself returned -5.
    static const struct {
        const char *postcheck;
        bool message;
    } cases[] = {{"1\n", true}, {"0\n", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.postcheck);
        resetHost();
        scriptEditor();
        scriptResults("tarn_install", "-5\n");
        scriptResults("tarn_postcheck", c.postcheck);
        // The output streams are examined separately here: the message has to be in what was shown
        // and must not be in the errors.
        RunResult r = runTool({"-install", "-m", "tarn", "-k", PASSWORD},
                              {{EDITOR_QUESTION, "", 0}, {RETRY_QUESTION, "n", 0}}, true);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(contains(r.shown, "TARN post check failed\n"), c.message) << r.shown;
        EXPECT_FALSE(contains(r.errors, "TARN post check failed")) << r.errors;
        std::vector<std::string> trace = courseTrace();
        // Guards the call to back(), which is undefined on an empty vector.
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back(), "tarn_postcheck 1") << joinLines(trace);
        // The last trace line alone would not reveal an earlier, second check, so the calls are
        // counted too. 14 is the length of "tarn_postcheck", making this a comparison of the
        // line's beginning whatever the argument.
        int calls = 0;
        for (const std::string &line : trace)
            calls += line.compare(0, 14, "tarn_postcheck") == 0;
        EXPECT_EQ(calls, 1);
    }
}

/* The named file is kept as /etc/tarncfg.inp unless both names lead to the
 * same file; any name works, and none reaches a shell. */
TEST(RunNamedFileCopy, SameFileAndAwkwardNames)
{
    // If this name were pasted into a shell command, the part between the semicolons would run as
    // a command of its own and create /root/injected, which is what the last check of the loop
    // looks for.
    const std::string awkward = "/root/q 'x' \"y\"; touch /root/injected; .inp";
    // A null file stands for the awkward name above. In the other three cases the argument leads
    // to /etc/tarncfg.inp itself, so nothing may be copied.
    static const struct {
        const char *name;
        const char *file;  /* the -f argument */
        const char *place; /* shell lines that lay it out */
        bool copied;
    } cases[] = {
        {"the standard file itself", "/etc/tarncfg.inp", "", false},
        {"a hard link", "/etc/second-name.inp", "ln /etc/tarncfg.inp /etc/second-name.inp", false},
        {"a symbolic link", "/root/link.inp", "ln -s /etc/tarncfg.inp /root/link.inp", false},
        {"a name with blanks, quotes and a semicolon", nullptr, "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetHost();
        std::string file = c.file ? c.file : awkward;
        // The case's name is added as a comment line, so each case has content of its own and a
        // file left from another case cannot satisfy the comparison.
        std::string content = std::string(INSTALL_VALUES) + "# " + c.name + "\n";
        struct stat before, after;
        if (c.copied) {
            ASSERT_TRUE(sandbox_writeFile(file, content));
            memset(&before, 0, sizeof before);
        } else {
            // Mode 0644 is chosen to differ from the 0600 that a copy gets, so a needless copy
            // would show in the mode as well as in the inode. The standard file has to exist
            // before the link commands run.
            ASSERT_TRUE(sandbox_writeFile("/etc/tarncfg.inp", content, 0644));
            shell(c.place);
            ASSERT_EQ(stat("/etc/tarncfg.inp", &before), 0);
        }
        RunResult r = runTool({"-install", "-m", "tarn", "-f", file, "-k", PASSWORD});
        EXPECT_EQ(r.status, 0) << r.shown;
        // lstat, unlike stat, would reveal a link put in place of the file, because it reports on
        // the name itself.
        ASSERT_EQ(lstat("/etc/tarncfg.inp", &after), 0);
        // Copying a file onto itself can empty it when the target is truncated before the source
        // is read; comparing the content catches that in the three linked cases.
        EXPECT_EQ(sandbox_readFile("/etc/tarncfg.inp"), content);
        if (c.copied) {
            EXPECT_EQ(after.st_mode & 07777, 0600u);
        } else {
            // An unchanged inode number shows that the file was not replaced by a new one under
            // the same name.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode & 07777, 0644u);
        }
        EXPECT_FALSE(sandbox_exists("/root/injected"));
    }
}

/* An interrupt that arrives while a hook of the module scan waits (here the
 * synchronisation probe, for the store that the test holds locked) ends the
 * run as soon as the hook returns: the restarts and the signal's status, but
 * no further message of the run and no copy of the named file. */
TEST(RunInterrupt, DuringTheScanEndsTheRunWithoutTheCopy)
{
    resetHost();
    ASSERT_TRUE(sandbox_writeFile("/etc/opt/tarn/tarn.conf", "ktl.base.tree-name=T\n"));
    // The lock lives as long as this descriptor: closing it is what lets the waiting probe go on,
    // so each way out of the test after this point has to close it.
    int dir = sandbox_lockStore();
    ASSERT_GE(dir, 0);

    // The session is driven by hand, because the test must act while the tool is blocked: wait for
    // it, signal it, and only then release the lock.
    PtyOptions opt;
    opt.argv = {TOOL, "-uninstall", "-m", "veldra", "-f", UNINSTALL_INP, "-k", PASSWORD};
    opt.separateStderr = true;
    PtyHandle session = pty_open(opt);
    // A borrowed pointer: session owns the object, so s must not be used after the reset below.
    PtySession *s = session.get();
    if (s == nullptr) {
        close(dir); /* the lock must not outlive the test */
        FAIL() << "the tool did not start";
    }
    // The signal must not be sent until the tool is really waiting for the store; earlier it would
    // hit some other point of the run. The trace check after it confirms that the veldra pre-check
    // is already behind.
    EXPECT_TRUE(sandbox_waitForStoreWaiter(s->pid)) << sandbox_readFile("/proc/locks");
    EXPECT_TRUE(contains(joinLines(courseTrace()), "xq_precheck 2\n")) << joinLines(courseTrace());
    pty_signal(s, SIGINT);
    // The message is expected while the store is still locked, so the interrupt is reported at
    // once although the hook has not returned. The lock is released only afterwards; waiting for
    // the exit before that would leave the tool blocked.
    EXPECT_TRUE(pty_expect_stderr(s, "User Interrupt"));
    close(dir);

    EXPECT_EQ(pty_wait(s), 2);
    // Copied out before the session is reset, which ends the life of s.
    std::string err = pty_stderr(s);
    session.reset();
    // The whole error stream is compared, so a further message of the run after the interrupt,
    // such as one about veldra not being configured, would fail the test.
    EXPECT_EQ(err, "Starting the service 'slpuasa'... Done.\n"
                   "User Interrupt, exiting tarncfg.\n"
                   "Starting the service 'nscd'... Done.\n");
    // The -f file was named on the command line, yet the run ended before the step that keeps it
    // as the standard file.
    EXPECT_FALSE(sandbox_exists("/etc/tarncfg.inp"));
}

} // namespace
