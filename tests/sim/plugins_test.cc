/* The stand-in plug-ins as the tool meets them at /usr/lib: their entries and
 * variants, the trace lines, the scripted results per call, their default
 * effects on the store and the host, and their calls into the tool's helpers. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "confstore.h"
#include "sandbox_fixture.h"
#include "tarncfg.h"

namespace
{

bool exists(const std::string &path)
{
    return sandbox_exists(path);
}

/* Removes every plain file in dir (the scenario folders are flat). */
void emptyDir(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    // A folder that does not exist counts as empty, so a first run needs no setup.
    if (!d)
        return;
    // Skipping names with a leading dot leaves out "." and ".." and also any hidden file.
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            unlink((dir + "/" + e->d_name).c_str());
    closedir(d);
}

std::vector<std::string> traceLines()
{
    return sandbox_traceLines();
}

std::string lastTraceLine()
{
    std::vector<std::string> lines = traceLines();
    return lines.empty() ? "" : lines.back();
}

/* The store's value of key as a fresh load sees it; "" when none. */
std::string stored(const char *key)
{
    char buf[6144];
    // A missing key and a key with an empty value both give "", so a test that expects "" accepts
    // either.
    if (!UpdateConfig() || GetParam(key, buf, sizeof buf) <= 0)
        return "";
    return buf;
}

void *library(const char *path)
{
    // The handle is not closed. A second dlopen of the same path gives the copy already loaded, so
    // what a plug-in remembers in memory lasts from one test to the next within the process.
    void *handle = dlopen(path, RTLD_LAZY);
    EXPECT_NE(handle, nullptr) << path << ": " << dlerror();
    return handle;
}

// Looks up one plug-in function and gives it the type Fn. The cast is unchecked: Fn has to match
// the real signature, or the call passes its arguments wrongly.
template <typename Fn> Fn entry(const char *lib, const char *name)
{
    void *handle = library(lib);
    // A null handle must not reach dlsym: with glibc it equals RTLD_DEFAULT, and the search would
    // go through the test program itself instead of the library.
    void *sym = handle ? dlsym(handle, name) : nullptr;
    EXPECT_NE(sym, nullptr) << lib << " lacks " << name;
    return reinterpret_cast<Fn>(sym);
}

const char kServerLib[] = "/usr/lib/libtarninst.so";
const char kAccountLib[] = "/usr/lib/libtarn_pellam.so";
const char kSyncLib[] = "/usr/lib/libxqinst.so";

struct Plugins {
    TarnInstallFn tarnInstall;
    CfgCheckFn tarnPrecheck;
    TarnPostInputFn tarnPostinput;
    CfgCheckFn tarnPostcheck;
    CfgProbeFn tarnProbe;
    PellamInstallFn pellamInstall;
    CfgCheckFn pellamPrecheck;
    CfgCheckFn pellamPostcheck;
    VeldraInstallFn xqInstall;
    CfgCheckFn xqPrecheck;
    CfgProbeFn xqProbe;
};

class PluginTest : public ::testing::Test
{
  protected:
    // Value-initialized, so every pointer is null until SetUp has looked it up.
    Plugins p{};

    void SetUp() override
    {
        // This has to come first and be fatal, because the lines after it delete the store, the
        // trace and the database files at their fixed system paths.
        ASSERT_TRUE(insideSandbox()) << "run these tests through sim/host";
        emptyDir(SIM_RESULTS_DIR);
        emptyDir(SIM_HELPERS_DIR);
        emptyDir(SIM_CALLS_DIR);
        unlink(kTrace);
        unlink(CONFSTORE_PATH);
        emptyDir("/var/tarn/dib");
        p.tarnInstall = entry<TarnInstallFn>(kServerLib, "tarn_install");
        p.tarnPrecheck = entry<CfgCheckFn>(kServerLib, "tarn_precheck");
        p.tarnPostinput = entry<TarnPostInputFn>(kServerLib, "tarn_postinputcheck");
        p.tarnPostcheck = entry<CfgCheckFn>(kServerLib, "tarn_postcheck");
        p.tarnProbe = entry<CfgProbeFn>(kServerLib, "tarn_isInstalled");
        p.pellamInstall = entry<PellamInstallFn>(kAccountLib, "pellam_sso_install");
        p.pellamPrecheck = entry<CfgCheckFn>(kAccountLib, "pellam_precheck");
        p.pellamPostcheck = entry<CfgCheckFn>(kAccountLib, "pellam_postcheck");
        p.xqInstall = entry<VeldraInstallFn>(kSyncLib, "xq_install");
        p.xqPrecheck = entry<CfgCheckFn>(kSyncLib, "xq_precheck");
        p.xqProbe = entry<CfgProbeFn>(kSyncLib, "xq_isInstalled");
        // The checks in library() and entry() record a failure but let SetUp go on. This line
        // makes such a failure fatal, so gtest skips the test body and no null entry is called.
        ASSERT_FALSE(HasFailure());
        /* the server remembers the folder handed to its latest check */
        p.tarnPostinput(CFG_INSTALL, nullptr);
        // The post-input check just made left a trace line of its own. Removing the trace again
        // lets each test count lines from zero.
        unlink(kTrace);
    }
};

