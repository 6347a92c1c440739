/* tarnctl template and check: the parameter form that tarncfg would write
 * for a mode on this host, and the test of a filled-in form as tarncfg
 * reads one back. Both choose the modules, adjust the tables and prefill
 * the values through the tool's own steps of a run; plug-in entries other
 * than the configured-state probes are not called. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "collect.h"
#include "form.h"
#include "formopen.h"
#include "i18n.h"
#include "marshall.h"
#include "moduleapi.h"
#include "modules.h"
#include "output.h"
#include "rules.h"
#include "run.h"
#include "tarnctl.h"

/* The server's configured-state probe, asked by the server row's own
 * pre-check work and again by the scan of the modules: nothing changes the
 * host between the two within a tarnctl command, so the plug-in is asked
 * once and its answer kept for the second. */
static CfgProbeFn serverProbe;
static int serverAnswer, serverAsked;

static int serverProbedOnce(void)
{
    if (!serverAsked) {
        serverAnswer = serverProbe();
        serverAsked = 1;
    }
    return serverAnswer;
}

static void probeServerOnce(void)
{
    if (TARN_isInstalled == nullptr || TARN_isInstalled != moduleInfo[MOD_TARN].isInstalled)
        return;
    serverProbe = TARN_isInstalled;
    TARN_isInstalled = serverProbedOnce;
    moduleInfo[MOD_TARN].isInstalled = serverProbedOnce;
}

/* The plug-ins' pre-checks are not called: each is taken as passing. The
 * server row's hook also does the tool's own work, which applies. */
static int precheckPassing(int module, int mode)
{
    if (module == MOD_TARN)
        return tarncfg_tarn_ownPrecheck(mode);
    return 0;
}

/* The modules of the form, chosen as the run chooses them, with the
 * tables adjusted and the values prefilled from the store: 0 with *mask
 * set, or the exit status after printing why there is no form. file is
 * check's FILE, tested for existence where the tool tests a named file. */
static int prepareForm(const CtlOptions *opt, const char *file, int *mask)
{
    int available = cfg_getmodules();
    int requested = available;
    if (opt->modules != 0) {
        for (int i = 0; i < cfg_moduleRows(); i++) {
            if ((opt->modules & (1 << i)) && !(available & (1 << i))) {
                /* TRANSLATORS: the first %s is the package, the second the module's name. */
                fprintf(stderr, _("tarnctl: the package %s of module %s is not installed\n"),
                        moduleInfo[i].package, moduleInfo[i].name);
                return ctl_usageError();
            }
        }
        requested = opt->modules;
    }
    int loaded = cfg_getsymbols(requested);
    probeServerOnce();

    if (file != nullptr && !cfg_exists(file)) {
        fprintf(stderr, _("%s does not exist.\n"), file);
        return CTL_EXIT_USAGE;
    }
    if ((loaded & CFG_ALL_MODULES) == 0) {
        fputs(_("TARN Component(s) not available. Exiting...\n"), stderr);
        return CTL_EXIT_NO;
    }

    CfgScan scan;
    int status;
    cfg_scanModules(opt->mode, loaded, precheckPassing, &scan);
    if (cfg_scanEnds(opt->mode, &scan, &status))
        return CTL_EXIT_NO;
    if (cfg_getConfiguredParams(opt->mode, scan.dispatch) != 0)
        return CTL_EXIT_NO;
    cfg_adjustTables(opt->mode, scan.dispatch);
    *mask = scan.dispatch;
    return 0;
}

/* ---- template ---- */

/* What the form shows of one row, written by the form's own writer: the
 * lines between the block's separators, without their leading "# ". */
static nlohmann::ordered_json describeRow(const CfgParam *row)
{
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    char *text = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&text, &size);
    if (fp == nullptr)
        return lines;
    cfg_writeFormBlock(fp, row);
    fclose(fp);

    std::string block(text, size);
    free(text);
    int separators = 0;
    size_t start = 0;
    while (start < block.size() && separators < 2) {
        size_t end = block.find('\n', start);
        if (end == std::string::npos)
            end = block.size();
        std::string line = block.substr(start, end - start);
        start = end + 1;
        if (line == seperator) {
            separators++;
            continue;
        }
        if (separators != 1)
            continue;
        if (line.compare(0, 2, "# ") == 0)
            line.erase(0, 2);
        lines.push_back(line);
    }
    return lines;
}

