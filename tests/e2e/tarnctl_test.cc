// tarnctl in the simulated host, against the tool it answers for: status
// against "tarncfg -q" in each host state, template against the form that
// tarncfg really writes (captured by the scripted editor), check against the
// messages of a real "tarncfg -f" run of the same file, the host left as it
// was, every JSON answer read by Python's json, and the command line's
// errors, another user and a FILE that is a folder or a FIFO.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_scenario.h"

namespace
{

using runscn::shell;

const char CTL[] = "/usr/sbin/tarnctl";
const char SAVED[] = "/root/tarnctl-saved";
const char SUMMARY[] = "/root/json_summary.py";
const char *const LIBS[] = {"libtarninst.so", "libtarn_pellam.so", "libxqinst.so"};
const char *const MODULES[] = {"tarn", "pellam", "veldra"};
const std::string SEPARATOR(72, '-');

// Reads one JSON answer with Python's json and prints what a test compares:
// the answer must be one line with a final newline, pass its installed
// schema and have exactly the keys, in the order, that the shapes give.
const char SUMMARY_SCRIPT[] = R"(import json, sys, jsonschema
kind = sys.argv[1]
text = sys.stdin.read()
assert text.endswith('\n') and text.count('\n') == 1, 'not one line: %r' % text
d = json.loads(text)
schema = json.load(open('/usr/share/tarncfg/schema/tarnctl-%s.json' % kind))
jsonschema.Draft202012Validator(schema).validate(d)
assert d['version'] == 1
if kind == 'status':
    assert list(d) == ['version', 'modules', 'services', 'store'], list(d)
    for m in d['modules']:
        keys = ['module', 'package', 'installed', 'version', 'plugin', 'configured']
        if 'error' in m:
            keys.append('error')
            open('/root/error.' + m['module'], 'w').write(m['error'])
        assert list(m) == keys, list(m)
        print(m['module'], m['package'], json.dumps(m['installed']), json.dumps(m['plugin']),
              json.dumps(m['configured']))
elif kind == 'template':
    assert list(d) == ['version', 'mode', 'modules', 'rows'], list(d)
    print(' '.join([d['mode']] + d['modules']))
    for r in d['rows']:
        assert list(r) == ['module', 'label', 'value', 'required', 'description', 'key', 'type',
                           'choices', 'example', 'default', 'masked'], list(r)
        assert isinstance(r['required'], bool) and all(isinstance(l, str) for l in r['description'])
        print('%s:%s' % (r['label'], '**********' if r['value'] is None else r['value']))
elif kind == 'check':
    assert list(d) == ['version', 'valid', 'errors'], list(d)
    print(json.dumps(d['valid']))
    for e in d['errors']:
        assert list(e) == ['label', 'message', 'rule'], list(e)
        print('%s|%s|%s' % (e['label'], e['message'], e['rule']))
)";

