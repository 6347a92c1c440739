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

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
name = 'tarnconf-list' if kind == 'list' else 'tarnctl-' + kind
schema = json.load(open('/usr/share/tarncfg/schema/%s.json' % name))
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
    assert d['valid'] == (d['errors'] == []), d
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
    const char *reason; // in every module's error when the package query cannot run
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
         "veldra TARNxml false null null\n",
         nullptr},
        {"installed, not configured", false, "",
         "tarn TARNserv true \"loaded\" false\n"
         "pellam TARNpellam true \"loaded\" false\n"
         "veldra TARNxml true \"loaded\" false\n",
         nullptr},
        {"configured", true, "",
         "tarn TARNserv true \"loaded\" true\n"
         "pellam TARNpellam true \"loaded\" true\n"
         "veldra TARNxml true \"loaded\" true\n",
         nullptr},
        {"server package only", true, "echo TARNserv >" SIM_PACKAGES,
         "tarn TARNserv true \"loaded\" true\n"
         "pellam TARNpellam false null null\n"
         "veldra TARNxml false null null\n",
         nullptr},
        {"plug-in that does not load", true, "rm /usr/lib/libtarn_pellam.so",
         "tarn TARNserv true \"loaded\" true\n"
         "pellam TARNpellam true \"failed\" null\n"
         "veldra TARNxml true \"loaded\" true\n",
         nullptr},
        {"plug-ins without their probe", true,
         "cp " SIM_VARIANTS_DIR "/libxqinst-no-xq_isInstalled.so /usr/lib/libxqinst.so && "
         "cp " SIM_VARIANTS_DIR "/libtarninst-no-tarn_isInstalled.so /usr/lib/libtarninst.so",
         "tarn TARNserv true \"failed\" null\n"
         "pellam TARNpellam true \"loaded\" true\n"
         "veldra TARNxml true \"failed\" null\n",
         nullptr},
        {"no package manager", false, "rm /usr/bin/rpm",
         "tarn TARNserv null null null\n"
         "pellam TARNpellam null null null\n"
         "veldra TARNxml null null null\n",
         "(status 127)"},
        {"a package manager that cannot be run", false, "chmod -x /usr/bin/rpm",
         "tarn TARNserv null null null\n"
         "pellam TARNpellam null null null\n"
         "veldra TARNxml null null null\n",
         "(status 126)"},
        {"a plug-in that says why it fails to load", true,
         "cp " SIM_VARIANTS_DIR "/libtarninst-no-tarn_isInstalled.so /usr/lib/libtarninst.so && "
         "mkdir -p " SIM_RESULTS_DIR
         " && printf 'libtarninst: licence file missing\\n' >" SIM_RESULTS_DIR
         "/load-message.libtarninst.so",
         "tarn TARNserv true \"failed\" null\n"
         "pellam TARNpellam true \"loaded\" true\n"
         "veldra TARNxml true \"loaded\" true\n",
         nullptr},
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
                // the shell's 127 for a command it cannot find, 126 for one
                // it cannot run
                EXPECT_TRUE(contains(error, c.reason)) << error;
                EXPECT_TRUE(contains(text.out, error)) << text.out;
            }
        }
        if (std::string(c.name) == "a plug-in that says why it fails to load") {
            const std::string said = "libtarninst: licence file missing";
            std::string error = sandbox_readFile("/root/error.tarn");
            EXPECT_EQ(error.compare(0, said.size(), said), 0) << error;
            EXPECT_TRUE(contains(text.out, "installed, plug-in not loaded: " + said)) << text.out;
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
    std::string file;
    const char *label;      // of the failing row, null when the values pass
    const char *rule;       // the rule it fails
    int prompts = 0;        // password prompts that the run shows before its end
    const char *after = ""; // what the run prints after check's words
};

// An admin name of length characters, with its context.
std::string adminOfLength(size_t length)
{
    return "CN=" + std::string(length - 10, 'a') + ".O=corp";
}