/* The words of the value rules, indexed by CfgValueType. */
static const char *const typeWords[] = {"text", "yesno", "choice", "name", "context", "nonroot"};

static const char *typeWord(int type)
{
    if (type < 0 || (size_t)type >= sizeof typeWords / sizeof typeWords[0])
        return "text";
    return typeWords[type];
}

static nlohmann::ordered_json text(const char *value)
{
    return value != nullptr ? nlohmann::ordered_json(value) : nlohmann::ordered_json();
}

/* A numbered row's choices, their texts in the catalog's words. */
static nlohmann::ordered_json choicesOf(const CfgParam *row)
{
    if (row->choices == nullptr)
        return nlohmann::ordered_json();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const CfgChoice *c = row->choices; c->value != nullptr; c++)
        list.push_back({{"value", c->value}, {"text", _(c->text)}});
    return list;
}

static void addRow(void *ctx, int module, const CfgParam *row)
{
    nlohmann::ordered_json *rows = (nlohmann::ordered_json *)ctx;
    nlohmann::ordered_json r;
    r["module"] = module < 0 ? "common" : moduleInfo[module].name;
    r["label"] = row->label;
    const char *value = cfg_formValue(row);
    r["value"] = text(value);
    r["required"] = row->required != 0;
    r["description"] = describeRow(row);
    r["key"] = text(row->key);
    r["type"] = typeWord(row->type);
    r["choices"] = choicesOf(row);
    r["example"] = text(row->example);
    r["default"] = text(row->defaultValue);
    /* the form shows the placeholder, which reads back as no value */
    r["masked"] = value == nullptr;
    rows->push_back(r);
}

static nlohmann::ordered_json moduleNames(int mask)
{
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (int i = 0; i < cfg_moduleRows(); i++)
        if (mask & (1 << i))
            names.push_back(moduleInfo[i].name);
    return names;
}

/* For --all: every module's rows as the tables hold them, whatever is
 * installed or configured; the values prefilled from the store. */
static int prepareAllRows(const CtlOptions *opt, int *mask)
{
    int all = 0;
    for (int i = 0; i < cfg_moduleRows(); i++)
        all |= 1 << i;
    *mask = opt->modules != 0 ? opt->modules : all;
    if (cfg_getConfiguredParams(opt->mode, *mask) != 0)
        return CTL_EXIT_NO;
    return 0;
}

int ctl_template(const CtlOptions *opt)
{
    int mask = 0;
    int status = opt->all ? prepareAllRows(opt, &mask) : prepareForm(opt, nullptr, &mask);
    if (status != 0)
        return status;
    /* a first collection takes up the last form's values */
    cfg_takeUpEarlierForm(mask);

    if (!opt->json) {
        cfg_createInpFile(stdout, opt->mode, mask);
        return 0;
    }
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    CfgFormWalk walk = {&rows, nullptr, addRow};
    cfg_walkForm(opt->mode, mask, &walk);
    nlohmann::ordered_json answer;
    answer["version"] = CTL_JSON_VERSION;
    answer["mode"] = cfg_modeWord(opt->mode);
    answer["modules"] = moduleNames(mask);
    answer["rows"] = rows;
    ctl_printJson(answer);
    return 0;
}

/* ---- check ---- */

/* One test's message, written to a buffer: its text without the final
 * line end, or "" when the test passed. */
typedef struct Captured {
    char *text;
    size_t size;
    FILE *fp;
} Captured;

static FILE *captureStart(Captured *c)
{
    c->text = nullptr;
    c->size = 0;
    c->fp = open_memstream(&c->text, &c->size);
    return c->fp;
}

