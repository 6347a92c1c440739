/* The server module's hooks against the stand-in server plug-in: the database
 * row switched off on a configured host, the directory handed on, and the
 * preferred-server setting after the server's removal. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "confstore.h"
#include "tarncfg.h"

namespace
{

const char kTrace[] = "/var/log/tarnsim/trace";
const char kStore[] = "/etc/opt/tarn/tarn.conf";
const char kKey[] = "ktl.tarn.preferred-server";

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string &path, const std::string &text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

/* Results of one plug-in entry for each call in turn, counted from the
 * entry's next call on. */
void script(const std::string &entry, const std::string &results)
{
    std::filesystem::remove("/var/lib/tarnsim/calls/" + entry);
    writeFile("/etc/tarnsim/results/" + entry, results);
}

void storeWith(const std::string &lines)
{
    writeFile(kStore, lines);
    UpdateConfig();
}

std::string storedValue(const char *key)
{
    char buf[3072];
    UpdateConfig();
    return GetParam(key, buf, sizeof buf) > 0 ? std::string(buf) : std::string("<unset>");
}

int tableEnd()
{
    int n = 0;
    while (n < CFG_PARAM_ROWS && tarn_params[n].label != nullptr)
        n++;
    return n;
}

class TarnHooksTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::filesystem::remove_all("/etc/tarnsim/results");
        std::filesystem::remove_all("/etc/tarnsim/calls-helper");
        std::filesystem::remove_all("/var/lib/tarnsim/calls");
        std::filesystem::remove(kStore);
        UpdateConfig();
        memcpy(savedParams, tarn_params, sizeof savedParams);
        cfg_setSlot(&dbFilesDir, nullptr);
        cfg_setSlot(&preferredServer, nullptr);
        std::error_code ec;
        std::uintmax_t size = std::filesystem::file_size(kTrace, ec);
        traceStart = ec ? 0 : size;
    }

    void TearDown() override
    {
        memcpy(tarn_params, savedParams, sizeof savedParams);
    }

    std::vector<std::string> trace(const std::string &word)
    {
        std::string all = readFile(kTrace);
        std::istringstream lines(all.size() > traceStart ? all.substr(traceStart) : "");
        std::vector<std::string> found;
        for (std::string line; std::getline(lines, line);)
            if (line.compare(0, word.size() + 1, word + " ") == 0 || line == word)
                found.push_back(line);
        return found;
    }

    template <typename F> std::string errorsOf(F step)
    {
        testing::internal::CaptureStderr();
        step();
        return testing::internal::GetCapturedStderr();
    }

    CfgParam savedParams[CFG_PARAM_ROWS];
    std::uintmax_t traceStart = 0;
};

class FakeWaits : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        setenv("TARNSIM_FAKE_WAITS", "1", 1);
        ASSERT_EQ(7, cfg_getsymbols(7));
    }
};

::testing::Environment *const fakeWaits = ::testing::AddGlobalTestEnvironment(new FakeWaits);

TEST_F(TarnHooksTest, PrecheckSwitchesTheDatabaseRowOffOnAConfiguredHost)
{
    /* Labels that only resemble the row's must stay in play. */
    int end = tableEnd();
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
    ASSERT_NE(0, tarn_params[dbRow].modes);

    for (bool configured : {false, true}) {
        SCOPED_TRACE(configured ? "configured" : "not configured");
        script("tarn_isInstalled", configured ? "1\n" : "0\n");
        EXPECT_EQ(0, tarncfg_tarn_precheck(CFG_INSTALL));
        for (int i = 0; i < CFG_PARAM_ROWS; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(configured && i == dbRow ? 0 : before[i].modes, tarn_params[i].modes);
            EXPECT_EQ(before[i].required, tarn_params[i].required);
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
