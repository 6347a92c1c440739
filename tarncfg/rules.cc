/* The rules that collected values must meet: presence of the required values,
 * the tree-name characters, yes/no fields, driver options and choices, the
 * admin-name form and the test for a name that ends in the tree root. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "i18n.h"
#include "modules.h"
#include "paramlabels.h"
#include "params.h"
#include "rules.h"

typedef struct ValueRule ValueRule;

/* One rule for the rows with a given label. test returns 1 when the row's
 * value passes and 0 after writing why not to out. */
struct ValueRule {
    const char *label;
    int (*test)(const CfgParam *row, const ValueRule *rule, FILE *out);
    int (*parse)(const char *text); /* number rules: text to number, 0 = bad */
    int *number;                    /* number rules: where the number goes */
    const char *message;            /* number rules: plain text, no format */
    const char *word;               /* the rule's name in tarnctl's answers */
};

static int testYesNo(const CfgParam *row, const ValueRule *rule, FILE *out);
static int testNumber(const CfgParam *row, const ValueRule *rule, FILE *out);

// clang-format off
static const ValueRule valueRules[] = {
    { LABEL_CREATE_TREE,      testYesNo,  nullptr,             nullptr,              nullptr,                                  "yesno" },
    { LABEL_CREATE_PARTITION, testYesNo,  nullptr,             nullptr,              nullptr,                                  "yesno" },
    { LABEL_OVERWRITE_FLAG,   testYesNo,  nullptr,             nullptr,              nullptr,                                  "yesno" },
    { LABEL_TARN_DRIVER_OPTS, testNumber, isValidDriverOption, &tarnDriverOptionInt, N_("Invalid TARN Driver Option...\n"), "choice" },
    { LABEL_NSCP_DRIVER_OPTS, testNumber, isValidDriverOption, &nscpDriverOptionInt, N_("Invalid NSCP Driver Option...\n"), "choice" },
    { LABEL_DRIVER_CHOICE,    testNumber, isValidDriverChoice, &drv_chosenInt,       N_("Invalid Driver Choice...\n"),       "choice" },
    { nullptr,                nullptr,    nullptr,             nullptr,              nullptr,                                  nullptr },
};
// clang-format on

/* The letters that may make up an attribute type at the end of a typed
 * admin name, and the room for such a type. */
static const char typeLetters[] = "cCdDoOlL";
#define ADMIN_TYPE_LETTERS 3

static int isAbsent(const char *value)
{
    return value == nullptr || value[0] == '\0';
}

static void printParamError(FILE *out, const CfgParam *row)
{
    /* TRANSLATORS: %s is the parameter's label as the parameter file shows it,
       in English. */
    fprintf(out, _("Error in parameter %s ...\n"), row->label);
}

static int testYesNo(const CfgParam *row, const ValueRule *rule, FILE *out)
{
    (void)rule;
    char *value = *row->value;
    if (isAbsent(value))
        return 1;
    convert_to_en_upper(value);
    if (strcmp(value, "YES") == 0 || strcmp(value, "NO") == 0)
        return 1;
    printParamError(out, row);
    return 0;
}

static int testNumber(const CfgParam *row, const ValueRule *rule, FILE *out)
{
    *rule->number = rule->parse(*row->value);
    if (*rule->number != 0)
        return 1;
    fputs(_(rule->message), out);
    return 0;
}

static const ValueRule *findRule(const char *label)
{
    for (const ValueRule *rule = valueRules; rule->label != nullptr; rule++) {
        if (strcmp(rule->label, label) == 0)
            return rule;
    }
    return nullptr;
}

/* The table of module row i when bit i is in the mask, else null. Rows past
 * the module table's end row are never looked at. */
static CfgParam *moduleTable(int mask, int i)
{
    if (!(mask & (1 << i)))
        return nullptr;
    return moduleInfo[i].params;
}

/* Where the failures of a test go: with fault null, the first failure's
 * message to out and its row to first, and the test stops there; else every
 * failure, each message in a buffer of its own, to fault. */
typedef struct FaultSink {
    FILE *out;
    CfgValueFault fault;
    void *ctx;
    const CfgParam *first;
} FaultSink;