static std::string captureEnd(Captured *c)
{
    std::string text;
    if (c->fp != nullptr) {
        fclose(c->fp);
        text.assign(c->text, c->size);
    }
    free(c->text);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

static const CfgParam *adminRow(void)
{
    for (const CfgParam *row = common_params; row->label != nullptr; row++)
        if (row->value == &adminName)
            return row;
    return nullptr;
}

/* One failing row of a check. */
typedef struct CheckError {
    const CfgParam *row; /* null when no row stands for it */
    std::string rule;
    std::string message; /* without the final line end */
} CheckError;

static void collectError(void *ctx, const CfgParam *row, const char *rule, const char *message)
{
    std::vector<CheckError> *errors = (std::vector<CheckError> *)ctx;
    errors->push_back({row, rule, message});
}

static int hasErrorFor(const std::vector<CheckError> &errors, const CfgParam *row)
{
    for (const CheckError &e : errors)
        if (e.row == row)
            return 1;
    return 0;
}

/* The row of the module's table (the common one for -1) with the label. */
static const CfgParam *rowLabelled(int module, const char *label)
{
    const CfgParam *row = module < 0 ? common_params : moduleInfo[module].params;
    for (; row != nullptr && row->label != nullptr; row++)
        if (strcmp(row->label, label) == 0)
            return row;
    return nullptr;
}

/* The run's tests that follow the form's, by the run's own functions, so
 * that check and run cannot disagree: the password prompts must hold an
 * admin name that was accepted, and no context that an operation hands its
 * plug-in may end in the tree root. Returns how many failed. */
static int laterTests(int mode, int mask, int adminAccepted, std::vector<CheckError> *errors)
{
    int failures = 0;
    Captured capture;
    if (adminAccepted) {
        FILE *out = captureStart(&capture);
        if (out == nullptr)
            return 1;
        if (!cfg_adminPromptsFit(mode, mask, out)) {
            errors->push_back({adminRow(), "prompt_length", captureEnd(&capture)});
            failures++;
        } else {
            captureEnd(&capture);
        }
    }
    for (int i = 0; i < cfg_moduleRows(); i++) {
        if (!(mask & (1 << i)))
            continue;
        FILE *out = captureStart(&capture);
        if (out == nullptr)
            return failures + 1;
        const char *label = nullptr;
        if (cfg_rootContextRefused(mode, i, out, &label)) {
            errors->push_back({rowLabelled(i, label), "root_context", captureEnd(&capture)});
            failures++;
        } else {
            captureEnd(&capture);
        }
    }
    return failures;
}

int ctl_check(const CtlOptions *opt)
{
    int mask = 0;
    int status = prepareForm(opt, opt->file, &mask);
    if (status != 0)
        return status;
    if (cfg_readForm(opt->file, mask) != 0)
        return CTL_EXIT_USAGE;

    /* every row's rules, the tool's first failure first; then the admin
     * name that the password is asked for, which the tool tests once the
     * rest has passed, unless its row already failed */
    std::vector<CheckError> errors;
    int tested = cfg_testEveryValue(opt->mode, mask, collectError, &errors);
    const CfgParam *admin = adminRow();
    if (!hasErrorFor(errors, admin)) {
        Captured capture;
        FILE *out = captureStart(&capture);
        if (out == nullptr)
            return CTL_EXIT_NO;
        if (!cfg_adminNameAccepted(out)) {
            errors.push_back({admin, "context", captureEnd(&capture)});
            if (tested == CFG_VALUES_PASS)
                tested = CFG_VALUES_MISSING;
        } else {
            captureEnd(&capture);
        }
    }
    int adminAccepted = !hasErrorFor(errors, admin);
    if (laterTests(opt->mode, mask, adminAccepted, &errors) != 0 && tested == CFG_VALUES_PASS)
        tested = CFG_VALUES_INVALID;

    if (!opt->json) {
        /* the tool's own output for its first failure, then the others */
        for (size_t i = 0; i < errors.size(); i++) {
            fprintf(stderr, "%s\n", errors[i].message.c_str());
            if (i == 0 && tested == CFG_VALUES_MISSING) {
                cfg_reportMissingNamed(stderr);
                fputc('\n', stderr);
            }
        }
        return tested == CFG_VALUES_PASS ? 0 : CTL_EXIT_NO;
    }

    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const CheckError &e : errors) {
        nlohmann::ordered_json j;
        j["label"] =
            e.row != nullptr ? nlohmann::ordered_json(e.row->label) : nlohmann::ordered_json();
        j["message"] = e.message;
        j["rule"] = e.rule;
        list.push_back(j);
    }
    nlohmann::ordered_json answer;
    answer["version"] = CTL_JSON_VERSION;
    answer["valid"] = tested == CFG_VALUES_PASS;
    answer["errors"] = list;
    ctl_printJson(answer);
    return tested == CFG_VALUES_PASS ? 0 : CTL_EXIT_NO;
}
