// What the tests of the parameter collection share: the tool run on a
// pseudo-terminal (the Collect fixture), the texts it shows, the values of
// the forms, and the look into the host afterwards (trace, files, store).
#ifndef TARN_TESTS_COLLECT_FIXTURE_H
#define TARN_TESTS_COLLECT_FIXTURE_H

#include <gtest/gtest.h>

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "pty_session.h"
#include "sandbox_files.h"
#include "scripted_editor.h"
#include "text_match.h"

namespace
{

const char TOOL[] = "/usr/sbin/tarncfg";
const char SIM_EDITOR[] = SIM_EDITOR_PROGRAM;
const char INP[] = "/etc/tarncfg.inp";
const char INP_TMP[] = "/tmp/tarncfg.inp";
const char ADMIN[] = "CN=admin.O=corp";

const char FIRST_QUESTION_TAIL[] =
    "' will now be opened.\r\nType 'exit' to quit or press <Enter> to continue ...";
const char MISSING_RETRY[] = "Required parameters missing, Retry? (y/n): ";
const char DIALOGUE[] =
    "\r\nUnable to open the editor...\r\nEnter the name of the editor to use with full path. \r\n"
    "Press <Enter> to use (/bin/vi). \r\nYou can choose to quit the program by typing 'exit'. ";
const char PW_PROMPT[] = "Enter the password for CN=admin.O=corp:";
const char REPW_PROMPT[] = "Re-enter the password for CN=admin.O=corp:";
const char NULL_CONFIRM[] = "You entered a NULL password. Confirm entry? (y/n):";
const char NO_ANSWER[] = "No answer could be read from the standard input.";

typedef std::vector<std::pair<std::string, std::string>> Values;

// The values an install of the account module needs.
const Values pellamValues = {
    {"Admin Name and Context", ADMIN},
    {"Tree Name", "CORP_TREE"},
    {"WorkStation Context", "OU=ws.O=corp"},
    {"Partition Root", "O=corp"},
};

// The values an install of the server module with a new tree needs.
const Values tarnValues = {
    {"Admin Name and Context", ADMIN},
    {"Tree Name", "CORP_TREE"},
    {"Create TARN Tree", "yes"},
    {"Server Context", "O=corp"},
};

inline std::vector<std::string> traceWith(const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &line : sandbox_traceLines()) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    }
    return out;
}

inline mode_t fileMode(const char *path)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return 0;
    return st.st_mode;
}

inline void storeSet(const std::string &key, const std::string &value)
{
    ASSERT_EQ(system(("/usr/sbin/tarnconf set '" + key + "' '" + value + "'").c_str()), 0);
}

// Installs a recorder at /bin/vi (here the same as /usr/bin/vi) that notes
// its arguments and exits with the status given.
inline void recorderVi(int status)
{
    unlink("/usr/bin/vi");
    ASSERT_TRUE(sandbox_writeFile(
        "/usr/bin/vi",
        "#!/bin/sh\necho \"vi $*\" >>/root/vi.log\nexit " + std::to_string(status) + "\n", 0755));
}

// Files written since the test began that hold a text, for the password
// check: everything under /etc, /tmp, /var and /root that changed.
std::vector<std::string> filesHolding;
std::string needle;
time_t testStart;

inline int holdsNeedle(const char *path, const struct stat *st, int type, struct FTW *)
{
    if (type == FTW_F && S_ISREG(st->st_mode) && st->st_mtime >= testStart - 1 &&
        sandbox_readFile(path).find(needle) != std::string::npos)
        filesHolding.push_back(path);
    return 0;
}

inline std::vector<std::string> filesWith(const std::string &text)
{
    filesHolding.clear();
    needle = text;
    const char *roots[] = {"/etc", "/tmp", "/var", "/root"};
    for (const char *root : roots)
        nftw(root, holdsNeedle, 16, FTW_PHYS);
    return filesHolding;
}

// The name of a row's test: its index and its name, letters and digits kept.
inline std::string rowName(const char *name, size_t index)
{
    std::string out = std::to_string(index) + "_";
    for (const char *p = name; *p; p++)
        out += isalnum((unsigned char)*p) ? *p : '_';
    return *name ? out : out + "empty";
}

class Collect : public ::testing::Test
{
  protected:
    PtySession *s = nullptr;

    void SetUp() override
    {
        testStart = time(nullptr);
        system("umount /etc/tarncfg.inp 2>/dev/null; rm -rf /etc/tarncfg.inp "
               "/tmp/tarncfg.inp " SIM_EDITOR_SHELL
               " /root/seen.* /root/edits /root/vi.log /root/victim* "
               "/tmp/victim* /etc/created-by-link /etc/opt/tarn/tarn.conf "
               "/root/params.inp " SIM_RESULTS_DIR " " SIM_CALLS_DIR " " SIM_TRACE);
    }

    void TearDown() override
    {
        if (s != nullptr)
            pty_close(s);
        s = nullptr;
    }

    PtySession *start(const std::vector<std::string> &args,
                      const Values &env = {{"EDITOR", SIM_EDITOR}},
                      const std::vector<std::string> &unsetEnv = {}, bool separateStderr = false)
    {
        if (s != nullptr)
            pty_close(s);
        PtyOptions opt;
        opt.argv.push_back(TOOL);
        opt.argv.insert(opt.argv.end(), args.begin(), args.end());
        opt.env = env;
        opt.unsetEnv = unsetEnv;
        opt.separateStderr = separateStderr;
        s = pty_start(opt);
        return s;
    }

    // Answers the first editor question with an empty line.
    bool goOn(const std::string &editor = SIM_EDITOR)
    {
        if (!pty_expect(s, "Your default editor, '" + editor + FIRST_QUESTION_TAIL))
            return false;
        return pty_type(s, "");
    }

    // Answers no to the question about missing values: the run then fails.
    void declineRetry()
    {
        ASSERT_TRUE(pty_expect(s, MISSING_RETRY));
        pty_type(s, "n");
        EXPECT_EQ(pty_wait(s), 1);
    }

    // Types a password after its prompt; it must not come back.
    void typePassword(const char *prompt, const std::string &pw)
    {
        ASSERT_TRUE(pty_expect(s, prompt));
        EXPECT_FALSE(pty_echo_on(s)) << "echo on at the password prompt";
        size_t from = pty_pos(s);
        ASSERT_TRUE(pty_type(s, pw));
        if (!pw.empty()) {
            /* the reader ends the prompt's line once it has read the
             * password; an echo of the typed bytes would come before it */
            EXPECT_TRUE(pty_expect(s, "\r\n"));
            EXPECT_FALSE(pty_echoed(s, from, pw)) << pty_transcript(s);
        }
    }
};

} // namespace

#endif
