/* The server module's hooks against the stand-in server plug-in: the database
 * row switched off on a configured host, the directory handed on, and the
 * preferred-server setting after the server's removal. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "params.h"
#include "sandbox_fixture.h"

namespace
{

// Runs the hooks of the server module while a scripted plug-in supplies the results, then looks at
// what the hooks changed: the parameter table, the store and the returned status. A test scripts
// the plug-in entries, fills the slots dbFilesDir and preferredServer where it needs them, calls
// the hook and reads the trace since the mark to see what the plug-in was asked. The table
// tarn_params and the two slots are global, so SetUp sets the slots to null and saves the table
// for TearDown to restore.
const char kKey[] = "ktl.tarn.preferred-server";

// Index of the first row with a null label, or CFG_PARAM_ROWS when the table is full.
int tableEnd()
{
    int n = 0;
    while (n < CFG_PARAM_ROWS && tarn_params[n].label != nullptr)
        n++;
    return n;
}

class TarnHooksTest : public TraceMarkTest
{
  protected:
    // The postcheck test also calls this for each of its cases. Every call saves the table as it
    // stands, so a call after a test has altered the table would make TearDown restore the altered
    // rows.
    void SetUp() override
    {
        /* these tests rewrite /etc: never outside the sandbox */
        ASSERT_TRUE(insideSandbox());
        resetScenario();
        memcpy(savedParams, tarn_params, sizeof savedParams);
        cfg_setSlot(&dbFilesDir, nullptr);
        cfg_setSlot(&preferredServer, nullptr);
        markTrace();
    }

    void TearDown() override
    {
        memcpy(tarn_params, savedParams, sizeof savedParams);
    }

    // The space after word keeps out entries whose names merely begin with it; a line that is word
    // alone, without arguments, counts too.
    std::vector<std::string> trace(const std::string &word)
    {
        std::vector<std::string> found;
        for (const std::string &line : traceSinceMark())
            if (line.compare(0, word.size() + 1, word + " ") == 0 || line == word)
                found.push_back(line);
        return found;
    }

    CfgParam savedParams[CFG_PARAM_ROWS];
};

::testing::Environment *const fakeWaits = ::testing::AddGlobalTestEnvironment(new FakeWaits);

TEST_F(TarnHooksTest, PrecheckSwitchesTheDatabaseRowOffOnAConfiguredHost)
{
    /* Labels that only resemble the row's must stay in play. */
    int end = tableEnd();
    // Two rows are added, and the strict bound leaves at least one row behind them to end the
    // table.
    ASSERT_LT(end + 2, CFG_PARAM_ROWS);
    tarn_params[end] = tarn_params[0];
    tarn_params[end].label = "DB Files Dirs";
    tarn_params[end + 1] = tarn_params[0];
    tarn_params[end + 1].label = "DB Files Di";
    CfgParam before[CFG_PARAM_ROWS];
    memcpy(before, tarn_params, sizeof before);

    int dbRow = -1;
    for (int i = 0; i < end; i++)
        if (strcmp(tarn_params[i].label, "DB Files Dir") == 0)
            dbRow = i;
    ASSERT_GE(dbRow, 0);
    // Were the row off already, switching it off could not be seen.
    ASSERT_NE(0, tarn_params[dbRow].modes);

    // The unconfigured pass must come first: the configured one sets the row's modes to 0, and
    // nothing puts them back before TearDown.
    for (bool configured : {false, true}) {
        SCOPED_TRACE(configured ? "configured" : "not configured");
        script("tarn_isInstalled", configured ? "1\n" : "0\n");
        EXPECT_EQ(0, tarncfg_tarn_precheck(CFG_INSTALL));
        for (int i = 0; i < CFG_PARAM_ROWS; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(configured && i == dbRow ? 0 : before[i].modes, tarn_params[i].modes);
            EXPECT_EQ(before[i].required, tarn_params[i].required);
            // Compares the pointers, not the text: the hook may not even replace a label by an
            // equal one.
            EXPECT_EQ(before[i].label, tarn_params[i].label);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"tarn_precheck 1", "tarn_precheck 1"}),
              trace("tarn_precheck"));
}

