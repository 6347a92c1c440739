// Parameter collection through real runs of the tool on a pseudo-terminal:
// the parameter file written and edited with a scripted editor, the editor
// questions and dialogue, retries, named files, the fallback file, and the
// password entry.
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
// SIM_EDITOR_PROGRAM expands to a string literal, and keeping it as an array lets the tests build
// longer commands from it, such as SIM_EDITOR + std::string(7000, 'x').
const char SIM_EDITOR[] = SIM_EDITOR_PROGRAM;
const char INP[] = "/etc/tarncfg.inp";
// The tool uses this path when the form cannot be put at INP. SetUp removes both paths, so a form
// found at either one after a run was written by that test.
const char INP_TMP[] = "/tmp/tarncfg.inp";
// The two password prompts below spell this name out in full, so a change here has to be made in
// PW_PROMPT and REPW_PROMPT as well. The part after the first dot is the context, and
// pellamFileWithoutContext takes it away.
const char ADMIN[] = "CN=admin.O=corp";

// The text begins at the quote that closes the editor's name. goOn puts the name in front of it to
// check the whole question, while tests that don't care which editor is offered wait for this tail
// alone. The line ends are "\r\n" because the terminal turns each newline into that pair.
const char FIRST_QUESTION_TAIL[] =
    "' will now be opened.\r\nType 'exit' to quit or press <Enter> to continue ...";
// The question after an invalid value ends in the same "Retry? (y/n): ", so a test that waits for
// the short form has to check the error line before it to know which question it met.
const char MISSING_RETRY[] = "Required parameters missing, Retry? (y/n): ";
// This is the dialogue as a terminal shows it. When stderr is captured separately the carriage
// returns are absent, and QuestionStreams strips them before it compares.
const char DIALOGUE[] =
    "\r\nUnable to open the editor...\r\nEnter the name of the editor to use with full path. \r\n"
    "Press <Enter> to use (/bin/vi). \r\nYou can choose to quit the program by typing 'exit'. ";
const char PW_PROMPT[] = "Enter the password for CN=admin.O=corp:";
const char REPW_PROMPT[] = "Re-enter the password for CN=admin.O=corp:";
// The same words are used when an empty password is entered, when it is confirmed at the end, and
// after an empty re-entry. Tests tell these apart by the order in which they wait, not by the
// text.
const char NULL_CONFIRM[] = "You entered a NULL password. Confirm entry? (y/n):";
// Tests expect this line when input ends at the first question or in the editor dialogue, and
// expect it to be absent when input ends at the retry and password questions.
const char NO_ANSWER[] = "No answer could be read from the standard input.";

// An ordered list of pairs, used for form rows, environment variables and store settings alike.
// The order counts: rows are written out in it, and one test skips the first two entries of
// pellamValues by position.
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

// Picks the trace lines that start with the prefix, in trace order. A trailing blank matters:
// "editor " matches only the lines for editor runs, while "editor" also matches "editor-env"
// lines. Tests that expect no editor at all therefore use the short form, and tests that compare
// exact runs use the one with the blank.
std::vector<std::string> traceWith(const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &line : sandbox_traceLines()) {
        // compare() clamps the length to what the line has, so a line shorter than the prefix is
        // simply unequal and needs no length check first.
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    }
    return out;
}

// Uses lstat, so a symbolic link is reported as a link and S_ISREG fails on it even when its
// target is a regular file. A path that does not exist gives 0, which fails both the S_ISREG check
// and the comparison with 0600.
mode_t fileMode(const char *path)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return 0;
    return st.st_mode;
}

// Writes one setting through the real store command, so it has to run before the tool is started
// if the form is to show the value. Key and value are put between single quotes for the shell and
// must not contain one. A failed ASSERT here leaves only this helper, not the calling test.
void storeSet(const std::string &key, const std::string &value)
{
    ASSERT_EQ(system(("/usr/sbin/tarnconf set '" + key + "' '" + value + "'").c_str()), 0);
}

// Installs a recorder at /bin/vi (here the same as /usr/bin/vi) that notes
// its arguments and exits with the status given.
void recorderVi(int status)
{
    // With the old name gone first, the write below creates a new file and cannot land in whatever
    // /usr/bin/vi may have been a link to.
    unlink("/usr/bin/vi");
    // The script appends, so vi.log holds one line per call. A test that finds exactly "vi
    // /etc/tarncfg.inp\n" has thereby also shown that vi ran once. Status 1 makes the tool report
    // that the editor did not open, and status 0 is a finished edit.
    ASSERT_TRUE(sandbox_writeFile(
        "/usr/bin/vi",
        "#!/bin/sh\necho \"vi $*\" >>/root/vi.log\nexit " + std::to_string(status) + "\n", 0755));
}

// Files written since the test began that hold a text, for the password
// check: everything under /etc, /tmp, /var and /root that changed.
std::vector<std::string> filesHolding;
// nftw passes no user data to its callback, so the text to look for goes in through this variable
// and the matches come back through filesHolding.
std::string needle;
// Set at the start of SetUp, before the cleanup, and read by holdsNeedle to skip files that were
// there before the test.
time_t testStart;

// Callback for nftw that collects the path of each recently changed regular file containing the
// needle.
int holdsNeedle(const char *path, const struct stat *st, int type, struct FTW *)
{
    // FTW_F also covers FIFOs, sockets and devices, so S_ISREG is tested before the file is read;
    // reading a FIFO could block the test. Times are compared in whole seconds with one second of
    // slack: if testStart is 100, a file stamped 99 is still searched and one stamped 98 is not.
    if (type == FTW_F && S_ISREG(st->st_mode) && st->st_mtime >= testStart - 1 &&
        sandbox_readFile(path).find(needle) != std::string::npos)
        filesHolding.push_back(path);
    // Any value other than 0 would end the walk at this file.
    return 0;
}

// Returns the paths of the files changed during this test that contain the text; tests compare the
// result with an empty list to show that a password was not written down. The text must not be
// empty, since an empty needle is found in every file.
std::vector<std::string> filesWith(const std::string &text)
{
    // The result list is shared between calls, so matches from an earlier password must be dropped
    // before the next search.
    filesHolding.clear();
    needle = text;
    const char *roots[] = {"/etc", "/tmp", "/var", "/root"};
    // FTW_PHYS keeps the walk from following symbolic links, so it stays inside the four folders
    // and cannot loop. The 16 limits how many directories nftw holds open at once.
    for (const char *root : roots)
        nftw(root, holdsNeedle, 16, FTW_PHYS);
    return filesHolding;
}

// The name of a row's test: its index and its name, letters and digits kept.
std::string rowName(const char *name, size_t index)
{
    // Test names in gtest may hold only letters, digits and underscores and must be unique within
    // a suite. The index keeps rows apart whose texts become equal: "exit " at index 1 gives
    // "1_exit_", and an empty text at index 3 gives "3_empty".
    std::string out = std::to_string(index) + "_";
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (const char *p = name; *p; p++)
        out += isalnum((unsigned char)*p) ? *p : '_';
    return *name ? out : out + "empty";
}

// Fixture for the runs of the tool. A test usually prepares the store and files, scripts the
// editor, calls start, answers the questions in the order they appear, and waits for the exit
// status before it looks at traces and files. The helpers all act on the one current session in s.
class Collect : public ::testing::Test
{
  protected:
    // Owned by the fixture: start replaces it and TearDown closes it, so a test must not close it
    // and leave the pointer set. It stays open after pty_wait, because the output is still read
    // from it.
    PtySession *s = nullptr;

