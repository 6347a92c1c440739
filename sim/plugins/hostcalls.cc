/* Calls from a stand-in plug-in into the tool that loaded it, as a scenario
 * lists them: the tool's helpers and its integer flags, reached by name at
 * run time only, so that the library loads into any process. */
#include "plugsim.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

typedef enum { HELPER_TEXT, HELPER_PASSWORD, HELPER_NONE } HelperKind;

typedef struct SimHelper {
    const char *name;
    HelperKind kind; /* TEXT and PASSWORD take one text, NONE nothing */
} SimHelper;

static const SimHelper helpers[] = {
    {"cfg_createDir", HELPER_TEXT},
    {"cfg_existsDir", HELPER_TEXT},
    {"cfg_exists", HELPER_TEXT},
    {"cfg_getpassword", HELPER_PASSWORD},
    {"cfg_resetTreeNameIfRequired", HELPER_NONE},
    {nullptr, HELPER_NONE},
};

/* The tool's integer globals that "set NAME VALUE" may change. */
static const char *const settableFlags[] = {
    "FFlag",       "IFlag",         "cFlag",       "oFlag",      "abort_install_flag",
    "installFlag", "uninstallFlag", "upgradeFlag", "startedslp", nullptr,
};

/* "set NAME VALUE": stores VALUE in the tool's int global NAME. */
static void setFlag(const std::string &args)
{
    std::string line = "helper set " + args + " -> ";
    size_t blank = args.find(' ');
    std::string name = args.substr(0, blank);
    const char *value = blank == std::string::npos ? "" : args.c_str() + blank + 1;
    char *end;
    long v = strtol(value, &end, 10);
    int known = 0;
    for (int i = 0; settableFlags[i]; i++)
        if (name == settableFlags[i])
            known = 1;
    if (!known || end == value || *end) {
        sim_trace(line + "unknown");
        return;
    }
    int *flag = (int *)dlsym(RTLD_DEFAULT, name.c_str());
    if (!flag) {
        sim_trace(line + "missing");
        return;
    }
    *flag = (int)v;
    sim_trace(line + "0");
}

/* One line of the helper file: a helper name and, after one blank, its
 * argument text; a helper that takes a text gets null when none is given. */
static void callHelper(const std::string &name, const char *arg)
{
    const SimHelper *h = helpers;
    while (h->name && name != h->name)
        h++;
    std::string line = "helper " + name;
    if (!h->name) {
        sim_trace(line + " -> unknown");
        return;
    }
    if (h->kind != HELPER_NONE)
        sim_argText(&line, arg);
    void *fn = dlsym(RTLD_DEFAULT, h->name);
    if (!fn) {
        sim_trace(line + " -> missing");
        return;
    }
    int result;
    if (h->kind == HELPER_NONE)
        result = ((int (*)(void))fn)();
    else
        result = ((int (*)(const char *))fn)(arg);
    line += " -> ";
    line += std::to_string(result);
    if (h->kind == HELPER_PASSWORD) {
        char **password = (char **)dlsym(RTLD_DEFAULT, "password");
        line += ' ';
        line += password ? sim_passwordTag(*password) : std::string("missing");
    }
    sim_trace(line);
}

void sim_callHelpers(const char *entry)
{
    std::string path = std::string(SIM_HELPERS_DIR) + "/" + entry;
    FILE *fp = fopen(path.c_str(), "re");
    if (!fp)
        return;
    char *buf = nullptr;
    size_t size = 0;
    while (getline(&buf, &size, fp) >= 0) {
        buf[strcspn(buf, "\r\n")] = '\0';
        if (!buf[0] || buf[0] == '#')
            continue;
        std::string text = buf;
        size_t blank = text.find(' ');
        std::string name = text.substr(0, blank);
        if (name == "set") {
            setFlag(blank == std::string::npos ? "" : text.substr(blank + 1));
            continue;
        }
        std::string arg = blank == std::string::npos ? "" : text.substr(blank + 1);
        callHelper(name, blank == std::string::npos ? nullptr : arg.c_str());
    }
    free(buf);
    fclose(fp);
}