struct Output {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs tarnctl with pipes for its output (it never prompts), as user uid
// when that is not -1, with LANG set to lang when it is given.
Output runCtl(const std::vector<std::string> &args, int uid = -1, const char *lang = nullptr)
{
    Output r;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]), close(out[1]), close(err[0]), close(err[1]);
        if (uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
            _exit(126);
        if (lang != nullptr && setenv("LANG", lang, 1) != 0)
            _exit(126);
        std::vector<char *> argv{const_cast<char *>(CTL)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(CTL, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *into[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, (size_t)n);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open--;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// What Python's json makes of an answer: the summary lines, or the
// parser's complaint with "python failed" after it.
std::string jsonSummary(const std::string &kind, const std::string &answer)
{
    if (!sandbox_writeFile("/root/answer.json", answer))
        return "cannot write the answer";
    std::string out = shell(std::string("python3 ") + SUMMARY + " " + kind +
                            " </root/answer.json 2>&1 || echo python failed");
    return out;
}

// The status and stderr of "tarncfg -q module".
Output query(const std::string &module)
{
    Output r;
    r.status = WEXITSTATUS(sandbox_sh("/usr/sbin/tarncfg -q " + module + " 2>/root/query.err"));
    r.err = sandbox_readFile("/root/query.err");
    return r;
}

std::string withoutFinalLineEnds(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The form's value lines, "Label:value", in their order, after a first line
// with the mode word and the modules whose headings the form holds.
std::string formSummary(const std::string &mode, const std::string &form)
{
    std::string modules = mode, rows;
    size_t start = 0;
    while (start < form.size()) {
        size_t end = form.find('\n', start);
        if (end == std::string::npos)
            end = form.size();
        std::string line = form.substr(start, end - start);
        start = end + 1;
        const std::string heading = "# Parameters Specific to ";
        if (line.compare(0, heading.size(), heading) == 0)
            modules +=
                " " + line.substr(heading.size(), line.find(' ', heading.size()) - heading.size());
        if (line.empty() || line[0] == '#' || line[0] == ' ' || line[0] == '\t' ||
            line == SEPARATOR)
            continue;
        rows += line + "\n";
    }
    return modules + "\n" + rows;
}

class Tarnctl : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox_inside()) << "run inside sim/host";
        ASSERT_EQ(
            sandbox_sh(std::string("mkdir -p ") + SAVED + " && cp -p /usr/bin/rpm " + SAVED + "/"),
            0);
        for (const char *lib : LIBS)
            ASSERT_EQ(sandbox_sh(std::string("cp -p /usr/lib/") + lib + " " + SAVED + "/"), 0);
        ASSERT_TRUE(sandbox_writeFile(SUMMARY, SUMMARY_SCRIPT));
        runscn::resetHost();
    }
    void TearDown() override
    {
        for (const char *lib : LIBS)
            sandbox_sh(std::string("cp -p ") + SAVED + "/" + lib + " /usr/lib/");
        sandbox_sh(std::string("cp -p ") + SAVED + "/rpm /usr/bin/rpm");
        runscn::resetHost();
    }
};

// ---- status ----

// The line of text that starts with prefix, without its line end.
std::string lineStarting(const std::string &text, const std::string &prefix)
{
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(start, prefix.size(), prefix) == 0)
            return text.substr(start, end - start);
        start = end + 1;
    }
    return "";
}

struct StatusCase {
    const char *name;
    bool configure;    // all three modules installed first
    const char *setup; // shell lines after that
    const char *expected;
};