/* ---- entries and variants ---- */

struct LibraryEntries {
    // The library's file name without ".so", used both for the path below /usr/lib and as the
    // start of the variant names.
    const char *base;
    std::vector<const char *> entries;
};

const LibraryEntries kLibraries[] = {
    {"libtarninst",
     {"tarn_install", "tarn_precheck", "tarn_postinputcheck", "tarn_postcheck",
      "tarn_isInstalled"}},
    {"libtarn_pellam",
     {"pellam_sso_install", "pellam_precheck", "pellam_postinputcheck", "pellam_postcheck"}},
    {"libxqinst",
     {"xq_install", "xq_precheck", "xq_postinputcheck", "xq_postcheck", "xq_isInstalled"}},
};

TEST_F(PluginTest, EveryLibraryHasEveryEntryAndEachVariantLacksOne)
{
    // These variants must exist. Any other combination is checked only when its file is there, so
    // a new variant is covered without a change here, but its absence goes unnoticed unless it is
    // listed.
    const std::vector<std::string> required = {
        "libtarninst-no-tarn_postcheck",
        "libtarninst-no-tarn_isInstalled",
        "libtarn_pellam-no-pellam_postcheck",
        "libxqinst-no-xq_isInstalled",
        "libxqinst-no-xq_install",
    };
    for (const LibraryEntries &lib : kLibraries) {
        std::string path = std::string("/usr/lib/") + lib.base + ".so";
        void *handle = library(path.c_str());
        ASSERT_NE(handle, nullptr);
        for (const char *name : lib.entries)
            EXPECT_NE(dlsym(handle, name), nullptr) << path << " lacks " << name;

        for (const char *omitted : lib.entries) {
            // For example "libtarninst" and "tarn_postcheck" give "libtarninst-no-tarn_postcheck",
            // the form that the list above uses.
            std::string variant = std::string(lib.base) + "-no-" + omitted;
            std::string vpath = SIM_VARIANTS_DIR "/" + variant + ".so";
            bool needed = false;
            for (const std::string &r : required)
                needed = needed || r == variant;
            // A required variant is not skipped when its file is missing: it goes on to library(),
            // where the failed dlopen is reported with its path.
            if (!needed && !exists(vpath))
                continue;
            SCOPED_TRACE(vpath);
            void *vh = library(vpath.c_str());
            ASSERT_NE(vh, nullptr);
            for (const char *name : lib.entries) {
                bool present = dlsym(vh, name) != nullptr;
                // Checks both directions at once: the omitted entry has to be absent and every
                // other entry present, so a variant that lacks too much fails as well.
                EXPECT_EQ(present, strcmp(name, omitted) != 0) << name;
            }
        }
    }
}

/* ---- trace lines ---- */

