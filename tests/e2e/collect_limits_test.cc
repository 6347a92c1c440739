// Parameter collection through real runs of the tool on a pseudo-terminal:
// the ends of the input and the limits: end of input at
// each question, texts too long for their buffers, a store that cannot be
// read, and closed standard streams.
#include "collect_fixture.h"

namespace
{

/* ^D at the start of a line ends the input on the terminal: at each
 * question in turn, each in a fresh host. */
struct EndOfInputCase {
    const char *name;
    std::vector<std::string> script;
    std::vector<std::pair<std::string, std::string>> steps; // expect, then send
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
        pty_send(s, step.second);
    }
    EXPECT_EQ(pty_wait(s), 1);
    EXPECT_EQ(pty_output(s).find(NO_ANSWER) != std::string::npos, c.noAnswerLine)
        << pty_transcript(s);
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
    EXPECT_EQ(pty_wait(s), 1);
    EXPECT_NE(pty_output(s).find("The editor name is too long."), std::string::npos);
    EXPECT_EQ(traceWith("editor").size(), 0u);
}

TEST_F(Collect, EditorCommandLineTooLongForThePath)
{
    // It fits, but not with the file's path after it.
    std::string nearly =
        std::string(SIM_EDITOR) + " " + std::string(6143 - strlen(SIM_EDITOR) - 2, 'x');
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
    ASSERT_NE(start({"-install", "-m", "pellam", "-f", "/root/params.inp"}), nullptr);
    EXPECT_EQ(pty_wait(s), 1);
    EXPECT_NE(pty_output(s).find("The administrator name is too long for the password prompt."),
              std::string::npos)
        << pty_transcript(s);
    EXPECT_EQ(traceWith("pellam_sso_install").size(), 0u);
}

TEST_F(Collect, StoreThatCannotBeRead)
{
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
    ASSERT_TRUE(pty_expect(s, FIRST_QUESTION_TAIL));
    char target[256];
    std::string link = "/proc/" + std::to_string(s->pid) + "/fd/2";
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    ASSERT_GT(n, 0) << link << ": " << strerror(errno);
    EXPECT_EQ(std::string(target, (size_t)n), "/dev/null");
    pty_type(s, "exit");
    EXPECT_EQ(pty_wait(s), 0);
}

} // namespace
