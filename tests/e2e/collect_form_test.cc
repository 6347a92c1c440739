// Parameter collection through real runs of the tool on a pseudo-terminal:
// the form written, edited with a scripted editor and read back, the
// retries after a missing or bad value, named files and the rows they leave
// out, and the retry after a failed operation.
#include "collect_fixture.h"

namespace
{

// Covers two runs in one host. The first starts from an empty form and fails on a missing value,
// and the second shows what the form takes over from the file left behind.
TEST_F(Collect, FirstRunWritesStoreValuesDefaultsAndPlaceholders)
{
    storeSet("ktl.tarn.preferred-server", "storehost");
    // Only the workstation context is filled in, so the admin name is still missing and the run
    // must stop at the retry question. The typed value matters later: it has to turn up in the
    // second run's form.
    scriptEditorCalls({editorSetsValues({{"WorkStation Context", "OU=typed.O=corp"}})});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    // the line with one blank follows the answer
    ASSERT_TRUE(pty_expect(s, "\r\n \r\n"));
    ASSERT_TRUE(pty_expect(s, "Error in parameter Admin Name and Context ..."));
    ASSERT_NO_FATAL_FAILURE(declineRetry());

    // The whole list is compared, so a second editor call would fail here just as a wrong path
    // would.
    EXPECT_EQ(traceWith("editor "), std::vector<std::string>{"editor /etc/tarncfg.inp 0"});
    std::string file = editorSaw(1);
    EXPECT_NE(file.find("# TARNCFG: Install Parameters\n"), std::string::npos) << file;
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
    // Only pellam was named with -m, so no section for the other module may appear.
    EXPECT_EQ(file.find("tarn module"), std::string::npos);
    // The mask drops the file type bits and keeps the permissions. A missing file gives mode 0 and
    // fails as well.
    EXPECT_EQ(fileMode(INP) & 07777, 0600u);

    // The second run shows the last file's values, even over the store's;
    // a value left at the placeholder shows the store's value again.
    std::string last = sandbox_readFile(INP);
    // The match takes in both line ends, 1 + 17 + 9 + 1 = 28 characters, which is the length
    // replaced below. Changing the host name here means changing that count too.
    size_t at = last.find("\nPreferred Server:storehost\n");
    ASSERT_NE(at, std::string::npos);
    last.replace(at, 28, "\nPreferred Server:filehost\n");
    ASSERT_TRUE(sandbox_writeFile(INP, last, 0600));
    // Partition Root was left at the placeholder in the first run, so this value, set only now,
    // must fill it. Preferred Server has a value in the file and must keep it against the store's
    // storehost.
    storeSet("ktl.pellam.base-name", "O=store");
    scriptEditorCalls({""});
    // With the record of the first run's edits gone, editorSaw(1) below means the first edit of
    // the second run.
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
    // The first edit supplies the admin name alone, which moves the error on to Tree Name, and
    // appends a mark. A form written afresh for the retry would lose that mark. The second edit
    // supplies everything required.
    scriptEditorCalls(
        {editorSetsValues({{"Admin Name and Context", ADMIN}}) + "echo '# mine' >>\"$1\"\n",
         editorSetsValues(pellamValues)});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_TRUE(pty_expect(s, "Error in parameter Tree Name ..."));
    ASSERT_TRUE(pty_expect(s, MISSING_RETRY));
    // No goOn() follows: after a missing value the editor opens again without the opening
    // question, and the next thing asked is the password.
    pty_type(s, "yes");
    typePassword(PW_PROMPT, "Secret-9pw");
    EXPECT_EQ(pty_wait(s), 0);

    EXPECT_EQ(editorCalls(), 2);
    // the second edit got the file as the first one left it
    EXPECT_NE(editorSaw(2).find("# mine\n"), std::string::npos);
    EXPECT_NE(editorSaw(2).find("\nAdmin Name and Context:CN=admin.O=corp\n"), std::string::npos);
    std::vector<std::string> ops = traceWith("pellam_sso_install");
    ASSERT_EQ(ops.size(), 1u);
    // The operation's trace line carries a password field. NULL there would mean that the typed
    // password never reached the operation.
    EXPECT_NE(ops[0].find("\"CN=admin.O=corp\" pw:"), std::string::npos) << ops[0];
    EXPECT_EQ(ops[0].find("pw:NULL"), std::string::npos) << ops[0];
    EXPECT_EQ(filesWith("Secret-9pw"), std::vector<std::string>{});
}

/* A retry answer is judged by its first character: only n or N is no. */
struct RetryAnswerCase {
    const char *answer;
    // Editor calls expected in the whole run: 1 when the answer ends it, 2 when the answer opens
    // the form again.
    int edits;
};

// "Nope" and "never" try both cases of the letter with more text behind it. The empty answer and
// "maybe" show that anything else counts as yes.
const RetryAnswerCase retryAnswerCases[] = {{"Nope", 1}, {"never", 1}, {"", 2}, {"maybe", 2}};

class CollectRetryAnswer : public Collect, public testing::WithParamInterface<size_t>
{
};

TEST_P(CollectRetryAnswer, InvalidValue)
{
    const RetryAnswerCase &c = retryAnswerCases[GetParam()];
    SCOPED_TRACE(c.answer);
    // Every required value is present, so the bad flag added to this copy is the only thing left
    // to complain about.
    Values bad = pellamValues;
    bad.push_back({"OverWrite Flag", "perhaps"});
    scriptEditorCalls({editorSetsValues(bad)});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_TRUE(pty_expect(s, "Error in parameter OverWrite Flag ..."));
    // Only the tail of the question is matched, which leaves the words before it open.
    ASSERT_TRUE(pty_expect(s, "Retry? (y/n): "));
    pty_type(s, c.answer);
    if (c.edits == 2) {
        // the file still holds the bad value: asked again, then no
        ASSERT_TRUE(pty_expect(s, "Retry? (y/n): "));
        pty_type(s, "n");
    }
    // Both paths end in a refusal, at once or after the second edit, so the status is 1 for every
    // row.
    EXPECT_EQ(pty_wait(s), 1);
    EXPECT_EQ(editorCalls(), c.edits);
    EXPECT_EQ(traceWith("pellam_sso_install").size(), 0u);
}

// googletest wants unique names made of letters, digits and underscores. The index makes them
// unique, and an empty answer gets a word of its own: row 0 becomes "0_Nope", row 2 "2_empty".
std::string retryAnswerName(const testing::TestParamInfo<size_t> &info)
{
    const char *answer = retryAnswerCases[info.param].answer;
    std::string name = std::to_string(info.param) + "_";
    for (const char *p = answer; *p; p++)
        name += isalnum((unsigned char)*p) ? *p : '_';
    return *answer ? name : name + "empty";
}

INSTANTIATE_TEST_SUITE_P(Collect, CollectRetryAnswer,
                         testing::Range<size_t>(0, sizeof retryAnswerCases /
                                                       sizeof retryAnswerCases[0]),
                         retryAnswerName);

/* A parameter file named with -f: one row per file, each run in a fresh
 * host of its own. */
std::string fullPellamFile()
{
    // Builds one "name:value" line per entry in the order of pellamValues. The row with the long
    // comment relies on Tree Name coming directly before WorkStation Context.
    std::string full;
    for (const auto &v : pellamValues)
        full += v.first + ":" + v.second + "\n";
    return full;
}

std::string pellamFileWithoutContext()
{
    std::string noContext = fullPellamFile();
    // Turns the first line into "Admin Name and Context:admin", a name with no context, and leaves
    // the other lines alone.
    noContext.replace(noContext.find(ADMIN), strlen(ADMIN), "admin");
    return noContext;
}

struct NamedFileCase {
    const char *name;
    // Called in the test body to build the file's text. Lambdas fit here as long as they capture
    // nothing.
    std::string (*content)(void);
    bool withK;        /* -k kpw on the command line */
    const char *typed; /* the password typed at the prompt, or null */
    int status;        /* the tool's exit status */
    // Runs after the tool has ended, so it can look at the complete output and trace. A wrong exit
    // status does not keep it from running.
    void (*check)(PtySession *s);
};

const NamedFileCase namedFileCases[] = {
    {"every value present and -k given: no question, no editor, success", fullPellamFile, true,
     nullptr, 0,
     [](PtySession *s) {
         // Rules out every yes/no question at once, whatever its wording.
         EXPECT_EQ(pty_output(s).find("(y/n)"), std::string::npos) << pty_transcript(s);
         EXPECT_EQ(pty_output(s).find("password"), std::string::npos) << pty_transcript(s);
         EXPECT_EQ(traceWith("editor").size(), 0u);
         EXPECT_EQ(traceWith("pellam_sso_install").size(), 1u);
     }},
    {"a required value missing: the message without a question, failure",
     [] { return "Admin Name and Context:" + std::string(ADMIN) + "\n"; }, true, nullptr, 1,
     [](PtySession *s) {
         // The two messages must follow each other directly. The retry question begins with the
         // same words as the second one, so its absence needs the separate check below.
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
         // Refused before any password prompt. The next row gives the same file together with -k
         // and succeeds, so the refusal depends on the password being missing from the command
         // line.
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
         // The '#' and 6142 letters make 6143 characters, so "Tree Name:" starts exactly at the
         // second piece; another count would move it off that boundary. The ordinary Tree Name
         // line is cut out, which leaves PIECE_TREE as the only possible source of the value.
         std::string full = fullPellamFile();
         std::string pieces = "#" + std::string(6142, 'c') + "Tree Name:PIECE_TREE\n";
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
    // The password then comes from the command line, and rows with -k have no typed one.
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
    // The text is cut to 60 characters to keep names short. The index in front keeps them unique
    // even if two rows were to share their first 60.
    return std::to_string(info.param) + "_" + name.substr(0, 60);
}

INSTANTIATE_TEST_SUITE_P(Collect, CollectNamedFile,
                         testing::Range<size_t>(0,
                                                sizeof namedFileCases / sizeof namedFileCases[0]),
                         namedFileCaseName);

struct RowsLeftOutOfTheFileCase {
    const char *name;
    std::vector<std::string> args;
    Values store;
    // These texts mostly start with a newline to pin them to the start of a line. The absent ones
    // have none, so they may not occur anywhere in the file, not even within a comment.
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// The table is built on the first call and lives until the program ends, so the test body, the
// range and the name generator can all use the reference without depending on the order of static
// initialization.
const std::vector<RowsLeftOutOfTheFileCase> &rowsLeftOutOfTheFileCases()
{
    // The rows differ in modules and store contents. A tree name in the store drops both tree rows
    // from an install. Preferred Server appears on removing tarn only when the store has
    // ktl.pellam.base-name and pellam is not being removed too.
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
    // The store must be filled before the start, since its contents decide which rows the form
    // gets.
    for (const auto &kv : c.store)
        storeSet(kv.first, kv.second);
    // The editor changes nothing, so a required value is missing in every row and the run ends at
    // the retry question without an operation.
    scriptEditorCalls({""});
    ASSERT_NE(start(c.args), nullptr);
    ASSERT_TRUE(goOn());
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
    // The store gets latehost during the first edit, when the first form is already written. If
    // the second collection read the store again, its Preferred Server would show latehost instead
    // of the placeholder.
    scriptEditorCalls({editorSetsValues(pellamValues) +
                           "/usr/sbin/tarnconf set ktl.tarn.preferred-server latehost\n",
                       editorSetsValues({{"WorkStation Context", "OU=second.O=corp"}})});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    typePassword(PW_PROMPT, "pw-one");
    ASSERT_TRUE(pty_expect(s, "Retry the operation with new inputs? (y/n):"))
        << sandbox_readFile(SANDBOX_TRACE);
    pty_type(s, "y");
    // Unlike the retry after a missing value, this one starts a whole new collection, so the
    // opening question and the password prompt both come again.
    ASSERT_TRUE(goOn());
    typePassword(PW_PROMPT, "pw-two");
    EXPECT_EQ(pty_wait(s), 0);

    // This is the form before the second edit, so the context is still OU=ws.O=corp. The edited
    // OU=second.O=corp shows up only in the second operation's trace line.
    std::string file = editorSaw(2);
    EXPECT_NE(file.find("\nAdmin Name and Context:CN=admin.O=corp\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nTree Name:CORP_TREE\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nWorkStation Context:OU=ws.O=corp\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nPreferred Server:**********\n"), std::string::npos) << file;
    std::vector<std::string> ops = traceWith("pellam_sso_install");
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_NE(ops[1].find("\"OU=second.O=corp\""), std::string::npos) << ops[1];
    // Both passwords are searched for, as the one from the failed attempt must not be left in a
    // file either.
    EXPECT_EQ(filesWith("pw-one"), std::vector<std::string>{});
    EXPECT_EQ(filesWith("pw-two"), std::vector<std::string>{});
}

} // namespace
