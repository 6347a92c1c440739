/* tarnctl: answers what state the host's TARN modules are in, what form
 * tarncfg would ask for, and whether a filled-in form passes, without
 * changing anything. The entry point: locale and catalog, the command line,
 * the superuser test and the hand-over to the command. */
#include <getopt.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "i18n.h"
#include "modules.h"
#include "output.h"
#include "tarncfg.h"
#include "tarnctl.h"

/* The modes of the mode options, in the order of their option codes. */
/* clang-format off */
static const int optionModes[] = { CFG_INSTALL, CFG_UNINSTALL, CFG_UPGRADE };

typedef struct CtlCommandName {
    const char *word;
    CtlCommand command;
} CtlCommandName;

static const CtlCommandName commandNames[] = {
    { "status",   CTL_STATUS   },
    { "template", CTL_TEMPLATE },
    { "check",    CTL_CHECK    },
    { "prompts",  CTL_PROMPTS  },
    { nullptr,    CTL_NONE     },
};
/* clang-format on */

enum { OPT_JSON = 256, OPT_INSTALL, OPT_UNINSTALL, OPT_UPGRADE, OPT_HELP, OPT_VERSION, OPT_ALL };

/* clang-format off */
static const struct option longOptions[] = {
    { "json",      no_argument,       nullptr, OPT_JSON      },
    { "all",       no_argument,       nullptr, OPT_ALL       },
    { "install",   no_argument,       nullptr, OPT_INSTALL   },
    { "uninstall", no_argument,       nullptr, OPT_UNINSTALL },
    { "upgrade",   no_argument,       nullptr, OPT_UPGRADE   },
    { "module",    required_argument, nullptr, 'm'           },
    { "help",      no_argument,       nullptr, OPT_HELP      },
    { "version",   no_argument,       nullptr, OPT_VERSION   },
    { nullptr,     0,                 nullptr, 0             },
};
/* clang-format on */

static int version(void)
{
    printf(_("tarnctl %s\n"), TARNCFG_VERSION);
    return 0;
}

static int moduleRow(const char *name)
{
    for (int i = 0; i < cfg_moduleRows(); i++)
        if (strcmp(moduleInfo[i].name, name) == 0)
            return i;
    return -1;
}

static CtlCommand commandNamed(const char *word)
{
    for (const CtlCommandName *c = commandNames; c->word != nullptr; c++)
        if (strcmp(c->word, word) == 0)
            return c->command;
    return CTL_NONE;
}

/* What the words ask for beyond the options. */
typedef struct CtlParse {
    int help, version, modes, named, failed;
} CtlParse;

/* Reads the options into opt and the parse record; the words that are not
 * options stay at argv[optind...]. Reports each bad option. */
static void readOptions(int argc, char **argv, CtlOptions *opt, CtlParse *p)
{
    int c;
    opterr = 0;
    optind = 0;
    while ((c = getopt_long(argc, argv, ":m:", longOptions, nullptr)) != -1) {
        switch (c) {
        case OPT_JSON:
            opt->json = 1;
            break;
        case OPT_ALL:
            opt->all = 1;
            break;
        case OPT_INSTALL:
        case OPT_UNINSTALL:
        case OPT_UPGRADE:
            opt->mode = optionModes[c - OPT_INSTALL];
            p->modes++;
            break;
        case 'm': {
            int row = moduleRow(optarg);
            p->named = 1;
            if (row < 0) {
                /* TRANSLATORS: %s is the word given after -m. */
                fprintf(stderr, _("tarnctl: unknown module '%s'\n"), optarg);
                p->failed = 1;
            } else {
                opt->modules |= 1 << row;
            }
            break;
        }
        case OPT_HELP:
            p->help = 1;
            break;
        case OPT_VERSION:
            p->version = 1;
            break;
        case ':':
            /* TRANSLATORS: %s is the option as it was typed. */
            fprintf(stderr, _("tarnctl: option '%s' needs a value\n"), argv[optind - 1]);
            p->failed = 1;
            break;
        default:
            /* TRANSLATORS: %s is the word as it was typed. */
            fprintf(stderr, _("tarnctl: invalid option '%s'\n"), argv[optind - 1]);
            p->failed = 1;
            break;
        }
    }
}

/* The command word, the mode, the modules and FILE: 0 when they fit
 * together, else -1 after saying why. */
static int checkWords(int argc, char **argv, CtlOptions *opt, const CtlParse *p)
{
    if (optind >= argc) {
        fputs(_("tarnctl: no command given\n"), stderr);
        return -1;
    }
    opt->command = commandNamed(argv[optind]);
    if (opt->command == CTL_NONE) {
        /* TRANSLATORS: %s is the word given as the command. */
        fprintf(stderr, _("tarnctl: unknown command '%s'\n"), argv[optind]);
        return -1;
    }
    const char *word = argv[optind++];
    if (opt->command == CTL_STATUS && (p->modes != 0 || p->named)) {
        fputs(_("tarnctl: status takes no mode and no module\n"), stderr);
        return -1;
    }
    if (opt->command == CTL_PROMPTS && (p->modes != 0 || p->named)) {
        fputs(_("tarnctl: prompts takes no mode and no module\n"), stderr);
        return -1;
    }
    if (opt->all && opt->command != CTL_TEMPLATE) {
        fputs(_("tarnctl: only template takes --all\n"), stderr);
        return -1;
    }
    if (opt->command != CTL_STATUS && opt->command != CTL_PROMPTS && p->modes != 1) {
        /* TRANSLATORS: %s is the command (template, check). */
        fprintf(stderr, _("tarnctl: %s needs exactly one of --install, --uninstall, --upgrade\n"),
                word);
        return -1;
    }
    if (opt->command == CTL_CHECK) {
        if (optind >= argc) {
            fputs(_("tarnctl: check needs the FILE to test\n"), stderr);
            return -1;
        }
        opt->file = argv[optind++];
    }
    if (optind < argc) {
        /* TRANSLATORS: %s is the word that was not expected. */
        fprintf(stderr, _("tarnctl: unexpected argument '%s'\n"), argv[optind]);
        return -1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (setlocale(LC_ALL, "") == nullptr) {
        const char *current = setlocale(LC_ALL, nullptr);
        fprintf(stderr, _("Error setting locale. Using current locale = %s.\n"),
                current != nullptr ? current : "");
    }
    textdomain(TARN_TEXTDOMAIN);

    CtlOptions opt = {CTL_NONE, 0, 0, nullptr, 0, 0};
    CtlParse parse = {0, 0, 0, 0, 0};
    readOptions(argc, argv, &opt, &parse);
    if (parse.failed)
        return ctl_usageError();
    if (parse.help)
        return ctl_help();
    if (parse.version)
        return version();

    if (checkWords(argc, argv, &opt, &parse) != 0)
        return ctl_usageError();
    /* nothing of the host is looked at for anybody else */
    if (!is_root_user()) {
        fputs(_("You must be root user to execute this program.\n"), stderr);
        return 1;
    }

    int status;
    switch (opt.command) {
    case CTL_STATUS:
        status = ctl_status(&opt);
        break;
    case CTL_TEMPLATE:
        status = ctl_template(&opt);
        break;
    case CTL_PROMPTS:
        status = ctl_prompts(&opt);
        break;
    default:
        status = ctl_check(&opt);
        break;
    }
    /* an answer that did not reach its reader whole is no answer */
    if (fflush(stdout) != 0 || ferror(stdout))
        return CTL_EXIT_NO;
    return status;
}