TEST_F(PluginTest, TraceLinesRenderEveryArgumentAndOnlyAPasswordDigest)
{
    // The calls are kept as functions and run one at a time in the loop below, so that each trace
    // line can be matched to its call. The lambdas refer to the fixture and must not outlive the
    // test.
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *line;
    };
    // The expected lines fix the format. A null text is a bare NULL while an empty one is "".
    // Quotes and backslashes get a backslash, and bytes outside printable ASCII become \x with two
    // hex digits. An empty password still has a digest; only a null one gives pw:NULL.
    const Case cases[] = {
        {"server install",
         [&] { p.tarnInstall(1, "TREE", "CN=admin.O=corp", "abc", "O=corp", 1, nullptr, 0); },
         "tarn_install 1 \"TREE\" \"CN=admin.O=corp\" pw:ba7816bf8f01 \"O=corp\" 1 NULL 0"},
        {"server removal, forced",
         [&] { p.tarnInstall(2, nullptr, "CN=admin.O=corp", "", nullptr, 0, nullptr, 1); },
         "tarn_install 2 NULL \"CN=admin.O=corp\" pw:e3b0c44298fc NULL 0 NULL 1"},
        {"escaped texts and no password",
         [&] { p.tarnInstall(3, "a\"b\\c\n\x7f\xff~ ", nullptr, nullptr, "", 0, "10.0.0.1", -4); },
         "tarn_install 3 \"a\\\"b\\\\c\\x0a\\x7f\\xff~ \" NULL pw:NULL \"\" 0 \"10.0.0.1\" -4"},
        {"account install",
         [&] { p.pellamInstall(1, "T", "CN=a.O=b", "pw", "OU=w.O=b", "O=b", 1, 0, 0, 0, 0); },
         "pellam_sso_install 1 \"T\" \"CN=a.O=b\" pw:30c952fab122 \"OU=w.O=b\" \"O=b\" 1 0 0 0 "
         "0"},
        {"sync upgrade",
         [&] { p.xqInstall(3, nullptr, "CN=a", "pw", "TD", nullptr, 2, 1, "Set", "O=b", 3); },
         "xq_install 3 NULL \"CN=a\" pw:30c952fab122 \"TD\" NULL 2 1 \"Set\" \"O=b\" 3"},
        {"post-input check without a folder", [&] { p.tarnPostinput(1, nullptr); },
         "tarn_postinputcheck 1 NULL"},
        {"post-input check", [&] { p.tarnPostinput(3, "/var/tarn/dib"); },
         "tarn_postinputcheck 3 \"/var/tarn/dib\""},
        {"check", [&] { p.pellamPrecheck(2); }, "pellam_precheck 2"},
        {"probe", [&] { p.xqProbe(); }, "xq_isInstalled"},
        /* digests around the block boundaries of the padding */
        {"55-byte password",
         [&] {
             // The temporary string lives until the whole call expression ends, so the pointer
             // from c_str() is valid for the call. With 64-byte blocks, 55 bytes plus one padding
             // byte and an 8-byte length fill one block exactly.
             p.tarnInstall(2, nullptr, nullptr, std::string(55, 'a').c_str(), nullptr, 0, nullptr,
                           0);
         },
         "tarn_install 2 NULL NULL pw:9f4390f8d30c NULL 0 NULL 0"},
        {"56-byte password",
         [&] {
             // One byte more than the case before: 56 + 1 + 8 = 65 no longer fits into 64, so the
             // padding runs into a second block.
             p.tarnInstall(2, nullptr, nullptr,
                           "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", nullptr, 0,
                           nullptr, 0);
         },
         "tarn_install 2 NULL NULL pw:248d6a61d206 NULL 0 NULL 0"},
        {"64-byte password",
         [&] {
             // The password fills the first block completely, which leaves a block made of padding
             // and length alone.
             p.tarnInstall(2, nullptr, nullptr, std::string(64, 'a').c_str(), nullptr, 0, nullptr,
                           0);
         },
         "tarn_install 2 NULL NULL pw:ffe054fe7ae0 NULL 0 NULL 0"},
        {"112-byte password",
         [&] {
             p.tarnInstall(2, nullptr, nullptr,
                           "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
                           "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
                           nullptr, 0, nullptr, 0);
         },
         "tarn_install 2 NULL NULL pw:cf5b16a778af NULL 0 NULL 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = traceLines().size();
        c.call();
        std::vector<std::string> lines = traceLines();
        // Fatal, because back() on an empty list would be undefined. The count also shows that one
        // call adds exactly one line.
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back(), c.line);
    }

    // No other argument contains the word "secret", so finding it in the trace could only mean
    // that the password's text was written there.
    p.tarnInstall(1, "T", "CN=admin", "Very secret pass", "O=c", 0, nullptr, 0);
    EXPECT_EQ(readFile(kTrace).find("secret"), std::string::npos);
}