/* Where a test writes its message: out, or a buffer that report() hands on. */
typedef struct FaultText {
    char *text;
    size_t size;
    FILE *fp;
} FaultText;

static FILE *messageStream(FaultSink *sink, FaultText *buf)
{
    buf->text = nullptr;
    buf->size = 0;
    buf->fp = nullptr;
    if (sink->fault == nullptr)
        return sink->out;
    buf->fp = open_memstream(&buf->text, &buf->size);
    return buf->fp != nullptr ? buf->fp : stderr;
}

/* After a test of row: 1 when the walk stops (a failure, first-failure mode). */
static int report(FaultSink *sink, FaultText *buf, const CfgParam *row, const char *rule,
                  int passed)
{
    if (sink->fault == nullptr) {
        if (passed)
            return 0;
        sink->first = row;
        return 1;
    }
    if (buf->fp != nullptr)
        fclose(buf->fp);
    if (!passed) {
        size_t len = buf->text != nullptr ? strlen(buf->text) : 0;
        while (len > 0 && buf->text[len - 1] == '\n')
            buf->text[--len] = '\0';
        if (sink->first == nullptr)
            sink->first = row;
        sink->fault(sink->ctx, row, rule, buf->text != nullptr ? buf->text : "");
    }
    free(buf->text);
    return 0;
}

/* The presence rules: 1 when every required value in play is there (and the
 * tree name well formed), else 0 after reporting the failures to sink. */
static int valuesAvail(int mode, int mask, FaultSink *sink)
{
    int passed = 1;
    for (const CfgParam *row = common_params; row->label != nullptr; row++) {
        if (!cfg_paramInMode(row, mode) || row->required != 1)
            continue;
        FaultText buf;
        FILE *out = messageStream(sink, &buf);
        const char *rule = "required";
        int ok = 1;
        if (isAbsent(*row->value)) {
            printParamError(out, row);
            ok = 0;
        } else if (strcmp(row->label, LABEL_TREE_NAME) == 0 && cfg_parsetree(*row->value) != 0) {
            fputs(_("Invalid treename...\n"), out);
            rule = "name";
            ok = 0;
        }
        passed &= ok;
        if (report(sink, &buf, row, rule, ok))
            return 0;
    }

    for (int i = 0; i < cfg_moduleRows(); i++) {
        const CfgParam *table = moduleTable(mask, i);
        for (const CfgParam *row = table; row != nullptr && row->label != nullptr; row++) {
            if (!cfg_paramInMode(row, mode) || row->required != 1)
                continue;
            FaultText buf;
            FILE *out = messageStream(sink, &buf);
            int ok = !isAbsent(*row->value);
            if (!ok)
                printParamError(out, row);
            passed &= ok;
            if (report(sink, &buf, row, "required", ok))
                return 0;
        }
    }
    return passed;
}

/* The value rules of the module tables, the same way. */
static int valuesValid(int mode, int mask, FaultSink *sink)
{
    int passed = 1;
    for (int i = 0; i < cfg_moduleRows(); i++) {
        const CfgParam *table = moduleTable(mask, i);
        for (const CfgParam *row = table; row != nullptr && row->label != nullptr; row++) {
            if (!cfg_paramInMode(row, mode))
                continue;
            const ValueRule *rule = findRule(row->label);
            if (rule == nullptr)
                continue;
            FaultText buf;
            FILE *out = messageStream(sink, &buf);
            int ok = rule->test(row, rule, out);
            passed &= ok;
            if (report(sink, &buf, row, rule->word, ok))
                return 0;
        }
    }
    return passed;
}

int cfg_allValuesAvail(int mode, int mask)
{
    FaultSink sink = {stderr, nullptr, nullptr, nullptr};
    return valuesAvail(mode, mask, &sink);
}

int cfg_validate(int mode, int mask)
{
    FaultSink sink = {stderr, nullptr, nullptr, nullptr};
    return valuesValid(mode, mask, &sink);
}