    void SetUp() override
    {
        // Taken before anything else so that every file the test writes is stamped at or after
        // this time, give or take the second that holdsNeedle allows.
        testStart = time(nullptr);
        // The umount has to come first: a test that stopped early may have left a read-only bind
        // mount on the parameter file, and a mount point cannot be removed. Its failure in the
        // usual case is ignored. The rest clears the forms, the store, the scripted editor's
        // files, the prepared operation results and the trace, so counts and traces start from
        // nothing.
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

    // Runs the tool itself with the given arguments and makes it the current session. Callers
    // compare the result with nullptr only and use s from then on. Passing env replaces the
    // default list, so a test that sets other variables has to name EDITOR again if it wants the
    // scripted editor.
    PtySession *start(const std::vector<std::string> &args,
                      const Values &env = {{"EDITOR", SIM_EDITOR}},
                      const std::vector<std::string> &unsetEnv = {}, bool separateStderr = false)
    {
        // Lets one test run the tool twice: the earlier session is closed here, so its output must
        // be read before the second start.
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
        // The editor has to be given exactly as the tool shows it, arguments included. The default
        // fits only runs whose EDITOR is the scripted editor by itself.
        if (!pty_expect(s, "Your default editor, '" + editor + FIRST_QUESTION_TAIL))
            return false;
        return pty_type(s, "");
    }

    // Answers no to the question about missing values: the run then fails.
    void declineRetry()
    {
        // A failed ASSERT returns from this helper only. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that the test stops too, instead of examining a run that is
        // still waiting for an answer.
        ASSERT_TRUE(pty_expect(s, MISSING_RETRY));
        pty_type(s, "n");
        EXPECT_EQ(pty_wait(s), 1);
    }

    // Types a password after its prompt; it must not come back.
    void typePassword(const char *prompt, const std::string &pw)
    {
        ASSERT_TRUE(pty_expect(s, prompt));
        // Echo is checked once the prompt has appeared and before anything is typed, since a
        // terminal that still echoes at that moment would show the first characters.
        EXPECT_FALSE(pty_echo_on(s)) << "echo on at the password prompt";
        // The position is taken before typing, so that the later search for an echo covers the
        // output that follows this password and not earlier text.
        size_t from = pty_pos(s);
        ASSERT_TRUE(pty_type(s, pw));
        // An empty password is left out because there is nothing to look for. It also means that
        // the line end after an empty entry is not consumed here, and the caller's next pty_expect
        // reads past it.
        if (!pw.empty()) {
            /* the reader ends the prompt's line once it has read the
             * password; an echo of the typed bytes would come before it */
            EXPECT_TRUE(pty_expect(s, "\r\n"));
            EXPECT_FALSE(pty_echoed(s, from, pw)) << pty_transcript(s);
        }
    }
};

TEST_F(Collect, FirstRunWritesStoreValuesDefaultsAndPlaceholders)
{
    // The only setting in the store at the first run, so Preferred Server is the one row of the
    // form that shows a stored value instead of a placeholder or a default.
    storeSet("ktl.tarn.preferred-server", "storehost");
    // Fills one required row and leaves the others at the placeholder. The run thus fails on the
    // administrator's name, while the typed context stays in the file for the second run to show.
    scriptEditorCalls({editorSetsValues({{"WorkStation Context", "OU=typed.O=corp"}})});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    // the line with one blank follows the answer
    ASSERT_TRUE(pty_expect(s, "\r\n \r\n"));
    ASSERT_TRUE(pty_expect(s, "Error in parameter Admin Name and Context ..."));
    ASSERT_NO_FATAL_FAILURE(declineRetry());

    EXPECT_EQ(traceWith("editor "), std::vector<std::string>{"editor /etc/tarncfg.inp 0"});
    // This is the form as the editor received it, before its script changed anything; that is why
    // WorkStation Context is still expected to be the placeholder although the script fills it in.
    std::string file = editorSaw(1);
    EXPECT_NE(file.find("# TARNCFG: Install Parameters\n"), std::string::npos) << file;
    // The newline in front of a row pins it to the start of a line and the one behind it to the
    // end, so a value with extra text, or a commented row, does not match.
    const char *lines[] = {
        "\nAdmin Name and Context:**********\n",
        "\nTree Name:**********\n",
        "\nWorkStation Context:**********\n",
        "\nPartition Root:**********\n",
        "\nCreate Partition:NO\n",
        "\nOverWrite Flag:NO\n",
        "\nPreferred Server:storehost\n",
        "# Parameters Specific to pellam module\n",
    };
    for (const char *line : lines)
        EXPECT_NE(file.find(line), std::string::npos) << line << "\n" << file;
    // Only pellam was chosen with -m, so the form has no section for the other module.
    EXPECT_EQ(file.find("tarn module"), std::string::npos);
    // The mask 07777 includes the setuid, setgid and sticky bits, so the mode must be exactly 0600
    // and not merely have those permissions among others.
    EXPECT_EQ(fileMode(INP) & 07777, 0600u);

    // The second run shows the last file's values, even over the store's;
    // a value left at the placeholder shows the store's value again.
    std::string last = sandbox_readFile(INP);
    size_t at = last.find("\nPreferred Server:storehost\n");
    // Without this check a row that was not found would make replace throw instead of giving a
    // readable failure.
    ASSERT_NE(at, std::string::npos);
    // 28 is the length of the row with both newlines: 1 + 17 for "Preferred Server:" + 9 for
    // "storehost" + 1. The store still says storehost, so filehost in the next form can only come
    // from the file.
    last.replace(at, 28, "\nPreferred Server:filehost\n");
    ASSERT_TRUE(sandbox_writeFile(INP, last, 0600));
    // Partition Root was left at the placeholder in the first run, so this new store value is free
    // to appear in the second form.
    storeSet("ktl.pellam.base-name", "O=store");
    scriptEditorCalls({""});
    // The scripted editor starts numbering its calls again, so editorSaw(1) below is the form of
    // the second run and not that of the first.
    system("rm -f /root/edits");
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_NO_FATAL_FAILURE(declineRetry());
    file = editorSaw(1);
    EXPECT_NE(file.find("\nWorkStation Context:OU=typed.O=corp\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nPreferred Server:filehost\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nPartition Root:O=store\n"), std::string::npos) << file;
}

TEST_F(Collect, MissingValueRetryEditsTheSameFile)
{
    // The first edit fills only the administrator's name and appends a marker line; the second
    // fills the rest. Finding the marker in the second edit shows that the file was reopened as it
    // stood and not written afresh from the values, which would have lost it.
    scriptEditorCalls(
        {editorSetsValues({{"Admin Name and Context", ADMIN}}) + "echo '# mine' >>\"$1\"\n",
         editorSetsValues(pellamValues)});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_TRUE(pty_expect(s, "Error in parameter Tree Name ..."));
    ASSERT_TRUE(pty_expect(s, MISSING_RETRY));
    pty_type(s, "yes");
    typePassword(PW_PROMPT, "Secret-9pw");
    EXPECT_EQ(pty_wait(s), 0);

    EXPECT_EQ(editorCalls(), 2);
    // the second edit got the file as the first one left it
    EXPECT_NE(editorSaw(2).find("# mine\n"), std::string::npos);
    EXPECT_NE(editorSaw(2).find("\nAdmin Name and Context:CN=admin.O=corp\n"), std::string::npos);
    std::vector<std::string> ops = traceWith("pellam_sso_install");
    // The collection that lacked values must not have reached the operation, so the trace holds
    // the one call made after the second edit.
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_NE(ops[0].find("\"CN=admin.O=corp\" pw:"), std::string::npos) << ops[0];
    // The trace writes pw:NULL when no password was handed over, so its absence shows that the
    // typed one arrived.
    EXPECT_EQ(ops[0].find("pw:NULL"), std::string::npos) << ops[0];
    EXPECT_EQ(filesWith("Secret-9pw"), std::vector<std::string>{});
}

/* A retry answer is judged by its first character: only n or N is no. */
struct RetryAnswerCase {
    const char *answer;
    // How many times the editor is expected to run: 1 when the answer ends the tool, 2 when the
    // answer leads back into the file.
    int edits;
};

// "never" counts as no by its first letter, while an empty line and "maybe" both count as yes.
const RetryAnswerCase retryAnswerCases[] = {{"Nope", 1}, {"never", 1}, {"", 2}, {"maybe", 2}};

// The parameter is an index into the table, not the row itself. The same index picks the row in
// the test body and in the function that names the test.
class CollectRetryAnswer : public Collect, public testing::WithParamInterface<size_t>
{
};

TEST_P(CollectRetryAnswer, InvalidValue)
{
    const RetryAnswerCase &c = retryAnswerCases[GetParam()];
    SCOPED_TRACE(c.answer);
    Values bad = pellamValues;
    // The required values are all there, so the run can be turned down only because of this row.
    bad.push_back({"OverWrite Flag", "perhaps"});
    scriptEditorCalls({editorSetsValues(bad)});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_TRUE(pty_expect(s, "Error in parameter OverWrite Flag ..."));
    ASSERT_TRUE(pty_expect(s, "Retry? (y/n): "));
    pty_type(s, c.answer);
    // A yes reopens the same file, whose bad value brings the same question again. It has to be
    // answered with no, or the tool would wait for ever.
    if (c.edits == 2) {
        // the file still holds the bad value: asked again, then no
        ASSERT_TRUE(pty_expect(s, "Retry? (y/n): "));
        pty_type(s, "n");
    }
    EXPECT_EQ(pty_wait(s), 1);
    EXPECT_EQ(editorCalls(), c.edits);
    EXPECT_EQ(traceWith("pellam_sso_install").size(), 0u);
}

// Gives the same form of name as rowName: "Nope" becomes "0_Nope" and the empty answer "2_empty".
std::string retryAnswerName(const testing::TestParamInfo<size_t> &info)
{
    const char *answer = retryAnswerCases[info.param].answer;
    std::string name = std::to_string(info.param) + "_";
    for (const char *p = answer; *p; p++)
        name += isalnum((unsigned char)*p) ? *p : '_';
    return *answer ? name : name + "empty";
}

// The upper end of Range is not included, so the element count yields exactly the valid indexes,
// here 0 to 3. Rows added to the array are picked up without a change here.
INSTANTIATE_TEST_SUITE_P(Collect, CollectRetryAnswer,
                         testing::Range<size_t>(0, sizeof retryAnswerCases /
                                                       sizeof retryAnswerCases[0]),
                         retryAnswerName);

/* A parameter file named with -f: one row per file, each run in a fresh
 * host of its own. */
std::string fullPellamFile()
{
    std::string full;
    for (const auto &v : pellamValues)
        full += v.first + ":" + v.second + "\n";
    return full;
}

std::string pellamFileWithoutContext()
{
    std::string noContext = fullPellamFile();
    // The first place where the name occurs is the value of the first row, which becomes "Admin
    // Name and Context:admin". The search cannot miss, because the text was built from the same
    // constant.
    noContext.replace(noContext.find(ADMIN), strlen(ADMIN), "admin");
    return noContext;
}

// One run with a named file. The content and the checks are plain function pointers, so the
// lambdas in the table must not capture anything; a check receives the session as its argument
// instead.
struct NamedFileCase {
    const char *name;
    std::string (*content)(void);
    bool withK;        /* -k kpw on the command line */
    // A null also means that the test waits for no prompt, so a run that asks for a password
    // against expectation shows up through its status or its check.
    const char *typed; /* the password typed at the prompt, or null */
    int status;        /* the tool's exit status */
    // Called after the tool has ended, when the output and the trace are complete. That is what
    // makes checks for a text that must not appear meaningful.
    void (*check)(PtySession *s);
};

const NamedFileCase namedFileCases[] = {
    {"every value present and -k given: no question, no editor, success", fullPellamFile, true,
     nullptr, 0,
     [](PtySession *s) {
         EXPECT_EQ(pty_output(s).find("(y/n)"), std::string::npos) << pty_transcript(s);
         // The lower-case word occurs in both password prompts, so this one search rules out
         // either of them.
         EXPECT_EQ(pty_output(s).find("password"), std::string::npos) << pty_transcript(s);
         EXPECT_EQ(traceWith("editor").size(), 0u);
         EXPECT_EQ(traceWith("pellam_sso_install").size(), 1u);
     }},
    {"a required value missing: the message without a question, failure",
     [] { return "Admin Name and Context:" + std::string(ADMIN) + "\n"; }, true, nullptr, 1,
     [](PtySession *s) {
         // The two lines are matched as one text, which fixes their order and shows that nothing
         // comes between them.
         EXPECT_NE(
             pty_output(s).find("Error in parameter Tree Name ...\r\nRequired parameters missing"),
             std::string::npos)
             << pty_transcript(s);
         EXPECT_EQ(pty_output(s).find("Retry"), std::string::npos) << pty_transcript(s);
         EXPECT_EQ(traceWith("pellam_sso_install").size(), 0u);
     }},
    {"an invalid value: nothing more than the rule's message",
     [] { return fullPellamFile() + "Create Partition:sure\n"; }, true, nullptr, 1,
     [](PtySession *s) {
         EXPECT_NE(pty_output(s).find("Error in parameter Create Partition ..."),
                   std::string::npos);
         EXPECT_EQ(pty_output(s).find("Retry"), std::string::npos) << pty_transcript(s);
     }},
    {"an admin name without a context is refused without -k", pellamFileWithoutContext, false,
     nullptr, 1,
     [](PtySession *s) {
         EXPECT_NE(pty_output(s).find("You need to enter the name of the administrator.\r\n"
                                      "Required parameters missing"),
                   std::string::npos)
             << pty_transcript(s);
         EXPECT_EQ(pty_output(s).find("Retry"), std::string::npos);
         EXPECT_EQ(pty_output(s).find("Enter the password"), std::string::npos);
     }},
    {"an admin name without a context is taken with -k", pellamFileWithoutContext, true, nullptr, 0,
     [](PtySession *) { EXPECT_EQ(traceWith("pellam_sso_install").size(), 1u); }},
    /* a line longer than a read is taken in pieces: a value line that starts
     * right after 6143 characters of a comment counts */
    {"a value line after a comment longer than a read",
     [] {
         std::string full = fullPellamFile();
         // The "#" and 6142 letters make 6143 characters, which fill one read exactly, so "Tree
         // Name:" is the first thing in the next piece. There is no newline before it: taken as a
         // whole line, it would belong to the comment.
         std::string pieces = "#" + std::string(6142, 'c') + "Tree Name:PIECE_TREE\n";
         // The original Tree Name row is cut out and the long line put in its place. PIECE_TREE in
         // the trace can then come only from the text behind the comment, and no second row
         // competes with it.
         return full.substr(0, full.find("Tree Name:")) + pieces +
                full.substr(full.find("WorkStation"));
     },
     true, nullptr, 0,
     [](PtySession *) {
         std::vector<std::string> ops = traceWith("pellam_sso_install");
         ASSERT_EQ(ops.size(), 1u);
         EXPECT_NE(ops[0].find("\"PIECE_TREE\""), std::string::npos) << ops[0];
     }},
    {"without -k the password is asked on the terminal", fullPellamFile, false, "fpw", 0,
     [](PtySession *) { EXPECT_EQ(traceWith("editor").size(), 0u); }},
};

class CollectNamedFile : public Collect, public testing::WithParamInterface<size_t>
{
};

TEST_P(CollectNamedFile, Run)
{
    const NamedFileCase &c = namedFileCases[GetParam()];
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sandbox_writeFile("/root/params.inp", c.content()));
    std::vector<std::string> args = {"-install", "-m", "pellam", "-f", "/root/params.inp"};
    // With -k the password comes from the command line, so rows that use it can reach the
    // operation without a prompt.
    if (c.withK)
        args.insert(args.end(), {"-k", "kpw"});
    ASSERT_NE(start(args), nullptr);
    if (c.typed != nullptr)
        typePassword(PW_PROMPT, c.typed);
    EXPECT_EQ(pty_wait(s), c.status) << pty_transcript(s);
    c.check(s);
}