/* ---- scripted results ---- */

TEST_F(PluginTest, ScriptedResultsApplyToEachCallInTurnThenDefaults)
{
    // Line n answers call n. The blanks around the 7 are deliberate: the third call must still
    // return 7.
    writeFile(SIM_RESULTS_DIR "/tarn_install", "-4\n0\n 7 \n");
    writeFile(SIM_RESULTS_DIR "/tarn_precheck", "3\n");
    // SetUp handed over no folder, so the install uses the default one and names the file after
    // the tree.
    const std::string file = "/var/tarn/dib/CORP.tarn";

    EXPECT_EQ(p.tarnPrecheck(1), 3);
    EXPECT_EQ(p.tarnPrecheck(1), 0);

    /* a scripted failure has no side effect */
    EXPECT_EQ(p.tarnInstall(1, "CORP", "CN=admin.O=corp", "pw", "O=corp", 1, nullptr, 0), -4);
    EXPECT_EQ(stored("ktl.tarn.server-context"), "");
    EXPECT_FALSE(exists(file));
    /* a scripted 0 does the default work */
    EXPECT_EQ(p.tarnInstall(1, "CORP", "CN=admin.O=corp", "pw", "O=corp", 1, nullptr, 0), 0);
    EXPECT_EQ(stored("ktl.tarn.server-context"), "O=corp");
    EXPECT_TRUE(exists(file));
    // The third line makes this removal fail with 7, so the context and the file from the install
    // before it must both survive.
    EXPECT_EQ(p.tarnInstall(2, nullptr, "CN=admin.O=corp", "pw", nullptr, 0, nullptr, 0), 7);
    EXPECT_EQ(stored("ktl.tarn.server-context"), "O=corp");
    EXPECT_TRUE(exists(file));
    /* past the last line: default removal */
    EXPECT_EQ(p.tarnInstall(2, nullptr, "CN=admin.O=corp", "pw", nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(stored("ktl.tarn.server-context"), "");
    EXPECT_FALSE(exists(file));

    // The fourth call had no line left in the script and is counted all the same.
    EXPECT_EQ(readFile(SIM_CALLS_DIR "/tarn_install"), "4\n");
    // Two prechecks and four installs or removals make six.
    EXPECT_EQ(traceLines().size(), 6u) << "scripted calls are traced too";
}

TEST_F(PluginTest, ScriptedProbeAnswersOverrideTheStore)
{
    ASSERT_EQ(p.tarnInstall(1, "CORP", "CN=admin.O=corp", "pw", "O=corp", 0, nullptr, 0), 0);
    // For an install a scripted 0 means doing the default work, but for a probe it is the answer
    // itself. The store says installed throughout, so only the third call, past the script's end,
    // returns 1.
    writeFile(SIM_RESULTS_DIR "/tarn_isInstalled", "2\n0\n");
    EXPECT_EQ(p.tarnProbe(), 2);
    EXPECT_EQ(p.tarnProbe(), 0) << "a scripted 0 is the probe's answer";
    EXPECT_EQ(p.tarnProbe(), 1);
    EXPECT_EQ(lastTraceLine(), "tarn_isInstalled");
}

TEST_F(PluginTest, CallCountGoesOnInAnotherProcess)
{
    writeFile(SIM_RESULTS_DIR "/xq_precheck", "5\n6\n");
    EXPECT_EQ(p.xqPrecheck(1), 5);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(p.xqPrecheck(1));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 6);
    // The parent made one call and the child another, so this is the third and the two-line script
    // is used up. The parent must see the child's count, which a counter in memory would not show.
    EXPECT_EQ(p.xqPrecheck(1), 0);
}

/* ---- default behaviour ---- */

TEST_F(PluginTest, ServerInstallRecordsTreeContextAndDatabaseFolder)
{
    struct Case {
        const char *handedDir; /* to the post-input check before the install */
        const char *tree;
        int result;
        const char *dir; /* recorded and created */
        const char *file;
    };
    // A null or empty folder falls back to the default. A null tree name, or one such as "../x",
    // gives the file name dib.tarn. A relative folder passes the post-input check but makes the
    // install return -1.
    const Case cases[] = {
        {"/var/tmp/dib1", "CORP", 0, "/var/tmp/dib1", "/var/tmp/dib1/CORP.tarn"},
        {nullptr, nullptr, 0, "/var/tarn/dib", "/var/tarn/dib/dib.tarn"},
        {"", "T2", 0, "/var/tarn/dib", "/var/tarn/dib/T2.tarn"},
        /* a tree name never leads the file out of the folder */
        {"/var/tmp/dib2", "../x", 0, "/var/tmp/dib2", "/var/tmp/dib2/dib.tarn"},
        {"rel/dib", "CORP", -1, "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.handedDir ? c.handedDir : "NULL") + " " +
                     (c.tree ? c.tree : "NULL"));
        // Every case starts without a store, so that settings recorded by the case before cannot
        // satisfy the checks.
        unlink(CONFSTORE_PATH);
        ASSERT_EQ(p.tarnPostinput(CFG_INSTALL, c.handedDir), 0);
        EXPECT_EQ(
            p.tarnInstall(CFG_INSTALL, c.tree, "CN=admin.O=corp", "pw", "O=corp", 1, nullptr, 0),
            c.result);
        EXPECT_EQ(stored("ktl.tarn.dibdir"), c.dir);
        EXPECT_EQ(stored("ktl.tarn.server-context"), c.result == 0 ? "O=corp" : "");
        // The tree name is recorded as it was given, even "../x", whose database file gets the
        // name dib.tarn instead. With a null tree name or a refused install nothing is recorded.
        EXPECT_EQ(stored("ktl.base.tree-name"), c.result == 0 && c.tree ? c.tree : "");
        if (c.file) {
            EXPECT_TRUE(exists(c.file)) << c.file;
        }
        EXPECT_EQ(p.tarnProbe(), c.result == 0 ? 1 : 0);
    }
}

TEST_F(PluginTest, ServerUpgradeKeepsAndRemovalDropsItsSettings)
{
    ASSERT_EQ(p.tarnPostinput(CFG_INSTALL, "/var/tmp/dibU"), 0);
    ASSERT_EQ(p.tarnInstall(CFG_INSTALL, "CORP", "CN=admin.O=corp", "pw", "O=corp", 1, nullptr, 0),
              0);
    // A file that the server did not create: the removal below has to delete CORP.tarn and leave
    // this one, so it cannot simply empty the folder.
    writeFile("/var/tmp/dibU/notes.txt", "kept\n");

    /* an upgrade of a configured server is handed no folder */
    ASSERT_EQ(p.tarnPostinput(CFG_UPGRADE, nullptr), 0);
    EXPECT_EQ(p.tarnInstall(CFG_UPGRADE, nullptr, "CN=admin.O=corp", "pw", nullptr, 0, nullptr, 0),
              0);
    EXPECT_EQ(stored("ktl.tarn.dibdir"), "/var/tmp/dibU");
    EXPECT_EQ(stored("ktl.base.tree-name"), "CORP");
    EXPECT_EQ(stored("ktl.tarn.server-context"), "O=corp");

    // The removal is given neither the tree name nor the folder, yet has to find CORP.tarn in the
    // folder chosen at install time.
    EXPECT_EQ(
        p.tarnInstall(CFG_UNINSTALL, nullptr, "CN=admin.O=corp", "pw", nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(stored("ktl.tarn.server-context"), "");
    EXPECT_EQ(stored("ktl.tarn.dibdir"), "");
    EXPECT_EQ(stored("ktl.base.tree-name"), "CORP") << "the tool resets the tree name itself";
    EXPECT_FALSE(exists("/var/tmp/dibU/CORP.tarn"));
    EXPECT_TRUE(exists("/var/tmp/dibU/notes.txt"));
    EXPECT_EQ(p.tarnProbe(), 0);
    EXPECT_EQ(p.tarnPostcheck(CFG_UNINSTALL), 0);
}

TEST_F(PluginTest, AccountBaseNameFollowsInstallAndRemoval)
{
    // The sixth argument, the base name, is null. An install without it returns -1 and stores
    // nothing, whereas the upgrade and the removal below accept null.
    EXPECT_EQ(
        p.pellamInstall(CFG_INSTALL, "T", "CN=a.O=b", "pw", "OU=w.O=b", nullptr, 0, 0, 0, 0, 0),
        -1);
    EXPECT_EQ(stored("ktl.pellam.base-name"), "");

    EXPECT_EQ(p.pellamInstall(CFG_INSTALL, "T", "CN=a.O=b", "pw", "OU=w.O=b", "O=b", 1, 1, 0, 0, 0),
              0);
    EXPECT_EQ(stored("ktl.pellam.base-name"), "O=b");
    EXPECT_EQ(
        p.pellamInstall(CFG_UPGRADE, nullptr, "CN=a.O=b", "pw", nullptr, nullptr, 0, 0, 0, 0, 0),
        0);
    EXPECT_EQ(stored("ktl.pellam.base-name"), "O=b");
    EXPECT_EQ(
        p.pellamInstall(CFG_UNINSTALL, nullptr, "CN=a.O=b", "pw", nullptr, nullptr, 0, 0, 0, 0, 0),
        0);
    EXPECT_EQ(stored("ktl.pellam.base-name"), "");
    EXPECT_EQ(p.pellamPostcheck(CFG_UNINSTALL), 0);
}

TEST_F(PluginTest, SyncDriversAreRecordedProbedAndRemoved)
{
    EXPECT_EQ(p.xqProbe(), 0);
    // The last argument chooses the drivers: 1 records both, 2 the first and 3 the second. Names
    // and options are each joined with a comma, and the set's name and its context with a dot,
    // which gives "Set.O=b".
    ASSERT_EQ(p.xqInstall(CFG_INSTALL, "T", "CN=a", "pw", "TD", "ND", 2, 3, "Set", "O=b", 1), 0);
    EXPECT_EQ(stored("ktl.veldra.drivers"), "TD,ND");
    EXPECT_EQ(stored("ktl.veldra.driver-options"), "2,3");
    EXPECT_EQ(stored("ktl.veldra.driver-set"), "Set.O=b");
    EXPECT_EQ(p.xqProbe(), 1);

    /* an upgrade that names no driver keeps them */
    EXPECT_EQ(p.xqInstall(CFG_UPGRADE, nullptr, "CN=a", "pw", nullptr, nullptr, 1, 1, nullptr,
                          nullptr, 1),
              0);
    EXPECT_EQ(stored("ktl.veldra.drivers"), "TD,ND");
    EXPECT_EQ(stored("ktl.veldra.driver-set"), "Set.O=b");

    EXPECT_EQ(p.xqInstall(CFG_UNINSTALL, nullptr, "CN=a", "pw", nullptr, nullptr, 1, 1, nullptr,
                          nullptr, 1),
              0);
    EXPECT_EQ(stored("ktl.veldra.drivers"), "");
    EXPECT_EQ(stored("ktl.veldra.driver-options"), "");
    EXPECT_EQ(stored("ktl.veldra.driver-set"), "");
    EXPECT_EQ(p.xqProbe(), 0);

    /* the driver choice picks the drivers; unnamed ones get their usual names */
    ASSERT_EQ(p.xqInstall(CFG_INSTALL, "T", "CN=a", "pw", nullptr, "ND", 1, 1, nullptr, nullptr, 2),
              0);
    EXPECT_EQ(stored("ktl.veldra.drivers"), "TARNDriver");
    // The mirror case: choice 3 ignores "TD" and stores the usual name of the second driver.
    ASSERT_EQ(p.xqInstall(CFG_INSTALL, "T", "CN=a", "pw", "TD", nullptr, 1, 1, nullptr, nullptr, 3),
              0);
    EXPECT_EQ(stored("ktl.veldra.drivers"), "NSCPDriver");
}

/* ---- calls into the tool ---- */

TEST_F(PluginTest, HelperCallsReachTheToolByNameBeforeAScriptedResult)
{
    /* the binary exports the helpers that the lines name */
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "cfg_createDir"), (void *)cfg_createDir);
    // Comparing addresses shows that the lookup by name finds the program's own function. Without
    // the symbol in the program's dynamic table, dlsym would return null.
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "cfg_existsDir"), (void *)cfg_existsDir);
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "cfg_resetTreeNameIfRequired"),
              (void *)cfg_resetTreeNameIfRequired);
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "FFlag"), (void *)&FFlag);

    // One helper call per line, run in this order. The empty line leaves no trace, so these eight
    // lines give seven helper lines after the line of the call itself.
    writeFile(SIM_HELPERS_DIR "/tarn_install", "cfg_createDir /var/tmp/hc/a/b\n"
                                               "cfg_existsDir /var/tmp/hc/a\n"
                                               "cfg_existsDir /var/tmp/hc/none\n"
                                               "\n"
                                               "set FFlag 1\n"
                                               "cfg_resetTreeNameIfRequired\n"
                                               "no_such_helper x\n"
                                               "set password 3\n");
    writeFile(SIM_RESULTS_DIR "/tarn_install", "-4\n");
    // Both flags are globals of this program and keep their values between tests in one process,
    // so they are set to a known state first.
    FFlag = 0;
    uninstallFlag = 0;

    EXPECT_EQ(p.tarnInstall(2, nullptr, "CN=admin", "pw", nullptr, 0, nullptr, 0), -4);
    // The plug-in changed the variable of this very program, not a copy of its own. It is set back
    // at once so that later tests do not see the 1.
    EXPECT_EQ(FFlag, 1);
    FFlag = 0;
    EXPECT_TRUE(exists("/var/tmp/hc/a/b"));
    // The helpers ran although the script made the call return -4. A helper that is not known is
    // traced without its argument, and "set password" is refused even though the program exports a
    // variable of that name.
    const std::vector<std::string> expected = {
        "tarn_install 2 NULL \"CN=admin\" pw:30c952fab122 NULL 0 NULL 0",
        "helper cfg_createDir \"/var/tmp/hc/a/b\" -> 0",
        "helper cfg_existsDir \"/var/tmp/hc/a\" -> 1",
        "helper cfg_existsDir \"/var/tmp/hc/none\" -> 0",
        "helper set FFlag 1 -> 0",
        "helper cfg_resetTreeNameIfRequired -> -1",
        "helper no_such_helper -> unknown",
        "helper set password 3 -> unknown",
    };
    EXPECT_EQ(traceLines(), expected);
}

