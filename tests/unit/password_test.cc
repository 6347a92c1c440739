/* The password dialogue leaves no secret behind: this binary is linked with
 * the dialogue's calls of cfg_wipe routed through __wrap_cfg_wipe, which
 * notes what each wiped buffer still held before it hands it on. Runs inside
 * the simulated host. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "password.h"

namespace
{

struct Wipe {
    const void *at;
    size_t size;
    std::string held; /* up to the first NUL */
};
std::vector<Wipe> wipes;

} // namespace

extern "C" void __real_cfg_wipe(void *buf, size_t size);
extern "C" void __wrap_cfg_wipe(void *buf, size_t size);

extern "C" void __wrap_cfg_wipe(void *buf, size_t size)
{
    if (buf != nullptr)
        wipes.push_back(
            {buf, size, std::string((const char *)buf, strnlen((const char *)buf, size))});
    __real_cfg_wipe(buf, size);
}

namespace
{

/* The buffers of at least size bytes that were wiped while they held text. */
size_t buffersWipedHolding(const std::string &text, size_t size)
{
    std::set<const void *> at;
    for (const Wipe &w : wipes)
        if (w.size >= size && w.held == text)
            at.insert(w.at);
    return at.size();
}

TEST(PasswordWipe, ReplacedPasswordIsWipedBeforeItIsFreed)
{
    ASSERT_EQ(cfg_keepPassword("one"), 0);
    const void *old = password;
    wipes.clear();
    ASSERT_EQ(cfg_keepPassword("two"), 0);
    EXPECT_STREQ(password, "two");
    ASSERT_EQ(wipes.size(), 1u) << "the password kept before was freed unwiped";
    EXPECT_EQ(wipes[0].at, old);
    EXPECT_EQ(wipes[0].held, "one");
    EXPECT_GE(wipes[0].size, 3u);
}

/* A dialogue with re-entry, in a child of its own session, so that the
 * entries come from the standard input: both entry buffers are wiped while
 * they hold the password. */
TEST(PasswordWipe, BothEntriesAreWipedAfterTheDialogue)
{
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const char typed[] = "Pw-one\nPw-one\n";
    ASSERT_EQ(write(in[1], typed, strlen(typed)), (ssize_t)strlen(typed));
    close(in[1]);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();
        alarm(20);
        dup2(in[0], STDIN_FILENO);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        CfgPasswordAsk ask = {"CN=admin.O=corp", 1024, 1, 0, "too long\n"};
        wipes.clear();
        int r = cfg_askPassword(&ask);
        std::string text = "result " + std::to_string(r) + ", password " +
                           (password ? password : "none") + ", entries wiped " +
                           std::to_string(buffersWipedHolding("Pw-one", 1024));
        _exit(write(out[1], text.data(), text.size()) == (ssize_t)text.size() ? 0 : 91);
    }
    close(in[0]);
    close(out[1]);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        got.append(buf, (size_t)n);
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(got, "result 0, password Pw-one, entries wiped 2");
}

} // namespace
