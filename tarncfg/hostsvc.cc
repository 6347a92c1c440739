/* Helpers that the tool offers to the plug-ins it loads and never calls
 * itself: directory creation and test, a password dialogue of their own and
 * the tree-name reset after the last module has been removed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "i18n.h"
#include "storekeys.h"
#include "tarncfg.h"

#define CREATEDIR_MODE 0744
#define GETPW_PROMPT_SIZE 6144
#define GETPW_ENTRY_SIZE 1024

/* Creates the directory path when it has no status yet; an existing entry
 * of any type is accepted. */
static int makeIfMissing(char *path)
{
    struct stat st;

    if (stat(path, &st) == 0)
        return 0;
    return mkdir(path, CREATEDIR_MODE) == 0 ? 0 : -1;
}

int cfg_createDir(const char *path)
{
    char *work;
    size_t len;
    int result = 0;

    if (!path)
        return -1;
    /* cut the walk on a private copy: the caller's text never changes */
    work = strdup(path);
    if (!work)
        return -1;
    len = strlen(work);

    for (size_t i = 1; i < len && result == 0; i++) {
        if (work[i] != '/')
            continue;
        work[i] = '\0';
        result = makeIfMissing(work);
        work[i] = '/';
    }
    if (result == 0 && (len == 0 || work[len - 1] != '/'))
        result = makeIfMissing(work);
    free(work);
    return result;
}

int cfg_existsDir(const char *path)
{
    struct stat st;

    if (!path || stat(path, &st) != 0)
        return 0;
    /* a test of the single 040000 bit would also take sockets and block
     * devices for directories */
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

/* Formats one of the two password prompts; 0 when it fits the buffer. */
static int formatPrompt(char *buf, const char *format, const char *name)
{
    int n = snprintf(buf, GETPW_PROMPT_SIZE, format, name);
    return n >= 0 && n < GETPW_PROMPT_SIZE ? 0 : -1;
}

static int confirmNull(void)
{
    return cfg_repeatcheck(_("You entered a NULL password. Confirm entry?"));
}

/* Keeps a copy of the accepted entry in password, wiping the old one. */
static int keepPassword(const char *entry)
{
    char *copy = strdup(entry);
    if (!copy)
        return -1;
    if (password) {
        cfg_wipe(password, strlen(password));
        free(password);
    }
    password = copy;
    return 0;
}

/* The whole dialogue; the entries live in the caller's buffers. */
static int passwordDialogue(const char *name, char *prompt, char *first, char *second)
{
    for (;;) {
        if (formatPrompt(prompt, _("Enter the password for %s:"), name) != 0)
            return -1;
        if (cfg_readpassword(prompt, first, GETPW_ENTRY_SIZE) != 0)
            return -1;
        int again = 0;
        if (first[0] == '\0' && !confirmNull())
            again = 1;
        if (strchr(first, ' ')) {
            fputs(_("Password contains space character(s). Try again....\n"), stderr);
            again = 1;
        }
        if (again)
            continue;

        /* an entry replaces password only once it is confirmed: a re-entry
         * that differs or cannot be read leaves the old one */
        if (IFlag != 0) {
            for (;;) {
                if (formatPrompt(prompt, _("Re-enter the password for %s:"), name) != 0)
                    return -1;
                if (cfg_readpassword(prompt, second, GETPW_ENTRY_SIZE) != 0)
                    return -1;
                if (second[0] == '\0' && !confirmNull())
                    continue;
                break;
            }
            if (strcmp(first, second) != 0) {
                fputs(_("Passwords don't match. Try again...\n"), stderr);
                continue;
            }
        }
        return keepPassword(first);
    }
}

int cfg_getpassword(const char *name)
{
    char prompt[GETPW_PROMPT_SIZE];
    char first[GETPW_ENTRY_SIZE];
    char second[GETPW_ENTRY_SIZE];
    int result;

    if (!name)
        return 0;
    /* refuse a name that a prompt of this dialogue cannot hold before
     * anything is asked */
    if (formatPrompt(prompt, _("Enter the password for %s:"), name) != 0 ||
        (IFlag != 0 && formatPrompt(prompt, _("Re-enter the password for %s:"), name) != 0)) {
        fputs(_("The user name is too long for the password prompt.\n"), stderr);
        return -1;
    }
    first[0] = second[0] = '\0';
    result = passwordDialogue(name, prompt, first, second);
    cfg_wipe(first, sizeof first);
    cfg_wipe(second, sizeof second);
    return result;
}

int cfg_resetTreeNameIfRequired(void)
{
    if (uninstallFlag == 0)
        return -1;
    if (cfg_resetUnusedTreeName() >= 0)
        return 0;
    fprintf(stderr,
            /* TRANSLATORS: %s is the key of the setting in the configuration file. */
            _("Unable to reset parameter %s to default.\nPlease remove it manually from your "
              "TARN configuration file if the file is present.\n"),
            KEY_TREE_NAME);
    return -1;
}
