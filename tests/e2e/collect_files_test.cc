// Parameter collection through real runs of the tool on a pseudo-terminal:
// where the form lies: the fallback file, links never
// followed, a form that cannot be written whole, a named file that is not a
// regular file, and the entry replaced, never written through.
#include "collect_fixture.h"

namespace
{

TEST_F(Collect, FallbackWhenTheFileCannotBeWritten)
{
    // /etc/tarncfg.inp is a folder: the fallback is written and edited.
    ASSERT_EQ(mkdir(INP, 0755), 0);
    scriptEditorCalls({""});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_NO_FATAL_FAILURE(declineRetry());
    EXPECT_EQ(traceWith("editor "), std::vector<std::string>{"editor /tmp/tarncfg.inp 0"});
    EXPECT_TRUE(S_ISREG(fileMode(INP_TMP)));
    EXPECT_EQ(fileMode(INP_TMP) & 07777, 0600u);
    EXPECT_NE(editorSaw(1).find("\nTree Name:**********\n"), std::string::npos);
}

TEST_F(Collect, FallbackWhenTheFileIsReadOnly)
{
    // A read-only /etc/tarncfg.inp: its old values are not read back.
    ASSERT_TRUE(sandbox_writeFile(INP, "Tree Name:OLD_TREE\n", 0600));
    ASSERT_EQ(system("mount --bind /etc/tarncfg.inp /etc/tarncfg.inp && "
                     "mount -o remount,bind,ro /etc/tarncfg.inp"),
              0);
    scriptEditorCalls({""});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_NO_FATAL_FAILURE(declineRetry());
    EXPECT_EQ(traceWith("editor "), std::vector<std::string>{"editor /tmp/tarncfg.inp 0"});
    EXPECT_NE(editorSaw(1).find("\nTree Name:**********\n"), std::string::npos) << editorSaw(1);
    system("umount /etc/tarncfg.inp");
    EXPECT_EQ(sandbox_readFile(INP), "Tree Name:OLD_TREE\n");
}

TEST_F(Collect, NeitherFileCanBeOpened)
{
    // Neither file can be opened.
    ASSERT_EQ(mkdir(INP, 0755), 0);
    ASSERT_EQ(mkdir(INP_TMP, 0755), 0);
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
    EXPECT_NE(sandbox_readFile(INP_TMP).find("# TARNCFG: Install Parameters"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Collect, CollectFallbackNeverFollowsALink,
                         testing::Range<size_t>(0, fallbackNeverFollowsALinkCases().size()),
                         [](const testing::TestParamInfo<size_t> &info) {
                             return rowName(fallbackNeverFollowsALinkCases()[info.param].name,
                                            info.param);
                         });
// Temporary files that a replacement of /etc/tarncfg.inp left in /etc.
int leftoverTemps()
{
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
    if (c.oldFile != nullptr) {
        EXPECT_EQ(sandbox_readFile(INP), c.oldFile);
    } else {
        EXPECT_FALSE(sandbox_exists(INP));
    }
    EXPECT_FALSE(sandbox_exists(INP_TMP));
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
    system("rm -rf /root/not-regular && mkdir -p /root/not-regular/dir && "
           "mkfifo /root/not-regular/fifo");
    int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, "/root/not-regular/sock");
    ASSERT_EQ(bind(sock, (struct sockaddr *)&addr, sizeof addr), 0);

    ASSERT_NE(start({"-install", "-m", "pellam", "-f", name, "-k", "kpw"}), nullptr);
    EXPECT_EQ(pty_wait(s), 1);
    EXPECT_NE(pty_output(s).find("Error opening input file for reading.\r\n"), std::string::npos)
        << pty_transcript(s);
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
    system("rm -f /etc/victim-hard");
    ASSERT_EQ(system(c.place), 0);
    scriptEditorCalls({""});
    ASSERT_NE(start({"-install", "-m", "pellam"}), nullptr);
    ASSERT_TRUE(goOn());
    ASSERT_NO_FATAL_FAILURE(declineRetry());
    EXPECT_EQ(traceWith("editor "), std::vector<std::string>{"editor /etc/tarncfg.inp 0"});
    EXPECT_TRUE(S_ISREG(fileMode(INP)));
    EXPECT_EQ(fileMode(INP) & 07777, 0600u);
    EXPECT_EQ(sandbox_readFile(INP).rfind("# TARNCFG: Install Parameters", 0), 0u);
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
    int other = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(grantpt(other), 0);
    ASSERT_EQ(unlockpt(other), 0);
    ASSERT_EQ(symlink(ptsname(other), INP), 0);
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
    close(other);
    system("rm -f /root/ctty");
}

} // namespace
