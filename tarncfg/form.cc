/* The parameter file: the writer that lays out a commented form for a mode
 * and a module mask, and the reader that takes one value line back into the
 * slot of the row it names. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "form.h"
#include "i18n.h"
#include "modules.h"
#include "params.h"

/* The block format, looked up in the catalog on the first write. */
const char *paramformat;

const char seperator[] = "------------------------------------------------------------------------";

/* "(key)" fits here for any key the store can name. */
#define KEYTEXT_SIZE 1024

/* The mode's name in the catalog's words: the table holds the untranslated
 * names, which the plug-ins see. */
static const char *modeDisplayName(int mode)
{
    if (mode < CFG_CMDLINE || mode > CFG_UPGRADE)
        return "";
    return _(modeName[mode]);
}

/* The block format, looked up in the catalog on its first use and kept in
 * paramformat for the rest of the process. It hands its argument's format
 * on, so -Wformat checks each write against the untranslated text. */
static const char *blockFormat(const char *text) __attribute__((format_arg(1)));
static const char *blockFormat(const char *text)
{
    if (paramformat == nullptr)
        paramformat = _(text);
    return paramformat;
}

const char *cfg_formValue(const CfgParam *row)
{
    if (row->value != nullptr && *row->value != nullptr && **row->value != '\0')
        return *row->value;
    if (row->defaultValue != nullptr && row->defaultValue[0] != '\0')
        return row->defaultValue;
    return nullptr;
}

/* The description as the form shows it: the catalog's text, then each
 * numbered choice on a line of its own. Written into a stream in memory, so
 * that no translation is cut short; the caller frees it. Null when no memory
 * is left (the caller then shows the bare description). */
static char *rowDescription(const CfgParam *row)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    if (out == nullptr)
        return nullptr;
    if (row->description != nullptr)
        fputs(_(row->description), out);
    for (const CfgChoice *c = row->choices; c != nullptr && c->value != nullptr; c++)
        /* TRANSLATORS: one numbered choice of a row, on a line of its own after the row's
           description: the first %s is the number, which the user types, the second what
           it does. Keep the line break with the two tabs and the blank after it, so that
           the tool skips the line. */
        fprintf(out, _("\n\t\t %s to %s"), c->value, _(c->text));
    if (fclose(out) != 0) {
        free(text);
        return nullptr;
    }
    return text;
}

void cfg_writeFormBlock(FILE *fp, const CfgParam *row)
{
    char keyText[KEYTEXT_SIZE];
    keyText[0] = '\0';
    if (row->key != nullptr)
        snprintf(keyText, sizeof keyText, "(%s)", row->key);

    const char *value = cfg_formValue(row);
    if (value == nullptr)
        /* TRANSLATORS: the placeholder of a value still to be filled in. A value that
           begins with five asterisks is taken as not given, so keep the ten
           asterisks (at least the first five) exactly as they are. */
        value = _("**********");

    char *description = rowDescription(row);
    const char *example = row->example ? row->example : "";
    /* TRANSLATORS: "Required" and "Optional" follow the "# Required: " line of the
       parameter file's block format, saying whether a value must be given. */
    const char *required = row->required ? _("Required") : _("Optional");

    fprintf(fp,
            /* TRANSLATORS: one parameter block of the parameter file. Keep the ten %s
               in this order and every line end. Lines 2 to 5 are comments and must
               begin with "#". The line "%s:%s" is the label, a colon and the value,
               which the tool reads back: change nothing on it, nor on the separator
               lines. */
            blockFormat(N_("%s\n# ParamName: %s\n# Description: %s\n# Example: %s%s:%s\n"
                           "# Required: %s\n%s\n%s:%s\n\n")),
            seperator, row->label,
            description != nullptr ? description
                                   : (row->description != nullptr ? _(row->description) : ""),
            row->label, keyText, example, required, seperator, row->label, value);
    free(description);
}

static void walkTable(const CfgParam *table, int module, int mode, const CfgFormWalk *walk)
{
    if (table == nullptr)
        return;
    for (const CfgParam *row = table; row->label != nullptr; row++)
        if (cfg_paramInMode(row, mode))
            walk->row(walk->ctx, module, row);
}