// A server's form with the admin name and the server's context.
std::string serverForm(const std::string &admin, const char *context = "O=corp")
{
    return "Admin Name and Context:" + admin + "\nTree Name:T\nCreate TARN Tree:yes\n" +
           "Server Context:" + context + "\n";
}

// The account module's form: no new tree, so the password is asked once.
std::string accountForm(const std::string &admin, const char *context = "OU=ws.O=corp")
{
    return "Admin Name and Context:" + admin + "\nTree Name:T\nWorkStation Context:" + context +
           "\nPartition Root:O=corp\n";
}

TEST_F(Tarnctl, CheckPrintsWhatARunOfTheSameFileSays)
{
    const CheckCase cases[] = {
        {"valid values", {"--install"}, runscn::INSTALL_VALUES, nullptr, nullptr, 2},
        /* the prompts hold 1023 bytes: "Enter the password for " and ":"
         * leave 999 for the name, the re-entry's 996 */
        {"an admin name that no password prompt holds",
         {"--install", "-m", "tarn"},
         serverForm(adminOfLength(1000)),
         "Admin Name and Context",
         "prompt_length"},
        {"an admin name that only the re-entry's prompt cannot hold",
         {"--install", "-m", "tarn"},
         serverForm(adminOfLength(997)),
         "Admin Name and Context",
         "prompt_length",
         1},
        {"the same name asked once: it fits",
         {"--install", "-m", "pellam"},
         accountForm(adminOfLength(999)),
         nullptr,
         nullptr,
         1},
        {"a server context in the tree root",
         {"--install", "-m", "tarn"},
         serverForm("CN=admin.O=corp", "O=corp.[Root]"),
         "Server Context",
         "root_context",
         2,
         "Failed in Install of module: 'tarn'.\n"},
        {"a workstation context in the tree root",
         {"--install", "-m", "pellam"},
         accountForm("CN=admin.O=corp", "OU=ws.[root]"),
         "WorkStation Context",
         "root_context",
         1,
         "Failed in Install of module: 'pellam'.\nStarting the service 'nscd'... Done.\n"},
        {"a required value missing",
         {"--install", "-m", "tarn"},
         "Admin Name and Context:CN=admin.O=corp\nTree Name:T\nCreate TARN Tree:yes\n",
         "Server Context",
         "required"},
        {"a tree name with a blank",
         {"--install", "-m", "tarn"},
         "Admin Name and Context:CN=admin.O=corp\nTree Name:my tree\nCreate TARN Tree:yes\n"
         "Server Context:O=corp\n",
         "Tree Name",
         "name"},
        {"a yes/no value that is neither",
         {"--install", "-m", "tarn"},
         "Admin Name and Context:CN=admin.O=corp\nTree Name:T\nCreate TARN Tree:maybe\n"
         "Server Context:O=corp\n",
         "Create TARN Tree",
         "yesno"},
        {"a carriage return stays in the value",
         {"--install", "-m", "tarn"},
         "Admin Name and Context:CN=admin.O=corp\r\nTree Name:T\r\nCreate TARN Tree:yes\n"
         "Server Context:O=corp\r\n",
         "Tree Name",
         "name"},
        {"the last of two lines counts, unknown labels pass",
         {"--install", "-m", "tarn"},
         "Admin Name and Context:CN=admin.O=corp\nTree Name:T\nCreate TARN Tree:yes\n"
         "Create TARN Tree:perhaps\nNo Such Row:x\nServer Context:O=corp\n",
         "Create TARN Tree",
         "yesno"},
        {"a driver option out of range",
         {"--install"},
         "Admin Name and Context:CN=admin.O=corp\nTree Name:T\nCreate TARN Tree:yes\n"
         "Server Context:O=corp\nWorkStation Context:OU=ws.O=corp\nPartition Root:O=corp\n"
         "TARN Driver Options:7\nNSCP Driver Options:1\nDriver Choice:1\n",
         "TARN Driver Options",
         "choice"},
        {"an admin name without context",
         {"--install", "-m", "tarn"},
         "Admin Name and Context:admin\nTree Name:T\nCreate TARN Tree:yes\nServer Context:O=c\n",
         "Admin Name and Context",
         "context"},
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

        // the real run, without -k: the password is typed at each prompt,
        // whose length test a password on the command line would skip
        std::vector<std::string> tool = toolArgs(c.mode);
        tool.insert(tool.end(), {"-f", "/root/check.inp"});
        const std::string adminLabel = "Admin Name and Context:";
        std::string admin = c.file.substr(c.file.find(adminLabel) + adminLabel.size());
        admin = admin.substr(0, admin.find_first_of("\r\n"));
        const std::string prompts[] = {"Enter the password for " + admin + ":",
                                       "Re-enter the password for " + admin + ":"};
        std::vector<runscn::Step> steps;
        for (int i = 0; i < c.prompts; i++)
            steps.push_back({prompts[i].c_str(), runscn::PASSWORD, 0});
        runscn::RunResult run = runscn::runTool(tool, steps, true);
        EXPECT_EQ(countOf(run.shown, "password for"), c.prompts) << run.shown;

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
        EXPECT_TRUE(endsWith(said, text.err + c.after)) << "tool:\n"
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

// ---- the typed form against the tool ----

using Json = nlohmann::json;

// An answer of the kind read as JSON, after the summary script has
// checked it against its schema; null when it is none or fails the schema.
Json jsonOf(const std::string &kind, const Output &r)
{
    std::string summary = jsonSummary(kind, r.out);
    EXPECT_EQ(summary.find("python failed"), std::string::npos) << summary;
    if (summary.find("python failed") != std::string::npos)
        return Json();
    return Json::parse(r.out, nullptr, false);
}

// A form's value lines with label's line replaced by "label:value" (appended
// when there is none), or dropped when value is null.
std::string formWith(const std::string &base, const std::string &label, const char *value)
{
    std::string out;
    bool done = false;
    for (size_t start = 0; start < base.size();) {
        size_t end = base.find('\n', start);
        if (end == std::string::npos)
            end = base.size();
        std::string line = base.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, label.size() + 1, label + ":") == 0) {
            if (value != nullptr && !done)
                out += label + ":" + value + "\n";
            done = true;
            continue;
        }
        out += line + "\n";
    }
    if (!done && value != nullptr)
        out += label + ":" + value + "\n";
    return out;
}

