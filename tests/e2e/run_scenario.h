/* Shared pieces of the end-to-end tests of whole runs: a clean simulated
 * host, parameter files, the scripted editor, the password tag of the trace,
 * the trace without package queries and probes, and one run of the tool on
 * the terminal driven by a list of expected texts and answers. */
#ifndef TARN_E2E_RUN_SCENARIO_H
#define TARN_E2E_RUN_SCENARIO_H

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "pty_session.h"
#include "sandbox_files.h"
#include "scripted_editor.h"
#include "text_match.h"

namespace runscn
{

static const char TOOL[] = "/usr/sbin/tarncfg";
static const char EDITOR[] = SIM_EDITOR_PROGRAM;
static const char PASSWORD[] = "s3cret-PW";
static const char INSTALL_INP[] = "/root/install.inp";
static const char UNINSTALL_INP[] = "/root/uninstall.inp";
static const char UPGRADE_INP[] = "/root/upgrade.inp";
static const char EDITED_INP[] = "/root/edited.inp";

/* Value lines of a file that installs all three modules with a new tree. */
static const char INSTALL_VALUES[] = "# install of tarn, pellam and veldra\n"
                                     "Admin Name and Context:CN=admin.O=corp\n"
                                     "Tree Name:CORP_TREE\n"
                                     "Create TARN Tree:YES\n"
                                     "Server Context:O=corp\n"
                                     "DB Files Dir:/var/tarn/dib\n"
                                     "WorkStation Context:OU=ws.O=corp\n"
                                     "Partition Root:O=corp\n"
                                     "TARN Driver Object Name:TDrv\n"
                                     "NSCP Driver Object Name:NDrv\n"
                                     "TARN Driver Options:2\n"
                                     "NSCP Driver Options:3\n"
                                     "Driver Set Context:O=corp\n"
                                     "Driver Set name:DSet\n"
                                     "Driver Choice:1\n";

static const char UNINSTALL_VALUES[] = "Admin Name and Context:CN=admin.O=corp\n";

static const char UPGRADE_VALUES[] = "Admin Name and Context:CN=admin.O=corp\n"
                                     "TARN Driver Object Name:TDrv\n"
                                     "NSCP Driver Object Name:NDrv\n"
                                     "TARN Driver Options:4\n"
                                     "Driver Set Context:O=corp\n"
                                     "Driver Set name:DSet\n"
                                     "Driver Choice:2\n";

static inline std::string shell(const std::string &command)
{
    return sandbox_shellOutput(command);
}

static inline std::string pwTag(const std::string &password)
{
    return sandbox_pwTag(password);
}

/* Brings the simulated host back to its first state, so that tests of one
 * binary also run one after another in the same sandbox. */
static inline void resetHost()
{
    shell("for s in slpuasa tarn_pellamcd nscd; do "
          "/etc/rc.d/init.d/$s stop >/dev/null 2>&1; done; "
          "rm -rf " SIM_RESULTS_DIR " " SIM_FAIL_DIR " " SIM_HELPERS_DIR " " SIM_EDITOR_SHELL
          " " SIM_CALLS_DIR " " SIM_TRACE " /etc/opt/tarn/tarn.conf /var/tarn /etc/tarncfg.inp "
          "/tmp/tarncfg.inp /root/edits /root/seen.* /root/edit.* /var/tmp/helper-dirs");
    ASSERT_TRUE(sandbox_writeFile(SIM_PACKAGES, SIM_ALL_PACKAGES));
    ASSERT_TRUE(sandbox_writeFile(INSTALL_INP, INSTALL_VALUES));
    ASSERT_TRUE(sandbox_writeFile(UNINSTALL_INP, UNINSTALL_VALUES));
    ASSERT_TRUE(sandbox_writeFile(UPGRADE_INP, UPGRADE_VALUES));
    ASSERT_TRUE(sandbox_writeFile(EDITED_INP, INSTALL_VALUES));
}

/* Forgets the trace and the call counts of the scripted results. */
static inline void clearTrace()
{
    shell("rm -rf " SIM_TRACE " " SIM_CALLS_DIR);
}

/* The editor of a run: call N replaces the file it was given by
 * contents[N-1], and past the last by /root/edited.inp. */
static inline void scriptEditor(const std::vector<std::string> &contents = {})
{
    std::vector<std::string> calls;
    for (size_t i = 0; i < contents.size(); i++) {
        std::string copy = "/root/edit." + std::to_string(i + 1);
        ASSERT_TRUE(sandbox_writeFile(copy, contents[i]));
        calls.push_back("cat " + copy + " >\"$1\"");
    }
    scriptEditorCalls(calls, "cat /root/edited.inp >\"$1\"");
}

static inline void scriptResults(const std::string &entry, const std::string &lines)
{
    ASSERT_TRUE(sandbox_writeFile(SIM_RESULTS_DIR "/" + entry, lines));
}

/* The trace lines that a run's course decides: plug-in checks and
 * operations, waits, services, editor calls and helper calls. Package
 * queries, probes and the editor's environment notes are left out. */
static inline std::vector<std::string> courseTrace()
{
    std::vector<std::string> out;
    for (const std::string &line : sandbox_traceLines()) {
        if (line.compare(0, 4, "rpm ") == 0 || line.compare(0, 11, "editor-env ") == 0 ||
            line.find("_isInstalled") != std::string::npos)
            continue;
        out.push_back(line);
    }
    return out;
}

static inline std::string joinLines(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &line : lines)
        out += line + "\n";
    return out;
}

/* One step of a dialogue: wait for a text, then type a line (unless null)
 * or send a signal (when not 0). */
typedef struct Step {
    const char *expect;
    const char *type;
    int signal;
} Step;

typedef struct RunResult {
    int status;
    pid_t pid;          /* the tool's process */
    std::string shown;  /* the terminal's bytes, "\r\n" turned into "\n" */
    std::string errors; /* the standard error stream, with separateStderr */
} RunResult;

static inline std::string plainLines(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

/* Runs the tool with the arguments on a new terminal, with the scripted
 * editor and the extra environment, and plays the dialogue. */
static inline RunResult runTool(const std::vector<std::string> &args,
                                const std::vector<Step> &steps = {}, bool separateStderr = false,
                                const std::vector<std::pair<std::string, std::string>> &env = {})
{
    PtyOptions opt;
    opt.argv.push_back(TOOL);
    opt.argv.insert(opt.argv.end(), args.begin(), args.end());
    opt.env.push_back({"EDITOR", EDITOR});
    opt.env.insert(opt.env.end(), env.begin(), env.end());
    opt.separateStderr = separateStderr;
    RunResult result = {-1, -1, "", ""};
    PtyHandle session = pty_open(opt);
    PtySession *s = session.get();
    if (!s)
        return result;
    result.pid = s->pid;
    for (const Step &step : steps) {
        if (!pty_expect(s, step.expect))
            break;
        if (step.signal)
            pty_signal(s, step.signal);
        else if (step.type)
            pty_type(s, step.type);
    }
    result.status = pty_wait(s);
    result.shown = plainLines(pty_output(s));
    result.errors = plainLines(pty_stderr(s));
    session.reset();
    return result;
}

/* Runs a quiet install of all three modules from INSTALL_INP, so that a
 * test starts on a configured host; then forgets the trace. */
static inline void configureAll()
{
    RunResult r = runTool({"-install", "-f", INSTALL_INP, "-k", PASSWORD});
    ASSERT_EQ(r.status, 0) << r.shown;
    clearTrace();
}

} // namespace runscn

#endif
