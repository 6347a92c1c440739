/* tarnctl status: for each module its package, whether the package query
 * finds it, whether its plug-in loads and whether it is configured, answered
 * as "tarncfg -q MODULE" answers it: each module's plug-in is loaded and
 * probed in a child process of its own, so that no other plug-in is loaded
 * there, as in the query. */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "i18n.h"
#include "modules.h"
#include "output.h"
#include "tarnctl.h"

/* The exit statuses of the child that asks one module. */
#define CHILD_CONFIGURED 0
#define CHILD_NOT_CONFIGURED 1
#define CHILD_NOT_LOADED 3

typedef enum { PKG_INSTALLED, PKG_MISSING, PKG_UNKNOWN } PackageState;
typedef enum { PLUGIN_LOADED, PLUGIN_FAILED } PluginState;

typedef struct ModuleState {
    PackageState package;
    PluginState plugin;
    int configured;
    std::string error; /* the query's or the loader's message */
} ModuleState;

static std::string formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
static std::string formatted(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = nullptr;
    int length = vasprintf(&text, format, args);
    va_end(args);
    std::string out = length >= 0 ? std::string(text, (size_t)length) : std::string(format);
    free(text);
    return out;
}

/* The package query's status as system() gave it. The shell reports a
 * command it cannot find or run with 127 or 126, and a command killed by a
 * signal with 128 and more; 1 (and any other status) is rpm's answer that
 * the package is not installed. */
static PackageState packageState(int status, std::string *error)
{
    if (status == 0)
        return PKG_INSTALLED;
    if (status == -1) {
        *error = _("The package query could not start the shell.");
    } else if (WIFSIGNALED(status)) {
        /* TRANSLATORS: %d is the signal's number. */
        *error = formatted(_("The package query was ended by signal %d."), WTERMSIG(status));
    } else if (WEXITSTATUS(status) == 127) {
        *error = _("The package query cannot run: rpm or the shell was not found (status 127).");
    } else if (WEXITSTATUS(status) == 126) {
        *error = _("The package query cannot run: rpm cannot be executed (status 126).");
    } else if (WEXITSTATUS(status) > 128) {
        *error =
            formatted(_("The package query was ended by signal %d."), WEXITSTATUS(status) - 128);
    } else {
        return PKG_MISSING;
    }
    return PKG_UNKNOWN;
}

/* In the child: the plug-in of row loaded as the query loads it, then the
 * query's probe; everything it prints goes to fd. */
static void askInChild(int row, int fd) __attribute__((noreturn));
static void askInChild(int row, int fd)
{
    if (dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0)
        _exit(CHILD_NOT_LOADED);
    close(fd);
    modNum = row;
    int mask = cfg_getsymbols(1 << row);
    if ((mask & CFG_ALL_MODULES) == 0)
        exit(CHILD_NOT_LOADED);
    exit(cfg_isInstalled(mask) == 0 ? CHILD_CONFIGURED : CHILD_NOT_CONFIGURED);
}

/* Everything readable from fd up to its end. */
static std::string readAll(int fd)
{
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got > 0)
            text.append(buf, (size_t)got);
        else if (got == 0 || errno != EINTR)
            break;
    }
    return text;
}

static void trimLineEnds(std::string *text)
{
    while (!text->empty() && text->back() == '\n')
        text->pop_back();
}

/* Loads the plug-in of an installed module and asks whether it is
 * configured, in a child process. */
static void askPlugin(int row, ModuleState *state)
{
    int fds[2];
    state->plugin = PLUGIN_FAILED;
    state->configured = 0;
    fflush(nullptr);
    if (pipe(fds) != 0) {
        state->error = strerror(errno);
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        askInChild(row, fds[1]);
    }
    close(fds[1]);
    if (pid < 0) {
        state->error = strerror(errno);
        close(fds[0]);
        return;
    }
    std::string said = readAll(fds[0]);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        continue;

    if (WIFEXITED(status) &&
        (WEXITSTATUS(status) == CHILD_CONFIGURED || WEXITSTATUS(status) == CHILD_NOT_CONFIGURED)) {
        state->plugin = PLUGIN_LOADED;
        state->configured = WEXITSTATUS(status) == CHILD_CONFIGURED;
        /* what the plug-in printed meanwhile, as the query shows it */
        fputs(said.c_str(), stderr);
        return;
    }
    state->error = said;
    if (WIFSIGNALED(status)) {
        if (!said.empty() && said.back() != '\n')
            state->error += "\n";
        /* TRANSLATORS: %d is the signal's number. */
        state->error += formatted(_("The plug-in check was ended by signal %d."), WTERMSIG(status));
    }
    trimLineEnds(&state->error);
}

static nlohmann::ordered_json moduleJson(int row, const ModuleState *s)
{
    nlohmann::ordered_json m;
    m["module"] = moduleInfo[row].name;
    m["package"] = moduleInfo[row].package;
    m["installed"] = s->package == PKG_UNKNOWN
                         ? nlohmann::ordered_json()
                         : nlohmann::ordered_json(s->package == PKG_INSTALLED);
    if (s->package != PKG_INSTALLED) {
        m["plugin"] = nullptr;
        m["configured"] = nullptr;
    } else if (s->plugin == PLUGIN_LOADED) {
        m["plugin"] = "loaded";
        m["configured"] = s->configured != 0;
    } else {
        m["plugin"] = "failed";
        m["configured"] = nullptr;
    }
    if (s->package == PKG_UNKNOWN || (s->package == PKG_INSTALLED && s->plugin == PLUGIN_FAILED))
        m["error"] = s->error;
    return m;
}

/* The message lines joined into one line. */
static std::string oneLine(const std::string &text)
{
    std::string line = text;
    for (char &c : line)
        if (c == '\n')
            c = ' ';
    return line;
}

static std::string stateText(const ModuleState *s)
{
    if (s->package == PKG_UNKNOWN)
        return oneLine(s->error);
    if (s->package == PKG_MISSING)
        return _("not installed");
    if (s->plugin == PLUGIN_FAILED)
        /* TRANSLATORS: %s is the plug-in loader's message. */
        return formatted(_("installed, plug-in not loaded: %s"), oneLine(s->error).c_str());
    return s->configured ? _("installed, plug-in loaded, configured")
                         : _("installed, plug-in loaded, not configured");
}

int ctl_status(const CtlOptions *opt)
{
    ModuleState states[CFG_MAX_MODULES];
    int rows = 0;
    int nameWidth = 0, packageWidth = 0;

    for (; rows < CFG_MAX_MODULES && moduleInfo[rows].name != nullptr; rows++) {
        ModuleState *s = &states[rows];
        s->package = packageState(cfg_packageQuery(rows), &s->error);
        s->plugin = PLUGIN_FAILED;
        s->configured = 0;
        if (s->package == PKG_INSTALLED)
            askPlugin(rows, s);
        nameWidth = std::max(nameWidth, (int)strlen(moduleInfo[rows].name));
        packageWidth = std::max(packageWidth, (int)strlen(moduleInfo[rows].package));
    }

    if (opt->json) {
        nlohmann::ordered_json modules = nlohmann::ordered_json::array();
        for (int i = 0; i < rows; i++)
            modules.push_back(moduleJson(i, &states[i]));
        nlohmann::ordered_json answer;
        answer["modules"] = modules;
        ctl_printJson(answer);
        return 0;
    }
    for (int i = 0; i < rows; i++)
        printf("%-*s  %-*s  %s\n", nameWidth, moduleInfo[i].name, packageWidth,
               moduleInfo[i].package, stateText(&states[i]).c_str());
    return 0;
}