TEST_F(TarnHooksTest, FailingPluginPrecheckLeavesTheTableAlone)
{
    CfgParam before[CFG_PARAM_ROWS];
    memcpy(before, tarn_params, sizeof before);
    // A positive and a negative plug-in result both come back as -1. The host is scripted as
    // configured, so a hook that went on regardless would switch the row off and fail the memcmp.
    for (const char *result : {"3\n", "-1\n"}) {
        SCOPED_TRACE(result);
        script("tarn_precheck", result);
        script("tarn_isInstalled", "1\n");
        EXPECT_EQ(-1, tarncfg_tarn_precheck(CFG_UNINSTALL));
        EXPECT_EQ(0, memcmp(before, tarn_params, sizeof before));
    }
    EXPECT_EQ((std::vector<std::string>{"tarn_precheck 2", "tarn_precheck 2"}),
              trace("tarn_precheck"));
}

TEST_F(TarnHooksTest, PostInputCheckHandsOnTheDatabaseFolder)
{
    // The first call gets 0 and the second 4, and the hook returns each unchanged, unlike the
    // precheck with its -1.
    script("tarn_postinputcheck", "0\n4\n");
    EXPECT_EQ(0, tarncfg_tarn_postinputcheck(CFG_INSTALL));
    cfg_setSlot(&dbFilesDir, "/var/tarn/dib");
    EXPECT_EQ(4, tarncfg_tarn_postinputcheck(CFG_UPGRADE));
    EXPECT_EQ((std::vector<std::string>{"tarn_postinputcheck 1 NULL",
                                        "tarn_postinputcheck 3 \"/var/tarn/dib\""}),
              trace("tarn_postinputcheck"));
}

TEST_F(TarnHooksTest, PostcheckMovesOrDropsThePreferredServer)
{
    // stored is the setting before the call, null for no such line; preferred goes into the slot
    // preferredServer; after is what a fresh load must find.
    struct Case {
        const char *what;
        int mode;
        bool serverStays;
        const char *stored;
        const char *preferred;
        bool pellamConfigured;
        const char *after;
        const char *errors;
    } cases[] = {
        {"install", CFG_INSTALL, false, "old", "new", true, "old", ""},
        {"server still configured", CFG_UNINSTALL, true, "old", "new", true, "old", ""},
        {"no setting stored", CFG_UNINSTALL, false, nullptr, "new", true, "<unset>", ""},
        {"moved to the named server", CFG_UNINSTALL, false, "old", "new", true, "new", ""},
        {"account module gone", CFG_UNINSTALL, false, "old", "new", false, "<unset>", ""},
        {"no server named", CFG_UNINSTALL, false, "old", nullptr, true, "<unset>", ""},
        {"name the store refuses", CFG_UNINSTALL, false, "old", "bad\nname", true, "old",
         "Unable to set the Preferred Server to bad\nname.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // This line in the store is what makes the account module count as configured.
        std::string lines = c.pellamConfigured ? "ktl.pellam.base-name=O=corp\n" : "";
        if (c.stored != nullptr)
            lines += std::string(kKey) + "=" + c.stored + "\n";
        storeWith(lines);
        const std::string before = readFile(kStore);
        script("tarn_isInstalled", c.serverStays ? "1\n1\n" : "0\n0\n");
        script("tarn_postcheck", "6\n");
        cfg_setSlot(&preferredServer, c.preferred);

        int result = 0;
        EXPECT_EQ(c.errors, errorsOf([&] { result = tarncfg_tarn_postcheck((CfgMode)c.mode); }));
        EXPECT_EQ(6, result);
        // storedValue loads the store again, so a change made only in memory would not pass.
        EXPECT_EQ(c.after, storedValue(kKey));
        /* The change reached the file: the store was saved. */
        if (std::string(c.after) != (c.stored ? c.stored : "<unset>")) {
            EXPECT_NE(before, readFile(kStore));
        } else if (c.errors[0] == '\0') {
            EXPECT_EQ(before, readFile(kStore));
        }
        EXPECT_EQ(1u, trace("tarn_postcheck").size());
    }
}

} // namespace