// Every row that a mode can show is listed with --all, whatever the host
// holds; without it only the rows of this host's form.
TEST_F(Tarnctl, TemplateAllListsEveryRowOfTheMode)
{
    const std::vector<std::string> install = {
        "common:Admin Name and Context",
        "common:Tree Name",
        "tarn:Create TARN Tree",
        "tarn:Server Context",
        "tarn:IP Address",
        "tarn:DB Files Dir",
        "pellam:WorkStation Context",
        "pellam:Partition Root",
        "pellam:Create Partition",
        "pellam:OverWrite Flag",
        "pellam:Preferred Server",
        "veldra:TARN Driver Object Name",
        "veldra:NSCP Driver Object Name",
        "veldra:TARN Driver Options",
        "veldra:NSCP Driver Options",
        "veldra:Driver Set Context",
        "veldra:Driver Set name",
        "veldra:Driver Choice",
    };
    auto labels = [](const Json &answer) {
        std::vector<std::string> out;
        for (const Json &row : answer["rows"])
            out.push_back(row["module"].get<std::string>() + ":" + row["label"].get<std::string>());
        return out;
    };
    // a fresh host, whose form leaves the account module's preferred server out
    Output all = runCtl({"template", "--install", "--all", "--json"});
    Json fresh = jsonOf("template", all);
    EXPECT_EQ(labels(fresh), install);
    EXPECT_EQ(jsonSummary("template", all.out).find("python failed"), std::string::npos);
    Json form = jsonOf("template", runCtl({"template", "--install", "--json"}));
    EXPECT_EQ(labels(form).size(), install.size() - 1);
    // a configured host with the server's package only: no form, all rows
    runscn::configureAll();
    ASSERT_TRUE(sandbox_writeFile(SIM_PACKAGES, "TARNserv\n"));
    EXPECT_EQ(runCtl({"template", "--install", "--json"}).status, 1);
    Json configured = jsonOf("template", runCtl({"template", "--install", "--all", "--json"}));
    EXPECT_EQ(labels(configured), install);
    EXPECT_EQ(configured["modules"], Json({"tarn", "pellam", "veldra"}));
    EXPECT_EQ(labels(jsonOf("template", runCtl({"template", "--uninstall", "--all", "--json"}))),
              (std::vector<std::string>{"common:Admin Name and Context", "tarn:Preferred Server"}));
}

