/* tarnctl status: for each module its package, whether the package query
 * finds it and which version, whether its plug-in loads and whether it is
 * configured, answered as "tarncfg -q MODULE" answers it: each module's
 * plug-in is loaded and probed in a child process of its own, so that no
 * other plug-in is loaded there, as in the query. Then whether each of the
 * tool's services runs, by its init script's status, and what the
 * configuration store holds. */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "conffile.h"
#include "confstore.h"
#include "conftext.h"
#include "i18n.h"
#include "modules.h"
#include "output.h"
#include "shell.h"
#include "tarnctl.h"

/* The exit statuses of the child that asks one module. */
#define CHILD_CONFIGURED 0
#define CHILD_NOT_CONFIGURED 1
#define CHILD_NOT_LOADED 3

typedef enum { PKG_INSTALLED, PKG_MISSING, PKG_UNKNOWN } PackageState;
typedef enum { PLUGIN_LOADED, PLUGIN_FAILED } PluginState;

typedef struct ModuleState {
    PackageState package;
    std::string version; /* of an installed package, as the query gave it */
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

static void trimLineEnds(std::string *text)
{
    while (!text->empty() && text->back() == '\n')
        text->pop_back();
}

/* Whether the first file that PATH gives for the package query's command
 * word (rpm) is there but cannot be executed. Some shells (dash) report such
 * a command with 127, as if it were missing; POSIX and bash say 126. */
static int queryCommandNotExecutable(void)
{
    std::string word(pkgcmd, strcspn(pkgcmd, " "));
    const char *path = getenv("PATH");
    std::string dirs = path != nullptr && path[0] != '\0' ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string file = (dir.empty() ? std::string(".") : dir) + "/" + word;
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return access(file.c_str(), X_OK) != 0;
        start = end + 1;
    }
    return 0;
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
    } else if (WEXITSTATUS(status) == 126 ||
               (WEXITSTATUS(status) == 127 && queryCommandNotExecutable())) {
        *error = _("The package query cannot run: rpm cannot be executed (status 126).");
    } else if (WEXITSTATUS(status) == 127) {
        *error = _("The package query cannot run: rpm or the shell was not found (status 127).");
    } else if (WEXITSTATUS(status) > 128) {
        *error =
            formatted(_("The package query was ended by signal %d."), WEXITSTATUS(status) - 128);
    } else {
        return PKG_MISSING;
    }
    return PKG_UNKNOWN;
}

/* The query's answer of an installed package: VERSION-RELEASE. */
#define VERSION_FORMAT "'%{VERSION}-%{RELEASE}\\n'"

/* One package query of module row `row`, the tool's query with the version
 * asked for: its status as system() gives it, the first line it printed
 * into *version. */
