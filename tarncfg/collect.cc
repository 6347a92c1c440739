/* Parameter collection: prefill from the configuration store, the tables
 * adjusted to the run, the parameter file edited (or named with -f), read
 * back and tested with retries, then the administrator's password. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "collect.h"
#include "confstore.h"
#include "console.h"
#include "editor.h"
#include "form.h"
#include "formopen.h"
#include "i18n.h"
#include "moduleapi.h"
#include "modules.h"
#include "paramlabels.h"
#include "params.h"
#include "password.h"
#include "rules.h"

#define STORE_VALUE_SIZE 1024
#define PROMPT_SIZE 1024

/* Rows switched off for the rest of the process, by table and label. */
static void switchOffRows(CfgParam *table, const char *label)
{
    for (CfgParam *row = table; row != nullptr && row->label != nullptr; row++) {
        if (strcmp(row->label, label) == 0) {
            row->required = 0;
            row->modes = 0;
        }
    }
}

static void prefillTable(CfgParam *table, int mode)
{
    char buf[STORE_VALUE_SIZE];

    for (CfgParam *row = table; row != nullptr && row->label != nullptr; row++) {
        if (!cfg_paramInMode(row, mode) || row->key == nullptr)
            continue;
        if (GetParam(row->key, buf, (int)sizeof buf) > 0)
            cfg_setSlot(row->value, buf);
    }
}

int cfg_getConfiguredParams(int mode, int mask)
{
    if (UpdateConfig() == 0) {
        /* TRANSLATORS: %s is a single blank. */
        fprintf(stderr, _("Unable to read from TARN configuration file: %s.\n"), " ");
        return -1;
    }
    prefillTable(common_params, mode);
    for (int i = 0; i < cfg_moduleRows(); i++) {
        if (mask & (1 << i))
            prefillTable(moduleInfo[i].params, mode);
    }
    return 0;
}

void cfg_adjustTables(int mode, int mask)
{
    if (treeNameExists() == 1) {
        switchOffRows(common_params, LABEL_TREE_NAME);
        switchOffRows(tarn_params, LABEL_CREATE_TREE);
    }
    if (mode == CFG_INSTALL && (mask & (1 << MOD_TARN)) && (mask & (1 << MOD_PELLAM)))
        switchOffRows(moduleInfo[MOD_PELLAM].params, LABEL_PREFERRED_SERVER);
    if (mode == CFG_UNINSTALL && (mask & (1 << MOD_TARN))) {
        int pellamAway = (mask & (1 << MOD_PELLAM)) != 0;
        if (!pellamAway)
            pellamAway = cfg_pellamConfigured() == 0;
        if (pellamAway)
            switchOffRows(moduleInfo[MOD_TARN].params, LABEL_PREFERRED_SERVER);
    }
}

const char *cfg_missingRetryQuestion(void)
{
    /* TRANSLATORS: a question answered on the same line, after the trailing blank:
       an answer that begins with n or N means no, any other yes. The answer letters
       stay y and n in every language: say what they mean, as in "(y = yes, n = no)". */
    return _("Required parameters missing, Retry? (y/n): ");
}

const char *cfg_editRetryQuestion(void)
{
    /* TRANSLATORS: a question answered on the same line, after the trailing blank:
       an answer that begins with n or N means no, any other yes. The answer letters
       stay y and n in every language: say what they mean, as in "(y = yes, n = no)". */
    return _("Retry? (y/n): ");
}

/* A yes/no answer to the retry questions, judged by its first character:
 * "n" or "N" is no, anything else yes. End of input is a no. */
static int askRetry(void)
{
    char answer[CFG_ANSWER_SIZE];
    if (cfg_readAnswer(answer, sizeof answer) < 0)
        return 0;
    return answer[0] != 'n' && answer[0] != 'N';
}

static int adminNameMissing(void)
{
    return adminName == nullptr || adminName[0] == '\0' ||
           strncmp(adminName, CFG_MASKED_VALUE, CFG_MASKED_VALUE_LEN) == 0 ||
           !isValidAdmin(adminName);
}

static int needsReentry(int mode, int mask)
{
    return mode == CFG_INSTALL && (mask & (1 << MOD_TARN)) && createTARNTree != nullptr &&
           strcmp(convert_to_en_upper(createTARNTree), "YES") == 0;
}

