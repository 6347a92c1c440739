// The yes/no prompt: answers fed through a pipe on the standard input, the
// prompt bytes captured from the standard output; the answer parser and the
// ASCII upper-casing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "sandbox_fixture.h"

namespace
{

// The bytes next to the letter range are covered: "`" stands just before "a" and "{" just after
// "z", and both stay. So does \xe9, which a locale-aware conversion could change.
TEST(Upper, AsciiOnlyInPlace)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"yes", "YES"},
        {"No", "NO"},
        {"a-z_9", "A-Z_9"},
        {"", ""},
        {"\xe9t\xe9", "\xe9T\xe9"},
        {"{`az~}", "{`AZ~}"},
        {"MiXeD 1 2", "MIXED 1 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        std::string text = c.in;
        char *result = convert_to_en_upper(&text[0]);
        // The function returns its own argument, so a caller can use the result in place without
        // having to free it.
        EXPECT_EQ(result, &text[0]);
        EXPECT_EQ(text, c.out);
    }
}

// The whole text has to match, so a blank, "\r" or "\n" around a good answer makes it 0. The
// upper-casing happens in the caller's buffer even when the answer is refused: "ye" gives 0 and
// becomes "YE".
TEST(Answer, CodesAndUpperCasing)
{
    struct Case {
        std::string in;
        int code;
        std::string after;
    };
    const Case cases[] = {
        {"y", 'y', "Y"},   {"YES", 'y', "YES"}, {"yEs", 'y', "YES"},   {"n", 'n', "N"},
        {"No", 'n', "NO"}, {"ye", 0, "YE"},     {"nope", 0, "NOPE"},   {"", 0, ""},
        {" y", 0, " Y"},   {"y\r", 0, "Y\r"},   {"yes\n", 0, "YES\n"}, {"0", 0, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        std::string text = c.in;
        EXPECT_EQ(is_inp_valid(&text[0]), c.code);
        EXPECT_EQ(text, c.after);
    }
}

struct PromptRun {
    int result;
    std::string shown;
    std::string left; // what the prompt did not read from the input
};

// Runs cfg_repeatcheck with input on fd 0 and the standard output captured.
PromptRun ask(const std::string &question, const std::string &input)
{
    int saved = dup(STDIN_FILENO);
    feedStdin(input);

    testing::internal::CaptureStdout();
    PromptRun run;
    run.result = cfg_repeatcheck(question.c_str());
    run.shown = testing::internal::GetCapturedStdout();

    char buf[256];
    ssize_t n;
    // Reads what is left straight from the descriptor, before restoreStdin puts the old input
    // back. Input that the prompt had read ahead would be missing from left.
    while ((n = read(STDIN_FILENO, buf, sizeof buf)) > 0)
        run.left.append(buf, n);
    restoreStdin(saved);
    return run;
}

// The shown text is compared as a whole with this, so a refused answer may bring back the prompt
// but print nothing else, not even a newline.
std::string prompts(int count)
{
    std::string out;
    for (int i = 0; i < count; i++)
        out += "Go on? (y/n):";
    return out;
}

TEST(YesNoPrompt, Answers)
{
    struct Case {
        const char *name;
        std::string input;
        int result;
        int promptCount;
        std::string left;
    };
    // Long lines are judged in pieces of at most 49 characters, each with its own prompt. Sixty
    // "y" split into 49 and 11, both refused, and the "n" makes three prompts. After exactly 49
    // characters the newline is a piece of its own and is refused as empty.
    const std::string blanks49(49, ' ');
    const Case cases[] = {
        {"y", "y\nrest\n", 1, 1, "rest\n"},
        {"Y", "Y\n", 1, 1, ""},
        {"yes", "yes\n", 1, 1, ""},
        {"Yes", "Yes\n", 1, 1, ""},
        {"yEs", "yEs\n", 1, 1, ""},
        {"n", "n\n", 0, 1, ""},
        {"N", "N\n", 0, 1, ""},
        {"no", "no\n", 0, 1, ""},
        {"No", "No\nmore\n", 0, 1, "more\n"},
        {"refused answers, then yes", "\nye\nyess\nnope\n0\n y\ny \ny\r\ny\n", 1, 9, ""},
        {"refused answers, then no", "maybe\nno\n", 0, 2, ""},
        {"49 blanks then y: two pieces", blanks49 + "y\n", 1, 2, ""},
        {"60 characters: judged in pieces", std::string(60, 'y') + "\nn\n", 0, 3, ""},
        {"49 characters then newline", std::string(49, 'y') + "\nyes\n", 1, 3, ""},
        {"last line without newline", "y", 1, 1, ""},
        {"end of input at once", "", 0, 1, ""},
        {"end of input after a refused answer", "maybe\n", 0, 2, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PromptRun run = ask("Go on?", c.input);
        EXPECT_EQ(run.result, c.result);
        // End of input counts as no, but only after a prompt: empty input shows one, and "maybe\n"
        // shows a second before giving up.
        EXPECT_EQ(run.shown, prompts(c.promptCount));
        EXPECT_EQ(run.left, c.left);
    }
}

// The question must be printed as plain text. Used as a format, its %s and %d would fetch
// arguments that were not passed.
TEST(YesNoPrompt, QuestionIsNotAFormat)
{
    PromptRun run = ask("100% %s %d sure?", "y\n");
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.shown, "100% %s %d sure? (y/n):");
}

} // namespace