void cfg_walkForm(int mode, int mask, const CfgFormWalk *walk)
{
    walkTable(common_params, -1, mode, walk);
    for (int i = 0; i < cfg_moduleRows(); i++) {
        if (!(mask & (1 << i)))
            continue;
        if (walk->module != nullptr)
            walk->module(walk->ctx, i);
        walkTable(moduleInfo[i].params, i, mode, walk);
    }
}

static void writeHeading(void *ctx, int module)
{
    FILE *fp = (FILE *)ctx;
    const CfgModule *mod = &moduleInfo[module];
    /* TRANSLATORS: a heading line of the parameter file: keep the leading "#" and
       the line end. %s is the module's name (tarn, pellam, veldra). */
    fprintf(fp, _("# Parameters Specific to %s module\n"), mod->name);
    if (mod->prereqs != nullptr)
        for (const char **p = mod->prereqs; *p != nullptr; p++)
            /* TRANSLATORS: a comment line of the parameter file: keep the leading "#". */
            fprintf(fp, _("# %s\n"), *p);
    fputs("\n", fp);
}

static void writeRow(void *ctx, int module, const CfgParam *row)
{
    (void)module;
    cfg_writeFormBlock((FILE *)ctx, row);
}

int cfg_createInpFile(FILE *fp, int mode, int mask)
{
    const char *name = modeDisplayName(mode);
    /* TRANSLATORS: the header lines of the parameter file must each begin with "#"
       and keep their line ends, or the tool would read them as values. %s is
       the mode's name as the catalog translates it ("Install", "Uninstall",
       "Upgrade", "Command Line"). */
    fprintf(fp, _("# TARNCFG: %s Parameters\n"), name);
    /* TRANSLATORS: a header line of the parameter file: keep the leading "#" and the
       line end. */
    fputs(_("# Please enter the values for the following parameters, save & quit the editor.\n"),
          fp);
    /* TRANSLATORS: a header line of the parameter file: keep the leading "#" and the
       line end. */
    fputs(_("# The current or preferred values for the parameters are displayed. You may change "
            "them.\n"),
          fp);
    /* TRANSLATORS: a header line of the parameter file, followed by an empty line:
       keep the leading "#" and both line ends. %s is the mode, as above. */
    fprintf(fp, _("# Common Input Parameters for %s\n\n"), name);

    CfgFormWalk walk = {fp, writeHeading, writeRow};
    cfg_walkForm(mode, mask, &walk);
    return 0;
}

static CfgParam *findRow(CfgParam *table, const char *name)
{
    if (table == nullptr)
        return nullptr;
    for (CfgParam *row = table; row->label != nullptr; row++)
        if (strcmp(row->label, name) == 0)
            return row;
    return nullptr;
}

/* The common table first, then the tables of the masked modules in row
 * order; a row's modes play no part. */
static CfgParam *findParam(const char *name, int mask)
{
    CfgParam *row = findRow(common_params, name);
    for (int i = 0; row == nullptr && i < cfg_moduleRows(); i++)
        if (mask & (1 << i))
            row = findRow(moduleInfo[i].params, name);
    return row;
}

int cfg_getParams(char *line, int mask)
{
    /* comments, empty lines and the continuation lines of long texts */
    if (line == nullptr || line[0] == '#' || isspace((unsigned char)line[0]))
        return -1;

    size_t len = strlen(line);
    if (len > 0 && line[len - 1] == '\n')
        line[--len] = '\0';

    char *colon = strchr(line, ':');
    if (colon == nullptr)
        return -1;
    *colon = '\0';
    char *value = colon + 1;
    if (*value == '\0')
        return -1;

    /* the example line's "label(key)" still names its row */
    char *paren = strchr(line, '(');
    if (paren != nullptr)
        *paren = '\0';

    value += strspn(value, " \t");
    if (*value == '\0' || strncmp(value, CFG_MASKED_VALUE, CFG_MASKED_VALUE_LEN) == 0)
        return -1;

    char *end = value + strlen(value);
    while (end > value && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n'))
        *--end = '\0';
    /* a value made only of newlines is as empty as none */
    if (*value == '\0')
        return -1;

    CfgParam *row = findParam(line, mask);
    if (row == nullptr || row->value == nullptr)
        return -1;
    cfg_setSlot(row->value, value);
    return 0;
}