/* The password dialogue for the admin name, as the run and the check see it. */
static void adminPasswordAsk(int mode, int mask, CfgPasswordAsk *ask)
{
    ask->name = adminName;
    ask->promptSize = PROMPT_SIZE;
    ask->reentry = needsReentry(mode, mask);
    ask->confirmEmpty = 1;
    ask->tooLong = _("The administrator name is too long for the password prompt.\n");
}

/* The password entry for the admin name: 0 accepted, -1 failed, or
 * CFG_PASSWORD_DECLINED when an empty password was not confirmed at the end.
 * The dialogue tests each prompt as it comes, the re-entry's after the
 * first entry. */
static int enterPassword(int mode, int mask)
{
    CfgPasswordAsk ask;
    adminPasswordAsk(mode, mask, &ask);
    return cfg_askPassword(&ask);
}

int cfg_adminPromptsFit(int mode, int mask, FILE *out)
{
    CfgPasswordAsk ask;
    adminPasswordAsk(mode, mask, &ask);
    if (cfg_passwordPromptsFit(&ask))
        return 1;
    fputs(ask.tooLong, out);
    return 0;
}

int cfg_adminNameAccepted(FILE *out)
{
    if (!adminNameMissing())
        return 1;
    fputs(_("You need to enter the name of the administrator.\n"), out);
    return 0;
}

void cfg_reportMissingNamed(FILE *out)
{
    /* TRANSLATORS: printed without a line end when the values came from a file named
       on the command line; the program ends right after it. */
    fputs(_("Required parameters missing"), out);
}

/* A required value or the admin name is missing: -1 with a named file,
 * else the retry question, 1 to edit again or -1. */
static int valuesMissing(int named)
{
    if (named) {
        cfg_reportMissingNamed(stderr);
        return -1;
    }
    fputs(cfg_missingRetryQuestion(), stderr);
    return askRetry() ? 1 : -1;
}

/* The password, once the file has passed: 0 done, -1 failed, 1 edit again.
 * A password from the command line is taken as it is, without a look at
 * the admin name. */
static int collectPassword(int mode, int mask, int named)
{
    if (kFlag && pass_word != nullptr)
        return cfg_keepPassword(pass_word) == 0 ? 0 : -1;

    for (;;) {
        if (!cfg_adminNameAccepted(stderr))
            return valuesMissing(named);
        int result = enterPassword(mode, mask);
        if (result != CFG_PASSWORD_DECLINED)
            return result;
    }
}

int cfg_readForm(const char *path, int mask)
{
    if (cfg_readFormFile(path, mask) == 0)
        return 0;
    fputs(_("Error opening input file for reading.\n"), stderr);
    return -1;
}

/* Reads the file back and tests it: 0 passed, -1 failed,
 * 1 edit again. */
static int readBack(const char *path, int mode, int mask, int named)
{
    if (cfg_readForm(path, mask) != 0)
        return -1;
    const CfgParam *failed;
    int tested = cfg_testValues(mode, mask, stderr, &failed);
    if (tested == CFG_VALUES_MISSING)
        return valuesMissing(named);
    if (tested == CFG_VALUES_INVALID) {
        if (named)
            return -1;
        fputs(cfg_editRetryQuestion(), stderr);
        return askRetry() ? 1 : -1;
    }
    return 0;
}

int cfg_getinputs(int mode, int mask, int retry)
{
    if (!retry && cfg_getConfiguredParams(mode, mask) != 0)
        return -1;
    cfg_adjustTables(mode, mask);

    int named = fFlag && inputFile != nullptr;
    const char *path = inputFile;
    char editor[CFG_ANSWER_SIZE];

    if (!named) {
        if (cfg_startEditorDialogue(editor, sizeof editor) != 0)
            return -1;
        if (cfg_writeForm(retry, mode, mask, &path) != 0)
            return -1;
    }

    for (;;) {
        if (!named && cfg_editFile(editor, sizeof editor, path) != 0)
            return -1;
        int result = readBack(path, mode, mask, named);
        if (result == 0)
            result = collectPassword(mode, mask, named);
        if (result <= 0)
            return result;
    }
}
