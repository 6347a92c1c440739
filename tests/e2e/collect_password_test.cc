// Parameter collection through real runs of the tool on a pseudo-terminal:
// the password entry: its rules and when it is typed again.
#include "collect_fixture.h"

namespace
{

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
    EXPECT_TRUE(pty_echo_on(s)) << "echo still off after the password";
    pty_type(s, "n");
    // Confirmed at entry, refused at the end: back to the first prompt.
    typePassword(PW_PROMPT, "");
    ASSERT_TRUE(pty_expect(s, NULL_CONFIRM));
    pty_type(s, "y");
    ASSERT_TRUE(pty_expect(s, NULL_CONFIRM));
    pty_type(s, "no");
    // Confirmed twice: taken.
    typePassword(PW_PROMPT, "");
    ASSERT_TRUE(pty_expect(s, NULL_CONFIRM));
    pty_type(s, "y");
    ASSERT_TRUE(pty_expect(s, NULL_CONFIRM));
    pty_type(s, "Y");
    EXPECT_EQ(pty_wait(s), 0);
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
    typePassword(PW_PROMPT, "First-pw1");
    // an empty re-entry is confirmed; a no repeats the re-entry
    typePassword(REPW_PROMPT, "");
    ASSERT_TRUE(pty_expect(s, NULL_CONFIRM));
    pty_type(s, "n");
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
    pty_wait(s);
    EXPECT_EQ(countOf(pty_output(s), REPW_PROMPT), 0) << pty_transcript(s);
}

TEST_F(Collect, NoPasswordReentryInAnUpgrade)
{
    // A new tree asks for the re-entry only in an install that collects for
    // the server: not in an upgrade, and not in the retry of the account
    // module after the server made the tree.
    storeSet("ktl.tarn.server-context", "O=corp");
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
    EXPECT_EQ(countOf(pty_output(s), PW_PROMPT), 2) << pty_transcript(s);
    EXPECT_EQ(countOf(pty_output(s), REPW_PROMPT), 1) << pty_transcript(s);
}

} // namespace
