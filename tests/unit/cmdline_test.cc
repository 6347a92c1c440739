// The command-line parser over a table of command lines and package masks:
// results, the module mask handed back, the usage text, the option values,
// and the password argument cleared in place.
#include <gtest/gtest.h>

#include <getopt.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "cmdline.h"
#include "parser_state.h"
#include "text_match.h"
#include "usage_text.h"

namespace
{

// Argument vector with writable words, as the kernel hands it to main.
struct Args {
    // Each inner vector owns one zero-terminated word and argv points into those buffers. A copied
    // Args would still point into the original's buffers, so it is filled and passed by reference.
    std::vector<std::vector<char>> words;
    std::vector<char *> argv;
};

// Puts the program name at index 0, so the caller's first word is a.words[1]. The tests index
// words by position on that basis, and the order in words stays put even when a parse reorders
// argv.
void buildArgs(Args &a, const std::vector<std::string> &words)
{
    a.words.clear();
    a.argv.clear();
    a.words.push_back(std::vector<char>{'t', 'a', 'r', 'n', 'c', 'f', 'g', '\0'});
    // The extra byte copies the terminator as well, so an empty word becomes a buffer holding just
    // '\0' rather than an empty one.
    for (const std::string &w : words)
        a.words.push_back(std::vector<char>(w.c_str(), w.c_str() + w.size() + 1));
    for (std::vector<char> &w : a.words)
        a.argv.push_back(w.data());
    // The closing null pointer is part of argv but not of argc, which is why callers pass
    // argv.size() - 1.
    a.argv.push_back(nullptr);
}

// Splits at white space without any quoting, so it cannot give an empty word or one with blanks.
// Tests that need those pass a word list to buildArgs() directly. An empty line gives no words,
// leaving the program name alone.
std::vector<std::string> split(const char *line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

struct Parsed {
    int result;
    int mask;
    std::string err;
};

// Runs one parse from reset state and catches what it writes to stderr. The mask goes in as the
// installed modules and comes out as the chosen ones. Flags and option values stay in globals, so
// a test must read them before it calls parse() again.
Parsed parse(Args &a, int avail)
{
    resetParser();
    Parsed p;
    p.mask = avail;
    testing::internal::CaptureStderr();
    p.result = cfg_parseline((int)a.argv.size() - 1, a.argv.data(), &p.mask);
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

// The mask is compared for rejected lines too: their rows expect the installed mask back
// unchanged, even where a -m came before the error.
struct ParseCase {
    const char *line;
    int avail;
    int result;
    int mask;       // mask handed back when accepted
    bool getoptMsg; // the option parser's own diagnostic precedes the usage
};

TEST(CommandLine, AcceptedAndRejectedForms)
{
    // Results are 1 for install, 2 for uninstall, 3 for upgrade, 0 for a query and -1 for a
    // rejected line. Mask bits are 1 for tarn, 2 for pellam and 4 for veldra, so "-upgrade -m
    // veldra -m tarn" gives 3 with mask 4 + 1 = 5. Order counts: -m before the operation is
    // rejected, after it accepted. The operations are a letter with a value, hence "-i nstall"
    // passes as -install.
    const ParseCase cases[] = {
        {"", 7, -1, 7, false},
        {"-install", 7, 1, 7, false},
        {"-install", 3, 1, 3, false},
        {"-install -m pellam", 7, 1, 2, false},
        {"-m pellam -install", 7, -1, 7, false},
        {"-install -m nosuch", 7, -1, 7, false},
        {"-install -m nosuch -m tarn", 7, 1, 1, false},
        {"-install -m veldra", 3, -1, 3, false},
        {"-install -m tarn -m tarn", 7, 1, 1, false},
        {"-upgrade -m veldra -m tarn", 7, 3, 5, false},
        {"-install -install", 7, 1, 7, false},
        {"-uninstall", 7, 2, 7, false},
        {"-upgrade", 7, 3, 7, false},
        {"-uninstall -upgrade", 7, 2, 7, false},
        {"-upgrade -uninstall", 7, 2, 7, false},
        {"-install -uninstall", 7, -1, 7, false},
        {"-uninstall -install", 7, -1, 7, false},
        {"-install -upgrade", 7, -1, 7, false},
        {"-installx", 7, -1, 7, false},
        {"-Install", 7, -1, 7, true},
        {"-i install", 7, -1, 7, false},
        {"-i nstall", 7, 1, 7, false},
        {"-u pgrade -m tarn", 7, 3, 1, false},
        {"-q tarn", 7, 0, 1, false},
        {"-q veldra", 7, 0, 4, false},
        {"-q pellam", 5, -1, 5, false},
        {"-q nosuch", 7, -1, 7, false},
        {"-q tarn -q pellam", 7, -1, 7, false},
        {"-q tarn -install", 7, -1, 7, false},
        {"-install -q tarn", 7, -1, 7, false},
        {"-q", 7, -1, 7, true},
        {"-install -m", 7, -1, 7, true},
        {"-install -x", 7, -1, 7, true},
        {"-f a -install", 7, 1, 7, false},
        {"-f a -install -f b", 7, -1, 7, false},
        {"-k a -install -k b", 7, -1, 7, false},
        {"-install extra", 7, -1, 7, false},
        {"extra -install", 7, 1, 7, false},
        {"-install -- -m tarn", 7, -1, 7, false},
        {"-uninstall", 0, 2, 0, false},
        {"-install -m tarn", 0, -1, 0, false},
    };
    // Indexed by the installed mask, with names in bit order: 5 is 1 + 4, "tarn, veldra". A case's
    // avail must therefore stay within 0 to 7.
    const char *names[8] = {"",       "tarn",         "pellam",         "tarn, pellam",
                            "veldra", "tarn, veldra", "pellam, veldra", "tarn, pellam, veldra"};
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(std::string("args \"") + c.line + "\" mask " + std::to_string(c.avail));
        Args a;
        buildArgs(a, split(c.line));
        Parsed p = parse(a, c.avail);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.mask, c.mask);
        // A query's 0 counts as accepted as well, and an accepted line must print nothing.
        if (c.result >= 0) {
            EXPECT_EQ(p.err, "");
        } else if (c.getoptMsg) {
            // The wording of the option parser's message belongs to the C library, so just the end
            // of the output is compared. The size check then proves that some message did come
            // before the usage.
            EXPECT_TRUE(endsWith(p.err, usageFor(names[c.avail]))) << p.err;
            EXPECT_GT(p.err.size(), usageFor(names[c.avail]).size()) << p.err;
        } else {
            // printed once, naming the installed modules, whatever -m said
            EXPECT_EQ(p.err, usageFor(names[c.avail]));
        }
    }
}

// modNum is a row number, not a mask bit: veldra is row 2 here and mask 4 in the table above. An
// unknown name gives -1, and "Tarn" shows that case matters. A query raises mFlag along with
// qFlag, even for a name that matches nothing.
TEST(CommandLine, QueryRemembersTheModuleRow)
{
    const struct {
        const char *line;
        int modNum;
    } cases[] = {
        {"-q tarn", 0}, {"-q pellam", 1}, {"-q veldra", 2}, {"-q nosuch", -1}, {"-q Tarn", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        Args a;
        buildArgs(a, split(c.line));
        parse(a, 7);
        EXPECT_EQ(modNum, c.modNum);
        EXPECT_EQ(qFlag, 1);
        EXPECT_EQ(mFlag, 1);
    }
}

TEST(CommandLine, CountersAfterRepeatedOptions)
{
    // Repeats are counted whether or not they are errors. A second -install and an unknown module
    // are both accepted in the table of forms, so the one error here comes from the second -f.
    // Only tarn shows in reqModules; nosuch adds nothing.
    Args a;
    buildArgs(a, split("-install -install -m tarn -m nosuch -f one -f two"));
    Parsed p = parse(a, 7);
    EXPECT_EQ(p.result, -1);
    EXPECT_EQ(installFlag, 2);
    EXPECT_EQ(mFlag, 2);
    EXPECT_EQ(fFlag, 2);
    EXPECT_EQ(errFlag, 1);
    EXPECT_EQ(reqModules, 1);
    ASSERT_NE(inputFile, nullptr);
    EXPECT_STREQ(inputFile, "one"); // the first value stays
}

TEST(CommandLine, FileAndPasswordValues)
{
    // Covers values in a word of their own and values attached to the option letter. An empty
    // password is still a given one: pass_word must be non-null and empty, with kFlag at 1.
    const struct {
        std::vector<std::string> words;
        const char *file;
        const char *password;
    } cases[] = {
        {{"-install", "-f", "/root/in.inp", "-k", "s3cret"}, "/root/in.inp", "s3cret"},
        {{"-install", "-f/root/in.inp", "-ks3cret"}, "/root/in.inp", "s3cret"},
        {{"-ks p a c e", "-uninstall"}, nullptr, "s p a c e"},
        {{"-k", "", "-install"}, nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words[0] + " ...");
        Args a;
        buildArgs(a, c.words);
        Parsed p = parse(a, 7);
        EXPECT_GT(p.result, 0);
        if (c.file == nullptr) {
            EXPECT_EQ(inputFile, nullptr);
        } else {
            ASSERT_NE(inputFile, nullptr);
            EXPECT_STREQ(inputFile, c.file);
        }
        ASSERT_NE(pass_word, nullptr);
        EXPECT_STREQ(pass_word, c.password);
        EXPECT_EQ(kFlag, 1);
    }
}

// The password must not stay readable in the argument vector: every byte of
// each -k value is overwritten, also of a rejected second one.
TEST(CommandLine, PasswordArgumentIsCleared)
{
    Args a;
    buildArgs(a, {"-k", "first-secret", "-install", "-ksecond-secret"});
    // Taken before the parse wipes the word; its size, 12 characters plus the terminator, bounds
    // the loop below.
    std::vector<char> firstWord = a.words[2];
    Parsed p = parse(a, 7);
    EXPECT_EQ(p.result, -1);
    ASSERT_NE(pass_word, nullptr);
    // The value survives although its bytes in the argument vector are zeroed, so pass_word cannot
    // simply point into argv.
    EXPECT_STREQ(pass_word, "first-secret");
    EXPECT_EQ(kFlag, 2);

    for (size_t i = 0; i + 1 < firstWord.size(); i++)
        EXPECT_EQ(a.words[2][i], '\0') << "byte " << i << " of the separate -k value";
    const std::vector<char> &attached = a.words[4];
    EXPECT_EQ(std::string(attached.data(), 2), "-k");
    // Starts behind the two bytes of "-k", which must remain so that the word still reads as an
    // option.
    for (size_t i = 2; i < attached.size(); i++)
        EXPECT_EQ(attached[i], '\0') << "byte " << i << " of the attached -k value";

    // Joins the words with their zero bytes included; find() on a std::string looks past those, so
    // a remainder behind a wiped byte would be found too.
    std::string all;
    for (const std::vector<char> &w : a.words)
        all.append(w.data(), w.size());
    EXPECT_EQ(all.find("secret"), std::string::npos);
}

// Each call reads its own argument vector from the start, whatever an
// earlier call left in the option parser's index.
TEST(CommandLine, EveryCallScansFromTheStart)
{
    Args first, second;
    buildArgs(first, split("-install -m pellam -f x"));
    buildArgs(second, split("-upgrade"));
    parse(first, 7);
    resetParser();
    // Index 5 lies beyond the second vector's argc of 2, so a scan resuming there would see no
    // operation and return -1 instead of 3. The parser is called directly because parse() would
    // run resetParser() again after this line.
    optind = 5; // where the first scan ended
    int mask = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cfg_parseline((int)second.argv.size() - 1, second.argv.data(), &mask), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(mask, 7);
}

TEST(CommandLine, UsageListsTheMaskedModules)
{
    // Mask 0 leaves the list empty, and 0xff shows that bits above the three modules' are ignored.
    const struct {
        int mask;
        const char *names;
    } cases[] = {
        {0, ""},
        {1, "tarn"},
        {3, "tarn, pellam"},
        {5, "tarn, veldra"},
        {6, "pellam, veldra"},
        {7, "tarn, pellam, veldra"},
        {0xff, "tarn, pellam, veldra"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mask);
        testing::internal::CaptureStderr();
        EXPECT_EQ(cfg_usage(c.mask), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), usageFor(c.names));
    }
}

TEST(CommandLine, HugeAndManyArguments)
{
    std::string huge(200000, 'x');
    {
        SCOPED_TRACE("huge module name");
        Args a;
        buildArgs(a, {"-install", "-m", huge});
        Parsed p = parse(a, 7);
        EXPECT_EQ(p.result, -1);
        EXPECT_EQ(p.err, usageFor("tarn, pellam, veldra"));
    }
    {
        SCOPED_TRACE("huge file name and password");
        Args a;
        buildArgs(a, {"-install", "-f", huge, "-k", huge});
        Parsed p = parse(a, 7);
        EXPECT_EQ(p.result, 1);
        // Has to stop the test on null, since strlen() below would read through it.
        ASSERT_NE(pass_word, nullptr);
        EXPECT_EQ(strlen(pass_word), huge.size());
        EXPECT_EQ(a.words[5][0], '\0');
    }
    {
        SCOPED_TRACE("many repeated operations and modules");
        std::vector<std::string> words;
        for (int i = 0; i < 5000; i++) {
            words.push_back("-install");
            words.push_back("-mpellam");
        }
        Args a;
        buildArgs(a, words);
        Parsed p = parse(a, 7);
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.mask, 2);
        EXPECT_EQ(installFlag, 5000);
        EXPECT_EQ(mFlag, 5000);
    }
    {
        SCOPED_TRACE("many repeated passwords");
        std::vector<std::string> words{"-install"};
        for (int i = 0; i < 3000; i++)
            words.push_back("-kpw" + std::to_string(i));
        Args a;
        buildArgs(a, words);
        Parsed p = parse(a, 7);
        EXPECT_EQ(p.result, -1);
        EXPECT_EQ(p.err, usageFor("tarn, pellam, veldra"));
        EXPECT_EQ(kFlag, 3000);
        // Word 0 is the program and word 1 is -install, so the passwords start at 2; byte 2 of
        // each is the first of its value. Rejected repeats must be wiped like the first.
        for (size_t w = 2; w < a.words.size(); w++)
            EXPECT_EQ(a.words[w][2], '\0');
    }
}