// The samples a row's type stands for: values its rule takes and values it
// refuses. Text rows have no rule.
void samplesOf(const Json &row, std::vector<std::string> *good, std::vector<std::string> *bad)
{
    std::string type = row["type"];
    if (type == "yesno") {
        *good = {"yes", "No"};
        *bad = {"maybe"};
    } else if (type == "choice") {
        for (const Json &c : row["choices"])
            good->push_back(c["value"]);
        *bad = {"0", std::to_string(row["choices"].size() + 1)};
    } else if (type == "name") {
        *good = {"Tree_2-b"};
        *bad = {"tree.2"};
    } else if (type == "context") {
        *good = {"CN=other.O=corp"};
        *bad = {"admin"};
    }
}

// Each typed row's rule is the tool's: every value its type takes passes a
// real run of "tarncfg -f" up to the password, every value outside it is
// refused with the message that check gives for it.
TEST_F(Tarnctl, TypesAndChoicesAreTheToolsRules)
{
    Json form = jsonOf("template", runCtl({"template", "--install", "--all", "--json"}));
    ASSERT_TRUE(form.is_object());
    int tried = 0;
    for (const Json &row : form["rows"]) {
        const std::string label = row["label"];
        SCOPED_TRACE(label);
        std::vector<std::string> good, bad;
        samplesOf(row, &good, &bad);
        EXPECT_EQ(row["choices"].is_null(), row["type"] != "choice");
        for (bool accepted : {true, false}) {
            for (const std::string &value : accepted ? good : bad) {
                SCOPED_TRACE(value);
                tried++;
                ASSERT_TRUE(sandbox_writeFile(
                    "/root/typed.inp", formWith(runscn::INSTALL_VALUES, label, value.c_str())));
                std::string admin = row["type"] == "context" ? value : "CN=admin.O=corp";
                std::string prompt = "Enter the password for " + admin + ":";
                std::vector<runscn::Step> steps;
                if (accepted)
                    steps.push_back({prompt.c_str(), nullptr, SIGINT});
                runscn::RunResult run =
                    runscn::runTool({"-install", "-f", "/root/typed.inp"}, steps, true);
                Json check =
                    jsonOf("check", runCtl({"check", "--install", "/root/typed.inp", "--json"}));
                EXPECT_EQ(check["valid"], accepted) << check.dump();
                if (accepted) {
                    EXPECT_TRUE(contains(run.shown, prompt)) << run.shown << run.errors;
                    continue;
                }
                EXPECT_EQ(run.status, 1);
                EXPECT_FALSE(contains(run.shown, "Enter the password")) << run.shown;
                ASSERT_EQ(check["errors"].size(), 1u) << check.dump();
                EXPECT_EQ(check["errors"][0]["label"], label);
                EXPECT_EQ(check["errors"][0]["rule"], row["type"]);
                EXPECT_TRUE(contains(run.errors, check["errors"][0]["message"]))
                    << run.errors << check.dump();
            }
        }
    }
    EXPECT_EQ(tried, 30) << "yes/no, choice, name and context rows";
    // a context that must not end in the tree root is refused by the run
    for (const char *label : {"Server Context", "WorkStation Context"}) {
        SCOPED_TRACE(label);
        TearDown();
        ASSERT_TRUE(sandbox_writeFile("/root/typed.inp",
                                      formWith(runscn::INSTALL_VALUES, label, "O=corp.[Root]")));
        runscn::RunResult run = runscn::runTool(
            {"-install", "-f", "/root/typed.inp", "-k", runscn::PASSWORD}, {}, true);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(
            contains(run.errors, std::string("The ") + label + " should not end with [Root]."))
            << run.errors;
        bool typed = false;
        for (const Json &row : form["rows"])
            if (row["label"] == label)
                typed = row["type"] == "nonroot";
        EXPECT_TRUE(typed);
    }
}

