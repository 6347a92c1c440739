/* A plug-in author's first program: it builds against the development
 * package's headers alone and links with the store library. It sets a key
 * ("-" for the tree name's, from the installed key names), saves, loads the
 * store again and prints the key's value. */
#include <stdio.h>
#include <string.h>

#include <confstore.h>
#include <storekeys.h>
#include <tarncfg.h>
#include <tarnplugin.h>

/* An install entry of the signature the tool calls. */
static int demo_install(int mode, const char *treeName, const char *adminName, const char *password,
                        const char *serverContext, int newTree, const char *ipAddr, int force)
{
    (void)treeName, (void)adminName, (void)password, (void)serverContext;
    (void)newTree, (void)ipAddr, (void)force;
    return mode == CFG_INSTALL ? 0 : CFG_RESULT_FATAL;
}

int main(int argc, char **argv)
{
    TarnInstallFn entry = demo_install;
    const char *key;
    char value[256];

    if (argc != 3 || entry(CFG_INSTALL, NULL, NULL, NULL, NULL, 0, NULL, 0) != 0)
        return 2;
    key = strcmp(argv[1], "-") == 0 ? KEY_TREE_NAME : argv[1];
    if (!UpdateConfig() || !SetParam(key, argv[2]) || !SaveConfig(0))
        return 1;
    EndConfig();
    if (!UpdateConfig() || GetParam(key, value, (int)sizeof value) <= 0)
        return 1;
    printf("%s=%s\n", key, value);
    EndConfig();
    return 0;
}