// Each module as "tarncfg -q" answers it: configured exactly when the query
// says 0; a plug-in that fails carries the loader's message that the query
// printed; a package query that cannot run is no "not installed".
TEST_F(Tarnctl, StatusAnswersAsTheQueryInEachHostState)
{
    const StatusCase cases[] = {
        {"nothing installed", false, ": >" SIM_PACKAGES,
         "tarn TARNserv false null null\n"
         "pellam TARNpellam false null null\n"
         "veldra TARNxml false null null\n"},
        {"installed, not configured", false, "",
         "tarn TARNserv true \"loaded\" false\n"
         "pellam TARNpellam true \"loaded\" false\n"
         "veldra TARNxml true \"loaded\" false\n"},
        {"configured", true, "",
         "tarn TARNserv true \"loaded\" true\n"
         "pellam TARNpellam true \"loaded\" true\n"
         "veldra TARNxml true \"loaded\" true\n"},
        {"server package only", true, "echo TARNserv >" SIM_PACKAGES,
         "tarn TARNserv true \"loaded\" true\n"
         "pellam TARNpellam false null null\n"
         "veldra TARNxml false null null\n"},
        {"plug-in that does not load", true, "rm /usr/lib/libtarn_pellam.so",
         "tarn TARNserv true \"loaded\" true\n"
         "pellam TARNpellam true \"failed\" null\n"
         "veldra TARNxml true \"loaded\" true\n"},
        {"plug-ins without their probe", true,
         "cp " SIM_VARIANTS_DIR "/libxqinst-no-xq_isInstalled.so /usr/lib/libxqinst.so && "
         "cp " SIM_VARIANTS_DIR "/libtarninst-no-tarn_isInstalled.so /usr/lib/libtarninst.so",
         "tarn TARNserv true \"failed\" null\n"
         "pellam TARNpellam true \"loaded\" true\n"
         "veldra TARNxml true \"failed\" null\n"},
        {"no package manager", false, "rm /usr/bin/rpm",
         "tarn TARNserv null null null\n"
         "pellam TARNpellam null null null\n"
         "veldra TARNxml null null null\n"},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        if (c.configure)
            runscn::configureAll();
        ASSERT_EQ(sandbox_sh(std::string("rm -f /root/error.*; ") + c.setup), 0);

        // 3 when a package query cannot run at all
        int exitStatus = contains(c.expected, " null null null") ? 3 : 0;
        Output json = runCtl({"status", "--json"});
        EXPECT_EQ(json.status, exitStatus) << json.err;
        EXPECT_EQ(jsonSummary("status", json.out), c.expected);
        Output text = runCtl({"status"});
        EXPECT_EQ(text.status, exitStatus);

        for (const char *module : MODULES) {
            SCOPED_TRACE(module);
            Output q = query(module);
            std::string line = lineStarting(c.expected, std::string(module) + " ");
            EXPECT_EQ(endsWith(line, " true"), q.status == 0) << line;
            bool errorShown = contains(line, "\"failed\"") || contains(line, " null null null");
            bool hasError = sandbox_exists(std::string("/root/error.") + module);
            EXPECT_EQ(hasError, errorShown);
            std::string error = sandbox_readFile(std::string("/root/error.") + module);
            if (contains(line, "\"failed\"")) {
                EXPECT_EQ(error, withoutFinalLineEnds(q.err));
                EXPECT_TRUE(contains(text.out, "installed, plug-in not loaded: ")) << text.out;
            } else if (errorShown) {
                // the shell's 127 for a command it cannot find
                EXPECT_TRUE(contains(error, "(status 127)")) << error;
                EXPECT_TRUE(contains(text.out, error)) << text.out;
            }
        }
        if (std::string(c.name) == "installed, not configured") {
            EXPECT_EQ(text.out,
                      "tarn    TARNserv    1.0.0-1  installed, plug-in loaded, not configured\n"
                      "pellam  TARNpellam  1.0.0-1  installed, plug-in loaded, not configured\n"
                      "veldra  TARNxml     1.0.0-1  installed, plug-in loaded, not configured\n"
                      "service slpuasa        stopped\n"
                      "service tarn_pellamcd  stopped\n"
                      "service nscd           stopped\n"
                      "store /etc/opt/tarn/tarn.conf  keys: 0\n");
        }
    }
}

// ---- template ----

// tarncfg's arguments for the same run as tarnctl's mode and -m options:
// the mode's option with one dash ("--install" is "-install").
std::vector<std::string> toolArgs(const std::vector<std::string> &ctlArgs)
{
    std::vector<std::string> tool;
    for (const std::string &arg : ctlArgs)
        tool.push_back(arg.compare(0, 2, "--") == 0 ? arg.substr(1) : arg);
    return tool;
}

struct TemplateCase {
    const char *name;
    bool configure;
    const char *setup;
    std::vector<std::string> args; // the mode and -m options, as tarnctl takes them
};

// The form that tarncfg writes, captured by the editor, which then leaves
// an admin name without context in it (values taken up from an earlier form
// stay in their slots); the run ends at the retry question.
std::string formOfTool(const std::vector<std::string> &args)
{
    std::string script =
        "cp \"$1\" /root/seen.form\nprintf 'Admin Name and Context:admin\\n' >\"$1\"\n";
    if (!sandbox_writeFile(SIM_EDITOR_SHELL, script))
        return "";
    runscn::RunResult r =
        runscn::runTool(args, {{"press <Enter> to continue ...", "", 0},
                               {"Required parameters missing, Retry? (y/n): ", "n", 0}});
    EXPECT_EQ(r.status, 1) << r.shown;
    return sandbox_readFile("/root/seen.form");
}

