/* The command line: the option counters and values, the parser that turns
 * the arguments into the mode and the module mask of the run, and the usage
 * text. */
#include <getopt.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cmdline.h"
#include "i18n.h"
#include "modules.h"
#include "wipe.h"

/* The option letters, each with its argument. */
static const char optionLetters[] = "f:k:i:u:m:q:";

/* Overwrites an argument in place, so that the process listing no longer
 * shows the password typed on the command line. */
static void wipeArgument(char *arg)
{
    if (arg != nullptr)
        cfg_wipe(arg, strlen(arg));
}

/* Matches a -m or -q argument against the module names. Returns 1 when it
 * named a module; sets the module's bit in reqModules when its package is
 * installed (else counts an error) and, with setModNum, remembers its row. */
static int nameModule(const char *arg, int available, int setModNum)
{
    int named = 0;

    for (int i = 0; i < cfg_moduleRows(); i++) {
        if (strcmp(arg, moduleInfo[i].name) != 0)
            continue;
        named = 1;
        if (available & (1 << i))
            reqModules |= 1 << i;
        else
            errFlag++;
        if (setModNum)
            modNum = i;
    }
    return named;
}

static int noOperation(void)
{
    return installFlag == 0 && uninstallFlag == 0 && upgradeFlag == 0;
}

/* Moves the word of argv that holds value (an option's argument, which may
 * sit inside the word, as in "-kVALUE") to a private copy and wipes the
 * value in the original string. */
static int hideValue(int argc, char **argv, char *value)
{
    uintptr_t at = (uintptr_t)value;
    for (int i = 0; i < argc; i++) {
        uintptr_t start = (uintptr_t)argv[i];
        if (argv[i] == nullptr || at < start || at > start + strlen(argv[i]))
            continue;
        char *copy = strdup(argv[i]);
        if (copy == nullptr)
            return -1;
        argv[i] = copy;
        wipeArgument(value);
        return 0;
    }
    return -1;
}

int cfg_hidePassword(int argc, char **argv)
{
    if (argc <= 1 || argv == nullptr)
        return 0;
    /* the option parser reorders the vector it reads: it reads a copy here,
     * so the real parse later meets the words in their first order */
    char **scan = (char **)calloc((size_t)argc + 1, sizeof *scan);
    if (scan == nullptr)
        return -1;
    memcpy(scan, argv, (size_t)argc * sizeof *scan);

    int result = 0;
    int savedOpterr = opterr;
    opterr = 0; /* the parse proper reports the errors */
    optind = 0;
    int opt;
    while ((opt = getopt(argc, scan, optionLetters)) != -1) {
        if (opt == 'k' && optarg != nullptr && hideValue(argc, argv, optarg) != 0)
            result = -1;
        if (optind == argc)
            break;
    }
    opterr = savedOpterr;
    optind = 0;
    free(scan);
    return result;
}

int cfg_usage(int mask)
{
    fprintf(stderr,
            /* TRANSLATORS: the usage text; both %s are the program's name. The options stay
               as they are. The module names follow the last blank on the same line. */
            _("%s: Usage:\n%s { -install | -uninstall } [-m <module>]\nwhere module can be "),
            exec_name, exec_name);
    int first = 1;
    for (int i = 0; i < cfg_moduleRows(); i++) {
        if (!(mask & (1 << i)))
            continue;
        if (!first)
            fputs(", ", stderr);
        fputs(moduleInfo[i].name, stderr);
        first = 0;
    }
    /* TRANSLATORS: a lone line end, printed twice after the usage text's module list:
       translate it as a line end alone. */
    fputs(_("\n"), stderr);
    fputs(_("\n"), stderr);
    return 0;
}

/* Counts one option into the flags and values; a letter or an argument that
 * does not fit the options taken so far counts an error. Sets *named when a
 * -m or -q argument named a module. */
static void takeOption(int opt, char *arg, int available, int *named)
{
    switch (opt) {
    case 'i':
        if (uninstallFlag == 0 && upgradeFlag == 0 && strcmp(arg, "nstall") == 0)
            installFlag++;
        else
            errFlag++;
        break;
    case 'u':
        if (installFlag == 0 && strcmp(arg, "ninstall") == 0)
            uninstallFlag++;
        else if (installFlag == 0 && strcmp(arg, "pgrade") == 0)
            upgradeFlag++;
        else
            errFlag++;
        break;
    case 'k':
        /* Keep a copy and clear the argument at once, the second one too. */
        if (kFlag++ == 0) {
            pass_word = strdup(arg);
            if (pass_word == nullptr)
                errFlag++;
        } else {
            errFlag++;
        }
        wipeArgument(arg);
        break;
    case 'f':
        if (fFlag++ == 0)
            inputFile = arg;
        else
            errFlag++;
        break;
    case 'm':
        if (noOperation())
            errFlag++;
        if (nameModule(arg, available, 0))
            *named = 1;
        mFlag++;
        break;
    case 'q':
        if (qFlag++ != 0 || !noOperation())
            errFlag++;
        else if (nameModule(arg, available, 1))
            *named = 1;
        mFlag++;
        break;
    default:
        errFlag++;
        break;
    }
}

/* Judges the combination of the options taken: the module mask of the run,
 * or -1 when the usage text is due (no operation and no query, an operation
 * with a query, any error, or -m and -q that named no module). */
static int judgeOptions(int available, int named)
{
    if (noOperation() && qFlag == 0)
        return -1;
    if (!noOperation() && qFlag != 0)
        errFlag++;
    if (errFlag != 0)
        return -1;
    if (mFlag != 0 && !named)
        return -1;
    return mFlag != 0 ? available & reqModules : available;
}

int cfg_parseline(int argc, char **argv, int *availModules)
{
    int available = *availModules;
    int named = 0;

    if (argc <= 1) {
        cfg_usage(available);
        return -1;
    }

    /* Scan from the first argument, with the parser's state renewed. */
    optind = 0;
    int opt;
    while ((opt = getopt(argc, argv, optionLetters)) != -1) {
        takeOption(opt, optarg, available, &named);
        /* A word before the last option is passed over: reading ends as
         * soon as the last argument has been consumed. */
        if (optind == argc)
            break;
    }
    if (optind != argc)
        errFlag++;

    int mask = judgeOptions(available, named);
    if (mask < 0) {
        cfg_usage(available);
        return -1;
    }
    *availModules = cfg_getsymbols(mask);

    if (installFlag != 0)
        return CFG_INSTALL;
    if (uninstallFlag != 0)
        return CFG_UNINSTALL;
    if (upgradeFlag != 0)
        return CFG_UPGRADE;
    return CFG_CMDLINE;
}
