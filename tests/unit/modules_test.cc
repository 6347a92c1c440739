// The module registry inside the simulated host: package detection through
// the package manager, the plug-in loaders with missing, relocated and
// incomplete libraries, the built-in probes over store contents, the
// tree-name reset and the query of one module's configured state.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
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

// Drives the module loaders and probes against real files in the simulated host and judges them by
// return value, printed text, traced calls and the function slots they leave behind. The fixture
// keeps copies of the files it must put back, and the loader tables also call its TearDown before
// each case. Code that loads a library runs through inChild, which forks, so the parent's slots
// keep their built-in state; slotLetters turns the child's slots into a text that can be compared.
// The store probes run in the parent for the most part, over a store that is rewritten for each
// case.
const char kPackages[] = SIM_PACKAGES;
const char kSaved[] = "/tmp/modules-test-saved";
// A folder on the dynamic linker's default search path. A library moved here is gone from its full
// path in /usr/lib but is still found when it is opened by its bare file name.
const char kBareDir[] = "/usr/lib/x86_64-linux-gnu";
// The order matters: LoadCase::lib and the table of single loaders refer to these by position, and
// position i belongs to mask bit 1 << i. Index 1 is bit 2, so losing libtarn_pellam.so turns mask
// 7 into 5.
const char *const kLibs[] = {"libtarninst.so", "libtarn_pellam.so", "libxqinst.so"};

// Every test leaves the libraries, the package list, the scripted results
// and the store as the sandbox started them.
class Registry : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(insideSandbox()) << "run inside sim/host";
        ASSERT_EQ(sandbox_sh(std::string("mkdir -p ") + kSaved + " /etc/opt/tarn"), 0);
        for (const char *lib : kLibs)
            ASSERT_EQ(sandbox_sh(std::string("cp -p /usr/lib/") + lib + " " + kSaved + "/"), 0);
        packages = readFile(kPackages);
        store = readFile(CONFSTORE_PATH);
    }
    // May run several times within one test, because it only reads the copies in kSaved and the
    // two strings and leaves them as they are.
    void TearDown() override
    {
        for (const char *lib : kLibs) {
            // Both places are cleared, since a case may have moved the library to kBareDir. One
            // left there would still load by its bare name and spoil a later case that expects the
            // library to be missing.
            sandbox_sh(std::string("rm -rf /usr/lib/") + lib + " " + kBareDir + "/" + lib);
            sandbox_sh(std::string("cp -p ") + kSaved + "/" + lib + " /usr/lib/");
        }
        writeFile(kPackages, packages);
        // The store path goes with rm -rf because some tests put a folder in its place, which
        // writeFile could not write over.
        sandbox_sh("rm -rf " SIM_RESULTS_DIR " " SIM_CALLS_DIR " /tmp/dib " CONFSTORE_PATH);
        writeFile(CONFSTORE_PATH, store);
        // The reload comes after the write, so that this process sees the restored text and not
        // that of the last case.
        UpdateConfig();
    }
    std::string packages;
    std::string store;
};

// ---- package detection ----

TEST_F(Registry, GetModulesAsksOncePerRow)
{
    // Each row adds its own bit: TARNserv 1, TARNpellam 2, TARNxml 4, together 7. The last list
    // also holds TARNservX and still gives 1 + 4 = 5, so a longer name with the same beginning
    // adds nothing.
    const struct {
        const char *installed;
        int mask;
    } cases[] = {
        {"", 0},
        {"TARNxml\n", 4},
        {"TARNpellam\n", 2},
        {"TARNserv\nTARNpellam\nTARNxml\n", 7},
        {"TARNserv\nTARNxml\nTARNservX\n", 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("packages: ") + c.installed);
        writeFile(kPackages, c.installed);
        // The position in the trace is taken before the call, so that traceFrom returns the
        // commands of this case alone.
        std::uintmax_t start = traceEnd();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(cfg_getmodules(), c.mask);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // The same three queries in the same order are expected for each list, even the empty one:
        // a hit or a miss on one row does not cut the others short.
        std::vector<std::string> expected{"rpm -q TARNserv", "rpm -q TARNpellam", "rpm -q TARNxml"};
        EXPECT_EQ(traceFrom(start), expected);
    }
}