// A value of each row that its rule takes, different from every other.
std::string distinctValue(const Json &row, int i)
{
    const std::string type = row["type"], label = row["label"], n = std::to_string(i);
    if (type == "yesno")
        return label == "Create TARN Tree" ? "YES" : "NO";
    if (type == "choice")
        return row["choices"][i % row["choices"].size()]["value"];
    if (type == "name")
        return "TREE_" + n;
    if (type == "context")
        return "CN=admin" + n + ".O=corp";
    if (type == "nonroot")
        return "OU=ctx" + n + ".O=corp";
    if (label == "DB Files Dir")
        return "/var/tarn/dib" + n;
    if (label == "IP Address")
        return "192.0.2." + n;
    return "v" + n + "-" + std::to_string(label.size());
}

struct KeyRun {
    const char *name;
    std::vector<std::string> args; // tarnctl's mode and -m options
    std::vector<runscn::Step> steps;
};

// The store key of each row is the one a real run writes the row's value
// to; a row without a key leaves its value in no setting.
TEST_F(Tarnctl, KeysAreWhereTheRunStoresTheValues)
{
    const KeyRun runs[] = {
        {"the server on a fresh host", {"--install", "-m", "tarn"}, {}},
        {"the account and sync modules beside it", {"--install"}, {}},
        {"the server removed, the account module stays",
         {"--uninstall", "-m", "tarn"},
         {{"Proceed with removal of server? (y/n):", "y", 0}}},
        {"the sync module upgraded", {"--upgrade"}, {}},
    };
    int keyed = 0, i = 10;
    for (const KeyRun &r : runs) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> args{"template"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        args.push_back("--json");
        Json form = jsonOf("template", runCtl(args));
        ASSERT_TRUE(form.is_object()) << r.name;
        std::string file;
        std::map<std::string, std::string> given;
        for (const Json &row : form["rows"]) {
            std::string value = row["label"] == "Admin Name and Context"
                                    ? std::string("CN=admin.O=corp")
                                    : distinctValue(row, i++);
            file += row["label"].get<std::string>() + ":" + value + "\n";
            given[row["label"]] = value;
        }
        ASSERT_TRUE(sandbox_writeFile("/root/keyed.inp", file));
        std::vector<std::string> tool = toolArgs(r.args);
        tool.insert(tool.end(), {"-f", "/root/keyed.inp", "-k", runscn::PASSWORD});
        runscn::RunResult run = runscn::runTool(tool, r.steps);
        ASSERT_EQ(run.status, 0) << run.shown;

        std::string settings = shell("/usr/sbin/tarnconf list");
        for (const Json &row : form["rows"]) {
            const std::string label = row["label"], value = given[label];
            SCOPED_TRACE(label);
            if (!row["key"].is_null()) {
                keyed++;
                EXPECT_EQ(shell("/usr/sbin/tarnconf get " + row["key"].get<std::string>()),
                          value + "\n");
            } else if (row["type"] != "yesno" && row["type"] != "choice" &&
                       label != "Admin Name and Context" && row["module"] != "veldra") {
                // the sync plug-in keeps settings of its own made from its rows
                EXPECT_FALSE(contains("\n" + settings, "=" + value + "\n")) << settings;
            }
        }
    }
    EXPECT_EQ(keyed, 6) << "tree, server context, database folder, partition root, "
                           "the preferred server twice";
}

