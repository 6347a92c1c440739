/* The record of a run in the system log: for each run of an operation one
 * line when it starts (who, the mode, the modules asked for), so that even a
 * run killed outright leaves a trace, and one when the process ends by
 * exit(), however it ends: the modules visited with each one's result, a
 * held signal, the exit status; never a value of the form, a label's content
 * or the password. The tool keeps no log file of its own. The lines go to
 * /dev/log on a socket of the record's own that never blocks: with no logger
 * there, or one that does not read, a line is lost and the tool goes on. */
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "audit.h"
#include "interrupt.h"
#include "modules.h"

/* The system logger's socket. */
#define AUDIT_LOG_SOCKET "/dev/log"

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
    int asked; /* the module mask the run was asked for */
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

/* Sends one line as the C library's syslog(3) would (facility authpriv,
 * level notice, the time stamp, ident and pid), but on a socket that never
 * waits: a full queue drops the line. */
static void sendLine(const char *text)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = time(nullptr);
    struct tm tm;
    if (localtime_r(&now, &tm) == nullptr)
        memset(&tm, 0, sizeof tm);
    char line[1280];
    int n = snprintf(line, sizeof line, "<%d>%s %2d %02d:%02d:%02d %s[%ld]: %s",
                     LOG_AUTHPRIV | LOG_NOTICE, months[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec, exec_name, (long)auditRun.pid, text);
    if (n < 0)
        return;
    size_t len = (size_t)n < sizeof line ? (size_t)n : sizeof line - 1;

    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, AUDIT_LOG_SOCKET, sizeof AUDIT_LOG_SOCKET);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    int connected = connect(fd, (struct sockaddr *)&addr, sizeof addr) == 0;
    if (!connected && errno == EPROTOTYPE) {
        /* a logger on a stream socket reads lines ended by a NUL */
        close(fd);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return;
        connected = connect(fd, (struct sockaddr *)&addr, sizeof addr) == 0;
        len++;
    }
    /* a full queue (EAGAIN) or no logger: the line is lost, nothing waits */
    if (connected) {
        ssize_t sent = send(fd, line, len, MSG_DONTWAIT | MSG_NOSIGNAL);
        (void)sent;
    }
    close(fd);
}

/* The fields that both lines start with: the mode and the users. */
static void appendWho(char *buf, size_t size, size_t *len)
{
    append(buf, size, len, "mode=%s user=%s sudo_user=%s", cfg_modeWord(auditRun.mode),
           auditRun.user, auditRun.sudoUser[0] != '\0' ? auditRun.sudoUser : "-");
}

/* The name of a signal that the run held, as the record shows it. */
static const char *heldName(int sig)
{
    if (sig == SIGTERM)
        return "SIGTERM";
    if (sig == SIGHUP)
        return "SIGHUP";
    return "other";
}

static void writeRecord(int status, void *unused)
{
    (void)unused;
    if (!auditStarted || getpid() != auditRun.pid)
        return;
    auditStarted = 0;
    /* the interrupt or the held signal that ends the run, or 0 */
    int sig = cfg_acceptedInterrupt();
    int held = cfg_endingHeldSignal();

    char record[1024];
    size_t len = 0;
    appendWho(record, sizeof record, &len);
    append(record, sizeof record, &len, " modules=");
    if (auditRun.visits == 0)
        append(record, sizeof record, &len, "none");
    for (int v = 0; v < auditRun.visits; v++)
        append(record, sizeof record, &len, "%s%s", v ? "," : "",
               moduleInfo[auditRun.order[v]].name);
    for (int v = 0; v < auditRun.visits; v++) {
        int i = auditRun.order[v];
        int outcome = auditRun.outcome[i];
        const char *word = outcomeWord[outcome];
        if (outcome == AUDIT_STARTED && (sig != 0 || held != 0))
            word = "interrupted";
        append(record, sizeof record, &len, " %s=%s", moduleInfo[i].name, word);
    }
    if (held != 0)
        append(record, sizeof record, &len, " end=signal signal=%s", heldName(held));
    else
        append(record, sizeof record, &len, " end=%s", sig != 0 ? "interrupt" : "exit");
    append(record, sizeof record, &len, " status=%d", status);
    sendLine(record);
}

/* The line at the start: the modules asked for. */
static void writeStart(void)
{
    char record[1024];
    size_t len = 0;
    appendWho(record, sizeof record, &len);
    append(record, sizeof record, &len, " asked=");
    int any = 0;
    for (int i = 0; i < cfg_moduleRows(); i++) {
        if (!(auditRun.asked & (1 << i)))
            continue;
        append(record, sizeof record, &len, "%s%s", any ? "," : "", moduleInfo[i].name);
        any = 1;
    }
    if (!any)
        append(record, sizeof record, &len, "none");
    sendLine(record);
}

void cfg_auditBegin(int mode, int asked)
{
    if (auditStarted)
        return;
    memset(&auditRun, 0, sizeof auditRun);
    auditRun.pid = getpid();
    auditRun.mode = mode;
    auditRun.asked = asked;
    realUser(auditRun.user);
    const char *sudoUser = getenv("SUDO_USER");
    if (sudoUser != nullptr)
        copyName(auditRun.sudoUser, sudoUser);
    if (on_exit(writeRecord, nullptr) == 0)
        auditStarted = 1;
    writeStart();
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