TEST_F(Tarnctl, TemplateIsTheFormTheToolWrites)
{
    const TemplateCase cases[] = {
        {"install on a fresh host", false, "", {"--install"}},
        {"install with an existing tree",
         false,
         "tarnconf set ktl.base.tree-name CORP",
         {"--install"}},
        {"the server alone", false, "", {"--install", "-m", "tarn"}},
        {"the server with the account module",
         false,
         "",
         {"--install", "-m", "tarn", "-m", "pellam"}},
        {"a server probe answering non-zero",
         false,
         "mkdir -p " SIM_RESULTS_DIR " && for i in $(seq 40); do echo 2; done >" SIM_RESULTS_DIR
         "/tarn_isInstalled",
         {"--install", "-m", "tarn"}},
        {"prefill from the store",
         false,
         "tarnconf set ktl.pellam.base-name O=stored && "
         "tarnconf set ktl.tarn.preferred-server stored-host",
         {"--install", "-m", "pellam"}},
        {"prefill from an earlier form",
         false,
         "printf 'WorkStation Context:OU=earlier.O=corp\\nAdmin Name and Context:CN=a.O=c\\n"
         "Driver Choice:2\\n' >/etc/tarncfg.inp",
         {"--install"}},
        {"uninstall of a configured host", true, "", {"--uninstall"}},
        {"uninstall of the server alone", true, "", {"--uninstall", "-m", "tarn"}},
        {"upgrade of a configured host", true, "", {"--upgrade"}},
    };
    for (const TemplateCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        if (c.configure)
            runscn::configureAll();
        ASSERT_EQ(sandbox_sh(std::string("PATH=/usr/sbin:$PATH; ") + c.setup), 0);

        std::vector<std::string> args{"template"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Output text = runCtl(args);
        EXPECT_EQ(text.status, 0) << text.err;
        args.push_back("--json");
        Output json = runCtl(args);
        EXPECT_EQ(json.status, 0) << json.err;
        sandbox_sh("rm -rf " SIM_CALLS_DIR);

        std::string form = formOfTool(toolArgs(c.args));
        ASSERT_FALSE(form.empty());
        EXPECT_EQ(text.out, form);
        EXPECT_EQ(jsonSummary("template", json.out), formSummary(c.args[0].substr(2), form));
    }
}

// A description keeps its continued lines; control characters and bytes
// that are not UTF-8 reach the JSON reader as valid text.
TEST_F(Tarnctl, TemplateJsonDescriptionsAndHostileBytes)
{
    ASSERT_TRUE(sandbox_writeFile("/etc/tarncfg.inp", "WorkStation Context:OU=\x01ws\xff.O=c\n"));
    Output json = runCtl({"template", "--install", "-m", "pellam", "-m", "tarn", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(contains(jsonSummary("template", json.out),
                         "WorkStation Context:OU=\x01ws\xef\xbf\xbd.O=c\n"));
    EXPECT_TRUE(contains(json.out, "\"description\":[\"ParamName: Server Context\","
                                   "\"Description: The context in which the TARN server object "
                                   "should reside.\",\"               Server context should "
                                   "include dc for DNS rooted tree\",\"Example: Server Context"
                                   "(ktl.tarn.server-context):OU=myContainer.O=myCompany\",\""
                                   "           For DNS rooted tree: dc=mycontainer.dc=mycompany"
                                   ".dc=com.\",\"Required: Required\"]"))
        << json.out;
}

// When the run would write no form, template says why as the tool does.
TEST_F(Tarnctl, TemplateWithoutAFormGivesTheToolsReason)
{
    runscn::configureAll();
    Output r = runCtl({"template", "--install", "-m", "tarn"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "The module tarn is already configured.\n");
}

// ---- check ----

struct CheckCase {
    const char *name;
    std::vector<std::string> mode; // mode and -m options for tarnctl
    const char *file;
    const char *label; // of the failing row, null when the values pass
    const char *rule;  // the rule it fails
};

TEST_F(Tarnctl, CheckPrintsWhatARunOfTheSameFileSays)
{
    const CheckCase cases[] = {
        {"valid values", {"--install"}, runscn::INSTALL_VALUES, nullptr, nullptr},
        {"a required value missing",
         {"--install", "-m", "tarn"},
         "Admin Name and Context:CN=admin.O=corp\nTree Name:T\nCreate TARN Tree:yes\n",
         "Server Context", "required"},
        {"a tree name with a blank",
         {"--install", "-m", "tarn"},
         "Admin Name and Context:CN=admin.O=corp\nTree Name:my tree\nCreate TARN Tree:yes\n"
         "Server Context:O=corp\n",
         "Tree Name", "name"},
        {"a yes/no value that is neither",
         {"--install", "-m", "tarn"},
         "Admin Name and Context:CN=admin.O=corp\nTree Name:T\nCreate TARN Tree:maybe\n"
         "Server Context:O=corp\n",
         "Create TARN Tree", "yesno"},
        {"a carriage return stays in the value",
         {"--install", "-m", "tarn"},
         "Admin Name and Context:CN=admin.O=corp\r\nTree Name:T\r\nCreate TARN Tree:yes\n"
         "Server Context:O=corp\r\n",
         "Tree Name", "name"},
        {"the last of two lines counts, unknown labels pass",
         {"--install", "-m", "tarn"},
         "Admin Name and Context:CN=admin.O=corp\nTree Name:T\nCreate TARN Tree:yes\n"
         "Create TARN Tree:perhaps\nNo Such Row:x\nServer Context:O=corp\n",
         "Create TARN Tree", "yesno"},
        {"a driver option out of range",
         {"--install"},
         "Admin Name and Context:CN=admin.O=corp\nTree Name:T\nCreate TARN Tree:yes\n"
         "Server Context:O=corp\nWorkStation Context:OU=ws.O=corp\nPartition Root:O=corp\n"
         "TARN Driver Options:7\nNSCP Driver Options:1\nDriver Choice:1\n",
         "TARN Driver Options", "choice"},
        {"an admin name without context",
         {"--install", "-m", "tarn"},
         "Admin Name and Context:admin\nTree Name:T\nCreate TARN Tree:yes\nServer Context:O=c\n",
         "Admin Name and Context", "context"},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        ASSERT_TRUE(sandbox_writeFile("/root/check.inp", c.file));

        std::vector<std::string> args{"check"};
        args.insert(args.end(), c.mode.begin(), c.mode.end());
        args.push_back("/root/check.inp");
        Output text = runCtl(args);
        args.push_back("--json");
        Output json = runCtl(args);
        EXPECT_EQ(json.err, "");

        // the real run: with -k when the values pass, so that it does not ask
        std::vector<std::string> tool = toolArgs(c.mode);
        tool.insert(tool.end(), {"-f", "/root/check.inp"});
        if (c.label == nullptr)
            tool.insert(tool.end(), {"-k", runscn::PASSWORD});
        runscn::RunResult run = runscn::runTool(tool, {}, true);

        if (c.label == nullptr) {
            EXPECT_EQ(text.status, 0);
            EXPECT_EQ(text.err, "");
            EXPECT_EQ(jsonSummary("check", json.out), "true\n");
            EXPECT_EQ(run.status, 0) << run.errors;
            continue;
        }
        EXPECT_EQ(text.status, 1);
        EXPECT_EQ(json.status, 1);
        EXPECT_EQ(run.status, 1);
        // one bad row: the tool's own words, ending in a line end
        ASSERT_FALSE(text.err.empty());
        EXPECT_TRUE(endsWith(text.err, "\n")) << text.err;
        std::string said = endsWith(run.errors, "\n") ? run.errors : run.errors + "\n";
        EXPECT_TRUE(endsWith(said, text.err)) << "tool:\n"
                                              << run.errors << "\ntarnctl:\n"
                                              << text.err;
        std::string first = text.err.substr(0, text.err.find('\n'));
        EXPECT_EQ(jsonSummary("check", json.out),
                  "false\n" + std::string(c.label) + "|" + first + "|" + c.rule + "\n");
    }
}

// Without -m, check takes the modules that template takes: on a host whose
// server is configured, an install visits the account and sync modules only.
TEST_F(Tarnctl, CheckWithoutModulesTakesTheTemplatesModules)
{
    runscn::configureAll();
    Output form = runCtl({"template", "--install", "--json"});
    EXPECT_TRUE(contains(jsonSummary("template", form.out), "install pellam veldra\n"));
    ASSERT_TRUE(sandbox_writeFile("/root/check.inp",
                                  "Admin Name and Context:CN=admin.O=corp\nTree Name:bad name\n"
                                  "WorkStation Context:OU=ws.O=corp\nTARN Driver Options:1\n"
                                  "NSCP Driver Options:2\nDriver Choice:9\n"));
    // the tree name is no row of a host that has a tree; the driver choice is
    Output r = runCtl({"check", "--install", "/root/check.inp", "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(jsonSummary("check", r.out),
              "false\nDriver Choice|Invalid Driver Choice...|choice\n");
}

// ---- nothing changes ----

TEST_F(Tarnctl, ChangesNothingOnTheHost)
{
    runscn::configureAll();
    ASSERT_TRUE(sandbox_writeFile("/etc/tarncfg.inp", "Admin Name and Context:CN=a.O=c\n"));
    ASSERT_TRUE(sandbox_writeFile("/root/check.inp", runscn::INSTALL_VALUES));
    ASSERT_EQ(sandbox_sh("for s in $(ls " SIM_INIT_DIR "); do " SIM_INIT_DIR
                         "/$s stop >/dev/null 2>&1; done"),
              0);
    const std::string snapshot =
        "cat /etc/opt/tarn/tarn.conf /etc/tarncfg.inp | sha256sum; "
        "find /etc /var/tarn /tmp -xdev -newer /root/marker -print 2>/dev/null; "
        "ls /tmp/tarncfg.inp 2>&1; "
        "for s in $(ls " SIM_INIT_DIR "); do " SIM_INIT_DIR "/$s status; echo $s $?; done";
    ASSERT_EQ(sandbox_sh("touch /root/marker"), 0);
    std::string before = shell(snapshot);
    runscn::clearTrace();

    const std::vector<std::vector<std::string>> commands = {
        {"status"},
        {"status", "--json"},
        {"template", "--install"},
        {"template", "--uninstall", "--json"},
        {"template", "--upgrade", "-m", "veldra"},
        {"check", "--install", "/root/check.inp"},
        {"check", "--uninstall", "/root/check.inp", "--json"},
    };
    for (const std::vector<std::string> &args : commands)
        EXPECT_NE(runCtl(args).status, -1);

    EXPECT_EQ(shell(snapshot), before);
    for (const std::string &line : sandbox_traceLines())
        EXPECT_TRUE(line.compare(0, 6, "rpm -q") == 0 || line == "tarn_isInstalled" ||
                    line == "xq_isInstalled")
            << line;
}

// The server's probe is asked once by template and check, although the
// row's pre-check work and the scan of the modules both need its answer.
TEST_F(Tarnctl, TemplateAndCheckAskTheServerProbeOnce)
{
    ASSERT_TRUE(sandbox_writeFile("/root/check.inp", runscn::INSTALL_VALUES));
    const std::vector<std::vector<std::string>> commands = {
        {"template", "--install"},
        {"template", "--install", "-m", "tarn", "--json"},
        {"check", "--install", "/root/check.inp"},
        {"check", "--install", "/root/check.inp", "--json"},
    };
    for (bool configured : {false, true}) {
        if (configured)
            runscn::configureAll();
        for (const std::vector<std::string> &args : commands) {
            SCOPED_TRACE(args[0] + " " + args[1] + (configured ? ", configured" : ""));
            runscn::clearTrace();
            EXPECT_NE(runCtl(args).status, -1);
            int asked = 0;
            for (const std::string &line : sandbox_traceLines())
                asked += line == "tarn_isInstalled";
            EXPECT_EQ(asked, 1);
        }
    }
}

// ---- the command line ----

struct UsageCase {
    std::vector<std::string> args;
    const char *reason; // the first line on stderr
};

TEST_F(Tarnctl, UsageErrorsPrintTheUsageAndExitTwo)
{
    const UsageCase cases[] = {
        {{}, "tarnctl: no command given\n"},
        {{"list"}, "tarnctl: unknown command 'list'\n"},
        {{"status", "--install"}, "tarnctl: status takes no mode and no module\n"},
        {{"status", "extra"}, "tarnctl: unexpected argument 'extra'\n"},
        {{"template"},
         "tarnctl: template needs exactly one of --install, --uninstall, "
         "--upgrade\n"},
        {{"template", "--install", "--upgrade"},
         "tarnctl: template needs exactly one of --install, --uninstall, --upgrade\n"},
        {{"template", "--install", "-m", "ldap"}, "tarnctl: unknown module 'ldap'\n"},
        {{"template", "--install", "-m"}, "tarnctl: option '-m' needs a value\n"},
        {{"check", "--install"}, "tarnctl: check needs the FILE to test\n"},
        {{"check", "--install", "a", "b"}, "tarnctl: unexpected argument 'b'\n"},
        {{"status", "--jason"}, "tarnctl: invalid option '--jason'\n"},
    };
    Output help = runCtl({"--help"});
    ASSERT_EQ(help.status, 0);
    const std::string usage = help.out.substr(0, help.out.find("\n\n") + 1);
    EXPECT_EQ(usage.compare(0, 29, "usage: tarnctl status [--json"), 0) << usage;
    for (const UsageCase &c : cases) {
        SCOPED_TRACE(c.reason);
        Output r = runCtl(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.reason + usage);
    }

    // a module whose package is not installed, which only the host can tell
    ASSERT_TRUE(sandbox_writeFile(SIM_PACKAGES, "TARNserv\n"));
    Output r = runCtl({"template", "--install", "-m", "veldra"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tarnctl: the package TARNxml of module veldra is not installed\n" + usage);

    Output version = runCtl({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tarnctl " TARNCFG_VERSION "\n");
}

TEST_F(Tarnctl, OnlyTheSuperuserIsAnswered)
{
    const std::vector<std::vector<std::string>> commands = {
        {"status", "--json"},
        {"template", "--install"},
        {"check", "--install", "/root/check.inp"},
    };
    for (const std::vector<std::string> &args : commands) {
        SCOPED_TRACE(args[0]);
        runscn::clearTrace();
        Output r = runCtl(args, 65534);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "You must be root user to execute this program.\n");
        EXPECT_TRUE(sandbox_traceLines().empty()) << "the host was asked";
    }
}

// A FILE that is no regular file is refused at once, a FIFO without a
// writer included; a missing one gets the tool's message for a named file.
TEST_F(Tarnctl, CheckRefusesAFileItCannotRead)
{
    ASSERT_EQ(sandbox_sh("rm -rf /root/fifo /root/folder && mkfifo /root/fifo && "
                         "mkdir /root/folder"),
              0);
    const struct {
        const char *file;
        const char *message;
    } cases[] = {
        {"/root/folder", "Error opening input file for reading.\n"},
        {"/root/fifo", "Error opening input file for reading.\n"},
        {"/root/missing.inp", "/root/missing.inp does not exist.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        for (bool json : {false, true}) {
            std::vector<std::string> args{"check", "--install", c.file};
            if (json)
                args.push_back("--json");
            Output r = runCtl(args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.message);
        }
    }
}

// The messages come from the tool's catalog; the JSON's words stay as the
// shapes give them.
TEST_F(Tarnctl, SpeaksGermanUnderAGermanLocale)
{
    Output text = runCtl({"status"}, -1, "de_DE.UTF-8");
    EXPECT_EQ(text.status, 0);
    EXPECT_TRUE(contains(text.out, "pellam  TARNpellam  1.0.0-1  installiert, Plug-in geladen, "
                                   "nicht konfiguriert\n"
                                   "veldra  TARNxml     1.0.0-1  installiert, Plug-in geladen, "
                                   "nicht konfiguriert\n"
                                   "Dienst slpuasa        gestoppt\n"))
        << text.out;
    Output json = runCtl({"status", "--json"}, -1, "de_DE.UTF-8");
    EXPECT_EQ(json.out, runCtl({"status", "--json"}).out);
    Output usage = runCtl({"bogus"}, -1, "de_DE.UTF-8");
    EXPECT_EQ(usage.status, 2);
    const std::string reason = "tarnctl: unbekannter Befehl „bogus“\nAufruf: tarnctl status";
    EXPECT_EQ(usage.err.compare(0, reason.size(), reason), 0) << usage.err;
}

} // namespace