TEST_F(Registry, GetModulesWithoutPackageManager)
{
    ASSERT_EQ(sandbox_sh("mv /usr/bin/rpm /usr/bin/rpm.away"), 0);
    testing::internal::CaptureStderr();
    int mask = cfg_getmodules();
    std::string err = testing::internal::GetCapturedStderr();
    // TearDown does not bring rpm back, so the test does it itself, ahead of the checks. Without
    // rpm the result is the same as with no package installed: mask 0 and no message.
    sandbox_sh("mv /usr/bin/rpm.away /usr/bin/rpm");
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(err, "");
}

// ---- plug-in loading, each case in a fresh child process ----

// What the slots and rows hold, one letter per slot: '-' null, 'b' the
// built-in probe, 'p' anything else (the plug-in's entry).
struct Outcome {
    // Stays at -99 when a pipe cannot be made or the child ends before it writes its report,
    // because reading from an empty report leaves the number untouched. No case expects this
    // value.
    int result = -99;
    std::string slots;
    std::string err;
};

// For slots that have a built-in default, where "not null" would not tell whether a plug-in took
// over. The slots without a default go through filled.
char kind(CfgProbeFn fn, CfgProbeFn builtin)
{
    if (fn == nullptr)
        return '-';
    return fn == builtin ? 'b' : 'p';
}

char filled(const void *p)
{
    return p == nullptr ? '-' : 'p';
}

// Gives six letters for each module in the order server, account, sync: install, precheck,
// postinputcheck, postcheck and then two places that hold the probe. Must run in the process that
// did the loading, since the loaders change only that process's slots.
std::string slotLetters()
{
    const CfgModule &p = moduleInfo[MOD_PELLAM];
    const CfgModule &v = moduleInfo[MOD_VELDRA];
    std::string s;
    s += filled((void *)TARN_install);
    s += filled((void *)TARN_precheck);
    s += filled((void *)TARN_postinputcheck);
    s += filled((void *)TARN_postcheck);
    s += kind(TARN_isInstalled, tarn_installed);
    s += kind(moduleInfo[MOD_TARN].isInstalled, tarn_installed);
    s += '|';
    s += filled((void *)PELLAM_install);
    s += filled((void *)p.precheck);
    s += filled((void *)p.postinputcheck);
    s += filled((void *)p.postcheck);
    s += kind(PELLAM_isInstalled, pellam_installed);
    s += kind(p.isInstalled, pellam_installed);
    s += '|';
    s += filled((void *)VELDRA_install);
    s += filled((void *)v.precheck);
    s += filled((void *)v.postinputcheck);
    s += filled((void *)v.postcheck);
    // In this group the row's field comes before the global slot, the other way round from the two
    // groups above. The ending "pb" therefore means that the row has the plug-in's probe while
    // VELDRA_isInstalled keeps the built-in one.
    s += kind(v.isInstalled, veldra_installed);
    s += kind(VELDRA_isInstalled, veldra_installed);
    return s;
}