std::string namedFileCaseName(const testing::TestParamInfo<size_t> &info)
{
    std::string name;
    for (const char *p = namedFileCases[info.param].name; *p; p++)
        name += isalnum((unsigned char)*p) ? *p : '_';
    // The text is cut at 60 characters to keep the name short. Two cut texts could be equal, and
    // the index in front still keeps the test names unique.
    return std::to_string(info.param) + "_" + name.substr(0, 60);
}

INSTANTIATE_TEST_SUITE_P(Collect, CollectNamedFile,
                         testing::Range<size_t>(0,
                                                sizeof namedFileCases / sizeof namedFileCases[0]),
                         namedFileCaseName);

// A row lists store settings, the arguments, and what the form must and must not contain. Texts in
// present start with a newline to match the start of a row; texts in absent do not, so they fail
// wherever in the file they turn up.
struct RowsLeftOutOfTheFileCase {
    const char *name;
    std::vector<std::string> args;
    Values store;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// The table is built at the first call and lives until the program ends, so the references that
// tests take into it stay valid, and the count used for the instantiation belongs to the same
// rows.
const std::vector<RowsLeftOutOfTheFileCase> &rowsLeftOutOfTheFileCases()
{
    static const std::vector<RowsLeftOutOfTheFileCase> cases = {
        {"tree name in the store",
         {"-install", "-m", "tarn"},
         {{"ktl.base.tree-name", "EXISTING"}},
         {"\nServer Context:", "\nAdmin Name and Context:"},
         {"Tree Name:", "Create TARN Tree:"}},
        {"server and account installed together",
         {"-install", "-m", "tarn", "-m", "pellam"},
         {},
         {"\nTree Name:", "\nCreate TARN Tree:", "\nWorkStation Context:"},
         {"Preferred Server:"}},
        {"server removed while the account module stays",
         {"-uninstall", "-m", "tarn"},
         {{"ktl.tarn.server-context", "O=corp"}, {"ktl.pellam.base-name", "O=corp"}},
         {"\nPreferred Server:"},
         {"Tree Name:"}},
        {"server removed, account module not configured",
         {"-uninstall", "-m", "tarn"},
         {{"ktl.tarn.server-context", "O=corp"}},
         {"\nAdmin Name and Context:"},
         {"Preferred Server:"}},
        {"server and account removed together",
         {"-uninstall", "-m", "tarn", "-m", "pellam"},
         {{"ktl.tarn.server-context", "O=corp"}, {"ktl.pellam.base-name", "O=corp"}},
         {"\nAdmin Name and Context:"},
         {"Preferred Server:"}},
    };
    return cases;
}

class CollectRowsLeftOutOfTheFile : public Collect, public testing::WithParamInterface<size_t>
{
};

TEST_P(CollectRowsLeftOutOfTheFile, Row)
{
    const RowsLeftOutOfTheFileCase &c = rowsLeftOutOfTheFileCases()[GetParam()];
    SCOPED_TRACE(c.name);
    // The rows of the form depend on the store, so all settings have to be in place before the
    // tool starts.
    for (const auto &kv : c.store)
        storeSet(kv.first, kv.second);
    scriptEditorCalls({""});
    ASSERT_NE(start(c.args), nullptr);
    ASSERT_TRUE(goOn());
    // The empty script leaves the placeholders as they are, so each of these runs ends with
    // required values missing, whichever modules it names. No operation is carried out; only the
    // form is of interest.
    ASSERT_NO_FATAL_FAILURE(declineRetry());
    std::string file = editorSaw(1);
    for (const std::string &text : c.present)
        EXPECT_NE(file.find(text), std::string::npos) << text << "\n" << file;
    for (const std::string &text : c.absent)
        EXPECT_EQ(file.find(text), std::string::npos) << text << "\n" << file;
}

INSTANTIATE_TEST_SUITE_P(Collect, CollectRowsLeftOutOfTheFile,
                         testing::Range<size_t>(0, rowsLeftOutOfTheFileCases().size()),
                         [](const testing::TestParamInfo<size_t> &info) {
                             return rowName(rowsLeftOutOfTheFileCases()[info.param].name,
                                            info.param);
                         });

TEST_F(Collect, RetryAfterFailedOperation)
{
    // The first operation fails; the new collection shows the values of the
    // first attempt, without looking at the store again.
    ASSERT_TRUE(sandbox_writeFile(SIM_RESULTS_DIR "/pellam_sso_install", "1\n"));
    // The first edit also changes the store while the tool is running. If the second collection
    // read the store again, its form would show latehost; the placeholder expected below proves
    // that it did not.
    scriptEditorCalls({editorSetsValues(pellamValues) +
                           "/usr/sbin/tarnconf set ktl.tarn.preferred-server latehost\n",
                       editorSetsValues({{"WorkStation Context", "OU=second.O=corp"}})});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    typePassword(PW_PROMPT, "pw-one");
    ASSERT_TRUE(pty_expect(s, "Retry the operation with new inputs? (y/n):"))
        << sandbox_readFile(SANDBOX_TRACE);
    pty_type(s, "y");
    // The retry starts the whole collection again, including the first question and the password,
    // and not just the editor.
    ASSERT_TRUE(goOn());
    typePassword(PW_PROMPT, "pw-two");
    EXPECT_EQ(pty_wait(s), 0);

    std::string file = editorSaw(2);
    EXPECT_NE(file.find("\nAdmin Name and Context:CN=admin.O=corp\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nTree Name:CORP_TREE\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nWorkStation Context:OU=ws.O=corp\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nPreferred Server:**********\n"), std::string::npos) << file;
    std::vector<std::string> ops = traceWith("pellam_sso_install");
    ASSERT_EQ(ops.size(), 2u);
    // Only the context differs between the two edits, so this value in the second call shows that
    // the new input was used and not what was kept from the first attempt.
    EXPECT_NE(ops[1].find("\"OU=second.O=corp\""), std::string::npos) << ops[1];
    EXPECT_EQ(filesWith("pw-one"), std::vector<std::string>{});
    EXPECT_EQ(filesWith("pw-two"), std::vector<std::string>{});
}

/* The first question's answer: exit in any case ends the tool; near misses
 * go on to the editor. Each answer runs in a fresh host. */
const char *const exitAnswers[] = {"exit", "Exit", "EXIT"};
// Mixed case such as "eXit" is not accepted as exit, and a blank before or after the word is
// enough to make it an ordinary answer that opens the editor.
const char *const goOnAnswers[] = {"eXit", "exit ", " exit", ""};

class CollectExitAnswer : public Collect, public testing::WithParamInterface<size_t>
{
};

TEST_P(CollectExitAnswer, EndsAtFirstQuestion)
{
    const char *answer = exitAnswers[GetParam()];
    SCOPED_TRACE(answer);
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(pty_expect(s, FIRST_QUESTION_TAIL));
    pty_type(s, answer);
    EXPECT_EQ(pty_wait(s), 0);
    // The form is written only after the first question has been answered, so leaving there must
    // not create the file.
    EXPECT_FALSE(sandbox_exists(INP));
    EXPECT_EQ(traceWith("editor").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Collect, CollectExitAnswer,
                         testing::Range<size_t>(0, sizeof exitAnswers / sizeof exitAnswers[0]),
                         [](const testing::TestParamInfo<size_t> &info) {
                             return rowName(exitAnswers[info.param], info.param);
                         });

class CollectGoOnAnswer : public Collect, public testing::WithParamInterface<size_t>
{
};

TEST_P(CollectGoOnAnswer, GoesOnToTheEditor)
{
    const char *answer = goOnAnswers[GetParam()];
    // The quotes make leading and trailing blanks and the empty answer visible in a failure
    // message.
    SCOPED_TRACE(std::string("'") + answer + "'");
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(pty_expect(s, FIRST_QUESTION_TAIL));
    pty_type(s, answer);
    ASSERT_NO_FATAL_FAILURE(declineRetry());
    EXPECT_EQ(traceWith("editor ").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Collect, CollectGoOnAnswer,
                         testing::Range<size_t>(0, sizeof goOnAnswers / sizeof goOnAnswers[0]),
                         [](const testing::TestParamInfo<size_t> &info) {
                             return rowName(goOnAnswers[info.param], info.param);
                         });

TEST_F(Collect, QuestionStreams)
{
    // The first question and the blank line on stdout, the dialogue and the
    // retry question on stderr.
    scriptEditorCalls({"exit 1"});
    // The last argument captures stderr apart from the terminal. Without it both streams would
    // arrive mixed, and the test could not tell which one carries the dialogue.
    ASSERT_NE(start({"-install", "-m", "pellam"}, {{"EDITOR", SIM_EDITOR}}, {}, true), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_TRUE(pty_expect(s, "\r\n \r\n"));
    ASSERT_TRUE(pty_expect_stderr(s, "'exit'. "));
    pty_type(s, "exit");
    EXPECT_EQ(pty_wait(s), 0);
    std::string dialogue = DIALOGUE;
    // Turns the terminal's line ends into plain newlines, since the separately captured stderr has
    // passed through no terminal. Each round removes one carriage return, so the loop ends.
    for (size_t at; (at = dialogue.find("\r\n")) != std::string::npos;)
        dialogue.replace(at, 2, "\n");
    const std::string &err = pty_stderr(s);
    // Keeps the subtraction in the next check from wrapping round when stderr is shorter than the
    // dialogue.
    ASSERT_GE(err.size(), dialogue.size());
    // Only the end is compared, so other text on stderr before the dialogue is allowed.
    EXPECT_EQ(err.substr(err.size() - dialogue.size()), dialogue);
    EXPECT_EQ(pty_output(s).find("Unable to open"), std::string::npos);
}

TEST_F(Collect, EditorThatDoesNotOpen)
{
    // /bin/vi has to fail with status 1 as well, for the dialogue to come up a second time.
    recorderVi(1);
    // Call 1 fails; Enter picks /bin/vi, which fails too; then the
    // scripted editor by name, which edits.
    scriptEditorCalls({"exit 1", editorSetsValues(pellamValues)});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_TRUE(pty_expect(s, DIALOGUE));
    pty_type(s, "");
    ASSERT_TRUE(pty_expect(s, DIALOGUE));
    pty_type(s, SIM_EDITOR);
    typePassword(PW_PROMPT, "pw");
    EXPECT_EQ(pty_wait(s), 0);
    // vi was run through the dialogue's default and was given the same file as the scripted
    // editor.
    EXPECT_EQ(sandbox_readFile("/root/vi.log"), "vi /etc/tarncfg.inp\n");
    // The run of vi is not in this trace, so the scripted editor's second call uses the second
    // script even though it is the third editor started.
    EXPECT_EQ(traceWith("editor "),
              (std::vector<std::string>{"editor /etc/tarncfg.inp 1", "editor /etc/tarncfg.inp 0"}));
}

TEST_F(Collect, ExitInTheEditorDialogueEndsWithStatusZero)
{
    // exit in the dialogue ends the tool with status 0.
    scriptEditorCalls({"exit 1"});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_TRUE(pty_expect(s, DIALOGUE));
    // The status is 0 here because the user chose to leave; the end of input at the same dialogue
    // gives 1.
    pty_type(s, "EXIT");
    EXPECT_EQ(pty_wait(s), 0);
}

TEST_F(Collect, EditorNotFoundIsAFinishedEdit)
{
    // Any other status, also a command that is not found, is a finished
    // edit: the placeholders leave the values missing.
    ASSERT_NE(start({"-install", "-m", "pellam"}, {{"EDITOR", "/no/such/editor"}}), nullptr);
    ASSERT_TRUE(goOn("/no/such/editor"));
    ASSERT_TRUE(pty_expect(s, "Error in parameter Admin Name and Context ..."));
    ASSERT_NO_FATAL_FAILURE(declineRetry());
    // A shell reports a command it cannot find with status 127. Only status 1 leads to the
    // dialogue, so it must not appear here.
    EXPECT_EQ(pty_output(s).find("Unable to open the editor"), std::string::npos);
}

TEST_F(Collect, EditorWithAnotherStatusIsAFinishedEdit)
{
    scriptEditorCalls({"exit 2"});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_NO_FATAL_FAILURE(declineRetry());
    EXPECT_EQ(pty_output(s).find("Unable to open the editor"), std::string::npos);
}

TEST_F(Collect, EditorCommandAsGiven)
{
    // An EDITOR with arguments and quotes is the user's own command line.
    std::string editor = std::string(SIM_EDITOR) + " 'two words'";
    ASSERT_NE(start({"-install", "-m", "pellam"}, {{"EDITOR", editor}}), nullptr);
    ASSERT_TRUE(goOn(editor));
    ASSERT_NO_FATAL_FAILURE(declineRetry());
    // The quotes are gone from the traced arguments, so the command was parsed as a shell would do
    // it, and the file's path was added as the last argument.
    EXPECT_EQ(traceWith("editor "),
              std::vector<std::string>{"editor two words /etc/tarncfg.inp 0"});
}

struct DefaultEditorAndTermCase {
    const char *name;
    Values env;
    std::vector<std::string> unset;
    const char *editorShown;
    // A null marks the rows in which /bin/vi runs instead of the scripted editor. They are checked
    // through vi.log, since no editor-env line is written.
    const char *termSeen; // editor-env line of the scripted editor
};

// An empty variable and an unset one are separate rows because the tool can tell them apart, yet
// both must lead to the same default: /bin/vi for EDITOR and ansi for TERM.
const std::vector<DefaultEditorAndTermCase> &defaultEditorAndTermCases()
{
    static const std::vector<DefaultEditorAndTermCase> cases = {
        {"EDITOR empty", {{"EDITOR", ""}, {"TERM", "vt100"}}, {}, "/bin/vi", nullptr},
        {"EDITOR unset", {{"TERM", "vt100"}}, {"EDITOR"}, "/bin/vi", nullptr},
        {"TERM unset", {{"EDITOR", SIM_EDITOR}}, {"TERM"}, SIM_EDITOR, "editor-env TERM=ansi"},
        {"TERM empty",
         {{"EDITOR", SIM_EDITOR}, {"TERM", ""}},
         {},
         SIM_EDITOR,
         "editor-env TERM=ansi"},
        {"TERM set",
         {{"EDITOR", SIM_EDITOR}, {"TERM", "xterm-256color"}},
         {},
         SIM_EDITOR,
         "editor-env TERM=xterm-256color"},
    };
    return cases;
}

class CollectDefaultEditorAndTerm : public Collect, public testing::WithParamInterface<size_t>
{
};

TEST_P(CollectDefaultEditorAndTerm, Row)
{
    const DefaultEditorAndTermCase &c = defaultEditorAndTermCases()[GetParam()];
    SCOPED_TRACE(c.name);
    // Installed for every row, so a row that should run the scripted editor but fell back to vi
    // would do no harm and would fail on the trace.
    recorderVi(0);
    ASSERT_NE(start({"-install", "-m", "pellam"}, c.env, c.unset), nullptr);
    ASSERT_TRUE(goOn(c.editorShown));
    ASSERT_NO_FATAL_FAILURE(declineRetry());
    if (c.termSeen == nullptr) {
        EXPECT_EQ(sandbox_readFile("/root/vi.log"), "vi /etc/tarncfg.inp\n");
        EXPECT_EQ(traceWith("editor").size(), 0u);
    } else {
        EXPECT_EQ(traceWith("editor-env"), std::vector<std::string>{c.termSeen});
    }
}

INSTANTIATE_TEST_SUITE_P(Collect, CollectDefaultEditorAndTerm,
                         testing::Range<size_t>(0, defaultEditorAndTermCases().size()),
                         [](const testing::TestParamInfo<size_t> &info) {
                             return rowName(defaultEditorAndTermCases()[info.param].name,
                                            info.param);
                         });

TEST_F(Collect, FallbackWhenTheFileCannotBeWritten)
{
    // /etc/tarncfg.inp is a folder: the fallback is written and edited.
    ASSERT_EQ(mkdir(INP, 0755), 0);
    scriptEditorCalls({""});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_NO_FATAL_FAILURE(declineRetry());
    EXPECT_EQ(traceWith("editor "), std::vector<std::string>{"editor /tmp/tarncfg.inp 0"});
    // fileMode does not follow links, so this also rules out that the fallback is a link to a
    // regular file.
    EXPECT_TRUE(S_ISREG(fileMode(INP_TMP)));
    EXPECT_EQ(fileMode(INP_TMP) & 07777, 0600u);
    EXPECT_NE(editorSaw(1).find("\nTree Name:**********\n"), std::string::npos);
}

TEST_F(Collect, FallbackWhenTheFileIsReadOnly)
{
    // A read-only /etc/tarncfg.inp: its old values are not read back.
    ASSERT_TRUE(sandbox_writeFile(INP, "Tree Name:OLD_TREE\n", 0600));
    // The bind mount makes this one file read-only even for root, which permission bits alone
    // would not do. It needs two steps: the file is mounted on itself first, then that mount is
    // made read-only.
    ASSERT_EQ(system("mount --bind /etc/tarncfg.inp /etc/tarncfg.inp && "
                     "mount -o remount,bind,ro /etc/tarncfg.inp"),
              0);
    scriptEditorCalls({""});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_NO_FATAL_FAILURE(declineRetry());
    EXPECT_EQ(traceWith("editor "), std::vector<std::string>{"editor /tmp/tarncfg.inp 0"});
    EXPECT_NE(editorSaw(1).find("\nTree Name:**********\n"), std::string::npos) << editorSaw(1);
    // Unmounted before the last check so that a mount does not outlive the test; the content read
    // afterwards is that of the file itself.
    system("umount /etc/tarncfg.inp");
    EXPECT_EQ(sandbox_readFile(INP), "Tree Name:OLD_TREE\n");
}

TEST_F(Collect, NeitherFileCanBeOpened)
{
    // Neither file can be opened.
    ASSERT_EQ(mkdir(INP, 0755), 0);
    ASSERT_EQ(mkdir(INP_TMP, 0755), 0);
    // The file inside makes the folder non-empty, so a plain rmdir cannot clear it away to make
    // room for the fallback.
    ASSERT_TRUE(sandbox_writeFile("/tmp/tarncfg.inp/keep", "x"));
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    EXPECT_EQ(pty_wait(s), 1);
    EXPECT_NE(pty_output(s).find("Unable to open tarncfg.inp file to enter parameters."),
              std::string::npos)
        << pty_transcript(s);
    EXPECT_EQ(traceWith("editor").size(), 0u);
}

struct FallbackNeverFollowsALinkCase {
    const char *name;
    // Run with system() after the folder is in place at INP, so it decides what the tool finds at
    // the fallback's path.
    const char *place; // shell line that places the entry
    const char *victim;
    const char *victimAfter; // null: must not exist afterwards
};

const std::vector<FallbackNeverFollowsALinkCase> &fallbackNeverFollowsALinkCases()
{
    static const std::vector<FallbackNeverFollowsALinkCase> cases = {
        {"symbolic link to a file",
         "echo precious >/root/victim; ln -s /root/victim /tmp/tarncfg.inp", "/root/victim",
         "precious\n"},
        {"dangling symbolic link", "ln -s /etc/created-by-link /tmp/tarncfg.inp",
         "/etc/created-by-link", nullptr},
        {"hard link", "echo precious >/tmp/victim; ln /tmp/victim /tmp/tarncfg.inp", "/tmp/victim",
         "precious\n"},
    };
    return cases;
}

class CollectFallbackNeverFollowsALink : public Collect, public testing::WithParamInterface<size_t>
{
};

TEST_P(CollectFallbackNeverFollowsALink, Row)
{
    const FallbackNeverFollowsALinkCase &c = fallbackNeverFollowsALinkCases()[GetParam()];
    SCOPED_TRACE(c.name);
    // A folder in the first file's place sends each row to the fallback, which is the path under
    // test.
    ASSERT_EQ(mkdir(INP, 0755), 0);
    ASSERT_EQ(system(c.place), 0);
    scriptEditorCalls({""});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_NO_FATAL_FAILURE(declineRetry());
    if (c.victimAfter != nullptr)
        EXPECT_EQ(sandbox_readFile(c.victim), c.victimAfter);
    else
        EXPECT_FALSE(sandbox_exists(c.victim));
    EXPECT_TRUE(S_ISREG(fileMode(INP_TMP)));
    EXPECT_EQ(fileMode(INP_TMP) & 07777, 0600u);
    // The form is in the entry itself. Together with the unchanged victim this shows that a new
    // file took the place of the link, and not that the write was merely skipped.
    EXPECT_NE(sandbox_readFile(INP_TMP).find("# TARNCFG: Install Parameters"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Collect, CollectFallbackNeverFollowsALink,
                         testing::Range<size_t>(0, fallbackNeverFollowsALinkCases().size()),
                         [](const testing::TestParamInfo<size_t> &info) {
                             return rowName(fallbackNeverFollowsALinkCases()[info.param].name,
                                            info.param);
                         });

TEST_F(Collect, PasswordRules)
{
    scriptEditorCalls({editorSetsValues(pellamValues)});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    // A blank anywhere is refused.
    typePassword(PW_PROMPT, "has blank");
    ASSERT_TRUE(pty_expect(s, "Password contains space character(s). Try again....\r\n"));
    // An empty one refused at entry asks again.
    typePassword(PW_PROMPT, "");
    ASSERT_TRUE(pty_expect(s, NULL_CONFIRM));
    // The confirmation is an ordinary visible question, so echo must be on again by the time it is
    // asked.
    EXPECT_TRUE(pty_echo_on(s)) << "echo still off after the password";
    pty_type(s, "n");
    // Confirmed at entry, refused at the end: back to the first prompt.
    typePassword(PW_PROMPT, "");
    ASSERT_TRUE(pty_expect(s, NULL_CONFIRM));
    pty_type(s, "y");
    // The second confirmation comes at the end of the entry. Its no goes back to the first prompt
    // and not just to this question, so the next step waits for PW_PROMPT again.
    ASSERT_TRUE(pty_expect(s, NULL_CONFIRM));
    pty_type(s, "no");
    // Confirmed twice: taken.
    typePassword(PW_PROMPT, "");
    ASSERT_TRUE(pty_expect(s, NULL_CONFIRM));
    pty_type(s, "y");
    ASSERT_TRUE(pty_expect(s, NULL_CONFIRM));
    pty_type(s, "Y");
    EXPECT_EQ(pty_wait(s), 0);
    // One prompt for each attempt: the one with a blank, the empty one refused at once, the empty
    // one refused at the end, and the empty one confirmed twice.
    EXPECT_EQ(countOf(pty_output(s), PW_PROMPT), 4);
    EXPECT_EQ(countOf(pty_output(s), REPW_PROMPT), 0);
    std::vector<std::string> ops = traceWith("pellam_sso_install");
    ASSERT_EQ(ops.size(), 1u);
    // the hash of the empty text, not a null password
    EXPECT_NE(ops[0].find("pw:e3b0c44298fc"), std::string::npos) << ops[0];
    EXPECT_EQ(filesWith("has blank"), std::vector<std::string>{});
}

TEST_F(Collect, PasswordReentryForANewTree)
{
    scriptEditorCalls({editorSetsValues(tarnValues)});
    ASSERT_NE(start({"-install", "-m", "tarn"}), nullptr);
    ASSERT_TRUE(goOn());
    typePassword(PW_PROMPT, "First-pw1");
    typePassword(REPW_PROMPT, "Other-pw2");
    ASSERT_TRUE(pty_expect(s, "Passwords don't match. Try again...\r\n"));
    // After a mismatch both entries are asked again, so the first prompt returns and not the
    // re-entry prompt.
    typePassword(PW_PROMPT, "First-pw1");
    // an empty re-entry is confirmed; a no repeats the re-entry
    typePassword(REPW_PROMPT, "");
    ASSERT_TRUE(pty_expect(s, NULL_CONFIRM));
    pty_type(s, "n");
    // Only the re-entry is repeated after the no. The first password was kept, so typing it once
    // more is enough to match.
    typePassword(REPW_PROMPT, "First-pw1");
    EXPECT_EQ(pty_wait(s), 0) << pty_transcript(s);
    std::vector<std::string> ops = traceWith("tarn_install");
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].find("pw:NULL"), std::string::npos) << ops[0];
    EXPECT_EQ(filesWith("First-pw1"), std::vector<std::string>{});
    EXPECT_EQ(filesWith("Other-pw2"), std::vector<std::string>{});
    EXPECT_NE(ops[0].find("\"CORP_TREE\""), std::string::npos) << ops[0];
}

TEST_F(Collect, NoPasswordReentryWithoutANewTree)
{
    // Without a new tree there is no re-entry (a named file, so that a
    // failed operation asks nothing more).
    std::string file;
    for (const auto &v : tarnValues)
        file += v.first + ":" + (v.first == "Create TARN Tree" ? "No" : v.second) + "\n";
    ASSERT_TRUE(sandbox_writeFile("/root/params.inp", file));
    ASSERT_NE(start({"-install", "-m", "tarn", "-f", "/root/params.inp"}), nullptr);
    typePassword(PW_PROMPT, "Only-once");
    // The status is left unchecked on purpose of the test's question: only the number of re-entry
    // prompts matters, whatever the operation returns.
    pty_wait(s);
    EXPECT_EQ(countOf(pty_output(s), REPW_PROMPT), 0) << pty_transcript(s);
}

TEST_F(Collect, NoPasswordReentryInAnUpgrade)
{
    // A new tree asks for the re-entry only in an install that collects for
    // the server: not in an upgrade, and not in the retry of the account
    // module after the server made the tree.
    storeSet("ktl.tarn.server-context", "O=corp");
    // The file asks for a new tree, the value that leads to a re-entry in an install. The absence
    // of the prompt is therefore due to the upgrade and not to the value.
    ASSERT_TRUE(
        sandbox_writeFile("/root/params.inp", "Admin Name and Context:" + std::string(ADMIN) +
                                                  "\nCreate TARN Tree:yes\n"));
    ASSERT_NE(start({"-upgrade", "-m", "tarn", "-f", "/root/params.inp"}), nullptr);
    typePassword(PW_PROMPT, "Upgrade-pw");
    EXPECT_EQ(pty_wait(s), 0) << pty_transcript(s);
    EXPECT_EQ(countOf(pty_output(s), REPW_PROMPT), 0) << pty_transcript(s);
}

TEST_F(Collect, NoPasswordReentryInTheAccountRetryAfterTheServer)
{
    ASSERT_TRUE(sandbox_writeFile(SIM_RESULTS_DIR "/pellam_sso_install", "1\n"));
    Values both = tarnValues;
    // Skips the first two entries of pellamValues, the administrator and the tree, which
    // tarnValues already holds. The result has six rows without duplicates, and it relies on the
    // order of both lists.
    both.insert(both.end(), pellamValues.begin() + 2, pellamValues.end());
    scriptEditorCalls({editorSetsValues(both)});
    ASSERT_NE(start({"-install", "-m", "tarn", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    typePassword(PW_PROMPT, "Tree-pw");
    typePassword(REPW_PROMPT, "Tree-pw");
    ASSERT_TRUE(pty_expect(s, "Retry the operation with new inputs? (y/n):")) << pty_transcript(s);
    pty_type(s, "y");
    ASSERT_TRUE(goOn());
    typePassword(PW_PROMPT, "Account-pw");
    EXPECT_EQ(pty_wait(s), 0) << pty_transcript(s);
    // The account retry asks for the password again but not for its re-entry, although the form
    // still says that a tree is to be created: two prompts in all, one re-entry.
    EXPECT_EQ(countOf(pty_output(s), PW_PROMPT), 2) << pty_transcript(s);
    EXPECT_EQ(countOf(pty_output(s), REPW_PROMPT), 1) << pty_transcript(s);
}

/* ^D at the start of a line ends the input on the terminal: at each
 * question in turn, each in a fresh host. */
struct EndOfInputCase {
    const char *name;
    // The shell text for the scripted editor's calls. Two editorSetsValues texts joined with + run
    // in one call, so the second puts its value into a form that the first has already completed.
    std::vector<std::string> script;
    std::vector<std::pair<std::string, std::string>> steps; // expect, then send
    // Whether the output must contain NO_ANSWER; false means that it must not.
    bool noAnswerLine;
};

const std::vector<EndOfInputCase> &endOfInputCases()
{
    static const std::vector<EndOfInputCase> cases = {
        {"first question", {""}, {{FIRST_QUESTION_TAIL, "\x04"}}, true},
        {"editor dialogue", {"exit 1"}, {{FIRST_QUESTION_TAIL, "\n"}, {DIALOGUE, "\x04"}}, true},
        {"missing values", {""}, {{FIRST_QUESTION_TAIL, "\n"}, {MISSING_RETRY, "\x04"}}, false},
        {"invalid value",
         {editorSetsValues(pellamValues) + editorSetsValues({{"OverWrite Flag", "x"}})},
         {{FIRST_QUESTION_TAIL, "\n"}, {"Retry? (y/n): ", "\x04"}},
         false},
        {"admin name",
         {editorSetsValues(pellamValues) + editorSetsValues({{"Admin Name and Context", "admin"}})},
         {{FIRST_QUESTION_TAIL, "\n"},
          {"You need to enter the name of the administrator.\r\n"
           "Required parameters missing, Retry? (y/n): ",
           "\x04"}},
         false},
        {"password",
         {editorSetsValues(pellamValues)},
         {{FIRST_QUESTION_TAIL, "\n"}, {PW_PROMPT, "\x04"}},
         false},
        {"NULL confirmation counts as no",
         {editorSetsValues(pellamValues)},
         {{FIRST_QUESTION_TAIL, "\n"},
          {PW_PROMPT, "\n"},
          {NULL_CONFIRM, "\x04"},
          {PW_PROMPT, "\x04"}},
         false},
    };
    return cases;
}

class CollectEndOfInput : public Collect, public testing::WithParamInterface<size_t>
{
};

TEST_P(CollectEndOfInput, AtQuestion)
{
    const EndOfInputCase &c = endOfInputCases()[GetParam()];
    SCOPED_TRACE(c.name);
    scriptEditorCalls(c.script);
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    for (const auto &step : c.steps) {
        ASSERT_TRUE(pty_expect(s, step.first));
        // The text is sent as it stands in the table. A lone ^D has no line end after it: on an
        // empty line it makes the tool's read return nothing, which is the end of input.
        pty_send(s, step.second);
    }
    EXPECT_EQ(pty_wait(s), 1);
    EXPECT_EQ(pty_output(s).find(NO_ANSWER) != std::string::npos, c.noAnswerLine)
        << pty_transcript(s);
    // The first question ends before any editor runs and the other rows run it once. A second call
    // would mean that the end of input had been taken for a yes.
    EXPECT_LE(editorCalls(), 1);
    EXPECT_EQ(traceWith("pellam_sso_install").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Collect, CollectEndOfInput,
                         testing::Range<size_t>(0, endOfInputCases().size()),
                         [](const testing::TestParamInfo<size_t> &info) {
                             return rowName(endOfInputCases()[info.param].name, info.param);
                         });

TEST_F(Collect, TooLongForTheBuffers)
{
    // An editor name that does not fit is refused, never cut and run.
    std::string longEditor = SIM_EDITOR + std::string(7000, 'x');
    ASSERT_NE(start({"-install", "-m", "pellam"}, {{"EDITOR", longEditor}}), nullptr);
    // There is no goOn before this: the tool ends without asking its first question.
    EXPECT_EQ(pty_wait(s), 1);
    EXPECT_NE(pty_output(s).find("The editor name is too long."), std::string::npos);
    EXPECT_EQ(traceWith("editor").size(), 0u);
}

TEST_F(Collect, EditorCommandLineTooLongForThePath)
{
    // It fits, but not with the file's path after it.
    std::string nearly =
        std::string(SIM_EDITOR) + " " + std::string(6143 - strlen(SIM_EDITOR) - 2, 'x');
    // The value is 6142 characters long whatever the length of SIM_EDITOR: the name, one blank,
    // and 6143 minus the name minus 2. The blank and the 16 characters of /etc/tarncfg.inp bring
    // the command to 6159.
    ASSERT_NE(start({"-install", "-m", "pellam"}, {{"EDITOR", nearly}}), nullptr);
    ASSERT_TRUE(goOn(nearly));
    EXPECT_EQ(pty_wait(s), 1);
    EXPECT_NE(pty_output(s).find("The editor command line is too long."), std::string::npos);
    EXPECT_EQ(traceWith("editor").size(), 0u);
}

TEST_F(Collect, AdminNameTooLongForThePasswordPrompt)
{
    // A password prompt that does not fit.
    std::string admin = "CN=" + std::string(1100, 'a') + ".O=corp";
    std::string file;
    for (const auto &v : pellamValues)
        file += v.first + ":" + (v.first == "Admin Name and Context" ? admin : v.second) + "\n";
    ASSERT_TRUE(sandbox_writeFile("/root/params.inp", file));
    // No -k is given, so the tool has to build a prompt from the administrator's name, which is 3
    // + 1100 + 7 = 1110 characters long. It must stop there and not show a shortened name.
    ASSERT_NE(start({"-install", "-m", "pellam", "-f", "/root/params.inp"}), nullptr);
    EXPECT_EQ(pty_wait(s), 1);
    EXPECT_NE(pty_output(s).find("The administrator name is too long for the password prompt."),
              std::string::npos)
        << pty_transcript(s);
    EXPECT_EQ(traceWith("pellam_sso_install").size(), 0u);
}

TEST_F(Collect, StoreThatCannotBeRead)
{
    // A folder in the place of the store's file makes reading it fail even for root.
    ASSERT_EQ(system("mkdir -p /etc/opt/tarn/tarn.conf"), 0);
    scriptEditorCalls({""});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    EXPECT_EQ(pty_wait(s), 1);
    EXPECT_NE(pty_output(s).find("Unable to read from TARN configuration file:  .\r\n"),
              std::string::npos)
        << pty_transcript(s);
    EXPECT_EQ(traceWith("editor").size(), 0u);
    system("rmdir /etc/opt/tarn/tarn.conf");
}

// Standard streams the caller closed: the tool opens them on /dev/null, so a
// closed input reads as its end at the first question or the password, and
// nothing the tool writes or reads lands in a descriptor of its own.
struct ClosedStandardStreamsCase {
    const char *name;
    std::vector<std::string> argv;
    bool noAnswerLine;
    bool named; // the named file is kept as the parameter file
};

// The redirections such as 0<&- are done by the shell, which then replaces itself with the tool.
// In the last row setsid also takes away the controlling terminal, and -w makes it wait and pass
// on the tool's exit status.
const std::vector<ClosedStandardStreamsCase> &closedStandardStreamsCases()
{
    static const std::vector<ClosedStandardStreamsCase> cases = {
        {"input closed",
         {"sh", "-c", "exec /usr/sbin/tarncfg -install -m pellam 0<&-"},
         true,
         false},
        {"all three closed",
         {"sh", "-c", "exec /usr/sbin/tarncfg -install -m pellam 0<&- 1>&- 2>&-"},
         false,
         false},
        {"password without a terminal",
         {"setsid", "-w", "sh", "-c",
          "exec /usr/sbin/tarncfg -install -m pellam -f /root/params.inp 0<&-"},
         false,
         true},
    };
    return cases;
}

class CollectClosedStandardStreams : public Collect, public testing::WithParamInterface<size_t>
{
};

TEST_P(CollectClosedStandardStreams, Row)
{
    const ClosedStandardStreamsCase &c = closedStandardStreamsCases()[GetParam()];
    SCOPED_TRACE(c.name);
    std::string full;
    for (const auto &v : pellamValues)
        full += v.first + ":" + v.second + "\n";
    scriptEditorCalls({editorSetsValues(pellamValues)});
    ASSERT_TRUE(sandbox_writeFile("/root/params.inp", full));
    // The options are filled in by hand because start would put the tool first in argv, and here a
    // shell or setsid has to come first.
    PtyOptions opt;
    opt.argv = c.argv;
    opt.env = {{"EDITOR", SIM_EDITOR}};
    if (s != nullptr)
        pty_close(s);
    ASSERT_NE(s = pty_start(opt), nullptr);
    // a terminal that nobody holds open would hang up
    int held = open(ptsname(s->master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(held, 0);
    EXPECT_EQ(pty_wait(s), 1);
    close(held);
    EXPECT_EQ(pty_output(s).find(NO_ANSWER) != std::string::npos, c.noAnswerLine)
        << pty_transcript(s);
    EXPECT_EQ(traceWith("editor").size(), 0u);
    EXPECT_EQ(traceWith("pellam_sso_install").size(), 0u);
    // A row that ends at the first question has written no form. The row with a named file gets as
    // far as the password, and by then the file has been kept as the parameter file.
    EXPECT_EQ(sandbox_exists(INP), c.named) << sandbox_readFile(INP);
}

INSTANTIATE_TEST_SUITE_P(Collect, CollectClosedStandardStreams,
                         testing::Range<size_t>(0, closedStandardStreamsCases().size()),
                         [](const testing::TestParamInfo<size_t> &info) {
                             return rowName(closedStandardStreamsCases()[info.param].name,
                                            info.param);
                         });

// With only stderr closed, descriptor 2 of the waiting tool is /dev/null,
// not a pipe or file of its own that the commands it runs would inherit.
TEST_F(Collect, StderrAloneClosedIsOpenedOnDevNull)
{
    PtyOptions opt;
    opt.argv = {"sh", "-c", "exec /usr/sbin/tarncfg -install -m pellam 2>&-"};
    opt.env = {{"EDITOR", SIM_EDITOR}};
    ASSERT_NE(s = pty_start(opt), nullptr);
    // Waiting for the question makes sure that the tool has finished opening its streams and is
    // still alive when /proc is read.
    ASSERT_TRUE(pty_expect(s, FIRST_QUESTION_TAIL));
    char target[256];
    // The shell replaced itself with the tool through exec, so the process id of the session is
    // that of the tool.
    std::string link = "/proc/" + std::to_string(s->pid) + "/fd/2";
    // readlink adds no terminating zero, so the text is built below from the returned length.
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    ASSERT_GT(n, 0) << link << ": " << strerror(errno);
    EXPECT_EQ(std::string(target, (size_t)n), "/dev/null");
    pty_type(s, "exit");
    EXPECT_EQ(pty_wait(s), 0);
}

// Temporary files that a replacement of /etc/tarncfg.inp left in /etc.
int leftoverTemps()
{
    // Returns 1 if at least one such file is there and 0 if not; it is not a count. The names
    // start with a dot, which is why ls needs -a, and the dot after inp keeps the parameter file
    // itself from matching.
    return system("ls -a /etc | grep -q '^\\.tarncfg\\.inp\\.'") == 0 ? 1 : 0;
}

// A form that cannot be written whole (here: past the file-size limit, with
// SIGXFSZ ignored, as on a full disk) counts as a file that did not open:
// the matching message, no editor, and the old file as it was.
struct FormThatCannotBeWrittenWholeCase {
    const char *name;
    const char *oldFile; // null: none
    const char *message;
};

const std::vector<FormThatCannotBeWrittenWholeCase> &formThatCannotBeWrittenWholeCases()
{
    static const std::vector<FormThatCannotBeWrittenWholeCase> cases = {
        {"no old file, the fallback fails too", nullptr,
         "Unable to open tarncfg.inp file to enter parameters.\r\n"},
        {"old file read and rewritten", "Tree Name:OLD_TREE\n", "Error opening input file.\r\n"},
    };
    return cases;
}

class CollectFormThatCannotBeWrittenWhole : public Collect,
                                            public testing::WithParamInterface<size_t>
{
};

TEST_P(CollectFormThatCannotBeWrittenWhole, Row)
{
    const FormThatCannotBeWrittenWholeCase &c = formThatCannotBeWrittenWholeCases()[GetParam()];
    SCOPED_TRACE(c.name);
    if (c.oldFile != nullptr) {
        ASSERT_TRUE(sandbox_writeFile(INP, c.oldFile, 0600));
    }
    scriptEditorCalls({""});
    PtyOptions opt;
    // An ignored signal stays ignored across exec, so a write past 1024 bytes returns an error to
    // the tool instead of killing it. The limit holds for every file the tool writes, so the
    // fallback meets it as well.
    opt.argv = {"sh", "-c",
                "trap '' XFSZ; exec prlimit --fsize=1024 /usr/sbin/tarncfg -install -m pellam"};
    opt.env = {{"EDITOR", SIM_EDITOR}};
    if (s != nullptr)
        pty_close(s);
    ASSERT_NE(s = pty_start(opt), nullptr);
    ASSERT_TRUE(goOn());
    EXPECT_EQ(pty_wait(s), 1);
    EXPECT_NE(pty_output(s).find(c.message), std::string::npos) << pty_transcript(s);
    EXPECT_EQ(traceWith("editor").size(), 0u);
    // The old file must be intact byte for byte, which shows that the new form was not written
    // over it in place.
    if (c.oldFile != nullptr) {
        EXPECT_EQ(sandbox_readFile(INP), c.oldFile);
    } else {
        EXPECT_FALSE(sandbox_exists(INP));
    }
    EXPECT_FALSE(sandbox_exists(INP_TMP));
    // The partly written file must have been removed too, not only kept away from the final name.
    EXPECT_EQ(leftoverTemps(), 0);
}

INSTANTIATE_TEST_SUITE_P(Collect, CollectFormThatCannotBeWrittenWhole,
                         testing::Range<size_t>(0, formThatCannotBeWrittenWholeCases().size()),
                         [](const testing::TestParamInfo<size_t> &info) {
                             return rowName(formThatCannotBeWrittenWholeCases()[info.param].name,
                                            info.param);
                         });

// A named file that is not a regular file is refused at once with the read
// error, and nothing is kept as the parameter file.
/* A named file that is not a regular file is refused as one that cannot be
 * opened, each kind in a fresh host. */
const char *const notRegularNames[] = {"/root/not-regular/fifo", "/dev/zero",
                                       "/root/not-regular/dir", "/root/not-regular/sock"};

class CollectNamedFileThatIsNotRegular : public Collect, public testing::WithParamInterface<size_t>
{
};

TEST_P(CollectNamedFileThatIsNotRegular, Row)
{
    const char *name = notRegularNames[GetParam()];
    SCOPED_TRACE(name);
    // The folder has to exist before the bind below, which creates the socket's entry in it.
    system("rm -rf /root/not-regular && mkdir -p /root/not-regular/dir && "
           "mkfifo /root/not-regular/fifo");
    int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, "/root/not-regular/sock");
    ASSERT_EQ(bind(sock, (struct sockaddr *)&addr, sizeof addr), 0);

    // With -k given and no question expected, only the named file can stop the run. Opening a FIFO
    // without a writer would block and /dev/zero has no end, so the tool reaching its exit at all
    // is part of the check.
    ASSERT_NE(start({"-install", "-m", "pellam", "-f", name, "-k", "kpw"}), nullptr);
    EXPECT_EQ(pty_wait(s), 1);
    EXPECT_NE(pty_output(s).find("Error opening input file for reading.\r\n"), std::string::npos)
        << pty_transcript(s);
    // This message would mean that the file had been read and found empty of values.
    EXPECT_EQ(pty_output(s).find("Required parameters missing"), std::string::npos);
    EXPECT_EQ(traceWith("pellam_sso_install").size(), 0u);
    EXPECT_FALSE(sandbox_exists(INP));
    close(sock);
    system("rm -rf /root/not-regular");
}

INSTANTIATE_TEST_SUITE_P(Collect, CollectNamedFileThatIsNotRegular,
                         testing::Range<size_t>(0,
                                                sizeof notRegularNames / sizeof notRegularNames[0]),
                         [](const testing::TestParamInfo<size_t> &info) {
                             return rowName(notRegularNames[info.param], info.param);
                         });

// /etc/tarncfg.inp that is a FIFO or a link: the form goes into a new
// regular file that takes the entry's place; what the entry led to stays.
struct ParameterFileEntryIsReplacedNeverWrittenThroughCase {
    const char *name;
    const char *place;       // shell line that places the entry
    const char *victim;      // null: none
    const char *victimAfter; // null: must not exist afterwards
};

const std::vector<ParameterFileEntryIsReplacedNeverWrittenThroughCase> &
parameterFileEntryIsReplacedNeverWrittenThroughCases()
{
    static const std::vector<ParameterFileEntryIsReplacedNeverWrittenThroughCase> cases = {
        {"symbolic link to a file",
         "echo precious >/root/victim; ln -s /root/victim /etc/tarncfg.inp", "/root/victim",
         "precious\n"},
        {"dangling symbolic link", "ln -s /etc/created-by-link /etc/tarncfg.inp",
         "/etc/created-by-link", nullptr},
        {"hard link", "echo precious >/etc/victim-hard; ln /etc/victim-hard /etc/tarncfg.inp",
         "/etc/victim-hard", "precious\n"},
        {"FIFO", "mkfifo /etc/tarncfg.inp", nullptr, nullptr},
    };
    return cases;
}

class CollectParameterFileEntryIsReplacedNeverWrittenThrough
    : public Collect,
      public testing::WithParamInterface<size_t>
{
};

TEST_P(CollectParameterFileEntryIsReplacedNeverWrittenThrough, Row)
{
    const ParameterFileEntryIsReplacedNeverWrittenThroughCase &c =
        parameterFileEntryIsReplacedNeverWrittenThroughCases()[GetParam()];
    SCOPED_TRACE(c.name);
    // SetUp does not remove this path, and a leftover would already be there when the row places
    // its own.
    system("rm -f /etc/victim-hard");
    ASSERT_EQ(system(c.place), 0);
    scriptEditorCalls({""});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_NO_FATAL_FAILURE(declineRetry());
    // The edit took place at the first path, so the entry was replaced and the tool did not turn
    // to the fallback.
    EXPECT_EQ(traceWith("editor "), std::vector<std::string>{"editor /etc/tarncfg.inp 0"});
    EXPECT_TRUE(S_ISREG(fileMode(INP)));
    EXPECT_EQ(fileMode(INP) & 07777, 0600u);
    // rfind with position 0 looks only at the start of the text, so the form must begin the file
    // and cannot follow older content.
    EXPECT_EQ(sandbox_readFile(INP).rfind("# TARNCFG: Install Parameters", 0), 0u);
    // Three outcomes: the victim keeps its content, a dangling link's target is still not created,
    // or, for the FIFO, there is nothing to check.
    if (c.victim != nullptr && c.victimAfter != nullptr) {
        EXPECT_EQ(sandbox_readFile(c.victim), c.victimAfter);
    } else if (c.victim != nullptr) {
        EXPECT_FALSE(sandbox_exists(c.victim));
    }
    EXPECT_EQ(leftoverTemps(), 0);
    system("rm -f /etc/victim-hard");
}

INSTANTIATE_TEST_SUITE_P(
    Collect, CollectParameterFileEntryIsReplacedNeverWrittenThrough,
    testing::Range<size_t>(0, parameterFileEntryIsReplacedNeverWrittenThroughCases().size()),
    [](const testing::TestParamInfo<size_t> &info) {
        return rowName(parameterFileEntryIsReplacedNeverWrittenThroughCases()[info.param].name,
                       info.param);
    });

// A terminal device in the parameter file's place is passed over like any
// file that is not regular; opening it on the way must not give a tool that
// has no controlling terminal (as under setsid) that device as one: the
// editor, in the tool's session, finds none.
TEST_F(Collect, TerminalInTheFilesPlaceNeverBecomesTheControllingTerminal)
{
    system("rm -f /root/ctty");
    // O_NOCTTY keeps this terminal from becoming the controlling one of the test program.
    int other = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // The other side of the terminal can be opened only after grantpt and unlockpt, so both must
    // come before the tool meets the link.
    ASSERT_EQ(grantpt(other), 0);
    ASSERT_EQ(unlockpt(other), 0);
    ASSERT_EQ(symlink(ptsname(other), INP), 0);
    // Opening /dev/tty fails in a session that has no controlling terminal. The editor runs in the
    // tool's session, so what it writes down answers the question for the tool.
    scriptEditorCalls({"if (: </dev/tty) 2>/dev/null; then echo one >/root/ctty; "
                       "else echo none >/root/ctty; fi"});
    PtyOptions opt;
    opt.argv = {"setsid", "-w", TOOL, "-install", "-m", "pellam"};
    opt.env = {{"EDITOR", SIM_EDITOR}};
    ASSERT_NE(s = pty_start(opt), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_NO_FATAL_FAILURE(declineRetry());
    EXPECT_EQ(sandbox_readFile("/root/ctty"), "none\n");
    EXPECT_TRUE(S_ISREG(fileMode(INP)));
    // Kept open until the tool has ended, because closing this side would remove the device that
    // the link points to.
    close(other);
    system("rm -f /root/ctty");
}

} // namespace