TEST_F(PluginTest, PasswordHelperTracesTheNewPasswordDigest)
{
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "cfg_getpassword"), (void *)cfg_getpassword);
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "password"), (void *)&password);
    // The second line names no user, which the trace shows as NULL.
    writeFile(SIM_HELPERS_DIR "/pellam_postcheck", "cfg_getpassword CN=admin.O=corp\n"
                                                   "cfg_getpassword\n");

    /* a child without a terminal reads the password from its input */
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A new session has no controlling terminal. The forked child is not a process group
        // leader, so setsid can succeed.
        setsid();
        dup2(in[0], STDIN_FILENO);
        close(in[0]);
        // The child has to drop its own write end too: a pipe reports its end only when every
        // write end is closed.
        close(in[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // Changes the child's copy only; the flag in the parent stays as it was.
        IFlag = 0;
        _exit(p.pellamPostcheck(CFG_UNINSTALL) == 0 ? 0 : 1);
    }
    close(in[0]);
    // Seven characters and the line end make eight bytes, few enough for the pipe to hold before
    // the child reads.
    ASSERT_EQ(write(in[1], "Secret1\n", 8), 8);
    close(in[1]);
    int status = 0;
    // Waiting for the child first makes sure that its trace lines are complete when the parent
    // reads them.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Only one line was sent, yet both calls succeed with the same digest: the second needs no
    // further input.
    const std::vector<std::string> expected = {
        "pellam_postcheck 2",
        "helper cfg_getpassword \"CN=admin.O=corp\" -> 0 pw:64340506142b",
        "helper cfg_getpassword NULL -> 0 pw:64340506142b",
    };
    EXPECT_EQ(traceLines(), expected);
    EXPECT_EQ(readFile(kTrace).find("Secret1"), std::string::npos);
}

} // namespace
