/* The configuration-store keys that the tool, the server module and the
 * plug-ins read and write, each spelled once. */
#ifndef TARN_STOREKEYS_H
#define TARN_STOREKEYS_H

/* clang-format off */
#define KEY_TREE_NAME        "ktl.base.tree-name"
#define KEY_SERVER_CONTEXT   "ktl.tarn.server-context"
#define KEY_DIBDIR           "ktl.tarn.dibdir"
#define KEY_PREFERRED_SERVER "ktl.tarn.preferred-server"
#define KEY_PELLAM_BASE      "ktl.pellam.base-name"
/* written and read by the synchronisation plug-in alone */
#define KEY_VELDRA_DRIVERS    "ktl.veldra.drivers"
#define KEY_VELDRA_OPTIONS    "ktl.veldra.driver-options"
#define KEY_VELDRA_DRIVER_SET "ktl.veldra.driver-set"
/* clang-format on */

#endif
