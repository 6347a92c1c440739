// The tool's front in the simulated host: the superuser test, the query's
// exit statuses, the early ends (missing -f file, no module), the usage text
// byte for byte, hostile command lines, the -k value gone from the process's
// argument list, and the keyboard interrupt before any operation.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pty_session.h"
#include "sandbox_files.h"
#include "text_match.h"
#include "usage_text.h"

namespace
{

const char kTool[] = "/usr/sbin/tarncfg";
// Holds the copies of the libraries that SetUp takes and restore() puts back, and for the last
// test the real rpm too. It must stay out of the paths that restore() deletes.
const char kSaved[] = "/tmp/startup-test-saved";
const char kAllPackages[] = SIM_ALL_PACKAGES;
// The position counts: QueryCase::lib is an index into this list, 0 for the server's library, 1
// for the account's, 2 for the sync's.
const char *const kLibs[] = {"libtarninst.so", "libtarn_pellam.so", "libxqinst.so"};
const char *const kDaemons[] = {"slpuasa", "tarn_pellamcd", "nscd"};
// A macro and not a constant, so that it joins the neighbouring string literals in restore()'s
// command and in the table of interrupt cases.
#define NSCD_PATH "/usr/sbin/nscd"

struct Result {
    // Stays -1 when the session cannot be opened, which matches no status that a test expects.
    int status = -1;
    std::string out; // what the terminal showed (stdout)
    std::string err; // the stderr pipe
};

// The options shared by the runs here. LC_ALL=C fixes the language of the messages that are
// compared byte for byte; a test that needs another locale replaces env as a whole, and one that
// needs more variables appends to it. A uid of -1 means that no other user is asked for.
PtyOptions toolOptions(const std::vector<std::string> &args, int uid = -1)
{
    PtyOptions o;
    o.argv.push_back(kTool);
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = {{"LC_ALL", "C"}};
    o.uid = uid;
    // Without this the error text would mix with the terminal's output, and neither out nor err
    // could be compared exactly.
    o.separateStderr = true;
    return o;
}

// Runs the tool to its end without typing anything, so it suits only command lines that lead to no
// question. The texts are copied out before the reset, because s belongs to the session and is
// gone after it.
Result runTool(const std::vector<std::string> &args, int uid = -1)
{
    Result r;
    PtyHandle session = pty_open(toolOptions(args, uid));
    PtySession *s = session.get();
    if (s == nullptr)
        return r;
    r.status = pty_wait(s);
    r.out = pty_output(s);
    r.err = pty_stderr(s);
    session.reset();
    return r;
}

// Looks for a line that starts with prefix, not one that equals it: "tarn_install" also finds a
// line on which arguments follow the name. A line shorter than the prefix compares unequal, so no
// length test is needed.
bool traceHas(const std::vector<std::string> &lines, const std::string &prefix)
{
    for (const std::string &l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

// One line per entry, for the message of a failed expectation.
std::string joinTrace(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines)
        out += l + "\n";
    return out;
}

// The largest file that -f may name, and two files beyond it.
const size_t kFormLimit = 1024 * 1024;
const char kBigForm[] = "/root/big.inp";
const char kSparseForm[] = "/root/sparse.inp";

// An account module's form of exactly size bytes, padded with comments.
std::string paddedForm(size_t size)
{
    // These four lines take 106 bytes. For the limit of 1048576, 10380 comments of 101 bytes
    // follow, which makes 1048486, and the last line fills the missing 90 with 89 '#' and a
    // newline. One byte more in size gives one '#' more.
    std::string form = "Admin Name and Context:CN=admin.O=corp\nTree Name:T\n"
                       "WorkStation Context:OU=ws.O=corp\nPartition Root:O=corp\n";
    // 101 bytes: "# ", 98 times 'x' and the newline.
    std::string comment = "# " + std::string(98, 'x') + "\n";
    while (form.size() + comment.size() <= size)
        form += comment;
    // The newline takes one of the remaining bytes, so the loop must leave at least one; it does
    // for both sizes used here, the limit and the limit plus one.
    form += std::string(size - form.size() - 1, '#') + "\n";
    return form;
}

// The tool's first three trace lines, in this order. The tests compare them as a sequence, so a
// query that is added, dropped or moved shows up as a failure.
const std::vector<std::string> kPackageQueries{"rpm -q TARNserv", "rpm -q TARNpellam",
                                               "rpm -q TARNxml"};

// Each test leaves the sandbox as it started: libraries, packages, scripted
// results with their call counts, store, parameter files, daemons.
class Startup : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(sandbox_readFile("/proc/1/comm"), "siminit\n") << "run inside sim/host";
        ASSERT_EQ(sandbox_sh(std::string("mkdir -p ") + kSaved), 0);
        // The copies are taken anew before each test, from what is installed at that moment. This
        // relies on the test before having put whole libraries back.
        for (const char *lib : kLibs)
            ASSERT_EQ(sandbox_sh(std::string("cp -p /usr/lib/") + lib + " " + kSaved + "/"), 0);
    }
    void TearDown() override
    {
        restore();
    }
    // Runs after each test and also at the start of most table cases, so that a case does not see
    // the store, the scripted answers or the daemons of the one before. A test that changes
    // something not listed here has to undo it itself.
    void restore()
    {
        // The file is removed first so that cp makes a new one, whether the case deleted the
        // library, overwrote it with text or put a variant in its place. With -f a missing file is
        // no error, and the copy still runs.
        for (const char *lib : kLibs)
            sandbox_sh(std::string("rm -f /usr/lib/") + lib + " && cp -p " + kSaved + "/" + lib +
                       " /usr/lib/");
        for (const char *d : kDaemons)
            sandbox_sh(std::string(SIM_INIT_DIR "/") + d + " stop >/dev/null 2>&1");
        sandbox_writeFile(SIM_PACKAGES, kAllPackages);
        // Only the contents of the directory of scripted failures go, not the directory itself, as
        // a case later creates a file in it with touch. The chmod undoes the case that makes the
        // cache program not executable.
        sandbox_sh("rm -rf " SIM_RESULTS_DIR " " SIM_CALLS_DIR " " SIM_EDITOR_SHELL
                   " /etc/opt/tarn/tarn.conf /etc/tarncfg.inp /tmp/tarncfg.inp /root/editing "
                   "&& rm -f " SIM_FAIL_DIR "/* && chmod 0755 " NSCD_PATH);
    }
};