// Runs body in a child, so that no library stays loaded between cases, and
// brings back its result, the slots afterwards and what it printed.
Outcome inChild(const std::function<int()> &body)
{
    int errPipe[2], outPipe[2];
    Outcome o;
    if (pipe(errPipe) != 0 || pipe(outPipe) != 0)
        return o;
    // Flushed before the fork, or the child would inherit text still waiting in the buffers and
    // could print it a second time.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(errPipe[1], STDERR_FILENO);
        close(errPipe[0]);
        close(outPipe[0]);
        int result = body();
        // _exit below does not flush stdio, so text still buffered for stderr would be lost
        // without this.
        fflush(stderr);
        std::string report = std::to_string(result) + " " + slotLetters();
        ssize_t ignored = write(outPipe[1], report.data(), report.size());
        (void)ignored;
        // _exit and not exit, so that the child runs neither exit handlers nor the rest of the
        // test program.
        _exit(0);
    }
    // The parent must give up its write ends, or the read loops below would never see the end of
    // the data and would hang.
    close(errPipe[1]);
    close(outPipe[1]);
    std::string report;
    char buf[4096];
    ssize_t n;
    // Reading stderr to its end before the report cannot block the child: the report is a number
    // and 20 letters and fits into the pipe without a reader.
    while ((n = read(errPipe[0], buf, sizeof buf)) > 0)
        o.err.append(buf, (size_t)n);
    while ((n = read(outPipe[0], buf, sizeof buf)) > 0)
        report.append(buf, (size_t)n);
    close(errPipe[0]);
    close(outPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::istringstream in(report);
    in >> o.result >> o.slots;
    return o;
}

// The states applyFault can give one library: untouched, deleted, moved to kBareDir, replaced by
// another build from the variants folder, or replaced by a plain text file under the same name.
enum Fault { NONE, REMOVED, BARE_NAME_ONLY, VARIANT, NOT_A_LIBRARY };

// One run of cfg_getsymbols(mask) with one library changed. wantMask is mask without the bit of a
// module that failed to load: 7 without the server's bit 1 is 6. variant must be set when fault is
// VARIANT, since applyFault appends it to a path.
struct LoadCase {
    const char *name;
    int lib; // index in kLibs
    Fault fault;
    const char *variant;
    int mask;
    int wantMask;
    // The whole of stderr when loaderText is false, otherwise only its beginning.
    const char *wantErr;
    bool loaderText; // the dynamic loader's own text follows, no newline added
    const char *wantSlots;
};

// Returns void because the ASSERT macros leave the enclosing function with a plain return. It
// expects the libraries in their original places, so TearDown has to come first.
void applyFault(const LoadCase &c)
{
    std::string lib = std::string("/usr/lib/") + kLibs[c.lib];
    switch (c.fault) {
    case NONE:
        break;
    case REMOVED:
        ASSERT_EQ(unlink(lib.c_str()), 0);
        break;
    case BARE_NAME_ONLY:
        ASSERT_EQ(sandbox_sh("mkdir -p " + std::string(kBareDir) + " && mv " + lib + " " +
                             kBareDir + "/"),
                  0);
        break;
    case VARIANT:
        ASSERT_EQ(sandbox_sh(std::string("cp " SIM_VARIANTS_DIR "/") + c.variant + " " + lib), 0);
        break;
    case NOT_A_LIBRARY:
        writeFile(lib, "this is not a shared object\n");
        break;
    }
}

