/* The stand-in server plug-in (libtarninst.so): installs a server by recording
 * its tree, context and database folder in the store and creating a database
 * file there; removes them again when uninstalling. */
#include "plugsim.h"
#include "storekeys.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define DEFAULT_DIBDIR "/var/tarn/dib"

/* The database folder handed to the latest post-input check of this process;
 * empty when none was handed. */
static std::string handedDibDir;

#ifndef SIM_OMIT_tarn_install
/* Name of the database file: the tree's, unless it cannot be a file name. */
static std::string dibFileName(const std::string &tree)
{
    if (tree.empty() || tree.size() > 200 || tree.find('/') != std::string::npos)
        return "dib.tarn";
    return tree + ".tarn";
}

static int writeDibFile(const std::string &dir, const std::string &tree)
{
    if (sim_makeDirs(dir.c_str(), 0755) != 0)
        return -1;
    std::string path = dir + "/" + dibFileName(tree);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return -1;
    std::string content = "tree " + tree + "\n";
    int rc = write(fd, content.data(), content.size()) == (ssize_t)content.size() ? 0 : -1;
    if (close(fd) != 0)
        rc = -1;
    return rc;
}

/* Removes the regular files ending in ".tarn" in dir. */
static void removeDibFiles(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (struct dirent *e = readdir(d)) {
        size_t len = strlen(e->d_name);
        if (len <= 5 || strcmp(e->d_name + len - 5, ".tarn") != 0)
            continue;
        std::string path = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            unlink(path.c_str());
    }
    closedir(d);
}

static int installServer(const char *treeName, const char *serverContext)
{
    std::string tree = sim_hasText(treeName) ? treeName : sim_getParam(KEY_TREE_NAME);
    /* An upgrade is not handed the folder again: keep the recorded one. */
    std::string dir = !handedDibDir.empty() ? handedDibDir : sim_getParam(KEY_DIBDIR);
    if (dir.empty())
        dir = DEFAULT_DIBDIR;
    if (dir[0] != '/')
        return -1;
    if (writeDibFile(dir, tree) != 0)
        return -1;
    if (sim_hasText(treeName) && !SetParam(KEY_TREE_NAME, treeName))
        return -1;
    if (sim_hasText(serverContext) && !SetParam(KEY_SERVER_CONTEXT, serverContext))
        return -1;
    if (!SetParam(KEY_DIBDIR, dir.c_str()))
        return -1;
    return SaveConfig(0) ? 0 : -1;
}

static int removeServer(void)
{
    std::string dir = sim_getParam(KEY_DIBDIR);
    if (!dir.empty())
        removeDibFiles(dir);
    if (!SetParamToDefault(KEY_SERVER_CONTEXT) || !SetParamToDefault(KEY_DIBDIR))
        return -1;
    return SaveConfig(0) ? 0 : -1;
}

int tarn_install(int mode, const char *treeName, const char *adminName, const char *password,
                 const char *serverContext, int newTree, const char *ipAddr, int force)
{
    std::string line = sim_installLine("tarn_install", mode, treeName, adminName, password);
    sim_argText(&line, serverContext);
    sim_argInt(&line, newTree);
    sim_argText(&line, ipAddr);
    sim_argInt(&line, force);
    int result;
    if (sim_beginInstall("tarn_install", line, password, &result))
        return result;
    if (!UpdateConfig())
        return -1;
    switch (mode) {
    case SIM_INSTALL:
    case SIM_UPGRADE:
        return installServer(treeName, serverContext);
    case SIM_UNINSTALL:
        return removeServer();
    default:
        return -1;
    }
}
#endif

#ifndef SIM_OMIT_tarn_precheck
int tarn_precheck(int mode)
{
    return sim_checkEntry("tarn_precheck", mode);
}
#endif

#ifndef SIM_OMIT_tarn_postinputcheck
int tarn_postinputcheck(int mode, const char *dbFilesDir)
{
    std::string line = "tarn_postinputcheck";
    sim_argInt(&line, mode);
    sim_argText(&line, dbFilesDir);
    int result;
    if (sim_beginCall("tarn_postinputcheck", line, &result))
        return result;
    handedDibDir = sim_hasText(dbFilesDir) ? dbFilesDir : "";
    return 0;
}
#endif

#ifndef SIM_OMIT_tarn_postcheck
int tarn_postcheck(int mode)
{
    return sim_checkEntry("tarn_postcheck", mode);
}
#endif

#ifndef SIM_OMIT_tarn_isInstalled
int tarn_isInstalled(void)
{
    return sim_probeKey("tarn_isInstalled", KEY_SERVER_CONTEXT);
}
#endif