int cfg_testValues(int mode, int mask, FILE *out, const CfgParam **failed)
{
    FaultSink sink = {out, nullptr, nullptr, nullptr};
    int status = CFG_VALUES_PASS;
    if (!valuesAvail(mode, mask, &sink))
        status = CFG_VALUES_MISSING;
    else if (!valuesValid(mode, mask, &sink))
        status = CFG_VALUES_INVALID;
    *failed = sink.first;
    return status;
}

int cfg_testEveryValue(int mode, int mask, CfgValueFault fault, void *ctx)
{
    FaultSink sink = {nullptr, fault, ctx, nullptr};
    int avail = valuesAvail(mode, mask, &sink);
    int valid = valuesValid(mode, mask, &sink);
    if (!avail)
        return CFG_VALUES_MISSING;
    return valid ? CFG_VALUES_PASS : CFG_VALUES_INVALID;
}

int cfg_parsetree(const char *name)
{
    if (isAbsent(name))
        return -1;
    for (const char *p = name; *p != '\0'; p++) {
        unsigned char c = (unsigned char)*p;
        if (!isalnum(c) && c != '_' && c != '-')
            return -1;
    }
    return 0;
}

/* A single character from "1" up to the highest digit gives its number. */
static int singleDigit(const char *text, char highest)
{
    if (text == nullptr || text[0] == '\0' || text[1] != '\0')
        return 0;
    if (text[0] < '1' || text[0] > highest)
        return 0;
    return text[0] - '0';
}

int isValidDriverOption(const char *text)
{
    return singleDigit(text, '4');
}

int isValidDriverChoice(const char *text)
{
    return singleDigit(text, '3');
}

int isWhite(const char *text)
{
    if (text == nullptr)
        return 1;
    for (const char *p = text; *p != '\0'; p++) {
        if (!isspace((unsigned char)*p))
            return 0;
    }
    return 1;
}

static const char *skipSpace(const char *p)
{
    while (*p != '\0' && isspace((unsigned char)*p))
        p++;
    return p;
}

/* The typed ending of an admin name, from its last dot: the dot, a type of
 * one to three type letters, "=" and a value that is not white, with optional
 * white space between the parts. A longer type does not fit and fails. */
static int isTypedEnding(const char *dot)
{
    char type[ADMIN_TYPE_LETTERS + 1];
    size_t len = 0;
    const char *p = skipSpace(dot + 1);

    while (*p != '\0' && strchr(typeLetters, *p) != nullptr) {
        if (len == ADMIN_TYPE_LETTERS)
            return 0;
        type[len++] = *p++;
    }
    type[len] = '\0';
    if (type[0] == '\0')
        return 0;

    p = skipSpace(p);
    if (*p != '=')
        return 0;
    p = skipSpace(p + 1);
    return *p != '\0';
}

int isValidAdmin(const char *name)
{
    if (name == nullptr)
        return 0;

    const char *lastDot = nullptr;
    int typed = 0;
    for (const char *p = name; *p != '\0'; p++) {
        if (*p == '=')
            typed = 1;
        else if (*p == '.' && !isWhite(p + 1))
            lastDot = p;
    }

    if (lastDot == nullptr)
        return 0;
    if (!typed)
        return 1;
    return isTypedEnding(lastDot);
}

int isRootObject(const char *name)
{
    /* TRANSLATORS: the directory's name of the tree root, compared with the end of
       a context that the user typed, which reads the same in every language:
       keep the three texts exactly as they are. */
    static const char *const rootTexts[] = {N_("[Root]"), N_("[root]"), N_("[ROOT]"), nullptr};
    size_t nameLen = strlen(name);

    for (const char *const *text = rootTexts; *text != nullptr; text++) {
        const char *root = _(*text);
        size_t rootLen = strlen(root);
        if (nameLen < rootLen || strcmp(name + nameLen - rootLen, root) != 0)
            continue;
        /* Only the first matching text counts; a name that is nothing but
         * the text has no character before it. */
        if (nameLen == rootLen)
            return 0;
        char before = name[nameLen - rootLen - 1];
        return (before == '.' || before == '=') ? -1 : 0;
    }
    return 0;
}