TEST_F(Registry, LoadersWithMissingRelocatedAndIncompleteLibraries)
{
    // Each module wires its probe differently. The server's lands in both the global slot and the
    // row, the account module keeps the built-in one in both places, and the sync module's reaches
    // its row only.
    const char *all = "pppppp|ppppbb|pppppb";
    // A failed library costs its own bit and does not stop the others from loading. An incomplete
    // one loses its bit too, yet the entries that were found stay in the slots: without its
    // post-check the server shows "ppp-pp" and the mask is 6. The messages are compared to the
    // letter, including which of them end in a full stop.
    const LoadCase cases[] = {
        {"all present", 0, NONE, nullptr, 7, 7, "", false, all},
        {"empty mask loads nothing", 0, NONE, nullptr, 0, 0, "", false, "----bb|----bb|----bb"},
        {"server only", 0, NONE, nullptr, 1, 1, "", false, "pppppp|----bb|----bb"},
        {"server missing", 0, REMOVED, nullptr, 7, 6,
         "Error opening shared object /usr/lib/libtarninst.so.\n", false, "----bb|ppppbb|pppppb"},
        {"account missing", 1, REMOVED, nullptr, 7, 5,
         "Error opening shared object /usr/lib/libtarn_pellam.so.\n", true, "pppppp|----bb|pppppb"},
        {"sync missing", 2, REMOVED, nullptr, 7, 3,
         "Error opening shared object /usr/lib/libxqinst.so.\n", true, "pppppp|ppppbb|----bb"},
        {"sync not a library", 2, NOT_A_LIBRARY, nullptr, 4, 0,
         "Error opening shared object /usr/lib/libxqinst.so.\n", true, "----bb|----bb|----bb"},
        {"server found by bare name", 0, BARE_NAME_ONLY, nullptr, 7, 7, "", false, all},
        {"account found by bare name", 1, BARE_NAME_ONLY, nullptr, 7, 7, "", false, all},
        {"sync found by bare name", 2, BARE_NAME_ONLY, nullptr, 4, 4, "", false,
         "----bb|----bb|pppppb"},
        {"server lacks its post-check", 0, VARIANT, "libtarninst-no-tarn_postcheck.so", 7, 6,
         "Unable to get required symbols from TARN library.\n", false, "ppp-pp|ppppbb|pppppb"},
        {"server lacks its probe", 0, VARIANT, "libtarninst-no-tarn_isInstalled.so", 7, 6,
         "Unable to get required symbols from TARN library.\n", false, "ppppbb|ppppbb|pppppb"},
        {"account lacks its post-check", 1, VARIANT, "libtarn_pellam-no-pellam_postcheck.so", 7, 5,
         "Unable to get required symbols from PELLAM library\n", false, "pppppp|ppp-bb|pppppb"},
        {"sync lacks its probe", 2, VARIANT, "libxqinst-no-xq_isInstalled.so", 7, 3,
         "Unable to get required symbols from VELDRA library.\n", false, "pppppp|ppppbb|pppp-b"},
        {"sync lacks its install entry", 2, VARIANT, "libxqinst-no-xq_install.so", 7, 3,
         "Unable to get required symbols from VELDRA library.\n", false, "pppppp|ppppbb|-ppppb"},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        applyFault(c);
        Outcome o = inChild([&c] { return cfg_getsymbols(c.mask); });
        EXPECT_EQ(o.result, c.wantMask);
        EXPECT_EQ(o.slots, c.wantSlots);
        // The dynamic linker words its own errors, so for those cases only our line, the library's
        // name and the missing newline are checked.
        if (!c.loaderText) {
            EXPECT_EQ(o.err, c.wantErr);
            continue;
        }
        std::string head(c.wantErr);
        // An ASSERT, because the substr and back calls below need text beyond the head.
        ASSERT_GT(o.err.size(), head.size()) << o.err;
        EXPECT_EQ(o.err.substr(0, head.size()), head);
        EXPECT_NE(o.err.find(kLibs[c.lib], head.size()), std::string::npos) << o.err;
        // The library is tried by full path and then by bare name. For libxqinst.so the 12
        // characters of the name and a colon must follow our line, which shows that the error of
        // the second try is the one reported.
        if (c.fault == REMOVED) { // the text of the last attempt, by the bare name
            EXPECT_EQ(o.err.substr(head.size(), strlen(kLibs[c.lib]) + 1),
                      std::string(kLibs[c.lib]) + ":")
                << o.err;
        }
        EXPECT_NE(o.err.back(), '\n') << "no newline after the loader's text";
    }
}

