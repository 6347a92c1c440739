/* The record of a run in the system log: one line through syslog(3) for each
 * run of an operation, written when the process ends, however it ends by
 * exit(). It says who ran the tool, the mode, the modules visited with each
 * one's result, and the exit status; never a value of the form, a label's
 * content or the password. The tool keeps no log file of its own. */
#include <pwd.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include "audit.h"
#include "interrupt.h"
#include "modules.h"

/* What a module's visit came to, in the words of the record. */
enum { AUDIT_NONE, AUDIT_STARTED, AUDIT_OK, AUDIT_FAILED, AUDIT_FATAL, AUDIT_REFUSED };

static const char *const outcomeWord[] = {"none", "unfinished", "ok", "failed", "fatal", "refused"};

/* A user name as the record shows it: at most 64 bytes of the characters
 * that names are made of, any other byte as '?', so that no outside text
 * (SUDO_USER is the caller's) can end the line or pose as a field. */
#define AUDIT_NAME_SIZE 65

typedef struct AuditRun {
    pid_t pid; /* the tool's own process: a child that calls exit() writes nothing */
    int mode;
    char user[AUDIT_NAME_SIZE];
    char sudoUser[AUDIT_NAME_SIZE];
    int order[CFG_MAX_MODULES]; /* the modules in the order of their visits */
    int visits;
    int outcome[CFG_MAX_MODULES];
} AuditRun;

static AuditRun auditRun;
static int auditStarted;

static void copyName(char *dst, const char *src)
{
    size_t n = 0;
    for (; src[n] != '\0' && n < AUDIT_NAME_SIZE - 1; n++) {
        unsigned char c = (unsigned char)src[n];
        int plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-' || c == '@' || c == '$';
        dst[n] = plain ? (char)c : '?';
    }
    dst[n] = '\0';
}

static void realUser(char *dst)
{
    uid_t uid = getuid();
    struct passwd pw;
    struct passwd *found = nullptr;
    char buf[4096];
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0') {
        copyName(dst, found->pw_name);
        return;
    }
    snprintf(dst, AUDIT_NAME_SIZE, "#%lu", (unsigned long)uid);
}

/* Appends to the record; a record that does not fit is cut, never
 * overrun. */
static void append(char *buf, size_t size, size_t *len, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

static void append(char *buf, size_t size, size_t *len, const char *format, ...)
{
    if (*len >= size - 1)
        return;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf + *len, size - *len, format, ap);
    va_end(ap);
    if (n > 0)
        *len += (size_t)n < size - *len ? (size_t)n : size - *len - 1;
}

static void writeRecord(int status, void *unused)
{
    (void)unused;
    if (!auditStarted || getpid() != auditRun.pid)
        return;
    auditStarted = 0;
    /* the interrupt that ends the run, or 0 */
    int sig = cfg_acceptedInterrupt();

    char record[1024];
    size_t len = 0;
    append(record, sizeof record, &len,
           "mode=%s user=%s sudo_user=%s modules=", cfg_modeWord(auditRun.mode), auditRun.user,
           auditRun.sudoUser[0] != '\0' ? auditRun.sudoUser : "-");
    if (auditRun.visits == 0)
        append(record, sizeof record, &len, "none");
    for (int v = 0; v < auditRun.visits; v++)
        append(record, sizeof record, &len, "%s%s", v ? "," : "",
               moduleInfo[auditRun.order[v]].name);
    for (int v = 0; v < auditRun.visits; v++) {
        int i = auditRun.order[v];
        int outcome = auditRun.outcome[i];
        const char *word = outcomeWord[outcome];
        if (outcome == AUDIT_STARTED && sig != 0)
            word = "interrupted";
        append(record, sizeof record, &len, " %s=%s", moduleInfo[i].name, word);
    }
    append(record, sizeof record, &len, " end=%s status=%d", sig != 0 ? "interrupt" : "exit",
           status);

    /* No LOG_CONS and no LOG_PERROR: without a system logger the record is
     * dropped, nothing reaches the terminal and nothing waits. */
    openlog(exec_name, LOG_PID, LOG_AUTHPRIV);
    syslog(LOG_AUTHPRIV | LOG_NOTICE, "%s", record);
    closelog();
}

void cfg_auditBegin(int mode)
{
    if (auditStarted)
        return;
    memset(&auditRun, 0, sizeof auditRun);
    auditRun.pid = getpid();
    auditRun.mode = mode;
    realUser(auditRun.user);
    const char *sudoUser = getenv("SUDO_USER");
    if (sudoUser != nullptr)
        copyName(auditRun.sudoUser, sudoUser);
    if (on_exit(writeRecord, nullptr) == 0)
        auditStarted = 1;
}

void cfg_auditVisit(int module)
{
    if (!auditStarted || module < 0 || module >= CFG_MAX_MODULES)
        return;
    if (auditRun.outcome[module] == AUDIT_NONE && auditRun.visits < CFG_MAX_MODULES)
        auditRun.order[auditRun.visits++] = module;
    auditRun.outcome[module] = AUDIT_STARTED;
}

void cfg_auditResult(int module, int result)
{
    if (!auditStarted || module < 0 || module >= CFG_MAX_MODULES ||
        auditRun.outcome[module] == AUDIT_NONE)
        return;
    if (result == 0)
        auditRun.outcome[module] = AUDIT_OK;
    else if (cfg_fatalerr(result))
        auditRun.outcome[module] = AUDIT_FATAL;
    else
        auditRun.outcome[module] = AUDIT_FAILED;
}

void cfg_auditRefused(int module)
{
    if (!auditStarted || module < 0 || module >= CFG_MAX_MODULES ||
        auditRun.outcome[module] == AUDIT_NONE)
        return;
    auditRun.outcome[module] = AUDIT_REFUSED;
}
