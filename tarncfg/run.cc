/* The configuration run: one install, uninstall or upgrade over the modules
 * in play, from the SLP agent check through the module scan, the collection
 * and the visits to the end of the process with its exit status. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "audit.h"
#include "confstore.h"
#include "console.h"
#include "formcopy.h"
#include "i18n.h"
#include "interrupt.h"
#include "moduleapi.h"
#include "modules.h"
#include "run.h"
#include "runservices.h"

/* A hook that a row does not carry has nothing to refuse. A hook may wait
 * (for the store, for the plug-in's own work): an interrupt accepted
 * meanwhile ends the run as soon as it returns. */
static int callCheck(CfgCheckFn hook, int mode)
{
    int result = hook ? hook(mode) : 0;
    cfg_interruptPoint();
    return result;
}

static int callProbe(CfgProbeFn probe)
{
    int result = probe ? probe() : 0;
    cfg_interruptPoint();
    return result;
}

static int namedFile(void)
{
    return fFlag && inputFile;
}

static int isReconfigurable(const CfgModule *row)
{
    return strcmp(row->name, moduleInfo[MOD_PELLAM].name) == 0 ||
           strcmp(row->name, moduleInfo[MOD_VELDRA].name) == 0;
}

int cfg_rowPrecheck(int module, int mode)
{
    return callCheck(moduleInfo[module].precheck, mode);
}

void cfg_scanModules(int mode, int availModules, CfgPrecheckFn precheck, CfgScan *scan)
{
    int rows = cfg_moduleRows();

    scan->dispatch = 0;
    scan->status = 0;
    scan->precheckFailures = 0;
    scan->configured = 0;
    for (int i = 0; i < rows; i++) {
        const CfgModule *row = &moduleInfo[i];
        if (abort_install_flag || !(availModules & (1 << i)))
            continue;
        scan->status = precheck(i, mode);
        if (scan->status != 0) {
            scan->precheckFailures++;
            continue;
        }
        scan->status = callProbe(row->isInstalled);
        if (scan->status == 1) {
            scan->configured = 1;
            if (mode != CFG_INSTALL || isReconfigurable(row))
                scan->dispatch |= 1 << i;
        } else if (mode == CFG_INSTALL) {
            scan->dispatch |= 1 << i;
        } else {
            /* TRANSLATORS: %s is the module's name (tarn, pellam, veldra). */
            fprintf(stderr, _("The module %s is not configured.\n"), row->name);
        }
    }
}

int cfg_scanEnds(int mode, const CfgScan *scan, int *status)
{
    *status = scan->status;
    if (mode != CFG_INSTALL && !scan->configured)
        return 1;
    if (mode == CFG_INSTALL && scan->dispatch == 0) {
        if (scan->precheckFailures == 0)
            fputs(_("The module tarn is already configured.\n"), stderr);
        return 1;
    }
    if (mode == CFG_INSTALL && (scan->dispatch & (1 << MOD_VELDRA)) &&
        !(scan->dispatch & (1 << MOD_TARN)) && cfg_tarnConfigured() == 0) {
        fputs(_("TARN Server is not configured.\n"), stderr);
        /* nothing was installed: never report this as a success */
        *status = 1;
        return 1;
    }
    return 0;
}

/* Attempts one module's operation until it succeeds, fails fatally, or the
 * user (or a named file) gives up; returns the last operation result. */
static int attemptModule(int mode, int i)
{
    int result;

    for (;;) {
        cfg_pause(1);
        /* a signal held meanwhile: no operation starts */
        cfg_heldSignalPoint();
        selectedModules |= 1 << i;
        result = cfg_marshall(mode, i);
        if (result == 0)
            return result;
        if (cfg_fatalerr(result)) {
            if (namedFile())
                fputs(_("Breaking due to fatal error.\n"), stderr);
            return result;
        }
        /* the user may interrupt at the question and the new collection;
         * a held signal keeps the flag up and ends the run after this
         * visit, without a retry */
        int held = cfg_heldSignal() != 0;
        if (!held) {
            workInProgress = 0;
            cfg_interruptPoint();
        }
        if (namedFile()) {
            /* TRANSLATORS: the first %s is the operation's name as the catalog
               translates it ("Install", "Uninstall", "Upgrade"), the second the
               module's name (tarn, pellam, veldra), which is not translated. */
            fprintf(stderr, _("Failed in %s of module: '%s'.\n"), _(modeName[mode]),
                    moduleInfo[i].name);
            return result;
        }
        if (held)
            return result;
        if (!cfg_repeatcheck(cfg_retryQuestion()))
            return result;
        if (cfg_getinputs(mode, 1 << i, 1) != 0)
            return result;
    }
}

const char *cfg_retryQuestion(void)
{
    /* TRANSLATORS: a yes/no question: " (y/n):" follows it. */
    return _("Retry the operation with new inputs?");
}

/* One visit: post-input check, attempts, post-check. Returns the operation
 * result, or through *status the post-input check's refusal. */
static int visitModule(int mode, int i, int *status, int lastResult)
{
    const CfgModule *row = &moduleInfo[i];
    /* no further module once a signal is held */
    cfg_heldSignalPoint();
    cfg_auditVisit(i);
    int check = callCheck(row->postinputcheck, mode);
    int result;

    *status |= check;
    if (check != 0) {
        cfg_auditRefused(i);
        return lastResult;
    }

    result = attemptModule(mode, i);
    if (result == 0 && (i != MOD_TARN || mode == CFG_UNINSTALL)) {
        result = callCheck(row->postcheck, mode);
    } else if (i == MOD_TARN && result == CFG_RESULT_POSTCHECK) {
        /* the server plug-in's own check; this line is not in the catalog */
        if (callCheck(TARN_postcheck, mode) != 0)
            fputs("TARN post check failed\n", stdout);
    }
    cfg_auditResult(i, result);
    *status |= result;
    return result;
}

static void endRun(int mode, int status) __attribute__((noreturn));

static void endRun(int mode, int status)
{
    /* an interrupt that is still to be acted on, or a held signal, ends
     * the process without the copy and the end of the run */
    cfg_heldSignalPoint();
    cfg_interruptPoint();
    if (namedFile() && strcmp(inputFile, CFG_FORM_PATH) != 0)
        (void)cfg_copyForm(inputFile);

    if (status != 0) {
        cfg_restartAfterFailure(selectedModules);
        EndConfig();
        exit(1);
    }
    cfg_common_postcheck(mode);
    EndConfig();
    workInProgress = 0;
    cfg_interruptPoint();
    exit(0);
}

void cfg_run(int mode, int availModules)
{
    CfgScan scan;
    int status = 0;
    int result = 0;

    if (cfg_common_precheck(mode) != 0)
        exit(1);

    cfg_scanModules(mode, availModules, cfg_rowPrecheck, &scan);
    if (cfg_scanEnds(mode, &scan, &status))
        endRun(mode, status);
    int dispatch = scan.dispatch;

    status = 0;
    result = cfg_getinputs(mode, dispatch, 0);
    if (result != 0)
        endRun(mode, status | result);

    if (mode == CFG_INSTALL) {
        for (int i = 0; i < CFG_MAX_MODULES; i++)
            if (dispatch & (1 << i))
                result = visitModule(mode, i, &status, result);
    } else {
        for (int i = CFG_MAX_MODULES - 1; i >= 0; i--)
            if (dispatch & (1 << i))
                result = visitModule(mode, i, &status, result);
    }
    endRun(mode, status | result);
}