TEST_F(Registry, EachLoaderReportsItsOwnResult)
{
    // A single loader answers 1 or 0, not its mask bit: the sync loader gives 1 here, while
    // cfg_getsymbols reports the same module as 4.
    const struct {
        const char *name;
        int (*loader)(void);
        int lib;
        int want;
    } cases[] = {
        {"server", tarn_getsymbols, 0, 1},
        {"account", pellam_getsymbols, 1, 1},
        {"sync", veldra_getsymbols, 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        EXPECT_EQ(inChild(c.loader).result, c.want);
        ASSERT_EQ(unlink((std::string("/usr/lib/") + kLibs[c.lib]).c_str()), 0);
        EXPECT_EQ(inChild(c.loader).result, 0);
    }
}

// ---- built-in probes over the store ----

void writeStore(const std::string &content)
{
    // Deletes first because the unreadable-store cases leave a folder at this path. It does not
    // reload the configuration; a test that depends on the reload calls UpdateConfig itself.
    sandbox_sh("rm -rf " CONFSTORE_PATH);
    writeFile(CONFSTORE_PATH, content);
}

TEST_F(Registry, StoreProbesOverStoreContents)
{
    const struct {
        const char *name;
        int (*probe)(void);
        const char *key;
    } probes[] = {
        {"server", tarn_installed, "ktl.tarn.server-context"},
        {"account", pellam_installed, "ktl.pellam.base-name"},
        {"tree name", treeNameExists, "ktl.base.tree-name"},
    };
    std::string tooLong(7000, 'v');
    std::string garbage;
    // Runs through the byte values 1 to 255 and never yields 0: i = 254 gives 255 and i = 255
    // gives 1. Newlines, '#' and '=' are among them, so the noise breaks into lines of many
    // shapes.
    for (int i = 1; i < 4000; i++)
        garbage += (char)(i % 255 + 1);
    for (const auto &p : probes) {
        const std::string key = p.key;
        // A probe answers 1 only for a value that is present, not empty and short enough. When a
        // key occurs twice the last line decides, even if it is empty.
        const struct {
            const char *name;
            std::string store;
            int want;
        } cases[] = {
            {"value", key + "=O=corp\n", 1},
            {"one character", "other=1\n" + key + "=x\n", 1},
            {"empty value", key + "=\n", 0},
            {"missing key", "ktl.other.key=O=corp\n", 0},
            {"key only as a comment", "#" + key + "=O=corp\n", 0},
            {"empty store", "", 0},
            {"value too long for the buffer", key + "=" + tooLong + "\n", 0},
            {"garbage around the key", garbage + "\n" + key + "=T\n" + garbage, 1},
            {"later empty value wins", key + "=T\n" + key + "=\n", 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            writeStore(c.store);
            EXPECT_EQ(p.probe(), c.want);
        }
        SCOPED_TRACE(std::string(p.name) + ": unreadable store");
        // A good value is written first, so an answer of 1 after the swap would have to come from
        // old content. A folder in place of the file fails for root as well, which removing read
        // permission would not.
        writeStore(key + "=O=corp\n");
        sandbox_sh("rm -f " CONFSTORE_PATH " && mkdir " CONFSTORE_PATH);
        EXPECT_EQ(p.probe(), 0);
    }
}

TEST_F(Registry, SyncProbeLooksForDatabaseFiles)
{
    // A folder path of exactly 255 characters, the longest the probe can read.
    std::string longDir = "/tmp/dib/";
    // Grows the path by parts of at most 100 letters, as one path component may not exceed 255.
    // From 9 characters it goes to 110, then 211, and a last part of 43 letters and a slash makes
    // 255.
    while (longDir.size() < 255) {
        size_t part = std::min<size_t>(100, 255 - longDir.size() - 1);
        longDir += std::string(part, 'd') + "/";
    }
    // Swaps the final slash for a letter, so the length stays 255 and the path ends in a folder
    // name.
    longDir.pop_back();
    longDir += "x";
    ASSERT_EQ(longDir.size(), 255u);

    const struct {
        const char *name;
        std::string dibdir; // empty: key not set
        // An entry that ends in a slash makes just the folder. Others are written as files, with
        // their parent folders made first.
        std::vector<std::string> files;
        int want;
    } cases[] = {
        {"no setting", "", {}, 0},
        {"folder missing", "/tmp/dib/none", {}, 0},
        {"empty folder", "/tmp/dib/a", {"/tmp/dib/a/"}, 0},
        {"other files only",
         "/tmp/dib/a",
         {"/tmp/dib/a/x.tarnx", "/tmp/dib/a/tarn", "/tmp/dib/a/b.dat"},
         0},
        {"one database file", "/tmp/dib/a", {"/tmp/dib/a/b.dat", "/tmp/dib/a/TREE.tarn"}, 1},
        {"hidden name only", "/tmp/dib/a", {"/tmp/dib/a/.x.tarn"}, 0},
        {"database file in a subfolder only", "/tmp/dib/a", {"/tmp/dib/a/s/x.tarn"}, 0},
        {"longest folder name", longDir, {longDir + "/x.tarn"}, 1},
        {"folder name too long", longDir + "y", {longDir + "y/x.tarn"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases share /tmp/dib/a. Without this, TREE.tarn from one case would make the
        // later hidden-name case answer 1.
        sandbox_sh("rm -rf /tmp/dib");
        for (const std::string &f : c.files) {
            std::string dir = f.substr(0, f.rfind('/'));
            ASSERT_EQ(sandbox_sh("mkdir -p '" + dir + "'"), 0);
            if (f.back() != '/')
                writeFile(f, "db");
        }
        writeStore(c.dibdir.empty() ? "ktl.other=1\n" : "ktl.tarn.dibdir=" + c.dibdir + "\n");
        // UpdateConfig returns nonzero on success. The too-long case has a real folder of 256
        // characters with a matching file in it, so its 0 comes from the length and not from a
        // missing folder.
        ASSERT_NE(UpdateConfig(), 0);
        EXPECT_EQ(veldra_installed(), c.want);
    }
}

TEST_F(Registry, SyncProbeOnUnreadableFolder)
{
    // Root reads any folder, so make the folder unreadable as an ordinary
    // user in a child.
    ASSERT_EQ(sandbox_sh("mkdir -p /tmp/dib/locked && touch /tmp/dib/locked/x.tarn && chmod 0300 "
                         "/tmp/dib/locked"),
              0);
    writeStore("ktl.tarn.dibdir=/tmp/dib/locked\n");
    ASSERT_NE(UpdateConfig(), 0);
    // Root finds the file, which proves that the 0 expected from the child is due to the
    // permissions alone.
    EXPECT_EQ(veldra_installed(), 1);
    Outcome o = inChild([] {
        // The group has to change first, because after setuid the process no longer has the right
        // to change it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return -1;
        return veldra_installed();
    });
    if (o.result == -1)
        GTEST_SKIP() << "no ordinary user id in this sandbox";
    EXPECT_EQ(o.result, 0);
}

TEST_F(Registry, ResetTreeNameRemovesTheSetting)
{
    writeStore("# kept\nktl.base.tree-name=CORP\nktl.tarn.server-context=O=corp\n");
    // Makes sure that the setting is seen before the reset, so that the 0 after it means
    // something.
    ASSERT_EQ(treeNameExists(), 1);
    EXPECT_EQ(resetTreeName(), 0);
    EXPECT_EQ(treeNameExists(), 0);
    std::string after = readFile(CONFSTORE_PATH);
    EXPECT_EQ(after.find("tree-name"), std::string::npos) << after;
    EXPECT_NE(after.find("# kept\n"), std::string::npos) << after;
    EXPECT_NE(after.find("ktl.tarn.server-context=O=corp\n"), std::string::npos) << after;

    SCOPED_TRACE("unreadable store");
    sandbox_sh("rm -f " CONFSTORE_PATH " && mkdir " CONFSTORE_PATH);
    EXPECT_EQ(resetTreeName(), -1);
}

// ---- the query of one module ----

int probeCalls[3];
// Probes take no arguments, so the answer and the call counts are globals shared with the three
// fakes. The query test sets them anew for each case.
int probeAnswer;
int fakeServer()
{
    probeCalls[0]++;
    return probeAnswer;
}
int fakeAccount()
{
    probeCalls[1]++;
    return probeAnswer;
}
int fakeSync()
{
    probeCalls[2]++;
    return probeAnswer;
}

TEST_F(Registry, QueryCallsTheNamedModulesProbe)
{
    // The query turns the sense round: 0 means configured and -1 not, and any nonzero probe answer
    // counts as configured, -1 included. Mask 0x100 has an empty low byte and is treated like 0,
    // and the row numbers -1 and 3 lie outside the table. In these cases no probe may run.
    const struct {
        const char *name;
        int mask;
        int module;
        int answer;
        int want;
        int called; // index of the probe called, -1 none
    } cases[] = {
        {"empty mask", 0, 0, 1, -1, -1},
        {"empty low byte", 0x100, 2, 1, -1, -1},
        {"server configured", 1, 0, 1, 0, 0},
        {"server not configured", 1, 0, 0, -1, 0},
        {"account through its slot", 2, 1, 1, 0, 1},
        {"sync answers 2", 4, 2, 2, 0, 2},
        {"negative answer counts", 4, 2, -1, 0, 2},
        {"no module row", 7, -1, 1, -1, -1},
        {"row past the table", 7, 3, 1, -1, -1},
    };
    CfgProbeFn saved[3] = {moduleInfo[MOD_TARN].isInstalled, PELLAM_isInstalled,
                           moduleInfo[MOD_VELDRA].isInstalled};
    CfgProbeFn savedRow1 = moduleInfo[MOD_PELLAM].isInstalled;
    moduleInfo[MOD_TARN].isInstalled = fakeServer;
    PELLAM_isInstalled = fakeAccount;
    // With null in the row, the account case can succeed only through PELLAM_isInstalled.
    moduleInfo[MOD_PELLAM].isInstalled = nullptr; // never the row's own field
    moduleInfo[MOD_VELDRA].isInstalled = fakeSync;
    int savedModNum = modNum;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        probeCalls[0] = probeCalls[1] = probeCalls[2] = 0;
        probeAnswer = c.answer;
        modNum = c.module;
        EXPECT_EQ(cfg_isInstalled(c.mask), c.want);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(probeCalls[i], i == c.called ? 1 : 0) << "probe " << i;
    }
    // TearDown restores files and the store but not these globals, so the test puts back each one
    // it replaced.
    modNum = savedModNum;
    moduleInfo[MOD_TARN].isInstalled = saved[0];
    PELLAM_isInstalled = saved[1];
    moduleInfo[MOD_PELLAM].isInstalled = savedRow1;
    moduleInfo[MOD_VELDRA].isInstalled = saved[2];
}

TEST_F(Registry, QueryUsesTheLoadedPlugInsProbe)
{
    // Scripts the answer 2 for the plug-in's own probe, a value that the query has to turn into 0.
    ASSERT_EQ(
        sandbox_sh("mkdir -p " SIM_RESULTS_DIR " && echo 2 > " SIM_RESULTS_DIR "/xq_isInstalled"),
        0);
    std::uintmax_t start = traceEnd();
    Outcome o = inChild([] {
        int mask = cfg_getsymbols(4);
        modNum = MOD_VELDRA;
        return cfg_isInstalled(mask);
    });
    EXPECT_EQ(o.result, 0);
    std::vector<std::string> lines = traceFrom(start);
    // Exactly one line shows that the loaded probe was called once and that loading alone calls no
    // traced entry.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "xq_isInstalled");

    start = traceEnd();
    o = inChild([] {
        cfg_getsymbols(1);
        modNum = MOD_TARN;
        // The server library is loaded, but the query gets mask 0, so it answers -1 without
        // calling the plug-in.
        return cfg_isInstalled(0);
    });
    EXPECT_EQ(o.result, -1);
    EXPECT_TRUE(traceFrom(start).empty());
}

} // namespace