// Hiding the -k values before the parse: the strings the process listing
// shows no longer hold them, and the parse afterwards comes out exactly as
// it would have without the hiding.
TEST(CommandLine, HiddenPasswordsLeaveTheParseAsItWas)
{
    const struct {
        const char *line;
        bool wiped; // whether "secret" is a -k value that must go
    } cases[] = {
        {"-install -k secret-1", true},
        {"-ksecret-1 -install", true},
        {"-install -m pellam -k secret-1 -f x", true},
        {"-install -k secret-1 -ksecret-2", true},
        {"extra -install -ksecret-1", true},
        {"-k -install -m tarn", true},      // "-install" is the value here
        {"-install -f -k secret-1", false}, // "-k" is the file, "secret-1" a left-over word
        {"-install -- -ksecret-1", false},
        {"-q tarn -x -ksecret-1", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Two separate vectors of the same words: plain is parsed as it is and serves as the
        // yardstick for hidden.
        Args plain, hidden;
        buildArgs(plain, split(c.line));
        buildArgs(hidden, split(c.line));
        Parsed before = parse(plain, 7);
        // Copied out now because the second parse replaces these globals. The "<null>" mark keeps
        // an unset value apart from an empty one.
        std::string passwordBefore = pass_word ? pass_word : "<null>";
        std::string fileBefore = inputFile ? inputFile : "<null>";
        int kBefore = kFlag, errBefore = errFlag;

        EXPECT_EQ(cfg_hidePassword((int)hidden.argv.size() - 1, hidden.argv.data()), 0);
        // the private copies the hiding made, to be freed (the parse reorders argv)
        std::vector<char *> copies;
        // A pointer that no longer leads to its own word was replaced by a copy. This has to run
        // before the parse, while argv[w] and words[w] still match by position.
        for (size_t w = 0; w < hidden.words.size(); w++)
            if (hidden.argv[w] != hidden.words[w].data())
                copies.push_back(hidden.argv[w]);
        // Built from the original buffers, not through argv, which now leads to the copies holding
        // the real values.
        std::string shown;
        for (const std::vector<char> &w : hidden.words)
            shown.append(w.data(), w.size());
        // Checks both directions: where wiped is false the text must still be there, because
        // "secret" is then no -k value, as after "--".
        EXPECT_EQ(shown.find("secret") == std::string::npos, c.wiped) << shown;
        // This line holds no "secret", so the check above passes whatever the hiding did; the
        // swallowed "-install" is looked for instead.
        if (std::string(c.line).find("-k -install") != std::string::npos) {
            EXPECT_EQ(shown.find("install"), std::string::npos) << shown;
        }

        Parsed after = parse(hidden, 7);
        EXPECT_EQ(after.result, before.result);
        EXPECT_EQ(after.mask, before.mask);
        EXPECT_EQ(after.err, before.err);
        EXPECT_EQ(pass_word ? pass_word : "<null>", passwordBefore);
        EXPECT_EQ(inputFile ? inputFile : "<null>", fileBefore);
        EXPECT_EQ(kFlag, kBefore);
        EXPECT_EQ(errFlag, errBefore);
        // Freed last, as argv still points to the copies during the parse.
        for (char *copy : copies)
            free(copy);
    }
}

} // namespace
