/* The command-line parser. Input: a byte whose low three bits are the mask
 * of installed modules, then the arguments, separated by NUL bytes. Checked:
 * no crash; the parser leaves every argument as it was, but for the values
 * of -k, which it wipes; a refusal prints the usage text that cfg_usage
 * gives, once and last, an accepted line prints nothing; the result is one
 * of the modes, its mask within the installed and loadable modules, and
 * the counters and values agree with it. */
#include <getopt.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_target.h"
#include "parser_state.h"
#include "tarncfg.h"

namespace
{

const char optionString[] = "f:k:i:u:m:q:";

/* One option as getopt handed it out; arg points into the argument. */
struct Option {
    int letter;
    const char *arg;
};

/* The options getopt gives for argv, read as the parser reads them: until
 * none is left or the last argument has been consumed. Only where each -k
 * value lies is taken from them. */
std::vector<Option> readOptions(int argc, char **argv)
{
    std::vector<char *> copy(argv, argv + argc + 1);
    std::vector<Option> options;
    optind = 0;
    opterr = 0;
    int opt;
    while ((opt = getopt(argc, copy.data(), optionString)) != -1) {
        options.push_back({opt, optarg});
        if (optind == argc)
            break;
    }
    opterr = 1;
    return options;
}

/* The usage text as the tool prints it for the mask. */
std::string usage(int mask)
{
    Capture c;
    captureStderr(&c);
    cfg_usage(mask);
    return releaseStderr(&c);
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
        for (const std::string &word : splitAtNul(rest))
            words.push_back(word);
    }
    std::vector<std::vector<char>> store;
    for (const std::string &w : words)
        store.emplace_back(w.c_str(), w.c_str() + w.size() + 1);
    std::vector<char *> argv;
    for (std::vector<char> &w : store)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = (int)words.size();

    std::vector<Option> options = readOptions(argc, argv.data());
    std::string text = usage(available);

    resetParser();
    /* getopt's state is process-wide: renew it, as a fresh process has it. */
    optind = 0;
    int mask = available;
    Capture c;
    captureStderr(&c);
    int result = cfg_parseline(argc, argv.data(), &mask);
    std::string err = releaseStderr(&c);

    FUZZ_CHECK(result >= -1 && result <= CFG_UPGRADE, "result");
    if (result < 0) {
        FUZZ_CHECK(mask == available, "mask changed by a refusal");
        /* getopt's own diagnostics may come first; the usage text is last
         * and shown once */
        FUZZ_CHECK(err.size() >= text.size() &&
                       err.compare(err.size() - text.size(), text.size(), text) == 0,
                   err.c_str());
        FUZZ_CHECK(err.find(text) == err.size() - text.size(), "usage text twice");
    } else {
        FUZZ_CHECK(err.empty(), err.c_str());
        FUZZ_CHECK((mask & ~(available & loads)) == 0, "mask beyond the loadable modules");
        FUZZ_CHECK(errFlag == 0, "accepted with an error counted");
        int operations = installFlag + uninstallFlag + upgradeFlag;
        /* an operation may be given more than once, and an uninstall may
         * come with an upgrade, which it takes first */
        FUZZ_CHECK(result == CFG_CMDLINE ? operations == 0 && qFlag == 1
                                         : operations >= 1 && qFlag == 0,
                   "operation counters");
        FUZZ_CHECK(fFlag <= 1 && kFlag <= 1, "option counters");
        if (result == CFG_CMDLINE)
            FUZZ_CHECK(modNum >= 0 && modNum < 3, "query without a module");
        if (mFlag != 0)
            FUZZ_CHECK((mask & ~reqModules) == 0, "mask beyond the modules named");
        FUZZ_CHECK((fFlag == 0) == (inputFile == nullptr), "inputFile");
        FUZZ_CHECK((kFlag == 0) == (pass_word == nullptr), "pass_word");
    }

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
        FUZZ_CHECK(now == wiped[w], "argument changed, or a -k value not wiped");
    }

    resetParser();
    return 0;
}