static int packageVersion(int row, std::string *version)
{
    char command[1024];
    /* the package name is a fixed table text; the rest is fixed too */
    snprintf(command, sizeof command, "%s--qf %s %s 2>/dev/null", pkgcmd, VERSION_FORMAT,
             moduleInfo[row].package);
    fflush(nullptr);
    FILE *fp = popen(command, "r");
    if (fp == nullptr)
        return -1;
    char line[256];
    std::string first;
    int lines = 0;
    while (fgets(line, sizeof line, fp) != nullptr) {
        if (lines == 0)
            first += line;
        if (strchr(line, '\n') != nullptr)
            lines++;
    }
    int status = pclose(fp);
    trimLineEnds(&first);
    *version = first;
    return status;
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
    m["version"] = s->package == PKG_INSTALLED && !s->version.empty()
                       ? nlohmann::ordered_json(s->version)
                       : nlohmann::ordered_json();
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

/* ---- the services ---- */

/* Where the services' init scripts are, as their start commands name them. */
#define INIT_DIR "/etc/rc.d/init.d/"

typedef enum { SVC_RUNNING, SVC_STOPPED, SVC_UNKNOWN } ServiceState;

/* The init script's answer to "status": 0 runs, 1 to 3 does not (a stale pid
 * or lock file, or stopped), anything else (4, a script that is missing or
 * cannot run) no answer. Nothing is started or stopped. */
static ServiceState serviceState(int svc, int *exitStatus)
{
    char command[512];
    snprintf(command, sizeof command, "%s%s status >/dev/null 2>&1", INIT_DIR,
             cfg_services[svc].name);
    int status = cfg_shell(command);
    *exitStatus = status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (*exitStatus == 0)
        return SVC_RUNNING;
    if (*exitStatus >= 1 && *exitStatus <= 3)
        return SVC_STOPPED;
    return SVC_UNKNOWN;
}

/* ---- the store ---- */

typedef struct StoreState {
    int readable;
    size_t keys; /* the settings in effect */
} StoreState;

/* Reads the store with its own parser and counts its settings, as
 * "tarnconf list" lists them. */
static int countSetting(void *ctx, const char *data, size_t len)
{
    if (len != 1 || data[0] != '\n')
        return 0;
    (*(size_t *)ctx)++;
    return 0;
}

static StoreState storeState(void)
{
    StoreState state = {0, 0};
    ConfText text;
    if (!conf_load(&text))
        return state;
    state.readable = 1;
    conf_list(text, countSetting, &state.keys);
    return state;
}

int ctl_status(const CtlOptions *opt)
{
    ModuleState states[CFG_MAX_MODULES];
    int rows = 0;
    int nameWidth = 0, packageWidth = 0;
    int unknown = 0;

    for (; rows < CFG_MAX_MODULES && moduleInfo[rows].name != nullptr; rows++) {
        ModuleState *s = &states[rows];
        s->package = packageState(packageVersion(rows, &s->version), &s->error);
        s->plugin = PLUGIN_FAILED;
        s->configured = 0;
        if (s->package == PKG_UNKNOWN)
            unknown = 1;
        if (s->package == PKG_INSTALLED)
            askPlugin(rows, s);
        nameWidth = std::max(nameWidth, (int)strlen(moduleInfo[rows].name));
        packageWidth = std::max(packageWidth, (int)strlen(moduleInfo[rows].package));
    }
    ServiceState services[CFG_MAX_MODULES];
    int scriptStatus[CFG_MAX_MODULES];
    int count = 0;
    for (; count < CFG_MAX_MODULES && cfg_services[count].name != nullptr; count++)
        services[count] = serviceState(count, &scriptStatus[count]);
    StoreState store = storeState();
    /* a package query that cannot run leaves the answer open */
    int status = unknown ? CTL_EXIT_UNKNOWN : 0;

    if (opt->json) {
        nlohmann::ordered_json modules = nlohmann::ordered_json::array();
        for (int i = 0; i < rows; i++)
            modules.push_back(moduleJson(i, &states[i]));
        nlohmann::ordered_json svcs = nlohmann::ordered_json::array();
        for (int i = 0; i < count; i++) {
            nlohmann::ordered_json svc;
            svc["name"] = cfg_services[i].name;
            svc["running"] = services[i] == SVC_UNKNOWN
                                 ? nlohmann::ordered_json()
                                 : nlohmann::ordered_json(services[i] == SVC_RUNNING);
            if (services[i] == SVC_UNKNOWN)
                svc["error"] = formatted(_("The init script's status gave %d."), scriptStatus[i]);
            svcs.push_back(svc);
        }
        nlohmann::ordered_json st;
        st["path"] = CONFSTORE_PATH;
        st["readable"] = store.readable != 0;
        st["keys"] = store.readable ? nlohmann::ordered_json(store.keys) : nlohmann::ordered_json();
        nlohmann::ordered_json answer;
        answer["version"] = CTL_JSON_VERSION;
        answer["modules"] = modules;
        answer["services"] = svcs;
        answer["store"] = st;
        ctl_printJson(answer);
        return status;
    }
    /* the versions in a column of their own, "-" where there is none */
    int versionWidth = 1;
    for (int i = 0; i < rows; i++)
        versionWidth = std::max(versionWidth, (int)states[i].version.size());
    for (int i = 0; i < rows; i++) {
        const std::string &version =
            states[i].package == PKG_INSTALLED && !states[i].version.empty() ? states[i].version
                                                                             : std::string("-");
        printf("%-*s  %-*s  %-*s  %s\n", nameWidth, moduleInfo[i].name, packageWidth,
               moduleInfo[i].package, versionWidth, version.c_str(), stateText(&states[i]).c_str());
    }
    int width = nameWidth;
    for (int i = 0; i < count; i++)
        width = std::max(width, (int)strlen(cfg_services[i].name));
    for (int i = 0; i < count; i++) {
        const char *word = services[i] == SVC_RUNNING   ? _("running")
                           : services[i] == SVC_STOPPED ? _("stopped")
                                                        : nullptr;
        std::string text = word != nullptr
                               ? std::string(word)
                               : formatted(_("The init script's status gave %d."), scriptStatus[i]);
        /* TRANSLATORS: "service" is followed by the service's name and its state. */
        printf(_("service %-*s  %s\n"), width, cfg_services[i].name, text.c_str());
    }
    if (store.readable)
        /* TRANSLATORS: %s is the store's path, %zu the number of its settings. */
        printf(_("store %s  keys: %zu\n"), CONFSTORE_PATH, store.keys);
    else
        /* TRANSLATORS: %s is the store's path. */
        printf(_("store %s  not readable\n"), CONFSTORE_PATH);
    return status;
}