TEST_F(Startup, OrdinaryUserIsRefusedBeforeAnything)
{
    // The trace goes on growing across runs, so its end is noted first and only what this run adds
    // is compared.
    std::uintmax_t start = sandbox_traceEnd();
    Result r = runTool({"-install"}, 65534);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "You must be root user to execute this program.\n");
    EXPECT_EQ(r.out, "");
    // Other runs begin with the three package queries; an empty trace shows that the user is
    // refused before even those.
    EXPECT_EQ(sandbox_traceFrom(start), std::vector<std::string>{})
        << "no package query, no plug-in";
}

TEST_F(Startup, BadLocaleIsReportedAndTheToolGoesOn)
{
    // Both users end with status 1, but for different reasons: 65534 is refused as an ordinary
    // user, while the run with -1 goes on to the query and finds the account module not
    // configured, which adds no message.
    for (int uid : {65534, -1}) {
        SCOPED_TRACE(uid);
        PtyOptions o = toolOptions({"-q", "pellam"}, uid);
        o.env = {{"LC_ALL", "xx_NO.bogus"}};
        PtyHandle session = pty_open(o);
        PtySession *s = session.get();
        ASSERT_NE(s, nullptr);
        int status = pty_wait(s);
        std::string err = pty_stderr(s);
        session.reset();
        // The locale's message comes first, before the test for the superuser, so an ordinary user
        // sees both lines in this order.
        std::string expected = "Error setting locale. Using current locale = C.\n";
        if (uid >= 0)
            expected += "You must be root user to execute this program.\n";
        EXPECT_EQ(err, expected);
        EXPECT_EQ(status, 1);
    }
}

// What is done to the library kLibs[lib] before the query: nothing, deleted, overwritten with
// plain text, or replaced by a variant that lacks an entry.
enum QuerySetup { NOTHING, REMOVE_LIB, LIB_NOT_ELF, NO_ENTRY_VARIANT };

// The rows are filled by position, so a new field has to be added to every row at the same place.
struct QueryCase {
    const char *name;
    const char *module;
    const char *packages;
    const char *store;    // store content, null: no store file
    const char *scripted; // entry=answer for a plug-in probe, null: none
    QuerySetup setup;
    // Index into kLibs. It must be valid even with NOTHING, since the path is built for each case.
    int lib;
    int status;
    const char *err; // exact stderr, or its start when errPrefix
    bool errPrefix;
    const char *probeLine; // trace line of the plug-in probe that must appear, null: none may
};

