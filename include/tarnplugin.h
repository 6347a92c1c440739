/* The entry points that each module's plug-in library exports, with C
 * linkage. The tool looks them up by name; the stand-in plug-ins define them. */
#ifndef TARN_PLUGIN_H
#define TARN_PLUGIN_H

#ifdef __cplusplus
extern "C" {
#endif

/* Signatures of the entries, as the tool's function-pointer slots hold them.
 * CfgCheckFn is also the type of the module rows' hooks, the tool's own and
 * the plug-ins' alike, so every hook is called through its own type. */
typedef int (*CfgCheckFn)(int mode);
typedef int (*CfgProbeFn)(void);
typedef int (*TarnPostInputFn)(int mode, const char *dbFilesDir);
typedef int (*TarnInstallFn)(int mode, const char *treeName, const char *adminName,
                             const char *password, const char *serverContext, int newTree,
                             const char *ipAddr, int force);
typedef int (*PellamInstallFn)(int mode, const char *treeName, const char *adminName,
                               const char *password, const char *wstationContext,
                               const char *partitionRoot, int cFlag, int oFlag, int unused1,
                               int unused2, int unused3);
typedef int (*VeldraInstallFn)(int mode, const char *treeName, const char *adminName,
                               const char *password, const char *tarnDriverRDN,
                               const char *nscpDriverRDN, int tarnDriverOption,
                               int nscpDriverOption, const char *drvSetRDN,
                               const char *drvSetContext, int drvChosen);

/* libtarninst.so */
int tarn_install(int mode, const char *treeName, const char *adminName, const char *password,
                 const char *serverContext, int newTree, const char *ipAddr, int force);
int tarn_precheck(int mode);
int tarn_postinputcheck(int mode, const char *dbFilesDir);
int tarn_postcheck(int mode);
int tarn_isInstalled(void);

/* libtarn_pellam.so (no probe of its own) */
int pellam_sso_install(int mode, const char *treeName, const char *adminName, const char *password,
                       const char *wstationContext, const char *partitionRoot, int cFlag, int oFlag,
                       int unused1, int unused2, int unused3);
int pellam_precheck(int mode);
int pellam_postinputcheck(int mode);
int pellam_postcheck(int mode);

/* libxqinst.so */
int xq_install(int mode, const char *treeName, const char *adminName, const char *password,
               const char *tarnDriverRDN, const char *nscpDriverRDN, int tarnDriverOption,
               int nscpDriverOption, const char *drvSetRDN, const char *drvSetContext,
               int drvChosen);
int xq_precheck(int mode);
int xq_postinputcheck(int mode);
int xq_postcheck(int mode);
int xq_isInstalled(void);

/* Results of the install entries that the tool tells apart. */
/* clang-format off */
#define CFG_RESULT_FATAL        (-2)
#define CFG_RESULT_NEEDS_FORCE  (-4)
#define CFG_RESULT_POSTCHECK    (-5)
/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif
