/* The parameter labels: the fixed, never translated names that the parameter
 * file shows before each value and that join the parameter tables, the value
 * rules and the hooks, each spelled once. */
#ifndef TARN_PARAMLABELS_H
#define TARN_PARAMLABELS_H

/* clang-format off */
#define LABEL_ADMIN_NAME        "Admin Name and Context"
#define LABEL_TREE_NAME         "Tree Name"
#define LABEL_CREATE_TREE       "Create TARN Tree"
#define LABEL_SERVER_CONTEXT    "Server Context"
#define LABEL_IP_ADDRESS        "IP Address"
#define LABEL_DB_FILES_DIR      "DB Files Dir"
#define LABEL_PREFERRED_SERVER  "Preferred Server"
#define LABEL_WSTATION_CONTEXT  "WorkStation Context"
#define LABEL_PARTITION_ROOT    "Partition Root"
#define LABEL_CREATE_PARTITION  "Create Partition"
#define LABEL_OVERWRITE_FLAG    "OverWrite Flag"
#define LABEL_TARN_DRIVER_NAME  "TARN Driver Object Name"
#define LABEL_NSCP_DRIVER_NAME  "NSCP Driver Object Name"
#define LABEL_TARN_DRIVER_OPTS  "TARN Driver Options"
#define LABEL_NSCP_DRIVER_OPTS  "NSCP Driver Options"
#define LABEL_DRIVER_SET_CTX    "Driver Set Context"
#define LABEL_DRIVER_SET_NAME   "Driver Set name"
#define LABEL_DRIVER_CHOICE     "Driver Choice"
/* clang-format on */

#endif