TEST_F(Startup, QueryAnswersThroughTheStatus)
{
    // The cases with a damaged or missing library also have a store or a scripted answer that
    // would otherwise mean "configured". Their status 1 therefore comes from the library and not
    // from a module that was never set up. Where no answer is scripted for the server, its probe
    // still appears in the trace and the store decides the status.
    const QueryCase cases[] = {
        {"server configured", "tarn", kAllPackages, nullptr, "tarn_isInstalled=1", NOTHING, 0, 0,
         "", false, "tarn_isInstalled"},
        {"server probe answers 2", "tarn", kAllPackages, nullptr, "tarn_isInstalled=2", NOTHING, 0,
         0, "", false, "tarn_isInstalled"},
        {"server not configured", "tarn", kAllPackages, nullptr, "tarn_isInstalled=0", NOTHING, 0,
         1, "", false, "tarn_isInstalled"},
        {"server by its store", "tarn", kAllPackages, "ktl.tarn.server-context=O=corp\n", nullptr,
         NOTHING, 0, 0, "", false, "tarn_isInstalled"},
        {"server library missing", "tarn", kAllPackages, "ktl.tarn.server-context=O=corp\n",
         nullptr, REMOVE_LIB, 0, 1, "Error opening shared object /usr/lib/libtarninst.so.\n", false,
         nullptr},
        {"server library lacks an entry", "tarn", kAllPackages, "ktl.tarn.server-context=O=corp\n",
         nullptr, NO_ENTRY_VARIANT, 0, 1, "Unable to get required symbols from TARN library.\n",
         false, nullptr},
        {"account configured", "pellam", kAllPackages, "ktl.pellam.base-name=O=corp\n", nullptr,
         NOTHING, 1, 0, "", false, nullptr},
        {"account not configured", "pellam", kAllPackages, "ktl.pellam.base-name=\n", nullptr,
         NOTHING, 1, 1, "", false, nullptr},
        {"account with a garbage store", "pellam", kAllPackages,
         "\x01\x02garbage\n=\n==x\n\xff\xfe", nullptr, NOTHING, 1, 1, "", false, nullptr},
        {"account library missing", "pellam", kAllPackages, "ktl.pellam.base-name=O=corp\n",
         nullptr, REMOVE_LIB, 1, 1, "Error opening shared object /usr/lib/libtarn_pellam.so.\n",
         true, nullptr},
        {"sync configured", "veldra", kAllPackages, nullptr, "xq_isInstalled=1", NOTHING, 2, 0, "",
         false, "xq_isInstalled"},
        {"sync not configured", "veldra", kAllPackages, nullptr, "xq_isInstalled=0", NOTHING, 2, 1,
         "", false, "xq_isInstalled"},
        {"sync library missing", "veldra", kAllPackages, nullptr, "xq_isInstalled=1", REMOVE_LIB, 2,
         1, "Error opening shared object /usr/lib/libxqinst.so.\n", true, nullptr},
        {"sync library not a library", "veldra", kAllPackages, nullptr, "xq_isInstalled=1",
         LIB_NOT_ELF, 2, 1, "Error opening shared object /usr/lib/libxqinst.so.\n", true, nullptr},
        {"sync package missing", "veldra", "TARNserv\nTARNpellam\n", nullptr, "xq_isInstalled=1",
         NOTHING, 2, 1,
         "tarncfg: Usage:\ntarncfg { -install | -uninstall } [-m <module>]\n"
         "where module can be tarn, pellam\n\n",
         false, nullptr},
    };
    for (const QueryCase &c : cases) {
        SCOPED_TRACE(c.name);
        restore();
        sandbox_writeFile(SIM_PACKAGES, c.packages);
        if (c.store != nullptr)
            sandbox_writeFile("/etc/opt/tarn/tarn.conf", c.store);
        // Split at the first '=': "tarn_isInstalled=2" writes "2" and a newline to the file
        // tarn_isInstalled in the results directory.
        if (c.scripted != nullptr) {
            std::string s = c.scripted;
            size_t eq = s.find('=');
            sandbox_writeFile(SIM_RESULTS_DIR "/" + s.substr(0, eq), s.substr(eq + 1) + "\n");
        }
        std::string lib = std::string("/usr/lib/") + kLibs[c.lib];
        if (c.setup == REMOVE_LIB) {
            ASSERT_EQ(sandbox_sh("rm " + lib), 0);
        }
        if (c.setup == LIB_NOT_ELF)
            sandbox_writeFile(lib, "not a shared object\n");
        if (c.setup == NO_ENTRY_VARIANT) {
            // The variant can still be opened, so this case gets past the opening and fails at the
            // lookup of the symbols, which has a message of its own.
            ASSERT_EQ(sandbox_sh("cp " SIM_VARIANTS_DIR "/libtarninst-no-tarn_postcheck.so " + lib),
                      0);
        }

        // Noted after the preparations, so that the trace compared below belongs to the query
        // alone.
        std::uintmax_t start = sandbox_traceEnd();
        // A missing -f file is not looked at in a query.
        Result r = runTool({"-q", c.module, "-f", "/root/none.inp"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        if (c.errPrefix) {
            // Compares only the start, for the cases where more text may follow the tool's own
            // line. An err shorter than expected gives a shorter substring and fails the
            // comparison.
            EXPECT_EQ(r.err.substr(0, strlen(c.err)), c.err) << r.err;
        } else {
            EXPECT_EQ(r.err, c.err);
        }

        std::vector<std::string> trace = sandbox_traceFrom(start);
        // Has to stop the test here, since the next lines step three entries past the beginning.
        ASSERT_GE(trace.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 3), kPackageQueries);
        // What follows the package queries must be exactly the one probe or nothing at all, so a
        // query that started a service or called a further entry would fail.
        std::vector<std::string> rest(trace.begin() + 3, trace.end());
        if (c.probeLine != nullptr) {
            EXPECT_EQ(rest, std::vector<std::string>{c.probeLine});
        } else {
            EXPECT_EQ(rest, std::vector<std::string>{});
        }
    }
}

TEST_F(Startup, EarlyEnds)
{
    // Some rows have two reasons to end, which fixes the order of the checks: with no package
    // installed and a missing or too large -f file, the message is about the file. A missing file
    // has status 10, the other ends 1.
    const struct {
        const char *name;
        const char *packages;
        std::vector<std::string> args;
        bool removeLibs;
        int status;
        const char *err;
    } cases[] = {
        {"missing parameter file",
         kAllPackages,
         {"-install", "-f", "/root/none.inp"},
         false,
         10,
         "/root/none.inp does not exist.\n"},
        {"missing file comes before the module test",
         "",
         {"-uninstall", "-f/root/none.inp"},
         false,
         10,
         "/root/none.inp does not exist.\n"},
        {"named file over 1 MiB",
         kAllPackages,
         {"-install", "-f", kBigForm, "-k", "pw"},
         false,
         1,
         "/root/big.inp is larger than 1048576 bytes: no parameter file is that large. Nothing "
         "was done.\n"},
        {"sparse file of 200 MiB, before the module test",
         "",
         {"-install", "-f", kSparseForm},
         false,
         1,
         "/root/sparse.inp is larger than 1048576 bytes: no parameter file is that large. "
         "Nothing was done.\n"},
        {"no package installed",
         "",
         {"-install"},
         false,
         1,
         "TARN Component(s) not available. Exiting...\n"},
        {"no plug-in loads",
         kAllPackages,
         {"-upgrade", "-m", "tarn"},
         true,
         1,
         "Error opening shared object /usr/lib/libtarninst.so.\nTARN Component(s) not available. "
         "Exiting...\n"},
    };
    // One byte over the limit, 1048577; NamedFileAtTheBoundIsUsed has the other side of the
    // boundary. Both files are made once before the loop, as restore() does not touch them.
    ASSERT_TRUE(sandbox_writeFile(kBigForm, paddedForm(kFormLimit + 1)));
    // truncate sets only the length, so the file claims 200 MiB while taking up hardly any disk
    // space.
    ASSERT_EQ(sandbox_sh(std::string("truncate -s 200M ") + kSparseForm), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        restore();
        sandbox_writeFile(SIM_PACKAGES, c.packages);
        if (c.removeLibs) {
            // One library is enough, because the case that asks for this names the module tarn
            // alone.
            ASSERT_EQ(sandbox_sh("rm /usr/lib/libtarninst.so"), 0);
        }
        std::uintmax_t start = sandbox_traceEnd();
        Result r = runTool(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // Only the package queries happened: no service, no plug-in entry.
        EXPECT_EQ(sandbox_traceFrom(start), kPackageQueries);
        // The last grep drops the line of the search itself. The pipeline succeeds only if another
        // slpuasa process is left, so a status other than 0 means that the server's daemon was not
        // started.
        EXPECT_NE(sandbox_sh("ps auxw | grep slpuasa | grep -q -v grep"), 0);
        // An accepted named file is copied to this path, as NamedFileAtTheBoundIsUsed shows; a run
        // that ends early must not get that far.
        EXPECT_FALSE(sandbox_exists("/etc/tarncfg.inp")) << "a named file was copied";
    }
    sandbox_sh(std::string("rm -f ") + kBigForm + " " + kSparseForm);
}

// A named file of exactly the largest size is an ordinary parameter file:
// read, used and copied to /etc/tarncfg.inp.
TEST_F(Startup, NamedFileAtTheBoundIsUsed)
{
    std::string form = paddedForm(kFormLimit);
    ASSERT_TRUE(sandbox_writeFile(kBigForm, form));
    // With the values from -f and the password from -k nothing is left to ask, so runTool can
    // carry the installation to its end.
    Result r = runTool({"-install", "-m", "pellam", "-f", kBigForm, "-k", "pw"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Comparing the whole text shows that the file was not cut short on the way, down to the last
    // byte of the padding.
    EXPECT_EQ(sandbox_readFile("/etc/tarncfg.inp"), form);
    sandbox_sh(std::string("rm -f ") + kBigForm);
}

TEST_F(Startup, UsageTextOnRejectedCommandLines)
{
    const struct {
        const char *name;
        const char *packages;
        std::vector<std::string> args;
        // The modules that the usage text must offer. They follow from the packages of the row:
        // TARNserv gives tarn, TARNpellam gives pellam and TARNxml gives veldra.
        const char *modules;
        // Set where the option parser reports the bad option itself before the usage text. The
        // wording of that report is not compared, only that something precedes the usage.
        bool optionDiagnostic;
    } cases[] = {
        {"no argument", kAllPackages, {}, "tarn, pellam, veldra", false},
        {"module not installed",
         "TARNserv\nTARNpellam\n",
         {"-install", "-m", "veldra"},
         "tarn, pellam",
         false},
        {"left-over word", "TARNxml\n", {"-install", "extra"}, "veldra", false},
        {"module before the operation",
         kAllPackages,
         {"-m", "tarn", "-install"},
         "tarn, pellam, veldra",
         false},
        {"query with an operation",
         "TARNserv\nTARNxml\n",
         {"-q", "tarn", "-upgrade"},
         "tarn, veldra",
         false},
        {"unknown option", kAllPackages, {"-install", "-x"}, "tarn, pellam, veldra", true},
        {"missing argument", kAllPackages, {"-install", "-k"}, "tarn, pellam, veldra", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        restore();
        sandbox_writeFile(SIM_PACKAGES, c.packages);
        Result r = runTool(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        if (c.optionDiagnostic) {
            EXPECT_TRUE(endsWith(r.err, usageFor(c.modules))) << r.err;
            EXPECT_GT(r.err.size(), usageFor(c.modules).size()) << r.err;
        } else {
            EXPECT_EQ(r.err, usageFor(c.modules));
        }
    }
}

TEST_F(Startup, HugeAndRepeatedArguments)
{
    // Linux limits a single argument to 128 KiB, its closing null included, with pages of 4 KiB. A
    // much larger value would make the exec fail and the tool would never see it.
    std::string huge(120000, 'm');
    std::vector<std::string> manyQueries;
    // Each pair is a valid query on its own; it is the repetition that must lead to the usage
    // text.
    for (int i = 0; i < 20000; i++) {
        manyQueries.push_back("-q");
        manyQueries.push_back("tarn");
    }
    std::vector<std::string> manyPasswords{"-install"};
    // The values run from "-kpw0" to "-kpw19999", each attached to its option. The repeated option
    // must be rejected like any other bad command line.
    for (int i = 0; i < 20000; i++)
        manyPasswords.push_back("-kpw" + std::to_string(i));
    std::vector<std::string> manyWords{"-install"};
    for (int i = 0; i < 20000; i++)
        manyWords.push_back(std::string(50, 'w'));

    // The expected error in each case but the huge file name. No Linux path can be that long, so
    // that file counts as missing, with status 10, and the message must repeat the name in full.
    const std::string all = usageFor("tarn, pellam, veldra");
    const struct {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"huge module name", {"-install", "-m", huge}, 1, all},
        {"huge attached operation", {"-u" + huge}, 1, all},
        {"huge file name", {"-install", "-f", "/" + huge}, 10, "/" + huge + " does not exist.\n"},
        {"many queries", manyQueries, 1, all},
        {"many passwords", manyPasswords, 1, all},
        {"many left-over words", manyWords, 1, all},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        restore();
        Result r = runTool(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

/* A -k password given as a separate word and attached to the option. */
const struct {
    const char *name;
    std::vector<std::string> args;
} kPasswordArgs[] = {
    {"separate value", {"-install", "-k", "SeCrEt-pw-4711"}},
    {"attached value", {"-kSeCrEt-pw-4711", "-install"}},
};

// The password given with -k must be gone from /proc/PID/cmdline while the
// tool runs; the tool waits at the first editor question to let us look.
TEST_F(Startup, PasswordLeavesTheProcessArguments)
{
    for (const auto &c : kPasswordArgs) {
        SCOPED_TRACE(c.name);
        restore();
        PtyHandle session = pty_open(toolOptions(c.args));
        PtySession *s = session.get();
        ASSERT_NE(s, nullptr);
        // The question marks the moment to look: the tool has read its arguments and now waits for
        // an answer, so it cannot end while its /proc entry is read.
        EXPECT_TRUE(pty_expect(s, "Your default editor, "));
        bool ok = false;
        std::string cmdline = sandbox_readFile("/proc/" + std::to_string(s->pid) + "/cmdline", &ok);
        // Without this check and the next one, an unreadable or empty file would pass the searches
        // for the password.
        EXPECT_TRUE(ok);
        EXPECT_NE(cmdline.find("-install"), std::string::npos) << "the tool's own arguments";
        // The beginning and the end of the value are searched for separately, so that one
        // overwritten only in part is found as well.
        EXPECT_EQ(cmdline.find("SeCrEt"), std::string::npos) << cmdline;
        EXPECT_EQ(cmdline.find("pw-4711"), std::string::npos) << cmdline;
        // Leaves at the question, before any operation, with status 0.
        pty_type(s, "exit");
        EXPECT_EQ(pty_wait(s), 0);
        session.reset();
    }
}

// An interrupt at the first editor question, before any operation: the
// message, the restarts where they apply (account daemon first), and the
// signal number as the status.
TEST_F(Startup, InterruptBeforeAnyOperation)
{
    // The rows refer to this very array, and the expected trace below recognises the failing start
    // by comparing pointers. A row with its own copy of the text would not count as a failure.
    const char fail[] = "Error: Cannot start 'nscd', start manually.\n";
    const struct {
        const char *name;
        int sig;
        bool accountConfigured;
        const char *running; // a daemon started before the tool, null: none
        const char *setup;   // shell commands run before the tool, null: none
        // The bare signal number, 2 for SIGINT and 3 for SIGQUIT, without the 128 that a shell
        // adds for a process killed by a signal.
        int status;
        std::vector<std::string> started;
        // Must be set when started contains nscd, since it is then appended to the expected text;
        // null is allowed only without nscd.
        const char *lastLine; // what follows the cache's announcement
    } cases[] = {
        // clang-format off
        {"SIGINT, account configured",             SIGINT,  true,  nullptr,         nullptr,
         2, {"tarn_pellamcd", "nscd"}, "Done.\n"},
        {"SIGQUIT, account configured",            SIGQUIT, true,  nullptr,         nullptr,
         3, {"tarn_pellamcd", "nscd"}, "Done.\n"},
        {"SIGINT, account not configured",         SIGINT,  false, nullptr,         nullptr,
         2, {"nscd"},                  "Done.\n"},
        {"SIGINT, account daemon already running", SIGINT,  true,  "tarn_pellamcd", nullptr,
         2, {"nscd"},                  "Done.\n"},
        {"SIGINT, cache already running",          SIGINT,  true,  "nscd",          nullptr,
         2, {"tarn_pellamcd"},         nullptr},
        {"SIGINT, cache program not executable",   SIGINT,  true,  nullptr,         "chmod 0644 " NSCD_PATH,
         2, {"tarn_pellamcd"},         nullptr},
        {"SIGQUIT, cache cannot start",            SIGQUIT, false, nullptr,         "touch " SIM_FAIL_DIR "/nscd-start",
         3, {"nscd"},                  fail},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        restore();
        if (c.accountConfigured)
            sandbox_writeFile("/etc/opt/tarn/tarn.conf", "ktl.pellam.base-name=O=corp\n");
        if (c.running != nullptr) {
            ASSERT_EQ(
                sandbox_sh(std::string(SIM_INIT_DIR "/") + c.running + " start >/dev/null 2>&1"),
                0);
        }
        if (c.setup != nullptr) {
            ASSERT_EQ(sandbox_sh(c.setup), 0);
        }
        // The run names only the module tarn, yet the account daemon is started again where the
        // store has the account configured: the restarts follow the store and not the modules
        // asked for.
        PtyHandle session = pty_open(toolOptions({"-install", "-m", "tarn"}));
        PtySession *s = session.get();
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(pty_expect(s, "Your default editor, "));
        // Taken at the question and before the signal, so that neither the package queries nor a
        // daemon started above counts as a restart.
        std::uintmax_t start = sandbox_traceEnd();
        pty_signal(s, c.sig);
        EXPECT_EQ(pty_wait(s), c.status);
        std::string err = pty_stderr(s);
        session.reset();

        std::string expected = "User Interrupt, exiting tarncfg.\n";
        for (const std::string &d : c.started)
            expected +=
                "Starting the service '" + d + "'... " + (d == "nscd" ? c.lastLine : "Done.\n");
        // Text before the interrupt's message is left out of the comparison; from there on stderr
        // must match to its last byte.
        size_t at = err.find("User Interrupt");
        ASSERT_NE(at, std::string::npos) << err;
        EXPECT_EQ(err.substr(at), expected);

        std::vector<std::string> starts;
        for (const std::string &l : sandbox_traceFrom(start))
            if (l.compare(0, 8, "service ") == 0)
                starts.push_back(l);
        std::vector<std::string> wanted;
        // The number at the end of the trace line is 0 for a start that worked and 1 for the one
        // made to fail, as in "service nscd start 1".
        for (const std::string &d : c.started)
            wanted.push_back("service " + d + " start " +
                             (d == "nscd" && c.lastLine == fail ? "1" : "0"));
        EXPECT_EQ(starts, wanted);
        EXPECT_FALSE(traceHas(sandbox_traceFrom(start), "tarn_install"));
    }
}

// Ctrl-C typed while the editor runs reaches only the editor: the tool reads
// back what the editor left and finishes the run.
TEST_F(Startup, InterruptInTheEditorReachesOnlyTheEditor)
{
    ASSERT_TRUE(sandbox_writeFile("/root/editing", "Admin Name and Context:CN=admin.O=corp\n"
                                                   "Tree Name:CORP_TREE\n"
                                                   "WorkStation Context:OU=ws.O=corp\n"
                                                   "Partition Root:O=corp\n"));
    // The script saves the form first, then shows a marker and blocks on the terminal. When the
    // marker appears the file is complete, so ending the editor at that point loses nothing the
    // tool needs.
    ASSERT_TRUE(sandbox_writeFile(SIM_EDITOR_SHELL, "cat /root/editing >\"$1\"\n"
                                                    "echo EDITING >/dev/tty\n"
                                                    "read answer </dev/tty\n"));
    PtyOptions o = toolOptions({"-install", "-m", "pellam", "-k", "pw"});
    o.env.push_back({"EDITOR", SIM_EDITOR_PROGRAM});
    std::uintmax_t start = sandbox_traceEnd();
    PtyHandle session = pty_open(o);
    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pty_expect(s, "press <Enter> to continue ..."));
    pty_type(s, "");
    ASSERT_TRUE(pty_expect(s, "EDITING"));
    // Sent as a typed character, so that the terminal itself turns it into SIGINT for the
    // foreground process group, as a real Ctrl-C does. A signal sent to the tool's pid alone would
    // not test this.
    pty_send(s, "\x03");
    EXPECT_EQ(pty_wait(s), 0) << pty_transcript(s);
    EXPECT_EQ(pty_stderr(s).find("User Interrupt"), std::string::npos) << pty_stderr(s);
    session.reset();
    std::vector<std::string> trace = sandbox_traceFrom(start);
    // The script was ended while it waited for input, so the line for a completed edit is missing.
    // This shows that the interrupt did arrive at the editor.
    EXPECT_FALSE(traceHas(trace, "editor /etc/tarncfg.inp")) << "the editor ended by the signal";
    EXPECT_TRUE(traceHas(trace, "pellam_sso_install 1 ")) << joinTrace(trace);
}

// An interrupt that arrives while a probe waits for the store (held locked
// here) is acted on when the probe returns: the restarts and the signal's
// status, and nothing of what would have followed (the query's answer, the
// run's messages, its reset of the tree name in the store).
TEST_F(Startup, InterruptWhileAProbeWaitsForTheStore)
{
    // The stores differ on purpose. With a base name the account counts as configured and its
    // daemon is started again; with only a tree name just the cache is. In the removal slpuasa is
    // started before the scan, so its line comes ahead of the interrupt's message.
    const struct {
        const char *name;
        std::vector<std::string> args;
        const char *store;
        const char *err;
    } cases[] = {
        {"query",
         {"-q", "pellam"},
         "ktl.pellam.base-name=O=corp\n",
         "User Interrupt, exiting tarncfg.\n"
         "Starting the service 'tarn_pellamcd'... Done.\n"
         "Starting the service 'nscd'... Done.\n"},
        {"scan of a removal",
         {"-uninstall", "-m", "pellam"},
         "ktl.base.tree-name=T\n",
         "Starting the service 'slpuasa'... Done.\n"
         "User Interrupt, exiting tarncfg.\n"
         "Starting the service 'nscd'... Done.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        restore();
        sandbox_writeFile("/etc/opt/tarn/tarn.conf", c.store);
        // The lock has to be held before the tool starts, or the probe could pass the store before
        // the signal is sent.
        int dir = sandbox_lockStore();
        ASSERT_GE(dir, 0);

        PtyHandle session = pty_open(toolOptions(c.args));

        PtySession *s = session.get();
        ASSERT_NE(s, nullptr);
        // The signal may be sent only once the tool is seen waiting for the lock. An earlier one
        // would meet the tool outside the probe and test something else.
        EXPECT_TRUE(sandbox_waitForStoreWaiter(s->pid)) << sandbox_readFile("/proc/locks");
        pty_signal(s, SIGINT);
        // The message must appear while the lock is still held; only then is the store released by
        // closing the descriptor. The other order would let the probe return before the interrupt
        // was known to have arrived.
        EXPECT_TRUE(pty_expect_stderr(s, "User Interrupt"));
        close(dir);

        EXPECT_EQ(pty_wait(s), 2);
        EXPECT_EQ(pty_stderr(s), c.err);
        // The store is unchanged byte for byte, so the removal did not go on to reset the tree
        // name.
        EXPECT_EQ(sandbox_readFile("/etc/opt/tarn/tarn.conf"), c.store);
        session.reset();
    }
}

// The package queries run before the command line is parsed: the -k value
// must already be gone from the tool's arguments then. A stand-in rpm looks
// through every process's arguments before it answers.
TEST_F(Startup, PasswordIsGoneBeforeThePackageQueries)
{
    ASSERT_EQ(sandbox_sh(std::string("cp -p /usr/bin/rpm ") + kSaved + "/rpm"), 0);
    // the pattern must not match grep's own arguments
    ASSERT_TRUE(sandbox_writeFile("/usr/bin/rpm",
                                  "#!/bin/sh\n"
                                  "for f in /proc/[0-9]*/cmdline; do\n"
                                  "  tr '\\0' ' ' <\"$f\" 2>/dev/null | grep -q 'SeC[r]Et' && "
                                  "echo \"$f\" >>/root/rpm-saw\n"
                                  "done\n"
                                  "exec " +
                                      std::string(kSaved) + "/rpm \"$@\"\n",
                                  0755));
    for (const auto &c : kPasswordArgs) {
        SCOPED_TRACE(c.name);
        // A find in one case must not be counted again in the next.
        sandbox_sh("rm -f /root/rpm-saw");
        std::uintmax_t start = sandbox_traceEnd();
        PtyHandle session = pty_open(toolOptions(c.args));
        PtySession *s = session.get();
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(pty_expect(s, "Your default editor, "));
        pty_type(s, "exit");
        EXPECT_EQ(pty_wait(s), 0);
        session.reset();
        std::vector<std::string> trace = sandbox_traceFrom(start);
        ASSERT_GE(trace.size(), 3u);
        // The usual queries in the trace show that the script ran and passed each call on to the
        // real rpm. Without that, the missing list of finds below would prove nothing.
        EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 3), kPackageQueries);
        EXPECT_FALSE(sandbox_exists("/root/rpm-saw")) << sandbox_readFile("/root/rpm-saw");
    }
    // restore() puts back the libraries but not this program, so the test returns it itself.
    sandbox_sh(std::string("cp -p ") + kSaved + "/rpm /usr/bin/rpm");
}

} // namespace
