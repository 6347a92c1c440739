/* Helpers that the tool offers to the plug-ins it loads and never calls
 * itself: directory creation and test, the password dialogue for a user that
 * the plug-in names, and the tree-name reset after the last module has been
 * removed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "i18n.h"
#include "password.h"
#include "probes.h"
#include "storekeys.h"

#define CREATEDIR_MODE 0744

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

int cfg_getpassword(const char *name)
{
    if (!name)
        return 0;
    CfgPasswordAsk ask;
    ask.name = name;
    ask.promptSize = CFG_PROMPT_SIZE_MAX;
    ask.reentry = IFlag != 0;
    ask.confirmEmpty = 0;
    ask.tooLong = _("The user name is too long for the password prompt.\n");
    /* refuse a name that a prompt of this dialogue cannot hold before
     * anything is asked */
    if (!cfg_passwordPromptsFit(&ask)) {
        fputs(ask.tooLong, stderr);
        return -1;
    }
    return cfg_askPassword(&ask);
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