// A fresh form proposes each row's default, and shows the placeholder
// exactly where there is none.
TEST_F(Tarnctl, DefaultsAreWhatAFreshFormShows)
{
    for (bool configured : {false, true}) {
        SCOPED_TRACE(configured ? "upgrade of a configured host" : "install on a fresh host");
        if (configured) {
            runscn::configureAll();
            ASSERT_EQ(sandbox_sh("rm -f /etc/tarncfg.inp"), 0);
        }
        std::vector<std::string> args{"template", configured ? "--upgrade" : "--install"};
        std::string text = runCtl(args).out;
        args.push_back("--json");
        Json form = jsonOf("template", runCtl(args));
        ASSERT_TRUE(form.is_object());
        int defaults = 0;
        for (const Json &row : form["rows"]) {
            const std::string label = row["label"];
            SCOPED_TRACE(label);
            EXPECT_EQ(row["value"], row["default"]);
            EXPECT_EQ(row["masked"], row["default"].is_null());
            std::string shown =
                row["default"].is_null() ? "**********" : row["default"].get<std::string>();
            EXPECT_TRUE(contains(text, "\n" + label + ":" + shown + "\n")) << text;
            defaults += !row["default"].is_null();
        }
        EXPECT_EQ(defaults, configured ? 2 : 6);
    }
}

// ---- check: every failing row ----

struct BadRow {
    const char *label;
    const char *value; // null: the row is left out
    const char *rule;
};

