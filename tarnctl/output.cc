/* What tarnctl prints beyond each command's own answer: the usage text, on
 * stderr after a usage error or as the start of --help, and the JSON object
 * of an answer on one line. */
#include <stdio.h>

#include <string>

#include "i18n.h"
#include "output.h"
#include "tarnctl.h"

static const char *usageText(void)
{
    /* TRANSLATORS: the command words, the options and the placeholders
       MODULE and FILE are typed as they stand: keep them, and keep the
       lines aligned. */
    return _("usage: tarnctl status [--json]\n"
             "       tarnctl template (--install | --uninstall | --upgrade) [-m MODULE]... "
             "[--all] [--json]\n"
             "       tarnctl check (--install | --uninstall | --upgrade) [-m MODULE]... FILE "
             "[--json]\n"
             "       tarnctl prompts [--json]\n"
             "       tarnctl --help | --version\n");
}

int ctl_usageError(void)
{
    fputs(usageText(), stderr);
    return CTL_EXIT_USAGE;
}

int ctl_help(void)
{
    fputs(usageText(), stdout);
    /* TRANSLATORS: the command words and the options are typed as they stand:
       keep them, and keep the descriptions in one column. */
    fputs(_("\n"
            "Answers questions about the host's TARN modules and changes nothing.\n"
            "\n"
            "  status           each module's package, version, plug-in and configured\n"
            "                   state, the services and the configuration store\n"
            "  template         the parameter form that tarncfg would write for the mode\n"
            "  check FILE       tests a filled-in form as tarncfg reads it back, every\n"
            "                   failing value\n"
            "  prompts          the questions tarncfg asks on its terminal\n"
            "  --install, --uninstall, --upgrade\n"
            "                   the mode of the form\n"
            "  -m, --module MODULE\n"
            "                   this module only (repeatable); without it, the modules\n"
            "                   that tarncfg would visit\n"
            "  --all            template: every row of the mode, whatever the host's state\n"
            "  --json           one JSON object on the standard output\n"
            "  --help           print this help\n"
            "  --version        print the version\n"
            "\n"
            "Exit status: 0 done (check: the values pass), 1 no form or the values do\n"
            "not pass, 2 a usage error or a FILE that cannot be read, 3 (status) a\n"
            "package query that cannot run.\n"),
          stdout);
    return 0;
}

void ctl_printJson(const nlohmann::ordered_json &object)
{
    std::string text =
        object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    fputs(text.c_str(), stdout);
    fputc('\n', stdout);
}
