// Parameter collection through real runs of the tool on a pseudo-terminal:
// the editor questions and the editor dialogue: exit and
// go-on answers, editors that do not open, the default editor and TERM.
#include "collect_fixture.h"

namespace
{

/* The first question's answer: exit in any case ends the tool; near misses
 * go on to the editor. Each answer runs in a fresh host. */
const char *const exitAnswers[] = {"exit", "Exit", "EXIT"};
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
    ASSERT_NE(start({"-install", "-m", "pellam"}, {{"EDITOR", SIM_EDITOR}}, {}, true), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_TRUE(pty_expect(s, "\r\n \r\n"));
    ASSERT_TRUE(pty_expect_stderr(s, "'exit'. "));
    pty_type(s, "exit");
    EXPECT_EQ(pty_wait(s), 0);
    std::string dialogue = DIALOGUE;
    for (size_t at; (at = dialogue.find("\r\n")) != std::string::npos;)
        dialogue.replace(at, 2, "\n");
    const std::string &err = pty_stderr(s);
    ASSERT_GE(err.size(), dialogue.size());
    EXPECT_EQ(err.substr(err.size() - dialogue.size()), dialogue);
    EXPECT_EQ(pty_output(s).find("Unable to open"), std::string::npos);
}

TEST_F(Collect, EditorThatDoesNotOpen)
{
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
    EXPECT_EQ(sandbox_readFile("/root/vi.log"), "vi /etc/tarncfg.inp\n");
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
    EXPECT_EQ(traceWith("editor "),
              std::vector<std::string>{"editor two words /etc/tarncfg.inp 0"});
}

struct DefaultEditorAndTermCase {
    const char *name;
    Values env;
    std::vector<std::string> unset;
    const char *editorShown;
    const char *termSeen; // editor-env line of the scripted editor
};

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

} // namespace