// A form with many bad rows: each is reported, in the tool's order, with
// the message that a real "tarncfg -f" prints when that row alone is bad;
// the text output starts with the tool's own words and ends in a line end.
TEST_F(Tarnctl, CheckReportsEveryBadRow)
{
    const BadRow rows[] = {
        {"Tree Name", "my tree", "name"},
        {"Server Context", nullptr, "required"},
        {"Partition Root", nullptr, "required"},
        {"Create TARN Tree", "maybe", "yesno"},
        {"Create Partition", "perhaps", "yesno"},
        {"TARN Driver Options", "0", "choice"},
        {"NSCP Driver Options", "5", "choice"},
        {"Driver Choice", "4", "choice"},
        {"Admin Name and Context", "admin", "context"},
    };
    std::string all = runscn::INSTALL_VALUES;
    std::string expected = "false\n";
    std::string firstOfTool;
    for (const BadRow &row : rows) {
        SCOPED_TRACE(row.label);
        all = formWith(all, row.label, row.value);
        // that row alone, in a real run
        ASSERT_TRUE(sandbox_writeFile("/root/one.inp",
                                      formWith(runscn::INSTALL_VALUES, row.label, row.value)));
        runscn::RunResult run = runscn::runTool({"-install", "-f", "/root/one.inp"}, {}, true);
        EXPECT_EQ(run.status, 1);
        // the tool's first line after the service start is the row's message
        std::string errors = run.errors;
        const std::string started = "Starting the service 'slpuasa'... Done.\n";
        if (errors.compare(0, started.size(), started) == 0)
            errors.erase(0, started.size());
        std::string message = errors.substr(0, errors.find('\n'));
        expected += std::string(row.label) + "|" + message + "|" + row.rule + "\n";
        if (firstOfTool.empty())
            firstOfTool = endsWith(errors, "\n") ? errors : errors + "\n";
    }
    ASSERT_TRUE(sandbox_writeFile("/root/all.inp", all));
    Output json = runCtl({"check", "--install", "/root/all.inp", "--json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(jsonSummary("check", json.out), expected);
    Output text = runCtl({"check", "--install", "/root/all.inp"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "");
    // the tool's output for the first bad row, then one line per other row
    EXPECT_EQ(text.err.compare(0, firstOfTool.size(), firstOfTool), 0) << text.err << "\ntool:\n"
                                                                       << firstOfTool;
    std::string lines;
    Json answer = jsonOf("check", json);
    for (size_t k = 1; k < answer["errors"].size(); k++)
        lines += answer["errors"][k]["message"].get<std::string>() + "\n";
    EXPECT_EQ(text.err.substr(std::min(firstOfTool.size(), text.err.size())), lines);
}

// ---- status: services and store ----

TEST_F(Tarnctl, StatusShowsTheServicesAndTheStore)
{
    ASSERT_EQ(sandbox_sh(SIM_INIT_DIR "/slpuasa start >/dev/null && "
                                      "/usr/sbin/tarnconf set a 1 && /usr/sbin/tarnconf set b 2 && "
                                      "/usr/sbin/tarnconf set a 3"),
              0);
    runscn::clearTrace();
    Output r = runCtl({"status", "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(jsonSummary("status", r.out).find("python failed"), std::string::npos);
    Json d = jsonOf("status", r);
    EXPECT_EQ(d["services"], Json::parse(R"([{"name":"slpuasa","running":true},
        {"name":"tarn_pellamcd","running":false},{"name":"nscd","running":false}])"));
    EXPECT_EQ(d["store"], Json::parse(R"({"path":"/etc/opt/tarn/tarn.conf","readable":true,
        "keys":2})"));
    // the store's own list of them, by its schema
    Output list;
    list.out = shell("/usr/sbin/tarnconf list --json");
    EXPECT_EQ(jsonOf("list", list)["settings"],
              Json::parse(R"([{"key":"a","value":"3"},{"key":"b","value":"2"}])"));
    Output text = runCtl({"status"});
    EXPECT_TRUE(contains(text.out, "service slpuasa        running\n"
                                   "service tarn_pellamcd  stopped\n"
                                   "service nscd           stopped\n"
                                   "store /etc/opt/tarn/tarn.conf  keys: 2\n"))
        << text.out;
    // asking started and stopped nothing
    for (const std::string &line : sandbox_traceLines())
        EXPECT_NE(line.compare(0, 8, "service "), 0) << line;
    EXPECT_EQ(shell(SIM_INIT_DIR "/slpuasa status"), "slpuasa is running\n");

    // an init script without an answer, a store that cannot be read
    ASSERT_EQ(sandbox_sh("cp " SIM_INIT_DIR
                         "/nscd /root/nscd.saved && printf '#!/bin/sh\\nexit 4\\n' "
                         ">" SIM_INIT_DIR "/nscd && rm /etc/opt/tarn/tarn.conf && "
                         "mkdir /etc/opt/tarn/tarn.conf"),
              0);
    r = runCtl({"status", "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(jsonSummary("status", r.out).find("python failed"), std::string::npos);
    d = jsonOf("status", r);
    EXPECT_EQ(d["services"][2], Json::parse(R"({"name":"nscd","running":null,
        "error":"The init script's status gave 4."})"));
    EXPECT_EQ(d["store"]["readable"], false);
    EXPECT_TRUE(d["store"]["keys"].is_null());
    EXPECT_TRUE(contains(runCtl({"status"}).out, "store /etc/opt/tarn/tarn.conf  not readable\n"));
    sandbox_sh("rmdir /etc/opt/tarn/tarn.conf; cp /root/nscd.saved " SIM_INIT_DIR "/nscd");
}

// ---- prompts: what the tool really asks ----

// One question of a run: its id in prompts --json and what is typed after
// it (the answer words "yes" and "no" stand for the answers the JSON gives).
struct Asked {
    const char *id;
    const char *answer;
};

struct PromptRun {
    const char *name;
    std::vector<std::string> args;
    const char *editor; // EDITOR, null for the scripted one
    void (*setup)();
    std::vector<Asked> asked;
};

// The scripted editor's three forms: values missing, a bad value, a valid
// form that asks for a new tree.
void threeForms()
{
    const std::string valid = "Admin Name and Context:CN=admin.O=corp\nTree Name:CORP_TREE\n"
                              "Create TARN Tree:YES\nServer Context:O=corp\n";
    runscn::scriptEditor({"Admin Name and Context:CN=admin.O=corp\n",
                          formWith(valid, "Create TARN Tree", "maybe"), valid});
    runscn::scriptResults("tarn_install", "7\n");
}

// The server removed while the sync module is configured; the plug-in asks
// to be forced (-4).
void removalAsked()
{
    runscn::configureAll();
    runscn::RunResult r = runscn::runTool(
        {"-uninstall", "-m", "pellam", "-f", runscn::UNINSTALL_INP, "-k", runscn::PASSWORD});
    ASSERT_EQ(r.status, 0) << r.shown;
    runscn::clearTrace();
    runscn::scriptResults("tarn_install", "-4\n");
}

void noSetup()
{
}

// Each question that prompts --json lists, in C and in German, is what a
// real run prints on its terminal when it asks it, the administrator's name
// (or the editor) put in; the answers it names are the ones the tool takes.
TEST_F(Tarnctl, PromptsAreWhatTheToolAsks)
{
    const std::string admin = "CN=admin.O=corp";
    const PromptRun runs[] = {
        {"an install with a new tree",
         {"-install", "-m", "tarn"},
         nullptr,
         threeForms,
         {{"editor", ""},
          {"edit_missing", "yes"},
          {"edit_again", "yes"},
          {"password", ""},
          {"empty_password", "no"},
          {"password", runscn::PASSWORD},
          {"password_again", runscn::PASSWORD},
          {"retry", "no"}}},
        {"the server's removal",
         {"-uninstall", "-m", "tarn", "-f", runscn::UNINSTALL_INP, "-k", runscn::PASSWORD},
         nullptr,
         removalAsked,
         {{"remove_server_veldra", "yes"}, {"remove_server", "no"}}},
        {"an editor that does not open",
         {"-install", "-m", "tarn"},
         "/bin/false",
         noSetup,
         {{"editor", ""}, {"editor_name", "exit"}}},
    };
    for (const char *lang : {"C.UTF-8", "de_DE.UTF-8"}) {
        SCOPED_TRACE(lang);
        Output listed = runCtl({"prompts", "--json"}, -1, lang);
        ASSERT_EQ(listed.status, 0);
        EXPECT_EQ(jsonSummary("prompts", listed.out).find("python failed"), std::string::npos)
            << jsonSummary("prompts", listed.out);
        Json d = jsonOf("prompts", listed);
        std::map<std::string, Json> prompts;
        for (const Json &p : d["prompts"])
            prompts[p["id"]] = p;
        std::map<std::string, bool> seen;
        for (const PromptRun &r : runs) {
            SCOPED_TRACE(r.name);
            TearDown();
            r.setup();
            PtyOptions opt;
            opt.argv.push_back(runscn::TOOL);
            opt.argv.insert(opt.argv.end(), r.args.begin(), r.args.end());
            const std::string editor = r.editor != nullptr ? r.editor : runscn::EDITOR;
            opt.env = {{"LANG", lang}, {"EDITOR", editor}};
            opt.unsetEnv = {"LC_ALL", "LC_MESSAGES", "LANGUAGE"};
            PtyHandle session(pty_start(opt));
            PtySession *s = session.get();
            ASSERT_NE(s, nullptr);
            std::vector<std::string> exchanges; // each question with what follows it
            for (const Asked &a : r.asked) {
                SCOPED_TRACE(a.id);
                ASSERT_EQ(prompts.count(a.id), 1u);
                const Json &p = prompts[a.id];
                std::string text = p["text"];
                size_t at = text.find("%s");
                if (p["name"] == true)
                    text.replace(at, 2, admin);
                else if (p["kind"] == "editor")
                    text.replace(at, 2, a.id == std::string("editor") ? editor : "/bin/vi");
                else
                    EXPECT_EQ(at, std::string::npos) << text;
                // the terminal shows a line end as CR LF
                std::string shown;
                for (char c : text)
                    shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
                ASSERT_TRUE(pty_expect(s, shown)) << pty_transcript(s);
                seen[a.id] = true;
                std::string answer = a.answer;
                if (answer == "yes" || answer == "no")
                    answer = d["answers"][answer][0];
                pty_type(s, answer);
                // the question is all the tool printed before the answer: the
                // echo (none for a password) comes right after its text
                exchanges.push_back(shown + (p["kind"] == "password" ? "" : answer) + "\r\n");
            }
            EXPECT_NE(pty_wait(s), -1);
            for (const std::string &exchange : exchanges)
                EXPECT_TRUE(contains(pty_output(s), exchange)) << exchange << pty_transcript(s);
        }
        EXPECT_EQ(seen.size(), prompts.size()) << "a question that no run here asks";
        EXPECT_EQ(d["answers"], Json::parse(R"({"yes":["Y","YES"],"no":["N","NO"]})"));
    }
}

} // namespace
