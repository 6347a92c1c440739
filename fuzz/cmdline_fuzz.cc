/* The command-line parser. Input: a byte whose low three bits are the mask
 * of installed modules, then the arguments, separated by NUL bytes. The
 * options that getopt hands out are taken first with a fresh parser state;
 * a small reference of the parser's rules over them gives the result, the
 * mask, the counters and values and the usage text, which the parser must
 * match. The parser must leave every argument as it was, but for the
 * values of -k, which it wipes. */
#include <getopt.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_target.h"
#include "parser_state.h"
#include "tarncfg.h"

/* The parser wipes each -k value it consumes from the argument vector.
 * Turn this off only for a tree whose parser does not yet do so. */
#define CHECK_K_WIPED 1

namespace
{

const char optionString[] = "f:k:i:u:m:q:";

/* One option as getopt handed it out; arg points into the argument. */
struct Option {
    int letter;
    const char *arg;
    std::string argText;
};

/* The reference's view of the parser's process-wide values. */
struct Expected {
    int install = 0, uninstall = 0, upgrade = 0;
    int m = 0, q = 0, f = 0, k = 0, err = 0;
    std::string inputFile, password;
    int modNum = -1;
    int req = 0;
    bool named = false;
};

/* The options getopt gives for argv, read as the parser reads them: until
 * none is left or the last argument has been consumed. */
std::vector<Option> readOptions(int argc, char **argv, int *endIndex)
{
    std::vector<char *> copy(argv, argv + argc + 1);
    std::vector<Option> options;
    optind = 0;
    opterr = 0;
    int opt;
    while ((opt = getopt(argc, copy.data(), optionString)) != -1) {
        options.push_back({opt, optarg, optarg != nullptr ? optarg : ""});
        if (optind == argc)
            break;
    }
    *endIndex = optind;
    opterr = 1;
    return options;
}

bool noOperation(const Expected &e)
{
    return e.install == 0 && e.uninstall == 0 && e.upgrade == 0;
}

void nameModule(Expected &e, const std::string &arg, int available, bool setModNum)
{
    for (int i = 0; i < CFG_MAX_MODULES && moduleInfo[i].name != nullptr; i++) {
        if (arg != moduleInfo[i].name)
            continue;
        e.named = true;
        if (available & (1 << i))
            e.req |= 1 << i;
        else
            e.err++;
        if (setModNum)
            e.modNum = i;
    }
}

std::string usage(int mask)
{
    std::string text = "tarncfg: Usage:\ntarncfg { -install | -uninstall } [-m <module>]\n"
                       "where module can be ";
    const char *sep = "";
    for (int i = 0; i < CFG_MAX_MODULES && moduleInfo[i].name != nullptr; i++) {
        if (mask & (1 << i)) {
            text += sep;
            text += moduleInfo[i].name;
            sep = ", ";
        }
    }
    return text + "\n\n";
}

/* The parser's rules over the options read; returns the result and sets
 * *mask to what the parser hands back (before the plug-ins are loaded). */
int reference(const std::vector<Option> &options, bool leftOver, int available, Expected &e,
              int *mask)
{
    for (const Option &o : options) {
        const std::string &a = o.argText;
        switch (o.letter) {
        case 'i':
            if (e.uninstall == 0 && e.upgrade == 0 && a == "nstall")
                e.install++;
            else
                e.err++;
            break;
        case 'u':
            if (e.install == 0 && a == "ninstall")
                e.uninstall++;
            else if (e.install == 0 && a == "pgrade")
                e.upgrade++;
            else
                e.err++;
            break;
        case 'k':
            if (e.k++ == 0)
                e.password = a;
            else
                e.err++;
            break;
        case 'f':
            if (e.f++ == 0)
                e.inputFile = a;
            else
                e.err++;
            break;
        case 'm':
            if (noOperation(e))
                e.err++;
            nameModule(e, a, available, false);
            e.m++;
            break;
        case 'q':
            if (e.q++ != 0 || !noOperation(e))
                e.err++;
            else
                nameModule(e, a, available, true);
            e.m++;
            break;
        default:
            e.err++;
            break;
        }
    }
    *mask = available;
    if (leftOver)
        e.err++;
    if (noOperation(e) && e.q == 0)
        return -1;
    if (!noOperation(e) && e.q != 0)
        e.err++;
    if (e.err != 0)
        return -1;
    if (e.m != 0) {
        if (!e.named)
            return -1;
        *mask = available & e.req;
    }
    return e.install     ? CFG_INSTALL
           : e.uninstall ? CFG_UNINSTALL
           : e.upgrade   ? CFG_UPGRADE
                         : CFG_CMDLINE;
}

/* The modules whose plug-ins load in this host, asked once. */
int loadable()
{
    static int mask = -1;
    if (mask < 0)
        mask = cfg_getsymbols(0x07);
    return mask;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int available = data[0] & 0x07;
    const int loads = loadable();

    /* Writable words, as the kernel hands them to main. */
    std::vector<std::string> words{"tarncfg"};
    std::string rest((const char *)data + 1, size - 1);
    if (size > 1) {
        size_t start = 0;
        for (;;) {
            size_t end = rest.find('\0', start);
            words.push_back(
                rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    std::vector<std::vector<char>> store;
    for (const std::string &w : words)
        store.emplace_back(w.c_str(), w.c_str() + w.size() + 1);
    std::vector<char *> argv;
    for (std::vector<char> &w : store)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = (int)words.size();

    int endIndex = 0;
    std::vector<Option> options = readOptions(argc, argv.data(), &endIndex);
    Expected e;
    int expectedMask = available;
    int expected =
        argc <= 1 ? -1 : reference(options, endIndex != argc, available, e, &expectedMask);
    if (expected >= 0)
        expectedMask &= loads;

    resetParser();
    /* getopt's state is process-wide: renew it, as a fresh process has it. */
    optind = 0;
    int mask = available;
    Capture c;
    captureStderr(&c);
    int result = cfg_parseline(argc, argv.data(), &mask);
    std::string err = releaseStderr(&c);

    FUZZ_CHECK(result == expected, "result");
    FUZZ_CHECK(mask == expectedMask, "mask");
    if (result < 0) {
        /* getopt's own diagnostics may come first; the usage text is last
         * and shown once */
        std::string text = usage(available);
        FUZZ_CHECK(err.size() >= text.size() &&
                       err.compare(err.size() - text.size(), text.size(), text) == 0,
                   err.c_str());
        FUZZ_CHECK(err.find(text) == err.size() - text.size(), "usage text twice");
    } else {
        FUZZ_CHECK(err.empty(), err.c_str());
        if (result == CFG_CMDLINE)
            FUZZ_CHECK(modNum >= 0 && modNum < 3, "query without a module");
    }

    FUZZ_CHECK(installFlag == e.install && uninstallFlag == e.uninstall && upgradeFlag == e.upgrade,
               "operation counters");
    FUZZ_CHECK(mFlag == e.m && qFlag == e.q && fFlag == e.f && kFlag == e.k, "option counters");
    FUZZ_CHECK(errFlag == e.err, "errFlag");
    FUZZ_CHECK(modNum == e.modNum && reqModules == e.req, "modNum, reqModules");
    FUZZ_CHECK(e.f == 0 ? inputFile == nullptr : inputFile != nullptr && e.inputFile == inputFile,
               "inputFile");
    FUZZ_CHECK(e.k == 0 ? pass_word == nullptr : pass_word != nullptr && e.password == pass_word,
               "pass_word");

    /* Every argument as it was, but for the bytes of each -k value. */
    std::vector<std::string> wiped(words);
    for (const Option &o : options) {
        if (o.letter != 'k' || o.arg == nullptr)
            continue;
        for (size_t w = 0; w < store.size(); w++) {
            /* the value may stand attached to its option: find its word */
            uintptr_t begin = (uintptr_t)store[w].data(), arg = (uintptr_t)o.arg;
            if (arg >= begin && arg < begin + store[w].size()) {
                size_t at = arg - begin;
                wiped[w].replace(at, std::string::npos, std::string(wiped[w].size() - at, '\0'));
            }
        }
    }
    for (size_t w = 0; w < store.size(); w++) {
        std::string now(store[w].data(), store[w].size() - 1);
#if CHECK_K_WIPED
        FUZZ_CHECK(now == wiped[w], "argument changed, or a -k value not wiped");
#else
        FUZZ_CHECK(now == words[w] || now == wiped[w], "argument changed");
#endif
    }

    resetParser();
    return 0;
}
